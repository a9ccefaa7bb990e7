// The mover's configuration calls, apart from the move itself so that a program's double of the
// move can stand beside them.
#include "paint/nav/focus_mover.h"

void Nav_InitFocusMover(FocusMover* mover, BrowserInstance* owner) {
  if (mover == nullptr) return;
  mover->mode = NAV_FOCUS_MODE_READING;
  mover->options = 0;
  mover->directionMask = 0;
  mover->stepAmount[0] = mover->stepAmount[1] = 50;
  mover->stepUnit[0] = mover->stepUnit[1] = 1;
  mover->limitAmount[0] = mover->limitAmount[1] = 0;
  mover->limitUnit[0] = mover->limitUnit[1] = 0;
  mover->owner = owner;
  mover->customMove = nullptr;
}

void Nav_SetFocusMoverStep(FocusMover* mover, int32_t axis, int32_t amount, int32_t unit) {
  if (mover == nullptr || axis < 0 || axis > 1) return;
  mover->stepAmount[axis] = amount;
  mover->stepUnit[axis] = unit;
}

void Nav_SetFocusMoverLimit(FocusMover* mover, int32_t axis, int32_t amount, int32_t unit) {
  if (mover == nullptr || axis < 0 || axis > 1) return;
  mover->limitAmount[axis] = amount;
  mover->limitUnit[axis] = unit;
}
