// Listeners and on* handlers run for the frames' event stores; dispatchEvent routed into them.
#include "dom/dom_event_dispatch.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "dom/dom_properties.h"
#include "dom/frame_scripts.h"
#include "dom/host_classes.h"
#include "dom/script_navigation.h"
#include "dom/script_queue.h"
#include "foundation/text/str_handle.h"
#include "markup/items/item_events.h"
#include "markup/items/item_store.h"
#include "script/js_engine_seams.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"

namespace {

// The browser's flag while a script slice runs (the document script queue sets it around each).
constexpr uint32_t BROWSER_SCRIPT_RUNNING = 0x2;
// Slices a listener may take before it is taken for one that never ends (each slice ends at the
// time budget; the context's own time limit stops it earlier).
constexpr int32_t MAX_SLICES = 1000;

const ItemEvent* g_running = nullptr;

void SetNull(JsValue* v) {
  Js_SetTag(v, JS_TAG_NULL);
  v->w1 = v->w2 = v->w3 = 0;
}

// The function a record holds, with a reference for the caller, compiling an on* text first (the
// function replaces the text in the record; the compiler's reference becomes the caller's): 0 when
// there is none or it does not compile (the compiler's error is in the context). The record's
// object (the node's, or the window) must exist already: the entry is reached through it.
JsObjectHandle RecordFunction(JsContext* context, ScriptWindow* window, ItemStore* store, ArenaHandle item,
                              ArenaHandle record, ArenaHandle node) {
  ItemBehaviour* entry = Node_Behaviour(store, record);
  if (entry->kind == BEHAVIOUR_HANDLER || entry->second != 0) {
    const JsObjectHandle held = static_cast<JsObjectHandle>(entry->second);
    if (held != 0) Js_AddObjectRef(context->runtime, held, 1);
    return held;
  }
  if (entry->value == 0) return 0;
  const int32_t kind = entry->type;
  MemHandle text = reinterpret_cast<MemHandle>(entry->value);
  const int32_t length = Str_HandleLength(text);
  char* source = static_cast<char*>(Mem_Alloc(length + 1));
  if (source == nullptr) return 0;
  std::memcpy(source, text->block, static_cast<size_t>(length));
  source[length] = 0;
  const bool atWindow = window->document != nullptr && node == window->document->root;
  const JsObjectHandle function =
      Dom_CompileEventHandler(context, window, atWindow ? 1 : 0, node, source, length, 1);
  Mem_Free(source);
  if (function == 0) return 0;
  if (!Node_SetItemString(store, item, kind, function, nullptr, 0)) {
    Js_AddObjectRef(context->runtime, function, -1);
    return 0;
  }
  return function;
}

// What a run of a listener's context came to.
enum class RunEnd { FINISHED, WAITING };

// Runs the prepared call to its end: the time limit stops a listener that would not end. A
// listener that waits for a dialog's answer (its own, or one its window has open) stops there
// with its context as it is.
RunEnd RunToEnd(ScriptHostEntry* entry, JsContext* context) {
  for (int32_t slice = 0; slice < MAX_SLICES; slice++) {
    const int32_t result = Js_RunContext(context, entry->table->sliceBudget);
    if (result != -2) {
      // Waiting for the host's answer to the long-script question: no answer comes inside a
      // dispatch, so the script stops.
      if (result == -3) Js_SetErrorState(context);
      return RunEnd::FINISHED;
    }
    ScriptWindow* window = &entry->window;
    if (Host_GetDialogResult(window, DIALOG_WAITING) != -1 || Host_IsOtherContextDialog(window, context))
      return RunEnd::WAITING;
  }
  Js_SetErrorState(context);
  return RunEnd::FINISHED;
}

}  // namespace

void Dom_EventDataOfItemEvent(FrameRecord* frame, const ItemEvent* event, DomEventData* out) {
  FrameEventFacts facts;
  Frm_EventFacts(frame, event, &facts);
  *out = DomEventData{};
  out->kind = event->kind;
  out->typeName = event->kind == DOM_EVENT_USER ? event->name : nullptr;
  out->target = facts.target;
  if (event->flags & ITEM_EVENT_BUBBLES) out->flags |= DOM_RECORD_BUBBLES;
  if (event->flags & ITEM_EVENT_CANCELABLE) out->flags |= DOM_RECORD_CANCELABLE;
  out->clientX = facts.viewX;
  out->clientY = facts.viewY;
  out->offsetX = facts.boxX;
  out->offsetY = facts.boxY;
  out->pageX = facts.docX;
  out->pageY = facts.docY;
  out->screenX = facts.screenX;
  out->screenY = facts.screenY;
  out->button = facts.button;
  if (facts.modifiers & FRAME_EVENT_SHIFT) out->modifiers |= DOM_MODIFIER_SHIFT;
  if (facts.modifiers & FRAME_EVENT_CTRL) out->modifiers |= DOM_MODIFIER_CTRL;
  out->related = facts.related;
  out->wheelDelta = facts.wheel;
  out->detail = facts.detail;
  out->keyCode = facts.keyCode;
  out->charCode = facts.charCode;
}

// A listener's context kept while it waits for a dialog's answer, with what its dispatch holds.
struct DomWaitingListener {
  JsContext* context;
  JsObjectHandle function;     // one reference
  JsObjectHandle eventObject;  // one reference
  ArenaHandle item;            // the store's item and the listener's record under it
  ArenaHandle record;
  uint32_t dispatchFlags;      // DOM_DISPATCH_* the listener had set before it waited
  bool handler;                // an on* handler, whose false cancels
};

void Dom_DropWaitingListener(DocScriptHost* scripts) {
  DomWaitingListener* waiting = scripts != nullptr ? scripts->waitingListener : nullptr;
  if (waiting == nullptr) return;
  scripts->waitingListener = nullptr;
  ScriptHostEntry* entry = scripts->scriptEntry;
  JsRuntime* runtime = waiting->context->runtime;
  if (waiting->function != 0) Js_AddObjectRef(runtime, waiting->function, -1);
  if (waiting->eventObject != 0) Js_AddObjectRef(runtime, waiting->eventObject, -1);
  if (entry != nullptr) {
    // Its dialog goes with it (the host's request is withdrawn), so that no other script of the
    // window waits for an answer nobody reads.
    HostDialogState* dialog = Host_DialogState(&entry->window);
    if (dialog != nullptr && dialog->context == waiting->context) Host_DetachDialog(&entry->window);
    Host_FinishHandlerCall(entry, waiting->context, nullptr);
  } else {
    Js_DestroyContext(waiting->context);
  }
  Mem_Free(waiting);
}

int32_t Dom_RunEventScript(FrameRecord* frame, ItemStore* store, ArenaHandle item, ArenaHandle record,
                           ItemEvent* event) {
  DocScriptHost* scripts = Host_FrameDocScripts(frame);
  BrowserInstance* browser = scripts != nullptr ? scripts->browser : nullptr;
  if (scripts == nullptr || browser == nullptr) return 0;
  // Nothing starts inside a running slice: the event waits at the head of the store's queue.
  if (browser->flags & BROWSER_SCRIPT_RUNNING) return 1;
  // A listener kept for a dialog's answer is this one, run again by the store; any other run
  // means the kept one was given up (its event went), and it ends.
  DomWaitingListener* waiting = scripts->waitingListener;
  if (waiting != nullptr && (waiting->item != item || waiting->record != record)) {
    Dom_DropWaitingListener(scripts);
    waiting = nullptr;
  }
  ScriptHostEntry* entry = Js_GetDocScriptEntry(scripts);
  // A page without scripts makes its window here, at its first event: it learns its document now.
  if (entry != nullptr && entry->window.document == nullptr) Host_BindFrameDocument(scripts);
  if (entry == nullptr || entry->environment == nullptr || entry->window.document == nullptr) {
    Dom_DropWaitingListener(scripts);
    return 0;
  }
  ScriptWindow* window = &entry->window;
  JsEnvironment* env = entry->environment;
  JsRuntime* runtime = env->runtime;
  const JsObjectHandle global = static_cast<JsObjectHandle>(env->globalObject);
  JsContext* context = nullptr;
  JsObjectHandle function = 0, eventObject = 0;
  bool handler = false, ok = true;
  uint32_t dispatchFlags = 0;
  if (waiting != nullptr) {
    // Resumed: the dialog's call reads the answer and the listener goes on where it stopped.
    scripts->waitingListener = nullptr;
    context = waiting->context;
    function = waiting->function;
    eventObject = waiting->eventObject;
    handler = waiting->handler;
    dispatchFlags = waiting->dispatchFlags;
    Mem_Free(waiting);
  } else {
    const DocItem* owner = Node_Item(store, item);
    const ArenaHandle node = owner != nullptr ? owner->element : 0;
    if (node == 0) return 0;
    handler = Node_Behaviour(store, record)->kind == BEHAVIOUR_KEYED_STRING;
    const int32_t phase = event->phase;
    context = Js_CreateContext(env);
    if (context == nullptr) return 0;
    ok = Js_InitContextStack(context) != 0;
    // The registration's object: the window for the document root's, else the node's. It is made
    // first, as it keeps the record's function alive.
    JsObjectHandle self = global;
    JsValue value;
    SetNull(&value);
    if (ok && node != window->document->root) {
      ok = Dom_WrapNode(context, window, node, &value) != 0 && value.tag == JS_TAG_OBJECT;
      if (ok) self = static_cast<JsObjectHandle>(value.w2);
    }
    function = ok ? RecordFunction(context, window, store, item, record, node) : 0;
    ok = ok && function != 0;
    if (ok) Js_LinkObject(runtime, self, function);
    DomEventData data;
    Dom_EventDataOfItemEvent(frame, event, &data);
    eventObject = ok ? Dom_MakeDispatchedEvent(context, window, &data) : 0;
    ok = ok && eventObject != 0;
    if (ok) {
      Js_AddObjectRef(runtime, eventObject, 1);
      ok = Dom_SetListenerProperties(context, eventObject, self, phase) != 0;
    }
    JsValue argument;
    SetNull(&argument);
    if (ok) Js_MakeObjectValue(&argument, runtime, eventObject);
    if (ok) ok = Js_PutNamedProperty(context, global, "event", &argument, 0) == 1;
    if (ok) ok = Js_PushValue(context, &context->frame.stack, &argument) >= 0;
    if (ok) {
      context->frame.stack.callArgCount = 1;
      ok = Js_PrepareCall(context, self, function) != 0;
    }
  }
  DomDispatchState state;
  Dom_BeginDispatch(&state, context, eventObject);
  state.flags = dispatchFlags;
  RunEnd end = RunEnd::FINISHED;
  if (ok) {
    browser->flags |= BROWSER_SCRIPT_RUNNING;
    const ItemEvent* outer = g_running;
    g_running = event;
    end = RunToEnd(entry, context);
    g_running = outer;
    browser->flags &= ~BROWSER_SCRIPT_RUNNING;
  }
  Dom_EndDispatch(&state);
  if (end == RunEnd::WAITING) {
    auto* kept = static_cast<DomWaitingListener*>(Mem_Alloc(static_cast<int32_t>(sizeof(DomWaitingListener))));
    if (kept != nullptr) {
      *kept = DomWaitingListener{context, function, eventObject, item, record, state.flags, handler};
      scripts->waitingListener = kept;
      return 1;
    }
    // No room to keep it: the listener ends here, as one stopped by an error.
    Js_SetErrorState(context);
  }
  uint32_t flags = state.flags;
  // A handler's false cancels (a mouseover's true); a listener's answer is not read.
  if (ok && handler && context->state == JS_STATE_RETURNED && context->result.tag == JS_TAG_BOOLEAN) {
    const bool cancel = event->kind == DOM_EVENT_MOUSEOVER ? context->result.w1 != 0 : context->result.w1 == 0;
    if (cancel) flags |= DOM_DISPATCH_CANCELLED;
  }
  // An uncaught exception is told as the document queue tells it.
  if (scripts->contextEnded != nullptr) scripts->contextEnded(scripts, context, scripts->contextEndedContext);
  if (function != 0) Js_AddObjectRef(runtime, function, -1);
  if (eventObject != 0) Js_AddObjectRef(runtime, eventObject, -1);
  Host_FinishHandlerCall(entry, context, nullptr);
  if (flags & DOM_DISPATCH_STOPPED) event->flags |= ITEM_EVENT_STOPPED;
  if (flags & (DOM_DISPATCH_PREVENTED | DOM_DISPATCH_CANCELLED)) event->flags |= ITEM_EVENT_PREVENTED;
  return 0;
}

int32_t Dom_RouteEventToFrame(ScriptWindow* window, ArenaHandle node, const DomEventData* record) {
  if (window == nullptr || window->frame == nullptr || record == nullptr || record->kind < 0) return 0;
  return Frm_SendScriptEvent(window->frame, node, record->kind, (record->flags & DOM_RECORD_BUBBLES) != 0,
                             (record->flags & DOM_RECORD_CANCELABLE) != 0, record->typeName);
}

const ItemEvent* Dom_RunningEvent() { return g_running; }

void Dom_InstallEventDispatch() {
  Frm_SetEventScriptRunner(Dom_RunEventScript);
  Dom_SetEventRouting(Dom_RouteEventToFrame);
}
