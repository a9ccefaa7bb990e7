// The WAP binary XML decoder (see wbxml_decoder.h).
#include "markup/xml/wbxml_decoder.h"

#include <cstring>

#include "foundation/charsets/cs_table.h"
#include "foundation/charsets/cs_types.h"
#include "foundation/containers/mem_window.h"
#include "foundation/text/str_handle.h"

namespace {

// Global tokens.
enum : uint8_t {
  // This value doubles as a prefix: it announces a page byte and the token that page applies to,
  // so the readers below ask for three bytes before they act on it.
  kSwitchPage = 0x00,
  kEnd = 0x01,
  kEntity = 0x02,
  kStrI = 0x03,
  // ReadTag compares this with the low six bits of a tag byte, so 0x04, 0x44, 0x84 and 0xC4 are
  // all literal tags. In an attribute list the whole byte has to be 0x04.
  kLiteral = 0x04,
  kPi = 0x43,
  kStrT = 0x83,
  kOpaque = 0xC3,
};

// The longest mb_u_int32: five groups of seven bits, the first holding at most four.
constexpr int32_t kMbUintBytes = 5;

// The formal public identifiers of the header's public-id codes 2 to 14.
const char* const kPublicIds[] = {
    "-//WAPFORUM//DTD WML 1.0//EN",   "-//WAPFORUM//DTD WTA 1.0//EN",     "-//WAPFORUM//DTD WML 1.1//EN",
    "-//WAPFORUM//DTD SI 1.0//EN",    "-//WAPFORUM//DTD SL 1.0//EN",      "-//WAPFORUM//DTD CO 1.0//EN",
    "-//WAPFORUM//DTD CHANNEL 1.1//EN", "-//WAPFORUM//DTD WML 1.2//EN",   "-//WAPFORUM//DTD WML 1.3//EN",
    "-//WAPFORUM//DTD PROV 1.0//EN",  "-//WAPFORUM//DTD WTA-WML 1.2//EN", "-//WAPFORUM//DTD EMN 1.0//EN",
    "-//OMA//DTD DRMREL 1.0//EN",
};
// Code 2 maps to index 0 and code 14 to index 12, the last of the 13 entries. Code 0 is handled
// apart, since a string-table offset follows it.
constexpr uint32_t kFirstPublicIdCode = 2;
constexpr uint32_t kPublicIdCount = sizeof kPublicIds / sizeof kPublicIds[0];

// The cast holds because the ParserObject is the first member of WbxmlDecoder; it has to stay
// first.
WbxmlDecoder* DecoderOf(ParserObject* object) { return reinterpret_cast<WbxmlDecoder*>(object); }

// A read position over the unread input.
struct Cursor {
  // The cursor moves over its own copy of the position. The input's window is left alone until
  // SourceStep advances it, so an attempt that runs short can be repeated from the same byte.
  const uint8_t* base;
  int32_t length;
  int32_t at;
  int32_t Left() const { return length - at; }
};

// The count is 64 bits wide so that an unsigned length from the input cannot turn negative:
// 0xFFFFFFFF stays 4294967295 and answers WBXML_MORE.
int32_t Need(const Cursor& c, int64_t bytes) { return c.Left() >= bytes ? WBXML_TOKEN : WBXML_MORE; }

// The cursor moves only on success, so a caller that gets WBXML_MORE has lost nothing.
int32_t ReadMbUint(Cursor* c, uint32_t* value) {
  const int32_t left = c->Left();
  const uint8_t* p = c->base + c->at;
  const int32_t used = Strm_ReadMbUint(p, left < kMbUintBytes ? left : kMbUintBytes, value);
  // With five bytes at hand and still no last group, more input cannot complete the integer. With
  // fewer, it may.
  if (used < 0) return left >= kMbUintBytes ? WBXML_MALFORMED : WBXML_MORE;
  // Five groups hold 35 bits, so the first may carry just four: 8F FF FF FF 7F is 0xFFFFFFFF,
  // while 90 80 80 80 00 would need a 33rd bit.
  if (used == kMbUintBytes && (p[0] & 0x7F) > 0x0F) return WBXML_MALFORMED;
  c->at += used;
  return WBXML_TOKEN;
}

// The bytes up to a terminator of width bytes, searched character by character from bytes[0]:
// the string's length without the terminator, or -1 when none lies inside length.
int32_t TerminatedLength(const uint8_t* bytes, int64_t length, int32_t width) {
  // Stepping by width keeps the search on character boundaries. In 41 00 00 00 with width 2 the
  // terminator is found at 2, where a search byte by byte would stop at 1. An odd byte at the end
  // is not looked at.
  for (int64_t i = 0; i + width <= length; i += width) {
    if (bytes[i] == 0 && (width == 1 || bytes[i + 1] == 0)) return static_cast<int32_t>(i);
  }
  return -1;
}

// An inline string and its terminator (which the cursor passes).
int32_t ReadInline(Cursor* c, int32_t width, const uint8_t** bytes, int32_t* length) {
  const int32_t found = TerminatedLength(c->base + c->at, c->Left(), width);
  // A missing terminator may still arrive, so this is not malformed yet; FeedSlot makes it so when
  // the input is final.
  if (found < 0) return WBXML_MORE;
  *bytes = c->base + c->at;
  *length = found;
  c->at += found + width;
  return WBXML_TOKEN;
}

// Accepts 0x40 to 0x42, 0x80 to 0x82 and 0xC0 to 0xC2. The neighbours 0x43, 0x83 and 0xC3 are kPi,
// kStrT and kOpaque, which the limit of 3 keeps out.
bool IsExtension(uint8_t b) { return (b & 0xC0) != 0 && (b & 0x3F) < 3; }

// The string is looked up just to prove that the offset is good. The token carries the offset
// rather than the address, because the table's block can move; users call Wbxml_TableString again
// when they need the text.
int32_t ReadTableRef(WbxmlDecoder* d, Cursor* c, uint32_t* offset) {
  const int32_t status = ReadMbUint(c, offset);
  if (status != WBXML_TOKEN) return status;
  const uint8_t* bytes;
  int32_t length;
  return Wbxml_TableString(d, *offset, &bytes, &length) ? WBXML_TOKEN : WBXML_MALFORMED;
}

// The extension token at the cursor (its byte is an extension byte).
int32_t ReadExtension(WbxmlDecoder* d, Cursor* c, int32_t page, WbxmlExtWords* words, int32_t* type) {
  const uint8_t b = c->base[c->at++];
  *words = WbxmlExtWords{page, b & 0x3, nullptr, 0, 0};
  // The top two bits choose the operand: 0x41 is followed by an inline string, 0x81 by a table
  // offset, and 0xC1 by nothing, its own byte becoming the value.
  switch (b & 0xC0) {
    case 0x40: *type = WBXML_EXT_I; return ReadInline(c, d->terminator, &words->bytes, &words->length);
    case 0x80: *type = WBXML_EXT_T; return ReadTableRef(d, c, &words->value);
    default: *type = WBXML_EXT; words->value = b; return WBXML_TOKEN;
  }
}

// One token of an attribute list at the cursor, with a SWITCH_PAGE in front; the token's start is
// the cursor's position on entry. first: the list's first token, which must not be a value.
int32_t ReadAttrToken(WbxmlDecoder* d, Cursor* c, int32_t* page, WbxmlToken* token, bool first) {
  // Taken before a page switch is passed, so that the record covers it: 00 01 05 is one token of
  // length 3.
  const int32_t start = c->at;
  int32_t status = Need(*c, 1);
  if (status != WBXML_TOKEN) return status;
  if (c->base[c->at] == kSwitchPage) {
    // Switch, page and token byte must be present together, so a page change is not reported
    // without the token it belongs to.
    if ((status = Need(*c, 3)) != WBXML_TOKEN) return status;
    *page = c->base[c->at + 1];
    c->at += 2;
  }
  const uint8_t b = c->base[c->at];
  // A list opens with an attribute's name, so 0x85 in first place is malformed. An END in first
  // place passes and makes the list empty.
  if (first && b > 0x7F) return WBXML_MALFORMED;
  // ReadAttrList reuses one token for a whole list, so words of the previous item must not show
  // through the union.
  std::memset(&token->words, 0, sizeof token->words);
  c->at++;
  int32_t type;
  switch (b) {
    case kEnd: type = WBXML_END; break;
    case kEntity: type = WBXML_ENTITY; status = ReadMbUint(c, &token->words.entity.code); break;
    case kStrI: type = WBXML_STR_I; status = ReadInline(c, d->terminator, &token->words.data.bytes, &token->words.data.length); break;
    case kStrT: type = WBXML_STR_T; status = ReadTableRef(d, c, &token->words.table.offset); break;
    case kLiteral:
      type = WBXML_LITERAL_ATTR;
      token->words.attribute.page = *page;
      status = ReadTableRef(d, c, &token->words.attribute.code);
      break;
    case kOpaque: {
      type = WBXML_OPAQUE;
      uint32_t length = 0;
      status = ReadMbUint(c, &length);
      // Checked before the casts below: once the bytes are known to be in the window, the length
      // fits in an int32_t.
      if (status == WBXML_TOKEN) status = Need(*c, length);
      if (status == WBXML_TOKEN) {
        token->words.data = WbxmlDataWords{c->base + c->at, static_cast<int32_t>(length)};
        c->at += static_cast<int32_t>(length);
      }
      break;
    }
    default:
      if (IsExtension(b)) {
        // ReadExtension reads the token byte itself, so the cursor goes back onto it.
        c->at--;
        status = ReadExtension(d, c, *page, &token->words.extension, &type);
      } else {
        // Bit 0x80 separates names from values: 0x05 starts an attribute, 0x85 is part of a value.
        type = b < 0x80 ? WBXML_ATTR_START : WBXML_ATTR_VALUE;
        token->words.attribute = WbxmlAttrWords{*page, b};
      }
      break;
  }
  // The record is filled in even when an operand failed to read, so callers must test the status
  // before they use the token.
  token->record.kind = type;
  token->record.start = c->base + start;
  token->record.length = c->at - start;
  return status;
}

// An attribute list up to and including its END.
int32_t ReadAttrList(WbxmlDecoder* d, Cursor* c, int32_t* page) {
  // A scratch token: the list is walked to find its END and to follow its page switches. The items
  // are read again later, through Wbxml_ReadAttribute.
  WbxmlToken item;
  for (bool first = true;; first = false) {
    const int32_t status = ReadAttrToken(d, c, page, &item, first);
    if (status != WBXML_TOKEN) return status;
    if (item.record.kind == WBXML_END) return WBXML_TOKEN;
  }
}

// The tag at the cursor.
int32_t ReadTag(WbxmlDecoder* d, Cursor* c, int32_t tagPage, int32_t* attrPage, WbxmlToken* token) {
  const uint8_t b = c->base[c->at++];
  WbxmlTagWords& words = token->words.tag;
  // The byte splits into the code (low six bits), 0x40 for content and 0x80 for attributes: 0xC5
  // is tag 5 with both.
  words.code = b & 0x3F;
  // Packed before the list is read, since ReadAttrList may change the attribute page. Tag page 1
  // with attribute page 2 gives 0x00020001.
  words.pages = static_cast<uint32_t>(tagPage & 0xFFFF) | static_cast<uint32_t>(*attrPage & 0xFFFF) << 16;
  words.hasContent = (b & 0x40) != 0;
  token->record.kind = WBXML_TAG;
  int32_t status = WBXML_TOKEN;
  if (words.code == kLiteral) {
    token->record.kind = WBXML_LITERAL_TAG;
    if ((status = ReadTableRef(d, c, &words.code)) != WBXML_TOKEN) return status;
  }
  // Without this bit the attribute words stay null and 0, as FeedSlot cleared them.
  if (b & 0x80) {
    const int32_t listStart = c->at;
    if ((status = ReadAttrList(d, c, attrPage)) != WBXML_TOKEN) return status;
    words.attributes = c->base + listStart;
    words.attributesLength = c->at - listStart;
  }
  return WBXML_TOKEN;
}

// The body token at the cursor. The code pages change only when the token is whole. Strings,
// entities, opaque data and extensions read as they do in attribute lists, on the tag page.
int32_t ReadBody(WbxmlDecoder* d, Cursor* c, WbxmlToken* token) {
  // Page changes are made on copies. An incomplete token is decoded again from its first byte on
  // the next feed, which must start from the pages this one started from.
  int32_t tagPage = d->tagPage, attrPage = d->attributePage;
  int32_t status = Need(*c, 1);
  if (status != WBXML_TOKEN) return status;
  const uint8_t b = c->base[0];
  if (b == kSwitchPage) {
    if ((status = Need(*c, 3)) != WBXML_TOKEN) return status;
    // An extension keeps its page switch, which ReadAttrToken reads for itself. Before a tag the
    // switch is passed here, as ReadTag expects the cursor on the tag byte.
    if (IsExtension(c->base[2])) {
      status = ReadAttrToken(d, c, &tagPage, token, false);
    } else {
      tagPage = c->base[1];
      c->at = 2;
      status = ReadTag(d, c, tagPage, &attrPage, token);
    }
  } else if (b == kPi) {
    token->record.kind = WBXML_PI;
    c->at = 1;
    // The page at the list's start, which a reader of the stored bytes needs to begin with; the
    // list itself may switch to another.
    token->words.pi.page = attrPage;
    status = ReadAttrList(d, c, &attrPage);
    token->words.pi.attributes = c->base + 1;
    token->words.pi.attributesLength = c->at - 1;
  } else if (b == kEnd || b == kEntity || b == kStrI || b == kStrT || b == kOpaque || IsExtension(b)) {
    // Here the page handed over is the tag page, and first is false because body tokens such as
    // 0x83 lie above 0x7F.
    status = ReadAttrToken(d, c, &tagPage, token, false);
  } else {
    status = ReadTag(d, c, tagPage, &attrPage, token);
  }
  if (status != WBXML_TOKEN) return status;
  d->tagPage = tagPage;
  d->attributePage = attrPage;
  return WBXML_TOKEN;
}

// Wbxml_TableString supplies the check and the length, but it unlocks the table before it returns,
// so the address is worked out afresh under a lock held across the interning.
int32_t InternTableString(WbxmlDecoder* d, uint32_t offset, Atom* out) {
  const uint8_t* bytes;
  int32_t length;
  if (!Wbxml_TableString(d, offset, &bytes, &length)) return WBXML_MALFORMED;
  // The table stays where it is while the atom is made.
  bytes = static_cast<const uint8_t*>(Mem_Lock(d->strings.bytes)) + offset;
  *out = Atom_Intern(reinterpret_cast<const char*>(bytes), length, 0);
  Mem_Unlock(d->strings.bytes);
  return *out ? WBXML_TOKEN : WBXML_NO_MEMORY;
}

// The header; the decoder takes its values only once the whole header is at hand.
int32_t ReadHeader(WbxmlDecoder* d, Cursor* c, WbxmlToken* token) {
  int32_t status = Need(*c, 1);
  if (status != WBXML_TOKEN) return status;
  const uint8_t version = c->base[c->at++];
  uint32_t code = 0, idOffset = 0, mib = 0, tableLength = 0;
  if ((status = ReadMbUint(c, &code)) != WBXML_TOKEN) return status;
  if (code == 0 && (status = ReadMbUint(c, &idOffset)) != WBXML_TOKEN) return status;
  if ((status = ReadMbUint(c, &mib)) != WBXML_TOKEN) return status;
  if ((status = ReadMbUint(c, &tableLength)) != WBXML_TOKEN) return status;
  // The whole string table has to be in the window at once; until then nothing is stored and the
  // header is read again from its first byte.
  if ((status = Need(*c, tableLength)) != WBXML_TOKEN) return status;
  // This and the tests below take a value only while the field still holds what InitSlot put
  // there, so one that is already set is kept.
  if (d->versionMajor == -1) {
    // The version byte 0x03 becomes 1.3.
    d->versionMajor = (version >> 4) + 1;
    d->versionMinor = version & 0x0F;
  }
  if (d->charset == -2) {
    // A number that does not fit in an int32_t is treated as an unknown charset without a lookup.
    d->charset = mib > 0x7FFFFFFFu ? -1 : Cs_IdFromMibEnum(static_cast<int32_t>(mib));
    d->terminator = d->charset == CHARSET_UTF_16BE || d->charset == CHARSET_UTF_16LE ? 2 : 1;
  }
  if (!d->strings.bytes) {
    d->strings.bytes = Str_NewHandle(reinterpret_cast<const char*>(c->base + c->at), static_cast<int32_t>(tableLength), 0);
    if (!d->strings.bytes) return WBXML_NO_MEMORY;
    d->strings.length = static_cast<int32_t>(tableLength);
    d->strings.charset = d->charset;
    d->strings.terminator = d->terminator;
  }
  c->at += static_cast<int32_t>(tableLength);
  d->publicIdCode = code;
  if (!d->publicId) {
    // The offset can be resolved only now that the table has been stored.
    if (code == 0) {
      if ((status = InternTableString(d, idOffset, &d->publicId)) != WBXML_TOKEN) return status;
    } else {
      // For code 1 the subtraction wraps round to a huge index; the test of the code itself on the
      // next line keeps it out of the array.
      const uint32_t index = code - kFirstPublicIdCode;
      const char* text = code >= kFirstPublicIdCode && index < kPublicIdCount ? kPublicIds[index] : "";
      d->publicId = Atom_InternCStr(text);
      if (!d->publicId) return WBXML_NO_MEMORY;
    }
  }
  token->record.kind = WBXML_HEADER;
  // Cleared last, so a header that failed part of the way is still pending.
  d->flags &= ~WBXML_HEADER_PENDING;
  return WBXML_TOKEN;
}

TokenRecord* TokenSlot(ParserObject* object) { return &DecoderOf(object)->token.record; }

// Drops the previous token's type and words. The window arguments are not used, because FeedSlot
// takes its position from the input.
void WindowSlot(ParserObject* object, intptr_t, int32_t) {
  WbxmlToken* token = &DecoderOf(object)->token;
  token->record.kind = WBXML_NONE;
  token->record.tag = -1;
  std::memset(&token->words, 0, sizeof token->words);
}

// Decodes one token at the read position and leaves that position alone. The first success is the
// header; after it the flag is clear and ReadBody takes over.
int32_t FeedSlot(ParserObject* object, ParserInput* input) {
  WbxmlDecoder* d = DecoderOf(object);
  const MemWindow* window = input->external ? input->external : &input->window;
  Cursor c{window->data + window->read, window->fill - window->read, 0};
  WbxmlToken* token = &d->token;
  std::memset(&token->words, 0, sizeof token->words);
  int32_t status = c.Left() < 1 ? WBXML_MORE
                   : (d->flags & WBXML_HEADER_PENDING) ? ReadHeader(d, &c, token)
                                                       : ReadBody(d, &c, token);
  token->record.start = c.base;
  if (status == WBXML_TOKEN) {
    token->record.length = c.at;
    return WBXML_TOKEN;
  }
  if (status == WBXML_NO_MEMORY) return status;
  // Running short is an ordinary answer only while more input can come.
  if (status == WBXML_MORE && !input->final) return WBXML_MORE;
  // Cut off by the end of the input, or malformed: the token covers what is left.
  token->record.length = c.length;
  return WBXML_MALFORMED;
}

int32_t InitSlot(ParserObject* object, const ParserObjectOps*) {
  WbxmlDecoder* d = DecoderOf(object);
  d->flags = WBXML_HEADER_PENDING;
  d->tagPage = d->attributePage = 0;
  d->versionMajor = -1;
  d->versionMinor = 0;
  // -2 means not read yet and -1 means read but unknown, so ReadHeader can tell the two apart.
  d->charset = -2;
  d->terminator = 1;
  d->publicId = nullptr;
  d->publicIdCode = 0;
  d->strings = WbxmlStringTable{0, 0, -2, 1};
  std::memset(&d->token, 0, sizeof d->token);
  d->token.record.kind = WBXML_NONE;
  d->token.record.tag = -1;
  return 1;
}

// Releases the two things the decoder owns, the identifier atom and the table's handle. Both
// fields are cleared so that a repeated call does not release them twice.
void DestroySlot(ParserObject* object) {
  WbxmlDecoder* d = DecoderOf(object);
  if (d->publicId) Atom_Release(d->publicId);
  d->publicId = nullptr;
  if (d->strings.bytes) Mem_FreeHandle(d->strings.bytes);
  d->strings.bytes = 0;
}

// The class's step: each token of the document is decoded and passed over.
int32_t SourceStep(SaxParser* parser, SaxInput* input) {
  if (!parser->scanner) return SAX_STEP_FAILED;
  MemWindow* window = input->input.external ? input->input.external : &input->input.window;
  // Tested before the feed, since FeedSlot answers an empty final input with WBXML_MALFORMED.
  if (window->fill - window->read < 1 && input->input.final) {
    parser->state = SAX_STATE_ENDED;
    return SAX_STEP_ENDED;
  }
  Strm_ResetToken(parser->scanner, input->input.tag, window->fill);
  switch (Strm_Feed(parser->scanner, &input->input)) {
    // The feed has consumed nothing, so the step advances the window by the token's length.
    case WBXML_TOKEN: window->read += Strm_CallSlot1(parser->scanner)->length; return SAX_STEP_TOKEN;
    case WBXML_MORE: return SAX_STEP_MORE;
    case WBXML_NO_MEMORY: return SAX_STEP_NO_MEMORY;
    default: return SAX_STEP_FAILED;
  }
}

}  // namespace

int32_t Wbxml_TableString(WbxmlDecoder* decoder, uint32_t offset, const uint8_t** bytes, int32_t* length) {
  const WbxmlStringTable& table = decoder->strings;
  // Before the header is read there is no table, so each offset fails.
  if (!table.bytes || offset >= static_cast<uint32_t>(table.length)) return 0;
  const uint8_t* base = static_cast<const uint8_t*>(Mem_Lock(table.bytes));
  // The search counts characters from the offset itself and stops at the table's end.
  const int32_t found = TerminatedLength(base + offset, table.length - static_cast<int64_t>(offset), table.terminator);
  Mem_Unlock(table.bytes);
  if (found < 0) return 0;
  *bytes = base + offset;
  *length = found;
  return 1;
}

int32_t Wbxml_ReadAttribute(WbxmlDecoder* decoder, const uint8_t* bytes, int32_t length, int32_t* page,
                            WbxmlToken* token) {
  // The caller walks a list one call at a time and may stand in its middle, so a value is accepted
  // as the first token.
  Cursor c{bytes, length, 0};
  token->record.tag = -1;
  // The bytes are a complete list, so running short can only mean that it was cut off. The page
  // may already have changed when this fails.
  return ReadAttrToken(decoder, &c, page, token, false) == WBXML_TOKEN ? WBXML_TOKEN : WBXML_MALFORMED;
}

void Wbxml_InitDecoderStream(WbxmlDecoderOps* ops) {
  Strm_FillOps(&ops->base, static_cast<int32_t>(sizeof(WbxmlDecoder)), TokenSlot, FeedSlot, WindowSlot, InitSlot,
               DestroySlot);
}

// The step is replaced after Xml_InitParser has set up the class; the other way round the set-up
// could overwrite it.
void Wbxml_InitSource(WbxmlSource* source, WbxmlDecoderOps* decoder) {
  Xml_InitParser(&source->parserClass, &decoder->base);
  source->parserClass.step = SourceStep;
}

void Wbxml_FreeSource(WbxmlSource* source) { std::memset(source, 0, sizeof *source); }
