// The settings working copy filled from the live settings and the engine preferences.
#include "shell/settings_work.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/player_app.h"
#include "shell/tests/shell_fixture.h"

namespace {

// Gives each test a heap-held PlayerApp whose live settings and engine preferences were loaded
// from an empty store, so a test changes just the fields it is about.
class SettingsWorkTest : public ShellTest {
 protected:
  void SetUp() override {
    // The base goes first because both loads below read the store it opens.
    ShellTest::SetUp();
    app_.reset(new PlayerApp{});
    Set_LoadBrowserPref(&app_->settings);
    Set_LoadEnginePrefs(&app_->enginePrefs, &app_->settings);
  }
  // Runs in the reverse order of SetUp: the loaded texts are freed while the app that holds them
  // still exists, and the data root goes last.
  void TearDown() override {
    Set_FreeEnginePrefs(&app_->enginePrefs);
    Set_FreeBrowserPref(&app_->settings);
    app_.reset();
    ShellTest::TearDown();
  }
  std::unique_ptr<PlayerApp> app_;
};

// The fields are written after loading, past the range rules of the load, so the fill is seen to
// copy numbers exactly as they stand.
TEST_F(SettingsWorkTest, TheFillCopiesTheSettingsWordsAndTexts) {
  BrowserPrefRecord& s = app_->settings;
  s.uiMode = 0;
  s.activeWgtNum = 7;
  s.heapSize = 9;
  s.netAccess = 1;
  s.dialUp = 1;
  s.dialUpConf = 2;
  s.browserInvocation = 3;
  s.extApp = 1;
  s.extPlugIn = 1;
  s.scriptExtObjects = 5;
  s.dialUpDisContTimeOut = 120;
  s.dialUpDisContAuto = 1;
  s.keyNavigation = 2;
  Str_WideTextSetCopy(&s.userName, u"alice");
  Str_WideTextSetCopy(&s.password, u"secret");
  Str_WideTextSetCopy(&s.bgImage, u"/img/bg.png");
  Desk_CopySettingsToWork(app_.get());
  const SettingsWorkingCopy& w = app_->work;
  EXPECT_EQ(w.uiMode, 0);
  EXPECT_EQ(w.activeWgtNum, 7);
  EXPECT_EQ(w.heapSize, 9);
  EXPECT_EQ(w.netAccess, 1);
  EXPECT_EQ(w.dialUp, 1);
  EXPECT_EQ(w.dialUpConf, 2);
  EXPECT_EQ(w.browserInvocation, 3);
  EXPECT_EQ(w.extApp, 1);
  EXPECT_EQ(w.extPlugIn, 1);
  EXPECT_EQ(w.scriptExtObjects, 5);
  EXPECT_EQ(w.dialUpDisContTimeOut, 120);
  EXPECT_EQ(w.dialUpDisContAuto, 1);
  EXPECT_EQ(w.keyNavigation, 2);
  EXPECT_EQ(std::u16string(w.userName), u"alice");
  EXPECT_EQ(std::u16string(w.password), u"secret");
  EXPECT_EQ(std::u16string(w.bgImage), u"/img/bg.png");
}

TEST_F(SettingsWorkTest, ATextOfTheWholeRoomOrMoreLeavesItsWorkingTextEmpty) {
  // One unit less than the room leaves place for the NUL and is copied whole. A text of the full
  // room has none, and the working text becomes empty rather than cut.
  const std::u16string fits(SETTINGS_WORK_TEXT - 1, u'a');
  const std::u16string tooLong(SETTINGS_WORK_TEXT, u'b');
  Str_WideTextSetCopy(&app_->settings.userName, fits.c_str());
  Str_WideTextSetCopy(&app_->settings.password, tooLong.c_str());
  // What an earlier fill left goes with the next one.
  app_->work.password[0] = u'x';
  Desk_CopySettingsToWork(app_.get());
  EXPECT_EQ(std::u16string(app_->work.userName), fits);
  EXPECT_EQ(std::u16string(app_->work.password), u"");
}

TEST_F(SettingsWorkTest, TheProxyComesFromAPendingOverrideElseFromTheEnginePreferences) {
  app_->enginePrefs.proxyUse = 1;
  // Unlike the user name, an overlong proxy address is cut: of these 300 characters the first 255
  // remain.
  const std::u16string longHost(300, u'h');
  Str_WideTextSetCopy(&app_->enginePrefs.proxyHost, longHost.c_str());
  app_->enginePrefs.proxyPort = 8080;
  Desk_CopySettingsToWork(app_.get());
  EXPECT_EQ(app_->work.proxyMode, 1);
  // At most 255 characters of the engine's address.
  EXPECT_EQ(std::u16string(app_->work.proxyAddress), longHost.substr(0, SETTINGS_WORK_TEXT - 1));
  EXPECT_EQ(app_->work.proxyPort, 8080);

  // The engine preferences keep their mode 1, long host and port 8080, so the new results show
  // that the override replaces all three values together.
  BrowserPrefRecord& s = app_->settings;
  s.proxyOverride = 1;
  s.proxyOverrideMode = 2;
  const std::u16string host = u"proxy.example.test";
  // copy() writes no terminator, so the NUL is set by hand at index 18, right after the 18
  // characters.
  host.copy(s.proxyOverrideAddress, host.size());
  s.proxyOverrideAddress[host.size()] = 0;
  s.proxyOverridePort = 3128;
  Desk_CopySettingsToWork(app_.get());
  EXPECT_EQ(app_->work.proxyMode, 2);
  EXPECT_EQ(std::u16string(app_->work.proxyAddress), host);
  EXPECT_EQ(app_->work.proxyPort, 3128);
}

}  // namespace
