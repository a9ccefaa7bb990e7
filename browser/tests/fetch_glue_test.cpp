// The HTTP fetch glue over the real load manager and net's client, against the scripted peer of
// the networking tests on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "browser/loading.h"
#include "foundation/containers/tree.h"
#include "foundation/heap/arena.h"
#include "foundation/port/date_time.h"
#include "foundation/text/atom.h"
#include "foundation/text/str_handle.h"
#include "net/http_client.h"
#include "net/load_manager.h"
#include "net/load_records.h"
#include "browser/tests/fake_http_cache.h"
#include "browser/tests/fetch_glue_fixture.h"
#include "net/tests/net_test_support.h"
#include "urlmime/mime_registry.h"
#include "urlmime/url_scheme.h"

namespace {

TEST_F(FetchGlueTest, GlueStartsWithItsSettings) {
  EXPECT_EQ(glue_.readSize, 2048);
  EXPECT_EQ(glue_.version, 2);
  EXPECT_EQ(glue_.retryPolicy, 6u);
  EXPECT_EQ(glue_.flags, 3u);
  EXPECT_EQ(glue_.defaultFreshness, -1);
  EXPECT_EQ(glue_.concurrencyLimit, -1);
  EXPECT_EQ(glue_.running, 0);
  EXPECT_EQ(glue_.ops.open, &Ldr_FetchOpen);
  EXPECT_EQ(glue_.ops.userWord1, reinterpret_cast<intptr_t>(&mime_));
  EXPECT_EQ(glue_.ops.userWord2, reinterpret_cast<intptr_t>(&schemes_));
  EXPECT_EQ(glue_.cacheOps.nextDeadline(&glue_), 0x7fffffff);
  EXPECT_EQ(Str_HandleLength(glue_.extraHeaders), 0);
}

TEST_F(FetchGlueTest, BodiesArrive) {
  const std::string big(70000, 'x');
  ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
                          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
                          "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n" + big,
                          "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
  struct Case {
    const char* path;
    std::string body;
  } cases[] = {{"/length", "hello"}, {"/chunked", "abcde"}, {"/big", big}, {"/empty", ""}};
  for (const Case& c : cases) {
    LoadHandle* h = Open(Base(server) + c.path);
    Run();
    const Outcome o = Of(h);
    EXPECT_EQ(o.status, 200) << c.path;
    EXPECT_FALSE(o.failed) << c.path;
    EXPECT_EQ(o.body.size(), c.body.size()) << c.path;
    EXPECT_TRUE(o.body == c.body) << c.path;
    EXPECT_EQ(h->entry->phase, 6) << c.path;
  }
  EXPECT_EQ(glue_.running, 0);
}

// Each redirect answer is followed by ECHO, whose body is the request that followed it.
TEST_F(FetchGlueTest, RedirectsChangeTheMethodAsTheirStatusSays) {
  struct Case {
    int32_t status;
    const char* expectLine;
    bool keepsBody;
  } cases[] = {{301, "GET /next ", false}, {302, "GET /next ", false}, {303, "GET /next ", false},
               {307, "POST /next ", true}};
  for (const Case& c : cases) {
    ScriptedServer server({{"HTTP/1.1 " + std::to_string(c.status) + " Moved\r\nLocation: /next\r\nContent-Length: 3\r\n\r\nold",
                            "ECHO"}});
    LoadHandle* h = Open(Base(server) + "/first", LOAD_METHOD_POST, "a=1&b=2");
    Run();
    const Outcome o = Of(h);
    EXPECT_EQ(o.status, 200) << c.status;
    EXPECT_EQ(o.url, Base(server) + "/next") << c.status;
    EXPECT_EQ(o.body.rfind(c.expectLine, 0), 0u) << c.status << " " << o.body;
    EXPECT_EQ(o.body.find("a=1&b=2") != std::string::npos, c.keepsBody) << c.status;
    EXPECT_EQ(o.body.find("Content-Length") != std::string::npos, c.keepsBody) << c.status;
    EXPECT_EQ(h->entry->method, c.keepsBody ? LOAD_METHOD_POST : LOAD_METHOD_GET);
    Req_FreeHandle(h);
    handles_.clear();
  }
}

// A reduced referrer is sent without its fragment; otherwise as the referrer policy gives it.
TEST_F(FetchGlueTest, AReducedReferrerGoesWithoutItsFragment) {
  for (const bool reduce : {false, true}) {
    ScriptedServer server({{"ECHO"}});
    glue_.flags = reduce ? glue_.flags | FETCH_GLUE_REDUCE_REFERRER : glue_.flags & ~FETCH_GLUE_REDUCE_REFERRER;
    Atom url = Atom_InternCStr((Base(server) + "/page").c_str());
    Atom referrer = Atom_InternCStr("http://a.test/from?q=1#part");
    LoadRequest request{};
    ASSERT_EQ(Req_Init(&request, &manager_, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, referrer, url, 0, nullptr), 0);
    Atom_Release(url);
    Atom_Release(referrer);
    LoadHandle* h = nullptr;
    ASSERT_EQ(Req_Open(&manager_, &request, &h), 0);
    Req_Dispose(&request);
    handles_.push_back(h);
    Run();
    const std::string sent = reduce ? "Referer: http://a.test/from?q=1\r\n" : "Referer: http://a.test/from?q=1#part\r\n";
    EXPECT_NE(Of(h).body.find(sent), std::string::npos) << reduce << " " << Of(h).body;
    Req_FreeHandle(h);
    handles_.clear();
  }
}

TEST_F(FetchGlueTest, RedirectsThatEndTheLoad) {
  std::vector<std::string> loop(32, "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
  struct Case {
    std::vector<std::string> answers;
    int32_t error;
  } cases[] = {
      {{"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"}, -180},
      {{"HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n"}, -180},
      {{"HTTP/1.1 301 Moved\r\nLocation: FILE:/etc/passwd\r\nContent-Length: 0\r\n\r\n"}, -180},
      {{"HTTP/1.1 307 Moved\r\nLocation: widget://pkg/index.html\r\nContent-Length: 0\r\n\r\n"}, -180},
      {loop, -598},
  };
  int32_t asked = 0;
  Ldr_SetRedirectHook(
      &glue_, [](FetchRecord*, int32_t, int32_t, int32_t, Atom, Atom, void* context) {
        ++*static_cast<int32_t*>(context);
        return 0;
      },
      &asked);
  glue_.flags |= FETCH_GLUE_ASK_REDIRECT;
  for (const Case& c : cases) {
    ScriptedServer server({c.answers});
    asked = 0;
    LoadHandle* h = Open(Base(server) + "/loop");
    Run();
    const Outcome o = Of(h);
    EXPECT_TRUE(o.failed) << c.error;
    EXPECT_EQ(o.error, c.error);
    // A local target is refused before the host is asked.
    EXPECT_EQ(asked, c.error == -598 ? manager_.redirectLimit : 0);
    Req_FreeHandle(h);
    handles_.clear();
  }
}

// A redirect goes only from http(s) to http(s): a script, mail or inline target ends the load with the
// refusal at once, without the host being asked and whatever the connection (kept open here, as a
// keep-alive server leaves it).
TEST_F(FetchGlueTest, RedirectsOnlyToTheNetwork) {
  const char* targets[] = {"javascript:alert(1)", "mailto:someone@example.test", "vbscript:msgbox(1)",
                           "data:text/html,<p>inline</p>", "about:blank", "ftp://example.test/f"};
  for (const char* target : targets) {
    ScriptedServer server({{std::string("HTTP/1.1 302 Found\r\nLocation: ") + target +
                            "\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nmoved"}});
    LoadHandle* h = Open(Base(server) + "/away");
    Run();
    const Outcome o = Of(h);
    EXPECT_TRUE(o.failed) << target;
    EXPECT_EQ(o.error, -180) << target;
    EXPECT_EQ(o.url, Base(server) + "/away") << target;
    Req_FreeHandle(h);
    handles_.clear();
  }
  // https is the network too.
  ScriptedServer server({{"HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:1/s\r\nContent-Length: 0\r\n\r\n"}});
  LoadHandle* h = Open(Base(server) + "/secure");
  Run();
  EXPECT_EQ(Of(h).url, "https://127.0.0.1:1/s");
}

TEST_F(FetchGlueTest, TheHostDecidesOnTheStartAndOnRedirects) {
  struct Host {
    std::vector<FetchRecord*> starts;
    std::vector<FetchRecord*> redirects;
    int32_t startAnswer = -2;
  } host;
  Ldr_SetPreStartHook(
      &glue_, [](FetchRecord* fetch, Atom, int32_t, PostBody*, void* context) {
        auto* h = static_cast<Host*>(context);
        h->starts.push_back(fetch);
        return h->startAnswer;
      },
      &host);
  Ldr_SetRedirectHook(
      &glue_, [](FetchRecord* fetch, int32_t, int32_t, int32_t, Atom, Atom, void* context) {
        static_cast<Host*>(context)->redirects.push_back(fetch);
        return -2;
      },
      &host);
  glue_.flags |= FETCH_GLUE_ASK_REDIRECT;
  ScriptedServer server({{"HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n", "ECHO",
                          "HTTP/1.1 302 Found\r\nLocation: /c\r\nContent-Length: 0\r\n\r\n"}});
  // Accepted start, redirect answered with another target.
  LoadHandle* h = Open(Base(server) + "/a");
  int32_t loading = 0;
  for (int i = 0; i < 5; ++i) Req_StepManager(&manager_, &loading);
  ASSERT_EQ(host.starts.size(), 1u);
  EXPECT_EQ(host.starts[0]->txn, nullptr);
  EXPECT_EQ(host.starts[0]->state, FETCH_WAITING);
  Ldr_AcceptPreStart(host.starts[0]);
  for (int i = 0; i < 20000 && host.redirects.empty(); ++i) {
    Req_StepManager(&manager_, &loading);
    AwaitPeer(&glue_.client.connections, false, 20);
  }
  ASSERT_EQ(host.redirects.size(), 1u);
  Atom other = Atom_InternCStr((Base(server) + "/other").c_str());
  host.startAnswer = 0;
  Ldr_AnswerRedirect(host.redirects[0], LOAD_METHOD_GET, other);
  Atom_Release(other);
  Run();
  Outcome o = Of(h);
  EXPECT_EQ(o.url, Base(server) + "/other");
  EXPECT_EQ(o.body.rfind("GET /other ", 0), 0u) << o.body;
  Req_FreeHandle(h);
  handles_.clear();
  // A refused redirect and a refused start.
  host.redirects.clear();
  h = Open(Base(server) + "/d");
  for (int i = 0; i < 20000 && host.redirects.empty(); ++i) {
    Req_StepManager(&manager_, &loading);
    AwaitPeer(&glue_.client.connections, false, 20);
  }
  ASSERT_EQ(host.redirects.size(), 1u);
  Ldr_RefuseRedirect(host.redirects[0]);
  Run();
  EXPECT_EQ(Of(h).error, -179);
  Req_FreeHandle(h);
  handles_.clear();
  host.startAnswer = 1;
  h = Open(Base(server) + "/e");
  Run();
  EXPECT_EQ(Of(h).error, -185);
  EXPECT_TRUE(Of(h).failed);
}

TEST_F(FetchGlueTest, TheThirdLoadWaitsUnderALimitOfTwo) {
  ScriptedServer server({{"ECHO", "ECHO", "ECHO"}});
  glue_.concurrencyLimit = 2;
  LoadHandle* a = Open(Base(server) + "/1");
  LoadHandle* b = Open(Base(server) + "/2");
  LoadHandle* c = Open(Base(server) + "/3");
  int32_t loading = 0;
  Req_StepManager(&manager_, &loading);
  auto fetchOf = [](LoadHandle* h) { return static_cast<FetchRecord*>(h->entry->instance); };
  EXPECT_EQ(glue_.running, 2);
  EXPECT_NE(fetchOf(a)->txn, nullptr);
  EXPECT_NE(fetchOf(b)->txn, nullptr);
  EXPECT_EQ(fetchOf(c)->txn, nullptr);
  int32_t most = 0;
  for (int32_t i = 0; i < 20000; ++i) {
    if ((a->entry->flags & b->entry->flags & c->entry->flags & ENTRY_COMPLETE)) break;
    const int32_t delay = Req_StepManager(&manager_, &loading);
    most = std::max(most, glue_.running);
    AwaitPeer(&glue_.client.connections, false, delay < 50 ? delay : 50);
  }
  EXPECT_LE(most, 2);
  for (LoadHandle* h : {a, b, c}) EXPECT_EQ(Of(h).status, 200);
  EXPECT_EQ(glue_.running, 0);
}

TEST_F(FetchGlueTest, CacheOnlyWithoutACopyFails) {
  LoadHandle* h = Open("http://127.0.0.1:1/none", LOAD_METHOD_GET, "", LOAD_CACHE_ONLY);
  EXPECT_EQ(h->entry->error, -186);
  Run();
  EXPECT_TRUE(Of(h).failed);
  EXPECT_EQ(Of(h).error, -186);
}

TEST_F(FetchGlueTest, PostConfirmation) {
  struct Case {
    int32_t method;
    const char* post;
    uint32_t flags;
    int32_t expect;
  } cases[] = {{LOAD_METHOD_POST, "x=1", LOAD_CACHE_DEFAULT | 0x4000, 1},
               {LOAD_METHOD_POST, "x=1", LOAD_CACHE_DEFAULT | 0x10000, 1},
               {LOAD_METHOD_POST, "x=1", LOAD_CACHE_DEFAULT, 0},
               {LOAD_METHOD_GET, "", LOAD_CACHE_DEFAULT | 0x4000, 0}};
  for (const Case& c : cases) {
    LoadHandle* h = Open("http://127.0.0.1:1/p", c.method, c.post, c.flags);
    EXPECT_EQ(Ldr_NeedsPostConfirm(static_cast<FetchRecord*>(h->entry->instance)), c.expect) << c.flags;
    Req_FreeHandle(h);
    handles_.clear();
  }
}

}  // namespace

namespace {

// One copy the cache slots may report, as the decision sees it.
struct DecisionCopy {
  bool found = false;
  bool readable = true;
  FetchValidators validators{};
};
DecisionCopy g_copy;

int32_t LookupCopy(FetchGlue*, Atom, int32_t, PostBody*, int32_t, int32_t* kind, void** item) {
  *kind = g_copy.found ? 0x20002 : 0;
  *item = g_copy.found ? &g_copy : nullptr;
  return g_copy.found ? 1 : 0;
}
int32_t ReadCopy(FetchGlue*, int32_t, void*, FetchValidators* out) {
  if (!g_copy.readable) return 0;
  *out = g_copy.validators;
  return 1;
}

TEST_F(FetchGlueTest, CacheDecisionByModeAndLookupFlags) {
  glue_.cacheOps.lookup = LookupCopy;
  glue_.cacheOps.readValidators = ReadCopy;
  TimeStamp now{};
  Time_Now(&now);
  TimeStamp later = now, earlier = now;
  later.day += 1;
  earlier.day -= 1;
  enum { NONE = -1 };
  struct Case {
    uint32_t mode;
    uint32_t lookup;
    bool https;
    int32_t method;
    int32_t copyFlags;  // NONE: no copy
    int32_t expiryKind;
    bool fresh;
    int32_t expect;
  } cases[] = {
      {0x200, 0, false, 1, 0, 1, true, 0},       // reload: never looked up
      {0x700, 0, false, 1, 0, 1, true, 0},       // no cache
      {0x400, 0, true, 1, 0, 1, true, 0},        // https stays on the network
      {0x500, 0, true, 1, 0, 1, true, 2},        // unless the mode prefers the cache
      {0x600, 0, true, 1, 0, 0, false, 2},
      {0x600, 0, false, 1, NONE, 0, false, 3},   // cache only without a copy
      {0x400, 0, false, 1, NONE, 0, false, 0},
      {0x600, 0, false, 1, 2, 0, false, 2},      // must revalidate still serves a cache-only load
      {0x400, 0, false, 1, 2, 1, true, 0},       // must revalidate counts as not found
      {0x400, 1, false, 1, 2, 0, false, 1},      // unless accepted: revalidate
      {0x500, 0, false, 1, 0, 0, false, 2},
      {0x500, 0, false, 1, 16, 1, true, 1},      // a partial copy is revalidated
      {0x400, 0, false, 1, 32, 0, false, 2},     // confirmed by the server
      {0x900, 0, false, 1, 0, 1, true, 1},
      {0x400, 0, false, 1, 0, 1, true, 2},       // fresh
      {0x400, 0, false, 1, 128, 1, true, 1},     // fresh but marked stale
      {0x400, 0, false, 1, 0, 1, false, 1},      // expired
      {0x400, 0, false, 1, 0, 2, true, 1},       // expiry kind 2
      {0x500, 0, false, 1, 0, 2, true, 1},
      {0x500, 1, false, 1, 0, 2, true, 2},
      {0x900, 0, false, 3, 0, 1, true, 0},       // no conditional POST
      {0x500, 0, false, 3, 0, 1, true, 2},
      {0x400, 4, false, 1, 0, 1, true, 0},       // not looked up
      {0x600, 4, false, 1, 0, 1, true, 3},
  };
  Atom plain = Atom_InternCStr("http://c.test/a");
  Atom secure = Atom_InternCStr("https://c.test/a");
  for (const Case& c : cases) {
    g_copy = DecisionCopy{};
    g_copy.found = c.copyFlags != NONE;
    g_copy.validators.flags = c.copyFlags == NONE ? 0 : static_cast<uint32_t>(c.copyFlags);
    g_copy.validators.expiryKind = c.expiryKind;
    g_copy.validators.expiry = c.fresh ? later : earlier;
    int32_t kind = -1;
    EXPECT_EQ(Ldr_FetchCacheDecision(&glue_, c.https ? secure : plain, c.method, nullptr, c.mode, c.lookup, &kind),
              c.expect)
        << std::hex << c.mode << " " << c.lookup << " " << c.copyFlags;
    EXPECT_EQ(kind, c.expect == 1 || c.expect == 2 ? 0x20002 : 0) << std::hex << c.mode;
  }
  // Validators that cannot be read.
  g_copy = DecisionCopy{};
  g_copy.found = true;
  g_copy.readable = false;
  int32_t kind = -1;
  EXPECT_EQ(Ldr_FetchCacheDecision(&glue_, plain, 1, nullptr, 0x400, 0, &kind), -6);
  // With https allowed by the glue, an https copy counts like any other.
  g_copy.readable = true;
  g_copy.validators.expiryKind = 1;
  g_copy.validators.expiry = later;
  glue_.flags |= FETCH_GLUE_CACHE_HTTPS;
  EXPECT_EQ(Ldr_FetchCacheDecision(&glue_, secure, 1, nullptr, 0x400, 0, &kind), 2);
  Atom_Release(plain);
  Atom_Release(secure);
}

}  // namespace

namespace {

// Each allocation of an open failed in turn: the open gives -6 and leaves nothing behind.
TEST_F(FetchGlueTest, EachAllocationOfAnOpenFailedInTurn) {
  Atom url = Atom_InternCStr("http://127.0.0.1:1/alloc");
  int32_t freeBefore = 0, largest = 0;
  Mem_GetFreeStats(&freeBefore, &largest);
  bool opened = false;
  for (int32_t n = 1; n < 200 && !opened; ++n) {
    LoadRequest request{};
    ASSERT_EQ(Req_Init(&request, &manager_, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, url, 0, nullptr), 0);
    LoadHandle* handle = nullptr;
    Mem_SetDebugFailAt(n, 0);
    const int32_t result = Req_Open(&manager_, &request, &handle);
    Mem_SetDebugFailAt(0, 0);
    Req_Dispose(&request);
    if (result == 0) {
      ASSERT_NE(handle, nullptr);
      EXPECT_NE(handle->entry->instance, nullptr);
      opened = true;
      Req_FreeHandle(handle);
    } else {
      EXPECT_EQ(result, -6) << n;
      EXPECT_EQ(handle, nullptr) << n;
    }
    int32_t freeAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largest);
    EXPECT_EQ(freeAfter, freeBefore) << n;
  }
  EXPECT_TRUE(opened);
  Atom_Release(url);
}

}  // namespace

namespace {

// Each allocation of the polls that run a load failed in turn: the load ends, failed with -6, or
// (where the failed allocation was one the client can do without) complete with the whole body.
TEST_F(FetchGlueTest, EachAllocationOfAPollFailedInTurn) {
  constexpr int32_t kRounds = 80;
  std::vector<std::string> answers(kRounds + 1, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  ScriptedServer server({answers});
  int32_t failures = 0;
  for (int32_t n = 1; n <= kRounds; ++n) {
    LoadHandle* h = Open(Base(server) + "/p" + std::to_string(n));
    Mem_SetDebugFailAt(n, 0);
    Run();
    Mem_SetDebugFailAt(0, 0);
    const Outcome o = Of(h);
    if (o.failed) {
      ++failures;
      EXPECT_EQ(o.error, -6) << n;
    } else {
      EXPECT_EQ(o.body, "hello") << n;
    }
    EXPECT_EQ(glue_.running, 0) << n;
    Req_FreeHandle(h);
    handles_.clear();
  }
  EXPECT_GT(failures, 0);
}

}  // namespace

namespace {

// The host side of challenges: the authenticate hook keeps the question, the test answers it.
struct AuthHost {
  int32_t asked = 0;
  FetchRecord* waiting = nullptr;
  int32_t scheme = -1;
  std::string realm;
  std::string challenge;
  int32_t proxy = 0;
  Atom proxyHost = nullptr;  // as the hook was given it, valid while the client keeps its proxy
  int32_t proxyPort = 0;
  int32_t answer = 0;  // what the hook returns
};

int32_t AskHost(FetchRecord* fetch, int32_t proxy, int32_t scheme, const char* challenge, const char* realm, Atom,
                Atom proxyHost, int32_t proxyPort, void* context) {
  auto* host = static_cast<AuthHost*>(context);
  host->asked++;
  host->proxy = proxy;
  host->proxyHost = proxyHost;
  host->proxyPort = proxyPort;
  host->scheme = scheme;
  host->realm = realm;
  host->challenge = challenge;
  if (host->answer == 0) host->waiting = fetch;
  return host->answer;
}

class FetchAuthTest : public FetchGlueTest {
 protected:
  void SetUp() override {
    FetchGlueTest::SetUp();
    Ldr_SetAuthHook(&glue_, AskHost, &host_);
    glue_.flags |= FETCH_GLUE_ASK_AUTH;
  }
  // Runs the loads, answering every question with ann's credentials.
  void RunAnswering() {
    for (int32_t i = 0; i < 20000; ++i) {
      bool all = true;
      for (LoadHandle* h : handles_) all = all && (h->entry->flags & ENTRY_COMPLETE);
      if (all) return;
      if (host_.waiting != nullptr) {
        FetchRecord* fetch = host_.waiting;
        host_.waiting = nullptr;
        MemHandle user = Str_NewHandleFromCStr("ann");
        MemHandle password = Str_NewHandleFromCStr("secret");
        const int32_t stored = Ldr_AnswerAuth(fetch, host_.scheme, host_.proxy, host_.challenge.c_str(),
                                              host_.realm.c_str(), user, password, host_.proxyHost, host_.proxyPort, 1, 1);
        // Out of memory the answer cancels the challenge, which then is the load's result.
        if (!answerMayFail_) {
          EXPECT_EQ(stored, 1);
        }
        Mem_FreeHandle(user);
        Mem_FreeHandle(password);
      }
      int32_t loading = 0;
      const int32_t delay = Req_StepManager(&manager_, &loading);
      // At least a moment each round, as in Run: a busy machine's peer thread is not outrun.
      AwaitPeer(&glue_.client.connections, false, delay < 2 ? 2 : delay < 50 ? delay : 50);
    }
    FAIL() << "the loads did not end";
  }
  AuthHost host_;
  bool answerMayFail_ = false;
};

const char kBasic401[] = "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"Private\"\r\nContent-Length: 4\r\n\r\nnope";

// Challenges that end the load as they are, and one the host is not asked about.
TEST_F(FetchAuthTest, ChallengesThatCannotBeAnswered) {
  struct Case {
    const char* response;
    bool hookEnabled;
    int32_t error;
    int32_t asked;
  } cases[] = {
      {"HTTP/1.1 401 No\r\nContent-Length: 0\r\n\r\n", true, -183, 0},
      {"HTTP/1.1 401 No\r\nWWW-Authenticate: Negotiate abc\r\nContent-Length: 0\r\n\r\n", true, -184, 0},
      {"HTTP/1.1 401 No\r\nWWW-Authenticate: Basic charset=\"UTF-8\"\r\nContent-Length: 0\r\n\r\n", true, -182, 0},
      {kBasic401, false, 0, 0},  // no hook enabled: failed
  };
  for (const Case& c : cases) {
    ScriptedServer server({{c.response}});
    host_ = AuthHost{};
    glue_.flags = c.hookEnabled ? (glue_.flags | FETCH_GLUE_ASK_AUTH) : (glue_.flags & ~FETCH_GLUE_ASK_AUTH);
    LoadHandle* h = Open(Base(server) + "/p");
    Run();
    const Outcome o = Of(h);
    EXPECT_TRUE(o.failed) << c.response;
    if (c.error != 0) {
      EXPECT_EQ(o.error, c.error) << c.response;
    }
    EXPECT_EQ(o.status, 401) << c.response;
    EXPECT_EQ(host_.asked, c.asked) << c.response;
    EXPECT_TRUE(h->entry->response->flags & RESP_NO_STORE) << c.response;
    Req_FreeHandle(h);
    handles_.clear();
  }
  // The host without credentials (-181): the challenge response is the result.
  ScriptedServer server({{kBasic401}});
  host_ = AuthHost{};
  host_.answer = -181;
  glue_.flags |= FETCH_GLUE_ASK_AUTH;
  LoadHandle* h = Open(Base(server) + "/p");
  Run();
  EXPECT_FALSE(Of(h).failed);
  EXPECT_EQ(Of(h).status, 401);
  EXPECT_EQ(Of(h).body, "nope");
}

TEST_F(FetchAuthTest, TheHostsCredentialsAnswerABasicChallenge) {
  ScriptedServer server({{kBasic401, "ECHO"}});
  LoadHandle* h = Open(Base(server) + "/private/p");
  RunAnswering();
  const Outcome o = Of(h);
  EXPECT_FALSE(o.failed);
  EXPECT_EQ(o.status, 200);
  EXPECT_EQ(host_.asked, 1);
  EXPECT_EQ(host_.scheme, AUTH_SCHEME_BASIC);
  EXPECT_EQ(host_.realm, "Private");
  EXPECT_NE(o.body.find("Authorization: Basic YW5uOnNlY3JldA=="), std::string::npos) << o.body;
}

TEST_F(FetchAuthTest, CredentialsGivenWithTheRequestAnswerTheFirstChallenge) {
  ScriptedServer server({{kBasic401, "ECHO"}});
  Atom atom = Atom_InternCStr((Base(server) + "/p").c_str());
  LoadRequest request{};
  ASSERT_EQ(Req_Init(&request, &manager_, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, atom, 0, nullptr), 0);
  Atom_Release(atom);
  LoadCredentials* given = Req_NewCredentials(0, 0);
  ASSERT_NE(given, nullptr);
  ASSERT_EQ(Req_SetCredentialsUser(given, "ann", 3, 1), 1);
  ASSERT_EQ(Req_SetCredentialsPassword(given, "secret", 6, 1), 1);
  Req_SetCredentials(&request, given);
  LoadHandle* h = nullptr;
  ASSERT_EQ(Req_Open(&manager_, &request, &h), 0);
  Req_Dispose(&request);
  handles_.push_back(h);
  RunAnswering();
  EXPECT_EQ(host_.asked, 0);
  EXPECT_EQ(Of(h).status, 200);
  EXPECT_NE(Of(h).body.find("Authorization: Basic YW5uOnNlY3JldA=="), std::string::npos) << Of(h).body;
}

// A stale nonce is answered once with the same credentials, without asking the host again; a second
// stale answer asks.
TEST_F(FetchAuthTest, AStaleDigestNonceRetriesOnceWithTheSameCredentials) {
  const std::string first =
      "HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"d\", nonce=\"n1\", qop=\"auth\"\r\nContent-Length: 0\r\n\r\n";
  const std::string stale = "HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"d\", nonce=\"n2\", qop=\"auth\", "
                            "stale=true\r\nContent-Length: 0\r\n\r\n";
  ScriptedServer server({{first, stale, "ECHO"}});
  LoadHandle* h = Open(Base(server) + "/d/p");
  RunAnswering();
  const Outcome o = Of(h);
  EXPECT_EQ(o.status, 200);
  EXPECT_EQ(host_.asked, 1);
  EXPECT_EQ(host_.scheme, AUTH_SCHEME_DIGEST);
  EXPECT_NE(o.body.find("Authorization: Digest"), std::string::npos) << o.body;
  EXPECT_NE(o.body.find("nonce=\"n2\""), std::string::npos) << o.body;
  EXPECT_NE(o.body.find("username=\"ann\""), std::string::npos) << o.body;
  Req_FreeHandle(h);
  handles_.clear();
  // Stale twice in one load: the second one goes to the host.
  ScriptedServer twice({{first, stale, stale, "ECHO"}});
  host_ = AuthHost{};
  h = Open(Base(twice) + "/d/p");
  RunAnswering();
  EXPECT_EQ(Of(h).status, 200);
  EXPECT_EQ(host_.asked, 2);
}

TEST_F(FetchAuthTest, AttemptsPastTheLimitFail) {
  manager_.serverAuthLimit = 2;
  ScriptedServer server({{kBasic401, kBasic401, kBasic401, "ECHO"}});
  LoadHandle* h = Open(Base(server) + "/p");
  RunAnswering();
  EXPECT_TRUE(Of(h).failed);
  EXPECT_EQ(Of(h).error, -597);
  EXPECT_EQ(host_.asked, 2);
}

}  // namespace

namespace {

// The glue over the in-memory cache of the tests: responses are stored when their loads close, and
// later loads are served, revalidated or continued from them.
class FetchCacheTest : public FetchGlueTest {
 protected:
  Outcome Load(const std::string& url, uint32_t flags = LOAD_CACHE_DEFAULT) {
    LoadHandle* h = Open(url, LOAD_METHOD_GET, "", flags);
    Run();
    Outcome o = Of(h);
    expiryKind_ = h->entry->response->expiryKind;
    expiry_ = h->entry->response->expiry;
    Req_FreeHandle(h);
    handles_.clear();
    return o;
  }
  int32_t expiryKind_ = 0;
  TimeStamp expiry_{};
};

TEST_F(FetchCacheTest, FreshCopiesAreServedAndExpiredOnesRevalidatedWith304) {
  ScriptedServer server({{"HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nCache-Control: max-age=0\r\nContent-Length: 5\r\n\r\nhello",
                          "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\nCache-Control: max-age=3600\r\n\r\n"}});
  const std::string url = Base(server) + "/c";
  EXPECT_EQ(Load(url).body, "hello");
  EXPECT_EQ(FakeCache_StoredCount(&glue_.cache), 1);
  // Expired: revalidated, the 304 delivers the copy with the new freshness.
  TimeStamp now{};
  Time_Now(&now);
  const Outcome second = Load(url);
  EXPECT_FALSE(second.failed);
  EXPECT_EQ(second.body, "hello");
  EXPECT_EQ(expiryKind_, 1);
  EXPECT_TRUE(Time_Compare(&now, &expiry_, TIME_LESS));
  // Fresh now: served without the network (the server has no answer left).
  const Outcome third = Load(url);
  EXPECT_FALSE(third.failed);
  EXPECT_EQ(third.body, "hello");
  EXPECT_EQ(third.status, 200);
  // Cache only serves it too; reload goes to the network and fails there.
  EXPECT_EQ(Load(url, LOAD_CACHE_ONLY).body, "hello");
  const std::vector<std::string> log = server.Log();
  EXPECT_EQ(log.size(), 2u);
}

// A body cut short by the server is kept as a partial copy; the next load asks for the rest with a
// Range and gets it as a 206.
TEST_F(FetchCacheTest, APartialCopyIsContinuedWithARange) {
  ScriptedServer server(
      {{"HTTP/1.1 200 OK\r\nETag: \"r1\"\r\nAccept-Ranges: bytes\r\nContent-Length: 10\r\n\r\n0123",
        "HTTP/1.1 206 Partial\r\nETag: \"r1\"\r\nContent-Range: bytes 4-9/10\r\nContent-Length: 6\r\n\r\n456789"}},
      {{0}});
  const std::string url = Base(server) + "/r";
  const Outcome first = Load(url);
  EXPECT_EQ(first.body, "0123");
  EXPECT_EQ(FakeCache_StoredCount(&glue_.cache), 1);
  const Outcome second = Load(url);
  EXPECT_FALSE(second.failed);
  EXPECT_EQ(second.status, 206);
  EXPECT_EQ(second.body, "0123456789");
}

TEST_F(FetchCacheTest, WhatIsNotStored) {
  struct Case {
    std::string response;
    const char* why;
  } cases[] = {
      {"HTTP/1.1 404 No\r\nContent-Length: 2\r\n\r\nno", "status"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "empty"},
      {"HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Length: 2\r\n\r\nok", "no-store"},
      {"HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 2\r\n\r\nno", "challenge"},
  };
  for (const Case& c : cases) {
    ScriptedServer server({{c.response}});
    Load(Base(server) + "/n");
    EXPECT_EQ(FakeCache_StoredCount(&glue_.cache), 0) << c.why;
  }
}

TEST_F(FetchCacheTest, ARedirectedLoadLeavesAnAliasToItsFinalUrl) {
  ScriptedServer server({{"HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 0\r\n\r\n",
                          "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nContent-Length: 2\r\n\r\nok"}});
  const Outcome o = Load(Base(server) + "/first");
  EXPECT_EQ(o.url, Base(server) + "/final");
  EXPECT_EQ(std::string(FakeCache_AliasOf(&glue_.cache, (Base(server) + "/first").c_str())), Base(server) + "/final");
  // A cache-only load of the first URL follows the alias.
  const Outcome again = Load(Base(server) + "/first", LOAD_CACHE_ONLY);
  EXPECT_FALSE(again.failed);
  EXPECT_EQ(again.body, "ok");
}

}  // namespace

namespace {

// Each allocation of a load that is challenged and answered failed in turn: the load ends, failed
// with -6 or with the challenge as its result, or complete with the body.
TEST_F(FetchAuthTest, EachAllocationOfAChallengedLoadFailedInTurn) {
  constexpr int32_t kRounds = 120;
  std::vector<std::string> answers;
  for (int32_t i = 0; i <= kRounds; ++i) {
    answers.push_back(kBasic401);
    answers.push_back("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  }
  ScriptedServer server({answers});
  int32_t failures = 0;
  for (int32_t n = 1; n <= kRounds; ++n) {
    // Each round in a directory of its own, so that every round is challenged.
    host_ = AuthHost{};
    answerMayFail_ = true;
    LoadHandle* h = Open(Base(server) + "/a" + std::to_string(n) + "/p");
    Mem_SetDebugFailAt(n, 0);
    RunAnswering();
    Mem_SetDebugFailAt(0, 0);
    const Outcome o = Of(h);
    if (o.failed && o.status != 401) {
      ++failures;
      EXPECT_EQ(o.error, -6) << n;
    } else if (!o.failed) {
      EXPECT_TRUE(o.body == "hello" || (o.status == 401 && o.body == "nope")) << n << " " << o.body;
    }
    EXPECT_EQ(glue_.running, 0) << n;
    Req_FreeHandle(h);
    handles_.clear();
  }
  EXPECT_GT(failures, 0);
}

}  // namespace

namespace {

// A proxy's challenge: the host is asked about the proxy, and the retry carries Proxy-Authorization.
// A 407 from a server reached directly is no proxy's challenge and is delivered as it is.
TEST_F(FetchAuthTest, AProxysChallengeIsAnsweredForTheProxy) {
  const std::string proxy407 =
      "HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Basic realm=\"gate\"\r\nContent-Length: 0\r\n\r\n";
  ScriptedServer proxy({{proxy407, "ECHO"}});
  ASSERT_EQ(Http_SetProxy(&glue_.client, "127.0.0.1", 9, proxy.ports[0], proxy.ports[0], nullptr, 0), 1);
  LoadHandle* h = Open("http://origin.test/page");
  RunAnswering();
  const Outcome o = Of(h);
  EXPECT_EQ(o.status, 200);
  EXPECT_EQ(host_.asked, 1);
  EXPECT_EQ(host_.proxy, 1);
  EXPECT_EQ(host_.proxyPort, proxy.ports[0]);
  EXPECT_EQ(host_.realm, "gate");
  EXPECT_NE(o.body.find("GET http://origin.test/page "), std::string::npos) << o.body;
  EXPECT_NE(o.body.find("Proxy-Authorization: Basic YW5uOnNlY3JldA=="), std::string::npos) << o.body;
  Req_FreeHandle(h);
  handles_.clear();
  ASSERT_EQ(Http_SetProxy(&glue_.client, "", 0, 1, 1, nullptr, 0), 1);
  ScriptedServer direct(
      {{"HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Basic realm=\"gate\"\r\nContent-Length: 2\r\n\r\nno"}});
  host_ = AuthHost{};
  h = Open(Base(direct) + "/p");
  Run();
  EXPECT_EQ(Of(h).status, 407);
  EXPECT_FALSE(Of(h).failed) << Of(h).error;
  EXPECT_EQ(Of(h).body, "no");
  EXPECT_EQ(host_.asked, 0);
}

}  // namespace
