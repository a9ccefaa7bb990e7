// What input routing asks of a view's text selection: a press starts a collapsed selection at a
// point, a drag extends it, a press on a form control clears it. Not built yet: the program has
// stand-ins (standins/selection_standins.cpp) that keep no selection.
#pragma once

#include <cstdint>

struct LayoutContext;

void Sel_StartAtPoint(LayoutContext* layout, int32_t x, int32_t y);
void Sel_ExtendToPoint(LayoutContext* layout, int32_t x, int32_t y);
void Sel_Clear(LayoutContext* layout);
