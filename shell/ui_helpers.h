// What the widget windows use of the player's message boxes and menu bars (shell/ui_helpers.cpp,
// ui_message_box.cpp, ui_dialogs.cpp and the widget window's own).
#pragma once

#include <cstdint>

#include "platform/os_window.h"

struct PlayerApp;

// The message box of a kind with the string; its result.
int32_t Ui_Message(OsWindow owner, int32_t kind, int32_t stringId);
// The message box of a kind with the string and the code as a suffix.
int32_t App_ShowErrorCodeBox(OsWindow owner, int32_t kind, int32_t stringId, uint32_t code);
// The soft-key menu bar of the window rebuilt from the menu-bar resource.
void Menu_RebuildBar(PlayerApp* app, OsWindow window, int32_t barId);

constexpr int32_t UI_KIND_ERROR = 4;
constexpr int32_t STR_WIDGET_DAMAGED = 200;  // "File is damaged. Cannot open this widget."
constexpr int32_t STR_ERROR_OCCURRED = 135;  // "Error occured."
constexpr int32_t MENU_BAR_MAIN = 106;       // right soft key "Menu"
constexpr int32_t MENU_BAR_ACTIVE = 203;     // right soft key "Jump out"

// ---- Message boxes, result codes and the progress dialog of the installation flows ----
#include <atomic>

// Kinds of Ui_MessageBox: 0 warning, 1 warning with the argument, 2 information, 3 confirm (Yes and
// No, with the argument), 4 error.
constexpr int32_t UI_KIND_WARNING = 0;
constexpr int32_t UI_KIND_WARNING_ARG = 1;
constexpr int32_t UI_KIND_INFO = 2;
constexpr int32_t UI_KIND_CONFIRM = 3;
// Flags: the box closes by itself after 3000 ms; the second button is the default.
constexpr int32_t UI_BOX_AUTO_CLOSE = 1;
constexpr int32_t UI_BOX_SECOND_DEFAULT = 2;
// Answers of the boxes.
constexpr int32_t UI_ANSWER_YES = 6;
constexpr int32_t UI_ANSWER_NO = 7;

// The box of the kind with the string (formatted with the wide argument text for kinds 1 and 3) and
// the suffix; its result (UI_ANSWER_YES for Yes).
int32_t Ui_MessageBox(OsWindow owner, int32_t kind, int32_t stringId, const char16_t* caption,
                      const char16_t* argument, const char16_t* suffix, int32_t flags);
// The box of the kind that closes by itself after 3000 ms.
int32_t Ui_MessageAutoClose(OsWindow owner, int32_t kind, int32_t stringId);
// The message box of a negative store or download code (codes without a message show nothing).
void Ui_ShowResultCode(OsWindow owner, int32_t code);
// The string that box shows for a code, with its kind in *kind: UI_RESULT_WITH_CODE for the
// general error text that the box follows with the code, 0 for a code without a message.
constexpr int32_t UI_RESULT_WITH_CODE = 135;
int32_t Ui_ResultCodeString(int32_t code, int32_t* kind);
// Takes the waiting messages of one id off the queue (all of them, or one) and dispatches each.
void Ui_PumpMessages(OsWindow dialog, uint32_t messageId, int32_t all);
// A run without anyone to answer (headless) answers every question box with this: 1 Yes, 0 No (the
// default).
void Ui_SetHeadlessAnswer(int32_t yes);
// How a run without interactive boxes meets a question: its line says the headless answer
// (UI_QUESTIONS_ANSWERED, the default: --answer gave it), asks on the terminal of standard input
// and reads the answer there (UI_QUESTIONS_TERMINAL; the end of the input takes the headless
// answer), or says that the headless answer was taken as no one could be asked
// (UI_QUESTIONS_DEFAULTED).
constexpr int32_t UI_QUESTIONS_ANSWERED = 0;
constexpr int32_t UI_QUESTIONS_TERMINAL = 1;
constexpr int32_t UI_QUESTIONS_DEFAULTED = 2;
void Ui_SetHeadlessQuestions(int32_t how);

// The progress dialog's parameter record, shared between the thread that runs the dialog and the UI
// thread that drives the work: the dialog's thread writes the window and the two flags, the UI
// thread reads them and sets the position.
struct DownloadProgressRecord {
  PlayerApp* application;
  intptr_t menuBar;                   // destroyed when the dialog ends; 0 none
  OsWindow owner;                     // the window the dialog is modal over
  std::atomic<OsWindow> dialog;       // set when the dialog is created
  int32_t textId;                     // the dialog's text, 151 "Downloading..."
  std::atomic<int32_t> cancelled;     // set by Cancel
  std::atomic<int32_t> started;       // set once the dialog is up
  std::atomic<int32_t> position;      // the bar, 0 to 100
  std::atomic<int32_t> closeRequested;  // the UI thread's close (WM_CLOSE)
};
// Runs the progress dialog modally over the owner on the calling thread; its end code.
int32_t Ui_RunProgressDialog(OsWindow owner, DownloadProgressRecord* record);
// From the UI thread: the bar's position (0 to 100), and the close of the dialog.
void Ui_SetProgressPosition(DownloadProgressRecord* record, int32_t percent);
void Ui_CloseProgressDialog(DownloadProgressRecord* record);

// ---- The rest of the player's UI helpers ----
#include <string>

#include "paint/controls/view_host.h"
#include "platform/os_font.h"

// Kind 5: the box of the given caption and text (the argument, at most 511 characters).
constexpr int32_t UI_KIND_TEXT = 5;
// Flag: the application's message-box state is left alone.
constexpr int32_t UI_BOX_KEEP_STATE = 4;
// Other answers of the boxes.
constexpr int32_t UI_ANSWER_OK = 1;
constexpr int32_t UI_ANSWER_CANCEL = 2;

// Whether boxes are shown as dialogs that wait for the user (1), or only written to standard error
// and answered with the headless answer (0, the default, for runs without anyone to answer).
void Ui_SetInteractiveBoxes(int32_t on);
int32_t Ui_InteractiveBoxes();

// The window to own a box or dialog: with a modal dialog open, the preferred window; else the
// maximised widget window's focus frame or that window; else the recorded owner of message boxes;
// without any of those, the focus window, the preferred window, the main window.
OsWindow Ui_ChooseOwner(PlayerApp* app, OsWindow preferred);
// The window the desktop records as the owner of message boxes (0: none).
void Ui_SetBoxOwner(OsWindow window);
OsWindow Ui_GetBoxOwner();

// A font of the pixel height and weight of the player's family; on failure string 135 with the
// code 0x10000001 is shown and the main window is closed (0 answered).
OsFont* Ui_CreateFont(int32_t height, int32_t weight);
// The width of the text in the font in pixels (0 for a length below 1). The window is not used.
int32_t Ui_TextWidth(OsWindow window, OsFont* font, const char16_t* text, int32_t length);

// A dialog set up as a full-screen shell dialog: with UI_FULLSCREEN_SIZE it takes the work area
// (with UI_FULLSCREEN_NO_MENU_BAR the menu bar's strip below it as well); its Done button is the
// dialog's OK (Enter), which every dialog here has.
constexpr uint32_t UI_FULLSCREEN_DONE_BUTTON = 0x1;
constexpr uint32_t UI_FULLSCREEN_SIZE = 0x4;
constexpr uint32_t UI_FULLSCREEN_NO_MENU_BAR = 0x80;
void Ui_InitFullScreenDialog(OsWindow dialog, uint32_t flags);

// The full-screen switch over the player's windows (the task bar and the start icon hidden when on).
void Ui_SetFullScreen(PlayerApp* app, int32_t on);
// 1 while the full-screen switch is on.
int32_t Ui_IsFullScreen();

// The engine's request to open an address in the external browser: asked (string 154), then
// App_StartBrowser; warns 321 when that fails and 193 when the settings forbid it. Always 0.
int32_t Ui_ConfirmStartBrowser(intptr_t ignored1, intptr_t ignored2, const char* address, int32_t length);

// The file picker request of the extension library (state 0 none, 1 requested, 2 dialog shown;
// kinds 1 image, 2 movie, 3 music). The completion gets the context and the chosen path (UTF-8, or
// null when none was chosen).
struct FilePickRequest {
  int32_t state;
  int32_t kind;
  intptr_t context;
  void (*complete)(intptr_t context, const char* path);
};
constexpr int32_t FILE_PICK_NONE = 0, FILE_PICK_REQUESTED = 1, FILE_PICK_SHOWN = 2;
constexpr int32_t FILE_PICK_IMAGE = 1, FILE_PICK_MOVIE = 2, FILE_PICK_MUSIC = 3;
constexpr int32_t FILE_PICK_ANY = 4;  // a file control's choice, from $HOME
// The application's request (one per process; cleared at start).
FilePickRequest* Ui_FilePickRequest(PlayerApp* app);
// Posts a request: 1, or 0 while one is pending or shown.
int32_t Ui_RequestFilePick(PlayerApp* app, int32_t kind, intptr_t context, void (*complete)(intptr_t, const char*));
// Withdraws the request: one not shown yet goes, a shown one loses its completion.
void Ui_WithdrawFilePick(PlayerApp* app);
// The folder a kind starts in (the user's pictures, videos or music folder of the XDG user
// folders, else $HOME); 1 when it exists.
int32_t Ui_FilePickFolder(int32_t kind, char* out, int32_t capacity);
// The file-open dialog over a folder: a list of its files (regular files, sorted) and OK and
// Cancel. 1 with the chosen path in out, 0 when nothing was chosen.
int32_t Ui_RunFileDialog(OsWindow owner, const char* folder, char* out, int32_t capacity);
// The player's begin-activate hook of file controls (context: the PlayerApp): posts a file pick
// whose chosen path becomes the control's file name, after which the control is deactivated. 1
// when posted (the control is active until then), 0 for no control or while another is pending.
int32_t Ui_BeginFileChoice(CtlHandle control, intptr_t context);
// The end-activate hook: withdraws the control's pick that has not answered yet. Always 1.
int32_t Ui_EndFileChoice(CtlHandle control, intptr_t context);

// The dial-up countdown dialog's record (the dialog runs on the UI thread, in the countdown's
// modal loop).
struct DialupRecord {
  PlayerApp* application;
  intptr_t menuBar;                  // the dialog's menu bar (set on creation)
  OsWindow owner;
  OsWindow dialog;                   // set on creation, cleared when the dialog ends
  int32_t cancelled;                 // set by Cancel
  OsWindowProc oldBarProc;           // the replaced window procedures
  OsWindowProc oldOkProc;
  OsWindowProc oldCancelProc;
  OsWindow lastFocused;              // the button that last had the focus
};
int32_t Ui_RunDialupDialog(OsWindow owner, DialupRecord* record);
// The dialog templates (resources 110 and 377), for tests and hooks.
constexpr int32_t UI_PROGRESS_TEXT = 1002, UI_PROGRESS_HIDDEN = 1005, UI_PROGRESS_BAR = 1003, UI_PROGRESS_BUTTON = 1001;
constexpr int32_t UI_DIALUP_LINE1 = 1061, UI_DIALUP_LINE2 = 1062, UI_DIALUP_BAR = 1064;

// ---- The native edit box laid over a page's text control while it is edited ----
// What the box needs of the control: its form-control kind (10 text area, 1 password), the flags,
// the kept value (bit 0: right-aligned), the view that takes the focus back, the font, the limit
// (-1 none), the UTF-8 value and the widget window that shows the control's frame.
struct EditPopupRequest {
  int32_t kind;
  int32_t disabled;
  int32_t readOnly;
  intptr_t keptValue;
  intptr_t view;
  OsFont* font;
  int32_t limit;
  const char* value;
  int32_t valueLength;
  OsWindow widgetWindow;
};
constexpr int32_t EDIT_POPUP_TEXT_AREA = 10, EDIT_POPUP_PASSWORD = 1;
constexpr int32_t EDIT_POPUP_MAX_BYTES = 4095;   // of the UTF-8 value taken
constexpr int32_t EDIT_POPUP_MAX_UNITS = 4096;   // of the box's text read back
// What the box does with the control and the widget window (the view host's and the widget
// window's functions; tests replace them).
struct EditPopupOps {
  void (*commit)(CtlHandle control, const char* utf8, int32_t length);  // store as the value and commit
  void (*toggleActive)(CtlHandle control, int32_t on);
  void (*focusControl)(intptr_t view);                                 // no control focused on the view
  void (*setInputControl)(OsWindow widgetWindow, CtlHandle control, OsWindow edit);
  void (*contextMenu)(PlayerApp* app, int32_t x, int32_t y);           // the desktop's widget menu
};
void EditPopup_SetOps(const EditPopupOps* ops);  // null: the player's own
// The box at the rectangle (the widget window's client pixels), focused and shown; 0 on failure.
OsWindow EditPopup_Open(CtlHandle control, const EditPopupRequest* request, const OsRect* rect, PlayerApp* app);
// The box's text as a new UTF-8 string (line breaks as "\n"; free with free), or 0 for an empty box
// or one whose text cannot be converted; *length gets the bytes.
char* EditPopup_ReadText(OsWindow edit, intptr_t ignored, int32_t* length);
// Replaces the box's text by the UTF-8 string converted as on opening; 1, or 0 when it cannot be.
int32_t EditPopup_SetText(OsWindow edit, intptr_t ignored, const char* utf8, int32_t length);
// Commits the box's text as the control's value (unless the box could not be filled or read) and
// closes it.
void EditPopup_Close(CtlHandle control, OsWindow edit);
// The UTF-8 value as the box's text: at most 4095 bytes, cut back to a whole character, each "\n"
// as "\r\n". 1 with the text, 0 when the value is no UTF-8.
int32_t EditPopup_ValueToText(const char* utf8, int32_t length, std::u16string* out);
