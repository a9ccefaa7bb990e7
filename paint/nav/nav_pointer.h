// The virtual pointer: its movement (a snap to the nearest pointer target ahead on the first press
// of a direction key, or a nudge; then a glide that speeds up with the time held), the view
// following it (edge scrolling, innermost frame out), and the pointer input synthesised at it.
//
// Coordinates: window (unzoomed pixels of the window's view, where the pointer lives), frame
// (window minus the frame's rectangle origin), document (frame plus the frame's scroll position)
// and view (window times the root's zoom, per mille: what synthesised input is sent in).
// Engine thread only.
#pragma once

#include <cstdint>

#include "paint/nav/nav_state.h"

// Directions of the held bits (up wins over down, right over left).
enum : int32_t {
  NAV_DIR_NONE = 0,
  NAV_DIR_UP = 1,
  NAV_DIR_DOWN = 2,
  NAV_DIR_LEFT = 3,
  NAV_DIR_RIGHT = 4,
  NAV_DIR_UP_RIGHT = 5,
  NAV_DIR_UP_LEFT = 6,
  NAV_DIR_DOWN_RIGHT = 7,
  NAV_DIR_DOWN_LEFT = 8,
};
int32_t Nav_GetDirection(int32_t bits);

// ---- The pointer ----
// 1, or 0 without a pointer record; any out may be null; class 4 is reported as 0.
int32_t Nav_GetPointer(NavState* nav, WindowRecord* window, int32_t* x, int32_t* y, int32_t* stateClass);
void Nav_ResetPointer(NavState* nav, WindowRecord* window);
void Nav_AdvancePointer(NavState* nav, WindowRecord* window);
// The step of a held key; answers whether the key is repeating.
int32_t Nav_GetStepLength(NavState* nav, WindowRecord* window, int32_t* step);
void Nav_MovePointerTo(NavState* nav, WindowRecord* window, int32_t x, int32_t y);
void Nav_ReportPointer(NavState* nav, WindowRecord* window);
// Report with the given class whether or not anything changed.
void Nav_ReportWithClass(NavState* nav, WindowRecord* window, int32_t stateClass);
void Nav_StopMove(NavState* nav, WindowRecord* window);
void Nav_EndGrab(NavState* nav, WindowRecord* window);
// The rest condition of the actions: a resting pointer would show.
int32_t Nav_CanRest(NavState* nav, WindowRecord* window);

// ---- Synthesised input at the pointer ----
void Nav_PressAtPointer(NavState* nav, WindowRecord* window);
void Nav_ReleaseAtPointer(NavState* nav, WindowRecord* window);
void Nav_ClickAtPointer(NavState* nav, WindowRecord* window);
void Nav_DoubleClickAtPointer(NavState* nav, WindowRecord* window);
void Nav_TripleClickAtPointer(NavState* nav, WindowRecord* window);
void Nav_ContextMenuAtPointer(NavState* nav, WindowRecord* window);

// ---- Targets ----
int32_t Nav_IsTargetItem(const NavItem* item);
// The item's rectangle when it is a target that is shown; 0 otherwise.
int32_t Nav_GetTargetRect(const NavItem* item, Rect* out);
int32_t Nav_FindTargetAt(NavState* nav, WindowRecord* window, FrameRecord** frame, intptr_t* item, int32_t x,
                         int32_t y);
// The frame under a window point; the point moves into the frame's coordinates.
void Nav_FindFrameAt(NavState* nav, WindowRecord* window, FrameRecord** frame, int32_t* x, int32_t* y);
void Nav_JumpToTarget(NavState* nav, WindowRecord* window, int32_t* x, int32_t* y);
Rect Nav_GetSearchBox(NavState* nav, WindowRecord* window, int32_t x, int32_t y);
void Nav_SearchFrameTargets(NavState* nav, WindowRecord* window, FrameRecord* frame, const Rect* box, int32_t* x,
                            int32_t* y, int32_t* flags);
int32_t Nav_SearchSubframes(NavState* nav, WindowRecord* window, const Rect* box, int32_t* x, int32_t* y);
void Nav_FocusFrameAt(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t x, int32_t y);
// The target under the window point, else the one a jump from it would land on.
int32_t Nav_FindItemNearPointer(NavState* nav, WindowRecord* window, int32_t x, int32_t y, FrameRecord** frame,
                                intptr_t* item);
int32_t Nav_FocusAtPointer(NavState* nav, WindowRecord* window);
int32_t Nav_PointerToFocus(NavState* nav, WindowRecord* window);

// ---- Coordinates ----
void Nav_GetFrameRect(NavState* nav, FrameRecord* frame, Rect* out);
void Nav_WindowToFrame(NavState* nav, FrameRecord* frame, int32_t* x, int32_t* y);
void Nav_FrameToWindow(NavState* nav, FrameRecord* frame, int32_t* x, int32_t* y);
void Nav_WindowToDocument(NavState* nav, FrameRecord* frame, int32_t* x, int32_t* y);
void Nav_DocumentToWindow(NavState* nav, FrameRecord* frame, int32_t* x, int32_t* y);
FrameRecord* Nav_GetRootFrame(NavState* nav, WindowRecord* window);

// ---- Scrolling with the pointer ----
void Nav_KeepPointerInView(NavState* nav, WindowRecord* window, int32_t* x, int32_t* y);
void Nav_ScrollToPointer(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t x, int32_t y,
                         int32_t* outX, int32_t* outY);
void Nav_ScrollAncestorFrames(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t* x, int32_t* y);
void Nav_ScrollNestedFrames(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t x, int32_t y,
                            int32_t* outX, int32_t* outY);
void Nav_ClampPointer(NavState* nav, WindowRecord* window, int32_t* x, int32_t* y);
int32_t Nav_EdgeLine(NavState* nav, const Rect* rect, int32_t direction);
void Nav_FrameEdgeOverflow(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t x, int32_t y,
                           int32_t* dx, int32_t* dy);
// (scroll amount, pointer shift) of a point inside the edge zone.
void Nav_EdgeScrollAmount(int32_t available, int32_t edge, int32_t position, int32_t* scroll, int32_t* shift);
void Nav_GetContentExtent(NavState* nav, FrameRecord* frame, int32_t* width, int32_t* height);
void Nav_GetScrollLimits(NavState* nav, FrameRecord* frame, int32_t* maxX, int32_t* maxY);
int32_t Nav_ClampScroll(NavState* nav, FrameRecord* frame, int32_t* sx, int32_t* sy);
void Nav_GetFramePathRect(NavState* nav, WindowRecord* window, FrameRecord* frame, Rect* path, Rect* outer);
void Nav_ScrollFrameBy5(NavState* nav, WindowRecord* window, FrameRecord* frame, int32_t* x, int32_t* y,
                        int32_t bits);
