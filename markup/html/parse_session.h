// The parse session and the document-kind handlers. A session binds the response being read (a
// load with its reader), the charset decision for it, a text converter, the document's tree and
// one handler: a record of callbacks that turns one family of content into nodes. The session
// operations are how the document record, the loaders, style, scripts and attribute code reach
// the handler; the session also owns the document's charset (latching it, and accepting a changed
// one after a trial run of a second parse driver).
#pragma once

#include <cstddef>
#include <cstdint>

#include "parse_driver/parse_driver.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/text/stream.h"
#include "markup/html/attr_collector.h"
#include "markup/html/look_ahead.h"
#include "markup/html/vocab_registry.h"
#include "markup/tree/doc_convert.h"
#include "net/load_reader.h"

struct DocKindHandler;
struct DocParseSession;
struct DocumentRecord;
struct DocScriptEntry;
struct MimeRegistry;
struct SchemeRegistry;
struct ParserObject;

// Statuses of the session operations (the handlers' own pass through).
enum : int32_t { SESSION_ABSENT = -1, SESSION_REFUSED = -8 };

// The session's flags.
enum : uint32_t { SESSION_RUNNING = 0x1, SESSION_DETACHED = 0x2 };

// The slots of a document-kind handler. Every slot may be null.
struct DocKindHandler {
  intptr_t link;
  const int32_t* charsetDefaultCell;  // the default script group, for a session's output selection
  MimeRegistry* mimeRegistry;
  SchemeRegistry* urlContext;
  const int32_t* stepBudget;  // the tokenizer's time budget per call, in ms
  int32_t (*start)(DocParseSession* session, DocKindHandler* handler, LoadHandle* load, DocumentRecord* document,
                   DocTree* tree, int32_t restart);
  intptr_t unused6;
  int32_t (*write)(DocParseSession* session, const uint8_t* data, int32_t length, intptr_t a, intptr_t b,
                   int32_t* consumed);
  void (*abort)(DocParseSession* session);
  int32_t (*step)(DocParseSession* session);  // bits: 1 complete, 2 failed
  int32_t (*finish)(DocParseSession* session);
  void (*reset)(DocParseSession* session);
  int32_t (*flushPending)(DocParseSession* session);
  const CdataTemplate* configTemplate;
  void (*initSession)(DocParseSession* session);
  ParseDriverSettings* parseEnvironment;
  VocabRegistry* vocabularies;
  const NamespaceDesc* (*vocabulary)(DocParseSession* session, int32_t namespaceIndex, int32_t unused);
  int32_t (*beginFragment)(DocParseSession* session, ArenaHandle context, int32_t mode);
  void (*endFragment)(DocParseSession* session, intptr_t ignored, ArenaHandle* fragment);
  int32_t (*createElement)(DocParseSession* session, const char* name, int32_t length, uint32_t flags,
                           ArenaHandle* node);
  intptr_t insertNodes;   // the editing slots: validated insertion, replacement, removal, fragment
  intptr_t replaceNodes;  // application and moves of runs of nodes
  intptr_t removeNodes;
  intptr_t applyFragment;
  intptr_t moveNode;
  int32_t (*checkNode)(DocParseSession* session, ArenaHandle parent, ArenaHandle node);
  void (*nodeDetaching)(DocParseSession* session, ArenaHandle node);
  intptr_t kindHooks[2];
  int32_t (*compileScript)(DocParseSession* session, void* scriptEntry, void** scriptContext, void** compiled);
  intptr_t options;
  intptr_t kindWords[27];  // words 32 to 58: the kind's own configuration
};

// Word indexes of the slots, for code that names a slot by number.
enum : int32_t {
  DOC_HANDLER_START = 5,
  DOC_HANDLER_WRITE = 7,
  DOC_HANDLER_STEP = 9,
  DOC_HANDLER_OPTIONS = 31,
  DOC_HANDLER_KIND_WORDS = 32,
  DOC_HANDLER_LAST_WORD = 58,
};
static_assert(offsetof(DocKindHandler, options) == DOC_HANDLER_OPTIONS * sizeof(intptr_t));
static_assert(sizeof(DocKindHandler) == (DOC_HANDLER_LAST_WORD + 1) * sizeof(intptr_t));

// What the HTML builder saves while a fragment is parsed.
struct HtmlSavedState {
  uint32_t flags;
  ArenaHandle current;
  uint32_t contentModel;
  int16_t rawTextElement;
  int16_t openTables;
  int16_t openPre;
  ArenaHandle form;
  int32_t pendingTitleOffset;
};

// The HTML builder's part of a session (its private state).
// What namespace processing keeps of the start tag being built, for the element the tag itself
// opens (implied elements and wrappers take none of it): the element's namespace record, and which
// scope entries the tag declared. Set by the dispatcher around the start-tag rules; the first
// element opened with the tag's attributes takes it.
struct HtmlPendingTagNamespace {
  ArenaHandle record;     // 0: the name is in no namespace
  ArenaHandle older;      // the newest scope entry from before the tag (0: none)
  ArenaHandle bindOwner;  // the insertion point the tag's declarations were bound to
  int32_t active;         // a start tag is being built
  int32_t opened;         // the tag's element was opened
};

struct HtmlBuilderState {
  uint32_t flags;
  ArenaHandle current;
  ArenaHandle fragment;
  int16_t rawTextElement;
  int16_t openTables;
  int16_t openPre;
  int16_t fragmentInPre;  // 1 while a fragment parses into a pre element (its text keeps its lines)
  ArenaHandle form;
  ParserObject* tokenizer;
  ParserSink sink;  // the token sink the pump calls (the dispatcher)
  ParserSink* sinkRef;
  ParserPump binding;
  ParserInput input;
  HtmlAttrCollector attributes;
  int32_t lineBase;
  int32_t pendingTitleOffset;
  HtmlNamespaceState namespaces;
  HtmlPendingTagNamespace tagNamespace;
  const NamespaceDesc* currentNamespace;
  HtmlSavedState saved;
  DocScriptEntry* script;  // the entry of the script element open now
  Atom baseTarget;         // the target of the document's base element
  int32_t retake;          // the token must wait for scripts: it is taken again later
  int32_t retakeLength;
  // What the text tokens read since the last other token have left owed: the scanner hands one run
  // of text over in as many tokens as the bytes arrived in, and the run must build what it builds
  // whole (HTML_TEXT_RUN_*).
  int32_t textRun;
  HtmlLookAheadRun lookAhead;  // the look-ahead scanner of the document, while lookAheadRunning
  intptr_t lookAheadRunning;
  // The depth of the insertion point below the document node, kept as it moves (depthNode is
  // the node it was taken for, depthParent that node's parent then), for the builder's nesting limit.
  ArenaHandle depthNode;
  ArenaHandle depthParent;
  int32_t depth;
  // While a fragment parses: how much deeper its nodes will stand once applied than they stand
  // below the fragment's container (the context's depth less the container's).
  int32_t fragmentDepthBase;
};

// The largest private state of the kinds this system builds.
constexpr size_t DOC_SESSION_PRIVATE_SIZE = sizeof(HtmlBuilderState);

struct DocParseSession {
  DocKindHandler* handler;  // null when no session runs
  uint32_t flags;
  LoadHandle* load;
  int32_t contentType;
  DocumentRecord* document;
  DocTree* tree;
  CsSelect charset;                // id -1: not decided
  LoadCharsetState readerCharset;  // the reader's view of the charset
  CdataFormatter conversion;
  ParseDriver charsetDriver;       // its caller pair is the session's fixed charset and group
  LoadParseDetect driverDetection;  // the reader runs the driver through this
  const NamespaceDesc* defaultNamespace;
  int32_t writeNesting;  // above 0 while script-written text is parsed
  uintptr_t chunkBase;   // positions in the chunk map to source offsets from here
  LoadReader reader;
  alignas(HtmlBuilderState) unsigned char privateState[DOC_SESSION_PRIVATE_SIZE];
};

// Clears the slots and stores the given words. The environment's MIME registry and default-group
// cell are passed beside it (the caller reads them from its settings record).
void Html_InitHandlerBase(DocKindHandler* handler, SchemeRegistry* urlContext, const CdataTemplate* configTemplate,
                          ParseDriverSettings* parseEnvironment, VocabRegistry* vocabularies, const int32_t* stepBudget,
                          MimeRegistry* mimeRegistry, const int32_t* charsetDefaultCell);
int32_t Html_StartParseSession(DocParseSession* session, DocKindHandler* handler, LoadHandle* load,
                               DocumentRecord* document, DocTree* tree);
int32_t Html_StartParseSessionEx(DocParseSession* session, DocKindHandler* handler, LoadHandle* load,
                                 DocumentRecord* document, DocTree* tree, int32_t keepDriver);
void Html_StopParseSession(DocParseSession* session);
void Html_AbortParseSession(DocParseSession* session);

int32_t Html_HandlerStep(DocParseSession* session);
void Html_HandlerFinish(DocParseSession* session);
int32_t Html_HandlerFlushPending(DocParseSession* session);
int32_t Html_HandlerBeginFragment(DocParseSession* session, ArenaHandle context, int32_t mode);
void Html_HandlerEndFragment(DocParseSession* session, intptr_t ignored, ArenaHandle* node);
int32_t Html_HandlerCreateElement(DocParseSession* session, const char* name, int32_t length, uint32_t flags,
                                  ArenaHandle* node);
int32_t Html_HandlerCompileScript(DocParseSession* session, void* entry, void** context, void** compiled);
NameVocabularyOps* Html_HandlerSlot(DocParseSession* session, int32_t index);

// The charset a reader's detection takes through a driver: a charset fixed ahead of detection as it
// is, else what the driver decides (a failed driver's fall-back, ISO-8859-1 when it names none);
// -2 while the driver needs more data.
int32_t Html_DetectCharset(ParseDriver* driver, int32_t fixed);
// Non-zero when the session's driver was started with a fixed charset or group.
int32_t Html_SessionCharsetFixed(const DocParseSession* session);
void Html_SessionSetWords(DocParseSession* session, const CsSelect* selection);
void Html_LatchHandlerCharset(DocParseSession* session);
// 1 taken, 0 refused.
int32_t Html_SessionSetCharset(DocParseSession* session, int32_t charsetId);
int32_t Html_SessionWrite(DocParseSession* session, const uint8_t* data, int32_t length, uintptr_t base, intptr_t a,
                          intptr_t b, int32_t* consumed);
int32_t Html_SessionSourceOffset(DocParseSession* session, uintptr_t position);
// Decodes text with references through the session's converter (option word optionIndex + 1), or
// through a default one without a session: the bytes written (out null: an upper bound), or -8.
int32_t Html_SessionParseBytes(DocParseSession* session, uint8_t* out, const uint8_t* bytes, int32_t length,
                               int32_t fromCharset, int32_t toCharset, int32_t optionIndex);
// One reference name resolved to its code, and a code encoded in the document charset.
int32_t Html_SessionResolveCharRef(DocParseSession* session, const uint8_t* name, int32_t length, int32_t semicolon,
                                   uint32_t* code, int32_t optionIndex);
int32_t Html_SessionEncodeCharRef(DocParseSession* session, uint8_t* out, uint32_t code, int32_t optionIndex);
const ElementTypeRecord* Html_SessionElementType(DocParseSession* session, const NameVocabularyOps* vocabulary,
                                                 const char* name, int32_t length);
const AttrTypeRecord* Html_SessionAttrType(DocParseSession* session, const NameVocabularyOps* vocabulary,
                                           int32_t elementId, const char* name, int32_t length);
int32_t Html_SessionSeekReader(DocParseSession* session, const uint8_t* bytes, int32_t n);
