// Scrolling with the virtual pointer: the view follows the pointer when it enters the outer fifth
// of a frame on the side it moves towards, frames inside frames scroll from the inside out, and the
// pointer is held inside the focus frame where nothing can scroll further.
#include "paint/nav/nav_pointer.h"

namespace {

// Turns a proposed pointer position into frame scrolls plus a corrected position.
// Nav_KeepPointerInView is the way in: it scrolls the focus frame first, then the frames around
// it, then the root, and hands the point on from step to step with the part already covered by
// scrolling taken off. The amounts come from Nav_EdgeScrollAmount and Nav_FrameEdgeOverflow, the
// limits from the document and frame sizes. The file keeps no state of its own: scroll positions
// are read from the host, and the held direction bits are read through the navigation state. With
// no bit held, nothing on this path scrolls.
const NavHostOps* Ops() { return Nav_GetHostOps(); }

void ScrollFrame(NavState* nav, FrameRecord* frame, int32_t x, int32_t y) {
  const NavHostOps* ops = Ops();
  if (ops != nullptr && ops->scrollFrame != nullptr) ops->scrollFrame(nav->browser, frame, x, y);
}
int32_t Divisor(NavState* nav) { return nav->tunables.edgeDivisor > 0 ? nav->tunables.edgeDivisor : 5; }
bool Inside(int32_t x, int32_t y, int32_t w, int32_t h) { return x >= 0 && x <= w && y >= 0 && y <= h; }

// Holds a point in the window inside a rectangle, with a margin of 5 on the held sides.
void ClampWithMargin(int32_t bits, const Rect& f, int32_t* x, int32_t* y) {
  // Each side is held only while its direction bit is set, so a point left of the rectangle stays
  // there during a move to the right. With f.x 100 and width 200, a right move to 310 gives 295,
  // while 300 itself is kept.
  if ((bits & NAV_DIR_BIT_LEFT) != 0 && *x < f.x) *x = f.x + 5;
  if ((bits & NAV_DIR_BIT_RIGHT) != 0 && *x > f.x + f.width) *x = f.x + f.width - 5;
  if ((bits & NAV_DIR_BIT_UP) != 0 && *y < f.y) *y = f.y + 5;
  if ((bits & NAV_DIR_BIT_DOWN) != 0 && *y > f.y + f.height) *y = f.y + f.height - 5;
}

// One axis of the edge scroll toward the near side (left or up): the frame's scroll, the zone's
// size and the point; answers the new scroll and moves the point.
void NearSide(int32_t scroll, int32_t zone, int32_t* position, int32_t* newScroll) {
  int32_t a, b;
  // The room left on the near side is the scroll position itself. Scroll 100, zone 60 and position
  // 40 give scroll 80 and position 60: the point returns to the zone line and the content moves by
  // the same 20.
  Nav_EdgeScrollAmount(scroll, zone, *position, &a, &b);
  *newScroll = scroll - a;
  *position += b;
}
void FarSide(int32_t scroll, int32_t extent, int32_t size, int32_t zone, int32_t* position, int32_t* newScroll) {
  int32_t a, b;
  // The far side is measured backwards from the far edge, so the same helper serves both. Extent
  // 1000, size 300, scroll 100, zone 60 and position 270 leave 600 to scroll and a distance of 30:
  // the scroll becomes 130 and the position 240.
  Nav_EdgeScrollAmount(extent - size - scroll, size - (size - zone), size - *position, &a, &b);
  *newScroll = scroll + a;
  *position -= b;
}

// Holds a window point inside a frame's rectangle, its far edges included.
void ClampInto(NavState* nav, FrameRecord* frame, int32_t* x, int32_t* y) {
  Rect p;
  Nav_GetFrameRect(nav, frame, &p);
  *x = *x < p.x ? p.x : *x > p.x + p.width ? p.x + p.width : *x;
  *y = *y < p.y ? p.y : *y > p.y + p.height ? p.y + p.height : *y;
}

// A frame of a frameset: the frameset's frame under the window point takes the focus, and the point
// stays inside the top frame.
void Nav_ClampToFrameset(NavState* nav, WindowRecord* window, int32_t* x, int32_t* y) {
  FrameRecord* top = Nav_HostTopFrame(window);
  // The focus is chosen from the point as it came in, before the clamp below changes it.
  Nav_FocusFrameAt(nav, window, top, *x, *y);
  ClampInto(nav, top, x, y);
}

// Leaving an inline frame gives the focus to the frame that holds it; the point is held only inside
// the navigation root.
void Nav_ClampToSubframe(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t* x, int32_t* y) {
  FrameRecord* parent = Nav_HostFrameParent(frame);
  Nav_FocusFrameAt(nav, window, parent, *x, *y);
  // Under a parent other than the root the point is left where it is, even outside that parent.
  if (parent == Nav_GetRootFrame(nav, window)) ClampInto(nav, parent, x, y);
}

}  // namespace

// Answers an offset from the rectangle's own start, not a window coordinate. With height 300 and
// divisor 5 the line is at 60 for up and 240 for down. Diagonals and NAV_DIR_NONE give 0.
int32_t Nav_EdgeLine(NavState* nav, const Rect* rect, int32_t direction) {
  const int32_t div = Divisor(nav);
  switch (direction) {
    case NAV_DIR_UP: return rect->height / div;
    case NAV_DIR_DOWN: return rect->height - rect->height / div;
    case NAV_DIR_LEFT: return rect->width / div;
    case NAV_DIR_RIGHT: return rect->width - rect->width / div;
    default: return 0;
  }
}

// Scroll and shift are equal as long as the content can move far enough. With edge 60, position 40
// and 12 available, both are 12 and the point ends at 52. If the remaining scroll can't bring the
// point back to 0 (12 available, position -20), the shift is 0, so the point stays outside and the
// caller's inside check catches it.
void Nav_EdgeScrollAmount(int32_t available, int32_t edge, int32_t position, int32_t* scroll, int32_t* shift) {
  *scroll = *shift = 0;
  if (position >= edge) return;
  const int32_t d = edge - position;
  if (d <= available) {
    *scroll = *shift = d;
    return;
  }
  *scroll = available;
  *shift = available + position >= 0 ? available : 0;
}

// The extent is at least the frame's own size, so extent minus size can't be negative, and an
// extent that differs from the frame size means there is content to scroll. Without a documentSize
// callback the frame counts as exactly filled.
void Nav_GetContentExtent(NavState* nav, FrameRecord* frame, int32_t* width, int32_t* height) {
  int32_t dw = 0, dh = 0;
  const NavHostOps* ops = Ops();
  if (ops != nullptr && ops->documentSize != nullptr) ops->documentSize(frame, &dw, &dh);
  Rect r;
  Nav_GetFrameRect(nav, frame, &r);
  *width = dw > r.width ? dw : r.width;
  *height = dh > r.height ? dh : r.height;
}

// A document smaller than its frame gives a limit of 0, which keeps the upper bound in
// Nav_ClampScroll from falling below its lower bound.
void Nav_GetScrollLimits(NavState* nav, FrameRecord* frame, int32_t* maxX, int32_t* maxY) {
  int32_t dw = 0, dh = 0;
  const NavHostOps* ops = Ops();
  if (ops != nullptr && ops->documentSize != nullptr) ops->documentSize(frame, &dw, &dh);
  Rect r;
  Nav_GetFrameRect(nav, frame, &r);
  *maxX = dw - r.width > 0 ? dw - r.width : 0;
  *maxY = dh - r.height > 0 ? dh - r.height : 0;
}

// The answer covers both axes together: 1 if either value had to be changed. Callers read 0 as
// "the whole step fits" and only then move the pointer against the scroll.
int32_t Nav_ClampScroll(NavState* nav, FrameRecord* frame, int32_t* sx, int32_t* sy) {
  int32_t maxX, maxY;
  Nav_GetScrollLimits(nav, frame, &maxX, &maxY);
  const int32_t x = *sx < 0 ? 0 : *sx > maxX ? maxX : *sx;
  const int32_t y = *sy < 0 ? 0 : *sy > maxY ? maxY : *sy;
  const int32_t changed = x != *sx || y != *sy ? 1 : 0;
  *sx = x;
  *sy = y;
  return changed;
}

void Nav_ScrollToPointer(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t x, int32_t y,
                         int32_t* outX, int32_t* outY) {
  *outX = x;
  *outY = y;
  // From here x and y are in the coordinates of the frame being scrolled. Without a held direction
  // or a frame, the point comes back as it was given.
  const int32_t bits = Nav_GetDirections(nav, window);
  if (bits == 0 || frame == nullptr) return;
  int32_t sx, sy, cw, ch;
  Nav_HostFrameScroll(frame, &sx, &sy);
  Nav_GetContentExtent(nav, frame, &cw, &ch);
  Rect r;
  Nav_GetFrameRect(nav, frame, &r);
  const int32_t div = Divisor(nav);
  int32_t nx = sx, ny = sy;
  bool scrolledX = false, scrolledY = false;
  // A result outside the frame is dropped and the point passed in is clamped instead. The scroll
  // already worked out in nx and ny stays in force.
  auto check = [&]() {
    if (Inside(*outX, *outY, r.width, r.height)) return;
    int32_t cx = x, cy = y;
    Nav_ClampPointer(nav, window, &cx, &cy);
    *outX = cx;
    *outY = cy;
  };
  if ((bits & NAV_DIR_BIT_LEFT) != 0) {
    // Both horizontal blocks start from the x passed in and write nx, so with left and right held
    // together the right block decides. The vertical pair works the same way, with down deciding.
    int32_t px = x;
    NearSide(sx, r.width / div, &px, &nx);
    scrolledX = r.width != cw;
    *outX = px;
    check();
  }
  if ((bits & NAV_DIR_BIT_RIGHT) != 0) {
    int32_t px = x;
    FarSide(sx, cw, r.width, r.width / div, &px, &nx);
    scrolledX = r.width != cw;
    *outX = px;
    check();
  }
  if ((bits & NAV_DIR_BIT_UP) != 0) {
    int32_t py = y;
    NearSide(sy, r.height / div, &py, &ny);
    scrolledY = r.height != ch;
    *outY = py;
    check();
  }
  if ((bits & NAV_DIR_BIT_DOWN) != 0) {
    int32_t py = y;
    FarSide(sy, ch, r.height, r.height / div, &py, &ny);
    scrolledY = r.height != ch;
    *outY = py;
    check();
  }
  // The host is called once for all sides, and only if the position changed and at least one moved
  // axis has more content than the frame shows.
  if ((nx == sx && ny == sy) || (!scrolledX && !scrolledY)) return;
  ScrollFrame(nav, frame, nx, ny);
}

void Nav_KeepPointerInView(NavState* nav, WindowRecord* window, int32_t* x, int32_t* y) {
  FrameRecord* root = Nav_GetRootFrame(nav, window);
  FrameRecord* focus = Nav_HostFocusFrame(window);
  if (focus == nullptr) return;
  Rect r;
  Nav_GetFrameRect(nav, focus, &r);
  int32_t depth = 0;
  if (focus != Nav_HostTopFrame(window) && focus != Nav_HostOverrideFrame(window)) {
    // Counts the unbroken run of parents that carry flag 0x20 and stops at the first one without
    // it. Four or more such parents select the nested path below; a top or override focus frame
    // keeps depth 0.
    for (FrameRecord* p = Nav_HostFrameParent(focus); p != nullptr && (Nav_HostFrameFlags(p) & 0x20u) != 0; p = Nav_HostFrameParent(p)) ++depth;
  }
  int32_t ox, oy;
  if (depth > 3) {
    Nav_ScrollNestedFrames(nav, window, focus, *x, *y, &ox, &oy);
  } else {
    // Nav_ScrollToPointer wants frame coordinates, so the frame's origin is taken off here and put
    // back before the ancestors, which work in window coordinates.
    int32_t px = *x, py = *y;
    if (focus != root) {
      px -= r.x;
      py -= r.y;
    }
    Nav_ScrollToPointer(nav, window, focus, px, py, &ox, &oy);
    if (focus != root) {
      ox += r.x;
      oy += r.y;
      Nav_ScrollAncestorFrames(nav, window, focus, &ox, &oy);
    }
  }
  *x = ox;
  *y = oy;
}

void Nav_FrameEdgeOverflow(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t x, int32_t y,
                           int32_t* dx, int32_t* dy) {
  *dx = *dy = 0;
  // The result is signed: negative towards left or up, 0 outside the edge zone. For a frame at x
  // 100, 300 wide with divisor 5, a left move at 130 gives -30 and a right move at 370 gives 30.
  const int32_t bits = Nav_GetDirections(nav, window);
  Rect p;
  Nav_GetFrameRect(nav, frame, &p);
  const int32_t div = Divisor(nav);
  if ((bits & NAV_DIR_BIT_LEFT) != 0 && x < p.x + p.width / div) *dx = x - p.x - p.width / div;
  if ((bits & NAV_DIR_BIT_RIGHT) != 0 && x > p.x + p.width - p.width / div) *dx = x - p.x - (p.width - p.width / div);
  if ((bits & NAV_DIR_BIT_UP) != 0 && y < p.y + p.height / div) *dy = y - p.y - p.height / div;
  if ((bits & NAV_DIR_BIT_DOWN) != 0 && y > p.y + p.height - p.height / div)
    *dy = y - p.y - (p.height - p.height / div);
}

void Nav_ScrollAncestorFrames(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t* x, int32_t* y) {
  FrameRecord* root = Nav_GetRootFrame(nav, window);
  Rect r;
  Nav_GetFrameRect(nav, frame, &r);
  int32_t ox = *x - r.x, oy = *y - r.y;
  int32_t pointX = r.x + ox, pointY = r.y + oy;
  for (FrameRecord* p = Nav_HostFrameParent(frame); p != nullptr && p != root; p = Nav_HostFrameParent(p)) {
    int32_t dx, dy;
    Nav_FrameEdgeOverflow(nav, window, p, pointX, pointY, &dx, &dy);
    if (dx != 0 || dy != 0) {
      int32_t sx, sy;
      Nav_HostFrameScroll(p, &sx, &sy);
      sx += dx;
      sy += dy;
      // The point gives back dx and dy only if the parent could take the whole step. A clamped
      // parent still scrolls as far as it can, but the point keeps its offset.
      if (Nav_ClampScroll(nav, p, &sx, &sy) == 0) {
        ox -= dx;
        oy -= dy;
      }
      ScrollFrame(nav, p, sx, sy);
    }
    Rect pr;
    Nav_GetFrameRect(nav, p, &pr);
    pointX = pr.x + ox;
    pointY = pr.y + oy;
  }
  int32_t outX, outY;
  // The loop stops short of the root, which scrolls last with what is left of the movement.
  Nav_ScrollToPointer(nav, window, root, r.x + ox, r.y + oy, &outX, &outY);
  Rect f;
  // The focus frame is looked up again instead of using frame, because the clamp inside
  // Nav_ScrollToPointer can call Nav_FocusFrameAt.
  Nav_GetFrameRect(nav, Nav_HostFocusFrame(window), &f);
  ClampWithMargin(Nav_GetDirections(nav, window), f, &outX, &outY);
  *x = outX;
  *y = outY;
}

void Nav_ClampPointer(NavState* nav, WindowRecord* window, int32_t* x, int32_t* y) {
  FrameRecord* focus = Nav_HostFocusFrame(window);
  if (focus == nullptr) return;
  Rect r;
  Nav_GetFrameRect(nav, focus, &r);
  // A top or override frame needs no parent to receive the focus, so the point is simply held. At
  // origin 0 and width 800, 805 becomes 799 while 800 is kept.
  if (focus == Nav_HostTopFrame(window) || focus == Nav_HostOverrideFrame(window)) {
    if (*x < 0) *x = r.x;
    if (*x > r.width) *x = r.x + r.width - 1;
    if (*y < 0) *y = r.y;
    if (*y > r.height) *y = r.y + r.height - 1;
    return;
  }
  // The parent helpers work in window coordinates. The way back uses the origin read above, so the
  // result stays relative to the frame that had the focus on entry, even if the focus has moved
  // on.
  int32_t wx = *x + r.x, wy = *y + r.y;
  if ((Nav_HostFrameFlags(Nav_HostFrameParent(focus)) & 0xcu) != 0)
    Nav_ClampToFrameset(nav, window, &wx, &wy);
  else
    Nav_ClampToSubframe(nav, window, focus, &wx, &wy);
  *x = wx - r.x;
  *y = wy - r.y;
}

// path ends up as the part of the frame that all parents below the root leave visible; outer is
// the outermost of those parents, or the frame itself if it sits directly in the root. The root
// takes no part in the intersection.
void Nav_GetFramePathRect(NavState* nav, WindowRecord* window, FrameRecord* frame, Rect* path, Rect* outer) {
  FrameRecord* root = Nav_GetRootFrame(nav, window);
  Nav_GetFrameRect(nav, frame, path);
  *outer = *path;
  for (FrameRecord* p = Nav_HostFrameParent(frame); p != nullptr && p != root; p = Nav_HostFrameParent(p)) {
    Rect pr;
    Nav_GetFrameRect(nav, p, &pr);
    Gfx_RectIntersect(path, &pr, path);
    *outer = pr;
  }
}

void Nav_ScrollFrameBy5(NavState* nav, WindowRecord* /*window*/, FrameRecord* frame, int32_t* x, int32_t* y,
                        int32_t bits) {
  if (frame == nullptr) return;
  int32_t sx, sy;
  Nav_HostFrameScroll(frame, &sx, &sy);
  struct Side {
    int32_t bit, dsx, dsy, dx, dy;
  };
  constexpr Side kSides[4] = {{NAV_DIR_BIT_LEFT, -5, 0, 5, 0},
                              {NAV_DIR_BIT_RIGHT, 5, 0, -5, 0},
                              {NAV_DIR_BIT_UP, 0, -5, 0, 5},
                              {NAV_DIR_BIT_DOWN, 0, 5, 0, -5}};
  for (const Side& side : kSides) {
    if ((bits & side.bit) == 0) continue;
    sx += side.dsx;
    sy += side.dsy;
    // The pointer moves against the scroll so that it stays over the same content, but not on a
    // step that was cut short. From scroll 3, a left step gives -2, is clamped to 0 and leaves the
    // pointer alone.
    if (Nav_ClampScroll(nav, frame, &sx, &sy) == 0) {
      *x += side.dx;
      *y += side.dy;
    }
  }
  ScrollFrame(nav, frame, sx, sy);
}

void Nav_ScrollNestedFrames(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t x, int32_t y,
                            int32_t* outX, int32_t* outY) {
  *outX = x;
  *outY = y;
  const int32_t bits = Nav_GetDirections(nav, window);
  if (bits == 0) return;
  int32_t sx, sy, cw, ch;
  Nav_HostFrameScroll(frame, &sx, &sy);
  Nav_GetContentExtent(nav, frame, &cw, &ch);
  Rect r, v, o;
  Nav_GetFrameRect(nav, frame, &r);
  Nav_GetFramePathRect(nav, window, frame, &v, &o);
  FrameRecord* parent = Nav_HostFrameParent(frame);
  const int32_t div = Divisor(nav);
  // The point is taken relative to the visible part of the frame, not to its full rectangle, so
  // the edge zones lie where the user can see them.
  const int32_t px = x - v.x, py = y - v.y;
  int32_t ox = px, oy = py, nx = sx, ny = sy;
  bool scrolledX = false, scrolledY = false;
  auto holdInside = [&](bool test) {
    // Used where a side leaves the point outside the visible part: the parent moves on by 5, then
    // the point is clamped afresh from px and py, which replaces the shift made by that parent
    // step.
    if (!test || Inside(ox, oy, v.width, v.height)) return;
    Nav_ScrollFrameBy5(nav, window, parent, &ox, &oy, bits);
    int32_t cx = px, cy = py;
    Nav_ClampPointer(nav, window, &cx, &cy);
    ox = cx;
    oy = cy;
  };
  if ((bits & NAV_DIR_BIT_LEFT) != 0) {
    int32_t p = px;
    NearSide(sx, v.width / div, &p, &nx);
    scrolledX = r.width != cw;
    ox = p;
    // At its scroll limit the frame can't follow any further, so the parent moves by 5 instead.
    // The other three sides do the same at their own limits.
    if (sx == 0 && ox >= 0) Nav_ScrollFrameBy5(nav, window, parent, &ox, &oy, NAV_DIR_BIT_LEFT);
    holdInside(sx != 0 || ox >= 0);
  }
  if ((bits & NAV_DIR_BIT_RIGHT) != 0) {
    int32_t p = ox;
    FarSide(sx, cw, v.width, v.width / div, &p, &nx);
    scrolledX = r.width != cw;
    ox = p;
    if (r.width + sx == cw && ox <= v.width) Nav_ScrollFrameBy5(nav, window, parent, &ox, &oy, NAV_DIR_BIT_RIGHT);
    holdInside(true);
  }
  if ((bits & NAV_DIR_BIT_UP) != 0) {
    int32_t p = py;
    NearSide(sy, v.height / div, &p, &ny);
    scrolledY = r.height != ch;
    oy = p;
    if (sy == 0 && oy >= 0) Nav_ScrollFrameBy5(nav, window, parent, &ox, &oy, NAV_DIR_BIT_UP);
    holdInside(sy != 0 || oy >= 0);
  }
  if ((bits & NAV_DIR_BIT_DOWN) != 0) {
    int32_t p = oy;
    FarSide(sy, ch, v.height, v.height / div, &p, &ny);
    scrolledY = r.height != ch;
    oy = p;
    if (r.height + sy == ch && oy <= v.height) Nav_ScrollFrameBy5(nav, window, parent, &ox, &oy, NAV_DIR_BIT_DOWN);
    holdInside(true);
  }
  if ((nx != sx || ny != sy) && (scrolledX || scrolledY)) ScrollFrame(nav, frame, nx, ny);
  ox += v.x;
  oy += v.y;
  // Passing ox and oy as both input and output works because the inputs are taken by value. The
  // root scrolls after the inner frames, in window coordinates.
  Nav_ScrollToPointer(nav, window, Nav_GetRootFrame(nav, window), ox, oy, &ox, &oy);
  ClampWithMargin(bits, o, &ox, &oy);
  *outX = ox;
  *outY = oy;
}
