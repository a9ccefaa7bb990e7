// The Japanese charsets (scanning, conversion inside the group, ISO-2022-JP escapes and
// resumption, detection, the user-defined area) and the double-byte codecs through UCS-2.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/charsets/cs_cjk.h"
#include "foundation/tests/cs_cjk_test_util.h"

namespace {

using CsCjk = CsHeapTest;

const int ESC = 0x1B;

TEST_F(CsCjk, Scanners) {
  ExpectScans({
      {CHARSET_SHIFT_JIS, B({0x81, 0x7F}), -1, 21},
      {CHARSET_SHIFT_JIS, B({0x81}), 0, 21},
      {CHARSET_SHIFT_JIS, B({0x80}), -1, 0},
      {CHARSET_SHIFT_JIS, B({0xA0}), -1, 0},
      {CHARSET_SHIFT_JIS, B({0xFD, 0x40}), -1, 0},
      {CHARSET_SHIFT_JIS, B({0xA1}), 1, 20},
      {CHARSET_SHIFT_JIS, B({0x88, 0x9F}), 2, 21},
      {CHARSET_SHIFT_JIS, B({0xF0, 0x40}), 2, 23},
      {CHARSET_SHIFT_JIS, B({0xFA, 0x40}), 2, 24},
      {CHARSET_SHIFT_JIS, B({0x7F}), 1, 1},
      {CHARSET_EUC_JP, B({0x8F, 0xA1, 0x41}), -2, 22},
      {CHARSET_EUC_JP, B({0x8F, 0xA1}), 0, 22},
      {CHARSET_EUC_JP, B({0x8F, 0xA1, 0xA1}), 3, 22},
      {CHARSET_EUC_JP, B({0x8E, 0xE0}), -1, 20},
      {CHARSET_EUC_JP, B({0x8E, 0xB1}), 2, 20},
      {CHARSET_EUC_JP, B({0xA4, 0x41}), -1, 21},
      {CHARSET_EUC_JP, B({0xA4}), 0, 21},
      {CHARSET_EUC_JP, B({0x80}), -1, 0},
      {CHARSET_ISO_2022_JP, B({ESC, '$', 'B'}), 3, 6},
      {CHARSET_ISO_2022_JP, B({0x0A}), 1, 1},
      {CHARSET_ISO_2022_JP, B({'A'}), 1, 2},
      {CHARSET_ISO_2022_JP, B({0xB1}), -1, 5},
  });
}

TEST_F(CsCjk, Iso2022JpSegments) {
  // Inside a double-byte segment: a pair, a lone byte at the end, a control byte as the second.
  Iso2022State state;
  Iso2022_InitState(&state, CHARSET_ISO_2022_JP);
  CharCell cell;
  Bytes esc = B({ESC, '$', 'B'});
  Cs_Iso2022JpScanChar(esc.data(), 3, &cell, &state);
  EXPECT_EQ(state.words[0], CS_JIS_X0208);
  Bytes pair = B({0x30, 0x21}), lone = B({0x30}), broken = B({0x30, 0x0A});
  Cs_Iso2022JpScanChar(pair.data(), 2, &cell, &state);
  EXPECT_EQ(cell.length, 2);
  EXPECT_EQ(cell.cls, 21u);
  Cs_Iso2022JpScanChar(lone.data(), 1, &cell, &state);
  EXPECT_EQ(cell.length, 0);
  Cs_Iso2022JpScanChar(broken.data(), 2, &cell, &state);
  EXPECT_EQ(cell.length, -1);
  Bytes kana = B({ESC, '(', 'I'}), k = B({0x31});
  Cs_Iso2022JpScanChar(kana.data(), 3, &cell, &state);
  Cs_Iso2022JpScanChar(k.data(), 1, &cell, &state);
  EXPECT_EQ(cell.length, 1);
  EXPECT_EQ(cell.cls, 20u);
}

struct ConvertCase {
  CharsetId from, to;
  Bytes in, out;
  int32_t consumed;
};

TEST_F(CsCjk, JapaneseConversions) {
  const ConvertCase cases[] = {
      {CHARSET_ISO_2022_JP, CHARSET_SHIFT_JIS, B({ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'B'}), B({0x88, 0x9F}), 8},
      {CHARSET_SHIFT_JIS, CHARSET_ISO_2022_JP, B({0x88, 0x9F, 0x41}), B({ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'B', 0x41}), 3},
      {CHARSET_SHIFT_JIS, CHARSET_ISO_2022_JP, B({0xB1, 0x88, 0x9F}),
       B({ESC, '(', 'I', 0x31, ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'B'}), 3},
      {CHARSET_EUC_JP, CHARSET_ISO_2022_JP, B({0x8E, 0xB1}), B({ESC, '(', 'I', 0x31, ESC, '(', 'B'}), 2},
      {CHARSET_ISO_2022_JP, CHARSET_EUC_JP, B({ESC, '(', 'I', 0x31, ESC, '$', '@', 0x30, 0x21, ESC, '(', 'J', 'a'}),
       B({0x8E, 0xB1, 0xB0, 0xA1, 'a'}), 13},
      // SO, SI and ESC have no place in ISO-2022-JP text; invalid bytes are skipped.
      {CHARSET_SHIFT_JIS, CHARSET_ISO_2022_JP, B({0x0E, 'A', 0x1B, 0x80, 'B'}), S("AB"), 5},
      // Katakana codes outside 0x21-0x5F and double-byte codes outside 0x21-0x7E name nothing.
      {CHARSET_ISO_2022_JP, CHARSET_SHIFT_JIS, B({ESC, '(', 'I', 0x60, 0x31, ESC, '(', 'B'}), B({0xB1}), 8},
      {CHARSET_ISO_2022_JP, CHARSET_SHIFT_JIS, B({ESC, '$', 'B', 0x20, 0x21, 0x30, 0x21, ESC, '(', 'B'}), B({0x88, 0x9F}), 10},
      {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, B({0x82, 0xA0, 0xB1, 'x'}), B({0xA4, 0xA2, 0x8E, 0xB1, 'x'}), 4},
      {CHARSET_EUC_JP, CHARSET_SHIFT_JIS, B({0xA4, 0xA2, 0x8E, 0xB1, 0x8F, 0xA1, 0xA1, 'x'}), B({0x82, 0xA0, 0xB1, 'x'}), 8},
      // The extension rows reach EUC-JP by their ranges; the user-defined rows have no counterpart.
      {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, B({0xFA, 0x40}), B({0xFC, 0xF1}), 2},
      {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, B({0xFA, 0x4A, 0xFA, 0x58, 0xFA, 0x5C, 0xFB, 0xFC, 0xFC, 0x4B}),
       B({0xAD, 0xB5, 0xAD, 0xEA, 0xF9, 0xA1, 0xFC, 0xE2, 0xFC, 0xEE}), 10},
      {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, B({0xFA, 0x7F, 0xFC, 0x4C, 0xF0, 0x40}), B({0x7F}), 6},  // 0xFA alone is skipped
      {CHARSET_SHIFT_JIS, CHARSET_ISO_2022_JP, B({0xFA, 0x40, 0xF0, 0x40}), Bytes(), 4},
      // An incomplete character at the end stays unconsumed.
      {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, B({'a', 0x88}), S("a"), 1},
      {CHARSET_EUC_JP, CHARSET_SHIFT_JIS, B({'a', 0x8F, 0xA1}), S("a"), 1},
  };
  for (const ConvertCase& c : cases) {
    int32_t consumed = -1;
    EXPECT_EQ(Convert(c.in, c.to, c.from, &consumed), c.out) << c.from << " -> " << c.to << " " << testing::PrintToString(c.in);
    EXPECT_EQ(consumed, c.consumed) << c.from << " -> " << c.to << " " << testing::PrintToString(c.in);
  }
}

TEST_F(CsCjk, Iso2022JpUnfinishedSegmentIsReadAgain) {
  Bytes in = B({'a', ESC, '$', 'B', 0x30, 0x21});
  CsBytes src = {in.data(), static_cast<int32_t>(in.size())};
  // Measuring counts everything; writing stops at the escape of the unfinished segment.
  EXPECT_EQ(Cs_ConvertJapanese(nullptr, &src, CHARSET_SHIFT_JIS, CHARSET_ISO_2022_JP), 3);
  EXPECT_EQ(src.length, 1);
  uint8_t out[8];
  src = {in.data(), static_cast<int32_t>(in.size())};
  EXPECT_EQ(Cs_ConvertJapanese(out, &src, CHARSET_SHIFT_JIS, CHARSET_ISO_2022_JP), 1);
  EXPECT_EQ(src.length, 1);
  EXPECT_EQ(out[0], 'a');
  // A kanji cut in half inside the segment.
  in = B({ESC, '$', 'B', 0x30, 0x21, 0x30});
  src = {in.data(), static_cast<int32_t>(in.size())};
  EXPECT_EQ(Cs_ConvertJapanese(out, &src, CHARSET_EUC_JP, CHARSET_ISO_2022_JP), 0);
  EXPECT_EQ(src.length, 0);
}

// Converts the text as it would arrive in pieces of `piece` bytes, carrying the unconsumed rest.
Bytes ConvertInPieces(const Bytes& in, CharsetId to, CharsetId from, size_t piece) {
  Bytes out, pending;
  for (size_t pos = 0; pos < in.size(); pos += piece) {
    pending.insert(pending.end(), in.begin() + pos, in.begin() + std::min(in.size(), pos + piece));
    int32_t consumed = 0;
    Bytes part = Convert(pending, to, from, &consumed);
    out.insert(out.end(), part.begin(), part.end());
    pending.erase(pending.begin(), pending.begin() + consumed);
  }
  EXPECT_TRUE(pending.empty()) << pending.size() << " bytes left over";
  return out;
}

TEST_F(CsCjk, Iso2022JpRoundTripsThroughIconv) {
  Bytes utf8 = ReadFixture("cjk_ja.utf8.txt"), sjis = ReadFixture("cjk_ja.sjis.txt");
  Bytes jis = ReadFixture("cjk_ja.jis.txt"), euc = ReadFixture("cjk_ja.eucjp.txt");
  // iconv's ISO-2022-JP reads back to its Shift_JIS and EUC-JP, whole and in pieces.
  EXPECT_EQ(Convert(jis, CHARSET_SHIFT_JIS, CHARSET_ISO_2022_JP), sjis);
  EXPECT_EQ(Convert(jis, CHARSET_EUC_JP, CHARSET_ISO_2022_JP), euc);
  for (size_t piece : {1, 2, 5}) {
    EXPECT_EQ(ConvertInPieces(jis, CHARSET_SHIFT_JIS, CHARSET_ISO_2022_JP, piece), sjis) << piece;
    EXPECT_EQ(ConvertInPieces(jis, CHARSET_UTF_8, CHARSET_ISO_2022_JP, piece), utf8) << piece;
  }
  // The engine's ISO-2022-JP reads back in iconv, and equals iconv's own writing.
  Bytes mine = Convert(sjis, CHARSET_ISO_2022_JP, CHARSET_SHIFT_JIS);
  EXPECT_EQ(RunIconv(mine, "ISO-2022-JP", "UTF-8"), utf8);
  EXPECT_EQ(mine, jis);
  EXPECT_EQ(Convert(euc, CHARSET_ISO_2022_JP, CHARSET_EUC_JP), jis);
  EXPECT_EQ(Convert(sjis, CHARSET_EUC_JP, CHARSET_SHIFT_JIS), euc);
  // And through Unicode: every Japanese form to UTF-8 and back.
  for (auto [id, text] : {std::pair{CHARSET_SHIFT_JIS, sjis}, {CHARSET_EUC_JP, euc}, {CHARSET_ISO_2022_JP, jis}}) {
    EXPECT_EQ(Convert(text, CHARSET_UTF_8, id), utf8) << id;
    EXPECT_EQ(Convert(utf8, id, CHARSET_UTF_8), text) << id;
  }
}

TEST_F(CsCjk, ChineseAndKoreanTextsReadAsIconvWroteThem) {
  struct Text {
    const char* file;
    const char* original;
    CharsetId id;
  };
  const Text texts[] = {
      {"cjk_zh_hans.gbk.txt", "cjk_zh_hans.utf8.txt", CHARSET_GBK},
      {"cjk_zh_hans.gbk.txt", "cjk_zh_hans.utf8.txt", CHARSET_GB2312},
      {"cjk_zh_hans.gbk.txt", "cjk_zh_hans.utf8.txt", CHARSET_GB18030},
      {"cjk_zh_hant.big5.txt", "cjk_zh_hant.utf8.txt", CHARSET_BIG5},
      {"cjk_zh_hant.big5.txt", "cjk_zh_hant.utf8.txt", CHARSET_BIG5_HKSCS},
      {"cjk_ko.euckr.txt", "cjk_ko.utf8.txt", CHARSET_EUC_KR},
  };
  for (const Text& t : texts) {
    Bytes text = ReadFixture(t.file), utf8 = ReadFixture(t.original);
    EXPECT_EQ(Convert(text, CHARSET_UTF_8, t.id), utf8) << t.file << " " << t.id;
    EXPECT_EQ(Convert(utf8, t.id, CHARSET_UTF_8), text) << t.file << " " << t.id;
  }
}

// Detection on the whole text and on every prefix, as text arriving byte by byte is detected:
// an undecided prefix answers -2, a decided one the right charset.
void ExpectDetected(int32_t group, const Bytes& text, CharsetId expected, const char* name) {
  int32_t confidence = -1;
  EXPECT_EQ(Cs_DetectInGroup(group, text.data(), static_cast<int32_t>(text.size()), 1, &confidence), expected) << name;
  EXPECT_GT(confidence, 90) << name;
  int32_t decidedAt = -1;
  for (size_t n = 1; n <= text.size(); n++) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[n]);
    std::copy(text.begin(), text.begin() + n, exact.get());
    int32_t r = Cs_DetectInGroup(group, exact.get(), static_cast<int32_t>(n), 0, nullptr);
    if (r == -2) continue;
    EXPECT_EQ(r, expected) << name << " after " << n << " bytes";
    if (decidedAt < 0) decidedAt = static_cast<int32_t>(n);
  }
  EXPECT_GT(decidedAt, 0) << name << " never decided";
}

TEST_F(CsCjk, DetectionOnRealText) {
  ExpectDetected(CS_GROUP_JAPANESE, ReadFixture("cjk_ja.sjis.txt"), CHARSET_SHIFT_JIS, "Shift_JIS");
  ExpectDetected(CS_GROUP_JAPANESE, ReadFixture("cjk_ja.eucjp.txt"), CHARSET_EUC_JP, "EUC-JP");
  ExpectDetected(CS_GROUP_JAPANESE, ReadFixture("cjk_ja.jis.txt"), CHARSET_ISO_2022_JP, "ISO-2022-JP");
  ExpectDetected(CS_GROUP_KOREAN, ReadFixture("cjk_ko.euckr.txt"), CHARSET_EUC_KR, "EUC-KR");
  ExpectDetected(CS_GROUP_KOREAN, ReadFixture("cjk_ko.cp949.txt"), CHARSET_KS_C_5601_1987, "KS_C_5601-1987");
}

TEST_F(CsCjk, DetectionAnswers) {
  int32_t confidence = -1;
  Bytes ascii = S("plain ASCII text, nothing Japanese");
  EXPECT_EQ(Cs_DetectJapanese(ascii.data(), static_cast<int32_t>(ascii.size()), 1, &confidence), -2);
  EXPECT_EQ(confidence, 0);
  Bytes hiragana = B({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6});
  EXPECT_EQ(Cs_DetectJapanese(hiragana.data(), 8, 1, &confidence), CHARSET_SHIFT_JIS);
  EXPECT_EQ(confidence, 100);
  EXPECT_EQ(Cs_DetectJapanese(hiragana.data(), 8, 0, nullptr), CHARSET_SHIFT_JIS);
  EXPECT_EQ(Cs_DetectJapanese(nullptr, 0, 1, &confidence), -2);
  // Bytes that every candidate finds mostly invalid score nothing.
  Bytes junk = B({0x80, 0xA0, 0xFF, 0xFD, 0x80, 0xA0, 0xFF, 0xFD});
  EXPECT_EQ(Cs_DetectJapanese(junk.data(), 8, 1, &confidence), -2);
  // An escape is strong evidence for ISO-2022-JP even before the text that follows it.
  Bytes esc = B({'a', ESC, '$', 'B', 0x24, 0x22});
  EXPECT_EQ(Cs_DetectJapanese(esc.data(), 6, 0, &confidence), CHARSET_ISO_2022_JP);
}

TEST_F(CsCjk, UserDefinedArea) {
  struct Case {
    uint32_t cp;
    int b0, b1;
  };
  for (Case c : {Case{0xE000, 0xF0, 0x40}, Case{0xE03E, 0xF0, 0x7E}, Case{0xE03F, 0xF0, 0x80}, Case{0xE0BB, 0xF0, 0xFC},
                 Case{0xE0BC, 0xF1, 0x40}, Case{0xE757, 0xF9, 0xFC}}) {
    uint8_t out[2];
    EXPECT_EQ(Cs_UserAreaToSjis(c.cp, out, CHARSET_SHIFT_JIS), 2) << std::hex << c.cp;
    EXPECT_EQ(out[0], c.b0) << std::hex << c.cp;
    EXPECT_EQ(out[1], c.b1) << std::hex << c.cp;
    EXPECT_EQ(Cs_SjisToUserArea(out, 2, CHARSET_SHIFT_JIS), static_cast<int32_t>(c.cp));
  }
  uint8_t out[2];
  EXPECT_EQ(Cs_UserAreaToSjis(0xE758, out, CHARSET_SHIFT_JIS), -1);
  EXPECT_EQ(Cs_UserAreaToSjis(0xDFFF, out, CHARSET_SHIFT_JIS), -1);
  EXPECT_EQ(Cs_UserAreaToSjis(0xE000, out, CHARSET_EUC_JP), -1);
  Bytes bad[] = {B({0xF0, 0x7F}), B({0xF0, 0x3F}), B({0xEF, 0x40}), B({0xFA, 0x40}), B({0xF0, 0xFD})};
  for (const Bytes& b : bad) EXPECT_EQ(Cs_SjisToUserArea(b.data(), 2, CHARSET_SHIFT_JIS), -1) << testing::PrintToString(b);
  Bytes good = B({0xF0, 0x40});
  EXPECT_EQ(Cs_SjisToUserArea(good.data(), 2, CHARSET_EUC_JP), -1);
  EXPECT_EQ(Cs_SjisToUserArea(good.data(), 1, CHARSET_SHIFT_JIS), -1);
}

Bytes U(uint32_t cp) { return B({static_cast<int>(cp >> 8), static_cast<int>(cp & 0xFF)}); }

struct CodecCase {
  CharsetId id;
  Bytes bytes;
  int32_t cp;  // -1: the bytes decode to nothing
};

TEST_F(CsCjk, Decoding) {
  const CodecCase cases[] = {
      {CHARSET_SHIFT_JIS, B({0x81, 0x60}), 0x301C}, {CHARSET_SHIFT_JIS, B({0x81, 0xCA}), 0x00AC},
      {CHARSET_SHIFT_JIS, B({0xEE, 0xEF}), 0x2170}, {CHARSET_SHIFT_JIS, B({0xFA, 0x40}), 0x2170},
      {CHARSET_SHIFT_JIS, B({0x87, 0x54}), 0x2160}, {CHARSET_SHIFT_JIS, B({0xA1}), 0xFF61},
      {CHARSET_SHIFT_JIS, B({0x80}), -1},           {CHARSET_SHIFT_JIS, B({0xA0}), -1},
      {CHARSET_SHIFT_JIS, B({0xF0, 0x40}), 0xE000}, {CHARSET_SHIFT_JIS, B({0x85, 0x40}), -1},
      {CHARSET_EUC_JP, B({0xA4, 0xA2}), 0x3042},    {CHARSET_EUC_JP, B({0x8E, 0xB1}), 0xFF71},
      {CHARSET_EUC_JP, B({0x8F, 0xA1, 0xA1}), -1},  {CHARSET_EUC_JP, B({0xFC, 0xF1}), 0x2170},
      {CHARSET_BIG5, B({0xA1, 0x45}), 0x2027},      {CHARSET_BIG5, B({0xA1, 0xC2}), 0x00AF},
      {CHARSET_BIG5, B({0xA3, 0xE1}), 0x20AC},      {CHARSET_BIG5, B({0xF9, 0xF9}), 0x2550},
      {CHARSET_BIG5, B({0xC6, 0xA1}), 0x2460},      {CHARSET_BIG5, B({0xC6, 0xCD}), 0x5E7A},
      {CHARSET_BIG5, B({0xC8, 0x79}), 0xF7E5},      {CHARSET_BIG5, B({0xC8, 0xA4}), 0xF7EE},
      {CHARSET_BIG5, B({0xC8, 0x7E}), 0xF7EA},      {CHARSET_BIG5_HKSCS, B({0xC8, 0x7E}), 0xF7EA},
      {CHARSET_BIG5, B({0xFA, 0x40}), -1},          {CHARSET_BIG5_HKSCS, B({0x8C, 0x40}), -1},
      {CHARSET_BIG5_HKSCS, B({0x87, 0x40}), -1},   // a later addition, not in the 2001 tables
      {CHARSET_BIG5_HKSCS, B({0x88, 0x62}), 0xF325},  // a base-and-mark pair: its private-use position
      {CHARSET_BIG5_HKSCS, B({0xA4, 0x40}), 0x4E00}, {CHARSET_BIG5_HKSCS, B({0x84, 0x40}), -1},
      {CHARSET_GBK, B({0x80}), 0x20AC},             {CHARSET_GBK, B({0xFF}), 0xF8F5},
      {CHARSET_GB18030, B({0x80}), -1},             {CHARSET_GB18030, B({0xA2, 0xE3}), 0x20AC},
      {CHARSET_GBK, B({0xA2, 0xE3}), 0xE76C},       {CHARSET_GB2312, B({0xA2, 0xE3}), 0xE76C},
      {CHARSET_GBK, B({0xAA, 0xA1}), 0xE000},       {CHARSET_GBK, B({0xF8, 0xA1}), 0xE234},
      {CHARSET_GBK, B({0xA1, 0x40}), 0xE4C6},       {CHARSET_GBK, B({0xA7, 0xA0}), 0xE765},
      {CHARSET_GB18030, B({0xA8, 0xBF}), 0x01F9},   {CHARSET_GB18030, B({0xFE, 0x50}), 0x2E81},
      {CHARSET_GB18030, B({0xFE, 0x51}), 0xE816},   {CHARSET_GB18030, B({0x81, 0x30, 0x81, 0x30}), -1},
      {CHARSET_EUC_KR, B({0xB0, 0xA1}), 0xAC00},    {CHARSET_KS_C_5601_1987, B({0x8C, 0x63}), 0xB620},
      {CHARSET_EUC_KR, B({0x8C, 0x63}), 'c'},  // 0x8C leads nothing in EUC-KR: skipped
  };
  for (const CodecCase& c : cases) {
    Bytes out = Convert(c.bytes, CHARSET_UCS2_BE, c.id);
    EXPECT_EQ(out, c.cp < 0 ? Bytes() : U(static_cast<uint32_t>(c.cp))) << c.id << " " << testing::PrintToString(c.bytes);
  }
}

TEST_F(CsCjk, Encoding) {
  const CodecCase cases[] = {
      {CHARSET_SHIFT_JIS, B({0x81, 0x60}), 0x301C}, {CHARSET_SHIFT_JIS, B({0x81, 0x60}), 0xFF5E},
      {CHARSET_SHIFT_JIS, B({0x81, 0x61}), 0x2225}, {CHARSET_SHIFT_JIS, B({0x81, 0xCA}), 0xFFE2},
      {CHARSET_SHIFT_JIS, B({0x87, 0x54}), 0x2160}, {CHARSET_SHIFT_JIS, B({0xFA, 0x40}), 0x2170},
      {CHARSET_SHIFT_JIS, B({0xFA, 0x68}), 0x4E28}, {CHARSET_SHIFT_JIS, B({0x81, 0xE0}), 0x2252},
      {CHARSET_SHIFT_JIS, B({0x5C}), 0x00A5},       {CHARSET_SHIFT_JIS, B({0x7E}), 0x203E},
      {CHARSET_SHIFT_JIS, B({0xFA, 0x55}), 0x00A6}, {CHARSET_SHIFT_JIS, B({0x81, 0x5C}), 0x2014},
      {CHARSET_SHIFT_JIS, B({0x81, 0x63}), 0x22EF}, {CHARSET_SHIFT_JIS, B({0xDF}), 0xFF9F},
      {CHARSET_SHIFT_JIS, B({0xF9, 0xFC}), 0xE757}, {CHARSET_SHIFT_JIS, Bytes(), 0x0080},
      {CHARSET_SHIFT_JIS, Bytes(), 0xF8F0},         {CHARSET_SHIFT_JIS, Bytes(), 0xE758},
      {CHARSET_EUC_JP, B({0xA4, 0xA2}), 0x3042},    {CHARSET_EUC_JP, B({0xFC, 0xF1}), 0x2170},
      {CHARSET_EUC_JP, B({0x8E, 0xB1}), 0xFF71},    {CHARSET_EUC_JP, Bytes(), 0xE000},
      {CHARSET_BIG5, Bytes(), 0x0080},              {CHARSET_BIG5_HKSCS, B({0xA3, 0xE1}), 0x0080},
      {CHARSET_BIG5_HKSCS, B({0xA1, 0xA5}), 0x0091}, {CHARSET_BIG5_HKSCS, B({0xA1, 0xC2}), 0x00AF},
      {CHARSET_BIG5_HKSCS, B({0xA2, 0x77}), 0x2015}, {CHARSET_BIG5_HKSCS, B({0xA1, 0xF2}), 0x2295},
      {CHARSET_BIG5_HKSCS, B({0xA2, 0x77}), 0x2501}, {CHARSET_BIG5_HKSCS, B({0xA2, 0x78}), 0x2503},
      {CHARSET_BIG5_HKSCS, B({0xA4, 0x40}), 0x3220}, {CHARSET_BIG5_HKSCS, B({0xB0, 0x5A}), 0xF900},
      {CHARSET_BIG5, Bytes(), 0x2501},              {CHARSET_BIG5, B({0xA3, 0xE1}), 0x20AC},
      {CHARSET_BIG5_HKSCS, B({0xFA, 0x40}), 0xE000}, {CHARSET_BIG5_HKSCS, B({0xFE, 0xFE}), 0xE310},
      {CHARSET_BIG5_HKSCS, B({0x8E, 0x40}), 0xE311}, {CHARSET_BIG5_HKSCS, B({0x81, 0x40}), 0xEEB8},
      {CHARSET_BIG5_HKSCS, B({0xC6, 0xA1}), 0xF6B1}, {CHARSET_BIG5_HKSCS, B({0xC7, 0x40}), 0xF70F},
      {CHARSET_BIG5_HKSCS, B({0xC8, 0xFE}), 0xF848}, {CHARSET_BIG5, Bytes(), 0xF6B1},
      {CHARSET_BIG5, B({0xC8, 0x79}), 0xF7E5},      {CHARSET_BIG5, B({0xC6, 0xA1}), 0x2460},
      {CHARSET_GBK, B({0x80}), 0x20AC},             {CHARSET_GB2312, Bytes(), 0x20AC},
      {CHARSET_GB18030, B({0xA2, 0xE3}), 0x20AC},   {CHARSET_GB18030, B({0xA8, 0xA6}), 0x00E9},
      {CHARSET_GB18030, Bytes(), 0x00C4},           {CHARSET_GB18030, Bytes(), 0xE76C},
      {CHARSET_GBK, B({0xA2, 0xE3}), 0xE76C},       {CHARSET_GBK, B({0xAA, 0xA1}), 0xE000},
      {CHARSET_GBK, B({0x7C}), 0x00A6},             {CHARSET_GBK, B({0x61}), 0x00AA},
      {CHARSET_GBK, B({0x32}), 0x00B2},             {CHARSET_GBK, B({0xA8, 0xA4}), 0x00C0},
      {CHARSET_GBK, B({0xA8, 0xA3}), 0x01CD},       {CHARSET_GBK, B({0xD2, 0xBB}), 0x3192},
      {CHARSET_GB2312, B({0xD2, 0xBB}), 0x3192},    {CHARSET_GB18030, Bytes(), 0x3192},
      {CHARSET_GBK, B({0x81, 0x40}), 0x4E02},       {CHARSET_GB2312, Bytes(), 0x4E02},
      {CHARSET_KS_C_5601_1987, B({0x8C, 0x63}), 0xB620}, {CHARSET_EUC_KR, Bytes(), 0xB620},
      {CHARSET_EUC_KR, B({0xB0, 0xA1}), 0xAC00},
  };
  for (const CodecCase& c : cases) {
    Bytes out = Convert(U(static_cast<uint32_t>(c.cp)), c.id, CHARSET_UCS2_BE);
    EXPECT_EQ(out, c.bytes) << c.id << " U+" << std::hex << c.cp;
  }
  // The byte-order mark has no counterpart in any of these charsets.
  for (CharsetId id : {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_ISO_2022_JP, CHARSET_EUC_KR, CHARSET_KS_C_5601_1987,
                       CHARSET_GB2312, CHARSET_GBK, CHARSET_GB18030, CHARSET_BIG5, CHARSET_BIG5_HKSCS}) {
    EXPECT_EQ(Convert(B({0xFE, 0xFF, 0x00, 0x41}), id, CHARSET_UCS2_BE), S("A")) << id;
    CharCell bom, out;
    Bytes b = B({0xFE, 0xFF});
    Cs_ScanCell(&bom, b.data(), 2, CHARSET_UCS2_BE);
    const CharsetCodec* codec = Cs_Codec(id);
    if (!codec->fromUcs2) continue;
    codec->fromUcs2(&bom, &out);
    EXPECT_EQ(out.length, 0) << id;
  }
}

// Every one- and two-byte input and the three-byte prefixes of the long forms, each in a buffer
// of exactly its size, through every conversion of these charsets: the sanitizer sees any read
// past the input.
TEST_F(CsCjk, MalformedInputStaysInside) {
  const CharsetId ids[] = {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_ISO_2022_JP, CHARSET_EUC_KR,
                           CHARSET_KS_C_5601_1987, CHARSET_GB2312, CHARSET_GBK, CHARSET_GB18030,
                           CHARSET_BIG5, CHARSET_BIG5_HKSCS};
  auto run = [](const std::vector<uint8_t>& bytes, CharsetId from, CharsetId to) {
    size_t n = bytes.size();
    std::unique_ptr<uint8_t[]> exact(new uint8_t[n]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    uint8_t out[64];
    CsBytes src = {exact.get(), static_cast<int32_t>(n)};
    int32_t r = Cs_Convert(out, &src, to, from);
    ASSERT_LE(r, 64);
    ASSERT_GE(src.length, 0);
    ASSERT_LE(src.length, static_cast<int32_t>(n));
  };
  for (CharsetId from : ids) {
    std::vector<CharsetId> targets = {CHARSET_UCS2_BE};
    if (Cs_GroupOf(from) == CS_GROUP_JAPANESE)
      for (CharsetId to : {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_ISO_2022_JP})
        if (to != from) targets.push_back(to);
    for (CharsetId to : targets) {
      for (int a = 0; a < 256; a++) {
        run({static_cast<uint8_t>(a)}, from, to);
        for (int b = 0; b < 256; b++) run({static_cast<uint8_t>(a), static_cast<uint8_t>(b)}, from, to);
      }
      for (int a : {0x8F, 0x1B, 0x81, 0xFE})
        for (int b : {0x24, 0x28, 0x30, 0xA1})
          for (int c = 0; c < 256; c++)
            run({static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)}, from, to);
    }
  }
}

}  // namespace
