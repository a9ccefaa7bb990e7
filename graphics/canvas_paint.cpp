// Painting a canvas into its frame: direct when the bitmap matches the element's size and is in the
// display's format with alpha, else through a scaled, converted copy of the visible part in that
// format. Either way the bitmap's alpha reaches the frame, so the page shows where nothing was
// drawn. Kept in a file of its own so that painter tests can put a recording double in place of
// Cnv_PaintElement.
#include "graphics/bitmap.h"
#include "graphics/canvas_element.h"
#include "graphics/canvas_state.h"
#include "graphics/frame_view.h"
#include "graphics/pixel_format.h"

namespace {

// The format a canvas is drawn into the frame in: the display format with alpha, which the system
// blends over the page (an opaque format's twin with an alpha plane; 32-bit ARGB for a 32-bit
// display); a format that carries alpha already stays.
int32_t PaintFormatFor(int32_t displayFormat) {
  switch (displayFormat) {
    case PIXFMT_XRGB8888: return PIXFMT_ARGB8888;
    case PIXFMT_RGB565: return PIXFMT_RGB565_A8;
    case PIXFMT_RGB565_SWAPPED: return PIXFMT_RGB565_SWAPPED_A8;
    case PIXFMT_XRGB4444: return PIXFMT_XRGB4444_A8;
    case PIXFMT_RGB332: return PIXFMT_RGB332_A8;
    case PIXFMT_XBGR8888: return PIXFMT_XBGR8888_A8;
    case PIXFMT_BGR565: return PIXFMT_BGR565_A8;
    case PIXFMT_BGR233: return PIXFMT_BGR233_A8;
    default: return displayFormat;
  }
}

}  // namespace

intptr_t Cnv_PaintToFrame(CanvasContext* context, intptr_t target, const Rect* e, const Rect* c) {
  if (Gfx_RectIsEmpty(c)) return 1;
  const int32_t dx = c->x - e->x, dy = c->y - e->y;
  Bitmap* bitmap = &context->bitmap;
  FrameRecord* frame = context->frame;
  intptr_t result = 1;
  const CanvasHostOps* host = Cnv_GetHostOps();
  const bool zoomed = frame != nullptr && host != nullptr && host->isZoomed != nullptr &&
                      host->drawZoomedTile != nullptr && host->drawZoomedImage != nullptr && host->isZoomed(frame) != 0;
  const int32_t format = PaintFormatFor(context->formatId);
  if (bitmap->formatId == format && e->width == bitmap->width && e->height == bitmap->height) {
    if (zoomed) {
      result = host->drawZoomedTile(frame, target, bitmap, format, e);
    } else {
      Gfx_FrameDrawImage(frame, target, reinterpret_cast<intptr_t>(bitmap), c, dx, dy);
    }
  } else if (zoomed) {
    Rect v;
    Gfx_RectSet(&v, dx, dy, c->width, c->height);
    result = host->drawZoomedImage(frame, target, bitmap, format, e, &v);
  } else {
    Rect v;
    Gfx_RectSet(&v, dx, dy, c->width, c->height);
    Bitmap scaled;
    Gfx_BitmapInit(&scaled, bitmap->table);
    if (!Gfx_BitmapCreateScaledRegion(&scaled, format, e->width, e->height, &v, bitmap)) {
      Gfx_BitmapRelease(&scaled);
      result = 0;
    } else {
      Gfx_FrameDrawImage(frame, target, reinterpret_cast<intptr_t>(&scaled), c, 0, 0);
      Gfx_BitmapRelease(&scaled);
    }
  }
  context->painted = *e;
  if (frame && host && host->scrollPosition) {
    int32_t sx = 0, sy = 0;
    host->scrollPosition(frame, &sx, &sy);
    Gfx_RectOffset(&context->painted, sx, sy);
  }
  return result;
}

void Cnv_PaintElement(DocItemStore* store, intptr_t target, ArenaHandle record, int32_t x, int32_t y,
                      int32_t width, int32_t height) {
  CanvasContext* context = Cnv_ElementContext(store, record);
  if (!context) return;
  Rect e, c;
  Gfx_RectSet(&e, x, y, width, height);
  const CanvasHostOps* ops = Cnv_GetHostOps();
  FrameRecord* frame = context->frame;
  Rect visible = e;
  if (frame && ops && ops->visibleRect) ops->visibleRect(frame, &visible);
  if (!Gfx_RectIntersect(&e, &visible, &c)) Gfx_RectSet(&c, 0, 0, 0, 0);
  int32_t saved = 0;
  if (frame && ops && ops->setCurrentView) saved = ops->setCurrentView(frame, 1);
  Cnv_PaintToFrame(context, target, &e, &c);
  if (frame && ops && ops->setCurrentView) ops->setCurrentView(frame, saved);
}
