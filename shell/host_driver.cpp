/*
 * Drains the engine's request queue or steps the engine, one or the other in each normal timer
 * firing. A wake-up goes through Drv_Kick to a 0 ms timer; its firing runs Drv_OnTimer and
 * Drv_Step, and the delay that comes back decides the next arming. Queued requests are offered to
 * a tree of filtered handlers in the browser's arena, children before the root. The shared flags
 * word marks a stopped driver, an armed wake-up and a step in progress, so that nested calls
 * return early. Drv_Init leaves the driver stopped until Drv_Start.
 */
#include "shell/host_driver.h"

#include "foundation/containers/tree.h"

namespace {

// A window holds work back while loads are in progress in it: nothing in the engine raises a
// window's hold count (Brw_CountHeldWindows would always answer 0), its loads are the work it holds.
int32_t CountHeldWindows(BrowserInstance* browser) { return Brw_CountLoadingWindows(browser); }

// A request's own default completion, unless it is flagged as cancelled.
void DefaultComplete(HostRequest* request) { Brw_NotifyCancel(request); }

void CancelArmed(HostDriver* driver) {
  if (driver->armedTimer != 0) driver->timers->cancel(driver->timers, driver->armedTimer);
  driver->armedTimer = 0;
  // The flag describes the timer just dropped; left set, it would make Drv_Kick return early with
  // nothing armed.
  driver->flags &= ~DRV_WAKE_ARMED;
}

// Copies a node's payload out: the handler may allocate, and the arena page may move meanwhile.
bool ReadEntry(HostDriver* driver, ArenaHandle node, DrvHandlerEntry* out) {
  const DrvHandlerEntry* entry = static_cast<const DrvHandlerEntry*>(Tree_GetPayload(driver->arena, node));
  if (entry == nullptr) return false;
  *out = *entry;
  return true;
}

// Offers the request to one node; true when the request is done afterwards.
bool OfferToNode(HostDriver* driver, ArenaHandle node, DrvOffer* offer) {
  DrvHandlerEntry entry;
  if (!ReadEntry(driver, node, &entry) || entry.handler == nullptr || entry.handler->handle == nullptr) return false;
  if (Brw_RequestMatchesFilter(&entry.filter, offer->request) == 0) return false;
  HostResult result;
  Brw_DefaultResult(offer->request, &result);
  // Each matching node overwrites the result, so the last handler asked decides what
  // Drv_DispatchQueued does next.
  offer->result = entry.handler->handle(entry.handler, offer->request, &result);
  // A completed and released request has its kind set to free; any other kind lets the next node
  // have its turn.
  return offer->request->kind == REQ_KIND_FREE;
}

}  // namespace

int32_t Drv_Init(HostDriver* driver, BrowserInstance* browser, TimerService* timers, void* context) {
  *driver = HostDriver{};
  driver->browser = browser;
  driver->arena = &browser->arena;
  driver->timers = timers;
  driver->flags = DRV_STOPPED;
  driver->context = context;
  driver->registry = Tree_NewNode(driver->arena, static_cast<int32_t>(sizeof(DrvHandlerEntry)));
  if (driver->registry == 0) return 0;
  // The zeroed filter accepts every request, but the root is passed over until Drv_SetRootHandler
  // gives it a handler.
  DrvHandlerEntry* root = static_cast<DrvHandlerEntry*>(Tree_GetPayload(driver->arena, driver->registry));
  *root = DrvHandlerEntry{};
  Brw_SetWakeCallback(browser, Drv_OnWake, driver);
  return 1;
}

DrvEventFn Drv_SetEventCallback(HostDriver* driver, DrvEventFn function) {
  DrvEventFn old = driver->eventCallback;
  driver->eventCallback = function;
  return old;
}

DrvStepFn Drv_SetPreStep(HostDriver* driver, DrvStepFn function) {
  DrvStepFn old = driver->preStep;
  driver->preStep = function;
  return old;
}

DrvStepFn Drv_SetPostStep(HostDriver* driver, DrvStepFn function) {
  DrvStepFn old = driver->postStep;
  driver->postStep = function;
  return old;
}

RequestHandler* Drv_SetRootHandler(HostDriver* driver, RequestHandler* handler) {
  DrvHandlerEntry* root = static_cast<DrvHandlerEntry*>(Tree_GetPayload(driver->arena, driver->registry));
  if (root == nullptr) return nullptr;
  RequestHandler* old = root->handler;
  root->handler = handler;
  return old;
}

int32_t Drv_IsStopped(const HostDriver* driver) { return (driver->flags & DRV_STOPPED) != 0 ? 1 : 0; }

void Drv_Stop(HostDriver* driver) {
  CancelArmed(driver);
  driver->flags |= DRV_STOPPED;
}

void Drv_Start(HostDriver* driver) {
  // Cleared before the kick, which does nothing while the driver is stopped; the kick also makes
  // up for wake-ups dropped meanwhile.
  driver->flags &= ~DRV_STOPPED;
  Drv_Kick(driver);
}

int32_t Drv_Kick(HostDriver* driver) {
  if ((driver->flags & (DRV_STOPPED | DRV_WAKE_ARMED)) != 0) return 1;
  // A timer armed by Drv_Arm does not set DRV_WAKE_ARMED, so a wake-up replaces its longer delay
  // with 0 ms.
  CancelArmed(driver);
  driver->armedTimer = driver->timers->set(driver->timers, 0, Drv_OnTimer, driver);
  if (driver->armedTimer == 0) return 0;
  driver->flags |= DRV_WAKE_ARMED;
  return 1;
}

void Drv_OnWake(void* driver) { Drv_Kick(static_cast<HostDriver*>(driver)); }

void Drv_Teardown(HostDriver* driver) {
  CancelArmed(driver);
  Drv_Dispatch(driver, 3, nullptr);
}

ArenaHandle Drv_Dispatch(HostDriver* driver, int32_t mode, void* argument) {
  if (driver->registry == 0) return 0;
  if (mode == 3) {
    Tree_FreeSubtree(driver->arena, driver->registry);
    driver->registry = 0;
    return 0;
  }
  if (mode != 0 || argument == nullptr) return 0;
  DrvOffer* offer = static_cast<DrvOffer*>(argument);
  TreeNode* root = Tree_GetNode(driver->arena, driver->registry);
  ArenaHandle child = root != nullptr ? root->firstChild : 0;
  while (child != 0) {
    if (OfferToNode(driver, child, offer)) return child;
    TreeNode* node = Tree_GetNode(driver->arena, child);  // looked up again after the handler ran
    child = node != nullptr ? node->nextSibling : 0;
  }
  // The root comes last, as the fallback for requests that no child completed.
  return OfferToNode(driver, driver->registry, offer) ? driver->registry : 0;
}

void Drv_OnTimer(void* context) {
  HostDriver* driver = static_cast<HostDriver*>(context);
  CancelArmed(driver);
  // Drv_Arm does not look at the stopped flag, so a stop made during a step can still be followed
  // by one firing, which ends here.
  if ((driver->flags & DRV_STOPPED) != 0) return;
  int32_t delay;
  if ((driver->flags & DRV_REFRESH_ONLY) == 0) {
    delay = Drv_Step(driver);
  } else if ((driver->flags & DRV_IN_REFRESH) == 0) {
    driver->flags |= DRV_IN_REFRESH;
    delay = Brw_RefreshWindows(driver->browser);
    driver->flags &= ~DRV_IN_REFRESH;
  } else {
    delay = BRW_IDLE;
  }
  if (delay == BRW_IDLE) return;
  if (driver->armedTimer == 0) Drv_Arm(driver, delay);  // a nested call may have armed one
}

int32_t Drv_Step(HostDriver* driver) {
  // A handler that lets timers fire gets here again inside the outer step; the idle answer arms
  // nothing, and the outer firing arms with its own delay.
  if ((driver->flags & (DRV_IN_STEP | DRV_IN_REFRESH)) != 0) return BRW_IDLE;
  driver->flags |= DRV_IN_STEP;
  // Memory notices wait in the flags across steps until no window is loading, then go out in one
  // call.
  int32_t pending = driver->flags & DRV_MEMORY_EVENTS;
  if (pending != 0 && CountHeldWindows(driver->browser) == 0) {
    if (driver->eventCallback != nullptr) driver->eventCallback(driver, pending);
    driver->flags &= ~DRV_MEMORY_EVENTS;
  }
  int32_t result;
  if (Brw_CountRequests(driver->browser) > 0) {
    result = Drv_DispatchQueued(driver);
  } else {
    int32_t pre = driver->preStep != nullptr ? driver->preStep(driver) : 0;
    if (pre != 0) {
      result = pre;
    } else {
      int32_t step = Brw_Step(driver->browser);
      int32_t post = driver->postStep != nullptr ? driver->postStep(driver) : BRW_IDLE;
      // Idle is the largest delay, so it loses to any real one: a step of 40 with an idle
      // post-step gives 40.
      result = step < post ? step : post;
    }
  }
  driver->flags &= ~DRV_IN_STEP;
  return result;
}

int32_t Drv_DispatchQueued(HostDriver* driver) {
  while (Brw_CountRequests(driver->browser) > 0) {
    HostRequest* request = Brw_TakeRequest(driver->browser, 0);
    if (request == nullptr) return 0;
    // Codes 0, 1 and 2 become bits 4, 8 and 16, which a later Drv_Step reports.
    if (request->kind == REQ_NOTIFY && request->notify.code >= 0 && request->notify.code <= 2)
      driver->flags |= DRV_MEMORY_EVENT_0 << request->notify.code;
    DrvOffer offer = {request, 0};
    Drv_Dispatch(driver, 0, &offer);
    if (request->kind != REQ_KIND_FREE) {
      DefaultComplete(request);
      Brw_ReleaseRequest(request, 0);
    }
    // -2 leaves the rest of the queue to an immediate next firing; -3 leaves it until something
    // arms the timer again.
    if (offer.result == -2) return 0;
    if (offer.result == -3) return BRW_IDLE;
  }
  return 0;
}

int32_t Drv_Arm(HostDriver* driver, int32_t delay) {
  CancelArmed(driver);
  driver->armedTimer = driver->timers->set(driver->timers, delay, Drv_OnTimer, driver);
  return driver->armedTimer != 0 ? 1 : 0;
}
