// The table writers: the table, table block, cell, caption and column fields that table layout
// reads (table_grid.h), from each element's computed style.
//
// Style time fills what depends on the style alone (the table's borders, paddings, spacing,
// layout keyword and alignment; the cell's flags and sides; the caption's sides; a column's
// width). Layout time resolves what needs a containing width: the table's width when block layout
// enters its block, and the content width of a cell or caption block from the width table layout
// gave its cell or caption. Lengths are the zoom-scaled values of the style readers. Engine thread
// only.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "layout/block_layout.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/format_writers.h"
#include "layout/layout_driver.h"
#include "layout/layout_services.h"
#include "layout/style_group.h"
#include "layout/table_grid.h"
#include "style/style_getters.h"
#include "style/style_vocab.h"

namespace {

constexpr int32_t kBoxSizingBorderBox = 20;

// The computed style of an element node, opened for reading, with its box-model entries.
struct OpenStyle {
  StyleReader reader{};
  BoxModelValues values{};
  bool open = false;

  OpenStyle(LayoutContext* c, ArenaHandle node) {
    if (!c->styles || !Box_IsKind(c, node, BOX_ELEMENT)) return;
    ArenaHandle computed = Box_As<ElementNodeBox>(c, node)->computed;
    if (!computed) return;
    LayoutSizingFacts facts;
    Bfmt_GetSizingFacts(c, &facts);
    Sty_BeginRead(&reader, &computed, c->styles);
    Sty_ApplyEntries(values.entry, &reader, facts.zoomFactor);
    open = true;
  }
  ~OpenStyle() {
    if (open) Sty_EndRead(&reader);
  }
  OpenStyle(const OpenStyle&) = delete;
  OpenStyle& operator=(const OpenStyle&) = delete;

  const StyleEntry* Entry(int32_t i) const { return &values.entry[i]; }
  bool Percent(int32_t i) const { return Bfmt_EntryIsNumeric(Entry(i)) && Bfmt_EntryIsPercent(Entry(i)); }
  bool Auto(int32_t i) const { return Bfmt_EntryIsAuto(Entry(i)) || !Bfmt_EntryIsNumeric(Entry(i)); }
  // A length in pixels, the fallback for auto, a percentage or a negative value.
  int32_t Pixels(int32_t i, int32_t fallback = 0) const {
    const StyleEntry* e = Entry(i);
    if (!Bfmt_EntryIsNumeric(e) || Bfmt_EntryIsPercent(e) || Bfmt_EntryValue(e) < 0) return fallback;
    return Bfmt_EntryValue(e);
  }
  // A border width: 0 under border style none or hidden.
  int32_t Border(int32_t side) const {
    const int32_t style = Entry(BMV_BORDER_STYLE_TOP + side)->code;
    return style == CSS_KW_NONE || style == CSS_KW_HIDDEN ? 0 : Pixels(BMV_BORDER_TOP + side);
  }
};

ArenaHandle PrincipalBox(LayoutContext* c, ArenaHandle node) {
  return Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node)->principalBox : 0;
}

// The table box of a table element: the first child of its table block.
ArenaHandle TableBoxOf(LayoutContext* c, ArenaHandle node) {
  const ArenaHandle block = PrincipalBox(c, node);
  const ArenaHandle table = block ? Box_FirstChildOf(c, block) : 0;
  return Box_IsKind(c, table, BOX_TABLE) ? table : 0;
}

// The cell or caption box above an element's content block (content block, wrapper, part).
ArenaHandle PartOf(LayoutContext* c, ArenaHandle node, uint32_t kind) {
  const ArenaHandle block = PrincipalBox(c, node);
  const ArenaHandle part = block ? Box_ParentOf(c, Box_ParentOf(c, block)) : 0;
  return Box_IsKind(c, part, kind) ? part : 0;
}

// The text-align of the element the table's block sits in, 0 when it has none.
int32_t ParentTextAlign(LayoutContext* c, ArenaHandle tableBlock) {
  const ArenaHandle parent = Box_ParentOf(c, tableBlock);
  const ArenaHandle element = parent && Box_IsKind(c, parent, BOX_BLOCK) ? Box_GetBlockElementNode(c, parent) : 0;
  OpenStyle s(c, element);
  return s.open ? Sty_GetTextAlign(&s.reader) : 0;
}

// Interns a cell's group or decoration copy into its slot. The box tree's pages move at every
// allocation: the slot is interned locally, then stored. No handle stands for the kind's default,
// so an empty slot is a failure only when the copy differs from it (memory ran out).
int32_t InternCellGroup(LayoutContext* c, ArenaHandle cell, bool decoration, StyleGroup* copy) {
  ArenaHandle slot = decoration ? Box_As<CellBox>(c, cell)->decoGroup : Box_As<CellBox>(c, cell)->cellGroup;
  Bfmt_InternStyleGroup(c, &slot, copy);
  CellBox* box = Box_As<CellBox>(c, cell);
  (decoration ? box->decoGroup : box->cellGroup) = slot;
  if (slot) return 1;
  StyleGroup fresh{};
  Bfmt_CopyStyleGroup(c, 0, &fresh, copy->kind);
  return std::memcmp(fresh.data, copy->data, sizeof(copy->data)) == 0;
}

}  // namespace

int32_t Bfmt_ComputeTableGroups(LayoutContext* context, ArenaHandle node) {
  LayoutContext* c = context;
  const ArenaHandle table = TableBoxOf(c, node);
  if (!table) return 1;
  OpenStyle s(c, node);
  if (!s.open) return 1;
  auto set = [&](int32_t field, int32_t value) { Box_SetField(c, table, field, value); };
  // Auto and percentage widths are automatic; the layout-time writer stores the resolved width.
  const bool widthAuto = s.Auto(BMV_WIDTH);
  const bool automatic = widthAuto || s.Percent(BMV_WIDTH);
  set(TABLE_FIELD_WIDTH_AUTOMATIC, automatic ? 1 : 0);
  set(TABLE_FIELD_SPECIFIED_WIDTH, automatic ? 0 : s.Pixels(BMV_WIDTH));
  set(TABLE_FIELD_SPECIFIED_HEIGHT, s.Pixels(BMV_HEIGHT, -1));
  for (int32_t side = 0; side < 4; ++side) {
    set(TABLE_FIELD_BORDER_TOP + side, s.Border(side));
    set(TABLE_FIELD_PADDING_TOP + side, s.Pixels(BMV_PADDING_TOP + side));
    set(TABLE_FIELD_BORDER_STYLE_TOP + side, s.Entry(BMV_BORDER_STYLE_TOP + side)->code);
  }
  const int32_t collapse = Sty_GetBorderCollapse(&s.reader);
  set(TABLE_FIELD_COLLAPSE, collapse);
  set(TABLE_FIELD_LAYOUT, Bfmt_TableLayoutKeyword(c, &s.reader, widthAuto ? 1 : 0));
  int32_t horizontal = 0, vertical = 0;
  if (collapse != CSS_KW_COLLAPSE) Sty_GetBorderSpacing(&s.reader, &horizontal, &vertical);
  set(TABLE_FIELD_HSPACING, std::max(horizontal, 0));
  set(TABLE_FIELD_VSPACING, std::max(vertical, 0));
  const int32_t outline = Sty_GetOutlineStyle(&s.reader);
  set(TABLE_FIELD_OUTLINE_WIDTH, outline == CSS_KW_NONE ? 0 : Sty_GetOutlineWidth(&s.reader, 1));
  set(TABLE_FIELD_OUTLINE_OFFSET, Sty_GetOutlineOffset(&s.reader));
  const bool leftAuto = Bfmt_EntryIsAuto(s.Entry(BMV_MARGIN_LEFT));
  const bool rightAuto = Bfmt_EntryIsAuto(s.Entry(BMV_MARGIN_RIGHT));
  const int32_t parentAlign = leftAuto || rightAuto ? 0 : ParentTextAlign(c, PrincipalBox(c, node));
  set(TABLE_FIELD_ALIGN, Bfmt_TableAlignment(c, leftAuto, rightAuto, parentAlign));
  return 1;
}

int32_t Bfmt_ComputeTableContainerGroups(LayoutContext* context, ArenaHandle node) {
  // The block around a floated, inline or positioned table takes its width from the table: auto,
  // no margins of its own, measured first when the table's width is automatic.
  LayoutContext* c = context;
  const ArenaHandle block = PrincipalBox(c, node);
  const ArenaHandle container = block ? Box_ParentOf(c, block) : 0;
  if (!Box_IsKind(c, container, BOX_BLOCK)) return 1;
  OpenStyle s(c, node);
  BlockBox* b = Box_As<BlockBox>(c, container);
  b->contentWidth = -1;
  b->marginLeft = 0;
  const ArenaHandle wrapper = Box_ParentOf(c, container);
  if (s.open && (s.Auto(BMV_WIDTH) || s.Percent(BMV_WIDTH)) && Box_IsKind(c, wrapper, BOX_WRAPPER)) {
    Box_As<WrapperBox>(c, wrapper)->role |= WRAPPER_NEEDS_MEASURE;
  }
  return 1;
}

int32_t Bfmt_ResolveTable(LayoutContext* context, ArenaHandle node) {
  // When block layout enters a table's block: the width the column pass lays the table out in.
  // An automatic table takes the room beside its margins, a percentage that share of the
  // containing width.
  LayoutContext* c = context;
  const ArenaHandle block = PrincipalBox(c, node);
  const ArenaHandle table = TableBoxOf(c, node);
  if (!table) return 1;
  OpenStyle s(c, node);
  if (!s.open) return 1;
  // The containing width: the content width of the block the table's block sits in (floats
  // beside the table narrow the range it is aligned in when it is placed).
  const ArenaHandle parent = Box_ParentOf(c, block);
  const int32_t containing = Box_IsKind(c, parent, BOX_BLOCK) ? std::max(Box_As<BlockBox>(c, parent)->contentWidth, 0) : 0;
  BlockBox* b = Box_As<BlockBox>(c, block);
  const int32_t marginRight = s.Pixels(BMV_MARGIN_RIGHT);
  b->marginLeft = s.Pixels(BMV_MARGIN_LEFT);
  b->marginTop = s.Pixels(BMV_MARGIN_TOP);
  b->marginBottom = s.Pixels(BMV_MARGIN_BOTTOM);
  int64_t width = 0;
  if (s.Percent(BMV_WIDTH)) {
    width = Bfmt_PercentOf(containing, std::max(Bfmt_EntryValue(s.Entry(BMV_WIDTH)), 0));
  } else if (s.Auto(BMV_WIDTH)) {
    width = static_cast<int64_t>(containing) - b->marginLeft - marginRight;
  } else {
    width = s.Pixels(BMV_WIDTH);
  }
  Box_SetField(c, table, TABLE_FIELD_SPECIFIED_WIDTH, static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX)));
  // Once resolved, a percentage is the table's width like a length: only an auto width stays
  // automatic for the column pass (the measuring pass reads percentages as automatic itself).
  Box_SetField(c, table, TABLE_FIELD_WIDTH_AUTOMATIC, s.Auto(BMV_WIDTH) ? 1 : 0);
  // An in-flow table's block spans its containing block like any block; the table is aligned in it.
  if (Box_GetFormatKind(c, node) == FMT_TABLE) {
    const int64_t room = static_cast<int64_t>(containing) - b->marginLeft - marginRight;
    b->contentWidth = b->width = static_cast<int32_t>(std::clamp<int64_t>(room, 0, INT32_MAX));
  }
  return 1;
}

int32_t Bfmt_ResolveInlineTable(LayoutContext* context, ArenaHandle node) {
  // An inline or floated table when block layout enters it: its width against the containing
  // block of the element (an auto width stays automatic and shrinks to the grid), its margins on
  // the table's block.
  LayoutContext* c = context;
  const ArenaHandle block = PrincipalBox(c, node);
  const ArenaHandle table = TableBoxOf(c, node);
  if (!table) return 1;
  OpenStyle s(c, node);
  if (!s.open) return 1;
  int32_t containing = 0, height = 0;
  Bfmt_GetContainingSize(c, node, &containing, &height);
  BlockBox* b = Box_As<BlockBox>(c, block);
  b->marginLeft = s.Pixels(BMV_MARGIN_LEFT);
  b->growthOffset = s.Pixels(BMV_MARGIN_RIGHT);
  b->marginTop = s.Pixels(BMV_MARGIN_TOP);
  b->marginBottom = s.Pixels(BMV_MARGIN_BOTTOM);
  if (s.Auto(BMV_WIDTH)) {
    Box_SetField(c, table, TABLE_FIELD_SPECIFIED_WIDTH, 0);
    Box_SetField(c, table, TABLE_FIELD_WIDTH_AUTOMATIC, 1);
    return 1;
  }
  const int64_t width = s.Percent(BMV_WIDTH)
                            ? Bfmt_PercentOf(std::max(containing, 0), std::max(Bfmt_EntryValue(s.Entry(BMV_WIDTH)), 0))
                            : s.Pixels(BMV_WIDTH);
  Box_SetField(c, table, TABLE_FIELD_SPECIFIED_WIDTH, static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX)));
  Box_SetField(c, table, TABLE_FIELD_WIDTH_AUTOMATIC, 0);
  return 1;
}

int32_t Bfmt_ComputeCellGroups(LayoutContext* context, ArenaHandle node) {
  LayoutContext* c = context;
  const ArenaHandle cell = PartOf(c, node, BOX_CELL);
  if (!cell) return 1;
  OpenStyle s(c, node);
  if (!s.open) return 1;
  const ArenaHandle table = Box_FindAncestorOfKind(c, cell, BOX_TABLE);
  const int32_t collapse = table && Box_GetField(c, table, TABLE_FIELD_COLLAPSE) == CSS_KW_COLLAPSE;
  CellBox* box = Box_As<CellBox>(c, cell);
  box->flags = (box->flags & ~(CELL_HIDE_EMPTY | CELL_CLIPPED)) | Bfmt_CellFlags(&s.reader, collapse);
  // The cell's sides live in its cell group, its border colours, background placement, outline
  // and visibility in its cell decoration; its content block has none of its own. The border
  // styles and the background colour follow the table's frame and rules and the cell's column, so
  // table layout fills them when it prepares the cells.
  StyleGroup group{}, deco{};
  Bfmt_CopyStyleGroup(c, box->cellGroup, &group, STYLE_GROUP_CELL);
  Bfmt_CopyStyleGroup(c, box->decoGroup, &deco, STYLE_GROUP_CELL_DECO);
  uint32_t colours[4];
  Sty_GetBorderColors(&s.reader, colours);
  for (int32_t side = 0; side < 4; ++side) {
    group.data[SGRP_CELL_BORDER_TOP + side] = s.Border(side);
    group.data[SGRP_CELL_PADDING_TOP + side] = s.Pixels(BMV_PADDING_TOP + side);
    deco.data[SGRP_BORDER_COLOR_TOP + side] = static_cast<int32_t>(colours[side]);
  }
  deco.data[SGRP_BG_POSITION_X] = Sty_GetBackgroundPosition(&s.reader, 0, &deco.data[SGRP_BG_UNIT_X]);
  deco.data[SGRP_BG_POSITION_Y] = Sty_GetBackgroundPosition(&s.reader, 1, &deco.data[SGRP_BG_UNIT_Y]);
  deco.data[SGRP_BG_REPEAT] = Sty_GetBackgroundRepeat(&s.reader);
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(c, &facts);
  const int32_t outline = Sty_GetOutlineStyle(&s.reader);
  int32_t code = 0;
  uint32_t argb = 0;
  deco.data[SGRP_CELL_OUTLINE_STYLE] = outline;
  deco.data[SGRP_CELL_OUTLINE_WIDTH] = outline == CSS_KW_NONE ? 0 : Sty_GetOutlineWidth(&s.reader, facts.zoomFactor);
  deco.data[SGRP_CELL_OUTLINE_OFFSET] = Sty_GetOutlineOffset(&s.reader);
  deco.data[SGRP_CELL_OUTLINE_COLOR] = static_cast<int32_t>(Sty_GetOutlineColor(&s.reader, &code, &argb));
  deco.data[SGRP_CELL_VISIBILITY] = Sty_GetVisibility(&s.reader);
  int32_t ok = InternCellGroup(c, cell, false, &group);
  ok = InternCellGroup(c, cell, true, &deco) && ok;
  // The content block holds the cell's lines: it takes the cell's text-align (the style's, the
  // align attribute's, a header cell's centring).
  const ArenaHandle content = PrincipalBox(c, node);
  if (Box_IsKind(c, content, BOX_BLOCK)) {
    StyleGroup box{};
    Bfmt_CopyStyleGroup(c, Box_As<BlockBox>(c, content)->boxGroup, &box, STYLE_GROUP_BOX);
    box.data[SGRP_TEXT_ALIGN] = Sty_GetTextAlign(&s.reader);
    ArenaHandle slot = Box_As<BlockBox>(c, content)->boxGroup;
    Bfmt_InternStyleGroup(c, &slot, &box);
    Box_As<BlockBox>(c, content)->boxGroup = slot;
    StyleGroup fresh{};
    Bfmt_CopyStyleGroup(c, 0, &fresh, STYLE_GROUP_BOX);
    ok = (slot || std::memcmp(fresh.data, box.data, sizeof(box.data)) == 0) && ok;
  }
  return ok;
}

int32_t Bfmt_ResolveCell(LayoutContext* context, ArenaHandle node) {
  // The cell sizing writer (its specified width and height) and the content writer: the content
  // block is as wide as the cell less the cell group's horizontal borders and paddings.
  LayoutContext* c = context;
  const ArenaHandle cell = PartOf(c, node, BOX_CELL);
  if (!cell) return 1;
  OpenStyle s(c, node);
  if (!s.open) return 1;
  int32_t flags = Box_As<CellBox>(c, cell)->flags & ~(CELL_WIDTH_PIXELS | CELL_WIDTH_PERCENT | CELL_HEIGHT_PIXELS |
                                                     CELL_HEIGHT_PERCENT);
  int32_t width = 0, height = 0;
  if (s.Percent(BMV_WIDTH)) {
    width = std::max(Bfmt_EntryValue(s.Entry(BMV_WIDTH)), 0);
    flags |= CELL_WIDTH_PERCENT;
  } else if (!s.Auto(BMV_WIDTH) && s.Pixels(BMV_WIDTH, -1) >= 0) {
    width = s.Pixels(BMV_WIDTH);
    flags |= CELL_WIDTH_PIXELS;
  }
  if (s.Percent(BMV_HEIGHT)) {
    height = std::max(Bfmt_EntryValue(s.Entry(BMV_HEIGHT)), 0);
    flags |= CELL_HEIGHT_PERCENT;
  } else if (!s.Auto(BMV_HEIGHT) && s.Pixels(BMV_HEIGHT, -1) >= 0) {
    // The row pass compares it with the cell's border box: a content height gets the vertical
    // sides added.
    height = s.Pixels(BMV_HEIGHT);
    if (Sty_GetBoxSizingOr(&s.reader, CSS_KW_CONTENT_BOX) != kBoxSizingBorderBox) {
      const int64_t box = static_cast<int64_t>(height) + s.Border(0) + s.Border(2) + s.Pixels(BMV_PADDING_TOP) +
                          s.Pixels(BMV_PADDING_BOTTOM);
      height = static_cast<int32_t>(std::min<int64_t>(box, INT32_MAX));
    }
    flags |= CELL_HEIGHT_PIXELS;
  }
  Box_As<CellBox>(c, cell)->flags = flags;
  Box_SetField(c, cell, CELL_FIELD_SPECIFIED_WIDTH, width);
  Box_SetField(c, cell, CELL_FIELD_SPECIFIED_HEIGHT, height);
  const StyleGroup* group = Box_GetTableStyle(c, cell);
  int64_t sides = 0;
  if (group) {
    sides = static_cast<int64_t>(group->data[SGRP_CELL_BORDER_TOP + 1]) + group->data[SGRP_CELL_BORDER_TOP + 3] +
            group->data[SGRP_CELL_PADDING_TOP + 1] + group->data[SGRP_CELL_PADDING_TOP + 3];
  }
  const int64_t content = Box_As<CellBox>(c, cell)->width - sides;
  Box_As<BlockBox>(c, PrincipalBox(c, node))->contentWidth = static_cast<int32_t>(std::clamp<int64_t>(content, 0, INT32_MAX));
  return 1;
}

int32_t Bfmt_ComputeCaptionGroups(LayoutContext* context, ArenaHandle node) {
  LayoutContext* c = context;
  const ArenaHandle caption = PartOf(c, node, BOX_CAPTION);
  if (!caption) return 1;
  OpenStyle s(c, node);
  if (!s.open) return 1;
  auto set = [&](int32_t field, int32_t value) { Box_SetField(c, caption, field, value); };
  set(CAPTION_FIELD_SIDE, Sty_GetCaptionSide(&s.reader));
  for (int32_t side = 0; side < 4; ++side) {
    set(CAPTION_FIELD_BORDER_TOP + side, s.Border(side));
    set(CAPTION_FIELD_PADDING_TOP + side, s.Pixels(BMV_PADDING_TOP + side));
    set(CAPTION_FIELD_MARGIN_TOP + side, s.Pixels(BMV_MARGIN_TOP + side));
  }
  const int32_t outline = Sty_GetOutlineStyle(&s.reader);
  CaptionBox* box = Box_As<CaptionBox>(c, caption);
  box->outlineWidth = outline == CSS_KW_NONE ? 0 : Sty_GetOutlineWidth(&s.reader, 1);
  box->outlineOffset = Sty_GetOutlineOffset(&s.reader);
  Box_As<BlockBox>(c, PrincipalBox(c, node))->contentWidth = -1;
  return 1;
}

int32_t Bfmt_ResolveCaption(LayoutContext* context, ArenaHandle node) {
  // The caption's specified width (none for auto and percentages) and its content width: the
  // caption's width less its horizontal borders and paddings, at least 0.
  LayoutContext* c = context;
  const ArenaHandle caption = PartOf(c, node, BOX_CAPTION);
  if (!caption) return 1;
  OpenStyle s(c, node);
  if (!s.open) return 1;
  Box_SetField(c, caption, CAPTION_FIELD_SPECIFIED_WIDTH, s.Percent(BMV_WIDTH) ? -1 : s.Pixels(BMV_WIDTH, -1));
  auto field = [&](int32_t f) { return static_cast<int64_t>(Box_GetField(c, caption, f)); };
  const int64_t content = field(1 + 2) - field(CAPTION_FIELD_BORDER_TOP + 1) - field(CAPTION_FIELD_BORDER_TOP + 3) -
                          field(CAPTION_FIELD_PADDING_TOP + 1) - field(CAPTION_FIELD_PADDING_TOP + 3);
  Box_As<BlockBox>(c, PrincipalBox(c, node))->contentWidth = static_cast<int32_t>(std::clamp<int64_t>(content, 0, INT32_MAX));
  return 1;
}

int32_t Bfmt_ComputeColumnWidth(LayoutContext* context, ArenaHandle node) {
  // A column's pixel width from its style; without one the builder's record (its width attribute)
  // holds.
  LayoutContext* c = context;
  const ArenaHandle column = PrincipalBox(c, node);
  if (!column) return 1;
  OpenStyle s(c, node);
  if (!s.open || s.Auto(BMV_WIDTH) || s.Percent(BMV_WIDTH) || s.Pixels(BMV_WIDTH, -1) < 0) return 1;
  Box_SetField(c, column, COLUMN_FIELD_WIDTH, s.Pixels(BMV_WIDTH));
  return 1;
}

int32_t Box_GetTableDecoration(LayoutContext* context, ArenaHandle box, TableDecoration* out) {
  // The table box keeps its rectangle, border widths and outline in its own words and its colours,
  // border styles and background in the group the block decoration gave it; a caption box its
  // rectangle, border widths and outline words and its group slot.
  LayoutContext* c = context;
  *out = {};
  const uint32_t kind = Box_GetKind(c, box);
  if (kind != BOX_TABLE && kind != BOX_CAPTION) return 0;
  const bool table = kind == BOX_TABLE;
  out->x = Box_GetField(c, box, table ? TABLE_FIELD_X : 1);
  out->y = Box_GetField(c, box, table ? TABLE_FIELD_Y : 2);
  out->width = Box_GetField(c, box, table ? TABLE_FIELD_WIDTH : 3);
  out->height = Box_GetField(c, box, table ? TABLE_FIELD_HEIGHT : 4);
  const StyleGroup* deco = Box_GetDecoStyle(c, box);
  for (int32_t side = 0; side < 4; ++side) {
    out->borderWidths[side] = Box_GetField(c, box, (table ? TABLE_FIELD_BORDER_TOP : CAPTION_FIELD_BORDER_TOP) + side);
  }
  out->outlineWidth = table ? Box_GetField(c, box, TABLE_FIELD_OUTLINE_WIDTH) : Box_As<CaptionBox>(c, box)->outlineWidth;
  out->outlineOffset = table ? Box_GetField(c, box, TABLE_FIELD_OUTLINE_OFFSET) : Box_As<CaptionBox>(c, box)->outlineOffset;
  if (deco == nullptr) return 1;
  out->visibility = deco->data[SGRP_VISIBILITY];
  out->background = static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]);
  out->description = deco->data[SGRP_BG_IMAGE] != 0 ? deco : nullptr;
  for (int32_t side = 0; side < 4; ++side) {
    out->borderColours[side] = static_cast<uint32_t>(deco->data[SGRP_BORDER_COLOR_TOP + side]);
    out->borderStyles[side] = deco->data[SGRP_BORDER_STYLE_TOP + side];
  }
  out->outlineColour = static_cast<uint32_t>(deco->data[SGRP_OUTLINE_COLOR]);
  out->outlineStyle = deco->data[SGRP_OUTLINE_STYLE];
  return 1;
}
