// The HTML tree builder: the document-kind handler that turns HTML and XHTML responses into a
// DocTree. The HTML scanner cuts the text into tokens and hands each to the builder's dispatcher,
// which keeps the insertion point, supplies the elements markup may leave out (html, head, body,
// the table wrappers), places every start and end tag by the insertion rules of its element's
// tree-building class, stores attributes, merges text and reports each node it adds to the
// document's mutation hook. The plain variant builds the markup that shows an image or another
// medium whole.
#pragma once

#include <cstdint>

#include "markup/html/parse_session.h"
#include "markup/xml/markup_scanner.h"

// Builder flags (the session's private flag word).
enum : uint32_t {
  HTML_BODY_OPEN = 0x1,
  HTML_IN_CELL = 0x2,
  HTML_IN_SELECT = 0x4,
  HTML_IN_IFRAME = 0x8,
  HTML_IN_APPLET = 0x10,
  HTML_IN_MAP = 0x20,
  HTML_FRAMESET_DOC = 0x40,
  HTML_BODY_CONTENT = 0x80,
  HTML_RESTART_PENDING = 0x100,
  HTML_STOP_AFTER_TOKEN = 0x200,
  HTML_IN_HEAD_ONLY = 0x400,
  HTML_CHARSET_TRIED = 0x800,
  HTML_BASE_TAKEN = 0x1000,
  HTML_TRIM_AFTER_START = 0x2000,
  HTML_TRIM_AFTER_END = 0x4000,
  HTML_DROP_LINE_BREAK = 0x8000,
  HTML_WHITE_RULES = 0xe000,
  HTML_LAST_OPENED_OR_CLOSED = 0x10000,
  HTML_XML_SYNTAX = 0x20000,
  HTML_NAMESPACES = 0x40000,
  HTML_KIND_REPORTED = 0x100000,
  HTML_FRAGMENT_MODE = 0x200000,
  HTML_START_TAG_SEEN = 0x400000,
  HTML_QUIRKS = 0x800000,
  HTML_IN_RAW_TEXT = 0x1000000,
  HTML_HAS_HTML = 0x10000000,
  HTML_HAS_HEAD = 0x20000000,
};

// The state of a run of text tokens (HtmlBuilderState::textRun): nothing owed; white space dropped
// under the trim rules, which go on for the rest of the run; white space dropped before the body
// content, which stands as one space before the rest of the run.
enum : int32_t { HTML_TEXT_RUN_NONE = 0, HTML_TEXT_RUN_TRIMMING = 1, HTML_TEXT_RUN_SPACE = 2 };

// Doctype modes.
enum : int32_t { HTML_MODE_QUIRKS = 0, HTML_MODE_ALMOST = 1, HTML_MODE_STANDARDS = 2 };

// The kind words of the handler record: word 32 the scanner's operations, word 33 the dispatcher,
// 34-41 replacements of the built-in token handlers (all zero here), 43 the registry again, 44-52
// the look-ahead configuration.
constexpr int32_t HTML_WORD_TOKENIZER = 32;
constexpr int32_t HTML_WORD_SINK = 33;
constexpr int32_t HTML_WORD_REGISTRY = 43;
constexpr int32_t HTML_WORD_LOOK_AHEAD = 44;
const MarkupScannerOps* Html_TokenizerOps(const DocKindHandler* handler);

// Options bits (word 31), set by the browser: 1 XML-class responses are parsed with XML syntax,
// 2 they get namespace processing.
enum : uint32_t { HTML_OPTION_XML_SYNTAX = 0x1, HTML_OPTION_NAMESPACES = 0x2 };

void Html_InitTreeBuilder(DocKindHandler* handler, SchemeRegistry* urlContext, const CdataTemplate* configTemplate,
                          ParseDriverSettings* parseEnvironment, VocabRegistry* vocabularies, const int32_t* stepBudget,
                          const MarkupScannerOps* tokenizerOps, MimeRegistry* mimeRegistry,
                          const int32_t* charsetDefaultCell);
void Html_InitPlainBuilder(DocKindHandler* handler, SchemeRegistry* urlContext, const CdataTemplate* configTemplate,
                           ParseDriverSettings* parseEnvironment, VocabRegistry* vocabularies,
                           const int32_t* stepBudget, const MarkupScannerOps* tokenizerOps, MimeRegistry* mimeRegistry,
                           const int32_t* charsetDefaultCell);
void Html_ClearTreeBuilder(DocKindHandler* handler);
inline void Html_FreeTreeBuilder(DocKindHandler* handler) { Html_ClearTreeBuilder(handler); }

// The handler slots.
int32_t Html_StartDocument(DocParseSession* session, DocKindHandler* handler, LoadHandle* load,
                           DocumentRecord* document, DocTree* tree, int32_t restart);
int32_t Html_StartViewerDocument(DocParseSession* session, DocKindHandler* handler, LoadHandle* load,
                                 DocumentRecord* document, DocTree* tree, int32_t restart);
// a: non-zero when the bytes end the input.
int32_t Html_WriteText(DocParseSession* session, const uint8_t* data, int32_t length, intptr_t a, intptr_t b,
                       int32_t* consumed);
int32_t Html_ParseStep(DocParseSession* session);
int32_t Html_FinishDocument(DocParseSession* session);
void Html_AbortDocument(DocParseSession* session);
void Html_ResetState(DocParseSession* session);
int32_t Html_FlushPending(DocParseSession* session);
void Html_InitSession(DocParseSession* session);
const NamespaceDesc* Html_GetVocabulary(DocParseSession* session, int32_t index, int32_t unused);
int32_t Html_BeginFragment(DocParseSession* session, ArenaHandle context, int32_t mode);
void Html_EndFragment(DocParseSession* session, intptr_t ignored, ArenaHandle* node);
int32_t Html_CreateElement(DocParseSession* session, const char* name, int32_t length, uint32_t flags,
                           ArenaHandle* node);
int32_t Html_InsertNodes(DocParseSession* session, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                         ArenaHandle last);
int32_t Html_MoveNode(DocParseSession* session, ArenaHandle node, ArenaHandle reference, int32_t mode);
int32_t Html_ReplaceNodes(DocParseSession* session, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                          ArenaHandle replacement);
int32_t Html_RemoveNodes(DocParseSession* session, ArenaHandle parent, ArenaHandle first, ArenaHandle last);
int32_t Html_ApplyFragment(DocParseSession* session, int32_t mode, ArenaHandle reference, ArenaHandle node);
int32_t Html_CheckNode(DocParseSession* session, ArenaHandle parent, ArenaHandle node);
void Html_NodeDetaching(DocParseSession* session, ArenaHandle node);
int32_t Html_CompileScript(DocParseSession* session, void* entry, void** context, void** compiled);

// The reader's target: each chunk of converted text with the last-chunk flag.
int32_t Html_OnReaderData(LoadHandle* handle, const uint8_t* text, int32_t* used, int32_t position,
                          int32_t outputCharset, int32_t final, void* session);
// The scanner's sink.
int32_t Html_DispatchToken(ParserSink* sink, TokenRecord* token, void* session);

// Doctype classification of the declaration's text ("<!DOCTYPE ... >"): a doctype mode.
int32_t Html_ClassifyDoctype(const char* text, int32_t length);
// Cuts a trailing comment end from a script text: the length kept.
int32_t Html_TrimCommentEnd(const char* text, int32_t length);
