// The canvas drawing state: the defaults, the refused values of each setter, keyword tables, save
// and restore, and the gradients' colour stops and circles.
#include <gtest/gtest.h>

#include <string>

#include "graphics/canvas_state.h"

namespace {

struct Context {
  CanvasContext* c = Cnv_CreateContext(nullptr, 2);
  ~Context() { Cnv_FreeContext(c); }
};

TEST(CanvasState, DefaultsAndRefusedValues) {
  Context ctx;
  CanvasContext* c = ctx.c;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Cnv_GetGlobalAlpha(c), 1.0);
  EXPECT_EQ(Cnv_GetLineWidth(c), 1.0);
  EXPECT_EQ(Cnv_GetMiterLimit(c), 10.0);
  EXPECT_EQ(Cnv_GetFillKind(c), CANVAS_STYLE_COLOUR);
  EXPECT_EQ(Cnv_GetFillStyle(c), 0xFF000000u);
  EXPECT_EQ(Cnv_GetStrokeStyle(c), 0xFF000000u);
  const struct {
    double value;
    int32_t alpha, width;  // the answers of the alpha and the line-width setters
  } numbers[] = {{1.5, -8, 0}, {-0.1, -8, -8}, {0.0, 0, -8}, {1.0, 0, 0}, {0.001, 0, 0}, {2.7, -8, 0}};
  for (const auto& n : numbers) {
    EXPECT_EQ(Cnv_SetGlobalAlpha(c, n.value), n.alpha) << n.value;
    EXPECT_EQ(Cnv_SetLineWidth(c, n.value), n.width) << n.value;
    EXPECT_EQ(Cnv_SetMiterLimit(c, n.value), n.width) << n.value;
  }
  // The last accepted values: alpha 0.001, a width of 2.7 kept as 691/256.
  EXPECT_EQ(Cnv_GetGlobalAlpha(c), 0.001);
  EXPECT_EQ(Cnv_GetLineWidth(c), 2.69921875);
  EXPECT_EQ(Cnv_SetGlobalAlpha(c, 0.0 / 0.0), -8);  // NaN
  EXPECT_EQ(Cnv_SetLineWidth(c, 0.001), 0);
  EXPECT_EQ(Cnv_GetLineWidth(c), 0.0);  // accepted, stored as 0: strokes draw nothing
}

TEST(CanvasState, LineKeywords) {
  Context ctx;
  const struct {
    const char* name;
    int32_t cap, join;
  } words[] = {{"butt", 0, -8}, {"square", 0, -8}, {"round", 0, 0}, {"Round", -8, -8}, {"miter", -8, 0},
               {"bevel", -8, 0}, {"", -8, -8}, {"roundx", -8, -8}};
  for (const auto& w : words) {
    const int32_t n = static_cast<int32_t>(std::string(w.name).size());
    EXPECT_EQ(Cnv_SetLineCap(ctx.c, w.name, n), w.cap) << w.name;
    EXPECT_EQ(Cnv_SetLineJoin(ctx.c, w.name, n), w.join) << w.name;
  }
  EXPECT_EQ(Cnv_SetLineCap(ctx.c, nullptr, 0), -8);
  const char* text = nullptr;
  ASSERT_EQ(Cnv_GetLineCap(ctx.c, &text), 5);  // round, the last accepted
  EXPECT_EQ(std::string(text, 5), "round");
  ASSERT_EQ(Cnv_GetLineJoin(ctx.c, &text), 5);
  EXPECT_EQ(std::string(text, 5), "bevel");
}

TEST(CanvasState, SaveRestoreAndSize) {
  Context ctx;
  CanvasContext* c = ctx.c;
  EXPECT_EQ(Cnv_Restore(c), 0);  // nothing saved
  Cnv_SetFillColor(c, 0xFF112233u);
  ASSERT_EQ(Cnv_Save(c), 1);
  Cnv_SetFillColor(c, 0x80FFFFFFu);
  ASSERT_EQ(Cnv_SetGlobalAlpha(c, 0.5), 0);
  ASSERT_EQ(Cnv_Save(c), 1);
  Cnv_SetStrokeColor(c, 0xFF00FF00u);
  ASSERT_EQ(Cnv_Restore(c), 1);
  EXPECT_EQ(Cnv_GetStrokeStyle(c), 0xFF000000u);
  EXPECT_EQ(Cnv_GetFillStyle(c), 0x80FFFFFFu);
  ASSERT_EQ(Cnv_Restore(c), 1);
  EXPECT_EQ(Cnv_GetFillStyle(c), 0xFF112233u);
  EXPECT_EQ(Cnv_GetGlobalAlpha(c), 1.0);
  EXPECT_EQ(Cnv_Restore(c), 0);
  // A new size resets the state and drops what was saved.
  EXPECT_EQ(Cnv_SetSize(c, 0, 10), -8);
  ASSERT_EQ(Cnv_Save(c), 1);
  EXPECT_EQ(Cnv_SetSize(c, 300, 150), 0);
  EXPECT_EQ(Cnv_GetFillStyle(c), 0xFF000000u);
  EXPECT_EQ(Cnv_Restore(c), 0);
}

std::vector<std::pair<uint32_t, Fixed16>> Stops(const CanvasGradient* g) {
  std::vector<std::pair<uint32_t, Fixed16>> out;
  CanvasColourStop s;
  for (int32_t i = 0; Cnv_GradientStopAt(g, i, &s); i++) out.push_back({s.colour, s.offset});
  return out;
}

TEST(CanvasState, GradientStopsAndCircles) {
  CanvasGradient* linear = nullptr;
  ASSERT_EQ(Cnv_CreateLinearGradient(1.5, 2, 11.5, -3, &linear), 0);
  EXPECT_EQ(linear->kind, CANVAS_GRADIENT_LINEAR);
  EXPECT_EQ(linear->x0, 384);
  EXPECT_EQ(linear->dx, 2560);
  EXPECT_EQ(linear->dy, -1280);
  // Stops at 0.5, 0.2, 0.5, 1.0: equal offsets keep their order.
  for (const auto& [offset, colour] : std::vector<std::pair<double, uint32_t>>{{0.5, 1}, {0.2, 2}, {0.5, 3}, {1.0, 4}})
    ASSERT_EQ(Cnv_AddColorStop(linear, offset, colour), 0);
  EXPECT_EQ(Cnv_AddColorStop(linear, 1.01, 5), -8);
  EXPECT_EQ(Cnv_AddColorStop(linear, -0.01, 5), -8);
  const std::vector<std::pair<uint32_t, Fixed16>> ordered = {{2, 13107}, {1, 32768}, {3, 32768}, {4, 65536}};
  EXPECT_EQ(Stops(linear), ordered);
  Cnv_FreeGradient(linear);

  CanvasGradient* radial = nullptr;
  EXPECT_EQ(Cnv_CreateRadialGradient(0, 0, -1, 0, 0, 5, &radial), -8);
  EXPECT_EQ(radial, nullptr);
  ASSERT_EQ(Cnv_CreateRadialGradient(10, 20, 50, 30, 40, 10, &radial), 0);
  EXPECT_EQ(radial->mainRadius, 50 * 256);
  EXPECT_EQ(radial->mainX, 10 * 256);
  EXPECT_EQ(radial->otherX, 30 * 256);
  EXPECT_EQ(radial->reversed, 1);
  ASSERT_EQ(Cnv_AddColorStop(radial, 0.25, 7), 0);
  ASSERT_EQ(Cnv_AddColorStop(radial, 1.0, 8), 0);
  const std::vector<std::pair<uint32_t, Fixed16>> reversed = {{8, 0}, {7, 49152}};
  EXPECT_EQ(Stops(radial), reversed);
  Cnv_FreeGradient(radial);
  ASSERT_EQ(Cnv_CreateRadialGradient(0, 0, 0, 0, 0, 0, &radial), 0);
  EXPECT_EQ(radial->mainRadius, 256);
  EXPECT_EQ(radial->reversed, 0);
  Cnv_FreeGradient(radial);
}

}  // namespace
