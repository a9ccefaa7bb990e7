#include "security/slot_store.h"

#include <cstring>

#include "security/sec_bytes.h"

namespace {

SlotStore* StoreOf(const X509StoreOps* ops) { return reinterpret_cast<SlotStore*>(const_cast<X509StoreOps*>(ops)); }

// The handle when it is one of the store's open handles and has the mode bit.
bool HandleAllows(SlotStore* store, void* context, int32_t bit) {
  for (SlotStoreHandle* h = store->handles; h != nullptr; h = h->next) {
    if (h == context) return (h->mode & bit) != 0;
  }
  return false;
}

// Entries are used while pinned, so that allocations meanwhile cannot move them.
struct PinnedEntries {
  explicit PinnedEntries(SlotStore* store)
      : handle(store->entries), at(static_cast<SlotStoreEntry*>(Mem_Lock(store->entries))) {}
  ~PinnedEntries() { Mem_Unlock(handle); }
  MemHandle handle;
  SlotStoreEntry* at;
};

MemHandle CopyBlock(const void* bytes, int32_t length, bool terminate) {
  MemHandle block = Mem_NewHandle(length + (terminate ? 1 : 0));
  if (block == nullptr) return nullptr;
  auto* p = static_cast<uint8_t*>(block->block);
  memcpy(p, bytes, static_cast<size_t>(length));
  if (terminate) p[length] = 0;
  return block;
}

// Blocks are wiped before they are freed: one of them may hold a private key.
void FreeBlock(MemHandle* block) {
  if (*block != nullptr) {
    Sec_Wipe((*block)->block, static_cast<size_t>(Mem_GetHandleSize(*block)));
    Mem_FreeHandle(*block);
  }
  *block = nullptr;
}

// The owning store's view of an entry: the object with its blocks' current addresses.
X509Object Present(const SlotStore* store, const SlotStoreEntry& e) {
  X509Object o = e.object;
  if (store->owning) {
    o.label = e.labelBlock != nullptr ? static_cast<const char*>(e.labelBlock->block) : nullptr;
    o.der = e.derBlock != nullptr ? static_cast<const uint8_t*>(e.derBlock->block) : nullptr;
    o.privateKey = e.keyBlock != nullptr ? static_cast<const uint8_t*>(e.keyBlock->block) : nullptr;
  }
  return o;
}

int32_t Open(const X509StoreOps* ops, int32_t mode, void** context) {
  SlotStore* store = StoreOf(ops);
  auto* h = static_cast<SlotStoreHandle*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(SlotStoreHandle))));
  if (h == nullptr) return X509_ERR_NO_MEMORY;
  h->mode = mode;
  h->next = store->handles;
  store->handles = h;
  *context = h;
  return 0;
}

void Close(const X509StoreOps* ops, void* context) {
  SlotStore* store = StoreOf(ops);
  for (SlotStoreHandle** link = &store->handles; *link != nullptr; link = &(*link)->next) {
    if (*link == context) {
      SlotStoreHandle* h = *link;
      *link = h->next;
      Mem_Free(h);
      return;
    }
  }
}

int32_t Add(const X509StoreOps* ops, void* context, const X509Object* object, int32_t* id) {
  SlotStore* store = StoreOf(ops);
  if (!HandleAllows(store, context, X509_MODE_WRITE) || object == nullptr || object->der == nullptr ||
      object->derLength < 1) {
    return X509_ERR_BAD;
  }
  if (store->used >= store->capacity) return X509_ERR_FULL;
  PinnedEntries entries(store);
  int32_t index = 0;
  while (index < store->capacity && (entries.at[index].used & 1)) index++;
  if (index == store->capacity) return X509_ERR_FULL;
  SlotStoreEntry e = {};
  e.object = *object;
  if (store->owning) {
    e.object.label = nullptr;
    e.object.der = nullptr;
    e.object.privateKey = nullptr;
    bool ok = true;
    if (object->label != nullptr && object->labelLength > 0) {
      ok = (e.labelBlock = CopyBlock(object->label, object->labelLength, true)) != nullptr;
    } else {
      e.object.labelLength = 0;
    }
    ok = ok && (e.derBlock = CopyBlock(object->der, object->derLength, false)) != nullptr;
    if (ok && object->privateKey != nullptr && object->privateKeyLength > 0) {
      ok = (e.keyBlock = CopyBlock(object->privateKey, object->privateKeyLength, false)) != nullptr;
    } else if (ok) {
      e.object.privateKeyLength = 0;
    }
    if (!ok) {
      FreeBlock(&e.labelBlock);
      FreeBlock(&e.derBlock);
      FreeBlock(&e.keyBlock);
      entries.at[index] = SlotStoreEntry{};
      return X509_ERR_NO_MEMORY;
    }
  }
  e.used = 1;
  entries.at[index] = e;
  store->used++;
  *id = index;
  return 0;
}

int32_t Remove(const X509StoreOps* ops, void* context, int32_t id) {
  SlotStore* store = StoreOf(ops);
  if (!HandleAllows(store, context, X509_MODE_WRITE) || id < 0 || id >= store->capacity) return X509_ERR_BAD;
  PinnedEntries entries(store);
  SlotStoreEntry& e = entries.at[id];
  if (!(e.used & 1)) return X509_ERR_SLOT_FREE;
  FreeBlock(&e.labelBlock);
  FreeBlock(&e.derBlock);
  FreeBlock(&e.keyBlock);
  e = SlotStoreEntry{};
  store->used--;
  return 0;
}

int32_t IterBegin(const X509StoreOps* ops, void* context, void** iterator) {
  SlotStore* store = StoreOf(ops);
  if (!HandleAllows(store, context, X509_MODE_READ)) return X509_ERR_BAD;
  auto* cursor = static_cast<int32_t*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(int32_t))));
  if (cursor == nullptr) return X509_ERR_NO_MEMORY;
  *iterator = cursor;
  return 0;
}

int32_t IterNext(const X509StoreOps* ops, void* context, void* iterator, const X509Query* query, int32_t* id) {
  SlotStore* store = StoreOf(ops);
  auto* cursor = static_cast<int32_t*>(iterator);
  if (!HandleAllows(store, context, X509_MODE_READ) || cursor == nullptr || *cursor < 0) return X509_ERR_BAD;
  if (*cursor >= store->capacity) return X509_ERR_SLOT_FREE;
  PinnedEntries entries(store);
  for (int32_t i = *cursor; i < store->capacity; i++) {
    if (!(entries.at[i].used & 1)) continue;
    X509Object o = Present(store, entries.at[i]);
    if (X509_MatchQuery(query, &o)) {
      *cursor = i + 1;
      *id = i;
      return 0;
    }
  }
  *cursor = store->capacity;
  return X509_ERR_SLOT_FREE;
}

void IterEnd(const X509StoreOps*, void*, void* iterator) {
  if (iterator != nullptr) Mem_Free(iterator);
}

int32_t Get(const X509StoreOps* ops, void* context, int32_t id, X509Object* object) {
  SlotStore* store = StoreOf(ops);
  if (!HandleAllows(store, context, X509_MODE_READ) || id < 0 || id >= store->capacity) return X509_ERR_BAD;
  PinnedEntries entries(store);
  SlotStoreEntry& e = entries.at[id];
  if (!(e.used & 1)) return X509_ERR_SLOT_FREE;
  if (store->owning) {
    // The blocks stay pinned until release, so the addresses handed out stay valid.
    if (e.labelBlock != nullptr) Mem_Lock(e.labelBlock);
    if (e.derBlock != nullptr) Mem_Lock(e.derBlock);
    if (e.keyBlock != nullptr) Mem_Lock(e.keyBlock);
    *object = Present(store, e);
    object->slot = 1;
  } else {
    *object = e.object;
  }
  return 0;
}

void Release(const X509StoreOps* ops, void* context, int32_t id, X509Object*) {
  SlotStore* store = StoreOf(ops);
  if (!store->owning || !HandleAllows(store, context, X509_MODE_READ) || id < 0 || id >= store->capacity) return;
  PinnedEntries entries(store);
  SlotStoreEntry& e = entries.at[id];
  if (!(e.used & 1)) return;
  if (e.labelBlock != nullptr) Mem_Unlock(e.labelBlock);
  if (e.derBlock != nullptr) Mem_Unlock(e.derBlock);
  if (e.keyBlock != nullptr) Mem_Unlock(e.keyBlock);
}

int32_t Update(const X509StoreOps* ops, void* context, int32_t id, const X509Object* object, int32_t mask) {
  SlotStore* store = StoreOf(ops);
  if (!HandleAllows(store, context, X509_MODE_WRITE) || id < 0 || id >= store->capacity || object == nullptr) {
    return X509_ERR_BAD;
  }
  PinnedEntries entries(store);
  SlotStoreEntry& e = entries.at[id];
  if (!(e.used & 1)) return X509_ERR_SLOT_FREE;
  // The owning store makes every new copy first, so a failure leaves the entry as it was.
  MemHandle label = nullptr, der = nullptr, key = nullptr;
  if (store->owning) {
    bool ok = true;
    if ((mask & X509_UPDATE_LABEL) && object->label != nullptr && object->labelLength > 0) {
      ok = (label = CopyBlock(object->label, object->labelLength, true)) != nullptr;
    }
    if (ok && (mask & X509_UPDATE_DER) && object->der != nullptr && object->derLength > 0) {
      ok = (der = CopyBlock(object->der, object->derLength, false)) != nullptr;
    }
    if (ok && (mask & X509_UPDATE_KEY) && object->privateKey != nullptr && object->privateKeyLength > 0) {
      ok = (key = CopyBlock(object->privateKey, object->privateKeyLength, false)) != nullptr;
    }
    if (!ok) {
      FreeBlock(&label);
      FreeBlock(&der);
      FreeBlock(&key);
      return X509_ERR_NO_MEMORY;
    }
  }
  X509Object& o = e.object;
  if (mask & X509_UPDATE_TRUST) o.trustFlags = object->trustFlags;
  if (mask & X509_UPDATE_TYPE) o.type = object->type;
  if (mask & X509_UPDATE_LABEL) {
    o.labelLength = label != nullptr || !store->owning ? object->labelLength : 0;
    if (store->owning) {
      FreeBlock(&e.labelBlock);
      e.labelBlock = label;
    } else {
      o.label = object->label;
    }
  }
  if (mask & X509_UPDATE_DER) {
    o.derLength = object->derLength;
    o.serialOffset = object->serialOffset;
    o.serialLength = object->serialLength;
    o.issuerOffset = object->issuerOffset;
    o.issuerLength = object->issuerLength;
    o.subjectOffset = object->subjectOffset;
    o.subjectLength = object->subjectLength;
    if (store->owning) {
      FreeBlock(&e.derBlock);
      e.derBlock = der;
      if (der == nullptr) o.derLength = 0;
    } else {
      o.der = object->der;
    }
  }
  if (mask & X509_UPDATE_KEY) {
    o.privateKeyLength = key != nullptr || !store->owning ? object->privateKeyLength : 0;
    if (store->owning) {
      FreeBlock(&e.keyBlock);
      e.keyBlock = key;
    } else {
      o.privateKey = object->privateKey;
    }
  }
  return 0;
}

int32_t InitStore(SlotStore* store, int32_t slots, int32_t owning) {
  *store = SlotStore{};
  if (slots < 1) return 0;
  store->entries = Mem_NewHandleZeroed(slots * static_cast<int32_t>(sizeof(SlotStoreEntry)));
  if (store->entries == nullptr) return 0;
  store->ops = X509StoreOps{.open = Open,
                            .close = Close,
                            .add = Add,
                            .remove = Remove,
                            .iterBegin = IterBegin,
                            .iterNext = IterNext,
                            .iterEnd = IterEnd,
                            .get = Get,
                            .release = Release,
                            .update = Update};
  store->capacity = slots;
  store->owning = owning;
  return 1;
}

void FreeStore(SlotStore* store) {
  if (store->entries == nullptr) return;
  if (store->owning) {
    PinnedEntries entries(store);
    for (int32_t i = 0; i < store->capacity; i++) {
      FreeBlock(&entries.at[i].labelBlock);
      FreeBlock(&entries.at[i].derBlock);
      FreeBlock(&entries.at[i].keyBlock);
    }
  }
  Mem_FreeHandle(store->entries);
  store->entries = nullptr;
  // Handles still open are freed with the store.
  while (store->handles != nullptr) {
    SlotStoreHandle* h = store->handles;
    store->handles = h->next;
    Mem_Free(h);
  }
}

}  // namespace

int32_t Ssl_InitSlotStore64(SlotStore* store, int32_t slots) { return InitStore(store, slots, 0); }
void Ssl_FreeSlotStore64(SlotStore* store) { FreeStore(store); }
int32_t Ssl_InitSlotStore60(SlotStore* store, int32_t slots) { return InitStore(store, slots, 1); }
void Ssl_FreeSlotStore60(SlotStore* store) { FreeStore(store); }
