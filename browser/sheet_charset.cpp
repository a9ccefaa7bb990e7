// The charset of a fetched style sheet and the conversion of its body (sheet_charset.h).
#include "browser/sheet_charset.h"

#include <cstring>

#include "foundation/charsets/cs_table.h"
#include "foundation/text/str_handle.h"
#include "urlmime/proto_text.h"

namespace {

// Decides which charset a fetched style sheet is in and converts its body to the charset the
// caller wants. Sub_DecideSheetCharset asks the Content-Type header first, then the body's bytes
// (byte order mark, then a leading @charset rule), then the caller's fallback, and ends at UTF-8.
// The utf16 and utf32 flags carry what the header said into the body check, since a plain UTF-16
// label leaves the byte order open. "Undecided" lets the next source answer, while "refused" ends
// the search. Sub_ConvertBodyText is a separate step that takes the charset as an argument.
struct MarkRow {
  int32_t form;
  uint8_t bytes[4];
  int32_t length;
};
// Tested in this order, so FF FE 00 00 is form 1 before FF FE is form 6.
constexpr MarkRow MARKS[] = {
    {UNIT_UCS4_1234, {0x00, 0x00, 0xFE, 0xFF}, 4}, {UNIT_UCS4_4321, {0xFF, 0xFE, 0x00, 0x00}, 4},
    {UNIT_UCS4_2143, {0x00, 0x00, 0xFF, 0xFE}, 4}, {UNIT_UCS4_3412, {0xFE, 0xFF, 0x00, 0x00}, 4},
    {UNIT_UTF8, {0xEF, 0xBB, 0xBF, 0}, 3},          {UNIT_UTF16BE, {0xFE, 0xFF, 0, 0}, 2},
    {UNIT_UTF16LE, {0xFF, 0xFE, 0, 0}, 2},
};
// How '@' begins a text without a mark, in the order 0, 1, 2, 3, 5, 6.
constexpr MarkRow AT_SIGNS[] = {
    {UNIT_UCS4_1234, {0x00, 0x00, 0x00, 0x40}, 4}, {UNIT_UCS4_4321, {0x40, 0x00, 0x00, 0x00}, 4},
    {UNIT_UCS4_2143, {0x00, 0x40, 0x00, 0x00}, 4}, {UNIT_UCS4_3412, {0x00, 0x00, 0x40, 0x00}, 4},
    {UNIT_UTF16BE, {0x00, 0x40, 0, 0}, 2},          {UNIT_UTF16LE, {0x40, 0x00, 0, 0}, 2},
};

// Matched exactly: lower case, one space, a double quote. The count below is in code units, so the
// same ten units fill 10 bytes in a single-byte form and 20 in UTF-16.
constexpr char RULE_START[] = "@charset \"";
constexpr int32_t RULE_START_UNITS = 10;

bool EqualsNoCase(const char* text, int32_t length, const char* name) {
  const int32_t n = static_cast<int32_t>(std::strlen(name));
  if (length != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    // Only ASCII letters are folded, by hand, so the result does not depend on the locale and
    // other bytes must match exactly.
    char a = text[i];
    char b = name[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

int32_t KnownCharset(const char* name, int32_t length) {
  const CharsetInfo* info = Cs_FindByName(name, length);
  return info != nullptr ? static_cast<int32_t>(info->row.id) : -1;
}

// The charset a mark's form stands for (forms 4, 5, 6), else -1.
int32_t MarkCharset(int32_t form) {
  switch (form) {
    case UNIT_UTF8: return SHEET_CHARSET_UTF8;
    case UNIT_UTF16BE: return SHEET_CHARSET_UTF16BE;
    case UNIT_UTF16LE: return SHEET_CHARSET_UTF16LE;
    default: return -1;
  }
}

}  // namespace

int32_t Sub_DetectBom(const uint8_t* data, int32_t length, int32_t* markLength) {
  // Cleared before any return, because Sub_DetectCharsetBytes adds it to the data pointer even
  // when there is no mark.
  if (markLength != nullptr) *markLength = 0;
  if (data == nullptr) return -1;
  for (const MarkRow& row : MARKS) {
    // The length test guards the memcmp and also affects the choice: the three bytes FF FE 00 are
    // too short for the four-byte row and end up as UTF-16LE with a mark of 2.
    if (length >= row.length && std::memcmp(data, row.bytes, static_cast<size_t>(row.length)) == 0) {
      if (markLength != nullptr) *markLength = row.length;
      return row.form;
    }
  }
  return -1;
}

// Looks only at how a leading '@' would be laid out: 40 00 63 00 fails the four-byte rows and
// gives UTF-16LE. Text that starts with anything else counts as single-byte, which is enough for
// looking for the rule.
int32_t Sub_GuessUnitForm(const uint8_t* data, int32_t length) {
  if (data == nullptr) return UNIT_SINGLE_BYTE;
  for (const MarkRow& row : AT_SIGNS) {
    if (length >= row.length && std::memcmp(data, row.bytes, static_cast<size_t>(row.length)) == 0) return row.form;
  }
  return UNIT_SINGLE_BYTE;
}

// Returns the bytes taken, or 0 when the form cannot be read or too few bytes are left; *unit is
// then untouched. UTF-8 is read byte by byte without decoding, which suffices for the ASCII rule.
int32_t Sub_ReadCodeUnit(const uint8_t* data, int32_t length, int32_t form, uint32_t* unit) {
  int32_t size;
  switch (form) {
    case UNIT_UCS4_1234:
    case UNIT_UCS4_4321: size = 4; break;
    case UNIT_UTF16BE:
    case UNIT_UTF16LE: size = 2; break;
    case UNIT_UTF8:
    case UNIT_SINGLE_BYTE: size = 1; break;
    // The mixed orders 2143 and 3412 land here, so a rule can never match in them.
    default: return 0;
  }
  if (data == nullptr || length < size) return 0;
  switch (form) {
    // Each byte is widened to unsigned before the shift; as an int, a first byte of 0x80 or more
    // would be shifted into the sign bit.
    case UNIT_UCS4_1234:
      *unit = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
      break;
    case UNIT_UCS4_4321:
      *unit = (uint32_t{data[3]} << 24) | (uint32_t{data[2]} << 16) | (uint32_t{data[1]} << 8) | data[0];
      break;
    case UNIT_UTF16BE: *unit = (uint32_t{data[0]} << 8) | data[1]; break;
    case UNIT_UTF16LE: *unit = (uint32_t{data[1]} << 8) | data[0]; break;
    default: *unit = data[0]; break;
  }
  return size;
}

int32_t Sub_MatchCharsetRule(const uint8_t* data, int32_t length, int32_t form) {
  int32_t at = 0;
  for (int32_t i = 0; i < RULE_START_UNITS; ++i) {
    uint32_t unit = 0;
    const int32_t took = Sub_ReadCodeUnit(data + at, length - at, form, &unit);
    // A text shorter than ten units ends here too, since the read then takes 0 bytes.
    if (took == 0 || unit != static_cast<uint8_t>(RULE_START[i])) return 0;
    at += took;
  }
  return 1;
}

// Expects text after the mark that Sub_MatchCharsetRule has accepted: the first loop steps over
// ten units without comparing them. A malformed rule is undecided, a well-formed one with an
// unusable name is refused.
int32_t Sub_ParseCharsetRule(const uint8_t* data, int32_t length, int32_t form, int32_t markForm) {
  // Skip the ten units of `@charset "`.
  int32_t at = 0;
  uint32_t unit = 0;
  for (int32_t i = 0; i < RULE_START_UNITS; ++i) {
    const int32_t took = Sub_ReadCodeUnit(data + at, length - at, form, &unit);
    if (took == 0) return SHEET_CHARSET_UNDECIDED;
    at += took;
  }
  const int32_t unitSize = Sub_ReadCodeUnit(data, length, form, &unit);
  char name[SHEET_CHARSET_NAME_MAX];
  int32_t nameLength = 0;
  for (;;) {
    const int32_t took = Sub_ReadCodeUnit(data + at, length - at, form, &unit);
    if (took == 0) return SHEET_CHARSET_UNDECIDED;
    at += took;
    if (unit == '"') break;
    // A unit of 256 or more would lose its upper bits when stored as a char.
    if (unit >= 256 || unit == '\r' || unit == '\n') return SHEET_CHARSET_UNDECIDED;
    // The closing quote and the ';' must still fit after every character of the name.
    if (length - at < 2 * unitSize) return SHEET_CHARSET_UNDECIDED;
    // Counting goes on past the buffer's end while storing stops. An overlong name is therefore
    // refused only once its quote and ';' have been seen; without them the rule stays undecided.
    if (nameLength < SHEET_CHARSET_NAME_MAX) name[nameLength] = static_cast<char>(unit);
    ++nameLength;
  }
  if (Sub_ReadCodeUnit(data + at, length - at, form, &unit) == 0 || unit != ';') return SHEET_CHARSET_UNDECIDED;
  if (nameLength > SHEET_CHARSET_NAME_MAX) return SHEET_CHARSET_REFUSED;
  // The name says nothing about byte order, so a UTF-16 mark supplies it: FF FE gives little
  // endian. A UTF-8 mark contradicts the name.
  if (EqualsNoCase(name, nameLength, "UTF-16")) {
    if (markForm == UNIT_UTF8) return SHEET_CHARSET_REFUSED;
    return markForm == UNIT_UTF16LE ? SHEET_CHARSET_UTF16LE : SHEET_CHARSET_UTF16BE;
  }
  const int32_t known = nameLength > 0 ? KnownCharset(name, nameLength) : -1;
  return known >= 0 ? known : SHEET_CHARSET_REFUSED;
}

// Used when the header named UTF-16 or UTF-32: only a UTF-16 mark can settle the order, and a
// UTF-8 or four-byte mark is a conflict.
int32_t Sub_UnicodeCharsetForForm(int32_t form, int32_t utf32) {
  if (utf32 != 0) return SHEET_CHARSET_REFUSED;
  if (form == UNIT_UTF16BE) return SHEET_CHARSET_UTF16BE;
  if (form == UNIT_UTF16LE) return SHEET_CHARSET_UTF16LE;
  return SHEET_CHARSET_REFUSED;
}

int32_t Sub_HeaderValueCharset(const char* value, int32_t length, int32_t* utf16, int32_t* utf32) {
  *utf16 = *utf32 = 0;
  if (value == nullptr || length <= 0) return SHEET_CHARSET_UNDECIDED;
  const char* p = static_cast<const char*>(std::memchr(value, ';', static_cast<size_t>(length)));
  if (p == nullptr) return SHEET_CHARSET_UNDECIDED;
  // The parameters through the header parameter scanner, as every Content-Type's are read: a
  // value quoted or bare, a ';' inside quotes separating nothing.
  MimeHeaderScanner params;
  // For "text/css;charset=utf-8" the length is 22 and the ';' is at 8, so the scanner gets the 13
  // characters after it.
  Mime_InitHeaderScanner(&params, p + 1, static_cast<int32_t>(value + length - p - 1));
  int32_t answer = SHEET_CHARSET_UNDECIDED;
  while (Mime_NextParam(&params)) {
    // Another parameter, or the name without '=': passed over.
    if (!EqualsNoCase(params.name, params.nameLength, "charset") ||
        !std::memchr(params.name, '=', static_cast<size_t>(params.value - params.name)))
      continue;
    const char* v = params.value;
    const int32_t valueLength = params.valueLength;
    // Only the flag is set and no charset is returned, so that the body's mark can still choose
    // the byte order.
    if (EqualsNoCase(v, valueLength, "UTF-16")) {
      *utf16 = 1;
      return answer;
    }
    if (EqualsNoCase(v, valueLength, "UTF-32") || EqualsNoCase(v, valueLength, "UTF-32BE") ||
        EqualsNoCase(v, valueLength, "UTF-32LE")) {
      *utf32 = 1;
      return SHEET_CHARSET_REFUSED;
    }
    const int32_t known = valueLength > 0 ? KnownCharset(v, valueLength) : -1;
    if (known >= 0) return known;
    // An unknown name does not end the scan: a later charset parameter with a known name still
    // wins, and the refusal stands only if none follows.
    answer = SHEET_CHARSET_REFUSED;
  }
  return answer;
}

int32_t Sub_DetectCharsetBytes(const uint8_t* data, int32_t length, int32_t utf16, int32_t utf32) {
  // Missing data becomes an empty text, so no mark is found and the pointer below is not advanced.
  if (data == nullptr || length < 0) length = 0;
  int32_t markLength = 0;
  const int32_t mark = Sub_DetectBom(data, length, &markLength);
  // With a header flag set the @charset rule is not looked at. For UTF-16, a mark FF FE gives
  // little endian, EF BB BF is refused, and no mark means big endian.
  if (utf16 != 0 || utf32 != 0) {
    if (mark >= 0) return Sub_UnicodeCharsetForForm(mark, utf32);
    return utf32 != 0 ? SHEET_CHARSET_REFUSED : SHEET_CHARSET_UTF16BE;
  }
  const uint8_t* text = data + markLength;
  const int32_t rest = length - markLength;
  const int32_t form = mark >= 0 ? mark : Sub_GuessUnitForm(text, rest);
  // Relies on the four UCS-4 forms having consecutive values.
  if (form >= UNIT_UCS4_1234 && form <= UNIT_UCS4_3412) return SHEET_CHARSET_REFUSED;
  if (Sub_MatchCharsetRule(text, rest, form)) {
    const int32_t rule = Sub_ParseCharsetRule(text, rest, form, mark);
    if (mark < 0) return rule;
    // Mark and rule must agree. FF FE followed by a rule naming "UTF-16" passes as little endian;
    // a rule that breaks off after its opening quote is refused here, though without a mark it
    // would be merely undecided.
    return rule == MarkCharset(mark) ? rule : SHEET_CHARSET_REFUSED;
  }
  if (mark >= 0) return MarkCharset(mark);
  return SHEET_CHARSET_UNDECIDED;
}

int32_t Sub_SheetHeaderCharset(LoadHandle* load, int32_t* utf16, int32_t* utf32) {
  *utf16 = *utf32 = 0;
  LoadEntry* entry = load != nullptr ? load->entry : nullptr;
  LoadSpan span = {};
  if (entry == nullptr || !Req_FindResponseHeader(entry, "Content-Type", 12, &span)) return SHEET_CHARSET_UNDECIDED;
  MemHandle headers = entry->response->headerText;
  const char* text = static_cast<const char*>(Mem_Lock(headers));
  // The span is an offset into the header text, which stays locked while the value is scanned in
  // place; only a number and the two flags outlive the lock.
  const int32_t charset = Sub_HeaderValueCharset(text + span.offset, span.length, utf16, utf32);
  Mem_Unlock(headers);
  return charset;
}

int32_t Sub_DetectSheetCharset(LoadHandle* load, int32_t utf16, int32_t utf32) {
  int32_t received = 0;
  const bool has = load != nullptr && load->entry != nullptr && load->entry->response != nullptr;
  const uint8_t* body = has ? Req_LockResponseBody(load, &received) : nullptr;
  // Runs even without a body, because the header's flags alone can give an answer.
  const int32_t charset = Sub_DetectCharsetBytes(body, body != nullptr ? received : 0, utf16, utf32);
  if (body != nullptr) Req_UnlockBody(load);
  return charset;
}

int32_t Sub_DecideSheetCharset(LoadHandle* load, int32_t fallback) {
  int32_t utf16 = 0;
  int32_t utf32 = 0;
  int32_t charset = Sub_SheetHeaderCharset(load, &utf16, &utf32);
  // A refusal skips this and both defaults below, so the caller receives it unchanged.
  if (charset == SHEET_CHARSET_UNDECIDED) charset = Sub_DetectSheetCharset(load, utf16, utf32);
  if (charset == SHEET_CHARSET_UNDECIDED) charset = fallback;
  if (charset == SHEET_CHARSET_UNDECIDED) charset = SHEET_CHARSET_UTF8;
  return charset;
}

// The caller owns the returned handle; null means that a string or buffer step failed. A load
// without a response or received bytes is no failure and gives a handle with nothing appended.
MemHandle Sub_ConvertBodyText(LoadHandle* load, int32_t charset, int32_t targetCharset) {
  MemHandle text = Str_NewHandle("", 0, 0);
  if (text == nullptr) return nullptr;
  int32_t received = 0;
  const bool has = load != nullptr && load->entry != nullptr && load->entry->response != nullptr;
  const uint8_t* body = has ? Req_LockResponseBody(load, &received) : nullptr;
  BufCursor cursor;
  int32_t ok = Buf_Begin(text, &cursor, 0);
  if (ok && body != nullptr && received > 0) {
    const char* bytes = reinterpret_cast<const char*>(body);
    // A negative charset means no conversion: the received bytes are copied as they are.
    if (charset < 0) {
      ok = Buf_AppendBytes(text, &cursor, bytes, received);
    } else {
      int32_t appended = 0;
      ok = Buf_AppendConverted(text, &cursor, bytes, received, targetCharset, charset, &appended);
    }
  }
  // The body may be unlocked only after the append, which reads straight from it. Success and
  // failure both pass through here, so the lock is released and the buffer ended before the handle
  // is freed or returned.
  if (body != nullptr) Req_UnlockBody(load);
  Buf_End(text, &cursor);
  if (!ok) {
    Mem_FreeHandle(text);
    return nullptr;
  }
  return text;
}
