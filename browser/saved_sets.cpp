// Load-group variants: the saved-response sets, the standalone document and the browser's words.
#include <cstring>

#include "browser/browser.h"
#include "browser/load_variants.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "urlmime/proto_text.h"

namespace {

// The group is the payload of a cache item. ItemOf steps back over one LoadCacheItem header to
// undo this, so it works only on groups that Req_NewCacheItem made room for, not on a
// SavedSetGroup placed anywhere else.
SavedSetGroup* GroupOf(LoadCacheItem* item) { return static_cast<SavedSetGroup*>(Req_CacheItemData(item)); }
LoadCacheItem* ItemOf(SavedSetGroup* group) { return reinterpret_cast<LoadCacheItem*>(group) - 1; }

// A null URL counts as not data:, so callers need no check of their own. The match ignores case,
// and 5 is the length of the prefix with its colon.
bool IsDataUrl(Atom url) {
  return url != nullptr && Str_HasPrefixNoCase(Atom_Text(url), Atom_Length(url), "data:", 5) != 0;
}

int32_t PollEntry(LoadGroupSource* source, LoadEntry* entry) {
  // The poll interface passes only the address of the embedded pollSource, so subtracting that
  // field's offset gives back the group. This holds only while pollSource is a direct member and
  // not a pointer.
  SavedSetGroup* group =
      reinterpret_cast<SavedSetGroup*>(reinterpret_cast<char*>(source) - offsetof(SavedSetGroup, pollSource));
  const int32_t found = Ldr_SavedSetFind(group, entry);
  return found == 0 ? 0 : found;
}
const LoadGroupSourceOps kPollOps = {{}, PollEntry};

void FreeSlot(LoadCacheItem* item) { Ldr_SavedSetFree(GroupOf(item)); }
int32_t OpenSlot(LoadCacheItem* item, LoadRequest* request, LoadEntry** out) {
  return Ldr_SavedSetOpen(item, request, out);
}

// A waiting record for the URL with a new empty entry of the group, or 0.
ArenaHandle NewWaiting(SavedSetGroup* group, LoadRequest* request) {
  LoadEntry* entry = nullptr;
  if (Req_GroupAddEntry(&group->base, request, &entry) != 0) return 0;
  // The last argument separates the two lists of a group: 1 for records still waiting for a
  // response, 0 for saved ones. The lookups by URL use the same numbers. The record stores the
  // entry's pointer and not the entry, hence sizeof entry.
  const ArenaHandle node = Req_GroupAddRecord(&group->base, &entry, static_cast<int32_t>(sizeof entry), 1);
  if (node == 0) Req_ReleaseEntry(entry, 0);
  return node;
}

// The waiting record a saved response goes to: one for its URL, else (the first saved response
// only) the last placeholder.
ArenaHandle WaitingFor(SavedSetGroup* group, Atom url, bool first) {
  // A match by URL wins over a placeholder. Without one, only the first response may go on to the
  // scan, because a placeholder stands for an open made without a URL, and later responses must
  // not take it over.
  ArenaHandle node = Req_GroupFindUrl(&group->base, 0, url, 1);
  if (node != 0 || !first) return node;
  ArenaHandle last = 0;
  Tree* store = group->base.handler->store;
  for (ArenaHandle at = Tree_GetNode(store, group->base.secondaryHead)->firstChild; at != 0;
       at = Tree_GetNode(store, at)->nextSibling) {
    LoadEntry* entry = Req_GroupRecordEntry(&group->base, at);
    // The scan goes on after a hit, so with several placeholders the one furthest along the list
    // is returned; with none the result stays 0.
    if (entry != nullptr && entry->response != nullptr && entry->response->mime == LOAD_PLACEHOLDER_MIME) last = at;
  }
  return last;
}

void DestroySet(SavedSetGroup* group) {
  if (group->set != nullptr && group->mode != SAVED_SET_GIVEN) {
    Ldr_FreeSavedSetRecord(group->set);
    Mem_Free(group->set);
  }
  // A null set tells Ldr_SavedSetOpen and Ldr_SavedSetFind that no more responses will come, so
  // they stop handing out waiting entries.
  group->set = nullptr;
}

}  // namespace

// ---- The handler and its configuration ----

void Ldr_InitSavedSetHandler(LoadVariantHandler* handler, BrowserInstance* browser) {
  std::memset(static_cast<void*>(handler), 0, sizeof *handler);
  Req_InitGroupHandler(&handler->base, &browser->loadManager, &handler->store, &browser->memorySchemeOps);
  handler->base.kind = LOAD_GROUP_SAVED_SET;
  handler->base.open = OpenSlot;
  handler->base.destroy = FreeSlot;
  handler->browser = browser;
  handler->recordSize = static_cast<int32_t>(sizeof(LoadEntry*));
  Req_InitHandlerRecord(&handler->record, LOAD_GROUP_SAVED_SET);
  // The slots are untyped, so the compiler does not check these functions against their callers.
  // Whoever calls through a slot must cast back to exactly the signature declared here.
  handler->record.slots[0] = reinterpret_cast<void*>(&Ldr_SavedSetMakeKey);
  handler->record.slots[1] = reinterpret_cast<void*>(&Ldr_SavedSetKeysEqual);
  handler->record.slots[2] = reinterpret_cast<void*>(&Ldr_SavedSetCreate);
  // Only the address is kept. Ldr_InitSavedSet may fill the configuration later, but must do so
  // before the first set is created, since Ldr_InitSavedSetRecord copies schemes and arena out of
  // it.
  handler->config = &browser->variants;
  handler->modeBits = 0;
  handler->find = Ldr_SavedSetFind;
  handler->refuses = Ldr_SavedSetRefuses;
  // A null store marks the handler as unusable; Ldr_NewSavedSetGroup checks for it before it
  // allocates.
  if (!Tree_Init(&handler->store)) handler->base.store = nullptr;
}

void Ldr_InitSavedSet(LoaderVariantState* config, BrowserInstance* browser) {
  *config = LoaderVariantState{&browser->schemes, &browser->mime, &browser->arena, {0, 0, 0}};
}

// New bits reach only groups created afterwards, because a group copies SAVED_SET_SERVE_OTHERS
// when it is made.
void Ldr_SetSavedSetMode(LoadVariantHandler* handler, uint32_t bits, int32_t on) {
  handler->modeBits = on ? handler->modeBits | bits : handler->modeBits & ~bits;
}

void Ldr_InitSavedSetRecord(SavedSet* set, LoaderVariantState* config) {
  std::memset(static_cast<void*>(set), 0, sizeof *set);
  set->config = config;
  set->schemes = config != nullptr ? config->schemes : nullptr;
  set->arena = config != nullptr ? config->arena : nullptr;
  // These follow the memset because their starting value is -1 and not 0.
  set->words[0] = set->words[1] = -1;
  set->half = -1;
}

void Ldr_FreeSavedSetRecord(SavedSet* set) {
  // The loop runs to capacity and not to filled, so slots past the filled count are released too.
  // Unused slots must therefore be zeroed. Texts and bodies already handed to an entry were set to
  // null by Ldr_FillFromSaved and are skipped here.
  for (int32_t i = 0; set->responses != nullptr && i < set->capacity; i++) {
    SavedResponse& saved = set->responses[i];
    if (saved.url != nullptr) Atom_Release(saved.url);
    if (saved.headerText != nullptr) Mem_FreeHandle(saved.headerText);
    if (saved.body != nullptr) Mem_FreeHandle(saved.body);
    if (saved.certificates != nullptr) Mem_Free(saved.certificates);
  }
  if (set->responses != nullptr) Mem_Free(set->responses);
  if (set->title != nullptr) Atom_Release(set->title);
  set->responses = nullptr;
  set->title = nullptr;
  set->capacity = set->filled = 0;
}

// ---- Keys and groups ----

int32_t Ldr_SavedSetMakeKey(LoadVariantHandler* handler, const SavedSetSource* source, SavedSetKey** out) {
  *out = nullptr;
  // Only filled sources get a key and can be shared through it. A given set is turned into a group
  // by calling Ldr_NewSavedSetGroup directly.
  if (source == nullptr || source->mode != SAVED_SET_FILLED) return -8;
  auto* key = static_cast<SavedSetKey*>(Mem_Alloc(static_cast<int32_t>(sizeof(SavedSetKey))));
  if (key == nullptr) return -6;
  *key = SavedSetKey{handler, 0, 4, source->source, source->ops};
  *out = key;
  return 0;
}

int32_t Ldr_SavedSetKeysEqual(const SavedSetKey* a, const SavedSetKey* b) {
  // Sources are compared by address, so two source objects with the same content make two separate
  // groups.
  return a->kind == 4 && b->kind == 4 && a->source == b->source && a->ops == b->ops ? 1 : 0;
}

int32_t Ldr_SavedSetCreate(const SavedSetKey* key, SavedSetGroup** out) {
  *out = Ldr_NewSavedSetGroup(key->handler, SAVED_SET_FILLED, key->source, key->ops);
  return *out != nullptr ? 0 : -6;
}

SavedSetGroup* Ldr_NewSavedSetGroup(LoadVariantHandler* handler, uint32_t mode, void* source,
                                    const SavedSetSourceOps* ops) {
  if (handler->base.store == nullptr) return nullptr;
  LoadCacheItem* item = Req_NewCacheItem(&handler->base, static_cast<int32_t>(sizeof(SavedSetGroup)));
  if (item == nullptr) return nullptr;
  SavedSetGroup* group = GroupOf(item);
  group->pollSource.ops = &kPollOps;
  // The caller's mode supplies only the given and filled bits; whether other URLs are served comes
  // from the handler.
  group->mode = (mode & (SAVED_SET_GIVEN | SAVED_SET_FILLED)) | (handler->modeBits & SAVED_SET_SERVE_OTHERS);
  group->source = source;
  group->ops = ops;
  if (!Req_InitLoadGroup(&group->base, &group->pollSource, &handler->base)) {
    Req_ReleaseCacheItem(item);
    return nullptr;
  }
  // A given set is imported at once, so its entries are there before the first open. Otherwise an
  // empty set is created, and its source is first asked to fill it on a later open or find.
  if (mode == SAVED_SET_GIVEN) {
    group->set = static_cast<SavedSet*>(source);
    if (Ldr_ImportSavedSet(group) != 0) {
      Req_ReleaseCacheItem(item);
      return nullptr;
    }
  } else {
    group->set = static_cast<SavedSet*>(Mem_Alloc(static_cast<int32_t>(sizeof(SavedSet))));
    if (group->set == nullptr) {
      Req_ReleaseCacheItem(item);
      return nullptr;
    }
    Ldr_InitSavedSetRecord(group->set, handler->config);
  }
  return group;
}

void Ldr_ReleaseSavedSetGroup(SavedSetGroup* group) {
  // The release goes through the cache item because the group's memory is part of it.
  // Ldr_SavedSetFree clears only the contents and leaves that memory alone.
  if (group != nullptr) Req_ReleaseCacheItem(ItemOf(group));
}

void Ldr_SavedSetFree(SavedSetGroup* group) {
  DestroySet(group);
  Req_FreeLoadGroup(&group->base);
}

int32_t Ldr_SavedSetRefuses(SavedSetGroup* group, const LoadRequest* request) {
  // Without SAVED_SET_SERVE_OTHERS each URL outside the set is refused. With it, a request is
  // still refused when its 0x2000 flag is set, while a null request passes.
  if (!(group->mode & SAVED_SET_SERVE_OTHERS)) return 1;
  return request != nullptr && (request->flags & 0x2000) ? 1 : 0;
}

// ---- Import ----

int32_t Ldr_FillFromSaved(LoadEntry* entry, SavedResponse* saved) {
  LoadResponse* response = entry->response;
  entry->phase = 7;
  response->received = saved->bodyLength > 0 ? saved->bodyLength : 0;
  response->expected = response->received;
  response->initialExpected = saved->announcedLength;
  response->modified = saved->received;
  if (saved->headerText != nullptr) {
    Req_SetResponseHeaderText(response, saved->headerText);
    // The text now belongs to the response. Clearing the pointer keeps Ldr_FreeSavedSetRecord from
    // freeing it a second time; the body below is handled the same way.
    saved->headerText = nullptr;
    const int32_t status = Mime_ParseStatusLine(response->headerText, nullptr, nullptr, nullptr, nullptr);
    // A header without a readable status line leaves the entry's status as it was.
    if (status > 0) entry->status = status;
  }
  // Only bits 2, 4 and 16 are taken over: saved flags of 0x17 become 0x16.
  Req_SetResponseFlags(response, saved->flags & (2u | 4u | 16u), 1);
  if (saved->expiryKind == 1 || saved->expiryKind == 2) Req_SetExpiryKind(response, saved->expiryKind, saved->expiry);
  if (saved->body != nullptr) {
    Req_SetResponseBody(response, saved->body);
    saved->body = nullptr;
  }
  // The flags are settled before Req_ProcessEntry runs, so that it sees a complete entry and not a
  // failed one.
  entry->flags = (entry->flags & ~ENTRY_FAILED) | ENTRY_COMPLETE | ENTRY_DATA_CHANGED;
  entry->error = 0;
  Req_ProcessEntry(entry);
  return 0;
}

LoadEntry* Ldr_EntryFromSaved(SavedSetGroup* group, SavedResponse* saved) {
  if (saved->url == nullptr) return nullptr;
  LoadRequest request{};
  if (Req_Init(&request, group->base.handler->manager, 0, LOAD_METHOD_GET, nullptr, saved->url, 0, nullptr) != 0)
    return nullptr;
  LoadEntry* entry = Req_NewCompletedEntry(group->base.handler->manager, &request);
  Req_Dispose(&request);
  if (entry == nullptr) return nullptr;
  if (Ldr_FillFromSaved(entry, saved) != 0) {
    Req_ReleaseEntry(entry, 0);
    return nullptr;
  }
  return entry;
}

void Ldr_HandOverEntry(SavedSetGroup* group, ArenaHandle waiting, ArenaHandle source) {
  LoadEntry* to = Req_GroupRecordEntry(&group->base, waiting);
  LoadEntry* from = Req_GroupRecordEntry(&group->base, source);
  // Both entries are checked before anything changes, so a missing one leaves the two records as
  // they were.
  if (to == nullptr || from == nullptr) return;
  to->method = from->method;
  // The content is copied into the waiting entry, and not the other way round, because callers of
  // Ldr_SavedSetOpen already hold that entry. A placeholder also gets its real URL in this step.
  Req_SetEntryUrl(to, from->url);
  if (to->firstUrl != nullptr) Atom_Release(to->firstUrl);
  to->firstUrl = nullptr;
  Req_SetEntryResponse(to, from->response);
  // The waiting entry keeps its own bits within 0xfff000, which came from requests, and takes the
  // rest from the saved one: 0x2001 with a saved 0x10 becomes 0x2010.
  to->flags = (to->flags & 0xfff000u) | from->flags;
  to->status = from->status;
  to->error = from->error;
  const LoadResponse* response = to->response;
  // With 500 of 500 bytes received and 800 announced, the response is not whole, and the complete
  // flag is cleared. An announced length of -1 means unknown and passes; 0 does not, unless
  // nothing was received.
  const bool whole = response->received == response->expected &&
                     (response->initialExpected < 0 || response->initialExpected == response->received);
  if (whole) to->flags |= ENTRY_COMPLETE;
  else to->flags &= ~ENTRY_COMPLETE;
  // The primary record takes the waiting entry in place of the one made for the saved response.
  Req_GroupTakeEntry(&group->base, waiting, source);
}

int32_t Ldr_ImportSavedSet(SavedSetGroup* group) {
  SavedSet* set = group->set;
  if (set == nullptr) return 0;
  if ((group->mode & SAVED_SET_FILLED) && !set->complete && group->ops != nullptr && group->ops->fill != nullptr) {
    const int32_t filled = group->ops->fill(group->ops, group->source, set, 0);
    // The codes -2 and -3 do not stop the import: what the source has filled so far is still taken
    // in. Another non-zero code goes straight back to the caller.
    if (filled != 0 && filled != -2 && filled != -3) return filled;
  }
  // The position is kept in the group, so repeated calls continue where the last one stopped. With
  // next at 3 and filled at 5, slots 3 and 4 are taken; if filled later grows to 7, slots 5 and 6
  // follow.
  for (; group->next < set->filled && group->next < set->capacity; group->next++) {
    SavedResponse* saved = &set->responses[group->next];
    if (saved->state == SAVED_RESPONSE_EMPTY) continue;
    LoadEntry* entry = Ldr_EntryFromSaved(group, saved);
    if (entry == nullptr) return -6;
    const ArenaHandle node = Req_GroupAddRecord(&group->base, &entry, static_cast<int32_t>(sizeof entry), 0);
    if (node == 0) {
      Req_ReleaseEntry(entry, 0);
      return -6;
    }
    // The first response means slot 0, not the first slot that is not empty. If slot 0 is skipped,
    // later slots are matched by URL alone.
    const ArenaHandle waiting = WaitingFor(group, entry->url, group->next == 0);
    if (waiting != 0) Ldr_HandOverEntry(group, waiting, node);
  }
  // A complete set has nothing more to give once the loop is through. While it is incomplete it
  // must stay, since the source goes on filling it.
  if (set->complete) DestroySet(group);
  return 0;
}

// ---- Opening and finding ----

int32_t Ldr_SavedSetOpen(LoadCacheItem* item, LoadRequest* request, LoadEntry** out) {
  *out = nullptr;
  SavedSetGroup* group = GroupOf(item);
  // Importing comes first, so that a response which has arrived since the last call is found below
  // and not treated as missing.
  const int32_t imported = Ldr_ImportSavedSet(group);
  if (imported != 0) return imported;
  // A data: URL is never served from a set.
  if (request != nullptr && IsDataUrl(request->url)) return -5;
  if (request != nullptr) {
    const ArenaHandle node = Req_GroupFindUrl(&group->base, 0, request->url, 0);
    if (node != 0) {
      LoadEntry* entry = Req_GroupRecordEntry(&group->base, node);
      // The request's bits are added to the shared entry and so show for others who hold it. They
      // are never removed here.
      entry->flags |= request->flags & 0xfff000u;
      *out = Req_RetainEntry(entry);
      return 0;
    }
  }
  if (group->set != nullptr && !group->set->complete) {
    ArenaHandle node = 0;
    if (request != nullptr) {
      // A second open of the same URL finds the waiting record of the first, so both callers get
      // the same entry and see the response when it is handed over.
      node = Req_GroupFindUrl(&group->base, 0, request->url, 1);
      if (node == 0) node = NewWaiting(group, request);
    } else {
      node = Req_GroupGetPlaceholder(&group->base);
    }
    if (node == 0) return -6;
    *out = Req_RetainEntry(Req_GroupRecordEntry(&group->base, node));
    return 0;
  }
  // From here on nothing more will arrive, so without a request there is no URL left to build an
  // entry from.
  if (request == nullptr) return -1;
  if (Ldr_SavedSetRefuses(group, request)) return -5;
  *out = Req_NewCompletedEntry(group->base.handler->manager, request);
  return *out != nullptr ? 0 : -6;
}

int32_t Ldr_SavedSetFind(SavedSetGroup* group, LoadEntry* entry) {
  const int32_t imported = Ldr_ImportSavedSet(group);
  if (imported != 0) return imported;
  if (Req_GroupFindEntry(&group->base, 0, entry, 0) != 0) return 0;
  // The two codes differ for a poller: -2 means the response may still come, -5 that the set is
  // closed without it.
  return group->set != nullptr && !group->set->complete ? -2 : -5;
}

int32_t Ldr_SetSavedSetTitle(SavedSet* set, const char* text, int32_t length) {
  Atom title = text != nullptr ? Atom_Intern(text, length, 0) : nullptr;
  if (text != nullptr && title == nullptr) return 0;
  // Interned atoms with equal text are the same pointer, so this compares the texts. The reference
  // just taken is released, as the set already holds its own, and the hook is not asked.
  if (title == set->title) {
    if (title != nullptr) Atom_Release(title);
    return 1;
  }
  // The hook sees the old and the new title before anything changes and can refuse by returning 0;
  // the set then keeps its old title.
  if (set->titleHook != nullptr && !set->titleHook(set, set->title, title)) {
    if (title != nullptr) Atom_Release(title);
    return 0;
  }
  if (set->title != nullptr) Atom_Release(set->title);
  set->title = title;
  return 1;
}

// ---- The standalone document and the browser's words ----

void Ldr_InitStandalone(LoaderRecord* record, BrowserInstance* browser) {
  *record = LoaderRecord{};
  record->document = &browser->standaloneEnv;
  record->manager = &browser->loadManager;
  record->open = Ldr_StandaloneOpen;
  record->browser = browser;
}

void Ldr_FreeStandalone(LoaderRecord* record) {
  for (int32_t i = 0; i < record->extraCount; i++) {
    if (record->extraLoads[i] == nullptr) continue;
    // The source is closed while the handle still exists, as the handle is gone after the next
    // call. Empty slots were skipped above.
    Req_CloseHandleSource(record->extraLoads[i]);
    Req_FreeHandle(record->extraLoads[i]);
  }
  if (record->extraLoads != nullptr) Mem_Free(record->extraLoads);
  record->extraLoads = nullptr;
  record->extraCount = 0;
  record->document = nullptr;
}

int32_t Ldr_StandaloneOpen(LoaderRecord* record, const char* url, int32_t length, int32_t textCharset, int32_t,
                           LoadHandle** out) {
  *out = nullptr;
  LoadRequest request{};
  const int32_t made = Req_InitWithCharset(&request, record->manager, 8192, LOAD_METHOD_GET, nullptr, nullptr, url,
                                           length, textCharset, nullptr);
  if (made != 0) return made;
  const int32_t opened = Req_Open(record->manager, &request, out);
  // The request is a local and is disposed of whether or not the open succeeded, so opened has to
  // be kept until the return.
  Req_Dispose(&request);
  return opened;
}

void Ldr_ClearBrowserWords(BrowserInstance* browser) {
  LoaderRecord* record = &browser->loaderRecord;
  // Nothing is freed here. Call this on fresh or already freed words only; otherwise the held
  // blocks are lost.
  record->heldRecord = nullptr;
  record->heldWords[0] = record->heldWords[1] = 0;
}

void Ldr_FreeBrowserWords(BrowserInstance* browser) {
  LoaderRecord* record = &browser->loaderRecord;
  // The held record is an array of two pointers, freed one by one before the array itself. The
  // clearing that follows makes a second call harmless.
  if (record->heldRecord != nullptr) {
    for (int32_t i = 0; i < 2; i++)
      if (record->heldRecord[i] != nullptr) Mem_Free(record->heldRecord[i]);
    Mem_Free(record->heldRecord);
  }
  Ldr_ClearBrowserWords(browser);
}
