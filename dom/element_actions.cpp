// focus, blur, click, select, submit and reset over the frame's event store and form model.
#include "dom/element_actions.h"

#include <cstring>

#include "browser/frame_events.h"
#include "browser/frames.h"
#include "dom/dom_event_dispatch.h"
#include "dom/dom_properties.h"
#include "dom/host_classes.h"
#include "dom/script_navigation.h"
#include "markup/items/item_events.h"
#include "markup/tree/dom_event_kind.h"
#include "script/js_function.h"
#include "script/js_runtime.h"

namespace {

// The flag of DomEvent and ItemEvent that says the initiator words are valid.
constexpr uint32_t EVENT_HAS_INITIATOR = 0x200;

// What a method acts on; both fields are valid only after TargetOf returns true, since a failed
// call may leave one of them set.
struct Target {
  FrameRecord* frame = nullptr;
  ArenaHandle node = 0;
};

// The receiver's element and the frame that shows its document.
bool TargetOf(JsContext* context, JsObjectHandle self, Target* out) {
  ScriptWindow* window = self ? Host_GetObjectWindow(context->runtime, self) : nullptr;
  out->node = self ? Dom_ObjectNode(context->runtime, self) : 0;
  // The frame counts only while its current document is the one the window's record names; once it
  // shows another, the frame stays null and the methods do nothing.
  out->frame = window != nullptr && window->documentRecord != nullptr && window->frame != nullptr &&
                       window->frame->docSet.current == window->documentRecord
                   ? window->frame
                   : nullptr;
  return out->frame != nullptr && out->node != 0;
}

// Sets the script result to undefined and gives the 0 that the methods return when they finish, as
// opposed to -2.
int32_t Undefined(JsContext* context) {
  Js_ReturnUndefined(context);
  return 0;
}

int32_t Click(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  Target target;
  if (!TargetOf(context, self, &target)) return Undefined(context);
  // The depth of the click whose listener calls this one.
  int32_t depth = 1;
  // Only a running click that carries an event-caused initiator adds to the depth; under any other
  // event, or none, the count starts at 1.
  if (const ItemEvent* running = Dom_RunningEvent();
      running != nullptr && running->kind == DOM_EVENT_CLICK && (running->flags & EVENT_HAS_INITIATOR) != 0 &&
      running->initiator.cause == INITIATOR_CAUSE_EVENT)
    depth = running->initiator.detail + 1;
  // With the limit at 10, a listener handling a click of depth 9 may send one of depth 10, but the
  // click() called while that one is handled gets 11 and stops here.
  if (depth > DOM_CLICK_DEPTH_LIMIT) return Undefined(context);
  InitiatorInfo initiator{};
  initiator.cause = INITIATOR_CAUSE_EVENT;
  initiator.firstCause = INITIATOR_CAUSE_EVENT;
  // The depth travels in the event itself: a nested call reads it back from the running event's
  // initiator, so no counter has to be reset afterwards.
  initiator.detail = depth;
  initiator.firstDetail = depth;
  Frm_SendScriptEvent(target.frame, target.node, DOM_EVENT_CLICK, 1, 1, nullptr, &initiator);
  return Undefined(context);
}

int32_t Focus(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  Target target;
  if (TargetOf(context, self, &target)) Frm_FocusElement(target.frame, target.node, 1);
  return Undefined(context);
}

int32_t Blur(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  Target target;
  if (TargetOf(context, self, &target)) Frm_FocusElement(target.frame, target.node, 0);
  return Undefined(context);
}

// The text of a field is selected by its host control, which takes the focus for it.
int32_t Select(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  Target target;
  if (TargetOf(context, self, &target)) Frm_FocusElement(target.frame, target.node, 1);
  return Undefined(context);
}

int32_t Submit(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  // Here -2 goes back to the caller with no script result set; any other status is dropped and
  // script sees undefined.
  if (Host_FormAction(context, self, 1) == -2) return -2;
  return Undefined(context);
}

int32_t Reset(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  if (Host_FormAction(context, self, 0) == -2) return -2;
  return Undefined(context);
}

struct BodyRow {
  const char* name;
  JsNativeImpl body;
};
const BodyRow BODIES[] = {
    {"click", Click}, {"focus", Focus}, {"blur", Blur}, {"select", Select}, {"submit", Submit}, {"reset", Reset},
};

}  // namespace

JsNativeImpl Dom_FindElementActionBody(const char* name, int32_t length) {
  // Lengths are compared first, so memcmp stays within both strings and name needs no terminator;
  // the match is exact and case-sensitive.
  for (const BodyRow& row : BODIES)
    if (static_cast<size_t>(length) == strlen(row.name) && memcmp(row.name, name, static_cast<size_t>(length)) == 0)
      return row.body;
  return nullptr;
}
