// Shared helpers of the focus mover's files: the host table, the frame's item store and view, the
// item tests and the chain choice. Internal to paint/nav/focus_*.cpp.
#pragma once

#include <cstdint>

#include "markup/items/item_store.h"
#include "paint/nav/focus_host.h"
#include "paint/nav/focus_mover.h"

namespace focusnav {

// Focusable: a navigation stop that is not an area without address.
constexpr uint32_t FOCUSABLE_MASK = 0x2028003;

inline const FocusHostOps* Host() { return Nav_GetFocusHostOps(); }
ItemStore* StoreOf(FrameRecord* frame);
ViewRecord* ViewOf(FrameRecord* frame);
uint32_t FrameFlags(FrameRecord* frame);
FrameRecord* ParentOf(FrameRecord* frame);
FrameRecord* TopFrameOf(WindowRecord* window);
// The owner browser's navigation flags; without the host's entry the frame's item store keeps them.
uint32_t NavFlags(const FocusMover* mover, FrameRecord* frame);
inline bool RowsByAnchor(const FocusMover* mover, FrameRecord* frame) {
  return (NavFlags(mover, frame) & FOCUS_NAV_ROWS_BY_ANCHOR) != 0;
}
// The chain a direction walks (0/1 vertical order backward/forward, 2/3 document order).
int32_t ChainOf(const FocusMover* mover, FrameRecord* frame, int32_t direction);
inline bool IsBackwardChain(int32_t chain) { return chain == 0 || chain == 2; }
// The item record, null for none or a frame without items.
DocItem* ItemOf(FrameRecord* frame, ArenaHandle item);
bool IsFixedElement(FrameRecord* frame, ArenaHandle item);
bool InAlternativeMode(FrameRecord* frame);
// The frame view's client rectangle {0, 0, w, h} (empty without a view).
Rect ClientRectOf(FrameRecord* frame);

inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
inline bool OverlapsH(const Rect& a, const Rect& b) {
  return static_cast<int64_t>(a.x) < static_cast<int64_t>(b.x) + b.width &&
         static_cast<int64_t>(b.x) < static_cast<int64_t>(a.x) + a.width;
}
inline bool OverlapsV(const Rect& a, const Rect& b) {
  return static_cast<int64_t>(a.y) < static_cast<int64_t>(b.y) + b.height &&
         static_cast<int64_t>(b.y) < static_cast<int64_t>(a.y) + a.height;
}
inline int64_t Right(const Rect& r) { return static_cast<int64_t>(r.x) + r.width; }
inline int64_t Bottom(const Rect& r) { return static_cast<int64_t>(r.y) + r.height; }

}  // namespace focusnav
