/*
 * Runs the PNG decoder over generated files and compares frames, result codes and row counts with
 * reference pixels or with a second run. Most tests go through the fixture's Run, which hands the
 * bytes to the decoder harness and gets back an outcome with the final result and the frames.
 * Where a test must set a decoder mode or look between calls, it creates the image and the decoder
 * state itself, calls decode with a growing or complete window of the data, and frees both at the
 * end. A mode has to be set after create and before the first decode.
 */
#include "graphics/png_decoder.h"

#include <gtest/gtest.h>

#include "browser/tests/decoder_harness.h"
#include "graphics/pixel_format.h"
#include "graphics/tests/png_fixture.h"

namespace {

class PngDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { InitTestBrowser(&browser_); }
  ImageDecoderOps* Ops() { return &browser_.decoders.png; }
  // Each run also checks that the harness found no fault, so tests that expect a decoding error
  // still fail if the decoder breaks the harness's rules.
  DecodeOutcome Run(const std::vector<uint8_t>& data, FeedOptions options = {}) {
    DecodeOutcome out = RunDecoder(&browser_, Ops(), data, options);
    EXPECT_EQ(out.fault, "");
    return out;
  }
  BrowserInstance browser_;
};

std::vector<uint8_t> Rgb8(int32_t w, int32_t h, uint32_t seed) {
  PngSpec s;
  s.width = w;
  s.height = h;
  s.seed = seed;
  return WritePng(s);
}

// The size is known after 24 bytes: 8 of signature, 8 of chunk length and type, then 4 each for
// width and height. The probe answers 1 when it has the size, 0 when more bytes may come, and 3
// when the data is bad or ends too early. So 23 bytes give 0 out of 100 or with an unknown total
// (-1), but 3 when 23 is the total.
TEST_F(PngDecoderTest, Probe) {
  std::vector<uint8_t> good = Rgb8(40, 30, 1);
  std::vector<uint8_t> zero = good, high = good, bad = good;
  // Bytes 16 to 19 hold the width, so this makes a file with width 0.
  zero[16] = zero[17] = zero[18] = zero[19] = 0;
  high[16] |= 0x80;  // bit 31 of the width is not part of it
  bad[1] = 'Q';
  struct Case {
    const std::vector<uint8_t>* data;
    int32_t available, total, maxW, result, w, h;
  } cases[] = {
      {&good, 24, 100, -1, 1, 40, 30}, {&good, 23, 100, -1, 0, 0, 0}, {&good, 23, -1, -1, 0, 0, 0},
      {&good, 23, 23, -1, 3, 0, 0},    {&zero, 24, 24, -1, 3, 0, 0},  {&high, 24, 24, -1, 1, 40, 30},
      {&bad, 24, 24, -1, 3, 0, 0},     {&good, 24, 24, 20, 1, 20, 15},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    EXPECT_EQ(Img_PngProbe(c.data->data(), c.available, c.total, c.maxW, -1, &w, &h), c.result) << c.available;
    // Width and height are compared only when the probe reports success.
    if (c.result == 1) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    }
  }
  // The signature counts only when all 8 bytes are there; with 7 right ones the answer is 0.
  EXPECT_EQ(Img_PngHasSignature(good.data(), 8), 1);
  EXPECT_EQ(Img_PngHasSignature(good.data(), 7), 0);
}

// The conformance set: every colour type at every bit depth it allows, interlaced or not, with and
// without tRNS, with gAMA and sBIT (which the decoder ignores, as PIL does), sizes 1 x 1 to 33 x 33;
// each decodes to exactly PIL's RGBA, 16-bit samples by their high byte.
TEST_F(PngDecoderTest, ConformanceSetMatchesPil) {
  const int32_t sizes[][2] = {{1, 1}, {33, 33}, {7, 13}, {17, 5}, {8, 8}, {33, 1}, {1, 33}, {9, 2}};
  // Indexed by colour type, with empty rows for the unused types 1 and 5. Shorter rows are filled
  // up with zeros, which the loop below skips.
  const int32_t depths[7][5] = {{1, 2, 4, 8, 16}, {}, {8, 16}, {1, 2, 4, 8}, {8, 16}, {}, {8, 16}};
  std::vector<PngSpec> specs;
  uint32_t n = 0;
  for (int32_t type : {0, 2, 3, 4, 6}) {
    for (int32_t depth : depths[type]) {
      if (depth == 0) continue;
      for (int32_t interlace = 0; interlace < 2; ++interlace) {
        // The tRNS variant is made for types 0, 2 and 3 only; types 4 and 6 carry their own alpha
        // channel, and PNG does not allow the chunk there.
        for (int32_t trns = 0; trns < ((type == 0 || type == 2 || type == 3) ? 2 : 1); ++trns) {
          PngSpec s;
          s.colourType = type;
          s.bitDepth = depth;
          s.interlace = interlace;
          s.trns = trns;
          s.gammaBits = n % 2 == 1;
          // Size and gamma chunks rotate with the running number instead of being multiplied in,
          // which keeps the set at 52 files.
          s.width = sizes[n % 8][0];
          s.height = sizes[n % 8][1];
          s.seed = n + 5;
          specs.push_back(s);
          ++n;
        }
      }
    }
  }
  const std::string dir = TestScratchDir("png-pil");
  std::string names;
  for (const PngSpec& s : specs) {
    WriteFileBytes(dir + "/" + PngSpecName(s) + ".png", WritePng(s));
    names += " " + PngSpecName(s);
  }
  // All files are written first so that one Python run can produce every reference. Without the
  // .rgba files nothing below can be compared, so a failed command ends the test.
  ASSERT_EQ(RunCommand("/usr/bin/python3 " TOBREL_SOURCE_DIR "/graphics/tests/data/png_reference.py " + dir + names), 0);
  for (const PngSpec& s : specs) {
    const std::string name = PngSpecName(s);
    std::vector<uint8_t> png = ReadFileBytes(dir + "/" + name + ".png");
    std::vector<uint8_t> rgba = ReadFileBytes(dir + "/" + name + ".rgba");
    ASSERT_EQ(rgba.size(), static_cast<size_t>(s.width) * s.height * 4) << name;
    DecodeOutcome out = Run(png);
    EXPECT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME) << name;
    ASSERT_EQ(out.frames.size(), 1u) << name;
    const FrameShot& f = out.frames[0];
    EXPECT_EQ(f.formatId, PIXFMT_ARGB8888);
    EXPECT_TRUE(f.flags & BITMAP_DERIVED);
    EXPECT_EQ(f.decodedRows, s.height);
    int32_t bad = 0;
    for (int32_t y = 0; y < s.height; ++y) {
      for (int32_t x = 0; x < s.width; ++x) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * s.width + x) * 4];
        // The reference stores bytes as R, G, B, A while frames hold ARGB words: 1, 2, 3, 4
        // becomes 0x04010203. Alpha is cast first because shifting a value of 128 or more by 24
        // would not fit a signed int.
        uint32_t expected = static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
        // Reports at most three wrong pixels per image but counts them all for the check after the
        // loops.
        if (ShotArgb(f, x, y) != expected && bad++ < 3) {
          ADD_FAILURE() << name << " (" << x << "," << y << ") " << std::hex << ShotArgb(f, x, y) << " vs PIL "
                        << expected;
        }
      }
    }
    EXPECT_EQ(bad, 0) << name;
    // The same in pieces, with the total known or not.
    FeedOptions pieces;
    // n goes on from 52, and its remainders by 2 and by 3 vary independently, so within six files
    // both kinds of feeding meet a known and an unknown total.
    pieces.feed = (n++ % 2) ? Feed::BYTES : Feed::RANDOM;
    pieces.totalKnown = n % 3 != 0;
    EXPECT_EQ(CompareOutcomes(Run(png, pieces), out), "") << name;
  }
  RemoveScratchDir(dir);
}

// A frame's row count rises with the rows of the first interlace pass. From the second pass on the
// whole height counts as decoded, although later passes still refine the pixels.
TEST_F(PngDecoderTest, InterlacedRowsCountAsDecodedFromTheSecondPass) {
  PngSpec s;
  s.width = 16;
  s.height = 40;
  s.interlace = true;
  std::vector<uint8_t> png = WritePng(s);
  MemHandle image = Gfx_ImageCreate(&browser_.subresources.formatMap);
  MemHandle state = Ops()->create(Ops());
  std::vector<int32_t> seen;
  int32_t r = 0;
  // The window grows by one byte per call, so each step of the row count can be seen. An odd
  // result ends the loop, which covers a finished frame as well as an error, whose code is 3.
  for (int32_t available = 1; available <= static_cast<int32_t>(png.size()) && !(r & 1); ++available) {
    r = Ops()->decode(state, image, png.data(), available, static_cast<int32_t>(png.size()), -1, -1);
    // Early calls have no frame yet, so rows are noted only once one exists.
    if (Gfx_ImagePeekFrameCount(image) == 1) seen.push_back(ShootFrame(image, 0).decodedRows);
  }
  EXPECT_EQ(r, IMG_DECODE_DONE_FRAME);
  ASSERT_FALSE(seen.empty());
  // Grows through the first pass (values strictly between 0 and the height appear), then jumps.
  bool partial = false;
  for (size_t i = 1; i < seen.size(); ++i) {
    // The count must never fall, or a caller painting rows as they arrive would lose some it had
    // already shown.
    EXPECT_GE(seen[i], seen[i - 1]);
    partial = partial || (seen[i] > 0 && seen[i] < 40);
  }
  EXPECT_TRUE(partial);
  EXPECT_EQ(seen.back(), 40);
  Ops()->destroy(state);
  Gfx_ImageFree(image);
}

TEST_F(PngDecoderTest, NarrowerAndWiderThanTheMaximum) {
  std::vector<uint8_t> png = Rgb8(33, 12, 9);
  DecodeOutcome full = Run(png);
  ASSERT_EQ(full.frames.size(), 1u);
  // Narrower than its maximum: a row buffer exists but nothing is scaled.
  FeedOptions wide;
  wide.maxWidth = 50;
  EXPECT_EQ(CompareOutcomes(Run(png, wide), full), "");
  // Wider: columns are dropped (frame column x takes image column x * 33 / 10) and rows likewise,
  // the last image row that lands on a frame row winning.
  for (FeedOptions narrow : {FeedOptions{}, FeedOptions{}}) {
    narrow.maxWidth = 10;
    narrow.maxHeight = 4;
    narrow.feed = Feed::RANDOM;
    DecodeOutcome scaled = Run(png, narrow);
    ASSERT_EQ(scaled.frames.size(), 1u);
    const FrameShot& f = scaled.frames[0];
    ASSERT_EQ(f.width, 10);
    ASSERT_EQ(f.height, 4);
    for (int32_t y = 0; y < 4; ++y) {
      int32_t source = 0;
      // Finds the last of the 12 image rows that lands on frame row y. For y = 0 those are rows 0,
      // 1 and 2, so row 2 is expected; for y = 3 it is row 11.
      for (int32_t r = 0; r < 12; ++r) {
        if (r * 4 / 12 == y) source = r;
      }
      for (int32_t x = 0; x < 10; ++x) {
        // Columns take the first match instead: frame column 1 reads image column 3 and column 9
        // reads column 29.
        EXPECT_EQ(ShotArgb(f, x, y), ShotArgb(full.frames[0], x * 33 / 10, source)) << x << "," << y;
      }
    }
  }
  // The maximum arriving after calls without one.
  FeedOptions late;
  late.maxWidth = 10;
  late.maxHeight = 4;
  late.feed = Feed::BYTES;
  // Holds the maximum back for the first 20 calls; the result must equal a run that has it from
  // the start.
  late.lateMaxCalls = 20;
  FeedOptions direct = late;
  direct.lateMaxCalls = 0;
  EXPECT_EQ(CompareOutcomes(Run(png, late), Run(png, direct)), "");
}

TEST_F(PngDecoderTest, RowsAreAddressedByTheFrameStride) {
  // Wide enough that width x row bytes leaves 32 bits: row 1 must still land on row 1.
  const int32_t w = 30000;
  std::vector<std::vector<uint8_t>> rows = {std::vector<uint8_t>(w * 3, 0), std::vector<uint8_t>(w * 3, 255)};
  Bytes b;
  b.append(PngSignature()).append(PngIhdr(w, 2, 8, 2, 0)).append(PngIdat(rows)).append(PngChunk("IEND", {}));
  DecodeOutcome out = Run(b.v);
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
  // Row 0 is black and row 1 white, so a row written to the wrong place shows up in its last
  // pixel.
  EXPECT_EQ(ShotArgb(out.frames[0], w - 1, 0), 0xFF000000u);
  EXPECT_EQ(ShotArgb(out.frames[0], w - 1, 1), 0xFFFFFFFFu);
}

// Builds a 3 x 1 image whose pixels are the palette indexes 0, 1 and 2, so its pixels list the
// palette in order. The palette chunk can be filled, empty or left out.
std::vector<uint8_t> PaletteFile(bool emptyPalette, bool withPalette = true) {
  Bytes b;
  b.append(PngSignature()).append(PngIhdr(3, 1, 8, 3, 0));
  if (withPalette) b.append(PngChunk("PLTE", emptyPalette ? std::vector<uint8_t>{} : std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  b.append(PngIdat({{0, 1, 2}})).append(PngChunk("IEND", {}));
  return b.v;
}

TEST_F(PngDecoderTest, EmptyPaletteTakesTheUserPalette) {
  EXPECT_EQ(Run(PaletteFile(false)).finalResult, IMG_DECODE_DONE_FRAME);
  // Without a user palette an empty palette chunk is an error, just like a missing one.
  EXPECT_EQ(Run(PaletteFile(true)).finalResult, IMG_DECODE_ERROR);
  EXPECT_EQ(Run(PaletteFile(false, false)).finalResult, IMG_DECODE_ERROR);
  const uint32_t user[3] = {0xFF102030, 0x80405060, 0x00708090};
  std::vector<uint8_t> data = PaletteFile(true);
  MemHandle image = Gfx_ImageCreate(&browser_.subresources.formatMap);
  MemHandle state = Ops()->create(Ops());
  Img_PngSetUserPalette(state, user, 3);
  int32_t r;
  // The whole file is offered each time; 0 means the decoder wants to be called again with the
  // same data.
  while ((r = Ops()->decode(state, image, data.data(), static_cast<int32_t>(data.size()),
                            static_cast<int32_t>(data.size()), -1, -1)) == 0) {
  }
  EXPECT_EQ(r, IMG_DECODE_DONE_FRAME);
  FrameShot f = ShootFrame(image, 0);
  // The user's colours arrive unchanged, including alpha values of 0x80 and 0.
  EXPECT_EQ(f.pixels, (std::vector<uint32_t>{0xFF102030, 0x80405060, 0x00708090}));
  Ops()->destroy(state);
  Gfx_ImageFree(image);

  // The no-signature mode reads a stream that starts after the signature.
  std::vector<uint8_t> full = Rgb8(5, 4, 3);
  DecodeOutcome reference = Run(full);
  // Drops the 8 signature bytes, so the data begins with the header chunk.
  std::vector<uint8_t> bare(full.begin() + 8, full.end());
  image = Gfx_ImageCreate(&browser_.subresources.formatMap);
  state = Ops()->create(Ops());
  Img_PngSetNoSignature(state);
  // For each window the inner loop repeats while the decoder answers 0; another even result, such
  // as the request for more data, moves on to a window one byte larger.
  for (int32_t available = 1; available <= static_cast<int32_t>(bare.size()); ++available) {
    do {
      r = Ops()->decode(state, image, bare.data(), available, static_cast<int32_t>(bare.size()), -1, -1);
    } while (r == 0);
    if (r & 1) break;
  }
  EXPECT_EQ(r, IMG_DECODE_DONE_FRAME);
  EXPECT_EQ(ShootFrame(image, 0).pixels, reference.frames[0].pixels);
  Ops()->destroy(state);
  Gfx_ImageFree(image);
}

TEST_F(PngDecoderTest, TruncatedAndCorruptFiles) {
  std::vector<uint8_t> png = Rgb8(20, 20, 4);
  // Without IEND: 3 once the window reaches the total, 4 while the total is not known.
  std::vector<uint8_t> noEnd(png.begin(), png.end() - 12);
  DecodeOutcome known = Run(noEnd);
  // All 20 rows are decoded, yet the result is an error because the end chunk never came. The
  // frame is kept and still marked as derived.
  EXPECT_EQ(known.finalResult, IMG_DECODE_ERROR);
  ASSERT_EQ(known.frames.size(), 1u);
  EXPECT_TRUE(known.frames[0].flags & BITMAP_DERIVED);
  EXPECT_EQ(known.frames[0].decodedRows, 20);
  FeedOptions unknown;
  unknown.totalKnown = false;
  EXPECT_EQ(Run(noEnd, unknown).finalResult, IMG_DECODE_NEED_DATA);
  for (int32_t eighth = 0; eighth < 8; ++eighth) {
    // Cuts the file at each eighth of its length, starting with an empty one. The total is known,
    // so each cut is an error and not a wait for more data.
    std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() * eighth / 8));
    DecodeOutcome out = Run(cut);
    EXPECT_EQ(out.finalResult, IMG_DECODE_ERROR) << eighth;
    for (const FrameShot& f : out.frames) EXPECT_TRUE(f.flags & BITMAP_DERIVED);
  }
  struct Case {
    size_t offset;
    uint8_t value;
  } cases[] = {{0, 0x88}, {29, 0x55}, {8, 0x7F}, {37 + 4, 'x'}, {png.size() - 40, 0xEE}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = png;
    // XOR with a value other than 0 is certain to change the byte. Offset 29 is where the header's
    // checksum starts: 8 bytes of signature, 8 of length and type, 13 of data.
    bad[c.offset] ^= c.value;  // signature, IHDR CRC, IHDR length, IDAT type, IDAT data
    EXPECT_EQ(Run(bad).finalResult, IMG_DECODE_ERROR) << c.offset;
  }
  // A colour type outside 0, 2, 3, 4, 6.
  Bytes odd;
  odd.append(PngSignature()).append(PngIhdr(2, 2, 8, 5, 0)).append(PngIdat({{0, 0}, {0, 0}}));
  EXPECT_EQ(Run(odd.v).finalResult, IMG_DECODE_ERROR);
  // A finished decoder keeps its result; setRegion is not offered.
  MemHandle state = Ops()->create(Ops());
  Rect region = {0, 0, 4, 4};
  // The operation can be called on this decoder but answers -1.
  EXPECT_EQ(Ops()->setRegion(state, &region), -1);
  Ops()->destroy(state);
}

}  // namespace
