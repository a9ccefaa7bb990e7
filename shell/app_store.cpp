#include "shell/app_store.h"

#include <cstdio>

#include "shell/player_app.h"
#include "widgetpkg/record_config.h"
#include "widgets/store_object.h"

namespace {

// A store that cannot be opened ends the start without a message box; the reason goes to standard
// error, so that the files can be looked at before anything is changed.
int32_t Report(const WidgetStore* store, int32_t code) {
  if (code != 0 && code != APP_STORE_INTERRUPTED)
    std::fprintf(stderr, "tobrel: the widget store in %s cannot be opened (code %d); its files are left as they are\n",
                 store != nullptr && store->secondBaseDir != nullptr ? store->secondBaseDir : "the storage folder",
                 static_cast<int>(code));
  return code;
}

}  // namespace

int32_t App_NewStore(PlayerApp* app) {
  // Store records read their descriptors and packages through the package library.
  Wpkg_InstallStoreHooks();
  app->store = Wst_NewStore();
  return app->store != nullptr ? 1 : 0;
}

int32_t App_OpenStore(PlayerApp* app) { return Report(app->store, Wst_OpenStore(app->store)); }

int32_t App_RecoverStore(PlayerApp* app) { return Report(app->store, Wst_RecoverStore(app->store)); }

int32_t App_CheckStore(PlayerApp* app) { return Report(app->store, Wst_LoadStore(app->store)); }

void App_CloseStore(PlayerApp* app) {
  Wst_CloseStore(app->store);
  app->store = nullptr;
}
