// Dialogs: top-level windows made from templates written as C++ tables, holding the standard
// controls of platform/os_controls.h, with keyboard navigation (Tab and Shift+Tab between tab stops,
// arrows within a group, Enter for the default button, Escape for Cancel) and a dialog procedure.
//
// Geometry is in dialog units: a horizontal unit is a quarter of the dialog font's average
// character width, a vertical one an eighth of its height. A dialog without OS_DS_ABSOLUTE is
// centred over its owner (or the screen). A modal dialog (Os_DialogBox) disables its owner and runs
// a loop of its own until Os_EndDialog (the soft keys F1 and F2 go to the newest menu bar there, as
// in the program's loop); a quit message (Os_PostQuitMessage) that arrives meanwhile
// ends the dialog with OS_ID_CANCEL and is posted again for the loop outside. Os_DialogBox may be
// called from a worker thread: the dialog is then made and run by the UI thread (whose loop must
// offer messages to Os_PreTranslateMessage, as the modal loops do) while the worker waits.
// Everything else runs on the UI thread.
#pragma once

#include <cstdint>

#include "platform/os_controls.h"
#include "platform/os_gdi.h"
#include "platform/os_window.h"
#include "platform/os_window_tree.h"

// The class of every dialog window.
constexpr const char* OS_CLASS_DIALOG = "OsDialog";

// Dialog styles (with the OS_WS_ styles of os_window_tree.h and os_controls.h).
constexpr uint32_t OS_DS_ABSOLUTE = 0x0001;    // x and y are screen dialog units, not centred
constexpr uint32_t OS_DS_MODALFRAME = 0x0080;  // draws a frame with a title bar
constexpr uint32_t OS_DS_SETFOREGROUND = 0x0200;

// Standard command ids.
constexpr int32_t OS_ID_OK = 1, OS_ID_CANCEL = 2, OS_ID_ABORT = 3, OS_ID_RETRY = 4, OS_ID_IGNORE = 5,
                  OS_ID_YES = 6, OS_ID_NO = 7;

// One control of a template. Its rectangle is in dialog units of the dialog's client area.
struct OsDialogItem {
  const char* className;  // OS_CLASS_* of os_controls.h, or a registered class
  int32_t id;
  uint32_t style;         // OS_WS_CHILD is implied; OS_WS_VISIBLE must be given to show it
  const char16_t* text;   // may be null
  int32_t x, y, cx, cy;
};

// A dialog template.
struct OsDialogTemplate {
  uint32_t style;             // OS_DS_* | OS_WS_*
  uint32_t exStyle;           // OS_WS_EX_*
  int32_t x, y, cx, cy;       // dialog units; the size is the client area's
  const char16_t* title;      // the caption shown in the title bar (OS_DS_MODALFRAME), may be null
  const OsDialogItem* items;
  int32_t itemCount;
  int32_t fontHeight;         // the dialog font's cell height in pixels (0: 13)
};

// The title bar's height in pixels of a dialog with OS_DS_MODALFRAME; it lies above the client area.
constexpr int32_t OS_DIALOG_TITLE_HEIGHT = 18;

// A dialog's procedure: answers non-zero when it handled the message, 0 to leave it to the dialog's
// own handling. OS_MSG_INITDIALOG comes once the controls are made (wParam: the control to get the
// focus, lParam: the creation parameter): non-zero lets the dialog focus that control.
// OS_MSG_COMMAND brings control notifications and OS_ID_OK / OS_ID_CANCEL from Enter and Escape.
// OS_MSG_CLOSE, left unhandled, acts as OS_ID_CANCEL. The answer of messages whose result matters
// (OS_MSG_GETDLGCODE, OS_MSG_DRAWITEM) is set with Os_SetDialogResult.
typedef intptr_t (*OsDialogProc)(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
constexpr uint32_t OS_MSG_INITDIALOG = 0x0110;
constexpr uint32_t OS_MSG_NEXTDLGCTL = 0x0028;  // wParam: the control (lParam 1) or 0 next / 1 previous
constexpr uint32_t OS_DM_GETDEFID = 0x0400;     // the default button's id (0 none)
constexpr uint32_t OS_DM_SETDEFID = 0x0401;     // wParam: the id

// A modeless dialog shown at once (unless the template lacks OS_WS_VISIBLE) or 0 when a control's
// class is unknown, a window cannot be made or the procedure answered -1 to OS_MSG_INITDIALOG.
// The dialog procedure sees OS_MSG_INITDIALOG before it returns.
OsWindow Os_CreateDialog(const OsDialogTemplate* dialogTemplate, OsWindow owner, OsDialogProc proc,
                         intptr_t param);
// The modal run: the end code given to Os_EndDialog, or -1 when the dialog could not be made.
intptr_t Os_DialogBox(const OsDialogTemplate* dialogTemplate, OsWindow owner, OsDialogProc proc, intptr_t param);
// Ends a modal dialog with the code (the loop ends once the current message is handled; the owner
// is enabled again and activated before the dialog goes). A modeless dialog is destroyed. 1, or 0
// when the window is no dialog.
int32_t Os_EndDialog(OsWindow dialog, intptr_t result);
// 1 while the window is a dialog.
int32_t Os_IsDialog(OsWindow window);
// The parameter given at creation.
intptr_t Os_GetDialogParam(OsWindow dialog);
// The answer of the message being handled by the dialog procedure (for messages whose answer is
// not the handled flag).
void Os_SetDialogResult(OsWindow dialog, intptr_t result);

// Controls by id: the window, or 0. Os_GetDlgCtrlId answers a control's id (0 for none).
OsWindow Os_GetDlgItem(OsWindow dialog, int32_t id);
int32_t Os_GetDlgCtrlId(OsWindow control);
// Gives a control made outside a template its id (what its notifications carry): 1, or 0 for no window.
int32_t Os_SetDlgCtrlId(OsWindow control, int32_t id);
intptr_t Os_SendDlgItemMessage(OsWindow dialog, int32_t id, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Text of a control: set answers 1 (0 no such control); get copies at most capacity - 1 units and
// a NUL and answers the units copied (0 no such control).
int32_t Os_SetDlgItemText(OsWindow dialog, int32_t id, const char16_t* text);
int32_t Os_GetDlgItemText(OsWindow dialog, int32_t id, char16_t* buffer, int32_t capacity);
// Check state of a check or radio button (OS_BST_*).
int32_t Os_CheckDlgButton(OsWindow dialog, int32_t id, uintptr_t state);
uintptr_t Os_IsDlgButtonChecked(OsWindow dialog, int32_t id);
// Checks the one radio button of first..last that is id and clears the others.
int32_t Os_CheckRadioButton(OsWindow dialog, int32_t first, int32_t last, int32_t id);

// The part of the dialog's window that its template's client area takes (below the title bar and
// inside the frame of OS_DS_MODALFRAME; the whole window without it), in window pixels. Controls
// of the template are placed within it.
int32_t Os_GetDialogClientRect(OsWindow dialog, OsRect* rect);
// Dialog units to pixels by the dialog's font (the rectangle is converted in place, relative to the
// template's client area).
int32_t Os_MapDialogRect(OsWindow dialog, OsRect* rect);
// The next (or previous) enabled, visible tab stop after the control, wrapping; the next of the
// control's group (arrow keys). 0 when there is none.
OsWindow Os_GetNextDlgTabItem(OsWindow dialog, OsWindow control, int32_t previous);
OsWindow Os_GetNextDlgGroupItem(OsWindow dialog, OsWindow control, int32_t previous);
// The font the dialog's controls draw with (owned by the dialog).
OsFont* Os_GetDialogFont(OsWindow dialog);

// Offers a message taken from the queue to the dialog it is for (keyboard navigation) and drops
// input for windows under a disabled top-level window; answers 1 when it took the message (the
// caller must not dispatch it then). A key-down it leaves types its character (OS_MSG_CHAR is
// posted). Loops of the UI thread that may run while dialogs are open call it before
// Os_DispatchMessage.
int32_t Os_PreTranslateMessage(const OsMessage* message);

// What the modal loops of dialogs and message boxes call between messages (the program's frame:
// presenting the screen, the input script, screenshots). It answers how long the loop may wait for
// the next message (OS_WAIT_INFINITE for as long as it takes). One hook for the process; null
// removes it.
typedef uint32_t (*OsModalIdleHook)();
void Os_SetModalIdleHook(OsModalIdleHook hook);

// ---- Message boxes ----
// A modal dialog whose title is the caption: an icon, the text (lines broken at '\n' and to fit)
// and the buttons of the type. Its answer is the button's id (OS_ID_*), or -1 when it could not be
// made; Escape and a close answer Cancel, or No for Yes/No, or OK for a box with OK alone.
constexpr uint32_t OS_MB_OK = 0x0000, OS_MB_OKCANCEL = 0x0001, OS_MB_YESNO = 0x0004, OS_MB_TYPEMASK = 0x000F;
constexpr uint32_t OS_MB_ICONSTOP = 0x0010, OS_MB_ICONQUESTION = 0x0020, OS_MB_ICONEXCLAMATION = 0x0030,
                   OS_MB_ICONINFORMATION = 0x0040, OS_MB_ICONMASK = 0x00F0;
constexpr uint32_t OS_MB_DEFBUTTON2 = 0x0100;
constexpr uint32_t OS_MB_TOPMOST = 0x00040000;
int32_t Os_MessageBox(OsWindow owner, const char16_t* text, const char16_t* caption, uint32_t type);
// Ids of the message box's own controls (for tests and hooks).
constexpr int32_t OS_MB_TEXT_ID = 0xFFFF;
constexpr int32_t OS_MB_ICON_ID = 0xFFFE;
