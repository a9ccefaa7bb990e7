// Box at a point: which box lies under a point of the view.
//
// Hit_BoxAtPoint answers with the top-most box in paint order: it visits exactly the layers, lines
// and boxes that the paint pass (painter.h) would paint, in the reverse of that order, and returns
// the first whose rectangle holds the point. A layer is searched as its painting reversed: the child
// layers painted after its content, the floats painted after it (inline blocks), the content's line
// items, the floats painted before the content, its blocks and cells, the children of negative
// stacking order, and last the layer's own root block. Points and rectangles are view coordinates.
//
// The search reads the painter's walk state (PaintState: origins, the line container and line,
// the layer root and mark) and allocates nothing; it stops at the first hit and does not enter
// subtrees, clipping cells or scroll boxes whose rectangles miss the point. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"

struct LayoutContext;
struct PaintState;
struct BlockBox;

// Block paint flag: the block is answered as a whole (in the block search) and its content is not
// searched for line items.
constexpr int32_t HIT_BLOCK_WHOLE = 0x08;

// Content-search modes.
enum : int32_t { HIT_MODE_ITEMS = 0, HIT_MODE_BLOCKS = 1 };

// The box under (x, y) with its rectangle (an item's rectangle; a block's content box); the root
// element's principal box when nothing else holds the point; 0 without a root layer.
ArenaHandle Hit_BoxAtPoint(LayoutContext* context, int32_t x, int32_t y, Rect* out);
// 1 when a box of the layer holds the point.
int32_t Hit_TestLayer(LayoutContext* context, ArenaHandle layer, int32_t x, int32_t y, Rect* out, ArenaHandle* box);
// The float layers of group (0 painted before the content, 1 after) from child backwards; the first
// float layer of the other group met is reported through otherGroup when given.
int32_t Hit_TestFloatLayers(LayoutContext* context, ArenaHandle child, int32_t x, int32_t y, Rect* out,
                            ArenaHandle* box, int32_t group, ArenaHandle* otherGroup);
// Sets the state's origin, layer mark and root as the painter does; 1 when the point lies inside the
// layer's clip (or it has none).
int32_t Hit_TestLayerClip(LayoutContext* context, ArenaHandle contentRoot, int32_t rootFlag, ArenaHandle layerMark,
                          int32_t x, int32_t y, PaintState* state);
// The box of the content walk reversed that holds the point (mode HIT_MODE_*), or 0.
ArenaHandle Hit_TestLayerContent(LayoutContext* context, ArenaHandle contentRoot, int32_t x, int32_t y, int32_t mode,
                                 PaintState* state, Rect* out);
// The line items of an inline layer's line containers, or 0.
ArenaHandle Hit_TestLayerLines(LayoutContext* context, ArenaHandle contentRoot, ArenaHandle extra, int32_t x,
                               int32_t y, PaintState* state, Rect* out);
// The lines of the state's line container from the last, their items from the last; or 0.
ArenaHandle Hit_TestLines(LayoutContext* context, PaintState* state, int32_t x, int32_t y, Rect* out);
// 1 when the item of the state's line holds the point (its rectangle into out).
int32_t Hit_TestLineItem(LayoutContext* context, PaintState* state, ArenaHandle item, int32_t x, int32_t y,
                         Rect* out);
// A block's offset from its parent with the relative offsets of a relatively positioned block, as
// the content walks move the origin.
void Hit_BlockOffset(LayoutContext* context, ArenaHandle box, const BlockBox* block, int32_t* dx, int32_t* dy);
// The block's rectangle at (x, y) grown by its overflow allowance (its outsets record).
void Hit_BlockReach(LayoutContext* context, ArenaHandle box, int32_t x, int32_t y, Rect* out);
// 1 when the layer's root block is visible and holds the point (its content box into out).
int32_t Hit_TestLayerBox(LayoutContext* context, ArenaHandle root, int32_t x, int32_t y, PaintState* state, Rect* out);
