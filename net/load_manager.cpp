// The load manager: scheme slots, the queue and its cursor, the entry table, opening and sharing,
// the entry lifecycle, restarts, the step with its passes, typing, limits and referrers.
#include "net/load_manager.h"

#include <cstddef>
#include <cstring>

#include "urlmime/mime_registry.h"
#include "urlmime/url.h"
#include "foundation/port/port_ticks.h"
#include "foundation/text/str_prim.h"
#include "net/load_group.h"
#include "net/load_internal.h"

namespace {

// The key of a table search: what two loads must have in common to share an entry.
struct EntryKey {
  // Compared by address in Req_EntryKeyEquals, so a match needs the very same atom and not merely
  // equal text.
  Atom url;
  int32_t method;
  PostBody* body;
};

// A null atom hashes to 0 for stored and searched keys alike, so both sides still agree on the
// bucket when there is no URL.
uint32_t AtomHash(Atom atom) { return atom != nullptr ? Atom_Header(atom)->hash : 0; }

// The stored key is the entry's own address, so the hash and equality callbacks read the entry's
// current fields. Changing the URL of an entry in the table would therefore change its hash under
// the table's feet.
uintptr_t EntryGetKey(const void* entry) { return reinterpret_cast<uintptr_t>(entry); }

// The stored entry's hash: its URL atom's own.
uint32_t Req_EntryKeyHash(void*, uintptr_t stored) { return AtomHash(reinterpret_cast<LoadEntry*>(stored)->url); }

// A searched key points to an EntryKey, not to an entry. Both hash functions use the URL alone,
// which leaves method and body to Req_EntryKeyEquals.
uint32_t SearchKeyHash(uintptr_t key) { return AtomHash(reinterpret_cast<EntryKey*>(key)->url); }

// Cheap tests come first: the same body pointer matches, including two null bodies, and one null
// body against a real one does not. Two different body objects are compared by content only after
// that.
int32_t Req_EntryKeyEquals(void*, uintptr_t stored, uintptr_t searched, uint32_t) {
  const auto* e = reinterpret_cast<LoadEntry*>(stored);
  const auto* k = reinterpret_cast<EntryKey*>(searched);
  if (e->url != k->url || e->method != k->method) return 0;
  if (e->body == k->body) return 1;
  if (e->body == nullptr || k->body == nullptr) return 0;
  return Fenc_EqualPostBodies(e->body, k->body) ? 1 : 0;
}

// A handle in this table is simply the entry's address, so locking is a cast and unlocking has
// nothing to undo.
void* EntryLock(void*, HashHandle entry) { return reinterpret_cast<void*>(entry); }
void EntryUnlock(void*, HashHandle) {}

// A null instance makes Req_OpenSource fail with -6, so a source that leaves this default in place
// cannot be opened.
void* DefaultOpen(const LoadSourceOps*, LoadEntry*, uint32_t, void*) { return nullptr; }
void DefaultClose(void*, LoadEntry*) {}
void DefaultFinish(void*, LoadEntry*) {}
void DefaultNotify(void*, int32_t) {}
void DefaultSpare(void*) {}
void DefaultStep(const LoadSourceOps*) {}

// The node's payload holds a pointer to the entry, not the entry itself. It is copied out
// bytewise, and a node without a payload gives null.
LoadEntry* NodeEntry(LoadManager* m, ArenaHandle node) {
  void* payload = Tree_GetPayload(&m->store, node);
  LoadEntry* entry = nullptr;
  if (payload != nullptr) std::memcpy(&entry, payload, sizeof entry);
  return entry;
}

// The queue is the list of children of the store's root node, so the first child is the head of
// the queue.
ArenaHandle FirstNode(LoadManager* m) {
  TreeNode* root = Tree_GetNode(&m->store, m->store.root);
  return root != nullptr ? root->firstChild : 0;
}

ArenaHandle NextNode(LoadManager* m, ArenaHandle node) {
  TreeNode* links = Tree_GetNode(&m->store, node);
  return links != nullptr ? links->nextSibling : 0;
}

// Moves a queued node behind every other node, into the parked part.
void Park(LoadManager* m, LoadEntry* e) {
  // A failed Req_RestartEntry may already have taken the entry off the queue. It then gets a new
  // node at the very end (1) and stays out of the table (2), so no later open finds it.
  if (e->queueNode == 0) {
    Req_StartFetch(m, e, 1 | 2);
    return;
  }
  // The first parked node must stay put: moving it to the end while the cursor still names it
  // would leave the other parked nodes before the cursor, where they would count as active.
  if (e->queueNode == m->cursor) return;
  // A reference node of 0 means the end of the list. With A B C active and nothing parked, parking
  // B gives A C, then B as the cursor; parking A next gives C, then B A.
  Tree_InsertBefore(&m->store, m->store.root, 0, e->queueNode);
  if (m->cursor == 0) m->cursor = e->queueNode;
}

int32_t StartsWith(Atom url, const char* prefix) {
  return url != nullptr && Url_HasPrefix(url, prefix, Str_Len(prefix));
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------------

void Req_InitSourceOps(LoadSourceOps* t, intptr_t userWord1, intptr_t userWord2) {
  *t = LoadSourceOps{
      .open = DefaultOpen,
      .close = DefaultClose,
      .poll = Req_DefaultPoll,
      .finish = DefaultFinish,
      .notify = DefaultNotify,
      .spare = DefaultSpare,
      .cacheQuery = Req_DefaultCacheQuery,
      .step = DefaultStep,
      .userWord1 = userWord1,
      .userWord2 = userWord2,
      .zero = 0,
  };
}

// 3 sets both the done and the failed bit read by Req_PollEntry, so an entry on this default ends
// as failed at its first poll.
int32_t Req_DefaultPoll(void*, LoadEntry*, int32_t* value) {
  *value = 0;
  return 3;
}

int32_t Req_DefaultCacheQuery(void*, LoadEntry*, int32_t* result) {
  if (result != nullptr) *result = 0;
  return 0;
}

// Builds the arena that holds the queue nodes, gives it a root to hang them on, and sets up the
// hash table. If the root cannot be made, the arena is destroyed again and 0 is returned.
int32_t Req_InitEntryTable(LoadManager* m) {
  if (!Tree_Init(&m->store)) return 0;
  ArenaHandle root = Tree_NewNode(&m->store, static_cast<int32_t>(sizeof(intptr_t)));
  if (root == 0) {
    Arena_Destroy(&m->store);
    return 0;
  }
  Tree_SetRoot(&m->store, root);
  m->cursor = 0;
  // The table is given the offset of tableLink inside LoadEntry and uses the manager's own bucket
  // array.
  Hash_Init(&m->table.table, LOAD_TABLE_BUCKETS, static_cast<int32_t>(offsetof(LoadEntry, tableLink)), nullptr,
            nullptr, EntryGetKey, Req_EntryKeyHash, SearchKeyHash, Req_EntryKeyEquals, EntryLock, EntryUnlock,
            m->table.buckets);
  return 1;
}

// Returns 1 when the manager is ready. Each failing step destroys what the earlier ones built, so
// the caller has nothing to free after a 0.
int32_t Req_InitManager(LoadManager* m, intptr_t callbackWord, void* browser, MimeRegistry* mime,
                        SchemeRegistry* schemes) {
  std::memset(m, 0, sizeof *m);
  // Free slots are marked with -1 because 0 is a real scheme id, the one Req_StepManager looks up;
  // the zeroes from memset would look like registrations.
  for (auto& slot : m->slots) slot = LoadSchemeSlot{-1, nullptr};
  m->flags = LOADMGR_HEURISTIC;
  m->defaultCacheMode = LOAD_CACHE_DEFAULT;
  m->notificationMode = 2;
  m->callbackWord = callbackWord;
  m->browser = browser;
  m->mime = mime;
  m->schemes = schemes;
  m->redirectLimit = 30;
  // Negative limits mean no limit in Req_CountAuthAttempt and Req_CountRedirect.
  m->serverAuthLimit = -1;
  m->proxyAuthLimit = -1;
  m->noticeBudget = 500;
  m->bodyLimit = LOAD_DEFAULT_BODY_LIMIT;
  m->referrerPolicy = Req_DefaultReferrerPolicy;
  if (!Req_InitEntryTable(m)) return 0;
  if (!List_Init(&m->typeLimits, static_cast<int32_t>(sizeof(LoadTypeLimit)))) {
    Arena_Destroy(&m->store);
    return 0;
  }
  m->typeLimitsReady = 1;
  // A handle kept for Req_ProcessEntry, which lends it to the parse driver, so that typing an
  // entry needs no new handle.
  m->spareHandle = Req_NewHandle(nullptr);
  if (m->spareHandle == nullptr) {
    Arena_Destroy(&m->typeLimits);
    Arena_Destroy(&m->store);
    m->typeLimitsReady = 0;
    return 0;
  }
  return 1;
}

// Frees the manager's own structures. The store holds only nodes with pointers, so the entries
// themselves are not released here. A half-built or already freed list is skipped through
// typeLimitsReady.
void Req_FreeManager(LoadManager* m) {
  if (m->spareHandle != nullptr) {
    // The spare handle holds no reference of its own, so it is detached before it is freed.
    m->spareHandle->entry = nullptr;
    Req_FreeHandle(m->spareHandle);
  }
  m->spareHandle = nullptr;
  if (m->typeLimitsReady) Arena_Destroy(&m->typeLimits);
  m->typeLimitsReady = 0;
  Arena_Destroy(&m->store);
  m->cursor = 0;
}

// Takes the first slot that is free or already carries the id, and returns 0 when there is none.
// The table is kept by pointer, so it must outlive its registration.
int32_t Req_RegisterScheme(LoadManager* m, int32_t id, const LoadSourceOps* table) {
  for (auto& slot : m->slots) {
    if (slot.id == -1 || slot.id == id) {
      slot = LoadSchemeSlot{id, table};
      return 1;
    }
  }
  return 0;
}

void Req_UnregisterScheme(LoadManager* m, int32_t id) {
  for (auto& slot : m->slots) {
    if (slot.id == id) {
      slot = LoadSchemeSlot{-1, nullptr};
      return;
    }
  }
}

const LoadSourceOps* Req_FindSchemeHandler(LoadManager* m, Atom url, int32_t id) {
  if (id == -1) {
    if (url == nullptr) return nullptr;
    const char* text = Atom_Text(url);
    const int32_t length = Atom_Length(url);
    int32_t colon = 0;
    while (colon < length && text[colon] != ':') colon++;
    if (colon >= length) return nullptr;
    id = Url_SchemeId(m->schemes, text, colon + 1);
    if (id < 0) return nullptr;
  }
  for (const auto& slot : m->slots) {
    if (slot.id == id) return slot.ops;
  }
  return nullptr;
}

// Changes the limit of a type that is already listed, otherwise appends a new pair. The iteration
// is ended before the insertion, so the list is not altered during a walk. Returns 0 when the
// insertion fails.
int32_t Req_SetTypeLimit(LoadManager* m, int32_t mime, int32_t limit) {
  int32_t found = 0;
  ListIter iter{};
  for (auto* p = static_cast<LoadTypeLimit*>(List_IterFirst(&m->typeLimits, &iter)); p != nullptr;
       p = static_cast<LoadTypeLimit*>(List_IterNext(&m->typeLimits, &iter))) {
    if (p->mime == mime) {
      p->limit = limit;
      found = 1;
    }
  }
  List_IterEnd(&m->typeLimits, &iter);
  if (found) return 1;
  const LoadTypeLimit pair{mime, limit};
  return List_InsertBefore(&m->typeLimits, 0, &pair) != 0;
}

// Zero or a negative value restores the default, so the body limit cannot be switched off this
// way.
void Req_SetBodyLimit(LoadManager* m, int32_t limit) { m->bodyLimit = limit > 0 ? limit : LOAD_DEFAULT_BODY_LIMIT; }

// The limit applies to bytes not yet consumed, not to the whole body: with 5000 received and 4000
// read, 1000 count. A body larger than the limit passes as long as its reader keeps up.
int32_t Req_IsOverBodyLimit(const LoadEntry* e) {
  const LoadManager* m = e->manager;
  const LoadResponse* r = e->response;
  if (m == nullptr || r == nullptr) return 0;
  const int32_t limit = m->bodyLimit > 0 ? m->bodyLimit : LOAD_DEFAULT_BODY_LIMIT;
  return r->received - e->readOffset > limit ? 1 : 0;
}

// ---- The queue ----------------------------------------------------------------------------------

void Req_QueueInsert(LoadManager* m, ArenaHandle node, int32_t atEnd) {
  // Nodes before the cursor are active; the cursor node and those behind it are parked, and a
  // cursor of 0 means nothing is parked. A new active node therefore goes right before the cursor,
  // or to the end when there is none.
  if (atEnd || m->cursor == 0) {
    Tree_InsertBefore(&m->store, m->store.root, 0, node);
    // The first node put at the end for parking becomes the cursor, which starts the parked part.
    if (atEnd && m->cursor == 0) m->cursor = node;
  } else {
    Tree_InsertBefore(&m->store, m->store.root, m->cursor, node);
  }
}

// Bit 1 of how puts the entry into the parked part, bit 2 keeps it out of the table. When no node
// can be made it returns 0 before any count or flag has changed.
ArenaHandle Req_StartFetch(LoadManager* m, LoadEntry* e, int32_t how) {
  ArenaHandle node = Tree_NewNode(&m->store, static_cast<int32_t>(sizeof(LoadEntry*)));
  if (node == 0) return 0;
  std::memcpy(Tree_GetPayload(&m->store, node), &e, sizeof e);
  e->queueNode = node;
  if (e->flags2 & ENTRY2_PRIORITY) m->priorityCount++;
  // Cleared first so that the flag ends up set only if Req_TableRelink really inserts the entry.
  e->flags2 &= ~ENTRY2_IN_TABLE;
  Req_TableRelink(e, !(how & 2));
  Req_QueueInsert(m, node, how & 1);
  return node;
}

// Must run while the entry still has the URL it was inserted with, since removal depends on that
// hash. Pass the result to Req_TableRelink so that an entry which was outside the table stays
// outside.
int32_t Req_TableUnlink(LoadEntry* e) {
  if (e->manager == nullptr || !(e->flags2 & ENTRY2_IN_TABLE)) return 0;
  Hash_Remove(&e->manager->table.table, reinterpret_cast<HashHandle>(e));
  e->flags2 &= ~ENTRY2_IN_TABLE;
  return 1;
}

void Req_TableRelink(LoadEntry* e, int32_t wasIn) {
  if (!wasIn) return;
  LoadManager* m = e->manager;
  // The bucket is computed from the URL the entry has now, so a new URL must be in place before
  // this call.
  Hash_InsertAt(&m->table.table, reinterpret_cast<HashHandle>(e), e, Hash_BucketOf(&m->table.table, AtomHash(e->url)));
  e->flags2 |= ENTRY2_IN_TABLE;
}

// Does nothing for an entry without a node, which keeps priorityCount balanced when it is called
// twice. The count also relies on ENTRY2_PRIORITY being the same here as when the node was made.
void Req_QueueRemove(LoadManager* m, LoadEntry* e) {
  if (e->queueNode == 0) return;
  if (e->flags2 & ENTRY2_PRIORITY) m->priorityCount--;
  Req_TableUnlink(e);
  // The cursor must move on before the node is freed, because the next node is read from this
  // one's links. Removing the last parked node leaves 0.
  if (m->cursor == e->queueNode) m->cursor = NextNode(m, e->queueNode);
  Tree_FreeSubtree(&m->store, e->queueNode);
  e->queueNode = 0;
}

// Starts a walk over the active part. When that part is empty, because the queue is empty or
// begins at the cursor, the node is set to 0 and null is returned.
LoadEntry* Req_QueueFirst(LoadManager* m, ArenaHandle* node) {
  *node = FirstNode(m);
  if (*node == 0 || *node == m->cursor) {
    *node = 0;
    return nullptr;
  }
  return NodeEntry(m, *node);
}

// The current node must still be queued and active: its sibling link leads to the next one, and
// parking it during the walk would lose the place.
LoadEntry* Req_QueueNext(LoadManager* m, ArenaHandle* node) {
  *node = NextNode(m, *node);
  if (*node == 0 || *node == m->cursor) {
    *node = 0;
    return nullptr;
  }
  return NodeEntry(m, *node);
}

void Req_ClearNotifyMarks(LoadManager* m) {
  // Covers the parked nodes too, unlike a walk with Req_QueueFirst and Req_QueueNext.
  for (ArenaHandle node = FirstNode(m); node != 0; node = NextNode(m, node))
    NodeEntry(m, node)->flags2 &= ~ENTRY2_PROGRESS_MARK;
}

// ---- Opening ------------------------------------------------------------------------------------

int32_t Req_OpenSource(LoadEntry* e, int32_t id) {
  // An id of -1 selects the handler by the entry's URL. No handler gives -5, an open that fails
  // gives -6, and both leave an error on the entry.
  const LoadSourceOps* table = Req_FindSchemeHandler(e->manager, e->url, id);
  if (table == nullptr) {
    Req_SetEntryError(e, -1);
    return -5;
  }
  void* instance = table->open(table, e, e->flags, nullptr);
  if (instance == nullptr) {
    Req_SetEntryError(e, -6);
    return -6;
  }
  // Set only once the open has succeeded, so a failed entry has no source whose callbacks could be
  // run on a null instance.
  e->source = table;
  e->instance = instance;
  return 0;
}

int32_t Req_CreateEntry(LoadManager* m, LoadRequest* request, LoadEntry** out) {
  *out = nullptr;
  LoadEntry* e = Req_NewEntry(m, request);
  if (e == nullptr) return -6;
  e->phase = 0;
  int32_t result = Req_OpenSource(e, request->schemeId);
  // An unshared request gets 2, which queues the entry without putting it in the table, so later
  // searches do not find it.
  if (result == 0 && Req_StartFetch(m, e, (request->flags2 & REQF2_UNSHARED) ? 2 : 0) == 0) result = -6;
  if (result != 0) {
    Req_ReleaseEntry(e, 0);
    return result;
  }
  *out = e;
  return 0;
}

// The key borrows the request's pointers and lives on the stack, for the length of this search
// only.
LoadEntry* Req_FindCachedEntry(LoadManager* m, LoadRequest* request) {
  EntryKey key{request->url, request->method, request->body};
  return reinterpret_cast<LoadEntry*>(Hash_Find(&m->table.table, reinterpret_cast<uintptr_t>(&key), nullptr));
}

int32_t Req_FindOrCreateEntry(LoadManager* m, LoadRequest* request, LoadEntry** out) {
  const uint32_t mode = request->flags & LOAD_CACHE_MASK;
  LoadEntry* found = Req_FindCachedEntry(m, request);
  // A running GET is shared only while nothing of its body has been consumed, so that the second
  // reader misses no bytes. If a condition fails, a new entry is made, and the table may then hold
  // two entries with equal keys.
  if (found != nullptr && mode != LOAD_CACHE_NONE && mode != LOAD_CACHE_RELOAD && !(found->flags & REQF_NO_SHARE) &&
      !(request->flags2 & REQF2_UNSHARED) && request->method == LOAD_METHOD_GET &&
      !(found->flags & ENTRY_COMPLETE) && found->readOffset == 0) {
    *out = Req_RetainEntry(found);
    return 0;
  }
  return Req_CreateEntry(m, request, out);
}

int32_t Req_Open(LoadManager* m, LoadRequest* request, LoadHandle** out) {
  *out = nullptr;
  if (request == nullptr || request->url == nullptr) return -1;
  LoadHandle* source = request->sourceHandle;
  uint32_t mode = request->flags & LOAD_CACHE_MASK;
  // The mode is settled in two steps: inherit takes the source handle's mode, or 0 without one,
  // and 0 then becomes the manager's default. A manager set to LOAD_CACHE_ONLY overrides what the
  // request asked for.
  if (mode == LOAD_CACHE_INHERIT) mode = source != nullptr ? (source->requestFlags & LOAD_CACHE_MASK) : 0;
  if (mode == 0 || m->defaultCacheMode == LOAD_CACHE_ONLY) mode = m->defaultCacheMode;
  // Written back because Req_FindOrCreateEntry reads the mode from the request.
  request->flags = (request->flags & ~LOAD_CACHE_MASK) | (mode & LOAD_CACHE_MASK);

  if (source != nullptr && source->cacheItem != nullptr) {
    LoadCacheItem* item = source->cacheItem;
    if ((request->flags & REQF_SOURCE_ITEM_URL) && !(request->flags & REQF_KEEP_URL)) {
      intptr_t pair[2];
      if (Req_CacheItemStoredUrl(item, pair) == 0 && pair[0] != 0) {
        // The new URL is retained before the old one is released, so the request still has its URL
        // if this step fails.
        Atom url = Atom_Retain(reinterpret_cast<Atom>(pair[0]));
        if (url == nullptr) return -6;
        Atom_Release(request->url);
        request->url = url;
      }
    } else {
      const int32_t answer = Req_CacheItemOpen(item, request, 0, out);
      // -5 from the item means that it did not handle the request, and the ordinary open below
      // goes on. Other answers, success included, are final.
      if (answer != -5) return answer;
    }
  }

  // Made before the entry, so that a failure here leaves no entry to give back.
  LoadHandle* handle = Req_NewHandle(request);
  if (handle == nullptr) return -6;
  LoadEntry* entry = nullptr;
  const int32_t result = m->openHook != nullptr ? m->openHook(m, request, &entry) : Req_FindOrCreateEntry(m, request, &entry);
  // A hook that reports success without giving an entry is treated as a failure with -6.
  if (result != 0 || entry == nullptr) {
    Req_FreeHandle(handle);
    return result != 0 ? result : -6;
  }
  Req_SetHandleEntry(handle, entry);
  *out = handle;
  return 0;
}

// Makes a handle with an entry that has no source and is not queued here, so the step passes do
// not poll it and searches do not find it. The URL may be null.
int32_t Req_OpenData(LoadManager* m, Atom url, int32_t mime, int32_t forcedCharset, uint32_t flags,
                     LoadHandle** out) {
  *out = nullptr;
  LoadHandle* handle = Req_NewHandle(nullptr);
  if (handle == nullptr) return -6;
  LoadEntry* e = Req_NewEntry(m, nullptr);
  if (e == nullptr) {
    Req_FreeHandle(handle);
    return -6;
  }
  e->url = url != nullptr ? Atom_Retain(url) : nullptr;
  e->flags = ((flags & ~0x1Fu) & ~LOAD_CACHE_MASK) | LOAD_CACHE_NONE;
  e->phase = 7;
  e->response->mime = mime;
  Req_AddExpectedLength(e, -1);
  handle->requestFlags = e->flags & ~ENTRY_BUSY;
  handle->forcedCharset = forcedCharset;
  Req_SetHandleEntry(handle, e);
  *out = handle;
  return 0;
}

// ---- Lifecycle ----------------------------------------------------------------------------------

void Req_FinishEntry(LoadEntry* e) {
  // ENTRY_ENDED makes ending a one-time step. It is set before the source's finish callback runs,
  // so a callback that comes back here returns at once.
  if (e->flags & ENTRY_ENDED) return;
  e->flags |= ENTRY_COMPLETE | ENTRY_ENDED;
  if (e->source != nullptr && e->source->finish != nullptr) e->source->finish(e->instance, e);
  if (e->flags & ENTRY_BUSY) Req_CommitBody(e);
}

// The entry ends when as many closes as references have been counted: with two references, the
// first close changes only the count and the second finishes it. The count is capped at the number
// of references.
void Req_CountClose(LoadEntry* e) {
  e->closes++;
  if (e->closes >= e->references) {
    Req_FinishEntry(e);
    e->closes = e->references;
  }
}

// Ends the entry for all its holders at once by counting every reference as closed. An entry that
// is already complete is left as it is.
void Req_AbortEntry(LoadEntry* e) {
  if (e->flags & ENTRY_COMPLETE) return;
  e->closes = e->references;
  Req_FinishEntry(e);
}

// Pass nonzero for alreadyClosed when this holder's close was counted before. Returns the
// references left; 0 means the entry has been freed, or was null.
int32_t Req_ReleaseEntry(LoadEntry* e, int32_t alreadyClosed) {
  if (e == nullptr) return 0;
  if (!alreadyClosed) Req_CountClose(e);
  if (e->references > 1) {
    // The leaving holder takes its close along. With two references and no closes, a release
    // counts one close, then drops both numbers, leaving one reference and no close, so the
    // remaining reader's load goes on.
    e->references--;
    if (e->closes > 0) e->closes--;
    return e->references;
  }
  Req_FinishEntry(e);
  // Leaving the queue and the table needs the entry's URL and node, so it comes before the reset
  // and the free.
  if (e->manager != nullptr) Req_QueueRemove(e->manager, e);
  Req_ResetEntry(e, 0);
  Mem_Free(e);
  return 0;
}

int32_t Req_PollEntry(LoadEntry* e, int32_t* value) {
  *value = 0;
  if (e->instance == nullptr || e->source == nullptr) return 1;
  // Bit 1 means done, and bit 2 along with it means failed. Bit 2 alone does not complete the
  // entry; Req_StepPass takes it as a request to restart.
  const int32_t bits = e->source->poll(e->instance, e, value);
  if (bits & 1) {
    e->flags |= ENTRY_COMPLETE;
    if (bits & 2) e->flags |= ENTRY_FAILED;
  }
  return bits;
}

void Req_NotifyConsumed(LoadEntry* e) {
  if (e->source != nullptr && e->source->notify != nullptr) e->source->notify(e->instance, 0);
}

// Returns 1 when the entry is running again. On 0 it may have lost its queue node and source, and
// the caller must abort and park it, as Req_StepPass does.
int32_t Req_RestartEntry(LoadEntry* e) {
  if (!(e->flags2 & ENTRY2_RESTART)) return 0;
  e->flags2 &= ~ENTRY2_RESTART;
  LoadManager* m = e->manager;
  Atom url = nullptr;
  if (e->redirectTarget != nullptr) {
    const int32_t stripped = Url_StripFragment(e->redirectTarget, m->schemes, &url);
    Atom_Release(e->redirectTarget);
    e->redirectTarget = nullptr;
    if (stripped != 0 || url == nullptr) {
      Req_SetEntryError(e, -6);
      return 0;
    }
  }
  // Read before Req_QueueRemove, which clears the flag; it decides at the end whether the entry
  // goes back into the table.
  const int32_t wasInTable = (e->flags2 & ENTRY2_IN_TABLE) != 0;
  // Must come before the URL changes, so that the table removes the entry under its old hash.
  Req_QueueRemove(m, e);
  if (url != nullptr) {
    // firstUrl keeps the URL the load began with. Going from A to B to C leaves firstUrl at A and
    // url at C, and B is released.
    if (e->firstUrl == nullptr) {
      e->firstUrl = e->url;
    } else if (e->url != nullptr) {
      Atom_Release(e->url);
    }
    e->url = url;
  }
  if (e->source != nullptr && e->source->close != nullptr) e->source->close(e->instance, e);
  e->source = nullptr;
  e->instance = nullptr;
  LoadResponse* fresh = Req_NewResponse();
  if (fresh == nullptr) {
    Req_SetEntryError(e, -6);
    return 0;
  }
  fresh->flags = e->response->flags & ~(RESP_NO_CACHE | RESP_NO_STORE);
  Req_ReleaseResponse(e->response);
  e->response = fresh;
  // The new response's body starts empty: nothing of it has been consumed.
  e->readOffset = 0;
  e->flags &= ~(ENTRY_COMPLETE | ENTRY_DATA_CHANGED | ENTRY_MIME_KNOWN | ENTRY_BUSY);
  if (Req_OpenSource(e, -1) != 0) return 0;
  // A redirect chain that has come back to its start needs no separate first URL, so the extra
  // reference is dropped.
  if (e->firstUrl != nullptr && e->firstUrl == e->url) {
    Atom_Release(e->firstUrl);
    e->firstUrl = nullptr;
  }
  return Req_StartFetch(m, e, wasInTable ? 0 : 2) != 0 ? 1 : 0;
}

// ---- Typing -------------------------------------------------------------------------------------

void Req_ProcessEntry(LoadEntry* e) {
  if (e->flags & ENTRY_MIME_KNOWN) return;
  LoadManager* m = e->manager;
  if (m->parseDriver != nullptr && m->spareHandle != nullptr) {
    LoadHandle* spare = m->spareHandle;
    Req_ResetHandle(spare);
    // Lent without a reference, and taken back after the driver has been reset, so the spare
    // handle does not keep pointing at an entry that may be freed.
    spare->entry = e;
    m->parseDriver->start(m->parseDriver, spare);
    m->parseDriver->run(m->parseDriver);
    m->parseDriver->reset(m->parseDriver);
    spare->entry = nullptr;
    return;
  }
  LoadResponse* r = e->response;
  const int32_t complete = (e->flags & ENTRY_COMPLETE) != 0;
  int32_t code;
  const int32_t unread = r->received - e->readOffset;
  if (r->body != nullptr && unread > 0) {
    const auto* bytes = static_cast<const uint8_t*>(Mem_Lock(r->body));
    code = Mime_ResolveSniffed(bytes, unread, e->flags, -2);
    Mem_Unlock(r->body);
    if (code < 0) {
      // While data is still coming, an undecided result waits for more bytes. Once the load is
      // complete, the type is settled as -1, and ENTRY_MIME_KNOWN stops further attempts.
      if (!complete) return;
      code = -1;
    }
  } else {
    if (!complete) return;
    code = -1;
  }
  r->mime = code;
  e->flags |= ENTRY_MIME_KNOWN;
}

// ---- Stepping -----------------------------------------------------------------------------------

static int32_t OverTypeLimit(LoadManager* m, LoadEntry* e) {
  if (!m->typeLimitsReady || m->typeLimits.count == 0) return 0;
  int32_t over = 0;
  ListIter iter{};
  for (auto* p = static_cast<LoadTypeLimit*>(List_IterFirst(&m->typeLimits, &iter)); p != nullptr;
       p = static_cast<LoadTypeLimit*>(List_IterNext(&m->typeLimits, &iter))) {
    // Compares all bytes received, including those already read, unlike the body limit. Exactly
    // the limit is still allowed.
    if (p->mime == e->response->mime && p->limit < e->response->received) over = 1;
  }
  List_IterEnd(&m->typeLimits, &iter);
  return over;
}

// Ends an entry whose body passed the body limit, whole or not: its reader sees the error and no
// bytes, and the block goes down to nothing.
static void FailOverBodyLimit(LoadEntry* e) {
  Req_AbortEntry(e);
  Req_SetEntryError(e, LOAD_ERR_TOO_LARGE);
  LoadResponse* r = e->response;
  // Leaves nothing unread, so the reader gets no bytes and Req_IsOverBodyLimit does not report the
  // entry again on the next pass.
  e->readOffset = r->received;
  if (r->body != nullptr && e->fixedCapacity < 0) Mem_ResizeHandle(r->body, 1);
}

// Runs once over the active entries of one priority class, adds those still loading to count, and
// returns the shortest delay wanted before the next step.
int32_t Req_StepPass(LoadManager* m, int32_t priority, int32_t* count) {
  int32_t delay = LOAD_NO_DELAY;
  int32_t loading = 0;
  ArenaHandle node = FirstNode(m);
  while (node != 0 && node != m->cursor) {
    LoadEntry* e = NodeEntry(m, node);
    if (((e->flags2 & ENTRY2_PRIORITY) != 0) != (priority != 0)) {
      node = NextNode(m, node);
      continue;
    }
    // Stands for done, so an entry completed outside the poll still has its body committed and is
    // parked below.
    int32_t status = 1;
    if (!(e->flags & ENTRY_COMPLETE)) {
      int32_t value = 0;
      status = Req_PollEntry(e, &value);
      // 0 and 4 both mean still running. 0 asks for the next step at once, while 4 lets value set
      // the wait: a 4 with value 20 gives a delay of 20, and a 0 from another entry brings it down
      // to 0.
      if (status == 0 || status == 4) {
        if (e->flags2 & ENTRY2_LOADING) loading++;
        if (status == 0) delay = 0;
        if (value < delay) delay = value;
      }
    }
    if ((status & 1) && (e->flags & ENTRY_BUSY)) Req_CommitBody(e);
    if ((e->flags & ENTRY_DATA_CHANGED) && !(e->flags & ENTRY_MIME_KNOWN)) {
      Req_ProcessEntry(e);
      if (m->unwrapHook != nullptr && (e->flags & ENTRY_MIME_KNOWN) && m->mime != nullptr && e->response->mime >= 0 &&
          Mime_GetFlags(m->mime, e->response->mime, LOAD_MIME_WRAPPED))
        e->response->flags |= RESP_WRAPPED;
    }
    if ((e->flags & ENTRY_MIME_KNOWN) && OverTypeLimit(m, e)) {
      Req_AbortEntry(e);
      Req_SetEntryError(e, LOAD_ERR_TOO_LARGE);
    }
    if (Req_IsOverBodyLimit(e)) FailOverBodyLimit(e);
    // Read before the entry is parked or restarted, since both change the node's place or free it.
    ArenaHandle next = NextNode(m, node);
    if ((status & 3) == 2) {
      if (Req_RestartEntry(e)) {
        next = e->queueNode;
      } else {
        Req_AbortEntry(e);
        Park(m, e);
      }
    } else if (e->flags & ENTRY_COMPLETE) {
      Park(m, e);
      // Mode 1 tells the source immediately. Otherwise the entry is marked, and Req_StepManager
      // delivers the notice once no entry is active.
      if (m->notificationMode == 1) {
        if (e->source != nullptr && e->source->notify != nullptr) e->source->notify(e->instance, 1);
      } else {
        e->response->flags |= RESP_NOTICE_WAITING;
        m->noticesPending = 1;
      }
      // A finished load with a status other than 200 or 304 and an expected length of 0 becomes an
      // error, so a 404 without a body gives -599. A status of -1 or an earlier error is left
      // alone.
      if (!(e->flags & ENTRY_FAILED) && !(e->flags2 & ENTRY2_NO_STATUS_CHECK) && e->status != -1 &&
          e->status != 200 && e->status != 304 && e->response->expected == 0 && e->error == 0)
        Req_SetEntryError(e, -599);
    }
    node = next;
  }
  *count += loading;
  return delay;
}

int32_t Req_StepManager(LoadManager* m, int32_t* loadingCount) {
  int32_t count = 0;
  int32_t delay = LOAD_NO_DELAY;
  if (const LoadSourceOps* net = Req_FindSchemeHandler(m, nullptr, 0)) {
    // Whatever is registered under id 0 must be the source table at the start of a LoadNetHandler,
    // because its delay callback is reached through this cast.
    auto* handler = reinterpret_cast<LoadNetHandler*>(const_cast<LoadSourceOps*>(net));
    if (handler->delay != nullptr) delay = handler->delay(handler, 0);
  }
  const ArenaHandle first = FirstNode(m);
  // While entries are active the step ends inside this block; waiting notices and the sources' own
  // step callbacks have their turn only when the active part is empty.
  if (first != 0 && first != m->cursor) {
    if (m->priorityCount > 0) {
      delay = Req_StepPass(m, 1, &count);
      const int32_t normal = Req_StepPass(m, 0, &count);
      if (normal < delay) delay = normal;
    } else {
      const int32_t normal = Req_StepPass(m, 0, &count);
      if (normal < delay) delay = normal;
    }
    // Notices that became due when the last active entry finished are delivered at the next step,
    // which must then come at once rather than when the handlers next want one.
    const ArenaHandle after = FirstNode(m);
    if (m->notificationMode == 2 && m->noticesPending && (after == 0 || after == m->cursor)) delay = 0;
    if (loadingCount != nullptr) *loadingCount = count;
    return delay;
  }
  if (m->notificationMode == 2 && m->noticesPending) {
    const uint32_t start = Port_GetTicks();
    ArenaHandle node = m->cursor;
    int32_t finished = 1;
    while (node != 0) {
      LoadEntry* e = NodeEntry(m, node);
      // Read before the callback, which may release the entry and its node.
      const ArenaHandle next = NextNode(m, node);
      if (e->response->flags & RESP_NOTICE_WAITING) {
        // Cleared before the call, so a walk cut short by the budget does not repeat this notice
        // when it starts again from the cursor.
        e->response->flags &= ~RESP_NOTICE_WAITING;
        if (e->source != nullptr && e->source->notify != nullptr) e->source->notify(e->instance, 1);
      }
      node = next;
      // Tested after a notice has had its turn, so every step makes progress. Running over the
      // budget leaves noticesPending set and asks for another step at once; a negative budget
      // means no time limit. The unsigned subtraction stays right when the tick counter wraps.
      if (node != 0 && m->noticeBudget >= 0 &&
          static_cast<int32_t>(Port_GetTicks() - start) > m->noticeBudget) {
        delay = 0;
        finished = 0;
        break;
      }
    }
    if (finished) m->noticesPending = 0;
  }
  for (const auto& slot : m->slots) {
    if (slot.id != -1 && slot.ops != nullptr && slot.ops->step != nullptr) slot.ops->step(slot.ops);
  }
  if (loadingCount != nullptr) *loadingCount = count;
  return delay;
}

// ---- Limits and referrers -----------------------------------------------------------------------

int32_t Req_CountRedirect(LoadEntry* e) {
  // The counter stops at its maximum instead of wrapping. With the default limit of 30, the 30th
  // redirect returns 1 and the 31st returns 0; a limit of 0 refuses the first, and a negative one
  // refuses none.
  if (e->redirects < INT16_MAX) e->redirects++;
  const int32_t limit = e->manager->redirectLimit;
  return limit < 0 || e->redirects <= limit ? 1 : 0;
}

int32_t Req_CountAuthAttempt(LoadEntry* e, int32_t proxy) {
  int8_t* counter = proxy ? &e->proxyAuths : &e->serverAuths;
  if (*counter < INT8_MAX) (*counter)++;
  const int32_t limit = proxy ? e->manager->proxyAuthLimit : e->manager->serverAuthLimit;
  // Here 0 also means no limit, unlike in Req_CountRedirect.
  return limit <= 0 || *counter <= limit ? 1 : 0;
}

// Returns the given referrer itself, not a new reference, or null when none is to be sent. An
// https referrer goes only to an https URL, an http one goes to all, and other schemes are
// withheld.
Atom Req_DefaultReferrerPolicy(LoadManager*, Atom url, Atom referrer, uint32_t) {
  if (referrer == nullptr) return nullptr;
  if (StartsWith(referrer, "http:")) return referrer;
  if (StartsWith(referrer, "https:")) return StartsWith(url, "https:") ? referrer : nullptr;
  return nullptr;
}

Atom Req_EntryReferrer(LoadEntry* e) {
  LoadManager* m = e->manager;
  return m->referrerPolicy(m, e->url, e->referrer, e->flags & 0xFFF000);
}

Atom Req_HandleReferrer(LoadHandle* h) {
  if (h->entry == nullptr) return nullptr;
  LoadManager* m = h->entry->manager;
  // Judges the handle's own referrer and flags against the entry's current URL, which a redirect
  // may have changed since the open.
  return m->referrerPolicy(m, h->entry->url, h->referrer, h->requestFlags & 0xFFF000);
}
