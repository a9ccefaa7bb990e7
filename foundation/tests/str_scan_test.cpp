/*
 * Runs scan calls over short texts and compares the return value, the token and the unread rest
 * with what is expected. ScanOf sets up a StrScan over the caller's bytes, and Token and Rest copy
 * its two parts out as strings for comparison. Each call on a StrScan goes on from where the
 * previous one stopped, so the order of calls within a test is part of what is tested. The
 * substring search is also compared with std::string::find over seeded random texts.
 */
#include "foundation/text/str_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/str_prim.h"
#include "foundation/text/stream.h"

namespace {

// The length comes from size(), not from a terminator. The string must outlive the returned scan,
// so callers pass a named variable; a bare literal picks the const char* overload below and makes
// no temporary.
StrScan ScanOf(const std::string& s) {
  StrScan scan;
  Str_ScanInit(&scan, s.data(), static_cast<int32_t>(s.size()));
  return scan;
}
// Literals live for the whole run, unlike temporaries.
StrScan ScanOf(const char* s) {
  StrScan scan;
  Str_ScanInit(&scan, s, Str_Len(s));
  return scan;
}
std::string Token(const StrScan& s) { return std::string(s.tokenStart, s.tokenLength); }
std::string Rest(const StrScan& s) { return std::string(s.cursor, s.remaining); }

TEST(StrScan, ModesAroundASeparator) {
  const std::string text = "name=value";
  // On a match the modes differ in where the '=' goes: SCAN_THROUGH puts it in the token,
  // SCAN_UPTO leaves it unread, SCAN_BEFORE drops it from both, and SCAN_EMPTY leaves it unread
  // with an empty token.
  struct Case {
    int32_t mode;
    const char* token;
    const char* rest;
  } cases[] = {
      {SCAN_EMPTY, "", "=value"},
      {SCAN_BEFORE, "name", "value"},
      {SCAN_THROUGH, "name=", "value"},
      {SCAN_UPTO, "name", "=value"},
  };
  for (const Case& c : cases) {
    StrScan s = ScanOf(text);
    EXPECT_EQ(Str_ScanToChar(&s, '=', c.mode), 1);
    EXPECT_EQ(Token(s), c.token) << c.mode;
    EXPECT_EQ(Rest(s), c.rest) << c.mode;
  }
  // Nothing found: mode 1 takes the whole rest and leaves nothing.
  StrScan s = ScanOf(text);
  EXPECT_EQ(Str_ScanToChar(&s, ';', SCAN_BEFORE), 0);
  EXPECT_EQ(Token(s), text);
  EXPECT_EQ(s.remaining, 0);
}

TEST(StrScan, ClassSetAndPredicateSearches) {
  StrScan s = ScanOf("  \tkey: x");
  EXPECT_EQ(Str_ScanWhileClass(&s, CHAR_CLASS_SPACE, SCAN_UPTO), 1);
  EXPECT_EQ(Rest(s), "key: x");
  // The ':' at index 3 comes before the next space, so it ends the token and is consumed. The
  // space after it is left for the next call to skip.
  EXPECT_EQ(Str_ScanToClassOrSet(&s, CHAR_CLASS_SPACE, SCAN_BEFORE, ":"), 1);
  EXPECT_EQ(Token(s), "key");
  EXPECT_EQ(Str_ScanWhileSet(&s, " ", SCAN_UPTO), 1);
  EXPECT_EQ(Rest(s), "x");
  // No digit follows, so the result is 0 and the whole rest becomes the token, in this mode too.
  EXPECT_EQ(Str_ScanToClass(&s, CHAR_CLASS_DIGIT, SCAN_THROUGH), 0);
  EXPECT_EQ(Token(s), "x");

  s = ScanOf("12ab");
  EXPECT_EQ(Str_ScanWhile(&s, Str_IsDigitClass, SCAN_BEFORE), 1);
  EXPECT_EQ(Token(s), "12");
  EXPECT_EQ(Rest(s), "b");  // the byte that stopped the scan is the match and is consumed
  s = ScanOf("x;Y,z");
  EXPECT_EQ(Str_ScanToSet(&s, ",;", SCAN_BEFORE), 1);
  EXPECT_EQ(Token(s), "x");
  // The ';' is already consumed, so the rest is "Y,z". The match ignores case, but the token keeps
  // the text's own capital.
  EXPECT_EQ(Str_ScanToCharNoCase(&s, 'y', SCAN_THROUGH), 1);
  EXPECT_EQ(Token(s), "Y");
}

TEST(StrScan, LineEnds) {
  StrScan s = ScanOf("a\r\nb\n\rc");
  EXPECT_EQ(Str_ScanToLineEnd(&s, SCAN_BEFORE), 1);
  EXPECT_EQ(Token(s), "a");
  EXPECT_EQ(Rest(s), "b\n\rc");  // CR LF is one line end
  EXPECT_EQ(Str_ScanToLineEnd(&s, SCAN_BEFORE), 1);
  EXPECT_EQ(Rest(s), "\rc");  // LF CR is two
  EXPECT_EQ(Str_ScanToLineEnd(&s, SCAN_THROUGH), 1);
  EXPECT_EQ(Token(s), "\r");
  // The last piece has no line end: the result is 0, yet the token holds "c". A loop that stops on
  // 0 must still use that token.
  EXPECT_EQ(Str_ScanToLineEnd(&s, SCAN_BEFORE), 0);
  EXPECT_EQ(Token(s), "c");
}

// Finds every occurrence the way the plain definition does, for random texts over a small alphabet
// (where skipping mistakes show).
TEST(StrScan, SubstringSearchAgreesWithThePlainDefinition) {
  Port_SeedRandom(7);
  for (int round = 0; round < 4000; round++) {
    std::string text, needle;
    // Texts have 0 to 13 letters from a to c, needles 1 to 4 from a and b. A needle is therefore
    // never empty, and each 'c' in a text forces a mismatch.
    int tn = static_cast<int>(Port_RandomBelow(14));
    int nn = 1 + static_cast<int>(Port_RandomBelow(4));
    for (int i = 0; i < tn; i++) text += static_cast<char>('a' + Port_RandomBelow(3));
    for (int i = 0; i < nn; i++) needle += static_cast<char>('a' + Port_RandomBelow(2));
    StrScan s = ScanOf(text);
    size_t want = text.find(needle);
    // With SCAN_UPTO the token is everything before the match, so its length equals the offset
    // that find returns.
    int32_t found = Str_ScanToString(&s, needle.c_str(), SCAN_UPTO);
    ASSERT_EQ(found, want != std::string::npos ? 1 : 0) << needle << " in " << text;
    if (found) {
      ASSERT_EQ(s.tokenLength, static_cast<int32_t>(want)) << needle << " in " << text;
    }

    std::string upper = text;
    // In ASCII, 32 separates the cases. The needle stays in lower case, so only a search that
    // ignores case can match.
    for (char& ch : upper) ch = static_cast<char>(ch - 32);
    s = ScanOf(upper);
    ASSERT_EQ(Str_ScanToStringNoCase(&s, needle.c_str(), SCAN_UPTO), found);
    if (found) {
      ASSERT_EQ(s.tokenLength, static_cast<int32_t>(want));
    }
  }
  // Longer than what remains: not found. Texts longer than 255 bytes are found too.
  StrScan s = ScanOf("abc");
  EXPECT_EQ(Str_ScanToString(&s, "abcd", SCAN_BEFORE), 0);
  std::string big(300, 'q');
  std::string hay = "xx" + big + "yy";
  s = ScanOf(hay);
  EXPECT_EQ(Str_ScanToString(&s, big.c_str(), SCAN_THROUGH), 1);
  EXPECT_EQ(Rest(s), "yy");
}

TEST(StrScan, Tokenisers) {
  StrScan s = ScanOf(", a, b");
  EXPECT_EQ(Str_NextTokenBySet(&s, " ,"), 1);
  EXPECT_EQ(Token(s), "a");
  EXPECT_EQ(Str_NextTokenBySet(&s, " ,"), 1);
  EXPECT_EQ(Token(s), "b");
  EXPECT_EQ(Str_NextTokenBySet(&s, " ,"), 0);
  EXPECT_EQ(s.remaining, 0);

  s = ScanOf("  one two ");
  EXPECT_EQ(Str_NextTokenByClass(&s, CHAR_CLASS_BLANK), 1);
  EXPECT_EQ(Token(s), "one");
  EXPECT_EQ(Rest(s), " two ");
  s = ScanOf("ab12cd345");
  // Here the set names the bytes that make up the token, the reverse of Str_NextTokenBySet: "ab"
  // is skipped and "12" returned.
  EXPECT_EQ(Str_NextRunInSet(&s, "0123456789"), 1);
  EXPECT_EQ(Token(s), "12");
  EXPECT_EQ(Str_NextRunInSet(&s, "0123456789"), 1);
  EXPECT_EQ(Token(s), "345");
  EXPECT_EQ(Str_NextRunInSet(&s, "0123456789"), 0);
}

TEST(StrScan, QuotedStrings) {
  const std::string closed = "'abc'def";
  StrScanQuoted q;
  Str_ScanInit(&q.scan, closed.data(), static_cast<int32_t>(closed.size()));
  EXPECT_EQ(Str_ScanQuoted(&q), 1);
  EXPECT_EQ(Token(q.scan), "abc");
  EXPECT_EQ(std::string(q.wholeStart, q.wholeLength), "'abc'");
  EXPECT_EQ(Rest(q.scan), "def");

  const std::string open = "\"abc";
  Str_ScanInit(&q.scan, open.data(), 4);
  // An unclosed quote gives 0 but still consumes everything. Text without an opening quote, below,
  // also gives 0 but stays unread, so the result alone doesn't tell the two apart.
  EXPECT_EQ(Str_ScanQuoted(&q), 0);
  EXPECT_EQ(Token(q.scan), "abc");
  EXPECT_EQ(q.scan.remaining, 0);

  const std::string bare = "abc";
  Str_ScanInit(&q.scan, bare.data(), 3);
  EXPECT_EQ(Str_ScanQuoted(&q), 0);
  EXPECT_EQ(Rest(q.scan), "abc");
}

TEST(StrScan, BackwardScans) {
  struct Case {
    int32_t mode;
    const char* rest;
    const char* token;
  } cases[] = {
      {SCAN_BEFORE, "a/b", "c"},
      {SCAN_THROUGH, "a/b", "/c"},
      {SCAN_UPTO, "a/b/", "c"},
  };
  // Backward scans cut the token from the end of the text, and the rest is what stands in front of
  // it.
  for (const Case& c : cases) {
    StrScan s = ScanOf("a/b/c");
    EXPECT_EQ(Str_ScanBackToChar(&s, '/', c.mode), 1);
    EXPECT_EQ(Rest(s), c.rest) << c.mode;
    EXPECT_EQ(Token(s), c.token) << c.mode;
  }
  StrScan s = ScanOf("abc");
  EXPECT_EQ(Str_ScanBackToChar(&s, '/', SCAN_BEFORE), 0);
  EXPECT_EQ(Token(s), "abc");
  EXPECT_EQ(s.remaining, 0);

  s = ScanOf("value \t ");
  // The 'e' that stops this backward scan stays in the rest, while the forward Str_ScanWhile above
  // consumes its stopping byte in the same mode.
  EXPECT_EQ(Str_ScanBackWhileClass(&s, CHAR_CLASS_SPACE, SCAN_BEFORE), 1);
  EXPECT_EQ(Rest(s), "value");
  EXPECT_EQ(Token(s), " \t ");
}

}  // namespace
