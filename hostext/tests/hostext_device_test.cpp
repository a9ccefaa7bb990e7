// Power, sound and wireless state over fixture trees, the mixer through a stand-in reader.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "hostext/ext_device.h"
#include "hostext/tests/fixture_tree.h"
#include "hostext/tests/hostext_loader.h"

namespace {

// Drives the power, wireless and sound exports with made-up machine state and checks both the
// return value and the out word of each call. The power and wireless tests build a fixture tree of
// /sys and /proc files, point HOSTEXT_ROOT at it, and then call through the library loaded by the
// fixture. The mixer and signal conversions are called directly in this process, where a reader
// function can replace the real mixer. The last test reads the actual machine and therefore
// asserts only what holds on it.
class HostextDevice : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.Load()) << dlerror(); }
  HostextLibrary lib;
};

// A power supply folder entry: name, type, and its other files.
struct Supply {
  const char* name;
  const char* type;
  const char* online;    // nullptr: no file
  const char* capacity;  // nullptr: no file
  const char* scope;     // nullptr: no file
};

// Each value gets a trailing newline, as sysfs writes it, so the reader has to cope with it. A
// nullptr field leaves its file out entirely, which is a different case from an empty file.
void AddSupply(FixtureTree& tree, const Supply& s) {
  std::string base = std::string("/sys/class/power_supply/") + s.name + "/";
  tree.File(base + "type", std::string(s.type) + "\n");
  if (s.online != nullptr) tree.File(base + "online", std::string(s.online) + "\n");
  if (s.capacity != nullptr) tree.File(base + "capacity", std::string(s.capacity) + "\n");
  if (s.scope != nullptr) tree.File(base + "scope", std::string(s.scope) + "\n");
}

}  // namespace

TEST_F(HostextDevice, PowerFromSupplies) {
  const Supply ac = {"AC", "Mains", "1", nullptr, nullptr};
  const Supply acOff = {"AC", "Mains", "0", nullptr, nullptr};
  const Supply usb = {"usb0", "USB_PD", "1", nullptr, nullptr};
  const Supply bat50 = {"BAT0", "Battery", nullptr, "50", nullptr};
  const Supply bat0 = {"BAT0", "Battery", nullptr, "0", nullptr};
  const Supply bat100 = {"BAT1", "Battery", nullptr, "100", nullptr};
  const Supply mouse = {"hidpp_battery_0", "Battery", nullptr, "77", "Device"};
  struct Case {
    const char* name;
    std::vector<Supply> supplies;
    bool folder;
    int32_t charging;
    int32_t remainingResult;
    int32_t remaining;  // -1: the out word stays unchanged
  };
  // External power wins over the battery: with AC online, BAT0 at 50 is not reported and the out
  // word keeps its -1. An empty battery and no battery both return 0, but the empty one writes 0
  // to the out word. The mouse battery has scope "Device", so its 77 must not pass for the
  // machine's own charge.
  const Case cases[] = {
      {"on AC", {ac, bat50}, true, 1, 0, -1},
      {"on USB", {usb, bat50}, true, 1, 0, -1},
      {"battery", {acOff, bat50}, true, 0, 1, 50},
      {"battery full", {bat100}, true, 0, 1, 100},
      {"empty battery", {bat0}, true, 0, 0, 0},
      {"no battery", {acOff}, true, 0, 0, -1},
      {"only a mouse battery", {mouse}, true, 0, 0, -1},
      {"no supplies at all", {}, false, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTree tree;
    if (c.folder) tree.Folder("/sys/class/power_supply");
    for (const Supply& s : c.supplies) AddSupply(tree, s);
    // Declared after the tree, so it is destroyed first and the variable never outlives the tree
    // within a round.
    ScopedEnv root("HOSTEXT_ROOT", tree.root());
    EXPECT_EQ(lib.PowerObjectCharging(1, 2), c.charging);
    int32_t out = -1;
    EXPECT_EQ(lib.PowerObjectRemaining(1, 2, &out), c.remainingResult);
    EXPECT_EQ(out, c.remaining);
  }
}

TEST_F(HostextDevice, WirelessAdapters) {
  const char* table =
      "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
      " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
      "  wlan0: 0000   40.  -70.  -256        0      0      0      0      0        0\n"
      "  wlan1: 0000   69.  -41.  -256        0      0      0      0      0        0\n";
  struct Adapter {
    const char* name;
    const char* kind;  // "wireless", "phy80211" or "" for a wired one
    const char* state;
  };
  struct Case {
    const char* name;
    std::vector<Adapter> adapters;
    int32_t available;
    int32_t strength;
  };
  // The table lists both adapters in every case, so availability has to come from the folders and
  // operstate. With wlan0 down, the strength must be that of wlan1: -41 gives 98, not the 50 of
  // wlan0's -70.
  const Case cases[] = {
      {"connected", {{"eth0", "", "up"}, {"wlan0", "wireless", "up"}}, 1, 50},
      {"first one down", {{"wlan0", "wireless", "down"}, {"wlan1", "phy80211", "up"}}, 1, 98},
      {"wired only", {{"eth0", "", "up"}}, 0, 0},
      {"not connected", {{"wlan0", "wireless", "dormant"}}, 0, 0},
      {"no adapters", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTree tree;
    tree.File("/proc/net/wireless", table);
    tree.Folder("/sys/class/net");
    for (const Adapter& a : c.adapters) {
      std::string base = std::string("/sys/class/net/") + a.name;
      tree.File(base + "/operstate", std::string(a.state) + "\n");
      if (a.kind[0] != '\0') tree.Folder(base + "/" + a.kind);
    }
    ScopedEnv root("HOSTEXT_ROOT", tree.root());
    EXPECT_EQ(lib.WirelessObjectAvailable(1, 2), c.available);
    // Preset to a value no case expects: unlike the remaining power, the strength is overwritten
    // with 0 when no adapter is available.
    int32_t strength = -5;
    EXPECT_EQ(lib.WirelessObjectSignalStrength(1, 2, &strength), c.available);
    EXPECT_EQ(strength, c.strength);
  }
}

TEST(HostextSignal, DbmToPercent) {
  // The values fit a line from -100 (0) to -40 (100), truncated and clamped: -41 gives 59 * 100 /
  // 60 = 98, and -99 gives 1.
  const std::pair<int32_t, int32_t> cases[] = {
      {-40, 100}, {-30, 100}, {0, 100}, {-41, 98}, {-70, 50}, {-99, 1}, {-100, 0}, {-120, 0}, {-85, 25},
  };
  for (const auto& [dbm, percent] : cases) EXPECT_EQ(Ext_SignalPercent(dbm), percent) << dbm;
}

namespace {
uint32_t g_word = 0;
bool g_readable = true;
// The word is stored even when the read reports failure, so the 12345 case shows that a failed
// read's word is ignored.
bool FakeMixer(uint32_t* word) {
  *word = g_word;
  return g_readable;
}
}  // namespace

TEST(HostextSound, VolumeWordAndMute) {
  Ext_SetMixerReader(FakeMixer);
  struct Case {
    uint32_t word;
    bool readable;
    int32_t muted, volumeResult, volume;
  };
  // The percentage is truncated against 0xFFFFFFFF: 42949672 falls just short of one percent and
  // gives 0, 42949673 gives 1. Muted follows the percentage, not the word, so 42949672 counts as
  // muted although it is not zero. An unreadable mixer is muted too, but leaves the volume at -1.
  const Case cases[] = {
      {2147483648u, true, 0, 1, 50}, {0xFFFFFFFFu, true, 0, 1, 100}, {0, true, 1, 1, 0},
      {42949672u, true, 1, 1, 0},    {42949673u, true, 0, 1, 1},     {12345, false, 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    g_word = c.word;
    g_readable = c.readable;
    EXPECT_EQ(Hostext_SoundObjectMuted(0, 0), c.muted);
    int32_t volume = -1;
    EXPECT_EQ(Hostext_SoundObjectVolume(0, 0, &volume), c.volumeResult);
    EXPECT_EQ(volume, c.volume);
  }
  // The reader is process-wide, so the fake must not stay installed for later tests.
  Ext_SetMixerReader(nullptr);
  // The mixer's range onto the word: the ends exactly, switched off silent.
  EXPECT_EQ(Ext_MixerVolumeWord(0, 87, 87, true), 0xFFFFFFFFu);
  EXPECT_EQ(Ext_MixerVolumeWord(0, 87, 0, true), 0u);
  // The offset is 10 of 20, and half of 0xFFFFFFFF is 2147483647.5, so the expected word is
  // rounded up.
  EXPECT_EQ(Ext_MixerVolumeWord(-10, 10, 0, true), 2147483648u);
  // The word must round up because the percentage truncates: for v = 1 the exact share is
  // 42949672.95, and cutting it to 42949672 would read back as 0.
  for (long v = 0; v <= 100; v++) EXPECT_EQ(Ext_VolumePercent(Ext_MixerVolumeWord(0, 100, v, true)), v);
  EXPECT_EQ(Ext_VolumePercent(Ext_MixerVolumeWord(0, 65536, 32768, true)), 50);
  EXPECT_EQ(Ext_MixerVolumeWord(0, 100, 80, false), 0u);
  // A range of zero width has no scale to divide by and yields silence.
  EXPECT_EQ(Ext_MixerVolumeWord(5, 5, 5, true), 0u);
}

// Through ALSA itself: a machine without a sound card (as in CI) has no readable volume.
TEST_F(HostextDevice, SoundOnThisMachine) {
  std::ifstream cards("/proc/asound/cards");
  std::string first;
  std::getline(cards, first);
  bool noCard = !cards.is_open() || first.find("no soundcards") != std::string::npos;
  int32_t volume = -1;
  int32_t read = lib.SoundObjectVolume(0, 0, &volume);
  if (noCard) {
    EXPECT_EQ(read, 0);
    EXPECT_EQ(volume, -1);
    EXPECT_EQ(lib.SoundObjectMuted(0, 0), 1);
  } else if (read == 1) {
    // A card whose volume cannot be read passes without any check, since a card need not offer a
    // usable mixer control.
    EXPECT_GE(volume, 0);
    EXPECT_LE(volume, 100);
  }
}
