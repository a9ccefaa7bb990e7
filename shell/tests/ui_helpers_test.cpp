/*
 * Runs message boxes, the progress dialog, the edit box, text measuring and the file picker
 * against the platform layer's own windows, with no user present. Boxes either write their text to
 * stderr and return a preset answer, or open for real and get their keys from an input script.
 * Such a script has to be loaded before the call that opens the box, because that call returns
 * only when the box closes; the modal idle hook feeds the keys in meanwhile. Windows, clock, hooks
 * and environment are shared by the process, so tests put back what they change.
 */
#include "shell/ui_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_controls.h"
#include "platform/os_dialog.h"
#include "platform/os_screen.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "platform/os_window_tree.h"
#include "platform/tests/test_font.h"
#include "shell/player_app.h"

namespace {

// Answers 0 to every message and does nothing else, so windows of this class serve purely as
// owners, focus targets and receivers of posted messages.
intptr_t QuietProc(OsWindow, uint32_t, uintptr_t, intptr_t) { return 0; }
// Installed as the modal idle hook: while a box runs its own loop, this is what moves the input
// script forward.
uint32_t PumpScript() { return Os_PumpInputScript(0); }

// Common ground for these tests: a visible owner window over the whole 320 by 240 screen, scripted
// input, and boxes that are not interactive until a test asks for it.
class UiHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    TestFontFile();
    Os_SetScreenSize(320, 240);
    // A window class stays registered for the life of the process, so the static does it on the
    // first test and later tests reuse the result.
    static bool registered = Os_RegisterWindowClassEx("UiOwner", QuietProc, 0) != 0;
    ASSERT_TRUE(registered);
    owner_ = Os_CreateWindowEx(0, "UiOwner", "", OS_WS_VISIBLE, 0, 0, 320, 240, 0, 0);
    Os_SetModalIdleHook(PumpScript);
    Ui_SetInteractiveBoxes(0);
    // 0 makes confirm boxes answer No while they are not interactive.
    Ui_SetHeadlessAnswer(0);
  }
  // The hook and script go first so that no scripted key arrives during the rest. The queue is
  // emptied after the owner is destroyed, and a pending quit is taken last, since either would
  // otherwise end or disturb a loop in the next test.
  void TearDown() override {
    Os_SetModalIdleHook(nullptr);
    Os_ClearInputScript();
    Ui_SetInteractiveBoxes(0);
    Os_DestroyWindow(owner_);
    // Lets the clock run again, which the auto-closing test leaves held.
    Os_SetTickHold(0, 0);
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) {
    }
    Os_TakeQuitMessage(nullptr);
  }
  // The script text is parsed at once, and on failure the value left in bad is printed. The ASSERT
  // ends just this helper, so a test with a bad script goes on without its keys.
  static void Script(const char* text) {
    int32_t bad = -1;
    ASSERT_EQ(Os_LoadInputScriptText(text, &bad), 1) << bad;
  }
  // What the non-interactive boxes wrote while fn ran.
  template <typename Fn>
  static std::string Boxes(Fn fn) {
    // The capture takes the whole of stderr, so any other output during fn becomes part of the
    // compared text. Captures cannot be nested.
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
  }
  OsWindow owner_ = 0;
};

TEST_F(UiHelpers, ResultCodesMapToTheirMessages) {
  // A code shown with the general warning appears as its 32-bit pattern in hex: -30 is 2^32 - 30,
  // hence ffffffe2. The rows at -58 and 1 lie just outside the range whose lowest code with a
  // message here is -57.
  struct Row {
    int32_t code;
    const char* shown;
  } rows[] = {
      {-57, "Error: File required by application not found. Installation failed.\n"},
      {-36, "Error: Cannot update opened widget.\n"},
      {-34, "Error: Not enough space. Installation failed.\n"},
      {-6, "Error: Not enough space. Installation failed.\n"},
      {-33, "Error: Invalid content. Installation failed.\n"},
      {-32, "Error: Communication error occurred. Installation failed.\n"},
      {-31, "Information: Latest version is already installed. No update needed.\n"},
      {-30, "Warning: Error occured. Code:ffffffe2\n"},
      {-29, "Warning: Error occured. Code:ffffffe3\n"},
      {-26, "Warning: Error occured. Code:ffffffe6\n"},
      {-25, "Warning: Error occured. Code:ffffffe7\n"},
      {-22, "Warning: Error occured. Code:ffffffea\n"},
      {-16, "Warning: Error occured. Code:fffffff0\n"},
      {-14, "Warning: Error occured. Code:fffffff2\n"},
      {-8, "Warning: Error occured. Code:fffffff8\n"},
      {-1, "Warning: Error occured. Code:ffffffff\n"},
      {-28, "Error: Cannot confirm the security of the target host. Installation failed.\n"},
      {-27, "Error: Canceled. Installation failed.\n"},
      {-24, "Error: Package size too large. Installation failed.\n"},
      {-23, "Error: Descriptor size too large. Installation failed.\n"},
      {-21, "Error: Invalid package attributes. Installation failed.\n"},
      {-20, "Error: Invalid package size. Installation failed.\n"},
      {-19, "Error: Invalid package. Installation failed.\n"},
      {-18, "Error: Invalid descriptor. Installation failed.\n"},
      {-17, "Error: No more widgets can be installed.\n"},
      {-15, "Error: File I/O error occurred. Installation failed.\n"},
      {-5, "Error: File not found. Installation failed.\n"},
      // Codes without a message, and codes outside the range, show nothing.
      {-2, ""}, {0, ""}, {-58, ""}, {1, ""}, {-3, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(Boxes([&] { Ui_ShowResultCode(owner_, row.code); }), row.shown) << row.code;
}

TEST_F(UiHelpers, KindsFormatTheArgumentAndTheSuffix) {
  // The argument takes the place of %s in string 164, and a confirm box adds the answer it gave
  // after the arrow.
  EXPECT_EQ(Boxes([&] {
              EXPECT_EQ(Ui_MessageBox(owner_, UI_KIND_CONFIRM, 164, nullptr, u"120", nullptr, 0), UI_ANSWER_NO);
            }),
            "Confirm: Install this widget? Download size : 120 KB -> No\n");
  // Without the argument the string stays as it is, and the suffix is not added.
  EXPECT_EQ(Boxes([&] { Ui_MessageBox(owner_, UI_KIND_WARNING_ARG, 164, nullptr, nullptr, u"!", 0); }),
            "Warning: Install this widget? Download size : %s KB\n");
  // A suffix that would make the text 512 characters or more is left off.
  const std::u16string longSuffix(600, u'x');
  // 600 characters are over the limit by themselves, so the suffix is dropped as a whole and the
  // message still appears uncut.
  EXPECT_EQ(Boxes([&] { Ui_MessageBox(owner_, UI_KIND_ERROR, 135, nullptr, nullptr, longSuffix.c_str(), 0); }),
            "Error: Error occured.\n");
  // The code reaches the box as a suffix, printed in hex without a prefix.
  EXPECT_EQ(Boxes([&] { App_ShowErrorCodeBox(owner_, UI_KIND_ERROR, 135, 0x10000001); }),
            "Error: Error occured. Code:10000001\n");
  EXPECT_EQ(Boxes([&] { Ui_MessageBox(owner_, UI_KIND_TEXT, 0, u"Caption", u"Own text", nullptr, 0); }),
            "Caption: Own text\n");
  // With the preset answer at 1 the same confirm box gives Yes.
  Ui_SetHeadlessAnswer(1);
  EXPECT_EQ(Ui_MessageBox(owner_, UI_KIND_CONFIRM, 164, nullptr, u"1", nullptr, 0), UI_ANSWER_YES);
}

TEST_F(UiHelpers, InteractiveBoxAnswersByKeys) {
  Ui_SetInteractiveBoxes(1);
  // Key 13 presses whichever button is the default, so one script gives Yes at first and No once
  // UI_BOX_SECOND_DEFAULT moves the default. The wait gives the box time to open before the key
  // comes.
  Script("wait 20\nkey 13\n");
  EXPECT_EQ(Ui_MessageBox(owner_, UI_KIND_CONFIRM, 164, nullptr, u"120", nullptr, 0), UI_ANSWER_YES);
  Script("wait 20\nkey 13\n");
  EXPECT_EQ(Ui_MessageBox(owner_, UI_KIND_CONFIRM, 164, nullptr, u"120", nullptr, UI_BOX_SECOND_DEFAULT), UI_ANSWER_NO);
  // An owner left disabled after a box would take no more input.
  EXPECT_EQ(Os_IsWindowEnabled(owner_), 1);
}

// A box is centred over its owner: the focus window owns it, but not the dock bar, a strip at the
// bottom of the screen, which would put the box's buttons under the soft-key bar.
TEST_F(UiHelpers, TheDockBarOwnsNoBox) {
  // Zeroed memory is enough here, since only the main dialog and dock bar are set. It came from
  // calloc, so it goes back through free.
  auto* app = static_cast<PlayerApp*>(std::calloc(1, sizeof(PlayerApp)));
  ASSERT_NE(app, nullptr);
  app->mainDialog = owner_;
  app->dockBar = Os_CreateWindowEx(0, "UiOwner", "", OS_WS_VISIBLE, 0, 180, 320, 40, 0, 0);
  // A child of the bar, to check that focus on something inside the bar counts as focus on the
  // bar.
  const OsWindow slot = Os_CreateWindowEx(0, "UiOwner", "", OS_WS_CHILD | OS_WS_VISIBLE, 0, 0, 40, 40, app->dockBar, 0);
  const OsWindow widget = Os_CreateWindowEx(0, "UiOwner", "", OS_WS_VISIBLE, 20, 30, 100, 100, 0, 0);
  const OsWindow given = Os_CreateWindowEx(0, "UiOwner", "", OS_WS_VISIBLE, 0, 0, 320, 200, 0, 0);
  for (OsWindow focus : {app->dockBar, slot}) {
    Os_SetFocus(focus);
    ASSERT_EQ(Os_GetFocus(), focus);
    // With focus in the bar, the owner given by the caller is used, and the main dialog when none
    // is given.
    EXPECT_EQ(Ui_ChooseOwner(app, 0), owner_);
    EXPECT_EQ(Ui_ChooseOwner(app, given), given);
  }
  Os_SetFocus(widget);
  // Focus on any other window, here the widget, comes before the owner the caller gave.
  EXPECT_EQ(Ui_ChooseOwner(app, given), widget);
  for (OsWindow w : {given, widget, app->dockBar}) Os_DestroyWindow(w);
  std::free(app);
}

TEST_F(UiHelpers, AutoClosingBoxClosesAfterThreeSecondsOnAHeldClock) {
  Ui_SetInteractiveBoxes(1);
  // No keys take part in this test; the box has to end by time alone.
  Os_SetModalIdleHook(nullptr);
  const uint32_t start = 100000;
  Os_SetTickHold(1, start);
  // The clock thread writes this while the test reads it, hence the atomic; the same goes for the
  // stop flag in the other direction.
  std::atomic<uint32_t> held{start};
  std::atomic<bool> stop{false};
  const OsWindow owner = owner_;
  // The clock moves 100 ms every 5 ms of real time; a message wakes the box's loop each time.
  std::thread clock([&] {
    // Three seconds of held time are 30 steps of 100 ms, so the box should close after about 150
    // ms of real time.
    while (!stop) {
      Os_Sleep(5);
      held += 100;
      Os_SetTickHold(1, held.load());
      // A private message that the owner answers with 0; its one use is to wake a loop that would
      // otherwise sleep while the held clock moves on.
      Os_PostMessage(owner, OS_MSG_USER + 77, 0, 0);
    }
  });
  uint32_t boxOpenedAt = 0;
  const int32_t answer = [&] {
    // Read right before the box is opened, so time that passes while the thread starts is not
    // counted.
    boxOpenedAt = held.load();
    return Ui_MessageAutoClose(owner_, UI_KIND_INFO, 137);
  }();
  // Taken before the thread is stopped, as close to the return of the box as possible.
  const uint32_t closedAt = held.load();
  stop = true;
  // Joined before the checks because destroying a thread that is still joinable ends the program.
  clock.join();
  EXPECT_EQ(answer, UI_ANSWER_CANCEL);  // no button was pressed
  EXPECT_GE(closedAt - boxOpenedAt, 3000u);
  // Held time runs 20 times as fast as real time, so 500 * 20 allows half a real second of delay.
  // With 2000 more the limit is 15,000 ms, which leaves room for a slow machine.
  EXPECT_LT(closedAt - boxOpenedAt, 3000u + 500u * 20u + 2000u);
  // No quit is left for the loop outside, and the owner is enabled as before.
  EXPECT_EQ(Os_TakeQuitMessage(nullptr), 0);
  EXPECT_EQ(Os_IsWindowEnabled(owner_), 1);
  OsMessage m;
  // Takes out what the clock thread posted, then looks for a quit a second time, in case one shows
  // up only behind those messages.
  while (Os_GetMessage(&m, 0) == 1) {
  }
  EXPECT_EQ(Os_TakeQuitMessage(nullptr), 0);
}

TEST_F(UiHelpers, ProgressDialogOnItsThreadIsMovedAndClosedFromTheUiThread) {
  OsMessage m;
  Os_GetMessage(&m, 0);  // this thread is the UI thread
  // The record both threads share: the dialog's thread reports its window and start in it, and
  // this thread asks for position and closing through it. The fields are set by hand before the
  // thread starts, so it sees complete values.
  DownloadProgressRecord rec;
  rec.application = nullptr;
  rec.menuBar = 0;
  rec.owner = owner_;
  rec.dialog = 0;
  rec.textId = 151;
  rec.cancelled = 0;
  rec.started = 0;
  rec.position = 0;
  rec.closeRequested = 0;
  // -5 stands for "still running", as the dialog is expected to return 1.
  std::atomic<int32_t> code{-5};
  std::thread worker([&] { code = Ui_RunProgressDialog(rec.owner, &rec); });
  // As the installation flow does: wait for the flag without taking messages, then work.
  while (rec.started.load() == 0) Os_Sleep(5);
  intptr_t seen = -1;
  bool disabled = false;
  // At most 400 rounds of 2 ms sleeps, so a dialog that fails to appear gives a failed check
  // instead of a hang. The position is sent anew each round because the window may not exist yet.
  for (int32_t round = 0; round < 400 && seen != 60; round++) {
    Ui_SetProgressPosition(&rec, 60);
    Ui_PumpMessages(owner_, 0, 1);
    // Read once into a local, since the other thread may change the field between the test and its
    // use.
    const OsWindow dialog = rec.dialog.load();
    if (dialog != 0) {
      seen = Os_SendDlgItemMessage(dialog, UI_PROGRESS_BAR, OS_PBM_GETPOS, 0, 0);
      // Remembers whether the owner was seen disabled in any round, not just in the last one.
      disabled = disabled || Os_IsWindowEnabled(owner_) == 0;
    }
    Os_Sleep(2);
  }
  EXPECT_EQ(seen, 60);
  EXPECT_TRUE(disabled);
  Ui_CloseProgressDialog(&rec);
  // Closing is a request that the dialog's thread carries out, so the UI thread goes on pumping
  // until the return code arrives. The join comes after that because it does not pump.
  for (int32_t round = 0; round < 400 && code.load() == -5; round++) {
    Ui_PumpMessages(owner_, 0, 1);
    Os_Sleep(2);
  }
  worker.join();
  EXPECT_EQ(code.load(), 1);
  // Closing from the program must not look like a cancel by the user.
  EXPECT_EQ(rec.cancelled.load(), 0);
  EXPECT_EQ(Os_IsWindowEnabled(owner_), 1);
}

TEST_F(UiHelpers, ProgressDialogButtonCancelsUnlessSaving) {
  // Text 151 leaves the button usable and a key press cancels; text 159 is the saving stage, in
  // which the same keys must change nothing.
  struct Case {
    int32_t textId;
    int32_t cancelled;
  } cases[] = {{151, 1}, {159, 0}};
  for (const Case& c : cases) {
    DownloadProgressRecord rec;
    rec.application = nullptr;
    rec.menuBar = 0;
    rec.owner = owner_;
    rec.dialog = 0;
    rec.textId = c.textId;
    rec.cancelled = 0;
    rec.started = 0;
    rec.position = 0;
    rec.closeRequested = 0;
    // Enter presses the focused button when it can be pressed; the close that follows ends the rest.
    Script("wait 20\nkey 13\nwait 10\nkey 32\n");
    // A window procedure is a plain function and cannot capture rec, so it finds the current
    // record through this static, set anew for each row.
    static DownloadProgressRecord* current;
    current = &rec;
    // Its hidden window turns a timer message into a close request.
    struct Closer {
      static intptr_t Proc(OsWindow, uint32_t message, uintptr_t, intptr_t) {
        if (message == OS_MSG_TIMER) Ui_CloseProgressDialog(current);
        return 0;
      }
    };
    static bool registered = Os_RegisterWindowClassEx("UiCloser", Closer::Proc, 0) != 0;
    ASSERT_TRUE(registered);
    OsWindow closer = Os_CreateWindowEx(0, "UiCloser", "", 0, 0, 0, 1, 1, 0, 0);
    // After 150 ms the timer asks the dialog to close. The row for 159 needs this, because no key
    // ends that dialog and the call below would not return.
    Os_SetTimer(closer, 1, 150);
    Ui_RunProgressDialog(owner_, &rec);
    Os_DestroyWindow(closer);
    EXPECT_EQ(rec.cancelled.load(), c.cancelled) << c.textId;
  }
}

// ---- the native edit box ----

std::vector<std::string> g_calls;
// The text is built from the length given, not up to a NUL. The fakes below log to the same list,
// so a test can compare the order of calls as well as their arguments.
void FakeCommit(CtlHandle, const char* utf8, int32_t length) { g_calls.push_back("commit " + std::string(utf8, static_cast<size_t>(length))); }
void FakeToggle(CtlHandle, int32_t on) { g_calls.push_back("active " + std::to_string(on)); }
void FakeFocus(intptr_t view) { g_calls.push_back("focus " + std::to_string(view)); }
// Reports "set" only when both control and edit window are given, so a half-filled call would show
// up as "cleared".
void FakeInput(OsWindow, CtlHandle control, OsWindow edit) {
  g_calls.push_back(std::string("input ") + (control != nullptr && edit != 0 ? "set" : "cleared"));
}
void FakeMenu(PlayerApp*, int32_t, int32_t) { g_calls.push_back("menu"); }
const EditPopupOps FAKE_OPS = {FakeCommit, FakeToggle, FakeFocus, FakeInput, FakeMenu};

// Adds the fake callbacks to the UI fixture. They are in place before a test opens an edit box,
// and are taken out before the base destroys the owner window.
class EditPopup : public UiHelpers {
 protected:
  void SetUp() override {
    UiHelpers::SetUp();
    EditPopup_SetOps(&FAKE_OPS);
    g_calls.clear();
  }
  void TearDown() override {
    EditPopup_SetOps(nullptr);
    UiHelpers::TearDown();
  }
  // Callers pass temporaries, so the value's bytes may be gone once this returns. The 77 is the
  // view number that later shows up as "focus 77".
  OsWindow Open(int32_t kind, const std::string& value) {
    EditPopupRequest request{kind, 0, 0, 0, 77, nullptr, -1, value.data(), static_cast<int32_t>(value.size()), owner_};
    OsRect rect{10, 10, 200, 40};
    return EditPopup_Open(control_, &request, &rect, nullptr);
  }
  // Reads into a buffer of 9000 units, well above the longest text used here, and cuts it to the
  // count returned.
  static std::u16string Text(OsWindow edit) {
    std::u16string t(9000, u'\0');
    t.resize(static_cast<size_t>(Os_SendMessage(edit, OS_MSG_GETTEXT, t.size(), reinterpret_cast<intptr_t>(t.data()))));
    return t;
  }
  // A made-up handle with no control behind it: the fakes compare it with null and must not follow
  // it.
  CtlHandle control_ = reinterpret_cast<CtlHandle>(0x1000);
};

TEST_F(EditPopup, A4095ByteValueEndingInACutCharacterOpensAndCommitsWholeCharacters) {
  // 4094 ASCII bytes and a three-byte character: the 4095-byte cut falls inside it.
  const std::string value = std::string(4094, 'a') + "\xE2\x82\xAC";
  // The value has 4094 + 3 = 4097 bytes, so the cut at 4095 keeps a single byte of the last
  // character. That byte is dropped, and neither the box nor the commit shows a broken character.
  OsWindow edit = Open(0, value);
  ASSERT_NE(edit, 0u);
  EXPECT_EQ(Text(edit), std::u16string(4094, u'a'));
  EditPopup_Close(control_, edit);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"input set", "commit " + std::string(4094, 'a'), "input cleared"}));
  EXPECT_EQ(Os_IsWindow(edit), 0);
  // A value that fits is whole, its line feeds as CR LF in the box and back as LF.
  g_calls.clear();
  edit = Open(EDIT_POPUP_TEXT_AREA, "one\ntwo \xE2\x82\xAC");
  EXPECT_EQ(Text(edit), u"one\r\ntwo \u20AC");
  int32_t length = 0;
  // The caller owns the returned buffer and frees it with free; its length comes back separately.
  char* read = EditPopup_ReadText(edit, 0, &length);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::string(read, static_cast<size_t>(length)), "one\ntwo \xE2\x82\xAC");
  std::free(read);
  EditPopup_Close(control_, edit);
}

TEST_F(EditPopup, AValueThatIsNoUtf8IsNeverCommittedUnlessTheUserWrote) {
  // \xC3 opens a two-byte character that "(" cannot complete. The box opens empty, and closing it
  // must not commit, or the control's value would be replaced by nothing.
  OsWindow edit = Open(0, "ok\xC3(");
  EXPECT_EQ(Text(edit), u"");
  EditPopup_Close(control_, edit);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"input set", "input cleared"}));
  g_calls.clear();
  edit = Open(0, "\xFF");
  // One typed character counts as the user's own text, so closing now commits it although the
  // first value could not be shown.
  Os_SendMessage(edit, OS_MSG_CHAR, u'z', 0);
  EditPopup_Close(control_, edit);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"input set", "commit z", "input cleared"}));
  // Setting text that cannot be converted leaves the box as it was.
  edit = Open(0, "kept");
  // C0 80 is an overlong form, which UTF-8 does not allow.
  EXPECT_EQ(EditPopup_SetText(edit, 0, "\xC0\x80", 2), 0);
  EXPECT_EQ(Text(edit), u"kept");
  EXPECT_EQ(EditPopup_SetText(edit, 0, "new\nline", 8), 1);
  EXPECT_EQ(Text(edit), u"new\r\nline");
  EditPopup_Close(control_, edit);
}

TEST_F(EditPopup, EnterLeavesAOneLineBoxAndBreaksTheLineOfATextArea) {
  OsWindow area = Open(EDIT_POPUP_TEXT_AREA, "ab");
  // Puts the caret behind both letters, so the line break lands at the end.
  Os_SendMessage(area, OS_EM_SETSEL, 2, 2);
  // A key press arrives as a key message and a character message. In a text area the first must
  // not leave the box, and the second inserts CR LF.
  Os_SendMessage(area, OS_MSG_KEYDOWN, OS_KEY_RETURN, 1);
  Os_SendMessage(area, OS_MSG_CHAR, u'\r', 1);
  EXPECT_EQ(Text(area), u"ab\r\n");
  EXPECT_EQ(g_calls, std::vector<std::string>{"input set"});
  EditPopup_Close(control_, area);
  g_calls.clear();
  OsWindow line = Open(0, "ab");
  // Enter activates the control and moves the focus, but the box stays open with nothing
  // committed; Escape still works on it below.
  Os_SendMessage(line, OS_MSG_KEYDOWN, OS_KEY_RETURN, 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"input set", "active 1", "focus 77"}));
  // Escape makes the control inactive, closes the box (committing it) and leaves.
  g_calls.clear();
  Os_SendMessage(line, OS_MSG_KEYDOWN, OS_KEY_ESCAPE, 1);
  // The control is made inactive before the commit, and the focus moves only after the box is
  // gone. No separate close is needed afterwards.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"active 0", "commit ab", "input cleared", "focus 77"}));
  EXPECT_EQ(Os_IsWindow(line), 0);
}

// ---- fonts and the file picker ----

TEST_F(UiHelpers, TextWidthInTheFixedFont) {
  OsFont* font = Ui_CreateFont(16, 400);
  ASSERT_NE(font, nullptr);
  // At size 16 each character is 8 wide, so three make 24.
  EXPECT_EQ(Ui_TextWidth(owner_, font, u"abc", 3), 24);  // the test font's advance is half its size
  EXPECT_EQ(Ui_TextWidth(owner_, font, u"abc", 0), 0);
  Os_DeleteFont(font);
}

// Kept outside the test because the completion captures nothing and has no other place to note its
// calls.
std::vector<std::string> g_picked;

TEST_F(UiHelpers, FilePickerServesOneRequestFromTheUserFolder) {
  char home[] = "/tmp/tobrel-ui-home-XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  const std::string h = home;
  mkdir((h + "/.config").c_str(), 0700);
  mkdir((h + "/Bilder").c_str(), 0700);
  std::ofstream(h + "/.config/user-dirs.dirs") << "# the user's folders\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  // Written in the reverse of sorted order, so picking the second entry tells a sorted list from
  // one in order of creation.
  std::ofstream(h + "/Bilder/b.png") << "b";
  std::ofstream(h + "/Bilder/a.png") << "a";
  const char* oldHome = std::getenv("HOME");
  // Copied before setenv, which may make the pointer from getenv invalid.
  const std::string keptHome = oldHome != nullptr ? oldHome : "";
  setenv("HOME", home, 1);
  // Without this variable the configuration is looked up in .config under HOME, where the test put
  // its file.
  unsetenv("XDG_CONFIG_HOME");
  char folder[512];
  EXPECT_EQ(Ui_FilePickFolder(FILE_PICK_IMAGE, folder, sizeof folder), 1);
  EXPECT_EQ(std::string(folder), h + "/Bilder");
  EXPECT_EQ(Ui_FilePickFolder(FILE_PICK_MUSIC, folder, sizeof folder), 0);  // $HOME/Music is missing

  g_picked.clear();
  auto complete = [](intptr_t context, const char* path) {
    g_picked.push_back(std::to_string(context) + " " + (path != nullptr ? path : "(none)"));
  };
  EXPECT_EQ(Ui_ChooseFile(nullptr), 0);  // nothing pending
  ASSERT_EQ(Ui_RequestFilePick(nullptr, FILE_PICK_IMAGE, 5, complete), 1);
  // A second request is refused while one is pending, and its number 6 must not turn up among the
  // completions.
  EXPECT_EQ(Ui_RequestFilePick(nullptr, FILE_PICK_IMAGE, 6, complete), 0);
  // Down picks the second file of the sorted list, Enter chooses it.
  Script("wait 20\nkey 40\nwait 5\nkey 13\n");
  EXPECT_EQ(Ui_ChooseFile(nullptr), 1);
  // A served request leaves the slot empty, which is what allows the next one.
  EXPECT_EQ(Ui_FilePickRequest(nullptr)->state, FILE_PICK_NONE);
  // A kind whose folder is missing is served at once with no path.
  ASSERT_EQ(Ui_RequestFilePick(nullptr, FILE_PICK_MUSIC, 7, complete), 1);
  // Returns 1 although there is no path: the request was served, and its completion got a null
  // path, noted as "(none)".
  EXPECT_EQ(Ui_ChooseFile(nullptr), 1);
  EXPECT_EQ(g_picked, (std::vector<std::string>{"5 " + h + "/Bilder/b.png", "7 (none)"}));
  // Both requests are finished, so there is no choice left to begin.
  EXPECT_EQ(Ui_BeginFileChoice(nullptr, 0), 0);

  setenv("HOME", keptHome.c_str(), 1);
  EXPECT_EQ(std::system(("rm -rf " + h).c_str()), 0);
}

}  // namespace
