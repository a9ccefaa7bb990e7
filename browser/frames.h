// The frame, window and history records that the step, the request queue and the instance read,
// with the frame, window and history operations that they call.
#pragma once

#include <cstdint>

#include "foundation/arena.h"
#include "foundation/atom.h"
#include "browser/services/net.h"

struct BrowserInstance;
struct WindowRecord;
struct FrameRecord;
struct DocItemStore;
struct HistoryList;

// Who started a navigation. The first cause and detail stay until the record is cleared.
struct InitiatorInfo {
  int16_t cause;
  int16_t firstCause;
  int32_t detail;
  int32_t firstDetail;
  intptr_t scriptContext;
  intptr_t spare;
};

// Frame flags.
constexpr int32_t FRAME_DOC_OPEN = 0x2;
constexpr int32_t FRAME_KEEP_SUBTREE = 0x1000;
constexpr int32_t FRAME_IN_STEP = 0x2000;  // also marks the refresh-only pass
constexpr int32_t FRAME_UNLOAD_DONE = 0x800;
constexpr int32_t FRAME_SCRIPTS_OFF = 0x4000;

// Script-permission word answers.
constexpr int32_t FRAME_SCRIPTS_ALLOWED = 0x2;
constexpr int32_t FRAME_SCRIPTS_REFUSED = 0x4;

// Sub-resource permission bits of a frame (resource kinds 0 to 4 ask the host when set).
constexpr int32_t FRAME_ASK_IMAGES = 0x1;

struct FrameRecord {
  int32_t flags;
  int32_t savedFlags;
  LoadHandle currentLoad;
  InitiatorInfo currentInitiator;
  FrameRecord* parent;
  FrameRecord* firstChild;
  FrameRecord* nextSibling;
  WindowRecord* window;
  DocItemStore* itemStore;
  int32_t depth;
  int32_t paintNesting;
  int32_t scriptPermission;
  int32_t subresourcePermissions;  // bits by resource kind: 0x1, 0x8, 0x2, 0x4, 0x10
  ArenaHandle attachments;
};

// The frame after `frame` in a depth-first walk of the tree under `top` (frames entered), or null.
inline FrameRecord* Frm_WalkNext(FrameRecord* top, FrameRecord* frame) {
  if (frame->firstChild != nullptr) return frame->firstChild;
  while (frame != nullptr && frame != top) {
    if (frame->nextSibling != nullptr) return frame->nextSibling;
    frame = frame->parent;
  }
  return nullptr;
}

// Window flags.
constexpr int32_t WINDOW_IN_STEP = 0x20;
constexpr int32_t WINDOW_HOST_DRIVEN = 0x200;
constexpr int32_t WINDOW_SUSPENDED = 0x400;

struct WindowClass;
typedef int32_t (*WindowStepOp)(BrowserInstance* browser, WindowRecord* window);
// 0 postpones the window's step.
typedef int32_t (*WindowProgressOp)(WindowRecord* window, WindowRecord* same, int32_t count);

struct WindowClass {
  WindowRecord* ringHead;    // a window of the circular ring, or null
  WindowRecord* resumePoint; // where a limited round robin goes on, or null
  WindowStepOp stepOp;       // null: Brw_StepWindowDefault
  WindowProgressOp progressOp;
  int32_t windowCount;
};

struct WindowRecord {
  WindowClass* windowClass;
  int32_t flags;
  WindowRecord* next;      // next window of the ring
  FrameRecord* topFrame;
  int32_t pendingSleep;    // milliseconds; 0x7fffffff idle
  int32_t loadsInProgress;
  void* controlGlue;       // the one-word record that holds the window's ControlRoot
  HistoryList* history;
  ArenaHandle attachments;
  BrowserInstance* browser;
};

// Window classes and the frame manager.
struct FrameManager {
  void* subresources;
  intptr_t words[20];
};

int32_t Frm_InitManager(FrameManager* manager, BrowserInstance* browser);
int32_t Win_InitClass(WindowClass* windowClass, FrameManager* frames, void* historySettings, void* visited);
void Win_FreeClass(WindowClass* windowClass);
// The window's load-progress check (the classes' load-progress operation).
int32_t Win_CheckProgress(WindowRecord* window, WindowRecord* same, int32_t count);

// Frame step status 2: the frame's content is ready to be handled.
constexpr int32_t FRAME_STEP_CONTENT_READY = 2;
// Runs one step of the frame; *delay receives the time until it is due again.
int32_t Frm_Step(FrameRecord* frame, int32_t* delay);
// Shows a blank document in place of the current one; 0 or an error code (-6 out of memory).
int32_t Frm_ShowBlank(FrameRecord* frame, Atom url, int32_t requestFlags);
// Tears the frame's subtree down (mode 1: keep the frame itself).
void Frm_DestroyTree(FrameRecord* frame, int32_t mode);
// 1 when the request only moves within the displayed document.
int32_t Frm_IsSameDocument(FrameRecord* frame, const LoadRequest* request);
// 0 or a negative code (-6 out of memory); *started non-zero when a navigation started.
int32_t Frm_Navigate(FrameRecord* frame, LoadRequest* request, const InitiatorInfo* initiator, intptr_t navigationId,
                     int32_t* started);
void Frm_NotifyElementDone(FrameRecord* frame);
// Sends the frame's document its unload events; the number of events sent.
int32_t Frm_SendUnload(FrameRecord* frame, const intptr_t* eventTemplate);

// History of a window.
int32_t Hist_CaptureCurrent(HistoryList* list);
void Hist_SetFrameFlags(HistoryList* list, FrameRecord* frame, int32_t bits, int32_t set);
// Moves the history with the host's answer (kind 2 completion); 1 | 0.
int32_t Hist_AnswerGo(HistoryList* list, intptr_t answer, intptr_t offset, intptr_t how);
// The entries that a move by offset crosses: a fixed block of CrossedEntry records (each holding a
// cache record reference), the target's cache record when it is among them, and the current and
// target URL atoms (new references). 1 | 0.
struct CrossedEntry;
int32_t Hist_CollectCrossed(HistoryList* list, intptr_t offset, intptr_t* count, CrossedEntry** entries,
                            void** targetCacheRecord, Atom* currentUrl, Atom* targetUrl);
// Clears the go-requested bit 0x4 of the list's flags.
void Hist_ClearGoRequested(HistoryList* list);
