// The document item store: records, lists, constructors, finders, removal, image-map entries and
// the focus bookkeeping.
#include "markup/items/item_store.h"

#include <cstring>

#include "foundation/text/str_handle.h"
#include "markup/items/item_events.h"
#include "markup/items/item_geometry.h"

namespace {

// Items, behaviour records and map entries are nodes of the one tree in store->tree: items hang
// under store->items, map entries under store->maps, and behaviour records under their item. A
// handle of 0 means none. Code here keeps handles across allocations and fetches pointers
// afterwards, and new code should do the same.
TreeNode* Links(ItemStore* store, ArenaHandle node) { return Tree_GetNode(&store->tree, node); }

ArenaHandle FirstChild(ItemStore* store, ArenaHandle parent) {
  TreeNode* links = Links(store, parent);
  return links != nullptr ? links->firstChild : 0;
}

ArenaHandle NextSibling(ItemStore* store, ArenaHandle node) {
  TreeNode* links = Links(store, node);
  return links != nullptr ? links->nextSibling : 0;
}

// A detached behaviour record of the given size, zeroed, or 0.
ArenaHandle NewRecord(ItemStore* store, int32_t size, int32_t kind, uint16_t flags, int32_t type) {
  ArenaHandle record = Tree_NewNode(&store->tree, size);
  if (record == 0) return 0;
  ItemBehaviour* behaviour = Node_Behaviour(store, record);
  // Clearing the whole payload makes name, value and second read as none, so
  // Node_ReleaseChildRecord can run on a record whose fields were never filled. It also clears the
  // extra bytes a callback record may ask for beyond ItemBehaviour.
  std::memset(behaviour, 0, static_cast<size_t>(size));
  behaviour->kind = static_cast<uint16_t>(kind);
  behaviour->flags = flags;
  behaviour->type = type;
  return record;
}

void ReleaseAtom(Atom atom) {
  if (atom != nullptr) Atom_Release(atom);
}

// A negative result means the serial is unknown, which includes a host that supplies no
// elementSerial. Callers test for a negative value before comparing.
int32_t ElementSerial(ItemStore* store, ArenaHandle node) {
  if (store->ops == nullptr || store->ops->elementSerial == nullptr) return -1;
  return store->ops->elementSerial(store->context, node);
}

// The pending target: the first element at or after the wanted serial ends the search, and the
// nearer of it and the last item before it is kept (the earlier one on ties).
void ResolvePendingTarget(ItemStore* store, ArenaHandle item) {
  ItemFrameState* frame = store->frame;
  if (frame == nullptr || frame->pendingSerial < 0) return;
  DocItem* record = Node_Item(store, item);
  // Area items neither become the target nor end the search, whatever serial their element has.
  if ((record->flags & ITEM_AREA) != 0) return;
  int32_t t = ElementSerial(store, record->element);
  if (t < 0) return;
  int32_t s = frame->pendingSerial;
  // An item at or before the wanted serial replaces the previous candidate, so during the search
  // pendingItem is the latest such item. An exact match also closes the search.
  if (t <= s) {
    frame->pendingItem = item;
    if (t == s) frame->pendingSerial = -1;
    return;
  }
  bool keepEarlier = false;
  if (frame->pendingItem != 0) {
    DocItem* earlier = Node_Item(store, frame->pendingItem);
    int32_t u = earlier != nullptr ? ElementSerial(store, earlier->element) : -1;
    // With 10 wanted, an earlier item at 7 and this one at 12, the distances are 3 and 2, so this
    // one wins. At 13 both are 3 and the earlier one stays. An earlier item whose serial is now
    // unknown (u is -1) loses.
    if (u >= 0 && static_cast<int64_t>(s) - u <= static_cast<int64_t>(t) - s) keepEarlier = true;
  }
  if (!keepEarlier) frame->pendingItem = item;
  // A negative serial closes the search, so items added later return at the first test, while
  // pendingItem stays set for Node_FocusPendingTarget.
  frame->pendingSerial = -1;
}

// Clears the frame's references to an item about to be freed, so that none of these handles
// outlives its node. An order head that named the item becomes 0 rather than moving to a
// neighbour, and the stale flag tells that the orders must be rebuilt.
void ForgetItem(ItemStore* store, ArenaHandle item) {
  if (ItemFrameState* frame = store->frame) {
    if (frame->focusedItem == item) frame->focusedItem = 0;
    if (frame->previousFocusedItem == item) frame->previousFocusedItem = 0;
    if (frame->pendingItem == item) frame->pendingItem = 0;
    if (frame->pressedItem == item) frame->pressedItem = 0;
  }
  bool cleared = false;
  for (ArenaHandle& head : store->heads) {
    if (head == item) {
      head = 0;
      cleared = true;
    }
  }
  if (cleared) store->flags |= ITEM_STORE_ORDERS_STALE;
}

// Unlinks an item from one order (link words 2*pair and 2*pair + 1).
void UnlinkOrder(ItemStore* store, ArenaHandle item, int32_t pair) {
  DocItem* record = Node_Item(store, item);
  ArenaHandle previous = record->links[2 * pair];
  ArenaHandle next = record->links[2 * pair + 1];
  // Node_Item gives null for handle 0, so the ends of an order need no case of their own. For pair
  // 1 the previous item is links[2] and the next is links[3].
  if (DocItem* before = Node_Item(store, previous)) before->links[2 * pair + 1] = next;
  if (DocItem* after = Node_Item(store, next)) after->links[2 * pair] = previous;
  record = Node_Item(store, item);
  record->links[2 * pair] = 0;
  record->links[2 * pair + 1] = 0;
}

// Releases what the child records hold but leaves their nodes in the tree. The next sibling is
// read after the release, so a callback's release function must not unlink or free its own record.
void ReleaseChildren(ItemStore* store, ArenaHandle parent) {
  for (ArenaHandle record = FirstChild(store, parent); record != 0; record = NextSibling(store, record)) {
    Node_ReleaseChildRecord(store, record);
  }
}

}  // namespace

void Node_InitFrameState(ItemFrameState* frame) {
  std::memset(frame, 0, sizeof(*frame));
  // Zero is a valid serial, so after the memset this must become negative, or the first items
  // created would be matched against serial 0.
  frame->pendingSerial = -1;
  frame->savedFocusPosition = -1;
  frame->zoom = 256;
}

// Returns 0 on failure with store->items left at 0, which makes a later Node_FreeStore do nothing.
// The frame, ops and context are stored as pointers and must outlive their use by the store.
int32_t Node_InitStore(ItemStore* store, ItemFrameState* frame, const ItemHostOps* ops, void* context) {
  std::memset(store, 0, sizeof(*store));
  store->frame = frame;
  store->ops = ops;
  store->context = context;
  if (!Tree_Init(&store->tree)) return 0;
  // Each of the three anchor nodes is made only if the one before it succeeded, so events is
  // non-zero exactly when all three exist and a single test below covers them.
  store->items = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(intptr_t)));
  store->maps = store->items != 0 ? Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(intptr_t))) : 0;
  store->events = store->maps != 0 ? Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(intptr_t))) : 0;
  if (store->events == 0) {
    Arena_Destroy(&store->tree);
    std::memset(store, 0, sizeof(*store));
    return 0;
  }
  return 1;
}

// A zero items handle marks a store that is not set up or is already freed, so a second call does
// nothing. Atoms, memory handles and callback data are released first, because the records that
// name them live in the arena destroyed afterwards.
void Node_FreeStore(ItemStore* store) {
  if (store->items == 0) return;
  Node_ReleaseAllItems(store);
  Node_ReleaseKeyedEntries(store);
  Node_DiscardAllEvents(store);
  Arena_Destroy(&store->tree);
  store->items = store->maps = store->events = 0;
  for (ArenaHandle& head : store->heads) head = 0;
}

// The payload is cast without looking at its kind, so the handle must be that of an item; a null
// result says nothing about other kinds of node.
DocItem* Node_Item(ItemStore* store, ArenaHandle item) {
  return item != 0 ? static_cast<DocItem*>(Tree_GetPayload(&store->tree, item)) : nullptr;
}

ItemBehaviour* Node_Behaviour(ItemStore* store, ArenaHandle record) {
  return record != 0 ? static_cast<ItemBehaviour*>(Tree_GetPayload(&store->tree, record)) : nullptr;
}

ArenaHandle Node_ItemListFirst(ItemStore* store) { return FirstChild(store, store->items); }
ArenaHandle Node_ItemListNext(ItemStore* store, ArenaHandle item) { return NextSibling(store, item); }

ArenaHandle Node_ItemListPrev(ItemStore* store, ArenaHandle item) {
  if (item == 0 || item == Node_ItemListFirst(store)) return 0;
  return Tree_PrevSibling(&store->tree, item);
}

// Finds the handle by comparing payload addresses along the list, so the cost grows with the
// number of items. Prefer to carry the handle where there is one.
ArenaHandle Node_ItemHandle(ItemStore* store, const DocItem* item) {
  if (item == nullptr) return 0;
  for (ArenaHandle h = Node_ItemListFirst(store); h != 0; h = Node_ItemListNext(store, h)) {
    if (Node_Item(store, h) == item) return h;
  }
  return 0;
}

// Appends the item at the end of the list and returns 0 when no node can be made. The box is not
// told about its new item here.
ArenaHandle Node_NewItem(ItemStore* store, ArenaHandle box, ArenaHandle element, uint32_t flags) {
  ArenaHandle item = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(DocItem)));
  if (item == 0) return 0;
  DocItem* record = Node_Item(store, item);
  std::memset(record, 0, sizeof(*record));
  record->kind = ITEM_KIND_BOX;
  record->element = element;
  record->flags = flags;
  record->box = box;
  Tree_InsertBefore(&store->tree, store->items, 0, item);
  // This reads the element and flags just stored, so callers must pass ITEM_AREA in flags at
  // creation; setting it later would let an area item take part in the target search.
  ResolvePendingTarget(store, item);
  return item;
}

// Links a detached behaviour record as the last child of an item and carries its flags upward: a
// record that makes its item reachable marks the item, and a capturing record marks the whole
// store. The parent must be an item, since its payload is written as one.
void Node_AppendItem(ItemStore* store, ArenaHandle parent, ArenaHandle record) {
  Tree_InsertBefore(&store->tree, parent, 0, record);
  DocItem* item = Node_Item(store, parent);
  uint16_t recordFlags = Node_Behaviour(store, record)->flags;
  if ((store->flags & ITEM_STORE_QUIET_ITEMS) != 0) item->flags |= ITEM_CREATED_QUIET;
  if ((item->flags & ITEM_REACHABLE) == 0 && (recordFlags & BEHAVIOUR_MAKES_REACHABLE) != 0) {
    item->flags |= ITEM_REACHABLE;
  }
  if ((recordFlags & BEHAVIOUR_CAPTURE) != 0) store->flags |= ITEM_STORE_HAS_CAPTURE;
}

// The order of steps matters: neighbours are relinked and outside references dropped while the
// item can still be read, then the child records release what they hold, and the node and its
// children are freed last.
void Node_RemoveItem(ItemStore* store, ArenaHandle item) {
  if (Node_Item(store, item) == nullptr) return;
  UnlinkOrder(store, item, 1);
  if ((store->navMode & NAV_MODE_ALWAYS_TAB) != 0) UnlinkOrder(store, item, 0);
  ForgetItem(store, item);
  ReleaseChildren(store, item);
  if (store->ops != nullptr && store->ops->setBoxItem != nullptr && store->ops->boxItem != nullptr) {
    ArenaHandle box = Node_Item(store, item)->box;
    // The box's link back is cleared only while it still names this item, so a box that has since
    // been given another item keeps it.
    if (box != 0 && store->ops->boxItem(store->context, box) == item) store->ops->setBoxItem(store->context, box, 0);
  }
  Tree_FreeSubtree(&store->tree, item);
}

// Area items stand directly before their image item, so each pass removes the immediate
// predecessor and asks again from mapItem. With link, area, area, image in the list, two passes
// remove the areas and the third stops at the link.
void Node_RemoveAreaItems(ItemStore* store, ArenaHandle mapItem) {
  DocItem* item = Node_Item(store, mapItem);
  if (item == nullptr || (item->flags & ITEM_IMAGE_MAP) == 0) return;
  for (;;) {
    ArenaHandle previous = Node_ItemListPrev(store, mapItem);
    if (previous == 0 || (Node_Item(store, previous)->flags & ITEM_AREA) == 0) break;
    Node_RemoveItem(store, previous);
  }
}

void Node_MarkAreaItems(ItemStore* store, ArenaHandle mapItem) {
  DocItem* item = Node_Item(store, mapItem);
  if (item == nullptr || (item->flags & ITEM_IMAGE_MAP) == 0) return;
  for (ArenaHandle previous = Node_ItemListPrev(store, mapItem); previous != 0; previous = Node_ItemListPrev(store, previous)) {
    DocItem* area = Node_Item(store, previous);
    if ((area->flags & ITEM_AREA) == 0) break;
    // The area items are only flagged and keep their place in the list, so handles to them, such
    // as the focused item, stay valid.
    area->flags |= ITEM_STALE_AREA;
  }
}

// Lets the records drop what they hold without removing a single item; Node_FreeStore relies on
// the arena to take the nodes afterwards. Released fields are zeroed, so a repeated call does not
// release them twice.
void Node_ReleaseAllItems(ItemStore* store) {
  for (ArenaHandle item = Node_ItemListFirst(store); item != 0; item = Node_ItemListNext(store, item)) {
    ReleaseChildren(store, item);
  }
}

ArenaHandle Node_FindChildByTag(ItemStore* store, ArenaHandle parent, ArenaHandle start, int32_t kind) {
  // The search resumes after start, not at it, so passing the last result back in steps through
  // all records of a kind. With a start given, parent is not consulted.
  ArenaHandle record = start != 0 ? NextSibling(store, start) : FirstChild(store, parent);
  for (; record != 0; record = NextSibling(store, record)) {
    ItemBehaviour* behaviour = Node_Behaviour(store, record);
    if (behaviour->kind == kind && (behaviour->flags & BEHAVIOUR_REMOVED) == 0) return record;
  }
  return 0;
}

ArenaHandle Node_FindChildByTagKey(ItemStore* store, ArenaHandle parent, int32_t kind, int32_t key) {
  for (ArenaHandle record = FirstChild(store, parent); record != 0; record = NextSibling(store, record)) {
    ItemBehaviour* behaviour = Node_Behaviour(store, record);
    // The type field serves as the key here; for keyed strings it holds the string's key, so one
    // item can carry several of them.
    if (behaviour->kind == kind && behaviour->type == key && (behaviour->flags & BEHAVIOUR_REMOVED) == 0) {
      return record;
    }
  }
  return 0;
}

// The record takes its own reference to each atom, and the caller keeps the ones it has. Without
// an address the type is -1 and the record does not make its item reachable.
ArenaHandle Node_NewLinkRecord(ItemStore* store, Atom address, Atom target) {
  ArenaHandle record = NewRecord(store, static_cast<int32_t>(sizeof(ItemBehaviour)), BEHAVIOUR_LINK,
                                 address != nullptr ? BEHAVIOUR_MAKES_REACHABLE : 0, address != nullptr ? 2 : -1);
  if (record == 0) return 0;
  ItemBehaviour* link = Node_Behaviour(store, record);
  link->value = reinterpret_cast<intptr_t>(address != nullptr ? Atom_Retain(address) : nullptr);
  link->second = reinterpret_cast<intptr_t>(target != nullptr ? Atom_Retain(target) : nullptr);
  return record;
}

int32_t Node_SetLink(ItemStore* store, ArenaHandle item, Atom address, Atom target) {
  ArenaHandle record = Node_FindChildByTag(store, item, 0, BEHAVIOUR_LINK);
  if (record == 0) {
    record = Node_NewLinkRecord(store, address, target);
    if (record == 0) return 0;
    Node_AppendItem(store, item, record);
    return 1;
  }
  ItemBehaviour* link = Node_Behaviour(store, record);
  // The old atoms go before the new ones are retained, so the caller must hold its own references
  // to address and target, above all when they are the atoms already stored here.
  ReleaseAtom(reinterpret_cast<Atom>(link->value));
  ReleaseAtom(reinterpret_cast<Atom>(link->second));
  link->type = address != nullptr ? 2 : -1;
  link->flags = address != nullptr ? BEHAVIOUR_MAKES_REACHABLE : 0;
  link->value = reinterpret_cast<intptr_t>(address != nullptr ? Atom_Retain(address) : nullptr);
  link->second = reinterpret_cast<intptr_t>(target != nullptr ? Atom_Retain(target) : nullptr);
  if (address != nullptr) {
    TreeNode* links = Links(store, record);
    // A new record passes its reachable flag on through Node_AppendItem. A reused one does not go
    // through there, so the item is marked directly.
    if (DocItem* parent = Node_Item(store, links->parent)) parent->flags |= ITEM_REACHABLE;
  }
  return 1;
}

// Sets the target from text or, when target is null, from the host's base target, and leaves none
// if the host has none. The new atom is obtained before the old one is released, so a failed
// intern returns 0 with the link unchanged.
int32_t Node_SetLinkTarget(ItemStore* store, ArenaHandle record, const char* target, int32_t length) {
  Atom atom = nullptr;
  if (target != nullptr) {
    atom = Atom_Intern(target, length, 0);
    if (atom == nullptr) return 0;
  } else if (store->ops != nullptr && store->ops->baseTarget != nullptr) {
    atom = store->ops->baseTarget(store->context);
    // The base target belongs to the host, so the record needs a reference of its own, whereas the
    // atom interned above already comes with one.
    if (atom != nullptr) Atom_Retain(atom);
  }
  ItemBehaviour* link = Node_Behaviour(store, record);
  ReleaseAtom(reinterpret_cast<Atom>(link->second));
  link->second = reinterpret_cast<intptr_t>(atom);
  return 1;
}

ArenaHandle Node_NewIsmapRecord(ItemStore* store, ArenaHandle linkRecord) {
  ArenaHandle record = NewRecord(store, static_cast<int32_t>(sizeof(ItemBehaviour)), BEHAVIOUR_ISMAP, 0, 2);
  // The link record is kept as a handle and not owned; releasing this record leaves the link
  // record alone.
  if (record != 0) Node_Behaviour(store, record)->value = static_cast<intptr_t>(linkRecord);
  return record;
}

ArenaHandle Node_NewUseMapRecord(ItemStore* store, const char* name, int32_t length) {
  Atom atom = Atom_Intern(name, length, 0);
  if (atom == nullptr) return 0;
  ArenaHandle record = NewRecord(store, static_cast<int32_t>(sizeof(ItemBehaviour)), BEHAVIOUR_USEMAP, 0, -1);
  if (record == 0) {
    Atom_Release(atom);
    return 0;
  }
  // The reference from Atom_Intern passes to the record, and Node_ReleaseChildRecord gives it
  // back.
  Node_Behaviour(store, record)->value = reinterpret_cast<intptr_t>(atom);
  return record;
}

int32_t Node_SetUseMap(ItemStore* store, ArenaHandle item, const char* name, int32_t length) {
  ArenaHandle record = Node_FindChildByTag(store, item, 0, BEHAVIOUR_USEMAP);
  if (record != 0) {
    Atom atom = Atom_Intern(name, length, 0);
    if (atom == nullptr) return 0;
    ItemBehaviour* usemap = Node_Behaviour(store, record);
    ReleaseAtom(reinterpret_cast<Atom>(usemap->value));
    usemap->value = reinterpret_cast<intptr_t>(atom);
    // The second field caches the map entry found for the name. A new name makes that answer
    // wrong, so it is cleared and must be looked up again.
    usemap->second = 0;
  } else {
    record = Node_NewUseMapRecord(store, name, length);
    if (record == 0) return 0;
    Node_AppendItem(store, item, record);
  }
  DocItem* image = Node_Item(store, item);
  image->flags = (image->flags & ~ITEM_MAP_SUSPENDED) | ITEM_IMAGE_MAP;
  ArenaHandle ismap = Node_FindChildByTag(store, item, 0, BEHAVIOUR_ISMAP);
  // The usemap record is already a child of the item here, so this moves it in front of the ismap
  // record, and a walk over the children meets the usemap first.
  if (ismap != 0) Tree_InsertBefore(&store->tree, item, ismap, record);
  return 1;
}

// The control is only referred to: Node_ReleaseChildRecord has no case for radio or checkbox
// records, so its owner must dispose of it.
ArenaHandle Node_NewRadioRecord(ItemStore* store, intptr_t control) {
  ArenaHandle record = NewRecord(store, static_cast<int32_t>(sizeof(ItemBehaviour)), BEHAVIOUR_RADIO, 0, 3);
  if (record != 0) Node_Behaviour(store, record)->value = control;
  return record;
}

ArenaHandle Node_NewCheckboxRecord(ItemStore* store, intptr_t control) {
  ArenaHandle record = NewRecord(store, static_cast<int32_t>(sizeof(ItemBehaviour)), BEHAVIOUR_CHECKBOX, 0, 3);
  if (record != 0) Node_Behaviour(store, record)->value = control;
  return record;
}

ArenaHandle Node_NewTextRecord(ItemStore* store, const char* text, int32_t length) {
  Atom atom = nullptr;
  // Null or zero-length text is not a failure: the record is still made, with a null atom as its
  // value.
  if (text != nullptr && length > 0) {
    atom = Atom_Intern(text, length, 0);
    if (atom == nullptr) return 0;
  }
  ArenaHandle record = NewRecord(store, static_cast<int32_t>(sizeof(ItemBehaviour)), BEHAVIOUR_TEXT, 0, -1);
  if (record == 0) {
    ReleaseAtom(atom);
    return 0;
  }
  Node_Behaviour(store, record)->value = reinterpret_cast<intptr_t>(atom);
  return record;
}

// For a state record the type field holds a mask instead of an event kind, and BEHAVIOUR_MASKED
// tells readers which of the two it is.
ArenaHandle Node_NewStateRecord(ItemStore* store, int32_t mask, intptr_t restyle) {
  ArenaHandle record =
      NewRecord(store, static_cast<int32_t>(sizeof(ItemBehaviour)), BEHAVIOUR_STATE, BEHAVIOUR_MASKED, mask);
  if (record != 0) Node_Behaviour(store, record)->value = restyle;
  return record;
}

int32_t Node_SetStateRecord(ItemStore* store, ArenaHandle item, int32_t mask, intptr_t restyle) {
  ArenaHandle record = Node_FindChildByTag(store, item, 0, BEHAVIOUR_STATE);
  if (record == 0) {
    record = Node_NewStateRecord(store, mask, restyle);
    if (record == 0) return 0;
    Node_AppendItem(store, item, record);
    return 1;
  }
  ItemBehaviour* state = Node_Behaviour(store, record);
  state->type = mask;
  state->value = restyle;
  return 1;
}

// Stores a copy of text under key, or with null text marks the value as pending and keeps
// pendingReference for it. The copy is made before any record is touched, so running out of memory
// returns 0 with the old string intact.
int32_t Node_SetItemString(ItemStore* store, ArenaHandle item, int32_t key, intptr_t pendingReference,
                           const char* text, int32_t length) {
  MemHandle copy = nullptr;
  if (text != nullptr) {
    copy = Str_NewHandle(text, length, 0);
    if (copy == nullptr) return 0;
  }
  ArenaHandle record = Node_FindChildByTagKey(store, item, BEHAVIOUR_KEYED_STRING, key);
  if (record == 0) {
    record = NewRecord(store, static_cast<int32_t>(sizeof(ItemBehaviour)), BEHAVIOUR_KEYED_STRING, 0, key);
    if (record == 0) {
      if (copy != nullptr) Mem_FreeHandle(copy);
      return 0;
    }
    Node_AppendItem(store, item, record);
  }
  ItemBehaviour* entry = Node_Behaviour(store, record);
  // Both forms replace the stored string, so the old copy is freed here, before either branch
  // overwrites the handle.
  if (entry->value != 0) Mem_FreeHandle(reinterpret_cast<MemHandle>(entry->value));
  if (copy != nullptr) {
    entry->flags &= static_cast<uint16_t>(~BEHAVIOUR_VALUE_PENDING);
    entry->second = 0;
    entry->value = reinterpret_cast<intptr_t>(copy);
  } else {
    entry->value = 0;
    entry->flags |= BEHAVIOUR_VALUE_PENDING;
    entry->second = pendingReference;
    // The item is marked as waiting only when there is a reference to resolve; a pending value
    // with reference 0 leaves the item's flags alone.
    if (pendingReference != 0) Node_Item(store, item)->flags |= ITEM_WAITS_FOR_SCRIPT;
  }
  return 1;
}

ArenaHandle Node_NewHandlerRecord(ItemStore* store, int32_t eventKind, const char* name, int32_t length,
                                  intptr_t script, uint16_t flags) {
  Atom atom = nullptr;
  // The name is kept only for event kind 33, so Node_FindHandlerRecord compares names for that
  // kind and goes by the kind number for the rest.
  if (eventKind == 33 && name != nullptr) {
    atom = Atom_Intern(name, length, 0);
    if (atom == nullptr) return 0;
  }
  ArenaHandle record = NewRecord(store, static_cast<int32_t>(sizeof(ItemBehaviour)), BEHAVIOUR_HANDLER,
                                 static_cast<uint16_t>(flags | BEHAVIOUR_VALUE_PENDING), eventKind);
  if (record == 0) {
    ReleaseAtom(atom);
    return 0;
  }
  ItemBehaviour* handler = Node_Behaviour(store, record);
  handler->name = atom;
  handler->second = script;
  return record;
}

// A record matches on script, event kind and capture setting together, plus the name for kind 33,
// so one script can be registered on an item for several events and found separately for each.
ArenaHandle Node_FindHandlerRecord(ItemStore* store, ArenaHandle item, int32_t eventKind, const char* name,
                                   int32_t length, intptr_t script, int32_t capture) {
  for (ArenaHandle record = FirstChild(store, item); record != 0; record = NextSibling(store, record)) {
    ItemBehaviour* handler = Node_Behaviour(store, record);
    if (handler->kind != BEHAVIOUR_HANDLER || handler->second != script) continue;
    if (eventKind == 33) {
      // A missing name on either side counts as no match, so two nameless handlers of this kind
      // are not taken for the same one.
      if (handler->type != 33 || handler->name == nullptr || name == nullptr ||
          !Atom_EqualsBytes(handler->name, name, length)) {
        continue;
      }
    } else if (handler->type != eventKind) {
      continue;
    }
    // Both sides are reduced to yes or no first, since the flag bit and the caller's non-zero
    // value need not be the same number.
    if (((handler->flags & BEHAVIOUR_CAPTURE) != 0) != (capture != 0)) continue;
    return record;
  }
  return 0;
}

// Drops the value made from the old script and returns the record to pending with the new
// reference, the state in which Node_NewHandlerRecord creates it.
void Node_SetHandlerScript(ItemStore* store, ArenaHandle record, intptr_t script) {
  ItemBehaviour* handler = Node_Behaviour(store, record);
  if (handler->value != 0) Mem_FreeHandle(reinterpret_cast<MemHandle>(handler->value));
  handler->value = 0;
  handler->flags |= BEHAVIOUR_VALUE_PENDING;
  handler->second = script;
  TreeNode* links = Links(store, record);
  // A record not yet attached to an item has no parent to mark, and a script of 0 leaves nothing
  // to wait for.
  if (DocItem* parent = Node_Item(store, links->parent); parent != nullptr && script != 0) {
    parent->flags |= ITEM_WAITS_FOR_SCRIPT;
  }
}

// A caller may ask for a size larger than ItemBehaviour to keep its own zeroed data behind the
// common fields; a smaller size is raised to fit them. The optional release function is called
// when the record is released, and is where that data is cleaned up.
ArenaHandle Node_NewCallbackRecord(ItemStore* store, int32_t eventKind, uint16_t flags, BehaviourHandlerFn handler,
                                   BehaviourReleaseFn release, int32_t size) {
  if (size < static_cast<int32_t>(sizeof(ItemBehaviour))) size = static_cast<int32_t>(sizeof(ItemBehaviour));
  ArenaHandle record = NewRecord(store, size, BEHAVIOUR_CALLBACK, flags, eventKind);
  if (record == 0) return 0;
  ItemBehaviour* callback = Node_Behaviour(store, record);
  callback->value = reinterpret_cast<intptr_t>(handler);
  callback->second = reinterpret_cast<intptr_t>(release);
  return record;
}

ArenaHandle Node_NewMarqueeRecord(ItemStore* store, intptr_t marquee) {
  ArenaHandle record =
      NewRecord(store, static_cast<int32_t>(sizeof(ItemBehaviour)), BEHAVIOUR_MARQUEE, BEHAVIOUR_MARQUEE_FLAG, 5);
  if (record != 0) Node_Behaviour(store, record)->value = marquee;
  return record;
}

// Gives back what a record owns according to its kind and leaves the node to whoever frees the
// subtree. Owned fields are zeroed as they go, so releasing the same record again does nothing
// more.
void Node_ReleaseChildRecord(ItemStore* store, ArenaHandle record) {
  ItemBehaviour* behaviour = Node_Behaviour(store, record);
  if (behaviour == nullptr) return;
  ReleaseAtom(behaviour->name);
  behaviour->name = nullptr;
  switch (behaviour->kind) {
    case BEHAVIOUR_LINK:
      ReleaseAtom(reinterpret_cast<Atom>(behaviour->value));
      ReleaseAtom(reinterpret_cast<Atom>(behaviour->second));
      behaviour->value = behaviour->second = 0;
      break;
    case BEHAVIOUR_USEMAP:
    case BEHAVIOUR_TEXT:
      ReleaseAtom(reinterpret_cast<Atom>(behaviour->value));
      behaviour->value = 0;
      if (behaviour->kind == BEHAVIOUR_USEMAP) behaviour->second = 0;
      break;
    case BEHAVIOUR_KEYED_STRING:
    case BEHAVIOUR_HANDLER:
      // Here value is an owned memory handle, while second is just a reference to a script and is
      // dropped without being freed.
      if (behaviour->value != 0) Mem_FreeHandle(reinterpret_cast<MemHandle>(behaviour->value));
      behaviour->value = behaviour->second = 0;
      break;
    case BEHAVIOUR_CALLBACK:
      if (behaviour->second != 0) {
        BehaviourReleaseFn release = reinterpret_cast<BehaviourReleaseFn>(behaviour->second);
        // The pointer is cleared before the call so that a release function which leads back to
        // this record is not run a second time. The record's memory is still valid during the
        // call.
        behaviour->second = 0;
        release(store, behaviour);
      }
      break;
    default:
      break;
  }
}

// Does not look for an entry with the same key, so repeated calls add duplicates;
// Node_SetKeyedEntry is the way to keep one entry per key.
ArenaHandle Node_AddKeyedEntry(ItemStore* store, const char* name, int32_t length, intptr_t key) {
  Atom atom = Atom_Intern(name, length, 0);
  if (atom == nullptr) return 0;
  ArenaHandle entry = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(ImageMapEntry)));
  if (entry == 0) {
    Atom_Release(atom);
    return 0;
  }
  ImageMapEntry* map = static_cast<ImageMapEntry*>(Tree_GetPayload(&store->tree, entry));
  map->name = atom;
  map->key = key;
  Tree_InsertBefore(&store->tree, store->maps, 0, entry);
  return entry;
}

ArenaHandle Node_SetKeyedEntry(ItemStore* store, const char* name, int32_t length, intptr_t key) {
  ArenaHandle entry = Node_FindKeyedEntry(store, key);
  if (entry == 0) return Node_AddKeyedEntry(store, name, length, key);
  // The new name is interned before the old one is released, so on failure the entry keeps its
  // name although 0 is returned.
  Atom atom = Atom_Intern(name, length, 0);
  if (atom == nullptr) return 0;
  ImageMapEntry* map = static_cast<ImageMapEntry*>(Tree_GetPayload(&store->tree, entry));
  ReleaseAtom(map->name);
  map->name = atom;
  return entry;
}

ArenaHandle Node_FindKeyedEntry(ItemStore* store, intptr_t key) {
  for (ArenaHandle entry = FirstChild(store, store->maps); entry != 0; entry = NextSibling(store, entry)) {
    if (static_cast<ImageMapEntry*>(Tree_GetPayload(&store->tree, entry))->key == key) return entry;
  }
  return 0;
}

// Names match without regard to letter case. The search begins after start, so a caller can go on
// past an entry that does not suit it to the next one with the same name.
ArenaHandle Node_FindKeyedEntryByName(ItemStore* store, const char* name, int32_t length, ArenaHandle start) {
  ArenaHandle entry = start != 0 ? NextSibling(store, start) : FirstChild(store, store->maps);
  for (; entry != 0; entry = NextSibling(store, entry)) {
    Atom atom = static_cast<ImageMapEntry*>(Tree_GetPayload(&store->tree, entry))->name;
    if (atom != nullptr && Atom_EqualsBytesNoCase(atom, name, length)) return entry;
  }
  return 0;
}

ArenaHandle Node_FindKeyedEntryByAtom(ItemStore* store, Atom name, ArenaHandle start) {
  if (name == nullptr) return 0;
  return Node_FindKeyedEntryByName(store, Atom_Text(name), Atom_Length(name), start);
}

void Node_RemoveKeyedEntries(ItemStore* store, intptr_t key) {
  // The search starts over after each removal because the entry just found has been freed, and it
  // ends when no entry with this key is left, duplicates included.
  for (ArenaHandle entry = Node_FindKeyedEntry(store, key); entry != 0; entry = Node_FindKeyedEntry(store, key)) {
    ImageMapEntry* map = static_cast<ImageMapEntry*>(Tree_GetPayload(&store->tree, entry));
    ReleaseAtom(map->name);
    map->name = nullptr;
    for (ArenaHandle item = Tree_LastChild(&store->tree, store->items); item != 0;) {
      ArenaHandle previous = Node_ItemListPrev(store, item);
      if (Node_IsImageMapItem(Node_Item(store, item)->flags)) {
        for (ArenaHandle usemap = Node_FindChildByTag(store, item, 0, BEHAVIOUR_USEMAP); usemap != 0;
             usemap = Node_FindChildByTag(store, item, usemap, BEHAVIOUR_USEMAP)) {
          ItemBehaviour* record = Node_Behaviour(store, usemap);
          if (record->second == static_cast<intptr_t>(entry)) {
            // The cached handle must be cleared before the entry is freed, or the usemap record
            // would go on naming a node that is gone. The area items made from the entry go with
            // it.
            record->second = 0;
            Node_RemoveAreaItems(store, item);
            // The item saved as previous may have been one of the area items just removed, so the
            // predecessor is read again before the walk continues.
            previous = Node_ItemListPrev(store, item);
          }
        }
      }
      item = previous;
    }
    // The area records are children of the entry and are freed along with it.
    Tree_FreeSubtree(&store->tree, entry);
  }
}

// Releases the names only and leaves the entries linked; it suits teardown, where the arena is
// destroyed next.
void Node_ReleaseKeyedEntries(ItemStore* store) {
  for (ArenaHandle entry = FirstChild(store, store->maps); entry != 0; entry = NextSibling(store, entry)) {
    ImageMapEntry* map = static_cast<ImageMapEntry*>(Tree_GetPayload(&store->tree, entry));
    ReleaseAtom(map->name);
    map->name = nullptr;
  }
}

// Empties an entry of its area records but keeps the entry, so handles cached in usemap records
// stay valid. Area items already in the item list are not touched.
void Node_ClearAreaRecords(ItemStore* store, ArenaHandle entry) {
  while (ArenaHandle area = FirstChild(store, entry)) Tree_FreeSubtree(&store->tree, area);
}

void Node_FocusPendingTarget(ItemStore* store) {
  ItemFrameState* frame = store->frame;
  if (frame == nullptr || frame->pendingItem == 0) return;
  // Acting on the target ends the search even if the exact serial never turned up, so items
  // created later cannot change the choice.
  frame->pendingSerial = -1;
  if (store->ops != nullptr && store->ops->isFocusFrame != nullptr && store->ops->isFocusFrame(store->context)) {
    // When this frame has the focus, the move is left to the host and focusedItem is not written
    // here; otherwise the code below just records the target.
    if (store->ops->moveFocus != nullptr) store->ops->moveFocus(store->context, frame->pendingItem);
    return;
  }
  // The previous item is updated only on a real change, so a second call with the same target does
  // not overwrite it with the focused item itself.
  if (frame->focusedItem != 0 && frame->focusedItem != frame->pendingItem) {
    frame->previousFocusedItem = frame->focusedItem;
  }
  frame->focusedItem = frame->pendingItem;
}

// An element with a serial gives a range of one. Otherwise the host supplies the serials around it
// and gaps are filled from the document's ends: with neither side known and a known count of 40,
// the result is 0 to 40. Sides that remain unknown are -1.
void Node_GetSerialRange(ItemStore* store, ArenaHandle element, int32_t* first, int32_t* last) {
  int32_t serial = ElementSerial(store, element);
  if (serial >= 0) {
    *first = *last = serial;
    return;
  }
  *first = *last = -1;
  if (store->ops != nullptr && store->ops->serialAround != nullptr) {
    store->ops->serialAround(store->context, element, first, last);
  }
  if (*last < 0 && store->frame != nullptr && store->frame->serialCountKnown) *last = store->frame->serialCount;
  if (*first < 0 && *last >= 0) *first = 0;
}

void Node_CountTabIndex(ItemStore* store) {
  if (store->frame != nullptr) store->frame->positiveTabIndexes++;
  store->tabIndexFirst = 1;
  store->flags |= ITEM_STORE_ORDERS_STALE;
}

// Walks forward over consecutive area items to the image item that follows them. An item that is
// not an area is returned unchanged, and areas with nothing after them give 0.
ArenaHandle Node_AreaImageItem(ItemStore* store, ArenaHandle areaItem) {
  ArenaHandle item = areaItem;
  while (item != 0 && (Node_Item(store, item)->flags & ITEM_AREA) != 0) item = Node_ItemListNext(store, item);
  return item;
}

// Fills four values, so the array needs that much room: the item's own range first, then for an
// area item the range of its image. Whatever does not apply or is unknown stays -1.
void Node_GetItemSerials(ItemStore* store, ArenaHandle item, int32_t* serials) {
  for (int32_t i = 0; i < 4; ++i) serials[i] = -1;
  DocItem* record = Node_Item(store, item);
  if (record == nullptr) return;
  bool area = (record->flags & ITEM_AREA) != 0;
  Node_GetSerialRange(store, record->element, &serials[0], &serials[1]);
  if (area) {
    ArenaHandle image = Node_AreaImageItem(store, item);
    if (image != 0) Node_GetSerialRange(store, Node_Item(store, image)->element, &serials[2], &serials[3]);
  }
}

// Gives the zero-based position of the focused item. The result is also -1 when the focused handle
// is not in the list, and in that case *item still receives the handle.
int32_t Node_FocusedItemIndex(ItemStore* store, ArenaHandle* item) {
  ArenaHandle focused = store->frame != nullptr ? store->frame->focusedItem : 0;
  if (item != nullptr) *item = focused;
  if (focused == 0) return -1;
  int32_t position = 0;
  for (ArenaHandle h = Node_ItemListFirst(store); h != 0; h = Node_ItemListNext(store, h), ++position) {
    if (h == focused) return position;
  }
  return -1;
}

// The inverse of Node_FocusedItemIndex: position 2 is the third item. A negative position or one
// past the end gives 0, since the walk stops when the list runs out.
ArenaHandle Node_ItemAtIndex(ItemStore* store, int32_t position) {
  if (position < 0) return 0;
  ArenaHandle h = Node_ItemListFirst(store);
  for (; h != 0 && position > 0; --position) h = Node_ItemListNext(store, h);
  return h;
}
