// The least behaviour of later parts of the player that start-up and the engine host call: no
// file-picker request is ever pending, and the desktop dialog is a hidden window that wakes the
// engine on socket events, shows the player again, installs the packages of the data root's
// folders at its start, installs and opens the pending argument, opens a widget in a window over
// the work area, and puts the extension library's questions to the user.
#include <cstdio>
#include <cstring>

#include "foundation/port/wide_text.h"
#include "platform/os_window_tree.h"
#include "browser/request_queue.h"
#include "browser/services/shell.h"
#include "shell/desktop_dialog.h"
#include "shell/desktop_install.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/session_exchange.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"
#include "shell/widget_windows.h"
#include "widgetpkg/hostext_binding.h"
#include "widgetpkg/widget_script_objects.h"

int32_t Ui_ChooseFile(PlayerApp* /*app*/) { return 0; }
void Desk_ActivateMessageBoxes(OsWindow /*dialog*/) {}
// Every host request keeps its default answer until the request handler's parts are in; the load
// events of a widget view and the runtime's word that the view may be shown reach its widget
// window (the view's host context), which then has its page painted.
int32_t App_HandleHostRequest(RequestHandler* handler, HostRequest* request, HostResult* /*result*/) {
  auto* app = handler != nullptr ? static_cast<PlayerApp*>(handler->context) : nullptr;
  if (app == nullptr || request == nullptr) return 0;
  WindowRecord* view = nullptr;
  if (request->kind == REQ_WINDOW_EVENT) {
    view = request->window.window;
  } else if (request->kind == WGT_REQ_DISPLAY_READY && request->argument != 0) {
    view = reinterpret_cast<WindowRecord*>(*reinterpret_cast<const uintptr_t*>(request->argument));
  }
  const OsWindow window = view != nullptr ? static_cast<OsWindow>(view->hostContext) : 0;
  if (Wwin_GetRecord(window) == nullptr) return 0;
  if (request->kind == REQ_WINDOW_EVENT) {
    if (request->window.code == WWIN_LOAD_STARTED || request->window.code == WWIN_LOAD_FINISHED)
      Wwin_OnLoadProgress(window, static_cast<int32_t>(request->window.code));
    if (request->window.code == WWIN_LOAD_FINISHED) Wwin_RepaintAllFrames(&app->browser, view);
  } else {
    Wwin_RepaintAllFrames(&app->browser, view);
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

#include "foundation/port/port_file.h"
#include "foundation/port/port_socket.h"
#include "platform/os_memory.h"
#include "platform/os_paths.h"
#include "widgetpkg/security_policy.h"
#include "security/cert_roots.h"
#include "shell/app_members.h"
#include "shell/app_store.h"
#include "shell/app_startup.h"
#include "shell/gdi_port.h"
#include "shell/view_host.h"
#include "shell/widget_engine.h"

namespace {

void Nothing(PlayerApp* /*app*/) {}

// The engine port: the file table, the socket table, then the socket services.
int32_t NetStartup(PlayerApp* /*app*/) {
  Port_InitFileTable();
  Port_InitSocketTable();
  return Port_NetStartup() == 0 ? 1 : 0;
}
void NetCleanup(PlayerApp* /*app*/) { Port_NetCleanup(); }

// The engine runtime over the application's heap block, with the player's region callbacks and
// growth policy.
int32_t StartRuntime(PlayerApp* app) {
  if (Mem_StartRuntime(app->heapBlock, static_cast<int32_t>(app->heapBlockSize)) == 0) return 0;
  Mem_SetSysOps(&APP_HEAP_SYS_OPS);
  Mem_SetGrowthPolicy(&APP_HEAP_GROWTH_POLICY);
  return 1;
}
// The widget objects' registry lives on the engine heap: it goes before the heap does.
void StopRuntime(PlayerApp* /*app*/) {
  Wjs_FreePlayerRegistry();
  Mem_StopRuntime();
}

// The security policy: the built-in document, or the data root's policy.xml in its place; a refused
// file is said on standard error with its reason.
int32_t NewPolicy(PlayerApp* app) {
  app->policy = Wpol_NewPolicy();
  if (app->policy == nullptr) return 0;
  app->policy->report = [](void*, const char* message) { std::fprintf(stderr, "tobrel: %s\n", message); };
  char root[4096];
  const bool haveRoot = Os_GetDataRoot(root, sizeof root) >= 0;
  if (Wpol_LoadStartupPolicy(app->policy, haveRoot ? root : nullptr) != 0) {
    Wpol_FreePolicy(app->policy);
    app->policy = nullptr;
    return 0;
  }
  return 1;
}
void ReleasePolicy(PlayerApp* app) {
  Wpol_FreePolicy(app->policy);
  app->policy = nullptr;
}

// The drawing port and the view host over it are real; the network gate and the "wav" type wait
// for their parts.
void SetupBrowser(PlayerApp* app) {
  App_SetupDrawingPort(app);
  App_SetupViewHost(app);
}

// The widget runtime builds the browser in place (shell/widget_engine.h); the extension library
// is not found and start-up goes on.
int32_t InitRuntime(PlayerApp* app) { return App_InitWidgetRuntime(app); }

// The certificates the browser's trust list points at; they live as long as the browser.
CertTrustData* g_trustData = nullptr;

void DestroyRuntime(PlayerApp* app) {
  App_DestroyWidgetRuntime(app);
  Cert_FreeTrustData(g_trustData);
  g_trustData = nullptr;
}

// The trust anchors of the browser's secure connections, from the default trust sources (the
// system bundle, then the data root's roots/ folder).
void AddRootCertificates(PlayerApp* app) {
  CertTrustSources sources;
  char folder[4096];
  Cert_DefaultTrustSources(&sources, folder, sizeof folder);
  MemHandle list = nullptr;
  if (Ssl_GetRootCertList(&app->browser.ssl, &list) != 0) return;
  Cert_LoadTrustSources(list, &sources, &g_trustData);
  Ssl_ReleaseRootCertList(&app->browser.ssl, list);
}

}  // namespace

// The player's own objects below `widget`, in the registry its views share.
static void RegisterViewObjects(PlayerApp* app) { Wjs_RegisterViewObjects(Wjs_PlayerRegistry(), app); }

const AppMemberOps APP_STANDIN_MEMBERS = {
    .netStartup = NetStartup,
    .netCleanup = NetCleanup,
    .startRuntime = StartRuntime,
    .stopRuntime = StopRuntime,
    .newPolicy = NewPolicy,
    .releasePolicy = ReleasePolicy,
    // The store's files are real; what only the widget store object reads waits for that object
    // (shell/app_store.h).
    .newStore = App_NewStore,
    .openStore = App_OpenStore,
    .recoverStore = App_RecoverStore,
    .checkStore = App_CheckStore,
    .closeStore = App_CloseStore,
    .loadFonts = App_LoadFonts,
    .releaseFonts = App_ReleaseFonts,
    .initRuntime = InitRuntime,
    .destroyRuntime = DestroyRuntime,
    // The view host's registry (shell/view_host.h).
    .createControlRegistry = App_CreateControlRegistry,
    .removeControlRegistry = App_RemoveControlRegistry,
    .setupBrowser = SetupBrowser,
    .registerViewObjects = RegisterViewObjects,
    .addRootCertificates = AddRootCertificates,
    .copySettingsToWork = Nothing,
    .openSession = App_OpenSessionExchange,
    .closeSession = App_CloseSessionExchange,
};
