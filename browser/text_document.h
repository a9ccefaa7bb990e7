// Plain-text documents: a "text/plain" response shown as an HTML document that the browser builds
// itself. The text goes into a "pre" element inside "body"; every web address, telephone number and
// mail address in it becomes a link. A link scanner (a match merger over three address scanners)
// cuts the text into classified runs, and a keyed list of run handlers turns each run into nodes:
// plain text, a web link as written, a "tel:" link and a "mailto:" link.
//
// The handler is one per browser (BrowserInstance::plainTextHandler); its tables live in a fixed
// block named by a kind word. Each document's context lives in the parse session's private state.
// Engine thread only.
#pragma once

#include <cstdint>

#include "browser/loading.h"
#include "foundation/containers/rec_array.h"
#include "markup/html/parse_session.h"
#include "markup/tree/doc_types.h"
#include "net/match_merger.h"

// Run kinds: the link scanner's plain-text kind and the keys of its three stages.
enum : int32_t {
  TEXTDOC_RUN_TEXT = 0,
  TEXTDOC_RUN_WEB = 1,
  TEXTDOC_RUN_TEL = 2,
  TEXTDOC_RUN_MAIL = 3,
};

// Context flags.
enum : uint32_t {
  TEXTDOC_DONE = 0x1,
  TEXTDOC_NO_MEMORY = 0x4,
  TEXTDOC_SCAN_FAILED = 0x8,
};

constexpr int32_t TEXTDOC_LINK_LIMIT = 0x7fffffff;

struct TextDocContext;

// A run as the scanner delivers it: {kind, a word, text, length}.
typedef TokenRecord TextDocRun;
// Run handlers: 0 done, 3 failed.
typedef int32_t (*TextDocRunHandler)(TextDocContext* context, const TextDocRun* run);

// One record of the keyed run-handler list.
struct TextDocRunRecord {
  int32_t kind;
  TextDocRunHandler handler;
};

// The link scanner object: the match merger and the record it delivers into.
struct TextDocLinkScanner {
  MatchMerger merger;
  TextDocRun delivered;
};

// The handler's tables (a fixed block; the handler's kind word TEXTDOC_WORD_TABLES names it).
struct TextDocTables {
  MatchMergerOps scanner;  // the merger's table with the owner's slots
  RecArray runHandlers;    // TextDocRunRecord by kind
  int32_t linkLimit;       // the most links one document gets
  BrowserInstance* browser;
};

// The kind word of the handler record that holds its tables.
constexpr int32_t TEXTDOC_WORD_TABLES = 32;

// The per-document context (the session's private state).
struct TextDocContext {
  DocParseSession* session;
  DocTree* tree;
  LoadReader* reader;      // the document's data reader
  uint32_t flags;          // TEXTDOC_*
  int32_t linkLimit;       // copied from the handler
  int32_t linkCount;       // links made so far
  ParserObject* scanner;   // the link scanner
  ParserSink sink;         // the run dispatcher
  ParserSink* sinkWord;
  ParserPump pump;         // {sink, scanner, context}
  ParserInput input;       // over the text received so far
  MemHandle text;          // every byte written so far: the scanner's positions count from its start
  int32_t textLength;
  int32_t chunkStart;      // where the chunk being written begins in the text
  int32_t finalSeen;       // the last chunk has been written
  int32_t halfBudget;      // half the session's time budget
  ArenaHandle insertion;   // the element under which new nodes go
};
static_assert(sizeof(TextDocContext) <= DOC_SESSION_PRIVATE_SIZE);

// The handler's tables (their link limit may be lowered), or 0 before the handler is set up.
TextDocTables* Ldr_TextDocTables(DocKindHandler* handler);

// The handler slots.
int32_t Ldr_TextDocStart(DocParseSession* session, DocKindHandler* handler, LoadHandle* load,
                         DocumentRecord* document, DocTree* tree, int32_t restart);
// The data reader's target: 1 done, 3 failed, 0 more wanted.
int32_t Ldr_TextDocReceive(LoadHandle* handle, const uint8_t* text, int32_t* used, int32_t position,
                           int32_t outputCharset, int32_t final, void* session);
// -2 call again, -3 more data wanted, -9 finished, -6 out of memory, -1 scanner failure.
int32_t Ldr_TextDocWrite(DocParseSession* session, const uint8_t* data, int32_t length, intptr_t final,
                         intptr_t word, int32_t* count);
int32_t Ldr_TextDocStep(DocParseSession* session);
int32_t Ldr_TextDocFinish(DocParseSession* session);
void Ldr_TextDocStop(DocParseSession* session);

// The document's skeleton: html, head, then body and pre under html; the insertion node is left
// at pre. 1, or 0 when out of memory.
int32_t Ldr_BuildTextSkeleton(TextDocContext* context);
// A new element of the row's name with the attributes, the last child of the insertion node, which
// it becomes. 1, or 0 when out of memory (the chunk is then freed).
int32_t Ldr_AddElement(TextDocContext* context, const ElementTypeRecord* name, ArenaHandle attributes,
                       int32_t sourceOffset);
// A link under the insertion node (no element past the link limit: the text alone). 1, or 0.
int32_t Ldr_AddLink(TextDocContext* context, const char* href, int32_t hrefLength, const char* text,
                    int32_t textLength, int32_t sourceOffset);
// Closes every open element, from the insertion node up to the root.
void Ldr_CloseOpenElements(TextDocContext* context);

// The link scanner's table: the merger with the owner's record slot, init and destroy.
void Ldr_InitLinkScanner(MatchMergerOps* ops);
// 1, or 0 when the list cannot grow.
int32_t Ldr_SetRunHandler(RecArray* list, int32_t kind, TextDocRunHandler handler);
// The handler's result; 1 when no record has the run's kind; 4 when its handler is empty.
int32_t Ldr_DispatchRun(RecArray* list, const TextDocRun* run, TextDocContext* context);

int32_t Ldr_RunText(TextDocContext* context, const TextDocRun* run);
int32_t Ldr_RunWebLink(TextDocContext* context, const TextDocRun* run);
int32_t Ldr_RunTelLink(TextDocContext* context, const TextDocRun* run);
int32_t Ldr_RunMailLink(TextDocContext* context, const TextDocRun* run);

// The three address scanners (parser objects of the merger's stages). Each finds the next address
// of its kind in its view.
extern const ParserObjectOps kTextDocWebScanner;
extern const ParserObjectOps kTextDocTelScanner;
extern const ParserObjectOps kTextDocMailScanner;
// Bytes the three scanners have looked at since the process began (a candidate kept undecided
// across views is read on, not again).
uint64_t Ldr_TextDocScanSteps();
