// The player's member table: the steps of the application object's members that App_Create runs in
// order and unwinds (shell/app_members.h): the engine port, the runtime over the heap block, the
// security policy, the widget store, the fonts, the widget runtime with the browser, the view host's
// registry and drawing port, the player's script objects, the trust anchors, the settings working
// copy and the session exchange.
#include "shell/app_members.h"

#include "browser/host_api.h"

#include <cstdio>

#include "shell/player_app.h"
#include "shell/session_exchange.h"
#include "widgetpkg/hostext_binding.h"
#include "widgetpkg/widget_script_objects.h"


#include "foundation/port/port_file.h"
#include "foundation/port/port_socket.h"
#include "platform/os_memory.h"
#include "platform/os_paths.h"
#include "widgetpkg/security_policy.h"
#include "security/cert_roots.h"
#include "shell/app_store.h"
#include "shell/app_startup.h"
#include "shell/gdi_port.h"
#include "shell/settings_work.h"
#include "shell/view_host.h"
#include "shell/widget_engine.h"

namespace {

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
  // No page release here (jsrun installs App_HeapPagesRelease): with it, the headless shots of a
  // page whose start-up scripts keep the player busy were at times taken before those scripts ended.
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

// The drawing port and the view host over it.
void SetupBrowser(PlayerApp* app) {
  App_SetupDrawingPort(app);
  Brw_SetNetworkCallback(&app->browser, App_NetworkGate, app);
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
static void RegisterViewObjects(PlayerApp* app) {
  Wjs_RegisterViewObjects(Wjs_PlayerRegistry(), app);
  Wjs_RegisterPersonalObjects(Wjs_PlayerRegistry(), app);
}

const AppMemberOps APP_MEMBERS = {
    .netStartup = NetStartup,
    .netCleanup = NetCleanup,
    .startRuntime = StartRuntime,
    .stopRuntime = StopRuntime,
    .newPolicy = NewPolicy,
    .releasePolicy = ReleasePolicy,
    // The widget store's files (shell/app_store.h).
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
    .copySettingsToWork = Desk_CopySettingsToWork,
    .openSession = App_OpenSessionExchange,
    .closeSession = App_CloseSessionExchange,
};
