// The widget windows' rebuild of the desktop's soft-key bar (in a file of its own: the widget
// windows' tests record this call with a fake of their own).
#include "shell/desktop_dialog.h"
#include "shell/menus.h"
#include "shell/player_app.h"
#include "shell/ui_helpers.h"

void Menu_RebuildBar(PlayerApp* app, OsWindow /*window*/, int32_t barId) {
  DesktopRecord* rec = app != nullptr ? Desk_GetRecord(app->mainDialog) : nullptr;
  if (rec == nullptr || App_TestUiFlags(app, UI_HIDDEN) != 0) return;
  // The bar belongs to the desktop, which takes its commands, whichever window it is for.
  Os_DestroyMenuBar(reinterpret_cast<OsMenuBar*>(rec->menuBar));
  rec->menuBar = reinterpret_cast<intptr_t>(Menu_CreateBar(app->mainDialog, barId));
}
