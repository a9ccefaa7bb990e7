// The desktop's status redraw, the dock bar's and the display modes' parts that the widget windows
// call, as the program has them until those are built: no dock bar, a focus frame that is a plain
// hidden window, and display
// modes that only take their number.
#include <cstdio>

#include "platform/os_window_tree.h"
#include "shell/banner_strip.h"
#include "shell/desktop_dialog.h"
#include "shell/dock_bar.h"
#include "shell/player_app.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"
#include "shell/widget_modes.h"
#include "shell/widget_window.h"

void Desk_RedrawState(PlayerApp* /*app*/) {}
void Banner_Show(BannerRecord* /*banner*/, int32_t /*on*/) {}
