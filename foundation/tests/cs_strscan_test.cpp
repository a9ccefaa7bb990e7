#include <gtest/gtest.h>

#include <string>

#include "foundation/charsets/cs_strscan.h"
#include "foundation/tests/cs_test_util.h"

namespace {

using CsStrScan = CsHeapTest;

std::string Token(const StrScan& s) { return std::string(s.tokenStart, static_cast<size_t>(s.tokenLength)); }

StrScan ScanOver(const Bytes& b) {
  StrScan s;
  Str_ScanInit(&s, reinterpret_cast<const char*>(b.data()), static_cast<int32_t>(b.size()));
  return s;
}

TEST_F(CsStrScan, ByteNeverMatchesInsideAMultibyteCharacter) {
  Bytes text = B({0x41, 0x83, 0x5C, 0x42, 0x5C, 0x43});
  StrScan s = ScanOver(text);
  uint8_t sep = 0x5C;
  int32_t count = -1;
  ASSERT_EQ(Cs_ScanToByte(&s, CHARSET_SHIFT_JIS, &sep, 1, CHARSET_US_ASCII, &count, CS_SCAN_MODE_BEFORE), 1);
  EXPECT_EQ(s.tokenLength, 4);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(s.remaining, 1);
  // In mode 2 the separator belongs to the token and counts.
  s = ScanOver(text);
  ASSERT_EQ(Cs_ScanToByte(&s, CHARSET_SHIFT_JIS, &sep, 1, CHARSET_US_ASCII, &count, CS_SCAN_MODE_THROUGH), 1);
  EXPECT_EQ(s.tokenLength, 5);
  EXPECT_EQ(count, 4);
  // A separator from another charset is brought into the text's charset.
  Bytes utf8 = S("na\xC3\xAFve: x");
  s = ScanOver(utf8);
  uint8_t colon16[2] = {0, ':'};
  ASSERT_EQ(Cs_ScanToByte(&s, CHARSET_UTF_8, colon16, 2, CHARSET_UTF_16BE, &count, 0), 1);
  EXPECT_EQ(Token(s), "na\xC3\xAFve");
  EXPECT_EQ(count, 5);
  EXPECT_EQ(s.remaining, 3);  // mode 3 leaves the separator
  // Not found: the rest is the token.
  s = ScanOver(utf8);
  uint8_t semi = ';';
  EXPECT_EQ(Cs_ScanToByte(&s, CHARSET_UTF_8, &semi, 1, CHARSET_UTF_8, &count, CS_SCAN_MODE_BEFORE), 0);
  EXPECT_EQ(s.remaining, 0);
  // A separator the text's charset cannot hold makes the rest the token.
  s = ScanOver(utf8);
  uint8_t euro[3] = {0xE2, 0x82, 0xAC};
  Bytes latin = S("abc");
  s = ScanOver(latin);
  EXPECT_EQ(Cs_ScanToByte(&s, CHARSET_ISO_8859_1, euro, 3, CHARSET_UTF_8, &count, 0), 0);
  EXPECT_EQ(s.tokenLength, 3);
  EXPECT_EQ(count, 3);
}

TEST_F(CsStrScan, ByteScanOfAnIncompleteEnd) {
  Bytes text = B({'a', 'b', 0xC3});
  uint8_t sep = ';';
  int32_t count = 0;
  StrScan s = ScanOver(text);
  EXPECT_EQ(Cs_ScanToByte(&s, CHARSET_UTF_8, &sep, 1, CHARSET_UTF_8, &count, CS_SCAN_MODE_BEFORE), 0);
  EXPECT_EQ(s.tokenLength, 2);
  EXPECT_EQ(s.remaining, 1);
  s = ScanOver(text);
  EXPECT_EQ(Cs_ScanToByte(&s, CHARSET_UTF_8, &sep, 1, CHARSET_UTF_8, &count,
                          CS_SCAN_MODE_BEFORE | CS_SCAN_TAKE_INCOMPLETE),
            0);
  EXPECT_EQ(s.remaining, 0);
}

TEST_F(CsStrScan, CharCodes) {
  Bytes text = B({0, 'a', 0, '=', 0, 'b'});
  StrScan s = ScanOver(text);
  EXPECT_EQ(Cs_ScanToCharCode(&s, '=', CHARSET_UTF_16BE, SCAN_BEFORE, 0), 1);
  EXPECT_EQ(s.remaining, 2);
  Bytes le = B({'a', 0, '=', 0});
  s = ScanOver(le);
  EXPECT_EQ(Cs_ScanToCharCode(&s, '=', CHARSET_UTF_16LE, SCAN_UPTO, 0), 1);
  EXPECT_EQ(s.remaining, 2);
  Bytes sj = B({0x82, 0xA0, 'x', 0x82, 0xA2});
  s = ScanOver(sj);
  EXPECT_EQ(Cs_ScanToCharCode(&s, 0x82A2, CHARSET_SHIFT_JIS, SCAN_UPTO, 0), 2);
  s = ScanOver(sj);
  EXPECT_EQ(Cs_ScanToCharCode(&s, 'y', CHARSET_SHIFT_JIS, SCAN_UPTO, 0), -1);
}

TEST_F(CsStrScan, Strings) {
  Bytes text = S("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
  StrScan s = ScanOver(text);
  int32_t count = -1;
  Bytes pat = B({'K', 0xF6, 'l'});  // ISO-8859-1
  ASSERT_EQ(Cs_ScanToString(&s, CHARSET_UTF_8, pat.data(), 3, CHARSET_ISO_8859_1, &count, CS_SCAN_MODE_BEFORE), 1);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(Token(s), "Gr\xC3\xBC\xC3\x9F" "e aus ");
  EXPECT_EQ(std::string(s.cursor, static_cast<size_t>(s.remaining)), "n");
  s = ScanOver(text);
  Bytes upper = S("K\xC3\x96LN");
  ASSERT_EQ(Cs_ScanToString(&s, CHARSET_UTF_8, upper.data(), 5, CHARSET_UTF_8, &count,
                            CS_SCAN_MODE_THROUGH | CS_SCAN_IGNORE_CASE),
            1);
  EXPECT_EQ(count, 14);
  EXPECT_EQ(s.remaining, 0);
  // Printable ASCII in a Western text is a byte scan.
  Bytes w = S("key: value");
  s = ScanOver(w);
  EXPECT_EQ(Cs_ScanToCStr(&s, ": ", CHARSET_WINDOWS_1252, SCAN_BEFORE, 0), 1);
  EXPECT_EQ(Token(s), "key");
  // An empty pattern leaves an empty token at the cursor.
  s = ScanOver(w);
  EXPECT_EQ(Cs_ScanToString(&s, CHARSET_UTF_8, pat.data(), 0, CHARSET_UTF_8, &count, 0), 0);
  EXPECT_EQ(s.tokenLength, 0);
  EXPECT_EQ(s.remaining, 10);
  // Not found: the rest.
  s = ScanOver(text);
  Bytes none = S("xyz\xC3\xA9");
  EXPECT_EQ(Cs_ScanToString(&s, CHARSET_UTF_8, none.data(), 5, CHARSET_UTF_8, &count, CS_SCAN_MODE_BEFORE), 0);
  EXPECT_EQ(s.remaining, 0);
  // A stateful text charset is not searched.
  Bytes jis = S("\x1B$B$\"\x1B(B");
  s = ScanOver(jis);
  EXPECT_EQ(Cs_ScanToCStr(&s, "B", CHARSET_ISO_2022_JP, SCAN_BEFORE, 0), 0);
  EXPECT_EQ(s.remaining, 0);
}

TEST_F(CsStrScan, SetsAndCursor) {
  Bytes text = S("  \xE3\x80\x80x y");
  StrScan s = ScanOver(text);
  int32_t count = 0;
  Bytes spaces = S(" \xE3\x80\x80");
  EXPECT_EQ(Cs_ScanSet(&s, CHARSET_UTF_8, spaces.data(), 4, CHARSET_UTF_8, &count, CS_SCAN_MODE_BEFORE), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(s.tokenLength, 5);
  EXPECT_EQ(std::string(s.cursor, static_cast<size_t>(s.remaining)), " y");
  s = ScanOver(text);
  EXPECT_EQ(Cs_ScanSet(&s, CHARSET_UTF_8, S("xy").data(), 2, CHARSET_UTF_8, &count, CS_SCAN_TO_MEMBER), 1);
  EXPECT_EQ(s.tokenLength, 5);
  Bytes w = S("abc,def");
  s = ScanOver(w);
  EXPECT_EQ(Cs_ScanSet(&s, CHARSET_ISO_8859_1, S(",;").data(), 2, CHARSET_US_ASCII, &count,
                       CS_SCAN_TO_MEMBER | CS_SCAN_MODE_BEFORE),
            1);
  EXPECT_EQ(Token(s), "abc");
  EXPECT_EQ(count, 3);
  // Cursor moves.
  Bytes u = S("\xC3\xA9t\xC3\xA9!");
  s = ScanOver(u);
  EXPECT_EQ(Cs_CursorAdvance(&s, 2, CHARSET_UTF_8), 3);
  EXPECT_EQ(Token(s), "\xC3\xA9t");
  EXPECT_EQ(Cs_CursorAdvanceChars(&s, 5, CHARSET_UTF_8), 2);
  EXPECT_EQ(s.remaining, 0);
  s = ScanOver(u);
  Cs_ScanRest(&s, CHARSET_UTF_8, SCAN_UPTO, &count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(s.tokenLength, 6);
}

}  // namespace
