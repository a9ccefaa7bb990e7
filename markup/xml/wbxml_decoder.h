// The WAP binary XML decoder: the tokenised XML of WAP documents cut into tokens. It has the shape of
// the markup scanner: a parser object whose feed describes the token at the input's read position
// without consuming it; its user advances the input by the token's length and feeds again. The
// first token of a document is its header (version, public identifier, charset and string table,
// kept in the decoder); the body's tokens follow. Code pages switched by SWITCH_PAGE persist until
// the next switch of the same kind. Token words that point at bytes point into the input.
//
// Every string-table reference (STR_T and EXT_T offsets, LITERAL indexes, the public identifier
// given by offset) is checked against the table: an offset at or past its end, or a string whose
// terminator lies outside it, is malformed. A multi-byte integer of more than 32 bits is malformed.
//
// Also here: the WBXML parser class for the SAX parser (its tokens reach no handler: the mapping of
// code pages to names belongs to each vocabulary and is not part of the decoder). Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "foundation/text/stream.h"
#include "markup/xml/sax_parser.h"

// Feed answers.
enum : int32_t { WBXML_TOKEN = 0, WBXML_MORE = 1, WBXML_MALFORMED = 2, WBXML_NO_MEMORY = 3 };

// Token types.
enum : int32_t {
  WBXML_NONE = -1,
  WBXML_TAG = 0,
  WBXML_LITERAL_TAG = 1,
  WBXML_ATTR_START = 2,
  WBXML_LITERAL_ATTR = 3,
  WBXML_ATTR_VALUE = 4,
  WBXML_STR_I = 5,
  WBXML_STR_T = 6,
  WBXML_EXT_I = 7,
  WBXML_EXT_T = 8,
  WBXML_EXT = 9,
  WBXML_ENTITY = 10,
  WBXML_PI = 11,
  WBXML_OPAQUE = 12,
  WBXML_HEADER = 13,
  WBXML_END = 14,
};

// Decoder flags.
enum : uint32_t { WBXML_HEADER_PENDING = 0x1 };

// The words of a token by its type.
struct WbxmlTagWords {         // WBXML_TAG, WBXML_LITERAL_TAG
  uint32_t code;               // the tag code (low 6 bits of the tag byte), or the name's string-table index
  uint32_t pages;              // tag page in the low half, attribute page (at the list's start) in the high half
  const uint8_t* attributes;   // the attribute list up to and including its END
  int32_t attributesLength;    // 0 without attributes
  int32_t hasContent;          // 1: content follows (bit 0x40 of the tag byte)
};
struct WbxmlAttrWords {        // WBXML_ATTR_START, WBXML_LITERAL_ATTR, WBXML_ATTR_VALUE
  int32_t page;                // the attribute page
  uint32_t code;               // the code, or the literal name's string-table index
};
struct WbxmlDataWords {        // WBXML_STR_I (without its terminator), WBXML_OPAQUE
  const uint8_t* bytes;
  int32_t length;
};
struct WbxmlTableWords {       // WBXML_STR_T
  uint32_t offset;             // string-table offset
};
struct WbxmlExtWords {         // WBXML_EXT_I, WBXML_EXT_T, WBXML_EXT
  int32_t page;                // the tag page (in attribute lists the attribute page)
  int32_t number;              // extension 0 to 2
  const uint8_t* bytes;        // EXT_I: the string (without its terminator)
  int32_t length;
  uint32_t value;              // EXT_T: the string-table offset; EXT: the token byte
};
struct WbxmlEntityWords {      // WBXML_ENTITY
  uint32_t code;               // the character code
};
struct WbxmlPiWords {          // WBXML_PI
  int32_t page;                // attribute page at the list's start
  const uint8_t* attributes;   // the instruction's attribute list up to and including its END
  int32_t attributesLength;
};

struct WbxmlToken {
  TokenRecord record;  // kind: the type; tag: -1 (the decoder ignores the charset id it is given)
  union {
    WbxmlTagWords tag;
    WbxmlAttrWords attribute;
    WbxmlDataWords data;
    WbxmlTableWords table;
    WbxmlExtWords extension;
    WbxmlEntityWords entity;
    WbxmlPiWords pi;
  } words;
};

// The document's string table.
struct WbxmlStringTable {
  MemHandle bytes;     // string handle of the table's bytes (0 until the header is read)
  int32_t length;      // bytes in the table
  int32_t charset;     // the document's charset id
  int32_t terminator;  // bytes of a string's terminator: 1, or 2 in UTF-16
};

struct WbxmlDecoder {
  ParserObject object;
  uint32_t flags;          // WBXML_HEADER_PENDING
  int32_t tagPage;         // current code pages, from 0
  int32_t attributePage;
  int32_t versionMajor;    // the version byte's high nibble + 1; -1 until read
  int32_t versionMinor;    // its low nibble
  int32_t charset;         // charset id: -2 until the header is read, -1 for an unknown MIBenum
  int32_t terminator;      // 1 zero byte, 2 for the UTF-16 charsets
  Atom publicId;           // the formal public identifier, retained; 0 until known
  uint32_t publicIdCode;   // the header's public-id code (0: given by string-table offset)
  WbxmlStringTable strings;
  WbxmlToken token;
};

struct WbxmlDecoderOps {
  ParserObjectOps base;
};

// The WBXML parser class: the SAX parser's class over the decoder.
struct WbxmlSource {
  SaxParserClass parserClass;
};

// The decoder class: feed answers WBXML_TOKEN, WBXML_MORE, WBXML_MALFORMED or WBXML_NO_MEMORY.
void Wbxml_InitDecoderStream(WbxmlDecoderOps* ops);
void Wbxml_InitSource(WbxmlSource* source, WbxmlDecoderOps* decoder);
void Wbxml_FreeSource(WbxmlSource* source);

// Reads the token of an attribute list (a tag's or an instruction's attribute bytes) at bytes: its
// type is one of the attribute-list types, END included, with a SWITCH_PAGE in front read as part of
// it (page is the attribute page, updated). 0 with token->record.length the bytes used, or 2 when
// the bytes are malformed or cut off.
int32_t Wbxml_ReadAttribute(WbxmlDecoder* decoder, const uint8_t* bytes, int32_t length, int32_t* page,
                            WbxmlToken* token);

// The string at a string-table offset, without its terminator: 1, or 0 when the offset or the
// string's terminator lies outside the table. The bytes stay valid until the heap moves blocks.
int32_t Wbxml_TableString(WbxmlDecoder* decoder, uint32_t offset, const uint8_t** bytes, int32_t* length);
