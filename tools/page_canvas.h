// The view-host table that the page drivers (page_render, brwload --render, the page painting
// fuzz target) paint through: the graphics tests' recording table with the test font (every glyph
// advances half the font's pixel size), its drawing slots also drawing into a 32-bit bitmap: fills,
// borders as graphics' border painter draws them (every style, corners split), focus rings, list
// markers as filled boxes, every glyph but a blank as a filled cell one pixel narrower than its
// advance and images as their pixels (tiled from their origin when repeated), all inside the
// current clip and the bitmap. Opacity groups are bitmaps of the window's size that start
// transparent and are blended into the bitmap below them when they end. A driver with views of its
// own inside the window (child frames) tells the canvas where they are (PageCanvas_SetViewRects):
// their drawing is moved there. The view has no scroll bars; area scrolls move the bitmap's pixels
// inside the clip (a view's copy-scroll). The recording
// log holds every call of the last render. One page at a time: the canvas is the driver's global.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/border_painter.h"
#include "graphics/pixel_format.h"
#include "graphics/surface.h"
#include "graphics/rect.h"
#include "graphics/tests/recording_view_host.h"

namespace page_canvas_detail {


// An open opacity group: what it drew into, and what drawing went to before it.
struct Group {
  Bitmap* pixels = nullptr;  // the group's own bitmap
  Bitmap* below = nullptr;
  intptr_t belowTarget = 0;
  Rect rect{};
  Rect belowClip{};
};

// A view of the window other than its own (a child frame's): 1 with its rectangle in the window.
typedef int32_t (*CanvasViewRect)(intptr_t view, Rect* out);

struct Canvas {
  const ViewHostOps* base = nullptr;  // the recording table: logs, measures with the test font
  CanvasViewRect viewRect = nullptr;  // null: every view is the window's
  Bitmap* bitmap = nullptr;           // where drawing goes: the window's, or the innermost group's
  Bitmap* window = nullptr;
  Rect clip{};
  int32_t width = 0, height = 0;
  std::vector<Group> groups;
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

// A view's coordinates moved into the window's.
inline Rect ToWindow(intptr_t view, const Rect& r) {
  Rect at{};
  if (gCanvas.viewRect == nullptr || !gCanvas.viewRect(view, &at)) return r;
  return Rect{r.x + at.x, r.y + at.y, r.width, r.height};
}
inline Rect FromWindow(intptr_t view, const Rect& r) {
  Rect at{};
  if (gCanvas.viewRect == nullptr || !gCanvas.viewRect(view, &at)) return r;
  return Rect{r.x - at.x, r.y - at.y, r.width, r.height};
}

inline intptr_t ViewSize(intptr_t view, int32_t* w, int32_t* h) {
  Rect at{};
  if (gCanvas.viewRect != nullptr && gCanvas.viewRect(view, &at)) {
    *w = at.width;
    *h = at.height;
    return 1;
  }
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
  *out = FromWindow(view, gCanvas.clip);
  return 1;
}
inline intptr_t SetClip(intptr_t view, intptr_t context, const Rect* r) {
  gCanvas.base->setClip(view, context, r);
  gCanvas.clip = ToWindow(view, *r);
  return 1;
}
// Area scrolling: the pixels of r inside the clip and the bitmap move by (dx, dy), as a copy-scroll
// of the view asks.
inline intptr_t ScrollArea(intptr_t view, intptr_t context, const Rect* r, int32_t dx, int32_t dy) {
  gCanvas.base->scrollView(view, context, r, dx, dy);
  Rect area = ToWindow(view, *r);
  const Rect whole{0, 0, gCanvas.width, gCanvas.height};
  if (gCanvas.bitmap == nullptr || !Gfx_RectIntersect(&area, &gCanvas.clip, &area) ||
      !Gfx_RectIntersect(&area, &whole, &area))
    return 1;
  // The pixels that land inside the area come from the area moved back by the distance.
  Rect source = area;
  Gfx_RectOffset(&source, -dx, -dy);
  if (!Gfx_RectIntersect(&source, &area, &source)) return 1;
  auto* pixels = static_cast<uint8_t*>(Gfx_BitmapLock(gCanvas.bitmap, nullptr, nullptr));
  if (pixels == nullptr) return 1;
  const int64_t stride = gCanvas.bitmap->stride;
  const size_t rowBytes = static_cast<size_t>(source.width) * 4;
  const auto row = [&](int32_t j) {
    const uint8_t* from = pixels + (source.y + j) * stride + static_cast<int64_t>(source.x) * 4;
    std::memmove(pixels + (source.y + dy + j) * stride + static_cast<int64_t>(source.x + dx) * 4, from, rowBytes);
  };
  if (dy > 0) {
    for (int32_t j = source.height - 1; j >= 0; --j) row(j);
  } else {
    for (int32_t j = 0; j < source.height; ++j) row(j);
  }
  Gfx_BitmapUnlock(gCanvas.bitmap);
  return 1;
}
inline intptr_t Fill(intptr_t view, intptr_t context, const Rect* r, uint32_t colour) {
  gCanvas.base->fillRect(view, context, r, colour);
  FillClipped(ToWindow(view, *r), colour);
  return 1;
}
// Sides in the order top, right, bottom, left.
inline intptr_t Border(intptr_t view, intptr_t context, const Rect* given, const int32_t* styles, const uint32_t* colours,
                const int32_t* widths) {
  gCanvas.base->drawBorder(view, context, given, styles, colours, widths);
  const Rect window = ToWindow(view, *given);
  const Rect* r = &window;
  // Drawn by the graphics border painter, as the player's surfaces draw it: every style with its
  // dots, dashes, bands and shades, corners split where the sides differ; none and hidden draw nothing.
  const Rect whole{0, 0, gCanvas.width, gCanvas.height};
  OffscreenSurface on{};
  on.bitmap = *gCanvas.bitmap;
  if (!Gfx_RectIntersect(&gCanvas.clip, &whole, &on.deviceClip)) return 1;
  Rect inner = *r;
  Gfx_RectInsetEdges(&inner, widths[0], widths[1], widths[2], widths[3]);
  if (inner.width < 0) inner.width = 0;
  if (inner.height < 0) inner.height = 0;
  if (!Gfx_RectEqual(r, &inner)) Blit_DrawBorderDevice(&on, r, &inner, colours, styles);
  return 1;
}
inline intptr_t Ring(intptr_t view, intptr_t context, const Rect* given, int32_t width) {
  gCanvas.base->drawFocusOutline(view, context, given, width);
  const Rect window = ToWindow(view, *given);
  const Rect* r = &window;
  const uint32_t black = 0xFF000000u;
  FillClipped({r->x, r->y, r->width, width}, black);
  FillClipped({r->x, r->y + r->height - width, r->width, width}, black);
  FillClipped({r->x, r->y, width, r->height}, black);
  FillClipped({r->x + r->width - width, r->y, width, r->height}, black);
  return 1;
}
inline intptr_t Marker(intptr_t view, intptr_t context, intptr_t shape, uint32_t colour, const Rect* r, const void* extra) {
  gCanvas.base->drawMarker(view, context, shape, colour, r, extra);
  FillClipped(ToWindow(view, *r), colour);
  return 1;
}
inline intptr_t Text(intptr_t view, intptr_t context, intptr_t font, const char* text, int32_t length, intptr_t charset,
              int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t flags) {
  gCanvas.base->drawText(view, context, font, text, length, charset, x, y, w, h, colour, flags);
  // The test font's handle is its pixel size.
  const int32_t size = font > 0 && font < 1000 ? static_cast<int32_t>(font) : h;
  const int32_t advance = size / 2;
  const Rect at = ToWindow(view, Rect{x, y, w, h});
  y = at.y;
  int32_t pen = at.x;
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
  // A bitmap of another pixel size (a canvas in the 16-bit display format) is drawn from a copy
  // in the window's format: a format's drawing writes pixels of its own size.
  const int32_t id = source->formatId;
  if (id != PIXFMT_XRGB8888 && id != PIXFMT_ARGB8888 && id != PIXFMT_XRGB8888_A8) {
    Bitmap copy;
    Gfx_BitmapInit(&copy, source->table);
    if (Gfx_BitmapCreateScaled(&copy, gCanvas.bitmap->formatId, source->width, source->height, source))
      Gfx_BitmapDrawScaledMasked(&copy, gCanvas.bitmap, &full, &part);
    Gfx_BitmapRelease(&copy);
    return;
  }
  Gfx_BitmapDrawScaledMasked(source, gCanvas.bitmap, &full, &part);
}
inline intptr_t Image(intptr_t view, intptr_t context, intptr_t image, const Rect* r, int32_t sx, int32_t sy) {
  gCanvas.base->drawImage(view, context, image, r, sx, sy);
  CopyClipped(reinterpret_cast<Bitmap*>(image), ToWindow(view, *r), sx, sy);
  return 1;
}
// Copies of the image from the origin, repeated across r in the directions asked for. The origin is
// relative to r's corner, as the system's tiling call takes it.
inline intptr_t Tile(intptr_t view, intptr_t context, intptr_t image, const Rect* given, int32_t ox, int32_t oy,
                     int32_t rx, int32_t ry) {
  gCanvas.base->tileImage(view, context, image, given, ox, oy, rx, ry);
  const Rect window = ToWindow(view, *given);
  const Rect* r = &window;
  ox += window.x;
  oy += window.y;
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

// Opacity groups. The group's target word is its depth above the window's target.
inline int32_t BeginGroup(intptr_t view, const Rect* given, int32_t opacity, intptr_t* target) {
  const Rect window = ToWindow(view, *given);
  const Rect* rect = &window;
  if (gCanvas.bitmap == nullptr || opacity >= 1000 || gCanvas.groups.size() >= 64) return 0;
  auto* pixels = new Bitmap;
  Gfx_BitmapInit(pixels, gCanvas.bitmap->table);
  Gfx_BitmapSetFormat(pixels, gCanvas.bitmap->formatId);
  Gfx_BitmapSetSize(pixels, gCanvas.width, gCanvas.height);
  if (!Gfx_BitmapAllocate(pixels)) {
    Gfx_BitmapFree(pixels);
    delete pixels;
    return 0;
  }
  const Rect whole{0, 0, gCanvas.width, gCanvas.height};
  Gfx_BitmapFillRect(pixels, &whole, 0);
  gCanvas.groups.push_back(Group{pixels, gCanvas.bitmap, *target, *rect, gCanvas.clip});
  gCanvas.bitmap = pixels;
  *target = 0x6000 + static_cast<intptr_t>(gCanvas.groups.size());
  return 1;
}
// Blends the group's pixels inside its rectangle into the bitmap below with alpha
// opacity * 255 / 1000, each pixel's own alpha taken with it.
inline void EndGroup(intptr_t, int32_t opacity, intptr_t* target) {
  if (gCanvas.groups.empty()) return;
  Group group = gCanvas.groups.back();
  gCanvas.groups.pop_back();
  const uint32_t alpha = static_cast<uint32_t>(static_cast<int64_t>(opacity) * 255 / 1000);
  Rect area = group.rect;
  const Rect whole{0, 0, gCanvas.width, gCanvas.height};
  if (Gfx_RectIntersect(&area, &whole, &area)) {
    auto* from = static_cast<uint8_t*>(Gfx_BitmapLock(group.pixels, nullptr, nullptr));
    auto* to = static_cast<uint8_t*>(Gfx_BitmapLock(group.below, nullptr, nullptr));
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
      const auto* src = reinterpret_cast<const uint32_t*>(from + static_cast<int64_t>(y) * group.pixels->stride);
      auto* dst = reinterpret_cast<uint32_t*>(to + static_cast<int64_t>(y) * group.below->stride);
      for (int32_t x = area.x; x < area.x + area.width; ++x) {
        const uint32_t s = src[x];
        const uint32_t a = ((s >> 24) * alpha + 127) / 255;
        if (a == 0) continue;
        const uint32_t d = dst[x];
        uint32_t out = 0;
        for (int32_t shift = 0; shift < 24; shift += 8) {
          const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
          out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
        }
        const uint32_t da = d >> 24;
        dst[x] = out | ((a + (da * (255 - a) + 127) / 255) << 24);
      }
    }
    Gfx_BitmapUnlock(group.below);
    Gfx_BitmapUnlock(group.pixels);
  }
  Gfx_BitmapFree(group.pixels);
  delete group.pixels;
  gCanvas.bitmap = group.below;
  gCanvas.clip = group.belowClip;
  *target = group.belowTarget;
}
inline const FrameOpacityHost kOpacityHost = {.begin = BeginGroup, .end = EndGroup};

inline ViewHostOps MakeTable() {
  ViewHostOps table = *RecordingViewHost();
  gCanvas.base = RecordingViewHost();
  table.createSubview = RecordingViewHost_CreateSubviewWithWords;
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
  table.scrollView = ScrollArea;
  return table;
}

}  // namespace page_canvas_detail

// Sets up the window's bitmap: ARGB, width by height, its pixels allocated (formats must outlive
// it). False when there is no memory for the pixels.
inline bool PageCanvas_AllocateWindow(Bitmap* bitmap, PixelFormatTable* formats, int32_t width, int32_t height) {
  Pix_InitFormatTable(formats);
  Gfx_BitmapInit(bitmap, formats);
  Gfx_BitmapSetFormat(bitmap, PIXFMT_ARGB8888);
  Gfx_BitmapSetSize(bitmap, width, height);
  return Gfx_BitmapAllocate(bitmap);
}

// Points the canvas at a bitmap of the window's size and answers the table that paints into it;
// fonts is the table's host font table (null: none).
inline const ViewHostOps* PageCanvas_Begin(Bitmap* bitmap, int32_t width, int32_t height,
                                           const HostFontTable* fonts = nullptr) {
  using namespace page_canvas_detail;
  gCanvas.bitmap = gCanvas.window = bitmap;
  gCanvas.groups.clear();
  gCanvas.viewRect = nullptr;
  gCanvas.width = width;
  gCanvas.height = height;
  gCanvas.clip = {0, 0, width, height};
  static ViewHostOps table;
  table = MakeTable();
  table.fontSet = fonts;
  Gfx_SetFrameOpacityHost(&kOpacityHost);
  return &table;
}

// Groups a pass left open are dropped (their drawing is lost, the window's bitmap kept).
inline void PageCanvas_End() {
  using namespace page_canvas_detail;
  for (Group& group : gCanvas.groups) {
    Gfx_BitmapFree(group.pixels);
    delete group.pixels;
  }
  gCanvas.groups.clear();
  Gfx_SetFrameOpacityHost(nullptr);
  gCanvas.bitmap = gCanvas.window = nullptr;
  gCanvas.viewRect = nullptr;
}

// Gives the canvas its driver's views other than the window's (null: none).
inline void PageCanvas_SetViewRects(page_canvas_detail::CanvasViewRect viewRect) {
  page_canvas_detail::gCanvas.viewRect = viewRect;
}

// The part of the window drawing goes to now (the current clip), and setting it.
inline Rect PageCanvas_Clip() { return page_canvas_detail::gCanvas.clip; }
inline void PageCanvas_SetClip(const Rect& clip) { page_canvas_detail::gCanvas.clip = clip; }
