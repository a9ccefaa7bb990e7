#include "shell/desktop_install.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "foundation/port/port_socket.h"
#include "platform/os_window.h"
#include "shell/desktop_dialog.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/tests/shell_fixture.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"
#include "widgetpkg/download_session.h"
#include "widgetpkg/record_config.h"
#include "widgets/store_object.h"

namespace fs = std::filesystem;

namespace {

std::string Sample(const char* name) { return std::string(TOBREL_SAMPLES_DIR) + "/" + name + ".wgt"; }

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// A store of its own in the test's data root, as the player opens it.
class DesktopInstallTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Port_InitFileTable();
    Wpkg_InstallStoreHooks();
    storage_ = root_ + "/storage/";
    fs::create_directories(storage_);
    store_ = Wst_NewStore();
    ASSERT_NE(store_, nullptr);
    const StoreConfig config = {storage_.c_str(), storage_.c_str(), "wm", 100, 1};
    ASSERT_EQ(Wst_OpenStoreWith(store_, &config), 0);
    ASSERT_EQ(Wst_LoadStore(store_), 0);
    Ui_SetHeadlessAnswer(1);
  }
  void TearDown() override {
    Ui_SetHeadlessAnswer(0);
    Wst_CloseStore(store_);
    ShellTest::TearDown();
  }
  int32_t Install(const std::string& path, int32_t* id) {
    return Desk_InstallLocalPackage(store_, nullptr, Wide(path).c_str(), id);
  }
  std::string storage_;
  WidgetStore* store_ = nullptr;
};

TEST(DesktopArguments, DownloadsAreThoseBeginningWithHttp) {
  const struct {
    const char16_t* argument;
    int32_t download;
  } cases[] = {{u"http://a.test/w.wgt", 1}, {u"HTTPS://a.test/w.wgt", 1}, {u"hTtP://a", 1},
               {u"httpwidget.wgt", 1},  // a local name starting with "http" counts as a download
               {u"htt", 0},           {u"/tmp/w.wgt", 0},        {u"ftp://a.test/w.wgt", 0}, {u"", 0}};
  for (const auto& c : cases) EXPECT_EQ(Desk_IsDownloadArgument(c.argument), c.download);
}

TEST(DesktopArguments, SizeTextIsWholeKilobytesAtLeastOneUnlessEmpty) {
  const struct {
    int64_t size;
    const char16_t* text;
  } cases[] = {{0, u"0"}, {1, u"1"}, {1023, u"1"}, {1024, u"1"}, {2047, u"1"}, {2048, u"2"}, {-1, u"??"}};
  for (const auto& c : cases) {
    char16_t text[32];
    Desk_FormatSizeText(c.size, text, 32);
    EXPECT_EQ(std::u16string(text), std::u16string(c.text)) << c.size;
  }
}

TEST_F(DesktopInstallTest, LocalPackageInstallsOnceAndBrokenOnesChangeNothing) {
  int32_t id = 0;
  ASSERT_EQ(Install(Sample("hello"), &id), 0);
  EXPECT_GT(id, 0);
  EXPECT_TRUE(fs::exists(Sample("hello")));  // the given file is left alone
  int32_t again = 0;
  EXPECT_EQ(Install(Sample("hello"), &again), WDL_NOT_NEWER);
  EXPECT_EQ(again, id);  // the installed copy is named
  const auto before = Snapshot(storage_);
  const struct {
    std::string path;
    int32_t code;
  } refused[] = {{Sample("no_config"), -19}, {Sample("no_start"), -19}, {root_ + "/missing.wgt", -1}};
  for (const auto& r : refused) {
    int32_t none = 0;
    EXPECT_EQ(Install(r.path, &none), r.code) << r.path;
    EXPECT_EQ(none, 0) << r.path;
    EXPECT_EQ(Snapshot(storage_), before) << r.path;
  }
  // A file larger than any package is refused without being read.
  const std::string huge = root_ + "/huge.wgt";
  { std::ofstream(huge, std::ios::binary) << 'x'; }
  fs::resize_file(huge, WDL_PACKAGE_LIMIT + 1);
  int32_t none = 0;
  EXPECT_EQ(Install(huge, &none), WDL_PACKAGE_TOO_LARGE);
  EXPECT_EQ(Snapshot(storage_), before);
}

TEST_F(DesktopInstallTest, RequestParamsCopyTheAddressAndTheUserAgent) {
  auto app = std::make_unique<PlayerApp>();
  const std::u16string address = u"http://example.test/w.wgt";
  std::copy(address.begin(), address.end(), app->argument);
  DownloadRequestParams params;
  ASSERT_EQ(Desk_BuildRequestParams(app.get(), &params), 0);
  EXPECT_EQ(std::string(params.address, static_cast<size_t>(params.addressLength)), "http://example.test/w.wgt");
  EXPECT_STREQ(params.userAgent, App_GetPlatformType() == 0 ? DESK_USER_AGENT_POCKETPC : DESK_USER_AGENT_OTHER);
  EXPECT_EQ(params.proxyHost, nullptr);  // the proxy is off
  Desk_FreeRequestParams(&params);
  EXPECT_EQ(params.address, nullptr);
  EXPECT_EQ(params.userAgentLength, 0);
}

// The start-up scans: pending packages move into contents/ on Yes and go on No; contents/ packages
// are installed and removed, an installed one silently, a damaged one said and kept.
TEST_F(DesktopInstallTest, StartUpScansInstallWhatWaits) {
  const std::string pending = root_ + "/tmp00", contents = root_ + "/contents";
  fs::create_directories(pending);
  fs::copy_file(Sample("hello"), pending + "/hello.wgt");
  Desk_InstallPendingPackages(0);
  EXPECT_FALSE(fs::exists(pending));
  EXPECT_TRUE(fs::exists(contents + "/hello.wgt"));
  fs::create_directories(pending);
  fs::copy_file(Sample("clock"), pending + "/clock.wgt");
  Ui_SetHeadlessAnswer(0);
  Desk_InstallPendingPackages(0);
  EXPECT_FALSE(fs::exists(pending));
  EXPECT_FALSE(fs::exists(contents + "/clock.wgt"));

  Desk_InstallContentPackages(0, store_, nullptr);
  EXPECT_FALSE(fs::exists(contents + "/hello.wgt"));
  int32_t id = 0;
  EXPECT_EQ(Install(Sample("hello"), &id), WDL_NOT_NEWER);
  fs::copy_file(Sample("hello"), contents + "/hello.wgt");
  { std::ofstream(contents + "/zz.wgt") << "not a zip"; }
  testing::internal::CaptureStderr();
  Desk_InstallContentPackages(0, store_, nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(contents + "/hello.wgt"));
  EXPECT_TRUE(fs::exists(contents + "/zz.wgt"));
  // Only the damaged one is said (with what the checks found).
  EXPECT_NE(said.find("Error: File is damaged. Restart Tobrel.\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("hello"), std::string::npos) << said;
}

std::vector<OsMessage> g_desk;
intptr_t DeskRecorder(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_desk.push_back(OsMessage{window, message, wParam, lParam});
  return 0;
}

class DesktopOpenTest : public DesktopInstallTest {
 protected:
  void SetUp() override {
    DesktopInstallTest::SetUp();
    static const int32_t registered = Os_RegisterWindowClass("TestInstallDesk", DeskRecorder);
    ASSERT_NE(registered, 0);
    app_ = std::make_unique<PlayerApp>();
    app_->mainDialog = Os_CreateWindow("TestInstallDesk", "");
    Os_SetWindowData(app_->mainDialog, reinterpret_cast<intptr_t>(app_.get()));
    app_->store = store_;
    app_->settings.activeWgtNum = 5;
    g_desk.clear();
  }
  void TearDown() override {
    Os_DestroyWindow(app_->mainDialog);
    DesktopInstallTest::TearDown();
  }
  // The messages posted to the desktop, taken off the queue and dispatched.
  void Pump() {
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
  }
  std::unique_ptr<PlayerApp> app_;
};

TEST_F(DesktopOpenTest, InstalledWidgetOpensUnlessTooManyAreOpen) {
  EXPECT_EQ(Desk_OpenInstalledWidget(app_.get(), 7), 1);
  Pump();
  ASSERT_EQ(g_desk.size(), 2u);
  EXPECT_EQ(g_desk[0].message, WM_DESK_ACTIVATE);
  EXPECT_EQ(g_desk[1].message, WM_DESK_OPENWIDGET);
  auto* request = reinterpret_cast<WidgetOpenRequest*>(g_desk[1].lParam);
  EXPECT_EQ(request->widgetIndex, 7);
  EXPECT_EQ(request->mode, static_cast<int32_t>(WWIN_FLOATING));
  Ui_FreeBlock(request);
  App_WaitCursor(0);  // the desktop's open lowers the wait cursor again
  g_desk.clear();
  app_->settings.activeWgtNum = 0;  // as many open as allowed
  testing::internal::CaptureStderr();
  EXPECT_EQ(Desk_OpenInstalledWidget(app_.get(), 7), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Exceeded maximum number of open widgets.\n");
  Pump();
  EXPECT_TRUE(g_desk.empty());
}

TEST_F(DesktopOpenTest, OpenArgumentClearsThePendingArgumentOnEveryPath) {
  const struct {
    std::string argument;
    int32_t answer;
    int32_t result;
    std::string says;
  } cases[] = {
      {Sample("hello"), 0, 0, "Confirm: Install this widget? Download size : 1 KB -> No\nInformation: Canceled installation.\n"},
      {root_ + "/none.wgt", 1, 0, "Warning: Invalid package. Installation failed.\n"},
      // A package the checks refuse is refused with its cause before anything is asked.
      {Sample("no_start"), 1, 0, "tobrel: the widget is refused (-19): Not index.html in Package\n"
                                  "Error: Invalid package. Installation failed.\n"},
      {Sample("no_config"), 1, 0, "tobrel: the widget is refused (-19): Not config.xml in Package\n"
                                   "Error: Invalid package. Installation failed.\n"},
      {root_ + "/text.wgt", 1, 0, "tobrel: the widget is refused (-19): Package is not a zip archive\n"
                                  "Error: Invalid package. Installation failed.\n"},
      {Sample("hello"), 1, 1, "Confirm: Install this widget? Download size : 1 KB -> Yes\nInformation: Installed.\n"},
  };
  { std::ofstream(root_ + "/text.wgt", std::ios::binary) << "this is not a zip\n"; }  // 18 bytes
  for (const auto& c : cases) {
    const std::u16string wide = Wide(c.argument);
    std::fill(std::begin(app_->argument), std::end(app_->argument), 0);
    std::copy(wide.begin(), wide.end(), app_->argument);
    app_->pendingArgument = 1;
    Ui_SetHeadlessAnswer(c.answer);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Desk_OnOpenArgument(app_->mainDialog), c.result) << c.argument;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.says) << c.argument;
    EXPECT_EQ(app_->pendingArgument, 0) << c.argument;
  }
  Pump();
  ASSERT_FALSE(g_desk.empty());
  EXPECT_EQ(g_desk.back().message, WM_DESK_OPENWIDGET);
  Ui_FreeBlock(reinterpret_cast<void*>(g_desk.back().lParam));
  App_WaitCursor(0);
}

}  // namespace

namespace {

// Running out of engine memory at any allocation of a local install refuses the widget with a code
// and leaves the store as it was; the install then goes through when memory is there again.
TEST_F(ShellTest, LocalInstallOutOfMemoryLeavesTheStoreAsItWas) {
  Port_InitFileTable();
  Wpkg_InstallStoreHooks();
  const std::u16string package = Wide(Sample("hello"));
  auto install = [&](const std::string& folder, int32_t failAt, int32_t* calls) {
    fs::create_directories(folder);
    WidgetStore* store = Wst_NewStore();
    const StoreConfig config = {folder.c_str(), folder.c_str(), "wm", 100, 1};
    EXPECT_EQ(Wst_OpenStoreWith(store, &config), 0);
    EXPECT_EQ(Wst_LoadStore(store), 0);
    Mem_SetDebugFailAt(failAt, 0);
    int32_t id = 0;
    const int32_t rc = Desk_InstallLocalPackage(store, nullptr, package.c_str(), &id);
    if (calls != nullptr) *calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    Wst_CloseStore(store);
    return rc;
  };
  int32_t calls = 0;
  ASSERT_EQ(install(root_ + "/count/", 1 << 30, &calls), 0);
  ASSERT_GT(calls, 0);
  const std::string empty = root_ + "/empty/";
  fs::create_directories(empty);
  {
    WidgetStore* store = Wst_NewStore();
    const StoreConfig config = {empty.c_str(), empty.c_str(), "wm", 100, 1};
    ASSERT_EQ(Wst_OpenStoreWith(store, &config), 0);
    ASSERT_EQ(Wst_LoadStore(store), 0);
    Wst_CloseStore(store);
  }
  std::map<std::string, std::string> fresh;
  for (const auto& [path, bytes] : Snapshot(empty)) fresh[fs::path(path).filename().string()] = bytes;
  const int32_t step = calls / 40 > 0 ? calls / 40 : 1;
  int32_t refused = 0;
  for (int32_t n = 1; n <= calls; n += step) {
    const std::string folder = root_ + "/fail" + std::to_string(n) + "/";
    const int32_t rc = install(folder, n, nullptr);
    if (rc == 0) continue;
    ++refused;
    EXPECT_LT(rc, 0) << n;
    std::map<std::string, std::string> after;
    for (const auto& [path, bytes] : Snapshot(folder)) after[fs::path(path).filename().string()] = bytes;
    EXPECT_TRUE(after == fresh) << "allocation " << n << " gave " << rc << " and changed the store";
    EXPECT_EQ(install(folder, 0, nullptr), 0) << n;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace

// The user cancels a download through its progress dialog (its record's flag): -27, said as
// cancelled, and the store is as it was.
TEST_F(DesktopOpenTest, ACancelledDownloadInstallsNothing) {
  Port_InitSocketTable();
  Port_NetStartup();
  const std::string served = root_ + "/served";
  fs::create_directories(served);
  fs::copy_file(Sample("hello"), served + "/hello.wgt");
  FILE* pipe = popen(("exec python3 " TOBREL_SOURCE_DIR "/shell/tests/package_server.py " + served).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  int port = 0, pid = 0;
  ASSERT_EQ(fscanf(pipe, "ready %d %d", &port, &pid), 2);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/slow/hello.wgt";
  const std::u16string wide(url.begin(), url.end());
  std::copy(wide.begin(), wide.end(), app_->argument);
  for (int32_t& t : app_->enginePrefs.timeouts) t = 5000;
  const auto before = Snapshot(storage_);
  DownloadRequestParams params;
  ASSERT_EQ(Desk_BuildRequestParams(app_.get(), &params), 0);
  DownloadSession* session = nullptr;
  ASSERT_EQ(Desk_NewDownloadSession(app_.get(), store_, &session), 0);
  std::atomic<int32_t> pressed{0};
  std::thread user([&] {
    // Cancel once the first bytes are in (the server then sends nothing for 30 s).
    for (int i = 0; i < 2000; ++i) {
      DownloadProgressRecord* progress = Desk_ActiveDownloadProgress();
      if (progress != nullptr && progress->position.load() > 0) {
        progress->cancelled = 1;
        pressed = 1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  int32_t id = 0, cancelled = 0;
  const int32_t rc = Desk_RunDownload(app_.get(), &params, session, &id, &cancelled);
  user.join();
  EXPECT_EQ(pressed.load(), 1);
  EXPECT_EQ(rc, -27);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(Desk_ActiveDownloadProgress(), nullptr);
  EXPECT_EQ(Snapshot(storage_), before);
  Desk_FreeRequestParams(&params);
  Wdl_FreeSession(session);
  kill(pid, SIGTERM);
  pclose(pipe);
}
