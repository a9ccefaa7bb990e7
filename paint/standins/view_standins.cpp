// Stand-ins for the input dispatch and the load-time positioning, which are not built yet: input is
// dropped, no element has the focus, and the load counts as settled at once.
#include "paint/input/input_dispatch.h"
#include "paint/view/load_position.h"

int32_t Inp_DispatchInput(LayoutContext* /*context*/, ViewEvent* /*event*/) { return 0; }
void Inp_GetFocusRect(LayoutContext* /*context*/, intptr_t /*node*/, int32_t /*wantLayer*/, FocusRecord* out) {
  *out = {};
}
int32_t View_CheckLoadSettled(ViewRecord* /*view*/) { return 1; }
