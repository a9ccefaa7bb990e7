// Input dispatch: one injected InputEvent of a frame becomes DOM events of its document.
//
// Inp_DispatchInput finds the element under the pointer (Hit_BoxAtPoint) or the element that has
// the keys, computes the event's coordinates, and queues the DOM events in the frame's document
// item store. A pointer event is queued with its input and given its target when the queue reaches
// it (Inp_DispatchRecord, the store's prepareInput call), which also keeps the frame's input state:
// the pressed node, so that a click only reaches the element both pressed and released; the
// captured control; the hovered node with its mouseout and mouseover; the focus that a press moves.
//
// The input state lives in the frame's LayoutContext: activeNode is the pressed node, hoverNode the
// hovered node, focusNode the mouse-down node (the target of the last mousedown whose default action
// ran), captureNode the element whose control took the last press; flags LAYOUT_PRESS_PENDING and
// LAYOUT_DRAGGED; state[0-3] the pointer feedback {hovered item, hovered control, forced cursor
// (-2: compute), extra}. The window's press, hover and feedback frames are the browser's, reached
// through InputHostOps.
//
// Queuing may process events, run scripts and default actions before it returns: no pointer into a
// movable block is kept across it. UI thread only.
#pragma once

#include <cstdint>

#include "paint/input/dom_event.h"
#include "paint/input/hit_targets.h"

struct LayoutContext;

// The browser's input-options preference bits and document option.
enum : int32_t {
  INP_OPTION_PEN_HOVER = 1,   // a press hovers its target first, a release clears the hover
  INP_OPTION_POINTER_OFF = 2,
};
constexpr uint32_t INP_DOC_ENGINE_CLICKS = 0x400;  // the engine raises click from press and release

// The entry for one injected event of a frame; 1 when it was taken.
int32_t Inp_DispatchInput(LayoutContext* layout, const InputEvent* input);
// 1 when the frame has a document whose item store takes events and a root box.
int32_t Inp_IsDispatchable(LayoutContext* layout);
// Raises the DOM event of a pointer input.
int32_t Inp_QueuePointerEvent(LayoutContext* layout, int32_t dispatchable, const InputEvent* input);
// The queue's call for every pointer event queued with its input, before its listeners run.
void Inp_DispatchRecord(LayoutContext* layout, ItemEvent* event, const ItemInputRecord* input);
// Fills the coordinates of event and, with hitTest, finds its target, element and box.
void Inp_ResolvePointerTarget(LayoutContext* layout, int32_t hitTest, const InputEvent* input, DomEvent* event,
                              ArenaHandle* target, ArenaHandle* element, ArenaHandle* box);
// Hands an input to the control the frame keeps for an element; the control's answer or 0.
int32_t Inp_ForwardToControl(LayoutContext* layout, ArenaHandle node, const InputEvent* input);
// Changes the hovered node, raising mouseout and mouseover (template: the coordinates and modifiers
// to use, null for zeros); after is the event to queue them right behind (0: at the end).
void Inp_SetHoveredNode(LayoutContext* layout, ArenaHandle node, ArenaHandle after, const DomEvent* templ);
// The pointer-feedback report to the host.
void Inp_ReportPointer(LayoutContext* layout, ArenaHandle target, ArenaHandle box, const InputEvent* input,
                       const DomEvent* event);
// The cursor number (0-35) of an element's computed "cursor", -1 for any other value.
int32_t Inp_GetElementCursor(LayoutContext* layout, ArenaHandle node);
// 12 over text, 2 over links and clickable controls, 0 otherwise; -2 when the input named its target.
int32_t Inp_GetDefaultCursor(LayoutContext* layout, ArenaHandle node, ArenaHandle box, int32_t explicitTarget);
void Inp_SetPointerState(LayoutContext* layout, intptr_t item, intptr_t control, int32_t forcedCursor, intptr_t extra);
void Inp_ResetHitState(LayoutContext* layout);

// The pointer-feedback record the host receives.
struct PointerReport {
  int32_t cursor;         // the element's cursor number, -1 none
  int32_t defaultCursor;  // the cursor to use when the element names none
  intptr_t itemWord;      // word 4 of the named item's record, 0 none
  int32_t optionIndex;
  intptr_t optionHandle;
  intptr_t reserved[2];
};
