// What block layout resolves on entering a box besides plain blocks and tables: the content-sized,
// positioned table and positioned scroll-box resolutions (each solving the element's outer block as
// a positioned box, positioned.h), the inner block of scroll and marquee boxes, a relatively
// positioned table, and the measurers of a table's measure pass. Engine thread only.
#include <algorithm>
#include <cstring>

#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/format_writers.h"
#include "layout/layout_services.h"
#include "layout/positioned.h"
#include "layout/style_group.h"
#include "layout/table_grid.h"
#include "layout/view_services.h"
#include "style/style_vocab.h"

namespace {

ArenaHandle PrincipalOf(LayoutContext* c, ArenaHandle node) {
  return Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node)->principalBox : 0;
}

// The paddings of a positioned scrolling element move from its outer block, which the positioned
// solution gave every side, to its inner block: they scroll with the content inside the borders.
int32_t MovePaddingsInside(LayoutContext* c, ArenaHandle outer, ArenaHandle inner) {
  StyleGroup o, i;
  Bfmt_CopyStyleGroup(c, Box_As<BlockBox>(c, outer)->boxGroup, &o, STYLE_GROUP_BOX);
  Bfmt_CopyStyleGroup(c, Box_As<BlockBox>(c, inner)->boxGroup, &i, STYLE_GROUP_BOX);
  const int64_t across = static_cast<int64_t>(o.data[SGRP_PADDING_TOP + 1]) + o.data[SGRP_PADDING_TOP + 3];
  const int64_t down = static_cast<int64_t>(o.data[SGRP_PADDING_TOP]) + o.data[SGRP_PADDING_TOP + 2];
  for (int32_t side = 0; side < 4; ++side) {
    i.data[SGRP_PADDING_TOP + side] = o.data[SGRP_PADDING_TOP + side];
    i.data[SGRP_BORDER_TOP + side] = 0;
    o.data[SGRP_PADDING_TOP + side] = 0;
  }
  auto grown = [](int32_t value, int64_t by) { return Bfmt_Saturate(static_cast<int64_t>(value) + by); };
  if (o.data[SGRP_HEIGHT] >= 0) o.data[SGRP_HEIGHT] = grown(o.data[SGRP_HEIGHT], down);
  if (o.data[SGRP_MIN_HEIGHT] > 0) o.data[SGRP_MIN_HEIGHT] = grown(o.data[SGRP_MIN_HEIGHT], down);
  if (o.data[SGRP_MAX_HEIGHT] != INT32_MAX) o.data[SGRP_MAX_HEIGHT] = grown(o.data[SGRP_MAX_HEIGHT], down);
  i.data[SGRP_HEIGHT] = -1;
  i.data[SGRP_MIN_HEIGHT] = 0;
  i.data[SGRP_MAX_HEIGHT] = INT32_MAX;
  BlockBox* b = Box_As<BlockBox>(c, outer);
  if (b->contentWidth >= 0) b->contentWidth = grown(b->contentWidth, across);
  StyleGroup fresh;
  Bfmt_CopyStyleGroup(c, 0, &fresh, STYLE_GROUP_BOX);
  ArenaHandle outerSlot = Box_As<BlockBox>(c, outer)->boxGroup;
  Bfmt_InternStyleGroup(c, &outerSlot, &o);
  Box_As<BlockBox>(c, outer)->boxGroup = outerSlot;
  ArenaHandle innerSlot = Box_As<BlockBox>(c, inner)->boxGroup;
  Bfmt_InternStyleGroup(c, &innerSlot, &i);
  Box_As<BlockBox>(c, inner)->boxGroup = innerSlot;
  // An interned copy that is not the default and got no handle ran out of memory.
  return (outerSlot || std::memcmp(fresh.data, o.data, sizeof(o.data)) == 0) &&
         (innerSlot || std::memcmp(fresh.data, i.data, sizeof(i.data)) == 0);
}

// The outer block of a positioned element solved as a positioned box.
int32_t ResolveOuterPositioned(LayoutContext* c, ArenaHandle node) {
  const ArenaHandle outer = Bfmt_OuterBlock(c, node);
  if (!outer || !Bfmt_ResolvePositionedBlock(c, outer)) return outer ? 0 : 1;
  const ArenaHandle scroll = Bfmt_ScrollBoxOf(c, node);
  const ArenaHandle inner = PrincipalOf(c, node);
  if (!scroll || Box_ParentOf(c, scroll) != outer || !Box_IsKind(c, inner, BOX_BLOCK) || inner == outer) return 1;
  return MovePaddingsInside(c, outer, inner);
}

// The content widths of the element's box (its wrapper when it has one) for a measure pass: out[0]
// the preferred width, out[1] the minimum.
int32_t MeasureElement(LayoutContext* c, ArenaHandle node, int32_t* out) {
  out[0] = out[1] = 0;
  const ArenaHandle outer = Bfmt_OuterBlock(c, node);
  const ArenaHandle box = outer ? Box_ParentOf(c, outer) : PrincipalOf(c, node);
  if (!box) return 1;
  return Tbl_MeasureContent(c, box, &out[0], &out[1], nullptr, nullptr);
}

}  // namespace

int32_t Bfmt_ResolveShrinkPositioned(LayoutContext* context, ArenaHandle node) {
  // A positioned box whose size is its content's (a positioned replaced element, a block marked as
  // depending on its children): its auto width shrinks to the measured content.
  return ResolveOuterPositioned(context, node);
}

int32_t Bfmt_ResolvePositionedCell(LayoutContext* context, ArenaHandle node) {
  // A positioned table: the block in the wrapper is solved as a positioned box, and the table is
  // laid out in that block's content width.
  return ResolveOuterPositioned(context, node);
}

int32_t Bfmt_ResolvePositionedMarker(LayoutContext* context, ArenaHandle node) {
  // A positioned marquee or scroll box: its outer block is solved as a positioned box.
  return ResolveOuterPositioned(context, node);
}

int32_t Bfmt_ResolveScrollContent(LayoutContext* context, ArenaHandle node) {
  // The inner block of a scroll or marquee box is as wide as the room inside the box, less the
  // vertical scroll bar, never below 0; it has no margins of its own.
  LayoutContext* c = context;
  const ArenaHandle inner = PrincipalOf(c, node);
  const ArenaHandle scroll = Bfmt_ScrollBoxOf(c, node);
  const ArenaHandle outer = scroll ? Box_ParentOf(c, scroll) : 0;
  if (!Box_IsKind(c, inner, BOX_BLOCK) || !Box_IsKind(c, outer, BOX_BLOCK)) return 1;
  // The room: the outer block's content width once it has one, else the width the element's own
  // resolution gave the inner block.
  const BlockBox* o = Box_As<BlockBox>(c, outer);
  int64_t width = o->contentWidth;
  if (width <= 0 && o->width > 0) {
    const StyleGroup* g = Box_GetBlockStyle(c, outer);
    width = static_cast<int64_t>(o->width) - g->data[SGRP_BORDER_TOP + 1] - g->data[SGRP_BORDER_TOP + 3] -
            g->data[SGRP_PADDING_TOP + 1] - g->data[SGRP_PADDING_TOP + 3];
  }
  if (width <= 0) {
    width = std::max(Box_As<BlockBox>(c, inner)->contentWidth, 0);
  } else {
    // The inner block's border box fills the outer block, whatever the element's box sizing: its
    // content is that less its own sides.
    const StyleGroup* g = Box_GetBlockStyle(c, inner);
    width -= static_cast<int64_t>(g->data[SGRP_BORDER_TOP + 1]) + g->data[SGRP_BORDER_TOP + 3] +
             g->data[SGRP_PADDING_TOP + 1] + g->data[SGRP_PADDING_TOP + 3];
  }
  if (Box_As<ScrollBox>(c, scroll)->flags & SCROLL_VERTICAL_BAR) width -= Box_ViewScrollBarWidth(c->view);
  // A horizontal marquee's content runs on one line as wide as it wants (the measured preferred
  // width), unless a measured wrapper marked it moving and that width fits.
  const int32_t direction = Box_As<ScrollBox>(c, scroll)->marqueeDirection;
  if (Box_IsKind(c, scroll, BOX_MARQUEE) && direction != CSS_KW_MARQUEE_UP && direction != CSS_KW_MARQUEE_DOWN) {
    const int64_t preferred = Box_GetField(c, scroll, MARQUEE_FIELD_PREFERRED);
    const ArenaHandle wrapper = Box_ParentOf(c, outer);
    const bool moving = Box_IsKind(c, wrapper, BOX_WRAPPER) &&
                        (Box_As<WrapperBox>(c, wrapper)->role & MEASURE_MOVING_MARQUEE) != 0;
    if (preferred > 0 && !(moving && preferred <= width)) width = preferred;
  }
  BlockBox* b = Box_As<BlockBox>(c, inner);
  b->contentWidth = static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX));
  b->marginTop = b->marginBottom = b->marginLeft = b->growthOffset = 0;
  return 1;
}

int32_t Bfmt_FinishTableStyle(LayoutContext* context, ArenaHandle node) {
  // After a table block's geometry: a relatively positioned table moves by its offsets, with the
  // block that stands for it in its line or float when it has one.
  const int32_t kind = Box_GetFormatKind(context, node);
  const ArenaHandle outer = kind == FMT_TABLE + 1 || kind == FMT_TABLE + 2 ? Bfmt_OuterBlock(context, node) : 0;
  const ArenaHandle block = outer ? outer : PrincipalOf(context, node);
  return Box_IsKind(context, block, BOX_BLOCK) ? Bfmt_SetOuterRelativeOffsets(context, node, block) : 1;
}

int32_t Bfmt_MeasureBlock(LayoutContext* context, ArenaHandle node, int32_t* out, int32_t) {
  return MeasureElement(context, node, out);
}

int32_t Bfmt_MeasureFloat(LayoutContext* context, ArenaHandle node, int32_t* out, int32_t) {
  return MeasureElement(context, node, out);
}

int32_t Bfmt_MeasureTable(LayoutContext* context, ArenaHandle node, int32_t* out, int32_t) {
  return MeasureElement(context, node, out);
}
