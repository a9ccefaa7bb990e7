// The charset of a fetched style sheet, in the order of precedence of CSS 2.1: the "charset"
// parameter of the response's Content-Type, then a byte-order mark and an "@charset" rule at the very
// start of the body, then the charset the link named or the document's, and last UTF-8. A sheet whose
// charset is named but not supported (UTF-32 and UCS-4 forms, names no charset bears, a mark that
// contradicts the rule) is refused. The byte-level steps take plain byte ranges so that they can be
// checked on their own; the load-handle forms read a load's response.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "net/load_records.h"

// Encoding forms in which the first characters of a sheet are read.
enum : int32_t {
  UNIT_UCS4_1234 = 0,
  UNIT_UCS4_4321 = 1,
  UNIT_UCS4_2143 = 2,
  UNIT_UCS4_3412 = 3,
  UNIT_UTF8 = 4,
  UNIT_UTF16BE = 5,
  UNIT_UTF16LE = 6,
  UNIT_SINGLE_BYTE = 7,
};

constexpr int32_t SHEET_CHARSET_REFUSED = -1;
constexpr int32_t SHEET_CHARSET_UNDECIDED = -2;
constexpr int32_t SHEET_CHARSET_UTF8 = 35;
constexpr int32_t SHEET_CHARSET_UTF16BE = 36;
constexpr int32_t SHEET_CHARSET_UTF16LE = 37;
// The longest "@charset" name that is looked up.
constexpr int32_t SHEET_CHARSET_NAME_MAX = 50;

// The form of a byte-order mark at the start (forms 0 to 6, in table order) with its length, or -1.
int32_t Sub_DetectBom(const uint8_t* data, int32_t length, int32_t* markLength);
// The form the '@' patterns give (0, 1, 2, 3, 5, 6), else 7.
int32_t Sub_GuessUnitForm(const uint8_t* data, int32_t length);
// Reads one code unit of the form: the bytes it took (1, 2 or 4), or 0 when it cannot be read.
int32_t Sub_ReadCodeUnit(const uint8_t* data, int32_t length, int32_t form, uint32_t* unit);
// 1 when the text begins with exactly `@charset "` in code units of the form.
int32_t Sub_MatchCharsetRule(const uint8_t* data, int32_t length, int32_t form);
// The charset of the rule's name (after a match): an id, -1 refused or -2 malformed. markForm is the
// form of the mark that was found, or -1.
int32_t Sub_ParseCharsetRule(const uint8_t* data, int32_t length, int32_t form, int32_t markForm);
// A Unicode name from the header (UTF-16 or UTF-32) and the form of the mark found.
int32_t Sub_UnicodeCharsetForForm(int32_t form, int32_t utf32);
// The charset from the Content-Type value's parameters (the value without the header name).
int32_t Sub_HeaderValueCharset(const char* value, int32_t length, int32_t* utf16, int32_t* utf32);
// The body's own charset from its first bytes, given the header's UTF-16 and UTF-32 flags.
int32_t Sub_DetectCharsetBytes(const uint8_t* data, int32_t length, int32_t utf16, int32_t utf32);

// The load-handle forms.
int32_t Sub_SheetHeaderCharset(LoadHandle* load, int32_t* utf16, int32_t* utf32);
int32_t Sub_DetectSheetCharset(LoadHandle* load, int32_t utf16, int32_t utf32);
// The precedence as a whole: header, body, the fallback (the link's or document's charset word,
// -2 when neither named one), then UTF-8. -1 when the sheet is refused.
int32_t Sub_DecideSheetCharset(LoadHandle* load, int32_t fallback);
// The body received so far converted from the charset (negative: copied unchanged) into the
// target charset: a new NUL-terminated text handle, or 0 when memory runs out.
MemHandle Sub_ConvertBodyText(LoadHandle* load, int32_t charset, int32_t targetCharset);
