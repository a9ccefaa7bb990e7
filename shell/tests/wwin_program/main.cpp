// The player as the test build runs it with one widget window open: the widget runtime is a fake
// whose start document is a fixed picture that fills the view's back buffer, and the window opens
// as soon as the message loop runs. Everything else is the player itself.
#include "browser/frames.h"
#include "platform/os_window_tree.h"
#include "shell/player_app.h"
#include "shell/widget_window.h"
#include "shell/winmain.h"

namespace {

constexpr int32_t WIDGET_WIDTH = 120, WIDGET_HEIGHT = 90;
constexpr int32_t WIDGET_X = 40, WIDGET_Y = 80;

// The fixed document: four bands and a frame, drawn into the back buffer; the load completes at once.
int32_t OpenFixedDocument(PlayerApp*, WindowRecord* view, uint32_t, int32_t, int32_t) {
  const OsWindow window = static_cast<OsWindow>(view->hostContext);
  Rect all{0, 0, WIDGET_WIDTH, WIDGET_HEIGHT};
  OsDc* dc = Wwin_BeginPaint(window, &all);
  if (dc == nullptr) return -1;
  const uint32_t bands[4] = {0xCC3333, 0x33AA33, 0x3355CC, 0xE0C020};
  for (int32_t i = 0; i < 4; i++) {
    OsRect r{0, i * WIDGET_HEIGHT / 4, WIDGET_WIDTH, (i + 1) * WIDGET_HEIGHT / 4};
    Os_FillRect(dc, &r, bands[i]);
  }
  OsRect inner{10, 10, WIDGET_WIDTH - 10, WIDGET_HEIGHT - 10};
  Os_SetPen(dc, 0x000000, 2);
  Os_SetBrush(dc, 0, 1);
  Os_Rectangle(dc, &inner);
  Wwin_EndPaint(window);
  return 0;
}
int32_t Ok(PlayerApp*, WindowRecord*) { return 0; }
void Nothing(PlayerApp*, WindowRecord*) {}
int32_t NoConfig(PlayerApp*, WindowRecord*, const char*, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
  *w = *h = *mw = *mh = 0;
  return 0;
}
const WwinRuntimeOps FIXED_DOCUMENT = {
    .openStartDocument = OpenFixedDocument,
    .stopView = Nothing,
    .reloadView = Ok,
    .resumeView = Ok,
    .fireMaximize = Ok,
    .fireRestore = Ok,
    .fireDock = Ok,
    .configSize = NoConfig,
};

intptr_t OpenerProc(OsWindow window, uint32_t message, uintptr_t, intptr_t) {
  if (message != OS_MSG_USER) return 0;
  PlayerApp* app = App_GetApp();
  if (app == nullptr) return 0;
  const WidgetOpenArgs args{0, 0, 0};
  OsWindow w = App_OpenWidgetWindow(app, &args, WIDGET_WIDTH, WIDGET_HEIGHT, 0);
  if (w == 0) return 0;
  Wwin_OnLoadProgress(w, WWIN_LOAD_STARTED);
  Wwin_OnLoadProgress(w, WWIN_LOAD_FINISHED);
  Wwin_ClearFirstShow(w);
  Wwin_SetPos(w, 0, WIDGET_X, WIDGET_Y, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
  Os_DestroyWindow(window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Wwin_SetRuntimeOps(&FIXED_DOCUMENT);
  Os_RegisterWindowClass("TestWidgetOpener", OpenerProc);
  // Taken by the first turn of the player's message loop, when the desktop is up.
  Os_PostMessage(Os_CreateWindow("TestWidgetOpener", ""), OS_MSG_USER, 0, 0);
  return App_WinMain(argc, argv);
}
