// Operations that look at the characters of engine text whatever its charset: case change,
// comparison across charsets, white space and cased-character tests, a substring matcher that runs
// over text arriving in pieces, and the line-break classes.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"

// Comparison options.
enum : int32_t {
  CS_CMP_IGNORE_CASE = 0x1,
  CS_CMP_PREFIX = 0x2,
  CS_CMP_VIA_UCS2 = 0x10,
};

// Case.
void Cs_CellChangeCase(CharCell* cell, int32_t upper);
int32_t CsText_ChangeCase(const CsText* text, int32_t* endPos, uint8_t* dst, int32_t upper);
int32_t Cs_ChangeCase(const uint8_t* bytes, int32_t length, uint8_t* dst, CharsetId id, int32_t upper);
uint32_t Cs_Ucs2ChangeCase(uint32_t value, int32_t upper);
uint32_t Cs_CodeChangeCase(uint32_t code, int32_t upper, CharsetId id);
int32_t Cs_CaseDiffers(const uint8_t* bytes, int32_t length, CharsetId id);

// Comparison.
int32_t Cs_CompareCells(const CharCell* a, const CharCell* b, int32_t options);
int32_t Cs_CompareText(const uint8_t* a, int32_t aLength, CharsetId aId, const uint8_t* b, int32_t bLength,
                       CharsetId bId, int32_t* matched, int32_t options);
int32_t Cs_IsSpaceChar(const uint8_t* bytes, int32_t length, CharsetId id);

// Substring matcher.
enum : int32_t {
  CS_MATCH_BEGINS_WORD = 0x1,  // matcher flags
  CS_MATCH_ENDS_WORD = 0x2,
  CS_MATCH_OPT_IGNORE_CASE = 0x1,  // matcher options
  CS_MATCH_OPT_WHOLE_WORD = 0x2,
  CS_MATCH_SEED = 0x1,         // state flags
  CS_MATCH_PREV_WORD = 0x2,
  CS_MATCH_PENDING = 0x4,
};

struct CsMatcher {
  int32_t flags;
  int32_t options;
  int32_t* failure;       // entries words: longest proper border (bytes) at each pattern byte offset
  int32_t entries;
  int32_t* progress;      // entries words: text bytes of the partial match at each pattern offset
  const uint8_t* pattern;
  int32_t patternLength;
  CharsetId patternId;
  CsDecodeContext decode;  // the pattern charset's facts
};

struct CsMatchState {
  int32_t flags;
  int32_t patternOffset;  // bytes of the pattern matched so far
  int32_t endOffset;      // end of a complete match in the last piece
  int32_t partialBytes;   // text bytes of the current partial match (of the match, once complete)
};

int32_t Cs_MatcherInit(CsMatcher* matcher, int32_t n);
int32_t Cs_MatcherGrow(CsMatcher* matcher, int32_t n);
void Cs_MatcherFree(CsMatcher* matcher);
void Cs_MatchStateClear(CsMatchState* state);
int32_t Cs_MatcherCompile(CsMatcher* matcher, const uint8_t* pattern, int32_t length, CharsetId id, int32_t options);
int32_t Cs_MatcherFind(CsMatchState* state, CsMatcher* matcher, const uint8_t* text, int32_t length, CharsetId textId);

// Line-break classes.
enum : int32_t {
  CS_LB_SPACE = 1,
  CS_LB_ORDINARY = 2,
  CS_LB_NO_BREAK_BEFORE = 3,
  CS_LB_NO_BREAK_AFTER = 4,
  CS_LB_BREAK_BOTH = 5,
  CS_LB_CJK_NO_BREAK_BEFORE = 6,
  CS_LB_CJK_NO_BREAK_AFTER = 7,
};
int32_t Cs_LineBreakClass(const uint8_t* bytes, int32_t length, CharsetId id, int32_t strict);
