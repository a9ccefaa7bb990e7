#include "layout/positioned.h"

#include <algorithm>
#include <cstring>

#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/format_writers.h"
#include "layout/layout_services.h"
#include "layout/style_group.h"
#include "layout/table_grid.h"
#include "layout/text_groups.h"
#include "style/style_getters.h"

namespace {

constexpr int32_t AXIS_ROUNDS = 8;  // min/max re-solves; two suffice when max >= min

int32_t IsAuto(const PositionedAxis* a, int32_t i) { return Bfmt_EntryIsAuto(&a->entry[i]); }
int64_t Get(const PositionedAxis* a, int32_t i) { return IsAuto(a, i) ? 0 : Bfmt_EntryValue(&a->entry[i]); }
void Set(PositionedAxis* a, int32_t i, int64_t value) { Bfmt_SetEntryPixels(&a->entry[i], Bfmt_Saturate(value)); }

// The size from what is left after the start offset; the end offset takes the rest.
void RuleX(PositionedAxis* a, int64_t room, int32_t minimum, int32_t maximum) {
  if (maximum < 0) {
    Set(a, AXIS_SIZE, -1);
    Set(a, AXIS_OFFSET_END, 0);
    return;
  }
  const int64_t os = Get(a, AXIS_OFFSET_START);
  const int64_t size = std::min<int64_t>(std::max<int64_t>(minimum, room - os), maximum);
  Set(a, AXIS_SIZE, size);
  Set(a, AXIS_OFFSET_END, room - os - size);
}

const int32_t kHorizontal[AXIS_ENTRIES] = {BMV_MARGIN_LEFT, BMV_MARGIN_RIGHT, BMV_WIDTH, BMV_LEFT, BMV_RIGHT};
const int32_t kVertical[AXIS_ENTRIES] = {BMV_MARGIN_TOP, BMV_MARGIN_BOTTOM, BMV_HEIGHT, BMV_TOP, BMV_BOTTOM};

// Solves, then clamps the size by the values' limits and solves again until it stays inside them.
void SolveClamped(PositionedAxis* axis, int32_t containing, int32_t base, int32_t minimum, int32_t maximum,
                  int32_t minSize, int32_t maxSize) {
  const PositionedAxis original = *axis;
  Bfmt_SolvePositionedAxis(containing, base, minimum, maximum, axis);
  int32_t changed = axis->changed;
  for (int32_t round = 0; round < AXIS_ROUNDS; ++round) {
    const int32_t size = Bfmt_EntryValue(&axis->entry[AXIS_SIZE]);
    int32_t clamped;
    if (size > maxSize) clamped = maxSize;
    else if (size >= 0 && size < minSize) clamped = minSize;
    else break;
    *axis = original;
    Bfmt_SetEntryPixels(&axis->entry[AXIS_SIZE], clamped);
    Bfmt_SolvePositionedAxis(containing, base, minimum, maximum, axis);
    changed |= axis->changed;
  }
  axis->changed = changed;
}

int32_t Limit(const BoxModelValues* v, int32_t i, int32_t none) {
  const StyleEntry* e = &v->entry[i];
  return Bfmt_EntryIsNumeric(e) ? Bfmt_EntryValue(e) : none;
}

int32_t Both(const BoxModelValues* v, int32_t a, int32_t b) {
  return Bfmt_EntryIsAuto(&v->entry[a]) && Bfmt_EntryIsAuto(&v->entry[b]);
}

int32_t Sides(const BoxModelValues* v, int32_t first, int32_t second) {
  return Bfmt_Saturate(static_cast<int64_t>(Limit(v, BMV_BORDER_TOP + first, 0)) + Limit(v, BMV_BORDER_TOP + second, 0) +
                       Limit(v, BMV_PADDING_TOP + first, 0) + Limit(v, BMV_PADDING_TOP + second, 0));
}

void Put(int32_t* out, int32_t value) {
  if (out) *out = value;
}

}  // namespace

void Bfmt_SolvePositionedAxis(int32_t containing, int32_t percentBase, int32_t minimum, int32_t maximum,
                              PositionedAxis* a) {
  a->changed = 0;
  for (int32_t i = 0; i < AXIS_ENTRIES; ++i) {
    StyleEntry* e = &a->entry[i];
    if (Bfmt_EntryIsNumeric(e) && Bfmt_EntryIsPercent(e)) {
      Bfmt_SetEntryPixels(e, Bfmt_PercentOf(percentBase, Bfmt_EntryValue(e)));
      a->changed = 1;
    }
  }
  const int32_t osAuto = IsAuto(a, AXIS_OFFSET_START), sAuto = IsAuto(a, AXIS_SIZE), oeAuto = IsAuto(a, AXIS_OFFSET_END);
  const int64_t L = containing;
  if (osAuto && sAuto && oeAuto) {
    Set(a, AXIS_OFFSET_START, 0);
    RuleX(a, L, minimum, maximum);
    return;
  }
  if (!osAuto && !sAuto && !oeAuto) {
    const int64_t rest = L - Get(a, AXIS_OFFSET_END) - Get(a, AXIS_OFFSET_START) - Get(a, AXIS_SIZE);
    a->changed = 1;
    const int32_t msAuto = IsAuto(a, AXIS_MARGIN_START), meAuto = IsAuto(a, AXIS_MARGIN_END);
    if (msAuto && meAuto) {
      Set(a, AXIS_MARGIN_START, rest / 2);
      Set(a, AXIS_MARGIN_END, rest - rest / 2);
    } else if (msAuto) {
      Set(a, AXIS_MARGIN_START, rest);
    } else {
      Set(a, AXIS_MARGIN_START, 0);
      Set(a, AXIS_MARGIN_END, rest);
    }
    return;
  }
  for (int32_t i : {AXIS_MARGIN_START, AXIS_MARGIN_END}) {
    if (IsAuto(a, i)) Set(a, i, 0);
  }
  const int64_t room = L - Get(a, AXIS_MARGIN_END) - Get(a, AXIS_MARGIN_START);
  const int64_t os = Get(a, AXIS_OFFSET_START), size = Get(a, AXIS_SIZE), oe = Get(a, AXIS_OFFSET_END);
  if (osAuto && sAuto) {
    if (maximum < 0) {
      Set(a, AXIS_SIZE, -1);
      Set(a, AXIS_OFFSET_START, 0);
      a->changed = 1;
    } else {
      const int64_t s = std::min<int64_t>(std::max<int64_t>(minimum, room - oe), maximum);
      Set(a, AXIS_SIZE, s);
      Set(a, AXIS_OFFSET_START, room - oe - s);
    }
  } else if (osAuto && oeAuto) {
    const int64_t rest = std::max<int64_t>(room - size, 0);
    Set(a, AXIS_OFFSET_START, rest / 2);
    Set(a, AXIS_OFFSET_END, rest - rest / 2);
  } else if (osAuto) {
    Set(a, AXIS_OFFSET_START, room - oe - size);
    a->changed = 1;
  } else if (sAuto && oeAuto) {
    RuleX(a, room, minimum, maximum);
  } else if (sAuto) {
    Set(a, AXIS_SIZE, std::max<int64_t>(room - oe - os, 0));
    a->changed = 1;
  } else {
    Set(a, AXIS_OFFSET_END, std::max<int64_t>(room - os - size, 0));
  }
}

void Bfmt_LoadAxes(const BoxModelValues* values, PositionedAxis* horizontal, PositionedAxis* vertical) {
  for (int32_t i = 0; i < AXIS_ENTRIES; ++i) {
    horizontal->entry[i] = values->entry[kHorizontal[i]];
    vertical->entry[i] = values->entry[kVertical[i]];
  }
  horizontal->changed = vertical->changed = 0;
}

void Bfmt_StoreSolvedAxes(const PositionedAxis* horizontal, const PositionedAxis* vertical, BoxModelValues* values) {
  for (int32_t i = 0; i < AXIS_ENTRIES; ++i) {
    values->entry[kHorizontal[i]] = horizontal->entry[i];
    values->entry[kVertical[i]] = vertical->entry[i];
  }
}

void Bfmt_ResolvePositionedBox(LayoutContext* context, const StyleReader* r, int32_t containingWidth, int32_t minimum,
                               int32_t maximum, int32_t containingHeight, BoxModelValues* values,
                               int32_t* horizontalAuto, int32_t* verticalAuto, int32_t* changed) {
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  Sty_ApplyEntries(values->entry, r, facts.zoomFactor);
  int32_t any = Bfmt_ResolveBoxPercents(values, containingWidth, containingHeight);
  Put(horizontalAuto, Both(values, BMV_LEFT, BMV_RIGHT));
  Put(verticalAuto, Both(values, BMV_TOP, BMV_BOTTOM));
  PositionedAxis h, v;
  Bfmt_LoadAxes(values, &h, &v);
  const int32_t width = Bfmt_Saturate(static_cast<int64_t>(containingWidth) - Sides(values, 1, 3));
  const int32_t height = Bfmt_Saturate(static_cast<int64_t>(containingHeight) - Sides(values, 0, 2));
  SolveClamped(&h, width, containingWidth, minimum, maximum, Limit(values, BMV_MIN_WIDTH, 0),
               Limit(values, BMV_MAX_WIDTH, INT32_MAX));
  SolveClamped(&v, height, containingHeight, -1, -1, Limit(values, BMV_MIN_HEIGHT, 0),
               Limit(values, BMV_MAX_HEIGHT, INT32_MAX));
  Bfmt_StoreSolvedAxes(&h, &v, values);
  any |= h.changed | v.changed;
  if (changed) *changed |= any;
}

void Bfmt_ResolveAbsoluteBox(LayoutContext* context, const StyleReader* r, ArenaHandle containing,
                             const StyleGroup* g, int32_t minimum, int32_t maximum, BoxModelValues* values,
                             int32_t* horizontalAuto, int32_t* verticalAuto, int32_t* changed, int32_t* widthAuto) {
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  int32_t bw = 0, bh = 0, content = -1, code = 0, marginLeft = 0, marginTop = 0, marginBottom = 0;
  if (Box_IsKind(context, containing, BOX_BLOCK)) {
    const BlockBox* b = Box_As<BlockBox>(context, containing);
    bw = b->width, bh = b->height, content = b->contentWidth, code = b->code;
    marginLeft = b->marginLeft, marginTop = b->marginTop, marginBottom = b->marginBottom;
  }
  const int32_t* d = g->data;
  const int64_t hEdges = static_cast<int64_t>(d[SGRP_BORDER_TOP + 1]) + d[SGRP_BORDER_TOP + 3];
  const int64_t hPad = static_cast<int64_t>(d[SGRP_PADDING_TOP + 1]) + d[SGRP_PADDING_TOP + 3];
  const int64_t vEdges = static_cast<int64_t>(d[SGRP_BORDER_TOP]) + d[SGRP_BORDER_TOP + 2];
  const int64_t contentWidth = content >= 0 ? content : bw - hEdges - hPad;
  const int32_t cw = Bfmt_Saturate(std::max<int64_t>(contentWidth + hPad, 0));
  int32_t ch = Bfmt_Saturate(std::max<int64_t>(static_cast<int64_t>(bh) - vEdges, 0));
  if (code == BLOCK_CODE_ROOT) {
    ch = Bfmt_Saturate(std::max<int64_t>(static_cast<int64_t>(facts.layoutHeight) - vEdges - marginTop - marginBottom, 0));
  }
  Sty_ApplyEntries(values->entry, r, facts.zoomFactor);
  int32_t any = Bfmt_ResolveBoxPercents(values, cw, ch);
  Put(horizontalAuto, Both(values, BMV_LEFT, BMV_RIGHT));
  Put(verticalAuto, Both(values, BMV_TOP, BMV_BOTTOM));
  Put(widthAuto, Bfmt_EntryIsAuto(&values->entry[BMV_WIDTH]));
  PositionedAxis h, v;
  Bfmt_LoadAxes(values, &h, &v);
  SolveClamped(&h, cw, cw, minimum, maximum, Limit(values, BMV_MIN_WIDTH, 0), Limit(values, BMV_MAX_WIDTH, INT32_MAX));
  SolveClamped(&v, ch, ch, -1, -1, Limit(values, BMV_MIN_HEIGHT, 0), Limit(values, BMV_MAX_HEIGHT, INT32_MAX));
  Bfmt_StoreSolvedAxes(&h, &v, values);
  StyleEntry* left = &values->entry[BMV_LEFT];
  StyleEntry* top = &values->entry[BMV_TOP];
  if (Bfmt_EntryIsNumeric(left)) {
    Bfmt_SetEntryPixels(left, Bfmt_Saturate(static_cast<int64_t>(Bfmt_EntryValue(left)) + marginLeft + d[SGRP_BORDER_TOP + 3]));
  }
  if (Bfmt_EntryIsNumeric(top)) {
    Bfmt_SetEntryPixels(top, Bfmt_Saturate(static_cast<int64_t>(Bfmt_EntryValue(top)) + marginTop + d[SGRP_BORDER_TOP]));
  }
  any |= h.changed | v.changed;
  if (changed) *changed |= any;
}

void Bfmt_ResolveContentSizedBox(LayoutContext* context, const StyleReader* r, const ContentSize* content,
                                 int32_t containingWidth, int32_t containingHeight, BoxModelValues* values,
                                 int32_t* horizontalAuto, int32_t* verticalAuto, int32_t* changed) {
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  BoxModelValues styled;
  Sty_ApplyEntries(styled.entry, r, facts.zoomFactor);
  Sty_ApplyEntries(values->entry, nullptr, facts.zoomFactor);
  for (int32_t i = BMV_LEFT; i <= BMV_BOTTOM; ++i) values->entry[i] = styled.entry[i];
  Bfmt_SetEntryPixels(&values->entry[BMV_WIDTH],
                      Bfmt_Saturate(static_cast<int64_t>(content->width) + content->horizontalSides));
  Bfmt_SetEntryPixels(&values->entry[BMV_HEIGHT],
                      Bfmt_Saturate(static_cast<int64_t>(content->height) + content->verticalSides));
  Put(horizontalAuto, Both(values, BMV_LEFT, BMV_RIGHT));
  Put(verticalAuto, Both(values, BMV_TOP, BMV_BOTTOM));
  PositionedAxis h, v;
  Bfmt_LoadAxes(values, &h, &v);
  Bfmt_SolvePositionedAxis(containingWidth, containingWidth, -1, -1, &h);
  Bfmt_SolvePositionedAxis(containingHeight, containingHeight, -1, -1, &v);
  Bfmt_StoreSolvedAxes(&h, &v, values);
  if (changed) *changed |= h.changed | v.changed;
}

void Bfmt_SetStaticPosition(LayoutContext* context, PositionRecord* record, ArenaHandle containing, int32_t x,
                            int32_t y, int32_t keepOwnX, int32_t keepOwnY) {
  const StyleGroup* g = containing ? Box_GetBlockStyle(context, containing) : nullptr;
  // A referenced block keeps its own position, relative to its parent.
  const auto own = [context](ArenaHandle box, int32_t field, int32_t* value, ArenaHandle* reference) {
    *value = Box_IsKind(context, box, BOX_BLOCK) ? Box_GetField(context, box, field) : 0;
    *reference = Box_ParentOf(context, box);
  };
  if (keepOwnX) {
    own(record->staticXBox, 4, &record->staticX, &record->staticXBox);
  } else {
    record->staticX = Bfmt_Saturate(static_cast<int64_t>(x) + (g ? g->data[SGRP_BORDER_TOP + 3] : 0));
    record->staticXBox = 0;
  }
  if (keepOwnY) {
    own(record->staticYBox, 5, &record->staticY, &record->staticYBox);
  } else {
    record->staticY = Bfmt_Saturate(static_cast<int64_t>(y) + (g ? g->data[SGRP_BORDER_TOP] : 0));
    record->staticYBox = 0;
  }
}

void Bfmt_PlaceByBottomOffset(LayoutContext* context, ArenaHandle box, PositionRecord* record) {
  if (!Box_IsKind(context, box, BOX_BLOCK)) return;
  const ArenaHandle parent = Box_ParentOf(context, box);
  if (parent && Box_GetBlockStyle(context, parent)->data[SGRP_HEIGHT] >= 0 && Box_IsKind(context, parent, BOX_BLOCK)) {
    return;
  }
  const ArenaHandle node = Box_As<BlockBox>(context, box)->element;
  if (!node || !context->styles) return;
  ArenaHandle computed = Box_As<ElementNodeBox>(context, node)->computed;
  StyleReader reader;
  Sty_BeginPeek(&reader, &computed, context->styles);
  const StyleEntry* top = Sty_FindEntry(&reader, STYLE_PROP_TOP);
  const StyleEntry* bottom = Sty_FindEntry(&reader, STYLE_PROP_BOTTOM);
  if ((top && !Bfmt_EntryIsAuto(top)) || !bottom || !Bfmt_EntryIsNumeric(bottom)) return;
  int32_t h = 0;
  ArenaHandle k = 0;
  Bfmt_ContainingSizeByKind(context, node, nullptr, &h, &k);
  int32_t offset = Bfmt_EntryValue(bottom);
  const int32_t unit = bottom->flags & STYLE_FLAG_UNIT_MASK;
  if (unit == STYLE_UNIT_PERCENT) offset = Bfmt_PercentOf(h, offset);
  else if (unit != STYLE_UNIT_PX) offset = 0;
  const BlockBox* b = Box_As<BlockBox>(context, box);
  const int32_t kTop = k ? Box_GetBlockStyle(context, k)->data[SGRP_BORDER_TOP] : 0;
  record->staticY = Bfmt_Saturate(static_cast<int64_t>(h) + kTop - b->marginBottom - b->marginTop - b->height - offset);
}

// ---- Used values of a positioned block and its placement --------------------------------------------

namespace {

// A positioned block's values solved against its containing block: the block's padding box for an
// absolute box (the initial containing block when no ancestor is positioned), the viewport for a fixed
// one. An auto width takes the room the offsets leave, as shrink-to-fit does for content wider than
// that room.
struct PositionedUse {
  ArenaHandle block, wrapper, containing;
  int32_t containingWidth, containingHeight;
  int32_t horizontalAuto, verticalAuto;
  int32_t textIndent;     // pixels, a percentage of the containing width
  BoxModelValues styled;  // as specified: which offsets are auto
  BoxModelValues used;    // solved
};

// How an auto width is solved: as the room the offsets leave (both offsets given), or shrink-to-fit
// (CSS 2.1 10.3.7) between the content's measured minimum and preferred widths, or kept at the width
// the block was laid out at (its placement when the walk leaves it).
enum ShrinkMode { SHRINK_MEASURE, SHRINK_KEEP };

// The horizontal margins, borders and paddings of the solved values.
int64_t HorizontalSides(const BoxModelValues* v) {
  int64_t sum = 0;
  for (int32_t i : {BMV_MARGIN_LEFT, BMV_MARGIN_RIGHT, BMV_BORDER_LEFT, BMV_BORDER_RIGHT, BMV_PADDING_LEFT,
                    BMV_PADDING_RIGHT}) {
    sum += std::max(Limit(v, i, 0), 0);
  }
  return sum;
}

// The measured minimum and preferred widths of the wrapper's content (the block's margin box); 0
// when the measure fails. A measure kept from before is not trusted: the content may have changed.
int32_t MeasureWrapper(LayoutContext* context, ArenaHandle wrapper, int32_t* preferred, int32_t* minimum) {
  const int32_t role = Box_As<WrapperBox>(context, wrapper)->role;
  Box_As<WrapperBox>(context, wrapper)->role = role & ~MEASURE_CACHED;
  const int32_t ok = Tbl_MeasureContent(context, wrapper, preferred, minimum, nullptr, nullptr);
  Box_As<WrapperBox>(context, wrapper)->role = role;
  return ok;
}

int32_t SolveUse(LayoutContext* context, ArenaHandle block, PositionedUse* u, ShrinkMode shrink) {
  if (!Box_IsKind(context, block, BOX_BLOCK) || !context->styles) return 0;
  const ArenaHandle wrapper = Box_ParentOf(context, block);
  if (!Box_IsKind(context, wrapper, BOX_WRAPPER)) return 0;
  const int32_t mode = Box_As<WrapperBox>(context, wrapper)->role & WRAPPER_ROLE_MASK;
  if (mode != WRAPPER_ABSOLUTE && mode != WRAPPER_FIXED) return 0;
  const ArenaHandle node = Box_As<BlockBox>(context, block)->element;
  if (!Box_IsKind(context, node, BOX_ELEMENT)) return 0;
  ArenaHandle computed = Box_As<ElementNodeBox>(context, node)->computed;
  if (!computed) return 0;
  u->block = block;
  u->wrapper = wrapper;
  Bfmt_PositionedContainingSize(context, wrapper, &u->containingWidth, &u->containingHeight, &u->containing);
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  StyleReader reader;
  Sty_BeginPeek(&reader, &computed, context->styles);
  Sty_ApplyEntries(u->styled.entry, &reader, facts.zoomFactor);
  Sty_EndRead(&reader);
  Sty_BeginPeek(&reader, &computed, context->styles);
  u->textIndent = Bfmt_ResolveTextIndent(&reader, u->containingWidth);
  int32_t changed = 0;
  // A positioned replaced element's block is as large as its replaced box's margin box: the box in
  // its line has the margins, borders and paddings.
  if (const ArenaHandle replaced = Box_OwnReplacedBox(context, block, nullptr)) {
    Bfmt_ComputeReplacedBox(context, node, replaced);
    const ReplacedBox* r = Box_As<ReplacedBox>(context, replaced);
    const ContentSize content{std::max(r->width, 0), std::max(r->height, 0), 0, 0};
    Bfmt_ResolveContentSizedBox(context, &reader, &content, u->containingWidth, u->containingHeight, &u->used,
                                &u->horizontalAuto, &u->verticalAuto, &changed);
    Sty_EndRead(&reader);
    return 1;
  }
  Bfmt_ResolvePositionedBox(context, &reader, u->containingWidth, 0, INT32_MAX, u->containingHeight, &u->used,
                            &u->horizontalAuto, &u->verticalAuto, &changed);
  Sty_EndRead(&reader);
  // An auto width with an auto left or right offset shrinks to fit its content.
  const bool shrinks = Bfmt_EntryIsAuto(&u->styled.entry[BMV_WIDTH]) &&
                       (Bfmt_EntryIsAuto(&u->styled.entry[BMV_LEFT]) || Bfmt_EntryIsAuto(&u->styled.entry[BMV_RIGHT]));
  if (!shrinks) return 1;
  int32_t minimum = 0, maximum = 0;
  if (shrink == SHRINK_KEEP) {
    minimum = maximum = std::max(Box_As<BlockBox>(context, block)->contentWidth, 0);
  } else {
    int32_t preferred = 0, least = 0;
    if (!MeasureWrapper(context, wrapper, &preferred, &least)) return 1;
    const int64_t sides = HorizontalSides(&u->used);
    minimum = Bfmt_Saturate(std::max<int64_t>(least - sides, 0));
    maximum = Bfmt_Saturate(std::max<int64_t>(preferred - sides, minimum));
  }
  Sty_BeginPeek(&reader, &computed, context->styles);
  Bfmt_ResolvePositionedBox(context, &reader, u->containingWidth, minimum, maximum, u->containingHeight, &u->used,
                            &u->horizontalAuto, &u->verticalAuto, &changed);
  Sty_EndRead(&reader);
  return 1;
}

// The start offset of an axis, from the containing block's padding edge to the box's margin edge. A
// height left to the content (-1 from the solver) is known only once the walk has laid the content
// out, so a box placed by its end offset alone is placed from the end with its laid-out outer size.
int32_t StartOffset(const PositionedUse* u, int32_t startEntry, int32_t endEntry, int32_t sizeEntry,
                    int32_t containing, int64_t outer) {
  const int64_t start = Limit(&u->used, startEntry, 0);
  if (Limit(&u->used, sizeEntry, -1) >= 0 || !Bfmt_EntryIsAuto(&u->styled.entry[startEntry]) ||
      Bfmt_EntryIsAuto(&u->styled.entry[endEntry])) {
    return Bfmt_Saturate(start);
  }
  return Bfmt_Saturate(static_cast<int64_t>(containing) - Limit(&u->used, endEntry, 0) - outer);
}

void StoreMargins(LayoutContext* context, const PositionedUse* u) {
  BlockBox* b = Box_As<BlockBox>(context, u->block);
  b->marginTop = Limit(&u->used, BMV_MARGIN_TOP, 0);
  b->marginBottom = Limit(&u->used, BMV_MARGIN_BOTTOM, 0);
  b->marginLeft = Limit(&u->used, BMV_MARGIN_LEFT, 0);
  b->growthOffset = Limit(&u->used, BMV_MARGIN_RIGHT, 0);
}

}  // namespace

// When block layout enters the block: its content width, margins and box group (borders, paddings,
// a height the style or both vertical offsets fix, the limits), so its content lays out at its size.
int32_t Bfmt_ResolvePositioned(LayoutContext* context, ArenaHandle node) {
  if (!Box_IsKind(context, node, BOX_ELEMENT)) return 1;
  return Bfmt_ResolvePositionedBlock(context, Box_As<ElementNodeBox>(context, node)->principalBox);
}

int32_t Bfmt_ResolvePositionedBlock(LayoutContext* context, ArenaHandle block) {
  PositionedUse u;
  if (!SolveUse(context, block, &u, SHRINK_MEASURE)) return 1;
  const BoxModelValues& v = u.used;
  StoreMargins(context, &u);
  // A box placed by an offset follows its containing block: the block's end lays its layer out again.
  WrapperBox* w = Box_As<WrapperBox>(context, u.wrapper);
  if ((w->role & WRAPPER_ROLE_MASK) == WRAPPER_ABSOLUTE && !(u.horizontalAuto && u.verticalAuto)) {
    w->role |= WRAPPER_ANCHORED_LAYER;
  }
  StyleGroup copy;
  Bfmt_CopyStyleGroup(context, Box_As<BlockBox>(context, u.block)->boxGroup, &copy, STYLE_GROUP_BOX);
  for (int32_t side = 0; side < 4; ++side) {
    copy.data[SGRP_BORDER_TOP + side] = std::max(Limit(&v, BMV_BORDER_TOP + side, 0), 0);
    copy.data[SGRP_PADDING_TOP + side] = std::max(Limit(&v, BMV_PADDING_TOP + side, 0), 0);
  }
  // Under border-box sizing a width or height the style gives (and its limits) measures the border
  // box: the block keeps it less its borders and paddings, never below 0. A width the offsets or the
  // content decide is a content width already.
  const bool borderBox = (Box_As<BlockBox>(context, u.block)->flags & BLOCK_BORDER_BOX) != 0;
  const int64_t across = static_cast<int64_t>(copy.data[SGRP_BORDER_TOP + 1]) + copy.data[SGRP_BORDER_TOP + 3] +
                         copy.data[SGRP_PADDING_TOP + 1] + copy.data[SGRP_PADDING_TOP + 3];
  const int64_t down = static_cast<int64_t>(copy.data[SGRP_BORDER_TOP]) + copy.data[SGRP_BORDER_TOP + 2] +
                       copy.data[SGRP_PADDING_TOP] + copy.data[SGRP_PADDING_TOP + 2];
  auto content = [borderBox](int32_t value, int64_t sides) {
    return borderBox && value >= 0 && value != INT32_MAX ? Bfmt_Saturate(std::max<int64_t>(value - sides, 0)) : value;
  };
  const bool widthGiven = !Bfmt_EntryIsAuto(&u.styled.entry[BMV_WIDTH]);
  const bool heightGiven = !Bfmt_EntryIsAuto(&u.styled.entry[BMV_HEIGHT]);
  const int32_t width = std::max(Limit(&v, BMV_WIDTH, 0), 0);
  Box_As<BlockBox>(context, u.block)->contentWidth = widthGiven ? content(width, across) : width;
  const int32_t height = Limit(&v, BMV_HEIGHT, -1);
  copy.data[SGRP_HEIGHT] = height < 0 ? -1 : heightGiven ? content(height, down) : height;
  copy.data[SGRP_PERCENT_HEIGHT] = copy.data[SGRP_HEIGHT];
  copy.data[SGRP_TEXT_INDENT] = u.textIndent;
  copy.data[SGRP_MIN_WIDTH] = content(std::max(Limit(&v, BMV_MIN_WIDTH, 0), 0), across);
  copy.data[SGRP_MAX_WIDTH] = content(
      Limit(&v, BMV_MAX_WIDTH, INT32_MAX) >= 0 ? Limit(&v, BMV_MAX_WIDTH, INT32_MAX) : INT32_MAX, across);
  copy.data[SGRP_MIN_HEIGHT] = content(std::max(Limit(&v, BMV_MIN_HEIGHT, 0), 0), down);
  copy.data[SGRP_MAX_HEIGHT] = content(
      Limit(&v, BMV_MAX_HEIGHT, INT32_MAX) >= 0 ? Limit(&v, BMV_MAX_HEIGHT, INT32_MAX) : INT32_MAX, down);
  ArenaHandle slot = Box_As<BlockBox>(context, u.block)->boxGroup;
  Bfmt_InternStyleGroup(context, &slot, &copy);
  Box_As<BlockBox>(context, u.block)->boxGroup = slot;
  // An interned copy that is not the default and got no handle ran out of memory.
  StyleGroup fresh;
  Bfmt_CopyStyleGroup(context, 0, &fresh, STYLE_GROUP_BOX);
  if (!slot && std::memcmp(fresh.data, copy.data, sizeof(copy.data)) != 0) return 0;
  return 1;
}

// When the walk leaves the wrapper the block has its laid-out size; the offsets are solved again
// against the containing block as it is now and give the wrapper's position in its containing box.
// Both offsets of an axis auto leave the box at its static position, which the wrapper names through
// its anchor in the flow, so that the position follows the flow.
int32_t Bfmt_PlacePositioned(LayoutContext* context, ArenaHandle wrapper) {
  if (!Box_IsKind(context, wrapper, BOX_WRAPPER)) return 1;
  PositionedUse u;
  if (!SolveUse(context, Box_FirstChildOf(context, wrapper), &u, SHRINK_KEEP) || u.wrapper != wrapper) return 1;
  StoreMargins(context, &u);
  BlockBox* b = Box_As<BlockBox>(context, u.block);
  b->x = b->marginLeft;
  b->y = b->marginTop;
  const int64_t outerWidth = static_cast<int64_t>(b->width) + b->marginLeft + b->growthOffset;
  const int64_t outerHeight = static_cast<int64_t>(b->height) + b->marginTop + b->marginBottom;
  const StyleGroup* kg = u.containing ? Box_GetBlockStyle(context, u.containing) : nullptr;
  const int64_t kLeft = kg ? kg->data[SGRP_BORDER_TOP + 3] : 0, kTop = kg ? kg->data[SGRP_BORDER_TOP] : 0;
  WrapperBox* w = Box_As<WrapperBox>(context, wrapper);
  const ArenaHandle anchor = w->anchor;
  if (u.horizontalAuto && anchor) {
    w->layout4 = 0;
    w->layout7 = static_cast<int32_t>(anchor);
  } else {
    w->layout4 = Bfmt_Saturate(kLeft + StartOffset(&u, BMV_LEFT, BMV_RIGHT, BMV_WIDTH, u.containingWidth, outerWidth));
    w->layout7 = 0;
  }
  if (u.verticalAuto && anchor) {
    w->layout5 = 0;
    w->layout8 = static_cast<int32_t>(anchor);
  } else {
    w->layout5 = Bfmt_Saturate(kTop + StartOffset(&u, BMV_TOP, BMV_BOTTOM, BMV_HEIGHT, u.containingHeight, outerHeight));
    w->layout8 = 0;
  }
  return 1;
}
