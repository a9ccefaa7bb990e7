// The in-memory HTTP cache of the browser tests (see fake_http_cache.h), and the recording fakes of
// the request queue's cache calls.
#include "browser/tests/fake_http_cache.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/services/net.h"
#include "browser/tests/fakes.h"
#include "foundation/text/str_handle.h"
#include "net/load_records.h"

namespace {

// Holds responses in memory under URL and method, with a separate store for each cache's address.
// A load's copy begins as pending, sharing the entry's response, and a commit turns it into the
// stored copy of its key. The item pointers handed out are addresses of copies and are looked up
// in the store before use. A stored copy that is replaced or removed while still referenced gets a
// suffix on its URL, which hides it from lookups under its old key. Cache_Init has to come first,
// since without a store the calls find nothing and change nothing.
struct FakeStore;

struct FakeCopy {
  FakeStore* store;
  std::string url;
  int32_t method;
  bool stored;             // false: a copy being written
  LoadResponse* response;  // one reference
  int32_t references;
};

struct FakeStore {
  // Held by pointer so that a copy's address, given out as the item, stays the same when the
  // vector grows.
  std::vector<std::unique_ptr<FakeCopy>> copies;
  std::map<std::string, Atom> aliases;  // each target with one reference
  int32_t commits = 0;
};

// The store of each cache, by the cache's address (the real cache's record is not the fake's).
std::map<const HttpCache*, FakeStore*>& Stores() {
  static std::map<const HttpCache*, FakeStore*> stores;
  return stores;
}

FakeStore* StoreOf(HttpCache* cache) {
  auto it = Stores().find(cache);
  return it != Stores().end() ? it->second : nullptr;
}

std::string TextOf(Atom url) {
  return url != nullptr ? std::string(Atom_Text(url), static_cast<size_t>(Atom_Length(url))) : std::string();
}

// Drops the copy's response reference, then destroys the copy, so the caller's pointer is dead
// afterwards. The loop returns at once because the erase makes its iterator invalid.
void Erase(FakeCopy* copy) {
  FakeStore* store = copy->store;
  for (auto it = store->copies.begin(); it != store->copies.end(); ++it) {
    if (it->get() != copy) continue;
    Req_ReleaseResponse(copy->response);
    store->copies.erase(it);
    return;
  }
}

FakeCopy* Find(FakeStore* store, const std::string& url, int32_t method, bool stored) {
  for (auto& c : store->copies)
    if (c->stored == stored && c->url == url && c->method == method) return c.get();
  return nullptr;
}

// Compares addresses without reading through item, so a pointer that matches no copy in the store
// gives null.
FakeCopy* Mine(HttpCache* cache, void* item) {
  FakeStore* store = StoreOf(cache);
  if (store == nullptr || item == nullptr) return nullptr;
  for (auto& c : store->copies)
    if (c.get() == item) return c.get();
  return nullptr;
}

MemHandle Dup(MemHandle text) { return text != nullptr ? Str_DupHandle(text) : nullptr; }

// A stored copy becomes the one copy of its key.
void Keep(FakeCopy* copy) {
  FakeCopy* old = Find(copy->store, copy->url, copy->method, true);
  if (old != nullptr && old != copy) {
    // A copy in use can't be erased, because its holder still has the pointer. With references at
    // 1, u becomes u#replaced, and Cache_AdjustPendingRef erases it once the count reaches 0.
    if (old->references > 0) old->url += "#replaced";
    else Erase(old);
  }
  copy->stored = true;
  copy->store->commits++;
}

}  // namespace

int32_t Cache_Init(HttpCache* cache) {
  delete StoreOf(cache);
  Stores()[cache] = new FakeStore();
  return 1;
}

void Cache_Free(HttpCache* cache) {
  FakeStore* store = StoreOf(cache);
  if (store == nullptr) return;
  // Copies and aliases don't release their references when destroyed, so this is done before the
  // store goes.
  for (auto& c : store->copies) Req_ReleaseResponse(c->response);
  for (auto& a : store->aliases) Atom_Release(a.second);
  delete store;
  Stores().erase(cache);
}

int32_t Cache_SetDirectory(HttpCache*, const char*, int32_t) { return 0; }

void* Cache_Lookup(HttpCache* cache, int32_t followAliases, CacheKey* key, int32_t* kind) {
  *kind = 0;
  FakeStore* store = StoreOf(cache);
  if (store == nullptr || key->url == nullptr) return nullptr;
  if (followAliases) {
    auto alias = store->aliases.find(TextOf(key->url));
    // Follows one alias, not a chain. The caller's key is changed to the target atom without a new
    // reference, so it borrows the one the alias holds.
    if (alias != store->aliases.end()) key->url = alias->second;
  }
  const std::string url = TextOf(key->url);
  // A pending copy is looked for first, so it is returned even when the key has a stored copy too.
  FakeCopy* copy = Find(store, url, key->method, false);
  if (copy != nullptr) {
    *kind = CACHE_KIND_PENDING;
    return copy;
  }
  copy = Find(store, url, key->method, true);
  if (copy != nullptr) *kind = CACHE_KIND_MEMORY;
  return copy;
}

int32_t Cache_CopyValidators(HttpCache* cache, int32_t, void* item, LoadCacheInfo* out) {
  FakeCopy* copy = Mine(cache, item);
  if (copy == nullptr) return 0;
  LoadCacheInfo view;
  Req_GetCacheInfo(copy->response, &view);
  *out = view;
  // The view's handles are replaced by duplicates, so that out can be freed apart from the
  // response. A missing text stays null and is no failure; only a failed duplicate undoes the
  // result.
  out->entityTag = Dup(view.entityTag);
  out->lastModified = Dup(view.lastModified);
  if ((view.entityTag != nullptr && out->entityTag == nullptr) ||
      (view.lastModified != nullptr && out->lastModified == nullptr)) {
    Req_FreeCacheInfo(out);
    return 0;
  }
  return 1;
}

// Works on the stored copy of the key only and leaves it in place at 0, unlike
// Cache_AdjustPendingRef with a pending one.
int32_t Cache_AdjustRef(HttpCache* cache, const CacheKey* key, int32_t delta, uint32_t) {
  FakeStore* store = StoreOf(cache);
  FakeCopy* copy = store != nullptr ? Find(store, TextOf(key->url), key->method, true) : nullptr;
  if (copy == nullptr) return 0;
  copy->references += delta;
  return 1;
}

int32_t Cache_AttachPending(HttpCache* cache, void* item, LoadEntry* entry, int32_t takeUrl) {
  FakeCopy* copy = Mine(cache, item);
  if (copy == nullptr) return -5;
  if (entry->response != copy->response) Req_SetEntryResponse(entry, copy->response);
  if (takeUrl) {
    Atom url = Atom_InternCStr(copy->url.c_str());
    if (url != entry->url) Req_SetEntryUrl(entry, url);
    Atom_Release(url);
  }
  return 0;
}

int32_t Cache_OpenStored(HttpCache* cache, const CacheKey* key, void** item, LoadEntry* entry, int32_t) {
  *item = nullptr;
  FakeStore* store = StoreOf(cache);
  FakeCopy* stored = store != nullptr ? Find(store, TextOf(key->url), key->method, true) : nullptr;
  if (stored == nullptr) return -5;
  const LoadResponse* from = stored->response;
  LoadResponse* fresh = Req_NewResponse();
  if (fresh == nullptr) return -6;
  Req_SetEntryResponse(entry, fresh);
  // The entry keeps the response alive from here, so fresh stays usable below after this reference
  // is given up.
  Req_ReleaseResponse(fresh);
  fresh->flags = from->flags;
  fresh->modified = from->modified;
  fresh->initialExpected = from->initialExpected;
  fresh->mime = from->mime;
  fresh->expiry = from->expiry;
  fresh->expiryKind = from->expiryKind;
  Req_SetResponseHeaderText(fresh, Dup(from->headerText));
  Req_SetResponseEntityTag(fresh, Dup(from->entityTag));
  Req_SetResponseLastModified(fresh, Dup(from->lastModified));
  if (from->received > 0 && from->body != nullptr) {
    int32_t room = 0;
    uint8_t* at = Req_GetWriteBuffer(entry, from->received, &room);
    if (at == nullptr || room < from->received) {
      // A buffer that is too small is still answered for, with 0 bytes, before the failure is
      // returned.
      if (at != nullptr) Req_AddReceivedBytes(entry, 0);
      return -6;
    }
    std::memcpy(at, Mem_Lock(from->body), static_cast<size_t>(from->received));
    Mem_Unlock(from->body);
    Req_AddReceivedBytes(entry, from->received);
    Req_CommitBody(entry);
  }
  auto copy = std::make_unique<FakeCopy>(
      FakeCopy{store, stored->url, stored->method, false, Req_RetainResponse(entry->response), 1});
  *item = copy.get();
  store->copies.push_back(std::move(copy));
  return 0;
}

void* Cache_StartCopy(HttpCache* cache, LoadEntry* entry) {
  FakeStore* store = StoreOf(cache);
  if (store == nullptr || entry->response == nullptr) return nullptr;
  auto copy = std::make_unique<FakeCopy>(
      FakeCopy{store, TextOf(entry->url), entry->method, false, Req_RetainResponse(entry->response), 1});
  void* item = copy.get();
  store->copies.push_back(std::move(copy));
  return item;
}

int32_t Cache_CommitPending(HttpCache* cache, void* item) {
  FakeCopy* copy = Mine(cache, item);
  if (copy == nullptr || copy->stored) return 0;
  // The flags are read at commit, so one set while loading still counts. A refused copy stays
  // pending.
  if (copy->response->flags & (RESP_NO_STORE | RESP_WRAPPED)) return 0;
  Keep(copy);
  return 1;
}

void Cache_FinishPending(HttpCache* cache, void* item) { Cache_CommitPending(cache, item); }

void Cache_RemoveKey(HttpCache* cache, const CacheKey* key) {
  FakeStore* store = StoreOf(cache);
  if (store == nullptr) return;
  const std::string url = TextOf(key->url);
  // Each pass erases the match or renames it, so the next Find can't return it again and the loop
  // ends. Pending copies are left alone.
  for (FakeCopy* c = Find(store, url, key->method, true); c != nullptr; c = Find(store, url, key->method, true)) {
    if (c->references > 0) {
      c->url += "#removed";
    } else {
      Erase(c);
    }
  }
}

void Cache_SetAlias(HttpCache* cache, Atom firstUrl, Atom finalUrl) {
  FakeStore* store = StoreOf(cache);
  if (store == nullptr) return;
  // Drops an older alias first, as assigning over it would lose the reference it holds.
  Cache_RemoveAlias(cache, firstUrl);
  store->aliases[TextOf(firstUrl)] = Atom_Retain(finalUrl);
}

void Cache_RemoveAlias(HttpCache* cache, Atom url) {
  FakeStore* store = StoreOf(cache);
  if (store == nullptr) return;
  auto it = store->aliases.find(TextOf(url));
  if (it == store->aliases.end()) return;
  Atom_Release(it->second);
  store->aliases.erase(it);
}

int32_t Cache_Step(HttpCache*) { return 0x7fffffff; }

void* Cache_FindForRequest(HttpCache*, Atom, int32_t, PostBody*) {
  Fake_Hit("Cache_FindForRequest");
  return nullptr;
}

int32_t Cache_AdjustPendingRef(HttpCache* cache, void* item, int32_t delta) {
  if (Fake_Hit("Cache_AdjustPendingRef")) return 0;
  FakeCopy* copy = Mine(cache, item);
  if (copy == nullptr) return Fake_Has("Cache_AdjustPendingRef") ? static_cast<int32_t>(Fake_Value("Cache_AdjustPendingRef")) : 0;
  copy->references += delta;
  // Read before Erase destroys the copy. At 0 a pending copy goes, but a stored one only if its
  // URL carries a # mark; a plain stored copy stays at 0 for later lookups.
  const int32_t count = copy->references;
  if (count <= 0 && !copy->stored) Erase(copy);
  else if (count <= 0 && copy->url.find('#') != std::string::npos) Erase(copy);
  return count;
}

int32_t Cache_PurgeStore(HttpCache*) {
  if (Fake_Hit("Cache_PurgeStore")) return 0;
  if (Fake_Has("Cache_PurgeStore")) return static_cast<int32_t>(Fake_Value("Cache_PurgeStore"));
  return 0;
}

// Pending, replaced and removed copies are left out of the count.
int32_t FakeCache_StoredCount(HttpCache* cache) {
  FakeStore* store = StoreOf(cache);
  int32_t n = 0;
  if (store != nullptr)
    for (auto& c : store->copies) n += c->stored && c->url.find('#') == std::string::npos ? 1 : 0;
  return n;
}

int32_t FakeCache_Commits(HttpCache* cache) {
  FakeStore* store = StoreOf(cache);
  return store != nullptr ? store->commits : 0;
}

// The text belongs to the atom the alias holds, so it should not be kept past the alias. No alias
// gives an empty text, not null.
const char* FakeCache_AliasOf(HttpCache* cache, const char* url) {
  FakeStore* store = StoreOf(cache);
  if (store == nullptr) return "";
  auto it = store->aliases.find(url);
  return it != store->aliases.end() ? Atom_Text(it->second) : "";
}
