// Input dispatch of a frame's document and the focus rectangle of its focused element.
//
// Inp_DispatchInput turns an injected input event into the document's DOM events; Inp_GetFocusRect
// reports where the focused element sits so that the painter can draw its focus ring. Engine thread
// only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct LayoutContext;
struct ViewEvent;

// The focused element's painting facts.
struct FocusRecord {
  ArenaHandle box;         // the focused element's box, 0 none
  ArenaHandle layer;       // the layer box that holds it
  int32_t ringWidth;       // focus ring width in pixels; below 1: no ring
  int32_t outlineWidth;    // the control outline width, 0 none
  int32_t split;           // 1: the focused item spans several pieces
  intptr_t item;           // the focused item of the document item store
};

// Dispatches the event to the document of the layout; 1 when it was taken.
int32_t Inp_DispatchInput(LayoutContext* context, ViewEvent* event);
// Fills the record for node (0: the frame's focused element); wantLayer 1 also looks up its layer.
void Inp_GetFocusRect(LayoutContext* context, intptr_t node, int32_t wantLayer, FocusRecord* out);
