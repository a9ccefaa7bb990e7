// The session exchange: the 32-bit session id that the player and a stand-alone browser hand each
// other, through two named mappings of 64 bytes (bytes 0-3 the id, little-endian) and two named
// mutexes that the writer of each holds while it writes. One record per process, opened at the end
// of the application object's start and closed first at its end. Also the extension library's two
// callbacks to the player: the question before another application is started and the note that a
// start failed, both put to the desktop dialog. UI thread only.
#pragma once

#include <cstdint>

#include "platform/os_named.h"

struct PlayerApp;

inline constexpr char SES_MAP_TO_BROWSER[] = "WM_WIDGET_SESSION_IDT_TO_BROWSER";
inline constexpr char SES_MAP_TO_WIDGET[] = "WM_WIDGET_SESSION_ID_TO_WIDGET";
inline constexpr char SES_MUTEX_TO_BROWSER[] = "WM_WIDGET_MUTEX_NAME_TO_BROWSER";
inline constexpr char SES_MUTEX_TO_WIDGET[] = "WM_WIDGET_MUTEX_NAME_TO_WIDGET";
// The text in the program's own path that puts it on the widget side.
inline constexpr char SES_WIDGET_SIDE_MARK[] = "KvWidgetsPlayer";
constexpr int32_t SES_MAPPING_BYTES = 64;
// How long the UI thread waits for a peer's mutex before it takes the id as missing.
constexpr uint32_t SES_READ_WAIT_MS = 2000;

struct SessionExchange {
  OsNamedMapping toBrowser;   // "WM_WIDGET_SESSION_IDT_TO_BROWSER"
  OsNamedMapping toWidget;    // "WM_WIDGET_SESSION_ID_TO_WIDGET"
  uint8_t* toBrowserView;
  uint8_t* toWidgetView;
  OsNamedMutex toBrowserMutex;  // "WM_WIDGET_MUTEX_NAME_TO_BROWSER"
  OsNamedMutex toWidgetMutex;   // "WM_WIDGET_MUTEX_NAME_TO_WIDGET"
  int32_t toBrowserMutexOpen;
  int32_t toWidgetMutexOpen;
  int32_t widgetSide;         // 1 when the program's own path holds "KvWidgetsPlayer"
};

// 1 when open (also when it was open already), 0 after closing what had been opened.
int32_t Ses_Open();
// Closes both mutexes, both views and both mappings; always 1.
int32_t Ses_Close();
// The session id into *out: 1, or 0 when the exchange is not open or the peer holds its mutex for
// longer than SES_READ_WAIT_MS.
int32_t Ses_ReadId(uint32_t* out);
// The process's record, for the tests.
const SessionExchange* Ses_GetExchange();
// Bytes 0-3 as a little-endian number.
uint32_t Ses_DecodeId(const uint8_t* bytes);

// The application object's members that open and close the exchange.
void App_OpenSessionExchange(PlayerApp* app);
void App_CloseSessionExchange(PlayerApp* app);

// The extension library's callbacks. They act only when first and second are the same non-zero word
// (the library's own context passed twice); otherwise the question answers 1 without asking only
// when "ExtApp" allows starting applications, else 0. The question: with "ExtApp" allowing it, the
// desktop asks "Start %s ?" and the answer is 1 on Yes; with "ExtApp" forbidding it, the desktop
// says so and the answer is 0. The note has the desktop say "Could not start %s."; always 1.
int32_t Wjs_AskHostCallback(intptr_t first, intptr_t second, const char* text);
int32_t Wjs_NotifyHostCallback(intptr_t first, intptr_t second, const char* text);
// Gives the extension binding the player's host over the two callbacks, which then talk to this
// application object's desktop dialog (nullptr: none). The binding's start question is put to the
// desktop from the message loop (a call posted to it), never from inside the engine's step that
// asked; its answer goes back through Wjs_AnswerStartQuestion, and the asking script gets it when it
// asks again. Without a desktop dialog nothing is asked and nothing starts.
void App_InstallHostextHost(PlayerApp* app);
