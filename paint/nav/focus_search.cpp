// Focus candidate search: chain walks over a frame's focusable items, the best overlap with a
// viewport, the next item in chain order and the nearest item in a geometric direction.
#include <algorithm>

#include "foundation/containers/tree.h"
#include "markup/items/item_geometry.h"
#include "paint/nav/focus_common.h"
#include "paint/view/view_record.h"

using namespace focusnav;

namespace {

// Overlap scores are products of two fractions, each at most 1 with denominators up to 2^31: the
// product's terms fit 64 bits and their cross products need 128.
using Wide = __int128;

// A score share kept as a numerator over a denominator, so two shares compare exactly, without
// rounding. BandFraction gives a denominator of at least 1, which lets a comparison cross-multiply
// without changing its direction.
struct Fraction {
  int64_t num;
  int64_t den;
};

// The share of a band [q, q + ql) that overlaps [r, r + rl), by the rules of the overlap score.
Fraction BandFraction(int64_t q, int64_t ql, int64_t r, int64_t rl) {
  // An empty band or one that only touches the reference yields 0 or less here, and so the share
  // 0/1 on the next line.
  const int64_t overlap = std::min(q + ql, r + rl) - std::max(q, r);
  if (overlap < 1) return {0, 1};
  // A candidate that covers the whole reference counts as full even though part of it sticks out:
  // band 0 to 300 over reference 100 to 200 gives 1/1. Otherwise the share is of the candidate's
  // own length: band 10 to 50 over reference 30 to 130 gives 20/40.
  if (overlap == ql || (q <= r && r + rl <= q + ql)) return {1, 1};
  return {overlap, ql};
}

// A coarse filter against the reference rectangle before scoring. Up and down need horizontal
// overlap and drop only what lies wholly past the reference on the wrong side, so items outside
// the reference in the direction of travel still pass, with score 0. Left and right follow reading
// order: a row above or below counts as well as a place on the same level.
bool PassesSideTest(const Rect& q, const Rect& r, int32_t direction) {
  switch (direction) {
    case NAV_UP:
      return q.y < Bottom(r) && OverlapsH(q, r);
    case NAV_DOWN:
      return r.y < Bottom(q) && OverlapsH(q, r);
    case NAV_LEFT:
      return q.y < r.y || (q.y < Bottom(r) && Right(q) <= Right(r));
    case NAV_RIGHT:
      return Bottom(r) <= q.y || (r.y <= q.y && r.x <= q.x);
    default:
      return false;
  }
}

// The store is ready once its frame has bound it and it takes events.
bool IsReady(const ItemStore* store) {
  // Callers test this before they follow a chain or ask for a node rectangle, so a store without a
  // frame or without the event flag behaves like an empty one.
  return store != nullptr && store->frame != nullptr && (store->flags & ITEM_STORE_ACCEPTS_EVENTS) != 0;
}

// The gate that chain walks apply to each item. Of the bits in FOCUSABLE_MASK exactly bit 0 must
// be set; another mask bit rules the item out. A missing isItemShown hook counts as shown. On
// success out holds the clipped rectangle.
bool IsUsable(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* clip, Rect* out) {
  const DocItem* record = ItemOf(frame, item);
  if (record == nullptr || (record->flags & FOCUSABLE_MASK) != 1) return false;
  const FocusHostOps* ops = Host();
  if (ops->isItemShown != nullptr && ops->isItemShown(frame, item) == 0) return false;
  return Nav_GetItemRect(mover, frame, item, clip, out) != 0;
}

// The item's rectangle clipped by clip and its anchor clamped into it.
bool ItemGeometry(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* clip, Rect* rect,
                  Point* anchor) {
  // The anchor is clamped into the clipped rectangle, not the full one, so the order of these two
  // calls matters: an anchor in a clipped-off part moves to the nearest visible edge.
  if (Nav_GetItemRect(mover, frame, item, clip, rect) == 0) return false;
  Nav_GetAnchorInRect(mover, frame, item, rect, &anchor->x, &anchor->y);
  return true;
}

// Out-of-range directions give 0, which Nav_FindNearestInDirection takes as its sign to find
// nothing.
int32_t DirectionBit(int32_t direction) {
  static constexpr int32_t BITS[4] = {NAV_REL_ABOVE, NAV_REL_BELOW, NAV_REL_LEFT, NAV_REL_RIGHT};
  return direction >= 0 && direction < 4 ? BITS[direction] : 0;
}

// Tests the axis across the travel: a candidate for up or down must share columns with the
// viewport, one for left or right must share rows.
bool Across(const Rect& q, const Rect& r, int32_t direction) {
  return direction == NAV_UP || direction == NAV_DOWN ? OverlapsH(q, r) : OverlapsV(q, r);
}

}  // namespace

// Returns nonzero when a part of the item remains. The caller's clip is replaced for a fixed
// element, so such an item can pass even with a null clip.
int32_t Nav_ClipItemRect(FocusMover* /*mover*/, FrameRecord* frame, ArenaHandle item, const Rect* clip,
                         const Rect* itemRect, Rect* out) {
  Rect client;
  const Rect* against = clip;
  // A fixed element is held against the client area because its rectangle does not follow the
  // document's scrolling.
  if (IsFixedElement(frame, item)) {
    client = ClientRectOf(frame);
    against = &client;
  }
  if (against == nullptr || itemRect == nullptr) return 0;
  return Gfx_RectIntersect(itemRect, against, out);
}

// The common source of candidate rectangles. It returns 0 for item 0, a store that is not ready,
// an unknown record, a node without a rectangle and an item wholly outside the clip, so callers
// treat all of these as "no candidate".
int32_t Nav_GetItemRect(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* clip, Rect* out) {
  ItemStore* store = StoreOf(frame);
  if (item == 0 || !IsReady(store) || Node_Item(store, item) == nullptr) return 0;
  Rect rect;
  if (Node_GetNodeRect(store, item, &rect, 0) == 0) return 0;
  return Nav_ClipItemRect(mover, frame, item, clip, &rect, out);
}

// Follows one link chain, 0 to 3, until an item passes IsUsable. The starting item itself need not
// be usable, which lets Nav_FirstChainItem start from an unusable head.
ArenaHandle Nav_NextChainItem(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* clip,
                              int32_t chain) {
  if (item == 0 || chain < 0 || chain > 3) return 0;
  ItemStore* store = StoreOf(frame);
  if (!IsReady(store)) return 0;
  Rect rect;
  for (const DocItem* record = Node_Item(store, item); record != nullptr;) {
    const ArenaHandle next = record->links[chain];
    // A link back to the starting item ends the walk like a null link; without this a ring would
    // hand the caller its own item as the next one.
    if (next == 0 || next == item) return 0;
    if (IsUsable(mover, frame, next, clip, &rect)) return next;
    record = Node_Item(store, next);
  }
  return 0;
}

// Maps the direction to a chain through ChainOf. Loops over the result must continue with that
// same chain in Nav_NextChainItem, or they would walk a different order from the one they began.
ArenaHandle Nav_FirstChainItem(FocusMover* mover, FrameRecord* frame, const Rect* clip, int32_t direction) {
  ItemStore* store = StoreOf(frame);
  if (!IsReady(store) || direction < 0 || direction > 3) return 0;
  const int32_t chain = ChainOf(mover, frame, direction);
  // Heads are stored in the reverse order of the links: chain 0 starts at heads[3], chain 3 at
  // heads[0].
  const ArenaHandle head = store->heads[3 - chain];
  Rect rect;
  if (head == 0) return 0;
  return IsUsable(mover, frame, head, clip, &rect) ? head : Nav_NextChainItem(mover, frame, head, clip, chain);
}

// Clamps each coordinate on its own, both edges included. With a rectangle from x 20 to 50, an
// anchor at 5 becomes 20 and one at 70 becomes 50.
void Nav_GetAnchorInRect(FocusMover* /*mover*/, FrameRecord* frame, ArenaHandle item, const Rect* rect, int32_t* x,
                         int32_t* y) {
  const DocItem* record = ItemOf(frame, item);
  int32_t ax = NAV_NO_SCORE, ay = NAV_NO_SCORE;
  if (record != nullptr && rect != nullptr) {
    ax = static_cast<int32_t>(std::clamp<int64_t>(record->anchorX, rect->x, Right(*rect)));
    ay = static_cast<int32_t>(std::clamp<int64_t>(record->anchorY, rect->y, Bottom(*rect)));
  }
  if (x != nullptr) *x = ax;
  if (y != nullptr) *y = ay;
}

// Item 0 is never out of view, while an item with no rectangle inside the clip is out whatever the
// options say. The viewport is compared only under NAV_FOCUS_OPT_IN_VIEW_ONLY.
int32_t Nav_IsItemOutOfView(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* viewport,
                            const Rect* clip) {
  if (item == 0) return 0;
  Rect r;
  if (Nav_GetItemRect(mover, frame, item, clip, &r) == 0) return 1;
  if ((mover->options & NAV_FOCUS_OPT_IN_VIEW_ONLY) == 0) return 0;
  const Rect& v = *viewport;
  // Touching edges do not count as visible: an item ending at y 100 is out of a viewport that
  // starts at 100.
  return Bottom(r) <= v.y || Bottom(v) <= r.y || Right(r) <= v.x || Right(v) <= r.x ? 1 : 0;
}

// Predicts visibility for a scroll of dx, dy that has not happened yet. Without the nested-frames
// option the item's own frame decides; with it, the scroll left over by each frame is handed to
// its parent and the rectangle is clipped at each level.
int32_t Nav_IsItemShownAfterScroll(FocusMover* mover, FrameRecord* frame, ArenaHandle item, int32_t dx, int32_t dy) {
  ItemStore* store = StoreOf(frame);
  if (item == 0 || store == nullptr || Node_Item(store, item) == nullptr) return 0;
  const FocusHostOps* ops = Host();
  if (ops->isItemShown != nullptr && ops->isItemShown(frame, item) == 0) return 0;
  Rect rect;
  if (Node_IsItemInView(store, item, dx, dy, &rect) == 0) return 0;
  if ((mover->options & NAV_FOCUS_OPT_NESTED_FRAMES) == 0) return 1;
  // Follow the chained scroll up through the enclosing frames.
  ViewRecord* view = ViewOf(frame);
  if (view == nullptr) return 1;
  // The walk compares with client rectangles, so a document rectangle is first moved by the
  // present scroll position. A fixed element's rectangle is left as it is.
  if (!IsFixedElement(frame, item)) Gfx_RectOffset(&rect, -view->scrollX, -view->scrollY);
  Rect area = ClientRectOf(frame);
  // The part of the requested scroll that no frame has taken yet; it shrinks on the way outwards.
  int64_t restX = dx, restY = dy;
  WindowRecord* window = ops->windowOf != nullptr ? ops->windowOf(frame) : nullptr;
  FrameRecord* top = window != nullptr && ops->topFrame != nullptr ? ops->topFrame(window) : nullptr;
  for (FrameRecord* f = frame; f != nullptr;) {
    if ((FrameFlags(f) & FOCUS_FRAME_HIDDEN) != 0) return 0;
    ViewRecord* v = ViewOf(f);
    const Rect client = ClientRectOf(f);
    // The item's own frame is offered the full amount; the limit below applies to enclosing frames
    // only.
    int64_t takeX = restX, takeY = restY;
    if (f != frame) {
      // An enclosing frame takes only what its child's visible area sticks out on that side.
      const int64_t outRight = std::max<int64_t>(0, Right(area) - Right(client));
      const int64_t outLeft = std::max<int64_t>(0, static_cast<int64_t>(client.x) - area.x);
      const int64_t outBottom = std::max<int64_t>(0, Bottom(area) - Bottom(client));
      const int64_t outTop = std::max<int64_t>(0, static_cast<int64_t>(client.y) - area.y);
      // With 80 to go right and the child's area 30 beyond the right edge, the frame takes 30. To
      // the left the values are negative, so max picks the smaller move: -80 against -30 gives
      // -30.
      takeX = restX > 0 ? std::min(restX, outRight) : std::max(restX, -outLeft);
      takeY = restY > 0 ? std::min(restY, outBottom) : std::max(restY, -outTop);
    }
    // Such a frame takes nothing, and the whole rest passes on to its parent.
    if ((FrameFlags(f) & (FOCUS_FRAME_NO_SCROLL | FOCUS_FRAME_PASS_OVER)) != 0) takeX = takeY = 0;
    int32_t movedX = 0, movedY = 0;
    if (v != nullptr && (takeX != 0 || takeY != 0)) {
      // The clamped position goes into local copies, and the difference from the view's own scroll
      // is what the frame can really take. At scroll 90 with a maximum of 100, a request for 30
      // moves 10 and leaves 20 for the parent.
      int32_t x = v->scrollX, y = v->scrollY;
      View_ClampedScrollBy(v, static_cast<int32_t>(takeX), static_cast<int32_t>(takeY), &x, &y);
      movedX = x - v->scrollX;
      movedY = y - v->scrollY;
    }
    restX -= movedX;
    restY -= movedY;
    // The item moves with the frame's content; so does the child's area inside an enclosing
    // frame, while the frame's own client area stays where it is.
    Gfx_RectOffset(&rect, -movedX, -movedY);
    if (f != frame) Gfx_RectOffset(&area, -movedX, -movedY);
    // Once nothing of the item is left inside a client area, no outer frame can bring it back, so
    // the answer is final.
    if (Gfx_RectIntersect(&rect, &client, &rect) == 0) return 0;
    Gfx_RectIntersect(&area, &client, &area);
    // The walk ends at the window's top frame, a frame without parent or a failed mapping.
    FrameRecord* parent = ParentOf(f);
    if (f == top || parent == nullptr || ops->mapRectToParent == nullptr) return 1;
    if (ops->mapRectToParent(f, &rect) == 0) return 1;
    ops->mapRectToParent(f, &area);
    f = parent;
  }
  return 1;
}

// Scores each usable item by its vertical share times its horizontal share of overlap with the
// reference, and keeps the highest. On equal scores the item earlier in the chain stays, because
// only a strictly greater score replaces it.
ArenaHandle Nav_FindBestOverlap(FocusMover* mover, FrameRecord* frame, const Rect* reference, const Rect* clip,
                                int32_t direction, int32_t required) {
  if (frame == nullptr || reference == nullptr) return 0;
  const Rect& r = *reference;
  const int32_t chain = ChainOf(mover, frame, direction);
  ArenaHandle best = 0;
  // Starts below zero so that even an item with score 0 is recorded; the end of the method then
  // decides whether such an item may be returned.
  Fraction bestScore{-1, 1};
  for (ArenaHandle item = Nav_FirstChainItem(mover, frame, clip, direction); item != 0;
       item = Nav_NextChainItem(mover, frame, item, clip, chain)) {
    Rect q;
    if (Nav_GetItemRect(mover, frame, item, clip, &q) == 0 || !PassesSideTest(q, r, direction)) continue;
    const Fraction v = BandFraction(q.y, q.height, r.y, r.height);
    const Fraction h = BandFraction(q.x, q.width, r.x, r.width);
    const Fraction score{v.num * h.num, v.den * h.den};
    // Compares the fractions by cross products: 1/2 beats 1/3 because 1 * 3 is greater than 2 * 1.
    if (static_cast<Wide>(score.num) * bestScore.den > static_cast<Wide>(score.den) * bestScore.num) {
      best = item;
      bestScore = score;
      // A full overlap cannot be beaten, so the rest of the chain need not be measured.
      if (score.num == score.den) break;
    }
  }
  if (best == 0) return 0;
  if (bestScore.num > 0) return best;
  // An item that passes the side test without touching the reference is good enough only when the
  // caller does not require overlap.
  return required == 0 && bestScore.num == 0 ? best : 0;
}

// Works in three stages: the first acceptable item after the current one in the chain, a check of
// that choice against the viewport with a possible restart from the viewport, and for up and down
// a search of the nearby rows. viewport must not be null. With clearIfNone set, *item becomes 0
// when the search started from the viewport, which tells the caller that the old item played no
// part.
ArenaHandle Nav_FindNextInOrder(FocusMover* mover, FrameRecord* frame, ArenaHandle* item, const Rect* viewport,
                                const Rect* clip, int32_t direction, int32_t wrap, int32_t clearIfNone, Rect* outRect) {
  const Rect& R = *viewport;
  const bool byAnchor = RowsByAnchor(mover, frame);
  const int32_t chain = ChainOf(mover, frame, direction);
  ArenaHandle current = item != nullptr ? *item : 0;
  Rect K = R;
  Point a{R.x, R.y};
  int64_t rowRef = R.y;
  ArenaHandle candidate = 0;
  Rect Q{0, 0, 0, 0};
  Point c{0, 0};
  // A current item that has lost its rectangle is handled like no item at all.
  bool fromViewport = current == 0 || !ItemGeometry(mover, frame, current, clip, &K, &a);
  if (!fromViewport) {
    rowRef = byAnchor ? a.y : K.y;
    for (ArenaHandle next = Nav_NextChainItem(mover, frame, current, clip, chain); next != 0;
         next = Nav_NextChainItem(mover, frame, next, clip, chain)) {
      if (!ItemGeometry(mover, frame, next, clip, &Q, &c)) continue;
      const int64_t delta = byAnchor ? static_cast<int64_t>(c.y) - a.y : static_cast<int64_t>(Q.y) - K.y;
      // Up and down skip items of the same row and items outside the viewport's columns; left and
      // right accept the next item of the chain wherever it lies.
      const bool accept = direction == NAV_UP     ? delta < 0 && OverlapsH(Q, R)
                          : direction == NAV_DOWN ? delta > 0 && OverlapsH(Q, R)
                                                  : true;
      if (accept) {
        candidate = next;
        break;
      }
    }
    // After a wrap the old item's position means nothing, so the reference becomes a band without
    // height: the viewport's bottom for up, document row 0 for down. The row search below then
    // measures from there.
    if (candidate == 0 && wrap != 0) {
      candidate = Nav_FirstChainItem(mover, frame, clip, direction);
      if (candidate != 0) ItemGeometry(mover, frame, candidate, clip, &Q, &c);
      K = R;
      if (direction == NAV_UP) {
        K.y = static_cast<int32_t>(Bottom(R));
        K.height = 0;
        rowRef = K.y;
      } else if (direction == NAV_DOWN) {
        K.y = 0;
        K.height = 0;
        rowRef = 0;
      }
    }
    const bool meets = candidate != 0 && Gfx_RectIntersect(&Q, &R, nullptr) != 0;
    // The chain result stands if the current item is still in view or the candidate meets the
    // viewport. Otherwise the search restarts from the viewport, unless the clearIfNone cases
    // below keep the candidate.
    if (Nav_IsItemOutOfView(mover, frame, current, &R, clip) == 0 || meets) {
      // keep the candidate
    } else {
      fromViewport = true;
      if (clearIfNone != 0) {
        if (direction == NAV_UP || direction == NAV_LEFT) {
          if (R.y < Bottom(K)) {
            // Returns before *item is cleared, so the caller's item survives when there is nothing
            // further to go to.
            if (candidate == 0) return 0;
            // Say the viewport spans rows 100 to 200 and the current item starts at 250. A
            // candidate at 230 is still below the view, so the search restarts; one at 80 has
            // passed the view's top and is kept.
            if (K.y < Bottom(R) || (Q.y < Bottom(R) && (Q.y < R.y || Q.x < Right(R)))) fromViewport = false;
          }
        } else if (direction == NAV_DOWN || direction == NAV_RIGHT) {
          if (K.y < Bottom(R)) {
            if (candidate == 0) return 0;
            // The mirror image of the upward case: the candidate is kept when the current item
            // shares rows with the viewport or the candidate reaches into or beyond it from above.
            if (R.y < Bottom(K) || (R.y < Bottom(Q) && (Bottom(R) < Bottom(Q) || R.x < Right(Q)))) fromViewport = false;
          }
        }
      }
    }
  }
  if (fromViewport) {
    if (clearIfNone != 0 && item != nullptr) *item = 0;
    // Resets K because the failed or abandoned item may have left other values in it; the row
    // search below measures against the viewport instead.
    K = R;
    a.x = R.x;
    // A backward chain enters the viewport from its bottom, a forward one from its top.
    rowRef = IsBackwardChain(chain) ? Bottom(R) : R.y;
    candidate = Nav_FindBestOverlap(mover, frame, &R, clip, direction, 0);
    if (candidate != 0) ItemGeometry(mover, frame, candidate, clip, &Q, &c);
  }
  if (candidate == 0) return 0;
  // For left and right the chain order alone decides, so no row search follows.
  if (direction != NAV_UP && direction != NAV_DOWN) {
    if (outRect != nullptr) *outRect = Q;
    return candidate;
  }
  // Up and down: the nearest of the candidate's row and the rows after it.
  ArenaHandle best = candidate;
  Rect bestRect = Q;
  int64_t bestScore = NAV_NO_SCORE;
  int64_t bestRow = byAnchor ? c.y : Q.y;
  int64_t bestHoriz = Abs64(static_cast<int64_t>(c.x) - a.x);
  // Aligned means that each anchor lies left of the other rectangle's right edge, so the two share
  // a column.
  bool bestAligned = c.x < Right(K) && a.x < Right(Q);
  // The candidate goes through the loop first, which replaces the placeholder score with its own.
  for (ArenaHandle next = candidate; next != 0; next = Nav_NextChainItem(mover, frame, next, clip, chain)) {
    if (next != candidate && !ItemGeometry(mover, frame, next, clip, &Q, &c)) continue;
    const int64_t row = byAnchor ? c.y : Q.y;
    const bool beyond = direction == NAV_DOWN ? row > bestRow : row < bestRow;
    // Once an aligned item is held, later rows cannot take its place, however small their score
    // would be.
    if (beyond && bestAligned) break;
    const int64_t rowDistance = byAnchor ? Abs64(c.y - rowRef) : Abs64(static_cast<int64_t>(Q.y) - K.y);
    if (rowDistance > bestScore) break;
    if (!OverlapsH(Q, R)) continue;
    const bool aligned = c.x < Right(K) && a.x < Right(Q);
    // With both anchors on the left edges the centres are compared: K at 100 with width 40 and Q
    // at 90 with width 80 have centres 120 and 130, a distance of 10. Otherwise the anchors' x
    // distance counts.
    int64_t horizontal = c.x == Q.x && a.x == K.x
                             ? Abs64(static_cast<int64_t>(Q.x) + (static_cast<int64_t>(Q.width) - K.width) / 2 - K.x)
                             : Abs64(static_cast<int64_t>(c.x) - a.x);
    // An unaligned item beside the current one is a sideways neighbour, so its distance of 20
    // counts as 60 for an up or down move.
    if (!aligned && OverlapsV(Q, K)) horizontal *= 3;
    const int64_t score = horizontal + Abs64(c.y - rowRef);
    const int64_t plain = Abs64(static_cast<int64_t>(c.x) - a.x);
    // Alignment outranks the score; among equals the lower score wins, then the shorter anchor
    // distance.
    const bool replace = (aligned && !bestAligned) ||
                         (aligned == bestAligned && (score < bestScore || (score == bestScore && plain < bestHoriz)));
    if (replace) {
      best = next;
      bestRect = Q;
      bestScore = score;
      bestRow = row;
      bestHoriz = plain;
      bestAligned = aligned;
    }
  }
  if (outRect != nullptr) *outRect = bestRect;
  return best;
}

// Returns the side or sides on which the candidate lies. The score has three classes: negative
// when the rectangles overlap, 0 or more when they share only rows or columns, and NAV_NO_SCORE
// when they are diagonal. Nav_FindNearestInDirection relies on these classes, so their ranges must
// stay apart.
int32_t Nav_ClassifyRelation(FocusMover* /*mover*/, const Rect* current, const Point* currentAnchor,
                             const Rect* candidate, const Point* candidateAnchor, const Rect* clip, int32_t direction,
                             int32_t /*flags*/, int32_t firstPass, int64_t* dxOut, int64_t* dyOut, int64_t* scoreOut) {
  const Rect& K = *current;
  const Rect& Q = *candidate;
  const int32_t ax = currentAnchor->x, ay = currentAnchor->y, cx = candidateAnchor->x, cy = candidateAnchor->y;
  Rect A = K, B = Q;
  if (!(ax == K.x && cx == Q.x)) {
    // The first lines: right of the anchor and above its y.
    A = Rect{ax, K.y, static_cast<int32_t>(Right(K) - ax), ay - K.y};
    B = Rect{cx, Q.y, static_cast<int32_t>(Right(Q) - cx), cy - Q.y};
  }
  // Both are clipped or neither is, so that one shortened rectangle is not compared with a whole
  // one.
  if (clip != nullptr && Gfx_RectIntersect(&A, clip, nullptr) != 0 && Gfx_RectIntersect(&B, clip, nullptr) != 0) {
    Gfx_RectIntersect(&A, clip, &A);
    Gfx_RectIntersect(&B, clip, &B);
  }
  const int64_t e1 = static_cast<int64_t>(B.x) - A.x, e2 = Right(B) - Right(A);
  const int64_t f1 = static_cast<int64_t>(B.y) - A.y, f2 = Bottom(B) - Bottom(A);
  // The sum of both edge differences is twice the distance between the centres, which keeps half
  // pixels without fractions.
  const int64_t sx = e1 + e2, sy = f1 + f2;
  const bool hOverlap = OverlapsH(A, B), vOverlap = OverlapsV(A, B);
  int64_t dx = 0, dy = 0, score = 0;
  int32_t result = 0;
  if (!(hOverlap && vOverlap)) {
    if (hOverlap) {
      score = Abs64(sx);
      if (B.y < A.y) {
        // Distances are signed gaps: B ending at 80 above A starting at 100 gives -20.
        dy = Bottom(B) - A.y;
        result = NAV_REL_ABOVE;
      } else {
        dy = static_cast<int64_t>(B.y) - Bottom(A);
        result = NAV_REL_BELOW;
      }
    } else if (vOverlap) {
      score = Abs64(sy);
      if (B.x < A.x) {
        dx = Right(B) - A.x;
        result = NAV_REL_LEFT;
      } else {
        dx = static_cast<int64_t>(B.x) - Right(A);
        result = NAV_REL_RIGHT;
      }
    } else {
      score = NAV_NO_SCORE;
      dx = B.x < A.x ? Right(B) - A.x : static_cast<int64_t>(B.x) - Right(A);
      dy = B.y < A.y ? Bottom(B) - A.y : static_cast<int64_t>(B.y) - Bottom(A);
      if (dx == 0 && dy == 0) {
        result = sy < 1 ? NAV_REL_ABOVE : NAV_REL_BELOW;
      } else {
        // The axis with the larger gap names the side, and equal gaps name both: dx 40 with dy -10
        // is right only, 30 with 30 is right and below.
        const int32_t bits = Abs64(dy) <= Abs64(dx) ? (dx > 0 ? NAV_REL_RIGHT : dx < 0 ? NAV_REL_LEFT : 0) : 0;
        result = Abs64(dy) < Abs64(dx) ? bits : bits | (dy > 0 ? NAV_REL_BELOW : dy < 0 ? NAV_REL_ABOVE : 0);
      }
    }
  } else {
    dx = sx;
    dy = sy;
    // The extra -1 keeps the score below zero even when the centres line up.
    score = direction == NAV_LEFT || direction == NAV_RIGHT ? -1 - Abs64(sy) : -1 - Abs64(sx);
    const int32_t vertical = sy < 0 ? NAV_REL_ABOVE : NAV_REL_BELOW;
    const int32_t horizontal = sx < 0 ? NAV_REL_LEFT : NAV_REL_RIGHT;
    if (sx == 0) {
      // Rectangles with the same centre count as both left and right on the first pass only; on
      // the opposite chain they have no relation, so such an item is reached in one chain
      // direction and not in both.
      result = sy == 0 ? (firstPass != 0 ? NAV_REL_LEFT | NAV_REL_RIGHT : 0) : vertical;
    } else if (sy == 0) {
      result = horizontal;
    } else {
      const int64_t mx = std::min(Abs64(e1), Abs64(e2)), my = std::min(Abs64(f1), Abs64(f2));
      // True when one horizontal span contains the other, since then the left and right edges do
      // not move the same way. vIn is the same for rows.
      const bool hIn = !((e1 < 0 && e2 < 0) || (e1 > 0 && e2 > 0));
      const bool vIn = !((f1 < 0 && f2 < 0) || (f1 > 0 && f2 > 0));
      const int32_t verticalPositive = sy > 0 ? NAV_REL_BELOW : NAV_REL_ABOVE;
      if (hIn && !vIn) {
        result = vertical;
      } else if (hIn && vIn) {
        // With one rectangle nested in the other, the nearest pair of edges decides. For A at 0,0
        // sized 100 by 100 and B at 5,20 sized 20 by 20, mx is 5 and my is 20, so B is to the
        // left.
        if (mx < my) result = horizontal;
        else if (mx == my) result = horizontal | verticalPositive;
        else result = verticalPositive;
      } else if (vIn) {
        result = horizontal;
      } else {
        Rect both;
        Gfx_RectIntersect(&A, &B, &both);
        int64_t w = both.width, h = both.height;
        // Corner overlap: each axis uses the smaller of the overlap and the edge shift. A at 0,0
        // and B at 90,5, both 100 by 20, overlap by 10 by 15 with shifts 90 and 5, so w is 10 and
        // h is 5. The smaller vertical value means B is mostly beside A, and the result is right.
        const bool hSmall = mx <= w;
        if (hSmall) w = mx;
        const bool vSmall = my <= h;
        if (vSmall) h = my;
        int32_t bits = 0;
        if (w <= h) bits = hSmall ? vertical : horizontal;
        if (w < h) {
          result = bits;
        } else {
          result = bits | (vSmall ? (sx > 0 ? NAV_REL_RIGHT : NAV_REL_LEFT) : verticalPositive);
        }
      }
    }
  }
  if (dxOut != nullptr) *dxOut = dx;
  if (dyOut != nullptr) *dyOut = dy;
  if (scoreOut != nullptr) *scoreOut = score;
  return result;
}

// First finds any item on the wanted side along the chain, then lets refine look for a better one
// from there. Without a usable current item or rectangle it falls back to the best overlap with
// the viewport.
ArenaHandle Nav_FindNearestInDirection(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* current,
                                       const Rect* viewport, const Rect* clip, int32_t direction, Rect* outRect) {
  const Rect& R = *viewport;
  if (item != 0 && Nav_IsItemOutOfView(mover, frame, item, &R, clip) != 0) item = 0;
  if (item == 0 || current == nullptr) {
    const ArenaHandle best = Nav_FindBestOverlap(mover, frame, &R, clip, direction, 0);
    if (best != 0 && outRect != nullptr) Nav_GetItemRect(mover, frame, best, clip, outRect);
    return best;
  }
  const int32_t bit = DirectionBit(direction);
  if (bit == 0) return 0;
  const Rect K = *current;
  Point a;
  Nav_GetAnchorInRect(mover, frame, item, &K, &a.x, &a.y);
  const int32_t chain = ChainOf(mover, frame, direction);
  const bool documentOrder = chain >= 2;
  const bool vertical = direction == NAV_UP || direction == NAV_DOWN;
  // The opposite chain of the same order, when the direction switches chains.
  const int32_t opposite = vertical || documentOrder ? (chain ^ 1) : -1;

  ArenaHandle found = 0;
  int32_t foundChain = chain, foundPass = 1;
  Rect Q;
  Point c;
  int64_t dx = 0, dy = 0, score = 0, foundDx = 0, foundDy = 0, foundScore = 0;
  for (int32_t pass = 0; pass < 2 && found == 0; ++pass) {
    const int32_t walk = pass == 0 ? chain : opposite;
    if (walk < 0) break;
    for (ArenaHandle next = Nav_NextChainItem(mover, frame, item, clip, walk); next != 0;
         next = Nav_NextChainItem(mover, frame, next, clip, walk)) {
      if (!ItemGeometry(mover, frame, next, clip, &Q, &c)) continue;
      const int32_t rel =
          Nav_ClassifyRelation(mover, &K, &a, &Q, &c, clip, direction, 0, pass == 0 ? 1 : 0, &dx, &dy, &score);
      // Here one matching bit is enough, so a diagonal item can open the search; refine is
      // stricter for up and down.
      if ((rel & bit) != 0 && Across(Q, R, direction)) {
        found = next;
        foundChain = walk;
        foundPass = pass == 0 ? 1 : 0;
        foundDx = dx, foundDy = dy, foundScore = score;
        break;
      }
    }
  }
  if (found == 0) return 0;
  ArenaHandle best = found;
  Rect bestRect;
  Nav_GetItemRect(mover, frame, best, clip, &bestRect);
  int64_t D = Abs64(foundDx) + Abs64(foundDy), S = foundScore;

  // Walks a chain and replaces the best item by the class of its score first and by distance
  // within it. It shares dx, dy and score with the search above, whose results were therefore
  // saved beforehand.
  auto refine = [&](int32_t walk, ArenaHandle from, bool includeFrom, int32_t firstPass) {
    for (ArenaHandle next = includeFrom ? from : Nav_NextChainItem(mover, frame, from, clip, walk); next != 0;
         next = Nav_NextChainItem(mover, frame, next, clip, walk)) {
      if (!ItemGeometry(mover, frame, next, clip, &Q, &c)) continue;
      const int32_t rel = Nav_ClassifyRelation(mover, &K, &a, &Q, &c, clip, direction, 0, firstPass, &dx, &dy, &score);
      // Up and down demand the pure relation, so an item both above and right does not qualify;
      // left and right accept such mixed relations.
      const bool kind = direction == NAV_UP     ? rel == NAV_REL_ABOVE
                        : direction == NAV_DOWN ? rel == NAV_REL_BELOW
                                                : (rel & bit) != 0;
      if (kind && Across(Q, R, direction)) {
        const int64_t s = score, dist = Abs64(dx) + Abs64(dy);
        bool replace = false;
        // An overlapping best never gives way to an item that does not overlap, and the next case
        // is the reverse.
        if (S < 0 && s >= 0) {
          replace = false;
        } else if (S >= 0 && s < 0) {
          replace = true;
        } else if (s == S) {
          replace = dist < D;
        } else if (S == NAV_NO_SCORE) {
          // Is it wholly beyond the best in the direction of travel?
          const bool notBeyond = direction == NAV_UP     ? Bottom(Q) > bestRect.y
                                 : direction == NAV_DOWN ? Q.y < Bottom(bestRect)
                                 : direction == NAV_LEFT ? Right(Q) > bestRect.x
                                                         : Q.x < Right(bestRect);
          // The best so far is only diagonal, so an item sharing rows or columns wins if it is as
          // near, or if it is not wholly past the best.
          replace = dist <= D || notBeyond;
        } else if (s != NAV_NO_SCORE) {
          replace = dist < D || (dist == D && s < S);
        } else {
          const bool nearer = direction == NAV_UP     ? Q.y > Bottom(bestRect)
                              : direction == NAV_DOWN ? Bottom(Q) < bestRect.y
                              : direction == NAV_LEFT ? Q.x > Right(bestRect)
                                                      : Right(Q) < bestRect.x;
          // A diagonal item displaces a better-aligned one only when it is nearer and ends before
          // the best begins.
          replace = dist < D && nearer;
        }
        if (replace) {
          best = next;
          bestRect = Q;
          D = dist;
          S = s;
        }
      }
      // The chain has gone farther vertically than the best total distance: with D at 50, a dy of
      // 60 on a forward chain ends the walk.
      if (IsBackwardChain(walk) ? (dy < 0 && -dy > D) : (dy > 0 && dy > D)) break;
    }
  };
  refine(foundChain, found, true, foundChain == chain ? foundPass : 0);
  // For left and right a neighbour may come before or after the current item in the chain, so the
  // other chain is walked from the item as well.
  if (!vertical && documentOrder) refine(foundChain ^ 1, item, false, 0);
  if (outRect != nullptr) *outRect = bestRect;
  return best;
}

// Walks the children of the host's alternative root instead of the item chains. Down and right go
// forward through the siblings, up and left go backward. No root means no result.
ArenaHandle Nav_FindNextInTree(FocusMover* mover, FrameRecord* frame, ArenaHandle item, int32_t direction,
                               const Rect* clip, int32_t wrap, Rect* outRect) {
  ItemStore* store = StoreOf(frame);
  const FocusHostOps* ops = Host();
  if (store == nullptr || ops == nullptr || ops->alternativeRoot == nullptr) return 0;
  const ArenaHandle root = ops->alternativeRoot(frame);
  if (root == 0) return 0;
  const bool forward = direction == NAV_DOWN || direction == NAV_RIGHT;
  if (!forward && direction != NAV_UP && direction != NAV_LEFT) return 0;
  Tree* tree = &store->tree;
  auto next = [&](ArenaHandle node) -> ArenaHandle {
    if (forward) {
      const TreeNode* links = Tree_GetNode(tree, node);
      return links != nullptr ? links->nextSibling : 0;
    }
    return Tree_PrevSibling(tree, node);
  };
  auto first = [&]() -> ArenaHandle {
    if (forward) {
      const TreeNode* links = Tree_GetNode(tree, root);
      return links != nullptr ? links->firstChild : 0;
    }
    return Tree_LastChild(tree, root);
  };
  // The first round goes from the item to the end, the second from the other end back to the item.
  // With children a, b, c, d and c current, a forward wrap tries d, then a and b.
  for (int32_t round = 0; round < 2; ++round) {
    const ArenaHandle start = round == 0 && item != 0 ? next(item) : first();
    for (ArenaHandle node = start; node != 0 && node != item; node = next(node)) {
      if (Nav_IsTreeItemUsable(mover, frame, node, clip, outRect) != 0) return node;
    }
    if (round == 0 && (wrap == 0 || item == 0)) break;
  }
  return 0;
}

// Accepts only the two form kinds and does not look at the focusable flags. Unlike isItemShown, a
// missing isTreeItemLoaded hook makes the item unusable.
int32_t Nav_IsTreeItemUsable(FocusMover* mover, FrameRecord* frame, ArenaHandle node, const Rect* clip, Rect* outRect) {
  const DocItem* record = ItemOf(frame, node);
  if (record == nullptr || (record->kind != ITEM_KIND_FORM_A && record->kind != ITEM_KIND_FORM_B)) return 0;
  const FocusHostOps* ops = Host();
  if (ops->isTreeItemLoaded == nullptr || ops->isTreeItemLoaded(frame, node) == 0) return 0;
  Rect local;
  return Nav_GetItemRect(mover, frame, node, clip, outRect != nullptr ? outRect : &local);
}
