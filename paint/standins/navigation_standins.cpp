// The focus movers as the programs have them until directional focus movement is built: the movers
// keep their settings. The focus move is on its own in focus_move_standins.cpp, so that a driver can
// bring a double that shows its calls.
#include "paint/input_navigation.h"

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
