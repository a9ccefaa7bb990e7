// The load manager: opens every load of one network stack and steps it to completion.
//
// It keeps one scheme handler per URL scheme (eight slots of LoadSourceOps), the live entries in a
// queue (a tree whose root's children are the queue nodes; the nodes before the cursor are the
// active part, the rest are parked) and in a 256-bucket table keyed by URL atom, method and body, so
// that two consumers of one resource in flight share one fetch. Req_StepManager polls the active
// entries, restarts redirected ones, types content, applies the type limits and delivers completion
// notices within a time budget. Nothing here waits: handlers report through their poll slot.
#pragma once

#include <cstdint>

#include "foundation/containers/handle_list.h"
#include "foundation/containers/hash_table.h"
#include "foundation/containers/tree.h"
#include "net/load_records.h"

struct MimeRegistry;
struct SchemeRegistry;

// The operation table of a scheme handler. A handler fills the defaults (Req_InitSourceOps) first
// and then sets its own slots.
struct LoadSourceOps {
  // Starts fetching for a new or restarted entry: the handler's instance, or null. The manager
  // passes a null owner; a load group passes its handler.
  void* (*open)(const LoadSourceOps* table, LoadEntry* entry, uint32_t flags, void* owner);
  void (*close)(void* instance, LoadEntry* entry);
  // Bits: 1 complete, 1|2 failed, 2 alone a restart is wanted, 4 waiting, 0 more work ready; *value
  // the milliseconds after which the handler wants to be polled again.
  int32_t (*poll)(void* instance, LoadEntry* entry, int32_t* value);
  void (*finish)(void* instance, LoadEntry* entry);
  // 0: body bytes were consumed; 1: the completion notice.
  void (*notify)(void* instance, int32_t code);
  void (*spare)(void* instance);
  // Private to the handler; the default answers 0 with *result 0.
  int32_t (*cacheQuery)(void* instance, LoadEntry* entry, int32_t* result);
  // Called for every registered handler when a step finds no active entry.
  void (*step)(const LoadSourceOps* table);
  intptr_t userWord1;
  intptr_t userWord2;
  intptr_t zero;
};

// The handler registered for scheme id 0 begins with its table and carries a network delay hook,
// which the step asks first: the milliseconds until the handler needs the next step.
struct LoadNetHandler {
  LoadSourceOps ops;
  int32_t (*delay)(LoadNetHandler* handler, int32_t zero);
};

// The browser's parse driver as the manager uses it to type content.
struct LoadParseDriver {
  void (*start)(LoadParseDriver* driver, LoadHandle* handle);
  int32_t (*run)(LoadParseDriver* driver);  // 1 finished, 3 failed, 0 call again
  void (*reset)(LoadParseDriver* driver);
  void* context;
};

// A response body is bounded per request: an entry whose body holds more than its manager's body
// limit unread (what a reader has taken no longer counts) is ended with LOAD_ERR_TOO_LARGE and its
// bytes let go, so that one server's answer cannot take the memory every other load shares. Bodies
// come from servers nobody here controls: a limit of 0 or below is the default, never none.
constexpr int32_t LOAD_DEFAULT_BODY_LIMIT = 16 * 1024 * 1024;
// The error of an entry over its type's limit or over the body limit.
constexpr int32_t LOAD_ERR_TOO_LARGE = -600;

struct LoadTypeLimit {
  int32_t mime;
  int32_t limit;
};

typedef int32_t (*LoadUnwrapHook)(LoadHandle* handle, intptr_t keyWord, WrappedContentRecord* record);
typedef int32_t (*LoadOpenHook)(LoadManager* manager, LoadRequest* request, LoadEntry** outEntry);
typedef Atom (*LoadReferrerPolicy)(LoadManager* manager, Atom url, Atom referrer, uint32_t flags);

constexpr int32_t LOAD_SCHEME_SLOT_COUNT = 8;
constexpr int32_t LOAD_TABLE_BUCKETS = 256;
constexpr int32_t LOAD_NO_DELAY = 0x7FFFFFFF;

struct LoadSchemeSlot {
  int32_t id;  // -1 free
  const LoadSourceOps* ops;
};

// Manager flags.
constexpr uint32_t LOADMGR_FLAG1 = 1;
constexpr uint32_t LOADMGR_FLAG2 = 2;
constexpr uint32_t LOADMGR_DATE_AS_MODIFIED = 4;  // "Date:" stands in for a missing "Last-Modified:"
constexpr uint32_t LOADMGR_NOW_AS_MODIFIED = 8;   // so does the current time
constexpr uint32_t LOADMGR_HEURISTIC = 16;        // the heuristic lifetime

struct LoadManager {
  LoadSchemeSlot slots[LOAD_SCHEME_SLOT_COUNT];
  Tree store;              // the queue: the root's children hold one entry each
  ArenaHandle cursor;      // the first parked node, 0 when none
  int32_t priorityCount;
  HashTableWithBuckets<LOAD_TABLE_BUCKETS> table;
  uint32_t flags;
  uint32_t defaultCacheMode;
  int32_t notificationMode;  // 1 at once, 2 deferred until no entry is active
  int32_t noticesPending;
  intptr_t callbackWord;
  void* browser;
  MimeRegistry* mime;
  SchemeRegistry* schemes;
  HandleList typeLimits;   // of LoadTypeLimit
  int32_t typeLimitsReady;
  int32_t redirectLimit;   // below 0 unlimited
  int32_t serverAuthLimit; // 0 or below unlimited
  int32_t proxyAuthLimit;
  int32_t noticeBudget;    // milliseconds; below 0 unlimited
  int32_t bodyLimit;       // bytes of a body held unread (Req_SetBodyLimit); LOAD_DEFAULT_BODY_LIMIT at first
  LoadParseDriver* parseDriver;
  LoadHandle* spareHandle;
  LoadUnwrapHook unwrapHook;
  LoadOpenHook openHook;
  LoadReferrerPolicy referrerPolicy;
};

// ---- Set-up -------------------------------------------------------------------------------------
int32_t Req_InitManager(LoadManager* manager, intptr_t callbackWord, void* browser, MimeRegistry* mime,
                        SchemeRegistry* schemes);
int32_t Req_InitEntryTable(LoadManager* manager);
void Req_FreeManager(LoadManager* manager);
int32_t Req_RegisterScheme(LoadManager* manager, int32_t id, const LoadSourceOps* table);
void Req_UnregisterScheme(LoadManager* manager, int32_t id);
const LoadSourceOps* Req_FindSchemeHandler(LoadManager* manager, Atom url, int32_t id);
void Req_InitSourceOps(LoadSourceOps* table, intptr_t userWord1, intptr_t userWord2);
int32_t Req_DefaultPoll(void* instance, LoadEntry* entry, int32_t* value);
int32_t Req_DefaultCacheQuery(void* instance, LoadEntry* entry, int32_t* result);
int32_t Req_SetTypeLimit(LoadManager* manager, int32_t mime, int32_t limit);
// Sets the body limit; 0 or below sets LOAD_DEFAULT_BODY_LIMIT.
void Req_SetBodyLimit(LoadManager* manager, int32_t limit);
// True when the entry's body holds more than its manager's body limit unread.
int32_t Req_IsOverBodyLimit(const LoadEntry* entry);

// ---- Opening ------------------------------------------------------------------------------------
int32_t Req_Open(LoadManager* manager, LoadRequest* request, LoadHandle** outHandle);
int32_t Req_OpenData(LoadManager* manager, Atom url, int32_t mime, int32_t forcedCharset, uint32_t flags,
                     LoadHandle** outHandle);
LoadEntry* Req_FindCachedEntry(LoadManager* manager, LoadRequest* request);
int32_t Req_FindOrCreateEntry(LoadManager* manager, LoadRequest* request, LoadEntry** outEntry);
int32_t Req_CreateEntry(LoadManager* manager, LoadRequest* request, LoadEntry** outEntry);
int32_t Req_OpenSource(LoadEntry* entry, int32_t id);
// how: bit 1 appends after every node (parked), bit 2 keeps the entry out of the table.
ArenaHandle Req_StartFetch(LoadManager* manager, LoadEntry* entry, int32_t how);
int32_t Req_RestartEntry(LoadEntry* entry);

// ---- Lifecycle ----------------------------------------------------------------------------------
int32_t Req_ReleaseEntry(LoadEntry* entry, int32_t alreadyClosed);
void Req_CountClose(LoadEntry* entry);
void Req_AbortEntry(LoadEntry* entry);
void Req_FinishEntry(LoadEntry* entry);
int32_t Req_PollEntry(LoadEntry* entry, int32_t* value);
void Req_NotifyConsumed(LoadEntry* entry);

// ---- Stepping -----------------------------------------------------------------------------------
int32_t Req_StepManager(LoadManager* manager, int32_t* loadingCount);
int32_t Req_StepPass(LoadManager* manager, int32_t priority, int32_t* count);
void Req_ProcessEntry(LoadEntry* entry);
LoadEntry* Req_QueueFirst(LoadManager* manager, ArenaHandle* node);
LoadEntry* Req_QueueNext(LoadManager* manager, ArenaHandle* node);
void Req_QueueInsert(LoadManager* manager, ArenaHandle node, int32_t atEnd);
void Req_QueueRemove(LoadManager* manager, LoadEntry* entry);
// Callers elsewhere know this as Req_ClearCountedMarks.
void Req_ClearNotifyMarks(LoadManager* manager);

// ---- Limits and referrers -----------------------------------------------------------------------
int32_t Req_CountRedirect(LoadEntry* entry);
int32_t Req_CountAuthAttempt(LoadEntry* entry, int32_t proxy);
Atom Req_DefaultReferrerPolicy(LoadManager* manager, Atom url, Atom referrer, uint32_t flags);
// Callers elsewhere know this as Req_GetReferrer.
Atom Req_EntryReferrer(LoadEntry* entry);
Atom Req_HandleReferrer(LoadHandle* handle);
