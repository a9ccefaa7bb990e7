// The player's two waiting dialogs: the progress dialog of the installation flows and the dial-up
// countdown, both run modally by worker threads over an owner of the UI thread (the platform's
// dialogs hand the run to the UI thread, whose waiting loops keep it going through
// Ui_PumpMessages), and the pump itself.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/port/wide_text.h"

#include "platform/os_dialog.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "platform/os_window.h"
#include "platform/os_window_tree.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/settings.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"

namespace {

constexpr int32_t STR_OK = 102, STR_CANCEL = 130, STR_SAVING = 159;
constexpr int32_t STR_DIALUP_TITLE = 371, STR_DIALUP_FIRST = 372, STR_DIALUP_SECOND = 373;
constexpr int32_t DIALUP_SECONDS = 5;
constexpr int32_t PLATFORM_SMARTPHONE = 1;
constexpr int32_t DIALUP_MARGIN = 8;

const char16_t* Str(int32_t id) {
  const char16_t* s = App_GetString(id);
  return s != nullptr ? s : u"";
}

OsRect WindowRect(OsWindow w) {
  OsRect r{};
  Os_GetWindowRect(w, &r.left, &r.top, &r.right, &r.bottom);
  return r;
}

void MoveChild(OsWindow child, int32_t x, int32_t y) {
  OsRect r = WindowRect(child);
  Os_MoveWindow(child, x, y, r.right - r.left, r.bottom - r.top);
}

// The dialog moved to the middle of the work area.
void CentreInWorkArea(OsWindow dialog) {
  AppRect work{};
  App_GetWorkArea(&work);
  const OsRect r = WindowRect(dialog);
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  Os_MoveWindow(dialog, work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2, w, h);
}

// ---- the progress dialog ----

// Without anyone at the screen the dialog also says its text, and each tenth the bar reaches, on
// standard error.
int32_t g_reportedTenth = 0;
void Report(const char16_t* text) {
  int32_t n = 0;
  char* utf8 = Cs_WideToUtf8Alloc(text, static_cast<int32_t>(std::u16string(text).size()), &n);
  std::fprintf(stderr, "%s\n", utf8 != nullptr ? utf8 : "");
  std::free(utf8);
}

const OsDialogItem PROGRESS_ITEMS[] = {
    {OS_CLASS_STATIC, UI_PROGRESS_TEXT, OS_WS_VISIBLE | OS_SS_CENTER, nullptr, 4, 6, 107, 10},
    {OS_CLASS_STATIC, UI_PROGRESS_HIDDEN, OS_WS_VISIBLE | OS_SS_CENTER, nullptr, 4, 18, 107, 8},
    {OS_CLASS_PROGRESS, UI_PROGRESS_BAR, OS_WS_VISIBLE | OS_PBS_SMOOTH, nullptr, 8, 20, 99, 8},
    {OS_CLASS_BUTTON, UI_PROGRESS_BUTTON, OS_WS_VISIBLE | OS_WS_TABSTOP | OS_BS_DEFPUSHBUTTON, nullptr, 35, 40, 45, 14},
};
const OsDialogTemplate PROGRESS_DIALOG{OS_WS_VISIBLE, 0, 0, 0, 115, 63, nullptr, PROGRESS_ITEMS, 4, 0};

// The text, the bar and the button each centred across; the text and the bar in the upper half,
// the button below it.
void LayOutProgress(OsWindow dialog) {
  CentreInWorkArea(dialog);
  OsRect client{};
  Os_GetClientRect(dialog, &client);
  const int32_t w = client.right, half = client.bottom / 2;
  OsWindow text = Os_GetDlgItem(dialog, UI_PROGRESS_TEXT), bar = Os_GetDlgItem(dialog, UI_PROGRESS_BAR),
           button = Os_GetDlgItem(dialog, UI_PROGRESS_BUTTON);
  const OsRect tr = WindowRect(text), br = WindowRect(bar), kr = WindowRect(button);
  const int32_t th = tr.bottom - tr.top, bh = br.bottom - br.top;
  const int32_t gap = std::max(0, (half - th - bh) / 3);
  MoveChild(text, (w - (tr.right - tr.left)) / 2, gap);
  MoveChild(bar, (w - (br.right - br.left)) / 2, gap + th + gap);
  MoveChild(button, (w - (kr.right - kr.left)) / 2, half + (half - (kr.bottom - kr.top)) / 2);
}

void EndProgress(OsWindow dialog, DownloadProgressRecord* rec, intptr_t code) {
  if (rec->menuBar != 0) {
    Os_DestroyWindow(static_cast<OsWindow>(rec->menuBar));
    rec->menuBar = 0;
  }
  Os_EndDialog(dialog, code);
}

intptr_t ProgressProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* rec = reinterpret_cast<DownloadProgressRecord*>(Os_GetDialogParam(dialog));
  switch (message) {
    case OS_MSG_INITDIALOG: {
      rec = reinterpret_cast<DownloadProgressRecord*>(lParam);
      rec->dialog = dialog;
      if (PlayerApp* app = rec->application; app != nullptr) {
        app->currentDialog = dialog;
        App_SetUiFlag(app, UI_MODAL_DIALOG, 1);
      }
      rec->cancelled = 0;
      Os_ShowWindow(Os_GetDlgItem(dialog, UI_PROGRESS_HIDDEN), OS_SW_HIDE);
      Os_SetDlgItemText(dialog, UI_PROGRESS_TEXT, Str(rec->textId));
      g_reportedTenth = 0;
      if (Ui_InteractiveBoxes() == 0) Report(Str(rec->textId));
      Os_SendDlgItemMessage(dialog, UI_PROGRESS_BAR, OS_PBM_SETRANGE, 0, 100);
      Os_SendDlgItemMessage(dialog, UI_PROGRESS_BAR, OS_PBM_SETPOS, static_cast<uintptr_t>(rec->position.load()), 0);
      Os_SetDlgItemText(dialog, UI_PROGRESS_BUTTON, Str(STR_CANCEL));
      if (rec->textId == STR_SAVING) Os_EnableWindow(Os_GetDlgItem(dialog, UI_PROGRESS_BUTTON), 0);
      LayOutProgress(dialog);
      rec->started = 1;
      // A close asked for before the dialog was up is taken now.
      if (rec->closeRequested.load() != 0) EndProgress(dialog, rec, 1);
      return 1;
    }
    case OS_MSG_COMMAND: {
      const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
      if (id == UI_PROGRESS_BUTTON) {
        rec->cancelled = 1;
        EndProgress(dialog, rec, id);
        return 1;
      }
      if (id == OS_ID_OK) {
        EndProgress(dialog, rec, id);
        return 1;
      }
      return 1;  // Escape and others: the dialog stays (the button cancels)
    }
    case OS_MSG_CLOSE: EndProgress(dialog, rec, static_cast<intptr_t>(wParam)); return 1;
    case OS_MSG_DESTROY:
      if (PlayerApp* app = rec != nullptr ? rec->application : nullptr; app != nullptr) {
        if (app->currentDialog == dialog) app->currentDialog = 0;
        App_SetUiFlag(app, UI_MODAL_DIALOG, 0);
      }
      return 0;
    default: return 0;
  }
}

// ---- the dial-up dialog ----

const OsDialogItem DIALUP_ITEMS[] = {
    {OS_CLASS_STATIC, UI_DIALUP_LINE1, OS_WS_VISIBLE | OS_SS_CENTER, nullptr, 4, 6, 134, 10},
    {OS_CLASS_STATIC, UI_DIALUP_LINE2, OS_WS_VISIBLE | OS_SS_CENTER, nullptr, 4, 20, 134, 20},
    {OS_CLASS_PROGRESS, UI_DIALUP_BAR, OS_WS_VISIBLE | OS_WS_TABSTOP | OS_PBS_SMOOTH, nullptr, 8, 46, 126, 8},
    {OS_CLASS_BUTTON, OS_ID_OK, OS_WS_VISIBLE | OS_WS_TABSTOP | OS_WS_GROUP | OS_BS_DEFPUSHBUTTON, nullptr, 20, 66, 40, 14},
    {OS_CLASS_BUTTON, OS_ID_CANCEL, OS_WS_VISIBLE | OS_WS_TABSTOP | OS_BS_PUSHBUTTON, nullptr, 82, 66, 40, 14},
};
const OsDialogTemplate DIALUP_DIALOG{OS_WS_VISIBLE | OS_DS_MODALFRAME, 0, 0, 0, 142, 92, nullptr, DIALUP_ITEMS, 5, 0};

DialupRecord* g_dialup = nullptr;  // the open dial-up dialog's record (one at a time)

void LayOutDialup(OsWindow dialog) {
  AppRect work{};
  App_GetWorkArea(&work);
  if (App_GetPlatformType() == PLATFORM_SMARTPHONE) {
    Os_MoveWindow(dialog, work.left, Ui_IsFullScreen() != 0 ? 0 : work.top, work.right - work.left,
                  work.bottom - (Ui_IsFullScreen() != 0 ? 0 : work.top));
  } else {
    CentreInWorkArea(dialog);
  }
  OsRect client{};
  Os_GetDialogClientRect(dialog, &client);
  const int32_t w = client.right - client.left;
  OsWindow bar = Os_GetDlgItem(dialog, UI_DIALUP_BAR), ok = Os_GetDlgItem(dialog, OS_ID_OK),
           cancel = Os_GetDlgItem(dialog, OS_ID_CANCEL);
  const OsRect br = WindowRect(bar), okr = WindowRect(ok), cr = WindowRect(cancel);
  OsPoint barAt{br.left, br.top};
  Os_ScreenToClient(dialog, &barAt);
  const int32_t barW = std::max(1, w - 2 * DIALUP_MARGIN);
  Os_MoveWindow(bar, client.left + (w - barW) / 2, barAt.y, barW, br.bottom - br.top);
  // The buttons sit below the bar, OK in the middle of the left half and Cancel of the right one.
  const int32_t y = barAt.y + (br.bottom - br.top) + DIALUP_MARGIN;
  MoveChild(ok, client.left + (w / 2 - (okr.right - okr.left)) / 2, y);
  MoveChild(cancel, client.left + w / 2 + (w / 2 - (cr.right - cr.left)) / 2, y);
}

intptr_t DialupBarProc(OsWindow w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  DialupRecord* rec = g_dialup;
  if (rec == nullptr) return 0;
  if (message == OS_MSG_SETFOCUS) {
    // The bar passes the focus on to a button, away from the one that had it last.
    OsWindow dialog = Os_GetParent(w);
    const bool fromCancel = rec->lastFocused != 0 && rec->lastFocused == Os_GetDlgItem(dialog, OS_ID_CANCEL);
    Os_PostMessage(w, OS_MSG_KEYDOWN, fromCancel ? OS_KEY_LEFT : OS_KEY_RIGHT, 1);
  }
  if (message == OS_MSG_KEYDOWN && (wParam == OS_KEY_LEFT || wParam == OS_KEY_RIGHT)) {
    OsWindow dialog = Os_GetParent(w);
    Os_SetFocus(Os_GetDlgItem(dialog, wParam == OS_KEY_LEFT ? OS_ID_OK : OS_ID_CANCEL));
    return 0;
  }
  return rec->oldBarProc != nullptr ? rec->oldBarProc(w, message, wParam, lParam) : 0;
}

intptr_t DialupButtonProc(OsWindow w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  DialupRecord* rec = g_dialup;
  if (rec == nullptr) return 0;
  if (message == OS_MSG_SETFOCUS) rec->lastFocused = w;
  OsWindowProc old = Os_GetDlgCtrlId(w) == OS_ID_OK ? rec->oldOkProc : rec->oldCancelProc;
  return old != nullptr ? old(w, message, wParam, lParam) : 0;
}

intptr_t DialupProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* rec = reinterpret_cast<DialupRecord*>(Os_GetDialogParam(dialog));
  switch (message) {
    case OS_MSG_INITDIALOG: {
      rec = reinterpret_cast<DialupRecord*>(lParam);
      g_dialup = rec;
      rec->dialog = dialog;
      if (PlayerApp* app = rec->application; app != nullptr) app->currentDialog = dialog;
      rec->cancelled = 0;
      rec->menuBar = 0;
      Os_SetDlgItemText(dialog, UI_DIALUP_LINE1, Str(STR_DIALUP_FIRST));
      std::u16string second = Str(STR_DIALUP_SECOND);
      // Built from its pieces rather than replaced in place: GCC 12's optimiser warns about a
      // replace of this shape (-Wrestrict) in Release builds.
      if (size_t at = second.find(u"%d"); at != std::u16string::npos)
        second = second.substr(0, at) + static_cast<char16_t>(u'0' + DIALUP_SECONDS) + second.substr(at + 2);
      Os_SetDlgItemText(dialog, UI_DIALUP_LINE2, second.c_str());
      Os_SetDlgItemText(dialog, OS_ID_OK, Str(STR_OK));
      Os_SetDlgItemText(dialog, OS_ID_CANCEL, Str(STR_CANCEL));
      Os_SendDlgItemMessage(dialog, UI_DIALUP_BAR, OS_PBM_SETRANGE, 0, 100);
      rec->oldBarProc = Os_SetWindowProc(Os_GetDlgItem(dialog, UI_DIALUP_BAR), DialupBarProc);
      rec->oldOkProc = Os_SetWindowProc(Os_GetDlgItem(dialog, OS_ID_OK), DialupButtonProc);
      rec->oldCancelProc = Os_SetWindowProc(Os_GetDlgItem(dialog, OS_ID_CANCEL), DialupButtonProc);
      LayOutDialup(dialog);
      return 1;
    }
    case OS_MSG_COMMAND: {
      const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
      if (id != OS_ID_OK && id != OS_ID_CANCEL) return 0;
      if (id == OS_ID_CANCEL) rec->cancelled = 1;
      if (rec->menuBar != 0) Os_DestroyWindow(static_cast<OsWindow>(rec->menuBar));
      rec->menuBar = 0;
      rec->dialog = 0;
      Os_EndDialog(dialog, id);
      return 1;
    }
    case OS_MSG_DESTROY:
      if (PlayerApp* app = rec != nullptr ? rec->application : nullptr; app != nullptr && app->currentDialog == dialog)
        app->currentDialog = 0;
      if (rec != nullptr) rec->dialog = 0;
      g_dialup = nullptr;
      return 0;
    default: return 0;
  }
}

}  // namespace

int32_t Ui_RunProgressDialog(OsWindow owner, DownloadProgressRecord* record) {
  if (record == nullptr) return -1;
  if (owner == 0) owner = App_GetMainWindow();
  if (owner != 0) App_SetNoDrag(owner, 1);
  // A worker thread's dialog is made by the UI thread, which may wait for the ready flag before it
  // turns to its messages again: the flag is set once the run is handed over, and what the UI thread
  // asks meanwhile (the bar's position, the close) is kept in the record for the dialog's creation.
  if (Os_IsUiThread() == 0) record->started = 1;
  const intptr_t code = Os_DialogBox(&PROGRESS_DIALOG, owner, ProgressProc, reinterpret_cast<intptr_t>(record));
  record->started = 1;
  return static_cast<int32_t>(code);
}

void Ui_SetProgressPosition(DownloadProgressRecord* record, int32_t percent) {
  if (record == nullptr) return;
  record->position = std::clamp(percent, 0, 100);
  const OsWindow dialog = record->dialog.load();
  if (dialog != 0 && Ui_InteractiveBoxes() == 0 && record->position.load() / 10 > g_reportedTenth) {
    g_reportedTenth = record->position.load() / 10;
    std::fprintf(stderr, "  %d%%\n", static_cast<int>(g_reportedTenth * 10));
  }
  if (dialog != 0 && Os_IsDialog(dialog) != 0)
    Os_SendDlgItemMessage(dialog, UI_PROGRESS_BAR, OS_PBM_SETPOS, static_cast<uintptr_t>(record->position.load()), 0);
}

void Ui_CloseProgressDialog(DownloadProgressRecord* record) {
  if (record == nullptr) return;
  record->closeRequested = 1;
  if (Os_IsUiThread() == 0) {
    const OsWindow dialog = record->dialog.load();
    if (dialog != 0) Os_PostMessage(dialog, OS_MSG_CLOSE, 1, 0);
    return;
  }
  // The caller goes on to wait for the dialog's thread without taking messages, so the dialog ends
  // here: a creation still waiting in the queue is taken first (it then ends at once).
  const uint32_t start = Os_GetTicks();
  for (int32_t round = 0; round < 1000 && record->dialog.load() == 0 && record->started.load() != 0 &&
                          Os_GetTicks() - start < 1000;
       round++) {
    Ui_PumpMessages(0, 0, 1);
    if (record->dialog.load() == 0) Os_Sleep(1);
  }
  const OsWindow dialog = record->dialog.load();
  if (dialog != 0 && Os_IsDialog(dialog) != 0) EndProgress(dialog, record, 1);
}

int32_t Ui_RunDialupDialog(OsWindow owner, DialupRecord* record) {
  if (record == nullptr) return -1;
  if (owner != 0) App_SetNoDrag(owner, 1);
  const OsWindow chosen = Ui_ChooseOwner(record->application, owner);
  OsDialogTemplate dialup = DIALUP_DIALOG;
  dialup.title = Str(STR_DIALUP_TITLE);
  return static_cast<int32_t>(
      Os_DialogBox(&dialup, chosen != 0 ? chosen : owner, DialupProc, reinterpret_cast<intptr_t>(record)));
}

void Ui_PumpMessages(OsWindow dialog, uint32_t messageId, int32_t all) {
  OsMessage m;
  // Bounded: a message that re-posts itself does not hold the caller.
  for (int32_t guard = 0; guard < 1000 && Os_TakeMessage(&m, messageId) == 1; guard++) {
    if ((dialog == 0 || Os_IsDialogMessage(dialog, &m) == 0) && Os_PreTranslateMessage(&m) == 0) Os_DispatchMessage(&m);
    if (all == 0) break;
  }
}
