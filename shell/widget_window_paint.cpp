// The drawing port's hooks into a widget window's back buffer: the pixels, the context and the
// paint brackets whose end has the dirty part flushed.
#include "graphics/pixel_format.h"
#include "graphics/rect.h"
#include "platform/os_window_tree.h"
#include "shell/widget_window.h"

int32_t Wwin_GetBackBufferBits(OsWindow window, WwinBackBuffer* out) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || rec->dib == nullptr || out == nullptr) return 0;
  out->bits = rec->bits;
  out->formatId = rec->dib->bitsPerPixel == 16 ? PIXFMT_RGB565 : PIXFMT_ARGB8888;
  out->width = rec->dib->width;
  out->height = rec->dib->height;
  out->stride = rec->dib->stride;
  return 1;
}

OsDc* Wwin_GetBackBufferDC(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  return rec != nullptr ? rec->memDC : nullptr;
}

OsDc* Wwin_BeginPaint(OsWindow window, const Rect* rect) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return nullptr;
  if (rect != nullptr && rect->width > 0 && rect->height > 0) {
    AppRect& d = rec->dirtyRect;
    const AppRect r{rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
    if (d.right <= d.left || d.bottom <= d.top) {
      d = r;
    } else {
      if (r.left < d.left) d.left = r.left;
      if (r.top < d.top) d.top = r.top;
      if (r.right > d.right) d.right = r.right;
      if (r.bottom > d.bottom) d.bottom = r.bottom;
    }
  }
  rec->paintNesting += 1;
  return rec->memDC;
}

void Wwin_EndPaint(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  rec->paintNesting -= 1;
  const AppRect& d = rec->dirtyRect;
  // Every end posts, whatever the nesting: the flush copies what is dirty by then.
  if (d.right > d.left && d.bottom > d.top && Wwin_MayShow(window) != 0 && Os_IsWindowVisible(window) != 0)
    Os_PostMessage(window, WM_WWIN_FLUSH, 0, 0);
}
