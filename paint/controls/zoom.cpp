// Zoomed drawing: the zoom state of a root, the rounding of zoom and unzoom, zoomed fonts and the
// scaled drawing of images, tiles and skin parts.
#include "paint/controls/zoom.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/font_record.h"
#include "graphics/frame_view.h"
#include "markup/items/item_geometry.h"
#include "markup/items/item_store.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/skin.h"
#include "paint/nav/focus_host.h"

namespace {

// Saturates instead of wrapping: the conversions compute in 64 bits, and a large coordinate times
// the zoom can leave the 32-bit range.
int32_t Clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Document to screen: v * zoom / 1000, truncating toward zero.
int64_t ZoomValue(int64_t v, int64_t zoom) { return v * zoom / VIEW_ZOOM_NONE; }
// Screen to document, rounding toward minus infinity.
int64_t UnzoomDown(int64_t v, int64_t zoom) {
  // Division truncates toward zero, so a negative product is first lowered by zoom - 1. At zoom
  // 1500, 10 gives 10000 / 1500 = 6, and -1 gives -2499 / 1500 = -1 rather than 0. The zoom must
  // be positive.
  const int64_t p = v * VIEW_ZOOM_NONE;
  return p >= 0 ? p / zoom : (p - zoom + 1) / zoom;
}
// Screen to document, rounding toward plus infinity.
int64_t UnzoomUp(int64_t v, int64_t zoom) {
  // The mirror case: a positive product is raised by zoom - 1, so at zoom 1500 a value of 10 gives
  // 11499 / 1500 = 7. For a negative product truncation already rounds up: -1 gives 0.
  const int64_t p = v * VIEW_ZOOM_NONE;
  return p > 0 ? (p + zoom - 1) / zoom : p / zoom;
}

ControlRoot* RootOf(void* rootHandle) {
  // The handle points at a word that holds the root's address, so it is read afresh on each call.
  // The result can be null, and callers must allow for that.
  return rootHandle != nullptr ? *static_cast<ControlRoot**>(rootHandle) : nullptr;
}
int32_t ZoomOf(const ControlRoot* root) { return root != nullptr ? root->zoom.perMille : VIEW_ZOOM_NONE; }
// A zoom that converts: not 1000 and positive (a zero or negative zoom would divide by nothing).
bool Converts(const ControlRoot* root) {
  const int32_t zoom = ZoomOf(root);
  return zoom != VIEW_ZOOM_NONE && zoom > 0;
}

// The rect rebuilt from its four zoomed edges.
Rect ZoomEdges(const Rect& in, int64_t zoom) {
  // Edges are zoomed, not sizes, so that neighbours still meet. At zoom 1500 a rect at 1 of width
  // 1 becomes 1 to 3, and its neighbour at 2 becomes 3 to 4: the widths differ, but there is no
  // gap or overlap.
  const int64_t x0 = ZoomValue(in.x, zoom), y0 = ZoomValue(in.y, zoom);
  const int64_t x1 = ZoomValue(static_cast<int64_t>(in.x) + in.width, zoom);
  const int64_t y1 = ZoomValue(static_cast<int64_t>(in.y) + in.height, zoom);
  Rect out;
  Gfx_RectSetCorners(&out, Clamp32(x0), Clamp32(y0), Clamp32(x1), Clamp32(y1));
  return out;
}

// A rect zoomed unconditionally (for the drawing of this file, which runs only while zoomed).
Rect Zoomed(ControlRoot* root, const Rect& in) {
  // Unlike View_ZoomRect this ignores the suspended flag, so the drawing code still gets screen
  // coordinates when it is called inside a suspended pass.
  Rect out = in;
  if (Converts(root)) out = ZoomEdges(in, ZoomOf(root));
  return out;
}

bool Positive(const Rect& r) { return r.width > 0 && r.height > 0; }

// A heap bitmap the scaled drawing makes and releases.
struct ScaledBitmap {
  Bitmap bitmap;
  // Set only after the bitmap was created, so that the destructor does not release one whose
  // creation failed.
  bool made = false;
  ~ScaledBitmap() {
    if (made) Gfx_BitmapRelease(&bitmap);
  }
  // The region of source scaled to fullW x fullH, in format, limited to its decoded rows.
  bool Make(Bitmap* source, int32_t format, int32_t fullW, int32_t fullH, const Rect& region) {
    Gfx_BitmapInit(&bitmap, source->table);
    if (Gfx_BitmapCreateScaledRegion(&bitmap, format, fullW, fullH, &region, source) == 0) return false;
    made = true;
    // A source that is still being decoded gives fewer rows than asked for. The height is cut to
    // those rows so that undecoded ones are not drawn; a negative count becomes 0.
    if (bitmap.decodedRows < bitmap.height) bitmap.height = bitmap.decodedRows < 0 ? 0 : bitmap.decodedRows;
    return true;
  }
};

// The control that a frame's drawing goes through: its content view.
CtlHandle ViewOfFrame(FrameRecord* frame) {
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  return frame != nullptr && ops != nullptr && ops->frameView != nullptr ? ops->frameView(frame) : nullptr;
}
// The root's active control, the control itself when the root has none.
CtlHandle ActiveOf(CtlHandle control) {
  ControlRoot* root = control != nullptr ? Ctl_GetRoot(control) : nullptr;
  CtlHandle active = root != nullptr ? View_GetActiveControl(root) : nullptr;
  return active != nullptr ? active : control;
}
// A rect of the control's coordinates in the view's (client) coordinates, zoomed.
Rect ZoomedInView(CtlHandle control, const Rect& rect) {
  Rect r;
  View_ControlRectToClient(control, &rect, &r);
  return Zoomed(Ctl_GetRoot(control), r);
}
// Runs draw with the root's zoom suspended: its rectangles are screen coordinates already.
template <typename Fn>
void Suspended(ControlRoot* root, Fn draw) {
  // The earlier flag is put back rather than cleared, so calls can nest: an inner call finds 1,
  // restores 1, and the outer drawing stays suspended.
  const int32_t before = root != nullptr ? root->zoom.suspended : 0;
  View_SuspendZoom(root, 1);
  draw();
  if (root != nullptr) root->zoom.suspended = before;
}
// The active control's clip, zoomed, met with dest; false when they do not overlap.
bool ClippedTo(CtlHandle active, intptr_t context, const Rect& dest, Rect* out) {
  Rect clip;
  ViewHost_GetClipRect(active, context, &clip);
  // The clip is zoomed here because dest is in screen coordinates already; the two can be
  // intersected only in the same space.
  const Rect zoomed = Zoomed(Ctl_GetRoot(active), clip);
  return Gfx_RectIntersect(&zoomed, &dest, out) != 0;
}

// The body of View_DrawZoomedTile for a control's view.
int32_t DrawTileThrough(CtlHandle control, intptr_t context, Bitmap* image, int32_t format, const Rect& rect,
                        int32_t srcX, int32_t srcY);
// The body of View_DrawZoomedImage for a control's view.
int32_t DrawImageThrough(CtlHandle control, intptr_t context, Bitmap* image, int32_t format, const Rect& placement,
                         const Rect& part) {
  // In these bodies 1 means that nothing more is to be done, which includes having nothing to
  // draw. Here 0 is kept for a scaled bitmap that could not be made.
  if (control == nullptr || image == nullptr) return 1;
  ControlRoot* root = Ctl_GetRoot(control);
  Rect p;
  View_ControlRectToClient(control, &placement, &p);
  // The part is moved to its real position before zooming, so that its edges round where they lie
  // on screen. At zoom 1500, with the placement at 1 and the part at 1 of width 2, the part covers
  // 2 to 4 and zooms to 3 to 6; zooming the offset alone would put it at 2.
  Rect s{part.x + p.x, part.y + p.y, part.width, part.height};
  p = Zoomed(root, p);
  s = Zoomed(root, s);
  s.x -= p.x;
  s.y -= p.y;
  if (!Positive(p) || !Positive(s)) return 1;
  ScaledBitmap scaled;
  // The full size fixes the scale, but only the region s is produced, so a small part of a large
  // image does not need the whole image scaled.
  if (!scaled.Make(image, format, p.width, p.height, s)) return 0;
  const Rect dest{s.x + p.x, s.y + p.y, s.width, s.height};
  View_DrawImageClipped(control, context, &scaled.bitmap, &dest, 0, 0);
  return 1;
}

int32_t DrawTileThrough(CtlHandle control, intptr_t context, Bitmap* image, int32_t format, const Rect& rect,
                        int32_t srcX, int32_t srcY) {
  if (control == nullptr || image == nullptr) return 1;
  // Without a source offset the whole image is stretched to the rect, whatever its own size is.
  if (srcX == 0 && srcY == 0) {
    const Rect r = ZoomedInView(control, rect);
    if (!Positive(r)) return 1;
    ScaledBitmap scaled;
    if (!scaled.Make(image, format, r.width, r.height, Rect{0, 0, r.width, r.height})) return 0;
    View_DrawImageClipped(control, context, &scaled.bitmap, &r, 0, 0);
    return 1;
  }
  // With an offset the image keeps its own size and is placed so that the source pixel falls on
  // the rect's corner: a rect at 100 with srcX 20 puts the image at 80 and draws the part that
  // starts 20 into it.
  const Rect placement{rect.x - srcX, rect.y - srcY, image->width, image->height};
  const Rect part{srcX, srcY, rect.width, rect.height};
  return DrawImageThrough(control, context, image, image->formatId, placement, part);
}

// v mod m for m > 0, never negative.
int32_t Mod(int64_t v, int64_t m) {
  // The remainder in C++ takes the sign of v, so a negative one is moved up by m: -7 mod 5 is
  // first -2, then 3.
  const int64_t r = v % m;
  return static_cast<int32_t>(r < 0 ? r + m : r);
}

int32_t TiledThrough(CtlHandle control, intptr_t context, Bitmap* image, int32_t format, const Rect& rect,
                     int32_t originX, int32_t originY, int32_t repeatX, int32_t repeatY, int32_t tileW, int32_t tileH,
                     const Rect* part) {
  ControlRoot* root = control != nullptr ? Ctl_GetRoot(control) : nullptr;
  // Without a converting zoom nothing is drawn and the answer is 0, which differs from the 1 that
  // a null image or an empty tile gives.
  if (!Converts(root)) return 0;
  if (image == nullptr) return 1;
  Rect a;
  View_ControlRectToClient(control, &rect, &a);
  // One positive tile size switches both sizes to the caller's values, so a caller must give both
  // or neither; a zero beside a positive one makes the tile empty.
  const bool sized = tileW > 0 || tileH > 0;
  const Rect tile{a.x + originX, a.y + originY, sized ? tileW : image->width, sized ? tileH : image->height};
  const Rect t = Zoomed(root, tile);
  if (!Positive(t)) return 1;
  const Rect z = Zoomed(root, a);
  if (part != nullptr) {
    Rect q = Zoomed(root, Rect{part->x + a.x + originX, part->y + a.y + originY, part->width, part->height});
    // The start is taken while q still holds its screen position, because View_TileZoomedBitmap
    // counts from the area's corner. Only then is q made relative to the tile, as the scaling
    // needs it.
    const int32_t startX = q.x - z.x, startY = q.y - z.y;
    q.x -= t.x;
    q.y -= t.y;
    if (!Positive(q)) return 1;
    ScaledBitmap scaled;
    if (!scaled.Make(image, image->formatId, t.width, t.height, q)) return 0;
    // The bitmap holds only the part, but the steps are the full tile's size, so that the copies
    // keep the tile's spacing.
    return View_TileZoomedBitmap(control, context, &scaled.bitmap, &z, startX, startY, t.width, t.height, repeatX,
                                 repeatY);
  }
  // For one tile larger than the area on some axis, only a region no larger than the area is
  // scaled, which saves building a large bitmap of which little would show.
  if ((t.width > z.width || t.height > z.height) && repeatX == 0 && repeatY == 0) {
    Rect r;
    // Where the area starts inside the tile, the region starts that far in. With the tile at -30
    // of width 100 and the area at 0 of width 50, r.x is 30 and the width is the least of 100, 50
    // and 70, so 50.
    r.x = z.x >= t.x ? Mod(static_cast<int64_t>(z.x) - t.x, t.width) : 0;
    r.y = z.y >= t.y ? Mod(static_cast<int64_t>(z.y) - t.y, t.height) : 0;
    r.width = std::min(std::min(t.width, z.width), t.width - r.x);
    r.height = std::min(std::min(t.height, z.height), t.height - r.y);
    if (!Positive(r)) return 1;
    ScaledBitmap scaled;
    if (!scaled.Make(image, image->formatId, t.width, t.height, r)) return 0;
    // Where the tile starts inside the area, the region begins at the tile's own edge and the gap
    // goes into the origin: a tile at 20 in an area at 0 gives ox 20.
    const int32_t ox = t.x > z.x ? Mod(static_cast<int64_t>(t.x) - z.x, t.width) : 0;
    const int32_t oy = t.y > z.y ? Mod(static_cast<int64_t>(t.y) - z.y, t.height) : 0;
    View_DrawImageTiledClipped(control, context, &scaled.bitmap, &z, ox, oy, 0, 0);
    return 1;
  }
  ScaledBitmap scaled;
  if (!scaled.Make(image, format, t.width, t.height, Rect{0, 0, t.width, t.height})) return 0;
  // The origin is the zoomed tile's distance from the zoomed area, and it may be negative when the
  // tile begins before the area.
  View_DrawImageTiledClipped(control, context, &scaled.bitmap, &z, t.x - z.x, t.y - z.y, repeatX, repeatY);
  return 1;
}

}  // namespace

// ---- State ----

void View_InitZoom(ControlRoot* root) {
  ControlZoomState& z = root->zoom;
  z.perMille = VIEW_ZOOM_NONE;
  z.suspended = 0;
  z.copyUnit = 1;
  z.zoomClip = Rect{};
  // The list record is cleared before List_Init sets it up, so no field starts with leftover
  // memory.
  std::memset(&z.fonts, 0, sizeof z.fonts);
  List_Init(&z.fonts, static_cast<int32_t>(sizeof(ZoomedFontEntry)));
}

void View_ReleaseZoomFonts(ControlRoot* root) { Arena_Destroy(&root->zoom.fonts); }

int32_t View_GetZoom(void* rootHandle) { return ZoomOf(RootOf(rootHandle)); }
// Any value but 1000 counts as zoomed here, also a zero or negative one, for which the rect and
// point conversions leave their input as it is.
int32_t View_IsZoomed(void* rootHandle) { return View_GetZoom(rootHandle) != VIEW_ZOOM_NONE ? 1 : 0; }
int32_t View_GetZoomUnit() { return VIEW_ZOOM_NONE; }

void View_SuspendZoom(ControlRoot* root, int32_t flag) {
  // At zoom 1000 the flag is left untouched, since there is nothing to suspend.
  if (root == nullptr || root->zoom.perMille == VIEW_ZOOM_NONE) return;
  root->zoom.suspended = flag;
}

void View_ClearZoomRect(void* rootHandle) {
  if (ControlRoot* root = RootOf(rootHandle)) root->zoom.zoomClip = Rect{};
}

// ---- Conversions ----

void View_ZoomRect(ControlRoot* root, const Rect* in, Rect* out) {
  if (in == nullptr || out == nullptr) return;
  // Suspension matters here because code that runs inside a suspended pass hands over screen
  // rectangles, which must not be zoomed a second time.
  if (!Converts(root) || root->zoom.suspended != 0) {
    *out = *in;
    return;
  }
  *out = ZoomEdges(*in, root->zoom.perMille);
}

void View_ZoomPoint(ControlRoot* root, int32_t* x, int32_t* y) {
  // Points are converted even while the zoom is suspended, unlike rectangles in View_ZoomRect.
  if (!Converts(root)) return;
  *x = Clamp32(ZoomValue(*x, root->zoom.perMille));
  *y = Clamp32(ZoomValue(*y, root->zoom.perMille));
}
void View_ZoomPointByHandle(void* rootHandle, int32_t* x, int32_t* y) { View_ZoomPoint(RootOf(rootHandle), x, y); }

void View_UnzoomPoint(ControlRoot* root, int32_t* x, int32_t* y) {
  // Rounding down gives the document pixel that holds the screen pixel, also left of zero: at zoom
  // 2000, 3 becomes 1 and -1 becomes -1, where truncation would give 0.
  if (!Converts(root)) return;
  *x = Clamp32(UnzoomDown(*x, root->zoom.perMille));
  *y = Clamp32(UnzoomDown(*y, root->zoom.perMille));
}
void View_UnzoomPointByHandle(void* rootHandle, int32_t* x, int32_t* y) {
  View_UnzoomPoint(RootOf(rootHandle), x, y);
}

void View_UnzoomRect(ControlRoot* root, const Rect* in, Rect* out) {
  if (in == nullptr || out == nullptr) return;
  if (!Converts(root)) {
    *out = *in;
    return;
  }
  // The near edges round down and the far edges up, so the result covers all of the screen rect.
  // At zoom 1500 the pixel from 1 to 2 becomes 0 to 2. All edges are computed before out is
  // written, so in and out may be the same rect.
  const int64_t zoom = root->zoom.perMille;
  const int64_t x0 = UnzoomDown(in->x, zoom), y0 = UnzoomDown(in->y, zoom);
  const int64_t x1 = UnzoomUp(static_cast<int64_t>(in->x) + in->width, zoom);
  const int64_t y1 = UnzoomUp(static_cast<int64_t>(in->y) + in->height, zoom);
  Gfx_RectSetCorners(out, Clamp32(x0), Clamp32(y0), Clamp32(x1), Clamp32(y1));
}
void View_UnzoomRectByHandle(void* rootHandle, Rect* rect) { View_UnzoomRect(RootOf(rootHandle), rect, rect); }

int32_t View_UnzoomValue(ControlRoot* root, int32_t v, int32_t roundUp) {
  const int32_t zoom = ZoomOf(root);
  // Only a zoom that cannot divide is turned away; at 1000 both roundings return v itself.
  if (zoom <= 0) return v;
  return Clamp32(roundUp != 0 ? UnzoomUp(v, zoom) : UnzoomDown(v, zoom));
}

namespace {
// The zoomed origin of the control's rectangle.
void ZoomedOrigin(CtlHandle control, int32_t* x, int32_t* y) {
  Rect r;
  Ctl_GetRect(control, &r);
  *x = r.x;
  *y = r.y;
  View_ZoomPoint(Ctl_GetRoot(control), x, y);
}
}  // namespace

// Only the control's origin is zoomed; the rect must be in screen units already. For a control at
// 100 and zoom 1500, a rect at 10 lands at 160, not 165.
void View_ControlRectToScreen(CtlHandle control, const Rect* in, Rect* out) {
  int32_t ox = 0, oy = 0;
  ZoomedOrigin(control, &ox, &oy);
  *out = *in;
  Gfx_RectOffset(out, ox, oy);
}

// The exact inverse of View_ControlRectToScreen: the same zoomed origin is subtracted and the size
// stays in screen units.
void View_ScreenRectToControl(CtlHandle control, const Rect* in, Rect* out) {
  int32_t ox = 0, oy = 0;
  ZoomedOrigin(control, &ox, &oy);
  *out = *in;
  Gfx_RectOffset(out, -ox, -oy);
}

void View_ControlToDocPoint(CtlHandle control, int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
  ControlRoot* root = Ctl_GetRoot(control);
  // While zoomed, an embedded view with the overlay flag gets its point in screen units, with only
  // the zoomed origin taken off. At zoom 2000, with the control at 50, x 120 gives 20 here; any
  // other control gets 60 - 50 = 10 from the path below.
  if (Converts(root) && Ctl_GetClassIndex(control) == CTL_CLASS_CONTENT_VIEW &&
      static_cast<ContentViewData*>(Ctl_GetData(control))->kind == VIEW_KIND_EMBEDDED &&
      View_GetOverlayFlag(control) != 0) {
    int32_t ox = 0, oy = 0;
    ZoomedOrigin(control, &ox, &oy);
    *outX = x - ox;
    *outY = y - oy;
    return;
  }
  View_UnzoomPoint(root, &x, &y);
  Rect r;
  Ctl_GetRect(control, &r);
  *outX = x - r.x;
  *outY = y - r.y;
}

namespace {

// Whether the outline around the focused item of the view's frame keeps its width: an image target,
// a form-control item, or an element item that reports its own outline.
bool OutlineKeepsWidth(CtlHandle contentControl) {
  const FocusHostOps* focus = Nav_GetFocusHostOps();
  if (contentControl == nullptr || focus == nullptr || focus->getFocusNeighbours == nullptr || focus->windowOf == nullptr)
    return false;
  FrameRecord* frame = View_GetShownFrame(contentControl);
  WindowRecord* window = frame != nullptr ? focus->windowOf(frame) : nullptr;
  // The answer is false unless the window has a focused item and that item lies in the very frame
  // this view shows.
  FocusNeighbours n{};
  if (window == nullptr || focus->getFocusNeighbours(window, &n, 0, 0, 0) == 0 || n.current == 0 || n.frame != frame)
    return false;
  bool keep = false;
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  if (ops != nullptr && ops->itemTargetFlags != nullptr) {
    // An image target: of the kind bits 16, 32, 64 and 128, exactly 16 and 32.
    const uint32_t flags = ops->itemTargetFlags(frame, n.current);
    keep = (flags & (16u | 32u | 64u | 128u)) == (16u | 32u);
  }
  ItemStore* store = focus->itemStore != nullptr ? focus->itemStore(frame) : nullptr;
  if (!keep && store != nullptr) {
    const DocItem* item = Node_Item(store, n.current);
    if (item != nullptr && item->kind == ITEM_KIND_BOX) {
      // A box's flags are current only after the pending items are refreshed. The item is then
      // looked up again instead of using a pointer taken before the store changed.
      Node_RefreshPendingItems(store);
      item = Node_Item(store, n.current);
    }
    keep = item != nullptr && (item->kind == ITEM_KIND_FORM_A || item->kind == ITEM_KIND_FORM_B ||
                               (item->kind == ITEM_KIND_BOX && (item->flags & ITEM_OUTLINE_REPORTED) != 0));
  }
  return keep;
}

}  // namespace

int32_t View_SyncControlItemSize(ControlRoot* root, CtlHandle contentControl, CtlHandle embeddedView) {
  if (contentControl == nullptr || embeddedView == nullptr || Ctl_GetClassIndex(embeddedView) != CTL_CLASS_CONTENT_VIEW ||
      static_cast<ContentViewData*>(Ctl_GetData(embeddedView))->kind != VIEW_KIND_EMBEDDED)
    return 0;
  const bool unzoomed = ZoomOf(root) == VIEW_ZOOM_NONE;
  // Overlay views are synced only at zoom 1000, the others only at another zoom. A mismatch
  // returns 0 and leaves the item's size alone.
  if ((View_GetOverlayFlag(embeddedView) != 0) != unzoomed) return 0;
  Rect r;
  Ctl_GetRect(embeddedView, &r);
  Rect z;
  View_ZoomRect(root, &r, &z);
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  // The view did qualify, so the answer is 1 even when no browser hook is there to take the size.
  if (ops == nullptr || ops->setItemSize == nullptr) return 1;
  FrameRecord* frame = View_GetShownFrame(contentControl);
  const intptr_t item = View_GetEmbeddedItem(embeddedView);
  if (unzoomed)
    ops->setItemSize(frame, item, z.width, z.height);
  else
    Suspended(root, [&] { ops->setItemSize(frame, item, z.width, z.height); });
  return 1;
}

void View_ZoomOutlineRect(ControlRoot* root, CtlHandle contentControl, const Rect* in, Rect* out, int32_t width) {
  if (!Converts(root)) {
    *out = *in;
    return;
  }
  // When enlarging, an outline that need not keep its width is simply zoomed with its rect.
  if (root->zoom.perMille > VIEW_ZOOM_NONE && !OutlineKeepsWidth(contentControl)) {
    *out = ZoomEdges(*in, root->zoom.perMille);
    return;
  }
  // Otherwise the outer edge is zoomed and the unzoomed width taken off again. At zoom 500, a rect
  // from 10 to 30 with width 2 grows to 8 to 32, zooms to 4 to 16 and shrinks to 6 to 14; zooming
  // it directly would give 5 to 15.
  Rect grown = *in;
  Gfx_RectInset(&grown, -width, -width);
  grown = ZoomEdges(grown, root->zoom.perMille);
  Gfx_RectInset(&grown, width, width);
  *out = grown;
}

int32_t View_ScrollCopyZoomed(CtlHandle control, intptr_t context, const Rect* rect, int32_t dx, int32_t dy) {
  ControlRoot* root = control != nullptr ? Ctl_GetRoot(control) : nullptr;
  if (!Converts(root)) return 0;
  const int32_t unit = root->zoom.copyUnit > 0 ? root->zoom.copyUnit : 1;
  // Pixels can be copied only by whole screen distances: at zoom 1500 a move by 2 is 3 pixels, but
  // a move by 1 is one and a half. A delta that is no multiple of the unit repaints the rect
  // instead, and the scroll still counts as handled.
  if (std::llabs(dx) % unit != 0 || std::llabs(dy) % unit != 0) {
    ViewHost_InvalidateRect(control, rect);
    return 1;
  }
  Rect a;
  View_ControlRectToClient(control, rect, &a);
  const Rect z = Zoomed(root, a);
  Rect moved = a;
  Gfx_RectOffset(&moved, dx, dy);
  const Rect b = Zoomed(root, moved);
  // The screen delta is the distance between the zoomed far edges before and after the move. At
  // zoom 1500, a right edge at 11 moved by 2 goes from 16 to 19, so zdx is 3.
  const int32_t zdx = Clamp32((static_cast<int64_t>(b.x) + b.width) - (static_cast<int64_t>(z.x) + z.width));
  const int32_t zdy = Clamp32((static_cast<int64_t>(b.y) + b.height) - (static_cast<int64_t>(z.y) + z.height));
  CtlHandle active = ActiveOf(control);
  Suspended(root, [&] {
    // Each axis is scrolled on its own, and an axis without movement is skipped. The zoom is
    // suspended because z and the deltas are in screen pixels.
    if (zdx != 0) ViewHost_ScrollRect(active, context, &z, zdx, 0);
    if (zdy != 0) ViewHost_ScrollRect(active, context, &z, 0, zdy);
  });
  return 1;
}

// ---- Zoomed fonts ----

namespace {
// The node of the font's entry from the list's head (its copy in *out), 0 when it has none.
ArenaHandle FindEntry(ControlRoot* root, intptr_t font, ZoomedFontEntry* out) {
  // The entry is copied out and its node noted before the iteration ends, so the caller holds no
  // pointer into the list. Found or not, the loop leads to the one List_IterEnd call.
  HandleList* list = &root->zoom.fonts;
  ListIter it{};
  ArenaHandle node = 0;
  for (auto* e = static_cast<ZoomedFontEntry*>(List_IterFirst(list, &it)); e != nullptr;
       e = static_cast<ZoomedFontEntry*>(List_IterNext(list, &it))) {
    if (e->hostFont != font) continue;
    *out = *e;
    node = it.node;
    break;
  }
  List_IterEnd(list, &it);
  return node;
}
}  // namespace

intptr_t View_FindZoomedFont(ControlRoot* root, intptr_t font, ArenaHandle* entry) {
  if (entry != nullptr) *entry = 0;
  // The given font comes back whenever no zoomed copy applies, so the caller can draw with the
  // result as it is. *entry tells the cases apart: it is 0 unless a copy was found.
  if (root == nullptr || !Converts(root) || root->zoom.suspended != 0 || root->zoom.fonts.head == 0) return font;
  ZoomedFontEntry found{};
  const ArenaHandle node = FindEntry(root, font, &found);
  if (node == 0) return font;
  if (entry != nullptr) *entry = node;
  return found.zoomedFont;
}

ArenaHandle View_CreateZoomedFont(ControlRoot* root, FrameRecord* frame, const FontRecord* fontRecord) {
  if (root == nullptr || fontRecord == nullptr) return 0;
  ZoomedFontEntry known{};
  // Entries are keyed by the host font alone, not by the zoom, so an existing one is returned at
  // the size it was made for.
  if (const ArenaHandle entry = FindEntry(root, fontRecord->hostFont, &known)) return entry;
  const FrameFontMetrics& m = fontRecord->metrics;
  // Without a cell height the ascent and descent stand in: 12 and 4 give 16, which at zoom 1500
  // becomes 24.
  const int64_t size = m.cellHeight > 0 ? m.cellHeight : static_cast<int64_t>(m.ascent) + m.descent;
  const int32_t zoomedSize = Clamp32(size * root->zoom.perMille / VIEW_ZOOM_NONE);
  const HostFontTable* table = fontRecord->context != nullptr ? fontRecord->context->table : nullptr;
  // A small font at a low zoom can truncate to size 0, as 1 does at zoom 500; no copy is made then
  // and the original font stays in use.
  if (table == nullptr || zoomedSize <= 0) return 0;
  // The face of the record's host font, found among the table's entries.
  const char* face = nullptr;
  for (const HostFontEntry* list : {table->keyed, table->defaults}) {
    // The keyed entries are searched before the defaults, and the first match ends both loops.
    // With no match the face stays null and is passed on so.
    const int32_t count = list == table->keyed ? table->keyedCount : table->defaultCount;
    for (int32_t i = 0; list != nullptr && i < count && face == nullptr; ++i)
      if (list[i].hostFont == fontRecord->hostFont) face = list[i].family;
  }
  // The request is a copy, so the record's own description keeps its unzoomed size.
  FontDescription request = fontRecord->description;
  request.size = zoomedSize;
  const HostFontEntry* chosen = Sub_SelectFont(table, face, &request, zoomedSize, fontRecord->charset);
  if (chosen == nullptr) return 0;
  // The table's fonts belong to the table; any other is made by the frame's view host.
  ZoomedFontEntry made{fontRecord->hostFont, chosen->hostFont, nullptr};
  if (made.zoomedFont == 0) {
    if (frame == nullptr) frame = fontRecord->context->frame;
    made.zoomedFont = Gfx_FrameCreateFont(frame, &request, zoomedSize, 0, fontRecord->charset, 0);
    if (made.zoomedFont == 0) return 0;
    // The frame is recorded only for a font made here. A null frame marks a font of the table,
    // which must not be released through this entry.
    made.frame = frame;
  }
  const ArenaHandle entry = List_InsertBefore(&root->zoom.fonts, 0, &made);
  // Without a list entry nothing would remember the new font, so it is released at once; a font of
  // the table is left alone.
  if (entry == 0 && made.frame != nullptr) Gfx_FrameReleaseFont(made.frame, made.zoomedFont);
  return entry;
}

void View_PrepareZoomedFont(void* rootHandle, FrameRecord* frame, const FontRecord* fontRecord) {
  ControlRoot* root = RootOf(rootHandle);
  // The zoom is checked here because View_CreateZoomedFont does not check it itself and would make
  // an entry at zoom 1000 too.
  if (!Converts(root)) return;
  View_CreateZoomedFont(root, frame, fontRecord);
}

// The zoomed copy goes whatever the zoom is now: a copy kept after its font was released could
// stand for a later font that the host gives the same handle.
void View_DropZoomedFont(void* rootHandle, FrameRecord* frame, intptr_t font) {
  ControlRoot* root = RootOf(rootHandle);
  if (root == nullptr || root->zoom.fonts.head == 0) return;
  ZoomedFontEntry made{};
  const ArenaHandle entry = FindEntry(root, font, &made);
  if (entry == 0) return;
  List_Delete(&root->zoom.fonts, entry);
  // The release works from the copy in made, as the list entry is gone by now. The caller's frame
  // is preferred over the one that made the font.
  if (made.frame != nullptr) Gfx_FrameReleaseFont(frame != nullptr ? frame : made.frame, made.zoomedFont);
}

// ---- Zoomed image drawing ----

int32_t View_DrawImageClipped(CtlHandle control, intptr_t context, Bitmap* bitmap, const Rect* dest, int32_t srcX,
                              int32_t srcY) {
  CtlHandle active = ActiveOf(control);
  Rect i;
  if (active == nullptr || !ClippedTo(active, context, *dest, &i)) return 0;
  Suspended(Ctl_GetRoot(active), [&] {
    // What the clip cuts off at the left and top is skipped in the source as well: with dest at 10
    // and the overlap starting at 15, drawing begins 5 pixels into the bitmap.
    ViewHost_DrawImage(active, context, bitmap, &i, i.x - dest->x + srcX, i.y - dest->y + srcY);
  });
  return 1;
}

int32_t View_DrawImageTiledClipped(CtlHandle control, intptr_t context, Bitmap* bitmap, const Rect* dest,
                                   int32_t originX, int32_t originY, int32_t repeatX, int32_t repeatY) {
  CtlHandle active = ActiveOf(control);
  Rect i;
  if (active == nullptr || !ClippedTo(active, context, *dest, &i)) return 0;
  Suspended(Ctl_GetRoot(active), [&] {
    // The origin is counted from the clipped rect, so it moves back by what was cut: with dest at
    // 10 and the overlap at 15 it becomes originX - 5, and the pattern does not shift with the
    // clip.
    ViewHost_DrawImageTiled(active, context, bitmap, &i, dest->x - i.x + originX, dest->y - i.y + originY, repeatX,
                            repeatY);
  });
  return 1;
}

int32_t View_DrawZoomedImage(FrameRecord* frame, intptr_t context, Bitmap* image, int32_t format,
                             const Rect* placement, const Rect* part) {
  // A frame without a view gives a null control, for which the body draws nothing and answers 1;
  // View_DrawZoomedTiledImage answers 0 in that case.
  return DrawImageThrough(ViewOfFrame(frame), context, image, format, *placement, *part);
}

int32_t View_DrawZoomedTile(FrameRecord* frame, intptr_t context, Bitmap* image, int32_t format, const Rect* rect,
                            int32_t srcX, int32_t srcY) {
  return DrawTileThrough(ViewOfFrame(frame), context, image, format, *rect, srcX, srcY);
}

int32_t View_DrawZoomedTiledImage(FrameRecord* frame, intptr_t context, Bitmap* image, int32_t format,
                                  const Rect* rect, int32_t originX, int32_t originY, int32_t repeatX, int32_t repeatY,
                                  int32_t tileW, int32_t tileH, const Rect* part) {
  CtlHandle view = ViewOfFrame(frame);
  if (view == nullptr) return 0;
  return TiledThrough(view, context, image, format, *rect, originX, originY, repeatX, repeatY, tileW, tileH, part);
}

int32_t View_TileZoomedBitmap(CtlHandle control, intptr_t context, Bitmap* bitmap, const Rect* area, int32_t startX,
                              int32_t startY, int32_t stepX, int32_t stepY, int32_t repeatX, int32_t repeatY) {
  if (bitmap == nullptr || area == nullptr) return 1;
  const int32_t w = bitmap->width;
  const int32_t h = bitmap->decodedRows < bitmap->height ? bitmap->decodedRows : bitmap->height;
  if (w <= 0 || h <= 0) return 1;
  // A step of zero or less would keep the loops from ending, so the bitmap's own size is used
  // instead.
  if (stepX <= 0) stepX = w;
  if (stepY <= 0) stepY = h;
  const int64_t right = static_cast<int64_t>(area->x) + area->width;
  const int64_t bottom = static_cast<int64_t>(area->y) + area->height;
  // Tiles run right and down from the start only, so to cover the whole area the start must not
  // lie beyond its corner. The 64-bit counters cannot wrap near the end of the 32-bit range.
  for (int64_t ty = static_cast<int64_t>(area->y) + startY; ty < bottom; ty += stepY) {
    for (int64_t tx = static_cast<int64_t>(area->x) + startX; tx < right; tx += stepX) {
      const Rect tile{Clamp32(tx), Clamp32(ty), w, h};
      Rect j;
      // A tile that lies wholly before the area is passed over, and one that sticks out is cut to
      // it with the matching source offset.
      if (Gfx_RectIntersect(&tile, area, &j) != 0)
        View_DrawImageClipped(control, context, bitmap, &j, j.x - tile.x, j.y - tile.y);
      if (repeatX == 0) break;
    }
    if (repeatY == 0) break;
  }
  return 1;
}

void View_AdjustSkinPart(Rect* p, const Rect* d, int32_t part) {
  // Rounding can leave the zoomed part smaller than its destination. Top parts then grow downward
  // and bottom parts upward, each holding its outer edge: a bottom part at y 50 of height 10, for
  // a destination of 11, becomes y 49, height 11.
  if (d->height > p->height) {
    if (part == SKIN_PART_TOP_LEFT || part == SKIN_PART_TOP || part == SKIN_PART_TOP_RIGHT) {
      p->height = d->height;
    } else if (part == SKIN_PART_BOTTOM_LEFT || part == SKIN_PART_BOTTOM || part == SKIN_PART_BOTTOM_RIGHT) {
      p->y -= d->height - p->height;
      p->height = d->height;
    }
  }
  if (d->width > p->width) {
    // The same for widths: the right-hand parts move left first so that their right edge stays in
    // place. The top, bottom and centre parts keep their width.
    if (part == SKIN_PART_TOP_RIGHT || part == SKIN_PART_RIGHT || part == SKIN_PART_BOTTOM_RIGHT)
      p->x -= d->width - p->width;
    if (part == SKIN_PART_TOP_LEFT || part == SKIN_PART_TOP_RIGHT || part == SKIN_PART_LEFT ||
        part == SKIN_PART_RIGHT || part == SKIN_PART_BOTTOM_LEFT || part == SKIN_PART_BOTTOM_RIGHT)
      p->width = d->width;
  }
  const bool dropRow = part == SKIN_PART_RIGHT || part == SKIN_PART_CENTRE;
  const bool dropColumn = part == SKIN_PART_BOTTOM || part == SKIN_PART_CENTRE;
  // The first row or column is dropped only when at least one remains, since an empty part would
  // make View_DrawZoomedSkinPart draw nothing.
  if (dropRow && p->height >= 2) {
    p->y += 1;
    p->height -= 1;
  }
  if (dropColumn && p->width >= 2) {
    p->x += 1;
    p->width -= 1;
  }
}

int32_t View_DrawZoomedSkinPart(CtlHandle control, intptr_t context, Bitmap* image, const Rect* dest,
                                const Rect* source, int32_t repeatX, int32_t repeatY, int32_t part) {
  if (control == nullptr || image == nullptr || !Positive(*dest) || !Positive(*source)) return 1;
  ControlRoot* root = Ctl_GetRoot(control);
  const Rect d = ZoomedInView(control, *dest);
  const Rect i = Zoomed(root, Rect{0, 0, image->width, image->height});
  Rect p = Zoomed(root, *source);
  // This must come before the scaling, because p decides which region of the scaled skin image is
  // produced.
  View_AdjustSkinPart(&p, &d, part);
  if (!Positive(d) || !Positive(p) || !Positive(i)) return 1;
  ScaledBitmap scaled;
  if (!scaled.Make(image, image->formatId, i.width, i.height, p)) return 0;
  // The bitmap holds nothing but the part, so the region to tile starts at 0, 0 and not at the
  // part's place in the skin.
  const Rect region{0, 0, p.width, p.height};
  CtlHandle active = ActiveOf(control);
  Suspended(root, [&] { Skin_TileRegion(active, context, &scaled.bitmap, &d, &region, repeatX, repeatY); });
  return 1;
}

int32_t View_DrawSkinImageZoomed(CtlHandle control, intptr_t context, Bitmap* image, const Rect* rect, int32_t srcX,
                                 int32_t srcY) {
  if (control == nullptr || image == nullptr || rect == nullptr) return 1;
  CtlHandle active = ActiveOf(control);
  ControlRoot* root = Ctl_GetRoot(control);
  CtlHandle painting = active != nullptr && Ctl_GetClassIndex(active) == CTL_CLASS_CONTENT_VIEW
                           ? View_GetPaintingChild(active)
                           : nullptr;
  // While a pointer control is being painted its image keeps its own size: only the position is
  // zoomed, and the unzoomed width and height are put back.
  if (painting != nullptr && Ctl_GetClassIndex(painting) == CTL_CLASS_POINTER) {
    Rect r = ZoomedInView(control, *rect);
    r.width = rect->width;
    r.height = rect->height;
    Suspended(root, [&] { ViewHost_DrawImage(active, context, image, &r, srcX, srcY); });
    return 1;
  }
  return DrawTileThrough(control, context, image, image->formatId, *rect, srcX, srcY);
}

int32_t View_DrawZoomedControlImage(CtlHandle control, intptr_t context, Bitmap* image, const Rect* rect) {
  if (image == nullptr || rect == nullptr) return 1;
  // With no source offset, the whole image is stretched over the zoomed rect.
  return DrawTileThrough(control, context, image, image->formatId, *rect, 0, 0);
}

int32_t View_DrawZoomedControlTiles(CtlHandle control, intptr_t context, Bitmap* image, const Rect* rect,
                                    int32_t originX, int32_t originY, int32_t repeatX, int32_t repeatY) {
  if (image == nullptr || rect == nullptr) return 1;
  // Zero tile sizes select the image's own size, and the null part means that whole tiles are
  // drawn. The answer is 0 when the root is not zoomed.
  return TiledThrough(control, context, image, image->formatId, *rect, originX, originY, repeatX, repeatY, 0, 0,
                      nullptr);
}
