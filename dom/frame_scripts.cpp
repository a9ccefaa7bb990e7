// The script host's document module: a document script store per frame document, its step, and
// the browser-wide timer step.
#include "dom/frame_scripts.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/frame_services.h"
#include "browser/item_store.h"
#include "browser/subresource_manager.h"
#include "dom/dom_listeners.h"
#include "dom/host_classes.h"
#include "dom/script_host.h"
#include "dom/script_queue.h"
#include "markup/html/html_builder.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/dom_event_kind.h"

namespace {

struct HostDocModule {
  DocModule base;
  ScriptHostTable* table;
};

// The state a document keeps in its module slot: its store, made on the engine heap.
struct FrameScriptState {
  DocScriptHost* store;
  int32_t deferredQueued;  // 1 once the parse finished and the deferred scripts were queued
  int32_t loadSent;        // 1 once the load event went to the window
};
static_assert(sizeof(FrameScriptState) <= DOC_MODULE_STATE_BYTES, "the module slot holds the state");

extern const DocModuleOps kModuleOps;

ScriptHostTable* TableOf(DocModule* module) { return reinterpret_cast<HostDocModule*>(module)->table; }
FrameScriptState* StateOf(DocModuleSlot* slot) { return reinterpret_cast<FrameScriptState*>(slot->state); }

DocumentRecord* CurrentDocument(FrameRecord* frame) { return frame ? frame->docSet.current : nullptr; }

// The window learns its document's tree and record once they exist.
void BindDocument(DocScriptHost* store) { Host_BindFrameDocument(store); }

// The tree builder's part of a script-list call: the compile path of the frame's current document.
int32_t StartListScript(DocScriptHost* store, DocScriptEntry* node, void*, ScriptHostEntry** outEntry,
                        JsContext** outContext) {
  DocumentRecord* record = CurrentDocument(store->frame);
  if (!record) return -8;
  void* made = nullptr;
  void* compiled = nullptr;
  const int32_t r = Html_CompileScript(&record->session, node, &made, &compiled);
  if (r != 0) return r;
  BindDocument(store);
  *outContext = static_cast<JsContext*>(made);
  *outEntry = store->scriptEntry;
  return 0;
}

// 1 when every child frame of the frame (an iframe's, a frameset's cells, and theirs) has ended
// its load: no load under way, its document complete with its sub-resources, and its own load
// event sent and handled. A child whose load failed shows no document and counts as ended; a
// child kept hidden for the history is not the document's.
bool ChildFramesLoaded(FrameRecord* frame) {
  for (FrameRecord* child = frame->firstChild; child != nullptr; child = child->nextSibling) {
    if ((child->flags & FRAME_HIDDEN) != 0) continue;
    if (child->pendingLoad != nullptr) return false;
    if ((child->flags & FRAME_DOC_OPEN) != 0 && (child->flags & FRAME_DOC_COMPLETE) == 0) return false;
    DocItemStore* items = child->itemStore;
    if (items != nullptr && Sub_StoreRunning(items) && !Sub_AllResourcesDone(items)) return false;
    DocModuleSlot* slot = items != nullptr ? Sub_GetHandlerEntry(items, 0, 0) : nullptr;
    if (slot != nullptr && slot->created && slot->module != nullptr && slot->module->ops == &kModuleOps) {
      const FrameScriptState* state = StateOf(slot);
      if (state->store != nullptr && (!state->loadSent || state->store->firstGroup != nullptr)) return false;
    }
    if (!ChildFramesLoaded(child)) return false;
  }
  return true;
}

// The document's load event: once its parse finished, its deferred scripts ran, the frame
// reports it complete and every sub-resource of the store has finished, the window's load handler (the body's onload attribute) is queued as a
// handler call of a load event aimed at the window.
// 1 when the load handler was queued.
int32_t FireLoad(FrameScriptState* state) {
  DocScriptHost* store = state->store;
  FrameRecord* frame = store->frame;
  DocumentRecord* record = CurrentDocument(frame);
  if (state->loadSent || !record || !(record->flags & DOC_FINISHED)) return 0;
  if (!state->deferredQueued) {
    state->deferredQueued = 1;
    Js_QueueDeferredScripts(store);
  }
  // The load waits for the document's sub-resources too: images, sheets, objects and the events
  // their elements are still to hear.
  if (store->firstGroup || !(frame->flags & FRAME_DOC_COMPLETE) ||
      (frame->itemStore != nullptr && !Sub_AllResourcesDone(frame->itemStore)))
    return 0;
  // And for its child frames' loads: a child's load event comes before its parent's.
  if (!ChildFramesLoaded(frame)) return 0;
  state->loadSent = 1;
  // The body's onload text, unless a script made the window's handler its own once the body was
  // there (that one runs with the listeners); a handler a script set before the body came gives
  // way to the body's text, as the attribute is set after it.
  const bool taken = store->scriptEntry && (store->scriptEntry->window.flags & SCRIPT_WINDOW_LOAD_HANDLER_TAKEN);
  char* text = nullptr;
  const int32_t length = taken ? 0 : Dom_BodyOnloadText(&record->tree, &text);
  if (length > 0 && store->scriptEntry) Dom_ClearWindowLoadEntry(&store->scriptEntry->window);
  // The window's load listeners and handler property are the document root's registrations in the
  // frame's event store.
  Frm_SendScriptEvent(frame, record->tree.root, DOM_EVENT_LOAD, 0, 0, nullptr);
  if (length <= 0) return 0;
  DocScriptGroup* group = Js_NewScriptGroup(store, nullptr);
  if (!group) {
    Mem_Free(text);
    return 0;
  }
  group->event.kind = DOM_EVENT_LOAD;
  group->event.eventFlags |= DOM_EVENT_AT_WINDOW;
  group->event.origin = frame;
  ScriptHandlerInfo handler{0, text, length, 0};
  Js_PrepareHandlerEntry(store, nullptr, 2, &handler, group, &group->event);
  Mem_Free(text);
  return 1;
}

int32_t Attach(DocModule*, PluginManager*, PluginManager*, int32_t) { return 1; }

void Release(DocModule* module) {
  ScriptHostTable* table = TableOf(module);
  if (table) Host_StopScriptHost(table);
  Mem_Free(module);
}

int32_t Step(DocModule* module, intptr_t) { return Host_FireTimers(TableOf(module)); }

int32_t NextDelay(DocModule* module) { return Host_StepScriptHost(TableOf(module)); }

int32_t CreateDocState(DocModuleSlot* slot, void*, void*, FrameRecord* frame) {
  ScriptHostTable* table = TableOf(slot->module);
  FrameScriptState* state = StateOf(slot);
  *state = FrameScriptState{};
  if (!table || !frame || !Host_InitScriptHost(table, &table->browser->plugins)) return 0;
  DocScriptHost* store = static_cast<DocScriptHost*>(Mem_Alloc(static_cast<int32_t>(sizeof(DocScriptHost))));
  if (!store) return 0;
  DocumentRecord* record = CurrentDocument(frame);
  Atom url = record && record->url ? record->url : Host_GetFrameUrl(frame);
  Js_InitDocScriptStore(store, table->browser, frame, url);
  // The tree keeps its text in UTF-8 whatever the page's charset.
  store->charset = CHARSET_UTF_8;
  store->startListScript = StartListScript;
  state->store = store;
  Js_SetFrameScriptStore(frame, store);
  return 1;
}

int32_t DocStep(DocModuleSlot* slot, intptr_t, intptr_t) {
  DocScriptHost* store = StateOf(slot)->store;
  if (!store) return SUB_NO_BUDGET;
  BindDocument(store);
  // What the finished document queues (its deferred scripts, then its load handler) runs in the
  // same step.
  FireLoad(StateOf(slot));
  int32_t delay = Js_StepDocScripts(store);
  if (FireLoad(StateOf(slot))) delay = Js_StepDocScripts(store);
  if (store->scriptEntry && store->table) {
    const int32_t tasks = store->table->callbacks.stepTasks(store->scriptEntry);
    if (tasks < delay) delay = tasks;
  }
  return delay;
}

void FreeDocState(DocModuleSlot* slot) {
  FrameScriptState* state = StateOf(slot);
  DocScriptHost* store = state->store;
  state->store = nullptr;
  if (!store) return;
  Js_FreeDocScriptStore(store);
  Mem_Free(store);
}

const DocModuleOps kModuleOps = {
    .attach = Attach,
    .chain = nullptr,
    .shutdown = nullptr,
    .release = Release,
    .frameEvent = nullptr,
    .query = nullptr,
    .notify = nullptr,
    .step = Step,
    .nextDelay = NextDelay,
    .createDocState = CreateDocState,
    .docStep = DocStep,
    .freeDocState = FreeDocState,
};

}  // namespace

int32_t Host_RegisterDocModule(ScriptHostTable* table) {
  BrowserInstance* browser = table->browser;
  if (!browser) return 0;
  HostDocModule* module = static_cast<HostDocModule*>(Mem_Alloc(static_cast<int32_t>(sizeof(HostDocModule))));
  if (!module) return 0;
  module->base.ops = &kModuleOps;
  module->table = table;
  if (!Sub_RegisterModule(&browser->subresources, &module->base, &browser->plugins)) {
    Mem_Free(module);
    return 0;
  }
  return 1;
}

DocScriptHost* Host_FrameDocScripts(FrameRecord* frame) {
  if (!frame) return nullptr;
  if (DocScriptHost* store = Js_FrameScriptStore(frame)) return store;
  DocItemStore* items = frame->itemStore;
  if (!items) return nullptr;
  DocModuleSlot* slot = Sub_GetHandlerEntry(items, 0, 1);
  if (!slot || slot->module == nullptr || slot->module->ops != &kModuleOps) return nullptr;
  return StateOf(slot)->store;
}

void Host_BindFrameDocument(DocScriptHost* store) {
  ScriptHostEntry* entry = store->scriptEntry;
  DocumentRecord* record = CurrentDocument(store->frame);
  if (!entry || !entry->environment || !record) return;
  if (entry->window.documentRecord == record) return;
  entry->window.documentRecord = record;
  entry->window.document = &record->tree;
}
