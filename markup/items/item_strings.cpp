// The texts the document code keeps with items (event-handler attributes among them), kept as
// keyed strings of the frame's item store.
#include "markup/items/item_store.h"
#include "markup/items/render_item_services.h"

namespace {
ItemStore* (*g_storeSource)(DocItemStore* store) = nullptr;
}  // namespace

void Node_SetItemStoreSource(ItemStore* (*source)(DocItemStore* store)) { g_storeSource = source; }

ItemStore* Node_ItemStoreOf(DocItemStore* store) {
  return g_storeSource != nullptr && store != nullptr ? g_storeSource(store) : nullptr;
}

int32_t Node_SetChildString(DocItemStore* frameStore, DocItem* item, int32_t key, intptr_t pendingReference,
                            const char* text, int32_t length) {
  ItemStore* store = g_storeSource != nullptr && frameStore != nullptr ? g_storeSource(frameStore) : nullptr;
  if (store == nullptr || item == nullptr) return 1;
  ArenaHandle handle = Node_ItemHandle(store, item);
  if (handle == 0) return 1;
  return Node_SetItemString(store, handle, key, pendingReference, text, length);
}
