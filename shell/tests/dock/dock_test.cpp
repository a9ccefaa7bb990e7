// The dock bar, its tables and list, the display modes with their frames, and the virtual pointer,
// over a real application object and browser, with a recording desktop dialog and the widget
// runtime's mode events recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "platform/os_controls.h"
#include "platform/os_dialog.h"
#include "platform/os_menu.h"
#include "platform/os_time.h"
#include "platform/os_window_tree.h"
#include "shell/app_members.h"
#include "shell/connection.h"
#include "shell/desktop_dialog.h"
#include "shell/dock_bar.h"
#include "shell/dock_bitmaps.h"
#include "shell/menus.h"
#include "shell/player_app.h"
#include "shell/tests/shell_fixture.h"
#include "shell/ui_helpers.h"
#include "shell/virtual_pointer.h"
#include "shell/widget_modes.h"
#include "shell/widget_window.h"
#include "shell/widget_windows.h"

namespace {

constexpr uint32_t VK_LEFT = 0x25, VK_RIGHT = 0x27;

std::vector<OsMessage> g_desk;    // what the desktop was sent
std::vector<std::string> g_events;  // the mode events fired

intptr_t DeskProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == OS_MSG_COMMAND || message == WM_DESK_ACTIVATEWIDGET) g_desk.push_back({window, message, wParam, lParam});
  if (message == OS_MSG_PAINT) Os_EndPaint(window, Os_BeginPaint(window, nullptr));
  return 0;
}

intptr_t PlainProc(OsWindow window, uint32_t message, uintptr_t, intptr_t) {
  if (message == OS_MSG_PAINT) Os_EndPaint(window, Os_BeginPaint(window, nullptr));
  return 0;
}

int32_t Yes(PlayerApp*) { return 1; }
int32_t Zero(PlayerApp*) { return 0; }
void Nothing(PlayerApp*) {}

const AppMemberOps BARE = {
    .netStartup = Yes, .netCleanup = Nothing, .startRuntime = Yes, .stopRuntime = Nothing,
    .newPolicy = Yes, .releasePolicy = Nothing, .newStore = Yes, .openStore = Zero, .recoverStore = Zero,
    .checkStore = Zero, .closeStore = Nothing, .loadFonts = Yes, .releaseFonts = Nothing,
    .initRuntime = [](PlayerApp* app) { return Brw_Init(&app->browser); },
    .destroyRuntime = [](PlayerApp* app) { Brw_Destroy(&app->browser); },
    .createControlRegistry = Yes, .removeControlRegistry = Nothing, .setupBrowser = Nothing,
    .registerViewObjects = Nothing, .addRootCertificates = Nothing, .copySettingsToWork = Nothing,
    .openSession = Nothing, .closeSession = Nothing,
};

int32_t Event(const char* name) {
  g_events.push_back(name);
  return 0;
}

const WwinRuntimeOps RUNTIME = {
    .openStartDocument = [](PlayerApp*, WindowRecord*, uint32_t, int32_t, int32_t) { return 0; },
    .stopView = [](PlayerApp*, WindowRecord*) {},
    .reloadView = [](PlayerApp*, WindowRecord*) { return 0; },
    .resumeView = [](PlayerApp*, WindowRecord*) { return 0; },
    .fireMaximize = [](PlayerApp*, WindowRecord*) { return Event("maximize"); },
    .fireRestore = [](PlayerApp*, WindowRecord*) { return Event("restore"); },
    .fireDock = [](PlayerApp*, WindowRecord*) { return Event("dock"); },
    .configSize = [](PlayerApp*, WindowRecord*, const char*, int32_t*, int32_t*, int32_t*, int32_t*) { return 0; },
};

class DockTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    g_desk.clear();
    g_events.clear();
    Os_SetTickHold(1, 10000);
    app_ = App_CreateWith(&BARE);
    ASSERT_NE(app_, nullptr);
    static const int32_t registered =
        Os_RegisterWindowClass("DockTestDesk", DeskProc) + Os_RegisterWindowClass("DockTestPlain", PlainProc);
    (void)registered;
    app_->mainDialog = Os_CreateWindowEx(0, "DockTestDesk", "", OS_WS_POPUP, 0, 0, 240, 320, 0, 0);
    app_->screenClass = 0;
    app_->orientation = 0;
    app_->settings.uiMode = 0;
    app_->settings.adMode = 0;
    Wwin_SetRuntimeOps(&RUNTIME);
  }
  void TearDown() override {
    if (app_->dockBar != 0) Dock_Destroy(app_);
    Os_DestroyWindow(app_->mainDialog);
    for (OsWindow w : plain_) Os_DestroyWindow(w);
    App_Destroy(app_);
    Wwin_SetRuntimeOps(nullptr);
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) {
    }
    Os_SetTickHold(0, 0);
    ShellTest::TearDown();
  }
  OsWindow Bar() {
    if (app_->dockBar == 0) Dock_Create(app_, app_->mainDialog);
    return app_->dockBar;
  }
  DockBarRecord* Rec() { return Dock_GetRecord(app_->dockBar); }
  // A window for an entry, added with WM_DOCK_UPDATE 0.
  OsWindow Add(intptr_t key, intptr_t docked = 0) {
    const OsWindow w = Os_CreateWindowEx(0, "DockTestPlain", "", OS_WS_POPUP, 0, 0, 32, 32, app_->mainDialog, 0);
    plain_.push_back(w);
    DockEntryInfo info{};
    info.docked = docked;
    info.window = w;
    info.key = key;
    Os_SendMessage(Bar(), WM_DOCK_UPDATE, DOCK_UPDATE_ADD, reinterpret_cast<intptr_t>(&info));
    return w;
  }
  // The colour at a point of a window as drawn now.
  uint32_t PixelOf(OsWindow window, int32_t x, int32_t y) {
    Os_InvalidateRect(window, nullptr);
    Os_UpdateWindow(window);
    OsDc* dc = Os_GetWindowDc(window);
    const uint32_t p = dc != nullptr ? Os_GetPixel(dc, x, y) & 0xFFFFFF : 0xDEADu;
    Os_DeleteDc(dc);
    return p;
  }
  int32_t Width(OsWindow w) {
    int32_t l = 0, t = 0, r = 0, b = 0;
    Os_GetWindowRect(w, &l, &t, &r, &b);
    return r - l;
  }
  OsWindow OpenWidget(int32_t width, int32_t height) {
    const WidgetOpenArgs args{4, 9, 7};
    const OsWindow w = App_OpenWidgetWindow(app_, &args, width, height, 0);
    EXPECT_NE(0u, w);
    if (WidgetWindowRecord* r = Wwin_GetRecord(w)) r->firstShowPending = 0;
    return w;
  }
  PlayerApp* app_ = nullptr;
  std::vector<OsWindow> plain_;
};

// ---- Tables ----

TEST(DockTables, BarRowsSlotsAndPicturesByScreenClass) {
  struct Row {
    int32_t screenClass, landscape, compact;
    DockBarGeometry bar;
    DockSlotRow slots;
    int32_t emptyX, rightX;
  };
  const Row rows[] = {
      {0, 0, 0, {0, 234, 240, 40, 40, 35, 21, 1}, {45, 4, 32, 32, 3, 5}, 45, 220},
      {0, 0, 1, {0, 254, 240, 40, 40, 35, 21, 1}, {45, 4, 32, 32, 3, 5}, 45, 220},
      {0, 1, 0, {0, 154, 320, 40, 40, 37, 28, 1}, {44, 4, 32, 32, 5, 7}, 44, 300},
      {1, 1, 1, {0, 174, 400, 40, 40, 37, 28, 8}, {47, 4, 32, 32, 5, 9}, 47, 380},
      {2, 0, 0, {0, 466, 480, 80, 80, 70, 42, 2}, {90, 8, 64, 64, 6, 5}, 90, 440},
      {3, 1, 0, {0, 306, 800, 80, 80, 74, 56, 16}, {94, 8, 64, 64, 10, 9}, 94, 760},
      {6, 0, 1, {0, 245, 320, 40, 40, 37, 28, 8}, {44, 4, 32, 32, 5, 7}, 44, 300},
      {9, 0, 0, {0, 234, 240, 40, 40, 35, 21, 1}, {45, 4, 32, 32, 3, 5}, 45, 220},  // as class 0
  };
  for (const Row& r : rows) {
    DockLayout l{};
    Dock_GetBarLayout(r.screenClass, r.landscape, r.compact, &l);
    SCOPED_TRACE(r.screenClass * 10 + r.landscape);
    EXPECT_EQ(0, std::memcmp(&l.bar, &r.bar, sizeof r.bar));
    EXPECT_EQ(0, std::memcmp(&l.slots, &r.slots, sizeof r.slots));
    EXPECT_EQ(l.emptyDock.x, r.emptyX);
    EXPECT_EQ(l.rightArrow.x, r.rightX);
    // The slot after the last visible one starts where the right arrow is (low resolution portrait).
    if (r.screenClass == 0 && r.landscape == 0) {
      EXPECT_EQ(r.slots.x + (r.slots.gap + r.slots.width) * 5, r.rightX);
    }
  }
  // Every picture of every class is built in, at the size the layout draws it 1:1.
  for (int32_t c = 0; c < 8; ++c) {
    const int32_t* ids = Dock_BitmapIds(c);
    for (int32_t i = 0; i < DOCK_BITMAP_COUNT; ++i) {
      OsDib* dib = Shell_LoadBitmap(ids[i]);
      ASSERT_NE(dib, nullptr) << ids[i];
      if (i == DOCK_BMP_EMPTY_SLOT) {
        EXPECT_EQ(dib->width, c == 2 || c == 3 || c == 4 || c == 7 ? 64 : 32);
      }
      Os_DeleteDib(dib);
    }
  }
  EXPECT_EQ(Shell_LoadBitmap(1), nullptr);
}

TEST(DockTables, NameBarIsClampedInsideTheDock) {
  DockNameBarLayout row{};
  Dock_GetNameBarLayout(0, &row);
  DockLayout l{};
  Dock_GetBarLayout(0, 0, 0, &l);
  int32_t x, y, w, h;
  // The last slot of a 240-pixel dock: the bar ends 9 pixels before the dock's right edge.
  NameBar_Geometry(&row, &l.slots, 240, 185, 238, 188, &x, &y, &w, &h);
  EXPECT_EQ(w, 196);
  EXPECT_EQ(x, 240 - 9 - 196);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(y, 238 - 16 - 4 - 2);
  // The first slot with a short name: centred over the slot, but never left of 35.
  NameBar_Geometry(&row, &l.slots, 240, 45, 238, 48, &x, &y, &w, &h);
  EXPECT_EQ(x, 35);
  NameBar_Geometry(&row, &l.slots, 240, 80, 238, 48, &x, &y, &w, &h);
  EXPECT_EQ(x, 80 + 16 - 28);
}

// ---- The entry list ----

TEST_F(DockTest, ListPutsByKeyAndFailsWithoutMemory) {
  HandleList list{};
  ASSERT_EQ(DockList_Init(&list), 1);
  DockEntryInfo a{0, 11, 1, nullptr, nullptr, 0, 0, 0, 0}, b{1, 12, 2, nullptr, nullptr, 0, 0, 0, 0};
  ASSERT_EQ(DockList_Put(&list, &a), 1);
  ASSERT_EQ(DockList_Put(&list, &b), 1);
  EXPECT_EQ(DockList_GetKey(&list, 0), 2);  // newest first
  EXPECT_EQ(DockList_IndexOf(&list, 11), 1);
  EXPECT_EQ(DockList_IndexOf(&list, 99), 2);
  a.docked = 1;
  a.iconPixels = static_cast<uint32_t*>(Mem_Alloc(16));
  ASSERT_EQ(DockList_Put(&list, &a), 1);  // the same key: replaced in place
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(DockList_IsDocked(&list, 1), 1);
  EXPECT_EQ(DockList_GetIconPixels(&list, 1), a.iconPixels);
  Mem_SetDebugFailAt(1, 1);
  DockEntryInfo c{0, 13, 3, nullptr, nullptr, 0, 0, 0, 0};
  EXPECT_EQ(DockList_Put(&list, &c), 0);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(list.count, 2);
  DockList_Remove(&list, 1);  // frees its pixels too (the sanitizer sees a leak otherwise)
  EXPECT_EQ(DockList_FindByWindow(&list, 11), nullptr);
  EXPECT_EQ(DockList_GetKey(&list, 5), -1);
  DockList_Destroy(&list);
}

TEST_F(DockTest, BarWithoutMemoryIsNotMadeAndAnEntryWithoutMemoryIsLeftOut) {
  Mem_SetDebugFailAt(1, 1);
  EXPECT_EQ(Dock_Create(app_, app_->mainDialog), 0u);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(app_->dockBar, 0u);
  ASSERT_NE(Bar(), 0u);
  Mem_SetDebugFailAt(1, 1);
  Add(1);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(Rec()->entries->count, 0);
  EXPECT_NE(Os_IsWindowVisible(Rec()->emptyButton), 0);
}

// A picture that cannot be made (here: each drawing object in turn failing from then on) leaves a
// bar without its record, which ignores its messages and holds no buttons; only a failure before
// the pictures, while the bar's windows are made, leaves no bar.
TEST_F(DockTest, BarWithoutItsPicturesStaysWithoutRecord) {
  int32_t recordless = 0;
  for (int32_t n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    Os_SetDebugGdiFailAt(n, 1);
    const OsWindow bar = Dock_Create(app_, app_->mainDialog);
    Os_SetDebugGdiFailAt(0, 0);
    if (bar != 0 && Dock_GetRecord(bar) != nullptr) break;  // made whole: no creation failed
    if (bar == 0) {
      EXPECT_EQ(recordless, 0) << "no bar after a picture failed";
      continue;
    }
    ++recordless;
    EXPECT_EQ(app_->dockBar, bar);
    EXPECT_EQ(Os_GetTopWindow(bar), 0u);  // no buttons left in it
    const OsWindow w = Os_CreateWindowEx(0, "DockTestPlain", "", OS_WS_POPUP, 0, 0, 32, 32, app_->mainDialog, 0);
    plain_.push_back(w);
    DockEntryInfo info{};
    info.window = w;
    info.key = 1;
    EXPECT_EQ(Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_ADD, reinterpret_cast<intptr_t>(&info)), 0);
    Os_SendMessage(bar, OS_MSG_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(Dock_IndexOfWindow(bar, w), -2);
    EXPECT_TRUE(g_desk.empty());
    Dock_Destroy(app_);
  }
  EXPECT_GT(recordless, 0);
  EXPECT_NE(Rec(), nullptr);
}

// Down on the bar: on a Pocket PC in UiMode 0 the player hands the screen back to the device's
// desktop (the desktop's Hide); with UiMode 1 or on a Smartphone it asks for a widget, as Up does.
TEST_F(DockTest, DownOnTheBarLeavesForTheDevicesDesktopOnlyOnAPocketPcInUiMode0) {
  const struct {
    const char* platform;
    int32_t uiMode;
    uint32_t key;
    size_t activations;
    bool hides;
  } rows[] = {
      {"0", 0, 0x28, 1, true}, {"0", 1, 0x28, 2, false}, {"1", 0, 0x28, 2, false}, {"0", 0, 0x26, 2, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.platform) + " " + std::to_string(row.uiMode) + " " + std::to_string(row.key));
    setenv("TOBREL_PLATFORM_TYPE", row.platform, 1);
    app_->settings.uiMode = row.uiMode;
    const OsWindow bar = Bar();
    g_desk.clear();
    Os_SendMessage(bar, OS_MSG_KEYDOWN, row.key, 0);
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
    size_t activations = 0;
    bool hides = false;
    for (const OsMessage& d : g_desk) {
      activations += d.message == WM_DESK_ACTIVATEWIDGET ? 1 : 0;
      hides |= d.message == OS_MSG_COMMAND && d.wParam == DESK_CMD_HIDE;
    }
    EXPECT_EQ(activations, row.activations);
    EXPECT_EQ(hides, row.hides);
    Dock_Destroy(app_);
  }
  unsetenv("TOBREL_PLATFORM_TYPE");
}

// ---- The bar ----

TEST_F(DockTest, BarStandsAtItsRowAndPaintsItsSlots) {
  const OsWindow bar = Bar();
  int32_t l, t, r, b;
  Os_GetWindowRect(bar, &l, &t, &r, &b);
  EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{0, 234, 240, 274}));
  // Empty: the empty-dock button shows, and tapping it asks the desktop for Open.
  ASSERT_NE(Os_IsWindowVisible(Rec()->emptyButton), 0);
  Os_SendMessage(Rec()->emptyButton, OS_BM_CLICK, 0, 0);
  OsMessage m{};
  ASSERT_EQ(Os_TakeMessage(&m, OS_MSG_COMMAND), 1);
  EXPECT_EQ(m.window, app_->mainDialog);
  EXPECT_EQ(m.wParam, DESK_CMD_OPEN);
  // An entry without icon pixels draws the empty-slot picture.
  Add(1);
  EXPECT_EQ(Os_IsWindowVisible(Rec()->emptyButton), 0);
  EXPECT_EQ(PixelOf(Rec()->slotButtons[0], 0, 0), 0x5D7A96u);
  EXPECT_EQ(PixelOf(Rec()->slotButtons[0], 2, 2), DOCK_SLOT_FACE);
}

TEST_F(DockTest, SevenWidgetsScrollWithTheirArrows) {
  for (int32_t i = 0; i < 7; ++i) Add(i);
  const OsWindow bar = Bar();
  struct Row {
    int32_t first;
    bool left, right;
  };
  constexpr uint32_t ON = 0xF39C12;
  for (const Row& row : {Row{0, false, true}, Row{1, true, true}, Row{2, true, false}}) {
    Dock_SetFirst(bar, row.first);
    SCOPED_TRACE(row.first);
    EXPECT_EQ(PixelOf(Rec()->leftArrow, 6, 16) == ON, row.left);
    EXPECT_EQ(PixelOf(Rec()->rightArrow, 5, 16) == ON, row.right);
  }
  // The right arrow button stops at count - visible.
  Os_SendMessage(bar, OS_MSG_COMMAND, DOCK_ID_RIGHT, 0);
  EXPECT_EQ(Rec()->firstVisible, 2);
  Os_SendMessage(bar, OS_MSG_COMMAND, DOCK_ID_LEFT, 0);
  EXPECT_EQ(Rec()->firstVisible, 1);
}

TEST_F(DockTest, ArrowKeysWalkTheSlotsAndTheToggle) {
  for (int32_t i = 0; i < 7; ++i) Add(i);
  const OsWindow bar = Bar();
  DockBarRecord* rec = Rec();
  Dock_SetFirst(bar, 2);
  Dock_FocusSlot(bar, 4);
  Os_SendMessage(Os_GetFocus(), OS_MSG_KEYDOWN, VK_RIGHT, 0);  // the very last entry
  EXPECT_EQ(Os_GetFocus(), rec->toggleButton);
  EXPECT_EQ(rec->firstVisible, 2);
  Os_SendMessage(rec->toggleButton, OS_MSG_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(rec->firstVisible, 0);
  EXPECT_EQ(Os_GetFocus(), rec->slotButtons[0]);
  Os_SendMessage(rec->slotButtons[0], OS_MSG_KEYDOWN, VK_LEFT, 0);  // the very first entry
  EXPECT_EQ(Os_GetFocus(), rec->toggleButton);
  Os_SendMessage(rec->toggleButton, OS_MSG_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(rec->firstVisible, 2);
  EXPECT_EQ(Os_GetFocus(), rec->slotButtons[4]);
  // At slot 4 with entries left to the right the row scrolls one entry.
  Dock_SetFirst(bar, 0);
  Dock_FocusSlot(bar, 4);
  Os_SendMessage(rec->slotButtons[4], OS_MSG_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(rec->firstVisible, 1);
  EXPECT_EQ(Os_GetFocus(), rec->slotButtons[4]);
  // Collapsed, the toggle button keeps the focus and the row its place.
  rec->collapsed = 1;
  Os_SetFocus(rec->toggleButton);
  Os_SendMessage(rec->toggleButton, OS_MSG_KEYDOWN, VK_RIGHT, 0);
  Os_SendMessage(rec->toggleButton, OS_MSG_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(Os_GetFocus(), rec->toggleButton);
  EXPECT_EQ(rec->firstVisible, 1);
}

TEST_F(DockTest, CollapsingTakesFiveStepsOfOneSlotPitch) {
  for (int32_t i = 0; i < 3; ++i) Add(i);
  const OsWindow bar = Bar();
  Os_SendMessage(bar, OS_MSG_COMMAND, DOCK_ID_TOGGLE, 0);
  std::vector<int32_t> widths;
  for (int32_t step = 0; step < 10 && Rec()->slideStep != -1; ++step) {
    EXPECT_EQ(Os_KillTimer(bar, DOCK_SLIDE_TIMER), 1);  // armed for the next step
    Os_SendMessage(bar, OS_MSG_TIMER, DOCK_SLIDE_TIMER, 0);
    widths.push_back(Width(bar));
  }
  EXPECT_EQ(widths, (std::vector<int32_t>{34 + 4 * 35 + 21, 34 + 3 * 35 + 21, 34 + 2 * 35 + 21, 34 + 35 + 21, 40}));
  EXPECT_EQ(Rec()->collapsed, 1);
  EXPECT_EQ(app_->settings.dockClosed, 1);
  EXPECT_EQ(Os_KillTimer(bar, DOCK_SLIDE_TIMER), 0);
  EXPECT_EQ(Os_IsWindowVisible(Rec()->leftArrow), 0);
  // And back.
  Dock_StartSlide(bar, DOCK_SLIDE_EXPAND);
  for (int32_t step = 0; step < 10 && Rec()->slideStep != -1; ++step) Os_SendMessage(bar, OS_MSG_TIMER, DOCK_SLIDE_TIMER, 0);
  EXPECT_EQ(Width(bar), 240);
  EXPECT_NE(Os_IsWindowVisible(Rec()->slotButtons[2]), 0);
}

TEST_F(DockTest, DockedWindowsAreChildrenWithTheirProcedureGivenBack) {
  const OsWindow bar = Bar();
  const OsWindow a = Add(1), b = Add(2, 1);
  EXPECT_EQ(Os_GetParent(b), bar);
  EXPECT_EQ(Dock_IsDocked(bar, b), 1);
  EXPECT_EQ(Dock_IsDocked(bar, a), 0);
  EXPECT_EQ(Dock_IndexOfWindow(bar, a), 1);
  EXPECT_EQ(Dock_IndexOfWindow(bar, app_->mainDialog), -1);
  EXPECT_EQ(Dock_IndexOfWindow(app_->mainDialog, a), -2);
  // Undocked by sub-code 2: a pop-up again, owned by the desktop, with its own procedure.
  DockEntryInfo info{0, b, 2, nullptr, nullptr, 0, 0, 0, 0};
  Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_DOCK, reinterpret_cast<intptr_t>(&info));
  EXPECT_EQ(Os_GetParent(b), 0u);
  EXPECT_EQ(Os_GetOwner(b), app_->mainDialog);
  EXPECT_EQ(Os_SetWindowProc(b, PlainProc), PlainProc);
  // Docked again; a docked window goes with the bar (as a child), through its own procedure.
  info.docked = 1;
  Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_DOCK, reinterpret_cast<intptr_t>(&info));
  EXPECT_EQ(Os_SetWindowProc(b, Dock_DockedWindowProc), Dock_DockedWindowProc);
  Dock_Destroy(app_);
  EXPECT_EQ(Os_IsWindow(b), 0);
  EXPECT_EQ(Os_IsWindow(a), 1);
}

TEST_F(DockTest, NextWidgetSkipsDockedEntriesAndWraps) {
  const OsWindow bar = Bar();
  EXPECT_EQ(Dock_NextWidget(bar, 0, 1), 0u);
  const OsWindow w1 = Add(1), w2 = Add(2, 1), w3 = Add(3);  // list order: w3, w2, w1
  EXPECT_EQ(Dock_NextWidget(bar, w3, 1), w1);
  EXPECT_EQ(Dock_NextWidget(bar, w1, 1), w3);
  EXPECT_EQ(Dock_NextWidget(bar, w3, 0), w1);
  DockEntryInfo dock{1, w3, 3, nullptr, nullptr, 0, 0, 0, 0};
  Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_DOCK, reinterpret_cast<intptr_t>(&dock));
  EXPECT_EQ(Dock_NextWidget(bar, w1, 1), w1);  // every other entry docked
  dock.window = w1;
  dock.key = 1;
  Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_DOCK, reinterpret_cast<intptr_t>(&dock));
  EXPECT_EQ(Dock_NextWidget(bar, w2, 1), 0u);
  // Removing the last entries shows the empty-dock button again.
  for (OsWindow w : {w1, w2, w3}) {
    DockEntryInfo gone{0, w, 0, nullptr, nullptr, 0, 0, 0, 0};
    gone.key = w == w1 ? 1 : w == w2 ? 2 : 3;
    Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_REMOVE, reinterpret_cast<intptr_t>(&gone));
  }
  EXPECT_EQ(Rec()->entries->count, 0);
  EXPECT_NE(Os_IsWindowVisible(Rec()->emptyButton), 0);
}

// A tap-and-hold on a slot opens the dock's context menu about that entry, Float greyed and
// Maximize greyed for a widget without a maximise handler; its Dock docks that entry.
TEST_F(DockTest, TapAndHoldOnASlotOpensTheDockMenu) {
  const OsWindow bar = Bar();
  const OsWindow widget = OpenWidget(100, 80);
  DockEntryInfo info{0, widget, 5, nullptr, nullptr, 0, 0, 0, 0};
  Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_ADD, reinterpret_cast<intptr_t>(&info));
  Add(6);  // entry 0 is the newest; the held widget is entry 1, in slot 1
  Os_SetTapAndHoldHook([](OsWindow, int32_t, int32_t) { return OS_GESTURE_CONTEXT_MENU; });
  Os_SendMessage(Rec()->slotButtons[1], OS_MSG_LBUTTONDOWN, OS_MK_LBUTTON, (10 << 16) | 10);
  Os_SetTapAndHoldHook(nullptr);
  EXPECT_EQ(Rec()->contextEntry, 1);
  OsMenu* open = Os_GetOpenMenu();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(Os_EnableMenuItem(open, 0x8034, OS_MF_BYCOMMAND | OS_MF_GRAYED), static_cast<int32_t>(OS_MF_GRAYED));
  EXPECT_EQ(Os_EnableMenuItem(open, DESK_CMD_MAXIMIZE, OS_MF_BYCOMMAND | OS_MF_GRAYED), static_cast<int32_t>(OS_MF_GRAYED));
  EXPECT_EQ(Os_EnableMenuItem(open, DESK_CMD_DOCK, OS_MF_BYCOMMAND | OS_MF_ENABLED), static_cast<int32_t>(OS_MF_ENABLED));
  Os_CloseMenus();
  // The menu's Dock docks the entry it was opened for.
  Os_SendMessage(bar, OS_MSG_COMMAND, DESK_CMD_DOCK, 0);
  EXPECT_EQ(Dock_IsDocked(bar, widget), 1);
  EXPECT_EQ(Wwin_GetRecord(widget)->mode, WWIN_DOCKED);
}

// ---- Display modes ----

TEST_F(DockTest, MaximiseCommandWithBitZeroOnlyDefers) {
  const OsWindow w = OpenWidget(100, 80);
  Os_SendMessage(w, OS_MSG_COMMAND, WWIN_MAXIMIZED, 1);
  EXPECT_EQ(Wwin_GetRecord(w)->mode, WWIN_FLOATING);
  EXPECT_EQ(Wwin_GetRecord(w)->deferredMaximize, 1u);
  EXPECT_TRUE(g_events.empty());
  Wwin_GetRecord(w)->deferredMaximize = 0;
  Os_SendMessage(w, OS_MSG_COMMAND, WWIN_MAXIMIZED, 2);
  EXPECT_EQ(Wwin_GetRecord(w)->mode, WWIN_MAXIMIZED);
  EXPECT_EQ(Wwin_GetRecord(w)->previousMode, WWIN_FLOATING);
  EXPECT_EQ(Wwin_GetRecord(w)->active, 1u);
  EXPECT_EQ(g_events, (std::vector<std::string>{"maximize"}));
}

TEST_F(DockTest, NarrowMaximisedWidgetSitsOnAGreyFrameAndComesBackToItsPlace) {
  const OsWindow w = OpenWidget(100, 80);
  WidgetWindowRecord* rec = Wwin_GetRecord(w);
  Os_SetWindowPos(w, 0, 30, 60, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  rec->maxWidth = 200;
  AppRect area{};
  App_GetWorkArea(&area);
  Os_SendMessage(w, OS_MSG_COMMAND, WWIN_MAXIMIZED, 0);
  ASSERT_NE(rec->maxFrame, 0u);
  EXPECT_EQ(Os_GetParent(w), rec->maxFrame);
  int32_t l, t, r, b;
  Os_GetWindowRect(rec->maxFrame, &l, &t, &r, &b);
  EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{area.left, area.top, area.right, area.bottom}));
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ(l, 20);  // (240 - 200) / 2 in the frame
  EXPECT_EQ(r - l, 200);
  EXPECT_EQ(PixelOf(rec->maxFrame, 5, 5), WWIN_MAX_FRAME_GREY);
  EXPECT_EQ(PixelOf(rec->maxFrame, 235, 5), WWIN_MAX_FRAME_GREY);
  // Restored: out of the frame, a pop-up of the desktop again at the place it had.
  Os_SendMessage(w, OS_MSG_COMMAND, WWIN_FLOATING, 0);
  EXPECT_EQ(rec->maxFrame, 0u);
  EXPECT_EQ(Os_GetParent(w), 0u);
  EXPECT_EQ(Os_GetOwner(w), app_->mainDialog);
  EXPECT_NE(Os_GetWindowStyle(w) & OS_WS_POPUP, 0u);
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ((std::vector<int32_t>{l, t, r - l, b - t}), (std::vector<int32_t>{30, 60, 100, 80}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"maximize", "restore"}));
  // A widget without a maximised size covers the area without frame.
  rec->maxWidth = 0;
  Os_SendMessage(w, OS_MSG_COMMAND, WWIN_MAXIMIZED, 0);
  EXPECT_EQ(rec->maxFrame, 0u);
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{area.left, area.top, area.right, area.bottom}));
}

TEST_F(DockTest, FocusFrameInnerLinesAreOrangeInMoveMode) {
  const OsWindow w = OpenWidget(100, 80);
  WidgetWindowRecord* rec = Wwin_GetRecord(w);
  ASSERT_NE(rec->focusFrame, 0u);
  Wwin_ShowFocusFrame(w, 1, 1);
  EXPECT_EQ(rec->frameShown, 1u);
  const int32_t b = rec->border;
  EXPECT_EQ(PixelOf(rec->focusFrame, 0, 10), Os_GetHighlightColour() & 0xFFFFFF);
  EXPECT_EQ(PixelOf(rec->focusFrame, b - 1, 10), 0xFFFFFFu);
  app_->moveMode = 1;
  EXPECT_EQ(PixelOf(rec->focusFrame, b / 2, 10), WWIN_FRAME_MOVE_COLOUR);
  EXPECT_EQ(PixelOf(rec->focusFrame, b / 2 - 1, 10), Os_GetHighlightColour() & 0xFFFFFF);
  // The frame takes only its border: a point inside it is the widget's.
  int32_t l, t, r, btm;
  Os_GetWindowRect(w, &l, &t, &r, &btm);
  EXPECT_EQ(Os_WindowFromPoint(l + 10, t + 10), w);
  Wwin_ShowFocusFrame(w, 0, 0);
  EXPECT_EQ(rec->selected, 0u);
  EXPECT_EQ(Os_IsWindowVisible(rec->focusFrame), 0);
}

TEST_F(DockTest, RotationMovesFloatingWindowsToTheOtherPlace) {
  const OsWindow bar = Bar();
  const OsWindow w = OpenWidget(100, 80);
  Os_SetWindowPos(w, 0, 10, 40, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  const AppRect landscape{50, 30, 150, 110};
  Wwin_StorePlacement(w, Wwin_PlacementSlot(1, 0), &landscape);
  DockEntryInfo info{0, w, 4, nullptr, nullptr, 0, 0, 0, 0};
  Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_ADD, reinterpret_cast<intptr_t>(&info));
  app_->orientation = 1;
  Dock_RelocateFloating(bar, 0);
  int32_t l, t, r, b;
  Os_GetWindowRect(w, &l, &t, &r, &b);
  EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{50, 30, 150, 110}));
  const AppRect* portrait = Wwin_GetPlacement(w, Wwin_PlacementSlot(0, 0));
  EXPECT_EQ((std::vector<int32_t>{portrait->left, portrait->top, portrait->right, portrait->bottom}),
            (std::vector<int32_t>{10, 40, 110, 120}));
  // The slots of the UI modes.
  EXPECT_EQ((std::vector<int32_t>{Wwin_PlacementSlot(0, 0), Wwin_PlacementSlot(1, 0), Wwin_PlacementSlot(0, 1),
                                  Wwin_PlacementSlot(1, 1)}),
            (std::vector<int32_t>{0, 1, 2, 3}));
  DockEntryInfo gone{0, w, 4, nullptr, nullptr, 0, 0, 0, 0};
  Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_REMOVE, reinterpret_cast<intptr_t>(&gone));
}

TEST_F(DockTest, DockingShrinksTheWindowToItsSlotAndDockedWindowsStayInTheBar) {
  const OsWindow bar = Bar();
  const OsWindow w = OpenWidget(100, 80);
  DockEntryInfo info{0, w, 4, nullptr, nullptr, 0, 0, 0, 0};
  Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_ADD, reinterpret_cast<intptr_t>(&info));
  Os_SendMessage(w, OS_MSG_COMMAND, WWIN_DOCKED, 0);
  info.docked = 1;
  Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_DOCK, reinterpret_cast<intptr_t>(&info));
  EXPECT_EQ(Wwin_GetRecord(w)->mode, WWIN_DOCKED);
  EXPECT_EQ(Os_GetParent(w), bar);
  EXPECT_EQ(g_events, (std::vector<std::string>{"dock"}));
  // Without a docked view of its own the slot shows the widget's icon button.
  EXPECT_NE(Os_IsWindowVisible(Rec()->slotButtons[0]), 0);
  EXPECT_EQ(Os_IsWindowVisible(w), 0);
  DockEntryInfo gone{0, w, 4, nullptr, nullptr, 0, 0, 0, 0};
  Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_REMOVE, reinterpret_cast<intptr_t>(&gone));
  EXPECT_EQ(Os_GetParent(w), 0u);
}

// ---- The virtual pointer ----

TEST_F(DockTest, PointerRegionIsItsOpaqueColumnsAndTapsReachTheParent) {
  OsDib* dib = Os_CreateDibSection(3, 4, 32);
  ASSERT_NE(dib, nullptr);
  OsDc* dc = Os_CreateDibDc(dib);
  // Column 0: rows 0-1 opaque; column 1: row 3 (an open run ends at the height); column 2: none.
  // The bottom-right pixel is the transparent colour wherever it occurs.
  const uint32_t T = 0xFF00FF;
  const uint32_t pixels[4][3] = {{1, T, T}, {2, T, T}, {T, T, T}, {T, 5, T}};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 3; ++x) reinterpret_cast<uint32_t*>(Os_DibRow(dib, y))[x] = pixels[y][x];
  OsRect rects[8];
  ASSERT_EQ(Vptr_RegionFromBitmap(dc, 0, 0, 3, 4, Os_GetPixel(dc, 2, 3), rects, 8), 2);
  EXPECT_EQ((std::vector<int32_t>{rects[0].left, rects[0].top, rects[0].right, rects[0].bottom}),
            (std::vector<int32_t>{0, 0, 1, 2}));
  EXPECT_EQ((std::vector<int32_t>{rects[1].left, rects[1].top, rects[1].right, rects[1].bottom}),
            (std::vector<int32_t>{1, 3, 2, 4}));
  Os_DeleteDc(dc);
  Os_DeleteDib(dib);
  // The pointer over a window: a press on it is the window's press at the same screen point.
  std::vector<OsMessage> got;
  static std::vector<OsMessage>* sink = nullptr;
  sink = &got;
  static const int32_t registered = Os_RegisterWindowClass(
      "DockTestTarget", [](OsWindow w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
        if (m == OS_MSG_LBUTTONDOWN && sink != nullptr) sink->push_back({w, m, wp, lp});
        return 0;
      });
  (void)registered;
  const OsWindow target = Os_CreateWindowEx(0, "DockTestTarget", "", OS_WS_POPUP | OS_WS_VISIBLE, 10, 20, 100, 100, 0, 0);
  const OsWindow pointer = Vptr_Create(app_, app_->mainDialog);
  ASSERT_NE(pointer, 0u);
  EXPECT_EQ(app_->pointerWindow, pointer);
  EXPECT_EQ(Width(pointer), 16);
  Vptr_ShowAt(pointer, target, 1, 30, 40);
  EXPECT_EQ(Vptr_IsVisible(pointer), 1);
  Os_SendMessage(pointer, OS_MSG_LBUTTONDOWN, OS_MK_LBUTTON, (5 << 16) | 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].lParam, (45 << 16) | 32);
  Vptr_Hide(pointer);
  EXPECT_EQ(Os_GetParent(pointer), 0u);
  EXPECT_EQ(Vptr_IsVisible(pointer), 0);
  Vptr_Destroy(app_);
  Os_DestroyWindow(target);
  sink = nullptr;
}

// ---- Connection ----

// The browser's network gate: a load opens only when the connection is prepared, and never with
// network access off.
TEST_F(DockTest, NetworkGateFollowsNetworkAccess) {
  app_->settings.netAccessEffective = 0;
  EXPECT_EQ(App_NetworkGate(&app_->browser, app_), 0);
  EXPECT_EQ(App_NetworkGate(&app_->browser, nullptr), 0);
}

// The dial-up countdown on a held clock: every turn of the dialog's modal loop moves the clock by
// 100 ms (no real time passes), so each turn brings the countdown's next step; the watch may close
// the dialog once the clock reaches a time.
struct CountdownWatch {
  PlayerApp* app;
  uint32_t start;
  uint32_t closeAt;    // 0: never closed
  int32_t barAtClose;  // the bar's position when the close was posted
  int32_t turns;       // the loop's turns with the dialog up
  int32_t lastBar;
};
CountdownWatch g_watch;

uint32_t CountdownTurn() {
  Os_SetTickHold(1, Os_GetTicks() + 100);
  const OsWindow dialog = g_watch.app->currentDialog;
  if (dialog == 0) return 0;
  ++g_watch.turns;
  g_watch.lastBar = static_cast<int32_t>(Os_SendDlgItemMessage(dialog, UI_DIALUP_BAR, OS_PBM_GETPOS, 0, 0));
  // A countdown that never ends on its own is closed all the same, so that a fault fails the test
  // rather than holding it.
  const uint32_t elapsed = Os_GetTicks() - g_watch.start;
  if ((g_watch.closeAt != 0 && elapsed >= g_watch.closeAt) || elapsed > 60000) {
    g_watch.barAtClose = g_watch.lastBar;
    g_watch.closeAt = 0;
    Os_PostMessage(dialog, OS_MSG_CLOSE, 0, 0);
  }
  return 0;
}

class CountdownTest : public DockTest {
 protected:
  void SetUp() override {
    DockTest::SetUp();
    g_watch = CountdownWatch{app_, Os_GetTicks(), 0, -1, 0, -1};
    Os_SetModalIdleHook(CountdownTurn);
  }
  void TearDown() override {
    Os_SetModalIdleHook(nullptr);
    DockTest::TearDown();
  }
  // The countdown's run: its result and the clock time it took.
  int32_t Run(int32_t force, uint32_t* took) {
    const uint32_t start = Os_GetTicks();
    const int32_t result = App_DialCountdown(app_, app_->mainDialog, force);
    *took = Os_GetTicks() - start;
    EXPECT_EQ(App_TestUiFlags(app_, UI_MESSAGE_BOX), 0u);
    EXPECT_EQ(app_->currentDialog, 0u);
    EXPECT_EQ(Os_IsWindowEnabled(app_->mainDialog), 1);
    return result;
  }
};

// Closing the dialog after 1 s cancels the countdown, its bar two percent further every 100 ms
// until then; the result is kept for a window that asks quietly, and a connection that needed the
// dial is then refused.
TEST_F(CountdownTest, CloseOnAHeldClockCancels) {
  g_watch.closeAt = 1000;
  uint32_t took = 0;
  EXPECT_EQ(Run(1, &took), 0);
  // The close went in at 1000 ms, after the step at 900 ms (900 / 50 percent); none came after.
  EXPECT_EQ(took, 1000u);
  EXPECT_EQ(g_watch.barAtClose, 18);
  // A quiet window (start-up option 0) gets the last result without a dialog.
  const OsWindow quiet = Os_CreateWindow("DockTestPlain", "");
  ASSERT_EQ(Wwin_GetStartupOption(quiet), 0);
  g_watch.turns = 0;
  EXPECT_EQ(App_DialCountdown(app_, quiet, 0), 0);
  EXPECT_EQ(g_watch.turns, 0);
  Os_DestroyWindow(quiet);
  app_->settings.netAccessEffective = 1;
  app_->settings.dialUp = 1;
  app_->settings.dialUpConf = 1;
  ASSERT_EQ(Conn_GetKind(), CONN_NONE);
  g_watch.start = Os_GetTicks();
  g_watch.closeAt = 300;
  EXPECT_EQ(App_PrepareConnection(app_, app_->mainDialog, 1), -1);
  EXPECT_GT(g_watch.turns, 0);
}

// Left alone the countdown runs its 5 s on the held clock, its bar filling, and goes on.
TEST_F(CountdownTest, RunningOutOnAHeldClockGoesOn) {
  uint32_t took = 0;
  EXPECT_EQ(Run(1, &took), 1);
  // The step at 5000 ms fills the bar and ends the dialog as OK does.
  EXPECT_EQ(took, 5000u);
  EXPECT_EQ(g_watch.lastBar, 98);
  EXPECT_EQ(g_watch.barAtClose, -1);  // nobody closed it
  // Without "DialUpConf" the dial starts at once, with no dialog.
  app_->settings.netAccessEffective = 1;
  app_->settings.dialUp = 1;
  app_->settings.dialUpConf = 0;
  ASSERT_EQ(Conn_GetKind(), CONN_NONE);
  g_watch.turns = 0;
  App_PrepareConnection(app_, app_->mainDialog, 0);
  EXPECT_EQ(g_watch.turns, 0);
}

}  // namespace
