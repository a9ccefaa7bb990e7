// A host driver for tests that does what the player's host driver does with one browser instance:
// one-shot timers on the held clock, a wake callback that arms a 0 ms timer, requests handed to the
// registered handlers before any step, and the delay of each step armed as the next timer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "browser/browser.h"
#include "platform/os_time.h"

class TestHostDriver {
 public:
  explicit TestHostDriver(BrowserInstance* browser) : browser_(browser) {
    Brw_FillHostRecord(&timers_, reinterpret_cast<intptr_t>(&SetTimer), reinterpret_cast<intptr_t>(&CancelTimer),
                       reinterpret_cast<intptr_t>(this));
    Brw_SetWakeCallback(browser, Wake, this);
  }

  void AddHandler(RequestHandler* handler) { handlers_.push_back(handler); }

  // Fires the timers in due order, moving the held clock to each, until none is armed (or the
  // round limit is reached). The number of timers fired.
  int32_t RunUntilIdle(int32_t limit = 10000) {
    int32_t fired = 0;
    while (!armed_.empty() && fired < limit) {
      auto next = std::min_element(armed_.begin(), armed_.end(),
                                   [](const Timer& a, const Timer& b) { return static_cast<int32_t>(a.due - b.due) < 0; });
      Timer timer = *next;
      if (static_cast<int32_t>(timer.due - Os_GetTicks()) > 0) Os_SetTickHold(1, timer.due);
      armed_.erase(next);
      ++fired;
      timer.callback(timer.context);
    }
    return fired;
  }

  int32_t steps() const { return steps_; }
  int32_t memoryEvents() const { return memoryEvents_; }
  bool idle() const { return armed_.empty(); }

 private:
  struct Timer {
    intptr_t id;
    uint32_t due;
    void (*callback)(void*);
    void* context;
    bool wake;
  };

  static intptr_t SetTimer(TimerService* service, int32_t delay, void (*callback)(void*), void* context) {
    TestHostDriver* driver = static_cast<TestHostDriver*>(service->context);
    intptr_t id = ++driver->nextId_;
    driver->armed_.push_back({id, Os_GetTicks() + static_cast<uint32_t>(delay), callback, context, false});
    return id;
  }
  static void CancelTimer(TimerService* service, intptr_t id) {
    TestHostDriver* driver = static_cast<TestHostDriver*>(service->context);
    driver->armed_.erase(std::remove_if(driver->armed_.begin(), driver->armed_.end(),
                                        [id](const Timer& t) { return t.id == id; }),
                         driver->armed_.end());
  }

  // The wake callback: an armed timer gives way to a 0 ms timer, unless one is armed already.
  static void Wake(void* context) {
    TestHostDriver* driver = static_cast<TestHostDriver*>(context);
    for (const Timer& t : driver->armed_)
      if (t.wake) return;
    driver->CancelArmed();
    driver->timer_ = driver->timers_.set(&driver->timers_, 0, OnTimer, driver);
    driver->armed_.back().wake = true;
  }

  void CancelArmed() {
    if (timer_ != 0) timers_.cancel(&timers_, timer_);
    timer_ = 0;
  }

  static void OnTimer(void* context) {
    TestHostDriver* driver = static_cast<TestHostDriver*>(context);
    driver->timer_ = 0;
    int32_t delay = driver->Step();
    if (delay != BRW_IDLE && driver->timer_ == 0 && driver->armed_.empty())
      driver->timer_ = driver->timers_.set(&driver->timers_, delay, OnTimer, driver);
  }

  int32_t Step() {
    if (inStep_) return BRW_IDLE;
    inStep_ = true;
    int32_t delay;
    if (memoryBits_ != 0 && Brw_CountLoadingWindows(browser_) == 0) {
      ++memoryEvents_;
      memoryBits_ = 0;
    }
    if (Brw_CountRequests(browser_) < 1) {
      ++steps_;
      delay = Brw_Step(browser_);
    } else {
      delay = HandleRequests();
    }
    inStep_ = false;
    return delay;
  }

  int32_t HandleRequests() {
    while (Brw_CountRequests(browser_) > 0) {
      HostRequest* request = Brw_TakeRequest(browser_, 0);
      if (request == nullptr) return 0;
      if (request->kind == REQ_NOTIFY && request->notify.code >= 0 && request->notify.code <= 2)
        memoryBits_ |= 1 << request->notify.code;
      intptr_t result = 0;
      for (RequestHandler* handler : handlers_) {
        result = Brw_OfferRequest(handler, request);
        if (request->kind == REQ_KIND_FREE) break;
      }
      if (request->kind != REQ_KIND_FREE) {
        Brw_NotifyCancel(request);
        Brw_ReleaseRequest(request, 0);
      }
      if (result == -2) return 0;
      if (result == -3) return BRW_IDLE;
    }
    return 0;
  }

  BrowserInstance* browser_;
  TimerService timers_ = {};
  std::vector<RequestHandler*> handlers_;
  std::vector<Timer> armed_;
  intptr_t timer_ = 0;
  intptr_t nextId_ = 0;
  bool inStep_ = false;
  int32_t memoryBits_ = 0;
  int32_t memoryEvents_ = 0;
  int32_t steps_ = 0;
};
