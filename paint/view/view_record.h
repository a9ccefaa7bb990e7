// A frame's viewport onto its laid-out document.
//
// Every frame carries one ViewRecord. The view owns the frame's LayoutContext, knows the client area
// the host gives the frame, decides which scroll bars are shown (elastic, fixed on or fixed off per
// axis, from the root's overflow policy and the owner's scroll defaults), keeps the scroll position
// and the document size, runs one layout step per frame step and paints rectangles of the frame on
// request through the painter (painter/painter.h).
//
// The view sits below the browser: frames and windows are opaque here. What the view needs of a
// frame beyond what the control toolkit's ControlBrowserOps already reports (flags, window, top
// frame), it asks through ViewFrameOps, which the browser installs. Without ops a frame answers
// zeros. Engine thread only.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "layout/layout_context.h"
#include "layout/style_group.h"

struct FrameRecord;
struct WindowRecord;
struct InputEvent;
struct ViewReplacedItem;
struct ViewFocusOutlines;
struct LoadHandle;

// One per browser, shared by every view of the browser.
constexpr uint32_t VIEW_SETTING_NO_FRAGMENT_FOCUS = 0x1;  // do not focus the element a fragment names
constexpr uint32_t VIEW_SETTING_TRANSPARENT_TOP = 0x10;   // a window's top frame paints no background
struct ViewSettings {
  uint32_t flags;       // VIEW_SETTING_*
  int32_t layoutWidth;  // fixed line-wrapping width; 0 or less: none
};

// ViewRecord flags.
constexpr uint32_t VIEW_LAID_OUT = 0x1;
constexpr uint32_t VIEW_H_ALWAYS = 0x2;   // keep the horizontal bar even when the document fits
constexpr uint32_t VIEW_H_NEVER = 0x4;    // no horizontal bar; with VIEW_H_ALWAYS: no horizontal scrolling
constexpr uint32_t VIEW_V_ALWAYS = 0x8;
constexpr uint32_t VIEW_V_NEVER = 0x10;
constexpr uint32_t VIEW_DEFAULT_BITS = 0x1E;
constexpr uint32_t VIEW_H_DEFAULTS = VIEW_H_ALWAYS | VIEW_H_NEVER;
constexpr uint32_t VIEW_V_DEFAULTS = VIEW_V_ALWAYS | VIEW_V_NEVER;
constexpr uint32_t VIEW_H_POLICY_MASK = 0x60;  // none 0, auto 32, scroll 64, hidden 96
constexpr uint32_t VIEW_H_AUTO = 0x20;
constexpr uint32_t VIEW_H_SCROLL = 0x40;
constexpr uint32_t VIEW_H_HIDDEN = 0x60;
constexpr uint32_t VIEW_V_POLICY_MASK = 0x180;  // none 0, auto 128, scroll 256, hidden 384
constexpr uint32_t VIEW_V_AUTO = 0x80;
constexpr uint32_t VIEW_V_SCROLL = 0x100;
constexpr uint32_t VIEW_V_HIDDEN = 0x180;
constexpr uint32_t VIEW_V_SHOWN = 0x200;
constexpr uint32_t VIEW_H_SHOWN = 0x400;
constexpr uint32_t VIEW_FIXED_CHANGED = 0x800;   // the fixed layers changed; no copy-scrolling
constexpr uint32_t VIEW_REPORT_SIZE = 0x1000;    // the next size update reports to the parent
constexpr uint32_t VIEW_SCROLL_ARMED = 0x2000;
constexpr uint32_t VIEW_LAYOUT_PENDING = 0x4000; // the last step did not complete
constexpr uint32_t VIEW_LOAD_SETTLED = 0x8000;
constexpr uint32_t VIEW_REVEALING = 0x10000;
// The view's navigation mode: its focus is a navigation item (a document item that is not an
// element) kept in the view, not the frame's focused element.
constexpr uint32_t VIEW_NAVIGATION_MODE = 0x20000;

// Scroll-bar bits of the host's show call.
constexpr intptr_t VIEW_BAR_VERTICAL = 0x100;
constexpr intptr_t VIEW_BAR_HORIZONTAL = 0x80;

// Style keyword codes of the overflow property.
constexpr int32_t VIEW_KEYWORD_AUTO = 14;
constexpr int32_t VIEW_KEYWORD_SCROLL = 126;
constexpr int32_t VIEW_KEYWORD_HIDDEN = 58;

// A copy of a style group: header and the data of the largest kind.
struct ViewStyleGroupCopy {
  StyleGroup group;
};

struct ViewScrollTarget {  // pendingScroll: {x, y, node}; -1 none
  int32_t x;
  int32_t y;
  intptr_t node;
};
struct ViewFocusTarget {  // focusTarget: {x, y, item}; -1 none
  int32_t x;
  int32_t y;
  intptr_t item;
};

struct ViewRecord {
  ViewSettings* settings;   // the browser's settings
  uint32_t flags;           // VIEW_*
  LayoutContext layout;     // the frame's layout; layout.view points back here
  int32_t layoutWidth;      // host width less the room of an elastic vertical bar
  int32_t layoutHeight;     // likewise for the horizontal bar
  int32_t hostClientWidth;  // the client size the host reports, treated the same way
  int32_t hostClientHeight;
  int32_t vBarWidth;        // the host's vertical bar width; 0 when suppressed for this frame
  int32_t hBarHeight;       // the host's horizontal bar height; 0 when suppressed
  Rect paintRect;           // kept by the painter while it paints
  Rect paintRect2;
  uint32_t background;      // canvas colour: 0 transparent, 0xFFFFFFFF white, or the root's colour
  ViewStyleGroupCopy rootBackground;  // the root element's block-decoration group
  int32_t marginWidth;      // -1: the browser's default page margins
  int32_t marginHeight;
  FrameRecord* frame;       // the owning frame
  int32_t fixedLayerCount;  // layers fixed to the view, kept by the layout
  int32_t documentWidth;
  int32_t documentHeight;
  int32_t scrollX;          // document coordinate at the client area's top-left corner
  int32_t scrollY;
  ViewScrollTarget pendingScroll;
  ViewFocusTarget focusTarget;
  intptr_t revealNode;      // item brought into view after layout; 0 none
  int32_t wrapWidth;        // line-wrapping width handed to the layout
  void* navItem;            // the focused navigation item in navigation mode; null none
};

// What the view asks of its frame, filled by the browser.
struct ViewFrameOps {
  const LayoutConfig* (*layoutConfig)(FrameRecord* frame);
  ViewRecord* (*view)(FrameRecord* frame);
  FrameRecord* (*parent)(FrameRecord* frame);
  // The frame's vertical and horizontal scroll modes and its option word.
  void (*scrollModes)(FrameRecord* frame, int32_t* vertical, int32_t* horizontal);
  uint32_t (*options)(FrameRecord* frame);
  // The browser's default horizontal page margin.
  int32_t (*defaultMarginX)(FrameRecord* frame);
  // 1 when the frame has a focused or previously focused node.
  int32_t (*hasFocusHistory)(FrameRecord* frame);
  // Adds delta to the frame's dispatch depth.
  void (*addDispatchDepth)(FrameRecord* frame, int32_t delta);
  // Refreshes the pending items of the frame's document item store.
  void (*refreshPendingItems)(FrameRecord* frame);
  // The host's repaint of a host-driven window: adds rect (null: all) to the view's dirty list.
  void (*repaintHost)(FrameRecord* frame, const Rect* rect);
  // The frame's visible client rectangle; 0 when an enclosing frame hides it.
  int32_t (*visibleClientRect)(FrameRecord* frame, Rect* out);
  // The parent's item store takes the content size a child frame needs.
  void (*setChildContentSize)(FrameRecord* frame, int32_t width, int32_t height);
  // Frame-tree walk under frame: the next frame after current (null: start), null at the end.
  FrameRecord* (*walkNext)(FrameRecord* frame, FrameRecord* current);
  // A child frame's visible area goes to its sub-resources (empty rect: none) and its document is
  // repainted; visible 1 also updates the items near the area.
  void (*showChildArea)(FrameRecord* child, const Rect* area, int32_t visible);
  // The host's frame paint for another frame.
  void (*paintFrame)(FrameRecord* frame, intptr_t context, const Rect* rect);
  // The frame's minimum text contrast (luminance difference); below 1: colours are kept.
  int32_t (*minTextContrast)(FrameRecord* frame);

  // What the item painters read of the frame's render item store and settings (null: no record,
  // nothing blinks, no focus outlines).
  // The store's flags word (VIEW_ITEMS_BLINK_OFF: the blink phase is off).
  uint32_t (*itemStoreFlags)(FrameRecord* frame);
  // The store record of a replaced item of the kind: 1 with *out filled, 0 without a record.
  int32_t (*replacedItem)(FrameRecord* frame, uint32_t kind, ArenaHandle item, ViewReplacedItem* out);
  // An embedded object's item drawn into the target over the content box.
  void (*paintEmbed)(FrameRecord* frame, intptr_t target, ArenaHandle item, const Rect* content);
  // The document's focus outline settings.
  void (*focusOutlines)(FrameRecord* frame, ViewFocusOutlines* out);

  // What the layout driver reads of the frame's window and load (null: no hold, a load present).
  // The window's layout flags as LAYOUT_WINDOW_* (layout/driver_services.h).
  uint32_t (*layoutWindowFlags)(FrameRecord* frame);
  // 1 when the frame has no current load.
  int32_t (*hasNoLoad)(FrameRecord* frame);

  // Child frames shown in the document's boxes (null: none are sized here).
  // Called when a layout pass has finished: each embedded frame's child view takes the content
  // size its laid-out box came to, and the child's document is laid out again when it changed.
  void (*sizeEmbeddedFrames)(FrameRecord* frame);
  // The embedded frames whose items are flagged changed take their boxes' laid-out size again:
  // those inside a box of the frame's layout (a wrapper whose earlier layout stands), or all for 0.
  void (*updateImageBoxes)(FrameRecord* frame, ArenaHandle within);

  // Marquees (null: a laid-out marquee waits). A marquee box laid out again names its record in
  // the frame's item store: the marquee goes on from where its run has got to, or starts.
  void (*updateMarquee)(FrameRecord* frame, ArenaHandle record);

  // ---- Form-control activation at paint (block of the replaced-item painter) ----
  // The host control of the frame's focused element when the frame takes the window's input (its
  // window's focus frame, inside the active frame when there is one), else 0 (null slot: none).
  // With a control, *hostContext and *viewContext get the window's host context and the frame's
  // host view context, the words of Gfx_FrameActivateView.
  intptr_t (*focusedControl)(FrameRecord* frame, intptr_t* hostContext, intptr_t* viewContext);

  // ---- Scrolling (null slots: the depth stays as it is, nothing is shifted or hidden) ----
  // Sets the frame's dispatch depth to value and answers the depth it had.
  int32_t (*exchangeDispatchDepth)(FrameRecord* frame, int32_t value);
  // Moves the document's host-native controls (form-control windows, child views) by (dx, dy).
  void (*shiftNativeControls)(FrameRecord* frame, int32_t dx, int32_t dy);
  // Hides the host-drawn windows of the document whose boxes left the visible rectangle.
  void (*resetDocument)(FrameRecord* frame);

  // ---- Load-time positioning (null slots: no address, nothing focused or revealed) ----
  // The frame's current load (its address and fragment), null while it shows nothing.
  LoadHandle* (*currentLoad)(FrameRecord* frame);
  // Gives the element (its document node) the focus when it can take it and shows after the scroll:
  // the window's focus change when the frame holds the window's focus, else as the frame's
  // focused node. 1 when focused.
  int32_t (*focusElement)(FrameRecord* frame, ArenaHandle element);
  // Brings the frame's focused item into view: 1 when there is one (the previously focused node is
  // then forgotten), 0 when none.
  int32_t (*revealFocusedItem)(FrameRecord* frame);

  // ---- Text selection (null slot: only the frame's own selection is cleared) ----
  // Makes the frame its window's selecting frame: the selection of the frame that held that role
  // before is cleared, and so is this frame's own, both with repaint.
  void (*setSelectingFrame)(FrameRecord* frame);
};

constexpr uint32_t VIEW_ITEMS_BLINK_OFF = 0x08;

// The store record behind a replaced item. The flags word belongs to the store and stays valid for
// the call that asked.
constexpr uint32_t VIEW_CONTROL_DRAWN = 0x2;
constexpr uint32_t VIEW_CONTROL_ACTIVATE = 0x4;
constexpr uint32_t VIEW_SUBFRAME_DRAWN = 0x8;
struct ViewReplacedItem {
  intptr_t control;        // form control: the host control, 0 none
  intptr_t controlData;
  uint32_t* flags;         // the record's flags word
  FrameRecord* child;      // sub-frame: the child frame, null none
  int32_t childInSlot3;    // 1: the child sits in its window's third frame slot
};

// Focus outline widths by item kind and which kinds draw one.
constexpr uint32_t VIEW_FOCUS_CONTROLS = 0x10;
constexpr uint32_t VIEW_FOCUS_SUBFRAMES = 0x20;
constexpr uint32_t VIEW_FOCUS_EMBEDS = 0x40;
struct ViewFocusOutlines {
  int32_t imageWidth;    // images and canvases
  int32_t embedWidth;
  int32_t controlWidth;
  int32_t subframeWidth;
  uint32_t flags;        // VIEW_FOCUS_*
};
void View_SetFrameOps(const ViewFrameOps* ops);
const ViewFrameOps* View_GetFrameOps();

// Frame flags the view reads.
constexpr uint32_t VIEW_FRAME_DISPLAYED = 0x2;
constexpr uint32_t VIEW_FRAME_FRAMESET = 0x4 | 0x8;
constexpr uint32_t VIEW_FRAME_CHILD = 0x10;
constexpr uint32_t VIEW_FRAME_IGNORE_CLIENT = 0x4000;
// Frame option: no horizontal bar while the layout width covers the client width.
constexpr uint32_t VIEW_OPTION_FIT_WIDTH = 128;
// Frame option: a resize follows a changed wrap width with a new layout.
constexpr uint32_t VIEW_OPTION_FOLLOW_WRAP = 0x2000;
// Window flag: the host paints the window itself.
constexpr uint32_t VIEW_WINDOW_HOST_DRIVEN = 0x200;

void View_InitSettings(ViewSettings* settings);
void View_Init(ViewRecord* view, ViewSettings* settings, FrameRecord* frame);
void View_Destroy(ViewRecord* view);
void View_SetFrameOptions(ViewRecord* view, int32_t marginWidth, int32_t marginHeight, uint32_t defaults);
void View_GetFrameOptions(const ViewRecord* view, int32_t* marginWidth, int32_t* marginHeight, uint32_t* defaults);

int32_t View_GetClientWidth(ViewRecord* view);
int32_t View_GetClientHeight(ViewRecord* view);
void View_GetClientRect(ViewRecord* view, Rect* out);

// ---- Scrolling (view_scroll.cpp) ----
// rect moved by (dx, dy) and kept inside the document: per axis with a non-zero delta the sum is
// taken in 64 bits, a negative one becomes 0 and one past 0x7fffffff becomes 0x7fffffff, then it is
// limited to the document size less the rect's size and raised to 0.
void View_ClampScroll(Rect* rect, int32_t dx, int32_t dy, int32_t documentWidth, int32_t documentHeight);
// The scroll position a scroll by (dx, dy) reaches.
void View_ClampedScrollBy(ViewRecord* view, int32_t dx, int32_t dy, int32_t* x, int32_t* y);
// A document point in client coordinates at the scroll position a scroll by (dx, dy) reaches
// (clamped to the document; (0, 0): the position now).
void View_DocToClient(ViewRecord* view, Point* point, int32_t dx, int32_t dy);
// Scrolls the view by (dx, dy), clamped to the document; 1 when it moved. With repaint, the pixels
// on screen are moved and only the exposed strips painted when the host can (no fixed layers, a
// shift smaller than the client area, bars that stay), else the whole client area is painted.
// A dx is ignored while both horizontal default bits are set, a dy likewise.
int32_t View_ScrollBy(ViewRecord* view, int32_t dx, int32_t dy, int32_t repaint = 1);
// 0 when not laid out or already at (x, y); else View_ScrollBy by the difference.
int32_t View_ScrollTo(ViewRecord* view, int32_t x, int32_t y, int32_t repaint = 1);
// The shift that brings target into visible, per axis: before it the smaller of the two edge
// distances, beyond it the one nearer 0, else 0. The scroll delta is its negation.
void View_ComputeRevealShift(const Rect* target, const Rect* visible, int32_t* dx, int32_t* dy);
// The scroll delta that reveals rect (document coordinates) in the frame's visible client
// rectangle at the scroll position; 0 when the frame is hidden.
int32_t View_ComputeRevealDelta(ViewRecord* view, const Rect* rect, int32_t* dx, int32_t* dy);
// Scrolls by that delta, repainting; 1 when it moved.
int32_t View_ScrollRectIntoView(ViewRecord* view, const Rect* rect);
// The same delta for the frame code's scrolls into view; (0, 0) when the frame is hidden.
void View_ComputeScrollForRect(ViewRecord* view, const Rect* rect, int32_t* dx, int32_t* dy);
void View_ComputeClientSize(ViewRecord* view, int32_t* layoutWidth, int32_t* layoutHeight, int32_t* hostWidth,
                            int32_t* hostHeight, int32_t* vBarWidth, int32_t* hBarHeight, int32_t wrap);
int32_t View_ComputeWrapWidth(ViewRecord* view, int32_t width);
void View_SetOverflow(ViewRecord* view, int32_t horizontal, int32_t vertical);
int32_t View_GetVisibleRect(ViewRecord* view, int32_t margin, Rect* out);

// Scroll bars.
void View_SyncVScrollbar(ViewRecord* view, int32_t hideAllowed);
void View_SyncHScrollbar(ViewRecord* view, int32_t hideAllowed);
void View_UpdateVerticalBar(ViewRecord* view, int32_t hideAllowed);
void View_UpdateHorizontalBar(ViewRecord* view, int32_t hideAllowed);
int32_t View_ScrollbarsStale(ViewRecord* view);
void View_ShowScrollbars(ViewRecord* view, intptr_t bars);
int32_t View_IsVScrollbarSuppressed(ViewRecord* view);
int32_t View_IsHScrollbarSuppressed(ViewRecord* view);

// Layout.
int32_t View_StartLayout(ViewRecord* view);
void View_StopLayout(ViewRecord* view);
int32_t View_Layout(ViewRecord* view);
// When the host changes the frame's size: the elastic bars are hidden and the sizes read again;
// when the layout size or (with VIEW_OPTION_FOLLOW_WRAP) the wrap width changed, the whole document
// is laid out again at the next layout step (embedded frames' child views follow through
// sizeEmbeddedFrames) and the frame invalidated; else (a refresh, or a host client size that
// changed alone) the document size, scroll position, pending scroll, bars and paint are brought up
// to date at once and nothing is laid out again.
void View_Resize(ViewRecord* view);
// The frame code's name for it.
void View_Relayout(ViewRecord* view);

// Paints rect (null: the whole frame) into a drawing context.
void View_Paint(ViewRecord* view, intptr_t context, const Rect* rect);
// A rectangle of the view's client area painted again (nothing for an empty one).
void View_RepaintViewRect(ViewRecord* view, const Rect* rect);
// The rectangle of the item of an element's layout node (in the pointer word) in the frame's
// document item store, with its focus outline, painted again; nothing without an item or rectangle.
void View_RepaintNode(ViewRecord* view, void* node);
// The host's update of an item's area: the rectangle given, in client coordinates (nothing for an
// empty one), or without one the item's own rectangle (View_RepaintNode).
void View_UpdateItemRect(ViewRecord* view, void* item, const Rect* rect);
void View_ReportContentSize(ViewRecord* view);
void View_UpdateChildFrames(ViewRecord* view);
// background = colour when non-zero, else the default of View_Init; keeps a copy of the group.
void View_SetBackground(ViewRecord* view, uint32_t colour, const StyleGroup* decoration);

// Hands an injected input event to the frame's DOM event dispatch.
void View_DispatchFrameInput(ViewRecord* view, const InputEvent* event);

// The frame-level names of the same operations, as the frame code calls them.
// settings is the address of the browser's ViewSettings (0: none).
void View_InitFrameView(ViewRecord* view, FrameRecord* frame, intptr_t settings);
void View_InitBrowserState(ViewSettings* settings);
void View_FreeFrameView(ViewRecord* view);
void View_GetClientSize(ViewRecord* view, int32_t* width, int32_t* height);
int32_t View_IsLaidOut(ViewRecord* view);
// 1 in navigation mode (VIEW_NAVIGATION_MODE), else 0; the focused navigation item, named as the
// frame code names items, which the view only keeps.
int32_t View_NavigationMode(ViewRecord* view);
void* View_GetNavItem(ViewRecord* view);
void View_SetNavItem(ViewRecord* view, void* item);
// The layout node of the document's root element, named in a pointer word as the frame code names
// elements (the target of a document's unload and of the focus moving between frames); null
// while the layout has not started or has no root element yet.
void* View_RootElement(ViewRecord* view);
// 1 when the client size may have changed since it was last computed.
int32_t View_NeedsClientRecheck(ViewRecord* view);
void View_UpdateClientSize(ViewRecord* view);
