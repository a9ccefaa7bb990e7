// The XML document builder: the document-kind handler whose content comes from the SAX parser. Its
// SAX handler records turn parser events into nodes of the session's tree; the bytes of a response
// are gathered and parsed as they arrive. Used by documents that live outside frames (scripts'
// XML documents and parsed response bodies).
//
// The handler keeps its SAX records in its kind words: the error handler from word 31, the content
// handler from word 35, the lexical handler from word 47, the parser class in word 55.
#pragma once

#include <cstdint>

#include "markup/html/parse_session.h"
#include "markup/xml/sax_parser.h"

// Builder flags.
enum : uint32_t {
  XML_DOC_FINISHED = 0x1,
  XML_DOC_FAILED = 0x2,
  XML_DOC_NO_MEMORY = 0x4,
  XML_DOC_PARSE_ERROR = 0x8,
  XML_DOC_FROM_REFERENCE = 0x10,
  XML_DOC_IN_CDATA = 0x20,
};
// Entity options.
enum : uint32_t { XML_ENTITY_HTML_NAMES = 0x1, XML_ENTITY_NBSP = 0x2, XML_ENTITY_SHY = 0x4 };

// The host request a fatal parse error posts, and the code it carries.
constexpr int32_t XML_HOST_REQUEST_PARSE_ERROR = 31;
constexpr int32_t XML_PARSE_ERROR_CODE = 10;

// A named source: what a fatal error hands to the host, a block of the engine heap that the
// receiver owns (free with Xml_FreeNamedSource).
struct NamedSource {
  int32_t code;          // XML_PARSE_ERROR_CODE: the host request's argument
  MemHandle identifier;  // a copy of the error's identifier (its name), or 0
  int32_t kind;
  SaxLocator locator;    // where the error was found; atoms retained
};
// Fills the record with a copy of the name (text of length bytes; no copy for null text), the kind
// and the position (its atoms retained; none for null); the code is left 0. 1, or 0 when the copy
// cannot be made: the record then holds nothing.
int32_t Xml_InitNamedSource(NamedSource* record, const char* text, int32_t length, int32_t kind,
                            const SaxLocator* position);
// Frees what the record holds and the record's block; nothing for null.
void Xml_FreeNamedSource(NamedSource* record);
// Where fatal errors are posted (a host request of kind 31): the receiver takes the record, or
// answers 0 and the record is freed. Installed by the browser; without it records are dropped.
typedef int32_t (*XmlHostRequestFn)(void* host, int32_t kind, NamedSource* record);
void Xml_SetHostRequestPoster(XmlHostRequestFn post, void* host);

// The builder's part of a session.
struct XmlBuilderState {
  uint32_t flags;
  uint32_t entityOptions;
  SaxParser* parser;  // a fixed block while the session runs
  SaxInput input;
  SaxBinding content;
  SaxBinding error;
  SaxBinding lexical;
  ArenaHandle current;
  int32_t depth;
  char* bytes;  // the response so far (a fixed block); the input reads it
  int32_t length;
  int32_t capacity;
  char* cdata;  // the text of the CDATA section being read
  int32_t cdataLength;
  int32_t cdataCapacity;
  // The namespace declarations of the start tag being read, as prefix NUL namespace name NUL pairs;
  // the element keeps them as attributes in the declarations namespace.
  char* mappings;
  int32_t mappingsLength;
  int32_t mappingsCapacity;
  int32_t mappingCount;
  const MarkupToken* reference;  // the reference token being expanded, or null
  uint32_t referenceCode;        // the character code the last reference expanded to
};
static_assert(sizeof(XmlBuilderState) <= DOC_SESSION_PRIVATE_SIZE, "the builder's state must fit the session");
XmlBuilderState* Xml_BuilderState(DocParseSession* session);

// The handler over a parser class (which must outlive it).
void Xml_InitDocHandler(DocKindHandler* handler, SchemeRegistry* urlContext, const CdataTemplate* configTemplate,
                        ParseDriverSettings* parseEnvironment, VocabRegistry* vocabularies, const int32_t* stepBudget,
                        SaxParserClass* parserClass);
SaxErrorHandler* Xml_HandlerErrorRecord(DocKindHandler* handler);
SaxHandler* Xml_HandlerContentRecord(DocKindHandler* handler);
SaxLexicalHandler* Xml_HandlerLexicalRecord(DocKindHandler* handler);
SaxParserClass* Xml_HandlerParserClass(DocKindHandler* handler);
// The element-creation hook (word 57): makes the element under parent and makes it the current
// node; 0, or 3 when memory runs out. Null: the builder makes the element itself.
typedef int32_t (*XmlAddElementHook)(DocParseSession* session, ArenaHandle parent, const NameRef* name,
                                     const NameText* namespaceName, const NameText* prefix, ArenaHandle firstChunk,
                                     int32_t sourceOffset);
XmlAddElementHook* Xml_HandlerElementHook(DocKindHandler* handler);

// Starts a session of the handler over a document and tree: 1, or 0.
int32_t Xml_StartStandaloneParse(DocParseSession* session, DocKindHandler* handler, DocumentRecord* document,
                                 DocTree* tree, int32_t namespaceIndex);
int32_t Xml_SetupDocParser(DocParseSession* session);
// Makes the document's root node (kind 0; rootKind is the caller's word) the current node.
int32_t Xml_DocBeginDocument(DocParseSession* session, int32_t rootKind);
// The handler's slots.
int32_t Xml_DocWrite(DocParseSession* session, const uint8_t* bytes, int32_t length, intptr_t a, intptr_t b,
                     int32_t* consumed);
// Marks the end of the input and parses what is left: the Xml_DocWrite statuses.
int32_t Xml_DocEndInput(DocParseSession* session);
void Xml_DocAbort(DocParseSession* session);
int32_t Xml_DocFinish(DocParseSession* session);
int32_t Xml_DocCreateElement(DocParseSession* session, const char* name, int32_t length, uint32_t flags,
                             ArenaHandle* node);
int32_t Xml_DocCheckNode(DocParseSession* session, ArenaHandle parent, ArenaHandle node);
// Exact-case references and the session's name and expansion hooks on its converter.
void Xml_DocInitConversion(DocParseSession* session);
// The parser's token handler: references are expanded through the session's converter with the
// reference flag set; every other token goes to the standard handler.
int32_t Xml_DocToken(SaxStepRecord* step, MarkupToken* token, SaxInput* input);
int32_t Xml_DocFatalError(SaxBinding* binding, SaxErrorRecord* record);
