// Cutting engine text into characters without converting it: the scanners of the default charset
// and the Unicode forms, the character iterator, counting, measuring and copying of the
// well-formed part, and the ISO-2022 escape machinery.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"

void CsText_Init(CsText* text, const uint8_t* bytes, int32_t length, CharsetId id);

// The scanning operations of an id (the default entry for unknown ids).
const CharsetScanOps* Cs_ScanOps(CharsetId id);

// Scanners of the default charset and the Unicode forms.
void Cs_ScanSingleByte(const uint8_t* bytes, int32_t length, CharCell* cell, CharsetId id);
int32_t Cs_DefaultCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
void Cs_DefaultScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);
int32_t Cs_Utf8CharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
void Cs_Utf8ScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);
int32_t Cs_Utf16BeCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
int32_t Cs_Utf16LeCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
void Cs_Utf16BeScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);
void Cs_Utf16LeScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);
int32_t Cs_Ucs2BeCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
int32_t Cs_Ucs2LeCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
void Cs_Ucs2ScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);
void Cs_Ucs2LeScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);
int32_t Cs_Ucs4BeCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
int32_t Cs_Ucs4LeCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
void Cs_Ucs4BeScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);
void Cs_Ucs4LeScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);

// Character length and iteration.
int32_t Cs_CharLength(const uint8_t* bytes, int32_t length, CharsetId id);
void Cs_IterInit(const CsText* text, CsIter* iter);
void Cs_IterDecode(CsIter* iter);
int32_t Cs_IterNext(CsIter* iter, int32_t strict);
int32_t Cs_IterAdvance(CsIter* iter, int32_t n, int32_t* done, int32_t byChars, int32_t strict);

// Counting, measuring and copying.
int32_t CsText_CountChars(CsText* text);
int32_t Cs_CountChars(const uint8_t* bytes, int32_t length, CharsetId id);
int32_t Cs_Measure(const CsText* text, int32_t n, int32_t* chars, int32_t* bytes, int32_t byChars);
int32_t CsText_MeasureValid(const CsText* text, int32_t* chars);
int32_t Cs_MeasureValid(const uint8_t* bytes, int32_t length, int32_t* chars, CharsetId id);
int32_t Cs_CopyValid(const CsText* text, int32_t* consumed, uint8_t* dst);
int32_t Cs_CopySameCharset(uint8_t* dst, CsBytes* src, CharsetId id);
int32_t CsText_IsPrintableAscii(const CsText* text);

typedef int32_t (*CsCellPredicate)(const CharCell* cell, void* context);
int32_t Cs_ScanUntil(const CsText* text, CsCellPredicate predicate, void* context, int32_t strict);

struct CsSpan {
  int32_t offset;
  int32_t length;
};
int32_t Cs_CharBoundsBefore(const uint8_t* base, int32_t start, int32_t length, CharsetId id, CsSpan* out);

// One character of a charset into a cell (with a fresh ISO-2022 state); the absolute length.
int32_t Cs_ScanCell(CharCell* cell, const uint8_t* bytes, int32_t length, CharsetId id);

// ISO-2022.
void Iso2022_InitState(Iso2022State* state, CharsetId id);
void Iso2022_ScanChar(const uint8_t* bytes, int32_t length, CharCell* cell);
void Iso2022_ScanEscape(const uint8_t* bytes, int32_t length, CharCell* cell);
void Iso2022_BuildEscape(CharCell* cell);

// Character codes for scripts: a character's bytes read big-endian.
void Cs_DecodeContextInit(CsDecodeContext* ctx, CharsetId id);
int32_t Cs_ReadCharCode(uint32_t* code, const uint8_t* bytes, int32_t length, CsDecodeContext* ctx);
int32_t Cs_WriteCharCode(uint32_t code, uint8_t* out);

// Aliases used by other components.
inline int32_t Cs_ConvertCell(CharCell* cell, const uint8_t* bytes, int32_t length, CharsetId id) {
  return Cs_ScanCell(cell, bytes, length, id);
}
