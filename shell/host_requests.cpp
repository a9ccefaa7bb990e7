#include "shell/host_requests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/port/wide_text.h"
#include "platform/os_window_tree.h"
#include "shell/desktop_dialog.h"
#include "shell/os_services.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"
#include "shell/widget_windows.h"
#include "widgetpkg/package_checks.h"
#include "widgetpkg/widget_view_runtime.h"
#include "widgetpkg/zip_archive.h"

namespace {

constexpr int32_t STR_PAGE_TOO_LARGE = 345, STR_MEMORY_CLOSED = 347, STR_ALERT = 415;

int32_t (*g_freeMemory)(int64_t* out) = App_GetFreeMemory;

PlayerApp* AppOf(const AppRequestContext* context) {
  return context != nullptr ? App_FromBrowser(context->browser) : nullptr;
}

// The widget window that shows an engine window, or 0.
OsWindow WidgetWindowOf(const WindowRecord* view) {
  const OsWindow window = view != nullptr ? static_cast<OsWindow>(view->hostContext) : 0;
  return Wwin_GetRecord(window) != nullptr ? window : 0;
}

void Complete(AppRequestContext* context, HostRequest* request, HostResult* result) {
  Brw_CompleteRequest(context->browser, request, result);
}

// A text of an atom, for the runtime's address rules.
const char* AtomText(Atom atom, int32_t* length) {
  *length = atom != nullptr ? Atom_Length(atom) : 0;
  return atom != nullptr ? Atom_Text(atom) : "";
}

// Tells a widget window that it is closed for lack of memory, once: the window, which the caller
// destroys once its request is complete (the widget's scripts, which may be what holds the memory,
// go with its engine window), or 0 when the window was closing already. A script that keeps
// allocating keeps the memory notices coming until its window is gone; a closing window has been
// told.
OsWindow CloseForMemory(OsWindow window) {
  const WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || rec->state >= WWIN_REMOVING) return 0;
  Wwin_ReportError(window, STR_MEMORY_CLOSED);
  return Wwin_GetRecord(window) != nullptr ? window : 0;
}

int32_t IsMemoryNotice(HostRequest* request, intptr_t) {
  return request->kind == REQ_NOTIFY &&
                 (request->notify.code == NOTIFY_MEMORY_LOW || request->notify.code == NOTIFY_MEMORY_LOW_IMAGES)
             ? 1
             : 0;
}

// Destroys a widget window closed for lack of memory (its request complete). The memory notices
// still queued were raised before its memory went back: they go too, so that the close is told once.
void DestroyForMemory(PlayerApp* app, OsWindow window) {
  Wwin_Destroy(window);
  const RequestFilter notices = {
      .kind = FILTER_TEST, .word1 = 0, .word2 = reinterpret_cast<intptr_t>(&IsMemoryNotice), .word3 = 0};
  if (app != nullptr) Brw_CancelByFilter(&app->browser, &notices);
}

// The memory notice for a widget view (or the focused widget window), else the box over the dialog:
// the widget window to destroy (CloseForMemory), or 0.
OsWindow ReportMemory(PlayerApp* app, WindowRecord* view) {
  OsWindow window = WidgetWindowOf(view);
  if (window == 0 && app != nullptr) window = Wwin_FindFocused(app);
  if (window != 0) return CloseForMemory(window);
  Ui_MessageBox(app != nullptr ? app->mainDialog : 0, UI_KIND_ERROR, STR_INSUFFICIENT_MEMORY, nullptr, nullptr,
                nullptr, 0);
  return 0;
}

bool HasHandler(PlayerApp* app, OsWindow window, const char* path) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (app == nullptr || app->widgetRuntime == nullptr || rec == nullptr || rec->view == nullptr) return false;
  return Wgt_HasEventHandler(app->widgetRuntime, rec->view, path) != 0;
}

// The words of a runtime request (its argument block), or null.
const uintptr_t* Words(const HostRequest* request) {
  return reinterpret_cast<const uintptr_t*>(request->argument);
}

// The load events of a widget window: the window to destroy for lack of memory (CloseForMemory), or 0.
OsWindow LoadProgress(PlayerApp* app, HostRequest* request) {
  const OsWindow window = WidgetWindowOf(request->window.window);
  if (window == 0) return 0;
  const intptr_t code = request->window.code;
  OsWindow closing = 0;
  if (code == WWIN_LOAD_STARTED) {
    int64_t free = 0;
    if (g_freeMemory(&free) != 0 && free < APP_LOAD_MEMORY_FLOOR) {
      closing = CloseForMemory(window);
    } else if (Wwin_GetStartupOption(window) != 0 && app != nullptr) {
      app->lastActiveWidget = window;
    }
  } else if (code == WWIN_LOAD_FINISHED) {
    Wwin_ResizeToWidget(window);
  }
  // The window may have been reported and closed above; it is asked again.
  if (closing == 0 && Wwin_GetRecord(window) != nullptr) Wwin_OnLoadProgress(window, static_cast<int32_t>(code));
  return closing;
}

// A widget file refused for a damaged member of the package or for the package's inflation budget:
// a package installed before its members were checked, or changed since. The user is told once per
// widget window, with the player's message for a damaged widget and the package check's own reason;
// the loads that fail after it stay quiet.
bool IsPackageFault(intptr_t code) { return code == WPKG_MALFORMED || code == WPKG_OVER_BUDGET; }

void ReportPackageFault(PlayerApp* app, const HostRequest* request) {
  const OsWindow window = WidgetWindowOf(request->loadError.window);
  WidgetWindowRecord* rec = window != 0 ? Wwin_GetRecord(window) : nullptr;
  if (rec != nullptr) {
    if (rec->packageFaultTold != 0) return;
    rec->packageFaultTold = 1;
  }
  const char* reason = request->loadError.code == WPKG_OVER_BUDGET ? kWpkgMsgInflatesTooMuch : kWpkgMsgDamagedMember;
  std::fprintf(stderr, "tobrel: a widget file cannot load (%d): %s\n", static_cast<int>(request->loadError.code),
               reason);
  Ui_Message(app != nullptr ? app->mainDialog : 0, UI_KIND_ERROR, STR_WIDGET_DAMAGED);
}

}  // namespace

void App_SetFreeMemoryQuery(int32_t (*query)(int64_t* out)) { g_freeMemory = query != nullptr ? query : App_GetFreeMemory; }

int32_t App_LoadErrorString(intptr_t code) {
  struct Row {
    intptr_t low, high;
    int32_t stringId;
  };
  static const Row ROWS[] = {
      {-600, -600, 345}, {-597, -597, 346}, {-300, -300, 301}, {-299, -299, 302}, {-200, -197, 316},
      {-196, -193, 315}, {-192, -192, 340}, {-191, -191, 344}, {-190, -189, 343}, {-188, -187, 341},
      {-184, -182, 342}, {-6, -6, -1},
  };
  // -1, a load that failed for no reason of its own, shows nothing: it is no lack of memory, and a
  // widget is not closed for a frame that could not load.
  for (const Row& row : ROWS)
    if (code >= row.low && code <= row.high) return row.stringId;
  return 0;
}

int32_t App_ShowAlert(AppRequestContext* context, HostRequest* request, HostResult* result) {
  PlayerApp* app = AppOf(context);
  const MemHandle message = request->dialog.message;
  const char* text = message != nullptr ? static_cast<const char*>(Mem_Lock(message)) : "";
  const int32_t length = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
  // length + 1 wide units always hold the text's UTF-16 form.
  auto* wide = static_cast<char16_t*>(std::calloc(static_cast<size_t>(length) + 1, sizeof(char16_t)));
  if (wide != nullptr && length > 0) Cs_Utf8ToWideBuf(text, length, wide, length + 1);
  if (message != nullptr) Mem_Unlock(message);
  if (wide == nullptr) return 0;  // left: the request gets its default completion
  OsWindow owner = Os_GetFocus();
  if (owner == 0 && app != nullptr) owner = app->mainDialog;
  Ui_MessageBox(owner, UI_KIND_TEXT, 0, App_GetString(STR_ALERT), wide, nullptr, 0);
  std::free(wide);
  Complete(context, request, result);
  return 1;
}

int32_t App_ReportLoadError(AppRequestContext* context, HostRequest* request, HostResult* result) {
  const int32_t stringId = App_LoadErrorString(request->loadError.code);
  PlayerApp* app = AppOf(context);
  OsWindow closing = 0;
  if (IsPackageFault(request->loadError.code)) {
    ReportPackageFault(app, request);
  } else if (stringId == -1) {
    closing = ReportMemory(app, request->loadError.window);
  } else if (stringId > 0) {
    Ui_MessageBox(app != nullptr ? app->mainDialog : 0, UI_KIND_WARNING, stringId, nullptr, nullptr, nullptr, 0);
  }
  // The request names the engine window: it is completed before the window goes.
  Complete(context, request, result);
  if (closing != 0) DestroyForMemory(app, closing);
  return 1;
}

int32_t App_HandleDisplayModeRequest(AppRequestContext* context, HostRequest* request, HostResult* /*result*/) {
  PlayerApp* app = AppOf(context);
  const uintptr_t* words = Words(request);
  if (app == nullptr || words == nullptr) return 0;
  const OsWindow window = WidgetWindowOf(reinterpret_cast<WindowRecord*>(words[0]));
  if (window == 0) return 0;
  switch (words[1]) {
    case 1:
      if (HasHandler(app, window, "widget.onrestore")) Desk_Float(app, window);
      break;
    case 2:
      if (Wwin_FindOtherMaximized(app, window) != 0 ||
          App_TestUiFlags(app, UI_MESSAGE_BOX | UI_MODAL_DIALOG | UI_ARGUMENT_PENDING) != 0) {
        if (HasHandler(app, window, "widget.ondock")) Desk_Dock(app, window, 1);
      } else if (HasHandler(app, window, "widget.onmaximize")) {
        Desk_Maximize(app, window);
      }
      break;
    case 3:
      if (HasHandler(app, window, "widget.ondock")) Desk_Dock(app, window, Wwin_FindOtherMaximized(app, window) != 0);
      break;
    default: break;
  }
  return 1;
}

int32_t App_HandleCustomRequest(AppRequestContext* context, HostRequest* request, HostResult* result) {
  PlayerApp* app = AppOf(context);
  const uintptr_t* words = Words(request);
  switch (request->kind) {
    case WGT_REQ_DISPLAY_READY:
      if (words != nullptr) {
        const OsWindow window = WidgetWindowOf(reinterpret_cast<WindowRecord*>(words[0]));
        if (window != 0) {
          const bool pending = Wwin_IsFirstShowPending(window) != 0;
          Wwin_ClearFirstShow(window);
          // The dock bar shows a window whose first show has come; without one it is shown here.
          if (pending && app != nullptr && app->dockBar == 0 && Wwin_MayShow(window) != 0 &&
              static_cast<uint32_t>(Wwin_GetMode(window)) == WWIN_FLOATING)
            Wwin_SetPos(window, 0, 0, 0, 0, 0,
                        OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
          Wwin_RefreshView(window);
        }
      }
      break;
    case WGT_REQ_DISPLAY_MODE: App_HandleDisplayModeRequest(context, request, result); break;
    case WGT_REQ_UPDATE_STATE:
      if (app != nullptr && words != nullptr) app->customValue = static_cast<intptr_t>(words[0]);
      break;
    case WGT_REQ_UPDATE_USERID:
      if (app != nullptr) {
        app->customCounter++;
        if (words != nullptr && app->widgetRuntime != nullptr)
          Wgt_SetUpdateAnswer(app->widgetRuntime, static_cast<intptr_t>(words[0]), "", 0);
      }
      break;
    default: break;
  }
  Complete(context, request, result);
  return 1;
}

void App_ResetCustomState(PlayerApp* app, int32_t counterStart) {
  if (app == nullptr) return;
  app->customCounter = counterStart;
  app->customValue = -1;
  app->updateCheckDelay = 0;
  app->updateCheckDue = 0;
}
int32_t App_GetCustomCounter(PlayerApp* app) { return app != nullptr ? app->customCounter : 0; }
intptr_t App_GetCustomValue(PlayerApp* app) { return app != nullptr ? app->customValue : 0; }

int32_t App_HandleHostRequest(RequestHandler* handler, HostRequest* request, HostResult* result) {
  if (handler == nullptr || handler->context == nullptr || request == nullptr || result == nullptr) return 0;
  // The handler's context is the application object; the parts work over its request context.
  auto* app = static_cast<PlayerApp*>(handler->context);
  AppRequestContext contextRecord{&app->browser, &app->widgets};
  AppRequestContext* context = &contextRecord;
  App_SetUiFlag(app, UI_ANSWERING_REQUEST, 1);
  WidgetRuntime* runtime = app->widgetRuntime;
  bool complete = true;  // false: left to the host driver's default completion
  OsWindow closing = 0;  // a widget window closed for lack of memory, destroyed once the request is complete
  switch (request->kind) {
    case REQ_NAVIGATE: {
      FrameRecord* frame = request->navigate.frame;
      int32_t length = 0;
      const char* url = AtomText(request->navigate.request.url, &length);
      const WgtNavDecision decision =
          runtime != nullptr && frame != nullptr
              ? Wgt_AnswerNavigate(runtime, frame->window, frame->parent == nullptr ? 1 : 0, url, length,
                                   request->navigate.request.flags, request->navigate.request.flags2)
              : WGT_NAV_LEAVE;
      if (decision != WGT_NAV_LEAVE) result->answer = decision == WGT_NAV_ACCEPT ? 1 : 0;
      break;
    }
    case REQ_LOAD_URL: result->answer = app->settings.netAccessEffective != 0 ? 1 : 0; break;
    case REQ_HISTORY_GO: result->answer = 1; break;
    case REQ_START: {
      const FetchRecord* fetch = request->start.fetch;
      const uint32_t flags = fetch != nullptr ? fetch->requestFlags : 0;
      result->answer = request->start.method == 3 && request->start.postBody != nullptr &&
                               (flags & (0xc000u | 0x30000u)) != 0
                           ? 1
                           : 0;
      break;
    }
    case REQ_REDIRECT: {
      int32_t fromLength = 0, toLength = 0;
      const char* from = AtomText(request->redirect.oldUrl, &fromLength);
      const char* to = AtomText(request->redirect.newUrl, &toLength);
      result->answer = Wgt_AnswerNavigation(runtime, from, fromLength, to, toLength);
      break;
    }
    case 6:
    case REQ_XHR:
    case REQ_WINDOW_CLOSE: result->answer = 1; break;
    case 8: result->answer = 0; break;
    case REQ_ALERT: complete = false; App_ShowAlert(context, request, result); break;
    case REQ_CONFIRM:
    case REQ_PLUGIN:
    case 19:
    case REQ_HOST_CONTENT_PROGRESS:
    case REQ_HTTP_EVENT:
    case REQ_LOAD_STATE: break;  // completed with the default answer
    case REQ_PROMPT:
      result->answer = 0;
      result->value = 0;
      break;
    case REQ_OPEN_WINDOW: {
      FrameRecord* frame = request->openWindow.frame;
      int32_t length = 0;
      const char* url = AtomText(request->openWindow.url, &length);
      if (runtime != nullptr && frame != nullptr)
        Wgt_AnswerOpenWindow(runtime, frame->window, frame->parent != nullptr ? 1 : 0,
                             static_cast<int32_t>(request->openWindow.mode), url, length);
      result->answer = 0;
      result->value = 0;
      break;
    }
    case REQ_CLOSE_WINDOW: {
      WindowRecord* view = request->window.window;
      const OsWindow window = WidgetWindowOf(view);
      const int32_t atOnce = runtime != nullptr && view != nullptr ? Wgt_FireRemoveEvent(runtime, view) : 1;
      if (window != 0 && atOnce == 1) {
        // The request names the engine window that goes with the widget window: it is completed
        // (and so released) first, so that nothing refers to the freed window afterwards.
        Complete(context, request, result);
        complete = false;
        Wwin_Destroy(window);
      }
      break;
    }
    case REQ_FRAME_EVENT: {
      const OsWindow window = WidgetWindowOf(request->frameEvent.window);
      if (request->frameEvent.code == 1 && window != 0) Wwin_ApplyConfigSize(window);
      break;
    }
    case REQ_WINDOW_EVENT: closing = LoadProgress(app, request); break;
    case REQ_LOAD_ERROR: complete = false; App_ReportLoadError(context, request, result); break;
    case REQ_NOTIFY:
      if (request->notify.code == NOTIFY_MEMORY_LOW || request->notify.code == NOTIFY_MEMORY_LOW_IMAGES) {
        closing = ReportMemory(app, request->notify.window);
      } else if (request->notify.code == NOTIFY_PROGRESS) {
        Ui_MessageBox(app->mainDialog, UI_KIND_WARNING, STR_PAGE_TOO_LARGE, nullptr, nullptr, nullptr, 0);
      }
      break;
    default:
      if (request->kind >= REQ_BUILTIN_KINDS && (request->flags & REQ_CUSTOM) != 0) {
        complete = false;
        App_HandleCustomRequest(context, request, result);
      } else {
        complete = false;  // kinds 3, 7, 9, 10, 15, 20, 21, 28, 29, 31, 32, 34-36: left
      }
      break;
  }
  if (complete && request->kind != REQ_KIND_FREE) Complete(context, request, result);
  if (closing != 0) DestroyForMemory(app, closing);
  App_SetUiFlag(app, UI_ANSWERING_REQUEST, 0);
  return 0;
}
