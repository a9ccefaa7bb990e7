// A lexical scanner for MIME header fields: folding white space, nested comments, quoted strings,
// domain literals, quoted pairs, atoms and dot-atoms, header lines with continuation lines, and
// parameters. Each scanner works on a StrScanQuoted: the scan (cursor, remaining, token) and a second
// span; it moves the cursor and sets the spans it describes.
//
// Every scanner takes `final` (no more input will follow the remaining bytes) and an options word
// (HDR_OPT_*). Results: HDR_DONE (spans set), HDR_MORE (the input ended before a decision and is not
// final: call again with more), HDR_NO_MATCH (no match or malformed). HDR_MORE never comes back for
// final input. Stateless; any thread.
#pragma once

#include <cstdint>

#include "foundation/text/str_scan.h"

enum : uint32_t {
  HDR_OPT_STRICT_BREAKS = 1,  // a lone CR or LF is an error
  HDR_OPT_HIGH_ENDS = 2,      // bytes from 0x80 up end tokens like controls
  HDR_OPT_URL_LIKE = 4,       // tokens also end at "?", "&", "="; comments and white space are kept
};

enum : int32_t {
  HDR_DONE = 0,
  HDR_MORE = 1,
  HDR_NO_MATCH = 2,
};

// Bracketed items and bodies (the `allowed` bits and the `kind` of Hdr_ScanBracketBody).
enum : int32_t {
  HDR_COMMENT = 2,
  HDR_QUOTED = 4,
  HDR_LITERAL = 8,
  HDR_UNSTRUCTURED = 16,
};

// Word masks of Hdr_ScanWord.
enum : int32_t {
  HDR_WORD_ATOM = 1,
  HDR_WORD_QUOTED = 4,
  HDR_WORD_LITERAL = 8,
  HDR_WORD_DOT_ATOM = 32,
};

// At the cursor: 2 for CR LF, 1 for a lone LF or a lone CR (a CR followed by any byte but LF is a lone
// one at once, final or not: no further input can change that); -2 at a CR that ends non-final input, or
// at the end of non-final input; -9 at the end of final input; -8 instead of 1 with strict line
// breaks; 0 when no line break is there. Does not move.
int32_t Hdr_LineBreakAt(const StrScanQuoted* scan, int32_t final, uint32_t options);
// Skips blanks, tabs and line breaks followed by a blank or tab; stops before any other line break.
int32_t Hdr_SkipFoldingSpace(StrScanQuoted* scan, int32_t final, uint32_t options);
// Skips folding space and comments until neither follows; nothing in URL-like mode.
int32_t Hdr_SkipCfws(StrScanQuoted* scan, int32_t final, uint32_t options);
// At an opener in `allowed` (quote, "(" or "[") scans the item past its closing character; token =
// the whole item. HDR_DONE with an empty token, not moving, when no allowed opener is there.
int32_t Hdr_ScanBracketed(StrScanQuoted* scan, int32_t final, uint32_t options, int32_t allowed);
// Scans the inside of an item of `kind` and stops before its closing character (for
// HDR_UNSTRUCTURED, before the line break that ends the logical line); token = the inside. A
// backslash takes the next byte literally unless that byte is a CR or LF.
int32_t Hdr_ScanBracketBody(StrScanQuoted* scan, int32_t final, uint32_t options, int32_t kind);
// A header value to the end of its logical line.
int32_t Hdr_ScanUnstructured(StrScanQuoted* scan, int32_t final, uint32_t options);
// One word of the `mask` with the comments and white space around it: token = the word, second
// span = the word with its surroundings.
int32_t Hdr_ScanWord(StrScanQuoted* scan, int32_t final, uint32_t options, int32_t mask);
// "name:" and its value to the end of the logical line, with the line break: token = value, second
// span = name. A line without a colon is skipped with its continuation lines (HDR_NO_MATCH).
int32_t Hdr_ScanHeaderField(StrScanQuoted* scan, int32_t final, uint32_t options);
// Moves to the next ";" and reads "name=value": second span = name, token = the value after "=" to
// the next ";" or the end. HDR_MORE (HDR_NO_MATCH when final) when no ";" follows or the parameter
// reaches the end of input that is not final, leaving the scan where it was; HDR_NO_MATCH when the
// name lacks its "=", leaving the scan past the name.
int32_t Hdr_ScanParameter(StrScanQuoted* scan, int32_t final, uint32_t options);
