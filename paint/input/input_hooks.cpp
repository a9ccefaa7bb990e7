// Input records and input hooks: the host entries, the hook protocol and DOM events back to records.
#include "paint/input/input_hooks.h"

#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "paint/input/dom_event.h"

namespace {

// One table serves the whole library and is held by pointer, not copied. While it is null, Ask
// answers with its fallback and Deliver with 0.
const InputHostOps* g_ops = nullptr;

// Calls one op through its member pointer, or answers fallback when no table is installed or that
// entry is empty, so a partly filled table works. T is deduced from fallback alone, which is why
// callers cast nullptr to the op's pointer type: with a bare nullptr T would be std::nullptr_t and
// the op's result could not be returned.
template <typename T, typename F, typename... A>
T Ask(F InputHostOps::*slot, T fallback, A... args) {
  if (g_ops == nullptr || g_ops->*slot == nullptr) return fallback;
  return (g_ops->*slot)(args...);
}

// Must pass before a slot is cast to size_t as an array index: 0 to 9 are accepted, -1 and 10 are
// not.
bool ValidSlot(int32_t slot) { return slot >= 0 && slot < INP_SLOT_COUNT; }

}  // namespace

void Inp_SetHostOps(const InputHostOps* ops) { g_ops = ops; }
const InputHostOps* Inp_GetHostOps() { return g_ops; }

// The records HostEntry passes carry no flags yet, so with this test every host event that has a
// frame is delivered, unless a focused control took it before.
int32_t Inp_DefaultTest(InputHooks* /*hooks*/, const InputRecord* record) {
  return (record->flags & INP_RECORD_FROM_DOM) == 0 ? 1 : 0;
}

// Lets a handler see events of a window or frame (kinds 1 and 2) but not those aimed at an element
// or control (kinds 3 and 4). Inp_InitHooks does not install it; it has to be passed to
// Inp_SetHook.
int32_t Inp_DefaultGate(InputHooks* /*hooks*/, const InputRecord* record) {
  if ((record->flags & INP_RECORD_CANCELLED) != 0) return 0;
  return record->targetKind < INP_TARGET_ELEMENT ? 1 : 0;
}

int32_t Inp_InitHooks(InputHooks* hooks, BrowserInstance* browser) {
  hooks->browser = browser;
  hooks->flags = 0;
  hooks->tests.fill(&Inp_DefaultTest);
  // Inp_RunHook needs both a gate and a handler, so every slot stays inert until Inp_SetHook fills
  // it.
  hooks->gates.fill(nullptr);
  hooks->handlers.fill(nullptr);
  // Published last, because from here on a DOM event can reach the table through the layout
  // configuration. Without a configuration the host entries can still use the table, and the
  // result is still 1.
  if (LayoutConfig* config = Ask(&InputHostOps::layoutConfig, static_cast<LayoutConfig*>(nullptr), browser)) {
    config->inputHookContext = reinterpret_cast<intptr_t>(hooks);
    config->inputCallback = &Inp_OnDomEvent;
  }
  return 1;
}

// A null test is accepted; HostEntry then runs the slot's hook at once instead of delivering.
int32_t Inp_SetDefaultTest(InputHooks* hooks, int32_t slot, InpTestFn test) {
  if (!ValidSlot(slot)) return 0;
  hooks->tests[static_cast<size_t>(slot)] = test;
  return 1;
}

// Replaces gate and handler as a pair; a null for either one switches the slot off.
int32_t Inp_SetHook(InputHooks* hooks, int32_t slot, InpGateFn gate, InpHandlerFn handler) {
  if (!ValidSlot(slot)) return 0;
  hooks->gates[static_cast<size_t>(slot)] = gate;
  hooks->handlers[static_cast<size_t>(slot)] = handler;
  return 1;
}

// Clears only the published words and leaves the arrays filled. The browser stored in the table is
// still handed to the host here, so this has to run before that browser goes away.
void Inp_UninstallHooks(InputHooks* hooks) {
  if (hooks == nullptr) return;
  if (LayoutConfig* config = Ask(&InputHostOps::layoutConfig, static_cast<LayoutConfig*>(nullptr), hooks->browser)) {
    config->inputHookContext = 0;
    config->inputCallback = nullptr;
  }
}

// Accepts null hooks, which leave the browser null. The meaning of target->target depends on the
// descriptor kind: a window for INP_DESC_WINDOW, a frame for the other three.
void Inp_BuildRecord(InputRecord* record, const InputHooks* hooks, const InputTarget* target) {
  *record = InputRecord{};
  record->browser = hooks != nullptr ? hooks->browser : nullptr;
  if (target == nullptr) return;
  switch (target->kind) {
    case INP_DESC_WINDOW:
      record->targetKind = INP_TARGET_WINDOW;
      record->window = reinterpret_cast<WindowRecord*>(target->target);
      // Can be null when the window has no focused frame; HostEntry then runs the hook, since
      // there is no frame to deliver to.
      record->frame = Ask(&InputHostOps::focusedFrame, static_cast<FrameRecord*>(nullptr), record->window);
      break;
    case INP_DESC_FRAME:
    case INP_DESC_ELEMENT:
    case INP_DESC_CONTROL:
      // Descriptor kinds 1, 2 and 3 become target kinds 2, 3 and 4; the two numberings differ by
      // one and must not be mixed.
      record->targetKind = target->kind == INP_DESC_FRAME     ? INP_TARGET_FRAME
                           : target->kind == INP_DESC_ELEMENT ? INP_TARGET_ELEMENT
                                                              : INP_TARGET_CONTROL;
      record->frame = reinterpret_cast<FrameRecord*>(target->target);
      record->window = Ask(&InputHostOps::frameWindow, static_cast<WindowRecord*>(nullptr), record->frame);
      if (target->kind != INP_DESC_FRAME) record->control = target->object;
      break;
    default:
      break;
  }
}

// Shared end of both paths: HostEntry comes here when it does not deliver, Inp_OnDomEvent once the
// document has had the event.
int32_t Inp_RunHook(InputHooks* hooks, InputRecord* record) {
  int32_t result = 0;
  if (ValidSlot(record->slot)) {
    const size_t slot = static_cast<size_t>(record->slot);
    InpGateFn gate = hooks->gates[slot];
    InpHandlerFn handler = hooks->handlers[slot];
    // The order matters: the handler runs only after its gate agreed, and its answer is inverted,
    // 0 meaning consumed. Both pointers were read beforehand, so a gate that changes the slot does
    // not affect this call.
    if (gate != nullptr && handler != nullptr && gate(hooks, record) != 0 && handler(hooks, record) == 0) {
      record->flags |= INP_RECORD_CONSUMED;
      result = 1;
    }
  }
  // An event the document cancelled counts as consumed even if the slot is empty, the gate refused
  // or the handler declined.
  if ((record->flags & INP_RECORD_CANCELLED) != 0) result = 1;
  return result;
}

int32_t Inp_IsFocusActive(const InputRecord* record) {
  if (record->window == nullptr) return 0;
  intptr_t control = Ask(&InputHostOps::focusedControl, static_cast<intptr_t>(0), record->window);
  if (control == 0) return 0;
  return Ask(&InputHostOps::isControlActive, 0, control) != 0 ? 1 : 0;
}

namespace {

// The raw values of one host event, as the delivery routines take them.
struct HostEvent {
  int32_t slot;
  int32_t key;
  int32_t character;
  int32_t x, y;
  int32_t button;
  uint32_t modifiers;
  int32_t detail;
};

// Picks the shell routine for the slot and answers 0 when it is not installed. The last argument,
// the event data, is 0 because a host event has none. The wheel slot has no routine and falls to
// the default.
int32_t Deliver(const InputTarget* target, const HostEvent& e) {
  if (g_ops == nullptr) return 0;
  switch (e.slot) {
    case INP_SLOT_KEY_DOWN:
      return g_ops->deliverKeyDown != nullptr ? g_ops->deliverKeyDown(target, e.key, INP_NO_CHAR, e.modifiers, 0) : 0;
    case INP_SLOT_KEY_PRESS:
      // A key press shares the key-down routine; INP_NO_KEY in place of a key code tells the two
      // apart.
      return g_ops->deliverKeyDown != nullptr ? g_ops->deliverKeyDown(target, INP_NO_KEY, e.character, e.modifiers, 0)
                                              : 0;
    case INP_SLOT_KEY_UP:
      return g_ops->deliverKeyUp != nullptr ? g_ops->deliverKeyUp(target, e.key, INP_NO_CHAR, e.modifiers, 0) : 0;
    case INP_SLOT_POINTER_DOWN:
      return g_ops->deliverPointerDown != nullptr
                 ? g_ops->deliverPointerDown(target, e.x, e.y, e.button, e.modifiers, e.detail, 0)
                 : 0;
    case INP_SLOT_POINTER_UP:
      return g_ops->deliverPointerUp != nullptr
                 ? g_ops->deliverPointerUp(target, e.x, e.y, e.button, e.modifiers, e.detail, 0)
                 : 0;
    case INP_SLOT_POINTER_MOVE:
      return g_ops->deliverPointerMove != nullptr ? g_ops->deliverPointerMove(target, e.x, e.y, e.modifiers, 0) : 0;
    case INP_SLOT_CLICK:
      return g_ops->deliverClick != nullptr ? g_ops->deliverClick(target, e.x, e.y, e.button, e.modifiers, e.detail, 0)
                                            : 0;
    case INP_SLOT_DOUBLE_CLICK:
      return g_ops->deliverDoubleClick != nullptr
                 ? g_ops->deliverDoubleClick(target, e.x, e.y, e.button, e.modifiers, 0)
                 : 0;
    case INP_SLOT_CONTEXT_MENU:
      return g_ops->deliverContextMenu != nullptr
                 ? g_ops->deliverContextMenu(target, e.x, e.y, e.button, e.modifiers, e.detail, 0)
                 : 0;
    default:
      return 0;
  }
}

// Common path of the nine host entries: build the record, then either deliver the raw values or
// run the hook, never both from here. hooks must not be null, as its tests are read without a
// check.
int32_t HostEntry(InputHooks* hooks, const InputTarget* target, const HostEvent& e) {
  InputRecord record;
  Inp_BuildRecord(&record, hooks, target);
  record.slot = e.slot;
  record.modifiers = e.modifiers;
  // Relies on the three key slots being numbered 0 to 2, ahead of the pointer slots.
  const bool key = e.slot <= INP_SLOT_KEY_UP;
  if (key) {
    record.keyOrButton = e.slot == INP_SLOT_KEY_PRESS ? INP_NO_KEY : e.key;
    record.charOrX = e.slot == INP_SLOT_KEY_PRESS ? e.character : INP_NO_CHAR;
    // Keys always reach a focused control in its active state, whatever the hooks would do.
    if (Inp_IsFocusActive(&record)) return Deliver(target, e);
  } else {
    record.keyOrButton = e.button;
    record.charOrX = e.x;
    record.y = e.y;
    record.detail = e.detail;
  }
  InpTestFn test = hooks->tests[static_cast<size_t>(e.slot)];
  // Without a frame the test is not even asked and the hook runs.
  if (record.frame != nullptr && test != nullptr && test(hooks, &record) != 0) return Deliver(target, e);
  return Inp_RunHook(hooks, &record);
}

}  // namespace

int32_t Inp_KeyDown(InputHooks* hooks, const InputTarget* target, int32_t key, uint32_t modifiers) {
  return HostEntry(hooks, target, {INP_SLOT_KEY_DOWN, key, INP_NO_CHAR, 0, 0, 0, modifiers, 0});
}

int32_t Inp_KeyPress(InputHooks* hooks, const InputTarget* target, int32_t character, uint32_t modifiers) {
  return HostEntry(hooks, target, {INP_SLOT_KEY_PRESS, INP_NO_KEY, character, 0, 0, 0, modifiers, 0});
}

int32_t Inp_KeyUp(InputHooks* hooks, const InputTarget* target, int32_t key, uint32_t modifiers) {
  return HostEntry(hooks, target, {INP_SLOT_KEY_UP, key, INP_NO_CHAR, 0, 0, 0, modifiers, 0});
}

int32_t Inp_PointerDown(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                        uint32_t modifiers, int32_t detail) {
  return HostEntry(hooks, target, {INP_SLOT_POINTER_DOWN, 0, 0, x, y, button, modifiers, detail});
}

int32_t Inp_PointerUp(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                      uint32_t modifiers, int32_t detail) {
  return HostEntry(hooks, target, {INP_SLOT_POINTER_UP, 0, 0, x, y, button, modifiers, detail});
}

int32_t Inp_PointerMove(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, uint32_t modifiers) {
  // A move has no button of its own, so the record gets -1; buttons held down can only show in
  // modifiers.
  return HostEntry(hooks, target, {INP_SLOT_POINTER_MOVE, 0, 0, x, y, INP_NO_BUTTON, modifiers, 0});
}

int32_t Inp_Click(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                  uint32_t modifiers, int32_t detail) {
  return HostEntry(hooks, target, {INP_SLOT_CLICK, 0, 0, x, y, button, modifiers, detail});
}

int32_t Inp_DoubleClick(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                        uint32_t modifiers) {
  // The 2 reaches only the record, because the shell's double-click routine takes no detail.
  return HostEntry(hooks, target, {INP_SLOT_DOUBLE_CLICK, 0, 0, x, y, button, modifiers, 2});
}

int32_t Inp_ContextMenu(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                        uint32_t modifiers, int32_t detail) {
  return HostEntry(hooks, target, {INP_SLOT_CONTEXT_MENU, 0, 0, x, y, button, modifiers, detail});
}

namespace {

// Answers -1 for kinds without a hook. The wheel slot is filled only this way, as no host entry
// uses it.
int32_t SlotOfKind(int32_t kind) {
  switch (kind) {
    case DOM_EVENT_CLICK: return INP_SLOT_CLICK;
    case DOM_EVENT_DBLCLICK: return INP_SLOT_DOUBLE_CLICK;
    case DOM_EVENT_MOUSEDOWN: return INP_SLOT_POINTER_DOWN;
    case DOM_EVENT_MOUSEUP: return INP_SLOT_POINTER_UP;
    case DOM_EVENT_MOUSEMOVE: return INP_SLOT_POINTER_MOVE;
    case DOM_EVENT_MOUSEWHEEL: return INP_SLOT_WHEEL;
    case DOM_EVENT_CONTEXTMENU: return INP_SLOT_CONTEXT_MENU;
    case DOM_EVENT_KEYPRESS: return INP_SLOT_KEY_PRESS;
    case DOM_EVENT_KEYDOWN: return INP_SLOT_KEY_DOWN;
    case DOM_EVENT_KEYUP: return INP_SLOT_KEY_UP;
    default: return -1;
  }
}

// The document item that an element's layout node links to, 0 when none.
intptr_t NodeItem(LayoutContext* layout, ArenaHandle node) {
  // treeReady is checked before the box kind is read. A node that is not an element gives 0; its
  // parents are not searched.
  if (layout == nullptr || node == 0 || !layout->treeReady) return 0;
  if (Box_GetKind(layout, node) != BOX_ELEMENT) return 0;
  return static_cast<intptr_t>(Box_As<ElementNodeBox>(layout, node)->itemLink);
}

}  // namespace

// Starts with the window or frame as target and narrows it to a control or element where one is
// named. For an unmapped kind it returns 0 with the record left zeroed.
int32_t Inp_DomEventToRecord(InputRecord* record, LayoutContext* layout, const DomEvent* event, intptr_t control,
                             intptr_t directControl) {
  *record = InputRecord{};
  const int32_t slot = SlotOfKind(Inp_EventKind(event));
  if (slot < 0) return 0;
  record->slot = slot;
  // Key and pointer events use different payload layouts, so the slot must be known before any
  // payload word is read.
  if (slot <= INP_SLOT_KEY_UP) {
    record->targetKind = INP_TARGET_WINDOW;
    if (slot == INP_SLOT_KEY_PRESS) {
      record->keyOrButton = INP_NO_KEY;
      record->charOrX = static_cast<int32_t>(event->payload[DOM_KEY_CHAR]);
    } else {
      record->keyOrButton = static_cast<int32_t>(event->payload[DOM_KEY_CODE]);
      record->charOrX = INP_NO_CHAR;
    }
    record->modifiers = static_cast<uint32_t>(event->payload[DOM_KEY_MODIFIERS]);
  } else {
    record->targetKind = INP_TARGET_FRAME;
    record->charOrX = static_cast<int32_t>(event->payload[DOM_PTR_VIEW_X]);
    record->y = static_cast<int32_t>(event->payload[DOM_PTR_VIEW_Y]);
    record->keyOrButton = static_cast<int32_t>(event->payload[DOM_PTR_BUTTON]);
    record->wheel = static_cast<int32_t>(event->payload[DOM_PTR_WHEEL]);
    record->modifiers = static_cast<uint32_t>(event->payload[DOM_PTR_MODIFIERS]);
    record->detail = static_cast<int32_t>(event->payload[DOM_PTR_DETAIL]);
  }
  if (Inp_EventCancelled(event)) record->flags |= INP_RECORD_CANCELLED;
  // directControl wins over control. An event with DOM_EVENT_EXPLICIT ignores control, keeps kind
  // 1 or 2 and can still get a targetItem below.
  if (directControl != 0) {
    record->targetKind = INP_TARGET_CONTROL;
    record->control = directControl;
  } else if (control != 0 && (event->flags & DOM_EVENT_EXPLICIT) == 0) {
    record->targetKind = INP_TARGET_ELEMENT;
    record->control = control;
  }
  if (record->control == 0 && event->target != 0) record->targetItem = NodeItem(layout, event->target);
  record->frame = layout != nullptr ? layout->frame : nullptr;
  // Frame, window and browser are found one from the other, so a missing link leaves the later
  // ones to the host's answer for null.
  record->window = Ask(&InputHostOps::frameWindow, static_cast<WindowRecord*>(nullptr), record->frame);
  record->browser = Ask(&InputHostOps::windowBrowser, static_cast<BrowserInstance*>(nullptr), record->window);
  record->eventData = event->eventData;
  return 1;
}

int32_t Inp_OnDomEvent(LayoutContext* layout, const DomEvent* event, intptr_t control, intptr_t directControl) {
  InputRecord record;
  if (!Inp_DomEventToRecord(&record, layout, event, control, directControl)) return Inp_EventCancelled(event) ? 1 : 0;
  // Set only after the conversion, which resets the whole record.
  record.flags |= INP_RECORD_FROM_DOM;
  InputHooks* hooks = nullptr;
  if (layout != nullptr && layout->settings != nullptr)
    hooks = reinterpret_cast<InputHooks*>(layout->settings->inputHookContext);
  // With no table published, the document's verdict is the whole answer.
  if (hooks == nullptr) return (record.flags & INP_RECORD_CANCELLED) != 0 ? 1 : 0;
  return Inp_RunHook(hooks, &record);
}
