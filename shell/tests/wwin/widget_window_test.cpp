/*
 * Opens widget windows, drives them through sizing, painting, loading, timers and destruction, and
 * compares the window's record and rectangle with what the desktop, the dock bar and the call log
 * received. The tests often write record fields such as state and mode directly, to reach a
 * situation without playing the steps that lead there. The shared call log keeps growing, so it is
 * cleared just before a step whose calls are compared as a whole. Posted messages need Pump()
 * before they are looked up, and timers depend on the held tick, so time moves only when a test
 * sets it.
 */
#include <gtest/gtest.h>

#include "browser/host_api.h"
#include "foundation/heap/mem.h"
#include "graphics/pixel_format.h"
#include "layout/driver_services.h"
#include "platform/os_display.h"
#include "platform/os_gdi.h"
#include "platform/os_time.h"
#include "shell/tests/wwin/wwin_fixture.h"
#include "shell/ui_helpers.h"

namespace {

using Calls = std::vector<std::string>;

// The index and key are set on the application before Wwin_Create, which copies them into the new
// record; the call itself has no argument for them.
TEST_F(WwinTest, CreationFillsTheRecordAndListsTheView) {
  app_->openingIndex = 12;
  app_->openingKey = 34;
  OsWindow w = Wwin_Create(200, 150, 0, app_);
  ASSERT_NE(0u, w);
  WidgetWindowRecord* rec = Rec(w);
  ASSERT_NE(nullptr, rec);
  EXPECT_EQ(app_, rec->application);
  EXPECT_NE(nullptr, rec->view);
  EXPECT_EQ(200, rec->width);
  EXPECT_EQ(150, rec->height);
  EXPECT_EQ(WWIN_FLOATING, rec->mode);
  EXPECT_EQ(-1, rec->tag);
  EXPECT_EQ(1u, rec->firstShowPending);
  EXPECT_EQ(12, rec->widgetIndex);
  EXPECT_EQ(34, rec->widgetKey);
  EXPECT_EQ(app_->mainDialog, Os_GetOwner(w));
  EXPECT_EQ(OS_WS_EX_TOOLWINDOW, Os_GetWindowExStyle(w));
  // This creates a second window that stays open, which is why the widget list holds two entries
  // further down. Its third argument, 1, adds the topmost style.
  EXPECT_EQ(OS_WS_EX_TOOLWINDOW | OS_WS_EX_TOPMOST, Os_GetWindowExStyle(Wwin_Create(10, 10, 1, app_)));
  // Below the task bar; the full-screen slots lie higher by its height.
  AppRect area{};
  App_GetWorkArea(&area);
  EXPECT_EQ(area.top, rec->placements[0].top);
  EXPECT_EQ(0, rec->placements[2].top);
  ASSERT_EQ(2, App_WidgetListCount(&app_->widgets));
  // Entry 0 must be the first window, since the list keeps creation order.
  WidgetViewEntry* entry = App_WidgetListGet(&app_->widgets, 0);
  EXPECT_EQ(w, entry->widgetWindow);
  EXPECT_EQ(rec->view, entry->view);
  EXPECT_NE(0u, rec->focusFrame);
}

// One display mode and requested size, with the back buffer expected for them; bufferWidth is in
// pixels, after any widening, and bits is per pixel.
struct BufferCase {
  int32_t displayMode;
  int32_t width, height;
  int32_t bufferWidth, bits, formatId;
};

TEST_F(WwinTest, BackBufferFollowsTheDisplayModeAndKeepsItsSize) {
  const BufferCase cases[] = {
      {1, 201, 150, 202, 16, PIXFMT_RGB565},   // an odd 565 width is one pixel wider
      {1, 200, 150, 200, 16, PIXFMT_RGB565},
      {0, 201, 150, 201, 32, PIXFMT_ARGB8888},
  };
  for (const BufferCase& c : cases) {
    // The mode has to be set before the window is created, because the buffer checked below is
    // made during creation.
    app_->settings.displayMode = c.displayMode;
    OsWindow w = Wwin_Create(c.width, c.height, 0, app_);
    WidgetWindowRecord* rec = Rec(w);
    ASSERT_NE(nullptr, rec);
    WwinBackBuffer b{};
    ASSERT_EQ(1, Wwin_GetBackBufferBits(w, &b));
    EXPECT_EQ(c.bufferWidth, b.width);
    EXPECT_EQ(c.height, b.height);
    EXPECT_EQ(c.formatId, b.formatId);
    EXPECT_EQ(c.bits, rec->bitmapInfo.bitCount);
    // A negative bitmap height means that the rows run from top to bottom.
    EXPECT_EQ(-c.height, rec->bitmapInfo.height);
    // The size has no row padding: the first case gives 202 * 150 * 2 = 60600 bytes. A 201 pixel
    // row at 16 bits would take 402 bytes, no multiple of four, while 202 pixels take 404.
    EXPECT_EQ(static_cast<size_t>(c.bufferWidth) * c.height * (c.bits / 8), rec->bitmapInfo.sizeImage);
    EXPECT_EQ(WWIN_BI_BITFIELDS, rec->bitmapInfo.compression);
    EXPECT_GE(b.stride, c.bufferWidth * c.bits / 8);
    EXPECT_EQ(0xFFFFFFu, Os_GetPixel(rec->memDC, 1, 1));  // the white background
    // The same size, or a zero side, keeps the buffer untouched.
    OsDib* dib = rec->dib;
    // A size message packs the width into the low 16 bits and the height into the high 16. In the
    // 201 pixel 565 case the message says 201 while the buffer is 202 wide, and that must still
    // count as the same size. The other two entries have a zero width and a zero height.
    const intptr_t sizes[] = {c.width | (c.height << 16), 0 | (c.height << 16), c.width};
    for (intptr_t lParam : sizes) {
      Os_SendMessage(w, OS_MSG_SIZE, 0, lParam);
      EXPECT_EQ(dib, rec->dib);
    }
    // A real change of size must replace the buffer; both new sides are even, so the result is 100
    // by 90 in either mode.
    Os_SendMessage(w, OS_MSG_SIZE, 0, 100 | (90 << 16));
    ASSERT_EQ(1, Wwin_GetBackBufferBits(w, &b));
    EXPECT_EQ(100, b.width);
    EXPECT_EQ(90, b.height);
    Wwin_Destroy(w);
  }
}

// Only the width is made even: 151 becomes 152, while the height stays at the odd 99.
TEST_F(WwinTest, ConfiguredOddWidthBecomesEven) {
  OsWindow w = Open();
  Fake().configWidth = 151;
  Fake().configHeight = 99;
  EXPECT_EQ(1, Wwin_ApplyConfigSize(w));
  EXPECT_EQ(152, Rec(w)->width);
  EXPECT_EQ(99, Rec(w)->height);
  EXPECT_EQ(1, CountCalls(Fake().calls, "configSize QVGA"));
  // The new size reaches the window here; afterwards the window rectangle and placement slot 3
  // must agree with the record's width of 152.
  Wwin_ResizeToWidget(w);
  int32_t l, t, r, b;
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ(152, r - l);
  EXPECT_EQ(99, b - t);
  EXPECT_EQ(Rec(w)->placements[3].left + 152, Rec(w)->placements[3].right);
}

// A package's size and maximum size, followed by the values the record must hold once they are
// limited.
struct HostileSizeCase {
  int32_t width, height, maxWidth, maxHeight;  // as the package gives them
  int32_t wantWidth, wantHeight, wantMaxWidth, wantMaxHeight;
};

TEST_F(WwinTest, PackageSizesAreHeldToTheScreenAndTheWindowOpensAtThem) {
  // Values above 800 come down to 800 and negative ones become 0. In the last row 799 is rounded
  // up to 800, which still fits, and the maximum of 480 by 640 passes unchanged. Rounding
  // 2147483647 up to an even number before limiting it would overflow int32_t, so the order of the
  // two steps matters.
  const HostileSizeCase cases[] = {
      {2147483647, 2147483647, 2147483647, 2147483647, 800, 800, 800, 800},
      {-240, -320, -1, -2147483647 - 1, 0, 0, 0, 0},
      {799, 801, 480, 640, 800, 800, 480, 640},  // an odd width made even stays on the screen
  };
  for (const HostileSizeCase& c : cases) {
    OsWindow w = Open();
    Fake().configWidth = c.width;
    Fake().configHeight = c.height;
    Fake().configMaxWidth = c.maxWidth;
    Fake().configMaxHeight = c.maxHeight;
    EXPECT_EQ(1, Wwin_ApplyConfigSize(w));
    WidgetWindowRecord* rec = Rec(w);
    EXPECT_EQ(c.wantWidth, rec->width);
    EXPECT_EQ(c.wantHeight, rec->height);
    EXPECT_EQ(c.wantMaxWidth, rec->maxWidth);
    EXPECT_EQ(c.wantMaxHeight, rec->maxHeight);
    // The window must take the limited size exactly, including 0 by 0 for the negative row.
    Wwin_ResizeToWidget(w);
    int32_t l, t, r, b;
    Os_GetWindowRect(w, &l, &t, &r, &b);
    EXPECT_EQ(c.wantWidth, r - l);
    EXPECT_EQ(c.wantHeight, b - t);
    Wwin_Destroy(w);
  }
}

TEST_F(WwinTest, SizeTheWindowCannotTakeIsSizedBackOnce) {
  // The window system makes a negative size 0, which never equals the record's: the snap back
  // must try once, not size itself back without end.
  OsWindow w = Open(200, 150);
  // Writing the record directly gets round the limits on package sizes, which would have turned -5
  // into 0.
  Rec(w)->height = -5;
  // 120 by 90 differs from the record, so the window sizes itself back to 200 by -5 and ends up
  // with height 0. That still differs from -5, so comparing sizes alone would never end the
  // exchange.
  EXPECT_EQ(1, Os_SetWindowPos(w, 0, 0, 0, 120, 90, OS_SWP_NOMOVE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE));
  int32_t l, t, r, b;
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ(200, r - l);
  EXPECT_EQ(0, b - t);
  // The mark for a snap back in progress must be cleared again by the time the call returns.
  EXPECT_EQ(0u, Rec(w)->sizingBack);
}

TEST_F(WwinTest, PaintMarksDirtyAndTheFlushCopiesTheBufferToTheScreen) {
  // Mode 0 gives the buffer 32 bits per pixel.
  app_->settings.displayMode = 0;
  OsWindow w = Open(100, 80);
  Os_SetWindowPos(w, 0, 20, 40, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
  WidgetWindowRecord* rec = Rec(w);
  OsRect all{0, 0, 100, 80};
  // The colour goes straight into the back buffer, so finding it on the screen later proves that
  // the flush copied the buffer.
  Os_FillRect(rec->memDC, &all, 0x3366CC);
  std::vector<uint32_t> seen;
  OsMessage m;
  // The loop is written out instead of calling Pump() so that the dirty rectangle can be checked
  // between the paint and the flush it posts.
  while (Os_GetMessage(&m, 0) == 1) {
    if (m.window == w) seen.push_back(m.message);
    if (m.window == w && m.message == OS_MSG_PAINT) {
      Os_DispatchMessage(&m);
      EXPECT_EQ(100, rec->dirtyRect.right);  // marked, not yet flushed
      continue;
    }
    Os_DispatchMessage(&m);
  }
  EXPECT_EQ((std::vector<uint32_t>{OS_MSG_PAINT, WM_WWIN_FLUSH}), seen);
  EXPECT_EQ(0, rec->dirtyRect.right);
  Os_PaintScreenFrame(0);
  Os_ComposeScreen();
  const OsDib* screen = Os_GetScreenDib();
  // The window lies at (20, 40), so column 30 of row 50 is its own point (10, 10), inside the
  // filled area. The mask drops the top byte, which is not part of the colour.
  EXPECT_EQ(0x3366CCu, reinterpret_cast<const uint32_t*>(Os_DibRow(screen, 50))[30] & 0xFFFFFF);
  EXPECT_EQ(0u, rec->paintNesting + 0u);
}

TEST_F(WwinTest, PaintUnderAMaximizedWidgetMarksDirtyButPostsNoFlush) {
  OsWindow maxed = Open();
  OsWindow floating = Open();
  Rec(maxed)->state = WWIN_LOADED;
  Rec(maxed)->mode = WWIN_MAXIMIZED;
  Rec(floating)->state = WWIN_LOADED;
  Os_ShowWindow(floating, OS_SW_SHOWNA);
  // The paint caused by showing the window is used up here, so the loop below sees only the one
  // from the invalidation.
  Pump();
  EXPECT_EQ(0, Wwin_MayShow(floating));
  Os_InvalidateRect(floating, nullptr);
  std::vector<uint32_t> seen;
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) {
    if (m.window == floating) seen.push_back(m.message);
    Os_DispatchMessage(&m);
  }
  EXPECT_EQ((std::vector<uint32_t>{OS_MSG_PAINT}), seen);
  // The area stays marked across the whole width, as no flush came to clear it.
  EXPECT_EQ(200, Rec(floating)->dirtyRect.right);
}

TEST_F(WwinTest, FloatingWindowResizedByAnotherSnapsBack) {
  OsWindow w = Open(200, 150);
  Os_SetWindowPos(w, 0, 0, 0, 120, 90, OS_SWP_NOMOVE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  int32_t l, t, r, b;
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ(200, r - l);
  EXPECT_EQ(150, b - t);
  Pump();
  // The desktop's message is posted, so it can be looked up only after the Pump() above.
  EXPECT_FALSE(OfId(Fake().desk, WM_DESK_IGNORED).empty());
  // Docked in the bar, it keeps what it is given.
  Fake().docked = 1;
  Os_SetWindowPos(w, 0, 0, 0, 32, 32, OS_SWP_NOMOVE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ(32, r - l);
}

TEST_F(WwinTest, SecondWidgetWaitsForTheFirstLoadThenGetsItsSavedMode) {
  OsWindow first = Open();
  OsWindow second = Open();
  // Both windows are open, yet the log holds a single engine open: the second one waits until the
  // first has loaded.
  EXPECT_EQ((Calls{"open 0 4 9"}), Fake().calls);  // the second only queued
  EXPECT_EQ(1u, Rec(second)->queued);
  WidgetOpenRequest saved{};
  saved.hasPlacements = 1;
  saved.mode = static_cast<int32_t>(WWIN_MAXIMIZED);
  saved.maxWidth = 220;
  saved.maxHeight = 260;
  Wwin_SetOpenRequest(second, -1, -1, -1, &saved, nullptr);
  EXPECT_EQ(4, Rec(second)->queuedIndex);  // -1 keeps the stored value
  Fake().calls.clear();
  Wwin_OnLoadProgress(first, WWIN_LOAD_FINISHED);  // not loading yet: nothing
  EXPECT_EQ(WWIN_CREATED, Rec(first)->state);
  Wwin_OnLoadProgress(first, WWIN_LOAD_STARTED);
  EXPECT_TRUE(Fake().calls.empty());
  Wwin_OnLoadProgress(first, WWIN_LOAD_FINISHED);
  EXPECT_EQ(WWIN_LOADED, Rec(first)->state);
  // This open belongs to the second window. Its index is still 4 and its key 9, because the -1
  // arguments left the queued values alone; the command for the saved mode follows the open.
  EXPECT_EQ((Calls{"open 0 4 9", "Wwin_OnCommand 32772 0"}), Fake().calls);
  EXPECT_EQ(WWIN_MAXIMIZE_PENDING, Rec(second)->mode);
  EXPECT_EQ(220, Rec(second)->maxWidth);
  EXPECT_EQ(1u, OfId(Fake().dock, WM_DOCK_UPDATE).size());
  // Its load makes the pending mode real, with the script event; a failing event is shown.
  Fake().calls.clear();
  Fake().eventResult = -3;
  Wwin_OnLoadProgress(second, WWIN_LOAD_STARTED);
  Wwin_OnLoadProgress(second, WWIN_LOAD_FINISHED);
  // The mode becomes final although the script event failed with -3; the failure only adds the
  // error box.
  EXPECT_EQ(WWIN_MAXIMIZED, Rec(second)->mode);
  EXPECT_EQ(WWIN_MAXIMIZE_PENDING, Rec(second)->previousMode);
  EXPECT_EQ((Calls{"fireMaximize", "App_ShowErrorCodeBox 4 135 10000005"}), Fake().calls);
}

TEST_F(WwinTest, LastWindowOfABatchCompletesTheStartUp) {
  OsWindow w = Open();
  // This is the only window with the start-up flag, so finishing its load leaves none and
  // completes the batch.
  Wwin_SetStartupFlag(w, 1);
  EXPECT_EQ(1, Wwin_AnyStartup(app_));
  Wwin_OnLoadProgress(w, WWIN_LOAD_STARTED);
  Fake().calls.clear();
  Wwin_OnLoadProgress(w, WWIN_LOAD_FINISHED);
  EXPECT_EQ(0, Wwin_AnyStartup(app_));
  EXPECT_EQ((Calls{"Wwin_ShowFocusFrame -1 1", "Desk_RedrawState"}), Fake().calls);
  Pump();
  EXPECT_EQ(1u, OfId(Fake().desk, WM_DESK_ACTIVATE).size());
  // Only the last dock update is checked, as loading may have posted others before it.
  EXPECT_EQ(DOCK_UPDATE_STARTED, OfId(Fake().dock, WM_DOCK_UPDATE).back().wParam);
}

TEST_F(WwinTest, FailingOpenShowsTheMessageAndDestroysTheWindow) {
  Fake().openResult = -6;
  const WidgetOpenArgs args{4, 9, 7};
  EXPECT_EQ(0u, App_OpenWidgetWindow(app_, &args, 200, 150, 0));
  // The order matters here: the engine open is tried first, and its failure then brings up the
  // message. The window is gone by the time the call returns 0.
  EXPECT_EQ((Calls{"open 0 4 9", "Ui_Message 4 200"}), Fake().calls);
  EXPECT_EQ(0, App_WidgetListCount(&app_->widgets));
}

TEST_F(WwinTest, RefreshTimerPollsOnlyWhileFloating) {
  OsWindow w = Open();
  WidgetWindowRecord* rec = Rec(w);
  ASSERT_NE(nullptr, rec->view->topFrame);
  struct Case {
    uint32_t mode;
    int32_t busy;
    int32_t armed;
  } cases[] = {{WWIN_FLOATING, 1, 1}, {WWIN_FLOAT_PENDING, 1, 1}, {WWIN_MAXIMIZED, 1, 0}, {WWIN_DOCKED, 1, 0},
               {WWIN_FLOATING, 0, 0}};
  for (const Case& c : cases) {
    rec->mode = c.mode;
    rec->view->topFrame->busyCount = c.busy;
    Wwin_OnRefreshTimer(w);
    // Os_KillTimer returns 1 only if the timer was armed, so this call is both the check and the
    // clean-up for the next case.
    EXPECT_EQ(c.armed, Os_KillTimer(w, WWIN_TIMER)) << c.mode << " " << c.busy;
  }
  rec->view->topFrame->busyCount = 0;
  // The poll runs again 100 ms on.
  rec->mode = WWIN_FLOATING;
  rec->view->topFrame->busyCount = 1;
  Wwin_OnRefreshTimer(w);
  // At 99 ms the poll must stay quiet and at 100 ms it must come. The loops fetch messages without
  // dispatching them, so the timer's handler does not run in between.
  Os_SetTickHold(1, now_ + 99);
  OsMessage m;
  bool fired = false;
  while (Os_GetMessage(&m, 0) == 1) fired = fired || (m.window == w && m.message == OS_MSG_TIMER);
  EXPECT_FALSE(fired);
  Os_SetTickHold(1, now_ + 100);
  while (Os_GetMessage(&m, 0) == 1) fired = fired || (m.window == w && m.message == OS_MSG_TIMER);
  EXPECT_TRUE(fired);
  rec->view->topFrame->busyCount = 0;
}

// The refresh that waits for a layout runs in the engine step that finishes the layout, not at the
// next poll; a window counts as shown once it is loaded, settled, refreshed and flushed.
TEST_F(WwinTest, TheStepThatSettlesTheViewRefreshesItAndTheStartIsShownOnceFlushed) {
  OsWindow w = Open();
  Os_SetWindowPos(w, 0, 0, 0, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOMOVE | OS_SWP_NOZORDER | OS_SWP_SHOWWINDOW);
  Pump();
  WidgetWindowRecord* rec = Rec(w);
  ViewRecord& view = rec->view->topFrame->view;
  EXPECT_EQ(0, Wwin_StartShown(app_));  // not loaded yet
  rec->state = WWIN_LOADED;
  // A view with this flag is still being laid out, so the refresh below cannot finish and stays
  // pending.
  view.flags |= LAYOUT_VIEW_RELAYOUT;
  Wwin_OnRefreshTimer(w);
  EXPECT_EQ(1u, rec->refreshPending);
  EXPECT_EQ(0, Wwin_StartShown(app_));
  Wwin_AfterEngineStep(app_);  // still laying out: the poll stays
  EXPECT_EQ(1u, rec->refreshPending);
  view.flags &= ~LAYOUT_VIEW_RELAYOUT;
  Wwin_AfterEngineStep(app_);
  EXPECT_EQ(0u, rec->refreshPending);
  EXPECT_EQ(0, Os_KillTimer(w, WWIN_TIMER));  // the poll is answered
  // Even a small painted part holds back the shown state until its flush has run.
  const Rect part{0, 0, 20, 10};
  Wwin_BeginPaint(w, &part);
  Wwin_EndPaint(w);
  EXPECT_EQ(0, Wwin_StartShown(app_));  // painted, not yet on the screen
  Pump();
  EXPECT_EQ(1, Wwin_StartShown(app_));
  rec->state = WWIN_LOADING;
  EXPECT_EQ(0, Wwin_StartShown(app_));
  rec->state = WWIN_REMOVING;  // a closing window is not waited for
  EXPECT_EQ(1, Wwin_StartShown(app_));
}

TEST_F(WwinTest, NavigationTimerReplacesThePollAndFiresOnce) {
  OsWindow w = Open();
  // The largest value stands for no navigation timer: the call succeeds, but there is nothing to
  // kill afterwards.
  EXPECT_EQ(1, Wwin_SetNavTimer(w, 0x7FFFFFFF));  // nothing armed
  EXPECT_EQ(0, Os_KillTimer(w, WWIN_TIMER));
  ASSERT_EQ(1, Wwin_SetNavTimer(w, 30));
  Os_SetTickHold(1, now_ + 30);
  Pump();
  EXPECT_EQ(1, CountCalls(Fake().calls, "navTimer"));
  EXPECT_EQ(0u, Rec(w)->navTimerId);
}

TEST_F(WwinTest, DestroyInEveryEarlyStateFreesEverything) {
  int32_t freeBefore = 0, largest = 0;
  OsWindow warm = Open();  // the browser's first window makes its lasting blocks
  Wwin_Destroy(warm);
  Pump();
  Mem_GetFreeStats(&freeBefore, &largest);
  // The comparisons with WWIN_REMOVING below rely on the two closing states having higher values
  // than the first three.
  for (int32_t state : {WWIN_CREATED, WWIN_LOADING, WWIN_LOADED, WWIN_REMOVING, WWIN_CLOSE_REQUESTED}) {
    Fake().desk.clear();
    OsWindow w = Wwin_Create(200, 150, 0, app_);
    OsWindow frame = Rec(w)->focusFrame;
    Rec(w)->state = state;
    // Destroyed with its owner (no close request) or on request: released all the same.
    if (state < WWIN_REMOVING) Os_DestroyWindow(w);
    else Wwin_Destroy(w);
    EXPECT_EQ(0, Os_IsWindow(w));
    EXPECT_EQ(0, Os_IsWindow(frame));
    EXPECT_EQ(0, App_WidgetListCount(&app_->widgets));
    int32_t freeAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largest);
    // Comparing free heap before and after shows a block left behind in any of the states,
    // whichever way the window was destroyed.
    EXPECT_EQ(freeBefore, freeAfter) << "state " << state;
    Pump();
    // The desktop is told to restart its timer only for a window that was closing; one destroyed
    // together with its owner sends nothing.
    EXPECT_EQ(state >= WWIN_REMOVING ? 1u : 0u, OfId(Fake().desk, WM_DESK_RESTARTTIMER).size()) << state;
  }
}

TEST_F(WwinTest, EachFailingAllocationFailsTheOpenWithoutLeaks) {
  // Count the engine heap's allocations of one opening, then fail each in turn.
  Mem_SetDebugFailAt(0, 0);
  OsWindow probe = Open();
  // Setting the fail position to 0 above switches failures off and restarts the count, so this is
  // the number of allocations made by one opening.
  const int32_t calls = Mem_GetDebugAllocCalls();
  Wwin_Destroy(probe);
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls; n++) {
    Fake().calls.clear();
    Mem_SetDebugFailAt(n, 0);
    const WidgetOpenArgs args{4, 9, 7};
    OsWindow w = App_OpenWidgetWindow(app_, &args, 200, 150, 0);
    // Failures are switched off before the result is examined, so that destroying the window is
    // not disturbed by them.
    Mem_SetDebugFailAt(0, 0);
    // Either outcome is accepted for a failed allocation: no window and an empty list, or a window
    // with its record that can be destroyed normally.
    if (w == 0) {
      EXPECT_EQ(0, App_WidgetListCount(&app_->widgets)) << n;
    } else {
      EXPECT_NE(nullptr, Rec(w)) << n;
      Wwin_Destroy(w);
    }
    EXPECT_EQ(0, App_WidgetListCount(&app_->widgets)) << n;
  }
  // The drawing objects of an opening: the icon's bitmap and context, then the back buffer and its
  // context. Without a buffer the window stays (until the next size), a context that cannot be
  // made destroys it; without an icon the window goes on.
  for (int32_t n = 1; n <= 4; n++) {
    Os_SetDebugGdiFailAt(n, 0);
    OsWindow w = Wwin_Create(200, 150, 0, app_);
    Os_SetDebugGdiFailAt(0, 0);
    if (n <= 2) {
      ASSERT_NE(0u, w);
      // Only the first failure leaves the icon bitmap null; when its context fails, the bitmap
      // itself is still there.
      EXPECT_EQ(n == 1, Rec(w)->iconBitmap == nullptr);
      Wwin_Destroy(w);
    } else if (n == 3) {
      ASSERT_NE(0u, w);
      EXPECT_EQ(0, Wwin_GetBackBufferBits(w, nullptr));
      EXPECT_EQ(nullptr, Rec(w)->dib);
      Wwin_Destroy(w);
    } else {
      EXPECT_EQ(0u, w);
    }
    EXPECT_EQ(0, App_WidgetListCount(&app_->widgets));
  }
}

TEST_F(WwinTest, EditBoxRegistrationAndErrorReport) {
  OsWindow w = Open();
  Fake().calls.clear();
  Wwin_SetInputControl(w, 0x1234, 77);
  EXPECT_EQ(0x1234, Wwin_GetInputControl(w));
  // Registering an edit box on an inactive widget must leave the menu bar alone.
  EXPECT_EQ(0, CountCalls(Fake().calls, "Menu_RebuildBar"));
  Rec(w)->active = 1;
  Wwin_SetInputControl(w, 0, 0);  // the box closed: the active floating widget's bar comes back
  EXPECT_EQ((Calls{"Menu_RebuildBar 203"}), Fake().calls);
  Fake().calls.clear();
  Wwin_ReportError(w, 135);
  EXPECT_EQ((Calls{"Ui_Message 4 135"}), Fake().calls);
  std::vector<OsMessage> notes = OfId(Fake().desk, WM_DESK_NOTIFY);
  ASSERT_EQ(1u, notes.size());
  EXPECT_EQ(w, notes[0].wParam);
}

TEST_F(WwinTest, PrivateMessagesAndClose) {
  OsWindow w = Open();
  WidgetWindowRecord* rec = Rec(w);
  rec->active = 1;
  Os_SendMessage(w, WM_WWIN_DEACTIVATE, 0, 0);
  EXPECT_EQ(0u, rec->active);
  EXPECT_EQ(1, CountCalls(Fake().calls, "Menu_RebuildBar 106"));
  Os_SendMessage(w, WM_WWIN_SUSPEND, 0, 0);
  EXPECT_EQ(1, Brw_IsWindowSuspended(&app_->browser, rec->view));
  Os_SendMessage(w, WM_WWIN_RESUME, 0, 0);
  EXPECT_EQ(0, Brw_IsWindowSuspended(&app_->browser, rec->view));
  Os_SendMessage(w, WM_WWIN_RELOAD, 0, 0);
  // The close request only changes the state, and the stop message sent after it finds the window
  // already closing.
  Os_SendMessage(w, OS_MSG_CLOSE, 1, 0);
  EXPECT_EQ(WWIN_CLOSE_REQUESTED, rec->state);
  EXPECT_EQ(1, Os_IsWindow(w));  // closing does not destroy
  Os_SendMessage(w, WM_WWIN_STOP, 1, 0);  // already closing: no stop
  EXPECT_EQ(0, CountCalls(Fake().calls, "stop"));
  EXPECT_EQ(1, CountCalls(Fake().calls, "reload"));
  EXPECT_EQ(1, CountCalls(Fake().calls, "resume"));
  EXPECT_EQ(1, Wwin_AnyClosing(app_));
  Os_SendMessage(w, OS_MSG_COMMAND, 0x8050, 0);  // not a mode: to the desktop
  EXPECT_EQ(1u, OfId(Fake().desk, OS_MSG_COMMAND).size());
}

}  // namespace
