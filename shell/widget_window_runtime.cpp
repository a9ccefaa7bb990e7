// The widget runtime's own calls as the widget windows make them, over the application's runtime
// (every call fails while the application has none).
#include "foundation/text/str_handle.h"
#include "shell/player_app.h"
#include "shell/widget_window.h"
#include "widgetpkg/widget_view_runtime.h"

namespace {

// The widget runtime's own calls over the application's runtime; without one every call fails.
int32_t RtOpen(PlayerApp* app, WindowRecord* view, uint32_t flags, int32_t index, int32_t key) {
  if (app->widgetRuntime == nullptr) return -1;
  return Wgt_OpenStartDocument(app->widgetRuntime, view, flags, static_cast<uint32_t>(index), key);
}
void RtStop(PlayerApp* app, WindowRecord* view) {
  if (app->widgetRuntime != nullptr) Wgt_StopView(app->widgetRuntime, view);
}
int32_t RtReload(PlayerApp* app, WindowRecord* view) {
  return app->widgetRuntime != nullptr ? Wgt_ReloadView(app->widgetRuntime, view) : -1;
}
int32_t RtResume(PlayerApp* app, WindowRecord* view) {
  return app->widgetRuntime != nullptr ? Wgt_ResumeView(app->widgetRuntime, view) : -1;
}
int32_t RtMax(PlayerApp* app, WindowRecord* view) {
  return app->widgetRuntime != nullptr ? Wgt_FireMaximizeEvent(app->widgetRuntime, view) : -1;
}
int32_t RtRestore(PlayerApp* app, WindowRecord* view) {
  return app->widgetRuntime != nullptr ? Wgt_FireRestoreEvent(app->widgetRuntime, view) : -1;
}
int32_t RtDock(PlayerApp* app, WindowRecord* view) {
  return app->widgetRuntime != nullptr ? Wgt_FireDockEvent(app->widgetRuntime, view) : -1;
}
// The configured sizes: the display entry named like the screen class answers 1 with its four
// sizes; otherwise 0 with the configuration's defaults (0 where absent); -1 before the view's
// configuration has been read or without a runtime.
int32_t RtConfigSize(PlayerApp* app, WindowRecord* view, const char* screen, int32_t* w, int32_t* h, int32_t* mw,
                     int32_t* mh) {
  *w = *h = *mw = *mh = 0;
  if (app->widgetRuntime == nullptr) return -1;
  WidgetConfigInfo info;
  Wgt_ConfigInfoInit(&info);
  if (Wgt_GetConfigInfo(app->widgetRuntime, view, &info) != 0) return -1;
  int32_t matched = 0;
  for (int32_t i = 0; i < info.count && matched == 0; ++i) {
    WidgetScreenSize entry{};
    if (Wgt_ConfigInfoGetScreen(&info, i, &entry) != 0 || entry.name == 0) continue;
    if (Str_HandleEqualsCStr(entry.name, screen) == 0) continue;
    *w = entry.width;
    *h = entry.height;
    *mw = entry.maxWidth;
    *mh = entry.maxHeight;
    matched = 1;
  }
  if (matched == 0) {
    *w = info.width;
    *h = info.height;
    *mw = info.maxWidth;
    *mh = info.maxHeight;
  }
  Wgt_ConfigInfoFree(&info);
  return matched;
}

const WwinRuntimeOps DEFAULT_RUNTIME = {
    .openStartDocument = RtOpen,
    .stopView = RtStop,
    .reloadView = RtReload,
    .resumeView = RtResume,
    .fireMaximize = RtMax,
    .fireRestore = RtRestore,
    .fireDock = RtDock,
    .configSize = RtConfigSize,
};

}  // namespace

const WwinRuntimeOps* Wwin_DefaultRuntimeOps() { return &DEFAULT_RUNTIME; }
