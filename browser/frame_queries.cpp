// A frame's document mode, its item's changed mark, and the one-call forwarders to its view and to
// the window's view-host glue.
#include "browser/browser.h"

#include <algorithm>
#include <climits>

#include "browser/frame_events.h"
#include "browser/frame_item_views.h"
#include "browser/host_api.h"
#include "graphics/frame_view.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_services.h"
#include "layout/style_group.h"

int32_t Frm_GetDocMode(FrameRecord* frame) {
  if (frame == nullptr || (frame->flags & FRAME_DOC_OPEN) == 0 || frame->docSet.current == nullptr) return 2;
  // The document tree's mode flags, which the doctype set: quirks, or standards.
  const uint32_t flags = frame->docSet.current->tree.flags;
  if ((flags & DOC_TREE_PARSE_FLAG_B) != 0) return 1;
  if ((flags & DOC_TREE_PARSE_FLAG_A) != 0) return 3;
  return 2;
}

void Frm_MarkItemChanged(FrameRecord* frame, int32_t on) {
  FrameItem* item = frame->elementItem;
  FrameRecord* parent = frame->parent;
  if (item == nullptr || parent == nullptr || parent->itemStore == nullptr || !Sub_StoreRunning(parent->itemStore))
    return;
  if (on) item->flags |= FRAME_ITEM_CHANGED;
  else item->flags &= ~FRAME_ITEM_CHANGED;
}

void Frm_GetViewPosition(FrameRecord* frame, int32_t* x, int32_t* y, int32_t* mode) {
  View_GetPosition(&frame->view, x, y, mode);
}

void Frm_SetViewTarget(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c) {
  View_SetPendingScroll(&frame->view, static_cast<int32_t>(a), static_cast<int32_t>(b), c);
}

void Frm_SetFocusTarget(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c) {
  View_SetFocusTarget(&frame->view, static_cast<int32_t>(a), static_cast<int32_t>(b), c);
}

int32_t Frm_HostQuery(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t* inOut) {
  if (frame->window == nullptr) return 0;
  return Brw_ViewHostCalls()->frameQuery(frame->window->controlGlue, frame->hostViewContext, a, b, inOut);
}

void Frm_HostNotify(FrameRecord* frame, intptr_t a, intptr_t* inOut) {
  if (frame->window != nullptr) Brw_ViewHostCalls()->frameNotify(frame->window->controlGlue, frame->hostViewContext, a, inOut);
}

void Frm_DispatchTargetRecord(const InputTarget* record) {
  if (record == nullptr || record->kind != INPUT_TARGET_CONTROL) return;
  Brw_SendFrameCommand(reinterpret_cast<BrowserInstance*>(record->browser),
                       reinterpret_cast<FrameRecord*>(record->target), record->object);
}

namespace {

// 1 when box is within or is the box within in the frame's render box tree.
bool InsideBox(LayoutContext* layout, ArenaHandle box, ArenaHandle within) {
  for (; box != 0; box = Box_ParentOf(layout, box))
    if (box == within) return true;
  return false;
}

}  // namespace

void Sub_UpdateImageBoxes(FrameRecord* frame, void* withinNode) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  if (store == nullptr) return;
  LayoutContext* layout = View_IsLaidOut(&frame->view) ? &frame->view.layout : nullptr;
  const ArenaHandle within = static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(withinNode));
  // The frame items are the frame's records of its frame and iframe elements, not items of the
  // document's item list.
  for (ArenaHandle record = Sub_NextFrameItem(store, 0); record != 0; record = Sub_NextFrameItem(store, record)) {
    FrameItemFacts facts{};
    if (!Frm_FrameItemFacts(frame, record, &facts) || (*facts.itemFlags & FRAME_ITEM_CHANGED) == 0) continue;
    *facts.itemFlags &= ~static_cast<uint32_t>(FRAME_ITEM_CHANGED);
    if ((*facts.itemFlags & FRAME_ITEM_DISPLAYED) == 0 || facts.child == nullptr || facts.element == 0) continue;
    const ArenaHandle box = layout != nullptr ? Lay_FrameItemBox(layout, record) : 0;
    if (box == 0) {
      // The item is named by its element's layout node, which stays while the element has no box.
      const ArenaHandle node = Frm_ElementBox(frame, facts.element);
      if (node != 0) Sub_InvalidateImage(store, reinterpret_cast<void*>(static_cast<uintptr_t>(node)));
      continue;
    }
    if (within != 0 && !InsideBox(layout, box, within)) continue;
    // The text group of the box's flow holds the laid-out size of the replaced element: the child's
    // view takes it again (the host may have changed it while the frame was active).
    const StyleGroup* text = Box_GetTextStyle(layout, Box_As<ReplacedBox>(layout, box)->flow);
    if (text == nullptr) continue;
    Gfx_FrameResizeView(facts.child, std::max(text->data[SGRP_REPLACED_WIDTH], 0),
                        std::max(text->data[SGRP_REPLACED_HEIGHT], 0));
  }
}

void Frm_GetInlineOrigin(FrameRecord* frame, int32_t* x, int32_t* y) {
  *x = *y = -1;
  const FrameItem* item = frame->elementItem;
  FrameRecord* parent = frame->parent;
  if ((frame->flags & FRAME_INLINE) == 0 || item == nullptr || parent == nullptr) return;
  if (frame->window != nullptr && frame->window->activeFrame == frame) return;
  if (parent->itemStore == nullptr || !Sub_StoreRunning(parent->itemStore)) return;
  if ((item->fixedEdges & FRAME_ITEM_LEFT_FIXED) != 0) *x = item->left;
  if ((item->fixedEdges & FRAME_ITEM_TOP_FIXED) != 0) *y = item->top;
}

int32_t Frm_ClientWidthChanged(FrameRecord* frame) {
  if (!View_NeedsClientRecheck(&frame->view)) return 0;
  int32_t before = 0, height = 0;
  View_GetClientSize(&frame->view, &before, &height);
  View_UpdateClientSize(&frame->view);
  int32_t after = 0;
  View_GetClientSize(&frame->view, &after, &height);
  return after != before ? 1 : 0;
}

namespace {

// The view's visible rectangle in document coordinates grown by a margin on every side, clamped
// to the coordinate range.
Rect GrownViewRect(FrameRecord* frame, int32_t margin) {
  int32_t width = 0, height = 0;
  View_GetClientSize(&frame->view, &width, &height);
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  const int64_t x0 = int64_t{frame->view.scrollX} - margin, y0 = int64_t{frame->view.scrollY} - margin;
  const int64_t x1 = int64_t{frame->view.scrollX} + width + margin, y1 = int64_t{frame->view.scrollY} + height + margin;
  const int32_t left = clamp(x0), top = clamp(y0);
  return {left, top, clamp(x1 - left), clamp(y1 - top)};
}

const WindowSettings& SettingsOf(FrameRecord* frame) {
  return frame->window != nullptr ? frame->window->settings : frame->settings;
}

}  // namespace

void Frm_RepaintDocument(FrameRecord* frame, ArenaHandle resource, int32_t wholeArea) {
  DocItemStore* store = frame->itemStore;
  if (store == nullptr || !Sub_StoreRunning(store)) return;
  const WindowSettings& settings = SettingsOf(frame);
  int32_t margin = settings.words[SET_REPAINT_MARGIN];
  bool bounded = true;
  if (wholeArea) {
    bounded = settings.words[SET_IMAGE_MODE] != 0;
    margin = 0;
  } else if (margin == INT32_MIN) {
    bounded = false;
  } else if (margin < 0) {
    return;
  }
  Rect area = {};
  if (bounded) area = GrownViewRect(frame, margin);
  if (resource != 0) Rgeo_UpdateAnimation(store, resource, bounded ? &area : nullptr, 0);
  else Rgeo_UpdateAnimations(store, bounded ? &area : nullptr, 0);
}

void Frm_UpdateVisibleItems(FrameRecord* frame, ArenaHandle item) {
  DocItemStore* store = frame->itemStore;
  const int32_t margin = SettingsOf(frame).words[SET_IMAGE_MARGIN];
  if (store == nullptr || margin < 0) return;
  const Rect area = GrownViewRect(frame, margin);
  if (item != 0) Rgeo_UpdateItem(store, item, &area);
  else Rgeo_UpdateAllItems(store, &area, 1);
}
