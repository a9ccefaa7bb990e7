// The widget runtime over a fake engine: set-up and its failures, the engine defaults, start
// documents (twice, landscape, reload) loaded through the real loader and load manager, the
// display timer on a held clock, display-mode events with their counted time, the remove event,
// script paths, requests, navigation answers and the update wrappers without a client.
#include "widgetpkg/widget_view_runtime.h"
#include "widgetpkg/update_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/port/port_file.h"
#include "foundation/text/str_handle.h"
#include "net/tests/load_fixture.h"
#include "platform/os_time.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/tests/config_test_support.h"
#include "widgets/store_object.h"
#include "widgets/tests/install_helper.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

namespace fs = std::filesystem;

struct Posted {
  int32_t kind;
  std::vector<uintptr_t> words;
};

// What the fake engine was asked, and how it answers.
struct FakeEngine {
  LoadManager* manager = nullptr;
  int32_t initAnswer = 1, applyAnswer = 1;
  int32_t destroyed = 0, resets = 0, cancels = 0, restarts = 0, wakes = 0;
  int32_t suspended = 0, holds = 0, relayout = 0, postAnswer = 1;
  std::vector<std::string> navigations;  // URL and the document's bytes
  std::vector<Posted> posted;
  std::vector<std::string> calls;       // widget functions called
  int32_t callAnswer = 0;               // the answer of callWidgetFunction
  void (*pendingDone)(void*) = nullptr;
  void* pendingContext = nullptr;
  std::vector<std::string> paths;       // the components asked of hasScriptPath
  int32_t defaultsCount = 0;
  std::string texts;                    // texts 115-118 joined by '|'
  WindowRecord* current = nullptr;
  std::vector<std::string> opened;      // URLs opened outside
};
FakeEngine* g_fake = nullptr;

std::string Body(LoadHandle* handle) {
  int32_t received = 0;
  const uint8_t* bytes = Req_LockResponseBody(handle, &received);
  std::string s = bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(Req_GetUnreadLength(handle))) : "";
  Req_UnlockBody(handle);
  return s;
}

const WidgetEngineOps kFakeOps = {
    .initBrowser = [](BrowserInstance*) { return g_fake->initAnswer; },
    .destroyBrowser = [](BrowserInstance*) { g_fake->destroyed++; },
    .loadManager = [](BrowserInstance*) { return g_fake->manager; },
    .setCurrentWindow =
        [](BrowserInstance*, WindowRecord* window) {
          WindowRecord* previous = g_fake->current;
          g_fake->current = window;
          return previous;
        },
    .navigateTop =
        [](BrowserInstance*, WindowRecord*, LoadRequest* request) {
          // The engine opens the load; this engine also runs it to its end.
          LoadHandle* handle = nullptr;
          const int32_t code = Req_Open(g_fake->manager, request, &handle);
          if (code != 0) return code;
          for (int i = 0; i < 1000 && !Req_IsComplete(handle); ++i) {
            int32_t loading = 0;
            Req_StepManager(g_fake->manager, &loading);
          }
          g_fake->navigations.push_back(std::string(Atom_Text(handle->entry->url), static_cast<size_t>(Atom_Length(handle->entry->url))) +
                                        " " + std::to_string(handle->entry->error) + " " + Body(handle));
          Req_FreeHandle(handle);
          return 0;
        },
    .resetWindow = [](BrowserInstance*, WindowRecord*) { g_fake->resets++; },
    .cancelRequests = [](BrowserInstance*, WindowRecord*) { g_fake->cancels++; },
    .isSuspended = [](BrowserInstance*, WindowRecord*) { return g_fake->suspended; },
    .clearSuspended = [](BrowserInstance*, WindowRecord*) { g_fake->suspended = 0; },
    .restartView = [](BrowserInstance*, WindowRecord*) { g_fake->restarts++; },
    .wake = [](BrowserInstance*) { g_fake->wakes++; },
    .holdCount = [](WindowRecord*) { return g_fake->holds; },
    .relayoutPending = [](WindowRecord*) { return g_fake->relayout; },
    .postRequest =
        [](BrowserInstance*, WindowRecord*, int32_t kind, const uintptr_t* words, int32_t count) {
          if (!g_fake->postAnswer) return 0;
          g_fake->posted.push_back({kind, std::vector<uintptr_t>(words, words + count)});
          return 1;
        },
    .callWidgetFunction =
        [](BrowserInstance*, WindowRecord*, const char* name, int32_t length, void (*done)(void*), void* context) {
          g_fake->calls.emplace_back(name, static_cast<size_t>(length));
          if (g_fake->callAnswer == 0) {
            g_fake->pendingDone = done;
            g_fake->pendingContext = context;
          }
          return g_fake->callAnswer;
        },
    .hasScriptPath =
        [](BrowserInstance*, WindowRecord*, const char* const* names, const int32_t* lengths, int32_t count,
           int32_t flags) {
          std::string joined;
          for (int32_t i = 0; i < count; ++i) joined += (i ? "." : "") + std::string(names[i], static_cast<size_t>(lengths[i]));
          g_fake->paths.push_back(joined + "/" + std::to_string(flags));
          return joined == "widget.onremove" ? 1 : 0;
        },
    .applyDefaults =
        [](BrowserInstance*, const WgtEngineDefault* values, int32_t count) {
          g_fake->defaultsCount = count;
          g_fake->texts.clear();
          for (int i = 115; i <= 118; ++i) g_fake->texts += std::string(values[i].text ? values[i].text : "#") + "|";
          return g_fake->applyAnswer;
        },
};

const std::string kConfig = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                            pkgtest::Widget("<name>Clock</name><access network=\"true\"/>"
                                            "<xwidget maximizedwidth=\"200\"><display type=\"QVGA\" width=\"120\" height=\"90\"/>"
                                            "<accessControl><netaccess host=\"time.example.org\" port=\"80\"/>"
                                            "</accessControl></xwidget>",
                                            "id=\"w\" version=\"1.0\" width=\"100\" height=\"80\"");

int32_t OpenOutsideRecorder(BrowserInstance*, WindowRecord*, const char* url, int32_t length, int32_t, intptr_t) {
  g_fake->opened.emplace_back(url, static_cast<size_t>(length));
  return 1;
}

class WidgetRuntimeTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    g_fake = &fake_;
    fake_.manager = &manager_;
    char pattern[] = "/tmp/wgtruntimeXXXXXX";
    root_ = mkdtemp(pattern);
    const std::string storage = root_ + "/storage/";
    fs::create_directories(storage);
    Port_InitFileTable();
    Wpkg_InstallStoreHooks();
    store_ = Wst_NewStore();
    const StoreConfig config = {storage.c_str(), storage.c_str(), "wm", 100, 1};
    ASSERT_EQ(0, Wst_OpenStoreWith(store_, &config));
    ASSERT_EQ(0, Wst_LoadStore(store_));
    storetest::TestWidget w;
    w.package = pkgtest::MakeZip(
        {{"config.xml", kConfig}, {"index.html", "<p>portrait</p>"}, {"landscape.html", "<p>landscape</p>"}});
    id_ = storetest::InstallTestWidget(store_, w);
    ASSERT_GT(id_, 0);
    settings_ = {.hostContext = 77, .store = store_, .policy = nullptr, .openUrl = OpenOutsideRecorder, .viewOption = 1};
    ASSERT_EQ(1, Wgt_InitRuntime(browser(), &runtime_, &kFakeOps, &settings_));
    ASSERT_EQ(1, Wgt_WindowCreated(&runtime_, window()));
  }
  void TearDown() override {
    Os_SetTickHold(0, 0);
    Wgt_DestroyRuntime(browser(), &runtime_);
    Wst_CloseStore(store_);
    fs::remove_all(root_);
    LoadTest::TearDown();
  }
  BrowserInstance* browser() { return reinterpret_cast<BrowserInstance*>(&browserWord_); }
  WindowRecord* window(int n = 0) { return reinterpret_cast<WindowRecord*>(&windowWords_[n]); }

  FakeEngine fake_;
  std::string root_;
  WidgetStore* store_ = nullptr;
  int32_t id_ = 0;
  WidgetHostSettings settings_{};
  WidgetRuntime runtime_{};
  intptr_t browserWord_ = 0;
  intptr_t windowWords_[4] = {};
};

TEST_F(WidgetRuntimeTest, SetUpAndTheEngineDefaults) {
  EXPECT_EQ(182, fake_.defaultsCount);
  EXPECT_EQ(std::string("Tobrel||Tobrel|") + TOBREL_PROJECT_VERSION + "|", fake_.texts);
  const WgtEngineDefault* d = Wgt_EngineDefaults();
  struct { int index, value; } spots[] = {{0, 0}, {2, 1}, {4, -1}, {7, 800}, {8, 1500}, {26, 53}, {54, -2},
                                          {61, 20000}, {65, 80}, {68, 443}, {98, 4096}, {135, 3072},
                                          {143, 8080}, {145, 63}, {159, 0x7fffffff}, {176, 82}, {181, 1}};
  for (auto s : spots) EXPECT_EQ(s.value, d[s.index].value) << s.index;
  EXPECT_EQ(0x10, runtime_.viewOption);
  EXPECT_EQ(&runtime_.loader.schemeOps, Req_FindSchemeHandler(&manager_, nullptr, SCHEME_WIDGET));

  WidgetRuntime other{};
  EXPECT_EQ(0, Wgt_InitRuntime(browser(), &other, &kFakeOps, nullptr));
  fake_.initAnswer = 0;
  EXPECT_EQ(0, Wgt_InitRuntime(browser(), &other, &kFakeOps, &settings_));
  fake_.initAnswer = 1;
  fake_.applyAnswer = 0;
  const int32_t destroyed = fake_.destroyed;
  Wgt_DestroyRuntime(browser(), &runtime_);  // frees the scheme slot for the next set-up
  EXPECT_EQ(0, Wgt_InitRuntime(browser(), &other, &kFakeOps, &settings_));
  EXPECT_EQ(destroyed + 2, fake_.destroyed);  // the runtime's and the failed set-up's
  EXPECT_EQ(nullptr, Req_FindSchemeHandler(&manager_, nullptr, SCHEME_WIDGET));
  fake_.applyAnswer = 1;
  ASSERT_EQ(1, Wgt_InitRuntime(browser(), &runtime_, &kFakeOps, &settings_));
  ASSERT_EQ(1, Wgt_WindowCreated(&runtime_, window()));
}

TEST_F(WidgetRuntimeTest, StartDocuments) {
  EXPECT_EQ(-1, Wgt_OpenStartDocument(&runtime_, window(1), 0, id_, 5));  // no view state
  ASSERT_EQ(0, Wgt_OpenStartDocument(&runtime_, window(), 0, id_, 5));
  ASSERT_EQ(1u, fake_.navigations.size());
  EXPECT_EQ("widget://localhost/index.html 0 <p>portrait</p>", fake_.navigations[0]);
  WidgetLoad* first = Wgt_GetViewLoad(&runtime_, window());
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(5, first->callerWord);
  EXPECT_EQ(nullptr, fake_.current);  // the current window is put back
  // Twice without stopping: -11 and the first load stays.
  EXPECT_EQ(-11, Wgt_OpenStartDocument(&runtime_, window(), 8, id_, 6));
  EXPECT_EQ(first, Wgt_GetViewLoad(&runtime_, window()));
  EXPECT_EQ(1u, fake_.navigations.size());
  // The configuration is the view's to copy.
  ViewConfig copy;
  Wgt_ClearViewConfig(&copy);
  ASSERT_EQ(0, Wgt_CopyViewConfig(&runtime_, window(), &copy));
  EXPECT_EQ(100, copy.width);
  EXPECT_EQ(1, copy.netHostCount);
  Wgt_FreeViewConfig(&copy);
  EXPECT_EQ(-8, Wgt_CopyViewConfig(&runtime_, window(1), &copy));
  // The configured sizes: the defaults and one entry per display element.
  WidgetConfigInfo info;
  Wgt_ConfigInfoInit(&info);
  ASSERT_EQ(0, Wgt_GetConfigInfo(&runtime_, window(), &info));
  EXPECT_EQ(100, info.width);
  EXPECT_EQ(80, info.height);
  EXPECT_EQ(200, info.maxWidth);
  EXPECT_EQ(0, info.maxHeight);
  ASSERT_EQ(1, info.count);
  WidgetScreenSize screen{};
  ASSERT_EQ(0, Wgt_ConfigInfoGetScreen(&info, 0, &screen));
  EXPECT_EQ(1, Str_HandleEqualsCStr(screen.name, "QVGA"));
  EXPECT_EQ(120, screen.width);
  EXPECT_EQ(90, screen.height);
  EXPECT_EQ(0, screen.maxWidth);
  EXPECT_EQ(-8, Wgt_ConfigInfoGetScreen(&info, 1, &screen));
  EXPECT_EQ(-8, Wgt_ConfigInfoGetScreen(&info, -1, &screen));
  Wgt_ConfigInfoFree(&info);
  EXPECT_EQ(0, info.count);
  EXPECT_EQ(-8, Wgt_GetConfigInfo(&runtime_, window(1), &info));
  // Stopped and opened with flag 8: landscape.html.
  Wgt_StopView(&runtime_, window());
  EXPECT_EQ(nullptr, Wgt_GetViewLoad(&runtime_, window()));
  EXPECT_EQ(1, fake_.resets);
  EXPECT_EQ(1, fake_.cancels);
  ASSERT_EQ(0, Wgt_OpenStartDocument(&runtime_, window(), WGT_OPEN_LANDSCAPE, id_, 6));
  EXPECT_EQ("widget://localhost/landscape.html 0 <p>landscape</p>", fake_.navigations.back());
  // A reload keeps the widget and the caller word and starts at index.html.
  ASSERT_EQ(0, Wgt_ReloadView(&runtime_, window()));
  EXPECT_EQ("widget://localhost/index.html 0 <p>portrait</p>", fake_.navigations.back());
  EXPECT_EQ(6, Wgt_GetViewLoad(&runtime_, window())->callerWord);
  EXPECT_EQ(-5, Wgt_ReloadView(&runtime_, window(1)));
  // Resume: active, restarted, woken.
  fake_.suspended = 1;
  EXPECT_EQ(0, Wgt_ResumeView(&runtime_, window()));
  EXPECT_EQ(0, fake_.suspended);
  EXPECT_EQ(1, fake_.restarts);
  EXPECT_EQ(-1, Wgt_ResumeView(&runtime_, window(1)));
  // A window that closes takes its view along.
  Wgt_WindowClosed(&runtime_, window());
  EXPECT_EQ(nullptr, Wgt_GetViewLoad(&runtime_, window()));
}

TEST_F(WidgetRuntimeTest, DisplayTimerOnAHeldClock) {
  Os_SetTickHold(1, 100000);
  ASSERT_EQ(0, Wgt_OpenStartDocument(&runtime_, window(), 0, id_, 0));
  fake_.relayout = 1;  // the document never finishes its layout
  EXPECT_EQ(50, Wgt_StepView(&runtime_, window(), 50));
  Os_SetTickHold(1, 104990);
  EXPECT_EQ(10, Wgt_StepView(&runtime_, window(), 50));  // what is left of the 5,000 ms
  EXPECT_TRUE(fake_.posted.empty());
  Os_SetTickHold(1, 105000);
  EXPECT_EQ(50, Wgt_StepView(&runtime_, window(), 50));
  ASSERT_EQ(1u, fake_.posted.size());
  EXPECT_EQ(WGT_REQ_DISPLAY_READY, fake_.posted[0].kind);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(window()), fake_.posted[0].words[0]);
  Os_SetTickHold(1, 200000);
  Wgt_StepView(&runtime_, window(), 50);
  EXPECT_EQ(1u, fake_.posted.size());  // once per timer start
  // A laid-out view is ready at once; held windows wait as well.
  Wgt_ResetDisplayTimer(&runtime_, Wgt_FindViewState(&runtime_, window()));
  fake_.relayout = 0;
  fake_.holds = 1;
  EXPECT_EQ(50, Wgt_StepView(&runtime_, window(), 50));
  EXPECT_EQ(1u, fake_.posted.size());
  fake_.holds = 0;
  Wgt_StepView(&runtime_, window(), 50);
  EXPECT_EQ(2u, fake_.posted.size());
  // A post that fails is not tried again for the same timer start.
  Wgt_ResetDisplayTimer(&runtime_, Wgt_FindViewState(&runtime_, window()));
  fake_.postAnswer = 0;
  Wgt_StepView(&runtime_, window(), 50);
  fake_.postAnswer = 1;
  Wgt_StepView(&runtime_, window(), 50);
  EXPECT_EQ(2u, fake_.posted.size());
  // Open flag 2 fires onmaximize at the first step of a window that is not held.
  Wgt_StopView(&runtime_, window());
  ASSERT_EQ(0, Wgt_OpenStartDocument(&runtime_, window(), 2, id_, 0));
  fake_.holds = 1;
  Wgt_StepView(&runtime_, window(), 50);
  EXPECT_TRUE(fake_.calls.empty());
  fake_.holds = 0;
  Wgt_StepView(&runtime_, window(), 50);
  ASSERT_EQ(1u, fake_.calls.size());
  EXPECT_EQ("onmaximize", fake_.calls[0]);
  EXPECT_EQ(2, Wgt_GetViewLoad(&runtime_, window())->displayMode);
}

TEST_F(WidgetRuntimeTest, ModeEventsCountTheTimeOfTheModeLeft) {
  ASSERT_EQ(0, Wgt_OpenStartDocument(&runtime_, window(), 0, id_, 0));
  WidgetLoad* load = Wgt_GetViewLoad(&runtime_, window());
  Time_AddSeconds(&load->openTime, -120);  // two minutes restored
  EXPECT_EQ(0, Wgt_FireMaximizeEvent(&runtime_, window()));
  EXPECT_EQ(2, load->displayMode);
  uint32_t restored = 0;
  for (const UsageDaySlot& slot : load->usage->slots)
    for (const auto& hour : slot.seconds) restored += hour[1];
  EXPECT_GE(restored, 119u);
  EXPECT_LE(restored, 121u);
  // Not counted while suspended; a refused call changes nothing.
  fake_.suspended = 1;
  Time_AddSeconds(&load->openTime, -60);
  EXPECT_EQ(0, Wgt_FireDockEvent(&runtime_, window()));
  EXPECT_EQ(0, load->displayMode);
  EXPECT_EQ(0, Usage_AccountWindow(&runtime_, window()));
  uint32_t maximised = 0;
  for (const UsageDaySlot& slot : load->usage->slots)
    for (const auto& hour : slot.seconds) maximised += hour[2];
  EXPECT_EQ(0u, maximised);
  fake_.suspended = 0;
  fake_.callAnswer = -5;
  EXPECT_EQ(-5, Wgt_FireRestoreEvent(&runtime_, window()));
  EXPECT_EQ(0, load->displayMode);
  EXPECT_EQ(-1, Wgt_FireRestoreEvent(&runtime_, window(1)));
}

TEST_F(WidgetRuntimeTest, RemoveEvent) {
  EXPECT_EQ(1, Wgt_FireRemoveEvent(&runtime_, window(1)));  // no view state
  EXPECT_EQ(1, Wgt_FireRemoveEvent(&runtime_, window()));   // idle
  ASSERT_EQ(0, Wgt_ResumeView(&runtime_, window()));
  EXPECT_EQ(0, Wgt_FireRemoveEvent(&runtime_, window()));   // onremove queued
  ASSERT_NE(nullptr, fake_.pendingDone);
  EXPECT_TRUE(fake_.posted.empty());
  fake_.pendingDone(fake_.pendingContext);  // the script has run
  ASSERT_EQ(1u, fake_.posted.size());
  EXPECT_EQ(WGT_REQ_CLOSE_WINDOW, fake_.posted[0].kind);
  EXPECT_EQ(1, Wgt_FireRemoveEvent(&runtime_, window()));   // removing
  // Without an onremove the close request goes at once.
  ASSERT_EQ(1, Wgt_WindowCreated(&runtime_, window(2)));
  ASSERT_EQ(0, Wgt_ResumeView(&runtime_, window(2)));
  fake_.callAnswer = -5;
  EXPECT_EQ(0, Wgt_FireRemoveEvent(&runtime_, window(2)));
  ASSERT_EQ(2u, fake_.posted.size());
  EXPECT_EQ(WGT_REQ_CLOSE_WINDOW, fake_.posted[1].kind);
  EXPECT_EQ(WGT_VIEW_REMOVING, Wgt_FindViewState(&runtime_, window(2))->state);
  // A window closed while its onremove is queued: the call is dropped with the window's documents,
  // and nothing is posted for the window that is going (its context is freed all the same).
  ASSERT_EQ(1, Wgt_WindowCreated(&runtime_, window(3)));
  ASSERT_EQ(0, Wgt_ResumeView(&runtime_, window(3)));
  fake_.callAnswer = 0;
  fake_.pendingDone = nullptr;
  EXPECT_EQ(0, Wgt_FireRemoveEvent(&runtime_, window(3)));
  ASSERT_NE(nullptr, fake_.pendingDone);
  Wgt_WindowClosed(&runtime_, window(3));
  fake_.pendingDone(fake_.pendingContext);
  EXPECT_EQ(2u, fake_.posted.size());
}

TEST_F(WidgetRuntimeTest, ScriptPathsAndRequests) {
  EXPECT_EQ(1, Wgt_HasEventHandler(&runtime_, window(), "window.window.widget.onremove"));
  EXPECT_EQ(1, Wgt_HasScriptFunction(&runtime_, window(), "widget.onremove", 1));
  EXPECT_EQ(0, Wgt_HasScriptFunction(&runtime_, window(), "widget.window.onremove", 0));
  EXPECT_EQ(0, Wgt_HasScriptFunction(&runtime_, window(), "window", 1));
  EXPECT_EQ(0, Wgt_HasScriptFunction(&runtime_, window(), "widget..x", 1));
  ASSERT_EQ(3u, fake_.paths.size());
  EXPECT_EQ("widget.onremove/1", fake_.paths[0]);
  EXPECT_EQ("widget.onremove/1", fake_.paths[1]);
  EXPECT_EQ("widget.window.onremove/0", fake_.paths[2]);

  EXPECT_EQ(1, Wgt_PostDisplayMode(&runtime_, window(), 3));
  EXPECT_EQ(1, Wgt_PostUpdateState(&runtime_, 2));
  Atom url = U("http://update.example/");
  EXPECT_EQ(1, Wgt_PostUserIdRequest(&runtime_, 99, url));
  ASSERT_EQ(3u, fake_.posted.size());
  EXPECT_EQ(WGT_REQ_DISPLAY_MODE, fake_.posted[0].kind);
  EXPECT_EQ((std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(window()), 3}), fake_.posted[0].words);
  EXPECT_EQ((std::vector<uintptr_t>{2}), fake_.posted[1].words);
  EXPECT_EQ((std::vector<uintptr_t>{99, reinterpret_cast<uintptr_t>(url), 77}), fake_.posted[2].words);

  // The runtime makes its update client; without one the wrappers answer "no check".
  ASSERT_NE(nullptr, runtime_.update);
  EXPECT_EQ(-1, Wgt_StartUpdateCheck(&runtime_));  // nothing registered
  Upd_FreeClient(runtime_.update);
  runtime_.update = nullptr;
  EXPECT_EQ(-8, Wgt_StartUpdateCheck(&runtime_));
  EXPECT_EQ(0x7fffffff, Wgt_PollUpdateCheck(&runtime_));
  intptr_t words[3] = {};
  EXPECT_EQ(0, Wgt_GetUpdateResult(&runtime_, 1, words));
  EXPECT_EQ(-8, Wgt_AddUpdateItem(&runtime_, 1, nullptr));
  Wgt_CancelUpdateCheck(&runtime_);
  Wgt_ClearUpdateJobs(&runtime_);
  Wgt_RemoveUpdateItem(&runtime_, 1);
  Wgt_SetUpdateAnswer(&runtime_, 99, "", 0);
}

TEST_F(WidgetRuntimeTest, NavigationAnswersOfAView) {
  const std::string link = "https://time.example.org/";
  EXPECT_EQ(WGT_NAV_LEAVE, Wgt_AnswerNavigate(&runtime_, window(), 1, link.data(), static_cast<int32_t>(link.size()), 0, 0));
  ASSERT_EQ(0, Wgt_OpenStartDocument(&runtime_, window(), 0, id_, 0));
  EXPECT_EQ(WGT_NAV_OPEN_OUTSIDE,
            Wgt_AnswerNavigate(&runtime_, window(), 1, link.data(), static_cast<int32_t>(link.size()), 0, 0));
  ASSERT_EQ(1u, fake_.opened.size());
  EXPECT_EQ(link, fake_.opened[0]);
  const std::string inner = "http://time.example.org/page";
  EXPECT_EQ(WGT_NAV_LEAVE,
            Wgt_AnswerNavigate(&runtime_, window(), 0, inner.data(), static_cast<int32_t>(inner.size()), 0, 0));
  const std::string other = "http://other.example.org/page";
  EXPECT_EQ(WGT_NAV_REFUSE,
            Wgt_AnswerNavigate(&runtime_, window(), 0, other.data(), static_cast<int32_t>(other.size()), 0, 0));
  EXPECT_EQ(0, Wgt_AnswerOpenWindow(&runtime_, window(), 1, 1, link.data(), static_cast<int32_t>(link.size())));
  EXPECT_EQ(2u, fake_.opened.size());
  const std::string own = "widget://localhost/x.html";
  EXPECT_EQ(0, Wgt_AnswerOpenWindow(&runtime_, window(), 1, 1, own.data(), static_cast<int32_t>(own.size())));
  EXPECT_EQ(0, Wgt_AnswerOpenWindow(&runtime_, window(), 1, 2, link.data(), static_cast<int32_t>(link.size())));
  EXPECT_EQ(2u, fake_.opened.size());
  EXPECT_EQ(0, Wgt_AnswerNavigation(&runtime_, link.data(), static_cast<int32_t>(link.size()), own.data(),
                                    static_cast<int32_t>(own.size())));
}

// A script's request (1 allowed, 0 refused) and a document's resource load (refused, opened
// directly, or the ordinary network path) of the same addresses.
TEST_F(WidgetRuntimeTest, ScriptRequestsAndResourceLoadsFollowTheUrlPermissions) {
  const auto ask = [this](const std::string& url) {
    return Wgt_AnswerScriptRequest(&runtime_, window(), url.data(), static_cast<int32_t>(url.size()));
  };
  const auto load = [this](const std::string& url) {
    return Wgt_ClassifyViewUrl(&runtime_, window(), url.data(), static_cast<int32_t>(url.size()));
  };
  // No view load yet: not the runtime's to answer.
  EXPECT_EQ(-1, ask("http://time.example.org/page"));
  EXPECT_EQ(-1, Wgt_AnswerScriptRequest(&runtime_, nullptr, "http://time.example.org/", 24));
  EXPECT_EQ(WGT_URL_NETWORK, load("http://other.example.org/page"));
  EXPECT_EQ(WGT_URL_NETWORK, Wgt_ClassifyViewUrl(&runtime_, nullptr, "file:///etc/passwd", 18));
  ASSERT_EQ(0, Wgt_OpenStartDocument(&runtime_, window(), 0, id_, 0));
  const struct {
    const char* url;
    int32_t answer, load;
  } cases[] = {
      {"http://time.example.org/page", 1, WGT_URL_NETWORK},       // the listed host on its listed port
      {"HTTP://TIME.EXAMPLE.ORG:80/x", 1, WGT_URL_NETWORK},       // case of scheme and host, explicit port
      {"http://time.example.org:8080/page", 0, WGT_URL_REFUSED},  // a port the entry does not list
      {"https://time.example.org/", 0, WGT_URL_REFUSED},          // 443 is not listed either
      {"http://other.example.org/", 0, WGT_URL_REFUSED},          // an unlisted host
      {"widget://localhost/data.xml", 1, WGT_URL_ALLOWED},        // the widget's own files
      {"widget://elsewhere/data.xml", 0, WGT_URL_REFUSED},
      {"data:text/plain,x", 1, WGT_URL_ALLOWED},
      {"javascript:1", 0, WGT_URL_REFUSED},
      {"about:blank", 0, WGT_URL_REFUSED},
      {"file:///etc/passwd", 0, WGT_URL_REFUSED},  // the policy grants no file: to an unsigned widget
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.answer, ask(c.url)) << c.url;
    EXPECT_EQ(c.load, load(c.url)) << c.url;
  }
  EXPECT_EQ(0, Wgt_AnswerScriptRequest(&runtime_, window(), nullptr, 0));
  EXPECT_EQ(WGT_URL_REFUSED, Wgt_ClassifyViewUrl(&runtime_, window(), nullptr, 0));
}

// A frame's document (an iframe of the start page) of the widget's own files opens through the
// view's loader; refused addresses give -5; the rest is left to the ordinary open.
TEST_F(WidgetRuntimeTest, FrameDocumentsOfTheWidgetsOwnFiles) {
  const auto open = [this](WindowRecord* w, const char* url, std::string* read) {
    Atom atom = Atom_InternCStr(url);
    LoadRequest request{};
    EXPECT_EQ(0, Req_Init(&request, &manager_, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, atom, 0, nullptr));
    Atom_Release(atom);
    LoadHandle* handle = reinterpret_cast<LoadHandle*>(1);
    const int32_t code = Wgt_OpenViewDocument(&runtime_, w, &request, &handle);
    Req_Dispose(&request);
    if (code == 0 && handle != nullptr) {
      for (int i = 0; i < 1000 && !Req_IsComplete(handle); ++i) {
        int32_t loading = 0;
        Req_StepManager(&manager_, &loading);
      }
      *read = std::to_string(handle->entry->error) + " " + Body(handle);
      Req_FreeHandle(handle);
    } else {
      EXPECT_EQ(nullptr, handle) << url;
    }
    return code;
  };
  std::string read;
  // Before the start document (and after a stop) the view has no permissions to go by: the ordinary
  // open, where a widget: load no view's loader admitted fails.
  EXPECT_EQ(WGT_OPEN_ORDINARY, open(window(), "widget://localhost/landscape.html", &read));
  EXPECT_EQ(WGT_OPEN_ORDINARY, open(window(1), "widget://localhost/landscape.html", &read));  // no view
  ASSERT_EQ(0, Wgt_OpenStartDocument(&runtime_, window(), 0, id_, 0));
  ASSERT_EQ(0, open(window(), "widget://localhost/landscape.html", &read));
  EXPECT_EQ("0 <p>landscape</p>", read);
  // A missing file opens and fails as a load, not as memory.
  ASSERT_EQ(0, open(window(), "widget://localhost/missing.html", &read));
  EXPECT_EQ("-1 ", read);
  EXPECT_EQ(-5, open(window(), "widget://elsewhere/index.html", &read));
  EXPECT_EQ(-5, open(window(), "http://other.example.org/", &read));
  EXPECT_EQ(-5, open(window(), "file:///etc/passwd", &read));
  EXPECT_EQ(WGT_OPEN_ORDINARY, open(window(), "http://time.example.org/page", &read));
  EXPECT_EQ(WGT_OPEN_ORDINARY, open(window(), "data:text/html,x", &read));
  Wgt_StopView(&runtime_, window());
  EXPECT_EQ(WGT_OPEN_ORDINARY, open(window(), "widget://localhost/landscape.html", &read));
}

TEST_F(WidgetRuntimeTest, TheWidgetObjectsView) {
  WidgetScriptView view;
  EXPECT_EQ(0, Wgt_InitScriptView(&runtime_, window(), &view));  // no load yet
  ASSERT_EQ(0, Wgt_OpenStartDocument(&runtime_, window(), 0, id_, 42));
  ASSERT_EQ(1, Wgt_InitScriptView(&runtime_, window(), &view));
  EXPECT_EQ(42, view.hostWord);
  EXPECT_EQ(0, view.domainValid);  // an unsigned widget
  WidgetLoad* load = Wgt_GetViewLoad(&runtime_, window());
  EXPECT_EQ(Wgt_LoaderOf(load)->prefs, view.preferences);
  EXPECT_EQ(1, view.ops->postDisplayMode(view.opsContext, WJS_MODE_DOCK));
  ASSERT_EQ(1u, fake_.posted.size());
  EXPECT_EQ((std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(window()), 3}), fake_.posted[0].words);
  EXPECT_EQ(0, view.ops->savePreferences(view.opsContext));
  runtime_.loader.dataLock = reinterpret_cast<WidgetLoader*>(&fake_);  // another view is saving
  EXPECT_EQ(1, view.ops->savePreferences(view.opsContext));
  runtime_.loader.dataLock = nullptr;
  // Only web and mail addresses go to the user's browser.
  EXPECT_EQ(1, view.ops->openUrl(view.opsContext, "https://a.example/", 18));
  EXPECT_EQ(1, view.ops->openUrl(view.opsContext, "mailto:x@a.example", 18));
  EXPECT_EQ(0, view.ops->openUrl(view.opsContext, "file:///etc/passwd", 18));
  EXPECT_EQ(0, view.ops->openUrl(view.opsContext, "about:blank", 11));
  EXPECT_EQ((std::vector<std::string>{"https://a.example/", "mailto:x@a.example"}), fake_.opened);
  const std::string unknown = "gopher://x/";
  EXPECT_EQ(WGT_NAV_OPEN_OUTSIDE,
            Wgt_AnswerNavigate(&runtime_, window(), 1, unknown.data(), static_cast<int32_t>(unknown.size()), 0, 0));
  EXPECT_EQ(2u, fake_.opened.size());  // refused by the gate; the navigation is refused all the same
}

TEST_F(WidgetRuntimeTest, MemoryFailuresWhileOpeningAView) {
  Mem_SetDebugFailAt(1000000, 0);
  ASSERT_EQ(0, Wgt_OpenStartDocument(&runtime_, window(), 0, id_, 0));
  Wgt_StopView(&runtime_, window());
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  // The loader's own failures are each tried in its tests; here a spread of them is enough (every
  // release writes the data file through a synced store transaction).
  const int32_t stride = calls > 40 ? calls / 40 : 1;
  for (int32_t n = 1; n <= calls; n += stride) {
    fake_.navigations.clear();
    Mem_SetDebugFailAt(n, 0);
    const int32_t code = Wgt_OpenStartDocument(&runtime_, window(), 0, id_, 0);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_TRUE(code == 0 || code < 0) << n;
    EXPECT_EQ(code == 0, Wgt_GetViewLoad(&runtime_, window()) != nullptr) << n;
    Wgt_StopView(&runtime_, window());
  }
  Mem_SetDebugMoveAll(1);
  EXPECT_EQ(0, Wgt_OpenStartDocument(&runtime_, window(), 0, id_, 0));
  Mem_SetDebugMoveAll(0);
  EXPECT_EQ("widget://localhost/index.html 0 <p>portrait</p>", fake_.navigations.back());
}

}  // namespace
