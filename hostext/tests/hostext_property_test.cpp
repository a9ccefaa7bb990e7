// Named system properties over fixture trees and, without one, against the running machine.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostext/ext_property.h"
#include "hostext/tests/fixture_tree.h"
#include "hostext/tests/hostext_loader.h"

namespace {

// The fixture loads the library and gives its tests two readers: Get runs the two-call length
// protocol, and Value turns a failed read into a test failure and an empty string. A new fixture
// object is made for each test, so each test loads for itself.
class HostextProperty : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so no test calls through a library
  // that did not load.
  void SetUp() override { ASSERT_TRUE(lib.Load()) << dlerror(); }

  // The player's two calls: the length first, then a block of that length + 1 ended at the length.
  int32_t Get(const char* name, std::string* text) {
    int32_t length = -77;
    int32_t rc = lib.GetPropertyInfo(1, 2, name, nullptr, &length);
    // On a refusal the caller's text stays as it was.
    if (rc != 0) return rc;
    // The reported length counts the NUL: for "240" it is 4, and the block gets 5 bytes. The 'x'
    // fill lets bytes the library left unwritten show up in the text.
    std::vector<char> block(static_cast<size_t>(length) + 1, 'x');
    int32_t size = length + 1;
    rc = lib.GetPropertyInfo(1, 2, name, block.data(), &size);
    EXPECT_EQ(size, length) << name;
    // Ends the block even if the library wrote no NUL; otherwise the copy below could read past
    // the vector.
    block[static_cast<size_t>(length)] = '\0';
    *text = block.data();
    return rc;
  }

  // A failed read is recorded but does not stop the test, so the caller's comparison still runs,
  // against an empty string.
  std::string Value(const char* name) {
    std::string text;
    EXPECT_EQ(Get(name, &text), 0) << name;
    return text;
  }

  // A tree with everything the properties read.
  void FillTree(FixtureTree& tree) {
    // MemFree and MemAvailable differ on purpose, so the expected sum shows which of the two is
    // read.
    tree.File("/proc/meminfo", "MemTotal:        2048 kB\nMemFree:          512 kB\nMemAvailable:    1024 kB\n"
                               "SwapTotal:        100 kB\nSwapFree:          50 kB\n");
    tree.File("/proc/self/status", "Name:\ttest\nVmSize:\t     300 kB\n");
    tree.File("/proc/cpuinfo", "processor\t: 0\nvendor_id\t: Test\ncpu family\t: 6\nmodel\t\t: 142\n");
    tree.File("/etc/os-release", "NAME=\"Testix\"\nPRETTY_NAME=\"Testix 1 (\xc3\xbc)\"\nID=testix\n");
    tree.File("/sys/class/dmi/id/sys_vendor", "Soci\xc3\xa9t\xc3\xa9 \xc3\x91\n");
    // The literal is split before the 1 because a hex escape takes in every hex digit that
    // follows; joined, the last escape would read as \xac1.
    tree.File("/sys/class/dmi/id/product_name", "Mod\xc3\xa8le \xe2\x82\xac" "1\n");
  }

  HostextLibrary lib;
};

// The position matters: Ext_PropertyName must give the same name for the same index, and the test
// below lists the refused names by index.
const char* const kAllNames[24] = {
    "SysMemTotalPhys",    "SysMemAvailPhys",   "systemVirtualMemoryTotal", "systemVirtualMemoryAvailable",
    "KvBWMemTotalHeap",   "KvBWMemAvailHeap",  "ProcessorArchitecture",    "ProcessorType",
    "ProcessorLevel",     "screenX",           "screenY",                  "screenCurrentXSize",
    "screenCurrentYSize", "osMajorVersion",    "osMinorVersion",           "osPlatformID",
    "screenXDPI",         "screenYDPI",        "screenXSize",              "screenYSize",
    "screenAngle",        "screenRotationSupport", "osPlatformType",       "osOEMInfo",
};

}  // namespace

TEST_F(HostextProperty, TheTwentyFourNamesSixRefused) {
  FixtureTree tree;
  FillTree(tree);
  ScopedEnv root("HOSTEXT_ROOT", tree.root());
  ScopedEnv screen("TOBREL_SCREEN", nullptr);
  for (int i = 0; i < 24; i++) {
    SCOPED_TRACE(kAllNames[i]);
    EXPECT_STREQ(Ext_PropertyName(i), kAllNames[i]);
    // These indexes are the two SysMem names, the two KvBWMem names, screenX and screenY.
    bool refused = i == 0 || i == 1 || i == 4 || i == 5 || i == 9 || i == 10;
    int32_t length = -77;
    EXPECT_EQ(lib.GetPropertyInfo(0, 0, kAllNames[i], nullptr, &length), refused ? -8 : 0);
    if (refused) {
      EXPECT_EQ(length, -77);  // nothing written
    } else {
      // The shortest value is one character and its NUL.
      EXPECT_GE(length, 2);
    }
  }
  // Names match exactly.
  int32_t length = -77;
  for (const char* name : {"screenx", "SCREENXSIZE", "screenXSize ", "", "noSuchProperty"}) {
    EXPECT_EQ(lib.GetPropertyInfo(0, 0, name, nullptr, &length), -8) << name;
  }
  EXPECT_EQ(lib.GetPropertyInfo(0, 0, nullptr, nullptr, &length), -8);
  // A known name is refused as well when there is nowhere to put the length.
  EXPECT_EQ(lib.GetPropertyInfo(0, 0, "screenXSize", nullptr, nullptr), -8);
  // One variable served all the refused names above, so the start value proves that none of them
  // wrote a length.
  EXPECT_EQ(length, -77);
  // Setting is accepted and changes nothing.
  EXPECT_EQ(lib.SetPropertyInfo(0, 0, "screenXSize", "999", 3), 0);
  EXPECT_EQ(lib.SetPropertyInfo(0, 0, "noSuchProperty", nullptr, 0), 0);
  // Still the default width, not the 999 that was set.
  EXPECT_EQ(Value("screenXSize"), "240");
}

TEST_F(HostextProperty, ValuesFromTheFixtureTree) {
  FixtureTree tree;
  FillTree(tree);
  ScopedEnv root("HOSTEXT_ROOT", tree.root());
  ScopedEnv screen("TOBREL_SCREEN", nullptr);
  // Taken from the "cpu family" line; the model line, 142, must not be picked up.
  EXPECT_EQ(Value("ProcessorLevel"), "6");
  EXPECT_EQ(Value("osPlatformType"), "Testix 1 (\xc3\xbc)");
  // The maker text is not ASCII: its length is that of its UTF-8 form, so it arrives whole.
  std::string maker = "Soci\xc3\xa9t\xc3\xa9 \xc3\x91 Mod\xc3\xa8le \xe2\x82\xac" "1";
  int32_t length = 0;
  ASSERT_EQ(lib.GetPropertyInfo(0, 0, "osOEMInfo", nullptr, &length), 0);
  // The text has 19 characters but 25 bytes in UTF-8, so the length with its NUL is 26. The
  // newlines that end the two files are not part of it.
  EXPECT_EQ(length, static_cast<int32_t>(maker.size()) + 1);
  EXPECT_EQ(Value("osOEMInfo"), maker);
  // Memory: without an address-space limit, the system's RAM and swap.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  // Under a finite limit these figures need not hold, so the check is left out instead of failing.
  if (limit.rlim_cur == RLIM_INFINITY) {
    // 2148 kB is 2199552 bytes. The available figure adds MemAvailable, not MemFree, to the free
    // swap: 1074 kB, or 1099776 bytes.
    EXPECT_EQ(Value("systemVirtualMemoryTotal"), std::to_string((2048 + 100) * 1024));
    EXPECT_EQ(Value("systemVirtualMemoryAvailable"), std::to_string((1024 + 50) * 1024));
  }
  // The default screen: 240 x 320 portrait.
  const std::pair<const char*, const char*> screenValues[] = {
      {"screenCurrentXSize", "240"}, {"screenCurrentYSize", "320"}, {"screenXSize", "240"},
      {"screenYSize", "320"},        {"screenXDPI", "96"},          {"screenYDPI", "96"},
      {"screenAngle", "0"},          {"screenRotationSupport", "1"},
  };
  for (const auto& [name, value] : screenValues) EXPECT_EQ(Value(name), value) << name;
  // Without the maker's files the text cannot be had: -8 and a length of 0.
  FixtureTree bare;
  ScopedEnv bareRoot("HOSTEXT_ROOT", bare.root());
  // A start value other than 0 shows that the refusal really writes the 0, unlike the refused
  // names in the test above.
  length = 55;
  EXPECT_EQ(lib.GetPropertyInfo(0, 0, "osOEMInfo", nullptr, &length), -8);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(lib.GetPropertyInfo(0, 0, "osPlatformType", nullptr, &length), -8);
  // A number that cannot be found is reported as "0" and not refused, in contrast to the texts.
  EXPECT_EQ(Value("ProcessorLevel"), "0");
}

TEST_F(HostextProperty, LengthProtocol) {
  ScopedEnv screen("TOBREL_SCREEN", nullptr);
  // A value of 0 takes one digit and its NUL.
  int32_t length = 0;
  ASSERT_EQ(lib.GetPropertyInfo(0, 0, "screenAngle", nullptr, &length), 0);
  EXPECT_EQ(length, 2);
  // Seven letters and a NUL fill the array, so it is still a valid string to compare when nothing
  // is written.
  char buffer[8] = "zzzzzzz";
  int32_t size = 2;
  ASSERT_EQ(lib.GetPropertyInfo(0, 0, "screenAngle", buffer, &size), 0);
  EXPECT_STREQ(buffer, "0");
  // A buffer one byte short: nothing written, the needed length still reported.
  std::memcpy(buffer, "zzzzzzz", 8);
  // "240" needs 4 bytes. The call returns 0 even though 3 are too few, so a caller learns of the
  // shortage from the size alone.
  size = 3;
  ASSERT_EQ(lib.GetPropertyInfo(0, 0, "screenXSize", buffer, &size), 0);
  EXPECT_EQ(size, 4);
  EXPECT_STREQ(buffer, "zzzzzzz");
  size = 4;
  ASSERT_EQ(lib.GetPropertyInfo(0, 0, "screenXSize", buffer, &size), 0);
  EXPECT_STREQ(buffer, "240");
  // Texts: one byte short leaves the buffer cleared.
  FixtureTree tree;
  FillTree(tree);
  ScopedEnv root("HOSTEXT_ROOT", tree.root());
  ASSERT_EQ(lib.GetPropertyInfo(0, 0, "osPlatformType", nullptr, &length), 0);
  // The vector holds the full length while the call is told one byte less. The loop below checks
  // just the announced bytes, and the 'q' fill makes a byte that was not cleared visible.
  std::vector<char> text(static_cast<size_t>(length), 'q');
  size = length - 1;
  ASSERT_EQ(lib.GetPropertyInfo(0, 0, "osPlatformType", text.data(), &size), 0);
  EXPECT_EQ(size, length);
  for (int32_t i = 0; i < length - 1; i++) EXPECT_EQ(text[static_cast<size_t>(i)], '\0');
}

TEST_F(HostextProperty, ScreenClasses) {
  struct Case {
    const char* screen;
    const char* current[2];
    const char* nominal[2];
    const char* dpi;
    const char* angle;
  };
  // Current sizes follow the variable, while the nominal pair and the angle depend on the screen
  // class: 320x240 gives nominal 240 by 320 at angle 90. A size with no class, 300x300, has
  // nominal 0 by 0, and text that is no usable size falls back to the default screen.
  const Case cases[] = {
      {"320x240", {"320", "240"}, {"240", "320"}, "96", "90"},
      {"240x400", {"240", "400"}, {"240", "400"}, "96", "0"},
      {"480x640", {"480", "640"}, {"480", "640"}, "192", "0"},
      {"800x480", {"800", "480"}, {"480", "800"}, "192", "90"},
      {"600x800", {"600", "800"}, {"800", "600"}, "192", "0"},
      {"300x300", {"300", "300"}, {"0", "0"}, "96", "0"},
      {"garbage", {"240", "320"}, {"240", "320"}, "96", "0"},
      {"0x100", {"240", "320"}, {"240", "320"}, "96", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    // The library stays loaded across the cases, so it has to follow the variable at each query
    // and not keep the first screen it saw.
    ScopedEnv screen("TOBREL_SCREEN", c.screen);
    EXPECT_EQ(Value("screenCurrentXSize"), c.current[0]);
    EXPECT_EQ(Value("screenCurrentYSize"), c.current[1]);
    EXPECT_EQ(Value("screenXSize"), c.nominal[0]);
    EXPECT_EQ(Value("screenYSize"), c.nominal[1]);
    EXPECT_EQ(Value("screenXDPI"), c.dpi);
    EXPECT_EQ(Value("screenAngle"), c.angle);
  }
}

// The device's processor codes for the machine names uname gives.
TEST(HostextPropertyCodes, MachineNamesToDeviceCodes) {
  struct Case {
    const char* machine;
    int32_t architecture, type;
  };
  // Architecture and type vary separately: i686 and i386 share architecture 0 but differ in type,
  // while aarch64 and armv7l share a type. An unknown or empty machine name gives 0xFFFF and 0.
  const Case cases[] = {
      {"x86_64", 9, 8664}, {"i686", 0, 586},     {"i386", 0, 386},     {"aarch64", 12, 2577},
      {"armv7l", 5, 2577}, {"mips64", 1, 4000},  {"ppc64le", 3, 821},  {"sh4", 4, 10003},
      {"ia64", 6, 2200},   {"riscv64", 0xFFFF, 0}, {"", 0xFFFF, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ext_ArchitectureCode(c.machine), c.architecture) << c.machine;
    EXPECT_EQ(Ext_ProcessorTypeCode(c.machine), c.type) << c.machine;
  }
}

TEST_F(HostextProperty, MatchesTheRunningMachine) {
  ScopedEnv root("HOSTEXT_ROOT", nullptr);
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(Value("ProcessorArchitecture"), std::to_string(Ext_ArchitectureCode(names.machine)));
  EXPECT_EQ(Value("ProcessorType"), std::to_string(Ext_ProcessorTypeCode(names.machine)));
  int major = 0, minor = 0;
  // Both numbers must be present; what follows them is ignored, so a release such as 6.8.0-generic
  // gives 6 and 8.
  ASSERT_EQ(std::sscanf(names.release, "%d.%d", &major, &minor), 2);
  EXPECT_EQ(Value("osMajorVersion"), std::to_string(major));
  EXPECT_EQ(Value("osMinorVersion"), std::to_string(minor));
  EXPECT_EQ(Value("osPlatformID"), "3");
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, level = "0";
  while (std::getline(cpuinfo, line)) {
    // x86 kernels write "cpu family" and ARM kernels "CPU architecture". The first match decides,
    // and with neither the level stays "0".
    if (line.rfind("cpu family", 0) == 0 || line.rfind("CPU architecture", 0) == 0) {
      level = std::to_string(std::atoi(line.substr(line.find(':') + 1).c_str()));
      break;
    }
  }
  EXPECT_EQ(Value("ProcessorLevel"), level);
  std::ifstream release("/etc/os-release");
  std::string pretty;
  while (std::getline(release, line)) {
    // 12 is the length of "PRETTY_NAME=". The loop runs on, so the last such line counts.
    if (line.rfind("PRETTY_NAME=", 0) == 0) pretty = line.substr(12);
  }
  if (pretty.size() >= 2 && pretty.front() == '"') pretty = pretty.substr(1, pretty.size() - 2);
  // A machine without a name in this file gives nothing to compare, so the check is skipped.
  if (!pretty.empty()) {
    EXPECT_EQ(Value("osPlatformType"), pretty);
  }
  // Virtual memory is a positive 64-bit figure, available not above total.
  long long total = std::atoll(Value("systemVirtualMemoryTotal").c_str());
  // atoll gives 0 for text that is not a number, so the check above zero also catches a malformed
  // total.
  long long available = std::atoll(Value("systemVirtualMemoryAvailable").c_str());
  EXPECT_GT(total, 0);
  EXPECT_LE(available, total);
}
