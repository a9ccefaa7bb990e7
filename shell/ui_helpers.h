// What the widget windows use of the player's message boxes and menu bars. The program's versions
// are in shell/standins/desktop_standins.cpp until those helpers are built.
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
// Takes the waiting messages of one id off the queue (all of them, or one) and dispatches each.
void Ui_PumpMessages(OsWindow dialog, uint32_t messageId, int32_t all);
// A run without anyone to answer (headless) answers every question box with this: 1 Yes, 0 No (the
// default).
void Ui_SetHeadlessAnswer(int32_t yes);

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
