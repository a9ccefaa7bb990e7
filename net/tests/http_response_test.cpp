// Response reading over a scripted connection: status lines, HTTP/0.9, persistence, interim answers,
// chunked bodies with trailers, content codings, framing failures and limits, with every answer
// also fed a byte at a time and read through caller buffers of 1, 7 and 65,536 bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace {

// A connection whose bytes arrive in scripted segments, one per read from the "socket", into the
// 2,048-byte buffer; after the last segment the server closes (or stays silent).
struct FakeConn {
  // Must not hold an empty string: it would count as an arrival of no bytes, and Peek, Read and
  // Fill would return 0, their sign for a close.
  std::vector<std::string> segments;
  size_t next = 0;
  std::string pending;  // the part of a segment that did not fit the buffer
  // Decides what the reads return once nothing is left: 0 for a closed connection, or -2 for one
  // that may still send.
  bool closes = true;
  std::string buffer;
  // The HTTP version of earlier answers on this connection, -1 for none. A test presets it to act
  // as a connection that was used before.
  int32_t version = -1;
  // Starting values that show whether SetPersistence was called; the tables use -1 for "not
  // checked".
  int32_t reusable = -1, timeoutMs = -2, maxRequests = -2;
  // A count and not a flag, so that a response reported twice would show.
  int32_t responsesRead = 0;

  // Moves at most one segment into the buffer and returns false only when none is left. What does
  // not fit waits in pending: from an empty buffer, 5,000 bytes arrive as 2,048, 2,048 and 904.
  // With a full buffer it would return true and add nothing, so callers check for room first.
  bool Arrive() {
    if (pending.empty()) {
      if (next == segments.size()) return false;
      pending = segments[next++];
    }
    size_t room = HTTP_CONN_BUFFER_SIZE - buffer.size();
    size_t n = std::min(room, pending.size());
    buffer += pending.substr(0, n);
    pending.erase(0, n);
    return true;
  }
  // Looks only at what has not arrived yet; the buffer may still hold unread bytes.
  bool Exhausted() const { return pending.empty() && next == segments.size(); }

  static FakeConn* Of(void* c) { return static_cast<FakeConn*>(c); }
  // Shows the buffered bytes without taking them, and lets a segment arrive only if there are
  // none. On 0 or -2 the pointer is left unset. A pointer handed out holds only until the buffer
  // next changes.
  static int32_t Peek(void* c, const uint8_t** bytes) {
    FakeConn* f = Of(c);
    if (f->buffer.empty() && !f->Arrive()) return f->closes ? 0 : -2;
    *bytes = reinterpret_cast<const uint8_t*>(f->buffer.data());
    return static_cast<int32_t>(f->buffer.size());
  }
  // Lets nothing arrive, so a count of 0 here means an empty buffer and not a close.
  static int32_t Buffered(void* c, const uint8_t** bytes) {
    *bytes = reinterpret_cast<const uint8_t*>(Of(c)->buffer.data());
    return static_cast<int32_t>(Of(c)->buffer.size());
  }
  static void Consume(void* c, int32_t n) { Of(c)->buffer.erase(0, static_cast<size_t>(n)); }
  // Takes what is buffered, up to size, and may return less than asked even if more segments are
  // waiting; the rest stays in the buffer for the next call.
  static int32_t Read(void* c, uint8_t* out, int32_t size) {
    FakeConn* f = Of(c);
    if (f->buffer.empty() && !f->Arrive()) return f->closes ? 0 : -2;
    size_t n = std::min(f->buffer.size(), static_cast<size_t>(size));
    std::memcpy(out, f->buffer.data(), n);
    f->buffer.erase(0, n);
    return static_cast<int32_t>(n);
  }
  // Adds to bytes that are already buffered, for a reader that needs more before it can go on, and
  // returns how many were added.
  static int32_t Fill(void* c) {
    FakeConn* f = Of(c);
    size_t before = f->buffer.size();
    // A full buffer gives -2, not 0, so it cannot be taken for a close. The case of 2,100 digits
    // without a line end reaches this point, and the reader has to give up by itself.
    if (before >= HTTP_CONN_BUFFER_SIZE) return -2;
    if (!f->Arrive()) return f->closes ? 0 : -2;
    return static_cast<int32_t>(f->buffer.size() - before);
  }
  // Can be 1 while the buffer still holds bytes, because Exhausted does not count them.
  static int32_t ServerClosed(void* c) { return Of(c)->closes && Of(c)->Exhausted() ? 1 : 0; }
  static void SetPersistence(void* c, int32_t reusable, int32_t timeoutMs, int32_t maxRequests) {
    Of(c)->reusable = reusable;
    Of(c)->timeoutMs = timeoutMs;
    Of(c)->maxRequests = maxRequests;
  }
  static int32_t GetVersion(void* c) { return Of(c)->version; }
  static void SetVersion(void* c, int32_t v) { Of(c)->version = v; }
  static void ResponseRead(void* c) { ++Of(c)->responsesRead; }
};

// The transaction reaches its connection only through this table and the pointer beside it, so the
// real reading code runs here without a socket. A member not named in the list would be null.
const HttpConnIo FAKE_IO = {
    .peek = FakeConn::Peek, .buffered = FakeConn::Buffered, .consume = FakeConn::Consume, .read = FakeConn::Read,
    .fill = FakeConn::Fill, .serverClosed = FakeConn::ServerClosed, .setPersistence = FakeConn::SetPersistence,
    .getVersion = FakeConn::GetVersion, .setVersion = FakeConn::SetVersion, .responseRead = FakeConn::ResponseRead};

// Copies of whatever a test may check, since the transaction is reset before Receive returns. The
// connection is included, so bytes left unread can be checked too.
struct Outcome {
  int32_t result = 0;
  std::string body;
  int32_t status = -1;
  int32_t version = -1;
  std::string headers;
  FakeConn conn;
  int32_t interim = 0;
  int32_t flags = 0;  // the transaction's, at the end
};

// One client serves a whole test, so limits, cookies and credentials carry over from one Receive
// to the next; a test that changes a limit has to set it back before relying on the default
// behaviour.
class ResponseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Http_InitClient(&client_), 1); }
  void TearDown() override { Http_DestroyClient(&client_); }

  // Reads one answer given in segments (or byte by byte) through a caller buffer of the size.
  Outcome Receive(const std::vector<std::string>& segments, int32_t callerSize, bool byteByByte = false,
                  int32_t presetVersion = -1, int32_t txnFlags = 0, bool closes = true) {
    Outcome o;
    // Single-byte segments put a break at every place in the answer: inside the status line,
    // between CR and LF, in a chunk size.
    if (byteByByte) {
      for (const std::string& s : segments) {
        for (char c : s) o.conn.segments.push_back(std::string(1, c));
      }
    } else {
      o.conn.segments = segments;
    }
    o.conn.version = presetVersion;
    o.conn.closes = closes;
    HttpTransaction txn;
    Http_InitTransaction(&txn, &client_);
    // The host and the /dir/ path matter to the tests that look at cookies and credentials.
    Atom url = Atom_InternCStr("http://h.example.com/dir/page");
    Http_SetTarget(&txn, url);
    Atom_Release(url);
    txn.io = &FAKE_IO;
    txn.connection = &o.conn;
    txn.flags |= txnFlags;
    // No request is built or sent; the transaction starts where a finished send would leave it,
    // waiting for the first byte.
    txn.state = HTTP_STATE_FIRST_BYTE;
    std::vector<uint8_t> buffer(static_cast<size_t>(callerSize));
    // Not a result of the client: it remains only if the loop ends without one, which the
    // silent-server test looks for.
    o.result = -999;
    // The bound turns a reader that stops making progress into a failed check instead of a test
    // that hangs.
    for (int32_t steps = 0; steps < 2000000; ++steps) {
      int32_t count = 0;
      int32_t r = Http_StepReceive(&txn, buffer.data(), callerSize, &count);
      // Added before the result is looked at, because bytes count whatever the step returns: a
      // body cut by the close still keeps its "short".
      o.body.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(count));
      if (r != -2) {
        o.result = r;
        break;
      }
      // For a server that stays open: nothing more can arrive and nothing is buffered, so further
      // steps cannot change the outcome. Steps are counted rather than time.
      if (!closes && o.conn.Exhausted() && o.conn.buffer.empty() && steps > 100000) break;
    }
    o.status = txn.statusCode;
    o.version = txn.responseVersion;
    o.interim = txn.interimCount;
    o.flags = txn.flags;
    // Has to come before the reset below, which ends the use of the transaction's header text.
    if (txn.responseHeaders != nullptr) o.headers.assign(static_cast<const char*>(txn.responseHeaders->block));
    Http_ResetTransaction(&txn);
    return o;
  }

  HttpClient client_;
};

// The window bits choose the wrapping: 15 gives a zlib stream, and 31, which is 15 plus 16, gives
// a gzip one.
std::string Gzip(const std::string& plain, int windowBits) {
  z_stream s = {};
  deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // A single deflate call with Z_FINISH has to fit its whole output. The extra 128 bytes cover the
  // wrapping and the growth of short input that does not compress, such as text that is already
  // gzip.
  std::string out(plain.size() + 128, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = static_cast<uInt>(plain.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

TEST_F(ResponseTest, AnswersAtEveryChunkingAndBufferSize) {
  const std::string big(5000, 'b');
  const std::string gz = Gzip("compressed body text ", 31);
  const std::string zl = Gzip("zlib body", 15);
  struct Case {
    const char* name;
    std::vector<std::string> segments;
    // Version 2 stands for HTTP/1.1, 1 for 1.0 and 0 for an answer without a status line. HTTP/1.2
    // is treated as 2, while HTTP/2.0 gives -1, as does no answer at all. A status of -1 means
    // that none was read.
    int32_t result, status, version;
    std::string body;
    // -1 leaves the connection's state unchecked. Otherwise 1 means that it was reported as
    // reusable, which can be so even for a body that was cut later, because the report comes from
    // the headers.
    int32_t reusable;
  } cases[] = {
      {"length", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, 0, 200, 2, "hello", 1},
      {"leading blank lines", {"\r\n\r\n  HTTP/1.0 200 OK\r\n\r\nto the close"}, 0, 200, 1, "to the close", 0},
      {"http/0.9", {"no status line here, all body"}, 0, -1, 0, "no status line here, all body", 0},
      {"chunked with trailer", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;x=y\r\nabc\r\n0\r\nX-T: 1\r\n\r\n"},
       0, 200, 2, "helloabc", 1},
      {"four-digit status", {"HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n"}, 0, 200, 2, "", 1},
      {"HTTP/1.2", {"HTTP/1.2 200 OK\r\nContent-Length: 1\r\n\r\nx"}, 0, 200, 2, "x", 1},
      {"HTTP/2.0", {"HTTP/2.0 200 OK\r\nContent-Length: 1\r\n\r\nx"}, 0, 200, -1, "x", 0},
      {"HTTP/2.0 kept", {"HTTP/2.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx"}, 0, 200, -1, "x", 1},
      {"304 without length", {"HTTP/1.1 304 Not Modified\r\n\r\n"}, 0, 304, 2, "", 1},
      {"204 without length", {"HTTP/1.1 204 No Content\r\n\r\n"}, 0, 204, 2, "", 0},
      {"100 then 200", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, 0, 200, 2, "ok", 1},
      {"big length", {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", big}, 0, 200, 2, big, 1},
      {"x-gzip", {"HTTP/1.1 200 OK\r\nContent-Encoding: x-gzip\r\nContent-Length: " + std::to_string(gz.size()) + "\r\n\r\n" + gz},
       0, 200, 2, "compressed body text ", 1},
      {"chunked deflate", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: deflate\r\n\r\n" +
                           [&] { char b[16]; snprintf(b, sizeof b, "%zx\r\n", zl.size()); return std::string(b); }() + zl + "\r\n0\r\n\r\n"},
       0, 200, 2, "zlib body", 1},
      {"unknown coding", {"HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: 3\r\n\r\nraw"}, 0, 200, 2, "raw", 1},
      // A length that does not parse or cannot be held: malformed, not read to the close.
      {"bad length", {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\nuntil close"}, -1, 200, 2, "", -1},
      {"length past 31 bits", {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nshort"}, -1, 200, 2, "", -1},
      {"close before length", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"}, HTTP_ERR_CLOSED, 200, 2, "short", 1},
      {"close mid chunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"}, HTTP_ERR_CLOSED, 200, 2, "abc", 1},
      {"close before answer", {}, HTTP_ERR_CLOSED, -1, -1, "", -1},
      {"short answer then close", {"  HTTP/1"}, HTTP_ERR_CLOSED, -1, -1, "", -1},
      {"bad chunk size", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}, -1, 200, 2, "", 1},
      {"chunk-size line past the buffer", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", std::string(2100, '1')}, -1, 200, 2, "", 1},
      {"100 with a body", {"HTTP/1.1 100 Continue\r\nContent-Length: 4\r\n\r\nbody"}, -1, 100, 2, "", 0},
  };
  // One expectation serves all the runs of a case: neither the places where the bytes are split
  // nor the size of the caller's buffer may change the result, the body or the fate of the
  // connection.
  for (const Case& c : cases) {
    for (bool bytewise : {false, true}) {
      if (bytewise && std::string(c.name) == "chunk-size line past the buffer") continue;
      for (int32_t size : {1, 7, 65536}) {
        Outcome o = Receive(c.segments, size, bytewise);
        std::string where = std::string(c.name) + (bytewise ? " bytewise " : " ") + std::to_string(size);
        EXPECT_EQ(o.result, c.result) << where;
        EXPECT_EQ(o.status, c.status) << where;
        EXPECT_EQ(o.version, c.version) << where;
        EXPECT_EQ(o.body, c.body) << where;
        if (c.reusable >= 0) {
          EXPECT_EQ(o.conn.reusable, c.reusable) << where;
        }
      }
    }
  }
}

TEST_F(ResponseTest, HeadersThatMatter) {
  Outcome o = Receive({"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nKeep-Alive: timeout=5, max=3, maxreq=10\r\n"
                       "Content-Length: 2\r\n\r\nok"},
                      64);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.conn.reusable, 1);
  // The 5 seconds in the header come out as 4,500 ms, so the client lets go of the connection
  // before the server does.
  EXPECT_EQ(o.conn.timeoutMs, 4500);
  // maxreq=10 sets the count here; the max=3 beside it does not.
  EXPECT_EQ(o.conn.maxRequests, 10);
  EXPECT_EQ(o.conn.responsesRead, 1);
  // An HTTP/1.1 answer saying close, and HTTP/1.0 without Keep-Alive, are not kept.
  EXPECT_EQ(Receive({"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"}, 64).conn.reusable, 0);
  EXPECT_EQ(Receive({"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, 64).conn.reusable, 0);
  // Trailers join the header text; continuation lines are unfolded; bytes before HTTP go.
  o = Receive({"HTTP/1.1 200 OK\r\nX-Long: a\r\n b\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\nX-Trailer: t\r\n\r\n"}, 64);
  EXPECT_EQ(o.body, "z");
  EXPECT_NE(o.headers.find("X-Long: a b\r\n"), std::string::npos) << o.headers;
  // 14 is the length of "X-Trailer: t" with its line end, so the trailer has to be the very last
  // text.
  EXPECT_EQ(o.headers.substr(o.headers.size() - 14), "X-Trailer: t\r\n");
  // A 304 with an empty chunked body takes exactly those five bytes; what follows stays.
  o = Receive({"HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nHTTP/1.1 200"}, 64);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.conn.buffer, "HTTP/1.1 200");
  // Cookies go to the client's jar.
  Receive({"HTTP/1.1 200 OK\r\nSet-Cookie: k=v; path=/\r\nContent-Length: 0\r\n\r\n"}, 64);
  int32_t length = 0;
  // The cookie came from /dir/page but is asked for at the root, which works because it was set
  // with path=/. 21 is the length of the URL.
  MemHandle cookie = Cookie_BuildHeader(&client_.cookies, "http://h.example.com/", 21, 0, &length);
  ASSERT_NE(cookie, nullptr);
  EXPECT_STREQ(static_cast<const char*>(cookie->block), "k=v");
  Mem_FreeHandle(cookie);
  // With decoding turned off a gzip body passes as it came.
  std::string gz = Gzip("abc", 31);
  o = Receive({"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) + "\r\n\r\n" + gz},
              64, false, -1, HTTP_TXN_NO_DECODING);
  // Compared by full length: gzip data contains zero bytes, which would cut short a comparison of
  // C strings.
  EXPECT_EQ(o.body, gz);
}

// Only a body that runs until the close is marked not storable: a cut one would look whole.
TEST_F(ResponseTest, BodiesDelimitedByTheCloseAreNotStorable) {
  struct Case {
    std::string response;
    bool notStorable;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\nuntil the close", true},
      {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nold style", true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false},
      {"HTTP/1.1 204 No Content\r\n\r\n", false},
      {"HTTP/1.1 304 Not Modified\r\n\r\n", false},
  };
  // Both kinds of answer end with result 0, so the flag is the only thing that tells a body ended
  // by the close from one whose end was known, by its length, its last chunk or its status.
  for (const Case& c : cases) {
    const Outcome o = Receive({c.response}, 64);
    EXPECT_EQ(o.result, 0) << c.response;
    EXPECT_EQ((o.flags & HTTP_TXN_NOT_STORABLE) != 0, c.notStorable) << c.response;
  }
}

TEST_F(ResponseTest, ConnectionHistoryLimitsAndSilence) {
  // HTTP/0.9 on a connection that answered with HTTP/1.x starts over.
  Outcome o = Receive({"plain bytes without a status line"}, 64, false, 2);
  // The preset version 2 is what makes the difference: on a connection without history, text like
  // this is accepted as an HTTP/0.9 body with result 0.
  EXPECT_EQ(o.result, -7);
  EXPECT_EQ(o.conn.reusable, 0);
  // The status line with its line end takes 17 bytes, so the filler line is what crosses 40.
  client_.responseHeaderLimit = 40;
  o = Receive({"HTTP/1.1 200 OK\r\nX-Filler: " + std::string(100, 'f') + "\r\n\r\n"}, 64);
  EXPECT_EQ(o.result, HTTP_ERR_RESPONSE_HEADERS_TOO_LONG);
  // -1 means no limit. Without this the next answers in this test would run into the 40 bytes.
  client_.responseHeaderLimit = -1;
  // One interim answer is allowed, so the second 100 ends the exchange before the 200 is reached.
  client_.interimLimit = 1;
  o = Receive({"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n"}, 64);
  EXPECT_EQ(o.result, HTTP_ERR_TOO_MANY_INTERIM);
  client_.interimLimit = -1;
  // A server that stays silent leaves the step waiting (-2) without a result.
  o = Receive({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"}, 64, false, -1, 0, false);
  EXPECT_EQ(o.result, -999);
  EXPECT_EQ(o.body, "ab");
}

// A length the client cannot hold or read is a malformed answer; a body cut short by the close is
// the cut-body error; neither may pass as a whole answer.
TEST_F(ResponseTest, ContentLengthThatCannotBeTrusted) {
  // The bodies are the same four bytes followed by a close, so a length wrongly read as 4 would
  // give 0 and show up against the expected result.
  struct Case {
    const char* length;
    const char* body;
    int32_t result;
  };
  const Case cases[] = {
      {"4", "abcd", 0},
      {"4, 4", "abcd", 0},                    // the same length repeated by a merging proxy
      {"10", "abcd", HTTP_ERR_CLOSED},        // cut by the close
      {"2147483647", "abcd", HTTP_ERR_CLOSED},
      {"2147483648", "abcd", -1},             // beyond 31 bits
      {"4294967300", "abcd", -1},             // 2^32 + 4: must not wrap to 4
      {"99999999999999999999", "abcd", -1},
      {"4x", "abcd", -1},
      {"-4", "abcd", -1},
      {"4, 5", "abcd", -1},                   // two different lengths
      {"0x4", "abcd", -1},
  };
  for (const Case& c : cases) {
    Outcome o = Receive({std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + c.length + "\r\n\r\n" + c.body}, 64);
    EXPECT_EQ(o.result, c.result) << c.length;
  }
  // Two Content-Length lines that disagree.
  Outcome o = Receive({"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 40\r\n\r\nabcd"}, 64);
  // Taking the first line would give 0 and taking the second would give HTTP_ERR_CLOSED, so -1
  // shows that neither was picked.
  EXPECT_EQ(o.result, -1);
  // A gzip body cut by the close before its declared length.
  const std::string gz = Gzip(std::string(3000, 'q') + "some text to compress", 31);
  o = Receive({"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) +
               "\r\n\r\n" + gz.substr(0, gz.size() / 2)},
              64);
  // The missing bytes are reported as a close, not as a decoding error, although the decoder was
  // also left in the middle of its stream.
  EXPECT_EQ(o.result, HTTP_ERR_CLOSED);
}

TEST_F(ResponseTest, BoundsByDefault) {
  EXPECT_EQ(client_.responseHeaderLimit, HTTP_DEFAULT_RESPONSE_HEADER_LIMIT);
  EXPECT_EQ(client_.interimLimit, HTTP_DEFAULT_INTERIM_LIMIT);
  // Trailers count with the header block against the one limit.
  const std::string trailer = "X-T: " + std::string(200, 't') + "\r\n";
  std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n";
  // Eight lines of 207 bytes make 1,656. The header block alone is far below 1,000, so only the
  // sum can cross the first limit, and it stays within the 4,000 set next.
  for (int i = 0; i < 8; ++i) answer += trailer;
  answer += "\r\n";
  client_.responseHeaderLimit = 1000;
  EXPECT_EQ(Receive({answer}, 64).result, HTTP_ERR_RESPONSE_HEADERS_TOO_LONG);
  client_.responseHeaderLimit = 4000;
  Outcome o = Receive({answer}, 64);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.body, "a");
  // The interim limit as set: 32 answers pass, 33 do not.
  Http_SetInterimLimit(&client_, 32);
  std::string interim;
  for (int i = 0; i < 32; ++i) interim += "HTTP/1.1 100 Continue\r\n\r\n";
  EXPECT_EQ(Receive({interim + "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz"}, 64).result, 0);
  interim += "HTTP/1.1 100 Continue\r\n\r\n";
  EXPECT_EQ(Receive({interim + "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz"}, 64).result,
            HTTP_ERR_TOO_MANY_INTERIM);
  // A negative number other than -1 is stored as -1, so code that reads the limit meets one value
  // for "no limit".
  Http_SetInterimLimit(&client_, -7);
  EXPECT_EQ(client_.interimLimit, -1);
}

// Codings stacked in the transfer or the content: one gzip or deflate coding is decoded whole
// (a transfer coding before chunked too); a body that could only be delivered half decoded is
// refused, never delivered as a success.
TEST_F(ResponseTest, StackedCodingsAreDecodedWholeOrRefused) {
  const std::string plain = "compressed body text ";
  const std::string gz = Gzip(plain, 31);
  // Decoding this once gives gzip data again, which is the half-decoded body that must not be
  // delivered.
  const std::string twice = Gzip(gz, 31);
  // Writes the body as one chunk with its size in hexadecimal, 26 bytes as "1a", and then the last
  // chunk. The blank line that ends the headers is left to the case.
  const auto chunked = [](const std::string& body) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    return size + body + "\r\n0\r\n\r\n";
  };
  // Ends the header block itself, so what a case puts in front must be whole header lines only.
  const auto sized = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; };
  struct Case {
    const char* name;
    std::string answer;
    int32_t result;
    std::string body;
  };
  const Case cases[] = {
      {"gzip then chunked", "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(gz), 0, plain},
      {"identity and gzip", "Content-Encoding: identity, gzip\r\n" + sized(gz), 0, plain},
      {"gzip twice", "Content-Encoding: gzip, gzip\r\n" + sized(twice), HTTP_ERR_DECODE, ""},
      {"gzip on two lines", "Content-Encoding: gzip\r\nContent-Encoding: gzip\r\n" + sized(twice), HTTP_ERR_DECODE, ""},
      {"transfer and content gzip", "Transfer-Encoding: gzip, chunked\r\nContent-Encoding: gzip\r\n\r\n" + chunked(twice),
       HTTP_ERR_DECODE, ""},
      {"gzip and an unknown coding", "Content-Encoding: gzip, br\r\n" + sized(gz), HTTP_ERR_DECODE, ""},
      {"unknown transfer coding", "Transfer-Encoding: br, chunked\r\n\r\n" + chunked(gz), HTTP_ERR_DECODE, ""},
      {"gzip without chunked", "Transfer-Encoding: gzip\r\n\r\n" + gz, -1, ""},
  };
  // The body is compared on failure too: a refused answer must hand over nothing, and a caller
  // buffer of one byte would show the first byte let through.
  for (const Case& c : cases) {
    for (int32_t size : {1, 65536}) {
      const Outcome o = Receive({"HTTP/1.1 200 OK\r\n" + c.answer}, size);
      EXPECT_EQ(o.result, c.result) << c.name << " " << size;
      EXPECT_EQ(o.body, c.body) << c.name << " " << size;
    }
  }
}

TEST_F(ResponseTest, DecodedSizeLimit) {
  const std::string zeros(3 << 20, '\0');  // 3 MB of zeros: about 3 KB of gzip
  // Zeros come close to deflate's ceiling of about 1032 to 1, which is just past the ratio of 1000
  // used below; content that packs less tightly would not trip that case.
  const std::string gz = Gzip(zeros, 31);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) +
                           "\r\n\r\n";
  // An answer is refused only when it passes both bounds. The 3,145,728 decoded bytes are above a
  // floor of 1,048,576, so there the ratio decides; under the 64 MB floor the ratio does not
  // matter.
  struct Case {
    int32_t ratio;
    int64_t floor;
    int32_t result;
  };
  const Case cases[] = {
      {1000, int64_t{64} << 20, 0},               // the default: under the 64 MB floor
      {1000, 1 << 20, HTTP_ERR_DECODED_TOO_LARGE},  // past the floor and past 1000 times
      {100000, 1 << 20, 0},                        // past the floor, within the ratio
      {0, 0, 0},                                    // no bound
  };
  for (const Case& c : cases) {
    // Sets both values anew for each case, so the order of the cases does not matter.
    Http_SetDecodeLimit(&client_, c.ratio, c.floor);
    Outcome o = Receive({head + gz}, 65536);
    EXPECT_EQ(o.result, c.result) << c.ratio << " " << c.floor;
    // The body is checked only on success; how much was handed over before a refusal is left open.
    if (c.result == 0) {
      EXPECT_EQ(o.body.size(), zeros.size());
    }
  }
}

TEST_F(ResponseTest, RejectedCredentialsAreInvalidated) {
  Atom host = Atom_InternCStr("h.example.com");
  AuthRealm* realm = nullptr;
  // The realm handed back is the store's own record, which is why the test can look at it after
  // the answer and does not free it.
  ASSERT_EQ(Auth_Store(&client_.auth, host, 80, AUTH_SERVER_ORIGIN, AUTH_SCHEME_BASIC, "/dir/", 5, "R", 1, "u", 1, "p",
                       1, nullptr, 0, 0, &realm),
            1);
  FakeConn conn;
  conn.segments = {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"};
  HttpTransaction txn;
  Http_InitTransaction(&txn, &client_);
  Atom url = Atom_InternCStr("http://h.example.com/dir/page");
  Http_SetTarget(&txn, url);
  txn.io = &FAKE_IO;
  txn.connection = &conn;
  // Stands in for a request that was sent with these credentials, so that the 401 counts as their
  // rejection. Receive offers no way to set this, so the transaction is driven by hand.
  txn.authRealm = realm;
  txn.state = HTTP_STATE_FIRST_BYTE;
  uint8_t buffer[16];
  int32_t count, r;
  // The loop has no body: it steps until a result other than -2 comes, with 100 steps as the
  // bound.
  for (int i = 0; i < 100 && (r = Http_StepReceive(&txn, buffer, 16, &count)) == -2; ++i) {
  }
  EXPECT_EQ(txn.statusCode, 401);
  // The transaction lets go of the realm, while the record stays in the store with its usable bit
  // cleared and its user text kept.
  EXPECT_EQ(txn.authRealm, nullptr);
  EXPECT_EQ(realm->flags & AUTH_USABLE, 0);
  EXPECT_STREQ(realm->user, "u");
  Http_ResetTransaction(&txn);
  Atom_Release(url);
  Atom_Release(host);
}

}  // namespace
