// The browser's frame calls of the views, kept apart from the view record so that a program that
// installs them does not take the views with it.
#include "paint/view/view_record.h"

namespace {
const ViewFrameOps* gOps = nullptr;
}  // namespace

void View_SetFrameOps(const ViewFrameOps* ops) { gOps = ops; }
const ViewFrameOps* View_GetFrameOps() { return gOps; }
