#include <gtest/gtest.h>

#include "foundation/charsets/cs_cjk.h"
#include "foundation/tests/cs_test_util.h"

namespace {

using CsJapanese = CsHeapTest;

TEST_F(CsJapanese, Scanners) {
  ExpectScans({
      {CHARSET_SHIFT_JIS, B({0x81, 0x7F}), -1, CS_CLASS_JIS_DOUBLE},
      {CHARSET_SHIFT_JIS, B({0x81}), 0, CS_CLASS_JIS_DOUBLE},
      {CHARSET_SHIFT_JIS, B({0xB1}), 1, CS_CLASS_JIS_KATAKANA},
      {CHARSET_SHIFT_JIS, B({0xF0, 0x40}), 2, CS_CLASS_SJIS_USER},
      {CHARSET_SHIFT_JIS, B({0xFA, 0x40}), 2, CS_CLASS_SJIS_EXTENSION},
      {CHARSET_SHIFT_JIS, B({0xA0}), -1, 0},
      {CHARSET_EUC_JP, B({0x8F, 0xA1, 0x41}), -2, CS_CLASS_EUCJP_THREE},
      {CHARSET_EUC_JP, B({0x8E, 0xB1}), 2, CS_CLASS_JIS_KATAKANA},
      {CHARSET_EUC_JP, B({0xB0, 0xA1}), 2, CS_CLASS_JIS_DOUBLE},
  });
}

TEST_F(CsJapanese, ConversionsInsideTheGroup) {
  struct Case {
    CharsetId from, to;
    Bytes in, out;
    int32_t consumed;
  } cases[] = {
      {CHARSET_ISO_2022_JP, CHARSET_SHIFT_JIS, B({0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B'}), B({0x88, 0x9F}), 8},
      {CHARSET_SHIFT_JIS, CHARSET_ISO_2022_JP, B({0x88, 0x9F, 0x41}),
       B({0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B', 0x41}), 3},
      {CHARSET_SHIFT_JIS, CHARSET_ISO_2022_JP, B({0x41, 0xB1, 0x88, 0x9F}),
       B({0x41, 0x1B, '(', 'I', 0x31, 0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B'}), 4},
      // Input that ends inside a two-byte segment is consumed up to the segment's escape.
      {CHARSET_ISO_2022_JP, CHARSET_SHIFT_JIS, B({0x41, 0x1B, '$', 'B', 0x30, 0x21}), B({0x41}), 1},
      {CHARSET_ISO_2022_JP, CHARSET_EUC_JP, B({0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B'}), B({0xB0, 0xA1}), 8},
      // FA 7F is ill-formed: the lead is skipped and 7F stays a control byte; user-defined
      // characters have no EUC-JP form.
      {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, B({0xFA, 0x40, 0xFA, 0x7F, 0xF0, 0x40, 0xB1, 0x88, 0x9F}),
       B({0xFC, 0xF1, 0x7F, 0x8E, 0xB1, 0xB0, 0xA1}), 9},
      {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, B({0xFA, 0x5C, 0xFA, 0x58, 0xFC, 0x4C}), B({0xF9, 0xA1, 0xAD, 0xEA}), 6},
      {CHARSET_EUC_JP, CHARSET_SHIFT_JIS, B({0xB0, 0xA1, 0x8E, 0xB1, 0x8F, 0xA1, 0xA1, 0x41}),
       B({0x88, 0x9F, 0xB1, 0x41}), 8},
      {CHARSET_EUC_JP, CHARSET_ISO_2022_JP, B({0x1B, 0xB0, 0xA1}), B({0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B'}), 3},
  };
  for (const Case& c : cases) {
    int32_t consumed = -1;
    EXPECT_EQ(Convert(c.in, c.to, c.from, &consumed), c.out) << c.from << " -> " << c.to;
    EXPECT_EQ(consumed, c.consumed) << c.from << " -> " << c.to;
  }
  // Every JIS X 0208 row and cell survives Shift_JIS -> EUC-JP -> ISO-2022-JP -> Shift_JIS.
  Bytes sjis;
  for (int j1 = 0x21; j1 <= 0x7E; j1++)
    for (int j2 = 0x21; j2 <= 0x7E; j2++) {
      CharCell jis = {}, s;
      jis.charset = CHARSET_ISO_2022_JP;
      jis.cls = CS_CLASS_JIS_DOUBLE;
      jis.length = 2;
      jis.bytes[0] = static_cast<uint8_t>(j1);
      jis.bytes[1] = static_cast<uint8_t>(j2);
      Cs_JisCellToSjis(&jis, &s);
      sjis.insert(sjis.end(), s.bytes, s.bytes + 2);
    }
  Bytes euc = Convert(sjis, CHARSET_EUC_JP, CHARSET_SHIFT_JIS);
  Bytes iso = Convert(euc, CHARSET_ISO_2022_JP, CHARSET_EUC_JP);
  EXPECT_EQ(Convert(iso, CHARSET_SHIFT_JIS, CHARSET_ISO_2022_JP), sjis);
  EXPECT_EQ(euc.size(), sjis.size());
}

TEST_F(CsJapanese, Detection) {
  int32_t conf = -1;
  Bytes ascii = S("plain ASCII text");
  EXPECT_EQ(Cs_DetectJapanese(ascii.data(), static_cast<int32_t>(ascii.size()), 1, &conf), -2);
  Bytes hira;
  for (int i = 0; i < 10; i++) {
    hira.push_back(0x82);
    hira.push_back(static_cast<uint8_t>(0xA0 + i));
  }
  EXPECT_EQ(Cs_DetectJapanese(hira.data(), static_cast<int32_t>(hira.size()), 0, &conf), CHARSET_SHIFT_JIS);
  EXPECT_EQ(conf, 100);
  Bytes euc = Convert(hira, CHARSET_EUC_JP, CHARSET_SHIFT_JIS);
  EXPECT_EQ(Cs_DetectJapanese(euc.data(), static_cast<int32_t>(euc.size()), 0, &conf), CHARSET_EUC_JP);
  Bytes iso = Convert(hira, CHARSET_ISO_2022_JP, CHARSET_SHIFT_JIS);
  EXPECT_EQ(Cs_DetectJapanese(iso.data(), static_cast<int32_t>(iso.size()), 0, &conf), CHARSET_ISO_2022_JP);
  EXPECT_EQ(Cs_GroupDetect(CS_GROUP_JAPANESE, hira.data(), static_cast<int32_t>(hira.size()), 1, &conf),
            CHARSET_SHIFT_JIS);
}

// Counting and scoring stay exact on texts far beyond the usual few kilobytes.
TEST_F(CsJapanese, DetectionOfALargeText) {
  Bytes kana;
  for (int i = 0; i < 12000000; i++) {
    kana.push_back(0x82);
    kana.push_back(0xA0);
  }
  kana.push_back(0x80);
  int32_t conf = -1;
  EXPECT_EQ(Cs_DetectJapanese(kana.data(), static_cast<int32_t>(kana.size()), 1, &conf), CHARSET_SHIFT_JIS);
  EXPECT_EQ(conf, 99);
}

TEST_F(CsJapanese, UserArea) {
  uint8_t out[2];
  struct Case {
    uint32_t code;
    int b0, b1;
  } cases[] = {{0xE000, 0xF0, 0x40}, {0xE03F, 0xF0, 0x80}, {0xE757, 0xF9, 0xFC}, {0xE0BC, 0xF1, 0x40}};
  for (const Case& c : cases) {
    ASSERT_EQ(Cs_UserAreaToSjis(c.code, out, CHARSET_SHIFT_JIS), 2) << std::hex << c.code;
    EXPECT_EQ(out[0], c.b0);
    EXPECT_EQ(out[1], c.b1);
    EXPECT_EQ(Cs_SjisToUserArea(out, 2, CHARSET_SHIFT_JIS), static_cast<int32_t>(c.code));
  }
  EXPECT_EQ(Cs_UserAreaToSjis(0xE758, out, CHARSET_SHIFT_JIS), -1);
  EXPECT_EQ(Cs_UserAreaToSjis(0xE000, out, CHARSET_EUC_JP), -1);
  Bytes notUser = B({0x88, 0x9F});
  EXPECT_EQ(Cs_SjisToUserArea(notUser.data(), 2, CHARSET_SHIFT_JIS), -1);
}

}  // namespace
