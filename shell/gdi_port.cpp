// The drawing port's operations and the font table.
//
// Image blits write the back buffer's pixels directly, row by row, addressing rows by the buffer's
// stride; every blit is clipped to the window, to the buffer's real size and to the source, and a
// window without a back buffer is not drawn into. Everything else draws through the platform's
// device contexts.
#include "shell/gdi_port.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/port/wide_text.h"
#include "graphics/bitmap.h"
#include "graphics/frame_view.h"
#include "graphics/pixel_format.h"
#include "graphics/surface.h"
#include "platform/os_font.h"
#include "platform/os_gdi.h"
#include "platform/os_screen.h"
#include "shell/os_services.h"
#include "shell/string_table.h"
#include "shell/widget_windows.h"

// The engine's view-host table follows this port slot for slot, without the port's drawing-surface
// slot: slot n is port slot n below it and port slot n + 1 from it on.
static_assert(offsetof(ViewHostOps, measureText) == GDIPORT_SLOT_MEASURE_TEXT * sizeof(void*));
// A member moved or added ahead of these points in either table stops the build, instead of
// sending the engine's calls through the wrong pointers.
static_assert(offsetof(ViewHostOps, drawText) == GDIPORT_SLOT_DRAW_TEXT * sizeof(void*));
static_assert(offsetof(ViewHostOps, drawImage) == GDIPORT_SLOT_DRAW_IMAGE * sizeof(void*));
static_assert(offsetof(ViewHostOps, tileImage) == (GDIPORT_SLOT_TILE_IMAGE - 1) * sizeof(void*));
static_assert(offsetof(ViewHostOps, drawBorder) == (GDIPORT_SLOT_DRAW_BORDER - 1) * sizeof(void*));
static_assert(offsetof(ViewHostOps, setClip) == (GDIPORT_SLOT_SET_CLIP - 1) * sizeof(void*));
static_assert(offsetof(ViewHostOps, drawMarker) == (GDIPORT_SLOT_DRAW_MARKER - 1) * sizeof(void*));

namespace {

// ---- Font table ----

constexpr int32_t FACE_UNITS = 32;
constexpr char FALLBACK_FACE[] = "DejaVu Sans";  // the player's built-in system font family
// Range r covers the heights from entry r plus 1 up to entry r + 1, so no height falls between two
// ranges: range 0 is 1 to 10, range 1 is 11 alone, and the last one is open upwards from 33.
constexpr int32_t HEIGHT_LADDER[FONT_HEIGHT_RANGES + 1] = {0,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 0x7FFFFFFF};
// Each font entry points at one of these two elements with a count of 1, so the array has to live
// as long as the table.
constexpr uint8_t SLANT_CODES[2] = {0, 1};

// A UTF-16 unit takes at most 3 bytes in UTF-8, so 32 units and a terminator fit in 97 bytes.
// Every entry's faceName points at this one buffer.
char g_faceName[FACE_UNITS * 3 + 1];
FontEntry g_entries[FONT_ENTRY_COUNT];
FontMetrics g_metrics[FONT_ENTRY_COUNT];
FontSet g_fontSet;

// The pointers are cleared as the fonts go, so a release followed by a rebuild does not delete the
// same font twice. A table that was only partly filled is handled the same way.
void DeleteFonts() {
  for (FontEntry& entry : g_entries) {
    Os_DeleteFont(entry.font);
    entry.font = nullptr;
  }
}

// 1, or 0 (all zero) when no context can be made for it.
int32_t ReadMetrics(OsFont* font, FontMetrics* out) {
  // Metrics can be read only from a font selected into a context, so a temporary one is made and
  // no window has to be painting.
  OsDc* dc = Os_CreateDibDc(nullptr);
  OsTextMetrics m{0, 0, 0};
  if (dc != nullptr) {
    Os_SelectFont(dc, font);
    Os_GetTextMetrics(dc, &m);
    Os_DeleteDc(dc);
  }
  *out = FontMetrics{m.ascent, m.descent, m.height, m.ascent / 2, m.height};
  return dc != nullptr ? 1 : 0;
}

// ---- Text ----

// The text as UTF-16 in the buffer (GDIPORT_TEXT_UNITS units and a terminator); its length, 0
// when it is empty or does not fit.
int32_t ToWide(const char* text, int32_t length, char16_t (&buffer)[GDIPORT_TEXT_UNITS + 1]) {
  // Callers take 0 as nothing to do, so a text over the limit is left out whole, neither measured
  // nor drawn, and is not cut short.
  if (text == nullptr || length <= 0) return 0;
  return Cs_Utf8ToWideBuf(text, length, buffer, GDIPORT_TEXT_UNITS + 1);
}

// The far edges are summed in 64 bits and clamped: painters pass "everything" clips as huge
// rectangles (an origin near INT32_MIN with an INT32_MAX size), whose 32-bit sum overflows.
int32_t ClampEdge(int64_t edge) {
  return static_cast<int32_t>(std::clamp<int64_t>(edge, INT32_MIN, INT32_MAX));
}

// Origin and size become the platform's left, top, right and bottom edges. An x of 100 with a
// width of 2147483647 sums to 2147483747 and comes out as 2147483647.
OsRect ToOs(const Rect& r) {
  return OsRect{r.x, r.y, ClampEdge(int64_t{r.x} + r.width), ClampEdge(int64_t{r.y} + r.height)};
}

// Drops the alpha byte, so drawing through a device context does not blend: 0x80112233 is passed
// on as 0x112233.
uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// ---- Blends ----

// Source over destination with k = a + 1, red and blue in one word. k = 256 (alpha 255) gives the
// source pixel whole and k = 0 (alpha 0) the destination unchanged, so the blend loop runs without
// branches: Blend32K(d, s, K(a)).
inline uint32_t K(uint32_t a) { return a != 0 ? a + 1 : 0; }

// Red and blue share one subtraction and one multiplication. A negative difference wraps, and the
// final mask removes what it leaves in the other bytes: blue 200 under blue 100 with k = 128 and
// no red gives 0x01000096 before the mask and 0x96, or 150, after it. Green is worked out alone as
// a signed number.
inline uint32_t Blend32K(uint32_t d, uint32_t s, uint32_t k) {
  uint32_t drb = d & 0xFF00FF, srb = s & 0xFF00FF;
  uint32_t rb = (drb + (((srb - drb) * k) >> 8)) & 0xFF00FF;
  int32_t dg = static_cast<int32_t>((d >> 8) & 0xFF), sg = static_cast<int32_t>((s >> 8) & 0xFF);
  uint32_t g = static_cast<uint32_t>(dg + (((sg - dg) * static_cast<int32_t>(k)) >> 8)) & 0xFF;
  uint32_t da = d >> 24;
  // The sum can pass 255 by one, hence the clamp below: da = 255 with k = 128 gives 255 + 128 -
  // 127 = 256.
  uint32_t na = da + k - ((da * k) >> 8);
  na = na > 255 ? 255 : na;  // an opaque destination stays opaque
  return (na << 24) | rb | (g << 8);
}

inline uint32_t Blend32(uint32_t d, uint32_t s, uint32_t a) { return Blend32K(d, s, K(a)); }

// One row of format-2 pixels over the back buffer.
void BlendRow32(uint32_t* __restrict d, const uint32_t* __restrict s, int32_t count) {
  // The source colours are not premultiplied; the blend itself weighs them by their alpha. The
  // __restrict pointers require that the two rows do not overlap.
  for (int32_t i = 0; i < count; ++i) d[i] = Blend32K(d[i], s[i], K(s[i] >> 24));
}

// Divides by 255 with rounding but without a division, for t from 0 to 255. The ends are exact, t
// = 0 giving d and t = 255 giving s; s = 255 over d = 0 at t = 128 gives 128.
inline uint32_t Mix255(uint32_t s, uint32_t d, uint32_t t) {
  uint32_t v = s * t + d * (255 - t) + 128;
  return (v + (v >> 8)) >> 8;
}

// Each channel is moved to the top of a byte, mixed there and cut back to its 5 or 6 bits. Red 31
// over red 0 at t = 128 goes in as 248, mixes to 124 and is stored as 15.
inline uint16_t Blend565(uint16_t d, uint16_t s, uint32_t t) {
  uint32_t r = Mix255((s >> 8) & 0xF8, (d >> 8) & 0xF8, t);
  uint32_t g = Mix255((s >> 3) & 0xFC, (d >> 3) & 0xFC, t);
  uint32_t b = Mix255((s << 3) & 0xF8, (d << 3) & 0xF8, t);
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// The destination rect clipped to the window, the back buffer and the source of the given size;
// the source origin moved with it. 0 when nothing is left to draw.
int32_t ClipBlit(OsWindow window, const WwinBackBuffer& buffer, const Rect* dest, int32_t* srcX, int32_t* srcY,
                 int32_t srcWidth, int32_t srcHeight, Rect* out) {
  if (dest == nullptr || dest->width <= 0 || dest->height <= 0) return 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // The buffer's size stands in for the window's when the window rectangle cannot be read.
  int32_t ww = buffer.width, wh = buffer.height;
  if (Os_GetWindowRect(window, &left, &top, &right, &bottom) != 0) {
    ww = right - left;
    wh = bottom - top;
  }
  // The third limit is where the source's first column lands. With dest->x = 10 and *srcX = -4
  // that is 14, so drawing starts at 14 and *srcX moves up to 0. The sums are 64-bit so that
  // extreme origins do not overflow before they are clipped.
  int64_t x0 = std::max<int64_t>({dest->x, 0, static_cast<int64_t>(dest->x) - *srcX});
  int64_t y0 = std::max<int64_t>({dest->y, 0, static_cast<int64_t>(dest->y) - *srcY});
  // The last limit is where the source ends: a 20 pixel wide source drawn at 10 from column 6
  // reaches 24, however wide dest is.
  int64_t x1 = std::min<int64_t>({static_cast<int64_t>(dest->x) + dest->width, ww, buffer.width,
                                  static_cast<int64_t>(dest->x) - *srcX + srcWidth});
  int64_t y1 = std::min<int64_t>({static_cast<int64_t>(dest->y) + dest->height, wh, buffer.height,
                                  static_cast<int64_t>(dest->y) - *srcY + srcHeight});
  if (x0 >= x1 || y0 >= y1) return 0;
  *srcX += static_cast<int32_t>(x0 - dest->x);
  *srcY += static_cast<int32_t>(y0 - dest->y);
  *out = Rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
              static_cast<int32_t>(y1 - y0)};
  return 1;
}

template <typename T>
T* Row(void* base, int32_t stride, int32_t y) {
  // The stride is in bytes, so the step is taken on a byte pointer before the cast to T, and y is
  // widened before the multiplication.
  return reinterpret_cast<T*>(static_cast<uint8_t*>(base) + static_cast<ptrdiff_t>(y) * stride);
}

// ---- Operations ----

OsFont* FindFont(OsWindow, intptr_t, intptr_t, intptr_t, intptr_t) { return g_entries[0].font; }

// Fills the port slots for which the player has no work to do; the answer is 0.
intptr_t Nothing(OsWindow) { return 0; }

void GetFontMetrics(OsWindow, OsFont* font, FontMetrics* out) { ReadMetrics(font, out); }

int32_t MeasureText(OsWindow, OsFont* font, const char* text, int32_t length) {
  char16_t wide[GDIPORT_TEXT_UNITS + 1];
  int32_t units = ToWide(text, length, wide);
  if (units == 0) return 0;
  OsDc* dc = Os_CreateDibDc(nullptr);
  if (dc == nullptr) return 0;
  // The matching restore takes the caller's font out of the context again before the context is
  // deleted.
  int32_t saved = Os_SaveDc(dc);
  Os_SelectFont(dc, font);
  int32_t w = 0, h = 0;
  Os_GetTextExtent(dc, wide, units, &w, &h);
  Os_RestoreDc(dc, saved);
  Os_DeleteDc(dc);
  return w;
}

OsDc* BeginPaint(OsWindow window, const Rect* rect) { return Wwin_BeginPaint(window, rect); }

void EndPaint(OsWindow window) { Wwin_EndPaint(window); }

void DrawText(OsWindow, OsDc* target, OsFont* font, const char* text, int32_t length, intptr_t, int32_t x,
              int32_t y, int32_t w, int32_t h, uint32_t colour) {
  char16_t wide[GDIPORT_TEXT_UNITS + 1];
  int32_t units = ToWide(text, length, wide);
  if (units == 0 || target == nullptr) return;
  // The target is shared by everything painted in this pass, so the font, background mode and text
  // colour set here must not stay behind in it.
  int32_t saved = Os_SaveDc(target);
  Os_SelectFont(target, font);
  Os_SetBkMode(target, OS_BK_TRANSPARENT);
  Os_SetTextColour(target, Rgb(colour));
  // The text's own box is handed over as the clip rectangle, so that glyphs running past w or h
  // are cut.
  OsRect clip{x, y, x + w, y + h};
  Os_TextOut(target, x, y, &clip, wide, units);
  Os_RestoreDc(target, saved);
}

void GetViewSize(OsWindow window, int32_t* w, int32_t* h) {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // The edges start at zero, so a call that fills in nothing yields a size of 0 by 0.
  Os_GetWindowRect(window, &left, &top, &right, &bottom);
  *w = right - left;
  *h = bottom - top;
}

int32_t GetViewOffset(OsWindow, OsWindow, int32_t, int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
  return 1;
}

void FillRect(OsWindow, OsDc* target, const Rect* rect, uint32_t colour) {
  // Only the value 0 counts as no colour; opaque black, 0xFF000000, is still painted.
  if (target == nullptr || rect == nullptr || rect->width <= 0 || rect->height <= 0 || colour == 0) return;
  OsRect r = ToOs(*rect);
  Os_FillRect(target, &r, Rgb(colour));
}

void DrawImage(OsWindow window, OsDc*, Bitmap* bitmap, const Rect* dest, int32_t srcX, int32_t srcY) {
  WwinBackBuffer buffer;
  if (bitmap == nullptr || Wwin_GetBackBufferBits(window, &buffer) == 0 || buffer.bits == nullptr) return;
  const int32_t id = bitmap->formatId;
  // Any buffer format other than PIXFMT_ARGB8888 is handled as 16-bit from here on.
  const int32_t wide = buffer.formatId == PIXFMT_ARGB8888;
  if ((id == PIXFMT_XRGB8888 || id == PIXFMT_ARGB8888) != wide) return;  // the buffer's depth only
  if (id != PIXFMT_XRGB8888 && id != PIXFMT_ARGB8888 && id != PIXFMT_RGB565 && id != PIXFMT_RGB565_A8) return;
  Rect clip;
  if (!ClipBlit(window, buffer, dest, &srcX, &srcY, bitmap->width, bitmap->height, &clip)) return;
  uint8_t* plane = nullptr;
  void* pixels = Gfx_BitmapLock(bitmap, &plane, nullptr);
  // PIXFMT_RGB565_A8 keeps its alpha in a separate plane and cannot be drawn without it. The lock
  // may already be held at this point and has to be given back.
  if (pixels == nullptr || (id == PIXFMT_RGB565_A8 && plane == nullptr)) {
    if (pixels != nullptr) Gfx_BitmapUnlock(bitmap);
    return;
  }
  // Source rows of the 16-bit formats are (2 * width + 3) & ~3 bytes: the bitmap's stride.
  const int32_t sstride = bitmap->stride;
  for (int32_t row = 0; row < clip.height; ++row) {
    const int32_t sy = srcY + row, dy = clip.y + row;
    if (id == PIXFMT_XRGB8888 || id == PIXFMT_RGB565) {
      // Formats without alpha need no blending, so each clipped row is copied as bytes.
      const int32_t bpp = id == PIXFMT_XRGB8888 ? 4 : 2;
      std::memcpy(Row<uint8_t>(buffer.bits, buffer.stride, dy) + static_cast<ptrdiff_t>(clip.x) * bpp,
                  Row<uint8_t>(pixels, sstride, sy) + static_cast<ptrdiff_t>(srcX) * bpp,
                  static_cast<size_t>(clip.width) * static_cast<size_t>(bpp));
    } else if (id == PIXFMT_ARGB8888) {
      BlendRow32(Row<uint32_t>(buffer.bits, buffer.stride, dy) + clip.x, Row<uint32_t>(pixels, sstride, sy) + srcX,
                 clip.width);
    } else {
      uint16_t* d = Row<uint16_t>(buffer.bits, buffer.stride, dy) + clip.x;
      const uint16_t* s = Row<uint16_t>(pixels, sstride, sy) + srcX;
      // The alpha plane holds one byte a pixel and has a stride of its own, but shares the row and
      // column of the colour pixels.
      const uint8_t* t = plane + static_cast<ptrdiff_t>(sy) * bitmap->alphaStride + srcX;
      for (int32_t i = 0; i < clip.width; ++i) d[i] = Blend565(d[i], s[i], t[i]);
    }
  }
  Gfx_BitmapUnlock(bitmap);
}

void DrawSurface(OsWindow window, OsDc*, MemHandle surface, const Rect* dest, int32_t srcX, int32_t srcY,
                 int32_t opacity) {
  WwinBackBuffer buffer;
  if (surface == nullptr || Wwin_GetBackBufferBits(window, &buffer) == 0 || buffer.bits == nullptr) return;
  int32_t sw = 0, sh = 0;
  Surf_GetDeviceSize(surface, &sw, &sh);
  Rect clip;
  if (!ClipBlit(window, buffer, dest, &srcX, &srcY, sw, sh, &clip)) return;
  const Rect from{srcX, srcY, clip.width, clip.height};
  PixelCursor cursor;
  if (Surf_LockRect(surface, &from, &cursor) == nullptr) return;
  opacity = std::clamp(opacity, 0, 255);
  // Scaled like K, so that full opacity multiplies by 256 and leaves alpha as it is. Opacity 128
  // gives 129, and a pixel alpha of 200 then becomes (200 * 129) >> 8 = 100.
  const uint32_t f = opacity == 0 ? 0 : static_cast<uint32_t>(opacity) + 1;
  const int32_t cols = std::min(clip.width, cursor.rect.width);
  // Three pairs of surface and buffer format are drawn; for another pair the loop runs through the
  // surface and leaves the buffer as it was.
  const bool argb = cursor.formatId == PIXFMT_ARGB8888 && buffer.formatId == PIXFMT_ARGB8888;
  const bool planar = cursor.formatId == PIXFMT_RGB565_A8 && buffer.formatId == PIXFMT_RGB565;
  // A 32-bit surface (an opacity group's capture) onto a 16-bit back buffer.
  const bool argbOn565 = cursor.formatId == PIXFMT_ARGB8888 && buffer.formatId == PIXFMT_RGB565;
  int32_t row = 0, runRows = 0, pitch = 0, alphaStride = 0;
  uint8_t* alpha = nullptr;
  // The locked rect comes as runs of rows that follow one another in memory.
  while (uint8_t* run = Surf_NextRunAlpha(&cursor, &runRows, &pitch, &alpha, &alphaStride)) {
    // r starts again with each run while row counts on through all of them. With a clip of 10 rows
    // and runs of 6 and 6, the second run draws only 4.
    for (int32_t r = 0; r < runRows && row < clip.height; ++r, ++row) {
      const uint8_t* line = run + static_cast<ptrdiff_t>(r) * cursor.stride;
      if (argb) {
        uint32_t* d = Row<uint32_t>(buffer.bits, buffer.stride, clip.y + row) + clip.x;
        const auto* s = reinterpret_cast<const uint32_t*>(line);
        for (int32_t i = 0; i < cols; ++i) {
          uint32_t a = ((s[i] >> 24) * f) >> 8;
          if (a == 255) {
            // A fully opaque pixel replaces the destination, skipping the blend.
            d[i] = s[i] | 0xFF000000;
          } else if (a != 0) {
            d[i] = Blend32(d[i], s[i], a);
          }
        }
      } else if (argbOn565) {
        uint16_t* d = Row<uint16_t>(buffer.bits, buffer.stride, clip.y + row) + clip.x;
        const auto* s = reinterpret_cast<const uint32_t*>(line);
        for (int32_t i = 0; i < cols; ++i) {
          const uint32_t a = ((s[i] >> 24) * f) >> 8;
          if (a == 0) continue;
          // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFF8040 becomes 0xFC08.
          const uint16_t c = static_cast<uint16_t>(((s[i] >> 8) & 0xF800) | ((s[i] >> 5) & 0x07E0) | ((s[i] >> 3) & 0x001F));
          d[i] = a >= 255 ? c : Blend565(d[i], c, a);
        }
      } else if (planar && alpha != nullptr) {
        uint16_t* d = Row<uint16_t>(buffer.bits, buffer.stride, clip.y + row) + clip.x;
        const auto* s = reinterpret_cast<const uint16_t*>(line);
        const uint8_t* t = alpha + static_cast<ptrdiff_t>(r) * alphaStride;
        for (int32_t i = 0; i < cols; ++i) {
          // Full opacity is a case of its own because (255 * 255) >> 8 is 254, which would leave
          // opaque pixels slightly see-through.
          uint32_t a = opacity == 255 ? t[i] : (t[i] * static_cast<uint32_t>(opacity)) >> 8;
          d[i] = Blend565(d[i], s[i], a);
        }
      }
    }
  }
  Surf_Unlock(surface, &cursor);
}

// The first tile's offset: at or left of the area's edge when repeating, the offset itself when not.
int32_t TileStart(int32_t offset, int32_t size, int32_t repeat) {
  if (!repeat) return offset;
  // For size 10, offset 3 gives 3 and so a start of -7; offset -3 gives 7 and so -3; offset 20
  // gives 0 and stays there. The negation is done in 64 bits because -INT32_MIN does not fit in
  // 32.
  int32_t start = offset >= 0 ? offset % size : (size - (-static_cast<int64_t>(offset)) % size) % size;
  return start != 0 ? start - size : 0;
}

void TileImage(OsWindow window, OsDc* target, Bitmap* bitmap, const Rect* area, int32_t offsetX, int32_t offsetY,
               int32_t repeatX, int32_t repeatY) {
  if (bitmap == nullptr || area == nullptr || bitmap->width <= 0 || bitmap->height <= 0) return;
  const int32_t bw = bitmap->width, bh = bitmap->height;
  const int64_t right = static_cast<int64_t>(area->x) + area->width, bottom = static_cast<int64_t>(area->y) + area->height;
  // The positions are 64-bit so that stepping by a tile past the largest 32-bit coordinate ends
  // the loop instead of wrapping.
  for (int64_t y = static_cast<int64_t>(area->y) + TileStart(offsetY, bh, repeatY); y < bottom; y += bh) {
    for (int64_t x = static_cast<int64_t>(area->x) + TileStart(offsetX, bw, repeatX); x < right; x += bw) {
      Rect tile{static_cast<int32_t>(x), static_cast<int32_t>(y), bw, bh}, part;
      // Each tile is cut to the area, and the part cut off becomes the source origin. With the
      // area at x 100, a tile width of 10 and a repeated offset of 3, the first tile lies at 93
      // and is drawn from its column 7.
      if (Gfx_RectIntersect(&tile, area, &part))
        DrawImage(window, target, bitmap, &part, part.x - tile.x, part.y - tile.y);
      if (!repeatX) break;
    }
    if (!repeatY) break;
  }
}

uint32_t Shade(uint32_t colour, int32_t light) {
  int32_t h = 0, s = 0, v = 0;
  Gfx_ArgbToHsv(colour, &h, &s, &v);
  // Light keeps a quarter of the saturation and moves the value halfway to 255, dark halves the
  // value: a value of 100 becomes 177 or 50.
  return light ? Gfx_HsvToArgb(h, s / 4, (v + 255) / 2) : Gfx_HsvToArgb(h, s, v / 2);
}

constexpr int32_t BORDER_STYLE_RAISED = 107;  // light top and left
constexpr int32_t BORDER_STYLE_SUNKEN = 66;   // light right and bottom

void DrawBorder(OsWindow, OsDc* target, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                const int32_t styles[4]) {
  if (target == nullptr || outer == nullptr || inner == nullptr) return;
  const int32_t ol = outer->x, ot = outer->y, orr = outer->x + outer->width, ob = outer->y + outer->height;
  const int32_t il = inner->x, it = inner->y, ir = inner->x + inner->width, ib = inner->y + inner->height;
  // Each side is a four-cornered shape between the outer and the inner rectangle, so neighbouring
  // sides meet along a diagonal at the corners. The order here must match that of colours and
  // styles.
  const OsPoint sides[4][4] = {
      {{ol, ot}, {orr, ot}, {ir, it}, {il, it}},    // top
      {{orr, ot}, {orr, ob}, {ir, ib}, {ir, it}},   // right
      {{orr, ob}, {ol, ob}, {il, ib}, {ir, ib}},    // bottom
      {{ol, ob}, {ol, ot}, {il, it}, {il, ib}},     // left
  };
  for (int32_t side = 0; side < 4; ++side) {
    uint32_t colour = colours[side];
    // A colour of 0 leaves that side undrawn. Styles other than the two shaded ones use the colour
    // as given.
    if (colour == 0) continue;
    const int32_t topLeft = side == 0 || side == 3;
    if (styles[side] == BORDER_STYLE_RAISED) colour = Shade(colour, topLeft);
    if (styles[side] == BORDER_STYLE_SUNKEN) colour = Shade(colour, !topLeft);
    int32_t saved = Os_SaveDc(target);
    Os_SetPen(target, 0, 0);
    Os_SetBrush(target, Rgb(colour), 0);
    Os_FillPolygon(target, sides[side], 4);
    Os_RestoreDc(target, saved);
  }
}

void GetClip(OsWindow, OsDc* target, Rect* out) {
  // Without a target the caller gets an empty rectangle at the origin.
  OsRect box{0, 0, 0, 0};
  if (target != nullptr) Os_GetClipBox(target, &box);
  *out = Rect{box.left, box.top, box.right - box.left, box.bottom - box.top};
}

void SetClip(OsWindow, OsDc* target, const Rect* rect) {
  if (target == nullptr) return;
  // The previous clip is reset first, so the new rectangle does not depend on it. A null rectangle
  // ends after this step.
  Os_SelectClipRect(target, nullptr);
  if (rect == nullptr) return;
  OsRect r = ToOs(*rect);
  Os_SelectClipRect(target, &r);
}

void DrawFocusOutline(OsWindow, OsDc* target, const Rect* rect, int32_t width) {
  if (target == nullptr || rect == nullptr) return;
  const int32_t l = rect->x - width, t = rect->y - width;
  const int32_t r = rect->x + rect->width + width, b = rect->y + rect->height + width;
  const int32_t h = width / 2;
  // The line runs along the middle of a band of the given width around the rectangle. For x 10,
  // width 20 and a band of 4, the left side is drawn at 8 and the right at 32. The pen stays 1
  // wide whatever the band, and the first point is repeated because a polyline does not close
  // itself.
  const OsPoint points[5] = {{l + h, t + h}, {r + h - width, t + h}, {r + h - width, b + h - width},
                             {l + h, b + h - width}, {l + h, t + h}};
  int32_t saved = Os_SaveDc(target);
  Os_SetPen(target, Os_GetHighlightColour(), 1);
  Os_Polyline(target, points, 5);
  Os_RestoreDc(target, saved);
}

int32_t GetMarkerMetrics(OsWindow, OsDc*, int32_t, int32_t* w, int32_t* h, int32_t* offset) {
  *w = 8;
  *h = 8;
  *offset = 0;
  return 8;
}

constexpr int32_t MARKER_CIRCLE = 26;  // an ellipse outline
constexpr int32_t MARKER_DISC = 42;    // a filled ellipse

void DrawMarker(OsWindow window, OsDc* target, intptr_t, int32_t kind, const Rect* rect, uint32_t colour) {
  if (target == nullptr || rect == nullptr) return;
  // Every other kind is drawn as a filled box. FillRect does that, so a colour of 0 draws nothing
  // there.
  if (kind != MARKER_CIRCLE && kind != MARKER_DISC) {
    FillRect(window, target, rect, colour);
    return;
  }
  OsRect r = ToOs(*rect);
  int32_t saved = Os_SaveDc(target);
  Os_SetPen(target, Rgb(colour), 1);
  // The last argument is 1 for the circle, whose inside is left unpainted.
  Os_SetBrush(target, Rgb(colour), kind == MARKER_CIRCLE);
  Os_Ellipse(target, &r);
  Os_RestoreDc(target, saved);
}

void ScrollRect(OsWindow, OsDc* target, const Rect* rect, int32_t dx, int32_t dy) {
  if (target == nullptr || rect == nullptr) return;
  OsRect r = ToOs(*rect);
  // The same rectangle is both the area to move and the clip, so the scroll does not spill outside
  // it.
  Os_ScrollDc(target, dx, dy, &r, &r);
}

// The surface driver's text hook: the work area of the bitmap goes through a 32-bit DIB so that the
// text is drawn by the platform, then comes back. 32-bit pixels travel with their alpha inverted,
// so that the pixels the text wrote (top byte 0) come back opaque and the others unchanged.
void DrawTextOnBitmap(OsWindow view, Bitmap* bitmap, OsFont* font, const char* text, int32_t length, intptr_t,
                      int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t, const Rect* clip) {
  if (bitmap == nullptr) return;
  const int32_t id = bitmap->formatId;
  if (id != PIXFMT_XRGB8888 && id != PIXFMT_ARGB8888 && id != PIXFMT_RGB565 && id != PIXFMT_RGB565_A8) return;
  char16_t wide[GDIPORT_TEXT_UNITS + 1];
  int32_t units = ToWide(text, length, wide);
  if (units == 0) return;
  Rect textRect{x, y, w, h}, work, bounds{0, 0, bitmap->width, bitmap->height};
  if (clip != nullptr && !Gfx_RectIntersect(&textRect, clip, &work)) return;
  if (clip == nullptr) work = textRect;
  // What is left is the text box within the clip and within the bitmap. Only this area is copied
  // out and back, and the row loops below rely on it lying inside the bitmap.
  if (!Gfx_RectIntersect(&work, &bounds, &work)) return;
  uint8_t* plane = nullptr;
  void* pixels = Gfx_BitmapLock(bitmap, &plane, nullptr);
  if (pixels == nullptr) return;
  OsDc* dc = Os_CreateCompatibleDc(Wwin_GetBackBufferDC(view));
  OsDib* dib = dc != nullptr ? Os_CreateDibSection(work.width, work.height, 32) : nullptr;
  if (dib != nullptr) {
    const int32_t wide32 = id == PIXFMT_XRGB8888 || id == PIXFMT_ARGB8888;
    for (int32_t row = 0; row < work.height; ++row) {
      uint32_t* d = reinterpret_cast<uint32_t*>(Os_DibRow(dib, row));
      if (wide32) {
        const uint32_t* s = Row<uint32_t>(pixels, bitmap->stride, work.y + row) + work.x;
        // Opaque 0xFF102030 travels as 0x00102030 and transparent 0x00102030 as 0xFF102030. The
        // same XOR on the way back restores both, while a text pixel with top byte 0 comes back as
        // 0xFF.
        for (int32_t i = 0; i < work.width; ++i) d[i] = s[i] ^ 0xFF000000;
      } else {
        const uint16_t* s = Row<uint16_t>(pixels, bitmap->stride, work.y + row) + work.x;
        const uint8_t* t = id == PIXFMT_RGB565_A8 && plane != nullptr
                               ? plane + static_cast<ptrdiff_t>(work.y + row) * bitmap->alphaStride + work.x
                               : nullptr;
        for (int32_t i = 0; i < work.width; ++i) {
          uint32_t p = s[i];
          // The low bits of each channel are left zero, and the shifts on the way back undo these
          // exactly, so pixels the text did not touch keep their 16-bit value.
          d[i] = ((p & 0x1F) << 3) | ((p & 0x7E0) << 5) | ((p & 0xF800) << 8) |
                 (t != nullptr ? static_cast<uint32_t>(t[i]) << 24 : 0);
        }
      }
    }
    Os_SelectDib(dc, dib);
    Os_SelectFont(dc, font);
    Os_SetBkMode(dc, OS_BK_TRANSPARENT);
    Os_SetTextColour(dc, Rgb(colour));
    OsRect all{0, 0, work.width, work.height};
    // The text keeps its place relative to the work area, so the origin may be negative: text at x
    // 10 with the work area starting at 25 is drawn at -15, and its visible part lands where it
    // belongs.
    Os_TextOut(dc, x - work.x, y - work.y, &all, wide, units);
    // The DIB is taken out of the context before its rows are read back and before it is deleted.
    Os_SelectDib(dc, nullptr);
    for (int32_t row = 0; row < work.height; ++row) {
      const uint32_t* s = reinterpret_cast<const uint32_t*>(Os_DibRow(dib, row));
      if (wide32) {
        uint32_t* d = Row<uint32_t>(pixels, bitmap->stride, work.y + row) + work.x;
        for (int32_t i = 0; i < work.width; ++i) d[i] = s[i] ^ 0xFF000000;
      } else {
        uint16_t* d = Row<uint16_t>(pixels, bitmap->stride, work.y + row) + work.x;
        for (int32_t i = 0; i < work.width; ++i) {
          uint32_t p = s[i];
          d[i] = static_cast<uint16_t>(((p >> 3) & 0x1F) | ((p >> 5) & 0x7E0) | ((p >> 8) & 0xF800));
        }
      }
    }
  }
  // Also reached when the context or the DIB could not be made; the bitmap is unchanged then, but
  // still has to be unlocked.
  Os_DeleteDib(dib);
  if (dc != nullptr) Os_DeleteDc(dc);
  Gfx_BitmapUnlock(bitmap);
}

}  // namespace

int32_t Font_BuildTableWithFace(const char16_t* face) {
  char requested[sizeof g_faceName] = {};
  int32_t units = 0;
  while (face != nullptr && face[units] != 0 && units < FACE_UNITS) ++units;
  // An empty name, one that does not convert and one that matches no installed family all end at
  // the fallback face.
  if (units == 0 || Cs_WideToUtf8Buf(face, units, requested, sizeof requested) == 0 ||
      Os_FindFontFamily(requested, g_faceName, sizeof g_faceName) == 0) {
    std::memcpy(g_faceName, FALLBACK_FACE, sizeof FALLBACK_FACE);
  }
  // Has to come before the memset, which would lose the pointers. Fonts taken from an earlier
  // table are no longer valid after this.
  DeleteFonts();
  std::memset(g_entries, 0, sizeof g_entries);
  std::memset(g_metrics, 0, sizeof g_metrics);
  // The entries are ordered by range, then weight, then slant, so n is 4 * range + 2 * bold +
  // italic; bold italic in range 2 is entry 11. Entry 0, which FindFont hands out, is the smallest
  // upright regular font.
  int32_t n = 0;
  for (int32_t range = 0; range < FONT_HEIGHT_RANGES; ++range) {
    const int32_t maxHeight = HEIGHT_LADDER[range + 1];
    // A range's font is made at its largest height, so heights 1 to 10 share a font of 10. The
    // last range has no usable upper limit and takes a fixed height.
    const int32_t height = range == FONT_HEIGHT_RANGES - 1 ? FONT_LAST_RANGE_HEIGHT : maxHeight;
    for (int32_t bold = 0; bold < 2; ++bold) {
      for (int32_t italic = 0; italic < 2; ++italic, ++n) {
        OsFont* font = Os_CreateFont(g_faceName, height, bold ? 700 : 400, italic);
        FontEntry& e = g_entries[n];
        // Stored before the check below, so that a font whose metrics cannot be read is deleted
        // along with the rest.
        e.font = font;
        if (font == nullptr || ReadMetrics(font, &g_metrics[n]) == 0) {
          DeleteFonts();
          return 0;
        }
        e.charset = FONT_CHARSET_UTF8;
        e.faceName = g_faceName;
        e.minHeight = HEIGHT_LADDER[range] + 1;
        e.maxHeight = maxHeight;
        // Weights 0 to 4 select the 400 font and 5 to 8 the 700 one.
        e.minWeight = bold ? 5 : 0;
        e.maxWeight = bold ? 8 : 4;
        e.slants = &SLANT_CODES[italic];
        e.slantCount = 1;
        e.metrics = &g_metrics[n];
      }
    }
  }
  // Filled in only after every font was made; a failed build leaves the set's own fields as they
  // were, over entries whose fonts are gone.
  g_fontSet = FontSet{0, 16, {48, 32, 24, 19, 16, 14, 12, 10}, nullptr, 0, g_entries, FONT_ENTRY_COUNT};
  return 1;
}

int32_t Font_BuildTable() { return Font_BuildTableWithFace(App_GetString(STR_FONT_FACE)); }

// Only the fonts go; the set and its entries keep their addresses, with null font pointers.
void Font_ReleaseTable() { DeleteFonts(); }

const FontSet* Font_GetSet() { return &g_fontSet; }

const FontEntry* Font_GetEntries() { return g_entries; }

// Touches only the size fields, so it can be run again on a port already set up without disturbing
// its operations.
void GdiPort_SetScreenMetrics(GdiPort* port) {
  AppRect area;
  App_GetWorkArea(&area);
  int32_t w = 0, h = 0;
  Os_GetScreenSize(&w, &h);
  port->workAreaWidth = area.right;
  port->workAreaHeight = area.bottom - area.top;
  port->reserved2[0] = port->reserved2[1] = 0;
  port->screenWidth = w;
  port->screenHeight = h;
}

// Both structures are reset first, so a slot not assigned below holds its default value, and the
// sizes must be filled in after that.
void GdiPort_Init(GdiPort* port, GdiPort2* port2) {
  *port = GdiPort{};
  *port2 = GdiPort2{};
  GdiPort_SetScreenMetrics(port);
  port->defaultSizes = 16 | (16 << 8);
  // The port holds the address of the one static set, so a table built or rebuilt later is seen
  // through the same pointer.
  port->fontSet = &g_fontSet;
  port->findFont = FindFont;
  // Fonts handed out by FindFont belong to the table, so giving one back must not delete it.
  port->releaseFont = Nothing;
  port->getFontMetrics = GetFontMetrics;
  port->fontQuery = Nothing;
  port->measureText = MeasureText;
  port->beginPaint = BeginPaint;
  port->endPaint = EndPaint;
  port->drawText = DrawText;
  port->nothing17 = Nothing;
  port->getViewSize = GetViewSize;
  port->getClientSize = GetViewSize;
  port->getViewOffset = GetViewOffset;
  port->fillRect = FillRect;
  port->drawImage = DrawImage;
  port->drawSurface = DrawSurface;
  port->tileImage = TileImage;
  port->nothing30 = Nothing;
  port->drawBorder = DrawBorder;
  port->getClip = GetClip;
  port->setClip = SetClip;
  port->nothing57 = Nothing;
  port->drawFocusOutline = DrawFocusOutline;
  port->nothing60 = Nothing;
  port->getMarkerMetrics = GetMarkerMetrics;
  port->drawMarker = DrawMarker;
  port->scrollRect2 = ScrollRect;
  port->scrollRect = ScrollRect;
  port->answer0 = Nothing;
  port->nothing66 = Nothing;
}

// Handed out apart from the port's slots because it draws into a Bitmap and not into a window's
// paint target.
GdiTextHook GdiPort_GetTextHook() { return DrawTextOnBitmap; }
