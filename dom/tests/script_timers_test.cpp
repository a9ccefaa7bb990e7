// The timer list over a real document queue with the fake clock standing still: what a step fires,
// when a repeating timer starts again, clearing while a run is queued, suspended windows, ids.
#include <gtest/gtest.h>

#include <string>

#include "browser/host_api.h"
#include "dom/script_timers.h"
#include "dom/tests/dom_fixture.h"
#include "script/js_function.h"
#include "script/js_runtime.h"
#include "script/tests/engine_support.h"

namespace {

int32_t SetTimer(JsContext* context, JsObjectHandle self, JsValueStack* stack, int32_t repeat) {
  const int32_t id = Host_SetTimer(context, self, stack, repeat);
  if (id > 0) Js_ReturnInt(context, id);
  else if (id == 0) Js_ReturnUndefined(context);
  return 0;
}
int32_t SetTimeout(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack* s) { return SetTimer(c, self, s, 0); }
int32_t SetInterval(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack* s) { return SetTimer(c, self, s, 1); }
int32_t ClearTimer(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack* s) {
  if (Host_ClearTimerCall(c, self, s) == 0) Js_ReturnUndefined(c);
  return 0;
}
const JsNativeMethod kRows[] = {
    {Js_MaterialiseMethod, {"setTimeout", 10, JS_ATTR_DONTENUM, "setTimeout", SetTimeout, 2, 0}},
    {Js_MaterialiseMethod, {"setInterval", 11, JS_ATTR_DONTENUM, "setInterval", SetInterval, 2, 0}},
    {Js_MaterialiseMethod, {"clearTimeout", 12, JS_ATTR_DONTENUM, "clearTimeout", ClearTimer, 1, 0}},
};

struct TimerPage {
  TimerPage() {
    FakeClock_SetStep(0);
    store = h.NewStore("http://a.example/");
    entry = h.Entry(store);
    JsContext* setup = Js_CreateContext(entry->environment);
    Js_InitContextStack(setup);
    for (const JsNativeMethod& row : kRows)
      Js_DefineMethodRow(setup, static_cast<JsObjectHandle>(entry->environment->globalObject),
                         entry->environment->holder, &row);
    Js_DestroyContext(setup);
  }
  // One browser step as the browser makes it: fire (slot 7), the document queue, the timer step
  // (slot 8). The timers' part of the delay slot 8 answers (the rest is the collection policy's).
  int32_t Step() {
    h.table->callbacks.fireTimers(h.table);
    h.Drain(store);
    h.table->callbacks.stepScriptHost(h.table);
    return Delay();
  }
  int32_t Delay() { return Host_StepTimers(&h.table->host); }
  int32_t Count() { return Host_CountTimers(&h.table->host); }
  DomHost h;
  DocScriptHost* store = nullptr;
  ScriptHostEntry* entry = nullptr;
};

TEST(ScriptTimers, OneArgumentSetsNothingAndIdsAreNeverReused) {
  TimerPage p;
  EXPECT_EQ(p.h.Run(p.store, "print(typeof setTimeout(function(){}))"), "log: undefined\n");
  EXPECT_EQ(p.Count(), 0);
  p.h.Run(p.store, "var a = setTimeout('x', 5); clearTimeout(a); var b = setTimeout('x', 5); clearTimeout(123);");
  EXPECT_EQ(p.h.Run(p.store, "print(a, b)"), "log: 1 2\n");
  EXPECT_EQ(p.Count(), 1);
  // The last id is given once; after it a call sets nothing rather than wrap round.
  p.h.table->host.timers.nextId = 0x7ffffffe;
  EXPECT_EQ(p.h.Run(p.store, "print(setTimeout('x', 5), typeof setTimeout('x', 5))"), "log: 2147483647 undefined\n");
  EXPECT_EQ(p.Count(), 2);
}

// A page whose every timer sets two more: once its window holds the most timers it may, a call sets
// nothing and answers undefined, and the page goes on firing one timer a step with its timers held
// at the limit (the one under way included).
TEST(ScriptTimers, TimersThatSetTwoMoreStopAtTheWindowsLimit) {
  TimerPage p;
  p.h.Run(p.store, "for (var i = 0; i < " + std::to_string(TIMER_WINDOW_MAX - 3) +
                       "; i++) setTimeout('x', 100000);\n"
                       "var fired = 0, refused = 0;\n"
                       "function f() { fired++; for (var k = 0; k < 2; k++) if (setTimeout(f, 0) === undefined) refused++; }\n"
                       "setTimeout(f, 0);");
  EXPECT_EQ(p.Count(), TIMER_WINDOW_MAX - 2);
  for (int32_t round = 1; round <= 2; round++) {
    for (int32_t i = 0; i < 100; i++) EXPECT_EQ(p.Step(), 0);
    EXPECT_EQ(p.h.Run(p.store, "print(fired, refused)"),
              "log: " + std::to_string(100 * round) + " " + std::to_string(100 * round - 1) + "\n");
    EXPECT_EQ(p.Count(), TIMER_WINDOW_MAX - 1);
  }
  EXPECT_EQ(p.h.Run(p.store, "print(typeof setTimeout('x', 1), typeof setInterval('x', 1), typeof setTimeout('x', 1))"),
            "log: number undefined undefined\n");
}

// Due together, the most overdue first (then list order); a remaining delay of 0 is due at once.
TEST(ScriptTimers, DueTimersFireInListOrderOnePerStep) {
  TimerPage p;
  p.h.Run(p.store, "setTimeout(function(){print('a')}, 10); setTimeout(function(){print('b')}, 20);");
  EXPECT_EQ(p.Step(), 10);
  FakeClock_Advance(30);
  EXPECT_EQ(p.Step(), 0);
  EXPECT_EQ(p.h.Log(), "log: a\n");
  EXPECT_EQ(p.Step(), 0x7fffffff);
  EXPECT_EQ(p.h.Log(), "log: b\n");
  p.h.Run(p.store, "setTimeout(function(){print('zero')}, 0)");
  EXPECT_EQ(p.Step(), 0x7fffffff);
  EXPECT_EQ(p.h.Log(), "log: zero\n");
}

// A run that takes longer than the interval: the timer is not started again while its run is
// queued, and after the run it waits its whole interval.
TEST(ScriptTimers, AnIntervalWaitsForItsRunAndThenItsWholeInterval) {
  TimerPage p;
  p.h.Run(p.store, "var n = 0; setInterval(function(){ print('run', ++n) }, 10);");
  FakeClock_Advance(10);
  p.h.table->callbacks.fireTimers(p.h.table);  // queued, not run yet
  FakeClock_Advance(35);
  p.h.table->callbacks.fireTimers(p.h.table);
  int32_t groups = 0;
  Js_CountDocScripts(p.store, &groups, nullptr, nullptr);
  EXPECT_EQ(groups, 1);
  p.h.Drain(p.store);
  EXPECT_EQ(p.h.Log(), "log: run 1\n");
  p.h.table->callbacks.stepScriptHost(p.h.table);
  EXPECT_EQ(p.Delay(), 10);
}

TEST(ScriptTimers, ClearingAQueuedRunLetsItFinishThenRemovesTheTimer) {
  TimerPage p;
  p.h.Run(p.store, "var t = setInterval(function(){ print('ran') }, 5);");
  FakeClock_Advance(5);
  p.h.table->callbacks.fireTimers(p.h.table);
  Host_ClearTimer(&p.h.table->host, 1);
  EXPECT_EQ(p.Count(), 1);
  p.h.Drain(p.store);
  EXPECT_EQ(p.h.Log(), "log: ran\n");
  EXPECT_EQ(p.Delay(), 0x7fffffff);
  EXPECT_EQ(p.Count(), 0);
}

TEST(ScriptTimers, ASuspendedWindowsTimersKeepTheirDelay) {
  TimerPage p;
  p.h.Run(p.store, "setTimeout(function(){ print('late') }, 10);");
  p.entry->frameFlags |= ENTRY_FRAME_SUSPENDED;
  FakeClock_Advance(50);
  EXPECT_EQ(p.Step(), 0x7fffffff);
  EXPECT_EQ(p.h.Log(), "");
  p.entry->frameFlags &= ~ENTRY_FRAME_SUSPENDED;
  EXPECT_EQ(p.Step(), 10);
  FakeClock_Advance(10);
  p.Step();
  EXPECT_EQ(p.h.Log(), "log: late\n");
}

// The host suspends the browser window: its timers stand still whether or not a browser step
// happens while it is suspended (an idle browser sleeps until the window resumes).
TEST(ScriptTimers, TimersOfAWindowTheHostSuspendedStandStill) {
  for (const bool stepWhileSuspended : {false, true}) {
    SCOPED_TRACE(stepWhileSuspended ? "stepped while suspended" : "not stepped while suspended");
    TimerPage p;
    BrowserInstance* browser = p.h.browser.get();
    p.h.Run(p.store, "setTimeout(function(){ print('late') }, 10);");
    EXPECT_EQ(p.Step(), 10);
    FakeClock_Advance(4);
    Brw_SuspendWindow(browser, p.h.window.get());
    FakeClock_Advance(50);
    if (stepWhileSuspended) {
      EXPECT_EQ(p.Step(), 0x7fffffff);
      FakeClock_Advance(50);
    }
    EXPECT_EQ(p.h.Log(), "");
    Brw_ResumeWindow(browser, p.h.window.get());
    // The time up to the suspension may count or not; the suspension's never does.
    const int32_t left = p.Step();
    EXPECT_EQ(p.h.Log(), "");
    EXPECT_GE(left, 6);
    EXPECT_LE(left, 10);
    FakeClock_Advance(static_cast<uint32_t>(left));
    p.Step();
    EXPECT_EQ(p.h.Log(), "log: late\n");
  }
}

TEST(ScriptTimers, AWindowsTimersGoWithIt) {
  TimerPage p;
  p.h.Run(p.store, "setTimeout('1', 10); setInterval('2', 10);");
  FakeClock_Advance(10);
  p.h.table->callbacks.fireTimers(p.h.table);  // one run queued
  EXPECT_EQ(p.Count(), 2);
  Host_RemoveWindowTimers(&p.h.table->host, &p.entry->window);
  EXPECT_EQ(p.Count(), 0);
  p.h.Drain(p.store);
  EXPECT_EQ(p.Delay(), 0x7fffffff);
  EXPECT_EQ(p.h.Log(), "");
}

}  // namespace
