// Text selection until it is built: no selection is kept.
#include "paint/painter/selection.h"

void Sel_StartAtPoint(LayoutContext* /*layout*/, int32_t /*x*/, int32_t /*y*/) {}
void Sel_ExtendToPoint(LayoutContext* /*layout*/, int32_t /*x*/, int32_t /*y*/) {}
void Sel_Clear(LayoutContext* /*layout*/) {}
