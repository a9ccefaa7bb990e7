// Charset-aware scans over a StrScan: the text's charset is given by id, so that a search never
// matches inside a multibyte character and a separator or pattern may come in a charset of its own.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_scan.h"

// Scan options: bit 0 scan mode 1, bit 1 mode 2 (else mode 3); bit 3 (sets) stop at the first
// member instead of the first non-member; bit 4 ignore case; bit 5 an incomplete character at the
// end is consumed as well.
enum : int32_t {
  CS_SCAN_MODE_BEFORE = 0x1,
  CS_SCAN_MODE_THROUGH = 0x2,
  CS_SCAN_TO_MEMBER = 0x8,
  CS_SCAN_IGNORE_CASE = 0x10,
  CS_SCAN_TAKE_INCOMPLETE = 0x20,
};

int32_t Cs_ScanToByte(StrScan* scan, CharsetId textId, const uint8_t* separator, int32_t separatorLength,
                      CharsetId separatorId, int32_t* count, int32_t options);
int32_t Cs_ScanToCharCode(StrScan* scan, uint32_t code, CharsetId id, int32_t mode, int32_t ignoreCase);
int32_t Cs_ScanToString(StrScan* scan, CharsetId textId, const uint8_t* pattern, int32_t patternLength,
                        CharsetId patternId, int32_t* count, int32_t options);
int32_t Cs_ScanToCStr(StrScan* scan, const char* pattern, CharsetId id, int32_t mode, int32_t ignoreCase);
int32_t Cs_ScanSet(StrScan* scan, CharsetId textId, const uint8_t* set, int32_t setLength, CharsetId setId,
                   int32_t* count, int32_t options);
void Cs_ScanRest(StrScan* scan, CharsetId id, int32_t mode, int32_t* count);

// Cursor moves by characters (or bytes): the bytes covered become the token.
int32_t Cs_CursorAdvanceEx(StrScan* scan, int32_t n, CharsetId id, int32_t byChars);
int32_t Cs_CursorAdvance(StrScan* scan, int32_t n, CharsetId id);
int32_t Cs_CursorAdvanceChars(StrScan* scan, int32_t n, CharsetId id);

// Alias used by other components.
inline int32_t Cs_ScanWhile(StrScan* scan, CharsetId textId, const uint8_t* set, int32_t setLength, CharsetId setId,
                            int32_t* count, int32_t options) {
  return Cs_ScanSet(scan, textId, set, setLength, setId, count, options);
}
inline int32_t Cs_EncodeCharCode(StrScan* scan, uint32_t code, CharsetId id, int32_t mode, int32_t ignoreCase) {
  return Cs_ScanToCharCode(scan, code, id, mode, ignoreCase);
}
