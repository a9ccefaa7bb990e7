// The frame code's calls into the input code: the frame's and view's words (nodes and items in
// pointer words) handed to the painting layer's DOM events, control boxes, activation, target
// records and pointer state. The browser's tests replace these with recording doubles.
#include "browser/browser.h"
#include "paint/input/default_actions.h"
#include "paint/input/dom_event.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_dispatch.h"
#include "paint/input/input_hooks.h"

namespace {

ArenaHandle HandleOf(const void* word) { return static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(word)); }

}  // namespace

// An unload carries its origin frame and the number of frames to wait for. Only the input code's
// report of a finished unload (the input host's markUnloaded) ends the origin's handshake: without
// an input host that takes the report the unload is not sent and the origin waits for none.
int32_t Frm_SendDocEvent(FrameRecord* frame, const DomEventRecord* record) {
  DomEvent event{};
  Inp_InitDomEvent(&event, nullptr, record->kind);
  if (record->kind == DOM_EVENT_UNLOAD) {
    const InputHostOps* input = Inp_GetHostOps();
    if (input == nullptr || input->markUnloaded == nullptr) {
      if (record->origin != nullptr) record->origin->flags |= FRAME_UNLOAD_DONE;
      return 1;
    }
    event.payload[DOM_UNLOAD_FRAME] = reinterpret_cast<intptr_t>(record->origin);
    event.payload[DOM_UNLOAD_PENDING] = record->count;
  }
  return Inp_SendDocEvent(&frame->view.layout, HandleOf(record->target), &event);
}

void* Frm_GetControlBox(FrameRecord* frame, void* node) {
  return reinterpret_cast<void*>(Inp_GetControlBox(&frame->view.layout, HandleOf(node), nullptr));
}

// The node is the element's layout node, as the frame's focused node is.
void Inp_SendNodeEvent(FrameRecord* frame, void* node, int32_t kind) {
  if (frame == nullptr || node == nullptr || Inp_KindRow(kind) == nullptr) return;
  DomEvent event{};
  Inp_InitDomEvent(&event, nullptr, kind);
  Inp_SendDocEvent(&frame->view.layout, HandleOf(node), &event);
}

void Frm_ActivateElement(FrameRecord* frame, void* node, int32_t click) {
  Inp_ActivateElement(&frame->view.layout, HandleOf(node), nullptr, click);
}

// The host's query keeps the item found and the flags of the input code's target record.
int32_t Frm_FindTargetFrame(ViewRecord* view, int32_t x, int32_t y, void* element, HitTarget* out) {
  *out = {};
  TargetInfo info;
  const ArenaHandle item = element != nullptr ? Inp_NodeItem(&view->layout, HandleOf(element)) : 0;
  const int32_t found = Inp_FindTargetFrame(&view->layout, item, x, y, &info);
  out->frame = view->frame;
  out->node = reinterpret_cast<void*>(static_cast<uintptr_t>(info.item));
  out->words[0] = static_cast<intptr_t>(info.flags);
  out->words[1] = info.focused;
  Inp_ReleaseTargetInfo(&info);
  return found;
}

void Frm_SetPointerState(ViewRecord* view, intptr_t item, intptr_t control, intptr_t cursor, intptr_t extra) {
  Inp_SetPointerState(&view->layout, item, control, static_cast<int32_t>(cursor), extra);
}
