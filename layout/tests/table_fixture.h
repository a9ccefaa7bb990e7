// Tables over the recording fake: a table box in a table block of the root block, row groups, rows
// and cells whose content is a block with a line container, content widths answered by the fake's
// inline-content measurement, and a walk that does what the layer walk does between the passes
// (lays every cell's content out to its content height).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "layout/box_build.h"
#include "layout/box_insert.h"
#include "layout/box_sides.h"
#include "layout/table_grid.h"
#include "layout/tests/layout_fixture.h"
#include "style/style_vocab.h"

struct CellSpec {
  int32_t minimum = 0;         // content widths the measurement answers
  int32_t preferred = 0;
  int32_t height = 0;          // content height after layout
  int32_t colspan = 1;
  int32_t rowspan = 1;
  int32_t flags = 0;           // CELL_* flags
  int32_t width = 0;           // specified width (pixels or thousandths of a percent by the flags)
  int32_t specifiedHeight = 0;
  int32_t narrowest = -1;      // -1: the minimum
};

struct TableSpec {
  int32_t width = -1;          // -1: automatic with this much room (room below)
  int32_t room = 1000;
  int32_t hspacing = 0, vspacing = 0;
  int32_t fixed = 0;
  int32_t collapse = 0;
  int32_t height = -1;
  int32_t border = 0;          // every side, solid
  int32_t padding = 0;
};

class TableTest : public LayoutTest {
 public:
  void SetUp() override {
    LayoutTest::SetUp();
    Fake().intrinsic = [this](LayoutContext*, ArenaHandle container, int32_t* out) {
      const auto it = widths_.find(container);
      if (it == widths_.end()) return 1;
      for (int32_t i = 0; i < 4; ++i) out[i] = it->second[i];
      return 1;
    };
  }

  ArenaHandle Table(const TableSpec& spec = {}) {
    const ArenaHandle block = Box_InsertBlock(&ctx_, rootBlock_, 0, 384);
    const ArenaHandle table = Box_InsertTable(&ctx_, block, 0, 0);
    EXPECT_NE(table, 0u);
    auto set = [&](int32_t field, int32_t value) { Box_SetField(&ctx_, table, field, value); };
    set(TABLE_FIELD_SPECIFIED_WIDTH, spec.width < 0 ? spec.room : spec.width);
    set(TABLE_FIELD_WIDTH_AUTOMATIC, spec.width < 0);
    set(TABLE_FIELD_HSPACING, spec.hspacing);
    set(TABLE_FIELD_VSPACING, spec.vspacing);
    set(TABLE_FIELD_LAYOUT, spec.fixed ? TABLE_KW_FIXED : CSS_KW_AUTO);
    set(TABLE_FIELD_COLLAPSE, spec.collapse ? CSS_KW_COLLAPSE : CSS_KW_SEPARATE);
    set(TABLE_FIELD_SPECIFIED_HEIGHT, spec.height);
    for (int32_t side = 0; side < 4; ++side) {
      set(TABLE_FIELD_BORDER_TOP + side, spec.border);
      set(TABLE_FIELD_BORDER_STYLE_TOP + side, spec.border ? CSS_KW_SOLID : CSS_KW_NONE);
      set(TABLE_FIELD_PADDING_TOP + side, spec.padding);
    }
    // A table of an element: the writers have filled its fields.
    As<BlockBox>(block)->element = Node();
    return table;
  }
  ArenaHandle Group(ArenaHandle table, int32_t role = ROW_GROUP_BODY) {
    const ArenaHandle group = Box_InsertRowGroup(&ctx_, table, 0, 0);
    As<RowGroupBox>(group)->role = role;
    if (role == ROW_GROUP_HEADER) Flags(table, TABLE_HAS_HEADER);
    if (role == ROW_GROUP_FOOTER) Flags(table, TABLE_HAS_FOOTER);
    return group;
  }
  ArenaHandle Row(ArenaHandle group) { return Box_InsertRow(&ctx_, group, 0, 0); }
  ArenaHandle Cell(ArenaHandle row, const CellSpec& spec = {}) {
    const ArenaHandle cell = Box_InsertCell(&ctx_, row, 0, 0);
    const ArenaHandle wrapper = Box_InsertPositionTrio(&ctx_, cell, WRAPPER_OWN_CONTEXT | WRAPPER_CELL);
    const ArenaHandle block = Box_InsertBlock(&ctx_, wrapper, 0, BLOCK_CODE_CELL_CONTENT);
    As<BlockBox>(block)->contentWidth = -1;
    const ArenaHandle lines = Lines(block);
    CellBox* c = As<CellBox>(cell);
    c->columnSpan = spec.colspan;
    c->rowSpan = spec.rowspan;
    c->flags = spec.flags;
    Box_SetField(&ctx_, cell, CELL_FIELD_SPECIFIED_WIDTH, spec.width);
    Box_SetField(&ctx_, cell, CELL_FIELD_SPECIFIED_HEIGHT, spec.specifiedHeight);
    widths_[lines] = {spec.narrowest < 0 ? spec.minimum : spec.narrowest, spec.minimum, spec.preferred, spec.preferred};
    heights_[block] = spec.height;
    return cell;
  }
  // A row of cells.
  std::vector<ArenaHandle> Cells(ArenaHandle group, std::initializer_list<CellSpec> specs) {
    const ArenaHandle row = Row(group);
    std::vector<ArenaHandle> out;
    for (const CellSpec& s : specs) out.push_back(Cell(row, s));
    return out;
  }
  ArenaHandle Caption(ArenaHandle table, int32_t minimum, int32_t preferred, int32_t height, int32_t side = CSS_KW_TOP) {
    const ArenaHandle caption = Box_InsertCaption(&ctx_, table, 0);
    const ArenaHandle wrapper = Box_InsertPositionTrio(&ctx_, caption, WRAPPER_OWN_CONTEXT | WRAPPER_CAPTION);
    const ArenaHandle block = Box_InsertBlock(&ctx_, wrapper, 0, BOX_DISPLAY_TABLE_CAPTION);
    As<BlockBox>(block)->contentWidth = -1;
    const ArenaHandle lines = Lines(block);
    Box_SetField(&ctx_, caption, CAPTION_FIELD_SIDE, side);
    Box_SetField(&ctx_, caption, CAPTION_FIELD_SPECIFIED_WIDTH, -1);
    widths_[lines] = {minimum, minimum, preferred, preferred};
    heights_[block] = height;
    return caption;
  }
  void Flags(ArenaHandle table, int32_t bits) {
    Box_SetField(&ctx_, table, TABLE_FIELD_FLAGS, Box_GetField(&ctx_, table, TABLE_FIELD_FLAGS) | bits);
  }

  // The three passes with the content laid out between them; 1 when all succeeded.
  int32_t Build(ArenaHandle table) { return Tbl_BuildGrid(&ctx_, 0, table); }
  int32_t Layout(ArenaHandle table) {
    if (!Build(table)) return 0;
    return Columns(table) && Rows(table);
  }
  int32_t Columns(ArenaHandle table) { return Tbl_LayoutColumns(&ctx_, 0, table); }
  int32_t Rows(ArenaHandle table) {
    // What the layer walk does between the passes: every cell and caption gets its content height.
    for (const auto& [block, height] : heights_) As<BlockBox>(block)->height = height;
    for (const auto& [block, height] : heights_) {
      const ArenaHandle part = Parent(Parent(block));
      if (Box_IsKind(&ctx_, part, BOX_CAPTION)) {
        As<CaptionBox>(part)->height = height;
        As<BlockBox>(block)->width = As<CaptionBox>(part)->width;
      } else if (Box_IsKind(&ctx_, part, BOX_CELL)) {
        As<BlockBox>(block)->width = As<CellBox>(part)->width;
      }
    }
    return Tbl_LayoutRows(&ctx_, 0, table);
  }

  // "x y w h" of a cell or caption.
  std::string Rect(ArenaHandle part) {
    const RenderBox* b = Box_Resolve(&ctx_, part);
    const int32_t* f = b->field;
    const int32_t first = Box_IsKind(&ctx_, part, BOX_CELL) ? 7 : 0;  // cells: fields 8-11
    return std::to_string(f[first]) + " " + std::to_string(f[first + 1]) + " " + std::to_string(f[first + 2]) + " " +
           std::to_string(f[first + 3]);
  }
  // Cell widths in order.
  std::vector<int32_t> Widths(const std::vector<ArenaHandle>& cells) {
    std::vector<int32_t> out;
    for (ArenaHandle c : cells) out.push_back(As<CellBox>(c)->width);
    return out;
  }
  // The locked grid of a built table (unlocked by the fixture's Unlock).
  TableGridView* Lock(ArenaHandle table) {
    grid_ = static_cast<ArenaHandle>(Box_GetField(&ctx_, table, TABLE_FIELD_GRID));
    Tbl_LockGrid(&ctx_, grid_, &view_);
    return &view_;
  }
  void Unlock() { Tbl_UnlockGrid(&ctx_, grid_, &view_); }
  // The content block of a cell or caption.
  ArenaHandle Content(ArenaHandle part) { return First(First(part)); }

  std::map<ArenaHandle, std::array<int32_t, 4>> widths_;
  std::map<ArenaHandle, int32_t> heights_;
  TableGridView view_{};
  ArenaHandle grid_ = 0;
};
