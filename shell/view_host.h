// The player's view host: what the engine's views draw, clip, scroll and route input through.
//
// The control registry keeps two tables per view slot, ViewHostOps (graphics/frame_view.h, 66
// words) and ViewHostOps2 (paint/controls/view_host.h, 17 words). Vhost_FillViewOps builds them from
// the registered drawing port (shell/gdi_port.h): a few words are copied from the port, the rest
// are the bodies below, which take the view control first, find the native window that shows it
// (its own, or that of the nearest ancestor view that has one: its host view), bring rectangles
// into that window's coordinates, apply the root's zoom and clip and then call the port, or, while
// an opacity group is open, draw into the group's capture surface through the slot's
// SurfaceHostOps. After drawing they repeat the call on the root's mirror surfaces and mark the
// root's overlays (the open pop-up list and the on-screen pointer) where the drawing touched them.
//
// The port has one slot more than ViewHostOps (its drawSurface, slot 24): from there on a body that
// forwards uses the port's named member, never a shifted index.
//
// A window's control root is made by Vhost_CreateRoot inside a VhostRootGlue, which adds the
// root's offscreen-surface manager and the drawing-suppressed switch. Engine (UI) thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/frame_view.h"
#include "graphics/rect.h"
#include "graphics/surface.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/view_host.h"
#include "shell/gdi_port.h"

struct BrowserInstance;
struct FrameRecord;
struct WindowRecord;

// ---- Tables ------------------------------------------------------------------------------------

// ViewHostOps slots that are copied, fixed or answered by the host rather than by a body.
enum : int32_t {
  VHOST_SLOT_COPIED_LAST = 6,        // slots 0-6 are the port's words 0-6
  VHOST_SLOT_FONT_SET = 7,
  VHOST_SLOT_OPTIONAL_8 = 8,         // the port's word 8; the engine skips it when 0
  VHOST_SLOT_RELEASE_FONT = 10,
  VHOST_SLOT_COPIED_27 = 27,         // the port's word 28
  VHOST_SLOT_COPIED_28 = 28,         // the port's word 29
  VHOST_SLOT_ANSWER_0 = 42,
  VHOST_SLOT_ZERO = 63,
};
// The port words that ViewHostOps slots 27 and 28 copy.
enum : int32_t { GDIPORT_WORD_FOR_VHOST_27 = 28, GDIPORT_WORD_FOR_VHOST_28 = 29 };

// ViewHostOps2 words.
enum : int32_t {
  VHOST2_VIEW_OPS = 0,
  VHOST2_FONT_SET = 1,
  VHOST2_CREATE_CHILD_VIEW = 2,
  VHOST2_MOVE_CHILD_VIEW = 3,
  VHOST2_SHOW_CHILD_VIEW = 4,
  VHOST2_SIZE_CHILD_VIEW = 5,
  VHOST2_RELEASE_CHILD_VIEW = 6,
  VHOST2_FOCUS_CHILD_VIEW = 7,
  VHOST2_FIND_FONT = 8,
  VHOST2_RELEASE_FONT = 9,
  VHOST2_DRAW_TEXT_IN_ROOT = 10,
  VHOST2_FILL_RECT_IN_ROOT = 11,
  VHOST2_DRAW_IMAGE_IN_ROOT = 12,
  VHOST2_INVALIDATE_IN_ROOT = 13,
  VHOST2_UPDATE_IN_ROOT = 14,
  VHOST2_COMPANION_15 = 15,          // the companion's word 15
  VHOST2_COMPANION_16 = 16,          // the companion's word 16
  VHOST2_WORD_COUNT = 17,
};

// The offscreen surfaces of opacity groups: 12 operations on surface handles. The built-in table
// (Vhost_BuiltinSurfaceOps) makes them with the graphics surface manager of the view's root;
// createSurface then takes the view control, a host's own table the view's native window.
struct SurfaceHostOps {
  MemHandle (*createSurface)(intptr_t owner, int32_t w, int32_t h);  // transparent; 0 on failure
  void (*destroySurface)(MemHandle surface);
  void (*drawText)(MemHandle surface, intptr_t font, const char* text, int32_t length, intptr_t style, int32_t x,
                   int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t extra);
  void (*fillRect)(MemHandle surface, const Rect* rect, uint32_t colour);
  void (*drawBitmap)(MemHandle surface, Bitmap* bitmap, const Rect* rect, int32_t srcX, int32_t srcY);
  void (*blendSurface)(MemHandle destination, MemHandle source, const Rect* rect, int32_t srcX, int32_t srcY,
                       int32_t alpha);
  void (*tileBitmap)(MemHandle surface, Bitmap* bitmap, const Rect* rect, int32_t offsetX, int32_t offsetY,
                     int32_t repeatX, int32_t repeatY);
  void (*drawBorder)(MemHandle surface, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                     const int32_t styles[4]);
  void (*getClip)(MemHandle surface, Rect* out);
  void (*setClip)(MemHandle surface, const Rect* rect);
  void (*drawOutline)(MemHandle surface, const Rect* rect, int32_t width);  // opaque black
  void (*drawMarker)(MemHandle surface, intptr_t font, int32_t kind, const Rect* rect, uint32_t colour);
};
constexpr int32_t SURFACE_HOST_SLOT_COUNT = 12;
static_assert(sizeof(SurfaceHostOps) == SURFACE_HOST_SLOT_COUNT * sizeof(void*), "one pointer per slot");
const SurfaceHostOps* Vhost_BuiltinSurfaceOps();

// Stores the three registration words of view slot 0; a null surface table stores the built-in one.
void Vhost_RegisterPort(ControlRegistry** holder, GdiPort* port, GdiPort2* port2, const SurfaceHostOps* surfaceOps);
// Fills view slot 0's tables and hands them to the browser.
void Vhost_BindSlot0(ControlRegistry** holder);
// Clears both tables, copies the port's words 0-6, then fills every other word in one pass.
void Vhost_FillViewOps(ViewHostOps* ops, ViewHostOps2* ops2, GdiPort* port, GdiPort2* port2);
void Vhost_ClearOps2(ViewHostOps2* ops2);
// Installs the view host's calls into the control toolkit and the surface manager's root ops;
// Vhost_CreateRegistry does it, tests and drivers that build roots by hand call it too.
void Vhost_InstallHostCalls();
const SurfaceRootOps* Vhost_SurfaceRootOps();

// ---- Registry, roots and settings --------------------------------------------------------------

// A window's control root with what the view host keeps beside it. The root comes first: the
// window's glue word names the root, and a root made here is found back from its address.
struct VhostRootGlue {
  ControlRoot root;
  uint32_t magic;               // VHOST_ROOT_MAGIC while the glue is live
  uint32_t drawingSuppressed;   // non-zero: the bodies change no window or capture pixels
  SurfaceManager surfaces;      // the root's offscreen surfaces (captures and mirrors)
  int32_t surfacesReady;        // the manager was initialised
  intptr_t paintTarget;         // the target of the open painting bracket, 0 outside one
  ControlRegistry ownRegistry;  // for a window whose browser has no registry yet
  ControlRegistry* ownHolder;
  int32_t hasOwnRegistry;
};
constexpr uint32_t VHOST_ROOT_MAGIC = 0x56484f53;
// The glue of a root made by Vhost_CreateRoot, null for any other root.
VhostRootGlue* Vhost_RootGlue(ControlRoot* root);
void Vhost_SetDrawingSuppressed(ControlRoot* root, int32_t on);

// The registry with the callbacks the registry record has no field for.
struct VhostRegistryGlue {
  ControlRegistry registry;  // first: the holder's word names it
  GdiTextHook textHook;      // the text renderer of offscreen bitmaps
};
// 1, or 0 with the holder cleared.
int32_t Vhost_CreateRegistry(ControlRegistry** holder, BrowserInstance* browser);
void Vhost_FreeRegistry(ControlRegistry** holder);
GdiTextHook Vhost_GetTextHook(const ControlRegistry* registry);

// 1 with *out the new root, or 0 with *out cleared.
int32_t Vhost_CreateRoot(ControlRoot** out, WindowRecord* window, BrowserInstance* owner);
void Vhost_FreeRoot(ControlRoot** holder);
void Vhost_FitRootToWindow(ControlRoot* root);
void Vhost_RelayoutRoot(ControlRoot* root);
void Vhost_InvalidateFrameArea(ControlRoot* root, FrameRecord* frame, const Rect* rect);
void Vhost_PaintRoot(ControlRoot* root);
// 1 while a window's root (by the window's glue word) holds invalidated areas not yet painted.
int32_t Vhost_HasPendingPaint(void* controlGlue);

// The registry settings record: 14 values followed by their 14 given-marks.
void Vhost_ClearSettings(ControlRegistrySettings* record);
void Vhost_SetSetting11(ControlRegistrySettings* record, intptr_t value);
void Vhost_SetSetting12(ControlRegistrySettings* record, intptr_t value);
void Vhost_ApplySettings(ControlRegistry** holder, const ControlRegistrySettings* record);
void Vhost_FreeSettings(ControlRegistrySettings* record);

// Host callbacks.
void Vhost_SetBeginTextEdit(ControlRegistry** holder, CtlControlHook hook, intptr_t context);
void Vhost_SetEndTextEdit(ControlRegistry** holder, CtlControlHook hook, intptr_t context);
void Vhost_SetBeginFileChoice(ControlRegistry** holder, CtlControlHook hook, intptr_t context);
void Vhost_SetEndFileChoice(ControlRegistry** holder, CtlControlHook hook, intptr_t context);
void Vhost_SetNavigationHook(ControlRegistry* registry, CtlActiveStateHook hook, intptr_t context);
void Vhost_GetNavigationHook(ControlRegistry* registry, CtlActiveStateHook* hook, intptr_t* context);
void Vhost_SetTextHook(ControlRegistry** holder, GdiTextHook hook);

// Control queries.
intptr_t Vhost_GetNativeHandle(CtlHandle control);
FrameRecord* Vhost_GetShownFrame(CtlHandle view);
FrameRecord* Vhost_GetParentFrame(CtlHandle control);
void Vhost_GetControlSettings(CtlHandle control, HostControlInfo* record);
void Vhost_GetControlPosition(CtlHandle control, int32_t* x, int32_t* y);
void Vhost_GetControlRect(CtlHandle control, Rect* out);
// {focused view, focused control, the focused control's class focus flags or 0}.
void Vhost_GetFocusState(ControlRoot** holder, intptr_t out[3]);
void Vhost_AskControlHook(CtlHandle control);
void Vhost_CommitControl(CtlHandle control);
void Vhost_ShowPointer(ControlRoot* root, int32_t on);
void Vhost_MovePointer(ControlRoot* root, int32_t x, int32_t y);
void Vhost_SetPointerShapeId(ControlRoot* root, int32_t shape);
uint8_t* Vhost_LockSurfaceRect(MemHandle surface, const Rect* rect, PixelCursor* lock);
void Vhost_UnlockSurface(MemHandle surface, PixelCursor* lock);
int32_t Vhost_InitTargetHandle(InputTarget* descriptor, FrameRecord* frame);
void Vhost_ReleaseControl(CtlHandle control);

// The browser's view-host calls (BrowserViewHostCalls of browser/frame_services.h, installed by
// shell/install/): a window's control root and its two controls (0 when refused), the flush of its
// pending control updates, the direct clip, the lock brackets, and the frame queries and
// notifications, which go to the view's host query and notify slots.
int32_t Vhost_CreateControlRoot(void** glue, WindowRecord* window);
void Vhost_ReleaseControlRoot(void** glue);
intptr_t Vhost_CreateViewControl(intptr_t contextParent, WindowRecord* window, int32_t slot);
intptr_t Vhost_CreateContentControl(intptr_t keyParent, intptr_t viewControl);
void Vhost_FlushControlRoot(void* controlGlue);
void Vhost_SetClipRectDirect(WindowRecord* window, intptr_t context, const Rect* rect);
void Vhost_Lock(void* controlGlue);
void Vhost_Unlock(void* controlGlue);
int32_t Vhost_FrameQuery(void* controlGlue, intptr_t hostViewContext, intptr_t a, intptr_t b, intptr_t* inOut);
void Vhost_FrameNotify(void* controlGlue, intptr_t hostViewContext, intptr_t a, intptr_t* inOut);

// ---- Drawing, clipping and painting ------------------------------------------------------------

// The opacity group's record (a movable block, one per open group).
struct CaptureRecord {
  MemHandle surface;        // the capture surface, made through SurfaceHostOps slot 0
  intptr_t previousTarget;  // the drawing target before the group opened
  uint32_t previousFlag;    // the root's opacity-group flag before the group opened
  Rect rect;                // the group's rectangle in view coordinates
  int32_t originX;          // the capture's top-left in window coordinates, zoomed
  int32_t originY;
};

// The window a view draws into (its own or its host view's), 0 for none; the host view itself.
intptr_t Vhost_WindowOf(CtlHandle view);
CtlHandle Vhost_HostViewOf(CtlHandle view);
// A rectangle or point of the view in its window's coordinates and back (unchanged for a view that
// has its own window).
void Vhost_ToHost(CtlHandle view, Rect* rect);
void Vhost_FromHost(CtlHandle view, Rect* rect);
// Marks the overlays the host rectangle touches within the current clip.
void Vhost_ClipToView(CtlHandle view, intptr_t target, const Rect* hostRect);

intptr_t Vhost_ForwardToOwner(intptr_t view, const void* description, intptr_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t Vhost_GetFontMetrics(intptr_t view, intptr_t font, FrameFontMetrics* out);
const int16_t* Vhost_FontQuery(intptr_t view, intptr_t font, intptr_t a, intptr_t b);
int32_t Vhost_MeasureText(intptr_t view, intptr_t font, const char* text, int32_t length, int32_t charset);
intptr_t Vhost_GetMarkerMetrics(intptr_t view, intptr_t target, int32_t kind, int32_t* w, int32_t* h, int32_t* offset);
intptr_t Vhost_HostQuery(intptr_t view, intptr_t a, intptr_t b);
intptr_t Vhost_HostRelease(intptr_t view);

intptr_t Vhost_BeginPaint(intptr_t view, const Rect* rect);
// Closes the window's paint bracket and forgets the saved clip.
intptr_t Vhost_EndPaint(intptr_t view);

intptr_t Vhost_DrawText(intptr_t view, intptr_t target, intptr_t font, const char* text, int32_t length,
                        intptr_t ignored, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                        intptr_t ignored2);
intptr_t Vhost_FillRect(intptr_t view, intptr_t target, const Rect* rect, uint32_t colour);
intptr_t Vhost_DrawImage(intptr_t view, intptr_t target, intptr_t bitmap, const Rect* rect, int32_t srcX,
                         int32_t srcY);
intptr_t Vhost_TileImage(intptr_t view, intptr_t target, intptr_t bitmap, const Rect* rect, int32_t offsetX,
                         int32_t offsetY, int32_t repeatX, int32_t repeatY);
// Blends a surface handle of the slot's SurfaceHostOps onto the view; opacity 0-255.
void Vhost_DrawSurface(intptr_t view, intptr_t target, MemHandle surface, const Rect* rect, int32_t srcX,
                       int32_t srcY, int32_t opacity);
void Vhost_DrawBorderRects(CtlHandle view, intptr_t target, const Rect* outer, const Rect* inner,
                           const uint32_t colours[4], const int32_t styles[4]);
// The drawBorder slot: the ring between rect and rect less the four widths (top, right, bottom,
// left); styles and colours edge by edge.
intptr_t Vhost_DrawBorder(intptr_t view, intptr_t target, const Rect* rect, const int32_t* styles,
                          const uint32_t* colours, const int32_t* widths);
intptr_t Vhost_DrawFocusOutline(intptr_t view, intptr_t target, const Rect* rect, int32_t width);
intptr_t Vhost_DrawMarker(intptr_t view, intptr_t target, intptr_t kind, uint32_t colour, const Rect* rect,
                          const void* font);

intptr_t Vhost_GetClipRect(intptr_t view, intptr_t target, Rect* out);
intptr_t Vhost_SetClipRect(intptr_t view, intptr_t target, const Rect* rect);
// The direct forms take rectangles already in host coordinates. The browser's direct setter
// (Vhost_SetClipRectDirect, window and view control) sets the clip on
// the root's open painting target.
void Vhost_GetClipRectDirect(CtlHandle view, intptr_t target, Rect* out);
void Vhost_SetClipInHost(CtlHandle view, intptr_t target, const Rect* rect);

intptr_t Vhost_InvalidateRect(intptr_t view, const Rect* rect);
intptr_t Vhost_UpdateView(intptr_t view, intptr_t ignored);
intptr_t Vhost_ScrollView(intptr_t view, intptr_t target, const Rect* rect, int32_t dx, int32_t dy);
// The window's pixels scrolled at once: (dx, 0) then (0, dy), each only when not 0.
void Vhost_ScrollWindowArea(CtlHandle view, intptr_t target, const Rect* hostRect, int32_t dx, int32_t dy);

intptr_t Vhost_ShowScrollbars(intptr_t view, intptr_t flags, intptr_t shown);
// The table slot carries three words after the view: (flags, position, total); the page is the
// view's client length along the bar.
intptr_t Vhost_SetScrollbars(intptr_t view, intptr_t flags, intptr_t position, intptr_t page, intptr_t total);
intptr_t Vhost_HostNotify(intptr_t view, intptr_t a, intptr_t b);

intptr_t Vhost_GetViewSize(intptr_t view, int32_t* w, int32_t* h);
intptr_t Vhost_GetClientSize(intptr_t view, int32_t* w, int32_t* h);
intptr_t Vhost_GetScrollbarSizes(intptr_t view, int32_t* vertical, int32_t* horizontal);
intptr_t Vhost_GetViewOffset(intptr_t view, intptr_t other, int32_t* x, int32_t* y, int32_t flags);
void Vhost_GetContentSize(CtlHandle view, int32_t* w, int32_t* h);
void Vhost_GetWindowClientSize(CtlHandle view, int32_t* w, int32_t* h);

// Opacity groups: 1 when a group was opened (the target then names its CaptureRecord).
int32_t Vhost_BeginOpacityGroup(ControlRoot** rootHolder, CtlHandle view, const Rect* rect, int32_t opacity,
                                intptr_t* target);
void Vhost_EndOpacityGroup(ControlRoot** rootHolder, CtlHandle view, int32_t opacity, intptr_t* target);
// The two calls as the frame drawing code's opacity host (graphics/frame_view.h), installed by
// Vhost_CreateRegistry.
const FrameOpacityHost* Vhost_FrameOpacityHost();
// A capture over the view rectangle, 0 when no record or surface can be made.
MemHandle Vhost_CreateCapture(CtlHandle view, const Rect* rect, intptr_t currentTarget);

// Drawing into a capture: rectangles and points moved by minus the capture's origin.
void Vhost_CaptureDrawText(CtlHandle view, intptr_t capture, intptr_t font, const char* text, int32_t length,
                           intptr_t style, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void Vhost_CaptureFillRect(CtlHandle view, intptr_t capture, const Rect* rect, uint32_t colour);
void Vhost_CaptureDrawImage(CtlHandle view, intptr_t capture, Bitmap* bitmap, const Rect* rect, int32_t srcX,
                            int32_t srcY);
void Vhost_CaptureBlend(CtlHandle view, intptr_t capture, MemHandle source, const Rect* rect, int32_t srcX,
                        int32_t srcY, int32_t alpha);
void Vhost_CaptureTile(CtlHandle view, intptr_t capture, Bitmap* bitmap, const Rect* rect, int32_t offsetX,
                       int32_t offsetY, int32_t repeatX, int32_t repeatY);
void Vhost_CaptureBorder(CtlHandle view, intptr_t capture, const Rect* outer, const Rect* inner,
                         const uint32_t colours[4], const int32_t styles[4]);
void Vhost_CaptureGetClip(CtlHandle view, intptr_t capture, Rect* out);
void Vhost_CaptureSetClip(CtlHandle view, intptr_t capture, const Rect* rect);
void Vhost_CaptureOutline(CtlHandle view, intptr_t capture, const Rect* rect, int32_t width);
void Vhost_CaptureMarker(CtlHandle view, intptr_t capture, intptr_t font, int32_t kind, const Rect* rect,
                         uint32_t colour);

// ViewHostOps2's drawing words.
intptr_t Vhost_DrawTextInRoot(intptr_t view, intptr_t target, intptr_t font, const char* text, int32_t length,
                              int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
intptr_t Vhost_FillRectInRoot(intptr_t view, intptr_t target, const Rect* rect, uint32_t colour);
intptr_t Vhost_DrawImageInRoot(intptr_t view, intptr_t target, intptr_t bitmap, const Rect* rect, int32_t srcX,
                               int32_t srcY);
intptr_t Vhost_InvalidateInRoot(intptr_t view, const Rect* rect);
intptr_t Vhost_UpdateInRoot(intptr_t view);

// ---- Controls, subviews and input --------------------------------------------------------------

// Form-control kinds of the engine's request (word 0).
enum : int32_t {
  VHOST_FORM_SELECT = 11,
  VHOST_FORM_OPTION = 12,
  VHOST_FORM_OPTION_GROUP = 13,
  VHOST_FORM_FILE_SIZE_KIND = 14,
};
// The request's words the view host reads.
enum : int32_t {
  VHOST_REQ_KIND = 0,
  VHOST_REQ_VIEW = 3,
  VHOST_REQ_SIZE = 6,
  VHOST_REQ_DISABLED = 13,
  VHOST_REQ_ELEMENT = 15,
  VHOST_REQ_VALUE = 29,
};
constexpr intptr_t VHOST_KEY_TAB = 0x10009;

// The control class a form-control request makes, -1 for none.
int32_t Vhost_ClassForRequest(const HostControlInfo* request);

intptr_t Vhost_CreateWindowView(intptr_t nativeWindow, WindowRecord* window, int32_t slot);
intptr_t Vhost_CreateFrameContainer(intptr_t nativeHandle, intptr_t view);
intptr_t Vhost_BindFrame(intptr_t view, FrameRecord* frame);

intptr_t Vhost_CreateSubview(intptr_t ignored, intptr_t list, intptr_t view, intptr_t flagWord, intptr_t outSubview);
intptr_t Vhost_SetSubviewGrid(intptr_t, intptr_t, intptr_t view, intptr_t grid, intptr_t, intptr_t children);
intptr_t Vhost_ClearSubviewGrid(intptr_t, intptr_t, intptr_t view);
intptr_t Vhost_ReleaseSubviews(intptr_t a, intptr_t b);
intptr_t Vhost_PresentSubview(intptr_t, intptr_t container, intptr_t previous, intptr_t, intptr_t frame,
                              intptr_t subview, intptr_t on);
intptr_t Vhost_CreateFramePair(intptr_t, intptr_t, intptr_t view, intptr_t outContainer, intptr_t outInner,
                               intptr_t);
intptr_t Vhost_ReleaseFramePair(intptr_t container, intptr_t inner);
intptr_t Vhost_ShowSubview(intptr_t, intptr_t subview, intptr_t target, intptr_t show);
intptr_t Vhost_MoveSubview(intptr_t, intptr_t subview, intptr_t x, intptr_t y);
intptr_t Vhost_ResizeSubview(intptr_t, intptr_t subview, intptr_t w, intptr_t h);

CtlHandle Vhost_CreateChildView(CtlHandle parent, int32_t w, int32_t h, FrameRecord* frame, intptr_t item,
                                intptr_t* outRecord);
void Vhost_MoveChildView(CtlHandle parent, CtlHandle child, int32_t x, int32_t y);
void Vhost_SizeChildView(CtlHandle view, CtlHandle child, int32_t w, int32_t h);
void Vhost_ShowChildView(CtlHandle parent, intptr_t target, CtlHandle child, int32_t show);
void Vhost_ReleaseChildView(CtlHandle child);
void Vhost_FocusChildView(CtlHandle view, CtlHandle child);

// A control of the class in the request view's root, given the request's disabled flag, value and
// settings; 0 when it cannot be made.
CtlHandle Vhost_NewControlFor(const HostControlInfo* request, int32_t classIndex);
intptr_t Vhost_CreateFormControl(intptr_t request, intptr_t);
intptr_t Vhost_SetControlProperty(intptr_t control, intptr_t property);
intptr_t Vhost_GetControlProperty(intptr_t control, intptr_t property);
intptr_t Vhost_ListAddOption(intptr_t control, intptr_t option, intptr_t position, intptr_t out);
intptr_t Vhost_ListRemoveOption(intptr_t control, intptr_t option, intptr_t, intptr_t);
intptr_t Vhost_ListAddOptionGroup(intptr_t control, intptr_t group, intptr_t position, intptr_t out);
intptr_t Vhost_ListRemoveOptionGroup(intptr_t control, intptr_t group, intptr_t, intptr_t);
intptr_t Vhost_ShowControl(intptr_t, intptr_t, intptr_t control, intptr_t, intptr_t show);
intptr_t Vhost_MoveControl(intptr_t, intptr_t control, intptr_t, intptr_t x, intptr_t y);
// Unlinks the control from the view's children; a control that createFormControl made is then
// released (deactivated and uncaptured first), anything else is only unlinked.
intptr_t Vhost_ReleaseFormControl(intptr_t view, intptr_t control);
int32_t Vhost_IsControlActive(CtlHandle control);
void Vhost_ToggleControlActive(CtlHandle control, int32_t on);

intptr_t Vhost_FocusControl(intptr_t target, intptr_t control);
intptr_t Vhost_MoveFocus(intptr_t, intptr_t fromView, intptr_t toControl, intptr_t, intptr_t toView,
                         intptr_t blurControl);
intptr_t Vhost_SetPointerShape(intptr_t window, intptr_t view, intptr_t shapeRecord);

// Input routing. The target is the descriptor the engine's input entry point was given; its
// window's root is where the focus, hover and hit tests are looked up.
void Vhost_RouteKeyDown(const InputTarget* target, intptr_t key, intptr_t a, intptr_t b, intptr_t c);
void Vhost_RouteKeyUp(const InputTarget* target, intptr_t key, intptr_t a, intptr_t b, intptr_t c);
void Vhost_RoutePointerDown(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b,
                            intptr_t c);
void Vhost_RoutePointerUp(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b,
                          intptr_t c);
void Vhost_RouteClick(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b, intptr_t c);
void Vhost_RouteDoubleClick(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b,
                            intptr_t c);
void Vhost_RouteContextMenu(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b,
                            intptr_t c);
void Vhost_RoutePointerMove(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b,
                            intptr_t c);
// 1 when the point is over a view that is not its own host.
int32_t Vhost_HitTarget(const InputTarget* target, int32_t x, int32_t y, CtlHandle* view, CtlHandle* control);

// ---- The application object's view-host members ----

struct PlayerApp;
// The registry of the player's browser: 1, or 0 with nothing kept.
int32_t App_CreateControlRegistry(PlayerApp* app);
void App_RemoveControlRegistry(PlayerApp* app);
// After the drawing port is filled: the port registered and slot 0 bound, the registry settings,
// the host callbacks, the application object's five table replacements and the text hook.
void App_SetupViewHost(PlayerApp* app);
// The player's edit box (view_host_edit.cpp; the application object installs its begin- and
// end-edit callbacks): while it edits a text
// control, the keys that reach the control are its: printable characters and space are typed,
// backspace deletes, Enter ends a one-line edit (a line feed in a text area), Escape and Tab end it;
// each change is committed to the control at once. 1 when the key was taken; 0 for a control it
// does not edit, and for Enter and Tab after they ended the edit, which then go on to the page.
constexpr int32_t VHOST_EDIT_CAPACITY = 4096;  // bytes of text the box holds
constexpr intptr_t VHOST_EDIT_SHIFT = 1;        // the modifier bit of a shifted key
constexpr intptr_t VHOST_EDIT_KEY_BACKSPACE = 0x10008;
constexpr intptr_t VHOST_EDIT_KEY_ENTER = 0x1000A;
constexpr intptr_t VHOST_EDIT_KEY_ESCAPE = 0x1001B;
constexpr intptr_t VHOST_EDIT_KEY_SPACE = 0x10020;
int32_t Vhost_EditKey(CtlHandle control, intptr_t key, intptr_t character, intptr_t modifiers);
// After Enter ended a one-line edit: 1 with the edited field's own input target for that Enter's
// key down, key press (character 13 or 10) and key up, which go to the page as the field's keys;
// 0 for every other key (which also ends the wait).
int32_t Vhost_EditClosingTarget(int32_t down, intptr_t key, intptr_t character, InputTarget* out);
// The edit box lies over the control it edits: once the control is drawn into the target, the box
// draws the text being edited over the control's content, black on white.
constexpr uint32_t VHOST_EDIT_FILL = 0xFFFFFFFFu;
constexpr uint32_t VHOST_EDIT_TEXT = 0xFF000000u;
void Vhost_PaintEditBox(CtlHandle control, CtlHandle view, intptr_t target);
// The registry's begin-edit hook: a text control's edit begins with its text (1); any other control
// is not taken (0). The end-edit hook: the edit ends, accepted (1).
int32_t Vhost_BeginPlayerEdit(CtlHandle control, intptr_t context);
int32_t Vhost_EndPlayerEdit(CtlHandle control, intptr_t context);
// The text of the control being edited, as the value request (selector 0) answers it: 1 with word 1
// a new handle of the text, word 2 the control's charset and word 3 0; 0 when the control is not
// the one being edited (or no memory).
int32_t Vhost_EditBoxReadText(CtlHandle control, intptr_t* property);
// A value request (word 1 the text handle) for the control being edited: the edit box goes on
// from that text. 1, or 0 when the control is not the one being edited.
int32_t Vhost_EditBoxWriteText(CtlHandle control, const intptr_t* property);
// The bodies that the application object's replacements of slots 44, 45, 50, 51 and 62 call.
struct VhostReplacedSlots {
  VhWord2Op setControlProperty;
  VhWord2Op getControlProperty;
  VhWord5Op showControl;
  VhWord5Op moveControl;
  VhScrollRectOp scrollView;
};
const VhostReplacedSlots* App_GetReplacedSlots();
// The application object's text-entry operations in slots 44, 45, 50, 51 and 62 of view slot 0,
// over the player's edit box (which has no window of its own): a value request (selector 0) of the
// control being edited writes or reads the edit box's text, then the table's own body runs;
// showing, moving and scrolling are the bodies' alone.
intptr_t App_TextEntryRequest(intptr_t control, intptr_t property);
intptr_t App_TextEntryQuery(intptr_t control, intptr_t property);
intptr_t App_TextEntryShow(intptr_t view, intptr_t control, intptr_t show, intptr_t d, intptr_t e);
intptr_t App_TextEntryMove(intptr_t view, intptr_t control, intptr_t c, intptr_t d, intptr_t e);
intptr_t App_TextEntryPlace(intptr_t view, intptr_t target, const Rect* rect, int32_t dx, int32_t dy);
