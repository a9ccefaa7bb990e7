// The player program.
#include "shell/widget_window.h"
#include "shell/winmain.h"

int main(int argc, char** argv) {
  Wwin_SetRuntimeOps(Wwin_DefaultRuntimeOps());  // the widget windows open their views through the runtime
  return App_WinMain(argc, argv);
}
