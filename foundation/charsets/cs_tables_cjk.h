// The generated code-point tables of the double-byte CJK charsets (tools/gen_cjk.py).
#pragma once

#include <cstdint>

// One Unicode row (code points hi << 8 | first .. hi << 8 | last) of an encoding table: the codes
// of the row start at codes[start]. A row without codes has first > last.
struct CsCjkEncodeRow {
  uint16_t start;
  uint8_t first;
  uint8_t last;
};

// A code below 0x100 is a single byte; 0 is no mapping.
struct CsCjkEncodeTable {
  const CsCjkEncodeRow* rows;
  const uint16_t* codes;
};

inline uint32_t CsCjkEncodeLookup(const CsCjkEncodeTable& t, uint32_t cp) {
  if (cp > 0xFFFF) return 0;
  const CsCjkEncodeRow& r = t.rows[cp >> 8];
  uint32_t low = cp & 0xFF;
  if (low < r.first || low > r.last) return 0;
  return t.codes[r.start + low - r.first];
}

// Shift_JIS: leads 0x81-0x9F, 0xE0-0xEF, 0xFA-0xFC, 188 cells each (trails 0x40-0xFC but 0x7F).
extern const uint16_t kCsSjisDecode[50 * 188];
extern const CsCjkEncodeTable kCsSjisEncode;
// Big5: leads 0xA1-0xF9; HKSCS: leads 0x85-0xA0 and 0xFA-0xFE; 157 cells each (trails 0x40-0x7E,
// 0xA1-0xFE).
extern const uint16_t kCsBig5Decode[89 * 157];
extern const uint16_t kCsHkscsDecode[33 * 157];
extern const CsCjkEncodeTable kCsHkscsEncode;
// GBK: leads 0x81-0xFE, 192 cells each (trails 0x40-0xFF). GB18030 differs at 0xA2E3, 0xA8BF and
// in the cells 0xA989-0xA995 and 0xFE50-0xFE9F.
extern const uint16_t kCsGbkDecode[126 * 192];
extern const uint16_t kCsGb18030A989[13];
extern const uint16_t kCsGb18030Fe50[80];
extern const CsCjkEncodeTable kCsGbkEncode;
extern const CsCjkEncodeTable kCsGb18030Encode;
// UHC: leads 0x81-0xFD, 190 cells each (trails 0x41-0xFE).
extern const uint16_t kCsUhcDecode[125 * 190];
extern const CsCjkEncodeTable kCsUhcEncode;
// Half-width forms of the full-width katakana 0x8340-0x8397 (see the generator).
extern const uint16_t kCsSjisKatakanaHalf[88];
