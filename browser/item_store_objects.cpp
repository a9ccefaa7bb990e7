// Embedded object items of a document's item store (item_store.h).
#include "browser/item_store.h"
#include "paint/forms/form_model.h"

namespace {

// 1 when item is a child of the store's object list.
bool InObjectList(DocItemStore* store, ArenaHandle item) {
  // Without a tree or an object list there is nothing to look the handle up in, so these cases
  // answer false before Tree_GetNode is reached.
  if (store == nullptr || store->treeReady == 0 || store->lists[ITEM_LIST_OBJECTS] == 0 || item == 0) return false;
  const TreeNode* node = Tree_GetNode(&store->tree, item);
  return node != nullptr && node->parent == store->lists[ITEM_LIST_OBJECTS];
}

}  // namespace

ArenaHandle Sub_AddEmbeddedItem(DocItemStore* store, ArenaHandle element) {
  if (store == nullptr || store->treeReady == 0 || store->lists[ITEM_LIST_OBJECTS] == 0) return 0;
  const ArenaHandle item = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(EmbeddedObjectItem)));
  if (item == 0) return 0;
  auto* payload = static_cast<EmbeddedObjectItem*>(Tree_GetPayload(&store->tree, item));
  *payload = EmbeddedObjectItem{.instance = 0, .element = element, .flags = 0, .word = 0};
  // The item is linked only after its payload is filled in, and a before handle of 0 puts it last,
  // so the list keeps the order of adding.
  Tree_InsertBefore(&store->tree, store->lists[ITEM_LIST_OBJECTS], 0, item);
  return item;
}

EmbeddedObjectItem* Sub_EmbeddedItem(DocItemStore* store, ArenaHandle item) {
  return InObjectList(store, item) ? static_cast<EmbeddedObjectItem*>(Tree_GetPayload(&store->tree, item)) : nullptr;
}

void Sub_RemoveEmbeddedItem(DocItemStore* store, ArenaHandle item) {
  const EmbeddedObjectItem* payload = Sub_EmbeddedItem(store, item);
  if (payload == nullptr) return;
  // The element handle is copied out first because the payload goes away with the subtree, and the
  // control lookup below still needs it.
  const ArenaHandle element = payload->element;
  Tree_FreeSubtree(&store->tree, item);
  if (store->forms == nullptr || element == 0) return;
  const ArenaHandle control = Fmod_ControlOfElement(store->forms, element);
  if (control == 0) return;
  // The store's word is cleared while the handle still names a live control, so currentForm is not
  // left pointing at a removed one.
  if (store->currentForm == control) store->currentForm = 0;
  Fmod_RemoveControl(store->forms, control);
}
