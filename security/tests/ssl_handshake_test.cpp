// The handshake step against a scripted server on an in-memory transport: the server's first flight
// in plain records, with the faults the client must refuse and the owner's answers.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/port/port_ticks.h"
#include "security/cert_list.h"
#include "security/ssl_handshake.h"
#include "security/ssl_record.h"
#include "security/tests/cert_fixtures.h"
#include "security/tests/ssl_test_support.h"

namespace {

struct Pipe {
  Bytes toClient, toServer;
  size_t read = 0;
  bool closed = false;
};

int32_t Recv(intptr_t handle, void* buffer, int32_t length, SslContext*) {
  auto* p = reinterpret_cast<Pipe*>(handle);
  size_t left = p->toClient.size() - p->read;
  if (left == 0) return p->closed ? 0 : -2;
  size_t n = std::min(left, static_cast<size_t>(length));
  memcpy(buffer, p->toClient.data() + p->read, n);
  p->read += n;
  return static_cast<int32_t>(n);
}

int32_t Send(intptr_t handle, void* buffer, int32_t length, SslContext*) {
  auto* p = reinterpret_cast<Pipe*>(handle);
  const auto* b = static_cast<const uint8_t*>(buffer);
  p->toServer.insert(p->toServer.end(), b, b + length);
  return length;
}

Bytes Message(uint8_t type, const Bytes& body) {
  Bytes m = {type, static_cast<uint8_t>(body.size() >> 16), static_cast<uint8_t>(body.size() >> 8),
             static_cast<uint8_t>(body.size())};
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

Bytes Record(uint8_t type, const Bytes& body) {
  Bytes r = {type, 3, 1, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

Bytes ServerHello(uint8_t suiteLow) {
  Bytes body = {3, 1};
  Bytes random = PseudoRandomBytes(32, 3);
  body.insert(body.end(), random.begin(), random.end());
  body.push_back(32);
  Bytes id(32, 0x5A);
  body.insert(body.end(), id.begin(), id.end());
  body.insert(body.end(), {0x00, suiteLow, 0x00});
  return Message(2, body);
}

Bytes CertificateMessage() {
  const Bytes leaf = FixtureCert("leafS1");
  const Bytes root = FixtureCert("rootS");
  Bytes list;
  for (const Bytes* c : {&leaf, &root}) {
    list.insert(list.end(), {static_cast<uint8_t>(c->size() >> 16), static_cast<uint8_t>(c->size() >> 8),
                             static_cast<uint8_t>(c->size())});
    list.insert(list.end(), c->begin(), c->end());
  }
  Bytes body = {static_cast<uint8_t>(list.size() >> 16), static_cast<uint8_t>(list.size() >> 8),
                static_cast<uint8_t>(list.size())};
  body.insert(body.end(), list.begin(), list.end());
  return Message(11, body);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Client {
  TestSslContext context;
  Pipe pipe;
  SslConnection* c;
  explicit Client(uint32_t versions = 0) {
    context->transportRecv = Recv;
    context->transportSend = Send;
    c = Ssl_CreateConnection(context.get(), versions, "www.example.test", 443);
    Ssl_SetTransport(c, reinterpret_cast<intptr_t>(&pipe));
  }
  // Steps until the client waits for more input or ends; the last result.
  int32_t Run() {
    int32_t r = -2;
    for (int i = 0; i < 20 && r == -2; i++) {
      size_t before = pipe.read;
      r = Ssl_StepHandshake(c);
      if (r == -2 && pipe.read == before && pipe.read == pipe.toClient.size() && i > 3) break;
    }
    return r;
  }
  // The last alert the client sent in the clear: {level, description}.
  Bytes LastAlert() const {
    const Bytes& w = pipe.toServer;
    if (w.size() < 7 || w[w.size() - 7] != 21) return {};
    return Bytes(w.end() - 2, w.end());
  }
};

TEST(SslHandshake, ClientHelloOffersTheDefaultSuites) {
  Client k;
  EXPECT_EQ(k.Run(), -2);
  EXPECT_EQ(Ssl_GetState(k.c), 6);
  const Bytes& w = k.pipe.toServer;
  ASSERT_GE(w.size(), 5u + 4u + 2u + 32u + 1u + 2u + 22u + 2u);
  EXPECT_EQ(ToHex(w.data(), 3), "160301");
  EXPECT_EQ(w[5], 1);
  const uint8_t* suites = w.data() + 5 + 4 + 2 + 32 + 1;
  EXPECT_EQ(ToHex(suites, 2 + 22), "0016" "002f0041000400050009000a00350084000300060008");
  EXPECT_EQ(ToHex(suites + 24, 2), "0100");
  EXPECT_EQ(k.c->runningTimeout, SSL_TIMEOUT_HELLO);
}

TEST(SslHandshake, RefusedServerFlights) {
  struct Case {
    const char* name;
    Bytes flight;
    int32_t code;
    int32_t alert;
  };
  const Bytes hello = ServerHello(0x2F);
  Bytes split = Record(22, Bytes(hello.begin(), hello.begin() + 20));
  Bytes rest = Record(22, Bytes(hello.begin() + 20, hello.end()));
  split.insert(split.end(), rest.begin(), rest.end());
  Bytes badList = CertificateMessage();
  badList[6] += 1;  // the list length one more than the message holds
  const Bytes keyExchange = Message(12, Bytes(10, 1));
  const Case cases[] = {
      {"suite not offered (NULL-MD5)", Record(22, ServerHello(0x01)), SSL_ERR_NO_SUITE, 40},
      {"message split across records", split, -1, 47},
      {"certificate list length", Record(22, Join({hello, badList})), -1, 47},
      {"key exchange in a non-export suite", Record(22, Join({hello, CertificateMessage(), keyExchange})), SSL_ERR_UNEXPECTED, 10},
      {"application data in the handshake", Record(23, Bytes(3, 0)), SSL_ERR_UNEXPECTED, 10},
      {"empty handshake record", Record(22, {}), SSL_ERR_UNEXPECTED, 40},
  };
  for (const Case& t : cases) {
    Client k;
    k.pipe.toClient = t.flight;
    EXPECT_EQ(k.Run(), t.code) << t.name;
    EXPECT_EQ(k.LastAlert(), Bytes({2, static_cast<uint8_t>(t.alert)})) << t.name;
    EXPECT_EQ(Ssl_StepHandshake(k.c), t.code) << "the failure stays: " << t.name;
  }
}

TEST(SslHandshake, HelloRequestDuringTheHandshakeIsIgnoredAndNotHashed) {
  Client k;
  const Bytes hello = ServerHello(0x2F);
  k.pipe.toClient = Record(22, Join({Message(0, {}), hello}));
  EXPECT_EQ(k.Run(), -2);
  EXPECT_EQ(Ssl_GetState(k.c), 8);
  // The running hash covers exactly ClientHello and ServerHello.
  const Bytes& w = k.pipe.toServer;
  Bytes expected(w.begin() + 5, w.end());
  expected.insert(expected.end(), hello.begin(), hello.end());
  MdContext md;
  Md_Select(&md, MD_MD5);
  uint8_t want[16], have[16];
  Md_Digest(&md, expected.data(), static_cast<int32_t>(expected.size()), want);
  MdContext copy = k.c->handshakeMd5;
  Md_Final(&copy, have);
  EXPECT_EQ(ToHex(have, 16), ToHex(want, 16));
}

TEST(SslHandshake, VersionsTimeOutsAndClosedHello) {
  {
    Client k(0);
    Ssl_SetContextFlags(k.context.get(), SSL_OPT_VERSIONS, 0);
    SslConnection* none = Ssl_CreateConnection(k.context.get(), 0, "h", 1);
    EXPECT_EQ(Ssl_StepHandshake(none), SSL_ERR_NO_VERSION);
  }
  {
    // A server that closes after the TLS hello: -112 and no cached session.
    Client k;
    SslSessionRecord record = {};
    record.versionMajor = 3;
    record.versionMinor = 1;
    record.sessionIdLength = 4;
    record.suite = SSL_AES_128_SHA;
    SslSessionKey key = {"www.example.test", 443};
    k.context->sessionCache.put(k.context->sessionCache.cache, &key, &record);
    k.pipe.closed = true;
    EXPECT_EQ(k.Run(), SSL_ERR_TLS_HELLO_CLOSED);
    EXPECT_EQ(k.context->sessionCache.get(k.context->sessionCache.cache, &key, &record), -5);
  }
  {
    // A silent server: the hello time-out expires.
    Client k;
    EXPECT_EQ(k.Run(), -2);
    EXPECT_GT(Ssl_GetNextTimeout(k.context.get()), 19000);
    k.c->timeoutStart = Port_GetTicks() - 20001;
    EXPECT_EQ(Ssl_GetNextTimeout(k.context.get()), 0);
    EXPECT_EQ(Ssl_StepHandshake(k.c), -4);
    EXPECT_EQ(Ssl_StepHandshake(k.c), -4);
  }
}

// The certificate decision with the owner: an answer given inside the callback counts, one given
// later releases the wait, a refusal sends the alert of the first problem.
struct Owner {
  enum Mode { kAcceptInside, kRefuseInside, kLater } mode;
  uint32_t problems = 0;
  int calls = 0;
};

int32_t OnWarning(SslConnection* c, uint32_t problems, MemHandle, void* argument) {
  auto* owner = static_cast<Owner*>(argument);
  owner->problems = problems;
  owner->calls++;
  if (owner->mode == Owner::kAcceptInside) Ssl_AnswerCertWarning(c, problems, 1);
  if (owner->mode == Owner::kRefuseInside) Ssl_AnswerCertWarning(c, problems, 0);
  return 1;
}

TEST(SslHandshake, CertificateWarningAnswers) {
  for (Owner::Mode mode : {Owner::kAcceptInside, Owner::kRefuseInside, Owner::kLater}) {
    Client k;
    Owner owner{mode};
    Ssl_SetCertWarningHook(k.c, OnWarning, &owner);
    // The chain's root is not in the (empty) store: problem 0x1.
    k.pipe.toClient = Record(22, Join({ServerHello(0x2F), CertificateMessage(), Message(14, {})}));
    int32_t r = k.Run();
    EXPECT_EQ(owner.calls, 1);
    EXPECT_NE(owner.problems & 0x1, 0u);
    if (mode == Owner::kAcceptInside) {
      EXPECT_EQ(r, -2);
      EXPECT_GE(Ssl_GetState(k.c), 18) << "the handshake goes on past the decision";
      EXPECT_EQ(Ssl_GetConnectionFlags(k.c) & SSL_ST_WAITING, 0u);
    } else if (mode == Owner::kRefuseInside) {
      EXPECT_EQ(r, SSL_ERR_CERT_NO_ROOT);
      EXPECT_EQ(k.LastAlert(), Bytes({2, 43}));
    } else {
      EXPECT_EQ(r, -2);
      EXPECT_NE(Ssl_GetConnectionFlags(k.c) & SSL_ST_WAITING, 0u);
      EXPECT_EQ(Ssl_StepHandshake(k.c), -2) << "still waiting";
      Ssl_AnswerCertWarning(k.c, owner.problems, 1);
      EXPECT_EQ(Ssl_StepHandshake(k.c), -2);
      EXPECT_GE(Ssl_GetState(k.c), 18);
    }
  }
}

// The connection's own hooks: the warning comes at the end of the server's messages with the
// problems and the chain the connection holds, the client-certificate choice after it with the
// candidates; a second connection on the context, and a hook set back to none, ask nobody. The
// getters show what is settled: the version once chosen, no suite and no chain before the end.
struct Hooks {
  std::vector<std::string> calls;
  uint32_t problems = 0;
  MemHandle chain = nullptr;
  int32_t candidates = -1;
};

int32_t WarnHook(SslConnection* c, uint32_t problems, MemHandle chain, void* argument) {
  auto* h = static_cast<Hooks*>(argument);
  h->calls.push_back("warning in state " + std::to_string(Ssl_GetState(c)));
  h->problems = problems;
  h->chain = chain;
  Ssl_AnswerCertWarning(c, problems, 1);
  return 1;
}

int32_t ChooseHook(SslConnection* c, MemHandle candidates, void* argument) {
  auto* h = static_cast<Hooks*>(argument);
  h->calls.push_back("client certificate in state " + std::to_string(Ssl_GetState(c)));
  h->candidates = Cert_GetListOfListsCount(candidates);
  Ssl_AnswerClientCert(c, -1);
  return 1;
}

TEST(SslHandshake, ConnectionHooksAndGetters) {
  const Bytes flight = Record(22, Join({ServerHello(0x2F), CertificateMessage(), Message(13, {1, 1, 0, 0}),
                                        Message(14, {})}));
  Client k;
  SslProtocolVersion version;
  SslCipherSuite suite;
  Ssl_GetProtocolVersion(k.c, &version);
  EXPECT_EQ(version.major, 0);
  EXPECT_EQ(version.minor, 0);
  Hooks hooks;
  Ssl_SetCertWarningHook(k.c, WarnHook, &hooks);
  Ssl_SetClientCertHook(k.c, ChooseHook, &hooks);
  EXPECT_EQ(k.context->callbacks.certWarning, nullptr) << "the context keeps its own";
  k.pipe.toClient = flight;
  EXPECT_EQ(k.Run(), -2);
  // Each is asked with the state to go on in already set: the warning at the ServerHelloDone (14,
  // then 15), the choice in state 15 (then 16).
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"warning in state 15", "client certificate in state 16"}));
  EXPECT_EQ(hooks.problems, CERT_RESULT_NO_ROOT);  // the store is empty
  EXPECT_EQ(hooks.chain, k.c->peerChain);
  EXPECT_EQ(hooks.candidates, 0);
  EXPECT_GE(Ssl_GetState(k.c), 18) << "past the choice, no certificate";
  EXPECT_NE(Ssl_GetConnectionFlags(k.c) & SSL_ST_CERT_ACCEPTED, 0u);
  // Mid-handshake: the server's version is settled, its suite is pending and its chain not final.
  Ssl_GetProtocolVersion(k.c, &version);
  EXPECT_EQ(version.major, 3);
  EXPECT_EQ(version.minor, 1);
  Ssl_GetCipherSuite(k.c, &suite);
  EXPECT_EQ(Ssl_SuiteCode(&suite), 0);
  EXPECT_EQ(Ssl_ClonePeerCertList(k.c), nullptr);
  // Established (as the state says), the clone is the caller's: it outlives the connection's chain.
  const int32_t state = k.c->state;
  k.c->state = SSL_STATE_ESTABLISHED;
  MemHandle clone = Ssl_ClonePeerCertList(k.c);
  k.c->state = state;
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, k.c->peerChain);
  EXPECT_TRUE(Cert_ListsEqual(clone, k.c->peerChain));
  Ssl_DestroyConnection(k.c);
  k.c = nullptr;
  ASSERT_EQ(Cert_GetListCount(clone), 2);
  CertListEntry entry;
  ASSERT_EQ(Cert_ReadListRecord(clone, 0, &entry), 0);
  const Bytes leaf = FixtureCert("leafS1");
  ASSERT_EQ(entry.derLength, static_cast<int32_t>(leaf.size()));
  EXPECT_EQ(memcmp(entry.derBlock->block, leaf.data(), leaf.size()), 0);
  Cert_DestroyList(clone);

  // New connections on the same context: without a hook of their own, or with one set back to none.
  for (bool cleared : {false, true}) {
    k.pipe = Pipe{};
    k.c = Ssl_CreateConnection(k.context.get(), 0, "www.example.test", 443);
    Ssl_SetTransport(k.c, reinterpret_cast<intptr_t>(&k.pipe));
    Hooks unused;
    if (cleared) {
      Ssl_SetCertWarningHook(k.c, WarnHook, &unused);
      Ssl_SetClientCertHook(k.c, ChooseHook, &unused);
      Ssl_SetCertWarningHook(k.c, nullptr, nullptr);
      Ssl_SetClientCertHook(k.c, nullptr, nullptr);
    }
    k.pipe.toClient = flight;
    EXPECT_EQ(k.Run(), SSL_ERR_CERT_NO_ROOT) << "refused without an owner to ask";
    EXPECT_EQ(k.LastAlert(), Bytes({2, SSL_ALERT_UNSUPPORTED_CERTIFICATE}));
    EXPECT_TRUE(unused.calls.empty());
    EXPECT_EQ(hooks.calls.size(), 2u);
    Ssl_DestroyConnection(k.c);
  }
  k.c = nullptr;
}

// A fatal alert ends the cached session: the next connection to the host makes a full handshake.
TEST(SslHandshake, FatalFailureForgetsTheSession) {
  Client k;
  SslSessionRecord record = {};
  record.versionMajor = 3;
  record.versionMinor = 1;
  record.sessionIdLength = 32;
  memset(record.sessionId, 0x5A, 32);
  record.suite = SSL_AES_128_SHA;
  SslSessionKey key = {"www.example.test", 443};
  ASSERT_EQ(k.context->sessionCache.put(k.context->sessionCache.cache, &key, &record), 0);
  SslConnection* resuming = Ssl_CreateConnection(k.context.get(), 0, "www.example.test", 443);
  EXPECT_NE(resuming->options & SSL_OPT_RESUME, 0u);
  Ssl_SetTransport(resuming, reinterpret_cast<intptr_t>(&k.pipe));
  k.pipe.toClient = Record(22, ServerHello(0x01));
  int32_t r = -2;
  for (int i = 0; i < 10 && r == -2; i++) r = Ssl_StepHandshake(resuming);
  EXPECT_EQ(r, SSL_ERR_NO_SUITE);
  SslConnection* next = Ssl_CreateConnection(k.context.get(), 0, "www.example.test", 443);
  EXPECT_EQ(next->options & SSL_OPT_RESUME, 0u);
  EXPECT_EQ(k.context->sessionCache.get(k.context->sessionCache.cache, &key, &record), -5);
}

}  // namespace
