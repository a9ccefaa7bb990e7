// Document records and document sets. A record binds a response to a parse session that fills a
// tree, and carries the document's script-side state: the nested document.write levels, text written
// while no parse is open, the markup setter in progress and a mutation hook. Each frame owns a set
// whose first record is embedded; further records come from a pool of four, then from the heap.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "markup/html/parse_session.h"
#include "markup/items/script_services.h"

struct DocumentPool;
struct DocumentSet;
struct FrameRecord;
struct BrowserInstance;
struct LoadManager;

// Record flags.
enum : uint32_t {
  DOC_FINISHED = 0x1,
  DOC_FAILED = 0x2,
  DOC_IN_USE = 0x4,
  DOC_FROM_HEAP = 0x8,
  DOC_WRITE_LEVELS = 0x10,
  DOC_WRITE_TO_BODY = 0x20,
  DOC_PENDING_TEXT = 0x40,
  DOC_FRAGMENT = 0x100,
  DOC_KEPT_TREE = 0x400,
  DOC_PENDING_FLUSH = 0x4000,
  DOC_OPEN_FOR_WRITE = 0x8000,
  DOC_PI_ALLOWED = 0x10000,
  // A document of the browser's HTML handler whose frame can still be activated for input of its
  // own (the frame code tests it; nothing in markup sets it).
  DOC_FRAME_ACTIVATABLE = 0x100000,
  DOC_KEEP_BITS = DOC_IN_USE | DOC_FROM_HEAP,
};

// Mutation hook codes: a category plus an action.
enum : int32_t {
  DOC_HOOK_BEGIN = 0,
  DOC_HOOK_END = 1,
  DOC_HOOK_ELEMENT = 16,
  DOC_HOOK_TEXT = 32,
  DOC_HOOK_PI = 48,
  DOC_HOOK_ATTRIBUTE = 64,
  DOC_HOOK_PARSED = 2,
  DOC_HOOK_INSERTED = 3,
  DOC_HOOK_REMOVED = 4,
  DOC_HOOK_CHANGED = 5,
  DOC_HOOK_ATTR_REMOVED = 6,
};

constexpr int32_t DOC_WRITE_LEVEL_MAX = 4;
constexpr int32_t DOC_PENDING_DELAY_MS = 1000;
constexpr int32_t DOC_DEFAULT_OPEN_TYPE = 10;

// What a document kind adds at open.
struct DocKindHooks {
  int32_t (*documentOpened)(DocumentRecord* record);
  DocNodeSizer nodeSizer;
};
struct DocKindBinding {
  DocKindHandler* handler;
  const DocKindHooks* hooks;
};

struct DocWriteLevel {
  DocScriptEntry* script;
  MemHandle text;
  int32_t length;
};

struct DocFragmentState {
  MemHandle text;
  int32_t length;
  ArenaHandle target;
  intptr_t context;
  int32_t positionMode;
};

// Who started a navigation or an edit. The first cause and detail stay until the record is cleared.
// The frames carry one for their displayed document and one for their pending navigation.
struct InitiatorInfo {
  int16_t cause;
  int16_t firstCause;
  int32_t detail;
  int32_t firstDetail;
  // The script's context (a JsContext*) and that context's serial: the context may end before the
  // record is read, so it is only looked at through the script host, which finds it among the live
  // contexts by both.
  intptr_t scriptContext;
  intptr_t contextSerial;
};

typedef int32_t (*DocMutationHook)(DocumentRecord* record, int32_t code, ArenaHandle node);

struct DocumentRecord {
  DocumentPool* pool;
  DocumentSet* set;
  uint32_t flags;
  LoadHandle* request;
  const DocKindBinding* kind;
  Atom url;
  Atom baseUrl;
  DocParseSession session;
  DocTree tree;
  DocumentRecord* next;
  DocumentRecord* previous;
  int32_t writeDepth;
  DocWriteLevel writeLevels[DOC_WRITE_LEVEL_MAX];
  MemHandle pendingText;
  int32_t pendingLength;
  int32_t pendingCharset;
  uint32_t pendingDeadline;  // ticks
  Atom pendingType;
  int32_t openType;
  DocFragmentState fragment;
  intptr_t hookContext;
  DocMutationHook mutationHook;
  InitiatorInfo initiator;
};

struct DocumentSet {
  DocumentPool* pool;
  DocumentRecord first;
  DocumentRecord* current;  // null: no document
  FrameRecord* frame;       // null for standalone documents
};

typedef DocumentRecord* (*DocRecordAllocFn)(int32_t size, DocumentRecord* previous, intptr_t hint);
typedef void (*DocRecordReleaseFn)(DocumentRecord* record);

struct DocumentPool {
  int32_t count;
  DocumentRecord* records;
  BrowserInstance* browser;
  DocRecordAllocFn allocate;
  DocRecordReleaseFn release;
  DocContext* context;
  LoadManager* loadManager;
  ParseDriverSettings* parseDriver;
};

constexpr int32_t DOC_POOL_RECORDS = 4;
constexpr int32_t DOC_RECORD_SIZE = static_cast<int32_t>(sizeof(DocumentRecord));

// The tick source of the pending-text deadlines and the step budget (tests install a fake clock).
void Doc_SetTickSource(uint32_t (*ticks)());

void Doc_InitDocPool(DocumentPool* pool, DocumentRecord* records, int32_t count, BrowserInstance* browser,
                     DocContext* context, LoadManager* loadManager, ParseDriverSettings* parseDriver);
void Doc_InitDocSet(DocumentSet* set, DocumentPool* pool);
int32_t Doc_OpenInSet(DocumentSet* set, LoadHandle* request, const DocKindBinding* kind);
DocumentRecord* Doc_TakeRecord(DocumentPool* pool, DocumentRecord* previous);
void Doc_InitDocumentRecord(DocumentRecord* record, DocumentPool* pool, DocumentRecord* previous);
int32_t Doc_OpenFrameDocument(DocumentSet* set, LoadHandle* load);
void Doc_SetFrameCharset(DocumentSet* set, const CsSelect* selection);
// The parse driver of the set's frame document (its first record) while that document's parse
// runs, else null: a frame reopening the document hands it the document's saved parse state, and
// the charset it settles is the one Doc_SetFrameCharset passes on.
ParseDriver* Doc_GetParseDriver(DocumentSet* set);
void Doc_CloseAllDocs(DocumentSet* set);
void Doc_DestroyAllDocs(DocumentSet* set);
int32_t Doc_StepAllDocs(DocumentSet* set, int32_t* delay);
void Doc_StopAllDocs(DocumentSet* set);
void Doc_ReleaseRecord(DocumentRecord* record);

// The document-kind handler a document (a DocumentRecord) was opened with, else the one of its
// running parse session; null for none.
const void* Doc_GetKindHandler(void* document);
int32_t Doc_OpenDocument(DocumentRecord* record, LoadHandle* request, const DocKindBinding* kind);
int32_t Doc_ReopenDocument(DocumentRecord* record, LoadHandle* load);
void Doc_CloseDocument(DocumentRecord* record);
void Doc_CloseKeepTree(DocumentRecord* record);
void Doc_FinishParse(DocumentRecord* record);
int32_t Doc_StepDocument(DocumentRecord* record, int32_t* delay);
int32_t Doc_HookBegin(DocumentRecord* record);
void Doc_HookEnd(DocumentRecord* record);
// Sends a code to the hook: 1 accepted (or no hook), 0 refused.
int32_t Doc_CallHook(DocumentRecord* record, int32_t code, ArenaHandle node);

int32_t Doc_PushWriteLevel(DocumentRecord* record, DocScriptEntry* script);
int32_t Doc_PopWriteLevel(DocumentRecord* record);
void Doc_DropWriteLevels(DocumentRecord* record);
int32_t Doc_FindWriteLevel(DocumentRecord* record, DocScriptEntry* script);
int32_t Doc_Write(DocumentRecord* record, const char* bytes, int32_t length, int32_t charset, DocScriptEntry* script,
                  Atom type);
int32_t Doc_FeedWriteLevel(DocumentRecord* record, int32_t level, uint32_t flags);
int32_t Doc_FlushWrites(DocumentRecord* record, DocScriptEntry* script);
int32_t Doc_CloseWrite(DocumentRecord* record, LoadHandle** request);
int32_t Doc_OpenWrite(DocumentRecord* record, DocScriptEntry* script, int32_t type);

void Doc_SweepRemovedNodes(DocumentRecord* record);
