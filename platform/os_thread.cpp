#include "platform/os_thread.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/os_window.h"

struct OsThread {
  pthread_t handle;
  OsThreadProc proc;
  void* argument;
  std::mutex gateLock;
  std::condition_variable gate;
  bool released;
  std::atomic<int32_t> running;
  int32_t exitCode;
};

struct OsCriticalSection {
  std::mutex lock;
};

struct OsEvent {
  std::mutex lock;
  std::condition_variable changed;
  bool manualReset;
  bool signalled;
  int32_t parked = 0;  // counted workers waiting without a time-out (no longer work in flight)
};

namespace {

// Set on the threads Os_ThreadCreate starts: none of them is the UI thread.
thread_local bool t_worker = false;
// Set while this worker counts as outside work in flight (os_window.h): from its start or resume to
// its end, except while it waits for an event without a time-out or serves only outside events.
thread_local bool t_counted = false;

void* ThreadMain(void* raw) {
  OsThread* t = static_cast<OsThread*>(raw);
  t_worker = true;
  {
    std::unique_lock<std::mutex> hold(t->gateLock);
    t->gate.wait(hold, [t] { return t->released; });
  }
  t_counted = true;  // counted by whoever released it
  t->exitCode = t->proc(t->argument);
  t->running.store(0, std::memory_order_release);
  // Whatever the thread posted is queued by now.
  if (t_counted) Os_EndOutsideWork();
  return nullptr;
}

}  // namespace

int32_t Os_IsWorkerThread() { return t_worker ? 1 : 0; }

OsThread* Os_ThreadCreate(OsThreadProc proc, void* argument, int32_t suspended) {
  if (proc == nullptr) return nullptr;
  OsThread* t = new (std::nothrow) OsThread;
  if (t == nullptr) return nullptr;
  t->proc = proc;
  t->argument = argument;
  t->released = suspended == 0;
  t->running.store(1, std::memory_order_relaxed);
  t->exitCode = 0;
  if (suspended == 0) Os_BeginOutsideWork();
  if (pthread_create(&t->handle, nullptr, ThreadMain, t) != 0) {
    if (suspended == 0) Os_EndOutsideWork();
    delete t;
    return nullptr;
  }
  return t;
}

void Os_ThreadResume(OsThread* thread) {
  if (thread == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(thread->gateLock);
    if (!thread->released) Os_BeginOutsideWork();
    thread->released = true;
  }
  thread->gate.notify_all();
}

void Os_ThreadServeOnly() {
  if (!t_counted) return;
  t_counted = false;
  Os_EndOutsideWork();
}

int32_t Os_ThreadIsRunning(OsThread* thread) {
  return thread != nullptr && thread->running.load(std::memory_order_acquire) != 0 ? 1 : 0;
}

int32_t Os_ThreadJoin(OsThread* thread) {
  if (thread == nullptr) return -1;
  Os_ThreadResume(thread);
  pthread_join(thread->handle, nullptr);
  int32_t code = thread->exitCode;
  delete thread;
  return code;
}

void Os_Sleep(uint32_t milliseconds) {
  timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0) {
  }
}

OsCriticalSection* Os_CriticalSectionCreate() { return new (std::nothrow) OsCriticalSection; }
void Os_CriticalSectionEnter(OsCriticalSection* section) { section->lock.lock(); }
void Os_CriticalSectionLeave(OsCriticalSection* section) { section->lock.unlock(); }
void Os_CriticalSectionDelete(OsCriticalSection* section) { delete section; }

OsEvent* Os_EventCreate(int32_t manualReset, int32_t initiallySignalled) {
  OsEvent* e = new (std::nothrow) OsEvent;
  if (e == nullptr) return nullptr;
  e->manualReset = manualReset != 0;
  e->signalled = initiallySignalled != 0;
  return e;
}

void Os_EventSet(OsEvent* event) {
  {
    std::lock_guard<std::mutex> hold(event->lock);
    // The workers this wakes are work in flight again from now: an auto-reset event wakes one of
    // them (the one that takes the signal), a manual-reset event all.
    if (!event->signalled && event->parked > 0) {
      const int32_t woken = event->manualReset ? event->parked : 1;
      event->parked -= woken;
      for (int32_t i = 0; i < woken; i++) Os_BeginOutsideWork();
    }
    event->signalled = true;
  }
  event->changed.notify_all();
}

void Os_EventReset(OsEvent* event) {
  std::lock_guard<std::mutex> hold(event->lock);
  event->signalled = false;
}

int32_t Os_EventWait(OsEvent* event, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(event->lock);
  auto ready = [event] { return event->signalled; };
  if (timeoutMs == OS_WAIT_INFINITE) {
    // Only a signal can wake this worker, and whoever gives it counts it again.
    const bool parks = t_counted && !event->signalled;
    if (parks) {
      event->parked++;
      t_counted = false;
      Os_EndOutsideWork();
    }
    event->changed.wait(hold, ready);
    if (parks) t_counted = true;
  } else if (!event->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready)) {
    return 0;
  }
  if (!event->manualReset) event->signalled = false;
  return 1;
}

void Os_EventDelete(OsEvent* event) { delete event; }
