// Pending element work: a resumable piece of an element's own work that the document's item store
// keeps in its element work list and runs from its step, in list order, within the step's time
// slice. A work item names its element (a node of the document tree), the step that does the work
// and the step's context word; the step answers 1 when the work is done and anything else when it
// must be resumed, and may set its delay (0 when it sets none) to the milliseconds it wants to wait
// before that.
// Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

typedef int32_t (*ElementWorkStep)(intptr_t context, ArenaHandle element, int32_t* delay);

struct ElementWorkItem {
  ArenaHandle element;   // the element the work is for
  ElementWorkStep step;  // null: nothing (left) to do
  intptr_t context;      // handed to the step
};

// Runs the work item once: 1 when it is done (the store then frees its node), other values when it
// must be resumed, with *delay the milliseconds until it wants to be (0: at the next step; never
// negative), which bound the store's next step. An item without a step is done.
int32_t Elem_ProcessPendingWork(const ElementWorkItem* item, int32_t* delay);
