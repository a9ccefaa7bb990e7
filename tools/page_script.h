// A page run with its scripts, as pagerun and the DOM edit fuzz target run one: the page's bytes
// loaded as the frame document of a headless browser instance (through html_dump's in-memory load)
// with scripts on, its documents and script queue stepped until idle, the window given print(...)
// and what the caller adds. The run prints, in order, "log: TEXT" for each print, "error: NAME:
// MESSAGE" for each uncaught exception, "host: KIND" for each host request (answered from the
// caller's answers, else with its default answer), "load: URL" for each navigation the host makes
// and "event: KIND SELECTOR: sent" (or "not routed") for each event the host sends, then
// "#document" and the markup of the document element.
//
// The driver's document stands without a presentation: the window is given the tree as soon as it
// exists, and the kind's frameless attribute slots accept every attribute edit. One page at a time; the heap must be started.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser.h"
#include "browser/frame_services.h"
#include "browser/host_api.h"
#include "dom/dom_events.h"
#include "dom/host_classes.h"
#include "dom/script_host.h"
#include "dom/script_queue.h"
#include "dom/script_timers.h"
#include "browser/request_queue.h"
#include "dom/xml_http_request.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "graphics/frame_view.h"
#include "markup/html/html_builder.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_vocab.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_string.h"
#include "platform/os_screen.h"
#include "tools/html_dump.h"

constexpr int32_t PAGE_SCRIPT_IDLE = 0x7fffffff;

// The fake clock: it moves only when the run jumps it to the next wake time.
inline uint32_t g_pageScriptNow = 1000;
inline uint32_t PageScript_FakeTicks() { return g_pageScriptNow; }

// Where the run prints.
inline FILE* g_pageScriptOut = stdout;

inline std::string PageScript_StringText(JsString s) {
  return std::string(reinterpret_cast<const char*>(Js_GetStringChars(s)), static_cast<size_t>(Js_GetStringLength(s)));
}

inline std::string PageScript_ValueText(JsContext* context, const JsValue& v) {
  if (v.tag == JS_TAG_STRING) return PageScript_StringText(reinterpret_cast<JsString>(v.w1));
  JsString s = v.tag == JS_TAG_OBJECT ? Js_ObjectToText(context->runtime, v.w2) : Js_ValueToString(&v);
  if (!s) return "?";
  std::string text = PageScript_StringText(s);
  Js_AddStringRef(s, -1);
  return text;
}

inline int32_t PageScript_Print(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  const int32_t count = stack->top - stack->base;
  for (int32_t i = 0; i < count; i++)
    if (!Js_ArgToString(context, stack, i)) return 0;
  std::string line = "log: ";
  for (int32_t i = 0; i < count; i++) {
    JsValue v;
    Js_GetArg(stack, i, &v);
    if (i) line += ' ';
    line += PageScript_StringText(reinterpret_cast<JsString>(v.w1));
  }
  line += '\n';
  fwrite(line.data(), 1, line.size(), g_pageScriptOut);
  Js_ReturnUndefined(context);
  return 0;
}
inline const JsNativeMethod PAGE_SCRIPT_PRINT_ROW = {Js_MaterialiseMethod, {"print", 5, JS_ATTR_DONTENUM, "print", PageScript_Print, 1, 0}};

// gc(): a full collection of the script heap now, as the host makes between slices.
inline int32_t PageScript_Collect(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Host_CollectGarbage(context->runtime, JS_LEVEL_SCRIPT);
  Js_ReturnUndefined(context);
  return 0;
}
inline const JsNativeMethod PAGE_SCRIPT_GC_ROW = {Js_MaterialiseMethod, {"gc", 2, JS_ATTR_DONTENUM, "gc", PageScript_Collect, 0, 0}};

inline void PageScript_ContextEnded(DocScriptHost*, JsContext* context, void*) {
  if (context->state != JS_STATE_CATCHING) return;
  const JsValue thrown = context->result;
  std::string text;
  if (thrown.tag != JS_TAG_OBJECT) {
    text = PageScript_ValueText(context, thrown);
  } else {
    JsValue name, message;
    Js_GetNamedProperty(context, thrown.w2, "name", &name);
    Js_GetNamedProperty(context, thrown.w2, "message", &message);
    text = PageScript_ValueText(context, name) + ": " + PageScript_ValueText(context, message);
    Js_FreeStringIfUnused(&name);
    Js_FreeStringIfUnused(&message);
  }
  fprintf(g_pageScriptOut, "error: %s\n", text.c_str());
}

// The network's step, and a wait on the client's sockets of at most wait ms while loads are open.
inline int32_t PageScript_StepNetwork(BrowserInstance* browser) {
  int32_t pending = 0;
  Brw_StepNetwork(browser, &pending);
  return pending;
}
inline int32_t PageScript_WaitNetwork(BrowserInstance* browser, int32_t wait) {
  pollfd fds[HTTP_CONN_SOCKETS];
  nfds_t count = 0;
  for (const HttpSocketSlot& slot : browser->fetchGlue.client.connections.sockets.slots)
    if (slot.socket >= 0) fds[count++] = pollfd{slot.socket, POLLIN, 0};
  poll(count > 0 ? fds : nullptr, count, wait);
  return static_cast<int32_t>(count);
}
// Whether the client holds a connection (a request may be on its way).
inline bool PageScript_Connected(BrowserInstance* browser) {
  for (const HttpSocketSlot& slot : browser->fetchGlue.client.connections.sockets.slots)
    if (slot.socket >= 0) return true;
  return false;
}

// The embedding's origin hook, as a host that keeps per-page URL permissions installs it: the URLs
// that begin with the run's prefix are allowed to pages without an origin.
inline std::string g_pageScriptAllowPrefix;
inline int32_t PageScript_OriginRule(BrowserInstance*, FrameRecord*, Atom url) {
  const std::string& prefix = g_pageScriptAllowPrefix;
  return url && Atom_Length(url) >= static_cast<int32_t>(prefix.size()) &&
         memcmp(Atom_Text(url), prefix.data(), prefix.size()) == 0;
}

struct PageScriptPage {
  HtmlDumpEnv* env;
  DocScriptHost* store;
  BrowserInstance* browser;
  std::vector<std::string> answers;
  size_t nextAnswer = 0;
  std::vector<WindowRecord*> opened;  // the windows the host opened for the page
  bool quietWindowRequests = false;   // the requests of kinds without a name are answered unprinted
};

// The driver's document stands without a frame, so no presentation answers its attribute edits:
// the kind's frameless attribute slots accept every change, classifying the attribute for the name
// indexes as a presentation would, so that script edits of attributes reach the tree.
inline int32_t PageScript_AcceptAttribute(DocParseSession* session, ArenaHandle element, const void* entryOrName, uint32_t* bits) {
  // An existing entry begins with its name reference, as a new name is one.
  const NameRef* name = static_cast<const NameRef*>(entryOrName);
  const DocElementPayload* payload = session && session->tree ? Doc_ElementPayload(session->tree, element) : nullptr;
  int32_t scope = 0;
  *bits = payload ? static_cast<uint32_t>(Doc_ClassifyAttr(&payload->name, name, &scope)) : 0;
  return 0;
}
inline int32_t PageScript_AttributeChanged(DocParseSession*, ArenaHandle, const NameRef*, const char*, int32_t) { return 0; }

inline void PageScript_AcceptAttributeEdits(DocumentRecord* record) {
  DocKindHandler* handlers[] = {record->kind ? record->kind->handler : nullptr, record->session.handler};
  for (DocKindHandler* handler : handlers) {
    if (!handler || handler->kindHooks[0]) continue;
    handler->kindHooks[0] = reinterpret_cast<intptr_t>(&PageScript_AcceptAttribute);
    handler->kindHooks[1] = reinterpret_cast<intptr_t>(&PageScript_AttributeChanged);
  }
}

// The embedding's part: once the document's tree exists, the window has it (its `document`
// property reads the tree's root), and the kind's frameless attribute slots take script's edits.
inline void PageScript_BindDocument(PageScriptPage* page) {
  ScriptHostEntry* entry = page->store->scriptEntry;
  DocTree* tree = page->env->Tree();
  if (!entry || !entry->environment || !tree || entry->window.document == tree) return;
  entry->window.document = tree;
  entry->window.documentRecord = page->env->Current();
  if (entry->window.documentRecord) PageScript_AcceptAttributeEdits(entry->window.documentRecord);
}

// The tree builder's part of a script-list call: the compile path of the document in the making.
inline int32_t PageScript_StartListScript(DocScriptHost* store, DocScriptEntry* node, void* context, ScriptHostEntry** outEntry,
                        JsContext** outContext) {
  PageScriptPage* page = static_cast<PageScriptPage*>(context);
  DocumentRecord* record = page->env->Current();
  if (!record) return -8;
  PageScript_BindDocument(page);
  void* made = nullptr;
  void* compiled = nullptr;
  const int32_t r = Html_CompileScript(&record->session, node, &made, &compiled);
  if (r != 0) return r;
  *outContext = static_cast<JsContext*>(made);
  *outEntry = store->scriptEntry;
  return 0;
}

inline std::string PageScript_HandleText(MemHandle text) {
  if (!text) return std::string();
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  std::string copy = bytes ? bytes : "";
  Mem_Unlock(text);
  return copy;
}

// The console host: every request the run takes is printed as "host: KIND ..." and answered from
// the answers file in order (a number for the kinds that take one; a prompt takes its line as the
// text given, "#cancel" cancels it), else with the request's default answer. Dialogs print their
// texts; window opens print the address and target name.
inline void PageScript_AnswerRequests(PageScriptPage* page) {
  while (Brw_CountRequests(page->browser) > 0) {
    HostRequest* request = Brw_TakeRequest(page->browser, 0);
    if (!request) break;
    HostResult result{};
    Brw_DefaultResult(request, &result);
    // A source notice (an XML document's parse error) only informs: it takes no answer of the page's.
    const bool answered = page->nextAnswer < page->answers.size() && request->kind != REQ_SOURCE_NOTICE;
    const std::string answer = answered ? page->answers[page->nextAnswer] : std::string();
    std::string line;
    switch (request->kind) {
      case REQ_ALERT:
        line = "alert " + PageScript_HandleText(request->dialog.message);
        break;
      case REQ_CONFIRM:
        line = "confirm " + PageScript_HandleText(request->dialog.message);
        if (answered) result.answer = atol(answer.c_str());
        line += result.answer ? " -> true" : " -> false";
        break;
      case REQ_PROMPT:
        line = "prompt " + PageScript_HandleText(request->dialog.message) + " [" +
               PageScript_HandleText(request->dialog.text2) + "]";
        if (answered) {
          result.answer = answer == "#cancel" ? 0 : 1;
          result.value = reinterpret_cast<intptr_t>(page->answers[page->nextAnswer].c_str());
        }
        line += result.answer ? " -> " + answer : std::string(" -> null");
        break;
      case REQ_OPEN_WINDOW: {
        line = std::string("open ") + (request->openWindow.url ? Atom_Text(request->openWindow.url) : "") + " " +
               (request->openWindow.targetName ? Atom_Text(request->openWindow.targetName) : "_blank");
        // A new headless window of the browser answers; it loads nothing (the driver has no loaders).
        WindowRecord* window = Brw_CreateWindow(page->browser, 1, 2, 3, nullptr);
        if (window && window->topFrame) {
          page->opened.push_back(window);
          result.answer = reinterpret_cast<intptr_t>(window->topFrame);
          result.value = 0;
        } else {
          if (window) Brw_DestroyWindow(page->browser, window);
          result.answer = 0;
        }
        line += result.answer ? " -> window" : " -> none";
        break;
      }
      case REQ_WINDOW_CLOSE:
        line = "close";
        break;
      default:
        line = std::to_string(request->kind);
        if (answered) result.answer = atol(answer.c_str());
        break;
    }
    const bool named = request->kind == REQ_ALERT || request->kind == REQ_CONFIRM || request->kind == REQ_PROMPT ||
                       request->kind == REQ_OPEN_WINDOW || request->kind == REQ_WINDOW_CLOSE;
    // The window's own requests, when they stay out of the transcript, take no answer of the page's.
    if (!named && page->quietWindowRequests) {
      result = HostResult{};
      Brw_DefaultResult(request, &result);
      Brw_CompleteRequest(page->browser, request, &result);
      continue;
    }
    if (answered && request->kind != REQ_ALERT && request->kind != REQ_OPEN_WINDOW && request->kind != REQ_WINDOW_CLOSE)
      page->nextAnswer++;
    if (named || !page->quietWindowRequests) fprintf(g_pageScriptOut, "host: %s\n", line.c_str());
    Brw_CompleteRequest(page->browser, request, &result);
  }
}

inline void PageScript_AfterStep(void* context) {
  PageScriptPage* page = static_cast<PageScriptPage*>(context);
  // A script waiting for the network holds the parse: the steps then wait on the sockets.
  if (PageScript_StepNetwork(page->browser) > 0 || PageScript_Connected(page->browser))
    PageScript_WaitNetwork(page->browser, 1);
  PageScript_BindDocument(page);
  PageScript_AnswerRequests(page);
  Js_StepDocScripts(page->store);
}


// The node a selector of the host's events names: "document" the document root, "#id" the first
// element of that id, a tag name the first element of that name in document order; 0 when none.
inline ArenaHandle PageScript_Select(DocTree* tree, const std::string& selector) {
  if (!tree) return 0;
  if (selector == "document") return tree->root;
  ArenaHandle n = Tree_GetNode(tree, tree->root)->firstChild;
  while (n) {
    if (const DocElementPayload* payload = Doc_ElementPayload(tree, n)) {
      uint32_t offset = 0, length = 0;
      ArenaHandle chunk = 0;
      bool match = false;
      if (selector[0] == '#') {
        const std::string id = selector.substr(1);
        if (payload->firstChunk && Doc_FindAttrByName(tree, payload->firstChunk, "id", 2, &offset, &length, &chunk) >= 0 &&
            length == id.size()) {
          const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
          match = memcmp(pool + offset, id.data(), length) == 0;
          Mem_Unlock(tree->text.block);
        }
      } else {
        const ElementTypeRecord* type = Doc_FindElementRecord(selector.data(), static_cast<int32_t>(selector.size()));
        match = type && Doc_NodeElementId(tree, n) == Doc_ElementId(type);
      }
      if (match) return n;
    }
    if (const ArenaHandle child = Tree_GetNode(tree, n)->firstChild) {
      n = child;
      continue;
    }
    while (n && n != tree->root && !Tree_GetNode(tree, n)->nextSibling) n = Tree_GetNode(tree, n)->parent;
    n = n && n != tree->root ? Tree_GetNode(tree, n)->nextSibling : 0;
  }
  return 0;
}

// The records of a run: large, so the caller keeps them (zeroed) where it likes.
struct PageScriptRecords {
  BrowserInstance browser;
  WindowRecord window;
  FrameRecord frame;
  DocScriptHost store;
  PageScriptPage page;
};

struct PageScriptOptions {
  std::string base = "file:///page.html";
  HtmlDumpOptions dump;              // piece size and charset of the load
  bool defer = true;                 // deferred scripts run at the end of the parse
  bool fakeClock = false;            // the clock jumps to each next wake time instead of waiting
  bool collectEveryStep = false;     // the host collects garbage at every step and slice
  int32_t failAt = 0;                // the n-th allocation after the browser's start fails (0 none)
  bool countAllocs = false;          // count the allocations (*allocations)
  std::vector<std::string> goes;     // navigations the host makes once the page has run
  std::vector<std::string> answers;  // answers of the host requests, in order (one line each)
  int32_t runFor = 60000;            // ms of (fake or real) time the run may wait for timers
  std::vector<std::string> events;   // "KIND SELECTOR" events the host sends once the page has run
  const LoadSourceOps* httpLoader = nullptr;  // the loader of http: and https: (null: the fetch glue)
  bool askBeforeXhr = false;         // the frame asks the host before each XMLHttpRequest is sent
  std::string allowPrefix;           // non-empty: the origin hook, which allows the URLs it begins
  int32_t bodyLimit = 0;             // the load manager's response body limit (0: its default)
  const JsNativeMethod* const* natives = nullptr;  // more functions of the window
  int32_t nativeCount = 0;
};

// Runs the page: 0, or 1 when the browser could not start or the page could not be loaded;
// *allocations gets the allocations made after the browser's start. Everything the run made is
// freed again.
inline int PageScript_Run(PageScriptRecords* records, const std::string& bytes, const PageScriptOptions& o,
                          int32_t* allocations) {
  PageScriptPage* page = &records->page;
  BrowserInstance& browser = records->browser;
  if (Brw_Init(&browser) != 1 || !browser.scriptHost.callbacks.initScriptHost(&browser.scriptHost, nullptr)) {
    fprintf(stderr, "pagerun: the browser could not start\n");
    return 1;
  }
  browser.scriptHost.host.flags |= HOST_FLAG_COOKIES_ENABLED;  // the page may keep cookies
  if (o.collectEveryStep) browser.scriptHost.host.flags |= HOST_FLAG_COLLECT_EVERY_STEP;
  if (o.bodyLimit > 0) Req_SetBodyLimit(&browser.loadManager, o.bodyLimit);
  g_pageScriptAllowPrefix = o.allowPrefix;
  if (!o.allowPrefix.empty()) browser.scriptHost.host.hooks.originRule = PageScript_OriginRule;
  // The player's scheme loaders: the page's requests reach the network through the fetch glue.
  const LoadSourceOps* http = o.httpLoader ? o.httpLoader : &browser.fetchGlue.ops;
  Brw_RegisterSchemeLoader(&browser, SCHEME_HTTP, http);
  Brw_RegisterSchemeLoader(&browser, SCHEME_HTTPS, http);
  Brw_RegisterSchemeLoader(&browser, SCHEME_FILE, &browser.builtinLoaders[2].ops);
  Brw_RegisterSchemeLoader(&browser, SCHEME_DATA, &browser.builtinLoaders[0].ops);
  Brw_RegisterSchemeLoader(&browser, SCHEME_ABOUT, &browser.builtinLoaders[1].ops);
  WindowRecord& window = records->window;
  FrameRecord& frame = records->frame;
  window.browser = &browser;
  // The host's view-host table holds only the device screen: script reads its size from there.
  static ViewHostOps screenOnly;
  {
    int32_t width = 0, height = 0;
    Os_GetScreenSize(&width, &height);
    screenOnly = ViewHostOps{};
    screenOnly.workAreaWidth = screenOnly.screenWidth = width;
    screenOnly.workAreaHeight = screenOnly.screenHeight = height;
  }
  window.viewHostOps = &screenOnly;
  window.topFrame = &frame;
  frame.window = &window;
  frame.depth = 1;
  if (o.askBeforeXhr) frame.flags |= FRAME_ASK_BEFORE_XHR;
  DocScriptHost& store = records->store;
  Atom baseAtom = Atom_InternCStr(o.base.c_str());
  Js_InitDocScriptStore(&store, &browser, &frame, baseAtom);
  Atom_Release(baseAtom);
  store.charset = CHARSET_UTF_8;  // the harness's tree keeps its text in UTF-8 whatever the page's charset
  store.contextEnded = PageScript_ContextEnded;
  Js_SetFrameScriptStore(&frame, &store);
  if (o.failAt > 0 || o.countAllocs) Mem_SetDebugFailAt(o.failAt > 0 ? o.failAt : 0x7fffffff, 0);
  // The window exists before the first script so that print(...) is on it.
  if (ScriptHostEntry* entry = Js_GetDocScriptEntry(&store)) {
    JsContext* setup = Js_CreateContext(entry->environment);
    if (setup && Js_InitContextStack(setup)) {
      Js_DefineMethodRow(setup, static_cast<JsObjectHandle>(entry->environment->globalObject),
                         entry->environment->holder, &PAGE_SCRIPT_PRINT_ROW);
      Js_DefineMethodRow(setup, static_cast<JsObjectHandle>(entry->environment->globalObject),
                         entry->environment->holder, &PAGE_SCRIPT_GC_ROW);
    }
    if (setup) Js_DestroyContext(setup);
  }

  HtmlDumpEnv env;
  page->answers = o.answers;
  page->nextAnswer = 0;
  // More functions of the window, as the caller gives them.
  if (ScriptHostEntry* entry = o.natives ? Js_GetDocScriptEntry(&store) : nullptr) {
    JsContext* setup = Js_CreateContext(entry->environment);
    for (int32_t i = 0; setup && i < o.nativeCount && Js_InitContextStack(setup); i++)
      Js_DefineMethodRow(setup, static_cast<JsObjectHandle>(entry->environment->globalObject),
                         entry->environment->holder, o.natives[i]);
    if (setup) Js_DestroyContext(setup);
  }
  int status = 0;
  if (!env.Start()) {
    status = 1;
  } else {
    page->env = &env;
    page->store = &store;
    page->browser = &browser;
    store.startListScript = PageScript_StartListScript;
    store.startContext = page;
    HtmlDumpOptions options = o.dump;
    options.frame = &frame;
    options.url = o.base.c_str();
    options.afterStep = PageScript_AfterStep;
    options.afterStepContext = page;
    const int32_t parsed =
        env.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), options);
    if (parsed == -6) status = 1;
    if (status == 0) {
      if (o.defer) Js_QueueDeferredScripts(&store);
      // The host's navigations, each after what is queued before it.
      for (const std::string& go : o.goes) {
        while (store.firstGroup) Js_StepDocScripts(&store);
        Atom url = Atom_InternCStr(go.c_str());
        if (!url) break;
        NavigationAddress address{url, 0, nullptr};
        int32_t more = 1;
        // The page observes the frame, so an address runs in it.
        const NavigationObserver shown{&browser.defaultDocHandler, {0, 0}, &frame};
        browser.defaultDocHandler.navigateHook(&shown, &frame, &address, nullptr, &more);
        Atom_Release(url);
        if (more) fprintf(g_pageScriptOut, "load: %s\n", go.c_str());
      }
      // Steps until nothing is left to do; a bound keeps a page that never ends from running forever.
      const auto drain = [&] {
      ScriptHostTable* table = &browser.scriptHost;
      const uint32_t started = Js_GetTicks();
      for (int32_t guard = 0; guard < 1000000; guard++) {
        PageScript_AnswerRequests(page);
        table->callbacks.fireTimers(table);
        const int32_t loading = PageScript_StepNetwork(&browser);
        int32_t delay = Js_StepDocScripts(&store);
        const int32_t hostDelay = table->callbacks.stepScriptHost(table);
        if (store.scriptEntry) {
          const int32_t tasks = table->callbacks.stepTasks(store.scriptEntry);
          if (tasks < delay) delay = tasks;
        }
        const bool timersLeft = Host_CountTimers(&table->host) > 0 && hostDelay != PAGE_SCRIPT_IDLE &&
                                static_cast<int32_t>(Js_GetTicks() - started) < o.runFor;
        if (!store.firstGroup && Brw_CountRequests(&browser) == 0 && loading == 0 && !timersLeft &&
            (!store.scriptEntry || store.scriptEntry->window.taskRoot == 0 ||
             table->callbacks.stepTasks(store.scriptEntry) == PAGE_SCRIPT_IDLE))
          break;
        const int32_t wait = delay < hostDelay ? delay : hostDelay;
        if (loading > 0 && !o.fakeClock) {
          PageScript_WaitNetwork(&browser, wait < 10 ? (wait > 0 ? wait : 1) : 10);
        } else if (wait > 0 && wait != PAGE_SCRIPT_IDLE) {
          if (o.fakeClock) g_pageScriptNow += static_cast<uint32_t>(wait);
          else std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
      }
      };
      drain();
      // The host's events, each after what the one before it started: the record goes to the
      // frame's document through the input layer's routing, its target the element the selector
      // names ("#id", a tag name for the first such element, or "document").
      for (const std::string& line : o.events) {
        const size_t blank = line.find(' ');
        const std::string kindName = line.substr(0, blank);
        const std::string selector = blank == std::string::npos ? "document" : line.substr(blank + 1);
        const int32_t kind = Dom_FindEventKindByName(kindName.data(), static_cast<int32_t>(kindName.size()));
        const ArenaHandle target = PageScript_Select(env.Tree(), selector);
        if (kind < 0 || !target) {
          fprintf(g_pageScriptOut, "event: %s: no such %s\n", line.c_str(), kind < 0 ? "kind" : "target");
          continue;
        }
        DomEventRecord event{};
        event.kind = kind;
        event.target = reinterpret_cast<void*>(static_cast<uintptr_t>(target));
        event.origin = &frame;
        const int32_t taken = Frm_SendDocEvent(&frame, &event);
        fprintf(g_pageScriptOut, "event: %s: %s\n", line.c_str(), taken ? "sent" : "not routed");
        drain();
      }
      fprintf(g_pageScriptOut, "#document\n");
      DocTree* tree = env.Tree();
      ArenaHandle html = tree ? Doc_FindHtmlElement(tree) : 0;
      MemHandle text = nullptr;
      if (html && Ser_SerializeNode(tree, html, 0, SER_OUTER, &text) == 0) {
        fprintf(g_pageScriptOut, "%s\n", static_cast<const char*>(text->block));
        Mem_FreeHandle(text);
      } else {
        fprintf(g_pageScriptOut, "#out of memory\n");
      }
    }
    env.Close();
  }
  *allocations = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  for (WindowRecord* opened : page->opened) Brw_DestroyWindow(&browser, opened);
  page->opened.clear();
  Js_FreeDocScriptStore(&store);
  // The driver's frame is its own, not one the browser frees: its caption goes here.
  if (frame.caption) Mem_FreeHandle(frame.caption);
  frame.caption = nullptr;
  if (frame.name) Atom_Release(frame.name);
  frame.name = nullptr;
  for (MemHandle& text : window.texts) {
    if (text) Mem_FreeHandle(text);
    text = nullptr;
  }
  env.Stop();
  browser.scriptHost.callbacks.stopScriptHost(&browser.scriptHost);
  Brw_Destroy(&browser);
  return status;
}
