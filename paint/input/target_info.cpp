// Target information: what lies under a point of a frame's view, for the host's queries.
#include <cstring>

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "markup/html/doc_record.h"
#include "markup/items/item_store.h"
#include "paint/forms/form_model.h"
#include "paint/input/element_geometry.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_hooks.h"
#include "paint/painter/hit_test.h"

namespace {

// Node 0 means none and is ruled out before the box is looked up.
bool IsElementNode(LayoutContext* layout, ArenaHandle node) {
  return node != 0 && Box_GetKind(layout, node) == BOX_ELEMENT;
}

// Gives the kind part of TargetInfo.flags; the caller adds the link, focus and ownership bits to
// it later.
uint32_t ClassifyBox(LayoutContext* layout, ArenaHandle box) {
  if (box == 0) return TARGET_OTHER;
  const uint32_t kind = Box_GetKind(layout, box);
  switch (kind) {
    case BOX_EMBEDDED_FRAME: return TARGET_SUBFRAME;
    case BOX_TEXT_RUN:
    case BOX_TEXT_RUN_TRANSFORMED: return TARGET_TEXT;
    case BOX_IMAGE: return TARGET_IMAGE;
    case BOX_FORM_CONTROL: return TARGET_CONTROL;
    case BOX_PLUGIN: return TARGET_EMBED;
    default: return TARGET_OTHER;
  }
}

// The text of every text node under an element, in tree order, as one NUL-terminated block.
MemHandle CollectText(LayoutContext* layout, ArenaHandle element) {
  DocumentRecord* document = layout->document;
  // Text nodes hold no characters themselves, only a start and length within this one block of the
  // document.
  MemHandle source = document != nullptr ? document->tree.text.block : nullptr;
  int64_t total = 0;
  // Runs twice, first to add up the lengths and then to copy, so the tree must not change in
  // between. Runs of 5 and 3 bytes give a total of 8, a block of 9 and the NUL at index 8.
  auto visit = [&](auto&& each) {
    TreeWalker walker;
    Tree_WalkBegin(&walker, element, 1);
    while (!Tree_WalkAtEnd(&walker, element, 0)) {
      ArenaHandle at = 0;
      int32_t phase = 0;
      Tree_WalkNext(&walker, &layout->boxes, &at, &phase);
      if (at == 0) break;
      // Taking only steps with a non-zero phase keeps a node that is reported in both phases from
      // adding its text twice.
      if (phase && Box_GetKind(layout, at) == BOX_TEXT_NODE) {
        const TextNodeBox* text = Box_As<TextNodeBox>(layout, at);
        if (text->textLength > 0) each(text->textStart, text->textLength);
      }
    }
  };
  visit([&](int32_t, int32_t length) { total += length; });
  // The sum is 64-bit, and this limit keeps total + 1 within the int32_t size of the allocation.
  if (total > 0x7ffffff0) return nullptr;
  MemHandle out = Mem_NewHandle(static_cast<int32_t>(total) + 1);
  if (out == nullptr) return nullptr;
  char* bytes = static_cast<char*>(Mem_Lock(out));
  const char* from = source != nullptr ? static_cast<const char*>(Mem_Lock(source)) : nullptr;
  int64_t at = 0;
  visit([&](int32_t start, int32_t length) {
    // Without a source block, spaces keep the result at the length already counted.
    if (from != nullptr) std::memcpy(bytes + at, from + start, static_cast<size_t>(length));
    else std::memset(bytes + at, ' ', static_cast<size_t>(length));
    at += length;
  });
  bytes[at] = '\0';
  if (from != nullptr) Mem_Unlock(source);
  Mem_Unlock(out);
  return out;
}

}  // namespace

// Works from a given item or, when item is 0, from the point. It overwrites out without releasing
// it, so a used TargetInfo must go through Inp_ReleaseTargetInfo first. It returns 1 once a box is
// found, even if no item is.
int32_t Inp_FindTargetFrame(LayoutContext* layout, ArenaHandle item, int32_t x, int32_t y, TargetInfo* out) {
  *out = TargetInfo{};
  if (layout == nullptr || !layout->treeReady) return 0;
  ItemStore* store = Inp_ItemStoreOf(layout);
  ArenaHandle box = 0, element = 0;
  int32_t relX = x, relY = y;
  if (item != 0) {
    element = Inp_ItemNode(layout, item);
    box = Inp_GetGeometryBox(layout, element);
  } else {
    Rect rect{};
    box = Hit_BoxAtPoint(layout, x, y, &rect);
    // Makes the point relative to the box: x 120 in a box starting at 100 gives 20. The map-area
    // search below needs it in this form.
    relX = x - rect.x;
    relY = y - rect.y;
    element = box != 0 ? Inp_GetBoxElement(layout, box, relX, relY, 0) : 0;
  }
  if (box == 0) return 0;
  out->flags = ClassifyBox(layout, box);
  if ((out->flags & TARGET_KIND_MASK) == TARGET_CONTROL) {
    ArenaHandle controlItem = 0;
    out->content[4] = Inp_GetControlBox(layout, element, &controlItem);
    out->content[2] = controlItem != 0 ? Fmod_GetControlKind(layout, controlItem) : 0;
  }
  const InputHostOps* ops = Inp_GetHostOps();
  WindowRecord* window = ops != nullptr && ops->frameWindow != nullptr ? ops->frameWindow(layout->frame) : nullptr;
  // The focused item counts only while this frame is also the window's focused frame.
  const bool focusFrame = window != nullptr && ops->focusedFrame != nullptr && ops->focusedFrame(window) == layout->frame;
  const ArenaHandle focusedItem = store != nullptr && store->frame != nullptr ? store->frame->focusedItem : 0;
  // A query by item ends here and never reports a link address or text.
  if (item != 0) {
    out->item = item;
    if (focusFrame && item == focusedItem) {
      out->flags |= TARGET_FOCUSED;
      out->focused = 1;
    }
    return 1;
  }
  if (store == nullptr) return 1;
  // A link from the element (or the map area under the point) up to the root.
  ArenaHandle textElement = 0;
  const ArenaHandle start = element != 0 ? Inp_FindMapArea(layout, element, relX, relY) : 0;
  // The climb goes on past a match that has no link behaviour, and each further match replaces
  // out->item. With a focusable element inside a link, the link is therefore the one reported. The
  // root itself is not examined.
  for (ArenaHandle node = start; node != 0 && node != layout->boxes.root; node = Box_ParentOf(layout, node)) {
    if (!IsElementNode(layout, node)) continue;
    const ArenaHandle found = Box_As<ElementNodeBox>(layout, node)->itemLink;
    const DocItem* record = found != 0 ? Node_Item(store, found) : nullptr;
    // Map areas are accepted even when their flags do not make them focusable.
    if (record == nullptr || !(Inp_IsFocusableItem(record->flags) || (record->flags & ITEM_AREA_ELEMENT) != 0)) continue;
    out->item = found;
    if ((record->flags & ITEM_LINK_MASK) != 0) {
      out->flags |= TARGET_TEXT_LINK;
      textElement = node;
    }
    if (focusFrame && found == focusedItem) {
      out->flags |= TARGET_FOCUSED;
      out->focused = 1;
    }
    const ArenaHandle link = Node_FindChildByTag(store, found, 0, BEHAVIOUR_LINK);
    if (link != 0) {
      // Borrowed from the behaviour record: TARGET_OWNS_ADDRESS stays clear, so it is not released
      // with the info.
      out->address = reinterpret_cast<Atom>(Node_Behaviour(store, link)->value);
      break;
    }
  }
  if ((out->flags & TARGET_TEXT_LINK) != 0) {
    if (out->address == nullptr) {
      // A link without an address reports the empty string, which the record owns.
      out->address = Atom_Intern("", 0, 0);
      if (out->address != nullptr) out->flags |= TARGET_OWNS_ADDRESS;
    }
    // This block belongs to the caller and may be null if the text is too long or memory runs out.
    out->linkText = CollectText(layout, textElement);
  }
  return 1;
}

// The text is always freed, the address only when the info owns it. Both are then nulled, so a
// second call does nothing.
void Inp_ReleaseTargetInfo(TargetInfo* info) {
  if (info->linkText != nullptr) Mem_FreeHandle(info->linkText);
  if ((info->flags & TARGET_OWNS_ADDRESS) != 0 && info->address != nullptr) Atom_Release(info->address);
  info->linkText = nullptr;
  info->address = nullptr;
}
