/*
 * Builds icon files in memory, decodes them through the shared harness and compares the result
 * with pixels computed from a formula. The writer and the checks draw on the same colour and mask
 * helpers, so a change to those helpers moves both sides together. The fixture hands the harness
 * the decoder under test. Beyond plain decoding, the tests cover reduction to a size limit,
 * damaged and cut files, failing allocations, and icons written by PIL as a reference independent
 * of the writer here.
 */
#include "graphics/ico_decoder.h"

#include <gtest/gtest.h>

#include "browser/tests/decoder_harness.h"

namespace {

class IcoDecoderTest : public DecoderTest {
 protected:
  void SetUp() override {
    DecoderTest::SetUp();
    // Fills the record inside browser_ that Ops() returns. It comes after the base set-up, so
    // nothing done there can overwrite it.
    Img_InitIcoOps(&browser_.icoDecoder);
  }
  ImageDecoderOps* Ops() override { return &browser_.icoDecoder; }
};

// Appends a 32-bit value low half first: 40 becomes the bytes 28 00 00 00 in hex.
Bytes& Le32(Bytes& b, uint32_t x) { return b.le16(x & 0xFFFF).le16(x >> 16); }

// One image of an icon, in pixels and bits per pixel. Depths of 8 or less are written with a full
// palette, 24 and 32 as direct colour.
struct Entry {
  int32_t width, height, depth;
};

// Colour of pixel (x, y) of an entry; palette entry i is PaletteColour(i); index of a pixel (x + 3y).
uint32_t PaletteColour(int32_t i) { return 0xFF000000u | static_cast<uint32_t>(i * 41 % 256) << 16 | 0x3300 | (i & 0xFF); }
// The 32-bit case varies alpha with position. Its colour factor is at most 5, giving 0x50A0F0, so
// the product never carries into the alpha byte. The other depths are opaque.
uint32_t Pixel(const Entry& e, int32_t x, int32_t y) {
  if (e.depth == 32) return static_cast<uint32_t>((x * 16 + y) % 256) << 24 | 0x102030u * static_cast<uint32_t>(x % 5 + 1);
  if (e.depth == 24) return 0xFF000000u | static_cast<uint32_t>(x * 9 % 256) << 16 | static_cast<uint32_t>(y * 7 % 256) << 8 | 0x44;
  return PaletteColour((x + 3 * y) % (1 << e.depth));
}
// Period 7 does not divide the 8 bits of a mask byte, so neighbouring mask bytes differ and a
// wrong bit order or row offset shows up.
bool Masked(int32_t x, int32_t y) { return (x + y) % 7 == 0; }

// A directory of the entries, each a 40-byte header, palette, colour rows and AND mask rows.
std::vector<uint8_t> WriteIco(const std::vector<Entry>& entries) {
  std::vector<std::vector<uint8_t>> images;
  for (const Entry& e : entries) {
    Bytes b;
    Le32(b, 40);
    Le32(b, static_cast<uint32_t>(e.width));
    // The header's height counts the colour rows and the mask rows together, so a 16-row icon
    // stores 32.
    Le32(b, static_cast<uint32_t>(e.height * 2));
    b.le16(1).le16(static_cast<uint32_t>(e.depth));
    // Six zero words bring the header to its 40 bytes. The first is the compression field, zero
    // for uncompressed rows.
    for (int32_t i = 0; i < 6; ++i) Le32(b, 0);
    if (e.depth <= 8)
      for (int32_t i = 0; i < (1 << e.depth); ++i) {
        const uint32_t c = PaletteColour(i);
        b.u8(c & 0xFF).u8(c >> 8 & 0xFF).u8(c >> 16 & 0xFF).u8(0);
      }
    // Rows of both kinds are padded to 4 bytes. A 1-bit row of width 33 takes (33 + 31) / 32 * 4 =
    // 8 bytes, and so does its mask row.
    const int32_t rowBytes = (e.width * e.depth + 31) / 32 * 4, maskBytes = (e.width + 31) / 32 * 4;
    // Rows are stored bottom up, so the last row of the picture is written first; the mask below
    // follows the same order.
    for (int32_t y = e.height - 1; y >= 0; --y) {
      std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
      for (int32_t x = 0; x < e.width; ++x) {
        const uint32_t c = Pixel(e, x, y);
        if (e.depth >= 24) {
          const int32_t n = e.depth / 8;
          row[x * n] = c & 0xFF;
          row[x * n + 1] = c >> 8 & 0xFF;
          row[x * n + 2] = c >> 16 & 0xFF;
          if (n == 4) row[x * n + 3] = static_cast<uint8_t>(c >> 24);
          continue;
        }
        // Must stay the same index formula as in Pixel, or the file and the expected colours part
        // ways.
        const uint32_t index = static_cast<uint32_t>((x + 3 * y) % (1 << e.depth));
        const int32_t bit = x * e.depth;
        // Packs from the high bit down. At depth 4, x = 3 gives bit 12, which is byte 1 with shift
        // 0, while x = 2 fills the high half of that byte. The OR relies on the row starting as
        // zeros.
        row[bit / 8] |= static_cast<uint8_t>(index << (8 - e.depth - bit % 8));
      }
      b.append(row);
    }
    for (int32_t y = e.height - 1; y >= 0; --y) {
      std::vector<uint8_t> row(static_cast<size_t>(maskBytes), 0);
      for (int32_t x = 0; x < e.width; ++x)
        if (Masked(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      b.append(row);
    }
    images.push_back(b.v);
  }
  Bytes out;
  out.le16(0).le16(1).le16(static_cast<uint32_t>(entries.size()));
  // Image data starts after the 6-byte header and 16 bytes per entry: 22 for one entry, 38 for
  // two. Each image then follows the one before it without a gap.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // The size bytes hold only 8 bits, so 256 is written as 0.
    out.u8(entries[i].width & 0xFF).u8(entries[i].height & 0xFF).u8(0).u8(0).le16(1).le16(static_cast<uint32_t>(entries[i].depth));
    Le32(out, static_cast<uint32_t>(images[i].size()));
    Le32(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const std::vector<uint8_t>& image : images) out.append(image);
  return out.v;
}

// A masked pixel must come out as zero in all four channels, even where a 32-bit entry has its own
// alpha and colour.
uint32_t Expected(const Entry& e, int32_t x, int32_t y) { return Masked(x, y) ? 0u : Pixel(e, x, y); }

TEST_F(IcoDecoderTest, ChoosesTheEntryAndAppliesTheMask) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    Entry chosen;
  } cases[] = {
      {"16 x 16 after 32 x 32", {{32, 32, 8}, {16, 16, 4}}, {16, 16, 4}},
      {"the only 48 x 48", {{48, 48, 24}}, {48, 48, 24}},
      {"32-bit alpha, masked pixels cleared", {{16, 16, 32}}, {16, 16, 32}},
      {"1 bit, width 33 (mask rows of 8 bytes)", {{33, 5, 1}}, {33, 5, 1}},
      {"256 pixels (size byte 0)", {{256, 256, 32}}, {256, 256, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> data = WriteIco(c.entries);
    int32_t w = 0, h = 0;
    // The probe must report the size of the chosen entry, not of the first: 16 x 16 in the case
    // that lists 32 x 32 before it.
    ASSERT_EQ(Ops()->probe(data.data(), static_cast<int32_t>(data.size()), -1, -1, -1, &w, &h), IMG_PROBE_OK);
    EXPECT_EQ(w, c.chosen.width);
    EXPECT_EQ(h, c.chosen.height);
    DecodeOutcome out = c.chosen.width == 256 ? Run(data) : RunEveryWay(data);
    ASSERT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
    EXPECT_EQ(out.loopCount, IMAGE_LOOP_NOT_ANIMATED);
    ASSERT_EQ(out.frames.size(), 1u);
    const FrameShot& f = out.frames[0];
    ASSERT_EQ(f.width, c.chosen.width);
    ASSERT_EQ(f.height, c.chosen.height);
    EXPECT_EQ(f.decodedRows, f.height);
    EXPECT_NE(f.flags & BITMAP_DERIVED, 0u);
    for (int32_t y = 0; y < f.height; ++y)
      for (int32_t x = 0; x < f.width; ++x) ASSERT_EQ(ShotArgb(f, x, y), Expected(c.chosen, x, y)) << x << "," << y;
  }
}

TEST_F(IcoDecoderTest, ScaledBothWays) {
  const Entry e{32, 32, 24};
  FeedOptions o;
  o.maxWidth = 32;
  o.maxHeight = 16;
  DecodeOutcome out = RunEveryWay(WriteIco({e}), o);
  ASSERT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
  const FrameShot& f = out.frames[0];
  ASSERT_EQ(f.width, 32);
  ASSERT_EQ(f.height, 16);
  // Frame row r takes the first source row from the bottom that maps to it: 2r + 1.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(ShotArgb(f, x, y), Expected(e, x, 2 * y + 1)) << x << "," << y;
  // A reduction by 4 both ways. Column x takes source column 4x, and frame row 7 takes source row
  // 31, the bottom one of rows 28 to 31.
  o.maxWidth = 8;
  o.maxHeight = 8;
  out = RunEveryWay(WriteIco({e}), o);
  ASSERT_EQ(out.frames[0].width, 8);
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(ShotArgb(out.frames[0], x, 7), Expected(e, 4 * x, 31)) << x;
}

TEST_F(IcoDecoderTest, RefusedAndTruncated) {
  std::vector<uint8_t> good = WriteIco({{16, 16, 8}});
  std::vector<uint8_t> png = good, inside = good, depth16 = good, compressed = good, count0 = good, type = good;
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // With one entry the image starts at byte 22, so the signature replaces the start of the 40-byte
  // header. An entry holding a PNG is refused.
  for (int32_t i = 0; i < 8; ++i) png[22 + i] = signature[i];
  // Byte 18 is the low byte of the entry's image offset. Changing 22 to 10 points the image into
  // the directory itself.
  inside[18] = 10;
  // Bytes 14 and 16 of the image header are the depth and the compression; bytes 2 and 4 of the
  // file are the type and the entry count.
  depth16[22 + 14] = 16;
  compressed[22 + 16] = 1;
  count0[4] = 0;
  type[2] = 2;
  for (const std::vector<uint8_t>* bad : {&png, &inside, &depth16, &compressed, &count0, &type}) {
    DecodeOutcome out = Run(*bad);
    EXPECT_EQ(out.finalResult, IMG_DECODE_ERROR);
    EXPECT_TRUE(out.frames.empty());
  }
  // The mask takes 16 rows of 4 bytes, so 40 bytes less leaves 6 rows. Colour is complete by then,
  // which is why one frame is still expected beside the error.
  std::vector<uint8_t> cut(good.begin(), good.end() - 40);  // the mask's last rows missing
  DecodeOutcome out = Run(cut);
  EXPECT_EQ(out.finalResult, IMG_DECODE_ERROR);
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_NE(out.frames[0].flags & BITMAP_DERIVED, 0u);
  FeedOptions o;
  o.feed = Feed::BYTES;
  // Feeding single bytes must end in the same outcome as the plain run, error and partial frame
  // included.
  EXPECT_EQ(CompareOutcomes(out, Run(cut, o)), "");
  // The run numbered 0 has to finish the frame; every other number has to end in an error.
  EachAllocationFailing(good, [](int32_t n, int32_t r, MemHandle, MemHandle) {
    EXPECT_EQ(r, n == 0 ? IMG_DECODE_DONE_FRAME : IMG_DECODE_ERROR) << "allocation " << n;
  });
}

TEST_F(IcoDecoderTest, PilIconsDecodeToPilsPixels) {
  const std::string dir = TestScratchDir("ico-pil");
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"from PIL import Image\n"
                       "for s in (16, 32, 48, 256):\n"
                       "  im = Image.new('RGBA', (s, s))\n"
                       "  im.putdata([((x * 7) % 256, (y * 5) % 256, 99, 0 if (x + y) % 9 == 0 else (x * 3) % 256) for y in range(s) for x in range(s)])\n"
                       "  im.save('" + dir + "/a%d.ico' % s, sizes=[(s, s)], bitmap_format='bmp')\n"
                       "  im.convert('P').save('" + dir + "/p%d.ico' % s, sizes=[(s, s)], bitmap_format='bmp')\n"
                       "  for n in ('a', 'p'):\n"
                       "    open('" + dir + "/%s%d.raw' % (n, s), 'wb').write(Image.open('" + dir + "/%s%d.ico' % (n, s)).convert('RGBA').tobytes())\n\""),
            0);
  for (const char* kind : {"a", "p"}) {
    for (int32_t s : {16, 32, 48, 256}) {
      // PIL writes the mask rows of its palette icons unpadded: only widths of a multiple of 32
      // have the rows the format gives.
      if (kind[0] == 'p' && s % 32 != 0) continue;
      const std::string name = dir + "/" + kind + std::to_string(s);
      SCOPED_TRACE(name);
      DecodeOutcome out = Run(ReadFileBytes(name + ".ico"));
      ASSERT_EQ(out.finalResult, IMG_DECODE_DONE_FRAME);
      const std::vector<uint8_t> raw = ReadFileBytes(name + ".raw");
      const FrameShot& f = out.frames[0];
      ASSERT_EQ(raw.size(), static_cast<size_t>(f.width) * f.height * 4);
      for (int32_t i = 0; i < f.width * f.height; ++i) {
        const uint8_t* p = &raw[static_cast<size_t>(i) * 4];
        // The raw file holds R, G, B, A bytes, which are reordered here to the ARGB word that
        // ShotArgb returns.
        uint32_t want = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
        ASSERT_EQ(ShotArgb(f, i % f.width, i / f.width), want) << i;
      }
    }
  }
  RemoveScratchDir(dir);
}

}  // namespace
