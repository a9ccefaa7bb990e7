#include "shell/widget_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "browser/host_api.h"
#include "graphics/frame_view.h"
#include "layout/driver_services.h"
#include "paint/view/view_record.h"
#include "platform/os_menu.h"
#include "platform/os_window_tree.h"
#include "shell/player_app.h"
#include "shell/settings.h"
#include "shell/ui_helpers.h"
#include "shell/view_host.h"
#include "shell/virtual_pointer.h"
#include "shell/widget_modes.h"

namespace {

constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
constexpr uint32_t WM_INITMENUPOPUP = 0x0117;
constexpr uint32_t WM_HOTKEY = 0x0312;
constexpr uint32_t VK_BACK_KEY = 27;  // the Back key, as the menu bar hands it on
constexpr uint32_t WWIN_STYLE_EXTRA = 0x00010000;
constexpr int32_t WWIN_ICON_SIDE = 64;
constexpr uint32_t WWIN_ICON_COLOUR = 0xC0C0C0;

// Until the program installs the widget runtime's calls, every one fails.
int32_t NoOpen(PlayerApp*, WindowRecord*, uint32_t, int32_t, int32_t) { return -1; }
void NoStop(PlayerApp*, WindowRecord*) {}
int32_t NoCall(PlayerApp*, WindowRecord*) { return -1; }
int32_t NoConfig(PlayerApp*, WindowRecord*, const char*, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
  *w = *h = *mw = *mh = 0;
  return 0;
}
const WwinRuntimeOps NO_RUNTIME = {
    .openStartDocument = NoOpen,
    .stopView = NoStop,
    .reloadView = NoCall,
    .resumeView = NoCall,
    .fireMaximize = NoCall,
    .fireRestore = NoCall,
    .fireDock = NoCall,
    .configSize = NoConfig,
};
const WwinRuntimeOps* g_runtime = &NO_RUNTIME;

bool Floatish(uint32_t mode) { return mode == WWIN_FLOATING || mode == WWIN_FLOAT_PENDING; }

// A size held to what a screen can show, reckoned wide so that no value overflows on the way.
int32_t ScreenSide(int64_t size) {
  return static_cast<int32_t>(std::clamp<int64_t>(size, 0, APP_SCREEN_SIDE_MAX));
}

// The view has no work under way and no frame with layout still to do (a view without top frame
// has nothing to wait for).
bool ViewSettled(const WidgetWindowRecord* rec) {
  FrameRecord* top = rec->view != nullptr ? rec->view->topFrame : nullptr;
  if (top == nullptr) return true;
  if (top->busyCount >= 1) return false;
  for (FrameRecord* f = top; f != nullptr; f = Frm_NextInTree(top, f))
    if ((f->view.flags & LAYOUT_VIEW_RELAYOUT) != 0) return false;
  return true;
}

// The loaded start document is on the screen whole: laid out in every frame, no refresh waiting,
// every invalidated area painted into the back buffer and the back buffer's dirty part copied to
// the screen (a window that may not show has nothing to copy).
bool StartShown(OsWindow window, const WidgetWindowRecord* rec) {
  if (rec->state != WWIN_LOADED || rec->refreshPending != 0 || !ViewSettled(rec)) return false;
  if (rec->view != nullptr && Vhost_HasPendingPaint(rec->view->controlGlue) != 0) return false;
  const AppRect& d = rec->dirtyRect;
  if (d.right <= d.left || d.bottom <= d.top) return true;
  return Wwin_MayShow(window) == 0 || Os_IsWindowVisible(window) == 0;
}

// Said once, when the first widget's page is on the screen whole, so that what waits for a widget
// on the screen (a start-up measurement) knows.
void SayIfShown(OsWindow window, const WidgetWindowRecord* rec) {
  static bool said = false;
  if (said || !StartShown(window, rec)) return;
  said = true;
  std::fprintf(stderr, "tobrel: a widget window painted\n");
}

// The refresh of the view: relayout, repaint, then the engine is woken.
void RefreshNow(OsWindow window, WidgetWindowRecord* rec) {
  rec->refreshPending = 0;
  Wwin_RefreshView(window);
}


int32_t PostDesk(PlayerApp* app, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return app->mainDialog != 0 ? Os_PostMessage(app->mainDialog, message, wParam, lParam) : 0;
}

// Everything the record holds, released; the window keeps no record afterwards.
void ReleaseRecord(OsWindow window, WidgetWindowRecord* rec) {
  PlayerApp* app = rec->application;
  Os_KillTimer(window, WWIN_TIMER);
  // The virtual pointer outlives the widget window it was placed in: a child would go down with it.
  if (app->pointerWindow != 0 && Os_GetParent(app->pointerWindow) == window) Vptr_Hide(app->pointerWindow);
  if (rec->memDC != nullptr) {
    Os_SelectDib(rec->memDC, rec->oldBitmap);
    Os_DeleteDc(rec->memDC);
    rec->memDC = nullptr;
  }
  Os_DeleteDib(rec->dib);
  rec->dib = nullptr;
  rec->bits = nullptr;
  if (rec->focusFrame != 0) Os_DestroyWindow(rec->focusFrame);
  rec->focusFrame = 0;
  Os_DeleteDib(rec->iconBitmap);
  rec->iconBitmap = nullptr;
  if (WidgetViewEntry* entry = App_WidgetListFind(&app->widgets, rec->view)) {
    App_WidgetListRemove(&app->widgets, entry->node);
    App_FreeWidgetViewEntry(entry);
  }
  if (rec->view != nullptr) Brw_DestroyWindow(&app->browser, rec->view);
  rec->view = nullptr;
  Os_SetWindowData(window, 0);
  std::free(rec);
}

intptr_t Wwin_OnCreate(OsWindow window, PlayerApp* app) {
  if (app == nullptr) return -1;
  auto* rec = static_cast<WidgetWindowRecord*>(std::calloc(1, sizeof(WidgetWindowRecord)));
  WidgetViewEntry* entry = App_NewWidgetViewEntry();
  if (rec == nullptr || entry == nullptr) {
    std::free(rec);
    App_FreeWidgetViewEntry(entry);
    return -1;
  }
  const intptr_t host = static_cast<intptr_t>(window);
  WindowRecord* view = Brw_CreateWindow(&app->browser, host, host, host, nullptr);
  if (view == nullptr) {
    std::free(rec);
    App_FreeWidgetViewEntry(entry);
    return -1;
  }
  App_InitEngineWindow(app, view);
  Brw_RefreshFrame(&app->browser, view->topFrame);
  // One floating position per orientation and full-screen state; the full-screen ones lie higher by
  // the task bar.
  AppRect r{}, area{};
  Os_GetWindowRect(window, &r.left, &r.top, &r.right, &r.bottom);
  App_GetWorkArea(&area);
  const bool desktopMode = app->settings.uiMode == 1;
  for (int32_t slot = 0; slot < 4; slot++) {
    const bool fullScreenSlot = slot >= 2;
    const int32_t dy = fullScreenSlot == desktopMode ? 0 : (fullScreenSlot ? -area.top : area.top);
    rec->placements[slot] = AppRect{r.left, r.top + dy, r.right, r.bottom + dy};
  }
  rec->application = app;
  rec->view = view;
  rec->width = r.right - r.left;
  rec->height = r.bottom - r.top;
  rec->state = WWIN_CREATED;
  rec->mode = rec->previousMode = WWIN_FLOATING;
  rec->tag = -1;
  rec->firstShowPending = 1;
  rec->border = Wwin_IsHighResolution(app) ? 8 : 4;
  rec->widgetIndex = app->openingIndex;
  rec->widgetKey = app->openingKey;
  entry->view = view;
  entry->widgetWindow = window;
  InputTarget target{};
  Gfx_InitTargetView(&target, view);
  entry->drawTarget[0] = target.kind;
  entry->drawTarget[1] = target.browser;
  entry->drawTarget[2] = target.target;
  if (App_WidgetListAdd(&app->widgets, entry) == 0) {
    Brw_DestroyWindow(&app->browser, view);
    std::free(rec);
    App_FreeWidgetViewEntry(entry);
    return -1;
  }
  Os_SetWindowData(window, reinterpret_cast<intptr_t>(rec));
  // The default widget picture (drawn here: the program has no bitmap resources).
  rec->iconBitmap = Os_CreateDibSection(WWIN_ICON_SIDE, WWIN_ICON_SIDE, 32);
  if (rec->iconBitmap != nullptr) {
    OsDc* dc = Os_CreateDibDc(rec->iconBitmap);
    OsRect all{0, 0, WWIN_ICON_SIDE, WWIN_ICON_SIDE};
    if (dc != nullptr) Os_FillRect(dc, &all, WWIN_ICON_COLOUR);
    Os_DeleteDc(dc);
  }
  rec->focusFrame = Wwin_CreateFocusFrame(window);
  Wwin_SetKeyNavigation(window, 0);
  Set_ApplyOnePref(0, &app->browser, WWIN_STARTUP_SCRIPT_SLICE);
  return 0;
}

void Wwin_OnDestroy(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  // Destroyed without a close request (with its owner at exit, say), the window is released all
  // the same: nothing may stay behind on a dead window.
  const bool requested = rec->state >= WWIN_REMOVING && rec->state <= WWIN_DESTROYING;
  rec->state = WWIN_DESTROYED;
  PlayerApp* app = rec->application;
  ReleaseRecord(window, rec);
  if (requested) PostDesk(app, WM_DESK_RESTARTTIMER, 0, 0);
}

// The back buffer's header for a client of w x h by the settings' display mode; 0 when the size
// cannot be held.
int32_t FillHeader(WidgetWindowRecord* rec, int32_t w, int32_t h) {
  WwinBitmapInfo& bi = rec->bitmapInfo;
  const int32_t displayMode = rec->application->settings.displayMode;
  if (displayMode != 0 && displayMode != 1) return 1;  // the header as it is
  bi.size = static_cast<uint32_t>(offsetof(WwinBitmapInfo, masks));
  bi.planes = 1;
  bi.compression = WWIN_BI_BITFIELDS;
  bi.xPelsPerMeter = bi.yPelsPerMeter = 0;
  bi.clrUsed = bi.clrImportant = 0;
  size_t bytesPerPixel;
  if (displayMode == 0) {
    bi.bitCount = 32;
    bi.masks[0] = 0x00FF0000;
    bi.masks[1] = 0x0000FF00;
    bi.masks[2] = 0x000000FF;
    bytesPerPixel = 4;
  } else {
    bi.bitCount = 16;
    bi.masks[0] = 0xF800;
    bi.masks[1] = 0x07E0;
    bi.masks[2] = 0x001F;
    if (w % 2 != 0) w += 1;
    bytesPerPixel = 2;
  }
  bi.width = w;
  bi.height = -h;
  const size_t image = static_cast<size_t>(w) * static_cast<size_t>(h) * bytesPerPixel;
  if (image > 0xFFFFFFFFu) return 0;
  bi.sizeImage = static_cast<uint32_t>(image);
  return 1;
}

// A new back buffer for a client of w x h, its header filled first; nullptr when it cannot be made.
OsDib* Wwin_CreateBackBuffer(WidgetWindowRecord* rec, int32_t w, int32_t h) {
  if (FillHeader(rec, w, h) == 0) return nullptr;
  const WwinBitmapInfo& bi = rec->bitmapInfo;
  return bi.bitCount == 32 || bi.bitCount == 16 ? Os_CreateDibSection(bi.width, -bi.height, bi.bitCount) : nullptr;
}

void FillBackground(WidgetWindowRecord* rec) {
  uint32_t colour = 0xFFFFFF;
  if (rec->view != nullptr && rec->view->topFrame != nullptr) {
    const uint32_t bg = rec->view->topFrame->view.background & 0xFFFFFF;
    if (bg != 0) colour = bg;
  }
  OsRect all{0, 0, rec->dib->width, rec->dib->height};
  Os_FillRect(rec->memDC, &all, colour);
}

void Wwin_OnSize(OsWindow window, WidgetWindowRecord* rec, int32_t w, int32_t h) {
  if (w == 0 || h == 0) return;
  const WwinBitmapInfo& bi = rec->bitmapInfo;
  // The same client size keeps the buffer (a 16-bit buffer of odd width is one pixel wider).
  const int32_t made = bi.bitCount == 16 && w % 2 != 0 ? w + 1 : w;
  if (rec->dib != nullptr && made == bi.width && -h == bi.height) return;
  if (rec->memDC != nullptr) Os_SelectDib(rec->memDC, rec->oldBitmap);
  Os_DeleteDib(rec->dib);
  rec->dib = nullptr;
  rec->bits = nullptr;
  OsDib* dib = Wwin_CreateBackBuffer(rec, w, h);
  if (dib == nullptr) return;  // no back buffer until the next size change
  rec->dib = dib;
  rec->bits = dib->bits;
  Os_DeleteDc(rec->memDC);
  rec->memDC = Os_CreateCompatibleDc(nullptr);
  if (rec->memDC == nullptr) {
    Wwin_Destroy(window);
    return;
  }
  rec->oldBitmap = Os_SelectDib(rec->memDC, dib);
  FillBackground(rec);
  Wwin_OnRefreshTimer(window);
}

void OnFlush(OsWindow window, WidgetWindowRecord* rec) {
  AppRect& d = rec->dirtyRect;
  if (d.right > d.left && d.bottom > d.top && rec->memDC != nullptr) {
    OsDc* dc = Os_GetWindowDc(window);
    if (dc != nullptr) Os_BitBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, rec->memDC, d.left, d.top);
    Os_DeleteDc(dc);
  }
  d = AppRect{0, 0, 0, 0};
  SayIfShown(window, rec);
}

void OnPaint(OsWindow window) {
  OsRect box{};
  OsDc* dc = Os_BeginPaint(window, &box);
  // Nothing is drawn here: the area becomes dirty and the end of the paint has it flushed.
  Rect r{box.left, box.top, box.right - box.left, box.bottom - box.top};
  Wwin_BeginPaint(window, &r);
  Wwin_EndPaint(window);
  Os_EndPaint(window, dc);
}

void OnWindowPosChanged(OsWindow window, WidgetWindowRecord* rec) {
  PlayerApp* app = rec->application;
  PostDesk(app, WM_DESK_IGNORED, 0, 0);
  if (Floatish(rec->mode) && Dock_IsDocked(app->dockBar, window) == 0) {
    AppRect r{};
    Os_GetWindowRect(window, &r.left, &r.top, &r.right, &r.bottom);
    // One sizing back at a time: a size the window system does not take as given (a negative one
    // becomes 0) must not send the window sizing itself back for ever.
    if (rec->sizingBack == 0 &&
        (r.bottom - r.top != rec->height || (rec->dragShrink == 0 && r.right - r.left != rec->width))) {
      rec->sizingBack = 1;
      Wwin_SetPos(window, 0, 0, 0, rec->width, rec->height,
                  OS_SWP_NOMOVE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE |
                      (rec->firstShowPending != 0 ? OS_SWP_HIDEWINDOW : OS_SWP_SHOWWINDOW));
      rec = Wwin_GetRecord(window);
      if (rec == nullptr) return;
      rec->sizingBack = 0;
    }
  }
  rec->dragShrink = 0;
}

void OnActivateMessage(OsWindow window, WidgetWindowRecord* rec, uintptr_t wParam, intptr_t lParam) {
  // A pop-up menu opened over the widget (from the soft keys or its context menu) takes the
  // activation on this platform: the widget stays the selected one, with its frame and its
  // in-page navigation, so that the menu's commands act on it. It is activated again when the
  // menu closes.
  if ((wParam & 0xFFFF) == 0 && lParam != 0 && static_cast<OsWindow>(lParam) == Os_GetOpenMenuWindow()) return;
  Wwin_OnActivate(window, wParam);
  rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  if ((wParam & 0xFFFF) != 0) {
    app->lastActiveWidget = window;
    if (Wwin_IsDragged(window) != 0) Wwin_CancelDrag(window);
  } else if (App_TestUiFlags(app, UI_MESSAGE_BOX) != 0 && App_GetPlatformType() == 1) {
    Wwin_Show(window, OS_SW_HIDE);
  }
}

}  // namespace

void Wwin_SetRuntimeOps(const WwinRuntimeOps* ops) { g_runtime = ops != nullptr ? ops : &NO_RUNTIME; }
const WwinRuntimeOps* Wwin_GetRuntimeOps() { return g_runtime; }

int32_t Wwin_RegisterClass() {
  static const int32_t registered =
      Os_RegisterWindowClassEx(WWIN_CLASS, Wwin_WndProc, OS_CS_HREDRAW | OS_CS_VREDRAW | OS_CS_DBLCLKS);
  return registered;
}

int32_t Wwin_IsHighResolution(PlayerApp* app) {
  const int32_t c = app != nullptr ? app->screenClass : 0;
  return c == 2 || c == 3 || c == 4 || c == 7 ? 1 : 0;
}

int32_t Wwin_CurrentSlot(PlayerApp* app) {
  return (app->settings.uiMode == 1 ? 2 : 0) + (app->orientation != 0 ? 1 : 0);
}

OsWindow Wwin_Create(int32_t width, int32_t height, int32_t topMost, PlayerApp* app) {
  if (app == nullptr) return 0;
  Wwin_RegisterClass();
  AppRect area{};
  App_GetWorkArea(&area);
  const int32_t top = app->settings.uiMode == 1 ? 0 : area.top;
  const uint32_t ex = OS_WS_EX_TOOLWINDOW | (topMost == 1 ? OS_WS_EX_TOPMOST : 0);
  return Os_CreateWindowEx(ex, WWIN_CLASS, "", OS_WS_POPUP | WWIN_STYLE_EXTRA, 0, top, width, height, app->mainDialog,
                           reinterpret_cast<intptr_t>(app));
}

int32_t Wwin_Destroy(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 1;
  if (rec->state < WWIN_DESTROYING) {
    rec->state = WWIN_DESTROYING;
    Os_DestroyWindow(window);
  }
  return 1;
}

int32_t Wwin_OpenStartDocument(OsWindow window, int32_t index, int32_t key, intptr_t /*arg*/) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  if (g_runtime->openStartDocument(rec->application, rec->view, 0, index, key) != 0) {
    Ui_Message(rec->application->mainDialog, UI_KIND_ERROR, STR_WIDGET_DAMAGED);
    return 0;
  }
  return 1;
}

void Wwin_SetOpenRequest(OsWindow window, int32_t index, int32_t key, intptr_t arg, const WidgetOpenRequest* request,
                         const DockEntryInfo* dockInfo) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  if (index != -1) rec->queuedIndex = index;
  if (key != -1) rec->queuedKey = key;
  if (arg != -1) rec->queuedArg = arg;
  rec->queued = 1;
  if (request != nullptr) rec->openRequest = *request;
  if (dockInfo != nullptr) rec->dockInfo = *dockInfo;
}

int32_t Wwin_GetOpenRequest(OsWindow window, int32_t* index, int32_t* key, intptr_t* arg, WidgetOpenRequest* request,
                            DockEntryInfo* dockInfo) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  if (index != nullptr) *index = rec->queuedIndex;
  if (key != nullptr) *key = rec->queuedKey;
  if (arg != nullptr) *arg = rec->queuedArg;
  if (request != nullptr) *request = rec->openRequest;
  if (dockInfo != nullptr) *dockInfo = rec->dockInfo;
  return 1;
}

OsWindow Wwin_FindOtherLoading(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  PlayerApp* app = rec->application;
  for (int32_t i = 0, n = Wwin_Count(app); i < n; i++) {
    OsWindow w = Wwin_GetAt(app, i);
    WidgetWindowRecord* r = Wwin_GetRecord(w);
    if (w != 0 && w != window && r != nullptr && (r->state == WWIN_CREATED || r->state == WWIN_LOADING)) return w;
  }
  return 0;
}

int32_t Wwin_OpenNextQueued(OsWindow window) {
  OsWindow next = Wwin_FindOtherLoading(window);
  WidgetWindowRecord* rec = Wwin_GetRecord(next);
  if (rec == nullptr) return 1;
  if (Wwin_OpenStartDocument(next, rec->queuedIndex, rec->queuedKey, rec->queuedArg) == 0) return 0;
  Wwin_ApplySavedMode(next);
  return 1;
}

void Wwin_ApplySavedMode(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  if (app->dockBar != 0) Os_SendMessage(app->dockBar, WM_DOCK_UPDATE, 0, reinterpret_cast<intptr_t>(&rec->dockInfo));
  if (rec->openRequest.hasPlacements == 0) return;
  if (static_cast<uint32_t>(rec->openRequest.mode) == WWIN_MAXIMIZED) {
    if (Wwin_FindOtherMaximized(app, window) != 0) return;
    rec->maxWidth = rec->openRequest.maxWidth;
    rec->maxHeight = rec->openRequest.maxHeight;
    Os_SendMessage(window, OS_MSG_COMMAND, WWIN_MAXIMIZE_PENDING, 0);
  } else if (static_cast<uint32_t>(rec->openRequest.mode) == WWIN_DOCKED) {
    Os_SendMessage(window, OS_MSG_COMMAND, WWIN_DOCK_PENDING, 0);
  }
}

int32_t Wwin_ApplyConfigSize(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  int32_t w = 0, h = 0, mw = 0, mh = 0;
  const char* name = Wwin_IsHighResolution(rec->application) ? "VGA" : "QVGA";
  const int32_t matched = g_runtime->configSize(rec->application, rec->view, name, &w, &h, &mw, &mh);
  if (matched == 1) {
    rec->width = w;
    rec->height = h;
    rec->maxWidth = mw;
    rec->maxHeight = mh;
  } else {
    if (w > 0) rec->width = w;
    if (h > 0) rec->height = h;
    if (mw > 0) rec->maxWidth = mw;
    if (mh > 0) rec->maxHeight = mh;
  }
  // The sizes come from the package: none may be negative or larger than a screen, and making an
  // odd width even must not leave the screen either (the limit itself is even).
  rec->width = ScreenSide(rec->width);
  rec->height = ScreenSide(rec->height);
  rec->maxWidth = ScreenSide(rec->maxWidth);
  rec->maxHeight = ScreenSide(rec->maxHeight);
  if (rec->width % 2 != 0) rec->width += 1;
  return matched == 1 ? 1 : 0;
}

void Wwin_ResizeToWidget(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  if (Floatish(rec->mode) && rec->state < WWIN_LOADED)
    Wwin_SetPos(window, 0, 0, 0, rec->width, rec->height,
                OS_SWP_NOMOVE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
  for (AppRect& p : rec->placements) {
    p.right = p.left + rec->width;
    p.bottom = p.top + rec->height;
  }
}

void Wwin_SetPos(OsWindow window, OsWindow after, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags) {
  if (Wwin_MayShow(window) == 0) flags &= ~OS_SWP_SHOWWINDOW;
  Os_SetWindowPos(window, after, x, y, w, h, flags);
}
void Wwin_Move(OsWindow window, int32_t x, int32_t y, int32_t w, int32_t h) { Os_MoveWindow(window, x, y, w, h); }
void Wwin_Show(OsWindow window, int32_t command) { Os_ShowWindow(window, command); }
void Wwin_Invalidate(OsWindow window, const OsRect* rect) { Os_InvalidateRect(window, rect); }
void Wwin_Update(OsWindow window) { Os_UpdateWindow(window); }

int32_t Wwin_SetNavTimer(OsWindow window, int32_t delay) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  if (rec->navTimerId != 0) Os_KillTimer(window, rec->navTimerId);
  rec->navTimerId = 0;
  if (delay >= 0x7FFFFFFF) return 1;
  if (Os_SetTimer(window, WWIN_TIMER, delay < 0 ? 0u : static_cast<uint32_t>(delay)) == 0) return 0;
  rec->navTimerId = WWIN_TIMER;
  return 1;
}

void Wwin_OnNavTimer(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  Os_KillTimer(window, WWIN_TIMER);
  rec->navTimerId = 0;
  const WwinEngineOps* ops = Wwin_GetEngineOps();
  if (ops != nullptr && ops->navTimer != nullptr) ops->navTimer(&rec->application->browser, rec->view);
}

void Wwin_OnRefreshTimer(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  Os_KillTimer(window, WWIN_TIMER);
  rec->navTimerId = 0;  // the poll takes the timer over
  if (!ViewSettled(rec) && Floatish(rec->mode)) {
    // The engine step that settles the view refreshes it at once (Wwin_AfterEngineStep); the poll
    // stays as the refresh's second way.
    rec->refreshPending = 1;
    Os_SetTimer(window, WWIN_TIMER, WWIN_REFRESH_MS);
    return;
  }
  RefreshNow(window, rec);
}

void Wwin_AfterEngineStep(PlayerApp* app) {
  if (app == nullptr) return;
  for (int32_t i = 0, n = Wwin_Count(app); i < n; i++) {
    OsWindow window = Wwin_GetAt(app, i);
    WidgetWindowRecord* rec = Wwin_GetRecord(window);
    if (rec == nullptr) continue;
    if (rec->refreshPending != 0 && ViewSettled(rec)) {
      // A navigation timer that has taken timer 1 over is left alone.
      if (rec->navTimerId == 0) Os_KillTimer(window, WWIN_TIMER);
      RefreshNow(window, rec);
    }
    SayIfShown(window, rec);
  }
}

int32_t Wwin_StartShown(PlayerApp* app) {
  if (app == nullptr) return 1;
  for (int32_t i = 0, n = Wwin_Count(app); i < n; i++) {
    OsWindow window = Wwin_GetAt(app, i);
    WidgetWindowRecord* rec = Wwin_GetRecord(window);
    if (rec != nullptr && rec->state < WWIN_REMOVING && !StartShown(window, rec)) return 0;
  }
  return 1;
}

void Wwin_RefreshView(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec != nullptr && rec->view != nullptr) Brw_RefreshFrame(&rec->application->browser, rec->view->topFrame);
}

void Wwin_RepaintAllFrames(BrowserInstance* browser, WindowRecord* view) {
  if (browser == nullptr || view == nullptr || view->topFrame == nullptr) return;
  FrameRecord* top = view->topFrame;
  // A paint bracket over each frame's whole client area: the view host takes it to the frame's
  // place in the window, whose back buffer marks it dirty and flushes it to the screen.
  for (FrameRecord* f = top; f != nullptr; f = Frm_NextInTree(top, f)) {
    Rect client{};
    View_GetClientRect(&f->view, &client);
    if (Gfx_RectIsEmpty(&client) != 0) continue;
    Gfx_FrameBeginPaint(f, &client);
    Gfx_FrameEndPaint(f);
  }
}

void Wwin_ReportError(OsWindow window, int32_t stringId) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  Ui_Message(rec->application->mainDialog, UI_KIND_ERROR, stringId);
  if (rec->application->mainDialog != 0)
    Os_SendMessage(rec->application->mainDialog, WM_DESK_NOTIFY, static_cast<uintptr_t>(window), 0);
}

void Wwin_SetInputControl(OsWindow window, intptr_t control, OsWindow editBox) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  rec->editControl = control;
  rec->editBox = editBox;
  if (editBox == 0)
    Menu_RebuildBar(rec->application, window,
                    rec->mode == WWIN_FLOATING && rec->active != 0 ? MENU_BAR_ACTIVE : MENU_BAR_MAIN);
}

intptr_t Wwin_GetInputControl(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr ? rec->editControl : 0;
}

int32_t Wwin_OnLoadProgress(OsWindow window, int32_t event) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 1;
  PlayerApp* app = rec->application;
  if (rec->state == WWIN_CREATED) {
    if (event == WWIN_LOAD_STARTED) rec->state = WWIN_LOADING;
    return 1;
  }
  if (rec->state != WWIN_LOADING || event != WWIN_LOAD_FINISHED) return 1;
  // A pending mode becomes real, with its script event.
  const uint32_t pending = rec->mode;
  int32_t (*fire)(PlayerApp*, WindowRecord*) = nullptr;
  uint32_t real = pending, code = 0;
  if (pending == WWIN_MAXIMIZE_PENDING) {
    fire = g_runtime->fireMaximize;
    real = WWIN_MAXIMIZED;
    code = WWIN_ERR_MAXIMIZE_EVENT;
  } else if (pending == WWIN_FLOAT_PENDING) {
    fire = g_runtime->fireRestore;
    real = WWIN_FLOATING;
    code = WWIN_ERR_RESTORE_EVENT;
  } else if (pending == WWIN_DOCK_PENDING) {
    fire = g_runtime->fireDock;
    real = WWIN_DOCKED;
    code = WWIN_ERR_DOCK_EVENT;
  }
  if (fire != nullptr) {
    if (fire(app, rec->view) != 0) App_ShowErrorCodeBox(app->mainDialog, UI_KIND_ERROR, STR_ERROR_OCCURRED, code);
    rec->mode = real;
    rec->previousMode = pending;
  }
  rec->state = WWIN_LOADED;
  SayIfShown(window, rec);
  Wwin_OpenNextQueued(window);
  rec = Wwin_GetRecord(window);
  if (rec == nullptr || rec->startupFlag == 0) return 1;
  // The last window of an opening batch completes the batch.
  if (OsWindow maximized = Wwin_FindMaximized(app)) Wwin_ShowWithFrame(maximized);
  Set_ApplyOnePref(0, &app->browser, WWIN_SCRIPT_SLICE);
  App_WaitCursor(0);
  if (app->dockBar != 0) Os_PostMessage(app->dockBar, WM_DOCK_UPDATE, DOCK_UPDATE_STARTED, 0);
  PostDesk(app, WM_DESK_ACTIVATE, 0, 0);
  rec->startupFlag = 0;
  if (rec->mode == WWIN_FLOATING && Wwin_FindMaximized(app) == 0) {
    // The widget just opened is the selected one: no other stays selected beside it, or the
    // desktop's commands would act on the earlier one.
    for (int32_t i = 0, n = Wwin_Count(app); i < n; ++i) {
      const OsWindow other = Wwin_GetAt(app, i);
      if (other != 0 && other != window && Wwin_FindFocused(app) == other) Wwin_ShowFocusFrame(other, 0, 0);
    }
    Wwin_ShowFocusFrame(window, -1, 1);
    // Opened at the user's word, it takes the keys at once (at start the desktop holds them).
    if (app->activateOpened != 0) Os_SetActiveWindow(window);
  }
  if (Wwin_GetRecord(window) == nullptr) return 1;
  app->activateOpened = 0;
  Desk_RedrawState(app);
  // A widget named on the command line waited for the batch (the widgets reopened at start).
  Desk_QueueArgument(app);
  return 1;
}

intptr_t Wwin_WndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == OS_MSG_CREATE) return Wwin_OnCreate(window, reinterpret_cast<PlayerApp*>(lParam));
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  PlayerApp* app = rec->application;
  int32_t handled = 0;
  intptr_t answer = Wwin_OnInputMessage(window, message, wParam, lParam, &handled);
  if (handled != 0) return answer;
  switch (message) {
    case OS_MSG_DESTROY:
      Wwin_OnDestroy(window);
      return 0;
    case OS_MSG_SIZE:
      Wwin_OnSize(window, rec, static_cast<int32_t>(lParam & 0xFFFF), static_cast<int32_t>((lParam >> 16) & 0xFFFF));
      return 0;
    case OS_MSG_PAINT:
      OnPaint(window);
      return 0;
    case WM_WWIN_FLUSH:
      OnFlush(window, rec);
      return 0;
    case OS_MSG_ERASEBKGND:
      return 1;
    case OS_MSG_SHOWWINDOW:
      return 0;
    case OS_MSG_TIMER:
      if (wParam == WWIN_TIMER) {
        if (rec->navTimerId != 0) Wwin_OnNavTimer(window);
        else Wwin_OnRefreshTimer(window);
      }
      return 0;
    case OS_MSG_ACTIVATE:
      OnActivateMessage(window, rec, wParam, lParam);
      return 0;
    case OS_MSG_CLOSE:
      if (rec->state < WWIN_CLOSE_REQUESTED) {
        rec->state = WWIN_CLOSE_REQUESTED;
        if (wParam != 0) g_runtime->resumeView(app, rec->view);
      }
      return 0;
    case OS_MSG_WINDOWPOSCHANGED:
      OnWindowPosChanged(window, rec);
      return 0;
    case WM_SETTINGCHANGE: {
      if (app->dockBar == 0 || Dock_IndexOfWindow(app->dockBar, window) != -1) return 0;
      const AppRect& p = rec->placements[Wwin_CurrentSlot(app)];
      Wwin_SetPos(window, 0, p.left, p.top, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
      return 0;
    }
    case OS_MSG_SETFOCUS:
    case OS_MSG_KILLFOCUS:
      if (Dock_IsDocked(app->dockBar, window) != 0) rec->selected = message == OS_MSG_SETFOCUS ? 1 : 0;
      return 0;
    case WM_HOTKEY:
      // The Back key goes to the window with the keys, as a press and a release; other hot keys drop.
      if (((lParam >> 16) & 0xFFFF) == VK_BACK_KEY) {
        OsWindow focus = Os_GetFocus() != 0 ? Os_GetFocus() : window;
        Os_PostMessage(focus, OS_MSG_KEYDOWN, VK_BACK_KEY, 1);
        Os_PostMessage(focus, OS_MSG_KEYUP, VK_BACK_KEY, static_cast<intptr_t>(0xC0000001u));
      }
      return 0;
    case WM_INITMENUPOPUP:
      if (app->mainDialog != 0) Os_SendMessage(app->mainDialog, message, wParam, lParam);
      Wwin_ReleaseHeldKey();
      return 0;
    case WM_WWIN_DEACTIVATE:
      rec->active = 0;
      Wwin_SetKeyNavigation(window, 0);
      Menu_RebuildBar(app, window, MENU_BAR_MAIN);
      Wwin_InvalidateFocusFrame(window);
      return 0;
    case WM_WWIN_STOP:
      if (rec->state < WWIN_CLOSE_REQUESTED) {
        rec->state = WWIN_CLOSE_REQUESTED;
        if (wParam != 0) g_runtime->stopView(app, rec->view);
      }
      return 0;
    case WM_WWIN_SUSPEND:
      Brw_SuspendWindow(&app->browser, rec->view);
      return 0;
    case WM_WWIN_RESUME:
      Brw_ResumeWindow(&app->browser, rec->view);
      return 0;
    case WM_WWIN_RELOAD:
      g_runtime->reloadView(app, rec->view);
      return 0;
    case WM_WWIN_FOCUS:
      Os_SetFocus(window);
      return 0;
    case OS_MSG_COMMAND:
      if ((wParam >= WWIN_MAXIMIZED && wParam <= WWIN_DOCK_PENDING) || (wParam & 0xFFFF) == WWIN_CMD_JUMP_OUT)
        return Wwin_OnCommand(window, wParam, lParam);
      return app->mainDialog != 0 ? Os_SendMessage(app->mainDialog, message, wParam, lParam) : 0;
    default:
      return 0;
  }
}
