// The host's table of calls for key navigation, apart from the rest of it so that a program with a
// double of navigation can still link the host's installation.
#include "paint/nav/nav_host.h"

namespace {

const NavHostOps* g_ops = nullptr;

}  // namespace

void Nav_SetHostOps(const NavHostOps* ops) { g_ops = ops; }
const NavHostOps* Nav_GetHostOps() { return g_ops; }
