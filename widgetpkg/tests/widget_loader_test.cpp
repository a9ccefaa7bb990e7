// The widget loader over a load manager and a real store: documents served through the view's
// group, paths that would leave the widget, network URLs refused by the group, the data file's
// preferences and usage record across a reopen, the data lock between two views, members damaged or
// past the inflation budget in a package installed without its member checks, and memory failures
// while a view opens and loads.
#include "widgetpkg/widget_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/port/port_file.h"
#include "net/tests/load_fixture.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/tests/config_test_support.h"
#include "widgetpkg/url_permissions.h"
#include "widgetpkg/widget_content.h"
#include "widgets/store_object.h"
#include "widgets/tests/install_helper.h"
#include "widgets/widget_folders.h"

namespace {

namespace fs = std::filesystem;

const std::string kConfig = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                            pkgtest::Widget("<name>Clock</name><access network=\"true\"/>",
                                            "id=\"w\" version=\"1.0\" width=\"100\" height=\"80\"");
const std::string kIndex = "<html><body>hi</body></html>";

class WidgetLoaderTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    char pattern[] = "/tmp/wgtloaderXXXXXX";
    root_ = mkdtemp(pattern);
    storage_ = root_ + "/storage/";
    fs::create_directories(storage_);
    Port_InitFileTable();
    Wpkg_InstallStoreHooks();
    store_ = Wst_NewStore();
    const StoreConfig config = {storage_.c_str(), storage_.c_str(), "wm", 100, 1};
    ASSERT_EQ(0, Wst_OpenStoreWith(store_, &config));
    ASSERT_EQ(0, Wst_LoadStore(store_));
    storetest::TestWidget w;
    w.package = pkgtest::MakeZip({{"config.xml", kConfig},
                                  {"index.html", kIndex},
                                  {"a b.html", "blank"},
                                  {"ab", "two"},
                                  {"big.js", big_}});
    storeId_ = storetest::InstallTestWidget(store_, w);
    ASSERT_GT(storeId_, 0);
    // A folder widget too, with a file outside its documents.
    const char* old = std::getenv("TOBREL_HOME");
    if (old) oldHome_ = old;
    setenv("TOBREL_HOME", root_.c_str(), 1);
    fs::create_directories(root_ + "/contents/Clock.d/Contents/sub");
    pkgtest::WriteAll(root_ + "/contents/Clock.d/Contents/config.xml", kConfig);
    pkgtest::WriteAll(root_ + "/contents/Clock.d/Contents/index.html", kIndex);
    pkgtest::WriteAll(root_ + "/contents/Clock.d/Contents/sub/x.txt", "inside");
    pkgtest::WriteAll(root_ + "/contents/Clock.d/secret.txt", "secret");
    Wgt_IndexFolders();
    ASSERT_EQ(1, Wgt_InitLoaderHost(&host_, &manager_, store_));
    base_ = U(WGT_BASE_URL);
  }
  void TearDown() override {
    Wgt_FreeLoaderHost(&host_);
    Wst_CloseStore(store_);
    if (!oldHome_.empty())
      setenv("TOBREL_HOME", oldHome_.c_str(), 1);
    else
      unsetenv("TOBREL_HOME");
    Wgt_IndexFolders();
    fs::remove_all(root_);
    LoadTest::TearDown();
  }

  // The handle a view's loads continue: an empty completed entry with the view's record as cache item.
  LoadHandle* StartHandle(WidgetLoad* load) {
    LoadHandle* h = Req_NewHandle(nullptr);
    Req_SetHandleEntry(h, Req_NewCompletedEntry(&manager_, nullptr));
    Req_SetHandleCache(h, load->group);
    return h;
  }

  struct Fetched {
    int32_t open;    // Req_Open's code
    int32_t error;   // the entry's error
    std::string body;
    uint32_t requestFlags;
  };
  Fetched Fetch(WidgetLoad* load, const std::string& url, const std::string& referrer = "") {
    LoadHandle* start = StartHandle(load);
    LoadRequest request;
    EXPECT_EQ(0, Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, referrer.empty() ? nullptr : U(referrer), U(url), 0,
                          start));
    LoadHandle* handle = nullptr;
    Fetched f{Req_Open(&manager_, &request, &handle), 0, "", request.flags};
    Req_Dispose(&request);
    Req_FreeHandle(start);
    if (handle != nullptr) {
      StepAll(1000);
      f.error = handle->entry->error;
      f.body = Bytes(handle);
      Req_FreeHandle(handle);
    }
    return f;
  }

  const std::string big_ = std::string(70000, 'j') + "end";
  std::string root_, storage_, oldHome_;
  WidgetStore* store_ = nullptr;
  int32_t storeId_ = 0;
  WidgetLoaderHost host_;
  Atom base_ = nullptr;
  Atom index_ = nullptr;
};

TEST_F(WidgetLoaderTest, ServesDocumentsOfBothKinds) {
  for (uint32_t reference : {static_cast<uint32_t>(storeId_), WGT_FOLDER_REFERENCE}) {
    SCOPED_TRACE(reference);
    int32_t code = -99;
    WidgetLoad* load = Wgt_NewLoad(&host_, reference, 7, base_, &code);
    ASSERT_NE(nullptr, load);
    EXPECT_EQ(0, code);
    EXPECT_EQ(1, load->displayMode);
    Fetched f = Fetch(load, "widget://localhost/index.html");
    EXPECT_EQ(0, f.open);
    EXPECT_EQ(0, f.error);
    EXPECT_EQ(kIndex, f.body);
    WidgetLoader* w = Wgt_LoaderOf(load);
    EXPECT_EQ(WGT_LS_SERVE, w->state);
    EXPECT_EQ(100, w->config.width);  // config.xml was read into the view's configuration
    EXPECT_EQ(1, w->config.accessFlags & 1);
    EXPECT_EQ(0, w->documentsReading);
    if (reference == WGT_FOLDER_REFERENCE) {
      EXPECT_EQ("inside", Fetch(load, "widget://localhost/sub/x.txt").body);
      EXPECT_EQ(-8, Fetch(load, "widget://localhost/sub/../../secret.txt").error);
      EXPECT_EQ(-8, Fetch(load, "widget://localhost/%2e%2e/secret.txt").error);
    } else {
      EXPECT_EQ(big_, Fetch(load, "widget://localhost/big.js").body);  // several reads of 32,767 bytes
    }
    Wgt_FreeLoad(load);
  }
}

TEST_F(WidgetLoaderTest, PathsAndNames) {
  struct Row { const char* url; int32_t error; const char* body; } rows[] = {
      {"widget://localhost/a", -8, ""},               // one character
      {"widget://localhost/ab", 0, "two"},            // two
      {"widget://localhost/a%20b.html", 0, "blank"},  // an escaped blank names the file with a blank
      {"widget://localhost/%2e%2e/x", -8, ""},
      {"widget://localhost/%2E%2E/x", -8, ""},
      {"widget://localhost/..%2fx", -8, ""},
      {"widget://localhost/a%5cb", -8, ""},
      {"widget://localhost/ab%00x", -8, ""},
      {"widget://localhost/%2findex.html", -8, ""},
      {"widget://localhost/missing.html", -1, ""},
      {"widget://localhost/index.html?x=1", 0, "<html><body>hi</body></html>"},
  };
  WidgetLoad* load = Wgt_NewLoad(&host_, storeId_, 0, base_, nullptr);
  ASSERT_NE(nullptr, load);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    Fetched f = Fetch(load, r.url);
    EXPECT_EQ(0, f.open);
    EXPECT_EQ(r.error, f.error);
    EXPECT_EQ(r.body, f.body);
  }
  EXPECT_EQ(0, Wgt_LoaderOf(load)->documentsReading);
  Wgt_FreeLoad(load);
}

TEST_F(WidgetLoaderTest, AWidgetLoadOutsideEveryViewFails) {
  EXPECT_EQ(&host_.schemeOps, Req_FindSchemeHandler(&manager_, nullptr, SCHEME_WIDGET));
  int32_t opened = -99;
  LoadHandle* handle = Open("widget://localhost/index.html", LOAD_METHOD_GET, 0, &opened);
  ASSERT_NE(nullptr, handle);
  StepAll(100);
  EXPECT_NE(0, handle->entry->error);
  EXPECT_EQ("", Bytes(handle));
  Req_FreeHandle(handle);
}

TEST_F(WidgetLoaderTest, AdmissionLeavesForeignRequestsToTheOrdinaryPath) {
  WidgetLoad* load = Wgt_NewLoad(&host_, storeId_, 0, base_, nullptr);
  ASSERT_NE(nullptr, load);
  LoadHandle* start = StartHandle(load);
  LoadRequest request;
  ASSERT_EQ(0, Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, U("http://example.org/"), 0, start));
  LoadEntry* entry = nullptr;
  EXPECT_EQ(-5, Wgt_AdmitEntry(load->group, &request, &entry));
  EXPECT_NE(0u, request.flags & WGT_REQF_OUTSIDE);
  Req_Dispose(&request);
  // A continued load whose referrer lies outside the widget is refused too.
  ASSERT_EQ(0, Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, U("http://evil.example/"),
                        U("widget://localhost/index.html"), 0, start));
  EXPECT_EQ(-5, Wgt_AdmitEntry(load->group, &request, &entry));
  EXPECT_EQ(0u, request.flags & WGT_REQF_OUTSIDE);
  Req_Dispose(&request);
  Req_FreeHandle(start);
  Wgt_FreeLoad(load);
}

TEST_F(WidgetLoaderTest, PreferencesAndUsageSurviveAReopen) {
  for (uint32_t reference : {static_cast<uint32_t>(storeId_), WGT_FOLDER_REFERENCE}) {
    SCOPED_TRACE(reference);
    // An empty data file: no preferences, fresh counters.
    WidgetLoad* load = Wgt_NewLoad(&host_, reference, 0, base_, nullptr);
    ASSERT_NE(nullptr, load);
    ASSERT_EQ(0, Fetch(load, "widget://localhost/index.html").error);
    const uint8_t* value = nullptr;
    int32_t length = 0;
    EXPECT_EQ(0, Wgt_GetPreference(load, reinterpret_cast<const uint8_t*>("k"), 1, &value, &length));
    UsageCounters fresh{};
    EXPECT_EQ(0, std::memcmp(&fresh, load->usage, sizeof fresh));
    EXPECT_EQ(1, Wgt_SetPreference(load, reinterpret_cast<const uint8_t*>("k"), 1,
                                   reinterpret_cast<const uint8_t*>("value"), 5));
    EXPECT_EQ(1, Wgt_SetPreference(load, reinterpret_cast<const uint8_t*>("gone"), 4,
                                   reinterpret_cast<const uint8_t*>("x"), 1));
    EXPECT_EQ(1, Wgt_RemovePreference(load, reinterpret_cast<const uint8_t*>("gone"), 4));
    EXPECT_EQ(0, Wgt_RemovePreference(load, reinterpret_cast<const uint8_t*>("gone"), 4));
    load->usage->slots[0].key = Usage_DayKey(2026, 4, 3);
    load->usage->slots[0].seconds[10][1] = 1530;
    load->timeCounted = 1;  // keep the counters as set
    EXPECT_EQ(0, Wgt_SavePreferences(load));
    Wgt_FreeLoad(load);

    load = Wgt_NewLoad(&host_, reference, 0, base_, nullptr);
    ASSERT_NE(nullptr, load);
    ASSERT_EQ(0, Fetch(load, "widget://localhost/index.html").error);
    ASSERT_EQ(1, Wgt_GetPreference(load, reinterpret_cast<const uint8_t*>("k"), 1, &value, &length));
    EXPECT_EQ("value", std::string(reinterpret_cast<const char*>(value), static_cast<size_t>(length)));
    EXPECT_EQ(0, Wgt_GetPreference(load, reinterpret_cast<const uint8_t*>("gone"), 4, &value, &length));
    EXPECT_EQ(Usage_DayKey(2026, 4, 3), load->usage->slots[0].key);
    EXPECT_EQ(1530, load->usage->slots[0].seconds[10][1]);
    // Released without an explicit save: the data file is written all the same.
    EXPECT_EQ(1, Wgt_SetPreference(load, reinterpret_cast<const uint8_t*>("k"), 1,
                                   reinterpret_cast<const uint8_t*>("later"), 5));
    Wgt_FreeLoad(load);
    load = Wgt_NewLoad(&host_, reference, 0, base_, nullptr);
    ASSERT_EQ(0, Fetch(load, "widget://localhost/index.html").error);
    ASSERT_EQ(1, Wgt_GetPreference(load, reinterpret_cast<const uint8_t*>("k"), 1, &value, &length));
    EXPECT_EQ("later", std::string(reinterpret_cast<const char*>(value), static_cast<size_t>(length)));
    Wgt_FreeLoad(load);
  }
}

// A view closed while another holds the data lock (a view reading its own file, an update check)
// keeps what it stored: its file is written as soon as the holder lets go, and not before.
TEST_F(WidgetLoaderTest, AViewClosedWhileTheLockIsHeldSavesOnceItIsFree) {
  for (uint32_t reference : {static_cast<uint32_t>(storeId_), WGT_FOLDER_REFERENCE}) {
    SCOPED_TRACE(reference);
    WidgetLoad* load = Wgt_NewLoad(&host_, reference, 0, base_, nullptr);
    ASSERT_NE(nullptr, load);
    ASSERT_EQ(0, Fetch(load, "widget://localhost/index.html").error);
    ASSERT_EQ(1, Wgt_SetPreference(load, reinterpret_cast<const uint8_t*>("k"), 1,
                                   reinterpret_cast<const uint8_t*>("kept"), 4));
    const int holder = 0;
    host_.dataLock = &holder;
    Wgt_FreeLoad(load);
    ASSERT_NE(nullptr, host_.pendingSaves);
    Wgt_ReleaseDataLock(&host_, &load);  // not the holder: nothing happens
    EXPECT_EQ(&holder, host_.dataLock);
    Wgt_ReleaseDataLock(&host_, &holder);
    EXPECT_EQ(nullptr, host_.dataLock);
    EXPECT_EQ(nullptr, host_.pendingSaves);

    load = Wgt_NewLoad(&host_, reference, 0, base_, nullptr);
    ASSERT_NE(nullptr, load);
    ASSERT_EQ(0, Fetch(load, "widget://localhost/index.html").error);
    const uint8_t* value = nullptr;
    int32_t length = 0;
    ASSERT_EQ(1, Wgt_GetPreference(load, reinterpret_cast<const uint8_t*>("k"), 1, &value, &length));
    EXPECT_EQ("kept", std::string(reinterpret_cast<const char*>(value), static_cast<size_t>(length)));
    Wgt_FreeLoad(load);
  }
}

TEST_F(WidgetLoaderTest, TwoViewsTakeTheDataLockInTurn) {
  WidgetLoad* a = Wgt_NewLoad(&host_, storeId_, 0, base_, nullptr);
  WidgetLoad* b = Wgt_NewLoad(&host_, WGT_FOLDER_REFERENCE, 0, base_, nullptr);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  WidgetLoader* wa = Wgt_LoaderOf(a);
  WidgetLoader* wb = Wgt_LoaderOf(b);
  LoadEntry dummy{};
  // Step the first view into its data file, then the second up to the lock.
  while (wa->state < WGT_LS_READ_DATA) ASSERT_EQ(-2, Wgt_LoadStep(wa, &dummy));
  EXPECT_EQ(wa, host_.dataLock);
  for (int i = 0; i < 50 && wb->state < WGT_LS_OPEN_DATA; ++i) ASSERT_EQ(-2, Wgt_LoadStep(wb, &dummy));
  EXPECT_EQ(WGT_LS_OPEN_DATA, wb->state);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(-2, Wgt_LoadStep(wb, &dummy));
  EXPECT_EQ(WGT_LS_OPEN_DATA, wb->state);  // waits while the first holds the lock
  EXPECT_EQ(-2, Wgt_SavePreferences(b));  // and so does a save
  while (wa->state < WGT_LS_SERVE) ASSERT_EQ(-2, Wgt_LoadStep(wa, &dummy));
  EXPECT_EQ(nullptr, host_.dataLock);
  EXPECT_EQ(-2, Wgt_LoadStep(wb, &dummy));
  EXPECT_EQ(WGT_LS_READ_DATA, wb->state);
  // Paused loaders answer -3.
  wa->flags |= WGT_LOADER_PAUSED;
  EXPECT_EQ(-3, Wgt_LoadStep(wa, &dummy));
  wa->flags = 0;
  Wgt_FreeLoad(a);
  Wgt_FreeLoad(b);  // released in the middle of its data file: the lock goes with it
  EXPECT_EQ(nullptr, host_.dataLock);
}

TEST_F(WidgetLoaderTest, BadConfigurationEndsTheFirstLoad) {
  storetest::TestWidget w;
  w.name = "Broken";
  w.id = "http://example.test/broken";
  w.package = pkgtest::MakeZip({{"config.xml", "<notwidget/>"}, {"index.html", kIndex}});
  const int32_t broken = storetest::InstallTestWidget(store_, w);
  w.name = "Bare";
  w.id = "http://example.test/bare";
  w.package = pkgtest::MakeZip({{"index.html", kIndex}});
  const int32_t bare = storetest::InstallTestWidget(store_, w);
  for (int32_t id : {broken, bare}) {
    WidgetLoad* load = Wgt_NewLoad(&host_, id, 0, base_, nullptr);
    ASSERT_NE(nullptr, load);
    Fetched f = Fetch(load, "widget://localhost/index.html");
    EXPECT_NE(0, f.error) << id;
    EXPECT_EQ("", f.body);
    Wgt_FreeLoad(load);
  }
  // No such widget: the content is opened lazily, its first load fails.
  int32_t code = 0;
  WidgetLoad* load = Wgt_NewLoad(&host_, 999, 0, base_, &code);
  if (load != nullptr) {
    EXPECT_EQ(-5, Fetch(load, "widget://localhost/index.html").error);
    Wgt_FreeLoad(load);
  } else {
    EXPECT_NE(0, code);
  }
}

// A package installed before its members were checked (or changed since): a member of an unknown
// method (the start page), of a wrong CRC (the style sheet) or of bad deflate data (the script) fails
// its load with the damaged member's code, the sound members still load and a missing one fails
// plainly; a member that would take the package past its inflation budget fails with the budget's
// code. The player tells the user of both.
TEST_F(WidgetLoaderTest, DamagedMembersAndTheBudgetKeepTheirCodes) {
  const struct {
    const char* fixture;
    const char* damaged;
    const char* sound;
  } packages[] = {{"damaged_method.wgt", "index.html", "clock.js"},
                  {"damaged_crc.wgt", "style.css", "index.html"},
                  {"damaged_data.wgt", "clock.js", "style.css"}};
  storetest::TestWidget w;
  for (const auto& p : packages) {
    w.name = p.fixture;
    w.id = std::string("http://example.test/") + p.fixture;
    w.package = pkgtest::ReadAll(pkgtest::Fixtures() + "/" + p.fixture);
    const int32_t id = storetest::InstallTestWidget(store_, w);
    ASSERT_GT(id, 0) << p.fixture;
    WidgetLoad* load = Wgt_NewLoad(&host_, id, 0, base_, nullptr);
    ASSERT_NE(nullptr, load);
    const Fetched damaged = Fetch(load, std::string("widget://localhost/") + p.damaged);
    EXPECT_EQ(-47, damaged.error) << p.fixture;
    EXPECT_EQ("", damaged.body) << p.fixture;
    const Fetched sound = Fetch(load, std::string("widget://localhost/") + p.sound);
    EXPECT_EQ(0, sound.error) << p.fixture;
    EXPECT_FALSE(sound.body.empty()) << p.fixture;
    EXPECT_EQ(-1, Fetch(load, "widget://localhost/none.js").error) << p.fixture;
    Wgt_FreeLoad(load);
  }

  w.name = "Heavy";
  w.id = "http://example.test/heavy";
  w.package = pkgtest::ReadAll(pkgtest::Fixtures() + "/over_budget.wgt");
  const int32_t heavy = storetest::InstallTestWidget(store_, w);
  ASSERT_GT(heavy, 0);
  WidgetHandle* content = nullptr;
  ASSERT_EQ(0, Wst_OpenWidgetContent(store_, static_cast<uint32_t>(heavy), &content));
  int32_t rc;
  while ((rc = Wst_LoadWidgetContent(store_, content)) == -2) {
  }
  ASSERT_EQ(0, rc);
  // Six members of 9.9 MB: the sixth would pass the budget.
  for (int32_t i = 0; i < 6; i++) {
    const std::string name = "heavy" + std::to_string(i) + ".js";
    WidgetHandle* file = nullptr;
    EXPECT_EQ(i < 5 ? 0 : -58, Wst_OpenContentFile(store_, content, &file, name.data(), (int32_t)name.size())) << i;
    if (file != nullptr) Wst_CloseContentFile(store_, content, file);
  }
  Wst_CloseWidgetContent(store_, content);
}

TEST_F(WidgetLoaderTest, MemoryFailuresWhileOpeningAndLoading) {
  // Count the allocations of a whole open, load and release, then fail each in turn.
  Mem_SetDebugFailAt(0, 0);
  // The same steps as Fetch, each of which may fail.
  auto run = [&](int32_t* openCode) -> std::string {
    WidgetLoad* load = Wgt_NewLoad(&host_, storeId_, 0, base_, openCode);
    if (load == nullptr) return "#open";
    std::string result = "#start";
    LoadHandle* start = Req_NewHandle(nullptr);
    LoadEntry* empty = start != nullptr ? Req_NewCompletedEntry(&manager_, nullptr) : nullptr;
    if (empty != nullptr) {
      Req_SetHandleEntry(start, empty);
      Req_SetHandleCache(start, load->group);
      LoadRequest request;
      if (Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, index_, 0, start) == 0) {
        LoadHandle* handle = nullptr;
        const int32_t opened = Req_Open(&manager_, &request, &handle);
        Req_Dispose(&request);
        result = "#open " + std::to_string(opened);
        if (handle != nullptr) {
          StepAll(1000);
          result = handle->entry->error == 0 ? Bytes(handle) : "#" + std::to_string(handle->entry->error);
          Req_FreeHandle(handle);
        }
      }
    }
    Req_FreeHandle(start);
    Wgt_FreeLoad(load);
    return result;
  };
  index_ = U("widget://localhost/index.html");
  int32_t code = 0;
  Mem_SetDebugFailAt(1000000, 0);
  ASSERT_EQ(kIndex, run(&code));
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  ASSERT_GT(calls, 10);
  for (int32_t n = 1; n <= calls; ++n) {
    Mem_SetDebugFailAt(n, 0);
    const std::string result = run(&code);
    Mem_SetDebugFailAt(0, 0);
    // Every failure is clean: the view either fails to open, fails its load, or gets the document.
    EXPECT_TRUE(result == "#open" || result[0] == '#' || result == kIndex) << n << " " << result;
  }
  EXPECT_EQ(nullptr, host_.dataLock);
  // With every block moving at each allocation the load still gives the document.
  Mem_SetDebugMoveAll(1);
  EXPECT_EQ(kIndex, run(&code));
  Mem_SetDebugMoveAll(0);
}

}  // namespace
