// Directional focus movement: the focus mover record, its modes and options, the candidate search
// over a frame's item chains and the per-mode steps that pair a focus change with a viewport scroll.
//
// A mover holds configuration only (the player keeps one per key binding); directionMask is the
// one piece of per-move state, written by a driver at the start of a move and 0 again when
// Nav_MoveFocus returns. Directions: 0 up, 1 down, 2 left (previous), 3 right (next); any other
// value moves nothing. Rectangles are in the frame's document coordinates unless said otherwise;
// R is a viewport, D the document rectangle, K the current item's and Q a candidate's rectangle.
// Scores and distances are compared in 64 bits, so page-sized coordinates cannot overflow them.
// Nothing here allocates; item records are read through the arena while nothing allocates.
// Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"

struct BrowserInstance;
struct FrameRecord;
struct WindowRecord;
struct FocusMover;

typedef ArenaHandle (*FocusCustomMoveFn)(FocusMover* mover, WindowRecord* window, int32_t direction,
                                         FrameRecord** outFrame);

struct FocusMover {
  BrowserInstance* owner;        // whose navigation flags are read and which is woken after a move
  FocusCustomMoveFn customMove;  // decides modes NAV_FOCUS_MODE_CUSTOM and above; null: none
  int32_t mode;                  // NAV_FOCUS_MODE_*
  uint32_t options;              // NAV_FOCUS_OPT_*
  uint32_t directionMask;        // NAV_DIR_MASK_* of the move in progress, else 0
  int32_t stepAmount[2];         // one viewport step, horizontal and vertical
  int32_t stepUnit[2];           // 0 pixels, 1 per cent of the viewport extent, other: 1 pixel
  int32_t limitAmount[2];        // how far a reveal may go beyond one step
  int32_t limitUnit[2];          // 0 pixels, 1 per cent, other: the reveal bound is 0
};
// The option bits a key binding sets.
constexpr uint32_t NAV_MOVER_FLAG_BITS = 0x3f;

enum : int32_t {
  NAV_FOCUS_MODE_LINEAR = 0,
  NAV_FOCUS_MODE_READING = 1,
  NAV_FOCUS_MODE_DIRECTIONAL = 2,
  NAV_FOCUS_MODE_TAB = 3,
  NAV_FOCUS_MODE_PAGE_ROWS = 4,
  NAV_FOCUS_MODE_PAGE = 5,
  NAV_FOCUS_MODE_CUSTOM = 100,
};

enum : uint32_t {
  NAV_FOCUS_OPT_VERTICAL_CHAINS = 1,
  NAV_FOCUS_OPT_WRAP = 2,
  NAV_FOCUS_OPT_IN_VIEW_ONLY = 4,
  NAV_FOCUS_OPT_TEXT_EDIT = 8,
  NAV_FOCUS_OPT_NESTED_FRAMES = 16,
  NAV_FOCUS_OPT_NO_HSCROLL = 32,
  NAV_FOCUS_OPT_DEBUG_FILL = 64,
};

// directionMask: which scroll amounts the scroll-frame choice ignores, and the tab-order move.
enum : uint32_t {
  NAV_DIR_MASK_NO_UP = 1,
  NAV_DIR_MASK_NO_RIGHT = 2,
  NAV_DIR_MASK_NO_DOWN = 4,
  NAV_DIR_MASK_NO_LEFT = 8,
  NAV_DIR_MASK_NO_LATER = 16,    // down, or right on the same level
  NAV_DIR_MASK_NO_EARLIER = 32,  // up, or left on the same level
  NAV_DIR_MASK_TAB = 64,
};

// Directions of a move.
enum : int32_t { NAV_UP = 0, NAV_DOWN = 1, NAV_LEFT = 2, NAV_RIGHT = 3 };

// Relation bits of a candidate to the current item.
enum : int32_t { NAV_REL_ABOVE = 1, NAV_REL_BELOW = 2, NAV_REL_LEFT = 4, NAV_REL_RIGHT = 8 };
constexpr int32_t NAV_NO_SCORE = 0x7fffffff;

// ---- The mover and its drivers ----
// Defaults: mode 1, options 0, mask 0, steps 50 and 50 per cent, no limits, no custom move.
void Nav_InitFocusMover(FocusMover* mover, BrowserInstance* owner);
// axis 0 horizontal, 1 vertical.
void Nav_SetFocusMoverStep(FocusMover* mover, int32_t axis, int32_t amount, int32_t unit);
void Nav_SetFocusMoverLimit(FocusMover* mover, int32_t axis, int32_t amount, int32_t unit);
// Moves the window's focus; the newly focused item (0 none) and the frame of the move (null when
// nothing happened).
ArenaHandle Nav_MoveFocus(BrowserInstance* browser, WindowRecord* window, FocusMover* mover, int32_t direction,
                          FrameRecord** outFrame);
ArenaHandle Nav_MoveFocusDefault(BrowserInstance* browser, WindowRecord* window, int32_t direction,
                                 FrameRecord** outFrame);
ArenaHandle Nav_MoveFocusReading(FocusMover* mover, WindowRecord* window, int32_t direction, FrameRecord** outFrame);
ArenaHandle Nav_MoveFocusDirectional(FocusMover* mover, WindowRecord* window, int32_t direction,
                                     FrameRecord** outFrame);
ArenaHandle Nav_MoveFocusTabOrder(FocusMover* mover, WindowRecord* window, int32_t direction, FrameRecord** outFrame);
ArenaHandle Nav_MoveFocusPaged(FocusMover* mover, WindowRecord* window, int32_t direction, FrameRecord** outFrame);
ArenaHandle Nav_MoveFocusPagedWrap(FocusMover* mover, WindowRecord* window, int32_t direction,
                                   FrameRecord** outFrame);
// 1 with the focus frame (and item) and the frame to scroll, the frame directly inside it on the
// way down and the scroll frame's item that holds that frame; 0 when no displayed frame is found.
int32_t Nav_FindFocusFrames(FocusMover* mover, WindowRecord* window, FrameRecord** focusFrame,
                            ArenaHandle* focusItem, FrameRecord** scrollFrame, ArenaHandle* scrollItem,
                            FrameRecord** childFrame, ArenaHandle* ownerItem);
void Nav_FindScrollFrame(FocusMover* mover, FrameRecord* frame, FrameRecord** start, FrameRecord** scroll,
                         FrameRecord** child, ArenaHandle* owner);
// 1 when the viewport is whole (not cut by a hidden or disjoint enclosing frame).
int32_t Nav_GetViewRects(FocusMover* mover, FrameRecord* frame, Rect* viewport, Rect* docRect);
void Nav_ApplyFocus(FocusMover* mover, WindowRecord* window, FrameRecord* frame, ArenaHandle item, int32_t dx,
                    int32_t dy);
void Nav_ScrollFrame(FocusMover* mover, WindowRecord* window, FrameRecord* frame, int32_t dx, int32_t dy);

// ---- Candidate search ----
int32_t Nav_ClipItemRect(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* clip,
                         const Rect* itemRect, Rect* out);
int32_t Nav_GetItemRect(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* clip, Rect* out);
ArenaHandle Nav_NextChainItem(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* clip,
                              int32_t chain);
ArenaHandle Nav_FirstChainItem(FocusMover* mover, FrameRecord* frame, const Rect* clip, int32_t direction);
// Both coordinates 0x7fffffff without frame or item.
void Nav_GetAnchorInRect(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* rect, int32_t* x,
                         int32_t* y);
int32_t Nav_IsItemOutOfView(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* viewport,
                            const Rect* clip);
int32_t Nav_IsItemShownAfterScroll(FocusMover* mover, FrameRecord* frame, ArenaHandle item, int32_t dx, int32_t dy);
ArenaHandle Nav_FindBestOverlap(FocusMover* mover, FrameRecord* frame, const Rect* reference, const Rect* clip,
                                int32_t direction, int32_t required);
ArenaHandle Nav_FindNextInOrder(FocusMover* mover, FrameRecord* frame, ArenaHandle* item, const Rect* viewport,
                                const Rect* clip, int32_t direction, int32_t wrap, int32_t clearIfNone, Rect* outRect);
int32_t Nav_ClassifyRelation(FocusMover* mover, const Rect* current, const Point* currentAnchor, const Rect* candidate,
                             const Point* candidateAnchor, const Rect* clip, int32_t direction, int32_t flags,
                             int32_t firstPass, int64_t* dx, int64_t* dy, int64_t* score);
ArenaHandle Nav_FindNearestInDirection(FocusMover* mover, FrameRecord* frame, ArenaHandle item, const Rect* current,
                                       const Rect* viewport, const Rect* clip, int32_t direction, Rect* outRect);
ArenaHandle Nav_FindNextInTree(FocusMover* mover, FrameRecord* frame, ArenaHandle item, int32_t direction,
                               const Rect* clip, int32_t wrap, Rect* outRect);
int32_t Nav_IsTreeItemUsable(FocusMover* mover, FrameRecord* frame, ArenaHandle node, const Rect* clip, Rect* outRect);

// ---- Viewport primitives and mode steps ----
int32_t Nav_MoveViewportClamped(FocusMover* mover, const Rect* docRect, int32_t dx, int32_t dy, Rect* rect);
int32_t Nav_StepViewport(FocusMover* mover, const Rect* docRect, int32_t direction, Rect* rect);
// axis 0 horizontal, 1 vertical.
int32_t Nav_RevealAmount(FocusMover* mover, int32_t t, int32_t tl, int32_t v, int32_t vl, int32_t axis,
                         int32_t forward, int32_t afterJump);
int32_t Nav_RevealAmountForward(FocusMover* mover, int32_t t, int32_t tl, int32_t v, int32_t vl, int32_t axis,
                                int32_t forward);
int32_t Nav_RevealFrameAmount(FocusMover* mover, int32_t t, int32_t tl, int32_t v, int32_t vl, int32_t axis,
                              int32_t forward, int32_t nearEdge);
void Nav_GetChildFrameRect(FocusMover* mover, FrameRecord* outerFrame, FrameRecord* childFrame, const Rect* clip,
                           Rect* out);
void Nav_ReadingOrderStep(FocusMover* mover, FrameRecord* frame, ArenaHandle item, ArenaHandle preset,
                          int32_t direction, const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy,
                          ArenaHandle* newItem);
void Nav_DirectionalStep(FocusMover* mover, FrameRecord* frame, ArenaHandle item, ArenaHandle preset,
                         int32_t direction, const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy,
                         ArenaHandle* newItem);
void Nav_PageStepRows(FocusMover* mover, FrameRecord* frame, ArenaHandle item, ArenaHandle preset, int32_t direction,
                      const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy, ArenaHandle* newItem);
void Nav_PageStepWrap(FocusMover* mover, FrameRecord* frame, ArenaHandle item, ArenaHandle preset, int32_t direction,
                      const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy, ArenaHandle* newItem);
void Nav_TabOrderStep(FocusMover* mover, FrameRecord* frame, ArenaHandle item, int32_t direction,
                      const Rect* viewport, const Rect* docRect, int32_t* dx, int32_t* dy, ArenaHandle* newItem);
void Nav_ScrollOuterFrame(FocusMover* mover, FrameRecord* scrollFrame, FrameRecord* focusFrame,
                          FrameRecord* childFrame, ArenaHandle ownerItem, int32_t direction, const Rect* viewport,
                          const Rect* docRect, int32_t nearEdge, int32_t* dx, int32_t* dy);
void Nav_ScrollOuterFrameAxis(FocusMover* mover, FrameRecord* scrollFrame, FrameRecord* focusFrame,
                              FrameRecord* childFrame, ArenaHandle ownerItem, int32_t direction, const Rect* viewport,
                              const Rect* docRect, int32_t nearEdge, int32_t* dx, int32_t* dy);
