/*
 * Checks the BMP decoder against files that the tests write themselves, so that the right colour
 * of a pixel can be computed and no picture has to be stored. A BmpSpec goes through WriteBmp to
 * file bytes, the harness feeds these to the decoder, and the frames that come out are compared
 * with ExpectedPixel or Colour. Most refused files and the cut one start as good files whose bytes
 * are then overwritten or dropped, which ties those tests to WriteBmp's field offsets. The last
 * test takes its files from PIL instead, so its result does not rest on WriteBmp's reading of the
 * format.
 */
#include "graphics/bmp_decoder.h"

#include <gtest/gtest.h>

#include "browser/tests/decoder_harness.h"

namespace {

class BmpDecoderTest : public DecoderTest {
 protected:
  void SetUp() override {
    DecoderTest::SetUp();
    Img_InitBmpOps(&browser_.bmpDecoder);
  }
  // Has to name the same record that SetUp fills, or the tests would run on an empty table.
  ImageDecoderOps* Ops() override { return &browser_.bmpDecoder; }
};

Bytes& Le32(Bytes& b, uint32_t x) { return b.le16(x & 0xFFFF).le16(x >> 16); }

// Opaque ARGB that varies with the position: Colour(2, 1) has red 74 and green 53, so 0xFF4A355A.
// As 37 is odd, the 256 palette entries Colour(i, i) all differ, and a wrong index shows.
uint32_t Colour(int32_t x, int32_t y) {
  return 0xFF000000u | static_cast<uint32_t>(x * 37 % 256) << 16 | static_cast<uint32_t>(y * 53 % 256) << 8 | 0x5A;
}

struct BmpSpec {
  int32_t width = 4, height = 3, depth = 24;
  uint32_t headerSize = 40;
  uint32_t coloursUsed = 0;
  // Changes only the field in the header; the rows written still follow height. As 0 stands for
  // "not set", a height field of 0 has to be patched into the bytes.
  int32_t heightField = 0;  // 0: the height
};

// Pixel (x, y) of a palette image has index (x + 2y) % entries; palette entry i is Colour(i, i).
std::vector<uint8_t> WriteBmp(const BmpSpec& s) {
  const int32_t entries = s.depth > 8 ? 0 : s.coloursUsed ? static_cast<int32_t>(s.coloursUsed) : 1 << s.depth;
  // Rows are padded to whole 32-bit words: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8 bytes, 5
  // pixels of 24 bits give 16.
  const int64_t rowBytes = (static_cast<int64_t>(s.width) * s.depth + 31) / 32 * 4;
  // The file header's 14 bytes, the info header and 4 bytes per palette entry come before the
  // pixels: 14 + 40 + 64 = 118 for 16 colours.
  const uint32_t offset = 14 + s.headerSize + static_cast<uint32_t>(entries) * 4;
  Bytes b;
  b.str("BM");
  Le32(b, offset + static_cast<uint32_t>(rowBytes * s.height)).le16(0).le16(0);
  Le32(b, offset);
  Le32(b, s.headerSize);
  Le32(b, static_cast<uint32_t>(s.width));
  Le32(b, static_cast<uint32_t>(s.heightField ? s.heightField : s.height));
  b.le16(1).le16(static_cast<uint32_t>(s.depth));
  Le32(b, 0);
  Le32(b, static_cast<uint32_t>(rowBytes * s.height));
  Le32(b, 2835);
  Le32(b, 2835);
  Le32(b, s.coloursUsed);
  Le32(b, 0);
  while (b.v.size() < 14 + s.headerSize) b.u8(0x77);  // the rest of a longer header
  for (int32_t i = 0; i < entries; ++i) {
    const uint32_t c = Colour(i, i);
    b.u8(c & 0xFF).u8(c >> 8 & 0xFF).u8(c >> 16 & 0xFF).u8(0);
  }
  // A positive height means that the bottom row is stored first.
  for (int32_t y = s.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
    for (int32_t x = 0; x < s.width; ++x) {
      if (s.depth == 24) {
        const uint32_t c = Colour(x, y);
        row[x * 3] = c & 0xFF;
        row[x * 3 + 1] = c >> 8 & 0xFF;
        row[x * 3 + 2] = c >> 16 & 0xFF;
        continue;
      }
      const uint32_t index = static_cast<uint32_t>(x + 2 * y) % static_cast<uint32_t>(entries);
      const int32_t bit = x * s.depth;
      // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 1 starts at bit 4
      // and is shifted by 8 - 4 - 4 = 0, into the low half.
      row[bit / 8] |= static_cast<uint8_t>(index << (8 - s.depth - bit % 8));
    }
    b.append(row);
  }
  return b.v;
}

// Repeats the index formula of WriteBmp; the two have to change together.
uint32_t ExpectedPixel(const BmpSpec& s, int32_t x, int32_t y) {
  if (s.depth == 24) return Colour(x, y);
  const int32_t entries = s.coloursUsed ? static_cast<int32_t>(s.coloursUsed) : 1 << s.depth;
  const int32_t i = (x + 2 * y) % entries;
  return Colour(i, i);
}

// In the long-header cases the bytes past the first 40 are 0x77 filler, so a decoder that looked
// for the palette right after those 40 would read wrong colours.
TEST_F(BmpDecoderTest, DepthsPaddingAndHeaders) {
  struct Case {
    const char* name;
    BmpSpec spec;
  } cases[] = {
      {"24 bits, width 1: 3 data bytes and 1 padding", {1, 3, 24}},
      {"1 bit, width 33: 5 data bytes and 3 padding", {33, 2, 1}},
      {"4 bits, odd width", {5, 3, 4}},
      {"8 bits, colours used 0: 256 entries", {7, 4, 8}},
      {"8 bits, colours used 16", {7, 4, 8, 40, 16}},
      {"V4 header", {6, 2, 8, 108, 0}},
      {"V5 header", {6, 2, 24, 124, 0}},
      {"V5 header with a short palette", {6, 2, 4, 124, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> data = WriteBmp(c.spec);
    DecodeOutcome out = RunEveryWay(data, {}, 3);
    ASSERT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
    EXPECT_EQ(out.loopCount, IMAGE_LOOP_NOT_ANIMATED);
    ASSERT_EQ(out.frames.size(), 1u);
    const FrameShot& f = out.frames[0];
    ASSERT_EQ(f.width, c.spec.width);
    ASSERT_EQ(f.height, c.spec.height);
    EXPECT_EQ(f.decodedRows, c.spec.height);
    EXPECT_NE(f.flags & BITMAP_DERIVED, 0u);
    for (int32_t y = 0; y < f.height; ++y)
      for (int32_t x = 0; x < f.width; ++x) ASSERT_EQ(ShotArgb(f, x, y), ExpectedPixel(c.spec, x, y)) << x << "," << y;
  }
}

TEST_F(BmpDecoderTest, IndexBeyondThePaletteReadsAsZero) {
  BmpSpec s{4, 1, 8, 40, 2};
  std::vector<uint8_t> data = WriteBmp(s);
  // Four pixels of 8 bits fill the row without padding, so the fourth byte from the end is pixel
  // 0. Index 200 lies outside the 2 entries.
  data[data.size() - 4] = 200;  // pixel 0 of the only row
  DecodeOutcome out = Run(data);
  ASSERT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
  EXPECT_EQ(out.frames[0].pixels[0] & 0xFFFFFFu, 0u);
  EXPECT_EQ(ShotArgb(out.frames[0], 1, 0), ExpectedPixel(s, 1, 0));
}

// Halving 8 x 6 to 4 x 3 maps source rows 5 and 4 to frame row 2. Row 5 arrives first and is the
// one kept, hence y * 2 + 1, while columns keep the left pixel of each pair.
TEST_F(BmpDecoderTest, ScaledIntoTheMaximum) {
  BmpSpec s{8, 6, 24};
  FeedOptions o;
  o.maxWidth = 4;
  o.maxHeight = 3;
  for (Feed feed : {Feed::WHOLE, Feed::BYTES}) {
    o.feed = feed;
    DecodeOutcome out = Run(WriteBmp(s), o);
    ASSERT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
    const FrameShot& f = out.frames[0];
    ASSERT_EQ(f.width, 4);
    ASSERT_EQ(f.height, 3);
    // Bottom-up rows: frame row r takes the first source row (from the bottom) that maps to it.
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(ShotArgb(f, x, y), Colour(x * 2, y * 2 + 1)) << x << "," << y;
  }
}

TEST_F(BmpDecoderTest, RefusedHeaders) {
  struct Case {
    const char* name;
    BmpSpec spec;
    // File offset of the patch: 10 pixel data offset, 18 width, 22 height, 28 depth, 30
    // compression, 46 colours used. The eight-byte patch at 18 sets width and height together, to
    // 16384 x 16385; {1, 1} at 46 makes 0x0101 = 257 colours.
    int32_t patchAt = -1;
    std::vector<uint8_t> patch;
  } cases[] = {
      {"negative height (top-down rows)", {4, 3, 24, 40, 0, -3}, -1, {}},
      {"height 0", {4, 3, 24, 40, 0, 0}, 22, {0, 0, 0, 0}},
      {"width 0", {4, 3, 24}, 18, {0, 0, 0, 0}},
      {"huge width", {4, 3, 24}, 18, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"64 megapixels exceeded", {4, 3, 24}, 18, {0x00, 0x40, 0, 0, 0x01, 0x40, 0, 0}},
      {"compressed", {4, 3, 8}, 30, {1}},
      {"16 bits", {4, 3, 24}, 28, {16}},
      {"3 bits", {4, 3, 24}, 28, {3}},
      {"palette of 257", {4, 3, 8}, 46, {1, 1}},
      {"pixel data offset past the end", {4, 3, 24}, 10, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"not BM", {4, 3, 24}, 0, {'B', 'A'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = WriteBmp(c.spec);
    // With an empty patch the loop does not run, so the offset of -1 is not used.
    for (size_t i = 0; i < c.patch.size(); ++i) data[static_cast<size_t>(c.patchAt) + i] = c.patch[i];
    EXPECT_EQ(Run(data).finalResult, IMG_DECODE_ERROR);
    FeedOptions o;
    o.feed = Feed::BYTES;
    EXPECT_EQ(Run(data, o).finalResult, IMG_DECODE_ERROR);
  }
}

TEST_F(BmpDecoderTest, TruncatedFileKeepsItsRows) {
  BmpSpec s{5, 4, 24};
  std::vector<uint8_t> data = WriteBmp(s);
  // Of the 64 pixel bytes 41 remain: rows 3 and 2 whole and 9 bytes of row 1. Only the whole rows
  // are checked below.
  data.resize(data.size() - 16 - 7);  // one row and a half (rows are 16 bytes) missing
  DecodeOutcome out = Run(data);
  ASSERT_EQ(out.finalResult, IMG_DECODE_ERROR);
  ASSERT_EQ(out.frames.size(), 1u);
  const FrameShot& f = out.frames[0];
  EXPECT_NE(f.flags & BITMAP_DERIVED, 0u);
  EXPECT_EQ(ShotArgb(f, 0, 3), Colour(0, 3));  // the bottom rows arrived first
  EXPECT_EQ(ShotArgb(f, 4, 2), Colour(4, 2));
  FeedOptions o;
  o.feed = Feed::BYTES;
  EXPECT_EQ(CompareOutcomes(out, Run(data, o)), "");
}

TEST_F(BmpDecoderTest, ProbeAndAllocationFailures) {
  const std::vector<uint8_t> data = WriteBmp(BmpSpec{33, 7, 24});
  int32_t w = 0, h = 0;
  // The height field ends at byte 25, so 26 bytes are the least that give both sizes. With 25 the
  // answer depends on the third argument: 100 means that more can come, 25 that the file ends
  // there.
  EXPECT_EQ(Ops()->probe(data.data(), 25, 100, -1, -1, &w, &h), IMG_PROBE_NEED_MORE);
  EXPECT_EQ(Ops()->probe(data.data(), 25, 25, -1, -1, &w, &h), IMG_PROBE_NOT_THIS);
  EXPECT_EQ(Ops()->probe(data.data(), 26, -1, -1, -1, &w, &h), IMG_PROBE_OK);
  EXPECT_EQ(w, 33);
  EXPECT_EQ(h, 7);
  const int32_t size = static_cast<int32_t>(data.size());
  // Run 0 is expected to succeed and the others to fail. The callback then decodes once more with
  // the same state and image.
  const int32_t allocations = EachAllocationFailing(data, [&](int32_t n, int32_t r, MemHandle state, MemHandle image) {
    EXPECT_EQ(r, n == 0 ? IMG_DECODE_DONE_FRAME : IMG_DECODE_ERROR) << "allocation " << n;
    // A finished decoder repeats its answer; an error is never turned into success.
    EXPECT_EQ(Ops()->decode(state, image, data.data(), size, size, -1, -1), n == 0 ? IMG_DECODE_DONE : IMG_DECODE_ERROR);
  });
  // Without a single allocation the failure cases above would have proved nothing.
  EXPECT_GE(allocations, 1);
}

TEST_F(BmpDecoderTest, PilFilesDecodeToPilsPixels) {
  const std::string dir = TestScratchDir("bmp-pil");
  // The script stands inside double quotes for the shell, so its Python strings use single quotes.
  // The raw pixels come from reopening each saved BMP, not from the source image, so colours lost
  // in the conversions do not matter.
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"from PIL import Image\n"
                       "im = Image.new('RGB', (33, 7))\n"
                       "im.putdata([((x * 37) % 256, (y * 53) % 256, 90) for y in range(7) for x in range(33)])\n"
                       "im.save('" + dir + "/rgb.bmp')\n"
                       "im.convert('P', palette=Image.ADAPTIVE, colors=16).save('" + dir + "/p16.bmp')\n"
                       "im.convert('L').save('" + dir + "/l.bmp')\n"
                       "im.convert('1').save('" + dir + "/bw.bmp')\n"
                       "for n in ('rgb', 'p16', 'l', 'bw'):\n"
                       "  open('" + dir + "/' + n + '.raw', 'wb').write(Image.open('" + dir + "/' + n + '.bmp').convert('RGBA').tobytes())\n\""),
            0);
  for (const char* name : {"rgb", "p16", "l", "bw"}) {
    SCOPED_TRACE(name);
    DecodeOutcome out = RunEveryWay(ReadFileBytes(dir + "/" + name + ".bmp"), {}, 3);
    ASSERT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
    const std::vector<uint8_t> raw = ReadFileBytes(dir + "/" + name + ".raw");
    const FrameShot& f = out.frames[0];
    ASSERT_EQ(raw.size(), static_cast<size_t>(f.width) * f.height * 4);
    for (int32_t i = 0; i < f.width * f.height; ++i) {
      const uint8_t* p = &raw[static_cast<size_t>(i) * 4];
      // The raw bytes are in R, G, B, A order and are put together as ARGB to match ShotArgb.
      const uint32_t want = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      ASSERT_EQ(ShotArgb(f, i % f.width, i / f.width), want) << i;
    }
  }
  RemoveScratchDir(dir);
}

}  // namespace
