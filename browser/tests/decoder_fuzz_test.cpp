// A seeded mutation fuzz of each decoder under the sanitizers: valid files are damaged (bits flipped,
// bytes set, data cut, inserted or copied) and fed whole and in random pieces, with the total known
// or not. Every run must end in a result of the contract without a fault, as a caller drives it:
// inputs whose probed size the caller would refuse to show (more than a million pixels) are skipped.
#include <gtest/gtest.h>

#include <random>

#include "browser/tests/decoder_harness.h"
#include "browser/tests/gif_fixture.h"
#include "graphics/bmp_decoder.h"
#include "graphics/ico_decoder.h"
#include "graphics/wbmp_decoder.h"
#include "graphics/tests/png_fixture.h"

namespace {

// Makes one to four edits to a copy of the seed. Each edit picks its position from the current
// length, so it works on what the earlier edits left. The loop ends early once a cut at position 0
// has emptied the vector, because rng() % v.size() would then divide by zero.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  std::vector<uint8_t> v = seed;
  const int32_t edits = 1 + static_cast<int32_t>(rng() % 4);
  for (int32_t e = 0; e < edits && !v.empty(); ++e) {
    const size_t at = rng() % v.size();
    switch (rng() % 6) {
      case 0: v[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 1: v[at] = static_cast<uint8_t>(rng()); break;
      case 2: v[at] = (rng() & 1) ? 0xFF : 0x00; break;
      case 3: v.resize(at); break;
      case 4: v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), 1 + rng() % 8, static_cast<uint8_t>(rng())); break;
      default: {
        const size_t from = rng() % v.size(), n = 1 + rng() % 16;
        // Copies forwards one byte at a time within the same vector, so overlapping ranges repeat:
        // from 0, at 1, n 4 turns ABCDE into AAAAA. Both bounds stop the copy at the end, so this
        // edit keeps the length.
        for (size_t k = 0; k < n && from + k < v.size() && at + k < v.size(); ++k) v[at + k] = v[from + k];
      }
    }
  }
  return v;
}

// Damages and decodes the given number of inputs, all drawn from one generator. The feed options
// depend on the input number alone, and their combinations repeat every 120 inputs (the common
// multiple of 3, 4, 5 and 8).
void Fuzz(BrowserInstance* browser, ImageDecoderOps* ops, const std::vector<std::vector<uint8_t>>& seeds,
          int32_t inputs, uint32_t seed) {
  std::mt19937 rng(seed);
  int32_t decoded = 0;
  for (int32_t i = 0; i < inputs; ++i) {
    std::vector<uint8_t> data = Mutate(seeds[rng() % seeds.size()], rng);
    int32_t w = 0, h = 0;
    const int32_t size = static_cast<int32_t>(data.size());
    // The product needs 64 bits: 65535 x 65535 is more than an int32_t holds. Exactly 1024 x 1024
    // still runs. Inputs that the probe does not accept are decoded too, so the error paths are
    // reached.
    if (ops->probe(data.data(), size, size, -1, -1, &w, &h) == IMG_PROBE_OK &&
        static_cast<int64_t>(w) * h > (1 << 20)) {
      continue;
    }
    FeedOptions o;
    o.feed = i % 3 == 0 ? Feed::WHOLE : Feed::RANDOM;
    o.totalKnown = i % 4 != 1;
    o.seed = static_cast<uint32_t>(i);
    // Multiples of 8 are also multiples of 4, so the costly look at every frame between calls
    // happens only in runs with a known total.
    o.checkBetween = i % 8 == 0;
    o.maxWidth = i % 5 == 0 ? 7 : -1;
    o.maxHeight = i % 5 == 0 ? 5 : -1;
    DecodeOutcome out = RunDecoder(browser, ops, data, o);
    ASSERT_EQ(out.fault, "") << "input " << i;
    const int32_t r = out.finalResult;
    // NEED_DATA is a fair end only when the total is unknown. With a known total the decoder can
    // see that nothing more will come and must finish or report an error.
    ASSERT_TRUE(r == IMG_DECODE_DONE || r == IMG_DECODE_ERROR || r == IMG_DECODE_DONE_FRAME ||
                (r == IMG_DECODE_NEED_DATA && !o.totalKnown))
        << "input " << i << " result " << r;
    if (r & 1) {
      for (const FrameShot& f : out.frames) {
        if (f.hasPixels) {
          ASSERT_TRUE(f.flags & BITMAP_DERIVED) << "input " << i;
        }
      }
    }
    // Counts runs that left at least one frame, even when they ended in an error. Skipped inputs
    // add nothing here but still count in the limit below: 5000 inputs need more than 250 such
    // runs.
    decoded += !out.frames.empty();
  }
  EXPECT_GT(decoded, inputs / 20);  // the mutations leave many files decodable in part
}

class DecoderFuzz : public ::testing::Test {
 protected:
  void SetUp() override { InitTestBrowser(&browser_); }
  BrowserInstance browser_;
};

TEST_F(DecoderFuzz, Gif) {
  std::vector<std::vector<uint8_t>> seeds;
  for (uint32_t s = 0; s < 3; ++s) {
    GifSpec spec;
    spec.width = 12 + s;
    spec.height = 9;
    spec.globalTable = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    spec.loops = {static_cast<int32_t>(s)};
    std::mt19937 rng(s);
    for (int32_t k = 0; k < 3; ++k) {
      GifFrameSpec f;
      f.left = k;
      f.top = k;
      f.width = 10;
      f.height = 7;
      for (int32_t p = 0; p < 70; ++p) f.indexes.push_back(static_cast<uint8_t>(rng() % 4));
      f.control = true;
      // Over the three files the disposals run 0 1 2, 1 2 3 and 2 3 0, so all four values occur.
      // The 10 x 7 frames still fit at offset 2: 2 + 10 is the smallest width, 12, and 2 + 7 is
      // the height, 9.
      f.disposal = (k + static_cast<int32_t>(s)) % 4;
      f.transparent = k == 1 ? 2 : -1;
      f.interlace = k == 2;
      f.delay = k;
      if (k == 1) f.localTable = {0x010203, 0x040506};
      f.blockSize = s == 1 ? 5 : 255;
      spec.frames.push_back(f);
    }
    seeds.push_back(BuildGif(spec));
  }
  Fuzz(&browser_, &browser_.decoders.gif.ops, seeds, 5000, 11);
}

TEST_F(DecoderFuzz, Png) {
  std::vector<std::vector<uint8_t>> seeds;
  // Each row is colour type, bit depth and interlace; the rows take each of PNG's five colour
  // types once.
  const int32_t kinds[][3] = {{2, 8, 0}, {3, 4, 1}, {6, 16, 1}, {0, 2, 0}, {4, 8, 1}};
  for (const auto& k : kinds) {
    PngSpec s;
    s.colourType = k[0];
    s.bitDepth = k[1];
    s.interlace = k[2];
    s.trns = k[0] == 3;
    s.width = 11;
    s.height = 9;
    seeds.push_back(WritePng(s));
  }
  Fuzz(&browser_, &browser_.decoders.png, seeds, 5000, 12);
}

TEST_F(DecoderFuzz, Jpeg) {
  const std::string dir = TestScratchDir("jpeg-fuzz");
  std::string ppm = "P6\n24 16\n255\n";
  std::vector<uint8_t> image(ppm.begin(), ppm.end());
  // Three bytes for each of the 24 x 16 pixels, as the P6 header promises. The pattern repeats
  // after 251 bytes, which does not line up with the 72-byte rows, so neighbouring rows differ.
  for (int32_t i = 0; i < 24 * 16 * 3; ++i) image.push_back(static_cast<uint8_t>(i * 7 % 251));
  WriteFileBytes(dir + "/seed.ppm", image);
  std::vector<std::vector<uint8_t>> seeds;
  const char* options[] = {"", "-progressive", "-grayscale -restart 1", "-sample 1x1 -optimize"};
  for (int32_t i = 0; i < 4; ++i) {
    const std::string out = dir + "/seed" + std::to_string(i) + ".jpg";
    ASSERT_EQ(RunCommand(std::string("cjpeg ") + options[i] + " -outfile " + out + " " + dir + "/seed.ppm"), 0);
    seeds.push_back(ReadFileBytes(out));
  }
  RemoveScratchDir(dir);
  Fuzz(&browser_, &browser_.decoders.jpeg, seeds, 4000, 13);
}

}  // namespace

// The uncompressed formats, seeded from their fuzz targets' corpora.
TEST_F(DecoderFuzz, WbmpBmpIco) {
  // These records are not taken from the browser's registry, so they are set up here and stay
  // alive for all the runs below.
  ImageDecoderOps wbmp, bmp, ico;
  Img_InitWbmpOps(&wbmp);
  Img_InitBmpOps(&bmp);
  Img_InitIcoOps(&ico);
  const struct {
    ImageDecoderOps* ops;
    const char* corpus;
    std::vector<const char*> files;
  } formats[] = {{&wbmp, "wbmp_decoder", {"small.wbmp", "wide.wbmp"}},
                 {&bmp, "bmp_decoder", {"rgb.bmp", "p16.bmp", "bw.bmp"}},
                 {&ico, "ico_decoder", {"alpha.ico", "palette.ico"}}};
  uint32_t seed = 21;
  for (const auto& format : formats) {
    SCOPED_TRACE(format.corpus);
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* file : format.files) {
      seeds.push_back(ReadFileBytes(std::string(TOBREL_SOURCE_DIR) + "/fuzz/corpus/" + format.corpus + "/" + file));
      // An empty seed would give Mutate nothing to damage, and its runs would test only empty
      // input.
      ASSERT_FALSE(seeds.back().empty()) << file;
    }
    Fuzz(&browser_, format.ops, seeds, 3000, seed++);
  }
}
