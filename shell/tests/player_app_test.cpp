#include "shell/player_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os_memory.h"
#include "shell/app_members.h"
#include "shell/tests/engine_input_fake.h"
#include "shell/tests/shell_fixture.h"

namespace {

std::vector<std::string> g_trace;
// Compared with the member's name in Step; while it is empty, no member fails.
std::string g_fail;          // the member that fails
int32_t g_openResult = 0;    // what openStore answers
int32_t g_recoverResult = 0;

// The name is recorded before the outcome is chosen, so a failing member still appears in the
// trace. By default 1 means success and 0 failure. The store members turn this round: they pass 0
// as success and a nonzero code as failure.
int32_t Step(const char* name, int32_t ok = 1, int32_t failed = 0) {
  g_trace.push_back(name);
  return g_fail == name ? failed : ok;
}

#define YES(name) [](PlayerApp*) { return Step(#name); }
#define UNDO(name) [](PlayerApp*) { g_trace.push_back(#name); }

// Most members only record. initRuntime and destroyRuntime also set up and tear down the real
// browser object inside the app, and initRuntime does so only if its step succeeded.
const AppMemberOps RECORDING = {
    .netStartup = YES(netStartup),
    .netCleanup = UNDO(netCleanup),
    .startRuntime = YES(startRuntime),  // the tests' heap is already running
    .stopRuntime = UNDO(stopRuntime),
    .newPolicy = YES(newPolicy),
    .releasePolicy = UNDO(releasePolicy),
    .newStore = YES(newStore),
    .openStore = [](PlayerApp*) { return Step("openStore", g_openResult, 5); },
    .recoverStore = [](PlayerApp*) { return Step("recoverStore", g_recoverResult, 5); },
    .checkStore = [](PlayerApp*) { return Step("checkStore", 0, 7); },
    .closeStore = UNDO(closeStore),
    .loadFonts = YES(loadFonts),
    .releaseFonts = UNDO(releaseFonts),
    .initRuntime = [](PlayerApp* app) { return Step("initRuntime") == 1 ? Brw_Init(&app->browser) : 0; },
    .destroyRuntime = [](PlayerApp* app) { g_trace.push_back("destroyRuntime"); Brw_Destroy(&app->browser); },
    .createControlRegistry = YES(createControlRegistry),
    .removeControlRegistry = UNDO(removeControlRegistry),
    .setupBrowser = UNDO(setupBrowser),
    .registerViewObjects = UNDO(registerViewObjects),
    .addRootCertificates = UNDO(addRootCertificates),
    .copySettingsToWork = UNDO(copySettingsToWork),
    .openSession = UNDO(openSession),
    .closeSession = UNDO(closeSession),
};

class PlayerAppTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // These globals outlive a test, so each one starts by clearing them.
    g_trace.clear();
    g_fail.clear();
    g_openResult = 0;
    g_recoverResult = 0;
    ResetInputFake();
    // Hook calls go into the same trace as the members, which lets the tests check their place
    // among them.
    InputFake().onInstall = [](const char* name) { g_trace.push_back(name); };
    // An override key left by an installer: every save must remove it.
    OsRegKey key = 0;
    ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Telquist_KvBW\\tmp\\BrowserPref", &key), OS_REG_OK);
    Os_RegCloseKey(key);
  }
  void TearDown() override {
    // Lifts the allocation cap even when a failed ASSERT left the test early, and before the base
    // fixture cleans up.
    Os_SetSysAllocCap(0);
    ShellTest::TearDown();
  }
  static bool SettingsSaved() {
    OsRegKey key = 0;
    bool saved = Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\Telquist\\KvWP10\\BrowserPref", &key) == OS_REG_OK;
    if (saved) Os_RegCloseKey(key);
    // Looks for the parent key, not just its BrowserPref, so the whole override branch has to be
    // gone.
    bool overrideGone = Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\Telquist_KvBW", &key) == OS_REG_NOT_FOUND;
    return saved && overrideGone;
  }
};

using Trace = std::vector<std::string>;

// Ends at the last step the tests make fail. recoverStore is absent because openStore answers 0
// here, and the session steps come later.
const Trace FORWARD = {"netStartup", "startRuntime", "newPolicy", "newStore", "openStore", "checkStore",
                       "loadFonts", "initRuntime", "createControlRegistry", "setupBrowser", "Nav_InstallHooks"};

// Each failing member in turn: the members up to it ran, then the undoing of exactly what was done,
// newest first; the engine window is gone and the settings were saved.
TEST_F(PlayerAppTest, EachFailingStepUndoesWhatWasDone) {
  struct Case {
    const char* fail;
    Trace undo;
  };
  // A failing member's own undo does not run: when loadFonts fails there is no releaseFonts. The
  // store is the exception to watch: closeStore pairs with newStore, so it runs even when
  // openStore fails. setupBrowser returns nothing and so has no case.
  const Case cases[] = {
      {"netStartup", {}},
      {"startRuntime", {"netCleanup"}},
      {"newPolicy", {"stopRuntime", "netCleanup"}},
      {"newStore", {"releasePolicy", "stopRuntime", "netCleanup"}},
      {"openStore", {"closeStore", "releasePolicy", "stopRuntime", "netCleanup"}},
      {"checkStore", {"closeStore", "releasePolicy", "stopRuntime", "netCleanup"}},
      {"loadFonts", {"closeStore", "releasePolicy", "stopRuntime", "netCleanup"}},
      {"initRuntime", {"releaseFonts", "closeStore", "releasePolicy", "stopRuntime", "netCleanup"}},
      {"createControlRegistry",
       {"destroyRuntime", "releaseFonts", "closeStore", "releasePolicy", "stopRuntime", "netCleanup"}},
      // The hooks were installed: the browser gives them back before the object goes.
      {"Nav_InstallHooks", {"removeControlRegistry", "destroyRuntime", "releaseFonts",
                            "closeStore", "releasePolicy", "stopRuntime", "netCleanup"}},
  };
  for (const Case& c : cases) {
    g_trace.clear();
    g_fail = c.fail;
    // The members consult g_fail and the hook installer consults the fake, so the name is given to
    // both.
    InputFake().fail = c.fail;
    // The save in the previous round removed the override key; without a new one the check below
    // would prove nothing.
    OsRegKey key = 0;
    Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Telquist_KvBW\\tmp\\BrowserPref", &key);
    Os_RegCloseKey(key);
    EXPECT_EQ(App_CreateWith(&RECORDING), nullptr) << c.fail;
    Trace expected;
    // The failing step itself belongs to the expected trace, so the loop stops after adding it.
    for (const std::string& name : FORWARD) {
      expected.push_back(name);
      if (name == c.fail) break;
    }
    expected.insert(expected.end(), c.undo.begin(), c.undo.end());
    EXPECT_EQ(g_trace, expected) << c.fail;
    EXPECT_TRUE(SettingsSaved()) << c.fail;
  }
}

TEST_F(PlayerAppTest, CreateRunsDestroyInOrderAndTheStoreRecovers) {
  g_openResult = -41;  // recoverable: recovery's answer is taken instead
  PlayerApp* app = App_CreateWith(&RECORDING);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(App_FromBrowser(&app->browser), app);
  EXPECT_EQ(Drv_IsStopped(&app->driver), 0);
  EXPECT_EQ(app->uiModeInEffect, -1);
  EXPECT_EQ(app->heapBlockSize, 3u << 20);  // "HeapSize" default 3
  Trace forward = g_trace;
  // Four members run before the store is opened, at indexes 0 to 3. Recovery follows directly at
  // 5.
  EXPECT_EQ(forward[4], "openStore");
  EXPECT_EQ(forward[5], "recoverStore");
  EXPECT_EQ(forward.back(), "openSession");
  // The handle is copied because the app must not be read after App_Destroy.
  OsWindow engine = app->engineWindow;
  EXPECT_EQ(Os_IsWindow(engine), 1);
  g_trace.clear();
  App_Destroy(app);
  // This is not the creation order simply reversed: the policy goes right after the hooks, ahead
  // of the registry and the browser, whereas a failed creation releases it after the store.
  const Trace destroy = {"closeSession", "Nav_Uninstall", "releasePolicy",
                         "removeControlRegistry", "destroyRuntime", "releaseFonts", "closeStore", "stopRuntime",
                         "netCleanup"};
  EXPECT_EQ(g_trace, destroy);
  EXPECT_EQ(Os_IsWindow(engine), 0);
  EXPECT_TRUE(SettingsSaved());

  g_openResult = -41;
  // Nonzero counts as failure here, so creation gives up and undoes everything down to the
  // network.
  g_recoverResult = 3;  // recovery failed
  g_trace.clear();
  EXPECT_EQ(App_CreateWith(&RECORDING), nullptr);
  EXPECT_EQ(g_trace.back(), "netCleanup");
}

TEST_F(PlayerAppTest, HeapSizeStepsDownAndBelowOneMegabyteFails) {
  OsRegKey key = 0;
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Telquist\\KvWP10\\BrowserPref", &key), OS_REG_OK);
  uint32_t ten = 10;
  Os_RegSetValue(key, "HeapSize", OS_REG_TYPE_NUMBER, &ten, 4);
  Os_RegCloseKey(key);
  // Ten megabytes are asked for but only six can be had, so creation has to settle for 6 << 20
  // bytes instead of failing.
  Os_SetSysAllocCap(6u << 20);
  PlayerApp* app = App_CreateWith(&RECORDING);
  Os_SetSysAllocCap(0);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->heapBlockSize, 6u << 20);
  App_Destroy(app);

  g_trace.clear();
  // One byte short of a megabyte, so even the smallest accepted heap cannot be had.
  Os_SetSysAllocCap((1u << 20) - 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(App_CreateWith(&RECORDING), nullptr);
  std::string shown = testing::internal::GetCapturedStderr();
  Os_SetSysAllocCap(0);
  EXPECT_NE(shown.find("Insufficient memory."), std::string::npos);
  EXPECT_TRUE(g_trace.empty());  // nothing after the heap ran
  // The settings are saved even though creation stopped before the first member.
  EXPECT_TRUE(SettingsSaved());
}

}  // namespace
