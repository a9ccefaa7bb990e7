// The widget window's mode changes: maximised over the work area (on a grey frame window when the
// widget wants a smaller maximised size; the widget window is then the frame's child), restored to
// its floating place, docked at icon size; the script events they fire; and the floating
// placements per orientation and UI mode.
#include <cstdlib>

#include "platform/os_window_tree.h"
#include "shell/banner_strip.h"
#include "shell/player_app.h"
#include "shell/ui_helpers.h"
#include "shell/widget_modes.h"
#include "shell/widget_window.h"

namespace {

constexpr uint32_t STYLE_KIND_MASK = OS_WS_POPUP | OS_WS_CHILD;
constexpr int32_t DOCK_ICON_LOW = 32, DOCK_ICON_HIGH = 64;

// The runtime's answer for a widget whose script has no handler of the event: nothing to fire.
constexpr int32_t NO_HANDLER = -5;

// A failing script event is told with string 135 and the operation's code.
int32_t Fire(PlayerApp* app, WidgetWindowRecord* rec, int32_t (*fire)(PlayerApp*, WindowRecord*), uint32_t code) {
  // A missing operation counts as -1 and so as a failure; 0 and NO_HANDLER both pass without a
  // message box.
  const int32_t answer = fire != nullptr ? fire(app, rec->view) : -1;
  if (answer == 0 || answer == NO_HANDLER) return 1;
  App_ShowErrorCodeBox(app->mainDialog, UI_KIND_ERROR, STR_ERROR_OCCURRED, code);
  return 0;
}

// Both kind bits are cleared before one is set, so popup and child are not left on together; the
// other style bits stay.
void SetKind(OsWindow window, uint32_t kind) {
  Os_SetWindowStyle(window, (Os_GetWindowStyle(window) & ~STYLE_KIND_MASK) | kind);
}

// Placed by the maximised layout: hidden while the first show is pending, top-most inside a frame.
void PlaceMaximized(OsWindow window, const WidgetWindowRecord* rec, int32_t x, int32_t y, int32_t w, int32_t h,
                    bool inFrame) {
  const uint32_t show = rec->firstShowPending != 0 ? OS_SWP_HIDEWINDOW : OS_SWP_SHOWWINDOW;
  Wwin_SetPos(window, inFrame ? OS_HWND_TOPMOST : OS_HWND_TOP, x, y, w, h, show);
}

// The frame's record is its widget window.
OsWindow FrameWidget(OsWindow frame) { return static_cast<OsWindow>(Os_GetWindowData(frame)); }

// The widget's handle travels as the create parameter and becomes the frame's window data in
// OS_MSG_CREATE. The frame starts with no size; Wwin_LayoutMaximized places it.
OsWindow CreateMaxFrame(OsWindow window, PlayerApp* app) {
  static const int32_t registered =
      Os_RegisterWindowClassEx(WWIN_MAX_FRAME_CLASS, Wwin_MaxFrameProc, OS_CS_HREDRAW | OS_CS_VREDRAW);
  if (registered == 0) return 0;
  return Os_CreateWindowEx(OS_WS_EX_TOOLWINDOW, WWIN_MAX_FRAME_CLASS, "", OS_WS_POPUP, 0, 0, 0, 0, app->mainDialog,
                           static_cast<intptr_t>(window));
}

// Out of the frame when it had one, brought up in place.
void LeaveFrameForFloating(OsWindow window) {
  // PlaceMaximized made the widget top-most inside the frame, which is undone here. The zeros are
  // ignored because of the no-move and no-size flags.
  if (Wwin_LeaveMaxFrame(window) != 0)
    Wwin_SetPos(window, OS_HWND_NOTOPMOST, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_SHOWWINDOW);
}

}  // namespace

intptr_t Wwin_MaxFrameProc(OsWindow frame, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  constexpr uint32_t WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_INITMENUPOPUP = 0x0117;
  switch (message) {
    case OS_MSG_CREATE:
      Os_SetWindowData(frame, lParam);
      Ui_InitFullScreenDialog(frame, UI_FULLSCREEN_DONE_BUTTON | UI_FULLSCREEN_SIZE);
      return 0;
    case OS_MSG_DESTROY: Os_SetWindowData(frame, 0); return 0;
    case OS_MSG_PAINT: {
      // The grey of the frame is all it shows.
      OsRect box{};
      if (OsDc* dc = Os_BeginPaint(frame, &box)) {
        OsRect client{};
        Os_GetClientRect(frame, &client);
        Os_FillRect(dc, &client, WWIN_MAX_FRAME_GREY);
        Os_EndPaint(frame, dc);
      }
      return 0;
    }
    case OS_MSG_ERASEBKGND: return 1;
    case OS_MSG_ACTIVATE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case OS_MSG_COMMAND:
    case WM_INITMENUPOPUP: {
      // The widget's own procedure answers these messages, as the frame covers the area around it.
      // The stored handle must still have a record, or the message is dropped.
      const OsWindow widget = FrameWidget(frame);
      return Wwin_GetRecord(widget) != nullptr ? Wwin_WndProc(widget, message, wParam, lParam) : 0;
    }
    default: return 0;
  }
}

// Only the bookkeeping changes here; Wwin_LayoutMaximized, Wwin_Restore and Wwin_Dock do the
// moving. The floating rectangle is read from the live window, so this has to run before the
// window is moved.
void Wwin_SetMode(OsWindow window, uint32_t mode) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  const bool toMax = mode == WWIN_MAXIMIZED || mode == WWIN_MAXIMIZE_PENDING;
  const bool toDock = mode == WWIN_DOCKED || mode == WWIN_DOCK_PENDING;
  if (rec->mode == WWIN_FLOATING && (toMax || mode == WWIN_DOCKED)) {
    AppRect r{};
    Os_GetWindowRect(window, &r.left, &r.top, &r.right, &r.bottom);
    Wwin_StorePlacement(window, Wwin_CurrentSlot(app), &r);
  }
  if (toMax) {
    if (rec->active != 0) Menu_RebuildBar(app, window, MENU_BAR_MAIN);
    // The record is looked up again in case rebuilding the menu bar removed it.
    if ((rec = Wwin_GetRecord(window)) == nullptr) return;
    rec->active = 1;
    Wwin_SetKeyNavigation(window, 1);
  } else if (toDock && rec->active != 0) {
    Menu_RebuildBar(app, window, MENU_BAR_MAIN);
  }
  if ((rec = Wwin_GetRecord(window)) == nullptr) return;
  // Setting the mode the widget already has makes both fields equal, and the earlier previous mode
  // is lost.
  rec->previousMode = rec->mode;
  rec->mode = mode;
}

int32_t Wwin_BannerHeight(int32_t screenClass) {
  switch (screenClass) {
    case 2:
    case 3:
    case 7: return 62;
    case 6: return 38;
    default: return 34;
  }
}

// The widget is centred in the work area less the banner. With a work area of 240 x 320 at (0, 0),
// a 34 pixel banner on top and a maximum of 200 x 200, the area runs from y 34 to 320 and the
// widget lands at (20, 77), ending at (220, 277).
int32_t Wwin_LayoutMaximized(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 1;
  PlayerApp* app = rec->application;
  const int32_t banner = Wwin_BannerHeight(App_ClassifyScreen());
  AppRect area{};
  App_GetWorkArea(&area);
  if (app->settings.uiMode == 1) area.top = 0;
  if (app->settings.adMode == 1) area.top += banner;
  else if (app->settings.adMode == 2) area.bottom -= banner;
  const int32_t areaW = area.right - area.left, areaH = area.bottom - area.top;
  AppRect widget = area;
  // A maximum of 0 or less, or one no smaller than the area, lets the widget fill this axis; width
  // and height are judged separately.
  if (rec->maxWidth > 0 && rec->maxWidth < areaW) {
    widget.left = area.left + (areaW - rec->maxWidth) / 2;
    widget.right = widget.left + rec->maxWidth;
  }
  if (rec->maxHeight > 0 && rec->maxHeight < areaH) {
    widget.top = area.top + (areaH - rec->maxHeight) / 2;
    widget.bottom = widget.top + rec->maxHeight;
  }
  const int32_t w = widget.right - widget.left, h = widget.bottom - widget.top;
  if (widget.left == area.left && widget.top == area.top && widget.right == area.right &&
      widget.bottom == area.bottom) {
    // A frame from an earlier layout is kept even when the widget now fills the area. As a child
    // of it the widget sits at (0, 0), while without one it takes the area's screen position.
    if (rec->maxFrame != 0) {
      Os_SetWindowPos(rec->maxFrame, 0, area.left, area.top, areaW, areaH, OS_SWP_SHOWWINDOW);
      PlaceMaximized(window, rec, 0, 0, areaW, areaH, true);
    } else {
      PlaceMaximized(window, rec, area.left, area.top, areaW, areaH, false);
    }
    return 1;
  }
  if (rec->maxFrame == 0) {
    const OsWindow frame = CreateMaxFrame(window, app);
    if ((rec = Wwin_GetRecord(window)) == nullptr) return 1;
    // Without a frame the widget is still centred, as a popup in screen coordinates.
    if (frame == 0) {
      PlaceMaximized(window, rec, widget.left, widget.top, w, h, false);
      return 1;
    }
    rec->maxFrame = frame;
    // The child style is set before the window gets its parent; Wwin_LeaveMaxFrame goes the
    // opposite way, parent first and then style.
    SetKind(window, OS_WS_CHILD);
    Os_SetParent(window, frame);
  }
  Os_SetWindowPos(rec->maxFrame, 0, area.left, area.top, areaW, areaH, OS_SWP_SHOWWINDOW);
  if ((rec = Wwin_GetRecord(window)) == nullptr) return 1;
  // Positions inside the frame count from its corner: in the example above, (20, 77) on the screen
  // becomes (20, 43).
  PlaceMaximized(window, rec, widget.left - area.left, widget.top - area.top, w, h, true);
  return 1;
}

// Answers 0 when the record is gone or the script event failed; a failed event does not undo the
// layout.
int32_t Wwin_Maximize(OsWindow window, int32_t /*flag*/) {
  Wwin_LayoutMaximized(window);
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  PlayerApp* app = rec->application;
  Banner_Show(app->banner, 1);
  return Fire(app, rec, Wwin_GetRuntimeOps()->fireMaximize, WWIN_ERR_MAXIMIZE);
}

// Wwin_Maximize lays the window out again itself and fires the maximize event once more.
void Wwin_Remaximize(OsWindow window) {
  Wwin_LayoutMaximized(window);
  Wwin_Maximize(window, 0);
}

int32_t Wwin_LeaveMaxFrame(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || rec->maxFrame == 0) return 0;
  PlayerApp* app = rec->application;
  const OsWindow frame = rec->maxFrame;
  // The widget must be out of the frame before the frame is destroyed, because destroying a window
  // destroys its children too.
  Os_SetParent(window, 0);
  SetKind(window, OS_WS_POPUP);
  Os_SetOwner(window, app->mainDialog);
  // Cleared before the destroy call, so nothing running during it finds the dying frame through
  // the record.
  rec->maxFrame = 0;
  Os_DestroyWindow(frame);
  if (app->settings.uiMode == 1) Ui_SetFullScreen(app, 1);
  return 1;
}

int32_t Wwin_Restore(OsWindow window) {
  LeaveFrameForFloating(window);
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  PlayerApp* app = rec->application;
  Banner_Show(app->banner, 0);
  const AppRect& p = rec->placements[Wwin_CurrentSlot(app)];
  // The stored placement gives only the corner; the size comes from the record's width and height.
  // The reference into the record is not used after this call, which is followed by a new lookup.
  Wwin_SetPos(window, 0, p.left, p.top, rec->width, rec->height, OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  if ((rec = Wwin_GetRecord(window)) == nullptr) return 0;
  return Fire(app, rec, Wwin_GetRuntimeOps()->fireRestore, WWIN_ERR_RESTORE);
}

// The icon takes the top left corner of the floating placement for the current slot, so
// Wwin_Restore later grows the widget from the same point if the slot is unchanged. With
// hideBanner 0 the banner is left as it is.
int32_t Wwin_Dock(OsWindow window, int32_t hideBanner) {
  LeaveFrameForFloating(window);
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  PlayerApp* app = rec->application;
  if (hideBanner != 0) Banner_Show(app->banner, 0);
  const AppRect& p = rec->placements[Wwin_CurrentSlot(app)];
  const int32_t side = Wwin_IsHighResolution(app) != 0 ? DOCK_ICON_HIGH : DOCK_ICON_LOW;
  Wwin_SetPos(window, 0, p.left, p.top, side, side, OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  if ((rec = Wwin_GetRecord(window)) == nullptr) return 0;
  return Fire(app, rec, Wwin_GetRuntimeOps()->fireDock, WWIN_ERR_DOCK);
}
