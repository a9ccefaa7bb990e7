/*
 * Holds the single installed host table and wraps its entries for the focus mover's files. The
 * frame and window lookups answer null, or 0 for flags, when the table, the argument or the entry
 * is missing, so a walk over frames simply ends there. The item tests build on them, going from
 * frame to item store and from handle to record. Only the table's pointer is kept, so the table
 * must outlive its use here.
 */
#include "paint/nav/focus_host.h"

#include "paint/nav/focus_common.h"
#include "paint/view/view_record.h"

namespace {
const FocusHostOps* g_focusHost = nullptr;
}  // namespace

void Nav_SetFocusHostOps(const FocusHostOps* ops) { g_focusHost = ops; }
const FocusHostOps* Nav_GetFocusHostOps() { return g_focusHost; }

namespace focusnav {

ItemStore* StoreOf(FrameRecord* frame) {
  const FocusHostOps* ops = Host();
  return frame != nullptr && ops != nullptr && ops->itemStore != nullptr ? ops->itemStore(frame) : nullptr;
}

ViewRecord* ViewOf(FrameRecord* frame) {
  const FocusHostOps* ops = Host();
  return frame != nullptr && ops != nullptr && ops->view != nullptr ? ops->view(frame) : nullptr;
}

uint32_t FrameFlags(FrameRecord* frame) {
  const FocusHostOps* ops = Host();
  return frame != nullptr && ops != nullptr && ops->frameFlags != nullptr ? ops->frameFlags(frame) : 0;
}

FrameRecord* ParentOf(FrameRecord* frame) {
  const FocusHostOps* ops = Host();
  return frame != nullptr && ops != nullptr && ops->parent != nullptr ? ops->parent(frame) : nullptr;
}

FrameRecord* TopFrameOf(WindowRecord* window) {
  const FocusHostOps* ops = Host();
  return window != nullptr && ops != nullptr && ops->topFrame != nullptr ? ops->topFrame(window) : nullptr;
}

uint32_t NavFlags(const FocusMover* mover, FrameRecord* frame) {
  const FocusHostOps* ops = Host();
  // With a mover and a host entry the browser's word wins; otherwise the store's navMode is read
  // as the same flag bits.
  if (mover != nullptr && ops != nullptr && ops->navigationFlags != nullptr) return ops->navigationFlags(mover->owner);
  const ItemStore* store = StoreOf(frame);
  return store != nullptr ? static_cast<uint32_t>(store->navMode) : 0;
}

int32_t ChainOf(const FocusMover* mover, FrameRecord* frame, int32_t direction) {
  const bool backward = direction == NAV_UP || direction == NAV_LEFT;
  const bool vertical = mover != nullptr && (mover->options & NAV_FOCUS_OPT_VERTICAL_CHAINS) != 0 &&
                        (NavFlags(mover, frame) & FOCUS_NAV_VERTICAL_ORDER) != 0;
  // The order picks the pair and the direction the member: down in vertical order gives 0 + 1 = 1,
  // left in document order 2 + 0 = 2.
  return (vertical ? 0 : 2) + (backward ? 0 : 1);
}

DocItem* ItemOf(FrameRecord* frame, ArenaHandle item) {
  ItemStore* store = StoreOf(frame);
  return store != nullptr && item != 0 ? Node_Item(store, item) : nullptr;
}

bool IsFixedElement(FrameRecord* frame, ArenaHandle item) {
  const DocItem* record = ItemOf(frame, item);
  return record != nullptr && record->kind == ITEM_KIND_BOX && (record->flags & ITEM_FIXED_TO_VIEW) != 0;
}

bool InAlternativeMode(FrameRecord* frame) {
  const FocusHostOps* ops = Host();
  return frame != nullptr && ops != nullptr && ops->alternativeMode != nullptr && ops->alternativeMode(frame) != 0;
}

Rect ClientRectOf(FrameRecord* frame) {
  Rect r{0, 0, 0, 0};
  if (ViewRecord* view = ViewOf(frame)) View_GetClientRect(view, &r);
  return r;
}

}  // namespace focusnav
