// Reading HTTP responses: the first byte, the header block, HTTP/0.9, the status line, the headers
// that matter to the client, interim answers, and bodies delimited by length, by the close or by
// chunks, raw or through a content decoder.
#include <cstring>

#include "urlmime/keyword_rows.h"
#include "urlmime/proto_text.h"
#include "urlmime/url.h"
#include "foundation/text/str_prim.h"
#include "net/http_client.h"

namespace {

// Standard header ids interpreted here.
constexpr int32_t HDR_CONNECTION = 1;
constexpr int32_t HDR_TRANSFER_ENCODING = 5;
constexpr int32_t HDR_KEEP_ALIVE = 9;
constexpr int32_t HDR_PROXY_CONNECTION = 10;
constexpr int32_t HDR_SET_COOKIE = 40;
constexpr int32_t HDR_AUTHENTICATION_INFO = 41;
constexpr int32_t HDR_PROXY_AUTHENTICATION_INFO = 42;
constexpr int32_t HDR_CONTENT_ENCODING = 44;
constexpr int32_t HDR_CONTENT_LENGTH = 47;
constexpr int32_t MASKED_HEADERS = 54;

bool IsWhite(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void Trim(const char** text, int32_t* length) {
  while (*length > 0 && IsWhite(static_cast<uint8_t>(**text))) {
    ++*text;
    --*length;
  }
  while (*length > 0 && IsWhite(static_cast<uint8_t>((*text)[*length - 1]))) --*length;
}

// The codings a Transfer-Encoding or Content-Encoding value lists, over every line of that name.
struct CodingList {
  int32_t count = 0;     // gzip, x-gzip and deflate codings
  int32_t kind = -1;     // the last of them (GZ_KIND_*)
  bool unknown = false;  // a coding this client cannot decode
  bool chunkedLast = false;  // Transfer-Encoding: chunked is the last coding
};

bool TokenIs(const char* token, int32_t length, const char* name) {
  return Str_EqualNoCase(token, length, name, static_cast<int32_t>(std::strlen(name)));
}

void ReadCodings(const char* value, int32_t length, bool transfer, CodingList* list);

// Reads a whole decimal or hexadecimal number; -1 when the text is empty, holds anything else, or
// does not fit in 31 bits.
int32_t ParseNumber(const char* text, int32_t length, int32_t radix) {
  if (length <= 0) return -1;
  int64_t value = 0;
  for (int32_t i = 0; i < length; ++i) {
    int32_t digit = Str_DigitValue(static_cast<uint8_t>(text[i]));
    if (digit < 0 || digit >= radix) return -1;
    value = value * radix + digit;
    if (value > INT32_MAX) return -1;
  }
  return static_cast<int32_t>(value);
}

// A Content-Length value: one decimal number, or a list of the same number repeated (as proxies
// that merge header lines write it); -1 when it is anything else.
int32_t ParseContentLength(const char* text, int32_t length) {
  int32_t value = -1;
  int32_t start = 0;
  for (int32_t i = 0; i <= length; ++i) {
    if (i < length && text[i] != ',') continue;
    const char* item = text + start;
    int32_t itemLength = i - start;
    Trim(&item, &itemLength);
    const int32_t n = ParseNumber(item, itemLength, 10);
    if (n < 0 || (value >= 0 && n != value)) return -1;
    value = n;
    start = i + 1;
  }
  return value;
}

// The next token of a value, split at commas (and blanks when asked), trimmed.
bool NextToken(const char** text, int32_t* length, bool blanks, const char** token, int32_t* tokenLength) {
  while (*length > 0 && (**text == ',' || IsWhite(static_cast<uint8_t>(**text)))) {
    ++*text;
    --*length;
  }
  if (*length == 0) return false;
  int32_t n = 0;
  while (n < *length && (*text)[n] != ',' && !(blanks && ((*text)[n] == ' ' || (*text)[n] == '\t'))) ++n;
  *token = *text;
  *tokenLength = n;
  Trim(token, tokenLength);
  *text += n;
  *length -= n;
  return true;
}

// "timeout=" and "maxreq=" of a Keep-Alive value; the time-out in ms, less half a second of margin.
void ReadKeepAlive(const char* value, int32_t length, int32_t* timeoutMs, int32_t* maxRequests) {
  const char* token;
  int32_t tokenLength;
  while (NextToken(&value, &length, true, &token, &tokenLength)) {
    if (Str_HasPrefixNoCase(token, tokenLength, "timeout=", 8)) {
      int32_t seconds = ParseNumber(token + 8, tokenLength - 8, 10);
      if (seconds >= 0 && seconds <= INT32_MAX / 1000) *timeoutMs = seconds * 1000 - 500;
    } else if (Str_HasPrefixNoCase(token, tokenLength, "maxreq=", 7)) {
      int32_t n = ParseNumber(token + 7, tokenLength - 7, 10);
      if (n >= 0) *maxRequests = n;
    }
  }
}

// The most bytes of response header block and trailers together; a limit of 0 or below is the
// default, never none.
int32_t ResponseHeaderLimit(const HttpClient* client) {
  return client->responseHeaderLimit > 0 ? client->responseHeaderLimit : HTTP_DEFAULT_RESPONSE_HEADER_LIMIT;
}

// An interim answer (1xx) that precedes the final one; 101 would switch protocols, which this
// client never asks for, so it is read as a final answer.
bool IsInterim(int32_t status) { return status >= 100 && status <= 199 && status != 101; }

void ReadCodings(const char* value, int32_t length, bool transfer, CodingList* list) {
  const char* token;
  int32_t tokenLength;
  while (NextToken(&value, &length, false, &token, &tokenLength)) {
    // Parameters (";q=1") do not change the coding.
    int32_t name = 0;
    while (name < tokenLength && token[name] != ';') ++name;
    Trim(&token, &name);
    if (name == 0 || TokenIs(token, name, "identity")) continue;
    list->chunkedLast = transfer && TokenIs(token, name, "chunked");
    if (list->chunkedLast) continue;
    if (TokenIs(token, name, "gzip") || TokenIs(token, name, "x-gzip")) {
      list->count++;
      list->kind = GZ_KIND_GZIP;
    } else if (TokenIs(token, name, "deflate")) {
      list->count++;
      list->kind = GZ_KIND_DEFLATE;
    } else {
      list->unknown = true;
    }
  }
}

bool DecoderActive(const HttpTransaction* txn) {
  return txn->decoder != nullptr && txn->decoder->kind != GZ_KIND_IDENTITY;
}

void NotReusable(HttpTransaction* txn) {
  txn->io->setPersistence(txn->connection, 0, -1, -1);
  txn->flags &= ~HTTP_TXN_KEEP_ALIVE;
}

// The raw body as the content decoder's source: the transaction's own state is the body state.
int32_t SourceRead(void* t, uint8_t* buffer, int32_t size, int32_t* count) {
  return Http_ReadBody(static_cast<HttpTransaction*>(t), buffer, size, count);
}
int32_t SourceState(void* t) {
  return static_cast<HttpTransaction*>(t)->state == HTTP_STATE_BODY_DONE ? GZ_BODY_ENDED : GZ_BODY_READING;
}
void SourceSetState(void* t, int32_t state) {
  static_cast<HttpTransaction*>(t)->state = static_cast<int16_t>(state == GZ_BODY_ENDED ? HTTP_STATE_BODY_DONE
                                                                                        : HTTP_STATE_BODY);
}

int32_t ReadDecoded(HttpTransaction* txn, uint8_t* buffer, int32_t size, int32_t* count) {
  if (!DecoderActive(txn)) return Http_ReadBody(txn, buffer, size, count);
  const GzRawSource source = {txn, SourceRead, SourceState, SourceSetState};
  return Gz_Read(txn->decoder, &source, buffer, size, count);
}

// The directory of the request for the credential store: the target's path up to its last "/".
void RequestDirectory(const HttpTransaction* txn, const char** path, int32_t* length) {
  const char* target = Atom_Text(txn->url) + txn->targetOffset;
  int32_t n = 0;
  while (n < txn->targetLength && target[n] != '?') ++n;
  while (n > 0 && target[n - 1] != '/') --n;
  *path = target;
  *length = n;
}

// A rejected realm is invalidated when it is still the one the store finds for the request.
void InvalidateRejected(HttpTransaction* txn, bool proxy) {
  AuthRealm** sent = proxy ? &txn->proxyAuthRealm : &txn->authRealm;
  if (*sent == nullptr) return;
  AuthStore* store = &txn->client->auth;
  AuthServer* server = proxy ? Auth_FindServer(store, txn->connectHost, txn->connectPort)
                             : Auth_FindServer(store, txn->targetHost, txn->targetPort);
  if (server != nullptr) {
    const char* path = nullptr;
    int32_t length = 0;
    if (!proxy) RequestDirectory(txn, &path, &length);
    AuthRealm* realm = Auth_FindRealmForPath(server, path, length, nullptr);
    if (realm == *sent) Auth_Invalidate(realm);
  }
  *sent = nullptr;
}

// Where the header block ends: just after the earliest of CR LF CR LF, CR CR and LF LF; 0 none.
int32_t FindBlockEnd(const char* text, int32_t length, int32_t from) {
  for (int32_t i = from > 0 ? from : 0; i < length; ++i) {
    if (text[i] == '\r') {
      if (i + 1 < length && text[i + 1] == '\r') return i + 2;
      if (i + 3 < length && text[i + 1] == '\n' && text[i + 2] == '\r' && text[i + 3] == '\n') return i + 4;
    } else if (text[i] == '\n' && i + 1 < length && text[i + 1] == '\n') {
      return i + 2;
    }
  }
  return 0;
}

int32_t ReadChunked(HttpTransaction* txn, uint8_t* buffer, int32_t size, int32_t* count) {
  const HttpConnIo* io = txn->io;
  int32_t delivered = 0;
  while (delivered < size && txn->state == HTTP_STATE_BODY) {
    if (txn->chunkLeft == 0) {
      const uint8_t* bytes = nullptr;
      int32_t n = io->buffered(txn->connection, &bytes);
      int32_t lineLength = 0;
      while (lineLength < n && bytes[lineLength] != '\r' && bytes[lineLength] != '\n') ++lineLength;
      int32_t eol = lineLength < n ? (bytes[lineLength] == '\r' && lineLength + 1 < n && bytes[lineLength + 1] == '\n' ? 2 : 1) : 0;
      // A single-byte line end at the very end may be the first half of a CR LF.
      if (eol == 0 || (eol == 1 && lineLength + 1 == n && bytes[lineLength] == '\r')) {
        if (n >= HTTP_CONN_BUFFER_SIZE) return -1;
        if (io->serverClosed(txn->connection)) return -1;
        int32_t r = io->fill(txn->connection);
        if (r == 0) return HTTP_ERR_CLOSED;
        if (r < 0) break;
        continue;
      }
      if (lineLength == 0) {
        io->consume(txn->connection, eol);
        if (txn->flags & HTTP_TXN_LAST_CHUNK) txn->state = HTTP_STATE_BODY_DONE;
        continue;
      }
      if (!(txn->flags & HTTP_TXN_LAST_CHUNK)) {
        const char* line = reinterpret_cast<const char*>(bytes);
        int32_t sizeLength = 0;
        while (sizeLength < lineLength && line[sizeLength] != ';') ++sizeLength;
        Trim(&line, &sizeLength);
        int32_t chunk = ParseNumber(line, sizeLength, 16);
        if (chunk < 0) return -1;
        io->consume(txn->connection, lineLength + eol);
        if (chunk == 0) txn->flags |= HTTP_TXN_LAST_CHUNK;
        else txn->chunkLeft = chunk;
        continue;
      }
      // A trailer line joins the response header text.
      txn->flags |= HTTP_TXN_TRAILERS;
      int32_t total = lineLength + eol;
      if (txn->responseHeaderLength + total > ResponseHeaderLimit(txn->client)) return HTTP_ERR_RESPONSE_HEADERS_TOO_LONG;
      if (txn->responseHeaders != nullptr) {
        if (!Mem_ResizeHandle(txn->responseHeaders, txn->responseHeaderLength + total + 1)) return -6;
        char* text = static_cast<char*>(txn->responseHeaders->block);
        std::memcpy(text + txn->responseHeaderLength, bytes, static_cast<size_t>(total));
        txn->responseHeaderLength += total;
        text[txn->responseHeaderLength] = 0;
      }
      io->consume(txn->connection, total);
      continue;
    }
    int32_t want = txn->chunkLeft < size - delivered ? txn->chunkLeft : size - delivered;
    int32_t r;
    if (buffer != nullptr) {
      r = io->read(txn->connection, buffer + delivered, want);
    } else {
      const uint8_t* bytes = nullptr;
      r = io->peek(txn->connection, &bytes);
      if (r > want) r = want;
      if (r > 0) io->consume(txn->connection, r);
    }
    if (r <= 0) {
      // What came before a close or a failure is delivered first; the next call reports it.
      if (delivered > 0 || r == -2) break;
      return r == 0 ? HTTP_ERR_CLOSED : r;
    }
    if (txn->bodyReceived > INT32_MAX - r) return -1;
    delivered += r;
    txn->chunkLeft -= r;
    if (!DecoderActive(txn)) txn->bodyReceived += r;
  }
  *count = delivered;
  return -2;
}

// A status line of another major version ("HTTP/2.0 200"): its header block is read, its version
// stays unknown.
bool IsOtherStatusLine(const char* text, int32_t length) {
  if (length <= 8 || !Str_HasPrefixNoCase(text, length, "HTTP/", 5)) return false;
  int32_t i = 5;
  while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == 5 || i >= length || text[i] != '.') return false;
  int32_t minor = ++i;
  while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
  return i > minor && i < length && IsWhite(static_cast<uint8_t>(text[i]));
}

// The decoder of the body's codings: one gzip or deflate coding, of the transfer or of the content,
// is decoded (a content coding only when the caller wants it decoded; a transfer coding always, as
// it is no part of the content). A body that could only be delivered half decoded (two codings, or
// one this client does not know among them) is refused with HTTP_ERR_DECODE, and one whose length
// a transfer coding hides without chunked last is malformed. -2 to go on, or the error.
int32_t SetUpDecoding(HttpTransaction* txn, const CodingList& transfer, const CodingList& content) {
  if (txn->method == HTTP_METHOD_HEAD) {
    // No body follows: the codings are only told.
    if (transfer.kind >= 0 || content.kind >= 0) txn->flags |= HTTP_TXN_CODED;
    return -2;
  }
  if (transfer.count > 0 && !transfer.chunkedLast) return -1;
  if (transfer.unknown || transfer.count + content.count > 1 || (content.unknown && content.count > 0))
    return HTTP_ERR_DECODE;
  if (txn->decoder != nullptr) Gz_DestroyDecoder(txn->decoder);
  txn->decoder = nullptr;
  txn->flags &= ~(HTTP_TXN_GZIP | HTTP_TXN_DEFLATE);
  const int32_t kind = transfer.count > 0 ? transfer.kind : content.kind;
  if (kind < 0) return -2;
  txn->flags |= HTTP_TXN_CODED;
  if (transfer.count == 0 && (txn->flags & HTTP_TXN_NO_DECODING)) return -2;
  txn->decoder = Gz_InitFilterOps(kind);
  if (txn->decoder == nullptr) return -6;
  Gz_SetDecodeLimit(txn->decoder, txn->client->decodeLimitRatio, txn->client->decodeLimitFloor);
  txn->flags |= kind == GZ_KIND_GZIP ? HTTP_TXN_GZIP : HTTP_TXN_DEFLATE;
  txn->remainingLength = -1;
  return -2;
}

}  // namespace

int32_t Http_IsHttp1StatusLine(const char* text, int32_t length) {
  if (text == nullptr || length <= 8 || !Str_HasPrefixNoCase(text, length, "HTTP/1.", 7)) return 0;
  int32_t i = 7;
  while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
  return i > 7 && i < length && IsWhite(static_cast<uint8_t>(text[i])) ? 1 : 0;
}

void Http_ClearResponse(HttpTransaction* txn) {
  if (txn->responseHeaders != nullptr) Mem_FreeHandle(txn->responseHeaders);
  txn->responseHeaders = nullptr;
  txn->responseHeaderLength = 0;
  if (txn->decoder != nullptr) Gz_DestroyDecoder(txn->decoder);
  txn->decoder = nullptr;
  txn->responseVersion = -1;
  txn->statusCode = -1;
  txn->statusLineEnd = txn->reasonOffset = txn->reasonLength = -1;
  txn->headerLinesOffset = txn->headerLinesLength = txn->headerBlockEnd = -1;
  txn->bodyReceived = txn->bodyDelivered = txn->chunkLeft = 0;
  txn->contentLength = -1;
  txn->remainingLength = -1;
  txn->whitespaceTries = 0;
}

int32_t Http_ReadHeaderBlock(HttpTransaction* txn) {
  const HttpConnIo* io = txn->io;
  const uint8_t* bytes = nullptr;
  int32_t n = io->peek(txn->connection, &bytes);
  if (n == 0) return HTTP_ERR_CLOSED;
  if (n < 0) return n;
  while (txn->responseHeaders == nullptr) {
    int32_t white = 0;
    while (white < n && IsWhite(bytes[white])) ++white;
    if (n - white > 8) {
      io->consume(txn->connection, white);
      n = io->peek(txn->connection, &bytes);
      if (n <= 0) return n == 0 ? HTTP_ERR_CLOSED : n;
      if (Http_IsHttp1StatusLine(reinterpret_cast<const char*>(bytes), n) ||
          IsOtherStatusLine(reinterpret_cast<const char*>(bytes), n)) {
        txn->responseHeaders = Mem_NewHandle(HTTP_CONN_BUFFER_SIZE);
        if (txn->responseHeaders == nullptr) return -6;
        txn->responseHeaderLength = 0;
        break;
      }
      // No status line: an HTTP/0.9 answer, all of it body.
      txn->flags &= ~HTTP_TXN_CHUNKED;
      txn->state = HTTP_STATE_BODY;
      txn->responseVersion = 0;
      txn->bodyReceived = 0;
      txn->remainingLength = -1;
      txn->contentLength = -1;
      int32_t earlier = io->getVersion(txn->connection);
      io->setVersion(txn->connection, 0);
      if (txn->decoder == nullptr) txn->decoder = Gz_InitFilterOps(GZ_KIND_IDENTITY);
      if (txn->decoder == nullptr) return -6;
      if (earlier >= 1) {
        NotReusable(txn);
        return -7;
      }
      NotReusable(txn);
      txn->flags |= HTTP_TXN_HEADERS_DONE;
      return -2;
    }
    io->consume(txn->connection, white);
    if (txn->whitespaceTries++ == 0) {
      int32_t r = io->fill(txn->connection);
      if (r < 0 && r != -2) return r;
      n = io->peek(txn->connection, &bytes);
      if (n == 0) return HTTP_ERR_CLOSED;
      if (n < 0) return n;
      continue;
    }
    txn->whitespaceTries = 0;
    return io->serverClosed(txn->connection) ? HTTP_ERR_CLOSED : -2;
  }
  int32_t old = txn->responseHeaderLength;
  int32_t capacity = ((old + n) / HTTP_CONN_BUFFER_SIZE + 1) * HTTP_CONN_BUFFER_SIZE;
  if (Mem_GetHandleSize(txn->responseHeaders) < capacity && !Mem_ResizeHandle(txn->responseHeaders, capacity)) {
    return -6;
  }
  char* text = static_cast<char*>(txn->responseHeaders->block);
  std::memcpy(text + old, bytes, static_cast<size_t>(n));
  int32_t end = FindBlockEnd(text, old + n, old - 3);
  const int32_t limit = ResponseHeaderLimit(txn->client);
  if (end == 0) {
    io->consume(txn->connection, n);
    txn->responseHeaderLength = old + n;
    if (txn->responseHeaderLength > limit) return HTTP_ERR_RESPONSE_HEADERS_TOO_LONG;
    return -2;
  }
  io->consume(txn->connection, end - old);
  txn->responseHeaderLength = end;
  text[end] = 0;
  Mem_ResizeHandle(txn->responseHeaders, end + 1);
  txn->bodyReceived = 0;
  txn->headerBlockEnd = end;
  if (end > limit) return HTTP_ERR_RESPONSE_HEADERS_TOO_LONG;
  txn->state = HTTP_STATE_PARSE_HEADERS;
  return -2;
}

int32_t Http_ParseResponseHeaders(HttpTransaction* txn) {
  HttpClient* client = txn->client;
  const HttpConnIo* io = txn->io;
  int32_t length = txn->responseHeaderLength;
  if (Mime_UnfoldHeaders(txn->responseHeaders, &length) != 0) return -6;
  char* text = static_cast<char*>(Mem_Lock(txn->responseHeaders));
  // Bytes before "HTTP" go.
  int32_t start = 0;
  while (start + 4 <= length && Str_CompareNNoCase(text + start, "HTTP", 4) != 0) ++start;
  if (start + 4 > length) {
    Mem_Unlock(txn->responseHeaders);
    return -1;
  }
  std::memmove(text, text + start, static_cast<size_t>(length - start));
  length -= start;
  text[length] = 0;
  txn->responseHeaderLength = length;
  txn->headerBlockEnd = length;
  int32_t lineEnd = 0;
  while (lineEnd < length && text[lineEnd] != '\r' && text[lineEnd] != '\n') ++lineEnd;
  if (lineEnd == length) {
    Mem_Unlock(txn->responseHeaders);
    return -1;
  }
  txn->statusLineEnd = lineEnd;
  if (Str_HasPrefixNoCase(text, lineEnd, "HTTP/1.0", 8)) txn->responseVersion = 1;
  else if (Str_HasPrefixNoCase(text, lineEnd, "HTTP/1.1", 8) || Http_IsHttp1StatusLine(text, length)) txn->responseVersion = 2;
  else txn->responseVersion = -1;
  io->setVersion(txn->connection, txn->responseVersion);
  // The status code is exactly the three characters after the version and white space.
  int32_t i = 0;
  while (i < lineEnd && !IsWhite(static_cast<uint8_t>(text[i]))) ++i;
  while (i < lineEnd && IsWhite(static_cast<uint8_t>(text[i]))) ++i;
  int32_t code = i + 3 <= lineEnd ? ParseNumber(text + i, 3, 10) : -1;
  txn->statusCode = static_cast<int16_t>(code);
  while (i < lineEnd && !IsWhite(static_cast<uint8_t>(text[i]))) ++i;
  while (i < lineEnd && IsWhite(static_cast<uint8_t>(text[i]))) ++i;
  txn->reasonOffset = i;
  txn->reasonLength = lineEnd - i;
  int32_t linesStart = lineEnd + (lineEnd + 1 < length && text[lineEnd] == '\r' && text[lineEnd + 1] == '\n' ? 2 : 1);
  txn->headerLinesOffset = linesStart;
  txn->headerLinesLength = length - linesStart;
  txn->remainingLength = -1;
  txn->contentLength = -1;
  txn->flags &= ~(HTTP_TXN_CHUNKED | HTTP_TXN_KEEP_ALIVE | HTTP_TXN_CLOSE | HTTP_TXN_NOT_STORABLE);
  int32_t keepTimeout = -1, keepMax = -1;
  int32_t deferred = 0;
  int32_t result = -2;
  CodingList transfer, content;
  for (int32_t at = linesStart; at < length && result == -2;) {
    int32_t end = at;
    while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
    const char* line = text + at;
    int32_t lineLength = end - at;
    at = end + (end + 1 < length && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    Trim(&line, &lineLength);
    int32_t colon = 0;
    while (colon < lineLength && line[colon] != ':') ++colon;
    if (colon == lineLength) continue;
    const StdHeaderRow* row = Mime_FindStdHeader(line, colon + 1);
    if (row == nullptr) continue;
    int32_t id = row->row.id;
    if (id < MASKED_HEADERS && !((client->responseHeaderMask >> id) & 1)) continue;
    const char* value = line + colon + 1;
    int32_t valueLength = lineLength - colon - 1;
    Trim(&value, &valueLength);
    const char* token;
    int32_t tokenLength;
    switch (id) {
      case HDR_CONNECTION:
      case HDR_PROXY_CONNECTION: {
        if (id == HDR_PROXY_CONNECTION && !(client->flags & HTTP_CLIENT_PROXY_CONNECTION)) break;
        const char* rest = value;
        int32_t restLength = valueLength;
        while (NextToken(&rest, &restLength, id == HDR_PROXY_CONNECTION, &token, &tokenLength)) {
          if (Str_EqualNoCase(token, tokenLength, "close", 5)) {
            io->setPersistence(txn->connection, 0, -1, -1);
            txn->flags |= HTTP_TXN_CLOSE;
          } else if (Str_EqualNoCase(token, tokenLength, "Keep-Alive", 10)) {
            if (id == HDR_PROXY_CONNECTION) ReadKeepAlive(rest, restLength, &keepTimeout, &keepMax);
            io->setPersistence(txn->connection, 1, keepTimeout, keepMax);
            txn->flags |= HTTP_TXN_KEEP_ALIVE;
            if (id == HDR_PROXY_CONNECTION) break;
          }
        }
        break;
      }
      case HDR_TRANSFER_ENCODING:
        ReadCodings(value, valueLength, true, &transfer);
        if (transfer.chunkedLast) {
          txn->chunkLeft = 0;
          txn->flags &= ~(HTTP_TXN_LAST_CHUNK | HTTP_TXN_TRAILERS);
          txn->flags |= HTTP_TXN_CHUNKED;
          txn->remainingLength = -1;
          txn->contentLength = -1;
        } else {
          txn->flags &= ~HTTP_TXN_CHUNKED;
        }
        break;
      case HDR_KEEP_ALIVE:
        ReadKeepAlive(value, valueLength, &keepTimeout, &keepMax);
        if (txn->flags & HTTP_TXN_KEEP_ALIVE) io->setPersistence(txn->connection, 1, keepTimeout, keepMax);
        break;
      case HDR_SET_COOKIE: {
        // The cookie jar may allocate: the header text stays pinned while it reads the value.
        int32_t r = Cookie_Receive(&client->cookies, txn->url, value, valueLength);
        if (r == -6) result = -6;
        else if (r != 0) deferred = -1;
        break;
      }
      case HDR_AUTHENTICATION_INFO:
      case HDR_PROXY_AUTHENTICATION_INFO: {
        AuthRealm* realm = id == HDR_AUTHENTICATION_INFO ? txn->authRealm : txn->proxyAuthRealm;
        if (realm != nullptr && Auth_ApplyAuthInfo(realm, value, valueLength) != 0) deferred = -1;
        break;
      }
      case HDR_CONTENT_ENCODING:
        ReadCodings(value, valueLength, false, &content);
        break;
      case HDR_CONTENT_LENGTH: {
        if (valueLength == 0 || (txn->flags & HTTP_TXN_CHUNKED)) break;
        // A length that does not parse, or that does not fit in 31 bits, leaves the end of the body
        // unknown: reading to the close would report a cut body as whole, so the answer is refused.
        const int32_t length = ParseContentLength(value, valueLength);
        if (length < 0 || (txn->contentLength >= 0 && length != txn->contentLength)) {
          result = -1;
          break;
        }
        txn->contentLength = length;
        if (!DecoderActive(txn)) txn->remainingLength = txn->contentLength;
        break;
      }
      default:
        break;
    }
  }
  Mem_Unlock(txn->responseHeaders);
  if (result == -2) result = SetUpDecoding(txn, transfer, content);
  if (result != -2) return result;
  if (txn->decoder == nullptr) {
    txn->decoder = Gz_InitFilterOps(GZ_KIND_IDENTITY);
    if (txn->decoder == nullptr) return -6;
  }
  const int32_t status = txn->statusCode;
  const bool chunked = (txn->flags & HTTP_TXN_CHUNKED) != 0;
  const bool coded = (txn->flags & HTTP_TXN_CODED) != 0;
  auto keepHttp11 = [&]() {
    if (!(txn->flags & (HTTP_TXN_CLOSE | HTTP_TXN_KEEP_ALIVE))) {
      io->setPersistence(txn->connection, 1, -1, -1);
      txn->flags |= HTTP_TXN_KEEP_ALIVE;
    }
  };
  const bool interim = IsInterim(status);
  if (txn->method == HTTP_METHOD_HEAD && !interim) {
    // The answer to HEAD has no body, whatever its length and codings announce.
    txn->flags &= ~HTTP_TXN_CHUNKED;
    txn->remainingLength = 0;
    if (txn->responseVersion == 2) keepHttp11();
    else if (!(txn->flags & HTTP_TXN_KEEP_ALIVE)) NotReusable(txn);
  } else if (!interim && status != 304) {
    if (!chunked && txn->contentLength < 0 && status != 204) txn->flags |= HTTP_TXN_NOT_STORABLE;
    if (!chunked && !coded && txn->remainingLength < 0) {
      NotReusable(txn);
    } else if (txn->responseVersion == 2) {
      keepHttp11();
    } else if (!(txn->flags & HTTP_TXN_KEEP_ALIVE)) {
      NotReusable(txn);
    }
  } else {
    const uint8_t* bytes = nullptr;
    int32_t n = io->buffered(txn->connection, &bytes);
    if (chunked && n >= 5 && std::memcmp(bytes, "0\r\n\r\n", 5) == 0) {
      io->consume(txn->connection, 5);
      txn->remainingLength = 0;
    } else if (!chunked && !coded && !(txn->remainingLength > 0)) {
      txn->remainingLength = 0;
      keepHttp11();
    } else {
      NotReusable(txn);
      if (txn->remainingLength > 0) txn->remainingLength = 0;
      if (interim) return -1;
    }
  }
  if (status == 401) InvalidateRejected(txn, false);
  if (status == 407) InvalidateRejected(txn, true);
  if ((status == 204 || status == 304) && txn->remainingLength < 0) txn->remainingLength = 0;
  if (interim) {
    txn->state = HTTP_STATE_INTERIM;
  } else {
    txn->state = HTTP_STATE_BODY;
    txn->flags |= HTTP_TXN_HEADERS_DONE;
    txn->bodyDelivered = 0;
  }
  return deferred != 0 ? deferred : -2;
}

int32_t Http_SkipInterimResponse(HttpTransaction* txn) {
  const int32_t limit = txn->client->interimLimit;
  if (limit >= 0 && txn->interimCount >= limit) return HTTP_ERR_TOO_MANY_INTERIM;
  Http_NoteInterimAnswer(txn);
  bool announced = txn->remainingLength > 0 || (txn->flags & (HTTP_TXN_CHUNKED | HTTP_TXN_CODED));
  if (announced && txn->remainingLength != 0) {
    // Drained through the decoder; the states of the body are borrowed while it runs.
    txn->state = HTTP_STATE_BODY;
    for (;;) {
      int32_t count = 0;
      int32_t r = ReadDecoded(txn, nullptr, HTTP_CONN_BUFFER_SIZE, &count);
      if (r != -2) return r;
      if (txn->state == HTTP_STATE_BODY_DONE) break;
      if (count == 0) {
        txn->state = HTTP_STATE_INTERIM;
        return -2;
      }
    }
  }
  int32_t interim = txn->interimCount + 1;
  Http_ClearResponse(txn);
  txn->flags &= ~(HTTP_TXN_CHUNKED | HTTP_TXN_LAST_CHUNK | HTTP_TXN_TRAILERS | HTTP_TXN_CODED | HTTP_TXN_GZIP |
                  HTTP_TXN_DEFLATE);
  txn->interimCount = interim;
  txn->state = HTTP_STATE_HEADER_BLOCK;
  return -2;
}

int32_t Http_ReadBody(HttpTransaction* txn, uint8_t* buffer, int32_t size, int32_t* count) {
  *count = 0;
  if (txn->flags & HTTP_TXN_CHUNKED) return ReadChunked(txn, buffer, size, count);
  const HttpConnIo* io = txn->io;
  int32_t ask = size;
  if (txn->contentLength >= 0) {
    int32_t left = txn->contentLength - txn->bodyDelivered;
    if (left <= 0) {
      txn->state = HTTP_STATE_BODY_DONE;
      return -2;
    }
    if (ask > left) ask = left;
  }
  int32_t r;
  if (buffer != nullptr) {
    r = io->read(txn->connection, buffer, ask);
  } else {
    const uint8_t* bytes = nullptr;
    r = io->peek(txn->connection, &bytes);
    if (r > ask) r = ask;
    if (r > 0) io->consume(txn->connection, r);
  }
  if (r == 0) {
    int32_t expected = txn->remainingLength >= 0 ? txn->remainingLength : txn->contentLength;
    if (expected >= 0 && txn->bodyReceived < expected) return HTTP_ERR_CLOSED;
    txn->state = HTTP_STATE_BODY_DONE;
    return -2;
  }
  if (r < 0) return r;
  // The counters are 31-bit: a close-delimited body longer than they hold cannot be told whole.
  if (txn->bodyReceived > INT32_MAX - r || txn->bodyDelivered > INT32_MAX - r) return -1;
  txn->bodyDelivered += r;
  txn->bodyReceived += r;
  *count = r;
  if (!DecoderActive(txn) && txn->remainingLength >= 0 && txn->bodyReceived >= txn->remainingLength) {
    txn->state = HTTP_STATE_BODY_DONE;
  }
  return -2;
}

int32_t Http_StepReceive(HttpTransaction* txn, uint8_t* buffer, int32_t size, int32_t* count) {
  *count = 0;
  switch (txn->state) {
    case HTTP_STATE_FIRST_BYTE: {
      const uint8_t* bytes = nullptr;
      int32_t n = txn->io->peek(txn->connection, &bytes);
      if (n == 0) return HTTP_ERR_CLOSED;
      if (n < 0) return n;
      txn->state = HTTP_STATE_HEADER_BLOCK;
      return -2;
    }
    case HTTP_STATE_INTERIM: return Http_SkipInterimResponse(txn);
    case HTTP_STATE_HEADER_BLOCK: return Http_ReadHeaderBlock(txn);
    case HTTP_STATE_PARSE_HEADERS: return Http_ParseResponseHeaders(txn);
    case HTTP_STATE_BODY:
      if (size == 0) return -2;
      if (txn->remainingLength == 0) {
        txn->state = HTTP_STATE_BODY_DONE;
        return -2;
      }
      return ReadDecoded(txn, buffer, size, count);
    case HTTP_STATE_BODY_DONE:
      txn->io->responseRead(txn->connection);
      if (txn->remainingLength < 0) txn->remainingLength = txn->bodyReceived;
      txn->state = HTTP_STATE_DONE;
      return 0;
    case HTTP_STATE_DONE: return 0;
    default: return -1;
  }
}
