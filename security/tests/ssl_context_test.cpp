// The context's defaults, suite lists, session-cache replacement, time-outs and root list, and the
// built-in session cache with the connection's load and save.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/port/port_ticks.h"
#include "security/cert_list.h"
#include "security/tests/ssl_test_support.h"

namespace {

// Checks a context's defaults, limits and connection list, and the session cache that lets a later
// connection resume. The tests run no handshake: they set connection fields by hand and then call
// the function under test. Ssl_SaveSession stores a finished connection's secrets and chain under
// its host and port, and Ssl_CreateConnection looks that key up and either prepares resumption or
// leaves a full handshake to follow. In the cache -5 means no entry was found, and a save that
// runs out of memory gives -6.
TEST(SslContext, DefaultOffers) {
  TestSslContext context;
  EXPECT_EQ(context->options, 0x7F6u);
  EXPECT_EQ(context->verifyOptions, 23u);
  EXPECT_EQ(Ssl_GetMaxCertSize(context.get()), -1);
  EXPECT_EQ(Ssl_GetMaxChainLength(context.get()), 0);
  for (int32_t i = 0; i < SSL_TIMEOUTS; i++) EXPECT_EQ(Ssl_GetTimeout(context.get(), i), 20000);
  SslSuiteConfig config;
  Ssl_GetSuiteConfig(context.get(), &config);
  uint8_t two[26], three[39], kinds[18];
  // Eleven suites at two bytes each give 22.
  ASSERT_EQ(Ssl_ListSuites(&config, 1, two), 22);
  EXPECT_EQ(ToHex(two, 22), "002f0041000400050009000a0035008400030006" "0008");
  // The same eleven suites in three-byte form, each code with a zero byte in front: 002f becomes
  // 00002f.
  ASSERT_EQ(Ssl_ListSuites(&config, 0, three), 33);
  EXPECT_EQ(ToHex(three, 6), "00002f000041");
  // With no output buffer the call only returns the size, here six kinds of three bytes.
  ASSERT_EQ(Ssl_ListSsl2Kinds(&config, nullptr), 18);
  ASSERT_EQ(Ssl_ListSsl2Kinds(&config, kinds), 18);
  EXPECT_EQ(ToHex(kinds, 18), "010080030080060040" "0700c0020080040080");
  // Lookups: the first matching entry's row; NULL-MD5 exists but is never offered.
  const uint8_t aes[] = {0x00, 0x2F}, nullMd5[] = {0x00, 0x01}, des192[] = {0x07, 0x00, 0xC0}, bad[] = {0x07, 0x00, 0x80};
  EXPECT_EQ(Ssl_FindSuite(&config, aes), SSL_AES_128_SHA);
  EXPECT_EQ(Ssl_FindSuite(&config, nullMd5), -1);
  EXPECT_EQ(Ssl_FindSsl2Kind(&config, des192), SSL2_DES_192_EDE3);
  // This differs from des192 only in the last byte, so a match has to compare all three.
  EXPECT_EQ(Ssl_FindSsl2Kind(&config, bad), -1);
  // The tables agree with their wire names: every cipher row's IV is its block size for block ciphers.
  for (int32_t row = 1; row < SSL_SUITE_ROWS; row++) {
    const SslCipherInfo* info = Ssl_SuiteCipher(row);
    if (!(info->flags & SSL_CIPHER_STREAM)) {
      EXPECT_EQ(info->ivBytes, info->blockBytes) << row;
    }
  }
}

TEST(SslContext, SessionCacheReplacement) {
  TestSslContext context;
  // Static, because a lambda that is turned into a plain function pointer cannot capture a local.
  static int destroyed = 0;
  SslSessionCacheOps own = {};
  own.put = [](void*, const SslSessionKey*, const SslSessionRecord*) { return 0; };
  own.remove = [](void*, const SslSessionKey*) {};
  own.clear = [](void*) {};
  own.destroy = [](void*) { destroyed++; };
  const SslSessionCacheOps before = context->sessionCache;
  EXPECT_EQ(Ssl_SetSessionCache(context.get(), &own), -8) << "no get operation";
  // A refused table must leave the one in use untouched.
  EXPECT_EQ(context->sessionCache.get, before.get);
  own.get = [](void*, const SslSessionKey*, SslSessionRecord*) { return -5; };
  EXPECT_EQ(Ssl_SetSessionCache(context.get(), &own), 0);
  EXPECT_EQ(context->sessionCache.get, own.get);
  // A null table takes the cache away, and the outgoing table is destroyed exactly once.
  EXPECT_EQ(Ssl_SetSessionCache(context.get(), nullptr), 0);
  EXPECT_EQ(destroyed, 1) << "the replaced table's destroy runs";
  EXPECT_EQ(context->sessionCache.get, nullptr);
  // With no cache a connection is made and saves nothing.
  SslConnection* c = Ssl_CreateConnection(context.get(), 0, "h", 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Ssl_SaveSession(c), 0);
}

TEST(SslContext, NextTimeout) {
  TestSslContext context;
  EXPECT_EQ(Ssl_GetNextTimeout(context.get()), SSL_NO_TIMEOUT);
  SslConnection* a = Ssl_CreateConnection(context.get(), 0, "a", 1);
  SslConnection* b = Ssl_CreateConnection(context.get(), 0, "b", 1);
  EXPECT_EQ(Ssl_GetNextTimeout(context.get()), SSL_NO_TIMEOUT) << "no time-out runs";
  a->runningTimeout = SSL_TIMEOUT_HELLO;
  // 5000 of the 20000 ticks have passed, so about 15000 are left. The range allows for ticks that
  // pass while the test runs.
  a->timeoutStart = Port_GetTicks() - 5000;
  int32_t left = Ssl_GetNextTimeout(context.get());
  EXPECT_GT(left, 14000);
  EXPECT_LE(left, 15000);
  b->runningTimeout = SSL_TIMEOUT_FINISHED;
  b->timeoutStart = Port_GetTicks() - 25000;
  // b has 20000 - 25000 = -5000 left, and the smallest remaining time over the connections is the
  // one returned.
  EXPECT_EQ(Ssl_GetNextTimeout(context.get()), 0) << "overdue clamps to 0";
  // With b's time-out disabled, a's remaining time decides again.
  context->timeouts[SSL_TIMEOUT_FINISHED] = -1;
  EXPECT_GT(Ssl_GetNextTimeout(context.get()), 14000) << "a disabled time-out never counts";
  // Destroying the context destroys the connections and tells the owner about each.
  static int gone = 0;
  Ssl_SetContextLinks(context.get(), [](SslConnection*, void* argument, SslContext*) { gone += *static_cast<int*>(argument); },
                      &gone);
  // Static like gone: context is declared first and so destroyed last, and the callback may still
  // run for b then.
  static int one = 1;
  // The callback adds the number its argument points to, so aiming it at one makes gone count
  // destroyed connections.
  context->destroyedArgument = &one;
  Ssl_DestroyConnection(a);
  // a headed the list, so unlinking it must leave b as both first and last.
  EXPECT_EQ(context->firstConnection, b);
  EXPECT_EQ(context->lastConnection, b);
  EXPECT_EQ(gone, 1);
}

TEST(SslContext, CreationOptions) {
  TestSslContext context;
  Ssl_SetContextFlags(context.get(), SSL_OPT_SSL2 | 0x1000, 1);
  SslConnection* inherit = Ssl_CreateConnection(context.get(), 0, "h", 1);
  // Passing 0 for the versions takes the context's options whole: 0x7F6 with bits 0x1 and 0x1000
  // added is 0x17F7.
  EXPECT_EQ(inherit->options, 0x17F7u);
  SslConnection* own = Ssl_CreateConnection(context.get(), SSL_OPT_SSL3 | SSL_OPT_SEPARATE_BUFFERS, "h", 1);
  // From 0x17F7 the context's versions and bit 12 go, leaving 0x7F0, and SSL 3's 0x2 is added to
  // give 0x7F2.
  EXPECT_EQ(own->options, 0x7F2u | SSL_OPT_SEPARATE_BUFFERS) << "own versions drop bits 3 and 12-31";
  EXPECT_NE(own->inBuffer, own->outBuffer);
  EXPECT_NE(inherit->inBuffer, inherit->outBuffer) << "never one shared buffer";
  Ssl_SetContextFlags(context.get(), SSL_OPT_VERSIONS, 0);
  EXPECT_EQ(context->options, 0x17F0u);
}

TEST(SslContext, RootListIsTheStoresCertificates) {
  TestSslContext context;
  MemHandle list = nullptr;
  EXPECT_EQ(Ssl_GetRootCertList(context.get(), nullptr), -1);
  ASSERT_EQ(Ssl_GetRootCertList(context.get(), &list), 0);
  // An empty store still yields a real list with no entries, not a null handle.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Cert_GetListKind(list), CERT_LIST_TRUST);
  EXPECT_EQ(Cert_GetListCount(list), 0);
  Ssl_ReleaseRootCertList(context.get(), list);
  // The store opens again after the release.
  ASSERT_EQ(Ssl_GetRootCertList(context.get(), &list), 0);
  Ssl_ReleaseRootCertList(context.get(), list);
}

// A finished full handshake as the cache sees it.
void Complete(SslConnection* c, uint32_t major, uint32_t minor, uint8_t id) {
  c->versionMajor = static_cast<uint16_t>(major);
  c->versionMinor = static_cast<uint16_t>(minor);
  c->sessionId.length = 32;
  memset(c->sessionId.bytes, id, 32);
  c->readState.suite = major == 2 ? SSL2_RC4_128 : SSL_AES_128_SHA;
  // Every secret gets its own filler, so a mixed-up copy shows: with id 0x40 the master secret is
  // 0x41, the SSL 2 key 0x42 and the key argument 0x43.
  memset(c->masterSecret, id + 1, 48);
  c->ssl2MasterKey.length = 16;
  memset(c->ssl2MasterKey.bytes, id + 2, 16);
  c->ssl2KeyArg.length = 8;
  memset(c->ssl2KeyArg.bytes, id + 3, 8);
  c->acceptedProblems = 0x2;
}

TEST(SslSession, SaveAndResume) {
  TestSslContext context;
  struct Case {
    uint32_t major, minor, enabled;
    int32_t expect;  // 0 resumed, -5 unusable
  };
  // The last two rows enable only a version other than the saved one, so the record is found but
  // cannot be used.
  const Case cases[] = {{3, 1, SSL_OPT_TLS1 | SSL_OPT_SSL3, 0}, {3, 0, SSL_OPT_SSL3, 0}, {2, 0, SSL_OPT_SSL2, 0},
                        {3, 1, SSL_OPT_SSL3, -5}, {3, 0, SSL_OPT_TLS1, -5}};
  for (const Case& k : cases) {
    SslConnection* full = Ssl_CreateConnection(context.get(), k.major == 2 ? SSL_OPT_SSL2 : 0, "www.example.test", 443);
    // Each round ends by dropping the session, so the next one starts with nothing to resume for
    // this host.
    EXPECT_EQ(full->options & SSL_OPT_RESUME, 0u);
    Complete(full, k.major, k.minor, 0x40);
    full->peerChain = Cert_CreateList(CERT_LIST_PEER);
    const uint8_t der[] = {0x30, 0x03, 0x02, 0x01, 0x05};
    ASSERT_GE(Cert_AddDer(full->peerChain, der, sizeof der, 0), 0);
    ASSERT_EQ(Ssl_SaveSession(full), 0);
    // The saver is destroyed before the lookup, so the cache entry must not depend on the
    // connection or its chain.
    Ssl_DestroyConnection(full);

    SslConnection* again = Ssl_CreateConnection(context.get(), k.enabled, "www.example.test", 443);
    ASSERT_NE(again, nullptr);
    SslSessionKey key = {"www.example.test", 443};
    SslSessionRecord record = {};
    // The entry is still there in the unusable cases too: creating a connection that cannot resume
    // does not remove it.
    ASSERT_EQ(context->sessionCache.get(context->sessionCache.cache, &key, &record), 0);
    // The record came back with a peer chain of its own, which the caller has to free.
    Mem_FreeHandle(record.peerChain);
    if (k.expect == 0) {
      // Resuming narrows the versions to the saved one: a 3.1 session with TLS 1 and SSL 3 enabled
      // leaves only TLS 1.
      EXPECT_EQ(again->options & (SSL_OPT_RESUME | SSL_OPT_VERSIONS),
                SSL_OPT_RESUME | (k.major == 2 ? SSL_OPT_SSL2 : (k.minor == 1 ? SSL_OPT_TLS1 : SSL_OPT_SSL3)));
      EXPECT_EQ(again->sessionId.length, 32);
      EXPECT_EQ(again->acceptedProblems, 0x2u);
      // The saved suite goes into the pending states of both directions, not the current ones.
      EXPECT_EQ(again->pendingRead.suite, record.suite);
      EXPECT_EQ(again->pendingWrite.suite, record.suite);
      ASSERT_NE(again->peerChain, nullptr);
      EXPECT_EQ(Cert_GetListCount(again->peerChain), 1);
      if (k.major == 2) {
        EXPECT_EQ(again->ssl2MasterKey.length, 16);
        EXPECT_EQ(again->ssl2MasterKey.bytes[15], 0x42);
        // The eight-byte SSL 2 key argument comes back as the IV of both directions, filled with
        // 0x40 + 3 = 0x43.
        EXPECT_EQ(again->pendingWrite.ivLength, 8);
        EXPECT_EQ(again->pendingRead.iv[7], 0x43);
      } else {
        EXPECT_EQ(again->masterSecret[47], 0x41);
      }
      Ssl_ForgetSession(again);
      EXPECT_EQ(again->options & SSL_OPT_RESUME, 0u);
      EXPECT_EQ(again->sessionId.length, 0);
      EXPECT_EQ(again->peerChain, nullptr);
    } else {
      EXPECT_EQ(again->options & SSL_OPT_RESUME, 0u) << "a full handshake follows";
      EXPECT_EQ(again->sessionId.length, 0);
    }
    // In the resumed cases the id is already cleared by Ssl_ForgetSession, and the cache entry
    // must still be found and removed.
    Ssl_DropSession(again);
    EXPECT_EQ(context->sessionCache.get(context->sessionCache.cache, &key, &record), -5);
    Ssl_DestroyConnection(again);
  }
}

TEST(SslSession, BuiltInCacheOrderAndEviction) {
  TestSslContext context;
  const SslSessionCacheOps& ops = context->sessionCache;
  SslSessionRecord record = {};
  record.versionMajor = 3;
  record.sessionIdLength = 1;
  char hosts[9][8];
  for (int i = 0; i < 9; i++) {
    snprintf(hosts[i], sizeof hosts[i], "host%d", i);
    SslSessionKey key = {hosts[i], 443};
    record.sessionId[0] = static_cast<uint8_t>(i);
    ASSERT_EQ(ops.put(ops.cache, &key, &record), 0);
    if (i == 0) {
      SslSessionKey otherPort = {hosts[0], 444};
      SslSessionRecord out;
      EXPECT_EQ(ops.get(ops.cache, &otherPort, &out), -5) << "another port finds nothing";
    }
  }
  SslSessionRecord out;
  SslSessionKey first = {hosts[0], 443};
  // The cache holds eight entries, so the ninth put pushes out host0, the oldest.
  EXPECT_EQ(ops.get(ops.cache, &first, &out), -5) << "nine hosts evict the first";
  // A get moves its entry to the front, so the next eviction takes host2, not host1.
  SslSessionKey second = {hosts[1], 443};
  // host1 is now the oldest of host1 to host8. This get moves it to the front, which leaves host2
  // at the end for the next put to evict.
  ASSERT_EQ(ops.get(ops.cache, &second, &out), 0);
  EXPECT_EQ(out.sessionId[0], 1);
  EXPECT_EQ(ops.put(ops.cache, &first, &record), 0);
  EXPECT_EQ(ops.get(ops.cache, &second, &out), 0);
  SslSessionKey third = {hosts[2], 443};
  EXPECT_EQ(ops.get(ops.cache, &third, &out), -5);
  // The same key replaces its entry in place; the host text is compared exactly.
  record.sessionId[0] = 77;
  ASSERT_EQ(ops.put(ops.cache, &second, &record), 0);
  ASSERT_EQ(ops.get(ops.cache, &second, &out), 0);
  EXPECT_EQ(out.sessionId[0], 77);
  SslSessionKey upper = {"HOST1", 443};
  EXPECT_EQ(ops.get(ops.cache, &upper, &out), -5);
  ops.clear(ops.cache);
  EXPECT_EQ(ops.get(ops.cache, &second, &out), -5);
}

TEST(SslSession, OutOfMemory) {
  TestSslContext context;
  SslConnection* c = Ssl_CreateConnection(context.get(), 0, "h", 1);
  Complete(c, 3, 1, 1);
  c->peerChain = Cert_CreateList(CERT_LIST_PEER);
  const uint8_t der[] = {0x30, 0x03, 0x02, 0x01, 0x05};
  Cert_AddDer(c->peerChain, der, sizeof der, 0);
  int32_t failures = 0;
  for (int32_t n = 1; n < 8; n++) {
    // Makes the nth allocation fail, with n rising so that each step of the save gets its turn. It
    // is reset straight after the call so that nothing later is hit.
    Mem_SetDebugFailAt(n, 0);
    int32_t r = Ssl_SaveSession(c);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_TRUE(r == 0 || r == -6) << r;
    if (r == -6) failures++;
  }
  // Guards against a sweep that never reached an allocation, which would pass without testing
  // anything.
  EXPECT_GT(failures, 0);
  // The failed saves must leave the connection and cache usable, and this one puts in the record
  // that the lookups below find.
  ASSERT_EQ(Ssl_SaveSession(c), 0);
  // A connection whose lookup runs out of memory is not made.
  bool refused = false;
  for (int32_t n = 1; n < 12 && !refused; n++) {
    Mem_SetDebugFailAt(n, 0);
    // The sweep ends at the first n that gives a null connection.
    SslConnection* d = Ssl_CreateConnection(context.get(), 0, "h", 1);
    Mem_SetDebugFailAt(0, 0);
    if (d == nullptr)
      refused = true;
    else
      Ssl_DestroyConnection(d);
  }
  EXPECT_TRUE(refused);
}

}  // namespace
