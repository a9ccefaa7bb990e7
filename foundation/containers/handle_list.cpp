// Handle lists: circular doubly linked lists of record-pool nodes; handle chains: one-way ones.
#include "foundation/containers/handle_list.h"

#include "foundation/text/str_prim.h"

namespace {

ListNodeLinks* LinksOf(HandleList* list, ArenaHandle node) {
  return node ? static_cast<ListNodeLinks*>(Arena_Resolve(list, node)) : nullptr;
}

// Links the node between two linked neighbours (the same node when the list has one node).
void LinkBetween(HandleList* list, ArenaHandle node, ListNodeLinks* links, ArenaHandle prev, ArenaHandle next) {
  links->prev = prev;
  links->next = next;
  LinksOf(list, prev)->next = node;
  LinksOf(list, next)->prev = node;
}

// Resolves the node to link and takes it out of the list when it is linked already; nullptr when
// there is nothing to link.
ListNodeLinks* PrepareLink(HandleList* list, ArenaHandle reference, ArenaHandle node, void* nodeRecord) {
  if (!node) return nullptr;
  ListNodeLinks* links = nodeRecord ? static_cast<ListNodeLinks*>(nodeRecord) : LinksOf(list, node);
  if (!links) return nullptr;
  if (links->prev && reference == node) return nullptr;  // placing a node next to itself leaves it where it is
  if (reference) {
    // Checked before the node leaves its place, so that a refused move keeps it in the list.
    ListNodeLinks* at = LinksOf(list, reference);
    if (!at || !at->prev) return nullptr;  // the reference node is not in the list
  }
  if (links->prev) List_Unlink(list, node);
  return links;
}

// Links the node as the only node of an empty list.
void LinkAlone(HandleList* list, ArenaHandle node, ListNodeLinks* links) {
  links->prev = node;
  links->next = node;
  list->head = node;
}

void* PayloadOf(HandleList* list, uint8_t* record) { return record ? record + list->headerSize : nullptr; }

ArenaHandle NewNode(HandleList* list, const void* payload, const intptr_t* word) {
  ArenaHandle node = Arena_PoolAllocHandle(list);
  if (!node) return 0;
  if (payload) Arena_PoolWrite(list, node, payload);
  if (word) Arena_PoolSetWord(list, node, *word);
  return node;
}

}  // namespace

void Arena_PoolReset(HandleList* list) {
  Arena_PoolReset(static_cast<RecordPool*>(list));
  list->head = 0;
  list->count = 0;
}

void Arena_FreeAllPages(HandleList* list) { Arena_PoolReset(list); }

void Arena_DestroyPool(HandleList* list) { Arena_Destroy(list); }

void Arena_Destroy(HandleList* list) {
  Arena_Destroy(static_cast<RecordPool*>(list));
  list->head = 0;
  list->count = 0;
}

int32_t List_InitEx(HandleList* list, int32_t headerSize, int32_t payloadSize) {
  list->head = 0;
  list->count = 0;
  if (headerSize < static_cast<int32_t>(sizeof(ListNodeLinks))) {
    Arena_InitPool(list, -1, 0);  // leaves an empty, destroyable pool
    return 0;
  }
  return Arena_InitPool(list, headerSize, payloadSize);
}

int32_t List_Init(HandleList* list, int32_t payloadSize) { return List_InitEx(list, LIST_HEADER_SIZE, payloadSize); }

int32_t List_InitWords(HandleList* list) {
  return List_InitEx(list, LIST_HEADER_SIZE, static_cast<int32_t>(sizeof(intptr_t)));
}

void List_LinkBefore(HandleList* list, ArenaHandle before, ArenaHandle node, void* nodeRecord) {
  ListNodeLinks* links = PrepareLink(list, before, node, nodeRecord);
  if (!links) return;
  if (!list->head) {
    LinkAlone(list, node, links);
  } else {
    ArenaHandle at = before ? before : list->head;
    LinkBetween(list, node, links, LinksOf(list, at)->prev, at);
    if (before == list->head) list->head = node;
  }
  list->count++;
}

void List_LinkAfter(HandleList* list, ArenaHandle after, ArenaHandle node, void* nodeRecord) {
  ListNodeLinks* links = PrepareLink(list, after, node, nodeRecord);
  if (!links) return;
  if (!list->head) {
    LinkAlone(list, node, links);
  } else if (!after) {
    LinkBetween(list, node, links, LinksOf(list, list->head)->prev, list->head);
    list->head = node;
  } else {
    LinkBetween(list, node, links, after, LinksOf(list, after)->next);
  }
  list->count++;
}

namespace {

// Links a new node before or after the reference; a node whose link was refused is freed again, so
// that the caller never gets a node outside the list.
ArenaHandle LinkNew(HandleList* list, ArenaHandle reference, ArenaHandle node, bool before) {
  if (!node) return 0;
  if (before) {
    List_LinkBefore(list, reference, node, nullptr);
  } else {
    List_LinkAfter(list, reference, node, nullptr);
  }
  if (LinksOf(list, node)->prev) return node;
  Arena_PoolFree(list, node);
  return 0;
}

// Makes a node and links it as the last one, resolving each record it touches once. A new record's
// first word is clear, so the node counts as not linked until this links it.
ArenaHandle AppendNew(HandleList* list, const void* payload, const intptr_t* word, void** outPayload = nullptr) {
  void* address = nullptr;
  const ArenaHandle node = Arena_PoolAlloc(list, &address);
  if (!node) return 0;
  if (outPayload) *outPayload = PayloadOf(list, static_cast<uint8_t*>(address));
  ListNodeLinks* links = static_cast<ListNodeLinks*>(address);
  if (payload) Str_MemCopy(PayloadOf(list, static_cast<uint8_t*>(address)), payload, list->recordSize);
  if (word) Arena_PoolSetWord(list, node, *word);
  if (!list->head) {
    LinkAlone(list, node, links);
  } else {
    ListNodeLinks* first = LinksOf(list, list->head);
    const ArenaHandle last = first->prev;
    links->prev = last;
    links->next = list->head;
    LinksOf(list, last)->next = node;
    first->prev = node;
  }
  list->count++;
  return node;
}

}  // namespace

ArenaHandle List_InsertBefore(HandleList* list, ArenaHandle before, const void* payload) {
  if (!before) return AppendNew(list, payload, nullptr);
  return LinkNew(list, before, NewNode(list, payload, nullptr), true);
}

ArenaHandle List_AppendNode(HandleList* list, void** payload) {
  *payload = nullptr;
  return AppendNew(list, nullptr, nullptr, payload);
}

ArenaHandle List_InsertAfter(HandleList* list, ArenaHandle after, const void* payload) {
  return LinkNew(list, after, NewNode(list, payload, nullptr), false);
}

ArenaHandle List_InsertWordBefore(HandleList* list, ArenaHandle before, intptr_t word) {
  if (!before) return AppendNew(list, nullptr, &word);
  return LinkNew(list, before, NewNode(list, nullptr, &word), true);
}

ArenaHandle List_InsertWordAfter(HandleList* list, ArenaHandle after, intptr_t word) {
  return LinkNew(list, after, NewNode(list, nullptr, &word), false);
}

namespace {

// Takes a linked node (links: its resolved links) out of the ring.
inline void UnlinkResolved(HandleList* list, ArenaHandle node, ListNodeLinks* links) {
  list->count--;
  const ArenaHandle prev = links->prev, next = links->next;
  if (list->head == node) list->head = next == node ? 0 : next;
  if (next != node) {
    LinksOf(list, prev)->next = next;
    LinksOf(list, next)->prev = prev;
  }
  links->prev = 0;
}

}  // namespace

void List_Unlink(HandleList* list, ArenaHandle node) {
  ListNodeLinks* links = LinksOf(list, node);
  if (!links || !links->prev) return;
  UnlinkResolved(list, node, links);
}

void List_Delete(HandleList* list, ArenaHandle node) {
  // The node is resolved once, for the unlinking and the freeing.
  ListNodeLinks* links = LinksOf(list, node);
  if (!links) return;
  List_DeleteResolved(list, node, links);
}

void List_DeleteResolved(HandleList* list, ArenaHandle node, ListNodeLinks* links) {
  if (links->prev) UnlinkResolved(list, node, links);
  Arena_PoolFreeSlot(list, node, links);
}

void List_MoveAfter(HandleList* list, ArenaHandle after, ArenaHandle node) { List_LinkAfter(list, after, node, nullptr); }

ArenaHandle List_GetLast(HandleList* list) { return list->head ? LinksOf(list, list->head)->prev : 0; }

ArenaHandle List_Next(HandleList* list, ArenaHandle node) {
  ListNodeLinks* links = LinksOf(list, node);
  if (!links || links->next == list->head) return 0;
  return links->next;
}

ArenaHandle List_Prev(HandleList* list, ArenaHandle node) {
  ListNodeLinks* links = LinksOf(list, node);
  if (!links || node == list->head) return 0;
  return links->prev;
}

ArenaHandle List_GetAt(HandleList* list, int32_t index) {
  const int64_t count = list->count;
  if (!list->head) return 0;
  int64_t forward;  // steps forwards from the head, or backwards when negative
  if (index >= 0) {
    if (index >= count) return 0;
    forward = 2 * static_cast<int64_t>(index) > count ? -(count - index) : index;
  } else {
    int64_t fromEnd = -static_cast<int64_t>(index);
    if (fromEnd > count) return 0;
    forward = 2 * fromEnd > count ? count - fromEnd : -fromEnd;
  }
  ArenaHandle node = list->head;
  for (; forward > 0; forward--) node = LinksOf(list, node)->next;
  for (; forward < 0; forward++) node = LinksOf(list, node)->prev;
  return node;
}

void* List_IterBegin(HandleList* list, ArenaHandle node, ListIter* iter) {
  iter->node = 0;
  iter->page = nullptr;
  iter->record = nullptr;
  if (!list->head) return nullptr;
  return List_IterSeek(list, node ? node : list->head, iter);
}

void* List_IterSeek(HandleList* list, ArenaHandle node, ListIter* iter) {
  if (!node) return nullptr;
  return PayloadOf(list, Arena_CursorSeek(list, iter, node));
}

void* List_IterFirst(HandleList* list, ListIter* iter) { return List_IterSeek(list, list->head, iter); }

void* List_IterLast(HandleList* list, ListIter* iter) { return List_IterSeek(list, List_GetLast(list), iter); }

void* List_IterNext(HandleList* list, ListIter* iter) {
  if (!iter->node) return nullptr;
  ArenaHandle next = reinterpret_cast<ListNodeLinks*>(iter->record)->next;
  if (next == list->head) return nullptr;
  return List_IterSeek(list, next, iter);
}

void* List_IterPrev(HandleList* list, ListIter* iter) {
  if (!iter->node || iter->node == list->head) return nullptr;
  return List_IterSeek(list, reinterpret_cast<ListNodeLinks*>(iter->record)->prev, iter);
}

// ---- Handle chains ----

int32_t Chain_Init(HandleChain* chain, int32_t recordSize, int32_t alignment, int32_t linkOffset) {
  chain->head = 0;
  chain->count = 0;
  chain->linkOffset = linkOffset;
  if (linkOffset < 0 || linkOffset > recordSize - static_cast<int32_t>(sizeof(ArenaHandle)) ||
      linkOffset % static_cast<int32_t>(alignof(ArenaHandle))) {
    Arena_InitPool(chain, -1, 0);  // leaves an empty, destroyable pool
    return 0;
  }
  return Arena_InitPoolAligned(chain, recordSize, alignment);
}

void Arena_Destroy(HandleChain* chain) {
  Arena_Destroy(static_cast<RecordPool*>(chain));
  chain->head = 0;
  chain->count = 0;
}

bool Chain_FindNewer(HandleChain* chain, ArenaHandle from, ArenaHandle node, ArenaHandle* newer) {
  *newer = 0;
  if (!node) return false;
  if (!from) {
    if (chain->head == node) return true;
    from = chain->head;
  }
  // A chain holds at most count nodes: a walk longer than that has met a broken link.
  for (int32_t steps = 0; from && steps < chain->count; steps++) {
    void* record = Arena_Resolve(chain, from);
    if (!record) return false;
    const ArenaHandle older = *Chain_LinkOf(chain, record);
    if (older == node) {
      *newer = from;
      return true;
    }
    from = older;
  }
  return false;
}
