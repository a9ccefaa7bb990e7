#include <gtest/gtest.h>

#include "foundation/tests/cs_test_util.h"

namespace {

// Encodes one code point with a charset's codec.
CharCell Encode(uint32_t cp, CharsetId id) {
  CharCell u = {};
  u.charset = CHARSET_UCS2_BE;
  u.cls = CS_CLASS_UCS2;
  u.length = 2;
  u.bytes[0] = static_cast<uint8_t>(cp >> 8);
  u.bytes[1] = static_cast<uint8_t>(cp);
  CharCell out = {};
  Cs_Codec(id)->fromUcs2(&u, &out);
  return out;
}

TEST_F(CsCodec, SingleByteEncoders) {
  struct Case {
    uint32_t cp;
    CharsetId id;
    int32_t byte;  // -1: no mapping
  } cases[] = {
      {0x00A1, CHARSET_ISO_8859_2, 0xA1}, {0x0104, CHARSET_ISO_8859_2, 0xA1}, {0x0080, CHARSET_ISO_8859_4, -1},
      {0x20AC, CHARSET_ISO_8859_8, 0x80}, {0x20AC, CHARSET_WINDOWS_1252, 0x80}, {0x20AC, CHARSET_ISO_8859_15, 0xA4},
      {0x00A4, CHARSET_ISO_8859_15, 0xA4}, {0x0085, CHARSET_ISO_8859_15, -1}, {0x0000, CHARSET_WINDOWS_1252, 0x00},
      {0x0000, CHARSET_ISO_8859_2, -1}, {0x00E9, CHARSET_US_ASCII, 0xE9}, {0x0100, CHARSET_ISO_8859_1, -1},
      {0x038B, CHARSET_ISO_8859_7, 0xBB}, {0x05BA, CHARSET_WINDOWS_1255, 0xCA}, {0x05B0, CHARSET_ISO_8859_8, 0xC0},
      {0x00D0, CHARSET_ISO_8859_9, 0xD0}, {0x011E, CHARSET_WINDOWS_1254, 0xD0}, {0x00B6, CHARSET_ISO_8859_3, 0xB6},
      {0x0450, CHARSET_ISO_8859_5, 0xF0}, {0x040E, CHARSET_KOI8_R, 0xA2}, {0x0041, CHARSET_KOI8_R, 0x41},
      {0x1EB2, CHARSET_VISCII, 0x02}, {0x0002, CHARSET_VISCII, -1}, {0x0E01, CHARSET_WINDOWS_874, 0xA1},
  };
  for (const Case& c : cases) {
    CharCell out = Encode(c.cp, c.id);
    if (c.byte < 0) {
      EXPECT_LT(out.length, 0) << std::hex << c.cp << " in " << std::dec << c.id;
    } else {
      ASSERT_EQ(out.length, 1) << std::hex << c.cp << " in " << std::dec << c.id;
      EXPECT_EQ(out.bytes[0], c.byte) << std::hex << c.cp << " in " << std::dec << c.id;
    }
  }
  // A byte-order mark encodes to nothing, and so does a cell that is not UCS-2.
  CharCell bom = {};
  bom.charset = CHARSET_UCS2_BE;
  bom.cls = CS_CLASS_UCS2_BOM;
  bom.length = 2;
  bom.bytes[0] = 0xFE;
  bom.bytes[1] = 0xFF;
  CharCell out;
  Cs_Ucs2ToWin1252(&bom, &out);
  EXPECT_EQ(out.length, 0);
}

TEST_F(CsCodec, GroupConversions) {
  struct Case {
    CharsetId from, to;
    Bytes in, out;
  } cases[] = {
      {CHARSET_KOI8_R, CHARSET_ISO_8859_5, B({0xC3, 0x9A}), B({0xE6, 0xA0})},
      {CHARSET_ISO_8859_4, CHARSET_WINDOWS_1257, B({0x80, 0xB8, 0x41}), B({0x8F, 0x41})},
      {CHARSET_WINDOWS_1257, CHARSET_ISO_8859_4, B({0x8F, 0x00}), B({0xB8})},
      {CHARSET_ISO_8859_4, CHARSET_WINDOWS_1257, B({0x00}), B({0x00})},
      {CHARSET_WINDOWS_1254, CHARSET_ISO_8859_9, B({0x80, 0xD0}), B({0xD0})},
      {CHARSET_ISO_8859_8, CHARSET_ISO_8859_8_I, B({0x80, 0xE0}), B({0x80, 0xE0})},
      {CHARSET_WINDOWS_1255, CHARSET_ISO_8859_8, B({0x80, 0xA4, 0xC0, 0xE0, 0xA2}), B({0xE0, 0xA2})},
      {CHARSET_ISO_8859_2, CHARSET_WINDOWS_1250, B({0x00, 0xA1, 0x85}), B({0xA5})},
      {CHARSET_VISCII, CHARSET_WINDOWS_1258, B({0x41, 0xE0}), B({0x41, 0xE0})},
      {CHARSET_ISO_8859_15, CHARSET_WINDOWS_1252, B({0xA4, 0x80}), B({0xA4, 0x80})},
      {CHARSET_GB2312, CHARSET_GBK, B({0xB0, 0xA1}), B({0xB0, 0xA1})},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.in, c.to, c.from), c.out) << c.from << " -> " << c.to;
}

TEST_F(CsCodec, KoreanConversionAndMeasure) {
  Bytes in = B({0xB0, 0xA1, 0x81, 0x41, 0x41});
  EXPECT_EQ(Convert(in, CHARSET_EUC_KR, CHARSET_KS_C_5601_1987), B({0xB0, 0xA1, 0x41}));
  CsBytes src = {in.data(), 5};
  EXPECT_EQ(Cs_Convert(nullptr, &src, CHARSET_EUC_KR, CHARSET_KS_C_5601_1987), 6);
  EXPECT_EQ(Convert(B({0xB0, 0xA1, 0x41}), CHARSET_KS_C_5601_1987, CHARSET_EUC_KR), B({0xB0, 0xA1, 0x41}));
}

TEST_F(CsCodec, KoreanDetection) {
  Bytes hangul;
  for (int i = 0; i < 12; i++) {
    hangul.push_back(0xB0);
    hangul.push_back(static_cast<uint8_t>(0xA1 + i));
  }
  int32_t conf = -1;
  EXPECT_EQ(Cs_DetectKorean(hangul.data(), static_cast<int32_t>(hangul.size()), 0, &conf), CHARSET_EUC_KR);
  EXPECT_EQ(conf, 100);
  Bytes withExt = hangul;
  withExt.push_back(0x81);
  withExt.push_back(0x41);
  EXPECT_EQ(Cs_DetectKorean(withExt.data(), static_cast<int32_t>(withExt.size()), 0, &conf),
            CHARSET_KS_C_5601_1987);
  Bytes ascii = S("hello");
  EXPECT_EQ(Cs_DetectKorean(ascii.data(), 5, 1, &conf), -2);
  EXPECT_EQ(Cs_GroupDetect(CS_GROUP_KOREAN, hangul.data(), static_cast<int32_t>(hangul.size()), 1, &conf),
            CHARSET_EUC_KR);
}

// The confidence stays exact on a text whose byte counts times 100 pass 32 bits.
TEST_F(CsCodec, KoreanDetectionOfALargeText) {
  Bytes hangul;
  for (int i = 0; i < 12000000; i++) {
    hangul.push_back(0xB0);
    hangul.push_back(0xA1);
  }
  hangul.push_back(0xFF);
  int32_t conf = -1;
  EXPECT_EQ(Cs_DetectKorean(hangul.data(), static_cast<int32_t>(hangul.size()), 1, &conf), CHARSET_EUC_KR);
  EXPECT_EQ(conf, 99);
}

TEST_F(CsCodec, ScannersAndTable) {
  CharCell cell;
  Bytes v = B({0x41, 0x02, 0x80});
  Cs_ScanCell(&cell, v.data(), 1, CHARSET_VISCII);
  EXPECT_EQ(cell.cls, CS_CLASS_ASCII);
  Cs_ScanCell(&cell, v.data() + 1, 1, CHARSET_VISCII);
  EXPECT_EQ(cell.cls, CS_CLASS_VISCII_LETTER);
  Cs_ScanCell(&cell, v.data() + 2, 1, CHARSET_US_ASCII);
  EXPECT_EQ(cell.cls, CS_CLASS_HIGH_NONE);
  Cs_ScanCell(&cell, v.data() + 2, 1, CHARSET_ISO_8859_2);
  EXPECT_EQ(cell.cls, CS_CLASS_C1);
  EXPECT_EQ(cell.charset, CHARSET_ISO_8859_2);
  ExpectScans({
      {CHARSET_BIG5, B({0xC6, 0xA1}), 2, CS_CLASS_BIG5_VENDOR}, {CHARSET_BIG5, B({0xA4, 0x40}), 2, CS_CLASS_BIG5_HKSCS},
      {CHARSET_BIG5, B({0xA4, 0x80}), -1, CS_CLASS_BIG5_HKSCS}, {CHARSET_BIG5_HKSCS, B({0x88, 0x40}), 2, CS_CLASS_BIG5_HKSCS},
      {CHARSET_BIG5_HKSCS, B({0xA4, 0x40}), 2, 0},             {CHARSET_GBK, B({0x81, 0x40}), 2, CS_CLASS_GBK_EXT},
      {CHARSET_GBK, B({0xFF}), 1, CS_CLASS_GBK_SINGLE},         {CHARSET_GB18030, B({0x80}), -1, CS_CLASS_GBK_SINGLE},
      {CHARSET_GB18030, B({0x81, 0x30, 0x41}), -2, CS_CLASS_GB18030_FOUR},
      {CHARSET_GB2312, B({0xB0}), 0, CS_CLASS_GB2312},          {CHARSET_EUC_KR, B({0xAD, 0xA1}), -1, CS_CLASS_KSX1001},
      {CHARSET_EUC_KR, B({0x0A}), 1, CS_CLASS_ASCII},           {CHARSET_KS_C_5601_1987, B({0x81, 0x5B}), -1, CS_CLASS_KSX1001},
  });
  CharsetId a = 3, b = 3;
  Cs_CodecById(&a, &b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  a = 50;
  b = 7;
  Cs_CodecById(&a, &b);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(Cs_PivotCharsetId(), CHARSET_UCS2_BE);
  EXPECT_EQ(Cs_Codec(42), Cs_Codec(-1));
  EXPECT_EQ(Cs_ScanOps(42), Cs_ScanOps(-1));
}

}  // namespace
