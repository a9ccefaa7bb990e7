// The settings dialog's pages over the working copy, its run from page to page, and the working
// copy applied to the live settings and saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/os_dialog.h"
#include "platform/os_menu.h"
#include "platform/os_registry.h"
#include "shell/menus.h"
#include "shell/settings_dialog.h"
#include "shell/settings_work.h"
#include "shell/shell_images.h"
#include "shell/widget_list.h"
#include "shell/tests/dialogs/dialogs_fixture.h"

namespace {

class SettingsDialogTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    Set_LoadEnginePrefs(&app_->enginePrefs, &app_->settings);
    Desk_CopySettingsToWork(app_);
  }
  void TearDown() override {
    Os_SetModalIdleHook(nullptr);
    unsetenv("TOBREL_PLATFORM_TYPE");
    DialogsTest::TearDown();
  }
  // A page as a modeless dialog; the record, or null.
  SettingsPageRecord* Open(int32_t page) {
    const SettingsDialogRequest request = {app_, 0, page};
    const OsWindow dialog = Os_CreateDialog(Set_PageTemplate(page), 0, Set_PageProc, reinterpret_cast<intptr_t>(&request));
    return dialog != 0 ? Set_GetPage(dialog) : nullptr;
  }
  static void Select(SettingsPageRecord* p, int32_t id, int32_t index) {
    Os_SendDlgItemMessage(p->dialog, id, OS_CB_SETCURSEL, static_cast<uintptr_t>(index), 0);
  }
  static int32_t Selected(SettingsPageRecord* p, int32_t id) {
    return static_cast<int32_t>(Os_SendDlgItemMessage(p->dialog, id, OS_CB_GETCURSEL, 0, 0));
  }
  static void Check(SettingsPageRecord* p, int32_t id, bool on) {
    Os_CheckDlgButton(p->dialog, id, on ? OS_BST_CHECKED : OS_BST_UNCHECKED);
  }
};

// The minutes list stores minutes x 60000: 15 becomes 900000. Values of a page reach the working
// copy when the page is left, and the next visit of the page shows them.
TEST_F(SettingsDialogTest, PageSwitchesKeepTheValues) {
  SettingsPageRecord* network = Open(SET_PAGE_NETWORK);
  ASSERT_NE(network, nullptr);
  Check(network, SET_ID_DISCONNECT_AUTO, true);
  Select(network, SET_ID_DISCONNECT_MINUTES, 10);  // 15
  Check(network, SET_ID_PROXY, true);
  Os_SetDlgItemText(network->dialog, SET_ID_PROXY_PORT, u"3128");
  EXPECT_EQ(Set_PageCommand(network, DESK_CMD_PAGE_NETWORK, 0), 0);  // the page itself: nothing
  EXPECT_EQ(Set_PageCommand(network, DESK_CMD_PAGE_USER, 0), SET_RESULT_PAGE + SET_PAGE_USER);
  EXPECT_EQ(app_->work.dialUpDisContTimeOut, 900000);
  EXPECT_EQ(app_->work.dialUpDisContAuto, 1);
  EXPECT_EQ(app_->work.proxyMode, 1);
  EXPECT_EQ(app_->work.proxyPort, 3128);
  EXPECT_EQ(app_->settings.dialUpDisContTimeOut == 900000 && app_->settings.proxyUseSpec == 1, false);
  SettingsPageRecord* again = Open(SET_PAGE_NETWORK);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Selected(again, SET_ID_DISCONNECT_MINUTES), 10);
  EXPECT_EQ(Os_IsDlgButtonChecked(again->dialog, SET_ID_PROXY), OS_BST_CHECKED);
  EXPECT_NE(Os_IsWindowEnabled(Os_GetDlgItem(again->dialog, SET_ID_PROXY_ADDRESS)), 0);
  EXPECT_EQ(Set_PageCommand(again, DESK_CMD_PAGE_CANCEL, 0), SET_RESULT_CANCEL);
}

// The lists' bounds: memory 1 to 10 selected by HeapSize; the open-widgets list from the widgets
// open (none here: from 1) to 10.
TEST_F(SettingsDialogTest, ListsOfferTheirRanges) {
  app_->work.heapSize = 3;
  app_->work.activeWgtNum = 4;
  SettingsPageRecord* general = Open(SET_PAGE_GENERAL);
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(Os_SendDlgItemMessage(general->dialog, SET_ID_HEAPSIZE, OS_CB_GETCOUNT, 0, 0), 10);
  EXPECT_EQ(Selected(general, SET_ID_HEAPSIZE), 2);
  EXPECT_EQ(Os_SendDlgItemMessage(general->dialog, SET_ID_ACTIVE_WIDGETS, OS_CB_GETCOUNT, 0, 0), 10);
  EXPECT_EQ(Selected(general, SET_ID_ACTIVE_WIDGETS), 3);
  Select(general, SET_ID_UIMODE, 0);
  EXPECT_EQ(Set_PageCommand(general, SET_ID_UIMODE, OS_CBN_SELCHANGE), 0);
  EXPECT_EQ(Os_IsWindowEnabled(Os_GetDlgItem(general->dialog, SET_ID_BGIMAGE)), 0);
  EXPECT_EQ(Set_PageCommand(general, DESK_CMD_PAGE_CANCEL, 0), SET_RESULT_CANCEL);
}

// With three widgets open the open-widgets list offers 3 to 10; a choice below is read as 3.
TEST_F(SettingsDialogTest, OpenWidgetsListStartsAtTheWidgetsOpen) {
  ASSERT_EQ(List_InitWords(&app_->widgets), 1);
  std::vector<WidgetViewEntry*> entries;
  for (int32_t i = 0; i < 3; ++i) {
    entries.push_back(App_NewWidgetViewEntry());
    ASSERT_EQ(App_WidgetListAdd(&app_->widgets, entries.back()), 1);
  }
  app_->work.activeWgtNum = 5;
  SettingsPageRecord* general = Open(SET_PAGE_GENERAL);
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(Os_SendDlgItemMessage(general->dialog, SET_ID_ACTIVE_WIDGETS, OS_CB_GETCOUNT, 0, 0), 8);
  EXPECT_EQ(Selected(general, SET_ID_ACTIVE_WIDGETS), 2);
  char16_t first[8] = {};
  Os_SendDlgItemMessage(general->dialog, SET_ID_ACTIVE_WIDGETS, OS_CB_GETLBTEXT, 0, reinterpret_cast<intptr_t>(first));
  EXPECT_EQ(std::u16string(first), u"3");
  Select(general, SET_ID_ACTIVE_WIDGETS, -1);
  EXPECT_EQ(Set_PageCommand(general, DESK_CMD_PAGE_NETWORK, 0), SET_RESULT_PAGE + SET_PAGE_NETWORK);
  EXPECT_EQ(app_->work.activeWgtNum, 3);
  Arena_DestroyPool(&app_->widgets);
  for (WidgetViewEntry* entry : entries) App_FreeWidgetViewEntry(entry);
}

// A background file from 1 byte to BkImgMaxSize kilobytes is taken; one byte more, or an empty one,
// is refused. Only a file the image decoders know is a background image.
TEST_F(SettingsDialogTest, BackgroundFileLimitsAndDecoders) {
  app_->settings.bkImgMaxSize = 400;
  EXPECT_EQ(Set_BackgroundFileFits(app_, 400 * 1024), 1);
  EXPECT_EQ(Set_BackgroundFileFits(app_, 1), 1);
  EXPECT_EQ(Set_BackgroundFileFits(app_, 400 * 1024 + 1), 0);
  EXPECT_EQ(Set_BackgroundFileFits(app_, 500 * 1024), 0);
  EXPECT_EQ(Set_BackgroundFileFits(app_, 0), 0);
  const std::string png = root_ + "/bg.png", text = root_ + "/bg.txt";
  const ShellImageResource* image = App_FindImageResource(262);
  ASSERT_NE(image, nullptr);
  std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(image->data), image->length);
  std::ofstream(text) << "no picture";
  SettingsPageRecord* general = Open(SET_PAGE_GENERAL);
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(Set_TestBackgroundImage(general, std::u16string(png.begin(), png.end()).c_str()), 1);
  EXPECT_EQ(Set_TestBackgroundImage(general, std::u16string(text.begin(), text.end()).c_str()), 0);
  // OK with the undecodable file in widget-desktop mode: the field is cleared, string 402 shown.
  Select(general, SET_ID_UIMODE, 1);
  Os_SetDlgItemText(general->dialog, SET_ID_BGIMAGE, std::u16string(text.begin(), text.end()).c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(Set_PageCommand(general, MENU_BTN_OK, 0), SET_RESULT_OK);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Cannot set background image."), std::string::npos) << said;
  EXPECT_EQ(app_->work.bgImage[0], 0);
  EXPECT_EQ(app_->work.uiMode, 1);
}

// OK with another heap size: the restart notice; on a Smartphone the page's OK button does
// nothing while the menu bar's OK confirms.
TEST_F(SettingsDialogTest, HeapSizeChangeShowsTheRestartNoticeAndSmartphoneOk) {
  app_->settings.heapSize = 3;
  app_->work.heapSize = 3;
  SettingsPageRecord* general = Open(SET_PAGE_GENERAL);
  ASSERT_NE(general, nullptr);
  Select(general, SET_ID_HEAPSIZE, 4);
  setenv("TOBREL_PLATFORM_TYPE", "1", 1);
  EXPECT_EQ(Set_PageCommand(general, OS_ID_OK, 0), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Set_PageCommand(general, MENU_BTN_OK, 0), SET_RESULT_OK);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Please restart Tobrel to apply settings."), std::string::npos) << said;
  EXPECT_EQ(app_->work.heapSize, 5);
  EXPECT_EQ(app_->settings.heapSize, 3);  // the live value waits for the next start
  SettingsPageRecord* same = Open(SET_PAGE_GENERAL);
  testing::internal::CaptureStderr();
  app_->settings.heapSize = 5;
  EXPECT_EQ(Set_PageCommand(same, MENU_BTN_OK, 0), SET_RESULT_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Please restart"), std::string::npos);
}

// The whole dialog, driven between its loop's messages: a change on the Network page then OK (the
// soft key) applies it and saves it (the settings file read back); Cancel changes nothing and saves nothing.
std::vector<std::function<void(OsWindow)>> g_steps;
uint32_t Drive() {
  const OsWindow page = Os_GetActiveWindow();
  if (!g_steps.empty() && page != 0 && Set_GetPage(page) != nullptr) {
    auto step = g_steps.front();
    g_steps.erase(g_steps.begin());
    step(page);
  }
  return 0;
}

TEST_F(SettingsDialogTest, OkAppliesAndSavesCancelChangesNothing) {
  app_->settings.netAccess = app_->settings.netAccessEffective = 1;
  app_->settings.dialUp = 0;
  Os_SetModalIdleHook(Drive);
  auto command = [](uint32_t id) {
    return [id](OsWindow page) { Os_PostMessage(page, OS_MSG_COMMAND, id, 0); };
  };
  // The General page offers key navigation, the virtual pointer's switch.
  g_steps = {[](OsWindow page) { Os_CheckDlgButton(page, SET_ID_KEY_NAVIGATION, OS_BST_CHECKED); },
             command(DESK_CMD_PAGE_NETWORK),
             [](OsWindow page) { Os_CheckDlgButton(page, SET_ID_DIALUP, OS_BST_CHECKED); },
             command(DESK_CMD_PAGE_SECURITY),
             [](OsWindow page) { Os_CheckDlgButton(page, SET_ID_NET_ACCESS, OS_BST_UNCHECKED); },
             // The left soft key: the page bar's OK.
             [](OsWindow page) { Os_PostMessage(page, OS_MSG_KEYDOWN, OS_VK_F1, 0); }};
  const SettingsDialogRequest request = {app_, 0, SET_PAGE_GENERAL};
  EXPECT_EQ(Set_RunSettingsDialog(0, &request), SET_RESULT_OK);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(app_->settings.dialUp, 1);
  EXPECT_EQ(app_->settings.netAccess, 0);
  EXPECT_EQ(app_->settings.netAccessEffective, 0);
  EXPECT_EQ(app_->settings.keyNavigation, 1);
  EXPECT_EQ(App_TestUiFlags(app_, UI_MODAL_DIALOG), 0u);
  BrowserPrefRecord saved{};
  Set_LoadBrowserPref(&saved);
  EXPECT_EQ(saved.dialUp, 1);
  EXPECT_EQ(saved.netAccess, 0);
  Set_FreeBrowserPref(&saved);

  const std::string before = ReadStoreFile();
  g_steps = {command(DESK_CMD_PAGE_NETWORK),
             [](OsWindow page) { Os_CheckDlgButton(page, SET_ID_DIALUP, OS_BST_UNCHECKED); },
             command(DESK_CMD_PAGE_CANCEL)};
  EXPECT_EQ(Set_RunSettingsDialog(0, &request), SET_RESULT_CANCEL);
  EXPECT_EQ(app_->settings.dialUp, 1);
  EXPECT_EQ(ReadStoreFile(), before);
}

// Applying: a pending proxy override shown by the pages is what the engine preferences carry
// afterwards, and the override is gone; the texts become the settings'.
TEST_F(SettingsDialogTest, ApplyTakesTheOverridesProxyAndClearsIt) {
  app_->settings.proxyOverride = 1;
  app_->settings.proxyOverrideMode = 1;
  std::u16string host = u"proxy.example";
  std::copy(host.begin(), host.end(), app_->settings.proxyOverrideAddress);
  app_->settings.proxyOverridePort = 8081;
  Desk_CopySettingsToWork(app_);
  EXPECT_EQ(app_->work.proxyPort, 8081);
  std::u16string name = u"ann";
  std::copy(name.begin(), name.end(), app_->work.userName);
  Desk_ApplyWorkSettings(app_);
  EXPECT_EQ(app_->settings.proxyOverride, 0);
  EXPECT_EQ(app_->settings.proxyUseSpec, 1);
  EXPECT_EQ(app_->enginePrefs.proxyUse, 1);
  EXPECT_EQ(app_->enginePrefs.proxyPort, 8081);
  ASSERT_NE(app_->enginePrefs.proxyHost.text, nullptr);
  EXPECT_EQ(std::u16string(app_->enginePrefs.proxyHost.text), host);
  ASSERT_NE(app_->settings.userName.text, nullptr);
  EXPECT_EQ(std::u16string(app_->settings.userName.text), name);
}

}  // namespace
