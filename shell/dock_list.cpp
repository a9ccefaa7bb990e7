// The dock bar's entry list: heap copies of DockEntryInfo records in a handle list of words, newest
// first, one per widget key. An entry owns its icon pixels.
#include <cstring>

#include "foundation/heap/mem.h"
#include "shell/dock_bar.h"

namespace {

// The list's word is the address of the heap record, so callers get the entry itself, not a copy,
// and the pointer dies when the entry is removed.
DockEntryInfo* InfoAt(HandleList* list, ArenaHandle node) {
  return reinterpret_cast<DockEntryInfo*>(Arena_PoolGetWord(list, node));
}

// Node 0 ends the list and also means not found, which lets callers test the result as a
// condition.
ArenaHandle NodeOfKey(HandleList* list, intptr_t key) {
  for (ArenaHandle node = list->head; node != 0; node = List_Next(list, node)) {
    const DockEntryInfo* info = InfoAt(list, node);
    if (info != nullptr && info->key == key) return node;
  }
  return 0;
}

// The pixels go first because their address is held in the record.
void FreeInfo(DockEntryInfo* info) {
  if (info == nullptr) return;
  if (info->iconPixels != nullptr) Mem_Free(info->iconPixels);
  Mem_Free(info);
}

}  // namespace

int32_t DockList_Init(HandleList* list) { return list != nullptr ? List_InitWords(list) : 0; }

// The record is copied shallowly, so on success the list takes over info->iconPixels and the
// caller must not free them. On 0 they still belong to the caller. A known key is overwritten in
// place and keeps its position and address.
int32_t DockList_Put(HandleList* list, const DockEntryInfo* info) {
  if (list == nullptr || info == nullptr) return 0;
  if (const ArenaHandle node = NodeOfKey(list, info->key)) {
    DockEntryInfo* entry = InfoAt(list, node);
    // The new record's pixels replace the old ones.
    if (entry->iconPixels != nullptr && entry->iconPixels != info->iconPixels) Mem_Free(entry->iconPixels);
    // This overwrites the old pixel pointer, so the old buffer has to be released before it. A
    // record that still points at the same buffer keeps it.
    std::memcpy(entry, info, sizeof *entry);
    return 1;
  }
  auto* copy = static_cast<DockEntryInfo*>(Mem_Alloc(static_cast<int32_t>(sizeof(DockEntryInfo))));
  if (copy == nullptr) return 0;
  std::memcpy(copy, info, sizeof *copy);
  // Inserting after node 0 puts the entry at the head, which keeps the newest at index 0 and moves
  // each older entry up by one.
  if (List_InsertWordAfter(list, 0, reinterpret_cast<intptr_t>(copy)) == 0) {
    // Only the copy is freed here; the pixels stay with the caller, as the entry never joined the
    // list.
    Mem_Free(copy);
    return 0;
  }
  return 1;
}

// An absent key changes nothing. Pointers obtained earlier from DockList_GetInfo or
// DockList_GetIconPixels for this entry are invalid afterwards.
void DockList_Remove(HandleList* list, intptr_t key) {
  if (list == nullptr) return;
  if (const ArenaHandle node = NodeOfKey(list, key)) {
    // The record is reached through its node, so it must be freed before the node is deleted.
    FreeInfo(InfoAt(list, node));
    List_Delete(list, node);
  }
}

void DockList_FreeAll(HandleList* list) {
  if (list == nullptr) return;
  // The head is read afresh on each pass, so no step follows a link out of a deleted node.
  while (list->head != 0) {
    const ArenaHandle node = list->head;
    FreeInfo(InfoAt(list, node));
    List_Delete(list, node);
  }
}

void DockList_Destroy(HandleList* list) {
  if (list == nullptr) return;
  // The list holds only the addresses of the records, so they must be freed while it can still be
  // walked.
  DockList_FreeAll(list);
  Arena_Destroy(list);
}

// The index getters below all go through this range check. The record returned stays the list's
// property.
DockEntryInfo* DockList_GetInfo(HandleList* list, int32_t index) {
  if (list == nullptr || index < 0 || index >= list->count) return nullptr;
  const ArenaHandle node = List_GetAt(list, index);
  return node != 0 ? InfoAt(list, node) : nullptr;
}

// An index out of range answers 0, just like an undocked entry, so a caller that must tell them
// apart checks the range itself.
int32_t DockList_IsDocked(HandleList* list, int32_t index) {
  const DockEntryInfo* info = DockList_GetInfo(list, index);
  return info != nullptr && info->docked != 0 ? 1 : 0;
}

intptr_t DockList_GetKey(HandleList* list, int32_t index) {
  const DockEntryInfo* info = DockList_GetInfo(list, index);
  return info != nullptr ? info->key : -1;
}

OsWindow DockList_GetWindow(HandleList* list, int32_t index) {
  const DockEntryInfo* info = DockList_GetInfo(list, index);
  return info != nullptr ? info->window : 0;
}

// The pixels are lent: removing the entry, or putting the same key with another buffer, frees
// them.
uint32_t* DockList_GetIconPixels(HandleList* list, int32_t index) {
  const DockEntryInfo* info = DockList_GetInfo(list, index);
  return info != nullptr ? info->iconPixels : nullptr;
}

intptr_t DockList_GetIconBytes(HandleList* list, int32_t index) {
  const DockEntryInfo* info = DockList_GetInfo(list, index);
  return info != nullptr ? info->iconBytes : 0;
}

intptr_t DockList_GetIconWidth(HandleList* list, int32_t index) {
  const DockEntryInfo* info = DockList_GetInfo(list, index);
  return info != nullptr ? info->iconWidth : 0;
}

intptr_t DockList_GetIconHeight(HandleList* list, int32_t index) {
  const DockEntryInfo* info = DockList_GetInfo(list, index);
  return info != nullptr ? info->iconHeight : 0;
}

// Windows are not kept unique as keys are, so with several matches the newest entry wins.
DockEntryInfo* DockList_FindByWindow(HandleList* list, OsWindow window) {
  if (list == nullptr) return nullptr;
  for (ArenaHandle node = list->head; node != 0; node = List_Next(list, node)) {
    DockEntryInfo* info = InfoAt(list, node);
    if (info != nullptr && info->window == window) return info;
  }
  return nullptr;
}

// A window not found gives the count, one past the last index: 3 in a list of three. Callers must
// compare with the count before using the result.
int32_t DockList_IndexOf(HandleList* list, OsWindow window) {
  if (list == nullptr) return 0;
  int32_t i = 0;
  for (ArenaHandle node = list->head; node != 0; node = List_Next(list, node), ++i) {
    const DockEntryInfo* info = InfoAt(list, node);
    if (info != nullptr && info->window == window) return i;
  }
  return list->count;
}
