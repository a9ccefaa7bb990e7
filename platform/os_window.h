// Windows and the message queue of the UI thread.
//
// A window belongs to a registered class, whose procedure receives the window's messages, and has a
// title. Messages are posted to a window from any thread into the one queue of the UI thread; the UI
// thread takes them with Os_GetMessage and hands them to their window with Os_DispatchMessage. A
// message whose window has been destroyed meanwhile is dropped. Timers are one-shot: a timer set on
// a window delivers one OS_MSG_TIMER (wParam: the timer id) when its delay has passed and is then
// gone. Timer deadlines follow the wrapping tick count (Os_GetTicks).
#pragma once

#include <cstdint>

// A window handle; 0 names no window. Handles are never reused while the process runs.
typedef uintptr_t OsWindow;

typedef intptr_t (*OsWindowProc)(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct OsMessage {
  OsWindow window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

constexpr uint32_t OS_MSG_CREATE = 0x0001;   // sent by Os_CreateWindow before it returns
constexpr uint32_t OS_MSG_DESTROY = 0x0002;  // sent by Os_DestroyWindow before the window goes
constexpr uint32_t OS_MSG_TIMER = 0x0003;    // a one-shot timer ran out; wParam is its id
constexpr uint32_t OS_MSG_CLOSE = 0x0010;   // a request to close the window (SIGTERM and SIGINT arrive so)
constexpr uint32_t OS_MSG_KEYDOWN = 0x0100;  // wParam: the key code
constexpr uint32_t OS_MSG_KEYUP = 0x0101;    // wParam: the key code
constexpr uint32_t OS_MSG_MOUSEMOVE = 0x0200;    // lParam: x in bits 0-15, y in bits 16-31 (screen pixels)
constexpr uint32_t OS_MSG_LBUTTONDOWN = 0x0201;  // lParam as for OS_MSG_MOUSEMOVE
constexpr uint32_t OS_MSG_LBUTTONUP = 0x0202;
constexpr uint32_t OS_MSG_COMMAND = 0x0111;  // wParam: the command id
constexpr uint32_t OS_MSG_USER = 0x8000;

constexpr uint32_t OS_KEY_CONTROL = 0x11;     // first message id of the program's own messages

// Registers a window class; 0 when the name is taken or missing or the procedure is missing.
int32_t Os_RegisterWindowClass(const char* className, OsWindowProc proc);

// Removes a class that no window uses any more: 1, or 0 when there is no such class.
int32_t Os_UnregisterWindowClass(const char* className);
// Whether the class is registered: 1 or 0.
int32_t Os_IsWindowClassRegistered(const char* className);
// The procedure the class was registered with, or nullptr when there is no such class.
OsWindowProc Os_GetWindowClassProc(const char* className);

// A new window of a registered class, or 0.
OsWindow Os_CreateWindow(const char* className, const char* title);

// Sends OS_MSG_DESTROY, kills the window's timers and removes it; 0 when there is no such window.
int32_t Os_DestroyWindow(OsWindow window);

// 1 while the handle names a live window (any thread).
int32_t Os_IsWindow(OsWindow window);

// The window's user-data word (0 until set); setting gives 0 when there is no such window.
int32_t Os_SetWindowData(OsWindow window, intptr_t value);
intptr_t Os_GetWindowData(OsWindow window);

// Copies the title (UTF-8, NUL-terminated, cut to fit) and returns its full length, or -1.
int32_t Os_GetWindowTitle(OsWindow window, char* buffer, int32_t capacity);

// The window's place on the screen (left, top, right, bottom; all 0 until set) and its extended
// style bits; 0 when there is no such window.
int32_t Os_SetWindowRect(OsWindow window, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t Os_GetWindowRect(OsWindow window, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
int32_t Os_SetWindowExStyle(OsWindow window, uint32_t bits, int32_t on);
uint32_t Os_GetWindowExStyle(OsWindow window);

// A dialog's own handling of the messages of the message loop (its keyboard navigation): the hook
// answers non-zero when it took the message. Os_IsDialogMessage offers a message to the dialog's
// hook; 0 when the dialog has none, is gone or did not take it. Setting gives 0 for no such window.
typedef int32_t (*OsDialogHook)(OsWindow dialog, const OsMessage* message);
int32_t Os_SetDialogHook(OsWindow dialog, OsDialogHook hook);
int32_t Os_IsDialogMessage(OsWindow dialog, const OsMessage* message);

// Copies the class name the same way; -1 when there is no such window.
int32_t Os_GetWindowClass(OsWindow window, char* buffer, int32_t capacity);

// Queues a message for the window (any thread); 0 when there is no such window.
int32_t Os_PostMessage(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Makes Os_GetMessage report the end of the loop once the queued messages have been taken.
void Os_PostQuitMessage(int32_t exitCode);

// Takes the next message, waiting at most timeoutMs (OS_WAIT_INFINITE from os_thread.h: no limit):
// 1 a message, 0 the time-out passed, -1 the loop ends (out->wParam holds the exit code). Under the
// idle clock (os_time.h) the UI thread's wait with a time-out is skipped on the clock to the nearer
// of the time-out and the next timer, without waiting, while no outside work is in flight; a wait
// without a time-out, or with work in flight, waits in real time.
int32_t Os_GetMessage(OsMessage* out, uint32_t timeoutMs);
// Ends the message wait of the UI thread now (any thread): its Os_GetMessage answers 0 as if the
// time-out had passed, once nothing is queued, due or owed a paint. The host window's watcher uses
// it, so that a loop with nothing to do can sleep until the host has something for it.
void Os_WakeMessageWait();
// How many messages Os_GetMessage has answered so far (wrapping): a loop that draws only after
// messages compares it with the count of its last frame.
uint32_t Os_MessagesTaken();

// Work outside the UI thread that may post to its queue: a running worker thread, an open socket.
// Begin before the work can post (on the thread that starts it), End once it has posted its last;
// the count drops wake the message wait. Os_OutsideWorkCount answers what is in flight now.
void Os_BeginOutsideWork();
void Os_EndOutsideWork();
int32_t Os_OutsideWorkCount();

// Calls the procedure of the message's window; 0 when the window is gone.
intptr_t Os_DispatchMessage(const OsMessage* message);

// Calls the window's procedure at once on the calling thread (a send within the UI thread); 0 when
// there is no such window.
intptr_t Os_SendMessage(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// From another thread: queues the message for the UI thread and waits until its procedure has
// answered, at most timeoutMs. 1 with the answer in *result; 0 when there is no such window or the
// UI thread did not take the message in time (it is then not delivered later).
int32_t Os_SendMessageFromThread(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                 uint32_t timeoutMs, intptr_t* result);

// A live window of the class with the title (in this process), or 0.
OsWindow Os_FindWindow(const char* className, const char* title);

// Takes and dispatches messages until Os_PostQuitMessage; returns its exit code.
int32_t Os_RunMessageLoop();

// Arms (or re-arms) the one-shot timer id of the window; 0 when there is no such window.
int32_t Os_SetTimer(OsWindow window, uintptr_t timerId, uint32_t delayMs);

// Disarms a timer; 1 when it was armed.
int32_t Os_KillTimer(OsWindow window, uintptr_t timerId);

// The key-state table: which keys are held down (key codes 0 to 255).
void Os_SetKeyState(uint32_t key, int32_t down);
int32_t Os_IsKeyDown(uint32_t key);

// Until Os_StopSignalForwarding, SIGTERM and SIGINT reach the window as OS_MSG_CLOSE (posted from a
// thread of their own, so the UI thread never runs in a signal handler). 1 when installed.
int32_t Os_ForwardTerminationSignals(OsWindow window);
void Os_StopSignalForwarding();
// How many termination signals were forwarded so far.
uint32_t Os_TerminationCount();
// Waits until standard input has something to read (1), or a termination signal was forwarded
// after the count `since` (0: the close is already posted); -1 when standard input cannot be
// waited on. A wait on a terminal that a signal must be able to end.
int32_t Os_WaitStdinOrTermination(uint32_t since);

// ---- Nested loops: the quit message ----
// Takes back a quit message posted and not yet reported by Os_GetMessage (a loop that ended on one
// that was meant for it alone); 1 when one was pending, with its exit code in *exitCode (may be null).
int32_t Os_TakeQuitMessage(int32_t* exitCode);

// ---- Replacing a window's procedure ----
// Gives the window a new procedure (which may hand messages on to the old one); answers the old
// one, or nullptr when there is no such window or proc is null.
OsWindowProc Os_SetWindowProc(OsWindow window, OsWindowProc proc);

// ---- The UI thread and calls handed to it ----
// 1 on the thread that takes the queue's messages (the last to call Os_GetMessage), and on every
// thread before any has.
int32_t Os_IsUiThread();
// Queues fn(context) for the UI thread on the window's behalf: the loop that takes the message runs
// it in Os_DispatchMessage (dropped, not run, when the window is gone by then). 1 when queued.
int32_t Os_PostCallToUiThread(OsWindow window, void (*fn)(void*), void* context);
// Takes the first queued message of the id (posted ones only; 0: whatever Os_GetMessage would give
// without waiting). 1 with it in *out, 0 when none waits.
int32_t Os_TakeMessage(OsMessage* out, uint32_t messageId);
