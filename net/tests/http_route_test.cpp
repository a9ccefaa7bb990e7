// Routing and name resolution with a fake clock: the no-proxy rules, proxy ports, the address cache's
// lifetime and eviction, literals that never reach the resolver, the remembered proxy address, and
// the real resolver thread with its single request place.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/port/port_dns.h"
#include "net/http_client.h"

namespace {

TimeStamp g_now = {20000, 0};
int32_t FakeClock(TimeStamp* now) {
  *now = g_now;
  return 1;
}

struct AtomRef {
  explicit AtomRef(const std::string& text) : atom(Atom_InternCStr(text.c_str())) {}
  ~AtomRef() { Atom_Release(atom); }
  Atom atom;
};

class RouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Http_InitClient(&client_), 1);
    client_.clock = FakeClock;
    g_now = {20000, 0};
  }
  void TearDown() override { Http_DestroyClient(&client_); }

  HttpClient client_;
};

TEST_F(RouteTest, ProxyOrDirect) {
  const char list[] = " intranet , example.com,.dotted.org";
  struct Case {
    const char* url;
    bool direct;
    int32_t connectPort;
  } cases[] = {
      {"http://intranet/x", true, 80},           {"http://example.com/", true, 80},
      {"http://www.example.com:81/", true, 81},  {"https://a.b.example.com/", true, 443},
      {"http://badexample.com/", false, 3128},   {"http://EXAMPLE.com/", false, 3128},
      {"http://dotted.org/", false, 3128},       {"http://x.dotted.org/", false, 3128},
      {"https://secure.net/", false, 8443},      {"http://intranet.local/", false, 3128},
  };
  ASSERT_EQ(Http_SetProxy(&client_, "proxy.local", 11, 3128, 8443, list, int32_t(strlen(list))), 1);
  for (const Case& c : cases) {
    HttpTransaction txn;
    Http_InitTransaction(&txn, &client_);
    AtomRef url(c.url);
    ASSERT_EQ(Http_SetTarget(&txn, url.atom), 1);
    EXPECT_EQ((txn.flags & HTTP_TXN_VIA_PROXY) == 0, c.direct) << c.url;
    EXPECT_EQ(txn.connectPort, c.connectPort) << c.url;
    const char* expectedHost = c.direct ? Atom_Text(txn.targetHost) : "proxy.local";
    EXPECT_STREQ(Atom_Text(txn.connectHost), expectedHost) << c.url;
    Http_ResetTransaction(&txn);
  }
  // The request target and the explicit port.
  HttpTransaction txn;
  Http_InitTransaction(&txn, &client_);
  AtomRef url("https://h.example.com:8443/p/q?x=1#frag");
  ASSERT_EQ(Http_SetTarget(&txn, url.atom), 1);
  EXPECT_EQ(std::string(Atom_Text(url.atom) + txn.targetOffset, size_t(txn.targetLength)), "/p/q?x=1");
  EXPECT_EQ(txn.targetPort, 8443);
  EXPECT_EQ(txn.scheme, 1);
  EXPECT_NE(txn.flags & HTTP_TXN_EXPLICIT_PORT, 0);
  Http_ResetTransaction(&txn);
}

TEST_F(RouteTest, AddressCache) {
  AtomRef a("a.test");
  HttpAddress address{4, {10, 0, 0, 1}};
  HttpAddress out{};
  EXPECT_EQ(Http_DnsCacheLookup(&client_, a.atom, &out), -5);
  EXPECT_EQ(Http_DnsCacheInsert(&client_, a.atom, &address, 0), -8);
  ASSERT_EQ(Http_DnsCacheInsert(&client_, a.atom, &address, 10), 0);
  g_now.milliseconds += 9999;
  EXPECT_EQ(Http_DnsCacheLookup(&client_, a.atom, &out), 0);
  EXPECT_EQ(out.bytes[3], 1);
  g_now.milliseconds += 1;
  EXPECT_EQ(Http_DnsCacheLookup(&client_, a.atom, &out), -8);
  EXPECT_EQ(Http_DnsCacheLookup(&client_, a.atom, &out), -5);
  ASSERT_EQ(Http_DnsCacheInsert(&client_, a.atom, &address, 0xFFFFFFFFu), 0);
  g_now.day += 1000;
  EXPECT_EQ(Http_DnsCacheLookup(&client_, a.atom, &out), 0);
  // Ten more hosts: the least recently used (a, unless used again) goes with the eleventh.
  std::vector<std::unique_ptr<AtomRef>> hosts;
  for (int i = 0; i < 10; ++i) {
    hosts.push_back(std::make_unique<AtomRef>("h" + std::to_string(i) + ".test"));
    ASSERT_EQ(Http_DnsCacheInsert(&client_, hosts.back()->atom, &address, 100), 0);
    if (i == 8) {
      EXPECT_EQ(Http_DnsCacheLookup(&client_, hosts[0]->atom, &out), 0);
    }
  }
  EXPECT_EQ(client_.dnsCount, 10);
  EXPECT_EQ(Http_DnsCacheLookup(&client_, a.atom, &out), -5);
  EXPECT_EQ(Http_DnsCacheLookup(&client_, hosts[0]->atom, &out), 0);
  EXPECT_EQ(Http_DnsCacheLookup(&client_, hosts[1]->atom, &out), 0);
}

// Steps a transaction through resolving with the real resolver thread, bounded.
int32_t Resolve(HttpTransaction* txn) {
  if (txn->state != HTTP_STATE_AWAIT_RESOLVER) txn->state = HTTP_STATE_RESOLVE;
  for (int i = 0; i < 5000; ++i) {
    int32_t r = txn->state == HTTP_STATE_RESOLVE ? Http_ResolveHost(txn) : Http_AwaitResolver(txn);
    if (txn->state == HTTP_STATE_CONNECT) return 0;
    if (r != -2 && r != -3) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -999;
}

TEST_F(RouteTest, ResolvingLiteralsCacheAndResolver) {
  // A literal never reaches the resolver or the cache.
  HttpTransaction txn;
  Http_InitTransaction(&txn, &client_);
  AtomRef literal("http://127.0.0.1:8080/");
  ASSERT_EQ(Http_SetTarget(&txn, literal.atom), 1);
  txn.state = HTTP_STATE_RESOLVE;
  EXPECT_EQ(Http_ResolveHost(&txn), -2);
  EXPECT_EQ(txn.state, HTTP_STATE_CONNECT);
  EXPECT_EQ(txn.resolverRequest, -1);
  EXPECT_EQ(client_.dnsCount, 0);
  EXPECT_EQ(txn.address.length, 4);
  EXPECT_EQ(txn.address.bytes[0], 127);
  Http_ResetTransaction(&txn);
  // A name through the resolver lands in the cache; the second transaction takes it from there.
  AtomRef url("http://localhost/");
  ASSERT_EQ(Http_SetTarget(&txn, url.atom), 1);
  ASSERT_EQ(Resolve(&txn), 0);
  EXPECT_EQ(txn.address.bytes[0], 127);
  EXPECT_EQ(client_.dnsCount, 1);
  HttpTransaction second;
  Http_InitTransaction(&second, &client_);
  ASSERT_EQ(Http_SetTarget(&second, url.atom), 1);
  second.state = HTTP_STATE_RESOLVE;
  EXPECT_EQ(Http_ResolveHost(&second), -2);
  EXPECT_EQ(second.state, HTTP_STATE_CONNECT);
  // While one lookup is posted, another transaction finds the resolver busy.
  AtomRef other("http://other-name.invalid/");
  ASSERT_EQ(Http_SetTarget(&second, other.atom), 1);
  g_now.day += 1;  // the localhost entry expires
  ASSERT_EQ(Http_SetTarget(&txn, url.atom), 1);
  txn.state = HTTP_STATE_RESOLVE;
  EXPECT_EQ(Http_ResolveHost(&txn), -2);
  EXPECT_EQ(txn.state, HTTP_STATE_AWAIT_RESOLVER);
  second.state = HTTP_STATE_RESOLVE;
  EXPECT_EQ(Http_ResolveHost(&second), -3);
  EXPECT_EQ(second.state, HTTP_STATE_RESOLVE);
  EXPECT_EQ(Resolve(&txn), 0);
  EXPECT_EQ(Resolve(&second), HTTP_ERR_LOOKUP_FAILED);
  // A name of 256 bytes is refused before the resolver.
  AtomRef longName("http://" + std::string(256, 'n') + "/");
  ASSERT_EQ(Http_SetTarget(&second, longName.atom), 1);
  second.state = HTTP_STATE_RESOLVE;
  EXPECT_EQ(Http_ResolveHost(&second), HTTP_ERR_HOST_NAME);
  Http_ResetTransaction(&txn);
  Http_ResetTransaction(&second);
}

TEST_F(RouteTest, ProxyAddressIsRemembered) {
  ASSERT_EQ(Http_SetProxy(&client_, "127.0.0.2", 9, 3128, 3129, nullptr, 0), 1);
  HttpTransaction txn;
  Http_InitTransaction(&txn, &client_);
  AtomRef url("https://somewhere.test/");
  ASSERT_EQ(Http_SetTarget(&txn, url.atom), 1);
  EXPECT_EQ(txn.connectPort, 3129);
  ASSERT_EQ(Resolve(&txn), 0);
  EXPECT_NE(client_.flags & HTTP_CLIENT_PROXY_KNOWN, 0);
  EXPECT_EQ(client_.proxyAddress.bytes[3], 2);
  // Later proxied requests take the remembered address; new settings forget it.
  client_.proxyAddress.bytes[3] = 9;
  ASSERT_EQ(Resolve(&txn), 0);
  EXPECT_EQ(txn.address.bytes[3], 9);
  ASSERT_EQ(Http_SetProxy(&client_, "127.0.0.2", 9, 3128, 3129, nullptr, 0), 1);
  EXPECT_EQ(client_.flags & HTTP_CLIENT_PROXY_KNOWN, 0);
  Http_ResetTransaction(&txn);
}

}  // namespace
