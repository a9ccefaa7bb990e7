/*
 * Keeps the window tree of the shared OsWindowSystem and does what depends on it: creation,
 * geometry, z-order, painting, activation, focus and capture, along with input injection, screen
 * composition and the clipboard. State changes happen under the system's lock; messages go out
 * after it is released, and state they may have changed is read again. Invalid rects gather per
 * window, become one paint box, and come back as the clip of a DC on the top-level window's
 * surface, which the composer copies to the screen. Injected input picks a target from capture,
 * hit test or focus and is posted. Script, gesture and clipboard state lives in file-level
 * variables outside that lock.
 */
#include "platform/os_window_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_dc_state.h"
#include "platform/os_display.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "platform/os_window_state.h"

namespace {

using Sys = OsWindowSystem;
using Entry = OsWindowEntry;
using Rects = std::vector<OsRect>;

Sys& S() { return Os_WindowSystem(); }
// Handle 0 means "no window" throughout, so it is answered here without a lookup. The lock must be
// held, and the pointer is good only while the entry stays in the map.
Entry* Find(Sys& s, OsWindow w) { return w == 0 ? nullptr : Os_FindWindowLocked(s, w); }

// Inverted rects count as empty too. Meet relies on this: it returns an inverted rect when its
// arguments do not overlap, so its result has to be tested before use.
bool Empty(const OsRect& r) { return r.right <= r.left || r.bottom <= r.top; }
OsRect Meet(const OsRect& a, const OsRect& b) {
  return OsRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
OsRect Offset(OsRect r, int32_t dx, int32_t dy) { return OsRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
// Right and bottom are exclusive: {0, 0, 10, 10} contains x = 9 but not x = 10, so windows that
// touch never both claim a pixel.
bool Contains(const OsRect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

Rects IntersectAll(const Rects& in, const OsRect& r) {
  Rects out;
  for (const OsRect& a : in) {
    OsRect m = Meet(a, r);
    if (!Empty(m)) out.push_back(m);
  }
  return out;
}
// Pairs every rect of one list with every rect of the other. Rects that overlap within a list give
// overlapping results, so the output is a cover of the area and not a partition.
Rects IntersectList(const Rects& in, const Rects& with) {
  Rects out;
  for (const OsRect& r : with)
    for (const OsRect& m : IntersectAll(in, r)) out.push_back(m);
  return out;
}
// Removes r from every rect, splitting into at most four bands.
Rects SubtractRect(const Rects& in, const OsRect& r) {
  Rects out;
  for (const OsRect& a : in) {
    OsRect m = Meet(a, r);
    // Nothing of r touches this rect, so it is kept whole instead of being cut into bands.
    if (Empty(m)) {
      out.push_back(a);
      continue;
    }
    // The top and bottom bands take the full width, the side bands just the height of the hole, so
    // the pieces never overlap. Taking {2, 3, 5, 6} out of {0, 0, 10, 10} leaves {0, 0, 10, 3},
    // {0, 6, 10, 10}, {0, 3, 2, 6} and {5, 3, 10, 6}: 30 + 40 + 6 + 15 = 91 pixels, which is 100
    // less the 9 removed.
    if (a.top < m.top) out.push_back(OsRect{a.left, a.top, a.right, m.top});
    if (m.bottom < a.bottom) out.push_back(OsRect{a.left, m.bottom, a.right, a.bottom});
    if (a.left < m.left) out.push_back(OsRect{a.left, m.top, m.left, m.bottom});
    if (m.right < a.right) out.push_back(OsRect{m.right, m.top, a.right, m.bottom});
  }
  return out;
}
// The smallest rect around all non-empty ones: {5, 5, 8, 8} and {10, 2, 12, 6} give {5, 2, 12, 8}.
// With nothing to enclose it answers the empty {0, 0, 0, 0}.
OsRect Box(const Rects& rects) {
  OsRect box{0, 0, 0, 0};
  bool any = false;
  for (const OsRect& r : rects) {
    if (Empty(r)) continue;
    // The first rect has to replace the initial zeros; merging with them would stretch the box to
    // the origin.
    if (!any) box = r;
    box = OsRect{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                 std::max(box.bottom, r.bottom)};
    any = true;
  }
  return box;
}

int32_t Width(const Entry* e) { return e->rect[2] - e->rect[0]; }
int32_t Height(const Entry* e) { return e->rect[3] - e->rect[1]; }
OsRect RectOf(const Entry* e) { return OsRect{e->rect[0], e->rect[1], e->rect[2], e->rect[3]}; }
OsRect ClientOf(const Entry* e) { return OsRect{0, 0, Width(e), Height(e)}; }
// Looks at the window's own bit alone. A shown child of a hidden parent still passes;
// VisibleLocked also asks the ancestors.
bool Shown(const Entry* e) { return (e->style & OS_WS_VISIBLE) != 0; }

// The part of a window's own rect (given in some coordinates) that its region lets through.
Rects Shaped(const Entry* e, const OsRect& placed) {
  Rects all{placed};
  // A window without a region is its full rectangle. One whose region has no rects goes on and
  // yields an empty list, so it has no visible part at all.
  if (e->hasShape == 0) return all;
  Rects shape;
  // Region rects are relative to the window's corner, so they are shifted to where it is placed
  // and then cut to it. Region {0, 0, 20, 20} on a window placed at {100, 50, 110, 80} gives {100,
  // 50, 110, 70}.
  for (const OsRect& r : e->shape) shape.push_back(Offset(r, placed.left, placed.top));
  return IntersectList(all, shape);
}

bool VisibleLocked(Sys& s, OsWindow w) {
  for (Entry* e = Find(s, w); e != nullptr; e = Find(s, e->parent))
    if (!Shown(e)) return false;
  // For an unknown handle the loop above never runs, so existence is checked here to keep it from
  // counting as visible.
  return w != 0 && Find(s, w) != nullptr;
}

OsWindow TopLevelLocked(Sys& s, OsWindow w) {
  Entry* e = Find(s, w);
  while (e != nullptr && e->parent != 0) {
    w = e->parent;
    e = Find(s, w);
  }
  // Answers 0 for an unknown window or when an ancestor is no longer in the map; a top-level
  // window answers itself.
  return e != nullptr ? w : 0;
}

// Walks up the parents. A window lies within itself, which lets Os_SetParent refuse both a window
// as its own parent and a cycle through a descendant. Handle 0 is within nothing.
bool WithinLocked(Sys& s, OsWindow w, OsWindow ancestor) {
  for (; w != 0; w = Find(s, w) != nullptr ? Find(s, w)->parent : 0)
    if (w == ancestor) return true;
  return false;
}

// The screen position of a window's client origin.
OsPoint OriginLocked(Sys& s, OsWindow w) {
  OsPoint p{0, 0};
  // Each rect is relative to its parent, so adding the corners up to the top-level window gives
  // screen pixels: a child at (10, 10) in a window at (100, 50) has its origin at (110, 60).
  for (Entry* e = Find(s, w); e != nullptr; e = Find(s, e->parent)) {
    p.x += e->rect[0];
    p.y += e->rect[1];
  }
  return p;
}

// The z-order list that holds the window, by its current parent. Code that changes the parent must
// take the window off this list first, or the old list keeps the handle.
std::vector<OsWindow>* ListOf(Sys& s, Entry* e) {
  if (e->parent == 0) return &s.topLevel;
  Entry* p = Find(s, e->parent);
  return p != nullptr ? &p->children : nullptr;
}

void Unlist(std::vector<OsWindow>* list, OsWindow w) {
  if (list != nullptr) std::erase(*list, w);
}

bool Topmost(Sys& s, OsWindow w) {
  Entry* e = Find(s, w);
  return e != nullptr && (e->exStyle & OS_WS_EX_TOPMOST) != 0;
}

// The index at which the window's band starts (top-level: topmost windows first).
size_t BandStart(Sys& s, const std::vector<OsWindow>& list, bool topmost, bool isTopLevel) {
  // Children know no topmost band, so their list is a single band starting at 0, as does the band
  // of topmost windows.
  if (!isTopLevel || topmost) return 0;
  // Counting the leading topmost windows relies on the list keeping them in front of the normal
  // ones.
  size_t i = 0;
  while (i < list.size() && Topmost(s, list[i])) i++;
  return i;
}
size_t BandEnd(Sys& s, const std::vector<OsWindow>& list, bool topmost, bool isTopLevel) {
  // The topmost band ends where the normal one starts; the normal band and child lists run to the
  // end of the list.
  if (!isTopLevel || !topmost) return list.size();
  return BandStart(s, list, false, true);
}

// Puts the window in its z-order list as `after` says; owned windows stay above their owner.
void PlaceLocked(Sys& s, OsWindow w, OsWindow after) {
  Entry* e = Find(s, w);
  if (e == nullptr) return;
  std::vector<OsWindow>* list = ListOf(s, e);
  if (list == nullptr) return;
  const bool top = e->parent == 0;
  // The topmost bit has to change before the band is worked out below, since the bit decides the
  // band. OS_HWND_TOP leaves it alone, so a topmost window that is raised stays topmost.
  if (top && after == OS_HWND_TOPMOST) e->exStyle |= OS_WS_EX_TOPMOST;
  if (top && (after == OS_HWND_NOTOPMOST || after == OS_HWND_BOTTOM)) e->exStyle &= ~OS_WS_EX_TOPMOST;
  // The window leaves the list before positions are computed; otherwise its old place would count
  // and the insertion index could be off by one.
  Unlist(list, w);
  const bool topmost = top && (e->exStyle & OS_WS_EX_TOPMOST) != 0;
  size_t at;
  if (after == OS_HWND_TOP || after == OS_HWND_TOPMOST || after == OS_HWND_NOTOPMOST) {
    at = BandStart(s, *list, topmost, top);
  } else if (after == OS_HWND_BOTTOM) {
    at = BandEnd(s, *list, topmost, top);
  } else {
    auto it = std::find(list->begin(), list->end(), after);
    // "After" a window means directly below it. If that window is not in the same list, the top of
    // the band is used.
    at = it == list->end() ? BandStart(s, *list, topmost, top) : static_cast<size_t>(it - list->begin()) + 1;
    // Keeps the bands apart whatever the caller named. With topmost A and B above normal C,
    // placing normal D after A asks for index 1, but D's band starts at 2, so D lands between B
    // and C.
    at = std::clamp(at, BandStart(s, *list, topmost, top), BandEnd(s, *list, topmost, top));
  }
  list->insert(list->begin() + static_cast<ptrdiff_t>(at), w);
  if (!top) return;
  // Windows owned by this one (and theirs) go just above it.
  std::vector<OsWindow> owned;
  // The owned windows are gathered first because the loop below rearranges the list that is being
  // read here.
  for (OsWindow o : *list) {
    Entry* oe = Find(s, o);
    if (oe != nullptr && oe->owner == w) owned.push_back(o);
  }
  for (OsWindow o : owned) {
    auto self = std::find(list->begin(), list->end(), w);
    auto it = std::find(list->begin(), list->end(), o);
    // An owned window already above its owner keeps its place. The others are taken in z-order and
    // each put directly above the owner, so they keep their order among themselves: [w, a, b]
    // becomes [a, w, b] and then [a, b, w].
    if (it > self) {
      list->erase(it);
      // Erasing invalidates iterators into the vector, so the owner's position is looked up again.
      self = std::find(list->begin(), list->end(), w);
      list->insert(self, o);
    }
  }
}

void InvalidateLocked(Sys& s, OsWindow w, const OsRect* rect) {
  Entry* e = Find(s, w);
  if (e == nullptr) return;
  // The rect is cut to the client area, null standing for all of it. A part that ends up empty is
  // not recorded, so a window of zero size never comes to owe a paint.
  OsRect r = rect != nullptr ? Meet(*rect, ClientOf(e)) : ClientOf(e);
  if (Empty(r)) return;
  // Hidden windows collect invalid rects as well; they are delivered once the window is visible.
  e->update.push_back(r);
  e->paintPending = 1;
}

// The window and everything inside it owe a whole repaint.
void InvalidateTreeLocked(Sys& s, OsWindow w) {
  InvalidateLocked(s, w, nullptr);
  if (Entry* e = Find(s, w))
    for (OsWindow c : std::vector<OsWindow>(e->children)) InvalidateTreeLocked(s, c);
}

// A child's parent repaints the part of it that the child covered.
void ExposeParentLocked(Sys& s, Entry* e, const OsRect& oldRect) {
  // oldRect is in the parent's client coordinates, as every child's rect is. The call has to come
  // while the window still has its old parent and its visible bit, because both are tested here.
  if (e->parent != 0 && Shown(e)) InvalidateLocked(s, e->parent, &oldRect);
}

// What of the window can be seen on its top-level window's surface, in surface pixels.
Rects SurfaceRegionLocked(Sys& s, OsWindow w, OsPoint* offset) {
  // Starts from the window's shape, takes away its shown children, then at each ancestor cuts to
  // that ancestor's shape and takes away the siblings lying above the branch. Other top-level
  // windows play no part, since each one draws on a surface of its own.
  Entry* e = Find(s, w);
  OsWindow top = TopLevelLocked(s, w);
  Entry* t = Find(s, top);
  if (e == nullptr || t == nullptr) return {};
  OsPoint o = OriginLocked(s, w), to = OriginLocked(s, top);
  *offset = OsPoint{o.x - to.x, o.y - to.y};
  Rects region = Shaped(e, Offset(ClientOf(e), offset->x, offset->y));
  for (OsWindow c : e->children) {
    Entry* ce = Find(s, c);
    if (ce == nullptr || !Shown(ce)) continue;
    // A child's rect is relative to this window's client area, so this window's surface offset
    // places it. Just the child's shaped part is removed, and the window shows through the rest.
    for (const OsRect& r : Shaped(ce, Offset(RectOf(ce), offset->x, offset->y))) region = SubtractRect(region, r);
  }
  OsWindow cur = w;
  for (Entry* ce = e; ce->parent != 0;) {
    Entry* p = Find(s, ce->parent);
    if (p == nullptr) break;
    OsPoint po = OriginLocked(s, ce->parent);
    OsPoint pofs{po.x - to.x, po.y - to.y};
    region = IntersectList(region, Shaped(p, Offset(ClientOf(p), pofs.x, pofs.y)));
    for (OsWindow sib : p->children) {
      // Lists run from the top down, so the siblings met before the current branch are the ones
      // that cover it. Those after it lie below and take nothing away.
      if (sib == cur) break;
      Entry* se = Find(s, sib);
      if (se == nullptr || !Shown(se)) continue;
      for (const OsRect& r : Shaped(se, Offset(RectOf(se), pofs.x, pofs.y))) region = SubtractRect(region, r);
    }
    // The next round compares the parent with its own siblings, so cur and ce have to move up
    // together.
    cur = ce->parent;
    ce = p;
  }
  return IntersectAll(region, ClientOf(t));
}

// The surface of a top-level window, made or remade at its size; nullptr for an empty window.
OsDib* SurfaceLocked(Entry* t) {
  const int32_t w = Width(t), h = Height(t);
  // A resize throws the old pixels away. Os_SetWindowPos invalidates the whole tree when the size
  // changes, so the new surface is painted again.
  if (t->surface != nullptr && (t->surface->width != w || t->surface->height != h)) {
    Os_DeleteDib(t->surface);
    t->surface = nullptr;
  }
  if (t->surface == nullptr && w > 0 && h > 0) {
    t->surface = Os_CreateDibSection(w, h, 32);
    if (t->surface != nullptr) {
      uint32_t* px = static_cast<uint32_t*>(t->surface->bits);
      // Rows may be padded, so the fill counts stride / 4 pixels of four bytes each per row and
      // not the width.
      std::fill(px, px + static_cast<size_t>(t->surface->stride / 4) * static_cast<size_t>(h), 0xFFFFFFu & 0xFFFFFF);
    }
  }
  return t->surface;
}

// Builds a DC on the top-level window's surface whose origin is the window's client corner and
// whose clip is the visible region, narrowed to `within` (client coordinates) when given. Surfaces
// are made here on first use, so a window tree that never asked for a DC has none.
OsDc* DcOverLocked(Sys& s, OsWindow w, const OsRect* within) {
  OsWindow top = TopLevelLocked(s, w);
  Entry* t = Find(s, top);
  if (t == nullptr) return nullptr;
  OsPoint offset{0, 0};
  Rects region = SurfaceRegionLocked(s, w, &offset);
  if (within != nullptr) region = IntersectAll(region, Offset(*within, offset.x, offset.y));
  OsDib* surface = SurfaceLocked(t);
  if (surface == nullptr) return nullptr;
  OsDc* dc = Os_CreateDibDc(surface);
  if (dc == nullptr) return nullptr;
  Os_SetDcOrigin(dc, offset.x, offset.y);
  // The clip is switched on even when the region has no rects; a fully covered window is then
  // described by an empty list and not by a missing clip.
  dc->state.hasClip = 1;
  dc->state.clip.rects = region;
  return dc;
}

void Send(OsWindow w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (w != 0) Os_SendMessage(w, m, wp, lp);
}

}  // namespace

// --- the queue's part --------------------------------------------------------------------------

std::vector<OsWindow> Os_TreeWindowsToDestroyFirst(OsWindow window) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<OsWindow> owned;
  // Collects the top-level windows that name this one as owner. They are copied out as handles
  // because the caller destroys them after the lock is gone.
  for (auto& [handle, e] : s.windows)
    if (e.owner == window && e.parent == 0 && handle != window) owned.push_back(handle);
  return owned;
}

void Os_TreeUnlinkLocked(OsWindowSystem& s, OsWindow window) {
  Entry* e = Find(s, window);
  if (e == nullptr) return;
  // The parent is told first, while the entry still has its parent and rect.
  ExposeParentLocked(s, e, RectOf(e));
  Unlist(ListOf(s, e), window);
  // Windows that outlive their owner become unowned, so none of them keeps a dead handle.
  for (auto& [handle, other] : s.windows)
    if (other.owner == window) other.owner = 0;
  if (s.active == window) s.active = 0;
  if (s.focus == window) s.focus = 0;
  if (s.capture == window) s.capture = 0;
  // Active, focus and capture are cleared above without messages, since the lock is held. The
  // entry itself stays in the map; removing it is left to the caller.
  Os_DeleteDib(e->surface);
  e->surface = nullptr;
}

OsWindow Os_TreeTakePaintLocked(OsWindowSystem& s) {
  for (auto& [handle, e] : s.windows) {
    // The map is walked by handle, so the lowest handle that owes a paint goes first. Hidden
    // windows are passed over but keep their debt.
    if (e.paintPending == 0 || e.destroying != 0 || !VisibleLocked(s, handle)) continue;
    // The invalid rects become one box for Os_BeginPaint and the debt is cleared before delivery,
    // so whatever is invalidated during painting counts as a new debt.
    e.paintBox = Box(e.update);
    e.update.clear();
    e.paintPending = 0;
    return handle;
  }
  return 0;
}

// --- creation and the tree ----------------------------------------------------------------------

int32_t Os_RegisterWindowClassEx(const char* className, OsWindowProc proc, uint32_t classStyle) {
  if (Os_RegisterWindowClass(className, proc) == 0) return 0;
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  // Os_CreateWindowEx copies this value into each new window, so changing it later leaves existing
  // windows as they are.
  s.classStyles[className] = classStyle;
  return 1;
}

// Registers the window under the lock, then calls its procedure without it: create, size, and last
// of all showing. The procedure may destroy the window at each of these steps, which is why its
// existence is checked again in between.
OsWindow Os_CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x,
                           int32_t y, int32_t w, int32_t h, OsWindow parentOrOwner, intptr_t createParam) {
  if (className == nullptr) return 0;
  Sys& s = S();
  OsWindow handle;
  OsWindowProc proc;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    auto cls = s.classes.find(className);
    if (cls == s.classes.end()) return 0;
    const bool child = (style & OS_WS_CHILD) != 0;
    // A child cannot exist without its parent, so an unknown parent fails the call. For a
    // top-level window an unknown owner is just dropped further down.
    if (child && Find(s, parentOrOwner) == nullptr) return 0;
    proc = cls->second;
    handle = s.nextHandle++;
    Entry& e = s.windows[handle];
    e.proc = proc;
    e.className = className;
    e.title = title != nullptr ? title : "";
    e.exStyle = exStyle;
    // Every window starts hidden, whatever the style asks. Os_ShowWindow at the end then finds a
    // real change, invalidates the tree and sends the show message.
    e.style = style & ~OS_WS_VISIBLE;
    auto cs = s.classStyles.find(className);
    if (cs != s.classStyles.end()) e.classStyle = cs->second;
    w = std::max(w, 0);
    h = std::max(h, 0);
    e.rect[0] = x;
    e.rect[1] = y;
    e.rect[2] = x + w;
    e.rect[3] = y + h;
    if (child) {
      e.parent = parentOrOwner;
      // A new child goes on top of its siblings, at the front of the list.
      Find(s, parentOrOwner)->children.insert(Find(s, parentOrOwner)->children.begin(), handle);
    } else {
      e.owner = Find(s, parentOrOwner) != nullptr ? parentOrOwner : 0;
      s.topLevel.push_back(handle);
      PlaceLocked(s, handle, OS_HWND_TOP);
    }
  }
  // Called directly and without the lock, because a procedure may create children or call other
  // functions here that lock. Answering -1 refuses the window, which is then destroyed.
  if (proc(handle, OS_MSG_CREATE, 0, createParam) == -1) {
    Os_DestroyWindow(handle);
    return 0;
  }
  if (Os_IsWindow(handle) == 0) return 0;
  // Width goes in the low 16 bits and height in the next 16: 300 x 200 is 200 * 65536 + 300 =
  // 13107500. Sizes over 65535 lose their upper bits here, though the rect keeps them.
  Os_SendMessage(handle, OS_MSG_SIZE, 0,
                 static_cast<intptr_t>((static_cast<uint32_t>(w) & 0xFFFF) | ((static_cast<uint32_t>(h) & 0xFFFF) << 16)));
  if (Os_IsWindow(handle) == 0) return 0;  // the window gave up on its size
  if ((style & OS_WS_VISIBLE) != 0) Os_ShowWindow(handle, OS_SW_SHOW);
  return handle;
}

OsWindow Os_GetParent(OsWindow window) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  return e != nullptr ? e->parent : 0;
}

OsWindow Os_GetOwner(OsWindow window) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  return e != nullptr ? e->owner : 0;
}

int32_t Os_SetOwner(OsWindow window, OsWindow owner) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  // Children cannot have an owner, and a window cannot own itself. Setting one does not move
  // anything in the z-order; the window goes above its new owner when that owner is next placed.
  if (e == nullptr || e->parent != 0 || (owner != 0 && (owner == window || Find(s, owner) == nullptr))) return 0;
  e->owner = owner;
  return 1;
}

OsWindow Os_GetTopLevel(OsWindow window) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return TopLevelLocked(s, window);
}

// Moves a window to another parent, or to the top level with 0, keeping its size and its place on
// the screen. It answers the old parent, so 0 stands both for failure and for a former top-level
// window.
OsWindow Os_SetParent(OsWindow window, OsWindow parent) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  if (e == nullptr || (parent != 0 && (Find(s, parent) == nullptr || WithinLocked(s, parent, window)))) return 0;
  const OsWindow old = e->parent;
  OsPoint screen = OriginLocked(s, window);
  const int32_t w = Width(e), h = Height(e);
  // The old parent's repaint and the unlisting both go by the old parent and rect, so they come
  // before either is changed.
  ExposeParentLocked(s, e, RectOf(e));
  Unlist(ListOf(s, e), window);
  // Just top-level windows have a surface. As a child the window draws on the one of its new
  // top-level window.
  if (old == 0) {
    Os_DeleteDib(e->surface);
    e->surface = nullptr;
  }
  e->parent = parent;
  OsPoint base = parent != 0 ? OriginLocked(s, parent) : OsPoint{0, 0};
  // A window at screen (110, 60) whose new parent has its origin at (100, 50) gets left 10 and top
  // 10, and so does not move on the screen.
  e->rect[0] = screen.x - base.x;
  e->rect[1] = screen.y - base.y;
  e->rect[2] = e->rect[0] + w;
  e->rect[3] = e->rect[1] + h;
  if (parent != 0) {
    e->owner = 0;
    Find(s, parent)->children.insert(Find(s, parent)->children.begin(), window);
  } else {
    s.topLevel.push_back(window);
    PlaceLocked(s, window, OS_HWND_TOP);
  }
  // The pixels drawn so far belong to another surface or another place on it, so the window and
  // its descendants are all due for a repaint.
  InvalidateTreeLocked(s, window);
  return old;
}

uint32_t Os_GetWindowStyle(OsWindow window) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  return e != nullptr ? e->style : 0;
}

int32_t Os_SetWindowStyle(OsWindow window, uint32_t style) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  if (e == nullptr) return 0;
  // The visible bit is carried over from the old style. Showing and hiding belong to SetShown,
  // which also handles the repaint, capture, focus and message.
  e->style = (style & ~OS_WS_VISIBLE) | (e->style & OS_WS_VISIBLE);
  return 1;
}

// --- geometry, z-order, visibility --------------------------------------------------------------

namespace {

// Shows or hides; 1 when the visibility changed. Focus and capture inside a hidden window go.
bool SetShown(OsWindow window, bool show) {
  Sys& s = S();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    Entry* e = Find(s, window);
    if (e == nullptr || Shown(e) == show) return false;
    if (show) {
      e->style |= OS_WS_VISIBLE;
      InvalidateTreeLocked(s, window);
    } else {
      // Comes before the bit is cleared, because ExposeParentLocked ignores a window that is
      // already hidden.
      ExposeParentLocked(s, e, RectOf(e));
      e->style &= ~OS_WS_VISIBLE;
      // Capture is dropped here without a capture-changed message.
      if (WithinLocked(s, s.capture, window)) s.capture = 0;
    }
  }
  Os_SendMessage(window, OS_MSG_SHOWWINDOW, show ? 1 : 0, 0);
  if (!show) {
    // The focus is read after the show message, whose receiver may have moved it. It goes through
    // Os_SetFocus, so the window losing it is told.
    OsWindow focus = Os_GetFocus();
    bool inside;
    {
      std::lock_guard<std::mutex> hold(s.lock);
      inside = focus != 0 && WithinLocked(s, focus, window);
    }
    if (inside) Os_SetFocus(0);
  }
  return true;
}

// Top-level, enabled, visible, and without the no-activate style. Children fail by design:
// activation belongs to their top-level window.
bool Activatable(OsWindow window) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  return e != nullptr && e->parent == 0 && (e->exStyle & OS_WS_EX_NOACTIVATE) == 0 &&
         (e->style & OS_WS_DISABLED) == 0 && VisibleLocked(s, window);
}

}  // namespace

// Changes position, size and z-order in one step under the lock, then reports in a fixed order:
// show or hide, position changed, size if it changed, and activation last. Flags switch off the
// parts the caller wants left alone.
int32_t Os_SetWindowPos(OsWindow window, OsWindow after, int32_t x, int32_t y, int32_t w, int32_t h,
                        uint32_t flags) {
  Sys& s = S();
  OsWindowPos pos{};
  bool sized = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    Entry* e = Find(s, window);
    if (e == nullptr) return 0;
    const OsRect old = RectOf(e);
    int32_t nx = (flags & OS_SWP_NOMOVE) ? e->rect[0] : x, ny = (flags & OS_SWP_NOMOVE) ? e->rect[1] : y;
    int32_t nw = (flags & OS_SWP_NOSIZE) ? Width(e) : std::max(w, 0);
    int32_t nh = (flags & OS_SWP_NOSIZE) ? Height(e) : std::max(h, 0);
    sized = nw != Width(e) || nh != Height(e);
    const bool moved = nx != e->rect[0] || ny != e->rect[1];
    // The parent repaints the area being left, so this uses the old rect and comes before the new
    // one is stored.
    if (moved || sized) ExposeParentLocked(s, e, old);
    e->rect[0] = nx;
    e->rect[1] = ny;
    e->rect[2] = nx + nw;
    e->rect[3] = ny + nh;
    if ((flags & OS_SWP_NOZORDER) == 0) PlaceLocked(s, window, after);
    // A resize repaints the tree. A child that just moved needs it too, as it shares its top-level
    // window's surface and its pixels are now in the wrong place. A moved top-level window needs
    // none: its surface moves along with it.
    if (sized) InvalidateTreeLocked(s, window);
    else if (moved && e->parent != 0) InvalidateTreeLocked(s, window);
    // Holds the caller's `after`, not the resulting place in the z-order. The message passes its
    // address and it lives on this stack frame, so a receiver must not keep the pointer.
    pos = OsWindowPos{window, after, nx, ny, nw, nh, flags};
  }
  if (flags & OS_SWP_SHOWWINDOW) SetShown(window, true);
  if (flags & OS_SWP_HIDEWINDOW) SetShown(window, false);
  Os_SendMessage(window, OS_MSG_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&pos));
  if (sized)
    Os_SendMessage(window, OS_MSG_SIZE, 0,
                   static_cast<intptr_t>((static_cast<uint32_t>(pos.width) & 0xFFFF) |
                                         ((static_cast<uint32_t>(pos.height) & 0xFFFF) << 16)));
  if ((flags & OS_SWP_NOACTIVATE) == 0 && (flags & OS_SWP_HIDEWINDOW) == 0 && Activatable(window))
    Os_SetActiveWindow(window);
  return 1;
}

int32_t Os_MoveWindow(OsWindow window, int32_t x, int32_t y, int32_t w, int32_t h) {
  return Os_SetWindowPos(window, 0, x, y, w, h, OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
}

int32_t Os_ShowWindow(OsWindow window, int32_t command) {
  // Reports the window's own visible bit from before the call, whatever its ancestors' state.
  const int32_t was = (Os_GetWindowStyle(window) & OS_WS_VISIBLE) != 0 ? 1 : 0;
  if (Os_IsWindow(window) == 0) return 0;
  // Any command other than OS_SW_HIDE shows the window, but just OS_SW_SHOW also activates it.
  SetShown(window, command != OS_SW_HIDE);
  if (command == OS_SW_SHOW && Activatable(window)) Os_SetActiveWindow(window);
  return was;
}

int32_t Os_IsWindowVisible(OsWindow window) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return VisibleLocked(s, window) ? 1 : 0;
}

int32_t Os_EnableWindow(OsWindow window, int32_t enable) {
  Sys& s = S();
  int32_t was;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    Entry* e = Find(s, window);
    if (e == nullptr) return 0;
    // The answer is the former disabled state: 1 when the window was disabled before the call, 0
    // when it was enabled or is unknown.
    was = (e->style & OS_WS_DISABLED) != 0 ? 1 : 0;
    if (enable != 0) e->style &= ~OS_WS_DISABLED;
    else e->style |= OS_WS_DISABLED;
  }
  // A change is told to the window (controls redraw in their disabled look).
  if (was != (enable == 0 ? 1 : 0)) Send(window, OS_MSG_ENABLE, enable != 0 ? 1 : 0, 0);
  return was;
}

int32_t Os_IsWindowEnabled(OsWindow window) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  // Tests the window's own bit; a disabled parent does not make its children answer 0.
  return e != nullptr && (e->style & OS_WS_DISABLED) == 0 ? 1 : 0;
}

int32_t Os_GetClientRect(OsWindow window, OsRect* rect) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  if (e == nullptr || rect == nullptr) return 0;
  *rect = ClientOf(e);
  return 1;
}

int32_t Os_ClientToScreen(OsWindow window, OsPoint* point) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  if (Find(s, window) == nullptr || point == nullptr) return 0;
  OsPoint o = OriginLocked(s, window);
  point->x += o.x;
  point->y += o.y;
  return 1;
}

int32_t Os_ScreenToClient(OsWindow window, OsPoint* point) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  if (Find(s, window) == nullptr || point == nullptr) return 0;
  OsPoint o = OriginLocked(s, window);
  point->x -= o.x;
  point->y -= o.y;
  return 1;
}

// With parent 0 this is the front of the top-level z-order. Os_GetNextWindow then leads downwards
// through the same list and answers 0 after the last one.
OsWindow Os_GetTopWindow(OsWindow parent) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  const std::vector<OsWindow>* list = &s.topLevel;
  if (parent != 0) {
    Entry* p = Find(s, parent);
    if (p == nullptr) return 0;
    list = &p->children;
  }
  return list->empty() ? 0 : list->front();
}

OsWindow Os_GetNextWindow(OsWindow window) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  if (e == nullptr) return 0;
  std::vector<OsWindow>* list = ListOf(s, e);
  if (list == nullptr) return 0;
  auto it = std::find(list->begin(), list->end(), window);
  return it == list->end() || it + 1 == list->end() ? 0 : *(it + 1);
}

int32_t Os_SetWindowRegion(OsWindow window, const OsRect* rects, int32_t count) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  if (e == nullptr || (count > 0 && rects == nullptr)) return 0;
  // A negative count removes the region and makes the window a full rectangle again. A count of 0
  // sets a region with nothing in it, so the window neither shows nor takes the pointer.
  e->hasShape = count >= 0 ? 1 : 0;
  e->shape.clear();
  for (int32_t i = 0; i < count; i++)
    if (!Empty(rects[i])) e->shape.push_back(rects[i]);
  ExposeParentLocked(s, e, RectOf(e));
  InvalidateLocked(s, window, nullptr);
  return 1;
}

namespace {

bool HitLocked(Sys& s, Entry* e, OsPoint at, int32_t x, int32_t y) {
  // Tests the shaped area, so a point in a hole of the region misses this window and reaches
  // whatever lies below.
  for (const OsRect& r : Shaped(e, Offset(ClientOf(e), at.x, at.y)))
    if (Contains(r, x, y)) return true;
  (void)s;
  return false;
}

}  // namespace

// Takes the first shown top-level window from the top that contains the point, then goes down
// through its children. Disabled windows are found as well; Os_InjectPointer decides about those.
OsWindow Os_WindowFromPoint(int32_t x, int32_t y) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  for (OsWindow t : s.topLevel) {
    Entry* e = Find(s, t);
    if (e == nullptr || !Shown(e) || !HitLocked(s, e, OriginLocked(s, t), x, y)) continue;
    OsWindow cur = t;
    for (bool deeper = true; deeper;) {
      deeper = false;
      // Each round steps into the topmost shown child under the point, and the search ends when
      // none contains it. The lists must not change during the loop, which the lock ensures.
      for (OsWindow c : Find(s, cur)->children) {
        Entry* ce = Find(s, c);
        if (ce != nullptr && Shown(ce) && HitLocked(s, ce, OriginLocked(s, c), x, y)) {
          cur = c;
          deeper = true;
          break;
        }
      }
    }
    return cur;
  }
  return 0;
}

// --- painting ------------------------------------------------------------------------------------

int32_t Os_InvalidateRect(OsWindow window, const OsRect* rect) {
  Sys& s = S();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (Find(s, window) == nullptr) return 0;
    InvalidateLocked(s, window, rect);
  }
  // Wakes a thread waiting on the condition, so that it notices the paint now owed and does not
  // sleep on.
  s.posted.notify_all();
  return 1;
}

int32_t Os_ValidateRect(OsWindow window, const OsRect* rect) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  if (e == nullptr) return 0;
  if (rect == nullptr) {
    e->update.clear();
  } else {
    Rects left;
    // Each invalid rect is cut separately, and the pieces left over stay invalid.
    for (const OsRect& r : e->update)
      for (const OsRect& piece : SubtractRect(Rects{r}, *rect)) left.push_back(piece);
    e->update = left;
  }
  // Once nothing invalid is left, no paint message is owed any more.
  e->paintPending = e->update.empty() ? 0 : 1;
  return 1;
}

int32_t Os_GetUpdateRect(OsWindow window, OsRect* box) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  if (e == nullptr) return 0;
  OsRect b = Box(e->update);
  if (box != nullptr) *box = b;
  return Empty(b) ? 0 : 1;
}

void Os_UpdateWindow(OsWindow window) {
  Sys& s = S();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    Entry* e = Find(s, window);
    if (e == nullptr || e->paintPending == 0 || !VisibleLocked(s, window)) return;
    // The same handover as in Os_TreeTakePaintLocked, but for the named window. The paint message
    // is then sent at once and does not wait for the queue.
    e->paintBox = Box(e->update);
    e->update.clear();
    e->paintPending = 0;
  }
  Os_SendMessage(window, OS_MSG_PAINT, 0, 0);
}

// Hands out the paint box once and a DC clipped to it. A second call with nothing newly invalid
// gets an empty box, and a DC whose clip has no rects.
OsDc* Os_BeginPaint(OsWindow window, OsRect* box) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Entry* e = Find(s, window);
  if (e == nullptr) return nullptr;
  if (Empty(e->paintBox) && !e->update.empty()) {  // painting outside a paint message
    e->paintBox = Box(e->update);
    e->update.clear();
    e->paintPending = 0;
  }
  OsRect b = e->paintBox;
  e->paintBox = OsRect{0, 0, 0, 0};
  if (box != nullptr) *box = b;
  return DcOverLocked(s, window, &b);
}

// Drawing went straight to the surface, so there is nothing to copy back. The screen changes at
// the next Os_ComposeScreen.
void Os_EndPaint(OsWindow /*window*/, OsDc* dc) { Os_DeleteDc(dc); }

OsDc* Os_GetWindowDc(OsWindow window) {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  // Clipped to what is visible but not to the update area, and it leaves the paint still owed as
  // it is.
  return DcOverLocked(s, window, nullptr);
}

// --- activation, focus, capture ------------------------------------------------------------------

OsWindow Os_SetActiveWindow(OsWindow window) {
  Sys& s = S();
  OsWindow old, top;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    top = TopLevelLocked(s, window);
    old = s.active;
    // An unknown window changes nothing, while 0 is a request to have no active window.
    if (window != 0 && top == 0) return old;
    // Naming a child of the active window ends here too: no message is sent and the z-order stays.
    if (top == old) return old;
    s.active = top;
    // Raises the window to the top of its own band, so a normal window still stays below the
    // topmost ones.
    if (top != 0) PlaceLocked(s, top, OS_HWND_TOP);
  }
  if (old != 0 && Os_IsWindow(old)) Send(old, OS_MSG_ACTIVATE, 0, static_cast<intptr_t>(top));
  if (top != 0) Send(top, OS_MSG_ACTIVATE, 1, static_cast<intptr_t>(old));
  bool focusInside;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // Read afresh, because the receivers of the two messages may have moved the focus or activated
    // another window. The focus goes to the top-level window only if it is still active and holds
    // no focus inside it.
    focusInside = top != 0 && s.active == top && s.focus != 0 && WithinLocked(s, s.focus, top);
  }
  if (top == 0) Os_SetFocus(0);
  else if (!focusInside && Os_GetActiveWindow() == top) Os_SetFocus(top);
  return old;
}

OsWindow Os_GetActiveWindow() {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.active;
}

// Activates the target's top-level window if needed, then moves the focus. With A focused and B in
// inactive window T, activation first takes the focus from A to T; then T loses it to B. The
// answer is still A, the focus at the start of the call.
OsWindow Os_SetFocus(OsWindow window) {
  Sys& s = S();
  OsWindow old, top = 0;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    old = s.focus;
    if (window != 0) {
      if (Find(s, window) == nullptr) return old;
      top = TopLevelLocked(s, window);
    }
  }
  if (window == old) return old;
  if (window != 0 && Os_GetActiveWindow() != top) {
    Os_SetActiveWindow(top);
    std::lock_guard<std::mutex> hold(s.lock);
    // A handler run by the activation may already have put the focus on this window; going on
    // would send the focus message a second time.
    if (s.focus == window) return old;
  }
  OsWindow previous;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // Not the value read at the start: the activation may have moved the focus, and the window
    // that holds it now is the one to be told.
    previous = s.focus;
    s.focus = window;
  }
  if (previous != 0 && previous != window && Os_IsWindow(previous))
    Send(previous, OS_MSG_KILLFOCUS, static_cast<uintptr_t>(window), 0);
  if (window != 0) Send(window, OS_MSG_SETFOCUS, static_cast<uintptr_t>(previous), 0);
  return old;
}

OsWindow Os_GetFocus() {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.focus;
}

OsWindow Os_SetCapture(OsWindow window) {
  Sys& s = S();
  OsWindow old;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // An unknown window, 0 included, changes nothing and gets the present capture as answer.
    // Os_ReleaseCapture is the way to give it up.
    if (Find(s, window) == nullptr) return s.capture;
    old = s.capture;
    s.capture = window;
  }
  // The window losing the capture is told who took it. The new holder gets no message, and taking
  // it twice sends none.
  if (old != 0 && old != window) Send(old, OS_MSG_CAPTURECHANGED, 0, static_cast<intptr_t>(window));
  return old;
}

void Os_ReleaseCapture() {
  Sys& s = S();
  OsWindow old;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    old = s.capture;
    s.capture = 0;
  }
  if (old != 0) Send(old, OS_MSG_CAPTURECHANGED, 0, 0);
}

OsWindow Os_GetCapture() {
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.capture;
}

// --- input ---------------------------------------------------------------------------------------

namespace {

// The last left press, in screen pixels, kept to pair it with the next one as a double click.
// Window 0 means there is nothing to pair with.
struct PressMemory {
  OsWindow window = 0;
  uint32_t ticks = 0;
  int32_t x = 0, y = 0;
};
PressMemory g_lastPress;
bool g_swallowUntilUp = false;  // a recognised tap-and-hold keeps its own release and moves

// Negative coordinates survive as 16-bit patterns: (-2, 5) becomes 0x0005FFFE. A reader has to
// sign-extend each half, as Os_RecognizeTapAndHold does.
intptr_t PackPoint(int32_t x, int32_t y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

// Reads the key states as they are at the call, so an event's own button must be recorded before
// this runs.
uintptr_t MouseFlags() {
  uintptr_t f = 0;
  if (Os_IsKeyDown(OS_KEY_LBUTTON)) f |= OS_MK_LBUTTON;
  if (Os_IsKeyDown(OS_KEY_RBUTTON)) f |= OS_MK_RBUTTON;
  if (Os_IsKeyDown(OS_KEY_MBUTTON)) f |= OS_MK_MBUTTON;
  if (Os_IsKeyDown(OS_KEY_SHIFT)) f |= OS_MK_SHIFT;
  if (Os_IsKeyDown(OS_KEY_CONTROL)) f |= OS_MK_CONTROL;
  return f;
}

}  // namespace

void Os_InjectPointer(uint32_t message, int32_t x, int32_t y, OsWindow fallback) {
  // After a recognised hold, the moves and the release belong to the gesture. They reach no
  // window, but the release still has to clear the button state.
  if (g_swallowUntilUp && (message == OS_MSG_MOUSEMOVE || message == OS_MSG_LBUTTONUP)) {
    if (message == OS_MSG_LBUTTONUP) {
      g_swallowUntilUp = false;
      Os_SetKeyState(OS_KEY_LBUTTON, 0);
    }
    return;
  }
  if (message == OS_MSG_LBUTTONDOWN || message == OS_MSG_LBUTTONUP)
    Os_SetKeyState(OS_KEY_LBUTTON, message == OS_MSG_LBUTTONDOWN);
  if (message == OS_MSG_RBUTTONDOWN || message == OS_MSG_RBUTTONUP)
    Os_SetKeyState(OS_KEY_RBUTTON, message == OS_MSG_RBUTTONDOWN);
  OsWindow target = Os_GetCapture();
  // The capturing window gets the event wherever the pointer is, and even while disabled; it also
  // skips the activation below.
  const bool captured = target != 0;
  if (!captured) target = Os_WindowFromPoint(x, y);
  if (target == 0) {
    // The fallback gets screen coordinates; a window that was found gets its own client
    // coordinates.
    if (fallback != 0) Os_PostMessage(fallback, message, MouseFlags(), PackPoint(x, y));
    return;
  }
  if (!captured && Os_IsWindowEnabled(target) == 0) return;
  const bool press = message == OS_MSG_LBUTTONDOWN || message == OS_MSG_RBUTTONDOWN;
  // Activation sends its messages here directly while the press is posted at the end, so the
  // window is active before it sees the press.
  if (press && !captured) {
    OsWindow top = Os_GetTopLevel(target);
    if (top != Os_GetActiveWindow() && (Os_GetWindowExStyle(top) & OS_WS_EX_NOACTIVATE) == 0)
      Os_SetActiveWindow(top);
  }
  if (message == OS_MSG_LBUTTONDOWN) {
    uint32_t classStyle;
    {
      Sys& s = S();
      std::lock_guard<std::mutex> hold(s.lock);
      Entry* e = Find(s, target);
      classStyle = e != nullptr ? e->classStyle : 0;
    }
    const uint32_t now = Os_GetTicks();
    // A double click needs the class's consent, the same window, and a press close enough in time
    // and place. The unsigned subtraction stays right when the tick counter wraps.
    if ((classStyle & OS_CS_DBLCLKS) != 0 && g_lastPress.window == target && now - g_lastPress.ticks < OS_DOUBLE_CLICK_MS &&
        std::abs(x - g_lastPress.x) <= OS_DOUBLE_CLICK_SLOP && std::abs(y - g_lastPress.y) <= OS_DOUBLE_CLICK_SLOP) {
      message = OS_MSG_LBUTTONDBLCLK;
      // Forgetting the press keeps a third quick one from pairing again: three presses in a row
      // arrive as down, double click, down.
      g_lastPress.window = 0;
    } else {
      g_lastPress = PressMemory{target, now, x, y};
    }
  }
  OsPoint p{x, y};
  Os_ScreenToClient(target, &p);
  Os_PostMessage(target, message, MouseFlags(), PackPoint(p.x, p.y));
}

void Os_InjectKey(uint32_t key, int32_t down, OsWindow fallback) {
  // The former state has to be read before it is overwritten, since it tells a repeated press from
  // a first one.
  const int32_t was = Os_IsKeyDown(key);
  Os_SetKeyState(key, down);
  OsWindow target = Os_GetFocus();
  if (target == 0) target = Os_GetActiveWindow();
  if (target == 0) target = fallback;
  if (target == 0) return;
  // A first press carries 1, a repeated one adds OS_KEY_REPEAT_BIT, and a release carries
  // 0xC0000001.
  intptr_t lParam = 1;
  if (down != 0 && was != 0) lParam |= OS_KEY_REPEAT_BIT;
  if (down == 0) lParam |= static_cast<intptr_t>(0xC0000000u);
  Os_PostMessage(target, down != 0 ? OS_MSG_KEYDOWN : OS_MSG_KEYUP, key, lParam);
}

// --- the input script and tap-and-hold -----------------------------------------------------------

namespace {

// For pointer events a and b are screen x and y; for key events a is the key code and b stays
// unused.
struct ScriptEvent {
  uint32_t due;  // ms after the start
  char kind;     // 'd' down, 'm' move, 'u' up, 'k' key down and up, 'D' key down, 'U' key up
  int32_t a, b;
};
struct Script {
  std::vector<ScriptEvent> events;
  size_t next = 0;
  uint32_t start = 0;
  bool loaded = false;
  uint32_t lastPressDue = 0;  // of the press injected last
  size_t lastPressIndex = 0;
};
Script g_script;
OsGestureHook g_gestureHook = nullptr;
OsInputPump g_inputPump = nullptr;

// On success the cursor moves past the number; on failure it stays put. In "12abc" it stops at the
// "a", and the caller then rejects the line for what follows.
bool ParseInt(const char*& p, int32_t* out) {
  while (*p == ' ' || *p == '\t') p++;
  char* end = nullptr;
  long v = std::strtol(p, &end, 10);
  if (end == p || v < -100000 || v > 100000) return false;
  *out = static_cast<int32_t>(v);
  p = end;
  return true;
}

}  // namespace

int32_t Os_LoadInputScriptText(const char* text, int32_t* badLine) {
  if (badLine != nullptr) *badLine = 0;
  if (text == nullptr) return 0;
  // Parsed into a local script first, so a bad line leaves the script that was loaded before
  // untouched.
  Script script;
  uint32_t at = 0;
  int32_t lineNo = 0;
  for (const char* line = text; *line != 0;) {
    const char* eol = std::strchr(line, '\n');
    std::string l(line, eol != nullptr ? static_cast<size_t>(eol - line) : std::strlen(line));
    line = eol != nullptr ? eol + 1 : line + l.size();
    // Blank and comment lines count too, so the number matches what an editor shows, starting at
    // 1. A failure that leaves badLine at 0 means there was no text to parse.
    lineNo++;
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.pop_back();
    size_t first = l.find_first_not_of(" \t");
    if (first == std::string::npos || l[first] == '#') continue;
    const char* p = l.c_str() + first;
    const char* word = p;
    while (*p != 0 && *p != ' ' && *p != '\t') p++;
    std::string verb(word, static_cast<size_t>(p - word));
    ScriptEvent ev{at, 0, 0, 0};
    bool ok = true;
    if (verb == "down" || verb == "move" || verb == "up") {
      ev.kind = verb == "down" ? 'd' : verb == "move" ? 'm' : 'u';
      ok = ParseInt(p, &ev.a) && ParseInt(p, &ev.b);
    } else if (verb == "key" || verb == "keydown" || verb == "keyup") {
      ev.kind = verb == "key" ? 'k' : verb == "keydown" ? 'D' : 'U';
      ok = ParseInt(p, &ev.a) && ev.a > 0 && ev.a < 256;
    } else if (verb == "wait") {
      int32_t ms = 0;
      ok = ParseInt(p, &ms) && ms >= 0;
      // Waits add up into the due time of later events: "down 10 10", "wait 50", "up 10 10" makes
      // a press due at 0 and a release due at 50.
      at += static_cast<uint32_t>(ms);
    } else {
      ok = false;
    }
    while (ok && (*p == ' ' || *p == '\t')) p++;
    if (!ok || *p != 0) {
      if (badLine != nullptr) *badLine = lineNo;
      return 0;
    }
    // A wait line leaves the kind at 0 and adds no event of its own.
    if (ev.kind != 0) script.events.push_back(ev);
  }
  // Due times count from the moment of loading, not from the first pump.
  script.start = Os_GetTicks();
  script.loaded = true;
  g_script = script;
  return 1;
}

int32_t Os_LoadInputScript(const char* path, int32_t* badLine) {
  if (badLine != nullptr) *badLine = 0;
  FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (f == nullptr) return 0;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20)) text.append(buffer, n);
  std::fclose(f);
  return Os_LoadInputScriptText(text.c_str(), badLine);
}

// With the script unloaded the pump answers OS_WAIT_INFINITE, and tap-and-hold goes back to the
// input pump.
void Os_ClearInputScript() { g_script = Script{}; }

// Injects every event that has come due and answers how many milliseconds the caller may sleep
// until the next, or OS_WAIT_INFINITE when none is left.
uint32_t Os_PumpInputScript(OsWindow fallback) {
  if (!g_script.loaded) return OS_WAIT_INFINITE;
  const uint32_t now = Os_GetTicks() - g_script.start;
  while (g_script.next < g_script.events.size() &&
         static_cast<int32_t>(now - g_script.events[g_script.next].due) >= 0) {
    // Copied, and the index moved on, before injecting: an injection can run window procedures
    // through activation, and one that pumps again must not meet the same event twice.
    const ScriptEvent ev = g_script.events[g_script.next++];
    switch (ev.kind) {
      case 'd':
        // Os_RecognizeTapAndHold looks ahead from this press, so it is noted before the press goes
        // out.
        g_script.lastPressDue = ev.due;
        g_script.lastPressIndex = g_script.next - 1;
        Os_InjectPointer(OS_MSG_LBUTTONDOWN, ev.a, ev.b, fallback);
        break;
      case 'm': Os_InjectPointer(OS_MSG_MOUSEMOVE, ev.a, ev.b, fallback); break;
      case 'u': Os_InjectPointer(OS_MSG_LBUTTONUP, ev.a, ev.b, fallback); break;
      case 'k':
        Os_InjectKey(static_cast<uint32_t>(ev.a), 1, fallback);
        Os_InjectKey(static_cast<uint32_t>(ev.a), 0, fallback);
        break;
      case 'D': Os_InjectKey(static_cast<uint32_t>(ev.a), 1, fallback); break;
      default: Os_InjectKey(static_cast<uint32_t>(ev.a), 0, fallback); break;
    }
  }
  if (g_script.next >= g_script.events.size()) return OS_WAIT_INFINITE;
  const int32_t left = static_cast<int32_t>(g_script.events[g_script.next].due - now);
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

void Os_SetTapAndHoldHook(OsGestureHook hook) { g_gestureHook = hook; }
void Os_SetInputPump(OsInputPump pump) { g_inputPump = pump; }

int32_t Os_RecognizeTapAndHold(OsWindow window, int32_t x, int32_t y) {
  // A hook decides alone, and g_swallowUntilUp is not set on this path.
  if (g_gestureHook != nullptr) return g_gestureHook(window, x, y);
  if (g_script.loaded) {
    // The script knows what the pointer does next: held when neither a release nor a move beyond
    // the slop falls due within the hold time.
    const uint32_t until = g_script.lastPressDue + OS_HOLD_MS;
    for (size_t i = g_script.lastPressIndex + 1; i < g_script.events.size(); i++) {
      const ScriptEvent& ev = g_script.events[i];
      // Events are in order of due time, so the first one at or past the limit ends the search. A
      // release due exactly at the limit still counts as held.
      if (static_cast<int32_t>(ev.due - until) >= 0) break;
      if (ev.kind == 'u') return 0;
      if (ev.kind == 'm' && (std::abs(ev.a - x) > OS_HOLD_SLOP || std::abs(ev.b - y) > OS_HOLD_SLOP)) return 0;
    }
    // Swallowing starts only with the button still down. If the release had already gone through,
    // the flag would stay set and eat the next press's moves and release.
    g_swallowUntilUp = Os_IsKeyDown(OS_KEY_LBUTTON) != 0;
    return OS_GESTURE_CONTEXT_MENU;
  }
  if (g_inputPump == nullptr) return 0;
  // With the presenter the hold is waited for: the host's events are posted meanwhile, and a
  // release or a move away ends the wait.
  const uint32_t start = Os_GetTicks();
  OsPoint client{x, y};
  // Queued messages carry client coordinates while x and y are screen ones, so the start point is
  // converted before comparing.
  Os_ScreenToClient(window, &client);
  while (Os_GetTicks() - start < OS_HOLD_MS) {
    g_inputPump();
    {
      Sys& s = S();
      std::lock_guard<std::mutex> hold(s.lock);
      // The queue is only looked at, not emptied, so a release or move that ends the wait still
      // reaches the window.
      for (const OsMessage& m : s.queue) {
        if (m.window != window) continue;
        // The int16_t casts bring negative coordinates back: 0xFFFE reads as -2 and not as 65534.
        const int32_t mx = static_cast<int16_t>(m.lParam & 0xFFFF), my = static_cast<int16_t>((m.lParam >> 16) & 0xFFFF);
        if (m.message == OS_MSG_LBUTTONUP) return 0;
        if (m.message == OS_MSG_MOUSEMOVE && (std::abs(mx - client.x) > OS_HOLD_SLOP || std::abs(my - client.y) > OS_HOLD_SLOP))
          return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  g_swallowUntilUp = true;
  return OS_GESTURE_CONTEXT_MENU;
}

// --- the composer ------------------------------------------------------------------------------

void Os_ComposeScreen() {
  OsDib* screen = Os_GetScreenDib();
  if (screen == nullptr) return;
  Sys& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  OsDc* to = Os_CreateDibDc(screen);
  if (to == nullptr) return;
  // Goes from the bottom window to the top one, so that higher windows overwrite lower ones.
  for (auto it = s.topLevel.rbegin(); it != s.topLevel.rend(); ++it) {
    Entry* e = Find(s, *it);
    // A window nobody has drawn on yet has no surface and is left out.
    if (e == nullptr || !Shown(e) || e->surface == nullptr) continue;
    OsDc* from = Os_CreateDibDc(e->surface);
    if (from == nullptr) continue;
    to->state.hasClip = 1;
    // The clip is the window's shape in screen pixels, cut to the screen, so lower windows stay
    // visible through the holes of a region.
    to->state.clip.rects = IntersectAll(Shaped(e, RectOf(e)), OsRect{0, 0, screen->width, screen->height});
    Os_BitBlt(to, e->rect[0], e->rect[1], Width(e), Height(e), from, 0, 0);
    Os_DeleteDc(from);
  }
  Os_DeleteDc(to);
}

// --- the clipboard -------------------------------------------------------------------------------

namespace {
OsWindow g_clipOwner = 0;
bool g_clipOpen = false;
bool g_clipHasText = false;
std::u16string g_clipText;
OsHostClipboard g_hostClip{nullptr, nullptr};
}  // namespace

void Os_SetHostClipboard(const OsHostClipboard* host) {
  // Null takes the host away again, after which the clipboard works on its own text alone.
  g_hostClip = host != nullptr ? *host : OsHostClipboard{nullptr, nullptr};
}

int32_t Os_OpenClipboard(OsWindow window) {
  // One opener at a time: a second open fails until Os_CloseClipboard, even for the same window.
  if (g_clipOpen) return 0;
  g_clipOpen = true;
  g_clipOwner = window;
  return 1;
}

int32_t Os_CloseClipboard() {
  if (!g_clipOpen) return 0;
  g_clipOpen = false;
  g_clipOwner = 0;
  return 1;
}

int32_t Os_EmptyClipboard() {
  if (!g_clipOpen) return 0;
  g_clipText.clear();
  g_clipHasText = false;
  return 1;
}

int32_t Os_SetClipboardText(const char16_t* text, size_t units) {
  // Null text is accepted with 0 units and stores an empty string. The text replaces the old one
  // without Os_EmptyClipboard being needed.
  if (!g_clipOpen || (text == nullptr && units > 0)) return 0;
  g_clipText.assign(text != nullptr ? text : u"", units);
  g_clipHasText = true;
  if (g_hostClip.set != nullptr) g_hostClip.set(g_clipText.c_str(), g_clipText.size());
  return 1;
}

// Needs an open clipboard. The pointer leads into the stored string, so it holds only until that
// text is next changed, which another call here can do when a host is set.
const char16_t* Os_GetClipboardText(size_t* units) {
  if (units != nullptr) *units = 0;
  if (!g_clipOpen) return nullptr;
  // The host's text is what the desktop holds now, whoever copied it.
  if (g_hostClip.get != nullptr) g_clipHasText = g_hostClip.get(&g_clipText) != 0 && !g_clipText.empty();
  // With a host, its answer decides: if it has no text, or an empty one, nothing is returned even
  // when text was set here earlier.
  if (!g_clipHasText) return nullptr;
  if (units != nullptr) *units = g_clipText.size();
  return g_clipText.c_str();
}
