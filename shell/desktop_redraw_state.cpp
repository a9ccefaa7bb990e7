// The desktop's status redraw that the widget windows ask for: the strip of status icons repainted.
// A file of its own, so that tests faking it keep the rest of the desktop.
#include "shell/desktop_dialog.h"
#include "shell/desktop_status.h"
#include "shell/player_app.h"

void Desk_RedrawState(PlayerApp* app) {
  if (app != nullptr && app->mainDialog != 0) Desk_InvalidateIconCell(app->mainDialog, -1);
}
