// The view host's drawing, measuring, clipping, painting, invalidation, scrolling and geometry
// bodies, and the opacity groups that draw into capture surfaces.
#include <cstring>

#include "browser/browser.h"
#include "browser/frames.h"
#include "paint/controls/content_view.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/zoom.h"
#include "shell/view_host.h"

namespace {

// Set on the shown frame's flags by Vhost_InvalidateRect, next to the dirty rectangle it records
// on the root.
constexpr int32_t FRAME_NEEDS_UPDATE = 0x200000;

// The host bodies take views, targets and fonts as plain words, and these helpers turn the words
// back into typed handles without checking them.
CtlHandle V(intptr_t view) { return reinterpret_cast<CtlHandle>(view); }
OsDc* Dc(intptr_t target) { return reinterpret_cast<OsDc*>(target); }
// Goes through Vhost_WindowOf, so a view with no window of its own yields the window of its
// nearest ancestor that has one, and 0 when there is none.
OsWindow Win(CtlHandle view) { return static_cast<OsWindow>(Vhost_WindowOf(view)); }

int32_t SlotOf(CtlHandle view) {
  if (view == nullptr || Ctl_GetClassIndex(view) != CTL_CLASS_CONTENT_VIEW) return 0;
  // The comparison is unsigned, so a negative slot would turn into a huge value and fail it too.
  // Whatever is out of range falls back to slot 0, which keeps the indexing into ownerTables and
  // surfaceOps in bounds.
  const uint32_t slot = View_GetViewSlot(view);
  return slot < static_cast<uint32_t>(CTL_VIEW_SLOTS) ? static_cast<int32_t>(slot) : 0;
}
// The drawing port the view's slot forwards to, null when none is registered.
const GdiPort* PortOf(CtlHandle view) {
  ControlRegistry* registry = view != nullptr ? Ctl_GetRegistry(view) : nullptr;
  return registry != nullptr ? registry->ownerTables[SlotOf(view)] : nullptr;
}
// Falls back to the built-in table when none is registered for the slot. Callers therefore test
// the single entry they need and not the table itself, while a result of PortOf has to be tested
// for null as well.
const SurfaceHostOps* SurfacesOf(CtlHandle view) {
  ControlRegistry* registry = view != nullptr ? Ctl_GetRegistry(view) : nullptr;
  const SurfaceHostOps* ops = registry != nullptr ? registry->surfaceOps[SlotOf(view)] : nullptr;
  return ops != nullptr ? ops : Vhost_BuiltinSurfaceOps();
}

// A view with its own window already draws in that window's coordinates, so conversions to and
// from host coordinates leave its rectangles alone.
bool HasOwnWindow(CtlHandle view) { return view != nullptr && Ctl_GetHostWindow(view) != 0; }
bool MayDraw(CtlHandle view) { return view != nullptr && View_CanDraw(view) != 0; }
// While a group is open, the target word passed around is the handle of a CaptureRecord and not a
// device context. Every body that hands its target to the port has to test this first, or it would
// cast a capture to an OsDc.
bool GroupOpen(ControlRoot* root) { return root != nullptr && root->hostTarget != 0; }
bool Suppressed(ControlRoot* root) {
  VhostRootGlue* glue = Vhost_RootGlue(root);
  return glue != nullptr && glue->drawingSuppressed != 0;
}
bool Zoomed(ControlRoot* root) { return root != nullptr && root->zoom.perMille != VIEW_ZOOM_NONE; }
// The view clears itself: a content view carrying the mark the host gives a view it was asked to
// size while zoom was suspended (its content is in screen units). Its drawing reaches the window
// but not the mirror surfaces, whose clip does not replace the window's either.
bool ClearingItself(CtlHandle view) {
  return Ctl_GetClassIndex(view) == CTL_CLASS_CONTENT_VIEW && View_GetOverlayFlag(view) != 0;
}
// Tells an unset zoomClip from a set one, so all four fields must be zero. A rectangle of 10, 10,
// 0, 0 covers nothing but still counts as set.
bool EmptyRect(const Rect& r) { return r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0; }

// Runs fn(record) on a capture's record, pinned around the call.
template <typename Fn>
void OnCapture(intptr_t capture, Fn fn) {
  MemHandle handle = reinterpret_cast<MemHandle>(capture);
  if (handle == nullptr) return;
  auto* record = static_cast<CaptureRecord*>(Mem_Lock(handle));
  if (record != nullptr) fn(record);
  Mem_Unlock(handle);
}
// Moves a rectangle from zoomed window coordinates into the capture's surface, whose 0, 0 lies at
// the record's origin. With an origin of 100, 50, a rectangle at 120, 80 lands at 20, 30 and keeps
// its size.
Rect Moved(const Rect* rect, const CaptureRecord* record) {
  Rect r = *rect;
  Gfx_RectOffset(&r, -record->originX, -record->originY);
  return r;
}

// The thickness of a scroll bar (its first class-data word), 0 for none.
int32_t BarThickness(CtlHandle bar) {
  if (bar == nullptr) return 0;
  int32_t thickness = 0;
  std::memcpy(&thickness, Ctl_GetData(bar), sizeof thickness);
  return thickness;
}

// A view's content rectangle (inner) or its rectangle, in its window's coordinates.
void ViewRectFor(CtlHandle view, bool inner, Rect* out) {
  if (!inner) {
    Ctl_GetRect(view, out);
    return;
  }
  // The content rectangle comes in the view's own coordinates and still has to be converted, while
  // Ctl_GetRect above needs no conversion.
  Ctl_GetContentRect(view, out);
  View_ControlRectToClient(view, out, out);
}

// The surface a port's drawSurface takes for a handle of the slot's surface table: the built-in
// table's handles name the surface manager's records.
MemHandle PortSurface(CtlHandle view, MemHandle surface) {
  if (surface == nullptr || SurfacesOf(view) != Vhost_BuiltinSurfaceOps()) return surface;
  return static_cast<SurfaceHandle*>(surface->block)->surface;
}

// The scroll bookkeeping every scroll of a view shares, the rectangle in host coordinates.
void ScrollRecorded(CtlHandle view, intptr_t target, const Rect& host, int32_t dx, int32_t dy) {
  ControlRoot* root = Ctl_GetRoot(view);
  Vhost_ClipToView(view, target, &host);
  // A nonzero answer means that the pixels are not moved here; the bookkeeping below runs in both
  // cases.
  if (View_AddPendingScroll(root, view) == 0) {
    Rect zoomed = host;
    View_ZoomRect(root, &zoomed, &zoomed);
    Vhost_ScrollWindowArea(view, target, &zoomed, dx, dy);
  }
  CtlHandle pointer = View_GetPointerControl(root);
  // A shown pointer control lies over the scrolled area, so that area is invalidated for it, or
  // its image would be left where the scroll carried it.
  if (pointer != nullptr && Ctl_IsShown(pointer) != 0) View_InvalidateControlRect(pointer, nullptr, &host);
  View_ScrollDirtyRects(root, view, &host, dx, dy);
}

}  // namespace

// ---- Windows and coordinates ----

CtlHandle Vhost_HostViewOf(CtlHandle view) {
  // The search starts at the view itself, so a view that has a window is its own host.
  for (CtlHandle c = view; c != nullptr; c = Ctl_GetParent(c))
    if (Ctl_GetHostWindow(c) != 0) return c;
  return nullptr;
}

intptr_t Vhost_WindowOf(CtlHandle view) {
  CtlHandle host = Vhost_HostViewOf(view);
  return host != nullptr ? Ctl_GetHostWindow(host) : 0;
}

// Converts in place. Rectangles of a null view or of a view with its own window are left
// untouched, so callers need not tell these cases apart.
void Vhost_ToHost(CtlHandle view, Rect* rect) {
  if (view == nullptr || HasOwnWindow(view)) return;
  View_ControlRectToClient(view, rect, rect);
}

void Vhost_FromHost(CtlHandle view, Rect* rect) {
  if (view == nullptr || HasOwnWindow(view)) return;
  View_ClientRectToControl(view, rect, rect);
}

// Sets no clip: it reports the part of hostRect inside the current clip to the root as damage. The
// drawing bodies call it before View_ZoomRect because a clip kept in zoomClip is unzoomed too. A
// rectangle wholly outside the clip reports nothing.
void Vhost_ClipToView(CtlHandle view, intptr_t target, const Rect* hostRect) {
  Rect clip;
  Vhost_GetClipRectDirect(view, target, &clip);
  Rect overlap;
  if (Gfx_RectIntersect(hostRect, &clip, &overlap) == 0) return;
  View_InvalidateRootRect(Ctl_GetRoot(view), view, &overlap);
}

// ---- Forwarding bodies ----

intptr_t Vhost_ForwardToOwner(intptr_t view, const void* description, intptr_t a, intptr_t b, intptr_t c, intptr_t) {
  // Looks up a font through the port's findFont, with the description passed on as a word. The
  // result is the font handle as a word, or 0 when the slot has no port or the port has no such
  // entry.
  const GdiPort* port = PortOf(V(view));
  if (port == nullptr || port->findFont == nullptr) return 0;
  return reinterpret_cast<intptr_t>(port->findFont(Win(V(view)), reinterpret_cast<intptr_t>(description), a, b, c));
}

intptr_t Vhost_GetFontMetrics(intptr_t view, intptr_t font, FrameFontMetrics* out) {
  const GdiPort* port = PortOf(V(view));
  if (port == nullptr || port->getFontMetrics == nullptr || out == nullptr) return 0;
  // Cleared first, so fields the port leaves alone reach the caller as zeros and not as stack
  // contents.
  FontMetrics m{};
  port->getFontMetrics(Win(V(view)), reinterpret_cast<OsFont*>(font), &m);
  *out = FrameFontMetrics{m.ascent, m.descent, m.height, m.halfAscent, m.height2};
  return 1;
}

const int16_t* Vhost_FontQuery(intptr_t view, intptr_t, intptr_t, intptr_t) {
  const GdiPort* port = PortOf(V(view));
  if (port == nullptr || port->fontQuery == nullptr) return nullptr;
  return reinterpret_cast<const int16_t*>(port->fontQuery(Win(V(view))));
}

int32_t Vhost_MeasureText(intptr_t view, intptr_t font, const char* text, int32_t length, int32_t) {
  const GdiPort* port = PortOf(V(view));
  // A length below 1 measures as 0, so a negative length is not taken to mean text that ends at
  // its null.
  if (port == nullptr || port->measureText == nullptr || length < 1) return 0;
  return port->measureText(Win(V(view)), reinterpret_cast<OsFont*>(font), text, length);
}

intptr_t Vhost_GetMarkerMetrics(intptr_t view, intptr_t target, int32_t kind, int32_t* w, int32_t* h,
                                int32_t* offset) {
  const GdiPort* port = PortOf(V(view));
  if (port == nullptr || port->getMarkerMetrics == nullptr) return 0;
  return port->getMarkerMetrics(Win(V(view)), Dc(target), kind, w, h, offset);
}

intptr_t Vhost_HostQuery(intptr_t view, intptr_t, intptr_t) {
  const GdiPort* port = PortOf(V(view));
  return port != nullptr && port->answer0 != nullptr ? port->answer0(Win(V(view))) : 0;
}

intptr_t Vhost_HostRelease(intptr_t view) {
  const GdiPort* port = PortOf(V(view));
  return port != nullptr && port->nothing66 != nullptr ? port->nothing66(Win(V(view))) : 0;
}

// ---- Painting brackets ----

intptr_t Vhost_BeginPaint(intptr_t v, const Rect* rect) {
  CtlHandle view = V(v);
  CtlHandle host = Vhost_HostViewOf(view);
  const GdiPort* port = PortOf(view);
  if (host == nullptr || rect == nullptr || port == nullptr || port->beginPaint == nullptr) return 0;
  // Works on a copy, first in host coordinates. A rectangle that misses the host view returns 0
  // before the port is asked to begin, so no paint is opened for it.
  Rect r = *rect;
  Vhost_ToHost(view, &r);
  Rect bounds;
  Ctl_GetRect(host, &bounds);
  if (Gfx_RectIntersect(&r, &bounds, &r) == 0) return 0;
  ControlRoot* root = Ctl_GetRoot(view);
  View_ZoomRect(root, &r, &r);
  // Zooming can push the rectangle past the host's edge again, so it is cut a second time. With
  // bounds of 800 by 600 at 0, 0 and a zoom to double size, 300, 0, 200, 100 becomes 600, 0, 400,
  // 200 and is cut to a width of 200.
  Gfx_RectIntersect(&r, &bounds, &r);
  const intptr_t target = reinterpret_cast<intptr_t>(port->beginPaint(Win(view), &r));
  // The open target is remembered on the root until Vhost_EndPaint clears it. A root without glue
  // just goes without this record.
  if (VhostRootGlue* glue = Vhost_RootGlue(root)) glue->paintTarget = target;
  return target;
}

intptr_t Vhost_EndPaint(intptr_t v) {
  CtlHandle view = V(v);
  if (view == nullptr) return 0;
  const GdiPort* port = PortOf(view);
  if (port != nullptr && port->endPaint != nullptr && Vhost_WindowOf(view) != 0) port->endPaint(Win(view));
  ControlRoot* root = Ctl_GetRoot(view);
  // The saved clip belongs to the paint that ends here. If it stayed, Vhost_GetClipRectDirect
  // would go on answering with it in the next paint while the root is zoomed.
  root->zoom.zoomClip = Rect{};
  if (VhostRootGlue* glue = Vhost_RootGlue(root)) glue->paintTarget = 0;
  return 0;
}

// ---- Drawing ----

intptr_t Vhost_DrawText(intptr_t v, intptr_t target, intptr_t font, const char* text, int32_t length, intptr_t style,
                        int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t) {
  // The drawing bodies share this path: convert to host coordinates, record the damage, zoom, draw
  // into the open capture or else through the port, then repeat the drawing on the mirror
  // surfaces. The damage has to be recorded before zooming, since it is kept in unzoomed
  // coordinates.
  CtlHandle view = V(v);
  if (!MayDraw(view) || text == nullptr || length < 1) return 0;
  ControlRoot* root = Ctl_GetRoot(view);
  Rect r{x, y, w, h};
  Vhost_ToHost(view, &r);
  Vhost_ClipToView(view, target, &r);
  View_ZoomRect(root, &r, &r);
  // Swapped before the branches, so the window, a capture and the mirror all draw with the same
  // font at the size that matches the zoomed rectangle.
  font = View_FindZoomedFont(root, font, nullptr);
  // Suppression holds back the window and capture drawing only. The damage above is already
  // recorded and the mirror call below still runs.
  if (!Suppressed(root)) {
    if (GroupOpen(root)) {
      Vhost_CaptureDrawText(view, target, font, text, length, style, r.x, r.y, r.width, r.height, colour);
    } else if (const GdiPort* port = PortOf(view); port != nullptr && port->drawText != nullptr) {
      port->drawText(Win(view), Dc(target), reinterpret_cast<OsFont*>(font), text, length, style, r.x, r.y, r.width,
                     r.height, colour);
    }
  }
  if (!ClearingItself(view))
    Surf_DrawViewText(root, reinterpret_cast<void*>(font), text, length, style, r.x, r.y, r.width, r.height, colour, 0);
  return 1;
}

// Returns 1 once the request passes the first checks, even when drawing is suppressed or the port
// has no entry for it. A 0 means that the view may not draw or that no rectangle was given.
intptr_t Vhost_FillRect(intptr_t v, intptr_t target, const Rect* rect, uint32_t colour) {
  CtlHandle view = V(v);
  if (!MayDraw(view) || rect == nullptr) return 0;
  ControlRoot* root = Ctl_GetRoot(view);
  Rect r = *rect;
  Vhost_ToHost(view, &r);
  Vhost_ClipToView(view, target, &r);
  View_ZoomRect(root, &r, &r);
  if (!Suppressed(root)) {
    if (GroupOpen(root)) {
      Vhost_CaptureFillRect(view, target, &r, colour);
    } else if (const GdiPort* port = PortOf(view); port != nullptr && port->fillRect != nullptr) {
      port->fillRect(Win(view), Dc(target), &r, colour);
    }
  }
  if (!ClearingItself(view)) Surf_FillViewRect(root, &r, colour);
  return 1;
}

intptr_t Vhost_DrawImage(intptr_t v, intptr_t target, intptr_t bitmap, const Rect* rect, int32_t srcX, int32_t srcY) {
  CtlHandle view = V(v);
  if (!MayDraw(view) || rect == nullptr || bitmap == 0) return 0;
  ControlRoot* root = Ctl_GetRoot(view);
  Bitmap* image = reinterpret_cast<Bitmap*>(bitmap);
  // While zoomed the image is drawn scaled: the zoomed drawing comes back here with the zoom
  // suspended and a scaled bitmap in screen coordinates.
  if (Zoomed(root) && root->zoom.suspended == 0)
    return View_DrawSkinImageZoomed(view, target, image, rect, srcX, srcY) != 0 ? 1 : 0;
  // Reached only when the root is not zoomed or its zoom is suspended, so the bitmap can be drawn
  // at its own size here.
  Rect r = *rect;
  Vhost_ToHost(view, &r);
  Vhost_ClipToView(view, target, &r);
  View_ZoomRect(root, &r, &r);
  if (!Suppressed(root)) {
    if (GroupOpen(root)) {
      Vhost_CaptureDrawImage(view, target, image, &r, srcX, srcY);
    } else if (const GdiPort* port = PortOf(view); port != nullptr && port->drawImage != nullptr) {
      port->drawImage(Win(view), Dc(target), image, &r, srcX, srcY);
    }
  }
  if (!ClearingItself(view)) Surf_DrawViewBitmap(root, image, &r, srcX, srcY);
  return 1;
}

// Unlike Vhost_DrawImage, this has no separate path for a zoomed root: the rectangle is zoomed,
// and the bitmap, the offsets and the repeat arguments are passed on as given.
intptr_t Vhost_TileImage(intptr_t v, intptr_t target, intptr_t bitmap, const Rect* rect, int32_t offsetX,
                         int32_t offsetY, int32_t repeatX, int32_t repeatY) {
  CtlHandle view = V(v);
  if (!MayDraw(view) || rect == nullptr || bitmap == 0) return 0;
  ControlRoot* root = Ctl_GetRoot(view);
  Bitmap* image = reinterpret_cast<Bitmap*>(bitmap);
  Rect r = *rect;
  Vhost_ToHost(view, &r);
  Vhost_ClipToView(view, target, &r);
  View_ZoomRect(root, &r, &r);
  if (!Suppressed(root)) {
    if (GroupOpen(root)) {
      Vhost_CaptureTile(view, target, image, &r, offsetX, offsetY, repeatX, repeatY);
    } else if (const GdiPort* port = PortOf(view); port != nullptr && port->tileImage != nullptr) {
      port->tileImage(Win(view), Dc(target), image, &r, offsetX, offsetY, repeatX, repeatY);
    }
  }
  if (!ClearingItself(view)) Surf_TileViewBitmap(root, image, &r, offsetX, offsetY, repeatX, repeatY);
  return 1;
}

// Has no mirror call, unlike the other bodies that draw content. When an opacity group ends
// through here, the drawing inside the group has already made its own mirror calls one by one.
void Vhost_DrawSurface(intptr_t v, intptr_t target, MemHandle surface, const Rect* rect, int32_t srcX, int32_t srcY,
                       int32_t opacity) {
  CtlHandle view = V(v);
  if (!MayDraw(view) || rect == nullptr || surface == nullptr) return;
  ControlRoot* root = Ctl_GetRoot(view);
  Rect r = *rect;
  Vhost_ToHost(view, &r);
  Vhost_ClipToView(view, target, &r);
  View_ZoomRect(root, &r, &r);
  if (Suppressed(root)) return;
  if (GroupOpen(root)) {
    // Reached when groups are nested: with an outer group still open, the inner group's surface is
    // blended into the outer capture and not into the window.
    Vhost_CaptureBlend(view, target, surface, &r, srcX, srcY, opacity);
  } else if (const GdiPort* port = PortOf(view); port != nullptr && port->drawSurface != nullptr) {
    port->drawSurface(Win(view), Dc(target), PortSurface(view, surface), &r, srcX, srcY, opacity);
  }
}

void Vhost_DrawBorderRects(CtlHandle view, intptr_t target, const Rect* outer, const Rect* inner,
                           const uint32_t colours[4], const int32_t styles[4]) {
  if (!MayDraw(view) || outer == nullptr || inner == nullptr) return;
  ControlRoot* root = Ctl_GetRoot(view);
  Rect o = *outer;
  Rect i = *inner;
  if (!HasOwnWindow(view)) {
    // The inner rectangle is rebuilt around the converted outer one with the same edge widths.
    const int32_t top = inner->y - outer->y, left = inner->x - outer->x;
    // With outer 10, 10, 100, 50 and inner 12, 11, 95, 47 the edges are left 2, top 1, right 3 and
    // bottom 2. If the outer rectangle converts to 40, 30, 100, 50, the inner one is rebuilt as
    // 42, 31, 95, 47.
    const int32_t right = (outer->x + outer->width) - (inner->x + inner->width);
    const int32_t bottom = (outer->y + outer->height) - (inner->y + inner->height);
    Vhost_ToHost(view, &o);
    i = Rect{o.x + left, o.y + top, o.width - left - right, o.height - top - bottom};
  }
  Vhost_ClipToView(view, target, &o);
  View_ZoomRect(root, &o, &o);
  View_ZoomRect(root, &i, &i);
  if (!Suppressed(root)) {
    if (GroupOpen(root)) {
      Vhost_CaptureBorder(view, target, &o, &i, colours, styles);
    } else if (const GdiPort* port = PortOf(view); port != nullptr && port->drawBorder != nullptr) {
      port->drawBorder(Win(view), Dc(target), &o, &i, colours, styles);
    }
  }
  if (!ClearingItself(view)) Surf_DrawViewBorder(root, &o, &i, colours, styles);
}

// Derives the inner rectangle from the edge widths and leaves the rest to Vhost_DrawBorderRects.
// Without widths both rectangles are equal, so the border has no thickness. Take care with the
// argument order: styles come before colours here and after them there.
intptr_t Vhost_DrawBorder(intptr_t view, intptr_t target, const Rect* rect, const int32_t* styles,
                          const uint32_t* colours, const int32_t* widths) {
  if (rect == nullptr || styles == nullptr || colours == nullptr) return 0;
  Rect inner = *rect;
  if (widths != nullptr)
    Gfx_RectInsetEdges(&inner, widths[CTL_EDGE_TOP], widths[CTL_EDGE_RIGHT], widths[CTL_EDGE_BOTTOM],
                       widths[CTL_EDGE_LEFT]);
  Vhost_DrawBorderRects(V(view), target, rect, &inner, colours, styles);
  return 1;
}

// The outline goes to the window or the capture but not to the mirror surfaces. The rectangle is
// zoomed, while the width is passed on as given.
intptr_t Vhost_DrawFocusOutline(intptr_t v, intptr_t target, const Rect* rect, int32_t width) {
  CtlHandle view = V(v);
  if (!MayDraw(view) || rect == nullptr) return 0;
  ControlRoot* root = Ctl_GetRoot(view);
  Rect r = *rect;
  Vhost_ToHost(view, &r);
  Vhost_ClipToView(view, target, &r);
  View_ZoomRect(root, &r, &r);
  if (Suppressed(root)) return 1;
  if (GroupOpen(root)) {
    Vhost_CaptureOutline(view, target, &r, width);
  } else if (const GdiPort* port = PortOf(view); port != nullptr && port->drawFocusOutline != nullptr) {
    port->drawFocusOutline(Win(view), Dc(target), &r, width);
  }
  return 1;
}

intptr_t Vhost_DrawMarker(intptr_t v, intptr_t target, intptr_t kind, uint32_t colour, const Rect* rect,
                          const void* font) {
  CtlHandle view = V(v);
  if (!MayDraw(view) || rect == nullptr) return 0;
  ControlRoot* root = Ctl_GetRoot(view);
  Rect r = *rect;
  Vhost_ToHost(view, &r);
  Vhost_ClipToView(view, target, &r);
  View_ZoomRect(root, &r, &r);
  // The font goes on as the word it came in, without the zoomed lookup that Vhost_DrawText makes,
  // and the mirror call gets no font.
  const intptr_t fontWord = reinterpret_cast<intptr_t>(font);
  if (!Suppressed(root)) {
    if (GroupOpen(root)) {
      Vhost_CaptureMarker(view, target, fontWord, static_cast<int32_t>(kind), &r, colour);
    } else if (const GdiPort* port = PortOf(view); port != nullptr && port->drawMarker != nullptr) {
      port->drawMarker(Win(view), Dc(target), fontWord, static_cast<int32_t>(kind), &r, colour);
    }
  }
  if (!ClearingItself(view)) Surf_DrawViewMarker(root, static_cast<int32_t>(kind), &r, colour);
  return 1;
}

// ---- Clipping ----

void Vhost_GetClipRectDirect(CtlHandle view, intptr_t target, Rect* out) {
  *out = Rect{};
  if (view == nullptr) return;
  ControlRoot* root = Ctl_GetRoot(view);
  // While zoomed, the window's own clip is in zoomed coordinates, whereas callers compare the
  // answer with unzoomed rectangles. The clip kept by Vhost_SetClipInHost is therefore preferred
  // whenever one is set, even with a group open.
  if (Zoomed(root) && !EmptyRect(root->zoom.zoomClip)) {
    *out = root->zoom.zoomClip;
    return;
  }
  if (GroupOpen(root)) {
    Vhost_CaptureGetClip(view, target, out);
  } else if (const GdiPort* port = PortOf(view); port != nullptr && port->getClip != nullptr) {
    port->getClip(Win(view), Dc(target), out);
  }
  // Comes last because the mirror's clip may replace the one just read from the window or the
  // capture.
  if (!ClearingItself(view)) Surf_GetViewClip(root, out);
}

// Answers in the view's own coordinates, where Vhost_GetClipRectDirect answers in the host's. A
// null view gives an all-zero rectangle and still returns 1; only a null out returns 0.
intptr_t Vhost_GetClipRect(intptr_t v, intptr_t target, Rect* out) {
  CtlHandle view = V(v);
  if (out == nullptr) return 0;
  Vhost_GetClipRectDirect(view, target, out);
  Vhost_FromHost(view, out);
  return 1;
}

// Takes the rectangle in host coordinates and unzoomed; Vhost_SetClipRect is the entry for a
// rectangle in the view's coordinates. Drawing suppression is not tested here, so the clip stays
// current while drawing is held back.
void Vhost_SetClipInHost(CtlHandle view, intptr_t target, const Rect* rect) {
  if (view == nullptr || rect == nullptr) return;
  ControlRoot* root = Ctl_GetRoot(view);
  Rect r = *rect;
  View_ZoomRect(root, &r, &r);
  if (GroupOpen(root)) {
    Vhost_CaptureSetClip(view, target, &r);
  } else if (const GdiPort* port = PortOf(view); port != nullptr && port->setClip != nullptr) {
    port->setClip(Win(view), Dc(target), &r);
  }
  if (!ClearingItself(view)) Surf_SetViewClip(root, &r);
  // Stores the rectangle as it was before zooming, so a later query gets the exact values back and
  // not ones rounded by zooming and unzooming. Vhost_GetClipRectDirect reads it only while zoomed,
  // and Vhost_EndPaint resets it.
  root->zoom.zoomClip = *rect;
}

intptr_t Vhost_SetClipRect(intptr_t v, intptr_t target, const Rect* rect) {
  CtlHandle view = V(v);
  if (view == nullptr || rect == nullptr) return 0;
  Rect r = *rect;
  Vhost_ToHost(view, &r);
  Vhost_SetClipInHost(view, target, &r);
  return 1;
}

// ---- Invalidation ----

intptr_t Vhost_InvalidateRect(intptr_t v, const Rect* rect) {
  CtlHandle view = V(v);
  if (!MayDraw(view) || rect == nullptr) return 0;
  // A view may have no shown frame; its dirty rectangle is recorded all the same.
  if (FrameRecord* frame = View_GetShownFrame(view)) frame->flags |= FRAME_NEEDS_UPDATE;
  Rect r = *rect;
  Vhost_ToHost(view, &r);
  // Dirty rectangles are kept on the root in unzoomed host coordinates. Nothing is painted here;
  // that waits for a call such as Vhost_UpdateView.
  View_AddDirtyRect(Ctl_GetRoot(view), &r);
  return 1;
}

intptr_t Vhost_UpdateView(intptr_t v, intptr_t) {
  CtlHandle view = V(v);
  if (!MayDraw(view)) return 0;
  // Runs before the early returns below, so the children's pending painting is done even when the
  // view's window paints itself or the root has nothing dirty.
  View_PaintPendingChildren(view);
  ControlRoot* root = Ctl_GetRoot(view);
  FrameRecord* frame = View_GetShownFrame(view);
  WindowRecord* window = frame != nullptr ? frame->window : nullptr;
  if (window != nullptr && (static_cast<uint32_t>(window->flags) & VIEW_WINDOW_SELF_PAINTING) != 0) return 1;
  if (View_HasDirtyRects(root) == 0) return 1;
  // The browser is woken only once there is known to be something to paint, and before the
  // painting starts.
  CTL_BROWSER_CALL(wake, Ctl_GetBrowser(view));
  View_PaintDirty(root);
  return 1;
}

// ---- Scrolling ----

void Vhost_ScrollWindowArea(CtlHandle view, intptr_t target, const Rect* hostRect, int32_t dx, int32_t dy) {
  // Expects a rectangle that is already zoomed, as ScrollRecorded passes it; the offsets go to the
  // port as they come.
  ControlRoot* root = Ctl_GetRoot(view);
  const GdiPort* port = PortOf(view);
  // A capture cannot be scrolled: its group repaints whole.
  if (Suppressed(root) || GroupOpen(root) || port == nullptr || port->scrollRect == nullptr) return;
  // The port is called once per axis, so a diagonal scroll takes two calls over the same rectangle
  // and an offset of 0 makes none.
  if (dx != 0) port->scrollRect(Win(view), Dc(target), hostRect, dx, 0);
  if (dy != 0) port->scrollRect(Win(view), Dc(target), hostRect, 0, dy);
}

intptr_t Vhost_ScrollView(intptr_t v, intptr_t target, const Rect* rect, int32_t dx, int32_t dy) {
  CtlHandle view = V(v);
  if (view == nullptr || rect == nullptr) return 0;
  // A view with its own window passes its rectangle as it stands, since that is already in host
  // coordinates.
  if (HasOwnWindow(view)) {
    ScrollRecorded(view, target, *rect, dx, dy);
  } else if (View_IsInInnerView(view) != 0) {
    // The inner view of a frame pair repaints whole instead of moving pixels.
    Rect content;
    Ctl_GetContentRect(view, &content);
    Vhost_InvalidateRect(v, &content);
  } else {
    Rect outer;
    Ctl_GetRect(view, &outer);
    // Putting the corner at 0, 0 turns the view's rectangle into its own coordinates, the ones
    // rect and visible are in.
    outer.x = outer.y = 0;
    Rect visible;
    View_GetContentRect(view, &visible);
    Rect part;
    // Only the part that is both visible and inside the view has pixels worth moving. If nothing
    // is left, no pixels move, but the content position below still changes.
    if (Gfx_RectIntersect(rect, &visible, &part) != 0 && Gfx_RectIntersect(&part, &outer, &part) != 0) {
      Rect host = part;
      Vhost_ToHost(view, &host);
      ScrollRecorded(view, target, host, dx, dy);
      // What the scroll uncovered.
      Rect content;
      Ctl_GetContentRect(view, &content);
      Rect pieces[4];
      // Outer minus visible leaves at most four bands, and where they land after the scroll needs
      // fresh painting. With outer 300 by 200, visible and content 284 by 200 and dx -30, the band
      // 284, 0, 16, 200 moves to 254, 0, 16, 200, and that strip is invalidated.
      const int32_t count = Gfx_RectSubtract(&outer, &visible, pieces);
      for (int32_t i = 0; i < count; i++) {
        Gfx_RectOffset(&pieces[i], dx, dy);
        if (Gfx_RectIntersect(&pieces[i], &content, &pieces[i]) != 0) Vhost_InvalidateRect(v, &pieces[i]);
      }
    }
  }
  // Runs in all three cases and after the pixel work, so the rectangles above are worked out
  // against the old scroll position.
  View_ScrollContent(view, dx, dy);
  return 1;
}

// ---- Scroll bars and notifications ----

intptr_t Vhost_ShowScrollbars(intptr_t v, intptr_t flags, intptr_t shown) {
  CtlHandle view = V(v);
  FrameRecord* frame = Vhost_GetShownFrame(view);
  if (frame == nullptr || frame->docSet.current == nullptr) return 0;
  if (Ctl_GetClassKind(view) == VIEW_KIND_FRAMESET || View_GetFramesetRecord(view) != nullptr) return 0;
  // A frameset document's view shows its frames, never bars of its own.
  if ((frame->docSet.current->tree.flags & DOC_TREE_FRAMESET_DOC) != 0) return 0;
  // Bit 0x100 stands for bar 1, the vertical one, and bit 0x80 for bar 0, the horizontal one. Both
  // may be set in one call, and a bar whose bit is clear is left as it was.
  if ((flags & 0x100) != 0) View_ShowScrollBar(view, 1, shown != 0 ? 1 : 0);
  if ((flags & 0x80) != 0) View_ShowScrollBar(view, 0, shown != 0 ? 1 : 0);
  return 1;
}

// Uses the same flag bits as Vhost_ShowScrollbars. Both bars get the same position, page and total
// when both bits are set, so different values for the two axes take two calls.
intptr_t Vhost_SetScrollbars(intptr_t v, intptr_t flags, intptr_t position, intptr_t page, intptr_t total) {
  CtlHandle view = V(v);
  if (view == nullptr || Ctl_GetClassIndex(view) != CTL_CLASS_CONTENT_VIEW) return 0;
  const auto at = static_cast<int32_t>(position), shown = static_cast<int32_t>(page), all = static_cast<int32_t>(total);
  if ((flags & 0x100) != 0) View_SetScrollRange(view, 1, at, shown, all);
  if ((flags & 0x80) != 0) View_SetScrollRange(view, 0, at, shown, all);
  return 1;
}

intptr_t Vhost_HostNotify(intptr_t v, intptr_t, intptr_t) {
  CtlHandle view = V(v);
  // Win would find an ancestor's window for a child view, so this test keeps a child from
  // notifying on its host's behalf.
  if (!HasOwnWindow(view)) return 0;
  const GdiPort* port = PortOf(view);
  return port != nullptr && port->nothing30 != nullptr ? port->nothing30(Win(view)) : 0;
}

// ---- Geometry ----

intptr_t Vhost_GetViewSize(intptr_t v, int32_t* w, int32_t* h) {
  *w = *h = 0;
  // The sizes are cleared before this test, so a null view reports 0 by 0 along with the 0 result.
  if (V(v) == nullptr) return 0;
  Rect r;
  Ctl_GetRect(V(v), &r);
  *w = r.width;
  *h = r.height;
  return 1;
}

void Vhost_GetContentSize(CtlHandle view, int32_t* w, int32_t* h) {
  *w = *h = 0;
  if (view == nullptr) return;
  // A view with its own window asks the port for the size, and the sizes stay 0 when there is no
  // port to answer.
  if (HasOwnWindow(view)) {
    const GdiPort* port = PortOf(view);
    if (port != nullptr && port->getClientSize != nullptr) port->getClientSize(Win(view), w, h);
    return;
  }
  Rect r;
  Ctl_GetRect(view, &r);
  *w = *h = -1;
  // The sizes were set to -1 as a mark for unknown, and each axis falls back to the view's
  // rectangle by itself. An extent of 640, -1 in a view of 300 by 200 gives 640 by 200.
  if (Ctl_GetClassIndex(view) == CTL_CLASS_CONTENT_VIEW) View_GetContentExtent(view, w, h);
  if (*w < 0) *w = r.width;
  if (*h < 0) *h = r.height;
}

// Reports the thickness of each bar whether or not it is shown; Vhost_GetClientSize is the one
// that counts only shown bars.
intptr_t Vhost_GetScrollbarSizes(intptr_t v, int32_t* vertical, int32_t* horizontal) {
  *vertical = *horizontal = 0;
  CtlHandle view = V(v);
  if (view == nullptr || Ctl_GetClassIndex(view) != CTL_CLASS_CONTENT_VIEW) return 0;
  *vertical = BarThickness(View_GetScrollBar(view, 1));
  *horizontal = BarThickness(View_GetScrollBar(view, 0));
  return 1;
}

intptr_t Vhost_GetClientSize(intptr_t v, int32_t* w, int32_t* h) {
  CtlHandle view = V(v);
  Vhost_GetContentSize(view, w, h);
  if (view == nullptr || Ctl_GetClassIndex(view) != CTL_CLASS_CONTENT_VIEW) return 1;
  CtlHandle vertical = View_GetScrollBar(view, 1);
  CtlHandle horizontal = View_GetScrollBar(view, 0);
  // Only a shown bar takes up room, and the vertical bar costs width while the horizontal one
  // costs height. A size of 300 by 200 with a shown vertical bar 16 thick leaves 284 by 200.
  if (vertical != nullptr && Ctl_IsShown(vertical) != 0) *w -= BarThickness(vertical);
  if (horizontal != nullptr && Ctl_IsShown(horizontal) != 0) *h -= BarThickness(horizontal);
  return 1;
}

void Vhost_GetWindowClientSize(CtlHandle view, int32_t* w, int32_t* h) {
  *w = *h = 0;
  if (view == nullptr) return;
  if (!HasOwnWindow(view)) {
    Rect r;
    Ctl_GetRect(view, &r);
    *w = r.width;
    *h = r.height;
    return;
  }
  const GdiPort* port = PortOf(view);
  if (port == nullptr || port->getViewSize == nullptr) return;
  port->getViewSize(Win(view), w, h);
  ControlRoot* root = Ctl_GetRoot(view);
  // The port measures in screen units, so the size is turned back into layout units. The rectangle
  // of a child view, returned above, is passed on without this step.
  if (Zoomed(root)) {
    *w = View_UnzoomValue(root, *w, 1);
    *h = View_UnzoomValue(root, *h, 1);
  }
}

// The flags choose which point of each view is measured. For the view, 1 takes the right edge, 2
// the bottom edge and 4 the content rectangle; 16, 32 and 64 do the same for the other view. A
// view with its own window leaves the whole calculation to the port.
intptr_t Vhost_GetViewOffset(intptr_t v, intptr_t other, int32_t* x, int32_t* y, int32_t flags) {
  CtlHandle view = V(v);
  *x = *y = 0;
  if (view == nullptr) return 0;
  const GdiPort* port = PortOf(view);
  if (HasOwnWindow(view)) {
    if (port == nullptr || port->getViewOffset == nullptr) return 0;
    const OsWindow otherWindow = other != 0 ? Win(V(other)) : 0;
    return port->getViewOffset(Win(view), otherWindow, flags, x, y);
  }
  // With the view at 10, 20 and 100 wide, flag 1 gives the point 110, 20. If the other view's
  // corner is at 30, 5, the offset becomes 80, 15. Both rectangles are in window coordinates, so
  // the subtraction holds for views of the same window.
  Rect r;
  ViewRectFor(view, (flags & 4) != 0, &r);
  *x = r.x + ((flags & 1) != 0 ? r.width : 0);
  *y = r.y + ((flags & 2) != 0 ? r.height : 0);
  if (other != 0) {
    Rect o;
    ViewRectFor(V(other), (flags & 64) != 0, &o);
    *x -= o.x + ((flags & 16) != 0 ? o.width : 0);
    *y -= o.y + ((flags & 32) != 0 ? o.height : 0);
    return 1;
  }
  if (port == nullptr || port->getViewOffset == nullptr) return 0;
  int32_t hx = 0, hy = 0;
  // Adds the window's own offset to the point found inside it. The view's edge flags are already
  // used up above, so the low three bits are replaced by 4: flags of 19 go to the port as 20.
  // Leaving them in would add the window's width or height as well.
  if (port->getViewOffset(Win(view), 0, (flags & ~7) | 4, &hx, &hy) == 0) return 0;
  *x += hx;
  *y += hy;
  return 1;
}

// ---- Opacity groups ----

MemHandle Vhost_CreateCapture(CtlHandle view, const Rect* rect, intptr_t currentTarget) {
  // The record's handle is allocated before the surface, so a failed surface leaves just this
  // handle to free, and no surface exists without a record to hold it.
  MemHandle handle = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(CaptureRecord)));
  if (handle == nullptr) return nullptr;
  const SurfaceHostOps* ops = SurfacesOf(view);
  // The built-in table takes the view itself as the owner, while a registered table takes the
  // window the view draws in.
  const intptr_t owner = ops == Vhost_BuiltinSurfaceOps() ? reinterpret_cast<intptr_t>(view) : Vhost_WindowOf(view);
  ControlRoot* root = Ctl_GetRoot(view);
  // The surface gets the zoomed size because drawing reaches it already zoomed. The record keeps
  // the unzoomed rectangle in the view's coordinates, since Vhost_DrawSurface converts and zooms
  // it again when the group ends.
  Rect zoomed = *rect;
  Vhost_ToHost(view, &zoomed);
  View_ZoomRect(root, &zoomed, &zoomed);
  MemHandle surface = ops->createSurface != nullptr ? ops->createSurface(owner, zoomed.width, zoomed.height) : nullptr;
  if (surface == nullptr) {
    Mem_FreeHandle(handle);
    return nullptr;
  }
  // The record also saves the target and the root's flag from before the group, which is what lets
  // groups nest.
  auto* record = static_cast<CaptureRecord*>(Mem_Lock(handle));
  *record = CaptureRecord{.surface = surface,
                          .previousTarget = currentTarget,
                          .previousFlag = root->hostTarget,
                          .rect = *rect,
                          .originX = zoomed.x,
                          .originY = zoomed.y};
  Mem_Unlock(handle);
  return handle;
}

int32_t Vhost_BeginOpacityGroup(ControlRoot** rootHolder, CtlHandle view, const Rect* rect, int32_t opacity,
                                intptr_t* target) {
  ControlRoot* root = rootHolder != nullptr ? *rootHolder : nullptr;
  // A group is opened only for partial opacity: VIEW_ZOOM_NONE doubles as the full value on the
  // per-mille scale. With a 0 result *target is unchanged, so the caller's drawing goes straight
  // to the old target.
  if (root == nullptr || view == nullptr || rect == nullptr || opacity == VIEW_ZOOM_NONE || Suppressed(root)) return 0;
  MemHandle capture = Vhost_CreateCapture(view, rect, *target);
  if (capture == nullptr) return 0;
  *target = reinterpret_cast<intptr_t>(capture);
  // Has to follow Vhost_CreateCapture, which saves the root's flag as it was before this group.
  View_SetHostTarget(root, 1);
  return 1;
}

void Vhost_EndOpacityGroup(ControlRoot** rootHolder, CtlHandle view, int32_t opacity, intptr_t* target) {
  ControlRoot* root = rootHolder != nullptr ? *rootHolder : nullptr;
  if (root == nullptr || view == nullptr || opacity == VIEW_ZOOM_NONE || Suppressed(root) || !GroupOpen(root)) return;
  MemHandle capture = reinterpret_cast<MemHandle>(*target);
  if (capture == nullptr) return;
  auto* record = static_cast<CaptureRecord*>(Mem_Lock(capture));
  // Copied out so that the record need not stay locked while the surface is drawn.
  const CaptureRecord kept = *record;
  Mem_Unlock(capture);
  *target = kept.previousTarget;
  // The old target and flag have to be back before the surface is drawn. Otherwise GroupOpen would
  // route the blend into the capture that is being closed.
  View_SetHostTarget(root, kept.previousFlag);
  // Turns per mille into a scale of 0 to 255, rounding down: 500 gives 127. The product is formed
  // in 64 bits so that it cannot overflow.
  const int32_t alpha = static_cast<int32_t>(static_cast<int64_t>(opacity) * 255 / 1000);
  Vhost_DrawSurface(reinterpret_cast<intptr_t>(view), *target, kept.surface, &kept.rect, 0, 0, alpha);
  const SurfaceHostOps* ops = SurfacesOf(view);
  // The surface is destroyed only after it has been drawn, and through the same kind of table that
  // created it. The record's handle goes last, so the capture word is no longer usable after this
  // call.
  if (ops->destroySurface != nullptr) ops->destroySurface(kept.surface);
  Mem_FreeHandle(capture);
}

// The frame drawing code's opacity groups, over the groups of the view's root.
namespace {
// The frame code knows only the view, so the root is looked up on each call and passed through a
// local holder. A null view gives a null root, which the group functions turn away.
int32_t BeginFrameGroup(intptr_t v, const Rect* rect, int32_t opacity, intptr_t* target) {
  ControlRoot* root = V(v) != nullptr ? Ctl_GetRoot(V(v)) : nullptr;
  return Vhost_BeginOpacityGroup(&root, V(v), rect, opacity, target);
}
void EndFrameGroup(intptr_t v, int32_t opacity, intptr_t* target) {
  ControlRoot* root = V(v) != nullptr ? Ctl_GetRoot(V(v)) : nullptr;
  Vhost_EndOpacityGroup(&root, V(v), opacity, target);
}
const FrameOpacityHost kFrameOpacityHost = {.begin = BeginFrameGroup, .end = EndFrameGroup};
}  // namespace

const FrameOpacityHost* Vhost_FrameOpacityHost() { return &kFrameOpacityHost; }

// ---- Drawing into a capture ----

void Vhost_CaptureDrawText(CtlHandle view, intptr_t capture, intptr_t font, const char* text, int32_t length,
                           intptr_t style, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  // The capture bodies take coordinates that are already zoomed and shift them by the record's
  // origin. If the surface table lacks the entry, the drawing is dropped and does not fall back to
  // the window.
  const SurfaceHostOps* ops = SurfacesOf(view);
  if (ops->drawText == nullptr) return;
  OnCapture(capture, [&](CaptureRecord* r) {
    ops->drawText(r->surface, font, text, length, style, x - r->originX, y - r->originY, w, h, colour, 0);
  });
}
void Vhost_CaptureFillRect(CtlHandle view, intptr_t capture, const Rect* rect, uint32_t colour) {
  const SurfaceHostOps* ops = SurfacesOf(view);
  if (ops->fillRect == nullptr) return;
  OnCapture(capture, [&](CaptureRecord* r) {
    const Rect m = Moved(rect, r);
    ops->fillRect(r->surface, &m, colour);
  });
}
void Vhost_CaptureDrawImage(CtlHandle view, intptr_t capture, Bitmap* bitmap, const Rect* rect, int32_t srcX,
                            int32_t srcY) {
  const SurfaceHostOps* ops = SurfacesOf(view);
  if (ops->drawBitmap == nullptr) return;
  OnCapture(capture, [&](CaptureRecord* r) {
    const Rect m = Moved(rect, r);
    ops->drawBitmap(r->surface, bitmap, &m, srcX, srcY);
  });
}
// The source has to be a surface handle of the same table as the capture's own surface, since one
// table entry receives both.
void Vhost_CaptureBlend(CtlHandle view, intptr_t capture, MemHandle source, const Rect* rect, int32_t srcX,
                        int32_t srcY, int32_t alpha) {
  const SurfaceHostOps* ops = SurfacesOf(view);
  if (ops->blendSurface == nullptr) return;
  OnCapture(capture, [&](CaptureRecord* r) {
    const Rect m = Moved(rect, r);
    ops->blendSurface(r->surface, source, &m, srcX, srcY, alpha);
  });
}
void Vhost_CaptureTile(CtlHandle view, intptr_t capture, Bitmap* bitmap, const Rect* rect, int32_t offsetX,
                       int32_t offsetY, int32_t repeatX, int32_t repeatY) {
  const SurfaceHostOps* ops = SurfacesOf(view);
  if (ops->tileBitmap == nullptr) return;
  OnCapture(capture, [&](CaptureRecord* r) {
    const Rect m = Moved(rect, r);
    ops->tileBitmap(r->surface, bitmap, &m, offsetX, offsetY, repeatX, repeatY);
  });
}
void Vhost_CaptureBorder(CtlHandle view, intptr_t capture, const Rect* outer, const Rect* inner,
                         const uint32_t colours[4], const int32_t styles[4]) {
  const SurfaceHostOps* ops = SurfacesOf(view);
  if (ops->drawBorder == nullptr) return;
  OnCapture(capture, [&](CaptureRecord* r) {
    // Both rectangles move by the same origin, so the edge widths between them stay as they were.
    const Rect o = Moved(outer, r), i = Moved(inner, r);
    ops->drawBorder(r->surface, &o, &i, colours, styles);
  });
}
void Vhost_CaptureGetClip(CtlHandle view, intptr_t capture, Rect* out) {
  const SurfaceHostOps* ops = SurfacesOf(view);
  // Without the entry, out keeps what the caller put there, which is all zeros when called from
  // Vhost_GetClipRectDirect.
  if (ops->getClip == nullptr) return;
  OnCapture(capture, [&](CaptureRecord* r) {
    ops->getClip(r->surface, out);
    // The opposite of Moved: the surface's clip goes back to window coordinates. With an origin of
    // 100, 50, a clip of 0, 0, 200, 100 becomes 100, 50, 200, 100.
    Gfx_RectOffset(out, r->originX, r->originY);
  });
}
void Vhost_CaptureSetClip(CtlHandle view, intptr_t capture, const Rect* rect) {
  const SurfaceHostOps* ops = SurfacesOf(view);
  if (ops->setClip == nullptr) return;
  OnCapture(capture, [&](CaptureRecord* r) {
    const Rect m = Moved(rect, r);
    ops->setClip(r->surface, &m);
  });
}
void Vhost_CaptureOutline(CtlHandle view, intptr_t capture, const Rect* rect, int32_t width) {
  const SurfaceHostOps* ops = SurfacesOf(view);
  if (ops->drawOutline == nullptr) return;
  OnCapture(capture, [&](CaptureRecord* r) {
    const Rect m = Moved(rect, r);
    ops->drawOutline(r->surface, &m, width);
  });
}
void Vhost_CaptureMarker(CtlHandle view, intptr_t capture, intptr_t font, int32_t kind, const Rect* rect,
                         uint32_t colour) {
  const SurfaceHostOps* ops = SurfacesOf(view);
  if (ops->drawMarker == nullptr) return;
  OnCapture(capture, [&](CaptureRecord* r) {
    const Rect m = Moved(rect, r);
    ops->drawMarker(r->surface, font, kind, &m, colour);
  });
}

// ---- ViewHostOps2's drawing words ----

namespace {
// Runs draw(control, rect) on the root's active control with the rectangle in its zoomed
// coordinates and the zoom suspended, when the view's root is zoomed; else on the view as given.
template <typename Fn>
void InRoot(intptr_t v, const Rect& rect, Fn draw) {
  CtlHandle view = V(v);
  if (view == nullptr) return;
  ControlRoot* root = Ctl_GetRoot(view);
  CtlHandle active = View_GetActiveControl(root);
  // Without zoom, or with no active control to draw on, the view and its rectangle are used
  // unchanged.
  if (!Zoomed(root) || active == nullptr) {
    draw(v, rect);
    return;
  }
  Rect r = rect;
  Vhost_ToHost(view, &r);
  // Zooming is done here, before the suspension, and the result is then expressed in the active
  // control's coordinates. The body called below converts it back to host coordinates and must not
  // zoom it a second time.
  View_ZoomRect(root, &r, &r);
  Vhost_FromHost(active, &r);
  // The earlier value is put back afterwards instead of 0, so a call made while the zoom is
  // already suspended leaves it suspended.
  const int32_t suspended = root->zoom.suspended;
  View_SuspendZoom(root, 1);
  draw(reinterpret_cast<intptr_t>(active), r);
  View_SuspendZoom(root, suspended);
}
}  // namespace

intptr_t Vhost_DrawTextInRoot(intptr_t view, intptr_t target, intptr_t font, const char* text, int32_t length,
                              int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  // The lambda captures by reference, which holds because InRoot calls it before returning and
  // does not keep it.
  InRoot(view, Rect{x, y, w, h}, [&](intptr_t on, const Rect& r) {
    Vhost_DrawText(on, target, font, text, length, 0, r.x, r.y, r.width, r.height, colour, 0);
  });
  return 1;
}

intptr_t Vhost_FillRectInRoot(intptr_t view, intptr_t target, const Rect* rect, uint32_t colour) {
  if (rect == nullptr) return 0;
  InRoot(view, *rect, [&](intptr_t on, const Rect& r) { Vhost_FillRect(on, target, &r, colour); });
  return 1;
}

intptr_t Vhost_DrawImageInRoot(intptr_t view, intptr_t target, intptr_t bitmap, const Rect* rect, int32_t srcX,
                               int32_t srcY) {
  if (rect == nullptr) return 0;
  InRoot(view, *rect, [&](intptr_t on, const Rect& r) { Vhost_DrawImage(on, target, bitmap, &r, srcX, srcY); });
  return 1;
}

// Takes the same route as the drawing calls, so on a zoomed root the damage is recorded through
// the active control in zoomed coordinates.
intptr_t Vhost_InvalidateInRoot(intptr_t view, const Rect* rect) {
  if (rect == nullptr) return 0;
  InRoot(view, *rect, [&](intptr_t on, const Rect& r) { Vhost_InvalidateRect(on, &r); });
  return 1;
}

intptr_t Vhost_UpdateInRoot(intptr_t v) {
  CtlHandle view = V(v);
  if (view == nullptr) return 0;
  ControlRoot* root = Ctl_GetRoot(view);
  CtlHandle active = View_GetActiveControl(root);
  // There is no rectangle to convert, so only the choice of view is repeated from InRoot, and the
  // zoom is not suspended around the update.
  return Vhost_UpdateView(Zoomed(root) && active != nullptr ? reinterpret_cast<intptr_t>(active) : v, 0);
}
