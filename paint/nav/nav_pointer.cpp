// The virtual pointer's movement, its targets and the pointer input synthesised at it.
#include "paint/nav/nav_pointer.h"

#include "foundation/port/port_ticks.h"
#include "paint/controls/zoom.h"
#include "paint/nav/nav_cursor.h"
#include "paint/nav/nav_machine.h"

namespace {

const NavHostOps* Ops() { return Nav_GetHostOps(); }
// Null covers a missing nav as well as a window without a record. Callers look the record up again
// after calls into other code instead of holding on to the pointer.
NavPointerRecord* PointerOf(NavState* nav, WindowRecord* window) {
  return nav != nullptr ? Nav_FindPointerRecord(nav->browser, window) : nullptr;
}

// A host without the itemCount hook makes a frame look empty, and the searches then skip it.
int32_t ItemCount(FrameRecord* frame) {
  const NavHostOps* ops = Ops();
  return ops != nullptr && frame != nullptr && ops->itemCount != nullptr ? ops->itemCount(frame) : 0;
}
void RefreshItems(FrameRecord* frame) {
  const NavHostOps* ops = Ops();
  if (ops != nullptr && ops->refreshItems != nullptr) ops->refreshItems(frame);
}
// Without the host hook the answer is 0, so items with flag 0x80 are then not hit and not jumped
// to.
int32_t Nav_IsInMapArea(FrameRecord* frame, const NavItem& item, int32_t x, int32_t y) {
  const NavHostOps* ops = Ops();
  return ops != nullptr && ops->inMapArea != nullptr ? ops->inMapArea(frame, item.id, x, y) : 0;
}

// Walks a frame's tree depth first, the frame itself first.
template <typename Visit>
void WalkFrames(FrameRecord* frame, Visit&& visit) {
  const NavHostOps* ops = Ops();
  if (frame == nullptr) return;
  // The visitor's return only ends the work on this frame. Its children are still walked, so a
  // rejected frame does not hide the frames below it.
  visit(frame);
  if (ops == nullptr || ops->firstChild == nullptr || ops->nextSibling == nullptr) return;
  // The next sibling is read after the child's whole subtree has been visited, so a visitor must
  // not unlink frames.
  for (FrameRecord* child = ops->firstChild(frame); child != nullptr; child = ops->nextSibling(child))
    WalkFrames(child, visit);
}

int32_t Depth(FrameRecord* frame) {
  const NavHostOps* ops = Ops();
  return ops != nullptr && ops->frameDepth != nullptr ? ops->frameDepth(frame) : 0;
}

// The frameset's deepest frame whose rectangle holds the window point (frameset holders and the
// inline frames' own children left out), the first found on a tie.
FrameRecord* Nav_FindTopFrameAt(NavState* nav, FrameRecord* top, int32_t x, int32_t y) {
  FrameRecord* deepest = nullptr;
  int32_t deepestDepth = -1;
  WalkFrames(top, [&](FrameRecord* frame) {
    if ((Nav_HostFrameFlags(frame) & 0xcu) != 0) return;
    FrameRecord* parent = Nav_HostFrameParent(frame);
    if (parent != nullptr && (Nav_HostFrameFlags(parent) & 0x20u) != 0) return;
    Rect r;
    Nav_GetFrameRect(nav, frame, &r);
    if (Gfx_RectContainsPoint(&r, x, y) == 0) return;
    // The strict comparison keeps the first frame on a tie, and the start value of -1 lets a frame
    // of depth 0 in. Without the frameDepth hook all depths are 0, so the first match in tree
    // order wins.
    if (Depth(frame) > deepestDepth) {
      deepest = frame;
      deepestDepth = Depth(frame);
    }
  });
  return deepest;
}

// Window y grows downwards, so up subtracts. A diagonal applies the full step on both axes: a step
// of 10 up and right turns (50, 50) into (60, 40). No direction leaves the point alone.
void Nav_NudgePointer(int32_t direction, int32_t step, int32_t* x, int32_t* y) {
  switch (direction) {
    case NAV_DIR_UP: *y -= step; break;
    case NAV_DIR_DOWN: *y += step; break;
    case NAV_DIR_LEFT: *x -= step; break;
    case NAV_DIR_RIGHT: *x += step; break;
    case NAV_DIR_UP_RIGHT: *x += step; *y -= step; break;
    case NAV_DIR_UP_LEFT: *x -= step; *y -= step; break;
    case NAV_DIR_DOWN_RIGHT: *x += step; *y += step; break;
    case NAV_DIR_DOWN_LEFT: *x -= step; *y += step; break;
    default: break;
  }
}

int64_t Distance2(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  // Widened before the subtraction, so that neither the differences nor their squares overflow 32
  // bits.
  const int64_t dx = static_cast<int64_t>(ax) - bx, dy = static_cast<int64_t>(ay) - by;
  return dx * dx + dy * dy;
}

// On equal distance: whether the candidate replaces the best.
bool Nav_PreferOnTie(int32_t direction, int32_t cx, int32_t cy, int32_t bx, int32_t by) {
  switch (direction) {
    case NAV_DIR_UP: case NAV_DIR_UP_LEFT: case NAV_DIR_DOWN_LEFT: return cx < bx;
    case NAV_DIR_DOWN: case NAV_DIR_UP_RIGHT: case NAV_DIR_DOWN_RIGHT: return cx > bx;
    case NAV_DIR_LEFT: return cy < by;
    case NAV_DIR_RIGHT: return cy > by;
    default: return false;
  }
}

// The best point so far of a search; found false means none.
struct Best {
  bool found = false;
  int32_t x = 0, y = 0;
  Rect rect{};
};

// Compares squared distances from the pointer (px, py), which spares the root. With the pointer at
// (100, 100), a best of (103, 104) and a candidate of (96, 103) are both at 25, so the direction
// decides: moving up, 96 < 103 and the candidate wins.
bool Nav_ConsiderCandidate(int32_t direction, int32_t px, int32_t py, int32_t ax, int32_t ay, Best* best) {
  const int64_t d = Distance2(px, py, ax, ay);
  const int64_t e = best->found ? Distance2(px, py, best->x, best->y) : 0;
  // A best point lying exactly on the pointer (e == 0) gives way to whatever comes next, since
  // landing there would not move the pointer.
  bool take = !best->found || e == 0 || d < e;
  if (!take && d == e) take = Nav_PreferOnTie(direction, ax, ay, best->x, best->y);
  if (take) {
    best->found = true;
    best->x = ax;
    best->y = ay;
  }
  return take;
}

// A target over several lines: the last of its text boxes that meets the search box.
void Nav_RefineTargetRect(FrameRecord* frame, const NavItem& item, const Rect* box, Rect* r) {
  // The hooks are not checked for null because the calling search has already returned in that
  // case. When no text box meets the search box, r keeps the item's full rectangle.
  const NavHostOps* ops = Ops();
  const int32_t count = ops->textBoxCount != nullptr ? ops->textBoxCount(frame, item.id) : 0;
  for (int32_t b = 0; b < count; ++b) {
    Rect t;
    if (ops->textBox(frame, item.id, b, &t) != 0 && Gfx_RectIntersect(&t, box, nullptr) != 0) *r = t;
  }
}

// Moving down: the middle of the target, or a little below the top of a tall one.
int32_t Nav_LandOnTallTarget(NavState* nav, const Rect& r) {
  // With a tallTargetHeight of 100 and an offset of 20, say, a target at y 50 that is 300 high is
  // entered at 70 instead of at its middle, 200.
  return r.height > nav->tunables.tallTargetHeight ? r.y + nav->tunables.tallTargetOffset : r.y + r.height / 2;
}

// The first target of the frame containing the document point, or 0.
intptr_t TargetAtDocPoint(FrameRecord* frame, int32_t x, int32_t y) {
  const NavHostOps* ops = Ops();
  if (ops == nullptr || ops->item == nullptr) return 0;
  NavItem item;
  for (int32_t i = 0; ops->item(frame, i, &item) != 0; ++i) {
    Rect r;
    if (Nav_IsTargetItem(&item) == 0 || Nav_GetTargetRect(&item, &r) == 0) continue;
    if (Gfx_RectContainsPoint(&r, x, y) == 0) continue;
    // For these items the rectangle is only a first test; the host decides whether the point is
    // really inside the area.
    if ((item.flags & 0x80u) != 0 && Nav_IsInMapArea(frame, item, x, y) == 0) continue;
    return item.id;
  }
  return 0;
}

void ZoomToView(WindowRecord* window, int32_t* x, int32_t* y) { View_ZoomPointByHandle(Nav_HostRootHandle(window), x, y); }

// Where synthesised input goes: the pointer in view coordinates, after a report; false when there is
// nothing to send to.
bool PrepareSend(NavState* nav, WindowRecord* window, InputTarget* target, int32_t* x, int32_t* y) {
  if (Nav_GetPointer(nav, window, x, y, nullptr) == 0) return false;
  ZoomToView(window, x, y);
  // The report goes out even when there are no input hooks. x and y were copied beforehand, so the
  // input is sent at the position read above whatever the report's callback does.
  Nav_ReportPointer(nav, window);
  if (nav->inputHooks == nullptr) return false;
  FrameRecord* top = Nav_HostTopFrame(window);
  if (top == nullptr) return false;
  Gfx_InitTargetHandle(target, top);
  return true;
}

// A press, a release and a click with the count at the pointer, and a double click after the
// second; false when there was nothing to send to.
bool SendClicks(NavState* nav, WindowRecord* window, int32_t count) {
  int32_t x, y;
  InputTarget target;
  if (!PrepareSend(nav, window, &target, &x, &y)) return false;
  Inp_PointerDown(nav->inputHooks, &target, x, y, 0, INP_MOD_PRIMARY, count);
  Inp_PointerUp(nav->inputHooks, &target, x, y, 0, 0, count);
  Inp_Click(nav->inputHooks, &target, x, y, 0, 0, count);
  if (count == 2) Inp_DoubleClick(nav->inputHooks, &target, x, y, 0, INP_MOD_PRIMARY);
  return true;
}

void SetButtons(NavState* nav, WindowRecord* window, int32_t buttons) {
  if (NavPointerRecord* p = PointerOf(nav, window)) p->buttons = buttons;
}

}  // namespace

// Opposite bits do not cancel out: up beats down and right beats left. Up, down and left held
// together therefore give up-left.
int32_t Nav_GetDirection(int32_t bits) {
  const bool up = (bits & NAV_DIR_BIT_UP) != 0;
  const bool down = !up && (bits & NAV_DIR_BIT_DOWN) != 0;
  const bool right = (bits & NAV_DIR_BIT_RIGHT) != 0;
  const bool left = !right && (bits & NAV_DIR_BIT_LEFT) != 0;
  if (up) return right ? NAV_DIR_UP_RIGHT : left ? NAV_DIR_UP_LEFT : NAV_DIR_UP;
  if (down) return right ? NAV_DIR_DOWN_RIGHT : left ? NAV_DIR_DOWN_LEFT : NAV_DIR_DOWN;
  if (right) return NAV_DIR_RIGHT;
  return left ? NAV_DIR_LEFT : NAV_DIR_NONE;
}

// ---- The pointer ----

int32_t Nav_GetPointer(NavState* nav, WindowRecord* window, int32_t* x, int32_t* y, int32_t* stateClass) {
  // The position is in window coordinates, without zoom or scroll. On a return of 0 the outputs
  // are left as they were, so callers must preset them or check the result.
  NavPointerRecord* p = PointerOf(nav, window);
  if (p == nullptr) return 0;
  if (x != nullptr) *x = p->x;
  if (y != nullptr) *y = p->y;
  if (stateClass != nullptr) {
    Nav_GetStateClass(nav, window, stateClass);
    // Callers of this function see a cancelled press as plain; code that must tell the two apart
    // asks Nav_GetStateClass directly.
    if (*stateClass == NAV_CLASS_CANCELLED) *stateClass = NAV_CLASS_PLAIN;
  }
  return 1;
}

void Nav_ResetPointer(NavState* nav, WindowRecord* window) {
  NavPointerRecord* p = PointerOf(nav, window);
  if (p == nullptr) return;
  Nav_ArmTimer(nav, window, NAV_NEVER);
  // Looked up again so that nothing is written through a record that did not outlive the timer
  // call.
  p = PointerOf(nav, window);
  if (p == nullptr) return;
  p->buttons = 0;
  p->pressX = p->x;
  p->pressY = p->y;
  p->lastReleaseTick = 0;
  p->keyDownTick = 0;
  p->lastStepTick = 0;
  p->directions = 0;
  p->repeating = 0;
  p->nodeCursor = NAV_CURSOR_NONE;
  // Copied because the callback below needs them after Nav_SetStateIdle, when the record is no
  // longer consulted. The report fields are set to the same values that the callback gets, so the
  // next Nav_ReportPointer stays quiet until something differs.
  const int32_t x = p->x, y = p->y;
  p->reportX = x;
  p->reportY = y;
  p->reportClass = NAV_CLASS_PLAIN;
  p->reportCursor = NAV_CURSOR_NONE;
  Nav_SetStateIdle(nav, window);
  if (nav->pointerChanged != nullptr) nav->pointerChanged(nav, window, x, y, NAV_CURSOR_NONE, NAV_CLASS_PLAIN);
}

// Returns 0 with the fixed step speedLevel while the key is not yet repeating, and 1 with a
// time-based step once it is. Nav_AdvancePointer uses the result to choose between jumping and
// nudging.
int32_t Nav_GetStepLength(NavState* nav, WindowRecord* window, int32_t* step) {
  NavPointerRecord* p = PointerOf(nav, window);
  const NavTunables& t = nav->tunables;
  if (p == nullptr || p->repeating == 0) {
    *step = t.speedLevel;
    return 0;
  }
  const int32_t elapsed = static_cast<int32_t>(Port_GetTicks() - p->keyDownTick);
  // Finds the speed stage for the time the key has been held: the first one whose end lies beyond
  // elapsed. With ends of 500 and 1000, 700 ticks select stage 1. An end of NAV_NEVER stops the
  // scan, so that stage lasts as long as the key is held.
  int32_t k = 0;
  while (k < 10 && !(t.speedSteps[k] == NAV_NEVER || t.stepEnds[k] == NAV_NEVER || elapsed < t.stepEnds[k])) ++k;
  const int64_t speed = k < 10 ? t.speedSteps[k] : 0;
  // lastStepTick counts from the key press, not from the clock's origin, which is why it is
  // subtracted from elapsed and not from the current tick.
  const int64_t dt = static_cast<int64_t>(elapsed) - p->lastStepTick;
  const int64_t zoom = Nav_GetViewZoom(window);
  // Speed is distance per 1000 ticks at unit zoom, scaled down as the view is enlarged so that the
  // pace on screen stays even. A speed of 200 over 50 ticks gives 10 at unit zoom and 5 at double
  // zoom. The product is formed before dividing to keep precision, in 64 bits to avoid overflow.
  int64_t length = zoom > 0 ? speed * dt * Nav_GetZoomUnit() / (zoom * 1000) : 0;
  // Caps the step after a late timer tick, which would otherwise throw the pointer a long way.
  if (length > t.maxStep) length = t.maxStep;
  *step = static_cast<int32_t>(length);
  return 1;
}

void Nav_AdvancePointer(NavState* nav, WindowRecord* window) {
  int32_t x = 0, y = 0;
  if (Nav_GetPointer(nav, window, &x, &y, nullptr) == 0) return;
  FrameRecord* top = Nav_HostTopFrame(window);
  // Done before the move because the target search starts from the focus frame; a stale focus
  // would make it search the wrong document.
  if (nav->tunables.frameMode == 2 && (Nav_HostFrameFlags(top) & 0xcu) != 0) {
    // The deepest frame of the frameset under the pointer takes the focus.
    if (FrameRecord* deepest = Nav_FindTopFrameAt(nav, top, x, y)) Nav_FocusFrameAt(nav, window, deepest, x, y);
  }
  int32_t step = 0;
  const int32_t repeating = Nav_GetStepLength(nav, window, &step);
  int32_t stateClass = 0;
  Nav_GetStateClass(nav, window, &stateClass);
  // Only the first step of a key press jumps to a target. Repeats glide by the timed step, and so
  // do moves in the armed and grabbing classes, where snapping between targets would make a drag
  // uncontrollable.
  const bool jump = repeating == 0 && stateClass != NAV_CLASS_ARMED && stateClass != NAV_CLASS_GRABBING;
  if (jump)
    Nav_JumpToTarget(nav, window, &x, &y);
  else
    Nav_NudgePointer(Nav_GetDirection(Nav_GetDirections(nav, window)), step, &x, &y);
  // Must come before the position is stored, since it may still change x and y.
  Nav_KeepPointerInView(nav, window, &x, &y);
  Nav_SetPointerPosition(nav, window, x, y);
}

void Nav_ReportPointer(NavState* nav, WindowRecord* window) {
  int32_t x = 0, y = 0, stateClass = 0;
  if (Nav_GetPointer(nav, window, &x, &y, &stateClass) == 0) return;
  const int32_t cursor = Nav_GetCursorCode(nav, window);
  // Fetched only after the cursor code has been worked out, so the comparison uses the record as
  // it is now.
  NavPointerRecord* p = PointerOf(nav, window);
  if (p == nullptr) return;
  const bool changed = x != p->reportX || y != p->reportY || stateClass != p->reportClass || cursor != p->reportCursor;
  // Stored before the callback runs, so a report made from inside it with nothing new finds no
  // change and does not call back again.
  p->reportX = x;
  p->reportY = y;
  p->reportClass = stateClass;
  p->reportCursor = cursor;
  if (changed && nav->pointerChanged != nullptr) nav->pointerChanged(nav, window, x, y, cursor, stateClass);
}

// Unlike Nav_ReportPointer, this takes the class from the caller instead of the machine and calls
// back even when nothing has changed.
void Nav_ReportWithClass(NavState* nav, WindowRecord* window, int32_t stateClass) {
  int32_t x = 0, y = 0;
  if (Nav_GetPointer(nav, window, &x, &y, nullptr) == 0) return;
  const int32_t cursor = Nav_GetCursorCode(nav, window);
  if (NavPointerRecord* p = PointerOf(nav, window)) {
    p->reportX = x;
    p->reportY = y;
    p->reportClass = stateClass;
    p->reportCursor = cursor;
  }
  if (nav->pointerChanged != nullptr) nav->pointerChanged(nav, window, x, y, cursor, stateClass);
}

void Nav_MovePointerTo(NavState* nav, WindowRecord* window, int32_t x, int32_t y) {
  NavPointerRecord* p = PointerOf(nav, window);
  if (p == nullptr) return;
  p->x = x;
  p->y = y;
  // Read before the report, because p is not used after the callback has run. Sending the held
  // buttons along with the move is what makes it a drag while the primary button is down.
  const uint32_t buttons = static_cast<uint32_t>(p->buttons);
  Nav_ReportPointer(nav, window);
  FrameRecord* top = Nav_HostTopFrame(window);
  if (nav->inputHooks == nullptr || top == nullptr) return;
  // The record and the report use window coordinates; only the synthesised input takes zoomed view
  // coordinates.
  ZoomToView(window, &x, &y);
  InputTarget target;
  Gfx_InitTargetHandle(&target, top);
  Inp_PointerMove(nav->inputHooks, &target, x, y, buttons);
}

void Nav_StopMove(NavState* nav, WindowRecord* window) {
  NavPointerRecord* p = PointerOf(nav, window);
  if (p == nullptr) return;
  // Cleared before the move below, so the report already describes a pointer at rest. The position
  // stays the same, but a pointer move is still sent. With repeating at 0, the next key press
  // starts with a jump again.
  p->directions = 0;
  p->keyDownTick = 0;
  p->repeating = 0;
  Nav_MovePointerTo(nav, window, p->x, p->y);
}

// Clears the recorded button without sending a pointer up; that is the job of
// Nav_ReleaseAtPointer. The state goes idle before the report, and the report names the plain
// class outright, so the callback hears of the end even if the pointer has not moved.
void Nav_EndGrab(NavState* nav, WindowRecord* window) {
  if (PointerOf(nav, window) == nullptr) return;
  Nav_ArmTimer(nav, window, NAV_NEVER);
  SetButtons(nav, window, 0);
  Nav_SetStateIdle(nav, window);
  Nav_ReportWithClass(nav, window, NAV_CLASS_PLAIN);
}

// Resting needs no held direction, a plain or cancelled class, no target under the pointer and a
// restDelay other than NAV_NEVER. The target lookup comes after the cheaper checks because it
// refreshes and scans the frame's items.
int32_t Nav_CanRest(NavState* nav, WindowRecord* window) {
  int32_t x = 0, y = 0;
  if (nav == nullptr || Nav_GetPointer(nav, window, &x, &y, nullptr) == 0) return 0;
  if (Nav_GetDirections(nav, window) != 0) return 0;
  int32_t stateClass = 0;
  Nav_GetStateClass(nav, window, &stateClass);
  if (stateClass != NAV_CLASS_PLAIN && stateClass != NAV_CLASS_CANCELLED) return 0;
  if (Nav_FindTargetAt(nav, window, nullptr, nullptr, x, y) != 0) return 0;
  return nav->tunables.restDelay != NAV_NEVER ? 1 : 0;
}

// ---- Synthesised input ----

void Nav_PressAtPointer(NavState* nav, WindowRecord* window) {
  int32_t x, y;
  InputTarget target;
  const bool send = PrepareSend(nav, window, &target, &x, &y);
  // Set after the report but before the input goes out, so code run by the press already finds the
  // button down. It is set even when nothing can be sent, which keeps the record in step with the
  // machine.
  SetButtons(nav, window, INP_MOD_PRIMARY);
  if (send) Inp_PointerDown(nav->inputHooks, &target, x, y, 0, INP_MOD_PRIMARY, 1);
}

void Nav_ReleaseAtPointer(NavState* nav, WindowRecord* window) {
  int32_t x, y;
  InputTarget target;
  const bool send = PrepareSend(nav, window, &target, &x, &y);
  // Mirrors the press: the mask is cleared before the release is sent, and also when there is
  // nowhere to send it.
  SetButtons(nav, window, 0);
  if (send) Inp_PointerUp(nav->inputHooks, &target, x, y, 0, 0, 1);
}

void Nav_ClickAtPointer(NavState* nav, WindowRecord* window) {
  // The second report passes on a cursor or class that the click itself has changed; if nothing
  // differs it stays quiet.
  if (SendClicks(nav, window, 1)) Nav_ReportPointer(nav, window);
}

void Nav_DoubleClickAtPointer(NavState* nav, WindowRecord* window) { SendClicks(nav, window, 2); }

void Nav_TripleClickAtPointer(NavState* nav, WindowRecord* window) { SendClicks(nav, window, 3); }

void Nav_ContextMenuAtPointer(NavState* nav, WindowRecord* window) {
  int32_t x, y;
  InputTarget target;
  if (!PrepareSend(nav, window, &target, &x, &y)) return;
  Inp_ContextMenu(nav->inputHooks, &target, x, y, 0, 0, 1);
}

// ---- Targets ----

int32_t Nav_IsTargetItem(const NavItem* item) {
  const uint32_t f = item->flags;
  // One of these four flags is enough by itself. Flags 0x8 and 0x20 count only without 0x8000: an
  // item with 0x8008 is no target, one with 0x8080 is.
  if ((f & (0x800u | 0x400u | 0x80u | 0x200u)) != 0) return 1;
  return (f & (0x8u | 0x20u)) != 0 && (f & 0x8000u) == 0 ? 1 : 0;
}

int32_t Nav_GetTargetRect(const NavItem* item, Rect* out) {
  if (item->shown == 0) return 0;
  *out = item->rect;
  return 1;
}

// Searches only the focus frame and its descendants. On return x and y are relative to the chosen
// frame, with scroll not yet added. A point outside them all falls back to the focus frame, so the
// result is null only without a focus frame.
void Nav_FindFrameAt(NavState* nav, WindowRecord* window, FrameRecord** frame, int32_t* x, int32_t* y) {
  FrameRecord* focus = Nav_HostFocusFrame(window);
  FrameRecord* found = nullptr;
  int32_t foundDepth = -1;
  WalkFrames(focus, [&](FrameRecord* f) {
    // A frame the filter refuses cannot be the result, but its children are still considered.
    if (nav->frameFilter != nullptr && nav->frameFilter(nav, f, 0) == 0) return;
    Rect r;
    Nav_GetFrameRect(nav, f, &r);
    if (Gfx_RectContainsPoint(&r, *x, *y) == 0) return;
    if (Depth(f) > foundDepth) {
      found = f;
      foundDepth = Depth(f);
    }
  });
  if (found == nullptr) found = focus;
  if (found != nullptr) Nav_WindowToFrame(nav, found, x, y);
  if (frame != nullptr) *frame = found;
}

// Takes window coordinates. frame and item are written only on a hit, so callers may pass null or
// rely on their preset values after a 0.
int32_t Nav_FindTargetAt(NavState* nav, WindowRecord* window, FrameRecord** frame, intptr_t* item, int32_t x,
                         int32_t y) {
  FrameRecord* f = nullptr;
  Nav_FindFrameAt(nav, window, &f, &x, &y);
  if (ItemCount(f) == 0) return 0;
  RefreshItems(f);
  int32_t sx, sy;
  Nav_HostFrameScroll(f, &sx, &sy);
  const intptr_t hit = TargetAtDocPoint(f, x + sx, y + sy);
  if (hit == 0) return 0;
  if (frame != nullptr) *frame = f;
  if (item != nullptr) *item = hit;
  return 1;
}

// x and y are in the focus frame's document coordinates, and so is the result. The size words
// depend on whether the real pointer, not (x, y), is on a target now.
Rect Nav_GetSearchBox(NavState* nav, WindowRecord* window, int32_t x, int32_t y) {
  const NavTunables& t = nav->tunables;
  const int32_t direction = Nav_GetDirection(Nav_GetDirections(nav, window));
  int32_t px = 0, py = 0;
  Nav_GetPointer(nav, window, &px, &py, nullptr);
  const int32_t* words = Nav_FindTargetAt(nav, window, nullptr, nullptr, px, py) != 0 ? t.searchOnTarget : t.search;
  int32_t a, b;
  switch (direction) {
    // a is half the width and b half the height. Moving up from (300, 500) with words[1] = 40,
    // words[0] = 100 and a scale of 256 gives left 260, top 300, width 80 and height 200: a column
    // that ends at the pointer.
    case NAV_DIR_UP: case NAV_DIR_DOWN: a = words[1]; b = words[0]; break;
    case NAV_DIR_LEFT: case NAV_DIR_RIGHT: a = words[3]; b = words[2]; break;
    case NAV_DIR_NONE: a = b = t.undirectedHalfSize; break;
    default: a = words[5]; b = words[4]; break;
  }
  const NavHostOps* ops = Ops();
  // 256 stands for a scale of one, so 384 makes the box half as large again.
  const int32_t scale = ops != nullptr && ops->windowScale != nullptr ? ops->windowScale(window) : 256;
  a = static_cast<int32_t>(static_cast<int64_t>(a) * scale / 256);
  b = static_cast<int32_t>(static_cast<int64_t>(b) * scale / 256);
  int32_t left, top;
  // The box lies wholly on the side of the movement and touches the pointer, which keeps targets
  // behind it out of the search. Without a direction it is centred on the point.
  switch (direction) {
    case NAV_DIR_UP: left = x - a; top = y - 2 * b; break;
    case NAV_DIR_DOWN: left = x - a; top = y; break;
    case NAV_DIR_LEFT: left = x - 2 * a; top = y - b; break;
    case NAV_DIR_RIGHT: left = x; top = y - b; break;
    case NAV_DIR_UP_RIGHT: left = x; top = y - 2 * b; break;
    case NAV_DIR_UP_LEFT: left = x - 2 * a; top = y - 2 * b; break;
    case NAV_DIR_DOWN_RIGHT: left = x; top = y; break;
    case NAV_DIR_DOWN_LEFT: left = x - 2 * a; top = y; break;
    default: left = x - a; top = y - b; break;
  }
  const Rect box{left, top, 2 * a, 2 * b};
  FrameRecord* focus = Nav_HostFocusFrame(window);
  int32_t sx, sy;
  Nav_HostFrameScroll(focus, &sx, &sy);
  Rect frameRect;
  Nav_GetFrameRect(nav, focus, &frameRect);
  // The part of the document now on show: the scroll offset gives its origin and the frame
  // rectangle its size. Clipping to it prevents jumps to targets scrolled out of sight.
  const Rect visible{sx, sy, frameRect.width, frameRect.height};
  Rect out;
  Gfx_RectIntersect(&box, &visible, &out);
  return out;
}

// x and y bring in the pointer in the frame's document coordinates and return the best point, or
// (0, 0) when there is none. Bits are only added to flags: 1 for a target found, 4 for a subframe
// item met in the box.
void Nav_SearchFrameTargets(NavState* nav, WindowRecord* window, FrameRecord* frame, const Rect* box, int32_t* x,
                            int32_t* y, int32_t* flags) {
  const NavHostOps* ops = Ops();
  const int32_t px = *x, py = *y;
  Best best;
  *x = *y = 0;
  if (ops == nullptr || ops->item == nullptr || Gfx_RectIsEmpty(box) != 0) return;
  const int32_t direction = Nav_GetDirection(Nav_GetDirections(nav, window));
  const bool vertical = direction == NAV_DIR_UP || direction == NAV_DIR_DOWN;
  // The target already under the pointer is left out below; otherwise it could win as the nearest
  // and the pointer would stay on it.
  const intptr_t under = TargetAtDocPoint(frame, px, py);
  NavItem item;
  for (int32_t i = 0; ops->item(frame, i, &item) != 0; ++i) {
    Rect r;
    if (Nav_IsTargetItem(&item) == 0 || Nav_GetTargetRect(&item, &r) == 0) continue;
    if (Gfx_RectIntersect(&r, box, nullptr) == 0) continue;
    // Not a landing point itself: the bit tells Nav_JumpToTarget to look inside the subframes as
    // well.
    if ((item.flags & 0x200u) != 0) {
      *flags |= 4;
      continue;
    }
    // Spots an item that may run over several lines, where the centre of the whole rectangle could
    // miss its text. With the top at 100 and anchorY at 110, a height of 20 passes as one line and
    // 40 is refined.
    if (item.anchorX != r.x || r.height > 2 * (item.anchorY - r.y)) Nav_RefineTargetRect(frame, item, box, &r);
    int32_t ax = r.x + r.width / 2, ay = r.y + r.height / 2;
    // Vertical movement keeps its column where the target allows it: for a target from x 50 to 250
    // and the pointer at 80, the landing point is 80 and not the centre, 150.
    if (vertical && Gfx_RectContainsPoint(&r, px, ay) != 0) ax = px;
    if (vertical && Gfx_RectContainsPoint(&r, ax, py) != 0) continue;  // on the pointer's own line
    if ((item.flags & 0x80u) != 0 && Nav_IsInMapArea(frame, item, ax, ay) == 0) continue;
    if (item.id == under) continue;
    if (Nav_ConsiderCandidate(direction, px, py, ax, ay, &best)) {
      *flags |= 1;
      best.rect = r;
    }
  }
  // Applied only after the search, so that candidates compete by their centres and the adjusted
  // landing point does not affect which one wins.
  if (best.found && direction == NAV_DIR_DOWN) best.y = Nav_LandOnTallTarget(nav, best.rect);
  if (best.found) {
    *x = best.x;
    *y = best.y;
  }
}

int32_t Nav_SearchSubframes(NavState* nav, WindowRecord* window, const Rect* box, int32_t* x, int32_t* y) {
  // Everything competes in the focus frame's document coordinates; the pointer is the origin of the
  // distances.
  FrameRecord* focus = Nav_HostFocusFrame(window);
  int32_t px = 0, py = 0;
  Nav_GetPointer(nav, window, &px, &py, nullptr);
  int32_t dpx = px, dpy = py;
  Nav_WindowToDocument(nav, focus, &dpx, &dpy);
  const int32_t direction = Nav_GetDirection(Nav_GetDirections(nav, window));
  Best best;
  // (0, 0) is how the frame search says it found nothing. Otherwise its point is the one to beat,
  // and a subframe target wins only if it is nearer or preferred on a tie.
  if (*x != 0 || *y != 0) {
    best.found = true;
    best.x = *x;
    best.y = *y;
  }
  bool foundInFrame = false;
  int32_t rootScrollX, rootScrollY;
  Nav_HostFrameScroll(focus, &rootScrollX, &rootScrollY);
  Rect rootRect;
  Nav_GetFrameRect(nav, focus, &rootRect);
  WalkFrames(focus, [&](FrameRecord* frame) {
    if (frame == focus || ItemCount(frame) == 0) return;
    Rect r;
    Nav_GetFrameRect(nav, frame, &r);
    // From window to focus document coordinates, to compare with the box: with the focus frame at
    // y 0 and scrolled by 300, a subframe at window y 100 lies at 400.
    Gfx_RectOffset(&r, rootScrollX - rootRect.x, rootScrollY - rootRect.y);
    if (Gfx_RectIntersect(&r, box, nullptr) == 0) return;
    RefreshItems(frame);
    int32_t fx = px, fy = py;
    Nav_WindowToDocument(nav, frame, &fx, &fy);
    Rect subBox = *box;
    int32_t sx, sy;
    Nav_HostFrameScroll(frame, &sx, &sy);
    Rect fr;
    Nav_GetFrameRect(nav, frame, &fr);
    // Takes the box the other way, through the window into the subframe's own document. Continuing
    // the example with a subframe scroll of 50, a box top of 420 becomes 420 - 300 - 100 + 50 =
    // 70.
    Gfx_RectOffset(&subBox, rootRect.x - rootScrollX - fr.x + sx, rootRect.y - rootScrollY - fr.y + sy);
    int32_t flags = 0;
    Nav_SearchFrameTargets(nav, window, frame, &subBox, &fx, &fy, &flags);
    if ((flags & 1) == 0) return;
    // The subframe's result is in its own document coordinates and must pass through the window to
    // compete with the others.
    Nav_DocumentToWindow(nav, frame, &fx, &fy);
    Nav_WindowToDocument(nav, focus, &fx, &fy);
    if (Nav_ConsiderCandidate(direction, dpx, dpy, fx, fy, &best)) foundInFrame = true;
  });
  // x and y are left untouched here, so the caller goes on with its own frame's result.
  if (!foundInFrame) return 0;
  *x = best.x;
  *y = best.y;
  // A winning point is handed back in window coordinates, although x and y came in as document
  // coordinates.
  Nav_DocumentToWindow(nav, focus, x, y);
  return 1;
}

void Nav_JumpToTarget(NavState* nav, WindowRecord* window, int32_t* x, int32_t* y) {
  FrameRecord* focus = Nav_HostFocusFrame(window);
  if (focus == nullptr) return;
  int32_t dx = *x, dy = *y;
  Nav_WindowToDocument(nav, focus, &dx, &dy);
  // flags gathers the outcome: 1 a target in the focus frame, 4 a subframe item in the box, 2 a
  // subframe target that beat the frame's own.
  int32_t bx = dx, by = dy, flags = 0;
  int32_t sx = 0, sy = 0;
  // A document without items has no target: the pointer nudges.
  if (ItemCount(focus) != 0) {
    RefreshItems(focus);
    const Rect box = Nav_GetSearchBox(nav, window, dx, dy);
    Nav_SearchFrameTargets(nav, window, focus, &box, &bx, &by, &flags);
    sx = bx;
    sy = by;
    if ((flags & 4) != 0 && Nav_SearchSubframes(nav, window, &box, &sx, &sy) != 0) flags |= 2;
  }
  // Already in window coordinates, so this skips the conversion at the end.
  if ((flags & 2) != 0) {
    *x = sx;
    *y = sy;
    return;
  }
  if ((flags & 1) == 0) {
    // The search sets bx and by to 0 when it finds nothing, so the nudge has to restart from the
    // pointer's own position.
    bx = dx;
    by = dy;
    Nav_NudgePointer(Nav_GetDirection(Nav_GetDirections(nav, window)), nav->tunables.speedLevel, &bx, &by);
  }
  Nav_DocumentToWindow(nav, focus, &bx, &by);
  *x = bx;
  *y = by;
}

void Nav_FocusFrameAt(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t x, int32_t y) {
  const NavHostOps* ops = Ops();
  if (ops == nullptr || frame == nullptr) return;
  Nav_WindowToFrame(nav, frame, &x, &y);
  // Avoids setting the focus again on each step while the pointer stays within the same frame.
  if (ops->isFocusedAt != nullptr && ops->isFocusedAt(frame, x, y) != 0) return;
  if (ops->setWindowFocus != nullptr) ops->setWindowFocus(window, frame, 0);
}

int32_t Nav_FindItemNearPointer(NavState* nav, WindowRecord* window, int32_t x, int32_t y, FrameRecord** frame,
                                intptr_t* item) {
  if (Nav_FindTargetAt(nav, window, frame, item, x, y) != 0) return 1;
  // Else the target the pointer would jump to.
  int32_t nx = x, ny = y;
  // Works on copies, so the pointer itself does not move. The jump depends on the directions held;
  // with none, the box is centred on the point.
  Nav_JumpToTarget(nav, window, &nx, &ny);
  return Nav_FindTargetAt(nav, window, frame, item, nx, ny);
}

int32_t Nav_FocusAtPointer(NavState* nav, WindowRecord* window) {
  const NavHostOps* ops = Ops();
  int32_t x = 0, y = 0;
  if (ops == nullptr || Nav_GetPointer(nav, window, &x, &y, nullptr) == 0) return 0;
  FrameRecord* focus = Nav_HostFocusFrame(window);
  if (ItemCount(focus) == 0) return 0;
  const intptr_t focused = ops->focusedItem != nullptr ? ops->focusedItem(focus) : 0;
  FrameRecord* frame = nullptr;
  intptr_t item = 0;
  if (Nav_FindItemNearPointer(nav, window, x, y, &frame, &item) == 0) return 0;
  // Frame and item are compared together, since an item id is looked up within its frame. Returns
  // 0 when the focus is already there, so 1 means a different item was chosen.
  if (frame == focus && item == focused) return 0;
  if (ops->setWindowFocus != nullptr) ops->setWindowFocus(window, frame, item);
  return 1;
}

int32_t Nav_PointerToFocus(NavState* nav, WindowRecord* window) {
  const NavHostOps* ops = Ops();
  FrameRecord* focus = Nav_HostFocusFrame(window);
  if (ops == nullptr || focus == nullptr || ops->focusedItem == nullptr || ops->item == nullptr) return 0;
  const intptr_t focused = ops->focusedItem(focus);
  if (focused == 0) return 0;
  RefreshItems(focus);
  NavItem item;
  for (int32_t i = 0; ops->item(focus, i, &item) != 0; ++i) {
    if (item.id != focused) continue;
    // The item's rectangle is in document coordinates, so its centre is converted before the move.
    // Nav_MovePointerTo then also reports the position and sends a pointer move.
    int32_t x = item.rect.x + item.rect.width / 2, y = item.rect.y + item.rect.height / 2;
    Nav_DocumentToWindow(nav, focus, &x, &y);
    Nav_MovePointerTo(nav, window, x, y);
    return 1;
  }
  return 0;
}

// ---- Coordinates ----

void Nav_GetFrameRect(NavState* nav, FrameRecord* frame, Rect* out) {
  *out = Rect{0, 0, 0, 0};
  if (frame == nullptr) return;
  // The callback's rectangle takes precedence. The fallback places the frame at the window's
  // origin with its client size, and a null frame gives an empty rectangle.
  if (nav != nullptr && nav->frameRect != nullptr) {
    nav->frameRect(nav, frame, out);
    return;
  }
  const NavHostOps* ops = Ops();
  int32_t w = 0, h = 0;
  if (ops != nullptr && ops->clientSize != nullptr) ops->clientSize(frame, &w, &h);
  *out = Rect{0, 0, w, h};
}

void Nav_WindowToFrame(NavState* nav, FrameRecord* frame, int32_t* x, int32_t* y) {
  Rect r;
  Nav_GetFrameRect(nav, frame, &r);
  *x -= r.x;
  *y -= r.y;
}

void Nav_FrameToWindow(NavState* nav, FrameRecord* frame, int32_t* x, int32_t* y) {
  Rect r;
  Nav_GetFrameRect(nav, frame, &r);
  *x += r.x;
  *y += r.y;
}

// Subtracts the frame's origin and adds its scroll: window x 120 in a frame at 20 scrolled by 300
// is document x 400. Nav_DocumentToWindow undoes exactly this.
void Nav_WindowToDocument(NavState* nav, FrameRecord* frame, int32_t* x, int32_t* y) {
  Nav_WindowToFrame(nav, frame, x, y);
  int32_t sx, sy;
  Nav_HostFrameScroll(frame, &sx, &sy);
  *x += sx;
  *y += sy;
}

void Nav_DocumentToWindow(NavState* nav, FrameRecord* frame, int32_t* x, int32_t* y) {
  int32_t sx, sy;
  Nav_HostFrameScroll(frame, &sx, &sy);
  *x -= sx;
  *y -= sy;
  Nav_FrameToWindow(nav, frame, x, y);
}

FrameRecord* Nav_GetRootFrame(NavState* nav, WindowRecord* window) {
  const NavHostOps* ops = Ops();
  // The host's override applies only in frameMode 0; if it yields null, the window's top frame is
  // used as in the other modes.
  if (nav != nullptr && nav->tunables.frameMode == 0 && ops != nullptr && ops->overrideFrame != nullptr) {
    if (FrameRecord* root = ops->overrideFrame(window)) return root;
  }
  return Nav_HostTopFrame(window);
}
