// Control handle lists.
#include "paint/controls/control_list.h"

#include <cstring>

// Reads controls out of handle lists whose nodes hold one handle word behind the list's header
// bytes. Search and positional lookup both go through the node reader, which answers null for a
// node that does not resolve.
CtlHandle CtlList_At(HandleList* list, ArenaHandle node) {
  const uint8_t* record = static_cast<const uint8_t*>(Arena_Resolve(list, node));
  if (record == nullptr) return nullptr;
  CtlHandle control;
  std::memcpy(&control, record + list->headerSize, sizeof control);
  return control;
}

ArenaHandle CtlList_Find(HandleList* list, CtlHandle control) {
  ArenaHandle node = list->head;
  for (int32_t i = 0; i < list->count && node != 0; i++) {
    if (CtlList_At(list, node) == control) return node;
    node = List_Next(list, node);
  }
  return 0;
}

CtlHandle CtlList_Get(HandleList* list, int32_t index) {
  if (index < 0 || index >= list->count) return nullptr;
  return CtlList_At(list, List_GetAt(list, index));
}
