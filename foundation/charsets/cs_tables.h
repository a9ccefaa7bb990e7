// Generated constant tables of the charset library (tools/gen_charsets.py writes their sources).
// Internal to the library.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"

enum : int32_t { CS_NAME_BUCKETS = 32, CS_CASE_ROWS = 15 };

extern const char kCsNamePool[];
extern const CharsetInfo kCsRows[CHARSET_COUNT];
extern const int16_t kCsBuckets[CS_NAME_BUCKETS];
extern const int32_t kCsMibEnum[CHARSET_COUNT];
extern const uint32_t kCsByteClass[256];

// Decode tables: the code points of bytes 0x80-0xFF (VISCII: of every byte), 0 = no mapping.
extern const uint16_t kCsDecode_latin9[128];
extern const uint16_t kCsDecode_win1252[128];
extern const uint16_t kCsDecode_iso8859_4[128];
extern const uint16_t kCsDecode_win1257[128];
extern const uint16_t kCsDecode_iso8859_2[128];
extern const uint16_t kCsDecode_win1250[128];
extern const uint16_t kCsDecode_iso8859_5[128];
extern const uint16_t kCsDecode_win1251[128];
extern const uint16_t kCsDecode_koi8r[128];
extern const uint16_t kCsDecode_iso8859_7[128];
extern const uint16_t kCsDecode_win1253[128];
extern const uint16_t kCsDecode_iso8859_10[128];
extern const uint16_t kCsDecode_iso8859_3[128];
extern const uint16_t kCsDecode_win874[128];
extern const uint16_t kCsDecode_win1254[128];
extern const uint16_t kCsDecode_iso8859_6[128];
extern const uint16_t kCsDecode_win1256[128];
extern const uint16_t kCsDecode_iso8859_8[128];
extern const uint16_t kCsDecode_win1255[128];
extern const uint16_t kCsDecode_win1258[128];
extern const uint16_t kCsDecode_viscii[256];

// Encode tables: code points in ascending order with their bytes (code points below 0x80 are
// their own byte and not listed, except in VISCII's table).
struct CsEncodeTable {
  const uint16_t* codes;
  const uint8_t* bytes;
  int32_t count;
};

extern const CsEncodeTable kCsEncode_latin9;
extern const CsEncodeTable kCsEncode_win1252;
extern const CsEncodeTable kCsEncode_iso8859_2;
extern const CsEncodeTable kCsEncode_iso8859_4;
extern const CsEncodeTable kCsEncode_iso8859_6;
extern const CsEncodeTable kCsEncode_iso8859_7;
extern const CsEncodeTable kCsEncode_iso8859_8;
extern const CsEncodeTable kCsEncode_win1250;
extern const CsEncodeTable kCsEncode_win1253;
extern const CsEncodeTable kCsEncode_win1255;
extern const CsEncodeTable kCsEncode_win1256;
extern const CsEncodeTable kCsEncode_win1257;
extern const CsEncodeTable kCsEncode_win1254;
extern const CsEncodeTable kCsEncode_iso8859_3;
extern const CsEncodeTable kCsEncode_iso8859_10;
extern const CsEncodeTable kCsEncode_iso8859_5;
extern const CsEncodeTable kCsEncode_koi8r;
extern const CsEncodeTable kCsEncode_win1251;
extern const CsEncodeTable kCsEncode_win874;
extern const CsEncodeTable kCsEncode_win1258;
extern const CsEncodeTable kCsEncode_viscii;

// Simple case mapping rows: kCsCaseRowIndex[high byte] selects a row (255 = no cased characters).
extern const uint8_t kCsCaseRowIndex[256];
extern const uint16_t kCsCaseUpper[CS_CASE_ROWS][256];
extern const uint16_t kCsCaseLower[CS_CASE_ROWS][256];

// Direct conversions inside single-byte groups: the byte of the same character, 0x100 = dropped.
extern const uint16_t kCsGroup_iso8859_4_to_win1257[256];
extern const uint16_t kCsGroup_win1257_to_iso8859_4[256];
extern const uint16_t kCsGroup_iso8859_2_to_win1250[256];
extern const uint16_t kCsGroup_win1250_to_iso8859_2[256];
extern const uint16_t kCsGroup_iso8859_5_to_win1251[256];
extern const uint16_t kCsGroup_win1251_to_iso8859_5[256];
extern const uint16_t kCsGroup_iso8859_5_to_koi8r[256];
extern const uint16_t kCsGroup_koi8r_to_iso8859_5[256];
extern const uint16_t kCsGroup_win1251_to_koi8r[256];
extern const uint16_t kCsGroup_koi8r_to_win1251[256];
extern const uint16_t kCsGroup_iso8859_7_to_win1253[256];
extern const uint16_t kCsGroup_win1253_to_iso8859_7[256];
extern const uint16_t kCsGroup_iso8859_6_to_win1256[256];
extern const uint16_t kCsGroup_win1256_to_iso8859_6[256];
extern const uint16_t kCsGroup_viscii_to_win1258[256];
extern const uint16_t kCsGroup_win1258_to_viscii[256];
