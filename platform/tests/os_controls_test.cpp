#include "platform/os_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os_display.h"
#include "platform/os_screen.h"
#include "platform/os_window_tree.h"
#include "platform/tests/test_font.h"

namespace {

std::vector<uint32_t> g_notes;  // notification codes the parent heard
const OsCtlColours* g_staticColours = nullptr;  // what the parent gives its statics, none: the defaults

intptr_t ParentProc(OsWindow, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == OS_MSG_COMMAND) g_notes.push_back(static_cast<uint32_t>(wParam >> 16));
  if (message == OS_MSG_CTLCOLORSTATIC && g_staticColours != nullptr) {
    *reinterpret_cast<OsCtlColours*>(wParam) = *g_staticColours;
    return 1;
  }
  return 0;
}

class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    TestFontFile();
    Os_SetScreenSize(320, 240);
    ASSERT_EQ(Os_RegisterControlClasses(), 1);
    static bool registered = Os_RegisterWindowClassEx("ControlParent", ParentProc, 0) != 0;
    ASSERT_TRUE(registered);
    parent_ = Os_CreateWindowEx(0, "ControlParent", "", OS_WS_VISIBLE, 0, 0, 320, 240, 0, 0);
    g_notes.clear();
  }
  void TearDown() override {
    Os_DestroyWindow(parent_);
    for (uint32_t k = 0; k < 256; k++) Os_SetKeyState(k, 0);
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) {
    }
  }
  OsWindow Edit(uint32_t style, int32_t width = 200) {
    OsWindow e = Os_CreateWindowEx(0, OS_CLASS_EDIT, "", OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_BORDER | style, 10, 10,
                                   width, 60, parent_, 0);
    Os_SetFocus(e);
    return e;
  }
  static std::u16string Text(OsWindow w) {
    char16_t buffer[256];
    Os_SendMessage(w, OS_MSG_GETTEXT, 256, reinterpret_cast<intptr_t>(buffer));
    return buffer;
  }
  static std::pair<int32_t, int32_t> Sel(OsWindow w) {
    int32_t a = 0, b = 0;
    Os_SendMessage(w, OS_EM_GETSEL, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<intptr_t>(&b));
    return {a, b};
  }
  // Keys as the dialog loops deliver them: a key-down, and the character it types.
  static void Type(OsWindow w, const std::u16string& text) {
    for (char16_t c : text) Os_SendMessage(w, OS_MSG_CHAR, c, 0);
  }
  static void Key(OsWindow w, uint32_t key, bool shift = false, bool control = false) {
    Os_SetKeyState(OS_KEY_SHIFT, shift);
    Os_SetKeyState(OS_KEY_CONTROL, control);
    Os_SendMessage(w, OS_MSG_KEYDOWN, key, 1);
    Os_SetKeyState(OS_KEY_SHIFT, 0);
    Os_SetKeyState(OS_KEY_CONTROL, 0);
  }
  static void Clip(const std::u16string& text) {
    Os_OpenClipboard(0);
    Os_EmptyClipboard();
    Os_SetClipboardText(text.data(), text.size());
    Os_CloseClipboard();
  }
  static std::u16string Clipboard() {
    Os_OpenClipboard(0);
    size_t n = 0;
    const char16_t* t = Os_GetClipboardText(&n);
    std::u16string out = t != nullptr ? std::u16string(t, n) : u"";
    Os_CloseClipboard();
    return out;
  }
  OsWindow parent_ = 0;
};

// A control name that another window class holds means the control is not there: the answer is 0
// until the name is free and the control's own class takes it again.
TEST_F(Controls, ANameTakenByAnotherClassIsNoControl) {
  ASSERT_EQ(Os_UnregisterWindowClass(OS_CLASS_PROGRESS), 1);
  ASSERT_EQ(Os_RegisterWindowClass(OS_CLASS_PROGRESS, ParentProc), 1);
  EXPECT_EQ(Os_RegisterControlClasses(), 0);
  EXPECT_EQ(Os_GetWindowClassProc(OS_CLASS_PROGRESS), &ParentProc);  // the other class is left alone
  ASSERT_EQ(Os_UnregisterWindowClass(OS_CLASS_PROGRESS), 1);
  EXPECT_EQ(Os_RegisterControlClasses(), 1);
  EXPECT_NE(Os_GetWindowClassProc(OS_CLASS_PROGRESS), &ParentProc);
  const OsWindow bar = Os_CreateWindowEx(0, OS_CLASS_PROGRESS, "", OS_WS_CHILD | OS_WS_VISIBLE, 0, 0, 50, 8, parent_, 0);
  EXPECT_NE(bar, 0u);
  Os_SendMessage(bar, OS_PBM_SETPOS, 40, 0);
  EXPECT_EQ(Os_SendMessage(bar, OS_PBM_GETPOS, 0, 0), 40);
}

TEST_F(Controls, EditTypingSelectionAndDeletion) {
  OsWindow e = Edit(OS_ES_AUTOHSCROLL);
  Type(e, u"hello world");
  EXPECT_EQ(Sel(e), std::make_pair(11, 11));
  Key(e, OS_KEY_LEFT, true, true);  // Ctrl+Shift+Left selects the last word
  EXPECT_EQ(Sel(e), std::make_pair(6, 11));
  Type(e, u"there");
  EXPECT_EQ(Text(e), u"hello there");
  Key(e, OS_KEY_HOME);
  Key(e, OS_KEY_DELETE);
  Key(e, OS_KEY_BACK);  // at the start: nothing
  Key(e, OS_KEY_END);
  Key(e, OS_KEY_BACK);
  EXPECT_EQ(Text(e), u"ello ther");
  // Every change told the parent; focus was told first.
  EXPECT_EQ(g_notes.front(), OS_EN_SETFOCUS);
  EXPECT_EQ(std::count(g_notes.begin(), g_notes.end(), OS_EN_CHANGE), 11 + 5 + 1 + 1);
  // A surrogate pair is one step and one deletion.
  Os_SendMessage(e, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(u"a\U0001F600b"));
  Key(e, OS_KEY_END);
  Key(e, OS_KEY_LEFT);
  Key(e, OS_KEY_BACK);
  EXPECT_EQ(Text(e), u"ab");
}

TEST_F(Controls, EditLimitReadOnlyAndPassword) {
  OsWindow e = Edit(OS_ES_AUTOHSCROLL);
  Os_SendMessage(e, OS_EM_LIMITTEXT, 5, 0);
  Type(e, u"abcdefg");
  EXPECT_EQ(Text(e), u"abcde");
  EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), OS_EN_MAXTEXT), g_notes.end());
  Clip(u"XYZ");
  Key(e, OS_KEY_HOME);
  Key(e, 'V', false, true);  // no room left: nothing is pasted
  EXPECT_EQ(Text(e), u"abcde");

  OsWindow ro = Edit(OS_ES_READONLY | OS_ES_AUTOHSCROLL);
  Os_SendMessage(ro, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(u"fixed"));
  Type(ro, u"zz");
  Key(ro, OS_KEY_DELETE);
  Key(ro, 'A', false, true);
  Key(ro, 'X', false, true);  // cut does nothing, copy works
  EXPECT_EQ(Text(ro), u"fixed");
  Key(ro, 'C', false, true);
  EXPECT_EQ(Clipboard(), u"fixed");

  OsWindow pw = Edit(OS_ES_PASSWORD | OS_ES_AUTOHSCROLL);
  Type(pw, u"secret");
  Key(pw, 'A', false, true);
  Key(pw, 'C', false, true);  // a password is never copied out
  EXPECT_EQ(Clipboard(), u"fixed");
  EXPECT_EQ(Text(pw), u"secret");
}

TEST_F(Controls, EditClipboardAndLineBreaks) {
  OsWindow one = Edit(OS_ES_AUTOHSCROLL);
  Clip(u"first\r\nsecond");
  Os_SendMessage(one, OS_MSG_PASTE, 0, 0);
  EXPECT_EQ(Text(one), u"first");  // one line stops at the break
  Type(one, u"\r");                // Enter types nothing in one line
  EXPECT_EQ(Text(one), u"first");
  Os_SendMessage(one, OS_EM_SETSEL, 1, 3);
  Os_SendMessage(one, OS_MSG_CUT, 0, 0);
  EXPECT_EQ(Text(one), u"fst");
  EXPECT_EQ(Clipboard(), u"ir");

  OsWindow multi = Edit(OS_ES_MULTILINE | OS_ES_WANTRETURN);
  Type(multi, u"abcdef\rxy\rlonger line");
  EXPECT_EQ(Text(multi), u"abcdef\r\nxy\r\nlonger line");
  EXPECT_EQ(Os_SendMessage(multi, OS_EM_GETLINECOUNT, 0, 0), 3);
  // Up keeps the column where the line allows it; Left over a break steps over both units.
  Key(multi, OS_KEY_UP);
  EXPECT_EQ(Sel(multi).first, 8 + 2);  // the end of "xy"
  Key(multi, OS_KEY_UP);
  EXPECT_EQ(Sel(multi).first, 6);      // "abcdef" is long enough for the remembered column
  Key(multi, OS_KEY_DOWN);
  Key(multi, OS_KEY_HOME);
  Key(multi, OS_KEY_LEFT);
  EXPECT_EQ(Sel(multi).first, 6);
  Key(multi, OS_KEY_DELETE);           // the break goes as one
  EXPECT_EQ(Text(multi), u"abcdefxy\r\nlonger line");
  EXPECT_EQ(Os_SendMessage(multi, OS_MSG_GETDLGCODE, 0, 0) & OS_DLGC_WANTALLKEYS, OS_DLGC_WANTALLKEYS);
}

TEST_F(Controls, EditScrollsToKeepTheCaretInView) {
  OsWindow e = Edit(OS_ES_AUTOHSCROLL, 60);
  OsPoint scroll{};
  Type(e, u"a long text that does not fit");
  Os_SendMessage(e, OS_EM_GETSCROLLPOS, 0, reinterpret_cast<intptr_t>(&scroll));
  EXPECT_GT(scroll.x, 0);
  Key(e, OS_KEY_HOME);
  Os_SendMessage(e, OS_EM_GETSCROLLPOS, 0, reinterpret_cast<intptr_t>(&scroll));
  EXPECT_EQ(scroll.x, 0);
  // A click far right after scrolling back lands inside the text, not past its end.
  OsPoint at{58, 20};
  Os_SendMessage(e, OS_MSG_LBUTTONDOWN, 0, static_cast<intptr_t>(at.x | (at.y << 16)));
  Os_SendMessage(e, OS_MSG_LBUTTONUP, 0, static_cast<intptr_t>(at.x | (at.y << 16)));
  const int32_t caret = Sel(e).first;
  EXPECT_GT(caret, 0);
  EXPECT_LT(caret, 29);
}

TEST_F(Controls, ButtonsProgressAndCombo) {
  OsWindow check = Os_CreateWindowEx(0, OS_CLASS_BUTTON, "", OS_WS_CHILD | OS_WS_VISIBLE | OS_BS_AUTOCHECKBOX, 0, 0,
                                     80, 16, parent_, 0);
  Os_SendMessage(check, OS_BM_CLICK, 0, 0);
  EXPECT_EQ(Os_SendMessage(check, OS_BM_GETCHECK, 0, 0), static_cast<intptr_t>(OS_BST_CHECKED));
  Os_EnableWindow(check, 0);
  Os_SendMessage(check, OS_BM_CLICK, 0, 0);  // a disabled button does not click
  EXPECT_EQ(Os_SendMessage(check, OS_BM_GETCHECK, 0, 0), static_cast<intptr_t>(OS_BST_CHECKED));
  EXPECT_EQ(g_notes, std::vector<uint32_t>{OS_BN_CLICKED});

  // A press that leaves the button before the release does not click.
  OsWindow push = Os_CreateWindowEx(0, OS_CLASS_BUTTON, "", OS_WS_CHILD | OS_WS_VISIBLE, 100, 0, 60, 20, parent_, 0);
  g_notes.clear();
  Os_SendMessage(push, OS_MSG_LBUTTONDOWN, OS_MK_LBUTTON, 5 | (5 << 16));
  Os_SendMessage(push, OS_MSG_MOUSEMOVE, OS_MK_LBUTTON, 90 | (5 << 16));
  Os_SendMessage(push, OS_MSG_LBUTTONUP, 0, 90 | (5 << 16));
  EXPECT_TRUE(g_notes.empty());

  OsWindow bar = Os_CreateWindowEx(0, OS_CLASS_PROGRESS, "", OS_WS_CHILD | OS_WS_VISIBLE, 0, 30, 100, 10, parent_, 0);
  Os_SendMessage(bar, OS_PBM_SETRANGE, 0, 100);
  EXPECT_EQ(Os_SendMessage(bar, OS_PBM_SETPOS, 150, 0), 0);
  EXPECT_EQ(Os_SendMessage(bar, OS_PBM_GETPOS, 0, 0), 100);
  Os_SendMessage(bar, OS_PBM_DELTAPOS, static_cast<uintptr_t>(-130), 0);
  EXPECT_EQ(Os_SendMessage(bar, OS_PBM_GETPOS, 0, 0), 0);

  OsWindow combo = Os_CreateWindowEx(0, OS_CLASS_COMBOBOX, "", OS_WS_CHILD | OS_WS_VISIBLE | OS_CBS_DROPDOWNLIST,
                                     0, 50, 100, 18, parent_, 0);
  for (const char16_t* item : {u"one", u"two", u"three"})
    Os_SendMessage(combo, OS_CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(item));
  Os_SetFocus(combo);
  g_notes.clear();
  Key(combo, OS_KEY_DOWN);
  Key(combo, OS_KEY_DOWN);
  Key(combo, OS_KEY_DOWN);  // stays on the last
  EXPECT_EQ(Os_SendMessage(combo, OS_CB_GETCURSEL, 0, 0), 2);
  // Open, move up, Escape: the selection stays; open, move up, Enter: it changes.
  Key(combo, OS_KEY_SPACE);
  EXPECT_EQ(Os_SendMessage(combo, OS_CB_GETDROPPEDSTATE, 0, 0), 1);
  Key(combo, OS_KEY_UP);
  Key(combo, OS_KEY_ESCAPE);
  EXPECT_EQ(Os_SendMessage(combo, OS_CB_GETCURSEL, 0, 0), 2);
  Key(combo, OS_KEY_SPACE);
  Key(combo, OS_KEY_UP);
  Key(combo, OS_KEY_RETURN);
  EXPECT_EQ(Os_SendMessage(combo, OS_CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Os_SendMessage(combo, OS_CB_GETDROPPEDSTATE, 0, 0), 0);
  char16_t text[16];
  Os_SendMessage(combo, OS_MSG_GETTEXT, 16, reinterpret_cast<intptr_t>(text));
  EXPECT_EQ(std::u16string(text), u"two");
  EXPECT_EQ(std::count(g_notes.begin(), g_notes.end(), OS_CBN_SELCHANGE), 4);
}

// A static paints its text in the colours its parent gives, else in the defaults on the face.
TEST_F(Controls, StaticTakesItsParentsColours) {
  Os_SetWindowData(parent_, 0);
  OsWindow label = Os_CreateWindowEx(0, OS_CLASS_STATIC, "", OS_WS_CHILD | OS_WS_VISIBLE, 10, 100, 100, 20, parent_, 0);
  ASSERT_NE(label, 0u);
  Os_SendMessage(label, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(u"MMMM"));
  auto paint = [&](uint32_t* background, int32_t* coloured, uint32_t colour) {
    Os_InvalidateRect(label, nullptr);
    Os_UpdateWindow(label);
    Os_ComposeScreen();
    const OsDib* screen = Os_GetScreenDib();
    auto at = [&](int32_t x, int32_t y) { return reinterpret_cast<const uint32_t*>(Os_DibRow(screen, y))[x] & 0xFFFFFF; };
    *background = at(108, 118);
    *coloured = 0;
    for (int32_t y = 100; y < 120; ++y)
      for (int32_t x = 10; x < 110; ++x) *coloured += at(x, y) == colour ? 1 : 0;
  };
  uint32_t background = 0;
  int32_t coloured = 0;
  paint(&background, &coloured, OS_COLOUR_TEXT);
  EXPECT_EQ(background, OS_COLOUR_FACE);
  EXPECT_GT(coloured, 5);
  const OsCtlColours red = {0xC00000, 0xFFFFFF};
  g_staticColours = &red;
  paint(&background, &coloured, 0xC00000);
  g_staticColours = nullptr;
  EXPECT_EQ(background, 0xFFFFFFu);
  EXPECT_GT(coloured, 5);
  Os_DestroyWindow(label);
}

}  // namespace
