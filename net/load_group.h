// Load groups and cache items: loads that the engine serves itself from what an owner keeps.
//
// An owner keeps its records in a LoadGroup: two ordered lists (primary and secondary) of nodes of
// the handler's node store, each record beginning with a LoadEntry the group holds. Entries made
// through a group are served by the in-memory scheme, whose poll asks the owner's source record. The
// owner's LoadGroupHandler also stands behind its LoadCacheItems, through which a later request for
// the same resource can be answered from what the owner kept.
#pragma once

#include <cstdint>

#include "urlmime/url.h"
#include "foundation/containers/tree.h"
#include "net/load_manager.h"
#include "net/load_records.h"

struct LoadGroup;
struct LoadGroupHandler;
struct LoadCacheItem;

// Slot 1 is called by Req_CacheItemCall.
struct LoadGroupSubRecord {
  void* slot0;
  intptr_t (*call)(LoadGroupSubRecord* sub, void* itemData, intptr_t argument);
};

struct LoadGroupHandler {
  LoadManager* manager;
  Tree* store;                      // where group records live
  intptr_t kind;                    // -1 after Req_InitGroupHandler
  const LoadSourceOps* schemeOps;   // the in-memory scheme of the group's entries
  LoadGroupSubRecord* sub;
  // Answers a request for a cache item of this owner with an entry (one reference).
  int32_t (*open)(LoadCacheItem* item, LoadRequest* request, LoadEntry** outEntry);
  void (*destroy)(LoadCacheItem* item);
  // Told before a record leaves a group (list 0 primary, 1 secondary).
  void (*removeHook)(LoadGroup* group, void* record, int32_t list);
  intptr_t ownerSlot;
  void (*stop)(LoadCacheItem* item);
  // The item's stored URL and a word beside it (the certificate list of that load).
  int32_t (*storedUrl)(LoadCacheItem* item, intptr_t* pair);
};

// The owner's source record begins with its table; slot 8 answers for an in-memory entry: 0 done
// (the entry's complete flag says whether it has finished), -2 not yet, -5 restart or fail, another
// negative code fails the entry with it.
struct LoadGroupSource;
struct LoadGroupSourceOps {
  void (*ownerSlots[8])();
  int32_t (*pollEntry)(LoadGroupSource* source, LoadEntry* entry);
};
struct LoadGroupSource {
  const LoadGroupSourceOps* ops;
};

struct LoadGroup {
  LoadGroupHandler* handler;
  intptr_t one;
  LoadGroupSource* source;
  ArenaHandle primaryHead;
  int32_t primaryCount;
  ArenaHandle secondaryHead;
  int32_t secondaryCount;
};

// An instance of the in-memory scheme.
struct LoadMemInstance {
  const LoadSourceOps* table;
  intptr_t zero;
  LoadGroupSource* source;
};

// A cache item: the owner's handler, a reference count, then the owner's data.
struct LoadCacheItem {
  LoadGroupHandler* handler;
  int32_t references;
};
inline void* Req_CacheItemData(LoadCacheItem* item) { return item + 1; }

struct LoadKeyItem;
struct LoadKeyItemOps {
  void* slot0;
  void* slot1;
  int32_t (*equals)(LoadKeyItem* a, LoadKeyItem* b);
  intptr_t (*call)(LoadKeyItem* item, intptr_t argument);
  void (*destroy)(LoadKeyItem* item);
};
struct LoadKeyItem {
  const LoadKeyItemOps* ops;
  int32_t references;
};
inline void* Req_KeyItemData(LoadKeyItem* item) { return item + 1; }

// A record of a derived handler: its id and four slots it fills.
struct LoadHandlerRecord {
  intptr_t id;
  void* slots[4];
};

constexpr int32_t LOAD_PLACEHOLDER_MIME = 112;

// ---- Handlers and groups ------------------------------------------------------------------------
void Req_InitGroupHandler(LoadGroupHandler* handler, LoadManager* manager, Tree* store, const LoadSourceOps* ops);
int32_t Req_InitLoadGroup(LoadGroup* group, LoadGroupSource* source, LoadGroupHandler* handler);
void Req_FreeLoadGroup(LoadGroup* group);
// The record's first word is a LoadEntry* (or 0) whose reference passes to the group.
ArenaHandle Req_GroupAddRecord(LoadGroup* group, const void* bytes, int32_t size, int32_t secondary);
void Req_GroupRemoveRecord(LoadGroup* group, ArenaHandle node);
void Req_GroupRecordGone(LoadGroup* group, void* record, int32_t list);
// Callers elsewhere know this as Req_GroupJoinRecords.
void Req_GroupTakeEntry(LoadGroup* group, ArenaHandle from, ArenaHandle to);
ArenaHandle Req_GroupGetNth(LoadGroup* group, int32_t n);
int32_t Req_GroupIndexOf(LoadGroup* group, ArenaHandle node);
typedef int32_t (*LoadGroupPredicate)(ArenaHandle start, void* record, intptr_t argument);
ArenaHandle Req_GroupFind(LoadGroup* group, ArenaHandle start, LoadGroupPredicate predicate, intptr_t argument,
                          int32_t secondary);
// Callers elsewhere know this as Req_GroupFindByWord.
int32_t Req_MatchEntry(ArenaHandle start, void* record, intptr_t entry);
ArenaHandle Req_GroupFindEntry(LoadGroup* group, ArenaHandle start, LoadEntry* entry, int32_t secondary);
// Callers elsewhere know this as Req_GroupFindByUrl.
ArenaHandle Req_GroupFindUrl(LoadGroup* group, ArenaHandle start, Atom url, int32_t secondary);
int32_t Req_GroupAddEntry(LoadGroup* group, LoadRequest* request, LoadEntry** outEntry);
ArenaHandle Req_GroupFindPlaceholder(LoadGroup* group);
// Callers elsewhere know this as Req_GroupPlaceholder.
ArenaHandle Req_GroupGetPlaceholder(LoadGroup* group);
// The entry a group record holds.
LoadEntry* Req_GroupRecordEntry(LoadGroup* group, ArenaHandle node);

// ---- The in-memory scheme -----------------------------------------------------------------------
void Req_InitSchemeOps(LoadSourceOps* table, intptr_t userWord1, intptr_t userWord2);
void* Req_MemSchemeOpen(const LoadSourceOps* table, LoadEntry* entry, uint32_t flags, void* owner);
int32_t Req_MemSchemePoll(void* instance, LoadEntry* entry, int32_t* value);

// ---- Cache and key items ------------------------------------------------------------------------
LoadCacheItem* Req_NewCacheItem(LoadGroupHandler* handler, int32_t dataSize);
LoadCacheItem* Req_RetainCacheItem(LoadCacheItem* item);
void Req_ReleaseCacheItem(LoadCacheItem* item);
void Req_StopCacheItem(LoadCacheItem* item);
int32_t Req_CacheItemStoredUrl(LoadCacheItem* item, intptr_t* pair);
// Callers elsewhere know this as Req_MakeSnapshot.
intptr_t Req_CacheItemCall(LoadCacheItem* item, intptr_t argument);
// Callers elsewhere know this as Req_GroupOpenHandle.
int32_t Req_CacheItemOpen(LoadCacheItem* item, LoadRequest* request, ArenaHandle node, LoadHandle** outHandle);
LoadKeyItem* Req_NewKeyItem(const LoadKeyItemOps* ops, int32_t dataSize);
LoadKeyItem* Req_RetainKeyItem(LoadKeyItem* item);
// Callers elsewhere know this as Req_SnapshotCacheItem.
intptr_t Req_KeyItemCall(LoadKeyItem* item, intptr_t argument);
// Callers elsewhere know this as Req_SameSnapshot.
int32_t Req_KeyItemEquals(LoadKeyItem* a, LoadKeyItem* b);
// Callers elsewhere know this as Req_ReleaseSnapshot.
void Req_ReleaseKeyItem(LoadKeyItem* item);

// ---- Support ------------------------------------------------------------------------------------
// The built-in scheme row of a name given with its ':' (any case, exact length), or 0.
inline const BuiltinScheme* Req_FindSchemeName(const char* text, int32_t length) {
  return Url_FindBuiltinScheme(text, length);
}
void Req_InitHandlerRecord(LoadHandlerRecord* record, intptr_t id);
void Req_ClearWord(void* ignored, intptr_t* word);
