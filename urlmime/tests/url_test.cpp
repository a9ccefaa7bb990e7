// The scheme registry, URL splitting, resolution and escaping, on the real engine heap; resolution
// is compared with python3's urllib.parse.urljoin over the RFC 3986 examples and generated
// references.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/atom_count.h"
#include "urlmime/url.h"
#include "foundation/heap/mem.h"
#include "foundation/containers/tree.h"

namespace {

// Drives the URL library through one fixture that gives each test a new scheme registry and, at
// teardown, demands the free-memory total and atom count it started with. Because of that check, a
// test must release each atom it interns or receives before it ends. Most tests are tables of
// inputs and expected texts, run through small helpers that turn components, atoms and result
// codes into strings. The last test builds references from a fixed seed, has a python script
// answer them in one batch, brings the answers to the library's canonical form and compares them
// pair by pair.
std::string Text(UrlPart p) { return std::string(p.start, static_cast<size_t>(p.length)); }
// A null atom gives a visible marker, so an unexpected null shows up as a text mismatch. The
// stored length is used, so zero bytes inside an atom survive.
std::string Text(Atom a) { return a ? std::string(Atom_Text(a), static_cast<size_t>(Atom_Length(a))) : "<null>"; }

// The registry is built on the tree, so Tree_Init has to run before Url_InitSchemes, and
// destroying the tree's arena is the only cleanup the pair needs.
class UrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both baselines are taken before the tree and the registry exist, so whatever those two
    // allocate counts against the test unless TearDown gives it back.
    Mem_GetFreeStats(&freeBefore_, &largest_);
    atomsBefore_ = CountAtoms();
    ASSERT_EQ(Tree_Init(&tree_), 1);
    ASSERT_EQ(Url_InitSchemes(&registry_, &tree_), 1);
  }
  void TearDown() override {
    // The tree goes before the measurements, since its memory would otherwise be missing from the
    // free total compared below.
    Arena_Destroy(&tree_);
    // The pictogram host is set without a registry argument, so it outlives this fixture's
    // registry and has to be cleared here, or it would carry over into the next test.
    Url_SetPictogramHost(nullptr);
    Mem_SetDebugFailAt(0, 0);
    int32_t freeAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largest_);
    // Exact equality catches both directions: a leaked block lowers the total, a block released
    // once too often can raise it.
    EXPECT_EQ(freeAfter, freeBefore_);
    EXPECT_EQ(CountAtoms(), atomsBefore_);
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
  }

  // Gives a reference that the caller has to release; a forgotten one fails the atom count in
  // TearDown.
  Atom Intern(const std::string& s) { return Atom_Intern(s.data(), static_cast<int32_t>(s.size()), 0); }

  // The resolved text, or "#code" on failure.
  std::string Resolve(const std::string& base, const std::string& ref, uint32_t mask = 14, uint32_t options = 0,
                      int32_t* schemeId = nullptr) {
    // "-" stands for no base at all, which leaves the empty string free to mean an empty text.
    Atom b = base == "-" ? nullptr : Intern(base);
    Atom url = nullptr;
    // The default mask 14 is 2 + 4 + 8: spaces, printable ASCII of neither class and high bytes
    // are escaped. The control bit is not set, so control bytes are dropped.
    int32_t code = Url_ResolveAndEscape(&registry_, b, ref.data(), static_cast<int32_t>(ref.size()), 35, 35, mask,
                                        options, &url, schemeId, nullptr);
    if (b) Atom_Release(b);
    if (code != 0) {
      // A failed call must leave the output null; there is then nothing to release on this path.
      EXPECT_EQ(url, nullptr);
      return "#" + std::to_string(code);
    }
    std::string out = Text(url);
    Atom_Release(url);
    return out;
  }

  std::string Escape(const std::string& s, uint32_t mask) {
    UrlPart p = {s.data(), static_cast<int32_t>(s.size())};
    // First pass with a null destination only counts; the second writes into a buffer of exactly
    // that size. The two counts must agree, because a larger second one would run past the buffer.
    int32_t n = Url_EscapePart(nullptr, p, mask);
    std::string out(static_cast<size_t>(n), '?');
    EXPECT_EQ(Url_EscapePart(out.data(), p, mask), n);
    return out;
  }

  Tree tree_{};
  // Tests change httpPort and options in here directly; each test has its own copy, so such
  // changes end with the test.
  SchemeRegistry registry_{};
  // largest_ only receives the second output of Mem_GetFreeStats and is not compared.
  int32_t freeBefore_ = 0, largest_ = 0, atomsBefore_ = 0;
};

TEST_F(UrlTest, SchemeIdsAndInfo) {
  // Lookup ignores case and needs the trailing colon, so "https" is unknown. "pict:" has no id by
  // name, although Url_FindBuiltinScheme finds it.
  struct {
    const char* name;
    int32_t id;
  } names[] = {{"HTTPS:", 1}, {"Widget:", 7}, {"http:", 0}, {"file:", 2}, {"JavaScript:", 4}, {"data:", 5},
               {"about:", 6}, {"pict:", -1}, {"ftp:", -1}, {"https", -1}, {"", -1}};
  for (const auto& c : names)
    EXPECT_EQ(Url_SchemeId(&registry_, c.name, static_cast<int32_t>(std::strlen(c.name))), c.id) << c.name;
  EXPECT_NE(Url_FindBuiltinScheme("PICT:", 5), nullptr);
  EXPECT_EQ(Url_FindBuiltinScheme("https", 5), nullptr);

  // The built-in ids end at 7, so the first registration gets 8 and the next one 9.
  EXPECT_EQ(Url_RegisterScheme(&registry_, "mailto:", SCHEMEF_QUERY), 8);
  EXPECT_EQ(Url_RegisterScheme(&registry_, "tel:", 0), 9);
  EXPECT_EQ(Url_SchemeId(&registry_, "MAILTO:", 7), 8);
  EXPECT_EQ(Url_SchemeId(&registry_, "tel:", 4), 9);
  // Flags, port and charset start at values that differ from the expected ones, so an output the
  // call fails to write is noticed.
  uint32_t flags = 1;
  const char* host = "x";
  int32_t port = 0, charset = 0;
  SchemeResolver resolver = nullptr;
  EXPECT_EQ(Url_SchemeInfo(&registry_, 9, &flags, &host, &port, &charset, &resolver), 1);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(port, -1);
  EXPECT_EQ(charset, -2);

  // The host set here becomes the default host reported for id 3, and its port comes from the
  // registry's httpPort.
  Url_SetPictogramHost("pictograms.example");
  EXPECT_EQ(Url_SchemeInfo(&registry_, 3, &flags, &host, &port, nullptr, nullptr), 1);
  EXPECT_EQ(flags, 0x10023u);
  EXPECT_EQ(port, 80);
  EXPECT_STREQ(host, "pictograms.example");
  EXPECT_EQ(Url_SchemeInfo(&registry_, 2, &flags, &host, &port, &charset, nullptr), 1);
  EXPECT_STREQ(host, "localhost");
  EXPECT_EQ(port, -1);
  // An unknown id returns 0 but still writes its outputs: port -1, charset -2 and a null host
  // replace the values left by the call before.
  EXPECT_EQ(Url_SchemeInfo(&registry_, 42, &flags, &host, &port, &charset, nullptr), 0);
  EXPECT_EQ(port, -1);
  EXPECT_EQ(charset, -2);
  EXPECT_EQ(host, nullptr);
  // The port is read from the registry at each query, so one assignment changes the answer for
  // both id 0 and id 3.
  registry_.httpPort = 8000;
  Url_SchemeInfo(&registry_, 0, nullptr, nullptr, &port, nullptr, nullptr);
  EXPECT_EQ(port, 8000);
  Url_SchemeInfo(&registry_, 3, nullptr, nullptr, &port, nullptr, nullptr);
  EXPECT_EQ(port, 8000);

  // A built-in name registered again takes the new id; a failed registration keeps nextId.
  EXPECT_EQ(Url_RegisterScheme(&registry_, "http:", 0), 10);
  EXPECT_EQ(Url_SchemeId(&registry_, "HTTP:", 5), 10);
  Mem_SetDebugFailAt(1, 1);
  int32_t failed = Url_RegisterScheme(&registry_, "a-very-long-scheme-name:", 0);
  Mem_SetDebugFailAt(0, 0);
  // The registration may get by without an allocation that can fail, so nextId is checked only
  // after a failure. Id 10 was the last one given out, so it must still be 11.
  if (failed == -1) {
    EXPECT_EQ(registry_.nextId, 11);
  }
}

TEST_F(UrlTest, SplitsAndPairsPointIntoTheText) {
  // The expected text of each component, with "" for an absent one. An IPv6 host without its
  // closing bracket is cut at the first colon, so "[::1" gives host "[" and port ":1"; a colon
  // with nothing after it stays in the host, as in "host:".
  struct Case {
    const char* text;
    const char* scheme;
    const char* authority;
    const char* userinfo;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* fragment;
  } cases[] = {
      {"HTTP://HostA/a?b#c", "HTTP:", "//HostA", "", "HostA", "", "/a", "?b", "#c"},
      {"http://[::1]:8080/", "http:", "//[::1]:8080", "", "[::1]", "8080", "/", "", ""},
      {"http://[::1/", "http:", "//[::1", "", "[", ":1", "/", "", ""},
      {"http://host:/p", "http:", "//host:", "", "host:", "", "/p", "", ""},
      {"http://u:p@h:81/", "http:", "//u:p@h:81", "u:p", "h", "81", "/", "", ""},
      {"  \x01http://h?q#f\x7f ", "http:", "//h", "", "h", "", "", "?q", "#f"},
      {"a/b?c", "", "", "", "", "", "a/b", "?c", ""},
      {"", "", "", "", "", "", "", "", ""},
      {"\x01\x02 ", "", "", "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    UrlParts p;
    // The components point into this string, so it has to live and stay unchanged until the last
    // check of the round.
    std::string text = c.text;
    Url_Parse(text.data(), static_cast<int32_t>(text.size()), &p);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(p.scheme), c.scheme);
    EXPECT_EQ(Text(p.authority), c.authority);
    EXPECT_EQ(Text(p.userinfo), c.userinfo);
    EXPECT_EQ(Text(p.host), c.host);
    EXPECT_EQ(Text(p.port), c.port);
    EXPECT_EQ(Text(p.path), c.path);
    EXPECT_EQ(Text(p.query), c.query);
    EXPECT_EQ(Text(p.fragment), c.fragment);
    // Every pair lies inside the text; path and query make up pair 5.
    const char* lo = text.data();
    const char* hi = text.data() + text.size();
    // Absent components are checked too: their length is 0, but their start must still lie within
    // the text or just behind it.
    for (const UrlPart* q : {&p.scheme, &p.authority, &p.userinfo, &p.host, &p.port, &p.pathQuery, &p.path,
                             &p.query, &p.fragment}) {
      EXPECT_GE(q->start, lo);
      EXPECT_LE(q->start + q->length, hi);
    }
    // The query begins exactly where the path ends, even when it is absent, so the two lengths add
    // up to that of pathQuery.
    EXPECT_EQ(p.path.start + p.path.length, p.query.start);
    EXPECT_EQ(p.path.length + p.query.length, p.pathQuery.length);
  }

  // -8 means a colon follows something that is no scheme name, as in "1x:y". -5 means there is no
  // scheme: either no colon at all or a slash before it, as in "/a:b". In "x:y:z" the first colon
  // decides.
  struct {
    const char* text;
    int32_t result;
  } schemes[] = {{":foo", -8}, {"a b:c", -8}, {"1x:y", -8}, {"/a:b", -5}, {"x/y:z", -5}, {"", -5},
                 {"noscheme", -5}, {"a+b.c-d:x", 0}, {"x:y:z", 0}};
  for (const auto& c : schemes) {
    UrlParts p;
    EXPECT_EQ(Url_SplitScheme(c.text, static_cast<int32_t>(std::strlen(c.text)), &p), c.result) << c.text;
  }
}

TEST_F(UrlTest, ParseBySchemePortsAndComparison) {
  ASSERT_EQ(Url_RegisterScheme(&registry_, "mailto:", SCHEMEF_QUERY), 8);
  UrlParts p;
  int32_t id = 0;
  const char* text = "mailto:x@y";
  // The unwanted outputs are null, which Url_ParseEx allows.
  Url_ParseEx(&registry_, text, 10, &p, &id, nullptr, nullptr, nullptr);
  EXPECT_EQ(id, 8);
  // This scheme is registered with the query flag alone, so the '@' does not split off a userinfo
  // and stays in the path.
  EXPECT_EQ(Text(p.path), "x@y");
  EXPECT_EQ(p.host.length + p.userinfo.length + p.authority.length, 0);
  const char* js = "javascript:a?b#c";
  Url_ParseEx(&registry_, js, 16, &p, &id, nullptr, nullptr, nullptr);
  // For this scheme everything after the colon is path, including '?' and '#'.
  EXPECT_EQ(Text(p.path), "a?b#c");

  // Reading stops at the first byte that is not a digit, so "81x" gives 81 with two digits read.
  // Without digits the default 80 applies and the count is 0, while an explicit "0" is port 0 and
  // not the default.
  struct {
    const char* text;
    int32_t port;
    int32_t digits;
  } ports[] = {{"http://h:81x/", 81, 2}, {"http://h:abc/", 80, 0}, {"http://h/", 80, 0}, {"http://h:0/", 0, 1}};
  for (const auto& c : ports) {
    Url_Parse(c.text, static_cast<int32_t>(std::strlen(c.text)), &p);
    int32_t digits = -1;
    EXPECT_EQ(Url_GetPort(&p, 80, &digits), c.port) << c.text;
    EXPECT_EQ(digits, c.digits) << c.text;
  }

  // Mask 13 is scheme, host and port (1 + 4 + 8), 29 adds the path, 63 is everything but the
  // fragment and 127 includes it. An absent host or port counts as the scheme's default. Mask 0
  // compares nothing and reports different.
  struct {
    const char* a;
    const char* b;
    uint32_t mask;
    int32_t equal;
  } compares[] = {
      {"file:///a", "file://localhost/b", 13, 1},     {"file:///a", "file://localhost/b", 29, 0},
      {"http://h/", "HTTP://H:80/x", 13, 1},          {"http://h/", "https://h/", 13, 0},
      {"http://h/p?q#f", "http://h/p?q#g", 63, 1},    {"http://h/p?q#f", "http://h/p?q#g", 127, 0},
      {"http://u@h/", "http://h/", 2, 0},             {"http://h/", "http://h/", 0, 0},
  };
  for (const auto& c : compares) {
    Atom a = Intern(c.a);
    EXPECT_EQ(Url_EqualText(&registry_, a, c.b, static_cast<int32_t>(std::strlen(c.b)), c.mask), c.equal)
        << c.a << " " << c.b << " " << c.mask;
    Atom_Release(a);
  }
  Atom a = Intern("http://h/x");
  Atom b = Intern("http://H:80/x#f");
  EXPECT_EQ(Url_EqualHandles(&registry_, a, b, 63), 1);
  // The same two atoms now differ, because 127 brings in the fragment that only b has.
  EXPECT_EQ(Url_ParseHandle(&registry_, a, b, 127), 0);
  EXPECT_EQ(Url_IsHttp(b), 1);
  EXPECT_EQ(Url_IsHttps(b), 0);
  EXPECT_EQ(Url_SchemeIdOf(&registry_, b), 0);
  Atom_Release(a);
  Atom_Release(b);
}

TEST_F(UrlTest, UnescapeAndDerivedUrls) {
  char out[32];
  const char* in = "a%2Fb%zz%4";
  int32_t n = Url_Unescape(out, in, 10);
  // Only "%2F" is a complete escape; "%zz" and the cut-off "%4" are copied unchanged, so ten bytes
  // become eight.
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "a/b%zz%4");
  // With a null destination the result is an upper bound, the input length of 10, and not the
  // exact 8.
  EXPECT_EQ(Url_Unescape(nullptr, in, 10), 10);
  std::string zero = "%00%41";
  n = Url_Unescape(zero.data(), zero.data(), 6);  // in place
  // Decoding yields a zero byte first, so the expected string needs its explicit length of 2.
  EXPECT_EQ(std::string(zero.data(), static_cast<size_t>(n)), std::string("\0A", 2));

  ASSERT_EQ(Url_RegisterScheme(&registry_, "mailto:", SCHEMEF_QUERY), 8);
  struct Derived {
    const char* url;
    const char* noQuery;
    const char* noFragment;
    const char* noUserinfo;
    const char* origin;
  } cases[] = {
      {"http://u:p@h:81/a?b#c", "http://u:p@h:81/a#c", "http://u:p@h:81/a?b", "http://h:81/a?b#c", "http://h:81"},
      {"http://@h/", "http://@h/", "http://@h/", "http://h/", "http://@h"},
      {"javascript:a#b?c", "javascript:a#b?c", "javascript:a#b?c", "javascript:a#b?c", "javascript:"},
      {"about:blank", "about:blank", "about:blank", "about:blank", "about:"},
      {"mailto:x?subject=y", "mailto:x", "mailto:x?subject=y", "mailto:x?subject=y", "mailto:"},
  };
  for (const Derived& c : cases) {
    SCOPED_TRACE(c.url);
    Atom url = Intern(c.url);
    Atom out1 = nullptr;
    EXPECT_EQ(Url_StripQuery(url, &registry_, &out1), 0);
    EXPECT_EQ(Text(out1), c.noQuery);
    // Each call gives out1 a reference of its own, so it is released before the variable is used
    // again.
    Atom_Release(out1);
    EXPECT_EQ(Url_StripFragment(url, &registry_, &out1), 0);
    EXPECT_EQ(Text(out1), c.noFragment);
    // With nothing to strip, the result is the very same atom with a further reference, so both
    // out1 and url still have to be released.
    if (std::strcmp(c.url, c.noFragment) == 0) {
      EXPECT_EQ(out1, url);
    }
    Atom_Release(out1);
    EXPECT_EQ(Url_StripUserinfo(url, &out1), 0);
    EXPECT_EQ(Text(out1), c.noUserinfo);
    Atom_Release(out1);
    EXPECT_EQ(Url_GetOrigin(url, &registry_, &out1), 0);
    EXPECT_EQ(Text(out1), c.origin);
    Atom_Release(out1);
    Atom_Release(url);
  }
  Atom bare = Intern("/just/a/path");
  Atom none = nullptr;
  // A text without a scheme has no origin: the call gives -8 and leaves the output null.
  EXPECT_EQ(Url_GetOrigin(bare, &registry_, &none), -8);
  EXPECT_EQ(none, nullptr);
  Atom_Release(bare);

  Atom q = Intern("http://h/p?x=1#f");
  // With keepExisting set, the new text is joined to the old query with '&'; without it the old
  // query is replaced. Either way the fragment stays at the end.
  Atom kept = Url_SetQuery(&registry_, q, "y=2", 3, 1);
  Atom replaced = Url_SetQuery(nullptr, q, "y=2", 3, 0);
  EXPECT_EQ(Text(kept), "http://h/p?x=1&y=2#f");
  EXPECT_EQ(Text(replaced), "http://h/p?y=2#f");
  Atom_Release(kept);
  Atom_Release(replaced);
  Atom_Release(q);
  Atom js = Intern("javascript:go()");
  // This scheme has no query component, so the text comes back unchanged, but still as a reference
  // to release.
  Atom same = Url_SetQuery(&registry_, js, "y", 1, 0);
  EXPECT_EQ(Text(same), "javascript:go()");
  Atom_Release(same);
  Atom_Release(js);

  // The angle brackets are taken off before "cid:" is put in front; if nothing is left between
  // them, the result is null.
  Atom cid = Url_FromContentId("<part1@x>", 9);
  EXPECT_EQ(Text(cid), "cid:part1@x");
  Atom_Release(cid);
  EXPECT_EQ(Url_FromContentId("<>", 2), nullptr);

  // Out of memory leaves no result.
  Atom url = Intern("http://h/a?b");
  // Armed only after the atom is interned, so the failure hits the stripping itself.
  Mem_SetDebugFailAt(1, 1);
  Atom failed = nullptr;
  EXPECT_EQ(Url_StripQuery(url, &registry_, &failed), -6);
  EXPECT_EQ(failed, nullptr);
  Mem_SetDebugFailAt(0, 0);
  Atom_Release(url);
}

TEST_F(UrlTest, ResolutionTable) {
  // The reference replaces what follows the base's last slash, then dot segments go: "/a/b" with
  // "../c" gives "/a/../c" and so "/c". Surplus ".." segments stop at the root. A port is
  // rewritten from its digits, so "8080x" becomes 8080, and ":x", which has none, disappears.
  struct Case {
    const char* base;
    const char* ref;
    const char* expected;
  } cases[] = {
      {"http://h/a/b", "c", "http://h/a/c"},
      {"http://h/a/b", "../c", "http://h/c"},
      {"http://h/a/b", "../../../c", "http://h/c"},
      {"http://h/a/b", "./", "http://h/a/"},
      {"http://h/a/b", "%2E%2E/c", "http://h/c"},
      {"http://h/a/b", "%2e./c", "http://h/c"},
      {"http://h/a/b", "..x/c", "http://h/a/..x/c"},
      {"http://h/a/b", "?q", "http://h/a/b?q"},
      {"http://h/a/b", "#f", "http://h/a/b#f"},
      {"http://h/a/b", "//g/x", "http://g/x"},
      {"http://h/a/b?x", "", "http://h/a/b?x"},
      {"http://h/a/b?x", "#f", "http://h/a/b?x#f"},
      {"http://h/a", "http:c", "http://h/c"},
      {"http://h/a", "ftp:c", "ftp:c"},
      {"http://h/a", "ftp://H/./x", "ftp://H/./x"},
      {"http://h", "x", "http://h/x"},
      {"-", "HTTP://HostA:80/B", "http://hosta/B"},
      {"-", "https://h:443/", "https://h/"},
      {"-", "http://h:8080x/", "http://h:8080/"},
      {"-", "http://h:/", "http://h:/"},
      {"-", "http://h:x/", "http://h/"},
      {"-", "http://[::1]:80/", "http://[::1]/"},
      {"-", "http://[::1/", "http://[/"},
      {"-", "file://localhost/c:\\dir\\f.txt", "file:///c:/dir/f.txt"},
      {"-", "file://localhost/a\\b?c\\d#e\\f", "file:///a/b?c%5Cd#e%5Cf"},
      {"-", "file://Host/x", "file://host/x"},
      {"-", "javascript:a\r\nb?c#d", "javascript:ab?c#d"},
      {"-", "  http://h/a b\x01 ", "http://h/a%20b"},
      {"-", "c", "#-8"},
      {"-", "", "#-8"},
      {"-", "\x01\x02", "#-8"},
      {"-", "http://h/%zz%4", "http://h/%zz%4"},
      {"-", "http://h/%", "http://h/%"},
      {"-", "data:text/plain,a b#c", "data:text/plain,a%20b#c"},
      {"about:blank", "x", "about:x"},
  };
  // An expected "#-8" is a result code: without a base, a reference that has no scheme cannot be
  // resolved.
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.base, c.ref), c.expected) << c.base << " + " << c.ref;

  // Strict treats a reference naming the base's scheme as absolute.
  registry_.options |= SCHEMEREG_STRICT;
  EXPECT_EQ(Resolve("http://h/a", "http:c"), "http:c");
  // Cleared again, because the cases below expect the lenient reading.
  registry_.options &= ~SCHEMEREG_STRICT;

  // Options: relative without a base, kept defaults and case.
  EXPECT_EQ(Resolve("-", "a/../b c", 14, URLRES_ALLOW_RELATIVE), "a/../b%20c");
  // Port and letter case are kept, yet the empty path still becomes "/".
  EXPECT_EQ(Resolve("-", "HTTP://H:80", 14, URLRES_KEEP_DEFAULTS | URLRES_KEEP_CASE), "HTTP://H:80/");
  // Mask 15 adds the control bit, but a newline reaches the escaper only with
  // URLRES_KEEP_NEWLINES. In the next check the same mask finds it already removed.
  EXPECT_EQ(Resolve("-", "javascript:a\nb", 15, URLRES_KEEP_NEWLINES), "javascript:a%0Ab");
  EXPECT_EQ(Resolve("-", "javascript:a\nb", 15), "javascript:ab");
  // Starts at a value that is no expected id, so the check shows that it was written; a failed
  // resolution sets it to -1.
  int32_t id = 99;
  EXPECT_EQ(Resolve("http://h/", "x", 14, 0, &id), "http://h/x");
  EXPECT_EQ(id, 0);
  EXPECT_EQ(Resolve("-", "x", 14, 0, &id), "#-8");
  EXPECT_EQ(id, -1);

  // Host conversion through the fake: a listed host converts, any other is left to the escaper.
  EXPECT_EQ(Resolve("-", "http://b\xC3\xBC" "cher.example/", 14, URLRES_IDN_HOST), "http://xn--bcher-kva.example/");
  EXPECT_EQ(Resolve("-", "http://\xC3\xA9t\xC3\xA9/", 14, URLRES_IDN_HOST), "http://%C3%A9t%C3%A9/");
  // The same host that converts under "http:" is only percent-escaped here, so the option acts by
  // scheme and not on every host.
  EXPECT_EQ(Resolve("-", "file://b\xC3\xBC" "cher.example/", 14, URLRES_IDN_HOST), "file://b%C3%BCcher.example/");

  // Every failing allocation gives -6 and leaves nothing behind (the fixture checks the heap).
  Atom base = Intern("http://h/a/b");
  const std::string ref = "../c d?q#f";
  bool succeeded = false;
  // Lets the first allocation fail, then the second, and so on, until the call gets through
  // without reaching the armed one. The bound keeps a call that never succeeds from looping
  // forever.
  for (int32_t n = 1; n < 12 && !succeeded; ++n) {
    Atom url = nullptr;
    Mem_SetDebugFailAt(n, 1);
    int32_t code = Url_ResolveAndEscape(&registry_, base, ref.data(), static_cast<int32_t>(ref.size()), 35, 35, 14, 0,
                                        &url, nullptr, nullptr);
    // Disarmed before the checks, so a failure the call did not reach cannot hit a later
    // allocation.
    Mem_SetDebugFailAt(0, 0);
    succeeded = code == 0;
    if (succeeded) {
      EXPECT_EQ(Text(url), "http://h/c%20d?q#f");
      Atom_Release(url);
    } else {
      EXPECT_EQ(code, -6) << n;
      EXPECT_EQ(url, nullptr);
    }
  }
  // Without this, a call that failed in all eleven rounds would pass.
  EXPECT_TRUE(succeeded);
  Atom_Release(base);
}

TEST_F(UrlTest, EscaperMasks) {
  // Masks are sums of the URLESC bits. 0x1F0 sets all five decode bits, yet "%01" stays, since
  // control bytes have no decode bit. 0x21E decodes "%7e" to '~' but keeps the reserved "%2f",
  // with upper-case digits. '|' stays after a quote but is escaped behind a high byte, raw or
  // already escaped. '!' and '*' decode only with the older classes.
  struct Case {
    const char* in;
    uint32_t mask;
    const char* out;
  } cases[] = {
      {"a b\"|\xE3%7e", 14, "a%20b%22|%E3%7e"},
      {"%7e%2f", 0x21E, "~%2F"},
      {"a\x01\x7f" "b \xFF", 0, "ab \xFF"},
      {"a\x01", URLESC_CONTROL, "a%01"},
      {"%E3|", 14, "%E3%7C"},
      {"\xE3|", 14, "%E3%7C"},
      {"%41%20%2F%3C%E3%01", 0x1F0, "A /<\xE3%01"},
      {"%", 0xFFF, "%"},
      {"%4", URLESC_LOWER_CASE, "%4"},
      {"%Ag", URLESC_LOWER_CASE, "%ag"},
      {"%aB", URLESC_UPPER_HEX, "%AB"},
      {"ABC", URLESC_LOWER_CASE, "abc"},
      {"<#>", URLESC_OTHER, "%3C#%3E"},
      {"<#>!", URLESC_OTHER | URLESC_RFC2396, "%3C#%3E!"},
      {"%21%2A", URLESC_DECODE_UNRESERVED | URLESC_RFC2396, "!*"},
      {"%21%2A", URLESC_DECODE_UNRESERVED, "%21%2A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Escape(c.in, c.mask), c.out) << c.in << " " << c.mask;
}

TEST_F(UrlTest, RawTextDisplayAndOrigins) {
  std::string raw = "http://h\\x/a\\b c\xC3\xA9\x01?q\\r#f";
  // Three bytes for each input byte is the worst case, since one byte becomes at most "%XX".
  std::string out(raw.size() * 3, '?');
  EXPECT_EQ(Url_EscapeRawText(nullptr, raw.data(), static_cast<int32_t>(raw.size()), 35),
            static_cast<int32_t>(raw.size() * 3));
  int32_t n = Url_EscapeRawText(out.data(), raw.data(), static_cast<int32_t>(raw.size()), 35);
  // Backslashes turn into slashes up to the '?' and stay as they are behind it; the control byte
  // is dropped. Only n bytes of the larger buffer are result.
  EXPECT_EQ(out.substr(0, static_cast<size_t>(n)), "http://h/x/a/b%20c%C3%A9?q\\r#f");

  Atom url = Intern("HTTP://u@B\xC3\xBC" "cher.example:81/p%20q?x#a%41%2F%C3%A9");
  MemHandle text = nullptr;
  ASSERT_EQ(Url_GetDisplayText(&registry_, url, 35, 35, 0, &text), 0);
  // The userinfo is gone, and scheme and host are in lower case. The path keeps its "%20", while
  // in the fragment "%41" and the UTF-8 bytes are decoded and the reserved "%2F" stays.
  EXPECT_STREQ(static_cast<const char*>(Mem_Lock(text)), "http://b\xC3\xBC" "cher.example:81/p%20q?x#aA%2F\xC3\xA9");
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  // The passed fragment, with its '#', takes the place of the URL's own.
  ASSERT_EQ(Url_ToDisplayText(&registry_, url, 35, "#new", 4, 35, 35, 0, &text), 0);
  EXPECT_STREQ(static_cast<const char*>(Mem_Lock(text)), "http://b\xC3\xBC" "cher.example:81/p%20q?x#new");
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  Atom_Release(url);
  Atom ascii = Intern("http://xn--bcher-kva.example/");
  // Mode 1 turns the ASCII form of the host back into its UTF-8 text.
  ASSERT_EQ(Url_GetDisplayText(&registry_, ascii, 35, 35, 1, &text), 0);
  EXPECT_STREQ(static_cast<const char*>(Mem_Lock(text)), "http://b\xC3\xBC" "cher.example/");
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  Atom_Release(ascii);

  // Needed for the "pict:" row below, where a URL without a host must match one that names this
  // host.
  Url_SetPictogramHost("pictograms.example");
  // An absent port equals the scheme's default, so 80 and 443 match for "http:" and "https:".
  // "ftp:" gets no such default, so an explicit 21 counts as different.
  struct {
    const char* a;
    const char* b;
    uint32_t mask;
    int32_t same;
  } origins[] = {{"http://h/", "http://h:80/x", 13, 1},   {"http://h/", "https://h/", 13, 0},
                 {"https://h/", "https://h:443/", 13, 1}, {"file:///a", "file://localhost/b", 13, 1},
                 {"pict:///a", "pict://pictograms.example/b", 13, 1}, {"ftp://h/", "ftp://h:21/", 13, 0},
                 {"http://h/a", "http://h/a#x", 63, 1},   {"http://h/a", "http://h/b", 63, 0}};
  for (const auto& c : origins) {
    Atom a = Intern(c.a);
    Atom b = Intern(c.b);
    EXPECT_EQ(Url_IsSameOrigin(a, c.b, static_cast<int32_t>(std::strlen(c.b)), c.mask), c.same) << c.a << " " << c.b;
    // The atom form must give the same answer as the text form on each row.
    EXPECT_EQ(Url_IsSameOriginHandles(a, b, c.mask), c.same);
    Atom_Release(a);
    Atom_Release(b);
  }
}

// ---- Comparison with urllib.parse.urljoin --------------------------------------------------------

// The python answer in this library's canonical form: scheme and host lower-cased, default ports
// dropped, an empty path after an authority made "/", and spaces, high bytes and printable ASCII
// outside both classes ('|' excepted) escaped.
std::string Canonical(const std::string& url) {
  // Without a colon, npos + 1 wraps to 0, so the scheme comes out empty and the whole text goes
  // into rest.
  size_t colon = url.find(':');
  std::string scheme = url.substr(0, colon + 1);
  for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string rest = url.substr(colon + 1);
  std::string authority;
  if (rest.rfind("//", 0) == 0) {
    size_t end = rest.find_first_of("/?#", 2);
    if (end == std::string::npos) end = rest.size();
    authority = rest.substr(0, end);
    rest = rest.substr(end);
    size_t at = authority.find('@');
    // Lower-casing starts behind the '@', because userinfo keeps its case; without one it starts
    // behind the two slashes.
    for (size_t i = at == std::string::npos ? 2 : at + 1; i < authority.size(); ++i)
      authority[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(authority[i])));
    std::string port = scheme == "http:" ? ":80" : scheme == "https:" ? ":443" : "";
    // The port is matched with its colon at the end of the authority, so ":8080" is not taken for
    // ":80". The size test keeps the subtraction from wrapping around.
    if (!port.empty() && authority.size() > port.size() &&
        authority.compare(authority.size() - port.size(), port.size(), port) == 0)
      authority.resize(authority.size() - port.size());
    // This also covers a query or fragment straight after the authority: "?y=1" becomes "/?y=1".
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  }
  std::string escaped;
  for (unsigned char ch : rest) {
    // '%' is not in the list, so escapes already present are not escaped a second time.
    if (ch == ' ' || ch >= 0x80 || std::strchr("\"<>\\^`{}", ch) != nullptr) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      escaped += buf;
    } else {
      escaped += static_cast<char>(ch);
    }
  }
  return scheme + authority + escaped;
}

// Answers all pairs with a single python process, one line for each pair in the same order. If the
// file or the process cannot be opened the result is empty, which the callers notice by comparing
// sizes.
std::vector<std::string> RunUrljoin(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // input.
  std::string input = std::string(::testing::TempDir()) + "urljoin_input." + std::to_string(getpid()) + ".txt";
  FILE* f = std::fopen(input.c_str(), "wb");
  if (f == nullptr) return {};
  // Tab and newline separate the fields and the pairs, so no base or reference may contain either.
  for (const auto& p : pairs) std::fprintf(f, "%s\t%s\n", p.first.c_str(), p.second.c_str());
  std::fclose(f);
  std::string command = "python3 " TOBREL_SOURCE_DIR "/urlmime/tests/urljoin_table.py < " + input;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::vector<std::string> lines;
  std::string line;
  int ch;
  while ((ch = std::fgetc(pipe)) != EOF) {
    // A line counts only once its newline arrives; an empty answer still gives an entry, which
    // keeps answers and pairs aligned.
    if (ch == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(ch);
    }
  }
  pclose(pipe);
  std::remove(input.c_str());
  return lines;
}

// What python is given for a pair: "%2E" counts as a dot here, so python gets plain dots; and a
// network-path reference has its dot segments removed here (python keeps them), so python resolves
// its path against the root of its own authority.
std::pair<std::string, std::string> ForPython(const std::string& base, std::string ref) {
  // Each replacement shortens the text by two bytes, so the search ends; ".%2e" becomes "..".
  for (const char* form : {"%2E", "%2e"})
    for (size_t at; (at = ref.find(form)) != std::string::npos;) ref.replace(at, 3, ".");
  if (ref.rfind("//", 0) != 0) return {base, ref};
  size_t end = ref.find_first_of("/?#", 2);
  if (end == std::string::npos) end = ref.size();
  return {base.substr(0, base.find(':') + 1) + ref.substr(0, end) + "/", ref.substr(end)};
}

TEST_F(UrlTest, AgreesWithUrljoin) {
  const std::string rfcBase = "http://a/b/c/d;p?q";
  // RFC 3986 section 5.4.1 and 5.4.2.
  const char* rfc[] = {"g:h", "g", "./g", "g/", "/g", "?y", "g?y", "#s", "g#s", "g?y#s", ";x", "g;x", "g;x?y#s",
                       "", ".", "./", "..", "../", "../g", "../..", "../../", "../../g", "../../../g",
                       "../../../../g", "/./g", "/../g", "g.", ".g", "g..", "..g", "./../g", "./g/.", "g/./h",
                       "g/../h", "g;x=1/./y", "g;x=1/../y", "g?y/./x", "g?y/../x", "g#s/./x", "g#s/../x"};
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* r : rfc) pairs.emplace_back(rfcBase, r);
  // Generated references against a few bases.
  const char* bases[] = {"http://a/b/c/d;p?q", "http://Host.Example:8080/x/y/z", "https://h/", "http://h"};
  // The empty prefix is listed twice, so about a third of the references are relative paths.
  const char* prefixes[] = {"", "", "/", "//G.Example", "//u@h:80", "//h:443"};
  const char* segments[] = {"g", ".", "..", "%2E", "%2E%2E", ".%2e", "g.", "..g", "g", "a b", "\xC3\xA9", "x{y}"};
  const char* tails[] = {"", "?y=1", "#s", "?a/../b#c/./d", "/"};
  // A fixed seed and a private generator give the same 400 pairs on each run, so a failure can be
  // repeated.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // Takes the upper bits, since the low bits of such a generator repeat after short cycles.
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 400; ++i) {
    std::string ref = prefixes[next(6)];
    int count = 1 + static_cast<int>(next(4));
    for (int k = 0; k < count; ++k) {
      // The prefix "/" already supplies the slash before the first segment, while one with an
      // authority needs it added: "//h:443" and "g" give "//h:443/g". With an empty prefix the
      // first segment stays relative.
      if (k > 0 || (!ref.empty() && ref[0] == '/' && ref.size() > 1)) ref += "/";
      ref += segments[next(12)];
    }
    ref += tails[next(5)];
    pairs.emplace_back(bases[next(4)], ref);
  }
  // Python gets the rewritten pairs, while the library is tested on the originals, so both lists
  // are kept in the same order.
  std::vector<std::pair<std::string, std::string>> plain;
  for (const auto& p : pairs) plain.push_back(ForPython(p.first, p.second));
  std::vector<std::string> python = RunUrljoin(plain);
  // Stops the test here, because the loop below indexes the answers by pair number.
  ASSERT_EQ(python.size(), pairs.size()) << "python3 did not answer";
  int32_t compared = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(Resolve(pairs[i].first, pairs[i].second), Canonical(python[i]))
        << pairs[i].first << " + " << pairs[i].second << " (python: " << python[i] << ")";
    ++compared;
  }
  EXPECT_EQ(compared, static_cast<int32_t>(pairs.size()));

  // Where the two differ on purpose: python's answer, then ours.
  struct Deviation {
    // Each row has both answers and the registry options under which ours is expected.
    const char* base;
    const char* ref;
    const char* python;
    const char* ours;
    uint32_t registryOptions;
  } deviations[] = {
      // An authority with an empty path gets the root path.
      {"http://a/b/c/d;p?q", "//g", "http://g", "http://g/", 0},
      // A network-path reference loses its dot segments.
      {"http://a/b", "//g/./x/../y", "http://g/./x/../y", "http://g/y", 0},
      // Empty segments stay (python drops those inside a path).
      {"http://h/", "a//b", "http://h/a/b", "http://h/a//b", 0},
      // With the strict option a reference naming the base's scheme is absolute.
      {"http://a/b/c/d;p?q", "http:g", "http://a/b/c/g", "http:g", SCHEMEREG_STRICT},
      // "%2E" counts as a dot.
      {"http://a/b/c/d", "%2E%2E/g", "http://a/b/c/%2E%2E/g", "http://a/b/g", 0},
      // An unregistered scheme is one opaque path.
      {"foo://h/a/b", "c", "c", "foo:c", 0},
      {"foo://h/a/b", "foo://h/./c", "foo://h/./c", "foo://h/./c", 0},
      // Default ports go, scheme and host are lower-cased.
      {"http://a/", "HTTP://A:80/B", "http://A:80/B", "http://a/B", 0},
      // Spaces, high bytes and printable ASCII of neither class are escaped.
      {"http://a/", "b c\xC3\xA9<", "http://a/b c\xC3\xA9<", "http://a/b%20c%C3%A9%3C", 0},
  };
  pairs.clear();
  for (const Deviation& d : deviations) pairs.emplace_back(d.base, d.ref);
  // These pairs go to python without ForPython, because its differing answers are what the table
  // records.
  python = RunUrljoin(pairs);
  ASSERT_EQ(python.size(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Deviation& d = deviations[i];
    // Python's own answer is checked too, so a row whose difference has disappeared or changed is
    // noticed.
    EXPECT_EQ(python[i], d.python) << d.ref;
    // Set anew for each row, so the strict row does not affect the ones after it.
    registry_.options = d.registryOptions;
    EXPECT_EQ(Resolve(d.base, d.ref), d.ours) << d.ref;
  }
  registry_.options = 0;
}

}  // namespace
