#include <gtest/gtest.h>

#include <map>

#include "foundation/charsets/cs_cjk.h"
#include "foundation/tests/cs_test_util.h"

namespace {

using CsDbcs = CsHeapTest;

int32_t Decode(const Bytes& code, CharsetId id) {
  Bytes out = Convert(code, CHARSET_UCS2_BE, id);
  return out.size() == 2 ? (out[0] << 8 | out[1]) : -1;
}

Bytes Encode(uint32_t cp, CharsetId id) {
  Bytes in = {static_cast<uint8_t>(cp >> 8), static_cast<uint8_t>(cp)};
  return Convert(in, id, CHARSET_UCS2_BE);
}

TEST_F(CsDbcs, ShiftJisVectors) {
  EXPECT_EQ(Decode(B({0x81, 0x60}), CHARSET_SHIFT_JIS), 0x301C);
  EXPECT_EQ(Encode(0x301C, CHARSET_SHIFT_JIS), B({0x81, 0x60}));
  EXPECT_EQ(Encode(0xFF5E, CHARSET_SHIFT_JIS), B({0x81, 0x60}));
  EXPECT_EQ(Encode(0x2170, CHARSET_SHIFT_JIS), B({0xFA, 0x40}));
  EXPECT_EQ(Decode(B({0xEE, 0xEF}), CHARSET_SHIFT_JIS), 0x2170);
  EXPECT_EQ(Encode(0x2160, CHARSET_SHIFT_JIS), B({0x87, 0x54}));
  EXPECT_EQ(Encode(0x4E28, CHARSET_SHIFT_JIS), B({0xFA, 0x68}));
  EXPECT_EQ(Encode(0xFFE2, CHARSET_SHIFT_JIS), B({0x81, 0xCA}));
  EXPECT_EQ(Decode(B({0x80}), CHARSET_SHIFT_JIS), -1);
  EXPECT_EQ(Decode(B({0xA0}), CHARSET_SHIFT_JIS), -1);
  EXPECT_EQ(Decode(B({0xA1}), CHARSET_SHIFT_JIS), 0xFF61);
  EXPECT_EQ(Decode(B({0xF0, 0x40}), CHARSET_SHIFT_JIS), 0xE000);
  EXPECT_EQ(Encode(0xE757, CHARSET_SHIFT_JIS), B({0xF9, 0xFC}));
  EXPECT_EQ(Encode(0x00A5, CHARSET_SHIFT_JIS), B({0x5C}));
  EXPECT_EQ(Encode(0x2014, CHARSET_SHIFT_JIS), B({0x81, 0x5C}));
  EXPECT_EQ(Encode(0x0080, CHARSET_SHIFT_JIS), Bytes());
  EXPECT_EQ(Encode(0xF8F0, CHARSET_SHIFT_JIS), Bytes());
  EXPECT_EQ(Encode(0xFEFF, CHARSET_SHIFT_JIS), Bytes());
  // EUC-JP goes through Shift_JIS; its three-byte characters and the user area have no mapping.
  EXPECT_EQ(Decode(B({0xB0, 0xA1}), CHARSET_EUC_JP), 0x4E9C);
  EXPECT_EQ(Decode(B({0x8E, 0xB1}), CHARSET_EUC_JP), 0xFF71);
  EXPECT_EQ(Decode(B({0x8F, 0xB0, 0xA1}), CHARSET_EUC_JP), -1);
  EXPECT_EQ(Encode(0x4E9C, CHARSET_EUC_JP), B({0xB0, 0xA1}));
  EXPECT_EQ(Encode(0xE000, CHARSET_EUC_JP), Bytes());
  EXPECT_EQ(Convert(S("\xE6\x97\xA5\xE6\x9C\xAC"), CHARSET_ISO_2022_JP, CHARSET_UTF_8),
            S("\x1B$BF|K\\\x1B(B"));
}

TEST_F(CsDbcs, UhcVectors) {
  EXPECT_EQ(Decode(B({0xB0, 0xA1}), CHARSET_EUC_KR), 0xAC00);
  EXPECT_EQ(Decode(B({0x81, 0x41}), CHARSET_KS_C_5601_1987), 0xAC02);
  EXPECT_EQ(Encode(0xAC00, CHARSET_EUC_KR), B({0xB0, 0xA1}));
  EXPECT_EQ(Encode(0xAC02, CHARSET_KS_C_5601_1987), B({0x81, 0x41}));
  // The extension character is not EUC-KR: its bytes do not scan as a KS X 1001 character.
  EXPECT_EQ(Encode(0xAC02, CHARSET_EUC_KR), Bytes());
  EXPECT_EQ(Encode(0xFEFF, CHARSET_EUC_KR), Bytes());
}

// Every two-byte code against iconv's code page, and every code point back.
void CompareWithIconv(CharsetId id, const char* name, const std::map<uint32_t, int32_t>& decodeDeviations,
                      const std::map<uint32_t, uint32_t>& encodeDeviations) {
  Bytes in;
  std::vector<uint32_t> codes;
  for (int lead = 0x81; lead <= 0xFE; lead++)
    for (int trail = 0x40; trail <= 0xFE; trail++) {
      Bytes one = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      CharCell cell;
      Cs_ScanCell(&cell, one.data(), 2, id);
      if (cell.length != 2) continue;
      codes.push_back(static_cast<uint32_t>(lead << 8 | trail));
      in.insert(in.end(), one.begin(), one.end());
      in.push_back('\n');
    }
  Bytes ref = Iconv(in, name, "UTF-16BE");
  size_t at = 0;
  for (uint32_t code : codes) {
    int32_t reference = -1;
    if (at + 1 < ref.size() && !(ref[at] == 0 && ref[at + 1] == '\n')) {
      reference = ref[at] << 8 | ref[at + 1];
      at += 2;
      while (at + 1 < ref.size() && !(ref[at] == 0 && ref[at + 1] == '\n')) at += 2;  // more than one
    }
    at += 2;
    // iconv -c passes over the lead of a code it does not know and reads the trail by itself.
    if (reference >= 0 && reference == Decode(B({static_cast<int>(code & 0xFF)}), id)) reference = -1;
    int32_t engine = Decode(B({static_cast<int>(code >> 8), static_cast<int>(code & 0xFF)}), id);
    if (engine == reference) continue;
    auto dev = decodeDeviations.find(code);
    EXPECT_TRUE(dev != decodeDeviations.end() && dev->second == engine)
        << name << " 0x" << std::hex << code << ": engine " << engine << ", iconv " << reference;
  }
  // Encoding: every code point iconv encodes must encode the same way.
  Bytes cps;
  std::vector<uint32_t> list;
  for (uint32_t cp = 0x80; cp < 0x10000; cp++) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    list.push_back(cp);
    cps.push_back(static_cast<uint8_t>(cp >> 8));
    cps.push_back(static_cast<uint8_t>(cp));
    cps.push_back(0);
    cps.push_back('\n');
  }
  Bytes enc = Iconv(cps, "UTF-16BE", name);
  at = 0;
  for (uint32_t cp : list) {
    uint32_t reference = 0;
    while (at < enc.size() && enc[at] != '\n') reference = reference << 8 | enc[at++];
    at++;
    Bytes engine = Encode(cp, id);
    uint32_t e = 0;
    for (uint8_t b : engine) e = e << 8 | b;
    if (e == reference) continue;
    auto dev = encodeDeviations.find(cp);
    EXPECT_TRUE(dev != encodeDeviations.end() && dev->second == e)
        << name << " U+" << std::hex << cp << ": engine " << e << ", iconv " << reference;
  }
}

TEST_F(CsDbcs, ShiftJisAgreesWithIconv) {
  // Six codes take their JIS X 0208 values instead of code page 932's full-width forms, and two
  // further code points are accepted.
  CompareWithIconv(CHARSET_SHIFT_JIS, "CP932",
                   {{0x8160, 0x301C}, {0x8161, 0x2016}, {0x817C, 0x2212}, {0x8191, 0x00A2}, {0x8192, 0x00A3},
                    {0x81CA, 0x00AC}},
                   {{0x00A6, 0xFA55}, {0x22EF, 0x8163}});
}

TEST_F(CsDbcs, UhcAgreesWithIconv) {
  CompareWithIconv(CHARSET_KS_C_5601_1987, "CP949", {}, {});
}

}  // namespace
