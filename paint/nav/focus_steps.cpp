// Focus mode steps: each works on a copy W of the viewport R, moves it by clamped steps or by
// reveal amounts and reports the scroll (W - R) with the item to focus; the outer-frame steps do the
// same for a frame that encloses the focus frame.
#include <algorithm>

#include "paint/nav/focus_common.h"
#include "paint/view/view_record.h"

using namespace focusnav;

namespace {

// Callers add and subtract in 64 bits, where sums of 32-bit positions and lengths can't overflow,
// and narrow the result here. A value out of range sticks at the nearest 32-bit limit instead of
// changing sign.
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// amount per cent of extent, truncated toward zero.
int64_t Percent(int32_t amount, int32_t extent) { return static_cast<int64_t>(amount) * extent / 100; }

// The axis's step in pixels for a viewport extent: 0 for a unit that is neither pixels nor per cent.
int64_t StepPixels(const FocusMover* mover, int32_t axis, int32_t extent) {
  switch (mover->stepUnit[axis]) {
    case 0: return mover->stepAmount[axis];
    case 1: return Percent(mover->stepAmount[axis], extent);
    default: return 0;
  }
}

// The reveal bound: one step plus the limit, 0 for an unknown limit unit.
int64_t RevealBound(const FocusMover* mover, int32_t axis, int32_t extent, int64_t step) {
  // The default case drops the step as well, so the bound is 0. A reveal that is cut to the bound
  // then yields no movement, for example min(50, 0) = 0.
  switch (mover->limitUnit[axis]) {
    case 0: return step + mover->limitAmount[axis];
    case 1: return step + Percent(mover->limitAmount[axis], extent);
    default: return 0;
  }
}

// One axis of a target at t with length tl against a view at v with length vl. s is the step and b
// the reveal bound; scrolling by d1 lines up the two starts, and scrolling by d2 lines up the two
// ends. With t=500, tl=40, v=100, vl=300, d1 is 400 and d2 is 540 - 400 = 140.
struct Span {
  int64_t t, tl, v, vl, s, b, d1, d2;
};

Span MakeSpan(const FocusMover* mover, int32_t t, int32_t tl, int32_t v, int32_t vl, int32_t axis) {
  Span sp{t, tl, v, vl, 0, 0, 0, 0};
  // The axis indexes the two-way step and limit settings, so a value other than 0 is folded to 1,
  // the vertical axis.
  const int32_t a = axis == 0 ? 0 : 1;
  sp.s = StepPixels(mover, a, vl);
  sp.b = RevealBound(mover, a, vl, sp.s);
  sp.d1 = sp.t - sp.v;
  sp.d2 = (sp.t + sp.tl) - (sp.v + sp.vl);
  return sp;
}

bool Meets(const Rect& a, const Rect& b) { return Gfx_RectIntersect(&a, &b, nullptr) != 0; }

void Report(const Rect& W, const Rect& R, int32_t* dx, int32_t* dy) {
  *dx = W.x - R.x;
  *dy = W.y - R.y;
}

// The max with 0 keeps a document narrower than the view at its left edge instead of giving a
// negative position.
void ToRightEnd(const Rect& D, Rect* W) { W->x = std::max(0, D.width - W->width); }
void ToBottom(const Rect& D, Rect* W) { W->y = std::max(0, D.height - W->height); }

// The scroll adjustment of frames that ask for it: gated on amounts that go the way of the move.
void AdjustScroll(FocusMover* mover, FrameRecord* frame, const Rect& viewport, int32_t direction, int32_t* dx,
                  int32_t* dy) {
  const FocusHostOps* ops = Host();
  if (ops == nullptr || ops->adjustScroll == nullptr || ops->displayFlags == nullptr) return;
  if ((ops->displayFlags(frame) & FOCUS_DISPLAY_ADJUST_SCROLL) == 0) return;
  // A zero amount passes on either axis, but a non-zero one must match the direction, so a move on
  // both axes at once is left unadjusted. A jump back to the row start, with dx negative and
  // direction NAV_DOWN, fails here.
  const bool hOk = *dx == 0 || (*dx > 0 && direction == NAV_RIGHT) || (*dx < 0 && direction == NAV_LEFT);
  const bool vOk = *dy == 0 || (*dy > 0 && direction == NAV_DOWN) || (*dy < 0 && direction == NAV_UP);
  if (!hOk || !vOk) return;
  Rect region{0, 0, 0, 0};
  // The host receives dx and dy by pointer and may change them in place, so this has to run after
  // the amounts have been reported.
  const int32_t changed = ops->adjustScroll(frame, viewport.x, dx, viewport.y, dy, &region);
  if (changed != 0 && (mover->options & NAV_FOCUS_OPT_DEBUG_FILL) != 0 && Gfx_RectIsEmpty(&region) == 0 &&
      ops->fillClientRect != nullptr) {
    // Subtracting the viewport origin turns the region from document into client coordinates
    // before it is painted.
    Gfx_RectOffset(&region, -viewport.x, -viewport.y);
    ops->fillClientRect(frame, &region, 0xFFFF0000u);
  }
}

// A planned amount limited by the amount that still brings the focus frame into view.
int32_t LimitBy(int32_t amount, int32_t limit) {
  // The sign of the limit gives the way that leads to the focus frame. With limit 80, an amount of
  // 120 becomes 80 and an amount of -30 becomes 0, since it would lead away; a limit of 0 means
  // nothing is left to gain.
  if (limit == 0) return 0;
  if (limit > 0) return amount < 0 ? 0 : std::min(amount, limit);
  return amount > 0 ? 0 : std::max(amount, limit);
}

}  // namespace

// Moves the rectangle in place and returns 1 if its position changed. A rectangle that starts
// outside the document is pulled back inside even when both deltas are 0, and that counts as a
// move too.
int32_t Nav_MoveViewportClamped(FocusMover* /*mover*/, const Rect* docRect, int32_t dx, int32_t dy, Rect* rect) {
  const auto clampAxis = [](int64_t pos, int64_t delta, int64_t extent, int64_t size) {
    int64_t p = pos + delta;
    // The far edge is clamped before zero, and the order matters when the document is smaller than
    // the view: extent 500 and size 800 give -300 first, which the next test raises to 0.
    if (p + size > extent) p = extent - size;
    if (p < 0) p = 0;
    return static_cast<int32_t>(p);
  };
  const int32_t x = clampAxis(rect->x, dx, docRect->width, rect->width);
  const int32_t y = clampAxis(rect->y, dy, docRect->height, rect->height);
  const int32_t moved = x != rect->x || y != rect->y ? 1 : 0;
  rect->x = x;
  rect->y = y;
  return moved;
}

// Moves the viewport by one step and returns 0 when it is already against the document edge.
// Callers rely on that 0 to start a wrap or a change of row.
int32_t Nav_StepViewport(FocusMover* mover, const Rect* docRect, int32_t direction, Rect* rect) {
  // Without this test an unknown direction would count as a horizontal backward step, since it
  // matches neither the vertical nor the forward constants.
  if (direction < 0 || direction > 3) return 0;
  const int32_t axis = direction == NAV_UP || direction == NAV_DOWN ? 1 : 0;
  const bool forward = direction == NAV_DOWN || direction == NAV_RIGHT;
  const int32_t extent = axis == 1 ? rect->height : rect->width;
  int64_t step;
  switch (mover->stepUnit[axis]) {
    case 0: step = mover->stepAmount[axis]; break;
    case 1: step = Percent(mover->stepAmount[axis], extent); break;
    default: step = 1; break;
  }
  // At least one pixel the way of the move.
  int64_t amount = forward ? step : -step;
  // A step that rounds to nothing, such as 10 per cent of 5 pixels, or one with a negative setting
  // still moves one pixel the right way. A result of 0 from this function can therefore be read as
  // reaching the edge.
  if (forward && amount < 1) amount = 1;
  if (!forward && amount >= 0) amount = -1;
  const int32_t a = Saturate(amount);
  return Nav_MoveViewportClamped(mover, docRect, axis == 0 ? a : 0, axis == 1 ? a : 0, rect);
}

// Gives the signed scroll that brings a target towards the view. A target lying the way of the
// move is approached by the step or up to the bound, while one lying entirely on the opposite side
// is reached at once through d1 or d2. afterJump aligns a partly visible target in full, and
// leaves a partly visible target larger than the view where it is.
int32_t Nav_RevealAmount(FocusMover* mover, int32_t t, int32_t tl, int32_t v, int32_t vl, int32_t axis,
                         int32_t forward, int32_t afterJump) {
  const Span p = MakeSpan(mover, t, tl, v, vl, axis);
  int64_t r;
  // Case order matters: the later tests assume that containment and full separation before the
  // view are already ruled out. Going forward with v=0, vl=600, s=40, b=100, a target at t=700 is
  // more than a step away and gives 40, while t=620 is within a step of the view's end and gives
  // min(620, 100) = 100.
  if (p.v <= p.t && p.t + p.tl <= p.v + p.vl) r = 0;
  else if (p.t + p.tl <= p.v) r = forward ? p.d1 : p.t + p.tl + p.s <= p.v ? -p.s : std::max(p.d2, -p.b);
  else if (p.t <= p.v && p.v + p.vl <= p.t + p.tl) r = 0;
  else if (p.vl < p.tl) r = afterJump ? 0 : p.t < p.v ? std::max(p.d2, -p.b) : std::min(p.d1, p.b);
  else if (p.t < p.v) r = forward || afterJump ? p.d1 : std::max(p.d2, -p.b);
  else if (p.t < p.v + p.vl) r = !forward || afterJump ? p.d2 : std::min(p.d1, p.b);
  else r = !forward ? p.d2 : p.v + p.vl + p.s <= p.t ? p.s : std::min(p.d1, p.b);
  return Saturate(r);
}

// Unlike Nav_RevealAmount, this gives 0 when the target lies against the direction of travel. It
// also pages through a target that covers the view, so a caller can scroll within the current item
// before leaving it.
int32_t Nav_RevealAmountForward(FocusMover* mover, int32_t t, int32_t tl, int32_t v, int32_t vl, int32_t axis,
                                int32_t forward) {
  const Span p = MakeSpan(mover, t, tl, v, vl, axis);
  const int64_t tEnd = p.t + p.tl, vEnd = p.v + p.vl;
  int64_t r;
  // For a covering target with t=0, tl=1000, vl=300 and s=40, moving forward from v=200 gives 40
  // and goes on until the ends meet at v=700, where it gives 0. Moving backward stops in the same
  // way once the starts meet.
  if (p.v <= p.t && tEnd <= vEnd) r = 0;
  else if (tEnd <= p.v) r = forward ? 0 : tEnd + p.s <= p.v ? -p.s : std::max(p.d2, -p.b);
  else if (p.t >= vEnd) r = !forward ? 0 : vEnd + p.s <= p.t ? p.s : std::min(p.d1, p.b);
  else if (p.t <= p.v && vEnd <= tEnd) r = !forward ? (p.t == p.v ? 0 : -p.s) : (tEnd == vEnd ? 0 : p.s);
  else if (p.vl < p.tl) r = !forward ? (p.t < p.v ? std::max(p.d2, -p.b) : 0) : (p.v < p.t ? std::min(p.d1, p.b) : 0);
  else if (p.t < p.v) r = !forward ? std::max(p.d2, -p.b) : 0;
  else r = forward ? std::min(p.d1, p.b) : 0;
  return Saturate(r);
}

int32_t Nav_RevealFrameAmount(FocusMover* mover, int32_t t, int32_t tl, int32_t v, int32_t vl, int32_t axis,
                              int32_t forward, int32_t nearEdge) {
  const Span p = MakeSpan(mover, t, tl, v, vl, axis);
  int64_t r;
  // When both differences are positive the frame lies further on, and the scroll is at most one
  // step. With d1=400, d2=140 and s=200, nearEdge gives 140 and the far edge gives 200.
  if (p.d1 >= 1 && p.d2 >= 1) {
    r = !forward ? 0 : std::min(nearEdge ? std::min(p.d1, p.d2) : std::max(p.d1, p.d2), p.s);
  } else if (p.d1 >= 0 || p.d2 >= 0) {
    // Differences of opposite sign mean the frame is inside the view or covers it, and a zero
    // means one pair of edges already lines up. None of these cases calls for a scroll.
    r = 0;
  } else {
    r = forward ? 0 : std::max(nearEdge ? std::max(p.d1, p.d2) : std::min(p.d1, p.d2), -p.s);
  }
  return Saturate(r);
}

void Nav_GetChildFrameRect(FocusMover* /*mover*/, FrameRecord* outerFrame, FrameRecord* childFrame, const Rect* clip,
                           Rect* out) {
  const Rect client = ClientRectOf(childFrame);
  Rect r{0, 0, client.width, client.height};
  const FocusHostOps* ops = Host();
  // A refused box request falls back to the client size. The rectangle is assigned again because
  // the host was given a pointer to it and may have written to it.
  if (ops == nullptr || ops->frameBoxRect == nullptr || ops->frameBoxRect(childFrame, &r) == 0)
    r = Rect{0, 0, client.width, client.height};
  Rect o;
  // Width and height are chosen separately. A box 640 wide against a clip of 600 is replaced by
  // the client width starting at 0, while its height can still come from the box.
  if (r.width <= clip->width) o.x = r.x, o.width = r.width;
  else o.x = 0, o.width = client.width;
  if (r.height <= clip->height) o.y = r.y, o.height = r.height;
  else o.y = 0, o.height = client.height;
  // The rectangle is mapped from the child to its parent first. The outer frame's scroll offset is
  // added afterwards, which turns the view position into a document position comparable with the
  // viewport.
  if (ops != nullptr && ops->mapRectToParent != nullptr) ops->mapRectToParent(childFrame, &o);
  if (ViewRecord* view = ViewOf(outerFrame)) Gfx_RectOffset(&o, view->scrollX, view->scrollY);
  *out = o;
}

void Nav_TabOrderStep(FocusMover* mover, FrameRecord* frame, ArenaHandle item, int32_t direction,
                      const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy, ArenaHandle* newItem) {
  const Rect& R = *viewport;
  // An item that is out of view is not used as the starting point, so the search begins without a
  // current item.
  ArenaHandle current = Nav_IsItemOutOfView(mover, frame, item, &R, docRect) == 0 ? item : 0;
  const int32_t wrap = (mover->options & NAV_FOCUS_OPT_WRAP) != 0 ? 1 : 0;
  Rect E{0, 0, 0, 0};
  ArenaHandle next = InAlternativeMode(frame)
                         ? Nav_FindNextInTree(mover, frame, current, direction, docRect, wrap, &E)
                         : Nav_FindNextInOrder(mover, frame, &current, &R, docRect, direction, wrap, 0, &E);
  *dx = *dy = 0;
  *newItem = 0;
  // With nothing further to go to, the current item is kept and its rectangle fetched, so it is
  // still scrolled into view. Without a current item either, the zero results set above stand.
  if (next == 0) {
    if (current == 0) return;
    next = current;
    Nav_GetItemRect(mover, frame, next, docRect, &E);
  }
  *newItem = next;
  const auto axisShift = [](int64_t e, int64_t el, int64_t r, int64_t rl) -> int32_t {
    // An item at least as large as the view, or one that begins before it, is aligned at its
    // start. Otherwise the overhang at the end is used: e=380, el=50, r=100, rl=300 gives 430 -
    // 400 = 30.
    if (el >= rl || e < r) return Saturate(e - r);
    if (e + el > r + rl) return Saturate(e + el - (r + rl));
    return 0;
  };
  *dx = axisShift(E.x, E.width, R.x, R.width);
  *dy = axisShift(E.y, E.height, R.y, R.height);
}

// Works in stages: scroll within the current item, then bring the candidate closer, or with no
// candidate scroll or wrap the viewport. Focus passes on when the candidate is accepted and either
// meets the moved viewport or was reached by a jump; otherwise the current item is returned while
// the view scrolls.
void Nav_ReadingOrderStep(FocusMover* mover, FrameRecord* frame, ArenaHandle item, ArenaHandle preset,
                          int32_t direction, const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy,
                          ArenaHandle* newItem) {
  const Rect& R = *viewport;
  const Rect& D = *docRect;
  Rect W = R;
  // d is the way of travel and may turn vertical when a row ends, while forward keeps the sense of
  // the requested direction throughout.
  int32_t d = direction;
  // accepted permits the candidate to take focus, jumped records a move to another row or a wrap,
  // and afterJump makes the next vertical reveal align the candidate in full.
  bool accepted = false, jumped = false, afterJump = false;
  const int32_t forward = direction == NAV_DOWN || direction == NAV_RIGHT ? 1 : 0;
  const bool byAnchor = RowsByAnchor(mover, frame);
  const auto move = [&](int64_t mx, int64_t my) {
    Nav_MoveViewportClamped(mover, &D, Saturate(mx), Saturate(my), &W);
  };
  const auto step = [&](int32_t dir) { Nav_StepViewport(mover, &D, dir, &W); };
  const auto toRightEnd = [&]() { move(static_cast<int64_t>(D.width) - W.x - W.width, 0); };

  ArenaHandle current = item;
  Rect K{0, 0, 0, 0};
  if (current != 0 && Nav_GetItemRect(mover, frame, current, &D, &K) == 0) current = 0;
  Rect Q{0, 0, 0, 0};
  ArenaHandle candidate = 0;
  // A preset that has a rectangle takes the place of the search. One without a rectangle is
  // ignored, and the search runs as usual.
  if (preset != 0 && Nav_GetItemRect(mover, frame, preset, &D, &Q) != 0) candidate = preset;
  else candidate = Nav_FindNextInOrder(mover, frame, &current, &W, &D, direction, 0, 1, &Q);
  int64_t rowRef = NAV_NO_SCORE;
  if (current != 0) {
    int32_t ay = K.y;
    if (byAnchor) Nav_GetAnchorInRect(mover, frame, current, &K, nullptr, &ay);
    rowRef = ay;
  } else if (candidate != 0) {
    int32_t cy = Q.y;
    if (byAnchor) Nav_GetAnchorInRect(mover, frame, candidate, &Q, nullptr, &cy);
    rowRef = cy;
  }

  bool finished = false;
  if (current != 0) {
    // Scrolling the document does not move a fixed element within the view, so no reveal amount is
    // planned for it.
    const bool fixed = IsFixedElement(frame, current);
    const int32_t hx = fixed ? 0 : Nav_RevealAmountForward(mover, K.x, K.width, W.x, W.width, 0, forward);
    const int32_t hy = fixed ? 0 : Nav_RevealAmountForward(mover, K.y, K.height, W.y, W.height, 1, forward);
    if (d == NAV_RIGHT) {
      // The current item is wholly below the view, so the viewport travels towards it in reading
      // order: right along the row, then from the left edge and down once the right edge is
      // reached.
      if (Bottom(W) <= K.y) {
        if (D.width <= Right(W)) {
          W.x = 0;
          d = NAV_DOWN;
        }
        step(d);
        finished = true;
      } else if (!(Bottom(K) <= W.y)) {
        move(hx, 0);
        finished = hx != 0;
      }
    } else if (d == NAV_LEFT) {
      // This mirrors the rightward case. An item overlapping the view vertically is scrolled
      // through sideways, one wholly below it is passed over in favour of the candidate, and one
      // wholly above is approached leftward and then upward from the right end.
      if (W.y < Bottom(K)) {
        if (!(Bottom(W) <= K.y)) {
          move(hx, 0);
          finished = hx != 0;
        }
      } else if (W.x > 0) {
        step(NAV_LEFT);
        finished = true;
      } else {
        toRightEnd();
        d = NAV_UP;
        step(NAV_UP);
        finished = true;
      }
    } else {
      move(0, hy);
      finished = hy != 0;
    }
  }

  if (!finished && candidate != 0) {
    // A row jump or a turn to vertical travel needs the amounts worked out again from the moved W.
    // The round limit ends the loop even if the candidate never settles, and focus then stays with
    // the current item.
    for (int32_t round = 0; round < 8 && !finished; ++round) {
      const int32_t ax = Nav_RevealAmount(mover, Q.x, Q.width, W.x, W.width, 0, forward, 0);
      const int32_t ay = Nav_RevealAmount(mover, Q.y, Q.height, W.y, W.height, 1, forward, afterJump ? 1 : 0);
      // The candidate lies against the reading flow, lower when going left or higher when going
      // right. Going through the rows would lead away from it, so both amounts are applied at
      // once.
      if ((d == NAV_LEFT && ay > 0) || (d == NAV_RIGHT && ay < 0)) {
        move(ax, ay);
        accepted = true;
        break;
      }
      if (d != NAV_LEFT && d != NAV_RIGHT) {
        if (ay != 0) move(0, ay);
        // The candidate is refused just when a row jump was followed by a vertical reveal that
        // still leaves it outside the view's vertical span.
        accepted = !(jumped && ay != 0 && !OverlapsV(Q, W));
        break;
      }
      int32_t cy = Q.y;
      if (byAnchor) Nav_GetAnchorInRect(mover, frame, candidate, &Q, nullptr, &cy);
      // Equal row positions settle the matter. Otherwise the candidate counts as being on this row
      // if it needs no vertical scroll and no sideways scroll against the direction.
      bool sameRow = current != 0 && cy == rowRef;
      if (!sameRow) {
        sameRow = d == NAV_LEFT ? ay == 0 && ax < 1 && Right(Q) <= Right(W) : ay == 0 && ax >= 0 && W.x <= Q.x;
      }
      // The rest of the present row is shown first, one step per call, with focus left where it
      // is. At the row's end the viewport jumps to the opposite side and turns vertical, so the
      // next round goes through the vertical branch above.
      if (!sameRow) {
        if (d == NAV_LEFT) {
          if (W.x >= 1) {
            step(NAV_LEFT);
            break;
          }
          toRightEnd();
          d = NAV_UP;
        } else {
          if (Right(W) < D.width) {
            step(NAV_RIGHT);
            break;
          }
          W.x = 0;
          d = NAV_DOWN;
        }
        afterJump = jumped = true;
        continue;
      }
      if (ax != 0) move(ax, 0);
      // The candidate is still further along the row. Marking it accepted ends the loop, but the
      // intersection test at the end fails, so the view scrolls while focus stays on the current
      // item.
      if (!OverlapsH(Q, W)) {
        accepted = true;
        break;
      }
      if (OverlapsV(Q, W)) {
        // Going left the candidate's top must be in view, and going right its bottom. If that edge
        // is cut off, travel turns vertical and the next round reveals it.
        if (d == NAV_LEFT ? W.y <= Q.y : Bottom(Q) <= Bottom(W)) {
          accepted = true;
          break;
        }
        d = d == NAV_LEFT ? NAV_UP : NAV_DOWN;
      }
      if (Q.y >= Bottom(W)) d = NAV_DOWN;
      else if (Bottom(Q) <= W.y) d = NAV_UP;
      afterJump = true;
    }
  } else if (!finished) {
    const bool atRight = D.width <= Right(W), atBottom = D.height <= Bottom(W);
    bool wrapSearch = false;
    // Without wrapping, a horizontal move at a row's end goes on from the far side of the next
    // row, and in the document's last corner the step has no effect.
    if ((mover->options & NAV_FOCUS_OPT_WRAP) == 0) {
      if (d == NAV_LEFT && W.x <= 0 && W.y > 0) {
        toRightEnd();
        d = NAV_UP;
      } else if (d == NAV_RIGHT && atRight && Bottom(W) < D.height) {
        W.x = 0;
        d = NAV_DOWN;
      }
      step(d);
    } else if (d < 0 || d > 3) {
      // The cases marked for a wrap search have placed W at the opposite end of the document,
      // except this one for an unknown direction, which searches from where the view stands.
      wrapSearch = true;
    } else if (d == NAV_UP && W.y <= 0) {
      ToBottom(D, &W);
      wrapSearch = true;
    } else if (d == NAV_DOWN && atBottom) {
      W.y = 0;
      wrapSearch = true;
    } else if (d == NAV_LEFT && W.x >= 1) {
      step(NAV_LEFT);
    } else if (d == NAV_LEFT && W.y > 0) {
      toRightEnd();
      d = NAV_UP;
      step(d);
    } else if (d == NAV_LEFT) {
      ToRightEnd(D, &W);
      ToBottom(D, &W);
      wrapSearch = true;
    } else if (d == NAV_RIGHT && atRight && atBottom) {
      W.x = W.y = 0;
      wrapSearch = true;
    } else if (d == NAV_RIGHT && atRight) {
      W.x = 0;
      d = NAV_DOWN;
      step(d);
    } else {
      step(d);
    }
    if (wrapSearch) {
      // The search is repeated from the new viewport with wrapping on. Setting jumped lets the
      // item found take focus without having to meet W.
      candidate = Nav_FindNextInOrder(mover, frame, &current, &W, &D, d, 1, 0, &Q);
      accepted = jumped = true;
    }
  }
  Report(W, R, dx, dy);
  // d is passed and not the requested direction, so the sideways part of a row jump fails the
  // direction test and stays as it is. The focus choice below uses W, so the host's changes to dx
  // and dy don't affect it.
  AdjustScroll(mover, frame, R, d, dx, dy);
  *newItem = candidate != 0 && accepted && (jumped || Meets(W, Q)) ? candidate : current;
}

void Nav_DirectionalStep(FocusMover* mover, FrameRecord* frame, ArenaHandle item, ArenaHandle preset,
                         int32_t direction, const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy,
                         ArenaHandle* newItem) {
  const Rect& R = *viewport;
  const Rect& D = *docRect;
  ArenaHandle current = item;
  Rect K{0, 0, 0, 0};
  // The current item must be shown with no scroll applied and must have a rectangle; otherwise the
  // search starts from the viewport alone.
  if (current != 0 && (Nav_IsItemShownAfterScroll(mover, frame, current, 0, 0) == 0 ||
                       Nav_GetItemRect(mover, frame, current, &D, &K) == 0))
    current = 0;
  Rect Q{0, 0, 0, 0};
  ArenaHandle candidate = 0;
  // A preset replaces the search even when it has no rectangle. There is then no candidate, and
  // the plain step below is taken.
  if (preset != 0) {
    if (Nav_GetItemRect(mover, frame, preset, &D, &Q) != 0) candidate = preset;
  } else {
    candidate = Nav_FindNearestInDirection(mover, frame, current, current != 0 ? &K : nullptr, &R, &D, direction, &Q);
  }
  Rect W = R;
  if (candidate != 0) {
    int32_t ax = 0, ay = 0;
    if (direction == NAV_UP || direction == NAV_DOWN) {
      ay = Nav_RevealAmount(mover, Q.y, Q.height, W.y, W.height, 1, direction == NAV_DOWN ? 1 : 0, 0);
      // A reveal against the pressed direction is dropped. Moving up towards an item that sticks
      // out below the view gives a positive amount, which becomes 0, and the item can still take
      // focus if part of it is visible.
      if ((direction == NAV_UP && ay > 0) || (direction == NAV_DOWN && ay < 0)) ay = 0;
    } else {
      ax = Nav_RevealAmount(mover, Q.x, Q.width, W.x, W.width, 0, direction == NAV_RIGHT ? 1 : 0, 0);
      if ((direction == NAV_LEFT && ax > 0) || (direction == NAV_RIGHT && ax < 0)) ax = 0;
    }
    Nav_MoveViewportClamped(mover, &D, ax, ay, &W);
    if (Meets(W, Q)) {
      Report(W, R, dx, dy);
      *newItem = candidate;
      return;
    }
  }
  // The candidate would still be out of view, so its partial reveal is discarded. A plain step
  // from the starting position replaces it, and the current item keeps focus only if it still
  // meets the view.
  W = R;
  Nav_StepViewport(mover, &D, direction, &W);
  Report(W, R, dx, dy);
  *newItem = current != 0 && Meets(W, K) ? current : 0;
}

namespace {

void PageStep(FocusMover* mover, FrameRecord* frame, ArenaHandle item, ArenaHandle preset, int32_t direction,
              const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy, ArenaHandle* newItem,
              bool rows) {
  const Rect& R = *viewport;
  const Rect& D = *docRect;
  const bool wrap = (mover->options & NAV_FOCUS_OPT_WRAP) != 0;
  Rect W = R;
  int32_t search = direction;
  ArenaHandle current = item;
  // A result of 0 means the viewport is at the edge. It then wraps, changes row, or clears current
  // and reverses the search direction so that a fresh item is looked for in the view.
  if (Nav_StepViewport(mover, &D, direction, &W) == 0) {
    Rect T = W;
    switch (direction) {
      case NAV_UP:
        if (wrap) ToBottom(D, &W);
        else current = 0, search = NAV_DOWN;
        break;
      case NAV_DOWN:
        if (wrap) W.y = 0;
        else current = 0, search = NAV_UP;
        break;
      case NAV_LEFT:
        if (rows) {
          // The change of row is tried on the copy T, so W stays put if there is no row above. In
          // the first row without wrapping, nothing moves and the current item is kept.
          if (Nav_StepViewport(mover, &D, NAV_UP, &T) != 0) {
            W = T;
            ToRightEnd(D, &W);
          } else if (wrap) {
            ToRightEnd(D, &W);
            ToBottom(D, &W);
          }
        } else if (wrap) {
          ToRightEnd(D, &W);
        } else {
          current = 0, search = NAV_RIGHT;
        }
        break;
      case NAV_RIGHT:
        if (rows) {
          if (Nav_StepViewport(mover, &D, NAV_DOWN, &T) != 0) {
            W = T;
            W.x = 0;
          } else if (wrap) {
            W.x = W.y = 0;
          }
        } else if (wrap) {
          W.x = 0;
        } else {
          current = 0, search = NAV_LEFT;
        }
        break;
      default:
        break;
    }
  }
  Report(W, R, dx, dy);
  if (preset != 0 && Nav_IsItemShownAfterScroll(mover, frame, preset, *dx, *dy) != 0) {
    *newItem = preset;
  } else if (current != 0 && Nav_IsItemShownAfterScroll(mover, frame, current, *dx, *dy) != 0) {
    *newItem = current;
  } else {
    // A preset that would not be shown still suppresses the search. The fallback returns the
    // caller's item, not current, which may have been cleared above.
    const ArenaHandle best = preset == 0 ? Nav_FindBestOverlap(mover, frame, &W, &D, search, 1) : 0;
    if (best != 0) *newItem = best;
    else *newItem = (mover->options & NAV_FOCUS_OPT_IN_VIEW_ONLY) != 0 ? 0 : item;
  }
}

}  // namespace

// At a row's end a horizontal step carries on in the row above or below, and the wrap option
// matters only at the document's first or last corner.
void Nav_PageStepRows(FocusMover* mover, FrameRecord* frame, ArenaHandle item, ArenaHandle preset, int32_t direction,
                      const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy, ArenaHandle* newItem) {
  PageStep(mover, frame, item, preset, direction, viewport, docRect, dx, dy, newItem, true);
}

// A horizontal step at the edge wraps within the same row, or stays put without the wrap option.
void Nav_PageStepWrap(FocusMover* mover, FrameRecord* frame, ArenaHandle item, ArenaHandle preset, int32_t direction,
                      const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy, ArenaHandle* newItem) {
  PageStep(mover, frame, item, preset, direction, viewport, docRect, dx, dy, newItem, false);
}

namespace {

// The planned outer scroll limited by what still brings the focus frame into the scroll frame's view.
void LimitOuterScroll(FrameRecord* scrollFrame, FrameRecord* focusFrame, bool rowWrap, bool keepDx, int32_t* dx,
                      int32_t* dy) {
  if (*dx == 0 && *dy == 0) return;
  int32_t lx = 0, ly = 0;
  const FocusHostOps* ops = Host();
  // If the host can't supply the amounts, both limits stay 0 and so cancel the planned scroll,
  // apart from a dx kept through keepDx.
  if (ops != nullptr && ops->scrollRectIntoView != nullptr) ops->scrollRectIntoView(scrollFrame, focusFrame, nullptr, &lx, &ly);
  *dy = LimitBy(*dy, ly);
  // The sideways part of a row change makes sense only together with its vertical part, so it is
  // cancelled when dy has been limited to 0.
  if (rowWrap && *dy == 0) *dx = 0;
  else if (!keepDx) *dx = LimitBy(*dx, lx);
}

// The child frame's rectangle in the scroll frame's document, when the owner item has a rectangle
// within the document and is not fixed to the view; false otherwise.
bool ChildFrameSpan(FocusMover* mover, FrameRecord* scrollFrame, FrameRecord* childFrame, ArenaHandle ownerItem,
                    const Rect& D, const Rect& W, Rect* F) {
  Rect owner;
  // An owner without a rectangle, or one fixed to the view, can't be approached by scrolling; on
  // false, both callers fall back to a plain step.
  if (Nav_GetItemRect(mover, scrollFrame, ownerItem, &D, &owner) == 0 || IsFixedElement(scrollFrame, ownerItem))
    return false;
  Nav_GetChildFrameRect(mover, scrollFrame, childFrame, &W, F);
  return true;
}

}  // namespace

// Scrolls towards the child frame if its place is known and otherwise by a plain step, then limits
// the result by what brings the focus frame into view. The host's adjustment comes last and so
// works on the limited amounts.
void Nav_ScrollOuterFrame(FocusMover* mover, FrameRecord* scrollFrame, FrameRecord* focusFrame,
                          FrameRecord* childFrame, ArenaHandle ownerItem, int32_t direction, const Rect* viewport,
                          const Rect* docRect, int32_t nearEdge, int32_t* dx, int32_t* dy) {
  const Rect& R = *viewport;
  const Rect& D = *docRect;
  Rect W = R;
  bool byStep = true, childOffRow = false, rowWrap = false;
  Rect F;
  if (ChildFrameSpan(mover, scrollFrame, childFrame, ownerItem, D, W, &F)) {
    int32_t ax = 0, ay = 0;
    byStep = false;
    switch (direction) {
      case NAV_UP: ay = Nav_RevealFrameAmount(mover, F.y, F.height, W.y, W.height, 1, 0, nearEdge); break;
      case NAV_DOWN: ay = Nav_RevealFrameAmount(mover, F.y, F.height, W.y, W.height, 1, 1, nearEdge); break;
      case NAV_LEFT:
        // The child lies above the view, so moving left follows reading order by steps instead of
        // aligning with the child sideways. childOffRow keeps that sideways amount from being
        // limited; the rightward case does the same for a child below.
        if (Nav_RevealFrameAmount(mover, F.y, F.height, W.y, W.height, 1, 0, nearEdge) < 0) byStep = childOffRow = true;
        else ax = Nav_RevealFrameAmount(mover, F.x, F.width, W.x, W.width, 0, 0, nearEdge);
        break;
      case NAV_RIGHT:
        if (Nav_RevealFrameAmount(mover, F.y, F.height, W.y, W.height, 1, 1, nearEdge) > 0) byStep = childOffRow = true;
        else ax = Nav_RevealFrameAmount(mover, F.x, F.width, W.x, W.width, 0, 1, nearEdge);
        break;
      default: break;
    }
    if (!byStep) Nav_MoveViewportClamped(mover, &D, ax, ay, &W);
  }
  if (byStep) {
    W = R;
    // At the edge, a left or right move continues from the far end of the row above or below. If
    // that row doesn't exist, W is unchanged and a zero scroll is reported.
    if (Nav_StepViewport(mover, &D, direction, &W) == 0) {
      Rect T = W;
      if (direction == NAV_LEFT && Nav_StepViewport(mover, &D, NAV_UP, &T) != 0) {
        W = T;
        W.x = std::max(0, D.width - R.width);
        rowWrap = true;
      } else if (direction == NAV_RIGHT && Nav_StepViewport(mover, &D, NAV_DOWN, &T) != 0) {
        W = T;
        W.x = 0;
        rowWrap = true;
      }
    }
  }
  Report(W, R, dx, dy);
  LimitOuterScroll(scrollFrame, focusFrame, rowWrap, childOffRow, dx, dy);
  AdjustScroll(mover, scrollFrame, R, direction, dx, dy);
}

// Keeps to the axis of the direction: there is no change of row at the edge, dx is limited like
// dy, and the host's scroll adjustment is not applied.
void Nav_ScrollOuterFrameAxis(FocusMover* mover, FrameRecord* scrollFrame, FrameRecord* focusFrame,
                              FrameRecord* childFrame, ArenaHandle ownerItem, int32_t direction, const Rect* viewport,
                              const Rect* docRect, int32_t nearEdge, int32_t* dx, int32_t* dy) {
  const Rect& R = *viewport;
  const Rect& D = *docRect;
  Rect W = R;
  Rect F;
  if (ChildFrameSpan(mover, scrollFrame, childFrame, ownerItem, D, W, &F)) {
    int32_t ax = 0, ay = 0;
    if (direction == NAV_UP || direction == NAV_DOWN)
      ay = Nav_RevealFrameAmount(mover, F.y, F.height, W.y, W.height, 1, direction == NAV_DOWN ? 1 : 0, nearEdge);
    else if (direction == NAV_LEFT || direction == NAV_RIGHT)
      ax = Nav_RevealFrameAmount(mover, F.x, F.width, W.x, W.width, 0, direction == NAV_RIGHT ? 1 : 0, nearEdge);
    Nav_MoveViewportClamped(mover, &D, ax, ay, &W);
  } else {
    Nav_StepViewport(mover, &D, direction, &W);
  }
  Report(W, R, dx, dy);
  LimitOuterScroll(scrollFrame, focusFrame, false, false, dx, dy);
}
