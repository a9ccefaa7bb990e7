// The operation bodies of every pixel format: clear, fill, scale, masked copy, conversion, scaled
// masked drawing and scrolling, instantiated per pixel size so that no loop dispatches per pixel.
#include <cstddef>
#include <cstring>

#include "foundation/text/str_prim.h"
#include "graphics/pixel_access.h"
#include "graphics/pixel_format.h"

namespace {

using gfx_px::Px16;
using gfx_px::Px16Swapped;
using gfx_px::Px32;
using gfx_px::Px8;

// A bitmap pinned for the length of one operation.
class Pinned {
 public:
  explicit Pinned(Bitmap* bitmap) : bitmap_(bitmap) {
    pixels_ = static_cast<uint8_t*>(Gfx_BitmapLock(bitmap, &plane_, &palette_));
  }
  ~Pinned() { Gfx_BitmapUnlock(bitmap_); }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

  bool Ok() const { return pixels_ != nullptr; }
  uint8_t* Row(int64_t y) const { return pixels_ + y * bitmap_->stride; }
  uint8_t* At(int64_t x, int64_t y, int32_t bytes) const { return Row(y) + x * bytes; }
  uint8_t* Plane() const { return plane_; }
  uint8_t* PlaneAt(int64_t x, int64_t y) const { return plane_ + y * bitmap_->alphaStride + x; }
  const void* Palette() const { return palette_; }

 private:
  Bitmap* bitmap_;
  uint8_t* pixels_ = nullptr;
  uint8_t* plane_ = nullptr;
  void* palette_ = nullptr;
};

// floor((start + k * step) / divisor) for k = 0, 1, 2, ... without a division per step; start
// and step are not negative, divisor is positive.
class DivStepper {
 public:
  DivStepper(int64_t start, int64_t step, int64_t divisor)
      : q_(start / divisor), r_(start % divisor), qStep_(step / divisor), rStep_(step % divisor),
        divisor_(divisor) {}
  int64_t Value() const { return q_; }
  void Next() {
    q_ += qStep_;
    r_ += rStep_;
    if (r_ >= divisor_) {
      r_ -= divisor_;
      ++q_;
    }
  }

 private:
  int64_t q_, r_, qStep_, rStep_, divisor_;
};

// ---- Clear and fill ----------------------------------------------------------------------------------

template <typename Px>
void FillPixels(Bitmap* bitmap, const Rect* rect, typename Px::T value, int32_t planeByte) {
  // Bounds are read once: stores through byte pointers could otherwise alias them.
  const Rect rc = *rect;
  if (rc.width <= 0 || rc.height <= 0) return;
  Pinned pin(bitmap);
  if (!pin.Ok()) return;
  // A row of fixed-size pixels: repeated bytes by memset, others by a 64-bit pattern, and every
  // further row copied from the first.
  gfx_px::FillRows<Px>(pin.At(rc.x, rc.y, Px::BYTES), bitmap->stride,
                       static_cast<size_t>(rc.width) * Px::BYTES, rc.height, value);
  if (pin.Plane()) {
    for (int32_t y = rc.y; y < rc.y + rc.height; ++y) {
      Str_MemSet(pin.PlaneAt(rc.x, y), planeByte, rc.width);
    }
  }
}

template <typename Px, uint32_t EMPTY>
void ClearRect(Bitmap* bitmap, const Rect* rect) {
  FillPixels<Px>(bitmap, rect, static_cast<typename Px::T>(EMPTY), 0);
}

// OR_BITS: bits every filled pixel carries (the opacity bit of the 5-5-1-5 format).
template <typename Px, uint32_t OR_BITS>
void FillRect(Bitmap* bitmap, const Rect* rect, uint32_t value) {
  FillPixels<Px>(bitmap, rect, static_cast<typename Px::T>(value | OR_BITS), 255);
}

// ---- Transparency of a source pixel ----------------------------------------------------------------

enum class Mask {
  NONE,        // opaque: every pixel is copied
  ALPHA_BYTE,  // 32-bit with alpha: transparent at alpha 0
  BIT15,       // 1-5-5-5: bit 15 set is transparent
  BIT5,        // 5-5-1-5: bit 5 clear is transparent
  PLANE,       // alpha plane byte 0 is transparent
  VALUE8,      // index 8 is the empty pixel
  GATED,       // opaque, but copied only from a bitmap marked opaque
};

template <Mask M>
bool IsTransparent(uint32_t v, const uint8_t* planeByte) {
  switch (M) {
    case Mask::ALPHA_BYTE: return v <= 0xFFFFFF;
    case Mask::BIT15: return (v & 0x8000) != 0;
    case Mask::BIT5: return (v & 0x20) == 0;
    case Mask::PLANE: return planeByte && *planeByte == 0;
    case Mask::VALUE8: return v == PIXFMT_INDEX8_EMPTY;
    default: return false;
  }
}

// Whether a source needs the per-pixel test at all: the one-bit formats skip it for a bitmap
// marked opaque, and a plane format without a plane has nothing to test.
template <Mask M>
bool NeedsTest(const Bitmap* source, const Pinned& pin) {
  if (M == Mask::NONE || M == Mask::GATED) return false;
  if ((M == Mask::BIT15 || M == Mask::BIT5) && (source->flags & BITMAP_OPAQUE)) return false;
  if (M == Mask::PLANE && !pin.Plane()) return false;
  return true;
}

// ---- Masked copy -------------------------------------------------------------------------------------

template <typename Px, Mask M>
void CopyMasked(Bitmap* source, int32_t sx, int32_t sy, Bitmap* destination, const Rect* rect) {
  // Bounds are read once: stores through byte pointers could otherwise alias them.
  const Rect rc = *rect;
  if (M == Mask::GATED && !(source->flags & BITMAP_OPAQUE)) return;
  if (rc.width <= 0 || rc.height <= 0) return;
  Pinned src(source), dst(destination);
  if (!src.Ok() || !dst.Ok()) return;
  const int32_t rowBytes = rc.width * Px::BYTES;
  if (!NeedsTest<M>(source, src)) {
    for (int32_t j = 0; j < rc.height; ++j) {
      Str_MemMove(dst.At(rc.x, rc.y + j, Px::BYTES), src.At(sx, sy + j, Px::BYTES), rowBytes);
    }
    return;
  }
  for (int32_t j = 0; j < rc.height; ++j) {
    const uint8_t* s = src.At(sx, sy + j, Px::BYTES);
    uint8_t* d = dst.At(rc.x, rc.y + j, Px::BYTES);
    const uint8_t* plane = M == Mask::PLANE ? src.PlaneAt(sx, sy + j) : nullptr;
    for (int32_t i = 0; i < rc.width; ++i) {
      typename Px::T v = Px::Load(s + i * Px::BYTES);
      if (!IsTransparent<M>(v, plane ? plane + i : nullptr)) Px::Store(d + i * Px::BYTES, v);
    }
  }
}

// ---- Scaled masked drawing ---------------------------------------------------------------------------

template <typename Px, Mask M>
void DrawScaledMasked(Bitmap* source, Bitmap* destination, const Rect* full, const Rect* clip) {
  const Rect fc = *full;
  // Bounds are read once: stores through byte pointers could otherwise alias them.
  const Rect kc = *clip;
  if (fc.width <= 0 || fc.height <= 0 || kc.width <= 0 || kc.height <= 0) return;
  Pinned src(source), dst(destination);
  if (!src.Ok() || !dst.Ok()) return;
  const bool test = NeedsTest<M>(source, src);
  const int64_t sw = source->width, sh = source->height;
  for (int32_t y = kc.y; y < kc.y + kc.height; ++y) {
    int64_t sy = sh * (y - fc.y) / fc.height;
    if (sy >= source->decodedRows) break;
    const uint8_t* s = src.Row(sy);
    const uint8_t* plane = M == Mask::PLANE && src.Plane() ? src.PlaneAt(0, sy) : nullptr;
    uint8_t* d = dst.At(kc.x, y, Px::BYTES);
    DivStepper column(sw * (kc.x - fc.x), sw, fc.width);
    for (int32_t i = 0; i < kc.width; ++i, column.Next()) {
      int64_t sx = column.Value();
      typename Px::T v = Px::Load(s + sx * Px::BYTES);
      if (!test || !IsTransparent<M>(v, plane ? plane + sx : nullptr)) Px::Store(d + i * Px::BYTES, v);
    }
  }
}

// ---- Scaling -----------------------------------------------------------------------------------------

// Which loops a format may take when the table's scale-policy hook asks for them.
enum class ScalePolicy {
  DEFAULT_ONLY,  // 8-bit formats and the 32-bit plane formats
  FIXED_POINT,   // 16-bit formats and ids 1, 2 and 25: the 16.16 loop on answer 1
  SWAPPED_565,   // ids 5 and 9: also area averaging (2) and weighted neighbours (3)
};

// Sizes and allocates the destination in the source's format.
int32_t PrepareDestination(Bitmap* source, Bitmap* destination, int32_t width, int32_t height) {
  if (destination->formatId != source->formatId || destination->format != source->format) {
    Gfx_BitmapSetFormat(destination, source->formatId);
  }
  Gfx_BitmapSetSize(destination, width, height);
  return Gfx_BitmapAllocate(destination);
}

// Exact integer mapping with centre sampling.
template <typename Px>
void ScaleDefault(Bitmap* source, int32_t fullWidth, int32_t fullHeight, const Rect* r,
                  Bitmap* destination) {
  // Bounds are read once: stores through byte pointers could otherwise alias them.
  const Rect rc = *r;
  if (fullWidth <= 0 || fullHeight <= 0 || rc.width <= 0 || rc.height <= 0) return;
  Pinned src(source), dst(destination);
  if (!src.Ok() || !dst.Ok()) return;
  const bool plane = src.Plane() && dst.Plane();
  const int64_t sw = source->width, sh = source->height;
  DivStepper row(sh * rc.y + sh / 2, sh, fullHeight);
  for (int32_t j = 0; j < rc.height; ++j, row.Next()) {
    int64_t sy = row.Value();
    if (sy >= source->decodedRows) break;
    const uint8_t* s = src.Row(sy);
    uint8_t* d = dst.Row(j);
    DivStepper column(sw * rc.x + sw / 2, sw, fullWidth);
    for (int32_t i = 0; i < rc.width; ++i, column.Next()) {
      int64_t sx = column.Value();
      Px::Store(d + i * Px::BYTES, Px::Load(s + sx * Px::BYTES));
      if (plane) *dst.PlaneAt(i, j) = *src.PlaneAt(sx, sy);
    }
  }
}

// 16.16 fixed-point stepping (kept in 64 bits so that wide sources do not wrap).
template <typename Px>
void ScaleFixed(Bitmap* source, int32_t fullWidth, int32_t fullHeight, const Rect* r,
                Bitmap* destination) {
  // Bounds are read once: stores through byte pointers could otherwise alias them.
  const Rect rc = *r;
  Pinned src(source), dst(destination);
  if (!src.Ok() || !dst.Ok()) return;
  const bool plane = src.Plane() && dst.Plane();
  const uint64_t stepX = (static_cast<uint64_t>(source->width) << 16) / static_cast<uint64_t>(fullWidth);
  const uint64_t stepY = (static_cast<uint64_t>(source->height) << 16) / static_cast<uint64_t>(fullHeight);
  uint64_t sampleY = static_cast<uint64_t>(rc.y) * stepY + stepY / 2;
  for (int32_t j = 0; j < rc.height; ++j, sampleY += stepY) {
    int64_t sy = static_cast<int64_t>(sampleY >> 16);
    if (sy >= source->decodedRows) break;
    const uint8_t* s = src.Row(sy);
    uint8_t* d = dst.Row(j);
    uint64_t sampleX = static_cast<uint64_t>(rc.x) * stepX + stepX / 2;
    for (int32_t i = 0; i < rc.width; ++i, sampleX += stepX) {
      int64_t sx = static_cast<int64_t>(sampleX >> 16);
      Px::Store(d + i * Px::BYTES, Px::Load(s + sx * Px::BYTES));
      if (plane) *dst.PlaneAt(i, j) = *src.PlaneAt(sx, sy);
    }
  }
}

// The 5-6-5 channels and the plane byte of one sample, summed or weighted.
struct Sum565 {
  int64_t r = 0, g = 0, b = 0, a = 0;
  void Add(uint32_t v, uint32_t alpha, int64_t weight) {
    r += ((v >> 11) & 0x1F) * weight;
    g += ((v >> 5) & 0x3F) * weight;
    b += (v & 0x1F) * weight;
    a += alpha * weight;
  }
  uint16_t Pixel(int64_t divisor) const {
    return static_cast<uint16_t>((r / divisor) << 11 | (g / divisor) << 5 | (b / divisor));
  }
};

// Area averaging: every source pixel that the destination pixel covers counts once.
void ScaleAreaAverage565(Bitmap* source, int32_t fullWidth, int32_t fullHeight, const Rect* r,
                         Bitmap* destination) {
  // Bounds are read once: stores through byte pointers could otherwise alias them.
  const Rect rc = *r;
  Pinned src(source), dst(destination);
  if (!src.Ok() || !dst.Ok()) return;
  const bool plane = src.Plane() && dst.Plane();
  const int64_t sw = source->width, sh = source->height;
  auto span = [](int64_t i, int64_t sourceSize, int64_t fullSize, int64_t* first, int64_t* end) {
    *first = i * sourceSize / fullSize;
    *end = ((i + 1) * sourceSize + fullSize - 1) / fullSize;
    if (*end > sourceSize) *end = sourceSize;
    if (*end <= *first) *end = *first + 1;
  };
  for (int32_t j = 0; j < rc.height; ++j) {
    int64_t y0, y1;
    span(rc.y + j, sh, fullHeight, &y0, &y1);
    if (y0 >= source->decodedRows) break;
    if (y1 > source->decodedRows) y1 = source->decodedRows;
    for (int32_t i = 0; i < rc.width; ++i) {
      int64_t x0, x1;
      span(rc.x + i, sw, fullWidth, &x0, &x1);
      Sum565 sum;
      for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
          sum.Add(Px16Swapped::Load(src.At(x, y, 2)), plane ? *src.PlaneAt(x, y) : 0, 1);
        }
      }
      int64_t count = (y1 - y0) * (x1 - x0);
      Px16Swapped::Store(dst.At(i, j, 2), sum.Pixel(count));
      if (plane) *dst.PlaneAt(i, j) = static_cast<uint8_t>(sum.a / count);
    }
  }
}

// Weighted neighbours: each destination pixel mixes the source pixel under its position with the
// next one to the right and below, weighted by the remainders of the position divisions.
void ScaleWeighted565(Bitmap* source, int32_t fullWidth, int32_t fullHeight, const Rect* r,
                      Bitmap* destination) {
  // Bounds are read once: stores through byte pointers could otherwise alias them.
  const Rect rc = *r;
  Pinned src(source), dst(destination);
  if (!src.Ok() || !dst.Ok()) return;
  const bool plane = src.Plane() && dst.Plane();
  const int64_t sw = source->width, sh = source->height, W = fullWidth, H = fullHeight;
  for (int32_t j = 0; j < rc.height; ++j) {
    int64_t py = (rc.y + j) * sh;
    int64_t y0 = py / H, fy = py % H;
    if (y0 >= source->decodedRows) break;
    int64_t y1 = y0 + 1 < source->decodedRows && y0 + 1 < sh ? y0 + 1 : y0;
    for (int32_t i = 0; i < rc.width; ++i) {
      int64_t px = (rc.x + i) * sw;
      int64_t x0 = px / W, fx = px % W;
      int64_t x1 = x0 + 1 < sw ? x0 + 1 : x0;
      const int64_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
      const int64_t wx[2] = {W - fx, fx}, wy[2] = {H - fy, fy};
      Sum565 sum;
      for (int k = 0; k < 2; ++k) {
        for (int m = 0; m < 2; ++m) {
          int64_t weight = wx[m] * wy[k];
          if (weight == 0) continue;
          sum.Add(Px16Swapped::Load(src.At(xs[m], ys[k], 2)), plane ? *src.PlaneAt(xs[m], ys[k]) : 0,
                  weight);
        }
      }
      Px16Swapped::Store(dst.At(i, j, 2), sum.Pixel(W * H));
      if (plane) *dst.PlaneAt(i, j) = static_cast<uint8_t>(sum.a / (W * H));
    }
  }
}

template <typename Px, ScalePolicy POLICY>
int32_t Scale(Bitmap* source, int32_t fullWidth, int32_t fullHeight, const Rect* r,
              Bitmap* destination) {
  int32_t hook = Pix_CallScaleHook(source, fullWidth, fullHeight);
  bool fixed = POLICY != ScalePolicy::DEFAULT_ONLY && hook == 1;
  bool swapped = POLICY == ScalePolicy::SWAPPED_565 && (hook == 2 || hook == 3);
  bool positive = r->width > 0 && r->height > 0 && fullWidth > 0 && fullHeight > 0;
  if ((fixed || swapped) && !positive) return 0;
  if (!PrepareDestination(source, destination, r->width, r->height)) return 0;
  if (fixed) {
    ScaleFixed<Px>(source, fullWidth, fullHeight, r, destination);
  } else if (swapped && hook == 2) {
    ScaleAreaAverage565(source, fullWidth, fullHeight, r, destination);
  } else if (swapped) {
    ScaleWeighted565(source, fullWidth, fullHeight, r, destination);
  } else {
    ScaleDefault<Px>(source, fullWidth, fullHeight, r, destination);
  }
  return 1;
}

// The index-8 format crops instead of scaling: the destination is full size, empty, with the part
// of the rect that lies in the source copied unscaled to its top-left corner.
int32_t ScaleCropIndex8(Bitmap* source, int32_t fullWidth, int32_t fullHeight, const Rect* r,
                        Bitmap* destination) {
  if (!PrepareDestination(source, destination, fullWidth, fullHeight)) return 0;
  Rect all = {0, 0, fullWidth, fullHeight};
  ClearRect<Px8, PIXFMT_INDEX8_EMPTY>(destination, &all);
  Rect bounds = {0, 0, source->width, source->height}, inside;
  if (!Gfx_RectIntersect(r, &bounds, &inside)) return 1;
  // Never more than the destination holds.
  int32_t w = inside.width < fullWidth ? inside.width : fullWidth;
  int32_t h = inside.height < fullHeight ? inside.height : fullHeight;
  // Rows not yet decoded are never read: they stay empty.
  const int32_t decoded = source->decodedRows - inside.y;
  if (h > decoded) h = decoded < 0 ? 0 : decoded;
  Pinned src(source), dst(destination);
  if (!src.Ok() || !dst.Ok()) return 1;
  for (int32_t j = 0; j < h; ++j) Str_MemMove(dst.Row(j), src.At(inside.x, inside.y + j, 1), w);
  return 1;
}

// ---- Scrolling ---------------------------------------------------------------------------------------

template <int32_t BYTES>
void ScrollRect(Bitmap* bitmap, const Rect* rect, int32_t dx, int32_t dy) {
  // Bounds are read once: stores through byte pointers could otherwise alias them.
  const Rect rc = *rect;
  if (rc.width <= 0 || rc.height <= 0) return;
  Pinned pin(bitmap);
  if (!pin.Ok()) return;
  const int32_t rowBytes = rc.width * BYTES;
  const uint8_t* from = pin.At(rc.x, rc.y, BYTES);
  uint8_t* to = pin.At(static_cast<int64_t>(rc.x) + dx, static_cast<int64_t>(rc.y) + dy, BYTES);
  const int64_t stride = bitmap->stride;
  if (reinterpret_cast<uintptr_t>(to) >= reinterpret_cast<uintptr_t>(from)) {
    for (int32_t j = rc.height - 1; j >= 0; --j) Str_MemMove(to + j * stride, from + j * stride, rowBytes);
  } else {
    for (int32_t j = 0; j < rc.height; ++j) Str_MemMove(to + j * stride, from + j * stride, rowBytes);
  }
}

// ---- Conversion helpers ------------------------------------------------------------------------------

// Packing of a 32-bit 0x??RRGGBB value into the smaller layouts by dropping low bits.
inline uint32_t Pack565(uint32_t v) { return ((v >> 8) & 0xF800) | ((v >> 5) & 0x7E0) | ((v >> 3) & 0x1F); }
inline uint32_t Pack555(uint32_t v) { return ((v >> 9) & 0x7C00) | ((v >> 6) & 0x3E0) | ((v >> 3) & 0x1F); }
inline uint32_t Pack5515(uint32_t v) { return ((v >> 8) & 0xF800) | ((v >> 5) & 0x7C0) | ((v >> 3) & 0x1F); }
inline uint32_t Pack444(uint32_t v) { return ((v >> 12) & 0xF00) | ((v >> 8) & 0xF0) | ((v >> 4) & 0xF); }
inline uint32_t Pack332(uint32_t v) { return ((v >> 16) & 0xE0) | ((v >> 11) & 0x1C) | ((v >> 6) & 0x3); }
inline uint32_t PackBgr565(uint32_t v) { return ((v & 0xF8) << 8) | ((v >> 5) & 0x7E0) | ((v >> 19) & 0x1F); }
inline uint32_t PackBgr233(uint32_t v) { return (v & 0xC0) | ((v >> 10) & 0x38) | ((v >> 21) & 0x7); }
inline uint32_t SwapRedBlue(uint32_t v) {
  return 0xFF000000u | (v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// Where a plane made by an in-place conversion takes its bytes from.
enum class PlaneFrom { NONE, ALPHA_BYTE, OPAQUE };

// Repacks every pixel where it lies, walking the rows with the source stride and writing with the
// target stride; the block is then shrunk and the bitmap relabelled. A plane, when the target has
// one, is allocated before anything changes, so that a failure leaves the bitmap as it was.
template <typename From, typename To, typename Fn>
int32_t RepackInPlace(Bitmap* bitmap, int32_t targetId, PlaneFrom planeFrom, Fn pack) {
  const int32_t w = bitmap->width, h = bitmap->height;
  const uint32_t kind = bitmap->flags & BITMAP_STORE_MASK;
  MemHandle plane = nullptr;
  if (planeFrom != PlaneFrom::NONE) {
    // A new plane can only belong to a bitmap that owns its blocks.
    int64_t planeBytes = static_cast<int64_t>(w) * h;
    if (kind != BITMAP_STORE_OWNED || planeBytes > BITMAP_MAX_BYTES) return 0;
    plane = Mem_NewHandle(static_cast<int32_t>(planeBytes));
    if (!plane) return 0;
  }
  const int64_t toStride = Gfx_RowBytes(To::BYTES, w);
  {
    Pinned pin(bitmap);
    if (!pin.Ok()) {
      if (plane) Mem_FreeHandle(plane);
      return 0;
    }
    uint8_t* planeBytes = plane ? static_cast<uint8_t*>(Mem_Lock(plane)) : nullptr;
    uint8_t* base = pin.Row(0);
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t* s = pin.Row(y);
      uint8_t* d = base + y * toStride;
      for (int64_t x = 0; x < w; ++x) {
        uint32_t v = From::Load(s + x * From::BYTES);
        if (planeBytes) planeBytes[y * w + x] = planeFrom == PlaneFrom::ALPHA_BYTE ? v >> 24 : 255;
        To::Store(d + x * To::BYTES, static_cast<typename To::T>(pack(v)));
      }
    }
    if (plane) Mem_Unlock(plane);
  }
  if (kind == BITMAP_STORE_OWNED && toStride * h < static_cast<int64_t>(bitmap->stride) * h) {
    Mem_ResizeHandle(bitmap->pixels.handle, static_cast<int32_t>(toStride * h));
  }
  if (plane) {
    if (bitmap->alphaPlane.handle) Mem_FreeHandle(bitmap->alphaPlane.handle);
    bitmap->alphaPlane.handle = plane;
    bitmap->alphaStride = w;
  }
  Gfx_BitmapChangeFormat(bitmap, targetId);
  return 1;
}

// The new descriptor of a conversion that builds a fresh bitmap takes the old one's place: the old
// blocks are released, and what describes the frame rather than its storage (decoded rows, band,
// delay and flags) is kept.
void TakePlace(Bitmap* bitmap, Bitmap* fresh) {
  fresh->flags |= bitmap->flags & ~BITMAP_STORE_MASK;
  fresh->decodedRows = bitmap->decodedRows;
  fresh->bandFirstRow = bitmap->bandFirstRow;
  fresh->bandRows = bitmap->bandRows;
  fresh->frameDelay = bitmap->frameDelay;
  Gfx_BitmapRelease(bitmap);
  *bitmap = *fresh;
}

int32_t NewLike(const Bitmap* bitmap, int32_t id, Bitmap* fresh) {
  Gfx_BitmapInit(fresh, bitmap->table);
  fresh->pixels.address = nullptr;
  fresh->alphaPlane.address = nullptr;
  fresh->palette.address = nullptr;
  fresh->bandFirstRow = 0;
  Gfx_BitmapSetFormat(fresh, id);
  Gfx_BitmapSetSize(fresh, bitmap->width, bitmap->height);
  return Gfx_BitmapAllocate(fresh);
}

// Widening of the 16- and 8-bit layouts into 0xAARRGGBB by shifting left (no bit replication).
inline uint32_t Widen565(uint32_t v) {
  return 0xFF000000u | ((v >> 11) & 0x1F) << 19 | ((v >> 5) & 0x3F) << 10 | (v & 0x1F) << 3;
}
inline uint32_t Widen1555(uint32_t v) {
  return ((v & 0x8000) ? 0u : 0xFF000000u) | ((v >> 10) & 0x1F) << 19 | ((v >> 5) & 0x1F) << 11 |
         (v & 0x1F) << 3;
}
inline uint32_t Widen5515(uint32_t v) {
  return ((v & 0x20) ? 0xFF000000u : 0u) | ((v >> 11) & 0x1F) << 19 | ((v >> 6) & 0x1F) << 11 |
         (v & 0x1F) << 3;
}
inline uint32_t Widen444(uint32_t v) {
  return 0xFF000000u | ((v >> 8) & 0xF) << 20 | ((v >> 4) & 0xF) << 12 | (v & 0xF) << 4;
}
inline uint32_t Widen332(uint32_t v) {
  return 0xFF000000u | ((v >> 5) & 0x7) << 21 | ((v >> 2) & 0x7) << 13 | (v & 0x3) << 6;
}

// A 16- or 8-bit bitmap rebuilt as a 32-bit one; the alpha comes from the plane when the source
// has one. The opaque 32-bit id carries 0xFF in its top byte.
template <typename From, typename Fn>
int32_t WidenTo32(Bitmap* bitmap, int32_t id, Fn widen) {
  Bitmap fresh;
  if (!NewLike(bitmap, id, &fresh)) return 0;
  {
    Pinned src(bitmap), dst(&fresh);
    if (!src.Ok() || !dst.Ok()) {
      Gfx_BitmapRelease(&fresh);
      return 0;
    }
    const uint32_t top = id == PIXFMT_XRGB8888 ? 0xFF000000u : 0;
    const int64_t w = bitmap->width, h = bitmap->height;
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t* s = src.Row(y);
      uint8_t* d = dst.Row(y);
      const uint8_t* plane = src.Plane() ? src.PlaneAt(0, y) : nullptr;
      for (int64_t x = 0; x < w; ++x) {
        uint32_t v = widen(From::Load(s + x * From::BYTES));
        if (plane) v = (v & 0xFFFFFF) | static_cast<uint32_t>(plane[x]) << 24;
        Px32::Store(d + x * 4, v | top);
      }
    }
  }
  TakePlace(bitmap, &fresh);
  return 1;
}

// Palette bitmaps: each index looked up in the palette block, whose entries are already pixel
// values of the target (4, 2 or 1 bytes by the target's pixel size).
template <int32_t BITS>
inline uint32_t IndexAt(const uint8_t* row, int64_t x) {
  switch (BITS) {
    case 8: return row[x];
    case 4: return (x & 1) ? row[x >> 1] & 0xF : row[x >> 1] >> 4;
    case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 0x3;
    default: return (row[x >> 3] >> (7 - (x & 7))) & 0x1;
  }
}

// The alpha-plane formats whose plane a palette bitmap's plane may be copied for, by target family.
bool PlaneFitsFamily(int32_t planeFormat, int32_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 4: return planeFormat == PIXFMT_XBGR8888_A8;
    case 2: return planeFormat == PIXFMT_XRGB4444_A8 || planeFormat == PIXFMT_BGR565_A8;
    default: return planeFormat == PIXFMT_RGB332_A8 || planeFormat == PIXFMT_BGR233_A8;
  }
}

template <typename To, int32_t BITS>
int32_t ConvertPaletteAs(Bitmap* bitmap, int32_t id) {
  Bitmap fresh;
  if (!NewLike(bitmap, id, &fresh)) return 0;
  {
    Pinned src(bitmap), dst(&fresh);
    const auto* palette = static_cast<const uint8_t*>(src.Palette());
    if (!src.Ok() || !dst.Ok() || !palette) {
      Gfx_BitmapRelease(&fresh);
      return 0;
    }
    // Indices beyond an owned palette block read as 0 instead of past its end.
    int64_t entries = 1 << BITS;
    if ((bitmap->flags & BITMAP_STORE_MASK) == BITMAP_STORE_OWNED) {
      int64_t available = Mem_GetHandleSize(bitmap->palette.handle) / To::BYTES;
      if (available < entries) entries = available;
    }
    const int64_t w = bitmap->width, h = bitmap->height;
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t* s = src.Row(y);
      uint8_t* d = dst.Row(y);
      for (int64_t x = 0; x < w; ++x) {
        uint32_t index = IndexAt<BITS>(s, x);
        typename To::T value = 0;
        if (index < entries) std::memcpy(&value, palette + index * To::BYTES, To::BYTES);
        To::Store(d + x * To::BYTES, value);
      }
    }
    if (dst.Plane()) {
      const int64_t planeBytes = static_cast<int64_t>(bitmap->width) * bitmap->height;
      if (src.Plane() && PlaneFitsFamily(bitmap->planeFormat, To::BYTES)) {
        for (int64_t y = 0; y < bitmap->height; ++y) {
          Str_MemCopy(dst.PlaneAt(0, y), src.PlaneAt(0, y), bitmap->width);
        }
      } else if (planeBytes > 0) {
        Str_MemSet(dst.Plane(), 255, static_cast<int32_t>(planeBytes));  // no plane: opaque
      }
    }
  }
  fresh.planeFormat = 0;
  TakePlace(bitmap, &fresh);
  return 1;
}

template <typename To>
int32_t ConvertPalette(Bitmap* bitmap, int32_t id) {
  switch (bitmap->formatId) {
    case PIXFMT_BYTE8: return ConvertPaletteAs<To, 8>(bitmap, id);
    case PIXFMT_INDEX4: return ConvertPaletteAs<To, 4>(bitmap, id);
    case PIXFMT_INDEX2: return ConvertPaletteAs<To, 2>(bitmap, id);
    default: return ConvertPaletteAs<To, 1>(bitmap, id);
  }
}

inline bool IsPalette(int32_t id) { return id >= PIXFMT_BYTE8 && id <= PIXFMT_INDEX1; }

// ---- convertFrom bodies, one per target ----------------------------------------------------------------

// Into 32-bit with alpha or without (the default record serves every id without a record of its
// own; those become 32-bit with alpha).
int32_t ConvertTo32(Bitmap* b, int32_t target) {
  const int32_t id = target == PIXFMT_XRGB8888 ? PIXFMT_XRGB8888 : PIXFMT_ARGB8888;
  switch (b->formatId) {
    case PIXFMT_RGB565:
    case PIXFMT_RGB565_A8: return WidenTo32<Px16>(b, id, Widen565);
    case PIXFMT_RGB565_SWAPPED: return WidenTo32<Px16Swapped>(b, id, Widen565);
    case PIXFMT_ARGB1555: return WidenTo32<Px16>(b, id, Widen1555);
    case PIXFMT_ARGB1555_SWAPPED: return WidenTo32<Px16Swapped>(b, id, Widen1555);
    case PIXFMT_R5G5A1B5: return WidenTo32<Px16>(b, id, Widen5515);
    case PIXFMT_XRGB4444: return WidenTo32<Px16>(b, id, Widen444);
    case PIXFMT_RGB332: return WidenTo32<Px8>(b, id, Widen332);
    default: return IsPalette(b->formatId) ? ConvertPalette<Px32>(b, id) : 1;
  }
}

int32_t ConvertTo3(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_ARGB8888) {
    return RepackInPlace<Px32, Px32>(b, PIXFMT_XRGB8888_A8, PlaneFrom::ALPHA_BYTE, [](uint32_t v) { return v; });
  }
  return IsPalette(b->formatId) ? ConvertPalette<Px32>(b, PIXFMT_XRGB8888_A8) : 1;
}

template <typename To, int32_t ID>
int32_t ConvertTo565(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_XRGB8888) return RepackInPlace<Px32, To>(b, ID, PlaneFrom::NONE, Pack565);
  return IsPalette(b->formatId) ? ConvertPalette<To>(b, ID) : 1;
}

template <typename To, int32_t ID>
int32_t ConvertTo565Plane(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_ARGB8888) return RepackInPlace<Px32, To>(b, ID, PlaneFrom::ALPHA_BYTE, Pack565);
  return IsPalette(b->formatId) ? ConvertPalette<To>(b, ID) : 1;
}

int32_t ConvertTo6(Bitmap* b, int32_t) {
  switch (b->formatId) {
    case PIXFMT_XRGB8888: return RepackInPlace<Px32, Px16>(b, PIXFMT_ARGB1555, PlaneFrom::NONE, Pack555);
    case PIXFMT_ARGB8888:
      return RepackInPlace<Px32, Px16>(b, PIXFMT_ARGB1555, PlaneFrom::NONE,
                                       [](uint32_t v) { return (v >> 24) == 0 ? 0x8000u : Pack555(v); });
    case PIXFMT_ARGB1555_SWAPPED:
      return RepackInPlace<Px16Swapped, Px16>(b, PIXFMT_ARGB1555, PlaneFrom::NONE, [](uint32_t v) { return v; });
    default: return IsPalette(b->formatId) ? ConvertPalette<Px16>(b, PIXFMT_ARGB1555) : 1;
  }
}

int32_t ConvertTo10(Bitmap* b, int32_t) {
  switch (b->formatId) {
    case PIXFMT_XRGB8888:
      return RepackInPlace<Px32, Px16>(b, PIXFMT_R5G5A1B5, PlaneFrom::NONE, [](uint32_t v) { return Pack5515(v) | 0x20; });
    case PIXFMT_ARGB8888:
      return RepackInPlace<Px32, Px16>(b, PIXFMT_R5G5A1B5, PlaneFrom::NONE,
                                       [](uint32_t v) { return (v >> 24) == 0 ? 0u : Pack5515(v) | 0x20; });
    case PIXFMT_ARGB1555:
      return RepackInPlace<Px16, Px16>(b, PIXFMT_R5G5A1B5, PlaneFrom::NONE, [](uint32_t v) {
        return (v & 0x8000) ? 0u : ((v & 0x7FE0) << 1) | (v & 0x1F) | 0x20;
      });
    default: return IsPalette(b->formatId) ? ConvertPalette<Px16>(b, PIXFMT_R5G5A1B5) : 1;
  }
}

// The 4-4-4 targets take only 32-bit sources and 8-bit palettes.
int32_t ConvertTo11(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_XRGB8888) return RepackInPlace<Px32, Px16>(b, PIXFMT_XRGB4444, PlaneFrom::NONE, Pack444);
  return b->formatId == PIXFMT_BYTE8 ? ConvertPalette<Px16>(b, PIXFMT_XRGB4444) : 1;
}

int32_t ConvertTo13(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_ARGB8888) {
    return RepackInPlace<Px32, Px16>(b, PIXFMT_XRGB4444_A8, PlaneFrom::ALPHA_BYTE, Pack444);
  }
  return b->formatId == PIXFMT_BYTE8 ? ConvertPalette<Px16>(b, PIXFMT_XRGB4444_A8) : 1;
}

int32_t ConvertTo14(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_XRGB8888) return RepackInPlace<Px32, Px8>(b, PIXFMT_RGB332, PlaneFrom::NONE, Pack332);
  return IsPalette(b->formatId) ? ConvertPalette<Px8>(b, PIXFMT_RGB332) : 1;
}

int32_t ConvertTo16(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_ARGB8888) {
    return RepackInPlace<Px32, Px8>(b, PIXFMT_RGB332_A8, PlaneFrom::ALPHA_BYTE, Pack332);
  }
  return IsPalette(b->formatId) ? ConvertPalette<Px8>(b, PIXFMT_RGB332_A8) : 1;
}

int32_t ConvertTo20(Bitmap*, int32_t) { return 1; }

// Red and blue swapped row by row (borrowed rows may be padded), alpha moved into a new plane for 26.
int32_t SwapRows(Bitmap* b, int32_t targetId, bool toPlane) {
  MemHandle plane = nullptr;
  if (toPlane) {
    int64_t planeBytes = static_cast<int64_t>(b->width) * b->height;
    if ((b->flags & BITMAP_STORE_MASK) != BITMAP_STORE_OWNED || planeBytes > BITMAP_MAX_BYTES) return 0;
    plane = Mem_NewHandle(static_cast<int32_t>(planeBytes));
    if (!plane) return 0;
  }
  {
    Pinned pin(b);
    if (!pin.Ok()) {
      if (plane) Mem_FreeHandle(plane);
      return 0;
    }
    uint8_t* alpha = plane ? static_cast<uint8_t*>(Mem_Lock(plane)) : nullptr;
    for (int64_t y = 0; y < b->height; ++y) {
      Pix_SwapRedBlue32(b->formatId, b->width, 1, pin.Row(y), alpha ? alpha + y * b->width : nullptr);
    }
    if (plane) Mem_Unlock(plane);
  }
  if (plane) {
    if (b->alphaPlane.handle) Mem_FreeHandle(b->alphaPlane.handle);
    b->alphaPlane.handle = plane;
    b->alphaStride = b->width;
  }
  // The pixels keep their size and their rows their place, padded or not: so does the stride.
  const int32_t stride = b->stride;
  Gfx_BitmapChangeFormat(b, targetId);
  b->stride = stride;
  return 1;
}

int32_t ConvertTo25(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_XRGB8888 || b->formatId == PIXFMT_ARGB8888) return SwapRows(b, PIXFMT_XBGR8888, false);
  return IsPalette(b->formatId) ? ConvertPalette<Px32>(b, PIXFMT_XBGR8888) : 1;
}

int32_t ConvertTo26(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_ARGB8888) return SwapRows(b, PIXFMT_XBGR8888_A8, true);
  return IsPalette(b->formatId) ? ConvertPalette<Px32>(b, PIXFMT_XBGR8888_A8) : 1;
}

// The blue-first 16- and 8-bit targets are repacked from the 32-bit sources with red and blue
// swapped: blue 11-15, green 5-10, red 0-4, and blue 6-7, green 3-5, red 0-2.
template <typename To, int32_t ID, uint32_t (*PACK)(uint32_t)>
int32_t ConvertToBgr(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_XRGB8888 || b->formatId == PIXFMT_ARGB8888) {
    return RepackInPlace<Px32, To>(b, ID, PlaneFrom::NONE, PACK);
  }
  return IsPalette(b->formatId) ? ConvertPalette<To>(b, ID) : 1;
}

int32_t ConvertTo28(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_ARGB8888) {
    return RepackInPlace<Px32, Px16>(b, PIXFMT_BGR565_A8, PlaneFrom::ALPHA_BYTE, PackBgr565);
  }
  return IsPalette(b->formatId) ? ConvertPalette<Px16>(b, PIXFMT_BGR565_A8) : 1;
}

int32_t ConvertTo30(Bitmap* b, int32_t) {
  if (b->formatId == PIXFMT_XRGB8888) {
    return RepackInPlace<Px32, Px8>(b, PIXFMT_BGR233_A8, PlaneFrom::OPAQUE, PackBgr233);
  }
  if (b->formatId == PIXFMT_ARGB8888) {
    return RepackInPlace<Px32, Px8>(b, PIXFMT_BGR233_A8, PlaneFrom::ALPHA_BYTE, PackBgr233);
  }
  return IsPalette(b->formatId) ? ConvertPalette<Px8>(b, PIXFMT_BGR233_A8) : 1;
}

}  // namespace

void Pix_SwapRedBlue32(int32_t id, int32_t width, int32_t height, void* pixels, uint8_t* alphaOut) {
  if (id != PIXFMT_XRGB8888 && id != PIXFMT_ARGB8888) return;
  auto* p = static_cast<uint8_t*>(pixels);
  const int64_t count = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < count; ++i) {
    uint32_t v = Px32::Load(p + i * 4);
    if (id == PIXFMT_ARGB8888 && alphaOut) alphaOut[i] = static_cast<uint8_t>(v >> 24);
    Px32::Store(p + i * 4, SwapRedBlue(v));
  }
}

// ---- The records, in table order -----------------------------------------------------------------------

const PixelFormat PIX_FORMAT_RECORDS[PIXFMT_RECORD_COUNT] = {
    {.id = PIXFMT_ARGB8888, .bytesPerPixel = 4,
     .clearRect = ClearRect<Px32, 0>, .fillRect = FillRect<Px32, 0>,
     .scale = Scale<Px32, ScalePolicy::FIXED_POINT>, .copyMasked = CopyMasked<Px32, Mask::ALPHA_BYTE>,
     .convertFrom = ConvertTo32, .drawScaledMasked = DrawScaledMasked<Px32, Mask::ALPHA_BYTE>,
     .scrollRect = nullptr},
    {.id = PIXFMT_XRGB8888, .bytesPerPixel = 4,
     .clearRect = ClearRect<Px32, 0>, .fillRect = FillRect<Px32, 0>,
     .scale = Scale<Px32, ScalePolicy::FIXED_POINT>, .copyMasked = CopyMasked<Px32, Mask::NONE>,
     .convertFrom = ConvertTo32, .drawScaledMasked = DrawScaledMasked<Px32, Mask::NONE>,
     .scrollRect = ScrollRect<4>},
    {.id = PIXFMT_XRGB8888_A8, .bytesPerPixel = 4,
     .clearRect = nullptr, .fillRect = nullptr,
     .scale = Scale<Px32, ScalePolicy::DEFAULT_ONLY>, .copyMasked = CopyMasked<Px32, Mask::PLANE>,
     .convertFrom = ConvertTo3, .drawScaledMasked = DrawScaledMasked<Px32, Mask::PLANE>,
     .scrollRect = ScrollRect<4>},
    {.id = PIXFMT_RGB565_A8, .bytesPerPixel = 2,
     .clearRect = ClearRect<Px16, 0>, .fillRect = FillRect<Px16, 0>,
     .scale = Scale<Px16, ScalePolicy::FIXED_POINT>, .copyMasked = CopyMasked<Px16, Mask::PLANE>,
     .convertFrom = ConvertTo565Plane<Px16, PIXFMT_RGB565_A8>,
     .drawScaledMasked = DrawScaledMasked<Px16, Mask::PLANE>, .scrollRect = nullptr},
    {.id = PIXFMT_RGB565_SWAPPED_A8, .bytesPerPixel = 2,
     .clearRect = ClearRect<Px16, 0>, .fillRect = FillRect<Px16Swapped, 0>,
     .scale = Scale<Px16Swapped, ScalePolicy::SWAPPED_565>, .copyMasked = CopyMasked<Px16, Mask::PLANE>,
     .convertFrom = ConvertTo565Plane<Px16Swapped, PIXFMT_RGB565_SWAPPED_A8>,
     .drawScaledMasked = DrawScaledMasked<Px16, Mask::PLANE>, .scrollRect = nullptr},
    {.id = PIXFMT_ARGB1555, .bytesPerPixel = 2,
     .clearRect = ClearRect<Px16, 0x8000>, .fillRect = FillRect<Px16, 0>,
     .scale = Scale<Px16, ScalePolicy::FIXED_POINT>, .copyMasked = CopyMasked<Px16, Mask::BIT15>,
     .convertFrom = ConvertTo6, .drawScaledMasked = DrawScaledMasked<Px16, Mask::BIT15>,
     .scrollRect = ScrollRect<2>},
    {.id = PIXFMT_RGB565, .bytesPerPixel = 2,
     .clearRect = ClearRect<Px16, 0>, .fillRect = FillRect<Px16, 0>,
     .scale = Scale<Px16, ScalePolicy::FIXED_POINT>, .copyMasked = CopyMasked<Px16, Mask::NONE>,
     .convertFrom = ConvertTo565<Px16, PIXFMT_RGB565>,
     .drawScaledMasked = DrawScaledMasked<Px16, Mask::NONE>, .scrollRect = ScrollRect<2>},
    {.id = PIXFMT_RGB565_SWAPPED, .bytesPerPixel = 2,
     .clearRect = ClearRect<Px16, 0>, .fillRect = FillRect<Px16Swapped, 0>,
     .scale = Scale<Px16Swapped, ScalePolicy::SWAPPED_565>, .copyMasked = CopyMasked<Px16, Mask::NONE>,
     .convertFrom = ConvertTo565<Px16Swapped, PIXFMT_RGB565_SWAPPED>,
     .drawScaledMasked = DrawScaledMasked<Px16, Mask::NONE>, .scrollRect = ScrollRect<2>},
    {.id = PIXFMT_R5G5A1B5, .bytesPerPixel = 2,
     .clearRect = ClearRect<Px16, 0>, .fillRect = FillRect<Px16, 0x20>,
     .scale = Scale<Px16, ScalePolicy::FIXED_POINT>, .copyMasked = CopyMasked<Px16, Mask::BIT5>,
     .convertFrom = ConvertTo10, .drawScaledMasked = DrawScaledMasked<Px16, Mask::BIT5>,
     .scrollRect = ScrollRect<2>},
    {.id = PIXFMT_XRGB4444_A8, .bytesPerPixel = 2,
     .clearRect = ClearRect<Px16, 0>, .fillRect = FillRect<Px16, 0>,
     .scale = Scale<Px16, ScalePolicy::FIXED_POINT>, .copyMasked = CopyMasked<Px16, Mask::PLANE>,
     .convertFrom = ConvertTo13, .drawScaledMasked = DrawScaledMasked<Px16, Mask::PLANE>,
     .scrollRect = nullptr},
    {.id = PIXFMT_XRGB4444, .bytesPerPixel = 2,
     .clearRect = ClearRect<Px16, 0>, .fillRect = FillRect<Px16, 0>,
     .scale = Scale<Px16, ScalePolicy::FIXED_POINT>, .copyMasked = CopyMasked<Px16, Mask::NONE>,
     .convertFrom = ConvertTo11, .drawScaledMasked = DrawScaledMasked<Px16, Mask::NONE>,
     .scrollRect = ScrollRect<2>},
    {.id = PIXFMT_RGB332_A8, .bytesPerPixel = 1,
     .clearRect = ClearRect<Px8, 0>, .fillRect = FillRect<Px8, 0>,
     .scale = Scale<Px8, ScalePolicy::DEFAULT_ONLY>, .copyMasked = CopyMasked<Px8, Mask::PLANE>,
     .convertFrom = ConvertTo16, .drawScaledMasked = DrawScaledMasked<Px8, Mask::PLANE>,
     .scrollRect = nullptr},
    {.id = PIXFMT_RGB332, .bytesPerPixel = 1,
     .clearRect = ClearRect<Px8, 0>, .fillRect = FillRect<Px8, 0>,
     .scale = Scale<Px8, ScalePolicy::DEFAULT_ONLY>, .copyMasked = CopyMasked<Px8, Mask::NONE>,
     .convertFrom = ConvertTo14, .drawScaledMasked = DrawScaledMasked<Px8, Mask::NONE>,
     .scrollRect = ScrollRect<1>},
    {.id = PIXFMT_INDEX8, .bytesPerPixel = 1,
     .clearRect = ClearRect<Px8, PIXFMT_INDEX8_EMPTY>, .fillRect = nullptr,
     .scale = ScaleCropIndex8, .copyMasked = CopyMasked<Px8, Mask::VALUE8>,
     .convertFrom = ConvertTo20, .drawScaledMasked = nullptr, .scrollRect = nullptr},
    {.id = PIXFMT_BYTE8, .bytesPerPixel = 1,
     .clearRect = nullptr, .fillRect = nullptr, .scale = nullptr, .copyMasked = nullptr,
     .convertFrom = nullptr, .drawScaledMasked = nullptr, .scrollRect = nullptr},
    {.id = PIXFMT_XBGR8888_A8, .bytesPerPixel = 4,
     .clearRect = ClearRect<Px32, 0>, .fillRect = FillRect<Px32, 0>,
     .scale = Scale<Px32, ScalePolicy::DEFAULT_ONLY>, .copyMasked = CopyMasked<Px32, Mask::PLANE>,
     .convertFrom = ConvertTo26, .drawScaledMasked = DrawScaledMasked<Px32, Mask::PLANE>,
     .scrollRect = nullptr},
    {.id = PIXFMT_XBGR8888, .bytesPerPixel = 4,
     .clearRect = ClearRect<Px32, 0>, .fillRect = FillRect<Px32, 0>,
     .scale = Scale<Px32, ScalePolicy::FIXED_POINT>, .copyMasked = CopyMasked<Px32, Mask::GATED>,
     .convertFrom = ConvertTo25, .drawScaledMasked = DrawScaledMasked<Px32, Mask::NONE>,
     .scrollRect = ScrollRect<4>},
    {.id = PIXFMT_BGR565_A8, .bytesPerPixel = 2,
     .clearRect = ClearRect<Px16, 0>, .fillRect = FillRect<Px16, 0>,
     .scale = Scale<Px16, ScalePolicy::FIXED_POINT>, .copyMasked = CopyMasked<Px16, Mask::PLANE>,
     .convertFrom = ConvertTo28, .drawScaledMasked = DrawScaledMasked<Px16, Mask::PLANE>,
     .scrollRect = nullptr},
    {.id = PIXFMT_BGR565, .bytesPerPixel = 2,
     .clearRect = ClearRect<Px16, 0>, .fillRect = FillRect<Px16, 0>,
     .scale = Scale<Px16, ScalePolicy::FIXED_POINT>, .copyMasked = CopyMasked<Px16, Mask::GATED>,
     .convertFrom = ConvertToBgr<Px16, PIXFMT_BGR565, PackBgr565>,
     .drawScaledMasked = DrawScaledMasked<Px16, Mask::NONE>, .scrollRect = ScrollRect<2>},
    {.id = PIXFMT_BGR233_A8, .bytesPerPixel = 1,
     .clearRect = ClearRect<Px8, 0>, .fillRect = FillRect<Px8, 0>,
     .scale = Scale<Px8, ScalePolicy::DEFAULT_ONLY>, .copyMasked = CopyMasked<Px8, Mask::PLANE>,
     .convertFrom = ConvertTo30, .drawScaledMasked = DrawScaledMasked<Px8, Mask::PLANE>,
     .scrollRect = nullptr},
    {.id = PIXFMT_BGR233, .bytesPerPixel = 1,
     .clearRect = ClearRect<Px8, 0>, .fillRect = FillRect<Px8, 0>,
     .scale = Scale<Px8, ScalePolicy::DEFAULT_ONLY>, .copyMasked = CopyMasked<Px8, Mask::GATED>,
     .convertFrom = ConvertToBgr<Px8, PIXFMT_BGR233, PackBgr233>,
     .drawScaledMasked = DrawScaledMasked<Px8, Mask::NONE>, .scrollRect = ScrollRect<1>},
};
