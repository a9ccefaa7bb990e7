// The incremental, event-driven XML parser. It pulls tokens from the markup scanner and turns each
// into calls on the handler records its user binds (content, DTD, error, declaration and lexical
// handlers); it never builds a tree itself. Xml_Parse runs it in bounded slices over an input that
// may grow between calls.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/stream.h"
#include "foundation/containers/tree.h"
#include "markup/xml/markup_scanner.h"
#include "markup/xml/sax_attr_list.h"
#include "markup/tree/doc_convert.h"

struct SaxParser;
struct SaxInput;

// A counted text handed to callbacks: valid only during the call.
typedef MarkupText SaxText;

// Step codes.
enum : int32_t {
  SAX_STEP_MORE = 1,      // more input is needed (or a handler paused)
  SAX_STEP_ENDED = 2,     // the document has ended
  SAX_STEP_NO_MEMORY = 3,
  SAX_STEP_FAILED = 4,    // internal failure or an unknown scanner or handler answer
  SAX_STEP_TOKEN = 7,     // a token was handled and more may follow
  SAX_STEP_FATAL = 10,    // a fatal error was reported to the error handler
};

// Document states (low 6 bits of the state word).
enum : uint32_t {
  SAX_STATE_NEW = 0,
  SAX_STATE_PROLOG = 1,
  SAX_STATE_AFTER_START = 2,
  SAX_STATE_AFTER_END = 4,
  SAX_STATE_AFTER_TEXT = 8,
  SAX_STATE_EPILOG = 16,
  SAX_STATE_ENDED = 32,
  SAX_STATE_MASK = 0x3F,
};

// Callback codes.
enum : int32_t { SAX_OK = 0, SAX_PAUSE = 2, SAX_NO_MEMORY = 3, SAX_FATAL = 6 };

// Error kinds.
enum : int32_t { SAX_ERR_RULE = 0, SAX_ERR_WFC = 1, SAX_ERR_VC = 2 };

// Rule numbers the parser raises itself.
enum : int32_t {
  SAX_RULE_TEXT_OUTSIDE_ROOT = 1,
  SAX_RULE_XML_DECL = 23,
  SAX_RULE_OPEN_ELEMENTS = 39,
  SAX_RULE_UNKNOWN_ENTITY = 67,
};

struct SaxBinding {
  const void* record;  // the handler record
  void* user;          // the handler's own object
};

typedef void (*SaxDestroyFn)(SaxBinding* binding);

struct SaxLocator {
  int32_t line;    // from 1
  int32_t column;  // from 1, in characters of the input's charset
  Atom publicId;   // or 0
  Atom systemId;   // or 0
};

struct SaxErrorRecord {
  MemHandle identifier;  // string handle
  int32_t kind;          // SAX_ERR_*
  SaxLocator locator;    // at the time of the error; both atoms retained
};

struct SaxHandler {
  SaxDestroyFn destroy;
  int32_t (*startDocument)(SaxBinding* binding);
  int32_t (*endDocument)(SaxBinding* binding, intptr_t zero);
  int32_t (*startElement)(SaxBinding* binding, SaxText uri, SaxText localName, SaxText qualifiedName,
                          SaxAttrList* attributes);
  int32_t (*endElement)(SaxBinding* binding, SaxText uri, SaxText localName, SaxText qualifiedName);
  int32_t (*characters)(SaxBinding* binding, const uint8_t* text, int32_t start, int32_t length);
  int32_t (*ignorableWhitespace)(SaxBinding* binding, const uint8_t* text, int32_t start, int32_t length);
  int32_t (*processingInstruction)(SaxBinding* binding, SaxText target, SaxText data);
  intptr_t unused8;  // not called by this parser
  int32_t (*startPrefixMapping)(SaxBinding* binding, SaxText prefix, SaxText uri, int32_t caseFlag);
  int32_t (*endPrefixMapping)(SaxBinding* binding, SaxText prefix);
  int32_t (*setDocumentLocator)(SaxBinding* binding, SaxLocator* locator);
};

struct SaxLexicalHandler {
  SaxDestroyFn destroy;
  int32_t (*comment)(SaxBinding* binding, const uint8_t* text, int32_t start, int32_t length);
  int32_t (*startCDATA)(SaxBinding* binding);
  int32_t (*endCDATA)(SaxBinding* binding);
  int32_t (*startDTD)(SaxBinding* binding, SaxText name, SaxText publicId, SaxText systemId);
  int32_t (*endDTD)(SaxBinding* binding);
  int32_t (*startEntity)(SaxBinding* binding, SaxText name);
  int32_t (*endEntity)(SaxBinding* binding, SaxText name);
};

struct SaxDeclHandler {
  SaxDestroyFn destroy;
  int32_t (*attributeDecl)(SaxBinding* binding, SaxText elementName, SaxText attributeName, SaxText type,
                           SaxText mode, SaxText defaultValue);
  int32_t (*elementDecl)(SaxBinding* binding, SaxText name, SaxText model);
  int32_t (*externalEntityDecl)(SaxBinding* binding, SaxText name, SaxText publicId, SaxText systemId);
  int32_t (*internalEntityDecl)(SaxBinding* binding, SaxText name, SaxText value);
};

struct SaxDtdHandler {
  SaxDestroyFn destroy;
  int32_t (*notationDecl)(SaxBinding* binding, SaxText name, SaxText publicId, SaxText systemId);
  int32_t (*unparsedEntityDecl)(SaxBinding* binding, SaxText name, SaxText publicId, SaxText systemId,
                                SaxText notation);
};

struct SaxErrorHandler {
  SaxDestroyFn destroy;
  intptr_t unused1;  // not called by this parser
  intptr_t unused2;
  int32_t (*fatalError)(SaxBinding* binding, SaxErrorRecord* record);
};

struct SaxCallbacks {
  intptr_t word0;  // read by no operation here
  void (*charsetDeclared)(SaxCallbacks* callbacks, int32_t declared, int32_t input);
  int32_t (*expandReference)(SaxCallbacks* callbacks, uint8_t* destination, const uint8_t* name, int32_t length,
                             int32_t charset, int32_t one);
};

struct SaxInput {
  ParserInput input;  // final flag and charset id (tag) in its words
  Atom publicId;
  Atom systemId;
};

struct SaxParserClass {
  int32_t (*step)(SaxParser* parser, SaxInput* input);
  void (*close)(SaxParser* parser);
  intptr_t hook0;
  int32_t (*featureFallback)(SaxParser* parser, const char* name, int32_t length, intptr_t value);
  intptr_t hook2;
  int32_t (*propertyFallback)(SaxParser* parser, const char* name, int32_t length, intptr_t value);
  CdataTemplate conversionTemplate;
  const ParserObjectOps* tokenSource;
};

struct SaxStepRecord {
  SaxParser* parser;
  ParserObject* scanner;
  int32_t (*tokenHandler)(SaxStepRecord* step, MarkupToken* token, SaxInput* input);
  int32_t (*scannerError)(SaxStepRecord* step);
};

struct SaxParser {
  SaxParserClass* parserClass;
  Tree scopes;
  ArenaHandle rootScope;
  ArenaHandle defaultBinding;  // "" to ""
  ArenaHandle xmlBinding;      // "xml" to its fixed namespace name
  void* user;
  uint32_t state;
  SaxLocator locator;
  SaxErrorRecord* error;
  SaxBinding* content;
  SaxBinding* dtd;
  SaxBinding* errorHandler;
  SaxBinding* decl;
  SaxBinding* lexical;
  // Standard features.
  intptr_t isStandalone;
  intptr_t lexicalParameterEntities;
  intptr_t namespaces;
  intptr_t namespacePrefixes;
  intptr_t validation;
  // Own properties.
  SaxCallbacks* callbacks;
  CdataFormatter* cdataFormatter;
  // Own features.
  intptr_t wbxml;
  intptr_t ignoreGrammarError;
  intptr_t permitInvalidReference;
  intptr_t resolveInternalEntity;
  CdataFormatter defaultFormatter;
  ParserObject* scanner;
  SaxStepRecord step;
  // Bounds against hostile input, settable by the embedding component after initialisation.
  int32_t depthLimit;      // open elements; one more fails the start tag with out of memory
  int32_t expansionLimit;  // bytes that entity references may add to a document; past it, out of memory
  int32_t expanded;        // bytes added so far
  int32_t paused;          // a callback asked to pause inside the current token
  uint64_t attrNameCompares;  // names compared by the duplicate-attribute check (a count of its work)
};

constexpr int32_t SAX_DEFAULT_DEPTH_LIMIT = 4096;
constexpr int32_t SAX_DEFAULT_EXPANSION_LIMIT = 1 << 20;

// Identifier prefixes.
extern const char kSaxFeaturePrefix[];      // the SAX2 core features (28 characters)
extern const char kSaxPropertyPrefix[];     // the SAX2 core properties (30 characters)
extern const char kSaxOwnFeaturePrefix[];   // this parser's own features
extern const char kSaxOwnPropertyPrefix[];  // this parser's own properties
extern const char kSaxErrorPrefix[];        // of error identifiers

void Xml_InitParser(SaxParserClass* parserClass, const ParserObjectOps* tokenSource);
int32_t Xml_InitParserWithSource(SaxParser* parser, SaxParserClass* parserClass, void* user);
void Xml_DestroyParser(SaxParser* parser);

void Xml_BindHandler(SaxBinding* binding, const void* record, void* user);
void Xml_ClearHandler(SaxHandler* handler);
void Xml_ClearLexicalHandler(SaxLexicalHandler* handler);
void Xml_ClearErrorHandler(SaxErrorHandler* handler);
void Xml_ReleaseHandler(SaxBinding* binding);

// value: the new word; read with Xml_GetFeature. 0 set, 8 unknown prefix, 9 unknown name, 3 out of
// memory (a "cdata-formatter" whose entity table cannot be made).
int32_t Xml_SetFeature(SaxParser* parser, const char* name, int32_t length, intptr_t value);
int32_t Xml_SetProperty(SaxParser* parser, const char* name, int32_t length, intptr_t value);
int32_t Xml_SetSaxFeature(SaxParser* parser, const char* name, int32_t length, intptr_t value, intptr_t* out);
int32_t Xml_SetOwnFeature(SaxParser* parser, const char* name, int32_t length, intptr_t value, intptr_t* out);
int32_t Xml_SetSaxProperty(SaxParser* parser, const char* name, int32_t length, intptr_t value, intptr_t* out);
int32_t Xml_SetOwnProperty(SaxParser* parser, const char* name, int32_t length, intptr_t value, intptr_t* out);
// Reads a feature or property word into out: 0, 8 or 9 as for the setters.
int32_t Xml_GetFeature(SaxParser* parser, const char* name, int32_t length, intptr_t* out);
int32_t Xml_GetProperty(SaxParser* parser, const char* name, int32_t length, intptr_t* out);

// Inputs.
void Xml_OpenMemoryInput(SaxInput* input, const uint8_t* bytes, int32_t length, int32_t charset, int32_t final);
int32_t Xml_SetInputSystemId(SaxInput* input, Atom systemId);
void Xml_OpenInput(SaxInput* input, const uint8_t* bytes, int32_t length, int32_t final);
void Xml_CloseInput(SaxInput* input);

// The parse loop: budget < 0 runs until a step code other than 7; 0 one step; > 0 milliseconds.
int32_t Xml_Parse(SaxParser* parser, SaxInput* input, int32_t budget);
// The standard step function and the standard close function.
int32_t Xml_Step(SaxParser* parser, SaxInput* input);
void Xml_CloseParser(SaxParser* parser);

// A word naming the innermost open element: an end-element callback sees the word that the
// start-element callback of the same element saw. 0 outside every element.
uintptr_t Xml_CurrentElementMark(SaxParser* parser);

// The attribute list during startElement.
int32_t Xml_LockAttrs(SaxAttrList* list);
void Xml_UnlockAttrs(SaxAttrList* list);
int32_t Xml_GetAttrPart(SaxAttrList* list, int32_t index, const uint8_t** address, int32_t* length, int32_t selector);
Atom Xml_GetAttrUri(SaxAttrList* list, int32_t index);
int32_t Xml_FindAttr(SaxAttrList* list, Atom uri, const uint8_t* name, int32_t length, int32_t byQualifiedName);

// Builds the identifier (constraint names for kinds 1 and 2), makes it the current error record and
// calls fatalError; answers the handler's answer (-8 for an unknown kind).
int32_t Xml_ReportError(SaxParser* parser, int32_t kind, intptr_t rule, const char* constraint);

// ---- Event generation ----

int32_t Xml_HandleToken(SaxStepRecord* step, MarkupToken* token, SaxInput* input);
// The namespace name bound to a prefix, or 0; binding out (may be null).
Atom Xml_LookupPrefix(SaxParser* parser, const uint8_t* prefix, int32_t length, int32_t caseFlag,
                      ArenaHandle* binding);
// The text steps, also used by builders over the parser for expanded references. Each answers a
// callback code; the split steps return the rest in *text / *length.
int32_t Xml_SplitLeadingSpace(SaxParser* parser, const uint8_t** text, int32_t* length);
int32_t Xml_SplitTrailingSpace(SaxParser* parser, const uint8_t* text, int32_t* length, const uint8_t* after,
                               int32_t afterLength, int32_t final);
int32_t Xml_CheckTextPlace(SaxParser* parser, const uint8_t* text, int32_t length);
// The whole text steps over one run.
int32_t Xml_DeliverText(SaxParser* parser, const uint8_t* text, int32_t length, const uint8_t* after,
                        int32_t afterLength, int32_t final);
