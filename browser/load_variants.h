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
#include "foundation/port/date_time.h"
#include "urlmime/url_scheme.h"
#include "net/load_group.h"

struct BrowserInstance;
struct LoadVariantHandler;
struct MimeRegistry;
struct LoaderVariantState;
struct SavedSetGroup;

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
  // The saved-response set's tail.
  LoadHandlerRecord record;  // make key, keys equal, create
  LoaderVariantState* config;
  uint32_t modeBits;         // SAVED_SET_SERVE_OTHERS, set by the engine preferences
  int32_t (*find)(SavedSetGroup* group, LoadEntry* entry);
  int32_t (*refuses)(SavedSetGroup* group, const LoadRequest* request);
};

void Ldr_InitSavedSetHandler(LoadVariantHandler* handler, BrowserInstance* browser);

// ---- Saved-response sets ------------------------------------------------------------------------
// Group modes: 1 requests other than the set's own may be served (from the handler's mode bits),
// 2 the source gives the set complete and keeps it, 4 the source fills a set the group owns.
enum : uint32_t { SAVED_SET_SERVE_OTHERS = 1, SAVED_SET_GIVEN = 2, SAVED_SET_FILLED = 4 };
constexpr int32_t SAVED_RESPONSE_EMPTY = -2;

// One complete response as a source supplies it.
struct SavedResponse {
  int32_t state;            // SAVED_RESPONSE_EMPTY, else 0
  intptr_t zero[3];
  int32_t bodyLength;       // -1 unknown
  int32_t announcedLength;  // -1 unknown
  intptr_t zero2;
  TimeStamp received;
  Atom url;
  MemHandle headerText;     // handed to the entry made for it
  uint32_t flags;           // response flags (2, 4 and 16 are carried)
  TimeStamp expiry;
  int32_t expiryKind;       // 1 a time, 2 other
  MemHandle body;           // handed to the entry made for it
  void* certificates;       // certificate data of a secure response, or 0
  intptr_t zero3;
  int32_t headerOwned;
};

// The configuration of the browser's saved-response sets (the browser's LoaderVariantState).
struct LoaderVariantState {
  SchemeRegistry* schemes;
  MimeRegistry* mime;
  Tree* arena;
  intptr_t zero[3];
};

struct SavedSet;
// Told before the title changes: non-zero accepts the new title.
typedef int32_t (*SavedSetTitleHook)(SavedSet* set, Atom oldTitle, Atom newTitle);

struct SavedSet {
  LoaderVariantState* config;
  int32_t release;           // the group frees the set with itself
  int32_t capacity;          // saved responses the array holds
  SavedResponse* responses;  // a fixed block, or 0
  SchemeRegistry* schemes;
  Tree* arena;
  intptr_t atomLists;
  Atom title;
  int32_t filled;            // saved responses filled so far
  int32_t complete;          // the source has filled them all
  SavedSetTitleHook titleHook;
  int32_t words[2];          // start at -1
  int16_t half;              // starts at -1
};

// The source's table: slot 2 fills more of a set: 0 filled more, -2 or -3 not yet, other codes fail.
struct SavedSetSourceOps {
  intptr_t slots[2];
  int32_t (*fill)(const SavedSetSourceOps* ops, void* source, SavedSet* set, intptr_t zero);
};
// What a request's source names: the set's mode and its source.
struct SavedSetSource {
  uint32_t mode;  // SAVED_SET_GIVEN or SAVED_SET_FILLED
  void* source;   // the set itself in mode 2
  const SavedSetSourceOps* ops;
};

struct SavedSetGroup {
  LoadGroup base;
  LoadGroupSource pollSource;  // waiting entries are polled through it
  uint32_t mode;               // SAVED_SET_*
  SavedSet* set;               // 0 once complete and forgotten
  int32_t next;                // the next saved response to import
  void* source;
  const SavedSetSourceOps* ops;
};

// A key: {descriptor, 0, kind 4, source, operations}.
struct SavedSetKey {
  LoadVariantHandler* handler;
  intptr_t zero;
  int32_t kind;
  void* source;
  const SavedSetSourceOps* ops;
};

void Ldr_InitSavedSet(LoaderVariantState* config, BrowserInstance* browser);
void Ldr_InitSavedSetRecord(SavedSet* set, LoaderVariantState* config);
void Ldr_FreeSavedSetRecord(SavedSet* set);
void Ldr_SetSavedSetMode(LoadVariantHandler* handler, uint32_t bits, int32_t on);
// 0 with a key for the request's source; -8 unless its mode is 4; -6 out of memory.
int32_t Ldr_SavedSetMakeKey(LoadVariantHandler* handler, const SavedSetSource* source, SavedSetKey** out);
int32_t Ldr_SavedSetKeysEqual(const SavedSetKey* a, const SavedSetKey* b);
int32_t Ldr_SavedSetCreate(const SavedSetKey* key, SavedSetGroup** out);
// A group with one reference, or 0 (mode 2 imports at once; a failure frees the group).
SavedSetGroup* Ldr_NewSavedSetGroup(LoadVariantHandler* handler, uint32_t mode, void* source,
                                    const SavedSetSourceOps* ops);
void Ldr_ReleaseSavedSetGroup(SavedSetGroup* group);
// 0 with *out (a new reference); -5 refused or not in a finished set; -1 no request and no set;
// -6; or the source's failure.
int32_t Ldr_SavedSetOpen(LoadCacheItem* item, LoadRequest* request, LoadEntry** out);
// 0 when a record holds the entry, -2 while the set is being filled, else -5.
int32_t Ldr_SavedSetFind(SavedSetGroup* group, LoadEntry* entry);
void Ldr_SavedSetFree(SavedSetGroup* group);
int32_t Ldr_SavedSetRefuses(SavedSetGroup* group, const LoadRequest* request);
// 0, -6, or the source's failure.
int32_t Ldr_ImportSavedSet(SavedSetGroup* group);
// A completed entry made from the saved response (which loses its header text and body), or 0.
LoadEntry* Ldr_EntryFromSaved(SavedSetGroup* group, SavedResponse* saved);
int32_t Ldr_FillFromSaved(LoadEntry* entry, SavedResponse* saved);
// The waiting record's entry takes the source record's content; the records are joined.
void Ldr_HandOverEntry(SavedSetGroup* group, ArenaHandle waiting, ArenaHandle source);
// 1, or 0 when out of memory or the title hook refuses.
int32_t Ldr_SetSavedSetTitle(SavedSet* set, const char* text, int32_t length);

// ---- The standalone document and the browser's words --------------------------------------------
struct LoaderRecord {
  intptr_t zero;
  void* document;             // the standalone document
  LoadManager* manager;
  int32_t (*open)(LoaderRecord* record, const char* url, int32_t length, int32_t textCharset,
                  int32_t documentCharset, LoadHandle** out);
  LoadHandle** extraLoads;    // a fixed block of extraCount handles, or 0
  int32_t extraCount;
  BrowserInstance* browser;
  // The browser-held record (with the two blocks it holds) and the two words beside it; nothing
  // in the system sets them yet.
  void** heldRecord;
  intptr_t heldWords[2];
};
void Ldr_InitStandalone(LoaderRecord* record, BrowserInstance* browser);
void Ldr_FreeStandalone(LoaderRecord* record);
// The result of Req_Open for a GET of the text resolved in the text charset.
int32_t Ldr_StandaloneOpen(LoaderRecord* record, const char* url, int32_t length, int32_t textCharset,
                           int32_t documentCharset, LoadHandle** out);
void Ldr_ClearBrowserWords(BrowserInstance* browser);
void Ldr_FreeBrowserWords(BrowserInstance* browser);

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
// ---- A multipart container's parts as a document set ----------------------------------------------
// The MIME code the viewer documents are dispatched under (the builder set's).
constexpr int32_t MIME_VIEWER_DOCUMENT = 111;
struct MultipartHandler;
// A set B group (one reference) with one record per part of the container, in order, each holding
// the part's complete entry with flags 0; the set's URL is the container's. The container is split
// by a multipart group of the handler, which goes once the parts are read. -5 when the container's
// own Content-Type names no multipart type, -2 while the container is still arriving, -1 when it
// cannot be split or holds no part, -6 out of memory (nothing is kept).
int32_t Ldr_NewMultipartSet(LoadVariantHandler* handler, MultipartHandler* multipart, LoadHandle* container,
                            DocSetGroup** out);
// Makes the handle lead to the document set of its container's parts (its cache item becomes the
// set), so that the builder set reads them as its part list: 0 when it leads to a set (already or
// now), else Ldr_NewMultipartSet's code.
int32_t Ldr_AttachMultipartSet(BrowserInstance* browser, LoadHandle* load);

// Installs the document sets as markup's part list (a load's list is the set behind its handle):
// the multipart builder and the viewer read their parts through it.
void Ldr_InstallPartList();
