/*
 * Keeps windows, window classes, one-shot timers and the message queue in one shared state behind
 * one lock, and builds the UI thread's message loop on them. Other threads post into the queue and
 * wake the waiting thread through a condition variable; Os_GetMessage picks what comes next and
 * Os_DispatchMessage hands it to the window's procedure. Window procedures, dialog hooks and
 * handed-over calls run with the lock released, because they may call back into these functions
 * and the lock is not recursive. Sends and calls from other threads travel through the same queue
 * under two reserved message ids. Termination signals are turned into posted close messages by a
 * thread of their own.
 */
#include "platform/os_window.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>

#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "platform/os_window_state.h"
#include "platform/os_window_tree.h"

namespace {

// A message sent from another thread: the sender waits for the answer on the slot.
struct SendSlot {
  // Guards result, answered and abandoned. The message is filled in before the slot is shared and
  // not changed afterwards, so it is read without the lock.
  std::mutex lock;
  std::condition_variable done;
  OsMessage message;
  intptr_t result = 0;
  // The sender waits on this flag and not on the wake-up alone, so a spurious wake-up or an answer
  // given before the wait began is handled correctly.
  bool answered = false;
  bool abandoned = false;  // the sender gave up waiting: the message is dropped
};

// The queue entry of a cross-thread send carries its slot in lParam under this id.
constexpr uint32_t kCrossThreadSend = 0x7FFF0001;
// A call handed to the UI thread: the function in wParam, its context in lParam.
constexpr uint32_t kCrossThreadCall = 0x7FFF0002;

// The thread that last took messages (the UI thread); unset until one has.
std::atomic<bool> g_uiThreadKnown{false};
// Meaningful only once g_uiThreadKnown is set. The first non-worker thread to take messages is
// stored here, and later callers do not replace it.
std::atomic<pthread_t> g_uiThread;
// Work in flight outside the UI thread that may still post to it (Os_BeginOutsideWork).
std::atomic<int32_t> g_outsideWork{0};
std::atomic<uint32_t> g_taken{0};  // messages answered by Os_GetMessage

using WindowSystem = OsWindowSystem;
using WindowEntry = OsWindowEntry;
using Timer = OsWindowSystem::Timer;

WindowSystem& Sys() { return Os_WindowSystem(); }

// Copies the procedure out and drops the lock before returning, so that the caller can run it
// unlocked. nullptr means that the window is gone.
OsWindowProc ProcOf(OsWindow window) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.windows.find(window);
  return it == s.windows.end() ? nullptr : it->second.proc;
}

}  // namespace

// The state is built on first use, which the language makes safe between threads, so callers need
// no start-up step.
OsWindowSystem& Os_WindowSystem() {
  static OsWindowSystem sys;
  return sys;
}

// The caller must hold s.lock and use the pointer only while holding it, since another thread may
// erase the window as soon as the lock is free.
OsWindowEntry* Os_FindWindowLocked(OsWindowSystem& s, OsWindow window) {
  auto it = s.windows.find(window);
  return it == s.windows.end() ? nullptr : &it->second;
}

int32_t Os_RegisterWindowClass(const char* className, OsWindowProc proc) {
  if (className == nullptr || className[0] == 0 || proc == nullptr) return 0;
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  // emplace leaves an existing entry alone, so registering a taken name fails and the first
  // procedure stays in force.
  return s.classes.emplace(className, proc).second ? 1 : 0;
}

// Windows that already exist keep working, because each holds its own copy of the procedure; only
// creating new ones by this name fails from here on.
int32_t Os_UnregisterWindowClass(const char* className) {
  if (className == nullptr) return 0;
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.classes.erase(className) != 0 ? 1 : 0;
}

int32_t Os_IsWindowClassRegistered(const char* className) {
  if (className == nullptr) return 0;
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.classes.count(className) != 0 ? 1 : 0;
}

OsWindowProc Os_GetWindowClassProc(const char* className) {
  if (className == nullptr) return nullptr;
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  const auto cls = s.classes.find(className);
  return cls != s.classes.end() ? cls->second : nullptr;
}

OsWindow Os_CreateWindow(const char* className, const char* title) {
  if (className == nullptr) return 0;
  WindowSystem& s = Sys();
  OsWindow handle;
  OsWindowProc proc;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    auto cls = s.classes.find(className);
    if (cls == s.classes.end()) return 0;
    proc = cls->second;
    // The count only goes up, so a stale handle in a queued message or a timer can never name a
    // newer window.
    handle = s.nextHandle++;
    WindowEntry& entry = s.windows[handle];
    entry.proc = proc;
    entry.className = className;
    entry.title = title != nullptr ? title : "";
    auto style = s.classStyles.find(className);
    if (style != s.classStyles.end()) entry.classStyle = style->second;
    s.topLevel.push_back(handle);  // hidden, at the bottom
  }
  // Called after the lock is released, with the window already registered, so the create handler
  // can set data, timers or a title on its own handle. The handler's answer is ignored.
  proc(handle, OS_MSG_CREATE, 0, 0);
  return handle;
}

int32_t Os_DestroyWindow(OsWindow window) {
  {
    WindowSystem& s = Sys();
    std::lock_guard<std::mutex> hold(s.lock);
    WindowEntry* entry = Os_FindWindowLocked(s, window);
    if (entry == nullptr || entry->destroying != 0) return 0;
    // Marks the window before any handler runs. A destroy handler that destroys the same window
    // again, or a cycle through owned windows, gets 0 instead of recursing.
    entry->destroying = 1;
  }
  // Owned windows go first; the window hears of its destruction before its children do.
  std::vector<OsWindow> owned = Os_TreeWindowsToDestroyFirst(window);
  for (OsWindow w : owned) Os_DestroyWindow(w);
  // Looked up only now, because destroying the owned windows ran foreign handlers that may have
  // replaced the procedure.
  OsWindowProc proc = ProcOf(window);
  if (proc != nullptr) proc(window, OS_MSG_DESTROY, 0, 0);
  std::vector<OsWindow> children;
  {
    WindowSystem& s = Sys();
    std::lock_guard<std::mutex> hold(s.lock);
    // The list is copied after the destroy handler has run, so children it added or removed are
    // accounted for; a copy is needed because destroying a child changes the tree.
    if (WindowEntry* entry = Os_FindWindowLocked(s, window)) children = entry->children;
  }
  for (OsWindow child : children) Os_DestroyWindow(child);
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  Os_TreeUnlinkLocked(s, window);
  s.windows.erase(window);
  // Timers go last, so those that the destroy handler armed are removed too. Messages still queued
  // for the window stay there and are dropped at dispatch, when its procedure is no longer found.
  std::erase_if(s.timers, [window](const Timer& t) { return t.window == window; });
  return 1;
}

int32_t Os_IsWindow(OsWindow window) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.windows.count(window) != 0 ? 1 : 0;
}

int32_t Os_SetWindowData(OsWindow window, intptr_t value) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) return 0;
  it->second.userData = value;
  return 1;
}

// 0 can mean a missing window as well as a stored 0; Os_IsWindow tells them apart.
intptr_t Os_GetWindowData(OsWindow window) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.windows.find(window);
  return it == s.windows.end() ? 0 : it->second.userData;
}

namespace {

// Copies text cut to fit with its NUL and returns its full length.
int32_t CopyOut(const std::string& text, char* buffer, int32_t capacity) {
  if (buffer != nullptr && capacity > 0) {
    // One byte is kept for the NUL. With capacity 4, a 10-byte text gives 3 bytes and the NUL, and
    // the return value 10 tells the caller that it was cut.
    size_t n = text.size() < static_cast<size_t>(capacity) ? text.size() : static_cast<size_t>(capacity) - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return static_cast<int32_t>(text.size());
}

}  // namespace

int32_t Os_GetWindowTitle(OsWindow window, char* buffer, int32_t capacity) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.windows.find(window);
  return it == s.windows.end() ? -1 : CopyOut(it->second.title, buffer, capacity);
}

namespace {

// The screen position of a window's client origin, with the lock held.
void OriginLocked(WindowSystem& s, const WindowEntry* entry, int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
  // Each rect is relative to its parent, so the offsets up the parent chain add up to the screen
  // position. A null entry leaves 0, 0.
  for (const WindowEntry* e = entry; e != nullptr; e = e->parent != 0 ? Os_FindWindowLocked(s, e->parent) : nullptr) {
    *x += e->rect[0];
    *y += e->rect[1];
  }
}

}  // namespace

// Takes screen coordinates but stores them relative to the parent. With the parent's origin at
// 100, 50, a left and top of 130, 70 are stored as 30, 20, so the window moves along when its
// parent moves.
int32_t Os_SetWindowRect(OsWindow window, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  WindowEntry* entry = Os_FindWindowLocked(s, window);
  if (entry == nullptr) return 0;
  int32_t px = 0, py = 0;
  if (entry->parent != 0) OriginLocked(s, Os_FindWindowLocked(s, entry->parent), &px, &py);
  entry->rect[0] = left - px;
  entry->rect[1] = top - py;
  entry->rect[2] = right - px;
  entry->rect[3] = bottom - py;
  return 1;
}

int32_t Os_GetWindowRect(OsWindow window, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  WindowEntry* entry = Os_FindWindowLocked(s, window);
  if (entry == nullptr) return 0;
  int32_t x = 0, y = 0;
  OriginLocked(s, entry, &x, &y);
  // The stored right and bottom are parent-relative as well, so only the width and height are
  // taken from them and added to the screen origin.
  const int32_t r[4] = {x, y, x + entry->rect[2] - entry->rect[0], y + entry->rect[3] - entry->rect[1]};
  int32_t* outs[4] = {left, top, right, bottom};
  for (int i = 0; i < 4; i++)
    if (outs[i] != nullptr) *outs[i] = r[i];
  return 1;
}

int32_t Os_SetWindowExStyle(OsWindow window, uint32_t bits, int32_t on) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) return 0;
  if (on != 0) it->second.exStyle |= bits;
  else it->second.exStyle &= ~bits;
  return 1;
}

// A null hook removes the handling, after which Os_IsDialogMessage answers 0 for this dialog.
int32_t Os_SetDialogHook(OsWindow dialog, OsDialogHook hook) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.windows.find(dialog);
  if (it == s.windows.end()) return 0;
  it->second.dialogHook = hook;
  return 1;
}

int32_t Os_IsDialogMessage(OsWindow dialog, const OsMessage* message) {
  if (message == nullptr) return 0;
  OsDialogHook hook = nullptr;
  {
    WindowSystem& s = Sys();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.windows.find(dialog);
    if (it != s.windows.end()) hook = it->second.dialogHook;
  }
  return hook != nullptr && hook(dialog, message) != 0 ? 1 : 0;  // called without the lock held
}

uint32_t Os_GetWindowExStyle(OsWindow window) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.windows.find(window);
  return it == s.windows.end() ? 0 : it->second.exStyle;
}

int32_t Os_GetWindowClass(OsWindow window, char* buffer, int32_t capacity) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.windows.find(window);
  return it == s.windows.end() ? -1 : CopyOut(it->second.className, buffer, capacity);
}

int32_t Os_PostMessage(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& s = Sys();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // Checked under the same lock as the push, so a message is never queued for a window that is
    // already gone; the window may still go before dispatch.
    if (s.windows.count(window) == 0) return 0;
    s.queue.push_back(OsMessage{window, message, wParam, lParam});
  }
  s.posted.notify_all();
  return 1;
}

void Os_PostQuitMessage(int32_t exitCode) {
  WindowSystem& s = Sys();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // A flag and not a queue entry, so messages posted before or after it are still delivered
    // first. A second quit before the first is reported replaces its exit code.
    s.quit = true;
    s.exitCode = exitCode;
  }
  s.posted.notify_all();
}

int32_t Os_GetMessage(OsMessage* out, uint32_t timeoutMs) {
  // The UI thread is the first of the process's own threads that takes messages; a worker's
  // modal loop never makes itself the UI thread.
  if (!g_uiThreadKnown.load() && Os_IsWorkerThread() == 0) {
    // Stored before the flag, so a thread that sees the flag set also finds the thread id.
    g_uiThread.store(pthread_self());
    g_uiThreadKnown.store(true);
  }
  WindowSystem& s = Sys();
  uint32_t start = Os_GetTicks();
  std::unique_lock<std::mutex> hold(s.lock);
  for (;;) {
    // The order of these checks is the delivery order: posted messages, quit, timers that have run
    // out, paints, and last the time-out or wake-up.
    if (!s.queue.empty()) {
      *out = s.queue.front();
      s.queue.pop_front();
      g_taken.fetch_add(1);
      return 1;
    }
    if (s.quit) {
      // Reported once and cleared, so of several nested loops only the one that receives it ends.
      // Timers still armed stay armed.
      s.quit = false;
      *out = OsMessage{0, 0, static_cast<uintptr_t>(s.exitCode), 0};
      return -1;
    }
    uint32_t now = Os_GetTicks();
    // The earliest timer that has run out is delivered (and gone); otherwise wait for the nearest one.
    int64_t wait = timeoutMs == OS_WAIT_INFINITE ? INT64_MAX : static_cast<int64_t>(timeoutMs) - (now - start);
    // The list's size stands for no timer found.
    size_t due = s.timers.size();
    for (size_t i = 0; i < s.timers.size(); i++) {
      // The signed difference survives the wrap of the tick count: with now at 0xFFFFFFFB and a
      // deadline of 5 the result is 10 ms left, not a huge negative span.
      int32_t left = static_cast<int32_t>(s.timers[i].deadline - now);
      if (left <= 0) {
        // Of the timers that have run out, the one with the earliest deadline wins; on a tie the
        // strict comparison keeps the one that stands first in the list.
        if (due == s.timers.size() || static_cast<int32_t>(s.timers[i].deadline - s.timers[due].deadline) < 0) due = i;
      } else if (left < wait) {
        wait = left;
      }
    }
    if (due != s.timers.size()) {
      Timer t = s.timers[due];
      // Removed before it is delivered, so the handler can arm the same id again and get a fresh
      // timer.
      s.timers.erase(s.timers.begin() + static_cast<ptrdiff_t>(due));
      *out = OsMessage{t.window, OS_MSG_TIMER, t.id, 0};
      g_taken.fetch_add(1);
      return 1;
    }
    // Paint messages come last, once nothing is queued and no timer has run out.
    if (OsWindow painted = Os_TreeTakePaintLocked(s); painted != 0) {
      *out = OsMessage{painted, OS_MSG_PAINT, 0, 0};
      g_taken.fetch_add(1);
      return 1;
    }
    // Reached only with nothing to deliver, so even a call with time-out 0 hands out queued
    // messages, due timers and paints first.
    if (wait <= 0 || s.woken) {
      s.woken = false;
      return 0;
    }
    // Under the idle clock the UI thread with nothing to do and nothing in flight has its clock
    // moved to the deadline, when the caller waits for one of its own (a loop with no time-out has
    // nothing to reach early: skipping would only spin through its timers). Otherwise it waits in
    // real time, and the clock follows.
    const bool idleClock = Os_IsIdleClockOn() != 0 && Os_IsWorkerThread() == 0 && Os_IsUiThread() != 0;
    // The count is read with the queue's lock held, and Os_EndOutsideWork lowers it under the same
    // lock, so its wake-up cannot fall between this check and the wait below.
    if (idleClock && timeoutMs != OS_WAIT_INFINITE && g_outsideWork.load() == 0) {
      // The wait is above 0 here and no longer than the time-out, so it fits 32 bits. The next
      // round reads the moved clock: with a 100 ms time-out and a timer due in 30, it skips 30 and
      // delivers the timer.
      Os_IdleClockSkip(static_cast<uint32_t>(wait));
      continue;
    }
    if (idleClock) Os_IdleClockWaiting(1);
    // An endless wait has its own branch, because adding INT64_MAX milliseconds to the current
    // time would overflow.
    if (wait == INT64_MAX) {
      s.posted.wait(hold);
    } else {
      // A wake-up proves nothing by itself; the loop checks everything again and works out the
      // remaining time anew.
      s.posted.wait_for(hold, std::chrono::milliseconds(wait));
    }
    // Keeps the time that passed during the wait on the clock, then lets it stand again and
    // restarts the guard's count.
    if (idleClock) Os_IdleClockWaiting(0);
  }
}

void Os_WakeMessageWait() {
  WindowSystem& s = Sys();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // The flag is remembered, so a wake that comes while nobody waits ends the next wait instead
    // of being lost.
    s.woken = true;
  }
  s.posted.notify_all();
}

uint32_t Os_MessagesTaken() { return g_taken.load(); }

// Needs neither the lock nor a wake-up: only a falling count can allow a sleeping wait to skip
// ahead.
void Os_BeginOutsideWork() { g_outsideWork.fetch_add(1); }

void Os_EndOutsideWork() {
  WindowSystem& s = Sys();
  {
    // Under the queue's lock: a wait that saw the work in flight is already waiting, and hears this.
    std::lock_guard<std::mutex> hold(s.lock);
    g_outsideWork.fetch_sub(1);
  }
  s.posted.notify_all();
}

int32_t Os_OutsideWorkCount() { return g_outsideWork.load(); }

intptr_t Os_DispatchMessage(const OsMessage* message) {
  if (message == nullptr) return 0;
  if (message->message == kCrossThreadCall) {
    // A dropped call does not touch its context, so whoever queued it cannot rely on the function
    // to release it.
    if (Os_IsWindow(message->window) == 0) return 0;
    reinterpret_cast<void (*)(void*)>(message->wParam)(reinterpret_cast<void*>(message->lParam));
    return 0;
  }
  if (message->message == kCrossThreadSend) {
    auto* holder = reinterpret_cast<std::shared_ptr<SendSlot>*>(message->lParam);
    // The queue entry owns the heap-allocated holder. The slot is copied out and the holder freed
    // here, so such a message must be dispatched once and no more.
    std::shared_ptr<SendSlot> slot = *holder;
    delete holder;
    {
      // Held just for the check and not during the procedure, since a sender whose time runs out
      // needs this lock to return.
      std::lock_guard<std::mutex> hold(slot->lock);
      if (slot->abandoned) return 0;
    }
    // If the window has gone meanwhile this gives 0, and the sender is still answered at once
    // instead of waiting out its time.
    intptr_t result = Os_SendMessage(slot->message.window, slot->message.message, slot->message.wParam,
                                     slot->message.lParam);
    {
      std::lock_guard<std::mutex> hold(slot->lock);
      slot->result = result;
      slot->answered = true;
    }
    slot->done.notify_all();
    return result;
  }
  OsWindowProc proc = ProcOf(message->window);
  if (proc == nullptr) return 0;
  return proc(message->window, message->message, message->wParam, message->lParam);
}

intptr_t Os_SendMessage(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  OsWindowProc proc = ProcOf(window);
  return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

// Must not be called on the UI thread: it would block the very thread that has to dispatch the
// message, and return 0 after the full time-out.
int32_t Os_SendMessageFromThread(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                 uint32_t timeoutMs, intptr_t* result) {
  auto slot = std::make_shared<SendSlot>();
  slot->message = OsMessage{window, message, wParam, lParam};
  // Sender and queue entry each hold a reference, so the slot outlives whichever of them finishes
  // first.
  auto* holder = new std::shared_ptr<SendSlot>(slot);
  if (Os_PostMessage(window, kCrossThreadSend, 0, reinterpret_cast<intptr_t>(holder)) == 0) {
    // Nothing was queued, so nobody else will free the holder.
    delete holder;
    return 0;
  }
  std::unique_lock<std::mutex> hold(slot->lock);
  if (!slot->done.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return slot->answered; })) {
    // Set with the slot's lock still held, so a dispatch that starts later sees it and drops the
    // message.
    slot->abandoned = true;
    return 0;
  }
  if (result != nullptr) *result = slot->result;
  return 1;
}

OsWindow Os_FindWindow(const char* className, const char* title) {
  if (className == nullptr || title == nullptr) return 0;
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  // When several windows match, the container's order decides which one is returned.
  for (const auto& [handle, entry] : s.windows)
    if (entry.className == className && entry.title == title) return handle;
  return 0;
}

int32_t Os_RunMessageLoop() {
  OsMessage m;
  while (Os_GetMessage(&m, OS_WAIT_INFINITE) > 0) Os_DispatchMessage(&m);
  // On a quit, Os_GetMessage has put the exit code into wParam.
  return static_cast<int32_t>(m.wParam);
}

int32_t Os_SetTimer(OsWindow window, uintptr_t timerId, uint32_t delayMs) {
  WindowSystem& s = Sys();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.windows.count(window) == 0) return 0;
    // Deadlines are compared by signed tick difference, so a delay must stay below 2^31 ms.
    uint32_t deadline = Os_GetTicks() + (delayMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : delayMs);
    bool found = false;
    // Arming the same window and id again moves the existing deadline, so a pair has at most one
    // timer and fires once.
    for (Timer& t : s.timers) {
      if (t.window == window && t.id == timerId) {
        t.deadline = deadline;
        found = true;
      }
    }
    if (!found) s.timers.push_back(Timer{window, timerId, deadline});
  }
  // The waiting thread may be sleeping towards a later deadline: if it has 500 ms left and this
  // timer needs 20, it has to work out its wait again.
  s.posted.notify_all();
  return 1;
}

// A timer that Os_GetMessage has already taken is no longer in the list: the answer is 0 and its
// message is still on its way to the window.
int32_t Os_KillTimer(OsWindow window, uintptr_t timerId) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  size_t before = s.timers.size();
  std::erase_if(s.timers, [&](const Timer& t) { return t.window == window && t.id == timerId; });
  return s.timers.size() != before ? 1 : 0;
}

namespace {
std::atomic<uint8_t> g_keys[256];
// Valid only while g_forwarding is true. That flag is a plain variable, so starting and stopping
// must not run at the same time on different threads.
pthread_t g_signalThread;
bool g_forwarding = false;
std::atomic<OsWindow> g_signalWindow{0};
std::atomic<uint32_t> g_terminations{0};
// Made readable by each forwarded signal, for waits that must end on one (Os_WaitStdinOrTermination).
int g_terminationPipe[2] = {-1, -1};

// sigwait takes the signals as ordinary return values, so this thread may lock and post, which a
// signal handler must not do.
void* ForwardSignals(void*) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR2);  // ends the forwarding
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (signal == SIGUSR2) return nullptr;
    // Posted before the count rises, so a thread that sees the new count can rely on the close
    // being in the queue, provided the window still exists.
    Os_PostMessage(g_signalWindow.load(), OS_MSG_CLOSE, 0, 0);
    g_terminations.fetch_add(1);
    if (g_terminationPipe[1] >= 0) {
      const char byte = 1;
      // The pipe does not block. If it is full the write fails, which does no harm because the
      // pipe is then readable anyway.
      [[maybe_unused]] const ssize_t written = write(g_terminationPipe[1], &byte, 1);
    }
  }
}
}  // namespace

void Os_SetKeyState(uint32_t key, int32_t down) {
  // Codes from 256 up are ignored here and read as not held by Os_IsKeyDown.
  if (key < 256) g_keys[key].store(down != 0 ? 1 : 0);
}

int32_t Os_IsKeyDown(uint32_t key) { return key < 256 && g_keys[key].load() != 0 ? 1 : 0; }

// Call it before starting other threads: one that already runs keeps these signals unblocked, and
// a signal delivered there would not reach the forwarding thread.
int32_t Os_ForwardTerminationSignals(OsWindow window) {
  if (g_forwarding) return 0;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR2);
  // Blocked in this thread and in every thread started after it; the forwarding thread takes them.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return 0;
  g_signalWindow.store(window);
  // Created once and kept for later installs. Without a pipe the signals are still forwarded as
  // close messages, and Os_WaitStdinOrTermination polls standard input alone.
  if (g_terminationPipe[0] < 0 && pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    g_terminationPipe[0] = g_terminationPipe[1] = -1;
  if (pthread_create(&g_signalThread, nullptr, ForwardSignals, nullptr) != 0) return 0;
  g_forwarding = true;
  return 1;
}

void Os_StopSignalForwarding() {
  if (!g_forwarding) return;
  pthread_kill(g_signalThread, SIGUSR2);
  // After the join no further close message can come from the forwarding thread.
  pthread_join(g_signalThread, nullptr);
  g_forwarding = false;
}

uint32_t Os_TerminationCount() { return g_terminations.load(); }

int32_t Os_WaitStdinOrTermination(uint32_t since) {
  for (;;) {
    // Catches a signal that arrived after the caller read `since` but before the wait began.
    if (g_terminations.load() != since) return 0;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_terminationPipe[0], POLLIN, 0}};
    const int n = poll(fds, g_terminationPipe[0] >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // Checked before the input, so a termination wins when both are ready.
    if (g_terminations.load() != since) return 0;
    // A hang-up or error counts as readable, because a read then returns at once and reports the
    // end or the error itself.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return 1;
    if ((fds[0].revents & POLLNVAL) != 0) return -1;
  }
}

int32_t Os_TakeQuitMessage(int32_t* exitCode) {
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.quit) return 0;
  s.quit = false;
  if (exitCode != nullptr) *exitCode = s.exitCode;
  return 1;
}

// Only this window changes; the class keeps its registered procedure. A message whose procedure
// was already looked up still goes to the old one.
OsWindowProc Os_SetWindowProc(OsWindow window, OsWindowProc proc) {
  if (proc == nullptr) return nullptr;
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) return nullptr;
  OsWindowProc old = it->second.proc;
  it->second.proc = proc;
  return old;
}

int32_t Os_IsUiThread() {
  if (Os_IsWorkerThread() != 0) return 0;
  // Until a thread has taken messages, any thread not started by Os_ThreadCreate passes as the UI
  // thread, which lets start-up code run before the loop.
  if (!g_uiThreadKnown.load()) return 1;
  return pthread_equal(g_uiThread.load(), pthread_self()) != 0 ? 1 : 0;
}

// A 1 means queued, not run. The context must stay valid until the message is dispatched.
int32_t Os_PostCallToUiThread(OsWindow window, void (*fn)(void*), void* context) {
  if (fn == nullptr) return 0;
  return Os_PostMessage(window, kCrossThreadCall, reinterpret_cast<uintptr_t>(fn), reinterpret_cast<intptr_t>(context));
}

int32_t Os_TakeMessage(OsMessage* out, uint32_t messageId) {
  if (messageId == 0) {
    const int32_t got = Os_GetMessage(out, 0);
    // A quit is left for the loop it is meant for.
    if (got == -1) Os_PostQuitMessage(static_cast<int32_t>(out->wParam));
    return got == 1 ? 1 : 0;
  }
  WindowSystem& s = Sys();
  std::lock_guard<std::mutex> hold(s.lock);
  // Searches the posted messages only, so timers, paints and a pending quit are passed over. The
  // others keep their order, and the one taken does not count in Os_MessagesTaken.
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (it->message != messageId) continue;
    *out = *it;
    s.queue.erase(it);
    return 1;
  }
  return 0;
}
