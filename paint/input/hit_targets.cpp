// Hit targets, element lookups and focus rectangles.
#include "paint/input/hit_targets.h"

#include <algorithm>

#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/style_group.h"
#include "markup/items/item_geometry.h"
#include "markup/html/doc_record.h"
#include "markup/items/item_store.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "paint/forms/form_model.h"
#include "paint/input/input_hooks.h"

namespace {

// Checks the kind before reading the record, so callers can pass a flow link straight from a box
// and get 0 when it is empty or leads elsewhere.
ArenaHandle FlowElement(LayoutContext* layout, ArenaHandle flow) {
  if (flow == 0 || Box_GetKind(layout, flow) != BOX_FLOW) return 0;
  return Box_As<FlowBox>(layout, flow)->element;
}

bool IsElementNode(LayoutContext* layout, ArenaHandle node) {
  return node != 0 && Box_GetKind(layout, node) == BOX_ELEMENT;
}

}  // namespace

// All the bits under the mask have to match, so the mask can ask for some bits to be set and
// others to be clear.
bool Inp_IsFocusableItem(uint32_t flags) { return (flags & INP_ITEM_FOCUSABLE_MASK) == INP_ITEM_FOCUSABLE_VALUE; }

// Null when there is no layout or frame, or when the host gave no store hook. Callers have to test
// for it before looking up items.
ItemStore* Inp_ItemStoreOf(LayoutContext* layout) {
  const InputHostOps* ops = Inp_GetHostOps();
  if (layout == nullptr || layout->frame == nullptr || ops == nullptr || ops->itemStore == nullptr) return nullptr;
  return ops->itemStore(layout->frame);
}

ArenaHandle Inp_NodeItem(LayoutContext* layout, ArenaHandle node) {
  // Returns 0 until the tree is ready, which looks the same to callers as an element without an
  // item.
  if (layout == nullptr || !layout->treeReady || !IsElementNode(layout, node)) return 0;
  return Box_As<ElementNodeBox>(layout, node)->itemLink;
}

// The way back from Inp_NodeItem: the item's record names its layout node. It gives 0 when there
// is no store or no such item.
ArenaHandle Inp_ItemNode(LayoutContext* layout, ArenaHandle item) {
  ItemStore* store = Inp_ItemStoreOf(layout);
  const DocItem* record = store != nullptr ? Node_Item(store, item) : nullptr;
  return record != nullptr ? record->box : 0;
}

// Maps a box that was hit to the element it belongs to, following the link that its kind provides.
// The point and useMap matter for images alone, where an area of the image's map may take the
// place of the image.
ArenaHandle Inp_GetBoxElement(LayoutContext* layout, ArenaHandle box, int32_t x, int32_t y, int32_t useMap) {
  if (layout == nullptr || box == 0) return 0;
  switch (Box_GetKind(layout, box)) {
    case BOX_EMBEDDED_FRAME:
    case BOX_CANVAS:
    case BOX_FORM_CONTROL:
    case BOX_PLUGIN:
      return FlowElement(layout, Box_As<ReplacedBox>(layout, box)->flow);
    case BOX_IMAGE: {
      const ArenaHandle element = FlowElement(layout, Box_As<ReplacedBox>(layout, box)->flow);
      return useMap ? Inp_FindMapArea(layout, element, x, y) : element;
    }
    case BOX_INLINE_START:
    case BOX_INLINE_END:
      return FlowElement(layout, Box_As<InlineMarkBox>(layout, box)->flow);
    case BOX_INLINE_SPAN:
      return FlowElement(layout, Box_As<InlineSpanBox>(layout, box)->flow);
    // A tail has no flow link that is used here, so its element is reached through the closing
    // mark it points to.
    case BOX_INLINE_TAIL: {
      const ArenaHandle end = Box_As<InlineTailBox>(layout, box)->endMark;
      return end != 0 ? FlowElement(layout, Box_As<InlineMarkBox>(layout, end)->flow) : 0;
    }
    case BOX_BLOCK:
      return Box_As<BlockBox>(layout, box)->element;
    case BOX_TEXT_RUN:
    // A run names no element itself. Its parent has to be a text holder, whose flow then leads to
    // the element.
    case BOX_TEXT_RUN_TRANSFORMED: {
      const ArenaHandle holder = Box_ParentOf(layout, box);
      return Box_IsTextHolder(layout, holder) ? FlowElement(layout, Box_As<TextHolderBox>(layout, holder)->flow) : 0;
    }
    // The wrapper belongs to the box around it, so the question passes up to the parent. Map
    // lookup is switched off on the way.
    case BOX_MARQUEE:
    case BOX_SCROLL:
      return Inp_GetBoxElement(layout, Box_ParentOf(layout, box), x, y, 0);
    default:
      return 0;
  }
}

// Each step that finds nothing falls back to the given element, so a click beside the areas, or on
// an image without a map, still goes to the image.
ArenaHandle Inp_FindMapArea(LayoutContext* layout, ArenaHandle element, int32_t x, int32_t y) {
  ItemStore* store = Inp_ItemStoreOf(layout);
  const ArenaHandle item = Inp_NodeItem(layout, element);
  if (store == nullptr || item == 0) return element;
  const DocItem* record = Node_Item(store, item);
  if (record == nullptr || !Node_IsImageMapItem(record->flags)) return element;
  const ArenaHandle entry = Node_ImageMapEntryOf(store, item);
  if (entry == 0) return element;
  // The hit is an area record of the map: its area element's box takes the event.
  const ArenaHandle area = Node_FindAreaAt(store, entry, x, y, item);
  const AreaRecord* hit = area != 0 ? static_cast<const AreaRecord*>(Tree_GetPayload(&store->tree, area)) : nullptr;
  // An area without a box cannot receive the event, so the image keeps it.
  return hit != nullptr && hit->box != 0 ? hit->box : element;
}

namespace {

// The option of a select element that the host names: the index-th option element below it in
// document order (options in groups counted too) for an index of 0 or more, else the option whose
// document node is the handle. 0 when there is no such option.
ArenaHandle FindSelectOption(DocTree* tree, ArenaHandle select, int32_t index, intptr_t handle) {
  int32_t seen = 0;
  // Walks the tree in document order using its links alone, without a stack or recursion.
  ArenaHandle node = Tree_GetNode(tree, select)->firstChild;
  while (node != 0) {
    if (Doc_NodeKind(tree, node) == DOC_KIND_ELEMENT && Doc_NodeElementId(tree, node) == ELEMENT_OPTION) {
      // The counter moves on options only, so index 2 means the third option however the options
      // are grouped. With a negative index the counter is not used and the handle is compared.
      if (index >= 0 ? seen++ == index : static_cast<intptr_t>(node) == handle) return node;
    }
    if (const ArenaHandle child = Tree_GetNode(tree, node)->firstChild) {
      node = child;
      continue;
    }
    // Climbs from the end of a branch to the nearest ancestor with a next sibling. With a group
    // holding a and b followed by c, it goes from b up to the group and on to c. Stopping at the
    // select keeps the search from running into the rest of the document.
    while (node != 0 && node != select && Tree_GetNode(tree, node)->nextSibling == 0)
      node = Tree_GetNode(tree, node)->parent;
    node = node != 0 && node != select ? Tree_GetNode(tree, node)->nextSibling : 0;
  }
  return 0;
}

}  // namespace

ArenaHandle Inp_GetItemTarget(LayoutContext* layout, ArenaHandle item, int32_t optionIndex, intptr_t optionHandle,
                              ArenaHandle* box, ArenaHandle* boxWord, int32_t* disabled) {
  // The outputs that were asked for are cleared before the first return, so they hold 0 whenever
  // no target is found, apart from the disabled state set below.
  if (box != nullptr) *box = 0;
  if (boxWord != nullptr) *boxWord = 0;
  if (disabled != nullptr) *disabled = 0;
  if (item == 0) return 0;
  // Answered from the item itself before its node is looked up, so it is filled in even when the
  // function returns 0, and it describes the list rather than a chosen option.
  if (disabled != nullptr) *disabled = Fmod_IsItemDisabled(layout, item);
  ArenaHandle node = Inp_ItemNode(layout, item);
  if (!IsElementNode(layout, node)) return 0;
  // A select's option named by index, else by handle, stands in for the list when it is laid out;
  // options drawn by the list's control have no layout node of their own, and the list keeps the
  // event then (it carries the index or handle on).
  ItemStore* store = Inp_ItemStoreOf(layout);
  const DocItem* record = store != nullptr ? Node_Item(store, item) : nullptr;
  DocTree* tree = layout->document != nullptr ? &layout->document->tree : nullptr;
  // The redirection needs an option to be named and the item's document element to be a select. In
  // other cases the item's own node stays the target.
  if ((optionIndex >= 0 || optionHandle != 0) && record != nullptr && tree != nullptr && record->element != 0 &&
      Doc_NodeKind(tree, record->element) == DOC_KIND_ELEMENT &&
      Doc_NodeElementId(tree, record->element) == ELEMENT_SELECT) {
    const ArenaHandle option = FindSelectOption(tree, record->element, optionIndex, optionHandle);
    const DocElementPayload* payload = option != 0 ? Doc_ElementPayload(tree, option) : nullptr;
    // The list's node is replaced when the option has a layout element. A missing option or one
    // without such a node leaves node as it was.
    if (payload != nullptr && IsElementNode(layout, payload->renderItem)) node = payload->renderItem;
  }
  // Read after the redirection, so box and boxWord describe the option when one took over.
  const ArenaHandle principal = Box_As<ElementNodeBox>(layout, node)->principalBox;
  if (box != nullptr) *box = principal;
  // A block has no inline box to report, so boxWord stays 0 for it.
  if (boxWord != nullptr && principal != 0 && Box_GetKind(layout, principal) == BOX_FLOW)
    *boxWord = Box_As<FlowBox>(layout, principal)->inlineBox;
  return node;
}

// Keys belong to this layout when its frame holds the window's focus; otherwise the answer is 0.
// Within the focused frame the focused item's node takes them.
ArenaHandle Inp_GetKeyTarget(LayoutContext* layout) {
  const InputHostOps* ops = Inp_GetHostOps();
  if (layout == nullptr || ops == nullptr || ops->frameWindow == nullptr || ops->focusedFrame == nullptr) return 0;
  WindowRecord* window = ops->frameWindow(layout->frame);
  if (window == nullptr || ops->focusedFrame(window) != layout->frame) return 0;
  ItemStore* store = Inp_ItemStoreOf(layout);
  if (store != nullptr && store->frame != nullptr) {
    const DocItem* focused = Node_Item(store, store->frame->focusedItem);
    // A detached item may still be recorded as focused, so its flag is checked before its box is
    // used.
    if (focused != nullptr && (focused->flags & INP_ITEM_DETACHED) == 0 && focused->box != 0) return focused->box;
  }
  // With no usable focused item the root element receives the keys.
  return layout->rootElement;
}

// Finds the item to focus for a hit. When target differs from element it is an area of the
// element's image map; otherwise the nearest focusable item at or above the element is taken.
ArenaHandle Inp_GetFocusTarget(LayoutContext* layout, ArenaHandle element, ArenaHandle target) {
  if (element == 0 || target == 0) return 0;
  ItemStore* store = Inp_ItemStoreOf(layout);
  if (store == nullptr) return 0;
  if (element != target) {
    // The target is an area of the element's map: the area's own item, found among the items that
    // precede the image's.
    for (ArenaHandle item = Node_ItemListPrev(store, Inp_NodeItem(layout, element)); item != 0;
         item = Node_ItemListPrev(store, item)) {
      const DocItem* record = Node_Item(store, item);
      // The areas are expected in one unbroken row before the image, as in area, area, image. The
      // first other item ends the row, so areas further back are not considered.
      if ((record->flags & ITEM_AREA) == 0) break;
      if (record->box == target) return item;
    }
    return 0;
  }
  // The root element is not tried, so a hit outside any focusable item gives 0.
  for (ArenaHandle node = element; node != 0 && node != layout->rootElement; node = Box_ParentOf(layout, node)) {
    if (!IsElementNode(layout, node)) continue;
    const ArenaHandle item = Box_As<ElementNodeBox>(layout, node)->itemLink;
    if (item == 0) continue;
    // An item the store has not measured since it was made (a link made after the layout) is
    // measured now: until then its pending bit keeps it from taking the focus.
    if ((Node_Item(store, item)->flags & ITEM_RECT_EMPTY) != 0) Node_UpdateItemRect(store, item);
    // The record is read again because the measurement above may have changed the flags that are
    // tested next.
    const DocItem* record = Node_Item(store, item);
    // An item that cannot take the focus does not end the climb, so a focusable one around it can
    // still be found.
    if (record != nullptr && Inp_IsFocusableItem(record->flags)) return item;
  }
  return 0;
}

// Returns the form model's control for an element drawn as a replaced box in a flow, or 0. The
// item output is filled only together with a control, so a nonzero item means that both were
// found.
intptr_t Inp_GetControlBox(LayoutContext* layout, ArenaHandle element, ArenaHandle* item) {
  if (item != nullptr) *item = 0;
  if (!IsElementNode(layout, element)) return 0;
  const ArenaHandle principal = Box_As<ElementNodeBox>(layout, element)->principalBox;
  if (principal == 0 || Box_GetKind(layout, principal) != BOX_FLOW) return 0;
  const ArenaHandle replaced = Box_As<FlowBox>(layout, principal)->inlineBox;
  if (replaced == 0) return 0;
  const uint32_t kind = Box_GetKind(layout, replaced);
  // An image box is let through as well, but it still needs a control registered for its item
  // further down.
  if (kind != BOX_FORM_CONTROL && kind != BOX_IMAGE) return 0;
  const ArenaHandle controlItem = Inp_NodeItem(layout, element);
  if (controlItem == 0) return 0;
  const intptr_t control = Fmod_GetItemControl(layout, controlItem);
  if (control == 0) return 0;
  if (item != nullptr) *item = controlItem;
  return control;
}

ArenaHandle Inp_GetButtonItem(LayoutContext* layout, ArenaHandle node) {
  ItemStore* store = Inp_ItemStoreOf(layout);
  // The layout is tested after the store lookup, which accepts a null layout itself.
  if (layout == nullptr || layout->document == nullptr || store == nullptr) return 0;
  // Climbs from the node, so a hit on text or an image inside a button finds the button. The
  // innermost one wins, and the root of the box tree is not examined.
  for (; node != 0 && node != layout->boxes.root; node = Box_ParentOf(layout, node)) {
    if (!IsElementNode(layout, node)) continue;
    const ArenaHandle item = Box_As<ElementNodeBox>(layout, node)->itemLink;
    const DocItem* record = item != 0 ? Node_Item(store, item) : nullptr;
    // Items with no document element cannot be identified as a button, so the climb passes over
    // them.
    if (record == nullptr || record->element == 0) continue;
    if (Doc_NodeElementId(&layout->document->tree, record->element) == ELEMENT_BUTTON) return item;
  }
  return 0;
}

namespace {

// The content-bearing and block-level bits a node's principal box gives its item.
uint32_t BoxItemBits(LayoutContext* layout, ArenaHandle node) {
  // The node has to be an element, because its record is read here without a check. Both callers
  // make sure of that first.
  const ArenaHandle box = Box_As<ElementNodeBox>(layout, node)->principalBox;
  if (box == 0) return 0;
  const uint32_t kind = Box_GetKind(layout, box);
  // A block gets both bits and replaced content in a flow gets ITEM_SUBTREE_RECT alone. A plain
  // inline element ends at 0 and has neither.
  if (kind == BOX_BLOCK) return ITEM_SUBTREE_RECT | ITEM_BLOCK_BOX;
  if (kind == BOX_FLOW && Box_As<FlowBox>(layout, box)->inlineBox != 0) {
    const uint32_t replaced = Box_GetKind(layout, Box_As<FlowBox>(layout, box)->inlineBox);
    if (replaced == BOX_EMBEDDED_FRAME || (replaced >= BOX_IMAGE && replaced <= BOX_PLUGIN)) return ITEM_SUBTREE_RECT;
  }
  return 0;
}

}  // namespace

ArenaHandle Inp_UpdateBoxItemFlags(LayoutContext* layout, ArenaHandle node) {
  ItemStore* store = Inp_ItemStoreOf(layout);
  const ArenaHandle item = Inp_NodeItem(layout, node);
  DocItem* record = store != nullptr && item != 0 ? Node_Item(store, item) : nullptr;
  if (record == nullptr) return 0;
  const uint32_t bits = BoxItemBits(layout, node);
  // Both bits are cleared before the new ones go in, so an element that turned from a block into
  // an inline loses its old ones. The other flags are kept.
  record->flags = (record->flags & ~(ITEM_SUBTREE_RECT | ITEM_BLOCK_BOX)) | bits;
  // A detached item comes back into use here. It is marked as pending at the same time, because
  // its old rectangle may no longer fit, and Inp_GetFocusTarget then measures it before testing
  // it.
  if ((record->flags & INP_ITEM_DETACHED) != 0) record->flags = (record->flags & ~INP_ITEM_DETACHED) | ITEM_RECT_EMPTY;
  return item;
}

ArenaHandle Inp_EnsureBoxItem(LayoutContext* layout, ArenaHandle node, ArenaHandle docNode) {
  if (!IsElementNode(layout, node)) return 0;
  // An element that already has an item keeps it and has its flags refreshed, so repeated calls do
  // not create duplicates.
  if (Inp_NodeItem(layout, node) != 0) return Inp_UpdateBoxItemFlags(layout, node);
  ItemStore* store = Inp_ItemStoreOf(layout);
  if (store == nullptr) return 0;
  const uint32_t bits = BoxItemBits(layout, node);
  // A new item starts out pending, with no rectangle until the store measures it.
  const ArenaHandle item = Node_NewItem(store, node, docNode, ITEM_RECT_EMPTY | bits);
  if (item == 0) return 0;
  // Ties the node to its item. Without this link Inp_NodeItem would not find it, and the next call
  // would make a second item for the same node.
  Box_As<ElementNodeBox>(layout, node)->itemLink = item;
  return item;
}

// Collects what is needed to place a focus ring: the item, its ring width, its node, the box to
// outline and, on request, the layer around that box. The record is zeroed first, so an early
// return leaves it empty.
void Inp_GetFocusRect(LayoutContext* layout, ArenaHandle item, int32_t wantLayer, FocusRecord* out) {
  *out = FocusRecord{};
  if (layout == nullptr || !layout->treeReady || layout->rootElement == 0 || layout->rootLayer == 0) return;
  ItemStore* store = Inp_ItemStoreOf(layout);
  if (store == nullptr) return;
  // An item of 0 asks for the focused one, which is used only while this layout's frame has its
  // window's focus.
  if (item == 0) {
    const InputHostOps* ops = Inp_GetHostOps();
    WindowRecord* window = ops != nullptr && ops->frameWindow != nullptr ? ops->frameWindow(layout->frame) : nullptr;
    if (window == nullptr || ops->focusedFrame == nullptr || ops->focusedFrame(window) != layout->frame) return;
    item = store->frame != nullptr ? store->frame->focusedItem : 0;
  }
  const DocItem* record = Node_Item(store, item);
  if (record == nullptr) return;
  // A pending (not yet evaluated) or detached item has no rectangle.
  if ((record->flags & (ITEM_RECT_EMPTY | INP_ITEM_DETACHED)) != 0 && record->kind == ITEM_KIND_BOX) return;
  out->item = item;
  out->ringWidth = Fmod_GetFocusRingWidth(layout, item);
  const ArenaHandle node = record->box;
  // The item and ring width are already filled in by now, so the record is cleared again to keep
  // callers from seeing half an answer.
  if (!IsElementNode(layout, node)) {
    *out = FocusRecord{};
    return;
  }
  out->node = node;
  ArenaHandle box = Box_As<ElementNodeBox>(layout, node)->principalBox;
  if (box == 0) {
    *out = FocusRecord{};
    return;
  }
  // For replaced content in a flow the parent of the replaced box is taken. A flow without it
  // stays the box itself.
  if (Box_GetKind(layout, box) == BOX_FLOW) {
    const ArenaHandle replaced = Box_As<FlowBox>(layout, box)->inlineBox;
    if (replaced != 0) box = Box_ParentOf(layout, replaced);
  }
  out->box = box;
  if (wantLayer) {
    // The search starts at the box itself and takes the nearest layer going up. The range test
    // relies on the layer kinds being consecutive, and layer stays 0 when none is met.
    for (ArenaHandle up = box; up != 0; up = Box_ParentOf(layout, up)) {
      if (Box_GetKind(layout, up) >= BOX_LAYER_POSITIONED && Box_GetKind(layout, up) <= BOX_LAYER_INLINE) {
        out->layer = up;
        break;
      }
    }
  }
}

// Cuts the caller's rectangle down to the area inside a block's borders, then by shrink on all
// sides. A 100x40 rectangle at 0, 0 with borders of 2 becomes 96x36 at 2, 2, and a shrink of 3
// makes it 90x30 at 5, 5.
void Inp_GetFocusBoxRect(LayoutContext* layout, ArenaHandle box, int32_t shrink, Rect* rect) {
  int32_t top = 0, right = 0, bottom = 0, left = 0;
  if (layout != nullptr && box != 0 && Box_GetKind(layout, box) == BOX_BLOCK &&
      Box_As<BlockBox>(layout, box)->boxGroup != 0) {
    const StyleGroup* sizes = Box_GetBlockStyle(layout, box);
    // The four border widths lie one after another as top, right, bottom and left. Boxes that are
    // not blocks, or have no box group, keep zero widths.
    top = sizes->data[SGRP_BORDER_TOP];
    right = sizes->data[SGRP_BORDER_TOP + 1];
    bottom = sizes->data[SGRP_BORDER_TOP + 2];
    left = sizes->data[SGRP_BORDER_TOP + 3];
  }
  rect->x += left;
  rect->y += top;
  // Borders wider than the rectangle leave a size of 0 rather than a negative one, which the
  // halving below depends on.
  rect->width = std::max(0, rect->width - left - right);
  rect->height = std::max(0, rect->height - top - bottom);
  if (shrink >= 1) {
    // Limited to half the size so that the two sides do not cross: a width of 5 with a shrink of 4
    // moves in by 2 and keeps a width of 1.
    const int32_t dx = std::min(shrink, rect->width / 2);
    const int32_t dy = std::min(shrink, rect->height / 2);
    rect->x += dx;
    rect->y += dy;
    rect->width -= 2 * dx;
    rect->height -= 2 * dy;
  }
}

