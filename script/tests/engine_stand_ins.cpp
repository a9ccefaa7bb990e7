// The fake clock of the engine tests: plain code without the test framework, so that the fuzz
// targets link it too.
#include "script/tests/engine_support.h"


// ---- Fake clock ----

namespace {
uint32_t g_ticks = 1000;
uint32_t g_tickStep = 0;
}  // namespace

uint32_t FakeClock_Read() {
  uint32_t now = g_ticks;
  g_ticks += g_tickStep;
  return now;
}

void FakeClock_Set(uint32_t ticks) { g_ticks = ticks; }
void FakeClock_Advance(uint32_t ms) { g_ticks += ms; }
void FakeClock_SetStep(uint32_t ms) { g_tickStep = ms; }

