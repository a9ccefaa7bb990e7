// The engine's input hooks and key navigation as the program has them until the engine's painting
// and navigation component provides them: the hook record keeps its slots and is installed in the
// browser, the movers keep their settings, and a focus move, the escape action and the pointer
// report find nothing to act on.
#include <cstring>

#include "browser/host_api.h"
#include "paint/input_navigation.h"

namespace {

struct HookSlot {
  InpGateFn gate;
  InpHandlerFn handler;
};

struct NavStandin {
  int32_t option41;
  NavPointerFn pointer;
  NavRedrawFn redraw;
  void* redrawContext;
};
NavStandin g_nav = {1, nullptr, nullptr, nullptr};

}  // namespace

static_assert(sizeof(InputHooks) >= sizeof(HookSlot) * 2, "a slot is two words of the record");

int32_t Inp_InitHooks(InputHooks* hooks, BrowserInstance* browser) {
  if (hooks == nullptr || browser == nullptr) return 0;
  *hooks = InputHooks{};
  return 1;
}

void Inp_SetHook(InputHooks* hooks, int32_t slot, InpGateFn gate, InpHandlerFn handler) {
  // The record has room for five gate and handler pairs; the player sets slots 0 to 2.
  if (hooks == nullptr || slot < 0 || slot >= static_cast<int32_t>(sizeof(InputHooks) / sizeof(HookSlot))) return;
  HookSlot entry = {gate, handler};
  std::memcpy(&hooks->slots[slot * 2], &entry, sizeof entry);
}

void Inp_UninstallHooks(InputHooks* hooks) {
  if (hooks != nullptr) *hooks = InputHooks{};
}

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

void Nav_MoveFocus(BrowserInstance* /*browser*/, WindowRecord* /*window*/, FocusMover* /*mover*/,
                   int32_t /*direction*/, int32_t /*reserved*/) {}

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

void Brw_EscapeWindow(BrowserInstance* /*browser*/, WindowRecord* /*window*/) {}
