// Text selection until it is built: no selection is kept.
#include "paint/painter/selection.h"

void Sel_StartAtPoint(LayoutContext* /*layout*/, int32_t /*x*/, int32_t /*y*/) {}
void Sel_ExtendToPoint(LayoutContext* /*layout*/, int32_t /*x*/, int32_t /*y*/) {}
void Sel_Clear(LayoutContext* /*layout*/) {}

int32_t Sel_ComparePositions(LayoutContext* /*layout*/, const SelPosition* /*first*/, const SelPosition* /*second*/) {
  return 3;
}
void Sel_ToLayoutPosition(LayoutContext* /*layout*/, const SelNodePosition* /*position*/, SelPosition* out) {
  *out = {};
}
void Sel_ToNodePosition(LayoutContext* /*layout*/, const SelPosition* /*position*/, SelNodePosition* out) { *out = {}; }
