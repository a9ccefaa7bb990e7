// The markup scanner: one tokenizer for XML and HTML text. It is a parser object over a ParserInput:
// each feed looks at the unread bytes and describes the first construct there in its token without
// consuming anything; its user advances the input by the token's length and feeds again. A construct
// cut off by the end of the available bytes answers 1 and is scanned again from its start when more
// bytes arrive. Token fields point into the input's bytes.
//
// Also here: the small readers applied to token fields (attributes, the XML declaration, reference
// names, external identifiers, DTD declarations).
#pragma once

#include <cstdint>

#include "foundation/text/stream.h"

// Mode flags.
enum : uint32_t {
  MARKUP_MODE_HTML = 0x1,
  MARKUP_MODE_XML = 0x2 | 0x4,  // both bits: strict XML
  MARKUP_MODE_PLAINTEXT = 0x8,  // raw-text modes of the HTML scanner
  MARKUP_MODE_RCDATA = 0x10,
  MARKUP_MODE_RAWTEXT = 0x20,
  MARKUP_MODE_RAW_ANY = 0x8 | 0x10 | 0x20,
  // Strictness per construct outside XML mode.
  MARKUP_STRICT_PI = 0x40,
  MARKUP_STRICT_TAG = 0x80,
  MARKUP_STRICT_CDATA = 0x100,
  MARKUP_STRICT_COMMENT = 0x200,
  MARKUP_STRICT_DOCTYPE = 0x400,
  MARKUP_STRICT_REFERENCE = 0x800,
  MARKUP_MODE_ERROR = 0x1000,  // set after an error answer
};

// Feed answers.
enum : int32_t { MARKUP_TOKEN = 0, MARKUP_MORE = 1, MARKUP_ERROR = 2 };

// Token types.
enum : int32_t {
  MARKUP_IGNORED = -1,
  MARKUP_START_TAG = 0,
  MARKUP_END_TAG = 1,
  MARKUP_EMPTY_TAG = 2,
  MARKUP_TEXT = 3,
  MARKUP_REFERENCE = 4,
  MARKUP_PI = 5,
  MARKUP_COMMENT = 6,
  MARKUP_CDATA = 7,
  MARKUP_DOCTYPE = 8,
};

// Error codes.
enum : int32_t {
  MARKUP_ERR_COMMENT_END = 15,
  MARKUP_ERR_PI_END = 16,
  MARKUP_ERR_CDATA_OPEN = 19,
  MARKUP_ERR_CDATA_END = 21,
  MARKUP_ERR_DOCTYPE = 28,
  MARKUP_ERR_DECLARATION = 39,
  MARKUP_ERR_START_TAG = 40,
  MARKUP_ERR_ATTRIBUTE = 41,
  MARKUP_ERR_END_TAG = 42,
  MARKUP_ERR_CHAR_REF = 66,
  MARKUP_ERR_REF_NAME = 67,
  MARKUP_ERR_REF_SEMICOLON = 68,
  MARKUP_ERR_EXTERNAL_ID = 75,
};

struct MarkupText {
  const uint8_t* bytes;
  int32_t length;
};

// type | field 1 | 2 | 3 | 4: tags: name, attribute text; text: the text; reference: the name after
// "&" without ";"; processing instruction: target, data; comment and CDATA: content; document type:
// name, public identifier, system identifier, internal subset.
struct MarkupToken {
  TokenRecord record;  // kind is the type, tag the charset id of the input
  MarkupText field[4];
};

// The scanner class: the parser-object operations and the flags word copied into every object's mode.
struct MarkupScannerOps {
  ParserObjectOps base;
  uint32_t flags;
};

struct MarkupScanner {
  ParserObject object;
  uint32_t mode;
  int32_t error;  // code of the last error answer
  MarkupToken token;
};

// The HTML scanner adds the raw-text element and the switch that turns raw-text elements on.
struct HtmlMarkupScanner {
  MarkupScanner scanner;
  const char* rawTextElement;  // the keyword that opened the raw-text mode, or null
  int32_t rawTextSwitch;       // 1: raw-text elements are recognised (the init leaves it 0)
};

void Xml_InitScannerBase(MarkupScannerOps* ops);
void Xml_InitXmlScanner(MarkupScannerOps* ops);
void Xml_InitHtmlScanner(MarkupScannerOps* ops);

// Looks at the unread bytes of the input without consuming them.
int32_t Xml_ScanNextToken(uint32_t mode, ParserInput* input, MarkupToken* token, uint32_t* modeOut,
                          int32_t* errorOut);
// The same over bytes (final: no more will come).
int32_t Xml_ScanBytes(uint32_t mode, const uint8_t* bytes, int32_t length, int32_t final, MarkupToken* token,
                      uint32_t* modeOut, int32_t* errorOut);

// ---- Readers ----

// A cursor over a token field, with the parts the readers hand back.
struct MarkupCursor {
  const uint8_t* cursor;
  int32_t remaining;
  MarkupText name;     // attribute name, declaration name
  MarkupText value;    // attribute value, declaration body, default value
  int32_t hasValue;    // the attribute had "="
  MarkupText keyword;  // declaration keyword, attribute type
  MarkupText mode;     // default mode of an attribute definition
  MarkupText publicId;
  MarkupText systemId;
};

void Xml_InitCursor(MarkupCursor* cursor, const uint8_t* bytes, int32_t length);
int32_t Xml_NextAttribute(MarkupCursor* cursor, int32_t complete, uint32_t mode, uint32_t* modeOut,
                          int32_t* errorOut);
int32_t Xml_ParseXmlDecl(const uint8_t* data, int32_t length, int32_t caseFlag, MarkupText* version,
                         MarkupText* encoding, int32_t* standalone);
// The browser's form: the charset of the text, the case flag, then the encoding as address and length.
inline int32_t Xml_ParseXmlDecl(const uint8_t* data, int32_t length, int32_t /*charset*/, int32_t caseFlag,
                                MarkupText* version, const uint8_t** encoding, int32_t* standalone,
                                int32_t* encodingLength) {
  MarkupText found{nullptr, 0};
  const int32_t valid = Xml_ParseXmlDecl(data, length, caseFlag, version, &found, standalone);
  if (encoding) *encoding = found.bytes;
  if (encodingLength) *encodingLength = found.length;
  return valid;
}
int32_t Xml_ResolveRefName(const uint8_t* name, int32_t length, int32_t caseFlag, uint32_t* code);
int32_t Xml_ReadExternalId(MarkupCursor* cursor, int32_t strict, int32_t systemFirst);
// entityKind: 1 parameter entity, 0 general entity, -1 another declaration.
int32_t Xml_ReadDeclHead(MarkupCursor* cursor, uint32_t mode, int32_t* entityKind);
int32_t Xml_ReadAttrDef(MarkupCursor* cursor, uint32_t mode);
// The replacement text of an entity declaration's body: trailing white space dropped and the
// quotes of a quoted literal ("..." or '...') removed. 1 when the body was a quoted literal.
int32_t Xml_EntityValue(const MarkupText& body, MarkupText* value);
