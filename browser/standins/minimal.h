// The least behaviour that the browser core relies on from members whose subsystems are not built
// yet: the plug-in manager's user-agent holder. The program's stand-ins and the
// tests' call-recording fakes both use these, so the two never drift apart.
#pragma once

#include <cstring>

#include "browser/browser.h"
#include "foundation/text/str_handle.h"

inline void Minimal_SetPluginUserAgent(PluginManager* manager, MemHandle text) {
  if (manager->userAgent != nullptr) Mem_FreeHandle(manager->userAgent);
  manager->userAgent = text;
}

inline void Minimal_FreePlugins(PluginManager* manager) { Minimal_SetPluginUserAgent(manager, nullptr); }

// Frames and windows: view records, host view words, the control root, the
// frameset specification and the document clearing that the frame tree relies on.
inline void Minimal_SetViewPosition(ViewRecord* view, int32_t x, int32_t y, int32_t mode) {
  // The position is the scroll position; the mode waits in the pending scroll's third word until
  // positions are saved and restored for real.
  view->scrollX = x;
  view->scrollY = y;
  view->pendingScroll.node = mode;
}
inline void Minimal_GetViewPosition(const ViewRecord* view, int32_t* x, int32_t* y, int32_t* mode) {
  *x = view->scrollX;
  *y = view->scrollY;
  *mode = static_cast<int32_t>(view->pendingScroll.node);
}
// Host view words: distinct non-zero numbers.
inline intptr_t Minimal_NextHostWord() {
  static intptr_t next = 0x1000;
  return ++next;
}
inline int32_t Minimal_CreateChildView(intptr_t* outKey, intptr_t* outContext) {
  if (outKey != nullptr) *outKey = Minimal_NextHostWord();
  *outContext = Minimal_NextHostWord();
  return 1;
}
inline int32_t Minimal_CreateControlRoot(void** glue) {
  *glue = Mem_AllocZeroed(16);
  return *glue != nullptr ? 1 : 0;
}
inline void Minimal_ReleaseControlRoot(void** glue) {
  if (*glue != nullptr) Mem_Free(*glue);
  *glue = nullptr;
}
// The document clearing as far as the frame tree sees it: the open document goes and mode 2 keeps
// the frame hidden and unbound for reuse.
inline void Minimal_ClearDocument(FrameRecord* frame, int32_t mode) {
  if (mode == 2 && (frame->flags & FRAME_HIDDEN) != 0) return;
  frame->flags &= ~FRAME_DOC_OPEN;
  if ((frame->flags & FRAME_FRAMESET_LAID_OUT) != 0) Frm_ClearFramesetCells(frame);
  if (mode == 2) {
    frame->elementNode = nullptr;
    frame->elementItem = nullptr;
    frame->flags = (frame->flags & ~FRAME_FRAMESET_HOLDER) | FRAME_HIDDEN;
  }
  frame->focusedNode = frame->previousFocusedNode = nullptr;
  frame->pendingFocusItem = nullptr;
}

// Stopping as far as progress sees it: the causes are marked on every frame of the subtree.
inline void Minimal_StopTree(FrameRecord* frame, int32_t causes) {
  for (FrameRecord* f = frame; f != nullptr; f = Frm_NextInTree(frame, f)) f->flags |= causes;
}
