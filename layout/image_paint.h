// Painting image items: an image element's box shows its image scaled to the box or, while the
// image is missing, loading or broken, a placeholder (a two-tone grey frame with an icon and the
// alternative text, below the rows already decoded); an element's background image is placed,
// scaled by the zoom and repeated over the painted area. Scaled copies are made at most |L| pixels
// at a time (L the settings' scaled-pixel limit), small repeating tiles are widened first, and
// single-frame images keep a scaled copy per item (the derived image) when the pre-scaled switch
// is on.
//
// Drawing goes through the frame's drawing calls (graphics/frame_view.h) of the store's layout
// frame; every entry holds the browser's image-busy word at 1. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/rect.h"

struct DocItemStore;
struct ImageFormatMap;

// Repeat keywords.
constexpr int32_t BG_REPEAT = 115;
constexpr int32_t BG_REPEAT_X = 116;
constexpr int32_t BG_REPEAT_Y = 117;
constexpr int32_t BG_ATTACHMENT_FIXED = 51;
// Percentages are in thousandths: 100% is 100000.
constexpr int32_t BG_PERCENT_WHOLE = 100000;

// The background parameters the painter gives.
struct BackgroundParams {
  int32_t attachment;  // 51 fixed
  ArenaHandle item;    // the background item
  int32_t x, y;        // pixels, or thousandths of a percent
  int32_t xPercent, yPercent;
  int32_t repeat;      // 115, 116, 117, else no repeat
};

int32_t Rgeo_DrawImageScaled(DocItemStore* store, intptr_t target, MemHandle image, int32_t width, int32_t height,
                             const Rect* rect);
void Rgeo_PrepareScaledImage(DocItemStore* store, ArenaHandle item, const BackgroundParams* background,
                             int32_t restart);
int32_t Rgeo_DrawItemContent(DocItemStore* store, intptr_t target, ArenaHandle item, const Rect* rect);
void Rgeo_DrawPlaceholder(DocItemStore* store, intptr_t target, ArenaHandle item, int32_t x, int32_t y);
void Rgeo_PaintContentItem(DocItemStore* store, intptr_t target, ArenaHandle item, int32_t x, int32_t y);
int32_t Rgeo_PaintContentItemPlain(DocItemStore* store, intptr_t target, ArenaHandle item, int32_t x, int32_t y);
// (The background painter, Rgeo_PaintImageItem, is render_items.h's: it reads these parameters
// from the decoration group the painter hands it.)
// The tiling steps. Origins are absolute; the clip is the part of the area to cover.
int32_t Rgeo_DrawBackgroundImage(DocItemStore* store, const ImageFormatMap* formats, intptr_t target, Bitmap* frame,
                                 int32_t tileWidth, int32_t tileHeight, const Rect* clip, int32_t x, int32_t y,
                                 int32_t repeatX, int32_t repeatY, int32_t notFinal);
int32_t Rgeo_ClipTileOrigin(DocItemStore* store, intptr_t target, int32_t tileWidth, int32_t tileHeight,
                            int32_t repeatX, int32_t repeatY, int32_t* x, int32_t* y, Rect* rect);
void Rgeo_DrawTiles(DocItemStore* store, intptr_t target, Bitmap* bitmap, const Rect* clip, int32_t x, int32_t y,
                    int32_t stepX, int32_t stepY, int32_t repeatX, int32_t repeatY);
int32_t Rgeo_DrawTilesBanded(DocItemStore* store, intptr_t target, Bitmap* frame, int32_t wantedFormat,
                             int32_t tileWidth, int32_t tileHeight, const Rect* region, int32_t bandWidth,
                             int32_t bandHeight, const Rect* clip, int32_t x, int32_t y, int32_t repeatX,
                             int32_t repeatY);
