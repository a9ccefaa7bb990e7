#include "shell/winmain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_public_window.h"
#include "platform/os_thread.h"
#include "shell/string_table.h"
#include "shell/tests/shell_fixture.h"

namespace {

// A posted Ctrl+Q becomes command 40001, which closes the main window; its destruction ends the loop
// with code 0. Without Ctrl held, Q is an ordinary key.
TEST(WinMain, CtrlQClosesTheMainWindowAndEndsTheLoop) {
  ASSERT_EQ(App_InitInstance(), 1);
  OsWindow main = App_GetMainWindow();
  OsMessage plain = {main, OS_MSG_KEYDOWN, 'Q', 0};
  EXPECT_EQ(App_TranslateAccelerator(&plain), 0);
  Os_SetKeyState(OS_KEY_CONTROL, 1);
  ASSERT_EQ(Os_PostMessage(main, OS_MSG_KEYDOWN, 'Q', 0), 1);
  OsMessage message;
  int32_t got, rounds = 0;
  while ((got = Os_GetMessage(&message, 1000)) != -1 && ++rounds < 100)
    if (got == 1 && App_TranslateAccelerator(&message) == 0) Os_DispatchMessage(&message);
  Os_SetKeyState(OS_KEY_CONTROL, 0);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_EQ(Os_IsWindow(main), 0);
}

// A second start finds the running player by its main window, brings it to the front and ends;
// once that window is gone nothing finds it any more.
TEST_F(ShellTest, SecondInstanceFindsTheFirst) {
  ASSERT_EQ(App_InitInstance(), 1);
  const OsWindow main = App_GetMainWindow();
  EXPECT_EQ(App_InitInstance(), 0);
  OsMessage m;
  bool raised = false;
  for (int i = 0; i < 50 && !raised; i++)
    if (Os_GetMessage(&m, 10) == 1) raised = m.message == OS_MSG_BRING_TO_FRONT && m.window == main && m.wParam == 1;
  EXPECT_TRUE(raised);
  Os_DestroyWindow(main);
  while (Os_GetMessage(&m, 0) != 0) {
  }
  EXPECT_EQ(Os_FindPublicWindow("KvWIDGETSPLAYER", "KvWidgetsPlayer"), 0);
}

std::vector<OsMessage> g_desk;
intptr_t DeskRecorder(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_desk.push_back(OsMessage{window, message, wParam, lParam});
  return 0;
}

class CommandLineTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    app_ = static_cast<PlayerApp*>(std::calloc(1, sizeof(PlayerApp)));
    static bool registered = Os_RegisterWindowClass("TestDesk", DeskRecorder) != 0;
    ASSERT_TRUE(registered);
    app_->mainDialog = Os_CreateWindow("TestDesk", "desk");
    g_desk.clear();
    mkdir((root_ + "/Temp").c_str(), 0700);
  }
  void TearDown() override {
    Os_DestroyWindow(app_->mainDialog);
    std::free(app_);
    ShellTest::TearDown();
  }
  std::string Package(const std::string& name) {
    std::string path = root_ + "/Temp/" + name;
    std::ofstream(path) << "package";
    return path;
  }
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  PlayerApp* app_ = nullptr;
};

TEST_F(CommandLineTest, IdlePlayerTakesTheArgumentAndAsksTheDesktopToOpenIt) {
  App_SetUiFlag(app_, UI_HIDDEN, 1);
  App_OnCommandLine(app_, u"\"/My Documents/a b.wgt\" second");
  EXPECT_EQ(std::u16string(app_->argument), u"/My Documents/a b.wgt");
  EXPECT_EQ(app_->pendingArgument, 1);
  // The open is posted: the sender is answered before the install's question is asked.
  ASSERT_EQ(g_desk.size(), 1u);
  EXPECT_EQ(g_desk[0].message, WM_DESK_SHOW);
  EXPECT_EQ(g_desk[0].lParam, DESK_SHOW_CODE);
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
  ASSERT_EQ(g_desk.size(), 2u);
  EXPECT_EQ(g_desk[1].message, WM_DESK_OPENARG);
  g_desk.clear();
  App_SetUiFlag(app_, UI_HIDDEN, 0);
  app_->pendingArgument = 0;     // the desktop took it
  App_OnCommandLine(app_, u"");  // no argument: nothing to open
  EXPECT_EQ(app_->pendingArgument, 0);
  EXPECT_TRUE(g_desk.empty());
}

// A second start raises the player: a hidden one is shown again, a shown one is left as it is.
TEST_F(CommandLineTest, ASecondStartShowsAHiddenPlayer) {
  App_OnBringToFront(app_);
  EXPECT_TRUE(g_desk.empty());
  App_SetUiFlag(app_, UI_HIDDEN, 1);
  App_OnBringToFront(app_);
  ASSERT_EQ(g_desk.size(), 1u);
  EXPECT_EQ(g_desk[0].message, WM_DESK_SHOW);
  EXPECT_EQ(g_desk[0].lParam, DESK_SHOW_CODE);
}

TEST_F(CommandLineTest, BusyPlayerKeepsThePackageForTheNextStart) {
  const std::string package = Package("x.wgt");
  App_SetUiFlag(app_, UI_MODAL_DIALOG, 1);
  testing::internal::CaptureStderr();
  App_OnCommandLine(app_, Wide(package).c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Install on next start."), std::string::npos);
  // The user's file is copied, never moved: the copy is the player's own to delete.
  EXPECT_TRUE(Exists(package));
  std::ifstream copy(root_ + "/tmp00/x.wgt");
  std::string text;
  std::getline(copy, text);
  EXPECT_EQ(text, "package");
  EXPECT_EQ(app_->pendingArgument, 0);

  // Without ".wgt" (a web address, another file) nothing happens and nothing is said.
  const std::string other = Package("y.wdf");
  testing::internal::CaptureStderr();
  App_OnCommandLine(app_, Wide(other).c_str());
  App_OnCommandLine(app_, u"http://example.test/z");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(Exists(other));
  EXPECT_TRUE(g_desk.empty());
}

// An argument still pending makes the player busy; the new command line goes to tmp00/ and the
// pending one stays as it was.
TEST_F(CommandLineTest, PendingArgumentIsNotLostToANewOne) {
  App_OnCommandLine(app_, u"first.wgt");
  ASSERT_EQ(app_->pendingArgument, 1);
  const std::string package = Package("second.wgt");
  testing::internal::CaptureStderr();
  App_OnCommandLine(app_, Wide(package).c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Exists(root_ + "/tmp00/second.wgt"));
  EXPECT_EQ(std::u16string(app_->argument), u"first.wgt");
  EXPECT_EQ(app_->pendingArgument, 1);
}

}  // namespace
