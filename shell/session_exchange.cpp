/*
 * Shares a four-byte id between two processes through named mappings, and answers the extension
 * library's requests on behalf of the player. Ses_Open fills the one g_exchange with a mapping,
 * view and mutex per direction; Ses_ReadId works only between that and Ses_Close.
 * App_InstallHostextHost records the application in g_hostApp and hands the library a table of
 * callbacks. Questions and notices then reach the main dialog as WM_DESK_HOSTEXT messages, and the
 * user's answer comes back through app->hostextAnswer.
 */
#include "shell/session_exchange.h"

#include <cstring>

#include "platform/os_paths.h"
#include "platform/os_window.h"
#include "shell/desktop_dialog.h"
#include "shell/player_app.h"
#include "shell/ui_helpers.h"
#include "widgetpkg/hostext_binding.h"

namespace {

SessionExchange g_exchange = {};
// The application object the extension library's callbacks talk to (App_InstallHostextHost).
PlayerApp* g_hostApp = nullptr;

// Tests each mutex, view and mapping by itself, so it can also undo an opening that stopped
// halfway. Views are unmapped before the mappings under them are closed.
void CloseAll(SessionExchange* s) {
  if (s->toBrowserMutexOpen) Os_CloseNamedMutex(&s->toBrowserMutex);
  if (s->toWidgetMutexOpen) Os_CloseNamedMutex(&s->toWidgetMutex);
  s->toBrowserMutexOpen = s->toWidgetMutexOpen = 0;
  if (s->toBrowserView != nullptr) Os_UnmapNamedView(s->toBrowserView, SES_MAPPING_BYTES);
  if (s->toWidgetView != nullptr) Os_UnmapNamedView(s->toWidgetView, SES_MAPPING_BYTES);
  s->toBrowserView = s->toWidgetView = nullptr;
  if (s->toBrowser.fd >= 0) Os_CloseNamedMapping(&s->toBrowser);
  if (s->toWidget.fd >= 0) Os_CloseNamedMapping(&s->toWidget);
  s->toBrowser = OsNamedMapping{};
  s->toWidget = OsNamedMapping{};
  s->widgetSide = 0;
}

}  // namespace

// Lowest byte first, whatever the machine's byte order: 01 02 00 00 gives 1 + 2 * 256 = 513. The
// casts come before the shifts so that a high top byte is not shifted into a sign bit.
uint32_t Ses_DecodeId(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

const SessionExchange* Ses_GetExchange() { return &g_exchange; }

int32_t Ses_Open() {
  SessionExchange* s = &g_exchange;
  // This mutex is the last thing opened, so its flag stands for the whole exchange being ready.
  // Keep it last if steps are added.
  if (s->toWidgetMutexOpen) return 1;
  CloseAll(s);
  bool ok = Os_CreateNamedMapping(SES_MAP_TO_BROWSER, SES_MAPPING_BYTES, &s->toBrowser) == 1 &&
            Os_CreateNamedMapping(SES_MAP_TO_WIDGET, SES_MAPPING_BYTES, &s->toWidget) == 1;
  if (ok) {
    s->toBrowserView = static_cast<uint8_t*>(Os_MapNamedView(&s->toBrowser));
    s->toWidgetView = static_cast<uint8_t*>(Os_MapNamedView(&s->toWidget));
    ok = s->toBrowserView != nullptr && s->toWidgetView != nullptr;
  }
  if (ok) {
    s->toBrowserMutexOpen = Os_CreateNamedMutex(SES_MUTEX_TO_BROWSER, &s->toBrowserMutex) == 1 ? 1 : 0;
    ok = s->toBrowserMutexOpen == 1;
  }
  if (ok) {
    s->toWidgetMutexOpen = Os_CreateNamedMutex(SES_MUTEX_TO_WIDGET, &s->toWidgetMutex) == 1 ? 1 : 0;
    ok = s->toWidgetMutexOpen == 1;
  }
  if (!ok) {
    CloseAll(s);
    return 0;
  }
  char path[4096];
  // A module path without the mark, or one that cannot be read, leaves the process on the browser
  // side.
  s->widgetSide = Os_GetModulePath(path, sizeof path) > 0 && std::strstr(path, SES_WIDGET_SIDE_MARK) != nullptr ? 1 : 0;
  return 1;
}

int32_t Ses_Close() {
  CloseAll(&g_exchange);
  return 1;
}

// Both mutex flags being set implies that both views are mapped, because Ses_Open maps them first.
// On failure *out is left untouched.
int32_t Ses_ReadId(uint32_t* out) {
  SessionExchange* s = &g_exchange;
  if (out == nullptr || !s->toWidgetMutexOpen || !s->toBrowserMutexOpen) return 0;
  // Mutex and view must be chosen by the same side, or the id would be read under the other
  // direction's lock.
  OsNamedMutex* mutex = s->widgetSide == 1 ? &s->toWidgetMutex : &s->toBrowserMutex;
  const uint8_t* view = s->widgetSide == 1 ? s->toWidgetView : s->toBrowserView;
  // The UI thread waits a little only: a peer that holds the mutex for longer leaves no id.
  if (Os_WaitNamedMutex(mutex, SES_READ_WAIT_MS) != 1) return 0;
  *out = Ses_DecodeId(view);
  Os_ReleaseNamedMutex(mutex);
  return 1;
}

void App_OpenSessionExchange(PlayerApp* /*app*/) { Ses_Open(); }
void App_CloseSessionExchange(PlayerApp* /*app*/) { Ses_Close(); }

// ---- The extension library's callbacks ----

namespace {

// A missing application counts as a refusal.
bool ExtAppAllowed(PlayerApp* app) { return app != nullptr && app->settings.extApp != 0; }

int32_t HostExtAppAllowed(void* context) { return ExtAppAllowed(static_cast<PlayerApp*>(context)) ? 1 : 0; }

// The start question is asked from inside a script's step. The desktop's box is shown later, from
// the message loop, so that no nested loop runs under the engine; the binding's caller keeps asking
// (and waiting) until the answer is handed back. One question is open at a time (the binding's rule),
// so one copy of its program name does.
char g_askedProgram[256];

// Runs later from the message loop, when another application or none may be installed, hence the
// comparison with g_hostApp. That case is still answered, with 0, because the binding's caller
// waits for an answer.
void AskPostedQuestion(void* context) {
  PlayerApp* app = g_hostApp;
  if (app == nullptr || context != app) {
    Wjs_AnswerStartQuestion(0);
    return;
  }
  // The same non-zero word passed twice is how Wjs_AskHostCallback recognises the library's own
  // call.
  const intptr_t word = reinterpret_cast<intptr_t>(app);
  Wjs_AnswerStartQuestion(Wjs_AskHostCallback(word, word, g_askedProgram));
}

// Returns 1 when the question was posted, which is not yet consent; the answer follows through
// Wjs_AnswerStartQuestion.
int32_t HostAskStart(void* context, const char* /*question*/, const char* program) {
  PlayerApp* app = static_cast<PlayerApp*>(context);
  if (app == nullptr || app != g_hostApp || app->mainDialog == 0 || program == nullptr) return 0;
  // The name is copied because the box is shown after this call has returned. At most 255 bytes
  // are kept, so a name of 300 is cut and still ends in a NUL.
  size_t n = 0;
  while (n + 1 < sizeof g_askedProgram && program[n] != 0) ++n;
  std::memcpy(g_askedProgram, program, n);
  g_askedProgram[n] = '\0';
  return Os_PostCallToUiThread(app->mainDialog, AskPostedQuestion, app) == 1 ? 1 : 0;
}

// A restricted start is reported without the program's name; every other note goes through
// Wjs_NotifyHostCallback, which sends nothing for a null context.
void HostNotify(void* context, int32_t note, const char* program) {
  PlayerApp* app = static_cast<PlayerApp*>(context);
  if (note == WJS_NOTE_START_RESTRICTED) {
    if (app != nullptr && app->mainDialog != 0) Os_SendMessage(app->mainDialog, WM_DESK_HOSTEXT, 0, 0);
    return;
  }
  const intptr_t word = reinterpret_cast<intptr_t>(context);
  Wjs_NotifyHostCallback(word, word, program);
}

// The media folders' file selection over the player's one file-picker request.
int32_t HostMediaFolder(void* /*context*/, int32_t kind, char* out, int32_t capacity) {
  return Ui_FilePickFolder(kind, out, capacity);
}
int32_t HostRequestFile(void* context, int32_t kind, intptr_t requester, void (*complete)(intptr_t, const char*)) {
  return Ui_RequestFilePick(static_cast<PlayerApp*>(context), kind, requester, complete);
}
void HostWithdrawFile(void* context) { Ui_WithdrawFilePick(static_cast<PlayerApp*>(context)); }
// The library's folder kinds are passed to the file picker unconverted, so the two sets of values
// must stay equal.
static_assert(FILE_PICK_IMAGE == WJS_FOLDER_IMAGE && FILE_PICK_MOVIE == WJS_FOLDER_MOVIE &&
              FILE_PICK_MUSIC == WJS_FOLDER_MUSIC);
const WjsFileSelection kFileSelection = {
    .folder = HostMediaFolder, .request = HostRequestFile, .withdraw = HostWithdrawFile};

// widget.location's five-second one-shot, on the engine timers.
intptr_t HostSetTimer(void* context, int32_t delayMs, void (*callback)(void*), void* data) {
  PlayerApp* app = static_cast<PlayerApp*>(context);
  // Without an application no timer is set and the id is 0.
  return app != nullptr ? App_TimerSet(&app->timers, delayMs, callback, data) : 0;
}
void HostCancelTimer(void* context, intptr_t id) {
  PlayerApp* app = static_cast<PlayerApp*>(context);
  if (app != nullptr) App_TimerCancel(&app->timers, id);
}

}  // namespace

// The dialog message's first parameter tells the cases apart: 0 reports a start blocked by the
// setting, 1 asks the user, and 2, sent by Wjs_NotifyHostCallback, is a notice.
int32_t Wjs_AskHostCallback(intptr_t first, intptr_t second, const char* text) {
  PlayerApp* app = g_hostApp;
  const bool allowed = ExtAppAllowed(app);
  // Only the library's own calls ask; any other call still obeys the setting.
  if (first != second || first == 0) return allowed ? 1 : 0;
  if (!allowed) {
    if (app != nullptr && app->mainDialog != 0) Os_SendMessage(app->mainDialog, WM_DESK_HOSTEXT, 0, 0);
    return 0;
  }
  // Cleared before asking, so that an earlier consent cannot carry over: with no main dialog, or a
  // box that sets no answer, the result is 0. The answer is read as soon as the send returns, so
  // the handler must have stored it by then.
  app->hostextAnswer = 0;
  if (app->mainDialog != 0) Os_SendMessage(app->mainDialog, WM_DESK_HOSTEXT, 1, reinterpret_cast<intptr_t>(text));
  return app->hostextAnswer == 1 ? 1 : 0;
}

// The result is 1 in every case, whether or not a message was sent.
int32_t Wjs_NotifyHostCallback(intptr_t first, intptr_t second, const char* text) {
  if (first != second || first == 0) return 1;
  PlayerApp* app = g_hostApp;
  if (app != nullptr && app->mainDialog != 0)
    Os_SendMessage(app->mainDialog, WM_DESK_HOSTEXT, 2, reinterpret_cast<intptr_t>(text));
  return 1;
}

// Passing null withdraws the host: questions already posted are then answered with 0.
void App_InstallHostextHost(PlayerApp* app) {
  g_hostApp = app;
  if (app == nullptr) {
    Wjs_SetPlayerHost(nullptr);
    return;
  }
  // The location timeout is read here once, so a changed setting needs another install to take
  // effect, whereas extApp is looked up at each call.
  const WjsPlayerHost host = {.extAppAllowed = HostExtAppAllowed,
                              .askStart = HostAskStart,
                              .notify = HostNotify,
                              .locationTimeoutMs = app->settings.locationDevTimeOut,
                              .context = app,
                              .files = &kFileSelection,
                              .setTimer = HostSetTimer,
                              .cancelTimer = HostCancelTimer};
  Wjs_SetPlayerHost(&host);
}
