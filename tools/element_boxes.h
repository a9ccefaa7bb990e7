// The border box of an element as the layout laid it out, in document coordinates, for the drivers
// that print "#id x y width height" lines (layout_dump --elements, brwload --elements): a block's
// border box, a table element's table box, a row's track, a cell's or caption's box around its content
// block, and the border box of replaced content (an image in its line or in the float or block that holds it).
#pragma once

#include <cstdint>

#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/style_group.h"

// The geometry of a box with one, in document coordinates: 1, or 0 for kinds without.
inline int32_t ElementBoxes_Geometry(LayoutContext* layout, ArenaHandle box, int32_t* x, int32_t* y, int32_t* w,
                                     int32_t* h) {
  *w = *h = 0;
  switch (Box_GetKind(layout, box)) {
    case BOX_BLOCK:
      *w = Box_As<BlockBox>(layout, box)->width;
      *h = Box_As<BlockBox>(layout, box)->height;
      break;
    case BOX_LINE_CONTAINER:
      *w = Box_As<LineContainerBox>(layout, box)->availableWidth;
      *h = Box_As<LineContainerBox>(layout, box)->height;
      break;
    case BOX_TABLE:
      *w = Box_GetField(layout, box, 7);
      *h = Box_GetField(layout, box, 8);
      break;
    case BOX_ROW:  // its track, in the table box's coordinates as its cells
      *w = Box_As<RowBox>(layout, box)->width;
      *h = Box_As<RowBox>(layout, box)->height;
      break;
    case BOX_CELL:
      *w = Box_As<CellBox>(layout, box)->width;
      *h = Box_As<CellBox>(layout, box)->height;
      break;
    case BOX_CAPTION:
      *w = Box_As<CaptionBox>(layout, box)->width;
      *h = Box_As<CaptionBox>(layout, box)->height;
      break;
    case BOX_WRAPPER: break;
    default: return 0;
  }
  *x = *y = 0;
  Box_GetDocPosition(layout, box, x, y);
  if (Box_IsKind(layout, box, BOX_ROW)) {
    *x += Box_As<RowBox>(layout, box)->x;
    *y += Box_As<RowBox>(layout, box)->y;
  }
  return 1;
}

// The box that holds an element's border box: a table element's table box, the cell or caption
// box around a cell's or caption's content block, the outer block of a scrolling element's inner
// block; else the element's own box.
inline ArenaHandle ElementBoxes_BorderBoxOf(LayoutContext* layout, ArenaHandle box) {
  if (!Box_IsKind(layout, box, BOX_BLOCK)) return box;
  const ArenaHandle first = Box_FirstChildOf(layout, box);
  if (Box_IsKind(layout, first, BOX_TABLE)) return first;
  const ArenaHandle part = Box_ParentOf(layout, Box_ParentOf(layout, box));
  if (Box_IsKind(layout, part, BOX_CELL) || Box_IsKind(layout, part, BOX_CAPTION)) return part;
  // A scrolling element's border box is the block that holds its scroll or marquee box.
  if (Box_IsKind(layout, part, BOX_SCROLL) || Box_IsKind(layout, part, BOX_MARQUEE)) {
    const ArenaHandle outer = Box_ParentOf(layout, part);
    if (Box_IsKind(layout, outer, BOX_BLOCK)) return outer;
  }
  return box;
}

// The border box of an element's layout node: 1 with the rectangle, 0 when it has none the
// drivers print (inline elements other than replaced content).
inline int32_t ElementBoxes_Of(LayoutContext* layout, ArenaHandle node, int32_t* x, int32_t* y, int32_t* w,
                               int32_t* h) {
  const auto isReplaced = [layout](ArenaHandle box) {
    const uint32_t kind = box ? Box_GetKind(layout, box) : 0;
    return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN);
  };
  const ArenaHandle principal = Box_GetElementBox(layout, node);
  if (!principal) return 0;
  // Replaced content is the element's principal box, or the box its flow stands for in its line.
  ArenaHandle replaced = isReplaced(principal) ? principal : 0;
  if (Box_IsKind(layout, principal, BOX_FLOW)) replaced = Box_As<FlowBox>(layout, principal)->inlineBox;
  if (!replaced) {
    const ArenaHandle box = ElementBoxes_BorderBoxOf(layout, principal);
    return box != 0 && ElementBoxes_Geometry(layout, box, x, y, w, h);
  }
  if (!isReplaced(replaced)) return 0;
  // Replaced content, in its line or in the float or block that holds it: its margin box less the
  // margins.
  const ReplacedBox* r = Box_As<ReplacedBox>(layout, replaced);
  int32_t margins[4] = {0, 0, 0, 0};
  const ArenaHandle flow = static_cast<ArenaHandle>(Box_GetField(layout, replaced, 1));
  if (const StyleGroup* g = flow ? Box_GetTextStyle(layout, flow) : nullptr)
    for (int32_t i = 0; i < 4; ++i) margins[i] = g->data[SGRP_EDGE_SETS + i];
  *w = r->width - margins[1] - margins[3];
  *h = r->height - margins[0] - margins[2];
  // The box's own place in its line container, which the position of its containers leaves out.
  int32_t px = r->x, py = r->y;
  Box_GetDocPosition(layout, replaced, &px, &py);
  // A relatively positioned element in a line moves by its own flow's offsets and those of the
  // relative inline elements around it.
  int32_t dx = 0, dy = 0;
  Box_SumInlineRelativeOffsets(layout, flow, &dx, &dy);
  *x = px + dx + margins[3];
  *y = py + dy + margins[0];
  return 1;
}
