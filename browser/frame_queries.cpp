// A frame's document mode, its item's changed mark, and the one-call forwarders to its view and to
// the window's view-host glue.
#include "browser/browser.h"

int32_t Frm_GetDocMode(FrameRecord* frame) {
  if (frame == nullptr || (frame->flags & FRAME_DOC_OPEN) == 0 || frame->docSet.current == nullptr) return 2;
  const int32_t flags = Doc_GetFlags(frame->docSet.current);
  if ((flags & 0x100) != 0) return 1;
  if ((flags & 0x200) != 0) return 3;
  return 2;
}

void Frm_MarkItemChanged(FrameRecord* frame, int32_t on) {
  FrameItem* item = frame->elementItem;
  FrameRecord* parent = frame->parent;
  if (item == nullptr || parent == nullptr || parent->itemStore == nullptr || !Sub_StoreRunning(parent->itemStore))
    return;
  if (on) item->flags |= FRAME_ITEM_CHANGED;
  else item->flags &= ~FRAME_ITEM_CHANGED;
}

void Frm_GetViewPosition(FrameRecord* frame, int32_t* x, int32_t* y, int32_t* mode) {
  View_GetPosition(&frame->view, x, y, mode);
}

void Frm_SetViewTarget(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c) {
  View_SetFocusTarget(&frame->view, 0, a, b, c);
}

void Frm_SetFocusTarget(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c) {
  View_SetFocusTarget(&frame->view, 1, a, b, c);
}

int32_t Frm_HostQuery(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t* inOut) {
  if (frame->window == nullptr) return 0;
  return Vhost_FrameQuery(frame->window->controlGlue, frame->hostViewContext, a, b, inOut);
}

void Frm_HostNotify(FrameRecord* frame, intptr_t a, intptr_t* inOut) {
  if (frame->window != nullptr) Vhost_FrameNotify(frame->window->controlGlue, frame->hostViewContext, a, inOut);
}
