// The load manager over a scripted scheme handler: sharing, cache modes, missing handlers,
// redirects, status checks, type limits, closing, notices and the referrer policy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/load_manager.h"
#include "net/tests/load_fixture.h"
#include "platform/os_time.h"

namespace {

using S = ScriptStep;

// Runs with scheme_ registered for http. A test that needs fresh counters registers a scheme of
// its own for one round and puts scheme_ back before the local one goes out of scope, so that the
// manager does not keep a pointer into a dead table.
class LoadManagerTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    ASSERT_EQ(Req_RegisterScheme(&manager_, SCHEME_HTTP, scheme_.ops()), 1);
  }
  void TearDown() override {
    // The tick hold belongs to no object and would carry over into later tests, so it is undone
    // here, which also covers a test that stopped at a failed ASSERT.
    Os_SetTickHold(0, 0);
    LoadTest::TearDown();
  }
  // A member, not a local of SetUp, because the manager holds its table until TearDown has freed
  // the manager.
  ScriptedScheme scheme_;
};

TEST_F(LoadManagerTest, SharingOfEntriesInFlight) {
  struct Case {
    const char* name;
    // When this is a POST, the first open is a POST too; in the other rows both are GETs.
    int32_t method2;
    uint32_t flags2;    // request flags of the second open
    int32_t readFirst;  // the first consumer reads before the second opens
    int32_t complete;   // the first load completes before the second opens
    int32_t shared;
  };
  // Only the first row shares. Each other row changes one condition, and the second open then gets
  // an entry and a source of its own.
  const Case cases[] = {
      {"two GETs in flight", LOAD_METHOD_GET, 0, 0, 0, 1},
      {"after a read", LOAD_METHOD_GET, 0, 1, 0, 0},
      {"after completion", LOAD_METHOD_GET, 0, 0, 1, 0},
      {"mode none", LOAD_METHOD_GET, LOAD_CACHE_NONE, 0, 0, 0},
      {"mode reload", LOAD_METHOD_GET, LOAD_CACHE_RELOAD, 0, 0, 0},
      {"a POST", LOAD_METHOD_POST, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ScriptedScheme scheme;
    Req_RegisterScheme(&manager_, SCHEME_HTTP, scheme.ops());
    // The difference of the pointers is the row's index, so each row has its own URL and cannot
    // meet an entry of another row.
    const std::string url = std::string("http://h.test/") + std::to_string(&c - cases);
    // The delays hold the load open after its chunk, so that it is still in flight at the second
    // open unless StepAll has run it to the end.
    scheme.scripts[url] = {{S::CHUNK, -1, "abc"}, {S::DELAY, 10}, {S::DELAY, 10}, {S::DONE}};
    LoadHandle* first = Open(url, c.method2 == LOAD_METHOD_POST ? LOAD_METHOD_POST : LOAD_METHOD_GET);
    ASSERT_NE(first, nullptr) << c.name;
    if (c.readFirst || c.complete) {
      int32_t loading = 0;
      Req_StepManager(&manager_, &loading);
      if (c.readFirst) {
        // One byte is enough: a body that has been partly taken can no longer be given whole to a
        // second consumer.
        EXPECT_EQ(Req_ConsumeBody(first, 1), 1);
      }
      if (c.complete) StepAll();
    }
    LoadHandle* second = Open(url, c.method2, c.flags2);
    ASSERT_NE(second, nullptr) << c.name;
    EXPECT_EQ(first->entry == second->entry, c.shared != 0) << c.name;
    EXPECT_EQ(scheme.opens, c.shared ? 1 : 2) << c.name;
    Req_FreeHandle(second);
    Req_FreeHandle(first);
    Req_RegisterScheme(&manager_, SCHEME_HTTP, scheme_.ops());
  }
}

TEST_F(LoadManagerTest, CacheModeAtOpening) {
  struct Case {
    uint32_t defaultMode;
    uint32_t requestMode;
    uint32_t opened;
  };
  // LOAD_CACHE_INHERIT without a source handle, and a mode of 0, both fall back to the manager's
  // default. An explicit mode such as LOAD_CACHE_VALIDATE replaces the default, except that a
  // default of LOAD_CACHE_ONLY holds even against a reload.
  const Case cases[] = {
      {LOAD_CACHE_DEFAULT, LOAD_CACHE_INHERIT, LOAD_CACHE_DEFAULT},
      {LOAD_CACHE_PREFER, 0, LOAD_CACHE_PREFER},
      {LOAD_CACHE_DEFAULT, LOAD_CACHE_VALIDATE, LOAD_CACHE_VALIDATE},
      {LOAD_CACHE_ONLY, LOAD_CACHE_RELOAD, LOAD_CACHE_ONLY},
      {LOAD_CACHE_ONLY, LOAD_CACHE_INHERIT, LOAD_CACHE_ONLY},
  };
  for (const Case& c : cases) {
    manager_.defaultCacheMode = c.defaultMode;
    // REQF_NO_SHARE keeps the entry private, so its flags come from this request alone.
    LoadHandle* h = Open("http://h.test/mode", LOAD_METHOD_GET, c.requestMode | REQF_NO_SHARE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->entry->flags & LOAD_CACHE_MASK, c.opened);
    EXPECT_EQ(h->requestFlags & LOAD_CACHE_MASK, c.opened);
    Req_FreeHandle(h);
  }
  // Mode 0x100 takes the source handle's mode.
  manager_.defaultCacheMode = LOAD_CACHE_DEFAULT;
  LoadHandle* source = Open("http://h.test/src", LOAD_METHOD_GET, LOAD_CACHE_VALIDATE);
  // The manager's default is LOAD_CACHE_DEFAULT here, so LOAD_CACHE_VALIDATE can only have come
  // from the source handle.
  LoadHandle* h = Open("http://h.test/src", LOAD_METHOD_GET, LOAD_CACHE_INHERIT, nullptr, nullptr, source);
  EXPECT_EQ(h->entry->flags & LOAD_CACHE_MASK, LOAD_CACHE_VALIDATE);
  Req_FreeHandle(h);
  Req_FreeHandle(source);
}

TEST_F(LoadManagerTest, MissingHandlersAndSlots) {
  int32_t error = 0;
  // Nothing is registered for this scheme until further down, and a missing handler is answered
  // with -5.
  EXPECT_EQ(Open("about:blank", LOAD_METHOD_GET, 0, &error), nullptr);
  EXPECT_EQ(error, -5);
  LoadRequest request;
  ASSERT_EQ(Req_Init(&request, &manager_, 0, 1, nullptr, U("about:blank"), 0, nullptr), 0);
  LoadEntry* entry = Req_NewEntry(&manager_, &request);
  // Opening the source directly gives the same -5, but the entry itself is marked failed with -1.
  // The two codes differ, so one cannot be read for the other.
  EXPECT_EQ(Req_OpenSource(entry, -1), -5);
  EXPECT_EQ(entry->error, -1);
  EXPECT_NE(entry->flags & ENTRY_FAILED, 0u);
  Req_ReleaseEntry(entry, 0);
  Req_Dispose(&request);

  // The default open fails every load with -6.
  LoadSourceOps defaults;
  Req_InitSourceOps(&defaults, 0, 0);
  ASSERT_EQ(Req_RegisterScheme(&manager_, SCHEME_ABOUT, &defaults), 1);
  EXPECT_EQ(Open("about:blank", LOAD_METHOD_GET, 0, &error), nullptr);
  EXPECT_EQ(error, -6);

  // Eight slots; a later registration of an id replaces the earlier one.
  for (int32_t id = 10; id < 16; id++) EXPECT_EQ(Req_RegisterScheme(&manager_, id, &defaults), 1);
  EXPECT_EQ(Req_RegisterScheme(&manager_, 16, &defaults), 0);
  // Works although the table is full, because http takes over its own slot instead of a free one.
  EXPECT_EQ(Req_RegisterScheme(&manager_, SCHEME_HTTP, &defaults), 1);
  // The scheme is matched without regard to case, and the table found is the replacement, not that
  // of scheme_.
  EXPECT_EQ(Req_FindSchemeHandler(&manager_, U("HTTP://x/"), -1), &defaults);
  // Giving up id 12 frees one slot, and the id refused before now fits.
  Req_UnregisterScheme(&manager_, 12);
  EXPECT_EQ(Req_RegisterScheme(&manager_, 16, &defaults), 1);
}

TEST_F(LoadManagerTest, RedirectsRestartTheEntry) {
  // Scripts 0 to 30 each redirect to the next number. A limit of 30 lets the entry reach /30 and
  // refuses the 31st redirect with -598; with -1 all 31 are followed and /31 delivers its body.
  for (int32_t limit : {30, -1}) {
    manager_.redirectLimit = limit;
    ScriptedScheme scheme;
    Req_RegisterScheme(&manager_, SCHEME_HTTP, scheme.ops());
    for (int32_t i = 0; i < 31; i++) {
      // The fragment on each target appears neither in the script keys nor in the URLs expected
      // below, since the entry's URL is kept without it.
      scheme.scripts["http://r.test/" + std::to_string(i)] = {
          {S::STATUS, 302}, {S::REDIRECT, 0, "http://r.test/" + std::to_string(i + 1) + "#frag"}};
    }
    scheme.scripts["http://r.test/31"] = {{S::STATUS, 200}, {S::CHUNK, 2, "ok"}, {S::DONE}};
    LoadHandle* h = Open("http://r.test/0");
    ASSERT_NE(h, nullptr);
    // Set before the first step to see what a restart keeps: 0x40 has to survive, while the two
    // caching flags describe the response of one hop and have to be cleared.
    h->entry->response->flags |= 0x40 | RESP_NO_CACHE | RESP_NO_STORE;
    StepAll(400);
    LoadEntry* e = h->entry;
    EXPECT_NE(e->flags & ENTRY_COMPLETE, 0u);
    if (limit == 30) {
      EXPECT_EQ(e->error, -598);
      EXPECT_EQ(std::string(Atom_Text(e->url)), "http://r.test/30");
    } else {
      EXPECT_EQ(e->error, 0);
      EXPECT_EQ(std::string(Atom_Text(e->url)), "http://r.test/31");
      EXPECT_EQ(Bytes(h), "ok");
    }
    // However often the entry restarts, firstUrl stays the URL it was opened with.
    EXPECT_EQ(std::string(Atom_Text(e->firstUrl)), "http://r.test/0");
    EXPECT_EQ(e->response->flags & (0x40 | RESP_NO_CACHE | RESP_NO_STORE), 0x40u);
    // Each redirect followed closes the source of the hop it leaves: 31 closes without a limit and
    // 30 with a limit of 30. The last source is still open because the handle has not been freed.
    EXPECT_EQ(scheme.closes, 31 + (limit < 0 ? 0 : -1));
    Req_FreeHandle(h);
    Req_RegisterScheme(&manager_, SCHEME_HTTP, scheme_.ops());
  }
}

TEST_F(LoadManagerTest, StatusChecks) {
  struct Case {
    int32_t status;
    const char* body;
    int32_t error;
  };
  // An error status fails the load only if there is no body: 404 with text is delivered with error
  // 0, while an empty 404 or 500 ends with -599. An empty body is no error for 200 or 304.
  const Case cases[] = {{404, "", -599}, {404, "not here", 0}, {200, "", 0}, {304, "", 0}, {500, "", -599}};
  for (const Case& c : cases) {
    const std::string url = "http://s.test/" + std::to_string(c.status) + "/" + c.body;
    std::vector<ScriptStep> script = {{S::STATUS, c.status}};
    if (*c.body) script.push_back({S::CHUNK, -1, c.body});
    script.push_back({S::DONE});
    scheme_.scripts[url] = script;
    LoadHandle* h = Open(url);
    // A script without a chunk never announces a length, so the test announces 0 itself before it
    // steps.
    if (!*c.body) Req_AddExpectedLength(h->entry, 0);
    StepAll();
    EXPECT_NE(h->entry->flags & ENTRY_COMPLETE, 0u) << url;
    EXPECT_EQ(h->entry->error, c.error) << url;
    EXPECT_EQ((h->entry->flags & ENTRY_FAILED) != 0, c.error != 0) << url;
    Req_FreeHandle(h);
  }
}

TEST_F(LoadManagerTest, TypeLimitsAbort) {
  const int32_t html = Mime_LookupCode(&mime_, "text/html", 9, MIME_LOOKUP_NAME);
  ASSERT_EQ(Req_SetTypeLimit(&manager_, html, 5000), 1);
  // A second limit for the same type replaces the first, so one row remains and 1000 is what
  // counts.
  ASSERT_EQ(Req_SetTypeLimit(&manager_, html, 1000), 1);
  EXPECT_EQ(manager_.typeLimits.count, 1);
  // The tags are 12 characters, so a chunk is 612 bytes: one stays under the limit of 1000, while
  // two make 1224 and go over it. No step names a type, so text/html has to be recognised from
  // these bytes.
  const std::string chunk = "<html><body>" + std::string(600, 'x');
  for (int32_t chunks : {1, 2}) {
    const std::string url = "http://t.test/" + std::to_string(chunks);
    std::vector<ScriptStep> script;
    for (int32_t i = 0; i < chunks; i++) script.push_back({S::CHUNK, -1, chunk});
    script.push_back({S::DELAY, 5});
    script.push_back({S::DONE});
    scheme_.scripts[url] = script;
    LoadHandle* h = Open(url);
    StepAll();
    EXPECT_EQ(h->entry->response->mime, html);
    EXPECT_EQ(h->entry->error, chunks == 2 ? -600 : 0) << chunks;
    EXPECT_NE(h->entry->flags & ENTRY_COMPLETE, 0u);
    Req_FreeHandle(h);
  }
}

// Every body is bounded: the limit is 16 MB until one is set, and a limit of 0 or below is that
// default. A body that holds more than the limit unread ends with -600 and lets its bytes go, whole
// or not; one at the limit arrives whole; what a reader has taken no longer counts.
TEST_F(LoadManagerTest, ABodyOverTheBodyLimitEndsItsLoad) {
  EXPECT_EQ(manager_.bodyLimit, LOAD_DEFAULT_BODY_LIMIT);
  Req_SetBodyLimit(&manager_, 0);
  EXPECT_EQ(manager_.bodyLimit, LOAD_DEFAULT_BODY_LIMIT);
  Req_SetBodyLimit(&manager_, 1000);
  const struct {
    const char* name;
    std::vector<int32_t> chunks;
    bool consume;  // the reader takes each chunk as it comes
    int32_t error;
    int32_t kept;  // bytes the entry holds unread at the end
  } cases[] = {
      {"at the limit", {1000}, false, 0, 1000},
      {"one byte over", {1001}, false, LOAD_ERR_TOO_LARGE, 0},
      {"over in pieces", {500, 500, 1}, false, LOAD_ERR_TOO_LARGE, 0},
      {"taken as it comes", {600, 600, 600}, true, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string url = std::string("http://limit.test/") + c.name;
    std::vector<ScriptStep> script;
    for (int32_t n : c.chunks) {
      script.push_back({S::CHUNK, -1, std::string(static_cast<size_t>(n), 'x')});
      // The delay separates the chunks, so that the loop below can take each one before the next
      // arrives. In the last row the unread part then stays at 600, where two chunks left unread
      // would make 1200 and pass the limit.
      script.push_back({S::DELAY, 1});
    }
    script.push_back({S::DONE});
    scheme_.scripts[url] = script;
    LoadHandle* h = Open(url);
    // Stepped by hand, not with StepAll, because the reader has to act between steps. The bound of
    // 50 rounds keeps a load that does not complete from hanging the test.
    for (int32_t round = 0; round < 50 && !(h->entry->flags & ENTRY_COMPLETE); ++round) {
      int32_t loading = 0;
      Req_StepManager(&manager_, &loading);
      // The received length counts from the start of the body, so the unread part is what lies
      // past readOffset.
      if (c.consume) Req_ConsumeBody(h, Req_GetReceivedLength(h) - h->entry->readOffset);
    }
    EXPECT_NE(h->entry->flags & ENTRY_COMPLETE, 0u) << c.name;
    EXPECT_EQ(h->entry->error, c.error) << c.name;
    EXPECT_EQ(h->entry->response->received - h->entry->readOffset, c.kept) << c.name;
    if (c.error != 0) {
      // The check above reads only counters; the size of the block shows that the memory itself
      // was given back.
      EXPECT_LT(Mem_GetHandleSize(h->entry->response->body), 64) << c.name;  // the heap's smallest block
    }
    Req_FreeHandle(h);
  }
}

TEST_F(LoadManagerTest, TheOnlyHolderClosingFinishesTheEntry) {
  // The script is still waiting and the test takes no steps, so the end of the load can only come
  // from closing the handle's source.
  scheme_.scripts["http://c.test/"] = {{S::DELAY, 100}, {S::DELAY, 100}};
  LoadHandle* h = Open("http://c.test/");
  Req_CloseHandleSource(h);
  EXPECT_EQ(scheme_.finishes, 1);
  EXPECT_NE(h->entry->flags & ENTRY_ENDED, 0u);
  EXPECT_NE(h->entry->flags & ENTRY_COMPLETE, 0u);
  Req_FreeHandle(h);
  // Freeing the handle after its source was closed does not tell the handler a second time.
  EXPECT_EQ(scheme_.finishes, 1);
  EXPECT_EQ(scheme_.closes, 1);
}

TEST_F(LoadManagerTest, ReferrerPolicy) {
  struct Case {
    const char* url;
    const char* referrer;
    int32_t sent;
  };
  // A referrer from https goes only to an https URL, one from http goes to both, and a file URL or
  // a missing referrer is not sent. The row in capitals shows that the scheme is compared without
  // regard to case.
  const Case cases[] = {
      {"https://a.test/", "https://r.test/", 1}, {"http://a.test/", "https://r.test/", 0},
      {"http://a.test/", "http://r.test/", 1},   {"https://a.test/", "HTTP://r.test/", 1},
      {"http://a.test/", "file:///x", 0},        {"http://a.test/", nullptr, 0},
  };
  for (const Case& c : cases) {
    Atom referrer = c.referrer != nullptr ? U(c.referrer) : nullptr;
    EXPECT_EQ(Req_DefaultReferrerPolicy(&manager_, U(c.url), referrer, 0), c.sent ? referrer : nullptr) << c.url;
  }
  // The https to http pair again, now through a real open: the policy is applied on the way, so
  // neither the handle nor the entry holds the referrer.
  LoadRequest request;
  ASSERT_EQ(Req_Init(&request, &manager_, 0, 1, U("https://r.test/"), U("http://a.test/"), 0, nullptr), 0);
  LoadHandle* h = nullptr;
  ASSERT_EQ(Req_Open(&manager_, &request, &h), 0);
  Req_Dispose(&request);
  EXPECT_EQ(Req_HandleReferrer(h), nullptr);
  EXPECT_EQ(Req_EntryReferrer(h->entry), nullptr);
  Req_FreeHandle(h);
}

// Deferred notices wait until nothing is active; a budget spreads them over steps without changing
// what is delivered or its order.
TEST_F(LoadManagerTest, DeferredNoticesUnderBudgets) {
  std::vector<std::string> reference;
  // -1 comes first and sets no budget; the order of its completions becomes the reference for the
  // other rounds.
  for (int32_t budget : {-1, 0, 1, 500}) {
    ScriptedScheme scheme;
    Req_RegisterScheme(&manager_, SCHEME_HTTP, scheme.ops());
    manager_.noticeBudget = budget;
    // Static because the hook below captures nothing. It goes back to 1000 each round, so every
    // budget starts from the same clock.
    static uint32_t ticks;
    ticks = 1000;
    Os_SetTickHold(1, ticks);
    // Every notice takes 300 ms of the fake clock.
    scheme.onNotice = [](ScriptedScheme*) {
      ticks += 300;
      Os_SetTickHold(1, ticks);
      return 0;
    };
    std::vector<LoadHandle*> handles;
    for (int32_t i = 0; i < 6; i++) {
      const std::string url = "http://n.test/" + std::to_string(i);
      // Load i waits i times, so the loads end in different steps and the notices of the early
      // ones have to wait for load 5. The scripts have no DONE, since running out of steps ends a
      // load too.
      scheme.scripts[url] = std::vector<ScriptStep>(static_cast<size_t>(i), {S::DELAY, 1});
      handles.push_back(Open(url));
    }
    int32_t steps = 0;
    int32_t sawActiveWithNotices = 0;
    for (; steps < 50; steps++) {
      int32_t loading = 0;
      const int32_t delay = Req_StepManager(&manager_, &loading);
      ArenaHandle node = 0;
      const bool active = Req_QueueFirst(&manager_, &node) != nullptr;
      // A completion seen while a load is still active would mean that its notice was not held
      // back.
      if (active && !scheme.completions.empty()) sawActiveWithNotices = 1;
      if (!active && !manager_.noticesPending) break;
      // Notices left over ask for no delay, so that the caller comes straight back to deliver the
      // rest.
      if (!active && manager_.noticesPending) {
        EXPECT_EQ(delay, 0);
      }
    }
    EXPECT_EQ(sawActiveWithNotices, 0);
    EXPECT_EQ(scheme.completions.size(), 6u) << budget;
    if (reference.empty()) {
      reference = scheme.completions;
    } else {
      EXPECT_EQ(scheme.completions, reference) << budget;
    }
    // 6 notices of 300 ms: a budget of 500 ms delivers two per step, 0 and 1 one per step.
    const int32_t noticeSteps = budget < 0 ? 1 : budget == 500 ? 3 : 6;
    // The break skips the increment, so steps is the index of the last step: 6 when the notices go
    // out in one step, 8 with three and 11 with six.
    EXPECT_EQ(steps, 6 + noticeSteps - 1) << budget;
    EXPECT_GT(scheme.steps, 0);
    for (LoadHandle* h : handles) Req_FreeHandle(h);
    Req_RegisterScheme(&manager_, SCHEME_HTTP, scheme_.ops());
  }
}

TEST_F(LoadManagerTest, PriorityEntriesAndTheNetworkDelay) {
  scheme_.handler.delay = [](LoadNetHandler*, int32_t) { return 777; };
  int32_t loading = 0;
  // With nothing queued, the answer is the one from the handler's delay hook.
  EXPECT_EQ(Req_StepManager(&manager_, &loading), 777);
  scheme_.scripts["http://p.test/slow"] = {{S::DELAY, 50}, {S::DELAY, 50}};
  scheme_.scripts["http://p.test/fast"] = {{S::DELAY, 20}, {S::DELAY, 20}};
  LoadHandle* slow = Open("http://p.test/slow");
  LoadRequest request;
  ASSERT_EQ(Req_Init(&request, &manager_, 0, 1, nullptr, U("http://p.test/fast"), 0, nullptr), 0);
  LoadEntry* fast = nullptr;
  ASSERT_EQ(Req_CreateEntry(&manager_, &request, &fast), 0);
  Req_Dispose(&request);
  EXPECT_EQ(manager_.priorityCount, 0);
  // Taken out of the queue before its flags change, so that Req_StartFetch queues it as a priority
  // entry. The count goes up only when it joins that way, and drops again when the entry is
  // released.
  Req_QueueRemove(&manager_, fast);
  fast->flags2 |= ENTRY2_PRIORITY | ENTRY2_LOADING;
  ASSERT_NE(Req_StartFetch(&manager_, fast, 0), 0u);
  EXPECT_EQ(manager_.priorityCount, 1);
  // With a priority entry the hook's delay does not count.
  EXPECT_EQ(Req_StepManager(&manager_, &loading), 20);
  EXPECT_EQ(loading, 1);
  Req_ReleaseEntry(fast, 0);
  EXPECT_EQ(manager_.priorityCount, 0);
  // With the priority entry gone the hook counts again, but the 50 of the slow load is shorter
  // than 777 and wins.
  EXPECT_EQ(Req_StepManager(&manager_, &loading), 50);
  Req_FreeHandle(slow);
}

TEST_F(LoadManagerTest, OpenDataAndTyping) {
  LoadHandle* h = nullptr;
  // The body comes from the caller here, not from a handler: the entry starts out busy, is not
  // shared through the cache and has no place in the queue.
  ASSERT_EQ(Req_OpenData(&manager_, U("data:,x"), -2, 35, 0x40000, &h), 0);
  EXPECT_EQ(h->entry->flags & LOAD_CACHE_MASK, LOAD_CACHE_NONE);
  EXPECT_NE(h->entry->flags & 0x40000, 0u);
  EXPECT_NE(h->entry->flags & ENTRY_BUSY, 0u);
  EXPECT_EQ(h->forcedCharset, 35);
  EXPECT_EQ(h->entry->queueNode, 0u);
  const char* page = "<!DOCTYPE html><html><head></head><body>hi</body></html>";
  ASSERT_EQ(Req_AppendBody(h, reinterpret_cast<const uint8_t*>(page), static_cast<int32_t>(std::strlen(page))), 1);
  Req_FinishBody(h);
  // The entry is not queued, so no step would reach it; the test processes it by hand once the
  // body is finished.
  Req_ProcessEntry(h->entry);
  EXPECT_NE(h->entry->flags & ENTRY_MIME_KNOWN, 0u);
  // The expected type comes from the registry's own sniffing, with the same bytes and the same -2
  // that the open was given, so no code is fixed here.
  EXPECT_EQ(h->entry->response->mime, Mime_ResolveSniffed(reinterpret_cast<const uint8_t*>(page),
                                                          static_cast<int32_t>(std::strlen(page)), 0, -2));
  Req_FreeHandle(h);
}


TEST_F(LoadManagerTest, UrlsThatDoNotParseFailCleanly) {
  const std::string longUrl = "http://h.test/" + std::string(70000, 'a');
  // The last string is built with its length of 6 because it holds a zero byte, where a plain
  // literal would end after "ht".
  for (const std::string& url : std::vector<std::string>{"", "no scheme at all", ":", "http:", "%zz://x", "http://[::1",
                                                         "http://h.test:99999999/", longUrl, std::string("ht\0tp:", 6)}) {
    int32_t error = 0;
    LoadHandle* h = Open(url, LOAD_METHOD_GET, 0, &error);
    // Either outcome is accepted: a URL that opens has to run to completion, and one that is
    // refused has to give -5 and no handle.
    if (h != nullptr) {
      EXPECT_EQ(error, 0);
      StepAll();
      EXPECT_NE(h->entry->flags & ENTRY_COMPLETE, 0u);
      Req_FreeHandle(h);
    } else {
      // Cut to 40 characters so that the URL of 70000 does not flood the failure message.
      EXPECT_EQ(error, -5) << url.substr(0, 40);
    }
  }
  LoadHandle* h = nullptr;
  EXPECT_EQ(Req_Open(&manager_, nullptr, &h), -1);
}


// Each allocation of setting up a manager and of opening a load fails in turn: the call answers its
// failure and leaves nothing allocated.
TEST_F(LoadManagerTest, OutOfMemoryWhileSettingUpAndOpening) {
  // Compacts first so that the totals can be compared between calls. Only the total is used; the
  // largest block is asked for because the call takes both.
  auto freeBytes = [] {
    Mem_Compact();
    int32_t total = 0;
    int32_t largest = 0;
    Mem_GetFreeStats(&total, &largest);
    return total;
  };
  // Interned before the first measurement, because the fixture keeps the atom until the test ends;
  // made inside the loop, it would count as a loss.
  Atom url = U("http://m.test/a#frag");
  const int32_t before = freeBytes();
  // A number past the last allocation of a call lets that call succeed, so each round has to
  // accept success as well as failure.
  for (int32_t failAt = 1; failAt < 16; failAt++) {
    LoadManager other;
    Mem_SetDebugFailAt(failAt, 0);
    const int32_t ok = Req_InitManager(&other, 0, nullptr, &mime_, &schemes_);
    Mem_SetDebugFailAt(0, 0);
    // Only a manager that was set up is freed here. A setup that failed has to give back what it
    // had already taken, which the next check measures.
    if (ok) Req_FreeManager(&other);
    EXPECT_EQ(freeBytes(), before) << "manager, allocation " << failAt;

    LoadRequest request;
    // Prepared before the failure is armed, so that only the allocations inside Req_Open are
    // counted.
    ASSERT_EQ(Req_Init(&request, &manager_, 0, 1, nullptr, url, 0, nullptr), 0);
    LoadHandle* h = nullptr;
    Mem_SetDebugFailAt(failAt, 0);
    const int32_t result = Req_Open(&manager_, &request, &h);
    Mem_SetDebugFailAt(0, 0);
    Req_Dispose(&request);
    if (result == 0) {
      ASSERT_NE(h, nullptr);
      Req_FreeHandle(h);
    } else {
      EXPECT_EQ(result, -6) << failAt;
      EXPECT_EQ(h, nullptr);
    }
    ArenaHandle node = 0;
    // Whether the open failed or its handle was freed, no entry may stay in the queue.
    EXPECT_EQ(Req_QueueFirst(&manager_, &node), nullptr);
    EXPECT_EQ(freeBytes(), before) << "open, allocation " << failAt;
  }
}


// An entry whose URL a handler replaces while it sits in the table is found under its new URL, and
// leaves the table cleanly when released.
TEST_F(LoadManagerTest, ReplacingTheUrlOfAnEntryInTheTable) {
  scheme_.scripts["http://u.test/old"] = {{S::DELAY, 10}, {S::DELAY, 10}};
  LoadHandle* a = Open("http://u.test/old");
  ASSERT_NE(a->entry->flags2 & ENTRY2_IN_TABLE, 0u);
  // The table finds entries by URL, so the entry has to move when its URL changes: b then finds it
  // under the new one, while c, asking for the old one, gets an entry of its own.
  Req_SetEntryUrlKeepOriginal(a->entry, U("http://u.test/new"));
  LoadHandle* b = Open("http://u.test/new");
  EXPECT_EQ(b->entry, a->entry);
  LoadHandle* c = Open("http://u.test/old");
  EXPECT_NE(c->entry, a->entry);
  Req_FreeHandle(c);
  Req_FreeHandle(b);
  Req_FreeHandle(a);
  // All handles are gone, so an entry left behind in the bucket of its old URL would show up here.
  for (HashHandle bucket : manager_.table.buckets) EXPECT_EQ(bucket, 0u);
}

}  // namespace
