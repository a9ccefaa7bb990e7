// Small byte helpers private to the charset library.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_prim.h"

inline uint8_t CsAsciiLower(uint8_t b) { return Str_LowerCaseTable[b]; }
inline uint8_t CsAsciiUpper(uint8_t b) { return Str_UpperCaseTable[b]; }

inline void CsCopyBytes(uint8_t* dst, const uint8_t* src, int32_t n) {
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
}

// The UCS-2 value of a UCS-2 cell (id 38 big-endian, 39 little-endian).
inline uint32_t CsUcs2Value(const uint8_t* b, bool bigEndian) {
  return bigEndian ? (uint32_t{b[0]} << 8 | b[1]) : (uint32_t{b[1]} << 8 | b[0]);
}

inline void CsPutUcs2(uint8_t* b, uint32_t v, bool bigEndian) {
  if (bigEndian) {
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
  } else {
    b[1] = static_cast<uint8_t>(v >> 8);
    b[0] = static_cast<uint8_t>(v);
  }
}

inline uint32_t CsUcs4Value(const uint8_t* b, bool bigEndian) {
  return bigEndian ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                   : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
}

inline void CsPutUcs4(uint8_t* b, uint32_t v, bool bigEndian) {
  for (int i = 0; i < 4; i++) {
    uint8_t x = static_cast<uint8_t>(v >> (24 - 8 * i));
    b[bigEndian ? i : 3 - i] = x;
  }
}

// The first position at or after pos (below limit) whose byte is 0x80 or above, else limit.
inline int32_t CsSkipAscii(const uint8_t* b, int32_t pos, int32_t limit) {
  while (pos + 8 <= limit) {
    uint64_t w;
    std::memcpy(&w, b + pos, 8);
    if (w & 0x8080808080808080ull) break;
    pos += 8;
  }
  while (pos < limit && b[pos] < 0x80) pos++;
  return pos;
}

// The first position at or after pos (below limit) whose byte is 0x00 or 0x80 and above.
inline int32_t CsSkipAsciiNoNul(const uint8_t* b, int32_t pos, int32_t limit) {
  while (pos + 8 <= limit) {
    uint64_t w;
    std::memcpy(&w, b + pos, 8);
    // A byte is 0 when (x - 1) & ~x has its top bit set.
    if ((w & 0x8080808080808080ull) || ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull)) break;
    pos += 8;
  }
  while (pos < limit && b[pos] != 0 && b[pos] < 0x80) pos++;
  return pos;
}

// The code point of a well-formed UTF-8 sequence of n bytes.
inline uint32_t CsUtf8Value(const uint8_t* b, int32_t n) {
  if (n == 1) return b[0];
  uint32_t v = b[0] & (0x7Fu >> n);
  for (int32_t i = 1; i < n; i++) v = v << 6 | (b[i] & 0x3F);
  return v;
}

// Copies the run of bytes 0x01-0x7F at src[pos..limit) to dst; returns the position after it.
inline int32_t CsCopyAsciiRun(uint8_t* dst, const uint8_t* b, int32_t pos, int32_t limit) {
  uint8_t* o = dst;
  while (pos + 8 <= limit) {
    uint64_t w;
    std::memcpy(&w, b + pos, 8);
    if ((w & 0x8080808080808080ull) || ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull)) break;
    std::memcpy(o, &w, 8);
    o += 8;
    pos += 8;
  }
  while (pos < limit && b[pos] != 0 && b[pos] < 0x80) *o++ = b[pos++];
  return pos;
}

// The length of the UTF-8 character at b (as Cs_Utf8CharLength) and its code point when positive.
int32_t Cs_Utf8CharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
inline int32_t CsUtf8Decode(const uint8_t* b, int32_t n, uint32_t* value) {
  if (n >= 2 && b[0] >= 0xC2 && b[0] <= 0xDF && (b[1] & 0xC0) == 0x80) {
    *value = (uint32_t{b[0]} & 0x1F) << 6 | (b[1] & 0x3F);
    return 2;
  }
  uint32_t cls = 0;
  int32_t l = Cs_Utf8CharLength(b, n, &cls);
  if (l > 0) *value = CsUtf8Value(b, l);
  return l;
}

// Fills a cell from a length decision: the id, class and length, and up to 8 of the bytes.
inline void CsFillCell(CharCell* cell, const uint8_t* bytes, int32_t avail, int32_t len, uint32_t cls, CharsetId id) {
  cell->charset = id;
  cell->cls = cls;
  cell->kind = 0;
  cell->length = len;
  int32_t n = len < 0 ? -len : len;
  if (n == 0 || n > avail) n = avail;
  if (n > 8) n = 8;
  CsCopyBytes(cell->bytes, bytes, n);
}

// Walks the characters of a stateless text with its scanner: ill-formed units are skipped, an
// incomplete character ends the walk, and each well-formed cell goes to f. Returns the bytes
// consumed.
template <typename F>
int32_t CsForEachCell(CsScanCharFn scan, const uint8_t* b, int32_t n, F f) {
  int32_t pos = 0;
  CharCell cell;
  while (pos < n) {
    scan(b + pos, n - pos, &cell, nullptr);
    if (cell.length == 0) break;
    if (cell.length < 0) {
      pos += -cell.length;
      continue;
    }
    pos += cell.length;
    f(cell);
  }
  return pos;
}
