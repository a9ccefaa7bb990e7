// Element geometry: rectangles of elements rather than of single boxes, in document coordinates.
//
// A GeometryResult gathers the boxes of an element's subtree: the union of their rectangles, the
// left edge of the first, the bottom of its first line, what kinds of replaced content were met and
// whether a box lies inside a fixed-position box; optionally each rectangle in a list. A box whose y
// is BOX_UNPLACED (0x80000000) is not laid out yet: the answer is then -2 and callers treat the
// element as having no geometry for now.
//
// UI thread only. The only allocation is the optional list's growth.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"

struct LayoutContext;

// Request bits (kept from initialisation) and result bits.
enum : uint32_t {
  GEOM_IMAGE = 1,
  GEOM_CANVAS = 2,
  GEOM_CONTROL = 4,
  GEOM_SUBFRAME = 8,
  GEOM_EMBED = 16,
  GEOM_FIXED = 32,            // a box lies inside a fixed-position box
  GEOM_CONTENT_BOXES = 64,    // list replaced boxes by their content box
  GEOM_INLINE_PIECES = 128,   // list inline-box pieces too
  GEOM_REQUEST_BITS = 64 | 128,
  GEOM_IMAGE_TOO_SMALL = 0x100,  // an image is too small for its focus outline
};
constexpr int32_t GEOM_NO_FIRST_X = static_cast<int32_t>(0x80000000u);
constexpr int32_t GEOM_NO_LINE_BOTTOM = 0x7fffffff;

// A growable list of rectangles in the engine heap.
struct GeometryRectList {
  Rect* rects;
  int32_t count;
  int32_t capacity;
};
// Frees the list's rectangles (the record itself is the caller's).
void Inp_FreeRectList(GeometryRectList* list);

struct GeometryResult {
  uint32_t flags;            // GEOM_*
  int32_t firstX;            // left edge of the first box met; GEOM_NO_FIRST_X until one is
  int32_t firstLineBottom;   // smallest top plus line height (or block bottom); GEOM_NO_LINE_BOTTOM
  Rect rect;                 // union of the rectangles met
  GeometryRectList* list;    // receives each rectangle met; null for none
};

void Inp_InitHitResult(GeometryResult* result, uint32_t requestBits);
// The geometry box of a layout node: an element's principal block (three levels above it for
// formatting kinds 41 to 48) or its flow's replaced box; a text node's holder; else 0.
ArenaHandle Inp_GetGeometryBox(LayoutContext* layout, ArenaHandle node);
// Adds one box: 0, -2 (not laid out) or -6 (the list could not grow).
int32_t Inp_AddBoxGeometry(LayoutContext* layout, ArenaHandle box, GeometryResult* result, int32_t visibleOnly);
// Adds the text runs of a text holder: 0, -2 or -6.
int32_t Inp_AddTextGeometry(LayoutContext* layout, ArenaHandle holder, GeometryResult* result, int32_t visibleOnly);
// Adds the geometry boxes of every node of a subtree: 0 or the first error.
int32_t Inp_AddSubtreeGeometry(LayoutContext* layout, ArenaHandle node, int32_t includeSelf, GeometryResult* result);
// 1 when laid out (outputs may be null), else 0 with an empty rectangle.
int32_t Inp_GetNodeGeometry(LayoutContext* layout, ArenaHandle node, Rect* rect, int32_t* firstX,
                            int32_t* firstLineBottom, int32_t* fixed, int32_t includeSelf);
// The bounding rectangle of an element's subtree as the image loader needs it: blocks (grown by
// their overflow allowance) without descending into them, and every text run.
void Inp_GetSubtreeBounds(LayoutContext* layout, ArenaHandle node, Rect* out);
// 1 when the visible replaced box meets rect, which becomes the intersection of its content box
// (at its document position) and rect; 0 for a box that is hidden or misses it.
int32_t Inp_GetBoxVisibleRect(LayoutContext* layout, ArenaHandle box, Rect* rect);
// 1 when the box is laid out and not empty (its rectangle into out).
int32_t Inp_GetSingleBoxRect(LayoutContext* layout, ArenaHandle box, Rect* out);
// The part of rect within w of clip, keeping at least 2w of it next to the clip on each axis, so
// that an outline of width w drawn at the clip's edge stays whole.
void Inp_ClampOutlineRect(LayoutContext* layout, const Rect* rect, int32_t w, const Rect* clip, Rect* out);
// Moves rect to the box's position, cuts it by the clips of clipping ancestors (within width of
// the clip for a positive width) and unions it into *unionRect.
void Inp_AddClippedBoxRect(LayoutContext* layout, ArenaHandle box, int32_t width, Rect* rect, Rect* unionRect);

// The box walk the document items take their rectangles from: the geometry of node's own geometry
// box (of its whole subtree with subtree 1, or when it has none of its own, as an inline element),
// with the point (result->firstX, result->firstLineBottom) and the outline report: BOX_REPORT_FIXED
// inside a fixed-position box. 0, -2 while not laid out, -6 when memory ran out.
int32_t Inp_HitTestBoxes(GeometryResult* result, LayoutContext* layout, ArenaHandle node, int32_t subtree,
                         uint32_t* report);
