// Key navigation as the programs have it until the navigation component is built: the pointer report
// finds nothing to act on. The focus mover is built (paint/nav/focus_mover.cpp).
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
