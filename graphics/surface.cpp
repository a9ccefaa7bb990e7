// The surface layer: logical-to-device mapping, clips, and the thin calls that reach the driver's
// slots through the surface's env.
#include "graphics/surface.h"

#include <algorithm>
#include <climits>

namespace {

// The record's first words, read without pinning (valid until the next allocation).
OffscreenSurface* Peek(MemHandle surface) { return static_cast<OffscreenSurface*>(surface->block); }

// The reference points into the env, which stays at one address, and not into the surface's
// movable block, so it holds even if the record moves.
const SurfaceDriverOps& Ops(MemHandle surface) { return Peek(surface)->env->ops; }

// Saturates instead of wrapping, so a mapped edge beyond 32 bits keeps its sign and ends at the
// limit.
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// Rows and columns of the mapping: truncating products, or the per-mille scale rounded up.
void MapAxis(int64_t at, int64_t length, int64_t logical, int64_t device, int32_t mode, int64_t* first,
             int64_t* last) {
  *first = at * device / logical;
  // The scale is cut to whole thousandths first, then the end is rounded up. With 300 logical
  // units over 200 pixels k is 666, so an end at 10 gives (6660 + 999) / 1000 = 7, where
  // truncation gives 6.
  if (mode == SURF_MAP_ROUND_UP) {
    const int64_t k = device * 1000 / logical;
    *last = ((at + length) * k + 999) / 1000;
  } else {
    *last = (at + length) * device / logical;
  }
  // Keeps a thin Rect visible: at 3, length 2, with 100 units over 10 pixels, both edges truncate
  // to 0, and the end is moved to 1. An empty length is left empty.
  if (length > 0 && *last <= *first) *last = *first + 1;
}

}  // namespace

// ---- Mapping and geometry ------------------------------------------------------------------------

void Surf_MapRectToDevice(MemHandle surface, const Rect* in, Rect* out, int32_t mode) {
  const OffscreenSurface* s = Peek(surface);
  // MapAxis divides by the logical size. On this return out is not written, so a caller that reads
  // it afterwards must have filled it beforehand.
  if (s->logicalWidth == 0 || s->logicalHeight == 0) return;
  int64_t x0, x1, y0, y1;
  MapAxis(in->x, in->width, s->logicalWidth, s->deviceWidth, mode, &x0, &x1);
  MapAxis(in->y, in->height, s->logicalHeight, s->deviceHeight, mode, &y0, &y1);
  // All edges are computed before the first write, so in may be the same Rect as out. Sizes are
  // differences of mapped edges, not mapped lengths: at 200 pixels per 300 units, truncating, [0,
  // 4) becomes 0..2 and [4, 8) becomes 2..5, which leaves no gap.
  out->x = Clamp32(x0);
  out->y = Clamp32(y0);
  out->width = Clamp32(x1 - x0);
  out->height = Clamp32(y1 - y0);
}

void Surf_GetSize(MemHandle surface, int32_t* width, int32_t* height) {
  const OffscreenSurface* s = Peek(surface);
  if (width) *width = s->logicalWidth;
  if (height) *height = s->logicalHeight;
}

void Surf_GetDeviceSize(MemHandle surface, int32_t* width, int32_t* height) {
  const OffscreenSurface* s = Peek(surface);
  if (width) *width = s->deviceWidth;
  if (height) *height = s->deviceHeight;
}

void Surf_SetClip(MemHandle surface, const Rect* rect) {
  // Starts as a copy because the mapping writes nothing for a surface with a zero logical side.
  Rect device = *rect;
  Surf_MapRectToDevice(surface, rect, &device, SURF_MAP_ROUND_UP);
  OffscreenSurface* s = Peek(surface);
  const Rect deviceWhole{0, 0, s->deviceWidth, s->deviceHeight};
  const Rect logicalWhole{0, 0, s->logicalWidth, s->logicalHeight};
  // Each clip is cut from the new Rect alone, so a call replaces the former clip and can widen it
  // again. The logical clip is kept separately, because mapping the device clip back would lose
  // the rounding.
  Gfx_RectIntersect(&device, &deviceWhole, &s->deviceClip);
  Gfx_RectIntersect(rect, &logicalWhole, &s->logicalClip);
}

void Surf_GetClip(MemHandle surface, Rect* out) { *out = Peek(surface)->logicalClip; }
void Surf_GetDeviceClip(MemHandle surface, Rect* out) { *out = Peek(surface)->deviceClip; }

// ---- Creating and dispatching --------------------------------------------------------------------

int32_t Surf_InitDriver(SurfaceEnv* env, int32_t displayFormat, const SurfaceDriverOps* ops) {
  if (displayFormat == 0) return 0;
  env->displayFormat = displayFormat;
  // The slots are copied, so the caller's table need not outlive the call.
  env->ops = *ops;
  // A hook installed earlier is lost here, so it has to be set after this call.
  env->textHook = nullptr;
  return 1;
}

MemHandle Surf_Create(SurfaceEnv* env, int32_t lw, int32_t lh, int32_t dw, int32_t dh) {
  MemHandle surface = env->ops.createSurface(env, dw, dh);
  if (surface == nullptr) return nullptr;
  auto* s = static_cast<OffscreenSurface*>(Mem_Lock(surface));
  // The driver was told only the device size; the rest of the mapping is recorded here. Every
  // dispatching call finds its slot through env, so it must be set before the handle is used for
  // drawing.
  s->env = env;
  s->logicalWidth = lw;
  s->logicalHeight = lh;
  s->deviceWidth = dw;
  s->deviceHeight = dh;
  s->logicalClip = Rect{0, 0, lw, lh};
  s->deviceClip = Rect{0, 0, dw, dh};
  Mem_Unlock(surface);
  return surface;
}

void Surf_Destroy(MemHandle surface) { Ops(surface).destroySurface(surface); }

void Surf_FillRect(MemHandle surface, const Rect* rect, uint32_t colour, int32_t mode) {
  // The Rect is passed on in logical units with its rounding mode; no mapping happens at this
  // level.
  if (auto slot = Ops(surface).fillRect) slot(surface, rect, colour, mode);
}

void Surf_DrawBitmap(MemHandle surface, int32_t x, int32_t y, Bitmap* bitmap, const Rect* source) {
  if (auto slot = Ops(surface).drawBitmap) slot(surface, x, y, bitmap, source);
}

void Surf_BlendSurface(MemHandle surface, int32_t x, int32_t y, MemHandle destination, const Rect* rect,
                       int32_t alpha) {
  // The slot comes from the source surface's env; the destination's env is not consulted.
  if (auto slot = Ops(surface).blendSurface) slot(surface, x, y, destination, rect, alpha);
}

void Surf_DrawFrame(MemHandle surface, const Rect* rect, uint32_t colour, int32_t width) {
  if (auto slot = Ops(surface).drawFrame) slot(surface, rect, colour, width);
}

void Surf_DrawBorder(MemHandle surface, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                     const int32_t styles[4]) {
  if (auto slot = Ops(surface).drawBorder) slot(surface, outer, inner, colours, styles);
}

void Surf_DrawText(MemHandle surface, void* view, void* font, const char* text, int32_t length, intptr_t style,
                   int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t extra) {
  if (auto slot = Ops(surface).drawText) slot(surface, view, font, text, length, style, x, y, w, h, colour, extra);
}

void Surf_DrawMarker(MemHandle surface, int32_t kind, const Rect* rect, uint32_t colour) {
  if (auto slot = Ops(surface).drawMarker) slot(surface, kind, rect, colour);
}

void Surf_Clear(MemHandle surface, uint32_t colour) {
  if (auto slot = Ops(surface).clear) slot(surface, colour);
}

uint8_t* Surf_LockRect(MemHandle surface, const Rect* rect, PixelCursor* cursor) {
  auto slot = Ops(surface).lockRect;
  // A driver without the slot looks the same to the caller as a lock that failed: null.
  return slot ? slot(surface, rect, cursor) : nullptr;
}

void Surf_Unlock(MemHandle surface, PixelCursor* cursor) {
  // Pairs with lockRect, not with the driver's separate lock slot.
  if (auto slot = Ops(surface).unlockRect) slot(surface, cursor);
}

uint8_t* Surf_NextRun(PixelCursor* cursor, int32_t* rows, int32_t* pitch) {
  // The cursor holds the pinned record itself, so no handle is needed; a cursor without one has no
  // runs to give.
  if (cursor->surface == nullptr) return nullptr;
  auto slot = cursor->surface->env->ops.nextRun;
  return slot ? slot(cursor, rows, pitch) : nullptr;
}

uint8_t* Surf_NextRunAlpha(PixelCursor* cursor, int32_t* rows, int32_t* pitch, uint8_t** alpha,
                           int32_t* alphaStride) {
  if (cursor->surface == nullptr) return nullptr;
  auto slot = cursor->surface->env->ops.nextRunAlpha;
  return slot ? slot(cursor, rows, pitch, alpha, alphaStride) : nullptr;
}

// ---- Tiles -----------------------------------------------------------------------------------------

namespace {

// The start offset: with repeat, the value in (-size, 0] that differs from the offset by whole
// tiles; without, the offset itself.
int64_t TileStart(int32_t offset, int32_t size, int32_t repeat) {
  if (!repeat) return offset;
  // The remainder takes the sign of the offset, hence the correction below. For size 16, offset 5
  // gives 5 - 16 = -11, offset -5 gives 11 - 16 = -5, and offset 32 gives 0.
  int64_t r = static_cast<int64_t>(offset) % size;
  if (r < 0) r += size;
  return r == 0 ? 0 : r - size;
}

}  // namespace

void Surf_TileBitmap(MemHandle surface, Bitmap* bitmap, const Rect* rect, int32_t dx, int32_t dy, int32_t repeatX,
                     int32_t repeatY) {
  const int32_t w = bitmap->width, h = bitmap->height;
  // A size of 0 would divide by zero in TileStart and keep the loops below from advancing.
  if (w <= 0 || h <= 0) return;
  const Rect r = *rect;
  // Tiles left of or above the surface, and those past its logical size, draw nothing: they are
  // stepped over, so that a small bitmap over a huge Rect costs no more than the surface's area.
  const OffscreenSurface* s = Peek(surface);
  // Widened before adding, so a Rect near the 32-bit limit does not overflow.
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(r.x) + r.width, s->logicalWidth);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(r.y) + r.height, s->logicalHeight);
  // Mapping truncates toward zero, so a tile may end up to one device pixel (lw / dw logical
  // units) left of 0 and still touch column 0: the tiles stepped over end before that margin.
  auto firstTile = [](int64_t at, int32_t size, int32_t repeat, int32_t logical, int32_t device) {
    const int64_t margin = device > 0 ? logical / device + 1 : 0;
    // Skips whole tiles, which keeps the pattern in phase. With size 10 and margin 1, a start of
    // -100 moves by (89 / 10 + 1) * 10 = 90 to -10, the first tile that ends inside the margin.
    if (repeat && at + size + margin <= 0) at += ((-at - size - margin) / size + 1) * size;
    return at;
  };
  // These are the last reads through s: it is unpinned, and a draw in the loops might allocate and
  // move the record.
  const int64_t top = firstTile(r.y + TileStart(dy, h, repeatY), h, repeatY, s->logicalHeight, s->deviceHeight);
  const int64_t left = firstTile(r.x + TileStart(dx, w, repeatX), w, repeatX, s->logicalWidth, s->deviceWidth);
  for (int64_t y = top; y < bottom; y += h) {
    for (int64_t x = left; x < right; x += w) {
      const Rect tile{Clamp32(x), Clamp32(y), w, h};
      Rect t;
      if (Gfx_RectIntersect(&tile, &r, &t)) {
        // The source starts as far into the bitmap as the tile was cut. With r.x = 8, dx = 8 and w
        // = 10 the first tile starts at 6, is cut to 8, and is read from column 2.
        const Rect source{static_cast<int32_t>(t.x - x), static_cast<int32_t>(t.y - y), t.width, t.height};
        Surf_DrawBitmap(surface, t.x, t.y, bitmap, &source);
      }
      // Without repeat on an axis, one pass draws its single tile.
      if (!repeatX) break;
    }
    if (!repeatY) break;
  }
}
