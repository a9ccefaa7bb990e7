// The player program.
#include "shell/engine_input.h"
#include "shell/widget_window.h"
#include "shell/winmain.h"

int main(int argc, char** argv) {
  Wwin_SetRuntimeOps(Wwin_DefaultRuntimeOps());  // the widget windows open their views through the runtime
  App_InstallEngineInput();  // pen and keys reach the pages through the input code
  const int result = App_WinMain(argc, argv);
  App_RemoveEngineInput();
  return result;
}
