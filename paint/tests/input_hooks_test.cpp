// Input hooks: the host entries, the hook protocol and DOM events turned back into records.
#include "paint/input/input_hooks.h"

#include <gtest/gtest.h>

#include "paint/input/dom_event.h"
#include "paint/tests/input_fixture.h"

namespace {

// What the hook functions below record and what they answer. The starting answers are a gate that
// lets the handler run, a handler that consumes (0) and a test that asks for delivery (1); a test
// changes just the one it is about.
struct HookLog {
  std::vector<std::string> calls;
  int32_t gateAnswer = 1;
  int32_t handlerAnswer = 0;
  int32_t testAnswer = 1;
  InputRecord last{};
};
// The hooks are plain function pointers, so they reach the running test's log through this global.
// It is valid from SetUp to TearDown.
HookLog* g_log = nullptr;

int32_t Gate(InputHooks*, const InputRecord* r) {
  g_log->calls.push_back("gate " + std::to_string(r->slot));
  return g_log->gateAnswer;
}
int32_t Handler(InputHooks*, const InputRecord* r) {
  g_log->calls.push_back("handler " + std::to_string(r->slot));
  // Copied by value, so the test can inspect the record after the host entry has returned.
  g_log->last = *r;
  return g_log->handlerAnswer;
}
int32_t AskTest(InputHooks*, const InputRecord* r) {
  g_log->calls.push_back("test " + std::to_string(r->slot));
  return g_log->testAnswer;
}

// Joins the fake host, a hook table and two targets. host_ is constructed as a member, so its
// callbacks are in place before SetUp calls Inp_InitHooks, which publishes the table in
// host_.config.
class InputHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    Inp_InitHooks(&hooks_, host_.browser);
    frameTarget_ = {INP_DESC_FRAME, reinterpret_cast<intptr_t>(host_.browser), reinterpret_cast<intptr_t>(host_.frame),
                    0, 0, 0};
    // This target names a window and no frame; the frame has to come from the host's focusedFrame
    // answer, which a test can set to null.
    windowTarget_ = {INP_DESC_WINDOW, reinterpret_cast<intptr_t>(host_.browser),
                     reinterpret_cast<intptr_t>(host_.window), 0, 0, 0};
  }
  void TearDown() override { g_log = nullptr; }
  // Every host entry once, at the target.
  void AllEntries(const InputTarget* target) {
    // Three key entries come first, then six pointer entries, and tests rely on that order when
    // they compare the delivery list. The arguments differ between entries so that a swapped value
    // shows up in the text.
    Inp_KeyDown(&hooks_, target, 0x10041, 1);
    Inp_KeyPress(&hooks_, target, 'a', 1);
    Inp_KeyUp(&hooks_, target, 0x10041, 0);
    Inp_PointerDown(&hooks_, target, 3, 4, 0, 16, 1);
    Inp_PointerUp(&hooks_, target, 3, 4, 0, 0, 1);
    Inp_PointerMove(&hooks_, target, 5, 6, 0);
    Inp_Click(&hooks_, target, 3, 4, 0, 0, 1);
    Inp_DoubleClick(&hooks_, target, 3, 4, 0, 0);
    Inp_ContextMenu(&hooks_, target, 3, 4, -1, 0, 1);
  }
  InputHostFake host_;
  HookLog log_;
  InputHooks hooks_{};
  InputTarget frameTarget_{};
  InputTarget windowTarget_{};
};

TEST_F(InputHooksTest, InstallationPublishesTheTableAndUninstallClearsIt) {
  EXPECT_EQ(host_.config.inputHookContext, reinterpret_cast<intptr_t>(&hooks_));
  EXPECT_EQ(host_.config.inputCallback, &Inp_OnDomEvent);
  EXPECT_EQ(hooks_.browser, host_.browser);
  // After installation each slot has the default test but no gate, so no handler can run until
  // Inp_SetHook supplies a pair.
  for (int32_t slot = 0; slot < INP_SLOT_COUNT; ++slot) {
    EXPECT_EQ(hooks_.tests[static_cast<size_t>(slot)], &Inp_DefaultTest);
    EXPECT_EQ(hooks_.gates[static_cast<size_t>(slot)], nullptr);
  }
  // A slot above 9 changes nothing.
  EXPECT_EQ(Inp_SetHook(&hooks_, 10, Gate, Handler), 0);
  EXPECT_EQ(Inp_SetDefaultTest(&hooks_, 10, AskTest), 0);
  // Slots run from 0 to 9: both neighbours of the range are refused with 0, and 9 is accepted with
  // 1.
  EXPECT_EQ(Inp_SetHook(&hooks_, -1, Gate, Handler), 0);
  EXPECT_EQ(Inp_SetHook(&hooks_, 9, Gate, Handler), 1);
  EXPECT_EQ(hooks_.handlers[9], &Handler);
  Inp_UninstallHooks(&hooks_);
  EXPECT_EQ(host_.config.inputHookContext, 0);
  EXPECT_EQ(host_.config.inputCallback, nullptr);
}

// With the defaults every host event goes to the engine with its raw values, and no hook runs first.
TEST_F(InputHooksTest, DefaultsDeliverEveryHostEvent) {
  // Hooks go into all slots but the default tests stay, so an empty call log at the end proves
  // that the test alone decided for delivery.
  for (int32_t slot = 0; slot < INP_SLOT_COUNT; ++slot) Inp_SetHook(&hooks_, slot, Gate, Handler);
  AllEntries(&frameTarget_);
  // 0x10041 prints as 65601 and 'a' as 97. The key press arrives through the key-down routine: it
  // has a character but no key, so 65536 stands in the key place, just as 65535 stands in the
  // character place of the real key down and key up.
  const std::vector<std::string> expected = {
      "keydown 65601 65535 1", "keydown 65536 97 1", "keyup 65601 65535 0", "down 3,4 0 16 1", "up 3,4 0 0 1",
      "move 5,6 -1 0 0",       "click 3,4 0 0 1",    "dblclick 3,4 0 0 2",  "menu 3,4 -1 0 1",
  };
  EXPECT_EQ(host_.deliveries, expected);
  EXPECT_TRUE(log_.calls.empty());
  EXPECT_EQ(Inp_Click(&hooks_, &frameTarget_, 1, 1, 0, 0, 1), 7);  // the delivery's answer
}

// A test that answers 0 runs the hook at once; a record without a frame always does.
TEST_F(InputHooksTest, AHookRunsAtOnceWhenTheTestSaysSoOrThereIsNoFrame) {
  Inp_SetDefaultTest(&hooks_, INP_SLOT_DOUBLE_CLICK, AskTest);
  Inp_SetHook(&hooks_, INP_SLOT_DOUBLE_CLICK, Gate, Handler);
  // 0 means do not deliver. The gate then answers 1 and the handler 0, so the event is consumed
  // and the entry returns 1 instead of the delivery's 7.
  log_.testAnswer = 0;
  EXPECT_EQ(Inp_DoubleClick(&hooks_, &frameTarget_, 8, 9, 0, 0), 1);
  EXPECT_TRUE(host_.deliveries.empty());
  // The order is fixed: the test is asked first, then the gate, and the handler comes last.
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"test 8", "gate 8", "handler 8"}));
  EXPECT_EQ(log_.last.detail, 2);  // a double click reaches the hooks with detail 2
  EXPECT_EQ(log_.last.charOrX, 8);
  EXPECT_EQ(log_.last.targetKind, INP_TARGET_FRAME);
  EXPECT_EQ(log_.last.window, host_.window);

  log_.calls.clear();
  host_.focused = nullptr;  // a window target without a focused frame
  Inp_SetHook(&hooks_, INP_SLOT_KEY_DOWN, Gate, Handler);
  EXPECT_EQ(Inp_KeyDown(&hooks_, &windowTarget_, 0x1000d, 0), 1);
  // No "test 0" entry could appear here in any case, since this slot still has Inp_DefaultTest,
  // which does not write to the log. The evidence for the missing frame is that the hook ran and
  // nothing was delivered.
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"gate 0", "handler 0"}));
  EXPECT_EQ(log_.last.targetKind, INP_TARGET_WINDOW);
  EXPECT_EQ(log_.last.charOrX, INP_NO_CHAR);
  EXPECT_TRUE(host_.deliveries.empty());
}

// A key reaches a focused control in its active state even past a navigation hook that would
// consume it; pointer input does not get that pass.
TEST_F(InputHooksTest, KeysReachAnActiveControlPastAConsumingHook) {
  for (int32_t slot = 0; slot < INP_SLOT_COUNT; ++slot) {
    Inp_SetDefaultTest(&hooks_, slot, AskTest);
    Inp_SetHook(&hooks_, slot, Gate, Handler);
  }
  // With the test at 0 and the handler at its starting answer of 0, every slot would consume its
  // event. The three key lines that still arrive are therefore due to the active control, and the
  // six pointer events leave no line.
  log_.testAnswer = 0;
  host_.focusedControl = 0x40;
  host_.controlActive = 1;
  AllEntries(&windowTarget_);
  EXPECT_EQ(host_.deliveries, (std::vector<std::string>{"keydown 65601 65535 1", "keydown 65536 97 1",
                                                        "keyup 65601 65535 0"}));
  host_.deliveries.clear();
  // focusedControl stays set, which shows that having a focused control is not enough: the host
  // must also report it as active.
  host_.controlActive = 0;  // a focused control that is not active: the hook consumes the key
  EXPECT_EQ(Inp_KeyPress(&hooks_, &windowTarget_, 'b', 0), 1);
  EXPECT_TRUE(host_.deliveries.empty());
}

// Runs one slot through the combinations of gate, handler and cancelled flag. The handler runs
// when both functions are set and the gate answers nonzero; its 0 then gives result 1 and sets
// INP_RECORD_CONSUMED. In the other rows the result depends on INP_RECORD_CANCELLED alone, and the
// flags stay as they were.
TEST_F(InputHooksTest, RunHookAnswersByGateHandlerAndTheDocumentsVerdict) {
  struct Case {
    bool gate, handler;
    int32_t gateAnswer, handlerAnswer;
    uint32_t flags;
    int32_t result;
    uint32_t flagsAfter;
    const char* calls;
  };
  const Case cases[] = {
      {true, true, 1, 0, 0, 1, INP_RECORD_CONSUMED, "gate handler"},  // consumed
      {true, true, 1, 5, 0, 0, 0, "gate handler"},                    // not consumed
      {true, true, 0, 0, 0, 0, 0, "gate"},                            // the gate keeps the handler out
      {true, true, 0, 0, INP_RECORD_CANCELLED, 1, INP_RECORD_CANCELLED, "gate"},  // ... unless cancelled
      {false, true, 1, 0, 0, 0, 0, ""},                               // no gate: never consumed
      {true, false, 1, 0, INP_RECORD_CANCELLED, 1, INP_RECORD_CANCELLED, ""},
  };
  for (const Case& c : cases) {
    log_.calls.clear();
    log_.gateAnswer = c.gateAnswer;
    log_.handlerAnswer = c.handlerAnswer;
    // Replaces the previous row's pair, and a null here really empties that half of the slot. In
    // the last row the gate is set without a handler and is not even called.
    Inp_SetHook(&hooks_, 4, c.gate ? Gate : nullptr, c.handler ? Handler : nullptr);
    InputRecord record{};
    record.slot = 4;
    record.flags = c.flags;
    EXPECT_EQ(Inp_RunHook(&hooks_, &record), c.result) << c.calls;
    EXPECT_EQ(record.flags, c.flagsAfter) << c.calls;
    std::string calls;
    // Cuts the slot number off each entry and joins the rest, so "gate 4" and "handler 4" become
    // "gate handler" for comparison with the row.
    for (const std::string& call : log_.calls) calls += (calls.empty() ? "" : " ") + call.substr(0, call.find(' '));
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(InputHooksTest, DefaultGateKeepsHandlersOffElementsAndCancelledEvents) {
  struct Case {
    int32_t kind;
    uint32_t flags;
    int32_t open;
  };
  // With no flags the gate is open for no target, a window or a frame, and shut for an element or
  // a control. The last row repeats the frame with flags 2, which shuts it.
  const Case cases[] = {{INP_TARGET_NONE, 0, 1},    {INP_TARGET_WINDOW, 0, 1},  {INP_TARGET_FRAME, 0, 1},
                        {INP_TARGET_ELEMENT, 0, 0}, {INP_TARGET_CONTROL, 0, 0}, {INP_TARGET_FRAME, 2, 0}};
  for (const Case& c : cases) {
    InputRecord record{};
    record.targetKind = c.kind;
    record.flags = c.flags;
    // Both sides are reduced to a truth value, so any nonzero answer counts as open.
    EXPECT_EQ(Inp_DefaultGate(&hooks_, &record) != 0, c.open != 0) << c.kind << " " << c.flags;
  }
  InputRecord fromDom{};
  fromDom.flags = INP_RECORD_FROM_DOM;
  // 0 is the answer that sends a record to its hook, so a record that came from a DOM event is not
  // delivered to the engine by default.
  EXPECT_EQ(Inp_DefaultTest(&hooks_, &fromDom), 0);
}

TEST_F(InputHooksTest, RecordsFromDescriptors) {
  // Left uninitialised and then reused for each build, so the checks depend on Inp_BuildRecord
  // writing the fields they read, including those that the new descriptor does not supply.
  InputRecord record;
  Inp_BuildRecord(&record, &hooks_, nullptr);
  EXPECT_EQ(record.targetKind, INP_TARGET_NONE);
  // Without a descriptor the browser still comes from the hook table.
  EXPECT_EQ(record.browser, host_.browser);
  // The descriptor's browser is 0 and it names no window; the window expected below is found from
  // the frame through the host's frameWindow.
  InputTarget element = {INP_DESC_ELEMENT, 0, reinterpret_cast<intptr_t>(host_.frame), 0x55, 0, 0};
  Inp_BuildRecord(&record, &hooks_, &element);
  EXPECT_EQ(record.targetKind, INP_TARGET_ELEMENT);
  EXPECT_EQ(record.control, 0x55);
  EXPECT_EQ(record.frame, host_.frame);
  EXPECT_EQ(record.window, host_.window);
  element.kind = INP_DESC_CONTROL;
  Inp_BuildRecord(&record, &hooks_, &element);
  EXPECT_EQ(record.targetKind, INP_TARGET_CONTROL);
  element.kind = 7;
  Inp_BuildRecord(&record, &hooks_, &element);
  EXPECT_EQ(record.targetKind, INP_TARGET_NONE);
  // An unknown kind must also drop the frame that the previous build left in the record, although
  // the descriptor still carries one.
  EXPECT_EQ(record.frame, nullptr);
}

class DomToRecordTest : public InputHooksTest {
 protected:
  void SetUp() override {
    // The base must run first: it publishes hooks_ in host_.config. Inp_OnDomEvent is given a
    // layout and no hook table, so the settings pointer set below is its way to that table.
    InputHooksTest::SetUp();
    layout_.frame = host_.frame;
    layout_.settings = &host_.config;
  }
  DomEvent Event(int32_t kind) {
    DomEvent event{};
    Inp_InitDomEvent(&event, nullptr, kind);
    return event;
  }
  LayoutContext layout_{};
};

TEST_F(DomToRecordTest, KeyEventsBecomeWindowRecords) {
  DomEvent press = Event(DOM_EVENT_KEYPRESS);
  // The event carries both a key code and a character, so the checks can show which one is
  // dropped: a key press keeps 'A' and loses the code, and the key down below does the opposite.
  press.payload[DOM_KEY_CODE] = 0x10041;
  press.payload[DOM_KEY_CHAR] = 'A';
  press.payload[DOM_KEY_MODIFIERS] = INP_MOD_SHIFT;
  press.eventData = 0x77;
  InputRecord record;
  ASSERT_EQ(Inp_DomEventToRecord(&record, &layout_, &press, 0, 0), 1);
  EXPECT_EQ(record.slot, INP_SLOT_KEY_PRESS);
  EXPECT_EQ(record.targetKind, INP_TARGET_WINDOW);
  EXPECT_EQ(record.keyOrButton, INP_NO_KEY);
  EXPECT_EQ(record.charOrX, 'A');
  EXPECT_EQ(record.modifiers, INP_MOD_SHIFT);
  EXPECT_EQ(record.eventData, 0x77);
  EXPECT_EQ(record.frame, host_.frame);
  EXPECT_EQ(record.browser, host_.browser);

  DomEvent down = press;
  // Only the kind row differs from the press, so the new slot and the swapped key and character
  // follow from the row alone.
  down.kindRow = Inp_KindRow(DOM_EVENT_KEYDOWN);
  ASSERT_EQ(Inp_DomEventToRecord(&record, &layout_, &down, 0, 0), 1);
  EXPECT_EQ(record.slot, INP_SLOT_KEY_DOWN);
  EXPECT_EQ(record.keyOrButton, 0x10041);
  EXPECT_EQ(record.charOrX, INP_NO_CHAR);
}

TEST_F(DomToRecordTest, PointerEventsByTheirControlArguments) {
  struct Case {
    uint32_t extraFlags;
    intptr_t control, direct;
    int32_t kind;
    intptr_t recordControl;
  };
  // A direct control wins in both rows that have one, giving INP_TARGET_CONTROL with 0x20.
  // Otherwise the first control argument makes an element record with 0x10, unless
  // DOM_EVENT_EXPLICIT is set, which ignores it and falls back to the frame with control 0.
  const Case cases[] = {
      {0, 0, 0, INP_TARGET_FRAME, 0},
      {0, 0x10, 0, INP_TARGET_ELEMENT, 0x10},
      {DOM_EVENT_EXPLICIT, 0x10, 0, INP_TARGET_FRAME, 0},  // an explicit host target: the frame
      {DOM_EVENT_EXPLICIT, 0x10, 0x20, INP_TARGET_CONTROL, 0x20},
      {0, 0, 0x20, INP_TARGET_CONTROL, 0x20},
  };
  for (const Case& c : cases) {
    DomEvent event = Event(DOM_EVENT_MOUSEUP);
    // Added to the flags that Inp_InitDomEvent set for this kind, which must be kept.
    event.flags |= c.extraFlags;
    event.payload[DOM_PTR_VIEW_X] = 11;
    event.payload[DOM_PTR_VIEW_Y] = 12;
    event.payload[DOM_PTR_BUTTON] = 1;
    event.payload[DOM_PTR_DETAIL] = 2;
    InputRecord record;
    ASSERT_EQ(Inp_DomEventToRecord(&record, &layout_, &event, c.control, c.direct), 1);
    EXPECT_EQ(record.targetKind, c.kind);
    EXPECT_EQ(record.control, c.recordControl);
    EXPECT_EQ(record.slot, INP_SLOT_POINTER_UP);
    EXPECT_EQ(record.charOrX, 11);
    EXPECT_EQ(record.y, 12);
    EXPECT_EQ(record.keyOrButton, 1);
    EXPECT_EQ(record.detail, 2);
  }
}

// The callback: a consumed or cancelled event counts; a kind without a slot only by the verdict.
TEST_F(DomToRecordTest, TheInputCallbackRunsTheSlotsHook) {
  Inp_SetHook(&hooks_, INP_SLOT_CLICK, Gate, Handler);
  DomEvent click = Event(DOM_EVENT_CLICK);
  EXPECT_EQ(Inp_OnDomEvent(&layout_, &click, 0, 0), 1);
  // The handler copied the record before the consumed flag was added, so the copy holds just the
  // flag that marks its origin.
  EXPECT_EQ(log_.last.flags, INP_RECORD_FROM_DOM);
  log_.handlerAnswer = 1;
  // The handler now answers 1, so it ran without consuming the event, and the callback reports 0.
  EXPECT_EQ(Inp_OnDomEvent(&layout_, &click, 0, 0), 0);
  click.flags |= DOM_EVENT_PREVENTED;
  // With the gate shut the handler cannot consume anything, so the 1 expected next comes from the
  // prevented click alone.
  log_.gateAnswer = 0;
  EXPECT_EQ(Inp_OnDomEvent(&layout_, &click, 0, 0), 1);

  DomEvent submit = Event(DOM_EVENT_SUBMIT);
  InputRecord record;
  // A submit has no slot, so no record is made. The callback then answers from the event itself: 0
  // at first, and 1 once it is prevented.
  EXPECT_EQ(Inp_DomEventToRecord(&record, &layout_, &submit, 0, 0), 0);
  EXPECT_EQ(Inp_OnDomEvent(&layout_, &submit, 0, 0), 0);
  submit.flags |= DOM_EVENT_PREVENTED;
  EXPECT_EQ(Inp_OnDomEvent(&layout_, &submit, 0, 0), 1);
  DomEvent change = Event(DOM_EVENT_CHANGE);  // prevented but not cancelable: not cancelled
  change.flags |= DOM_EVENT_PREVENTED;
  EXPECT_EQ(Inp_OnDomEvent(&layout_, &change, 0, 0), 0);
}

}  // namespace
