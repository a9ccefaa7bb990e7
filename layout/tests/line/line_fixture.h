// Line layout over small inline fixtures: a block with a line container in a root wrapper, the
// fixed-metric test font (advance half the size, ascent three quarters, descent a quarter) through
// the recording view host, a document text pool, the platform's tick hold as the clock and a
// float-band fake (line_fakes.cpp).
//
// Fixture text is inline markup: plain text; <b ...>...</b> an inline element (attributes
// ws=nowrap|pre, va=sub|super|top|bottom, edge=N for left and right borders, size=N, lh=N);
// <br> and <br both> forced breaks; <img W H [top|bottom]>; <shy> a soft-hyphen holder;
// <float left|right W H>.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/font_record.h"
#include "layout/layout_context.h"
#include "layout/line_layout.h"
#include "markup/html/doc_record.h"
#include "style/style_record.h"

// The fake float bands: floats placed so far in the wrapper's coordinates.
struct FakeFloat {
  int32_t x, y, width, height, side;
};
std::vector<FakeFloat>& FakeFloats();
// Run on every band query (once a line attempt): lets a test move the clock between lines.
std::function<void()>& FakeBandHook();
// The image item fakes (line_fakes.cpp): a background image's item is 1000 + its style reference
// unless `error` is set (then the answer, and no item); released items are listed; the content
// items in `loaded` have complete images.
struct FakeImageItems {
  int32_t error = 0;
  std::vector<ArenaHandle> released;
  std::vector<ArenaHandle> loaded;
};
FakeImageItems& FakeItems();

struct LineWorld {
  LayoutSizingFacts sizing{};
  FontContext* fonts = nullptr;
  FontRecordList* records = nullptr;
  StyleStore* styles = nullptr;
  int32_t flags = 0, nesting = 0;
  Rect clip = {0, 0, 100, 100}, client = {0, 0, 100, 100};
};

// One laid-out line: its box and the text of its runs.
struct DumpLine {
  int32_t x, y, width, height;
  std::string text;
  std::vector<std::string> runs;  // "x w TEXT"
};

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the container for the fixture text; width -1 leaves it undetermined. The options are
  // the block's white-space and text-align codes and the first-line indent.
  ArenaHandle Build(const std::string& markup, int32_t width, int32_t whiteSpace = 99, int32_t textAlign = 75,
                    int32_t indent = 0);
  // Lays the container out: 1 or 0 as Line_LayoutBlock.
  int32_t Layout(int32_t budget = -1);
  // Lays out under the budget until nothing is pending; the number of calls.
  int32_t LayoutInSlices(int32_t budget);
  std::vector<DumpLine> Lines();
  std::vector<std::string> LineTexts();
  std::string RunText(ArenaHandle run);
  // A text group for an element at the size with the line height (-1: the font's height).
  ArenaHandle TextGroup(int32_t size, int32_t lineHeight, int32_t verticalAlign = 15, int32_t whiteSpace = 99,
                        int32_t edge = 0);
  void SetGroup(ArenaHandle box, int32_t field, ArenaHandle group);
  const StyleGroup* Group(ArenaHandle handle);
  // The font record of a size.
  uint32_t Font(int32_t size);
  FrameRecord* Frame() { return reinterpret_cast<FrameRecord*>(&world_); }
  void SetClock(uint32_t ticks);
  int32_t Field(ArenaHandle box, int32_t n) { return Box_GetField(&ctx_, box, n); }
  ArenaHandle Find(uint32_t kind, int32_t nth = 0);

  LineWorld world_;
  HostFontTable table_{};
  FontContext fonts_{};
  FontRecordList records_{};
  StyleDefaults defaults_{};
  StyleStore store_{};
  LayoutConfig config_{};
  LayoutContext ctx_{};
  DocumentRecord* doc_ = nullptr;
  ArenaHandle wrapper_ = 0, block_ = 0, flow_ = 0, container_ = 0;
  LayoutPass request_{};
  int32_t fontSize_ = 16, lineHeight_ = 20;
};
