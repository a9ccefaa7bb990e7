// The widget windows' tests: a real application object and browser, a recording desktop dialog and
// dock bar (real windows of the tree), and recording fakes of the display modes, message boxes,
// menus, the widget runtime's calls and the engine's input entries.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os_window_tree.h"
#include "shell/player_app.h"
#include "shell/tests/shell_fixture.h"
#include "shell/widget_window.h"

struct WwinFake {
  std::vector<std::string> calls;   // the fakes' calls, "Wwin_ShowFocusFrame 1 1", ...
  std::vector<OsMessage> desk;      // what the desktop dialog was sent or posted
  std::vector<OsMessage> dock;
  std::vector<std::string> engine;  // the engine's input entries, "pointerDown 10 12 0"
  int32_t openResult = 0;           // the runtime's answer to an open
  int32_t eventResult = 0;          // and to the display-mode events
  int32_t configWidth = 0, configHeight = 0;
  int32_t configMaxWidth = 0, configMaxHeight = 0;
  int32_t docked = 0;               // what Dock_IsDocked answers
};
WwinFake& Fake();

// Counts the calls whose text starts with the prefix.
int32_t CountCalls(const std::vector<std::string>& calls, const std::string& prefix);
// The messages of one id.
std::vector<OsMessage> OfId(const std::vector<OsMessage>& list, uint32_t message);

class WwinTest : public ShellTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A widget window as the application object opens one (200 x 150 unless said otherwise).
  OsWindow Open(int32_t width = 200, int32_t height = 150);
  WidgetWindowRecord* Rec(OsWindow w) { return Wwin_GetRecord(w); }
  // Takes and dispatches what is queued (paints included), feeding the input script as its events
  // fall due; the held clock moves on by the script's waits.
  void Pump();
  void RunScript(const char* script, uint32_t step = 50);
  PlayerApp* app_ = nullptr;
  uint32_t now_ = 10000;
};
