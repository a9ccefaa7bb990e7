// Skins: the nine-slice geometry and its cuts, the centred, one-fill and scaled rules with their
// cache, composed strips, the colour operations and the disc; the skin repository's lookups, its
// index growth and its adding walk under failing allocations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "graphics/pixel_format.h"
#include "paint/controls/skin.h"
#include "paint/controls/skin_repository.h"
#include "paint/tests/control_fixture.h"

namespace {

// A 12 x 12 ARGB image whose pixel (x, y) is opaque with red x and green y.
struct SkinImageFixture {
  SkinImageFixture() {
    Pix_InitFormatTable(&table);
    Gfx_BitmapInit(&bitmap, &table);
    Gfx_BitmapSetFormat(&bitmap, PIXFMT_ARGB8888);
    Gfx_BitmapSetSize(&bitmap, 12, 12);
    EXPECT_TRUE(Gfx_BitmapAllocate(&bitmap));
    bitmap.decodedRows = 12;
    for (int32_t y = 0; y < 12; y++)
      for (int32_t x = 0; x < 12; x++) {
        const Rect one{x, y, 1, 1};
        Gfx_BitmapFillRect(&bitmap, &one, 0xFF000000u | static_cast<uint32_t>(x * 16) << 16 | static_cast<uint32_t>(y * 16) << 8);
      }
  }
  ~SkinImageFixture() { Gfx_BitmapRelease(&bitmap); }
  PixelFormatTable table;
  Bitmap bitmap;
};

class SkinTest : public ControlTest {
 protected:
  SkinTest() : ControlTest(100, 60) {}
  // One painting pass over the top view.
  void Paint(SkinImage* skin, const Rect& rect) {
    const Rect all{0, 0, 100, 60};
    const intptr_t context = View_GetHostCalls()->setOriginAndClip(top, &all);
    Skin_Paint(top, context, skin, &rect);
    View_GetHostCalls()->endPaint(top, context);
  }
  SkinImageFixture image;
};

TEST_F(SkinTest, NineSliceDestinationsFollowBorderImageSlicing) {
  const SkinInsets insets{4, 8, 4, 8, 0, 0};
  SkinImage* skin = Skin_New(SKIN_NINE_SLICE, &image.bitmap, &insets, 0);
  ASSERT_NE(skin, nullptr);
  // Slices 4 px on every side of a 12 x 12 image placed in a 40 x 30 box at (5, 6), as CSS
  // border-image slicing places them (corners at their own size, edges and centre filling between).
  const Rect target{5, 6, 40, 30};
  const Rect expected[11] = {{5, 6, 4, 4},   {9, 6, 32, 4},  {41, 6, 4, 4},  {5, 10, 4, 22},
                             {41, 10, 4, 22}, {5, 32, 4, 4},  {9, 32, 32, 4}, {41, 32, 4, 4},
                             {9, 10, 32, 22}, {5, 6, 40, 30}, {5, 6, 12, 12}};
  const Rect sources[10] = {{0, 0, 4, 4}, {4, 0, 4, 4}, {8, 0, 4, 4}, {0, 4, 4, 4}, {8, 4, 4, 4},
                            {0, 8, 4, 4}, {4, 8, 4, 4}, {8, 8, 4, 4}, {4, 4, 4, 4}, {0, 0, 12, 12}};
  for (int32_t part = 0; part <= SKIN_PART_NATURAL; part++) {
    Rect dest{-1, -1, -1, -1};
    Skin_GetPartDestRect(skin, part, &target, &dest);
    EXPECT_EQ(RectText(dest), RectText(expected[part])) << part;
    if (part > SKIN_PART_WHOLE) continue;
    Rect source{};
    Skin_GetPartSourceRect(skin, part, &source);
    EXPECT_EQ(RectText(source), RectText(sources[part])) << part;
  }
  Rect untouched{7, 7, 7, 7};
  Skin_GetPartDestRect(skin, 11, &target, &untouched);
  Skin_GetPartSourceRect(skin, 10, &untouched);
  EXPECT_EQ(RectText(untouched), "7,7,7,7");
  Skin_Free(skin);
}

TEST_F(SkinTest, NineSlicePaintingRules) {
  struct Case {
    const char* name;
    SkinInsets insets;
    Rect rect;
    std::vector<std::string> draws;  // image and fill lines, in order
  } cases[] = {
      // 6 px wide, corners 4 + 4: the left corner loses 1 (half of 2) on its right, the right one
      // the other 1 on its left; no top or bottom edge, no centre.
      {"narrower than its corners",
       {4, 8, 4, 8, 0, 0},
       {10, 10, 6, 8},
       {"image 10,10,3,4 0,0", "image 13,10,3,4 9,0", "image 10,14,3,4 0,8", "image 13,14,3,4 9,8"}},
      {"no insets: centred and cut", {0, 0, 0, 0, 0, 0}, {0, 0, 8, 20}, {"image 0,4,8,12 2,0"}},
      {"a centre column of no width, mode 1", {4, 4, 4, 8, 1, 0xFF00FF00u}, {0, 0, 20, 20}, {"fill 0,0,20,20"}},
      {"a centre column of no width, mode 2", {4, 4, 4, 8, 2, 0xFF00FF00u}, {0, 0, 20, 20}, {}},
      // Room for everything, centre by colour: the centre, then corners and edges in their order.
      {"wide, centre filled",
       {4, 8, 4, 8, 1, 0xFF0000FFu},
       {0, 0, 12, 12},
       {"fill 4,4,4,4", "image 0,0,4,4 0,0", "image 4,0,4,4 4,0", "image 0,4,4,4 0,4", "image 8,0,4,4 8,0",
        "image 0,8,4,4 0,8", "image 8,4,4,4 8,4", "image 4,8,4,4 4,8", "image 8,8,4,4 8,8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SkinImage* skin = Skin_New(SKIN_NINE_SLICE, &image.bitmap, &c.insets, 0);
    ASSERT_NE(skin, nullptr);
    host.log.clear();
    Paint(skin, c.rect);
    std::vector<std::string> draws;
    for (const std::string& line : host.log)
      if (line.rfind("image", 0) == 0 || line.rfind("fill", 0) == 0) draws.push_back(line);
    EXPECT_EQ(draws, c.draws);
    Skin_Free(skin);
  }
  // The last case: its centre filled blue, its top-left corner the image's own pixels.
  EXPECT_EQ(host.Pixel(5, 5), 0xFF0000FFu);
  EXPECT_EQ(host.Pixel(1, 2), 0xFF102000u);
}

TEST_F(SkinTest, ScaledSkinCachesOneCopyPerSize) {
  SkinImage* skin = Skin_New(SKIN_SCALED, &image.bitmap, nullptr, 1);
  ASSERT_NE(skin, nullptr);
  Paint(skin, {0, 0, 24, 24});
  EXPECT_EQ(skin->cacheCount, 1);  // the first paint of a size scales directly and stores a copy
  ASSERT_NE(Skin_FindScaled(skin, 24, 24), nullptr);
  const uint32_t first = host.Pixel(23, 23);
  Paint(skin, {0, 0, 24, 24});
  EXPECT_EQ(skin->cacheCount, 1);  // the second draws the copy
  EXPECT_EQ(host.Pixel(23, 23), first);
  Paint(skin, {0, 0, 12, 12});     // its own size stores nothing
  EXPECT_EQ(skin->cacheCount, 1);
  // A copy that cannot be stored: the paint still draws, from the image.
  for (int32_t n = 1; n <= 3; n++) {
    host.log.clear();
    Mem_SetDebugFailAt(n, 0);
    Paint(skin, {0, 0, 30, 20 + n});
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(host.Count("image"), 1) << n;
  }
  Skin_Free(skin);
}

TEST_F(SkinTest, StripsComposeThreePartsAndFailCleanly) {
  const SkinInsets insets{4, 8, 4, 8, 0, 0};
  SkinImage* skin = Skin_New(SKIN_NINE_SLICE, &image.bitmap, &insets, 1);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(Skin_ComposeStrip(skin, 6, 10, 10), 0);
  EXPECT_EQ(Skin_ComposeStrip(skin, 2, 20, 4), 1);  // top-left, top repeated, top-right
  Bitmap* strip = Skin_FindStrip(skin, 2, 20, 4);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->formatId, Skin_CacheFormat(PIXFMT_ARGB8888));
  EXPECT_EQ(Skin_ComposeStrip(skin, 1, 12, 48), 1);  // left, centre, right stretched to full height
  EXPECT_EQ(skin->cacheCount, 2);
  for (int32_t n = 1; n <= 3; n++) {
    Mem_SetDebugFailAt(n, 0);
    const int32_t built = Skin_ComposeStrip(skin, 3, 20 + n, 4);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(skin->cacheCount, built != 0 ? 3 : 2) << n;
    if (built != 0) break;
  }
  Skin_Free(skin);
}

TEST(SkinColours, AdjustShiftPickAndSelection) {
  struct Case {
    uint32_t got, expected;
  } cases[] = {
      {Ctl_AdjustColor(0x00102030u, 250, -40, 5), 0xFFFF0035u},
      {Ctl_ShiftColor(0xFFB4B4B0u, 128), 0xFFFFFFFFu},
      {Ctl_DarkenColor(0xFF102030u), 0xFF000008u},
      {Ctl_PickContrastColor(0xFFFFFFFFu, 0xFFECE9D8u), 0xFF000000u},  // lumas 255 and 231
      {Ctl_PickContrastColor(0xFF000000u, 0xFF101010u), 0xFFFFFFFFu},  // dark background: white
      {Ctl_PickContrastColor(0xFF000000u, 0xFFFFFFFFu), 0xFF000000u},  // far enough apart: kept
      {Ctl_PickContrastColor(0, 0), 0u},
      {Ctl_SelectionTextColor(0xFFC6C3C6u), Ctl_PickContrastColor(0xFFFFFFFFu, 0xFF8A87EEu)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << std::hex << c.got;
  for (auto [n, root] : {std::pair<int64_t, int32_t>{0, 0}, {1, 1}, {15, 3}, {16, 4}, {255, 15}, {256, 16},
                         {65535, 255}, {int64_t{1} << 40, 1 << 20}}) {
    EXPECT_EQ(Ctl_DiscRoot(n), root) << n;
  }
}

TEST_F(SkinTest, DiscBandsStopBelowTheClip) {
  const Rect all{0, 0, 100, 60};
  const intptr_t context = View_GetHostCalls()->setOriginAndClip(top, &all);
  host.log.clear();
  Ctl_FillDisc(top, context, 10, 10, 3, 1, 0xFF000000u);
  // s = root(9 - dy * dy) for dy -3 .. 2; the first band is empty.
  EXPECT_EQ(host.Lines("fill"), (std::vector<std::string>{"fill 8,8,4,1", "fill 8,9,4,1", "fill 7,10,6,1",
                                                          "fill 8,11,4,1", "fill 8,12,4,1"}));
  const Rect clip{0, 0, 100, 10};
  View_GetHostCalls()->setClipRect(top, context, &clip);
  host.log.clear();
  Ctl_FillDisc(top, context, 10, 10, 3, 1, 0xFF000000u);
  EXPECT_EQ(host.Count("fill"), 2);
  host.log.clear();
  Ctl_FillDisc(top, context, 200, 5, 3, 1, 0xFF000000u);  // beside the clip
  EXPECT_EQ(host.Count("fill"), 0);
  View_GetHostCalls()->endPaint(top, context);
}

// ---- The repository ----

class SkinRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Mem_Compact();
    Mem_GetFreeStats(&freeBefore, &largest);
    repository = SkinRepo_New();
    ASSERT_NE(repository, nullptr);
  }
  void TearDown() override {
    SkinRepo_Free(repository);
    int32_t freeAfter = 0;
    Mem_Compact();
    Mem_GetFreeStats(&freeAfter, &largest);
    EXPECT_EQ(freeAfter, freeBefore);
  }
  SkinImage* NewSkin() { return Skin_New(SKIN_PLAIN, nullptr, nullptr, 0); }
  SkinRepository* repository = nullptr;
  int32_t freeBefore = 0, largest = 0;
};

TEST_F(SkinRepositoryTest, LookupsBySizeRange) {
  EXPECT_EQ(SkinRepo_Find(repository, 3, 0, 1, 16), nullptr);  // empty
  SkinImage* low = NewSkin();
  SkinImage* high = NewSkin();
  SkinImage* exact = NewSkin();
  ASSERT_EQ(SkinRepo_Add(repository, 3, 0, 1, 10, 20, low, 4), 1);
  ASSERT_EQ(SkinRepo_Add(repository, 3, 0, 1, 30, 40, high, 4), 1);
  ASSERT_EQ(SkinRepo_Add(repository, 3, 0, 2, 16, 16, exact, 4), 1);
  EXPECT_NE(low->leaf, 0);
  struct Case {
    uint32_t kind;
    int32_t state, part, size;
    SkinImage* expected;
  } cases[] = {
      {3, 0, 1, 15, low}, {3, 0, 1, 35, high},
      {3, 0, 1, 24, low},    // 4 from the first range, 6 from the second
      {3, 0, 1, 25, low},    // 5 from both: the earlier child
      {3, 0, 1, 27, high},
      {3, 0, 2, 16, exact},  // a [16, 16] leaf answers 16 itself
      {3, 0, 2, 15, exact},  // and is the nearest for 15
      {3, 1, 1, 15, nullptr}, {3, 0, 5, 15, nullptr}, {4, 0, 1, 15, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(SkinRepo_Find(repository, c.kind, c.state, c.part, c.size), c.expected) << c.size;
  SkinImage* backwards = NewSkin();
  EXPECT_EQ(SkinRepo_Add(repository, 3, 0, 1, 20, 10, backwards, 4), 0);  // an empty range is refused
  Skin_Free(backwards);
}

TEST_F(SkinRepositoryTest, StateIndexGrowsPastItsRoom) {
  SkinImage* far = NewSkin();
  SkinImage* near = NewSkin();
  ASSERT_EQ(SkinRepo_Add(repository, 2, 5, 0, 0, 100, near, SKIN_INDEX_ROOM), 1);
  ASSERT_EQ(SkinRepo_Add(repository, 2, 150, 0, 0, 100, far, SKIN_INDEX_ROOM), 1);  // past the 119 entries
  EXPECT_EQ(SkinRepo_Find(repository, 2, 150, 0, 8), far);
  EXPECT_EQ(SkinRepo_Find(repository, 2, 5, 0, 8), near);
  EXPECT_EQ(SkinRepo_Find(repository, 2, 149, 0, 8), nullptr);
  SkinImage* refused = NewSkin();
  EXPECT_EQ(SkinRepo_Add(repository, 2, 0, 0, 0, 100, refused, SKIN_INDEX_ROOM + 1), 0);
  Skin_Free(refused);
}

// Every allocation of an add fails in turn: refused with the repository as it was, or placed.
TEST_F(SkinRepositoryTest, FailedAddsLeaveTheRepositoryAsItWas) {
  SkinImage* kept = NewSkin();
  ASSERT_EQ(SkinRepo_Add(repository, 1, 0, 0, 0, 10, kept, 8), 1);
  for (int32_t n = 1; n <= 12; n++) {
    SCOPED_TRACE(n);
    SkinImage* skin = NewSkin();
    ASSERT_NE(skin, nullptr);
    Mem_SetDebugFailAt(n, 0);
    const int32_t placed = SkinRepo_Add(repository, 7, 130, 2, 0, 10, skin, 8);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(SkinRepo_Find(repository, 1, 0, 0, 5), kept);
    EXPECT_EQ(SkinRepo_Find(repository, 7, 130, 2, 5), placed != 0 ? skin : nullptr);
    if (placed != 0) break;
    Skin_Free(skin);
  }
}

}  // namespace
