#include "shell/tests/engine_input_fake.h"

namespace {

NavState* const FAKE_STATE = reinterpret_cast<NavState*>(static_cast<uintptr_t>(0x5a5a0));

void Note(const std::string& call) { InputFake().calls.push_back(call); }

void Installer(const char* name) {
  if (InputFake().onInstall) InputFake().onInstall(name);
}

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

void ResetInputFake() { InputFake() = EngineInputFake{}; }

ArenaHandle Nav_MoveFocus(BrowserInstance* /*browser*/, WindowRecord* /*window*/, FocusMover* mover,
                          int32_t direction, FrameRecord** /*outFrame*/) {
  Note("Nav_MoveFocus " + MoverName(mover) + " " + std::to_string(direction));
  return 0;
}

int32_t Nav_InstallHooks(BrowserInstance* /*browser*/, InputHooks* /*hooks*/) {
  Installer("Nav_InstallHooks");
  return InputFake().fail == "Nav_InstallHooks" ? 0 : 1;
}

void Nav_Uninstall(BrowserInstance* /*browser*/) { Installer("Nav_Uninstall"); }

void Nav_SetOption41(BrowserInstance* /*browser*/, int32_t value) { InputFake().option41 = value; }
void Nav_SetOption42(BrowserInstance* /*browser*/, NavPointerFn callback) { InputFake().pointer = callback; }
NavState* Nav_GetState(BrowserInstance* /*browser*/) { return FAKE_STATE; }
void Nav_SetRedrawHook(NavState* state, NavRedrawFn callback, void* context) {
  if (state != FAKE_STATE) return;
  InputFake().redraw = callback;
  InputFake().redrawContext = context;
}
int32_t Nav_IsNavigable(BrowserInstance* /*browser*/, WindowRecord* /*window*/) { return InputFake().navigable; }
void Nav_OnPointerQuery(BrowserInstance* /*browser*/, WindowRecord* /*window*/, int32_t x, int32_t y) {
  InputFake().pointerQueries.push_back({x, y});
}

void Brw_EscapeWindow(BrowserInstance* /*browser*/, WindowRecord* /*window*/) { Note("Brw_EscapeWindow"); }
