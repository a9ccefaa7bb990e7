#include "graphics/gradient_ramp.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/tests/scan_harness.h"

namespace {

std::vector<uint32_t> Ramp(std::vector<CanvasColourStop> stops, int32_t* translucent = nullptr) {
  const int32_t w = Cnv_RampLength(stops.data(), static_cast<int32_t>(stops.size()));
  std::vector<uint32_t> px(w);
  const int32_t t = Cnv_FillRamp(px.data(), w, stops.data(), static_cast<int32_t>(stops.size()));
  if (translucent) *translucent = t;
  return px;
}

TEST(GradientRampTest, BlackToWhite) {
  int32_t translucent = -1;
  const auto px = Ramp({{0xFF000000, 0}, {0xFFFFFFFF, 65536}}, &translucent);
  ASSERT_EQ(px.size(), 255u);
  EXPECT_EQ(translucent, 0);
  EXPECT_EQ(px[0], 0xFF000000u);
  EXPECT_EQ(px[1], 0xFF000000u);
  for (uint32_t i = 1; i < 255; ++i) EXPECT_EQ(px[i], 0xFF000000u | (i - 1) * 0x010101u) << i;
}

TEST(GradientRampTest, WidthsAndShapes) {
  // Equal colours and a single stop give one pixel.
  EXPECT_EQ(Ramp({{0xFF123456, 0}, {0xFF123456, 65536}}), std::vector<uint32_t>{0xFF123456});
  EXPECT_EQ(Ramp({{0x80654321, 30000}}), std::vector<uint32_t>{0x80654321});
  // More change than 512 steps stays at 512.
  EXPECT_EQ(Ramp({{0xFF000000, 0}, {0xFFFF0000, 20000}, {0xFF00FF00, 40000}, {0xFF0000FF, 65536}}).size(), 512u);
  // A first stop above 0 fills the start with its colour.
  const auto late = Ramp({{0xFF000000, 32768}, {0xFF0000FF, 65536}});
  ASSERT_EQ(late.size(), 255u);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(late[i], 0xFF000000u) << i;
  EXPECT_GE(late[254] & 0xFF, 250u);
  // Two stops at one offset add no pixels, but their alpha marks the ramp translucent.
  int32_t translucent = 0;
  const auto step = Ramp({{0xFF000000, 0}, {0xFF0000FF, 32768}, {0x00FF0000, 32768}, {0xFFFF0000, 65536}},
                         &translucent);
  EXPECT_EQ(step.size(), 512u);
  EXPECT_EQ(translucent, 1);
  EXPECT_EQ(step[0], 0xFF000000u);
}

TEST(GradientRampTest, LerpEnds) {
  EXPECT_EQ(Cnv_LerpArgb(0x11223344, 0x55667788, 0, 65536), 0x11223344u);
  EXPECT_EQ(Cnv_LerpArgb(0x11223344, 0x55667788, 65536, 65536), 0x55667788u);
  EXPECT_EQ(Cnv_LerpArgb(0xFF000000, 0xFF0000FF, 32768, 65536), 0xFF00007Fu);
}

TEST(GradientRampTest, CacheReusesPerFormatFamilyAndStaysBounded) {
  ScanHarness h(4, 4);
  RampCache* cache = &h.Converter()->rampCache;
  const CanvasColourStop stops[2] = {{0x80000000, 0}, {0xFFFFFFFF, 65536}};
  const ArenaHandle a = Cnv_RampCacheGet(cache, stops, 2, 0, PIXFMT_ARGB8888);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(Cnv_RampCacheGet(cache, stops, 2, 1, PIXFMT_XRGB8888), a);
  EXPECT_EQ(cache->entryCount, 1);
  const GradientRamp* entry = static_cast<const GradientRamp*>(Tree_GetPayload(cache->tree, a));
  EXPECT_EQ(entry->ramp.formatId, PIXFMT_ARGB8888);
  EXPECT_EQ(entry->ramp.width, 255);
  EXPECT_TRUE(entry->ramp.flags & BITMAP_DERIVED);
  EXPECT_TRUE(entry->ramp.flags & BITMAP_TRANSLUCENT);
  // A 565 target gets its own ramp, with an alpha plane.
  const ArenaHandle b = Cnv_RampCacheGet(cache, stops, 2, 0, PIXFMT_RGB565);
  ASSERT_NE(b, 0u);
  EXPECT_NE(b, a);
  entry = static_cast<const GradientRamp*>(Tree_GetPayload(cache->tree, b));
  EXPECT_EQ(entry->ramp.formatId, PIXFMT_RGB565_A8);
  EXPECT_EQ(cache->entryCount, 2);

  // Ever new gradients: the cache keeps the most recently used ones, up to its cap.
  std::vector<CanvasColourStop> many;
  for (uint32_t i = 0; i < 100; ++i) {
    const CanvasColourStop s[2] = {{0xFF000000 | i, 0}, {0xFFFFFFFF, 65536}};
    ASSERT_NE(Cnv_RampCacheGet(cache, s, 2, 0, PIXFMT_ARGB8888), 0u);
    if (i % 8 == 0) {
      ASSERT_NE(Cnv_RampCacheGet(cache, stops, 2, 0, PIXFMT_ARGB8888), 0u);  // keep a in use
    }
    EXPECT_LE(cache->entryCount, RAMP_CACHE_MAX_ENTRIES);
  }
  EXPECT_EQ(cache->entryCount, RAMP_CACHE_MAX_ENTRIES);
  const int32_t before = cache->entryCount;
  // a was used recently: found, not rebuilt, and now last.
  const ArenaHandle again = Cnv_RampCacheGet(cache, stops, 2, 0, PIXFMT_ARGB8888);
  EXPECT_EQ(again, a);
  EXPECT_EQ(Tree_LastChild(cache->tree, cache->root), a);
  EXPECT_EQ(cache->entryCount, before);
  Cnv_FreeRampCache(cache);
  EXPECT_EQ(cache->entryCount, 0);
  EXPECT_EQ(Tree_GetNode(cache->tree, cache->root)->firstChild, 0u);
}

}  // namespace
