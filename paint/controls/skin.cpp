// Skin records, the nine-slice geometry, skin painting with its caches, composed strips, and the
// shared drawing and colour operations of the control classes.
#include "paint/controls/skin.h"

#include <cmath>

#include "foundation/heap/mem.h"
#include "paint/controls/control.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/zoom.h"

namespace {

// A null target or one without a root counts as unzoomed, so the drawing functions below send it
// straight to the host calls.
int32_t ZoomOf(CtlHandle target) {
  ControlRoot* root = target != nullptr ? Ctl_GetRoot(target) : nullptr;
  return root != nullptr ? root->zoom.perMille : VIEW_ZOOM_NONE;
}

bool Empty(const Rect& r) { return r.width <= 0 || r.height <= 0; }

// A new owned bitmap of w x h in format id over the table, or null.
Bitmap* NewBitmap(PixelFormatTable* table, int32_t id, int32_t width, int32_t height) {
  // The caller owns the result and gives it back through FreeBitmap, which releases the bitmap's
  // contents before the record itself.
  Bitmap* bitmap = static_cast<Bitmap*>(Mem_AllocZeroed(sizeof(Bitmap)));
  if (bitmap == nullptr) return nullptr;
  Gfx_BitmapInit(bitmap, table);
  Gfx_BitmapSetFormat(bitmap, id);
  Gfx_BitmapSetSize(bitmap, width, height);
  if (Gfx_BitmapAllocate(bitmap) == 0) {
    Mem_Free(bitmap);
    return nullptr;
  }
  return bitmap;
}

void FreeBitmap(Bitmap* bitmap) {
  if (bitmap == nullptr) return;
  Gfx_BitmapRelease(bitmap);
  Mem_Free(bitmap);
}

// One more cache entry; the count rises only when the array could grow.
bool Skin_GrowCache(SkinImage* skin, const SkinCacheEntry& entry) {
  const int32_t bytes = (skin->cacheCount + 1) * static_cast<int32_t>(sizeof(SkinCacheEntry));
  void* grown = skin->cache == nullptr ? Mem_Alloc(bytes) : Mem_Realloc(skin->cache, bytes);
  // On failure the old array and count stay as they were, and the entry's bitmap still belongs to
  // the caller, who has to free it.
  if (grown == nullptr) return false;
  skin->cache = static_cast<SkinCacheEntry*>(grown);
  skin->cache[skin->cacheCount++] = entry;
  return true;
}

// How many keys count depends on the kind: four for a region, two for a scaled copy, three for a
// strip. The returned pointer points into the cache array, which Skin_GrowCache may move, so
// callers take the bitmap out at once and don't hold on to the entry.
const SkinCacheEntry* FindEntry(const SkinImage* skin, int32_t kind, int32_t k0, int32_t k1, int32_t k2, int32_t k3) {
  for (int32_t i = 0; i < skin->cacheCount; i++) {
    const SkinCacheEntry& e = skin->cache[i];
    if (e.kind != kind) continue;
    if (kind == SKIN_CACHE_REGION && e.key[0] == k0 && e.key[1] == k1 && e.key[2] == k2 && e.key[3] == k3) return &e;
    if (kind == SKIN_CACHE_SCALED && e.key[0] == k0 && e.key[1] == k1) return &e;
    if (kind == SKIN_CACHE_STRIP && e.key[0] == k0 && e.key[1] == k1 && e.key[2] == k2) return &e;
  }
  return nullptr;
}

// Draws part's source region repeated over dest: from a cached copy when the skin caches and the
// paint allows it, else straight from the image.
void PaintRepeated(CtlHandle target, intptr_t context, SkinImage* skin, const Rect& dest, const Rect& source,
                   int32_t part, bool cache) {
  if (Empty(dest) || Empty(source)) return;
  if (cache) {
    // The copy is exactly as large as source, so tiling it from its own origin gives the same
    // pattern as repeating the region. A null copy is no error: the code falls through to the
    // image.
    Bitmap* copy = Skin_GetRegionCopy(skin, &source);
    if (copy != nullptr) {
      Skin_DrawImageTiled(target, context, copy, &dest, 0, 0, 1, 1);
      return;
    }
  }
  Skin_DrawPartTiled(target, context, skin->image, &dest, &source, 1, 1, part);
}

// The whole image scaled to rect, as a scaled skin paints it.
void PaintScaled(CtlHandle target, intptr_t context, SkinImage* skin, const Rect* rect) {
  if (skin->cacheEnabled != 0) {
    // The first paint at a size misses here, stores a copy for later and still draws from the
    // image below. The second paint at, say, 200 x 40 finds that copy and draws it unscaled.
    Bitmap* copy = Skin_FindScaled(skin, rect->width, rect->height);
    if (copy != nullptr) {
      Skin_DrawImageAt(target, context, copy, rect, 0, 0, -1);
      return;
    }
    Skin_CacheScaled(skin, rect->width, rect->height);
  }
  Skin_DrawImageScaled(target, context, skin->image, rect);
}

// Repeats source of image into dest of bitmap, copying only pixels whose alpha-plane byte is set.
void Skin_TileIntoBitmap(Bitmap* image, const Rect& source, Bitmap* bitmap, const Rect& dest) {
  // The source check also keeps the loops finite, since they advance by the source's width and
  // height.
  if (Empty(source) || Empty(dest)) return;
  // 64-bit positions keep the far edge and the last step from overflowing when dest lies near the
  // end of the 32-bit range.
  for (int64_t ty = dest.y; ty < static_cast<int64_t>(dest.y) + dest.height; ty += source.height) {
    for (int64_t tx = dest.x; tx < static_cast<int64_t>(dest.x) + dest.width; tx += source.width) {
      Rect tile{static_cast<int32_t>(tx), static_cast<int32_t>(ty), source.width, source.height};
      // Tiles start at dest's own corner, so clipping trims them on the right and bottom only. The
      // source origin therefore stays valid for cut tiles as well.
      if (Gfx_RectIntersect(&tile, &dest, &tile) == 0) continue;
      Gfx_BitmapCopyMasked(image, source.x, source.y, bitmap, &tile);
    }
  }
}

// 1024 * sqrt(i) rounded, for i below 256.
const int32_t* RootTable() {
  static int32_t table[256];
  static bool made = false;
  if (!made) {
    // Entry 2 is 1448 (1448.15 rounded). Perfect squares come out exact, and entry 255 is 16352,
    // still below 16 * 1024, so dividing an entry by 1024 gives the whole part of the root.
    for (int32_t i = 0; i < 256; i++) table[i] = static_cast<int32_t>(std::lround(1024.0 * std::sqrt(double(i))));
    made = true;
  }
  return table;
}

// Shift 16 is red, 8 green and 0 blue; the top byte is alpha.
int32_t Channel(uint32_t colour, int32_t shift) { return static_cast<int32_t>((colour >> shift) & 0xFF); }
int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// The weights add up to 1000, so the result stays within 0 to 255; alpha plays no part. Pure green
// gives 587 * 255 / 1000 = 149.
int32_t Luma(uint32_t c) { return (299 * Channel(c, 16) + 587 * Channel(c, 8) + 114 * Channel(c, 0)) / 1000; }

}  // namespace

// ---- Records ----

SkinImage* Skin_New(uint32_t kind, Bitmap* image, const SkinInsets* insets, uint32_t cacheEnabled) {
  // The insets are copied, but the image is kept by pointer and has to outlive the record. Its
  // size is read once here, so later geometry relies on the image keeping that size. The zeroed
  // record starts with no release hooks, so Skin_Free leaves the image alone unless releaseImage
  // is set afterwards.
  SkinImage* skin = static_cast<SkinImage*>(Mem_AllocZeroed(sizeof(SkinImage)));
  if (skin == nullptr) return nullptr;
  skin->kind = kind;
  skin->image = image;
  skin->width = image != nullptr ? image->width : 0;
  skin->height = image != nullptr ? image->height : 0;
  skin->cacheEnabled = cacheEnabled;
  if (insets != nullptr) {
    skin->insets = static_cast<SkinInsets*>(Mem_Alloc(sizeof(SkinInsets)));
    if (skin->insets == nullptr) {
      Mem_Free(skin);
      return nullptr;
    }
    *skin->insets = *insets;
  }
  return skin;
}

// Frees the cached bitmaps, so pointers got earlier from Skin_GetRegionCopy, Skin_FindScaled or
// Skin_FindStrip are dead after this. The skin stays usable and fills its cache again on demand.
void Skin_ClearCache(SkinImage* skin) {
  for (int32_t i = 0; i < skin->cacheCount; i++) FreeBitmap(skin->cache[i].bitmap);
  if (skin->cache != nullptr) Mem_Free(skin->cache);
  skin->cache = nullptr;
  skin->cacheCount = 0;
}

void Skin_Free(SkinImage* skin) {
  if (skin == nullptr) return;
  if (skin->insets != nullptr) Mem_Free(skin->insets);
  Skin_ClearCache(skin);
  // The image and hotspot are handed back only through their hooks; without a hook they remain
  // with whoever supplied them.
  if (skin->releaseImage != nullptr) skin->releaseImage(skin->image);
  if (skin->releaseHotspot != nullptr) skin->releaseHotspot(skin->hotspot);
  Mem_Free(skin);
}

uint32_t Skin_GetKind(const SkinImage* skin) { return skin != nullptr ? skin->kind : SKIN_PLAIN; }
// -1 means the skin has no insets and so no centre mode.
int32_t Skin_GetCentreMode(const SkinImage* skin) {
  return skin != nullptr && skin->insets != nullptr ? skin->insets->centreMode : -1;
}
// Without insets the answer is opaque black.
uint32_t Skin_GetCentreColor(const SkinImage* skin) {
  return skin != nullptr && skin->insets != nullptr ? skin->insets->centreColour : 0xFF000000u;
}

// The insets are cut positions in the image, not border widths: x0 and x1 bound the middle column,
// y0 and y1 the middle row. For a 30 x 20 image cut at x 8 and 22 and y 6 and 14, the right edge
// (part 4) is {22, 6, 8, 8} and the centre (part 8) is {8, 6, 14, 8}. Without insets or with a
// part out of range, out is left untouched, so callers clear it first.
void Skin_GetPartSourceRect(const SkinImage* skin, int32_t part, Rect* out) {
  if (skin->insets == nullptr || part < 0 || part > SKIN_PART_WHOLE) return;
  const SkinInsets& n = *skin->insets;
  const int32_t W = skin->width, H = skin->height;
  const Rect parts[10] = {
      {0, 0, n.x0, n.y0},           {n.x0, 0, n.x1 - n.x0, n.y0},           {n.x1, 0, W - n.x1, n.y0},
      {0, n.y0, n.x0, n.y1 - n.y0}, {n.x1, n.y0, W - n.x1, n.y1 - n.y0},    {0, n.y1, n.x0, H - n.y1},
      {n.x0, n.y1, n.x1 - n.x0, H - n.y1}, {n.x1, n.y1, W - n.x1, H - n.y1}, {n.x0, n.y0, n.x1 - n.x0, n.y1 - n.y0},
      {0, 0, W, H}};
  *out = parts[part];
}

// Corners keep their source size, edges grow along one axis and the centre takes the rest. With
// borders of 8 left and right and 6 top and bottom, a 100 x 50 target leaves a centre of 84 x 38.
// A target smaller than its borders yields negative sizes for the middle parts, which callers must
// treat as empty. Part 10 is the image's own size at the target's corner.
void Skin_GetPartDestRect(const SkinImage* skin, int32_t part, const Rect* t, Rect* out) {
  if (skin->insets == nullptr || part < 0 || part > SKIN_PART_NATURAL) return;
  const SkinInsets& n = *skin->insets;
  // The right and bottom borders are what remains of the image beyond the second cuts.
  const int32_t rw = skin->width - n.x1, bh = skin->height - n.y1;
  const int32_t tx = t->x, ty = t->y, tw = t->width, th = t->height;
  const Rect parts[11] = {{tx, ty, n.x0, n.y0},
                          {tx + n.x0, ty, tw - rw - n.x0, n.y0},
                          {tx + tw - rw, ty, rw, n.y0},
                          {tx, ty + n.y0, n.x0, th - bh - n.y0},
                          {tx + tw - rw, ty + n.y0, rw, th - bh - n.y0},
                          {tx, ty + th - bh, n.x0, bh},
                          {tx + n.x0, ty + th - bh, tw - rw - n.x0, bh},
                          {tx + tw - rw, ty + th - bh, rw, bh},
                          {tx + n.x0, ty + n.y0, tw - rw - n.x0, th - bh - n.y0},
                          *t,
                          {tx, ty, skin->width, skin->height}};
  *out = parts[part];
}

// Scaled copies and strips are made in this format, so some ids share one: both 4 and 8 give 4.
// Region copies keep the image's own id.
int32_t Skin_CacheFormat(int32_t id) {
  switch (id) {
    case 1: case 2: return 1;
    case 4: case 8: return 4;
    case 5: case 9: return 5;
    case 11: case 13: return 11;
    case 25: case 26: return 25;
    case 27: case 28: return 27;
    default: return id;
  }
}

// ---- Caches ----

Bitmap* Skin_GetRegionCopy(SkinImage* skin, const Rect* source) {
  // The key is the full source rect, so parts with the same rect share one copy.
  const SkinCacheEntry* found = FindEntry(skin, SKIN_CACHE_REGION, source->x, source->y, source->width, source->height);
  if (found != nullptr) return found->bitmap;
  if (skin->image == nullptr || Empty(*source)) return nullptr;
  Bitmap* copy = NewBitmap(skin->image->table, skin->image->formatId, source->width, source->height);
  if (copy == nullptr) return nullptr;
  Gfx_BitmapCopyRegion(skin->image, source->x, source->y, copy);
  copy->decodedRows = copy->height;
  SkinCacheEntry entry{copy, SKIN_CACHE_REGION, {source->x, source->y, source->width, source->height}};
  // A copy that can't be recorded would have no owner, so it is freed and the caller paints from
  // the image instead.
  if (!Skin_GrowCache(skin, entry)) {
    FreeBitmap(copy);
    return nullptr;
  }
  return copy;
}

Bitmap* Skin_FindScaled(const SkinImage* skin, int32_t width, int32_t height) {
  const SkinCacheEntry* e = FindEntry(skin, SKIN_CACHE_SCALED, width, height, 0, 0);
  return e != nullptr ? e->bitmap : nullptr;
}

// Whether a copy was made is learnt from Skin_FindScaled, not from the return value. It doesn't
// look for an existing entry, so look up first: a second copy of the same size would never be
// found, because FindEntry returns the first match.
int32_t Skin_CacheScaled(SkinImage* skin, int32_t width, int32_t height) {
  // At the natural size a copy gains nothing, as Skin_DrawImageScaled then draws the image
  // directly.
  if (width == skin->width && height == skin->height) return 0;
  if (skin->image == nullptr || width <= 0 || height <= 0) return 0;
  Bitmap* copy = NewBitmap(skin->image->table, Skin_CacheFormat(skin->image->formatId), width, height);
  if (copy == nullptr) return 0;
  copy->decodedRows = height;
  const Rect full{0, 0, width, height};
  Gfx_BitmapDrawScaledMasked(skin->image, copy, &full, &full);
  if (!Skin_GrowCache(skin, SkinCacheEntry{copy, SKIN_CACHE_SCALED, {width, height, 0, 0}})) FreeBitmap(copy);
  return 0;
}

Bitmap* Skin_FindStrip(const SkinImage* skin, int32_t variant, int32_t width, int32_t height) {
  const SkinCacheEntry* e = FindEntry(skin, SKIN_CACHE_STRIP, variant, width, height, 0);
  return e != nullptr ? e->bitmap : nullptr;
}

// Returns 1 only when the strip is in the cache, from where Skin_FindStrip fetches it. As with
// scaled copies, look for the strip first, since no check for a duplicate is made here.
int32_t Skin_ComposeStrip(SkinImage* skin, int32_t variant, int32_t width, int32_t height) {
  // The parts of each variant: 0 is the middle column, 1 the middle row, 2 the top row, 3 the
  // bottom row, 4 the left column and 5 the right column.
  static const int32_t kParts[6][3] = {{1, 8, 6}, {3, 8, 4}, {0, 1, 2}, {5, 6, 7}, {0, 3, 5}, {2, 4, 7}};
  if (variant < 0 || variant > 5 || skin->insets == nullptr || skin->image == nullptr) return 0;
  if (width <= 0 || height <= 0) return 0;
  Bitmap* strip = NewBitmap(skin->image->table, Skin_CacheFormat(skin->image->formatId), width, height);
  if (strip == nullptr) return 0;
  strip->decodedRows = height;
  const SkinInsets& n = *skin->insets;
  const int32_t rw = skin->width - n.x1, bh = skin->height - n.y1;
  const Rect whole{0, 0, width, height};
  for (int32_t part : kParts[variant]) {
    Rect dest{}, source{};
    Skin_GetPartDestRect(skin, part, &whole, &dest);
    Skin_GetPartSourceRect(skin, part, &source);
    // Variants 0 and 1 have no borders at their sides, so the room reserved for them is given back
    // to the part. With a strip 40 wide and borders of 8, the part starts as x 8, width 24 and
    // becomes x 0, width 40. Variant 1 does the same vertically.
    if (variant == 0) {
      dest.x -= n.x0;
      dest.width += n.x0 + rw;
    } else if (variant == 1) {
      dest.y -= n.y0;
      dest.height += n.y0 + bh;
    }
    // Parts that came out empty, as in a strip smaller than its borders, are skipped by the
    // callee.
    Skin_TileIntoBitmap(skin->image, source, strip, dest);
  }
  if (!Skin_GrowCache(skin, SkinCacheEntry{strip, SKIN_CACHE_STRIP, {variant, width, height, 0}})) {
    FreeBitmap(strip);
    return 0;
  }
  return 1;
}

// ---- Drawing ----

void Skin_TileRegion(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* dest, const Rect* source,
                     int32_t repeatX, int32_t repeatY) {
  // An empty source must not reach the loops, whose steps are its width and height.
  if (Empty(*dest) || Empty(*source)) return;
  const int64_t right = static_cast<int64_t>(dest->x) + dest->width;
  const int64_t bottom = static_cast<int64_t>(dest->y) + dest->height;
  for (int64_t ty = dest->y; ty < bottom; ty += source->height) {
    for (int64_t tx = dest->x; tx < right; tx += source->width) {
      Rect tile{static_cast<int32_t>(tx), static_cast<int32_t>(ty), source->width, source->height};
      if (Gfx_RectIntersect(&tile, dest, &tile) != 0)
        ViewHost_DrawImage(target, context, bitmap, &tile, source->x, source->y);
      // A repeat flag of 0 leaves a single column or row of tiles. With repeats on, a source 10
      // wide over a dest 25 wide gives tiles at 0, 10 and 20, the last cut to 5.
      if (repeatX == 0) break;
    }
    if (repeatY == 0) break;
  }
}

// The part number matters only to the zoomed path; the unzoomed one works from the rects alone.
void Skin_DrawPartTiled(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* rect, const Rect* source,
                        int32_t repeatX, int32_t repeatY, int32_t part) {
  if (ZoomOf(target) == VIEW_ZOOM_NONE) {
    Skin_TileRegion(target, context, bitmap, rect, source, repeatX, repeatY);
    return;
  }
  View_DrawZoomedSkinPart(target, context, bitmap, rect, source, repeatX, repeatY, part);
}

// A part of 0 or more names a nine-slice part and is passed on when zoomed; -1 stands for an image
// that isn't sliced.
void Skin_DrawImageAt(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* rect, int32_t srcX, int32_t srcY,
                      int32_t part) {
  if (Empty(*rect)) return;
  if (ZoomOf(target) == VIEW_ZOOM_NONE) {
    ViewHost_DrawImage(target, context, bitmap, rect, srcX, srcY);
  } else if (part >= 0) {
    // The draw is one to one, so the source has the size of the target rect.
    const Rect source{srcX, srcY, rect->width, rect->height};
    View_DrawZoomedSkinPart(target, context, bitmap, rect, &source, 0, 0, part);
  } else {
    View_DrawSkinImageZoomed(target, context, bitmap, rect, srcX, srcY);
  }
}

void Skin_DrawImageScaled(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* rect) {
  if (Empty(*rect) || bitmap == nullptr) return;
  if (ZoomOf(target) != VIEW_ZOOM_NONE) {
    View_DrawZoomedControlImage(target, context, bitmap, rect);
    return;
  }
  if (rect->width == bitmap->width && rect->height == bitmap->height) {
    ViewHost_DrawImage(target, context, bitmap, rect, 0, 0);
    return;
  }
  // This bitmap lives on the stack, not in zeroed memory as in NewBitmap, so its addresses are
  // nulled before later calls use them. It serves one draw and is released only after that draw.
  Bitmap scaled;
  Gfx_BitmapInit(&scaled, bitmap->table);
  scaled.pixels.address = nullptr;
  scaled.alphaPlane.address = nullptr;
  scaled.palette.address = nullptr;
  Gfx_BitmapSetFormat(&scaled, bitmap->formatId);
  // If scaling fails, nothing is drawn.
  if (Gfx_BitmapScaleTo(bitmap, rect->width, rect->height, &scaled) == 0) return;
  ViewHost_DrawImage(target, context, &scaled, rect, 0, 0);
  Gfx_BitmapRelease(&scaled);
}

void Skin_DrawImageCentred(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* rect) {
  if (bitmap == nullptr) return;
  // An image larger than rect gets an origin outside it and is cropped evenly. For a rect 20 wide
  // at x 0 and an image 50 wide, placed.x is -15, shown.x is 0 and srcX becomes 15.
  const Rect placed{rect->x + (rect->width - bitmap->width) / 2, rect->y + (rect->height - bitmap->height) / 2,
                    bitmap->width, bitmap->height};
  Rect shown;
  if (Gfx_RectIntersect(&placed, rect, &shown) == 0) return;
  const int32_t srcX = shown.x - placed.x, srcY = shown.y - placed.y;
  if (ZoomOf(target) == VIEW_ZOOM_NONE)
    ViewHost_DrawImage(target, context, bitmap, &shown, srcX, srcY);
  else
    View_DrawSkinImageZoomed(target, context, bitmap, &shown, srcX, srcY);
}

void Skin_DrawImageTiled(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* rect, int32_t originX,
                         int32_t originY, int32_t repeatX, int32_t repeatY) {
  if (Empty(*rect)) return;
  if (ZoomOf(target) == VIEW_ZOOM_NONE)
    ViewHost_DrawImageTiled(target, context, bitmap, rect, originX, originY, repeatX, repeatY);
  else
    View_DrawZoomedControlTiles(target, context, bitmap, rect, originX, originY, repeatX, repeatY);
}

void Skin_PaintNineSlice(CtlHandle target, intptr_t context, SkinImage* skin, const Rect* rect) {
  if (skin->image == nullptr || skin->insets == nullptr) return;
  const SkinInsets& n = *skin->insets;
  // Without any cuts there is nothing to slice, so the image is centred at its own size.
  if (n.x0 == 0 && n.x1 == 0 && n.y0 == 0 && n.y1 == 0) {
    Skin_DrawImageCentred(target, context, skin->image, rect);
    return;
  }
  // Cuts that meet leave a middle column or row with no source pixels to repeat. The skin is then
  // not sliced: mode 0 scales the whole image, mode 1 fills with the centre colour, and other
  // modes paint nothing.
  if (n.x0 != 0 && n.x1 != 0 && n.y0 != 0 && n.y1 != 0 && (n.x0 == n.x1 || n.y0 == n.y1)) {
    if (n.centreMode == 0)
      PaintScaled(target, context, skin, rect);
    else if (n.centreMode == 1)
      ViewHost_FillRect(target, context, rect, n.centreColour);
    return;
  }
  const int32_t lw = n.x0, rw = skin->width - n.x1, th = n.y0, bh = skin->height - n.y1;
  // ex and ey are the pixels by which opposite borders together exceed the rect. A negative value
  // means there is room between them, and only then is a middle drawn; at exactly 0 the borders
  // touch.
  const int64_t ex64 = static_cast<int64_t>(lw) + rw - rect->width;
  const int64_t ey64 = static_cast<int64_t>(th) + bh - rect->height;
  const bool hMiddle = ex64 < 0, vMiddle = ey64 < 0;
  const int32_t ex = ex64 > 0 ? static_cast<int32_t>(ex64) : 0, ey = ey64 > 0 ? static_cast<int32_t>(ey64) : 0;
  // The excess is split between both sides, the right and bottom taking the odd pixel. Borders of
  // 8 and 8 in a width of 11 give ex 5: the left loses 2 and the right 3, leaving 6 + 5 = 11.
  const int32_t hx = ex / 2, hy = ey / 2;
  // Cut source rects change with the target's size, and each would add a new region entry, so a
  // shrunken paint bypasses the cache.
  const bool cache = skin->cacheEnabled != 0 && ex == 0 && ey == 0;

  // A part's destination and source with the shrinking cuts applied.
  auto place = [&](int32_t part, Rect* dest, Rect* source) {
    Skin_GetPartDestRect(skin, part, rect, dest);
    Skin_GetPartSourceRect(skin, part, source);
    const bool left = part == 0 || part == 3 || part == 5, right = part == 2 || part == 4 || part == 7;
    const bool top = part == 0 || part == 1 || part == 2, bottom = part == 5 || part == 6 || part == 7;
    // Left parts lose their inner columns and keep the outer border.
    if (ex > 0 && left) dest->width -= hx, source->width -= hx;
    // Right parts also lose their inner side, so both origins move along with the cut. In the
    // example above the right part moves from x 3 to x 6, where the left one ends.
    if (ex > 0 && right) {
      const int32_t cut = ex - hx;
      dest->x += cut, dest->width -= cut, source->x += cut, source->width -= cut;
    }
    if (ey > 0 && top) dest->height -= hy, source->height -= hy;
    if (ey > 0 && bottom) {
      const int32_t cut = ey - hy;
      dest->y += cut, dest->height -= cut, source->y += cut, source->height -= cut;
    }
  };
  Rect dest{}, source{};
  // Centre modes other than 0 and 1 leave the centre unpainted, while the borders are still drawn.
  if (hMiddle && vMiddle) {
    place(SKIN_PART_CENTRE, &dest, &source);
    if (n.centreMode == 1)
      ViewHost_FillRect(target, context, &dest, n.centreColour);
    else if (n.centreMode == 0)
      PaintRepeated(target, context, skin, dest, source, SKIN_PART_CENTRE, cache);
  }
  // Corners are drawn once, never repeated, and so go straight from the image without a cached
  // copy.
  auto corner = [&](int32_t part) {
    place(part, &dest, &source);
    Skin_DrawImageAt(target, context, skin->image, &dest, source.x, source.y, part);
  };
  // Edges are called only when their axis has room left, since otherwise their length would be
  // zero or negative.
  auto edge = [&](int32_t part) {
    place(part, &dest, &source);
    PaintRepeated(target, context, skin, dest, source, part, cache);
  };
  corner(SKIN_PART_TOP_LEFT);
  if (hMiddle) edge(SKIN_PART_TOP);
  if (vMiddle) edge(SKIN_PART_LEFT);
  corner(SKIN_PART_TOP_RIGHT);
  corner(SKIN_PART_BOTTOM_LEFT);
  if (vMiddle) edge(SKIN_PART_RIGHT);
  if (hMiddle) edge(SKIN_PART_BOTTOM);
  corner(SKIN_PART_BOTTOM_RIGHT);
}

// A null skin or image paints nothing, and so does a kind not listed here. Callers needn't check
// first.
void Skin_Paint(CtlHandle target, intptr_t context, SkinImage* skin, const Rect* rect) {
  if (skin == nullptr || skin->image == nullptr) return;
  switch (skin->kind) {
    case SKIN_PLAIN:
      Skin_DrawImageAt(target, context, skin->image, rect, 0, 0, -1);
      break;
    case SKIN_NINE_SLICE:
      Skin_PaintNineSlice(target, context, skin, rect);
      break;
    case SKIN_TILED:
      Skin_DrawImageTiled(target, context, skin->image, rect, 0, 0, 1, 1);
      break;
    case SKIN_SCALED:
      PaintScaled(target, context, skin, rect);
      break;
    case SKIN_CENTRED:
      Skin_DrawImageCentred(target, context, skin->image, rect);
      break;
    default:
      break;
  }
}

// ---- Shared drawing ----

void Ctl_DrawUniformBorder(CtlHandle target, intptr_t context, const Rect* outer, const Rect* inner, uint32_t colour,
                           int32_t style) {
  // The host takes one colour and one style per side, so the single values are repeated four
  // times.
  const uint32_t colours[4] = {colour, colour, colour, colour};
  const int32_t styles[4] = {style, style, style, style};
  ViewHost_DrawBorder(target, context, outer, inner, colours, styles);
}

// The whole part of the square root, with 0 for zero and negative input. Small values come from
// the table, larger ones from Newton's method in integers.
int32_t Ctl_DiscRoot(int64_t n) {
  if (n <= 0) return 0;
  if (n < 256) return RootTable()[n] / 1024;
  // The start is the first power of two not below the root. Beginning from above makes the
  // estimates fall steadily towards it.
  int64_t d = 1;
  while (d * d < n) d <<= 1;
  for (int32_t i = 0; i < 10; i++) {
    // The first estimate that no longer falls ends the loop, and d is the answer. For 300: 32, 20,
    // 17, then 17 again, so 17. Starting within a factor of two, ten rounds are enough.
    const int64_t next = (d + n / d) / 2;
    if (next >= d) break;
    d = next;
  }
  return static_cast<int32_t>(d);
}

// Builds the disc from horizontal bands step pixels high; a larger step means fewer fills and a
// coarser outline.
void Ctl_FillDisc(CtlHandle target, intptr_t context, int32_t cx, int32_t cy, int32_t r, int32_t step,
                  uint32_t colour) {
  if (r <= 0 || step <= 0) return;
  Rect clip;
  ViewHost_GetClipRect(target, context, &clip);
  const int64_t left = static_cast<int64_t>(cx) - r, right = static_cast<int64_t>(cx) + r;
  if (right <= clip.x || left >= static_cast<int64_t>(clip.x) + clip.width) return;
  const int64_t clipBottom = static_cast<int64_t>(clip.y) + clip.height;
  for (int64_t dy = -r; dy < r; dy += step) {
    const int64_t top = cy + dy;
    // Bands run downwards, so the first one below the clip ends the work, while those above it are
    // merely skipped.
    if (top >= clipBottom) break;
    if (top + step <= clip.y) continue;
    // Half the band's width, taken at its top edge. With r 5 and dy -3 it is the root of 25 - 9,
    // so 4, and the band is 8 wide. The topmost band, where dy is -r, comes out as 0 and is
    // skipped.
    const int32_t s = Ctl_DiscRoot(static_cast<int64_t>(r) * r - dy * dy);
    if (s <= 0) continue;
    const Rect band{cx - s, static_cast<int32_t>(top), 2 * s, step};
    ViewHost_FillRect(target, context, &band, colour);
  }
}

// ---- Colours ----

uint32_t Ctl_AdjustColor(uint32_t colour, int32_t dRed, int32_t dGreen, int32_t dBlue) {
  // Channels are clamped one by one, so they don't spill into their neighbours: red 240 + 40
  // becomes 255, blue 32 - 40 becomes 0. The result is opaque whatever alpha came in.
  const uint32_t r = static_cast<uint32_t>(Clamp255(Channel(colour, 16) + dRed));
  const uint32_t g = static_cast<uint32_t>(Clamp255(Channel(colour, 8) + dGreen));
  const uint32_t b = static_cast<uint32_t>(Clamp255(Channel(colour, 0) + dBlue));
  return 0xFF000000u | r << 16 | g << 8 | b;
}
uint32_t Ctl_ShiftColor(uint32_t colour, int32_t d) { return Ctl_AdjustColor(colour, d, d, d); }
uint32_t Ctl_DarkenColor(uint32_t colour) { return Ctl_AdjustColor(colour, -40, -40, -40); }

// Keeps colour if its brightness differs from the background's by at least 70, else returns white
// or black. Grey 128 on grey 160 differs by 32, and since 160 isn't below 125 the answer is black.
uint32_t Ctl_PickContrastColor(uint32_t colour, uint32_t background) {
  const int32_t difference = Luma(colour) - Luma(background);
  // The value 0 is returned unchanged whatever the background; opaque black, 0xFF000000, isn't 0
  // and goes through the contrast test.
  if (colour == 0 || difference >= 70 || difference <= -70) return colour;
  return Luma(background) < 125 ? 0xFFFFFFFFu : 0xFF000000u;
}

// Tests white against the colour with red and green lowered by 60 and blue raised by 40. For white
// that gives 195, 195, 255 with a brightness of 201, only 54 away, so the text is black. For
// 0xFF3060C0 the brightness is 47 and white stays.
uint32_t Ctl_SelectionTextColor(uint32_t colour) {
  return Ctl_PickContrastColor(0xFFFFFFFFu, Ctl_AdjustColor(colour, -60, -60, 40));
}
