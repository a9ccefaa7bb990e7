// The installed view-host and browser tables.
#include "paint/controls/view_host.h"

namespace {
// Both tables are held by pointer, not copied, so an installed table must outlive its use or be
// replaced first.
const ViewHostCalls* gHostCalls = nullptr;
const ControlBrowserOps* gBrowserOps = nullptr;
}  // namespace

void View_SetHostCalls(const ViewHostCalls* calls) { gHostCalls = calls; }
const ViewHostCalls* View_GetHostCalls() { return gHostCalls; }
void Ctl_SetBrowserOps(const ControlBrowserOps* ops) { gBrowserOps = ops; }
const ControlBrowserOps* Ctl_GetBrowserOps() { return gBrowserOps; }
