// The desktop dialog as the program has it until it is built: a hidden window that wakes the engine
// on socket events, shows the player again, installs the packages of the data root's folders at its
// start, installs and opens the pending argument, opens a widget in a window over the work area, and
// puts the extension library's questions to the user. Host requests keep their default answers; the
// load events of a widget view and the runtime's word that the view may be shown reach its widget
// window. (The application object's tests, which fake the widget windows, have their own.)
#include <cstdio>
#include <cstring>

#include "browser/request_queue.h"
#include "browser/services/shell.h"
#include "foundation/port/wide_text.h"
#include "platform/os_window_tree.h"
#include "shell/desktop_dialog.h"
#include "shell/desktop_install.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"
#include "shell/widget_windows.h"

// The load events of a widget view and the runtime's word that the view may be shown reach its
// widget window (the view's host context): its lifecycle follows the loads, and a view that may be
// shown is refreshed.
int32_t App_HandleHostRequest(RequestHandler* handler, HostRequest* request, HostResult* /*result*/) {
  if (handler == nullptr || handler->context == nullptr || request == nullptr) return 0;
  WindowRecord* view = nullptr;
  if (request->kind == REQ_WINDOW_EVENT) {
    view = request->window.window;
  } else if (request->kind == WGT_REQ_DISPLAY_READY && request->argument != 0) {
    view = reinterpret_cast<WindowRecord*>(*reinterpret_cast<const uintptr_t*>(request->argument));
  }
  const OsWindow window = view != nullptr ? static_cast<OsWindow>(view->hostContext) : 0;
  if (Wwin_GetRecord(window) == nullptr) return 0;
  if (request->kind != REQ_WINDOW_EVENT) {
    Wwin_RefreshView(window);
  } else if (request->window.code == WWIN_LOAD_STARTED || request->window.code == WWIN_LOAD_FINISHED) {
    Wwin_OnLoadProgress(window, static_cast<int32_t>(request->window.code));
  }
  return 0;
}

namespace {

const char DESK_CLASS[] = "KvBWidgetDesk";

// Set while the argument of the program's own command line waits: when it opens nothing and no
// widget is open, the player has nothing to show and ends with status 1.
bool g_startArgument = false;

// A widget window over the work area, shown at once.
void OpenWidget(PlayerApp* app, WidgetOpenRequest* request) {
  AppRect area{};
  App_GetWorkArea(&area);
  const WidgetOpenArgs args{request->widgetIndex, request->widgetKey, 0};
  const OsWindow window = App_OpenWidgetWindow(app, &args, area.right - area.left, area.bottom - area.top, 0);
  App_WaitCursor(0);
  if (window == 0) return;
  Wwin_ClearFirstShow(window);
  Wwin_SetPos(window, 0, area.left, area.top, 0, 0,
              OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
}

// The extension library's questions and notes (WM_DESK_HOSTEXT).
intptr_t HostextNote(PlayerApp* app, uintptr_t wParam, intptr_t lParam) {
  const char* program = reinterpret_cast<const char*>(lParam);
  char16_t name[APP_ARGUMENT_UNITS] = {};
  if (program != nullptr) Cs_Utf8ToWideBuf(program, static_cast<int32_t>(std::strlen(program)), name, APP_ARGUMENT_UNITS);
  switch (wParam) {
    case 0: Ui_MessageBox(app->mainDialog, UI_KIND_WARNING, 391, nullptr, nullptr, nullptr, 0); return 0;
    case 1:
      if (Ui_MessageBox(app->mainDialog, UI_KIND_CONFIRM, 396, nullptr, name, nullptr, 0) == UI_ANSWER_YES)
        app->hostextAnswer = 1;
      return 0;
    case 2: Ui_MessageBox(app->mainDialog, UI_KIND_WARNING_ARG, 397, nullptr, name, nullptr, 0); return 0;
    default: return 0;
  }
}

intptr_t DeskProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* app = reinterpret_cast<PlayerApp*>(Os_GetWindowData(window));
  if (app == nullptr) return 0;
  switch (message) {
    case WM_DESK_SOCKET:
      Brw_Wake(&app->browser);
      return 1;
    case WM_DESK_SHOW:
      if (lParam == DESK_SHOW_CODE) App_SetUiFlag(app, UI_HIDDEN, 0);
      return 0;
    case WM_DESK_OPENARG: {
      const int32_t opened = Desk_OnOpenArgument(window);
      if (g_startArgument && opened == 0 && Wwin_Count(app) == 0) {
        std::fprintf(stderr, "tobrel: no widget is open; ending\n");
        Os_PostQuitMessage(1);
      }
      g_startArgument = false;
      return 0;
    }
    case WM_DESK_OPENWIDGET:
      if (lParam != 0) {
        OpenWidget(app, reinterpret_cast<WidgetOpenRequest*>(lParam));
        Ui_FreeBlock(reinterpret_cast<void*>(lParam));
      }
      return 0;
    case WM_DESK_HOSTEXT: return HostextNote(app, wParam, lParam);
    default:
      return 0;
  }
}

}  // namespace

OsWindow Desk_Create(PlayerApp* app) {
  static const int32_t registered = Os_RegisterWindowClass(DESK_CLASS, DeskProc);
  if (registered == 0) return 0;
  OsWindow dialog = Os_CreateWindow(DESK_CLASS, "KvWidgetsPlayer");
  if (dialog == 0) return 0;
  Os_SetWindowData(dialog, reinterpret_cast<intptr_t>(app));
  // At its start the desktop installs what waits in the data root's folders, then the argument.
  app->mainDialog = dialog;
  Desk_InstallPendingPackages(dialog);
  Desk_InstallContentPackages(dialog, app->store, app->policy);
  if (app->pendingArgument == 1) {
    g_startArgument = true;
    Os_PostMessage(dialog, WM_DESK_OPENARG, 0, 0);
  }
  return dialog;
}
