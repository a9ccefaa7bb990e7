// What the tests of the shell's dialogs, banner strip and desktop status share: a player object with
// its browser (whose decoders read the built-in pictures), a store in the test's data root, and
// pictures compared with goldens under shell/tests/data/goldens (TOBREL_UPDATE_GOLDENS=1 writes them).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/port/port_file.h"
#include "graphics/png_writer.h"
#include "platform/os_gdi.h"
#include "platform/os_menu.h"
#include "platform/os_window_tree.h"
#include "platform/tests/test_font.h"
#include "shell/desktop_dialog.h"
#include "shell/desktop_install.h"
#include "shell/desktop_status.h"
#include "shell/dock_bar.h"
#include "shell/player_app.h"
#include "shell/pref_block.h"
#include "shell/settings.h"
#include "shell/ui_helpers.h"
#include "shell/tests/shell_fixture.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/tests/pkg_test_support.h"
#include "widgets/store_install.h"
#include "widgets/store_object.h"

class DialogsTest : public ShellTest {
 protected:
  void SetUp() override {
    TestFontFile();
    ShellTest::SetUp();
    Port_InitFileTable();
    Wpkg_InstallStoreHooks();
    storage_ = root_ + "/storage/";
    std::filesystem::create_directories(storage_);
    store_ = Wst_NewStore();
    ASSERT_NE(store_, nullptr);
    const StoreConfig config = {storage_.c_str(), storage_.c_str(), "dl", 100, 1};
    ASSERT_EQ(Wst_OpenStoreWith(store_, &config), 0);
    ASSERT_EQ(Wst_LoadStore(store_), 0);
    app_ = static_cast<PlayerApp*>(std::calloc(1, sizeof(PlayerApp)));
    ASSERT_NE(app_, nullptr);
    Pref_InstallBrowserOps();
    ASSERT_EQ(Brw_Init(&app_->browser), 1);
    app_->store = store_;
    Set_LoadBrowserPref(&app_->settings);
    // The work area as the program has it once a menu bar was made, whatever ran before.
    App_SetMenuBarHeight(OS_MENUBAR_HEIGHT);
  }
  void TearDown() override {
    Ui_SetFullScreen(app_, 0);
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
    Brw_Destroy(&app_->browser);
    Set_FreeEnginePrefs(&app_->enginePrefs);
    Set_FreeBrowserPref(&app_->settings);
    std::free(app_);
    Wst_CloseStore(store_);
    ShellTest::TearDown();
  }

  // Installs a package of the given config.xml: the widget's id.
  int32_t Install(const std::string& configXml, const std::string& name) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << pkgtest::MakeZip({{"config.xml", configXml}, {"index.html", "<p>w</p>"}});
    int32_t id = 0;
    const std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(Desk_InstallLocalPackage(store_, nullptr, wide.c_str(), &id), 0) << name;
    return id;
  }

  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The context's pixels against the golden of the name: the number of pixels that differ.
  int32_t CompareGolden(const std::string& name, OsDc* dc, int32_t width, int32_t height) {
    const std::string golden = TOBREL_SOURCE_DIR "/shell/tests/data/goldens/" + name + ".png";
    std::vector<uint32_t> drawn(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        drawn[static_cast<size_t>(y) * width + x] = Os_GetPixel(dc, x, y) | 0xFF000000u;
    const char* update = std::getenv("TOBREL_UPDATE_GOLDENS");
    if (update != nullptr && std::string(update) == "1") {
      EXPECT_EQ(Gfx_WritePngArgb(golden.c_str(), drawn.data(), width, height, width * 4, 1), 1);
      return 0;
    }
    const std::string bytes = ReadBytes(golden);
    if (bytes.empty()) return -1;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t w = 0, h = 0;
    if (Dock_ProbeIcon(&app_->browser, data, static_cast<int32_t>(bytes.size()), 4096, 4096, &w, &h) < 1 ||
        w != width || h != height)
      return -1;
    std::vector<uint32_t> expected(drawn.size());
    if (Dock_DecodeIcon(&app_->browser, data, static_cast<int32_t>(bytes.size()), w, h, expected.data()) != 1) return -1;
    int32_t differing = 0;
    for (size_t i = 0; i < drawn.size(); ++i) differing += (drawn[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF) ? 1 : 0;
    return differing;
  }

  // A window of the desktop's class holding the record: of the desktop's own procedure, only its
  // status notices.
  static intptr_t PlainDeskProc(OsWindow window, uint32_t message, uintptr_t, intptr_t) {
    if (message >= WM_DESK_INDICATOR_FIRST && message <= WM_DESK_INDICATOR_LAST) Desk_OnIndicatorNotice(window, message);
    return 0;
  }
  static OsWindow MakeDesk(DesktopRecord* rec) {
    static const int32_t registered = Os_RegisterWindowClass("KvBWidgetDesk", PlainDeskProc);
    if (registered == 0) return 0;
    const OsWindow desk = Os_CreateWindow("KvBWidgetDesk", "");
    Os_SetWindowData(desk, reinterpret_cast<intptr_t>(rec));
    return desk;
  }

  std::string storage_;
  WidgetStore* store_ = nullptr;
  PlayerApp* app_ = nullptr;
};
