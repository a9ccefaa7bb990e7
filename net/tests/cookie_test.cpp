// The cookie jar as tables: the domain rules, matching and paths, eviction by count, domain and
// size, expiry with a fake clock, ordering of the header, and the callback mode.
#include <gtest/gtest.h>

#include <string>

#include "foundation/text/atom.h"
#include "net/cookie.h"

namespace {

// The clock state sits at file scope because a clock callback receives only the TimeStamp to fill
// and no context pointer. Counted from 1 January 1970, day 20000 is 4 October 2024.
TimeStamp g_now = {20000, 0};
bool g_clockWorks = true;
// The time is written even when the clock is set to fail, so the return value alone tells the jar
// whether to use it.
int32_t FakeClock(TimeStamp* now) {
  *now = g_now;
  return g_clockWorks ? 1 : 0;
}

// Gives each test its own jar with the default limits. Tests drive it through Set, then look at
// the header text or the linked records, because a return of 0 doesn't show that a cookie was
// stored.
class CookieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Cookie_InitJar(&jar_, COOKIE_DEFAULT_LIMIT, COOKIE_DEFAULT_DOMAIN_LIMIT, COOKIE_DEFAULT_SIZE_LIMIT);
    Cookie_SetMode(&jar_, 1, nullptr, nullptr);
    // Installed after Cookie_InitJar, so that nothing the initialisation does to the jar can
    // replace the fake clock.
    jar_.clock = FakeClock;
    // The jar is new for each test but these globals are not: OrderExpiryAndReplacement leaves the
    // day at 21000, which would carry over into the next test without this reset.
    g_now = {20000, 0};
    g_clockWorks = true;
  }
  void TearDown() override { Cookie_Clear(&jar_); }

  // The atom is held only for the duration of the call. Refused cookies answer 0 as well, so
  // callers have to check Header or Count to learn what happened to the cookie.
  int32_t Set(const std::string& url, const std::string& text) {
    Atom atom = Atom_InternCStr(url.c_str());
    int32_t r = Cookie_Receive(&jar_, atom, text.data(), static_cast<int32_t>(text.size()));
    Atom_Release(atom);
    return r;
  }
  std::string Header(const std::string& url, int32_t secure = 0) {
    int32_t length = -1;
    MemHandle h = Cookie_BuildHeader(&jar_, url.data(), static_cast<int32_t>(url.size()), secure, &length);
    if (h == nullptr) return "<none>";
    // Copies by the reported length, not up to a terminator. If the call left length at -1, the
    // cast would give a huge size and the string constructor would throw.
    std::string s(static_cast<const char*>(h->block), static_cast<size_t>(length));
    Mem_FreeHandle(h);
    return s;
  }
  // Walks the list from the oldest record instead of trusting a counter, so it counts what is
  // really linked into the jar.
  int32_t Count() const {
    int32_t n = 0;
    for (CookieRecord* c = jar_.oldest; c != nullptr; c = c->next) ++n;
    return n;
  }

  CookieJar jar_;
};

TEST(CookieDomain, LabelRules) {
  // The rows pin these rules: one leading dot is ignored, but a second dot, an empty label or a
  // trailing dot fails. "example.com" is enough with two labels, while "example.name" needs a
  // third. Under "de" a two-letter second label fails and a three-letter one passes: "ab.de" gives
  // 0, "abc.de" gives 1. Digits need all four groups.
  struct Case {
    const char* domain;
    int32_t enough;
  } cases[] = {
      {"example.com", 1},    {".example.com", 1},   {"com", 0},           {".com", 0},
      {"co.uk", 0},          {"example.co.uk", 1},  {"a.b.uk", 1},        {"example.UK", 0},
      {"example.name", 0},   {"foo.example.name", 1}, {"example.fr", 1},  {"co.fr", 0},
      {"x.co.fr", 1},        {"1.2.3", 0},          {"1.2.3.4", 1},       {"..example.com", 0},
      {"a..example.com", 0}, {"", 0},               {".", 0},             {"example.com.", 0},
      {"example.museum", 1}, {"ab.de", 0},          {"abc.de", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cookie_DomainHasEnoughDots(c.domain, static_cast<int32_t>(strlen(c.domain))), c.enough) << c.domain;
  }
  struct Match {
    const char* domain;
    const char* host;
    int32_t matches;
  } matches[] = {
      {"example.com", "example.com", 1}, {"EXAMPLE.com", "example.COM", 1}, {"example.com", "www.example.com", 1},
      {"example.com", "wwwexample.com", 0}, {".example.com", "www.example.com", 1}, {".example.com", "example.com", 1},
      {".example.com", "xexample.com", 0}, {"www.example.com", "example.com", 0}, {"", "", 1}, {"", "a", 0},
  };
  for (const Match& m : matches) {
    EXPECT_EQ(Cookie_DomainMatches(m.domain, static_cast<int32_t>(strlen(m.domain)), m.host,
                                   static_cast<int32_t>(strlen(m.host))),
              m.matches)
        << m.domain << " " << m.host;
  }
}

TEST_F(CookieTest, AcceptingAndSending) {
  // Each row receives one cookie from setUrl and states the header for getUrl. Paths match as
  // plain prefixes, so /foo covers /foobar but not /fo. The max-age=0 row still sends its cookie,
  // which shows that this attribute does not expire it.
  struct Case {
    const char* setUrl;
    const char* text;
    const char* getUrl;
    const char* header;
  } cases[] = {
      {"http://www.example.com/a/b", "n=v", "http://www.example.com/a/c", "n=v"},
      {"http://www.example.com/a/b", "n=v", "http://sub.www.example.com/a/", "n=v"},  // host cookies reach subdomains
      {"http://www.example.com/a/b", "n=v", "http://www.example.com/", "<none>"},     // default path /a/
      {"http://www.example.com/", "  justvalue ; path=/", "http://www.example.com/x", "=justvalue"},
      {"http://www.example.com/", "n = a=b=c ;Path=\"/\"", "http://www.example.com/", "n=a=b=c"},
      {"http://www.example.com/", "n=v; domain=.example.com; path=/", "http://other.example.com/", "n=v"},
      {"http://www.example.com/", "n=v; domain=example.com; path=/", "http://example.com/", "n=v"},
      {"http://www.example.com/", "n=v; domain=other.com; path=/", "http://other.com/", "<none>"},
      {"http://www.example.co.uk/", "n=v; domain=.co.uk; path=/", "http://x.co.uk/", "<none>"},
      {"http://www.example.co.uk/", "n=v; domain=.example.co.uk; path=/", "http://x.example.co.uk/", "n=v"},
      {"http://10.1.2.3/", "n=v; domain=1.2.3; path=/", "http://10.1.2.3/", "<none>"},
      {"http://www.example.com/", "n=v; path=/foo", "http://www.example.com/foobar", "n=v"},
      {"http://www.example.com/", "n=v; path=/foo", "http://www.example.com/fo", "<none>"},
      {"http://www.example.com/", "n=v; secure; path=/", "http://www.example.com/", "<none>"},
      {"http://www.example.com/", "=; path=/", "http://www.example.com/", "<none>"},
      {"ftp://www.example.com/", "n=v; path=/", "http://www.example.com/", "<none>"},
      {"http://www.example.com/", "n=v; max-age=0; version=1; path=/", "http://www.example.com/", "n=v"},
      {"http://www.example.com/", "n=\"quoted, with comma\"; path=/", "http://www.example.com/", "n=\"quoted, with comma\""},
      // A line break or another control character in the name or value would break the request's
      // header block: such a cookie is refused; a tab is kept.
      {"http://www.example.com/", "n=v\r\nX-Injected: 1", "http://www.example.com/", "<none>"},
      {"http://www.example.com/", "n=v\nX-Injected: 1; path=/", "http://www.example.com/", "<none>"},
      {"http://www.example.com/", "n\r\nX: 1=v; path=/", "http://www.example.com/", "<none>"},
      {"http://www.example.com/", "n=a\x7f; path=/", "http://www.example.com/", "<none>"},
      {"http://www.example.com/", "n=a\tb; path=/", "http://www.example.com/", "n=a\tb"},
  };
  for (const Case& c : cases) {
    Cookie_Clear(&jar_);
    EXPECT_EQ(Set(c.setUrl, c.text), 0) << c.text;
    EXPECT_EQ(Header(c.getUrl), c.header) << c.text << " -> " << c.getUrl;
  }
  Cookie_Clear(&jar_);
  // The table asks with secure at 0, where a secure cookie can only be absent. Here the flag is 1
  // and the same kind of cookie has to appear.
  Set("https://www.example.com/", "s=1; secure; path=/");
  EXPECT_EQ(Header("https://www.example.com/", 1), "s=1");
}

TEST_F(CookieTest, OrderExpiryAndReplacement) {
  Set("http://h.example.com/", "a=1; path=/");
  Set("http://h.example.com/", "b=2; path=/x/y");
  Set("http://h.example.com/", "c=3; path=/x");
  Set("http://h.example.com/", "d=4; path=/");
  // Longer paths go first: /x/y, then /x, then the two cookies at /. Those two tie, so the older a
  // precedes d.
  EXPECT_EQ(Header("http://h.example.com/x/y/z"), "b=2; c=3; a=1; d=4");
  // Sending moves the cookies to the newest end in that order; equal paths keep it.
  Set("http://h.example.com/", "e=5; path=/");
  EXPECT_EQ(Header("http://h.example.com/"), "a=1; d=4; e=5");
  // Same domain, path and name replaces; a past expiry deletes.
  Set("http://h.example.com/", "a=new; path=/");
  // The replacement counts as the newest cookie and does not keep its predecessor's place, so a
  // moves from the front to behind e.
  EXPECT_EQ(Header("http://h.example.com/"), "d=4; e=5; a=new");
  Set("http://h.example.com/", "d=gone; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(Header("http://h.example.com/"), "e=5; a=new");
  // A future expiry lives until the clock passes it; an unreadable one leaves a session cookie.
  TimeStamp later = g_now;
  later.day += 1;
  // 28 October 2024 is day 20024, which lies ahead of the current day 20000 and between the two
  // days tried below. The quotes around the date must not stop it from being read.
  Set("http://h.example.com/", "t=1; path=/t; expires=\"Wed, 28 Oct 2024 10:00:00 GMT\"");
  Set("http://h.example.com/", "u=1; path=/t; expires=never");
  g_now.day = 19000;  // before 2024
  EXPECT_EQ(Header("http://h.example.com/t"), "t=1; u=1; e=5; a=new");
  g_now.day = 21000;
  EXPECT_EQ(Header("http://h.example.com/t"), "u=1; e=5; a=new");
}

TEST_F(CookieTest, Limits) {
  // One host sends 21 cookies against a limit of 20 for a domain, so the last one pushes out the
  // oldest.
  for (int32_t i = 0; i < 21; ++i) Set("http://one.example.com/", "c" + std::to_string(i) + "=v; path=/");
  EXPECT_EQ(Count(), 20);
  EXPECT_EQ(Header("http://one.example.com/").substr(0, 8), "c1=v; c2");  // c0 went
  Cookie_Clear(&jar_);
  // Ten cookies go to each host, well below the limit for a domain, so only the total of 1,000 can
  // evict. The 1,001st cookie removes c0, and h0 keeps c1 to c9.
  for (int32_t i = 0; i < 1001; ++i) {
    Set("http://h" + std::to_string(i / 10) + ".example.com/", "c" + std::to_string(i) + "=v; path=/");
  }
  EXPECT_EQ(Count(), 1000);
  EXPECT_EQ(Header("http://h0.example.com/"), "c1=v; c2=v; c3=v; c4=v; c5=v; c6=v; c7=v; c8=v; c9=v");
  Cookie_Clear(&jar_);
  EXPECT_EQ(Set("http://h.example.com/", "n=" + std::string(4094, 'v')), 0);
  EXPECT_EQ(Set("http://h.example.com/", "m=" + std::string(4096, 'v')), 0);  // over 4,096: refused, silently
  EXPECT_EQ(Count(), 1);
  // The name and value count but the equals sign does not: 1 + 4094 = 4095. In the same way
  // "x=12345" below counts as 6.
  EXPECT_EQ(jar_.storedBytes, 4095);
  // A byte limit evicts the oldest first.
  Set("http://h.example.com/", "x=12345");
  // Lowering the limit evicts at once, without waiting for another cookie. The total is 4095 + 6 =
  // 4101, and dropping the older cookie leaves 6, which is under 100.
  Cookie_SetByteLimit(&jar_, 100);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(jar_.storedBytes, 6);
  // A domain whose length does not fit 16 bits is refused.
  std::string host(70000, 'a');
  EXPECT_EQ(Set("http://" + host + ".example.com/", "n=v"), 0);
  EXPECT_EQ(Count(), 1);
}

TEST_F(CookieTest, WithoutAClockAndCallbackMode) {
  g_clockWorks = false;
  Set("http://h.example.com/", "a=1; path=/");
  Set("http://h.example.com/", "a=2; path=/; expires=Wed, 28 Oct 2037 10:00:00 GMT");
  // Even a=1, which has no expiry to compare, is absent while the clock fails.
  EXPECT_EQ(Header("http://h.example.com/"), "<none>");  // both dropped
  g_clockWorks = true;
  // A lambda converts to a plain function pointer only if it captures nothing, so the text seen
  // and the answer to give travel through the context pointer.
  struct Seen {
    std::string text;
    int32_t answer;
  } seen{"", 0};
  auto callback = [](CookieJar*, Atom, const char* text, int32_t length, void* context) -> int32_t {
    Seen* s = static_cast<Seen*>(context);
    s->text.assign(text, static_cast<size_t>(length));
    return s->answer;
  };
  Cookie_SetMode(&jar_, 0, callback, &seen);
  // The callback's answer decides the result: 0 turns into -1 and 1 into 0. Neither stores
  // anything in the jar, as the count of 0 below shows.
  EXPECT_EQ(Set("http://h.example.com/", "k=v"), -1);
  seen.answer = 1;
  EXPECT_EQ(Set("http://h.example.com/", "k=w"), 0);
  EXPECT_EQ(seen.text, "k=w");
  EXPECT_EQ(Count(), 0);
  Cookie_SetMode(&jar_, 5, nullptr, nullptr);
  EXPECT_EQ(Set("http://h.example.com/", "k=w"), 0);
}

TEST_F(CookieTest, OutOfMemory) {
  Mem_SetDebugFailAt(1, 0);
  Atom url = Atom_InternCStr("http://h.example.com/");
  Mem_SetDebugFailAt(0, 0);
  // Interning may or may not have needed the failing allocation, so both outcomes are accepted.
  // The atom has to exist before the next failure is armed, so that the failure hits Cookie_Parse.
  if (url == nullptr) url = Atom_InternCStr("http://h.example.com/");
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Cookie_Parse(&jar_, url, "n=v", 3), -6);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(Count(), 0);
  // A full domain loses none of its cookies to a newcomer that cannot be stored.
  for (int32_t i = 0; i < 20; ++i) Set("http://h.example.com/", "c" + std::to_string(i) + "=v; path=/");
  Mem_SetDebugFailAt(1, 0);
  // The domain already holds its 20 cookies, so storing another means evicting c0. The new record
  // has to be obtained before that eviction, or a failure would cost the old cookie.
  EXPECT_EQ(Cookie_Parse(&jar_, url, "n=v", 3), -6);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(Count(), 20);
  EXPECT_EQ(Header("http://h.example.com/").substr(0, 9), "c0=v; c1=");
  Atom_Release(url);
}

}  // namespace

namespace {

// HttpOnly cookies go with requests but never into the header a script reads; secure cookies only
// over a secure channel either way.
TEST_F(CookieTest, HttpOnlyCookiesAreLeftOutForScripts) {
  ASSERT_EQ(Set("http://h.example.com/", "plain=1"), 0);
  ASSERT_EQ(Set("http://h.example.com/", "session=2; HttpOnly"), 0);
  ASSERT_EQ(Set("http://h.example.com/", "both=3; httponly; secure"), 0);
  EXPECT_EQ(Header("http://h.example.com/"), "plain=1; session=2");
  // The header before this one moved plain and session to the newest end. That left both as the
  // oldest, and since the paths are equal it now comes first.
  EXPECT_EQ(Header("http://h.example.com/", COOKIE_HEADER_SECURE), "both=3; plain=1; session=2");
  EXPECT_EQ(Header("http://h.example.com/", COOKIE_HEADER_FOR_SCRIPT), "plain=1");
  EXPECT_EQ(Header("http://h.example.com/", COOKIE_HEADER_FOR_SCRIPT | COOKIE_HEADER_SECURE), "plain=1");
}

}  // namespace
