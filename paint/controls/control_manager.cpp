// The control manager: registry, roots, focus and input routing fields, dirty rectangles and the
// coalesced painting pass, overlays and paint colours.
#include "paint/controls/control_manager.h"

#include "foundation/text/str_handle.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/control_list.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/skin.h"
#include "paint/controls/skin_repository.h"
#include "paint/controls/zoom.h"

namespace {

// Sets up the registry and the window roots, then carries invalidations from views and controls to
// the screen. Invalid areas gather in a root's dirty list; the paint pass applies pending scrolls,
// merges the rectangles and has the browser paint them, while the popup and the pointer keep
// invalid areas of their own and are drawn as overlays. Most of this work is aimed at the active
// control, which is the override when set and the top view otherwise. The registry must be
// initialised before a root, because a root finds it through the address given to the browser.
// Paint colours sit in one record shared by the whole registry, so they must be resolved before a
// control reads them.
typedef int32_t (*ClassModule)(ControlRegistry* registry);

// The class modules in the order that gives the classes their indexes 0 to 12.
constexpr ClassModule kModules[] = {
    Ctl_InitBaseClasses, ContentView_RegisterClass, ViewGroup_RegisterClass, Div_RegisterClass,
    ScrollBar_RegisterClass, Pointer_RegisterClass, Btn_RegisterClass, Chk_RegisterClass,
    TextBox_RegisterClass, Lst_RegisterClass, Drop_RegisterClass, FileSel_RegisterClass,
};

// The values stand in the order of the CTL_SET_ indexes, so a new setting must be added at the
// same place in both.
constexpr intptr_t kDefaultSettings[CTL_SETTING_COUNT] = {
    0, 2, CTL_STYLE_SOLID, 0, static_cast<intptr_t>(0xFFFF0000u), -1, -1, 1, 1, -1, 0, -1, -1, -1,
};

// A union may exceed the summed areas by a quarter plus 400 pixels. Two separate 10x10 rectangles
// sum to 200, and 200 * 5 / 4 + 400 = 650, so they merge while their union covers at most 650
// pixels.
constexpr RectMergeRatio kPaintMerge = {5, 4, 400};

// The cast comes before the multiplication so that the product itself is formed in 64 bits.
int64_t Area(const Rect& rect) { return static_cast<int64_t>(rect.width) * rect.height; }

// Appends to a list of 32 rectangles, collapsing a full list into its union first.
void AppendBounded(Rect* list, int32_t* count, const Rect& rect) {
  // The collapse keeps all invalid area covered at the price of painting more. With 32 entries
  // present, the union goes to entry 0, the new rectangle to entry 1, and the count becomes 2.
  if (*count == CTL_DIRTY_MAX) {
    Rect all = list[0];
    for (int32_t i = 1; i < CTL_DIRTY_MAX; i++) Gfx_RectUnion(&all, &list[i], &all);
    list[0] = all;
    *count = 1;
  }
  list[(*count)++] = rect;
}

// Zeroing the word after the free makes a second call harmless and lets View_ApplySettings store a
// new handle straight away.
void FreeSettingString(ControlRegistry* registry) {
  MemHandle text = reinterpret_cast<MemHandle>(registry->settings[CTL_SET_FILE_BUTTON_LABEL]);
  if (text != nullptr) Mem_FreeHandle(text);
  registry->settings[CTL_SET_FILE_BUTTON_LABEL] = 0;
}

// The repaint view of the pointer: the override when set, else the pointer's parent.
CtlHandle PointerView(ControlRoot* root) {
  return root->override != nullptr ? root->override : Ctl_GetParent(root->pointer);
}

}  // namespace

// ---- Registry ----

bool View_InitControlRegistry(ControlRegistry* registry, BrowserInstance* browser, ControlRegistry** holder) {
  // The whole record is saved so that a failing module leaves the caller's registry exactly as it
  // was.
  const ControlRegistry before = *registry;
  registry->browser = browser;
  for (int32_t slot = 0; slot < CTL_VIEW_SLOTS; slot++) {
    registry->slotOps[slot] = ViewHostOps{};
    registry->slotOps2[slot] = ViewHostOps2{};
  }
  bool baseRan = false;
  for (ClassModule module : kModules) {
    if (module(registry) == 0) {
      // Only the base module owns anything: the class records and the skin store.
      if (baseRan) Ctl_FreeClasses(registry);
      *registry = before;
      return false;
    }
    baseRan = true;
  }
  // The browser learns the holder's address only after all modules have succeeded.
  // View_InitControlRoot asks for this address later.
  CTL_BROWSER_CALL(setRegistryHolder, browser, holder);
  registry->hooks = ControlHostHooks{};
  for (intptr_t& context : registry->hookContexts) context = 0;
  registry->surfaceOption = 0;
  registry->paintColorHook = nullptr;
  registry->paintColorContext = 0;
  // The settings must be zero before the defaults are applied: the null label default runs
  // FreeSettingString, which would otherwise free whatever the uninitialised word held.
  for (intptr_t& setting : registry->settings) setting = 0;
  ControlRegistrySettings defaults;
  for (int32_t i = 0; i < CTL_SETTING_COUNT; i++) {
    defaults.values[i] = kDefaultSettings[i];
    defaults.present[i] = i != CTL_SET_UNUSED3 ? 1 : 0;
  }
  // Defaults take the same path as host settings, so the ownership rule for the label string is
  // kept in one place.
  View_ApplySettings(registry, &defaults);
  return true;
}

void View_FreeControlRegistry(ControlRegistry* registry) {
  FreeSettingString(registry);
  Ctl_FreeClasses(registry);
}

// Fills slot 0 alone. View_BindHostSlot hands these tables on, so they have to be set before that
// slot is bound.
void View_SetHostTables(ControlRegistry* registry, GdiPort* owner, GdiPort2* companion,
                        const SurfaceHostOps* surfaceOps) {
  registry->ownerTables[0] = owner;
  registry->ownerCompanions[0] = companion;
  registry->surfaceOps[0] = surfaceOps;  // null: the view-host layer's own table
}

void View_BindHostSlot(ControlRegistry* registry, int32_t slot) {
  // A slot outside 0 to 2 is ignored, as it would index past the slot arrays.
  if (slot < 0 || slot >= CTL_VIEW_SLOTS) return;
  const ViewHostCalls* calls = View_GetHostCalls();
  if (calls != nullptr && calls->fillViewOps != nullptr)
    calls->fillViewOps(&registry->slotOps[slot], &registry->slotOps2[slot], registry->ownerTables[slot],
                       registry->ownerCompanions[slot]);
  // The browser is given the addresses of the registry's own tables. Without a fillViewOps call
  // they still hold the empty entries from initialisation.
  CTL_BROWSER_CALL(setViewSlot, registry->browser, slot, &registry->slotOps[slot], &registry->slotOps2[slot]);
}

void View_BindDefaultHostSlot(ControlRegistry* registry) { View_BindHostSlot(registry, 0); }

void View_ApplySettings(ControlRegistry* registry, const ControlRegistrySettings* settings) {
  for (int32_t i = 0; i < CTL_SETTING_COUNT; i++) {
    // An absent value leaves the current setting alone, so a caller can change one setting without
    // knowing the others.
    if (settings->present[i] == 0) continue;
    if (i != CTL_SET_FILE_BUTTON_LABEL) {
      registry->settings[i] = settings->values[i];
      continue;
    }
    MemHandle text = reinterpret_cast<MemHandle>(settings->values[i]);
    // A label that is present but null removes the registry's string, unlike an absent one, which
    // keeps it.
    if (text == nullptr) {
      FreeSettingString(registry);
      continue;
    }
    // The caller keeps ownership of its handle. Copying before freeing also keeps the text
    // readable if the caller passed the registry's own handle.
    MemHandle copy = Str_DupHandle(text);
    if (copy == nullptr) continue;  // a failed copy keeps the old one
    FreeSettingString(registry);
    registry->settings[i] = reinterpret_cast<intptr_t>(copy);
  }
}

// With all present flags zero, applying the block changes nothing. A label handle in it is
// overwritten, not freed, so View_FreeSettings has to come first if the block owns one.
void View_ClearSettings(ControlRegistrySettings* settings) { *settings = ControlRegistrySettings{}; }

// Frees the block's own label, which is separate from the registry's copy. The present flag stays
// set, so applying the block afterwards would remove the registry's label.
void View_FreeSettings(ControlRegistrySettings* settings) {
  MemHandle text = reinterpret_cast<MemHandle>(settings->values[CTL_SET_FILE_BUTTON_LABEL]);
  if (text != nullptr) Mem_FreeHandle(text);
  settings->values[CTL_SET_FILE_BUTTON_LABEL] = 0;
}

// Raising the present flag is what makes View_ApplySettings copy the size; until then no registry
// is affected.
void View_SetDefaultScrollbarSize(ControlRegistrySettings* settings, int32_t size) {
  settings->values[CTL_SET_SCROLLBAR_SIZE] = size;
  settings->present[CTL_SET_SCROLLBAR_SIZE] = 1;
}

void View_SetInnerScrollbarSize(ControlRegistrySettings* settings, int32_t size) {
  settings->values[CTL_SET_INNER_SCROLLBAR_SIZE] = size;
  settings->present[CTL_SET_INNER_SCROLLBAR_SIZE] = 1;
}

// The hook and its context live in two places, the hooks record and hookContexts under the
// matching CTL_HOOK_ index, and must change together. The setters below follow the same pattern.
void View_SetBeginEditHook(ControlRegistry* registry, CtlControlHook hook, intptr_t context) {
  registry->hooks.beginEdit = hook;
  registry->hookContexts[CTL_HOOK_BEGIN_EDIT] = context;
}
void View_SetEndEditHook(ControlRegistry* registry, CtlControlHook hook, intptr_t context) {
  registry->hooks.endEdit = hook;
  registry->hookContexts[CTL_HOOK_END_EDIT] = context;
}
void View_SetBeginActivateHook(ControlRegistry* registry, CtlControlHook hook, intptr_t context) {
  registry->hooks.beginActivate = hook;
  registry->hookContexts[CTL_HOOK_BEGIN_ACTIVATE] = context;
}
void View_SetEndActivateHook(ControlRegistry* registry, CtlControlHook hook, intptr_t context) {
  registry->hooks.endActivate = hook;
  registry->hookContexts[CTL_HOOK_END_ACTIVATE] = context;
}
void View_SetActiveStateHook(ControlRegistry* registry, CtlActiveStateHook hook, intptr_t context) {
  registry->hooks.activeState = hook;
  registry->hookContexts[CTL_HOOK_ACTIVE_STATE] = context;
}
// Returns the pair so that a caller can install its own hook and later put the previous one back.
// Both output pointers are written unconditionally.
void View_GetActiveStateHook(ControlRegistry* registry, CtlActiveStateHook* hook, intptr_t* context) {
  *hook = registry->hooks.activeState;
  *context = registry->hookContexts[CTL_HOOK_ACTIVE_STATE];
}
// This context has its own word outside hookContexts. Passing a null hook hands colouring back to
// the class routine in Ctl_ResolvePaintColors.
void View_SetPaintColorHook(ControlRegistry* registry, CtlPaintColorHook hook, intptr_t context) {
  registry->paintColorHook = hook;
  registry->paintColorContext = context;
}
// A root copies the option in View_InitControlRoot, so a change reaches roots initialised
// afterwards and not existing ones.
void View_SetSurfaceOption(ControlRegistry* registry, uint32_t option) { registry->surfaceOption = option; }

// The registry is two steps away, through the host's word. Either step may be null, so callers
// have to be ready for a null answer.
ControlRegistry* View_GetRootRegistry(const ControlRoot* root) {
  return root != nullptr && root->registry != nullptr ? *root->registry : nullptr;
}

// ---- Root ----

bool View_InitControlRoot(ControlRoot* root, BrowserInstance* browser, WindowRecord* window) {
  // Saved for the failure paths below, which release what was built so far and then put the record
  // back.
  const ControlRoot before = *root;
  root->registry = CtlBrowser_Ask(&ControlBrowserOps::getRegistryHolder, static_cast<ControlRegistry**>(nullptr),
                                  browser);
  root->owner = window;
  root->topView = root->focusedControl = root->focusedView = root->override = nullptr;
  root->current = root->previousCurrent = root->popup = root->hovered = root->pointer = nullptr;
  root->hostTarget = 0;
  // The zoom state is set up before anything that can fail, because both failure paths release its
  // fonts.
  View_InitZoom(root);
  root->dirtyCount = root->mergeCount = 0;
  if (List_InitWords(&root->pendingScroll) == 0) {
    View_ReleaseZoomFonts(root);
    *root = before;
    return false;
  }
  CtlHandle pointer = Ctl_New(root, CTL_CLASS_POINTER);
  if (pointer == nullptr) {
    Arena_Destroy(&root->pendingScroll);
    View_ReleaseZoomFonts(root);
    *root = before;
    return false;
  }
  // The root holds this handle until View_FreeControlRoot releases it.
  root->pointer = pointer;
  Ctl_SetLayer(pointer, 3);
  // -1 marks the hotspot as not yet known; View_MovePointer asks the pointer class for it on the
  // first move.
  root->hotspotX = root->hotspotY = -1;
  // State 0 is hidden, the same value View_SetControlShown uses, so a new root shows no pointer
  // until View_ShowPointer is called.
  Ctl_SetStateDeep(pointer, 0);
  ControlRegistry* registry = View_GetRootRegistry(root);
  root->surfaces = ControlSurfaceState{};
  root->surfaces.option = registry != nullptr ? registry->surfaceOption : 0;
  return true;
}

void View_FreeControlRoot(ControlRoot* root) {
  root->surfaces = ControlSurfaceState{};
  // The pointer is the one control made by the root's initialisation and the one released here. It
  // goes while the zoom state and the scroll list still exist.
  Ctl_Release(root->pointer);
  root->pointer = nullptr;
  View_ReleaseZoomFonts(root);
  Arena_Destroy(&root->pendingScroll);
}

void View_SetTopView(ControlRoot* root, CtlHandle view) { root->topView = view; }
CtlHandle View_GetTopView(ControlRoot* root) { return root->topView; }
CtlHandle View_GetActiveControl(ControlRoot* root) { return root->override != nullptr ? root->override : root->topView; }
void View_SetOverride(ControlRoot* root, CtlHandle control) { root->override = control; }
CtlHandle View_GetPointerControl(ControlRoot* root) { return root->pointer; }
CtlHandle View_GetFocusedControl(ControlRoot* root) { return root->focusedControl; }
void View_SetFocusedControl(ControlRoot* root, CtlHandle control) { root->focusedControl = control; }
CtlHandle View_GetFocusedView(ControlRoot* root) { return root->focusedView; }
void View_SetFocusedView(ControlRoot* root, CtlHandle control) { root->focusedView = control; }
CtlHandle View_GetCurrentControl(ControlRoot* root) { return root->current; }
// One level is saved. Pushing B over A and then C over B leaves B as the saved control and forgets
// A.
void View_PushCurrentControl(ControlRoot* root, CtlHandle control) {
  root->previousCurrent = root->current;
  root->current = control;
}
void View_PopCurrentControl(ControlRoot* root) {
  root->current = root->previousCurrent;
  // The saved control is used up, so a second pop without a push leaves no current control.
  root->previousCurrent = nullptr;
}
void View_SetPopup(ControlRoot* root, CtlHandle control) { root->popup = control; }
CtlHandle View_GetPopup(ControlRoot* root) { return root->popup; }
void View_SetHoveredControl(ControlRoot* root, CtlHandle control) { root->hovered = control; }
CtlHandle View_GetHoveredControl(ControlRoot* root) { return root->hovered; }

void View_ClosePopup(ControlRoot* root) {
  // The handle is kept in a local so that the last call does not depend on root->popup staying set
  // while the owner closes its list. A popup without an owner just loses its pressed state.
  CtlHandle popup = root->popup;
  if (popup == nullptr) return;
  CtlHandle owner = Lst_GetOwner(popup);
  if (owner != nullptr) Ctl_ToggleDropDown(owner, 0);
  Lst_SetPressed(popup, 0);
}

// Changes visibility only; the popup stays registered with the root and its owner's drop-down
// state is untouched.
void View_ShowPopup(ControlRoot* root, int32_t on) {
  if (root->popup != nullptr) View_SetControlShown(root->popup, on);
}

void View_ShowPointer(ControlRoot* root, int32_t on) {
  if (root->pointer != nullptr) View_SetControlShown(root->pointer, on);
}

void View_MovePointer(ControlRoot* root, int32_t x, int32_t y) {
  CtlHandle pointer = root->pointer;
  if (pointer == nullptr) return;
  // Asked for once and then kept, until View_SetPointerShape replaces it for another shape.
  if (root->hotspotX == -1) {
    int32_t hx = 0, hy = 0;
    if (Pointer_GetHotspot(pointer, &hx, &hy) != 0) {
      root->hotspotX = hx;
      root->hotspotY = hy;
    }
  }
  Rect old;
  Ctl_GetRect(pointer, &old);
  Rect moved = old;
  // The given point is where the hotspot must land. With hotspot (4, 2) and point (100, 50), the
  // rectangle starts at (96, 48).
  moved.x = x - root->hotspotX;
  moved.y = y - root->hotspotY;
  Rect content;
  Ctl_GetContentRect(pointer, &content);
  // The content rectangle is shifted by the same distance, so its place inside the pointer's
  // rectangle does not change.
  Gfx_RectOffset(&content, moved.x - old.x, moved.y - old.y);
  CtlHandle view = Ctl_IsShown(pointer) != 0 ? PointerView(root) : nullptr;
  // The old place is invalidated before the move and the new one after it, then one update covers
  // both. A hidden pointer just gets its new geometry.
  if (view != nullptr) ViewHost_InvalidateRect(view, &old);
  Ctl_SetRect(pointer, &moved);
  Ctl_SetContentRect(pointer, &content);
  if (view != nullptr) {
    ViewHost_InvalidateRect(view, &moved);
    ViewHost_UpdateView(view);
  }
}

void View_SetPointerShape(ControlRoot* root, int32_t shape) {
  CtlHandle pointer = root->pointer;
  // A negative shape or the shape already in use is ignored, which avoids a needless repaint.
  if (pointer == nullptr || shape < 0 || shape == Ctl_GetDataWord0(pointer)) return;
  Ctl_SetDataWord0(pointer, shape);
  int32_t hx = 0, hy = 0;
  // Read after the shape word is stored, so the answer belongs to the new shape. The pointer's
  // rectangle is adjusted to it on the next View_MovePointer.
  if (Pointer_GetHotspot(pointer, &hx, &hy) != 0) {
    root->hotspotX = hx;
    root->hotspotY = hy;
  }
  if (Ctl_IsShown(pointer) != 0) {
    Ctl_Invalidate(pointer);
    CtlHandle parent = Ctl_GetParent(pointer);
    if (parent != nullptr) ViewHost_UpdateView(parent);
  }
}

void View_SetHostTarget(ControlRoot* root, uint32_t word) { root->hostTarget = word; }
uint32_t View_GetHostTarget(ControlRoot* root) { return root->hostTarget; }

// ---- Geometry and painting ----

void View_FitRootToHost(ControlRoot* root) {
  CtlHandle top = root->topView;
  if (top == nullptr) return;
  int32_t width, height;
  // The size comes from the host's view, and the popup is closed before that size is applied to
  // the top view.
  ViewHost_GetViewSize(top, &width, &height);
  View_ClosePopup(root);
  Ctl_SetSize(top, width, height);
  if (root->override != nullptr) {
    Ctl_SetSize(root->override, width, height);
    // The override takes over the top view's content extent as well, so it covers the same
    // scrollable area. The two locals are reused and no longer hold the view size from here on.
    ViewHost_GetContentExtent(top, &width, &height);
    View_SetContentExtent(root->override, width, height);
  }
}

// Runs the content geometry again with the size the active control already has.
void View_RelayoutActive(ControlRoot* root) {
  CtlHandle active = View_GetActiveControl(root);
  if (active == nullptr) return;
  Rect rect;
  Ctl_GetRect(active, &rect);
  View_UpdateContentGeometry(active, rect.width, rect.height);
}

Rect* View_AddDirtyRect(ControlRoot* root, const Rect* rect) {
  // The copy matters when the caller passes an entry of root->dirty: collapsing a full list
  // overwrites entry 0 before the append reads the rectangle.
  const Rect copy = *rect;
  AppendBounded(root->dirty, &root->dirtyCount, copy);
  // The address points into the root's list, so it is good until the list is next changed or
  // painted.
  return &root->dirty[root->dirtyCount - 1];
}

int32_t View_HasDirtyRects(ControlRoot* root) { return root->dirtyCount > 0 ? 1 : 0; }

bool View_ShouldMergeRects(const Rect* a, const Rect* b, const RectMergeRatio* ratio) {
  // 64-bit areas: rectangles of a few ten thousand pixels a side already overflow 32 bits.
  Rect both;
  Gfx_RectUnion(a, b, &both);
  Rect overlap;
  const int64_t shared = Gfx_RectIntersect(a, b, &overlap) != 0 ? Area(overlap) : 0;
  const int64_t united = Area(both);
  // The overlap is already counted twice in the two areas and is added once more, which favours
  // merging overlapping pairs. Two 10x10 rectangles shifted by 5 give 100 + 100 + 50 = 250 against
  // a union of 150.
  const int64_t sum = Area(*a) + Area(*b) + shared;
  if (ratio == nullptr || ratio->denominator == 0) return sum >= united;
  // Multiplying before dividing keeps the fraction, since 5 / 4 alone would be 1 in integers.
  return sum * ratio->numerator / ratio->denominator + ratio->slack >= united;
}

void View_PaintDirty(ControlRoot* root) {
  // Pending scrolls alone do not start a pass; they wait until there is a dirty rectangle.
  if (root == nullptr || root->dirtyCount == 0) return;
  CtlHandle target = View_GetActiveControl(root);
  if (target == nullptr) return;
  Rect bounds;
  Ctl_GetRect(target, &bounds);
  const intptr_t context = ViewHost_SetOriginAndClip(target, &bounds);
  // Without a drawing context nothing is cleared, so the rectangles and scrolls remain for the
  // next attempt. Once a context exists, the function runs through to ViewHost_EndPaint.
  if (context == 0) return;
  // Pending scrolls first, so that the rectangles below paint over moved pixels.
  for (int32_t i = 0; i < root->pendingScroll.count; i++) {
    CtlHandle view = CtlList_Get(&root->pendingScroll, i);
    if (view == nullptr) continue;
    Rect visible;
    View_GetContentRect(view, &visible);
    // The clip confines the moved pixels to the view's own content area.
    ViewHost_SetClipRect(view, context, &visible);
    View_ApplyPendingScroll(view, context);
  }
  Arena_PoolReset(&root->pendingScroll);
  // Coalesce: each rectangle swallows every merge entry it should merge with, restarting the scan
  // after each swallow, and is appended when none is left.
  root->mergeCount = 0;
  for (int32_t i = 0; i < root->dirtyCount; i++) {
    // Each dirty rectangle adds at most one merge entry, so the merge array, which has the same 32
    // places, cannot overflow.
    Rect current = root->dirty[i];
    int32_t j = 0;
    while (j < root->mergeCount) {
      if (View_ShouldMergeRects(&current, &root->merge[j], &kPaintMerge)) {
        Gfx_RectUnion(&current, &root->merge[j], &current);
        for (int32_t k = j + 1; k < root->mergeCount; k++) root->merge[k - 1] = root->merge[k];
        root->mergeCount--;
        // The union is larger than before and may now merge with entries that were already passed
        // over, so the scan starts again. Each restart follows a removal, so the loop ends.
        j = 0;
      } else {
        j++;
      }
    }
    root->merge[root->mergeCount++] = current;
  }
  ControlRegistry* registry = View_GetRootRegistry(root);
  BrowserInstance* browser = registry != nullptr ? registry->browser : nullptr;
  FrameRecord* frame = View_GetShownFrame(target);
  for (int32_t i = 0; i < root->mergeCount; i++) {
    // A local copy is handed out because root->merge is scratch space that View_ScrollDirtyRects
    // also writes.
    const Rect area = root->merge[i];
    ViewHost_SetClipRect(target, context, &area);
    CTL_BROWSER_CALL(paintFrameRect, browser, frame, context, &area);
  }
  root->dirtyCount = root->mergeCount = 0;
  ViewHost_EndPaint(target, context);
}

// Keeps the dirty list true after pixels have moved. With area (0, 10, 100, 100) scrolled by dy =
// -5, a dirty (0, 0, 10, 30) becomes the moved part (0, 5, 10, 20), if the content rectangle holds
// it, and the part left in place (0, 0, 10, 10).
void View_ScrollDirtyRects(ControlRoot* root, CtlHandle control, const Rect* area, int32_t dx, int32_t dy) {
  if (root->dirtyCount == 0) return;
  // Copied first because the caller's rectangle may lie in one of the lists rewritten below.
  const Rect scrolled = *area;
  Rect content;
  Ctl_GetContentRect(control, &content);
  root->mergeCount = 0;
  // The parts inside the area move with the pixels.
  for (int32_t i = 0; i < root->dirtyCount; i++) {
    Rect inside;
    if (Gfx_RectIntersect(&root->dirty[i], &scrolled, &inside) == 0) continue;
    Gfx_RectOffset(&inside, dx, dy);
    // What was scrolled out of the content rectangle is dropped, as it is no longer visible there.
    if (Gfx_RectIntersect(&inside, &content, &inside) != 0) AppendBounded(root->merge, &root->mergeCount, inside);
  }
  // The parts outside stay; a split rectangle's slot takes the last entry, examined in turn.
  int32_t i = 0;
  while (i < root->dirtyCount) {
    if (Gfx_RectIntersect(&root->dirty[i], &scrolled, nullptr) == 0) {
      i++;
      continue;
    }
    Rect pieces[4];
    // Up to four pieces surround the scrolled area; a rectangle wholly inside it leaves none and
    // simply disappears from its slot.
    const int32_t count = Gfx_RectSubtract(&root->dirty[i], &scrolled, pieces);
    for (int32_t p = 0; p < count; p++) AppendBounded(root->merge, &root->mergeCount, pieces[p]);
    root->dirty[i] = root->dirty[root->dirtyCount - 1];
    root->dirtyCount--;
  }
  // The results return only after the loop has ended. Added earlier, a moved part lying inside the
  // area would be cut out a second time.
  for (int32_t m = 0; m < root->mergeCount; m++) View_AddDirtyRect(root, &root->merge[m]);
  root->mergeCount = 0;
}

ArenaHandle View_AddPendingScroll(ControlRoot* root, CtlHandle control) {
  // A view is listed once however often it scrolls between paints, so View_PaintDirty applies its
  // pending scroll once.
  const ArenaHandle found = CtlList_Find(&root->pendingScroll, control);
  if (found != 0) return found;
  return List_InsertWordBefore(&root->pendingScroll, 0, reinterpret_cast<intptr_t>(control));
}

void View_InvalidateControlRect(CtlHandle control, CtlHandle view, const Rect* rect) {
  if (control == nullptr || Ctl_IsShown(control) == 0) return;
  // While the view paints this very control, its invalidations are ignored; otherwise painting
  // would mark the control for painting again. View_PaintOverlayControl sets this state.
  if (view != nullptr && View_GetPaintingChild(view) == control) return;
  Rect own;
  Ctl_GetRect(control, &own);
  Rect client = own;
  CtlHandle parent = Ctl_GetParent(control);
  // The incoming rectangle is in client coordinates, so the control's own rectangle is converted
  // before the two are compared. Without a parent it is used as it is.
  if (parent != nullptr) View_ControlRectToClient(parent, &own, &client);
  Rect overlap;
  if (Gfx_RectIntersect(&client, rect, &overlap) == 0) return;
  Ctl_AddInvalidRect(control, &overlap);
  // The flag is what View_PaintOverlayControl checks; the rectangle alone would not get the
  // control painted.
  Ctl_SetPendingPaint(control, 1);
}

void View_InvalidateRootRect(ControlRoot* root, CtlHandle view, const Rect* rect) {
  if (root->popup != nullptr) View_InvalidateControlRect(root->popup, view, rect);
  if (root->pointer != nullptr) View_InvalidateControlRect(root->pointer, view, rect);
}

void View_InvalidateFrameRect(ControlRoot* root, FrameRecord* frame, const Rect* rect) {
  // The area is cut to the frame's own view but invalidated on the active control, through which
  // the window is painted. A null rectangle means the view's whole content area.
  CtlHandle view = CtlBrowser_Ask(&ControlBrowserOps::frameView, static_cast<CtlHandle>(nullptr), frame);
  CtlHandle active = View_GetActiveControl(root);
  if (view == nullptr || active == nullptr) return;
  Rect area;
  if (rect != nullptr)
    area = *rect;
  else
    View_GetContentRect(view, &area);
  Rect content;
  Ctl_GetContentRect(view, &content);
  Rect inside;
  if (Gfx_RectIntersect(&area, &content, &inside) != 0) ViewHost_InvalidateRect(active, &inside);
  WindowRecord* window = CtlBrowser_Ask(&ControlBrowserOps::frameWindow, static_cast<WindowRecord*>(nullptr), frame);
  const uint32_t flags = CtlBrowser_Ask(&ControlBrowserOps::windowFlags, 0u, window);
  // A window that paints itself needs no wake-up. For others the browser is woken only if dirty
  // rectangles are waiting. Flags that cannot be had count as 0, so such a window is treated as
  // one of the others.
  if ((flags & VIEW_WINDOW_SELF_PAINTING) == 0 && View_HasDirtyRects(root) != 0) {
    ControlRegistry* registry = View_GetRootRegistry(root);
    CTL_BROWSER_CALL(wake, registry != nullptr ? registry->browser : nullptr);
  }
}

void View_PaintOverlays(ControlRoot* root, intptr_t context) {
  // The popup is painted first so that the pointer ends up on top of it.
  if (root->popup != nullptr) View_PaintOverlayControl(root->popup, context);
  if (root->pointer != nullptr) View_PaintOverlayControl(root->pointer, context);
}

void View_PaintOverlayControl(CtlHandle control, intptr_t context) {
  if (Ctl_IsShown(control) == 0 || Ctl_IsPendingPaint(control) == 0) return;
  ControlRoot* root = Ctl_GetRoot(control);
  CtlHandle active = View_GetActiveControl(root);
  Rect invalid;
  // The area is fetched into a local before the control's invalid state is touched, because it
  // serves as the clip below.
  Ctl_GetInvalidRect(control, &invalid);
  Ctl_AddInvalidRect(control, nullptr);
  if (active != nullptr) {
    Rect saved;
    // The caller's clip is saved and put back, so overlay painting does not narrow what is drawn
    // afterwards in the same context.
    ViewHost_GetClipRect(active, context, &saved);
    ViewHost_SetClipRect(active, context, &invalid);
    // Marks the control as being painted for the length of the call, which makes
    // View_InvalidateControlRect skip it.
    View_SetPaintingChild(active, control);
    Ctl_Paint(active, context, control);
    View_SetPaintingChild(active, nullptr);
    ViewHost_SetClipRect(active, context, &saved);
  }
  // Cleared even when no active control exists to paint through.
  Ctl_SetPendingPaint(control, 0);
}

void View_SetControlShown(CtlHandle control, int32_t on) {
  // Any non-zero value is reduced to 1 so that the comparison with the current state works.
  const int32_t want = on != 0 ? 1 : 0;
  if (Ctl_IsShown(control) == want) return;
  Ctl_SetStateDeep(control, want);
  if (want != 0) {
    Ctl_Invalidate(control);
    // Showing marks the control for the overlay pass and does not draw here.
    Ctl_SetPendingPaint(control, 1);
    return;
  }
  // A hidden control must not be painted later, so its flag is dropped, and the active control
  // repaints the area it covered.
  Ctl_SetPendingPaint(control, 0);
  CtlHandle active = View_GetActiveControl(Ctl_GetRoot(control));
  if (active == nullptr) return;
  Rect own, client;
  Ctl_GetRect(control, &own);
  client = own;
  CtlHandle parent = Ctl_GetParent(control);
  if (parent != nullptr) View_ControlRectToClient(parent, &own, &client);
  View_RepaintRect(active, &client);
}

// ---- Paint colours ----

void Ctl_ResolvePaintColors(CtlHandle control, int32_t mode, int32_t state, const SkinImage* skin,
                            CtlColorRoutine routine) {
  // The record stays locked until the end because the request points at the two colours inside it.
  // A hook or routine must not keep that address after returning.
  ControlRecord* record = static_cast<ControlRecord*>(Mem_Lock(control));
  ControlRegistry* registry = View_GetRootRegistry(record->root);
  PaintColorRequest request{.skinGroup = record->cls->skinGroup,
                            .state = state,
                            .mode = mode,
                            .ownColours = &record->textColour,  // text colour, then background colour
                            .skinColour = 0};
  // The skin colour stays 0 unless a skin of kind 1 is painted in mode 2.
  if (mode == 2 && skin != nullptr && Skin_GetKind(skin) == 1) request.skinColour = Skin_GetCentreColor(skin);
  if (registry != nullptr) {
    // The hook replaces the class routine altogether. When neither is set, the shared colours keep
    // the values of the previous resolve.
    if (registry->paintColorHook != nullptr)
      registry->paintColorHook(control, &registry->paintColors, &request, registry->paintColorContext);
    else if (routine != nullptr)
      routine(control, &registry->paintColors, &request);
  }
  Mem_Unlock(control);
}

// The control serves just to find the registry. The answer is the colour from the latest
// Ctl_ResolvePaintColors, whichever control that was for, so resolve first. The registry must
// exist, as it is not tested here or in the getters below.
uint32_t Ctl_GetTextColor(CtlHandle control) { return Ctl_GetRegistry(control)->paintColors.text; }
uint32_t Ctl_GetFillColor(CtlHandle control) { return Ctl_GetRegistry(control)->paintColors.background; }
void Ctl_GetBorderColors(CtlHandle control, uint32_t out[4]) {
  const ControlPaintColors& colours = Ctl_GetRegistry(control)->paintColors;
  for (int32_t i = 0; i < 4; i++) out[i] = colours.border[i];
}
// Points at the shared record itself, so the contents change with the next resolve; copy what must
// last longer.
const ControlPaintColors* Ctl_GetPaintColors(CtlHandle control) { return &Ctl_GetRegistry(control)->paintColors; }
