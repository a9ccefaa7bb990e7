// The engine's step: every member runs once per step and the smallest delay is returned; windows
// of a class are stepped in a round robin with a per-step limit; the wake-up and the refresh-only
// pass that the host uses for drawing without progress.
#include <algorithm>

#include "browser/browser.h"
#include "foundation/port/port_ticks.h"

namespace {

int32_t WindowStepLimit(const BrowserInstance* browser) {
  intptr_t limit = browser->prefs.values[PREF_WINDOW_STEP_LIMIT];
  return (limit < 0 || limit > BRW_IDLE) ? BRW_IDLE : static_cast<int32_t>(limit);
}

// True when some frame of the window has load data waiting to be handled, so its sleep ends now.
// A document keeps its complete load as its current load while it is shown, and the entry's
// data-changed bit stays set once data came: a complete load whose end the frame's step has taken
// (FRAME_LOAD_REPORTED) can bring nothing new. Without that, every waiting window of a limited
// round robin would count as due in every step and the engine would never sleep.
int32_t HasNewLoadData(WindowRecord* window) {
  for (FrameRecord* frame = window->topFrame; frame != nullptr; frame = Frm_NextInTree(window->topFrame, frame)) {
    LoadHandle* load = frame->currentLoad;
    if (load == nullptr) continue;
    const bool complete = Req_IsComplete(load);
    if (complete && (frame->flags & FRAME_LOAD_REPORTED) != 0) continue;
    const bool ready = complete || Frm_LoadHasNewData(load);
    if (ready && (frame->flags & 0xc00) != 0x400) return 1;
  }
  return 0;
}

// The step's delay, or the host's turn once the run of immediate steps is long enough.
int32_t GiveHostTurn(BrowserInstance* browser, int32_t delay) {
  if (delay > 0) {
    browser->busySteps = 0;
    return delay;
  }
  const uint32_t now = Port_GetTicks();
  if (browser->busySteps++ == 0) {
    browser->busySince = now;
    return delay;
  }
  // A clock that has not moved in the whole run stands (held, or the host's own clock that moves only
  // when it waits): the turn comes after so many steps, and costs no time. A clock that moves gives
  // it after so many milliseconds.
  const int32_t busyFor = static_cast<int32_t>(now - browser->busySince);
  const bool standing = busyFor == 0 && browser->busySteps >= BRW_BUSY_TURN_STEPS;
  if (!standing && busyFor < BRW_BUSY_TURN_MS) return delay;
  browser->busySteps = 0;
  return BRW_HOST_TURN_MS;
}

}  // namespace

int32_t Brw_Step(BrowserInstance* browser) {
  if (browser == nullptr) return BRW_IDLE;
  browser->flags |= BRW_IN_STEP;
  int32_t pending = 0;
  int32_t delay = BRW_IDLE;
  delay = std::min(delay, Brw_StepNetwork(browser, &pending));
  delay = std::min(delay, Plg_StepTimers(&browser->plugins));
  delay = std::min(delay, Brw_HostContentRun(&browser->hostContent));
  delay = std::min(delay, Sub_StepModules(&browser->subresources, browser->stepScratch));
  delay = std::min(delay, Brw_StepWindows(browser, &browser->firstClass));
  delay = std::min(delay, Brw_StepWindows(browser, &browser->secondClass));
  delay = std::min(delay, Sub_ModulesNextDelay(&browser->subresources));
  delay = std::min(delay, Plg_NextTimerDelay(&browser->plugins));
  if (Brw_CountRequests(browser) >= 1) delay = 0;
  if ((browser->flags & BRW_STEP_AGAIN) != 0) {
    browser->flags &= ~BRW_STEP_AGAIN;
    delay = 0;
  }
  intptr_t minimum = browser->prefs.values[PREF_MIN_POLL_DELAY];
  if (pending > 0 && minimum >= 1) delay = std::max(delay, static_cast<int32_t>(std::min<intptr_t>(minimum, BRW_IDLE)));
  delay = GiveHostTurn(browser, delay);
  browser->flags &= ~BRW_IN_STEP;
  return delay;
}

int32_t Brw_StepNetwork(BrowserInstance* browser, int32_t* pending) {
  int32_t ignored = 0;
  if (pending == nullptr) pending = &ignored;
  *pending = 0;
  if (browser == nullptr) return BRW_IDLE;
  int32_t delay = Req_StepManager(&browser->loadManager, pending);
  delay = std::min(delay, Http_PollConnections(&browser->fetchGlue.client));
  return std::min(delay, Ssl_GetNextTimeout(&browser->ssl));
}

int32_t Brw_StepWindows(BrowserInstance* browser, WindowClass* list) {
  if (browser == nullptr || list == nullptr) return BRW_IDLE;
  int32_t limit = WindowStepLimit(browser);
  int32_t minimum = BRW_IDLE;
  int32_t measured = 0;
  int32_t elapsed = 0;
  int32_t stepped = 0;
  WindowRecord* start = (list->resumePoint != nullptr && limit != BRW_IDLE) ? list->resumePoint : list->ringHead;
  if (start == nullptr) return BRW_IDLE;
  WindowRecord* window = start;
  do {
    // The next window is read first: a window's step may not remove it, but the ring is read once.
    WindowRecord* next = window->next;
    int32_t d;
    if (stepped < limit && (window->flags & WINDOW_SUSPENDED) == 0) {
      d = Brw_StepWindow(browser, window);
      if ((window->flags & WINDOW_HOST_DRIVEN) != 0) Brw_ViewHostCalls()->flushControlRoot(window->controlGlue);
      stepped += 1;
      list->resumePoint = next;
    } else {
      if (!measured) {
        uint32_t now = Port_GetTicks();
        elapsed = static_cast<int32_t>(now - browser->lastSleepTick);
        if (elapsed < 0) elapsed = BRW_IDLE;
        browser->lastSleepTick = now;
        measured = 1;
      }
      int32_t sleep = window->pendingSleep;
      if (sleep != 0) {
        if (HasNewLoadData(window))
          sleep = 0;
        else
          sleep = elapsed >= sleep ? 0 : sleep - elapsed;
      }
      window->pendingSleep = sleep;
      d = (window->flags & WINDOW_SUSPENDED) != 0 ? BRW_IDLE : sleep;
    }
    minimum = std::min(minimum, d);
    window = next;
  } while (window != nullptr && window != start);
  return minimum;
}

int32_t Brw_StepWindow(BrowserInstance* browser, WindowRecord* window) {
  if (browser == nullptr || window == nullptr) return BRW_IDLE;
  WindowRecord* previous = browser->steppingWindow;
  browser->steppingWindow = window;
  WindowClass* windowClass = window->windowClass;
  int32_t delay = (windowClass != nullptr && windowClass->stepOp != nullptr) ? windowClass->stepOp(browser, window)
                                                                             : Brw_StepWindowDefault(browser, window);
  browser->steppingWindow = previous;
  return delay;
}

int32_t Brw_StepWindowDefault(BrowserInstance* browser, WindowRecord* window) {
  if (browser == nullptr || window == nullptr) return BRW_IDLE;
  window->flags |= WINDOW_IN_STEP;
  int32_t count = window->loadsInProgress;
  WindowClass* windowClass = window->windowClass;
  if (count > 0 && windowClass != nullptr && windowClass->progressOp != nullptr &&
      windowClass->progressOp(window, window, count) == 0) {
    window->pendingSleep = 0;
    window->flags &= ~WINDOW_IN_STEP;
    return 0;
  }
  int32_t minimum = BRW_IDLE;
  for (FrameRecord* frame = window->topFrame; frame != nullptr; frame = Frm_NextInTree(window->topFrame, frame)) {
    int32_t delay = BRW_IDLE;
    int32_t status = Frm_Step(frame, &delay);
    minimum = std::min(minimum, delay);
    if (status == FRAME_STEP_CONTENT_READY) Brw_DispatchFrameContent(browser, frame);
  }
  window->pendingSleep = minimum;
  window->flags &= ~WINDOW_IN_STEP;
  return minimum;
}

void Brw_Wake(BrowserInstance* browser) {
  if (browser == nullptr || browser->wakeCallback == nullptr) return;
  browser->wakeCallback(browser->wakeContext);
  for (WindowClass* list : {&browser->firstClass, &browser->secondClass}) {
    WindowRecord* head = list->ringHead;
    WindowRecord* window = head;
    while (window != nullptr) {
      window->pendingSleep = 0;
      window = window->next;
      if (window == head) break;
    }
  }
}

void Brw_WakeWindow(BrowserInstance* browser, WindowRecord* window) {
  if (browser == nullptr || window == nullptr) return;
  window->pendingSleep = 0;
  if ((browser->flags & BRW_IN_STEP) != 0)
    browser->flags |= BRW_STEP_AGAIN;
  else if (browser->wakeCallback != nullptr)
    browser->wakeCallback(browser->wakeContext);
}

void Brw_SetWakeCallback(BrowserInstance* browser, BrwWakeFn function, void* context) {
  if (browser == nullptr) return;
  browser->wakeCallback = function;
  browser->wakeContext = context;
}

int32_t Brw_RefreshWindows(BrowserInstance* browser) {
  if (browser == nullptr || browser->firstClass.ringHead == nullptr) return BRW_IDLE;
  browser->flags |= BRW_IN_STEP;
  int32_t minimum = BRW_IDLE;
  WindowRecord* head = browser->firstClass.ringHead;
  WindowRecord* window = head;
  do {
    for (FrameRecord* frame = window->topFrame; frame != nullptr; frame = Frm_NextInTree(window->topFrame, frame)) {
      frame->paintNesting += 1;
      frame->flags |= FRAME_IN_STEP;
      int32_t delay = frame->itemStore != nullptr ? Sub_StepDocument(frame->itemStore, 1) : BRW_IDLE;
      frame->flags &= ~FRAME_IN_STEP;
      frame->paintNesting -= 1;
      Gfx_FrameEndPaint(frame);
      minimum = std::min(minimum, delay);
    }
    if ((window->flags & WINDOW_HOST_DRIVEN) != 0) Brw_ViewHostCalls()->flushControlRoot(window->controlGlue);
    window = window->next;
  } while (window != nullptr && window != head);
  browser->flags &= ~BRW_IN_STEP;
  return minimum;
}

int32_t Brw_CountLoadingWindows(BrowserInstance* browser) {
  if (browser == nullptr) return 0;
  int32_t count = 0;
  WindowRecord* head = browser->firstClass.ringHead;
  WindowRecord* window = head;
  while (window != nullptr) {
    if (window->loadsInProgress >= 1) count += 1;
    window = window->next;
    if (window == head) break;
  }
  return count;
}
