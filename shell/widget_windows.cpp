#include "shell/widget_windows.h"

OsWindow App_OpenWidgetWindow(PlayerApp* app, const WidgetOpenArgs* open, int32_t width, int32_t height,
                              int32_t /*flags*/) {
  if (app == nullptr || open == nullptr) return 0;
  OsWindow window = Wwin_Create(width, height, 0, app);
  if (window == 0) return 0;
  // One widget loads at a time: while another is loading, this one waits with its values.
  if (Wwin_FindOtherLoading(window) != 0) {
    Wwin_SetOpenRequest(window, open->index, open->key, open->arg, nullptr, nullptr);
    return window;
  }
  if (Wwin_OpenStartDocument(window, open->index, open->key, open->arg) == 0) {
    Wwin_Destroy(window);
    return 0;
  }
  return window;
}
