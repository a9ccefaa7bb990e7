// Float bands: the horizontal space that floats leave in a formatting context.
//
// Every position wrapper owns a band list (its field 3): a detached BOX_BAND_LIST box whose children
// are BOX_BAND boxes in increasing y, in the wrapper's coordinates. A band is narrowed by a left float
// (its left edge), by a right float (its right edge) or both, and is closed once a later float has
// been placed below it, so that no float goes above an earlier one. The last band reaches downwards
// without end (height -1); the first band's top is BOX_UNPLACED until a float splits it.
//
// Line layout, table layout and block layout ask the bands for the space at a y; block layout places
// floats and adds their bands as the layer walk meets them. Operations that split bands allocate and
// answer 0 when memory runs out; bands already split stay split. Engine thread only.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "layout/layout_context.h"

// Band flags.
constexpr int32_t BAND_LEFT_FLOAT = 1;
constexpr int32_t BAND_RIGHT_FLOAT = 2;
constexpr int32_t BAND_CLOSED = 4;
// Band list states: the bands hold the placed floats of the wrapper, each added once and in document
// order, the last being the list's lastFloat (what lets a rebuild that would change nothing be
// skipped); a float was added whose anchor was not told yet.
constexpr int32_t BANDS_IN_ORDER = 1;
constexpr int32_t BANDS_ADD_PENDING = 2;
// Float sides as float anchors and placement name them.
constexpr int32_t BOX_FLOAT_SIDE_LEFT = 2;
constexpr int32_t BOX_FLOAT_SIDE_RIGHT = 3;
// Clear keywords (the codes of the style vocabulary).
constexpr int32_t BOX_CLEAR_BOTH = 21;
constexpr int32_t BOX_CLEAR_LEFT = 75;
constexpr int32_t BOX_CLEAR_NONE = 98;
constexpr int32_t BOX_CLEAR_RIGHT = 120;

// The left and right edges of the band that holds y (INT32_MIN and INT32_MAX where no float is).
void Box_BandEdgesAt(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t* left, int32_t* right);
// Splits a band at y: the new band, inserted before it, covers the old top to y. 0 out of memory.
ArenaHandle Box_SplitBand(LayoutContext* context, ArenaHandle band, int32_t y);
// Narrows the bands that the float rectangle covers on its side, closing the bands above its top.
int32_t Box_AddFloatBand(LayoutContext* context, ArenaHandle wrapper, const Rect* rect, int32_t side);
// Tells the bands which float anchor the last Box_AddFloatBand placed, right after it; a float added
// without this (or out of document order) makes the next rebuild of the bands a whole one.
void Box_FloatPlaced(LayoutContext* context, ArenaHandle wrapper, ArenaHandle anchor);
// Finds a float's place from rect->y down, after clearance, within [left, right]: sets rect->x and
// rect->y; *fills is 1 when the float is at least as wide as the space it went into.
void Box_PlaceFloat(LayoutContext* context, ArenaHandle wrapper, int32_t left, int32_t right, Rect* rect, int32_t side,
                    int32_t clear, int32_t* fills);
// The space at y limited to [left, right]: 0 with the range itself when no float narrows the band
// there; else the distance down to the next band, with that band's edges limited to the range.
int32_t Box_SpaceAt(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t left, int32_t right, int32_t* l,
                    int32_t* r);
// How far below y the floats that the clear keyword names end (0 when not below, or for other keywords).
int32_t Box_ClearanceBelow(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t clear);
// The content range of a block at y (in the block's own coordinates, 0 its top) between the floats
// of its wrapper, in the block's coordinates; returns its box group.
const StyleGroup* Box_AvailableRange(LayoutContext* context, ArenaHandle box, int32_t y, int32_t* left, int32_t* right);
// Resets a wrapper's bands to one unset band and adds the bands of the placed floats met from the
// wrapper up to stop again; floats after the end of `from` move down by dy first (those inside it
// are placed relative to their line container and move with it). Nothing is done when the bands
// hold the placed floats in order and the last lies before from and stop (the rebuild would give
// the same bands). 1, or 0 out of memory.
int32_t Box_RebuildFloatBands(LayoutContext* context, ArenaHandle wrapper, ArenaHandle stop, ArenaHandle from,
                              int32_t dy);
// Rebuilds the bands of every wrapper on the path from box up to stop. 1, or 0 out of memory.
int32_t Box_RebuildBandsToRestart(LayoutContext* context, ArenaHandle stop, ArenaHandle box);
// Frees every band of the wrapper's list but the last, whose top becomes unset again.
void Box_ResetFloatBands(LayoutContext* context, ArenaHandle wrapper);

// The band queries of line layout, under the names it uses.
void Box_FloatBandAt(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t* left, int32_t* right);
int32_t Box_FloatClearance(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t clear);
int32_t Box_NextFloatBand(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t x1, int32_t x2, int32_t* left,
                          int32_t* right);
int32_t Box_AddFloat(LayoutContext* context, ArenaHandle wrapper, const Rect* rect, int32_t side);
