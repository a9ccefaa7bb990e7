/*
 * Checks the operating-system services of the program by calling them and comparing results:
 * screen classes, the wait cursor, starting a browser, open commands, the .wgt association, ini
 * numbers and proxy texts. The tests that touch the registry run on the shell fixture. They first
 * write a value, mostly through PutDefault, and then call the service that reads it back. The
 * browser test goes furthest: it registers a script as the browser, lets the service start it, and
 * reads what arguments arrived from a file.
 */
#include "shell/os_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/os_process.h"
#include "platform/os_screen.h"
#include "shell/tests/shell_fixture.h"

namespace {

using OsServicesTest = ShellTest;

// Sizes are in bytes and include the terminator, so a text of 2 units is stored with (2 + 1) * 2 =
// 6 bytes. A failed ASSERT leaves only this helper; the calling test runs on.
void PutDefault(int32_t root, const char* path, const std::u16string& text) {
  OsRegKey key = 0;
  ASSERT_EQ(Os_RegCreateKey(root, path, &key), OS_REG_OK);
  ASSERT_EQ(Os_RegSetValue(key, "", OS_REG_TYPE_TEXT, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2)),
            OS_REG_OK);
  Os_RegCloseKey(key);
}

// Widens byte by byte without decoding, so it is right only for ASCII text such as the paths used
// here.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(OsServices, ScreenClassesAndOrientation) {
  struct Case {
    int32_t w, h, screenClass, orientation;
  };
  // The class does not depend on which side is longer: 240x320 and 320x240 both give 0, and only
  // the orientation tells them apart. A square counts as upright (0). Sizes outside the known ones
  // give class 8 with orientation 2, even when they are plainly upright like 320x480.
  const Case cases[] = {{240, 320, 0, 0}, {320, 240, 0, 1}, {400, 240, 1, 1}, {480, 640, 2, 0}, {640, 480, 2, 1},
                        {480, 800, 3, 0}, {800, 600, 4, 1}, {240, 240, 5, 0}, {320, 320, 6, 0}, {480, 480, 7, 0},
                        {600, 1024, 8, 2}, {320, 480, 8, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(App_ClassifyScreenSize(c.w, c.h), c.screenClass) << c.w << "x" << c.h;
    EXPECT_EQ(App_OrientationOf(c.w, c.h), c.orientation) << c.w << "x" << c.h;
  }
  int32_t w = 0, h = 0;
  // The whole text must be two positive numbers joined by a small x. A missing side, a third
  // number, a zero, a sign or a leading blank is refused with 0.
  for (const char* bad : {"", "320", "320x", "x480", "320x480x", "0x480", "320X480", "99999x1", "-1x5", " 320x480"})
    EXPECT_EQ(Os_ParseScreenSize(bad, &w, &h), 0) << bad;
  ASSERT_EQ(Os_ParseScreenSize("320x480", &w, &h), 1);
  // Setting the size also publishes it in the environment, and the variant without arguments
  // classifies the size set here.
  ASSERT_EQ(Os_SetScreenSize(w, h), 1);
  EXPECT_EQ(App_ClassifyScreen(), APP_SCREEN_UNSUPPORTED);
  EXPECT_STREQ(getenv("TOBREL_SCREEN"), "320x480");
  ASSERT_EQ(Os_SetScreenSize(240, 320), 1);
  App_SetMenuBarHeight(26);
  AppRect area;
  App_GetWorkArea(&area);
  EXPECT_EQ(area.left, 0);
  EXPECT_EQ(area.top, OS_TASKBAR_HEIGHT);
  // The menu bar is taken off the bottom, 320 - 26 = 294, and the taskbar off the top. The Ex call
  // with 1 gives the top strip back.
  EXPECT_EQ(area.bottom, 320 - 26);
  App_GetWorkAreaEx(&area, 1);
  EXPECT_EQ(area.top, 0);
  // The height outlives the call that set it, so it is put back to 0 for whatever test runs next.
  App_SetMenuBarHeight(0);
}

// Waits nest: two starts and one end leave depth 1. One end too many stays at 0 instead of going
// to -1, which would swallow the next start.
TEST(OsServices, WaitCursorLevels) {
  App_WaitCursor(1);
  App_WaitCursor(1);
  App_WaitCursor(0);
  EXPECT_EQ(App_WaitCursorDepth(), 1);
  App_WaitCursor(0);
  App_WaitCursor(0);
  EXPECT_EQ(App_WaitCursorDepth(), 0);
}

// The browser's open command starts a test program with an argument vector: an address with a
// quote and blanks arrives as one argument, and no shell ever sees it.
TEST_F(OsServicesTest, StartBrowserHandsTheAddressOverAsOneArgument) {
  const std::string program = root_ + "/browser.exe";
  const std::string out = root_ + "/args.txt";
  {
    std::ofstream script(program);
    // The script prints each argument in brackets on its own line. It writes to a .tmp name and
    // renames at the end, so the waiting loop below cannot read a half-written file. The inner
    // block closes the stream before the script is run.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << out << ".tmp'\nmv '" << out
           << ".tmp' '" << out << "'\n";
  }
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  auto run = [&](const std::u16string& command, const std::string& address) -> std::string {
    // The former run's output must go first, or the wait below would end at once on old text.
    unlink(out.c_str());
    PutDefault(OS_REG_ROOT_CLASSES, "http\\shell\\open\\command", command);
    if (App_StartBrowser(address.c_str(), static_cast<int32_t>(address.size())) != 1) return "not started";
    // Waits at most 500 * 10 ms = 5 s. If the file never appears, the text read is empty and the
    // comparison fails.
    for (int i = 0; i < 500 && access(out.c_str(), F_OK) != 0; ++i) usleep(10000);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // The quote would end the quoted argument if the command were split after the address is filled
  // in, and the $(...) would run if a shell saw it.
  const std::string nasty = "http://x/\" a b; $(touch pwned) '%s";
  EXPECT_EQ(run(u"\"" + Wide(program) + u"\" \"%1\"", nasty), "[" + nasty + "]\n");
  // The placeholder is also replaced inside a longer argument, and the arguments before it are
  // kept.
  EXPECT_EQ(run(u"\"" + Wide(program) + u"\" -new \"url=%1\"", "http://y/"), "[-new]\n[url=http://y/]\n");
  EXPECT_EQ(run(u"\"" + Wide(program) + u"\"", "http://z/ q"), "[http://z/ q]\n");  // no "%1"
  // A line break in the address, or an address of 260 characters, is refused before anything
  // starts.
  EXPECT_EQ(run(u"\"" + Wide(program) + u"\" \"%1\"", "http://x/\nnext"), "not started");
  EXPECT_EQ(run(u"\"" + Wide(program) + u"\" \"%1\"", std::string(260, 'a')), "not started");
  EXPECT_EQ(access((root_ + "/pwned").c_str(), F_OK), -1);
  while (Os_ProcessPendingCount() > 0 && Os_ProcessReap() >= 0) usleep(10000);
}

TEST_F(OsServicesTest, OpenCommandStaysWithinTheValueRead) {
  char16_t command[260], program[8];
  // The opening quote is never closed, so the search for its end has to stop at the end of the
  // value. The path comes back without the quote and the rest is empty.
  PutDefault(OS_REG_ROOT_CLASSES, "a\\shell\\open\\command", u"\"/bin/b.exe");  // nothing after ".exe"
  ASSERT_EQ(App_GetShellOpenCommand("a", command, program, 8), 1);
  EXPECT_EQ(std::u16string(command), u"/bin/b.exe");
  EXPECT_EQ(std::u16string(program), u"");
  PutDefault(OS_REG_ROOT_CLASSES, "a\\shell\\open\\command", u"\"/bin/b.exe\" a long template");
  ASSERT_EQ(App_GetShellOpenCommand("a", command, program, 8), 1);
  // Seven characters and the terminator fill the 8 units.
  EXPECT_EQ(std::u16string(program), u"a long ");  // cut to its 8 units
  EXPECT_EQ(App_GetShellOpenCommand("missing", command, program, 8), 0);
  EXPECT_EQ(App_GetShellOpenCommand("a", nullptr, program, 8), 0);
}

TEST_F(OsServicesTest, WgtAssociationAndTheBrowsersList) {
  // Each pair is the list before and after registering. The second already holds .wgt, so nothing
  // is appended twice.
  const std::u16string lists[][2] = {{u".htm:.html:", u".htm:.html:.wgt:"}, {u".wgt:.x:", u".wgt:.x:"}};
  for (const auto& list : lists) {
    PutDefault(OS_REG_ROOT_MACHINE, "Software\\Telquist\\KvWP10", u"");
    OsRegKey key = 0;
    ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Telquist\\KvB35\\BrowserPref", &key), OS_REG_OK);
    Os_RegSetValue(key, "RegisteredExtAssocs", OS_REG_TYPE_TEXT, list[0].c_str(),
                   static_cast<uint32_t>((list[0].size() + 1) * 2));
    ASSERT_EQ(App_RegisterWgtAssociation(), 1);
    char16_t back[64] = {};
    // The size goes in as the buffer's capacity in bytes, 64 * 2 = 128.
    uint32_t type = 0, size = sizeof(back);
    ASSERT_EQ(Os_RegQueryValue(key, "RegisteredExtAssocs", &type, back, &size), OS_REG_OK);
    EXPECT_EQ(std::u16string(back), list[1]);
    Os_RegCloseKey(key);
  }
  // Without an installation folder the launcher is named in the program's own folder.
  char self[4096] = {};
  // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string folder = std::string(self).substr(0, std::string(self).rfind('/'));
  char16_t command[260], program[260];
  ASSERT_EQ(App_GetShellOpenCommand("wgtfile", command, program, 260), 1);
  EXPECT_EQ(std::u16string(command), std::u16string(folder.begin(), folder.end()) + u"/tobrel-launch");
  EXPECT_EQ(std::u16string(program), u"\"%1\"");
  // An installation folder recorded is the launcher's.
  OsRegKey machine = 0;
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_MACHINE, "Software\\Telquist\\KvWP10", &machine), OS_REG_OK);
  const std::u16string dir = u"/opt/tobrel";
  Os_RegSetValue(machine, "InstallDir", OS_REG_TYPE_TEXT, dir.c_str(), static_cast<uint32_t>((dir.size() + 1) * 2));
  Os_RegCloseKey(machine);
  // Registering again replaces the command written earlier, so a folder recorded later takes
  // effect.
  ASSERT_EQ(App_RegisterWgtAssociation(), 1);
  ASSERT_EQ(App_GetShellOpenCommand("wgtfile", command, program, 260), 1);
  EXPECT_EQ(std::u16string(command), u"/opt/tobrel/tobrel-launch");
}

TEST(OsServices, IniNumbersPowerAndProxyTexts) {
  // Section b has "width" ahead of "w", so a key must match whole and not by its first letter, and
  // "w" of section a must not leak in. Reading "-5x" stops at the x and gives -5. A missing key or
  // section gives the default, 7.
  const std::string ini = "[a]\r\nw=3\r\n[b]\r\nwidth=9\r\nw=-5x\r\n";
  EXPECT_EQ(App_GetIniNumberFromText(ini.data(), static_cast<int32_t>(ini.size()), "b", "w", 7), -5);
  EXPECT_EQ(App_GetIniNumberFromText(ini.data(), static_cast<int32_t>(ini.size()), "a", "w", 7), 3);
  EXPECT_EQ(App_GetIniNumberFromText(ini.data(), static_cast<int32_t>(ini.size()), "b", "h", 7), 7);
  EXPECT_EQ(App_GetIniNumberFromText(ini.data(), static_cast<int32_t>(ini.size()), "c", "w", 7), 7);

  char16_t host[64];
  int32_t port = 0;
  ASSERT_EQ(Conn_SplitProxyServer(u"192.0.2.7:3128", host, 64, &port), 1);
  EXPECT_EQ(std::u16string(host), u"192.0.2.7");
  EXPECT_EQ(port, 3128);
  // Without a port the server gets 8080; an empty text is refused with 0.
  ASSERT_EQ(Conn_SplitProxyServer(u"proxy", host, 64, &port), 1);
  EXPECT_EQ(port, 8080);
  EXPECT_EQ(Conn_SplitProxyServer(u"", host, 64, &port), 0);

  int32_t percent = -1;
  EXPECT_EQ(App_GetPowerLineStatusAt("/nonexistent", &percent), 0);  // no supply known: on battery
}

}  // namespace
