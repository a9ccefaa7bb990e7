// Load-group variants: the document sets (kinds 3 and 2) whose groups keep the entries of a set of
// documents in a fixed order with a flags word per entry, and the saved-response sets (kind 0)
// whose groups serve complete responses that a source object supplies instead of the network.
//
// A group lives in a cache item of its handler (LoadCacheItem, net/load_group.h): a load handle
// opened through the group holds the item, so the code reading a document reaches its set through
// the cache item of the document's handle (Ldr_DocSetOfHandle). Records are counted in the primary
// list from 0. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "net/load_group.h"

struct BrowserInstance;
struct LoadVariantHandler;

// Group kinds of the variants.
enum : int32_t {
  LOAD_GROUP_SAVED_SET = 0,
  LOAD_GROUP_MULTIPART = 1,
  LOAD_GROUP_DOC_SET_B = 2,
  LOAD_GROUP_DOC_SET_A = 3,
};

// A document-set record (set A keeps the entry alone; its flags word stays 0).
struct DocSetRecord {
  LoadEntry* entry;  // one reference
  uint32_t flags;
};

// A pair of the pair table: a record and the value the document code keeps with it.
struct DocSetPair {
  ArenaHandle record;
  intptr_t value;
};

// A document-set group (the data of its cache item).
struct DocSetGroup {
  LoadGroup base;
  ArenaHandle current;  // the record an open without request gives; 0: the first
  Atom url;             // set B: the set's URL (released by Ldr_DocSetBFree)
  int32_t pairCount;
  DocSetPair* pairs;    // a fixed block of pairCount pairs, or 0
};

// The handler of a variant: the group handler and the variant's own tail.
struct LoadVariantHandler {
  LoadGroupHandler base;
  Tree store;             // where the groups' records live
  BrowserInstance* browser;
  int32_t recordSize;     // bytes of a primary record
  void (*initRecord)(DocSetRecord* record);
  // Whether an entry's URL (its first URL before redirects, else its URL) equals the text.
  int32_t (*urlEquals)(LoadVariantHandler* handler, LoadEntry* entry, const char* text, int32_t length);
  intptr_t tail[8];       // the saved-response set's words
};

void Ldr_InitSavedSetHandler(LoadVariantHandler* handler, BrowserInstance* browser);

// ---- Document sets ------------------------------------------------------------------------------
void Ldr_InitDocSetA(LoadVariantHandler* handler, BrowserInstance* browser);
void Ldr_InitDocSetB(LoadVariantHandler* handler, BrowserInstance* browser);
void Ldr_FreeDocSetHandler(LoadVariantHandler* handler);
// A new empty group with one reference (its cache item's), or 0 when out of memory.
DocSetGroup* Ldr_NewDocSetGroup(LoadVariantHandler* handler);
// Adds a record for the entry (the group takes the caller's reference): its position, or -1.
int32_t Ldr_DocSetAddEntry(DocSetGroup* group, LoadEntry* entry, uint32_t flags);
void Ldr_ReleaseDocSetGroup(DocSetGroup* group);
// The document set behind a load handle (its cache item is a set of kind 3 or 2), or 0.
DocSetGroup* Ldr_DocSetOfHandle(LoadHandle* handle);

// 0 with *out (a new reference): the record whose entry URL equals the request's URL, or the
// current (else the first) record without request; -5 none.
int32_t Ldr_DocSetAOpen(LoadCacheItem* item, LoadRequest* request, LoadEntry** out);
int32_t Ldr_DocSetBOpen(LoadCacheItem* item, LoadRequest* request, LoadEntry** out);
// Removes the current record, releases the URL and frees the lists.
void Ldr_DocSetBFree(DocSetGroup* group);
int32_t Ldr_DocSetUrlEquals(LoadVariantHandler* handler, LoadEntry* entry, const char* text, int32_t length);
// The position of the record pair i holds; -1 when i is 0 or outside 1 to the pair count.
int32_t Ldr_DocSetIndexOfPair(DocSetGroup* group, int32_t i);
// Record n's first URL (else its URL) with a new reference, 0 when none.
Atom Ldr_DocSetUrlAt(DocSetGroup* group, int32_t n);
// The position of the first record whose URL equals the text; -1 for an empty text or none.
int32_t Ldr_DocSetFind(DocSetGroup* group, const char* text, int32_t length);
// Record n's flags after the change: mode 0 sets the bits, 2 clears them, another mode only reads;
// 0 when there is no record n.
uint32_t Ldr_UpdateEntryFlags(DocSetGroup* group, int32_t n, uint32_t bits, int32_t mode);
// The MIME code of record n's response, after setting it when asked; -1 without record n.
int32_t Ldr_DocSetMimeAt(DocSetGroup* group, int32_t n, int32_t code, int32_t set);
int32_t Ldr_DocSetMimeOfRecord(DocSetGroup* group, ArenaHandle record, int32_t code, int32_t set);
// The value of the pair that holds record n, after setting it when asked; -1 when none holds it.
intptr_t Ldr_DocSetPairValue(DocSetGroup* group, int32_t n, intptr_t value, int32_t set);
// 0 with a new handle on record n's entry, through the group's open; an error code otherwise.
int32_t Ldr_DocSetOpenAt(DocSetGroup* group, int32_t n, LoadHandle** out);

// The names the document code knows the set by: its part list.
inline int32_t Ldr_FindPart(DocSetGroup* list, const char* text, int32_t length) {
  return Ldr_DocSetFind(list, text, length);
}
inline int32_t Ldr_PartOpen(DocSetGroup* list, int32_t index, LoadHandle** out) {
  return Ldr_DocSetOpenAt(list, index, out);
}
inline Atom Ldr_PartAddress(DocSetGroup* list, int32_t index) { return Ldr_DocSetUrlAt(list, index); }
