// The client's settings and owner calls: the keyword table, proxy and identification getters and
// setters, the cookie and credential calls as the requests they shape, and the transaction getters
// (events, response header lookup, progress, clock pausing) over the scripted peer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/str_handle.h"
#include "net/http_client.h"
#include "net/http_keywords.h"
#include "net/tests/net_test_support.h"

namespace {

// Drives the client from the owner's side: most tests change one HttpClient and then read the
// header block that a new transaction writes, so a setting counts as applied when its text turns
// up there. Settings that leave no mark in a request are read from the client's fields. The
// fixture gives a test its own client, yet within a test settings build up, so the order of the
// steps matters. One test goes on to send its request to a scripted local server and follows the
// answer through the getters. The keyword and result-name tests need no client.
std::string Text(MemHandle h) {
  return h != nullptr ? std::string(static_cast<const char*>(h->block), static_cast<size_t>(Str_HandleLength(h))) : "";
}

// The caller owns the new handle: a test frees it with Mem_FreeHandle, or puts it in a record that
// it later passes to Auth_ClearRecord.
MemHandle Handle(const char* text) { return Str_NewHandleFromCStr(text); }

// A plain substring search, so a check on one header does not depend on which other headers stand
// in the block or in what order.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Entries are addressed as a range's base plus an offset, so the samples from the far end of a
// range, such as CONNECT at METHODS + 7, catch an entry added or dropped inside it. An index just
// outside the table must give an empty string, not a null pointer.
TEST(HttpKeywords, OrderAndLookup) {
  struct Case {
    int32_t index;
    const char* text;
  } cases[] = {{HTTP_KW_HTTP, "http:"},
               {HTTP_KW_HTTPS, "https:"},
               {HTTP_KW_METHODS + 0, "OPTIONS"},
               {HTTP_KW_METHODS + 3, "POST"},
               {HTTP_KW_METHODS + 7, "CONNECT"},
               {HTTP_KW_VERSIONS + 0, "HTTP/0.9"},
               {HTTP_KW_VERSIONS + 2, "HTTP/1.1"},
               {HTTP_KW_TIMEOUT, "timeout="},
               {HTTP_KW_MAXREQ, "maxreq="},
               {HTTP_KW_CHUNKED, "chunked"},
               {HTTP_KW_DIGEST_PARAMS, "username="},
               {HTTP_KW_DIGEST_PARAMS + 10, "nextnonce="},
               {HTTP_KW_TRUE, "true"},
               {HTTP_KW_TWO_LABEL_TOPS, "com"},
               {HTTP_KW_THREE_LABEL_TOPS + HTTP_KW_THREE_LABEL_TOP_COUNT - 1, "zw"},
               {HTTP_KW_COUNT, ""},
               {-1, ""}};
  for (const Case& c : cases) {
    // Starts at -1 so that the two out-of-table cases prove that the call writes a length of 0 and
    // does not leave the variable alone.
    int32_t length = -1;
    EXPECT_STREQ(Http_Keyword(c.index, &length), c.text) << c.index;
    EXPECT_EQ(length, static_cast<int32_t>(strlen(c.text)));
  }
  // Matching ignores case, and the result is the index in the whole table, not the offset within
  // the range searched.
  EXPECT_EQ(Http_FindKeyword(HTTP_KW_METHODS, 8, "connect", 7), HTTP_KW_METHODS + 7);
  EXPECT_EQ(Http_FindKeyword(HTTP_KW_METHODS, 7, "CONNECT", 7), -1);  // outside the range asked
  EXPECT_EQ(Http_FindKeyword(HTTP_KW_TWO_LABEL_TOPS, HTTP_KW_TWO_LABEL_TOP_COUNT, "UK", 2), -1);
  EXPECT_EQ(Http_FindKeyword(HTTP_KW_THREE_LABEL_TOPS, HTTP_KW_THREE_LABEL_TOP_COUNT, "UK", 2) >= 0, true);
  // Seven characters that begin HTTP/1.1 are no match: the whole entry has to agree, not just a
  // prefix.
  EXPECT_EQ(Http_FindKeyword(HTTP_KW_VERSIONS, 3, "HTTP/1.", 7), -1);
}

class ClientApiTest : public ::testing::Test {
 protected:
  // The socket table and the network are started before the client is set up. A failed assertion
  // here skips the test body, but TearDown still runs.
  void SetUp() override {
    Port_InitSocketTable();
    Port_NetStartup();
    ASSERT_EQ(Http_InitClient(&client_), 1);
  }
  void TearDown() override { Http_DestroyClient(&client_); }

  // The request header block the client writes for a GET of the URL (nothing is sent).
  std::string Request(const char* url, int32_t method = HTTP_METHOD_GET) {
    // A new transaction per call picks up the client's settings as they are now. Counts kept in
    // the client still move on from call to call, as the digest test relies on.
    HttpTransaction* txn = Http_NewTransaction(&client_);
    Atom atom = Atom_InternCStr(url);
    int32_t r = Http_BuildRequestHeaders(txn, method, atom, nullptr, 0, 2, 0, 0, 0);
    Atom_Release(atom);
    // The handle's text is cut to requestHeaderLength, the length that counts as the header block.
    // A failure comes back as text, such as "error " and the code, so that a test can compare it
    // like a request.
    std::string out = r == 0 ? Text(txn->requestHeaders).substr(0, static_cast<size_t>(txn->requestHeaderLength))
                             : "error " + std::to_string(r);
    Http_CloseTransaction(txn);
    return out;
  }

  HttpClient client_;
};

TEST_F(ClientApiTest, ProxyAndIdentification) {
  Atom host = nullptr;
  int32_t port = 0, securePort = 0;
  MemHandle list = nullptr;
  Atom url = nullptr;
  EXPECT_EQ(Http_GetProxyUrl(&client_, 0, &url), -5);
  EXPECT_EQ(url, nullptr);
  // A plain port of 0 makes the call return 0, though the name and the secure port are usable;
  // success is 1.
  EXPECT_EQ(Http_SetProxy(&client_, "proxy.test", 10, 0, 3129, nullptr, 0), 0);
  EXPECT_EQ(Http_GetProxyUrl(&client_, 0, &url), -5);  // left as it was
  ASSERT_EQ(Http_SetProxy(&client_, "proxy.test", 10, 3128, 3129, "a.test, b.test", 14), 1);
  // The host atom and the list handle both become the caller's, hence the release and the free
  // below.
  ASSERT_EQ(Http_GetProxy(&client_, &host, &port, &securePort, &list), 1);
  EXPECT_STREQ(Atom_Text(host), "proxy.test");
  EXPECT_EQ(port, 3128);
  EXPECT_EQ(securePort, 3129);
  EXPECT_EQ(Text(list), "a.test, b.test");
  EXPECT_NE(list, client_.noProxy);  // a copy
  Atom_Release(host);
  Mem_FreeHandle(list);
  ASSERT_EQ(Http_GetProxyUrl(&client_, 0, &url), 0);
  EXPECT_STREQ(Atom_Text(url), "http://proxy.test:3128");
  Atom_Release(url);
  // Asking for the secure side changes only the port, 3128 to 3129; the proxy's URL keeps the http
  // scheme.
  ASSERT_EQ(Http_GetProxyUrl(&client_, 1, &url), 0);
  EXPECT_STREQ(Atom_Text(url), "http://proxy.test:3129");
  Atom_Release(url);

  Atom agent = Atom_InternCStr("Widget Player/2");
  ASSERT_EQ(Http_SetIdentification(&client_, agent), 1);
  // Released before any request is built, so the header below appears only if the client holds a
  // reference of its own.
  Atom_Release(agent);
  EXPECT_TRUE(Has(Request("http://a.test/x"), "User-Agent: Widget Player/2\r\n"));
  ASSERT_EQ(Http_SetIdentification(&client_, nullptr), 1);
  EXPECT_FALSE(Has(Request("http://a.test/x"), "User-Agent:"));
  Http_SetOptionNop(&client_, 12345);
}

// The settings an owner hands over land where requests read them; bits that are not settings, and
// ports and connection counts out of range, are left alone.
TEST_F(ClientApiTest, SettingsReachTheRequests) {
  Http_SetDefaultPorts(&client_, 8081, 0);
  EXPECT_EQ(client_.httpPort, 8081);
  EXPECT_EQ(client_.httpsPort, 443);
  // The two ports are judged separately: 65536 is one past the largest port, so the earlier 8081
  // stays, while 4443 from the same call is taken.
  Http_SetDefaultPorts(&client_, 65536, 4443);
  EXPECT_EQ(client_.httpPort, 8081);
  EXPECT_EQ(client_.httpsPort, 4443);

  Http_SetTimeouts(&client_, 1000, 2000, 3000);
  // Created after the call on purpose: the time-outs are looked for in a new transaction, in the
  // order of the arguments.
  HttpTransaction* txn = Http_NewTransaction(&client_);
  ASSERT_NE(txn, nullptr);
  EXPECT_EQ(txn->timeouts[0], 1000);
  EXPECT_EQ(txn->timeouts[1], 2000);
  EXPECT_EQ(txn->timeouts[2], 3000);
  Http_CloseTransaction(txn);

  // The method and path alone take 23 characters, 4 for "GET " and 19 for the path, so a first
  // limit of 10 must refuse the request.
  Http_SetLimits(&client_, 10, -1, -1, 64);
  EXPECT_EQ(Request("http://a.test/a-rather-long-path"), "error " + std::to_string(HTTP_ERR_REQUEST_LINE_TOO_LONG));
  EXPECT_EQ(client_.responseHeaderLimit, 64);
  // -1 lifts a limit; it does not mean "keep the old one", or the same long path would still fail.
  Http_SetLimits(&client_, -1, -1, -1, -1);
  EXPECT_TRUE(Has(Request("http://a.test/a-rather-long-path"), "GET /a-rather-long-path HTTP/1.1\r\n"));

  // Through the proxy: HTTP/1.0 unless the version is kept; routing's own bit cannot be set.
  ASSERT_EQ(Http_SetProxy(&client_, "proxy.test", 10, 3128, 3128, nullptr, 0), 1);
  EXPECT_TRUE(Has(Request("http://a.test/x"), "GET http://a.test/x HTTP/1.0\r\n"));
  Http_SetClientFlags(&client_, HTTP_CLIENT_PROXY_VERSION | HTTP_CLIENT_PROXY_KNOWN, 1);
  EXPECT_EQ(client_.flags & HTTP_CLIENT_PROXY_KNOWN, 0);
  EXPECT_TRUE(Has(Request("http://a.test/x"), "GET http://a.test/x HTTP/1.1\r\n"));
  // The last argument chooses between setting and clearing the bits. Without USE_PROXY the request
  // line returns to a bare path.
  Http_SetClientFlags(&client_, HTTP_CLIENT_USE_PROXY, 0);
  EXPECT_TRUE(Has(Request("http://a.test/x"), "GET /x HTTP/1.1\r\n"));
  Http_SetClientFlags(&client_, HTTP_CLIENT_OWNER_BIT_8 | HTTP_CLIENT_OWNER_BIT_32, 1);
  EXPECT_EQ(client_.flags & (HTTP_CLIENT_OWNER_BIT_8 | HTTP_CLIENT_OWNER_BIT_32), 40);

  // Counts are clamped to the range from 1 to HTTP_CONN_COUNT. The -3 follows the 9, so its result
  // of 1 has to come from clamping and not from a value left over.
  const struct { int32_t count, expected; } counts[] = {{0, 1}, {2, 2}, {4, 4}, {9, HTTP_CONN_COUNT}, {-3, 1}};
  for (const auto& c : counts) {
    Http_SetConnectionLimits(&client_, c.count, 30000, 2);
    EXPECT_EQ(client_.connections.connectionCount, c.expected) << c.count;
  }
  EXPECT_EQ(client_.connections.keepTimeoutCap, 30000);
  EXPECT_EQ(client_.connections.pipelineDepth, 2);
  Http_SetConnectionFlags(&client_, HTTP_CONN_SETTING_BIT | 2, 1);
  EXPECT_EQ(client_.connections.flags, 3);
  // Bit 2 is named in both calls, but only the setting bit moves: the flags are 3 after setting
  // and 2 after clearing.
  Http_SetConnectionFlags(&client_, HTTP_CONN_SETTING_BIT | 2, 0);
  EXPECT_EQ(client_.connections.flags, 2);  // still initialised
}

// Joins the URL and the cookie text into one string so that a single comparison checks both. The
// text is taken by its length, not up to a terminator.
int32_t KeepCookie(CookieJar*, Atom url, const char* text, int32_t length, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(std::string(Atom_Text(url)) + " " +
                                                             std::string(text, static_cast<size_t>(length)));
  return 1;
}

TEST_F(ClientApiTest, CookiesThroughTheClient) {
  Atom url = Atom_InternCStr("http://www.shop.test/cart/view");
  EXPECT_EQ(Http_SetCookie(&client_, url, "id=7; path=/cart", 16), 0);
  EXPECT_EQ(Http_SetCookie(&client_, url, "safe=1; secure", 14), 0);
  // The last argument says whether the request is secure: with 0 the secure cookie is held back,
  // with 1 both are sent.
  EXPECT_EQ(Text(Http_GetCookieHeader(&client_, url, 0)), "id=7");
  MemHandle both = Http_GetCookieHeader(&client_, url, 1);
  EXPECT_TRUE(Has(Text(both), "id=7") && Has(Text(both), "safe=1")) << Text(both);
  Mem_FreeHandle(both);
  Atom other = Atom_InternCStr("ftp://www.shop.test/cart/");
  EXPECT_EQ(Http_GetCookieHeader(&client_, other, 1), nullptr);
  Atom_Release(other);
  // A byte limit of 0 leaves nothing; mode 0 hands cookies to the owner.
  Http_SetCookieStoreLimit(&client_, 0);
  EXPECT_EQ(Http_GetCookieHeader(&client_, url, 1), nullptr);
  std::vector<std::string> seen;
  // The vector is handed over as the callback's context, so it has to outlive the cookie calls
  // that follow.
  Http_SetCookieMode(&client_, 0, KeepCookie, &seen);
  EXPECT_EQ(Http_SetCookie(&client_, url, "late=1", 6), 0);
  EXPECT_EQ(seen, std::vector<std::string>{"http://www.shop.test/cart/view late=1"});
  Atom_Release(url);
}

TEST_F(ClientApiTest, CredentialsShapeTheRequests) {
  Atom page = Atom_InternCStr("http://site.test:8000/docs/a/page.html");
  MemHandle user = Handle("ann");
  MemHandle password = Handle("pw");
  // No path is given, so it is taken from the page: everything up to the last slash, "/docs/a/".
  // The 4 passed last shows up again below as flag4 being 1.
  ASSERT_EQ(Http_SetCredentials(&client_, AUTH_SCHEME_BASIC, 0, nullptr, 0, "Docs", 4, user, password, page, nullptr,
                                0, 4),
            1);
  const std::string basic = "Authorization: Basic YW5uOnB3\r\n";  // ann:pw
  EXPECT_TRUE(Has(Request("http://site.test:8000/docs/a/other?x=1"), basic));
  EXPECT_TRUE(Has(Request("http://site.test:8000/docs/a/deeper/b"), basic));
  EXPECT_FALSE(Has(Request("http://site.test:8000/docs/b"), "Authorization:"));
  EXPECT_FALSE(Has(Request("http://site.test/docs/a/other"), "Authorization:"));  // another port

  int32_t offset = 0, length = 0, port = 0;
  Atom host = nullptr;
  // The path is returned as an offset and a length into the page's own text, so it can be read
  // only while that atom is held. The host is a new reference to release.
  ASSERT_EQ(Http_SplitUrlForAuth(&client_, page, &host, &port, &offset, &length), 1);
  EXPECT_STREQ(Atom_Text(host), "site.test");
  EXPECT_EQ(port, 8000);
  EXPECT_EQ(std::string(Atom_Text(page) + offset, static_cast<size_t>(length)), "/docs/a/");
  Atom_Release(host);
  Atom bare = Atom_InternCStr("https://site.test");
  // With no port and no path in the URL, the port falls back to the https default of 443 and the
  // path length is 0.
  ASSERT_EQ(Http_SplitUrlForAuth(&client_, bare, &host, &port, &offset, &length), 1);
  EXPECT_EQ(port, 443);
  EXPECT_EQ(length, 0);
  Atom_Release(host);
  Atom_Release(bare);

  AuthPath* path = nullptr;
  // The realm and path found stay in the client's store, so the test frees neither.
  AuthRealm* realm = Http_FindCredential(&client_, 0, page, nullptr, 0, nullptr, 0, &path);
  ASSERT_NE(realm, nullptr);
  EXPECT_STREQ(realm->realm, "Docs");
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path->path, "/docs/a/");

  MemHandle gotUser = nullptr, gotPassword = nullptr;
  int32_t flag2 = -1, flag4 = -1;
  ASSERT_EQ(Http_GetCredentials(&client_, page, 0, nullptr, 0, "Docs", 4, &gotUser, &gotPassword, &flag2, &flag4), 1);
  EXPECT_EQ(Text(gotUser), "ann");
  EXPECT_EQ(Text(gotPassword), "pw");
  EXPECT_EQ(flag2, 0);
  EXPECT_EQ(flag4, 1);
  Mem_FreeHandle(gotUser);
  Mem_FreeHandle(gotPassword);
  // The handles were freed just above, so the null check also proves that a failed lookup
  // overwrites its outputs and leaves no stale pointer.
  EXPECT_EQ(Http_GetCredentials(&client_, page, 0, nullptr, 0, "Other", 5, &gotUser, &gotPassword, &flag2, &flag4), 0);
  EXPECT_EQ(gotUser, nullptr);

  // Forgetting stops the header; the texts stay for offering again.
  EXPECT_EQ(Http_ForgetCredentials(&client_, page), 0);
  EXPECT_FALSE(Has(Request("http://site.test:8000/docs/a/other"), "Authorization:"));
  EXPECT_EQ(Http_FindCredential(&client_, 0, page, nullptr, 0, nullptr, 0, &path), nullptr);
  ASSERT_EQ(Http_GetCredentials(&client_, page, 0, nullptr, 0, "Docs", 4, &gotUser, &gotPassword, &flag2, &flag4), 1);
  Mem_FreeHandle(gotUser);
  Mem_FreeHandle(gotPassword);

  // Missing texts for a new realm store nothing.
  EXPECT_EQ(Http_SetCredentials(&client_, AUTH_SCHEME_BASIC, 0, nullptr, 0, "New", 3, nullptr, password, page,
                                nullptr, 0, 0),
            0);
  Mem_FreeHandle(user);
  Mem_FreeHandle(password);
  Atom_Release(page);
}

TEST_F(ClientApiTest, ProxyChallengeWithNextNonce) {
  ASSERT_EQ(Http_SetProxy(&client_, "proxy.test", 10, 3128, 3128, nullptr, 0), 1);
  Atom proxyUrl = nullptr;
  ASSERT_EQ(Http_GetProxyUrl(&client_, 0, &proxyUrl), 0);
  AuthCredentials record{};
  record.user = Handle("bob");
  record.password = Handle("pass");
  record.realm = Handle("gate");
  record.challenge = Handle("realm=\"gate\", nonce=\"first\", qop=\"auth\"");
  // This nonce has to win over the "first" in the challenge text, which the Authorization check
  // below confirms.
  record.nextNonce = Handle("second");
  record.nonceCount = 1;
  client_.auth.fixedCnonce = "0a4f113b";
  ASSERT_EQ(Http_SetChallenge(&client_, 1, proxyUrl, AUTH_SCHEME_DIGEST, &record), 0);
  // Kept in a variable because another Request call would use up a nonce count: the next one,
  // below, already carries 00000002.
  std::string request = Request("http://far.test/index.html");
  EXPECT_TRUE(Has(request, "Proxy-Authorization: Digest username=\"bob\", realm=\"gate\", nonce=\"second\"")) << request;
  EXPECT_TRUE(Has(request, "nc=00000001")) << request;
  EXPECT_TRUE(Has(Request("http://far.test/index.html"), "nc=00000002"));
  AuthPath* path = nullptr;
  Atom proxyHost = Atom_InternCStr("proxy.test");
  // A proxy's credentials are found by host and port, with no page URL.
  EXPECT_NE(Http_FindCredential(&client_, 1, nullptr, proxyHost, 3128, "gate", 4, &path), nullptr);
  Atom_Release(proxyHost);
  Auth_ClearRecord(&record);
  Atom_Release(proxyUrl);
}

void RecordEvent(HttpTransaction*, Atom, int32_t code, void* context) {
  static_cast<std::vector<int32_t>*>(context)->push_back(code);
}

TEST_F(ClientApiTest, TransactionGettersOverAnAnswer) {
  // X-Cache-Control stands between the two Cache-Control lines so that a lookup matching only the
  // end of a name would stop at it.
  const std::string answer =
      "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nX-Cache-Control: no\r\nContent-Type: text/plain\r\n"
      "Cache-Control: private\r\nContent-Length: 10\r\nConnection: Keep-Alive\r\nKeep-Alive: timeout=5\r\n\r\n0123456789";
  ScriptedServer server({{answer}});
  ASSERT_EQ(server.ports.size(), 1u);
  std::vector<int32_t> events;
  Http_SetEventCallback(&client_, RecordEvent, &events);
  HttpTransaction* txn = Http_NewTransaction(&client_);
  Atom url = Atom_InternCStr(("http://127.0.0.1:" + std::to_string(server.ports[0]) + "/g").c_str());
  ASSERT_EQ(Http_BuildRequestHeaders(txn, HTTP_METHOD_GET, url, nullptr, 0, 2, 0, 0, 0), 0);
  MemHandle referer = Handle("http://from.test/");
  // Set and taken back with null before anything is sent; both calls return 1.
  EXPECT_EQ(Http_SetHeaderText(txn, 27, referer), 1);
  EXPECT_EQ(Http_SetHeaderText(txn, 27, nullptr), 1);
  Mem_FreeHandle(referer);
  Atom_Release(url);
  EXPECT_EQ(Http_GetState(txn), 2);
  int32_t delay = 0, r = -2;
  while (r != 0) {
    const int32_t state = Http_GetState(txn);
    r = Http_Send(txn, &delay);
    ASSERT_TRUE(r == 0 || r == -2 || r == -3) << r;
    // -2 and -3 mean "call again". The wait is only for a call that left the state unchanged;
    // after a change there may be work to do at once.
    if (r != 0 && Http_GetState(txn) == state) AwaitPeer(&client_.connections, true, delay);
  }
  int32_t total = 0, sent = 0;
  Http_GetSendProgress(txn, &total, &sent);
  EXPECT_EQ(total, txn->requestHeaderLength);
  EXPECT_EQ(sent, total);
  EXPECT_EQ(Http_HeadersComplete(txn), 0);
  int32_t position = -1, length = -1;
  EXPECT_EQ(Http_FindResponseHeader(txn, 0, 0, &position, &length), 0);
  // The response clock is paused past a time-out that would otherwise end the wait.
  txn->timeouts[2] = 50;
  Http_PauseTimeout(txn);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  uint8_t buffer[4];
  std::string body;
  r = -2;
  for (int i = 0; r != 0; ++i) {
    int32_t count = 0;
    const int32_t state = Http_GetState(txn);
    // With a size of 0 the header part can be read while no body byte is delivered. After that the
    // ten bytes need at least three calls of 4.
    r = Http_Receive(txn, buffer, i == 0 ? 0 : 4, &count, &delay);  // the first call has no room
    body.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
    ASSERT_TRUE(r == 0 || r == -2 || r == -3) << r;
    // The first round is exempt because it had no room, so an empty result says nothing about the
    // peer. The second argument is true while the request is still being sent and false once an
    // answer is awaited.
    if (r != 0 && count == 0 && i > 0 && Http_GetState(txn) == state) AwaitPeer(&client_.connections, Http_GetState(txn) < HTTP_STATE_FIRST_BYTE, delay);
  }
  Http_ResumeTimeout(txn);
  EXPECT_EQ(body, "0123456789");
  EXPECT_EQ(Http_HeadersComplete(txn), 1);
  const std::string headers = Text(Http_GetHeaderText(txn));
  ASSERT_EQ(Http_FindResponseHeader(txn, 0, 0, &position, &length), 1);
  EXPECT_EQ(headers.substr(static_cast<size_t>(position), static_cast<size_t>(length)), "no-store");
  // Searching on from the end of the last value finds the next header of the same name; a third
  // search finds none.
  ASSERT_EQ(Http_FindResponseHeader(txn, 0, position + length, &position, &length), 1);
  EXPECT_EQ(headers.substr(static_cast<size_t>(position), static_cast<size_t>(length)), "private");
  EXPECT_EQ(Http_FindResponseHeader(txn, 0, position + length, &position, &length), 0);
  // Bit 0 of the mask belongs to header index 0: once cleared, the lookup fails although the text
  // still holds the header.
  client_.responseHeaderMask &= ~uint64_t{1};
  EXPECT_EQ(Http_FindResponseHeader(txn, 0, 0, &position, &length), 0);
  int32_t contentLength = 0, delivered = 0;
  Http_GetBodyProgress(txn, &contentLength, &delivered);
  EXPECT_EQ(contentLength, 10);
  EXPECT_EQ(delivered, 10);
  EXPECT_EQ(Http_GetReceivedLength(txn), 10);
  EXPECT_EQ(Http_GetRemainingLength(txn), 0);
  EXPECT_EQ(Http_GetPeerCertificates(txn), nullptr);  // no TLS
  Http_CloseTransaction(txn);
  // The kept connection expires in about the 4,500 ms the server allowed.
  int32_t next = Http_PollConnections(&client_);
  // Part of the time has already run, so the value may be below 4,500; the lower bound leaves
  // 1,500 ms for a slow run.
  EXPECT_GT(next, 3000);
  EXPECT_LE(next, 4500);
  // Asserted first because front(), events[1] and back() need entries to read. Only the two ends
  // of the sequence are fixed; code 20 may stand anywhere.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), 0);
  EXPECT_EQ(events[1], 3);
  EXPECT_EQ(events.back(), 21);
  EXPECT_NE(std::find(events.begin(), events.end(), 20), events.end());
  Http_CloseIdleConnections(&client_);
  // The largest 32-bit value means that no connection is left with a time-out to wait for.
  EXPECT_EQ(Http_PollConnections(&client_), 0x7fffffff);
}

}  // namespace

namespace {

// Every code of the client's list has a name and a sentence.
TEST(HttpResults, EveryCodeIsNamed) {
  const int32_t codes[] = {0, -1, -6, HTTP_ERR_DECODE, HTTP_ERR_DECODED_TOO_LARGE, HTTP_ERR_TOO_MANY_INTERIM,
                           HTTP_ERR_RESPONSE_HEADERS_TOO_LONG, HTTP_ERR_TLS, HTTP_ERR_CLOSED, HTTP_ERR_HOST_NAME};
  // Codes in this range without a name are passed over; the list below holds those that must have
  // one, both ends of the range included.
  for (int32_t code = HTTP_ERR_HOST_NAME; code <= HTTP_ERR_DECODE; ++code) {
    if (Http_ResultName(code) != nullptr) {
      EXPECT_NE(Http_ResultText(code), nullptr) << code;
    }
  }
  for (int32_t code : codes) {
    ASSERT_NE(Http_ResultName(code), nullptr) << code;
    EXPECT_NE(Http_ResultText(code), nullptr) << code;
  }
  EXPECT_STREQ(Http_ResultName(HTTP_ERR_DECODED_TOO_LARGE), "HTTP_ERR_DECODED_TOO_LARGE");
  EXPECT_EQ(Http_ResultName(-170), nullptr);
}

}  // namespace
