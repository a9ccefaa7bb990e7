#include "graphics/gif_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "browser/tests/decoder_harness.h"
#include "browser/tests/gif_fixture.h"
#include "graphics/pixel_format.h"

namespace {

const std::vector<uint32_t> FOUR = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

std::vector<uint8_t> Pattern(int32_t w, int32_t h, int32_t colours, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(static_cast<size_t>(w) * h);
  for (auto& x : v) x = static_cast<uint8_t>(rng() % static_cast<uint32_t>(colours));
  return v;
}

GifFrameSpec Frame(int32_t left, int32_t top, int32_t w, int32_t h, std::vector<uint8_t> indexes) {
  GifFrameSpec f;
  f.left = left;
  f.top = top;
  f.width = w;
  f.height = h;
  f.indexes = std::move(indexes);
  return f;
}

GifSpec Spec(int32_t w, int32_t h, std::vector<uint32_t> table, std::vector<int32_t> loops = {}) {
  GifSpec spec;
  spec.width = w;
  spec.height = h;
  spec.globalTable = std::move(table);
  spec.loops = std::move(loops);
  return spec;
}

uint32_t Argb(uint32_t rgb) { return 0xFF000000u | rgb; }

class GifDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { InitTestBrowser(&browser_); }
  ImageDecoderOps* Ops() { return &browser_.decoders.gif.ops; }
  DecodeOutcome Run(const std::vector<uint8_t>& data, FeedOptions options = {}) {
    DecodeOutcome out = RunDecoder(&browser_, Ops(), data, options);
    EXPECT_EQ(out.fault, "");
    return out;
  }
  BrowserInstance browser_;
};

TEST_F(GifDecoderTest, Probe) {
  std::vector<uint8_t> header = Bytes().str("GIF89a").le16(40).le16(30).u8(0).u8(0).u8(0).v;
  std::vector<uint8_t> zeroWidth = Bytes().str("GIF89a").le16(0).le16(30).u8(0).u8(0).u8(0).v;
  std::vector<uint8_t> other = Bytes().str("GIF90a").le16(40).le16(30).u8(0).u8(0).u8(0).v;
  struct Case {
    const std::vector<uint8_t>* data;
    int32_t available, total, maxW, maxH, result, w, h;
  } cases[] = {
      {&header, 13, 13, -1, -1, 1, 40, 30},   {&header, 13, 100, 20, 10, 1, 20, 10},
      {&header, 12, 100, -1, -1, 0, 0, 0},    {&header, 12, -1, -1, -1, 0, 0, 0},
      {&header, 12, 12, -1, -1, 3, 0, 0},     {&header, 0, 0, -1, -1, 3, 0, 0},
      {&header, 0, -1, -1, -1, 0, 0, 0},      {&zeroWidth, 13, 13, -1, -1, 3, 0, 0},
      {&other, 13, 13, -1, -1, 3, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    EXPECT_EQ(Img_GifProbe(c.data->data(), c.available, c.total, c.maxW, c.maxH, &w, &h), c.result)
        << c.available << "/" << c.total;
    if (c.result == 1) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    }
  }
}

TEST_F(GifDecoderTest, StillImageDecodesItsPixelsAndIsNotAnimated) {
  GifSpec spec = Spec(9, 5, FOUR);
  spec.frames.push_back(Frame(0, 0, 9, 5, Pattern(9, 5, 4)));
  DecodeOutcome out = Run(BuildGif(spec));
  EXPECT_EQ(out.finalResult, IMG_DECODE_DONE);
  EXPECT_EQ(out.results.back(), IMG_DECODE_DONE);
  EXPECT_EQ(out.loopCount, IMAGE_LOOP_NOT_ANIMATED);
  ASSERT_EQ(out.frames.size(), 1u);
  const FrameShot& f = out.frames[0];
  EXPECT_EQ(f.formatId, PIXFMT_XRGB8888);
  EXPECT_EQ(f.decodedRows, 5);
  EXPECT_TRUE(f.flags & BITMAP_DERIVED);
  EXPECT_FALSE(f.flags & BITMAP_TRANSLUCENT);
  EXPECT_EQ(f.frameDelay, 100);
  auto indexes = Pattern(9, 5, 4);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(ShotArgb(f, x, y), Argb(FOUR[indexes[y * 9 + x]]));
  }
}

TEST_F(GifDecoderTest, LoopCountsAndDelays) {
  struct Case {
    std::vector<int32_t> loops;
    int32_t frames, maxLoops, expected;
  } cases[] = {
      {{}, 1, -1, IMAGE_LOOP_NOT_ANIMATED}, {{}, 2, -1, 1}, {{0}, 2, -1, 0}, {{5}, 2, -1, 6},
      {{5, 9}, 2, -1, 6},                   {{0}, 2, 3, 3}, {{5}, 2, 3, 3},  {{2}, 2, 3, 3},
      {{1}, 2, 3, 2},
  };
  for (const Case& c : cases) {
    GifSpec spec = Spec(4, 4, FOUR, c.loops);
    for (int32_t i = 0; i < c.frames; ++i) {
      GifFrameSpec f = Frame(0, 0, 4, 4, Pattern(4, 4, 4, i));
      f.control = true;
      f.delay = i == 0 ? 0 : 7;
      spec.frames.push_back(f);
    }
    browser_.subresources.formatMap.maxLoopCount = c.maxLoops;
    DecodeOutcome out = Run(BuildGif(spec));
    EXPECT_EQ(out.finalResult, IMG_DECODE_DONE);
    EXPECT_EQ(out.loopCount, c.expected) << c.frames << " frames, max " << c.maxLoops;
    ASSERT_EQ(out.frames.size(), static_cast<size_t>(c.frames));
    EXPECT_EQ(out.frames[0].frameDelay, 100);
    if (c.frames > 1) {
      EXPECT_EQ(out.frames[1].frameDelay, 70);
    }
    for (const FrameShot& f : out.frames) EXPECT_TRUE(f.flags & BITMAP_DERIVED);
  }
}

// Frame 0 red everywhere; frame 1 paints the centre green; frame 2 paints one pixel blue.
GifSpec DisposalSpec(int32_t disposalOfFrame1) {
  GifSpec spec = Spec(4, 4, FOUR);
  GifFrameSpec f0 = Frame(0, 0, 4, 4, std::vector<uint8_t>(16, 0));
  f0.control = true;
  GifFrameSpec f1 = Frame(1, 1, 2, 2, std::vector<uint8_t>(4, 1));
  f1.control = true;
  f1.disposal = disposalOfFrame1;
  GifFrameSpec f2 = Frame(0, 0, 1, 1, {2});
  f2.control = true;
  spec.frames = {f0, f1, f2};
  return spec;
}

TEST_F(GifDecoderTest, DisposalMethods) {
  // Expected frame 2 by disposal of frame 1: the centre stays green (none), is cleared to
  // transparent (2), or goes back to frame 0's red (3), with or without the caller releasing frames.
  struct Case {
    int32_t disposal;
    bool release;
    uint32_t centre;
  } cases[] = {
      {1, false, Argb(0x00FF00)}, {2, false, 0}, {3, false, Argb(0xFF0000)}, {3, true, Argb(0xFF0000)},
      {2, true, 0},
  };
  for (const Case& c : cases) {
    FeedOptions options;
    options.releaseShown = c.release;
    DecodeOutcome out = Run(BuildGif(DisposalSpec(c.disposal)), options);
    ASSERT_EQ(out.frames.size(), 3u);
    const FrameShot& f2 = out.frames[2];
    ASSERT_TRUE(f2.hasPixels);
    EXPECT_EQ(ShotArgb(f2, 0, 0), Argb(0x0000FF));
    EXPECT_EQ(ShotArgb(f2, 1, 1), c.centre) << "disposal " << c.disposal << " release " << c.release;
    EXPECT_EQ(ShotArgb(f2, 2, 2), c.centre);
    EXPECT_EQ(ShotArgb(f2, 3, 3), Argb(0xFF0000));
  }
}

TEST_F(GifDecoderTest, TransparencyKeepsThePreviousFrameAndMarksTheFirst) {
  GifSpec spec = Spec(3, 1, FOUR);
  GifFrameSpec f0 = Frame(0, 0, 3, 1, {0, 3, 1});
  f0.control = true;
  f0.transparent = 3;
  GifFrameSpec f1 = Frame(0, 0, 3, 1, {2, 2, 3});
  f1.control = true;
  f1.transparent = 3;
  spec.frames = {f0, f1};
  DecodeOutcome out = Run(BuildGif(spec));
  ASSERT_EQ(out.frames.size(), 2u);
  EXPECT_EQ(out.frames[0].formatId, PIXFMT_ARGB8888);
  EXPECT_TRUE(out.frames[0].flags & BITMAP_TRANSLUCENT);
  EXPECT_FALSE(out.frames[1].flags & BITMAP_TRANSLUCENT);
  EXPECT_EQ(ShotArgb(out.frames[0], 1, 0), 0u);
  EXPECT_EQ(ShotArgb(out.frames[1], 0, 0), Argb(0x0000FF));
  EXPECT_EQ(ShotArgb(out.frames[1], 2, 0), Argb(0x00FF00));  // frame 0 shows through
}

TEST_F(GifDecoderTest, ColourTablesTheDataNeverFilledAreTransparentBlack) {
  // No table at all, a two-entry table read with index 3, and a local table after a larger one.
  GifSpec none = Spec(2, 1, {});
  none.frames.push_back(Frame(0, 0, 2, 1, {0, 3}));
  GifSpec shortTable = Spec(2, 1, {0x123456, 0x654321});
  shortTable.frames.push_back(Frame(0, 0, 2, 1, {1, 3}));
  shortTable.frames[0].minimumSize = 2;
  GifSpec local = Spec(2, 1, FOUR);
  local.frames.push_back(Frame(0, 0, 2, 1, {3, 3}));
  GifFrameSpec second = Frame(0, 0, 2, 1, {0, 3});
  second.localTable = {0xABCDEF, 0x111111};
  second.minimumSize = 2;
  local.frames.push_back(second);
  DecodeOutcome a = Run(BuildGif(none));
  ASSERT_EQ(a.frames.size(), 1u);
  EXPECT_EQ(a.frames[0].pixels, (std::vector<uint32_t>{0, 0}));
  DecodeOutcome b = Run(BuildGif(shortTable));
  ASSERT_EQ(b.frames.size(), 1u);
  EXPECT_EQ(ShotArgb(b.frames[0], 0, 0), Argb(0x654321));
  EXPECT_EQ(b.frames[0].pixels[1], 0u);
  DecodeOutcome c = Run(BuildGif(local));
  ASSERT_EQ(c.frames.size(), 2u);
  EXPECT_EQ(ShotArgb(c.frames[1], 0, 0), Argb(0xABCDEF));
  // Index 3 is past the local table: colour 0, which a later frame does not write.
  EXPECT_EQ(ShotArgb(c.frames[1], 1, 0), Argb(0xFFFFFF));
}

TEST_F(GifDecoderTest, InterlacedRowsAreReplicatedInBands) {
  const int32_t h = 16;
  GifSpec spec = Spec(2, h, FOUR);
  std::vector<uint8_t> rows;
  for (int32_t y = 0; y < h; ++y) rows.insert(rows.end(), 2, static_cast<uint8_t>(y % 4));
  GifFrameSpec f0 = Frame(0, 0, 2, h, rows);
  f0.interlace = true;
  spec.frames.push_back(f0);
  std::vector<uint8_t> data = BuildGif(spec);
  // Decode pass 0 only: stop the data right after the LZW codes of rows 0 and 8.
  MemHandle image = Gfx_ImageCreate(&browser_.subresources.formatMap);
  MemHandle state = Ops()->create(Ops());
  int32_t r = 0, calls = 0;
  while ((r = Ops()->decode(state, image, data.data(), static_cast<int32_t>(data.size()), -1, -1, -1)) == 0 &&
         ++calls < 10) {
  }
  ASSERT_EQ(r, IMG_DECODE_FRAME);
  FrameShot whole = ShootFrame(image, 0);
  for (int32_t y = 0; y < h; ++y) EXPECT_EQ(ShotArgb(whole, 0, y), Argb(FOUR[y % 4])) << y;
  Ops()->destroy(state);
  Gfx_ImageFree(image);

  // Fed one byte at a time: after pass 0 (rows 0 and 8 only) the rows below each are copies.
  FeedOptions bytes;
  bytes.feed = Feed::BYTES;
  DecodeOutcome out = Run(data, bytes);
  EXPECT_EQ(CompareOutcomes(out, Run(data)), "");

  // A later interlaced frame with a transparent colour is not replicated.
  GifSpec two = Spec(2, 8, FOUR);
  two.frames.push_back(Frame(0, 0, 2, 8, std::vector<uint8_t>(16, 0)));
  GifFrameSpec f1 = Frame(0, 0, 2, 8, std::vector<uint8_t>(16, 3));
  for (int32_t x = 0; x < 2; ++x) f1.indexes[x] = 1;  // row 0 green, the rest transparent
  f1.interlace = true;
  f1.control = true;
  f1.transparent = 3;
  two.frames.push_back(f1);
  DecodeOutcome t = Run(BuildGif(two));
  ASSERT_EQ(t.frames.size(), 2u);
  EXPECT_EQ(ShotArgb(t.frames[1], 0, 0), Argb(0x00FF00));
  for (int32_t y = 1; y < 8; ++y) EXPECT_EQ(ShotArgb(t.frames[1], 1, y), Argb(0xFF0000)) << y;
}

TEST_F(GifDecoderTest, InterlacedPassZeroShowsEightRowBands) {
  // 256 colours: 9-bit codes, so that the code of row 8 ends in an earlier byte than the next one.
  GifSpec spec = Spec(1, 16, FOUR);
  spec.globalTable.resize(256, 0x808080);
  std::vector<uint8_t> rows(16);
  for (int32_t y = 0; y < 16; ++y) rows[y] = static_cast<uint8_t>(y == 0 ? 1 : y == 8 ? 2 : 3);
  GifFrameSpec f = Frame(0, 0, 1, 16, rows);
  f.interlace = true;
  f.blockSize = 1;  // a sub-block is decoded only once it is whole
  spec.frames.push_back(f);
  std::vector<uint8_t> data = BuildGif(spec);
  // The codes of the stored order 1, 2, 3 ... : feed byte by byte and look at the frame as soon as
  // both pass-0 rows are in.
  MemHandle image = Gfx_ImageCreate(&browser_.subresources.formatMap);
  MemHandle state = Ops()->create(Ops());
  bool seen = false;
  for (int32_t available = 1; available <= static_cast<int32_t>(data.size()) && !seen; ++available) {
    int32_t r;
    do {
      r = Ops()->decode(state, image, data.data(), available, static_cast<int32_t>(data.size()), -1, -1);
    } while (r == 0);
    if (Gfx_ImagePeekFrameCount(image) == 0) continue;
    FrameShot shot = ShootFrame(image, 0);
    if (ShotArgb(shot, 0, 8) == Argb(FOUR[2]) && ShotArgb(shot, 0, 4) != Argb(FOUR[3])) {
      seen = true;
      for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(ShotArgb(shot, 0, y), Argb(FOUR[1])) << y;
      for (int32_t y = 8; y < 16; ++y) EXPECT_EQ(ShotArgb(shot, 0, y), Argb(FOUR[2])) << y;
    }
  }
  EXPECT_TRUE(seen);
  Ops()->destroy(state);
  Gfx_ImageFree(image);
}

TEST_F(GifDecoderTest, LzwCodeStreams) {
  GifLzwDecoder lzw;
  uint8_t out[IMG_GIF_OUTPUT_BYTES];
  auto decodeAll = [&](const std::vector<uint8_t>& stream, int32_t minimum, std::vector<uint8_t>* pixels) {
    std::vector<uint8_t> blocks = GifSubBlocks(stream);
    EXPECT_EQ(Img_GifLzwInit(&lzw, minimum), 1);
    int32_t offset = 0, count = 0, rc;
    while ((rc = Img_GifLzwDecode(&lzw, blocks.data(), &offset, static_cast<int32_t>(blocks.size()), out, &count,
                                  1)) == 0) {
      for (int32_t i = count - 1; i >= 0; --i) pixels->push_back(out[i]);
    }
    return rc;
  };
  EXPECT_EQ(Img_GifLzwInit(&lzw, 12), 0);
  // A code equal to the next code right after a clear is bad data.
  std::vector<uint8_t> px;
  EXPECT_EQ(decodeAll(GifPackCodes({{4, 3}, {6, 3}}), 2, &px), -1);
  // The same code after one literal is the string-plus-first-byte case.
  px.clear();
  EXPECT_EQ(decodeAll(GifPackCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}}), 2, &px), 1);
  EXPECT_EQ(px, (std::vector<uint8_t>{1, 1, 1}));
  // A code past the next code is bad data.
  px.clear();
  EXPECT_EQ(decodeAll(GifPackCodes({{4, 3}, {1, 3}, {7, 3}}), 2, &px), -1);
  // A full table keeps decoding at 12 bits without a clear.
  std::vector<uint8_t> noise = Pattern(64, 200, 256, 3);
  px.clear();
  EXPECT_EQ(decodeAll(GifLzwEncode(noise, 8, false), 8, &px), 1);
  EXPECT_EQ(px, noise);
  EXPECT_EQ(lzw.nextCode, GIF_LZW_TABLE);
  EXPECT_EQ(lzw.codeSize, 12);
  px.clear();
  EXPECT_EQ(decodeAll(GifLzwEncode(noise, 8, true), 8, &px), 1);
  EXPECT_EQ(px, noise);
  // Every minimum size round-trips.
  for (int32_t minimum = 2; minimum <= 8; ++minimum) {
    std::vector<uint8_t> v = Pattern(50, 30, 1 << minimum, static_cast<uint32_t>(minimum));
    px.clear();
    EXPECT_EQ(decodeAll(GifLzwEncode(v, minimum), minimum, &px), 1);
    EXPECT_EQ(px, v) << minimum;
  }
}

TEST_F(GifDecoderTest, SubBlocksThatEndEarlyEndTheFrame) {
  // The codes of only the first half of the pixels, then the terminator: the frame ends there and
  // the next frame is still read.
  GifSpec spec = Spec(4, 4, FOUR);
  spec.frames.push_back(Frame(0, 0, 4, 4, std::vector<uint8_t>(16, 2)));
  spec.frames.push_back(Frame(0, 0, 4, 4, std::vector<uint8_t>(16, 1)));
  std::vector<uint8_t> data = BuildGif(spec);
  // Rebuild frame 0's data by hand: literal codes for 8 pixels, no end code.
  std::vector<std::pair<int32_t, int32_t>> codes = {{4, 3}};
  for (int32_t i = 0; i < 8; ++i) codes.push_back({0, 3});  // index 0 (red); sizes stay small enough
  Bytes b;
  b.str("GIF89a").le16(4).le16(4).u8(0x81).u8(0).u8(0);
  for (uint32_t c : FOUR) b.u8(c >> 16).u8(c >> 8).u8(c);
  b.u8(0x2C).le16(0).le16(0).le16(4).le16(4).u8(0).u8(2).append(GifSubBlocks(GifPackCodes(codes)));
  b.u8(0x2C).le16(0).le16(0).le16(4).le16(4).u8(0).u8(2);
  b.append(GifSubBlocks(GifLzwEncode(std::vector<uint8_t>(16, 1), 2))).u8(0x3B);
  DecodeOutcome out = Run(b.v);
  EXPECT_EQ(out.finalResult, IMG_DECODE_DONE);
  ASSERT_EQ(out.frames.size(), 2u);
  EXPECT_EQ(ShotArgb(out.frames[0], 3, 0), Argb(0xFF0000));
  EXPECT_EQ(out.frames[0].pixels[15], 0u);  // never reached: stays cleared
  EXPECT_EQ(out.frames[0].decodedRows, 4);
  EXPECT_EQ(ShotArgb(out.frames[1], 3, 3), Argb(0x00FF00));
}

TEST_F(GifDecoderTest, ScalingAndRegion) {
  // 8 x 4 screen of columns coloured by x / 2; fitted into 4 x 2 every second column survives.
  GifSpec spec = Spec(8, 4, FOUR);
  std::vector<uint8_t> px(32);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) px[y * 8 + x] = static_cast<uint8_t>(x / 2);
  }
  spec.frames.push_back(Frame(0, 0, 8, 4, px));
  std::vector<uint8_t> data = BuildGif(spec);
  FeedOptions scaled;
  scaled.maxWidth = 4;
  scaled.maxHeight = 2;
  DecodeOutcome s = Run(data, scaled);
  ASSERT_EQ(s.frames.size(), 1u);
  EXPECT_EQ(s.frames[0].width, 4);
  EXPECT_EQ(s.frames[0].height, 2);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(ShotArgb(s.frames[0], x, 1), Argb(FOUR[x])) << x;
  // The maximum arriving late (after calls with -2) still fits the frame.
  scaled.lateMaxCalls = 0;
  FeedOptions late = scaled;
  late.feed = Feed::BYTES;
  late.lateMaxCalls = 12;
  EXPECT_EQ(CompareOutcomes(Run(data, late), s), "");
  // A region of the fitted image: frames cover it, pixels placed from its origin.
  FeedOptions region;
  region.setRegion = true;
  region.region = {2, 1, 4, 2};
  DecodeOutcome r = Run(data, region);
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0].width, 4);
  EXPECT_EQ(r.frames[0].height, 2);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(ShotArgb(r.frames[0], x, 0), Argb(FOUR[(x + 2) / 2])) << x;
}

TEST_F(GifDecoderTest, EndOfDataAndCorruptStreams) {
  GifSpec spec = Spec(6, 6, FOUR);
  spec.frames.push_back(Frame(0, 0, 6, 6, Pattern(6, 6, 4)));
  spec.frames.push_back(Frame(1, 1, 3, 3, Pattern(3, 3, 4)));
  const std::vector<uint8_t> data = BuildGif(spec);
  // Cut at every eighth: 3 with the total known, 4 without; frames so far are derived.
  for (int32_t eighth = 0; eighth < 8; ++eighth) {
    std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() * eighth / 8));
    DecodeOutcome known = Run(cut);
    EXPECT_EQ(known.finalResult, IMG_DECODE_ERROR) << eighth;
    FeedOptions unknown;
    unknown.totalKnown = false;
    EXPECT_EQ(Run(cut, unknown).finalResult, IMG_DECODE_NEED_DATA) << eighth;
    for (const FrameShot& f : known.frames) EXPECT_TRUE(f.flags & BITMAP_DERIVED) << eighth;
  }
  struct Case {
    size_t offset;
    uint8_t value;
    int32_t result;
  } cases[] = {
      {3, '7', IMG_DECODE_ERROR},            // bad signature
      {13 + 12, 0x2B, IMG_DECODE_ERROR},     // bad block introducer
      {13 + 12 + 10, 12, IMG_DECODE_ERROR},  // LZW minimum code size 12
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = data;
    bad[c.offset] = c.value;
    EXPECT_EQ(Run(bad).finalResult, c.result) << c.offset;
  }
  // A GIF without an image fails at its trailer.
  GifSpec empty = Spec(2, 2, FOUR);
  EXPECT_EQ(Run(BuildGif(empty)).finalResult, IMG_DECODE_ERROR);
}

TEST_F(GifDecoderTest, EveryFeedGivesTheSameFrames) {
  std::vector<GifSpec> specs;
  GifSpec anim = Spec(20, 13, FOUR, {3});
  for (int32_t i = 0; i < 4; ++i) {
    GifFrameSpec f = Frame(i, i * 2, 20 - 2 * i, 13 - 3 * i, Pattern(20 - 2 * i, 13 - 3 * i, 4, i));
    f.control = true;
    f.delay = i;
    f.disposal = i % 4;
    f.transparent = i == 2 ? 3 : -1;
    f.interlace = i % 2 == 1;
    specs.push_back(anim);
    anim.frames.push_back(f);
  }
  specs.push_back(anim);
  GifSpec big = Spec(90, 70, {});
  for (int32_t i = 0; i < 256; ++i) big.globalTable.push_back(static_cast<uint32_t>(i * 0x010203));
  big.frames.push_back(Frame(0, 0, 90, 70, Pattern(90, 70, 256)));
  specs.push_back(big);
  for (size_t s = 0; s < specs.size(); ++s) {
    std::vector<uint8_t> data = BuildGif(specs[s]);
    DecodeOutcome reference = Run(data);
    for (Feed feed : {Feed::WHOLE, Feed::BYTES, Feed::RANDOM}) {
      for (bool known : {true, false}) {
        FeedOptions o;
        o.feed = feed;
        o.totalKnown = known;
        o.seed = static_cast<uint32_t>(s + 11);
        EXPECT_EQ(CompareOutcomes(Run(data, o), reference), "") << "fixture " << s << " feed " << int(feed) << known;
      }
    }
  }
}

}  // namespace

namespace {

// GIFs written by PIL decode to PIL's own pixels, frame by frame, within the logical screen (PIL
// grows its canvas for a frame that reaches past it; "past_screen" has two such frames). Deliberate
// deviations (none of these files uses them): disposal 2 clears to transparent, where PIL may
// restore the background colour; a frame wholly outside the screen is no frame here, where PIL
// counts it. Pixels both sides call fully transparent are compared by their alpha only.
TEST_F(GifDecoderTest, MatchesPilFrameByFrame) {
  const std::string dir = TestScratchDir("gif-pil");
  ASSERT_EQ(RunCommand("/usr/bin/python3 " TOBREL_SOURCE_DIR "/graphics/tests/data/gif_reference.py " + dir), 0);
  const char* names[] = {"still_2_0",   "still_2_1",   "still_3_0",  "still_3_1",     "still_16_0",
                         "still_16_1",  "still_100_0", "still_100_1", "still_256_0",  "still_256_1",
                         "transparent", "animated_local", "animated_interlaced", "past_screen"};
  for (const char* name : names) {
    std::vector<uint8_t> gif = ReadFileBytes(dir + "/" + name + ".gif");
    std::vector<uint8_t> rgba = ReadFileBytes(dir + "/" + name + ".rgba");
    std::vector<uint8_t> txt = ReadFileBytes(dir + "/" + name + ".txt");
    int w = 0, h = 0, n = 0;
    ASSERT_EQ(std::sscanf(std::string(txt.begin(), txt.end()).c_str(), "%d %d %d", &w, &h, &n), 3) << name;
    DecodeOutcome out = Run(gif);
    EXPECT_EQ(out.finalResult, IMG_DECODE_DONE) << name;
    ASSERT_EQ(out.frames.size(), static_cast<size_t>(n)) << name;
    ASSERT_EQ(rgba.size(), static_cast<size_t>(w) * h * 4 * n) << name;
    int32_t mismatches = 0;
    for (int32_t k = 0; k < n; ++k) {
      const FrameShot& f = out.frames[k];
      ASSERT_EQ(f.width, w);
      ASSERT_EQ(f.height, h);
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = &rgba[((static_cast<size_t>(k) * h + y) * w + x) * 4];
          uint32_t expected = static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
          uint32_t got = ShotArgb(f, x, y);
          bool same = expected == got || (p[3] == 0 && (got >> 24) == 0);
          if (!same && mismatches++ < 5) {
            ADD_FAILURE() << name << " frame " << k << " (" << x << "," << y << "): " << std::hex << got << " vs PIL "
                          << expected;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << name;
    if (n > 1) {
      EXPECT_NE(out.loopCount, IMAGE_LOOP_NOT_ANIMATED) << name;
    }
  }
  RemoveScratchDir(dir);
}

}  // namespace

namespace {

// A 100 x 100 screen: a red frame, a frame at 50,50 of 150 x 150 (disposal 2), a blue 10 x 10 corner,
// a frame wholly outside the screen with its own delay, and a white corner at 90,90. The frame past
// the screen is cut to it, the frame outside is passed over with its delay, and the later frames
// decode; fed byte by byte the frames are the same.
TEST_F(GifDecoderTest, FramesPastTheScreenAreClippedAndFramesOutsideSkipped) {
  for (bool interlace : {false, true}) {
    const std::vector<uint8_t> pattern = Pattern(150, 150, 4);
    GifSpec spec = Spec(100, 100, FOUR);
    GifFrameSpec red = Frame(0, 0, 100, 100, std::vector<uint8_t>(100 * 100, 0));
    GifFrameSpec past = Frame(50, 50, 150, 150, pattern);
    past.interlace = interlace;
    past.control = true;
    past.disposal = 2;
    GifFrameSpec blue = Frame(0, 0, 10, 10, std::vector<uint8_t>(100, 2));
    GifFrameSpec outside = Frame(100, 20, 10, 10, std::vector<uint8_t>(100, 1));
    outside.control = true;
    outside.delay = 9;
    GifFrameSpec white = Frame(90, 90, 10, 10, std::vector<uint8_t>(100, 3));
    spec.frames = {red, past, blue, outside, white};
    const std::vector<uint8_t> data = BuildGif(spec);
    DecodeOutcome out = Run(data);
    EXPECT_EQ(out.finalResult, IMG_DECODE_DONE) << interlace;
    for (int32_t r : out.results) EXPECT_NE(r, IMG_DECODE_ERROR);
    ASSERT_EQ(out.frames.size(), 4u) << interlace;
    for (const FrameShot& f : out.frames) {
      EXPECT_EQ(f.width, 100);
      EXPECT_EQ(f.height, 100);
      EXPECT_EQ(f.decodedRows, 100);
    }
    int32_t wrong = 0;
    for (int32_t y = 0; y < 100; ++y) {
      for (int32_t x = 0; x < 100; ++x) {
        const bool inPast = x >= 50 && y >= 50;
        const uint32_t shown = inPast ? Argb(FOUR[pattern[(y - 50) * 150 + (x - 50)]]) : Argb(FOUR[0]);
        // Disposal 2 cleared the part of the screen the frame covered, no more.
        const uint32_t afterDisposal = x < 10 && y < 10 ? Argb(FOUR[2]) : inPast ? 0u : Argb(FOUR[0]);
        const uint32_t last = x >= 90 && y >= 90 ? Argb(FOUR[3]) : afterDisposal;
        wrong += ShotArgb(out.frames[1], x, y) != shown;
        wrong += ShotArgb(out.frames[2], x, y) != afterDisposal;
        wrong += ShotArgb(out.frames[3], x, y) != last;
      }
    }
    EXPECT_EQ(wrong, 0) << interlace;
    // The skipped frame's delay is not the next frame's.
    EXPECT_EQ(out.frames[3].frameDelay, 100);
    if (!interlace) {
      FeedOptions bytes;
      bytes.feed = Feed::BYTES;
      EXPECT_EQ(CompareOutcomes(Run(data, bytes), out), "");
    }
  }

  // Only frames outside the screen: there is no image.
  GifSpec none = Spec(10, 10, FOUR);
  none.frames = {Frame(10, 0, 4, 4, std::vector<uint8_t>(16, 1)), Frame(0, 300, 4, 4, std::vector<uint8_t>(16, 1))};
  EXPECT_EQ(Run(BuildGif(none)).finalResult, IMG_DECODE_ERROR);
}

}  // namespace
