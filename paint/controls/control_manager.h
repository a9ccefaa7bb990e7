// The control manager: the home of the engine's control toolkit.
//
// One ControlRegistry per BrowserInstance holds the class table, the three view slots through
// which views reach the host's drawing port, the host's hooks for editing and activation, the
// appearance settings and the paint colours a control is painted with. One ControlRoot per window
// holds the window's top view, the pointer, the focused, current (one-level push), popup and
// hovered controls, the zoom state and the 32 dirty rectangles from which the window is repainted:
// invalidations collect there and View_PaintDirty coalesces them and paints each through the frame
// the window shows, in one painting pass of the host.
//
// Both records are fixed blocks the host allocates and these calls initialise. The browser keeps
// the address of the host's word that holds the registry; a root copies that address, so the
// registry is always reached through it. Engine thread only; hooks are called on that thread.
#pragma once

#include <cstdint>

#include "foundation/containers/handle_list.h"
#include "graphics/rect.h"
#include "paint/controls/control.h"
#include "paint/controls/view_host.h"

struct SkinRepository;

constexpr int32_t CTL_VIEW_SLOTS = 3;
constexpr int32_t CTL_MAX_CLASSES = 16;
constexpr int32_t CTL_SETTING_COUNT = 14;
constexpr int32_t CTL_HOOK_COUNT = 7;
constexpr int32_t CTL_DIRTY_MAX = 32;

// Settings (defaults in brackets).
enum : int32_t {
  CTL_SET_FOCUS_OUTLINE_OFF = 0,   // [0] non-zero: no outline around the focused content view
  CTL_SET_FOCUS_WIDTH = 1,         // [2] outline width, also the inset of a view's focus area
  CTL_SET_FOCUS_STYLE = 2,         // [135 solid]
  CTL_SET_UNUSED3 = 3,             // [0]
  CTL_SET_FOCUS_COLOUR = 4,        // [0xFFFF0000]
  CTL_SET_TEXT_BYTE_CAP = 5,       // [-1]
  CTL_SET_TEXT_CHAR_CAP = 6,       // [-1]
  CTL_SET_LIST_SKIP_GROUPS = 7,    // [1]
  CTL_SET_LIST_SKIP_DISABLED = 8,  // [1]
  CTL_SET_LIST_MAX_LINES = 9,      // [-1]
  CTL_SET_FILE_BUTTON_LABEL = 10,  // [no string] a string handle; the registry keeps its own copy
  CTL_SET_SCROLLBAR_SIZE = 11,     // [-1] -1: the content view class's own thickness
  CTL_SET_INNER_SCROLLBAR_SIZE = 12,  // [-1]
  CTL_SET_UNUSED13 = 13,           // [-1]
};

// What View_ApplySettings takes: a value is copied only when its present flag is non-zero.
struct ControlRegistrySettings {
  intptr_t values[CTL_SETTING_COUNT];
  int32_t present[CTL_SETTING_COUNT];
};

// The colours a control paints with: text, background, four borders (top, right, bottom, left),
// then seven (text, background) pairs for the row states of list-based classes.
struct ControlPaintColors {
  uint32_t text;
  uint32_t background;
  uint32_t border[4];
  uint32_t rows[7][2];
};
static_assert(sizeof(ControlPaintColors) == 20 * sizeof(uint32_t));

// The request a colour routine answers: {skin group, state (0 normal, 1 disabled, 2 focused), mode
// (1 box, 2 skin), the address of the control's two own colours (pinned for the call), skin colour}.
struct PaintColorRequest {
  uint32_t skinGroup;
  int32_t state;
  int32_t mode;
  const uint32_t* ownColours;
  uint32_t skinColour;
};
typedef void (*CtlColorRoutine)(CtlHandle control, ControlPaintColors* colours, const PaintColorRequest* request);
typedef void (*CtlPaintColorHook)(CtlHandle control, ControlPaintColors* colours, const PaintColorRequest* request,
                                  intptr_t context);

// Host hooks; each answers 0 to decline.
typedef int32_t (*CtlControlHook)(CtlHandle control, intptr_t context);                 // hooks 0-3
typedef MemHandle (*CtlValueHook)(CtlHandle control, MemHandle value, intptr_t context);  // hook 4
typedef void (*CtlActiveStateHook)(CtlHandle parent, CtlHandle control, intptr_t context);  // hook 5
typedef void (*CtlChangedHook)(intptr_t windowHostData, intptr_t hostWindow, CtlHandle control,
                               intptr_t context);  // hook 6
enum : int32_t {
  CTL_HOOK_BEGIN_EDIT = 0,
  CTL_HOOK_END_EDIT = 1,
  CTL_HOOK_BEGIN_ACTIVATE = 2,
  CTL_HOOK_END_ACTIVATE = 3,
  CTL_HOOK_VALUE_CHANGE = 4,
  CTL_HOOK_ACTIVE_STATE = 5,
  CTL_HOOK_CONTROL_CHANGED = 6,
};
struct ControlHostHooks {
  CtlControlHook beginEdit;
  CtlControlHook endEdit;
  CtlControlHook beginActivate;
  CtlControlHook endActivate;
  CtlValueHook valueChange;  // set by no operation: its caller skips it while null
  CtlActiveStateHook activeState;
  CtlChangedHook controlChanged;  // set by no operation
};

struct ControlRegistry {
  BrowserInstance* browser;
  ViewHostOps slotOps[CTL_VIEW_SLOTS];     // filled when the slot is bound
  ViewHostOps2 slotOps2[CTL_VIEW_SLOTS];
  GdiPort* ownerTables[CTL_VIEW_SLOTS];    // the drawing port each slot forwards to
  GdiPort2* ownerCompanions[CTL_VIEW_SLOTS];
  const SurfaceHostOps* surfaceOps[CTL_VIEW_SLOTS];  // offscreen drawing; null: the view host's own
  uint32_t classCount;
  ControlClass* classes[CTL_MAX_CLASSES];  // a class's index is its place here
  intptr_t settings[CTL_SETTING_COUNT];
  ControlHostHooks hooks;
  uint32_t surfaceOption;                  // handed to every root's offscreen-surface manager
  CtlPaintColorHook paintColorHook;        // null: the class's colour routine fills the colours
  intptr_t hookContexts[CTL_HOOK_COUNT];
  intptr_t paintColorContext;
  SkinRepository* skins;
  ControlPaintColors paintColors;          // prepared before a control paints
};

// The zoom state of a root (paint/controls/zoom.h owns its meaning).
struct ControlZoomState {
  int32_t perMille;   // 1000: no zoom
  int32_t suspended;  // non-zero while a caller draws in screen coordinates
  int32_t copyUnit;   // a zoomed scroll is a bit copy only for distances that are multiples of it
  HandleList fonts;   // ZoomedFontEntry nodes, one per engine font in use while zoomed
  Rect zoomClip;      // the clip last set while zoomed (unzoomed); empty: none
};

// What a root keeps for its offscreen surfaces: the registry's option and the manager's words.
struct ControlSurfaceState {
  uint32_t option;
  intptr_t words[4];
};

struct ControlRoot {
  ControlRegistry** registry;  // the host's word that holds the registry (the browser's copy)
  WindowRecord* owner;
  CtlHandle topView;           // the window's top content view (set by the host)
  CtlHandle focusedControl;    // a form control or a focusable (kind 5) content view
  CtlHandle focusedView;       // a content view of the other kinds
  CtlHandle override;          // stands in for the top view as the active control when set
  CtlHandle current;           // holds the pointer while a press or an open popup lasts
  CtlHandle previousCurrent;   // saved by the last push
  CtlHandle pointer;           // the on-screen pointer (class 6)
  CtlHandle popup;             // the open popup list
  CtlHandle hovered;           // the control that last got a pointer-enter event
  int32_t hotspotX;            // -1 until the pointer class supplied it
  int32_t hotspotY;
  ControlZoomState zoom;
  HandleList pendingScroll;    // views whose scroll offset changed since the last paint
  Rect dirty[CTL_DIRTY_MAX];   // client coordinates of the top view
  int32_t dirtyCount;
  Rect merge[CTL_DIRTY_MAX];   // scratch while coalescing and scrolling
  int32_t mergeCount;
  uint32_t hostTarget;         // the host's: non-zero while it draws offscreen
  ControlSurfaceState surfaces;
};

// ---- Registry ----
bool View_InitControlRegistry(ControlRegistry* registry, BrowserInstance* browser, ControlRegistry** holder);
void View_FreeControlRegistry(ControlRegistry* registry);
void View_SetHostTables(ControlRegistry* registry, GdiPort* owner, GdiPort2* companion,
                        const SurfaceHostOps* surfaceOps);
void View_BindHostSlot(ControlRegistry* registry, int32_t slot);
void View_BindDefaultHostSlot(ControlRegistry* registry);
void View_ApplySettings(ControlRegistry* registry, const ControlRegistrySettings* settings);
void View_ClearSettings(ControlRegistrySettings* settings);
void View_FreeSettings(ControlRegistrySettings* settings);
void View_SetDefaultScrollbarSize(ControlRegistrySettings* settings, int32_t size);
void View_SetInnerScrollbarSize(ControlRegistrySettings* settings, int32_t size);
void View_SetBeginEditHook(ControlRegistry* registry, CtlControlHook hook, intptr_t context);
void View_SetEndEditHook(ControlRegistry* registry, CtlControlHook hook, intptr_t context);
void View_SetBeginActivateHook(ControlRegistry* registry, CtlControlHook hook, intptr_t context);
void View_SetEndActivateHook(ControlRegistry* registry, CtlControlHook hook, intptr_t context);
void View_SetActiveStateHook(ControlRegistry* registry, CtlActiveStateHook hook, intptr_t context);
void View_GetActiveStateHook(ControlRegistry* registry, CtlActiveStateHook* hook, intptr_t* context);
void View_SetPaintColorHook(ControlRegistry* registry, CtlPaintColorHook hook, intptr_t context);
void View_SetSurfaceOption(ControlRegistry* registry, uint32_t option);
ControlRegistry* View_GetRootRegistry(const ControlRoot* root);

// ---- Root ----
bool View_InitControlRoot(ControlRoot* root, BrowserInstance* browser, WindowRecord* window);
void View_FreeControlRoot(ControlRoot* root);
void View_SetTopView(ControlRoot* root, CtlHandle view);
CtlHandle View_GetTopView(ControlRoot* root);
CtlHandle View_GetActiveControl(ControlRoot* root);
void View_SetOverride(ControlRoot* root, CtlHandle control);
CtlHandle View_GetPointerControl(ControlRoot* root);
CtlHandle View_GetFocusedControl(ControlRoot* root);
void View_SetFocusedControl(ControlRoot* root, CtlHandle control);
CtlHandle View_GetFocusedView(ControlRoot* root);
void View_SetFocusedView(ControlRoot* root, CtlHandle control);
CtlHandle View_GetCurrentControl(ControlRoot* root);
void View_PushCurrentControl(ControlRoot* root, CtlHandle control);
void View_PopCurrentControl(ControlRoot* root);
void View_SetPopup(ControlRoot* root, CtlHandle control);
CtlHandle View_GetPopup(ControlRoot* root);
void View_SetHoveredControl(ControlRoot* root, CtlHandle control);
CtlHandle View_GetHoveredControl(ControlRoot* root);
void View_ClosePopup(ControlRoot* root);
void View_ShowPopup(ControlRoot* root, int32_t on);
void View_ShowPointer(ControlRoot* root, int32_t on);
void View_MovePointer(ControlRoot* root, int32_t x, int32_t y);
void View_SetPointerShape(ControlRoot* root, int32_t shape);
void View_SetHostTarget(ControlRoot* root, uint32_t word);
uint32_t View_GetHostTarget(ControlRoot* root);

// ---- Geometry and painting ----
void View_FitRootToHost(ControlRoot* root);
void View_RelayoutActive(ControlRoot* root);
Rect* View_AddDirtyRect(ControlRoot* root, const Rect* rect);
int32_t View_HasDirtyRects(ControlRoot* root);
// {numerator, denominator, slack}; null: merge when S >= U. Areas are 64-bit.
struct RectMergeRatio {
  int32_t numerator;
  int32_t denominator;
  int32_t slack;
};
bool View_ShouldMergeRects(const Rect* a, const Rect* b, const RectMergeRatio* ratio);
void View_PaintDirty(ControlRoot* root);
void View_ScrollDirtyRects(ControlRoot* root, CtlHandle control, const Rect* area, int32_t dx, int32_t dy);
ArenaHandle View_AddPendingScroll(ControlRoot* root, CtlHandle control);
void View_InvalidateControlRect(CtlHandle control, CtlHandle view, const Rect* rect);
void View_InvalidateRootRect(ControlRoot* root, CtlHandle view, const Rect* rect);
void View_InvalidateFrameRect(ControlRoot* root, FrameRecord* frame, const Rect* rect);
void View_PaintOverlays(ControlRoot* root, intptr_t context);
void View_PaintOverlayControl(CtlHandle control, intptr_t context);
void View_SetControlShown(CtlHandle control, int32_t on);

// ---- Paint colours ----
void Ctl_ResolvePaintColors(CtlHandle control, int32_t mode, int32_t state, const SkinImage* skin,
                            CtlColorRoutine routine);
uint32_t Ctl_GetTextColor(CtlHandle control);
uint32_t Ctl_GetFillColor(CtlHandle control);
void Ctl_GetBorderColors(CtlHandle control, uint32_t out[4]);
const ControlPaintColors* Ctl_GetPaintColors(CtlHandle control);
