/*
 * Keeps pointers to the open widget views in a handle list, one word per node. Adding writes the
 * node's handle back into the entry, and that handle is what removal is later given. The list
 * holds only addresses: removal takes out the node and does not free the entry, whose memory is
 * released by a separate call.
 */
#include "shell/widget_list.h"

#include <cstdlib>

namespace {

WidgetViewEntry* EntryAt(HandleList* list, ArenaHandle node) {
  return reinterpret_cast<WidgetViewEntry*>(Arena_PoolGetWord(list, node));
}

}  // namespace

const WidgetListOps APP_WIDGET_LIST_OPS = {App_WidgetListAdd, App_WidgetListCount, App_WidgetListFind,
                                           App_WidgetListGet, App_WidgetListRemove};

int32_t App_WidgetListAdd(HandleList* list, WidgetViewEntry* entry) {
  if (list == nullptr || entry == nullptr) return 0;
  ArenaHandle node = List_InsertWordBefore(list, 0, reinterpret_cast<intptr_t>(entry));
  if (node == 0) return 0;
  // Written only after the insert succeeded, so on failure the entry keeps the handle it had, 0
  // for a fresh one.
  entry->node = node;
  return 1;
}

int32_t App_WidgetListCount(HandleList* list) { return list != nullptr ? list->count : 0; }

WidgetViewEntry* App_WidgetListFind(HandleList* list, const WindowRecord* key) {
  if (list == nullptr) return nullptr;
  for (ArenaHandle node = list->head; node != 0; node = List_Next(list, node)) {
    WidgetViewEntry* entry = EntryAt(list, node);
    if (entry != nullptr && entry->view == key) return entry;
  }
  return nullptr;
}

WidgetViewEntry* App_WidgetListGet(HandleList* list, int32_t index) {
  if (list == nullptr || index < 0 || index >= list->count) return nullptr;
  ArenaHandle node = List_GetAt(list, index);
  return node != 0 ? EntryAt(list, node) : nullptr;
}

void App_WidgetListRemove(HandleList* list, ArenaHandle node) {
  if (list == nullptr || list->head == 0 || node == 0) return;
  // A handle kept by a closed view may name a node that has gone (or been given to another entry
  // of another list): only a node found in this list is unlinked.
  for (ArenaHandle at = list->head; at != 0; at = List_Next(list, at)) {
    if (at != node) continue;
    List_Delete(list, node);
    return;
  }
}

WidgetViewEntry* App_NewWidgetViewEntry() {
  // The zeroed block gives a node of 0, which is the value of an entry that is not listed.
  return static_cast<WidgetViewEntry*>(std::calloc(1, sizeof(WidgetViewEntry)));
}

void App_FreeWidgetViewEntry(WidgetViewEntry* entry) { std::free(entry); }
