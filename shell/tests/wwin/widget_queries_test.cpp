#include <gtest/gtest.h>

#include <cstring>

#include "platform/os_controls.h"
#include "shell/tests/wwin/wwin_fixture.h"

namespace {

TEST_F(WwinTest, SingleWindowQueriesAnswerNeutralValuesWithoutRecord) {
  OsWindow none = app_->mainDialog;  // a window of another class: no record
  EXPECT_EQ(nullptr, Wwin_GetApp(none));
  EXPECT_EQ(0u, Wwin_GetDockBar(none));
  EXPECT_EQ(-1, Wwin_GetMode(none));
  EXPECT_EQ(-1, Wwin_GetWidgetIndex(0));
  EXPECT_EQ(-1, Wwin_GetWidgetKey(none));
  EXPECT_EQ(-1, Wwin_GetTag(none));
  EXPECT_EQ(0, Wwin_IsActive(none));
  EXPECT_EQ(0u, Wwin_GetMaxFrame(none));
  EXPECT_EQ(0u, Wwin_GetStartupFlag(none));
  EXPECT_EQ(0u, Wwin_GetStartupOption(none));
  EXPECT_EQ(1, Wwin_IsFirstShowPending(none));
  EXPECT_EQ(1, Wwin_MayShow(none));
  EXPECT_EQ(nullptr, Wwin_GetPlacement(none, 0));
  int32_t w = 5, h = 5;
  Wwin_GetSize(none, &w, &h);
  EXPECT_EQ(0, w + h);
  // With a record.
  OsWindow win = Open();
  EXPECT_EQ(app_, Wwin_GetApp(win));
  EXPECT_EQ(app_->dockBar, Wwin_GetDockBar(win));
  EXPECT_EQ(static_cast<int32_t>(WWIN_FLOATING), Wwin_GetMode(win));
  Wwin_SetTag(win, 3);
  EXPECT_EQ(3, Wwin_GetTag(win));
  Wwin_SetStartupOption(win, 7);
  EXPECT_EQ(1u, Wwin_GetStartupOption(win));  // no start-up running: 1
  Wwin_SetStartupFlag(win, 1);
  EXPECT_EQ(7u, Wwin_GetStartupOption(win));
  Wwin_ClearFirstShow(win);
  Wwin_ClearFirstShow(win);  // once only
  Pump();
  EXPECT_EQ(1u, OfId(Fake().dock, WM_DOCK_UPDATE).size());
  EXPECT_EQ(0, Wwin_IsFirstShowPending(win));
}

TEST_F(WwinTest, ListQueriesSeeOnlyLiveWindowsInCreationOrder) {
  OsWindow a = Open(), b = Open(), c = Open();
  Rec(a)->mode = WWIN_DOCKED;
  Rec(b)->mode = WWIN_MAXIMIZE_PENDING;
  Rec(c)->widgetIndex = 44;
  Rec(c)->widgetKey = 55;
  Rec(c)->selected = 1;
  EXPECT_EQ(3, Wwin_Count(app_));
  EXPECT_EQ(b, Wwin_FindMaximized(app_));
  EXPECT_EQ(0u, Wwin_FindOtherMaximized(app_, b));
  EXPECT_EQ(0, Wwin_HasMaximized(app_));  // pending does not count
  EXPECT_EQ(c, Wwin_FindByWidgetIndex(app_, 44));
  EXPECT_EQ(c, Wwin_FindByWidgetKey(app_, 55));
  EXPECT_EQ(c, Wwin_FindFocused(app_));
  EXPECT_EQ(1, Wwin_CountFloating(app_));
  Rec(c)->state = WWIN_REMOVING;  // closing: no longer live
  EXPECT_EQ(0u, Wwin_GetAt(app_, 2));
  EXPECT_EQ(3, Wwin_Count(app_));
  EXPECT_EQ(0u, Wwin_FindByWidgetIndex(app_, 44));
  EXPECT_EQ(0, Wwin_CountFloating(app_));
  EXPECT_EQ(0, Wwin_AllHidden(app_));
  Rec(b)->mode = WWIN_DOCK_PENDING;
  EXPECT_EQ(1, Wwin_AllHidden(app_));
}

TEST_F(WwinTest, AllHiddenWithOnlyClosingWindows) {
  OsWindow a = Open(), b = Open();
  Rec(a)->state = WWIN_REMOVING;
  Rec(b)->state = WWIN_CLOSE_REQUESTED;
  EXPECT_EQ(1, Wwin_AllHidden(app_));
  // And every entry is asked whether it closes: input is held off meanwhile.
  EXPECT_EQ(1, Wwin_AnyClosing(app_));
  EXPECT_NE(0u, App_TestUiFlags(app_, UI_WIDGET_CLOSING));
  Rec(a)->state = Rec(b)->state = WWIN_LOADED;
  EXPECT_EQ(0, Wwin_AnyClosing(app_));
}

TEST_F(WwinTest, PreviousFloatingWrapsFromTheEnd) {
  OsWindow a = Open(), b = Open(), c = Open();
  Rec(b)->mode = WWIN_DOCKED;
  EXPECT_EQ(c, Wwin_FindPreviousFloating(app_, a));  // first in the list: the last one
  EXPECT_EQ(a, Wwin_FindPreviousFloating(app_, c));
  Rec(c)->mode = WWIN_DOCKED;
  EXPECT_EQ(0u, Wwin_FindPreviousFloating(app_, a));  // no other floating window
  EXPECT_EQ(a, Wwin_FindOtherFloating(app_, b));
}

TEST_F(WwinTest, MaximizeCandidateAndMarkedMaximized) {
  OsWindow a = Open(), b = Open();
  EXPECT_EQ(0u, Wwin_FindMaximizeCandidate(app_));
  WidgetOpenRequest saved{};
  saved.hasPlacements = 1;
  saved.mode = static_cast<int32_t>(WWIN_MAXIMIZED);
  Wwin_SetOpenRequest(b, 1, 2, 3, &saved, nullptr);
  EXPECT_EQ(b, Wwin_FindMaximizeCandidate(app_));
  Rec(a)->mode = WWIN_MAXIMIZED;
  EXPECT_EQ(a, Wwin_FindMaximizeCandidate(app_));
  EXPECT_EQ(0u, Wwin_FindMarkedMaximized(app_, 0));
  Rec(a)->deferredMaximize = 1;
  EXPECT_EQ(a, Wwin_FindMarkedMaximized(app_, 0));
  EXPECT_EQ(0u, Wwin_FindMarkedMaximized(app_, a));
}

TEST_F(WwinTest, SuspendAndResumeAll) {
  OsWindow a = Open(), b = Open();
  Rec(b)->state = WWIN_REMOVING;
  Wwin_SuspendAll(app_);
  EXPECT_EQ(1, Brw_IsWindowSuspended(&app_->browser, Rec(a)->view));
  EXPECT_EQ(0, Brw_IsWindowSuspended(&app_->browser, Rec(b)->view));
  Wwin_ResumeAll(app_);
  EXPECT_EQ(0, Brw_IsWindowSuspended(&app_->browser, Rec(a)->view));
}

// A recording "Edit" control: a real edit control whose selection and cut, copy, paste and select
// commands the test's procedure takes in front of the control's own.
struct EditState {
  uint32_t start = 0, end = 0;
  std::vector<uint32_t> got;
};
EditState g_edit;
OsWindowProc g_editProc = nullptr;  // the edit class's own procedure, which takes everything else

intptr_t EditProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WWIN_EM_GETSEL) {
    *reinterpret_cast<uint32_t*>(wParam) = g_edit.start;
    *reinterpret_cast<uint32_t*>(lParam) = g_edit.end;
    return 0;
  }
  if (message == OS_MSG_CUT || message == OS_MSG_COPY || message == OS_MSG_PASTE || message == WWIN_EM_SETSEL) {
    g_edit.got.push_back(message);
    return 0;
  }
  return g_editProc(window, message, wParam, lParam);
}

class WwinEdit : public WwinTest {
 protected:
  void SetUp() override {
    WwinTest::SetUp();
    // The edit class is the platform's own, whichever test registered the controls first: a
    // class of the test's under its name would be refused once the controls are there, and would
    // stand in for the real control in every later test otherwise.
    ASSERT_EQ(1, Os_RegisterControlClasses());
    g_edit = EditState{};
    Os_OpenClipboard(0);
    Os_EmptyClipboard();
    Os_CloseClipboard();
  }
  // An edit control, child of the parent, that records what it is told.
  OsWindow CreateEdit(OsWindow parent) {
    OsWindow edit = Os_CreateWindowEx(0, OS_CLASS_EDIT, "", OS_WS_CHILD | OS_WS_VISIBLE, 0, 0, 50, 20, parent, 0);
    EXPECT_NE(0u, edit);
    g_editProc = Os_SetWindowProc(edit, EditProc);
    EXPECT_NE(nullptr, g_editProc);
    return edit;
  }
  std::u16string Clipboard() {
    Os_OpenClipboard(0);
    size_t units = 0;
    const char16_t* text = Os_GetClipboardText(&units);
    std::u16string out = text != nullptr ? std::u16string(text, units) : u"<none>";
    Os_CloseClipboard();
    return out;
  }
};

TEST_F(WwinEdit, CommandsGoToAFocusedEditChild) {
  OsWindow w = Open();
  Os_ShowWindow(w, OS_SW_SHOWNA);
  OsWindow edit = CreateEdit(w);
  EXPECT_EQ(0, Wwin_GetFocusedEdit(w, nullptr));  // not focused
  Os_SetFocus(edit);
  OsWindow got = 0;
  EXPECT_EQ(1, Wwin_GetFocusedEdit(w, &got));
  EXPECT_EQ(edit, got);
  EXPECT_EQ(0, Wwin_CanCut(w));
  g_edit.start = 2;
  g_edit.end = 5;
  EXPECT_EQ(1, Wwin_CanCut(w));
  EXPECT_EQ(1, Wwin_CanCopy(w));
  EXPECT_EQ(0, Wwin_CanPaste(w));  // an empty clipboard
  Os_OpenClipboard(0);
  Os_SetClipboardText(u"x", 1);
  Os_CloseClipboard();
  EXPECT_EQ(1, Wwin_CanPaste(w));
  Os_OpenClipboard(0);  // a clipboard that cannot be opened
  EXPECT_EQ(0, Wwin_CanPaste(w));
  Os_CloseClipboard();
  Wwin_Cut(w);
  Wwin_Copy(w);
  Wwin_Paste(w);
  Wwin_SelectAll(w);
  EXPECT_EQ((std::vector<uint32_t>{OS_MSG_CUT, OS_MSG_COPY, OS_MSG_PASTE, WWIN_EM_SETSEL}), g_edit.got);
}

TEST_F(WwinEdit, AnEditThatIsNotADirectChildIsNotUsed) {
  OsWindow w = Open();
  Os_ShowWindow(w, OS_SW_SHOWNA);
  OsWindow holder = Os_CreateWindowEx(0, "TestDock", "", OS_WS_CHILD | OS_WS_VISIBLE, 0, 0, 80, 40, w, 0);
  OsWindow edit = CreateEdit(holder);
  Os_SetFocus(edit);
  g_edit.start = 0;
  g_edit.end = 3;
  EXPECT_EQ(0, Wwin_GetFocusedEdit(w, nullptr));
  EXPECT_EQ(0, Wwin_CanCut(w));
  Wwin_Cut(w);
  EXPECT_TRUE(g_edit.got.empty());
}

TEST_F(WwinEdit, CopyWithoutSelectionOrEditLeavesTheClipboard) {
  Os_OpenClipboard(0);
  Os_SetClipboardText(u"kept", 4);
  Os_CloseClipboard();
  OsWindow w = Open();
  EXPECT_EQ(0, Wwin_CanCopy(w));
  Wwin_Copy(w);
  EXPECT_EQ(u"kept", Clipboard());
  Wwin_SelectAll(w);  // to the document: nothing to select in an empty view
  EXPECT_EQ(u"kept", Clipboard());
}

}  // namespace
