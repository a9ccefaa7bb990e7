// Control events: builders, dispatch with its repaint rule, the forwarding defaults and the
// target lookups.
#include "paint/controls/control_events.h"

#include "paint/controls/input_target.h"
#include "paint/tests/control_fixture.h"

namespace {

// Runs control events through two controls on the fixture's root: `plain`, whose class is given
// the framework's default operations, and `forwarding`, whose class also forwards keys and pointer
// events and which has an input target. The tests build an event, dispatch or send it, then read
// the answer, the host log and the root's dirty count. SetUp changes the registry's class tables
// before it creates the controls. TearDown releases the controls, puts the tables back and then
// runs the base teardown.
class ControlEventTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // The check box class keeps the "answer 0" handlers; the push button gets the forwarding ones.
    ControlClass* button = registry->classes[CTL_CLASS_TEXT_BOX];
    // The whole table is copied by value because the calls below overwrite its entries in place.
    saved = button->ops;
    // The plain control's class (its data size kept) takes the framework's defaults alone.
    savedPlain = registry->classes[CTL_CLASS_FILE_SELECT]->ops;
    Ctl_SetDefaultOps(&registry->classes[CTL_CLASS_FILE_SELECT]->ops);
    Ctl_SetDefaultKeyOps(&button->ops);
    Ctl_SetDefaultPointerOps(&button->ops);
    for (CtlHandle* c : {&plain, &forwarding}) {
      *c = Ctl_New(root, c == &plain ? CTL_CLASS_FILE_SELECT : CTL_CLASS_TEXT_BOX);
      Ctl_SetParent(*c, top);
      const Rect at = {10, 10, 20, 20};
      Ctl_SetRect(*c, &at);
      Ctl_SetShown(*c, 1);
    }
    const InputTarget target = {2, 0, 0x1234, 0x55, 0, 0};
    Ctl_SetInputTarget(forwarding, &target);
    // Clearing last keeps whatever the setup above logged out of the tests, which compare against
    // an empty or exact log.
    host.log.clear();
  }
  // The controls must go before the base teardown, which frees the root and registry they belong
  // to and then compares free memory.
  void TearDown() override {
    Ctl_Release(plain);
    Ctl_Release(forwarding);
    registry->classes[CTL_CLASS_TEXT_BOX]->ops = saved;
    registry->classes[CTL_CLASS_FILE_SELECT]->ops = savedPlain;
    ControlTest::TearDown();
  }
  CtlHandle plain = nullptr;
  CtlHandle forwarding = nullptr;
  ControlClassOps saved;
  ControlClassOps savedPlain;
};

TEST_F(ControlEventTest, BuildersFillTheirWords) {
  ControlEvent e{};
  // A value no builder is given here, so a word that was left alone can be told from one that was
  // written.
  for (intptr_t& w : e.args) w = -9;
  Ctl_MakePointerMoveEvent(&e, plain, 1, 2, 3, 4);
  EXPECT_EQ(e.kind, CTL_EV_POINTER_MOVE);
  EXPECT_EQ(e.target, reinterpret_cast<intptr_t>(plain));
  // Positions here count within args: the third value, 3, lands in args[3] and the fourth, 4, in
  // args[5], while args[2] and args[4] keep their -9. The word numbers at the end of the line
  // count kind and target as words 0 and 1.
  const intptr_t move[6] = {1, 2, -9, 3, -9, 4};  // words 4 and 6 left as they were
  for (int32_t i = 0; i < 6; i++) EXPECT_EQ(e.args[i], move[i]) << i;
  Ctl_MakeDoubleClickEvent(&e, plain, 1, 2, 3, 4, 5);
  EXPECT_EQ(e.kind, CTL_EV_DOUBLE_CLICK);
  EXPECT_EQ(e.args[5], 5);
  ControlEvent copy;
  Ctl_CopyEvent(&copy, &e);
  // The move event had left 3 in args[3], so a 4 here shows both that the double click replaced it
  // and that the copy took the new value.
  EXPECT_EQ(copy.args[3], 4);
}

TEST_F(ControlEventTest, UnhandledEventsAnswerZeroAndRepaintNothing) {
  const Rect dirty = {0, 0, 5, 5};
  // A rectangle waiting on the root makes an unwanted repaint visible: painting would empty the
  // list and fill the log.
  View_AddDirtyRect(root, &dirty);
  for (int32_t kind = 0; kind < CTL_EV_KIND_COUNT; kind++) {
    ControlEvent e{};
    e.kind = kind;
    e.target = reinterpret_cast<intptr_t>(plain);
    EXPECT_EQ(Ctl_DispatchEvent(&e), 0) << kind;
  }
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(root->dirtyCount, 1);
}

TEST_F(ControlEventTest, ForwardingDefaultsAndTheRepaintRule) {
  struct Case {
    int32_t kind;
    std::string injected;
  } cases[] = {
      {CTL_EV_KEY_DOWN, "keyDown 2 1,2,3,4"},
      {CTL_EV_KEY_UP, "keyUp 2 1,2,3,4"},
      {CTL_EV_POINTER_MOVE, "pointerMove 2 1,2,4,6"},
      {CTL_EV_POINTER_MOVE2, "pointerMove 2 1,2,20,6"},  // flags 4 with 16 or-ed in
      {CTL_EV_POINTER_DOWN, "pointerDown 2 1,2,3,4,5,6"},
      {CTL_EV_POINTER_UP, "pointerUp 2 1,2,3,4,5,6"},
      {CTL_EV_WHEEL, "wheel 2 1,2,3,4,5,6"},
      {CTL_EV_DOUBLE_CLICK, "doubleClick 2 1,2,3,4,6"},
      {CTL_EV_CONTEXT_MENU, "contextMenu 2 1,2,3,4,5,6"},
      {CTL_EV_CLICK, "click 2 1,2,3,4,5,6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    host.log.clear();
    const Rect dirty = {0, 0, 5, 5};
    View_AddDirtyRect(root, &dirty);
    // Six different argument values show which words each forwarder passes on. A pointer move
    // gives 1,2,4,6, so it skips args[2] and args[4], the words its builder leaves alone; a double
    // click skips args[4]. The second move kind turns 4 into 4 | 16 = 20.
    ControlEvent e = {c.kind, reinterpret_cast<intptr_t>(forwarding), {1, 2, 3, 4, 5, 6}};
    EXPECT_EQ(Ctl_DispatchEvent(&e), 1);
    ASSERT_FALSE(host.log.empty());
    // Being first in the log also proves that the input is forwarded before any update or
    // painting.
    EXPECT_EQ(host.log[0], c.injected);
    // The view is updated and the root's dirty rectangles painted in one pass.
    EXPECT_EQ(host.Count("update"), 1);
    EXPECT_EQ(host.Count("begin"), 1);
    EXPECT_EQ(host.Count("paintFrame"), 1);
    EXPECT_EQ(root->dirtyCount, 0);
  }
  // Sent, not dispatched: no update, no repaint.
  host.log.clear();
  // The event itself names no target; Ctl_SendEvent runs the handler of the control it is passed.
  ControlEvent e = {CTL_EV_CLICK, 0, {1, 2, 3, 4, 5, 6}};
  EXPECT_EQ(Ctl_SendEvent(&e, forwarding), 1);
  EXPECT_EQ(host.log, std::vector<std::string>{"click 2 1,2,3,4,5,6"});
}

TEST_F(ControlEventTest, HandledEnterAndLeaveRepaintNothing) {
  ControlClass* box = registry->classes[CTL_CLASS_FILE_SELECT];
  const ControlClassOps before = box->ops;
  // Two different non-zero answers show that dispatch returns the handler's own value, and that a
  // non-zero answer does not lead to a repaint for these two kinds.
  box->ops.onEvent[CTL_EV_POINTER_ENTER] = [](CtlHandle, ControlEvent*) { return 5; };
  box->ops.onEvent[CTL_EV_POINTER_LEAVE] = [](CtlHandle, ControlEvent*) { return 6; };
  const Rect dirty = {0, 0, 5, 5};
  View_AddDirtyRect(root, &dirty);
  ControlEvent e;
  Ctl_MakePointerEnterEvent(&e, plain);
  EXPECT_EQ(Ctl_DispatchEvent(&e), 5);
  Ctl_MakePointerLeaveEvent(&e, plain);
  EXPECT_EQ(Ctl_DispatchEvent(&e), 6);
  EXPECT_TRUE(host.log.empty());
  box->ops = before;
}

TEST_F(ControlEventTest, TargetLookups) {
  // Focus and current are set to different controls, so a lookup that returned the wrong one of
  // the two would fail.
  View_SetFocusedControl(root, plain);
  View_PushCurrentControl(root, forwarding);
  const InputTarget targets[] = {
      {0, 0, reinterpret_cast<intptr_t>(window), 0, 0, 0},
      {1, 0, reinterpret_cast<intptr_t>(frame), 0, 0, 0},
      {3, 0, reinterpret_cast<intptr_t>(frame), 0, 0, 0},
  };
  for (const InputTarget& t : targets) {
    EXPECT_EQ(Ctl_GetTargetRoot(&t), root);
    EXPECT_EQ(Ctl_GetTargetFocus(&t), plain);
    EXPECT_EQ(Ctl_GetTargetCurrent(&t), forwarding);
    EXPECT_EQ(Ctl_HitTestTarget(&t, 15, 15), top);  // form controls are not children of the view here
  }
  // The same window pointer that works under kind 0 gives null under kind 4, so the first word
  // decides whether the pointer is used at all.
  const InputTarget other = {4, 0, reinterpret_cast<intptr_t>(window), 0, 0, 0};
  EXPECT_EQ(Ctl_GetTargetRoot(&other), nullptr);
  EXPECT_EQ(Ctl_HitTestTarget(&other, 1, 1), nullptr);
  View_PopCurrentControl(root);
}

}  // namespace
