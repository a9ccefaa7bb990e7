#include "platform/os_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_controls.h"
#include "platform/os_font.h"
#include "platform/os_screen.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "platform/tests/test_font.h"

namespace {

constexpr int32_t ID_NAME = 101, ID_AGREE = 102, ID_LEVEL = 103, ID_BAR = 104, ID_NOTE = 105, ID_ART = 106;

const OsDialogItem kItems[] = {
    {OS_CLASS_STATIC, ID_NOTE, OS_WS_VISIBLE | OS_SS_LEFT, u"Name:", 6, 6, 40, 10},
    {OS_CLASS_EDIT, ID_NAME, OS_WS_VISIBLE | OS_WS_BORDER | OS_WS_TABSTOP | OS_ES_AUTOHSCROLL, nullptr, 50, 5, 80, 12},
    {OS_CLASS_BUTTON, ID_AGREE, OS_WS_VISIBLE | OS_WS_TABSTOP | OS_BS_AUTOCHECKBOX, u"Agree", 6, 22, 60, 12},
    {OS_CLASS_COMBOBOX, ID_LEVEL, OS_WS_VISIBLE | OS_WS_TABSTOP | OS_CBS_DROPDOWNLIST, nullptr, 70, 22, 60, 12},
    {OS_CLASS_PROGRESS, ID_BAR, OS_WS_VISIBLE | OS_PBS_SMOOTH, nullptr, 6, 38, 124, 8},
    {OS_CLASS_BUTTON, ID_ART, OS_WS_VISIBLE | OS_BS_OWNERDRAW, nullptr, 6, 52, 20, 14},
    {OS_CLASS_BUTTON, OS_ID_OK, OS_WS_VISIBLE | OS_WS_TABSTOP | OS_WS_GROUP | OS_BS_DEFPUSHBUTTON, u"OK", 40, 52, 40, 14},
    {OS_CLASS_BUTTON, OS_ID_CANCEL, OS_WS_VISIBLE | OS_WS_TABSTOP | OS_BS_PUSHBUTTON, u"Cancel", 90, 52, 40, 14},
};
const OsDialogTemplate kForm{OS_DS_MODALFRAME | OS_WS_VISIBLE, 0, 0, 0, 136, 72, u"Form", kItems,
                             static_cast<int32_t>(sizeof kItems / sizeof kItems[0]), 0};

// What the form's procedure saw.
struct FormLog {
  std::u16string name;
  uintptr_t agreed = 0;
  int32_t level = -1;
  int32_t drawn = 0;
  int32_t quitAfter = 0;  // ms after which the procedure posts a quit
  int32_t endAfter = 0;   // ms after which it ends itself with 42
  OsWindow dialog = 0;
};
FormLog g_form;

intptr_t FormProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case OS_MSG_INITDIALOG:
      g_form.dialog = dialog;
      for (const char16_t* level : {u"Low", u"Mid", u"High"})
        Os_SendDlgItemMessage(dialog, ID_LEVEL, OS_CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(level));
      Os_SendDlgItemMessage(dialog, ID_LEVEL, OS_CB_SETCURSEL, 0, 0);
      Os_SendDlgItemMessage(dialog, ID_BAR, OS_PBM_SETPOS, 40, 0);
      if (g_form.quitAfter > 0) Os_SetTimer(dialog, 1, static_cast<uint32_t>(g_form.quitAfter));
      if (g_form.endAfter > 0) Os_SetTimer(dialog, 2, static_cast<uint32_t>(g_form.endAfter));
      return 1;
    case OS_MSG_TIMER:
      if (wParam == 1) Os_PostQuitMessage(7);
      if (wParam == 2) Os_EndDialog(dialog, 42);
      return 1;
    case OS_MSG_DRAWITEM: {
      const auto* item = reinterpret_cast<const OsDrawItem*>(lParam);
      Os_FillRect(item->dc, &item->rect, 0x00FF0000);
      g_form.drawn++;
      return 1;
    }
    case OS_MSG_COMMAND: {
      const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
      if (id == OS_ID_OK || id == OS_ID_CANCEL) {
        char16_t buffer[64];
        Os_GetDlgItemText(dialog, ID_NAME, buffer, 64);
        g_form.name = buffer;
        g_form.agreed = Os_IsDlgButtonChecked(dialog, ID_AGREE);
        g_form.level = static_cast<int32_t>(Os_SendDlgItemMessage(dialog, ID_LEVEL, OS_CB_GETCURSEL, 0, 0));
        Os_EndDialog(dialog, id);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

uint32_t PumpScript() { return Os_PumpInputScript(0); }

// Keys fed to the modal loop one at a time, a few rounds of the loop apart, so that each is taken
// by the window that has the focus once the one before was handled, however busy the machine is:
// "k9" presses and releases a key, "d16" and "u16" hold and let go of one.
std::vector<std::string> g_feed;
size_t g_fed = 0;
int32_t g_rounds = 0;
uint32_t FeedKeys() {
  if (g_fed < g_feed.size() && ++g_rounds % 4 == 0) {
    const std::string& k = g_feed[g_fed++];
    const uint32_t key = static_cast<uint32_t>(std::stoi(k.substr(1)));
    if (k[0] != 'u') Os_InjectKey(key, 1, 0);
    if (k[0] != 'd') Os_InjectKey(key, 0, 0);
  }
  return g_fed < g_feed.size() ? 1 : OS_WAIT_INFINITE;
}
void Feed(std::vector<std::string> keys) {
  g_feed = std::move(keys);
  g_fed = 0;
  g_rounds = 0;
  Os_SetModalIdleHook(FeedKeys);
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    TestFontFile();
    Os_SetScreenSize(320, 240);
    g_form = FormLog{};
    Os_SetModalIdleHook(PumpScript);
    static bool registered = Os_RegisterWindowClassEx("DialogOwner", OwnerProc, 0) != 0;
    ASSERT_TRUE(registered);
    owner_ = Os_CreateWindowEx(0, "DialogOwner", "owner", OS_WS_VISIBLE, 0, 0, 320, 240, 0, 0);
    ASSERT_NE(owner_, 0u);
  }
  void TearDown() override {
    Os_SetModalIdleHook(nullptr);
    Os_ClearInputScript();
    Os_DestroyWindow(owner_);
    for (uint32_t k = 0; k < 256; k++) Os_SetKeyState(k, 0);
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) {
    }
    Os_TakeQuitMessage(nullptr);
  }
  static intptr_t OwnerProc(OsWindow, uint32_t, uintptr_t, intptr_t) { return 0; }
  void Script(const char* text) {
    int32_t bad = -1;
    ASSERT_EQ(Os_LoadInputScriptText(text, &bad), 1) << bad;
  }
  OsWindow owner_ = 0;
};

TEST_F(Dialogs, KeysFillTheFormAndEnterPressesTheDefaultButton) {
  // The edit has the focus first: type, Tab to the check box, Space ticks it, Tab to the combo,
  // Down picks the next level, Enter ends with OK.
  Feed({"k72", "k73", "k9", "k32", "k9", "k40", "k13"});
  EXPECT_EQ(Os_DialogBox(&kForm, owner_, FormProc, 0), OS_ID_OK);
  EXPECT_EQ(g_form.name, u"hi");
  EXPECT_EQ(g_form.agreed, OS_BST_CHECKED);
  EXPECT_EQ(g_form.level, 1);
  EXPECT_EQ(Os_IsWindow(g_form.dialog), 0);
  EXPECT_EQ(Os_IsWindowEnabled(owner_), 1);
}

TEST_F(Dialogs, EscapeCancelsAndShiftTabGoesBack) {
  // Shift+Tab from the edit wraps to Cancel; Enter on a focused push button presses it.
  Feed({"d16", "k9", "u16", "k13"});
  EXPECT_EQ(Os_DialogBox(&kForm, owner_, FormProc, 0), OS_ID_CANCEL);
  Feed({"k27"});
  EXPECT_EQ(Os_DialogBox(&kForm, owner_, FormProc, 0), OS_ID_CANCEL);
}

TEST_F(Dialogs, PointerClicksReachTheControls) {
  // A click on the check box ticks it; a click on OK ends the dialog. The owner is disabled while
  // the dialog runs and takes no clicks.
  // The points are found once the dialog is up, and the script is loaded then.
  struct Finder {
    static intptr_t Proc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
      if (message == OS_MSG_INITDIALOG) Os_SetTimer(dialog, 9, 10);
      if (message == OS_MSG_TIMER && wParam == 9) {
        EXPECT_EQ(Os_IsWindowEnabled(Os_GetOwner(dialog)), 0);
        OsPoint a{2, 2}, b{2, 2};
        Os_ClientToScreen(Os_GetDlgItem(dialog, ID_AGREE), &a);
        Os_ClientToScreen(Os_GetDlgItem(dialog, OS_ID_OK), &b);
        char text[200];
        std::snprintf(text, sizeof text, "down %d %d\nup %d %d\ndown %d %d\nup %d %d\n", a.x, a.y, a.x, a.y, b.x, b.y,
                      b.x, b.y);
        int32_t bad = 0;
        Os_LoadInputScriptText(text, &bad);
        return 1;
      }
      return FormProc(dialog, message, wParam, lParam);
    }
  };
  EXPECT_EQ(Os_DialogBox(&kForm, owner_, Finder::Proc, 0), OS_ID_OK);
  EXPECT_EQ(g_form.agreed, OS_BST_CHECKED);
}

TEST_F(Dialogs, AQuitEndsTheNestedLoopAndIsPostedAgain) {
  g_form.quitAfter = 20;
  EXPECT_EQ(Os_DialogBox(&kForm, owner_, FormProc, 0), OS_ID_CANCEL);
  int32_t code = 0;
  EXPECT_EQ(Os_TakeQuitMessage(&code), 1);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(Os_IsWindowEnabled(owner_), 1);
}

TEST_F(Dialogs, UnknownControlClassFailsTheDialog) {
  const OsDialogItem bad[] = {{"NoSuchClass", 1, OS_WS_VISIBLE, nullptr, 0, 0, 10, 10}};
  const OsDialogTemplate t{OS_WS_VISIBLE, 0, 0, 0, 50, 50, nullptr, bad, 1, 0};
  EXPECT_EQ(Os_DialogBox(&t, owner_, FormProc, 0), -1);
  EXPECT_EQ(Os_IsWindowEnabled(owner_), 1);
}

TEST_F(Dialogs, AWorkerThreadRunsADialogOwnedOnTheUiThread) {
  OsMessage m;
  Os_GetMessage(&m, 0);  // this thread takes the messages
  g_form.endAfter = 30;
  std::atomic<intptr_t> result{0};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    result = Os_DialogBox(&kForm, owner_, FormProc, 0);
    finished = true;
  });
  bool sawDisabled = false;
  const uint32_t start = Os_GetTicks();
  while (!finished && Os_GetTicks() - start < 5000) {
    if (Os_GetMessage(&m, 10) == 1 && Os_PreTranslateMessage(&m) == 0) Os_DispatchMessage(&m);
    sawDisabled = sawDisabled || (g_form.dialog != 0 && Os_IsWindowEnabled(owner_) == 0);
  }
  worker.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_TRUE(sawDisabled);
  EXPECT_EQ(Os_IsWindowEnabled(owner_), 1);
  EXPECT_EQ(Os_IsWindow(g_form.dialog), 0);
}

TEST_F(Dialogs, MessageBoxAnswersByItsButtons) {
  struct Case {
    uint32_t type;
    const char* keys;
    int32_t answer;
  } cases[] = {
      {OS_MB_YESNO | OS_MB_ICONQUESTION, "key 13", OS_ID_YES},
      {OS_MB_YESNO | OS_MB_ICONQUESTION | OS_MB_DEFBUTTON2, "key 13", OS_ID_NO},
      {OS_MB_YESNO, "key 39\nwait 5\nkey 13", OS_ID_NO},  // Right moves within the button group
      {OS_MB_YESNO, "key 27", OS_ID_NO},
      {OS_MB_OK | OS_MB_ICONSTOP, "key 27", OS_ID_OK},
      {OS_MB_OKCANCEL, "key 27", OS_ID_CANCEL},
  };
  for (const Case& c : cases) {
    Script((std::string("wait 20\n") + c.keys + "\n").c_str());
    EXPECT_EQ(Os_MessageBox(owner_, u"Install this widget?", u"Confirm", c.type), c.answer) << c.keys;
  }
}

// ---- pictures ----

// The window's surface as a binary PPM.
// Sends every paint the window and its children still owe, so that their surfaces are current.
void PaintOwed(OsWindow window) {
  Os_UpdateWindow(window);
  for (OsWindow child = Os_GetTopWindow(window); child != 0; child = Os_GetNextWindow(child)) PaintOwed(child);
}

std::string Picture(OsWindow window) {
  PaintOwed(window);
  OsDc* dc = Os_GetWindowDc(window);
  const OsDib* dib = Os_GetDcDib(dc);
  std::ostringstream out;
  out << "P6\n" << dib->width << " " << dib->height << "\n255\n";
  for (int32_t y = 0; y < dib->height; y++) {
    const auto* row = reinterpret_cast<const uint32_t*>(Os_DibRow(dib, y));
    for (int32_t x = 0; x < dib->width; x++) {
      out.put(static_cast<char>((row[x] >> 16) & 0xFF));
      out.put(static_cast<char>((row[x] >> 8) & 0xFF));
      out.put(static_cast<char>(row[x] & 0xFF));
    }
  }
  Os_DeleteDc(dc);
  return out.str();
}

void ExpectGolden(const std::string& picture, const char* name) {
  const std::string path = std::string(TOBREL_TEST_DATA) + "/" + name;
  if (const char* write = std::getenv("TOBREL_WRITE_GOLDEN"); write != nullptr && std::string(write) == "1") {
    std::ofstream(path, std::ios::binary) << picture;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(picture == golden.str(), true) << "the picture differs from " << path;
}

// Paints everything owed, then takes the picture of the dialog and ends it.
intptr_t PictureProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  static std::string* taken = nullptr;
  if (message == OS_MSG_INITDIALOG && lParam != 0) {
    taken = reinterpret_cast<std::string*>(lParam);
    Os_SetTimer(dialog, 5, 30);
  }
  if (message == OS_MSG_TIMER && wParam == 5) {
    // Once every key was fed, one more wait lets the owed paints run.
    static bool settled = false;
    if (g_fed < g_feed.size() || !settled) {
      settled = g_fed >= g_feed.size();
      Os_SetTimer(dialog, 5, 20);
      return 1;
    }
    settled = false;
    *taken = Picture(dialog);
    Os_EndDialog(dialog, OS_ID_OK);
    return 1;
  }
  return FormProc(dialog, message, wParam, lParam);
}

TEST_F(Dialogs, FormGolden) {
  std::string picture;
  Feed({"k65", "k66", "k9", "k32"});  // "ab" typed, the check box ticked and focused
  EXPECT_EQ(Os_DialogBox(&kForm, owner_, PictureProc, reinterpret_cast<intptr_t>(&picture)), OS_ID_OK);
  ASSERT_FALSE(picture.empty());
  ExpectGolden(picture, "dialog_form.ppm");
}

TEST_F(Dialogs, MessageBoxGolden) {
  // The box is a dialog whose title is the caption; its picture is taken by a timer of the owner.
  static std::string picture;
  picture.clear();
  struct Shot {
    static intptr_t Proc(OsWindow w, uint32_t message, uintptr_t, intptr_t) {
      if (message == OS_MSG_TIMER) {
        OsWindow box = Os_GetActiveWindow();
        if (box == 0 || box == w) return 0;  // the box is not up yet: the next tick takes it
        Os_KillTimer(w, 1);
        picture = Picture(box);
        Os_PostMessage(box, OS_MSG_CLOSE, 0, 0);
      }
      (void)w;
      return 0;
    }
  };
  static bool registered = Os_RegisterWindowClassEx("ShotOwner", Shot::Proc, 0) != 0;
  ASSERT_TRUE(registered);
  OsWindow owner = Os_CreateWindowEx(0, "ShotOwner", "", OS_WS_VISIBLE, 0, 0, 320, 240, 0, 0);
  Os_SetTimer(owner, 1, 30);
  EXPECT_EQ(Os_MessageBox(owner, u"Install this widget?\nDownload size : 120 KB", u"Confirm",
                          OS_MB_YESNO | OS_MB_ICONQUESTION),
            OS_ID_NO);
  Os_DestroyWindow(owner);
  ASSERT_FALSE(picture.empty());
  ExpectGolden(picture, "message_box.ppm");
}

}  // namespace
