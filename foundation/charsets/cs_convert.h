// Conversion of engine text between charsets (copy, conversion inside a script group, or stages
// through the UCS-2 pivot), the cell converters of the Unicode group, and charset detection.
//
// Measure or write: with a null destination a conversion writes nothing and returns an upper
// bound of the bytes it would write. A negative result is a failure (CS_ERR_NO_MEMORY when a stage
// buffer cannot be had); nothing is then reported consumed.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"

enum : int32_t {
  CS_ERR_NO_MEMORY = -6,
};

// The table of script groups (17 rows).
const CharsetGroupOps* Cs_GroupOps(int32_t group);

// Converts src into the `to` charset; src->length receives the bytes consumed. An incomplete
// character at the end of src is left unconsumed for the caller to pass again with more text.
int32_t Cs_Convert(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_ConvertBuffer(uint8_t* dst, const uint8_t* bytes, int32_t length, CharsetId to, CharsetId from,
                         int32_t* consumed);
int32_t Cs_ConvertSameGroup(const CsText* text, int32_t* consumed, uint8_t* dst, CharsetId to);
int32_t Cs_ConvertCharByRegistry(const CsText* text, int32_t* consumed, uint8_t* dst, CharsetId to);
int32_t Cs_ConvertBufferEx(const CsText* text, int32_t* consumed, uint8_t* dst, CharsetId to,
                           const CharsetId* route, int32_t routeCount);
int32_t Cs_ConvertChar(const CsText* text, int32_t* consumed, uint8_t* dst, CharsetId to);
int32_t Cs_ConvertViaUnicode(const CsText* text, int32_t* consumed, uint8_t* dst, CharsetId to);
int32_t Cs_ConvertUnicodeGroupChars(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);

// The text in a charset that can be searched with the `to` charset's bytes: as it stands when the
// ids are equal, or when `to` keeps ASCII single bytes and the text is US-ASCII or printable ASCII;
// else converted into a new fixed block (*allocated, freed by the caller with Mem_Free). 0 only
// when the conversion cannot get its memory.
int32_t Cs_ToAsciiCompatible(CsBytes* out, const uint8_t* bytes, int32_t length, CharsetId to, CharsetId from,
                             void** allocated);

// Single characters and character codes.
int32_t Cs_CellToCharset(CharCell* cell, CharsetId to);
int32_t Cs_CodeToUcs2(uint32_t code, CharsetId id);
int32_t Cs_Ucs2ToCode(uint32_t value, CharsetId id);

// Cell converters inside the Unicode group (UCS-4 cells are id 40 or 41).
void Cs_Utf8ToUcs4(const CharCell* cell, CharCell* out);
void Cs_Utf16ToUcs4(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToUcs4(const CharCell* cell, CharCell* out);
void Cs_Ucs4ToUtf8(const CharCell* cell, CharCell* out);
void Cs_Ucs4ToUcs2(const CharCell* cell, CharCell* out, int32_t bigEndian);
void Cs_Ucs4ToUtf16(const CharCell* cell, CharCell* out, int32_t bigEndian);

// Codec rows of the Unicode forms.
void Cs_Utf8ToUcs2(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToUtf8(const CharCell* cell, CharCell* out);
void Cs_Utf16ToUcs2(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToUtf16Be(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToUtf16Le(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToUcs2Be(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToUcs2Le(const CharCell* cell, CharCell* out);
void Cs_Ucs4ToUcs2Be(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToUcs4Be(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToUcs4Le(const CharCell* cell, CharCell* out);

// Detection.
int32_t Cs_DetectInGroup(int32_t group, const uint8_t* bytes, int32_t length, int32_t final, int32_t* confidence);
int32_t Cs_GroupDetect(int32_t group, const uint8_t* bytes, int32_t length, int32_t final, int32_t* confidence);
int32_t Cs_DetectUnicode(const uint8_t* bytes, int32_t length, int32_t final, int32_t* confidence);
// Counters of a detector candidate: {charset id, points, first byte count, second byte count, invalid}.
struct CsDetectCounters {
  int32_t id;
  int32_t c1;
  int32_t c2;
  int32_t c3;
  int32_t c4;
};
int32_t Cs_DetectScore(const CsDetectCounters* counters);
