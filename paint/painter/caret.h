// Caret position at a point: the text position under a point of the view, or the nearest sensible
// one when the point lies between, beside or below lines. The answer is a node position
// (selection.h): a text holder with a byte offset into the document text, or a replaced box, a
// sub-frame or a block with offset 0 or 1; box 0 when nothing holds or lies near the point.
//
// The layers are searched in reverse paint order, as the hit test (hit_test.h) does, so of
// overlapping layers the one painted last answers; the search keeps the nearest candidates while it
// walks: the nearest line whose band holds the point (by horizontal distance) and the nearest text
// run, line or block lying wholly above it; ties keep the first one met. Points are view
// coordinates. Engine thread only; the text and font records are pinned only while a run is
// measured.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"
#include "paint/painter/selection.h"

struct LayoutContext;
struct PaintState;

// What the search found (kind: a box kind of an item, CARET_FOUND_LINE, CARET_FOUND_LINES,
// CARET_FOUND_BLOCK, or CARET_FOUND_NONE) and the candidates it kept.
constexpr int32_t CARET_FOUND_NONE = -1;
constexpr int32_t CARET_FOUND_LINE = 44;   // a line holds the point but none of its items
constexpr int32_t CARET_FOUND_LINES = 21;  // a line container holds it
constexpr int32_t CARET_FOUND_BLOCK = 13;  // a block holds it
struct CaretSearch {
  int32_t kind;
  Rect rect;                    // of the item found
  ArenaHandle item;             // item found
  ArenaHandle flow;             // its flow box
  ArenaHandle line;             // line that holds the item or the point
  int32_t lineOriginX;          // line origin x of that line
  ArenaHandle nearLine;         // nearest line whose band holds the point
  Rect nearLineRect;
  int32_t nearLineDistance;     // horizontal distance of the point from it
  ArenaHandle lineBox;          // line container in which the search ended
  ArenaHandle block;            // block in which the search ended
  ArenaHandle nearItem;         // nearest text run, line or block lying wholly above the point
  int32_t nearItemDistance;
};

void Caret_PositionAtPoint(LayoutContext* layout, int32_t x, int32_t y, SelNodePosition* out);
// The horizontal distance outside the rectangle's edges plus the vertical one (0 inside).
int32_t Caret_PointDistance(const Rect* rect, int32_t x, int32_t y);
// A layer searched as its painting reversed (positioned and float layers through their position
// wrapper, block layers from their root block): the child layers painted after its content from the
// last backwards, its content, then the children painted before it; it stops once a block was
// recorded (an item or a line found ends in the block that holds it).
void Caret_TestLayer(LayoutContext* layout, ArenaHandle layer, int32_t x, int32_t y, CaretSearch* search);
// The content under root walked in reverse document order with the painter's origins: the lines of
// each line container, the blocks whose band holds the point entered, blocks and lines wholly above
// it kept as nearest candidates; the search ends in the innermost block that holds the point.
void Caret_TestLayerContent(LayoutContext* layout, ArenaHandle root, int32_t x, int32_t y, CaretSearch* search);
// The lines of the state's line container (at its line origin) from the last backwards; the
// container is recorded when an item or a line holds the point, or the container itself does.
void Caret_TestLines(LayoutContext* layout, PaintState* state, int32_t x, int32_t y, CaretSearch* search);
// The state's line: its items from the last backwards, then the line itself.
void Caret_TestLine(LayoutContext* layout, PaintState* state, int32_t x, int32_t y, CaretSearch* search);
// 1 when the item (at the state's line origin) holds the point; the search record then names it.
int32_t Caret_TestItem(LayoutContext* layout, PaintState* state, ArenaHandle item, int32_t x, int32_t y,
                       CaretSearch* search);
// The item of the line whose horizontal extent holds x, from the last backwards; 1 when found.
int32_t Caret_FindInLineByX(LayoutContext* layout, ArenaHandle line, int32_t lineOriginX, int32_t x,
                            CaretSearch* search);
// The byte offset in the run's own text before the character under x (its left half) or after it
// (its right half); -1 when x lies beyond the run. runLeft is the run's left edge at x's origin.
int32_t Caret_OffsetAtX(LayoutContext* layout, ArenaHandle flow, int32_t x, ArenaHandle run, int32_t runLeft);
// The first (first set) or last position of a line; box 0 when no item of it has one.
void Caret_LineEdgePosition(LayoutContext* layout, ArenaHandle line, int32_t first, SelNodePosition* out);
