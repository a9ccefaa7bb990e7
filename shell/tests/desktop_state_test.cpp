// The widgets' saved window state (the stored 812-byte block), the reopening order at start and the
// placement arithmetic of Tile and Cascade.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "shell/desktop_dialog.h"
#include "shell/desktop_install.h"
#include "shell/tests/shell_fixture.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"
#include "widgetpkg/download_session.h"
#include "widgetpkg/record_config.h"
#include "widgets/store_object.h"

namespace {

// The block as written by hand, byte by byte: every integer little-endian, the texts UTF-16LE.
std::vector<uint8_t> HandWrittenBlock() {
  std::vector<uint8_t> b(812, 0);
  const uint8_t tag[] = {'K', 0, 'v', 0, 'W', 0, 'P', 0, '1', 0, '0', 0};
  std::memcpy(&b[0], tag, sizeof tag);
  // Placement slot 0 {10, 20, 110, 170}, slot 3 {-5, 0, 300, 0x01020304}.
  const uint8_t slot0[] = {10, 0, 0, 0, 20, 0, 0, 0, 110, 0, 0, 0, 170, 0, 0, 0};
  std::memcpy(&b[64], slot0, sizeof slot0);
  const uint8_t slot3[] = {0xFB, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x2C, 0x01, 0, 0, 0x04, 0x03, 0x02, 0x01};
  std::memcpy(&b[112], slot3, sizeof slot3);
  const uint8_t words[] = {
      1, 0, 0, 0,           // 128 has placements
      0x03, 0x80, 0, 0,     // 132 docked
      2, 0, 0, 0,           // 136 order
      7, 0, 0, 0,           // 140 widget index
      0x2A, 0, 0, 0,        // 144 key
      1, 0, 0, 0,           // 148 more follow
      3, 0, 0, 0,           // 152 sequence
      0xF0, 0, 0, 0,        // 156 maximised width 240
      0x40, 0x01, 0, 0,     // 160 maximised height 320
  };
  std::memcpy(&b[128], words, sizeof words);
  // 164: "/w/\u00e9\U0001F600" in UTF-16LE.
  const uint8_t path[] = {'/', 0, 'w', 0, '/', 0, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
  std::memcpy(&b[164], path, sizeof path);
  const uint8_t tail[] = {1, 0, 0, 0, 0x00, 0x10, 0x00, 0x00};  // 684 security mark, 688 size 4096
  std::memcpy(&b[684], tail, sizeof tail);
  return b;
}

WidgetOpenRequest BlockValues() {
  WidgetOpenRequest r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.tag, DESK_STATE_TAG, sizeof DESK_STATE_TAG);
  const int32_t slot0[4] = {10, 20, 110, 170}, slot3[4] = {-5, 0, 300, 0x01020304};
  std::memcpy(r.placements[0], slot0, sizeof slot0);
  std::memcpy(r.placements[3], slot3, sizeof slot3);
  r.hasPlacements = 1;
  r.mode = static_cast<int32_t>(WWIN_DOCKED);
  r.order = 2;
  r.widgetIndex = 7;
  r.widgetKey = 42;
  r.moreFollow = 1;
  r.sequence = 3;
  r.maxWidth = 240;
  r.maxHeight = 320;
  const char16_t path[] = u"/w/\u00e9\U0001F600";
  std::memcpy(r.packagePath, path, sizeof path - sizeof(char16_t));
  r.securityMark = 1;
  r.packageSize = 4096;
  return r;
}

}  // namespace

TEST(DesktopState, BlockRoundTripsByteForByteAgainstTheHandWrittenOne) {
  const std::vector<uint8_t> expected = HandWrittenBlock();
  const WidgetOpenRequest values = BlockValues();
  uint8_t written[DESK_STATE_BYTES];
  Desk_EncodeOpenRequest(&values, written);
  EXPECT_EQ(0, std::memcmp(written, expected.data(), DESK_STATE_BYTES));
  WidgetOpenRequest read;
  Desk_DecodeOpenRequest(expected.data(), &read);
  EXPECT_EQ(0, std::memcmp(&read, &values, sizeof read));
  // The callbacks: the size asked with no buffer, and only blocks of that size.
  EXPECT_EQ(812, Desk_CopyStateCallback(nullptr, reinterpret_cast<intptr_t>(&values), nullptr, 0));
  EXPECT_EQ(-8, Desk_CopyStateCallback(nullptr, reinterpret_cast<intptr_t>(&values), written, 811));
  intptr_t value = 0;
  EXPECT_EQ(-8, Desk_AllocStateCallback(nullptr, &value, expected.data(), 813));
  ASSERT_EQ(0, Desk_AllocStateCallback(nullptr, &value, expected.data(), 812));
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<const void*>(value), &values, sizeof values));
  Desk_ReleaseStateCallback(nullptr, value);
}

TEST(DesktopState, ReopeningOrder) {
  const struct {
    std::vector<int32_t> saved;
    std::vector<int32_t> sequence;  // which saved state opens first, second ...
  } cases[] = {
      {{0, 1, 2}, {2, 1, 0}},  // a complete set: highest saved order first
      {{2, 0, 1}, {0, 2, 1}},
      {{0, 0, 5}, {0, 1, 2}},  // not complete: in read order
      {{1, 2, 3}, {0, 1, 2}},
      {{7}, {0}},
  };
  for (const auto& c : cases) {
    const int32_t n = static_cast<int32_t>(c.saved.size());
    std::vector<int32_t> sequence(n), orders(n);
    Desk_RestoreSequence(c.saved.data(), n, sequence.data(), orders.data());
    EXPECT_EQ(c.sequence, sequence);
    for (int32_t k = 0; k < n; ++k) EXPECT_EQ(n - 1 - k, orders[k]) << "new orders count down to 0";
  }
}

TEST(DesktopState, TileFillsRowsAndWrapsWhenTwoThirdsDoNotFit) {
  const AppRect area{0, 26, 240, 294};
  const struct {
    std::vector<int32_t> widths, heights;
    std::vector<int32_t> xs, ys;
  } cases[] = {
      {{100}, {80}, {0}, {26}},
      // 40 pixels remain after two 100-pixel windows: not more than 66, so the third wraps.
      {{100, 100}, {80, 60}, {0, 100}, {26, 26}},
      {{100, 100, 100}, {80, 60, 50}, {0, 100, 0}, {26, 26, 106}},
      {{100, 100, 100, 100}, {80, 60, 50, 70}, {0, 100, 0, 100}, {26, 26, 106, 106}},
      // 90 pixels remain after 150: more than two thirds of 120 (80), so it goes on the row.
      {{150, 120}, {50, 50}, {0, 150}, {26, 26}},
      // A window reaching the right edge ends its row; a row whose window would reach past the
      // area's bottom (under the bars) starts again at the top.
      {{240, 240, 240, 240}, {100, 100, 100, 100}, {0, 0, 0, 0}, {26, 126, 26, 126}},
      {{120, 120, 120}, {150, 150, 100}, {0, 120, 0}, {26, 26, 176}},
      {{120, 120, 120}, {150, 150, 150}, {0, 120, 0}, {26, 26, 26}},
      // A window taller than the area stays at its top.
      {{240, 240}, {300, 300}, {0, 0}, {26, 26}},
  };
  for (const auto& c : cases) {
    const int32_t n = static_cast<int32_t>(c.widths.size());
    std::vector<int32_t> xs(n), ys(n);
    Desk_TilePositions(&area, c.widths.data(), c.heights.data(), n, xs.data(), ys.data());
    EXPECT_EQ(c.xs, xs) << n;
    EXPECT_EQ(c.ys, ys) << n;
  }
}

TEST(DesktopState, CascadeStepsBySceenClass) {
  // Classes 0 240x320, 1 240x400, 5 240x240, 6 320x320 step 7; 2, 3, 4, 7 step 15.
  const int32_t steps[8] = {7, 7, 15, 15, 15, 7, 7, 15};
  for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(steps[c], Desk_CascadeStep(c)) << c;
}

TEST(DesktopState, StartKeysComeFromTheKernelAndAreNotZero) {
  uint32_t seen[8];
  for (uint32_t& key : seen) {
    key = Desk_DrawStartKey();
    EXPECT_NE(0u, key);
  }
  // Eight draws of 32 random bits are not all the same.
  bool differ = false;
  for (uint32_t key : seen) differ = differ || key != seen[0];
  EXPECT_TRUE(differ);
}

// A store of its own with a sample widget installed.
class DesktopStoreTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Port_InitFileTable();
    Wpkg_InstallStoreHooks();
    storage_ = root_ + "/storage/";
    std::filesystem::create_directories(storage_);
    Open();
    const std::u16string path = Wide(std::string(TOBREL_SAMPLES_DIR) + "/hello.wgt");
    ASSERT_EQ(Desk_InstallLocalPackage(store_, nullptr, path.c_str(), &id_), 0);
  }
  void TearDown() override {
    Wst_CloseStore(store_);
    ShellTest::TearDown();
  }
  void Open() {
    store_ = Wst_NewStore();
    ASSERT_NE(store_, nullptr);
    const StoreConfig config = {storage_.c_str(), storage_.c_str(), "wm", 100, 1};
    ASSERT_EQ(Wst_OpenStoreWith(store_, &config), 0);
    ASSERT_EQ(Wst_LoadStore(store_), 0);
  }
  static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
  std::string storage_;
  WidgetStore* store_ = nullptr;
  int32_t id_ = 0;
};

TEST_F(DesktopStoreTest, SavedStateAndPackageInfoSurviveAReopenedStore) {
  WidgetOpenRequest state;
  ASSERT_EQ(0, Desk_ReadSavedState(store_, id_, &state));  // nothing saved yet: empty
  EXPECT_EQ(0, state.hasPlacements);
  ASSERT_EQ(0, Desk_SetSavedPackageInfo(store_, id_, u"/home/u/hello.wgt", 1234));
  ASSERT_EQ(0, Desk_SetSecurityMark(store_, id_, 1));
  WidgetOpenRequest saved = BlockValues();
  saved.securityMark = 1;
  std::memcpy(saved.packagePath, u"/home/u/hello.wgt", sizeof u"/home/u/hello.wgt");
  std::memset(saved.packagePath + 18, 0, sizeof saved.packagePath - 18 * sizeof(char16_t));
  saved.packageSize = 1234;
  ASSERT_EQ(0, Desk_WriteSavedState(store_, id_, &saved));
  Wst_CloseStore(store_);
  Open();
  ASSERT_EQ(0, Desk_ReadSavedState(store_, id_, &state));
  EXPECT_EQ(0, std::memcmp(&state, &saved, sizeof state));
  char16_t path[260];
  int32_t size = 0;
  ASSERT_EQ(0, Desk_GetSavedPackageInfo(store_, id_, path, 260, &size));
  EXPECT_EQ(std::u16string(u"/home/u/hello.wgt"), std::u16string(path));
  EXPECT_EQ(1234, size);
  EXPECT_EQ(1, Desk_GetSecurityMark(store_, id_));
  // A path that does not fit is cut to 259 units, never inside a surrogate pair.
  std::u16string longPath(258, u'a');
  longPath += u"\U0001F600";
  ASSERT_EQ(0, Desk_SetSavedPackageInfo(store_, id_, longPath.c_str(), 1));
  ASSERT_EQ(0, Desk_GetSavedPackageInfo(store_, id_, path, 260, &size));
  EXPECT_EQ(std::u16string(258, u'a'), std::u16string(path));
  EXPECT_EQ(-5, Desk_ReadSavedState(store_, id_ + 50, &state));  // no such widget
}

TEST_F(DesktopStoreTest, EveryFailingAllocationOfASaveLeavesTheStateAsItWas) {
  WidgetOpenRequest first = BlockValues();
  ASSERT_EQ(0, Desk_WriteSavedState(store_, id_, &first));
  WidgetOpenRequest second = BlockValues();
  second.order = 9;
  Mem_SetDebugFailAt(0, 0);
  const int32_t before = Mem_GetDebugAllocCalls();
  ASSERT_EQ(0, Desk_WriteSavedState(store_, id_, &first));
  const int32_t calls = Mem_GetDebugAllocCalls() - before;
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls; ++n) {
    Mem_SetDebugFailAt(n, 1);
    EXPECT_NE(0, Desk_WriteSavedState(store_, id_, &second)) << n;
    Mem_SetDebugFailAt(0, 0);
    WidgetOpenRequest read;
    ASSERT_EQ(0, Desk_ReadSavedState(store_, id_, &read)) << n;
    EXPECT_EQ(0, std::memcmp(&read, &first, sizeof read)) << n;
  }
  ASSERT_EQ(0, Desk_WriteSavedState(store_, id_, &second));
}
