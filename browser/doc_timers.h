// The ordered timer list of a document's item store: armed timers first, in order of due tick (two
// timers due at the same tick run in the order they were armed), a disarmed timer or one that has
// just run at the end. The per-document step runs at most one due timer per step and reports the
// time until the next one. Ticks are 32-bit milliseconds compared by signed difference.
#pragma once

#include <cstdint>

#include "browser/item_store.h"

// Timer kinds.
constexpr int32_t DOC_TIMER_BLINK = 0;
constexpr int32_t DOC_TIMER_MARQUEE = 3;
constexpr int32_t DOC_TIMER_ARMED = 0x01;

struct DocTimer {
  int32_t kind;
  int32_t flags;    // DOC_TIMER_ARMED
  uint32_t due;     // tick
  // A marquee's animation state.
  int32_t startOffset;
  int32_t endOffset;
  int32_t x;
  int32_t y;
  int32_t loopsLeft;  // -1 endless
  int32_t direction;
  intptr_t element;
};

// The blink timer of a document (one per store, made when the store opens), or 0.
ArenaHandle Sub_NewBlinkTimer(DocItemStore* store);
// A timer of the kind at the end of the list, disarmed; 0 when memory runs out.
ArenaHandle Sub_NewTimer(DocItemStore* store, int32_t kind);
ArenaHandle Sub_FindTimerOfKind(DocItemStore* store, int32_t kind);
DocTimer* Sub_GetTimer(DocItemStore* store, ArenaHandle timer);
uint32_t Sub_ArmTimer(DocItemStore* store, ArenaHandle timer, int32_t delay);
void Sub_DisarmTimer(DocItemStore* store, ArenaHandle timer);
// Runs the first timer when it is armed and due: the delay until the next armed timer (0 when
// overdue, 0x7fffffff when none).
int32_t Sub_StepTimers(DocItemStore* store);
