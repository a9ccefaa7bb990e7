// The installer's hooks over a registry of a data folder of the test's own: the device check, the
// work after the copy (preference files, the help address, the restart question), the home screen
// entries of a SmartPhone, and tobrel-setup driving the shared library.
#include "companions/installhook/installhook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/os_device.h"
#include "platform/os_registry.h"

namespace {

// Filled by SetUpTestSuite; tests that need an install folder make it below this one.
std::string g_home;

// One data folder for the program: the registry is read once, at its first use.
class InstallHookTest : public ::testing::Test {
 protected:
  // mkdtemp writes the final name into pattern, so it has to be a writable array. TOBREL_HOME must
  // be set before a test touches the registry, which would otherwise be read from another folder.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/installhook-XXXXXX";
    g_home = mkdtemp(pattern);
    setenv("TOBREL_HOME", g_home.c_str(), 1);
  }
  // Clears the overrides so that a device or an answer chosen in one test does not reach the next.
  // The registry keeps its contents from test to test, so tests write the values they depend on.
  void TearDown() override {
    unsetenv("TOBREL_DEVICE_VERSION");
    unsetenv("TOBREL_PLATFORM_TYPE");
    unsetenv("TOBREL_SETUP_ANSWER");
  }
  // Reads a text value for comparison. A missing key and a missing value come back as two
  // different marker strings, so a failed expectation shows which of them was absent.
  static std::u16string Text(int32_t root, const char* path, const char* name) {
    OsRegKey key = 0;
    if (Os_RegOpenKey(root, path, &key) != OS_REG_OK) return u"<no key>";
    char16_t value[300] = {};
    // The size is in bytes: 600 for the array less 2, so the last unit stays zero and the text is
    // terminated even when the value fills the rest.
    uint32_t type = 0, size = sizeof value - 2;
    const int32_t r = Os_RegQueryValue(key, name, &type, value, &size);
    Os_RegCloseKey(key);
    return r == OS_REG_OK ? std::u16string(value) : u"<no value>";
  }
};

// Accepted versions run from 5.1 to 5.99 on a PocketPC. The minor part counts as a whole number:
// 5.100 is refused, though as a decimal it would equal 5.1. A version that is no number is refused
// too.
TEST_F(InstallHookTest, TheDeviceCheck) {
  struct Case {
    const char* version;
    const char* type;
    int32_t result;
  } cases[] = {
      {"5.1", "PocketPC", CAB_CONTINUE}, {"5.99", "PocketPC", CAB_CONTINUE}, {"5.0", "PocketPC", CAB_CANCEL},
      {"6.0", "PocketPC", CAB_CANCEL},   {"5.100", "PocketPC", CAB_CANCEL}, {"5.2", "SmartPhone", CAB_CANCEL},
      {"5.2", "Desktop", CAB_CANCEL},    {"five", "PocketPC", CAB_CANCEL},
  };
  for (const Case& c : cases) {
    setenv("TOBREL_DEVICE_VERSION", c.version, 1);
    setenv("TOBREL_PLATFORM_TYPE", c.type, 1);
    EXPECT_EQ(Install_Init(0, 1, 0, "/opt/x"), c.result) << c.version << " " << c.type;
  }
  unsetenv("TOBREL_DEVICE_VERSION");
  unsetenv("TOBREL_PLATFORM_TYPE");
  EXPECT_EQ(Install_Init(0, 1, 0, "/opt/x"), CAB_CONTINUE);  // the defaults pass
  EXPECT_EQ(Cab_GetPlatformKind(), 0);
}

// The steps build on each other: the refused install writes the entries, the PocketPC removal must
// leave them, and the SmartPhone removal then has something to delete.
TEST_F(InstallHookTest, SmartPhoneEntriesAreWrittenAndWithdrawn) {
  const char* key = "CLSID\\{6F1C2A9E-4B37-4D8A-9E51-2C7B0A3F8D14}";
  setenv("TOBREL_PLATFORM_TYPE", "SmartPhone", 1);
  EXPECT_EQ(Cab_GetPlatformKind(), 1);
  // Registered, then refused: the entries stay.
  EXPECT_EQ(Install_Init(0, 1, 0, "/opt/x"), CAB_CANCEL);
  EXPECT_EQ(Text(OS_REG_ROOT_CLASSES, key, ""), u"Tobrel home plugin");
  EXPECT_EQ(Text(OS_REG_ROOT_CLASSES, (std::string(key) + "\\InprocServer32").c_str(), ""), u"tobrel_home_plugin.so");
  EXPECT_EQ(Text(OS_REG_ROOT_USER, "ControlPanel\\Home", "Scheme"), u"\\Application Data\\Home\\tobrel.home.xml");
  // Removal on a Pocket PC touches nothing; on a SmartPhone the class goes.
  setenv("TOBREL_PLATFORM_TYPE", "PocketPC", 1);
  EXPECT_EQ(Uninstall_Exit(0), 0);
  EXPECT_EQ(Text(OS_REG_ROOT_CLASSES, key, ""), u"Tobrel home plugin");
  setenv("TOBREL_PLATFORM_TYPE", "SmartPhone", 1);
  EXPECT_EQ(Uninstall_Exit(0), 0);
  EXPECT_EQ(Text(OS_REG_ROOT_CLASSES, key, ""), u"<no key>");
}

TEST_F(InstallHookTest, AfterTheCopy) {
  const std::string dir = g_home + "/Program Files/X";
  const std::string storage = dir + "/storage/";
  ASSERT_EQ(std::system(("mkdir -p '" + storage + "'").c_str()), 0);
  // Each file holds its own original name, so after a rename the content still tells where it came
  // from. The EF pair sets up a collision, wmmpref1.uni has one character where two are expected,
  // and other.uni has a different prefix.
  for (const char* name : {"wmmprefAB.uni", "wmmprefCD.uni", "wmmprefEF.uni", "wmprefEF.uni", "wmmpref1.uni", "other.uni"})
    std::ofstream(storage + name) << name;
  OsRegKey key = 0;
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Telquist_KvBW\\tmp\\BrowserPref", &key), OS_REG_OK);
  const std::u16string help = u"\\help\\index.html";
  // The size is in bytes and includes the NUL: 16 characters give (16 + 1) * 2 = 34.
  ASSERT_EQ(Os_RegSetValue(key, "URLofHELP", OS_REG_TYPE_TEXT, help.c_str(), (help.size() + 1) * 2), OS_REG_OK);
  Os_RegCloseKey(key);
  // Taken as a baseline, so the checks below measure only what these two runs add.
  const int32_t restarts = Os_GetRestartRequests();
  EXPECT_EQ(Install_Exit(0, dir.c_str(), 0, 0, 0, 0, 0), 0);
  // Gives the first line of a file in the storage folder, or a marker when the file cannot be
  // opened, which is how a renamed source shows up.
  auto read = [&](const char* name) {
    std::ifstream in(storage + name);
    std::string text;
    return in ? (std::getline(in, text), text) : std::string("<none>");
  };
  // Each keeps its two characters; a taken name is left as it was, and so is its source.
  EXPECT_EQ(read("wmprefAB.uni"), "wmmprefAB.uni");
  EXPECT_EQ(read("wmprefCD.uni"), "wmmprefCD.uni");
  EXPECT_EQ(read("wmprefEF.uni"), "wmprefEF.uni");
  EXPECT_EQ(read("wmmprefEF.uni"), "wmmprefEF.uni");
  EXPECT_EQ(read("wmmprefAB.uni"), "<none>");
  EXPECT_EQ(read("wmmpref1.uni"), "wmmpref1.uni");
  // The folder already begins with a slash, so the address has three after "file:". Widening
  // character by character is enough because the path is plain ASCII.
  EXPECT_EQ(Text(OS_REG_ROOT_USER, "Software\\Telquist_KvBW\\tmp\\BrowserPref", "URLofHELP"),
            u"file://" + std::u16string(dir.begin(), dir.end()) + u"/help/index.html");
  // No to the restart: nothing recorded. Yes records the request and nothing more.
  EXPECT_EQ(Os_GetRestartRequests(), restarts);
  setenv("TOBREL_SETUP_ANSWER", "yes", 1);
  EXPECT_EQ(Install_Exit(0, dir.c_str(), 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(Os_GetRestartRequests(), restarts + 1);
  // The second run leaves the help address that the first made.
  EXPECT_EQ(Text(OS_REG_ROOT_USER, "Software\\Telquist_KvBW\\tmp\\BrowserPref", "URLofHELP"),
            u"file://" + std::u16string(dir.begin(), dir.end()) + u"/help/index.html");
}

// Calls the address step alone with a device style folder name. Backslashes in both the folder and
// the stored value become slashes, and the blank in the name stays as it is.
TEST_F(InstallHookTest, TheHelpAddressOfTheInstallersOwnFolderNames) {
  OsRegKey key = 0;
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Telquist_KvBW\\tmp\\BrowserPref", &key), OS_REG_OK);
  const std::u16string help = u"\\help\\index.html";
  ASSERT_EQ(Os_RegSetValue(key, "URLofHELP", OS_REG_TYPE_TEXT, help.c_str(), (help.size() + 1) * 2), OS_REG_OK);
  Os_RegCloseKey(key);
  EXPECT_EQ(Cab_FixHelpUrl("\\Program Files\\X"), CAB_OK);
  EXPECT_EQ(Text(OS_REG_ROOT_USER, "Software\\Telquist_KvBW\\tmp\\BrowserPref", "URLofHELP"),
            u"file:///Program Files/X/help/index.html");
  // With the value gone there is nothing to complete, and the step must report failure instead of
  // making an address up.
  Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\Telquist_KvBW\\tmp\\BrowserPref", &key);
  Os_RegDeleteValue(key, "URLofHELP");
  Os_RegCloseKey(key);
  EXPECT_EQ(Cab_FixHelpUrl("/opt/x"), CAB_FAIL);
}

// Runs the real program in child processes, so the hooks are reached through the shared library
// and not through this test's own linkage.
TEST_F(InstallHookTest, SetupRunsTheSharedLibrarysHooks) {
  const std::string dir = g_home + "/setup";
  // The shell's empty redirection creates a zero length preference file for the install to rename.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/storage' && : > '" + dir + "/storage/wmmprefZZ.uni'").c_str()), 0);
  struct Case {
    std::string command;
    int32_t status;
  } cases[] = {
      {std::string(SETUP_PROGRAM) + " install '" + dir + "' 2>/dev/null", 0},
      {"TOBREL_DEVICE_VERSION=6.0 " + std::string(SETUP_PROGRAM) + " install '" + dir + "' 2>/dev/null", 1},
      {std::string(SETUP_PROGRAM) + " uninstall '" + dir + "'", 0},
      {std::string(SETUP_PROGRAM) + " remove '" + dir + "' 2>/dev/null", 2},
  };
  // The cases run in order on one folder. Exit status 0 means done, 1 a refused device and 2 an
  // unknown command. A version written before the command applies to that child alone.
  for (const Case& c : cases) {
    const int status = std::system((c.command + " >/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.command;
  }
  // The rename made by the first install is still there after the later commands, uninstall
  // included.
  std::ifstream renamed(dir + "/storage/wmprefZZ.uni");
  EXPECT_TRUE(renamed.good());
  // The refusal under the installer's caption, said once.
  FILE* said = popen(("TOBREL_DEVICE_VERSION=6.0 " + std::string(SETUP_PROGRAM) + " install '" + dir + "' 2>&1").c_str(), "r");
  ASSERT_NE(said, nullptr);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, said) != nullptr) text += buffer;
  pclose(said);
  // Standard error is merged into the pipe and the whole output compared, so a repeated or
  // additional line fails the test.
  EXPECT_EQ(text, "KvWidgets Player v2.0 Installer: Installation is not supported on this device.\ninstallation canceled\n");
}

}  // namespace
