// Multipart documents: the group handler, the splitter's events, the parts' entries and lookups.
#include "browser/multipart_document.h"

#include <cstring>

#include "browser/browser.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "urlmime/mime_registry.h"
#include "urlmime/proto_text.h"
#include "urlmime/url.h"

namespace {

MultipartGroup* GroupOf(LoadCacheItem* item) { return static_cast<MultipartGroup*>(Req_CacheItemData(item)); }
// The group lies directly behind its LoadCacheItem header, so one header back from the group is
// the item. This holds only for groups that Mpd_NewGroup got from Req_NewCacheItem.
LoadCacheItem* ItemOf(MultipartGroup* group) { return reinterpret_cast<LoadCacheItem*>(group) - 1; }
Tree* StoreOf(MultipartGroup* group) { return group->base.handler->store; }

// Record payloads are read fresh after every allocation: the heap moves unpinned blocks.
MpdPart* PartAt(MultipartGroup* group, ArenaHandle node) {
  // Node 0 gives null, which lets Mpd_FillEntry pass in the result of a failed search. Callers
  // that dereference at once must hold a real node.
  return node != 0 ? static_cast<MpdPart*>(Tree_GetPayload(StoreOf(group), node)) : nullptr;
}
MpdWaiting* WaitingAt(MultipartGroup* group, ArenaHandle node) {
  return node != 0 ? static_cast<MpdWaiting*>(Tree_GetPayload(StoreOf(group), node)) : nullptr;
}
// The head must not be 0, since it is looked up without a test; Mpd_FreeGroup skips lists that
// have no head.
ArenaHandle First(MultipartGroup* group, ArenaHandle head) { return Tree_GetNode(StoreOf(group), head)->firstChild; }
ArenaHandle Next(MultipartGroup* group, ArenaHandle node) { return Tree_GetNode(StoreOf(group), node)->nextSibling; }
// The last record of the primary list is taken as the part now being received; header, body and
// close events all apply to it.
ArenaHandle LastPart(MultipartGroup* group) { return Tree_LastChild(StoreOf(group), group->base.primaryHead); }

LoadEntry* Container(MultipartGroup* group) { return group->source != nullptr ? group->source->entry : nullptr; }
Atom ContainerUrl(MultipartGroup* group) {
  LoadEntry* entry = Container(group);
  return entry != nullptr ? entry->url : nullptr;
}

bool NameIs(const char* name, int32_t length, const char* word) { return Str_EqualCStrNoCase(name, length, word) != 0; }

// The value of the container's header, resolved against the container's URL, or 0.
Atom ContainerLocation(MultipartGroup* group) {
  LoadEntry* entry = Container(group);
  LoadSpan span{};
  // The header text arrives some time after the entry exists, so its absence simply means that
  // there is no location to use.
  if (entry == nullptr || entry->response == nullptr || entry->response->headerText == nullptr ||
      !Req_FindResponseHeader(entry, "Content-Location", 16, &span))
    return nullptr;
  const char* text = static_cast<const char*>(Mem_Lock(entry->response->headerText));
  Atom url = nullptr;
  int32_t scheme = 0;
  // On success the caller owns the resolved atom: GiveUrl stores it in the part without retaining
  // it, and Mpd_RecordRemoved releases it.
  if (Url_ResolveAscii(entry->url, text + span.offset, span.length, group->handler->schemes, &url, &scheme) != 0)
    url = nullptr;
  Mem_Unlock(entry->response->headerText);
  return url;
}

// A part without URL takes the container's Content-Location, else the container's URL: 1, or 0.
int32_t GiveUrl(MultipartGroup* group, ArenaHandle node) {
  // A URL from the part's own Content-Location is kept, so calling this again on the same part
  // changes nothing.
  if (PartAt(group, node)->url != nullptr) return 1;
  Atom url = ContainerLocation(group);
  // The container keeps its own reference to its URL. The part needs another, because
  // Mpd_RecordRemoved releases the part's URL.
  if (url == nullptr && ContainerUrl(group) != nullptr) url = Atom_Retain(ContainerUrl(group));
  if (url == nullptr) return 0;
  PartAt(group, node)->url = url;
  return 1;
}

ArenaHandle NewPart(MultipartGroup* group) {
  // The part's number is the current partCount. The -2 stands for a type not yet read, which
  // HeaderEvent tests for, and the -1 values are offsets and lengths not yet known.
  MpdPart part{nullptr, nullptr, nullptr, group->partCount, -2, -1, -1, -1, -1, 0, 0};
  return Req_GroupAddRecord(&group->base, &part, static_cast<int32_t>(sizeof part), 0);
}

// The body of the container, pinned until ReleaseBody; its received length.
const char* PinBody(MultipartGroup* group, int32_t* received) {
  // A null result means nothing was pinned, so callers call ReleaseBody only after a non-null one.
  LoadEntry* entry = Container(group);
  *received = 0;
  if (entry == nullptr || entry->response == nullptr || entry->response->body == nullptr) return nullptr;
  *received = entry->response->received;
  return static_cast<const char*>(Mem_Lock(entry->response->body));
}
// The body is looked up again through the container instead of being passed in, so the response
// must keep the same body handle between PinBody and this call.
void ReleaseBody(MultipartGroup* group) {
  LoadEntry* entry = Container(group);
  if (entry != nullptr && entry->response != nullptr && entry->response->body != nullptr)
    Mem_Unlock(entry->response->body);
}

// Records one header line in the last part and returns 0, or 3 to stop the pump when memory or a
// URL is lacking. For each field the first usable value wins; later lines of the same name are
// ignored.
int32_t HeaderEvent(MultipartGroup* group, const TokenRecord* token, int32_t position, bool last) {
  ArenaHandle node = LastPart(group);
  if (node == 0 && (node = NewPart(group)) == 0) return 3;
  MpdPart* part = PartAt(group, node);
  if (part->headerStart < 0) part->headerStart = position;
  // The range runs from the first header line to the end of this one. With lines at 120 (30 bytes)
  // and 150 (25 bytes) the start stays 120 and the length becomes 150 + 25 - 120 = 55.
  part->headerLength = position + token->length - part->headerStart;
  MimeHeaderScanner line;
  Mime_InitHeaderScanner(&line, reinterpret_cast<const char*>(token->start), token->length);
  if (Mime_NextHeaderLine(&line)) {
    const char* name = line.name;
    const int32_t nameLength = line.nameLength;
    if (NameIs(name, nameLength, "content-location") && part->url == nullptr) {
      Atom url = nullptr;
      int32_t scheme = 0;
      const int32_t resolved =
          Url_ResolveAscii(ContainerUrl(group), line.value, line.valueLength, group->handler->schemes, &url, &scheme);
      // Only -6, a failed allocation, stops the parsing. After other errors the part has no URL
      // yet, and GiveUrl supplies the container's at the last header line.
      if (resolved == -6) return 3;
      // The part is looked up again because resolving the URL may have allocated and moved the
      // block that the earlier pointer refers to.
      if (resolved == 0 && url != nullptr) PartAt(group, node)->url = url;
    } else if (NameIs(name, nameLength, "content-type") && part->mime == -2) {
      int32_t code = -1, charset = -1;
      // A value that cannot be parsed leaves the type at -2, so a later Content-Type line can
      // still set it.
      if (Mime_ParseContentType(group->handler->mime, line.value, line.valueLength, &code, &charset))
        PartAt(group, node)->mime = code;
    } else if (NameIs(name, nameLength, "content-id") && part->contentId == nullptr) {
      // The id is stored as written, including its angle brackets; Mpd_FindPartByUrl skips them
      // when it compares.
      Atom id = Atom_Intern(line.value, line.valueLength, 0);
      if (id == nullptr) return 3;
      PartAt(group, node)->contentId = id;
    } else if (NameIs(name, nameLength, "content-transfer-encoding") && (part->flags & MPD_ENCODING_MASK) == 0) {
      // The encoding's name ends at the first blank, tab, carriage return or semicolon: of
      // "base64; x" the first 6 bytes are compared.
      int32_t n = 0;
      while (n < line.valueLength && line.value[n] != ' ' && line.value[n] != '\t' && line.value[n] != '\r' &&
             line.value[n] != ';')
        n++;
      // Other names, such as 7bit, leave 0, and Mpd_DecodeBody then copies the body unchanged.
      uint32_t encoding = 0;
      if (NameIs(line.value, n, "base64")) encoding = MPD_ENCODING_BASE64;
      if (NameIs(line.value, n, "quoted-printable")) encoding = MPD_ENCODING_QP;
      PartAt(group, node)->flags |= encoding;
    }
  }
  if (last) {
    // Mpd_FillEntry copies the header text to the entry only once this flag is set, since the
    // range can still grow until then.
    PartAt(group, node)->flags |= MPD_HEADERS_COMPLETE;
    if (!GiveUrl(group, node)) return 3;
  }
  return 0;
}

// The entry of a part made on demand: an in-memory entry of the group with the part's URL.
int32_t MakePartEntry(MultipartGroup* group, ArenaHandle node) {
  // A part gets at most one entry, so later opens of the same part share it.
  if (PartAt(group, node)->entry != nullptr) return 0;
  if (!GiveUrl(group, node)) return -6;
  LoadRequest request{};
  const int32_t made = Req_Init(&request, group->handler->base.manager, 0, LOAD_METHOD_GET, nullptr,
                                PartAt(group, node)->url, 0, nullptr);
  if (made != 0) return made;
  LoadEntry* entry = nullptr;
  const int32_t added = Req_GroupAddEntry(&group->base, &request, &entry);
  // The request is needed only to create the entry, so it is disposed of whether or not that
  // worked.
  Req_Dispose(&request);
  if (added != 0) return added;
  // The link must be made before the fill, because Mpd_FillEntry finds the part by searching for
  // the entry.
  PartAt(group, node)->entry = entry;
  // The result is not passed on: the entry exists even if its data is still to come, and later
  // polls through the group fill it further.
  Mpd_FillEntry(group, entry);
  return 0;
}

// A waiting record with a new empty entry (a placeholder type until its part arrives).
ArenaHandle NewWaiting(MultipartGroup* group, LoadRequest* request, int32_t index, int32_t code, Atom url,
                       ArenaHandle after) {
  LoadEntry* entry = nullptr;
  if (Req_GroupAddEntry(&group->base, request, &entry) != 0) return 0;
  entry->response->mime = LOAD_PLACEHOLDER_MIME;
  // The record holds its own reference to the URL, which Mpd_RecordRemoved gives back when the
  // record goes.
  MpdWaiting waiting{entry, index, code, url != nullptr ? Atom_Retain(url) : nullptr, after};
  // The final 1 selects the secondary list, where waiting records live; parts are added with 0.
  const ArenaHandle node = Req_GroupAddRecord(&group->base, &waiting, static_cast<int32_t>(sizeof waiting), 1);
  if (node == 0) {
    // Without a record the remove hook has nothing to clean up, so the URL reference and the new
    // entry are given back here.
    if (waiting.url != nullptr) Atom_Release(waiting.url);
    Req_ReleaseEntry(entry, 0);
  }
  return node;
}

// The part a waiting record names, or 0.
ArenaHandle FindWaited(MultipartGroup* group, const MpdWaiting& waiting) {
  // The index is tried first and counts from 0 behind the starting part. With no starting part,
  // index 2 is the third part; with one, index 0 is the part directly after it. A list that ends
  // too soon gives 0.
  if (waiting.index >= 0) {
    ArenaHandle node = waiting.after != 0 ? Next(group, waiting.after) : First(group, group->base.primaryHead);
    for (int32_t i = 0; node != 0 && i < waiting.index; i++) node = Next(group, node);
    return node;
  }
  if (waiting.url != nullptr) return Mpd_FindPartByUrl(group, waiting.after, waiting.url, group->handler->schemes);
  return Mpd_FindNextPartOfType(group, waiting.after, waiting.mime);
}

// The handler's slots.
int32_t OpenSlot(LoadCacheItem* item, LoadRequest* request, LoadEntry** out) {
  return Mpd_OpenEntry(GroupOf(item), request, out);
}

void Mpd_FreeGroup(LoadCacheItem* item) {
  MultipartGroup* group = GroupOf(item);
  // Entries that outlive the group are no longer polled through it.
  const ArenaHandle heads[2] = {group->base.primaryHead, group->base.secondaryHead};
  for (ArenaHandle head : heads) {
    if (head == 0) continue;
    for (ArenaHandle node = First(group, head); node != 0; node = Next(group, node)) {
      LoadEntry* entry = Req_GroupRecordEntry(&group->base, node);
      // Only entries served by the handler's own scheme carry a LoadMemInstance; for others the
      // cast below would be wrong. Clearing its source cuts the way back into this group's
      // pollSource, which is about to vanish.
      if (entry != nullptr && entry->source == group->handler->base.schemeOps && entry->instance != nullptr)
        static_cast<LoadMemInstance*>(entry->instance)->source = nullptr;
    }
  }
  if (group->splitter != nullptr) Strm_ObjectDestroy(group->splitter);
  group->splitter = nullptr;
  Req_FreeLoadGroup(&group->base);
  if (group->source != nullptr) Req_FreeHandle(group->source);
  group->source = nullptr;
}

// List 0 holds parts and the other list waiting records, matching the last argument of
// Req_GroupAddRecord. Released atoms are set to null so that a second call would not release them
// twice.
void Mpd_RecordRemoved(LoadGroup*, void* record, int32_t list) {
  if (list == 0) {
    MpdPart* part = static_cast<MpdPart*>(record);
    if (part->url != nullptr) Atom_Release(part->url);
    if (part->contentId != nullptr) Atom_Release(part->contentId);
    part->url = part->contentId = nullptr;
  } else {
    MpdWaiting* waiting = static_cast<MpdWaiting*>(record);
    if (waiting->url != nullptr) Atom_Release(waiting->url);
    waiting->url = nullptr;
  }
}

// The source is closed but its handle stays in the group, so the container's entry can still be
// reached until Mpd_FreeGroup frees it.
void Mpd_CloseSource(LoadCacheItem* item) {
  MultipartGroup* group = GroupOf(item);
  if (group->source != nullptr) Req_CloseHandleSource(group->source);
}

int32_t Mpd_GetSourceInfo(LoadCacheItem* item, intptr_t* pair) {
  MultipartGroup* group = GroupOf(item);
  if (group->source == nullptr || group->source->entry == nullptr) return -5;
  // The URL is handed out without an extra reference, so it is borrowed from the container's
  // entry.
  pair[0] = reinterpret_cast<intptr_t>(group->source->entry->url);
  pair[1] = reinterpret_cast<intptr_t>(Req_GetCertificates(group->source));
  return 0;
}

int32_t PollEntry(LoadGroupSource* source, LoadEntry* entry) {
  MultipartGroup* group =
      reinterpret_cast<MultipartGroup*>(reinterpret_cast<char*>(source) - offsetof(MultipartGroup, pollSource));
  return Mpd_FillEntry(group, entry);
}
const LoadGroupSourceOps kPollOps = {{}, PollEntry};

// The key items of the handler record: their data is the request.
void KeyDestroy(LoadKeyItem* key) { Req_Dispose(static_cast<LoadRequest*>(Req_KeyItemData(key))); }
const LoadKeyItemOps kKeyOps = {nullptr, nullptr, Mpd_EqualKeys, nullptr, KeyDestroy};

}  // namespace

// ---- The handler ----

void Mpd_InitHandler(MultipartHandler* handler, LoadManager* manager, Tree*, const LoadSourceOps* memoryOps) {
  // The registries are the owner's, set before.
  MimeRegistry* mime = handler->mime;
  // Both registry pointers are saved before the record is cleared and put back after, since the
  // memset wipes them too.
  SchemeRegistry* schemes = handler->schemes;
  std::memset(static_cast<void*>(handler), 0, sizeof *handler);
  handler->mime = mime;
  handler->schemes = schemes;
  Req_InitGroupHandler(&handler->base, manager, &handler->store, memoryOps);
  handler->base.kind = LOAD_GROUP_MULTIPART;
  handler->base.open = OpenSlot;
  handler->base.destroy = Mpd_FreeGroup;
  handler->base.removeHook = Mpd_RecordRemoved;
  handler->base.stop = Mpd_CloseSource;
  handler->base.storedUrl = Mpd_GetSourceInfo;
  Mpd_InitHandlerRecord(&handler->record);
  handler->flags = 0;
  handler->budget = MPD_PUMP_BUDGET;
  Mpart_InitSplitterOps(&handler->splitter);
  handler->sinkOps.deliver = Mpd_OnSplitterEvent;
  // A null base.store marks a handler without a usable tree: Mpd_NewGroup then refuses to make
  // groups and Mpd_FreeHandler skips the destroy.
  if (!Tree_Init(&handler->store)) handler->base.store = nullptr;
}

void Mpd_FreeHandler(MultipartHandler* handler) {
  if (handler->base.store != nullptr) Arena_Destroy(&handler->store);
  // Clearing the pointer makes a second call harmless.
  handler->base.store = nullptr;
}

void Mpart_InitHandler(MultipartHandler* handler, BrowserInstance* browser) {
  // The registries must be in place before Mpd_InitHandler, which reads them from the handler and
  // does not receive them as arguments.
  handler->mime = &browser->mime;
  handler->schemes = &browser->schemes;
  Mpd_InitHandler(handler, &browser->loadManager, &browser->arena, &browser->memorySchemeOps);
}

void Mpart_FreeHandler(MultipartHandler* handler) { Mpd_FreeHandler(handler); }

void Mpd_InitHandlerRecord(LoadHandlerRecord* record) {
  Req_InitHandlerRecord(record, LOAD_GROUP_MULTIPART);
  // The slots are untyped and go by position: make a key, compare keys, create from a key, dispose
  // of a key. The casts hide a changed signature from the compiler, so each function must keep the
  // shape its caller expects.
  record->slots[0] = reinterpret_cast<void*>(&Mpd_MakeKey);
  record->slots[1] = reinterpret_cast<void*>(&Mpd_EqualKeys);
  record->slots[2] = reinterpret_cast<void*>(&Mpd_CreateFromRequest);
  record->slots[3] = reinterpret_cast<void*>(&Mpd_DisposeKey);
}

LoadKeyItem* Mpd_MakeKey(MultipartHandler*, LoadHandle* state) {
  LoadKeyItem* key = Req_NewKeyItem(&kKeyOps, static_cast<int32_t>(sizeof(LoadRequest)));
  if (key == nullptr) return nullptr;
  LoadRequest* request = static_cast<LoadRequest*>(Req_KeyItemData(key));
  // With ops cleared, releasing the key does not run KeyDestroy on a request that was never
  // filled.
  if (Req_InitFromState(request, 0, state) != 0) {
    key->ops = nullptr;  // nothing to dispose of
    Req_ReleaseKeyItem(key);
    return nullptr;
  }
  return key;
}

int32_t Mpd_EqualKeys(LoadKeyItem* a, LoadKeyItem* b) {
  return Req_EqualRequests(static_cast<LoadRequest*>(Req_KeyItemData(a)), static_cast<LoadRequest*>(Req_KeyItemData(b)),
                           0)
             ? 1
             : 0;
}

int32_t Mpd_CreateFromRequest(MultipartHandler* handler, LoadKeyItem* key, MultipartGroup** out) {
  *out = nullptr;
  LoadHandle* handle = nullptr;
  const int32_t opened =
      Req_Open(handler->base.manager, static_cast<LoadRequest*>(Req_KeyItemData(key)), &handle);
  if (opened != 0) return opened;
  *out = Mpd_NewGroup(handler, handle);
  // The group holds its own clone of the handle, so this one is freed whether or not a group was
  // made.
  Req_FreeHandle(handle);
  return *out != nullptr ? 0 : -6;
}

void Mpd_DisposeKey(LoadKeyItem* key) { Req_ReleaseKeyItem(key); }

// ---- Groups ----

MultipartGroup* Mpd_NewGroup(MultipartHandler* handler, LoadHandle* load) {
  if (load == nullptr) return nullptr;
  LoadCacheItem* owner = load->cacheItem;
  // A load that already comes from a multipart item gets that item's group instead of a second
  // one. It is retained, so the caller releases it just like a new group.
  if (owner != nullptr && owner->handler != nullptr && owner->handler->kind == LOAD_GROUP_MULTIPART)
    return GroupOf(Req_RetainCacheItem(owner));
  if (handler->base.store == nullptr) return nullptr;
  LoadCacheItem* item = Req_NewCacheItem(&handler->base, static_cast<int32_t>(sizeof(MultipartGroup)));
  if (item == nullptr) return nullptr;
  MultipartGroup* group = GroupOf(item);
  group->handler = handler;
  // The ops are set before Req_InitLoadGroup receives the address of pollSource.
  group->pollSource.ops = &kPollOps;
  if (!Req_InitLoadGroup(&group->base, &group->pollSource, &handler->base)) {
    Req_ReleaseCacheItem(item);
    return nullptr;
  }
  group->source = Req_CloneHandle(load);
  // The splitter is made only if the clone succeeded, so the one null test below covers both
  // failures.
  group->splitter = group->source != nullptr ? Strm_ObjectCreate(&handler->splitter.object) : nullptr;
  if (group->splitter == nullptr) {
    Req_ReleaseCacheItem(item);
    return nullptr;
  }
  group->sink.ops = &handler->sinkOps;
  group->sinkWord = &group->sink;
  // The group is passed as the pump's context, and Mpd_OnSplitterEvent receives it back as its
  // last argument.
  Strm_InitPump(&group->pump, group->splitter, group->sinkWord, group);
  // The input starts out empty; Mpd_Step points its window at the container's body each time it
  // runs.
  Strm_InitInput(&group->input, nullptr, 0, -1, 0);
  return group;
}

void Mpd_ReleaseGroup(MultipartGroup* group) {
  if (group != nullptr) Req_ReleaseCacheItem(ItemOf(group));
}

// Returns 0 when the splitter can start, -2 while the container has no header text, -5 for a
// missing Content-Type or an empty boundary, and -6 if the boundary could not be stored. Mpd_Step
// waits on -2 alone and treats the others as failure.
int32_t Mpd_ReadBoundary(MultipartGroup* group) {
  LoadEntry* entry = Container(group);
  if (entry == nullptr || entry->response == nullptr || entry->response->headerText == nullptr) return -2;
  LoadSpan span{};
  if (!Req_FindResponseHeader(entry, "Content-Type", 12, &span)) return -5;
  MemHandle header = entry->response->headerText;
  const char* text = static_cast<const char*>(Mem_Lock(header));
  MimeHeaderScanner params;
  Mime_InitHeaderScanner(&params, text + span.offset, span.length);
  // A Content-Type without a boundary parameter also ends with 0: the splitter is then started
  // with no boundary given and MPD_STATE_BOUNDARY_GIVEN stays clear.
  int32_t result = 0;
  MpartSplitter* splitter = reinterpret_cast<MpartSplitter*>(group->splitter);
  while (Mime_NextParam(&params)) {
    if (!NameIs(params.name, params.nameLength, "boundary")) continue;
    if (params.valueLength <= 0) {
      result = -5;
    } else if (!Mpart_PushBoundaryText(splitter, params.value, params.valueLength)) {
      result = -6;
    } else {
      group->state |= MPD_STATE_BOUNDARY_GIVEN;
    }
    break;
  }
  Mem_Unlock(header);
  // This comes after the boundary has been pushed, so that the splitter knows it when it starts.
  if (result == 0) Mpart_StartIfInitial(splitter);
  return result;
}

int32_t Mpd_Step(MultipartGroup* group) {
  // Once bit 0 of the state is set the stored result is final, and it is returned without touching
  // the source.
  if (group->state & 1) return static_cast<int32_t>(group->state & MPD_STATE_RESULT);
  LoadHandle* source = group->source;
  const int32_t complete = Req_IsComplete(source) ? 1 : 0;
  int32_t received = 0;
  const char* body = PinBody(group, &received);
  // Nothing has arrived since the last step, so pumping would be wasted. If the window held 4096
  // bytes and received is still 4096, the step waits; a completed source goes on, because its end
  // is news too.
  if ((group->state & MPD_STATE_RESULT) == MPD_WAITING && received <= group->input.window.fill && !complete) {
    if (body != nullptr) ReleaseBody(group);
    return MPD_WAITING;
  }
  // The body may have moved while it was unpinned, so the pointer is set anew at every step. The
  // read position and the parts' positions are offsets and stay valid.
  group->input.window.data = reinterpret_cast<const uint8_t*>(body);
  group->input.window.capacity = group->input.window.fill = body != nullptr ? received : 0;
  // If the body is now missing or shorter than before, the read position is pulled back so that it
  // never lies beyond the data.
  if (group->input.window.read > group->input.window.fill) group->input.window.read = group->input.window.fill;
  group->input.final = complete;
  int32_t result = MPD_WAITING;
  if (!(group->state & MPD_STATE_BOUNDARY_READ)) {
    const int32_t read = Mpd_ReadBoundary(group);
    if (read == 0) {
      group->state |= MPD_STATE_BOUNDARY_READ;
    } else {
      // Missing header text is normal while the source is still loading; once the source is
      // complete it can no longer arrive.
      result = read == -2 && !complete ? MPD_WAITING : MPD_FAILED;
    }
  }
  if (group->state & MPD_STATE_BOUNDARY_READ) {
    group->pumping = group;
    const int32_t pumped = Strm_Pump(&group->pump, &group->input, group->handler->budget);
    group->pumping = nullptr;
    switch (pumped) {
      case STRM_PUMP_AGAIN: result = complete ? MPD_FAILED : MPD_WAITING; break;
      case STRM_PUMP_FINISHED: result = MPD_FINISHED; break;
      // A complete source cannot supply more, so a splitter that still wants input has met an
      // unfinished document, and the step fails.
      case STRM_PUMP_MORE_INPUT: result = complete ? MPD_FAILED : MPD_WAITING; break;
      default: result = MPD_FAILED; break;
    }
  }
  // Only the result bits are replaced; the boundary flags must survive into the next step.
  group->state = (group->state & ~MPD_STATE_RESULT) | static_cast<uint32_t>(result);
  // Parts are closed after a failure as well, so none stays open for data that will not come.
  if (result == MPD_FINISHED || result == MPD_FAILED) Mpd_EndAllParts(group);
  if (body != nullptr) ReleaseBody(group);
  // The pointer is no longer valid once the body is unpinned. The fill and read values stay, as
  // the next step compares against them.
  group->input.window.data = nullptr;
  return result;
}

// ---- Splitter events ----

int32_t Mpd_OnSplitterEvent(ParserSink*, TokenRecord* token, void* context) {
  MultipartGroup* group = static_cast<MultipartGroup*>(context);
  // Tokens point into the pinned body, so the difference is an offset from its start, which stays
  // usable after the body moves.
  const int32_t position = static_cast<int32_t>(token->start - group->input.window.data);
  switch (token->kind) {
    case MPART_HEADER:
    case MPART_LAST_HEADER: return HeaderEvent(group, token, position, token->kind == MPART_LAST_HEADER);
    case MPART_PREAMBLE:
    case MPART_EPILOGUE: return 0;
    case MPART_BOUNDARY: {
      const ArenaHandle last = LastPart(group);
      // The old part must end before partCount is raised, because Mpd_EndPart completes a part
      // only if its number equals partCount. With partCount 1, part 1 is completed, the count
      // becomes 2 and the new part gets number 2.
      if (last != 0) Mpd_EndPart(group, last, position);
      group->partCount++;
      return NewPart(group) != 0 ? 0 : 3;
    }
    case MPART_BODY: {
      ArenaHandle node = LastPart(group);
      if (node == 0 && (node = NewPart(group)) == 0) return 3;
      MpdPart* part = PartAt(group, node);
      if (!(part->flags & MPD_BODY_BEGUN)) {
        part->flags |= MPD_BODY_BEGUN;
        part->bodyStart = position;
      }
      // The start is fixed by the first piece and the length reaches to the end of this one:
      // pieces at 500 (200 bytes) and 700 (100 bytes) give 700 + 100 - 500 = 300.
      part->bodyLength = position + token->length - part->bodyStart;
      return 0;
    }
    case MPART_CLOSE: {
      const ArenaHandle last = LastPart(group);
      if (last != 0) {
        Mpd_EndPart(group, last, position);
        // If Mpd_EndPart left the last part pending because its number differs from partCount,
        // this call completes it.
        Mpd_EndPendingParts(group, last, position);
      }
      return 0;
    }
    default: return 1;
  }
}

void Mpd_EndPart(MultipartGroup* group, ArenaHandle node, int32_t position) {
  // This comes before the part pointer is taken, since it may allocate. A part that still has no
  // URL is ended all the same.
  GiveUrl(group, node);
  MpdPart* part = PartAt(group, node);
  if (part->flags & MPD_BODY_COMPLETE) return;
  // A part without any header line gets an empty header range, so its entry later receives an
  // empty header text instead of waiting for one.
  if (part->headerStart < 0) {
    part->headerStart = position;
    part->headerLength = 0;
    part->flags |= MPD_HEADERS_COMPLETE;
  }
  // The body's length is where its last data ended: the line break before a boundary line is
  // the boundary's.
  if (!(part->flags & MPD_BODY_BEGUN)) {
    // With no data the body is empty and starts at the boundary: at position 900 it gets start 900
    // and length 0, and Mpd_FillEntry can commit it at once.
    part->flags |= MPD_BODY_BEGUN;
    part->bodyStart = position;
    part->bodyLength = 0;
  }
  part->flags |= MPD_HEADERS_COMPLETE;
  if (part->number == group->partCount) {
    part->flags |= MPD_BODY_COMPLETE;
  } else if (group->pending == 0) {
    // Only the first such part is remembered; later ones leave the field alone.
    group->pending = node;
  }
}

// Completes the first unfinished part at or after the given one and then returns, so one call ends
// at most one part.
void Mpd_EndPendingParts(MultipartGroup* group, ArenaHandle from, int32_t position) {
  for (ArenaHandle node = from; node != 0; node = Next(group, node)) {
    MpdPart* part = PartAt(group, node);
    if (part->flags & MPD_BODY_COMPLETE) continue;
    if (!(part->flags & MPD_BODY_BEGUN)) {
      part->flags |= MPD_BODY_BEGUN;
      part->bodyStart = position;
      part->bodyLength = 0;
    }
    part->flags |= MPD_BODY_COMPLETE | MPD_HEADERS_COMPLETE;
    if (group->pending == node) group->pending = 0;
    return;
  }
}

void Mpd_EndAllParts(MultipartGroup* group) {
  const int32_t end = group->input.window.fill;
  const ArenaHandle last = LastPart(group);
  if (last != 0) {
    Mpd_EndPart(group, last, end);
    // The flag is set here regardless of the part's number, because no further event can complete
    // it.
    PartAt(group, last)->flags |= MPD_BODY_COMPLETE;
  }
  // Earlier parts may have been left pending. Those with data keep the length they reached, and
  // those without get an empty body at the end of the input.
  for (ArenaHandle node = First(group, group->base.primaryHead); node != 0; node = Next(group, node)) {
    GiveUrl(group, node);
    MpdPart* part = PartAt(group, node);
    if (part->flags & MPD_BODY_COMPLETE) continue;
    if (!(part->flags & MPD_BODY_BEGUN)) {
      part->bodyStart = end;
      part->bodyLength = 0;
    }
    part->flags |= MPD_BODY_BEGUN | MPD_BODY_COMPLETE | MPD_HEADERS_COMPLETE;
  }
  group->pending = 0;
}

// ---- Entries ----

int32_t Mpd_DecodeBody(MultipartGroup* group, ArenaHandle node, LoadEntry* entry) {
  // Working from a copy keeps the offsets usable while Req_GetWriteBuffer may move the record.
  MpdPart part = *PartAt(group, node);
  // The count is in raw, still encoded bytes. A body that has not begun has length -1, so nothing
  // is available and the call returns early.
  const int32_t available = part.bodyLength - part.consumed;
  if (available <= 0) return 0;
  int32_t received = 0;
  const char* body = PinBody(group, &received);
  if (body == nullptr || part.bodyStart + part.bodyLength > received) {
    if (body != nullptr) ReleaseBody(group);
    return 0;
  }
  const char* raw = body + part.bodyStart + part.consumed;
  const bool complete = (part.flags & MPD_BODY_COMPLETE) != 0;
  const uint32_t encoding = part.flags & MPD_ENCODING_MASK;
  int32_t span = available;
  // Encoded data is taken only up to its last line feed while more may follow. Of 100 raw bytes
  // whose last line feed is at index 75, 76 are taken and 24 wait for the next poll.
  if (encoding != 0 && !complete) {
    while (span > 0 && raw[span - 1] != '\n') span--;
  }
  if (span <= 0) {
    ReleaseBody(group);
    return 0;
  }
  int32_t room = 0;
  uint8_t* out = Req_GetWriteBuffer(entry, span, &room);
  if (out == nullptr) {
    ReleaseBody(group);
    return -6;
  }
  // With less room than the span, an encoded body is decoded only in whole lines that fit (a line
  // never decodes to more bytes than it holds); the rest waits for room. Copying it as it is would
  // hand the consumer undecoded text.
  if (encoding != 0 && room < span) {
    span = room;
    while (span > 0 && raw[span - 1] != '\n') span--;
    if (span <= 0) {
      // Nothing was written, but every buffer obtained from Req_GetWriteBuffer is matched by one
      // call of this function.
      Req_AddReceivedBytes(entry, 0);
      ReleaseBody(group);
      return 0;
    }
  }
  int32_t written = 0, used = 0;
  if (encoding == MPD_ENCODING_BASE64 && room >= span) {
    used = Mime_Base64DecodeLines(raw, span, out, &written);
  } else if (encoding == MPD_ENCODING_QP && room >= span) {
    while (used < span) {
      int32_t count = 0;
      const int32_t step = Mime_QpDecodeLine(raw + used, span - used, out + written, &count);
      // A line that cannot be decoded ends the loop. In an unfinished body its bytes stay
      // unconsumed and are tried again on a later poll.
      if (step <= 0) break;
      written += count;
      used += step;
    }
    // Undecodable bytes at the end of a complete body are kept as they are.
    if (complete && used < span) {
      std::memcpy(out + written, raw + used, static_cast<size_t>(span - used));
      written += span - used;
      used = span;
    }
  } else {
    // An unencoded body is copied as far as the room allows; the remainder is picked up by the
    // next poll.
    used = written = span < room ? span : room;
    std::memcpy(out, raw, static_cast<size_t>(written));
  }
  ReleaseBody(group);
  Req_AddReceivedBytes(entry, written);
  // The part advances by raw bytes while the entry grew by decoded ones: a base64 line of 76
  // characters decodes to 57 bytes. Adding the decoded count here would make the next read start
  // too early.
  PartAt(group, node)->consumed += used;
  return 0;
}

// Runs one step of the group and moves what is ready into the entry. Returns 0 on progress or when
// nothing is left to do, -1 if the multipart failed, -2 while the part is still unknown, -5 if it
// will not come and -6 when memory runs out.
int32_t Mpd_FillEntry(MultipartGroup* group, LoadEntry* entry) {
  // A finished entry is left alone, even if the rest of the multipart fails later.
  if (entry->flags & ENTRY_COMPLETE) return 0;
  if (Mpd_Step(group) == MPD_FAILED) return -1;
  // A waiting entry goes over to its part once the part is there with a URL.
  const ArenaHandle waitingNode = Req_GroupFindEntry(&group->base, 0, entry, 1);
  if (waitingNode != 0) {
    const MpdWaiting waiting = *WaitingAt(group, waitingNode);
    const ArenaHandle found = FindWaited(group, waiting);
    MpdPart* part = PartAt(group, found);
    // A part that already has an entry is not taken over, since a part links to just one; the
    // waiting record then stays.
    if (part != nullptr && part->url != nullptr && part->entry == nullptr) {
      // The entry may have been opened by index or type and so lack the part's real URL; it takes
      // that over here.
      Req_SetEntryUrl(entry, part->url);
      entry->response->mime = -1;
      // The part takes its own reference before the waiting record is removed.
      PartAt(group, found)->entry = Req_RetainEntry(entry);
      Req_GroupRemoveRecord(&group->base, waitingNode);
    }
  }
  // This searches the parts, so an entry linked just above is found in the same call.
  const ArenaHandle node = Req_GroupFindEntry(&group->base, 0, entry, 0);
  if (node == 0) {
    if ((group->state & MPD_STATE_RESULT) != MPD_FINISHED) return -2;
    if (group->handler->flags & MPD_MISSING_LOADS_NORMALLY) entry->flags2 |= 128;
    return -5;
  }
  MpdPart part = *PartAt(group, node);
  if ((part.flags & MPD_HEADERS_COMPLETE) && entry->response->headerText == nullptr) {
    int32_t received = 0;
    const char* body = PinBody(group, &received);
    MemHandle text = nullptr;
    // A range outside the received bytes gives an empty text. The entry then has some header text
    // either way, and this block does not run again for it.
    if (body != nullptr && part.headerStart >= 0 && part.headerStart + part.headerLength <= received)
      text = Str_NewHandle(body + part.headerStart, part.headerLength, 0);
    else
      text = Str_NewHandle("", 0, 0);
    if (body != nullptr) ReleaseBody(group);
    if (text == nullptr) {
      Req_SetEntryError(entry, -6);
      return -6;
    }
    Req_SetResponseHeaderText(entry->response, text);
  }
  if ((part.flags & MPD_BODY_BEGUN) && (part.consumed < part.bodyLength || !(part.flags & MPD_BODY_COMPLETE))) {
    if (!(entry->flags & ENTRY_BUSY)) {
      // The total is unknown while the part is still being received. ENTRY_BUSY makes sure that
      // this is set only on the first pass.
      Req_SetResponseExpected(entry->response, -1);
      entry->flags |= ENTRY_BUSY;
    }
    if (Mpd_DecodeBody(group, node, entry) != 0) {
      Req_SetEntryError(entry, -6);
      return -6;
    }
    if (!(entry->flags & ENTRY_MIME_KNOWN) && (part.flags & MPD_HEADERS_COMPLETE)) Req_ProcessEntry(entry);
  }
  // Mpd_DecodeBody has advanced consumed in the record, so the copy taken earlier is out of date.
  part = *PartAt(group, node);
  // A complete part is not enough: if the write buffer was too small, raw bytes remain and the
  // entry stays open for another poll.
  if ((part.flags & MPD_BODY_COMPLETE) && part.consumed >= part.bodyLength) {
    Req_CommitBody(entry);
    entry->flags |= ENTRY_COMPLETE;
    Req_ProcessEntry(entry);
  }
  return 0;
}

// ---- Lookups and opens ----

ArenaHandle Mpd_FindPartByUrl(MultipartGroup* group, ArenaHandle after, Atom url, SchemeRegistry* schemes) {
  if (url == nullptr) return 0;
  const char* text = Atom_Text(url);
  const int32_t length = Atom_Length(url);
  const bool cid = Str_HasPrefixNoCase(text, length, "cid:", 4) != 0;
  // The search begins behind the starting part, so repeated calls with the last match step through
  // all matches.
  ArenaHandle node = after != 0 ? Next(group, after) : First(group, group->base.primaryHead);
  for (; node != 0; node = Next(group, node)) {
    const MpdPart* part = PartAt(group, node);
    if (cid) {
      // The Content-ID without its first and last byte (its angle brackets).
      Atom id = part->contentId;
      const int32_t idLength = id != nullptr ? Atom_Length(id) : 0;
      // For "cid:a@b" the length is 7 and the stored id "<a@b>" has 5 bytes; 5 - 2 equals 7 - 4,
      // so the 3 bytes "a@b" are compared, with case significant.
      if (idLength >= 2 && idLength - 2 == length - 4 &&
          std::memcmp(Atom_Text(id) + 1, text + 4, static_cast<size_t>(length - 4)) == 0)
        return node;
    } else if (part->url != nullptr && Url_EqualHandles(schemes, part->url, url, 127)) {
      return node;
    }
  }
  return 0;
}

ArenaHandle Mpd_FindNextPartOfType(MultipartGroup* group, ArenaHandle after, int32_t code) {
  // Negative codes mark an unread or unknown type and must not match a part that carries the same
  // marker.
  if (code < 0) return 0;
  const int32_t wanted = after != 0 ? PartAt(group, after)->number + 1 : 0;
  ArenaHandle node = after != 0 ? Next(group, after) : First(group, group->base.primaryHead);
  // Only the part right after the starting one qualifies; later parts never match.
  if (node == 0) return 0;
  const MpdPart* part = PartAt(group, node);
  if (after == 0) return part->mime == code ? node : 0;
  return part->number == wanted && part->mime == code ? node : 0;
}

// The copy's atoms and entry carry no references of their own, so they are good only as long as
// the record keeps them. For node 0 the output is left untouched.
bool Mpd_GetPart(MultipartGroup* group, ArenaHandle node, MpdPart* out) {
  const MpdPart* part = PartAt(group, node);
  if (part == nullptr) return false;
  *out = *part;
  return true;
}

int32_t Mpd_OpenPart(MultipartGroup* group, LoadHandle* load, int32_t index, int32_t code, Atom contentId,
                     LoadHandle** out) {
  *out = nullptr;
  // At least one way to name the part is required, and giving all three at once is refused. If two
  // are given, the index goes before the content id, and the id before the type.
  if (index < 0 && code < 0 && contentId == nullptr) return -8;
  if (index >= 0 && code >= 0 && contentId != nullptr) return -8;
  // The result is not examined, so parts that were received before a failure can still be found
  // below.
  Mpd_Step(group);
  // The search is relative to the part that the given load shows; without a load, or if its entry
  // is not a part, it starts at the beginning.
  const ArenaHandle after = load != nullptr && load->entry != nullptr ? Req_GroupFindEntry(&group->base, 0, load->entry, 0) : 0;
  ArenaHandle found = 0;
  if (index >= 0) {
    // Going through FindWaited makes the index count the same way now as later, when a waiting
    // record is resolved.
    found = FindWaited(group, MpdWaiting{nullptr, index, -1, nullptr, after});
  } else if (contentId != nullptr) {
    // The atom is matched against Content-IDs only if it starts with "cid:"; otherwise it is
    // compared with the parts' URLs.
    found = Mpd_FindPartByUrl(group, after, contentId, group->handler->schemes);
  } else {
    found = Mpd_FindNextPartOfType(group, after, code);
  }
  ArenaHandle node = found;
  if (found != 0) {
    const int32_t made = MakePartEntry(group, found);
    if (made != 0) return made == -6 ? -6 : made;
  } else {
    // With an index or a type the URL is not known yet; Mpd_FillEntry sets the real one when the
    // part turns up.
    Atom empty = contentId == nullptr ? Atom_Intern("", 0, 0) : nullptr;
    if (contentId == nullptr && empty == nullptr) return -6;
    LoadRequest request{};
    const int32_t made = Req_Init(&request, group->handler->base.manager, 0, LOAD_METHOD_GET, nullptr,
                                  contentId != nullptr ? contentId : empty, 0, nullptr);
    if (empty != nullptr) Atom_Release(empty);
    if (made != 0) return made;
    node = NewWaiting(group, &request, index, index >= 0 ? -1 : code, contentId, after);
    Req_Dispose(&request);
    if (node == 0) return -6;
  }
  // The node is either the found part or the new waiting record; the same call opens both.
  return Req_CacheItemOpen(ItemOf(group), nullptr, node, out);
}

int32_t Mpd_OpenEntry(MultipartGroup* group, LoadRequest* request, LoadEntry** out) {
  *out = nullptr;
  if (request == nullptr) return -1;
  if (Mpd_Step(group) == MPD_FAILED) return -1;
  if ((request->flags & 0xfff000) == 0x2000 && !(group->handler->flags & MPD_SERVE_SOURCE_ITEM)) return -5;
  const ArenaHandle found = Mpd_FindPartByUrl(group, 0, request->url, group->handler->schemes);
  if (found != 0) {
    const int32_t made = MakePartEntry(group, found);
    if (made != 0) return made;
    *out = Req_RetainEntry(PartAt(group, found)->entry);
    return 0;
  }
  // No further part can appear after the end, so a waiting entry would never be filled.
  if ((group->state & MPD_STATE_RESULT) == MPD_FINISHED) return -5;
  // A second request for a URL that is already awaited shares the existing waiting entry.
  ArenaHandle waiting = Req_GroupFindUrl(&group->base, 0, request->url, 1);
  // With index and type both -1, FindWaited later searches by URL, from the first part on.
  if (waiting == 0) waiting = NewWaiting(group, request, -1, -1, request->url, 0);
  if (waiting == 0) return -6;
  *out = Req_RetainEntry(WaitingAt(group, waiting)->entry);
  return 0;
}

int32_t Mpd_OpenRequest(MultipartGroup* group, LoadRequest* request, LoadHandle** out) {
  *out = nullptr;
  // Node 0 means that no record is chosen beforehand and the request names the target, whereas
  // Mpd_OpenPart passes a node and no request.
  return Req_CacheItemOpen(ItemOf(group), request, 0, out);
}
