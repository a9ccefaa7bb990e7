// What input routing asks of a view's text selection: a press starts a collapsed selection at a
// point, a drag extends it, a press on a form control clears it. Not built yet: the program has
// stand-ins (standins/selection_standins.cpp) that keep no selection.
//
// The painter reads the selection through the position calls below: a layout position is
// {layout node, phase (1 entering, 0 leaving), offset}, as the layout context's selection record
// holds its two ends; a node position is {box, offset}. Until selection is built their stand-ins
// order no two positions (every pair is unrelated), so a paint pass selects nothing.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct LayoutContext;

struct SelPosition {
  ArenaHandle node;  // the layout node; 0: none
  int32_t phase;     // 1 entering the node, 0 leaving it
  int32_t offset;    // in the node's text, for text nodes
};
struct SelNodePosition {
  ArenaHandle box;
  int32_t offset;
};

// 0 when the first position lies before the second or at it, 1 when after, 3 when unrelated.
int32_t Sel_ComparePositions(LayoutContext* layout, const SelPosition* first, const SelPosition* second);
void Sel_ToLayoutPosition(LayoutContext* layout, const SelNodePosition* position, SelPosition* out);
void Sel_ToNodePosition(LayoutContext* layout, const SelPosition* position, SelNodePosition* out);

void Sel_StartAtPoint(LayoutContext* layout, int32_t x, int32_t y);
void Sel_ExtendToPoint(LayoutContext* layout, int32_t x, int32_t y);
void Sel_Clear(LayoutContext* layout);
