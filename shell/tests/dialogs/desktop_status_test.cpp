// The desktop's status icons and background image: the levels, the crop, the background's checks
// and fallbacks (a file too large, a heap that fails, a size that does not fit 32 bits), the value
// messages and animations, and the face of widget-desktop mode against its golden.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "platform/os_registry.h"
#include "shell/desktop_status.h"
#include "shell/dock_bar.h"
#include "shell/shell_images.h"
#include "shell/state_provider.h"
#include "shell/tests/dialogs/dialogs_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(StatusLevels, SignalAndBatteryByTheirThresholds) {
  struct Signal {
    uint32_t status, strength;
    int32_t level;
  };
  for (const Signal& c : std::vector<Signal>{{0x00, 90, -1}, {0x20, 76, 3}, {0x20, 75, 2}, {0x20, 51, 2},
                                             {0x20, 50, 1}, {0x20, 26, 1}, {0x20, 25, 0}, {0x20, 0, 0},
                                             {0x22, 90, 5}, {0x200020, 90, 5}, {0x1E, 90, -1}})
    EXPECT_EQ(Desk_SignalLevel(c.status, c.strength), c.level) << std::hex << c.status << " " << std::dec << c.strength;
  struct Battery {
    int32_t external, percent, level;
  };
  for (const Battery& c : std::vector<Battery>{{1, 10, 4}, {0, 24, 3}, {0, 25, 0}, {0, 49, 0}, {0, 50, 1},
                                               {0, 74, 1}, {0, 75, 2}, {0, 100, 2}})
    EXPECT_EQ(Desk_BatteryLevel(c.external, c.percent), c.level) << c.external << " " << c.percent;
}

TEST(StatusLevels, BackgroundCropByScreenClass) {
  struct Case {
    int32_t screenClass, w, h, kw, kh, left, top;
  };
  for (const Case& c : std::vector<Case>{{0, 1000, 300, 320, 294, 340, 3},
                                         {0, 200, 100, 200, 100, 0, 0},
                                         {3, 800, 800, 800, 748, 0, 26},
                                         {6, 800, 800, 320, 285, 240, 257},
                                         {8, 1000, 1000, 320, 294, 340, 353}}) {
    int32_t kw = 0, kh = 0, left = 0, top = 0;
    Desk_BackgroundCrop(c.screenClass, c.w, c.h, &kw, &kh, &left, &top);
    EXPECT_EQ(kw, c.kw) << c.screenClass;
    EXPECT_EQ(kh, c.kh) << c.screenClass;
    EXPECT_EQ(left, c.left) << c.screenClass;
    EXPECT_EQ(top, c.top) << c.screenClass;
  }
}

class DesktopStatusTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    rec_.application = app_;
    rec_.store = store_;
    desk_ = MakeDesk(&rec_);
    ASSERT_NE(desk_, 0u);
    app_->mainDialog = desk_;
    app_->screenClass = 0;
    app_->settings.uiMode = 1;
    ASSERT_EQ(Desk_LoadStatusImages(0, &rec_), 0);
    // The state provider reads a fixture tree: a battery at 24 percent, no mains, a phone with
    // its radio on at 80 percent.
    state_ = root_ + "/state";
    Supply("BAT0", {{"type", "Battery"}, {"capacity", "24"}, {"scope", "System"}});
    Supply("AC", {{"type", "Mains"}, {"online", "0"}});
    Phone("20 80");
    Desk_SetStateRoot(state_.c_str());
    SetCount("System\\State\\Connections", 1);
    SetCount("System\\State\\Connections\\Network", 1);
  }
  void TearDown() override {
    Mem_SetDebugFailAt(0, 0);
    Desk_SetStateRoot("");
    Desk_FreeStatus(&rec_);
    Os_SetWindowData(desk_, 0);
    Os_DestroyWindow(desk_);
    DialogsTest::TearDown();
  }
  void Supply(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = state_ + "/sys/class/power_supply/" + name;
    fs::create_directories(folder);
    for (const auto& [file, text] : files) std::ofstream(folder + "/" + file) << text << "\n";
  }
  void Phone(const std::string& line) {
    fs::create_directories(state_);
    std::ofstream(state_ + "/phone") << line << "\n";
  }
  static void SetCount(const char* path, uint32_t count) {
    OsRegKey key = 0;
    ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_MACHINE, path, &key), OS_REG_OK);
    ASSERT_EQ(Os_RegSetValue(key, "Count", OS_REG_TYPE_NUMBER, &count, sizeof count), OS_REG_OK);
    Os_RegCloseKey(key);
  }
  void Pump() {
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
  }
  void SetBackground(const std::u16string& path) { Str_WideTextSetCopy(&app_->settings.bgImage, path.c_str()); }
  // A PNG of w x h: the middle third green, the rest red.
  std::string WritePng(const std::string& name, int32_t w, int32_t h) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = x >= w / 3 && x < 2 * w / 3 ? 0xFF00FF00u : 0xFFFF0000u;
    const std::string path = root_ + "/" + name;
    EXPECT_EQ(Gfx_WritePngArgb(path.c_str(), pixels.data(), w, h, w * 4, 1), 1);
    return path;
  }
  DeskStatus* Status() { return rec_.status; }

  DesktopRecord rec_{};
  OsWindow desk_ = 0;
  std::string state_;
};

// Widget-desktop mode with the built-in background and the five icons as the provider's fixture
// gives them (on mains: cradled and charging; the phone at 80 percent; a connection and a network):
// the face is the golden.
TEST_F(DesktopStatusTest, FaceWithDefaultBackgroundAndFiveIcons) {
  Supply("AC", {{"type", "Mains"}, {"online", "1"}});
  Desk_ApplyUiMode(desk_, desk_, 1, 0);
  ASSERT_NE(rec_.background, 0);
  EXPECT_EQ(rec_.backgroundWidth, 320);
  EXPECT_EQ(rec_.backgroundHeight, 294);
  EXPECT_EQ(Status()->watching, 1);
  EXPECT_EQ(Status()->batteryLevel, 4);
  EXPECT_EQ(Status()->syncState, 1);
  EXPECT_EQ(Status()->signalLevel, 3);
  EXPECT_EQ(Status()->connectionCount, 1u);
  EXPECT_EQ(Status()->networkCount, 1u);
  EXPECT_EQ(Status()->stripWidth, 5 * 23);
  OsRect client{};
  Os_GetClientRect(desk_, &client);
  const int32_t width = client.right, height = client.bottom;
  EXPECT_EQ(width, 240);
  OsDib* dib = Os_CreateDibSection(width, height, 32);
  OsDc* dc = Os_CreateDibDc(dib);
  Desk_PaintFace(desk_, dc, width, height, nullptr);
  EXPECT_EQ(CompareGolden("desktop_status_face", dc, width, height), 0);
  Os_DeleteDc(dc);
  Os_DeleteDib(dib);
  // Normal mode: the watches stop, the background goes, the desktop shrinks to nothing.
  app_->settings.uiMode = 0;
  Desk_ApplyUiMode(desk_, desk_, 1, 0);
  EXPECT_EQ(rec_.background, 0);
  EXPECT_EQ(Status()->watching, 0);
  Os_GetClientRect(desk_, &client);
  EXPECT_EQ(client.right, 0);
}

// A 1000 x 300 file is cropped to 320 x 294 around its centre (the green middle only), then drawn
// scaled to cover the desktop.
TEST_F(DesktopStatusTest, WideBackgroundIsCroppedAroundItsCentreAndScaled) {
  const std::string path = WritePng("wide.png", 1000, 300);
  SetBackground(std::u16string(path.begin(), path.end()));
  Desk_ApplyUiMode(desk_, desk_, 1, 0);
  ASSERT_NE(rec_.background, 0);
  EXPECT_EQ(rec_.backgroundWidth, 320);
  EXPECT_EQ(rec_.backgroundHeight, 294);
  auto* bitmap = reinterpret_cast<OsDib*>(rec_.background);
  for (int32_t x : {0, 159, 319}) EXPECT_EQ(reinterpret_cast<uint32_t*>(Os_DibRow(bitmap, 10))[x], 0x00FF00u) << x;
  OsRect client{};
  Os_GetClientRect(desk_, &client);
  OsDib* dib = Os_CreateDibSection(client.right, client.bottom, 32);
  OsDc* dc = Os_CreateDibDc(dib);
  Desk_PaintFace(desk_, dc, client.right, client.bottom, nullptr);
  EXPECT_EQ(Os_GetPixel(dc, 0, client.bottom - 1), 0x00FF00u);  // covered: no black edge
  Os_DeleteDc(dc);
  Os_DeleteDib(dib);
}

// A file one byte over BkImgMaxSize kilobytes is not loaded: the built-in bitmap 262 is shown.
// A header whose decoded size passes 32 bits is refused before anything is allocated.
TEST_F(DesktopStatusTest, OversizedBackgroundsFallBackToTheBuiltInBitmap) {
  app_->settings.bkImgMaxSize = 1;
  const std::string big = root_ + "/big.png";
  {
    std::string bytes = ReadBytes(WritePng("small.png", 30, 30));
    bytes.resize(1025, '\0');  // a PNG's trailing bytes are not read
    std::ofstream(big, std::ios::binary) << bytes;
  }
  SetBackground(std::u16string(big.begin(), big.end()));
  EXPECT_EQ(Desk_CheckBackgroundSize(desk_), 0);
  app_->settings.bkImgMaxSize = 2;
  EXPECT_EQ(Desk_CheckBackgroundSize(desk_), 1);
  app_->settings.bkImgMaxSize = 1;
  Desk_ApplyUiMode(desk_, desk_, 1, 0);
  EXPECT_EQ(rec_.backgroundWidth, 320);  // 262 is 800 x 800: not the 30 x 30 file
  EXPECT_EQ(rec_.backgroundHeight, 294);

  // 30000 x 30000 x 4 bytes: the product passes 32 bits.
  std::string header = ReadBytes(WritePng("tiny.png", 1, 1));
  const uint8_t side[4] = {0x00, 0x00, 0x75, 0x30};
  std::memcpy(header.data() + 16, side, 4);
  std::memcpy(header.data() + 20, side, 4);
  const std::string huge = root_ + "/huge.png";
  std::ofstream(huge, std::ios::binary) << header;
  SetBackground(std::u16string(huge.begin(), huge.end()));
  app_->settings.bkImgMaxSize = 400;
  const int64_t asked = Mem_GetBytesAsked();
  EXPECT_EQ(Desk_LoadBackgroundImage(desk_), 0);
  EXPECT_LT(Mem_GetBytesAsked() - asked, int64_t{1} << 20);
  EXPECT_EQ(rec_.backgroundWidth, 320);  // the previous background stays
}

// With the heap failing every allocation, the desktop shows without an image (black) and says so.
TEST_F(DesktopStatusTest, FailingHeapShowsTheDesktopWithoutTheImage) {
  const std::string path = WritePng("wide.png", 1000, 300);
  SetBackground(std::u16string(path.begin(), path.end()));
  Mem_SetDebugFailAt(1, 1);
  testing::internal::CaptureStderr();
  Desk_ApplyUiMode(desk_, desk_, 1, 0);
  const std::string said = testing::internal::GetCapturedStderr();
  Mem_SetDebugFailAt(0, 0);
  EXPECT_NE(said.find("Cannot set background image."), std::string::npos) << said;
  EXPECT_EQ(rec_.background, 0);
  EXPECT_EQ(rec_.backgroundWidth, 0);
  EXPECT_EQ(app_->settings.bgImage.text == nullptr || app_->settings.bgImage.text[0] == 0, true);
  OsRect client{};
  Os_GetClientRect(desk_, &client);
  OsDib* dib = Os_CreateDibSection(client.right, client.bottom, 32);
  OsDc* dc = Os_CreateDibDc(dib);
  Desk_PaintFace(desk_, dc, client.right, client.bottom, nullptr);
  EXPECT_EQ(Os_GetPixel(dc, 5, client.bottom - 5), 0u);
  Os_DeleteDc(dc);
  Os_DeleteDib(dib);
}

// The watched values arrive through the registry's notices: a connection count going from 0 to 1
// restarts the animation, from 2 to 3 it does not; the animation steps a frame a second.
TEST_F(DesktopStatusTest, ValueNoticesAndAnimations) {
  SetCount("System\\State\\Connections", 0);
  Desk_ApplyUiMode(desk_, desk_, 0, 0);
  Pump();
  EXPECT_EQ(Status()->connectionCount, 0u);
  Status()->connection.frame = 4;
  SetCount("System\\State\\Connections", 1);
  Pump();
  EXPECT_EQ(Status()->connectionCount, 1u);
  EXPECT_EQ(Status()->connection.frame, 0);
  Desk_AdvanceAnimations(desk_, 1000);
  EXPECT_EQ(Status()->connection.frame, 1);
  EXPECT_EQ(Status()->connection.accumulated, 700);
  Desk_AdvanceAnimations(desk_, 1000);
  EXPECT_EQ(Status()->connection.frame, 2);
  EXPECT_EQ(Status()->connection.accumulated, 1400);
  Desk_OnIndicatorValue(desk_, WM_DESK_INDICATOR_CONNECTIONS, 2, &rec_);
  Desk_OnIndicatorValue(desk_, WM_DESK_INDICATOR_CONNECTIONS, 3, &rec_);
  EXPECT_EQ(Status()->connection.frame, 2);
  for (int32_t i = 0; i < 7; ++i) Desk_AdvanceAnimations(desk_, 1000);
  EXPECT_EQ(Status()->connection.frame, 0);  // nine frames, wrapped
  // Synchronising restarts its animation; cradled alone shows the cradle.
  Desk_OnIndicatorValue(desk_, WM_DESK_INDICATOR_SYNCING, 1, &rec_);
  EXPECT_EQ(Status()->syncState, 2);
  Desk_OnIndicatorValue(desk_, WM_DESK_INDICATOR_SYNCING, 0, &rec_);
  Desk_OnIndicatorValue(desk_, WM_DESK_INDICATOR_CRADLED, 1, &rec_);
  EXPECT_EQ(Status()->syncState, 1);
}

// The dock bar hears of the mode only when the caller asks for the notice and the mode is not the one
// in effect; the mode in effect follows every application, asked or not (5 is normal mode).
TEST_F(DesktopStatusTest, DockBarIsToldOfAModeOtherThanTheOneInEffect) {
  static int32_t told = 0;
  static const int32_t registered =
      Os_RegisterWindowClass("TestScreenDock", [](OsWindow, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message == WM_DOCK_SCREENCHANGE) ++told;
        return 0;
      });
  ASSERT_NE(registered, 0);
  const OsWindow dock = app_->dockBar;
  app_->dockBar = Os_CreateWindow("TestScreenDock", "");
  told = 0;
  app_->uiModeInEffect = -1;  // none yet, as the application object starts
  struct Step {
    int32_t mode, notify, told, inEffect;
  };
  for (const Step& c : std::vector<Step>{{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 1, 0}, {1, 0, 1, 1}, {0, 1, 2, 0}, {5, 1, 2, 0}}) {
    app_->settings.uiMode = c.mode;
    Desk_ApplyUiMode(desk_, desk_, 0, c.notify);
    EXPECT_EQ(told, c.told) << c.mode << " " << c.notify;
    EXPECT_EQ(app_->uiModeInEffect, c.inEffect) << c.mode << " " << c.notify;
  }
  Os_DestroyWindow(app_->dockBar);
  app_->dockBar = dock;
}

// A phone status without the radio bit shows no signal icon and watches neither phone value.
TEST_F(DesktopStatusTest, NoRadioNoSignalIconNoPhoneWatches) {
  Phone("0 80");
  Desk_ApplyUiMode(desk_, desk_, 0, 0);
  EXPECT_EQ(Status()->signalLevel, -1);
  EXPECT_EQ(Status()->watches[0].key, 0);
  EXPECT_EQ(Status()->watches[1].key, 0);
  EXPECT_NE(Status()->watches[2].key, 0);
  // The battery follows the power supply at the next tick.
  Supply("AC", {{"type", "Mains"}, {"online", "1"}});
  Desk_StatusTick(desk_);
  EXPECT_EQ(Status()->batteryLevel, 4);
}

}  // namespace
