// The inside of the window system, shared by the queue and message code (os_window.cpp) and the
// window tree (os_window_tree.cpp) of the platform layer only.
//
// Every window is a node of one tree. A top-level window has no parent (it may have an owner) and
// sits in the top-level z-order; a child sits in its parent's child z-order. Both lists run from the
// top window down. Positions of top-level windows are in screen pixels, those of children in their
// parent's client pixels; windows have no non-client area, so the client rect is {0, 0, w, h}.
// All of it is guarded by the system's one lock; window procedures are always called without it.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os_gdi.h"
#include "platform/os_window.h"

struct OsWindowEntry {
  OsWindowProc proc;
  std::string className;
  std::string title;
  intptr_t userData = 0;
  int32_t rect[4] = {0, 0, 0, 0};  // left, top, right, bottom in the parent's coordinates
  uint32_t exStyle = 0;
  OsDialogHook dialogHook = nullptr;
  uint32_t style = 0;               // OS_WS_* (os_window_tree.h); OS_WS_VISIBLE while shown
  uint32_t classStyle = 0;          // the class's OS_CS_* bits
  OsWindow parent = 0;              // 0 for a top-level window
  OsWindow owner = 0;               // top-level windows only
  std::vector<OsWindow> children;   // child z-order, top first
  int32_t hasShape = 0;             // 1 with a window region
  std::vector<OsRect> shape;        // the region in window coordinates, when hasShape
  std::vector<OsRect> update;       // the invalid part, client coordinates (may overlap)
  int32_t paintPending = 0;         // 1 while a paint message is owed
  OsRect paintBox{0, 0, 0, 0};      // what the delivered paint message is about
  OsDib* surface = nullptr;         // top-level windows: what the composer shows
  int32_t destroying = 0;           // 1 once its destruction began
};

struct OsWindowSystem {
  std::mutex lock;
  std::condition_variable posted;
  std::map<std::string, OsWindowProc> classes;
  std::map<std::string, uint32_t> classStyles;
  std::map<OsWindow, OsWindowEntry> windows;
  OsWindow nextHandle = 1;
  std::deque<OsMessage> queue;
  struct Timer {
    OsWindow window;
    uintptr_t id;
    uint32_t deadline;  // tick count
  };
  std::vector<Timer> timers;
  bool quit = false;
  bool woken = false;  // Os_WakeMessageWait was called and no wait has answered it yet
  int32_t exitCode = 0;
  std::vector<OsWindow> topLevel;  // top-level z-order, top first
  OsWindow active = 0;             // the active top-level window
  OsWindow focus = 0;              // the window that takes the keys
  OsWindow capture = 0;            // the window that takes the pointer
};

OsWindowSystem& Os_WindowSystem();

// With the lock held: the entry or nullptr.
OsWindowEntry* Os_FindWindowLocked(OsWindowSystem& s, OsWindow window);

// Called by the queue code, without the lock: takes the window tree's part in a destruction (the
// owned windows and children first, focus, capture, activation, z-order, surface) and answers the
// windows to destroy before this one.
std::vector<OsWindow> Os_TreeWindowsToDestroyFirst(OsWindow window);
// With the lock held: unlinks a window from the tree for good.
void Os_TreeUnlinkLocked(OsWindowSystem& s, OsWindow window);
// With the lock held: a visible window that is owed a paint message (its box moved to paintBox and
// the update cleared), or 0.
OsWindow Os_TreeTakePaintLocked(OsWindowSystem& s);
