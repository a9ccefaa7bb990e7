// The desktop dialog over real widget windows: its messages, the host-request answers driven
// through the browser's request queue, the menus' enabling rules and the soft-key bar.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "browser/request_queue.h"
#include "net/post_body.h"
#include "platform/os_connection.h"
#include "platform/os_dialog.h"
#include "platform/os_menu.h"
#include "platform/os_thread.h"
#include "platform/os_public_window.h"
#include "shell/desktop_dialog.h"
#include "shell/desktop_status.h"
#include "shell/dock_bar.h"
#include "shell/host_requests.h"
#include "shell/menus.h"
#include "shell/tests/wwin/wwin_fixture.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"
#include "widgetpkg/widget_view_runtime.h"

namespace {

int64_t g_free = 1 << 30;
int32_t FreeMemory(int64_t* out) {
  *out = g_free;
  return 1;
}

// The real desktop dialog in place of the fixture's recording one.
class DesktopTest : public WwinTest {
 protected:
  void SetUp() override {
    WwinTest::SetUp();
    Os_DestroyWindow(app_->mainDialog);
    Os_DestroyWindow(app_->dockBar);
    app_->dockBar = 0;
    if (startMode_ >= 0) app_->settings.uiMode = startMode_;
    Os_UpdateConnectionState(nullptr);  // the connection keys, as the program writes them first
    app_->mainDialog = Desk_Create(app_);
    ASSERT_NE(0u, app_->mainDialog);
    desk_ = app_->mainDialog;
    Pump();
    Fake().calls.clear();
    App_SetFreeMemoryQuery(FreeMemory);
  }
  void TearDown() override {
    App_SetFreeMemoryQuery(nullptr);
    Os_CloseMenus();
    Ui_SetFullScreen(app_, 0);  // the switch is the process's, not the desktop's
    app_->dockBar = Os_CreateWindowEx(0, "TestDock", "", OS_WS_POPUP, 0, 280, 240, 20, 0, 0);
    WwinTest::TearDown();
  }
  OsMenuBar* Bar() { return reinterpret_cast<OsMenuBar*>(Desk_GetRecord(desk_)->menuBar); }
  // A request as the engine posts it, taken from the queue as the host driver takes it. Completion
  // of a cancelled request only releases it, so the answer is seen without its engine side.
  HostRequest* Take(const HostRequest& posted) {
    EXPECT_EQ(1, Brw_PostRequest(&app_->browser, &posted));
    HostRequest* request = Brw_TakeRequest(&app_->browser, 0);
    EXPECT_NE(nullptr, request);
    return request;
  }
  // Answers a request: whether it was completed, and the result it was completed with.
  bool Answer(HostRequest* request, HostResult* result, bool cancelled = true) {
    if (cancelled) request->flags |= REQ_CANCELLED;
    Brw_DefaultResult(request, result);
    App_HandleHostRequest(&app_->handler, request, result);
    const bool done = request->kind == REQ_KIND_FREE;
    if (!done) Brw_ReleaseRequest(request, 0);
    return done;
  }
  OsWindow desk_ = 0;
  int32_t startMode_ = -1;  // the UiMode setting the desktop starts with (-1: the settings')
};

// The desktop started in each UI mode.
class DesktopModeTest : public DesktopTest, public testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    startMode_ = GetParam();
    DesktopTest::SetUp();
  }
};

HostRequest Raw(int32_t kind) {
  HostRequest r;
  std::memset(&r, 0, sizeof r);
  r.kind = kind;
  return r;
}

}  // namespace

// The player closed while the start-up question of a waiting package is open (the desktop's Exit
// runs inside the box's loop): the desktop's start ends without touching the record it gave back.
OsWindow g_questionBox = 0;
uint32_t ExitDuringTheQuestion() {
  const OsWindow box = Os_GetActiveWindow();
  if (box != 0 && g_questionBox == 0) {
    g_questionBox = box;
    Os_SendMessage(Os_FindWindow("KvBWidgetDesk", "KvWidgetsPlayer"), OS_MSG_COMMAND, DESK_CMD_EXIT, 0);
    Os_PostMessage(box, OS_MSG_COMMAND, OS_ID_NO, 0);
  }
  return 10;
}

TEST_F(WwinTest, ClosedDuringAStartUpQuestionTheDesktopEndsCleanly) {
  Os_DestroyWindow(app_->mainDialog);
  Os_DestroyWindow(app_->dockBar);
  app_->dockBar = 0;
  ASSERT_EQ(mkdir((root_ + "/tmp00").c_str(), 0700), 0);
  std::FILE* f = std::fopen((root_ + "/tmp00/waiting.wgt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("package", f);
  std::fclose(f);
  Ui_SetInteractiveBoxes(1);
  g_questionBox = 0;
  Os_SetModalIdleHook(ExitDuringTheQuestion);
  app_->mainDialog = Desk_Create(app_);
  Os_SetModalIdleHook(nullptr);
  Ui_SetInteractiveBoxes(0);
  EXPECT_NE(g_questionBox, 0u);
  EXPECT_EQ(app_->mainDialog, 0u);
  Pump();
  app_->dockBar = Os_CreateWindowEx(0, "TestDock", "", OS_WS_POPUP, 0, 280, 240, 20, 0, 0);
}

// An opening still queued when the player exits does not happen; the request it owns is freed
// (the test binary's leak check sees it otherwise).
TEST_F(DesktopTest, ExitFreesTheOpeningsStillQueued) {
  auto* request = static_cast<WidgetOpenRequest*>(App_AllocOrQuit(sizeof(WidgetOpenRequest)));
  ASSERT_NE(request, nullptr);
  request->widgetIndex = 1;
  ASSERT_EQ(Os_PostMessage(desk_, WM_DESK_OPENWIDGET, DESK_OPEN_FREE, reinterpret_cast<intptr_t>(request)), 1);
  Os_SendMessage(desk_, OS_MSG_COMMAND, DESK_CMD_EXIT, 0);
  EXPECT_EQ(Desk_GetRecord(desk_), nullptr);
  OsMessage left{};
  EXPECT_EQ(Os_TakeMessage(&left, WM_DESK_OPENWIDGET), 0);
  Pump();
}

TEST_F(DesktopTest, OpenWidgetTakesOnlyItsTwoWaysAndNeverOpensAWidgetTwice) {
  WidgetOpenRequest request;
  Desk_InitOpenRequest(&request, static_cast<int32_t>(0x80000003u), 3);
  // wParam 2 is not a way of handing the request: nothing is opened and nothing is freed (a stack
  // block freed would fail under the sanitizer).
  EXPECT_EQ(0, Os_SendMessage(desk_, WM_DESK_OPENWIDGET, 2, reinterpret_cast<intptr_t>(&request)));
  EXPECT_EQ(0, Wwin_Count(app_));
  EXPECT_EQ(1, Os_SendMessage(desk_, WM_DESK_OPENWIDGET, DESK_OPEN_BORROWED, reinterpret_cast<intptr_t>(&request)));
  EXPECT_EQ(1, Wwin_Count(app_));
  EXPECT_EQ(0, Os_SendMessage(desk_, WM_DESK_OPENWIDGET, DESK_OPEN_BORROWED, reinterpret_cast<intptr_t>(&request)));
  EXPECT_EQ(1, Wwin_Count(app_));
  // A heap request is freed by the handler (a leak would fail under the sanitizer).
  auto* heap = static_cast<WidgetOpenRequest*>(App_AllocOrQuit(sizeof(WidgetOpenRequest)));
  Desk_InitOpenRequest(heap, static_cast<int32_t>(0x80000004u), 4);
  EXPECT_EQ(1, Os_SendMessage(desk_, WM_DESK_OPENWIDGET, DESK_OPEN_FREE, reinterpret_cast<intptr_t>(heap)));
  EXPECT_EQ(2, Wwin_Count(app_));
}

TEST_F(DesktopTest, ShowActsOnlyWith513) {
  Desk_Hide(desk_);
  App_SetUiFlag(app_, UI_HIDDEN, 1);
  EXPECT_EQ(0u, Bar() == nullptr ? 0u : 1u);  // Hide destroys the bar
  for (intptr_t code : {0, 1, 512, 514, -513}) {
    EXPECT_EQ(0, Os_SendMessage(desk_, WM_DESK_SHOW, 0, code)) << code;
    EXPECT_NE(0u, App_TestUiFlags(app_, UI_HIDDEN)) << code;
  }
  EXPECT_EQ(1, Os_SendMessage(desk_, WM_DESK_SHOW, 0, 513));
  EXPECT_EQ(0u, App_TestUiFlags(app_, UI_HIDDEN));
  EXPECT_NE(0, Os_IsWindowVisible(desk_));
  EXPECT_NE(nullptr, Bar());
}

// The UiMode setting is applied as the desktop starts: the widget desktop covers the screen from its
// top to the work area's bottom, over the task bar, with its background and status watches; the
// normal desktop shrinks to nothing and leaves the task bar. A hide with restore gives the screen
// back; the Show after it applies the same mode again, with the background kept, not read again.
TEST_P(DesktopModeTest, TheModeIsAppliedAtStartAndAgainOnShow) {
  const bool widgetDesktop = GetParam() == 1;
  DesktopRecord* rec = Desk_GetRecord(desk_);
  ASSERT_NE(nullptr, rec);
  AppRect area{};
  App_GetWorkArea(&area);
  const auto expectMode = [&](const char* when) {
    int32_t left = -1, top = -1, right = -1, bottom = -1;
    Os_GetWindowRect(desk_, &left, &top, &right, &bottom);
    EXPECT_EQ(GetParam(), app_->uiModeInEffect) << when;
    EXPECT_EQ(0, left) << when;
    EXPECT_EQ(0, top) << when;
    EXPECT_EQ(widgetDesktop ? area.right - area.left : 0, right - left) << when;
    EXPECT_EQ(widgetDesktop ? area.bottom : 0, bottom - top) << when;
    EXPECT_NE(0, Os_IsWindowVisible(desk_)) << when;
    EXPECT_EQ(widgetDesktop ? 1 : 0, Ui_IsFullScreen()) << when;
    EXPECT_EQ(widgetDesktop ? 1 : 0, rec->status->watching) << when;
    EXPECT_EQ(widgetDesktop, rec->background != 0) << when;
  };
  expectMode("at start");
  const intptr_t background = rec->background;
  Desk_Hide(desk_);
  App_SetUiFlag(app_, UI_HIDDEN, 1);
  EXPECT_EQ(0, Os_IsWindowVisible(desk_));
  EXPECT_EQ(0, Ui_IsFullScreen());
  ASSERT_EQ(1, Os_SendMessage(desk_, WM_DESK_SHOW, 0, 513));
  expectMode("after Show");
  EXPECT_EQ(background, rec->background);
}

INSTANTIATE_TEST_SUITE_P(UiModes, DesktopModeTest, testing::Values(0, 1));

TEST_F(DesktopTest, MessagesCarryingAddressesNeverComeFromAnotherProcess) {
  // The player's public address takes the main window's three integer messages; the desktop is
  // not published, and a message whose lParam would be an address there is refused on the way.
  static const int32_t registered = Os_RegisterWindowClass("TestPublicMain", [](OsWindow w, uint32_t m, uintptr_t wp,
                                                                                intptr_t lp) -> intptr_t {
    if (m >= OS_MSG_USER) Fake().desk.push_back(OsMessage{w, m, wp, lp});
    return 0;
  });
  (void)registered;
  const OsWindow main = Os_CreateWindowEx(0, "TestPublicMain", "TestPlayer", OS_WS_POPUP, 0, 0, 1, 1, 0, 0);
  const uint32_t allowed[] = {0x8001, 0x8002, 0x8064};
  ASSERT_EQ(1, Os_PublishWindow(main, allowed, 3));
  char title[64];
  Os_GetWindowTitle(desk_, title, sizeof title);
  EXPECT_EQ(0, Os_FindPublicWindow("KvBWidgetDesk", title));
  for (uint32_t message : {WM_DESK_CONTEXTMENU, WM_DESK_HOSTEXT, WM_DESK_SESSION})
    EXPECT_EQ(-1, Os_PostToPublicWindow("TestPublicMain", "TestPlayer", message, 0, 0x7fff0000)) << message;
  // 0x8001 crosses as the command-line notice to the main window, as two integers.
  EXPECT_EQ(1, Os_PostToPublicWindow("TestPublicMain", "TestPlayer", 0x8001, 0, 0x7fff0000));
  for (int32_t i = 0; i < 100 && Fake().desk.empty(); ++i) {
    Pump();
    Os_Sleep(5);
  }
  Os_UnpublishWindow();
  ASSERT_EQ(1u, Fake().desk.size());
  EXPECT_EQ(main, Fake().desk[0].window);
  EXPECT_EQ(0x7fff0000, Fake().desk[0].lParam);
  EXPECT_EQ(0, Wwin_Count(app_));
  Os_DestroyWindow(main);
}

TEST_F(DesktopTest, HostRequestKindsAnsweredAsTheirRowsSay) {
  const struct {
    int32_t kind;
    bool completed;
    intptr_t answer;  // -9: the kind's default answer
  } rows[] = {
      {REQ_HISTORY_GO, true, 1}, {REQ_COOKIE, false, -9}, {6, true, 1},           {REQ_CREDENTIALS, false, -9},
      {8, true, 0},              {9, false, -9},          {10, false, -9},        {REQ_CONFIRM, true, -9},
      {REQ_XHR, true, 1},        {15, false, -9},         {REQ_WINDOW_CLOSE, true, 1}, {18, true, -9},
      {19, true, -9},            {20, false, -9},         {21, false, -9},        {22, true, -9},
      {24, true, -9},            {25, true, -9},          {28, false, -9},        {29, false, -9},
      {31, false, -9},           {32, false, -9},         {34, false, -9},        {35, false, -9},
      {36, false, -9},           {REQ_START, true, 0},    {2060, false, -9},
  };
  for (const auto& row : rows) {
    HostRequest* request = Take(Raw(row.kind));
    ASSERT_NE(nullptr, request);
    HostResult defaults;
    Brw_DefaultResult(request, &defaults);
    HostResult result;
    EXPECT_EQ(row.completed, Answer(request, &result)) << row.kind;
    EXPECT_EQ(row.answer == -9 ? defaults.answer : row.answer, result.answer) << row.kind;
    EXPECT_EQ(0u, app_->uiFlags & UI_ANSWERING_REQUEST) << "flag 1 is cleared again";
  }
  // A prompt is always cancelled.
  HostRequest* prompt = Take(Raw(REQ_PROMPT));
  HostResult result;
  EXPECT_TRUE(Answer(prompt, &result));
  EXPECT_EQ(0, result.answer);
  EXPECT_EQ(0, result.value);
  // Kind 1 follows the network switch.
  for (int32_t on : {0, 1}) {
    app_->settings.netAccessEffective = on;
    EXPECT_TRUE(Answer(Take(Raw(REQ_LOAD_URL)), &result));
    EXPECT_EQ(on, result.answer);
  }
  // Kind 4: a POST with a body and one of the flag groups.
  FetchRecord fetch{};
  const struct {
    int32_t method;
    bool withBody;
    uint32_t flags;
    intptr_t answer;
  } starts[] = {{3, true, 0x4000, 1}, {3, true, 0x20000, 1}, {3, true, 0x1000, 0}, {3, false, 0x4000, 0},
                {1, true, 0x4000, 0}};
  for (const auto& s : starts) {
    HostRequest r = Raw(REQ_START);
    fetch.requestFlags = s.flags;
    r.start.fetch = &fetch;
    r.start.method = s.method;
    r.start.postBody = s.withBody ? Fenc_NewPostBody(0, 0) : nullptr;  // the request's release frees it
    EXPECT_TRUE(Answer(Take(r), &result));
    EXPECT_EQ(s.answer, result.answer) << s.method << " " << s.flags;
  }
}

TEST_F(DesktopTest, MessagesOfAlertsLoadErrorsAndNotices) {
  const struct {
    HostRequest request;
    const char* said;  // nullptr: nothing shown
  } rows[] = {
      {[] { HostRequest r = Raw(REQ_LOAD_ERROR); r.loadError.code = -195; return r; }(),
       "Communication error occurred. (TCP)"},
      {[] { HostRequest r = Raw(REQ_LOAD_ERROR); r.loadError.code = -198; return r; }(),
       "Communication error occurred. (DNS)"},
      {[] { HostRequest r = Raw(REQ_LOAD_ERROR); r.loadError.code = -600; return r; }(), "Page too large."},
      {[] { HostRequest r = Raw(REQ_LOAD_ERROR); r.loadError.code = -186; return r; }(), nullptr},
      {[] { HostRequest r = Raw(REQ_LOAD_ERROR); r.loadError.code = -6; return r; }(), "Insufficient memory."},
      {[] { HostRequest r = Raw(REQ_LOAD_ERROR); r.loadError.code = -1; return r; }(), nullptr},
      {[] { HostRequest r = Raw(REQ_NOTIFY); r.notify.code = NOTIFY_PROGRESS; return r; }(), "Page too large."},
      {[] { HostRequest r = Raw(REQ_NOTIFY); r.notify.code = NOTIFY_MEMORY_LOW; return r; }(), "Insufficient memory."},
      {[] { HostRequest r = Raw(REQ_NOTIFY); r.notify.code = NOTIFY_HISTORY; return r; }(), nullptr},
  };
  for (const auto& row : rows) {
    testing::internal::CaptureStderr();
    HostResult result;
    EXPECT_TRUE(Answer(Take(row.request), &result));
    const std::string said = testing::internal::GetCapturedStderr();
    if (row.said == nullptr) EXPECT_EQ("", said);
    else EXPECT_NE(std::string::npos, said.find(row.said)) << said;
  }
  // An alert shows its text as it is, under the caption "Alert".
  const char japanese[] = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF";
  ASSERT_EQ(1, Brw_PostScriptAlert(&app_->browser, nullptr, japanese, -1, nullptr, 0));
  HostRequest* alert = Brw_TakeRequest(&app_->browser, 0);
  testing::internal::CaptureStderr();
  HostResult result;
  EXPECT_TRUE(Answer(alert, &result));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, said.find(std::string("Alert: ") + japanese)) << said;
}

TEST_F(DesktopTest, LoadStartBelowTheMemoryFloorClosesTheWidget) {
  for (int64_t free : {int64_t{400000}, int64_t{409599}, int64_t{409600}, int64_t{500000}}) {
    const OsWindow window = Open();
    g_free = free;
    HostRequest r = Raw(REQ_WINDOW_EVENT);
    r.window.window = Rec(window)->view;
    r.window.code = WWIN_LOAD_STARTED;
    Fake().calls.clear();
    HostResult result;
    EXPECT_TRUE(Answer(Take(r), &result));
    EXPECT_EQ(free < APP_LOAD_MEMORY_FLOOR ? 1 : 0, CountCalls(Fake().calls, "Ui_Message 4 347")) << free;
    Wwin_Destroy(window);
    Pump();
  }
  g_free = 1 << 30;
}

// A widget whose script runs out of memory (a timer that allocates without bound raises a memory
// notice at every failed allocation) is told once and closed: its window and engine window go with
// the first notice, the notices queued before it go too, and a window the desktop is closing
// already is not told again.
TEST_F(DesktopTest, AWidgetOutOfMemoryIsToldOnceAndClosed) {
  const OsWindow window = Open();
  WindowRecord* view = Rec(window)->view;
  HostRequest notice = Raw(REQ_NOTIFY);
  notice.notify.scope = 1;
  notice.notify.window = view;
  notice.notify.code = NOTIFY_MEMORY_LOW;
  HostRequest* first = Take(notice);
  // Raised again while the first is being answered: it waits in the reserved record.
  Brw_PostNotify(&app_->browser, 1, view, NOTIFY_MEMORY_LOW, nullptr, 0);
  EXPECT_EQ(1, Brw_CountRequests(&app_->browser));
  Fake().calls.clear();
  HostResult result;
  EXPECT_TRUE(Answer(first, &result, false));
  EXPECT_EQ(1, CountCalls(Fake().calls, "Ui_Message 4 347"));
  EXPECT_EQ(nullptr, Rec(window));
  EXPECT_EQ(0, Brw_CountRequests(&app_->browser));
  Pump();
  EXPECT_EQ(0, Wwin_Count(app_));
  // The reserved record of the notices serves again.
  Brw_PostNotify(&app_->browser, 0, nullptr, NOTIFY_MEMORY_LOW, nullptr, 0);
  HostRequest* again = Brw_TakeRequest(&app_->browser, 0);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(REQ_NOTIFY, again->kind);
  Brw_DefaultResult(again, &result);
  Brw_CompleteRequest(&app_->browser, again, &result);

  // A window that the desktop is closing already has been told.
  const OsWindow closing = Open();
  Desk_CloseWidget(desk_, closing);
  ASSERT_NE(nullptr, Rec(closing));
  notice.notify.window = Rec(closing)->view;
  Fake().calls.clear();
  EXPECT_TRUE(Answer(Take(notice), &result));
  EXPECT_EQ(0, CountCalls(Fake().calls, "Ui_Message 4 347"));
  Wwin_Destroy(closing);
  Pump();
}

// A widget file that fails its load for a damaged package member or the inflation budget (a package
// installed before its members were checked) tells the user once per widget window, whichever of the
// two came first, with the damaged widget's message and the check's reason; the widget stays open.
TEST_F(DesktopTest, ADamagedPackageMemberIsToldOncePerWidget) {
  const OsWindow first = Open(), second = Open();
  auto loadError = [&](OsWindow window, int32_t code) {
    HostRequest r = Raw(REQ_LOAD_ERROR);
    r.loadError.window = Rec(window)->view;
    r.loadError.code = code;
    testing::internal::CaptureStderr();
    HostResult result;
    EXPECT_TRUE(Answer(Take(r), &result));
    return testing::internal::GetCapturedStderr();
  };
  Fake().calls.clear();
  const std::string said = loadError(first, -47);
  EXPECT_NE(std::string::npos, said.find("Damaged file in Package")) << said;
  EXPECT_EQ("", loadError(first, -47));
  EXPECT_EQ("", loadError(first, -58));
  EXPECT_EQ(1, CountCalls(Fake().calls, "Ui_Message 4 200"));
  const std::string budget = loadError(second, -58);
  EXPECT_NE(std::string::npos, budget.find("inflate past what a widget may hold")) << budget;
  EXPECT_EQ(2, CountCalls(Fake().calls, "Ui_Message 4 200"));
  EXPECT_NE(nullptr, Rec(first));
  Wwin_Destroy(first);
  Wwin_Destroy(second);
  Pump();
}

TEST_F(DesktopTest, CloseRequestIsCompletedBeforeTheWindowGoes) {
  // Through the host driver, as the engine's close request comes: the request names the engine
  // window that Wwin_Destroy frees, so it must be done with before (the sanitizer sees any use).
  const OsWindow window = Open();
  WindowRecord* view = Rec(window)->view;
  ASSERT_EQ(1, Brw_PostCloseWindow(&app_->browser, view));
  Drv_DispatchQueued(&app_->driver);
  EXPECT_EQ(nullptr, Rec(window));
  EXPECT_EQ(0, Brw_CountRequests(&app_->browser));
  Pump();
  EXPECT_EQ(0, Wwin_Count(app_));
}

TEST_F(DesktopTest, CustomRequestsOfTheWidgetRuntime) {
  const OsWindow window = Open();
  Rec(window)->firstShowPending = 1;
  uintptr_t words[2] = {reinterpret_cast<uintptr_t>(Rec(window)->view), 2};
  HostResult result;
  auto post = [&](int32_t kind) {
    EXPECT_NE(0, Brw_PostCustomRequest(&app_->browser, kind, reinterpret_cast<intptr_t>(words), nullptr, nullptr,
                                       nullptr, nullptr, nullptr));
    return Brw_TakeRequest(&app_->browser, 0);
  };
  EXPECT_TRUE(Answer(post(WGT_REQ_DISPLAY_READY), &result, false));
  EXPECT_EQ(0u, Rec(window)->firstShowPending);
  // A maximise request for a widget without widget.onmaximize keeps its mode.
  const uint32_t mode = Rec(window)->mode;
  EXPECT_TRUE(Answer(post(WGT_REQ_DISPLAY_MODE), &result, false));
  EXPECT_EQ(mode, Rec(window)->mode);
  App_ResetCustomState(app_, 5);
  EXPECT_EQ(-1, App_GetCustomValue(app_));
  words[0] = 77;
  EXPECT_TRUE(Answer(post(WGT_REQ_UPDATE_STATE), &result, false));
  EXPECT_EQ(77, App_GetCustomValue(app_));
  EXPECT_TRUE(Answer(post(WGT_REQ_UPDATE_USERID), &result, false));
  EXPECT_EQ(6, App_GetCustomCounter(app_));
}

TEST(DesktopMenus, EnablingRulesByState) {
  DeskMenuFacts none{};
  DeskMenuFacts floating{};
  floating.storeWidgets = 2;
  floating.windows = 1;
  floating.floating = 1;
  floating.hasFocused = 1;
  floating.focusedMode = WWIN_FLOATING;
  floating.focusedMaximizable = 1;
  floating.canCopy = 1;
  DeskMenuFacts maximized = floating;
  maximized.floating = 0;
  maximized.maximized = 1;
  maximized.focusedMode = WWIN_MAXIMIZED;
  DeskMenuFacts docked = floating;
  docked.floating = 0;
  docked.focusedMode = WWIN_DOCKED;
  DeskMenuFacts busy = floating;
  busy.targetKind = 2;
  DeskMenuFacts inPage = floating;
  inPage.focusedInPage = 1;
  DeskMenuFacts noHandler = floating;
  noHandler.focusedMaximizable = 0;
  // Greyed items: "M:" the Menu pop-up, "O:" the Operation pop-up.
  const struct {
    const char* name;
    const DeskMenuFacts* facts;
    std::vector<std::string> menuGreyed, operationGreyed;
  } rows[] = {
      {"no widget", &none, {"Open", "Update", "Uninstall", "Layout"},
       {"Dock", "Float", "Maximize", "Jump in", "Move", "Property", "Edit", "Cut", "Copy", "Paste", "Select all", "Close"}},
      {"one floating", &floating, {}, {"Float", "Cut", "Paste"}},
      {"maximised", &maximized, {"Open", "Management", "Layout", "Hide"},
       {"Maximize", "Jump in", "Move", "Cut", "Paste"}},
      {"docked", &docked, {"Layout"}, {"Dock", "Jump in", "Move", "Edit", "Cut", "Copy", "Paste", "Select all"}},
      {"busy", &busy, {"Hide"}, {"Float", "Cut", "Paste"}},
      {"in-page navigation", &inPage, {}, {"Float", "Move", "Cut", "Paste"}},
      {"no onmaximize", &noHandler, {}, {"Float", "Maximize", "Cut", "Paste"}},
  };
  auto greyed = [](OsMenu* menu, std::vector<std::string>* out) {
    std::function<void(OsMenu*)> walk = [&](OsMenu* m) {
      for (int32_t i = 0; i < Os_GetMenuItemCount(m); ++i) {
        const uint32_t state = Os_GetMenuState(m, static_cast<uint32_t>(i), OS_MF_BYPOSITION);
        if ((state & OS_MF_SEPARATOR) != 0) continue;
        char16_t text[64];
        Os_GetMenuItemText(m, static_cast<uint32_t>(i), OS_MF_BYPOSITION, text, 64);
        if ((state & OS_MF_GRAYED) != 0) out->push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
        if (OsMenu* sub = Os_GetSubMenu(m, i)) walk(sub);
      }
    };
    walk(menu);
  };
  for (const auto& row : rows) {
    OsMenuBar* bar = Menu_CreateBar(0, MENU_BAR_MAIN);
    ASSERT_NE(nullptr, bar);
    OsMenu* operation = Os_GetMenuBarDropDown(bar, 0);
    OsMenu* menu = Os_GetMenuBarDropDown(bar, 1);
    Menu_ApplyDeskRules(menu, MENU_BTN_MENU, row.facts);
    Menu_ApplyDeskRules(operation, MENU_BTN_OPERATION, row.facts);
    std::vector<std::string> m, o;
    greyed(menu, &m);
    greyed(operation, &o);
    // A sub-menu's own items are listed under it; "Jump in" is the item's text for these states.
    EXPECT_EQ(row.menuGreyed, m) << row.name;
    EXPECT_EQ(row.operationGreyed, o) << row.name;
    Os_DestroyMenuBar(bar);
  }
  // The floating widget in in-page navigation reads "Jump out".
  OsMenuBar* bar = Menu_CreateBar(0, MENU_BAR_MAIN);
  Menu_ApplyDeskRules(Os_GetMenuBarDropDown(bar, 0), MENU_BTN_OPERATION, &inPage);
  char16_t text[64];
  Os_GetMenuItemText(Os_GetMenuBarDropDown(bar, 0), 4, OS_MF_BYPOSITION, text, 64);
  EXPECT_EQ(std::u16string(u"Jump out"), std::u16string(text));
  Os_DestroyMenuBar(bar);
}

TEST_F(DesktopTest, BarFollowsTheStateAndF2OpensTheMenu) {
  // No widget: the desktop is active and shows bar 106.
  ASSERT_NE(nullptr, Bar());
  EXPECT_EQ(std::u16string(u"Menu"), std::u16string(Os_GetMenuBarButtonLabel(Bar(), 1)));
  // While a message box is open both buttons are disabled.
  App_SetUiFlag(app_, UI_MESSAGE_BOX, 1);
  Os_SendMessage(desk_, WM_DESK_ACTIVATE, 0, 0);
  EXPECT_EQ(OS_MENUBAR_DISABLED, Os_GetMenuBarButtonState(Bar(), 0));
  EXPECT_EQ(OS_MENUBAR_DISABLED, Os_GetMenuBarButtonState(Bar(), 1));
  EXPECT_EQ(0, Os_MenuBarHandleKey(Bar(), OS_VK_F2) == 1 && Os_GetOpenMenu() != nullptr ? 1 : 0);
  App_SetUiFlag(app_, UI_MESSAGE_BOX, 0);
  Os_SendMessage(desk_, WM_DESK_ACTIVATE, 0, 0);
  EXPECT_EQ(OS_MENUBAR_ENABLED, Os_GetMenuBarButtonState(Bar(), 1));
  // F2 through the message loop's translation opens "Menu", greyed by the desktop's rules.
  const OsMessage f2{Os_GetFocus(), OS_MSG_KEYDOWN, OS_VK_F2, 0};
  EXPECT_EQ(1, Os_TranslateMenuMessage(&f2));
  OsMenu* open = Os_GetOpenMenu();
  ASSERT_NE(nullptr, open);
  EXPECT_NE(0u, Os_GetMenuState(open, DESK_CMD_OPEN, OS_MF_BYCOMMAND) & OS_MF_GRAYED);  // no widget installed
  EXPECT_EQ(0u, Os_GetMenuState(open, DESK_CMD_EXIT, OS_MF_BYCOMMAND) & OS_MF_GRAYED);
  // Back closes it; the Open command does nothing with an empty store.
  const OsMessage back{Os_GetFocus(), OS_MSG_KEYDOWN, OS_VK_BACK, 0};
  EXPECT_EQ(1, Os_TranslateMenuMessage(&back));
  EXPECT_EQ(nullptr, Os_GetOpenMenu());
  EXPECT_EQ(1, Desk_OnCommand(desk_, DESK_CMD_OPEN, 0));
  EXPECT_EQ(0, Desk_GetRecord(desk_)->managerRuns);
  // A focused floating widget in in-page navigation gets bar 203 with "Jump out".
  const OsWindow window = Open();
  Rec(window)->mode = WWIN_FLOATING;
  Rec(window)->selected = 1;
  Rec(window)->active = 1;
  Os_SetActiveWindow(window);
  Os_SendMessage(desk_, WM_DESK_ACTIVATE, 0, 0);
  EXPECT_EQ(std::u16string(u"Jump out"), std::u16string(Os_GetMenuBarButtonLabel(Bar(), 1)));
}

// A modal dialog hides the dock bar and gives it back, with the focus where it was; a message box
// leaves the bar shown and gives the dock its focus back when it had it; a box over a modal dialog
// is the dialog's; a maximised widget comes back with its frame instead.
TEST_F(DesktopTest, ModalDialogsAndBoxesHideAndGiveBackTheDockBar) {
  const OsWindow bar = app_->dockBar;
  ASSERT_NE(0u, bar);
  Os_ShowWindow(bar, OS_SW_SHOWNA);
  Os_SetActiveWindow(bar);
  Os_SendMessage(bar, WM_DOCK_FOCUS, 0, 0);
  ASSERT_EQ(1, Dock_IsActive(app_));
  const OsWindow toggle = Os_GetFocus();
  ASSERT_EQ(bar, Os_GetParent(toggle));

  App_SetUiFlag(app_, UI_MODAL_DIALOG, 1);
  EXPECT_EQ(0, Os_IsWindowVisible(bar));
  Os_SetActiveWindow(desk_);  // the dialog takes the keys meanwhile
  App_SetUiFlag(app_, UI_MESSAGE_BOX, 1);  // a box over the dialog: the bar stays hidden
  App_SetUiFlag(app_, UI_MESSAGE_BOX, 0);
  EXPECT_EQ(0, Os_IsWindowVisible(bar));
  App_SetUiFlag(app_, UI_MODAL_DIALOG, 0);
  Pump();
  EXPECT_NE(0, Os_IsWindowVisible(bar));
  EXPECT_EQ(toggle, Os_GetFocus());

  // A box while the dock bar has the keys: the bar stays, and the keys come back to it.
  Os_SetFocus(desk_);
  Os_SetActiveWindow(bar);
  Os_SendMessage(bar, WM_DOCK_FOCUS, 0, 0);
  App_SetUiFlag(app_, UI_MESSAGE_BOX, 1);
  EXPECT_NE(0, Os_IsWindowVisible(bar));
  Os_SetActiveWindow(desk_);  // the box's owner has them when it closes
  Os_SetFocus(desk_);
  App_SetUiFlag(app_, UI_MESSAGE_BOX, 0);
  Pump();
  EXPECT_EQ(toggle, Os_GetFocus());
  // A box while the desktop has them leaves them there.
  Os_SetActiveWindow(desk_);
  Os_SetFocus(desk_);
  App_SetUiFlag(app_, UI_MESSAGE_BOX, 1);
  App_SetUiFlag(app_, UI_MESSAGE_BOX, 0);
  Pump();
  EXPECT_EQ(desk_, Os_GetFocus());

  // A maximised widget is shown again with its frame; the bar it keeps hidden stays so.
  const OsWindow window = Open();
  Rec(window)->mode = WWIN_MAXIMIZED;
  App_SetUiFlag(app_, UI_MODAL_DIALOG, 1);
  Fake().calls.clear();
  App_SetUiFlag(app_, UI_MODAL_DIALOG, 0);
  EXPECT_EQ(1, CountCalls(Fake().calls, "Wwin_ShowWithFrame"));
  EXPECT_EQ(0, Os_IsWindowVisible(bar));
  Rec(window)->mode = WWIN_FLOATING;
}

// A modal dialog over the widget desktop shows the task bar while it is open, and the desktop takes
// the whole screen again after it; in normal mode the switch is left alone.
TEST_F(DesktopTest, AModalDialogShowsTheTaskBarOverTheWidgetDesktop) {
  const struct {
    int32_t uiMode;
    int32_t whileOpen, after;
  } rows[] = {{1, 0, 1}, {0, 1, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.uiMode);
    app_->settings.uiMode = row.uiMode;
    Ui_SetFullScreen(app_, 1);
    App_SetUiFlag(app_, UI_MODAL_DIALOG, 1);
    EXPECT_EQ(row.whileOpen, Ui_IsFullScreen());
    App_SetUiFlag(app_, UI_MODAL_DIALOG, 0);
    EXPECT_EQ(row.after, Ui_IsFullScreen());
    Pump();
  }
}

// On a Smartphone a box hides the floating widget it deactivates; when the box goes the widget
// comes back, not activated. A Pocket PC hides nothing and shows nothing back.
TEST_F(DesktopTest, ASmartphoneBoxGivesBackTheWidgetsItHid) {
  for (const char* platform : {"1", "0"}) {
    SCOPED_TRACE(platform);
    setenv("TOBREL_PLATFORM_TYPE", platform, 1);
    const OsWindow window = Open();
    Rec(window)->state = WWIN_LOADED;
    Rec(window)->mode = WWIN_FLOATING;
    Os_SetActiveWindow(desk_);
    App_SetUiFlag(app_, UI_MESSAGE_BOX, 1);
    Wwin_Show(window, OS_SW_HIDE);  // as its deactivation under the box does on a Smartphone
    App_SetUiFlag(app_, UI_MESSAGE_BOX, 0);
    EXPECT_EQ(*platform == '1' ? 1 : 0, Os_IsWindowVisible(window));
    EXPECT_EQ(desk_, Os_GetActiveWindow());
    Os_DestroyWindow(window);
    Pump();
  }
  unsetenv("TOBREL_PLATFORM_TYPE");
}

// A shown dock bar is no room for Tile: a row that would reach under it starts at the top again.
TEST_F(DesktopTest, TileKeepsWidgetsOffTheDockBar) {
  AppRect area{};
  App_GetWorkArea(&area);
  std::vector<OsWindow> windows;
  for (int32_t i = 0; i < 2; ++i) {
    windows.push_back(Open(240, 100));
    Rec(windows.back())->mode = WWIN_FLOATING;
  }
  for (int32_t shown : {0, 1}) {
    Os_SetWindowPos(app_->dockBar, 0, 0, area.top + 180, 240, 20,
                    OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | (shown != 0 ? OS_SWP_SHOWWINDOW : OS_SWP_HIDEWINDOW));
    Desk_Tile(desk_);
    int32_t t = 0;
    Os_GetWindowRect(windows[0], nullptr, &t, nullptr, nullptr);
    EXPECT_EQ(shown != 0 ? area.top : area.top + 100, t) << shown;
  }
  for (OsWindow w : windows) Wwin_Destroy(w);
  Pump();
}

TEST_F(DesktopTest, TileAndCascadePlaceOneToFourFloatingWindows) {
  AppRect area{};
  App_GetWorkArea(&area);
  for (int32_t n = 1; n <= 4; ++n) {
    std::vector<OsWindow> windows;
    for (int32_t i = 0; i < n; ++i) {
      windows.push_back(Open(100, 80));
      Rec(windows.back())->mode = WWIN_FLOATING;
    }
    Desk_Cascade(desk_);
    // Reverse list order, 7 pixels apart on this screen class.
    for (int32_t i = 0; i < n; ++i) {
      int32_t l, t, r, b;
      Os_GetWindowRect(windows[n - 1 - i], &l, &t, &r, &b);
      EXPECT_EQ(area.left + 7 * i, l) << n;
      EXPECT_EQ(area.top + 7 * i, t) << n;
    }
    Desk_Tile(desk_);
    for (int32_t i = 0; i < n; ++i) {
      int32_t l, t, r, b;
      Os_GetWindowRect(windows[n - 1 - i], &l, &t, &r, &b);
      EXPECT_EQ(area.left + (i % 2) * 100, l) << n << " " << i;
      EXPECT_EQ(area.top + (i / 2) * 80, t) << n << " " << i;
    }
    for (OsWindow w : windows) Wwin_Destroy(w);
    Pump();
  }
}
