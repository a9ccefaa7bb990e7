// String scanning: a cursor over a counted byte string and the searches that move it.
//
// Every search stops at a match (or at the end when there is none), then sets the token and the
// cursor according to a scan mode. Nothing here allocates; a StrScan only points into the caller's
// bytes. Stateless apart from the caller's StrScan.
#pragma once

#include <cstdint>

struct StrScan {
  const char* cursor;      // next byte to examine
  int32_t remaining;       // bytes left from the cursor
  const char* tokenStart;  // start of the last token found
  int32_t tokenLength;
};

// How a search sets the token (which always starts at the old cursor) and moves the cursor.
enum ScanMode {
  SCAN_EMPTY = 0,    // empty token, cursor at the match
  SCAN_BEFORE = 1,   // token before the match, cursor past the match
  SCAN_THROUGH = 2,  // token up to and including the match, cursor past the match
  SCAN_UPTO = 3,     // token before the match, cursor at the match
};

// A quoted-string scan: a StrScan followed by the whole quoted string including its quotes.
struct StrScanQuoted {
  StrScan scan;
  const char* wholeStart;
  int32_t wholeLength;
};

inline void Str_ScanInit(StrScan* scan, const char* bytes, int32_t length) {
  scan->cursor = bytes;
  scan->remaining = length;
  scan->tokenStart = bytes;
  scan->tokenLength = 0;
}

int32_t Str_ScanSetResult(StrScan* scan, const char* match, int32_t remainingAtMatch, int32_t found,
                          int32_t matchLength, int32_t mode);

// The searches return 1 when found, 0 when the scan ran to the end.
int32_t Str_ScanToClass(StrScan* scan, uint32_t mask, int32_t mode);
int32_t Str_ScanToClassOrSet(StrScan* scan, uint32_t mask, int32_t mode, const char* set);
int32_t Str_ScanWhileClass(StrScan* scan, uint32_t mask, int32_t mode);
// The predicate has the shape of Str_IsDigitClass: non-zero while the scan goes on.
int32_t Str_ScanWhile(StrScan* scan, uint32_t (*predicate)(int32_t), int32_t mode);
int32_t Str_ScanToSet(StrScan* scan, const char* set, int32_t mode);
int32_t Str_ScanWhileSet(StrScan* scan, const char* set, int32_t mode);
int32_t Str_ScanToChar(StrScan* scan, uint8_t byte, int32_t mode);
int32_t Str_ScanToCharNoCase(StrScan* scan, uint8_t byte, int32_t mode);
int32_t Str_ScanToString(StrScan* scan, const char* text, int32_t mode);
int32_t Str_ScanToStringNoCase(StrScan* scan, const char* text, int32_t mode);
// A CR directly followed by LF is one match of 2 bytes.
int32_t Str_ScanToLineEnd(StrScan* scan, int32_t mode);

// Tokenisers: 1 with a token, or 0 with the cursor at the end and no token set.
int32_t Str_NextTokenByClass(StrScan* scan, uint32_t mask);
int32_t Str_NextTokenBySet(StrScan* scan, const char* set);
int32_t Str_NextRunInSet(StrScan* scan, const char* set);

// A quoted string at the cursor (' or "): 1 when closed, 0 when not quoted or not closed.
int32_t Str_ScanQuoted(StrScanQuoted* scan);

// Backward scans from the end of the remaining text; the cursor stays, the text shortens from its
// end.
int32_t Str_ScanBackSetResult(StrScan* scan, const char* match, int32_t before, int32_t found,
                              int32_t separatorLength, int32_t mode);
int32_t Str_ScanBackToChar(StrScan* scan, uint8_t byte, int32_t mode);
int32_t Str_ScanBackWhileClass(StrScan* scan, uint32_t mask, int32_t mode);
