// Japanese width folding: Shift_JIS and EUC-JP text to half width, code points to full-width
// katakana and composed voicing.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/charsets/cs_width.h"
#include "foundation/tests/cs_test_util.h"

namespace {

Bytes HalfWidth(const Bytes& in, int32_t mode, int32_t* consumed = nullptr) {
  CsBytes m = {in.data(), static_cast<int32_t>(in.size())};
  int32_t need = Cs_JapaneseToHalfWidth(nullptr, &m, mode);
  Bytes out(static_cast<size_t>(need) + 1);
  CsBytes src = {in.data(), static_cast<int32_t>(in.size())};
  int32_t n = Cs_JapaneseToHalfWidth(out.data(), &src, mode);
  EXPECT_EQ(n, need) << "the measure is exact";
  EXPECT_EQ(src.length, m.length);
  if (consumed) *consumed = src.length;
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(CsWidth, ShiftJisToHalfWidth) {
  struct Case {
    Bytes in, out;
  };
  const Case cases[] = {
      {B({0x82, 0x60}), B({0x41})},                      // Ａ
      {B({0x82, 0x4F, 0x82, 0x58, 0x82, 0x81, 0x82, 0x9A}), S("09az")},
      {B({0x81, 0x40}), B({0x20})},                      // ideographic space
      {B({0x81, 0x42, 0x81, 0x5B, 0x81, 0x8F}), B({0xA1, 0xB0, 0x5C})},
      {B({0x83, 0x4B}), B({0xB6, 0xDE})},                // ガ
      {B({0x83, 0x70}), B({0xCA, 0xDF})},                // パ
      {B({0x83, 0x94}), B({0xB3, 0xDE})},                // ヴ
      {B({0x83, 0x41, 0x83, 0x40, 0x83, 0x62, 0x83, 0x92, 0x83, 0x93}), B({0xB1, 0xA7, 0xAF, 0xA6, 0xDD})},
      {B({0x83, 0x8E, 0x83, 0x95}), B({0x83, 0x8E, 0x83, 0x95})},  // ヮ and ヵ have no half-width form
      {B({0x88, 0x9F}), B({0x88, 0x9F})},                // a kanji
      {B({0x81, 0x98, 0x82, 0xA0}), B({0x81, 0x98, 0x82, 0xA0})},
      {B({'a', 0xF0, 0x40, 'b', 0xFA, 0x40}), S("ab")},  // user-defined and extension rows drop out
      {B({0xB1, 0x0A}), B({0xB1, 0x0A})},
      {B({0x80, 'x', 0x81, 0x7F}), B({'x', 0x7F})},      // invalid bytes are skipped
  };
  for (const Case& c : cases) EXPECT_EQ(HalfWidth(c.in, CS_HALF_WIDTH_SJIS), c.out) << testing::PrintToString(c.in);
  int32_t consumed = -1;
  EXPECT_EQ(HalfWidth(B({'a', 0x82}), CS_HALF_WIDTH_SJIS, &consumed), S("a"));
  EXPECT_EQ(consumed, 1);
}

TEST(CsWidth, EucJpToHalfWidth) {
  int32_t consumed = -1;
  EXPECT_EQ(HalfWidth(B({0x8E, 0xB1}), CS_HALF_WIDTH_EUC_JP, &consumed), B({0x8E, 0xB1}));
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(HalfWidth(B({0xA3, 0xC1}), CS_HALF_WIDTH_EUC_JP), B({0x41}));
  // ガ: the kana and its mark are two EUC-JP characters.
  EXPECT_EQ(HalfWidth(B({0xA5, 0xAC}), CS_HALF_WIDTH_EUC_JP), B({0x8E, 0xB6, 0x8E, 0xDE}));
  EXPECT_EQ(HalfWidth(B({0xB0, 0xA1, 0x8F, 0xA1, 0xA1}), CS_HALF_WIDTH_EUC_JP), B({0xB0, 0xA1}));
  EXPECT_EQ(HalfWidth(B({'a', 0x8F, 0xA1}), CS_HALF_WIDTH_EUC_JP, &consumed), S("a"));
  EXPECT_EQ(consumed, 1);
}

TEST(CsWidth, ModesAndEmptyInput) {
  Bytes in = B({0x82, 0x60});
  CsBytes src = {in.data(), 2};
  uint8_t out[4];
  EXPECT_EQ(Cs_JapaneseToHalfWidth(out, &src, 3), 0);
  EXPECT_EQ(src.length, 0);
  src = {in.data(), 0};
  EXPECT_EQ(Cs_JapaneseToHalfWidth(out, &src, CS_HALF_WIDTH_SJIS), 0);
  EXPECT_EQ(src.length, 0);
}

std::vector<uint32_t> Fold(std::vector<uint32_t> in) {
  std::vector<uint32_t> out(in.size());
  int32_t n = -1;
  EXPECT_EQ(Cs_FoldKanaWidth(static_cast<int32_t>(in.size()), in.data(), &n, out.data()), 0);
  EXPECT_EQ(n, static_cast<int32_t>(in.size()));
  EXPECT_EQ(in, out) << "the input holds the result too";
  return out;
}

std::vector<uint32_t> Compose(const std::vector<uint32_t>& in) {
  std::vector<uint32_t> out(in.size() + 1);
  int32_t n = -1;
  EXPECT_EQ(Cs_ComposeKanaVoicing(static_cast<int32_t>(in.size()), in.data(), &n, out.data()), 0);
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(CsWidth, FoldToFullWidth) {
  EXPECT_EQ(Fold({0xFF76, 0xFF9E}), (std::vector<uint32_t>{0x30AB, 0x3099}));
  EXPECT_EQ(Fold({0xFF61, 0xFF64, 0xFF65, 0xFF66, 0xFF67, 0xFF6F, 0xFF70}),
            (std::vector<uint32_t>{0xFF61, 0xFF64, 0x30FB, 0x30F2, 0x30A1, 0x30C3, 0x30FC}));
  EXPECT_EQ(Fold({0xFF71, 0xFF75, 0xFF80, 0xFF81, 0xFF84, 0xFF85, 0xFF8E, 0xFF8F, 0xFF96, 0xFF9B, 0xFF9C, 0xFF9D, 0xFF9F}),
            (std::vector<uint32_t>{0x30A2, 0x30AA, 0x30BF, 0x30C1, 0x30C8, 0x30CA, 0x30DB, 0x30DE, 0x30E8, 0x30ED,
                                   0x30EF, 0x30F3, 0x309A}));
  EXPECT_EQ(Fold({0xFF0D, 0xFF10, 0xFF19, 0xFF41, 0xFF5A, 0xFF21, 'a'}),
            (std::vector<uint32_t>{'-', '0', '9', 'a', 'z', 0xFF21, 'a'}));
  EXPECT_EQ(Fold({}), std::vector<uint32_t>{});
}

TEST(CsWidth, ComposeVoicing) {
  EXPECT_EQ(Compose(Fold({0xFF76, 0xFF9E})), std::vector<uint32_t>{0x30AC});
  EXPECT_EQ(Compose({0x306F, 0x309A}), std::vector<uint32_t>{0x3071});
  EXPECT_EQ(Compose({0x3046, 0x3099}), (std::vector<uint32_t>{0x3046, 0x3099}));
  EXPECT_EQ(Compose({0x30A6, 0x3099, 0x309D, 0x3099, 0x30FD, 0x3099}), (std::vector<uint32_t>{0x30F4, 0x309E, 0x30FE}));
  EXPECT_EQ(Compose({0x304B, 0x3099, 0x304C, 0x3099, 0x3064, 0x3099, 0x30DB, 0x309A, 0x30DC, 0x309A}),
            (std::vector<uint32_t>{0x304C, 0x304C, 0x3099, 0x3065, 0x30DD, 0x30DC, 0x309A}));
  // The mark looks at the code point before it in the input, not at a composed result.
  EXPECT_EQ(Compose({0x3099, 0x3099}), (std::vector<uint32_t>{0x3099, 0x3099}));
  EXPECT_EQ(Compose({}), std::vector<uint32_t>{});
}

}  // namespace
