// Skin images: a bitmap with a drawing rule (plain, nine-slice, tiled, scaled or centred), its
// nine-slice insets and its caches of scaled copies, region copies and composed strips; and the
// small drawing and colour operations that every control class shares.
//
// Skins live in the registry's skin repository (skin_repository.h). Nothing in this system adds
// skins, so the classes normally take their plain looks; the machinery here serves an embedding
// that supplies skins, and the tests. Engine thread only.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/rect.h"
#include "paint/controls/view_host.h"

enum : uint32_t { SKIN_PLAIN = 0, SKIN_NINE_SLICE = 1, SKIN_TILED = 2, SKIN_SCALED = 3, SKIN_CENTRED = 4 };

// Part numbers of a nine-slice skin; 9 the whole image, 10 (destinations only) the image's own size.
enum : int32_t {
  SKIN_PART_TOP_LEFT = 0,
  SKIN_PART_TOP = 1,
  SKIN_PART_TOP_RIGHT = 2,
  SKIN_PART_LEFT = 3,
  SKIN_PART_RIGHT = 4,
  SKIN_PART_BOTTOM_LEFT = 5,
  SKIN_PART_BOTTOM = 6,
  SKIN_PART_BOTTOM_RIGHT = 7,
  SKIN_PART_CENTRE = 8,
  SKIN_PART_WHOLE = 9,
  SKIN_PART_NATURAL = 10,
};

// x0 left column width, x1 where the right column starts, y0 top row height, y1 where the bottom
// row starts (skin pixels); centre mode 0 draws the image, 1 fills with the centre colour.
struct SkinInsets {
  int32_t x0, x1, y0, y1;
  int32_t centreMode;
  uint32_t centreColour;
};

enum : int32_t { SKIN_CACHE_REGION = 0, SKIN_CACHE_SCALED = 1, SKIN_CACHE_STRIP = 2 };
// One cached bitmap (owned by the cache). Region copies key on their source rect, scaled copies on
// {width, height}, strips on {variant, width, height}.
struct SkinCacheEntry {
  Bitmap* bitmap;
  int32_t kind;
  int32_t key[4];
};

typedef void (*SkinReleaseImage)(Bitmap* image);
typedef void (*SkinReleaseHotspot)(int32_t* hotspot);

// A skin (a fixed block; the insets, the cache array and the hotspot are blocks of their own).
struct SkinImage {
  uint32_t kind;
  Bitmap* image;
  int32_t width, height;
  SkinInsets* insets;     // null when the skin has none (a nine-slice skin always has one)
  intptr_t leaf;          // the repository leaf that holds the skin, once attached
  uint32_t cacheEnabled;  // non-zero: scaled and region copies are cached
  int32_t cacheCount;
  SkinCacheEntry* cache;
  int32_t* hotspot;       // {x, y} or null
  SkinReleaseImage releaseImage;
  SkinReleaseHotspot releaseHotspot;
};

// A new skin of the kind over image (not owned unless releaseImage is set); insets copied when
// given. Null when memory runs out.
SkinImage* Skin_New(uint32_t kind, Bitmap* image, const SkinInsets* insets, uint32_t cacheEnabled);
// Frees the insets and the cache, calls the release callbacks that are set, frees the record.
void Skin_Free(SkinImage* skin);
void Skin_ClearCache(SkinImage* skin);

uint32_t Skin_GetKind(const SkinImage* skin);
// -1 and 0xFF000000 for a skin without insets.
int32_t Skin_GetCentreMode(const SkinImage* skin);
uint32_t Skin_GetCentreColor(const SkinImage* skin);
void Skin_GetPartSourceRect(const SkinImage* skin, int32_t part, Rect* out);
void Skin_GetPartDestRect(const SkinImage* skin, int32_t part, const Rect* target, Rect* out);
// The format of cached copies of an image of format id.
int32_t Skin_CacheFormat(int32_t id);

// Paints the skin into rect of the target control's view; context is the pass's drawing context.
void Skin_Paint(CtlHandle target, intptr_t context, SkinImage* skin, const Rect* rect);
void Skin_PaintNineSlice(CtlHandle target, intptr_t context, SkinImage* skin, const Rect* rect);
// Builds and caches a w x h strip of variant 0-5; 1 when built, else 0.
int32_t Skin_ComposeStrip(SkinImage* skin, int32_t variant, int32_t width, int32_t height);
// The cached strip, or null.
Bitmap* Skin_FindStrip(const SkinImage* skin, int32_t variant, int32_t width, int32_t height);
// The cached copy of the region (made on first use), or null when it cannot be made.
Bitmap* Skin_GetRegionCopy(SkinImage* skin, const Rect* source);
// Stores a scaled copy of the requested size (nothing for the skin's own size); always 0.
int32_t Skin_CacheScaled(SkinImage* skin, int32_t width, int32_t height);
Bitmap* Skin_FindScaled(const SkinImage* skin, int32_t width, int32_t height);

void Skin_DrawImageAt(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* rect, int32_t srcX, int32_t srcY,
                      int32_t part);
void Skin_DrawImageScaled(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* rect);
void Skin_DrawImageCentred(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* rect);
void Skin_DrawImageTiled(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* rect, int32_t originX,
                         int32_t originY, int32_t repeatX, int32_t repeatY);
void Skin_DrawPartTiled(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* rect, const Rect* source,
                        int32_t repeatX, int32_t repeatY, int32_t part);
// Tiles of source's size from dest's top-left, each cut to dest and drawn from source's origin.
void Skin_TileRegion(CtlHandle target, intptr_t context, Bitmap* bitmap, const Rect* dest, const Rect* source,
                     int32_t repeatX, int32_t repeatY);

// The ring between outer and inner in one colour and one edge style code.
void Ctl_DrawUniformBorder(CtlHandle target, intptr_t context, const Rect* outer, const Rect* inner, uint32_t colour,
                           int32_t style);
// A disc of radius r in bands of step pixels, skipping bands outside the clip.
void Ctl_FillDisc(CtlHandle target, intptr_t context, int32_t cx, int32_t cy, int32_t r, int32_t step,
                  uint32_t colour);
// The integer square root the disc uses (a table below 256, Newton steps above).
int32_t Ctl_DiscRoot(int64_t n);

uint32_t Ctl_AdjustColor(uint32_t colour, int32_t dRed, int32_t dGreen, int32_t dBlue);
uint32_t Ctl_ShiftColor(uint32_t colour, int32_t d);
uint32_t Ctl_PickContrastColor(uint32_t colour, uint32_t background);
uint32_t Ctl_DarkenColor(uint32_t colour);
uint32_t Ctl_SelectionTextColor(uint32_t colour);
