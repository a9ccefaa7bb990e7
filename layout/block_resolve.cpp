// The style resolvers of in-flow blocks, floats, inline blocks and the root block: a block's
// margins, content width, border widths, paddings, height limits and clear keyword from its
// element's computed style, written into the block and its box group when block layout enters it.
#include <algorithm>
#include <cstring>

#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_sides.h"
#include "layout/float_bands.h"
#include "layout/format_writers.h"
#include "layout/layout_services.h"
#include "layout/line_layout.h"
#include "layout/table_grid.h"
#include "layout/text_groups.h"
#include "style/style_getters.h"
#include "style/style_record.h"
#include "style/style_vocab.h"

namespace {

int32_t Value(const BoxModelValues& v, int32_t i) { return Bfmt_EntryValue(&v.entry[i]); }
int32_t Numeric(const BoxModelValues& v, int32_t i) { return Bfmt_EntryIsNumeric(&v.entry[i]); }

ArenaHandle ElementBlock(LayoutContext* context, ArenaHandle node) {
  if (!Box_IsKind(context, node, BOX_ELEMENT)) return 0;
  const ArenaHandle box = Box_As<ElementNodeBox>(context, node)->principalBox;
  return Box_IsKind(context, box, BOX_BLOCK) ? box : 0;
}

// The outer block of an element whose principal block is the inner block of its own scroll or
// marquee box (block, wrapper, scroll box, inner block), else 0. The outer block is what sits in its
// container: it takes the containing width, the shrink-to-fit measure and the margins.
ArenaHandle ScrollOuterBlock(LayoutContext* context, ArenaHandle block, ArenaHandle node) {
  const ArenaHandle outer = Box_ScrollHolderOf(context, block);
  return outer && Box_As<BlockBox>(context, outer)->element == node ? outer : 0;
}

// How the block around the box aligns a block child narrower than its content box: the
// presentational alignments (center, and div's align attribute) move it; text-align of CSS moves
// only inline content, so it gives 0 (the margin solver's default).
int32_t ChildAlignment(LayoutContext* context, ArenaHandle block) {
  const ArenaHandle parent = Box_ParentOf(context, block);
  if (!Box_IsKind(context, parent, BOX_BLOCK)) return 0;
  const int32_t align = Box_GetBlockStyle(context, parent)->data[SGRP_TEXT_ALIGN];
  return align == LINE_KW_CENTER_ATTR || align == LINE_KW_LEFT_ATTR || align == LINE_KW_RIGHT_ATTR ? align : 0;
}

// The content width of the nearest block around the box, or the view's layout width.
int32_t ContainingWidth(LayoutContext* context, ArenaHandle block, const LayoutSizingFacts& facts) {
  for (ArenaHandle up = Box_ParentOf(context, block); up; up = Box_ParentOf(context, up)) {
    if (Box_IsKind(context, up, BOX_LAYER_POSITIONED) || Box_IsKind(context, up, BOX_LAYER_FLOAT)) break;
    if (!Box_IsKind(context, up, BOX_BLOCK)) continue;
    const BlockBox* b = Box_As<BlockBox>(context, up);
    if (b->contentWidth >= 0) return b->contentWidth;
    const StyleGroup* g = Box_GetBlockStyle(context, up);
    return std::max(b->width - g->data[SGRP_BORDER_TOP + 1] - g->data[SGRP_BORDER_TOP + 3] -
                        g->data[SGRP_PADDING_TOP + 1] - g->data[SGRP_PADDING_TOP + 3],
                    0);
  }
  return std::max(facts.layoutWidth, 0);
}

// The preferred and minimum widths of the content of a float's or inline block's wrapper; 0 when
// the block has no such wrapper. The measure reads the content's boxes as they stand, whatever an
// earlier measure kept.
int32_t MeasureWrapperContent(LayoutContext* context, ArenaHandle block, int32_t* preferred, int32_t* minimum) {
  const ArenaHandle wrapper = Box_ParentOf(context, block);
  if (!Box_IsKind(context, wrapper, BOX_WRAPPER)) return 0;
  const int32_t role = Box_As<WrapperBox>(context, wrapper)->role;
  if ((role & WRAPPER_ROLE_MASK) != WRAPPER_FLOAT && (role & WRAPPER_ROLE_MASK) != WRAPPER_INLINE_BLOCK) return 0;
  Box_As<WrapperBox>(context, wrapper)->role = role & ~MEASURE_CACHED;
  const int32_t ok = Tbl_MeasureContent(context, wrapper, preferred, minimum, nullptr, nullptr);
  Box_As<WrapperBox>(context, wrapper)->role = role;
  return ok;
}

// inFlow: the auto margins and width of CSS 2.1 10.3.3; else (floats, inline blocks) auto margins
// are 0 and an auto width takes the room left in the containing block. room: the width to resolve
// against instead of the containing block's (a block beside floats), or -1.
// container, replacedWidth: a replaced element's own container and the replaced box's border-box
// width, which the container takes as its width with the element's margins and no sides of its own;
// else 0 and -1.
int32_t ResolveSides(LayoutContext* context, ArenaHandle node, int32_t inFlow, int32_t room = -1,
                     ArenaHandle container = 0, int32_t replacedWidth = -1) {
  const ArenaHandle block = container ? container : ElementBlock(context, node);
  if (!block || !context->styles) return 1;
  // A scrolling element is placed by its outer block: the inner one only fills it.
  const ArenaHandle outer = ScrollOuterBlock(context, block, node);
  const ArenaHandle placed = outer ? outer : block;
  ArenaHandle computed = Box_As<ElementNodeBox>(context, node)->computed;
  if (!computed) return 1;
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  const int32_t cw = room >= 0 ? room : ContainingWidth(context, placed, facts);
  StyleReader r;
  Sty_BeginPeek(&r, &computed, context->styles);
  BoxModelValues v;
  Sty_ApplyEntries(v.entry, &r, facts.zoomFactor);
  int32_t clear = 0, value = 0, unit = 0;
  if (!Sty_GetEntryValue(&r, STYLE_PROP_CLEAR, &clear, &value, &unit) || clear == 0) clear = CSS_KW_NONE;
  const int32_t textIndent = Bfmt_ResolveTextIndent(&r, cw);
  // A relatively positioned block's offsets (CSS 2.1 9.4.3): percentages of the containing width;
  // a percentage top or bottom needs a containing height, which an in-flow block does not have.
  StyleGroup relative;
  Bfmt_SetBoxRelativeOffsets(context, &r, placed, &relative, cw, -1);
  Sty_EndRead(&r);
  // Percentage heights (CSS 2.1 10.5, 10.7) count against the percentage height base: the height
  // the containing block's own style gives (the view's height for the root element); without one a
  // percentage height is auto, a percentage minimum 0 and a percentage maximum none.
  int32_t given = -1;
  if (const ArenaHandle parent = Box_ParentOf(context, placed); Box_IsKind(context, parent, BOX_BLOCK)) {
    given = Box_As<BlockBox>(context, parent)->code == BLOCK_CODE_ROOT
                ? std::max(facts.layoutHeight, 0)
                : Box_GetBlockStyle(context, parent)->data[SGRP_PERCENT_HEIGHT];
  }
  auto percent = [&v](int32_t i) { return Numeric(v, i) && Bfmt_EntryIsPercent(&v.entry[i]); };
  // The base is looked for only when a height needs it: its search climbs the ancestors, which
  // for every block of a deep tree would cost the square of the depth.
  const bool wantsBase = percent(BMV_HEIGHT) || percent(BMV_MIN_HEIGHT) || percent(BMV_MAX_HEIGHT);
  const int32_t ch = wantsBase ? Bfmt_PercentHeightBase(context, block, given) : -1;
  if (ch < 0) {
    if (percent(BMV_HEIGHT)) v.entry[BMV_HEIGHT].code = CSS_KW_AUTO;
    if (percent(BMV_MIN_HEIGHT)) Bfmt_SetEntryPixels(&v.entry[BMV_MIN_HEIGHT], 0);
    if (percent(BMV_MAX_HEIGHT)) Bfmt_SetEntryPixels(&v.entry[BMV_MAX_HEIGHT], INT32_MAX);
  } else if (percent(BMV_HEIGHT)) {
    Bfmt_SetEntryPixels(&v.entry[BMV_HEIGHT], Bfmt_PercentOf(ch, Value(v, BMV_HEIGHT)));
  }
  Bfmt_ResolveBoxPercents(&v, cw, std::max(ch, 0));
  if (Bfmt_EntryIsPercent(&v.entry[BMV_WIDTH])) {
    Bfmt_SetEntryPixels(&v.entry[BMV_WIDTH], Bfmt_PercentOf(cw, Value(v, BMV_WIDTH)));
  }
  for (int32_t side = 0; side < 4; ++side) {
    const int32_t style = v.entry[BMV_BORDER_STYLE_TOP + side].code;
    if (style == CSS_KW_NONE || !Numeric(v, BMV_BORDER_TOP + side)) Bfmt_SetEntryPixels(&v.entry[BMV_BORDER_TOP + side], 0);
  }
  for (int32_t side : {BMV_MARGIN_TOP, BMV_MARGIN_BOTTOM}) {
    if (!Numeric(v, side)) Bfmt_SetEntryPixels(&v.entry[side], 0);
  }
  if (container) {
    // The replaced box in the container's line has the sizes, borders and paddings and their limits.
    for (int32_t side = 0; side < 4; ++side) {
      Bfmt_SetEntryPixels(&v.entry[BMV_BORDER_TOP + side], 0);
      Bfmt_SetEntryPixels(&v.entry[BMV_PADDING_TOP + side], 0);
    }
    Bfmt_SetEntryPixels(&v.entry[BMV_WIDTH], replacedWidth);
    v.entry[BMV_HEIGHT].code = CSS_KW_AUTO;
    Bfmt_SetEntryPixels(&v.entry[BMV_MIN_WIDTH], 0);
    Bfmt_SetEntryPixels(&v.entry[BMV_MAX_WIDTH], INT32_MAX);
    Bfmt_SetEntryPixels(&v.entry[BMV_MIN_HEIGHT], 0);
    Bfmt_SetEntryPixels(&v.entry[BMV_MAX_HEIGHT], INT32_MAX);
  }
  // Form-control width mode 1 turns a specified width into a minimum; the width limits clamp the
  // width, and the margins are resolved again for the clamped width.
  int32_t specified = Numeric(v, BMV_WIDTH) && Value(v, BMV_WIDTH) >= 0 ? Value(v, BMV_WIDTH) : -1;
  int32_t minWidth = 0, maxWidth = INT32_MAX;
  Bfmt_ApplyWidthMode(&v, facts.controlWidthMode, &specified, &minWidth, &maxWidth);
  if (specified < 0 && Numeric(v, BMV_WIDTH)) v.entry[BMV_WIDTH].code = CSS_KW_AUTO;
  // Under border-box sizing the width and its limits measure the border box (CSS3 UI box-sizing);
  // the block keeps its content width. A scrolling element's outer block is sized as the element.
  const bool borderBox = !container && (Box_As<BlockBox>(context, block)->flags & BLOCK_BORDER_BOX) != 0;
  if (outer) {
    BlockBox* o = Box_As<BlockBox>(context, outer);
    o->flags = borderBox ? o->flags | BLOCK_BORDER_BOX : o->flags & ~BLOCK_BORDER_BOX;
  }
  const int64_t edges = static_cast<int64_t>(Value(v, BMV_BORDER_LEFT)) + Value(v, BMV_BORDER_RIGHT) +
                        Value(v, BMV_PADDING_LEFT) + Value(v, BMV_PADDING_RIGHT);
  int32_t width = 0, widthAuto = 0;
  if (inFlow) {
    const BoxModelValues unresolved = v;
    const int32_t align = ChildAlignment(context, placed);
    width = Bfmt_ResolveHorizontalMargins(context, placed, cw, align, &v, &widthAuto);
    const int64_t measured = borderBox ? width + edges : width;
    const int32_t limit = measured < minWidth ? minWidth : measured > maxWidth ? maxWidth : -1;
    if (limit >= 0) {
      v = unresolved;
      Bfmt_SetEntryPixels(&v.entry[BMV_WIDTH], limit);
      width = Bfmt_ResolveHorizontalMargins(context, placed, cw, align, &v, &widthAuto);
      widthAuto = 0;
    }
  } else {
    for (int32_t side : {BMV_MARGIN_LEFT, BMV_MARGIN_RIGHT}) {
      if (!Numeric(v, side)) Bfmt_SetEntryPixels(&v.entry[side], 0);
    }
    int64_t sized = 0;
    if (Numeric(v, BMV_WIDTH) && Value(v, BMV_WIDTH) >= 0) {
      sized = Value(v, BMV_WIDTH);
    } else {
      // Shrink-to-fit (CSS 2.1 10.3.5, 10.3.9): min(max(minimum, available), preferred) of the
      // wrapper's measured content (its margin boxes), less the margins and, for a content box,
      // the borders and paddings.
      const int64_t margins = static_cast<int64_t>(Value(v, BMV_MARGIN_LEFT)) + Value(v, BMV_MARGIN_RIGHT);
      int32_t preferred = 0, minimum = 0;
      const int64_t fit = MeasureWrapperContent(context, placed, &preferred, &minimum)
                              ? std::min<int64_t>(std::max<int64_t>(minimum, cw), preferred)
                              : cw;
      sized = std::max<int64_t>(fit - margins - (borderBox ? 0 : edges), 0);
    }
    sized = std::min<int64_t>(std::max<int64_t>(sized, minWidth), maxWidth);
    // A border box loses its borders and paddings at the end.
    if (borderBox) sized = std::max<int64_t>(sized - edges, 0);
    width = Bfmt_Saturate(sized);
  }
  BlockBox* b = Box_As<BlockBox>(context, block);
  b->contentWidth = std::max(width, 0);
  b->marginTop = Value(v, BMV_MARGIN_TOP);
  b->marginBottom = Value(v, BMV_MARGIN_BOTTOM);
  b->marginLeft = Value(v, BMV_MARGIN_LEFT);
  b->growthOffset = Value(v, BMV_MARGIN_RIGHT);
  if (outer) {
    // The outer block is the element's border box: it has the borders and the margins, and its
    // content is the inner block (paddings and content), which scrolls inside its padding box.
    const int64_t paddings =
        static_cast<int64_t>(std::max(Value(v, BMV_PADDING_LEFT), 0)) + std::max(Value(v, BMV_PADDING_RIGHT), 0);
    BlockBox* o = Box_As<BlockBox>(context, outer);
    o->contentWidth = Bfmt_Saturate(std::max<int64_t>(static_cast<int64_t>(width) + paddings, 0));
    o->marginTop = b->marginTop;
    o->marginBottom = b->marginBottom;
    o->marginLeft = b->marginLeft;
    o->growthOffset = b->growthOffset;
    b = Box_As<BlockBox>(context, block);
  }
  StyleGroup copy;
  Bfmt_CopyStyleGroup(context, b->boxGroup, &copy, STYLE_GROUP_BOX);
  for (int32_t side = 0; side < 4; ++side) {
    copy.data[SGRP_BORDER_TOP + side] = std::max(Value(v, BMV_BORDER_TOP + side), 0);
    copy.data[SGRP_PADDING_TOP + side] = std::max(Value(v, BMV_PADDING_TOP + side), 0);
  }
  copy.data[SGRP_CLEAR] = clear;
  copy.data[SGRP_MIN_WIDTH] = minWidth;
  copy.data[SGRP_MAX_WIDTH] = maxWidth;
  copy.data[SGRP_TEXT_INDENT] = textIndent;
  copy.data[SGRP_RELATIVE_X] = relative.data[SGRP_RELATIVE_X];
  copy.data[SGRP_RELATIVE_Y] = relative.data[SGRP_RELATIVE_Y];
  copy.data[SGRP_HEIGHT] = Numeric(v, BMV_HEIGHT) && Value(v, BMV_HEIGHT) >= 0 ? Value(v, BMV_HEIGHT) : -1;
  copy.data[SGRP_MIN_HEIGHT] = Numeric(v, BMV_MIN_HEIGHT) ? std::max(Value(v, BMV_MIN_HEIGHT), 0) : 0;
  copy.data[SGRP_MAX_HEIGHT] = Numeric(v, BMV_MAX_HEIGHT) && Value(v, BMV_MAX_HEIGHT) >= 0 ? Value(v, BMV_MAX_HEIGHT) : INT32_MAX;
  if (borderBox && !outer) {
    // A border-box height and its limits lose the vertical borders and paddings, never below 0 (a
    // scrolling element's outer block takes its height below).
    const int64_t vertical = static_cast<int64_t>(copy.data[SGRP_BORDER_TOP]) + copy.data[SGRP_BORDER_TOP + 2] +
                             copy.data[SGRP_PADDING_TOP] + copy.data[SGRP_PADDING_TOP + 2];
    auto content = [vertical](int32_t value) { return Bfmt_Saturate(std::max<int64_t>(value - vertical, 0)); };
    if (copy.data[SGRP_HEIGHT] >= 0) copy.data[SGRP_HEIGHT] = content(copy.data[SGRP_HEIGHT]);
    copy.data[SGRP_MIN_HEIGHT] = content(copy.data[SGRP_MIN_HEIGHT]);
    if (copy.data[SGRP_MAX_HEIGHT] != INT32_MAX) copy.data[SGRP_MAX_HEIGHT] = content(copy.data[SGRP_MAX_HEIGHT]);
  }
  // What percentage heights inside resolve against: this block's own height when its style gives
  // one.
  copy.data[SGRP_PERCENT_HEIGHT] =
      copy.data[SGRP_HEIGHT] >= 0
          ? std::max(std::min(copy.data[SGRP_HEIGHT], copy.data[SGRP_MAX_HEIGHT]), copy.data[SGRP_MIN_HEIGHT])
          : -1;
  StyleGroup fresh;
  Bfmt_CopyStyleGroup(context, 0, &fresh, STYLE_GROUP_BOX);
  if (outer) {
    // The outer block takes the borders, the height and its limits (its content being the inner
    // block's border box, so a content-box height counts the paddings and a border-box height
    // loses the borders); the inner block grows with its content and keeps only the paddings.
    const int64_t sides = borderBox ? -(static_cast<int64_t>(copy.data[SGRP_BORDER_TOP]) + copy.data[SGRP_BORDER_TOP + 2])
                                    : static_cast<int64_t>(copy.data[SGRP_PADDING_TOP]) + copy.data[SGRP_PADDING_TOP + 2];
    auto grown = [&](int32_t value) { return Bfmt_Saturate(std::max<int64_t>(static_cast<int64_t>(value) + sides, 0)); };
    StyleGroup o;
    Bfmt_CopyStyleGroup(context, Box_As<BlockBox>(context, outer)->boxGroup, &o, STYLE_GROUP_BOX);
    for (int32_t side = 0; side < 4; ++side) {
      o.data[SGRP_BORDER_TOP + side] = copy.data[SGRP_BORDER_TOP + side];
      o.data[SGRP_PADDING_TOP + side] = 0;
      copy.data[SGRP_BORDER_TOP + side] = 0;
    }
    o.data[SGRP_HEIGHT] = copy.data[SGRP_HEIGHT] >= 0 ? grown(copy.data[SGRP_HEIGHT]) : -1;
    const int32_t minimum = Numeric(v, BMV_MIN_HEIGHT) ? std::max(Value(v, BMV_MIN_HEIGHT), 0) : 0;
    o.data[SGRP_MIN_HEIGHT] = minimum > 0 ? grown(minimum) : 0;
    o.data[SGRP_MAX_HEIGHT] = copy.data[SGRP_MAX_HEIGHT] != INT32_MAX ? grown(copy.data[SGRP_MAX_HEIGHT]) : INT32_MAX;
    o.data[SGRP_PERCENT_HEIGHT] = copy.data[SGRP_PERCENT_HEIGHT];
    o.data[SGRP_CLEAR] = clear;
    // A relatively positioned element moves with its box, borders and all.
    o.data[SGRP_RELATIVE_X] = copy.data[SGRP_RELATIVE_X];
    o.data[SGRP_RELATIVE_Y] = copy.data[SGRP_RELATIVE_Y];
    copy.data[SGRP_RELATIVE_X] = copy.data[SGRP_RELATIVE_Y] = 0;
    ArenaHandle outerSlot = Box_As<BlockBox>(context, outer)->boxGroup;
    Bfmt_InternStyleGroup(context, &outerSlot, &o);
    Box_As<BlockBox>(context, outer)->boxGroup = outerSlot;
    if (!outerSlot && std::memcmp(fresh.data, o.data, sizeof(o.data)) != 0) return 0;
    copy.data[SGRP_HEIGHT] = -1;
    copy.data[SGRP_MIN_HEIGHT] = 0;
    copy.data[SGRP_MAX_HEIGHT] = INT32_MAX;
  }
  ArenaHandle slot = Box_As<BlockBox>(context, block)->boxGroup;
  Bfmt_InternStyleGroup(context, &slot, &copy);
  Box_As<BlockBox>(context, block)->boxGroup = slot;
  // An interned copy that is not the default and got no handle ran out of memory.
  if (!slot && std::memcmp(fresh.data, copy.data, sizeof(copy.data)) != 0) return 0;
  return 1;
}

}  // namespace

int32_t Bfmt_ResolveBlock(LayoutContext* context, ArenaHandle node) { return ResolveSides(context, node, 1); }
namespace {

// A replaced element's float or block container holds its replaced box alone: it is as wide as that
// box's border box (the box's borders and paddings are in its line) and has the element's margins,
// so that they collapse, auto margins centre it and percentages count against the containing
// block, as for any block-level replaced element (CSS 2.1 10.3.4, 10.3.6). 1 when the node is such an
// element (its size resolved), 0 otherwise.
int32_t ResolveReplacedContainer(LayoutContext* context, ArenaHandle node, int32_t* ok) {
  *ok = 1;
  if (!Box_IsKind(context, node, BOX_ELEMENT)) return 0;
  // The principal box is the replaced box, or the flow that holds it in the container's line.
  ArenaHandle box = Box_As<ElementNodeBox>(context, node)->principalBox;
  if (Box_IsKind(context, box, BOX_FLOW)) box = Box_As<FlowBox>(context, box)->inlineBox;
  const uint32_t kind = box ? Box_GetKind(context, box) : 0;
  if (kind != BOX_EMBEDDED_FRAME && (kind < BOX_IMAGE || kind > BOX_PLUGIN)) return 0;
  ArenaHandle block = Box_FindAncestorOfKind(context, box, BOX_BLOCK);
  if (!block || Box_As<BlockBox>(context, block)->element != node) return 1;
  if (!Bfmt_ComputeReplacedBox(context, node, box)) {
    *ok = 0;
    return 1;
  }
  // A float's container stands in a float wrapper: its auto margins are 0.
  const ArenaHandle wrapper = Box_ParentOf(context, block);
  const int32_t inFlow = !(Box_IsKind(context, wrapper, BOX_WRAPPER) &&
                           (Box_As<WrapperBox>(context, wrapper)->role & WRAPPER_ROLE_MASK) == WRAPPER_FLOAT);
  *ok = ResolveSides(context, node, inFlow, -1, block, std::max(Box_As<ReplacedBox>(context, box)->width, 0));
  return 1;
}

}  // namespace

int32_t Bfmt_ResolveFlowBlock(LayoutContext* context, ArenaHandle node) {
  int32_t ok = 1;
  if (ResolveReplacedContainer(context, node, &ok)) return ok;
  return ResolveSides(context, node, 1);
}
int32_t Bfmt_ResolveShrinkBlock(LayoutContext* context, ArenaHandle node) { return ResolveSides(context, node, 0); }
int32_t Bfmt_ResolveInlineBlock(LayoutContext* context, ArenaHandle node) { return ResolveSides(context, node, 0); }
int32_t Bfmt_ResolveRoot(LayoutContext* context, ArenaHandle node) { return ResolveSides(context, node, 1); }

int32_t Bfmt_FitBlockBesideFloats(LayoutContext* context, ArenaHandle node) {
  // A scrolling element is fitted by its outer block; its inner block follows when it is entered.
  const ArenaHandle principal = ElementBlock(context, node);
  const ArenaHandle outer = principal ? ScrollOuterBlock(context, principal, node) : 0;
  const ArenaHandle block = outer ? outer : principal;
  const ArenaHandle parent = Box_ParentOf(context, block);
  if (!block || !Box_IsKind(context, parent, BOX_BLOCK)) return 1;
  int32_t l = 0, r = 0;
  const StyleGroup* pg = Box_AvailableRange(context, parent, Box_As<BlockBox>(context, block)->y, &l, &r);
  const int64_t full = static_cast<int64_t>(Box_As<BlockBox>(context, parent)->width) - pg->data[SGRP_BORDER_TOP + 1] -
                       pg->data[SGRP_BORDER_TOP + 3] - pg->data[SGRP_PADDING_TOP + 1] - pg->data[SGRP_PADDING_TOP + 3];
  const int32_t room = std::max(r - l, 0);
  // Where the floats leave the whole line the block keeps the width it was resolved at; else the
  // block width resolution runs again in the room they leave (auto margins and width within it).
  if (room >= full) return 1;
  if (!ResolveSides(context, node, 1, room)) return 0;
  BlockBox* b = Box_As<BlockBox>(context, block);
  const StyleGroup* g = Box_GetBlockStyle(context, block);
  const int32_t edges = g->data[SGRP_BORDER_TOP + 1] + g->data[SGRP_BORDER_TOP + 3] + g->data[SGRP_PADDING_TOP + 1] +
                        g->data[SGRP_PADDING_TOP + 3];
  b = Box_As<BlockBox>(context, block);
  b->width = Bfmt_Saturate(static_cast<int64_t>(std::max(b->contentWidth, 0)) + edges);
  b->x = Bfmt_Saturate(static_cast<int64_t>(b->marginLeft) + l);
  return 1;
}
