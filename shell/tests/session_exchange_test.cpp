#include "shell/session_exchange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_named.h"
#include "platform/os_time.h"
#include "platform/os_window.h"
#include "shell/desktop_dialog.h"
#include "shell/player_app.h"
#include "shell/tests/shell_fixture.h"
#include "widgetpkg/hostext_binding.h"

namespace {

class SessionExchangeTest : public ShellTest {
 protected:
  void TearDown() override {
    Ses_Close();
    ShellTest::TearDown();
  }
  // Writes the four bytes into a mapping through a handle of its own, as the browser does.
  void WriteId(const char* name, const uint8_t (&bytes)[4]) {
    OsNamedMapping mapping;
    ASSERT_EQ(Os_CreateNamedMapping(name, SES_MAPPING_BYTES, &mapping), 1);
    void* view = Os_MapNamedView(&mapping);
    ASSERT_NE(view, nullptr);
    std::memcpy(view, bytes, 4);
    Os_UnmapNamedView(view, SES_MAPPING_BYTES);
    Os_CloseNamedMapping(&mapping);
  }
};

TEST_F(SessionExchangeTest, ReadsTheLittleEndianIdOfTheBrowserSide) {
  const uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(Ses_DecodeId(bytes), 0x12345678u);
  uint32_t id = 7;
  EXPECT_EQ(Ses_ReadId(&id), 0);  // not open
  ASSERT_EQ(Ses_Open(), 1);
  const SessionExchange* s = Ses_GetExchange();
  const uint8_t* view = s->toBrowserView;
  EXPECT_EQ(Ses_Open(), 1);  // a second open touches nothing
  EXPECT_EQ(s->toBrowserView, view);
  // This program's path has no "KvWidgetsPlayer": the id comes from the browser-side mapping.
  EXPECT_EQ(s->widgetSide, 0);
  WriteId(SES_MAP_TO_BROWSER, bytes);
  const uint8_t other[4] = {1, 0, 0, 0};
  WriteId(SES_MAP_TO_WIDGET, other);
  ASSERT_EQ(Ses_ReadId(&id), 1);
  EXPECT_EQ(id, 0x12345678u);
  EXPECT_EQ(Ses_Close(), 1);
  EXPECT_EQ(s->toBrowserView, nullptr);
  EXPECT_EQ(s->toWidgetMutexOpen, 0);
  EXPECT_EQ(Ses_ReadId(&id), 0);
}

// A peer that holds its mutex does not hold the UI thread: no id after about two seconds.
TEST_F(SessionExchangeTest, HeldPeerMutexGivesNoIdWithinThreeSeconds) {
  ASSERT_EQ(Ses_Open(), 1);
  OsNamedMutex peer;
  ASSERT_EQ(Os_CreateNamedMutex(SES_MUTEX_TO_BROWSER, &peer), 1);
  ASSERT_EQ(Os_WaitNamedMutex(&peer, 0), 1);
  uint32_t id = 0;
  const uint32_t start = Os_GetTicks();
  EXPECT_EQ(Ses_ReadId(&id), 0);
  const uint32_t took = Os_GetTicks() - start;
  EXPECT_GE(took, SES_READ_WAIT_MS - 50);
  EXPECT_LT(took, 3000u);
  Os_ReleaseNamedMutex(&peer);
  EXPECT_EQ(Ses_ReadId(&id), 1);
  Os_CloseNamedMutex(&peer);
}

// ---- The extension library's callbacks ----

struct HostextCase {
  const char* name;
  int32_t extApp;
  intptr_t first, second;
  int32_t userSaysYes;
  int32_t result;
  std::vector<uintptr_t> notes;  // the wParam of each WM_DESK_HOSTEXT
};

std::vector<OsMessage> g_notes;
PlayerApp* g_app = nullptr;
int32_t g_userSaysYes = 0;
intptr_t DeskRecorder(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message != WM_DESK_HOSTEXT) return 0;
  g_notes.push_back(OsMessage{window, message, wParam, lParam});
  if (wParam == 1 && g_userSaysYes) g_app->hostextAnswer = 1;
  return 0;
}

TEST_F(ShellTest, AskHostCallbackObeysExtAppOnEveryPath) {
  static const int32_t registered = Os_RegisterWindowClass("TestHostextDesk", DeskRecorder);
  ASSERT_NE(registered, 0);
  auto app = std::make_unique<PlayerApp>();
  g_app = app.get();
  app->mainDialog = Os_CreateWindow("TestHostextDesk", "");
  App_InstallHostextHost(app.get());
  const HostextCase cases[] = {
      {"refused, other caller", 0, 1, 2, 1, 0, {}},
      {"refused, the library", 0, 5, 5, 1, 0, {0}},
      {"allowed, other caller", 1, 1, 2, 0, 1, {}},
      {"allowed, zero words", 1, 0, 0, 0, 1, {}},
      {"allowed, user says yes", 1, 5, 5, 1, 1, {1}},
      {"allowed, user says no", 1, 5, 5, 0, 0, {1}},
  };
  for (const HostextCase& c : cases) {
    g_notes.clear();
    app->settings.extApp = c.extApp;
    app->hostextAnswer = 1;  // cleared before the question
    g_userSaysYes = c.userSaysYes;
    EXPECT_EQ(Wjs_AskHostCallback(c.first, c.second, "calc"), c.result) << c.name;
    std::vector<uintptr_t> notes;
    for (const OsMessage& m : g_notes) notes.push_back(m.wParam);
    EXPECT_EQ(notes, c.notes) << c.name;
    if (!g_notes.empty() && g_notes[0].wParam == 1) {
      EXPECT_STREQ(reinterpret_cast<const char*>(g_notes[0].lParam), "calc") << c.name;
    }
  }
  // The note is put only for the library's own calls, and always answers 1.
  g_notes.clear();
  EXPECT_EQ(Wjs_NotifyHostCallback(1, 2, "calc"), 1);
  EXPECT_TRUE(g_notes.empty());
  EXPECT_EQ(Wjs_NotifyHostCallback(5, 5, "calc"), 1);
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(g_notes[0].wParam, 2u);
  App_InstallHostextHost(nullptr);
  Os_DestroyWindow(app->mainDialog);
  g_app = nullptr;
}

// The binding's start question through the player's host: the asking step gets "waiting" and the
// desktop is not asked inside it; the box comes from the message loop, and the caller asking again
// gets the user's answer. A forbidding setting asks nothing and only tells the user.
TEST_F(ShellTest, StartQuestionIsAskedFromTheMessageLoop) {
  static const int32_t registered = Os_RegisterWindowClass("TestHostextDesk2", DeskRecorder);
  ASSERT_NE(registered, 0);
  auto app = std::make_unique<PlayerApp>();
  g_app = app.get();
  app->mainDialog = Os_CreateWindow("TestHostextDesk2", "");
  struct Case {
    const char* name;
    int32_t extApp, userSaysYes;
    int32_t first;   // the first call's answer
    int32_t second;  // the answer once the loop has run (the first's when that was final)
    std::vector<uintptr_t> notesInStep, notesAfter;
  };
  const Case cases[] = {
      {"forbidden", 0, 1, 0, 0, {0}, {0}},
      {"user says no", 1, 0, -2, 0, {}, {1}},
      {"user says yes", 1, 1, -2, 1, {}, {1}},
  };
  for (const Case& c : cases) {
    App_InstallHostextHost(app.get());
    g_notes.clear();
    app->settings.extApp = c.extApp;
    g_userSaysYes = c.userSaysYes;
    EXPECT_EQ(Wjs_AskToStart(7, "calc; rm -rf $(x)", 17), c.first) << c.name;
    std::vector<uintptr_t> notes;
    for (const OsMessage& m : g_notes) notes.push_back(m.wParam);
    EXPECT_EQ(notes, c.notesInStep) << c.name;
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
    notes.clear();
    for (const OsMessage& n : g_notes) notes.push_back(n.wParam);
    EXPECT_EQ(notes, c.notesAfter) << c.name;
    if (c.first == -2) {
      ASSERT_EQ(g_notes.size(), 1u) << c.name;
      EXPECT_STREQ(reinterpret_cast<const char*>(g_notes[0].lParam), "calc; rm -rf $(x)") << c.name;
      EXPECT_EQ(Wjs_AskToStart(7, "calc; rm -rf $(x)", 17), c.second) << c.name;
    }
  }
  // Without a desktop nothing is asked, and nothing waits.
  Os_DestroyWindow(app->mainDialog);
  app->mainDialog = 0;
  App_InstallHostextHost(app.get());
  app->settings.extApp = 1;
  EXPECT_EQ(Wjs_AskToStart(7, "calc", 4), 0);
  EXPECT_EQ(Wjs_AskToStart(7, "calc", 4), 0);
  App_InstallHostextHost(nullptr);
  g_app = nullptr;
}

}  // namespace
