/*
 * Sets up, locks, copies, scales and converts raster buffers, and turns colours between packed
 * ARGB and hue, saturation and value. A descriptor takes its format first, then its size, because
 * the stride depends on the format's bytes per pixel, and storage last. The two low flag bits tell
 * how the storage words are to be read, so locking, unlocking and releasing branch on them.
 * Drawing and scaling go through the function pointers of the format's record. Scaled copies work
 * in the source's format, convert last and release their storage on failure.
 */
#include "graphics/bitmap.h"

#include "foundation/text/str_prim.h"
#include "graphics/pixel_format.h"

// ---- The pixel-format table ------------------------------------------------------------------------

void Pix_InitFormatTable(PixelFormatTable* table) {
  table->scaleHook = nullptr;
  for (int32_t i = 0; i < PIXFMT_RECORD_COUNT; ++i) table->records[i] = PIX_FORMAT_RECORDS[i];
}

const PixelFormat* Pix_GetFormat(const PixelFormatTable* table, int32_t id) {
  // Starts at 1 because record 0 is the fallback: an unknown id gets the default record, so the
  // result is never null.
  for (int32_t i = 1; i < PIXFMT_RECORD_COUNT; ++i) {
    if (table->records[i].id == id) return &table->records[i];
  }
  return &table->records[0];
}

int32_t Pix_CallScaleHook(const Bitmap* bitmap, int32_t fullWidth, int32_t fullHeight) {
  if (!bitmap->table || !bitmap->table->scaleHook) return 0;
  return bitmap->table->scaleHook(bitmap, fullWidth, fullHeight);
}

// ---- Descriptor ------------------------------------------------------------------------------------

void Gfx_BitmapInit(Bitmap* bitmap, PixelFormatTable* table) {
  // Leaves the storage words, size and strides as they were. Clearing flags below sets the storage
  // kind to none, so a bitmap that owns blocks must be released first, or nothing frees them.
  bitmap->table = table;
  // Format id 0 has no record of its own: the default record stands for it.
  if (table) bitmap->format = &table->records[0];
  bitmap->formatId = 0;
  bitmap->planeFormat = 0;
  bitmap->flags = 0;
  bitmap->decodedRows = 0;
  bitmap->bandRows = 0;
  bitmap->frameDelay = -1;
}

const PixelFormat* Gfx_BitmapSetFormat(Bitmap* bitmap, int32_t id) {
  bitmap->formatId = id;
  bitmap->format = Pix_GetFormat(bitmap->table, id);
  switch (id) {
    case PIXFMT_XRGB8888:
    case PIXFMT_RGB565:
    case PIXFMT_RGB565_SWAPPED:
    case PIXFMT_XRGB4444:
    case PIXFMT_RGB332:
    case PIXFMT_XBGR8888:
    case PIXFMT_BGR565:
    case PIXFMT_BGR233:
      bitmap->flags |= BITMAP_OPAQUE;
      break;
    default:
      break;
  }
  return bitmap->format;
}

int64_t Gfx_RowBytes(int32_t bytesPerPixel, int32_t width) {
  // Adding 3 and clearing two bits rounds up: 5 pixels of 2 bytes are 10 bytes, 13 after the
  // addition, 12 after the mask.
  return (static_cast<int64_t>(bytesPerPixel) * width + 3) & ~static_cast<int64_t>(3);
}

namespace {

// The stride as stored: -1 for a width that no row of the heap could hold, so that allocation
// refuses it instead of wrapping to a short buffer.
int32_t StoredStride(int32_t bytesPerPixel, int32_t width) {
  int64_t bytes = Gfx_RowBytes(bytesPerPixel, width);
  if (width < 0 || bytes > BITMAP_MAX_BYTES) return -1;
  return static_cast<int32_t>(bytes);
}

}  // namespace

// Relabels the bitmap and recomputes the stride for its present width; pixels, plane and flags
// stay as they are.
void Gfx_BitmapChangeFormat(Bitmap* bitmap, int32_t id) {
  bitmap->formatId = id;
  bitmap->format = Pix_GetFormat(bitmap->table, id);
  bitmap->stride = StoredStride(bitmap->format->bytesPerPixel, bitmap->width);
}

// Needs the format set already. Plane rows have no padding: a width of 5 gives alphaStride 5,
// while a row of 2-byte pixels takes 12 bytes. Nothing is allocated.
void Gfx_BitmapSetSize(Bitmap* bitmap, int32_t width, int32_t height) {
  bitmap->width = width;
  bitmap->height = height;
  bitmap->stride = StoredStride(bitmap->format->bytesPerPixel, width);
  bitmap->alphaStride = width;
}

int32_t Gfx_FormatHasAlphaPlane(int32_t id) {
  switch (id) {
    case PIXFMT_XRGB8888_A8:
    case PIXFMT_RGB565_A8:
    case PIXFMT_RGB565_SWAPPED_A8:
    case PIXFMT_XRGB4444_A8:
    case PIXFMT_RGB332_A8:
    case 19:
    case PIXFMT_XBGR8888_A8:
    case PIXFMT_BGR565_A8:
    case PIXFMT_BGR233_A8:
      return 1;
    default:
      return 0;
  }
}

// Makes the needed blocks or returns 0 with the bitmap unchanged. Old storage words are
// overwritten, not freed, so release them first. At 100 x 50 pixels of 2 bytes the stride is 200:
// 10000 pixel bytes, plus 5000 for a plane.
int32_t Gfx_BitmapAllocate(Bitmap* bitmap) {
  // Sizes are checked in 64 bits: a product that does not fit a block is refused, never wrapped.
  if (bitmap->width < 0 || bitmap->height < 0 || bitmap->stride < 0) return 0;
  int64_t pixelBytes = static_cast<int64_t>(bitmap->stride) * bitmap->height;
  if (pixelBytes > BITMAP_MAX_BYTES) return 0;
  int32_t hasPlane = Gfx_FormatHasAlphaPlane(bitmap->formatId);
  int64_t planeBytes = static_cast<int64_t>(bitmap->alphaStride) * bitmap->height;
  if (hasPlane && (bitmap->alphaStride < bitmap->width || planeBytes > BITMAP_MAX_BYTES)) return 0;

  MemHandle pixels = Mem_NewHandle(static_cast<int32_t>(pixelBytes));
  if (!pixels) return 0;
  MemHandle plane = nullptr;
  if (hasPlane) {
    plane = Mem_NewHandle(static_cast<int32_t>(planeBytes));
    if (!plane) {
      Mem_FreeHandle(pixels);
      return 0;
    }
  }
  bitmap->pixels.handle = pixels;
  bitmap->alphaPlane.handle = plane;
  bitmap->palette.handle = nullptr;
  bitmap->flags = (bitmap->flags & ~BITMAP_STORE_MASK) | BITMAP_STORE_OWNED;
  return 1;
}

// Frees owned blocks only; borrowed and provider memory is merely forgotten. The frees must come
// before Gfx_BitmapInit, which resets the flags naming the kind. A second release then finds kind
// none and frees nothing.
void Gfx_BitmapRelease(Bitmap* bitmap) {
  if ((bitmap->flags & BITMAP_STORE_MASK) == BITMAP_STORE_OWNED) {
    if (bitmap->pixels.handle) Mem_FreeHandle(bitmap->pixels.handle);
    if (bitmap->alphaPlane.handle) Mem_FreeHandle(bitmap->alphaPlane.handle);
    if (bitmap->palette.handle) Mem_FreeHandle(bitmap->palette.handle);
  }
  // The storage words are cleared too, so that nothing reaches freed or foreign memory later.
  bitmap->pixels.address = nullptr;
  bitmap->alphaPlane.address = nullptr;
  bitmap->palette.address = nullptr;
  Gfx_BitmapInit(bitmap, bitmap->table);
}

void Gfx_BitmapFree(Bitmap* bitmap) { Gfx_BitmapRelease(bitmap); }

// An absent plane or palette, or a bitmap without storage, gives null. Either output may be left
// out by passing null. Pair each call with Gfx_BitmapUnlock.
void* Gfx_BitmapLock(Bitmap* bitmap, uint8_t** alphaOut, void** paletteOut) {
  void* pixels = nullptr;
  void* plane = nullptr;
  void* palette = nullptr;
  switch (bitmap->flags & BITMAP_STORE_MASK) {
    case BITMAP_STORE_OWNED:
      if (bitmap->pixels.handle) pixels = Mem_Lock(bitmap->pixels.handle);
      if (bitmap->alphaPlane.handle) plane = Mem_Lock(bitmap->alphaPlane.handle);
      if (bitmap->palette.handle) palette = Mem_Lock(bitmap->palette.handle);
      break;
    case BITMAP_STORE_BORROWED:
      pixels = bitmap->pixels.address;
      plane = bitmap->alphaPlane.address;
      palette = bitmap->palette.address;
      break;
    case BITMAP_STORE_PROVIDER:
      // Here the alpha-plane word holds the function and the pixels word its context.
      if (bitmap->alphaPlane.provider) {
        pixels = bitmap->alphaPlane.provider(bitmap->pixels.address, &plane, &palette, 1);
      }
      break;
    default:
      break;
  }
  if (alphaOut) *alphaOut = static_cast<uint8_t*>(plane);
  if (paletteOut) *paletteOut = palette;
  return pixels;
}

// Reads the storage kind and words again, so neither may change between lock and unlock. Borrowed
// memory needs no undoing.
void Gfx_BitmapUnlock(Bitmap* bitmap) {
  switch (bitmap->flags & BITMAP_STORE_MASK) {
    case BITMAP_STORE_OWNED:
      if (bitmap->pixels.handle) Mem_Unlock(bitmap->pixels.handle);
      if (bitmap->alphaPlane.handle) Mem_Unlock(bitmap->alphaPlane.handle);
      if (bitmap->palette.handle) Mem_Unlock(bitmap->palette.handle);
      break;
    case BITMAP_STORE_PROVIDER:
      if (bitmap->alphaPlane.provider) {
        bitmap->alphaPlane.provider(bitmap->pixels.address, nullptr, nullptr, 0);
      }
      break;
    default:
      break;
  }
}

int32_t Gfx_BitmapIsOpaque(const Bitmap* bitmap) { return (bitmap->flags & BITMAP_OPAQUE) != 0; }

// ---- Dispatch to the format records ----------------------------------------------------------------

void Gfx_BitmapClearRect(Bitmap* bitmap, const Rect* rect) {
  // A record without the operation draws nothing and reports nothing; the dispatchers below do the
  // same.
  if (bitmap->format && bitmap->format->clearRect) bitmap->format->clearRect(bitmap, rect);
}

void Gfx_BitmapFillRect(Bitmap* bitmap, const Rect* rect, uint32_t value) {
  if (bitmap->format && bitmap->format->fillRect) bitmap->format->fillRect(bitmap, rect, value);
}

void Gfx_BitmapCopyMasked(Bitmap* source, int32_t sx, int32_t sy, Bitmap* destination,
                          const Rect* rect) {
  if (source->format && source->format->copyMasked) {
    source->format->copyMasked(source, sx, sy, destination, rect);
  }
}

void Gfx_BitmapDrawScaledMasked(Bitmap* source, Bitmap* destination, const Rect* full,
                                const Rect* clip) {
  if (source->format && source->format->drawScaledMasked) {
    source->format->drawScaledMasked(source, destination, full, clip);
  }
}

// ---- Whole-buffer copies ---------------------------------------------------------------------------

namespace {

// Copies `rows` rows of `rowBytes` bytes between two buffers of their own strides.
void CopyRows(const uint8_t* from, int64_t fromStride, uint8_t* to, int64_t toStride, int64_t rowBytes,
              int32_t rows) {
  if (rowBytes <= 0) return;
  for (int32_t y = 0; y < rows; ++y) {
    Str_MemMove(to + y * toStride, from + y * fromStride, static_cast<int32_t>(rowBytes));
  }
}

}  // namespace

// Moves the block in one piece by the source's stride and height, so the destination needs the
// same stride and at least as many rows.
void Gfx_BitmapCopyPixels(Bitmap* source, Bitmap* destination) {
  uint8_t *srcPlane, *dstPlane;
  auto* src = static_cast<uint8_t*>(Gfx_BitmapLock(source, &srcPlane, nullptr));
  auto* dst = static_cast<uint8_t*>(Gfx_BitmapLock(destination, &dstPlane, nullptr));
  if (src && dst) {
    int64_t bytes = static_cast<int64_t>(source->stride) * source->height;
    if (bytes > 0) Str_MemMove(dst, src, static_cast<int32_t>(bytes));
    if (srcPlane && dstPlane) {
      int64_t planeBytes = static_cast<int64_t>(source->alphaStride) * source->height;
      if (planeBytes > 0) Str_MemMove(dstPlane, srcPlane, static_cast<int32_t>(planeBytes));
    }
  }
  Gfx_BitmapUnlock(destination);
  Gfx_BitmapUnlock(source);
  destination->decodedRows = destination->height;
}

// The destination's size sets the region's size. Both bitmaps need the same bytes per pixel, since
// the row length uses the source's.
void Gfx_BitmapCopyRegion(Bitmap* source, int32_t x, int32_t y, Bitmap* destination) {
  uint8_t *srcPlane, *dstPlane;
  auto* src = static_cast<uint8_t*>(Gfx_BitmapLock(source, &srcPlane, nullptr));
  auto* dst = static_cast<uint8_t*>(Gfx_BitmapLock(destination, &dstPlane, nullptr));
  if (src && dst) {
    int64_t bpp = source->format->bytesPerPixel;
    // With x 3, y 2, 2 bytes per pixel and stride 200 the region starts at byte 2 * 200 + 3 * 2 =
    // 406.
    const uint8_t* from = src + static_cast<int64_t>(y) * source->stride + x * bpp;
    CopyRows(from, source->stride, dst, destination->stride, destination->width * bpp,
             destination->height);
    if (srcPlane && dstPlane) {
      CopyRows(srcPlane + static_cast<int64_t>(y) * source->alphaStride + x, source->alphaStride,
               dstPlane, destination->alphaStride, destination->width, destination->height);
    }
  }
  Gfx_BitmapUnlock(destination);
  Gfx_BitmapUnlock(source);
  destination->decodedRows = destination->height;
}

// ---- Scaling, conversion and derived copies --------------------------------------------------------

namespace {

// Destination rows of n source rows: the ceiling of (n * full - half) / h, never below 0 rows.
int32_t ScaledRows(int32_t n, int32_t fullHeight, int32_t sourceHeight) {
  if (sourceHeight <= 0) return 0;
  // Taking off half before the ceiling rounds to the nearest row. 5 rows of 100 at full height 200
  // give 1000 - 50 = 950, quotient 9 with a remainder, so 10.
  int64_t numerator = static_cast<int64_t>(n) * fullHeight - sourceHeight / 2;
  int64_t quotient = numerator / sourceHeight;
  // Division truncates toward zero, which is already the ceiling for a negative numerator.
  if (numerator > 0 && numerator % sourceHeight != 0) quotient += 1;
  if (quotient > INT32_MAX) return INT32_MAX;
  if (quotient < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(quotient);
}

int32_t Clamp(int32_t v, int32_t high) { return v < 0 ? 0 : (v > high ? high : v); }

}  // namespace

int32_t Gfx_BitmapScaleInto(Bitmap* source, int32_t fullWidth, int32_t fullHeight, const Rect* rect,
                            Bitmap* destination) {
  if (!source->format || !source->format->scale) return 0;
  if (!source->format->scale(source, fullWidth, fullHeight, rect, destination)) return 0;
  int32_t h = source->height;
  // The rect lies in the scaled image. 40 decoded rows of 100, at full height 200 and a rect 100
  // high at y 50, become 80 - 50 = 30.
  destination->decodedRows = Clamp(ScaledRows(source->decodedRows, fullHeight, h) - rect->y, rect->height);
  destination->bandFirstRow =
      Clamp(ScaledRows(source->bandFirstRow, fullHeight, h) - rect->y, rect->height);
  // Scales the band's end and then subtracts its start, so that adjoining bands meet; scaling
  // bandRows alone would round separately.
  destination->bandRows =
      Clamp(ScaledRows(source->bandFirstRow + source->bandRows, fullHeight, h) - rect->y, rect->height) -
      destination->bandFirstRow;
  destination->flags |= source->flags & (BITMAP_CONVERTED | BITMAP_OPAQUE);
  return 1;
}

int32_t Gfx_BitmapScaleTo(Bitmap* source, int32_t width, int32_t height, Bitmap* destination) {
  Rect rect = {0, 0, width, height};
  return Gfx_BitmapScaleInto(source, width, height, &rect, destination);
}

int32_t Gfx_BitmapConvertFormat(Bitmap* bitmap, int32_t targetId) {
  // The flag wins over the id: a converted bitmap succeeds whatever its format.
  if (bitmap->flags & BITMAP_CONVERTED) return 1;
  if (bitmap->formatId != targetId) {
    const PixelFormat* target = Pix_GetFormat(bitmap->table, targetId);
    if (!target->convertFrom || !target->convertFrom(bitmap, targetId)) return 0;
  }
  bitmap->flags |= BITMAP_CONVERTED;
  return 1;
}

int32_t Gfx_BitmapCreateScaledRegion(Bitmap* bitmap, int32_t wantedId, int32_t fullWidth,
                                     int32_t fullHeight, const Rect* rect, Bitmap* source) {
  Gfx_BitmapInit(bitmap, source->table);
  // Gfx_BitmapInit leaves these words alone, and a new descriptor may hold anything there.
  bitmap->pixels.address = nullptr;
  bitmap->alphaPlane.address = nullptr;
  bitmap->palette.address = nullptr;
  Gfx_BitmapSetFormat(bitmap, source->formatId);
  if (fullWidth == source->width && fullHeight == source->height) {
    Gfx_BitmapSetSize(bitmap, rect->width, rect->height);
    if (!Gfx_BitmapAllocate(bitmap)) {
      Gfx_BitmapRelease(bitmap);
      return 0;
    }
    bool whole = rect->x == 0 && rect->y == 0 && rect->width == source->width &&
                 rect->height == source->height;
    if (whole) {
      Gfx_BitmapCopyPixels(source, bitmap);
      // Gfx_BitmapCopyPixels marked every row as decoded; the source may have fewer.
      bitmap->decodedRows = source->decodedRows;
      bitmap->bandFirstRow = source->bandFirstRow;
      bitmap->bandRows = source->bandRows;
    } else {
      Gfx_BitmapCopyRegion(source, rect->x, rect->y, bitmap);
      auto clampRows = [rect](int64_t v) {
        return static_cast<int32_t>(v < 0 ? 0 : (v > rect->height ? rect->height : v));
      };
      // With 70 rows decoded, a rect 30 high at y 50 gets 20. A band of 25 rows from row 40 ends
      // at 65, so its start clamps to 0 and 15 rows remain.
      bitmap->decodedRows = clampRows(static_cast<int64_t>(source->decodedRows) - rect->y);
      bitmap->bandFirstRow = clampRows(static_cast<int64_t>(source->bandFirstRow) - rect->y);
      bitmap->bandRows =
          clampRows(static_cast<int64_t>(source->bandRows) + source->bandFirstRow - rect->y) -
          bitmap->bandFirstRow;
    }
  } else if (!Gfx_BitmapScaleInto(source, fullWidth, fullHeight, rect, bitmap)) {
    Gfx_BitmapRelease(bitmap);
    return 0;
  }
  // The converted flag carried over makes the next call leave finished pixels alone.
  bitmap->flags |= BITMAP_DERIVED | (source->flags & BITMAP_CONVERTED);
  if (!Gfx_BitmapConvertFormat(bitmap, wantedId)) {
    Gfx_BitmapRelease(bitmap);
    return 0;
  }
  return 1;
}

int32_t Gfx_BitmapCreateScaled(Bitmap* bitmap, int32_t wantedId, int32_t width, int32_t height,
                               Bitmap* source) {
  Rect rect = {0, 0, width, height};
  return Gfx_BitmapCreateScaledRegion(bitmap, wantedId, width, height, &rect, source);
}

// ---- Colour spaces ---------------------------------------------------------------------------------

void Gfx_ArgbToHsv(uint32_t argb, int32_t* hue, int32_t* saturation, int32_t* value) {
  // Alpha is ignored. 60 degrees are 15360 units: r 255, g 128, b 0 gives hue 128 * 15360 / 255 =
  // 7710 and saturation 255.
  int32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  int32_t mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  int32_t mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  int32_t delta = mx - mn;
  int32_t s = 0;
  if (mx != 0) {
    s = (delta * 256) / mx;
    if (s > 255) s = 255;
  }
  int32_t h = 0;
  // Saturation is 0 exactly when the channels are equal, so delta cannot be a zero divisor here.
  if (s != 0) {
    if (r == mx) {
      h = (g - b) * 15360 / delta;
    } else if (g == mx) {
      h = (b - r) * 15360 / delta + 30720;
    } else {
      h = (r - g) * 15360 / delta + 61440;
    }
    // Only the red branch can fall below 0, when blue exceeds green.
    if (h < 0) h += 92160;
  }
  *hue = h;
  *saturation = s;
  *value = mx;
}

uint32_t Gfx_HsvToArgb(int32_t hue, int32_t saturation, int32_t value) {
  // Hue is an angle: values outside one turn are brought into it.
  hue %= 92160;
  if (hue < 0) hue += 92160;
  int32_t s = saturation, v = value;
  int32_t h60 = hue / 60;
  // Each sixth of the turn is 256 steps of h60: hue 7710 gives 128, so sector 0 and f 128. At
  // saturation and value 255, p is 0 and t 128, which brings back 255, 128, 0.
  int32_t sector = h60 / 256;
  int32_t f = h60 % 256;
  int32_t p = ((256 - s) * v) / 256;
  int32_t q = ((256 - (f * s) / 256) * v) / 256;
  int32_t t = ((256 - ((256 - f) * s) / 256) * v) / 256;
  int32_t r, g, b;
  switch (sector) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
  }
  // Keeps a channel from spilling into its neighbours when saturation or value is out of range.
  auto cap = [](int32_t c) { return static_cast<uint32_t>(c < 0 ? 0 : (c > 255 ? 255 : c)); };
  return 0xFF000000u | cap(r) << 16 | cap(g) << 8 | cap(b);
}
