/*
 * Turns the margin, border, padding, width and height entries of a style into pixels against a
 * containing block, and narrows the sides when the box doesn't fit. A caller first gets a
 * containing size, then resolves the block, which applies percentages, limits, auto margins and
 * minimum and maximum sizes in that order. Margins land in the block box itself, while borders,
 * paddings, width and height go to an output record. The squeezing step reads both back, so
 * margins must be stored before it runs. A height of -1 means that no definite height is known.
 * Sums that could overflow are built in 64 bits and saturated on the way out.
 */
#include "layout/box_sides.h"
#include "layout/style_resolve.h"

#include <algorithm>

#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/view_services.h"
#include "markup/items/attr_value.h"
#include "style/style_change.h"
#include "style/style_getters.h"

namespace {

// Internal properties that hold the largest margins and paddings allowed in restricted mode.
enum : int32_t {
  LIMIT_MARGIN_TOP = 91,
  LIMIT_MARGIN_RIGHT = 92,
  LIMIT_MARGIN_BOTTOM = 93,
  LIMIT_MARGIN_LEFT = 94,
  LIMIT_PADDING_TOP = 95,
  LIMIT_PADDING_RIGHT = 96,
  LIMIT_PADDING_BOTTOM = 97,
  LIMIT_PADDING_LEFT = 98,
};
// With CSS_KW_DISC these two list types pick the second marker spacing triple in
// Bfmt_ApplySideLimits.
constexpr int32_t KW_SQUARE = 136;
constexpr int32_t KW_CIRCLE = 26;
// Alignment codes of the presentational mapping: centre, left, right.
constexpr int32_t ALIGN_HINT_CENTER = 186;
constexpr int32_t ALIGN_HINT_LEFT = 188;
constexpr int32_t ALIGN_HINT_RIGHT = 189;

// The low end wins when the range is empty: Clamp(5, 0, -3) gives 0.
int32_t Clamp(int32_t value, int32_t low, int32_t high) { return std::max(std::min(value, high), low); }
// max(min(value, maximum), minimum): the minimum wins.
int32_t ClampMinWins(int32_t value, int32_t minimum, int32_t maximum) { return std::max(std::min(value, maximum), minimum); }

// Widened before adding, since two large sides can exceed 32 bits.
int64_t Sum(const HorizontalSides& s) { return static_cast<int64_t>(s.right) + s.left; }

// Null for a box of another kind, so callers can still do the arithmetic and just skip reading or
// storing block margins.
BlockBox* Block(LayoutContext* context, ArenaHandle box) {
  return Box_IsKind(context, box, BOX_BLOCK) ? Box_As<BlockBox>(context, box) : nullptr;
}

// Margins of a block: top, right (the horizontal offset word), bottom, left.
void StoreMargins(LayoutContext* context, ArenaHandle box, const BoxSides& m) {
  if (BlockBox* b = Block(context, box)) {
    b->marginTop = m.top;
    b->growthOffset = m.right;
    b->marginBottom = m.bottom;
    b->marginLeft = m.left;
  }
}

// Keywords such as auto read as 0 here; test for them first where they must not count as zero.
int32_t Value(const BoxModelValues* v, int32_t i) { return Bfmt_EntryValue(&v->entry[i]); }

// A numeric percentage entry becomes pixels of the base; 1 when it was one.
int32_t ResolvePercent(StyleEntry* e, int32_t base) {
  // Converts in place and clears the unit, so a second call on the same entry does nothing.
  // Keywords are left as they are, and so are numbers in other units.
  if (!Bfmt_EntryIsNumeric(e) || !Bfmt_EntryIsPercent(e)) return 0;
  Bfmt_SetEntryPixels(e, Bfmt_PercentOf(base, Bfmt_EntryValue(e)));
  return 1;
}

// The limit of an internal property (0 without one).
int32_t Limit(const StyleReader* r, int32_t property) {
  // A missing reader or property yields 0, which the clamping code takes as a ceiling of 0 and not
  // as "no limit".
  int32_t value = 0, unit = 0;
  if (!r || !Sty_GetEntryWord(r, property, &value, &unit)) return 0;
  return value;
}

// Auto survives the limit. Percentages must already be pixels, because the number is clamped as it
// stands and the unit is then dropped.
void ClampEntry(StyleEntry* e, int32_t limit) {
  if (Bfmt_EntryIsAuto(e)) return;
  Bfmt_SetEntryPixels(e, Clamp(Bfmt_EntryValue(e), 0, std::max(limit, 0)));
}

// Adds the top and bottom words of a group of four sides; the bottom lies two words after the top,
// with the right side between them.
int32_t Vertical(const StyleGroup* g, int32_t first) {
  return Bfmt_Saturate(static_cast<int64_t>(g->data[first]) + g->data[first + 2]);
}

// Height taken by a horizontal scroll bar, or 0 when the box is not a scroll or marquee box or
// shows no such bar.
int32_t ScrollBar(LayoutContext* context, ArenaHandle box) {
  const uint32_t kind = Box_GetKind(context, box);
  if (kind != BOX_SCROLL && kind != BOX_MARQUEE) return 0;
  const ScrollBox* s = Box_As<ScrollBox>(context, box);
  return (s->flags & SCROLL_HORIZONTAL_BAR) ? Box_ViewScrollBarHeight(context->view) : 0;
}

int32_t BlockScrolls(const BlockBox* b) { return (b->code & BLOCK_CODE_SCROLLS) != 0; }

// Walks from the parent upwards to the first ancestor that fixes a height for percentages, and
// gives -1 when the walk is stopped or runs out. With mark set, the wrappers walked through are
// flagged as depending on their container; those flags stay even if the search then ends with -1.
int32_t HeightBase(LayoutContext* context, ArenaHandle box, int32_t fallback, int32_t mark) {
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  const ArenaHandle parent = Box_ParentOf(context, box);
  // The content block of a cell with a height in pixels: that height.
  if (Box_IsKind(context, parent, BOX_BLOCK) && Box_As<BlockBox>(context, parent)->code == BLOCK_CODE_CELL_CONTENT) {
    // The cell is two levels above its content block. This test precedes the mode test below, so
    // such a cell decides the height in either mode.
    const ArenaHandle cell = Box_ParentOf(context, Box_ParentOf(context, parent));
    if (Box_IsKind(context, cell, BOX_CELL) && (Box_As<CellBox>(context, cell)->flags & CELL_HEIGHT_PIXELS)) {
      return Box_GetField(context, cell, CELL_FIELD_SPECIFIED_HEIGHT);
    }
  }
  // Without this mode flag the ancestors are not searched: the caller's height is the answer, and
  // no wrapper is marked.
  if (!(context->flags & LAYOUT_TREE_MODE1)) return fallback;
  int64_t sum = 0;
  int32_t bar = 0, passed = 0;
  for (ArenaHandle up = parent; up; up = Box_ParentOf(context, up)) {
    const uint32_t kind = Box_GetKind(context, up);
    if (kind == BOX_WRAPPER) {
      WrapperBox* w = Box_As<WrapperBox>(context, up);
      const int32_t role = w->role & WRAPPER_ROLE_MASK;
      // These wrappers end the search even when a block that passes percentages has been crossed.
      if (role == WRAPPER_ABSOLUTE || role == WRAPPER_FIXED || role == WRAPPER_CELL || role == WRAPPER_CAPTION) {
        return -1;
      }
      // Other wrappers, apart from marquee and scroll ones, also stop the walk unless a block with
      // BLOCK_PASS_PERCENT was met below them.
      if (role != WRAPPER_MARQUEE && role != WRAPPER_SCROLL && !passed) return -1;
      if (mark) w->role |= WRAPPER_DEPENDS_ON_CONTAINER;
      continue;
    }
    if (kind == BOX_SCROLL || kind == BOX_MARQUEE) {
      // Remembered for a scrolling block further up, whose usable height is smaller by the bar.
      // The scroll box lies below that block, so the walk meets it first.
      bar = ScrollBar(context, up);
      continue;
    }
    if (kind != BOX_BLOCK) continue;
    const BlockBox* b = Box_As<BlockBox>(context, up);
    if (b->code == BLOCK_CODE_MARQUEE_INNER || b->code == BLOCK_CODE_SCROLL_INNER) continue;
    const int32_t flags = b->flags, code = b->code, height = b->height;
    const int32_t scrolls = BlockScrolls(b);
    const StyleGroup* g = Box_GetBlockStyle(context, up);
    // A block that passes percentages through takes up room itself, so its borders, paddings and
    // margins are collected for the subtraction at the root. With a layout height of 600 and
    // margins of 8 and 8 on one such block, the base is 584.
    if (flags & BLOCK_PASS_PERCENT) {
      passed = 1;
      sum += static_cast<int64_t>(g->data[SGRP_BORDER_TOP]) + g->data[SGRP_BORDER_TOP + 2] +
             g->data[SGRP_PADDING_TOP] + g->data[SGRP_PADDING_TOP + 2] + b->marginTop + b->marginBottom +
             (scrolls ? bar : 0);
    }
    if (code == BLOCK_CODE_ROOT) return Bfmt_Saturate(std::max<int64_t>(facts.layoutHeight - sum, 0));
    // A specified height ends the walk. The stored height includes borders and paddings, so they
    // come off: 200 with borders 1 and 1, paddings 10 and 10 and a bar of 17 leaves 161.
    if (!(flags & BLOCK_AUTO_HEIGHT) && g->data[SGRP_HEIGHT] >= 0) {
      const int64_t inner = static_cast<int64_t>(height) - Vertical(g, SGRP_BORDER_TOP) -
                            Vertical(g, SGRP_PADDING_TOP) - (scrolls ? bar : 0);
      return Bfmt_Saturate(std::max<int64_t>(inner, 0));
    }
    // An auto-height block may still carry a height for percentages. It is held between the
    // minimum and maximum, with the minimum winning; a negative one sends the walk on to the next
    // ancestor.
    if (g->data[SGRP_PERCENT_HEIGHT] >= 0) {
      const int32_t h = ClampMinWins(g->data[SGRP_PERCENT_HEIGHT], g->data[SGRP_MIN_HEIGHT], g->data[SGRP_MAX_HEIGHT]);
      return std::max(h - (scrolls ? bar : 0), 0);
    }
  }
  return -1;
}

// The block a layer names: a block layer's block, else the first block of its wrapper.
ArenaHandle LayerBlock(LayoutContext* context, ArenaHandle layer) {
  const uint32_t kind = Box_GetKind(context, layer);
  if (kind == BOX_LAYER_BLOCK) return Box_As<LayerBox>(context, layer)->link;
  if (kind != BOX_LAYER_POSITIONED && kind != BOX_LAYER_FLOAT) return 0;
  const ArenaHandle wrapper = Box_GetField(context, layer, 6);
  if (!Box_IsKind(context, wrapper, BOX_WRAPPER)) return 0;
  // The wrapper's recorded containing block comes first; its children are scanned only when none
  // is recorded.
  if (const ArenaHandle k = Box_As<WrapperBox>(context, wrapper)->containingBlock) return k;
  for (ArenaHandle c = Box_FirstChildOf(context, wrapper); c; c = Box_NextOf(context, c)) {
    if (Box_IsKind(context, c, BOX_BLOCK)) return c;
  }
  return 0;
}

// Lets callers pass null for results they don't need.
void Put(int32_t* out, int32_t value) {
  if (out) *out = value;
}

}  // namespace

// ---- Entries and arithmetic -------------------------------------------------------------------

int32_t Bfmt_EntryIsAuto(const StyleEntry* e) { return e->code == CSS_KW_AUTO; }
int32_t Bfmt_EntryIsPercent(const StyleEntry* e) { return (e->flags & STYLE_FLAG_UNIT_MASK) == STYLE_UNIT_PERCENT; }
// Means "not a keyword", so percentages count as numeric too; test the unit as well when pixels
// are required.
int32_t Bfmt_EntryIsNumeric(const StyleEntry* e) { return e->code == CSS_NO_KEYWORD; }
// The number in its own unit: thousandths of a percent before a percentage is resolved, pixels
// afterwards. Keywords give 0.
int32_t Bfmt_EntryValue(const StyleEntry* e) { return Bfmt_EntryIsNumeric(e) ? static_cast<int32_t>(e->value[0]) : 0; }

// Only the unit bits are cleared; the entry's other flags and its property number survive.
void Bfmt_SetEntryPixels(StyleEntry* e, int32_t value) {
  e->valueType = STYLE_VT_INT;
  e->code = CSS_NO_KEYWORD;
  e->flags = static_cast<uint8_t>(e->flags & ~STYLE_FLAG_UNIT_MASK);
  e->value[0] = static_cast<uint32_t>(value);
}

// Limits matter here because a maximum of "none" is stored as INT32_MAX, and adding anything to it
// would wrap in 32 bits.
int32_t Bfmt_Saturate(int64_t value) {
  return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(value, INT32_MAX), INT32_MIN));
}

// Percentages are kept in thousandths, so 100000 is the whole base: 12500 (12.5 percent) of 640
// gives 80.
int32_t Bfmt_PercentOf(int32_t base, int32_t thousandths) { return Attr_MulDiv(base, thousandths, 100000); }

// Accepts a null context, which describes a null frame. A zoomFactor or imageScale of zero or less
// becomes 256, so users of these facts can count on positive values.
void Bfmt_GetSizingFacts(LayoutContext* context, LayoutSizingFacts* out) {
  LayoutFrameFacts facts;
  Box_DescribeFrame(context ? context->frame : nullptr, &facts);
  *out = facts.sizing;
  if (out->zoomFactor <= 0) out->zoomFactor = 256;
  if (out->imageScale <= 0) out->imageScale = 256;
}

// ---- Reading sides ----------------------------------------------------------------------------

int32_t Bfmt_GetFixedWidth(const StyleReader* r) {
  // Returns -1 for a missing entry, a keyword or a percentage, which keeps these cases apart from
  // a real width of 0.
  const StyleEntry* e = Sty_FindEntry(r, STYLE_PROP_WIDTH);
  if (!e || !Bfmt_EntryIsNumeric(e) || Bfmt_EntryIsPercent(e)) return -1;
  return Bfmt_EntryValue(e);
}

// The four property numbers must follow each other as top, right, bottom, left. Percentages and
// keywords read as 0; use Bfmt_ReadSidesPercent when a base is known.
void Bfmt_ReadSides(const StyleReader* r, BoxSides* out, int32_t firstProperty) {
  int32_t v[4];
  for (int32_t i = 0; i < 4; ++i) {
    const StyleEntry* e = Sty_FindEntry(r, firstProperty + i);
    v[i] = e && Bfmt_EntryIsNumeric(e) && !Bfmt_EntryIsPercent(e) ? Bfmt_EntryValue(e) : 0;
  }
  *out = {v[0], v[1], v[2], v[3]};
}

// One base serves the four sides, top and bottom included: a margin of 10 percent with a base of
// 500 gives 50 on each side.
void Bfmt_ReadSidesPercent(const StyleReader* r, BoxSides* out, int32_t base, int32_t firstProperty) {
  int32_t v[4];
  for (int32_t i = 0; i < 4; ++i) {
    const StyleEntry* e = Sty_FindEntry(r, firstProperty + i);
    v[i] = 0;
    if (e && Bfmt_EntryIsNumeric(e)) {
      v[i] = Bfmt_EntryIsPercent(e) ? Bfmt_PercentOf(base, Bfmt_EntryValue(e)) : Bfmt_EntryValue(e);
    }
  }
  *out = {v[0], v[1], v[2], v[3]};
}

// Only an indent whose unit bits are zero counts; a percentage or any other unit gives 0.
int32_t Bfmt_GetTextIndentPx(const StyleReader* r) {
  const StyleEntry* e = Sty_FindEntry(r, STYLE_PROP_TEXT_INDENT);
  if (!e || !Bfmt_EntryIsNumeric(e) || (e->flags & STYLE_FLAG_UNIT_MASK) != 0) return 0;
  return Bfmt_EntryValue(e);
}

// An auto margin comes out as 0 with its auto output set, so the caller can tell it from a real
// zero. The unit outputs receive the entry's whole flags byte, or 32 when the style has no such
// entry; mask them before comparing units.
void Bfmt_ReadMargins(const StyleReader* r, BoxSides* out, int32_t base, int32_t* rightAuto, int32_t* rightUnit,
                      int32_t* leftAuto, int32_t* leftUnit) {
  Bfmt_ReadSidesPercent(r, out, base, STYLE_PROP_MARGIN_TOP);
  const StyleEntry* right = Sty_FindEntry(r, STYLE_PROP_MARGIN_RIGHT);
  const StyleEntry* left = Sty_FindEntry(r, STYLE_PROP_MARGIN_LEFT);
  Put(rightAuto, right && Bfmt_EntryIsAuto(right));
  Put(leftAuto, left && Bfmt_EntryIsAuto(left));
  Put(rightUnit, right ? right->flags : 32);
  Put(leftUnit, left ? left->flags : 32);
  if (right && Bfmt_EntryIsAuto(right)) out->right = 0;
  if (left && Bfmt_EntryIsAuto(left)) out->left = 0;
}

namespace {
// The start offset, else minus the end offset; a percentage only against a known base.
int32_t RelativeOffset(const StyleReader* r, int32_t start, int32_t end, int32_t base) {
  const StyleEntry* e = Sty_FindEntry(r, start);
  int32_t sign = 1;
  // The end offset is consulted only when the start one is missing or a keyword, and it moves the
  // other way: left 10 gives 10, right 10 alone gives -10.
  if (!e || !Bfmt_EntryIsNumeric(e)) {
    e = Sty_FindEntry(r, end);
    sign = -1;
  }
  if (!e || !Bfmt_EntryIsNumeric(e)) return 0;
  int32_t v = Bfmt_EntryValue(e);
  if (Bfmt_EntryIsPercent(e)) {
    // An unknown base drops the offset. When this was the start offset, the end offset is not
    // tried instead.
    if (base < 0) return 0;
    v = Bfmt_PercentOf(base, v);
  }
  return Bfmt_Saturate(static_cast<int64_t>(sign) * v);
}
}  // namespace

// Both offsets are cleared first, so a box that is not relative keeps no stale shift.
// BLOCK_RELATIVE must already be set on the block when this is called.
void Bfmt_SetBoxRelativeOffsets(LayoutContext* context, const StyleReader* r, ArenaHandle box, StyleGroup* boxGroup,
                                int32_t containingWidth, int32_t containingHeight) {
  boxGroup->data[SGRP_RELATIVE_X] = 0;
  boxGroup->data[SGRP_RELATIVE_Y] = 0;
  const BlockBox* b = Block(context, box);
  if (!b || !(b->flags & BLOCK_RELATIVE)) return;
  boxGroup->data[SGRP_RELATIVE_X] = RelativeOffset(r, STYLE_PROP_LEFT, STYLE_PROP_RIGHT, containingWidth);
  boxGroup->data[SGRP_RELATIVE_Y] = RelativeOffset(r, STYLE_PROP_TOP, STYLE_PROP_BOTTOM, containingHeight);
}

// Text has no block flag to look at here, so the style's own position decides.
void Bfmt_SetTextRelativeOffsets(const StyleReader* r, StyleGroup* textGroup, int32_t containingWidth,
                                 int32_t containingHeight) {
  textGroup->data[SGRP_TEXT_RELATIVE_X] = 0;
  textGroup->data[SGRP_TEXT_RELATIVE_Y] = 0;
  if (Sty_GetPosition(r) != CSS_KW_RELATIVE) return;
  textGroup->data[SGRP_TEXT_RELATIVE_X] = RelativeOffset(r, STYLE_PROP_LEFT, STYLE_PROP_RIGHT, containingWidth);
  textGroup->data[SGRP_TEXT_RELATIVE_Y] = RelativeOffset(r, STYLE_PROP_TOP, STYLE_PROP_BOTTOM, containingHeight);
}

// ---- Containing blocks ------------------------------------------------------------------------

ArenaHandle Bfmt_FindContainingBlock(LayoutContext* context, ArenaHandle box, int32_t* width, int32_t* height) {
  // Looks for the containing layer first and then for the block it names. The results are the
  // block's content width and its height for percentages, which can be -1.
  const ArenaHandle layer = Box_FindContainingLayer(context, box);
  const ArenaHandle block = layer ? LayerBlock(context, layer) : 0;
  // Failure gives width 0 but height -1: percentage widths then come to 0, while the height is
  // reported as unknown.
  if (!block || !Box_IsKind(context, block, BOX_BLOCK)) {
    Put(width, 0);
    Put(height, -1);
    return 0;
  }
  const BlockBox* b = Box_As<BlockBox>(context, block);
  Put(width, b->contentWidth);
  if (b->code != BLOCK_CODE_MARQUEE_INNER && b->code != BLOCK_CODE_SCROLL_INNER) {
    Put(height, Box_GetBlockStyle(context, block)->data[SGRP_PERCENT_HEIGHT]);
    return block;
  }
  // The inner block of a marquee or scroll box supplies the width, but the height and the returned
  // handle come from the block outside the scroll box. A height of 300 with a bar of 17 gives 283;
  // -1 stays -1.
  const ArenaHandle wrapper = Box_ParentOf(context, Box_ParentOf(context, block));
  const ArenaHandle outer = Box_ParentOf(context, wrapper);
  int32_t h = outer ? Box_GetBlockStyle(context, outer)->data[SGRP_PERCENT_HEIGHT] : -1;
  if (h >= 0) h = std::max(h - ScrollBar(context, wrapper), 0);
  Put(height, h);
  return outer;
}

// Finds the area a positioned wrapper is laid out against. A fixed wrapper uses the visible area;
// another one uses the containing block recorded in it, and without such a block the size is 0 by
// 0. Negative results are raised to 0.
void Bfmt_PositionedContainingSize(LayoutContext* context, ArenaHandle wrapper, int32_t* width, int32_t* height,
                                   ArenaHandle* containing) {
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  int32_t w = 0, h = 0;
  ArenaHandle k = 0;
  const int32_t fixed = Box_IsKind(context, wrapper, BOX_WRAPPER) &&
                        (Box_As<WrapperBox>(context, wrapper)->role & WRAPPER_ROLE_MASK) == WRAPPER_FIXED;
  if (!fixed) {
    k = Box_IsKind(context, wrapper, BOX_WRAPPER) ? Box_As<WrapperBox>(context, wrapper)->containingBlock : 0;
    if (const BlockBox* b = Block(context, k)) {
      if (b->code == BLOCK_CODE_ROOT) {
        w = facts.layoutWidth;
        h = facts.layoutHeight;
      } else if (BlockScrolls(b)) {
        // A scrolling block is measured by its last child, the box that holds the scrolled
        // content, and not by its own frame.
        const ArenaHandle last = Box_LastChildOf(context, k);
        w = last ? Box_GetField(context, last, 4) : 0;
        h = last ? Box_GetField(context, last, 5) : 0;
        if (const BlockBox* inner = Block(context, last)) {
          w = inner->width;
          h = inner->height;
        }
      } else {
        const int32_t bw = b->width, bh = b->height;
        const StyleGroup* g = Box_GetBlockStyle(context, k);
        // Only borders come off, so paddings stay part of the area: width 300 with borders 2 and 2
        // gives 296.
        w = Bfmt_Saturate(static_cast<int64_t>(bw) - g->data[SGRP_BORDER_TOP + 1] - g->data[SGRP_BORDER_TOP + 3]);
        h = Bfmt_Saturate(static_cast<int64_t>(bh) - g->data[SGRP_BORDER_TOP] - g->data[SGRP_BORDER_TOP + 2]);
      }
    }
  } else {
    // A hook in the settings takes precedence. Otherwise the smaller of the client and layout
    // sizes is used for each axis on its own.
    if (context->settings && context->settings->fixedContainingSize) {
      context->settings->fixedContainingSize(context, &w, &h);
    } else {
      w = std::min(facts.clientWidth, facts.layoutWidth);
      h = std::min(facts.clientHeight, facts.layoutHeight);
    }
    // For fixed wrappers the containing block reported is the first child of the root layer's
    // wrapper.
    const ArenaHandle rootWrapper = context->rootLayer ? Box_GetField(context, context->rootLayer, 6) : 0;
    k = Box_FirstChildOf(context, rootWrapper);
  }
  Put(width, std::max(w, 0));
  Put(height, std::max(h, 0));
  if (containing) *containing = k;
}

// Chooses the way to measure from the element's format kind: the containing block of the principal
// box, the nearest wrapper, or a wrapper reached by climbing three levels. Unlisted kinds report
// -1 for both sizes and no containing block.
void Bfmt_ContainingSizeByKind(LayoutContext* context, ArenaHandle node, int32_t* width, int32_t* height,
                               ArenaHandle* containing) {
  const int32_t f = Box_GetFormatKind(context, node);
  const ArenaHandle principal = Box_GetPrincipalBox(context, node);
  // Stops early at the top of the tree and then yields 0.
  const auto up = [context](ArenaHandle box, int32_t levels) {
    for (; box && levels > 0; --levels) box = Box_ParentOf(context, box);
    return box;
  };
  switch (f) {
    case 2: case 3: case 5: case 6: case 7: case 8: case 10: case 11: case 12: case 14: case 15: case 16: case 17:
    case 25: case 26: case 28: case 29: case 30: case 32: case 33: case 34: case 36: case 37: case 38: case 40:
    case 41: case 42: case 44: case 45: case 46: case 48: {
      const ArenaHandle k = Bfmt_FindContainingBlock(context, principal, width, height);
      if (containing) *containing = k;
      return;
    }
    case 4: case 18:
      Bfmt_PositionedContainingSize(context, Box_FindAncestorOfKind(context, principal, BOX_WRAPPER), width, height,
                                    containing);
      return;
    case 9: case 13: case 27: case 31: case 35: case 39: {
      // The anchor names its wrapper in its first field.
      const ArenaHandle wrapper = principal ? static_cast<ArenaHandle>(Box_GetField(context, principal, 1)) : 0;
      Bfmt_PositionedContainingSize(context, up(wrapper, 3), width, height, containing);
      return;
    }
    case 43: case 47:
      Bfmt_PositionedContainingSize(context, up(Box_FindAncestorOfKind(context, principal, BOX_WRAPPER), 3), width,
                                    height, containing);
      return;
    default:
      Put(width, -1);
      Put(height, -1);
      if (containing) *containing = 0;
      return;
  }
}

// ---- Percentages and limits -------------------------------------------------------------------

int32_t Bfmt_ResolveBoxPercents(BoxModelValues* values, int32_t containingWidth, int32_t containingHeight) {
  // Returns 1 if at least one percentage was converted, which tells the caller that the result
  // depends on the containing size. The width and height entries are left to the caller.
  StyleEntry* e = values->entry;
  int32_t resolved = 0;
  for (int32_t side = 0; side < 4; ++side) {
    const int32_t style = e[BMV_BORDER_STYLE_TOP + side].code;
    // A border without a visible style takes no room, whatever width was specified for it.
    if (style == CSS_KW_NONE || style == CSS_KW_HIDDEN) Bfmt_SetEntryPixels(&e[BMV_BORDER_TOP + side], 0);
    // Top and bottom margins and paddings also use the containing width, not the height.
    resolved |= ResolvePercent(&e[BMV_MARGIN_TOP + side], containingWidth);
    resolved |= ResolvePercent(&e[BMV_PADDING_TOP + side], containingWidth);
  }
  resolved |= ResolvePercent(&e[BMV_MIN_WIDTH], containingWidth);
  resolved |= ResolvePercent(&e[BMV_MAX_WIDTH], containingWidth);
  resolved |= ResolvePercent(&e[BMV_MIN_HEIGHT], containingHeight);
  resolved |= ResolvePercent(&e[BMV_MAX_HEIGHT], containingHeight);
  // Must come before the comparisons below: a "none" keyword reads as 0 and would be mistaken for
  // a maximum smaller than the minimum.
  for (int32_t i : {BMV_MAX_WIDTH, BMV_MAX_HEIGHT}) {
    if (e[i].code == CSS_KW_NONE) Bfmt_SetEntryPixels(&e[i], INT32_MAX);
  }
  // The minimum wins over a smaller maximum: with minimum 200 and maximum 100, both end up as 200.
  if (Value(values, BMV_MAX_WIDTH) < Value(values, BMV_MIN_WIDTH)) e[BMV_MAX_WIDTH] = e[BMV_MIN_WIDTH];
  if (Value(values, BMV_MAX_HEIGHT) < Value(values, BMV_MIN_HEIGHT)) e[BMV_MAX_HEIGHT] = e[BMV_MIN_HEIGHT];
  return resolved;
}

// Clamps margins and paddings to the range from 0 to their limits, separately for each restricted
// axis. Each of the three targets may be null, and the sides and the entries are clamped
// independently of one another.
void Bfmt_ApplySideLimits(LayoutContext* context, const StyleReader* r, ArenaHandle principal, BoxSides* margins,
                          BoxSides* paddings, BoxModelValues* values) {
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  // Without a principal box no limits are read, so each of them is 0 and the restricted sides
  // shrink to 0, apart from auto entries.
  const StyleReader* limits = principal ? r : nullptr;
  if (facts.restrictions & LAYOUT_RESTRICT_VERTICAL) {
    const int32_t mt = Limit(limits, LIMIT_MARGIN_TOP), mb = Limit(limits, LIMIT_MARGIN_BOTTOM);
    const int32_t pt = Limit(limits, LIMIT_PADDING_TOP), pb = Limit(limits, LIMIT_PADDING_BOTTOM);
    if (margins) {
      margins->top = Clamp(margins->top, 0, std::max(mt, 0));
      margins->bottom = Clamp(margins->bottom, 0, std::max(mb, 0));
    }
    if (paddings) {
      paddings->top = Clamp(paddings->top, 0, std::max(pt, 0));
      paddings->bottom = Clamp(paddings->bottom, 0, std::max(pb, 0));
    }
    if (values) {
      ClampEntry(&values->entry[BMV_MARGIN_TOP], mt);
      ClampEntry(&values->entry[BMV_MARGIN_BOTTOM], mb);
      ClampEntry(&values->entry[BMV_PADDING_TOP], pt);
      ClampEntry(&values->entry[BMV_PADDING_BOTTOM], pb);
    }
  }
  if (!(facts.restrictions & LAYOUT_RESTRICT_HORIZONTAL)) return;
  const int32_t ml = Limit(limits, LIMIT_MARGIN_LEFT), mr = Limit(limits, LIMIT_MARGIN_RIGHT);
  const int32_t pl = Limit(limits, LIMIT_PADDING_LEFT), pr = Limit(limits, LIMIT_PADDING_RIGHT);
  if (margins) {
    margins->left = Clamp(margins->left, 0, std::max(ml, 0));
    margins->right = Clamp(margins->right, 0, std::max(mr, 0));
  }
  if (paddings) {
    paddings->left = Clamp(paddings->left, 0, std::max(pl, 0));
    paddings->right = Clamp(paddings->right, 0, std::max(pr, 0));
  }
  if (values) {
    ClampEntry(&values->entry[BMV_MARGIN_LEFT], ml);
    ClampEntry(&values->entry[BMV_MARGIN_RIGHT], mr);
    ClampEntry(&values->entry[BMV_PADDING_LEFT], pl);
    ClampEntry(&values->entry[BMV_PADDING_RIGHT], pr);
  }
  // An outside list marker keeps room at the start side: at least the marker's start margin.
  const BlockBox* b = Block(context, principal);
  // Runs after the clamping on purpose of order: the marker's room is a lower bound and may lift
  // the start margin above its limit again. It is reached only when the horizontal axis is
  // restricted.
  if (!b || !(b->flags & BLOCK_OUTSIDE_MARKER) || !r) return;
  if (Sty_GetListStylePosition(r) != CSS_KW_OUTSIDE) return;
  const int32_t type = Sty_GetListStyleType(r);
  const LayoutSpacing* spacing = context->settings && context->settings->spacing ? context->settings->spacing
                                                                                 : &LAYOUT_SPACING;
  // The row depends on the list type: 0 for none, 1 for disc, circle and square, 2 for the other
  // types.
  const int32_t* triple = spacing->marker[type == CSS_KW_NONE                                          ? 0
                                          : type == CSS_KW_DISC || type == KW_CIRCLE || type == KW_SQUARE ? 1
                                                                                                      : 2];
  const StyleEntry* direction = Sty_FindEntry(r, STYLE_PROP_DIRECTION);
  const int32_t rtl = direction && direction->code == CSS_KW_RTL;
  StyleEntry temp{};
  temp.property = static_cast<uint8_t>(rtl ? STYLE_PROP_MARGIN_RIGHT : STYLE_PROP_MARGIN_LEFT);
  temp.code = CSS_NO_KEYWORD;
  // A triple holds a number, a divisor and a unit. 3 over 2 becomes 1500 thousandths; a divisor of
  // 0 means the number is whole and also avoids dividing by zero.
  if (triple[1] != 0) {
    temp.valueType = STYLE_VT_MILLI;
    temp.value[0] = static_cast<uint32_t>(Bfmt_Saturate(static_cast<int64_t>(triple[0]) * 1000 / triple[1]));
  } else {
    temp.valueType = STYLE_VT_INT;
    temp.value[0] = static_cast<uint32_t>(triple[0]);
  }
  temp.flags = static_cast<uint8_t>(triple[2] & STYLE_FLAG_UNIT_MASK);
  // Converts the entry in place; the value read next is the marker's margin in pixels.
  Bfmt_ResolveEntryUnitByHandle(context, &temp, r->extra);
  const int32_t least = static_cast<int32_t>(temp.value[0]);
  const int32_t index = rtl ? BMV_MARGIN_RIGHT : BMV_MARGIN_LEFT;
  if (margins) {
    int32_t& m = rtl ? margins->right : margins->left;
    m = std::max(m, least);
  }
  // An auto margin entry stays auto, so a later step can still work it out.
  if (values && !Bfmt_EntryIsAuto(&values->entry[index])) {
    Bfmt_SetEntryPixels(&values->entry[index], std::max(Value(values, index), least));
  }
}

// ---- In-flow blocks ---------------------------------------------------------------------------

namespace {

// Steps 1 to 4 of the block resolution, shared by both forms.
void ResolveBlock(LayoutContext* context, const StyleReader* r, ArenaHandle box, int32_t cw, int32_t aw, int32_t ch,
                  BoxSides* margins, BoxSidesOutput* out) {
  // cw is the base for percentages, while aw is the room an auto width fills. The margins are
  // handed back apart from the record, and the callers store them in the block.
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  BoxModelValues v;
  Sty_ApplyEntries(v.entry, r, facts.zoomFactor);
  // Height limits resolve against the height base of the box, not the containing height.
  const StyleEntry minHeight = v.entry[BMV_MIN_HEIGHT], maxHeight = v.entry[BMV_MAX_HEIGHT];
  // The two height limits had to be copied before this call, because it overwrites their
  // percentages with pixels of ch.
  Bfmt_ResolveBoxPercents(&v, cw, ch);
  Bfmt_ApplySideLimits(context, r, 0, nullptr, nullptr, &v);
  for (int32_t i = BMV_MARGIN_TOP; i <= BMV_MARGIN_LEFT; ++i) {
    if (Bfmt_EntryIsAuto(&v.entry[i])) Bfmt_SetEntryPixels(&v.entry[i], 0);
  }
  *margins = {Value(&v, BMV_MARGIN_TOP), Value(&v, BMV_MARGIN_RIGHT), Value(&v, BMV_MARGIN_BOTTOM),
              Value(&v, BMV_MARGIN_LEFT)};
  StyleEntry* w = &v.entry[BMV_WIDTH];
  ResolvePercent(w, cw);
  out->widthAuto = !Bfmt_EntryIsNumeric(w);
  if (out->widthAuto) {
    // An auto width fills the room between the margins and still includes borders and paddings:
    // 600 available with margins 20 and 30 gives 550.
    out->width = Bfmt_Saturate(std::max<int64_t>(static_cast<int64_t>(aw) - margins->left - margins->right, 0));
  } else {
    out->width = ClampMinWins(Bfmt_EntryValue(w), Value(&v, BMV_MIN_WIDTH), Value(&v, BMV_MAX_WIDTH));
  }
  StyleEntry* h = &v.entry[BMV_HEIGHT];
  if (Bfmt_EntryIsNumeric(h)) {
    // The base is looked up only when a percentage needs it, since that can mean a walk up the
    // tree. An unknown base (-1) counts as 0.
    const int32_t percent = Bfmt_EntryIsPercent(h) || Bfmt_EntryIsPercent(&minHeight) || Bfmt_EntryIsPercent(&maxHeight);
    const int32_t base = percent ? std::max(Bfmt_PercentHeightBase(context, box, ch), 0) : 0;
    ResolvePercent(h, base);
    StyleEntry lo = minHeight, hi = maxHeight;
    if (Bfmt_EntryIsPercent(&lo)) ResolvePercent(&lo, base), v.entry[BMV_MIN_HEIGHT] = lo;
    if (Bfmt_EntryIsPercent(&hi)) ResolvePercent(&hi, base), v.entry[BMV_MAX_HEIGHT] = hi;
    const int32_t maxH = Bfmt_EntryIsNumeric(&v.entry[BMV_MAX_HEIGHT]) ? Value(&v, BMV_MAX_HEIGHT) : INT32_MAX;
    // The maximum is raised to the minimum again, because resolving the limits against the new
    // base may have changed their order.
    out->height = ClampMinWins(Bfmt_EntryValue(h), Value(&v, BMV_MIN_HEIGHT), std::max(maxH, Value(&v, BMV_MIN_HEIGHT)));
  } else {
    // Tells callers that the height follows from the content.
    out->height = -1;
  }
  out->borders = {Value(&v, BMV_BORDER_TOP), Value(&v, BMV_BORDER_RIGHT), Value(&v, BMV_BORDER_BOTTOM),
                  Value(&v, BMV_BORDER_LEFT)};
  out->paddings = {Value(&v, BMV_PADDING_TOP), Value(&v, BMV_PADDING_RIGHT), Value(&v, BMV_PADDING_BOTTOM),
                   Value(&v, BMV_PADDING_LEFT)};
}

}  // namespace

void Bfmt_ResolveBlockSides(LayoutContext* context, const StyleReader* r, ArenaHandle box, BoxSidesOutput* out,
                            int32_t containingWidth, int32_t availableWidth, int32_t containingHeight) {
  BoxSides margins;
  ResolveBlock(context, r, box, containingWidth, availableWidth, containingHeight, &margins, out);
  // Margins and width go into the block before fitting, because Bfmt_FitBlockWidth reads the
  // margins from the block and not from a parameter.
  StoreMargins(context, box, margins);
  if (BlockBox* b = Block(context, box)) b->width = out->width;
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  if (facts.zoomFlags & LAYOUT_ZOOM_SQUEEZE) Bfmt_FitBlockWidth(context, containingWidth, box, out);
}

void Bfmt_ResolveBlockSidesEx(LayoutContext* context, const StyleReader* r, ArenaHandle box, int32_t* widthOut,
                              StyleGroup* boxGroup, BoxSidesOutput* out, int32_t containingWidth,
                              int32_t containingHeight) {
  BoxSides margins;
  ResolveBlock(context, r, box, containingWidth, containingWidth, containingHeight, &margins, out);
  StoreMargins(context, box, margins);
  if (BlockBox* b = Block(context, box)) b->width = out->width;
  // The group gets zeros in the eight words from SGRP_BORDER_TOP on; the resolved borders and
  // paddings leave only through the output record. The height goes into both height words, -1
  // included.
  for (int32_t i = 0; i < 8; ++i) boxGroup->data[SGRP_BORDER_TOP + i] = 0;
  boxGroup->data[SGRP_HEIGHT] = out->height;
  boxGroup->data[SGRP_PERCENT_HEIGHT] = out->height;
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  if (facts.zoomFlags & LAYOUT_ZOOM_SQUEEZE) Bfmt_FitBlockWidth(context, containingWidth, box, out);
  // Taken after the fitting step, so the caller sees the narrowed width.
  if (widthOut) *widthOut = out->width;
}

// Makes margins, borders, paddings and width add up to the available width, then writes both
// margins and the width back as pixels. The return value is the content width, without borders and
// paddings. Percentages must be resolved beforehand.
int32_t Bfmt_ResolveHorizontalMargins(LayoutContext* context, ArenaHandle box, int32_t availableWidth, int32_t align,
                                      BoxModelValues* values, int32_t* widthAuto) {
  StyleEntry* e = values->entry;
  const BlockBox* b = Block(context, box);
  const int32_t borderBox = b && (b->flags & BLOCK_BORDER_BOX);
  const int32_t mrAuto = Bfmt_EntryIsAuto(&e[BMV_MARGIN_RIGHT]), mlAuto = Bfmt_EntryIsAuto(&e[BMV_MARGIN_LEFT]);
  // A numeric width of -1 is also taken as auto.
  const int32_t wAuto = !Bfmt_EntryIsNumeric(&e[BMV_WIDTH]) || Bfmt_EntryValue(&e[BMV_WIDTH]) == -1;
  if (widthAuto) *widthAuto = wAuto;
  const int64_t d = static_cast<int64_t>(Value(values, BMV_BORDER_LEFT)) + Value(values, BMV_BORDER_RIGHT) +
                    Value(values, BMV_PADDING_LEFT) + Value(values, BMV_PADDING_RIGHT);
  // With BLOCK_BORDER_BOX the width already contains borders and paddings, so they are not taken
  // off here but from the width at the end.
  const int64_t room = borderBox ? availableWidth : availableWidth - d;
  int64_t width = wAuto ? 0 : Value(values, BMV_WIDTH);
  int64_t ml = mlAuto ? 0 : Value(values, BMV_MARGIN_LEFT), mr = mrAuto ? 0 : Value(values, BMV_MARGIN_RIGHT);
  const int32_t autos = mrAuto + mlAuto + wAuto;
  // Nothing is auto, so spare room goes to the margins by alignment. With room 500, width 300 and
  // margins 10 and 10, 180 is left and centring makes both margins 100; an odd pixel goes to the
  // right.
  if (autos == 0) {
    const int64_t rest = room - width - ml - mr;
    if (rest >= 0) {
      int32_t to = align;
      // An unknown alignment falls back to the default text alignment. If that is none of the
      // three either, the spare room is not handed out.
      if (to != ALIGN_HINT_LEFT && to != ALIGN_HINT_RIGHT && to != ALIGN_HINT_CENTER) {
        const int32_t fallback =
            context->styles && context->styles->defaults ? static_cast<int32_t>(context->styles->defaults->textAlign)
                                                         : CSS_KW_LEFT;
        to = fallback == CSS_KW_CENTER ? ALIGN_HINT_CENTER
             : fallback == CSS_KW_LEFT ? ALIGN_HINT_LEFT
             : fallback == CSS_KW_RIGHT ? ALIGN_HINT_RIGHT
                                         : 0;
      }
      if (to == ALIGN_HINT_LEFT) mr += rest;
      else if (to == ALIGN_HINT_RIGHT) ml += rest;
      else if (to == ALIGN_HINT_CENTER) ml += rest / 2, mr += rest - rest / 2;
    } else {
      // The box is too wide, so the right margin absorbs the negative rest and the left edge stays
      // where it is.
      mr += rest;
    }
  } else if (autos == 1) {
    // A single auto value takes up the whole difference. A margin may become negative this way;
    // the width is raised to 0 further down.
    if (wAuto) width = room - ml - mr;
    else if (mlAuto) ml = room - width - mr;
    else mr = room - width - ml;
  } else if (!wAuto) {
    const int64_t rest = room - width - (mlAuto ? 0 : ml) - (mrAuto ? 0 : mr);
    if (mlAuto && mrAuto) {
      // Two auto margins centre the box but never go negative, so a box that is too wide starts at
      // the left edge.
      ml = std::max<int64_t>(rest / 2, 0);
      mr = std::max<int64_t>(rest - rest / 2, 0);
    } else if (mlAuto) {
      ml = std::max<int64_t>(rest, 0);
    } else {
      mr = std::max<int64_t>(rest, 0);
    }
  } else {
    // An auto width beside auto margins takes the room itself, and those margins count as 0.
    width = room - ml - mr;
  }
  if (borderBox) width -= d;
  width = std::max<int64_t>(width, 0);
  Bfmt_SetEntryPixels(&e[BMV_MARGIN_LEFT], Bfmt_Saturate(ml));
  Bfmt_SetEntryPixels(&e[BMV_MARGIN_RIGHT], Bfmt_Saturate(mr));
  Bfmt_SetEntryPixels(&e[BMV_WIDTH], Bfmt_Saturate(width));
  return Bfmt_Saturate(width);
}

// ---- Squeezing --------------------------------------------------------------------------------

int32_t Bfmt_SqueezeSides(LayoutContext* context, int32_t available, int32_t widthAuto, int32_t contentWidth,
                          int32_t budget, HorizontalSides* borders, HorizontalSides* paddings,
                          HorizontalSides* margins) {
  // What the sides may use together: the space beside the content, at most the budget. Margins
  // give way first, then paddings, then borders. With 100 available, content 70 and budget 50 the
  // room is 30; borders of 4 and paddings of 20 stay whole, and margins of 16 shrink to 6.
  int64_t room = std::max<int64_t>(std::min<int64_t>(static_cast<int64_t>(available) - contentWidth, budget), 0);
  const int64_t s1 = Sum(*borders), s2 = Sum(*paddings), s3 = Sum(*margins);
  // The left side takes its share (truncated), the right side the rest.
  const auto share = [](HorizontalSides* s, int64_t total, int64_t rest) {
    const int64_t left = total > 0 ? s->left * rest / total : 0;
    s->left = Bfmt_Saturate(left);
    s->right = Bfmt_Saturate(rest - left);
  };
  int32_t shrunk = 1;
  if (s1 > 0 && room < s1) {
    // Every non-zero border keeps a pixel when there is no room at all.
    if (room < 1) room = (borders->left > 0) + (borders->right > 0);
    // Borders are split in proportion, with at least one pixel for a non-zero left one: left 2 and
    // right 4 in a room of 3 become 1 and 2.
    const int64_t left = borders->left > 0 ? std::max<int64_t>(borders->left * room / s1, 1) : 0;
    borders->left = Bfmt_Saturate(left);
    borders->right = Bfmt_Saturate(std::max<int64_t>(room - left, 0));
    *paddings = {0, 0};
    *margins = {0, 0};
  } else if (s2 > 0 && room - s1 < s2) {
    share(paddings, s2, room - s1);
    *margins = {0, 0};
  } else if (s3 > 0 && room - s1 - s2 < s3) {
    share(margins, s3, room - s1 - s2);
  } else {
    shrunk = 0;
  }
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  // In strict mode any shrinking removes paddings and margins altogether, and the content gains
  // their space.
  if (shrunk && facts.strictSqueeze) {
    *paddings = {0, 0};
    *margins = {0, 0};
  }
  int64_t result = static_cast<int64_t>(available) - Sum(*borders) - Sum(*paddings) - Sum(*margins);
  // An auto width takes up whatever the sides leave; a specified one may shrink but not grow.
  if (!widthAuto) result = std::min<int64_t>(result, contentWidth);
  return Bfmt_Saturate(result);
}

namespace {

// The squeeze over a block's margins and the output record's borders and paddings.
int32_t SqueezeBlock(LayoutContext* context, int32_t available, ArenaHandle box, BoxSidesOutput* out, int32_t content,
                     int32_t budget) {
  // Collects sides from two places, margins from the block and the others from the record, and
  // writes each back where it came from. The returned value is the content width, while the stored
  // width includes borders and paddings.
  BlockBox* b = Block(context, box);
  HorizontalSides borders{out->borders.right, out->borders.left};
  HorizontalSides paddings{out->paddings.right, out->paddings.left};
  HorizontalSides margins{b ? b->growthOffset : 0, b ? b->marginLeft : 0};
  const int32_t result = Bfmt_SqueezeSides(context, available, out->widthAuto, std::max(content, 0), budget, &borders,
                                           &paddings, &margins);
  out->borders.right = borders.right, out->borders.left = borders.left;
  out->paddings.right = paddings.right, out->paddings.left = paddings.left;
  out->width = Bfmt_Saturate(static_cast<int64_t>(result) + Sum(borders) + Sum(paddings));
  if ((b = Block(context, box)) != nullptr) {
    b->growthOffset = margins.right;
    b->marginLeft = margins.left;
    b->width = out->width;
  }
  return result;
}

}  // namespace

int32_t Bfmt_FitBlockWidth(LayoutContext* context, int32_t available, ArenaHandle box, BoxSidesOutput* out) {
  // Negative margins are set to 0 in the block first, even when no squeezing follows. Returns the
  // content width.
  BlockBox* b = Block(context, box);
  if (b) {
    b->marginLeft = std::max(b->marginLeft, 0);
    b->growthOffset = std::max(b->growthOffset, 0);
  }
  const int64_t d = static_cast<int64_t>(out->borders.left) + out->borders.right + out->paddings.left +
                    out->paddings.right;
  const int64_t m = b ? static_cast<int64_t>(b->marginLeft) + b->growthOffset : 0;
  const int64_t content = out->width - d;
  // Nothing is squeezed when the available width is unknown (negative), or when the box fits and
  // its sides use at most half of it. With 400 available, width 300, borders and paddings 40 and
  // margins 20, the sides need 60 of the permitted 200 and the content width is 260.
  if (available < 0 || (out->width + m <= available && content >= 0 && d + m <= available / 2)) {
    return Bfmt_Saturate(content);
  }
  const int64_t budget = std::min<int64_t>(available / 2, d + m);
  return SqueezeBlock(context, available, box, out, Bfmt_Saturate(std::max<int64_t>(content, 0)),
                      Bfmt_Saturate(budget));
}

int32_t Bfmt_FitFloatWidth(LayoutContext* context, int32_t available, int32_t shrink, ArenaHandle box,
                           BoxSidesOutput* out) {
  const BlockBox* b = Block(context, box);
  const int64_t d = static_cast<int64_t>(out->borders.left) + out->borders.right + out->paddings.left +
                    out->paddings.right;
  const int64_t m = b ? static_cast<int64_t>(b->marginLeft) + b->growthOffset : 0;
  int64_t content = out->width - d;
  // A float that fits is left alone even with wide sides, unless shrink is set and the sides
  // exceed half the available width.
  const int32_t fits = out->width + m <= available;
  if (available < 0 || (fits && !(shrink && d + m > available / 2))) return Bfmt_Saturate(content);
  // When shrinking, the content asks for at least one line height of its text, which keeps the
  // sides from taking that space.
  if (shrink && b && b->flow) {
    content = std::max<int64_t>(content, Box_GetTextStyle(context, b->flow)->data[SGRP_LINE_HEIGHT]);
  }
  // The sides may take up to half the width, or all but the preferred content width when that
  // leaves the content more than it prefers.
  const int64_t preferred = out->preferredWidth;
  // With 300 available and sides of 200, half gives a budget of 150. If the content prefers only
  // 80, the budget grows to 220 and the sides can stay whole.
  int64_t budget = std::min<int64_t>(available / 2, d + m);
  if (available - budget > preferred) budget = available - preferred;
  const int32_t result = SqueezeBlock(context, available, box, out, Bfmt_Saturate(std::max<int64_t>(content, 0)),
                                      Bfmt_Saturate(budget));
  // A float's content doesn't grow past its preferred width, even when squeezing leaves more room.
  return Bfmt_Saturate(std::min<int64_t>(result, preferred));
}

// ---- Percentage height base -------------------------------------------------------------------

int32_t Bfmt_PercentHeightBase(LayoutContext* context, ArenaHandle box, int32_t fallback) {
  // Only reads the tree, so it suits measuring.
  return HeightBase(context, box, fallback, 0);
}

int32_t Bfmt_PercentHeightBaseMark(LayoutContext* context, ArenaHandle box, int32_t fallback) {
  // Same search, but it flags the wrappers crossed with WRAPPER_DEPENDS_ON_CONTAINER, recording
  // that the layout inside them relies on an outer height.
  return HeightBase(context, box, fallback, 1);
}
