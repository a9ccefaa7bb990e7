// The StrScan searches, tokenisers, quoted-string and backward scans.
#include "foundation/text/str_scan.h"

#include "foundation/text/str_prim.h"

// Searches a counted byte string by moving a cursor and recording the last token found. The
// forward searches differ only in how they find a match; they hand its position and length to
// Str_ScanSetResult, which applies the scan mode, while the backward ones use
// Str_ScanBackSetResult to shorten the text from its end. The tokenisers and the quoted-string
// scan set the fields themselves. The caller's StrScan is the only state, so successive calls
// carry on where the last one left the cursor.
static inline uint8_t Lower(uint8_t c) { return Str_LowerCaseTable[c]; }

// A null set counts as empty, and NUL is never a member because it ends the set string. A NUL byte
// in the text therefore never stops Str_ScanToSet but does stop Str_ScanWhileSet.
static inline bool InSet(const char* set, uint8_t c) {
  if (!set || c == 0) return false;
  for (; *set; set++)
    if (static_cast<uint8_t>(*set) == c) return true;
  return false;
}

// With the cursor at "ab,cd" and the comma matched (3 bytes remaining there, length 1),
// SCAN_BEFORE gives "ab" and leaves "cd", SCAN_THROUGH gives "ab," and leaves "cd", SCAN_UPTO
// gives "ab" and leaves ",cd".
int32_t Str_ScanSetResult(StrScan* scan, const char* match, int32_t remainingAtMatch, int32_t found,
                          int32_t matchLength, int32_t mode) {
  // Without a match the callers pass the end of the text, so a match length left standing would
  // push the cursor beyond it. The token is then the whole rest, except in SCAN_EMPTY.
  if (!found) matchLength = 0;
  // Saved first, because the token is measured from the old cursor while the cases below overwrite
  // it.
  const char* old = scan->cursor;
  scan->tokenStart = old;
  switch (mode) {
    case SCAN_BEFORE:
      scan->tokenLength = static_cast<int32_t>(match - old);
      scan->cursor = match + matchLength;
      scan->remaining = remainingAtMatch - matchLength;
      break;
    case SCAN_THROUGH:
      scan->tokenLength = static_cast<int32_t>(match - old) + matchLength;
      scan->cursor = match + matchLength;
      scan->remaining = remainingAtMatch - matchLength;
      break;
    case SCAN_UPTO:
      scan->tokenLength = static_cast<int32_t>(match - old);
      scan->cursor = match;
      scan->remaining = remainingAtMatch;
      break;
    default:  // SCAN_EMPTY
      scan->tokenLength = 0;
      scan->cursor = match;
      scan->remaining = remainingAtMatch;
      break;
  }
  return found ? 1 : 0;
}

// Runs a one-byte test over the remaining bytes; stops at the first byte where stop(byte) holds.
template <typename Stop>
static int32_t ScanBytes(StrScan* scan, int32_t mode, Stop stop) {
  const char* p = scan->cursor;
  int32_t n = scan->remaining;
  for (int32_t i = 0; i < n; i++) {
    if (stop(static_cast<uint8_t>(p[i]))) return Str_ScanSetResult(scan, p + i, n - i, 1, 1, mode);
  }
  // A negative count runs no pass and is treated as zero, so the cursor stays where it is.
  return Str_ScanSetResult(scan, p + (n > 0 ? n : 0), 0, 0, 0, mode);
}

int32_t Str_ScanToClass(StrScan* scan, uint32_t mask, int32_t mode) {
  return ScanBytes(scan, mode, [mask](uint8_t c) { return Str_IsClass(c, mask) != 0; });
}

int32_t Str_ScanToClassOrSet(StrScan* scan, uint32_t mask, int32_t mode, const char* set) {
  return ScanBytes(scan, mode,
                   [mask, set](uint8_t c) { return Str_IsClass(c, mask) != 0 || InSet(set, c); });
}

// The match is the first byte outside the class, one byte long: SCAN_BEFORE also steps over that
// byte, SCAN_UPTO leaves it to be read next. The result is 0 when every remaining byte belongs to
// the class.
int32_t Str_ScanWhileClass(StrScan* scan, uint32_t mask, int32_t mode) {
  return ScanBytes(scan, mode, [mask](uint8_t c) { return Str_IsClass(c, mask) == 0; });
}

int32_t Str_ScanWhile(StrScan* scan, uint32_t (*predicate)(int32_t), int32_t mode) {
  // The byte reaches the predicate as 0..255, never as a negative value.
  return ScanBytes(scan, mode, [predicate](uint8_t c) { return predicate(c) == 0; });
}

int32_t Str_ScanToSet(StrScan* scan, const char* set, int32_t mode) {
  return ScanBytes(scan, mode, [set](uint8_t c) { return InSet(set, c); });
}

int32_t Str_ScanWhileSet(StrScan* scan, const char* set, int32_t mode) {
  return ScanBytes(scan, mode, [set](uint8_t c) { return !InSet(set, c); });
}

int32_t Str_ScanToChar(StrScan* scan, uint8_t byte, int32_t mode) {
  const char* p = scan->cursor;
  const int32_t n = scan->remaining > 0 ? scan->remaining : 0;
  const char* hit = static_cast<const char*>(Str_MemFindByte(p, byte, n));
  if (hit) return Str_ScanSetResult(scan, hit, n - static_cast<int32_t>(hit - p), 1, 1, mode);
  return Str_ScanSetResult(scan, p + n, 0, 0, 0, mode);
}

int32_t Str_ScanToCharNoCase(StrScan* scan, uint8_t byte, int32_t mode) {
  const uint8_t want = Lower(byte);
  return ScanBytes(scan, mode, [want](uint8_t c) { return Lower(c) == want; });
}

// Searches with a bad-character shift table: the alignment moves so that the last occurrence in
// the text of the byte that mismatched comes under it, and at least one byte.
static int32_t ScanToString(StrScan* scan, const char* text, int32_t mode, bool fold) {
  const char* p = scan->cursor;
  const int32_t n = scan->remaining > 0 ? scan->remaining : 0;
  const int32_t m = Str_Len(text);
  if (m > n) return Str_ScanSetResult(scan, p + n, 0, 0, 0, mode);
  // An empty text matches at the cursor with length 0, even when nothing remains.
  if (m == 0) return Str_ScanSetResult(scan, p, n, 1, 0, mode);
  // The table and both sides of the comparison must go through the same key, or a folded search
  // could skip a match that differs only in case.
  auto key = [fold](char c) { return fold ? Lower(static_cast<uint8_t>(c)) : static_cast<uint8_t>(c); };
  // Entries are full ints so that texts of any length work.
  int32_t shift[256];
  for (int32_t& s : shift) s = m;
  // Later positions overwrite earlier ones, so the last occurrence counts. For "abc" the entries
  // are a=2, b=1, c=0 and 3 for other bytes. In "xxabc" the first alignment meets 'a' under 'c',
  // moves by 2 and matches there.
  for (int32_t i = 0; i < m; i++) shift[key(text[i])] = m - 1 - i;
  int32_t at = 0;
  while (at <= n - m) {
    int32_t j = 0;
    while (j < m && key(text[m - 1 - j]) == key(p[at + m - 1 - j])) j++;
    if (j == m) return Str_ScanSetResult(scan, p + at, n - at, 1, m, mode);
    // Not j + 1 at least: after a partial match that would pass over a match that overlaps it
    // ("aa" in "baaa" starts at 1).
    int32_t step = shift[key(p[at + m - 1 - j])] - j;
    at += step > 1 ? step : 1;
  }
  return Str_ScanSetResult(scan, p + n, 0, 0, 0, mode);
}

int32_t Str_ScanToString(StrScan* scan, const char* text, int32_t mode) {
  return ScanToString(scan, text, mode, false);
}

int32_t Str_ScanToStringNoCase(StrScan* scan, const char* text, int32_t mode) {
  return ScanToString(scan, text, mode, true);
}

int32_t Str_ScanToLineEnd(StrScan* scan, int32_t mode) {
  const char* p = scan->cursor;
  const int32_t n = scan->remaining > 0 ? scan->remaining : 0;
  for (int32_t i = 0; i < n; i++) {
    if (p[i] == '\n' || p[i] == '\r') {
      // The bound is tested before the next byte is read, so a CR that is the last remaining byte
      // counts as a line end of 1 byte.
      int32_t len = (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
      return Str_ScanSetResult(scan, p + i, n - i, 1, len, mode);
    }
  }
  return Str_ScanSetResult(scan, p + n, 0, 0, 0, mode);
}

// Skips bytes for which skip() holds, then takes the run for which it does not.
template <typename Skip>
static int32_t NextToken(StrScan* scan, Skip skip) {
  const char* p = scan->cursor;
  const int32_t n = scan->remaining > 0 ? scan->remaining : 0;
  int32_t i = 0;
  while (i < n && skip(static_cast<uint8_t>(p[i]))) i++;
  // Only separators were left. The token fields keep their previous values, so a caller must look
  // at the result before using them.
  if (i == n) {
    scan->cursor = p + n;
    scan->remaining = 0;
    return 0;
  }
  int32_t start = i;
  while (i < n && !skip(static_cast<uint8_t>(p[i]))) i++;
  scan->tokenStart = p + start;
  scan->tokenLength = i - start;
  // The cursor stops at the separator, which the next call skips. Runs of separators give no empty
  // tokens: "a,,b" split at "," gives "a", then "b", then 0.
  scan->cursor = p + i;
  scan->remaining = n - i;
  return 1;
}

int32_t Str_NextTokenByClass(StrScan* scan, uint32_t mask) {
  return NextToken(scan, [mask](uint8_t c) { return Str_IsClass(c, mask) != 0; });
}

int32_t Str_NextTokenBySet(StrScan* scan, const char* set) {
  return NextToken(scan, [set](uint8_t c) { return InSet(set, c); });
}

// The test is the reverse of Str_NextTokenBySet: bytes of the set form the token and the others
// separate.
int32_t Str_NextRunInSet(StrScan* scan, const char* set) {
  return NextToken(scan, [set](uint8_t c) { return !InSet(set, c); });
}

int32_t Str_ScanQuoted(StrScanQuoted* q) {
  StrScan* scan = &q->scan;
  if (scan->remaining < 1) return 0;
  const char quote = scan->cursor[0];
  // Here nothing has been changed yet, whereas an unclosed string also returns 0 but moves the
  // cursor to the end.
  if (quote != '\'' && quote != '"') return 0;
  const char* start = scan->cursor;
  const int32_t n = scan->remaining;
  q->wholeStart = start;
  scan->tokenStart = start + 1;
  // Only the same kind of quote closes the string, and a backslash has no special meaning. For
  // "ab" in double quotes followed by c, the token length is 2, the whole length 4, and 1 byte
  // remains.
  const char* close = static_cast<const char*>(Str_MemFindByte(start + 1, quote, n - 1));
  if (close) {
    scan->tokenLength = static_cast<int32_t>(close - start - 1);
    q->wholeLength = static_cast<int32_t>(close - start + 1);
    scan->cursor = close + 1;
    scan->remaining = n - q->wholeLength;
    return 1;
  }
  scan->tokenLength = n - 1;
  q->wholeLength = n;
  scan->cursor = start + n;
  scan->remaining = 0;
  return 0;
}

int32_t Str_ScanBackSetResult(StrScan* scan, const char* match, int32_t before, int32_t found,
                              int32_t separatorLength, int32_t mode) {
  if (!found) separatorLength = 0;
  // Taken before the remaining count changes, since the token ends at the old end of the text.
  const char* end = scan->cursor + scan->remaining;
  // For "a/b/c" matched at the last slash, SCAN_THROUGH takes "/c" and leaves "a/b", SCAN_UPTO
  // takes "c" and leaves "a/b/", SCAN_BEFORE takes "c" and leaves "a/b". SCAN_EMPTY takes nothing
  // but still cuts the text to "a/b/".
  switch (mode) {
    case SCAN_THROUGH:
      scan->tokenStart = match;
      scan->tokenLength = static_cast<int32_t>(end - match);
      scan->remaining = before;
      break;
    case SCAN_UPTO:
      scan->tokenStart = match + separatorLength;
      scan->tokenLength = static_cast<int32_t>(end - scan->tokenStart);
      scan->remaining = before + separatorLength;
      break;
    case SCAN_BEFORE:
      scan->tokenStart = match + separatorLength;
      scan->tokenLength = static_cast<int32_t>(end - scan->tokenStart);
      scan->remaining = before;
      break;
    default:  // SCAN_EMPTY: nothing taken
      scan->tokenStart = end;
      scan->tokenLength = 0;
      scan->remaining = before + separatorLength;
      break;
  }
  return found ? 1 : 0;
}

int32_t Str_ScanBackToChar(StrScan* scan, uint8_t byte, int32_t mode) {
  const char* p = scan->cursor;
  const int32_t n = scan->remaining > 0 ? scan->remaining : 0;
  for (int32_t i = n - 1; i >= 0; i--) {
    if (static_cast<uint8_t>(p[i]) == byte) return Str_ScanBackSetResult(scan, p + i, i, 1, 1, mode);
  }
  // Without a match the position is the cursor itself, so the whole text becomes the token and
  // nothing remains, except that SCAN_EMPTY leaves the token empty.
  return Str_ScanBackSetResult(scan, p, 0, 0, 0, mode);
}

// The separator length is 0, so the three modes that take a token agree: "ab12" with a class of
// digits gives "12" and leaves "ab". A text wholly inside the class is taken entirely, with result
// 0.
int32_t Str_ScanBackWhileClass(StrScan* scan, uint32_t mask, int32_t mode) {
  const char* p = scan->cursor;
  const int32_t n = scan->remaining > 0 ? scan->remaining : 0;
  for (int32_t i = n - 1; i >= 0; i--) {
    // The match is the position just behind the last byte outside the class.
    if (!Str_IsClass(static_cast<uint8_t>(p[i]), mask))
      return Str_ScanBackSetResult(scan, p + i + 1, i + 1, 1, 0, mode);
  }
  return Str_ScanBackSetResult(scan, p, 0, 0, 0, mode);
}
