// Records shared by every part of the charset library: charset ids and rows, decoded characters,
// engine text and its iterator, and the per-charset operation tables.
#pragma once

#include <cstdint>

#include "foundation/text/keyword.h"

// A charset id: 0..41 name the known charsets; any other value selects the default row.
typedef int32_t CharsetId;

enum : int32_t {
  CHARSET_US_ASCII = 0,
  CHARSET_SHIFT_JIS = 1,
  CHARSET_EUC_JP = 2,
  CHARSET_ISO_2022_JP = 3,
  CHARSET_ISO_8859_1 = 4,
  CHARSET_ISO_8859_15 = 5,
  CHARSET_WINDOWS_1252 = 6,
  CHARSET_EUC_KR = 7,
  CHARSET_KS_C_5601_1987 = 8,
  CHARSET_GB2312 = 9,
  CHARSET_GBK = 10,
  CHARSET_GB18030 = 11,
  CHARSET_BIG5 = 12,
  CHARSET_BIG5_HKSCS = 13,
  CHARSET_ISO_8859_4 = 14,
  CHARSET_WINDOWS_1257 = 15,
  CHARSET_ISO_8859_2 = 16,
  CHARSET_WINDOWS_1250 = 17,
  CHARSET_ISO_8859_5 = 18,
  CHARSET_WINDOWS_1251 = 19,
  CHARSET_KOI8_R = 20,
  CHARSET_ISO_8859_7 = 21,
  CHARSET_WINDOWS_1253 = 22,
  CHARSET_ISO_8859_10 = 23,
  CHARSET_ISO_8859_3 = 24,
  CHARSET_WINDOWS_874 = 25,
  CHARSET_ISO_8859_9 = 26,
  CHARSET_WINDOWS_1254 = 27,
  CHARSET_ISO_8859_6 = 28,
  CHARSET_WINDOWS_1256 = 29,
  CHARSET_ISO_8859_8 = 30,
  CHARSET_ISO_8859_8_I = 31,
  CHARSET_WINDOWS_1255 = 32,
  CHARSET_VISCII = 33,
  CHARSET_WINDOWS_1258 = 34,
  CHARSET_UTF_8 = 35,
  CHARSET_UTF_16BE = 36,
  CHARSET_UTF_16LE = 37,
  CHARSET_UCS2_BE = 38,
  CHARSET_UCS2_LE = 39,
  CHARSET_UCS4_BE = 40,
  CHARSET_UCS4_LE = 41,
  CHARSET_COUNT = 42,
};

// Script groups: two charsets of one group convert without the UCS-2 pivot.
enum : int32_t {
  CS_GROUP_WESTERN = 0,
  CS_GROUP_JAPANESE = 1,
  CS_GROUP_KOREAN = 2,
  CS_GROUP_SIMPLIFIED_CHINESE = 3,
  CS_GROUP_TRADITIONAL_CHINESE = 4,
  CS_GROUP_BALTIC = 5,
  CS_GROUP_CENTRAL_EUROPEAN = 6,
  CS_GROUP_CYRILLIC = 7,
  CS_GROUP_GREEK = 8,
  CS_GROUP_NORDIC = 9,
  CS_GROUP_SOUTH_EUROPEAN = 10,
  CS_GROUP_THAI = 11,
  CS_GROUP_TURKISH = 12,
  CS_GROUP_ARABIC = 13,
  CS_GROUP_HEBREW = 14,
  CS_GROUP_VIETNAMESE = 15,
  CS_GROUP_UNICODE = 16,
  CS_GROUP_COUNT = 17,
};

// Charset row flags.
enum : uint8_t {
  CS_FLAG_STATEFUL = 0x1,   // escapes and shifts change the meaning of later bytes
  CS_FLAG_NOT_ASCII = 0x2,  // bytes below 0x80 are not always single ASCII characters
  CS_FLAG_MULTIBYTE = 0x4,  // informational only
};

// The value part of a charset row (16 bytes).
struct CharsetValue {
  int32_t group;        // script group, -1 in the default row
  uint8_t fixedWidth;   // bytes per character of a fixed-width charset; 0 = variable
  uint8_t maxBytes;     // most bytes of one character; 0 = unbounded (ISO-2022-JP)
  uint8_t codeUnit;     // bytes per code unit
  uint8_t flags;        // CS_FLAG_*
  uint32_t leadClass;   // byte class of a lead byte of a 2-byte character; 0 = no shortcut
  uint32_t trailClass;  // byte class of its trail byte
};

// A charset row in keyword-table form (28 bytes): the keyword row (name in the pool, hash chain,
// id, name length; the id is 0xFFFF in the default row) and the value.
struct CharsetInfo {
  KeywordRow row;
  CharsetValue value;
};

// A counted byte string that consumers advance: after a call the length word often holds the
// number of bytes consumed.
struct CsBytes {
  const uint8_t* bytes;
  int32_t length;
};

// One decoded character of engine text.
struct CharCell {
  int32_t charset;   // charset id of the bytes
  uint32_t cls;      // character class (CS_CLASS_* or a codec's own)
  int32_t kind;      // ISO-2022 set or escape code, else 0
  int32_t length;    // > 0 well-formed bytes; 0 incomplete or unmapped; -n ill-formed unit of n bytes
  uint8_t bytes[8];  // the character's bytes in order
};

// Cell classes.
enum : uint32_t {
  CS_CLASS_HIGH_NONE = 0,    // high byte of a charset that gives high bytes no class
  CS_CLASS_CONTROL = 1,
  CS_CLASS_ASCII = 2,
  CS_CLASS_ISO2022_TEXT = 3,
  CS_CLASS_C1 = 4,
  CS_CLASS_HIGH = 5,
  CS_CLASS_UTF8_SEQ = 11,
  CS_CLASS_UTF8_BOM = 12,
  CS_CLASS_UTF16_PAIR = 13,
  CS_CLASS_UCS2 = 14,
  CS_CLASS_UCS2_BOM = 15,
  CS_CLASS_UCS2_PRIVATE = 16,
  CS_CLASS_UCS4 = 17,
  CS_CLASS_UCS4_BOM = 18,
  CS_CLASS_UCS4_PRIVATE = 19,
  CS_CLASS_KSX1001 = 25,
  CS_CLASS_CP949_EXT = 26,
  CS_CLASS_GB2312 = 27,
  CS_CLASS_GBK_EXT = 28,
  CS_CLASS_GB18030_FOUR = 29,
  CS_CLASS_GBK_SINGLE = 30,
  CS_CLASS_BIG5_HKSCS = 31,
  CS_CLASS_BIG5_VENDOR = 32,
  CS_CLASS_VISCII_LETTER = 33,
};

// ISO-2022 scanning state (ten words); the Japanese codec keeps its designation in word 0.
struct Iso2022State {
  int32_t words[10];
};

// Per-charset scanning operations.
typedef void (*CsScanCharFn)(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);
typedef int32_t (*CsCharLengthFn)(const uint8_t* bytes, int32_t length, uint32_t* cls);

struct CharsetScanOps {
  CsScanCharFn scanChar;
  CsCharLengthFn charLength;  // may be null: one byte per character unless the lead/trail shortcut applies
};

// Engine text: bytes tagged with a charset row.
struct CsText {
  const uint8_t* bytes;
  int32_t length;
  int32_t count;            // cached character count, -1 = not yet counted
  const CharsetInfo* row;   // the default row for unknown ids
};

// The character iterator over a CsText of any charset.
struct CsIter {
  const CsText* text;
  int32_t pos;         // byte position
  int32_t index;       // character index
  int32_t curLen;      // -1 unknown, 0 end or incomplete, else the length at the position
  int32_t stateless;   // 1 unless the charset is stateful
  int32_t ascii;       // 1 when bytes below 0x80 are single ASCII characters
  uint32_t leadClass;
  uint32_t trailClass;
  CsCharLengthFn charLength;
  CsScanCharFn scanChar;
  uint32_t cls;        // class of the current character
  CharCell cell;       // the current character
  Iso2022State iso;
};

// The decoding facts that Cs_ReadCharCode needs.
struct CsDecodeContext {
  int32_t ascii;
  uint32_t leadClass;
  uint32_t trailClass;
  CsCharLengthFn charLength;
  uint32_t cls;  // out: class of the character read
};

// One character to and from UCS-2 cells.
typedef void (*CsCellFn)(const CharCell* in, CharCell* out);

struct CharsetCodec {
  CsCellFn toUcs2;
  CsCellFn fromUcs2;
  CharsetId decodingId;
  CharsetId encodingId;
};

// Whole-text conversion inside a script group, and detection of a group's charsets.
typedef int32_t (*CsGroupConvertFn)(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
typedef int32_t (*CsGroupDetectFn)(const uint8_t* bytes, int32_t length, int32_t final, int32_t* confidence);

struct CharsetGroupOps {
  CsGroupConvertFn convert;
  CsGroupDetectFn detect;
};
