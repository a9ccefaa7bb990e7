/*
 * Pins down the lowest text layer: copies, comparisons, scans, trimming, number parsing, hashing
 * and the character tables. Most tests run a table of inputs through one function, and the larger
 * ones compare against the C library or a plain definition written in the test. Two rules recur:
 * bytes compare as unsigned, and a given length bounds what counts, whether or not a NUL follows.
 * The sparse clear is checked with read-only pages, where a needless write would crash the test.
 */
#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

TEST(StrPrim, CopyNCopiesWithoutTerminatorWhenShort) {
  char buf[8];
  memset(buf, 'x', sizeof(buf));
  Str_CopyN(buf, "abc", 3);
  EXPECT_EQ(std::string(buf, 4), "abcx");
  memset(buf, 'x', sizeof(buf));
  // The fourth byte is the NUL, so a count of 4 terminates the copy where a count of 3 does not.
  Str_CopyN(buf, "abc", 4);
  EXPECT_EQ(std::string(buf, 5), std::string("abc\0x", 5));
  memset(buf, 'x', sizeof(buf));
  Str_CopyN(buf, "abc", 7);  // no zero filling
  EXPECT_EQ(buf[4], 'x');
  Str_Copy(buf, "ab");
  EXPECT_STREQ(Str_Cat(buf, "cd"), "abcd");
}

TEST(StrPrim, Comparisons) {
  EXPECT_EQ(Str_Compare("abc", "abc"), 0);
  // 0xE9 is negative as a signed char and would then sort before 'c'.
  EXPECT_GT(Str_Compare("ab\xE9", "abc"), 0);  // unsigned bytes
  EXPECT_EQ(Str_CompareN("abcX", "abcY", 3), 0);
  EXPECT_EQ(Str_CompareN("a", "b", 0), 0);
  EXPECT_EQ(Str_CompareN("a", "b", -1), 0);
  EXPECT_EQ(Str_CompareN("ab", "ab", 10), 0);  // stops at the NUL
  EXPECT_EQ(Str_CompareNNoCase("HeLLo", "hello!", 5), 0);
  // '[' and '{' lie 0x20 apart, just like a letter's two cases. Folding by setting that bit would
  // make them equal; only letters may fold, so the difference of -32 remains.
  EXPECT_EQ(Str_CompareNNoCase("a[", "A{", 2), '[' - '{');

  struct Case {
    const char *a, *b;
    int32_t flags, result;
  } cases[] = {
      {"abc", "ab", 0, 1},  {"abc", "ab", STR_COMPARE_PREFIX_OK, 0}, {"ab", "abc", 0, -1},
      {"ab", "abc", STR_COMPARE_PREFIX_OK, -1}, {"abd", "abc", 0, 1}, {"ABC", "abc", 0, 'A' - 'a'},
      {"ABC", "abc", STR_COMPARE_NOCASE, 0},    {"", "", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Str_CompareCounted(c.a, Str_Len(c.a), c.b, Str_Len(c.b), c.flags), c.result) << c.a << " " << c.b;

  EXPECT_EQ(Str_Equal("abc", 3, "abc", 3), 1);
  EXPECT_EQ(Str_Equal("abc", 3, "abd", 3), 0);
  EXPECT_EQ(Str_Equal("abc", 2, "abc", 3), 0);
  EXPECT_EQ(Str_EqualNoCase("Content-Type", 12, "content-type", 12), 1);
  EXPECT_EQ(Str_HasPrefix("abc", 3, "", 0), 1);
  EXPECT_EQ(Str_HasPrefix("ab", 2, "abc", 3), 0);
  EXPECT_EQ(Str_HasPrefixNoCase("HTTP/1.1", 8, "http/", 5), 1);
  EXPECT_EQ(Str_EqualCStr("abc", 3, "abc"), 1);
  EXPECT_EQ(Str_EqualCStrNoCase("ABC", 3, "abc"), 1);
  // The fourth byte would match, but it lies behind the length of 3, so the longer prefix fails.
  EXPECT_EQ(Str_HasPrefixCStr("abcdef", 3, "abcd"), 0);
  EXPECT_EQ(Str_HasPrefixCStrNoCase("ABCdef", 6, "abcd"), 1);
}

TEST(StrPrim, WordAtATimeScansMatchTheByteDefinitions) {
  // Every alignment and length around the word size.
  alignas(16) char buf[80];
  for (int start = 0; start < 16; ++start)
    for (int len = 0; len < 40; ++len) {
      memset(buf, 'a', sizeof(buf));
      buf[start + len] = '\0';
      ASSERT_EQ(Str_Len(buf + start), len) << start << " " << len;
      buf[start + len] = 'z';
      ASSERT_EQ(Str_MemFindByte(buf + start, 'z', len + 1), buf + start + len);
      // The 'z' sits right behind the range. A scan that loads whole words may see it and must
      // still not report it.
      ASSERT_EQ(Str_MemFindByte(buf + start, 'z', len), nullptr);
    }
  EXPECT_EQ(Str_MemFindByte(buf, 'a', 0), nullptr);
  const char hi[] = "\x80\x81\xff";
  // Bytes with the top bit set are the delicate ones for word-wide tests; 0x80 and 0x81 must not
  // pass for 0xff.
  EXPECT_EQ(Str_MemFindByte(hi, 0xff, 3), hi + 2);
}

TEST(StrPrim, MemoryCopiesCompareAndFill) {
  alignas(16) unsigned char src[64], dst[64];
  for (int i = 0; i < 64; ++i) src[i] = static_cast<unsigned char>(i * 3 + 1);
  for (int off : {0, 1, 8}) {
    memset(dst, 0, sizeof(dst));
    Str_MemCopy(dst + off, src, 40);
    EXPECT_EQ(memcmp(dst + off, src, 40), 0);
    EXPECT_EQ(Str_MemCompare(dst + off, src, 40), 0);
  }
  // The texts differ only in the tenth byte, behind the first eight, and the result is exactly -1
  // or 1 rather than a byte difference.
  EXPECT_EQ(Str_MemCompare("abcdefghij", "abcdefghik", 10), -1);
  EXPECT_EQ(Str_MemCompare("abcdefghik", "abcdefghij", 10), 1);
  EXPECT_EQ(Str_MemCompare("\xff", "\x01", 1), 1);
  // Overlapping moves both ways, aligned and not.
  for (int shift : {1, 8, 16, -1, -8, -16}) {
    unsigned char buf[96], ref[96];
    for (int i = 0; i < 96; ++i) buf[i] = ref[i] = static_cast<unsigned char>(i);
    Str_MemMove(buf + 32 + shift, buf + 32, 48);
    memmove(ref + 32 + shift, ref + 32, 48);
    // Comparing all 96 bytes also catches writes outside the moved range. With a shift of 16 the
    // 48 bytes end exactly at the end of the buffer.
    EXPECT_EQ(memcmp(buf, ref, 96), 0) << shift;
  }
  unsigned char fill[37];
  Str_MemSet(fill + 1, 0xAB, 35);
  for (int i = 1; i < 36; ++i) ASSERT_EQ(fill[i], 0xAB);
}

// The sparse clear zeroes the range (unaligned ends, partial first and last pages) and never writes a
// page that reads all zero: those pages are read-only here, so a write would fault.
TEST(StrPrim, SparseClearZeroesAndLeavesZeroPagesUnwritten) {
  constexpr size_t kPage = 4096;
  // Anonymous memory starts out zeroed, so pages 1 and 3, which the test never writes, read as all
  // zero.
  void* mapped = mmap(nullptr, 6 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  unsigned char* p = static_cast<unsigned char*>(mapped);
  p[99] = 0x11;                // just before the range: kept
  p[kPage - 1] = 0x22;         // last byte of page 0
  p[2 * kPage] = 0x33;         // first byte of page 2
  p[4 * kPage + 777] = 0x44;   // page 4, the range's last page, ends inside it
  p[5 * kPage - 50] = 0x55;    // just past the range: kept
  // Pages 1 and 3 lie inside the cleared range and page 5 just behind it. mprotect takes only
  // page-aligned addresses, so kPage has to be a multiple of the system page size.
  ASSERT_EQ(mprotect(p + kPage, kPage, PROT_READ), 0);
  ASSERT_EQ(mprotect(p + 3 * kPage, kPage, PROT_READ), 0);
  ASSERT_EQ(mprotect(p + 5 * kPage, kPage, PROT_READ), 0);
  // The range runs from offset 100 up to but not including 5 * kPage - 50, so the two marker bytes
  // at 99 and 5 * kPage - 50 are its immediate neighbours.
  Str_MemClearSparse(p + 100, 5 * kPage - 150);
  for (size_t i = 100; i < 5 * kPage - 50; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[99], 0x11);
  EXPECT_EQ(p[5 * kPage - 50], 0x55);
  Str_MemClearSparse(p + 5 * kPage, 0);  // an empty range writes nothing
  munmap(mapped, 6 * kPage);
}

TEST(StrPrim, TrimmingStaysInsideTheLength) {
  struct Case {
    const char* text;
    void (*fn)(const char**, int32_t*);
    const char* expect;
  } cases[] = {
      {"   ", Str_TrimSpace, ""},          {"\"", Str_TrimQuotes, ""},
      {" \t\x01 ab c\r\n\x7f", Str_TrimSpace, "ab c"}, {"  ab  ", Str_SkipSpace, "ab  "},
      {"\"\"ab\"", Str_SkipQuotes, "ab\""}, {"\"ab\"\"", Str_TrimQuotes, "ab"},
  };
  for (const Case& c : cases) {
    const char* p = c.text;
    int32_t n = Str_Len(c.text);
    c.fn(&p, &n);
    EXPECT_EQ(std::string(p, n), c.expect) << '"' << c.text << '"';
  }
  // The length bounds the scan: bytes behind it are never looked at.
  const char* p = "  x";
  int32_t n = 2;
  Str_TrimSpace(&p, &n);
  EXPECT_EQ(n, 0);
}

TEST(StrPrim, DigitValues) {
  EXPECT_EQ(Str_DigitValue('0'), 0);
  EXPECT_EQ(Str_DigitValue('9'), 9);
  EXPECT_EQ(Str_DigitValue('a'), 10);
  EXPECT_EQ(Str_DigitValue('Z'), 35);
  // '@' and '[' are the neighbours of 'A' and 'Z', and 0xC1 is 'A' with the top bit set, so these
  // catch a range or a mask that is off.
  EXPECT_EQ(Str_DigitValue('@'), -1);
  EXPECT_EQ(Str_DigitValue('['), -1);
  EXPECT_EQ(Str_DigitValue(0xC1), -1);
}

TEST(StrPrim, ParseInt) {
  struct Case {
    const char* text;
    int32_t radix, value, consumed, overflow;
  } cases[] = {
      {" -0x1A", 0, -26, 6, 0},
      {"0x", 16, 0, 0, 0},
      {"  +", 10, 0, 0, 0},
      {"2147483647", 10, 2147483647, 10, 0},
      {"2147483648", 10, 2147483647, 10, 1},
      {"-2147483649", 10, INT32_MIN, 11, 1},
      {"99999999999x", 10, 2147483647, 11, 1},
      {"017", 0, 15, 3, 0},
      {"017", 10, 17, 3, 0},
      {"0", 0, 0, 1, 0},
      {"0x1fg", 16, 31, 4, 0},
      {"zz", 36, 35 * 36 + 35, 2, 0},
      {"12", 2, 1, 1, 0},
      {"789", 8, 7, 1, 0},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    int32_t remaining = -1, overflow = -1;
    const int32_t len = Str_Len(c.text);
    EXPECT_EQ(Str_ParseInt(c.text, len, &end, &remaining, c.radix, &overflow), c.value) << c.text;
    EXPECT_EQ(end, c.text + c.consumed) << c.text;
    // The out pointers must agree: bytes consumed and bytes remaining add up to the length.
    EXPECT_EQ(remaining, len - c.consumed) << c.text;
    EXPECT_EQ(overflow, c.overflow) << c.text;
  }
  // The length bounds the digits read; the out pointers may be null.
  EXPECT_EQ(Str_ParseInt("12345", 3, nullptr, nullptr, 10, nullptr), 123);
}

TEST(StrPrim, ParseUint) {
  struct Case {
    const char* text;
    int32_t radix;
    uint32_t value;
    int32_t consumed, overflow;
  } cases[] = {
      {"4294967295", 10, 0xFFFFFFFFu, 10, 0}, {"4294967296", 10, 0xFFFFFFFFu, 10, 1},
      {"+ff", 16, 255, 3, 0},                 {"-1", 10, 0, 0, 0},
      {"0XFFFFFFFF", 0, 0xFFFFFFFFu, 10, 0},  {"100000000", 16, 0xFFFFFFFFu, 9, 1},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    int32_t overflow = -1;
    EXPECT_EQ(Str_ParseUint(c.text, Str_Len(c.text), &end, nullptr, c.radix, &overflow), c.value) << c.text;
    EXPECT_EQ(end, c.text + c.consumed) << c.text;
    EXPECT_EQ(overflow, c.overflow) << c.text;
  }
}

TEST(StrPrim, HashVectors) {
  EXPECT_EQ(Str_Hash("a", 1), 30473423u);
  EXPECT_EQ(Str_Hash("ab", 2), 81741685u);
  EXPECT_EQ(Str_Hash("abc", 3), 225099633u);
  // Ignoring case hashes the lower-case form, hence the same value as "abc" above.
  EXPECT_EQ(Str_HashNoCase("ABC", 3), 225099633u);
  EXPECT_EQ(Str_Hash("ABC", 3), 194118121u);
  EXPECT_EQ(Str_Hash("abc", 0), 0u);
  EXPECT_EQ(Str_Hash("abc", -1), 0u);
  // The hash stays below its modulus however long the text.
  std::string big(5000, '\xff');
  EXPECT_LT(Str_Hash(big.data(), static_cast<int32_t>(big.size())), 516595003u);
}

// Members of each class bit, checked against an independent definition over all 256 bytes.
TEST(StrPrim, CharClassTableBits) {
  // strchr also finds the terminating NUL, so byte 0 has to be ruled out first.
  auto in = [](const char* set, int c) { return c != 0 && strchr(set, c) != nullptr; };
  for (int c = 0; c < 256; ++c) {
    const bool ascii = c < 128;
    const bool alpha = ascii && isalpha(c), digit = ascii && isdigit(c);
    // The position in this list is the bit number, so the order must follow the class bits
    // exactly.
    const bool expect[30] = {
        ascii && isupper(c) != 0,
        ascii && islower(c) != 0,
        c < 0x20 || c == 0x7F,
        c >= '0' && c <= '7',
        digit,
        ascii && isspace(c) != 0,
        c == '\t',
        ascii && isxdigit(c) != 0,
        ascii && ispunct(c) != 0,
        c == ' ',
        c == '\n' || c == '\r',
        c >= 0x80,
        c == '-',
        c == '_',
        c == ',',
        c == '+',
        c == '=',
        in("#.:[", c),
        in(",{", c),
        in("!;}", c),
        in("*-._", c),
        in("!'()*-._~", c),
        in("$&+,/:;=?@[]", c),
        alpha || digit || in("-._~", c),
        in("#/:?@[]", c),
        in("!$&'()*+,;=", c),
        in("()<>[]:;@\\,.\"", c),
        in(":_", c),
        in("-.", c),
        c == '>',
    };
    for (int bit = 0; bit < 30; ++bit)
      ASSERT_EQ(Str_IsClass(c, 1u << bit), expect[bit] ? 1 : 0) << "byte " << c << " bit " << bit;
    ASSERT_EQ(Str_CharClassTable[c] >> 30, 0u);
    // This class takes in every byte up to the space, NUL included, and 0x7F, which is wider than
    // isspace.
    ASSERT_EQ(Str_IsClass(c, CHAR_CLASS_WHITE), c <= 0x20 || c == 0x7F);
    ASSERT_EQ(Str_IsDigitClass(c) != 0, digit);
    ASSERT_EQ(Str_LowerCaseTable[c], ascii ? tolower(c) : c);
    ASSERT_EQ(Str_UpperCaseTable[c], ascii ? toupper(c) : c);
  }
  // Where char is signed this argument is negative, so it has to be brought back to 0..255 before
  // it indexes the table.
  EXPECT_EQ(Str_IsClass(static_cast<char>(0xE9), CHAR_CLASS_HIGH), 1);  // signed char input
}

struct Ops {
  int32_t (*write)(void*, const char*, int32_t);
  void* (*find)(int);
};

TEST(StrPrim, SharedBodies) {
  // One name fills two members with different signatures, giving 0 for the integer result and null
  // for the pointer.
  Ops ops = {.write = Port_ReturnZero, .find = Port_ReturnZero};
  EXPECT_EQ(ops.write(nullptr, "x", 1), 0);
  EXPECT_EQ(ops.find(3), nullptr);
  // Apart from the third, each word holds its index plus one, so a result of 6 names word 5. The
  // third needs more than 32 bits, so a cut-off payload would show.
  intptr_t record[7] = {1, 2, 0x7766554433, 4, 5, 6, 7};
  EXPECT_EQ(Wjs_ValuePayload(record), 0x7766554433);
  // A handle points to a slot whose first member is the block, so a slot on the stack serves as a
  // handle without the heap.
  MemMasterSlot slot = {record};
  EXPECT_EQ(Rec_GetCountByHandle(&slot), 6);
  EXPECT_EQ(Req_GetHandleWord6(&slot), 7);
  Ldr_FreeIfSet(nullptr);  // ignored
}

}  // namespace
