#include "shell/key_navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/host_api.h"
#include "graphics/pixel_format.h"
#include "platform/os_window_tree.h"
#include "shell/app_members.h"
#include "shell/player_app.h"
#include "shell/tests/engine_input_fake.h"
#include "shell/tests/shell_fixture.h"
#include "shell/tests/widget_window_fake.h"
#include "shell/virtual_pointer.h"

namespace {

int32_t Yes(PlayerApp*) { return 1; }
int32_t Zero(PlayerApp*) { return 0; }
void Nothing(PlayerApp*) {}

// The application's other members do nothing here; the browser is real.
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

class KeyNavigationTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ResetInputFake();
    app_ = App_CreateWith(&BARE);
    ASSERT_NE(app_, nullptr);
    InputFake().tab = &app_->tabMover;
    InputFake().paging = &app_->pagingMover;
    InputFake().arrow = &app_->arrowMover;
    InputFake().calls.clear();
  }
  void TearDown() override {
    App_Destroy(app_);
    ShellTest::TearDown();
  }
  // Runs a key through the hook of its slot as the engine does: the gate first, then the handler.
  int32_t Key(int32_t slot, int32_t key, uint32_t modifiers, uint32_t flags = 0, int32_t target = 0,
              WindowRecord* window = nullptr) {
    InputRecord event{};
    event.window = window;
    event.flags = flags;
    event.targetKind = target;
    event.keyOrButton = key;
    event.modifiers = modifiers;
    InputHooks* hooks = app_->hooks;
    if (hooks->gates[static_cast<size_t>(slot)](hooks, &event) == 0) return -1;
    return hooks->handlers[static_cast<size_t>(slot)](hooks, &event);
  }
  PlayerApp* app_ = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(KeyNavigationTest, KeysMoveTheFocusWithTheirMover) {
  struct Case {
    int32_t key;
    uint32_t modifiers;
    Calls calls;
  };
  const Case cases[] = {
      {KEY_LEFT, 0, {"Nav_MoveFocus arrow 2"}},
      {KEY_UP, INP_MOD_SHIFT, {"Nav_MoveFocus arrow 0"}},
      {KEY_RIGHT, 0, {"Nav_MoveFocus arrow 3"}},
      {KEY_DOWN, INP_MOD_REPEAT, {"Nav_MoveFocus arrow 1"}},
      {KEY_TAB, 0, {"Nav_MoveFocus tab 3"}},
      {KEY_TAB, INP_MOD_SHIFT, {"Nav_MoveFocus tab 2"}},
      {KEY_PAGE_UP, INP_MOD_SHIFT, {"Nav_MoveFocus paging 0"}},
      {KEY_PAGE_DOWN, INP_MOD_SHIFT, {"Nav_MoveFocus paging 1"}},
      {KEY_END, INP_MOD_SHIFT, {"Nav_MoveFocus paging 3"}},
      {KEY_PAGE_UP, 0, {}},
      {KEY_PAGE_DOWN, 0, {}},
      {KEY_END, 0, {}},
      {KEY_ESCAPE, 0, {"Brw_EscapeWindow"}},
      {KEY_ESCAPE, INP_MOD_REPEAT, {}},
      {0x10041, 0, {}},  // A
  };
  for (const Case& c : cases) {
    InputFake().calls.clear();
    EXPECT_EQ(Key(INP_SLOT_KEY_DOWN, c.key, c.modifiers), 1) << std::hex << c.key;
    EXPECT_EQ(InputFake().calls, c.calls) << std::hex << c.key << " " << c.modifiers;
  }
}

// A key aimed at a focused form control reaches the player unless the control is active (editing
// or open: it takes its keys itself) or the key was aimed at a control directly, Tab aside; a prevented default
// makes every hook answer "handled" without a move.
TEST_F(KeyNavigationTest, GateAndPreventedDefault) {
  static int32_t active = 0;
  InputHostOps ops{};
  ops.focusedControl = [](WindowRecord*) -> intptr_t { return 7; };
  ops.isControlActive = [](intptr_t control) { return control == 7 ? active : 0; };
  const InputHostOps* saved = Inp_GetHostOps();
  Inp_SetHostOps(&ops);
  WindowRecord window{};
  for (int32_t key : {KEY_DOWN, KEY_TAB}) {
    active = 0;
    InputFake().calls.clear();
    EXPECT_EQ(Key(INP_SLOT_KEY_DOWN, key, 0, 0, INP_TARGET_ELEMENT, &window), 1) << std::hex << key;
    EXPECT_EQ(InputFake().calls.size(), 1u) << std::hex << key;
    // An active control keeps its keys, but not Tab: no control moves the focus on by itself.
    active = 1;
    EXPECT_EQ(Key(INP_SLOT_KEY_DOWN, key, 0, 0, INP_TARGET_ELEMENT, &window), key == KEY_TAB ? 1 : -1)
        << std::hex << key;
    EXPECT_EQ(Key(INP_SLOT_KEY_DOWN, key, 0, 0, INP_TARGET_CONTROL, &window), key == KEY_TAB ? 1 : -1)
        << std::hex << key;
  }
  active = 0;
  EXPECT_EQ(Key(INP_SLOT_KEY_DOWN, KEY_TAB, 0, 0, INP_TARGET_CONTROL, &window), 1);
  Inp_SetHostOps(saved);
  EXPECT_EQ(Key(INP_SLOT_KEY_DOWN, KEY_TAB, 0, 0, 2), 1);
  InputFake().calls.clear();
  for (int32_t slot : {INP_SLOT_KEY_DOWN, INP_SLOT_KEY_PRESS, INP_SLOT_KEY_UP}) {
    EXPECT_EQ(Key(slot, KEY_TAB, 0, INP_RECORD_CANCELLED, INP_TARGET_ELEMENT), 0) << slot;
    EXPECT_EQ(Key(slot, KEY_TAB, 0, INP_RECORD_CANCELLED, 0), 0) << slot;
  }
  EXPECT_EQ(Key(INP_SLOT_KEY_PRESS, 'a', 0), 1);
  EXPECT_EQ(Key(INP_SLOT_KEY_UP, KEY_TAB, 0), 1);
  EXPECT_TRUE(InputFake().calls.empty());
}

TEST_F(KeyNavigationTest, MoversSwitchAndPointer) {
  struct Expect {
    const FocusMover* mover;
    int32_t mode;
    uint32_t bits;
    int32_t step, stepUnit, limit, limitUnit;
  };
  const Expect movers[] = {{&app_->tabMover, 3, 31, 50, 1, 0, 0},
                           {&app_->pagingMover, 5, 20, 90, 1, 0, 0},
                           {&app_->arrowMover, 2, 20, 30, 0, 10, 0}};
  for (const Expect& e : movers) {
    EXPECT_EQ(e.mover->owner, &app_->browser);
    EXPECT_EQ(e.mover->mode, e.mode);
    EXPECT_EQ(e.mover->options & NAV_MOVER_FLAG_BITS, e.bits);
    for (int32_t axis = 0; axis < 2; ++axis) {
      EXPECT_EQ(e.mover->stepAmount[axis], e.step) << e.mode;
      EXPECT_EQ(e.mover->stepUnit[axis], e.stepUnit) << e.mode;
      EXPECT_EQ(e.mover->limitAmount[axis], e.limit) << e.mode;
      EXPECT_EQ(e.mover->limitUnit[axis], e.limitUnit) << e.mode;
    }
  }
  App_SetKeyNavigation(app_, 1);
  EXPECT_EQ(InputFake().option41, 0);
  EXPECT_EQ(InputFake().pointer, &App_PlacePointer);
  EXPECT_EQ(InputFake().redraw, &App_OnNavigationRedraw);
  EXPECT_EQ(InputFake().redrawContext, app_);
  App_SetKeyNavigation(app_, 0);
  EXPECT_EQ(InputFake().option41, 1);
  EXPECT_EQ(InputFake().pointer, nullptr);
  EXPECT_EQ(InputFake().redraw, nullptr);

  // The pointer stays inside the widget window by a third of its own size.
  struct Clamp {
    int32_t x, y, outX, outY, clamped;
  };
  const Clamp clamps[] = {{10, 10, 10, 10, 0}, {239, 10, 236, 10, 1}, {10, 400, 10, 316, 1}, {236, 316, 236, 316, 0}};
  for (const Clamp& c : clamps) {
    int32_t x = c.x, y = c.y;
    EXPECT_EQ(App_ClampPointer(240, 320, 16, 12, &x, &y), c.clamped) << c.x << "," << c.y;
    EXPECT_EQ(x, c.outX);
    EXPECT_EQ(y, c.outY);
  }
  // Without a pointer window nothing is placed or reported.
  App_PlacePointer(&app_->browser, nullptr, 500, 500, 0, 1);
  EXPECT_TRUE(InputFake().pointerQueries.empty());
}

TEST_F(KeyNavigationTest, CreateRegistersSchemesHandlerAndWidgetList) {
  EXPECT_GE(app_->mailtoScheme, 8);
  EXPECT_EQ(app_->telScheme, app_->mailtoScheme + 1);
  EXPECT_EQ(Url_SchemeId(&app_->browser.schemes, "mailto:", 7), app_->mailtoScheme);
  EXPECT_EQ(Url_SchemeId(&app_->browser.schemes, "tel:", 4), app_->telScheme);
  uint32_t flags = 0;
  ASSERT_EQ(Url_SchemeInfo(&app_->browser.schemes, app_->mailtoScheme, &flags, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(flags, 16u);
  const LoadManager& loads = app_->browser.loadManager;
  struct Loader {
    int32_t scheme;
    const LoadSourceOps* ops;
  };
  const Loader loaders[] = {{0, &app_->browser.fetchGlue.ops}, {1, &app_->browser.fetchGlue.ops},
                            {2, &app_->browser.builtinLoaders[2].ops}, {5, &app_->browser.builtinLoaders[0].ops},
                            {6, &app_->browser.builtinLoaders[1].ops}};
  for (const Loader& l : loaders) EXPECT_EQ(SchemeLoaderOf(loads, l.scheme), l.ops) << l.scheme;
  // Display mode 1 (the default): 16-bit images, and the built-in pictures decoded in that format.
  EXPECT_EQ(app_->browser.displayFormat, PIXFMT_RGB565);
  for (MemHandle image : {app_->browser.subresources.builtinImages[0], app_->browser.subresources.builtinImages[1]})
    EXPECT_NE(image, nullptr);
  EXPECT_EQ(app_->handler.owner, &app_->browser);
  EXPECT_EQ(app_->handler.handle, &App_HandleHostRequest);
  EXPECT_EQ(app_->handler.context, app_);
  EXPECT_EQ(app_->requestContext.browser, &app_->browser);
  EXPECT_EQ(app_->requestContext.widgets, &app_->widgets);
  EXPECT_EQ(App_FromHooks(app_->hooks), app_);
  ASSERT_EQ(app_->widgetOps, &APP_WIDGET_LIST_OPS);
  WidgetViewEntry* entry = App_NewWidgetViewEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(app_->widgetOps->add(&app_->widgets, entry), 1);
  EXPECT_EQ(app_->widgetOps->count(&app_->widgets), 1);
  App_FreeWidgetViewEntry(entry);  // the list goes with the object
}

// The redraw hook re-arms the navigation timer of the widget window that shows the view.
TEST_F(KeyNavigationTest, RedrawReArmsTheViewsWidgetWindow) {
  WidgetViewEntry* entry = App_NewWidgetViewEntry();
  ASSERT_NE(entry, nullptr);
  entry->view = reinterpret_cast<WindowRecord*>(0x1000);
  entry->widgetWindow = 0x77;
  ASSERT_EQ(app_->widgetOps->add(&app_->widgets, entry), 1);
  App_SetKeyNavigation(app_, 1);
  WindowFake() = WidgetWindowFake{};
  InputFake().redraw(nullptr, entry->view, 120, InputFake().redrawContext);
  InputFake().redraw(nullptr, reinterpret_cast<WindowRecord*>(0x2000), 50, InputFake().redrawContext);  // no such view
  EXPECT_EQ(WindowFake().calls, Calls{"Wwin_SetNavTimer 119 120"});
  App_FreeWidgetViewEntry(entry);
}

// A widget window opens its start document at once, or waits while another one loads; one whose
// start document fails is destroyed again.
TEST_F(KeyNavigationTest, OpeningAWidgetWindow) {
  struct Case {
    OsWindow created, otherLoading;
    int32_t openResult;
    OsWindow result;
    Calls calls;
  };
  const Case cases[] = {
      {0, 0, 1, 0, {"Wwin_Create 200x150 0"}},
      {0x51, 0x52, 1, 0x51, {"Wwin_Create 200x150 0", "Wwin_FindOtherLoading", "Wwin_SetOpenRequest 4 9 7"}},
      {0x51, 0, 1, 0x51, {"Wwin_Create 200x150 0", "Wwin_FindOtherLoading", "Wwin_OpenStartDocument 4 9 7"}},
      {0x51, 0, 0, 0,
       {"Wwin_Create 200x150 0", "Wwin_FindOtherLoading", "Wwin_OpenStartDocument 4 9 7", "Wwin_Destroy 81"}},
  };
  const WidgetOpenArgs open = {4, 9, 7};
  for (const Case& c : cases) {
    WindowFake() = WidgetWindowFake{{}, c.created, c.otherLoading, c.openResult};
    EXPECT_EQ(App_OpenWidgetWindow(app_, &open, 200, 150, 0), c.result);
    EXPECT_EQ(WindowFake().calls, c.calls);
  }
}

// A widget view's new engine window is the browser's once, in its class's ring, and gets the
// player's view words; the browser's own defaults for them are different.
TEST_F(KeyNavigationTest, EngineWindowOfAWidgetView) {
  WindowRecord* window = Brw_CreateWindow(&app_->browser, 0x31, 0x32, 0x33, nullptr);
  ASSERT_NE(window, nullptr);
  const int32_t defaults[3] = {window->settings.words[21], window->settings.words[22], window->settings.words[23]};
  EXPECT_NE(std::vector<int32_t>(defaults, defaults + 3), (std::vector<int32_t>{48, 7, 10}));
  WindowClass* windowClass = window->windowClass;
  const int32_t windows = windowClass->windowCount;
  const auto timesInRing = [&]() {
    int32_t times = 0;
    WindowRecord* w = windowClass->ringHead;
    do {
      if (w == window) ++times;
      w = w->next;
    } while (w != windowClass->ringHead);
    return times;
  };
  App_InitEngineWindow(app_, window);
  App_InitEngineWindow(app_, window);
  EXPECT_EQ(windowClass->windowCount, windows);
  EXPECT_EQ(timesInRing(), 1);
  EXPECT_EQ(window->settings.words[21], 48);
  EXPECT_EQ(window->settings.words[22], 7);
  EXPECT_EQ(window->settings.words[23], 10);
  for (int32_t i = 0; i < 3; ++i) window->settings.words[21 + i] = defaults[i];
  App_InitEngineWindow(nullptr, window);
  App_InitEngineWindow(app_, nullptr);
  EXPECT_EQ(window->settings.words[21], defaults[0]);
  EXPECT_EQ(timesInRing(), 1);
  Brw_DestroyWindow(&app_->browser, window);
}

intptr_t QuietProc(OsWindow, uint32_t, uintptr_t, intptr_t) { return 0; }

// The pointer window goes to the point in the view's widget window, held a third of its size inside
// the right and bottom edges; a held position is told to the navigation, and a window that is not
// navigable moves nothing.
TEST_F(KeyNavigationTest, PointerIsPlacedInsideTheWidgetWindow) {
  static const bool registered = Os_RegisterWindowClass("TestPlain", QuietProc) != 0;
  ASSERT_TRUE(registered);
  OsWindow widget = Os_CreateWindow("TestPlain", "widget");
  app_->pointerWindow = Os_CreateWindow("TestPlain", "pointer");
  Os_SetWindowRect(widget, 0, 20, 240, 340);
  Os_SetWindowRect(app_->pointerWindow, 0, 0, 16, 12);
  WidgetViewEntry* entry = App_NewWidgetViewEntry();
  ASSERT_NE(entry, nullptr);
  entry->view = reinterpret_cast<WindowRecord*>(0x1000);
  entry->widgetWindow = widget;
  ASSERT_EQ(app_->widgetOps->add(&app_->widgets, entry), 1);
  int32_t l, t, r, b;
  App_PlacePointer(&app_->browser, entry->view, 100, 50, 0, 1);
  Os_GetWindowRect(app_->pointerWindow, &l, &t, &r, &b);
  EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{100, 70, 116, 82}));
  EXPECT_TRUE(InputFake().pointerQueries.empty());
  App_PlacePointer(&app_->browser, entry->view, 300, 400, 0, 1);
  Os_GetWindowRect(app_->pointerWindow, &l, &t, &r, &b);
  EXPECT_EQ((std::vector<int32_t>{l, t}), (std::vector<int32_t>{236, 336}));
  EXPECT_EQ(InputFake().pointerQueries, (std::vector<std::vector<int32_t>>{{236, 316}}));
  InputFake().navigable = 0;
  App_PlacePointer(&app_->browser, entry->view, 10, 10, 0, 1);
  Os_GetWindowRect(app_->pointerWindow, &l, &t, &r, &b);
  EXPECT_EQ(l, 236);
  Os_DestroyWindow(widget);
  Os_DestroyWindow(app_->pointerWindow);
  app_->pointerWindow = 0;
  App_FreeWidgetViewEntry(entry);
}

// The pointer goes through the pointer window's own placing: it becomes the widget window's child,
// shown or hidden by the callback's flag, at the point of the widget window's client area.
TEST_F(KeyNavigationTest, PointerBecomesTheWidgetWindowsChildShownByTheFlag) {
  if (Os_IsWindowClassRegistered("TestPlain") == 0) {
    ASSERT_NE(Os_RegisterWindowClass("TestPlain", QuietProc), 0);
  }
  OsWindow widget = Os_CreateWindowEx(0, "TestPlain", "widget", OS_WS_POPUP | OS_WS_VISIBLE, 30, 40, 200, 100, 0, 0);
  app_->pointerWindow = Os_CreateWindowEx(0, "TestPlain", "pointer", OS_WS_POPUP, 0, 0, 16, 20, 0, 0);
  WidgetViewEntry* entry = App_NewWidgetViewEntry();
  ASSERT_NE(entry, nullptr);
  entry->view = reinterpret_cast<WindowRecord*>(0x1000);
  entry->widgetWindow = widget;
  ASSERT_EQ(app_->widgetOps->add(&app_->widgets, entry), 1);
  struct Place {
    int32_t x, y, show, visible, left, top;
  };
  // (x, y) of the widget's client area; the second row is held at 200 - 14/3 and 100 - 20/3.
  const Place places[] = {{20, 10, 1, 1, 50, 50}, {250, 99, 1, 1, 226, 134}, {5, 6, 0, 0, 35, 46}};
  for (const Place& p : places) {
    App_PlacePointer(&app_->browser, entry->view, p.x, p.y, 0, p.show);
    EXPECT_EQ(Os_GetParent(app_->pointerWindow), widget) << p.x;
    EXPECT_EQ(Vptr_IsVisible(app_->pointerWindow), p.visible) << p.x;
    int32_t l, t, r, b;
    Os_GetWindowRect(app_->pointerWindow, &l, &t, &r, &b);
    EXPECT_EQ((std::vector<int32_t>{l, t, r - l, b - t}), (std::vector<int32_t>{p.left, p.top, 16, 20})) << p.x;
  }
  EXPECT_EQ(InputFake().pointerQueries, (std::vector<std::vector<int32_t>>{{196, 94}}));
  Os_DestroyWindow(app_->pointerWindow);
  app_->pointerWindow = 0;
  Os_DestroyWindow(widget);
  App_FreeWidgetViewEntry(entry);
}

}  // namespace
