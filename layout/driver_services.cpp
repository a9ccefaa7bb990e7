/*
 * Routes view state reads and writes to the installed calls, or to the context's detachedView
 * where a call is null.
 */
#include "layout/driver_services.h"

#include "layout/layout_context.h"

namespace {
const LayoutDriverCalls kNoCalls = {};
const LayoutDriverCalls* gCalls = &kNoCalls;
}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use; null restores kNoCalls.
void Box_SetDriverCalls(const LayoutDriverCalls* calls) { gCalls = calls ? calls : &kNoCalls; }
const LayoutDriverCalls* Box_GetDriverCalls() { return gCalls; }

void Box_ReadViewState(LayoutContext* context, LayoutViewState* out) {
  // Zeroed first, so fields readView leaves unset read as 0.
  if (gCalls->readView) {
    *out = LayoutViewState{};
    gCalls->readView(context, out);
  } else {
    *out = context->detachedView;
  }
}

void Box_WriteViewState(LayoutContext* context, const LayoutViewState* state) {
  if (gCalls->writeView) gCalls->writeView(context, state);
  else context->detachedView = *state;
}
