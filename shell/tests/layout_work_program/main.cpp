// The player program as users run it, which prints at its end the layout work its pages took (the
// totals of every layout context, box visits and whole-document layouts among them) as one line
// on standard output. The layout scaling test runs it over pages of growing size.
#include <cinttypes>
#include <cstdio>

#include "layout/layout_context.h"
#include "shell/engine_input.h"
#include "shell/widget_window.h"
#include "shell/winmain.h"

int main(int argc, char** argv) {
  Wwin_SetRuntimeOps(Wwin_DefaultRuntimeOps());
  App_InstallEngineInput();
  const int result = App_WinMain(argc, argv);
  App_RemoveEngineInput();
  const LayoutWorkTotals* work = Box_GetLayoutWorkTotals();
  std::printf("layout work: boxes %" PRIu64 " extents %" PRIu64 " floats %" PRIu64 " layers %" PRIu64
              " growth %" PRIu64 " whole %" PRIu64 "\n",
              work->boxVisits, work->extentVisits, work->floatVisits, work->layerVisits, work->growthSteps,
              work->wholeLayouts);
  return result;
}
