// The credential store and the two schemes: the RFC 2617 example with its cnonce injected, MD5-sess,
// nonce counts and nextnonce, paths covered and not, invalidation, the least recently used server
// leaving, challenge parsing, and failures that leave the store as it was.
#include <gtest/gtest.h>

#include <string>

#include "foundation/text/atom.h"
#include "net/auth.h"
#include "security/digest.h"

namespace {

// Drives the credential store through the calls a request makes: store credentials, find the
// server, find the realm covering a directory, build the header and compare its text. The fixture
// gives each of its tests a fresh store, and its two helpers wrap storing and the lookup chain.
// This helper turns a header handle into a string and frees the handle, so a handle must not be
// used after it. Failure tests make a chosen allocation fail and then look at what the store still
// holds; the last test runs the parsers without a store.
std::string Text(MemHandle h) {
  if (h == nullptr) return "<none>";
  std::string s(static_cast<const char*>(h->block));
  Mem_FreeHandle(h);
  return s;
}

// Holds one reference to an interned string and drops it at the end of the scope. A copy would
// release the same reference twice, so objects of this type must not be copied.
struct AtomRef {
  explicit AtomRef(const char* text) : atom(Atom_InternCStr(text)) {}
  ~AtomRef() { Atom_Release(atom); }
  Atom atom;
};

class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override { Auth_InitStore(&store_, AUTH_DEFAULT_SERVER_LIMIT); }
  void TearDown() override { Auth_DestroyStore(&store_); }

  // Path, user, password and challenge may be null and then go in with length 0; the realm must be
  // a string, since its length is taken without a test.
  int32_t Store(Atom host, int32_t port, int32_t scheme, const char* path, const char* realm, const char* user,
                const char* password, const char* challenge = nullptr) {
    return Auth_Store(&store_, host, port, AUTH_SERVER_ORIGIN, scheme, path, path ? int32_t(strlen(path)) : 0,
                      realm, int32_t(strlen(realm)), user, user ? int32_t(strlen(user)) : 0, password,
                      password ? int32_t(strlen(password)) : 0, challenge,
                      challenge ? int32_t(strlen(challenge)) : 0, 0, nullptr);
  }
  // The header for a request path, or <none> when no credentials cover it.
  std::string HeaderFor(Atom host, int32_t port, const char* directory, const char* method, Atom url) {
    // The lookup also counts as a use of the server, which matters for the order in which servers
    // leave a full store.
    AuthServer* server = Auth_FindServer(&store_, host, port);
    if (server == nullptr) return "<none>";
    AuthPath* path = nullptr;
    AuthRealm* realm = Auth_FindRealmForPath(server, directory, directory ? int32_t(strlen(directory)) : 0, &path);
    if (realm == nullptr) return "<none>";
    return Text(Auth_BuildHeader(&store_, server, realm, path, method, url, nullptr));
  }

  AuthStore store_;
};

// Holds the parameters without the scheme word, because the scheme is passed to the store on its
// own. It names no algorithm, so the MD5 in the expected header is the default.
const char RFC_CHALLENGE[] =
    "realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

TEST_F(AuthTest, DigestExampleAndNonceCounts) {
  AtomRef host("host.com"), url("http://host.com/dir/index.html");
  // The response hash covers the cnonce, so the known response can only come out with this fixed
  // value, set before the header is built.
  store_.fixedCnonce = "0a4f113b";
  ASSERT_EQ(Store(host.atom, 80, AUTH_SCHEME_DIGEST, "/dir/", "testrealm@host.com", "Mufasa", "Circle Of Life",
                  RFC_CHALLENGE),
            1);
  EXPECT_EQ(HeaderFor(host.atom, 80, "/dir/", "GET", url.atom),
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
            "uri=\"/dir/index.html\", response=\"6629fae49393a05397450978507c4ef1\", algorithm=MD5, "
            "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, cnonce=\"0a4f113b\", nc=00000001");
  // The nonce is the same, so only its count moves on. The response changes with it, and the test
  // looks at the count alone.
  std::string second = HeaderFor(host.atom, 80, "/dir/", "GET", url.atom);
  EXPECT_NE(second.find("nc=00000002"), std::string::npos);
  AuthRealm* realm = Auth_FindRealmByName(Auth_FindServer(&store_, host.atom, 80), "testrealm@host.com", 18, 1);
  ASSERT_NE(realm, nullptr);
  const char info[] = "qop=auth, rspauth=\"x\", nextnonce=\"fresh,nonce\", nc=00000002";
  // Information without a nextnonce is accepted and changes nothing. The count is 3 after two
  // headers because it holds the next number to send.
  EXPECT_EQ(Auth_ApplyAuthInfo(realm, "rspauth=\"x\"", 11), 0);
  EXPECT_EQ(realm->nonceCount, 3u);
  // The new nonce has a comma inside its quotes, so a parser that split at every comma would store
  // only "fresh". The next header must use the whole nonce and start counting at 1 again.
  EXPECT_EQ(Auth_ApplyAuthInfo(realm, info, int32_t(strlen(info))), 0);
  std::string third = HeaderFor(host.atom, 80, "/dir/", "GET", url.atom);
  EXPECT_NE(third.find("nonce=\"fresh,nonce\""), std::string::npos);
  EXPECT_NE(third.find("nc=00000001"), std::string::npos);
}

TEST_F(AuthTest, DigestVariants) {
  AtomRef host("h"), url("http://h/p/q?x=1");
  store_.fixedCnonce = "c0ffee";
  // MD5-sess, no qop, no algorithm: compared with a computation by the digest library.
  ASSERT_EQ(Store(host.atom, 80, AUTH_SCHEME_DIGEST, "/p/", "r", "u", "pw", "nonce=\"n1\", algorithm=MD5-sess"), 1);
  std::string header = HeaderFor(host.atom, 80, "/p/", "POST", url.atom);
  // Returns lower-case hex, high half of each byte first, because the digest scheme hashes the hex
  // text of inner hashes and not their raw bytes.
  auto md5 = [](const std::string& s) {
    MdContext c;
    Md_Select(&c, MD_MD5);
    uint8_t d[16];
    Md_Digest(&c, reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()), d);
    std::string hex;
    for (uint8_t b : d) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    return hex;
  };
  // In MD5-sess the hash of user, realm and password is hashed again with the nonce and the
  // cnonce.
  std::string ha1 = md5(md5("u:r:pw") + ":n1:c0ffee");
  // Without qop the response joins just the first hash, the nonce and the hash of method and URI,
  // with no count or cnonce between. The query string belongs to the URI.
  std::string expected = md5(ha1 + ":n1:" + md5("POST:/p/q?x=1"));
  EXPECT_EQ(header, "Digest username=\"u\", realm=\"r\", nonce=\"n1\", uri=\"/p/q?x=1\", response=\"" + expected +
                        "\", algorithm=MD5-sess");
  // Emptying the store drops the MD5-sess realm, so the next one starts from its own challenge.
  // The store is used again without a new init.
  Auth_DestroyStore(&store_);
  // Without an injected cnonce every header draws a fresh one of 32 hex digits.
  store_.fixedCnonce = nullptr;
  ASSERT_EQ(Store(host.atom, 80, AUTH_SCHEME_DIGEST, "/p/", "r", "u", "pw", "nonce=\"n\", qop=\"auth\""), 1);
  std::string a = HeaderFor(host.atom, 80, "/p/", "GET", url.atom);
  std::string b = HeaderFor(host.atom, 80, "/p/", "GET", url.atom);
  auto cnonceOf = [](const std::string& h) {
    // The 8 skips the characters of cnonce=" up to the value. A header without a cnonce gives an
    // empty string, which fails the length check below.
    size_t at = h.find("cnonce=\"");
    return at == std::string::npos ? std::string() : h.substr(at + 8, h.find('"', at + 8) - at - 8);
  };
  EXPECT_EQ(cnonceOf(a).size(), 32u);
  EXPECT_EQ(cnonceOf(a).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(cnonceOf(a), cnonceOf(b));
  EXPECT_NE(a.find("algorithm=MD5, qop=auth"), std::string::npos);
}

TEST_F(AuthTest, BasicPathsAndInvalidation) {
  AtomRef host("example.com"), url("http://example.com/a/");
  ASSERT_EQ(Store(host.atom, 80, AUTH_SCHEME_BASIC, "/a/", "R", "Aladdin", "open sesame"), 1);
  // A stored path covers a directory that begins with it, closing slash included: "/a/b/" begins
  // with "/a/", while "/ab/" does not.
  struct Case {
    const char* directory;
    bool covered;
  } cases[] = {{"/a/", true}, {"/a/b/", true}, {"/a/b/c/", true}, {"/", false}, {"/ab/", false}, {"/b/", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderFor(host.atom, 80, c.directory, "GET", url.atom),
              c.covered ? "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==" : "<none>")
        << c.directory;
  }
  // The port is part of a server's identity, so another port finds no credentials.
  EXPECT_EQ(HeaderFor(host.atom, 8080, "/a/", "GET", url.atom), "<none>");
  // A wider directory replaces the narrower entries of its scheme.
  ASSERT_EQ(Store(host.atom, 80, AUTH_SCHEME_BASIC, "/", "R", nullptr, nullptr), 1);
  // The store call above passed no user or password; the realm was known, so it kept the ones it
  // had.
  AuthRealm* realm = Auth_FindRealmByName(Auth_FindServer(&store_, host.atom, 80), "R", 1, 1);
  ASSERT_NE(realm, nullptr);
  ASSERT_NE(realm->paths, nullptr);
  EXPECT_EQ(realm->paths->next, nullptr);
  EXPECT_STREQ(realm->paths->path, "/");
  // A rejection: no longer sent, the credentials kept for the glue to offer again.
  Auth_Invalidate(realm);
  EXPECT_EQ(HeaderFor(host.atom, 80, "/a/", "GET", url.atom), "<none>");
  // With a last argument of 1 the search passes over invalidated realms; with 0 it returns them
  // too, which is how the old user name is still found.
  EXPECT_EQ(Auth_FindRealmByName(Auth_FindServer(&store_, host.atom, 80), "R", 1, 1), nullptr);
  EXPECT_STREQ(Auth_FindRealmByName(Auth_FindServer(&store_, host.atom, 80), "R", 1, 0)->user, "Aladdin");
  // Storing the known realm again without a user brings it back into use with the kept name and
  // password.
  ASSERT_EQ(Store(host.atom, 80, AUTH_SCHEME_BASIC, "/a/", "R", nullptr, nullptr), 1);
  EXPECT_EQ(HeaderFor(host.atom, 80, "/a/", "GET", url.atom), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // A proxy's realm has no path: only a missing path matches it.
  AtomRef proxy("proxy.local");
  ASSERT_EQ(Auth_Store(&store_, proxy.atom, 3128, AUTH_SERVER_PROXY, AUTH_SCHEME_BASIC, nullptr, 0, "P", 1, "u", 1,
                       "p", 1, nullptr, 0, 4, nullptr),
            1);
  EXPECT_EQ(HeaderFor(proxy.atom, 3128, nullptr, "GET", url.atom), "Basic dTpw");
  EXPECT_EQ(HeaderFor(proxy.atom, 3128, "/", "GET", url.atom), "<none>");
  EXPECT_EQ(Auth_FindRealmByName(Auth_FindServer(&store_, proxy.atom, 3128), "P", 1, 1)->flags & AUTH_CALLER_FLAGS, 4);
}

TEST_F(AuthTest, LeastRecentlyUsedServerLeaves) {
  // The pointers let the vector grow without copying an AtomRef, which would release its atom
  // twice.
  std::vector<std::unique_ptr<AtomRef>> hosts;
  for (int i = 0; i < 6; ++i) hosts.push_back(std::make_unique<AtomRef>(("h" + std::to_string(i)).c_str()));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Store(hosts[i]->atom, 80, AUTH_SCHEME_BASIC, "/", "r", "u", "p"), 1);
  ASSERT_NE(Auth_FindServer(&store_, hosts[0]->atom, 80), nullptr);  // h0 is used: h1 is now the oldest
  // Five servers fill the store, so the sixth pushes out the one unused for longest and the count
  // stays at 5.
  ASSERT_EQ(Store(hosts[5]->atom, 80, AUTH_SCHEME_BASIC, "/", "r", "u", "p"), 1);
  EXPECT_EQ(store_.serverCount, 5);
  EXPECT_EQ(Auth_FindServer(&store_, hosts[1]->atom, 80), nullptr);
  for (int i : {0, 2, 3, 4, 5}) EXPECT_NE(Auth_FindServer(&store_, hosts[i]->atom, 80), nullptr) << i;
}

TEST_F(AuthTest, FailuresLeaveTheStoreAsItWas) {
  AtomRef host("h");
  EXPECT_EQ(Store(host.atom, 80, AUTH_SCHEME_BASIC, "/", "r", nullptr, "p"), 0);  // a new realm needs a user
  EXPECT_EQ(store_.serverCount, 0);
  // A user name with a line break would end the Authorization line early: refused.
  for (const char* user : {"u\r\nX-Injected: 1", "u\nX: 1"}) {
    EXPECT_EQ(Store(host.atom, 80, AUTH_SCHEME_DIGEST, "/", "r", user, "p", "nonce=x"), 0) << user;
    EXPECT_EQ(store_.serverCount, 0) << user;
  }
  // Makes the first allocation fail, then the second, and so on, until n is past the last one and
  // the store succeeds. After each failure no half-made server may remain.
  for (int32_t n = 1; n <= 20; ++n) {
    Mem_SetDebugFailAt(n, 0);
    int32_t r = Store(host.atom, 80, AUTH_SCHEME_DIGEST, "/d/", "r", "u", "p", "nonce=x");
    // Switched off before the checks, so that they and later calls allocate normally.
    Mem_SetDebugFailAt(0, 0);
    if (r == 1) break;
    EXPECT_EQ(store_.serverCount, 0) << n;
  }
  // This server exists only if the loop reached a success, so the assertion also shows that 20
  // rounds were enough.
  AuthServer* server = Auth_FindServer(&store_, host.atom, 80);
  ASSERT_NE(server, nullptr);
  AuthRealm* realm = server->realms;
  // The copy of the new nonce is the allocation that fails: the call reports -6 and the realm has
  // no next nonce.
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Auth_ApplyAuthInfo(realm, "nextnonce=abc", 13), -6);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(realm->nextNonce, nullptr);
}

TEST(AuthChallenge, Parsing) {
  // Schemes are 0 for Basic, 1 for Digest and -1 for anything else. The parameters are compared
  // only for a known scheme, with the blanks around them trimmed.
  struct Case {
    const char* text;
    int32_t scheme;
    const char* params;
  } cases[] = {
      {"  Basic realm=\"x\" ", 0, "realm=\"x\""}, {"bAsIc", 0, ""}, {"DIGEST nonce=1", 1, "nonce=1"},
      {"Negotiate abc", -1, ""},                  {"", -1, ""},     {"   ", -1, ""},
  };
  for (const Case& c : cases) {
    const char* params;
    int32_t length;
    EXPECT_EQ(Auth_ParseChallenge(c.text, int32_t(strlen(c.text)), &params, &length), c.scheme) << c.text;
    if (c.scheme >= 0) {
      EXPECT_EQ(std::string(params, size_t(length)), c.params);
    }
  }
  // The realm value holds a comma and escaped quotes, so the search must step over quoted text as
  // a whole. The value comes back as a span of the input with its backslashes still in place.
  const char params[] = "realm=\"a, \\\"b\\\"\", stale=true ,  nonce = x, qop=\"auth\",algorithm= MD5 , opaque=o";
  // Names are given with their equals sign, so "nonce = x", with a blank before the sign, is not
  // found, while the blank after "algorithm=" is skipped. A null value marks a name that must be
  // missing.
  struct Param {
    const char* name;
    const char* value;
  } wanted[] = {{"realm=", "a, \\\"b\\\""}, {"stale=", "true"}, {"qop=", "auth"}, {"algorithm=", "MD5"},
                {"opaque=", "o"},          {"nonce=", nullptr}, {"b=", nullptr}};
  for (const Param& p : wanted) {
    const char* value;
    int32_t length;
    int32_t found = Auth_GetParam(params, int32_t(strlen(params)), p.name, &value, &length);
    EXPECT_EQ(found, p.value != nullptr ? 1 : 0) << p.name;
    if (p.value != nullptr) {
      EXPECT_EQ(std::string(value, size_t(length)), p.value) << p.name;
    }
  }
}

}  // namespace
