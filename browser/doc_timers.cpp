// The item store's timers, blinking text and marquees (item_store.h).
#include "browser/item_store.h"

#include "browser/browser.h"

int32_t Sub_StepTimers(DocItemStore* /*store*/) { return BRW_IDLE; }
