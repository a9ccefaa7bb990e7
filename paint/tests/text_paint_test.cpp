// The contrast rule and the decoration thickness of text painting.
#include <gtest/gtest.h>

#include "paint/painter/text_paint.h"
#include "paint/tests/view_bench.h"

namespace {

TEST(TextPaint, ContrastColour) {
  struct Case {
    int32_t minimum;
    uint32_t colour, background, expected;
  } cases[] = {
      {0, 0xFF101010u, 0xFF101010u, 0xFF101010u},    // no minimum: unchanged
      {40, 0, 0xFF000000u, 0},                       // colour 0 stays 0
      {40, 0xFF202020u, 0xFF101010u, 0xFFFFFFFFu},   // too close on a dark background: white
      {40, 0xFFE0E0E0u, 0xFFF0F0F0u, 0xFF000000u},   // too close on a light one: black
      {40, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u},   // far enough: unchanged
      {40, 0xFFF0F0F0u, 0xFFFFFFFFu, 0xFF000000u},   // no background (-1) reads as white
      // The threshold is inclusive: a difference of exactly the minimum keeps the colour.
      {16, 0xFF202020u, 0xFF101010u, 0xFF202020u},
  };
  for (const Case& c : cases) {
    ViewBench b;
    b.minContrast = c.minimum;
    EXPECT_EQ(Paint_ContrastColour(b.ctx, c.colour, c.background), c.expected)
        << std::hex << c.colour << " on " << c.background << " min " << std::dec << c.minimum;
  }
}

TEST(TextPaint, DecorationThickness) {
  const int32_t heights[][2] = {{23, 1}, {24, 2}, {47, 2}, {48, 3}, {0, 1}};
  for (const auto& h : heights) EXPECT_EQ(Paint_DecorationThickness(h[0]), h[1]) << h[0];
}

}  // namespace
