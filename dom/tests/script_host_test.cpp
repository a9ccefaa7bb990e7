// The script host's slots: the engine's start with the navigator texts, script text run in slices,
// the collection policy, handler calls and their results, javascript: addresses.
#include <gtest/gtest.h>

#include "dom/tests/dom_fixture.h"
#include "foundation/text/str_handle.h"
#include "markup/tree/dom_event_kind.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/tests/engine_support.h"

namespace {

std::string Navigator(ScriptHostTable* table, int32_t index) {
  char scratch[64];
  const char* text = Host_NavigatorText(table, index, scratch, sizeof scratch);
  return text ? text : "(none)";
}

TEST(ScriptHost, TableAndNavigatorTexts) {
  DomHost h;
  EXPECT_EQ(h.table->handlerKind, 22u);
  EXPECT_EQ(h.table->sliceBudget, 200);
  EXPECT_EQ(h.table->host.classes.count, 3);
  const struct {
    int32_t index;
    const char* text;
  } defaults[] = {{0, "(none)"}, {1, "Tobrel"}, {2, "Tobrel Widget Player"}, {3, "3.5"}, {4, "(none)"},
                  {7, "Tobrel"}, {8, "ja"},     {9, "(none)"},               {15, "(none)"}};
  for (const auto& d : defaults) EXPECT_EQ(Navigator(h.table, d.index), d.text) << d.index;

  // Index 16 is ignored with success; none clears a text; index 0 takes the atom with a reference.
  MemHandle text = Str_NewHandleFromCStr("2.0");
  EXPECT_EQ(h.table->callbacks.setNavigatorText(h.table, 16, reinterpret_cast<intptr_t>(text)), 1);
  EXPECT_EQ(h.table->callbacks.setNavigatorText(h.table, 3, reinterpret_cast<intptr_t>(text)), 1);
  Mem_FreeHandle(text);
  EXPECT_EQ(Navigator(h.table, 3), "2.0");
  EXPECT_EQ(h.table->callbacks.setNavigatorText(h.table, 1, 0), 1);
  EXPECT_EQ(Navigator(h.table, 1), "(none)");
  EXPECT_EQ(h.table->callbacks.setNavigatorText(h.table, 0, 0), 0);
  Atom agent = Atom_InternCStr("Agent/1");
  EXPECT_EQ(h.table->callbacks.setNavigatorText(h.table, 0, reinterpret_cast<intptr_t>(agent)), 1);
  Atom_Release(agent);
  EXPECT_EQ(Navigator(h.table, 0), "Agent/1");
}

// The same script gives the same output in slices of 0, 1 and unlimited milliseconds; only the
// number of steps differs.
TEST(ScriptHost, SlicesChangeOnlyTheStepCount) {
  const std::string script =
      "var s = 0; for (var i = 0; i < 3000; i++) s += i; print('sum', s);"
      "function f(n) { return n < 2 ? n : f(n - 1) + f(n - 2); } print('fib', f(15));";
  std::vector<int32_t> steps;
  for (int32_t budget : {0, 1, 0x3fffffff}) {
    DomHost h;
    h.table->sliceBudget = budget;
    DocScriptHost* store = h.NewStore("http://a.example/");
    h.Entry(store);
    Atom url = Atom_InternCStr(("javascript:" + script).c_str());
    ASSERT_EQ(Js_QueueScriptText(store, url, 0, nullptr), 0);
    Atom_Release(url);
    steps.push_back(h.Drain(store, 100000));
    EXPECT_EQ(h.Log(), "log: sum 4498500\nlog: fib 610\n") << budget;
  }
  EXPECT_GT(steps[0], steps[2]);
  EXPECT_EQ(steps[2], 1);
}

TEST(ScriptHost, ThrowingScriptEndsAndTheNextRuns) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  EXPECT_EQ(h.Run(store, "print(1); throw new TypeError('bad'); print(2)"), "log: 1\nerror: TypeError: bad\n");
  EXPECT_EQ(h.Run(store, "print(3)"), "log: 3\n");
}

// Collection policy of the step: (runtime flags, deadline ahead, objects grown) -> collected, and
// the delay the step answers.
TEST(ScriptHost, StepCollectionPolicy) {
  const struct {
    uint32_t flags;
    int32_t deadlineAhead;
    int32_t grown;
    bool collected;
    int32_t delay;
  } cases[] = {
      {0, 0, 0, false, 0x7fffffff},
      {JS_RT_COLLECT_SCHEDULED, 300, 0, false, 300},
      {JS_RT_COLLECT_SCHEDULED, -1, 0, true, 0x7fffffff},
      {JS_RT_COLLECT_SCHEDULED | JS_RT_TIMED_SWEEP, -1, 10, false, 0x7fffffff},
      {JS_RT_COLLECT_SCHEDULED | JS_RT_TIMED_SWEEP, -1, 600, true, 0x7fffffff},
      {JS_RT_FULL_COLLECT_DUE | JS_RT_COLLECT_SCHEDULED, 300, 0, true, 0x7fffffff},
  };
  for (const auto& c : cases) {
    DomHost h;
    FakeClock_SetStep(0);
    JsRuntime* runtime = Host_Runtime(h.table);
    runtime->flags = c.flags;
    runtime->collectionDeadline = FakeClock_Read() + static_cast<uint32_t>(c.deadlineAhead);
    runtime->heap.countAfterCollection = runtime->heap.objectCount - c.grown;
    EXPECT_EQ(Host_StepScriptHost(h.table), c.delay) << c.flags << " " << c.deadlineAhead;
    const bool stillScheduled = runtime->flags & (JS_RT_COLLECT_SCHEDULED | JS_RT_FULL_COLLECT_DUE);
    EXPECT_EQ(!stillScheduled, c.collected || c.flags == 0) << c.flags << " " << c.deadlineAhead;
  }
}

TEST(ScriptHost, FinishedContextSchedulesOneCollection) {
  DomHost h;
  FakeClock_SetStep(0);
  JsRuntime* runtime = Host_Runtime(h.table);
  DocScriptHost* store = h.NewStore("http://a.example/");
  h.Run(store, "var x = {}");
  ASSERT_TRUE(runtime->flags & JS_RT_COLLECT_SCHEDULED);
  EXPECT_EQ(runtime->collectionDeadline, FakeClock_Read() + 5000u);
  FakeClock_Advance(4000);
  h.Run(store, "var y = {}");
  EXPECT_EQ(Host_StepScriptHost(h.table), 1000);  // the first deadline stands
  FakeClock_Advance(1000);
  EXPECT_EQ(Host_StepScriptHost(h.table), 0x7fffffff);
  EXPECT_FALSE(runtime->flags & JS_RT_COLLECT_SCHEDULED);
}

// Handler results on a link item: false cancels click, true cancels mouseover, a number nothing;
// returnValue's cancel becomes the default-prevented bit; window.event is null after the call.
TEST(ScriptHost, HandlerResults) {
  const struct {
    int32_t kind;
    const char* body;
    uint32_t flagsBefore;
    uint32_t flagsAfter;
  } cases[] = {
      {DOM_EVENT_CLICK, "return false", 0, DOM_EVENT_DEFAULT_PREVENTED},
      {DOM_EVENT_CLICK, "return true", 0, 0},
      {DOM_EVENT_MOUSEOVER, "return true", 0, DOM_EVENT_DEFAULT_PREVENTED},
      {DOM_EVENT_MOUSEOVER, "return false", 0, 0},
      {DOM_EVENT_CLICK, "return 0", 0, 0},
      {DOM_EVENT_CLICK, "event = 5", 0, 0},
      {DOM_EVENT_CLICK, "return true", DOM_EVENT_RETURN_VALUE, DOM_EVENT_DEFAULT_PREVENTED},
  };
  for (const auto& c : cases) {
    DomHost h;
    DocScriptHost* store = h.NewStore("http://a.example/");
    ScriptHostEntry* entry = h.Entry(store);
    ScriptEventRecord event{};
    event.kind = c.kind;
    event.flags = c.flagsBefore;
    event.targetItemKind = 7;
    const std::string body = c.body;
    JsContext* context = Host_PrepareHandlerCall(entry, body.data(), static_cast<int32_t>(body.size()), 1, 0, &event);
    ASSERT_NE(context, nullptr) << c.body;
    while (Host_RunContext(entry, context) == 0) {
    }
    Host_FinishHandlerCall(entry, context, &event);
    EXPECT_EQ(event.flags, c.flagsAfter) << c.body;
    h.Log();
    EXPECT_EQ(h.Run(store, "print(event === null)"), "log: true\n") << c.body;
  }
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  ScriptHostEntry* entry = h.Entry(store);
  ScriptEventRecord event{};
  JsContext* context = Host_PrepareHandlerCall(entry, "print(event)", 12, 1, 0, &event);
  while (Host_RunContext(entry, context) == 0) {
  }
  Host_FinishHandlerCall(entry, context, &event);
  EXPECT_EQ(h.Log(), "log: null\n");
}

// The event object a handler call hands over names the handler's "this" as its current target and
// the dispatch phase as its phase; a load without a target is aimed at the window.
TEST(ScriptHost, HandlerCallSetsCurrentTargetAndPhase) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  ScriptHostEntry* entry = h.Entry(store);
  ScriptEventRecord event{};
  event.kind = DOM_EVENT_LOAD;
  event.phase = 2;
  event.eventObject = h.table->callbacks.createEventObject(entry, &event);
  ASSERT_NE(event.eventObject, 0u);
  const std::string body =
      "print(event.currentTarget === window, event.eventPhase, event.target === window, this === window)";
  JsContext* context = Host_PrepareHandlerCall(entry, body.data(), static_cast<int32_t>(body.size()), 1, 0, &event);
  ASSERT_NE(context, nullptr);
  while (Host_RunContext(entry, context) == 0) {
  }
  Host_FinishHandlerCall(entry, context, &event);
  h.table->callbacks.releaseScriptObject(entry, event.eventObject);
  EXPECT_EQ(h.Log(), "log: true 2 true true\n");
}

// Slots 12, 17 and 21 do nothing before the document has an environment.
TEST(ScriptHost, EntryWithoutEnvironment) {
  DomHost h;
  ScriptHostEntry entry;
  Host_InitEntry(&entry, h.table, nullptr, nullptr);
  EXPECT_EQ(h.table->callbacks.stepTasks(&entry), 0x7fffffff);
  h.table->callbacks.releaseFunction(&entry, 5);
  h.table->callbacks.releaseScriptObject(&entry, 5);
  JsContext* out = reinterpret_cast<JsContext*>(1);
  EXPECT_EQ(h.table->callbacks.startScriptText(&entry, "1", 1, 1, 0, &out), -8);
  EXPECT_EQ(out, nullptr);
}

}  // namespace

namespace {

// Each allocation of a document's window creation and script run failing in turn: a clear failure,
// no crash, and nothing left on the heap when the document goes (strings and atoms included).
TEST(ScriptHost, EveryAllocationFailingInTurn) {
  const std::string script = "var o = {a: [1, 2, 3], s: 'x' + 'y'}; print(o.s, o.a.length)";
  int32_t calls = 0;
  {
    DomHost h;
    DocScriptHost* store = h.NewStore("http://a.example/");
    Mem_SetDebugFailAt(0x7fffffff, 0);
    EXPECT_EQ(h.Run(store, script), "log: xy 3\n");
    calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
  }
  ASSERT_GT(calls, 10);
  for (int32_t n = 1; n <= calls; n++) {
    DomHost h;
    DocScriptHost* store = h.NewStore("http://a.example/");
    Mem_SetDebugFailAt(n, 0);
    const std::string out = h.Run(store, script);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_TRUE(out.empty() || out == "log: xy 3\n" || out.rfind("error: ", 0) == 0) << n << ": " << out;
  }
}

}  // namespace
