// The widget window's commands and its focus frame: the mode commands dispatched to the mode
// changes of widget_display_modes.cpp, and the pop-up that borders the selected floating widget
// (highlight outside, white inside, orange inside in move mode) and shows the drag snapshot.
#include <cstdlib>

#include "platform/os_gdi.h"
#include "platform/os_window_tree.h"
#include "shell/banner_strip.h"
#include "shell/player_app.h"
#include "shell/widget_modes.h"
#include "shell/widget_window.h"

namespace {

// The focus frame's record, made at its creation from the creation parameter.
struct FocusFrameRecord {
  PlayerApp* application;
  int32_t border;   // 4 or 8
  OsWindow widget;  // the widget window it borders
};

// The snapshot a drag shows in the frame (not owned: the dragging code deletes it), 0 none.
OsDib* g_snapshot = nullptr;

FocusFrameRecord* FocusRecordOf(OsWindow frame) {
  char name[sizeof WWIN_FOCUS_FRAME_CLASS + 1];
  if (Os_GetWindowClass(frame, name, sizeof name) != static_cast<int32_t>(sizeof WWIN_FOCUS_FRAME_CLASS - 1))
    return nullptr;
  // The window data is 0 before the create message has stored the record and after the destroy
  // message has cleared it, so callers get nullptr at both ends of the frame's life.
  return reinterpret_cast<FocusFrameRecord*>(Os_GetWindowData(frame));
}

void PaintFrame(OsWindow frame, FocusFrameRecord* rec) {
  OsRect box{};
  OsDc* dc = Os_BeginPaint(frame, &box);
  if (dc == nullptr) return;
  OsRect client{};
  Os_GetClientRect(frame, &client);
  const int32_t b = rec->border;
  const bool moving = rec->application != nullptr && rec->application->moveMode != 0;
  Os_SetBrush(dc, 0, 1);
  // Each pass draws one nested rectangle a pixel further in. With border 4, passes 0 and 1 take
  // the highlight colour and 2 and 3 the inner one; with border 8 the change comes at pass 4.
  for (int32_t i = 0; i < b; ++i) {
    const uint32_t colour = i < b / 2 ? Os_GetHighlightColour() : moving ? WWIN_FRAME_MOVE_COLOUR : 0xFFFFFF;
    Os_SetPen(dc, colour, 1);
    const OsRect r{client.left + i, client.top + i, client.right - i, client.bottom - i};
    Os_Rectangle(dc, &r);
  }
  // The snapshot starts at (b, b), so it fills the inside and leaves the top and left border lines
  // visible.
  if (g_snapshot != nullptr) {
    if (OsDc* source = Os_CreateDibDc(g_snapshot)) {
      Os_BitBlt(dc, b, b, g_snapshot->width, g_snapshot->height, source, 0, 0);
      Os_DeleteDc(source);
    }
  }
  Os_EndPaint(frame, dc);
}

// A floating widget's frame keeps to the widget's placement slot and the widget size.
void KeepToSlot(OsWindow frame, FocusFrameRecord* rec) {
  WidgetWindowRecord* w = Wwin_GetRecord(rec->widget);
  if (w == nullptr || w->mode != WWIN_FLOATING) return;
  int32_t l = 0, t = 0, r = 0, btm = 0;
  Os_GetWindowRect(frame, &l, &t, &r, &btm);
  const int32_t b = rec->border;
  // Only the size is tested: a 200 by 100 widget with border 4 needs a frame of 208 by 108. A
  // frame of that size may stand anywhere, so moves are not pulled back to the slot. The return
  // also ends the round when the placement below brings another position message.
  if (r - l == w->width + 2 * b && btm - t == w->height + 2 * b) return;
  const AppRect* slot = Wwin_GetPlacement(rec->widget, Wwin_CurrentSlot(w->application));
  if (slot == nullptr) return;
  Os_SetWindowPos(frame, 0, slot->left - b, slot->top - b, w->width + 2 * b, w->height + 2 * b,
                  OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
}

// The frame covers only its border: its inside shows the widget window below it (the frame is a
// window of its own surface here, so a hollow inside is a region, not an unpainted brush). While a
// drag's snapshot is shown the whole rectangle is the frame's.
void ShapeFrame(OsWindow frame, int32_t b) {
  int32_t l = 0, t = 0, r = 0, btm = 0;
  Os_GetWindowRect(frame, &l, &t, &r, &btm);
  const int32_t w = r - l, h = btm - t;
  // A frame no larger than its two borders has no inside to cut out, and the side strips below
  // would come out empty or inverted, so it keeps its whole rectangle.
  if (g_snapshot != nullptr || w <= 2 * b || h <= 2 * b) {
    Os_SetWindowRegion(frame, nullptr, -1);
    return;
  }
  // Top and bottom strips run the full width and the sides fit between them. For 208 by 108 with
  // border 4, the sides span y 4 to 104, the right one x 204 to 208.
  const OsRect ring[4] = {{0, 0, w, b}, {0, h - b, w, h}, {0, b, b, h - b}, {w - b, b, w, h - b}};
  Os_SetWindowRegion(frame, ring, 4);
}

// Without the flag a placement call still moves the window but leaves its visibility as it was.
uint32_t ShowFlag(OsWindow window) { return Wwin_MayShow(window) != 0 ? OS_SWP_SHOWWINDOW : 0; }

}  // namespace

intptr_t Wwin_FocusFrameProc(OsWindow frame, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == OS_MSG_CREATE) {
    const auto* init = reinterpret_cast<const FocusFrameRecord*>(lParam);
    // The creation parameter points at a local of Wwin_CreateFocusFrame, so the frame keeps its
    // own heap copy, which it frees on destruction.
    auto* rec = static_cast<FocusFrameRecord*>(std::calloc(1, sizeof(FocusFrameRecord)));
    if (rec == nullptr || init == nullptr) {
      std::free(rec);
      return -1;
    }
    *rec = *init;
    Os_SetWindowData(frame, reinterpret_cast<intptr_t>(rec));
    ShapeFrame(frame, rec->border);
    return 0;
  }
  FocusFrameRecord* rec = FocusRecordOf(frame);
  if (rec == nullptr) return 0;
  switch (message) {
    case OS_MSG_DESTROY:
      // Cleared before the free, so that a later message finds no record instead of a dangling
      // one.
      Os_SetWindowData(frame, 0);
      std::free(rec);
      return 0;
    case OS_MSG_PAINT:
      PaintFrame(frame, rec);
      return 0;
    case OS_MSG_WINDOWPOSCHANGED:
      KeepToSlot(frame, rec);
      // Placing the frame in KeepToSlot can run other handlers, so the record is looked up again
      // before its border is used.
      if ((rec = FocusRecordOf(frame)) != nullptr) ShapeFrame(frame, rec->border);
      return 0;
    // One snapshot pointer serves all frames and is only borrowed. The sender must send 0 before
    // it deletes the bitmap, or the next paint would read freed memory. The region is reset first,
    // because the hollow ring would clip the picture away.
    case WM_WFRAME_SNAPSHOT:
      g_snapshot = reinterpret_cast<OsDib*>(wParam);
      ShapeFrame(frame, rec->border);
      Os_InvalidateRect(frame, nullptr);
      return 0;
    default: return 0;
  }
}

// The new frame is only returned, not recorded: the caller has to store it in the record's
// focusFrame, where the other functions look for it.
OsWindow Wwin_CreateFocusFrame(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  // The static initialiser registers the class on the first call only.
  static const int32_t registered =
      Os_RegisterWindowClassEx(WWIN_FOCUS_FRAME_CLASS, Wwin_FocusFrameProc, OS_CS_HREDRAW | OS_CS_VREDRAW);
  (void)registered;
  PlayerApp* app = rec->application;
  // A border already set in the record wins; otherwise it is 8 on a high-resolution screen and 4
  // elsewhere.
  FocusFrameRecord init{app, rec->border > 0 ? rec->border : (Wwin_IsHighResolution(app) != 0 ? 8 : 4), window};
  AppRect r{};
  Os_GetWindowRect(window, &r.left, &r.top, &r.right, &r.bottom);
  const int32_t b = init.border;
  // Not activated by a press on its border: the widget inside keeps the keys.
  return Os_CreateWindowEx(OS_WS_EX_NOACTIVATE, WWIN_FOCUS_FRAME_CLASS, "", OS_WS_POPUP, r.left - b, r.top - b,
                           r.right - r.left + 2 * b, r.bottom - r.top + 2 * b, app->mainDialog,
                           reinterpret_cast<intptr_t>(&init));
}

// Any nonzero select marks the widget as selected; the commands pass -1. With place 0 the widget
// stays selected but its frame is hidden.
void Wwin_ShowFocusFrame(OsWindow window, int32_t select, int32_t place) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || rec->focusFrame == 0) return;
  if (select == 0) {
    rec->selected = 0;
    Os_ShowWindow(rec->focusFrame, OS_SW_HIDE);
    rec->frameShown = 0;
    return;
  }
  rec->selected = 1;
  // A docked widget is framed by the dock's focus ring: its own frame would stand at the widget
  // size round an icon.
  if (place == 0 || rec->mode == WWIN_DOCKED || rec->mode == WWIN_DOCK_PENDING) {
    Os_ShowWindow(rec->focusFrame, OS_SW_HIDE);
    rec->frameShown = 0;
    return;
  }
  int32_t l = 0, t = 0, r = 0, b = 0;
  Os_GetWindowRect(window, &l, &t, &r, &b);
  const int32_t w = rec->width, h = rec->height, border = rec->border;
  const uint32_t show = w > 0 && h > 0 && Wwin_MayShow(window) != 0 ? OS_SWP_SHOWWINDOW : 0;
  // The frame is raised first and the widget window after it, so the widget ends up above its
  // frame.
  Os_SetWindowPos(rec->focusFrame, OS_HWND_TOP, l - border, t - border, w + 2 * border, h + 2 * border,
                  OS_SWP_NOACTIVATE | show);
  Wwin_SetPos(window, OS_HWND_TOP, l, t, w, h, OS_SWP_NOACTIVATE | show);
  // The two placements can run handlers that end the window, so the record is fetched anew.
  rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  rec->frameShown = 1;
  Wwin_Update(window);
}

// PaintFrame reads moveMode while painting, so a change of move mode needs a repaint to show in
// the border colour.
void Wwin_InvalidateFocusFrame(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec != nullptr && rec->focusFrame != 0) Os_InvalidateRect(rec->focusFrame, nullptr);
}

// Only the rect's left and top are used; the size comes from the record.
void Wwin_MoveWithFrame(OsWindow window, const AppRect* rect) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || rect == nullptr) return;
  const int32_t b = rec->border;
  if (rec->focusFrame != 0)
    Os_SetWindowPos(rec->focusFrame, OS_HWND_TOP, rect->left - b, rect->top - b, rec->width + 2 * b,
                    rec->height + 2 * b, OS_SWP_NOACTIVATE | ShowFlag(window));
  Wwin_SetPos(window, OS_HWND_TOP, rect->left, rect->top, rec->width, rec->height,
              OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
}

void Wwin_MoveToWithFrame(OsWindow window, int32_t x, int32_t y) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  const uint32_t keep = OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE;
  if (rec->focusFrame != 0)
    Os_SetWindowPos(rec->focusFrame, 0, x - rec->border, y - rec->border, 0, 0, keep | ShowFlag(window));
  Wwin_SetPos(window, 0, x, y, 0, 0, keep | OS_SWP_SHOWWINDOW);
}

void Wwin_ShowWithFrame(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  if (rec->maxFrame != 0) {
    Os_ShowWindow(rec->maxFrame, OS_SW_SHOWNA);
    Os_UpdateWindow(rec->maxFrame);
  }
  Wwin_Show(window, OS_SW_SHOWNA);
  Wwin_Update(window);
  Banner_Show(rec->application->banner, 1);
}

intptr_t Wwin_OnCommand(OsWindow window, uintptr_t wParam, intptr_t lParam) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  PlayerApp* app = rec->application;
  // While the view is suspended every command is dropped with 0, the ones meant for the desktop
  // included.
  if (Brw_IsWindowSuspended(&app->browser, rec->view) != 0) return 0;
  const uint32_t id = static_cast<uint32_t>(wParam & 0xFFFF);
  switch (id) {
    case WWIN_MAXIMIZED:
      // Bit 0 of lParam postpones the change: the flags are stored and the mode stays as it is.
      // Bit 1 leaves the focus frame alone. So 3 is only stored, 2 maximises without touching the
      // frame, and 0 maximises and hides it.
      if ((lParam & 1) != 0) {
        rec->deferredMaximize = static_cast<uint32_t>(lParam);
        return 1;
      }
      Wwin_SetMode(window, id);
      Wwin_Maximize(window, 0);
      if ((lParam & 2) == 0) Wwin_ShowFocusFrame(window, -1, 0);
      return 1;
    case WWIN_FLOATING:
      Wwin_SetMode(window, id);
      Wwin_Restore(window);
      // The frame is placed from the window's present rectangle, so Wwin_Restore has to move the
      // window back first.
      Wwin_ShowFocusFrame(window, -1, 1);
      return 1;
    case WWIN_DOCKED:
      Wwin_SetMode(window, id);
      // The banner is asked to hide only when no widget is maximised.
      Wwin_Dock(window, Wwin_HasMaximized(app) != 0 ? 0 : 1);
      // In docked mode this call marks the widget as selected and hides its own frame, in spite of
      // place 1.
      Wwin_ShowFocusFrame(window, -1, 1);
      return 1;
    case WWIN_MAXIMIZE_PENDING:
      Wwin_SetMode(window, id);
      Wwin_LayoutMaximized(window);
      if ((rec = Wwin_GetRecord(window)) == nullptr) return 1;
      Wwin_Show(window, OS_SW_HIDE);
      if (rec->maxFrame != 0) Os_ShowWindow(rec->maxFrame, OS_SW_HIDE);
      Wwin_ShowFocusFrame(window, -1, 0);
      return 1;
    case WWIN_FLOAT_PENDING:
      Wwin_SetMode(window, id);
      Wwin_ShowFocusFrame(window, -1, 0);
      return 1;
    case WWIN_DOCK_PENDING:
      Wwin_SetMode(window, id);
      // Hidden directly rather than through Wwin_ShowFocusFrame, which would also mark the widget
      // as selected.
      if (rec->focusFrame != 0) Os_ShowWindow(rec->focusFrame, OS_SW_HIDE);
      rec->frameShown = 0;
      return 1;
    case WWIN_CMD_JUMP_OUT:
      if (rec->active != 0 && app->mainDialog != 0) Os_SendMessage(app->mainDialog, OS_MSG_COMMAND, DESK_CMD_JUMP_OUT, 0);
      return 1;
    default:
      // The whole wParam is passed on, not just the low word that chose the case.
      return app->mainDialog != 0 ? Os_SendMessage(app->mainDialog, OS_MSG_COMMAND, wParam, lParam) : 0;
  }
}
