#include "platform/os_window.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/os_socket.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"

namespace {

std::vector<OsMessage> g_seen;

intptr_t RecordingProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_seen.push_back(OsMessage{window, message, wParam, lParam});
  return 5;
}

OsWindow NewWindow(const char* title) {
  static bool registered = Os_RegisterWindowClass("TestRecorder", RecordingProc) != 0;
  EXPECT_TRUE(registered);
  return Os_CreateWindow("TestRecorder", title);
}

// Takes and dispatches messages until a message of the given id arrives or the time is up.
bool PumpUntil(uint32_t message, uint32_t limitMs) {
  uint32_t start = Os_GetTicks();
  OsMessage m;
  while (Os_GetTicks() - start < limitMs) {
    if (Os_GetMessage(&m, 20) == 1) {
      Os_DispatchMessage(&m);
      if (m.message == message) return true;
    }
  }
  return false;
}

TEST(OsWindow, ClassesTitlesAndLifetime) {
  EXPECT_EQ(0, Os_CreateWindow("NoSuchClass", "x"));
  EXPECT_EQ(0, Os_RegisterWindowClass("", RecordingProc));
  g_seen.clear();
  OsWindow w = NewWindow("Main dialog");
  ASSERT_NE(0u, w);
  EXPECT_EQ(0, Os_RegisterWindowClass("TestRecorder", RecordingProc));  // taken
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(OS_MSG_CREATE, g_seen[0].message);
  char title[32];
  EXPECT_EQ(11, Os_GetWindowTitle(w, title, sizeof title));
  EXPECT_STREQ("Main dialog", title);
  EXPECT_EQ(1, Os_IsWindow(w));
  EXPECT_EQ(1, Os_DestroyWindow(w));
  EXPECT_EQ(OS_MSG_DESTROY, g_seen.back().message);
  EXPECT_EQ(0, Os_IsWindow(w));
  EXPECT_EQ(0, Os_PostMessage(w, OS_MSG_USER, 0, 0));
  EXPECT_EQ(-1, Os_GetWindowTitle(w, title, sizeof title));
}

struct PostJob {
  OsWindow window;
  int32_t count;
};

int32_t PostMany(void* arg) {
  PostJob* job = static_cast<PostJob*>(arg);
  for (int32_t i = 0; i < job->count; i++) Os_PostMessage(job->window, OS_MSG_USER + 1, static_cast<uintptr_t>(i), -i);
  return 0;
}

TEST(OsWindow, MessagesPostedFromAnotherThreadArriveInOrder) {
  OsWindow w = NewWindow("poster");
  g_seen.clear();
  PostJob job{w, 500};
  OsThread* t = Os_ThreadCreate(PostMany, &job, 0);
  size_t got = 0;
  uint32_t start = Os_GetTicks();
  OsMessage m;
  while (got < 500 && Os_GetTicks() - start < 5000) {
    if (Os_GetMessage(&m, 50) == 1) {
      EXPECT_EQ(5, Os_DispatchMessage(&m));
      got++;
    }
  }
  Os_ThreadJoin(t);
  ASSERT_EQ(500u, g_seen.size());
  for (size_t i = 0; i < g_seen.size(); i++) {
    EXPECT_EQ(i, g_seen[i].wParam);
    EXPECT_EQ(-static_cast<intptr_t>(i), g_seen[i].lParam);
  }
  Os_DestroyWindow(w);
}

TEST(OsWindow, MessagesOfADestroyedWindowAreDropped) {
  OsWindow w = NewWindow("short-lived");
  ASSERT_EQ(1, Os_PostMessage(w, OS_MSG_USER, 1, 2));
  Os_DestroyWindow(w);
  g_seen.clear();
  OsMessage m;
  ASSERT_EQ(1, Os_GetMessage(&m, 0));
  EXPECT_EQ(0, Os_DispatchMessage(&m));
  EXPECT_TRUE(g_seen.empty());
}

TEST(OsWindow, QuitEndsTheLoopAfterQueuedMessages) {
  OsWindow w = NewWindow("loop");
  g_seen.clear();
  Os_PostMessage(w, OS_MSG_USER + 2, 0, 0);
  Os_PostQuitMessage(3);
  EXPECT_EQ(3, Os_RunMessageLoop());
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(OS_MSG_USER + 2, g_seen[0].message);
  OsMessage m;
  EXPECT_EQ(0, Os_GetMessage(&m, 0));
  Os_DestroyWindow(w);
}

// Timers fire once, after their delay, also when the tick count wraps meanwhile.
TEST(OsWindow, OneShotTimersAcrossTheTickWrap) {
  for (uint32_t before : {0u, 30u}) {
    if (before != 0) Os_SetTickOffset(0u - Os_GetTicks() - before);  // wraps in ~30 ms
    OsWindow w = NewWindow("timers");
    g_seen.clear();
    uint32_t start = Os_GetTicks();
    ASSERT_EQ(1, Os_SetTimer(w, 9, 80));
    ASSERT_EQ(1, Os_SetTimer(w, 4, 10));
    ASSERT_EQ(1, Os_SetTimer(w, 5, 20));
    EXPECT_EQ(1, Os_KillTimer(w, 5));
    EXPECT_EQ(0, Os_KillTimer(w, 5));
    ASSERT_TRUE(PumpUntil(OS_MSG_TIMER, 2000));
    EXPECT_EQ(4u, g_seen.back().wParam);
    ASSERT_TRUE(PumpUntil(OS_MSG_TIMER, 2000));
    EXPECT_EQ(9u, g_seen.back().wParam);
    EXPECT_GE(static_cast<int32_t>(Os_GetTicks() - start), 80);
    EXPECT_FALSE(PumpUntil(OS_MSG_TIMER, 150));  // one-shot: nothing more
    Os_DestroyWindow(w);
  }
  Os_SetTickOffset(0);
}

// What a worker posts reaches the UI thread before a timer the idle clock could skip to: a running
// worker, and one that an event wakes, are work in flight, and the clock follows real time meanwhile.
// A worker parked on an event, an ended one and a closed socket are not; an open socket is.
struct IdleWorker {
  OsWindow window;
  OsEvent* wake;
  // Held by the test while it reads the count the signal gave: the woken worker cannot post and end
  // (which takes its count back) before then. A plain lock is no parking wait.
  std::mutex hold;
};

int32_t PostWhenWoken(void* raw) {
  auto* worker = static_cast<IdleWorker*>(raw);
  Os_EventWait(worker->wake, OS_WAIT_INFINITE);
  { std::lock_guard<std::mutex> held(worker->hold); }
  Os_PostMessage(worker->window, OS_MSG_USER + 7, 0, 0);
  return 0;
}

TEST(OsWindow, IdleClockWaitsForWorkInFlight) {
  OsWindow w = NewWindow("idle");
  g_seen.clear();
  OsMessage m;
  const int32_t before = Os_OutsideWorkCount();
  IdleWorker worker{w, Os_EventCreate(0, 0), {}};
  OsThread* thread = Os_ThreadCreate(PostWhenWoken, &worker, 1);
  ASSERT_NE(nullptr, thread);
  EXPECT_EQ(before, Os_OutsideWorkCount());  // suspended: nothing can come of it yet
  Os_ThreadResume(thread);
  // Once the worker waits for its event it is parked: no longer in flight.
  for (int32_t spins = 0; spins < 100000000 && Os_OutsideWorkCount() != before; spins++) std::this_thread::yield();
  ASSERT_EQ(before, Os_OutsideWorkCount());
  Os_SetIdleClock(1);
  const uint32_t start = Os_GetTicks();
  ASSERT_EQ(1, Os_SetTimer(w, 3, 600000));
  worker.hold.lock();
  Os_EventSet(worker.wake);
  EXPECT_EQ(before + 1, Os_OutsideWorkCount());  // the signal counts it again at once
  worker.hold.unlock();
  ASSERT_EQ(1, Os_GetMessage(&m, 700000));
  EXPECT_EQ(OS_MSG_USER + 7, m.message);
  EXPECT_LT(Os_GetTicks() - start, 600000u);
  Os_ThreadJoin(thread);
  EXPECT_EQ(before, Os_OutsideWorkCount());
  // With nothing in flight the timer is skipped to by a wait that has a time-out of its own.
  ASSERT_EQ(1, Os_GetMessage(&m, 700000));
  EXPECT_EQ(OS_MSG_TIMER, m.message);
  EXPECT_EQ(600000u, Os_GetTicks() - start);
  // An open socket may have readiness posted at any time.
  const int32_t socket = Os_SocketCreateTcp();
  ASSERT_GE(socket, 0);
  EXPECT_EQ(before + 1, Os_OutsideWorkCount());
  Os_SocketClose(socket);
  EXPECT_EQ(before, Os_OutsideWorkCount());
  Os_SetIdleClock(0);
  Os_EventDelete(worker.wake);
  Os_DestroyWindow(w);
}

TEST(OsWindow, GetMessageTimesOut) {
  OsMessage m;
  uint32_t start = Os_GetTicks();
  EXPECT_EQ(0, Os_GetMessage(&m, 30));
  EXPECT_GE(Os_GetTicks() - start, 29u);
}

// A wake from another thread ends a wait without a time-out as a time-out would, once the queue
// is empty; it is kept for a wait that begins later. Every message taken is counted.
TEST(OsWindow, WakeEndsTheWaitAfterQueuedMessages) {
  OsWindow w = NewWindow("woken");
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) {
  }
  const uint32_t taken = Os_MessagesTaken();
  std::thread waker([] { Os_WakeMessageWait(); });
  waker.join();
  EXPECT_EQ(0, Os_GetMessage(&m, OS_WAIT_INFINITE));
  EXPECT_EQ(taken, Os_MessagesTaken());
  Os_PostMessage(w, 0x401, 0, 0);
  std::thread again([] { Os_WakeMessageWait(); });
  again.join();
  EXPECT_EQ(1, Os_GetMessage(&m, OS_WAIT_INFINITE));
  EXPECT_EQ(0x401u, m.message);
  EXPECT_EQ(0, Os_GetMessage(&m, OS_WAIT_INFINITE));
  EXPECT_EQ(taken + 1, Os_MessagesTaken());
  Os_DestroyWindow(w);
}

}  // namespace

namespace {

std::vector<uint32_t> g_offered;
int32_t TakesKeys(OsWindow /*dialog*/, const OsMessage* message) {
  g_offered.push_back(message->message);
  return message->message == OS_MSG_KEYDOWN ? 1 : 0;
}

// A dialog takes the messages its hook answers for; without a hook, or once the dialog is gone,
// nothing is taken and the hook is not called.
TEST(OsWindow, DialogHookTakesWhatItAnswersFor) {
  OsWindow dialog = NewWindow("dialog");
  ASSERT_NE(0u, dialog);
  const OsMessage key = {dialog, OS_MSG_KEYDOWN, 'A', 0};
  const OsMessage command = {dialog, OS_MSG_COMMAND, 1, 0};
  EXPECT_EQ(0, Os_IsDialogMessage(dialog, &key));
  ASSERT_EQ(1, Os_SetDialogHook(dialog, TakesKeys));
  g_offered.clear();
  EXPECT_EQ(1, Os_IsDialogMessage(dialog, &key));
  EXPECT_EQ(0, Os_IsDialogMessage(dialog, &command));
  EXPECT_EQ(0, Os_IsDialogMessage(dialog, nullptr));
  Os_DestroyWindow(dialog);
  EXPECT_EQ(0, Os_IsDialogMessage(dialog, &key));
  EXPECT_EQ(0, Os_SetDialogHook(dialog, TakesKeys));
  EXPECT_EQ((std::vector<uint32_t>{OS_MSG_KEYDOWN, OS_MSG_COMMAND}), g_offered);
}

}  // namespace
