// The HTTP client and its transactions: defaults, the request writer, body sending with the
// early-answer peek, and the send and receive loops with their restarts and three clocks.
#include <cstring>

#include "urlmime/proto_text.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "foundation/text/stream.h"
#include "net/http_client.h"
#include "net/http_keywords.h"
#include "net/load_records.h"
#include "security/ssl_context.h"

namespace {

// The method and version are plain offsets into the keyword table without a range check here.
// Http_BuildRequestHeaders admits only 0 to 7 and 0 to 2.
const char* MethodName(int32_t method) { return Http_Keyword(HTTP_KW_METHODS + method, nullptr); }
const char* VersionText(int32_t version) { return Http_Keyword(HTTP_KW_VERSIONS + version, nullptr); }
const char DEFAULT_IDENTIFICATION[] = "Pardo HTTP Stream Library";
const char DEFAULT_ACCEPT[] = "Accept: image/png, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";

// These ids serve twice: as the index for Mime_StdHeaderName and as the bit number in
// requestHeaderMask.
constexpr int32_t HDR_CACHE_CONTROL = 0, HDR_PRAGMA = 3, HDR_PROXY_CONNECTION = 10, HDR_CONNECTION = 1,
                  HDR_ACCEPT_ENCODING = 13, HDR_AUTHORIZATION = 15, HDR_HOST = 18, HDR_PROXY_AUTHORIZATION = 25,
                  HDR_USER_AGENT = 29, HDR_CONTENT_LENGTH = 47, HDR_CONTENT_TYPE = 51;

// A cleared bit suppresses the header with that id, so clearing bit 18 drops Host. Ids from 54 up
// have no bit and are allowed, which also keeps the shift below 64.
bool MaskAllows(const HttpClient* client, int32_t id) {
  return id >= 54 || ((client->requestHeaderMask >> id) & 1) != 0;
}

// A header line: the standard name with its colon, a blank, the value, CR LF.
bool AppendHeader(MemHandle h, BufCursor* c, int32_t id, const char* value, int32_t length) {
  int32_t nameLength = 0;
  const char* name = Mime_StdHeaderName(id, &nameLength);
  return name != nullptr && Buf_AppendBytes(h, c, name, nameLength) && Buf_AppendChar(h, c, ' ') &&
         Buf_AppendBytes(h, c, value, length) && Buf_AppendBytes(h, c, "\r\n", 2);
}

bool AppendHeaderHandle(MemHandle h, BufCursor* c, int32_t id, MemHandle value) {
  // The value is copied out first: appending may move the blocks.
  int32_t length = Str_HandleLength(value);
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, value->block, static_cast<size_t>(length));
  bool ok = AppendHeader(h, c, id, copy, length);
  // The values passed here are authorization headers, so the copy is wiped before its memory is
  // given back.
  Str_MemSet(copy, 0, length);
  Mem_Free(copy);
  return ok;
}

// Whether a header block holds a line of that name (any case).
bool HasHeaderLine(const char* block, int32_t length, const char* name) {
  int32_t n = static_cast<int32_t>(std::strlen(name));
  for (int32_t i = 0; i + n <= length; ++i) {
    // Matches only at the start of the block or right after a line feed, so the same text inside
    // another header's value is not taken for a header.
    if ((i == 0 || block[i - 1] == '\n') && Str_CompareNNoCase(block + i, name, n) == 0) return true;
  }
  return false;
}

// The callback runs synchronously in the middle of a step, and the code goes on using the
// transaction after it returns. It must therefore not close the transaction from inside the call.
void Report(HttpTransaction* txn, int32_t code) {
  if (txn->eventCallback != nullptr) txn->eventCallback(txn, txn->url, code, txn->eventContext);
}

// Raises an event only on a real change. Code that assigns txn->state directly, such as
// Http_ResolveHost and Http_ReleaseSlot, raises none.
void SetState(HttpTransaction* txn, int32_t state) {
  if (txn->state == state) return;
  txn->state = static_cast<int16_t>(state);
  Report(txn, state);
}

// The credentials the store holds for the request (origin or proxy), as a header value.
MemHandle CredentialsFor(HttpTransaction* txn, bool proxy, const char* method, AuthRealm** outRealm,
                         bool* digest) {
  AuthStore* store = &txn->client->auth;
  AuthServer* server = proxy ? Auth_FindServer(store, txn->connectHost, txn->connectPort)
                             : Auth_FindServer(store, txn->targetHost, txn->targetPort);
  if (server == nullptr) return nullptr;
  const char* path = nullptr;
  int32_t length = 0;
  if (!proxy) {
    // Credentials are looked up by directory: the query is cut first, then everything after the
    // last slash. "/a/b/c.html?q=1" becomes "/a/b/", length 5. If nothing is left, the root "/" is
    // used. For a proxy the path stays null with length 0.
    const char* target = Atom_Text(txn->url) + txn->targetOffset;
    while (length < txn->targetLength && target[length] != '?') ++length;
    while (length > 0 && target[length - 1] != '/') --length;
    path = target;
    if (length == 0) {
      path = "/";
      length = 1;
    }
  }
  AuthPath* entry = nullptr;
  AuthRealm* realm = Auth_FindRealmForPath(server, path, length, &entry);
  if (realm == nullptr) return nullptr;
  *outRealm = realm;
  *digest = entry->scheme == AUTH_SCHEME_DIGEST;
  // The caller owns the returned handle and frees it. The realm and digest outputs are written
  // only when a realm was found, so callers preset them.
  return Auth_BuildHeader(store, server, realm, entry, method, txn->url, nullptr);
}

// Writes the request that asks the proxy for a tunnel to the origin. On success the text belongs
// to txn->connectText, which Http_StepSend sends in state 8; on failure it is freed and -6
// returned.
int32_t Http_BuildConnectRequest(HttpTransaction* txn) {
  MemHandle h = Str_NewHandle(nullptr, 0, 0);
  BufCursor c;
  if (h == nullptr || !Buf_Begin(h, &c, 0)) {
    if (h != nullptr) Mem_FreeHandle(h);
    return -6;
  }
  HttpClient* client = txn->client;
  char port[16];
  int32_t portLength = Str_PutInt(port, txn->targetPort);
  char hostPort[300];
  int32_t hostLength = txn->targetHost != nullptr ? Atom_Length(txn->targetHost) : 0;
  // With at most 255 bytes of host, one colon and fewer than 16 port characters, the text stays
  // below 272 bytes and fits hostPort.
  if (hostLength > 255) hostLength = 255;
  std::memcpy(hostPort, txn->targetHost != nullptr ? Atom_Text(txn->targetHost) : "", static_cast<size_t>(hostLength));
  hostPort[hostLength] = ':';
  std::memcpy(hostPort + hostLength + 1, port, static_cast<size_t>(portLength));
  int32_t hpLength = hostLength + 1 + portLength;
  bool ok = Buf_AppendCStr(h, &c, "CONNECT ") && Buf_AppendBytes(h, &c, hostPort, hpLength) &&
            Buf_AppendChar(h, &c, ' ') && Buf_AppendCStr(h, &c, VersionText(txn->version)) &&
            Buf_AppendBytes(h, &c, "\r\n", 2);
  if (ok && MaskAllows(client, HDR_HOST)) ok = AppendHeader(h, &c, HDR_HOST, hostPort, hpLength);
  if (ok && client->identification != nullptr && Atom_Length(client->identification) > 0) {
    ok = Buf_AppendBytes(h, &c, "User-Agent: ", 12) && Buf_AppendAtom(h, &c, client->identification) &&
         Buf_AppendBytes(h, &c, "\r\n", 2);
  }
  if (ok && MaskAllows(client, HDR_PROXY_AUTHORIZATION)) {
    bool digest = false;
    // For an https target this is the only place where the proxy's credentials are sent.
    // Http_BuildRequestHeaders leaves them out of the inner request, which travels through the
    // tunnel to the origin.
    MemHandle value = CredentialsFor(txn, true, "CONNECT", &txn->proxyAuthRealm, &digest);
    if (value != nullptr) {
      ok = AppendHeaderHandle(h, &c, HDR_PROXY_AUTHORIZATION, value);
      Mem_FreeHandle(value);
    }
  }
  ok = ok && Buf_AppendBytes(h, &c, "\r\n", 2);
  // The cursor is ended on failure as well, before the handle it works on is freed.
  int32_t length = Buf_End(h, &c);
  if (!ok) {
    Mem_FreeHandle(h);
    return -6;
  }
  txn->connectText = h;
  txn->connectTextLength = length;
  return 0;
}

// Completes the block with the body headers and the empty line. The flag makes this happen once,
// as a second pass would add another empty line. Returns -2 to go on, -6 when an append fails, or
// the error for too long a block.
int32_t Http_FinishRequestHeaders(HttpTransaction* txn) {
  if (!(txn->flags & HTTP_TXN_HEADERS_BUILT)) {
    HttpClient* client = txn->client;
    BufCursor c;
    if (!Buf_BeginAppend(txn->requestHeaders, &c)) return -6;
    bool ok = true;
    if (txn->bodyLength >= 0) {
      // Both searches run before anything is appended, because appending may move the block and
      // leave this pointer stale. A Content-Type or Content-Length the caller already supplied is
      // kept and not doubled.
      const char* block = c.address;
      bool hasType = HasHeaderLine(block, c.length, "Content-Type:");
      bool hasLength = HasHeaderLine(block, c.length, "Content-Length:");
      if (!hasType) {
        // A multipart body needs the encoder's own boundary in its type line, as the receiver
        // splits the parts by it. This line does not depend on the header mask.
        if (!(txn->flags & HTTP_TXN_FORM_BODY) && txn->encoder != nullptr && txn->encoder->boundary != nullptr) {
          ok = Buf_AppendCStr(txn->requestHeaders, &c, "Content-Type: multipart/form-data; boundary=") &&
               Buf_AppendStrHandle(txn->requestHeaders, &c, txn->encoder->boundary) &&
               Buf_AppendBytes(txn->requestHeaders, &c, "\r\n", 2);
        } else if ((txn->flags & HTTP_TXN_FORM_BODY) && MaskAllows(client, HDR_CONTENT_TYPE)) {
          const char* type = (txn->flags & HTTP_TXN_TEXT_PLAIN) ? "text/plain" : "application/x-www-form-urlencoded";
          ok = AppendHeader(txn->requestHeaders, &c, HDR_CONTENT_TYPE, type, static_cast<int32_t>(std::strlen(type)));
        }
      }
      if (ok && !hasLength && MaskAllows(client, HDR_CONTENT_LENGTH)) {
        char digits[16];
        int32_t n = Str_PutInt(digits, txn->bodyLength);
        ok = AppendHeader(txn->requestHeaders, &c, HDR_CONTENT_LENGTH, digits, n);
      }
    }
    ok = ok && Buf_AppendBytes(txn->requestHeaders, &c, "\r\n", 2);
    txn->requestHeaderLength = Buf_End(txn->requestHeaders, &c);
    if (!ok) return -6;
    // The request line does not count towards this limit. With its line feed at index 19 and 120
    // bytes in total, 120 - 19 - 1 = 100 bytes are compared. A negative limit means none, while 0
    // is a real limit.
    if (txn->headerBlockLimit >= 0) {
      const char* block = static_cast<const char*>(txn->requestHeaders->block);
      int32_t lineEnd = 0;
      while (lineEnd < txn->requestHeaderLength && block[lineEnd] != '\n') ++lineEnd;
      if (txn->requestHeaderLength - lineEnd - 1 > txn->headerBlockLimit) return HTTP_ERR_REQUEST_HEADERS_TOO_LONG;
    }
    txn->flags |= HTTP_TXN_HEADERS_BUILT;
  }
  SetState(txn, 3);
  return -2;
}

// Sending the header block and the body (state 12).
int32_t Http_SendRequest(HttpTransaction* txn) {
  HttpConnTable* table = &txn->client->connections;
  // bytesSent counts header and body bytes together. Below requestHeaderLength the header block is
  // still going out; above it, the difference is the part of the body already sent.
  if (txn->bytesSent < txn->requestHeaderLength) {
    // The block is copied in pieces: the write does not allocate, but the handle stays pinned.
    const uint8_t* block = static_cast<const uint8_t*>(Mem_Lock(txn->requestHeaders));
    int32_t r = Conn_WriteSlot(table, txn->slot, block + txn->bytesSent, txn->requestHeaderLength - txn->bytesSent);
    Mem_Unlock(txn->requestHeaders);
    if (r < 1) return r == 0 ? -2 : r;
    txn->bytesSent += r;
    // With an encoder the state stays at 12, and the next call starts on the body.
    if (txn->bytesSent < txn->requestHeaderLength || txn->encoder != nullptr) return -2;
    SetState(txn, 13);
    return -2;
  }
  if (txn->encoder == nullptr || txn->bodyLength < 0) {
    SetState(txn, 13);
    return -2;
  }
  FormEncoder* e = txn->encoder;
  // The body must be the length its Content-Length line announced when it was measured: a file
  // field that grew or shrank since would send bytes the server reads as the next request, or
  // leave it waiting for bytes that never come, so the request fails instead.
  const int64_t bodySent = static_cast<int64_t>(txn->bytesSent) - txn->requestHeaderLength;
  // New output is encoded only once the previous piece has gone out completely, since a write may
  // take just part of it.
  if (e->outputLength == 0) {
    int32_t r = Fenc_EncodeNext(e);
    if (r != 0 && r != -2) return r;
    // No output after encoding means the body has ended, and the bytes sent must then match the
    // announced length exactly.
    if (e->outputLength == 0) {
      if (bodySent != txn->bodyLength) return -1;
      SetState(txn, 13);
      return -2;
    }
  }
  // Tested before the write, so that surplus bytes do not reach the connection. With 100
  // announced, 90 sent and 20 waiting, 110 exceeds 100 and the request fails.
  if (bodySent + e->outputLength > txn->bodyLength) return -1;
  // An early answer stops the body unless it is an interim one (100 Continue, 102 Processing...).
  uint8_t* peek = nullptr;
  int32_t n = Conn_ReadSlot(table, txn->slot, &peek, HTTP_CONN_BUFFER_SIZE, 0);
  if (n > 0) {
    const char* text = reinterpret_cast<const char*>(peek);
    int32_t at = 0;
    while (at + 4 <= n && Str_CompareNNoCase(text + at, "HTTP", 4) != 0) ++at;
    int32_t lineEnd = at;
    while (lineEnd < n && text[lineEnd] != '\n') ++lineEnd;
    int32_t code = -1;
    // A code is read only from a complete status line: "HTTP/1.1 100 Continue" gives 1 * 100 + 0 +
    // 0 = 100 and the body goes on. Anything else received leaves -1, which stops the body just as
    // a final answer does. 101 stops it too, since the connection then changes protocol.
    if (at + 4 <= n && lineEnd < n) {
      int32_t i = at;
      while (i < lineEnd && text[i] != ' ') ++i;
      while (i < lineEnd && text[i] == ' ') ++i;
      if (i + 3 <= lineEnd) code = (text[i] - '0') * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
    }
    if (code < 100 || code > 199 || code == 101) {
      SetState(txn, 13);
      return -2;
    }
  }
  int32_t r = Conn_WriteSlot(table, txn->slot, Fenc_OutputBytes(e), e->outputLength);
  if (r < 0) return r;
  // The write may accept fewer bytes than offered. The counter and the encoder advance by the same
  // amount, and the rest goes out on a later call.
  txn->bytesSent += r;
  Fenc_ConsumeOutput(e, r);
  return -2;
}

// Performs one step for the current state. -2 means go on, -3 means wait for something outside,
// and other negative values are errors. Http_Send decides after each step whether to loop or
// return.
int32_t Http_StepSend(HttpTransaction* txn) {
  HttpClient* client = txn->client;
  HttpConnTable* table = &client->connections;
  switch (txn->state) {
    case 2: return Http_FinishRequestHeaders(txn);
    case HTTP_STATE_RESOLVE: return Http_ResolveHost(txn);
    case HTTP_STATE_AWAIT_RESOLVER: return Http_AwaitResolver(txn);
    case 5: {
      int32_t slot = Conn_TakeSlot(table);
      // No free slot is a reason to wait: the state stays at 5 and the next call tries again.
      if (slot < 0) return -3;
      txn->slot = slot;
      txn->slotRef = {table, slot};
      SetState(txn, 6);
      return -2;
    }
    case 6: {
      // Gets the origin's host and port besides the address to connect to, because through a proxy
      // the two differ. A result of -2 becomes a wait, while -3 counts as success like 0.
      int32_t r = Conn_Schedule(table, txn->slot, &txn->address, txn->connectPort, txn->flags & HTTP_TXN_PIPELINE,
                                txn->scheme == 1, (txn->flags & HTTP_TXN_VIA_PROXY) != 0, txn->targetHost,
                                txn->targetPort);
      if (r == -2) return -3;
      if (r != 0 && r != -3) return r;
      // Recorded for the retry rules of Http_Send and Http_Receive: a kept connection may have
      // been closed by the server while idle, so a failure on it is worth another try.
      txn->reusedConnection = Conn_TestFlags(table, txn->slot, CONN_KEPT);
      SetState(txn, 7);
      return -2;
    }
    case 7: {
      int32_t r = Conn_AwaitConnect(table, txn->slot);
      if (r != 0) return r;
      // An https request takes state 8 even without a proxy; connectText is then null and an empty
      // text is passed.
      SetState(txn, txn->scheme == 1 ? 8 : 12);
      return -2;
    }
    case 8: {
      int32_t r = Conn_SendTunnelRequest(table, txn->slot,
                                         txn->connectText != nullptr ? static_cast<const char*>(Mem_Lock(txn->connectText)) : "",
                                         txn->connectTextLength);
      if (txn->connectText != nullptr) Mem_Unlock(txn->connectText);
      if (r != 0) return r;
      // Three ways lead on: a tunnel request that went out waits for its reply in state 9, a
      // connection already under TLS goes straight to sending, and otherwise the handshake begins.
      int32_t tunnel = Conn_TunnelState(table, txn->slot);
      if (tunnel == CONN_TUNNEL_SENT) {
        SetState(txn, 9);
      } else if (tunnel == CONN_TUNNEL_TLS) {
        SetState(txn, 12);
      } else {
        r = Conn_BeginTls(table, txn->slot, txn->tlsOptions);
        if (r != 0) return r;
        SetState(txn, 10);
      }
      return -2;
    }
    case 9: {
      const char* text = nullptr;
      int32_t end = 0;
      int32_t r = Conn_ReadTunnelReply(table, txn->slot, &text, &end);
      if (r != 0) return r;
      if (Conn_TunnelState(table, txn->slot) == CONN_TUNNEL_OPEN) {
        r = Conn_BeginTls(table, txn->slot, txn->tlsOptions);
        if (r != 0) return r;
        SetState(txn, 10);
      } else {
        // The proxy's refusal (a 407 among them) is read as the response.
        Http_ClearResponse(txn);
        // State 14 lies beyond the send states, so Http_Send returns 0 without having sent the
        // real request, and Http_Receive reads the proxy's answer.
        SetState(txn, 14);
      }
      return -2;
    }
    case 10: {
      // While the caller holds this flag the handshake does not advance. Clearing it through
      // Http_SetTxnFlags lets the next call proceed.
      if (txn->flags & HTTP_TXN_HOLD_TLS) return -3;
      int32_t r = Conn_StepHandshake(table, txn->slot);
      if (r != 0) return r;
      SetState(txn, 11);
      return -2;
    }
    // State 11 is a stopping point. Http_Send returns when it is reached, so the caller gets
    // control after the handshake and before any request byte is sent; the next call moves on from
    // here.
    case 11: SetState(txn, 12); return -2;
    case 12: return Http_SendRequest(txn);
    case 13:
      Conn_RequestSent(table, txn->slot);
      // Results of an earlier exchange are dropped before the new answer is read.
      Http_ClearResponse(txn);
      SetState(txn, 14);
      return -2;
    default: return -1;
  }
}

// Starts the request over from state 5 on another connection.
void Restart(HttpTransaction* txn) {
  // Must come first: releasing the slot sets the state to done, which the change to state 5 below
  // then replaces.
  Http_ReleaseSlot(txn);
  txn->bytesSent = 0;
  // The measured length is not stored. bodyLength keeps the value already written in
  // Content-Length, and Http_SendRequest checks the resent body against it.
  if (txn->encoder != nullptr) Fenc_MeasureLength(txn->encoder);
  Http_ClearResponse(txn);
  // Only the response flags are cleared. The finished header block and the resolved address are
  // kept, so the new attempt needs neither a rebuild nor a lookup.
  txn->flags &= ~(HTTP_TXN_HEADERS_DONE | HTTP_TXN_CHUNKED | HTTP_TXN_LAST_CHUNK | HTTP_TXN_TRAILERS |
                  HTTP_TXN_KEEP_ALIVE | HTTP_TXN_CLOSE | HTTP_TXN_GZIP | HTTP_TXN_DEFLATE | HTTP_TXN_CODED);
  SetState(txn, 5);
}

}  // namespace

// Returns 1 on success and 0 on failure, after undoing what was made. Zeroing the structure first
// lets Http_DestroyClient tell the parts that exist from those that do not.
int32_t Http_InitClient(HttpClient* client) {
  std::memset(client, 0, sizeof(*client));
  client->flags = HTTP_CLIENT_PROXY_CONNECTION;
  client->httpPort = 80;
  client->httpsPort = 443;
  // -1 means no limit for all three, but the tests differ: the request line and body limits apply
  // only above 0, the header block limit from 0 up.
  client->requestLineLimit = -1;
  client->headerBlockLimit = -1;
  client->bodyLimit = -1;
  client->proxyPort = 8080;
  client->proxySecurePort = 8080;
  client->responseHeaderLimit = HTTP_DEFAULT_RESPONSE_HEADER_LIMIT;
  client->interimLimit = HTTP_DEFAULT_INTERIM_LIMIT;
  client->requestDeadline = HTTP_DEFAULT_REQUEST_DEADLINE;
  client->decodeLimitRatio = GZ_DEFAULT_LIMIT_RATIO;
  client->decodeLimitFloor = GZ_DEFAULT_LIMIT_FLOOR;
  client->timeouts[0] = client->timeouts[1] = client->timeouts[2] = 20000;
  client->requestHeaderMask = ~uint64_t{0};
  client->responseHeaderMask = ~uint64_t{0};
  client->clock = Time_Now;
  client->proxyHost = Atom_Intern("", 0, 0);
  client->identification = Atom_InternCStr(DEFAULT_IDENTIFICATION);
  client->acceptLine = Str_NewHandleFromCStr(DEFAULT_ACCEPT);
  client->noProxy = Str_NewHandle("", 0, 0);
  // The resolver is started last and only if every allocation succeeded. On failure the connection
  // table is still zeroed, so its flag keeps Http_DestroyClient from destroying it.
  if (client->proxyHost == nullptr || client->identification == nullptr || client->acceptLine == nullptr ||
      client->noProxy == nullptr || Http_StartResolver(client) != 0) {
    Http_DestroyClient(client);
    return 0;
  }
  Conn_InitTable(&client->connections);
  Auth_InitStore(&client->auth, AUTH_DEFAULT_SERVER_LIMIT);
  Cookie_InitJar(&client->cookies, COOKIE_DEFAULT_LIMIT, COOKIE_DEFAULT_DOMAIN_LIMIT, COOKIE_DEFAULT_SIZE_LIMIT);
  Cookie_SetMode(&client->cookies, 1, nullptr, nullptr);
  return 1;
}

void Http_DestroyClient(HttpClient* client) {
  SslContext* ssl = client->connections.sockets.ssl;
  // The link is removed only if it still names this client, so a context that has since been
  // linked to another owner is left alone.
  if (ssl != nullptr && ssl->destroyedArgument == client) Ssl_SetContextLinks(ssl, nullptr, nullptr);
  while (client->transactions != nullptr) Http_CloseTransaction(client->transactions);
  // The transactions are closed by now. That order matters, since closing one releases its slot
  // into this table.
  if (client->connections.flags & 2) Conn_DestroyTable(&client->connections);
  Http_StopResolver(client);
  Http_DnsCacheClear(client);
  Auth_DestroyStore(&client->auth);
  Cookie_Clear(&client->cookies);
  Atom* atoms[] = {&client->proxyHost, &client->identification};
  for (Atom* a : atoms) {
    if (*a != nullptr) Atom_Release(*a);
    *a = nullptr;
  }
  MemHandle* texts[] = {&client->noProxy, &client->acceptLine};
  for (MemHandle* t : texts) {
    if (*t != nullptr) Mem_FreeHandle(*t);
    *t = nullptr;
  }
}

void Http_CloseIdleConnections(HttpClient* client) { Conn_CloseIdle(&client->connections); }

// Overwrites the whole structure without releasing anything, so it is meant for fresh memory or
// for a transaction whose resources were just freed. -1 marks values not known yet, as 0 would be
// a valid length, slot or request number.
void Http_InitTransaction(HttpTransaction* txn, HttpClient* client) {
  std::memset(txn, 0, sizeof(*txn));
  txn->client = client;
  txn->state = 1;
  txn->resolverRequest = -1;
  txn->responseVersion = -1;
  txn->statusCode = -1;
  txn->contentLength = -1;
  txn->remainingLength = -1;
  txn->bodyLength = -1;
  txn->slot = -1;
  txn->method = HTTP_METHOD_GET;
  txn->version = 2;
  // Limits, callback and time-outs are copied, so later changes to the client do not reach
  // transactions that already exist.
  txn->headerBlockLimit = client->headerBlockLimit;
  txn->eventCallback = client->eventCallback;
  txn->eventContext = client->eventContext;
  for (int32_t i = 0; i < 3; ++i) txn->timeouts[i] = client->timeouts[i];
}

// Frees what the transaction holds and sets it back to its initial state, but keeps its place in
// the client's list, its callback and its slot number. The connection is not released here;
// Http_CloseTransaction does that beforehand.
void Http_ResetTransaction(HttpTransaction* txn) {
  if (txn->resolverRequest >= 0) Http_ResolverCancel(txn->client);
  Http_ClearResponse(txn);
  Atom* atoms[] = {&txn->url, &txn->targetHost, &txn->connectHost};
  for (Atom* a : atoms) {
    if (*a != nullptr) Atom_Release(*a);
    *a = nullptr;
  }
  // The body and its encoder go too. Http_BuildRequestHeaders detaches both before resetting in
  // order to keep them.
  if (txn->encoder != nullptr) Fenc_FreeEncoder(txn->encoder);
  if (txn->postBody != nullptr) Fenc_ReleasePostBody(txn->postBody);
  MemHandle* texts[] = {&txn->requestHeaders, &txn->connectText};
  for (MemHandle* t : texts) {
    if (*t != nullptr) Mem_FreeHandle(*t);
    *t = nullptr;
  }
  HttpTransaction* next = txn->nextInClient;
  HttpEventCallback callback = txn->eventCallback;
  void* context = txn->eventContext;
  int32_t slot = txn->slot;
  Http_InitTransaction(txn, txn->client);
  txn->nextInClient = next;
  txn->eventCallback = callback;
  txn->eventContext = context;
  txn->slot = slot;
}

// The new transaction is added at the end of the client's list and lives until
// Http_CloseTransaction, which Http_DestroyClient calls for those still open. Returns null when
// memory runs out.
HttpTransaction* Http_NewTransaction(HttpClient* client) {
  HttpTransaction* txn = static_cast<HttpTransaction*>(Mem_AllocZeroed(sizeof(HttpTransaction)));
  if (txn == nullptr) return nullptr;
  Http_InitTransaction(txn, client);
  HttpTransaction** link = &client->transactions;
  while (*link != nullptr) link = &(*link)->nextInClient;
  *link = txn;
  return txn;
}

// Resets the transaction, sets its target and writes the request line and headers, but not the
// closing empty line. Until Http_FinishRequestHeaders adds that, Http_SetHeader can still change
// lines. Returns 0, -1 for arguments out of range, -6 when the target or the text cannot be made,
// or an error for too long a request line.
int32_t Http_BuildRequestHeaders(HttpTransaction* txn, int32_t method, Atom url, const char* callerText,
                                 int32_t callerLength, int32_t version, int32_t cacheDirective,
                                 int32_t mayPipeline, uint32_t tlsOptions) {
  HttpClient* client = txn->client;
  if (method < 0 || method > 7 || version < 0 || version > 2 || url == nullptr) return -1;
  if (callerText == nullptr || callerLength < 0) callerLength = 0;
  // A body set earlier must survive the reset, which would free it, so its pointers, length and
  // type flags are taken out here and put back afterwards.
  PostBody* body = txn->postBody;
  FormEncoder* encoder = txn->encoder;
  int32_t bodyLength = txn->bodyLength;
  int32_t bodyFlags = txn->flags & (HTTP_TXN_FORM_BODY | HTTP_TXN_TEXT_PLAIN);
  txn->postBody = nullptr;
  txn->encoder = nullptr;
  Http_ResetTransaction(txn);
  txn->postBody = body;
  txn->encoder = encoder;
  txn->bodyLength = bodyLength;
  txn->flags |= bodyFlags;
  txn->method = method;
  txn->requestHeaders = Str_NewHandle(nullptr, 0, 0);
  if (txn->requestHeaders == nullptr || !Http_SetTarget(txn, url)) return -6;
  const bool proxied = (txn->flags & HTTP_TXN_VIA_PROXY) != 0;
  // Through a proxy the requested version is replaced by 1 unless the client's flag permits it.
  // The later choice of cache headers follows this effective version.
  txn->version = proxied && !(client->flags & HTTP_CLIENT_PROXY_VERSION) ? 1 : version;
  txn->tlsOptions = tlsOptions;
  if (proxied && txn->scheme == 1) {
    int32_t r = Http_BuildConnectRequest(txn);
    if (r != 0) return r;
  }
  // The URL and host texts stay pinned while the lines are appended.
  const char* urlText = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
  const char* hostCopy = "";
  int32_t hostLength = 0;
  if (txn->targetHost != nullptr) {
    hostCopy = static_cast<const char*>(Mem_Lock(txn->targetHost)) + ATOM_TEXT_OFFSET;
    hostLength = Atom_Length(txn->targetHost);
  }
  MemHandle h = txn->requestHeaders;
  BufCursor c;
  bool ok = Buf_Begin(h, &c, 0) && Buf_AppendCStr(h, &c, MethodName(method)) && Buf_AppendChar(h, &c, ' ');
  char port[16];
  int32_t portLength = Str_PutInt(port, txn->targetPort);
  const bool explicitPort = (txn->flags & HTTP_TXN_EXPLICIT_PORT) != 0;
  if (ok && proxied && txn->scheme == 0) {
    ok = Buf_AppendCStr(h, &c, "http://") && Buf_AppendBytes(h, &c, hostCopy, hostLength) &&
         (!explicitPort || (Buf_AppendChar(h, &c, ':') && Buf_AppendBytes(h, &c, port, portLength)));
  }
  const char* target = urlText + txn->targetOffset;
  int32_t targetLength = txn->targetLength;
  if (targetLength == 0) {
    target = "/";
    targetLength = 1;
  }
  ok = ok && Buf_AppendBytes(h, &c, target, targetLength) && Buf_AppendChar(h, &c, ' ') &&
       Buf_AppendCStr(h, &c, VersionText(txn->version)) && Buf_AppendBytes(h, &c, "\r\n", 2);
  // Length of the request line with its CR LF, noted before headers follow and compared with the
  // limit at the end.
  int32_t requestLine = c.length;
  txn->state = 2;  // building reports code 0, not the state
  if (ok && client->acceptLine != nullptr) ok = Buf_AppendStrHandle(h, &c, client->acceptLine);
  if (ok && MaskAllows(client, HDR_HOST)) {
    ok = Buf_AppendBytes(h, &c, "Host: ", 6) && Buf_AppendBytes(h, &c, hostCopy, hostLength) &&
         (!explicitPort || (Buf_AppendChar(h, &c, ':') && Buf_AppendBytes(h, &c, port, portLength))) &&
         Buf_AppendBytes(h, &c, "\r\n", 2);
  }
  if (ok && MaskAllows(client, HDR_USER_AGENT) && client->identification != nullptr &&
      Atom_Length(client->identification) > 0) {
    bool callerHasAgent = false;
    // Looks for the name at every position of the caller's text, in any case, and leaves out the
    // client's own line if it is found.
    for (int32_t i = 0; i + 11 <= callerLength && !callerHasAgent; ++i) {
      callerHasAgent = Str_CompareNNoCase(callerText + i, "User-Agent:", 11) == 0;
    }
    if (!callerHasAgent) {
      ok = Buf_AppendBytes(h, &c, "User-Agent: ", 12) && Buf_AppendAtom(h, &c, client->identification) &&
           Buf_AppendBytes(h, &c, "\r\n", 2);
    }
  }
  bool digest = false;
  if (ok && MaskAllows(client, HDR_AUTHORIZATION)) {
    bool d = false;
    MemHandle value = CredentialsFor(txn, false, MethodName(method), &txn->authRealm, &d);
    if (value != nullptr) {
      ok = AppendHeaderHandle(h, &c, HDR_AUTHORIZATION, value);
      Mem_FreeHandle(value);
      digest = digest || d;
    }
  }
  // Limited to plain http, since for https the CONNECT request already carries these credentials.
  if (ok && proxied && txn->scheme == 0 && MaskAllows(client, HDR_PROXY_AUTHORIZATION)) {
    bool d = false;
    MemHandle value = CredentialsFor(txn, true, MethodName(method), &txn->proxyAuthRealm, &d);
    if (value != nullptr) {
      ok = AppendHeaderHandle(h, &c, HDR_PROXY_AUTHORIZATION, value);
      Mem_FreeHandle(value);
      digest = digest || d;
    }
  }
  if (ok && cacheDirective == 1) {
    ok = txn->version == 2 ? (!MaskAllows(client, HDR_CACHE_CONTROL) || AppendHeader(h, &c, HDR_CACHE_CONTROL, "max-age=0", 9))
                           : (!MaskAllows(client, HDR_PRAGMA) || AppendHeader(h, &c, HDR_PRAGMA, "no-cache", 8));
  } else if (ok && cacheDirective == 2) {
    ok = (!MaskAllows(client, HDR_PRAGMA) || AppendHeader(h, &c, HDR_PRAGMA, "no-cache", 8)) &&
         (txn->version != 2 || !MaskAllows(client, HDR_CACHE_CONTROL) ||
          AppendHeader(h, &c, HDR_CACHE_CONTROL, "no-cache", 8));
  }
  if (ok) {
    // A plain proxied request names its wish in Proxy-Connection instead of Connection, and if the
    // client flag is off, sends neither.
    if (proxied && txn->scheme == 0) {
      if ((client->flags & HTTP_CLIENT_PROXY_CONNECTION) && MaskAllows(client, HDR_PROXY_CONNECTION)) {
        ok = AppendHeader(h, &c, HDR_PROXY_CONNECTION, "Keep-Alive", 10);
      }
    } else if (MaskAllows(client, HDR_CONNECTION)) {
      ok = AppendHeader(h, &c, HDR_CONNECTION, "Keep-Alive", 10);
    }
  }
  if (ok && MaskAllows(client, HDR_ACCEPT_ENCODING)) ok = AppendHeader(h, &c, HDR_ACCEPT_ENCODING, "deflate, gzip", 13);
  // Appended unchanged, so the caller's lines must bring their own CR LF endings.
  if (ok && callerLength > 0) ok = Buf_AppendBytes(h, &c, callerText, callerLength);
  // Runs on failure too, because the cursor has to be ended and both pinned texts unlocked before
  // any return.
  txn->requestHeaderLength = Buf_End(h, &c);
  Mem_Unlock(url);
  if (txn->targetHost != nullptr) Mem_Unlock(txn->targetHost);
  if (!ok) return -6;
  // Methods 3 and 7 are left out. Pipelining also requires plain http and no digest credentials in
  // the request.
  const bool pipelineMethod = method == 0 || method == 1 || method == 2 || method == 4 || method == 5 || method == 6;
  if (mayPipeline && pipelineMethod && txn->scheme == 0 && !digest) txn->flags |= HTTP_TXN_PIPELINE;
  else txn->flags &= ~HTTP_TXN_PIPELINE;
  if (client->requestLineLimit > 0 && requestLine > client->requestLineLimit) return HTTP_ERR_REQUEST_LINE_TOO_LONG;
  Report(txn, 0);
  return 0;
}

// Removes the first line with that name and appends the new one. If the mask bars the header, the
// old line is still removed and 1 returned. It belongs before Http_FinishRequestHeaders, as a line
// added after the empty line would no longer be part of the headers.
int32_t Http_SetHeader(HttpTransaction* txn, int32_t headerId, const char* value, int32_t length) {
  if (txn->requestHeaders == nullptr || value == nullptr || length < 0) return 0;
  int32_t nameLength = 0;
  const char* name = Mime_StdHeaderName(headerId, &nameLength);
  if (name == nullptr) return 0;
  char* block = static_cast<char*>(txn->requestHeaders->block);
  int32_t total = txn->requestHeaderLength;
  for (int32_t i = 0; i + nameLength <= total; ++i) {
    // The name includes its colon, so "Accept:" does not match a line that begins with
    // "Accept-Encoding:".
    if ((i == 0 || block[i - 1] == '\n') && Str_CompareNNoCase(block + i, name, nameLength) == 0) {
      int32_t end = i;
      while (end < total && block[end] != '\n') ++end;
      // The line feed is deleted with its line: for "Host: a" with CR LF that makes 9 bytes. A
      // last line without a line feed is deleted up to the end of the block.
      if (end < total) ++end;
      txn->requestHeaderLength -= Str_HandleDeleteRange(txn->requestHeaders, i, end - i, nullptr);
      break;
    }
  }
  if (!MaskAllows(txn->client, headerId)) return 1;
  BufCursor c;
  if (!Buf_BeginAppend(txn->requestHeaders, &c)) return 0;
  bool ok = AppendHeader(txn->requestHeaders, &c, headerId, value, length);
  txn->requestHeaderLength = Buf_End(txn->requestHeaders, &c);
  return ok ? 1 : 0;
}

// The new encoder is built, measured and checked against the limit before the old body is given
// up, so a refused body leaves the earlier one in place. The transaction holds its own reference
// to the body.
int32_t Http_SetPostBody(HttpTransaction* txn, PostBody* body) {
  if (body == nullptr) return HTTP_ERR_NO_BODY;
  FormEncoder* e = Fenc_NewEncoder(body, FENC_BUFFER_SIZE);
  if (e == nullptr) return -6;
  int32_t length = Fenc_MeasureLength(e);
  if (length < 0) {
    Fenc_FreeEncoder(e);
    return -1;
  }
  if (txn->client->bodyLimit > 0 && length > txn->client->bodyLimit) {
    Fenc_FreeEncoder(e);
    return HTTP_ERR_BODY_TOO_LONG;
  }
  if (txn->encoder != nullptr) Fenc_FreeEncoder(txn->encoder);
  if (txn->postBody != nullptr) Fenc_ReleasePostBody(txn->postBody);
  Fenc_RetainPostBody(body);
  txn->postBody = body;
  txn->encoder = e;
  txn->bodyLength = length;
  // Multipart leaves both flags clear, plain text sets both, and other kinds set only the form
  // flag. Http_FinishRequestHeaders picks the Content-Type from this.
  if (body->kind == FENC_MULTIPART) txn->flags &= ~HTTP_TXN_FORM_BODY;
  else txn->flags |= HTTP_TXN_FORM_BODY;
  if (body->kind == FENC_TEXT_PLAIN) txn->flags |= HTTP_TXN_TEXT_PLAIN;
  else txn->flags &= ~HTTP_TXN_TEXT_PLAIN;
  return 0;
}

namespace {

// The whole exchange's clocks: the deadline from the first send step, and the response time-out from
// the first interim answer until the final answer's headers. 0, or -188 once one has run out (the
// connection is then not kept: its answer is unfinished).
int32_t CheckExchangeClocks(HttpTransaction* txn, int32_t* delay) {
  HttpTickFn ticks = txn->client->connections.ticks;
  if (ticks == nullptr) return 0;
  const uint32_t now = ticks();
  if (!(txn->clockFlags & HTTP_TXN_CLOCK_STARTED)) {
    txn->startTick = now;
    txn->clockFlags |= HTTP_TXN_CLOCK_STARTED;
  }
  if (txn->clockFlags & HTTP_TXN_CLOCK_PAUSED) return 0;
  const int32_t deadline = txn->client->requestDeadline > 0 ? txn->client->requestDeadline : HTTP_DEFAULT_REQUEST_DEADLINE;
  // Unsigned subtraction stays right when the tick counter wraps: with a start of 0xFFFFFFFB and
  // now at 5, the elapsed time is 10.
  int32_t left = deadline - static_cast<int32_t>(now - txn->startTick);
  if ((txn->clockFlags & HTTP_TXN_CLOCK_INTERIM) && !(txn->flags & HTTP_TXN_HEADERS_DONE) && txn->timeouts[2] >= 0) {
    const int32_t interimLeft = txn->timeouts[2] - static_cast<int32_t>(now - txn->interimTick);
    // The nearer of the two ends decides.
    if (interimLeft < left) left = interimLeft;
  }
  if (left > 0) {
    // The delay is only ever lowered, so the caller must preset it; Http_CheckTimeout starts it at
    // the largest value.
    if (left < *delay) *delay = left;
    return 0;
  }
  *delay = 0;
  if (txn->slot >= 0) Conn_SetPersistence(&txn->client->connections, txn->slot, 0, -1, -1);
  return HTTP_ERR_RESPONSE_TIMEOUT;
}

}  // namespace

void Http_NoteInterimAnswer(HttpTransaction* txn) {
  // Only the first interim answer starts this clock. Further ones do not extend it, so a server
  // cannot hold off the time-out by repeating them.
  if (txn->clockFlags & HTTP_TXN_CLOCK_INTERIM) return;
  HttpTickFn ticks = txn->client->connections.ticks;
  txn->interimTick = ticks != nullptr ? ticks() : 0;
  // During a pause the interim clock starts from the pause's start, as the others stand still there.
  if (txn->clockFlags & HTTP_TXN_CLOCK_PAUSED) txn->interimTick = txn->pauseTick;
  txn->clockFlags |= HTTP_TXN_CLOCK_INTERIM;
}

void Http_PauseExchangeClocks(HttpTransaction* txn) {
  HttpTickFn ticks = txn->client->connections.ticks;
  // A second pause during a pause is ignored and keeps the first pauseTick. Pauses do not nest, so
  // one resume ends them.
  if (ticks == nullptr || (txn->clockFlags & HTTP_TXN_CLOCK_PAUSED)) return;
  txn->pauseTick = ticks();
  txn->clockFlags |= HTTP_TXN_CLOCK_PAUSED;
}

// Moves both starting points forward by the length of the pause. With a start at 100, a pause at
// 400 and a resume at 1000, the start becomes 700, and the elapsed time is 300 as it was at the
// pause.
void Http_ResumeExchangeClocks(HttpTransaction* txn) {
  HttpTickFn ticks = txn->client->connections.ticks;
  if (ticks == nullptr || !(txn->clockFlags & HTTP_TXN_CLOCK_PAUSED)) return;
  const uint32_t paused = ticks() - txn->pauseTick;
  txn->startTick += paused;
  txn->interimTick += paused;
  txn->clockFlags &= ~HTTP_TXN_CLOCK_PAUSED;
}

// Returns 0 while every running clock has time left, and sets the delay to the shortest remainder,
// which tells the caller how long it may wait. A clock that has run out gives delay 0 and its
// error.
int32_t Http_CheckTimeout(HttpTransaction* txn, int32_t* delay) {
  *delay = 0x7fffffff;
  const int32_t exchange = CheckExchangeClocks(txn, delay);
  if (exchange != 0) return exchange;
  if (txn->slot < 0) return 0;
  int32_t kind = CLOCK_NONE;
  int32_t elapsed = Conn_GetClock(&txn->client->connections, txn->slot, &kind);
  if (kind == CLOCK_NONE) return 0;
  // The kind of clock running on the connection is also the index of its time-out.
  int32_t left = txn->timeouts[kind] - elapsed;
  if (left > 0) {
    if (left < *delay) *delay = left;
    return 0;
  }
  *delay = 0;
  // Persistence is turned off so that a connection with an unfinished exchange is not reused for
  // another request.
  Conn_SetPersistence(&txn->client->connections, txn->slot, 0, -1, -1);
  return kind == CLOCK_CONNECT ? HTTP_ERR_CONNECT : kind == CLOCK_RECEIVE ? HTTP_ERR_RECEIVE_TIMEOUT
                                                                          : HTTP_ERR_RESPONSE_TIMEOUT;
}

// Drives the send states as far as possible. Returns 0 once the response can be read, -2 when it
// should be called again, -3 when it must wait, and otherwise an error.
int32_t Http_Send(HttpTransaction* txn, int32_t* delay) {
  *delay = 0x7fffffff;
  int32_t result = -2;
  while (txn->state >= 2 && txn->state <= 13) {
    int32_t r = Http_CheckTimeout(txn, delay);
    if (r != 0) return r;
    int32_t before = txn->state;
    result = Http_StepSend(txn);
    // Checked again because the step itself takes time and may have started a different clock;
    // this also refreshes the delay handed to the caller. An error from the step is kept and not
    // replaced by a time-out.
    if (result == 0 || result == -2 || result == -3) {
      r = Http_CheckTimeout(txn, delay);
      if (r != 0) result = r;
    }
    if (result == HTTP_ERR_TLS_VERSION) {
      if (txn->tlsOptions & 3) {
        txn->tlsOptions &= ~4u;
        Restart(txn);
        return -2;
      }
      return HTTP_ERR_TLS;
    }
    if (result == -7 && txn->state > 5) {
      Restart(txn);
      return -2;
    }
    // Only a reused connection earns a new attempt, as a fresh one that fails points to a real
    // problem. The counter is shared with Http_Receive, so the two together restart at most twice
    // on this ground.
    if (result == HTTP_ERR_SEND && txn->reusedConnection && txn->retries++ < 2) {
      Restart(txn);
      return -2;
    }
    // Control returns to the caller on entering state 10, before the first handshake step, which
    // leaves room to set HTTP_TXN_HOLD_TLS.
    if (txn->state == 10 && before != 10) return -2;
    if (txn->state == 11) break;
    // The loop goes on only after real progress. A partial write leaves the state as it was and so
    // returns to the caller instead of spinning.
    if (txn->state == before || result != -2) break;
  }
  if (txn->state == 11) return -2;
  if (txn->state >= 14 && (result == -2 || result == 0)) return 0;
  return result == 0 ? -2 : result;
}

// Returns 0 when the response is complete, -2 to be called again, -3 to wait, or an error. The
// count tells how many bytes of the buffer this call filled.
int32_t Http_Receive(HttpTransaction* txn, uint8_t* buffer, int32_t size, int32_t* count, int32_t* delay) {
  *count = 0;
  *delay = 0x7fffffff;
  // A request started over (a lost or closed kept connection) is sent again first.
  if (txn->state >= 2 && txn->state <= 13) {
    int32_t r = Http_Send(txn, delay);
    if (r != 0) return r;
  }
  // Set on each call, because a reset zeroes both fields.
  txn->io = &HTTP_SLOT_IO;
  txn->connection = &txn->slotRef;
  while (txn->state >= 14 && txn->state <= 19) {
    int32_t r = Http_CheckTimeout(txn, delay);
    if (r != 0) return r;
    int32_t before = txn->state;
    int32_t n = 0;
    r = Http_StepReceive(txn, buffer, size, &n);
    *count = n;
    if (r == 0 || r == -2 || r == -3) {
      int32_t t = Http_CheckTimeout(txn, delay);
      if (t != 0) r = t;
    }
    if (r == -7 && before < HTTP_STATE_BODY) {
      Restart(txn);
      return -2;
    }
    // A close before the body on a kept connection usually means the server had already dropped
    // it, so the request is sent again within the shared retry count.
    if (r == HTTP_ERR_CLOSED && before < HTTP_STATE_BODY && txn->reusedConnection && txn->retries++ < 2) {
      Restart(txn);
      return -2;
    }
    if (r == -7) {
      if (before == HTTP_STATE_BODY) {
        Restart(txn);
        return -2;
      }
      return -1;
    }
    if (txn->state != before) Report(txn, txn->state);
    if (r != -2) return r;
    // Bytes are handed over at once, since another step would write into the same buffer.
    if (n > 0) return -2;
    int32_t now = txn->state;
    if (now == before) return -2;
    // Returns at these states so that the caller can look at the headers or begin with the body;
    // other changes of state simply continue the loop.
    if (now == HTTP_STATE_HEADER_BLOCK || now == HTTP_STATE_BODY || now == HTTP_STATE_DONE) return now == HTTP_STATE_DONE ? 0 : -2;
  }
  return txn->state == HTTP_STATE_DONE ? 0 : -2;
}

// Can be called again without effect on the connection, as the slot is -1 after the first time.
// The done state is set without an event, and Restart replaces it.
void Http_ReleaseSlot(HttpTransaction* txn) {
  if (txn->slot >= 0) Conn_ReleaseSlot(&txn->client->connections, txn->slot);
  txn->slot = -1;
  txn->slotRef = {nullptr, -1};
  txn->state = HTTP_STATE_DONE;
}

void Http_CloseTransaction(HttpTransaction* txn) {
  if (txn == nullptr) return;
  HttpClient* client = txn->client;
  Http_ReleaseSlot(txn);
  // Reported before the reset, while the callback can still be given the URL.
  Report(txn, 21);
  Http_ResetTransaction(txn);
  // The reset has kept the list link, so the transaction can still be unlinked here before its
  // memory is freed.
  for (HttpTransaction** link = &client->transactions; *link != nullptr; link = &(*link)->nextInClient) {
    if (*link == txn) {
      *link = txn->nextInClient;
      break;
    }
  }
  Mem_Free(txn);
}

// Gives -1 until the headers are complete, so a code from a half-read answer is not shown.
int32_t Http_GetStatusCode(const HttpTransaction* txn) {
  return (txn->flags & HTTP_TXN_HEADERS_DONE) ? txn->statusCode : -1;
}

// Hands out the transaction's own handle and not a copy, so it must not be used after the response
// is cleared or the transaction closed.
MemHandle Http_GetHeaderText(const HttpTransaction* txn) {
  return (txn->flags & HTTP_TXN_HEADERS_DONE) ? txn->responseHeaders : nullptr;
}

int32_t Http_GetResponseHeaderLength(const HttpTransaction* txn) {
  return (txn->flags & HTTP_TXN_HEADERS_DONE) ? txn->responseHeaderLength : 0;
}

void Http_SetTxnFlags(HttpTransaction* txn, int32_t bits, int32_t set) {
  if (set) txn->flags |= bits;
  else txn->flags &= ~bits;
}

void Http_SetEntryFlags(LoadEntry* entry, uint32_t bits, int32_t set) {
  if (set) entry->flags |= bits;
  else entry->flags &= ~bits;
}
