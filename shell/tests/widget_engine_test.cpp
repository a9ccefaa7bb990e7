// The player's engine calls of the widget runtime over a real browser: the runtime built with the
// browser and its defaults applied, window hooks giving engine windows their view states, the
// runtime's host requests with copied argument words, and the window words it reads.
#include "shell/widget_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "browser/frames.h"
#include "browser/host_api.h"
#include "browser/request_queue.h"
#include "dom/script_host.h"
#include "paint/view/view_record.h"
#include "shell/app_members.h"
#include "shell/player_app.h"
#include "shell/tests/shell_fixture.h"

namespace {

int32_t Yes(PlayerApp*) { return 1; }
int32_t Zero(PlayerApp*) { return 0; }
void Nothing(PlayerApp*) {}

// The members not under test do nothing; the runtime and the browser are real.
const AppMemberOps MEMBERS = {
    .netStartup = Yes, .netCleanup = Nothing, .startRuntime = Yes, .stopRuntime = Nothing,
    .newPolicy = Yes, .releasePolicy = Nothing, .newStore = Yes, .openStore = Zero, .recoverStore = Zero,
    .checkStore = Zero, .closeStore = Nothing, .loadFonts = Yes, .releaseFonts = Nothing,
    .initRuntime = App_InitWidgetRuntime, .destroyRuntime = App_DestroyWidgetRuntime,
    .createControlRegistry = Yes, .removeControlRegistry = Nothing, .setupBrowser = Nothing,
    .registerViewObjects = Nothing, .addRootCertificates = Nothing, .copySettingsToWork = Nothing,
    .openSession = Nothing, .closeSession = Nothing,
};

class WidgetEngineTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    app_ = App_CreateWith(&MEMBERS);
    ASSERT_NE(app_, nullptr);
  }
  void TearDown() override {
    App_Destroy(app_);
    ShellTest::TearDown();
  }
  BrowserInstance* browser() { return &app_->browser; }
  PlayerApp* app_ = nullptr;
};

TEST_F(WidgetEngineTest, RuntimeIsBuiltWithTheBrowserAndItsDefaults) {
  EXPECT_EQ(app_->runtime.ready, 1);
  EXPECT_EQ(app_->runtime.browser, browser());
  EXPECT_EQ(app_->runtime.engine, &APP_WIDGET_ENGINE_OPS);
  // The runtime's defaults give scripts the navigator's code name, name and version (the player's
  // settings, applied after them at start, may name others).
  char scratch[64];
  ASSERT_NE(Host_NavigatorText(&browser()->scriptHost, 2, scratch, sizeof scratch), nullptr);
  ASSERT_EQ(APP_WIDGET_ENGINE_OPS.applyDefaults(browser(), Wgt_EngineDefaults(), WGT_ENGINE_DEFAULT_COUNT), 1);
  for (int32_t index : {1, 2}) {
    const char* name = Host_NavigatorText(&browser()->scriptHost, index, scratch, sizeof scratch);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Tobrel");
  }
  EXPECT_STREQ(Host_NavigatorText(&browser()->scriptHost, 3, scratch, sizeof scratch), Wgt_EngineDefaults()[118].text);
  EXPECT_EQ(APP_WIDGET_ENGINE_OPS.applyDefaults(browser(), nullptr, 1), 0);
  EXPECT_EQ(browser()->scriptHost.host.flags & HOST_FLAG_COOKIES_ENABLED, HOST_FLAG_COOKIES_ENABLED);
}

TEST_F(WidgetEngineTest, EngineWindowsGetAndLoseTheirViewState) {
  WindowRecord* a = Brw_CreateWindow(browser(), 1, 2, 3, nullptr);
  WindowRecord* b = Brw_CreateWindow(browser(), 1, 2, 3, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(Wgt_FindViewState(&app_->runtime, a), nullptr);
  EXPECT_NE(Wgt_FindViewState(&app_->runtime, b), nullptr);
  Brw_DestroyWindow(browser(), a);
  EXPECT_EQ(Wgt_FindViewState(&app_->runtime, a), nullptr);
  EXPECT_NE(Wgt_FindViewState(&app_->runtime, b), nullptr);
  // The window step runs the default step, then the view's: a view without a load that is not laid
  // out waits for its display timer.
  WidgetViewState* view = Wgt_FindViewState(&app_->runtime, b);
  Wgt_ResetDisplayTimer(&app_->runtime, view);
  b->holdCount = 1;
  EXPECT_EQ(Brw_CountHeldWindows(browser()), 1);
  EXPECT_GT(Brw_StepWindow(browser(), b), 0);
  EXPECT_EQ(view->stateFlags & WGT_VIEW_READY_POSTED, 0u);
  b->holdCount = 0;
  EXPECT_EQ(Brw_CountHeldWindows(browser()), 0);
  // b stays open: the runtime's teardown takes its state with the browser's windows.
}

TEST_F(WidgetEngineTest, RuntimeRequestsCarryCopiedWordsAndGoWithTheirWindow) {
  WindowRecord* a = Brw_CreateWindow(browser(), 1, 2, 3, nullptr);
  WindowRecord* b = Brw_CreateWindow(browser(), 1, 2, 3, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const int32_t before = Brw_CountRequests(browser());
  uintptr_t words[2] = {reinterpret_cast<uintptr_t>(a), 2};
  EXPECT_EQ(APP_WIDGET_ENGINE_OPS.postRequest(browser(), a, WGT_REQ_DISPLAY_MODE, words, 2), 1);
  words[0] = reinterpret_cast<uintptr_t>(b);
  EXPECT_EQ(APP_WIDGET_ENGINE_OPS.postRequest(browser(), b, WGT_REQ_DISPLAY_READY, words, 1), 1);
  words[0] = 3;
  EXPECT_EQ(APP_WIDGET_ENGINE_OPS.postRequest(browser(), nullptr, WGT_REQ_UPDATE_STATE, words, 1), 1);
  EXPECT_EQ(APP_WIDGET_ENGINE_OPS.postRequest(browser(), a, WGT_REQ_DISPLAY_MODE, words, 5), 0);
  ASSERT_EQ(Brw_CountRequests(browser()), before + 3);
  // The words were copied: changing the caller's array changed nothing.
  HostRequest* first = Brw_TakeRequest(browser(), before);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->kind, WGT_REQ_DISPLAY_MODE);
  const auto* block = reinterpret_cast<const uintptr_t*>(first->argument);
  EXPECT_EQ(block[0], reinterpret_cast<uintptr_t>(a));
  EXPECT_EQ(block[1], 2u);
  Brw_ReleaseRequest(first, 0);
  // Cancelling a window's requests takes its display request and leaves the others.
  APP_WIDGET_ENGINE_OPS.cancelRequests(browser(), b);
  EXPECT_EQ(Brw_CountRequests(browser()), before + 1);
  // The engine's close-window request goes out as the engine's own kind.
  EXPECT_EQ(APP_WIDGET_ENGINE_OPS.postRequest(browser(), a, WGT_REQ_CLOSE_WINDOW, words, 1), 1);
  HostRequest* close = Brw_TakeRequest(browser(), Brw_CountRequests(browser()) - 1);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->kind, REQ_CLOSE_WINDOW);
  Brw_ReleaseRequest(close, 0);
  Brw_DestroyWindow(browser(), a);
  Brw_DestroyWindow(browser(), b);
}

TEST_F(WidgetEngineTest, WindowWordsTheRuntimeReads) {
  WindowRecord* window = Brw_CreateWindow(browser(), 1, 2, 3, nullptr);
  ASSERT_NE(window, nullptr);
  const WidgetEngineOps& ops = APP_WIDGET_ENGINE_OPS;
  EXPECT_EQ(ops.isSuspended(browser(), window), 0);
  Brw_SuspendWindow(browser(), window);
  EXPECT_EQ(ops.isSuspended(browser(), window), 1);
  ops.clearSuspended(browser(), window);
  EXPECT_EQ(ops.isSuspended(browser(), window), 0);
  EXPECT_EQ(ops.relayoutPending(window), 0);
  window->topFrame->view.flags |= VIEW_LAYOUT_PENDING;
  EXPECT_EQ(ops.relayoutPending(window), 1);
  window->topFrame->view.flags &= ~VIEW_LAYOUT_PENDING;
  EXPECT_EQ(ops.holdCount(window), 0);
  WindowRecord* previous = ops.setCurrentWindow(browser(), window);
  EXPECT_EQ(browser()->steppingWindow, window);
  EXPECT_EQ(ops.setCurrentWindow(browser(), previous), window);
  EXPECT_EQ(ops.loadManager(browser()), &browser()->loadManager);
  // Without a document script entry there is nothing to call or look up.
  const char* names[] = {"widget"};
  const int32_t lengths[] = {6};
  EXPECT_EQ(ops.hasScriptPath(browser(), window, names, lengths, 1, 0), 0);
  EXPECT_EQ(ops.callWidgetFunction(browser(), window, "onremove", 8, nullptr, nullptr), -1);
  // The view's reset leaves the window showing a blank page, and a restart repaints it.
  ops.resetWindow(browser(), window);
  FrameRecord* top = window->topFrame;
  ASSERT_NE(top->currentLoad, nullptr);
  ASSERT_NE(Frm_LoadUrl(top->currentLoad), nullptr);
  EXPECT_EQ(std::string(Atom_Text(Frm_LoadUrl(top->currentLoad))), "about:blank");
  ops.restartView(browser(), window);
  Brw_DestroyWindow(browser(), window);
}

}  // namespace
