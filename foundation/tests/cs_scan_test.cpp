#include <gtest/gtest.h>

#include <cstring>

#include "foundation/tests/cs_test_util.h"

namespace {

TEST_F(CsScan, Utf8Lengths) {
  struct Case {
    Bytes bytes;
    int32_t length;
    uint32_t cls;
  } cases[] = {
      {B({0xC3, 0xA9}), 2, CS_CLASS_UTF8_SEQ},
      {B({0xC3}), 0, CS_CLASS_UTF8_SEQ},
      {B({0xC3, 0x41}), -1, CS_CLASS_UTF8_SEQ},
      {B({0xC0, 0x80}), -2, CS_CLASS_UTF8_SEQ},
      {B({0xEF, 0xBB, 0xBF, 0x41}), -3, CS_CLASS_UTF8_BOM},
      {B({0xE0, 0x80, 0x80}), -3, CS_CLASS_UTF8_SEQ},
      {B({0xE2, 0x82}), 0, CS_CLASS_UTF8_SEQ},
      {B({0xE2, 0x41, 0x80}), -1, CS_CLASS_UTF8_SEQ},
      {B({0xE2, 0x82, 0x41}), -2, CS_CLASS_UTF8_SEQ},
      {B({0xF0, 0x8F, 0xBF, 0xBF}), -4, CS_CLASS_UTF8_SEQ},
      {B({0xF4, 0x90, 0x80, 0x80}), 4, CS_CLASS_UTF8_SEQ},
      {B({0xF0, 0x9F, 0x98, 0x41}), -3, CS_CLASS_UTF8_SEQ},
      {B({0xF8, 0x88, 0x80, 0x80, 0x80}), 5, CS_CLASS_UTF8_SEQ},
      {B({0xFC, 0x83, 0x80, 0x80, 0x80, 0x80}), -6, CS_CLASS_UTF8_SEQ},
      {B({0x80}), -1, CS_CLASS_UTF8_SEQ},
      {B({0xFF}), -1, CS_CLASS_UTF8_SEQ},
      {B({0x41}), 1, CS_CLASS_ASCII},
      {B({0x0A}), 1, CS_CLASS_CONTROL},
  };
  for (const Case& c : cases) {
    CharCell cell;
    Cs_Utf8ScanChar(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &cell, nullptr);
    EXPECT_EQ(cell.length, c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(cell.cls, c.cls) << testing::PrintToString(c.bytes);
    EXPECT_EQ(cell.charset, CHARSET_UTF_8);
  }
}

TEST_F(CsScan, SixteenAndThirtyTwoBitLengths) {
  ExpectScans({
      {CHARSET_UTF_16LE, B({0x3D, 0xD8, 0x00, 0xDE}), 4, CS_CLASS_UTF16_PAIR},
      {CHARSET_UTF_16LE, B({0x00, 0xD8, 0x41, 0x00}), -2, CS_CLASS_UTF16_PAIR},
      {CHARSET_UTF_16LE, B({0x3D, 0xD8, 0x00}), 0, CS_CLASS_UTF16_PAIR},
      {CHARSET_UTF_16BE, B({0xFE, 0xFF}), -2, CS_CLASS_UCS2_BOM},
      {CHARSET_UTF_16BE, B({0xDC, 0x00}), 2, CS_CLASS_UCS2},  // a lone low surrogate passes
      {CHARSET_UTF_16BE, B({0xE5, 0x00}), 2, CS_CLASS_UCS2_PRIVATE},
      {CHARSET_UCS2_BE, B({0xD8, 0x00, 0xDC, 0x00}), 2, CS_CLASS_UCS2},
      {CHARSET_UCS2_LE, B({0xFF, 0xFE}), -2, CS_CLASS_UCS2_BOM},
      {CHARSET_UCS2_LE, B({0x41}), 0, CS_CLASS_UCS2},
      {CHARSET_UCS4_BE, B({0x00, 0x00, 0xFE, 0xFF}), -4, CS_CLASS_UCS4_BOM},
      {CHARSET_UCS4_BE, B({0x00, 0x01, 0xF6, 0x00}), 4, CS_CLASS_UCS4},
      {CHARSET_UCS4_LE, B({0x00, 0xE1, 0x00, 0x00}), 4, CS_CLASS_UCS4_PRIVATE},
      {CHARSET_UCS4_LE, B({0x00, 0xE1, 0x00}), 0, CS_CLASS_UCS4},
  });
}

TEST_F(CsScan, NonStrictWalkSkipsIllFormedUnits) {
  Bytes t = B({0xC3, 0x41});
  EXPECT_EQ(Cs_CountChars(t.data(), 2, CHARSET_UTF_8), 2);
  CsText text;
  CsText_Init(&text, t.data(), 2, CHARSET_UTF_8);
  CsIter it;
  Cs_IterInit(&text, &it);
  EXPECT_EQ(Cs_IterNext(&it, 1), -8);
  EXPECT_EQ(it.pos, 0);
  EXPECT_EQ(Cs_IterNext(&it, 0), 0);
  EXPECT_EQ(it.pos, 1);
  EXPECT_EQ(Cs_IterNext(&it, 0), 0);
  EXPECT_EQ(it.pos, 2);
  EXPECT_EQ(Cs_IterNext(&it, 0), -2);
  EXPECT_EQ(CsText_CountChars(&text), 2);
  EXPECT_EQ(text.count, 2);
}

TEST_F(CsScan, FixedWidthAdvanceIsArithmetic) {
  Bytes t = B({0, 'a', 0, 'b', 0});
  CsText text;
  CsText_Init(&text, t.data(), 5, CHARSET_UCS2_BE);
  CsIter it;
  Cs_IterInit(&text, &it);
  int32_t done = -1;
  EXPECT_EQ(Cs_IterAdvance(&it, 3, &done, 1, 0), -2);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(it.pos, 4);
}

TEST_F(CsScan, LeadTrailShortcutAndMultibyteCounts) {
  Bytes sjis = B({0x82, 0xA0, 0x41});
  EXPECT_EQ(Cs_CountChars(sjis.data(), 3, CHARSET_SHIFT_JIS), 2);
  Bytes gbk = B({0x81, 0x40, 0xB0, 0xA1, 0x41, 0x80});
  EXPECT_EQ(Cs_CountChars(gbk.data(), 6, CHARSET_GBK), 4);
  Bytes gb18030 = B({0x81, 0x30, 0x81, 0x30, 0x41});
  EXPECT_EQ(Cs_CountChars(gb18030.data(), 5, CHARSET_GB18030), 2);
  Bytes euc = B({0x8F, 0xA1, 0xA1, 0xA4, 0xA2});
  EXPECT_EQ(Cs_CountChars(euc.data(), 5, CHARSET_EUC_JP), 2);
}

TEST_F(CsScan, MeasureAndCopyValid) {
  Bytes t = B({0xEF, 0xBB, 0xBF, 0x41, 0xC3, 0xA9, 0xFF, 0x42, 0xE2, 0x82});
  CsText text;
  CsText_Init(&text, t.data(), static_cast<int32_t>(t.size()), CHARSET_UTF_8);
  uint8_t out[16];
  int32_t consumed = 0;
  int32_t n = Cs_CopyValid(&text, &consumed, out);
  EXPECT_EQ(Bytes(out, out + n), B({0x41, 0xC3, 0xA9, 0x42}));
  EXPECT_EQ(consumed, 8);  // the cut character at the end stays for the next piece
  EXPECT_EQ(Cs_CopyValid(&text, &consumed, nullptr), 10);
  EXPECT_EQ(consumed, 10);
  int32_t chars = 0;
  EXPECT_EQ(CsText_MeasureValid(&text, &chars), 0);  // the mark is ill-formed at once
  Bytes ok = B({0x41, 0xC3, 0xA9, 0xFF});
  EXPECT_EQ(Cs_MeasureValid(ok.data(), 4, &chars, CHARSET_UTF_8), 3);
  EXPECT_EQ(chars, 2);
  int32_t bytes = 0;
  EXPECT_EQ(Cs_Measure(&text, 3, &chars, &bytes, 1), 6);
  CsBytes src = {t.data(), static_cast<int32_t>(t.size())};
  EXPECT_EQ(Cs_CopySameCharset(out, &src, CHARSET_UTF_8), 4);
  EXPECT_EQ(src.length, 8);
}


// The lead/trail shortcut decides as the UTF-8 scanner does: an overlong two-byte form (C0 or C1
// and a continuation byte) is ill-formed in every walk, so a copy or measure of "valid" text never
// lets it through.
TEST_F(CsScan, OverlongTwoByteUtf8IsIllFormedInWalks) {
  Bytes t = B({0x61, 0xC0, 0xAF, 0x62, 0xC1, 0xBF, 0xC2, 0x80});
  EXPECT_EQ(Cs_CharLength(t.data() + 1, 2, CHARSET_UTF_8), -2);
  EXPECT_EQ(Cs_CharLength(t.data() + 6, 2, CHARSET_UTF_8), 2);
  int32_t chars = 0;
  EXPECT_EQ(Cs_MeasureValid(t.data(), 8, &chars, CHARSET_UTF_8), 1);
  EXPECT_EQ(chars, 1);
  CsText text;
  CsText_Init(&text, t.data(), 8, CHARSET_UTF_8);
  uint8_t out[16];
  int32_t consumed = 0;
  int32_t n = Cs_CopyValid(&text, &consumed, out);
  EXPECT_EQ(Bytes(out, out + n), B({0x61, 0x62, 0xC2, 0x80}));
  EXPECT_EQ(consumed, 8);
  // Counted as units of two skipped bytes, as the scanner's length says.
  EXPECT_EQ(Cs_CountChars(t.data(), 8, CHARSET_UTF_8), 5);
}
TEST_F(CsScan, PrintableAsciiAndScanUntil) {
  Bytes a = S("Hello, world");
  CsText t;
  CsText_Init(&t, a.data(), static_cast<int32_t>(a.size()), CHARSET_UTF_8);
  EXPECT_EQ(CsText_IsPrintableAscii(&t), 1);
  Bytes b = S("tab\there");
  CsText_Init(&t, b.data(), static_cast<int32_t>(b.size()), CHARSET_WINDOWS_1252);
  EXPECT_EQ(CsText_IsPrintableAscii(&t), 0);
  Bytes c = B({'a', 0xFF, 0xC3, 0xA9, 'b'});
  CsText_Init(&t, c.data(), 5, CHARSET_UTF_8);
  auto isHigh = [](const CharCell* cell, void*) -> int32_t { return cell->bytes[0] >= 0x80; };
  EXPECT_EQ(Cs_ScanUntil(&t, isHigh, nullptr, 0), 4);  // 0xFF is skipped unseen
  EXPECT_EQ(Cs_ScanUntil(&t, isHigh, nullptr, 1), 1);  // strict stops before it
}

TEST_F(CsScan, CharBoundsBefore) {
  Bytes u = B({'a', 0xE2, 0x82, 0xAC});
  CsSpan span;
  ASSERT_EQ(Cs_CharBoundsBefore(u.data(), 0, 4, CHARSET_UTF_8, &span), 1);
  EXPECT_EQ(span.offset, 1);
  EXPECT_EQ(span.length, 3);
  Bytes s = B({0x41, 0x83, 0x5C, 0x82, 0xA0});
  ASSERT_EQ(Cs_CharBoundsBefore(s.data(), 0, 5, CHARSET_SHIFT_JIS, &span), 1);
  EXPECT_EQ(span.offset, 3);
  EXPECT_EQ(span.length, 2);
  EXPECT_EQ(Cs_CharBoundsBefore(s.data(), 0, 0, CHARSET_SHIFT_JIS, &span), 0);
}

TEST_F(CsScan, Iso2022Escapes) {
  struct Case {
    Bytes bytes;
    uint32_t cls;
    int32_t kind;
    int32_t length;
  } cases[] = {
      {B({0x1B, '$', 'B'}), 6, 4, 3},  {B({0x1B, '(', 'J'}), 6, 1, 3},  {B({0x1B, '(', 'B'}), 6, 0, 3},
      {B({0x1B, '(', 'I'}), 6, 2, 3},  {B({0x1B, '$', '@'}), 6, 3, 3},  {B({0x1B, '$', ')', 'C'}), 7, 0, 4},
      {B({0x1B, '$', '(', 'B'}), 6, 4, 4}, {B({0x1B, '-', 'A'}), 7, 0, 3}, {B({0x1B, 'N'}), 7, 0, 2},
      {B({0x1B, '$'}), 0, 0, 0},       {B({0x1B}), 0, 0, 0},            {B({0x1B, 'x'}), 0, 0, -1},
      {B({0x1B, '$', ',', 'A'}), 0, 0, -2}, {B({0x0E}), 1, 0, 1},        {B({0x0F}), 0, 0, 1},
      {B({0x8E}), 8, 0, 1},
  };
  for (const Case& c : cases) {
    CharCell cell;
    Iso2022_ScanChar(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &cell);
    EXPECT_EQ(cell.length, c.length) << testing::PrintToString(c.bytes);
    if (c.length > 0) {
      EXPECT_EQ(cell.cls, c.cls) << testing::PrintToString(c.bytes);
      EXPECT_EQ(cell.kind, c.kind) << testing::PrintToString(c.bytes);
    }
  }
  // Building an escape gives back the bytes that scan to it.
  for (const Case& c : cases) {
    if (c.length < 3 || c.cls < 6) continue;
    CharCell cell = {};
    cell.cls = c.cls;
    cell.kind = c.kind;
    Iso2022_BuildEscape(&cell);
    CharCell again;
    Iso2022_ScanChar(cell.bytes, cell.length, &again);
    EXPECT_EQ(again.cls, c.cls);
    EXPECT_EQ(again.kind, c.kind);
  }
  CharCell shift = {};
  shift.cls = 10;
  shift.kind = 1;
  Iso2022_BuildEscape(&shift);
  EXPECT_EQ(shift.length, 1);
  EXPECT_EQ(shift.bytes[0], 0x0E);
  Iso2022State st;
  Iso2022_InitState(&st, CHARSET_ISO_2022_JP);
  EXPECT_EQ(st.words[3], 2);
  EXPECT_EQ(st.words[0], 0);
}

TEST_F(CsScan, CharCodes) {
  CsDecodeContext ctx;
  Cs_DecodeContextInit(&ctx, CHARSET_SHIFT_JIS);
  Bytes s = B({0x82, 0xA0, 0x41});
  uint32_t code = 0;
  EXPECT_EQ(Cs_ReadCharCode(&code, s.data(), 3, &ctx), 2);
  EXPECT_EQ(code, 0x82A0u);
  uint8_t out[4];
  EXPECT_EQ(Cs_WriteCharCode(0x41, out), 1);
  EXPECT_EQ(Cs_WriteCharCode(0x82A0, out), 2);
  EXPECT_EQ(out[0], 0x82);
  EXPECT_EQ(Cs_WriteCharCode(0xE282AC, out), 3);
  EXPECT_EQ(out[2], 0xAC);
}

}  // namespace
