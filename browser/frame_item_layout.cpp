// Frame items laid out again and the scroll limits their child frames' content gives them
// (frame_item_views.h). The items are the document handler's frame and frameset records of the
// frame (frame_record_ops.cpp), walked in document order through the handler's record table.
#include "browser/frame_item_views.h"
#include "browser/browser.h"
#include "browser/frames.h"
#include "browser/frame_services.h"
#include "browser/item_store.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_tree.h"
#include "layout/box_position.h"
#include "layout/layout_driver.h"
#include "layout/layout_services.h"
#include "style/html_doc_frames.h"

namespace {

// Layout mode bit of the frame's settings: framesets are laid out as tables, frames inline.
constexpr int32_t LAYOUT_MODE_INLINE_FRAMES = 0x400;

// The record after record in document order (children first), 0 at the end.
ArenaHandle NextInOrder(const HdocFrameRecordOps* ops, FrameRecord* frame, ArenaHandle record) {
  // Pre-order step without a stack. With records A (children B and C) followed by D, the calls
  // give A, B, C, D: C has neither child nor sibling, so the climb reaches A and takes its sibling
  // D.
  const ArenaHandle child = ops->firstChild(frame, record);
  if (child != 0) return child;
  // The climb starts at the record itself, so its own sibling is tried before those of its
  // ancestors. It ends when parentRecord answers 0.
  for (ArenaHandle at = record; at != 0; at = ops->parentRecord(frame, at)) {
    const ArenaHandle next = ops->nextSibling(frame, at);
    if (next != 0) return next;
  }
  return 0;
}

// The frame's layout when it has been laid out (a frame item's box exists only then).
LayoutContext* LaidOut(FrameRecord* frame) {
  return frame != nullptr && View_IsLaidOut(&frame->view) ? &frame->view.layout : nullptr;
}

}  // namespace

int32_t Sub_RelayoutFrameItems(DocItemStore* store, int32_t mark) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  const HdocFrameRecordOps* ops = Hdoc_GetFrameRecordOps();
  LayoutContext* layout = LaidOut(frame);
  // Nothing to lay out counts as success, because 0 is kept for a layout that failed.
  if (layout == nullptr || ops == nullptr) return 1;
  const bool inlineFrames = (frame->settings.words[SET_LAYOUT_MODE] & LAYOUT_MODE_INLINE_FRAMES) != 0;
  for (ArenaHandle record = ops->firstChild(frame, 0); record != 0;) {
    // The successor also goes to Lay_LayoutFrameItem. For a frameset with children it is the first
    // child, not the record after the whole subtree.
    const ArenaHandle next = NextInOrder(ops, frame, record);
    FrameItemFacts facts{};
    if (Frm_FrameItemFacts(frame, record, &facts) && (facts.layout->switches & FRAME_ITEM_READY) != 0) {
      // Copied because the facts' pointers are unpinned: the test after the layout call then does
      // not read through one that may have gone stale.
      const uint32_t switches = facts.layout->switches;
      // A failure leaves the walk at once. Items already passed keep their new layout and their
      // marks, and later ones are untouched.
      if (inlineFrames && (facts.recordFlags & FRAME_REC_FRAMESET) != 0 && Lay_LayoutFrameItem(layout, record, next) == 0)
        return 0;
      if (mark && (switches & FRAME_ITEM_FOLLOWS_CONTENT) != 0) {
        // Looked up after the frameset's layout above, so the box and its position are the current
        // ones.
        const ArenaHandle box = Lay_FrameItemBox(layout, record);
        int32_t x = 0, y = 0;
        if (box != 0) {
          Box_GetDocPosition(layout, box, &x, &y);
          Box_MarkLayoutDirty(layout, box, y);
        }
      }
    }
    record = next;
  }
  return 1;
}

int32_t Sub_UpdateFrameItemScroll(DocItemStore* store, ArenaHandle item, int32_t width, int32_t height) {
  if (store == nullptr || (store->flags & ITEM_STORE_OPEN) == 0) return 0;
  FrameRecord* frame = store->frame;
  FrameItemFacts facts{};
  if (!Frm_FrameItemFacts(frame, item, &facts) || facts.element == 0) return 0;
  LayoutContext* layout = LaidOut(frame);
  // A frame not laid out and an item without a box both end as 0, so one test covers them.
  const ArenaHandle box = layout != nullptr ? Lay_FrameItemBox(layout, item) : 0;
  if (box == 0) return 0;
  int32_t x = 0, y = 0;
  Box_GetDocPosition(layout, box, &x, &y);
  const uint32_t switches = facts.layout->switches;
  // A limit follows the content only where the item's switch for that direction lets it.
  auto limit = [switches](int32_t content, int32_t size, uint32_t grows, uint32_t shrinks) {
    // With a size of 600 and only the grows switch on, a content of 900 gives 900 and a content of
    // 400 gives -1. Equal sizes give -1 whatever the switches are.
    if (content > size && (switches & grows) != 0) return content;
    if (content < size && (switches & shrinks) != 0) return content;
    return -1;
  };
  const int32_t limitX = limit(width, facts.width, FRAME_ITEM_WIDTH_GROWS, FRAME_ITEM_WIDTH_SHRINKS);
  int32_t limitY = limit(height, facts.height, FRAME_ITEM_HEIGHT_GROWS, FRAME_ITEM_HEIGHT_SHRINKS);
  // These override the limit computed from the content. NONE is tested first, which is why it wins
  // when both are set.
  if ((switches & FRAME_ITEM_VLIMIT_NONE) != 0) limitY = -1;
  else if ((switches & FRAME_ITEM_VLIMIT_ZERO) != 0) limitY = 0;
  FrameItemLayoutState* state = facts.layout;
  // Only the limits are compared. A repeated report with the same result does not mark the box
  // again, and a box that merely moved keeps its old stored position.
  if (limitX == state->scrollLimitX && limitY == state->scrollLimitY) return 0;
  state->scrollLimitX = limitX;
  state->scrollLimitY = limitY;
  state->x = x;
  state->y = y;
  Box_MarkLayoutDirty(layout, box, y);
  return 1;
}

void Frm_SetChildContentSize(FrameRecord* child, int32_t width, int32_t height) {
  FrameRecord* parent = child != nullptr ? child->parent : nullptr;
  const ArenaHandle item = Frm_FrameItemOfChild(parent, child);
  // The parent is dereferenced only once an item was found in it. The result is dropped, since a
  // change already shows as the box's dirty mark.
  if (item != 0) Sub_UpdateFrameItemScroll(parent->itemStore, item, width, height);
}

void Sub_SyncEmbeddedViews(DocItemStore* store) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  if (frame == nullptr) return;
  Sub_HideOffscreenFrames(store);
  BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
  // Needs the browser's plug-in table, so a frame without a manager or browser gets only the child
  // view step above.
  if (browser != nullptr) Plg_HideInvisibleInstances(&browser->plugins, frame);
}

ArenaHandle Sub_NextFrameItem(DocItemStore* store, ArenaHandle item) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  const HdocFrameRecordOps* ops = Hdoc_GetFrameRecordOps();
  if (frame == nullptr || ops == nullptr) return 0;
  // No walk state is kept between calls: the links are read from the item given, so a caller that
  // releases items must fetch the successor first.
  return item == 0 ? ops->firstChild(frame, 0) : NextInOrder(ops, frame, item);
}

ArenaHandle Sub_FindFrameItemByLayoutId(DocItemStore* store, ArenaHandle node) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  const HdocFrameRecordOps* ops = Hdoc_GetFrameRecordOps();
  DocumentRecord* document = frame != nullptr ? frame->docSet.current : nullptr;
  // A node of 0 is refused here because it would otherwise match an element whose renderItem is 0.
  if (document == nullptr || ops == nullptr || node == 0) return 0;
  for (ArenaHandle record = ops->firstChild(frame, 0); record != 0; record = NextInOrder(ops, frame, record)) {
    const FrameElementRecord* fields = ops->record(frame, record);
    // A record without an owner element gets no payload and is passed over, and the walk goes on.
    DocElementPayload* payload =
        fields != nullptr && fields->owner != 0 ? Doc_ElementPayload(&document->tree, fields->owner) : nullptr;
    if (payload != nullptr && payload->renderItem == node) return record;
  }
  return 0;
}
