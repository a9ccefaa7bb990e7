// The formatting writers of the box kinds that are not plain blocks or tables (format_writers.cpp
// has the block, scroll and metrics writers, table_writers.cpp the table ones, positioned_writers.cpp
// what block layout resolves of positioned and scroll boxes): the last style step of inline
// elements, line breaks, the outer blocks of inline blocks and inline tables, replaced elements'
// containers and embedded frames, the positioned block writer and the containing size of a float's
// element.
//
// An outer block is the block that stands directly in an element's position wrapper when the
// element's principal box lies deeper (a table block, a scroll box's inner block, a replaced box in
// a line): it takes the element's place in the line or the float and keeps no sides of its own.
// Writers change groups by copy-modify-intern and read style through the style readers. Engine
// thread only.
#include <algorithm>
#include <cstring>

#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/format_writers.h"
#include "layout/layout_services.h"
#include "layout/style_group.h"
#include "layout/text_groups.h"
#include "style/style_getters.h"
#include "style/style_vocab.h"

namespace {

ArenaHandle PrincipalOf(LayoutContext* c, ArenaHandle node) {
  return Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node)->principalBox : 0;
}

}  // namespace

ArenaHandle Bfmt_OuterBlock(LayoutContext* c, ArenaHandle node) {
  ArenaHandle box = PrincipalOf(c, node);
  for (int32_t level = 0; box && level < 6; ++level, box = Box_ParentOf(c, box)) {
    if (!Box_IsKind(c, box, BOX_BLOCK)) continue;
    const ArenaHandle wrapper = Box_ParentOf(c, box);
    if (!Box_IsKind(c, wrapper, BOX_WRAPPER)) continue;
    // A scrolling element's inner block sits in its scroll box's wrapper: the block in the
    // element's own wrapper is the one around the scroll box.
    const int32_t role = Box_As<WrapperBox>(c, wrapper)->role & WRAPPER_ROLE_MASK;
    if (role != WRAPPER_SCROLL && role != WRAPPER_MARQUEE) return box;
  }
  return 0;
}

namespace {

// The outer block when it is not the principal box itself (whose groups the block writer fills).
ArenaHandle SeparateOuterBlock(LayoutContext* c, ArenaHandle node) {
  const ArenaHandle outer = Bfmt_OuterBlock(c, node);
  return outer && outer != PrincipalOf(c, node) ? outer : 0;
}

int32_t WrapperRole(LayoutContext* c, ArenaHandle block) {
  const ArenaHandle wrapper = Box_ParentOf(c, block);
  return Box_IsKind(c, wrapper, BOX_WRAPPER) ? Box_As<WrapperBox>(c, wrapper)->role & WRAPPER_ROLE_MASK : -1;
}

}  // namespace

int32_t Bfmt_InternBlockGroup(LayoutContext* c, ArenaHandle block, bool decoration, StyleGroup* copy) {
  ArenaHandle slot = decoration ? Box_As<BlockBox>(c, block)->decoGroup : Box_As<BlockBox>(c, block)->boxGroup;
  Bfmt_InternStyleGroup(c, &slot, copy);
  BlockBox* b = Box_As<BlockBox>(c, block);
  (decoration ? b->decoGroup : b->boxGroup) = slot;
  if (slot) return 1;
  StyleGroup fresh{};
  Bfmt_CopyStyleGroup(c, 0, &fresh, copy->kind);
  return std::memcmp(fresh.data, copy->data, sizeof(copy->data)) == 0;
}

namespace {

// The computed style of an element node, opened for reading.
struct Style {
  StyleReader reader{};
  bool open = false;
  Style(LayoutContext* c, ArenaHandle node) {
    if (!c->styles || !Box_IsKind(c, node, BOX_ELEMENT)) return;
    ArenaHandle computed = Box_As<ElementNodeBox>(c, node)->computed;
    if (!computed) return;
    Sty_BeginRead(&reader, &computed, c->styles);
    open = true;
  }
  ~Style() {
    if (open) Sty_EndRead(&reader);
  }
  Style(const Style&) = delete;
  Style& operator=(const Style&) = delete;
};

// An outer block holds its element's content as it is: no width of its own (the content decides),
// no margins, the default box group with the element's clear keyword (none in a float) and relative
// offsets 0, a decoration that only tells the element's visibility.
int32_t WriteOuterBlock(LayoutContext* c, ArenaHandle node, ArenaHandle outer) {
  Style s(c, node);
  if (!s.open) return 1;
  const int32_t clear = WrapperRole(c, outer) == WRAPPER_FLOAT ? CSS_KW_NONE : Sty_GetClear(&s.reader);
  const int32_t visibility = Box_AdjustVisibility(c, node, &s.reader);
  BlockBox* b = Box_As<BlockBox>(c, outer);
  b->contentWidth = -1;
  b->marginTop = b->marginBottom = b->marginLeft = b->growthOffset = 0;
  StyleGroup box{}, deco{};
  Bfmt_CopyStyleGroup(c, 0, &box, STYLE_GROUP_BOX);
  box.data[SGRP_CLEAR] = clear > 0 ? clear : CSS_KW_NONE;
  box.data[SGRP_RELATIVE_X] = box.data[SGRP_RELATIVE_Y] = 0;
  Bfmt_CopyStyleGroup(c, 0, &deco, STYLE_GROUP_BLOCK_DECO);
  deco.data[SGRP_VISIBILITY] = visibility;
  const int32_t ok = Bfmt_InternBlockGroup(c, outer, false, &box);
  return Bfmt_InternBlockGroup(c, outer, true, &deco) && ok;
}

}  // namespace

int32_t Bfmt_SetOuterRelativeOffsets(LayoutContext* c, ArenaHandle node, ArenaHandle outer) {
  Style s(c, node);
  if (!s.open) return 1;
  int32_t width = 0, height = 0;
  Bfmt_ContainingSizeByKind(c, node, &width, &height, nullptr);
  StyleGroup box{};
  Bfmt_CopyStyleGroup(c, Box_As<BlockBox>(c, outer)->boxGroup, &box, STYLE_GROUP_BOX);
  Bfmt_SetBoxRelativeOffsets(c, &s.reader, outer, &box, std::max(width, 0), height);
  return Bfmt_InternBlockGroup(c, outer, false, &box);
}


// ---- Inline elements and line breaks --------------------------------------------------------

int32_t Bfmt_FinishInline(LayoutContext* context, ArenaHandle node) {
  // The inline's margins and paddings with their percentages, its relative offsets and its
  // vertical-align placement, once its groups exist.
  return Bfmt_ComputeInlineSpacingPercent(context, node);
}

int32_t Bfmt_ComputeLineBreakGroups(LayoutContext* context, ArenaHandle node) {
  Bfmt_SetClear(context, node);
  return 1;
}

// ---- Inline blocks, inline tables and replaced containers ---------------------------------------

int32_t Bfmt_ComputeInlineBlockGroups(LayoutContext* context, ArenaHandle node) {
  const ArenaHandle outer = SeparateOuterBlock(context, node);
  // The block around an inline scroll box is the element's border box (its sides, margins and
  // decoration are the element's), not an outer block that only holds its content.
  const ArenaHandle scroll = Bfmt_ScrollBoxOf(context, node);
  if (outer && scroll && Box_ParentOf(context, scroll) == outer) return 1;
  return outer ? WriteOuterBlock(context, node, outer) : 1;
}

int32_t Bfmt_FinishInlineBlock(LayoutContext* context, ArenaHandle node) {
  // An inline block's own block takes its relative offsets when block layout resolves it; an outer
  // block (an inline table's, an inline scroll box's) takes them here.
  const ArenaHandle outer = SeparateOuterBlock(context, node);
  return outer ? Bfmt_SetOuterRelativeOffsets(context, node, outer) : 1;
}

int32_t Bfmt_ComputeReplacedBlockGroups(LayoutContext* context, ArenaHandle node) {
  // The block that holds a replaced element as a block, float or positioned box: the replaced box
  // in its line has the element's sides and decoration.
  ArenaHandle box = PrincipalOf(context, node);
  if (Box_IsKind(context, box, BOX_FLOW)) box = Box_As<FlowBox>(context, box)->inlineBox;
  const ArenaHandle block = box ? Box_FindAncestorOfKind(context, box, BOX_BLOCK) : 0;
  if (!block || Box_As<BlockBox>(context, block)->element != node) return 1;
  return WriteOuterBlock(context, node, block) && Bfmt_SetOuterRelativeOffsets(context, node, block);
}

int32_t Bfmt_ComputeFrameGroups(LayoutContext* context, ArenaHandle node) {
  // An embedded frame's box is sized like the other replaced boxes, from the frame's default size.
  return Bfmt_ComputeKind9Groups(context, node);
}

int32_t Bfmt_FinishFrame(LayoutContext* context, ArenaHandle node, int32_t) {
  return Bfmt_FinishImage(context, node);
}

// ---- Positioned blocks ----------------------------------------------------------------------

int32_t Bfmt_ComputePositionedGroups(LayoutContext* context, ArenaHandle node) {
  // The block writer's groups (borders, text-align, the border-box flag, the decoration); a
  // positioned box clears nothing. Its used width and offsets are solved when block layout enters
  // it (Bfmt_ResolvePositioned).
  if (!Bfmt_ComputeBlockGroups(context, node)) return 0;
  const ArenaHandle block = PrincipalOf(context, node);
  if (!Box_IsKind(context, block, BOX_BLOCK)) return 1;
  StyleGroup box{};
  Bfmt_CopyStyleGroup(context, Box_As<BlockBox>(context, block)->boxGroup, &box, STYLE_GROUP_BOX);
  if (box.data[SGRP_CLEAR] == CSS_KW_NONE) return 1;
  box.data[SGRP_CLEAR] = CSS_KW_NONE;
  return Bfmt_InternBlockGroup(context, block, false, &box);
}

// ---- Containing sizes ---------------------------------------------------------------------

int32_t Bfmt_GetContainingSize(LayoutContext* context, ArenaHandle node, int32_t* width, int32_t* height) {
  // The nearest block around the element's outer block (a float's wrapper and an inline block's
  // stand in the block whose content they are part of): its content width and its specified
  // height; a layer boundary ends the search.
  LayoutContext* c = context;
  *width = 0;
  *height = INT32_MIN;
  const ArenaHandle outer = Bfmt_OuterBlock(c, node);
  const ArenaHandle from = outer ? outer : PrincipalOf(c, node);
  for (ArenaHandle up = from ? Box_ParentOf(c, from) : 0; up; up = Box_ParentOf(c, up)) {
    if (Box_IsKind(c, up, BOX_LAYER_POSITIONED) || Box_IsKind(c, up, BOX_LAYER_FLOAT)) break;
    if (!Box_IsKind(c, up, BOX_BLOCK)) continue;
    const BlockBox* b = Box_As<BlockBox>(c, up);
    const StyleGroup* g = Box_GetBlockStyle(c, up);
    int64_t content = b->contentWidth;
    if (content < 0) {
      content = static_cast<int64_t>(b->width) - g->data[SGRP_BORDER_TOP + 1] - g->data[SGRP_BORDER_TOP + 3] -
                g->data[SGRP_PADDING_TOP + 1] - g->data[SGRP_PADDING_TOP + 3];
    }
    *width = static_cast<int32_t>(std::clamp<int64_t>(content, 0, INT32_MAX));
    if (g->data[SGRP_HEIGHT] >= 0) *height = g->data[SGRP_HEIGHT];
    return 1;
  }
  return 1;
}
