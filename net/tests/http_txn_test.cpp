// Whole transactions against the scripted peer on 127.0.0.1: the request line and the automatic
// header lines, keep-alive reuse, a form body, stored credentials, the proxy's absolute form, the
// response time-out, and a kept connection closed before its answer being retried.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "foundation/port/port_ticks.h"
#include "net/http_client.h"
#include "net/load_records.h"
#include "net/tests/net_test_support.h"

namespace {

struct Result {
  int32_t result = -999;
  int32_t status = -1;
  std::string body;
  int32_t connection = -1;
  int32_t unsent = 0;  // of the header block and body
};

class TxnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Port_InitSocketTable();
    Port_NetStartup();
    ASSERT_EQ(Http_InitClient(&client_), 1);
  }
  void TearDown() override { Http_DestroyClient(&client_); }

  Result Fetch(int32_t method, const std::string& url, PostBody* body = nullptr, int32_t responseTimeout = -1,
               int32_t bufferSize = 7, const std::function<void()>& afterMeasuring = {}) {
    Result out;
    HttpTransaction* txn = Http_NewTransaction(&client_);
    Atom atom = Atom_InternCStr(url.c_str());
    if (body != nullptr) {
      EXPECT_EQ(Http_SetPostBody(txn, body), 0);
    }
    if (afterMeasuring) afterMeasuring();
    out.result = Http_BuildRequestHeaders(txn, method, atom, nullptr, 0, 2, 0, 1, 0);
    Atom_Release(atom);
    if (responseTimeout > 0) txn->timeouts[2] = responseTimeout;  // building copies the client's
    int32_t delay = 0;
    while (out.result == 0) {
      const int32_t state = Http_GetState(txn);
      int32_t r = Http_Send(txn, &delay);
      if (r == 0) break;
      if (r != -2 && r != -3) out.result = r;
      else if (Http_GetState(txn) == state) AwaitPeer(&client_.connections, true, delay);
    }
    out.connection = Conn_IndexOf(&client_.connections, txn->slot);
    std::string buffer(static_cast<size_t>(bufferSize), '\0');
    while (out.result == 0) {
      int32_t count = 0;
      const int32_t state = Http_GetState(txn);
      int32_t r = Http_Receive(txn, reinterpret_cast<uint8_t*>(buffer.data()), bufferSize, &count, &delay);
      out.body.append(buffer.data(), static_cast<size_t>(count));
      if (r == 0) break;
      if (r != -2 && r != -3) out.result = r;
      else if (count == 0 && Http_GetState(txn) == state) AwaitPeer(&client_.connections, Http_GetState(txn) < HTTP_STATE_FIRST_BYTE, delay);
    }
    out.status = Http_GetStatusCode(txn);
    out.unsent = txn->requestHeaderLength + (txn->bodyLength > 0 ? txn->bodyLength : 0) - txn->bytesSent;
    Http_CloseTransaction(txn);
    return out;
  }

  HttpClient client_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(TxnTest, RequestsOverOneKeptConnection) {
  ScriptedServer server({{"ECHO", "ECHO", "ECHO"}});
  ASSERT_EQ(server.ports.size(), 1u);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.ports[0]);
  Result a = Fetch(HTTP_METHOD_GET, base + "/a?q=1");
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body.substr(0, 23), "GET /a?q=1 HTTP/1.1\r\nAc");
  for (const char* line : {"Host: 127.0.0.1:", "User-Agent: Pardo HTTP Stream Library\r\n",
                           "Connection: Keep-Alive\r\n", "Accept-Encoding: deflate, gzip\r\n"}) {
    EXPECT_TRUE(Has(a.body, line)) << line << "\n" << a.body;
  }
  // A form body with its type and length; stored credentials go along.
  Atom host = Atom_InternCStr("127.0.0.1");
  ASSERT_EQ(Auth_Store(&client_.auth, host, server.ports[0], AUTH_SERVER_ORIGIN, AUTH_SCHEME_BASIC, "/", 1, "r", 1,
                       "Aladdin", 7, "open sesame", 11, nullptr, 0, 0, nullptr),
            1);
  Atom_Release(host);
  PostBody* body = Fenc_NewPostBody(0, FENC_URLENCODED);
  Fenc_AddField(body, "a", 1, "x y", 3);
  Fenc_AddField(body, "b", 1, "1&2", 3);
  Result b = Fetch(HTTP_METHOD_POST, base + "/form", body);
  Fenc_ReleasePostBody(body);
  ASSERT_EQ(b.result, 0);
  EXPECT_TRUE(Has(b.body, "POST /form HTTP/1.1\r\n"));
  EXPECT_TRUE(Has(b.body, "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 13\r\n\r\na=x+y&b=1%262"))
      << b.body;
  EXPECT_TRUE(Has(b.body, "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"));
  Result c = Fetch(HTTP_METHOD_HEAD, base + "/h");
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(a.connection, b.connection);
  std::vector<std::string> log = server.Log();
  ASSERT_EQ(log.size(), 3u);
  for (const std::string& line : log) EXPECT_EQ(line.substr(0, 8), "LOG 0 0 ") << line;
}

TEST_F(TxnTest, ProxiedAbsoluteFormAndVersion) {
  ScriptedServer server({{"ECHO", "ECHO"}});
  ASSERT_EQ(server.ports.size(), 1u);
  ASSERT_EQ(Http_SetProxy(&client_, "127.0.0.1", 9, server.ports[0], server.ports[0], "direct.test", 11), 1);
  Result a = Fetch(HTTP_METHOD_GET, "http://example.test/p");
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(a.body.substr(0, 38), "GET http://example.test/p HTTP/1.0\r\nAc");
  EXPECT_TRUE(Has(a.body, "Proxy-Connection: Keep-Alive\r\n"));
  client_.flags |= HTTP_CLIENT_PROXY_VERSION;
  Result b = Fetch(HTTP_METHOD_GET, "http://example.test:81/q");
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(b.body.substr(0, 40), "GET http://example.test:81/q HTTP/1.1\r\nA");
}

TEST_F(TxnTest, ResponseTimeOutAndRetryOfAKeptConnection) {
  // The second request's connection is closed without an answer: it is retried on a new one.
  ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "", "ECHO", ""}}, {{1}});
  ASSERT_EQ(server.ports.size(), 1u);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.ports[0]);
  EXPECT_EQ(Fetch(HTTP_METHOD_GET, base + "/1").body, "ok");
  Result retried = Fetch(HTTP_METHOD_GET, base + "/2");
  EXPECT_EQ(retried.result, 0);
  EXPECT_TRUE(Has(retried.body, "GET /2 HTTP/1.1")) << retried.body;
  // Silence until the response time-out.
  auto start = std::chrono::steady_clock::now();
  Result silent = Fetch(HTTP_METHOD_GET, base + "/3", nullptr, 300);
  EXPECT_EQ(silent.result, HTTP_ERR_RESPONSE_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::vector<std::string> log = server.Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].substr(0, 8), "LOG 0 0 ");
  EXPECT_EQ(log[2].substr(0, 8), "LOG 0 1 ");
}

// The server answers while a 2 MB body is still going out: "100 Continue" lets the body go on, a 413
// stops it and is read as the response.
TEST_F(TxnTest, EarlyAnswersWhileTheBodyIsSent) {
  const std::string early = "EARLY:HTTP/1.1 413 Too Large\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbig";
  ScriptedServer server({{"CONTINUE"}, {early}});
  ASSERT_EQ(server.ports.size(), 2u);
  const std::string bytes(2 << 20, 'p');
  for (int i = 0; i < 2; ++i) {
    PostBody* body = Fenc_NewPostBody(0, FENC_URLENCODED);
    ASSERT_EQ(Fenc_SetPostBodyBytes(body, reinterpret_cast<const uint8_t*>(bytes.data()),
                                    static_cast<int32_t>(bytes.size())),
              0);
    Result r = Fetch(HTTP_METHOD_POST, "http://127.0.0.1:" + std::to_string(server.ports[i]) + "/up", body, -1, 4096);
    Fenc_ReleasePostBody(body);
    ASSERT_EQ(r.result, 0) << i;
    if (i == 0) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, std::to_string(bytes.size()));  // the whole body arrived
      EXPECT_EQ(r.unsent, 0);
    } else {
      EXPECT_EQ(r.status, 413);
      EXPECT_EQ(r.body, "big");
      EXPECT_GT(r.unsent, 0);
    }
  }
}

// A file field measured for the Content-Length line and then changed on disk before it is sent:
// the request fails instead of sending more bytes than announced (which the server would read as a
// request of its own) or fewer (for which it would wait).
TEST_F(TxnTest, AFileThatChangesAfterItWasMeasuredFailsTheRequest) {
  TempDir dir;
  const std::string path = dir.File("upload.txt");
  for (const char* now : {"grown to twenty bytes", "short"}) {
    SCOPED_TRACE(now);
    WriteFileBytes(path, ToBytes("ten bytes!"));
    ScriptedServer server({{"ECHO", "ECHO"}});
    PostBody* body = Fenc_NewPostBody(0, FENC_MULTIPART);
    ASSERT_EQ(Fenc_AddFile(body, "f", 1, "upload.txt", 10, "text/plain", 10, path.data(), static_cast<int32_t>(path.size())), 0);
    Result r = Fetch(HTTP_METHOD_POST, "http://127.0.0.1:" + std::to_string(server.ports[0]) + "/up", body, 2000, 4096,
                     [&] { WriteFileBytes(path, ToBytes(now)); });
    Fenc_ReleasePostBody(body);
    EXPECT_EQ(r.result, -1);
    EXPECT_GE(r.unsent, 0);
  }
}

// Servers that never stop talking: each answer ends with its error in bounded time, and the
// response text the client holds stays within its limit. A length that cannot be held and a body
// cut by the close are errors, never a whole answer.
TEST_F(TxnTest, HostileServersEndWithTheirErrors) {
  struct Case {
    std::string answer;
    int32_t result;
  };
  const Case cases[] = {
      {"ENDLESS:headers", HTTP_ERR_RESPONSE_HEADERS_TOO_LONG},
      {"ENDLESS:trailers", HTTP_ERR_RESPONSE_HEADERS_TOO_LONG},
      {"ENDLESS:continue", HTTP_ERR_TOO_MANY_INTERIM},
      {"ENDLESS:processing", HTTP_ERR_TOO_MANY_INTERIM},  // 102 is no final answer either
      {"ENDLESS:gzip", HTTP_ERR_DECODED_TOO_LARGE},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4294967300\r\n\r\nabcd", -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\nabcd", HTTP_ERR_CLOSED},
  };
  for (const Case& c : cases) {
    ScriptedServer server({{c.answer}}, {{0}});
    ASSERT_EQ(server.ports.size(), 1u);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.ports[0]) + "/hostile";
    FetchRequest request;
    request.keepBody = false;
    const auto start = std::chrono::steady_clock::now();
    FetchResult f = FetchUrl(&client_, url, request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(f.result, c.result) << c.answer;
    EXPECT_LT(seconds, 2.0) << c.answer;
    EXPECT_LE(f.headers.size(), static_cast<size_t>(HTTP_DEFAULT_RESPONSE_HEADER_LIMIT + HTTP_CONN_BUFFER_SIZE))
        << c.answer;
    Http_CloseIdleConnections(&client_);
  }
}

// The owner's limits never switch the response header bound off: a client told -1 (as the player's
// preferences say) still refuses an endless header block and a single 20 MB header line.
TEST_F(TxnTest, ResponseHeaderBoundHoldsWhateverTheLimitsSay) {
  Http_SetLimits(&client_, -1, -1, -1, -1);
  EXPECT_EQ(client_.responseHeaderLimit, HTTP_DEFAULT_RESPONSE_HEADER_LIMIT);
  const std::string longLine = "HTTP/1.1 200 OK\r\nX-Long: " + std::string(20 << 20, 'l') + "\r\nContent-Length: 2\r\n\r\nok";
  for (const std::string& answer : {std::string("ENDLESS:headers"), longLine}) {
    ScriptedServer server({{answer}}, {{0}});
    ASSERT_EQ(server.ports.size(), 1u);
    // Even a field set below zero by hand is the default bound, not none.
    client_.responseHeaderLimit = -1;
    FetchRequest request;
    request.keepBody = false;
    FetchResult f = FetchUrl(&client_, "http://127.0.0.1:" + std::to_string(server.ports[0]) + "/h", request);
    EXPECT_EQ(f.result, HTTP_ERR_RESPONSE_HEADERS_TOO_LONG) << answer.substr(0, 20);
    Http_CloseIdleConnections(&client_);
  }
}

uint32_t g_heldTicks = 0;
uint32_t HeldTicks() { return g_heldTicks; }

// Steps one GET on the client as the engine would, calling `tick` after every receive step with the
// transaction and the bytes it delivered: the test moves the client's held clock from there.
int32_t FetchWithClock(HttpClient* client, const std::string& url, int32_t bufferSize,
                       void (*tick)(HttpTransaction* txn, int32_t count)) {
  HttpTransaction* txn = Http_NewTransaction(client);
  Atom atom = Atom_InternCStr(url.c_str());
  int32_t result = Http_BuildRequestHeaders(txn, HTTP_METHOD_GET, atom, nullptr, 0, 2, 0, 0, 0);
  Atom_Release(atom);
  int32_t delay = 0;
  while (result == 0) {
    const int32_t state = Http_GetState(txn);
    const int32_t r = Http_Send(txn, &delay);
    if (r == 0) break;
    if (r != -2 && r != -3) result = r;
    else if (Http_GetState(txn) == state) AwaitPeer(&client->connections, true, delay);
  }
  std::string buffer(static_cast<size_t>(bufferSize), '\0');
  while (result == 0) {
    int32_t count = 0;
    const int32_t state = Http_GetState(txn);
    const int32_t r = Http_Receive(txn, reinterpret_cast<uint8_t*>(buffer.data()), bufferSize, &count, &delay);
    if (r == 0) break;
    if (r != -2 && r != -3) result = r;
    else if (count == 0 && Http_GetState(txn) == state) AwaitPeer(&client->connections, false, delay);
    tick(txn, count);
  }
  Http_CloseTransaction(txn);
  return result;
}

// Time bounds of a whole exchange, on the client's held clock: interim answers may hold the final
// one back only for the response time-out, and a body that keeps coming (each piece well within the
// receive time-out) ends at the request's deadline; time the owner pauses the clocks does not count.
TEST_F(TxnTest, InterimAnswersAndSlowBodiesEndInTime) {
  client_.connections.ticks = HeldTicks;
  g_heldTicks = 1000;
  {
    ScriptedServer server({{"ENDLESS:processing"}}, {{0}});
    ASSERT_EQ(server.ports.size(), 1u);
    client_.timeouts[2] = 8000;  // the response time-out, far below the receive time-out (20 s)
    static int32_t seen;
    seen = 0;
    // Two seconds pass with each interim answer: far below the count limit, the time runs out.
    const int32_t r = FetchWithClock(&client_, "http://127.0.0.1:" + std::to_string(server.ports[0]) + "/p", 64,
                                     [](HttpTransaction* txn, int32_t) {
                                       if (txn->interimCount == seen) return;
                                       seen = txn->interimCount;
                                       g_heldTicks += 2000;
                                     });
    EXPECT_EQ(r, HTTP_ERR_RESPONSE_TIMEOUT);
    EXPECT_EQ(seen, 4);
    Http_CloseIdleConnections(&client_);
    client_.timeouts[2] = 20000;
  }
  for (const bool pause : {false, true}) {
    ScriptedServer server({{"BIG:100000000"}}, {{0}});
    ASSERT_EQ(server.ports.size(), 1u);
    client_.requestDeadline = 60000;
    static int32_t pieces;
    static bool pausing;
    pieces = 0;
    pausing = pause;
    // Ten seconds pass with each piece of body (each read from the socket, so the receive
    // time-out of 20 s never runs out); with `pause` the clocks stand still for an hour after the
    // first piece.
    const int32_t r = FetchWithClock(&client_, "http://127.0.0.1:" + std::to_string(server.ports[0]) + "/slow", 4096,
                                     [](HttpTransaction* txn, int32_t count) {
                                       if (count == 0) return;
                                       ++pieces;
                                       if (pausing && pieces == 1) {
                                         Http_PauseTimeout(txn);
                                         g_heldTicks += 3600000;
                                         Http_ResumeTimeout(txn);
                                       }
                                       g_heldTicks += 10000;
                                     });
    EXPECT_EQ(r, HTTP_ERR_RESPONSE_TIMEOUT) << pause;
    // 60 s from the first send step: the sixth piece's ten seconds end it.
    EXPECT_EQ(pieces, 6) << pause;
    Http_CloseIdleConnections(&client_);
  }
  {
    // A body trickled at 2 bytes a second, under the default deadline: once the bytes that came with
    // the header block are read, each read of 2 bytes goes to the socket and takes a second, so the
    // receive time-out (20 s) never runs out. Still running at 60 s, the exchange ends at ten minutes
    // from its first send step, the whole exchange's bound, with a time-out.
    ScriptedServer server({{"BIG:100000000"}}, {{0}});
    ASSERT_EQ(server.ports.size(), 1u);
    client_.requestDeadline = HTTP_DEFAULT_REQUEST_DEADLINE;
    static int32_t seconds;
    static int32_t stateAtMinute;
    seconds = 0;
    stateAtMinute = -1;
    const int32_t r = FetchWithClock(&client_, "http://127.0.0.1:" + std::to_string(server.ports[0]) + "/trickle", 2,
                                     [](HttpTransaction* txn, int32_t count) {
                                       const uint8_t* bytes = nullptr;
                                       if (count == 0 || txn->io == nullptr || txn->io->buffered(txn->connection, &bytes) > 0)
                                         return;
                                       ++seconds;
                                       g_heldTicks += 1000;
                                       if (seconds == 60) stateAtMinute = Http_GetState(txn);
                                     });
    EXPECT_EQ(r, HTTP_ERR_RESPONSE_TIMEOUT);
    EXPECT_NE(stateAtMinute, -1);
    EXPECT_EQ(seconds, HTTP_DEFAULT_REQUEST_DEADLINE / 1000);
    Http_CloseIdleConnections(&client_);
  }
  client_.connections.ticks = Port_GetTicks;
}

TEST(HttpFlags, TransactionAndEntrySetters) {
  HttpClient client{};
  HttpTransaction txn;
  Http_InitTransaction(&txn, &client);
  Http_SetTxnFlags(&txn, HTTP_TXN_NO_DECODING | HTTP_TXN_PIPELINE, 1);
  Http_SetTxnFlags(&txn, HTTP_TXN_PIPELINE, 0);
  EXPECT_EQ(txn.flags, HTTP_TXN_NO_DECODING);
  LoadEntry entry{};
  entry.flags = 0x80000000u;
  Http_SetEntryFlags(&entry, 0x40000, 1);
  Http_SetEntryFlags(&entry, 0x80000000u, 0);
  EXPECT_EQ(entry.flags, 0x40000u);
}

}  // namespace
