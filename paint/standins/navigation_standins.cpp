// Key navigation as the programs have it until the navigation component is built: the movers keep
// their settings and the pointer report finds nothing to act on. The focus move is on its own in
// focus_move_standins.cpp, so that a driver can bring a double that shows its calls.
#include "paint/input_navigation.h"

namespace {

struct NavStandin {
  int32_t option41;
  NavPointerFn pointer;
  NavRedrawFn redraw;
  void* redrawContext;
};
NavStandin g_nav = {1, nullptr, nullptr, nullptr};

}  // namespace

void Nav_InitFocusMover(FocusMover* mover, BrowserInstance* browser) {
  *mover = FocusMover{browser, 0, 1, 0, 0, {50, 50}, {1, 1}, {0, 0}, {0, 0}};
}

void Nav_SetFocusMoverStep(FocusMover* mover, int32_t axis, int32_t step, int32_t flag) {
  if (mover == nullptr || axis < 0 || axis > 1) return;
  mover->step[axis] = step;
  mover->stepFlag[axis] = flag;
}

void Nav_SetFocusMoverLimit(FocusMover* mover, int32_t axis, int32_t limit, int32_t flag) {
  if (mover == nullptr || axis < 0 || axis > 1) return;
  mover->limit[axis] = limit;
  mover->limitFlag[axis] = flag;
}

int32_t Nav_InstallHooks(BrowserInstance* browser, InputHooks* hooks) {
  return browser != nullptr && hooks != nullptr ? 1 : 0;
}

void Nav_Uninstall(BrowserInstance* /*browser*/) { g_nav = {1, nullptr, nullptr, nullptr}; }

void Nav_SetOption41(BrowserInstance* /*browser*/, int32_t value) { g_nav.option41 = value; }
void Nav_SetOption42(BrowserInstance* /*browser*/, NavPointerFn callback) { g_nav.pointer = callback; }
NavState* Nav_GetState(BrowserInstance* /*browser*/) { return reinterpret_cast<NavState*>(&g_nav); }
void Nav_SetRedrawHook(NavState* /*state*/, NavRedrawFn callback, void* context) {
  g_nav.redraw = callback;
  g_nav.redrawContext = context;
}
int32_t Nav_IsNavigable(BrowserInstance* /*browser*/, WindowRecord* /*window*/) { return 0; }
void Nav_OnPointerQuery(BrowserInstance* /*browser*/, WindowRecord* /*window*/, int32_t /*x*/, int32_t /*y*/) {}
