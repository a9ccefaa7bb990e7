#include "shell/tests/widget_window_fake.h"
#include "shell/player_app.h"

namespace {
void Note(const std::string& call) { WindowFake().calls.push_back(call); }
std::string Num(intptr_t n) { return std::to_string(n); }
}  // namespace

WidgetWindowFake& WindowFake() {
  static WidgetWindowFake fake;
  return fake;
}

OsWindow Wwin_Create(int32_t width, int32_t height, int32_t topMost, PlayerApp* /*app*/) {
  Note("Wwin_Create " + Num(width) + "x" + Num(height) + " " + Num(topMost));
  return WindowFake().created;
}
OsWindow Wwin_FindOtherLoading(OsWindow /*window*/) {
  Note("Wwin_FindOtherLoading");
  return WindowFake().otherLoading;
}
void Wwin_SetOpenRequest(OsWindow /*window*/, int32_t index, int32_t key, intptr_t arg,
                         const WidgetOpenRequest* /*request*/, const DockEntryInfo* /*dockInfo*/) {
  Note("Wwin_SetOpenRequest " + Num(index) + " " + Num(key) + " " + Num(arg));
}
int32_t Wwin_OpenStartDocument(OsWindow /*window*/, int32_t index, int32_t key, intptr_t arg) {
  Note("Wwin_OpenStartDocument " + Num(index) + " " + Num(key) + " " + Num(arg));
  return WindowFake().openResult;
}
int32_t Wwin_Destroy(OsWindow window) {
  Note("Wwin_Destroy " + Num(static_cast<intptr_t>(window)));
  return 1;
}
// What the UI helpers call of a widget window.
void Wwin_RefreshView(OsWindow window) { Note("Wwin_RefreshView " + Num(static_cast<intptr_t>(window))); }
void Wwin_SetInputControl(OsWindow window, intptr_t /*control*/, OsWindow /*editBox*/) {
  Note("Wwin_SetInputControl " + Num(static_cast<intptr_t>(window)));
}
int32_t Wwin_SetNavTimer(OsWindow window, int32_t delay) {
  Note("Wwin_SetNavTimer " + Num(static_cast<intptr_t>(window)) + " " + Num(delay));
  return 1;
}
// No widget windows here: nothing waits after an engine step, and every start is shown.
void Wwin_AfterEngineStep(PlayerApp* /*app*/) {}
int32_t Wwin_StartShown(PlayerApp* /*app*/) { return 1; }

// The desktop and the request handler of the program are not part of these tests.
OsWindow Desk_Create(PlayerApp* /*app*/) { return 0; }
int32_t App_HandleHostRequest(RequestHandler* /*handler*/, HostRequest* /*request*/, HostResult* /*result*/) {
  return 0;
}
