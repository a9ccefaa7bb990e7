// Load-time positioning of a view: saved positions, address fragments and focus targets.
//
// After a layout pass the view brings its document to the position the user should see: a scroll
// position saved when the document was left (pendingScroll, armed by VIEW_SCROLL_ARMED), the
// element the fragment of the frame's address names, or a saved focus target. Targets the
// document is not yet tall or laid out enough for are tried again after the next pass; the load is
// settled (VIEW_LOAD_SETTLED) once nothing is pending. What the view needs of its frame (the current
// load, focusing an element, the focused item) comes through ViewFrameOps.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"
#include "paint/view/view_record.h"

// Arms a pending scroll to (x, y), relative to the current position unless absolute, each clamped
// at 0, and runs it; 1 when the view scrolled. Script scrolling calls it.
int32_t View_RequestScroll(ViewRecord* view, int32_t x, int32_t y, int32_t absolute, int32_t repaint);
void View_SetPendingScroll(ViewRecord* view, int32_t x, int32_t y, intptr_t node);
// Stores the focus target and clears revealNode.
void View_SetFocusTarget(ViewRecord* view, int32_t x, int32_t y, intptr_t item);
// Arms the pending scroll when pendingScroll.y is a position or the frame's address has a fragment.
void View_ArmPendingScroll(ViewRecord* view);
// The armed pending scroll (1), else the scroll position with the pending node unless settled (0).
int32_t View_GetScrollState(ViewRecord* view, int32_t* x, int32_t* y, intptr_t* node);
// The held focus target, else the scroll position with no item.
void View_GetFocusState(ViewRecord* view, int32_t* x, int32_t* y, intptr_t* item);
// After a completed pass: the saved position once the document is tall enough or complete, else
// the fragment; 1 when it scrolled.
int32_t View_RunPendingScroll(ViewRecord* view, int32_t repaint);
// The fragment of the frame's address: 1 when the view scrolled. An unresolved fragment keeps the
// pending scroll armed for the next pass.
int32_t View_ScrollToFragment(ViewRecord* view, int32_t repaint);
// *resolved 1 when the fragment was found or names nothing; *element the element to focus (for an
// image, its enclosing element); 1 when the view scrolled.
int32_t View_ScrollToAnchor(ViewRecord* view, int32_t repaint, int32_t* resolved, ArenaHandle* element);
int32_t View_PositionAfterLoad(ViewRecord* view, int32_t savedPosition, int32_t repaint);
// 1 when the load-time positioning of the view is settled (nothing more to wait for).
int32_t View_CheckLoadSettled(ViewRecord* view);
// The delta from the current position that returns the view to its saved focus position, moved
// just enough to show item (document coordinates); 0 when the item misses the document.
int32_t View_ComputeFocusReturnDelta(ViewRecord* view, const Rect* item, int32_t* dx, int32_t* dy);

// The frame code's position words: the position stored becomes the pending scroll (the third
// word is the pending node word: the frame's mode, -1 none), to be brought in once the view is
// armed; the position read is the armed pending scroll, else the current scroll position.
void View_SetPosition(ViewRecord* view, int32_t x, int32_t y, int32_t mode);
void View_GetPosition(ViewRecord* view, int32_t* x, int32_t* y, int32_t* mode);

// The frame code's names for the same state.
inline void View_ArmPositionRestore(ViewRecord* view) { View_ArmPendingScroll(view); }
inline void View_ResetFocusTarget(ViewRecord* view) { View_SetFocusTarget(view, -1, -1, -1); }
inline void View_SetPendingAnchor(ViewRecord* view, int32_t node) { view->pendingScroll.node = node; }
