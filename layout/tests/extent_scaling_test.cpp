// The cost of the outset work as pages grow: a layout of twice the rows, cells, list items or
// children reads the extents of about twice the members (LayoutExtentState's visit count), never
// four times. (Debug builds also check every answer of the walk's memos against all the members.)
#include <gtest/gtest.h>

#include "layout/box_extents.h"
#include "layout/box_position.h"
#include "layout/float_bands.h"
#include "layout/box_insert.h"
#include "layout/layout_driver.h"
#include "layout/tests/table_fixture.h"

namespace {

class extent_scaling : public TableTest {
 public:
  void SetUp() override {
    TableTest::SetUp();
    widths_.clear();
    heights_.clear();
    // Every container gets one line 14 high that paints its whole rectangle, as text does: the
    // ancestors' bottom outsets first take the line, then shrink back as the ancestors grow.
    Fake().lineLayout = LayOutOneLine;
  }
  // Builds a page of n units, lays it out and answers the member extents the outset work read.
  uint64_t Visits(void (extent_scaling::*build)(int32_t), int32_t n) {
    (this->*build)(n);
    ctx_.flags |= LAYOUT_PARSED;
    EXPECT_GT(RunToEnd(100000), 0);
    return ctx_.extents.visits;
  }
  void Paragraphs(int32_t n) {
    for (int32_t i = 0; i < n; ++i) Lines(Block(rootBlock_));
  }
  void ListItems(int32_t n) {
    const ArenaHandle list = Block(rootBlock_);
    for (int32_t i = 0; i < n; ++i) Lines(Block(list));
  }
  void Children(int32_t n) {
    const ArenaHandle block = Block(rootBlock_);
    for (int32_t i = 0; i < n; ++i) Lines(block);
  }
  void TableRows(int32_t n) {
    const ArenaHandle table = Table({.hspacing = 2, .vspacing = 2});
    const ArenaHandle group = Group(table);
    for (int32_t i = 0; i < n; ++i) {
      Cells(group, {{.minimum = 10, .preferred = 30}, {.minimum = 10, .preferred = 30}, {.minimum = 10, .preferred = 40}});
    }
  }
  void SmallTables(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      Cells(Group(Table({.hspacing = 2, .vspacing = 2})), {{.minimum = 10, .preferred = 30}, {.minimum = 10, .preferred = 30}});
    }
  }
  void RowCells(int32_t n) {
    const ArenaHandle table = Table({.hspacing = 1, .vspacing = 1});
    const ArenaHandle row = Row(Group(table));
    for (int32_t i = 0; i < n; ++i) Cell(row, {.minimum = 2, .preferred = 4});
  }
};

// Line layout that places a container's floats as the line builder does; a container of floats only
// has no line, a paragraph's one line.
int32_t PlaceFloatsOrGiveLine(LayoutContext* context, ArenaHandle container, LayoutPass*) {
  int32_t ox = 0, oy = 0;
  const ArenaHandle wrapper = Box_OffsetToWrapper(context, container, &ox, &oy);
  int32_t floats = 0;
  for (ArenaHandle child = Box_FirstChildOf(context, container); child; child = Box_NextOf(context, child)) {
    if (!Box_IsKind(context, child, BOX_FLOAT_ANCHOR)) continue;
    const ArenaHandle floatWrapper = Box_As<FloatAnchorBox>(context, child)->wrapper;
    const int32_t side = Box_As<FloatAnchorBox>(context, child)->side;
    const BlockBox* b = Box_As<BlockBox>(context, Box_FirstChildOf(context, floatWrapper));
    ::Rect rect{0, oy, b->width, b->height};
    int32_t fills = 0;
    Box_PlaceFloat(context, wrapper, 0, 300, &rect, side, BOX_CLEAR_NONE, &fills);
    if (!Box_AddFloat(context, wrapper, &rect, side)) return 0;
    Box_FloatPlaced(context, wrapper, child);
    Box_As<WrapperBox>(context, floatWrapper)->layout4 = rect.x - ox;
    Box_As<WrapperBox>(context, floatWrapper)->layout5 = rect.y - oy;
    Box_As<FloatAnchorBox>(context, child)->flags |= 1;
    floats++;
  }
  context->live.lineResume = 0;
  return floats ? 1 : GiveLine(context, container, 14);
}

// Two pages, the second of twice the units: the second is taller and costs at most 2.5 times the first.
void ExpectTwiceThePageAtMostTwoAndAHalfTimes(const uint64_t (&visits)[2], const int32_t (&heights)[2]) {
  EXPECT_GT(visits[0], 0u);
  EXPECT_GT(heights[1], heights[0]);
  EXPECT_LE(static_cast<double>(visits[1]), 2.5 * static_cast<double>(visits[0])) << visits[0] << " " << visits[1];
}

struct ScalingCase {
  const char* name;
  void (extent_scaling::*build)(int32_t);
  int32_t n;
};

TEST_F(extent_scaling, TwiceThePageCostsAtMostTwoAndAHalfTimesTheVisits) {
  const ScalingCase cases[] = {
      {"paragraphs", &extent_scaling::Paragraphs, 150},
      {"list items", &extent_scaling::ListItems, 150},
      {"children of one block", &extent_scaling::Children, 150},
      {"table rows", &extent_scaling::TableRows, 60},
      {"cells of one row", &extent_scaling::RowCells, 60},
      {"tables one after another", &extent_scaling::SmallTables, 40},
  };
  for (const ScalingCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t visits[2];
    for (int32_t round = 0; round < 2; ++round) {
      TearDown();
      SetUp();
      visits[round] = Visits(c.build, c.n << round);
    }
    EXPECT_GT(visits[0], 0u);
    EXPECT_LE(static_cast<double>(visits[1]), 2.5 * static_cast<double>(visits[0])) << visits[0] << " " << visits[1];
  }
}

// A page of floats, each in the line container before a paragraph whose margins collapse past the
// float: twice the floats cost at most two and a half times the band work (the bands stepped over
// and the boxes that rebuilds of the bands walked), never four times.
TEST_F(extent_scaling, TwiceTheFloatsCostAtMostTwoAndAHalfTimesTheBandWork) {
  const auto page = [this](int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      const ArenaHandle floatWrapper = FloatIn(rootBlock_, i % 2 ? BOX_FLOAT_SIDE_RIGHT : BOX_FLOAT_SIDE_LEFT);
      As<BlockBox>(Block(floatWrapper, {{SGRP_HEIGHT, 10 + i % 4 * 8}}, 65))->contentWidth = 30 + i % 5 * 10;
      const ArenaHandle paragraph = Block(rootBlock_);
      As<BlockBox>(paragraph)->marginTop = As<BlockBox>(paragraph)->marginBottom = 16;
      Lines(paragraph);
    }
  };
  uint64_t visits[2];
  int32_t heights[2];
  for (int32_t round = 0; round < 2; ++round) {
    TearDown();
    SetUp();
    Fake().lineLayout = PlaceFloatsOrGiveLine;
    page(100 << round);
    ctx_.flags |= LAYOUT_PARSED;
    ctx_.floatVisits = 0;
    ASSERT_GT(RunToEnd(100000), 0);
    visits[round] = ctx_.floatVisits;
    heights[round] = As<BlockBox>(rootBlock_)->height;
  }
  ExpectTwiceThePageAtMostTwoAndAHalfTimes(visits, heights);
}

// A page that arrives in pieces, each a few floats stacked by float layers and paragraphs, laid out
// after each piece as a page being parsed is: twice the floats cost the search for the next dirty
// layer at most two and a half times the boxes it steps over (it stops after the last positioned
// layer instead of walking every float layer at each step).
TEST_F(extent_scaling, TwiceTheFloatLayersCostAtMostTwoAndAHalfTimesTheLayerSearch) {
  uint64_t visits[2];
  int32_t heights[2];
  for (int32_t round = 0; round < 2; ++round) {
    TearDown();
    SetUp();
    Fake().lineLayout = PlaceFloatsOrGiveLine;
    ctx_.flags |= LAYOUT_PARSED;
    ctx_.layerVisits = 0;
    for (int32_t piece = 0; piece < (20 << round); ++piece) {
      ArenaHandle first = 0;
      for (int32_t i = 0; i < 5; ++i) {
        const ArenaHandle floatWrapper = FloatIn(rootBlock_, i % 2 ? BOX_FLOAT_SIDE_RIGHT : BOX_FLOAT_SIDE_LEFT);
        As<BlockBox>(Block(floatWrapper, {{SGRP_HEIGHT, 10 + i * 8}}, 65))->contentWidth = 30 + i * 10;
        const ArenaHandle floatLayer = Box_InsertFloatLayer(&ctx_, layer_, 0, 0, 255, 0, 1);
        ASSERT_NE(floatLayer, 0u);
        As<LayerBox>(floatLayer)->link = floatWrapper;
        As<WrapperBox>(floatWrapper)->layer = floatLayer;
        const ArenaHandle paragraph = Block(rootBlock_);
        Lines(paragraph);
        if (!first) first = paragraph;
      }
      ctx_.flags &= ~LAYOUT_COMPLETE;
      Box_MarkLayoutDirty(&ctx_, first, As<BlockBox>(rootBlock_)->height);
      ASSERT_GT(RunToEnd(100000), 0);
    }
    visits[round] = ctx_.layerVisits;
    heights[round] = As<BlockBox>(rootBlock_)->height;
  }
  ExpectTwiceThePageAtMostTwoAndAHalfTimes(visits, heights);
}

}  // namespace
