#include "platform/os_window_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/os_display.h"
#include "platform/os_screen.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"

namespace {

std::vector<OsMessage> g_log;
intptr_t g_createAnswer = 0;

intptr_t TreeProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_log.push_back(OsMessage{window, message, wParam, lParam});
  if (message == OS_MSG_CREATE) return g_createAnswer;
  if (message == OS_MSG_PAINT) {
    OsRect box;
    OsDc* dc = Os_BeginPaint(window, &box);
    Os_FillRect(dc, &box, static_cast<uint32_t>(Os_GetWindowData(window)));
    Os_EndPaint(window, dc);
  }
  return 0;
}

class WindowTree : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = Os_RegisterWindowClassEx("TreeTest", TreeProc, OS_CS_DBLCLKS) != 0;
    ASSERT_TRUE(registered);
    g_log.clear();
    g_createAnswer = 0;
  }
  void TearDown() override {
    for (OsWindow w : made_) Os_DestroyWindow(w);
    Os_ReleaseCapture();
    Os_SetActiveWindow(0);
    Os_SetTickHold(0, 0);
    Os_SetIdleClock(0);
    Os_ClearInputScript();
    for (uint32_t k = 0; k < 256; k++) Os_SetKeyState(k, 0);
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) {
    }
  }
  OsWindow Make(uint32_t style, int32_t x, int32_t y, int32_t w, int32_t h, OsWindow parent = 0, uint32_t ex = 0) {
    OsWindow win = Os_CreateWindowEx(ex, "TreeTest", "", style, x, y, w, h, parent, 0);
    EXPECT_NE(0u, win);
    if (parent == 0) made_.push_back(win);
    return win;
  }
  // The messages of one kind the log holds, as "window:wParam".
  std::vector<std::string> Seen(uint32_t message) const {
    std::vector<std::string> out;
    for (const OsMessage& m : g_log)
      if (m.message == message) out.push_back(std::to_string(m.window) + ":" + std::to_string(m.wParam));
    return out;
  }
  std::vector<OsWindow> made_;
};

OsRect ScreenRect(OsWindow w) {
  OsRect r{};
  Os_GetWindowRect(w, &r.left, &r.top, &r.right, &r.bottom);
  return r;
}

bool Same(OsRect a, OsRect b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; }

TEST_F(WindowTree, CreationSizeAndFailure) {
  OsWindow w = Make(OS_WS_POPUP, 5, 6, 30, 20);
  ASSERT_GE(g_log.size(), 2u);
  EXPECT_EQ(OS_MSG_CREATE, g_log[0].message);
  EXPECT_EQ(OS_MSG_SIZE, g_log[1].message);
  EXPECT_EQ(30 | (20 << 16), g_log[1].lParam);
  EXPECT_EQ(0, Os_IsWindowVisible(w));
  g_createAnswer = -1;
  g_log.clear();
  EXPECT_EQ(0u, Os_CreateWindowEx(0, "TreeTest", "", OS_WS_POPUP, 0, 0, 5, 5, 0, 7));
  EXPECT_EQ(7, g_log[0].lParam);  // the creation parameter
  EXPECT_EQ(OS_MSG_DESTROY, g_log.back().message);
  EXPECT_EQ(0u, Os_CreateWindowEx(0, "TreeTest", "", OS_WS_CHILD, 0, 0, 5, 5, 0x7777, 0));  // no parent
}

TEST_F(WindowTree, ChildCoordinatesAndReparentingKeepTheScreenRect) {
  OsWindow top = Make(OS_WS_POPUP | OS_WS_VISIBLE, 10, 20, 100, 80);
  OsWindow child = Make(OS_WS_CHILD | OS_WS_VISIBLE, 5, 6, 30, 20, top);
  EXPECT_EQ(top, Os_GetParent(child));
  EXPECT_EQ(top, Os_GetTopLevel(child));
  EXPECT_TRUE(Same(OsRect{15, 26, 45, 46}, ScreenRect(child)));
  OsPoint p{1, 2};
  Os_ClientToScreen(child, &p);
  EXPECT_EQ(16, p.x);
  EXPECT_EQ(28, p.y);
  Os_ScreenToClient(top, &p);
  EXPECT_EQ(6, p.x);
  EXPECT_EQ(8, p.y);
  // Child to pop-up and back: the window stays where it is seen.
  Os_SetWindowStyle(child, OS_WS_POPUP);
  EXPECT_EQ(top, Os_SetParent(child, 0));
  made_.push_back(child);
  EXPECT_TRUE(Same(OsRect{15, 26, 45, 46}, ScreenRect(child)));
  EXPECT_EQ(1, Os_IsWindowVisible(child));
  OsWindow other = Make(OS_WS_POPUP | OS_WS_VISIBLE, 50, 50, 60, 60);
  Os_SetParent(child, other);
  EXPECT_TRUE(Same(OsRect{15, 26, 45, 46}, ScreenRect(child)));
  EXPECT_EQ(0u, Os_SetParent(other, child));  // not into its own descendant
  // Hiding a parent hides its children; destroying it takes them along.
  Os_ShowWindow(other, OS_SW_HIDE);
  EXPECT_EQ(0, Os_IsWindowVisible(child));
  Os_DestroyWindow(other);
  EXPECT_EQ(0, Os_IsWindow(child));
}

TEST_F(WindowTree, ZOrderWithTopmostBandAndOwners) {
  OsWindow a = Make(OS_WS_POPUP, 0, 0, 10, 10);
  OsWindow b = Make(OS_WS_POPUP, 0, 0, 10, 10);
  OsWindow t = Make(OS_WS_POPUP, 0, 0, 10, 10, 0, OS_WS_EX_TOPMOST);
  OsWindow c = Make(OS_WS_POPUP, 0, 0, 10, 10);
  auto order = [&] {
    std::vector<OsWindow> out;
    for (OsWindow w = Os_GetTopWindow(0); w != 0; w = Os_GetNextWindow(w))
      if (w == a || w == b || w == t || w == c) out.push_back(w);
    return out;
  };
  EXPECT_EQ((std::vector<OsWindow>{t, c, b, a}), order());
  Os_SetWindowPos(a, OS_HWND_TOP, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOACTIVATE);
  EXPECT_EQ((std::vector<OsWindow>{t, a, c, b}), order());
  Os_SetWindowPos(a, c, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOACTIVATE);  // behind c
  EXPECT_EQ((std::vector<OsWindow>{t, c, a, b}), order());
  Os_SetWindowPos(b, OS_HWND_TOPMOST, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOACTIVATE);
  EXPECT_EQ((std::vector<OsWindow>{b, t, c, a}), order());
  Os_SetWindowPos(b, OS_HWND_NOTOPMOST, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOACTIVATE);
  EXPECT_EQ((std::vector<OsWindow>{t, b, c, a}), order());
  Os_SetWindowPos(t, OS_HWND_BOTTOM, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOACTIVATE);
  EXPECT_EQ(0u, Os_GetWindowExStyle(t) & OS_WS_EX_TOPMOST);
  // An owned window stays above its owner when the owner comes up.
  OsWindow owned = Os_CreateWindowEx(0, "TreeTest", "", OS_WS_POPUP, 0, 0, 5, 5, a, 0);
  Os_SetWindowPos(c, OS_HWND_TOP, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOACTIVATE);
  Os_SetWindowPos(a, OS_HWND_TOP, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOACTIVATE);
  EXPECT_EQ(owned, Os_GetTopWindow(0));
  EXPECT_EQ(a, Os_GetNextWindow(owned));
  Os_DestroyWindow(a);  // owned windows go with their owner
  EXPECT_EQ(0, Os_IsWindow(owned));
}

TEST_F(WindowTree, PositionMessagesAndSizes) {
  OsWindow w = Make(OS_WS_POPUP, 0, 0, 40, 30);
  g_log.clear();
  Os_SetWindowPos(w, 0, 7, 8, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  EXPECT_EQ(1u, Seen(OS_MSG_WINDOWPOSCHANGED).size());
  EXPECT_TRUE(Seen(OS_MSG_SIZE).empty());  // moved only
  Os_SetWindowPos(w, 0, 0, 0, 41, 30, OS_SWP_NOMOVE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  ASSERT_EQ(1u, Seen(OS_MSG_SIZE).size());
  EXPECT_TRUE(Same(OsRect{7, 8, 48, 38}, ScreenRect(w)));
  g_log.clear();
  Os_SetWindowPos(w, 0, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_SHOWWINDOW);
  EXPECT_EQ(1, Os_IsWindowVisible(w));
  EXPECT_EQ((std::vector<std::string>{std::to_string(w) + ":1"}), Seen(OS_MSG_SHOWWINDOW));
  EXPECT_EQ(w, Os_GetActiveWindow());  // shown without "no activation"
  OsRect client;
  Os_GetClientRect(w, &client);
  EXPECT_TRUE(Same(OsRect{0, 0, 41, 30}, client));
  EXPECT_EQ(0, Os_EnableWindow(w, 0));
  EXPECT_EQ(0, Os_IsWindowEnabled(w));
  EXPECT_EQ(1, Os_EnableWindow(w, 1));
}

TEST_F(WindowTree, PaintComesAfterSentPostedAndTimerMessagesOnlyForShownWindows) {
  Os_SetTickHold(1, 1000);
  OsWindow w = Make(OS_WS_POPUP, 0, 0, 20, 20);
  OsWindow hidden = Make(OS_WS_POPUP, 0, 0, 20, 20);
  Os_ShowWindow(w, OS_SW_SHOWNA);
  OsRect r{2, 3, 5, 6};
  Os_InvalidateRect(hidden, nullptr);
  Os_InvalidateRect(w, &r);
  Os_SetTimer(w, 9, 0);
  Os_PostMessage(w, OS_MSG_USER + 1, 0, 0);
  std::vector<uint32_t> order;
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) {
    order.push_back(m.message);
    Os_DispatchMessage(&m);
  }
  EXPECT_EQ((std::vector<uint32_t>{OS_MSG_USER + 1, OS_MSG_TIMER, OS_MSG_PAINT}), order);  // one paint, w's
  EXPECT_EQ(0, Os_GetUpdateRect(w, nullptr));
  // The hidden window's paint is owed until it shows.
  EXPECT_EQ(1, Os_GetUpdateRect(hidden, nullptr));
  Os_ShowWindow(hidden, OS_SW_SHOWNA);
  ASSERT_EQ(1, Os_GetMessage(&m, 0));
  EXPECT_EQ(hidden, m.window);
  EXPECT_EQ(OS_MSG_PAINT, m.message);
  Os_DispatchMessage(&m);
  // Validation takes part of the owed area away; Os_UpdateWindow paints at once.
  Os_InvalidateRect(w, nullptr);
  OsRect left{0, 0, 10, 20};
  Os_ValidateRect(w, &left);
  OsRect box;
  ASSERT_EQ(1, Os_GetUpdateRect(w, &box));
  EXPECT_TRUE(Same(OsRect{10, 0, 20, 20}, box));
  g_log.clear();
  Os_UpdateWindow(w);
  EXPECT_EQ(1u, Seen(OS_MSG_PAINT).size());
  EXPECT_EQ(0, Os_GetUpdateRect(w, nullptr));
}

TEST_F(WindowTree, ActivationAndFocusMessages) {
  OsWindow a = Make(OS_WS_POPUP | OS_WS_VISIBLE, 0, 0, 10, 10);
  OsWindow b = Make(OS_WS_POPUP, 0, 0, 10, 10);
  Os_ShowWindow(b, OS_SW_SHOWNA);
  OsWindow edit = Make(OS_WS_CHILD | OS_WS_VISIBLE, 0, 0, 5, 5, b);
  EXPECT_EQ(a, Os_GetActiveWindow());
  EXPECT_EQ(a, Os_GetFocus());
  g_log.clear();
  Os_SetFocus(edit);  // activates b first
  EXPECT_EQ(b, Os_GetActiveWindow());
  EXPECT_EQ(edit, Os_GetFocus());
  std::vector<std::string> sequence;
  for (const OsMessage& m : g_log)
    if (m.message == OS_MSG_ACTIVATE || m.message == OS_MSG_SETFOCUS || m.message == OS_MSG_KILLFOCUS)
      sequence.push_back(std::to_string(m.message) + "@" + std::to_string(m.window) + ":" + std::to_string(m.wParam));
  const std::string A = std::to_string(a), B = std::to_string(b), E = std::to_string(edit);
  EXPECT_EQ((std::vector<std::string>{"6@" + A + ":0", "6@" + B + ":1", "8@" + A + ":" + B, "7@" + B + ":" + A,
                                      "8@" + B + ":" + E, "7@" + E + ":" + B}),
            sequence);
  // Hiding the window that holds the focus takes the focus away.
  Os_ShowWindow(edit, OS_SW_HIDE);
  EXPECT_EQ(0u, Os_GetFocus());
  // A no-activate window is not activated by a press.
  OsWindow tool = Make(OS_WS_POPUP, 100, 100, 10, 10, 0, OS_WS_EX_NOACTIVATE);
  Os_ShowWindow(tool, OS_SW_SHOW);
  EXPECT_EQ(b, Os_GetActiveWindow());
  Os_InjectPointer(OS_MSG_LBUTTONDOWN, 105, 105, 0);
  EXPECT_EQ(b, Os_GetActiveWindow());
}

TEST_F(WindowTree, HitTestingRespectsRegionsZOrderAndChildren) {
  OsWindow back = Make(OS_WS_POPUP, 0, 0, 100, 100);
  OsWindow front = Make(OS_WS_POPUP, 0, 0, 50, 50);
  Os_ShowWindow(back, OS_SW_SHOWNA);
  Os_ShowWindow(front, OS_SW_SHOWNA);
  OsWindow child = Make(OS_WS_CHILD | OS_WS_VISIBLE, 60, 60, 20, 20, back);
  OsRect ring[2] = {{0, 0, 50, 10}, {0, 40, 50, 50}};  // a shaped front window: two bars
  Os_SetWindowRegion(front, ring, 2);
  struct Case {
    int32_t x, y;
    OsWindow want;
  } cases[] = {{5, 5, front}, {5, 45, front}, {5, 20, back}, {65, 65, child}, {99, 99, back}, {100, 100, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.want, Os_WindowFromPoint(c.x, c.y)) << c.x << "," << c.y;
  Os_SetWindowRegion(front, nullptr, -1);
  EXPECT_EQ(front, Os_WindowFromPoint(5, 20));
}

TEST_F(WindowTree, PointerRoutingCaptureDoubleClickAndKeys) {
  Os_SetTickHold(1, 5000);
  OsWindow w = Make(OS_WS_POPUP, 10, 10, 50, 50);
  Os_ShowWindow(w, OS_SW_SHOW);
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);  // the paint of the shown window
  auto next = [&] {
    EXPECT_EQ(1, Os_GetMessage(&m, 0));
    return m;
  };
  Os_InjectPointer(OS_MSG_LBUTTONDOWN, 20, 30, 0);
  next();
  EXPECT_EQ(OS_MSG_LBUTTONDOWN, m.message);
  EXPECT_EQ(10 | (20 << 16), m.lParam);  // client pixels
  EXPECT_EQ(OS_MK_LBUTTON, m.wParam);
  Os_InjectPointer(OS_MSG_LBUTTONUP, 20, 30, 0);
  next();
  EXPECT_EQ(0u, m.wParam);
  Os_SetTickHold(1, 5300);
  Os_InjectPointer(OS_MSG_LBUTTONDOWN, 22, 31, 0);  // soon and near: a double click
  EXPECT_EQ(OS_MSG_LBUTTONDBLCLK, next().message);
  Os_InjectPointer(OS_MSG_LBUTTONUP, 22, 31, 0);
  next();
  Os_InjectPointer(OS_MSG_LBUTTONDOWN, 22, 31, 0);  // a third press starts over
  EXPECT_EQ(OS_MSG_LBUTTONDOWN, next().message);
  Os_InjectPointer(OS_MSG_LBUTTONUP, 22, 31, 0);
  next();
  // Captured, the pointer goes to the window even far outside it, in its client pixels.
  Os_SetCapture(w);
  Os_InjectPointer(OS_MSG_MOUSEMOVE, 200, 5, 0);
  next();
  EXPECT_EQ(w, m.window);
  EXPECT_EQ(190, static_cast<int16_t>(m.lParam & 0xFFFF));
  EXPECT_EQ(-5, static_cast<int16_t>((m.lParam >> 16) & 0xFFFF));
  Os_ReleaseCapture();
  Os_InjectPointer(OS_MSG_MOUSEMOVE, 200, 5, 0);  // nobody there and no fallback
  EXPECT_EQ(0, Os_GetMessage(&m, 0));
  // Keys go to the focus window; a key held down repeats with bit 30.
  Os_InjectKey(0x25, 1, 0);
  Os_InjectKey(0x25, 1, 0);
  Os_InjectKey(0x25, 0, 0);
  EXPECT_EQ(0, next().lParam & OS_KEY_REPEAT_BIT);
  EXPECT_EQ(w, m.window);
  EXPECT_NE(0, next().lParam & OS_KEY_REPEAT_BIT);
  EXPECT_EQ(OS_MSG_KEYUP, next().message);
  EXPECT_EQ(0, Os_IsKeyDown(0x25));
}

TEST_F(WindowTree, ComposerDrawsShownWindowsBottomFirstWithinRegions) {
  Os_SetScreenSize(240, 320);
  Os_PaintScreenFrame(0);
  OsWindow back = Make(OS_WS_POPUP, 10, 40, 40, 40);
  OsWindow front = Make(OS_WS_POPUP, 30, 60, 40, 40);
  OsWindow hidden = Make(OS_WS_POPUP, 100, 100, 10, 10);
  Os_SetWindowData(back, 0x0000FF);
  Os_SetWindowData(front, 0xFF0000);
  Os_SetWindowData(hidden, 0x00FF00);
  OsRect lShape[2] = {{0, 0, 40, 10}, {0, 10, 10, 40}};  // an L
  Os_SetWindowRegion(front, lShape, 2);
  Os_ShowWindow(back, OS_SW_SHOWNA);
  Os_ShowWindow(front, OS_SW_SHOWNA);
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
  Os_ComposeScreen();
  const OsDib* screen = Os_GetScreenDib();
  auto at = [&](int32_t x, int32_t y) { return reinterpret_cast<const uint32_t*>(Os_DibRow(screen, y))[x] & 0xFFFFFF; };
  EXPECT_EQ(0x0000FFu, at(15, 45));   // back only
  EXPECT_EQ(0xFF0000u, at(35, 65));   // front, inside its L
  EXPECT_EQ(0x0000FFu, at(45, 75));   // under front but outside its L
  EXPECT_EQ(0xFFFFFFu, at(105, 105)); // the hidden window is not drawn
  // A window made smaller draws nothing where it was.
  Os_PaintScreenFrame(0);
  Os_SetWindowPos(back, 0, 0, 0, 0, 40, OS_SWP_NOMOVE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
  Os_ComposeScreen();
  EXPECT_EQ(0xFFFFFFu, at(15, 45));
}

TEST_F(WindowTree, ChildDrawingIsClippedToParentSiblingsAndChildren) {
  OsWindow top = Make(OS_WS_POPUP, 0, 0, 40, 40);
  OsWindow lower = Make(OS_WS_CHILD | OS_WS_VISIBLE, 0, 0, 30, 30, top);
  OsWindow upper = Make(OS_WS_CHILD | OS_WS_VISIBLE, 20, 20, 30, 30, top);  // above lower, cut by top
  Os_ShowWindow(top, OS_SW_SHOWNA);
  OsDc* dc = Os_GetWindowDc(lower);
  ASSERT_NE(nullptr, dc);
  OsRect all{-100, -100, 100, 100};
  Os_FillRect(dc, &all, 0x00FF00);
  Os_DeleteDc(dc);
  dc = Os_GetWindowDc(upper);
  Os_FillRect(dc, &all, 0xFF0000);
  Os_DeleteDc(dc);
  dc = Os_GetWindowDc(top);  // the parent leaves its children's pixels alone
  Os_FillRect(dc, &all, 0x0000FF);
  Os_DeleteDc(dc);
  Os_PaintScreenFrame(0);
  Os_ComposeScreen();
  const OsDib* screen = Os_GetScreenDib();
  auto at = [&](int32_t x, int32_t y) { return reinterpret_cast<const uint32_t*>(Os_DibRow(screen, y))[x] & 0xFFFFFF; };
  EXPECT_EQ(0x00FF00u, at(5, 5));
  EXPECT_EQ(0xFF0000u, at(25, 25));
  EXPECT_EQ(0xFF0000u, at(39, 39));
  EXPECT_EQ(0x0000FFu, at(35, 5));
  EXPECT_EQ(0xFFFFFFu, at(45, 45));  // outside the top-level window
}

TEST_F(WindowTree, InputScriptFeedsEventsWhenDueAndAnswersTapAndHold) {
  Os_SetTickHold(1, 100);
  OsWindow w = Make(OS_WS_POPUP, 0, 0, 100, 100);
  Os_ShowWindow(w, OS_SW_SHOW);
  int32_t bad = -1;
  EXPECT_EQ(0, Os_LoadInputScriptText("down 1 2\nfly 3\n", &bad));
  EXPECT_EQ(2, bad);
  EXPECT_EQ(0, Os_LoadInputScriptText("key 300\n", &bad));
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
  ASSERT_EQ(1, Os_LoadInputScriptText("# a tap, then a hold\ndown 10 10\nwait 100\nup 10 10\nwait 50\n"
                                      "down 20 20\nmove 22 21\nwait 600\nmove 40 40\nup 40 40\nkey 13\n",
                                      &bad));
  std::vector<std::string> got;
  auto drain = [&] {
    while (Os_GetMessage(&m, 0) == 1) {
      got.push_back(std::to_string(m.message));
      if (m.message == OS_MSG_LBUTTONDOWN) {
        OsPoint p{static_cast<int16_t>(m.lParam & 0xFFFF), static_cast<int16_t>(m.lParam >> 16)};
        got.push_back("hold=" + std::to_string(Os_RecognizeTapAndHold(w, p.x, p.y)));
      }
    }
  };
  EXPECT_EQ(100u, Os_PumpInputScript(0));
  drain();
  EXPECT_EQ((std::vector<std::string>{"513", "hold=0"}), got);
  Os_SetTickHold(1, 250);
  EXPECT_EQ(600u, Os_PumpInputScript(0));
  drain();
  // The second press is held: the recogniser keeps its release and the moves until it.
  EXPECT_EQ((std::vector<std::string>{"513", "hold=0", "514", "513", "hold=1000", "512"}), got);
  Os_SetTickHold(1, 900);
  EXPECT_EQ(OS_WAIT_INFINITE, Os_PumpInputScript(0));
  got.clear();
  drain();
  EXPECT_EQ((std::vector<std::string>{"256", "257"}), got);
  EXPECT_EQ(0, Os_IsKeyDown(OS_KEY_LBUTTON));
}

// Under the idle clock a loop like the headless player's skips its waits: timers and the input
// script's events arrive in the order of their times, each at its exact tick, and the clock stands
// while the loop works. Seconds of the clock take no wall time.
TEST_F(WindowTree, IdleClockDeliversTimersAndTheInputScriptInOrderWithoutWaiting) {
  OsWindow w = Make(OS_WS_POPUP, 0, 0, 100, 100);
  Os_ShowWindow(w, OS_SW_SHOW);
  Os_SetActiveWindow(w);
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
  const uint64_t wallStart = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch()).count();
  Os_SetIdleClock(1);
  const uint32_t start = Os_GetTicks();
  ASSERT_EQ(1, Os_LoadInputScriptText("wait 2500\nkey 65\nwait 4000\nkey 66\n", nullptr));
  ASSERT_EQ(1, Os_SetTimer(w, 1, 9000));
  ASSERT_EQ(1, Os_SetTimer(w, 2, 1000));
  ASSERT_EQ(1, Os_SetTimer(w, 3, 6500));  // falls on the second key's tick: the timer comes first
  // Work on the UI thread does not move the clock.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
       std::chrono::steady_clock::now() < until;) {
  }
  EXPECT_EQ(start, Os_GetTicks());
  std::vector<std::string> got;
  // The loop waits for the input script's next event, at most until its own end at 10 s.
  for (int32_t round = 0; round < 100 && got.size() < 5; round++) {
    const uint32_t input = Os_PumpInputScript(w);
    const uint32_t end = 10000 - (Os_GetTicks() - start);
    if (Os_GetMessage(&m, input < end ? input : end) != 1) continue;
    const uint32_t at = Os_GetTicks() - start;
    if (m.message == OS_MSG_TIMER) got.push_back("timer " + std::to_string(m.wParam) + " at " + std::to_string(at));
    if (m.message == OS_MSG_KEYDOWN) got.push_back("key " + std::to_string(m.wParam) + " at " + std::to_string(at));
  }
  EXPECT_EQ((std::vector<std::string>{"timer 2 at 1000", "key 65 at 2500", "timer 3 at 6500", "key 66 at 6500",
                                      "timer 1 at 9000"}),
            got);
  Os_SetIdleClock(0);
  const uint64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count() - wallStart;
  EXPECT_LT(wall, 4000u);  // far below the 9 s the clock ran through
}

TEST_F(WindowTree, TapAndHoldHookAnswersForTests) {
  Os_SetTapAndHoldHook([](OsWindow, int32_t x, int32_t) { return x > 5 ? OS_GESTURE_CONTEXT_MENU : 0; });
  EXPECT_EQ(1000, Os_RecognizeTapAndHold(1, 6, 0));
  EXPECT_EQ(0, Os_RecognizeTapAndHold(1, 5, 0));
  Os_SetTapAndHoldHook(nullptr);
  EXPECT_EQ(0, Os_RecognizeTapAndHold(1, 6, 0));  // no script and no presenter: no gesture
}

TEST_F(WindowTree, ClipboardHoldsTextWhileOpenByOneWindow) {
  size_t units = 9;
  EXPECT_EQ(nullptr, Os_GetClipboardText(&units));  // closed
  EXPECT_EQ(0u, units);
  ASSERT_EQ(1, Os_OpenClipboard(3));
  EXPECT_EQ(0, Os_OpenClipboard(4));  // taken
  EXPECT_EQ(1, Os_EmptyClipboard());
  EXPECT_EQ(nullptr, Os_GetClipboardText(&units));
  EXPECT_EQ(1, Os_SetClipboardText(u"ab\r\nc", 5));
  EXPECT_EQ(1, Os_CloseClipboard());
  EXPECT_EQ(0, Os_SetClipboardText(u"x", 1));
  ASSERT_EQ(1, Os_OpenClipboard(4));
  const char16_t* text = Os_GetClipboardText(&units);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(std::u16string(u"ab\r\nc"), std::u16string(text, units));
  Os_EmptyClipboard();
  Os_CloseClipboard();
}

// With a host clipboard (the desktop's, at a display) the text set reaches the host, and the text
// read is the host's, whoever put it there; without one the clipboard is the process's again.
std::u16string g_host;
TEST_F(WindowTree, HostClipboardTakesAndGivesTheText) {
  const OsHostClipboard host = {
      [](const char16_t* text, size_t units) { g_host.assign(text, units); return 1; },
      [](std::u16string* text) { *text = g_host; return g_host.empty() ? 0 : 1; }};
  Os_SetHostClipboard(&host);
  ASSERT_EQ(1, Os_OpenClipboard(3));
  Os_EmptyClipboard();
  EXPECT_EQ(1, Os_SetClipboardText(u"copied", 6));
  EXPECT_EQ(u"copied", g_host);
  g_host = u"from another program";
  size_t units = 0;
  const char16_t* text = Os_GetClipboardText(&units);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(g_host, std::u16string(text, units));
  g_host.clear();
  EXPECT_EQ(nullptr, Os_GetClipboardText(&units));
  Os_SetHostClipboard(nullptr);
  EXPECT_EQ(1, Os_SetClipboardText(u"own", 3));
  EXPECT_EQ(u"", g_host);
  EXPECT_NE(nullptr, Os_GetClipboardText(&units));
  Os_EmptyClipboard();
  Os_CloseClipboard();
}

}  // namespace
