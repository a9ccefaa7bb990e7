#include <gtest/gtest.h>

#include "platform/os_screen.h"
#include "platform/os_time.h"
#include "shell/tests/engine_input_fake.h"
#include "shell/tests/wwin/wwin_fixture.h"
#include "shell/virtual_pointer.h"

namespace {

using Calls = std::vector<std::string>;

TEST(WwinKeys, VirtualKeysMapToEngineKeysAndCharacters) {
  struct Case {
    uint32_t vk;
    int32_t key, character;
  } cases[] = {{8, 0x10008, 65535},  {9, 0x10009, 65535},  {13, 0x1000A, 10},     {27, 0x1001B, 65535},
               {32, 0x10020, 65535}, {33, 0x10021, 65535}, {40, 0x10028, 65535}, {45, 0x1009B, 65535},
               {46, 0x1007F, 65535}, {'0', 0x10030, '0'},  {'9', 0x10039, '9'},  {'A', 0x10041, 'A'},
               {'Z', 0x1005A, 'Z'},  {0x70, 0x10000, 65535}, {'a', 0x10000, 65535}, {44, 0x10000, 65535}};
  for (const Case& c : cases) {
    int32_t character = 0, key = 0;
    Port_MapVirtualKey(c.vk, &character, &key);
    EXPECT_EQ(c.key, key) << c.vk;
    EXPECT_EQ(c.character, character) << c.vk;
  }
}

TEST(WwinKeys, ModifiersFromTheKeyStateAndTheMouseFlags) {
  uint32_t m = 0;
  Os_SetKeyState(OS_KEY_CONTROL, 1);
  Os_SetKeyState(OS_KEY_SHIFT, 1);
  Port_GetKeyModifiers(OS_KEY_REPEAT_BIT, &m);
  EXPECT_EQ(0x80000003u, m);
  Os_SetKeyState(OS_KEY_CONTROL, 0);
  Os_SetKeyState(OS_KEY_SHIFT, 0);
  Port_GetKeyModifiers(0, &m);
  EXPECT_EQ(0u, m);
  Port_MapMouseFlags(OS_MK_SHIFT | OS_MK_CONTROL | OS_MK_LBUTTON | OS_MK_RBUTTON | OS_MK_MBUTTON, &m);
  EXPECT_EQ(1u | 2u | 16u | 32u | 64u, m);
}

class WwinInput : public WwinTest {
 protected:
  // A loaded floating widget window at (20, 60), shown, with the focus.
  OsWindow Shown(int32_t w = 100, int32_t h = 80) {
    OsWindow win = Open(w, h);
    Rec(win)->state = WWIN_LOADED;
    Rec(win)->firstShowPending = 0;
    Os_SetWindowPos(win, 0, 20, 60, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_SHOWWINDOW);
    Os_SetFocus(win);
    Pump();
    Fake().engine.clear();
    Fake().calls.clear();
    return win;
  }
  int32_t Left(OsWindow w) {
    int32_t l = 0;
    Os_GetWindowRect(w, &l, nullptr, nullptr, nullptr);
    return l;
  }
};

TEST_F(WwinInput, UnmappedKeyReachesNeitherEngineNorLeavesMoveMode) {
  OsWindow w = Shown();
  Rec(w)->active = 1;
  RunScript("key 112\n");  // F1
  EXPECT_TRUE(Fake().engine.empty());
  Rec(w)->active = 0;
  app_->moveMode = 1;
  RunScript("key 112\n");
  EXPECT_EQ(1, app_->moveMode);
  RunScript("key 65\n");  // a mapped key that is no arrow leaves move mode
  EXPECT_EQ(0, app_->moveMode);
}

TEST_F(WwinInput, KeysOfAnActiveWidgetGoToTheEngine) {
  OsWindow w = Shown();
  Rec(w)->active = 1;
  RunScript("key 65\n");
  EXPECT_EQ((Calls{"keyDown 65601", "keyPress 65", "keyUp 65601"}), Fake().engine);
  // Closing widgets hold keys off.
  Fake().engine.clear();
  OsWindow closing = Open();
  Rec(closing)->state = WWIN_CLOSE_REQUESTED;
  Os_SetFocus(w);
  Pump();
  RunScript("key 65\n");
  EXPECT_TRUE(Fake().engine.empty());
}

TEST_F(WwinInput, HeldArrowInMoveModeSpeedsUp) {
  OsWindow w = Shown();
  app_->moveMode = 1;
  const int32_t start = Left(w);
  RunScript("keydown 39\nkeydown 39\nkeydown 39\nkeydown 39\nkeydown 39\nkeydown 39\nkeyup 39\n");
  std::vector<int32_t> steps;
  int32_t last = start;
  for (const std::string& c : Fake().calls) {
    if (c.rfind("Wwin_MoveToWithFrame ", 0) != 0) continue;
    const int32_t x = std::stoi(c.substr(21));
    steps.push_back(x - last);
    last = x;
  }
  EXPECT_EQ((std::vector<int32_t>{1, 10, 10, 10, 25, 25}), steps);
}

TEST_F(WwinInput, HeldArrowMovesFurtherOnLargeScreens) {
  OsWindow w = Shown();
  app_->moveMode = 1;
  app_->screenClass = 3;  // 480 x 800
  const int32_t start = Left(w);
  RunScript("keydown 39\nkeydown 39\nkeydown 39\nkeyup 39\n");
  EXPECT_EQ(start + 1 + 20 + 20, Left(w));
}

TEST_F(WwinInput, ReleaseWithinTenPixelsOfThePressClicks) {
  OsWindow w = Shown();
  Rec(w)->active = 1;  // active: no drag, every pen event to the engine
  RunScript("down 40 80\nup 49 84\n");  // 9 right, 4 down of the press: 81 + 16 < 100
  EXPECT_EQ((Calls{"pointerDown 20 20 0 frame", "pointerUp 29 24 0", "click 29 24"}), Fake().engine);
  // A quick second press is a double click: the engine does not see it, the release goes on as usual.
  Fake().engine.clear();
  RunScript("down 41 81\nup 41 81\n");
  EXPECT_EQ((Calls{"pointerUp 21 21 0", "click 21 21"}), Fake().engine);
  now_ += 1000;
  Os_SetTickHold(1, now_);
  Fake().engine.clear();
  RunScript("down 40 80\nwait 100\nup 46 88\n");  // 6 and 8: 36 + 64 = 100, no click
  EXPECT_EQ((Calls{"pointerDown 20 20 0 frame", "pointerUp 26 28 0"}), Fake().engine);
  (void)w;
}

TEST_F(WwinInput, TapAndHoldOpensTheContextMenuWithoutPointerEvents) {
  OsWindow w = Shown();
  Rec(w)->active = 1;
  RunScript("down 40 80\nwait 600\nup 40 80\n");
  EXPECT_TRUE(Fake().engine.empty());
  std::vector<OsMessage> menus = OfId(Fake().desk, WM_DESK_CONTEXTMENU);
  ASSERT_EQ(1u, menus.size());
  EXPECT_EQ(0u, menus[0].wParam);
}

TEST_F(WwinInput, DragNeedsAFarFirstMoveOrTheThirdMove) {
  OsWindow w = Shown();
  OsWindow frame = Rec(w)->focusFrame;
  auto frameLeft = [&] { return Left(frame); };
  const int32_t before = frameLeft();
  // A purely horizontal start: the first two moves do not count, the third does.
  RunScript("down 40 80\nmove 55 80\n");
  EXPECT_EQ(w, Os_GetCapture());
  EXPECT_EQ(1, CountCalls(Fake().calls, "snapshot on"));
  EXPECT_EQ(before, frameLeft());
  RunScript("move 60 80\n");
  EXPECT_EQ(before, frameLeft());
  RunScript("move 65 80\n");
  const int32_t border = Rec(w)->border;
  EXPECT_EQ(20 + 25 - border, frameLeft());  // moved by the whole way since the press
  int32_t l, t, r, b;
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ(0, r - l);  // the window is shrunk away while its frame moves
  RunScript("up 65 80\n");
  EXPECT_EQ(0u, Os_GetCapture());
  EXPECT_EQ(1, CountCalls(Fake().calls, "snapshot off"));
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ(45, l);
  EXPECT_EQ(100, r - l);  // back at the widget size
  // A first move far enough in both directions counts at once.
  Fake().calls.clear();
  RunScript("down 60 80\nmove 72 92\n");
  EXPECT_EQ(45 + 12 - border, frameLeft());
  RunScript("up 72 92\n");
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ(57, l);
}

// A frame pulled over the status strip, or past the screen's edge, stays inside the work area
// while it moves, where the release then puts the window; the strip stays uncovered.
TEST_F(WwinInput, DraggedFrameStaysOffTheStatusStrip) {
  for (int32_t uiMode : {0, 1}) {
    app_->settings.uiMode = uiMode;
    OsWindow w = Shown();
    OsWindow frame = Rec(w)->focusFrame;
    const int32_t border = Rec(w)->border;
    RunScript("down 40 80\nwait 10\nmove 40 60\nwait 10\nmove 40 40\nwait 10\nmove 40 10\nwait 10\nmove 0 10\n");
    int32_t fl, ft, fr, fb;
    Os_GetWindowRect(frame, &fl, &ft, &fr, &fb);
    EXPECT_GE(ft, OS_TASKBAR_HEIGHT) << uiMode;
    EXPECT_GE(fl, 0) << uiMode;
    RunScript("up 0 10\n");
    int32_t l, t, r, b;
    Os_GetWindowRect(w, &l, &t, &r, &b);
    EXPECT_EQ(ft + border, t) << uiMode;
    EXPECT_EQ(fl + border, l) << uiMode;
    EXPECT_EQ(100, r - l) << uiMode;
    Os_DestroyWindow(w);
    now_ += 1000;
    Os_SetTickHold(1, now_);
  }
}

// A release near the press is a tap whatever moved before it: the window comes back to its place
// at its size, even after the third move had moved its frame and shrunk it.
TEST_F(WwinInput, ReleaseNearThePressPutsTheWindowBack) {
  const struct {
    const char* script;
    int32_t left;  // the window's left edge after the release
  } cases[] = {
      {"down 40 80\nmove 41 80\nmove 42 81\nmove 43 81\nup 43 81\n", 20},
      {"down 40 80\nmove 43 80\nmove 46 80\nup 46 80\n", 20},
      {"down 40 80\nmove 45 85\nmove 52 90\nmove 49 89\nup 49 89\n", 20},  // 9 and 9: still near
      {"down 40 80\nmove 44 80\nmove 48 80\nmove 50 80\nup 50 80\n", 30},  // 10 right: a drag
  };
  OsWindow w = Shown();
  for (const auto& c : cases) {
    Os_SetWindowPos(w, 0, 20, 60, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER);
    RunScript(c.script);
    int32_t l, t, r, b;
    Os_GetWindowRect(w, &l, &t, &r, &b);
    EXPECT_EQ(c.left, l) << c.script;
    EXPECT_EQ(60, t) << c.script;
    EXPECT_EQ(100, r - l) << c.script;
    EXPECT_EQ(0, Wwin_IsDragged(w)) << c.script;
    now_ += 1000;  // the next press is no double click
    Os_SetTickHold(1, now_);
  }
}

TEST_F(WwinInput, ActivationEndsADragWhereItStarted) {
  OsWindow w = Shown();
  OsWindow other = Open(40, 30);
  Rec(other)->firstShowPending = 0;
  Os_SetWindowPos(other, 0, 190, 250, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_SHOWWINDOW);
  EXPECT_EQ(other, Os_GetActiveWindow());
  Pump();
  RunScript("down 40 80\nmove 60 100\n");  // the press activated w: the drag starts after it
  ASSERT_EQ(1, Wwin_IsDragged(w));
  Os_SetActiveWindow(other);
  Os_SetActiveWindow(w);  // w becomes active again while it is dragged
  EXPECT_EQ(0, Wwin_IsDragged(w));
  EXPECT_EQ(0u, Os_GetCapture());
  int32_t l, t, r, b;
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ(20, l);
  EXPECT_EQ(100, r - l);
  EXPECT_EQ(1, CountCalls(Fake().calls, "snapshot off"));
  EXPECT_EQ(w, app_->lastActiveWidget);
}

TEST_F(WwinInput, ActiveFloatingWidgetIsNotDragged) {
  OsWindow w = Shown();
  Rec(w)->active = 1;
  RunScript("down 40 80\nmove 70 110\nup 70 110\n");
  EXPECT_EQ(0, CountCalls(Fake().calls, "snapshot on"));
  int32_t l = Left(w);
  EXPECT_EQ(20, l);
  EXPECT_EQ((Calls{"pointerDown 20 20 0 frame", "pointerMove 50 50", "pointerUp 50 50 0"}), Fake().engine);
}

TEST_F(WwinInput, EnterOnADockedWidgetOpensItThroughTheDesktop) {
  OsWindow w = Shown();
  Rec(w)->mode = WWIN_DOCKED;
  RunScript("key 13\n");
  std::vector<OsMessage> commands = OfId(Fake().desk, OS_MSG_COMMAND);
  ASSERT_EQ(1u, commands.size());
  EXPECT_EQ(DESK_CMD_FLOAT, commands[0].wParam);
  EXPECT_EQ(0u, Rec(w)->active);
  // Floating, Enter activates and Escape leaves.
  Rec(w)->mode = WWIN_FLOATING;
  app_->settings.keyNavigation = 1;
  RunScript("key 13\n");
  EXPECT_EQ(1u, Rec(w)->active);
  RunScript("key 27\n");
  EXPECT_EQ(0u, Rec(w)->active);
  EXPECT_EQ((Calls{"Menu_RebuildBar 203", "navigation 1", "navigation 0", "Menu_RebuildBar 106"}), Fake().calls);
}

TEST_F(WwinInput, BackKeyHotKeyReachesTheFocusWindow) {
  OsWindow w = Shown();
  Rec(w)->active = 1;
  Os_SendMessage(w, 0x0312, 0, static_cast<intptr_t>(27) << 16);
  Os_SendMessage(w, 0x0312, 0, static_cast<intptr_t>(13) << 16);  // other hot keys are dropped
  Pump();
  EXPECT_EQ((Calls{"keyDown 65563", "keyPress 65535", "keyUp 65563"}), Fake().engine);
  EXPECT_EQ(0u, Rec(w)->active);  // Escape left the widget
}

TEST_F(WwinInput, ArrowsOfAnInactiveWidgetMoveBetweenWidgets) {
  OsWindow w = Shown();
  RunScript("key 37\nkey 39\nkey 40\n");
  EXPECT_EQ((Calls{"Dock_NextWidget 0", "Dock_NextWidget 1"}), Fake().calls);
  EXPECT_EQ(1u, OfId(Fake().dock, WM_DOCK_FOCUS).size());
  (void)w;
}

TEST_F(WwinInput, ActivationOfAMaximizedWidgetMakesItActiveAndRunsDeferredMaximize) {
  OsWindow w = Shown();
  OsWindow other = Open();
  Rec(other)->state = WWIN_LOADED;
  Rec(other)->mode = WWIN_MAXIMIZED;
  Rec(other)->deferredMaximize = 1;
  Rec(w)->mode = WWIN_MAXIMIZE_PENDING;
  Fake().calls.clear();
  Wwin_OnActivate(w, 1);
  EXPECT_EQ(1u, Rec(w)->active);
  EXPECT_EQ(0u, Rec(other)->deferredMaximize);
  EXPECT_EQ(1, CountCalls(Fake().calls, "Wwin_OnCommand 32769 2"));
  Wwin_OnActivate(w, 0);
  EXPECT_EQ(0u, Rec(w)->active);
}

// ---- The virtual pointer under the pen ----

class WwinPointer : public WwinInput {
 protected:
  void SetUp() override {
    WwinInput::SetUp();
    pointer_ = Vptr_Create(app_, app_->mainDialog);
    ASSERT_NE(0u, pointer_);
  }
  void TearDown() override {
    Vptr_Destroy(app_);
    WwinInput::TearDown();
  }
  // The pointer's top-left corner in the client coordinates of the widget window.
  std::vector<int32_t> ClientPos(OsWindow w) {
    int32_t l = 0, t = 0;
    Os_GetWindowRect(pointer_, &l, &t, nullptr, nullptr);
    OsPoint origin{0, 0};
    Os_ClientToScreen(w, &origin);
    return {l - origin.x, t - origin.y};
  }
  OsWindow pointer_ = 0;
};

TEST_F(WwinPointer, PenCarriesAVisiblePointerOfAnActiveWidget) {
  const struct {
    const char* name;
    const char* script;  // screen points; the widget's client area starts at (20, 60)
    uint32_t active;
    int32_t visible;                             // the pointer before and after
    std::vector<std::vector<int32_t>> queries;   // the pen positions the navigation is told
    std::vector<int32_t> at;                     // where the pointer ends, in client coordinates
  } cases[] = {
      {"tap", "down 40 80\nup 40 80\n", 1, 1, {{20, 20}, {20, 20}}, {20, 20}},
      {"stroke", "down 40 80\nmove 50 95\nup 55 97\n", 1, 1, {{20, 20}, {30, 35}, {35, 37}}, {35, 37}},
      {"hidden pointer", "down 40 80\nmove 50 95\nup 55 97\n", 1, 0, {}, {2, 3}},
      {"inactive widget", "down 40 80\nup 40 80\n", 0, 1, {}, {2, 3}},
  };
  OsWindow w = Shown();
  for (const auto& c : cases) {
    Rec(w)->active = c.active;
    Vptr_ShowAt(pointer_, w, c.visible, 2, 3);
    InputFake().pointerQueries.clear();
    RunScript(c.script);
    EXPECT_EQ(c.queries, InputFake().pointerQueries) << c.name;
    EXPECT_EQ(c.visible, Vptr_IsVisible(pointer_)) << c.name;
    EXPECT_EQ(w, Os_GetParent(pointer_)) << c.name;
    EXPECT_EQ(c.at, ClientPos(w)) << c.name;
    now_ += 1000;  // the next press is no double click
    Os_SetTickHold(1, now_);
  }
}

// Leaving the widget with Escape switches key navigation off: the pointer is hidden and detached.
// A widget window destroyed with the pointer inside lets it go rather than taking it down.
TEST_F(WwinPointer, NavigationOffOrDestructionDetachesThePointer) {
  OsWindow w = Shown();
  app_->settings.keyNavigation = 1;
  RunScript("key 13\n");
  ASSERT_EQ(1u, Rec(w)->active);
  Vptr_ShowAt(pointer_, w, 1, 10, 10);
  RunScript("key 27\n");
  EXPECT_EQ(0, Vptr_IsVisible(pointer_));
  EXPECT_EQ(0u, Os_GetParent(pointer_));
  // With the setting off the switch does nothing, yet the pointer survives its widget window.
  app_->settings.keyNavigation = 0;
  Vptr_ShowAt(pointer_, w, 1, 10, 10);
  Os_DestroyWindow(w);
  EXPECT_EQ(1, Os_IsWindow(pointer_));
  EXPECT_EQ(0u, Os_GetParent(pointer_));
  EXPECT_EQ(0, Vptr_IsVisible(pointer_));
}

}  // namespace
