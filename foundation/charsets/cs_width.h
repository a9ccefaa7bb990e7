// Folding of Japanese text between full-width and half-width forms: towards half width on
// Shift_JIS or EUC-JP bytes, towards full width (and composed voicing marks) on code points.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"

enum : int32_t {
  CS_HALF_WIDTH_SJIS = 1,
  CS_HALF_WIDTH_EUC_JP = 2,
};

// The half-width form of one Shift_JIS character; the out cell's length is 0 when it is dropped.
void Cs_SjisCellToHalfWidth(const CharCell* in, CharCell* out);
// Folds Shift_JIS (mode 1) or EUC-JP (mode 2) text to half width. Returns the bytes written (or
// needed, for a null destination); src->length receives the source bytes consumed.
int32_t Cs_JapaneseToHalfWidth(uint8_t* dst, CsBytes* src, int32_t mode);
// Half-width katakana to full width (voicing marks to the combining marks), full-width digits,
// small letters and hyphen to ASCII. The input is overwritten with the result too; returns 0.
int32_t Cs_FoldKanaWidth(int32_t count, uint32_t* codes, int32_t* outCount, uint32_t* out);
// Composes a kana with a following combining voiced or semi-voiced mark; returns 0.
int32_t Cs_ComposeKanaVoicing(int32_t count, const uint32_t* codes, int32_t* outCount, uint32_t* out);
