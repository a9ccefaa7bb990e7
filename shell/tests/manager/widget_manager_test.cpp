// The widget manager over a real store, a real engine pumped by the update check, a scripted
// update client and a small HTTP server on 127.0.0.1 that serves the new versions.
#include "shell/widget_manager.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/heap/mem.h"
#include "graphics/decoder_registry.h"
#include "graphics/png_writer.h"
#include "foundation/port/port_file.h"
#include "foundation/port/port_socket.h"
#include "platform/os_controls.h"
#include "platform/os_font.h"
#include "platform/os_gdi.h"
#include "platform/os_time.h"
#include "platform/os_registry.h"
#include "platform/os_window_tree.h"
#include "platform/tests/test_font.h"
#include "shell/connection.h"
#include "shell/desktop_dialog.h"
#include "shell/desktop_install.h"
#include "shell/dock_bar.h"
#include "shell/host_driver.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/pref_block.h"
#include "shell/reg_access.h"
#include "shell/settings.h"
#include "shell/tests/manager/fake_update_client.h"
#include "shell/tests/shell_fixture.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/tests/pkg_test_support.h"
#include "widgets/store_install.h"
#include "widgets/store_object.h"
#include "widgets/widget_folders.h"
#include "widgets/widget_record.h"

namespace fs = std::filesystem;

namespace {

std::string Config(const std::string& id, const std::string& version, const std::string& name,
                   const std::string& updateUrl) {
  std::string xwidget = "profile=\"1.0\"";
  if (!updateUrl.empty()) xwidget += " distributeurl=\"" + updateUrl + "\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<widget xmlns=\"http://www.w3.org/ns/widgets\" id=\"" + id +
         "\" version=\"" + version + "\" width=\"240\" height=\"120\">\n  <name>" + name + "</name>\n  <xwidget " +
         xwidget + "/>\n</widget>\n";
}

std::string Package(const std::string& id, const std::string& version, const std::string& name,
                    const std::string& updateUrl = "") {
  return pkgtest::MakeZip({{"config.xml", Config(id, version, name, updateUrl)}, {"index.html", "<p>w</p>"}});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The update server, one per test that needs it; it stops by itself and is ended by its id.
struct UpdateServer {
  explicit UpdateServer(const std::string& folder) : folder(folder) {
    pipe = popen(("exec python3 " TOBREL_SOURCE_DIR "/shell/tests/package_server.py " + folder).c_str(), "r");
    if (pipe != nullptr && fscanf(pipe, "ready %d %d", &port, &pid) != 2) port = 0;
  }
  ~UpdateServer() {
    if (pid > 0) kill(pid, SIGTERM);
    if (pipe != nullptr) pclose(pipe);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  std::string Requests() const { return ReadFile(folder + "/requests.log"); }
  std::string folder;
  FILE* pipe = nullptr;
  int port = 0;
  int pid = 0;
};

intptr_t TestDialogProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return Mgr_DialogProc(window, message, wParam, lParam);
}

// A player object with its engine (browser, engine window, timers, host driver) on the real clock,
// a store in the test's data root, the scripted update client, and a window standing in for the
// manager dialog with the list view in it.
class WidgetManagerTest : public ShellTest {
 protected:
  void SetUp() override {
    TestFontFile();
    ShellTest::SetUp();
    // The device is on a network, as the system's state keys tell.
    SetConnectionCount("System\\State\\Connections", 1);
    SetConnectionCount("System\\State\\Connections\\Network", 1);
    Port_InitFileTable();
    Port_InitSocketTable();
    Port_NetStartup();
    Wpkg_InstallStoreHooks();
    storage_ = root_ + "/storage/";
    served_ = root_ + "/served";
    fs::create_directories(storage_);
    fs::create_directories(served_);
    store_ = Wst_NewStore();
    ASSERT_NE(store_, nullptr);
    const StoreConfig config = {storage_.c_str(), storage_.c_str(), "wm", 100, 1};
    ASSERT_EQ(Wst_OpenStoreWith(store_, &config), 0);
    ASSERT_EQ(Wst_LoadStore(store_), 0);
    Ui_SetHeadlessAnswer(1);
    FakeUpdate_Reset();

    App_ClearEngineTimers();
    ASSERT_EQ(App_RegisterEngineWindowClass(), 1);
    app_ = static_cast<PlayerApp*>(std::calloc(1, sizeof(PlayerApp)));
    ASSERT_NE(app_, nullptr);
    Pref_InstallBrowserOps();
    ASSERT_EQ(Brw_Init(&app_->browser), 1);
    app_->engineWindow = Os_CreateWindow(APP_ENGINE_WINDOW_CLASS, "");
    Os_SetWindowData(app_->engineWindow, reinterpret_cast<intptr_t>(app_));
    app_->timers = {App_TimerSet, App_TimerCancel, app_};
    ASSERT_EQ(Drv_Init(&app_->driver, &app_->browser, &app_->timers, app_), 1);
    Drv_Start(&app_->driver);
    app_->store = store_;
    app_->runtime.update = FakeUpdate_Client();
    app_->settings.activeWgtNum = 5;
    app_->settings.netAccess = app_->settings.netAccessEffective = 1;
    for (int32_t& t : app_->enginePrefs.timeouts) t = 5000;

    static const int32_t registered = Os_RegisterWindowClassEx("MgrTestDialog", TestDialogProc, 0);
    ASSERT_NE(registered, 0);
  }
  void TearDown() override {
    for (ManagerRecord* r : records_) Mgr_OnDestroy(r);
    for (OsWindow w : windows_) Os_DestroyWindow(w);
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) {
    }
    Os_SetTickHold(0, 0);
    Drv_Teardown(&app_->driver);
    App_ReleaseEngineTimers(app_);
    Brw_Destroy(&app_->browser);
    Os_DestroyWindow(app_->engineWindow);
    Set_FreeEnginePrefs(&app_->enginePrefs);
    std::free(app_);
    Ui_SetHeadlessAnswer(0);
    // The saved states outlive the store in its files under the data root: the next test starts clean.
    for (int32_t id = 1; id <= 20; ++id) {
      Desk_SetSecurityMark(store_, id, 0);
      Desk_SetSavedPackageInfo(store_, id, u"", 0);
    }
    Wst_CloseStore(store_);
    ShellTest::TearDown();
  }

  static void SetConnectionCount(const char* path, uint32_t count) {
    OsRegKey key = Reg_Create(OS_REG_ROOT_MACHINE, path, nullptr);
    ASSERT_NE(key, 0u);
    ASSERT_EQ(Reg_Write(key, "Count", &count, 1), OS_REG_OK);
    Reg_Close(key);
  }
  int32_t Install(const std::string& bytes, const std::string& name) {
    const std::string path = root_ + "/" + name;
    WriteFile(path, bytes);
    int32_t id = 0;
    const std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(Desk_InstallLocalPackage(store_, nullptr, wide.c_str(), &id), 0) << name;
    return id;
  }
  ManagerRecord* Open(int32_t kind) {
    const ManagerRequest request = {app_, store_, kind};
    const OsWindow dialog = Os_CreateWindowEx(0, "MgrTestDialog", "", OS_WS_VISIBLE, 0, 0, 240, 320, 0, 0);
    EXPECT_NE(dialog, 0u);
    windows_.push_back(dialog);
    const OsWindow list = Os_CreateListView(dialog, MGR_ID_LIST, 0, 0, 40, 240, 280);
    ManagerRecord* r = Mgr_NewRecord(&request, 0);
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(Mgr_AttachControls(r, dialog, 0, 0, list, 0, 0), 1);
    records_.push_back(r);
    return r;
  }
  void Close(ManagerRecord* r) {
    for (size_t i = 0; i < records_.size(); ++i)
      if (records_[i] == r) records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
    Mgr_OnDestroy(r);
  }
  int32_t ItemOf(ManagerRecord* r, int32_t id) {
    for (int32_t i = 0; i < Os_ListViewGetItemCount(r->list); ++i)
      if (Os_ListViewGetItemData(r->list, i) == id) return i;
    return -1;
  }
  std::string VersionOf(int32_t id) {
    WidgetRecord* record = nullptr;
    if (Wst_FindWidgetById(store_, id, &record) != 0 || record == nullptr || record->versionText == nullptr) return "";
    return static_cast<const char*>(record->versionText->block);
  }

  std::string storage_, served_;
  WidgetStore* store_ = nullptr;
  PlayerApp* app_ = nullptr;
  std::vector<ManagerRecord*> records_;
  std::vector<OsWindow> windows_;
};

TEST(UpdateAddress, TheUserNameIsEncodedAndJoinedToTheQuery) {
  const struct {
    const char* address;
    const char* user;
    const char* expected;
  } rows[] = {
      {"http://u.test/w.wgt", "a b&c", "http://u.test/w.wgt?user=a%20b%26c"},
      {"http://u.test/w.wgt?v=2", "a b&c", "http://u.test/w.wgt?v=2&user=a%20b%26c"},
      {"http://u.test/w.wgt", "", "http://u.test/w.wgt"},
      {"http://u.test/w.wgt", "x=1?#%/+", "http://u.test/w.wgt?user=x%3D1%3F%23%25%2F%2B"},
      {"http://u.test/w.wgt", "A-z_0.9~", "http://u.test/w.wgt?user=A-z_0.9~"},
      {"http://u.test/w.wgt", "\xC3\xA9", "http://u.test/w.wgt?user=%C3%A9"},
      {"http://u.test/w.wgt#top", "a", "http://u.test/w.wgt?user=a#top"},
  };
  for (const auto& row : rows) EXPECT_EQ(Mgr_BuildUpdateAddress(row.address, row.user), row.expected) << row.user;
}

// The whole road: the check pumps the engine until the client has answered every job, the widget
// with a new version is listed and checked, and the update downloads it (the user's name encoded
// in the address) and installs it over the old version.
TEST_F(WidgetManagerTest, UpdatesFoundByThePumpedCheckInstall) {
  UpdateServer server(served_);
  ASSERT_GT(server.port, 0) << "the update server did not start";
  const std::string v2 = Package("http://t.example/a", "2.0", "Alpha", server.Url("/check/a"));
  WriteFile(served_ + "/a2.wgt", v2);
  const int32_t a = Install(Package("http://t.example/a", "1.0", "Alpha", server.Url("/check/a")), "a1.wgt");
  const int32_t b = Install(Package("http://t.example/b", "1.0", "Beta"), "b1.wgt");  // no update address
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  FakeUpdate_State().answers[a] = {MGR_RESULT_NEW_VERSION, server.Url("/a2.wgt")};
  app_->settings.userName = {1, u"a b&c"};

  ManagerRecord* r = Open(MGR_KIND_UPDATE);
  EXPECT_EQ(Mgr_CheckForUpdates(r), 0);  // updates found: the dialog stays
  EXPECT_EQ(FakeUpdate_State().jobs, std::vector<int32_t>{a});
  EXPECT_EQ(FakeUpdate_State().urls, std::vector<std::string>{server.Url("/check/a")});
  EXPECT_GE(FakeUpdate_State().polls, 1);  // answered from the engine's timer
  EXPECT_EQ(app_->pumpMode, 0);
  EXPECT_EQ(r->subMode, MGR_SUB_UPDATES);
  EXPECT_EQ(r->menuBar, MGR_BAR_UPDATE);
  ASSERT_EQ(Os_ListViewGetItemCount(r->list), 1);
  EXPECT_EQ(Os_ListViewGetItemData(r->list, 0), a);
  EXPECT_EQ(Os_ListViewGetCheck(r->list, 0), 1);
  EXPECT_EQ(r->menuFirstEnabled, 1);
  EXPECT_EQ(App_TestUiFlags(app_, UI_MESSAGE_BOX), 0u);

  EXPECT_EQ(Mgr_RunUpdates(r), 1);
  EXPECT_EQ(r->failedCount, 0);
  EXPECT_EQ(VersionOf(a), "2.0");
  EXPECT_EQ(VersionOf(b), "1.0");
  EXPECT_NE(server.Requests().find("/a2.wgt?user=a%20b%26c\n"), std::string::npos) << server.Requests();
  char16_t path[260];
  int32_t size = -1;
  ASSERT_EQ(Desk_GetSavedPackageInfo(store_, a, path, 260, &size), 0);
  EXPECT_EQ(path[0], 0);  // nothing to delete later
  EXPECT_EQ(size, static_cast<int32_t>(v2.size()));
  EXPECT_EQ(Mgr_AfterUpdateAction(r), 1);
  EXPECT_TRUE(FakeUpdate_State().jobs.empty());
}

// Every reason an update can fail for lands in the failure list, which shows those widgets.
TEST_F(WidgetManagerTest, TheFailureListShowsEachWidgetWithItsReason) {
  UpdateServer server(served_);
  ASSERT_GT(server.port, 0) << "the update server did not start";
  const std::string url = server.Url("/check");
  const int32_t missing = Install(Package("http://t.example/m", "1.0", "Missing", url), "m.wgt");
  const int32_t empty = Install(Package("http://t.example/e", "1.0", "Empty", url), "e.wgt");
  const int32_t same = Install(Package("http://t.example/s", "1.0", "Same", url), "s.wgt");
  const int32_t none = Install(Package("http://t.example/n", "1.0", "NoJob"), "n.wgt");
  const int32_t older = Install(Package("http://t.example/o", "1.0", "Older", url), "o.wgt");
  WriteFile(served_ + "/o0.wgt", Package("http://t.example/o", "0.9", "Older", url));
  auto& answers = FakeUpdate_State().answers;
  answers[missing] = {MGR_RESULT_NEW_VERSION, server.Url("/gone.wgt")};  // 404
  answers[empty] = {MGR_RESULT_NEW_VERSION, ""};
  answers[same] = {0, ""};
  answers[older] = {MGR_RESULT_NEW_VERSION, server.Url("/o0.wgt")};  // refused by the session

  ManagerRecord* r = Open(MGR_KIND_UPDATE);
  EXPECT_EQ(Mgr_CheckForUpdates(r), 0);
  EXPECT_EQ(r->updateCount, 3);
  // Every widget listed and checked, the two without a new version too.
  r->subMode = MGR_SUB_ALL;
  Mgr_Refill(r);
  Os_ListViewSetItemState(r->list, -1, OS_LVIS_CHECKED, OS_LVIS_CHECKED);
  ASSERT_EQ(Os_ListViewGetItemCount(r->list), 5);
  EXPECT_EQ(Mgr_RunUpdates(r), 1);

  std::map<int32_t, int32_t> reasons;
  for (int32_t i = 0; i < r->failedCount; ++i) reasons[r->failedIds[i]] = r->failedReasons[i];
  EXPECT_EQ(reasons, (std::map<int32_t, int32_t>{{missing, MGR_FAIL_TRANSFER},
                                                 {empty, MGR_FAIL_BAD_ADDRESS},
                                                 {same, MGR_FAIL_NO_NEW_VERSION},
                                                 {none, MGR_FAIL_NO_RESULT},
                                                 {older, MGR_FAIL_FINISH}}));
  EXPECT_EQ(r->failureShown, 1);

  // The failure dialog's list: a copy of the record in its sub-mode, without check boxes.
  ManagerRecord* copy = Mgr_InitFailureDialog(r);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->subMode, MGR_SUB_FAILED);
  copy->markedReady = 0;
  const OsWindow dialog = Os_CreateWindowEx(0, "MgrTestDialog", "", OS_WS_VISIBLE, 0, 0, 240, 320, 0, 0);
  windows_.push_back(dialog);
  const OsWindow list = Os_CreateListView(dialog, MGR_ID_LIST, 0, 0, 0, 240, 300);
  ASSERT_EQ(Mgr_AttachControls(copy, dialog, 0, 0, list, 0, 0), 1);
  records_.push_back(copy);
  Os_ListViewSetExtendedStyle(list, OS_LVS_EX_CHECKBOXES, 0);
  Mgr_Refill(copy);
  std::vector<int32_t> shown;
  for (int32_t i = 0; i < Os_ListViewGetItemCount(list); ++i)
    shown.push_back(static_cast<int32_t>(Os_ListViewGetItemData(list, i)));
  std::sort(shown.begin(), shown.end());
  std::vector<int32_t> failed = {missing, empty, same, none, older};
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(shown, failed);
}

// A security problem marks the widget: it is listed red, cannot be checked for opening, and its
// saved state keeps the mark once the dialog is gone.
TEST_F(WidgetManagerTest, MarkedWidgetsAreRedAndCannotBeChecked) {
  const int32_t bad = Install(Package("http://t.example/x", "1.0", "Bad", "http://127.0.0.1:9/c"), "x.wgt");
  const int32_t good = Install(Package("http://t.example/g", "1.0", "Good", "http://127.0.0.1:9/c"), "g.wgt");
  FakeUpdate_State().answers[bad] = {MGR_RESULT_SECURITY, ""};
  ManagerRecord* update = Open(MGR_KIND_UPDATE);
  EXPECT_EQ(Mgr_CheckForUpdates(update), 1);  // no new version: string 138, the dialog may end
  EXPECT_EQ(Mgr_IsMarked(update, bad), 1);
  EXPECT_EQ(Mgr_IsMarked(update, good), 0);
  EXPECT_EQ(Mgr_AfterUpdateAction(update), 0);  // the security view first
  EXPECT_EQ(update->subMode, MGR_SUB_SECURITY);
  EXPECT_EQ(update->menuBar, MGR_BAR_OK);
  ASSERT_EQ(Os_ListViewGetItemCount(update->list), 1);
  EXPECT_EQ(Os_ListViewGetItemData(update->list, 0), bad);
  EXPECT_EQ(Os_ListViewGetExtendedStyle(update->list) & OS_LVS_EX_CHECKBOXES, 0u);
  EXPECT_EQ(Desk_GetSecurityMark(store_, bad), 0);
  Close(update);
  EXPECT_EQ(Desk_GetSecurityMark(store_, bad), 1);
  EXPECT_EQ(Desk_GetSecurityMark(store_, good), 0);

  ManagerRecord* open = Open(MGR_KIND_OPEN);
  Mgr_Refill(open);
  const int32_t badItem = ItemOf(open, bad), goodItem = ItemOf(open, good);
  ASSERT_GE(badItem, 0);
  ASSERT_GE(goodItem, 0);
  Os_ListViewSetCheck(open->list, badItem, 1);
  EXPECT_EQ(Os_ListViewGetCheck(open->list, badItem), 0);
  Os_ListViewSetCheck(open->list, goodItem, 1);
  EXPECT_EQ(Os_ListViewGetCheck(open->list, goodItem), 1);

  // Drawn: red text on the marked row only.
  OsDib* dib = Os_CreateDibSection(240, 280, 32);
  OsDc* dc = Os_CreateDibDc(dib);
  Os_ListViewDraw(open->list, dc);
  const int32_t row = Os_ListViewRowHeight(open->list);
  auto red = [&](int32_t item) {
    int32_t n = 0;
    for (int32_t y = item * row; y < (item + 1) * row; ++y)
      for (int32_t x = 0; x < 240; ++x) {
        const uint32_t p = Os_GetPixel(dc, x, y);
        n += ((p >> 16) & 0xFF) > 0x80 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40 ? 1 : 0;
      }
    return n;
  };
  EXPECT_GT(red(badItem), 5);
  EXPECT_EQ(red(goodItem), 0);
  Os_DeleteDc(dc);
  Os_DeleteDib(dib);
}

TEST_F(WidgetManagerTest, TheOpenListHoldsAtMostActiveWgtNumChecked) {
  const int32_t a = Install(Package("http://t.example/1", "1.0", "One"), "1.wgt");
  const int32_t b = Install(Package("http://t.example/2", "1.0", "Two"), "2.wgt");
  app_->settings.activeWgtNum = 1;
  ManagerRecord* open = Open(MGR_KIND_OPEN);
  Mgr_Refill(open);
  Os_ListViewSetCheck(open->list, ItemOf(open, a), 1);
  Os_ListViewSetCheck(open->list, ItemOf(open, b), 1);  // string 414, unchecked again
  EXPECT_EQ(Os_ListViewGetCheck(open->list, ItemOf(open, a)), 1);
  EXPECT_EQ(Os_ListViewGetCheck(open->list, ItemOf(open, b)), 0);
}

struct Posted {
  uint32_t message;
  int32_t widget, sequence, moreFollow;
};
std::vector<Posted> g_posted;
intptr_t DesktopRecorder(OsWindow /*window*/, uint32_t message, uintptr_t /*wParam*/, intptr_t lParam) {
  if (message == WM_DESK_OPENWIDGET) {
    auto* request = reinterpret_cast<WidgetOpenRequest*>(lParam);
    g_posted.push_back({message, request->widgetIndex, request->sequence, request->moreFollow});
    Ui_FreeBlock(request);
  } else if (message == WM_DESK_ACTIVATE) {
    g_posted.push_back({message, 0, 0, 0});
  }
  return 0;
}

// OK in the Open list: the checked widgets without a window are posted to the desktop as one batch.
TEST_F(WidgetManagerTest, OpeningPostsTheCheckedWidgetsAsOneBatch) {
  const int32_t a = Install(Package("http://t.example/1", "1.0", "One"), "1.wgt");
  Install(Package("http://t.example/2", "1.0", "Two"), "2.wgt");
  const int32_t c = Install(Package("http://t.example/3", "1.0", "Three"), "3.wgt");
  static const int32_t registered = Os_RegisterWindowClass("MgrTestDesktop", DesktopRecorder);
  ASSERT_NE(registered, 0);
  const OsWindow desktop = Os_CreateWindow("MgrTestDesktop", "");
  windows_.push_back(desktop);
  ManagerRecord* open = Open(MGR_KIND_OPEN);
  open->desktop = desktop;
  Mgr_Refill(open);
  Os_ListViewSetCheck(open->list, ItemOf(open, a), 1);
  Os_ListViewSetCheck(open->list, ItemOf(open, c), 1);
  g_posted.clear();
  EXPECT_EQ(Mgr_OpenChecked(open), 1);
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
  ASSERT_EQ(g_posted.size(), 4u);
  EXPECT_EQ(g_posted[0].message, WM_DESK_ACTIVATE);
  EXPECT_EQ(g_posted[1].message, WM_DESK_OPENWIDGET);
  EXPECT_EQ(g_posted[1].widget, a);
  EXPECT_EQ(g_posted[1].sequence, 0);
  EXPECT_EQ(g_posted[1].moreFollow, 1);
  EXPECT_EQ(g_posted[2].widget, c);
  EXPECT_EQ(g_posted[2].sequence, 1);
  EXPECT_EQ(g_posted[2].moreFollow, 0);
  EXPECT_EQ(g_posted[3].message, WM_DESK_ACTIVATE);
  App_WaitCursor(0);  // the desktop lowers the wait cursor once the widgets are open
}

// Cancel during the pumped check: the client's jobs are cancelled and nothing is listed.
TEST_F(WidgetManagerTest, CancelStopsTheCheck) {
  const int32_t a = Install(Package("http://t.example/a", "1.0", "A", "http://127.0.0.1:9/c"), "a.wgt");
  Install(Package("http://t.example/b", "1.0", "B", "http://127.0.0.1:9/c"), "b.wgt");
  FakeUpdate_State().answers[a] = {MGR_RESULT_NEW_VERSION, "http://127.0.0.1:9/a.wgt"};
  ManagerRecord* r = Open(MGR_KIND_UPDATE);
  FakeUpdate_State().stuck = 1;
  FakeUpdate_State().onPoll = [r](int32_t polls) {
    if (polls == 2 && r->progress != nullptr) r->progress->cancelled = 1;  // the progress dialog's Cancel
  };
  EXPECT_EQ(Mgr_CheckForUpdates(r), 1);
  EXPECT_EQ(FakeUpdate_State().cancelled, 1);
  EXPECT_EQ(r->updateCount, 0);
  EXPECT_EQ(app_->pumpMode, 0);
  EXPECT_EQ(App_TestUiFlags(app_, UI_MESSAGE_BOX), 0u);
}

// What the check tells when it finds nothing new depends on whether every widget could be
// checked: a network error or a bad answer for one of them is a failed check, never "no update
// needed"; a new version found beside a failure is still listed.
TEST_F(WidgetManagerTest, AFailedCheckIsToldAsAFailureNotAsUpToDate) {
  const int32_t a = Install(Package("http://t.example/a", "1.0", "A", "http://127.0.0.1:9/c"), "a.wgt");
  const int32_t b = Install(Package("http://t.example/b", "1.0", "B", "http://127.0.0.1:9/c"), "b.wgt");
  const struct {
    const char* name;
    bool aFails, bFails;
    intptr_t bKind;
    int32_t result;
    const char* told;  // the message shown, "" for none
  } rows[] = {
      {"both up to date", false, false, 0, 1, "Latest version is already installed"},
      {"one check failed", true, false, 0, 1, "Update failed"},
      {"every check failed", true, true, 0, 1, "Update failed"},
      {"a new version beside a failure", true, false, MGR_RESULT_NEW_VERSION, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeUpdate_Reset();
    FakeUpdate_State().failed[a] = row.aFails;
    FakeUpdate_State().failed[b] = row.bFails;
    FakeUpdate_State().answers[b] = {row.bKind, "http://127.0.0.1:9/b.wgt"};
    ManagerRecord* r = Open(MGR_KIND_UPDATE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Mgr_CheckForUpdates(r), row.result);
    const std::string log = testing::internal::GetCapturedStderr();
    if (*row.told != 0) {
      EXPECT_NE(log.find(row.told), std::string::npos) << log;
    }
    if (row.aFails || row.bFails) {
      EXPECT_EQ(log.find("Latest version"), std::string::npos) << log;
    }
    EXPECT_EQ(r->updateCount, row.bKind == MGR_RESULT_NEW_VERSION ? 1 : 0);
    Mgr_DropUpdateJobs(r);
    Close(r);
  }
}

// The engine's wake is armed but never delivered (its timer lost) while the clock passes 20 s,
// without waiting in real time: the check goes on to its results, where the widget never answered
// is a failed check.
TEST_F(WidgetManagerTest, TheWatchdogEndsAStuckCheck) {
  Install(Package("http://t.example/a", "1.0", "A", "http://127.0.0.1:9/c"), "a.wgt");
  ManagerRecord* r = Open(MGR_KIND_UPDATE);
  FakeUpdate_State().stuck = 1;
  PlayerApp* app = app_;
  FakeUpdate_State().onPoll = [app](int32_t polls) {
    if (polls != 1) return;
    Os_SetTickHold(1, Os_GetTicks());
    Drv_Kick(&app->driver);
    for (uintptr_t id = 1; id <= static_cast<uintptr_t>(APP_ENGINE_TIMER_SLOTS); ++id)
      Os_KillTimer(app->engineWindow, id);
    Os_SetTickHold(1, Os_GetTicks() + MGR_WATCHDOG_MS + 1);
  };
  const uint32_t before = Os_GetTicks();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Mgr_CheckForUpdates(r), 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Update failed"), std::string::npos) << log;
  EXPECT_EQ(FakeUpdate_State().cancelled, 1);
  EXPECT_EQ(app_->pumpMode, 0);
  EXPECT_LT(Os_GetTicks() - before, MGR_WATCHDOG_MS + 1000);  // the held clock, not real waiting
  Os_SetTickHold(0, 0);
}

// The user cancels a download: the widget is in the failure list with reason 12, nothing changed.
TEST_F(WidgetManagerTest, ACancelledDownloadFailsWithReasonTwelve) {
  UpdateServer server(served_);
  ASSERT_GT(server.port, 0) << "the update server did not start";
  WriteFile(served_ + "/a2.wgt", Package("http://t.example/a", "2.0", "A", "http://127.0.0.1:9/c"));
  const int32_t a = Install(Package("http://t.example/a", "1.0", "A", "http://127.0.0.1:9/c"), "a.wgt");
  FakeUpdate_State().answers[a] = {MGR_RESULT_NEW_VERSION, server.Url("/slow/a2.wgt")};
  ManagerRecord* r = Open(MGR_KIND_UPDATE);
  ASSERT_EQ(Mgr_CheckForUpdates(r), 0);
  std::atomic<int32_t> stop{0};
  std::thread cancel([&] {
    // The user presses Cancel once the first bytes have arrived.
    while (stop.load() == 0) {
      CheckProgressRecord* p = r->progress;
      if (p != nullptr && p->position.load() > 0) {
        p->cancelled = 1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(Mgr_RunUpdates(r), 1);
  stop = 1;
  cancel.join();
  ASSERT_EQ(r->failedCount, 1);
  EXPECT_EQ(r->failedIds[0], a);
  EXPECT_EQ(r->failedReasons[0], MGR_FAIL_CANCELLED);
  EXPECT_EQ(VersionOf(a), "1.0");
}

// Uninstall deletes the recorded package only while it is the file that was installed.
TEST_F(WidgetManagerTest, UninstallDeletesTheRecordedPackageOnlyWhenItsSizeMatches) {
  const struct {
    const char* name;
    int32_t recordedDelta;  // the recorded size minus the file's
    bool deleted;
  } rows[] = {{"same size", 0, true}, {"another file", 1, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = Package("http://t.example/u", "1.0", "U");
    const int32_t id = Install(bytes, "u.wgt");
    const std::string kept = root_ + "/kept.wgt";
    WriteFile(kept, bytes);
    const std::u16string wide(kept.begin(), kept.end());
    Desk_SetSavedPackageInfo(store_, id, wide.c_str(), static_cast<int32_t>(bytes.size()) + row.recordedDelta);
    ManagerRecord* r = Open(MGR_KIND_UNINSTALL);
    Mgr_Refill(r);
    Os_ListViewSetItemState(r->list, ItemOf(r, id), OS_LVIS_SELECTED, OS_LVIS_SELECTED);
    EXPECT_EQ(Mgr_Uninstall(r), 1);
    EXPECT_EQ(Wst_FindInstalledCopy(store_, id), nullptr);
    EXPECT_EQ(fs::exists(kept), !row.deleted);
    Close(r);
    fs::remove(kept);
  }
}

TEST_F(WidgetManagerTest, UninstallAsksAndANoKeepsTheWidget) {
  const int32_t id = Install(Package("http://t.example/k", "1.0", "K"), "k.wgt");
  ManagerRecord* r = Open(MGR_KIND_UNINSTALL);
  Mgr_Refill(r);
  EXPECT_EQ(Os_ListViewGetStyle(r->list) & OS_LVS_SINGLESEL, OS_LVS_SINGLESEL);
  Ui_SetHeadlessAnswer(0);
  EXPECT_EQ(Mgr_Uninstall(r), 0);
  EXPECT_NE(Wst_FindInstalledCopy(store_, id), nullptr);
}

}  // namespace

namespace {

// An allocation of the engine heap fails at sampled points of an update: the widget is then the old
// version with the failure listed, or the new one without, and the store opens again as it is.
TEST_F(WidgetManagerTest, AFailedAllocationDuringAnUpdateLosesNothing) {
  UpdateServer server(served_);
  ASSERT_GT(server.port, 0) << "the update server did not start";
  WriteFile(served_ + "/f2.wgt", Package("http://t.example/f", "2.0", "F", "http://127.0.0.1:9/c"));
  const std::string v1 = Package("http://t.example/f", "1.0", "F", "http://127.0.0.1:9/c");
  // One round: version 1.0 installed and found to have a new version, then the update with the n-th
  // allocation failing. The widget's version afterwards, and the failures listed.
  int32_t current = 0;
  auto round = [&](int32_t failAt, int32_t* calls, int32_t* failures) {
    if (WidgetNode* node = current > 0 ? Wst_FindInstalledCopy(store_, current) : nullptr) {
      int32_t rc;
      do {
        rc = Wst_UninstallStep(store_, node);
      } while (rc == -2);
    }
    const int32_t id = current = Install(v1, "f1.wgt");
    FakeUpdate_Reset();
    FakeUpdate_State().answers[id] = {MGR_RESULT_NEW_VERSION, server.Url("/f2.wgt")};
    ManagerRecord* r = Open(MGR_KIND_UPDATE);
    EXPECT_EQ(Mgr_CheckForUpdates(r), 0);
    Mem_SetDebugFailAt(failAt, 0);
    Mgr_RunUpdates(r);
    if (calls != nullptr) *calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    *failures = r->failedCount;
    Close(r);
    return id;
  };
  int32_t calls = 0, failures = 0;
  const int32_t first = round(1 << 30, &calls, &failures);
  ASSERT_EQ(failures, 0);
  ASSERT_EQ(VersionOf(first), "2.0");
  ASSERT_GT(calls, 0);
  const int32_t step = calls / 12 > 0 ? calls / 12 : 1;
  int32_t failedRounds = 0;
  for (int32_t n = 1; n <= calls; n += step) {
    SCOPED_TRACE(n);
    const int32_t id = round(n, nullptr, &failures);
    const std::string version = VersionOf(id);
    EXPECT_TRUE((version == "1.0" && failures == 1) || (version == "2.0" && failures == 0)) << version;
    failedRounds += failures;
    // The store as written opens again with the same version.
    Wst_CloseStore(store_);
    store_ = Wst_NewStore();
    const StoreConfig config = {storage_.c_str(), storage_.c_str(), "wm", 100, 1};
    int32_t rc = Wst_OpenStoreWith(store_, &config);
    if (rc == STORE_INTERRUPTED) rc = Wst_RecoverStore(store_);
    else if (rc == 0) rc = Wst_LoadStore(store_);
    ASSERT_EQ(rc, 0);
    app_->store = store_;
    EXPECT_EQ(VersionOf(id), version);
  }
  EXPECT_GT(failedRounds, 0);
}

}  // namespace

namespace {

// A 32x32 PNG in four quadrants: red, blue (top), green, yellow (bottom).
std::string QuadrantIconPng(const std::string& folder) {
  std::vector<uint32_t> pixels(32 * 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x)
      pixels[static_cast<size_t>(y * 32 + x)] =
          y < 16 ? (x < 16 ? 0xFFFF0000u : 0xFF0000FFu) : (x < 16 ? 0xFF00FF00u : 0xFFFFFF00u);
  const std::string path = folder + "/icon.png";
  EXPECT_EQ(Gfx_WritePngArgb(path.c_str(), pixels.data(), 32, 32, 32 * 4, 1), 1);
  return ReadFile(path);
}

std::string IconPackage(const std::string& id, const std::string& name, const std::string& iconMember,
                        const std::string& iconBytes) {
  const std::string config = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<widget xmlns=\"http://www.w3.org/ns/widgets\" id=\"" +
                             id + "\" version=\"1.0\" width=\"240\" height=\"120\">\n  <name>" + name +
                             "</name>\n  <icon src=\"" + iconMember + "\"/>\n</widget>\n";
  return pkgtest::MakeZip({{"config.xml", config}, {"index.html", "<p>w</p>"}, {iconMember, iconBytes}});
}

// Pixels of a colour in one list row.
int32_t CountInRow(OsDc* dc, int32_t row, int32_t rowHeight, int32_t width, uint32_t colour) {
  int32_t n = 0;
  for (int32_t y = row * rowHeight; y < (row + 1) * rowHeight; ++y)
    for (int32_t x = 0; x < width; ++x) n += (Os_GetPixel(dc, x, y) & 0xFFFFFF) == colour ? 1 : 0;
  return n;
}

// The Open list shows each widget with its own icon, scaled to the small-icon size; a widget whose
// icon is not an image keeps the default one. The list as drawn with the tests' font is the golden.
TEST_F(WidgetManagerTest, EachWidgetIsListedWithItsOwnIcon) {
  const std::string png = QuadrantIconPng(root_);
  const int32_t iconic = Install(IconPackage("http://t.example/i", "Iconic", "icon.png", png), "i.wgt");
  const int32_t plain = Install(IconPackage("http://t.example/p", "Plain", "icon.txt", "not an image"), "p.wgt");
  ManagerRecord* open = Open(MGR_KIND_OPEN);
  Mgr_Refill(open);
  const int32_t iconicItem = ItemOf(open, iconic), plainItem = ItemOf(open, plain);
  ASSERT_GE(iconicItem, 0);
  ASSERT_GE(plainItem, 0);
  EXPECT_EQ(Os_ImageListCount(open->images), 2);  // the default image and the one icon
  Mgr_Refill(open);
  EXPECT_EQ(Os_ImageListCount(open->images), 2);  // refilled: the icons of the old items dropped

  const int32_t width = 240, height = 3 * Os_ListViewRowHeight(open->list);
  OsDib* dib = Os_CreateDibSection(width, height, 32);
  OsDc* dc = Os_CreateDibDc(dib);
  Os_ListViewDraw(open->list, dc);
  // Each quadrant of the icon is an 8 by 8 square of its colour in the widget's row only.
  const int32_t row = Os_ListViewRowHeight(open->list);
  for (uint32_t colour : {0xFF0000u, 0x0000FFu, 0x00FF00u, 0xFFFF00u}) {
    EXPECT_EQ(CountInRow(dc, iconicItem, row, width, colour), 64) << std::hex << colour;
    EXPECT_EQ(CountInRow(dc, plainItem, row, width, colour), 0) << std::hex << colour;
  }

  const std::string golden = TOBREL_SOURCE_DIR "/shell/tests/data/goldens/manager_icons.png";
  std::vector<uint32_t> drawn(static_cast<size_t>(width * height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) drawn[static_cast<size_t>(y * width + x)] = Os_GetPixel(dc, x, y) | 0xFF000000u;
  Os_DeleteDc(dc);
  Os_DeleteDib(dib);
  const char* update = std::getenv("TOBREL_UPDATE_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_EQ(Gfx_WritePngArgb(golden.c_str(), drawn.data(), width, height, width * 4, 1), 1);
    return;
  }
  const std::string bytes = ReadFile(golden);
  ASSERT_FALSE(bytes.empty()) << golden;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t length = static_cast<int32_t>(bytes.size());
  int32_t goldenWidth = 0, goldenHeight = 0;
  ASSERT_GT(Dock_ProbeIcon(&app_->browser, data, length, 4096, 4096, &goldenWidth, &goldenHeight), 0);
  ASSERT_EQ(goldenWidth, width);
  ASSERT_EQ(goldenHeight, height);
  std::vector<uint32_t> expected(drawn.size());
  ASSERT_EQ(Dock_DecodeIcon(&app_->browser, data, length, width, height, expected.data()), 1);
  int32_t differing = 0;
  for (size_t i = 0; i < drawn.size(); ++i) differing += (drawn[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF) ? 1 : 0;
  EXPECT_EQ(differing, 0) << "the list differs from " << golden << " (TOBREL_UPDATE_GOLDENS=1 writes it anew)";
}

// The icon decoding: only image types, an exact size copied, another scaled, and garbage refused.
TEST_F(WidgetManagerTest, IconsDecodeOnlyFromImagesAtTheSizeAsked) {
  const std::string png = QuadrantIconPng(root_);
  const auto* data = reinterpret_cast<const uint8_t*>(png.data());
  const int32_t length = static_cast<int32_t>(png.size());
  int32_t w = 0, h = 0;
  EXPECT_EQ(Dock_ProbeIcon(&app_->browser, data, length, 64, 64, &w, &h), 32 * 32 * 4);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  for (int32_t side : {32, 16}) {
    SCOPED_TRACE(side);
    std::vector<uint32_t> pixels(static_cast<size_t>(side * side));
    ASSERT_EQ(Dock_DecodeIcon(&app_->browser, data, length, side, side, pixels.data()), 1);
    const int32_t half = side / 2;
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[static_cast<size_t>(side - 1)], 0xFF0000FFu);
    EXPECT_EQ(pixels[static_cast<size_t>((side - 1) * side)], 0xFF00FF00u);
    EXPECT_EQ(pixels[static_cast<size_t>(side * side - 1)], 0xFFFFFF00u);
    EXPECT_EQ(pixels[static_cast<size_t>(half * side + half - 1)], 0xFF00FF00u);
  }
  const std::string text = "GIF87 is not here, only text";
  uint32_t pixel = 0;
  EXPECT_EQ(Dock_ProbeIcon(&app_->browser, reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<int32_t>(text.size()), 16, 16, &w, &h),
            0);
  EXPECT_EQ(Dock_DecodeIcon(&app_->browser, data, length / 2, 1, 1, &pixel), 0);  // cut short
  EXPECT_EQ(Dock_IsIconMimeCode(MIME_IMAGE_WBMP), 0);
}

// A dock entry takes its widget's icon from the store at the slot size; with the heap failing at
// each of the dock's and the icon's allocations in turn the bar stays whole, and an entry that is
// kept shows the empty slot when its icon could not be had.
TEST_F(WidgetManagerTest, TheDockTakesTheIconAndShowsTheEntryWithoutItWhenMemoryFails) {
  const int32_t iconic = Install(IconPackage("http://t.example/i", "Iconic", "icon.png", QuadrantIconPng(root_)), "i.wgt");
  app_->mainDialog = Os_CreateWindowEx(0, "MgrTestDialog", "", OS_WS_POPUP, 0, 0, 240, 320, 0, 0);
  windows_.push_back(app_->mainDialog);
  const OsWindow widget = Os_CreateWindowEx(0, "MgrTestDialog", "", OS_WS_POPUP, 0, 0, 32, 32, 0, 0);
  windows_.push_back(widget);
  const OsWindow bar = Dock_Create(app_, app_->mainDialog);
  ASSERT_NE(bar, 0u);
  DockBarRecord* rec = Dock_GetRecord(bar);
  DockEntryInfo info{0, widget, iconic, nullptr, nullptr, 0, 0, 0, 0};
  auto add = [&] { Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_ADD, reinterpret_cast<intptr_t>(&info)); };
  auto remove = [&] { Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_REMOVE, reinterpret_cast<intptr_t>(&info)); };
  Mem_SetDebugFailAt(0, 0);
  add();
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_EQ(rec->entries->count, 1);
  const DockEntryInfo* entry = DockList_GetInfo(rec->entries, 0);
  ASSERT_NE(entry->iconPixels, nullptr);
  EXPECT_EQ((std::vector<intptr_t>{entry->iconBytes, entry->iconWidth, entry->iconHeight}),
            (std::vector<intptr_t>{32 * 32 * 4, 32, 32}));
  EXPECT_EQ(entry->iconPixels[0], 0xFFFF0000u);  // copied as it is: the slot's size
  EXPECT_EQ(entry->iconPixels[32 * 32 - 1], 0xFFFFFF00u);
  remove();
  int32_t withoutIcon = 0;
  for (int32_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE(n);
    Mem_SetDebugFailAt(n, 0);
    add();
    Mem_SetDebugFailAt(0, 0);
    ASSERT_EQ(Dock_GetRecord(bar), rec);
    if (const DockEntryInfo* e = DockList_GetInfo(rec->entries, 0)) {
      if (e->iconPixels == nullptr) {
        ++withoutIcon;
        EXPECT_EQ(e->iconBytes, 0);
        EXPECT_NE(Os_IsWindowVisible(rec->slotButtons[0]), 0);
      }
    } else {
      EXPECT_NE(Os_IsWindowVisible(rec->emptyButton), 0);
    }
    remove();
  }
  EXPECT_GT(withoutIcon, 0);
  const char* reason = nullptr;
  EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason != nullptr ? reason : "");
  Dock_Destroy(app_);
}

// A crafted icon header of 65,535 by 65,535 pixels asks for more than a heap block can hold: it is
// refused by the probe, and nothing is allocated for it.
TEST_F(WidgetManagerTest, AnIconHeaderTooLargeForTheHeapIsRefused) {
  std::string png = QuadrantIconPng(root_);
  ASSERT_GT(png.size(), 33u);
  // The IHDR chunk's width and height (big-endian, at 16 and 20) and its CRC over type and data.
  for (int32_t at : {16, 20}) {
    png[static_cast<size_t>(at)] = 0;
    png[static_cast<size_t>(at + 1)] = 0;
    png[static_cast<size_t>(at + 2)] = static_cast<char>(0xFF);
    png[static_cast<size_t>(at + 3)] = static_cast<char>(0xFF);
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<uint8_t>(png[i]);
    for (int32_t k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int32_t k = 0; k < 4; ++k) png[29 + static_cast<size_t>(k)] = static_cast<char>(crc >> (24 - 8 * k));
  const auto* data = reinterpret_cast<const uint8_t*>(png.data());
  int32_t w = 0, h = 0;
  // The decoder itself takes the header: the refusal is the icon probe's.
  const DecoderRegistryEntry* pngDecoder = Sub_FindDecoder(&app_->browser.subresources.decoders, MIME_IMAGE_PNG);
  ASSERT_NE(pngDecoder, nullptr);
  ASSERT_EQ(pngDecoder->record->probe(data, static_cast<int32_t>(png.size()), static_cast<int32_t>(png.size()), 65535,
                                       65535, &w, &h),
            IMG_PROBE_OK);
  EXPECT_EQ(w, 65535);
  w = h = 0;
  const int64_t asked = Mem_GetBytesAsked();
  EXPECT_EQ(Dock_ProbeIcon(&app_->browser, data, static_cast<int32_t>(png.size()), 65535, 65535, &w, &h), 0);
  EXPECT_LT(Mem_GetBytesAsked() - asked, 1 << 20);
  EXPECT_EQ(w, 0);
}

// The Open list holds the per-widget folders too, named by their index with the folder bit, and one
// whose window is open is shown checked.
TEST_F(WidgetManagerTest, OpenFolderWidgetsAreListedChecked) {
  fs::create_directories(root_ + "/contents/Notes.d/Contents");
  fs::create_directories(root_ + "/contents/Clock.d/Contents");
  Wgt_IndexFolders();
  ASSERT_EQ(Wgt_GetFolderCount(), 2);
  ASSERT_EQ(List_InitWords(&app_->widgets), 1);
  char name[64];
  ASSERT_GT(Wgt_GetFolderName(MGR_FOLDER_BIT | 1, name, sizeof name), 0);
  // The second folder's widget has a window.
  app_->openingIndex = static_cast<int32_t>(MGR_FOLDER_BIT | 1);
  const OsWindow window = Wwin_Create(200, 150, 0, app_);
  ASSERT_NE(window, 0u);
  ManagerRecord* open = Open(MGR_KIND_OPEN);
  Mgr_Refill(open);
  std::map<std::string, int32_t> checked;
  for (int32_t i = 0; i < Os_ListViewGetItemCount(open->list); ++i) {
    const std::u16string text = Os_ListViewGetItemText(open->list, i);
    checked[std::string(text.begin(), text.end())] = Os_ListViewGetCheck(open->list, i);
  }
  const std::string second = name, first = second == "Clock" ? "Notes" : "Clock";
  EXPECT_EQ(checked, (std::map<std::string, int32_t>{{first, 0}, {second, 1}}));
  Os_DestroyWindow(window);
  Arena_Destroy(&app_->widgets);
  fs::remove_all(root_ + "/contents");
  Wgt_IndexFolders();
}

// Flag 8 around the Update dialog: not set while its first check runs (the engine is pumped), set
// once the dialog stays, and the restore clears it, restarts a stopped driver and gives the focus
// back to the widget window that had it.
TEST_F(WidgetManagerTest, TheModalFlagIsSetAfterTheFirstCheckAndRestoresTheFocus) {
  const int32_t a = Install(Package("http://t.example/a", "1.0", "A", "http://127.0.0.1:9/c"), "a.wgt");
  FakeUpdate_State().answers[a] = {MGR_RESULT_NEW_VERSION, "http://127.0.0.1:9/a.wgt"};
  ASSERT_EQ(List_InitWords(&app_->widgets), 1);
  const OsWindow widget = Wwin_Create(200, 150, 0, app_);
  ASSERT_NE(widget, 0u);
  Os_ShowWindow(widget, OS_SW_SHOW);
  Os_SetFocus(widget);

  App_SetModalFlagForUpdate(app_, UI_MODAL_DIALOG, 1, 1);
  EXPECT_EQ(App_TestUiFlags(app_, UI_MODAL_DIALOG), 0u);  // remembering leaves the flag alone
  uint32_t duringCheck = 1;
  PlayerApp* app = app_;
  FakeUpdate_State().onStart = [&duringCheck, app] { duringCheck = App_TestUiFlags(app, UI_MODAL_DIALOG); };
  const ManagerRequest request = {app_, store_, MGR_KIND_UPDATE};
  const OsWindow dialog = Os_CreateWindowEx(0, "MgrTestDialog", "", OS_WS_VISIBLE, 0, 0, 240, 320, 0, 0);
  windows_.push_back(dialog);
  Os_CreateListView(dialog, MGR_ID_LIST, 0, 0, 40, 240, 280);
  ASSERT_EQ(Mgr_OnInitDialog(dialog, &request), 1);
  EXPECT_EQ(FakeUpdate_State().started, 1);
  EXPECT_EQ(duringCheck, 0u);
  EXPECT_EQ(App_TestUiFlags(app_, UI_MODAL_DIALOG), UI_MODAL_DIALOG);  // the dialog stays: set now

  Drv_Stop(&app_->driver);
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
  App_SetModalFlagForUpdate(app_, UI_MODAL_DIALOG, 0, 0);
  EXPECT_EQ(App_TestUiFlags(app_, UI_MODAL_DIALOG), 0u);
  EXPECT_EQ(Drv_IsStopped(&app_->driver), 0);
  bool focusPosted = false;
  while (Os_GetMessage(&m, 0) == 1) focusPosted |= m.window == widget && m.message == WM_WWIN_FOCUS;
  EXPECT_TRUE(focusPosted);
  Os_DestroyWindow(dialog);
  windows_.pop_back();
  Os_DestroyWindow(widget);
  Arena_Destroy(&app_->widgets);
}

// The check asks for a connection first: with network access off or no connection nothing is
// asked of the update client; with the network its DNS servers and no proxy reach the engine.
TEST_F(WidgetManagerTest, TheUpdateCheckPreparesAConnectionFirst) {
  const int32_t a = Install(Package("http://t.example/a", "1.0", "A", "http://127.0.0.1:9/c"), "a.wgt");
  FakeUpdate_State().answers[a] = {MGR_RESULT_NEW_VERSION, "http://127.0.0.1:9/a.wgt"};
  const struct {
    const char* name;
    int32_t netAccess;
    uint32_t connections;  // the state keys' count
    size_t jobs;
  } rows[] = {{"network access off", 0, 1, 0}, {"no connection", 1, 0, 0}, {"on the network", 1, 1, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeUpdate_Reset();
    FakeUpdate_State().answers[a] = {MGR_RESULT_NEW_VERSION, "http://127.0.0.1:9/a.wgt"};
    app_->settings.netAccessEffective = row.netAccess;
    app_->enginePrefs.proxyPort = 0;
    SetConnectionCount("System\\State\\Connections", row.connections);
    SetConnectionCount("System\\State\\Connections\\Network", row.connections);
    ManagerRecord* r = Open(MGR_KIND_UPDATE);
    EXPECT_EQ(Mgr_CheckForUpdates(r), row.jobs > 0 ? 0 : 1);
    EXPECT_EQ(FakeUpdate_State().jobs.size(), row.jobs);
    if (row.jobs > 0) {
      char16_t first[64], second[64];
      Conn_GetDnsNetwork(first, second, 64);
      ASSERT_NE(app_->enginePrefs.dnsServers[0].text, nullptr);
      EXPECT_EQ(std::u16string(app_->enginePrefs.dnsServers[0].text), std::u16string(first));
      EXPECT_EQ(app_->enginePrefs.proxyUse, 0);
      EXPECT_EQ(app_->enginePrefs.proxyPort, 8080);
    }
    Mgr_DropUpdateJobs(r);
    Close(r);
  }
}

}  // namespace

namespace {

// Preparing the connection by its kind: a VPN hands its proxy setting over but no DNS servers, a
// modem starts the auto-disconnect time when asked to, and without any connection nor dial-up
// there is nothing to prepare.
TEST_F(WidgetManagerTest, PreparingAConnectionFollowsItsKind) {
  const struct {
    const char* kind;  // the state subkey that reports a connection, nullptr none
    int32_t result;
    bool dns;
    int32_t autoDisconnect;
  } rows[] = {{"Vpn", 1, false, 0}, {"Modem", 1, true, 900}, {"Network", 1, true, 0}, {nullptr, 0, false, 0}};
  app_->settings.dialUpDisContAuto = 1;
  app_->settings.dialUpDisContTimeOut = 900;
  app_->settings.dialUp = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind != nullptr ? row.kind : "none");
    for (const char* kind : {"Network", "Vpn", "Modem"})
      SetConnectionCount((std::string("System\\State\\Connections\\") + kind).c_str(),
                         row.kind != nullptr && std::string(row.kind) == kind ? 1 : 0);
    SetConnectionCount("System\\State\\Connections", row.kind != nullptr ? 1 : 0);
    Set_ApplyDnsPrefs(&app_->enginePrefs, &app_->browser, nullptr, nullptr);
    app_->enginePrefs.proxyPort = 0;
    app_->autoDisconnectTime = 0;
    EXPECT_EQ(App_PrepareConnectionForced(app_, 0), row.result);
    const char16_t* dns = app_->enginePrefs.dnsServers[0].text;
    EXPECT_EQ(dns != nullptr && *dns != 0, row.dns);
    EXPECT_EQ(app_->enginePrefs.proxyPort, row.result == 1 ? 8080 : 0);
    EXPECT_EQ(app_->autoDisconnectTime, row.autoDisconnect);
  }
}

}  // namespace

namespace {

// The title asks for its colours: the highlight colour on white; any other static keeps its own.
TEST_F(WidgetManagerTest, TheTitleIsDrawnInTheHighlightColourOnWhite) {
  ASSERT_EQ(Os_RegisterControlClasses(), 1);
  ManagerRecord* r = Open(MGR_KIND_OPEN);
  const OsWindow title =
      Os_CreateWindowEx(0, OS_CLASS_STATIC, "", OS_WS_CHILD | OS_WS_VISIBLE, 5, 4, 200, 14, r->dialog, 0);
  const OsWindow message =
      Os_CreateWindowEx(0, OS_CLASS_STATIC, "", OS_WS_CHILD | OS_WS_VISIBLE, 5, 20, 200, 14, r->dialog, 0);
  ASSERT_NE(title, 0u);
  r->title = title;
  OsCtlColours colours = {OS_COLOUR_TEXT, OS_COLOUR_FACE};
  EXPECT_EQ(Os_SendMessage(r->dialog, OS_MSG_CTLCOLORSTATIC, reinterpret_cast<uintptr_t>(&colours),
                           static_cast<intptr_t>(title)),
            1);
  EXPECT_EQ(colours.text, Os_GetHighlightColour());
  EXPECT_EQ(colours.background, OS_COLOUR_WINDOW);
  OsCtlColours other = {OS_COLOUR_TEXT, OS_COLOUR_FACE};
  EXPECT_EQ(Os_SendMessage(r->dialog, OS_MSG_CTLCOLORSTATIC, reinterpret_cast<uintptr_t>(&other),
                           static_cast<intptr_t>(message)),
            0);
  EXPECT_EQ(other.text, OS_COLOUR_TEXT);
  r->title = 0;
  Os_DestroyWindow(title);
  Os_DestroyWindow(message);
}

// The small screens (240x320, 240x400, 240x240, 320x320) take the small metrics, the others
// (480x640, 480x800, 600x800, 480x480) the large ones: the title font is twice as high there.
TEST_F(WidgetManagerTest, TheScreenClassChoosesTheMetrics) {
  const auto titleHeight = [&](int32_t screenClass) {
    app_->screenClass = screenClass;
    ManagerRecord* r = Open(MGR_KIND_OPEN);
    OsDib* dib = Os_CreateDibSection(4, 4, 32);
    OsDc* dc = Os_CreateDibDc(dib);
    Os_SelectFont(dc, r->titleFont);
    OsTextMetrics metrics{};
    Os_GetTextMetrics(dc, &metrics);
    Os_DeleteDc(dc);
    Os_DeleteDib(dib);
    return metrics.height;
  };
  const int32_t small = titleHeight(0);
  ASSERT_GT(small, 0);
  for (const int32_t screenClass : {1, 5, 6}) EXPECT_EQ(titleHeight(screenClass), small) << screenClass;
  for (const int32_t screenClass : {2, 3, 4, 7}) EXPECT_GT(titleHeight(screenClass), small) << screenClass;
  app_->screenClass = 0;
}

// The manager takes the work area as a full-screen dialog; on a Pocket PC the Update and Uninstall
// dialogs reach over the menu bar's strip as well.
TEST_F(WidgetManagerTest, TheDialogIsSetUpFullScreen) {
  Install(Package("http://t.example/a", "1.0", "A"), "a.wgt");
  App_SetMenuBarHeight(26);
  AppRect area{};
  App_GetWorkArea(&area);
  const struct {
    int32_t kind;
    const char* platform;
    int32_t bottom;
  } rows[] = {
      // Every kind, on every platform, ends above the soft-key bar that carries its commands.
      {MGR_KIND_OPEN, "0", area.bottom},
      {MGR_KIND_UNINSTALL, "0", area.bottom},
      {MGR_KIND_UNINSTALL, "1", area.bottom},
      {MGR_KIND_UPDATE, "0", area.bottom},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.kind) + " on platform " + row.platform);
    setenv("TOBREL_PLATFORM_TYPE", row.platform, 1);
    const ManagerRequest request = {app_, store_, row.kind};
    const OsWindow dialog = Os_CreateWindowEx(0, "MgrTestDialog", "", OS_WS_VISIBLE, 30, 40, 100, 100, 0, 0);
    Os_CreateListView(dialog, MGR_ID_LIST, 0, 0, 40, 100, 50);
    ASSERT_EQ(Mgr_OnInitDialog(dialog, &request), 1);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Os_GetWindowRect(dialog, &left, &top, &right, &bottom);
    EXPECT_EQ(left, area.left);
    EXPECT_EQ(top, area.top);
    EXPECT_EQ(right, area.right);
    EXPECT_EQ(bottom, row.bottom);
    Os_DestroyWindow(dialog);
  }
  unsetenv("TOBREL_PLATFORM_TYPE");
  App_SetMenuBarHeight(0);
}

// The progress dialog, while shown, is the application's modal dialog and its check-progress
// record; a poke (a message box closed over it) is delivered once at the next update; a settings
// change lays it out again; once it goes, the application's words are as they were.
TEST_F(WidgetManagerTest, TheProgressDialogIsRecordedWhileShown) {
  ASSERT_EQ(Os_RegisterControlClasses(), 1);
  const OsWindow manager = Os_CreateWindowEx(0, "MgrTestDialog", "", OS_WS_VISIBLE, 0, 0, 240, 320, 0, 0);
  windows_.push_back(manager);
  app_->currentDialog = manager;
  Ui_SetInteractiveBoxes(1);
  CheckProgressRecord progress;
  OsThread* thread = Mgr_StartCheckProgress(&progress, app_, manager, 206 /* "Checking..." */, -1);
  ASSERT_NE(thread, nullptr);
  // The dialog is made by this thread on the worker's behalf, when it takes its messages.
  OsMessage m;
  for (int32_t i = 0; i < 1000 && progress.dialog.load() == 0; ++i)
    if (Os_GetMessage(&m, 100) == 1) Os_DispatchMessage(&m);
  const OsWindow dialog = progress.dialog.load();
  EXPECT_NE(dialog, 0u);
  EXPECT_EQ(app_->checkProgress, &progress);
  EXPECT_EQ(app_->currentDialog, dialog);

  Mgr_PokeCheckProgress(app_->checkProgress);
  EXPECT_EQ(progress.poke.load(), 1);
  EXPECT_EQ(Mgr_UpdateCheckProgress(&progress, 10), 0);
  EXPECT_EQ(progress.poke.load(), 0);

  int32_t left = 0, top = 0, right = 0, bottom = 0;
  Os_GetWindowRect(dialog, &left, &top, &right, &bottom);
  Os_MoveWindow(dialog, 0, 0, right - left, bottom - top);
  Os_SendMessage(dialog, OS_MSG_SETTINGCHANGE, 0, 0);
  int32_t l2 = 0, t2 = 0, r2 = 0, b2 = 0;
  Os_GetWindowRect(dialog, &l2, &t2, &r2, &b2);
  EXPECT_EQ(l2, left);
  EXPECT_EQ(t2, top);

  Mgr_EndCheckProgress(&progress, thread);
  Ui_SetInteractiveBoxes(0);
  EXPECT_EQ(app_->checkProgress, nullptr);
  EXPECT_EQ(app_->currentDialog, manager);
}

}  // namespace
