// The about dialog's version text, the banner strip's rectangle and face, the property dialog's text
// and the one table of the desktop's dialogs.
#include <gtest/gtest.h>

#include <string>

#include "platform/os_dialog.h"
#include "shell/about_dialog.h"
#include "shell/banner_strip.h"
#include "shell/desktop_dialog.h"
#include "shell/menus.h"
#include "platform/os_menu.h"
#include "shell/tests/dialogs/dialogs_fixture.h"
#include "shell/ui_helpers.h"
#include "shell/widget_manager.h"
#include "widgets/store_object.h"

namespace {

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

using BannerTest = DialogsTest;

// The strip's rectangle by screen class, orientation and mode; the work area starts below the
// 26-pixel task bar on every screen.
TEST_F(BannerTest, RectFollowsScreenClassOrientationAndMode) {
  AppRect area{};
  App_GetWorkArea(&area);
  const int32_t top = area.top;
  struct Case {
    int32_t screenClass, orientation, adMode;
    AppRect expected;
  };
  const Case cases[] = {
      {0, 0, 1, {0, top, 240, top + 34}},          {0, 1, 1, {0, top, 320, top + 34}},
      {0, 0, 2, {0, 286 - top, 240, 320 - top}},   {0, 1, 2, {0, 206 - top, 320, 240 - top}},
      {1, 0, 2, {0, 366 - top, 240, 400 - top}},   {3, 1, 1, {0, top, 800, top + 62}},
      {3, 0, 2, {0, 738 - top, 480, 800 - top}},   {6, 2, 2, {0, 282 - top, 320, 320 - top}},
      {7, 2, 1, {0, top, 480, top + 62}},          {4, 0, 1, {0, top, 240, top + 34}},
      {0, 0, 0, {0, 0, 0, 0}},                     {0, 0, 3, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    app_->screenClass = c.screenClass;
    app_->orientation = c.orientation;
    app_->settings.adMode = c.adMode;
    AppRect r{};
    Banner_GetRect(app_, &r);
    EXPECT_EQ(r.left, c.expected.left) << c.screenClass << "/" << c.orientation << "/" << c.adMode;
    EXPECT_EQ(r.top, c.expected.top) << c.screenClass << "/" << c.orientation << "/" << c.adMode;
    EXPECT_EQ(r.right, c.expected.right) << c.screenClass << "/" << c.orientation << "/" << c.adMode;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.screenClass << "/" << c.orientation << "/" << c.adMode;
  }
}

// AdCnt 2 with AdColor 1: two light logos on white, each centred in its half, the edge line along
// the bottom of a top strip; the face is the golden. A bottom strip has its line along the top.
TEST_F(BannerTest, TwoLightLogosOnWhiteEachCentredInItsHalf) {
  app_->screenClass = 0;
  app_->settings.adMode = 1;
  app_->settings.adCnt = 2;
  app_->settings.adColor = 1;
  ASSERT_EQ(Banner_Create(app_, 0), 1);
  ASSERT_NE(app_->banner, nullptr);
  ASSERT_NE(app_->banner->lightLogo, nullptr);
  ASSERT_NE(app_->banner->darkLogo, nullptr);
  const int32_t width = 240, height = 34;
  OsDib* dib = Os_CreateDibSection(width, height, 32);
  OsDc* dc = Os_CreateDibDc(dib);
  Banner_Paint(app_->banner, dc, width, height);
  for (int32_t x = 0; x < width; ++x) ASSERT_EQ(Os_GetPixel(dc, x, height - 1), BANNER_EDGE_COLOUR) << x;
  EXPECT_EQ(Os_GetPixel(dc, 0, 0), 0xFFFFFFu);
  // The ink of each half lies centred in it: as far from the half's left as from its right.
  for (int32_t half = 0; half < 2; ++half) {
    int32_t first = -1, last = -1;
    for (int32_t x = half * width / 2; x < (half + 1) * width / 2; ++x)
      for (int32_t y = 0; y < height - 1; ++y)
        if (Os_GetPixel(dc, x, y) != 0xFFFFFFu) {
          if (first < 0) first = x;
          last = x;
        }
    ASSERT_GE(first, 0) << half;
    const int32_t left = first - half * width / 2, right = (half + 1) * width / 2 - 1 - last;
    EXPECT_LE(std::abs(left - right), 1) << half;
  }
  EXPECT_EQ(CompareGolden("banner_two_light", dc, width, height), 0);
  app_->settings.adMode = 2;
  app_->settings.adColor = 2;
  app_->settings.adCnt = 1;
  Banner_Paint(app_->banner, dc, width, height);
  EXPECT_EQ(Os_GetPixel(dc, 5, 0), BANNER_EDGE_COLOUR);
  EXPECT_EQ(Os_GetPixel(dc, 5, height - 1), 0u);
  Os_DeleteDc(dc);
  Os_DeleteDib(dib);
  Banner_Destroy(app_);
  EXPECT_EQ(app_->banner, nullptr);
}

// With AdMode 0 the strip never shows; with a mode it shows at its rectangle, and hides again.
TEST_F(BannerTest, ShowsOnlyWithAnAdvertisingMode) {
  app_->settings.adMode = 0;
  ASSERT_EQ(Banner_Create(app_, 0), 1);
  const OsWindow strip = app_->banner->window;
  Banner_Show(app_->banner, 1);
  EXPECT_EQ(Os_IsWindowVisible(strip), 0);
  app_->settings.adMode = 2;
  Banner_Show(app_->banner, 1);
  EXPECT_EQ(Os_IsWindowVisible(strip), 1);
  int32_t l = 0, t = 0, r = 0, b = 0;
  Os_GetWindowRect(strip, &l, &t, &r, &b);
  AppRect expected{};
  Banner_GetRect(app_, &expected);
  EXPECT_EQ(t, expected.top);
  EXPECT_EQ(b - t, 34);
  Banner_Show(app_->banner, 0);
  EXPECT_EQ(Os_IsWindowVisible(strip), 0);
  Banner_Show(nullptr, 1);  // no strip: nothing
  Banner_Destroy(app_);
}

// The version text: the player's name, the version `tobrel --version` prints, the platform's mark.
TEST(AboutText, VersionTextCarriesNameAndVersion) {
  char16_t text[64] = {};
  About_BuildVersionText(text, 64);
  EXPECT_EQ(Narrow(text), std::string("Tobrel ") + TOBREL_VERSION + "-LXPRO-R001 ");
  char16_t small[8] = {};
  About_BuildVersionText(small, 8);
  EXPECT_EQ(Narrow(small), "Tobrel ");
}

// The about dialog over the desktop: its title, version and product lines, the "OK" bar in place of
// the desktop's while it runs and the desktop's back after OK; a logo that cannot be had fails it
// with "Error occured." and code 0x10000008.
OsWindow g_about = 0;
std::u16string g_version;
uint32_t PressOk() {
  const OsWindow dialog = Os_GetActiveWindow();
  if (dialog != 0 && Os_GetDlgItem(dialog, ABOUT_ID_VERSION) != 0 && g_about == 0) {
    g_about = dialog;
    char16_t text[64] = {};
    Os_GetDlgItemText(dialog, ABOUT_ID_VERSION, text, 64);
    g_version = text;
    Os_PostMessage(dialog, OS_MSG_COMMAND, MENU_BTN_OK, 0);
  }
  return 0;
}

using AboutTest = DialogsTest;

TEST_F(AboutTest, RunsOverTheDesktopAndGivesItsBarBack) {
  DesktopRecord desk{};
  desk.application = app_;
  app_->mainDialog = MakeDesk(&desk);
  desk.menuBar = reinterpret_cast<intptr_t>(Menu_CreateBar(app_->mainDialog, MENU_BAR_MAIN));
  ASSERT_NE(desk.menuBar, 0);
  Os_SetModalIdleHook(PressOk);
  g_about = 0;
  EXPECT_EQ(About_Run(app_), 1);
  Os_SetModalIdleHook(nullptr);
  ASSERT_NE(g_about, 0u);
  char16_t expected[64] = {};
  About_BuildVersionText(expected, 64);
  EXPECT_EQ(g_version, std::u16string(expected));
  EXPECT_EQ(Os_IsWindow(g_about), 0);
  EXPECT_EQ(app_->currentDialog, 0u);
  EXPECT_NE(desk.menuBar, 0);  // the desktop's bar is back
  Os_DestroyMenuBar(reinterpret_cast<OsMenuBar*>(desk.menuBar));

  // Without memory for the logo's pixels the dialog does not come up.
  desk.menuBar = 0;
  Os_SetDebugGdiFailAt(1, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(About_Run(app_), -1);
  const std::string said = testing::internal::GetCapturedStderr();
  Os_SetDebugGdiFailAt(0, 0);
  EXPECT_NE(said.find("Error occured."), std::string::npos) << said;
  EXPECT_NE(said.find("10000008"), std::string::npos) << said;
  EXPECT_EQ(app_->currentDialog, 0u);
  Os_SetWindowData(app_->mainDialog, 0);
  Os_DestroyWindow(app_->mainDialog);
  app_->mainDialog = 0;
}

using PropertyTest = DialogsTest;

// The rows of a widget without a window: its configuration, sizes from it, an empty license shows
// its label alone, rows apart by a blank line and none after the last; a long row is cut at 255.
TEST_F(PropertyTest, RowsComeFromTheConfiguration) {
  const std::string longText(400, 'd');
  const int32_t id = Install(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<widget xmlns=\"http://www.w3.org/ns/widgets\" id=\"http://t/p\" "
      "version=\"1.2\" width=\"200\" height=\"150\">\n  <name>Prop</name>\n  <description>" + longText +
          "</description>\n  <author url=\"http://a.example\" email=\"a@example\">Ann</author>\n</widget>\n",
      "p.wgt");
  WidgetRecord* record = nullptr;
  ASSERT_EQ(Wst_FindWidgetById(store_, id, &record), 0);
  PropertyRecord r{};
  r.application = app_;
  r.store = store_;
  r.record = record;
  ASSERT_EQ(Prop_FillText(&r), 0);  // no text box: the package is loaded, nothing else
  std::u16string text(4096, u'\0');
  const int32_t n = Prop_BuildText(&r, text.data(), 4096);
  text.resize(static_cast<size_t>(n));
  const std::string description = "Description: " + longText.substr(0, 255 - 13);
  const std::string expected = "Name: Prop\r\n\r\nVersion: 1.2\r\n\r\nProfile: \r\n\r\nSize: \r\n\r\n"
                               "Width/Height: 200/150\r\n\r\nMax Width/Height: \r\n\r\n" + description +
                               "\r\n\r\nAuthor: Ann\r\n\r\nAuthor Web address: http://a.example\r\n\r\n"
                               "Author E-mail address: a@example\r\n\r\nLicense: \r\n\r\nLicense Web address: ";
  EXPECT_EQ(Narrow(text.c_str()), expected);
  // A widget the store does not have shows nothing: the command does nothing over no window.
  EXPECT_EQ(Desk_ShowWidgetProperty(0, 0), 0);
}

// The widget manager and the shell's dialogs fill one table: a dialog installed before the
// manager's commands keeps its slot (the manager's table has it null).
int32_t g_aboutRuns = 0;
using DialogTable = DialogsTest;

TEST_F(DialogTable, ManagerAndShellDialogsShareOneTable) {
  g_aboutRuns = 0;
  PlayerApp* app = static_cast<PlayerApp*>(std::calloc(1, sizeof(PlayerApp)));
  DesktopRecord rec{};
  rec.application = app;
  const OsWindow desk = MakeDesk(&rec);
  ASSERT_NE(desk, 0u);
  app->mainDialog = desk;
  Desk_SetDialogOps(nullptr);
  static const DeskDialogOps about = {.runManager = nullptr, .runSettings = nullptr,
                                      .runAbout = [](PlayerApp*) { ++g_aboutRuns; }, .runProperty = nullptr};
  Desk_SetDialogOps(&about);
  Mgr_InstallDesktopCommands();
  EXPECT_EQ(Desk_OnCommand(desk, DESK_CMD_ABOUT, 0), 1);
  EXPECT_EQ(g_aboutRuns, 1);
  EXPECT_EQ(App_TestUiFlags(app, UI_MODAL_DIALOG), 0u);
  EXPECT_EQ(Desk_OnCommand(desk, DESK_CMD_UPDATE, 0), 1);  // the manager's: headless, it shows nothing
  EXPECT_EQ(rec.managerRuns, 1);
  Desk_SetDialogOps(nullptr);
  EXPECT_EQ(Desk_OnCommand(desk, DESK_CMD_ABOUT, 0), 1);
  EXPECT_EQ(g_aboutRuns, 1);
  Os_SetWindowData(desk, 0);
  Os_DestroyWindow(desk);
  std::free(app);
}

}  // namespace
