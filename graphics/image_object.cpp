/*
 * Holds a decoded picture as a movable object with one or more equally addressed frames, and
 * makes, copies, converts, tiles and frees them. The first frame lives in the object itself and
 * the others in a separate array block, so access goes through ResolveFrame, which turns a frame
 * number into an index, and PinFrame, which locks the array when needed. Frames are added in
 * order, and frameCount grows only once a frame has its pixels. The format map shared by the
 * images says which display format a decoded format is converted to.
 */
#include "graphics/image_object.h"

#include "foundation/port/port_ticks.h"
#include "foundation/text/str_prim.h"
#include "graphics/pixel_format.h"

// ---- Display format map ------------------------------------------------------------------------------

void Gfx_InitDisplayFormatMap(ImageFormatMap* map, PixelFormatTable* table) {
  // Defaults for a 16-bit 5-6-5 display, by decoded id 1 to 19.
  static const int32_t DEFAULTS[20] = {0, 4, 8, 8, 4, 5, 8, 9, 8, 9, 10, 11, 12, 13, 4, 8, 8, 4, 8, 8};
  // Entry 0 and the entries from 20 on get 0; id 5 gets format 5 and id 7 gets format 9.
  for (int32_t i = 0; i < IMAGE_FORMAT_MAP_ENTRIES; ++i) map->displayFormat[i] = i < 20 ? DEFAULTS[i] : 0;
  map->maxLoopCount = -1;
  map->table = table;
}

// One index just for the loop limit shares the numbering with the map entries. Any other index
// outside the map changes nothing and returns 0.
int32_t Gfx_SetWordAt(ImageFormatMap* map, int32_t index, int32_t value) {
  if (index >= 0 && index < IMAGE_FORMAT_MAP_ENTRIES) {
    map->displayFormat[index] = value;
    return 1;
  }
  if (index == IMAGE_FORMAT_MAP_MAX_LOOP_INDEX) {
    map->maxLoopCount = value;
    return 1;
  }
  return 0;
}

namespace {

int32_t DisplayFormatFor(const ImageFormatMap* map, int32_t formatId) {
  if (formatId < 0 || formatId >= IMAGE_FORMAT_MAP_ENTRIES) return 0;
  return map->displayFormat[formatId];
}

// A frame slot made ready for a new buffer: nothing left of what it held before.
void InitFrame(Bitmap* frame, PixelFormatTable* table) {
  *frame = Bitmap{};
  Gfx_BitmapInit(frame, table);
}

int32_t HoldsStorage(const Bitmap* frame) { return (frame->flags & BITMAP_STORE_MASK) != BITMAP_STORE_NONE; }

// The frame index a frame number names: 0 below 1 and on a one-frame image; -1 past the last frame.
int32_t ResolveFrame(const ImageObject* image, int32_t frame) {
  // With three frames, 2 gives 2 and 3 gives -1; with one frame, 5 gives 0.
  if (frame < 1 || image->frameCount <= 1) return 0;
  return frame < image->frameCount ? frame : -1;
}

// Pins what frame `index` lives in and returns it (index 0 lives in the object itself).
Bitmap* PinFrame(ImageObject* image, int32_t index) {
  if (index == 0) return &image->frame0;
  // Frame n sits in slot n - 1. The array can be resized between pins, so the pointer holds only
  // until UnpinFrame is called with the same index.
  return static_cast<Bitmap*>(Mem_Lock(image->furtherFrames)) + (index - 1);
}

void UnpinFrame(ImageObject* image, int32_t index) {
  if (index != 0) Mem_Unlock(image->furtherFrames);
}

// Gives a frame its format and the size, and allocates it; a failure leaves the slot empty.
int32_t AllocateFrame(Bitmap* frame, PixelFormatTable* table, int32_t formatId, int32_t width,
                      int32_t height) {
  // This overwrites the slot without releasing it, so callers first make sure that it holds no
  // storage. It also gives a newly added array slot its first defined contents.
  InitFrame(frame, table);
  Gfx_BitmapSetFormat(frame, formatId);
  Gfx_BitmapSetSize(frame, width, height);
  if (!Gfx_BitmapAllocate(frame)) {
    Gfx_BitmapRelease(frame);
    return 0;
  }
  return 1;
}

void ReleaseAllFrames(ImageObject* image) {
  Gfx_BitmapRelease(&image->frame0);
  if (image->furtherFrames) {
    auto* frames = static_cast<Bitmap*>(Mem_Lock(image->furtherFrames));
    // The loop relies on frameCount, so callers may reset the count only after this returns.
    for (int32_t i = 1; i < image->frameCount; ++i) Gfx_BitmapRelease(&frames[i - 1]);
    Mem_Unlock(image->furtherFrames);
    Mem_FreeHandle(image->furtherFrames);
    image->furtherFrames = nullptr;
  }
}

}  // namespace

// ---- Life of an image ----------------------------------------------------------------------------------

MemHandle Gfx_ImageCreate(ImageFormatMap* map) {
  MemHandle handle = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(ImageObject)));
  if (!handle) return nullptr;
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  *image = ImageObject{};
  image->formatMap = map;
  image->frameCount = 0;
  image->loopCount = IMAGE_LOOP_NOT_SET;
  // ResolveFrame maps -1 to index 0, so Gfx_ImageTile uses the first frame until another is made
  // current.
  image->currentFrame = -1;
  image->creationTick = Port_GetTicks();
  // Set up even before there are pixels, so that an image without frames can be released like any
  // other.
  InitFrame(&image->frame0, map->table);
  Mem_Unlock(handle);
  return handle;
}

// Refuses while the first frame still holds pixels. Once they are released it can be called again:
// frameCount is kept, and the new size becomes the image's size, which later frames take over.
int32_t Gfx_ImageAllocFirst(MemHandle handle, int32_t formatId, int32_t width, int32_t height) {
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  int32_t ok = 0;
  if (!(image->frameCount > 0 && HoldsStorage(&image->frame0)) &&
      AllocateFrame(&image->frame0, image->formatMap->table, formatId, width, height)) {
    image->width = width;
    image->height = height;
    if (image->frameCount == 0) image->frameCount = 1;
    ok = 1;
  }
  Mem_Unlock(handle);
  return ok;
}

int32_t Gfx_ImageAllocFrame(MemHandle handle, int32_t formatId, int32_t frame) {
  if (frame < 1) return 0;
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  int32_t ok = 0;
  const int32_t count = image->frameCount;
  // A number above the count is refused, so the frames have no gaps. With three frames the array
  // holds two bitmaps, and adding frame 3 resizes it to three.
  if (frame == count) {
    // One more slot for the new frame.
    if (!image->furtherFrames) {
      image->furtherFrames = Mem_NewHandle(static_cast<int32_t>(sizeof(Bitmap)));
      ok = image->furtherFrames != nullptr;
    } else {
      // Sized in 64 bits: an array no block can hold is refused, never wrapped to a short one.
      const int64_t bytes = static_cast<int64_t>(sizeof(Bitmap)) * count;
      ok = bytes <= BITMAP_MAX_BYTES && Mem_ResizeHandle(image->furtherFrames, static_cast<int32_t>(bytes)) != 0;
    }
  } else if (frame < count) {
    // A slot that still holds a frame is not overwritten (its blocks would be lost).
    Bitmap* slot = PinFrame(image, frame);
    ok = !HoldsStorage(slot);
    UnpinFrame(image, frame);
  }
  if (ok) {
    // Pinned only after the resize, which may have moved the array.
    Bitmap* slot = PinFrame(image, frame);
    ok = AllocateFrame(slot, image->formatMap->table, formatId, image->width, image->height);
    UnpinFrame(image, frame);
    // If the allocation fails the count stays the same; the spare slot remains in the array, and
    // the next attempt at this frame uses it.
    if (ok && frame == count) image->frameCount = count + 1;
  }
  Mem_Unlock(handle);
  return ok;
}

// Several kinds share a format, so the kind cannot be recovered from a frame.
int32_t Gfx_FormatOfPixelKind(int32_t kind) {
  switch (kind) {
    case 0:
    case 3: return PIXFMT_XRGB8888;
    case 1:
    case 4:
    case 5: return PIXFMT_ARGB8888;
    case 2: return PIXFMT_ARGB1555;
    case 6: return PIXFMT_INDEX8;
    default: return PIXFMT_NONE;
  }
}

int32_t Gfx_ImageAllocFirstByKind(MemHandle image, int32_t kind, int32_t width, int32_t height) {
  return Gfx_ImageAllocFirst(image, Gfx_FormatOfPixelKind(kind), width, height);
}

int32_t Gfx_ImageAllocFrameByKind(MemHandle image, int32_t kind, int32_t frame) {
  return Gfx_ImageAllocFrame(image, Gfx_FormatOfPixelKind(kind), frame);
}

// On success the object stays locked, and for an index above 0 the array as well, until
// Gfx_ImageUnlockFrame. On a null return nothing stays locked.
Bitmap* Gfx_ImageLockFrame(MemHandle handle, int32_t frame) {
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  int32_t index = ResolveFrame(image, frame);
  if (index < 0) {
    Mem_Unlock(handle);
    return nullptr;
  }
  return PinFrame(image, index);
}

// Takes a lock of its own to look up the index, then drops that one and the one left by
// Gfx_ImageLockFrame. The number must resolve as it did when locked: 1 names index 0 on a
// one-frame image, but index 1 once a second frame is added.
void Gfx_ImageUnlockFrame(MemHandle handle, int32_t frame) {
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  int32_t index = ResolveFrame(image, frame);
  if (index >= 0) {
    UnpinFrame(image, index);
    Mem_Unlock(handle);  // the pin of Gfx_ImageLockFrame
  }
  Mem_Unlock(handle);
}

int32_t Gfx_ImageCopyFrame(MemHandle handle, int32_t fromFrame, int32_t toFrame) {
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  int32_t from = ResolveFrame(image, fromFrame), to = ResolveFrame(image, toFrame);
  int32_t ok = 0;
  // Compares the resolved indexes, so on a one-frame image any two numbers name the same frame and
  // the copy is refused.
  if (from >= 0 && to >= 0 && from != to) {
    Bitmap* source = PinFrame(image, from);
    Bitmap* target = PinFrame(image, to);
    if (source->formatId == target->formatId && source->width == target->width &&
        source->height == target->height && HoldsStorage(source) && HoldsStorage(target)) {
      Gfx_BitmapCopyPixels(source, target);
      ok = 1;
    }
    UnpinFrame(image, to);
    UnpinFrame(image, from);
  }
  Mem_Unlock(handle);
  return ok;
}

// Only the pixels go. The slot and frameCount stay, so other frames keep their numbers and this
// one can be allocated again.
void Gfx_ImageReleaseFrame(MemHandle handle, int32_t frame) {
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  int32_t index = ResolveFrame(image, frame);
  if (index >= 0) {
    Gfx_BitmapRelease(PinFrame(image, index));
    UnpinFrame(image, index);
  }
  Mem_Unlock(handle);
}

// A failed conversion does not stop the loop: the remaining frames are still tried, and the result
// is 0 if one or more failed. Frames without BITMAP_DERIVED are skipped and do not count as
// failures.
int32_t Gfx_ImageConvertFrames(MemHandle handle) {
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  int32_t ok = 1;
  for (int32_t i = 0; i < image->frameCount; ++i) {
    Bitmap* frame = PinFrame(image, i);
    if ((frame->flags & BITMAP_DERIVED) &&
        !Gfx_BitmapConvertFormat(frame, DisplayFormatFor(image->formatMap, frame->formatId))) {
      ok = 0;
    }
    UnpinFrame(image, i);
  }
  Mem_Unlock(handle);
  return ok;
}

int32_t Gfx_ImageCountDerived(MemHandle handle) {
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  int32_t count = 0;
  for (int32_t i = 0; i < image->frameCount; ++i) {
    if (PinFrame(image, i)->flags & BITMAP_DERIVED) ++count;
    UnpinFrame(image, i);
  }
  Mem_Unlock(handle);
  return count;
}

namespace {

// Fills the tile frame: each source row repeated across the tile width in the top band, then that
// band copied down block by block. Works on pixels (bytes per pixel) or the plane (1).
void TileRows(const uint8_t* from, int64_t fromStride, uint8_t* to, int64_t toStride, int32_t unitBytes,
              int32_t across, int32_t rows, int32_t down) {
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t k = 0; k < across; ++k) {
      Str_MemCopy(to + r * toStride + static_cast<int64_t>(k) * unitBytes, from + r * fromStride, unitBytes);
    }
  }
  const int32_t rowBytes = unitBytes * across;
  // The top band must be complete before this loop, which reads only from it. With two rows and
  // three bands, rows 0 and 1 are copied to 2 and 3, then to 4 and 5. Just rowBytes are copied, so
  // stride padding is left alone.
  for (int32_t b = 1; b < down; ++b) {
    for (int32_t r = 0; r < rows; ++r) {
      Str_MemCopy(to + (static_cast<int64_t>(b) * rows + r) * toStride, to + r * toStride, rowBytes);
    }
  }
}

}  // namespace

// Returns a new image that the caller must free, or null; the source image is left unchanged.
MemHandle Gfx_ImageTile(MemHandle handle, int32_t width, int32_t height) {
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  const int32_t iw = image->width, ih = image->height;
  int32_t index = ResolveFrame(image, image->currentFrame);
  // Nothing to repeat, or nothing to cover.
  if (image->frameCount < 1 || iw < 1 || ih < 1 || width < 1 || height < 1 || index < 0) {
    Mem_Unlock(handle);
    return nullptr;
  }
  // The area rounded up to whole copies, in 64 bits; a tile no frame could hold is refused.
  const int64_t tileWidth = (static_cast<int64_t>(width) + iw - 1) / iw * iw;
  // A height of 100 over a 30-pixel image gives 129 / 30 = 4 copies, so 120 rows.
  const int64_t tileHeight = (static_cast<int64_t>(height) + ih - 1) / ih * ih;
  MemHandle tiled = nullptr;
  Bitmap* source = PinFrame(image, index);
  // The frame is compared with the image size because a first frame allocated again in another
  // size leaves the further frames at their old one.
  if (tileWidth <= INT32_MAX && tileHeight <= INT32_MAX && source->width == iw && source->height == ih &&
      HoldsStorage(source)) {
    tiled = Gfx_ImageCreate(image->formatMap);
  }
  if (tiled && !Gfx_ImageAllocFirst(tiled, source->formatId, static_cast<int32_t>(tileWidth),
                                    static_cast<int32_t>(tileHeight))) {
    Gfx_ImageFree(tiled);
    tiled = nullptr;
  }
  if (tiled) {
    auto* result = static_cast<ImageObject*>(Mem_Lock(tiled));
    Bitmap* frame = &result->frame0;
    frame->flags |= BITMAP_DERIVED | (source->flags & BITMAP_CONVERTED);
    // The rows are all filled in one go here, so the frame counts as fully decoded.
    frame->decodedRows = frame->height;
    uint8_t *sourcePlane, *framePlane;
    auto* from = static_cast<uint8_t*>(Gfx_BitmapLock(source, &sourcePlane, nullptr));
    auto* to = static_cast<uint8_t*>(Gfx_BitmapLock(frame, &framePlane, nullptr));
    const int32_t across = static_cast<int32_t>(tileWidth / iw), down = static_cast<int32_t>(tileHeight / ih);
    int32_t ok = from && to;
    if (ok) {
      TileRows(from, source->stride, to, frame->stride, iw * source->format->bytesPerPixel, across, ih, down);
      // The alpha plane is tiled only when both bitmaps have one, with one byte per pixel and its
      // own stride.
      if (sourcePlane && framePlane) {
        TileRows(sourcePlane, source->alphaStride, framePlane, frame->alphaStride, iw, across, ih, down);
      }
    }
    Gfx_BitmapUnlock(frame);
    Gfx_BitmapUnlock(source);
    // Runs after both bitmaps are unlocked, and only if the tile was filled.
    ok = ok && Gfx_BitmapConvertFormat(frame, DisplayFormatFor(result->formatMap, frame->formatId));
    Mem_Unlock(tiled);
    if (!ok) {
      Gfx_ImageFree(tiled);
      tiled = nullptr;
    }
  }
  UnpinFrame(image, index);
  Mem_Unlock(handle);
  return tiled;
}

// The object stays usable with the same handle and format map. Its width and height keep their old
// values until Gfx_ImageAllocFirst sets them.
void Gfx_ImageClear(MemHandle handle) {
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  ReleaseAllFrames(image);
  image->frameCount = 0;
  image->loopCount = IMAGE_LOOP_NOT_SET;
  image->currentFrame = -1;
  Mem_Unlock(handle);
}

void Gfx_ImageFree(MemHandle handle) {
  if (!handle) return;
  auto* image = static_cast<ImageObject*>(Mem_Lock(handle));
  // The frames go first, as their handles are stored in the block freed below.
  ReleaseAllFrames(image);
  Mem_Unlock(handle);
  Mem_FreeHandle(handle);
}

// ---- Sizes -------------------------------------------------------------------------------------------

void Gfx_FitSize(int32_t* width, int32_t* height, int32_t maxWidth, int32_t maxHeight) {
  int32_t w = *width, h = *height;
  const int32_t w0 = w, h0 = h;
  // A limit below 1 means that side is unlimited; with neither limit set the size stays as it is.
  if (maxWidth < 1 && maxHeight < 1) return;
  if (maxWidth < 1) {
    if (h > maxHeight) {
      w = static_cast<int32_t>(static_cast<int64_t>(w) * maxHeight / h);
      h = maxHeight;
    }
  } else if (maxHeight >= 1) {
    // With both limits each side is cut on its own, so the proportions may change: 400 x 300 into
    // 100 x 100 gives 100 x 100.
    if (w > maxWidth) w = maxWidth;
    if (h > maxHeight) h = maxHeight;
  } else if (w > maxWidth) {
    // With one limit the proportions are kept: 400 x 300 with a maximum width of 100 gives a
    // height of 300 * 100 / 400 = 75. The height is worked out before w is overwritten.
    h = static_cast<int32_t>(static_cast<int64_t>(h) * maxWidth / w);
    w = maxWidth;
  }
  // A side that was made smaller never vanishes.
  if (w < w0 && w == 0) w = 1;
  // A size of 1000 x 2 cut to width 100 gives 200 / 1000 = 0 rows, raised to 1.
  if (h < h0 && h == 0) h = 1;
  *width = w;
  *height = h;
}

// Uses the table's first slot only, which must hold a function, and passes the arguments and
// result through unchanged.
int32_t Gfx_CallStoredFn(const GfxStoredFn* table, const uint8_t* data, int32_t available, int32_t total,
                         int32_t maxWidth, int32_t maxHeight, int32_t* width, int32_t* height) {
  return table[0](data, available, total, maxWidth, maxHeight, width, height);
}
