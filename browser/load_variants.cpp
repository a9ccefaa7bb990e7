// Load-group variants: the document sets A and B.
#include "browser/load_variants.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/multipart_document.h"
#include "foundation/text/str_prim.h"
#include "markup/html/part_list_hooks.h"
#include "urlmime/proto_text.h"

namespace {

DocSetGroup* GroupOf(LoadCacheItem* item) { return static_cast<DocSetGroup*>(Req_CacheItemData(item)); }
// The group is the data placed directly behind its LoadCacheItem, so stepping back one item header
// undoes GroupOf. This holds only for groups made through Req_NewCacheItem, as Ldr_NewDocSetGroup
// does.
LoadCacheItem* ItemOf(DocSetGroup* group) { return reinterpret_cast<LoadCacheItem*>(group) - 1; }
// The cast back relies on each group having been initialised with the base of a
// LoadVariantHandler, and on that base being the handler's first member.
LoadVariantHandler* HandlerOf(DocSetGroup* group) { return reinterpret_cast<LoadVariantHandler*>(group->base.handler); }

// Set A's records are just the entry pointer, so this initialiser must leave the flags word alone;
// ClearRecord serves the longer records of set B.
void ClearEntryWord(DocSetRecord* record) { record->entry = nullptr; }
void ClearRecord(DocSetRecord* record) { *record = DocSetRecord{nullptr, 0}; }

// The URL a record's entry was asked for: its first URL before redirects, else its URL.
Atom FirstUrl(const LoadEntry* entry) {
  if (entry == nullptr) return nullptr;
  return entry->firstUrl != nullptr ? entry->firstUrl : entry->url;
}

void FreeSetA(LoadCacheItem* item) { Req_FreeLoadGroup(&GroupOf(item)->base); }
void FreeSetB(LoadCacheItem* item) { Ldr_DocSetBFree(GroupOf(item)); }

void InitDocSet(LoadVariantHandler* handler, BrowserInstance* browser, int32_t kind) {
  // Zeroing also leaves urlEquals null, which Ldr_DocSetFind takes to mean the default comparison;
  // the init functions then fill in only what differs between the sets.
  std::memset(static_cast<void*>(handler), 0, sizeof *handler);
  Req_InitGroupHandler(&handler->base, &browser->loadManager, &handler->store, &browser->memorySchemeOps);
  handler->base.kind = kind;
  handler->browser = browser;
  // A tree that cannot start leaves the handler without a store: its groups cannot be made.
  if (!Tree_Init(&handler->store)) handler->base.store = nullptr;
}

// Record n's own record (entry and flags) or 0.
DocSetRecord* RecordAt(DocSetGroup* group, int32_t n, ArenaHandle* node) {
  *node = Req_GroupGetNth(&group->base, n);
  // For set A the payload ends after the entry pointer, so a caller may touch flags only when
  // HasFlagsWord says so. The address points into the handler's arena and must be used before
  // anything that may allocate there.
  return *node != 0 ? static_cast<DocSetRecord*>(Tree_GetPayload(group->base.handler->store, *node)) : nullptr;
}

bool HasFlagsWord(DocSetGroup* group) {
  return HandlerOf(group)->recordSize >= static_cast<int32_t>(sizeof(DocSetRecord));
}

int32_t OpenFound(DocSetGroup* group, ArenaHandle node, LoadEntry** out) {
  // The record's own entry is only borrowed here; the caller receives an extra reference through
  // Req_RetainEntry and has to release it. A missing node and a record without an entry both give
  // -5.
  LoadEntry* entry = node != 0 ? Req_GroupRecordEntry(&group->base, node) : nullptr;
  if (entry == nullptr) return -5;
  *out = Req_RetainEntry(entry);
  return 0;
}

ArenaHandle CurrentOrFirst(DocSetGroup* group) {
  // An empty group yields 0 here, which OpenFound turns into -5.
  return group->current != 0 ? group->current : Req_GroupGetNth(&group->base, 0);
}

}  // namespace

// ---- Handlers and groups ----

void Ldr_InitDocSetA(LoadVariantHandler* handler, BrowserInstance* browser) {
  InitDocSet(handler, browser, LOAD_GROUP_DOC_SET_A);
  handler->base.open = Ldr_DocSetAOpen;
  handler->base.destroy = FreeSetA;
  handler->recordSize = static_cast<int32_t>(sizeof(LoadEntry*));
  handler->initRecord = ClearEntryWord;
}

void Ldr_InitDocSetB(LoadVariantHandler* handler, BrowserInstance* browser) {
  InitDocSet(handler, browser, LOAD_GROUP_DOC_SET_B);
  handler->base.open = Ldr_DocSetBOpen;
  handler->base.destroy = FreeSetB;
  handler->recordSize = static_cast<int32_t>(sizeof(DocSetRecord));
  handler->initRecord = ClearRecord;
  handler->urlEquals = Ldr_DocSetUrlEquals;
}

void Ldr_FreeDocSetHandler(LoadVariantHandler* handler) {
  // A null base.store marks a tree that never started or is already destroyed, so a second call
  // does nothing. The groups' records live in this arena, so groups have to be released before it
  // goes.
  if (handler->base.store != nullptr) Arena_Destroy(&handler->store);
  handler->base.store = nullptr;
}

// The new group comes with one reference, which the caller gives back through
// Ldr_ReleaseDocSetGroup. Null means that the handler has no store or that the item or group could
// not be made.
DocSetGroup* Ldr_NewDocSetGroup(LoadVariantHandler* handler) {
  if (handler->base.store == nullptr) return nullptr;
  LoadCacheItem* item = Req_NewCacheItem(&handler->base, static_cast<int32_t>(sizeof(DocSetGroup)));
  if (item == nullptr) return nullptr;
  DocSetGroup* group = GroupOf(item);
  if (!Req_InitLoadGroup(&group->base, nullptr, &handler->base)) {
    Req_ReleaseCacheItem(item);
    return nullptr;
  }
  return group;
}

// On success the set takes over the caller's reference to the entry; on -1 the caller still owns
// it and must release it, as AddPart does. The result is the new record's index: the third entry
// added returns 2.
int32_t Ldr_DocSetAddEntry(DocSetGroup* group, LoadEntry* entry, uint32_t flags) {
  LoadVariantHandler* handler = HandlerOf(group);
  DocSetRecord record{};
  handler->initRecord(&record);
  record.entry = entry;
  if (HasFlagsWord(group)) record.flags = flags;
  // Only recordSize bytes of the local record are stored, so for set A the entry pointer goes in
  // and the flags argument is dropped.
  if (Req_GroupAddRecord(&group->base, &record, handler->recordSize, 0) == 0) return -1;
  return group->base.primaryCount - 1;
}

void Ldr_ReleaseDocSetGroup(DocSetGroup* group) {
  if (group != nullptr) Req_ReleaseCacheItem(ItemOf(group));
}

DocSetGroup* Ldr_DocSetOfHandle(LoadHandle* handle) {
  LoadCacheItem* item = handle != nullptr ? handle->cacheItem : nullptr;
  if (item == nullptr || item->handler == nullptr) return nullptr;
  // Other kinds of cache item can hang on a handle too, so the kind is checked before the data is
  // treated as a DocSetGroup. The group returned is borrowed from the handle.
  const intptr_t kind = item->handler->kind;
  return kind == LOAD_GROUP_DOC_SET_A || kind == LOAD_GROUP_DOC_SET_B ? GroupOf(item) : nullptr;
}

// ---- Opening ----

int32_t Ldr_DocSetAOpen(LoadCacheItem* item, LoadRequest* request, LoadEntry** out) {
  *out = nullptr;
  DocSetGroup* group = GroupOf(item);
  // Opening without a request means the set's chosen record, or its first one when none is chosen.
  if (request == nullptr) return OpenFound(group, CurrentOrFirst(group), out);
  return OpenFound(group, Req_GroupFindUrl(&group->base, 0, request->url, 0), out);
}

int32_t Ldr_DocSetBOpen(LoadCacheItem* item, LoadRequest* request, LoadEntry** out) {
  *out = nullptr;
  DocSetGroup* group = GroupOf(item);
  if (request == nullptr) return OpenFound(group, CurrentOrFirst(group), out);
  if (request->url == nullptr) return -5;
  // The URL's text stays pinned through the comparisons.
  const char* text = static_cast<const char*>(Mem_Lock(request->url)) + ATOM_TEXT_OFFSET;
  const int32_t n = Ldr_DocSetFind(group, text, Atom_Length(request->url));
  Mem_Unlock(request->url);
  // The search gives an index, or -1 when nothing matches, and the index is turned into a node
  // before the entry is retained for the caller.
  return n >= 0 ? OpenFound(group, Req_GroupGetNth(&group->base, n), out) : -5;
}

void Ldr_DocSetBFree(DocSetGroup* group) {
  // The current record is removed while the group's list still exists; Req_FreeLoadGroup then
  // takes down the rest. Each pointer is cleared once its object is released.
  if (group->current != 0) Req_GroupRemoveRecord(&group->base, group->current);
  group->current = 0;
  if (group->url != nullptr) Atom_Release(group->url);
  group->url = nullptr;
  Req_FreeLoadGroup(&group->base);
  if (group->pairs != nullptr) Mem_Free(group->pairs);
  group->pairs = nullptr;
  group->pairCount = 0;
}

int32_t Ldr_DocSetUrlEquals(LoadVariantHandler* handler, LoadEntry* entry, const char* text, int32_t length) {
  // The comparison uses the address first asked for, so an entry requested as a.html and
  // redirected to b.html is found under a.html and not under b.html.
  Atom url = FirstUrl(entry);
  if (url == nullptr) return 0;
  return Url_EqualText(&handler->browser->schemes, url, text, length, 127) ? 1 : 0;
}

// ---- Records ----

int32_t Ldr_DocSetIndexOfPair(DocSetGroup* group, int32_t i) {
  // Pairs are numbered from 1: with pairCount 3, i = 3 reads pairs[2], while 0 and 4 give -1. The
  // result is the record's index in the group, which need not equal the pair's number.
  if (i <= 0 || i > group->pairCount || group->pairs == nullptr) return -1;
  return Req_GroupIndexOf(&group->base, group->pairs[i - 1].record);
}

Atom Ldr_DocSetUrlAt(DocSetGroup* group, int32_t n) {
  ArenaHandle node = 0;
  DocSetRecord* record = RecordAt(group, n, &node);
  Atom url = record != nullptr ? FirstUrl(record->entry) : nullptr;
  // The caller gets its own reference and must release it, while null means no such record or no
  // URL.
  return url != nullptr ? Atom_Retain(url) : nullptr;
}

int32_t Ldr_DocSetFind(DocSetGroup* group, const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return -1;
  LoadVariantHandler* handler = HandlerOf(group);
  // The scan runs in group order and the first match wins, so when two records have equal URLs the
  // later one is not reached by URL.
  for (int32_t n = 0; n < group->base.primaryCount; n++) {
    ArenaHandle node = 0;
    DocSetRecord* record = RecordAt(group, n, &node);
    if (record == nullptr) break;
    LoadEntry* entry = record->entry;
    // Set A installs no comparison of its own and falls back to the shared one.
    const int32_t equal = handler->urlEquals != nullptr ? handler->urlEquals(handler, entry, text, length)
                                                        : Ldr_DocSetUrlEquals(handler, entry, text, length);
    if (equal) return n;
  }
  return -1;
}

uint32_t Ldr_UpdateEntryFlags(DocSetGroup* group, int32_t n, uint32_t bits, int32_t mode) {
  ArenaHandle node = 0;
  DocSetRecord* record = RecordAt(group, n, &node);
  if (record == nullptr || !HasFlagsWord(group)) return 0;
  // Mode 0 sets bits, mode 2 clears them, and any other mode only reads. With flags 5, mode 0 and
  // bits 2 give 7; mode 2 and bits 4 then give 3. A result of 0 can also mean a missing record or
  // a set without flags.
  if (mode == 0) record->flags |= bits;
  else if (mode == 2) record->flags &= ~bits;
  return record->flags;
}

int32_t Ldr_DocSetMimeOfRecord(DocSetGroup* group, ArenaHandle node, int32_t code, int32_t set) {
  LoadEntry* entry = node != 0 ? Req_GroupRecordEntry(&group->base, node) : nullptr;
  if (entry == nullptr || entry->response == nullptr) return -1;
  // The code is written to the response itself, not to the set's record, so other holders of the
  // same entry see the change too. When set is 0, code is ignored and the current value is
  // returned.
  if (set) Req_SetResponseMime(entry->response, code);
  return entry->response->mime;
}

int32_t Ldr_DocSetMimeAt(DocSetGroup* group, int32_t n, int32_t code, int32_t set) {
  return Ldr_DocSetMimeOfRecord(group, Req_GroupGetNth(&group->base, n), code, set);
}

// Here n is a record index, not a pair number: the record's node is looked up among the pairs and
// the first pair naming it is read or written. A record without a pair gives -1 and no pair is
// added.
intptr_t Ldr_DocSetPairValue(DocSetGroup* group, int32_t n, intptr_t value, int32_t set) {
  const ArenaHandle node = Req_GroupGetNth(&group->base, n);
  if (node == 0 || group->pairs == nullptr) return -1;
  for (int32_t i = 0; i < group->pairCount; i++) {
    if (group->pairs[i].record != node) continue;
    if (set) group->pairs[i].value = value;
    return group->pairs[i].value;
  }
  return -1;
}

int32_t Ldr_DocSetOpenAt(DocSetGroup* group, int32_t n, LoadHandle** out) {
  *out = nullptr;
  const ArenaHandle node = Req_GroupGetNth(&group->base, n);
  if (node == 0) return -5;
  // With a null request the node alone picks the record, so the set's current record and URL
  // matching play no part.
  return Req_CacheItemOpen(ItemOf(group), nullptr, node, out);
}

// ---- A multipart container's parts as a document set ----

namespace {

constexpr int32_t MIME_TEXT_PLAIN = 12;

bool HasContentType(LoadEntry* entry, LoadSpan* span) {
  return entry != nullptr && entry->response != nullptr && entry->response->headerText != nullptr &&
         Req_FindResponseHeader(entry, "Content-Type", 12, span);
}

// Whether the container's own Content-Type response header names a multipart type; *digest tells
// a multipart/digest, whose parts have another default type.
bool IsMultipartContainer(LoadEntry* entry, bool* digest) {
  LoadSpan span{};
  if (!HasContentType(entry, &span)) return false;
  MemHandle header = entry->response->headerText;
  MimeMultipartType type{};
  // The span is an offset into the header text, so the pointer is good only while the header is
  // locked; the digest test must therefore come before the unlock.
  type.value = static_cast<const char*>(Mem_Lock(header)) + span.offset;
  type.length = span.length;
  const int32_t multipart = Mime_ParseMultipartType(&type);
  *digest = multipart && Str_HasPrefixCStrNoCase(type.value, type.length, "multipart/digest");
  Mem_Unlock(header);
  return multipart != 0;
}

// The parts of the group after the container's own part (all of them for a container that is no
// part itself).
int32_t PartsAfter(MultipartGroup* group, LoadHandle* container) {
  const ArenaHandle own = Req_GroupFindEntry(&group->base, 0, container->entry, 0);
  // If the container's own part has index 1 in a group of 5, before is 2 and 3 parts remain. A
  // container not found in the group gives before = 0, so all 5 count.
  const int32_t before = own != 0 ? Req_GroupIndexOf(&group->base, own) + 1 : 0;
  return group->base.primaryCount - before;
}

// Adds record n of the set: the part's entry, complete. A part without a Content-Type of its own
// is plain text, as MIME has it for the parts of any multipart but a digest. 0, -6 out of memory,
// -1 when the part cannot be opened.
int32_t AddPart(DocSetGroup* set, MultipartGroup* group, LoadHandle* container, int32_t n, bool digest) {
  LoadHandle* part = nullptr;
  const int32_t opened = Mpd_OpenPart(group, container, n, -1, nullptr, &part);
  if (opened != 0) return opened == -6 ? -6 : -1;
  // The container is whole, so a part's entry is complete once opened, unless decoding it ran
  // out of memory.
  LoadEntry* entry = part->entry;
  // An entry that is missing, unfinished or failed is reported as -6, so the set never receives a
  // partly decoded part.
  int32_t result = entry != nullptr && (entry->flags & ENTRY_COMPLETE) && !(entry->flags & ENTRY_FAILED) ? 0 : -6;
  // The set gets a reference of its own because the part handle, freed below, cannot keep the
  // entry alive for it. If adding fails, that extra reference is released again.
  const int32_t at = result == 0 ? Ldr_DocSetAddEntry(set, Req_RetainEntry(entry), 0) : -1;
  if (result == 0 && at < 0) {
    Req_ReleaseEntry(entry, 0);
    result = -6;
  }
  LoadSpan span{};
  // The type is set through the index just returned, so this has to follow the adding. Parts of a
  // digest keep whatever code their response already has.
  if (result == 0 && !digest && !HasContentType(entry, &span)) Ldr_DocSetMimeAt(set, at, MIME_TEXT_PLAIN, 1);
  Req_FreeHandle(part);
  return result;
}

}  // namespace

// Returns 0 with one reference in *out, -5 when the container is not multipart, -2 while it is
// still loading, -6 for lack of memory and -1 when the parts cannot be split or opened. On failure
// *out stays null.
int32_t Ldr_NewMultipartSet(LoadVariantHandler* handler, MultipartHandler* multipart, LoadHandle* container,
                            DocSetGroup** out) {
  *out = nullptr;
  bool digest = false;
  if (container == nullptr || !IsMultipartContainer(container->entry, &digest)) return -5;
  // A part is shown whole: the set is made once every part has arrived.
  if (!Req_IsComplete(container)) return -2;
  MultipartGroup* group = Mpd_NewGroup(multipart, container);
  if (group == nullptr) return -6;
  // All the bytes are present by now, so a single step is expected to finish the split; any other
  // outcome counts as failure.
  int32_t result = Mpd_Step(group) == MPD_FINISHED ? 0 : -1;
  const int32_t count = result == 0 ? PartsAfter(group, container) : 0;
  if (result == 0 && count <= 0) result = -1;
  DocSetGroup* set = result == 0 ? Ldr_NewDocSetGroup(handler) : nullptr;
  if (result == 0 && set == nullptr) result = -6;
  // The first part that fails ends the loop, and the whole set is dropped below rather than handed
  // out with parts missing.
  for (int32_t n = 0; result == 0 && n < count; n++) result = AddPart(set, group, container, n, digest);
  // This reference is released by Ldr_DocSetBFree; set A's destroy frees only the load group, so
  // the handler passed in has to be one set up for set B.
  if (result == 0 && container->entry->url != nullptr) set->url = Atom_Retain(container->entry->url);
  // The multipart group is needed only while parts are being opened. The set holds its own entry
  // references, so the group can go on success and failure alike.
  Mpd_ReleaseGroup(group);
  if (result != 0) {
    Ldr_ReleaseDocSetGroup(set);
    return result;
  }
  *out = set;
  return 0;
}

int32_t Ldr_AttachMultipartSet(BrowserInstance* browser, LoadHandle* load) {
  // A handle that already carries a document set is left as it is, which makes repeated calls
  // harmless. When making a set fails, the handle's cache item is likewise untouched.
  if (Ldr_DocSetOfHandle(load) != nullptr) return 0;
  DocSetGroup* set = nullptr;
  const int32_t made = Ldr_NewMultipartSet(&browser->variantLoaders[1], &browser->multipart, load, &set);
  if (made != 0) return made;
  Req_SetHandleCache(load, ItemOf(set));
  Ldr_ReleaseDocSetGroup(set);  // the handle keeps the set
  return 0;
}

// ---- The document sets as markup's part list ----

namespace {

// Markup sees the group only as an opaque DocPartList; the pointer comes from the partList hook
// and is cast back here unchanged.
DocSetGroup* SetOf(DocPartList* list) { return reinterpret_cast<DocSetGroup*>(list); }

LoadEntry* PartEntry(DocSetGroup* group, int32_t n) {
  const ArenaHandle node = Req_GroupGetNth(&group->base, n);
  // The entry is borrowed from the record; no reference is added.
  return node != 0 ? Req_GroupRecordEntry(&group->base, node) : nullptr;
}

// A part's type code is the MIME code of its response: the builder set registers its handlers
// under the codes they parse (10 text/html, 12 text/plain), so a part of any other type finds none
// and ends the document. A part whose type is not known counts as "*/*" (code 0), which no builder
// takes; -1 only when there is no such part.
int32_t PartType(DocPartList* list, int32_t index) {
  // Ldr_DocSetMimeAt answers -1 both for a missing part and for one without a response, so
  // existence is tested first. A part without a response then ends up as 0, and -1 is kept for an
  // index past the end.
  if (PartEntry(SetOf(list), index) == nullptr) return -1;
  const int32_t code = Ldr_DocSetMimeAt(SetOf(list), index, 0, 0);
  return code >= 0 ? code : 0;
}

int32_t PartCharset(DocPartList* list, int32_t index) {
  LoadEntry* entry = PartEntry(SetOf(list), index);
  return entry != nullptr && entry->response != nullptr ? Req_GetResponseCharset(entry) : -1;
}

const DocPartListHooks kPartListHooks = {
    .partList = [](LoadHandle* load) { return reinterpret_cast<DocPartList*>(Ldr_DocSetOfHandle(load)); },
    .partType = PartType,
    .partCharset = PartCharset,
    .updateFlags = [](DocPartList* list, int32_t index, uint32_t bits, int32_t mode) {
      return Ldr_UpdateEntryFlags(SetOf(list), index, bits, mode);
    },
    .openPart = [](DocPartList* list, int32_t index, LoadHandle** out) { return Ldr_PartOpen(SetOf(list), index, out); },
    .findPart = [](DocPartList* list, const char* text, int32_t length) { return Ldr_FindPart(SetOf(list), text, length); },
    .partAddress = [](DocPartList* list, int32_t index) { return Ldr_PartAddress(SetOf(list), index); },
};

}  // namespace

// Markup is handed the address of a static table, so it stays valid for the whole run.
void Ldr_InstallPartList() { Doc_SetPartListHooks(&kPartListHooks); }
