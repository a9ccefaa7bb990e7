/*
 * Tests the decoder for type 0 wireless bitmaps, from the header parser up to whole images.
 * Pattern builds a file from a formula and Expected gives the colour that formula predicts, so
 * pixels can be checked without stored pictures. The fixture supplies the decoder's table through
 * Ops(). A run over the whole file serves as reference, and runs fed in pieces must match it.
 * Short, broken and memory-starved inputs must end in an error.
 */
#include "graphics/wbmp_decoder.h"

#include <gtest/gtest.h>

#include "browser/tests/decoder_harness.h"

namespace {

class WbmpDecoderTest : public DecoderTest {
 protected:
  void SetUp() override {
    DecoderTest::SetUp();
    Img_InitWbmpOps(&browser_.wbmpDecoder);
  }
  ImageDecoderOps* Ops() override { return &browser_.wbmpDecoder; }
};

// A type 0 bitmap whose pixel (x, y) is set when (x * 3 + y) % 5 < 2.
std::vector<uint8_t> Pattern(int32_t w, int32_t h, std::vector<uint8_t> header) {
  Bytes b;
  b.append(header);
  // Rows are padded to whole bytes: a width of 9 takes (9 + 7) / 8 = 2 bytes.
  const int32_t rowBytes = (w + 7) / 8;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t i = 0; i < rowBytes; ++i) {
      uint32_t byte = 0;
      for (int32_t bit = 0; bit < 8; ++bit) {
        const int32_t x = i * 8 + bit;
        // The leftmost pixel is the highest bit, and x < w keeps the padding bits clear.
        if (x < w && (x * 3 + y) % 5 < 2) byte |= 0x80u >> bit;
      }
      b.u8(byte);
    }
  }
  return b.v;
}

// A set bit is white and a clear one opaque black.
uint32_t Expected(int32_t x, int32_t y) { return (x * 3 + y) % 5 < 2 ? 0xFFFFFFFFu : 0xFF000000u; }

TEST(WbmpHeader, FieldsAndRefusals) {
  // A width or height is read seven bits per byte, and a set high bit means that another byte
  // follows: 0x81 0x48 is 1 * 128 + 72 = 200, which makes rowBytes 25.
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t total;  // -1: as long as the bytes
    int32_t result, width, height, headerLength;
    int64_t rowBytes;
  } cases[] = {
      {{0, 0, 9, 2}, -1, 1, 9, 2, 4, 2},
      {{0, 0, 0x81, 0x48, 3}, -1, 1, 200, 3, 5, 25},
      {{0, 0, 0x81, 0x48}, 100, 4, 0, 0, 0, 0},    // the height has not arrived
      {{0, 0, 0x81, 0x48}, -1, 3, 0, 0, 0, 0},     // and never will
      {{0, 0, 9}, 100, 4, 0, 0, 0, 0},
      {{1, 0, 9, 2}, -1, 3, 0, 0, 0, 0},           // type other than 0
      {{0, 1, 9, 2}, -1, 3, 0, 0, 0, 0},           // fixed header other than 0
      {{0, 0, 0, 2}, -1, 3, 0, 0, 0, 0},           // width 0
      {{0, 0, 9, 0}, -1, 3, 0, 0, 0, 0},           // height 0
      {{0, 0, 0x81, 0x80, 0x80, 0x80, 0x80, 0x01, 1}, -1, 3, 0, 0, 0, 0},  // more than 5 bytes
      {{0, 0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1}, -1, 3, 0, 0, 0, 0},        // 2^32 - 1 wide
      {{0, 0, 0x81, 0x80, 0x01, 0x81, 0x80, 0x01}, -1, 3, 0, 0, 0, 0},     // 16385 x 16385
      {{0, 0, 0x81, 0x80, 0x00, 0x81, 0x80, 0x00}, -1, 3, 0, 0, 0, 0},   // 16384 x 16384: too many pixels
      {{0, 0, 0x81, 0x80, 0x00, 0x81, 0x00}, -1, 1, 16384, 128, 7, 2048},
  };
  for (const Case& c : cases) {
    WbmpDecoder d{};
    const int32_t n = static_cast<int32_t>(c.bytes.size());
    // 1 means parsed, 4 that more bytes are needed and 3 that the file is refused. The same cut
    // header gives 4 while the total is 100 and 3 when no more will come.
    EXPECT_EQ(Img_WbmpParseHeader(&d, c.bytes.data(), n, c.total == -1 ? n : c.total), c.result)
        << "header of " << n << " bytes, byte 2 " << int(c.bytes[2]);
    if (c.result != 1) continue;
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.headerLength, c.headerLength);
    EXPECT_EQ(d.rowBytes, c.rowBytes);
  }
}

TEST_F(WbmpDecoderTest, ProbeFitsTheSize) {
  const uint8_t header[] = {0, 0, 0x81, 0x48, 100};
  int32_t w = 0, h = 0;
  EXPECT_EQ(Ops()->probe(header, 5, 5, -1, -1, &w, &h), IMG_PROBE_OK);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  // With only a width limit of 50 the height follows in proportion: 100 * 50 / 200 = 25.
  EXPECT_EQ(Ops()->probe(header, 5, 5, 50, -1, &w, &h), IMG_PROBE_OK);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 25);
  // Four bytes lack the height, so the answer turns on the total: 5 promises another byte, 4 does
  // not.
  EXPECT_EQ(Ops()->probe(header, 4, 5, -1, -1, &w, &h), IMG_PROBE_NEED_MORE);
  EXPECT_EQ(Ops()->probe(header, 4, 4, -1, -1, &w, &h), IMG_PROBE_NOT_THIS);
  const uint8_t png[] = {0x89, 'P', 'N', 'G'};
  EXPECT_EQ(Ops()->probe(png, 4, -1, -1, -1, &w, &h), IMG_PROBE_NOT_THIS);
}

TEST_F(WbmpDecoderTest, EveryFeedGivesTheSameFrame) {
  // A width of 9 leaves seven padding bits in each row, 16 leaves none, and 200 needs two bytes in
  // the header.
  struct Case {
    int32_t w, h;
    std::vector<uint8_t> header;
  } cases[] = {{9, 2, {0, 0, 9, 2}}, {200, 3, {0, 0, 0x81, 0x48, 3}}, {1, 1, {0, 0, 1, 1}}, {16, 5, {0, 0, 16, 5}}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = Pattern(c.w, c.h, c.header);
    DecodeOutcome whole = Run(data);
    ASSERT_EQ(whole.finalResult, IMG_DECODE_DONE_FRAME) << c.w;
    EXPECT_EQ(whole.loopCount, IMAGE_LOOP_NOT_ANIMATED);
    ASSERT_EQ(whole.frames.size(), 1u);
    const FrameShot& f = whole.frames[0];
    ASSERT_EQ(f.width, c.w);
    ASSERT_EQ(f.height, c.h);
    EXPECT_EQ(f.decodedRows, c.h);
    EXPECT_NE(f.flags & BITMAP_DERIVED, 0u);
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) ASSERT_EQ(ShotArgb(f, x, y), Expected(x, y)) << x << "," << y;
    for (Feed feed : {Feed::BYTES, Feed::RANDOM}) {
      for (bool known : {true, false}) {
        FeedOptions o;
        o.feed = feed;
        o.totalKnown = known;
        o.seed = 7;
        EXPECT_EQ(CompareOutcomes(whole, Run(data, o)), "") << c.w << " feed " << int(feed) << " known " << known;
      }
    }
  }
}

TEST_F(WbmpDecoderTest, RowsArriveOneByOne) {
  const std::vector<uint8_t> data = Pattern(9, 4, {0, 0, 9, 4});
  MemHandle image = Gfx_ImageCreate(&browser_.subresources.formatMap);
  MemHandle state = Ops()->create(Ops());
  ASSERT_NE(state, nullptr);
  for (int32_t rows = 0; rows <= 4; ++rows) {
    // The header is 4 bytes and a row of 9 pixels is 2, so two rows need 8 bytes. Each call passes
    // the file from its start with a longer count, not just the new bytes.
    const int32_t available = 4 + 2 * rows;
    const int32_t r = Ops()->decode(state, image, data.data(), available, static_cast<int32_t>(data.size()), -1, -1);
    EXPECT_EQ(r, rows == 4 ? IMG_DECODE_DONE_FRAME : IMG_DECODE_NEED_DATA);
    const FrameShot f = ShootFrame(image, 0);
    EXPECT_EQ(f.decodedRows, rows);
    EXPECT_EQ(f.flags & BITMAP_DERIVED, rows == 4 ? BITMAP_DERIVED : 0u);
  }
  // A further call after the end repeats the answer.
  EXPECT_EQ(Ops()->decode(state, image, data.data(), 12, 12, -1, -1), IMG_DECODE_DONE_FRAME);
  Ops()->destroy(state);
  Gfx_ImageFree(image);
}

TEST_F(WbmpDecoderTest, ScaledToHalfHeightCompletes) {
  const std::vector<uint8_t> data = Pattern(16, 8, {0, 0, 16, 8});
  FeedOptions o;
  o.maxHeight = 4;
  for (Feed feed : {Feed::WHOLE, Feed::BYTES}) {
    o.feed = feed;
    DecodeOutcome out = Run(data, o);
    ASSERT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
    const FrameShot& f = out.frames[0];
    ASSERT_EQ(f.width, 8);
    ASSERT_EQ(f.height, 4);
    EXPECT_EQ(f.decodedRows, 4);
    // Halving takes pixel (2x, 2y) of the source as it is; neighbours are not averaged.
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(ShotArgb(f, x, y), Expected(x * 2, y * 2)) << x << "," << y;
  }
}

TEST_F(WbmpDecoderTest, TruncatedAndBadFiles) {
  const std::vector<uint8_t> data = Pattern(9, 4, {0, 0, 9, 4});
  // Nine of 12 bytes stay: the header, two rows and half of the third.
  std::vector<uint8_t> cut(data.begin(), data.end() - 3);  // one row and a half missing
  DecodeOutcome out = Run(cut);
  EXPECT_EQ(out.finalResult, IMG_DECODE_ERROR);
  ASSERT_EQ(out.frames.size(), 1u);
  // The frame with its two whole rows is kept despite the error.
  EXPECT_EQ(out.frames[0].decodedRows, 2);
  EXPECT_NE(out.frames[0].flags & BITMAP_DERIVED, 0u);
  FeedOptions bytes;
  bytes.feed = Feed::BYTES;
  EXPECT_EQ(CompareOutcomes(out, Run(cut, bytes)), "");
  // None of these headers yields a usable size, so no frame may exist: one stops early, one has
  // type 2, and one is 16385 pixels each way.
  for (const std::vector<uint8_t>& bad :
       {std::vector<uint8_t>{0, 0, 9}, std::vector<uint8_t>{2, 0, 9, 4, 0, 0}, std::vector<uint8_t>{0, 0, 0x81, 0x80, 0x01, 0x81, 0x80, 0x01}}) {
    DecodeOutcome r = Run(bad);
    EXPECT_EQ(r.finalResult, IMG_DECODE_ERROR);
    EXPECT_TRUE(r.frames.empty());
  }
}

TEST_F(WbmpDecoderTest, EachFailedAllocationGivesAnError) {
  const std::vector<uint8_t> data = Pattern(9, 4, {0, 0, 9, 4});
  // n is 0 for the run in which nothing fails. The count returned must be at least 1, or no
  // failure was tried at all.
  const int32_t allocations = EachAllocationFailing(data, [](int32_t n, int32_t r, MemHandle, MemHandle) {
    EXPECT_EQ(r, n == 0 ? IMG_DECODE_DONE_FRAME : IMG_DECODE_ERROR) << "allocation " << n;
  });
  EXPECT_GE(allocations, 1);
}

}  // namespace
