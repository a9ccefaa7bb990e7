// The binding of the device extension library: loaded at start by file name,
// initialised with the host table, its script objects registered in the
// player's registry, and its other exports reached through wrappers that look
// each export up by name at every call and answer a default when the library or
// the export is missing. The player works without the library.
//
// Starting another program always asks first. The "ExtApp" setting must allow
// it, and the user must answer yes to "Start %s ?". The question goes to the
// player as a host request and is answered later (Wjs_AnswerStartQuestion): the
// caller gets -2 meanwhile and calls again in a later step, so nothing waits in
// a nested loop. Only one question is open at a time; its answer goes to the
// caller that asked (same host word and program). Without a player host nothing
// starts.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "hostext/hostext.h"

struct PlayerApp;
struct WjsRegistry;
struct WjsNode;

// Messages to the player about program starts (its main dialog shows them).
enum : int32_t {
  WJS_NOTE_START_RESTRICTED = 0,  // "Starting external application is restricted by option setting."
  WJS_NOTE_START_FAILED = 2,      // "Could not start %s."
};

// Kinds of the media folders and of the player's file selection.
enum : int32_t {
  WJS_FOLDER_IMAGE = 1,
  WJS_FOLDER_MOVIE = 2,
  WJS_FOLDER_MUSIC = 3,
};

// The player's file-selection service: one request at a time, answered from the player's own loop
// after its open-file dialog.
struct WjsFileSelection {
  // The folder a kind starts in (the user's pictures, videos or music folder): 1 with its path, 0
  // when there is none or it does not fit.
  int32_t (*folder)(void *context, int32_t kind, char *out, int32_t capacity);
  // Requests a selection: 1 requested (complete is called later with the requester and the chosen
  // path in UTF-8, or null), 0 while another request is pending or its dialog is open.
  int32_t (*request)(void *context, int32_t kind, intptr_t requester, void (*complete)(intptr_t, const char *));
  // Withdraws the request: one not taken up yet goes, an open dialog's answer reaches no one.
  void (*withdraw)(void *context);
};

// What the player answers for the binding; installed by the player at start.
struct WjsPlayerHost {
  // The "ExtApp" setting: 1 when starting other programs is allowed at all.
  int32_t (*extAppAllowed)(void *context);
  // Puts the question (the text "Start %s ?") to the user: 1 asked (the answer
  // comes through Wjs_AnswerStartQuestion, possibly from inside this call), 0
  // it cannot be asked.
  int32_t (*askStart)(void *context, const char *question, const char *program);
  // Tells the user about a refused or failed start (WJS_NOTE_*).
  void (*notify)(void *context, int32_t note, const char *program);
  // The "LocationDevTimeOut" setting in milliseconds.
  int32_t locationTimeoutMs;
  void *context;
  // The file selection; null: none (selectFile gives undefined, getItems(null) lists nothing).
  const WjsFileSelection *files = nullptr;
  // A one-shot of the player's engine timers: its id (0 when none could be armed); cancel takes it
  // back, before it fires or from its callback (which frees its slot).
  intptr_t (*setTimer)(void *context, int32_t delayMs, void (*callback)(void *), void *data) = nullptr;
  void (*cancelTimer)(void *context, intptr_t id) = nullptr;
};
// The player host installed, or null.
const WjsPlayerHost *Wjs_GetPlayerHost();

void Wjs_SetPlayerHost(const WjsPlayerHost *host);
// The user's answer to the open question (1 yes); ignored when no question is
// open.
void Wjs_AnswerStartQuestion(int32_t yes);
// 1 when the user said yes for this program, 0 when the setting forbids it or
// the user said no (the refusal told to the user), -2 while the question is
// open.
int32_t Wjs_AskToStart(intptr_t hostWord, const char *program, int32_t programLength);
// The check before a registered method is called: the library's own program
// start ("wm_System" "execApplication") asks as Wjs_AskToStart does, with its
// first argument; every other method gives 1.
int32_t Wjs_GateLibraryMethod(const WjsNode *owner, const WjsNode *method, intptr_t hostWord, int32_t count,
                              const HostValue *arguments);

// The file the library is loaded from (tests give a path); null: the player's
// places (Wjs_FindHostextLibrary).
void Wjs_SetHostextLibraryName(const char *fileName);
// Where the player loads the library from: "libhostext.so" in the program's
// folder, else in the data root, else that file name on the system's library
// search path. A file that others could replace (it or its folder writable by
// group or others, or owned by another user than this one or root) is passed
// over. 1 with the path or name written, 0 when it does not fit.
int32_t Wjs_FindHostextLibrary(char *path, int32_t capacity);
// The path of the library in a folder into path: 1 when it fits and the file
// may be loaded (Os_LibraryFileIsTrusted), else 0.
int32_t Wjs_HostextPathIn(const char *folder, int32_t folderLength, char *path, int32_t capacity);
// Loads the library once and initialises it; 1 when loaded, 0 when the player
// runs without it.
int32_t Wjs_LoadHostext(PlayerApp *app);
// Registers the library's objects in the player's registry: how many were
// registered.
int32_t Wjs_BindHostextObjects(PlayerApp *app);
// Registers the library's objects in a registry: how many were registered; the
// first object whose path is not 1-127 bytes or fails to register ends the
// binding.
int32_t Wjs_BindHostextObjectsTo(WjsRegistry *registry);
// Finalises and unloads the library and frees the player's registry.
void Wjs_UnloadHostext();
int32_t Wjs_IsHostextLoaded();
void Wjs_InitHostextLocation(PlayerApp *app);
void Wjs_FinishHostextLocation();
// One second of the location device's idle countdown, from the player's tick: a running countdown
// drops by 1,000 ms (to nothing at once while the player is hidden) and, once below 1, the device
// is finished. A stopped one (0) stays stopped until the library re-arms it.
void Wjs_CountDownHostextLocation(int32_t hidden);
// The countdown's ms left (0: stopped).
int32_t Wjs_HostextLocationCountdown();
// The library's text charset: UTF-8 (35).
int32_t Wjs_LibraryCharset();

// Registers the player's own objects below `widget`: widget.system (getProperty,
// setProperty, execApplication) with its power, wireless and sound objects, whose
// members reach the library through the wrappers, and its three media folders
// (widgetpkg/media_folders.h). 1, or 0 at the first failure.
int32_t Wjs_RegisterViewObjects(WjsRegistry *registry, PlayerApp *app);
// Registers the objects of the user's own data below `widget`: widget.calendar
// (widgetpkg/calendar_object.h) and widget.location (widgetpkg/location_object.h).
// 1, or 0 at the first failure.
int32_t Wjs_RegisterPersonalObjects(WjsRegistry *registry, PlayerApp *app);

// ---- Export wrappers (the default when the library or the export is missing
// is given last) ----
int32_t Wjs_CallGetPropertyInfo(intptr_t userWord, intptr_t hostWord, const char *name, char *buffer,
                                int32_t *length);  // -1
int32_t Wjs_CallSetPropertyInfo(intptr_t userWord, intptr_t hostWord, const char *name, const char *value,
                                int32_t valueLength);  // -1
// 1 started; 0 not started (forbidden, declined or failed, the user told); -2
// the question is open: call again; -1 without the library or its export.
int32_t Wjs_CallExecApplication(intptr_t userWord, intptr_t hostWord, const char *program, int32_t programLength,
                                const char *arguments, int32_t argumentsLength);
int32_t Wjs_CallPowerCharging(intptr_t userWord, intptr_t hostWord);  // 0
int32_t Wjs_CallPowerRemaining(intptr_t userWord, intptr_t hostWord,
                               int32_t *value);                           // 0
int32_t Wjs_CallWirelessAvailable(intptr_t userWord, intptr_t hostWord);  // 0
int32_t Wjs_CallWirelessSignal(intptr_t userWord, intptr_t hostWord,
                               int32_t *value);                    // 0
int32_t Wjs_CallSoundMuted(intptr_t userWord, intptr_t hostWord);  // 0
int32_t Wjs_CallSoundVolume(intptr_t userWord, intptr_t hostWord,
                            int32_t *value);                          // 0
int32_t Wjs_CallLocationMeasurable(intptr_t app, intptr_t hostWord);  // 0
int32_t Wjs_CallLocationGetInfo(intptr_t app, LocationInfo *info);    // 0
int32_t Wjs_CallCalendarStart(intptr_t userWord, intptr_t hostWord, const TimeStamp *start, const TimeStamp *end,
                              int32_t withoutRecurrences,
                              intptr_t *enumeration);  // 0
int32_t Wjs_CallCalendarNext(intptr_t userWord, intptr_t hostWord, intptr_t enumeration,
                             CalendarEvent *event);  // 0
void Wjs_CallCalendarEnd(intptr_t userWord, intptr_t hostWord, intptr_t enumeration);
int32_t Wjs_CallCalendarSet(intptr_t userWord, intptr_t hostWord,
                            CalendarEvent *event);  // 0
void Wjs_CallCalendarRemove(intptr_t userWord, intptr_t hostWord, int32_t uid);
int32_t Wjs_CallCalendarGetRepeat(intptr_t userWord, intptr_t hostWord, int32_t uid,
                                  CalendarRepeat *repeat);  // 0
int32_t Wjs_CallCalendarSetRepeat(intptr_t userWord, intptr_t hostWord, int32_t uid,
                                  const CalendarRepeat *repeat);  // 0
