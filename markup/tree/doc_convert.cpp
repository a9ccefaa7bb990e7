// The document text converter: references, white-space rules and charset conversion.
#include "markup/tree/doc_convert.h"

#include <cstring>

#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "markup/tree/name_table.h"
#include "markup/xml/markup_scanner.h"

namespace {

// Turns text with character references into bytes of a target charset. Conv_DecodeText cuts the
// input at references: the plain stretches go through Conv_CopyText, the references through
// Conv_ExpandToken, which finds a code point or a declared entity's text. Both routines read and
// update whiteState, so white space can collapse across the border between text and reference, and
// the pieces must therefore be handled in input order. With a null output pointer the same path
// measures instead of writing. The remaining functions copy option templates and keep the bounded
// entity table.
int32_t PutUtf8(uint8_t* out, uint32_t code) {
  int32_t n;
  if (code < 0x80) {
    out[0] = static_cast<uint8_t>(code);
    n = 1;
  } else if (code < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    n = 2;
  } else if (code < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (code >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    n = 3;
  } else {
    out[0] = static_cast<uint8_t>(0xF0 | (code >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    n = 4;
  }
  return n;
}

// White space of the conversion rules: blank, tab, line feed and carriage return.
bool IsWhite(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }
// The four white-space bytes count whatever the options are. Another control, such as 0x01, is
// plain text unless CONV_OPT_BLANK_CONTROLS is set.
bool IsRuleByte(uint8_t b, uint32_t options) {
  return IsWhite(b) || (b < 0x20 && (options & CONV_OPT_BLANK_CONTROLS));
}

// Bytes from 0x80 up are accepted undecoded, so names with multi-byte characters are scanned
// whole.
bool IsNameStart(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':' || b >= 0x80;
}
bool IsNameByte(uint8_t b) { return IsNameStart(b) || (b >= '0' && b <= '9') || b == '-' || b == '.'; }

// The end of the reference that starts with "&" at i (behind its ";" when it has one), or -1 when
// no reference name follows.
int32_t ScanReference(const uint8_t* p, int32_t n, int32_t i) {
  int32_t j = i + 1;
  if (j < n && p[j] == '#') {
    j++;
    const bool hex = j < n && (p[j] == 'x' || p[j] == 'X');
    if (hex) j++;
    const int32_t digits = j;
    while (j < n && ((p[j] >= '0' && p[j] <= '9') ||
                     (hex && ((p[j] >= 'a' && p[j] <= 'f') || (p[j] >= 'A' && p[j] <= 'F')))))
      j++;
    // "&#;" and "&#x;" have no digits and are not references.
    if (j == digits) return -1;
  } else {
    if (j >= n || !IsNameStart(p[j])) return -1;
    while (j < n && IsNameByte(p[j])) j++;
  }
  // For "&lt;a" scanned from 0 the answer is 4, for "&lt a" it is 3. The caller looks at the byte
  // before the end to tell the two apart.
  return j < n && p[j] == ';' ? j + 1 : j;
}

// The byte a white-space or control byte becomes under the rules.
uint8_t RuleByte(uint8_t b, uint32_t options) {
  if (b == '\t') return (options & CONV_OPT_BLANK_BREAKS) && !(options & CONV_OPT_KEEP_TABS) ? ' ' : b;
  if (b == '\n' || b == '\r') return (options & CONV_OPT_BLANK_BREAKS) ? ' ' : b;
  if (b == ' ') return b;
  return (options & CONV_OPT_BLANK_CONTROLS) ? ' ' : b;
}

// Converts a run between charsets at out (null: measured); -6 when a stage buffer cannot be had.
int32_t ConvertRun(uint8_t* out, const uint8_t* run, int32_t length, int32_t from, int32_t to) {
  if (length <= 0) return 0;
  // Equal charsets, or a negative one on either side, mean the bytes pass through unchanged.
  if (from == to || from < 0 || to < 0) {
    if (out) std::memcpy(out, run, static_cast<size_t>(length));
    return length;
  }
  CsBytes src{run, length};
  const int32_t n = Cs_Convert(out, &src, to, from);
  return n < 0 ? CONV_ERR_NO_MEMORY : n;
}

}  // namespace

void Doc_InitParseConfig(CdataTemplate* templateRecord, void* owner) {
  // 72 is 64 + 8, collapsing plus blanked breaks. 384 is 256 + 128, the raw byte 160 plus kept
  // tabs.
  static const uint32_t kOptions[11] = {72, 0, 8, 384, 384, 0, 0, 0, 0, 0, 0};
  std::memcpy(templateRecord->options, kOptions, sizeof kOptions);
  templateRecord->owner = owner;
  templateRecord->encodeHook = nullptr;
}

void Doc_CopyParseConfig(CdataFormatter* converter, const CdataTemplate* templateRecord, void* owner) {
  // Zeroing everything first leaves the copy with no hooks, no entity table and a clear
  // whiteState. Only the options and the two pointers are filled in afterwards.
  std::memset(converter, 0, sizeof *converter);
  converter->templateRecord = templateRecord;
  std::memcpy(converter->options, templateRecord->options, sizeof converter->options);
  converter->options[0] &= ~CONV_OPT_ENTITY_TABLE;  // the table is the copy's own
  converter->owner = owner;
}

void Doc_SetConfigContext(CdataTemplate* record, void* value) { record->owner = value; }

int32_t Conv_EnableNameTable(CdataFormatter* converter) {
  converter->options[0] |= CONV_OPT_ENTITY_TABLE;
  return 1;
}

void Conv_FreeNameTable(CdataFormatter* converter) {
  if (DomNameTable* table = converter->entities) {
    // The table's contents go before the block that holds them. Pointer and counters are then
    // reset, so a second call finds nothing to free and a new table starts with its full bounds.
    Dom_FreeNameTable(table);
    Mem_Free(table);
  }
  converter->entities = nullptr;
  converter->entityCount = 0;
  converter->entityBytes = 0;
  converter->options[0] &= ~CONV_OPT_ENTITY_TABLE;
}

int32_t Conv_FindEntity(CdataFormatter* converter, uint8_t* out, const uint8_t* name, int32_t length,
                        uint32_t options) {
  if (!converter->entities || length < 1) return -1;
  const int32_t exact = (options & CONV_OPT_STRICT) && !(options & CONV_OPT_COPY_BAD) ? 1 : 0;
  int32_t textLength = 0;
  if (Dom_FindName(converter->entities, reinterpret_cast<const char*>(name), length, exact,
                   reinterpret_cast<char*>(out), &textLength) != 0)
    return -1;
  return textLength;
}

int32_t Conv_AddEntity(CdataFormatter* converter, const uint8_t* name, int32_t nameLength, const uint8_t* text,
                       int32_t textLength) {
  if (!(converter->options[0] & CONV_OPT_ENTITY_TABLE) || nameLength < 1 || textLength < 0) return 0;
  // The sum is made in 64 bits so that two large lengths cannot wrap around and slip under the
  // bound.
  const int64_t bytes = static_cast<int64_t>(nameLength) + textLength;
  // Names and texts both count towards the byte bound: with 262134 bytes kept, a declaration of 10
  // bytes still fits and one of 11 is refused.
  if (converter->entityCount >= CONV_MAX_ENTITIES || converter->entityBytes + bytes > CONV_MAX_ENTITY_BYTES)
    return 0;
  if (!converter->entities) {
    auto* table = static_cast<DomNameTable*>(Mem_Alloc(static_cast<int32_t>(sizeof(DomNameTable))));
    if (!table) return 0;
    // The block is stored in the converter only once it is initialised, so entities is either null
    // or a usable table.
    if (!Dom_InitNameTable(table)) {
      Mem_Free(table);
      return 0;
    }
    converter->entities = table;
  }
  int32_t known = 0;
  // The lookup is exact here whatever the options say, so names that differ only in case are
  // separate declarations.
  if (Dom_FindName(converter->entities, reinterpret_cast<const char*>(name), nameLength, 1, nullptr, &known) == 0)
    return 1;  // the first declaration binds
  const DomNameDecl declaration{reinterpret_cast<const char*>(name), nameLength, reinterpret_cast<const char*>(text),
                                textLength};
  if (Dom_AddName(converter->entities, &declaration) != 0) return 0;
  converter->entityCount++;
  converter->entityBytes += static_cast<int32_t>(bytes);
  return 1;
}

int32_t Conv_ResolveName(CdataFormatter* converter, const uint8_t* name, int32_t length, int32_t semicolon,
                         uint32_t* code, uint32_t options) {
  *code = 0;
  // This comes before any lookup, so under this option a numeric reference without its ";" is
  // refused as well.
  if (!semicolon && (options & CONV_OPT_NEED_SEMICOLON)) return 0;
  const int32_t exact = (options & CONV_OPT_STRICT) && !(options & CONV_OPT_COPY_BAD) ? 1 : 0;
  int32_t found = Xml_ResolveRefName(name, length, exact, code);
  // The hook is asked only after the scanner has failed, and not for numeric references.
  if (!found && converter->nameHook && !(length > 0 && name[0] == '#'))
    found = converter->nameHook(converter, name, length, semicolon, code);
  return found && (*code != 0 || (options & CONV_OPT_ZERO_OK)) ? 1 : 0;
}

int32_t Conv_EncodeCharCode(CdataFormatter* converter, uint8_t* out, uint32_t code, int32_t toCharset,
                            uint32_t options) {
  if (code == 0 && !(options & CONV_OPT_ZERO_OK)) return -1;
  // Surrogates and codes beyond the Unicode range stand for no character, so "&#xD800;" fails like
  // an unknown name.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  const CdataTemplate* templateRecord = converter->templateRecord;
  // The hook sees the code as it was referenced, before the mappings below change it.
  if (templateRecord && templateRecord->encodeHook) {
    const int32_t n = templateRecord->encodeHook(converter, out, code, toCharset, options);
    if (n > 0) return n;
  }
  uint8_t bytes[32];
  // A referenced control follows the same rules as a raw one: with CONV_OPT_BLANK_BREAKS, "&#10;"
  // comes out as a blank.
  if (code < 0x20 && code < 0x100 && IsRuleByte(static_cast<uint8_t>(code), options) &&
      (options & (CONV_OPT_BLANK_BREAKS | CONV_OPT_BLANK_CONTROLS))) {
    code = RuleByte(static_cast<uint8_t>(code), options);
  } else if (code == 160) {
    // A negative charset means UTF-8 output, hence the Unicode group. US-ASCII is tested
    // separately below because it has no code 160 whatever its group.
    const int32_t group = toCharset < 0 ? CS_GROUP_UNICODE : Cs_GroupOf(toCharset);
    if (options & CONV_OPT_BLANK_NBSP) {
      code = ' ';
    } else if ((group != CS_GROUP_WESTERN && group != CS_GROUP_UNICODE) || toCharset == CHARSET_US_ASCII) {
      if (!(options & CONV_OPT_RAW_NBSP)) {
        code = ' ';
      } else {
        // The byte is written directly, bypassing the conversion to the target charset.
        if (out) out[0] = 160;
        return 1;
      }
    }
  } else if (code >= 128 && code <= 159 && (options & CONV_OPT_WIN1252)) {
    // For example "&#150;" is read as windows-1252 byte 0x96 and becomes U+2013, the en dash.
    const int32_t mapped = Cs_CodeToUcs2(code, CHARSET_WINDOWS_1252);
    if (mapped > 0) code = static_cast<uint32_t>(mapped);  // the five undefined cells stay as they are
  }
  int32_t n;
  if (toCharset < 0 || toCharset == CHARSET_UTF_8) {
    n = PutUtf8(bytes, code);
  } else {
    // One UTF-16 unit, or the surrogate pair of a code beyond the first plane.
    uint8_t unit[4];
    int32_t units = 2;
    if (code > 0xFFFF) {
      // For U+1F600, v is 0xF600, which gives the pair 0xD83D and 0xDE00. The units are stored
      // high byte first to match the UTF-16BE source charset below.
      const uint32_t v = code - 0x10000;
      const uint32_t high = 0xD800 | (v >> 10), low = 0xDC00 | (v & 0x3FF);
      unit[0] = static_cast<uint8_t>(high >> 8), unit[1] = static_cast<uint8_t>(high);
      unit[2] = static_cast<uint8_t>(low >> 8), unit[3] = static_cast<uint8_t>(low);
      units = 4;
    } else {
      unit[0] = static_cast<uint8_t>(code >> 8), unit[1] = static_cast<uint8_t>(code);
    }
    CsBytes src{unit, units};
    n = Cs_Convert(bytes, &src, toCharset, CHARSET_UTF_16BE);
    // A code for which the target charset yields no bytes makes the reference fail instead of
    // silently disappearing.
    if (n <= 0 || n > static_cast<int32_t>(sizeof bytes)) return -1;
  }
  if (out) std::memcpy(out, bytes, static_cast<size_t>(n));
  return n;
}

int32_t Conv_ExpandReference(CdataFormatter* converter, uint8_t* out, const uint8_t* name, int32_t length,
                             int32_t semicolon, int32_t toCharset, uint32_t options) {
  if (converter->expansionHook) return converter->expansionHook(converter, out, name, length, semicolon, toCharset, options);
  return Conv_ExpandReferenceStandard(converter, out, name, length, semicolon, toCharset, options);
}

int32_t Conv_ExpandReferenceStandard(CdataFormatter* converter, uint8_t* out, const uint8_t* name, int32_t length,
                                     int32_t semicolon, int32_t toCharset, uint32_t options) {
  uint32_t code = 0;
  // A resolved code settles the matter, even when encoding it fails, so a declared entity cannot
  // replace a name the scanner or the name hook knows.
  if (Conv_ResolveName(converter, name, length, semicolon, &code, options))
    return Conv_EncodeCharCode(converter, out, code, toCharset, options);
  if (!(converter->options[0] & CONV_OPT_ENTITY_TABLE) || (length > 0 && name[0] == '#')) return -1;
  return Conv_FindEntity(converter, out, name, length, options);
}

int32_t Conv_ExpandToken(CdataFormatter* converter, uint8_t* out, int32_t written, const uint8_t* reference,
                         int32_t length, int32_t toCharset, uint32_t options) {
  const int32_t semicolon = length > 0 && reference[length - 1] == ';' ? 1 : 0;
  uint8_t* at = out ? out + written : nullptr;
  const int32_t n = Conv_ExpandReference(converter, at, reference, length - semicolon, semicolon, toCharset, options);
  if (n < 0) return n;
  // A single white-space byte joins the run before it.
  bool white = false;
  if (n == 1) {
    uint8_t byte = 0;
    // When measuring there is no output to look at, so a one-byte expansion is done again into a
    // local byte. Otherwise measuring and writing could collapse differently.
    if (at) byte = at[0];
    else Conv_ExpandReference(converter, &byte, reference, length - semicolon, semicolon, toCharset, options);
    white = IsWhite(byte);
  }
  // The byte may already stand at the output position, but returning 0 keeps the caller's count
  // where it was, so the next piece overwrites it.
  if (white && (options & CONV_OPT_COLLAPSE) && converter->whiteState) return 0;
  converter->whiteState = white ? 1 : 0;
  return n;
}

int32_t Conv_CopyText(CdataFormatter* converter, uint8_t* out, int32_t written, const uint8_t* run, int32_t length,
                      int32_t fromCharset, int32_t toCharset, uint32_t options) {
  uint8_t* at = out ? out + written : nullptr;
  // With none of these options set no byte needs individual treatment, and the run is converted in
  // one go.
  if (!(options & (CONV_OPT_BLANK_BREAKS | CONV_OPT_BLANK_CONTROLS | CONV_OPT_COLLAPSE))) {
    const int32_t n = ConvertRun(at, run, length, fromCharset, toCharset);
    if (n > 0) converter->whiteState = IsWhite(run[length - 1]) ? 1 : 0;
    return n;
  }
  int32_t total = 0;
  int32_t i = 0;
  // Rule bytes are handled one at a time and the stretches between them are converted whole. With
  // breaks blanked and collapsing on, "a \n b" starting from a clear whiteState gives "a b": the
  // first blank is written, the line feed and second blank are dropped.
  while (i < length) {
    if (IsRuleByte(run[i], options)) {
      if (!((options & CONV_OPT_COLLAPSE) && converter->whiteState)) {
        if (at) at[total] = RuleByte(run[i], options);
        total++;
      }
      converter->whiteState = 1;
      i++;
      continue;
    }
    const int32_t start = i;
    while (i < length && !IsRuleByte(run[i], options)) i++;
    const int32_t n = ConvertRun(at ? at + total : nullptr, run + start, i - start, fromCharset, toCharset);
    if (n < 0) return n;
    total += n;
    converter->whiteState = 0;
  }
  return total;
}

int32_t Conv_DecodeText(CdataFormatter* converter, uint8_t* out, const uint8_t* bytes, int32_t length,
                        int32_t fromCharset, int32_t toCharset, uint32_t options) {
  // Each call starts clear, so the first white space of a text is kept even when collapsing.
  converter->whiteState = 0;
  const bool fail = (options & CONV_OPT_STRICT) && !(options & CONV_OPT_COPY_BAD);
  int32_t written = 0;
  int32_t runStart = 0;
  // Converts the pending text from runStart up to end and advances written. It leaves runStart
  // alone, so the caller must move it before the next flush.
  const auto flush = [&](int32_t end) {
    const int32_t n = Conv_CopyText(converter, out, written, bytes + runStart, end - runStart, fromCharset,
                                    toCharset, options);
    if (n < 0) return n;
    written += n;
    return 0;
  };
  int32_t i = 0;
  while (i < length) {
    if (bytes[i] != '&') {
      i++;
      continue;
    }
    const int32_t end = ScanReference(bytes, length, i);
    bool malformed = end < 0;
    if (!malformed && bytes[end - 1] != ';' && (options & CONV_OPT_STRICT) && !(options & CONV_OPT_HTML_REFS))
      malformed = true;  // outside HTML a reference ends with ";"
    if (malformed) {
      if (fail) return CONV_ERR_MALFORMED;
      i++;  // the "&" stays in the text run
      continue;
    }
    // The text before the reference goes out first, which keeps the output in order and lets
    // whiteState reflect what precedes the reference.
    if (const int32_t n = flush(i); n < 0) return n;
    const int32_t expanded = Conv_ExpandToken(converter, out, written, bytes + i + 1, end - i - 1, toCharset, options);
    if (expanded >= 0) {
      written += expanded;
      runStart = i = end;
      continue;
    }
    if (fail) return CONV_ERR_MALFORMED;
    // The run restarts at the "&" while i skips past the name, so an unknown "&foo;" is copied
    // whole by the next flush and not scanned again.
    runStart = i;  // copied as text
    i = end;
  }
  // Writes the text after the last expanded reference, or the whole input when no reference was
  // expanded.
  if (const int32_t n = flush(length); n < 0) return n;
  return written;
}
