// Control records and classes: creation, layers and states, focus, properties, geometry and
// aligned text, over a test class whose operations record their calls.
#include <string>

#include "paint/controls/control_events.h"
#include "paint/tests/control_fixture.h"

namespace {

// Checks control records and class operations by replacing a few operations of one class with
// functions that note their names. Those functions write through gCalls, which SetUp points at the
// running test's list and TearDown clears before the base teardown, so late calls are ignored. The
// tests compare that list with host.log and the control's own state, which separates an operation
// that ran from a repaint that followed it.
std::vector<std::string>* gCalls = nullptr;
// What Blur returns. A non-zero answer asks for the control losing focus to be repainted.
int32_t gBlurAnswer = 0;

void Note(const char* what) {
  if (gCalls != nullptr) gCalls->push_back(what);
}
// The comma operator notes the call first and then yields the answer, 1 for taking the focus.
int32_t Focus(CtlHandle) { return Note("focus"), 1; }
int32_t Blur(CtlHandle) { return Note("blur"), gBlurAnswer; }
// Passes on to the default so that the control's shown state really changes; SetDisabled below
// just records.
void SetState(CtlHandle control, int32_t on) {
  Note("setState");
  Ctl_DefaultSetState(control, on);
}
void SetDisabled(CtlHandle, int32_t) { Note("setDisabled"); }

// A form-family class (it takes the place of the push button) with recording operations.
class RecordingClassTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    gCalls = &calls;
    ControlClass* cls = registry->classes[CTL_CLASS_FILE_SELECT];
    saved = cls->ops;
    // The class keeps its data size and takes the framework's defaults under the recording ones.
    Ctl_SetDefaultOps(&cls->ops);
    ControlClassOps ops;
    // Ctl_SetClassOps takes over the entries that are not null, so the table has to be cleared
    // first. Uninitialised entries would otherwise be installed as operations.
    Ctl_ClearOps(&ops);
    ops.focus = Focus;
    ops.blur = Blur;
    ops.setState = SetState;
    ops.setDisabled = SetDisabled;
    Ctl_SetClassOps(cls, &ops);
  }
  void TearDown() override {
    registry->classes[CTL_CLASS_FILE_SELECT]->ops = saved;
    gCalls = nullptr;
    ControlTest::TearDown();
  }
  // A shown button inside the top view.
  CtlHandle NewButton(const Rect& at) {
    CtlHandle button = Ctl_New(root, CTL_CLASS_FILE_SELECT);
    Ctl_SetParent(button, top);
    Ctl_SetRect(button, &at);
    Ctl_SetShown(button, 1);
    return button;
  }
  std::vector<std::string> calls;
  ControlClassOps saved;
};

TEST_F(RecordingClassTest, NewControlHeader) {
  CtlHandle c = Ctl_New(root, CTL_CLASS_FILE_SELECT);
  ASSERT_NE(c, nullptr);
  const ControlRecord* r = static_cast<const ControlRecord*>(c->block);
  EXPECT_EQ(r->flags, CTL_DISPLAYABLE);
  EXPECT_EQ(r->root, root);
  // Margins start at 0 but border widths, paddings and border styles at -1, so code reading the
  // raw record must not use those three as sizes without checking.
  for (int32_t edge = 0; edge < 4; edge++) {
    EXPECT_EQ(r->margins[edge], 0);
    EXPECT_EQ(r->borderWidths[edge], -1);
    EXPECT_EQ(r->paddings[edge], -1);
    EXPECT_EQ(r->borderStyles[edge], -1);
  }
  EXPECT_GE(Mem_GetHandleSize(c), CTL_HEADER_SIZE + 16);
  EXPECT_EQ(Ctl_GetRegistry(c), registry);
  Ctl_Release(c);
}

TEST_F(RecordingClassTest, NewFailsCleanlyAtEveryAllocationAndWhenCreateRefuses) {
  Mem_SetDebugMoveAll(0);  // blocks stay put while the free memory is compared
  for (int32_t index : {CTL_CLASS_FILE_SELECT, CTL_CLASS_CONTENT_VIEW}) {
    Mem_SetDebugFailAt(0, 0);
    CtlHandle c = Ctl_New(root, index);
    // The count from one normal creation bounds the loop below, which fails each of those
    // allocations in turn and expects null with no memory lost.
    const int32_t calls = Mem_GetDebugAllocCalls();
    ASSERT_NE(c, nullptr);
    Ctl_Release(c);
    for (int32_t n = 1; n <= calls; n++) {
      SCOPED_TRACE(n);
      int32_t before = 0, after = 0, largest = 0;
      Mem_GetFreeStats(&before, &largest);
      Mem_SetDebugFailAt(n, 0);
      EXPECT_EQ(Ctl_New(root, index), nullptr);
      Mem_SetDebugFailAt(0, 0);
      Mem_GetFreeStats(&after, &largest);
      EXPECT_EQ(after, before);
    }
  }
  Mem_SetDebugMoveAll(1);
  // An answer of 0 from create makes Ctl_New give up. The record already allocated must be freed
  // as well, which the fixture's memory check at teardown verifies. TearDown puts the old table
  // back.
  registry->classes[CTL_CLASS_FILE_SELECT]->ops.create = [](CtlHandle) { return 0; };
  EXPECT_EQ(Ctl_New(root, CTL_CLASS_FILE_SELECT), nullptr);
}

TEST_F(RecordingClassTest, LayersAndDeepStates) {
  CtlHandle c = Ctl_New(root, CTL_CLASS_FILE_SELECT);
  // A negative layer is stored as 0; the other two values are kept as given.
  for (auto [given, stored] : {std::pair{-5, 0}, {0, 0}, {2, 2}}) {
    Ctl_SetLayer(c, given);
    EXPECT_EQ(Ctl_GetLayer(c), stored);
  }
  // While a control is not displayable, the deep state change stops before its setState operation.
  // The same call works once displayable is set again, and runs the operation exactly once.
  Ctl_SetDisplayable(c, 0);
  Ctl_SetStateDeep(c, 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Ctl_IsShown(c), 0);
  Ctl_SetDisplayable(c, 1);
  Ctl_SetStateDeep(c, 1);
  EXPECT_EQ(calls, std::vector<std::string>{"setState"});
  EXPECT_EQ(Ctl_IsShown(c), 1);
  Ctl_Release(c);
}

TEST_F(RecordingClassTest, FocusBlursTheOtherAndRepaintsItOnlyWhenAsked) {
  for (int32_t answer : {0, 1}) {
    SCOPED_TRACE(answer);
    gBlurAnswer = answer;
    CtlHandle a = NewButton({10, 10, 20, 10});
    CtlHandle b = NewButton({40, 10, 20, 10});
    EXPECT_EQ(Ctl_Focus(a), 1);
    calls.clear();
    host.log.clear();
    EXPECT_EQ(Ctl_Focus(a), 0);  // already focused: focus does not run
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Ctl_Focus(b), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"blur", "focus"}));
    // The rectangle is that of a, which lost the focus; b, which gained it, is not invalidated by
    // the focus change itself.
    EXPECT_EQ(host.Lines("invalidate"), answer != 0 ? std::vector<std::string>{"invalidate 10,10,20,10"}
                                                    : std::vector<std::string>{});
    EXPECT_EQ(Ctl_HasFocus(a), 0);
    EXPECT_EQ(Ctl_HasFocus(b), 1);
    Ctl_Release(a);
    Ctl_Release(b);
    // Releasing the focused control clears the root's focus, so no handle to a released control
    // stays behind.
    EXPECT_EQ(View_GetFocusedControl(root), nullptr);
  }
}

TEST_F(RecordingClassTest, FrameworkProperties) {
  CtlHandle c = NewButton({0, 0, 30, 20});
  // Word 0 names the property and the value follows. The control is already enabled, so setting 0
  // is answered with 1 yet runs no operation and repaints nothing.
  intptr_t same[2] = {CTL_PROP_DISABLED, 0};
  EXPECT_EQ(Ctl_SetProperty(c, same), 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(host.Count("invalidate"), 0);
  intptr_t other[2] = {CTL_PROP_DISABLED, 1};
  EXPECT_EQ(Ctl_SetProperty(c, other), 1);
  EXPECT_EQ(calls, std::vector<std::string>{"setDisabled"});
  EXPECT_EQ(host.Count("invalidate"), 1);
  intptr_t size[3] = {CTL_PROP_SIZE, 40, 25};
  EXPECT_EQ(Ctl_SetProperty(c, size), 1);
  // The answer comes back in words 2 and 3, whereas setting the size above takes its values from
  // words 1 and 2.
  intptr_t preferred[4] = {CTL_PROP_PREFERRED_SIZE, 0, 0, 0};
  EXPECT_EQ(Ctl_GetProperty(c, preferred), 1);
  EXPECT_EQ(preferred[2], 40);
  EXPECT_EQ(preferred[3], 25);
  intptr_t unknown[2] = {99, 0};
  EXPECT_EQ(Ctl_SetProperty(c, unknown), 0);
  EXPECT_EQ(Ctl_GetProperty(c, unknown), 0);
  Ctl_Release(c);
}

TEST_F(RecordingClassTest, ContentRectFromTheBox) {
  CtlHandle c = Ctl_New(root, CTL_CLASS_FILE_SELECT);
  const int32_t twos[4] = {2, 2, 2, 2};
  struct Case {
    Rect rect;
    Rect content;
  } cases[] = {
      {{5, 7, 10, 10}, {5, 7, 0, 0}},     // 10 - 12 < 0: empty, at the rect's origin
      {{5, 7, 30, 20}, {11, 13, 18, 8}},
  };
  // Margin, border and padding of 2 take 6 from each side, 12 per axis. A 30 by 20 rect at 5,7
  // thus leaves 30 - 12 = 18 by 20 - 12 = 8 at 11,13.
  Ctl_SetBox(c, twos, twos, twos);
  EXPECT_EQ(Ctl_HasMargin(c), 1);
  for (const Case& k : cases) {
    Ctl_SetPosition(c, k.rect.x, k.rect.y);
    Ctl_SetSize(c, k.rect.width, k.rect.height);
    Rect content;
    Ctl_GetContentRect(c, &content);
    EXPECT_TRUE(SameRect(content, k.content)) << RectText(content);
  }
  Ctl_SetPosition(c, 0, 0);  // the content rect moves with the rect
  Rect content;
  Ctl_GetContentRect(c, &content);
  EXPECT_TRUE(SameRect(content, {6, 6, 18, 8}));
  Ctl_Release(c);
}

TEST_F(RecordingClassTest, AlignedText) {
  CtlHandle c = NewButton({0, 0, 60, 20});
  const int32_t none[4] = {0, 0, 0, 0};
  Ctl_SetBox(c, none, none, none);
  Ctl_SetPosition(c, 10, 0);
  Ctl_SetSize(c, 60, 20);  // content x 10, width 60
  const intptr_t font = 8;    // 4 pixels a glyph: "abcd" is 16 wide
  struct Case {
    int32_t alignment;
    int32_t x;
    int32_t drawnAt;
  } cases[] = {
      {CTL_ALIGN_RIGHT, 13, 51},  // 3 pixels left of the right edge (70 - 16 - 3)
      {CTL_ALIGN_RIGHT2, 10, 54},
      {CTL_ALIGN_CENTER, 0, 32},
      {0, 17, 17},
  };
  // The content spans x 10 to 70 and the text is 16 wide. For right alignment, x counts as a
  // distance from the left edge that is applied at the right one: 13 - 10 = 3 gives 51, and 10 -
  // 10 = 0 gives 54. Centring gives 10 + (60 - 16) / 2 = 32, and with no alignment the text starts
  // at x itself.
  for (const Case& k : cases) {
    host.log.clear();
    Ctl_DrawAlignedText(c, k.alignment, 0x7000, top, font, "abcd", 4, 35, k.x, 5, nullptr);
    EXPECT_EQ(host.Lines("text"), std::vector<std::string>{"text " + std::to_string(k.drawnAt) + ",5,4 abcd"})
        << k.alignment;
  }
  Ctl_Release(c);
}

TEST_F(RecordingClassTest, MergingOpsKeepsTheDefaultsOfNullEntries) {
  ControlClass* cls = registry->classes[CTL_CLASS_FILE_SELECT];
  EXPECT_EQ(cls->ops.focus, Focus);
  // SetUp left this entry null in its table, so the default must have survived the merge.
  EXPECT_EQ(cls->ops.setPosition, Ctl_DefaultSetPosition);
  EXPECT_NE(cls->ops.onEvent[CTL_EV_CLICK], nullptr);
  // The class never received the pointer defaults, so a second table is built to show that they
  // replace the pointer handlers and leave the key handlers as they were.
  ControlClassOps defaults;
  Ctl_SetDefaultOps(&defaults);
  Ctl_SetDefaultPointerOps(&defaults);
  EXPECT_EQ(defaults.onEvent[CTL_EV_POINTER_MOVE2], Ctl_ForwardPointerMove2);
  EXPECT_EQ(defaults.onEvent[CTL_EV_KEY_DOWN], cls->ops.onEvent[CTL_EV_KEY_DOWN]);  // keys stay at "answer 0"
}

TEST_F(RecordingClassTest, ActiveStateHookGetsTheParent) {
  // Static because the hook is a lambda without captures and can reach no locals of the test.
  static CtlHandle seen[2];
  View_SetActiveStateHook(
      registry, [](CtlHandle parent, CtlHandle control, intptr_t) { seen[0] = parent, seen[1] = control; }, 0);
  CtlHandle c = NewButton({0, 0, 5, 5});
  Ctl_NotifyActiveState(c, 1);
  EXPECT_EQ(seen[0], top);
  EXPECT_EQ(seen[1], c);
  // On deactivation the hook gets null in place of the control, so it cannot learn from that
  // argument which control stopped being active.
  Ctl_NotifyActiveState(c, 0);
  EXPECT_EQ(seen[1], nullptr);
  Ctl_Release(c);
}

}  // namespace
