// Queries over one widget window's record and over the application's list of widget windows, and
// the edit commands the desktop's menus apply to the widget shown. A query on a window without
// record answers the neutral value: 0 for flags and windows, -1 for modes, indexes, keys and tags,
// 1 for the first-show and may-show questions. List scans run in creation order and answer the
// first match; only live windows (state below 3) take part unless said otherwise.
#include <cstdlib>
#include <cstring>

#include "browser/host_api.h"
#include "foundation/heap/mem.h"
#include "foundation/port/wide_text.h"
#include "platform/os_window_tree.h"
#include "shell/player_app.h"
#include "shell/widget_window.h"

namespace {

// Folds "no record" and "already closing" into one null answer, so that callers need a single
// pointer test.
WidgetWindowRecord* Live(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr && rec->state < WWIN_REMOVING ? rec : nullptr;
}

// A window still on its way to maximised counts as well. Use it where a second maximise must be
// held off, and compare with WWIN_MAXIMIZED where only the finished mode matters.
bool IsMaximizedOrPending(uint32_t mode) { return mode == WWIN_MAXIMIZED || mode == WWIN_MAXIMIZE_PENDING; }

// The first live window other than skip that matches.
template <typename Match>
OsWindow FindLive(PlayerApp* app, OsWindow skip, Match match) {
  // The length is read once, so match must only look at the record and must not add or remove
  // widgets. A skip of 0 leaves nothing out, because empty slots are passed over anyway.
  for (int32_t i = 0, n = Wwin_Count(app); i < n; i++) {
    OsWindow w = Wwin_GetAt(app, i);
    if (w == 0 || w == skip) continue;
    if (WidgetWindowRecord* rec = Live(w); rec != nullptr && match(rec)) return w;
  }
  return 0;
}

// The widget window's focused Edit child with its selection (start, end).
bool EditSelection(OsWindow window, OsWindow* edit, uint32_t* start, uint32_t* end) {
  // On false, start and end stay unwritten, so callers must test the answer before they read them.
  if (Wwin_GetFocusedEdit(window, edit) == 0) return false;
  *start = *end = 0;
  // The edit control writes both ends through the two pointers. They are zeroed first so that an
  // unanswered message reads as an empty selection.
  Os_SendMessage(*edit, WWIN_EM_GETSEL, reinterpret_cast<uintptr_t>(start), reinterpret_cast<intptr_t>(end));
  return true;
}

}  // namespace

PlayerApp* Wwin_GetApp(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr ? rec->application : nullptr;
}

OsWindow Wwin_GetDockBar(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  // Wwin_OnCreate fills in application before it attaches the record to the window, so a record
  // found here has one to follow.
  return rec != nullptr ? rec->application->dockBar : 0;
}

int32_t Wwin_GetMode(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr ? static_cast<int32_t>(rec->mode) : -1;
}

// Stores the state and nothing else: no message is sent and no transition is checked. A value of
// WWIN_REMOVING or above takes the window out of the live scans at once, although its entry stays
// in the list.
void Wwin_SetState(OsWindow window, int32_t state) {
  if (WidgetWindowRecord* rec = Wwin_GetRecord(window)) rec->state = state;
}

int32_t Wwin_GetWidgetIndex(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr ? rec->widgetIndex : -1;
}

int32_t Wwin_GetWidgetKey(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr ? rec->widgetKey : -1;
}

int32_t Wwin_IsActive(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr ? static_cast<int32_t>(rec->active) : 0;
}

// Either pointer may be null. The size is the record's own, the one a floating window is sized
// back to after a position change, and not the window's present rectangle.
void Wwin_GetSize(OsWindow window, int32_t* width, int32_t* height) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (width != nullptr) *width = rec != nullptr ? rec->width : 0;
  if (height != nullptr) *height = rec != nullptr ? rec->height : 0;
}

void Wwin_GetMaxSize(OsWindow window, int32_t* width, int32_t* height) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (width != nullptr) *width = rec != nullptr ? rec->maxWidth : 0;
  if (height != nullptr) *height = rec != nullptr ? rec->maxHeight : 0;
}

OsWindow Wwin_GetMaxFrame(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr ? rec->maxFrame : 0;
}

// A non-zero flag marks the window whose finished load completes an opening batch.
// Wwin_OnLoadProgress clears it there, and until then Wwin_AnyStartup answers 1.
void Wwin_SetStartupFlag(OsWindow window, uint32_t flag) {
  if (WidgetWindowRecord* rec = Wwin_GetRecord(window)) rec->startupFlag = flag;
}

uint32_t Wwin_GetStartupFlag(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr ? rec->startupFlag : 0;
}

void Wwin_SetStartupOption(OsWindow window, uint32_t value) {
  if (WidgetWindowRecord* rec = Wwin_GetRecord(window)) rec->startupOption = value;
}

uint32_t Wwin_GetStartupOption(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  // The stored option counts only while some window in the list carries a startup flag. With an
  // option of 0 stored, the answer is 0 during the batch and 1 once the last flag is cleared.
  return Wwin_AnyStartup(rec->application) != 0 ? rec->startupOption : 1;
}

void Wwin_SetTag(OsWindow window, int32_t value) {
  if (WidgetWindowRecord* rec = Wwin_GetRecord(window)) rec->tag = value;
}

// A new record starts with tag -1, so this answer alone does not tell an untagged window from one
// without a record.
int32_t Wwin_GetTag(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr ? rec->tag : -1;
}

void Wwin_ClearFirstShow(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || rec->firstShowPending == 0) return;
  // Cleared before the dock bar is told, so a call made again while that message is handled
  // returns early and the dock bar hears of the first show once.
  rec->firstShowPending = 0;
  if (rec->application->dockBar != 0)
    Os_SendMessage(rec->application->dockBar, WM_DOCK_UPDATE, DOCK_UPDATE_FIRST_SHOWN, static_cast<intptr_t>(window));
}

int32_t Wwin_IsFirstShowPending(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr ? static_cast<int32_t>(rec->firstShowPending) : 1;
}

// The pointer leads into the record itself: writes through it change the stored position, and it
// dies with the record when the window is destroyed. Slots are numbered as in Wwin_CurrentSlot, 2
// for uiMode 1 plus 1 for a non-zero orientation, so both together give slot 3.
AppRect* Wwin_GetPlacement(OsWindow window, int32_t slot) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr && slot >= 0 && slot < 4 ? &rec->placements[slot] : nullptr;
}

int32_t Wwin_MayShow(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 1;
  // The order of the tests matters: a hidden user interface overrules everything below, while a
  // widget still loading may show even beside a maximised one.
  if (App_TestUiFlags(rec->application, UI_HIDDEN) != 0) return 0;
  if (rec->state < WWIN_LOADED) return 1;
  // Pending modes pass here too; just the settled floating mode is held back by a maximised
  // widget.
  if (rec->mode != WWIN_FLOATING) return 1;
  // A floating widget neither shows nor paints while another widget is maximised.
  return Wwin_HasMaximized(rec->application) != 0 ? 0 : 1;
}

// Closing windows are counted until their entry leaves the list, so this is the bound for an index
// loop and not the number of live windows.
int32_t Wwin_Count(PlayerApp* app) { return app != nullptr ? App_WidgetListCount(&app->widgets) : 0; }

OsWindow Wwin_GetAt(PlayerApp* app, int32_t index) {
  if (app == nullptr) return 0;
  WidgetViewEntry* entry = App_WidgetListGet(&app->widgets, index);
  if (entry == nullptr) return 0;
  // A 0 can stand in the middle of the list, for a window that is closing. Loops must step over it
  // and not take it for the end.
  return Live(entry->widgetWindow) != nullptr ? entry->widgetWindow : 0;
}

OsWindow Wwin_FindFocused(PlayerApp* app) {
  return FindLive(app, 0, [](WidgetWindowRecord* r) { return r->selected != 0; });
}

// Also finds a window whose maximising is still pending, for which Wwin_HasMaximized answers 0.
OsWindow Wwin_FindMaximized(PlayerApp* app) {
  return FindLive(app, 0, [](WidgetWindowRecord* r) { return IsMaximizedOrPending(r->mode); });
}

OsWindow Wwin_FindOtherMaximized(PlayerApp* app, OsWindow window) {
  return FindLive(app, window, [](WidgetWindowRecord* r) { return IsMaximizedOrPending(r->mode); });
}

int32_t Wwin_HasMaximized(PlayerApp* app) {
  return FindLive(app, 0, [](WidgetWindowRecord* r) { return r->mode == WWIN_MAXIMIZED; }) != 0 ? 1 : 0;
}

OsWindow Wwin_FindByWidgetIndex(PlayerApp* app, int32_t index) {
  return FindLive(app, 0, [index](WidgetWindowRecord* r) { return r->widgetIndex == index; });
}

OsWindow Wwin_FindByWidgetKey(PlayerApp* app, int32_t key) {
  return FindLive(app, 0, [key](WidgetWindowRecord* r) { return r->widgetKey == key; });
}

OsWindow Wwin_FindOtherFloating(PlayerApp* app, OsWindow window) {
  return FindLive(app, window, [](WidgetWindowRecord* r) { return r->mode == WWIN_FLOATING; });
}

OsWindow Wwin_FindPreviousFloating(PlayerApp* app, OsWindow window) {
  const int32_t n = Wwin_Count(app);
  int32_t at = -1;
  // Reads the raw entries because Wwin_GetAt would answer 0 for a window that is already closing,
  // and its place in the list would be lost.
  for (int32_t i = 0; i < n && at < 0; i++) {
    WidgetViewEntry* entry = App_WidgetListGet(&app->widgets, i);
    if (entry != nullptr && entry->widgetWindow == window) at = i;
  }
  // Backwards from the window, then on from the end of the list back to it.
  const int32_t from = at < 0 ? n : at;
  // With 4 entries and the window at 1, the steps visit 0, 3 and 2, then reach 1 and stop. For a
  // window not in the list, from is 4 and the steps visit 3, 2, 1 and 0. An empty list or a null
  // app gives n = 0, so the loop never runs and never divides by zero.
  for (int32_t step = 1; step <= n; step++) {
    // from - step can go down to -n, and the remainder of a negative number would be a negative
    // index; adding 2 * n keeps the dividend positive.
    const int32_t i = (from - step + 2 * n) % n;
    if (at >= 0 && i == at) break;
    OsWindow w = Wwin_GetAt(app, i);
    WidgetWindowRecord* rec = Live(w);
    if (rec != nullptr && w != window && rec->mode == WWIN_FLOATING) return w;
  }
  return 0;
}

OsWindow Wwin_FindMarkedMaximized(PlayerApp* app, OsWindow exclude) {
  // Pending windows do not count here, and of deferredMaximize only the lowest bit is tested.
  return FindLive(app, exclude,
                  [](WidgetWindowRecord* r) { return r->mode == WWIN_MAXIMIZED && (r->deferredMaximize & 1) != 0; });
}

OsWindow Wwin_FindMaximizeCandidate(PlayerApp* app) {
  if (OsWindow w = Wwin_FindMaximized(app)) return w;
  // Second choice: a window not yet loaded whose queued request will maximise it. The requested
  // mode is heeded only together with hasPlacements, as in Wwin_ApplySavedMode.
  return FindLive(app, 0, [](WidgetWindowRecord* r) {
    return (r->state == WWIN_CREATED || r->state == WWIN_LOADING) && r->queued != 0 &&
           r->openRequest.hasPlacements != 0 && static_cast<uint32_t>(r->openRequest.mode) == WWIN_MAXIMIZED;
  });
}

int32_t Wwin_CountFloating(PlayerApp* app) {
  int32_t count = 0;
  for (int32_t i = 0, n = Wwin_Count(app); i < n; i++)
    if (WidgetWindowRecord* rec = Live(Wwin_GetAt(app, i)); rec != nullptr && rec->mode == WWIN_FLOATING) count++;
  return count;
}

int32_t Wwin_AllHidden(PlayerApp* app) {
  // Asks for a live window that is neither docked nor about to be. With no live window at all the
  // answer is therefore 1.
  return FindLive(app, 0, [](WidgetWindowRecord* r) { return r->mode != WWIN_DOCKED && r->mode != WWIN_DOCK_PENDING; }) ==
                 0
             ? 1
             : 0;
}

int32_t Wwin_AnyStartup(PlayerApp* app) {
  if (app == nullptr) return 0;
  for (int32_t i = 0, n = Wwin_Count(app); i < n; i++) {
    WidgetViewEntry* entry = App_WidgetListGet(&app->widgets, i);
    // Takes the record without the live test, so a flagged window that is already closing still
    // keeps the batch open.
    WidgetWindowRecord* rec = entry != nullptr ? Wwin_GetRecord(entry->widgetWindow) : nullptr;
    if (rec != nullptr && rec->startupFlag != 0) return 1;
  }
  return 0;
}

// Every entry of the list is looked at, not only the live ones: a window that is being removed,
// closed or destroyed keeps pen and key input away (UI flag 64) until it is gone.
int32_t Wwin_AnyClosing(PlayerApp* app) {
  if (app == nullptr) return 0;
  for (int32_t i = 0, n = Wwin_Count(app); i < n; i++) {
    WidgetViewEntry* entry = App_WidgetListGet(&app->widgets, i);
    if (entry == nullptr) continue;
    WidgetWindowRecord* rec = Wwin_GetRecord(entry->widgetWindow);
    if (rec != nullptr && rec->state >= WWIN_REMOVING) return 1;
  }
  return 0;
}

void Wwin_SuspendAll(PlayerApp* app) {
  for (int32_t i = 0, n = Wwin_Count(app); i < n; i++)
    if (OsWindow w = Wwin_GetAt(app, i)) Os_SendMessage(w, WM_WWIN_SUSPEND, 0, 0);
}

void Wwin_ResumeAll(PlayerApp* app) {
  for (int32_t i = 0, n = Wwin_Count(app); i < n; i++)
    if (OsWindow w = Wwin_GetAt(app, i)) Os_SendMessage(w, WM_WWIN_RESUME, 0, 0);
}

int32_t Wwin_GetFocusedEdit(OsWindow window, OsWindow* edit) {
  // Set first, so that every failure below leaves 0 behind. Callers that need just the yes or no
  // pass null.
  if (edit != nullptr) *edit = 0;
  OsWindow focus = Os_GetFocus();
  // The focus must be a direct child of the window; an edit control nested deeper is not found.
  if (window == 0 || focus == 0 || Os_GetParent(focus) != window) return 0;
  char name[8];
  // The length is tested first, so name is not read when the class query fails and leaves it
  // unfilled.
  if (Os_GetWindowClass(focus, name, sizeof name) != 4 || std::strcmp(name, "Edit") != 0) return 0;
  if (edit != nullptr) *edit = focus;
  return 1;
}

int32_t Wwin_CanCut(OsWindow window) {
  OsWindow edit;
  uint32_t start, end;
  // A bare caret has start equal to end, which leaves nothing to cut. The page's own selection is
  // not asked, since cutting works on edit controls alone.
  return EditSelection(window, &edit, &start, &end) && start != end ? 1 : 0;
}

void Wwin_Cut(OsWindow window) {
  OsWindow edit;
  if (Wwin_GetFocusedEdit(window, &edit) != 0) Os_SendMessage(edit, OS_MSG_CUT, 0, 0);
}

int32_t Wwin_CanCopy(OsWindow window) {
  OsWindow edit;
  uint32_t start, end;
  // A focused edit control decides alone: with an empty selection there, the answer is 0 even if
  // the page has text selected. Wwin_Copy picks its source the same way.
  if (EditSelection(window, &edit, &start, &end)) return start != end ? 1 : 0;
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr && Brw_HasSelection(&rec->application->browser, rec->view) != 0 ? 1 : 0;
}

void Wwin_Copy(OsWindow window) {
  OsWindow edit;
  if (Wwin_GetFocusedEdit(window, &edit) != 0) {
    Os_SendMessage(edit, OS_MSG_COPY, 0, 0);
    return;
  }
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || Brw_HasSelection(&rec->application->browser, rec->view) == 0) return;
  // The handle belongs to this function from here on, so each way out has to free it, and unlock
  // it first if the lock succeeded.
  MemHandle text = Brw_GetSelectedText(&rec->application->browser, rec->view, "\r\n");
  const char* utf8 = text != nullptr ? static_cast<const char*>(Mem_Lock(text)) : nullptr;
  if (utf8 == nullptr) {
    if (text != nullptr) Mem_FreeHandle(text);
    return;
  }
  if (Os_OpenClipboard(window) != 0) {
    if (Os_EmptyClipboard() != 0) {
      const size_t length = std::strlen(utf8);
      // At most one wide character per byte, and the terminator.
      auto* wide = static_cast<char16_t*>(std::calloc(length + 1, sizeof(char16_t)));
      // The limit keeps length + 1 within int32_t: 0x7FFFFFFE + 1 is 0x7FFFFFFF, the largest value
      // it holds.
      if (wide != nullptr && length <= 0x7FFFFFFE) {
        const int32_t units =
            Cs_Utf8ToWideBuf(utf8, static_cast<int32_t>(length), wide, static_cast<int32_t>(length + 1));
        if (units >= 0) Os_SetClipboardText(wide, static_cast<size_t>(units));
      }
      std::free(wide);
    }
    // Reached on every path after a successful open, even when emptying or converting failed; a
    // clipboard left open would block other programs.
    Os_CloseClipboard();
  }
  // utf8 points into the locked block, so the unlock has to wait until the conversion is done.
  Mem_Unlock(text);
  Mem_FreeHandle(text);
}

int32_t Wwin_CanPaste(OsWindow window) {
  // The focus test comes first, so without an edit control the clipboard is never opened and needs
  // no closing.
  if (Wwin_GetFocusedEdit(window, nullptr) == 0 || Os_OpenClipboard(window) == 0) return 0;
  size_t units = 0;
  const char16_t* text = Os_GetClipboardText(&units);
  Os_CloseClipboard();
  // The clipboard is closed by now, so text is just compared with null and never read.
  return text != nullptr && units > 0 ? 1 : 0;
}

void Wwin_Paste(OsWindow window) {
  OsWindow edit;
  if (Wwin_GetFocusedEdit(window, &edit) != 0) Os_SendMessage(edit, OS_MSG_PASTE, 0, 0);
}

void Wwin_SelectAll(OsWindow window) {
  OsWindow edit;
  if (Wwin_GetFocusedEdit(window, &edit) != 0) {
    // A start of 0 with an end of -1 is the edit control's convention for selecting all its text.
    Os_SendMessage(edit, WWIN_EM_SETSEL, 0, -1);
    return;
  }
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec != nullptr) Brw_SelectAll(&rec->application->browser, rec->view);
}
