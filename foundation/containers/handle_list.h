// Handle lists: circular doubly linked lists of record-pool nodes, named by ArenaHandles.
//
// Each node keeps {previous, next} in its record header and its payload behind it. The list is
// circular both ways (the head's previous node is the last node); a node whose previous link is 0 is
// not linked.
//
// Handle chains (HandleChain, below) are the one-way form for a store that adds only at the front
// and takes nodes out while it walks from there: one 32-bit link, kept inside the record itself.
#pragma once

#include <cstdint>

#include "foundation/heap/record_pool.h"

struct ListNodeLinks {
  ArenaHandle prev;  // 0 while the node is not linked
  ArenaHandle next;
};

constexpr int32_t LIST_HEADER_SIZE = Arena_RoundUp(static_cast<int32_t>(sizeof(ListNodeLinks)));

struct HandleList : RecordPool {
  ArenaHandle head;  // first node, 0 when the list is empty
  int32_t count;     // linked nodes
};

// Freeing the pages of a list (reset, free all pages, destroy) also empties it: head 0, count 0.
void Arena_PoolReset(HandleList* list);
void Arena_FreeAllPages(HandleList* list);
void Arena_DestroyPool(HandleList* list);
void Arena_Destroy(HandleList* list);

// A cursor over a list that keeps the current node's page pinned.
typedef ArenaCursor ListIter;

// 1 or 0; the list is empty. List_InitWords makes nodes of one pointer-sized word; List_InitEx takes
// a header of at least LIST_HEADER_SIZE bytes.
int32_t List_Init(HandleList* list, int32_t payloadSize);
int32_t List_InitWords(HandleList* list);
int32_t List_InitEx(HandleList* list, int32_t headerSize, int32_t payloadSize);

// Allocate a node, copy record-size bytes of payload when an address is given, link it; the new node
// or 0 (memory ran out, or the reference node is not in the list). The payload must not lie in an unpinned movable block: the allocation may move it. Before 0 appends at the end; after 0 puts the node in front.
ArenaHandle List_InsertBefore(HandleList* list, ArenaHandle before, const void* payload);
ArenaHandle List_InsertAfter(HandleList* list, ArenaHandle after, const void* payload);
// Allocate a node and link it at the end without copying a payload in: the new node or 0, with
// *payload its unpinned payload address, for the caller to fill (a reused slot keeps old bytes).
ArenaHandle List_AppendNode(HandleList* list, void** payload);
// List_AppendNode in line while the list has a node and the pool's hint page a free slot (what most
// appends find); anything else takes the call. Taking the slot allocates nothing, so the head and
// the last node resolved after it stay where they are.
inline ArenaHandle List_AppendNodeInline(HandleList* list, void** payload) {
  void* address = nullptr;
  const ArenaHandle head = list->head;
  const ArenaHandle node = head ? Arena_PoolTryAlloc(list, &address) : 0;
  if (!node) return List_AppendNode(list, payload);
  ListNodeLinks* links = static_cast<ListNodeLinks*>(address);
  ListNodeLinks* first = static_cast<ListNodeLinks*>(Arena_Resolve(list, head));
  const ArenaHandle last = first->prev;
  links->prev = last;
  links->next = head;
  static_cast<ListNodeLinks*>(Arena_Resolve(list, last))->next = node;
  first->prev = node;
  list->count++;
  *payload = static_cast<uint8_t*>(address) + list->headerSize;
  return node;
}
ArenaHandle List_InsertWordBefore(HandleList* list, ArenaHandle before, intptr_t word);
ArenaHandle List_InsertWordAfter(HandleList* list, ArenaHandle after, intptr_t word);

// Link an allocated node (nodeRecord: its address, or nullptr to resolve it here). A node that is
// already linked is moved.
void List_LinkBefore(HandleList* list, ArenaHandle before, ArenaHandle node, void* nodeRecord);
void List_LinkAfter(HandleList* list, ArenaHandle after, ArenaHandle node, void* nodeRecord);
void List_Unlink(HandleList* list, ArenaHandle node);
void List_Delete(HandleList* list, ArenaHandle node);
// The same for a caller that holds the node's links (what Arena_Resolve answers for it).
void List_DeleteResolved(HandleList* list, ArenaHandle node, ListNodeLinks* links);
void List_MoveAfter(HandleList* list, ArenaHandle after, ArenaHandle node);

ArenaHandle List_GetLast(HandleList* list);
ArenaHandle List_Next(HandleList* list, ArenaHandle node);
ArenaHandle List_Prev(HandleList* list, ArenaHandle node);
// Index from 0 counts from the head, a negative index from the end (-1 is the last node).
ArenaHandle List_GetAt(HandleList* list, int32_t index);

// Iteration. Each call returns the payload address of the node moved to, or nullptr (the iterator
// then stays). List_IterBegin positions on the node (the head when 0); nullptr for an empty list.
// Move the iterator off a node (or end it) before deleting that node: freeing the last record of a
// page frees the page the iterator keeps pinned.
// List_IterEnd (declared with the arena) unpins the page.
void* List_IterBegin(HandleList* list, ArenaHandle node, ListIter* iter);
void* List_IterSeek(HandleList* list, ArenaHandle node, ListIter* iter);
void* List_IterFirst(HandleList* list, ListIter* iter);
void* List_IterLast(HandleList* list, ListIter* iter);
void* List_IterNext(HandleList* list, ListIter* iter);
void* List_IterPrev(HandleList* list, ListIter* iter);

// ---- Handle chains ----
// A chain keeps its nodes newest first: the head is the node added last, and each node's link names
// the node added before it (0 after the oldest). The link is a 32-bit field of the record, at
// linkOffset; the pool has no header, so a record of a multiple of the alignment fills its slot.
// Every slot in use is a linked node: a node is made and linked in one step, and unlinked and freed
// in one step. Taking a node out needs the node before it (its newer neighbour), which a walk from
// the head has in hand; Chain_FindNewer finds it again after the chain changed at its front.
struct HandleChain : RecordPool {
  ArenaHandle head;    // newest node, 0 when the chain is empty
  int32_t count;       // linked nodes
  int32_t linkOffset;  // where each record keeps its link
};

// 1 or 0 (as Arena_InitPoolAligned: alignment a power of two from ARENA_ALIGN up that divides the
// record size); the chain is empty. The link must lie inside the record.
int32_t Chain_Init(HandleChain* chain, int32_t recordSize, int32_t alignment, int32_t linkOffset);
// Frees every page; the chain is then empty.
void Arena_Destroy(HandleChain* chain);

// The link of a node's record (its address).
inline ArenaHandle* Chain_LinkOf(const HandleChain* chain, void* record) {
  return reinterpret_cast<ArenaHandle*>(static_cast<uint8_t*>(record) + chain->linkOffset);
}
// A new node at the front: its handle, with *record its unpinned address for the caller to fill
// (a reused slot keeps old bytes, but for the link), or 0 with nothing changed when memory runs out.
// In line while the pool's hint page has a free slot; taking it allocates nothing.
inline ArenaHandle Chain_PushNode(HandleChain* chain, void** record) {
  void* address = nullptr;
  const ArenaHandle node = Arena_PoolAlloc(chain, &address);
  *record = address;
  if (!node) return 0;
  *Chain_LinkOf(chain, address) = chain->head;
  chain->head = node;
  chain->count++;
  return node;
}
// Unlinks a node and frees its slot. newer: the node whose link names it (0 when it is the head),
// with newerRecord its record (unused for 0); record: the node's own. Only frees: every other
// address stays where it was.
inline void Chain_Remove(HandleChain* chain, ArenaHandle newer, void* newerRecord, ArenaHandle node, void* record) {
  const ArenaHandle older = *Chain_LinkOf(chain, record);
  if (newer)
    *Chain_LinkOf(chain, newerRecord) = older;
  else
    chain->head = older;
  chain->count--;
  // The handle came from the chain's own links: a slot of the pool in use.
  Arena_PoolFreeUsedSlot(chain, node, record);
}
// The node whose link names node, searching from `from` (a node newer than node, or 0: the head)
// towards older ones: true with *newer that node, or 0 when node is the head; false when node comes
// after none of them (it is not linked, or older than none of the walk's nodes).
bool Chain_FindNewer(HandleChain* chain, ArenaHandle from, ArenaHandle node, ArenaHandle* newer);
