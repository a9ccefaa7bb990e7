#include "platform/os_dialog.h"

OsWindow Os_CreateDialog(const OsDialogTemplate*, OsWindow, OsDialogProc, intptr_t) { return 0; }
intptr_t Os_DialogBox(const OsDialogTemplate*, OsWindow, OsDialogProc, intptr_t) { return -1; }
int32_t Os_EndDialog(OsWindow, intptr_t) { return 0; }
int32_t Os_IsDialog(OsWindow) { return 0; }
intptr_t Os_GetDialogParam(OsWindow) { return 0; }
void Os_SetDialogResult(OsWindow, intptr_t) {}
OsWindow Os_GetDlgItem(OsWindow, int32_t) { return 0; }
int32_t Os_GetDlgCtrlId(OsWindow) { return 0; }
intptr_t Os_SendDlgItemMessage(OsWindow, int32_t, uint32_t, uintptr_t, intptr_t) { return 0; }
int32_t Os_SetDlgItemText(OsWindow, int32_t, const char16_t*) { return 0; }
int32_t Os_GetDlgItemText(OsWindow, int32_t, char16_t*, int32_t) { return 0; }
int32_t Os_CheckDlgButton(OsWindow, int32_t, uintptr_t) { return 0; }
uintptr_t Os_IsDlgButtonChecked(OsWindow, int32_t) { return 0; }
int32_t Os_CheckRadioButton(OsWindow, int32_t, int32_t, int32_t) { return 0; }
int32_t Os_MapDialogRect(OsWindow, OsRect*) { return 0; }
OsWindow Os_GetNextDlgTabItem(OsWindow, OsWindow, int32_t) { return 0; }
OsWindow Os_GetNextDlgGroupItem(OsWindow, OsWindow, int32_t) { return 0; }
OsFont* Os_GetDialogFont(OsWindow) { return nullptr; }
int32_t Os_PreTranslateMessage(const OsMessage*) { return 0; }
void Os_SetModalIdleHook(OsModalIdleHook) {}
int32_t Os_MessageBox(OsWindow, const char16_t*, const char16_t*, uint32_t) { return -1; }
