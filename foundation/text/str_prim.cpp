/*
 * Builds the byte class and case-folding tables at compile time and implements the scanning,
 * copying, comparing, hashing, trimming and integer parsing that work on 8-bit text. Bytes are
 * widened as unsigned values, and case-blind variants fold them through the lower-case table
 * before comparing or hashing. Exact and case-blind entry points share one body in an unnamed
 * namespace, with a flag choosing between them. Word-sized loops handle long runs, and byte loops
 * take the unaligned start and the tail. The functions keep no state between calls, so they need
 * no set-up and no particular order.
 */
#include "foundation/text/str_prim.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr bool In(const char* set, int c) {
  for (; *set != '\0'; ++set)
    if (static_cast<unsigned char>(*set) == c) return true;
  return false;
}

// The classes overlap: "-" gets PUNCT, MINUS, NAME_MARK, URI_MARK, IRI_UNRESERVED and MINUS_DOT
// together. A parser must therefore test with a mask, not compare the whole word with one class.
constexpr uint32_t ClassWord(int c) {
  uint32_t w = 0;
  bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
  if (upper) w |= CHAR_CLASS_UPPER;
  if (lower) w |= CHAR_CLASS_LOWER;
  if (c < 0x20 || c == 0x7F) w |= CHAR_CLASS_CONTROL;
  if (c >= '0' && c <= '7') w |= CHAR_CLASS_OCTAL;
  if (digit) w |= CHAR_CLASS_DIGIT;
  if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ') w |= CHAR_CLASS_SPACE;
  if (c == '\t') w |= CHAR_CLASS_TAB;
  if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) w |= CHAR_CLASS_HEX;
  if (c > 0x20 && c < 0x7F && !upper && !lower && !digit) w |= CHAR_CLASS_PUNCT;
  if (c == ' ') w |= CHAR_CLASS_BLANK;
  if (c == '\n' || c == '\r') w |= CHAR_CLASS_LINE_END;
  if (c >= 0x80) w |= CHAR_CLASS_HIGH;
  if (c == '-') w |= CHAR_CLASS_MINUS;
  if (c == '_') w |= CHAR_CLASS_UNDERSCORE;
  if (c == ',') w |= CHAR_CLASS_COMMA;
  if (c == '+') w |= CHAR_CLASS_PLUS;
  if (c == '=') w |= CHAR_CLASS_EQUALS;
  if (c == 0) return w;  // the sets below are NUL-terminated
  if (In("#.:[", c)) w |= CHAR_CLASS_SELECTOR;
  if (In(",{", c)) w |= CHAR_CLASS_LIST_OPEN;
  if (In("!;}", c)) w |= CHAR_CLASS_RULE_END;
  if (In("*-._", c)) w |= CHAR_CLASS_NAME_MARK;
  if (In("!'()*-._~", c)) w |= CHAR_CLASS_URI_MARK;
  if (In("$&+,/:;=?@[]", c)) w |= CHAR_CLASS_URI_RESERVED;
  if (upper || lower || digit || In("-._~", c)) w |= CHAR_CLASS_IRI_UNRESERVED;
  if (In("#/:?@[]", c)) w |= CHAR_CLASS_GEN_DELIM;
  if (In("!$&'()*+,;=", c)) w |= CHAR_CLASS_SUB_DELIM;
  if (In("()<>[]:;@\\,.\"", c)) w |= CHAR_CLASS_MAIL_SPECIAL;
  if (In(":_", c)) w |= CHAR_CLASS_COLON_UNDERSCORE;
  if (In("-.", c)) w |= CHAR_CLASS_MINUS_DOT;
  if (c == '>') w |= CHAR_CLASS_GREATER;
  return w;
}

struct Tables {
  uint32_t classes[256];
  uint8_t lower[256];
  uint8_t upper[256];
};

// Upper and lower case lie 32 apart in ASCII, so "A" (65) maps to 97 in the lower table. Bytes
// from 0x80 up map to themselves in both case tables.
constexpr Tables MakeTables() {
  Tables t{};
  for (int c = 0; c < 256; ++c) {
    t.classes[c] = ClassWord(c);
    t.lower[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    t.upper[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return t;
}

// Being constexpr, its elements are constant expressions, so the exported tables below are filled
// before any dynamic initializer runs and may be used from one.
constexpr Tables kTables = MakeTables();

// Without the unsigned step, a byte from 0x80 up could become negative where char is signed,
// sorting below ASCII and indexing in front of a table.
inline unsigned Byte(const char* p) { return static_cast<unsigned char>(*p); }
// The table has 256 entries, so c must already be a byte value, as Byte() delivers.
inline unsigned Lower(unsigned c) { return Str_LowerCaseTable[c]; }

// Word-at-a-time scanning: a word holds a zero byte when (w - 0x01..01) & ~w & 0x80..80 is non-zero.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;
// A zero byte minus 1 borrows and sets its top bit; "& ~w" drops bytes whose top bit was already
// set, such as 0x81, which gives 0x80. The answer is exact for the word as a whole, but a borrow
// can also flag an 0x01 byte above a zero one. The callers therefore find the position with a byte
// loop.
inline bool HasZeroByte(uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; }

}  // namespace

// ROWS covers 64 entries, so four of them fill the 256. ROW expands C only where it is used, which
// is why redefining C between the tables is enough to switch the source array.
const CharClassTable Str_CharClassTable = {
#define C(i) kTables.classes[i]
#define ROW(i) C(i), C(i + 1), C(i + 2), C(i + 3), C(i + 4), C(i + 5), C(i + 6), C(i + 7)
#define ROWS(i) ROW(i), ROW(i + 8), ROW(i + 16), ROW(i + 24), ROW(i + 32), ROW(i + 40), ROW(i + 48), ROW(i + 56)
    ROWS(0), ROWS(64), ROWS(128), ROWS(192)};
#undef C
#define C(i) kTables.lower[i]
const uint8_t Str_LowerCaseTable[256] = {ROWS(0), ROWS(64), ROWS(128), ROWS(192)};
#undef C
#define C(i) kTables.upper[i]
const uint8_t Str_UpperCaseTable[256] = {ROWS(0), ROWS(64), ROWS(128), ROWS(192)};
#undef C
#undef ROW
#undef ROWS

// ---- NUL-terminated strings ----------------------------------------------------------------------

// Aligned whole-word reads may look at bytes behind the terminator inside the same word; they never
// leave the word (and so never the page), but the address sanitizer would count them.
__attribute__((no_sanitize_address)) int32_t Str_Len(const char* s) {
  // Steps by bytes to the next multiple of 8, so that the word loop makes only aligned reads; an
  // address ending in 5 takes three byte steps. The string must be non-null and terminated, since
  // nothing else stops the scan.
  const char* p = s;
  while ((reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    if (*p == '\0') return static_cast<int32_t>(p - s);
    ++p;
  }
  while (!HasZeroByte(*reinterpret_cast<const uint64_t*>(p))) p += 8;
  while (*p != '\0') ++p;
  // The word loop stopped at the word holding the NUL and the byte loop found its place there, so
  // the difference is the length without the NUL.
  return static_cast<int32_t>(p - s);
}

// The + 1 takes the NUL along. The destination needs that extra byte and must not overlap s.
void Str_Copy(char* destination, const char* s) { Str_MemCopy(destination, s, Str_Len(s) + 1); }

// The destination must already be terminated and have room for both texts and one NUL. Passing the
// same string twice fails: with "abc" the first byte copied replaces the NUL that the copy still
// has to read.
char* Str_Cat(char* destination, const char* s) {
  Str_Copy(destination + Str_Len(destination), s);
  return destination;
}

char* Str_CopyN(char* destination, const char* s, int32_t n) {
  // The whole of s is measured first, so it must be terminated even when n is small. For "abc", n
  // = 3 copies three bytes without a NUL, while n = 4 copies the NUL too.
  int32_t len = Str_Len(s);
  if (n <= len) {
    if (n > 0) Str_MemCopy(destination, s, n);
  } else {
    Str_MemCopy(destination, s, len + 1);
  }
  return destination;
}

int32_t Str_Compare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned x = Byte(a), y = Byte(b);
    if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
    // x equals y here, so one test covers both strings. If only one had ended, the line above
    // would have returned the difference.
    if (x == 0) return 0;
  }
}

namespace {
// A NUL in both strings ends the comparison early, so bytes behind it don't count. "ab" against
// "abc" with n = 3 gives 0 - 99 = -99.
int32_t CompareN(const char* a, const char* b, int32_t n, bool nocase) {
  for (int32_t i = 0; i < n; ++i) {
    unsigned x = Byte(a + i), y = Byte(b + i);
    if (nocase) x = Lower(x), y = Lower(y);
    if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
    if (x == 0) return 0;
  }
  return 0;
}
}  // namespace

int32_t Str_CompareN(const char* a, const char* b, int32_t n) { return CompareN(a, b, n, false); }
int32_t Str_CompareNNoCase(const char* a, const char* b, int32_t n) { return CompareN(a, b, n, true); }

int32_t Str_CompareCounted(const char* a, int32_t lengthA, const char* b, int32_t lengthB, int32_t flags) {
  // Only the common length is compared, and a NUL is an ordinary byte here, unlike in CompareN.
  int32_t n = lengthA < lengthB ? lengthA : lengthB;
  bool nocase = (flags & STR_COMPARE_NOCASE) != 0;
  for (int32_t i = 0; i < n; ++i) {
    unsigned x = Byte(a + i), y = Byte(b + i);
    if (nocase) x = Lower(x), y = Lower(y);
    if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
  }
  int32_t d = lengthA - lengthB;
  // Works one way only: "abcd" against "ab" gives 2, or 0 with the flag, but "ab" against "abcd"
  // gives -2 either way.
  if (d > 0 && (flags & STR_COMPARE_PREFIX_OK) != 0) return 0;
  return d;
}

// ---- Raw memory ------------------------------------------------------------------------------------

__attribute__((no_sanitize_address)) void* Str_MemFindByte(const void* address, int32_t byte, int32_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(address);
  const unsigned char c = static_cast<unsigned char>(byte);
  // A negative count would put end in front of p, so it is turned away together with zero.
  if (n <= 0) return nullptr;
  const unsigned char* end = p + n;
  while (p < end && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    if (*p == c) return const_cast<unsigned char*>(p);
    ++p;
  }
  // The multiplication repeats the byte in all eight places, 0x2F giving 0x2F2F2F2F2F2F2F2F. XOR
  // with it turns matching bytes to zero, which reduces the search to the zero-byte test.
  const uint64_t pattern = kOnes * c;
  while (end - p >= 8 && !HasZeroByte(*reinterpret_cast<const uint64_t*>(p) ^ pattern)) p += 8;
  // Finds the match inside the word that stopped the loop above, or searches the last bytes when
  // fewer than 8 remain. Going upwards, it returns the first match.
  for (; p < end; ++p)
    if (*p == c) return const_cast<unsigned char*>(p);
  return nullptr;
}

int32_t Str_MemCompare(const void* a, const void* b, int32_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  int32_t i = 0;
  if (((reinterpret_cast<uintptr_t>(x) | reinterpret_cast<uintptr_t>(y)) & 7) == 0) {
    // Words are tested for equality only. On a little-endian machine the last byte weighs most in
    // a word, so the order has to come from the byte loop, which starts again at the differing
    // word.
    while (i + 8 <= n && *reinterpret_cast<const uint64_t*>(x + i) == *reinterpret_cast<const uint64_t*>(y + i))
      i += 8;
  }
  for (; i < n; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

namespace {
// Forward copy in 16-byte and 8-byte steps when both addresses are word-aligned, bytes otherwise.
void CopyForward(unsigned char* d, const unsigned char* s, size_t n) {
  size_t i = 0;
  // The OR has its low three bits clear only when both addresses are multiples of 8.
  if (((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 7) == 0) {
    // Str_MemMove also comes here with a destination below an overlapping source. Two different
    // aligned addresses lie at least 8 apart, so a store then lands only on bytes already loaded.
    for (; i + 16 <= n; i += 16) {
      uint64_t w0 = *reinterpret_cast<const uint64_t*>(s + i);
      uint64_t w1 = *reinterpret_cast<const uint64_t*>(s + i + 8);
      *reinterpret_cast<uint64_t*>(d + i) = w0;
      *reinterpret_cast<uint64_t*>(d + i + 8) = w1;
    }
    for (; i + 8 <= n; i += 8) *reinterpret_cast<uint64_t*>(d + i) = *reinterpret_cast<const uint64_t*>(s + i);
  }
  for (; i < n; ++i) d[i] = s[i];
}

void CopyBackward(unsigned char* d, const unsigned char* s, size_t n) {
  // The length takes part in the test because copying starts at the far end: d + n and s + n must
  // be aligned too. With n = 13 everything goes by bytes, even from aligned addresses.
  if (((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s) | n) & 7) == 0) {
    while (n >= 16) {
      n -= 16;
      // With the destination above the source, both loads come before the stores, and the stores
      // touch only source bytes already read.
      uint64_t w1 = *reinterpret_cast<const uint64_t*>(s + n + 8);
      uint64_t w0 = *reinterpret_cast<const uint64_t*>(s + n);
      *reinterpret_cast<uint64_t*>(d + n + 8) = w1;
      *reinterpret_cast<uint64_t*>(d + n) = w0;
    }
    while (n >= 8) {
      n -= 8;
      *reinterpret_cast<uint64_t*>(d + n) = *reinterpret_cast<const uint64_t*>(s + n);
    }
  }
  while (n > 0) {
    --n;
    d[n] = s[n];
  }
}
}  // namespace

void* Str_MemCopy(void* destination, const void* source, int32_t n) {
  // The guard must come before the call: the parameter there is a size_t, so a negative n would
  // become a huge count.
  if (n > 0) CopyForward(static_cast<unsigned char*>(destination), static_cast<const unsigned char*>(source), n);
  return destination;
}

void* Str_MemMove(void* destination, const void* source, int32_t n) {
  unsigned char* d = static_cast<unsigned char*>(destination);
  const unsigned char* s = static_cast<const unsigned char*>(source);
  // Also keeps a negative n from being converted to a huge size_t in the copy loops.
  if (n <= 0 || d == s) return destination;
  // Backwards only when the destination starts inside the source range.
  if (d > s && d < s + n)
    CopyBackward(d, s, n);
  else
    CopyForward(d, s, n);
  return destination;
}

void* Str_MemSet(void* address, int32_t byte, int32_t n) {
  unsigned char* p = static_cast<unsigned char*>(address);
  const unsigned char c = static_cast<unsigned char>(byte);
  int32_t i = 0;
  while (i < n && (reinterpret_cast<uintptr_t>(p + i) & 7) != 0) p[i++] = c;
  // The byte loop above has aligned p + i or used up n, so the word stores below are aligned. A
  // count of zero or less passes all three loops without a write.
  const uint64_t w = kOnes * c;
  for (; i + 8 <= n; i += 8) *reinterpret_cast<uint64_t*>(p + i) = w;
  for (; i < n; ++i) p[i] = c;
  return address;
}

void Str_MemClearSparse(void* address, size_t n) {
  constexpr uintptr_t kPage = 4096;
  unsigned char* p = static_cast<unsigned char*>(address);
  unsigned char* const end = p + n;
  while (p < end) {
    // Up to the next page boundary (the last piece up to the end).
    unsigned char* next = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(p) | (kPage - 1)) + 1);
    // The first piece may be short: from 0x1F00 the boundary is 0x2000, so it spans 0x100 bytes.
    // The second test catches the last page of the address space, where the sum wraps round to 0.
    if (next > end || next < p) next = end;
    const size_t length = static_cast<size_t>(next - p);
    size_t i = 0;
    for (uint64_t word; i + 8 <= length; i += 8) {
      // Loading through memcpy needs no alignment, since the range may start at any address.
      memcpy(&word, p + i, 8);
      if (word) break;
    }
    while (i < length && p[i] == 0) ++i;
    // The bytes before i were read as zero, so writing starts at the first other byte. A page
    // without one is never written.
    if (i < length) memset(p + i, 0, length - i);
    p = next;
  }
}

// ---- Counted strings -------------------------------------------------------------------------------

namespace {
// The callers compare the lengths first, which keeps n inside both strings. With n = 0 the result
// is true, so two empty strings are equal and an empty prefix fits any text.
bool SameBytes(const char* a, const char* b, int32_t n, bool nocase) {
  for (int32_t i = 0; i < n; ++i) {
    unsigned x = Byte(a + i), y = Byte(b + i);
    if (nocase) x = Lower(x), y = Lower(y);
    if (x != y) return false;
  }
  return true;
}
}  // namespace

int32_t Str_Equal(const char* a, int32_t lengthA, const char* b, int32_t lengthB) {
  return lengthA == lengthB && SameBytes(a, b, lengthA, false) ? 1 : 0;
}
int32_t Str_EqualNoCase(const char* a, int32_t lengthA, const char* b, int32_t lengthB) {
  return lengthA == lengthB && SameBytes(a, b, lengthA, true) ? 1 : 0;
}
int32_t Str_HasPrefix(const char* a, int32_t lengthA, const char* prefix, int32_t lengthP) {
  return lengthP <= lengthA && SameBytes(a, prefix, lengthP, false) ? 1 : 0;
}
int32_t Str_HasPrefixNoCase(const char* a, int32_t lengthA, const char* prefix, int32_t lengthP) {
  return lengthP <= lengthA && SameBytes(a, prefix, lengthP, true) ? 1 : 0;
}
// The text is measured up to its NUL, so it must be non-null and terminated; a itself needs no
// NUL.
int32_t Str_EqualCStr(const char* a, int32_t lengthA, const char* text) {
  return Str_Equal(a, lengthA, text, Str_Len(text));
}
int32_t Str_EqualCStrNoCase(const char* a, int32_t lengthA, const char* text) {
  return Str_EqualNoCase(a, lengthA, text, Str_Len(text));
}
int32_t Str_HasPrefixCStr(const char* a, int32_t lengthA, const char* text) {
  return Str_HasPrefix(a, lengthA, text, Str_Len(text));
}
int32_t Str_HasPrefixCStrNoCase(const char* a, int32_t lengthA, const char* text) {
  return Str_HasPrefixNoCase(a, lengthA, text, Str_Len(text));
}

namespace {
// A single "a" gives 314159 * 97 = 30473423. A NUL byte leaves h at 0 while it is still 0, so
// leading NULs don't change the hash: equal hashes never prove equal texts.
uint32_t Hash(const char* bytes, int32_t length, bool nocase) {
  constexpr uint32_t kModulus = 516595003u;
  uint32_t h = 0;
  for (int32_t i = 0; i < length; ++i) {
    uint32_t c = Byte(bytes + i);
    if (nocase) c = Lower(c);
    // The sum is at most 516595002 + 536870911 + 314159 * 255 = 1133576458, so it cannot wrap in
    // 32 bits.
    h = h + (h ^ (h >> 1)) + 314159u * c;
    // h was below the modulus (2^29 > m), so the sum is below 4m: the remainder takes at most three
    // subtractions, where a division per byte was the hash's cost.
    while (h >= kModulus) h -= kModulus;
  }
  return h;
}
}  // namespace

uint32_t Str_Hash(const char* bytes, int32_t length) { return Hash(bytes, length, false); }
// Gives the same value as Str_Hash on the lower-cased text, so a text already in lower case hashes
// alike in both.
uint32_t Str_HashNoCase(const char* bytes, int32_t length) { return Hash(bytes, length, true); }

// ---- Trimming --------------------------------------------------------------------------------------

namespace {
// The mask covers NUL and the other control bytes as well as the space, but not bytes from 0x80
// up, so a UTF-8 sequence is never cut.
bool IsWhite(const char* p) { return Str_IsClass(Byte(p), CHAR_CLASS_WHITE) != 0; }
bool IsQuote(const char* p) { return *p == '"'; }

template <bool (*Match)(const char*)>
void SkipLeading(const char** address, int32_t* length) {
  // Address and length move together, so their end stays fixed. The length is tested before the
  // byte is read, which keeps an empty text from being touched.
  const char* p = *address;
  int32_t n = *length;
  while (n > 0 && Match(p)) ++p, --n;
  *address = p;
  *length = n;
}

// Only the caller's address and length change, not the text. "  ab " with length 5 becomes the
// address plus 2 with length 2; a text of nothing but matches ends with length 0 at its old end.
template <bool (*Match)(const char*)>
void TrimBoth(const char** address, int32_t* length) {
  SkipLeading<Match>(address, length);
  while (*length > 0 && Match(*address + *length - 1)) --*length;
}
}  // namespace

void Str_SkipSpace(const char** address, int32_t* length) { SkipLeading<IsWhite>(address, length); }
void Str_TrimSpace(const char** address, int32_t* length) { TrimBoth<IsWhite>(address, length); }
void Str_SkipQuotes(const char** address, int32_t* length) { SkipLeading<IsQuote>(address, length); }
// Removes whole runs from both ends without pairing them, so a lone quote at one end goes too.
void Str_TrimQuotes(const char** address, int32_t* length) { TrimBoth<IsQuote>(address, length); }

// ---- Numbers ---------------------------------------------------------------------------------------

int32_t Str_DigitValue(int32_t byte) {
  // Keeps the low byte, so a sign-extended char works as well. The result can exceed the radix in
  // use, so ParseMagnitude checks that itself.
  int32_t c = byte & 0xFF;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

namespace {
// The common body of both parsers. limit is the largest magnitude (0x7FFFFFFF or 0xFFFFFFFF); signed
// parsers accept "-". Returns the magnitude (clamped to limit on overflow) and whether it was negative.
uint32_t ParseMagnitude(const char* text, int32_t length, const char** end, int32_t* remaining, int32_t radix,
                        int32_t* overflow, uint32_t limit, bool allowMinus, bool* negative) {
  const char* p = text;
  int32_t n = length;
  Str_SkipSpace(&p, &n);
  *negative = false;
  // When "-" is not allowed it stays unread, the digit loop stops on it at once, and the call ends
  // as one without digits.
  if (n > 0 && (*p == '+' || (allowMinus && *p == '-'))) {
    *negative = *p == '-';
    ++p, --n;
  }
  bool hexPrefix = n >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (radix == 16 && hexPrefix) {
    p += 2, n -= 2;
  } else if (radix == 0) {
    if (hexPrefix) {
      radix = 16;
      p += 2, n -= 2;
    } else {
      // The leading "0" is not skipped but read as the first digit. Plain "0" thus counts one
      // digit, and "08" gives 0 with the end at the "8".
      radix = (n > 0 && *p == '0') ? 8 : 10;
    }
  }
  uint32_t value = 0;
  bool over = false;
  int32_t digits = 0;
  if (radix > 0) {
    // Digits are still consumed after an overflow, so the end lies behind the whole number and not
    // in its middle.
    for (; n > 0; ++p, --n, ++digits) {
      int32_t d = Str_DigitValue(Byte(p));
      if (d < 0 || d >= radix) break;
      uint32_t r = static_cast<uint32_t>(radix), dv = static_cast<uint32_t>(d);
      // Both tests avoid computing a wrapped value. With limit 2147483647 and radix 10, value
      // 214748364 passes the first; the product 2147483640 then accepts a 7 (2147483640 is
      // allowed) but refuses an 8 (only 2147483639 is).
      if (!over && (value > limit / r || value * r > limit - dv)) over = true;
      if (!over) value = value * r + dv;
    }
  }
  // Undoes the skipped space, sign and prefix, so a caller can tell "nothing read" from a real 0
  // by the end. " -" gives 0 with the end at its first byte.
  if (digits == 0) {
    p = text;
    n = length;
    *negative = false;
  }
  if (end != nullptr) *end = p;
  if (remaining != nullptr) *remaining = n;
  if (overflow != nullptr) *overflow = over ? 1 : 0;
  return over ? limit : value;
}
}  // namespace

int32_t Str_ParseInt(const char* text, int32_t length, const char** end, int32_t* remaining, int32_t radix,
                     int32_t* overflow) {
  bool negative;
  // A local flag, because the clamping below needs it even when the caller passes null for
  // overflow.
  int32_t over;
  uint32_t m = ParseMagnitude(text, length, end, remaining, radix, &over, 0x7FFFFFFFu, true, &negative);
  if (overflow != nullptr) *overflow = over;
  if (over) return negative ? INT32_MIN : INT32_MAX;
  // Without overflow m is at most 0x7FFFFFFF, so both the cast and the negation fit.
  return negative ? -static_cast<int32_t>(m) : static_cast<int32_t>(m);
}

uint32_t Str_ParseUint(const char* text, int32_t length, const char** end, int32_t* remaining, int32_t radix,
                       int32_t* overflow) {
  bool negative;
  // The clamped magnitude is already the result, so overflow can be passed straight through.
  return ParseMagnitude(text, length, end, remaining, radix, overflow, 0xFFFFFFFFu, false, &negative);
}

// ---- Small shared bodies ---------------------------------------------------------------------------

intptr_t Wjs_ValuePayload(const void* record) { return static_cast<const intptr_t*>(record)[2]; }

