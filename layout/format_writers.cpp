// Formatting writers (format_writers.h).
#include "layout/format_writers.h"

#include <algorithm>
#include <cstring>

#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/decoration_groups.h"
#include "layout/layout_driver.h"
#include "style/style_getters.h"
#include "style/style_vocab.h"

namespace {

// Presentational text-align codes of a table's parent (the align attribute's values).
constexpr int32_t kAlignPresentationalCenter = 186;
constexpr int32_t kAlignPresentationalLeft = 188;
constexpr int32_t kAlignPresentationalRight = 189;
constexpr int32_t kEmptyCellsHide = 59;
constexpr int32_t kBoxSizingBorderBox = 20;
constexpr int32_t kBoxSizingContentBox = 34;

// Interns the copy into the slot: 0 when a copy that differs from the kind's default got no handle
// (memory ran out).
int32_t Intern(LayoutContext* context, ArenaHandle* slot, StyleGroup* copy, int32_t kind) {
  Bfmt_InternStyleGroup(context, slot, copy);
  if (*slot) return 1;
  StyleGroup fresh;
  Bfmt_CopyStyleGroup(context, 0, &fresh, kind);
  return std::memcmp(fresh.data, copy->data, sizeof(copy->data)) == 0;
}

// The keyword of a property, or the fallback when the style does not give one.
int32_t Keyword(const StyleReader* r, int32_t property, int32_t fallback) {
  int32_t code = 0, value = 0, unit = 0;
  if (!Sty_GetEntryValue(r, property, &code, &value, &unit) || code == 0 || code == CSS_NO_KEYWORD) return fallback;
  return code;
}

}  // namespace

int32_t Bfmt_ResolveTextIndent(const StyleReader* r, int32_t containingWidth) {
  const StyleEntry* e = Sty_FindEntry(r, STYLE_PROP_TEXT_INDENT);
  if (!e) return 0;
  if (Bfmt_EntryIsPercent(e)) return Bfmt_PercentOf(std::max(containingWidth, 0), Bfmt_EntryValue(e));
  return Bfmt_GetTextIndentPx(r);
}

void Bfmt_ApplyWidthMode(const BoxModelValues* v, int32_t controlWidthMode, int32_t* width, int32_t* minimum,
                         int32_t* maximum) {
  const StyleEntry* min = &v->entry[BMV_MIN_WIDTH];
  const StyleEntry* max = &v->entry[BMV_MAX_WIDTH];
  *minimum = Bfmt_EntryIsNumeric(min) && !Bfmt_EntryIsPercent(min) ? std::max(Bfmt_EntryValue(min), 0) : 0;
  *maximum = Bfmt_EntryIsNumeric(max) && !Bfmt_EntryIsPercent(max) && Bfmt_EntryValue(max) >= 0 ? Bfmt_EntryValue(max)
                                                                                                 : INT32_MAX;
  if (controlWidthMode == 1 && *width >= 0) {
    *minimum = std::max(*minimum, *width);
    *width = -1;
    *maximum = INT32_MAX;
  }
}

int32_t Bfmt_TableLayoutKeyword(LayoutContext* context, const StyleReader* r, int32_t widthAuto) {
  const int32_t fallback = context->settings && context->settings->defaultTableLayout ? context->settings->defaultTableLayout
                                                                                     : CSS_KW_AUTO;
  return widthAuto ? fallback : Sty_GetTableLayout(r);
}

int32_t Bfmt_TableAlignment(LayoutContext* context, int32_t leftAuto, int32_t rightAuto, int32_t parentTextAlign) {
  if (leftAuto && rightAuto) return CSS_KW_CENTER;
  if (leftAuto) return CSS_KW_RIGHT;
  if (rightAuto) return CSS_KW_LEFT;
  switch (parentTextAlign) {
    case kAlignPresentationalCenter: return CSS_KW_CENTER;
    case kAlignPresentationalLeft: return CSS_KW_LEFT;
    case kAlignPresentationalRight: return CSS_KW_RIGHT;
    default:
      return context->settings && context->settings->defaultTableAlign ? context->settings->defaultTableAlign
                                                                       : CSS_KW_LEFT;
  }
}

int32_t Bfmt_CellFlags(const StyleReader* r, int32_t borderCollapse) {
  int32_t flags = 0;
  const int32_t empty = borderCollapse ? CSS_KW_SHOW : Sty_GetEmptyCells(r);
  if (empty == kEmptyCellsHide) flags |= CELL_HIDE_EMPTY;
  if (Keyword(r, STYLE_PROP_OVERFLOW_X, CSS_KW_VISIBLE) == CSS_KW_HIDDEN) flags |= CELL_CLIPPED;
  return flags;
}

ArenaHandle Bfmt_ScrollBoxOf(LayoutContext* context, ArenaHandle node) {
  const int32_t kind = Box_GetFormatKind(context, node);
  if (kind < FMT_MARQUEE || kind > FMT_SCROLL + 3) return 0;
  // The element is bound to the inner block, under the wrapper in the scroll box.
  const ArenaHandle inner = Box_As<ElementNodeBox>(context, node)->principalBox;
  const ArenaHandle box = Box_ParentOf(context, Box_ParentOf(context, inner));
  return Box_IsKind(context, box, BOX_MARQUEE) || Box_IsKind(context, box, BOX_SCROLL) ? box : 0;
}

int32_t Bfmt_ComputeScrollGroups(LayoutContext* context, ArenaHandle node) {
  const ArenaHandle box = Bfmt_ScrollBoxOf(context, node);
  ArenaHandle computed = box ? Box_As<ElementNodeBox>(context, node)->computed : 0;
  if (!box || !computed || !context->styles) return 1;
  const bool marquee = Box_GetFormatKind(context, node) < FMT_SCROLL;
  StyleReader r;
  Sty_BeginRead(&r, &computed, context->styles);
  auto overflow = [&](int32_t property) {
    const int32_t code = Keyword(&r, property, CSS_KW_VISIBLE);
    return code == CSS_KW_VISIBLE ? CSS_KW_AUTO : code;
  };
  const int32_t overflowX = overflow(STYLE_PROP_OVERFLOW_X);
  const int32_t overflowY = overflow(STYLE_PROP_OVERFLOW_Y);
  int32_t unit = 0;
  const bool widthAuto = Sty_GetWidth(&r, &unit) < 0;
  const int32_t display = Keyword(&r, STYLE_PROP_DISPLAY, 0);
  // The marquee properties through their getters: each has a -wap-marquee-* twin (the marquee
  // element's attributes land there), and forward and reverse directions turn by the overflow style.
  const int32_t style = Sty_GetMarqueeStyle(&r);
  const int32_t direction = Sty_GetMarqueeDirection(&r);
  const int32_t speed = Keyword(&r, STYLE_PROP_MARQUEE_SPEED, Keyword(&r, STYLE_PROP_WAP_MARQUEE_SPEED, CSS_KW_NORMAL));
  const int32_t value = Keyword(&r, STYLE_PROP_OVERFLOW_STYLE, 0);
  const int32_t count = Sty_GetMarqueePlayCount(&r);
  const bool borderBox = Keyword(&r, STYLE_PROP_BOX_SIZING, kBoxSizingContentBox) == kBoxSizingBorderBox;
  const int32_t textAlign = Sty_GetTextAlign(&r);
  Sty_EndRead(&r);
  // The element's box sizing, on its inner block, which the block resolution reads for the
  // element (and passes to the outer block); the inner block holds the element's lines, so it
  // takes the element's text-align.
  const ArenaHandle inner = Box_As<ElementNodeBox>(context, node)->principalBox;
  if (BlockBox* b = Box_IsKind(context, inner, BOX_BLOCK) ? Box_As<BlockBox>(context, inner) : nullptr) {
    b->flags = borderBox ? b->flags | BLOCK_BORDER_BOX : b->flags & ~BLOCK_BORDER_BOX;
    StyleGroup group;
    Bfmt_CopyStyleGroup(context, b->boxGroup, &group, STYLE_GROUP_BOX);
    group.data[SGRP_TEXT_ALIGN] = textAlign;
    // The box tree's pages move at every allocation: intern into a local slot, then store it.
    ArenaHandle slot = b->boxGroup;
    const int32_t ok = Intern(context, &slot, &group, STYLE_GROUP_BOX);
    Box_As<BlockBox>(context, inner)->boxGroup = slot;
    if (!ok) return 0;
  }
  ScrollBox* s = Box_As<ScrollBox>(context, box);
  s->overflowX = overflowX;
  s->overflowY = overflowY;
  s->flags &= static_cast<uint16_t>(~(SCROLL_WAP_MARQUEE | SCROLL_AUTO_WIDTH | SCROLL_VERTICAL_BAR |
                                      SCROLL_HORIZONTAL_BAR));
  if (marquee) {
    s->marqueeStyle = style;
    s->marqueeDirection = direction;
    s->marqueePlayCount = count;
    s->marqueeSpeed = speed;
    s->marqueeValue = value;
    if (widthAuto) s->flags |= SCROLL_AUTO_WIDTH;
    if (display == CSS_KW_WAP_MARQUEE) s->flags |= SCROLL_WAP_MARQUEE;
  } else {
    if (overflowX == CSS_KW_SCROLL) s->flags |= SCROLL_HORIZONTAL_BAR;
    if (overflowY == CSS_KW_SCROLL) s->flags |= SCROLL_VERTICAL_BAR;
  }
  // The outer block holds a new formatting context: in the flow it stands beside floats, narrowed to
  // the room they leave.
  const ArenaHandle outer = Box_ParentOf(context, box);
  if (BlockBox* o = Box_IsKind(context, outer, BOX_BLOCK) ? Box_As<BlockBox>(context, outer) : nullptr) {
    o->flags |= BLOCK_FIT_BESIDE_FLOATS;
  }
  // A shrinking outer block (float or inline-block) of automatic width is measured first.
  const ArenaHandle wrapper = Box_ParentOf(context, outer);
  const int32_t variant = (Box_GetFormatKind(context, node) - FMT_MARQUEE) % 4;
  if ((variant == 1 || variant == 3) && widthAuto && Box_IsKind(context, wrapper, BOX_WRAPPER)) {
    Box_As<WrapperBox>(context, wrapper)->role |= WRAPPER_NEEDS_MEASURE;
  }
  return 1;
}

int32_t Bfmt_ComputeBlockGroups(LayoutContext* context, ArenaHandle node) {
  LayoutContext* c = context;
  const ArenaHandle block = Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node)->principalBox : 0;
  ArenaHandle computed = block ? Box_As<ElementNodeBox>(c, node)->computed : 0;
  if (!Box_IsKind(c, block, BOX_BLOCK) || !computed || !c->styles) return 1;
  const int32_t kind = Box_GetFormatKind(c, node);
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(c, &facts);
  StyleReader r;
  Sty_BeginRead(&r, &computed, c->styles);
  BoxModelValues v;
  Sty_ApplyEntries(v.entry, &r, facts.zoomFactor);
  int32_t borders[4];
  for (int32_t side = 0; side < 4; ++side) {
    const StyleEntry* width = &v.entry[BMV_BORDER_TOP + side];
    borders[side] = v.entry[BMV_BORDER_STYLE_TOP + side].code == CSS_KW_NONE || !Bfmt_EntryIsNumeric(width)
                        ? 0
                        : std::max(Bfmt_EntryValue(width), 0);
  }
  // A float clears nothing itself: its clearance is placed with the float.
  const int32_t clear = kind == FMT_BLOCK_FLOAT ? CSS_KW_NONE : Keyword(&r, STYLE_PROP_CLEAR, CSS_KW_NONE);
  const int32_t textAlign = Sty_GetTextAlign(&r);
  const bool borderBox = Keyword(&r, STYLE_PROP_BOX_SIZING, kBoxSizingContentBox) == kBoxSizingBorderBox;
  const StyleEntry* width = &v.entry[BMV_WIDTH];
  const bool widthAuto = !Bfmt_EntryIsNumeric(width) || Bfmt_EntryValue(width) < 0;
  StyleGroup decoration;
  Bfmt_CopyStyleGroup(c, Box_As<BlockBox>(c, block)->decoGroup, &decoration, STYLE_GROUP_BLOCK_DECO);
  int32_t ok = Bfmt_ComputeDecoGroup(c, node, block, &r, &decoration);
  Sty_EndRead(&r);
  StyleGroup box;
  Bfmt_CopyStyleGroup(c, Box_As<BlockBox>(c, block)->boxGroup, &box, STYLE_GROUP_BOX);
  for (int32_t side = 0; side < 4; ++side) box.data[SGRP_BORDER_TOP + side] = borders[side];
  box.data[SGRP_CLEAR] = clear;
  box.data[SGRP_TEXT_ALIGN] = textAlign;
  box.data[SGRP_RELATIVE_X] = box.data[SGRP_RELATIVE_Y] = 0;
  // The box tree's pages move at every allocation: intern into local slots, then store them.
  ArenaHandle boxSlot = Box_As<BlockBox>(c, block)->boxGroup;
  ok = Intern(c, &boxSlot, &box, STYLE_GROUP_BOX) && ok;
  ArenaHandle decoSlot = Box_As<BlockBox>(c, block)->decoGroup;
  ok = Intern(c, &decoSlot, &decoration, STYLE_GROUP_BLOCK_DECO) && ok;
  BlockBox* b = Box_As<BlockBox>(c, block);
  b->boxGroup = boxSlot;
  b->decoGroup = decoSlot;
  b->flags = borderBox ? b->flags | BLOCK_BORDER_BOX : b->flags & ~BLOCK_BORDER_BOX;
  // Floats and inline blocks shrink to their content: an automatic width (or, for inline blocks, a
  // control width that became a minimum) is measured before the wrapper is laid out.
  const ArenaHandle wrapper = Box_ParentOf(c, block);
  const bool shrinks = kind == FMT_BLOCK_FLOAT || kind == FMT_INLINE_BLOCK;
  if (shrinks && Box_IsKind(c, wrapper, BOX_WRAPPER) &&
      (widthAuto || (kind == FMT_INLINE_BLOCK && facts.controlWidthMode == 1))) {
    Box_As<WrapperBox>(c, wrapper)->role |= WRAPPER_NEEDS_MEASURE;
  }
  return ok;
}

