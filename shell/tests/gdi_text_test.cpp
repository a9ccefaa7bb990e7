// The font table, the text operations and the text hook, over the tests' fixed-metric font
// (advance 8, ascent 12, descent 4 at 16 pixels).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
#include "platform/os_font.h"
#include "platform/tests/test_font.h"
#include "shell/gdi_port.h"
#include "shell/string_table.h"
#include "shell/tests/back_buffer_fake.h"

namespace {

// Checks what the port and the hook make of fonts taken from a table that is built before each
// test and released after it. The fonts come out of the current table's entries and go into the
// measuring, drawing and hook calls, whose widths and pixels are then read back and compared with
// numbers worked out by hand from the fixed metrics. A test that needs another table releases the
// current one first. The failure switches are armed just around the calls they test and set back
// to 0 afterwards.
struct TextTest : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_FALSE(TestFontFile().empty()); }
  GdiPort port;
  GdiPort2 port2;
  PixelFormatTable table;
  void SetUp() override {
    ASSERT_EQ(Font_BuildTableWithFace(u"Tobrel Test Fixed"), 1);
    GdiPort_Init(&port, &port2);
    Pix_InitFormatTable(&table);
  }
  void TearDown() override { Font_ReleaseTable(); }
  // Entries come in fours per height range, so 6 * 4 = 24 is the range's first: weights 0 to 4,
  // slant 0.
  OsFont* Font16() { return Font_GetEntries()[6 * 4].font; }  // range 6 serves 16 pixels
};

TEST_F(TextTest, TableHasTheRangesWeightsAndSlants) {
  const FontSet* set = Font_GetSet();
  EXPECT_EQ(set->defaultSize, 16);
  const int32_t ladder[8] = {48, 32, 24, 19, 16, 14, 12, 10};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(set->sizeLadder[i], ladder[i]);
  EXPECT_EQ(set->charsetEntries, nullptr);
  EXPECT_EQ(set->charsetEntryCount, 0);
  // Fatal on a mismatch, because the cases below index up to 95. The 96 entries are 24 height
  // ranges, each with two weight bands by two slants.
  ASSERT_EQ(set->entryCount, 96);
  const FontEntry* e = set->entries;
  EXPECT_STREQ(e[0].faceName, "Tobrel Test Fixed");
  // Entries 0 to 3 show the order inside a range: slant changes fastest, then weight. Entries 92
  // and 95 belong to the open-ended last range, whose heights from 33 up share one 48-pixel font.
  struct Case {
    int32_t index, minHeight, maxHeight, minWeight, maxWeight, slant, metricsHeight;
  } cases[] = {
      {0, 1, 10, 0, 4, 0, 10},      {1, 1, 10, 0, 4, 1, 10},      {2, 1, 10, 5, 8, 0, 10},
      {3, 1, 10, 5, 8, 1, 10},      {24, 16, 16, 0, 4, 0, 16},    {88, 32, 32, 0, 4, 0, 32},
      {92, 33, 0x7FFFFFFF, 0, 4, 0, 48}, {95, 33, 0x7FFFFFFF, 5, 8, 1, 48},
  };
  for (const Case& c : cases) {
    const FontEntry& x = e[c.index];
    EXPECT_EQ(x.charset, 35);
    EXPECT_EQ(x.minHeight, c.minHeight) << c.index;
    EXPECT_EQ(x.maxHeight, c.maxHeight) << c.index;
    EXPECT_EQ(x.minWeight, c.minWeight) << c.index;
    EXPECT_EQ(x.maxWeight, c.maxWeight) << c.index;
    ASSERT_EQ(x.slantCount, 1);
    EXPECT_EQ(x.slants[0], c.slant) << c.index;
    EXPECT_EQ(x.metrics->height, c.metricsHeight) << c.index;
  }
  // The fixed font at 16 pixels, and the entries that serve heights 33 and 200.
  const FontMetrics& m = *e[24].metrics;
  EXPECT_EQ(m.ascent, 12);
  EXPECT_EQ(m.descent, 4);
  EXPECT_EQ(m.halfAscent, 6);
  EXPECT_EQ(m.height2, 16);
  for (int32_t height : {33, 200}) {
    const FontEntry* found = nullptr;
    // Takes the first entry whose range holds the height, ignoring weight and slant; both heights
    // land on entry 92.
    for (int32_t i = 0; i < 96 && found == nullptr; ++i)
      if (height >= e[i].minHeight && height <= e[i].maxHeight) found = &e[i];
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->metrics->ascent, 36) << height;  // 48 * 3 / 4
  }
  FontMetrics got;
  port.getFontMetrics(1, e[24].font, &got);
  // Packs both metrics into one comparison: 12 * 100 + 4 = 1204.
  EXPECT_EQ(got.ascent * 100 + got.descent, 1204);
  // A request of all zeros still yields a font, that of the first entry.
  EXPECT_EQ(port.findFont(1, 0, 0, 0, 0), e[0].font);
}

TEST_F(TextTest, UnknownFaceFallsBackForAllEntries) {
  Font_ReleaseTable();
  ASSERT_EQ(Font_BuildTableWithFace(u"No Such Family 7"), 1);
  for (int32_t i = 0; i < 96; ++i) EXPECT_STREQ(Font_GetEntries()[i].faceName, "DejaVu Sans") << i;
  // The program's own face name comes from the string table.
  Font_ReleaseTable();
  ASSERT_EQ(Font_BuildTable(), 1);
  EXPECT_NE(App_GetString(STR_FONT_FACE), nullptr);
}

TEST_F(TextTest, RefusedFontDeletesThoseMade) {
  Font_ReleaseTable();
  // Counted with no table built, so a failed build must bring the count back to exactly this.
  const int32_t before = Os_FontCount();
  // Every font and every context the build makes, refused in turn.
  int32_t n = 1;
  // Raises the refused creation by one until a build gets through; the bound of 1000 ends the loop
  // if none does.
  for (; n < 1000; ++n) {
    Os_SetDebugGdiFailAt(n, 0);
    int32_t built = Font_BuildTableWithFace(u"Tobrel Test Fixed");
    // Disarmed before the result is looked at, so leaving the loop or the test never carries the
    // refusal along.
    Os_SetDebugGdiFailAt(0, 0);
    if (built == 1) break;
    ASSERT_EQ(Os_FontCount(), before) << n;
  }
  EXPECT_EQ(n, 2 * 96 + 1);  // a font and its metrics context per entry
  Font_ReleaseTable();
  Mem_SetDebugFailAt(1, 1);  // the table takes nothing from the engine heap
  EXPECT_EQ(Font_BuildTableWithFace(u"Tobrel Test Fixed"), 1);
  Mem_SetDebugFailAt(0, 0);
}

TEST_F(TextTest, MeasureIsTheAdvanceSumAndLongTextMeasuresZero) {
  // The accented case is 5 bytes but 3 characters, so 3 * 8 = 24: the length goes in as bytes
  // while the width counts characters. The last two cases sit on either side of the 1024 limit,
  // 1024 * 8 = 8192 against 0.
  struct Case {
    std::string text;
    int32_t width;
  } cases[] = {{"", 0}, {"a", 8}, {"Hello", 40}, {"\xC3\xA9t\xC3\xA9", 24},
               {std::string(1024, 'x'), 8192}, {std::string(1025, 'x'), 0}};
  for (const Case& c : cases)
    EXPECT_EQ(port.measureText(1, Font16(), c.text.data(), static_cast<int32_t>(c.text.size())), c.width)
        << c.text.size();
  // The same file through another FreeType user.
  std::string command = "/usr/bin/python3 -c \"from PIL import ImageFont; print(int(ImageFont.truetype('" +
                        TestFontFile() + "', 16).getlength('Hello, port')))\"";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  int32_t pil = -1;
  ASSERT_EQ(fscanf(pipe, "%d", &pil), 1);
  pclose(pipe);
  // The script cuts its length to a whole number, hence the tolerance of one pixel.
  EXPECT_NEAR(port.measureText(1, Font16(), "Hello, port", 11), pil, 1);
}

TEST_F(TextTest, DrawTextClipsAndRestoresTheTarget) {
  FakeBackBuffer f(PIXFMT_ARGB8888, 40, 16, 40, 16);
  // Unusual values set beforehand, so the checks at the end can tell a restored context from one
  // left as the drawing set it.
  Os_SetTextColour(f.dc, 0x123456);
  Os_SetBkMode(f.dc, OS_BK_OPAQUE);
  // '!' is 1 pixel high, '"' 2, '#' 3: boxes from column 1 to 6 of each 8-pixel cell on the baseline
  // (row 11); the clip cuts the third glyph after two columns.
  port.drawText(f.window, f.dc, Font16(), "!\"#", 3, 0, 0, 0, 19, 16, 0xFFFF0000);
  std::string rows;
  for (int32_t y = 8; y < 12; ++y) {
    // Pixels read back without the alpha byte, so the opaque red drawn appears as 0xFF0000. A '?'
    // marks any blended or stray colour. The third cell starts at 16 and its box at 17, so a clip
    // ending before 19 leaves columns 17 and 18.
    for (int32_t x = 0; x < 24; ++x) rows += f.Pixel(x, y) == 0 ? '.' : f.Pixel(x, y) == 0xFF0000 ? 'r' : '?';
    rows += '\n';
  }
  EXPECT_EQ(rows,
            "........................\n"
            ".................rr.....\n"
            ".........rrrrrr..rr.....\n"
            ".rrrrrr..rrrrrr..rr.....\n");
  // The setter returns the previous value, which is how the restored colour is read.
  EXPECT_EQ(Os_SetTextColour(f.dc, 0), 0x123456u);
  EXPECT_EQ(Os_SetBkMode(f.dc, OS_BK_OPAQUE), OS_BK_OPAQUE);
  EXPECT_EQ(Os_GetDcFont(f.dc), nullptr);
  // 1025 units draw nothing.
  FakeBackBuffer g(PIXFMT_ARGB8888, 8, 16, 8, 16);
  // One string serves both calls; the length passed, 1025 or 1024, decides whether anything is
  // drawn.
  std::string longText(1025, '!');
  port.drawText(g.window, g.dc, Font16(), longText.data(), 1025, 0, 0, 0, 8, 16, 0xFFFF0000);
  EXPECT_EQ(g.Pixel(3, 11), 0u);
  port.drawText(g.window, g.dc, Font16(), longText.data(), 1024, 0, 0, 0, 8, 16, 0xFFFF0000);
  EXPECT_EQ(g.Pixel(3, 11), 0xFF0000u);
}

struct HookCase {
  int32_t formatId;
  uint32_t before;      // every pixel
  // Written to the separate alpha plane where the format has one; unused otherwise.
  uint8_t plane;
  // Opaque green in the bitmap's own format: in 565 the six green bits full, 63 << 5 = 0x07E0.
  uint32_t textPixel;   // what a text pixel becomes
  uint32_t otherPixel;  // what an untouched pixel stays
};

TEST_F(TextTest, TextHookInvertsAlphaAroundTheText) {
  const HookCase cases[] = {
      {PIXFMT_ARGB8888, 0x40112233, 0, 0xFF00FF00, 0x40112233},
      {PIXFMT_ARGB8888, 0x00000000, 0, 0xFF00FF00, 0x00000000},
      {PIXFMT_XRGB8888, 0xFF112233, 0, 0xFF00FF00, 0xFF112233},
      {PIXFMT_RGB565, 0x1234, 0, 0x07E0, 0x1234},
      {PIXFMT_RGB565_A8, 0x1234, 77, 0x07E0, 0x1234},
  };
  GdiTextHook hook = GdiPort_GetTextHook();
  for (const HookCase& c : cases) {
    Bitmap b;
    Gfx_BitmapInit(&b, &table);
    Gfx_BitmapSetFormat(&b, c.formatId);
    Gfx_BitmapSetSize(&b, 10, 16);
    ASSERT_EQ(Gfx_BitmapAllocate(&b), 1);
    uint8_t* plane = nullptr;
    // The plane pointer stays null for formats without a separate plane, and the later checks rely
    // on that. The lock is held across the hook calls.
    auto* bits = static_cast<uint8_t*>(Gfx_BitmapLock(&b, &plane, nullptr));
    const int32_t bpp = b.format->bytesPerPixel;
    auto at = [&](int32_t x, int32_t y) -> uint32_t {
      // The stride counts bytes, so the row is found on a byte pointer before the cast to the
      // pixel type.
      uint8_t* row = bits + static_cast<ptrdiff_t>(y) * b.stride;
      return bpp == 4 ? reinterpret_cast<uint32_t*>(row)[x] : reinterpret_cast<uint16_t*>(row)[x];
    };
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        uint8_t* row = bits + static_cast<ptrdiff_t>(y) * b.stride;
        if (bpp == 4) {
          reinterpret_cast<uint32_t*>(row)[x] = c.before;
        } else {
          reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(c.before);
        }
        if (plane != nullptr) plane[y * b.alphaStride + x] = c.plane;
      }
    // The glyph boxes cover columns 1 to 6 and 9 to 14. A right edge of 5 keeps column 3 of the
    // first and drops column 9, the bitmap's last.
    Rect clip{0, 0, 5, 16};  // the second glyph falls outside
    hook(1, &b, Font16(), "!!", 2, 0, 0, 0, 16, 16, 0xFF00FF00, 0, &clip);
    EXPECT_EQ(at(3, 11), c.textPixel) << c.formatId;
    // '!' is one row high, so row 10 just above it must keep its old value, alpha included.
    EXPECT_EQ(at(3, 10), c.otherPixel) << c.formatId;
    EXPECT_EQ(at(9, 11), c.otherPixel) << c.formatId;  // clipped
    if (plane != nullptr) {
      // Even under a text pixel the separate alpha keeps its value, 77 in the last case.
      EXPECT_EQ(plane[11 * b.alphaStride + 3], c.plane);
    }
    // Nothing is made when a DIB or a context cannot be: the bitmap stays as it was.
    for (int32_t n : {1, 2}) {
      // Sampled after the first draw, so it holds the green text, which a failed blue draw must
      // leave alone.
      uint32_t keep = at(3, 11);
      Os_SetDebugGdiFailAt(n, 0);
      hook(1, &b, Font16(), "!!", 2, 0, 8, 0, 16, 16, 0xFF0000FF, 0, &clip);
      Os_SetDebugGdiFailAt(0, 0);
      EXPECT_EQ(at(3, 11), keep) << n;
    }
    Gfx_BitmapUnlock(&b);
    Gfx_BitmapFree(&b);
  }
}

}  // namespace
