#include "graphics/mng_decoder.h"

#include <gtest/gtest.h>

#include "browser/tests/decoder_harness.h"
#include "graphics/pixel_format.h"
#include "graphics/tests/png_fixture.h"

namespace {

class MngDecoderTest : public DecoderTest {
 protected:
  void SetUp() override {
    DecoderTest::SetUp();
    Img_InitMngOps(&browser_.mngDecoder, &browser_.decoders.png, &browser_.decoders.jpeg);
  }
  ImageDecoderOps* Ops() override { return &browser_.mngDecoder; }
};

std::vector<uint8_t> Be32(uint32_t x) {
  return {static_cast<uint8_t>(x >> 24), static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 8),
          static_cast<uint8_t>(x)};
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The chunks of an RGBA PNG (no signature) of w x h pixels, every pixel `argb`, except that a
// pixel whose (x + y) is odd is fully transparent when `holes` is set.
std::vector<uint8_t> PngChunks(int32_t w, int32_t h, uint32_t argb, bool holes = false) {
  std::vector<std::vector<uint8_t>> rows;
  for (int32_t y = 0; y < h; ++y) {
    std::vector<uint8_t> row;
    for (int32_t x = 0; x < w; ++x) {
      const bool hole = holes && (x + y) % 2 == 1;
      row.push_back(static_cast<uint8_t>(argb >> 16));
      row.push_back(static_cast<uint8_t>(argb >> 8));
      row.push_back(static_cast<uint8_t>(argb));
      row.push_back(hole ? 0 : static_cast<uint8_t>(argb >> 24));
    }
    rows.push_back(row);
  }
  return Cat({PngIhdr(w, h, 8, 6, 0), PngIdat(rows), PngChunk("IEND", {})});
}

std::vector<uint8_t> MngSignature() { return {138, 77, 78, 71, 13, 10, 26, 10}; }

std::vector<uint8_t> Mhdr(uint32_t w, uint32_t h, uint32_t ticks) {
  // Frame size and tick rate, then the fields the decoder passes over.
  std::vector<uint8_t> body = Cat({Be32(w), Be32(h), Be32(ticks), Be32(0), Be32(0), Be32(0), Be32(0)});
  return PngChunk("MHDR", body);
}

std::vector<uint8_t> Defi(int32_t x, int32_t y) {
  return PngChunk("DEFI", Cat({{0, 1, 0, 0}, Be32(static_cast<uint32_t>(x)), Be32(static_cast<uint32_t>(y))}));
}

// FRAM with a framing mode and, when delay >= 0, a new interframe delay for this and later frames.
std::vector<uint8_t> Fram(uint8_t mode, int64_t delay = -1) {
  if (delay < 0) return PngChunk("FRAM", {mode});
  return PngChunk("FRAM", Cat({{mode, 0, 2, 0, 0, 0}, Be32(static_cast<uint32_t>(delay))}));
}

std::vector<uint8_t> Mend() { return PngChunk("MEND", {}); }

std::vector<uint8_t> Stream(std::initializer_list<std::vector<uint8_t>> chunks, uint32_t w = 8, uint32_t h = 6,
                            uint32_t ticks = 10) {
  std::vector<uint8_t> out = Cat({MngSignature(), Mhdr(w, h, ticks)});
  for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

constexpr uint32_t RED = 0xFFFF0000u, BLUE = 0xFF0000FFu, GREEN = 0xFF00FF00u;

TEST_F(MngDecoderTest, Probe) {
  const std::vector<uint8_t> mng = Stream({Mend()}, 300, 200);
  std::vector<uint8_t> png = Cat({PngSignature(), PngChunks(40, 30, RED)});
  std::vector<uint8_t> huge = Stream({Mend()}, 20000, 10), zero = Stream({Mend()}, 0, 10);
  std::vector<uint8_t> other = mng;
  other[1] = 'X';
  struct Case {
    const std::vector<uint8_t>* data;
    int32_t available, total, result, w, h;
  } cases[] = {
      {&mng, 24, -1, IMG_PROBE_OK, 300, 200}, {&png, 24, -1, IMG_PROBE_OK, 40, 30},
      {&mng, 23, 100, IMG_PROBE_NEED_MORE, 0, 0}, {&mng, 23, 23, IMG_PROBE_NOT_THIS, 0, 0},
      {&other, 24, -1, IMG_PROBE_NOT_THIS, 0, 0}, {&huge, 24, -1, IMG_PROBE_NOT_THIS, 0, 0},
      {&zero, 24, -1, IMG_PROBE_NOT_THIS, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    // The maximum size is not used: frames are never scaled.
    EXPECT_EQ(Ops()->probe(c.data->data(), c.available, c.total, 10, 10, &w, &h), c.result) << c.available;
    if (c.result != IMG_PROBE_OK) continue;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST_F(MngDecoderTest, PlainPngDecodesThroughThePngDecoderUnscaled) {
  const std::vector<uint8_t> png = Cat({PngSignature(), PngChunks(40, 30, BLUE)});
  FeedOptions small;
  small.maxWidth = small.maxHeight = 10;
  DecodeOutcome out = Run(png, small);
  EXPECT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.frames[0].width, 40);
  EXPECT_EQ(ShotArgb(out.frames[0], 39, 29), BLUE);
  EXPECT_EQ(CompareOutcomes(out, RunEveryWay(png)), "");
}

// Two embedded images: a 4 x 3 red one at the origin, then a blue one with holes at (2, 1).
std::vector<uint8_t> TwoLayers(uint8_t mode) {
  return Stream({Fram(mode), PngChunks(4, 3, RED), Defi(2, 1), PngChunks(4, 3, BLUE, true), Mend()});
}

TEST_F(MngDecoderTest, FramingModesAndLayers) {
  // Mode 1: two frames, the second starting from the first. Mode 2: one frame holding both layers,
  // the second drawn over the first without erasing it. Mode 3: the second frame starts from the
  // background instead.
  for (uint8_t mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    DecodeOutcome out = RunEveryWay(TwoLayers(mode));
    ASSERT_EQ(out.finalResult, IMG_DECODE_DONE);
    ASSERT_EQ(out.frames.size(), mode == 2 ? 1u : 2u);
    const FrameShot& last = out.frames.back();
    EXPECT_EQ(last.width, 8);
    EXPECT_EQ(last.height, 6);
    EXPECT_TRUE(last.flags & BITMAP_DERIVED);
    EXPECT_EQ(last.decodedRows, 6);
    // Frame 0 is the red layer alone over the transparent background.
    EXPECT_EQ(ShotArgb(out.frames[0], 0, 0), RED);
    EXPECT_EQ(ShotArgb(out.frames[0], 5, 2), mode == 2 ? BLUE : 0u);
    const uint32_t underBlue = mode == 3 ? 0u : RED;
    EXPECT_EQ(ShotArgb(last, 2, 1), BLUE);        // an opaque blue pixel
    EXPECT_EQ(ShotArgb(last, 3, 1), underBlue);   // a hole in the blue layer shows what was there
    EXPECT_EQ(ShotArgb(last, 0, 0), underBlue);   // outside the blue layer
    EXPECT_EQ(ShotArgb(last, 7, 5) >> 24, 0u);    // a hole beyond both layers
  }
}

TEST_F(MngDecoderTest, BackgroundsAndClipping) {
  const std::vector<uint8_t> opaqueBack = PngChunk("BACK", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1});
  const std::vector<uint8_t> clearBack = PngChunk("BACK", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0});
  // A FRAM clip of x 1..5, y 0..2 for this frame only (its delay and timeout fields come first).
  const std::vector<uint8_t> clip = PngChunk(
      "FRAM", Cat({{1, 0, 1, 1, 1, 0}, Be32(1), Be32(0), {0}, Be32(1), Be32(5), Be32(0), Be32(2)}));
  struct Case {
    std::vector<uint8_t> stream;
    uint32_t at00, at30, at35;
  } cases[] = {
      {Stream({opaqueBack, Defi(2, 0), PngChunks(2, 2, GREEN), Mend()}), 0xFF12569Au, GREEN, 0xFF12569Au},
      {Stream({clearBack, Defi(2, 0), PngChunks(2, 2, GREEN), Mend()}), 0, GREEN, 0},
      // The layer and the background only cover the clip: (0, 0) and (3, 5) stay as allocated.
      {Stream({opaqueBack, clip, PngChunks(8, 6, GREEN), Mend()}), 0, GREEN, 0},
      // A placement far outside the frame draws nothing and sums nothing past 32 bits.
      {Stream({clearBack, Defi(0x7fffffff, -0x7fffffff - 1), PngChunks(2, 2, GREEN), Mend()}), 0, 0, 0},
  };
  for (const Case& c : cases) {
    DecodeOutcome out = RunEveryWay(c.stream);
    ASSERT_EQ(out.finalResult, IMG_DECODE_DONE);
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(ShotArgb(out.frames[0], 0, 0), c.at00);
    EXPECT_EQ(ShotArgb(out.frames[0], 3, 0), c.at30);
    EXPECT_EQ(ShotArgb(out.frames[0], 3, 5), c.at35);
  }
}

TEST_F(MngDecoderTest, DelaysAndLoopCounts) {
  const std::vector<uint8_t> png = PngChunks(2, 2, RED);
  auto term = [](std::vector<uint8_t> body) { return PngChunk("TERM", body); };
  struct Case {
    std::vector<uint8_t> stream;
    int32_t loops;
    std::vector<int32_t> delays;
  } cases[] = {
      // 10 ticks a second, frames of 5 ticks: 500 ms; TERM's 20 ticks of delay go to the last frame.
      {Stream({term(Cat({{3, 0}, Be32(20), Be32(0x7fffffff)})), Fram(1, 5), png, png, Mend()}), 0, {500, 2500}},
      {Stream({term(Cat({{3, 0}, Be32(0), Be32(4)})), png, Mend()}), 4, {100}},
      {Stream({term({1}), png, Mend()}), 1, {100}},
      {Stream({png, Mend()}), 1, {100}},
      // A TERM whose action after iterations is not 0 to 2 is passed over.
      {Stream({term(Cat({{3, 3}, Be32(0), Be32(4)})), png, Mend()}), 1, {100}},
      // No tick rate: every delay is 0.
      {Stream({term(Cat({{3, 0}, Be32(20), Be32(2)})), Fram(1, 5), png, png, Mend()}, 8, 6, 0), 2, {0, 0}},
  };
  for (const Case& c : cases) {
    DecodeOutcome out = Run(c.stream);
    ASSERT_EQ(out.finalResult, IMG_DECODE_DONE);
    EXPECT_EQ(out.loopCount, c.loops);
    ASSERT_EQ(out.frames.size(), c.delays.size());
    for (size_t i = 0; i < c.delays.size(); ++i) EXPECT_EQ(out.frames[i].frameDelay, c.delays[i]) << i;
  }
  // The format map's maximum loop count caps a loop for ever and a larger count.
  browser_.subresources.formatMap.maxLoopCount = 3;
  EXPECT_EQ(Run(cases[0].stream).loopCount, 3);
  EXPECT_EQ(Run(cases[1].stream).loopCount, 3);
}

TEST_F(MngDecoderTest, PaletteAndTransparencyChunks) {
  // The decoder's chunk handling on its own: a palette of 257 entries is ignored, 300 alphas keep 256.
  MemHandle state = Ops()->create(Ops());
  auto* d = static_cast<MngDecoder*>(Mem_Lock(state));
  auto handle = [&](const std::vector<uint8_t>& chunk) {
    d->chunkPosition = 0;
    ASSERT_EQ(Img_MngReadChunk(d, chunk.data(), static_cast<int32_t>(chunk.size()), -1), 1);
    Img_MngHandleChunk(d, chunk.data());
  };
  handle(PngChunk("PLTE", std::vector<uint8_t>(768, 7)));
  EXPECT_EQ(d->paletteCount, 256);
  handle(PngChunk("PLTE", std::vector<uint8_t>(771, 9)));
  EXPECT_EQ(d->paletteCount, 256);
  EXPECT_EQ(d->paletteRed[0], 7);
  handle(PngChunk("PLTE", std::vector<uint8_t>(7, 1)));  // two whole entries
  EXPECT_EQ(d->paletteCount, 2);
  handle(PngChunk("tRNS", std::vector<uint8_t>(300, 5)));
  EXPECT_EQ(d->alphaCount, 256);
  Mem_Unlock(state);
  Ops()->destroy(state);
}

TEST_F(MngDecoderTest, GlobalPaletteServesAnEmbeddedImageWithAnEmptyPlte) {
  // A 2 x 1 palette image whose PLTE is empty takes the stream's palette and alphas.
  const std::vector<uint8_t> image = Cat({PngIhdr(2, 1, 8, 3, 0), PngChunk("PLTE", {}),
                                          PngIdat({{0, 1}}), PngChunk("IEND", {})});
  DecodeOutcome out = RunEveryWay(Stream({PngChunk("PLTE", {10, 20, 30, 40, 50, 60}), PngChunk("tRNS", {255}),
                                          image, Mend()}, 2, 1));
  ASSERT_EQ(out.finalResult, IMG_DECODE_DONE);
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(ShotArgb(out.frames[0], 0, 0), 0xFF0A141Eu);
  EXPECT_EQ(ShotArgb(out.frames[0], 1, 0), 0xFF28323Cu);
}

TEST_F(MngDecoderTest, JngThroughTheJpegDecoderInThirtyTwoBits) {
  const std::string dir = TestScratchDir("mng-jng");
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"from PIL import Image\n"
                       "im = Image.new('RGB', (16, 8))\n"
                       "im.putdata([(x * 16, y * 32, 200) for y in range(8) for x in range(16)])\n"
                       "im.save('" + dir + "/p.jpg', quality=95)\""),
            0);
  const std::vector<uint8_t> jpeg = ReadFileBytes(dir + "/p.jpg");
  RemoveScratchDir(dir);
  // The JPEG alone, as the JPEG decoder gives it in 32 bits.
  DecodeOutcome alone = RunDecoder(&browser_, &browser_.decoders.jpeg, jpeg, FeedOptions{});
  ASSERT_EQ(alone.finalResult & 1, 1);
  ASSERT_EQ(alone.frames.size(), 1u);
  const std::vector<uint8_t> jhdr = PngChunk("JHDR", Cat({Be32(16), Be32(8), {10, 8, 8, 0, 0, 0, 0, 0}}));
  // The first JDAT is the whole stream: a second one is not read.
  const std::vector<uint8_t> stream =
      Stream({Defi(1, 1), jhdr, PngChunk("JDAT", jpeg), PngChunk("JDAT", {1, 2, 3}), PngChunk("IEND", {}),
              Defi(0, 0), PngChunks(1, 1, RED), Mend()},
             18, 10);
  // A JPEG record that writes 16-bit frames is made to write 32 bits for the composition.
  for (int32_t format : {PIXFMT_XRGB8888, PIXFMT_RGB565}) {
    SCOPED_TRACE(format);
    browser_.decoders.jpeg.constants.jpeg.outputFormat = format;
    DecodeOutcome out = RunEveryWay(stream);
    ASSERT_EQ(out.finalResult, IMG_DECODE_DONE);
    ASSERT_EQ(out.frames.size(), 2u);
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        ASSERT_EQ(ShotArgb(out.frames[0], x + 1, y + 1), ShotArgb(alone.frames[0], x, y)) << x << "," << y;
      }
    }
    EXPECT_EQ(ShotArgb(out.frames[0], 0, 0) >> 24, 0u);
    EXPECT_EQ(ShotArgb(out.frames[1], 0, 0), RED);  // the next image, over a copy of the first frame
    EXPECT_EQ(ShotArgb(out.frames[1], 5, 5), ShotArgb(alone.frames[0], 4, 4));
  }
}

TEST_F(MngDecoderTest, CorruptAndTruncatedStreams) {
  const std::vector<uint8_t> good = TwoLayers(1);
  std::vector<uint8_t> badCrc = Stream({PngChunks(4, 3, RED), PngChunk("tEXt", {'a', 0, 'b'}), Mend()});
  badCrc[badCrc.size() - 13] ^= 1;  // the CRC of the ancillary text chunk, before MEND's 12 bytes
  std::vector<uint8_t> hugeLength = Stream({PngChunks(4, 3, RED)});
  const std::vector<uint8_t> tail = {0x80, 0, 0, 0, 'I', 'D', 'A', 'T'};
  hugeLength.insert(hugeLength.end(), tail.begin(), tail.end());
  // An embedded image with a bit depth that does not exist (its chunk's CRC is right).
  const std::vector<uint8_t> green = PngChunks(4, 3, GREEN);
  const std::vector<uint8_t> brokenPng = Cat({PngIhdr(4, 3, 3, 6, 0), std::vector<uint8_t>(green.begin() + 25, green.end())});
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    int32_t result;
    size_t frames;
  } cases[] = {
      {"crc in an ancillary chunk", badCrc, IMG_DECODE_ERROR, 1},
      {"length with bit 31", hugeLength, IMG_DECODE_ERROR, 1},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 20), IMG_DECODE_ERROR, 1},
      {"signature only", MngSignature(), IMG_DECODE_ERROR, 0},
      {"not a signature", {1, 2, 3, 4, 5, 6, 7, 8, 9}, IMG_DECODE_ERROR, 0},
      {"frame too big", Stream({PngChunks(4, 3, RED), Mend()}, 16385, 2), IMG_DECODE_ERROR, 0},
      {"frame of too many pixels", Stream({PngChunks(4, 3, RED), Mend()}, 16384, 16384), IMG_DECODE_ERROR, 0},
      // An embedded image that fails is dropped and the stream goes on.
      {"broken embedded image", Stream({brokenPng, PngChunks(2, 2, RED), Mend()}), IMG_DECODE_DONE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Feed feed : {Feed::WHOLE, Feed::BYTES}) {
      FeedOptions o;
      o.feed = feed;
      DecodeOutcome out = Run(c.stream, o);
      EXPECT_EQ(out.finalResult, c.result);
      ASSERT_EQ(out.frames.size(), c.frames);
      for (const FrameShot& f : out.frames) EXPECT_TRUE(f.flags & BITMAP_DERIVED);
    }
  }
}

TEST_F(MngDecoderTest, AllocationFailuresFailCleanly) {
  const std::vector<uint8_t> data = TwoLayers(1);
  const int32_t size = static_cast<int32_t>(data.size());
  const int32_t allocations = EachAllocationFailing(data, [&](int32_t n, int32_t r, MemHandle state, MemHandle image) {
    // The failure lands in the MNG decoder (3) or in an embedded image, which is then dropped.
    if (n == 0) {
      EXPECT_EQ(r, IMG_DECODE_DONE);
    } else {
      EXPECT_TRUE(r == IMG_DECODE_ERROR || r == IMG_DECODE_DONE) << "allocation " << n << " result " << r;
    }
    EXPECT_EQ(Ops()->decode(state, image, data.data(), size, size, -1, -1), r);
  });
  EXPECT_GE(allocations, 3);
}

}  // namespace

namespace {

// A stream written by ImageMagick from three PNG frames with holes: no FRAM, so each frame starts
// from the one before and the next image is drawn over it, skipping its holes.
TEST_F(MngDecoderTest, ImageMagickAnimationIsComposedFrameOverFrame) {
  const std::string dir = TestScratchDir("mng-magick");
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"from PIL import Image\n"
                       "for k in range(3):\n"
                       "  im = Image.new('RGBA', (12, 9))\n"
                       "  im.putdata([((x * 20 + k * 60) % 256, y * 25, 90, 255 if (x + y + k) % 3 else 0)"
                       " for y in range(9) for x in range(12)])\n"
                       "  im.save('" + dir + "/f%d.png' % k)\n"
                       "  open('" + dir + "/f%d.raw' % k, 'wb').write(im.tobytes())\"") ,
            0);
  ASSERT_EQ(RunCommand("convert -delay 10 " + dir + "/f0.png " + dir + "/f1.png " + dir + "/f2.png " + dir +
                       "/out.mng"),
            0);
  DecodeOutcome out = RunEveryWay(ReadFileBytes(dir + "/out.mng"));
  ASSERT_EQ(out.finalResult, IMG_DECODE_DONE);
  ASSERT_EQ(out.frames.size(), 3u);
  EXPECT_EQ(out.loopCount, 0);
  std::vector<uint32_t> composed(12 * 9, 0);
  for (int32_t k = 0; k < 3; ++k) {
    const std::vector<uint8_t> raw = ReadFileBytes(dir + "/f" + std::to_string(k) + ".raw");
    ASSERT_EQ(raw.size(), composed.size() * 4);
    for (size_t i = 0; i < composed.size(); ++i) {
      const uint8_t* p = &raw[i * 4];
      if (p[3]) composed[i] = 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    EXPECT_EQ(out.frames[k].frameDelay, k == 2 ? 200 : 100);
    for (int32_t i = 0; i < 12 * 9; ++i) {
      const uint32_t got = ShotArgb(out.frames[k], i % 12, i / 12);
      ASSERT_EQ(composed[i] ? got : got >> 24, composed[i]) << "frame " << k << " pixel " << i;
    }
  }
  RemoveScratchDir(dir);
}

}  // namespace
