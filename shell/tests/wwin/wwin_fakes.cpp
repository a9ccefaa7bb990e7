#include <cstdio>

#include "shell/app_members.h"
#include "shell/desktop_dialog.h"
#include "shell/dock_bar.h"
#include "shell/tests/engine_input_fake.h"
#include "shell/tests/wwin/wwin_fixture.h"
#include "shell/ui_helpers.h"
#include "shell/widget_modes.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"

namespace {

std::string Num(intptr_t n) { return std::to_string(n); }
void Note(const std::string& call) { Fake().calls.push_back(call); }

// Creation, destruction, size and paint messages are left out of the record, so a test finds only
// the remaining traffic in the desk list.
intptr_t DeskProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message != OS_MSG_CREATE && message != OS_MSG_DESTROY && message != OS_MSG_SIZE && message != OS_MSG_PAINT)
    Fake().desk.push_back(OsMessage{window, message, wParam, lParam});
  if (message == OS_MSG_PAINT) {
    OsDc* dc = Os_BeginPaint(window, nullptr);
    Os_EndPaint(window, dc);
  }
  return 0;
}

intptr_t DockProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message != OS_MSG_CREATE && message != OS_MSG_DESTROY && message != OS_MSG_SIZE && message != OS_MSG_PAINT)
    Fake().dock.push_back(OsMessage{window, message, wParam, lParam});
  return 0;
}

// Wwin_CreateFocusFrame registers this procedure for its frame windows. A snapshot request is
// noted as "snapshot on" for any non-zero wParam, and as "snapshot off" for zero.
intptr_t FrameProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t /*lParam*/) {
  if (message == WM_WFRAME_SNAPSHOT) Note(std::string("snapshot ") + (wParam != 0 ? "on" : "off"));
  if (message == OS_MSG_PAINT) {
    OsDc* dc = Os_BeginPaint(window, nullptr);
    Os_EndPaint(window, dc);
  }
  return 0;
}

int32_t Yes(PlayerApp*) { return 1; }
int32_t Zero(PlayerApp*) { return 0; }
void Nothing(PlayerApp*) {}

// Only initRuntime and destroyRuntime do real work here, on the browser inside the application
// object. The other entries return a fixed 1 or 0, or do nothing.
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

const WwinRuntimeOps FAKE_RUNTIME = {
    .openStartDocument =
        [](PlayerApp*, WindowRecord*, uint32_t flags, int32_t index, int32_t key) {
          // Flags 4, index 9 and key 7 are noted as "open 4 9 7". The call is noted before the
          // answer is read, so an open that is made to fail still shows in the list.
          Note("open " + Num(flags) + " " + Num(index) + " " + Num(key));
          return Fake().openResult;
        },
    .stopView = [](PlayerApp*, WindowRecord*) { Note("stop"); },
    .reloadView = [](PlayerApp*, WindowRecord*) { Note("reload"); return 0; },
    .resumeView = [](PlayerApp*, WindowRecord*) { Note("resume"); return 0; },
    .fireMaximize = [](PlayerApp*, WindowRecord*) { Note("fireMaximize"); return Fake().eventResult; },
    .fireRestore = [](PlayerApp*, WindowRecord*) { Note("fireRestore"); return Fake().eventResult; },
    .fireDock = [](PlayerApp*, WindowRecord*) { Note("fireDock"); return Fake().eventResult; },
    .configSize =
        [](PlayerApp*, WindowRecord*, const char* name, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
          // Reports success with whatever sizes the test has set, which are all 0 after SetUp.
          Note(std::string("configSize ") + name);
          *w = Fake().configWidth;
          *h = Fake().configHeight;
          *mw = Fake().configMaxWidth;
          *mh = Fake().configMaxHeight;
          return 1;
        },
};

const WwinEngineOps FAKE_ENGINE = {
    .keyDown = [](InputHooks*, const InputTarget*, int32_t key, uint32_t) { Fake().engine.push_back("keyDown " + Num(key)); },
    .keyPress = [](InputHooks*, const InputTarget*, int32_t c, uint32_t) { Fake().engine.push_back("keyPress " + Num(c)); },
    .keyUp = [](InputHooks*, const InputTarget*, int32_t key, uint32_t) { Fake().engine.push_back("keyUp " + Num(key)); },
    .pointerDown =
        [](InputHooks*, const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t, int32_t) {
          // This is the one engine entry that looks at its target: a press at 10, 12 with button 0
          // gives "pointerDown 10 12 0", and " frame" is appended when the target's kind is 1.
          Fake().engine.push_back("pointerDown " + Num(x) + " " + Num(y) + " " + Num(b) + (t->kind == 1 ? " frame" : ""));
        },
    .pointerUp = [](InputHooks*, const InputTarget*, int32_t x, int32_t y, int32_t b, uint32_t,
                    int32_t) { Fake().engine.push_back("pointerUp " + Num(x) + " " + Num(y) + " " + Num(b)); },
    .pointerMove = [](InputHooks*, const InputTarget*, int32_t x, int32_t y,
                      uint32_t) { Fake().engine.push_back("pointerMove " + Num(x) + " " + Num(y)); },
    .click = [](InputHooks*, const InputTarget*, int32_t x, int32_t y, int32_t, uint32_t,
                int32_t) { Fake().engine.push_back("click " + Num(x) + " " + Num(y)); },
    .contextMenu = [](InputHooks*, const InputTarget*, int32_t, int32_t, int32_t b, uint32_t,
                      int32_t) { Fake().engine.push_back("contextMenu " + Num(b)); },
    .setNavigation = [](BrowserInstance*, WindowRecord*, int32_t on) { Note("navigation " + Num(on)); },
    .navTimer = [](BrowserInstance*, WindowRecord*) { Note("navTimer"); },
};

}  // namespace

// The record is built on first use and lives until the program ends; SetUp resets it by
// assignment, so references to it stay valid.
WwinFake& Fake() {
  static WwinFake fake;
  return fake;
}

// Searching backwards from position 0 can match only at the very start. The match is on text, not
// on whole words: "pointerDown 1" also counts "pointerDown 10 12 0".
int32_t CountCalls(const std::vector<std::string>& calls, const std::string& prefix) {
  int32_t n = 0;
  for (const std::string& c : calls)
    if (c.rfind(prefix, 0) == 0) n++;
  return n;
}

std::vector<OsMessage> OfId(const std::vector<OsMessage>& list, uint32_t message) {
  std::vector<OsMessage> out;
  for (const OsMessage& m : list)
    if (m.message == message) out.push_back(m);
  return out;
}

// --- the fakes of the parts the widget window calls ---

void Desk_RedrawState(PlayerApp*) { Note("Desk_RedrawState"); }
int32_t Dock_IsDocked(OsWindow, OsWindow) { return Fake().docked; }
int32_t Dock_IndexOfWindow(OsWindow, OsWindow) { return -1; }
OsWindow Dock_NextWidget(OsWindow, OsWindow window, int32_t forward) {
  Note("Dock_NextWidget " + Num(forward));
  return window;
}
int32_t Ui_Message(OsWindow, int32_t kind, int32_t stringId) {
  Note("Ui_Message " + Num(kind) + " " + Num(stringId));
  return 1;
}
int32_t App_ShowErrorCodeBox(OsWindow, int32_t kind, int32_t stringId, uint32_t code) {
  char hex[16];
  // The code is written in upper-case hexadecimal without a prefix, so 255 appears as "FF", while
  // the kind and string id before it stay decimal.
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(code));
  Note("App_ShowErrorCodeBox " + Num(kind) + " " + Num(stringId) + " " + hex);
  return 1;
}
void Menu_RebuildBar(PlayerApp*, OsWindow, int32_t barId) { Note("Menu_RebuildBar " + Num(barId)); }

OsWindow Wwin_CreateFocusFrame(OsWindow window) {
  static const int32_t registered = Os_RegisterWindowClass("TestFocusFrame", FrameProc);
  (void)registered;
  AppRect r{};
  Os_GetWindowRect(window, &r.left, &r.top, &r.right, &r.bottom);
  // The frame reaches 4 pixels past the window on each side: a 200 x 150 window at 20, 30 gets a
  // 208 x 158 frame at 16, 26.
  return Os_CreateWindowEx(0, "TestFocusFrame", "", OS_WS_POPUP, r.left - 4, r.top - 4, r.right - r.left + 8,
                           r.bottom - r.top + 8, 0, 0);
}
void Wwin_ShowFocusFrame(OsWindow, int32_t select, int32_t place) {
  Note("Wwin_ShowFocusFrame " + Num(select) + " " + Num(place));
}
void Wwin_InvalidateFocusFrame(OsWindow) { Note("Wwin_InvalidateFocusFrame"); }
// Only the rectangle's left and top are used; the size comes from the window's record, which must
// exist because it is read unchecked.
void Wwin_MoveWithFrame(OsWindow window, const AppRect* rect) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  Note("Wwin_MoveWithFrame " + Num(rect->left) + " " + Num(rect->top));
  Wwin_SetPos(window, OS_HWND_TOP, rect->left, rect->top, rec->width, rec->height, OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
}
void Wwin_MoveToWithFrame(OsWindow window, int32_t x, int32_t y) {
  Note("Wwin_MoveToWithFrame " + Num(x) + " " + Num(y));
  Wwin_SetPos(window, 0, x, y, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
}
void Wwin_ShowWithFrame(OsWindow window) {
  Note("Wwin_ShowWithFrame");
  Os_ShowWindow(window, OS_SW_SHOWNA);
}
intptr_t Wwin_OnCommand(OsWindow window, uintptr_t wParam, intptr_t lParam) {
  Note("Wwin_OnCommand " + Num(static_cast<intptr_t>(wParam)) + " " + Num(lParam));
  // The command id is stored directly as the window's mode, so later code sees the mode change
  // without the real command handling.
  if (WidgetWindowRecord* rec = Wwin_GetRecord(window)) rec->mode = static_cast<uint32_t>(wParam);
  return 1;
}

// --- the fixture ---

void WwinTest::SetUp() {
  ShellTest::SetUp();
  ResetInputFake();
  Fake() = WwinFake{};
  // The clock stands still at now_, so time passes only when RunScript advances it.
  Os_SetTickHold(1, now_);
  app_ = App_CreateWith(&BARE);
  ASSERT_NE(app_, nullptr);
  // One static initialiser makes both registrations, so they run once per process however many
  // tests use the fixture.
  static const int32_t registered =
      Os_RegisterWindowClass("TestDesk", DeskProc) + Os_RegisterWindowClass("TestDock", DockProc);
  (void)registered;
  app_->mainDialog = Os_CreateWindowEx(0, "TestDesk", "", OS_WS_POPUP, 0, 0, 240, 320, 0, 0);
  app_->dockBar = Os_CreateWindowEx(0, "TestDock", "", OS_WS_POPUP, 0, 280, 240, 20, 0, 0);
  app_->screenClass = App_ClassifyScreen();
  Wwin_SetRuntimeOps(&FAKE_RUNTIME);
  Wwin_SetEngineOps(&FAKE_ENGINE);
  // Drops calls noted during the setup itself. The desk and dock lists are not emptied here and
  // keep any messages the new windows have already received.
  Fake().calls.clear();
}

void WwinTest::TearDown() {
  Os_ClearInputScript();
  Os_SetTapAndHoldHook(nullptr);
  Os_DestroyWindow(app_->mainDialog);  // the widget windows it owns go with it
  Os_DestroyWindow(app_->dockBar);
  // Must come after the windows are destroyed, so that a leftover entry shows up, and before
  // App_Destroy, since it reads the application object.
  EXPECT_EQ(0, App_WidgetListCount(&app_->widgets));
  App_Destroy(app_);
  Wwin_SetRuntimeOps(nullptr);
  Wwin_SetEngineOps(nullptr);
  // Key states and queued messages live outside the fixture and would otherwise carry over into
  // the next test; the messages are taken and dropped, not dispatched.
  for (uint32_t k = 0; k < 256; k++) Os_SetKeyState(k, 0);
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) {
  }
  Os_SetTickHold(0, 0);
  ShellTest::TearDown();
}

OsWindow WwinTest::Open(int32_t width, int32_t height) {
  const WidgetOpenArgs args{4, 9, 7};
  OsWindow w = App_OpenWidgetWindow(app_, &args, width, height, 0);
  EXPECT_NE(0u, w);
  return w;
}

void WwinTest::Pump() {
  OsMessage m;
  // The limit ends the loop even if a handler keeps posting new messages.
  for (int32_t guard = 0; guard < 10000 && Os_GetMessage(&m, 0) == 1; guard++) Os_DispatchMessage(&m);
}

void WwinTest::RunScript(const char* script, uint32_t step) {
  int32_t bad = 0;
  ASSERT_EQ(1, Os_LoadInputScriptText(script, &bad)) << "line " << bad;
  for (int32_t guard = 0; guard < 1000; guard++) {
    // Each round feeds the events that are due, then dispatches what they caused. The end is
    // tested only after Pump, so messages from the last event are still handled.
    const uint32_t next = Os_PumpInputScript(0);
    Pump();
    if (next == OS_WAIT_INFINITE) break;
    // Moves by the script's wait, but by at least 1 and at most step: with a step of 50, waits of
    // 0, 20 and 120 advance the clock by 1, 20 and 50. The step must be above 0, or a pending wait
    // would never run down.
    now_ += next < step ? (next == 0 ? 1 : next) : step;
    Os_SetTickHold(1, now_);
  }
}
