// The view-host table that the page drivers (page_render, brwload --render, the page painting
// fuzz target) paint through: the graphics tests' recording table with the test font (every glyph
// advances half the font's pixel size), its drawing slots also drawing into a 32-bit bitmap: fills,
// the four sides of a border (every style but none and hidden drawn solid), focus rings, list
// markers as filled boxes, every glyph but a blank as a filled cell one pixel narrower than its
// advance and images as their pixels (tiled from their origin when repeated), all inside the
// current clip and the bitmap. The view has no scroll bars. The recording
// log holds every call of the last render. One page at a time: the canvas is the driver's global.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/rect.h"
#include "graphics/tests/recording_view_host.h"

namespace page_canvas_detail {

inline constexpr int32_t kKeywordNone = 98;
inline constexpr int32_t kKeywordHidden = 58;

struct Canvas {
  const ViewHostOps* base = nullptr;  // the recording table: logs, measures with the test font
  Bitmap* bitmap = nullptr;
  Rect clip{};
  int32_t width = 0, height = 0;
};
inline Canvas gCanvas;

// Fills the part of r inside the clip and the bitmap; transparent colours draw nothing.
inline void FillClipped(const Rect& r, uint32_t colour) {
  if ((colour >> 24) == 0 || r.width <= 0 || r.height <= 0) return;
  Rect area = r;
  const Rect whole{0, 0, gCanvas.width, gCanvas.height};
  if (!Gfx_RectIntersect(&area, &gCanvas.clip, &area) || !Gfx_RectIntersect(&area, &whole, &area)) return;
  Gfx_BitmapFillRect(gCanvas.bitmap, &area, colour);
}

inline intptr_t ViewSize(intptr_t, int32_t* w, int32_t* h) {
  *w = gCanvas.width;
  *h = gCanvas.height;
  return 1;
}
inline intptr_t NoBars(intptr_t, int32_t* w, int32_t* h) {
  *w = *h = 0;
  return 1;
}
inline intptr_t BeginPaint(intptr_t view, const Rect* r) {
  const intptr_t context = gCanvas.base->beginPaint(view, r);
  gCanvas.clip = *r;
  return context != 0 ? context : 7;
}
inline intptr_t EndPaint(intptr_t view) {
  gCanvas.clip = {0, 0, gCanvas.width, gCanvas.height};
  return gCanvas.base->endPaint(view);
}
inline intptr_t GetClip(intptr_t view, intptr_t context, Rect* out) {
  gCanvas.base->getClip(view, context, out);
  *out = gCanvas.clip;
  return 1;
}
inline intptr_t SetClip(intptr_t view, intptr_t context, const Rect* r) {
  gCanvas.base->setClip(view, context, r);
  gCanvas.clip = *r;
  return 1;
}
inline intptr_t Fill(intptr_t view, intptr_t context, const Rect* r, uint32_t colour) {
  gCanvas.base->fillRect(view, context, r, colour);
  FillClipped(*r, colour);
  return 1;
}
// Sides in the order top, right, bottom, left.
inline intptr_t Border(intptr_t view, intptr_t context, const Rect* r, const int32_t* styles, const uint32_t* colours,
                const int32_t* widths) {
  gCanvas.base->drawBorder(view, context, r, styles, colours, widths);
  const Rect sides[4] = {{r->x, r->y, r->width, widths[0]},
                         {r->x + r->width - widths[1], r->y, widths[1], r->height},
                         {r->x, r->y + r->height - widths[2], r->width, widths[2]},
                         {r->x, r->y, widths[3], r->height}};
  for (int32_t i = 0; i < 4; ++i) {
    if (widths[i] > 0 && styles[i] != kKeywordNone && styles[i] != kKeywordHidden) FillClipped(sides[i], colours[i]);
  }
  return 1;
}
inline intptr_t Ring(intptr_t view, intptr_t context, const Rect* r, int32_t width) {
  gCanvas.base->drawFocusOutline(view, context, r, width);
  const uint32_t black = 0xFF000000u;
  FillClipped({r->x, r->y, r->width, width}, black);
  FillClipped({r->x, r->y + r->height - width, r->width, width}, black);
  FillClipped({r->x, r->y, width, r->height}, black);
  FillClipped({r->x + r->width - width, r->y, width, r->height}, black);
  return 1;
}
inline intptr_t Marker(intptr_t view, intptr_t context, intptr_t shape, uint32_t colour, const Rect* r, const void* extra) {
  gCanvas.base->drawMarker(view, context, shape, colour, r, extra);
  FillClipped(*r, colour);
  return 1;
}
inline intptr_t Text(intptr_t view, intptr_t context, intptr_t font, const char* text, int32_t length, intptr_t charset,
              int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t flags) {
  gCanvas.base->drawText(view, context, font, text, length, charset, x, y, w, h, colour, flags);
  // The test font's handle is its pixel size.
  const int32_t size = font > 0 && font < 1000 ? static_cast<int32_t>(font) : h;
  const int32_t advance = size / 2;
  int32_t pen = x;
  for (int32_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;  // a UTF-8 continuation byte
    if (c != ' ' && advance > 1) FillClipped({pen, y, advance - 1, size}, colour);
    pen += advance;
  }
  return 1;
}

// Copies the image's pixels from (sx, sy) into the part of r inside the clip and the bitmap; rows
// not decoded yet are left alone.
inline void CopyClipped(Bitmap* source, const Rect& r, int32_t sx, int32_t sy) {
  if (source == nullptr) return;
  Rect part = r;
  const Rect whole{0, 0, gCanvas.width, gCanvas.height};
  if (!Gfx_RectIntersect(&part, &gCanvas.clip, &part) || !Gfx_RectIntersect(&part, &whole, &part)) return;
  sx += part.x - r.x;
  sy += part.y - r.y;
  const int32_t rows = source->decodedRows < source->height ? source->decodedRows : source->height;
  if (source->width - sx < part.width) part.width = source->width - sx;
  if (rows - sy < part.height) part.height = rows - sy;
  if (part.width <= 0 || part.height <= 0 || sx < 0 || sy < 0) return;
  // The source at its own size with (sx, sy) landing on the part's corner.
  const Rect full{part.x - sx, part.y - sy, source->width, source->height};
  Gfx_BitmapDrawScaledMasked(source, gCanvas.bitmap, &full, &part);
}
inline intptr_t Image(intptr_t view, intptr_t context, intptr_t image, const Rect* r, int32_t sx, int32_t sy) {
  gCanvas.base->drawImage(view, context, image, r, sx, sy);
  CopyClipped(reinterpret_cast<Bitmap*>(image), *r, sx, sy);
  return 1;
}
// Copies of the image from the origin, repeated across r in the directions asked for.
inline intptr_t Tile(intptr_t view, intptr_t context, intptr_t image, const Rect* r, int32_t ox, int32_t oy, int32_t rx,
                     int32_t ry) {
  gCanvas.base->tileImage(view, context, image, r, ox, oy, rx, ry);
  Bitmap* b = reinterpret_cast<Bitmap*>(image);
  if (b == nullptr || b->width <= 0 || b->height <= 0) return 1;
  int32_t x0 = ox, y0 = oy;
  if (rx) x0 -= ((x0 - r->x + b->width - 1) / b->width) * b->width;
  if (ry) y0 -= ((y0 - r->y + b->height - 1) / b->height) * b->height;
  for (int32_t y = y0; y < r->y + r->height; y += b->height) {
    for (int32_t x = x0; x < r->x + r->width; x += b->width) {
      const Rect tile{x, y, b->width, b->height};
      Rect part{};
      if (Gfx_RectIntersect(&tile, r, &part)) CopyClipped(b, part, part.x - x, part.y - y);
      if (!rx) break;
    }
    if (!ry) break;
  }
  return 1;
}

inline ViewHostOps MakeTable() {
  ViewHostOps table = *RecordingViewHost();
  gCanvas.base = RecordingViewHost();
  table.getViewSize = ViewSize;
  table.getClientSize = ViewSize;
  table.getScrollbarSizes = NoBars;
  table.beginPaint = BeginPaint;
  table.endPaint = EndPaint;
  table.getClip = GetClip;
  table.setClip = SetClip;
  table.fillRect = Fill;
  table.drawBorder = Border;
  table.drawFocusOutline = Ring;
  table.drawMarker = Marker;
  table.drawText = Text;
  table.drawImage = Image;
  table.tileImage = Tile;
  return table;
}

}  // namespace page_canvas_detail

// Points the canvas at a bitmap of the window's size and answers the table that paints into it;
// fonts is the table's host font table (null: none).
inline const ViewHostOps* PageCanvas_Begin(Bitmap* bitmap, int32_t width, int32_t height,
                                           const HostFontTable* fonts = nullptr) {
  using namespace page_canvas_detail;
  gCanvas.bitmap = bitmap;
  gCanvas.width = width;
  gCanvas.height = height;
  gCanvas.clip = {0, 0, width, height};
  static ViewHostOps table;
  table = MakeTable();
  table.fontSet = fonts;
  return &table;
}

inline void PageCanvas_End() { page_canvas_detail::gCanvas.bitmap = nullptr; }
