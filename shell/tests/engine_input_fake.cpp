/*
 * Test doubles for the engine's navigation calls, all sharing the one record that InputFake()
 * returns. Many calls append a line of text to its list in call order, while the hook setters keep
 * the pointers they are given so a test can fire them itself. Install and uninstall go to a
 * callback instead of the list. State outlives a single test, so ResetInputFake() has to run
 * before a test relies on a clean record.
 */
#include "shell/tests/engine_input_fake.h"

namespace {

// Only ever compared here, never dereferenced.
NavState* const FAKE_STATE = reinterpret_cast<NavState*>(static_cast<uintptr_t>(0x5a5a0));

void Note(const std::string& call) { InputFake().calls.push_back(call); }

void Installer(const char* name) {
  if (InputFake().onInstall) InputFake().onInstall(name);
}

// Matches by address against the movers the test registered. These start as null, so a null mover
// reads as "tab" until the tab field is set.
std::string MoverName(const FocusMover* mover) {
  const EngineInputFake& f = InputFake();
  if (mover == f.tab) return "tab";
  if (mover == f.paging) return "paging";
  if (mover == f.arrow) return "arrow";
  return "?";
}

}  // namespace

EngineInputFake& InputFake() {
  static EngineInputFake fake;
  return fake;
}

// Assigns into the same object, so references to it stay valid. Movers, callback and failure name
// are cleared too and must be set again afterwards.
void ResetInputFake() { InputFake() = EngineInputFake{}; }

ArenaHandle Nav_MoveFocus(BrowserInstance* /*browser*/, WindowRecord* /*window*/, FocusMover* mover,
                          int32_t direction, FrameRecord** /*outFrame*/) {
  Note("Nav_MoveFocus " + MoverName(mover) + " " + std::to_string(direction));
  return 0;
}

int32_t Nav_InstallHooks(BrowserInstance* /*browser*/, InputHooks* /*hooks*/) {
  // The callback runs before the failure name is read, so it can still decide the result.
  Installer("Nav_InstallHooks");
  return InputFake().fail == "Nav_InstallHooks" ? 0 : 1;
}

void Nav_Uninstall(BrowserInstance* /*browser*/) { Installer("Nav_Uninstall"); }

void Nav_SetSpriteOption(BrowserInstance* /*browser*/, int32_t on) { InputFake().option41 = on; }
void Nav_SetPointerHook(BrowserInstance* /*browser*/, NavPointerFn hook) { InputFake().pointer = hook; }
NavState* Nav_GetState(BrowserInstance* /*browser*/) { return FAKE_STATE; }
void Nav_SetTimerHook(NavState* nav, NavTimerFn hook, void* context) {
  // Any other state leaves the stored hook and context as they were.
  if (nav != FAKE_STATE) return;
  InputFake().redraw = hook;
  InputFake().redrawContext = context;
}
int32_t Nav_GetWindowMode(BrowserInstance* /*browser*/, WindowRecord* /*window*/) { return InputFake().navigable; }
void Nav_PlacePointerAtPen(BrowserInstance* /*browser*/, WindowRecord* /*window*/, int32_t x, int32_t y) {
  // Kept apart from the call list, so the order relative to other calls is not recorded.
  InputFake().pointerQueries.push_back({x, y});
}

void Nav_SetWindowMode(BrowserInstance* /*browser*/, WindowRecord* /*window*/, int32_t mode) {
  Note("Nav_SetWindowMode " + std::to_string(mode));
}
void Nav_ResetPointer(NavState* /*nav*/, WindowRecord* /*window*/) { Note("Nav_ResetPointer"); }
void Nav_SwapColourHook(BrowserInstance* /*browser*/, int32_t restore) {
  Note("Nav_SwapColourHook " + std::to_string(restore));
}
int32_t Nav_PointerToFocus(NavState* /*nav*/, WindowRecord* /*window*/) {
  Note("Nav_PointerToFocus");
  return 0;
}
int32_t Nav_FocusAtPointer(NavState* /*nav*/, WindowRecord* /*window*/) {
  Note("Nav_FocusAtPointer");
  return 0;
}
void Nav_OnTimer(NavState* /*nav*/, WindowRecord* /*window*/) { Note("Nav_OnTimer"); }

void Brw_EscapeWindow(BrowserInstance* /*browser*/, WindowRecord* /*window*/) { Note("Brw_EscapeWindow"); }
