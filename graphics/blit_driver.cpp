// The bitmap surface driver's slots.
#include "graphics/blit_driver.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics/blit_loops.h"
#include "graphics/border_painter.h"
#include "graphics/colour.h"
#include "graphics/pixel_format.h"

namespace {

// Locks the surface's block so it cannot move and gives its address; every Pin needs a Mem_Unlock
// on the same handle.
OffscreenSurface* Pin(MemHandle surface) { return static_cast<OffscreenSurface*>(Mem_Lock(surface)); }
// Reads the block's address without locking it, so the pointer holds only until something moves
// the heap.
OffscreenSurface* Peek(MemHandle surface) { return static_cast<OffscreenSurface*>(surface->block); }

// Grows the mapped placement by a pixel where truncation moved the part's left or top edge past
// the source offset it stands for.
void CorrectPlacement(Rect* p, const Rect& d, int32_t width, int32_t height, int32_t srcX, int32_t srcY) {
  // sx and sy are the source pixels under d's mapped corner. Say 10 source pixels map to 15 with
  // p.x 0 and srcX is 3: d.x truncates from 4.5 to 4, and sx is 40 / 15 = 2. Moving p.x to -1 with
  // width 16 gives 50 / 16 = 3 and keeps the right edge. An empty placement would divide by zero.
  if (p->width <= 0 || p->height <= 0) return;
  const int64_t sx = static_cast<int64_t>(d.x - p->x) * width / p->width;
  const int64_t sy = static_cast<int64_t>(d.y - p->y) * height / p->height;
  if (srcX > sx) {
    p->x -= 1;
    p->width += 1;
  }
  if (srcY > sy) {
    p->y -= 1;
    p->height += 1;
  }
}

// The placement and the clipped destination of a surface-to-surface copy; false when nothing of
// the destination's device clip is met.
bool PlaceSurfaceCopy(MemHandle source, int32_t x, int32_t y, MemHandle destination, const Rect* rect, Rect* p,
                      Rect* d) {
  // p is where the whole source would lie if its pixel (x, y) landed on the rect's corner: with
  // rect.x 100 and x 10 it starts at 90. p is never clipped, so the relation between source and
  // destination pixels survives the clipping of d.
  const OffscreenSurface* s = Peek(source);
  const int32_t sw = s->bitmap.width, sh = s->bitmap.height;
  *p = Rect{rect->x - x, rect->y - y, sw, sh};
  *d = *rect;
  Surf_MapRectToDevice(destination, p, p, SURF_MAP_TRUNCATE);
  Surf_MapRectToDevice(destination, d, d, SURF_MAP_TRUNCATE);
  // Has to run before the clip: clipping can move d's corner away from the pixel that x and y
  // stand for.
  CorrectPlacement(p, *d, sw, sh, x, y);
  return Gfx_RectIntersect(d, &Peek(destination)->deviceClip, d) != 0;
}

constexpr int32_t ISQRT_TABLE_SIZE = 256;

// round(sqrt(n) * 1024) for n below 256, in integers: the floor root of n * 2^20, rounded.
constexpr int32_t RootTimes1024(int32_t n) {
  const int64_t m = static_cast<int64_t>(n) << 20;
  int64_t lo = 0, hi = 1 << 14;  // the root of m < 2^28 is below 2^14
  while (lo < hi) {
    // mid is rounded up; otherwise lo = mid would make no progress once hi is lo + 1.
    const int64_t mid = (lo + hi + 1) / 2;
    if (mid * mid <= m) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  const int64_t v = lo;
  // The root is nearer to v + 1 when m exceeds v * v + v. For n 3, m is 3145728 and v 1773: the
  // difference 2199 is above 1773, so 1774.
  return static_cast<int32_t>(m - v * v > v ? v + 1 : v);
}

struct RootTable {
  int32_t values[ISQRT_TABLE_SIZE];
  constexpr RootTable() : values() {
    for (int32_t n = 0; n < ISQRT_TABLE_SIZE; ++n) values[n] = RootTimes1024(n);
  }
};

}  // namespace

// ---- Set-up ----------------------------------------------------------------------------------------

int32_t Blit_InitSurfaceDriver(SurfaceEnv* env, int32_t displayFormat) {
  // The format table lives in env and each surface made below points into it, so env must outlive
  // its surfaces.
  Pix_InitFormatTable(&env->formats);
  // lock and lockRect share one unlock, since the cursor records what was locked.
  const SurfaceDriverOps ops = {
      .createSurface = Blit_CreateSurface,
      .destroySurface = Blit_DestroySurface,
      .fillRect = Blit_FillSurfaceRect,
      .readBitmap = Blit_ReadSurfaceBitmap,
      .drawBitmap = Blit_DrawSurfaceBitmap,
      .copySurface = Blit_CopySurface,
      .blendSurface = Blit_BlendSurface,
      .drawFrame = Blit_DrawFrame,
      .drawBorder = Blit_DrawBorder,
      .drawText = Blit_DrawSurfaceText,
      .drawMarker = Blit_DrawMarker,
      .clear = Blit_ClearSurface,
      .lock = Blit_LockSurface,
      .unlock = Blit_UnlockSurface,
      .lockRect = Blit_LockSurfaceRect,
      .unlockRect = Blit_UnlockSurface,
      .pixelAddress = Blit_PixelAddress,
      .nextRow = Blit_NextRow,
      .nextRun = Blit_NextRun,
      .pixelAddressAlpha = Blit_PixelAddressAlpha,
      .nextRowAlpha = Blit_NextRowAlpha,
      .nextRunAlpha = Blit_NextRunAlpha,
  };
  return Surf_InitDriver(env, displayFormat, &ops);
}

void Blit_FreeSurfaceDriver(SurfaceEnv*) {}

// ---- Surfaces ----------------------------------------------------------------------------------------

MemHandle Blit_CreateSurface(SurfaceEnv* env, int32_t width, int32_t height) {
  // Zeroed, so the fields not set here, such as the device clip and size, start at 0.
  MemHandle surface = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(OffscreenSurface)));
  if (surface == nullptr) return nullptr;
  OffscreenSurface* s = Pin(surface);
  Gfx_BitmapInit(&s->bitmap, &env->formats);
  Gfx_BitmapSetFormat(&s->bitmap, env->displayFormat);
  Gfx_BitmapSetSize(&s->bitmap, width, height);
  if (width < 0 || height < 0 || !Gfx_BitmapAllocate(&s->bitmap)) {
    Gfx_BitmapRelease(&s->bitmap);
    Mem_Unlock(surface);
    Mem_FreeHandle(surface);
    return nullptr;
  }
  // The whole surface counts as filled, because scaled masked drawing covers decoded rows only.
  s->bitmap.decodedRows = height;
  Mem_Unlock(surface);
  return surface;
}

void Blit_DestroySurface(MemHandle surface) {
  OffscreenSurface* s = Pin(surface);
  // The handles of the pixel blocks are kept inside the surface block, so they go first.
  Gfx_BitmapRelease(&s->bitmap);
  Mem_Unlock(surface);
  Mem_FreeHandle(surface);
}

// ---- Drawing -----------------------------------------------------------------------------------------

void Blit_FillSurfaceRect(MemHandle surface, const Rect* rect, uint32_t colour, int32_t mode) {
  Rect r = *rect;
  Surf_MapRectToDevice(surface, rect, &r, mode);
  if (!Gfx_RectIntersect(&r, &Peek(surface)->deviceClip, &r)) return;
  OffscreenSurface* s = Pin(surface);
  Blit_FillRectLoop(&s->bitmap, &r, colour);
  Mem_Unlock(surface);
}

void Blit_ReadSurfaceBitmap(MemHandle surface, int32_t sx, int32_t sy, Bitmap* destination, const Rect* rect) {
  OffscreenSurface* s = Pin(surface);
  // The copy keeps to both bitmaps: pixels of the Rect outside either stay as they were.
  const Rect p{rect->x - sx, rect->y - sy, s->deviceWidth, s->deviceHeight};
  // p is where the surface's origin falls in the destination: with rect.x 4 and sx 10 it is -6, so
  // destination pixel 4 reads surface pixel 10. No mapping or device clip applies here.
  Blit_CopyDispatch(&s->bitmap, destination, &p, rect);
  Mem_Unlock(surface);
}

void Blit_DrawSurfaceBitmap(MemHandle surface, int32_t x, int32_t y, Bitmap* bitmap, const Rect* source) {
  // p places the whole bitmap, d only the wanted part: x 50 and source->x 20 put p at 30. As in
  // PlaceSurfaceCopy the correction precedes the clip, and only d is clipped.
  Rect p{x - source->x, y - source->y, bitmap->width, bitmap->height};
  Rect d{x, y, source->width, source->height};
  Surf_MapRectToDevice(surface, &p, &p, SURF_MAP_TRUNCATE);
  Surf_MapRectToDevice(surface, &d, &d, SURF_MAP_TRUNCATE);
  CorrectPlacement(&p, d, bitmap->width, bitmap->height, source->x, source->y);
  if (!Gfx_RectIntersect(&d, &Peek(surface)->deviceClip, &d)) return;
  OffscreenSurface* s = Pin(surface);
  Blit_CopyDispatch(bitmap, &s->bitmap, &p, &d);
  Mem_Unlock(surface);
}

void Blit_CopySurface(MemHandle source, int32_t x, int32_t y, MemHandle destination, const Rect* rect) {
  Rect p, d;
  if (!PlaceSurfaceCopy(source, x, y, destination, rect, &p, &d)) return;
  OffscreenSurface* s = Pin(source);
  OffscreenSurface* t = Pin(destination);
  Blit_CopyDispatch(&s->bitmap, &t->bitmap, &p, &d);
  Mem_Unlock(destination);
  Mem_Unlock(source);
}

void Blit_BlendSurface(MemHandle source, int32_t x, int32_t y, MemHandle destination, const Rect* rect,
                       int32_t alpha) {
  Rect p, d;
  if (!PlaceSurfaceCopy(source, x, y, destination, rect, &p, &d)) return;
  OffscreenSurface* s = Pin(source);
  OffscreenSurface* t = Pin(destination);
  Blit_BlendDispatch(&s->bitmap, &t->bitmap, &p, &d, alpha);
  Mem_Unlock(destination);
  Mem_Unlock(source);
}

void Blit_DrawFrame(MemHandle surface, const Rect* rect, uint32_t colour, int32_t width) {
  Rect outer = *rect;
  // A negative inset grows the rect, so the frame lies outside it: 20 x 20 at (10, 10) with width
  // 2 has its outer edge 24 x 24 at (8, 8).
  Gfx_RectInset(&outer, -width, -width);
  const uint32_t colours[4] = {colour, colour, colour, colour};
  const int32_t styles[4] = {BLIT_BORDER_DOTTED, BLIT_BORDER_DOTTED, BLIT_BORDER_DOTTED, BLIT_BORDER_DOTTED};
  Blit_DrawBorder(surface, &outer, rect, colours, styles);
}

void Blit_DrawSurfaceText(MemHandle surface, void* view, void* font, const char* text, int32_t length,
                          intptr_t style, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                          intptr_t extra) {
  const SurfaceTextHook hook = Peek(surface)->env->textHook;
  if (hook == nullptr) return;
  const Rect in{x, y, w, h};
  Rect box = in;
  Surf_MapRectToDevice(surface, &in, &box, SURF_MAP_TRUNCATE);
  // The pin is held through the hook, which gets a pointer into the surface block.
  OffscreenSurface* s = Pin(surface);
  const Rect clip = s->deviceClip;
  hook(view, &s->bitmap, font, text, length, style, box.x, box.y, box.width, box.height, colour, extra, &clip);
  Mem_Unlock(surface);
}

void Blit_DrawMarker(MemHandle surface, int32_t kind, const Rect* rect, uint32_t colour) {
  if (kind != BLIT_MARKER_CIRCLE && kind != BLIT_MARKER_DISC) {
    // Passes the unmapped rect, as Blit_FillSurfaceRect maps it itself; Blit_DrawDisc takes device
    // pixels, hence the mapping below.
    Blit_FillSurfaceRect(surface, rect, colour, SURF_MAP_TRUNCATE);
    return;
  }
  Rect r = *rect;
  Surf_MapRectToDevice(surface, rect, &r, SURF_MAP_TRUNCATE);
  // The smaller side decides: a mapped 9 x 6 rect at (10, 20) gives radius 3 and centre (14, 23).
  const int32_t radius = (r.width < r.height ? r.width : r.height) / 2;
  Blit_DrawDisc(surface, r.x + r.width / 2, r.y + r.height / 2, radius, kind == BLIT_MARKER_DISC, colour);
}

namespace {

// The floor root of a non-negative 64-bit value: Blit_IntSqrt within its range, Newton steps
// beyond it (radii above 46340 square past 32 bits).
int64_t Root64(int64_t n) {
  if (n <= INT32_MAX) return Blit_IntSqrt(static_cast<int32_t>(n));
  int64_t g = static_cast<int64_t>(1) << 32;  // above the root of any n below 2^63 / 2
  while (true) {
    const int64_t next = (g + n / g) / 2;
    if (next >= g) break;
    g = next;
  }
  while (g * g > n) --g;
  while ((g + 1) * (g + 1) <= n) ++g;
  return g;
}

}  // namespace

void Blit_DrawDisc(MemHandle surface, int32_t cx, int32_t cy, int32_t r, int32_t filled, uint32_t colour) {
  if (r <= 0) return;
  OffscreenSurface* s = Pin(surface);
  const Rect clip = s->deviceClip;
  // Clips one row in 64 bits before narrowing, so that huge radii or centres cannot wrap.
  auto span = [&](int64_t x, int64_t y, int64_t w) {
    if (w <= 0 || y < clip.y || y >= static_cast<int64_t>(clip.y) + clip.height) return;
    const int64_t left = x < clip.x ? clip.x : x;
    const int64_t right = std::min<int64_t>(x + w, static_cast<int64_t>(clip.x) + clip.width);
    if (right <= left) return;
    const Rect piece{static_cast<int32_t>(left), static_cast<int32_t>(y), static_cast<int32_t>(right - left), 1};
    Blit_FillRectLoop(&s->bitmap, &piece, colour);
  };
  const int64_t r2 = static_cast<int64_t>(r) * r;
  // Half the width of the top and bottom rows. For r 5 the root of 25 - 16 is 3, so k is 2: the
  // cap covers cx - 2 to cx + 1 and closes the outline between the pixels at cx - 3 and cx + 2 of
  // the next row.
  int64_t k = Root64(r2 - static_cast<int64_t>(r - 1) * (r - 1)) - 1;
  if (k < 0) k = 0;
  span(static_cast<int64_t>(cx) - k, static_cast<int64_t>(cy) - r, 2 * k);
  // Only the rows inside the clip can be painted: a huge marker costs no more than the surface.
  const int64_t first = std::max<int64_t>(1 - static_cast<int64_t>(r), static_cast<int64_t>(clip.y) - cy);
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(r) - 1, static_cast<int64_t>(clip.y) + clip.height - 1 - cy);
  for (int64_t i = first; i <= last; ++i) {
    // For r 5 and i 3 the half width is the root of 16, 4: a filled row runs from cx - 4 for 8
    // pixels, an outline paints just its two ends.
    const int64_t w = Root64(r2 - i * i);
    if (filled) {
      span(cx - w, cy + i, 2 * w);
    } else {
      span(cx - w, cy + i, 1);
      span(cx + w - 1, cy + i, 1);
    }
  }
  span(static_cast<int64_t>(cx) - k, static_cast<int64_t>(cy) + r, 2 * k);
  Mem_Unlock(surface);
}

void Blit_ClearSurface(MemHandle surface, uint32_t colour) {
  OffscreenSurface* s = Pin(surface);
  Bitmap* b = &s->bitmap;
  const Rect whole{0, 0, b->width, b->height};
  const uint32_t a = colour >> 24;
  if (a == 0) {
    Gfx_BitmapClearRect(b, &whole);
  } else {
    // The fill sets the plane to 255, so a partial alpha must be written after it.
    Gfx_BitmapFillRect(b, &whole, Pix_PackColor16(colour, b->formatId));
    uint8_t* plane = nullptr;
    Gfx_BitmapLock(b, &plane, nullptr);
    if (a < 255 && plane != nullptr) {
      std::memset(plane, static_cast<int>(a), static_cast<size_t>(b->alphaStride) * static_cast<size_t>(b->height));
    }
    Gfx_BitmapUnlock(b);
  }
  Mem_Unlock(surface);
}

// ---- Locks and cursors -------------------------------------------------------------------------------

namespace {

// Leaves the surface pinned and the bitmap locked until Blit_UnlockSurface. The address returned
// is the bitmap's first pixel, not the rect's corner.
uint8_t* LockWith(MemHandle surface, const Rect& rect, PixelCursor* cursor) {
  OffscreenSurface* s = Pin(surface);
  Bitmap* b = &s->bitmap;
  uint8_t* plane = nullptr;
  auto* pixels = static_cast<uint8_t*>(Gfx_BitmapLock(b, &plane, nullptr));
  *cursor = PixelCursor{
      .surface = s,
      .formatId = b->formatId,
      .bytesPerPixel = b->format ? b->format->bytesPerPixel : 0,
      .stride = b->stride,
      .alphaStride = b->alphaStride,
      .rows = b->height,
      .currentRow = rect.y,
      .rect = rect,
      .pixels = pixels,
      .alpha = plane,
  };
  return pixels;
}

inline uint8_t* RowAt(const PixelCursor* c, int64_t row) {
  return c->pixels + row * c->stride + static_cast<int64_t>(c->rect.x) * c->bytesPerPixel;
}
inline uint8_t* PlaneRowAt(const PixelCursor* c, int64_t row) {
  return c->alpha ? c->alpha + row * c->alphaStride + c->rect.x : nullptr;
}

}  // namespace

uint8_t* Blit_LockSurface(MemHandle surface, PixelCursor* cursor) {
  const OffscreenSurface* s = Peek(surface);
  return LockWith(surface, Rect{0, 0, s->deviceWidth, s->deviceHeight}, cursor);
}

uint8_t* Blit_LockSurfaceRect(MemHandle surface, const Rect* rect, PixelCursor* cursor) {
  // The cursor's addresses follow from the Rect, so it must lie inside the bitmap.
  const OffscreenSurface* s = Peek(surface);
  const Rect whole{0, 0, s->bitmap.width, s->bitmap.height};
  Rect r;
  // With nothing left no lock is taken; the cleared cursor makes Blit_UnlockSurface do nothing.
  if (!Gfx_RectIntersect(rect, &whole, &r) || r.width <= 0 || r.height <= 0) {
    *cursor = PixelCursor{};
    return nullptr;
  }
  return LockWith(surface, r, cursor);
}

void Blit_UnlockSurface(MemHandle surface, PixelCursor* cursor) {
  if (cursor->surface == nullptr) return;
  // The bitmap lies in the pinned block, so it is unlocked before the pin goes. Clearing surface
  // makes a second call do nothing.
  Gfx_BitmapUnlock(&cursor->surface->bitmap);
  Mem_Unlock(surface);
  cursor->surface = nullptr;
}

uint8_t* Blit_PixelAddress(const PixelCursor* c, int32_t x, int32_t y) {
  // x and y count from the rect's corner and are not checked: rect at (4, 2), x 1, y 3, stride 200
  // and 2 bytes per pixel give 5 * 200 + 5 * 2 = 1010.
  return c->pixels + (static_cast<int64_t>(c->rect.y) + y) * c->stride +
         (static_cast<int64_t>(c->rect.x) + x) * c->bytesPerPixel;
}

uint8_t* Blit_PixelAddressAlpha(const PixelCursor* c, int32_t x, int32_t y, uint8_t** alpha) {
  if (alpha) {
    *alpha = c->alpha ? c->alpha + (static_cast<int64_t>(c->rect.y) + y) * c->alphaStride +
                            (static_cast<int64_t>(c->rect.x) + x)
                      : nullptr;
  }
  return Blit_PixelAddress(c, x, y);
}

uint8_t* Blit_NextRow(PixelCursor* c) {
  if (c->currentRow >= c->rect.y + c->rect.height) return nullptr;
  return RowAt(c, c->currentRow++);
}

uint8_t* Blit_NextRowAlpha(PixelCursor* c, uint8_t** alphaRow) {
  if (c->currentRow >= c->rect.y + c->rect.height) return nullptr;
  // Taken before currentRow moves on, so both addresses are of one row.
  if (alphaRow) *alphaRow = PlaneRowAt(c, c->currentRow);
  return RowAt(c, c->currentRow++);
}

uint8_t* Blit_NextRun(PixelCursor* c, int32_t* rows, int32_t* pitch) {
  const int32_t end = c->rect.y + c->rect.height;
  if (c->currentRow >= end || c->bytesPerPixel <= 0) return nullptr;
  uint8_t* at = RowAt(c, c->currentRow);
  // One run takes all remaining rows, up to the end of the rect or of the bitmap. The pitch is in
  // pixels: stride 200 at 2 bytes gives 100.
  const int32_t n = (c->rows < end ? c->rows : end) - c->currentRow;
  if (rows) *rows = n;
  if (pitch) *pitch = c->stride / c->bytesPerPixel;
  c->currentRow += n;
  return at;
}

uint8_t* Blit_NextRunAlpha(PixelCursor* c, int32_t* rows, int32_t* pitch, uint8_t** alpha, int32_t* alphaStride) {
  // Blit_NextRun advances currentRow, so the plane address has to be worked out first.
  uint8_t* plane = c->currentRow < c->rect.y + c->rect.height ? PlaneRowAt(c, c->currentRow) : nullptr;
  uint8_t* at = Blit_NextRun(c, rows, pitch);
  if (at == nullptr) return nullptr;
  if (alpha) *alpha = plane;
  if (alphaStride) *alphaStride = c->alphaStride;
  return at;
}

// ---- Helpers -----------------------------------------------------------------------------------------

int32_t Blit_IntSqrt(int32_t n) {
  static constexpr RootTable TABLE;
  if (n < 0) return 0;
  if (n < ISQRT_TABLE_SIZE) return TABLE.values[n] >> 10;
  // n 1000 starts at g 32, a power of two near the root, and the next steps give 31 and 31 again,
  // which ends the loop.
  int64_t g = 1, m = n;
  while (g < m) {
    g <<= 1;
    m >>= 1;
  }
  for (int32_t step = 0; step < 10; ++step) {
    const int64_t next = (g + n / g) / 2;
    if (next >= g) break;
    g = next;
  }
  return static_cast<int32_t>(g);
}

BlitImageRef* Blit_CreateImageRef(void* owner) {
  auto* ref = static_cast<BlitImageRef*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(BlitImageRef))));
  // Null tells the caller that memory ran out; otherwise the fields other than owner and state
  // begin at 0.
  if (ref == nullptr) return nullptr;
  ref->owner = owner;
  ref->state = 1;
  return ref;
}
