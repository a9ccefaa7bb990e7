// Pending element work (element_work.h).
#include "style/element_work.h"

#include <algorithm>

// Runs an item's step once, starting its delay at 0 and raising a negative one to 0 afterwards.
int32_t Elem_ProcessPendingWork(const ElementWorkItem* item, int32_t* delay) {
  *delay = 0;
  if (item == nullptr || item->step == nullptr) return 1;
  const int32_t answer = item->step(item->context, item->element, delay);
  *delay = std::max(*delay, 0);
  return answer;
}
