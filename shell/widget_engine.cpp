#include "shell/widget_engine.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/frame_layout_ops.h"
#include "browser/frames.h"
#include "browser/host_api.h"
#include "browser/item_store.h"
#include "browser/request_queue.h"
#include "dom/script_host.h"
#include "dom/script_queue.h"
#include "dom/script_window.h"
#include "dom/widget_calls.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "paint/view/view_record.h"
#include "shell/player_app.h"
#include "shell/pref_block.h"
#include "style/html_doc_handler.h"
#include "widgetpkg/url_permissions.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

// ---- The browser ----

int32_t InitBrowser(BrowserInstance* browser) {
  if (!Brw_Init(browser)) return 0;
  // The player keeps cookies, so its scripts see navigator.cookieEnabled true.
  browser->scriptHost.host.flags |= HOST_FLAG_COOKIES_ENABLED;
  return 1;
}

void DestroyBrowser(BrowserInstance* browser) { Brw_Destroy(browser); }

LoadManager* ManagerOf(BrowserInstance* browser) { return &browser->loadManager; }

// The browser's current window is the one whose step runs.
WindowRecord* SetCurrentWindow(BrowserInstance* browser, WindowRecord* window) {
  WindowRecord* previous = browser->steppingWindow;
  browser->steppingWindow = window;
  return previous;
}

int32_t NavigateTop(BrowserInstance* /*browser*/, WindowRecord* window, LoadRequest* request) {
  if (window == nullptr || window->topFrame == nullptr) return -1;
  InitiatorInfo initiator;
  Brw_ClearInitiator(&initiator);
  int32_t started = 0;
  return Frm_Navigate(window->topFrame, request, &initiator, 0, &started);
}

void CancelRequests(BrowserInstance* browser, WindowRecord* window) {
  if (window == nullptr) return;
  if (window->topFrame != nullptr) Brw_CancelForFrame(browser, window->topFrame, 0);
  Brw_CancelForWindow(browser, window);
}

int32_t IsSuspended(BrowserInstance* browser, WindowRecord* window) { return Brw_IsWindowSuspended(browser, window); }

void ClearSuspended(BrowserInstance* /*browser*/, WindowRecord* window) {
  if (window != nullptr) window->flags &= ~WINDOW_SUSPENDED;
}

void RestartView(BrowserInstance* browser, WindowRecord* window) { Brw_RestartWindowView(browser, window, 1); }

int32_t HoldCount(WindowRecord* window) { return window != nullptr ? window->holdCount : 0; }

int32_t RelayoutPending(WindowRecord* window) {
  if (window == nullptr || window->topFrame == nullptr) return 0;
  for (FrameRecord* frame = window->topFrame; frame != nullptr; frame = Frm_NextInTree(window->topFrame, frame))
    if ((frame->view.flags & VIEW_LAYOUT_PENDING) != 0) return 1;
  return 0;
}

// ---- Host requests ----

// The argument block of a runtime request: the words, copied (the first word first, as the
// request's handler reads it).
struct RequestBlock {
  uintptr_t words[4];
  int32_t count;
};

void ReleaseBlock(HostRequest* request, intptr_t /*zero*/, int32_t /*kind*/) {
  Mem_Free(reinterpret_cast<void*>(request->argument));
  request->argument = 0;
}

// The display requests are found by the window filters through their first word.
int32_t MatchWindow(HostRequest* request, const RequestFilter* filter) {
  if (filter->kind != FILTER_WINDOW && filter->kind != FILTER_WINDOW_ALL) return 0;
  const auto* block = reinterpret_cast<const RequestBlock*>(request->argument);
  return block != nullptr && block->count > 0 && static_cast<intptr_t>(block->words[0]) == filter->word1 ? 1 : 0;
}

int32_t PostRequest(BrowserInstance* browser, WindowRecord* window, int32_t kind, const uintptr_t* words,
                    int32_t count) {
  if (count < 0 || count > 4 || (count > 0 && words == nullptr)) return 0;
  // The close-window request is the engine's own kind.
  if (kind == WGT_REQ_CLOSE_WINDOW) return Brw_PostCloseWindow(browser, window);
  auto* block = static_cast<RequestBlock*>(Mem_Alloc(static_cast<int32_t>(sizeof(RequestBlock))));
  if (block == nullptr) return 0;
  std::memset(block, 0, sizeof *block);
  block->count = count;
  for (int32_t i = 0; i < count; ++i) block->words[i] = words[i];
  const bool display = kind == WGT_REQ_DISPLAY_READY || kind == WGT_REQ_DISPLAY_MODE;
  // A request that cannot be posted is released, which frees its block.
  return Brw_PostCustomRequest(browser, kind, reinterpret_cast<intptr_t>(block), nullptr, nullptr, ReleaseBlock,
                               display ? MatchWindow : nullptr, nullptr) != 0
             ? 1
             : 0;
}

// ---- Engine defaults ----

int32_t ApplyDefaults(BrowserInstance* browser, const WgtEngineDefault* values, int32_t count) {
  if (values == nullptr || count < 0 || count > PREF_VALUE_COUNT) return 0;
  EnginePrefBlock block;
  Pref_Init(&block, 0);
  int32_t ok = 1;
  for (int32_t i = 0; i < count && ok; ++i) {
    block.flags[i] = 1;
    if (values[i].text == nullptr) {
      block.values[i] = Pref_WordKind(i) != 0 ? 0 : values[i].value;
      continue;
    }
    const int32_t length = static_cast<int32_t>(std::strlen(values[i].text));
    if (Pref_WordKind(i) == 2) {
      Atom atom = Atom_Intern(values[i].text, length, 0);
      if (atom == nullptr) ok = 0;
      block.values[i] = reinterpret_cast<intptr_t>(atom);
    } else if (Pref_WordKind(i) == 1) {
      MemHandle text = Str_NewHandle(values[i].text, length, 0);
      if (text == nullptr) ok = 0;
      block.values[i] = reinterpret_cast<intptr_t>(text);
    } else {
      block.values[i] = values[i].value;
    }
  }
  if (ok) Pref_Apply(browser, &block, 1);
  Pref_Release(&block);
  return ok;
}

// ---- Script: the top-frame document's script host ----

int32_t CallWidgetFunction(BrowserInstance* /*browser*/, WindowRecord* window, const char* name, int32_t length,
                           void (*done)(void* context), void* context) {
  return Host_QueueWidgetCall(window != nullptr ? window->topFrame : nullptr, name, length, done, context);
}

int32_t HasScriptPath(BrowserInstance* /*browser*/, WindowRecord* window, const char* const* names,
                      const int32_t* lengths, int32_t count, int32_t flags) {
  return Host_HasPropertyPath(window != nullptr ? window->topFrame : nullptr, names, lengths, count, flags);
}

}  // namespace

const WidgetEngineOps APP_WIDGET_ENGINE_OPS = {
    .initBrowser = InitBrowser,
    .destroyBrowser = DestroyBrowser,
    .loadManager = ManagerOf,
    .setCurrentWindow = SetCurrentWindow,
    .navigateTop = NavigateTop,
    .resetWindow = Brw_ResetWindow,
    .cancelRequests = CancelRequests,
    .isSuspended = IsSuspended,
    .clearSuspended = ClearSuspended,
    .restartView = RestartView,
    .wake = Brw_Wake,
    .holdCount = HoldCount,
    .relayoutPending = RelayoutPending,
    .postRequest = PostRequest,
    .callWidgetFunction = CallWidgetFunction,
    .hasScriptPath = HasScriptPath,
    .applyDefaults = ApplyDefaults,
};

// ---- The player's runtime and window hooks ----

namespace {

// The previous hooks of the browser's first window class, and the runtime the hooks serve.
struct SavedHooks {
  WidgetRuntime* runtime;
  WindowPostCreateHook postCreate;
  WindowPreDestroyHook preDestroy;
  WindowStepOp stepOp;
  SubLoadHook loadOpen;         // the resource loads' open hook before the runtime's
  DocNodeVisitFn elementLoad;   // the load walk's element entry before the runtime's
  int32_t (*frameOpen)(FrameRecord*, LoadRequest*, LoadHandle**);  // frames' document open before the runtime's
};
SavedHooks g_saved;

int32_t WindowCreated(WindowRecord* window, WindowClass* windowClass, BrowserInstance* browser, intptr_t hostContext,
                      intptr_t key, intptr_t context, const WindowSettings* overrides, int32_t slot) {
  if (g_saved.postCreate != nullptr &&
      !g_saved.postCreate(window, windowClass, browser, hostContext, key, context, overrides, slot))
    return 0;
  if (g_saved.runtime != nullptr && Wgt_WindowCreated(g_saved.runtime, window) != 1) {
    if (g_saved.preDestroy != nullptr) g_saved.preDestroy(window);
    return 0;
  }
  return 1;
}

void WindowClosed(WindowRecord* window) {
  if (g_saved.runtime != nullptr) Wgt_WindowClosed(g_saved.runtime, window);
  if (g_saved.preDestroy != nullptr) g_saved.preDestroy(window);
}

// The document script start hook: a widget view's documents get the `widget` object.
int32_t DocumentStart(JsContext* context, JsObjectHandle global, FrameRecord* frame, void* user) {
  auto* runtime = static_cast<WidgetRuntime*>(user);
  if (runtime == nullptr || frame == nullptr || frame->window == nullptr || frame->currentLoad == nullptr) return 1;
  const Atom url = Frm_LoadUrl(frame->currentLoad);
  if (url == nullptr) return 1;
  return Wgt_DefineDocumentWidget(runtime, frame->window, Atom_Text(url), Atom_Length(url), context, global);
}

// The script host's origin hook: a widget page's XMLHttpRequest may reach what its widget's URL
// permissions allow; a page of no widget view keeps the ordinary rule (-1).
int32_t ScriptRequestRule(BrowserInstance* /*browser*/, FrameRecord* frame, Atom url) {
  if (g_saved.runtime == nullptr || frame == nullptr || url == nullptr) return -1;
  return Wgt_AnswerScriptRequest(g_saved.runtime, frame->window, Atom_Text(url), Atom_Length(url));
}

// A document's resource load (image, sheet, script, plug-in data) in a widget view goes by the
// widget's URL permissions: refused (-5), opened on the load manager (the widget's own files,
// data:, file: when the policy allows it), or the ordinary path for network addresses the widget
// may reach and for windows that are no widget views.
int32_t OpenResourceLoad(DocItemStore* store, LoadRequest* request, int32_t kind, intptr_t word,
                         SubresourceItem* item, LoadHandle** outHandle) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  BrowserInstance* browser = frame != nullptr && frame->manager != nullptr ? frame->manager->browser : nullptr;
  if (browser == nullptr || request == nullptr || outHandle == nullptr) return -6;
  const int32_t answer =
      request->url != nullptr
          ? Wgt_ClassifyViewUrl(g_saved.runtime, frame->window, Atom_Text(request->url), Atom_Length(request->url))
          : WGT_URL_NETWORK;
  if (answer == WGT_URL_REFUSED) return -5;
  if (answer == WGT_URL_ALLOWED || g_saved.loadOpen == nullptr) return Req_Open(&browser->loadManager, request, outHandle);
  return g_saved.loadOpen(store, request, kind, word, item, outHandle);
}

// The load walk entering an element: an object's data address the widget may not reach is not
// loaded (the element shows its fallback content); every other element loads as it would.
int32_t StartElementLoad(DocObserver* observer, ArenaHandle node, void* payload) {
  char data[2048];  // as the handler's own loads read addresses
  int32_t length = 0;
  if (g_saved.runtime != nullptr && observer != nullptr && observer->frame != nullptr &&
      Elem_ObjectDataAttribute(observer->tree, node, data, sizeof data, &length) == 1) {
    Atom url = nullptr;
    const int32_t resolved = Frm_ResolveDocumentUrl(observer->frame, data, length, &url);
    if (resolved == -6) return -6;
    if (resolved != 0 || url == nullptr) return 0;
    const int32_t answer = Wgt_ClassifyViewUrl(g_saved.runtime, observer->frame->window, Atom_Text(url), Atom_Length(url));
    Atom_Release(url);
    if (answer == WGT_URL_REFUSED) return 0;
  }
  return g_saved.elementLoad != nullptr ? g_saved.elementLoad(observer, node, payload)
                                        : Elem_StartLoad(observer, node, payload);
}

// A frame's document in a widget view: the widget's own files through its loader (an iframe of the
// start page as the start page itself), refused addresses -5, everything else as before.
int32_t OpenFrameLoad(FrameRecord* frame, LoadRequest* request, LoadHandle** outHandle) {
  const int32_t code = Wgt_OpenViewDocument(g_saved.runtime, frame->window, request, outHandle);
  if (code != WGT_OPEN_ORDINARY) return code;
  if (g_saved.frameOpen != nullptr) return g_saved.frameOpen(frame, request, outHandle);
  return Req_Open(frame->manager->loadManager, request, outHandle);
}

int32_t WindowStep(BrowserInstance* browser, WindowRecord* window) {
  const int32_t delay =
      g_saved.stepOp != nullptr ? g_saved.stepOp(browser, window) : Brw_StepWindowDefault(browser, window);
  return g_saved.runtime != nullptr ? Wgt_StepView(g_saved.runtime, window, delay) : delay;
}

// ---- The extension library's native tasks, on the script window's task queue ----

struct LibraryTask {
  HostScheduledTask head;
  int32_t (*run)(void* data, uint32_t deadline, int32_t* delay);
  void (*finish)(void* data, int32_t result);
  void* data;
};

int32_t RunLibraryTask(ScriptWindow*, ArenaHandle, HostScheduledTask* task, uint32_t deadline, int32_t* outDelay) {
  // The record may move with what the step allocates: its words are read first.
  const LibraryTask copy = *reinterpret_cast<LibraryTask*>(task);
  int32_t delay = 0;
  const int32_t r = copy.run(copy.data, deadline, &delay);
  *outDelay = delay;
  return r == -2 ? -2 : 0;
}

void FinishLibraryTask(ScriptWindow*, ArenaHandle, HostScheduledTask* task, int32_t result) {
  const LibraryTask copy = *reinterpret_cast<LibraryTask*>(task);
  copy.finish(copy.data, result);
}

int32_t ScheduleLibraryTask(JsContext* context, int32_t (*run)(void*, uint32_t, int32_t*),
                            void (*finish)(void*, int32_t), void* data) {
  ScriptWindow* window = context != nullptr ? Host_ContextWindow(context) : nullptr;
  if (window == nullptr || run == nullptr || finish == nullptr) return 0;
  const ArenaHandle node =
      Host_AddScheduledTask(window, RunLibraryTask, FinishLibraryTask, static_cast<int32_t>(sizeof(LibraryTask)));
  if (!node) return 0;
  auto* task = reinterpret_cast<LibraryTask*>(Host_TaskRecord(window, node));
  task->run = run;
  task->finish = finish;
  task->data = data;
  return 1;
}

// The library's script call runs as a script of the caller's document.
int32_t QueueLibraryCall(JsContext* caller, JsContext* call) {
  ScriptWindow* window = caller != nullptr ? Host_ContextWindow(caller) : nullptr;
  DocScriptHost* store = window != nullptr && window->frame != nullptr ? Js_FrameScriptStore(window->frame) : nullptr;
  ScriptHostEntry* entry = store != nullptr ? Js_GetDocScriptEntry(store) : nullptr;
  if (entry == nullptr) {
    Js_ResetContext(call);
    Js_DestroyContext(call);
    return -1;
  }
  DocScriptEntry* queued = nullptr;
  const int32_t code = Js_QueueScriptContext(store, entry, call, 0, nullptr, nullptr, &queued);
  if (code != 0) Host_EndContext(entry, call);
  return code != 0 ? -6 : 0;
}

// The documents of every window in ring order, each window the browser's current one meanwhile, and
// in each every entered frame that is not hidden.
int32_t ForEachDocument(int32_t (*visit)(void*, JsContext*, JsObjectHandle), void* data) {
  BrowserInstance* browser = g_saved.runtime != nullptr ? g_saved.runtime->browser : nullptr;
  WindowRecord* head = browser != nullptr ? browser->firstClass.ringHead : nullptr;
  if (head == nullptr || visit == nullptr) return 0;
  int32_t answer = 0;
  WindowRecord* window = head;
  do {
    WindowRecord* previous = SetCurrentWindow(browser, window);
    FrameWalker walker;
    Frm_WalkBegin(&walker, window->topFrame);
    FrameRecord* frame = nullptr;
    int32_t entering = 0, depthChange = 0;
    while (answer == 0 && window->topFrame != nullptr && Frm_WalkNext(&walker, &frame, &entering, 1, &depthChange) == 1) {
      DocScriptHost* store = entering != 0 && frame != nullptr ? Js_FrameScriptStore(frame) : nullptr;
      ScriptHostEntry* entry = store != nullptr ? Js_GetDocScriptEntry(store) : nullptr;
      if (entry == nullptr || entry->environment == nullptr) continue;
      JsContext* context = Js_CreateContext(entry->environment);
      if (context == nullptr) {
        answer = -6;
        break;
      }
      answer = visit(data, context, entry->environment->globalObject);
      Js_DestroyContext(context);
    }
    SetCurrentWindow(browser, previous);
    window = window->next;
  } while (answer == 0 && window != nullptr && window != head);
  if (answer == 1) Brw_Wake(browser);
  return answer;
}

constexpr WjsTaskOps kLibraryTaskOps = {
    .schedule = ScheduleLibraryTask, .queueCall = QueueLibraryCall, .forEachDocument = ForEachDocument};

}  // namespace

void App_InstallRuntimeHooks(BrowserInstance* browser, WidgetRuntime* runtime) {
  WindowClass* windowClass = &browser->firstClass;
  SubLoadHook& loadOpen = browser->subresources.hooks.loadOpen;
  DocNodeVisitFn& elementLoad = browser->defaultDocHandler.loadVisitor.elementEntered;
  g_saved = {runtime,
             windowClass->postCreate,
             windowClass->preDestroy,
             windowClass->stepOp,
             loadOpen != OpenResourceLoad ? loadOpen : g_saved.loadOpen,
             elementLoad != StartElementLoad ? elementLoad : g_saved.elementLoad,
             browser->frames.openLoadHook != OpenFrameLoad ? browser->frames.openLoadHook : g_saved.frameOpen};
  browser->frames.openLoadHook = OpenFrameLoad;
  loadOpen = OpenResourceLoad;
  elementLoad = StartElementLoad;
  windowClass->postCreate = WindowCreated;
  windowClass->preDestroy = WindowClosed;
  windowClass->stepOp = WindowStep;
  browser->scriptHost.documentStart = DocumentStart;
  browser->scriptHost.documentStartUser = runtime;
  browser->scriptHost.host.hooks.originRule = ScriptRequestRule;
  Wjs_SetTaskOps(&kLibraryTaskOps);
}

void App_DestroyRuntimeWithHooks(BrowserInstance* browser, WidgetRuntime* runtime) {
  // The window hooks stay in while the browser's windows go, so each window loses its view state.
  browser->scriptHost.documentStart = nullptr;
  browser->scriptHost.documentStartUser = nullptr;
  if (browser->scriptHost.host.hooks.originRule == ScriptRequestRule) browser->scriptHost.host.hooks.originRule = nullptr;
  if (browser->subresources.hooks.loadOpen == OpenResourceLoad) browser->subresources.hooks.loadOpen = g_saved.loadOpen;
  if (browser->defaultDocHandler.loadVisitor.elementEntered == StartElementLoad)
    browser->defaultDocHandler.loadVisitor.elementEntered = g_saved.elementLoad;
  if (browser->frames.openLoadHook == OpenFrameLoad) browser->frames.openLoadHook = g_saved.frameOpen;
  Wgt_DestroyRuntime(browser, runtime);
  Wjs_SetTaskOps(nullptr);
  if (g_saved.runtime == runtime) g_saved = {};
}

int32_t App_InitWidgetRuntime(PlayerApp* app) {
  const WidgetHostSettings settings = {.hostContext = reinterpret_cast<intptr_t>(app),
                                       .store = app->store,
                                       .policy = app->policy,
                                       .openUrl = nullptr,
                                       .viewOption = 0};
  if (Wgt_InitRuntime(&app->browser, &app->runtime, &APP_WIDGET_ENGINE_OPS, &settings) != 1) return 0;
  App_InstallRuntimeHooks(&app->browser, &app->runtime);
  app->widgetRuntime = &app->runtime;
  return 1;
}

void App_DestroyWidgetRuntime(PlayerApp* app) {
  app->widgetRuntime = nullptr;
  App_DestroyRuntimeWithHooks(&app->browser, &app->runtime);
}
