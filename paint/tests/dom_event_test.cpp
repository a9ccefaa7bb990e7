// DOM event kinds, event records, sending through the document's queue and control-input reports.
#include "paint/input/dom_event.h"

#include <gtest/gtest.h>

#include <cstring>

#include "paint/tests/input_fixture.h"

namespace {

// Exercises DOM events from their kind numbers up to delivery. Inp_InitDomEvent turns a kind, and
// optionally an input event, into a record whose flags come from the kind table. Inp_EventToItem
// and Inp_EventFromItem carry that record to the queue's form and back. The queue tests send
// records through a store reached by way of the layout's frame, and use Node_ProcessQueue for the
// steps that the send itself leaves over. The last test goes the other way: Inp_ReportControlInput
// calls a callback in the layout's settings, which stores what it sees through g_reported, so that
// pointer has to be set before reporting.
TEST(DomEventKinds, TableFlagsAndNames) {
  struct Row {
    int32_t kind;
    const char* name;
    bool bubbles, cancelable;
  };
  const Row rows[] = {
      {0, "DOMFocusIn", true, false},   {1, "DOMFocusOut", true, false}, {2, "DOMActivate", true, true},
      {3, "click", true, true},         {4, "dblclick", true, true},     {5, "mousedown", true, true},
      {6, "mouseup", true, true},       {7, "mouseover", true, true},    {8, "mousemove", true, false},
      {9, "mouseout", true, true},      {10, "mousewheel", true, true},  {11, "contextmenu", true, true},
      {12, "load", false, false},       {13, "unload", false, false},    {14, "abort", true, false},
      {15, "error", true, false},       {16, "select", true, false},     {17, "change", true, false},
      {18, "submit", false, true},      {19, "reset", false, true},      {20, "focus", false, false},
      {21, "blur", false, false},       {22, "resize", true, false},     {23, "scroll", true, false},
      {24, "wml_action", true, false},  {25, "pick", false, false},      {26, "keypress", true, true},
      {27, "keydown", true, true},      {28, "keyup", true, true},       {29, "script_scheme", false, false},
      {30, "smil_begin", true, false},  {31, "smil_end", true, false},   {32, "DOMMouseScroll", true, true},
      {33, "user", true, true},
  };
  // Kinds run from 0 to 33, so 34 rows are expected. A kind added to the enumeration without a row
  // here stops the build instead of going untested.
  static_assert(sizeof(rows) / sizeof(rows[0]) == DOM_EVENT_KIND_COUNT);
  for (const Row& r : rows) {
    const DomEventKindRow* row = Inp_KindRow(r.kind);
    // ASSERT ends the test on a missing row, because the next lines dereference it.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, static_cast<uint32_t>(r.kind));
    EXPECT_EQ((row->flags & DOM_KIND_BUBBLES) != 0, r.bubbles) << r.name;
    EXPECT_EQ((row->flags & DOM_KIND_CANCELABLE) != 0, r.cancelable) << r.name;
    EXPECT_STREQ(Inp_KindName(r.kind), r.name);
  }
  // 34 is one past the last kind and -1 one before the first; both ends answer null instead of
  // reading outside the table.
  EXPECT_EQ(Inp_KindRow(34), nullptr);
  EXPECT_EQ(Inp_KindName(-1), nullptr);
  // The kind numbers are the markup vocabulary's.
  EXPECT_EQ(Inp_KindRow(DOM_EVENT_SUBMIT)->flags, DOM_KIND_CANCELABLE);
}

TEST(DomEventRecords, InitialisingFromAnInputMarksHowItNamedItsTarget) {
  struct Case {
    intptr_t item;
    int32_t index;
    intptr_t handle;
    uint32_t extra;
  };
  // In the first row index 0 adds nothing, because no item is named. Once item 5 is named, 0 is a
  // real option index and -1 means there is none, which lets the handle count.
  const Case cases[] = {
      {0, 0, 0, 0},
      {5, 0, 0, DOM_EVENT_EXPLICIT | DOM_EVENT_OPTION_INDEX},     // option by index 0
      {5, -1, 9, DOM_EVENT_EXPLICIT | DOM_EVENT_OPTION_HANDLE},   // by handle
      {5, -1, 0, DOM_EVENT_EXPLICIT},                             // by neither
      {5, 2, 9, DOM_EVENT_EXPLICIT | DOM_EVENT_OPTION_INDEX},     // the index wins
  };
  for (const Case& c : cases) {
    InputEvent input;
    Inp_InitInputEvent(&input, INPUT_CLICK);
    input.targetItem = c.item;
    input.optionIndex = c.index;
    input.optionHandle = c.handle;
    input.eventData = 0x31;
    // Starting from zeroed flags lets the check below demand exact equality. The case {5, -1, 9}
    // must end with the click's bubbling and cancelable bits plus the explicit and option-handle
    // bits, and no others.
    DomEvent event{};
    event.payload[3] = 44;  // left alone
    Inp_InitDomEvent(&event, &input, DOM_EVENT_CLICK);
    EXPECT_EQ(event.flags, DOM_EVENT_BUBBLES | DOM_EVENT_CANCELABLE | c.extra);
    EXPECT_EQ(event.eventData, 0x31);
    EXPECT_EQ(event.payload[3], 44);
    EXPECT_EQ(Inp_EventKind(&event), DOM_EVENT_CLICK);
  }
}

TEST(DomEventRecords, CancelledNeedsBothCancelableAndPrevented) {
  struct Case {
    int32_t kind;
    uint32_t add;
    bool cancelled;
  };
  const Case cases[] = {{DOM_EVENT_CLICK, DOM_EVENT_PREVENTED, true},
                        {DOM_EVENT_CLICK, 0, false},
                        {DOM_EVENT_MOUSEMOVE, DOM_EVENT_PREVENTED, false},  // mousemove cannot be cancelled
                        {DOM_EVENT_LOAD, DOM_EVENT_PREVENTED, false}};
  for (const Case& c : cases) {
    DomEvent event{};
    Inp_InitDomEvent(&event, nullptr, c.kind);
    // The prevented bit goes in after initialisation, on top of the flags the kind supplied. A
    // mousemove then has prevented without cancelable and a plain click has cancelable without
    // prevented, so neither counts as cancelled.
    event.flags |= c.add;
    EXPECT_EQ(Inp_EventCancelled(&event), c.cancelled) << c.kind;
  }
}

TEST(DomEventRecords, TheQueuesCopyKeepsEveryWord) {
  DomEvent event{};
  Inp_InitDomEvent(&event, nullptr, DOM_EVENT_MOUSEDOWN);
  event.target = 12;
  event.flags |= DOM_EVENT_INITIATOR;
  event.eventData = 0x99;
  event.initiator.cause = 3;
  event.initiator.scriptContext = 0x1234;
  // Each payload word gets its own value, so two words swapped or dropped on the way would show up
  // in the comparison.
  for (int32_t i = 0; i < DOM_EVENT_PAYLOAD_WORDS; ++i) event.payload[i] = 100 + i;
  // Neither this record nor the one read back is initialised here, so the conversions themselves
  // must write each field that is checked.
  ItemEvent item;
  Inp_EventToItem(&event, &item);
  EXPECT_EQ(item.kind, DOM_EVENT_MOUSEDOWN);
  EXPECT_EQ(item.x, 100 + DOM_PTR_BOX_X);  // the store's image-map point is the box-relative one
  EXPECT_EQ(item.button, 100 + DOM_PTR_BUTTON);
  EXPECT_EQ(item.coalesceKey, 100 + DOM_PTR_MODIFIERS);
  DomEvent back;
  Inp_EventFromItem(&item, &back);
  // Compares pointers: the event read back must refer to the very same row of the kind table.
  EXPECT_EQ(back.kindRow, event.kindRow);
  EXPECT_EQ(back.target, 12u);
  EXPECT_EQ(back.flags, event.flags);
  EXPECT_EQ(back.eventData, 0x99);
  EXPECT_EQ(back.initiator.cause, 3);
  EXPECT_EQ(back.initiator.scriptContext, 0x1234);
  EXPECT_EQ(std::memcmp(back.payload, event.payload, sizeof(event.payload)), 0);

  InputEvent input;
  Inp_InitInputEvent(&input, INPUT_WHEEL);
  input.targetItem = 7;
  input.optionHandle = 0x70;
  input.wheel = -3;
  input.detail = 2;
  input.character = 'q';
  ItemInputRecord record;
  Inp_InputToItem(&input, &record);
  InputEvent again;
  Inp_InputFromItem(&record, &again);
  // Comparing whole structs also covers the fields this test never sets, so the defaults from
  // Inp_InitInputEvent have to survive the trip as well.
  EXPECT_EQ(std::memcmp(&again, &input, sizeof(input)), 0);
}

// Queuing into an empty queue processes the event before the call returns; behind another event it
// waits. A store that refuses events drops them, and a reply says so.
TEST(DomEventQueue, SendingProcessesAtOnceIntoAnEmptyQueue) {
  InputHostFake host;
  FakeEventStore fake({0, 1, 2});
  host.store = &fake.store;
  LayoutContext layout{};
  layout.frame = host.frame;
  std::vector<std::string> inside;
  // Runs while the mousedown is still being processed, so the queue is not empty when the mouseup
  // is sent. That send still returns 1, since being queued already counts as success.
  fake.defaultAction = [&](ItemEvent* event) {
    if (event->kind == DOM_EVENT_MOUSEDOWN) {
      DomEvent second{};
      Inp_InitDomEvent(&second, nullptr, DOM_EVENT_MOUSEUP);
      EXPECT_EQ(Inp_SendDocEvent(&layout, 2, &second), 1);
      // Taken after the second send. A size of 1 means only the mousedown has been logged; had the
      // mouseup run at once, it would be 2.
      inside.push_back("after queuing: " + std::to_string(fake.log.size()));
    }
    return 1;
  };
  DomEvent event{};
  Inp_InitDomEvent(&event, nullptr, DOM_EVENT_MOUSEDOWN);
  EXPECT_EQ(Inp_SendDocEvent(&layout, 3, &event), 1);
  // The mousedown ran inside the call; the mouseup it queued waits behind it for the next step.
  EXPECT_EQ(inside, (std::vector<std::string>{"after queuing: 1"}));
  // A log entry starts with the kind and the target: mousedown is 5 and went to item 3, while the
  // mouseup below is 6 and went to item 2.
  EXPECT_EQ(fake.log, (std::vector<std::string>{"5 3 3"}));
  int32_t delay = 0;
  // This step takes the waiting mouseup off, so the click below starts from an empty queue.
  EXPECT_EQ(Node_ProcessQueue(&fake.store, &delay), 1);
  EXPECT_EQ(fake.log, (std::vector<std::string>{"5 3 3", "6 2 3"}));

  EventResult reply{};
  DomEvent click{};
  Inp_InitDomEvent(&click, nullptr, DOM_EVENT_CLICK);
  // A reply waits at the head of the queue (status -3) until its event has been processed.
  EXPECT_EQ(Inp_SendDocEventEx(&layout, 1, &click, &reply), 1);
  EXPECT_EQ(reply.status, -3);
  // The click was queued by the send; this further step settles its reply. The default action
  // ignores clicks, so the reply reads as not cancelled.
  EXPECT_EQ(Node_ProcessQueue(&fake.store, &delay), 1);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.notCancelled, 1);

  // With the flag cleared both forms of sending return 0. The reply's status moves from 0 to -1,
  // so it is written on refusal too and a caller need not set it beforehand.
  fake.store.flags &= ~ITEM_STORE_ACCEPTS_EVENTS;
  EXPECT_EQ(Inp_SendDocEvent(&layout, 1, &click), 0);
  EXPECT_EQ(Inp_SendDocEventEx(&layout, 1, &click, &reply), 0);
  EXPECT_EQ(reply.status, -1);
  host.store = nullptr;  // a frame without a store
  EXPECT_EQ(Inp_SendDocEventEx(&layout, 1, &click, &reply), 0);
  EXPECT_EQ(reply.status, -1);
  EXPECT_EQ(Inp_FireDomEvent(&layout, 1, DOM_EVENT_FOCUS), 0);
}

// A submit does not bubble: the queue leaves it at its target.
TEST(DomEventQueue, SubmitStaysAtItsTarget) {
  InputHostFake host;
  FakeEventStore fake({0, 1, 2});
  host.store = &fake.store;
  LayoutContext layout{};
  layout.frame = host.frame;
  std::vector<uint32_t> bubbled;
  fake.defaultAction = [&](ItemEvent* event) {
    bubbled.push_back(event->flags & ITEM_EVENT_BUBBLES);
    return 1;
  };
  for (int32_t kind : {DOM_EVENT_SUBMIT, DOM_EVENT_CLICK}) {
    DomEvent event{};
    Inp_InitDomEvent(&event, nullptr, kind);
    // The queue is empty each time, so the default action runs inside this call and the vector
    // gets one entry per kind, in the loop's order.
    Inp_SendDocEvent(&layout, 3, &event);
  }
  EXPECT_EQ(bubbled, (std::vector<uint32_t>{0, ITEM_EVENT_BUBBLES}));
}

// What one callback call delivered: the event's kind, its first two payload words and the last
// argument, copied out so that nothing refers to the event after the callback returns.
struct Reported {
  int32_t kind;
  intptr_t code, character;
  intptr_t direct;
};
// The callback is a plain function that captures nothing, so it finds the running test's vector
// through this pointer.
std::vector<Reported>* g_reported = nullptr;
int32_t Record(LayoutContext*, const DomEvent* event, intptr_t, intptr_t direct) {
  g_reported->push_back({Inp_EventKind(event), event->payload[0], event->payload[1], direct});
  return 0;
}

TEST(DomEventReports, ControlInputReachesTheCallbackAsDomShapedEvents) {
  std::vector<Reported> reported;
  g_reported = &reported;
  LayoutConfig config{};
  config.inputCallback = Record;
  LayoutContext layout{};
  layout.settings = &config;
  struct Case {
    int32_t type;
    int32_t key, character;
    std::vector<int32_t> kinds;
  };
  // A key-down gives a keydown if it has a key and a keypress if it has a character, in that
  // order: 0x1000d with 13 gives both, 'a' without a key only the keypress. A key-up needs a key,
  // so 'a' alone reports nothing, and neither does a list change.
  const Case cases[] = {
      {INPUT_KEY_DOWN, 0x1000d, 13, {DOM_EVENT_KEYDOWN, DOM_EVENT_KEYPRESS}},
      {INPUT_KEY_DOWN, INP_NO_KEY, 'a', {DOM_EVENT_KEYPRESS}},
      {INPUT_KEY_DOWN, 0x10025, INP_NO_CHAR, {DOM_EVENT_KEYDOWN}},
      {INPUT_KEY_UP, 0x10025, INP_NO_CHAR, {DOM_EVENT_KEYUP}},
      {INPUT_KEY_UP, INP_NO_KEY, 'a', {}},
      {INPUT_POINTER_DOWN, 0, 0, {DOM_EVENT_MOUSEDOWN}},
      {INPUT_POINTER_UP, 0, 0, {DOM_EVENT_MOUSEUP}},
      {INPUT_POINTER_MOVE, 0, 0, {DOM_EVENT_MOUSEMOVE}},
      {INPUT_WHEEL, 0, 0, {DOM_EVENT_MOUSEWHEEL}},
      {INPUT_CLICK, 0, 0, {DOM_EVENT_CLICK}},
      {INPUT_DOUBLE_CLICK, 0, 0, {DOM_EVENT_DBLCLICK}},
      {INPUT_CONTEXT_MENU, 0, 0, {DOM_EVENT_CONTEXTMENU}},
      {INPUT_LIST_CHANGED, 0, 0, {}},
  };
  for (const Case& c : cases) {
    reported.clear();
    InputEvent input;
    Inp_InitInputEvent(&input, c.type);
    input.key = c.key;
    input.character = c.character;
    input.x = 4;
    Inp_ReportControlInput(&layout, &input, 0x66);
    std::vector<int32_t> kinds;
    for (const Reported& r : reported) {
      kinds.push_back(r.kind);
      // The value handed to Inp_ReportControlInput must reach the callback unchanged, for both
      // events when one input makes two.
      EXPECT_EQ(r.direct, 0x66);
    }
    EXPECT_EQ(kinds, c.kinds) << c.type << " " << c.key;
  }
  reported.clear();
  InputEvent key;
  Inp_InitInputEvent(&key, INPUT_KEY_DOWN);
  key.key = 0x1000d;
  key.character = 13;
  Inp_ReportControlInput(&layout, &key, 1);
  // ASSERT guards the indexing of the second entry below.
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[1].code, 0x1000d);  // keypress carries the same three words
  EXPECT_EQ(reported[1].character, 13);
  // The vector is local to this test, so the global must not go on pointing at it.
  g_reported = nullptr;
}

}  // namespace
