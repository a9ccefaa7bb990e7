// The item store's ordered timer list (doc_timers.h).
#include "browser/doc_timers.h"

#include "browser/browser.h"
#include "browser/doc_blink.h"
#include "browser/doc_marquee.h"
#include "foundation/port/port_ticks.h"

namespace {

TreeNode* Node(DocItemStore* store, ArenaHandle handle) { return Tree_GetNode(&store->tree, handle); }
DocTimer* Timer(DocItemStore* store, ArenaHandle handle) {
  return static_cast<DocTimer*>(Tree_GetPayload(&store->tree, handle));
}

// What a due timer does.
void RunTimer(DocItemStore* store, ArenaHandle timer) {
  // A kind other than blink or marquee does nothing here, yet Sub_StepTimers has still disarmed
  // that timer.
  const int32_t kind = Timer(store, timer)->kind;
  if (kind == DOC_TIMER_BLINK) Sub_StepBlink(store, timer);
  else if (kind == DOC_TIMER_MARQUEE) Sub_StepMarquee(store, timer);
}

}  // namespace

DocTimer* Sub_GetTimer(DocItemStore* store, ArenaHandle timer) {
  return store->treeReady != 0 && timer != 0 ? Timer(store, timer) : nullptr;
}

ArenaHandle Sub_NewTimer(DocItemStore* store, int32_t kind) {
  const ArenaHandle list = store->lists[ITEM_LIST_TIMERS];
  if (store->treeReady == 0 || list == 0) return 0;
  const ArenaHandle handle = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(DocTimer)));
  if (handle == 0) return 0;
  *Timer(store, handle) = DocTimer{};
  Timer(store, handle)->kind = kind;
  Timer(store, handle)->loopsLeft = -1;
  Tree_InsertBefore(&store->tree, list, 0, handle);
  return handle;
}

ArenaHandle Sub_NewBlinkTimer(DocItemStore* store) { return Sub_NewTimer(store, DOC_TIMER_BLINK); }

ArenaHandle Sub_FindTimerOfKind(DocItemStore* store, int32_t kind) {
  const ArenaHandle list = store->lists[ITEM_LIST_TIMERS];
  if (store->treeReady == 0 || list == 0) return 0;
  for (ArenaHandle h = Node(store, list)->firstChild; h != 0; h = Node(store, h)->nextSibling)
    if (Timer(store, h)->kind == kind) return h;
  return 0;
}

uint32_t Sub_ArmTimer(DocItemStore* store, ArenaHandle timer, int32_t delay) {
  const ArenaHandle list = store->lists[ITEM_LIST_TIMERS];
  // Unlinked before the search below, so the timer can't be picked as its own predecessor.
  Tree_Unlink(&store->tree, timer);
  DocTimer* t = Timer(store, timer);
  t->flags |= DOC_TIMER_ARMED;
  // The unsigned sum may wrap: at tick 0xFFFFFFF0 a delay of 0x20 gives due 0x10. A timer due at
  // 0xFFFFFFF8 then differs by -24, so it still sorts as earlier.
  t->due = Port_GetTicks() + static_cast<uint32_t>(delay);
  const uint32_t due = t->due;
  // Walking back from the last timer: after the last armed one due no later than this one.
  ArenaHandle after = 0;
  // With timers due at 100, 200 and 200 and one disarmed, a new due of 200 skips the disarmed one
  // and stops at the second 200, so it goes behind both. When no armed timer is due that early,
  // after stays 0 and the timer goes to the front.
  for (ArenaHandle h = Tree_LastChild(&store->tree, list); h != 0;) {
    const DocTimer* other = Timer(store, h);
    if ((other->flags & DOC_TIMER_ARMED) != 0 && static_cast<int32_t>(other->due - due) <= 0) {
      after = h;
      break;
    }
    h = h == Node(store, list)->firstChild ? 0 : Tree_PrevSibling(&store->tree, h);
  }
  Tree_InsertAfter(&store->tree, list, after, timer);
  return due;
}

void Sub_DisarmTimer(DocItemStore* store, ArenaHandle timer) {
  Timer(store, timer)->flags &= ~DOC_TIMER_ARMED;
  Tree_Unlink(&store->tree, timer);
  // Moving it to the end keeps the armed timers together at the front, which lets Sub_StepTimers
  // judge the whole list by its first child.
  Tree_InsertBefore(&store->tree, store->lists[ITEM_LIST_TIMERS], 0, timer);
}

int32_t Sub_StepTimers(DocItemStore* store) {
  const ArenaHandle list = store->lists[ITEM_LIST_TIMERS];
  if (store->treeReady == 0 || list == 0) return BRW_IDLE;
  ArenaHandle first = Node(store, list)->firstChild;
  if (first != 0) {
    const DocTimer* t = Timer(store, first);
    if ((t->flags & DOC_TIMER_ARMED) != 0 && static_cast<int32_t>(Port_GetTicks() - t->due) >= 0) {
      // Disarmed before it runs, so a step that arms its own timer again keeps that new place.
      Sub_DisarmTimer(store, first);
      RunTimer(store, first);
    }
  }
  // Read again, because the disarm and the step may both have changed the order. An unarmed first
  // child means that no timer is armed.
  first = Node(store, list)->firstChild;
  if (first == 0 || (Timer(store, first)->flags & DOC_TIMER_ARMED) == 0) return BRW_IDLE;
  const int32_t left = static_cast<int32_t>(Timer(store, first)->due - Port_GetTicks());
  return left > 0 ? left : 0;
}
