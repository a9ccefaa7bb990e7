// Frame geometry and scrolling through enclosing frames: a frame's place in its parent, its visible
// rectangle, and a rectangle, node or distance scrolled into view level by level.
#include "browser/browser.h"

#include <algorithm>
#include "browser/frame_events.h"
#include "browser/host_api.h"
#include "graphics/rect.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/style_group.h"
#include "paint/input/element_geometry.h"
#include "style/style_vocab.h"

namespace {

bool Layered(FrameRecord* frame) { return (frame->flags & (FRAME_FRAMESET_HOLDER | FRAME_NESTED_FRAMESET)) != 0; }

bool Intersect(Rect* r, const Rect& clip) { return Gfx_RectIntersect(r, &clip, r) != 0; }

// Moves one axis of a followed rectangle inside the client's extent: it keeps its place when it
// fits, else it starts at 0 (no room before it, or larger than the client) or ends at the far edge.
void ClampAxis(int32_t* at, int32_t* size, int32_t client) {
  if (*at >= 0 && int64_t{*at} + *size <= client) return;
  if (*at < 0 || *size >= client) {
    *at = 0;
    *size = std::min(*size, client);
    return;
  }
  *at = client - *size;
}

Rect ClientRect(FrameRecord* frame) {
  Rect r = {0, 0, 0, 0};
  View_GetClientSize(&frame->view, &r.width, &r.height);
  return r;
}

}  // namespace

int32_t Frm_GetHostViewRect(FrameRecord* frame, Rect* rect) {
  // Mode 4 gives the view's origin, mode 71 its extent.
  Rect r = {};
  if (!Gfx_FrameCopyView(frame, nullptr, &r.x, &r.y, 4) || !Gfx_FrameCopyView(frame, nullptr, &r.width, &r.height, 71))
    return 0;
  *rect = r;
  return 1;
}

int32_t Box_GetElementRect(FrameRecord* frame, void* element, Rect* out) {
  LayoutContext* layout = &frame->view.layout;
  if (!layout->treeReady || element == nullptr) return 0;
  const ArenaHandle node = static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(element));
  ArenaHandle box = Box_GetElementBox(layout, node);
  if (box == 0) return 0;
  // An image, control, plug-in or inline frame is one replaced box on its line: its rectangle is the
  // part its content shows in (where a child frame's view sits), at the line's document position.
  // Only the element's own box counts: an element without a box inside one (an object's fallback
  // while the object shows) has none.
  const uint32_t kind = Box_GetKind(layout, box);
  if (kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN)) {
    if (Inp_GetGeometryBox(layout, node) != box) return 0;
    const ReplacedBox* replaced = Box_As<ReplacedBox>(layout, box);
    if (replaced->y == BOX_UNPLACED) return 0;
    Rect local = {replaced->x + replaced->contentX, replaced->y + replaced->contentY, replaced->contentWidth,
                  replaced->contentHeight};
    int32_t x = 0, y = 0;
    if (const ArenaHandle line = Box_ParentOf(layout, box)) Box_GetDocPosition(layout, line, &x, &y);
    Box_OffsetByInlineRelative(layout, box, &local);
    *out = {local.x + x, local.y + y, local.width, local.height};
    return 1;
  }
  // A scrolling element's border box is the block around its scroll box, not its inner block.
  if (const ArenaHandle holder = Box_ScrollHolderOf(layout, box)) box = holder;
  return Box_GetDocRect(layout, box, out) ? 1 : 0;
}

namespace {

// An inline frame's element box in its parent's document, with the host view's origin within it (0
// when the host does not know): 1, or 0 when the frame is unbound or its element has no box.
int32_t InlineFrameBox(FrameRecord* frame, Rect* box, Rect* origin) {
  const ArenaHandle element = static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(frame->elementNode));
  const ArenaHandle node = element != 0 ? Frm_ElementBox(frame->parent, element) : 0;
  if (node == 0 || !Box_GetElementRect(frame->parent, reinterpret_cast<void*>(static_cast<uintptr_t>(node)), box))
    return 0;
  *origin = {};
  if (!Gfx_FrameCopyView(frame, nullptr, &origin->x, &origin->y, 4)) *origin = {};
  return 1;
}

}  // namespace

int32_t Frm_GetPositionInParent(FrameRecord* frame, Rect* rect) {
  FrameRecord* parent = frame->parent;
  if (parent == nullptr) return 0;
  Rect place = {};
  if ((frame->flags & FRAME_INLINE) != 0) {
    // The frame names its element in the parent's document; the box is found from the element's
    // layout node in the parent's layout.
    Rect origin = {};
    if (!InlineFrameBox(frame, &place, &origin)) return 0;
    place.x += origin.x - parent->view.scrollX;
    place.y += origin.y - parent->view.scrollY;
  } else if (!Gfx_FrameCopyView(frame, nullptr, &place.x, &place.y, 0)) {
    return 0;
  }
  rect->x += place.x;
  rect->y += place.y;
  return 1;
}

int32_t Frm_GetFrameBoxRect(FrameRecord* frame, Rect* out) {
  if (frame->parent == nullptr || (frame->flags & FRAME_INLINE) == 0) return 0;
  Rect box = {}, origin = {};
  if (!InlineFrameBox(frame, &box, &origin)) return 0;
  // The view sits at the host origin within the box.
  *out = {-origin.x, -origin.y, box.width, box.height};
  return 1;
}

int32_t Frm_GetPositionHook(FrameRecord* frame, Rect* rect) {
  FrameManager* manager = frame->manager;
  if (manager != nullptr && manager->positionHook != nullptr) {
    manager->positionHook(frame, rect);
    return 1;
  }
  return Frm_GetPositionInParent(frame, rect);
}

int32_t Frm_GetVisibleRect(FrameRecord* frame, Rect* out) {
  Rect r = ClientRect(frame);
  *out = r;
  if ((frame->flags & FRAME_HIDDEN) != 0) return 0;
  WindowRecord* window = frame->window;
  int32_t offsetX = 0, offsetY = 0;
  for (FrameRecord* f = frame;; f = f->parent) {
    if (f == window->topFrame || f == window->activeFrame || f->parent == nullptr) {
      *out = {r.x - offsetX, r.y - offsetY, r.width, r.height};
      return 1;
    }
    Rect moved = r;
    if (!Frm_GetPositionHook(f, &moved)) return 0;
    offsetX += moved.x - r.x;
    offsetY += moved.y - r.y;
    r = moved;
    if (!Intersect(&r, ClientRect(f->parent))) return 0;
    *out = {r.x - offsetX, r.y - offsetY, r.width, r.height};
  }
}

int32_t Frm_ScrollRectIntoView(FrameRecord* outer, FrameRecord* inner, const Rect* rect, int32_t* dx, int32_t* dy) {
  *dx = *dy = 0;
  if (Layered(outer) || (outer->flags & FRAME_HIDDEN) != 0) return 1;
  if ((outer->flags & FRAME_DOC_OPEN) == 0) return 0;
  Rect r = rect != nullptr ? *rect : Rect{0, 0, 0, 0};
  bool follow = rect != nullptr;
  int32_t ok = 1;
  if (inner != outer) {
    // From the document of the inner frame into its client area, then up one level at a time.
    r.x -= inner->view.scrollX;
    r.y -= inner->view.scrollY;
    WindowRecord* window = outer->window;
    for (FrameRecord* f = inner; f != nullptr && f != outer; f = f->parent) {
      if (window != nullptr && f == window->activeFrame) break;
      if ((f->flags & FRAME_HIDDEN) != 0) continue;
      if (follow) {
        const Rect client = ClientRect(f);
        if (Gfx_RectIntersect(&r, &client, nullptr)) {
          ClampAxis(&r.x, &r.width, client.width);
          ClampAxis(&r.y, &r.height, client.height);
        } else {
          follow = false;
        }
      }
      if (follow && !Frm_GetPositionHook(f, &r)) {
        follow = false;
        ok = 0;
      }
    }
    r.x += outer->view.scrollX;
    r.y += outer->view.scrollY;
  }
  if (follow) View_ComputeScrollForRect(&outer->view, &r, dx, dy);
  return ok;
}

int32_t Frm_ScrollNodeIntoView(WindowRecord* window, FrameRecord* outerFrame, FrameRecord* frame, void* node,
                               int32_t mode) {
  FrameRecord* f = frame != nullptr ? frame : window->focusFrame;
  if (f == nullptr || (f->flags & FRAME_DOC_OPEN) == 0 || (f->flags & FRAME_HIDDEN) != 0) return 0;
  Rect r = {};
  bool follow = node != nullptr && Node_GetRect(f, node, &r) != 0;
  int32_t any = 0;
  if (mode) {
    if (follow) {
      int32_t dx = 0, dy = 0;
      View_ComputeScrollForRect(&f->view, &r, &dx, &dy);
      if ((dx != 0 || dy != 0) && Frm_ScrollBy(f, dx, dy)) any = 1;
    }
  } else if (follow) {
    Rect visible = ClientRect(f);
    visible.x = f->view.scrollX;
    visible.y = f->view.scrollY;
    Rect probe = r;
    follow = Intersect(&probe, visible);
  }
  for (FrameRecord* a = f->parent; a != nullptr; a = a->parent) {
    int32_t dx = 0, dy = 0;
    Frm_ScrollRectIntoView(a, f, follow ? &r : nullptr, &dx, &dy);
    if ((dx != 0 || dy != 0) && Frm_ScrollBy(a, dx, dy)) any = 1;
    if (a == outerFrame) break;
  }
  return any;
}

int32_t Frm_ScrollThroughFrames(WindowRecord* window, FrameRecord* frame, int32_t dx, int32_t dy) {
  if (frame == nullptr || (frame->flags & FRAME_HIDDEN) != 0) return 0;
  int32_t any = 0;
  for (FrameRecord* f = frame; f != nullptr && (dx != 0 || dy != 0); f = f->parent) {
    int32_t takeX = dx, takeY = dy;
    if (f != frame) {
      // An enclosing frame takes only the room its child's edge leaves in the direction asked.
      FrameRecord* child = nullptr;
      for (FrameRecord* c = frame; c != nullptr; c = c->parent)
        if (c->parent == f) child = c;
      Rect placed = ClientRect(child);
      if (!Frm_GetPositionHook(child, &placed)) break;
      const Rect client = ClientRect(f);
      auto room = [](int32_t d, int32_t nearEdge, int32_t farEdge, int32_t limit) {
        if (d > 0) return std::min(d, std::max(0, farEdge - limit));
        if (d < 0) return std::max(d, std::min(0, nearEdge));
        return 0;
      };
      takeX = room(dx, placed.x, placed.x + placed.width, client.width);
      takeY = room(dy, placed.y, placed.y + placed.height, client.height);
    }
    if (!Layered(f) && (takeX != 0 || takeY != 0)) {
      int32_t x0 = 0, y0 = 0, mode = 0;
      View_GetPosition(&f->view, &x0, &y0, &mode);
      // The position now, in client coordinates at the position the distance reaches: minus the
      // shift the view can take.
      Point shift{x0, y0};
      View_DocToClient(&f->view, &shift, takeX, takeY);
      if (Frm_ScrollBy(f, -shift.x, -shift.y)) any = 1;
      int32_t x1 = 0, y1 = 0;
      View_GetPosition(&f->view, &x1, &y1, &mode);
      dx -= x1 - x0;
      dy -= y1 - y0;
    }
    if (f == window->activeFrame || f == window->topFrame) break;
  }
  return any;
}

int32_t Frm_FindNearestLine(FrameRecord* frame, int32_t x, int32_t* leftDistance, int32_t y, int32_t* rightDistance,
                            Rect* rect) {
  int32_t* limits[2] = {leftDistance, rightDistance};
  const bool searching[2] = {*leftDistance != 0, *rightDistance != 0};
  if (!searching[0] && !searching[1]) return 0;
  LayoutContext* layout = &frame->view.layout;
  if (!layout->treeReady || layout->rootLayer == 0) return 0;
  Rect view = {frame->view.scrollX, frame->view.scrollY, 0, 0};
  View_GetClientSize(&frame->view, &view.width, &view.height);
  const int64_t margin = frame->window != nullptr ? frame->window->browser->prefs.values[PREF_NAV_LINE_MARGIN] : 0;
  const int64_t from = int64_t{x} + margin;
  const int64_t bandTop = y, bandBottom = int64_t{y} + view.height;
  bool found = false;
  int64_t best = INT64_MAX;

  // Every line of every visible line container, in document coordinates.
  auto scanLines = [&](ArenaHandle container) {
    const LineContainerBox* lines = Box_As<LineContainerBox>(layout, container);
    if (lines == nullptr || lines->lineList == 0) return;
    Rect place = {};
    if (!Box_GetDocRect(layout, container, &place)) return;
    for (ArenaHandle handle = Box_FirstChildOf(layout, lines->lineList); handle != 0;
         handle = Box_NextOf(layout, handle)) {
      if (Box_GetKind(layout, handle) != BOX_LINE) continue;
      const LineBox* line = Box_As<LineBox>(layout, handle);
      const int64_t left = int64_t{place.x} + line->x, top = int64_t{place.y} + line->y;
      if (top < bandTop || top + line->height > bandBottom) continue;
      for (int32_t side = 0; side < 2; ++side) {
        if (!searching[side]) continue;
        const int64_t limit = *limits[side];
        const int64_t lo = limit < 0 ? from + limit : from, hi = limit < 0 ? from : from + limit;
        if (left < lo || left > hi) continue;
        if (left + line->width < int64_t{view.x} + margin + (limit < 0 ? limit : 0)) continue;
        const int64_t distance = left >= x ? left - x : int64_t{x} - left;
        if (distance >= (limit < 0 ? -limit : limit)) continue;
        *limits[side] = static_cast<int32_t>(limit < 0 ? -distance : distance);
        if (distance < best) {
          best = distance;
          *rect = {static_cast<int32_t>(left), static_cast<int32_t>(top), line->width, line->height};
        }
        found = true;
      }
    }
  };

  // A line container shows its lines unless its block is hidden.
  TreeWalker walker;
  const ArenaHandle root = layout->rootLayer;
  Tree_WalkBegin(&walker, root, 1);
  ArenaHandle box = 0;
  int32_t phase = 0;
  for (;;) {
    Tree_WalkNext(&walker, &layout->boxes, &box, &phase);
    if (Tree_WalkAtEnd(&walker, root, 0) || box == 0) break;
    if (phase != 1 || Box_GetKind(layout, box) != BOX_LINE_CONTAINER) continue;
    Tree_WalkBeginLeaving(&walker, box);
    const ArenaHandle block = Box_ParentOf(layout, box);
    const StyleGroup* deco = Box_GetKind(layout, block) == BOX_BLOCK ? Box_GetDecoStyle(layout, block) : nullptr;
    if (deco != nullptr && deco->data[SGRP_VISIBILITY] != CSS_KW_VISIBLE) continue;
    scanLines(box);
  }
  return found ? 1 : 0;
}
