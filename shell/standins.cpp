// The least behaviour of later parts of the player that the engine host calls: no update check is
// due (it asks again after an idle interval) and no file-picker request is ever pending.
#include "shell/player_app.h"

int32_t Wgt_PollUpdateCheck(PlayerApp* /*app*/) { return BRW_IDLE; }
int32_t Ui_ChooseFile(PlayerApp* /*app*/) { return 0; }

#include "platform/os_memory.h"
#include "shell/app_members.h"
#include "shell/app_startup.h"

namespace {

int32_t Yes(PlayerApp* /*app*/) { return 1; }
int32_t Zero(PlayerApp* /*app*/) { return 0; }
void Nothing(PlayerApp* /*app*/) {}

// The engine runtime over the application's heap block, with the player's region callbacks and
// growth policy.
int32_t StartRuntime(PlayerApp* app) {
  if (Mem_StartRuntime(app->heapBlock, static_cast<int32_t>(app->heapBlockSize)) == 0) return 0;
  Mem_SetSysOps(&APP_HEAP_SYS_OPS);
  Mem_SetGrowthPolicy(&APP_HEAP_GROWTH_POLICY);
  return 1;
}
void StopRuntime(PlayerApp* /*app*/) { Mem_StopRuntime(); }

// The widget runtime builds the browser in place; the extension library is not found and
// start-up goes on.
int32_t InitRuntime(PlayerApp* app) { return Brw_Init(&app->browser); }
void DestroyRuntime(PlayerApp* app) { Brw_Destroy(&app->browser); }

}  // namespace

const AppMemberOps APP_STANDIN_MEMBERS = {
    .netStartup = Yes,
    .netCleanup = Nothing,
    .startRuntime = StartRuntime,
    .stopRuntime = StopRuntime,
    .newPolicy = Yes,
    .releasePolicy = Nothing,
    .newStore = Yes,
    .openStore = Zero,
    .recoverStore = Zero,
    .checkStore = Zero,
    .closeStore = Nothing,
    .loadFonts = Yes,
    .releaseFonts = Nothing,
    .initRuntime = InitRuntime,
    .destroyRuntime = DestroyRuntime,
    .createControlRegistry = Yes,
    .removeControlRegistry = Nothing,
    .initInputHooks = Yes,
    .installNavigation = Yes,
    .uninstallNavigation = Nothing,
    .uninstallInputHooks = Nothing,
    .setupBrowser = Nothing,
    .registerViewObjects = Nothing,
    .addRootCertificates = Nothing,
    .copySettingsToWork = Nothing,
    .openSession = Nothing,
    .closeSession = Nothing,
};
