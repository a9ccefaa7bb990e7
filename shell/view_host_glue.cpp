// The view host's glue around the control toolkit: the built-in surface table, the registry and
// the window roots, the registry settings, the host callbacks, the control queries, and the
// browser's view-host calls.
#include <cstring>

#include "browser/browser.h"
#include "browser/frame_services.h"
#include "browser/frames.h"
#include "browser/services/shell.h"
#include "graphics/pixel_format.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/zoom.h"
#include "shell/view_host.h"

namespace {

// The text hook of the player's registry: the surface manager's hook has no context word.
GdiTextHook g_textHook = nullptr;

// The cast holds because `registry` is the first member of VhostRegistryGlue, so both share one
// address. It is valid only for a registry made by Vhost_CreateRegistry; a root's `ownRegistry` is
// a bare ControlRegistry with no text hook behind it.
VhostRegistryGlue* RegistryGlue(ControlRegistry* registry) { return reinterpret_cast<VhostRegistryGlue*>(registry); }

// ---- The built-in surface table ----

ControlRoot* RootOfOwner(intptr_t owner) {
  // Owners travel through the surface table as plain words holding a view handle. An owner of 0
  // gives a null root, which CreateSurface turns into a null surface.
  CtlHandle view = reinterpret_cast<CtlHandle>(owner);
  return view != nullptr ? Ctl_GetRoot(view) : nullptr;
}
MemHandle CreateSurface(intptr_t owner, int32_t w, int32_t h) {
  ControlRoot* root = RootOfOwner(owner);
  // An empty or negative size is refused here, so callers must be ready for null even when memory
  // is plentiful.
  if (root == nullptr || w <= 0 || h <= 0) return nullptr;
  MemHandle surface = Surf_NewSurface(root, w, h);
  // Cleared before it is handed out, so that drawing does not depend on what a new surface happens
  // to hold.
  if (surface != nullptr) Surf_ClearSurface(surface, 0);
  return surface;
}
void DestroySurface(MemHandle surface) {
  if (surface != nullptr) Surf_DeleteSurface(surface);
}
void SurfDrawText(MemHandle surface, intptr_t font, const char* text, int32_t length, intptr_t style, int32_t x,
                  int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t extra) {
  Surf_DrawTextOn(surface, reinterpret_cast<void*>(font), text, length, style, x, y, w, h, colour, extra);
}
void SurfFill(MemHandle surface, const Rect* rect, uint32_t colour) { Surf_FillRectOn(surface, rect, colour); }
void SurfBitmap(MemHandle surface, Bitmap* bitmap, const Rect* rect, int32_t srcX, int32_t srcY) {
  // The source takes its size from the destination, so the bitmap is copied unscaled. With a
  // destination of {10, 20, 30, 40} and a source origin of 5, 6 the source is {5, 6, 30, 40},
  // drawn at 10, 20.
  const Rect source{srcX, srcY, rect->width, rect->height};
  Surf_DrawBitmapOn(surface, rect->x, rect->y, bitmap, &source);
}
void SurfBlend(MemHandle destination, MemHandle source, const Rect* rect, int32_t srcX, int32_t srcY, int32_t alpha) {
  // The argument order turns round here: the table names the destination first,
  // Surf_BlendSurfaceOn wants the source first. Both are MemHandle, so the compiler would not
  // notice a swap.
  Surf_BlendSurfaceOn(source, srcX, srcY, destination, rect, alpha);
}
void SurfTile(MemHandle surface, Bitmap* bitmap, const Rect* rect, int32_t offsetX, int32_t offsetY, int32_t repeatX,
              int32_t repeatY) {
  Surf_TileBitmapOn(surface, bitmap, rect, offsetX, offsetY, repeatX, repeatY);
}
void SurfBorder(MemHandle surface, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                const int32_t styles[4]) {
  Surf_DrawBorderOn(surface, outer, inner, colours, styles);
}
void SurfGetClip(MemHandle surface, Rect* out) { Surf_GetClipOn(surface, out); }
void SurfSetClip(MemHandle surface, const Rect* rect) { Surf_SetClipOn(surface, rect); }
// Outlines on a surface are opaque black whatever the screen's outline colour.
void SurfOutline(MemHandle surface, const Rect* rect, int32_t width) {
  Surf_DrawFrameOn(surface, rect, 0xFF000000, width);
}
void SurfMarker(MemHandle surface, intptr_t, int32_t kind, const Rect* rect, uint32_t colour) {
  Surf_DrawMarkerOn(surface, kind, rect, colour);
}

const SurfaceHostOps kBuiltinSurfaceOps = {
    .createSurface = CreateSurface,
    .destroySurface = DestroySurface,
    .drawText = SurfDrawText,
    .fillRect = SurfFill,
    .drawBitmap = SurfBitmap,
    .blendSurface = SurfBlend,
    .tileBitmap = SurfTile,
    .drawBorder = SurfBorder,
    .getClip = SurfGetClip,
    .setClip = SurfSetClip,
    .drawOutline = SurfOutline,
    .drawMarker = SurfMarker,
};

// ---- What the surface manager asks of a root ----

SurfaceManager* RootManager(ControlRoot* root) {
  // Answers null for a root whose magic word is not set, which is why Vhost_CreateRoot sets the
  // magic before it starts the surface manager.
  VhostRootGlue* glue = Vhost_RootGlue(root);
  return glue != nullptr ? &glue->surfaces : nullptr;
}
int32_t RootDisplayFormat(ControlRoot*) { return PIXFMT_ARGB8888; }
void RootTextHookCall(void* view, Bitmap* bitmap, void* font, const char* text, int32_t length, intptr_t style,
                      int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t extra, const Rect* clip) {
  // `view` is not a pointer to anything: it is the window number that RootHostView packed into a
  // pointer, unpacked again here. With no hook set the text run is dropped.
  if (g_textHook != nullptr)
    g_textHook(static_cast<OsWindow>(reinterpret_cast<uintptr_t>(view)), bitmap, static_cast<OsFont*>(font), text,
               length, style, x, y, w, h, colour, extra, clip);
}
// The forwarder is returned even while no hook is set. It looks at g_textHook on each call, so a
// hook set or cleared later takes effect without asking the root again.
SurfaceTextHook RootTextHook(ControlRoot*) { return RootTextHookCall; }
int32_t RootMinTextSize(ControlRoot*) { return 6; }
void* RootHostView(ControlRoot* root) {
  // The window belongs to the root's top view; a root without one answers null, which
  // RootCreateFont passes to the port as window 0.
  CtlHandle top = root != nullptr ? View_GetTopView(root) : nullptr;
  return top != nullptr ? reinterpret_cast<void*>(Vhost_WindowOf(top)) : nullptr;
}
const HostFontTable* RootFontTable(ControlRoot* root) {
  ControlRegistry* registry = View_GetRootRegistry(root);
  // Fonts are read from slot 0, the slot that Vhost_BindSlot0 binds.
  return registry != nullptr ? registry->slotOps[0].fontSet : nullptr;
}
void* RootCreateFont(ControlRoot* root, const FontDescription* request) {
  ControlRegistry* registry = View_GetRootRegistry(root);
  // The font comes from the port registered for slot 0. Without a registry, a port or its findFont
  // the answer is null, and the caller has to do without the font.
  GdiPort* port = registry != nullptr ? registry->ownerTables[0] : nullptr;
  if (port == nullptr || port->findFont == nullptr) return nullptr;
  // The port takes the description as a word holding its address, so `request` has to stay valid
  // for the length of the call.
  return port->findFont(static_cast<OsWindow>(reinterpret_cast<uintptr_t>(RootHostView(root))),
                        reinterpret_cast<intptr_t>(request), 0, 0, 0);
}
// The player's fonts live as long as its font table.
void RootReleaseFont(ControlRoot*, void*) {}

const SurfaceRootOps kRootOps = {
    .manager = RootManager,
    .displayFormat = RootDisplayFormat,
    .textHook = RootTextHook,
    .minTextSize = RootMinTextSize,
    .hostView = RootHostView,
    .fontTable = RootFontTable,
    .createFont = RootCreateFont,
    .releaseFont = RootReleaseFont,
};

// Treats a missing holder and an empty one alike, so the calls that go through it do nothing
// before the registry is made or after it is freed.
ControlRegistry* Held(ControlRegistry** holder) { return holder != nullptr ? *holder : nullptr; }

}  // namespace

const SurfaceHostOps* Vhost_BuiltinSurfaceOps() { return &kBuiltinSurfaceOps; }
const SurfaceRootOps* Vhost_SurfaceRootOps() { return &kRootOps; }

// ---- Registry ----

int32_t Vhost_CreateRegistry(ControlRegistry** holder, BrowserInstance* browser) {
  // Vhost_CreateRoot makes the same call, so a driver that creates a root without a registry of
  // the player's still has its toolkit calls in place.
  Vhost_InstallHostCalls();
  // The player's frames open their opacity groups on the view roots (drivers that draw through a
  // table of their own keep theirs).
  Gfx_SetFrameOpacityHost(Vhost_FrameOpacityHost());
  // Zeroed memory matters: the text hook starts as null, and Vhost_FreeRegistry later compares it
  // with the global one.
  auto* glue = static_cast<VhostRegistryGlue*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(VhostRegistryGlue))));
  if (glue == nullptr) {
    *holder = nullptr;
    return 0;
  }
  *holder = &glue->registry;
  // The holder already points at the registry while it is being initialised. On failure the block
  // is released as plain memory, without View_FreeControlRegistry, and the holder is emptied so
  // that Held answers null.
  if (!View_InitControlRegistry(&glue->registry, browser, holder)) {
    Mem_Free(glue);
    *holder = nullptr;
    return 0;
  }
  return 1;
}

void Vhost_FreeRegistry(ControlRegistry** holder) {
  ControlRegistry* registry = Held(holder);
  if (registry == nullptr) return;
  // The global hook is dropped only if it is the one this registry set; a different hook set since
  // through another registry stays. The comparison reads the glue, so it must come before the
  // block is freed.
  if (RegistryGlue(registry)->textHook == g_textHook) g_textHook = nullptr;
  View_FreeControlRegistry(registry);
  // Frees the whole glue block, whose address is that of its first member. The toolkit's own
  // teardown must have run by now, since it still works on the registry.
  Mem_Free(RegistryGlue(registry));
  *holder = nullptr;
}

GdiTextHook Vhost_GetTextHook(const ControlRegistry* registry) {
  // Answers the hook stored with this registry, which can differ from g_textHook once another
  // registry has set its own.
  return registry != nullptr ? reinterpret_cast<const VhostRegistryGlue*>(registry)->textHook : nullptr;
}

// ---- Roots ----

VhostRootGlue* Vhost_RootGlue(ControlRoot* root) {
  auto* glue = reinterpret_cast<VhostRootGlue*>(root);
  // The magic word tells a live root of the view host from others: Vhost_CreateRoot sets it once
  // the root is initialised and Vhost_FreeRoot clears it. Callers take null to mean that there is
  // no glue to use. The cast needs `root` to be the first member of VhostRootGlue.
  return glue != nullptr && glue->magic == VHOST_ROOT_MAGIC ? glue : nullptr;
}

void Vhost_SetDrawingSuppressed(ControlRoot* root, int32_t on) {
  // Any nonzero value is stored as 1. A root without glue is left alone.
  if (VhostRootGlue* glue = Vhost_RootGlue(root)) glue->drawingSuppressed = on != 0 ? 1 : 0;
}

// Builds in stages: the zeroed block, a registry of its own if the browser has none, the control
// root, then the surface manager. Failure in the first three undoes what was done, leaves *out
// null and returns 0; failure of the last still gives a usable root.
int32_t Vhost_CreateRoot(ControlRoot** out, WindowRecord* window, BrowserInstance* owner) {
  *out = nullptr;
  Vhost_InstallHostCalls();
  auto* glue = static_cast<VhostRootGlue*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(VhostRootGlue))));
  if (glue == nullptr) return 0;
  // A browser that has no registry yet (a driver without the player's start-up) gets one kept with
  // the root, so that the window's controls still have their classes.
  ControlRegistry** kept = owner != nullptr ? owner->controlRegistry : nullptr;
  // Both a missing holder and a holder that is still empty count as having no registry. A root
  // without an owner gets none.
  if (owner != nullptr && (kept == nullptr || *kept == nullptr)) {
    // The toolkit wants the address of a pointer to the registry, so the pointer is kept in the
    // block too. Both die with the root, and the block must not move while it is in use.
    glue->ownHolder = &glue->ownRegistry;
    if (!View_InitControlRegistry(&glue->ownRegistry, owner, &glue->ownHolder)) {
      // The browser's field is put back here as well, or it could be left pointing into the block
      // freed on the next line.
      owner->controlRegistry = kept;
      Mem_Free(glue);
      return 0;
    }
    // Set only after the registry is initialised, because the flag decides whether
    // View_FreeControlRegistry is run on it.
    glue->hasOwnRegistry = 1;
  }
  const bool made = View_InitControlRoot(&glue->root, owner, window);
  // Put back only when the root has been built, and whether or not that worked. The browser must
  // not keep a pointer to a registry that lives and dies with this one root.
  if (owner != nullptr) owner->controlRegistry = kept;
  if (!made) {
    // Vhost_FreeRoot cannot do this clean-up: the magic is not set yet, so it would take the root
    // for a foreign one and free nothing.
    if (glue->hasOwnRegistry != 0) View_FreeControlRegistry(&glue->ownRegistry);
    Mem_Free(glue);
    return 0;
  }
  // Has to precede Surf_InitManager, which is given only the root: RootManager finds the manager's
  // storage through Vhost_RootGlue, and that answers null without the magic.
  glue->magic = VHOST_ROOT_MAGIC;
  glue->surfacesReady = Surf_InitManager(&glue->root);
  if (glue->surfacesReady == 0) {
    // No offscreen surfaces: opacity groups are not opened, drawing goes to the window.
    glue->surfaces = SurfaceManager{};
  }
  *out = &glue->root;
  return 1;
}

void Vhost_FreeRoot(ControlRoot** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  VhostRootGlue* glue = Vhost_RootGlue(*holder);
  // A root without the magic is neither freed nor cleared from the holder.
  if (glue == nullptr) return;
  // The surface manager goes first, while the root it was started on is still whole. It is skipped
  // when it never started.
  if (glue->surfacesReady != 0) Surf_ShutdownManager(&glue->root);
  View_FreeControlRoot(&glue->root);
  // The root's own registry outlives the root's controls, whose classes it holds, so it is freed
  // after them.
  if (glue->hasOwnRegistry != 0) View_FreeControlRegistry(&glue->ownRegistry);
  // Cleared only now, because the teardown calls above may still reach the glue through
  // RootManager.
  glue->magic = 0;
  Mem_Free(glue);
  *holder = nullptr;
}

void Vhost_FitRootToWindow(ControlRoot* root) { View_FitRootToHost(root); }
void Vhost_RelayoutRoot(ControlRoot* root) { View_RelayoutActive(root); }

// Marks part of a frame, or all of its content when `rect` is null, as needing paint. The area
// goes from the frame view's coordinates to the host's and then to those of the root's active
// control, which takes the invalidation.
void Vhost_InvalidateFrameArea(ControlRoot* root, FrameRecord* frame, const Rect* rect) {
  if (root == nullptr || frame == nullptr) return;
  CtlHandle frameView = reinterpret_cast<CtlHandle>(frame->hostViewContext);
  CtlHandle target = View_GetActiveControl(root);
  if (frameView == nullptr || target == nullptr) return;
  Rect area;
  if (rect != nullptr) {
    area = *rect;
  } else {
    Ctl_GetContentRect(frameView, &area);
  }
  Rect outer;
  Ctl_GetRect(frameView, &outer);
  // The area is in the frame view's own coordinates, so it is cut against a box at 0, 0 rather
  // than at the view's position. In a view of 300 by 200, {250, 150, 100, 100} becomes {250, 150,
  // 50, 50}; an area wholly outside ends the call.
  Rect local{0, 0, outer.width, outer.height};
  if (Gfx_RectIntersect(&area, &local, &area) == 0) return;
  Vhost_ToHost(frameView, &area);
  Rect inTarget = area;
  Vhost_FromHost(target, &inTarget);
  Vhost_InvalidateRect(reinterpret_cast<intptr_t>(target), &inTarget);
  WindowRecord* window = frame->window;
  // A window that paints itself gets the area marked but does not wake the browser.
  if (window != nullptr && (static_cast<uint32_t>(window->flags) & VIEW_WINDOW_SELF_PAINTING) != 0) return;
  // Wakes the browser only if something is left to paint, since the invalidation may have added no
  // dirty area.
  if (View_HasDirtyRects(root) != 0) CTL_BROWSER_CALL(wake, Ctl_GetBrowser(target));
}

void Vhost_PaintRoot(ControlRoot* root) {
  if (root != nullptr) View_PaintDirty(root);
}

// ---- Settings ----

void Vhost_ClearSettings(ControlRegistrySettings* record) { View_ClearSettings(record); }
void Vhost_SetSetting11(ControlRegistrySettings* record, intptr_t value) {
  // The value and its `present` mark are set together; the mark tells a setting of 0 from one that
  // was not given.
  record->values[CTL_SET_SCROLLBAR_SIZE] = value;
  record->present[CTL_SET_SCROLLBAR_SIZE] = 1;
}
void Vhost_SetSetting12(ControlRegistrySettings* record, intptr_t value) {
  record->values[CTL_SET_INNER_SCROLLBAR_SIZE] = value;
  record->present[CTL_SET_INNER_SCROLLBAR_SIZE] = 1;
}
void Vhost_ApplySettings(ControlRegistry** holder, const ControlRegistrySettings* record) {
  // Settings applied before the registry exists are dropped, not kept for later.
  if (ControlRegistry* registry = Held(holder)) View_ApplySettings(registry, record);
}
void Vhost_FreeSettings(ControlRegistrySettings* record) { View_FreeSettings(record); }

// ---- Host callbacks ----

void Vhost_SetBeginTextEdit(ControlRegistry** holder, CtlControlHook hook, intptr_t context) {
  // As with the other hook setters here, a hook given before Vhost_CreateRegistry has filled the
  // holder is lost, so the registry must come first.
  if (ControlRegistry* registry = Held(holder)) View_SetBeginEditHook(registry, hook, context);
}
void Vhost_SetEndTextEdit(ControlRegistry** holder, CtlControlHook hook, intptr_t context) {
  if (ControlRegistry* registry = Held(holder)) View_SetEndEditHook(registry, hook, context);
}
void Vhost_SetBeginFileChoice(ControlRegistry** holder, CtlControlHook hook, intptr_t context) {
  // The toolkit has no file hooks by name: choosing a file is the activation of a control, so
  // these two go to its activate hooks.
  if (ControlRegistry* registry = Held(holder)) View_SetBeginActivateHook(registry, hook, context);
}
void Vhost_SetEndFileChoice(ControlRegistry** holder, CtlControlHook hook, intptr_t context) {
  if (ControlRegistry* registry = Held(holder)) View_SetEndActivateHook(registry, hook, context);
}
void Vhost_SetNavigationHook(ControlRegistry* registry, CtlActiveStateHook hook, intptr_t context) {
  if (registry != nullptr) View_SetActiveStateHook(registry, hook, context);
}
void Vhost_GetNavigationHook(ControlRegistry* registry, CtlActiveStateHook* hook, intptr_t* context) {
  *hook = nullptr;
  *context = 0;
  // Without a registry the caller gets the null hook and zero context stored above, so it can save
  // and restore the pair without a check of its own.
  if (registry != nullptr) View_GetActiveStateHook(registry, hook, context);
}
void Vhost_SetTextHook(ControlRegistry** holder, GdiTextHook hook) {
  ControlRegistry* registry = Held(holder);
  if (registry == nullptr) return;
  // Stored twice on purpose: with the registry, for Vhost_GetTextHook and the check in
  // Vhost_FreeRegistry, and globally for RootTextHookCall, which is not told the registry. The
  // last hook set, through whichever registry, is the one that draws.
  RegistryGlue(registry)->textHook = hook;
  g_textHook = hook;
}

// ---- Control queries ----

intptr_t Vhost_GetNativeHandle(CtlHandle control) { return control != nullptr ? Ctl_GetHostWindow(control) : 0; }

FrameRecord* Vhost_GetShownFrame(CtlHandle view) {
  // View_GetShownFrame is asked only once the handle is known to be a view and of the content
  // class; any other control answers null.
  return view != nullptr && View_IsView(view) != 0 && Ctl_GetClassIndex(view) == CTL_CLASS_CONTENT_VIEW
             ? View_GetShownFrame(view)
             : nullptr;
}

FrameRecord* Vhost_GetParentFrame(CtlHandle control) {
  // Looks at the direct parent only. A control nested deeper, whose parent is not a content view,
  // answers null.
  return control != nullptr ? Vhost_GetShownFrame(Ctl_GetParent(control)) : nullptr;
}

void Vhost_GetControlSettings(CtlHandle control, HostControlInfo* record) {
  if (control != nullptr) Ctl_GetSettings(control, record);
}

void Vhost_GetControlRect(CtlHandle control, Rect* out) {
  *out = Rect{};
  if (control == nullptr) return;
  Ctl_GetRect(control, out);
  CtlHandle parent = Ctl_GetParent(control);
  // A parent without a window of its own gives no origin the host knows, so the rectangle is moved
  // to host coordinates. Under a parent that has a window it stays relative to that parent.
  if (parent != nullptr && Ctl_GetHostWindow(parent) == 0) Vhost_ToHost(parent, out);
}

void Vhost_GetControlPosition(CtlHandle control, int32_t* x, int32_t* y) {
  Rect r;
  Vhost_GetControlRect(control, &r);
  *x = r.x;
  *y = r.y;
}

void Vhost_GetFocusState(ControlRoot** holder, intptr_t out[3]) {
  // The answer is {focused view, focused control, focus flags}, all 0 without a root. The flags
  // also stay 0 when a view has the focus but no control does.
  out[0] = out[1] = out[2] = 0;
  ControlRoot* root = holder != nullptr ? *holder : nullptr;
  if (root == nullptr) return;
  CtlHandle control = View_GetFocusedControl(root);
  out[0] = reinterpret_cast<intptr_t>(View_GetFocusedView(root));
  out[1] = reinterpret_cast<intptr_t>(control);
  if (control != nullptr) out[2] = Ctl_GetFocusFlags(control, 0);
}

void Vhost_AskControlHook(CtlHandle control) {
  if (control == nullptr) return;
  ControlRegistry* registry = Ctl_GetRegistry(control);
  if (registry == nullptr || registry->hooks.controlChanged == nullptr) return;
  FrameRecord* frame = Vhost_GetParentFrame(control);
  // The frame keeps its view as a plain word. The hook needs the window of that view, so a control
  // whose parent shows no frame, or whose view has no window, is passed over in silence.
  CtlHandle view = frame != nullptr ? reinterpret_cast<CtlHandle>(frame->hostViewContext) : nullptr;
  const intptr_t window = view != nullptr ? Ctl_GetHostWindow(view) : 0;
  if (window == 0) return;
  ControlRoot* root = Ctl_GetRoot(control);
  registry->hooks.controlChanged(reinterpret_cast<intptr_t>(root->owner), window, control,
                                 registry->hookContexts[CTL_HOOK_CONTROL_CHANGED]);
}

// Commits the control's value (its deactivation hands the value to the engine) and repaints it.
void Vhost_CommitControl(CtlHandle control) {
  if (control == nullptr) return;
  // An inactive control has no edit to hand over and is only repainted. Invalidating comes before
  // the update, so that the update has an area to paint.
  if (Vhost_IsControlActive(control) != 0) Ctl_Deactivate(control, 1);
  Ctl_Invalidate(control);
  Ctl_UpdateView(control);
}

void Vhost_ShowPointer(ControlRoot* root, int32_t on) {
  if (root != nullptr) View_ShowPointer(root, on);
}
void Vhost_MovePointer(ControlRoot* root, int32_t x, int32_t y) {
  if (root != nullptr) View_MovePointer(root, x, y);
}
void Vhost_SetPointerShapeId(ControlRoot* root, int32_t shape) {
  if (root != nullptr) View_SetPointerShape(root, shape);
}

uint8_t* Vhost_LockSurfaceRect(MemHandle surface, const Rect* rect, PixelCursor* lock) {
  if (surface == nullptr) return nullptr;
  auto* record = static_cast<SurfaceHandle*>(Mem_Lock(surface));
  uint8_t* bits = Surf_LockRect(record->surface, rect, lock);
  // The handle stays locked only on success. A caller that gets null must not call
  // Vhost_UnlockSurface, as there is no lock left to undo.
  if (bits == nullptr) Mem_Unlock(surface);
  return bits;
}
void Vhost_UnlockSurface(MemHandle surface, PixelCursor* lock) {
  if (surface == nullptr) return;
  // Reads the block directly because the handle is still locked from Vhost_LockSurfaceRect;
  // another Mem_Lock would need an unlock of its own. The record lies in that block, so the pixels
  // are released before the handle.
  auto* record = static_cast<SurfaceHandle*>(surface->block);
  Surf_Unlock(record->surface, lock);
  Mem_Unlock(surface);
}

int32_t Vhost_InitTargetHandle(InputTarget* descriptor, FrameRecord* frame) {
  return Gfx_InitTargetHandle(descriptor, frame);
}
void Vhost_ReleaseControl(CtlHandle control) { Ctl_Release(control); }

// ---- The browser's view-host calls ----

int32_t Vhost_CreateControlRoot(void** glue, WindowRecord* window) {
  ControlRoot* root = nullptr;
  // The window's browser becomes the root's owner. On failure *glue is not written.
  if (Vhost_CreateRoot(&root, window, window->browser) == 0) return 0;
  *glue = root;
  return 1;
}

void Vhost_ReleaseControlRoot(void** glue) {
  if (glue == nullptr) return;
  ControlRoot* root = static_cast<ControlRoot*>(*glue);
  // Works on a local copy because the engine's slot is a void pointer; the slot itself is emptied
  // afterwards in any case.
  Vhost_FreeRoot(&root);
  *glue = nullptr;
}

intptr_t Vhost_CreateViewControl(intptr_t contextParent, WindowRecord* window, int32_t slot) {
  return Vhost_CreateWindowView(contextParent, window, slot);
}

intptr_t Vhost_CreateContentControl(intptr_t keyParent, intptr_t viewControl) {
  return Vhost_CreateFrameContainer(keyParent, viewControl);
}

void Vhost_FlushControlRoot(void* controlGlue) {
  // `controlGlue` is the address of the slot that Vhost_CreateControlRoot filled, not the root
  // itself, hence the extra step. The slot may be empty.
  if (controlGlue != nullptr) Vhost_PaintRoot(*static_cast<ControlRoot**>(controlGlue));
}

int32_t Vhost_HasPendingPaint(void* controlGlue) {
  ControlRoot* root = controlGlue != nullptr ? *static_cast<ControlRoot**>(controlGlue) : nullptr;
  return root != nullptr && View_HasDirtyRects(root) != 0 ? 1 : 0;
}

void Vhost_SetClipRectDirect(WindowRecord* window, intptr_t context, const Rect* rect) {
  CtlHandle view = reinterpret_cast<CtlHandle>(context);
  if (window == nullptr || view == nullptr || rect == nullptr) return;
  VhostRootGlue* glue = Vhost_RootGlue(Ctl_GetRoot(view));
  // The clip goes to the target the root is painting on, or to target 0 when the view's root has
  // no glue.
  Vhost_SetClipInHost(view, glue != nullptr ? glue->paintTarget : 0, rect);
}

// The root is pinned by nothing: its records are fixed blocks. The calls stay as brackets for the
// engine's window code.
void Vhost_Lock(void* /*controlGlue*/) {}
void Vhost_Unlock(void* /*controlGlue*/) {}

// The engine's frame queries go to the view's host query slot; the player answers them trivially.
int32_t Vhost_FrameQuery(void* controlGlue, intptr_t hostViewContext, intptr_t a, intptr_t b, intptr_t* inOut) {
  if (controlGlue == nullptr || hostViewContext == 0 || inOut == nullptr) return 0;
  return static_cast<int32_t>(Vhost_HostQuery(hostViewContext, a, b));
}
void Vhost_FrameNotify(void* controlGlue, intptr_t hostViewContext, intptr_t a, intptr_t* inOut) {
  if (controlGlue == nullptr || hostViewContext == 0) return;
  // The word is handed on by value, so nothing comes back through `inOut`.
  Vhost_HostNotify(hostViewContext, a, *inOut);
}
