// The Japanese charsets (scanners, conversions between Shift_JIS, EUC-JP and ISO-2022-JP, the
// Japanese group's convert and detect slots, the Shift_JIS user-defined area) and the double-byte
// CJK codecs, as the codec and group tables reach them.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_types.h"

// The counters of one Japanese detection candidate: {charset id, points, typical bytes, other bytes,
// invalid bytes}, the record shape the detectors share.
typedef CsDetectCounters JaDetectCounters;

// Japanese cell classes (beside the framework's 1 control and 2 ASCII).
enum : uint32_t {
  CS_CLASS_JA_DESIGNATION = 6,  // an ISO-2022 G0 designation escape
  CS_CLASS_JIS_KATAKANA = 20,    // half-width katakana
  CS_CLASS_JIS_DOUBLE = 21,      // a double-byte character
  CS_CLASS_EUCJP_THREE = 22,     // an EUC-JP three-byte character (lead 0x8F)
  CS_CLASS_SJIS_USER = 23,       // a Shift_JIS character of the user-defined rows (0xF0-0xF9)
  CS_CLASS_SJIS_EXTENSION = 24,  // a Shift_JIS character of the extension rows (0xFA-0xFC)
};

// ISO-2022-JP designations (word 0 of the Iso2022State while text is read or written).
enum : int32_t {
  CS_JIS_ASCII = 0,
  CS_JIS_ROMAN = 1,
  CS_JIS_KATAKANA = 2,
  CS_JIS_C6226 = 3,
  CS_JIS_X0208 = 4,
};

// Japanese scanners.
int32_t Cs_SjisCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
void Cs_SjisScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);
int32_t Cs_EucJpCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
void Cs_EucJpScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);
void Cs_Iso2022JpScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);

// One character between the three Japanese forms. A JIS cell (charset ISO-2022-JP) holds 7-bit
// JIS X 0208 codes, JIS X 0201 katakana codes or ASCII. The out cell's length is 0 when the
// character has no counterpart.
void Cs_JisCellToSjis(const CharCell* in, CharCell* out);
void Cs_EucJpCellToSjis(const CharCell* in, CharCell* out);
void Cs_JisCellToEucJp(const CharCell* in, CharCell* out);
void Cs_SjisCellToJis(const CharCell* in, CharCell* out);
void Cs_EucJpCellToJis(const CharCell* in, CharCell* out);
void Cs_SjisCellToEucJp(const CharCell* in, CharCell* out);

// Japanese group conversion and detection.
int32_t Cs_ConvertJapanese(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_DetectJapanese(const uint8_t* bytes, int32_t length, int32_t final, int32_t* confidence);

// The Shift_JIS user-defined rows and the private-use area U+E000-U+E757; -1 when outside.
int32_t Cs_SjisToUserArea(const uint8_t* bytes, int32_t length, CharsetId id);
int32_t Cs_UserAreaToSjis(uint32_t code, uint8_t* out, CharsetId id);

// Code-point mappings of the double-byte charsets: (bytes, length 1 or 2) to a code point or -1,
// and (code point, out two bytes) to the number of bytes written or -1.
int32_t Cs_SjisToUnicode(const uint8_t* bytes, int32_t length);
int32_t Cs_Big5ToUnicode(const uint8_t* bytes, int32_t length);
int32_t Cs_Big5HkscsToUnicode(const uint8_t* bytes, int32_t length);
int32_t Cs_GbkToUnicode(const uint8_t* bytes, int32_t length);
int32_t Cs_Gb18030ToUnicode(const uint8_t* bytes, int32_t length);
int32_t Cs_UhcToUnicode(const uint8_t* bytes, int32_t length);
int32_t Cs_SjisFromUnicode(uint32_t code, uint8_t* out);
int32_t Cs_UnicodeToBig5(uint32_t code, uint8_t* out);
int32_t Cs_UnicodeToBig5Hkscs(uint32_t code, uint8_t* out);
int32_t Cs_UnicodeToGbk(uint32_t code, uint8_t* out);
int32_t Cs_UnicodeToGb18030(uint32_t code, uint8_t* out);
int32_t Cs_UnicodeToUhc(uint32_t code, uint8_t* out);

// Double-byte codecs (CharsetCodec rows).
void Cs_SjisToUcs2Cell(const CharCell* cell, CharCell* out);
void Cs_Ucs2CellToSjis(const CharCell* cell, CharCell* out);
void Cs_EucJpToUcs2Cell(const CharCell* cell, CharCell* out);
void Cs_Ucs2CellToEucJp(const CharCell* cell, CharCell* out);
void Cs_UhcToUcs2Cell(const CharCell* cell, CharCell* out);
void Cs_Ucs2CellToEucKr(const CharCell* cell, CharCell* out);
void Cs_Ucs2CellToKsc5601(const CharCell* cell, CharCell* out);
void Cs_GbToUcs2Cell(const CharCell* cell, CharCell* out);
void Cs_Ucs2CellToGb2312(const CharCell* cell, CharCell* out);
void Cs_Ucs2CellToGbk(const CharCell* cell, CharCell* out);
void Cs_Ucs2CellToGb18030(const CharCell* cell, CharCell* out);
void Cs_Big5ToUcs2Cell(const CharCell* cell, CharCell* out);
void Cs_Ucs2CellToBig5(const CharCell* cell, CharCell* out);
void Cs_Big5HkscsToUcs2Cell(const CharCell* cell, CharCell* out);
void Cs_Ucs2CellToBig5Hkscs(const CharCell* cell, CharCell* out);
