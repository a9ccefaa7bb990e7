// Byte and string primitives of the engine.
//
// Engine text is 8-bit and never goes through the platform's string library. Counted strings are
// {address, length in bytes}; functions that change one take both by reference. Case folding touches
// only the ASCII letters "A" to "Z" and "a" to "z". Differences are the first differing bytes
// subtracted as unsigned values.
#pragma once

#include <cstddef>
#include <cstdint>


// ---- Character classes -------------------------------------------------------------------------
// One class word per byte value; parsers test a byte against a mask of these bits.
typedef uint32_t CharClassTable[256];

enum : uint32_t {
  CHAR_CLASS_UPPER = 1u << 0,          // "A".."Z"
  CHAR_CLASS_LOWER = 1u << 1,          // "a".."z"
  CHAR_CLASS_CONTROL = 1u << 2,        // 0x00..0x1F and 0x7F
  CHAR_CLASS_OCTAL = 1u << 3,          // "0".."7"
  CHAR_CLASS_DIGIT = 1u << 4,          // "0".."9"
  CHAR_CLASS_SPACE = 1u << 5,          // tab, LF, VT, FF, CR, space
  CHAR_CLASS_TAB = 1u << 6,            // tab
  CHAR_CLASS_HEX = 1u << 7,            // "0".."9", "A".."F", "a".."f"
  CHAR_CLASS_PUNCT = 1u << 8,          // the 32 printable ASCII punctuation bytes
  CHAR_CLASS_BLANK = 1u << 9,          // space
  CHAR_CLASS_LINE_END = 1u << 10,      // LF and CR
  CHAR_CLASS_HIGH = 1u << 11,          // 0x80..0xFF
  CHAR_CLASS_MINUS = 1u << 12,         // "-"
  CHAR_CLASS_UNDERSCORE = 1u << 13,    // "_"
  CHAR_CLASS_COMMA = 1u << 14,         // ","
  CHAR_CLASS_PLUS = 1u << 15,          // "+"
  CHAR_CLASS_EQUALS = 1u << 16,        // "="
  CHAR_CLASS_SELECTOR = 1u << 17,      // "#", ".", ":", "["
  CHAR_CLASS_LIST_OPEN = 1u << 18,     // ",", "{"
  CHAR_CLASS_RULE_END = 1u << 19,      // "!", ";", "}"
  CHAR_CLASS_NAME_MARK = 1u << 20,     // "*", "-", ".", "_"
  CHAR_CLASS_URI_MARK = 1u << 21,      // unreserved marks of RFC 2396
  CHAR_CLASS_URI_RESERVED = 1u << 22,  // reserved characters of RFC 2396 with "[" and "]"
  CHAR_CLASS_IRI_UNRESERVED = 1u << 23,  // unreserved characters of RFC 3986
  CHAR_CLASS_GEN_DELIM = 1u << 24,     // gen-delims of RFC 3986
  CHAR_CLASS_SUB_DELIM = 1u << 25,     // sub-delims of RFC 3986
  CHAR_CLASS_MAIL_SPECIAL = 1u << 26,  // specials of RFC 2822
  CHAR_CLASS_COLON_UNDERSCORE = 1u << 27,  // ":", "_"
  CHAR_CLASS_MINUS_DOT = 1u << 28,     // "-", "."
  CHAR_CLASS_GREATER = 1u << 29,       // ">"

  // White space of the trimming functions: every byte from 0x00 to 0x20 and 0x7F.
  CHAR_CLASS_WHITE = CHAR_CLASS_CONTROL | CHAR_CLASS_BLANK,
};

// The class table that the shell's and the markup's callers call STR_CHAR_CLASS.
extern const CharClassTable Str_CharClassTable;

// Each byte mapped to its ASCII lower-case and upper-case form (only the 26 letters change).
extern const uint8_t Str_LowerCaseTable[256];
extern const uint8_t Str_UpperCaseTable[256];

// 1 when the class word of the byte shares a bit with the mask, else 0.
inline int32_t Str_IsClass(int32_t byte, uint32_t mask) {
  return (Str_CharClassTable[byte & 0xFF] & mask) != 0 ? 1 : 0;
}
// Non-zero for "0" to "9" (the digit class bit itself).
inline uint32_t Str_IsDigitClass(int32_t byte) { return Str_CharClassTable[byte & 0xFF] & CHAR_CLASS_DIGIT; }

// ---- NUL-terminated strings and raw memory -------------------------------------------------------
int32_t Str_Len(const char* s);
void Str_Copy(char* destination, const char* s);
char* Str_Cat(char* destination, const char* s);
// n <= length: exactly n bytes and no NUL; otherwise the whole string with its NUL (no zero filling).
char* Str_CopyN(char* destination, const char* s, int32_t n);
int32_t Str_Compare(const char* a, const char* b);
// At most n bytes, stopping at a NUL; n <= 0 gives 0.
int32_t Str_CompareN(const char* a, const char* b, int32_t n);
int32_t Str_CompareNNoCase(const char* a, const char* b, int32_t n);

// Flags of Str_CompareCounted.
enum : int32_t {
  STR_COMPARE_NOCASE = 0x1,     // compare through the lower-case table
  STR_COMPARE_PREFIX_OK = 0x2,  // a longer a that begins with b counts as equal
};
// First difference; when one is a prefix of the other, length a - length b.
int32_t Str_CompareCounted(const char* a, int32_t lengthA, const char* b, int32_t lengthB, int32_t flags);

void* Str_MemFindByte(const void* address, int32_t byte, int32_t n);
// -1, 0 or 1: the sign of the first difference.
int32_t Str_MemCompare(const void* a, const void* b, int32_t n);
void* Str_MemCopy(void* destination, const void* source, int32_t n);  // ranges must not overlap
void* Str_MemMove(void* destination, const void* source, int32_t n);  // ranges may overlap
void* Str_MemSet(void* address, int32_t byte, int32_t n);
// Zeroes n bytes, writing only the 4 KB pages of the range that hold a byte other than zero: the
// pages of a large table in fresh static or mapped memory are only read, so they stay unmapped (and
// cost no resident memory) until the table is used there.
void Str_MemClearSparse(void* address, size_t n);

// ---- Counted strings -----------------------------------------------------------------------------
int32_t Str_Equal(const char* a, int32_t lengthA, const char* b, int32_t lengthB);
int32_t Str_EqualNoCase(const char* a, int32_t lengthA, const char* b, int32_t lengthB);
int32_t Str_HasPrefix(const char* a, int32_t lengthA, const char* prefix, int32_t lengthP);
int32_t Str_HasPrefixNoCase(const char* a, int32_t lengthA, const char* prefix, int32_t lengthP);
int32_t Str_EqualCStr(const char* a, int32_t lengthA, const char* text);
int32_t Str_EqualCStrNoCase(const char* a, int32_t lengthA, const char* text);
int32_t Str_HasPrefixCStr(const char* a, int32_t lengthA, const char* text);
int32_t Str_HasPrefixCStrNoCase(const char* a, int32_t lengthA, const char* text);

// The hash of the atom table; the NoCase form hashes the lower-cased bytes. A length below 1 gives 0.
uint32_t Str_Hash(const char* bytes, int32_t length);
uint32_t Str_HashNoCase(const char* bytes, int32_t length);

// Trimming of counted strings; never reads beyond the length.
void Str_SkipSpace(const char** address, int32_t* length);
void Str_TrimSpace(const char** address, int32_t* length);
void Str_SkipQuotes(const char** address, int32_t* length);
void Str_TrimQuotes(const char** address, int32_t* length);

// "0".."9" give 0..9, a letter of either case 10 ("a") to 35 ("z"); anything else -1.
int32_t Str_DigitValue(int32_t byte);

// Parses an integer in the radix (0: "0x" selects 16, a leading "0" selects 8, else 10). end and
// remaining (either may be null) receive the position just behind the last digit, or the text as
// given when no digit was read. overflow (may be null) receives 1 when the value did not fit; the
// result is then clamped.
int32_t Str_ParseInt(const char* text, int32_t length, const char** end, int32_t* remaining, int32_t radix,
                     int32_t* overflow);
uint32_t Str_ParseUint(const char* text, int32_t length, const char** end, int32_t* remaining,
                       int32_t radix, int32_t* overflow);

// ---- Small shared bodies ---------------------------------------------------------------------------
// The do-nothing slot of operation tables: takes the type of whatever slot it is stored in and
// returns 0, e.g. `.writeFailed = Port_ReturnZero`.
template <typename R = intptr_t, typename... Args>
R Port_ReturnZero(Args...) {
  return R(0);
}

// Records read by these helpers are laid out in pointer-sized words.
// The third word of a record: on a host value its payload (number, flag or pointer).
intptr_t Wjs_ValuePayload(const void* record);
