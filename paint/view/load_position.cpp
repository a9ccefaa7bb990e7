// Load-time positioning: the pending scroll, the address fragment, returning to a focus target and
// the test that the load has settled.
#include "paint/view/load_position.h"

#include <algorithm>
#include <cstring>

#include "foundation/heap/mem.h"
#include "layout/block_layout.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/driver_services.h"
#include "layout/line_layout.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_tree.h"
#include "net/load_records.h"
#include "paint/view/view_record.h"

namespace {

// Brings a view to the position it should show once layout allows, and tells when that work is
// done. View_RunPendingScroll is the centre: while VIEW_SCROLL_ARMED is set it goes to the stored
// pendingScroll or, when pendingScroll.y is -1, to the address fragment through
// View_ScrollToFragment and View_ScrollToAnchor. A target that layout cannot reach yet leaves the
// flag set, so a later call tries again. Storing a position does not arm it; View_ArmPendingScroll
// or View_RequestScroll does that. View_CheckLoadSettled reads the same flag and focusTarget to
// tell whether the load must still wait.
const ViewFrameOps* Ops() { return View_GetFrameOps(); }

constexpr uint32_t kStoreFocusHeld = 1u << 29;  // item store flag: the initial focus waits

// Null when the frame calls are missing, which callers treat like a frame without a load.
LoadHandle* CurrentLoad(ViewRecord* view) {
  return Ops() != nullptr && Ops()->currentLoad != nullptr ? Ops()->currentLoad(view->frame) : nullptr;
}

bool LayoutComplete(const ViewRecord* view) { return (view->layout.flags & LAYOUT_COMPLETE) != 0; }

// Without the frame call the answer is 0, which View_ScrollToFragment takes as nothing revealed,
// so it marks the load settled at once.
int32_t RevealFocusedItem(ViewRecord* view) {
  return Ops() != nullptr && Ops()->revealFocusedItem != nullptr ? Ops()->revealFocusedItem(view->frame) : 0;
}

// Whether the current address has a fragment (the handle keeps it escaped; nothing is copied).
bool HasFragment(const LoadHandle* load) { return load != nullptr && load->fragment != nullptr; }

// The element the fragment names among the document's ids and names: its document node, 0 none.
ArenaHandle FindAnchor(LayoutContext* layout, const char* text, int32_t length) {
  // A missing document or an empty tree gives the same 0 as an unknown name, so the caller counts
  // the fragment as resolved and goes to the top.
  DocTree* tree = layout->document != nullptr ? &layout->document->tree : nullptr;
  if (tree == nullptr || tree->root == 0) return 0;
  const NameText key{text, length};
  // The hash table yields the index entry of the text; the search by flags then turns that entry
  // into an element that uses the text as id or name.
  const ArenaHandle entry = Doc_HashLookup(tree, &tree->idNamesExact.table, &key);
  ArenaHandle element = 0;
  if (entry != 0) Doc_FindNodeByFlags(tree, entry, 1, 0, DOC_INDEX_KIND_ID | DOC_INDEX_KIND_NAME, 0, &element);
  return element;
}

// The document y of the anchor's box: 1 with *y (and *fixed when the box lies in a fixed box), 0
// while the box is not placed yet, -1 for a kind that never has a position (resolved in place: a
// fragment waiting for it would keep the load from ever settling).
int32_t AnchorPosition(LayoutContext* layout, ArenaHandle box, int32_t* y, int32_t* fixed) {
  int32_t x = 0;
  *y = 0;
  *fixed = 0;
  // Stays 0 until a box with a finished position is found; 0 after the switch means the caller has
  // to try again later.
  ArenaHandle placed = 0;
  switch (Box_GetKind(layout, box)) {
    case BOX_BLOCK:
      if ((Box_As<BlockBox>(layout, box)->flags & BLOCK_LAID_OUT) != 0) placed = box;
      break;
    case BOX_FLOW:
    case BOX_INLINE_START:
    case BOX_INLINE_SPAN:
    case BOX_LINE_BREAK:
    case BOX_IMAGE:
    case BOX_CANVAS:
    case BOX_FORM_CONTROL:
    case BOX_PLUGIN: {
      // An inline anchor: the top of the line container that holds it, once placed.
      for (ArenaHandle up = Box_ParentOf(layout, box); up != 0; up = Box_ParentOf(layout, up)) {
        const uint32_t kind = Box_GetKind(layout, up);
        if (kind == BOX_LINE_CONTAINER) {
          if ((Box_As<LineContainerBox>(layout, up)->flags & LINE_CONTAINER_PLACED) != 0) placed = up;
          break;
        }
        // A block met before any line container ends the climb with nothing placed, so the anchor
        // is reported as waiting instead of taking the block's position.
        if (kind == BOX_BLOCK) break;
      }
      break;
    }
    default:
      return -1;
  }
  if (placed == 0) return 0;
  const int32_t bits = Box_GetDocPosition(layout, placed, &x, y);
  if (bits < 0) return 0;
  *fixed = (bits & BOX_POS_IN_FIXED) != 0 ? 1 : 0;
  return 1;
}

}  // namespace

void View_SetPendingScroll(ViewRecord* view, int32_t x, int32_t y, intptr_t node) { view->pendingScroll = {x, y, node}; }

// The mode shares the word that View_SetPendingScroll calls node, so each setter overwrites what
// the other stored there.
void View_SetPosition(ViewRecord* view, int32_t x, int32_t y, int32_t mode) { View_SetPendingScroll(view, x, y, mode); }

void View_GetPosition(ViewRecord* view, int32_t* x, int32_t* y, int32_t* mode) {
  intptr_t node = -1;
  View_GetScrollState(view, x, y, &node);
  *mode = static_cast<int32_t>(node);
}

void View_SetFocusTarget(ViewRecord* view, int32_t x, int32_t y, intptr_t item) {
  view->focusTarget = {x, y, item};
  view->revealNode = 0;
}

void View_ArmPendingScroll(ViewRecord* view) {
  // With y at -1 or -2 only an address fragment arms the scroll. Any other y counts as a position,
  // 0 included.
  const bool position = view->pendingScroll.y != -1 && view->pendingScroll.y != -2;
  if (position || HasFragment(CurrentLoad(view))) {
    view->flags |= VIEW_SCROLL_ARMED;
  } else {
    view->flags &= ~VIEW_SCROLL_ARMED;
  }
}

int32_t View_RequestScroll(ViewRecord* view, int32_t x, int32_t y, int32_t absolute, int32_t repaint) {
  // The sums are 64 bits wide so that they cannot overflow: y 2000000000 from scrollY 2000000000
  // ends as INT32_MAX, and y -50 from scrollY 20 ends as 0.
  int64_t tx = x, ty = y;
  if (!absolute) {
    tx += view->scrollX;
    ty += view->scrollY;
  }
  // Both values are at least 0 from here on, so View_RunPendingScroll takes its position branch
  // and not the fragment one. The node word keeps its earlier value.
  view->pendingScroll.x = static_cast<int32_t>(std::clamp<int64_t>(tx, 0, INT32_MAX));
  view->pendingScroll.y = static_cast<int32_t>(std::clamp<int64_t>(ty, 0, INT32_MAX));
  view->flags |= VIEW_SCROLL_ARMED;
  return View_RunPendingScroll(view, repaint);
}

int32_t View_GetScrollState(ViewRecord* view, int32_t* x, int32_t* y, intptr_t* node) {
  // While a scroll is armed the answer is its target, not where the view stands; y can be -1 when
  // a fragment is awaited.
  if ((view->flags & VIEW_SCROLL_ARMED) != 0) {
    *x = view->pendingScroll.x;
    *y = view->pendingScroll.y;
    *node = view->pendingScroll.node;
    return 1;
  }
  *x = view->scrollX;
  *y = view->scrollY;
  *node = (view->flags & VIEW_LOAD_SETTLED) == 0 ? view->pendingScroll.node : -1;
  return 0;
}

void View_GetFocusState(ViewRecord* view, int32_t* x, int32_t* y, intptr_t* item) {
  if (view->focusTarget.item >= 0) {
    *x = view->focusTarget.x;
    *y = view->focusTarget.y;
    *item = view->focusTarget.item;
    return;
  }
  *x = view->scrollX;
  *y = view->scrollY;
  *item = -1;
}

// Limits the saved focus position to the scrollable range, asks View_ComputeRevealShift how far
// that rectangle must shift to show the item, and takes off the current scroll. With a saved y of
// 900, a document 1000 high and a client height of 400, the limit is 600; with no shift and
// scrollY 100, *dy is 500. The view itself is not changed.
int32_t View_ComputeFocusReturnDelta(ViewRecord* view, const Rect* item, int32_t* dx, int32_t* dy) {
  *dx = *dy = 0;
  const Rect document{0, 0, view->documentWidth, view->documentHeight};
  if (!Gfx_RectIntersect(item, &document, nullptr)) return 0;
  // A document smaller than the client area cannot scroll, so the limit is 0 and not negative.
  const int32_t maxX = std::max(view->documentWidth - View_GetClientWidth(view), 0);
  const int32_t maxY = std::max(view->documentHeight - View_GetClientHeight(view), 0);
  const Rect visible{std::min(view->focusTarget.x, maxX), std::min(view->focusTarget.y, maxY), view->layoutWidth,
                     view->layoutHeight};
  int32_t sx = 0, sy = 0;
  View_ComputeRevealShift(item, &visible, &sx, &sy);
  const int64_t ddx = static_cast<int64_t>(visible.x) - sx - view->scrollX;
  const int64_t ddy = static_cast<int64_t>(visible.y) - sy - view->scrollY;
  *dx = static_cast<int32_t>(std::clamp<int64_t>(ddx, INT32_MIN, INT32_MAX));
  *dy = static_cast<int32_t>(std::clamp<int64_t>(ddy, INT32_MIN, INT32_MAX));
  return 1;
}

int32_t View_RunPendingScroll(ViewRecord* view, int32_t repaint) {
  int32_t scrolled = 0;
  if ((view->flags & VIEW_SCROLL_ARMED) != 0) {
    if (view->pendingScroll.y != -1) {
      // The scroll waits until its target is within reach: a document 1500 high in a client height
      // of 600 has room 900, so y 1000 waits while y 900 runs. A complete layout ends the wait
      // even for a target beyond the room.
      const int64_t room = static_cast<int64_t>(view->documentHeight) - View_GetClientHeight(view);
      if (room >= view->pendingScroll.y || LayoutComplete(view)) {
        scrolled = View_ScrollTo(view, view->pendingScroll.x, view->pendingScroll.y, repaint);
        view->flags &= ~VIEW_SCROLL_ARMED;
        RevealFocusedItem(view);
      }
    } else {
      scrolled = View_ScrollToFragment(view, repaint);
    }
    // A flag still set means the target has to be tried again and must be kept. Once it is clear
    // the targets are dropped, but pendingScroll.node stays, because View_GetScrollState reports
    // it until the load is settled.
    if ((view->flags & VIEW_SCROLL_ARMED) == 0) {
      view->revealNode = 0;
      view->pendingScroll.x = view->pendingScroll.y = -1;
      view->focusTarget = {-1, -1, -1};
    }
  }
  return scrolled;
}

int32_t View_ScrollToAnchor(ViewRecord* view, int32_t repaint, int32_t* resolved, ArenaHandle* element) {
  *resolved = 0;
  *element = 0;
  LayoutContext* layout = &view->layout;
  LoadHandle* load = CurrentLoad(view);
  if ((view->flags & VIEW_LAID_OUT) == 0 || !LayoutComplete(view) || !HasFragment(load)) return 0;
  // The unescaped copy is this call's own; without memory for it the fragment waits, armed, for a
  // later pass.
  MemHandle fragment = Req_GetHandleFragment(load);
  if (fragment == nullptr) return 0;
  const char* bytes = static_cast<const char*>(Mem_Lock(fragment));
  const size_t size = static_cast<size_t>(Mem_GetHandleSize(fragment));
  // The length stops at the size of the handle even if the text has no terminating zero.
  size_t length = bytes != nullptr ? strnlen(bytes, size) : 0;
  // The text "#top" is looked up as "top"; text without the sign is looked up whole.
  size_t start = length > 0 && bytes[0] == '#' ? 1 : 0;
  const ArenaHandle anchor =
      FindAnchor(layout, bytes + start, static_cast<int32_t>(std::min<size_t>(length - start, INT32_MAX)));
  Mem_Unlock(fragment);
  // The anchor is a node handle and does not point into the text, so the copy can go before the
  // anchor is used.
  Mem_FreeHandle(fragment);
  // A fragment that names nothing takes the view to the top and counts as resolved, so the load
  // does not wait for it.
  if (anchor == 0) {
    *resolved = 1;
    return view->scrollX != 0 || view->scrollY != 0 ? View_ScrollTo(view, 0, 0, repaint) : 0;
  }
  // The element's layout node, made once layout reached it, leads to its principal box.
  const DocElementPayload* payload = Doc_ElementPayload(&layout->document->tree, anchor);
  const ArenaHandle node = payload != nullptr && layout->treeReady && Box_IsKind(layout, payload->renderItem, BOX_ELEMENT)
                               ? payload->renderItem
                               : 0;
  const ArenaHandle box = node != 0 ? Box_GetElementBox(layout, node) : 0;
  // Layout is complete here, so an element without a box is not waited for; the view stays where
  // it is.
  if (box == 0) {
    *resolved = 1;
    return 0;
  }
  int32_t y = 0, fixed = 0;
  const int32_t known = AnchorPosition(layout, box, &y, &fixed);
  if (known == 0) return 0;
  *resolved = 1;
  // *element is still 0 here, so the caller focuses nothing.
  if (known < 0) return 0;
  // An image takes the focus of the element around it (the link it sits in).
  *element = anchor;
  if (Box_GetKind(layout, box) == BOX_IMAGE && layout->document != nullptr) {
    const ArenaHandle parent = Tree_GetNode(&layout->document->tree, anchor)->parent;
    if (parent != 0 && parent != layout->document->tree.root) *element = parent;
  }
  // A fixed box does not move with the document, so scrolling would not bring the anchor nearer.
  if (fixed || y == view->scrollY) return 0;
  return View_ScrollTo(view, view->scrollX, y, repaint);
}

int32_t View_ScrollToFragment(ViewRecord* view, int32_t repaint) {
  // Arming here serves callers that have not armed the scroll themselves, such as
  // View_PositionAfterLoad.
  view->flags |= VIEW_SCROLL_ARMED;
  int32_t resolved = 0;
  ArenaHandle element = 0;
  const int32_t result = View_ScrollToAnchor(view, repaint, &resolved, &element);
  if (!resolved) return result;
  // The settled flag is set again below only when the element took the focus or no focused item
  // was revealed. Otherwise View_CheckLoadSettled decides later.
  view->flags &= ~(VIEW_SCROLL_ARMED | VIEW_LOAD_SETTLED);
  const bool focusAllowed = view->settings == nullptr || (view->settings->flags & VIEW_SETTING_NO_FRAGMENT_FOCUS) == 0;
  if (element != 0 && focusAllowed && Ops() != nullptr && Ops()->focusElement != nullptr &&
      Ops()->focusElement(view->frame, element)) {
    view->flags |= VIEW_LOAD_SETTLED;
    return result;
  }
  if (!RevealFocusedItem(view)) view->flags |= VIEW_LOAD_SETTLED;
  return result;
}

int32_t View_PositionAfterLoad(ViewRecord* view, int32_t savedPosition, int32_t repaint) {
  const int32_t scrolled = savedPosition ? View_RunPendingScroll(view, repaint) : View_ScrollToFragment(view, repaint);
  // With a layout still pending the test is left to View_Layout, which makes it after that pass.
  if ((view->flags & (VIEW_LAYOUT_PENDING | VIEW_LOAD_SETTLED)) == 0 && View_CheckLoadSettled(view))
    view->flags |= VIEW_LOAD_SETTLED;
  return scrolled;
}

int32_t View_CheckLoadSettled(ViewRecord* view) {
  if (CurrentLoad(view) == nullptr) return 1;
  const uint32_t window = Ops() != nullptr && Ops()->layoutWindowFlags != nullptr ? Ops()->layoutWindowFlags(view->frame) : 0;
  if ((window & LAYOUT_WINDOW_HOLD) != 0) return 1;
  LayoutContext* layout = &view->layout;
  if (!layout->treeReady || layout->rootLayer == 0 || Box_GetKind(layout, layout->rootLayer) != BOX_LAYER_POSITIONED)
    return 1;
  // The early returns above are states with nothing to wait for; from here on an armed scroll or a
  // held focus target keeps the load open.
  if ((view->flags & VIEW_SCROLL_ARMED) != 0 || view->focusTarget.item >= 0) return 0;
  if (Ops() != nullptr && Ops()->refreshPendingItems != nullptr) Ops()->refreshPendingItems(view->frame);
  const uint32_t store = Ops() != nullptr && Ops()->itemStoreFlags != nullptr ? Ops()->itemStoreFlags(view->frame) : 0;
  if ((store & kStoreFocusHeld) != 0) return 0;
  return 1;
}
