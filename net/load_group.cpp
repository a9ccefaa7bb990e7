// Load groups, the in-memory scheme, cache items and key items.
#include "net/load_group.h"

#include <cstring>

#include "net/load_internal.h"

// ---- Handlers and groups ------------------------------------------------------------------------

void Req_InitGroupHandler(LoadGroupHandler* handler, LoadManager* manager, Tree* store, const LoadSourceOps* ops) {
  // Zeroing first leaves each callback of the handler null, and the functions here test a callback
  // for null before calling it. An owner therefore fills in only the slots it needs, after this
  // call and not before it.
  std::memset(handler, 0, sizeof *handler);
  handler->manager = manager;
  handler->store = store;
  handler->kind = -1;
  handler->schemeOps = ops;
}

// Returns 1 when both list heads exist, otherwise 0 with no node left allocated. The group keeps
// pointers to the handler and the source without copying them, so both must outlive it.
int32_t Req_InitLoadGroup(LoadGroup* group, LoadGroupSource* source, LoadGroupHandler* handler) {
  std::memset(group, 0, sizeof *group);
  group->handler = handler;
  group->one = 1;
  group->source = source;
  // The head is an anchor, not a record: the records of a list are its children. That is why walks
  // begin at the head's first child and why the counts start at 0.
  group->primaryHead = Tree_NewNode(handler->store, static_cast<int32_t>(sizeof(intptr_t)));
  if (group->primaryHead == 0) return 0;
  group->secondaryHead = Tree_NewNode(handler->store, static_cast<int32_t>(sizeof(intptr_t)));
  if (group->secondaryHead == 0) {
    Tree_FreeSubtree(handler->store, group->primaryHead);
    group->primaryHead = 0;
    return 0;
  }
  return 1;
}

static Tree* Store(LoadGroup* group) { return group->handler->store; }

// A node that does not resolve yields 0, the same answer as a node without children, so loops over
// these helpers end instead of following a null pointer.
static ArenaHandle FirstChild(Tree* tree, ArenaHandle node) {
  TreeNode* links = Tree_GetNode(tree, node);
  return links != nullptr ? links->firstChild : 0;
}

static ArenaHandle NextSibling(Tree* tree, ArenaHandle node) {
  TreeNode* links = Tree_GetNode(tree, node);
  return links != nullptr ? links->nextSibling : 0;
}

static ArenaHandle Parent(Tree* tree, ArenaHandle node) {
  TreeNode* links = Tree_GetNode(tree, node);
  return links != nullptr ? links->parent : 0;
}

// The result is borrowed: no reference is added, and it holds only while the record keeps the
// entry. The pointer is copied out bytewise, so the payload needs no particular alignment.
LoadEntry* Req_GroupRecordEntry(LoadGroup* group, ArenaHandle node) {
  void* payload = Tree_GetPayload(Store(group), node);
  LoadEntry* entry = nullptr;
  if (payload != nullptr) std::memcpy(&entry, payload, sizeof entry);
  return entry;
}

// Overwrites the pointer without touching any reference count. The caller must already own a
// reference to the new entry, must release the old one, and must pass a node that has a payload.
static void SetRecordEntry(LoadGroup* group, ArenaHandle node, LoadEntry* entry) {
  std::memcpy(Tree_GetPayload(Store(group), node), &entry, sizeof entry);
}

// Each record goes through Req_GroupRemoveRecord, so the hook runs and the held entry is released
// before the head is freed. Freeing the heads directly would skip both.
void Req_FreeLoadGroup(LoadGroup* group) {
  Tree* tree = Store(group);
  const ArenaHandle heads[2] = {group->primaryHead, group->secondaryHead};
  for (ArenaHandle head : heads) {
    if (head == 0) continue;
    // The first child is looked up afresh on each pass because the removal has just freed the
    // previous node, whose sibling link can no longer be read.
    for (ArenaHandle node = FirstChild(tree, head); node != 0; node = FirstChild(tree, head))
      Req_GroupRemoveRecord(group, node);
    Tree_FreeSubtree(tree, head);
  }
  group->primaryHead = 0;
  group->secondaryHead = 0;
}

// On success the reference in the first word of bytes belongs to the group, without an extra
// retain. On failure the result is 0 and the reference stays with the caller, which must release
// it, as Req_GroupGetPlaceholder does.
ArenaHandle Req_GroupAddRecord(LoadGroup* group, const void* bytes, int32_t size, int32_t secondary) {
  // Each record must have room for the entry pointer at its start, since the readers copy that
  // many bytes unchecked. With 8-byte pointers, a size of 4 is refused.
  if (size < static_cast<int32_t>(sizeof(LoadEntry*)) || bytes == nullptr) return 0;
  Tree* tree = Store(group);
  ArenaHandle node = Tree_NewNodeRaw(tree, size);
  if (node == 0) return 0;
  std::memcpy(Tree_GetPayload(tree, node), bytes, static_cast<size_t>(size));
  Tree_InsertBefore(tree, secondary ? group->secondaryHead : group->primaryHead, 0, node);
  if (secondary) {
    group->secondaryCount++;
  } else {
    group->primaryCount++;
  }
  return node;
}

// Works on bare record bytes: it runs the hook and drops the reference, but neither frees a node
// nor changes a count. The entry is read after the hook, so a hook that zeroes the first word
// keeps the entry from being released here.
void Req_GroupRecordGone(LoadGroup* group, void* record, int32_t list) {
  if (group->handler->removeHook != nullptr) group->handler->removeHook(group, record, list);
  LoadEntry* entry = nullptr;
  std::memcpy(&entry, record, sizeof entry);
  if (entry != nullptr) Req_ReleaseEntry(entry, 0);
}

void Req_GroupRemoveRecord(LoadGroup* group, ArenaHandle node) {
  Tree* tree = Store(group);
  const ArenaHandle parent = Parent(tree, node);
  // The list is derived from the parent, so callers need not name it. A node under neither head
  // gives -1: its subtree is freed, but no hook runs, no entry is released and no count changes.
  const int32_t list = parent == group->primaryHead ? 0 : parent == group->secondaryHead ? 1 : -1;
  if (list >= 0) {
    // Read before the hook runs, so the reference is released even if the hook alters the record.
    // The release follows the hook, which can therefore still use the entry.
    LoadEntry* entry = Req_GroupRecordEntry(group, node);
    if (group->handler->removeHook != nullptr) group->handler->removeHook(group, Tree_GetPayload(tree, node), list);
    if (entry != nullptr) Req_ReleaseEntry(entry, 0);
    if (list == 0) {
      group->primaryCount--;
    } else {
      group->secondaryCount--;
    }
  }
  Tree_FreeSubtree(tree, node);
}

// Moves the entry of one record into another and removes the first. The count of the list that
// held from drops by one, and its remove hook runs.
void Req_GroupTakeEntry(LoadGroup* group, ArenaHandle from, ArenaHandle to) {
  // The extra reference is for the record at to. Removing from releases the one it held, so
  // without this the entry could be freed while to still points at it.
  LoadEntry* taken = Req_RetainEntry(Req_GroupRecordEntry(group, from));
  LoadEntry* old = Req_GroupRecordEntry(group, to);
  SetRecordEntry(group, to, taken);
  if (old != nullptr) Req_ReleaseEntry(old, 0);
  Req_GroupRemoveRecord(group, from);
}

// Counts from 0 in the primary list only. With n = 2 the loop steps twice and returns the third
// record; an n past the end runs into 0.
ArenaHandle Req_GroupGetNth(LoadGroup* group, int32_t n) {
  if (n < 0) return 0;
  Tree* tree = Store(group);
  ArenaHandle node = FirstChild(tree, group->primaryHead);
  while (node != 0 && n-- > 0) node = NextSibling(tree, node);
  return node;
}

// The inverse of Req_GroupGetNth. A node of the secondary list is not found and gives -1.
int32_t Req_GroupIndexOf(LoadGroup* group, ArenaHandle node) {
  Tree* tree = Store(group);
  int32_t index = 0;
  for (ArenaHandle at = FirstChild(tree, group->primaryHead); at != 0; at = NextSibling(tree, at), index++) {
    if (at == node) return index;
  }
  return -1;
}

ArenaHandle Req_GroupFind(LoadGroup* group, ArenaHandle start, LoadGroupPredicate predicate, intptr_t argument,
                          int32_t secondary) {
  Tree* tree = Store(group);
  // A nonzero start is itself tested first, so continuing after a hit means passing its next
  // sibling. The secondary argument matters only when start is 0; otherwise the walk stays in the
  // list start belongs to.
  ArenaHandle node = start != 0 ? start : FirstChild(tree, secondary ? group->secondaryHead : group->primaryHead);
  for (; node != 0; node = NextSibling(tree, node)) {
    // Only a result of exactly 1 is a match, so a predicate returning some other nonzero value
    // finds nothing. It receives the original start, not the node being tested.
    if (predicate(start, Tree_GetPayload(tree, node), argument) == 1) return node;
  }
  return 0;
}

// Compares identity, not content. An argument of 0 therefore matches the first record that holds
// no entry.
int32_t Req_MatchEntry(ArenaHandle, void* record, intptr_t entry) {
  LoadEntry* held = nullptr;
  std::memcpy(&held, record, sizeof held);
  return held == reinterpret_cast<LoadEntry*>(entry) ? 1 : 0;
}

static int32_t Req_MatchUrl(ArenaHandle, void* record, intptr_t url) {
  LoadEntry* held = nullptr;
  std::memcpy(&held, record, sizeof held);
  // Records without an entry or a URL are passed over, since the comparison needs the entry's
  // manager as well as its URL.
  if (held == nullptr || held->url == nullptr) return 0;
  return Url_EqualHandles(Req_ManagerSchemes(held->manager), held->url, reinterpret_cast<Atom>(url), 127) ? 1 : 0;
}

ArenaHandle Req_GroupFindEntry(LoadGroup* group, ArenaHandle start, LoadEntry* entry, int32_t secondary) {
  return Req_GroupFind(group, start, Req_MatchEntry, reinterpret_cast<intptr_t>(entry), secondary);
}

ArenaHandle Req_GroupFindUrl(LoadGroup* group, ArenaHandle start, Atom url, int32_t secondary) {
  return Req_GroupFind(group, start, Req_MatchUrl, reinterpret_cast<intptr_t>(url), secondary);
}

// Builds an entry served by the in-memory scheme and starts its fetch, but adds no record to
// either list. On success the caller owns one reference through out and usually hands it to
// Req_GroupAddRecord; on failure out stays null.
int32_t Req_GroupAddEntry(LoadGroup* group, LoadRequest* request, LoadEntry** out) {
  *out = nullptr;
  LoadGroupHandler* handler = group->handler;
  // The request is changed: its header lines are freed here, and clearing the field keeps it from
  // pointing at the freed block.
  if (request != nullptr && request->headerLines != nullptr) {
    Mem_FreeHandle(request->headerLines);
    request->headerLines = nullptr;
  }
  LoadEntry* e = Req_NewEntry(handler->manager, request);
  if (e == nullptr) return -6;
  if (request == nullptr || e->url == nullptr) {
    if (e->url == nullptr) e->url = Atom_Intern("", 0, 0);
    if (e->url == nullptr) {
      Req_ReleaseEntry(e, 0);
      return -6;
    }
  }
  e->phase = 7;
  e->source = handler->schemeOps;
  void* instance = handler->schemeOps != nullptr ? handler->schemeOps->open(handler->schemeOps, e, 0, handler) : nullptr;
  if (instance == nullptr) {
    // No instance was opened, so the scheme is taken off the entry before its release; the entry
    // must not name a source that has nothing to close.
    e->source = nullptr;
    Req_ReleaseEntry(e, 0);
    return -6;
  }
  e->instance = instance;
  // The cast requires that the scheme's open returns a LoadMemInstance, as Req_MemSchemeOpen does.
  // The source must be set before the fetch starts, because the poll answers 0 as long as it is
  // null.
  static_cast<LoadMemInstance*>(instance)->source = group->source;
  if (handler->manager == nullptr || Req_StartFetch(handler->manager, e, 2) == 0) {
    Req_ReleaseEntry(e, 0);
    return -6;
  }
  *out = e;
  return 0;
}

static int32_t IsPlaceholder(ArenaHandle, void* record, intptr_t) {
  LoadEntry* held = nullptr;
  std::memcpy(&held, record, sizeof held);
  return held != nullptr && held->response != nullptr && held->response->mime == LOAD_PLACEHOLDER_MIME ? 1 : 0;
}

// Searches the secondary list from its beginning; a placeholder in the primary list would not be
// seen.
ArenaHandle Req_GroupFindPlaceholder(LoadGroup* group) { return Req_GroupFind(group, 0, IsPlaceholder, 0, 1); }

// Finds the group's placeholder or makes one, so repeated calls return the same node while it
// stays in the list. The result is 0 when any step of the making fails.
ArenaHandle Req_GroupGetPlaceholder(LoadGroup* group) {
  ArenaHandle found = Req_GroupFindPlaceholder(group);
  if (found != 0) return found;
  Atom empty = Atom_Intern("", 0, 0);
  if (empty == nullptr) return 0;
  LoadRequest request;
  const int32_t made = Req_Init(&request, group->handler->manager, 0, LOAD_METHOD_GET, nullptr, empty, 0, nullptr);
  Atom_Release(empty);
  if (made != 0) return 0;
  LoadEntry* e = nullptr;
  const int32_t added = Req_GroupAddEntry(group, &request, &e);
  // Disposed before the result is tested, so the success and failure paths both clean up the
  // request.
  Req_Dispose(&request);
  if (added != 0) return 0;
  // This code is the only mark IsPlaceholder looks for. Without it the next call would create a
  // second placeholder.
  e->response->mime = LOAD_PLACEHOLDER_MIME;
  ArenaHandle node = Req_GroupAddRecord(group, &e, static_cast<int32_t>(sizeof e), 1);
  if (node == 0) {
    Req_ReleaseEntry(e, 0);
    return 0;
  }
  // The record is already linked and counted by Req_GroupAddRecord. This call only changes its
  // place within the secondary list, so the count is left alone.
  Tree_InsertAfter(Store(group), group->secondaryHead, 0, node);
  return node;
}

// ---- The in-memory scheme -----------------------------------------------------------------------

static void MemSchemeClose(void* instance, LoadEntry*) { Mem_Free(instance); }
static void MemSchemeFinish(void*, LoadEntry*) {}

// The source stays null from the zeroed allocation until Req_GroupAddEntry fills it in.
// MemSchemeClose frees the instance.
void* Req_MemSchemeOpen(const LoadSourceOps* table, LoadEntry*, uint32_t, void*) {
  auto* instance = static_cast<LoadMemInstance*>(Mem_AllocZeroed(sizeof(LoadMemInstance)));
  if (instance != nullptr) instance->table = table;
  return instance;
}

// Turns the owner's answer into a poll result: 0 for not yet, 1 for finished, 2 for restart, 3 for
// failed. The value is always set to 0.
int32_t Req_MemSchemePoll(void* instance, LoadEntry* entry, int32_t* value) {
  *value = 0;
  LoadGroupSource* source = static_cast<LoadMemInstance*>(instance)->source;
  if (source == nullptr || source->ops == nullptr || source->ops->pollEntry == nullptr) return 0;
  const int32_t answer = source->ops->pollEntry(source, entry);
  // An answer of 0 alone does not finish the load; the entry must also carry its complete flag, or
  // the poll reports not yet.
  if (answer == 0) return (entry->flags & ENTRY_COMPLETE) ? 1 : 0;
  if (answer == -2) return 0;
  if (answer == -5 && (entry->flags2 & ENTRY2_RESTART)) return 2;
  // Negative answers become the entry's error as they are, so -6 stays -6. A positive answer such
  // as 5 is no error code and is recorded as -1. A -5 gets here only without the restart flag.
  Req_SetEntryError(entry, answer < 0 ? answer : -1);
  return 3;
}

void Req_InitSchemeOps(LoadSourceOps* table, intptr_t userWord1, intptr_t userWord2) {
  // The general setup comes first, and the four in-memory functions then replace their slots.
  Req_InitSourceOps(table, userWord1, userWord2);
  table->open = Req_MemSchemeOpen;
  table->close = MemSchemeClose;
  table->poll = Req_MemSchemePoll;
  table->finish = MemSchemeFinish;
}

// ---- Cache items --------------------------------------------------------------------------------

LoadCacheItem* Req_NewCacheItem(LoadGroupHandler* handler, int32_t dataSize) {
  if (dataSize < 0) return nullptr;
  // Header and owner data share one zeroed block; Req_CacheItemData points just past the header.
  // One Mem_Free therefore releases both.
  auto* item = static_cast<LoadCacheItem*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(LoadCacheItem)) + dataSize));
  if (item == nullptr) return nullptr;
  item->handler = handler;
  item->references = 1;
  return item;
}

LoadCacheItem* Req_RetainCacheItem(LoadCacheItem* item) {
  if (item != nullptr) item->references++;
  return item;
}

void Req_ReleaseCacheItem(LoadCacheItem* item) {
  if (item == nullptr || --item->references > 0) return;
  // The callback runs while the block is still intact, so it can release what the owner's data
  // refers to. It must not free the item, which happens right after.
  if (item->handler != nullptr && item->handler->destroy != nullptr) item->handler->destroy(item);
  Mem_Free(item);
}

void Req_StopCacheItem(LoadCacheItem* item) {
  if (item != nullptr && item->handler != nullptr && item->handler->stop != nullptr) item->handler->stop(item);
}

int32_t Req_CacheItemStoredUrl(LoadCacheItem* item, intptr_t* pair) {
  if (pair == nullptr) return -8;
  // Cleared before the other checks, so a caller that gets -8 for a missing item or callback sees
  // two zeros.
  pair[0] = pair[1] = 0;
  if (item == nullptr || item->handler == nullptr || item->handler->storedUrl == nullptr) return -8;
  return item->handler->storedUrl(item, pair);
}

// Unlike the key item call, this needs a non-null item. The callback receives the data behind the
// header, not the item.
intptr_t Req_CacheItemCall(LoadCacheItem* item, intptr_t argument) {
  LoadGroupSubRecord* sub = item->handler != nullptr ? item->handler->sub : nullptr;
  if (sub == nullptr || sub->call == nullptr) return -8;
  return sub->call(sub, Req_CacheItemData(item), argument);
}

// Makes a handle either for the entry of a given record or, when node is 0, for whatever the
// owner's open callback supplies. Both paths end with one entry reference owned here, which passes
// to the handle.
int32_t Req_CacheItemOpen(LoadCacheItem* item, LoadRequest* request, ArenaHandle node, LoadHandle** out) {
  *out = nullptr;
  LoadGroupHandler* handler = item->handler;
  LoadEntry* entry = nullptr;
  int32_t answer;
  if (node != 0) {
    void* payload = Tree_GetPayload(handler->store, node);
    if (payload != nullptr) std::memcpy(&entry, payload, sizeof entry);
    answer = entry != nullptr ? 0 : -5;
    // The record keeps its own reference, so the handle needs another. An entry from the open
    // callback already arrives with one.
    if (entry != nullptr) Req_RetainEntry(entry);
  } else {
    answer = handler->open != nullptr ? handler->open(item, request, &entry) : -1;
  }
  if (answer != 0) return answer;
  if (entry == nullptr) return -5;
  LoadHandle* handle = Req_NewHandle(request);
  if (handle == nullptr) {
    Req_ReleaseEntry(entry, 0);
    return -6;
  }
  Req_SetHandleEntry(handle, entry);
  // Assigned directly because a new handle has no cache item to release. The added reference keeps
  // the item alive until Req_FreeHandle drops it.
  handle->cacheItem = Req_RetainCacheItem(item);
  *out = handle;
  return 0;
}

// ---- Key items ----------------------------------------------------------------------------------

LoadKeyItem* Req_NewKeyItem(const LoadKeyItemOps* ops, int32_t dataSize) {
  if (dataSize < 0) return nullptr;
  auto* item = static_cast<LoadKeyItem*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(LoadKeyItem)) + dataSize));
  if (item == nullptr) return nullptr;
  item->ops = ops;
  item->references = 1;
  return item;
}

LoadKeyItem* Req_RetainKeyItem(LoadKeyItem* item) {
  if (item != nullptr) item->references++;
  return item;
}

// A null item, table or callback gives -8, so callers may pass a key item that was never made.
intptr_t Req_KeyItemCall(LoadKeyItem* item, intptr_t argument) {
  if (item == nullptr || item->ops == nullptr || item->ops->call == nullptr) return -8;
  return item->ops->call(item, argument);
}

int32_t Req_KeyItemEquals(LoadKeyItem* a, LoadKeyItem* b) {
  if (a == b) return 1;
  // Items of different tables are unequal without asking, since the callback of a would otherwise
  // be handed data laid out by another owner. Two null items were already equal by the pointer
  // test.
  if (a == nullptr || b == nullptr || a->ops != b->ops || a->ops == nullptr || a->ops->equals == nullptr) return 0;
  return a->ops->equals(a, b) != 0 ? 1 : 0;
}

void Req_ReleaseKeyItem(LoadKeyItem* item) {
  // Only the release that brings the count to 0 goes on to destroy and free; a count of 2 drops to
  // 1 and returns.
  if (item == nullptr || --item->references > 0) return;
  if (item->ops != nullptr && item->ops->destroy != nullptr) item->ops->destroy(item);
  Mem_Free(item);
}

// ---- Support ------------------------------------------------------------------------------------

void Req_InitHandlerRecord(LoadHandlerRecord* record, intptr_t id) {
  record->id = id;
  for (auto& slot : record->slots) slot = nullptr;
}

void Req_ClearWord(void*, intptr_t* word) {
  if (word != nullptr) *word = 0;
}
