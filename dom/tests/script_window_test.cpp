// Script windows: origins, document.domain, who may reach whom, window records and scheduled tasks.
#include <gtest/gtest.h>

#include <cstring>

#include "dom/tests/dom_fixture.h"
#include "script/tests/engine_support.h"

namespace {

Atom Url(const char* text) { return text ? Atom_InternCStr(text) : nullptr; }

TEST(ScriptWindow, Origins) {
  DomHost h;
  const struct {
    const char* url;
    const char* origin;
  } origins[] = {
      {"http://a.example/x/y?q#f", "http://a.example"},
      {"http://a.example:8080/", "http://a.example:8080"},
      {"https://user@b.example/", "https://b.example"},
      {"about:blank", "(none)"},
      {"javascript:1", "(none)"},
      {"data:text/html,x", "(none)"},
  };
  for (const auto& o : origins) {
    Atom url = Url(o.url);
    Atom origin = nullptr;
    EXPECT_GE(Host_MakeOrigin(url, &origin), 0);
    EXPECT_EQ(AtomString(origin), o.origin) << o.url;
    if (origin) Atom_Release(origin);
    Atom_Release(url);
  }
  // Two URLs are of one origin only when both have one and they agree; about:blank agrees with
  // nothing, whichever side it is on.
  const struct {
    const char* a;
    const char* b;
    int32_t same;
  } pairs[] = {
      {"http://a.example/1", "http://a.example/2", 1},   {"http://a.example/", "http://a.example:81/", 0},
      {"http://a.example/", "https://a.example/", 0},   {"about:blank", "http://b.example/", 0},
      {"http://b.example/", "about:blank", 0},          {"about:blank", "about:blank", 0},
  };
  for (const auto& p : pairs) {
    Atom a = Url(p.a), b = Url(p.b);
    EXPECT_EQ(Host_IsSameOriginUrl(&h.browser->schemes, a, b), p.same) << p.a << " " << p.b;
    Atom_Release(a);
    Atom_Release(b);
  }
}

// A suffix on a dot boundary of the host may be set; a value of one label ("example", "com") is
// refused too, unlike the letter of the rule: it would share an origin with every site under it.
TEST(ScriptWindow, DocumentDomain) {
  const struct {
    const char* value;
    int32_t result;
    const char* domain;
  } cases[] = {
      {"b.example", 0, "b.example"},  {"example", -1, "a.b.example"},      {"xample", -1, "a.b.example"},
      {"a.b.example", 0, "a.b.example"}, {"c.example", -1, "a.b.example"}, {"x.a.b.example", -1, "a.b.example"},
      {"", -1, "a.b.example"},
  };
  for (const auto& c : cases) {
    DomHost h;
    DocScriptHost* store = h.NewStore("http://a.b.example:8080/page");
    ScriptHostEntry* entry = h.Entry(store);
    JsContext* context = Js_CreateContext(entry->environment);
    ASSERT_EQ(Js_InitContextStack(context), 1);
    EXPECT_EQ(Host_SetDomain(context, &entry->window, c.value, static_cast<int32_t>(strlen(c.value))), c.result)
        << c.value;
    JsValue domain;
    ASSERT_EQ(Host_GetDomain(context, &entry->window, &domain), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Js_GetStringChars(reinterpret_cast<JsString>(domain.w1))),
                          Js_GetStringLength(reinterpret_cast<JsString>(domain.w1))),
              c.domain)
        << c.value;
    Js_ReleaseValue(&domain);
    Js_DestroyContext(context);
    // The port stays; the initial origin does not move.
    if (c.result == 0 && strcmp(c.value, "a.b.example") != 0) {
      EXPECT_EQ(AtomString(entry->window.effectiveOrigin), std::string("http://") + c.value + ":8080");
    }
    EXPECT_EQ(AtomString(entry->window.initialOrigin), "http://a.b.example:8080");
  }
  // A page served from an address may only name the address itself.
  for (const char* value : {"0.0.1", "0.1", "127.0.0.1"}) {
    DomHost h;
    DocScriptHost* store = h.NewStore("http://127.0.0.1:8080/page");
    ScriptHostEntry* entry = h.Entry(store);
    JsContext* context = Js_CreateContext(entry->environment);
    ASSERT_EQ(Js_InitContextStack(context), 1);
    EXPECT_EQ(Host_SetDomain(context, &entry->window, value, static_cast<int32_t>(strlen(value))),
              strcmp(value, "127.0.0.1") == 0 ? 0 : -1)
        << value;
    EXPECT_EQ(AtomString(entry->window.effectiveOrigin), "http://127.0.0.1:8080") << value;
    Js_DestroyContext(context);
  }
}

// A caller without an origin reaches only windows without one; about:blank takes its creator's.
TEST(ScriptWindow, WhoMayReachWhom) {
  DomHost h;
  DocScriptHost* a1 = h.NewStore("http://a.example/1");
  DocScriptHost* a2 = h.NewStore("http://a.example/2");
  DocScriptHost* b = h.NewStore("http://b.example/");
  DocScriptHost* none = h.NewStore(nullptr);
  DocScriptHost* blank = h.NewStore("about:blank");
  blank->creatorOrigin = Atom_InternCStr("http://a.example");
  DocScriptHost* orphanBlank = h.NewStore("about:blank");
  for (DocScriptHost* s : {a1, a2, b, none, blank, orphanBlank}) ASSERT_NE(h.Entry(s), nullptr);
  auto W = [](DocScriptHost* s) { return &s->scriptEntry->window; };
  const struct {
    DocScriptHost* from;
    DocScriptHost* to;
    int32_t reach;
  } cases[] = {
      {a1, a2, 1},   {a1, b, 0},    {none, a1, 0},         {a1, none, 0},       {none, orphanBlank, 1},
      {blank, a1, 1}, {blank, b, 0}, {orphanBlank, b, 0}, {a1, a1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Host_CanReachWindow(W(c.from), W(c.to)), c.reach)
        << AtomString(c.from->documentUrl) << " -> " << AtomString(c.to->documentUrl);
  EXPECT_TRUE(W(blank)->flags & SCRIPT_WINDOW_ABOUT_BLANK);
}

TEST(ScriptWindow, RecordsCloseAndLiveWhileHeld) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  ScriptHostEntry* entry = h.Entry(store);
  ScriptHost* host = &h.table->host;
  FrameRecord* frame = store->frame;
  const ArenaHandle record = entry->window.windowRecord;
  ASSERT_NE(record, 0u);
  const int32_t held = Host_GetWindowRecord(host, record)->references;  // the window's and its objects'
  EXPECT_EQ(Host_AcquireWindowRecord(host, frame), record);  // the open record, one more reference
  EXPECT_EQ(Host_GetWindowRecord(host, record)->references, held + 1);
  h.table->callbacks.markFrameWindowsClosed(h.table, frame, 0);
  EXPECT_EQ(Host_GetWindowRecord(host, record)->flags, HOST_RECORD_CLOSED);
  const ArenaHandle fresh = Host_AcquireWindowRecord(host, frame);  // a closed record is not reused
  EXPECT_NE(fresh, record);
  Host_ReleaseObject(host, fresh, -1);
  Host_ReleaseObject(host, record, -1);
  EXPECT_EQ(Host_GetWindowRecord(host, record)->references, held);
}

// ---- Tasks ----

struct TaskLog {
  std::vector<std::string> events;
  int32_t runs = 0;
};
struct TestTask {
  HostScheduledTask head;
  TaskLog* log;
  int32_t id;
  int32_t answer;   // what run answers
  int32_t delay;
  int32_t addOnRun; // adds a task with this id on its first run (0 none)
};

int32_t RunTask(ScriptWindow* window, ArenaHandle, HostScheduledTask* task, uint32_t, int32_t* outDelay);
void FinishTask(ScriptWindow*, ArenaHandle, HostScheduledTask* task, int32_t result) {
  TestTask* t = reinterpret_cast<TestTask*>(task);
  t->log->events.push_back("finish " + std::to_string(t->id) + " " + std::to_string(result));
}
ArenaHandle AddTask(ScriptWindow* window, TaskLog* log, int32_t id, int32_t answer, int32_t delay = 0,
                    int32_t addOnRun = 0) {
  ArenaHandle node = Host_AddScheduledTask(window, RunTask, FinishTask, sizeof(TestTask));
  TestTask* t = reinterpret_cast<TestTask*>(Host_TaskRecord(window, node));
  t->log = log;
  t->id = id;
  t->answer = answer;
  t->delay = delay;
  t->addOnRun = addOnRun;
  return node;
}
int32_t RunTask(ScriptWindow* window, ArenaHandle, HostScheduledTask* task, uint32_t, int32_t* outDelay) {
  TestTask* t = reinterpret_cast<TestTask*>(task);
  t->log->events.push_back("run " + std::to_string(t->id));
  *outDelay = t->delay;
  const int32_t answer = t->answer;
  const int32_t add = t->addOnRun;
  t->addOnRun = 0;
  if (add) AddTask(window, t->log, add, 0);  // t may have moved: read before
  return answer;
}

TEST(ScriptWindow, TaskRounds) {
  DomHost h;
  FakeClock_SetStep(0);
  DocScriptHost* store = h.NewStore("http://a.example/");
  ScriptHostEntry* entry = h.Entry(store);
  ScriptWindow* window = &entry->window;
  TaskLog log;
  h.browser->flags &= ~BRW_STEP_AGAIN;
  AddTask(window, &log, 1, -2, 50);      // always more to do
  AddTask(window, &log, 2, 0, 0, 3);     // done, adds task 3 behind it in the same round
  EXPECT_TRUE(h.browser->flags & BRW_STEP_AGAIN);
  EXPECT_EQ(h.table->callbacks.stepTasks(entry), 50);
  EXPECT_EQ(log.events, (std::vector<std::string>{"run 1", "run 2", "finish 2 0", "run 3", "finish 3 0"}));
  log.events.clear();
  FakeClock_Advance(20);
  // A fresh round: what is left is aged by the time since the last round.
  EXPECT_EQ(Host_RunTasks(window, 200), 30);
  EXPECT_EQ(log.events, (std::vector<std::string>{"run 1"}));
  log.events.clear();
  AddTask(window, &log, 4, -3, 10);
  Host_CancelTasks(window, -1);
  EXPECT_EQ(log.events, (std::vector<std::string>{"finish 1 -1", "finish 4 -1"}));
  EXPECT_EQ(Host_RunTasks(window, 200), 0x7fffffff);
}

// A round stops at its deadline and the next one goes on after the task it stopped at.
TEST(ScriptWindow, TaskRoundResumesAfterTheDeadline) {
  DomHost h;
  FakeClock_SetStep(150);  // every reading of the clock moves it on
  DocScriptHost* store = h.NewStore("http://a.example/");
  ScriptHostEntry* entry = h.Entry(store);
  ScriptWindow* window = &entry->window;
  TaskLog log;
  for (int32_t id = 1; id <= 3; id++) AddTask(window, &log, id, -2, 0);
  Host_RunTasks(window, 200);
  Host_RunTasks(window, 200);
  FakeClock_SetStep(0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"run 1", "run 2", "run 3", "run 1"}));
  Host_CancelTasks(window, -1);
}

}  // namespace
