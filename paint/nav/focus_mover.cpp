// The focus mover: its record, the entry point and mode dispatch, the drivers of the six modes, the
// choice of the frame to scroll, the viewport rectangles and how a result is applied.
#include <algorithm>

#include "markup/items/item_geometry.h"
#include "paint/nav/focus_common.h"
#include "paint/view/view_record.h"

using namespace focusnav;

namespace {

// Answers 0 both for no focus and for a frame without a store or frame record, so callers can't
// tell these apart.
ArenaHandle FocusedItemOf(FrameRecord* frame) {
  ItemStore* store = StoreOf(frame);
  return store != nullptr && store->frame != nullptr ? store->frame->focusedItem : 0;
}

FrameRecord* WindowFocusFrame(WindowRecord* window) {
  const FocusHostOps* ops = Host();
  return window != nullptr && ops != nullptr && ops->focusFrame != nullptr ? ops->focusFrame(window) : nullptr;
}

bool IsTopOrOrphan(FrameRecord* frame) {
  FrameRecord* parent = ParentOf(frame);
  if (parent == nullptr) return true;
  // A parent was found, so the table is installed and needs no null test here.
  const FocusHostOps* ops = Host();
  WindowRecord* window = ops->windowOf != nullptr ? ops->windowOf(frame) : nullptr;
  return window != nullptr && TopFrameOf(window) == frame;
}

// Up from frame past the frames walks pass over; null when the walk ends first.
FrameRecord* SkipPassOver(FrameRecord* frame) {
  while (frame != nullptr && (FrameFlags(frame) & FOCUS_FRAME_PASS_OVER) != 0) {
    // A passed-over frame at the top leaves nothing above to stop at, so the caller gets null
    // instead of that frame.
    if (IsTopOrOrphan(frame)) return nullptr;
    frame = ParentOf(frame);
  }
  return frame;
}

void Wake(const FocusMover* mover) {
  const FocusHostOps* ops = Host();
  if (ops != nullptr && ops->wake != nullptr) ops->wake(mover->owner);
}

uint32_t MaskFor(int32_t mode, int32_t direction) {
  static constexpr uint32_t READING[4] = {14, 11, 16, 32};
  static constexpr uint32_t AXIS[4] = {14, 11, 7, 13};
  if (mode == NAV_FOCUS_MODE_TAB) return NAV_DIR_MASK_TAB;
  // An unknown direction gets an empty mask, with which FilterByMask lets every amount through.
  if (direction < 0 || direction > 3) return 0;
  return mode == NAV_FOCUS_MODE_DIRECTIONAL || mode == NAV_FOCUS_MODE_PAGE ? AXIS[direction] : READING[direction];
}

void FilterByMask(uint32_t mask, int32_t* h, int32_t* v) {
  // These two masks judge the move in reading order: v decides, and h counts only when v is 0.
  // With the no-later mask, (40, -10) passes because it goes up, while (-5, 10) loses both
  // amounts, not just the vertical one.
  if (((mask & NAV_DIR_MASK_NO_LATER) != 0 && (*v > 0 || (*v == 0 && *h > 0))) ||
      ((mask & NAV_DIR_MASK_NO_EARLIER) != 0 && (*v < 0 || (*v == 0 && *h < 0)))) {
    *h = *v = 0;
    return;
  }
  // The remaining masks work on one axis at a time, so a diagonal amount can keep its other half:
  // (20, -30) under no-up becomes (20, 0).
  if ((mask & NAV_DIR_MASK_NO_UP) != 0 && *v < 0) *v = 0;
  if ((mask & NAV_DIR_MASK_NO_DOWN) != 0 && *v > 0) *v = 0;
  if ((mask & NAV_DIR_MASK_NO_RIGHT) != 0 && *h > 0) *h = 0;
  if ((mask & NAV_DIR_MASK_NO_LEFT) != 0 && *h < 0) *h = 0;
}

typedef void (*StepFn)(FocusMover* mover, FrameRecord* frame, ArenaHandle item, ArenaHandle preset,
                       int32_t direction, const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy,
                       ArenaHandle* newItem);

// Focus the item again when the focus frame is not the window's (the window's focus moves there).
void Refocus(FocusMover* mover, WindowRecord* window, FrameRecord* frame, ArenaHandle item) {
  if (frame != WindowFocusFrame(window)) Nav_ApplyFocus(mover, window, frame, item, 0, 0);
}

// The frame shared by the drivers of modes 0-2, 4 and 5.
ArenaHandle Drive(FocusMover* mover, WindowRecord* window, int32_t direction, FrameRecord** outFrame, int32_t mode) {
  // Must be set before the frame search, which filters scroll amounts through this mask when it
  // chooses the frame to scroll.
  mover->directionMask = MaskFor(mode, direction);
  FrameRecord *focusFrame = nullptr, *scrollFrame = nullptr, *childFrame = nullptr;
  ArenaHandle focusItem = 0, scrollItem = 0, ownerItem = 0;
  if (outFrame != nullptr) *outFrame = nullptr;
  if (Nav_FindFocusFrames(mover, window, &focusFrame, &focusItem, &scrollFrame, &scrollItem, &childFrame,
                          &ownerItem) == 0)
    return 0;
  if (outFrame != nullptr) *outFrame = focusFrame;
  const bool reading = mode == NAV_FOCUS_MODE_LINEAR || mode == NAV_FOCUS_MODE_READING;
  const bool inViewOnly = (mover->options & NAV_FOCUS_OPT_IN_VIEW_ONLY) != 0;
  Rect R, D;
  // These are the rectangles of the frame to scroll, which may be an ancestor of the focus frame;
  // the focus frame's own are taken further down in that case.
  const int32_t whole = Nav_GetViewRects(mover, scrollFrame, &R, &D);
  const FocusHostOps* ops = Host();
  ArenaHandle result = 0;
  // Same frame: one step yields both the new item and the scroll. Different frames: the outer
  // frame scrolls first, and the focus may then move only within what the inner frame already
  // shows.
  if (scrollFrame == focusFrame) {
    // With 0 for the visible part there is nothing to step through, so the item stays and at most
    // the window's focus moves to this frame.
    if (whole == 0) {
      Refocus(mover, window, focusFrame, focusItem);
      return focusItem;
    }
    StepFn step = reading                                  ? Nav_ReadingOrderStep
                  : mode == NAV_FOCUS_MODE_DIRECTIONAL     ? Nav_DirectionalStep
                  : mode == NAV_FOCUS_MODE_PAGE_ROWS       ? Nav_PageStepRows
                                                           : Nav_PageStepWrap;
    ArenaHandle start = scrollItem;
    ItemStore* store = StoreOf(focusFrame);
    // Picks up the item that an earlier move stored as previousFocusedItem because its scroll left
    // it hidden; without this the reading order would start over.
    if (reading && start == 0 && inViewOnly && store != nullptr && store->frame != nullptr)
      start = store->frame->previousFocusedItem;
    int32_t dx = 0, dy = 0;
    ArenaHandle next = 0;
    step(mover, focusFrame, start, 0, direction, &R, &D, &dx, &dy, &next);
    if (reading && inViewOnly && next != 0 && Nav_IsItemShownAfterScroll(mover, focusFrame, next, dx, dy) == 0) {
      // Left hidden by the scroll: not focused, but the next move continues from it.
      Nav_ApplyFocus(mover, window, focusFrame, 0, dx, dy);
      store = StoreOf(focusFrame);
      // Written after the focus call, so whatever that call leaves in the field, the next move
      // starts from this item.
      if (store != nullptr && store->frame != nullptr) store->frame->previousFocusedItem = next;
      result = 0;
    } else if (next == FocusedItemOf(focusFrame) && focusFrame == WindowFocusFrame(window)) {
      // The item already has the focus in the window's focus frame, so it is not set again; only a
      // scroll, if there is one, is carried out.
      if (dx != 0 || dy != 0) Nav_ScrollFrame(mover, window, focusFrame, dx, dy);
      result = next;
    } else {
      Nav_ApplyFocus(mover, window, focusFrame, next, dx, dy);
      result = next;
    }
  } else {
    // Linear, reading and page-rows modes scroll the outer frame in reading order, the directional
    // and page modes along an axis.
    const bool outerReading = reading || mode == NAV_FOCUS_MODE_PAGE_ROWS;
    const int32_t nearEdge = reading || mode == NAV_FOCUS_MODE_DIRECTIONAL ? 1 : 0;
    int32_t dx = 0, dy = 0;
    (outerReading ? Nav_ScrollOuterFrame : Nav_ScrollOuterFrameAxis)(mover, scrollFrame, focusFrame, childFrame,
                                                                      ownerItem, direction, &R, &D, nearEdge, &dx, &dy);
    if (dx != 0 || dy != 0) Nav_ScrollFrame(mover, window, scrollFrame, dx, dy);
    Rect fr, fd;
    // Measured after the outer scroll, because that scroll can change which part of the inner
    // frame is visible.
    const int32_t innerWhole = Nav_GetViewRects(mover, focusFrame, &fr, &fd);
    int32_t lx = 0, ly = 0;
    const auto intoView = [&]() {
      lx = ly = 0;
      // A null rectangle asks for the whole focus frame. Without the host entry both amounts stay
      // 0, and the frame counts as in view.
      if (ops->scrollRectIntoView != nullptr) ops->scrollRectIntoView(scrollFrame, focusFrame, nullptr, &lx, &ly);
    };
    if (reading || mode == NAV_FOCUS_MODE_DIRECTIONAL) {
      ArenaHandle next = 0;
      bool ran = false;
      if (reading) intoView();
      // In the reading modes a sideways move enters the inner frame only when no vertical scroll
      // is left to bring it into view. Up and down don't wait for that, and a remaining lx never
      // matters here.
      if (innerWhole != 0 && (!reading || direction == NAV_UP || direction == NAV_DOWN || ly == 0)) {
        int32_t ix = 0, iy = 0;
        (reading ? Nav_ReadingOrderStep : Nav_DirectionalStep)(mover, focusFrame, focusItem, 0, direction, &fr, &fd,
                                                                &ix, &iy, &next);
        // A step that wants to scroll the inner frame is dropped whole: its item is not focused
        // and the old one is kept, since this move has already been spent on the outer frame.
        ran = ix == 0 && iy == 0;
      }
      if (ran && next != 0 && next != focusItem) {
        Nav_ApplyFocus(mover, window, focusFrame, next, 0, 0);
        result = next;
      } else {
        Refocus(mover, window, focusFrame, focusItem);
        result = focusItem;
      }
    } else if (focusItem != 0) {
      Refocus(mover, window, focusFrame, focusItem);
      result = focusItem;
    } else {
      bool inView = true;
      if (mode == NAV_FOCUS_MODE_PAGE_ROWS) {
        intoView();
        // Page rows also waits until the inner frame needs no more scrolling on either axis; the
        // page mode searches at once.
        inView = lx == 0 && ly == 0;
      }
      const ArenaHandle next =
          inView && innerWhole != 0 ? Nav_FindBestOverlap(mover, focusFrame, &fr, &fd, direction, 1) : 0;
      if (next != 0) Nav_ApplyFocus(mover, window, focusFrame, next, 0, 0);
      else Refocus(mover, window, focusFrame, 0);
      result = next;
    }
  }
  if (reading && ops->displayFlags != nullptr && (ops->displayFlags(focusFrame) & FOCUS_DISPLAY_ADJUST_SCROLL) != 0 &&
      ops->getFocusNeighbours != nullptr) {
    // A move that left the focus on an invisible item gives it back to the one focused before.
    FocusNeighbours now{}, before{};
    ops->getFocusNeighbours(window, &now, 0, 0, 0);
    // The first call describes the focus as the move left it, the second the item focused before.
    // The old item is restored only if it is visible itself, so the focus doesn't go from one
    // hidden item to another.
    if (focusItem != 0 && ops->getFocusNeighbours(window, &before, focusItem, 0, 0) != 0 && now.currentVisible == 0 &&
        before.currentVisible != 0) {
      Nav_ApplyFocus(mover, window, focusFrame, focusItem, 0, 0);
      result = focusItem;
    }
  }
  return result;
}

}  // namespace

// Picks the driver by the mover's mode and returns the focused item, 0 for none. Without a mover
// the host's neighbour lookup does the work instead. outFrame may be null and is cleared first, so
// an early return leaves no stale frame in it.
ArenaHandle Nav_MoveFocus(BrowserInstance* browser, WindowRecord* window, FocusMover* mover, int32_t direction,
                          FrameRecord** outFrame) {
  if (outFrame != nullptr) *outFrame = nullptr;
  if (window == nullptr) return 0;
  if (mover == nullptr) return Nav_MoveFocusDefault(browser, window, direction, outFrame);
  // The unsigned cast turns a negative mode into a huge number, which keeps it out of the mode < 6
  // test below.
  uint32_t mode = static_cast<uint32_t>(mover->mode);
  FrameRecord* focusFrame = WindowFocusFrame(window);
  // A frame in the alternative mode takes tab order in place of any of the six built-in modes; a
  // custom mode keeps its own handler.
  if (mode < 6 && focusFrame != nullptr && InAlternativeMode(focusFrame)) mode = NAV_FOCUS_MODE_TAB;
  ArenaHandle result = 0;
  switch (mode) {
    case NAV_FOCUS_MODE_LINEAR:
      // The linear mode folds four directions into two, down acting as right and up as left, and
      // then runs as the reading mode.
      result = Nav_MoveFocusReading(mover, window,
                                    direction == NAV_DOWN ? NAV_RIGHT : direction == NAV_UP ? NAV_LEFT : direction,
                                    outFrame);
      break;
    case NAV_FOCUS_MODE_READING: result = Nav_MoveFocusReading(mover, window, direction, outFrame); break;
    case NAV_FOCUS_MODE_DIRECTIONAL: result = Nav_MoveFocusDirectional(mover, window, direction, outFrame); break;
    case NAV_FOCUS_MODE_TAB: result = Nav_MoveFocusTabOrder(mover, window, direction, outFrame); break;
    case NAV_FOCUS_MODE_PAGE_ROWS: result = Nav_MoveFocusPaged(mover, window, direction, outFrame); break;
    case NAV_FOCUS_MODE_PAGE: result = Nav_MoveFocusPagedWrap(mover, window, direction, outFrame); break;
    default:
      if (mode >= static_cast<uint32_t>(NAV_FOCUS_MODE_CUSTOM) && mover->customMove != nullptr) {
        result = mover->customMove(mover, window, direction, outFrame);
      } else if (focusFrame != nullptr) {
        // A mode without a driver moves nothing and reports the focus as it is.
        if (outFrame != nullptr) *outFrame = focusFrame;
        result = FocusedItemOf(focusFrame);
      }
      break;
  }
  // The mask belongs to one move. Left set, it would filter a later frame search and could add the
  // tab flag in Nav_ApplyFocus.
  mover->directionMask = 0;
  return result;
}

ArenaHandle Nav_MoveFocusDefault(BrowserInstance* browser, WindowRecord* window, int32_t direction,
                                 FrameRecord** outFrame) {
  FrameRecord* frame = WindowFocusFrame(window);
  if (outFrame != nullptr) *outFrame = frame;
  const FocusHostOps* ops = Host();
  if (frame == nullptr || ops->getFocusNeighbours == nullptr || ops->setFocus == nullptr) return 0;
  // Slots 2 and 3 are the previous and next neighbour, so up and left share one and down and right
  // the other; they differ only in the axis of the 30-unit scroll.
  int32_t slot = 3, tx = 0, ty = 30;
  if (direction == NAV_UP) slot = 2, ty = -30;
  else if (direction == NAV_LEFT) slot = 2, tx = -30, ty = 0;
  else if (direction == NAV_RIGHT) tx = 30, ty = 0;
  FocusNeighbours n{};
  ops->getFocusNeighbours(window, &n, 0, 0, 0);
  ArenaHandle current = n.current;
  // A focused item that is out of view is dropped first, and the neighbours are read again without
  // it. The record is cleared so that no entry of the first reading survives.
  if (current != 0 && n.currentVisible == 0) {
    ops->setFocus(window, frame, 0, 0, 0, 0);
    n = FocusNeighbours{};
    ops->getFocusNeighbours(window, &n, 0, 0, 0);
    current = 0;
  }
  const ArenaHandle neighbour = n.item[slot];
  FrameRecord* target = n.frame != nullptr ? n.frame : frame;
  if (neighbour != 0 && n.visible[slot] != 0) {
    ops->setFocus(window, target, neighbour, 0, 0, 0);
    return neighbour;
  }
  // Asks what would be visible after one scroll step. Only the visibility is taken from this
  // trial; the item focused is still the neighbour found before it.
  FocusNeighbours trial{};
  ops->getFocusNeighbours(window, &trial, 0, tx, ty);
  if (neighbour != 0 && trial.visible[slot] != 0) {
    ops->setFocus(window, target, neighbour, tx, ty, 0);
    return neighbour;
  }
  // With no neighbour left the key only scrolls, and the current focus is kept.
  if (neighbour == 0) {
    if (ops->scrollBy != nullptr) ops->scrollBy(frame, tx, ty);
    if (ops->wake != nullptr) ops->wake(browser);
    return current;
  }
  // The neighbour is too far for one step. If it starts 50 units below the view, a 30-unit trial
  // misses it, so this call clears the focus and scrolls by 30, leaving the item to a later key
  // press.
  ops->setFocus(window, frame, 0, tx, ty, 0);
  return 0;
}

ArenaHandle Nav_MoveFocusReading(FocusMover* mover, WindowRecord* window, int32_t direction, FrameRecord** outFrame) {
  return Drive(mover, window, direction, outFrame, NAV_FOCUS_MODE_READING);
}

ArenaHandle Nav_MoveFocusDirectional(FocusMover* mover, WindowRecord* window, int32_t direction,
                                     FrameRecord** outFrame) {
  return Drive(mover, window, direction, outFrame, NAV_FOCUS_MODE_DIRECTIONAL);
}

// Runs with the reading masks and the row-wise step, while Nav_MoveFocusPagedWrap takes the axis
// masks and the wrapping step.
ArenaHandle Nav_MoveFocusPaged(FocusMover* mover, WindowRecord* window, int32_t direction, FrameRecord** outFrame) {
  return Drive(mover, window, direction, outFrame, NAV_FOCUS_MODE_PAGE_ROWS);
}

ArenaHandle Nav_MoveFocusPagedWrap(FocusMover* mover, WindowRecord* window, int32_t direction,
                                   FrameRecord** outFrame) {
  return Drive(mover, window, direction, outFrame, NAV_FOCUS_MODE_PAGE);
}

ArenaHandle Nav_MoveFocusTabOrder(FocusMover* mover, WindowRecord* window, int32_t direction, FrameRecord** outFrame) {
  mover->directionMask = NAV_DIR_MASK_TAB;
  if (outFrame != nullptr) *outFrame = nullptr;
  FrameRecord *focusFrame = nullptr, *scrollFrame = nullptr, *childFrame = nullptr;
  ArenaHandle focusItem = 0, scrollItem = 0, ownerItem = 0;
  if (Nav_FindFocusFrames(mover, window, &focusFrame, &focusItem, &scrollFrame, &scrollItem, &childFrame,
                          &ownerItem) == 0)
    return 0;
  if (outFrame != nullptr) *outFrame = focusFrame;
  Rect R, D;
  Nav_GetViewRects(mover, focusFrame, &R, &D);
  int32_t dx = 0, dy = 0;
  ArenaHandle next = 0;
  Nav_TabOrderStep(mover, focusFrame, focusItem, direction, &R, &D, &dx, &dy, &next);
  // The step's scroll amounts are not used: the focus is set with 0, 0. A result of 0 is applied
  // too and clears the focus.
  Nav_ApplyFocus(mover, window, focusFrame, next, 0, 0);
  return next;
}

// Returns 1 with all outputs set, or 0 when there is no usable frame. On 0 the item outputs may be
// untouched, so callers start them at 0. If the frame to scroll is the focus frame itself, the
// child is null and the owner item 0.
int32_t Nav_FindFocusFrames(FocusMover* mover, WindowRecord* window, FrameRecord** focusFrame,
                            ArenaHandle* focusItem, FrameRecord** scrollFrame, ArenaHandle* scrollItem,
                            FrameRecord** childFrame, ArenaHandle* ownerItem) {
  *focusFrame = *scrollFrame = *childFrame = nullptr;
  FrameRecord *start = nullptr, *scroll = nullptr, *child = nullptr;
  ArenaHandle owner = 0;
  FrameRecord* frame = WindowFocusFrame(window);
  if (frame == nullptr) return 0;
  Nav_FindScrollFrame(mover, frame, &start, &scroll, &child, &owner);
  // Both frames must show a document; a hidden or passed-over chain has already come back as null.
  if (start == nullptr || scroll == nullptr || (FrameFlags(start) & FOCUS_FRAME_DISPLAYED) == 0 ||
      (FrameFlags(scroll) & FOCUS_FRAME_DISPLAYED) == 0)
    return 0;
  const FocusHostOps* ops = Host();
  *focusFrame = start;
  *focusItem = InAlternativeMode(start) && ops->alternativeFocus != nullptr ? ops->alternativeFocus(start)
                                                                             : FocusedItemOf(start);
  if (ItemStore* store = StoreOf(start)) Node_RefreshPendingItems(store);
  if (scroll != start) {
    *scrollFrame = scroll;
    *scrollItem = FocusedItemOf(scroll);
    *childFrame = child;
    *ownerItem = owner;
  } else {
    *scrollFrame = start;
    *scrollItem = *focusItem;
    *childFrame = nullptr;
    *ownerItem = 0;
  }
  return 1;
}

// Climbs from the focus frame to the top and picks the frame that has to scroll for this move.
// Along with it come the frame the focus starts in, the child below the chosen frame on that path,
// and the item holding the child. All outputs stay null or 0 when no start is found.
void Nav_FindScrollFrame(FocusMover* mover, FrameRecord* frame, FrameRecord** start, FrameRecord** scroll,
                         FrameRecord** child, ArenaHandle* owner) {
  *start = *scroll = *child = nullptr;
  *owner = 0;
  if (frame == nullptr) return;
  if ((mover->options & NAV_FOCUS_OPT_NESTED_FRAMES) == 0) {
    *start = *scroll = frame;
    return;
  }
  const FocusHostOps* ops = Host();
  if (ops == nullptr) return;
  FrameRecord* f = SkipPassOver(frame);
  if (f == nullptr) return;
  FrameRecord* startFrame = f;
  FrameRecord* candidate = f;
  FrameRecord* foundChild = nullptr;
  ArenaHandle foundOwner = 0;
  FrameRecord* lastChild = nullptr;
  ArenaHandle lastOwner = 0;
  // Limits the climb to 256 turns, after which the results found so far are returned.
  for (int32_t guard = 0; guard < 256; ++guard) {
    if ((FrameFlags(f) & FOCUS_FRAME_HIDDEN) != 0) {
      // Hidden: the search starts again above it.
      lastChild = nullptr;
      lastOwner = 0;
      if (IsTopOrOrphan(f)) return;
      f = SkipPassOver(ParentOf(f));
      if (f == nullptr) return;
      // The start moves up as well, and finds made below the hidden frame are dropped, so the
      // focus never stays inside it.
      startFrame = candidate = f;
      foundChild = nullptr;
      foundOwner = 0;
      continue;
    }
    int32_t h = 0, v = 0;
    // Asks whether f must scroll to show the candidate, which is the last frame chosen and not
    // always the start.
    if (ops->scrollRectIntoView != nullptr) ops->scrollRectIntoView(f, candidate, nullptr, &h, &v);
    // A scroll against the key's direction is removed here, so it can't make f the frame to
    // scroll.
    FilterByMask(mover->directionMask, &h, &v);
    if (h != 0 || v != 0) {
      // Each hit replaces the last, so the outermost one wins. For A inside B inside C, if B must
      // scroll to show A but C need not scroll to show B, the result is B with child A.
      candidate = f;
      foundChild = lastChild;
      foundOwner = lastOwner;
    }
    if (IsTopOrOrphan(f)) break;
    // Tracks the frame directly below f, passed-over ones included, because the owner item is
    // looked up for a direct child.
    FrameRecord* left = f;
    f = ParentOf(f);
    bool ended = false;
    while ((FrameFlags(f) & FOCUS_FRAME_PASS_OVER) != 0) {
      if (IsTopOrOrphan(f)) {
        ended = true;
        break;
      }
      left = f;
      f = ParentOf(f);
    }
    // The top of the chain is itself passed over, so no frame is left to test and the finds so far
    // stand.
    if (ended) break;
    lastChild = left;
    lastOwner = (FrameFlags(f) & FOCUS_FRAME_DISPLAYED) != 0 && ops->ownerItem != nullptr ? ops->ownerItem(f, left) : 0;
  }
  *start = startFrame;
  *scroll = candidate;
  *child = foundChild;
  *owner = foundOwner;
}

// Gives the viewport and the document rectangle, both in document coordinates. A 240x320 client
// area scrolled to y 500 gives the viewport {0, 500, 240, 320}. The result is 0 without a view,
// otherwise what the host says of the visible part, or 1 when it isn't asked.
int32_t Nav_GetViewRects(FocusMover* mover, FrameRecord* frame, Rect* viewport, Rect* docRect) {
  ViewRecord* view = ViewOf(frame);
  *viewport = *docRect = Rect{0, 0, 0, 0};
  if (view == nullptr) return 0;
  Rect client;
  // The document rectangle is never smaller than the client area: a document 200 wide in a 240
  // wide view counts as 240.
  View_GetClientRect(view, &client);
  *docRect = Rect{0, 0, std::max(client.width, view->documentWidth), std::max(client.height, view->documentHeight)};
  int32_t whole = 1;
  *viewport = client;
  const FocusHostOps* ops = Host();
  if ((mover->options & NAV_FOCUS_OPT_NESTED_FRAMES) != 0 && ops->visibleClientRect != nullptr)
    whole = ops->visibleClientRect(frame, viewport);
  // The rectangle is still relative to the client area here; adding the scroll position makes it
  // comparable with item rectangles.
  Gfx_RectOffset(viewport, view->scrollX, view->scrollY);
  // Cutting the document to the viewport's width leaves the steps no room to the side: 800 wide in
  // a 240 wide viewport becomes 240.
  if ((mover->options & NAV_FOCUS_OPT_NO_HSCROLL) != 0) docRect->width = std::min(docRect->width, viewport->width);
  return whole;
}

// Sets the focus through the host, together with a scroll by dx, dy, and wakes the browser. Item 0
// means no item: it has no record, so the text-control part is skipped.
void Nav_ApplyFocus(FocusMover* mover, WindowRecord* window, FrameRecord* frame, ArenaHandle item, int32_t dx,
                    int32_t dy) {
  const FocusHostOps* ops = Host();
  if (window == nullptr || frame == nullptr || ops == nullptr) return;
  int32_t flags = 0;
  intptr_t box = 0;
  const DocItem* record = ItemOf(frame, item);
  if ((mover->options & NAV_FOCUS_OPT_TEXT_EDIT) != 0 && record != nullptr && record->kind == ITEM_KIND_BOX &&
      ops->controlBox != nullptr) {
    int32_t kind = -1;
    uint32_t controlFlags = 0;
    box = ops->controlBox(frame, item, &kind, &controlFlags);
    // The text kinds, file and text area, unless disabled.
    if (box != 0 && (kind == 0 || kind == 1 || kind == 6 || kind == 10) && (controlFlags & 16) == 0) {
      // The value 4 records that a text control was found. The options below add at most 2 + 1 =
      // 3, so flags > 3 tests exactly this.
      flags = 4;
      if (ops->editControl != nullptr) ops->editControl(frame, box);
    }
  }
  if ((mover->options & NAV_FOCUS_OPT_NESTED_FRAMES) != 0) flags |= 2;
  // Still set from Nav_MoveFocusTabOrder, as Nav_MoveFocus clears the mask only after the driver
  // returns.
  if ((mover->directionMask & NAV_DIR_MASK_TAB) != 0) flags |= 1;
  const int32_t raised = ops->setFocus != nullptr ? ops->setFocus(window, frame, item, dx, dy, flags) : 0;
  if (flags > 3 && raised == 0 && ops->editControl != nullptr) ops->editControl(frame, box);
  Wake(mover);
}

// Scrolls without touching the focus. With nested frames the host's chained scroll gets the
// amounts, otherwise this frame alone; the browser is woken either way.
void Nav_ScrollFrame(FocusMover* mover, WindowRecord* window, FrameRecord* frame, int32_t dx, int32_t dy) {
  const FocusHostOps* ops = Host();
  if (ops == nullptr || frame == nullptr) return;
  if ((mover->options & NAV_FOCUS_OPT_NESTED_FRAMES) != 0) {
    if (ops->scrollChained != nullptr) ops->scrollChained(window, frame, dx, dy);
  } else if (ops->scrollBy != nullptr) {
    ops->scrollBy(frame, dx, dy);
  }
  Wake(mover);
}
