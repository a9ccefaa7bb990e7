/*
 * Checks the JPEG decoder against pictures whose right pixels are known from elsewhere. Most tests
 * draw a PPM, compress it with cjpeg, feed the bytes to the decoder through the harness and
 * inspect the frames that come out; others assemble or alter marker bytes by hand to reach cases
 * cjpeg does not write. The fixture holds the browser instance and a scratch directory, where the
 * generated files stay so that djpeg and a Python script can read them too. cjpeg, djpeg and
 * Python with PIL must therefore be installed.
 */
#include "graphics/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "browser/tests/decoder_harness.h"
#include "graphics/pixel_format.h"

namespace {

// Samples run row by row with the channels of a pixel side by side. All zeros stands for a file
// that could not be read, so a comparison of sizes fails before any sample is indexed.
struct Pnm {
  int32_t width = 0, height = 0, channels = 0;
  std::vector<uint8_t> samples;
};

// Reads a binary PGM or PPM as written by djpeg.
Pnm ReadPnm(const std::string& path) {
  Pnm p;
  std::vector<uint8_t> b = ReadFileBytes(path);
  if (b.size() < 2 || b[0] != 'P') return p;
  p.channels = b[1] == '6' ? 3 : 1;
  size_t i = 2;
  int32_t fields[3] = {0, 0, 0};
  // The three numbers are width, height and maximum sample value: "P6 67 45 255" fills fields with
  // 67, 45 and 255. The last is read only to get past it.
  for (int32_t f = 0; f < 3; ++f) {
    while (i < b.size() && (b[i] == ' ' || b[i] == '\n' || b[i] == '\r' || b[i] == '\t')) ++i;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') fields[f] = fields[f] * 10 + (b[i++] - '0');
  }
  // Exactly one whitespace byte ends the header. Skipping a run of them here would swallow leading
  // samples whose values happen to be 10 or 32.
  ++i;
  p.width = fields[0];
  p.height = fields[1];
  p.samples.assign(b.begin() + static_cast<std::ptrdiff_t>(i), b.end());
  return p;
}

// A picture with smooth areas, edges and noise.
void WritePpm(const std::string& path, int32_t w, int32_t h, uint32_t seed, uint32_t flat = 0) {
  // The generator's output is fixed by the C++ standard, so one seed gives the same picture on
  // every run and platform.
  std::mt19937 rng(seed);
  std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  // Zero means "not flat", so a plain black picture cannot be asked for this way.
  if (flat) {
    out.resize(header.size() + static_cast<size_t>(w) * h * 3);
    for (size_t i = header.size(); i < out.size(); i += 3) {
      out[i] = static_cast<uint8_t>(flat >> 16);
      out[i + 1] = static_cast<uint8_t>(flat >> 8);
      out[i + 2] = static_cast<uint8_t>(flat);
    }
    WriteFileBytes(path, out);
    return;
  }
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Blocks of 9 x 7 pixels whose column and row numbers add up to a multiple of 3 get red 230,
      // the rest a ramp. With w = 67, red is 230 at (0, 0) but 9 * 255 / 67 = 34 at (9, 0), a hard
      // edge.
      bool edge = ((x / 9) + (y / 7)) % 3 == 0;
      out.push_back(static_cast<uint8_t>(edge ? 230 : x * 255 / w));
      out.push_back(static_cast<uint8_t>(y * 255 / h));
      // Blue climbs by 2 a pixel with noise of 0 to 5 and wraps at 256, which adds a further sharp
      // edge along the diagonals.
      out.push_back(static_cast<uint8_t>((x + y) * 2 + rng() % 6));
    }
  }
  WriteFileBytes(path, out);
}

class JpegDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitTestBrowser(&browser_);
    // Naming the directory after the running test keeps tests from overwriting each other's files.
    dir_ = TestScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { RemoveScratchDir(dir_); }
  // Points into browser_, so a change of display format made there shows through this pointer as
  // well.
  ImageDecoderOps* Ops() { return &browser_.decoders.jpeg; }
  // Every decode made through here also checks that the harness reported no fault. The check is
  // not fatal, so the caller still gets the outcome.
  DecodeOutcome Run(const std::vector<uint8_t>& data, FeedOptions options = {}) {
    DecodeOutcome out = RunDecoder(&browser_, Ops(), data, options);
    EXPECT_EQ(out.fault, "");
    return out;
  }
  // cjpeg of a generated picture; returns the file's bytes.
  std::vector<uint8_t> Make(const std::string& name, int32_t w, int32_t h, const std::string& options,
                            uint32_t flat = 0) {
    // The seed is fixed, so pictures differ only by size and flat colour. Both the .ppm and the
    // .jpg stay in dir_ under this name until TearDown.
    WritePpm(dir_ + "/" + name + ".ppm", w, h, 3, flat);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(RunCommand("cjpeg " + options + " -outfile " + dir_ + "/" + name + ".jpg " + dir_ + "/" + name + ".ppm"),
              0);
    return ReadFileBytes(dir_ + "/" + name + ".jpg");
  }
  BrowserInstance browser_;
  std::string dir_;
};

// Builds the front of a JPEG without any image data. A sofMarker of 0 leaves the frame header out,
// and dnl adds a segment giving the height as 3000.
std::vector<uint8_t> Header(int32_t sofMarker, int32_t sofLength, int32_t w, int32_t h, bool dnl, bool sos = true) {
  Bytes b;
  b.u8(0xFF).u8(0xD8);
  b.u8(0xFF).u8(0xE0).be16(6).str("JFIF");  // an APP0 that is skipped whole
  if (sofMarker) {
    b.u8(0xFF).u8(sofMarker).be16(static_cast<uint32_t>(sofLength)).u8(8).be16(static_cast<uint32_t>(h));
    b.be16(static_cast<uint32_t>(w));
    // Length, precision, height and width already make 7 bytes, so a length of 17 is filled up
    // with ten bytes and a length of 7 with none.
    for (int32_t i = 7; i < sofLength; ++i) b.u8(1);
  }
  if (dnl) b.u8(0xFF).u8(0xDC).be16(4).be16(static_cast<uint32_t>(3000));
  if (sos) b.u8(0xFF).u8(0xDA).be16(8);
  return b.v;
}

TEST_F(JpegDecoderTest, ProbeAndScaleTable) {
  std::vector<uint8_t> photo = Header(0xC0, 17, 4000, 3000, false);
  // The expected size is the strongest reduction that still covers both limits. For 1000 x 1000, a
  // quarter gives 1000 x 750, too low, so a half is used: 2000 x 1500. A limit of -1 does not
  // constrain its side.
  struct Case {
    int32_t maxW, maxH, w, h;
  } cases[] = {{400, 300, 500, 375}, {1000, 700, 1000, 750}, {1000, 1000, 2000, 1500}, {-1, -1, 4000, 3000},
               {-1, 300, 500, 375},  {4000, 3000, 4000, 3000}};
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    ASSERT_EQ(Img_JpegProbe(photo.data(), static_cast<int32_t>(photo.size()), -1, c.maxW, c.maxH, &w, &h), 1);
    EXPECT_EQ(w, c.w) << c.maxW << "x" << c.maxH;
    EXPECT_EQ(h, c.h) << c.maxW << "x" << c.maxH;
  }
  struct Marker {
    std::vector<uint8_t> data;
    // An available of -1 stands for all of data. A total of -1 is passed on as "unknown", while -2
    // is replaced by the available size, meaning that nothing more will come. Results are 1 for a
    // size found, 0 for more data needed and 3 for a failure.
    int32_t available, total, result;
  } markers[] = {
      {Header(0, 0, 0, 0, false), -1, -1, 3},              // start of scan before any frame
      {Header(0xC0, 7, 40, 30, false), -1, -1, 3},         // a frame marker shorter than 8
      {Header(0xC2, 17, 40, 0, true), -1, -1, 1},          // DNL supplies the height
      {Header(0xC0, 17, 40, 30, false, false), -1, -1, 0},  // still arriving
      {Header(0xC0, 17, 40, 30, false, false), -1, -2, 3},  // complete, and no scan
      {{0xFF}, 1, 1, 3},
      {{0xFF}, 1, -1, 0},
      {{0x89, 0x50}, 2, 2, 3},
  };
  for (Marker& m : markers) {
    int32_t w = 0, h = 0;
    int32_t available = m.available < 0 ? static_cast<int32_t>(m.data.size()) : m.available;
    int32_t total = m.total == -2 ? available : m.total;
    EXPECT_EQ(Img_JpegProbe(m.data.data(), available, total, -1, -1, &w, &h), m.result) << m.data.size();
  }
  // The loop above checks only the result, so the DNL stream is probed again for its height, which
  // its frame header gives as 0.
  int32_t w = 0, h = 0;
  std::vector<uint8_t> dnl = Header(0xC2, 17, 40, 0, true);
  Img_JpegProbe(dnl.data(), static_cast<int32_t>(dnl.size()), -1, -1, -1, &w, &h);
  EXPECT_EQ(h, 3000);
  // A real 4000 x 3000 photograph decodes at 1/8 to the probed size.
  std::vector<uint8_t> big = Make("big", 4000, 3000, "-quality 50", 0x336699);
  FeedOptions small;
  small.maxWidth = 400;
  small.maxHeight = 300;
  small.checkBetween = false;
  DecodeOutcome out = Run(big, small);
  EXPECT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.frames[0].width, 500);
  EXPECT_EQ(out.frames[0].height, 375);
}

// Each kind of JPEG decodes to exactly what djpeg gives with the same settings (fast integer
// transform, no fancy upsampling, the same scale), and to PIL's pixels within a small tolerance
// (PIL decodes with the slow transform and fancy upsampling).
TEST_F(JpegDecoderTest, MatchesDjpegAndPil) {
  struct Case {
    const char* name;
    const char* options;
    // The denominator of djpeg's scale; 1 decodes at full size with no limits set.
    int32_t divisor;
  } cases[] = {
      {"baseline", "-quality 85", 1},          {"baseline_half", "-quality 85", 2},
      {"progressive", "-progressive", 1},      {"progressive_eighth", "-progressive", 8},
      {"grey", "-grayscale", 1},               {"s420", "-sample 2x2", 4},
      {"s444", "-sample 1x1 -quality 95", 1},  {"restart", "-restart 1 -quality 70", 1},
  };
  std::string names;
  // All files are made first so that a single run of the Python script covers every case.
  for (const Case& c : cases) {
    Make(c.name, 67, 45, c.options);
    names += std::string(" ") + c.name;
  }
  ASSERT_EQ(RunCommand("/usr/bin/python3 " TOBREL_SOURCE_DIR "/graphics/tests/data/jpeg_reference.py " + dir_ + names), 0);
  for (const Case& c : cases) {
    const std::string base = dir_ + "/" + c.name;
    ASSERT_EQ(RunCommand("djpeg -dct fast -nosmooth -scale 1/" + std::to_string(c.divisor) + " -outfile " + base +
                         ".pnm " + base + ".jpg"),
              0);
    Pnm ref = ReadPnm(base + ".pnm");
    std::vector<uint8_t> jpg = ReadFileBytes(base + ".jpg");
    FeedOptions options;
    // Rounding down makes the decoder pick the same scale as djpeg, which rounds sizes up. For a
    // divisor of 2 the limits are 33 x 22: a half gives 34 x 23, which covers them, and a quarter
    // gives 17 x 12, which does not.
    options.maxWidth = c.divisor == 1 ? -1 : 67 / c.divisor;
    options.maxHeight = c.divisor == 1 ? -1 : 45 / c.divisor;
    DecodeOutcome out = Run(jpg, options);
    EXPECT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME) << c.name;
    EXPECT_EQ(out.loopCount, IMAGE_LOOP_NOT_ANIMATED);
    ASSERT_EQ(out.frames.size(), 1u) << c.name;
    const FrameShot& f = out.frames[0];
    ASSERT_EQ(f.width, ref.width) << c.name;
    ASSERT_EQ(f.height, ref.height) << c.name;
    EXPECT_TRUE(f.flags & BITMAP_DERIVED);
    int32_t bad = 0;
    for (int32_t y = 0; y < f.height; ++y) {
      for (int32_t x = 0; x < f.width; ++x) {
        const uint8_t* s = &ref.samples[(static_cast<size_t>(y) * ref.width + x) * ref.channels];
        // Multiplying a grey sample by 0x010101 copies it into red, green and blue: 0x80 becomes
        // 0x808080.
        uint32_t expected = ref.channels == 3 ? (0xFF000000u | s[0] << 16 | s[1] << 8 | s[2]) : (0xFF000000u | s[0] * 0x010101u);
        // bad rises for each wrong pixel, but only the first three are printed; the total is
        // checked after the loops.
        if (ShotArgb(f, x, y) != expected && bad++ < 3) {
          ADD_FAILURE() << c.name << " (" << x << "," << y << ") " << std::hex << ShotArgb(f, x, y) << " vs djpeg "
                        << expected;
        }
      }
    }
    EXPECT_EQ(bad, 0) << c.name;
    // The PIL reference is full size with three bytes a pixel, even for the grey case, so scaled
    // cases cannot be compared with it.
    if (c.divisor == 1) {
      std::vector<uint8_t> pil = ReadFileBytes(base + ".pil");
      ASSERT_EQ(pil.size(), static_cast<size_t>(f.width) * f.height * 3);
      int64_t sum = 0;
      int32_t worst = 0;
      for (size_t i = 0; i < pil.size(); ++i) {
        // Byte i belongs to pixel i / 3. At width 67, byte 205 is in pixel 68, which is (1, 1),
        // and 205 % 3 = 1 selects green, a shift of 8.
        uint32_t v = ShotArgb(f, static_cast<int32_t>(i / 3 % f.width), static_cast<int32_t>(i / 3 / f.width));
        int32_t mine = static_cast<int32_t>((v >> (16 - 8 * (i % 3))) & 0xFF);
        int32_t d = std::abs(mine - pil[i]);
        sum += d;
        worst = d > worst ? d : worst;
      }
      // The mean catches a slight error spread over the picture, the worst difference a few badly
      // wrong pixels.
      EXPECT_LE(static_cast<double>(sum) / static_cast<double>(pil.size()), 6.0) << c.name;
      EXPECT_LE(worst, 80) << c.name;
    }
    // The same frame in pieces, with the total known or not (progressive data arriving in pieces is
    // shown pass by pass in buffered-image mode; its last pass gives the same pixels).
    for (Feed feed : {Feed::BYTES, Feed::RANDOM}) {
      for (bool known : {true, false}) {
        FeedOptions pieces = options;
        pieces.feed = feed;
        pieces.totalKnown = known;
        EXPECT_EQ(CompareOutcomes(Run(jpg, pieces), out), "") << c.name << " feed " << int(feed) << known;
      }
    }
  }
}

// Calls the decoder directly, because the band of rows written has to be looked at between calls.
TEST_F(JpegDecoderTest, ProgressivePassesRewriteFromTheTop) {
  std::vector<uint8_t> jpg = Make("passes", 64, 48, "-progressive");
  MemHandle image = Gfx_ImageCreate(&browser_.subresources.formatMap);
  MemHandle state = Ops()->create(Ops());
  int32_t r = 0, restartsFromTop = 0, lastRow = -1;
  // Finished and failed results have bit 0 set and end the loop. Each call passes the data from
  // its beginning, 16 bytes longer than before and capped at the file's size.
  for (int32_t available = 16; !(r & 1); available = available + 16 > static_cast<int32_t>(jpg.size())
                                                           ? static_cast<int32_t>(jpg.size())
                                                           : available + 16) {
    r = Ops()->decode(state, image, jpg.data(), available, -1, -1, -1);
    // Without this the loop would never end, as available can no longer grow.
    if (r == IMG_DECODE_NEED_DATA && available == static_cast<int32_t>(jpg.size())) break;
    if (Gfx_ImagePeekFrameCount(image) == 0) continue;
    Bitmap* f = Gfx_ImageLockFrame(image, 0);
    if (f->bandRows > 0) {
      // Rows run from 0 to 47, so a band at row 0 after one that reached row 47 begins a new pass.
      // lastRow starts at -1 to keep the first pass from counting.
      if (f->bandFirstRow == 0 && lastRow >= 47) ++restartsFromTop;
      lastRow = f->bandFirstRow + f->bandRows - 1;
      // Marks the band as seen; otherwise a call that writes no rows would leave it to be read a
      // second time.
      f->bandRows = 0;
    }
    Gfx_ImageUnlockFrame(image, 0);
  }
  // With the total unknown the end of data is never assumed: the last call still waits.
  EXPECT_GE(restartsFromTop, 2);
  Ops()->destroy(state);
  Gfx_ImageFree(image);
}

TEST_F(JpegDecoderTest, TruncatedProgressiveRestartsOnceThenFails) {
  std::vector<uint8_t> jpg = Make("cut", 64, 48, "-progressive");
  std::vector<uint8_t> cut(jpg.begin(), jpg.begin() + static_cast<std::ptrdiff_t>(jpg.size() * 2 / 3));
  DecodeOutcome out = Run(cut);
  EXPECT_EQ(out.finalResult, IMG_DECODE_ERROR);
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_TRUE(out.frames[0].flags & BITMAP_DERIVED);
  EXPECT_EQ(out.frames[0].decodedRows, 48);  // the buffered-image pass of the scans that are there
  // Baseline data cut at every eighth: 3 when complete, 4 while the total is unknown.
  std::vector<uint8_t> base = Make("base", 40, 40, "");
  for (int32_t eighth = 0; eighth < 8; ++eighth) {
    // Eighth 0 is an empty input and 7 still lacks the end, so no part is the complete file.
    std::vector<uint8_t> part(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(base.size() * eighth / 8));
    DecodeOutcome known = Run(part);
    EXPECT_EQ(known.finalResult, IMG_DECODE_ERROR) << eighth;
    for (const FrameShot& f : known.frames) EXPECT_TRUE(f.flags & BITMAP_DERIVED);
    FeedOptions unknown;
    unknown.totalKnown = false;
    EXPECT_EQ(Run(part, unknown).finalResult, IMG_DECODE_NEED_DATA) << eighth;
  }
  // Corrupt markers, a CMYK image and a tables-only stream fail with 3.
  std::vector<uint8_t> bad = base;
  // Looks for the baseline frame marker after the two start bytes. Its precision byte sits at k +
  // 4, behind the marker and the two length bytes.
  for (size_t k = 2; k + 4 < bad.size(); ++k) {
    if (bad[k] == 0xFF && bad[k + 1] == 0xC0) {
      bad[k + 4] = 12;  // a sample precision this build does not decode
      break;
    }
  }
  EXPECT_EQ(Run(bad).finalResult, IMG_DECODE_ERROR);
  ASSERT_EQ(RunCommand("/usr/bin/python3 " TOBREL_SOURCE_DIR "/graphics/tests/data/jpeg_reference.py --cmyk " + dir_ + "/cmyk.jpg"), 0);
  EXPECT_EQ(Run(ReadFileBytes(dir_ + "/cmyk.jpg")).finalResult, IMG_DECODE_ERROR);
  Bytes tables;
  // 67 is two length bytes, one table number and 64 values. The end marker follows directly, so
  // there is neither frame nor scan.
  tables.u8(0xFF).u8(0xD8).u8(0xFF).u8(0xDB).be16(67).u8(0);
  for (int32_t i = 0; i < 64; ++i) tables.u8(1);
  tables.u8(0xFF).u8(0xD9);
  EXPECT_EQ(Run(tables.v).finalResult, IMG_DECODE_ERROR);
}

// All four quantisation tables at 16-bit precision in one DQT segment: 518 bytes, more than the
// 512-byte source buffer holds; the buffer grows and the image decodes as before.
TEST_F(JpegDecoderTest, MarkerSegmentsLongerThanTheSourceBuffer) {
  std::vector<uint8_t> jpg = Make("tables", 48, 32, "-quality 90");
  std::vector<std::vector<uint8_t>> tables;
  std::vector<uint8_t> rebuilt = {0xFF, 0xD8};
  size_t i = 2;
  size_t at = 0;
  // Stops at the start of scan, since the compressed data after it is not divided into segments
  // with lengths.
  while (i + 4 <= jpg.size() && jpg[i] == 0xFF && jpg[i + 1] != 0xDA) {
    const size_t length = static_cast<size_t>(jpg[i + 2] << 8 | jpg[i + 3]);
    if (jpg[i + 1] == 0xDB) {
      // An 8-bit table takes 65 bytes, a number and 64 values. One segment may hold several, and
      // only the values are kept.
      for (size_t t = i + 4; t + 65 <= i + 2 + length; t += 65) tables.emplace_back(jpg.begin() + t + 1, jpg.begin() + t + 65);
      // 0 can mean "not set yet" because rebuilt already starts with two bytes.
      if (!at) at = rebuilt.size();  // the combined segment goes here
    } else {
      rebuilt.insert(rebuilt.end(), jpg.begin() + static_cast<std::ptrdiff_t>(i),
                     jpg.begin() + static_cast<std::ptrdiff_t>(i + 2 + length));
    }
    i += 2 + length;
  }
  ASSERT_EQ(tables.size(), 2u);
  Bytes dqt;
  // Each table now takes 1 + 64 * 2 = 129 bytes, and the length counts its own two: 2 + 4 * 129 =
  // 518.
  dqt.u8(0xFF).u8(0xDB).be16(2 + 4 * 129);
  for (int32_t t = 0; t < 4; ++t) {
    // The high four bits, 1, declare 16-bit values and the low four are the table number.
    dqt.u8(0x10 | t);
    // Tables 2 and 3 repeat 0 and 1. The original defined only two, so the extra ones just add
    // length and the pixels must not change.
    for (uint8_t q : tables[t % 2]) dqt.be16(q);
  }
  ASSERT_EQ(dqt.v.size(), 2u + 518u);
  rebuilt.insert(rebuilt.begin() + static_cast<std::ptrdiff_t>(at), dqt.v.begin(), dqt.v.end());
  // i still stands at the start of scan, so this appends the scan header, the compressed data and
  // the end marker.
  rebuilt.insert(rebuilt.end(), jpg.begin() + static_cast<std::ptrdiff_t>(i), jpg.end());
  DecodeOutcome original = Run(jpg);
  for (Feed feed : {Feed::WHOLE, Feed::BYTES}) {
    FeedOptions o;
    o.feed = feed;
    DecodeOutcome out = Run(rebuilt, o);
    EXPECT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
    EXPECT_EQ(CompareOutcomes(out, original), "");
  }
}

TEST_F(JpegDecoderTest, SixteenBitOutputFormats) {
  // Full quality without subsampling keeps red close enough to 255 to fill all five bits: 31 << 11
  // is 0xF800 and 31 << 10 is 0x7C00, with the top bit clear.
  std::vector<uint8_t> red = Make("red", 16, 16, "-sample 1x1 -quality 100", 0xFF0000);
  struct Case {
    int32_t format;
    uint32_t pixel;
  } cases[] = {{PIXFMT_RGB565, 0xF800}, {PIXFMT_ARGB1555, 0x7C00}, {PIXFMT_XRGB8888, 0}};
  // The order of the cases matters: the last expects the ARGB1555 set by the one before it. It
  // ends the loop without decoding, so its pixel value is not used.
  for (const Case& c : cases) {
    Brw_SetDisplayFormats(&browser_, c.format, PIXFMT_RGB565_A8);
    // An opaque display format other than 4 or 6 leaves the JPEG output format as it was.
    EXPECT_EQ(Ops()->constants.jpeg.outputFormat, c.format == PIXFMT_XRGB8888 ? PIXFMT_ARGB1555 : c.format);
    if (c.format == PIXFMT_XRGB8888) break;
    DecodeOutcome out = Run(red);
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].formatId, c.format);
    EXPECT_EQ(out.frames[0].pixels[0], c.pixel) << c.format;
    EXPECT_EQ(out.frames[0].pixels[255], c.pixel) << c.format;
  }
}

}  // namespace
