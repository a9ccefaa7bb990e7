// Threads, critical sections, events and sleeping.
#pragma once

#include <cstdint>

struct OsThread;
struct OsCriticalSection;
struct OsEvent;

constexpr uint32_t OS_WAIT_INFINITE = 0xFFFFFFFFu;

typedef int32_t (*OsThreadProc)(void* argument);

// Starts proc(argument) on a new thread. A thread created suspended does not run proc until
// Os_ThreadResume. nullptr when the thread cannot be created.
OsThread* Os_ThreadCreate(OsThreadProc proc, void* argument, int32_t suspended);
// 1 on a thread that Os_ThreadCreate started, 0 on the process's own threads.
int32_t Os_IsWorkerThread();

// Lets a suspended thread run; a thread that already runs is not affected.
void Os_ThreadResume(OsThread* thread);

// A thread counts as outside work in flight (Os_BeginOutsideWork, os_window.h) from its start (or
// its resume) until its procedure returns, except while it waits for an event without a time-out:
// the signal counts it again. A long-lived thread that only waits for outside events and hands
// each on as a posted message (whose sources count for themselves) calls this once to stop counting.
void Os_ThreadServeOnly();

// 1 while proc has not returned, 0 afterwards.
int32_t Os_ThreadIsRunning(OsThread* thread);

// Waits until the thread has ended (resuming it first when it is still suspended, so that it can
// end), releases it and returns what proc returned.
int32_t Os_ThreadJoin(OsThread* thread);

void Os_Sleep(uint32_t milliseconds);

// A lock that one thread holds at a time; not recursive.
OsCriticalSection* Os_CriticalSectionCreate();
void Os_CriticalSectionEnter(OsCriticalSection* section);
void Os_CriticalSectionLeave(OsCriticalSection* section);
void Os_CriticalSectionDelete(OsCriticalSection* section);

// An event is signalled or not. A wait on an auto-reset event consumes the signal; a manual-reset
// event stays signalled until Os_EventReset. A signal set while nobody waits is kept.
OsEvent* Os_EventCreate(int32_t manualReset, int32_t initiallySignalled);
void Os_EventSet(OsEvent* event);
void Os_EventReset(OsEvent* event);
// 1 when the event was signalled, 0 when the time-out passed first.
int32_t Os_EventWait(OsEvent* event, uint32_t timeoutMs);
void Os_EventDelete(OsEvent* event);
