// Certificate lists live in movable blocks; every operation pins the list block while it uses the
// record array inside it, since adding a record may allocate. A serialised list comes from the
// cache on disk, so the reader checks every count and length against the bytes it was given.
#include "security/cert_list.h"

#include <cstring>

#include "security/cert_record.h"
#include "security/sec_bytes.h"
#include "security/x509_store.h"

namespace {

template <typename Block>
struct Pinned {
  explicit Pinned(MemHandle h) : handle(h), at(h != nullptr ? static_cast<Block*>(Mem_Lock(h)) : nullptr) {}
  ~Pinned() {
    if (handle != nullptr) Mem_Unlock(handle);
  }
  MemHandle handle;
  Block* at;
};
using PinnedList = Pinned<CertListBlock>;
using PinnedChains = Pinned<CertChainListBlock>;

bool ReadEntry(CertListBlock* b, int32_t index, CertListEntry* e) {
  if (index < 0 || index >= b->entries.count) return false;
  Rec_ArrayGet(&b->entries, index, e);
  return true;
}

void FreeOwned(CertListEntry* e) {
  if ((e->flags & CERT_ENTRY_OWNED) && e->derBlock != nullptr) Mem_FreeHandle(e->derBlock);
}

MemHandle CopyDer(const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr || length < 1) return nullptr;
  MemHandle block = Mem_NewHandle(length);
  if (block != nullptr) memcpy(block->block, bytes, static_cast<size_t>(length));
  return block;
}

}  // namespace

MemHandle Cert_CreateList(int32_t kind) {
  if (kind < CERT_LIST_PEER || kind > CERT_LIST_TRUST) return nullptr;
  MemHandle list = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(CertListBlock)));
  if (list == nullptr) return nullptr;
  bool ok;
  {
    PinnedList b(list);
    ok = Rec_ArrayInit(&b.at->entries, static_cast<int32_t>(sizeof(CertListEntry))) != 0;
    b.at->kind = kind;
  }
  if (!ok) {
    Mem_FreeHandle(list);
    return nullptr;
  }
  return list;
}

void Cert_DestroyList(MemHandle list) {
  if (list == nullptr) return;
  {
    PinnedList b(list);
    for (int32_t i = 0; i < b.at->entries.count; i++) {
      CertListEntry e;
      Rec_ArrayGet(&b.at->entries, i, &e);
      FreeOwned(&e);
    }
    Arena_Destroy(&b.at->entries.arena);
  }
  Mem_FreeHandle(list);
}

int32_t Cert_GetListCount(MemHandle list) {
  return list != nullptr ? static_cast<const CertListBlock*>(list->block)->entries.count : 0;
}

int32_t Cert_GetListKind(MemHandle list) {
  return list != nullptr ? static_cast<const CertListBlock*>(list->block)->kind : 0;
}

X509Store* Cert_GetListStore(MemHandle list) {
  return list != nullptr ? static_cast<const CertListBlock*>(list->block)->store : nullptr;
}

void Cert_SetListStore(MemHandle list, X509Store* store) {
  if (list != nullptr) static_cast<CertListBlock*>(list->block)->store = store;
}

int32_t Cert_AddEntry(MemHandle list, const CertListEntry* entry) {
  if (list == nullptr || entry == nullptr) return -1;
  PinnedList b(list);
  for (int32_t i = 0; i < b.at->entries.count; i++) {
    CertListEntry e;
    Rec_ArrayGet(&b.at->entries, i, &e);
    if (e.flags & CERT_ENTRY_FREE) {
      Rec_ArraySet(&b.at->entries, i, entry);
      return i;
    }
  }
  return Rec_ArrayPush(&b.at->entries, entry);
}

int32_t Cert_AddDer(MemHandle list, const uint8_t* bytes, int32_t length, int32_t flags) {
  if (list == nullptr) return -1;
  CertListEntry e = {};
  e.flags = (flags & ~CERT_ENTRY_FREE) | CERT_ENTRY_OWNED;
  e.derBlock = CopyDer(bytes, length);
  if (e.derBlock == nullptr) return -1;
  e.derLength = length;
  int32_t index = Cert_AddEntry(list, &e);
  if (index < 0) Mem_FreeHandle(e.derBlock);
  return index;
}

int32_t Cert_ReadListRecord(MemHandle list, int32_t index, CertListEntry* entry) {
  if (list == nullptr) return -1;
  PinnedList b(list);
  return ReadEntry(b.at, index, entry) ? 0 : -1;
}

uint32_t Cert_GetEntryResult(MemHandle list, int32_t index) {
  CertListEntry e;
  return Cert_ReadListRecord(list, index, &e) == 0 ? e.result : 0;
}

void Cert_AddEntryResult(MemHandle list, int32_t index, uint32_t bits) {
  if (list == nullptr) return;
  PinnedList b(list);
  CertListEntry e;
  if (!ReadEntry(b.at, index, &e)) return;
  e.result |= bits;
  Rec_ArraySet(&b.at->entries, index, &e);
}

int32_t Cert_FindStoreEntry(MemHandle list, int32_t slot, int32_t id) {
  if (list == nullptr) return -1;
  PinnedList b(list);
  for (int32_t i = 0; i < b.at->entries.count; i++) {
    CertListEntry e;
    Rec_ArrayGet(&b.at->entries, i, &e);
    if (!(e.flags & (CERT_ENTRY_FREE | CERT_ENTRY_OWNED)) && e.storeSlot == slot && e.objectId == id) return i;
  }
  return -1;
}

uint32_t Cert_GetEntry(MemHandle list, int32_t index, CertRecord** out) {
  *out = nullptr;
  CertListEntry e;
  if (Cert_ReadListRecord(list, index, &e) != 0 || (e.flags & CERT_ENTRY_FREE)) return CERT_RESULT_BAD_DATA;
  if (e.flags & CERT_ENTRY_OWNED) {
    CertRecord* record = Cert_NewRecord(0);
    if (record == nullptr) return CERT_RESULT_NO_MEMORY;
    record->index = index;
    // The DER stays pinned while the record points into it.
    const auto* der = static_cast<const uint8_t*>(Mem_Lock(e.derBlock));
    if (Cert_ParseDer(record, der, e.derLength) != 0) {
      Mem_Unlock(e.derBlock);
      Cert_FreeRecord(record);
      return CERT_RESULT_BAD_DATA;
    }
    *out = record;
    return 0;
  }
  X509Store* store = Cert_GetListStore(list);
  if (store == nullptr) return CERT_RESULT_STORE;
  CertRecord* record = Cert_NewRecord(1);
  if (record == nullptr) return CERT_RESULT_NO_MEMORY;
  record->index = index;
  int32_t r = X509_GetObject(store, e.storeSlot, e.objectId, record->object);
  if (r != 0) {
    Cert_FreeRecord(record);
    return r == X509_ERR_NO_MEMORY ? CERT_RESULT_NO_MEMORY : CERT_RESULT_STORE;
  }
  if (Cert_ParseDer(record, record->object->der, record->object->derLength) != 0) {
    X509_ReleaseObject(store, e.storeSlot, e.objectId, record->object);
    Cert_FreeRecord(record);
    return CERT_RESULT_BAD_DATA;
  }
  *out = record;
  return 0;
}

void Cert_PutEntry(MemHandle list, CertRecord* record) {
  if (record == nullptr) return;
  CertListEntry e;
  if (Cert_ReadListRecord(list, record->index, &e) == 0) {
    if (e.flags & CERT_ENTRY_OWNED) {
      Mem_Unlock(e.derBlock);
    } else if (record->object != nullptr) {
      X509_ReleaseObject(Cert_GetListStore(list), e.storeSlot, e.objectId, record->object);
    }
  }
  Cert_FreeRecord(record);
}

MemHandle Cert_CloneList(MemHandle list) {
  const int32_t kind = Cert_GetListKind(list);
  if (kind != CERT_LIST_PEER && kind != CERT_LIST_SIGNER) return nullptr;
  MemHandle copy = Cert_CreateList(kind);
  if (copy == nullptr) return nullptr;
  Cert_SetListStore(copy, Cert_GetListStore(list));
  const int32_t n = Cert_GetListCount(list);
  for (int32_t i = 0; i < n; i++) {
    CertListEntry e;
    Cert_ReadListRecord(list, i, &e);
    int32_t added;
    if (e.flags & CERT_ENTRY_OWNED) {
      if (e.derLength < 1) {
        Cert_DestroyList(copy);
        return nullptr;
      }
      const auto* der = static_cast<const uint8_t*>(Mem_Lock(e.derBlock));
      CertListEntry c = e;
      c.derBlock = CopyDer(der, e.derLength);
      Mem_Unlock(e.derBlock);
      added = c.derBlock != nullptr ? Cert_AddEntry(copy, &c) : -1;
      if (added < 0 && c.derBlock != nullptr) Mem_FreeHandle(c.derBlock);
    } else {
      added = Cert_AddEntry(copy, &e);
    }
    if (added < 0) {
      Cert_DestroyList(copy);
      return nullptr;
    }
  }
  return copy;
}

int32_t Cert_ListsEqual(MemHandle a, MemHandle b) {
  if (Cert_GetListKind(a) != CERT_LIST_PEER || Cert_GetListKind(b) != CERT_LIST_PEER) return 0;
  const int32_t n = Cert_GetListCount(a);
  if (n != Cert_GetListCount(b)) return 0;
  for (int32_t i = 0; i < n; i++) {
    CertListEntry x, y;
    Cert_ReadListRecord(a, i, &x);
    Cert_ReadListRecord(b, i, &y);
    const int32_t ownedLive = CERT_ENTRY_OWNED;
    if ((x.flags & (CERT_ENTRY_OWNED | CERT_ENTRY_FREE)) != ownedLive ||
        (y.flags & (CERT_ENTRY_OWNED | CERT_ENTRY_FREE)) != ownedLive || x.flags != y.flags ||
        x.derLength != y.derLength || memcmp(x.derBlock->block, y.derBlock->block, static_cast<size_t>(x.derLength)) != 0) {
      return 0;
    }
  }
  return 1;
}

// Only lists of owned copies have a serialised form; free slots are left out.
int32_t Cert_GetSerializedSize(MemHandle list) {
  const int32_t kind = Cert_GetListKind(list);
  if (list == nullptr || kind == CERT_LIST_TRUST) return 0;
  int64_t size = 4;
  int32_t live = 0;
  const int32_t n = Cert_GetListCount(list);
  for (int32_t i = 0; i < n; i++) {
    CertListEntry e;
    Cert_ReadListRecord(list, i, &e);
    if (e.flags & CERT_ENTRY_FREE) continue;
    if (!(e.flags & CERT_ENTRY_OWNED)) return 0;
    size += 12 + static_cast<int64_t>(e.derLength);
    live++;
  }
  if (live == 0 || size > 0x7fffffff) return 0;
  return static_cast<int32_t>(size);
}

int32_t Cert_WriteSerialized(MemHandle list, uint8_t* buffer) {
  const int32_t size = Cert_GetSerializedSize(list);
  if (size == 0 || buffer == nullptr) return 0;
  const int32_t n = Cert_GetListCount(list);
  int32_t live = 0;
  for (int32_t i = 0; i < n; i++) {
    CertListEntry e;
    Cert_ReadListRecord(list, i, &e);
    if (!(e.flags & CERT_ENTRY_FREE)) live++;
  }
  Sec_StoreLe32(buffer, static_cast<uint32_t>(live));
  uint8_t* flags = buffer + 4;
  uint8_t* results = flags + 4 * live;
  uint8_t* lengths = results + 4 * live;
  uint8_t* der = lengths + 4 * live;
  for (int32_t i = 0, k = 0; i < n; i++) {
    CertListEntry e;
    Cert_ReadListRecord(list, i, &e);
    if (e.flags & CERT_ENTRY_FREE) continue;
    Sec_StoreLe32(flags + 4 * k, static_cast<uint32_t>(e.flags) | CERT_SERIAL_MARKER);
    Sec_StoreLe32(results + 4 * k, e.result);
    Sec_StoreLe32(lengths + 4 * k, static_cast<uint32_t>(e.derLength));
    memcpy(der, e.derBlock->block, static_cast<size_t>(e.derLength));
    der += e.derLength;
    k++;
  }
  return static_cast<int32_t>(der - buffer);
}

MemHandle Cert_SerializeList(MemHandle list) {
  const int32_t size = Cert_GetSerializedSize(list);
  if (size == 0) return nullptr;
  MemHandle block = Mem_NewHandle(size);
  if (block == nullptr) return nullptr;
  auto* p = static_cast<uint8_t*>(Mem_Lock(block));
  Cert_WriteSerialized(list, p);
  Mem_Unlock(block);
  return block;
}

int32_t Cert_ReadSerialized(MemHandle list, const uint8_t* buffer, int32_t length) {
  if (list == nullptr || buffer == nullptr || length < 4) return -1;
  const uint32_t n = Sec_LoadLe32(buffer);
  if (static_cast<uint64_t>(n) * 12 + 4 > static_cast<uint64_t>(length)) return -1;
  const uint8_t* flags = buffer + 4;
  const uint8_t* results = flags + 4 * static_cast<size_t>(n);
  const uint8_t* lengths = results + 4 * static_cast<size_t>(n);
  int64_t offset = 4 + 12 * static_cast<int64_t>(n);
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t f = Sec_LoadLe32(flags + 4 * i);
    const uint32_t derLength = Sec_LoadLe32(lengths + 4 * i);
    if ((f & CERT_SERIAL_MARKER) == 0 || derLength < 1 || derLength > 0x7fffffffu ||
        static_cast<int64_t>(derLength) > length - offset) {
      return -1;
    }
    // A restored entry is always a live owned copy, whatever slot bits the stored word carries.
    const int32_t entryFlags = static_cast<int32_t>(f & 0x0F0FFFFFu) & ~CERT_ENTRY_FREE;
    int32_t index = Cert_AddDer(list, buffer + offset, static_cast<int32_t>(derLength), entryFlags);
    if (index < 0) return -1;
    Cert_AddEntryResult(list, index, Sec_LoadLe32(results + 4 * i));
    offset += derLength;
  }
  return static_cast<int32_t>(offset);
}

int32_t Cert_LoadListFromBlock(MemHandle list, MemHandle serialized) {
  const int32_t kind = Cert_GetListKind(list);
  if ((kind != CERT_LIST_PEER && kind != CERT_LIST_SIGNER) || serialized == nullptr) return 0;
  const int32_t size = Mem_GetHandleSize(serialized);
  const auto* p = static_cast<const uint8_t*>(Mem_Lock(serialized));
  int32_t r = Cert_ReadSerialized(list, p, size);
  Mem_Unlock(serialized);
  return r >= 0 ? 1 : 0;
}

int32_t Cert_AddTrusted(MemHandle trustList, const X509ObjectSpec* spec, int32_t replace) {
  X509Store* store = Cert_GetListStore(trustList);
  if (Cert_GetListKind(trustList) != CERT_LIST_TRUST || store == nullptr || spec == nullptr || spec->der == nullptr ||
      spec->derLength < 1) {
    return -1;
  }
  int32_t id, oldSlot, oldId;
  int32_t r = X509_PutObject(store, spec, replace, &id, &oldSlot, &oldId);
  switch (r) {
    case 0: break;
    case X509_ERR_UNPARSABLE: return -4;
    case X509_ERR_EXISTS: return -3;
    case X509_ERR_FULL: return -5;
    case X509_ERR_NO_MEMORY: return -2;
    default: return -1;
  }
  CertListEntry e = {};
  e.flags = (spec->type & CERT_ENTRY_TYPE_MASK) | CERT_ENTRY_FROM_STORE;
  e.storeSlot = spec->slot;
  e.objectId = id;
  int32_t index = -1;
  if (replace && oldSlot >= 0) {
    index = Cert_FindStoreEntry(trustList, oldSlot, oldId);
    if (index >= 0) {
      PinnedList b(trustList);
      Rec_ArraySet(&b.at->entries, index, &e);
      return index;
    }
  }
  index = Cert_AddEntry(trustList, &e);
  if (index < 0) {
    X509_RemoveObject(store, spec->slot, id);
    return -2;
  }
  return index;
}

MemHandle Cert_CreateListOfLists() {
  MemHandle cll = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(CertChainListBlock)));
  if (cll == nullptr) return nullptr;
  bool ok;
  {
    PinnedChains b(cll);
    ok = Rec_ArrayInit(&b.at->entries, static_cast<int32_t>(sizeof(CertChainEntry))) != 0;
  }
  if (!ok) {
    Mem_FreeHandle(cll);
    return nullptr;
  }
  return cll;
}

void Cert_DestroyListOfLists(MemHandle cll) {
  if (cll == nullptr) return;
  {
    PinnedChains b(cll);
    for (int32_t i = 0; i < b.at->entries.count; i++) {
      CertChainEntry e;
      Rec_ArrayGet(&b.at->entries, i, &e);
      Cert_DestroyList(e.list);
    }
    Arena_Destroy(&b.at->entries.arena);
  }
  Mem_FreeHandle(cll);
}

int32_t Cert_GetListOfListsCount(MemHandle cll) {
  return cll != nullptr ? static_cast<const CertChainListBlock*>(cll->block)->entries.count : 0;
}

int32_t Cert_PushList(MemHandle cll, const CertChainEntry* entry) {
  if (cll == nullptr || entry == nullptr) return -1;
  PinnedChains b(cll);
  return Rec_ArrayPush(&b.at->entries, entry);
}

namespace {
bool ReadChainEntry(MemHandle cll, int32_t index, CertChainEntry* e) {
  if (index < 0 || index >= Cert_GetListOfListsCount(cll)) return false;
  PinnedChains b(cll);
  Rec_ArrayGet(&b.at->entries, index, e);
  return true;
}
}  // namespace

MemHandle Cert_GetListOfListsEntry(MemHandle cll, int32_t index) {
  CertChainEntry e;
  return ReadChainEntry(cll, index, &e) ? e.list : nullptr;
}

uint32_t Cert_GetListOfListsResult(MemHandle cll, int32_t index) {
  CertChainEntry e;
  return ReadChainEntry(cll, index, &e) ? e.result : 0;
}

int32_t Cert_SetListOfListsEntry(MemHandle cll, int32_t index, MemHandle list) {
  CertChainEntry e;
  if (!ReadChainEntry(cll, index, &e)) return -1;
  e.list = list;
  PinnedChains b(cll);
  Rec_ArraySet(&b.at->entries, index, &e);
  return 0;
}

void Cert_CheckListOfLists(MemHandle cll, uint32_t flags, const TimeStamp* time, X509Store* store) {
  const int32_t n = Cert_GetListOfListsCount(cll);
  for (int32_t i = 0; i < n; i++) {
    CertChainEntry e;
    ReadChainEntry(cll, i, &e);
    e.result = Cert_CheckChain(e.list, flags | CERT_CHECK_ANY_HOST, nullptr, time, store);
    PinnedChains b(cll);
    Rec_ArraySet(&b.at->entries, i, &e);
  }
}
