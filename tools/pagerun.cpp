// pagerun [--base URL] [--answers FILE] [--fake-clock] [--chunk N] [--no-defer] PAGE.html: loads the
// file's bytes as a frame document of a headless browser instance (through an in-memory load, as
// html_dump does) at the base address (default file:), with scripts on, and steps the documents and
// their script queue until idle; with --fake-clock the clock jumps to each next wake time instead of
// waiting. The window has print(...) (its arguments as text joined by a blank). It prints, in order,
// "log: TEXT" for each print, "error: NAME: MESSAGE" for each uncaught exception, "host: KIND" for
// each host request (answered from the answers file, one number a line, else with its default
// answer), then "#document" and the markup of the document element. --chunk offers the body N bytes
// at a time; --no-defer leaves deferred scripts unrun. --fail-at N makes the N-th allocation after
// the browser's start fail (for tests); --go URL (repeatable) navigates the frame to URL once the
// page has run, as the host would (a javascript: address runs in the page); --count-allocs writes "pagerun: N allocations" to standard
// error; --move-all moves every unpinned block at each allocation (for tests); --charset NAME reads the
// page in that charset (else UTF-8). Exit status 0, 1 when the page could not be loaded, 3 when the engine heap is damaged or
// the run left blocks on it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser.h"
#include "dom/host_classes.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "dom/script_host.h"
#include "dom/script_queue.h"
#include "markup/html/html_builder.h"
#include "platform/os_memory.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_string.h"
#include "tools/html_dump.h"
#include "tools/read_file.h"

namespace {

constexpr int32_t kHeapSize = 256 << 20;
constexpr int32_t IDLE = 0x7fffffff;

uint32_t g_fakeNow = 1000;
uint32_t FakeTicks() { return g_fakeNow; }

std::string StringText(JsString s) {
  return std::string(reinterpret_cast<const char*>(Js_GetStringChars(s)), static_cast<size_t>(Js_GetStringLength(s)));
}

std::string ValueText(JsContext* context, const JsValue& v) {
  if (v.tag == JS_TAG_STRING) return StringText(reinterpret_cast<JsString>(v.w1));
  JsString s = v.tag == JS_TAG_OBJECT ? Js_ObjectToText(context->runtime, v.w2) : Js_ValueToString(&v);
  if (!s) return "?";
  std::string text = StringText(s);
  Js_AddStringRef(s, -1);
  return text;
}

int32_t Print(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  const int32_t count = stack->top - stack->base;
  for (int32_t i = 0; i < count; i++)
    if (!Js_ArgToString(context, stack, i)) return 0;
  std::string line = "log: ";
  for (int32_t i = 0; i < count; i++) {
    JsValue v;
    Js_GetArg(stack, i, &v);
    if (i) line += ' ';
    line += StringText(reinterpret_cast<JsString>(v.w1));
  }
  line += '\n';
  fwrite(line.data(), 1, line.size(), stdout);
  Js_ReturnUndefined(context);
  return 0;
}
const JsNativeMethod PRINT_ROW = {Js_MaterialiseMethod, {"print", 5, JS_ATTR_DONTENUM, "print", Print, 1, 0}};

void ContextEnded(DocScriptHost*, JsContext* context, void*) {
  if (context->state != JS_STATE_CATCHING) return;
  const JsValue thrown = context->result;
  std::string text;
  if (thrown.tag != JS_TAG_OBJECT) {
    text = ValueText(context, thrown);
  } else {
    JsValue name, message;
    Js_GetNamedProperty(context, thrown.w2, "name", &name);
    Js_GetNamedProperty(context, thrown.w2, "message", &message);
    text = ValueText(context, name) + ": " + ValueText(context, message);
    Js_FreeStringIfUnused(&name);
    Js_FreeStringIfUnused(&message);
  }
  printf("error: %s\n", text.c_str());
}

struct Page {
  HtmlDumpEnv* env;
  DocScriptHost* store;
  BrowserInstance* browser;
  std::vector<intptr_t> answers;
  size_t nextAnswer = 0;
};

// The driver's document stands without a frame, so no presentation answers its attribute edits:
// the kind's frameless attribute slots accept every change, classifying the attribute for the name
// indexes as a presentation would, so that script edits of attributes reach the tree.
int32_t AcceptAttribute(DocParseSession* session, ArenaHandle element, const void* entryOrName, uint32_t* bits) {
  // An existing entry begins with its name reference, as a new name is one.
  const NameRef* name = static_cast<const NameRef*>(entryOrName);
  const DocElementPayload* payload = session && session->tree ? Doc_ElementPayload(session->tree, element) : nullptr;
  int32_t scope = 0;
  *bits = payload ? static_cast<uint32_t>(Doc_ClassifyAttr(&payload->name, name, &scope)) : 0;
  return 0;
}
int32_t AttributeChanged(DocParseSession*, ArenaHandle, const NameRef*, const char*, int32_t) { return 0; }

void AcceptAttributeEdits(DocumentRecord* record) {
  DocKindHandler* handlers[] = {record->kind ? record->kind->handler : nullptr, record->session.handler};
  for (DocKindHandler* handler : handlers) {
    if (!handler || handler->kindHooks[0]) continue;
    handler->kindHooks[0] = reinterpret_cast<intptr_t>(&AcceptAttribute);
    handler->kindHooks[1] = reinterpret_cast<intptr_t>(&AttributeChanged);
  }
}

// Driver only, until the window's own document property exists: once the document's tree exists,
// the window sees it and gets `document`, the object of the tree's root, and `Node`, the class object.
void BindDocument(Page* page) {
  ScriptHostEntry* entry = page->store->scriptEntry;
  DocTree* tree = page->env->Tree();
  if (!entry || !entry->environment || !tree || entry->window.document == tree) return;
  entry->window.document = tree;
  entry->window.documentRecord = page->env->Current();
  if (entry->window.documentRecord) AcceptAttributeEdits(entry->window.documentRecord);
  JsContext* setup = Js_CreateContext(entry->environment);
  if (!setup) return;
  JsValue document;
  const JsObjectHandle global = static_cast<JsObjectHandle>(entry->environment->globalObject);
  if (Js_InitContextStack(setup) && Host_GetNodeObject(setup, &entry->window, tree, tree->root, -1, &document))
    Js_PutNamedProperty(setup, global, "document", &document, 0);
  // And the Node class object, with its node-type constants.
  JsValue node;
  if (Host_NewClassObject(setup, &entry->window, HOST_CLASS_Node, &node)) Js_PutNamedProperty(setup, global, "Node", &node, 0);
  Js_DestroyContext(setup);
}

// The tree builder's part of a script-list call: the compile path of the document in the making.
int32_t StartListScript(DocScriptHost* store, DocScriptEntry* node, void* context, ScriptHostEntry** outEntry,
                        JsContext** outContext) {
  Page* page = static_cast<Page*>(context);
  DocumentRecord* record = page->env->Current();
  if (!record) return -8;
  BindDocument(page);
  void* made = nullptr;
  void* compiled = nullptr;
  const int32_t r = Html_CompileScript(&record->session, node, &made, &compiled);
  if (r != 0) return r;
  *outContext = static_cast<JsContext*>(made);
  *outEntry = store->scriptEntry;
  return 0;
}

void AnswerRequests(Page* page) {
  while (Brw_CountRequests(page->browser) > 0) {
    HostRequest* request = Brw_TakeRequest(page->browser, 0);
    if (!request) break;
    printf("host: %d\n", static_cast<int>(request->kind));
    HostResult result{};
    Brw_DefaultResult(request, &result);
    if (page->nextAnswer < page->answers.size()) result.answer = page->answers[page->nextAnswer++];
    Brw_CompleteRequest(page->browser, request, &result);
  }
}

void AfterStep(void* context) {
  Page* page = static_cast<Page*>(context);
  BindDocument(page);
  AnswerRequests(page);
  Js_StepDocScripts(page->store);
}

int Usage() {
  fprintf(stderr, "usage: pagerun [--base URL] [--answers FILE] [--fake-clock] [--chunk N] [--no-defer] [--move-all] [--charset NAME] PAGE.html\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = "file:///page.html";
  const char* answersPath = nullptr;
  const char* pagePath = nullptr;
  bool fakeClock = false, defer = true, countAllocs = false;
  int32_t failAt = 0;
  std::vector<std::string> goes;
  HtmlDumpOptions options;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--base" && more) base = argv[++i];
    else if (a == "--answers" && more) answersPath = argv[++i];
    else if (a == "--fake-clock") fakeClock = true;
    else if (a == "--chunk" && more) options.chunk = atoi(argv[++i]);
    else if (a == "--no-defer") defer = false;
    else if (a == "--fail-at" && more) failAt = atoi(argv[++i]);
    else if (a == "--count-allocs") countAllocs = true;
    else if (a == "--move-all") Mem_SetDebugMoveAll(1);
    else if (a == "--charset" && more) {
      const char* name = argv[++i];
      const CharsetInfo* row = Cs_FindByName(name, static_cast<int32_t>(strlen(name)));
      if (!row) return Usage();
      options.charset = Cs_RowId(row);
    }
    else if (a == "--go" && more) goes.push_back(argv[++i]);
    else if (a[0] != '-' && !pagePath) pagePath = argv[i];
    else return Usage();
  }
  if (!pagePath) return Usage();
  std::string bytes;
  if (!Tool_ReadFile(pagePath, &bytes)) {
    fprintf(stderr, "pagerun: cannot read %s\n", pagePath);
    return 1;
  }
  Page page{};
  if (answersPath) {
    std::string text;
    if (!Tool_ReadFile(answersPath, &text)) return Usage();
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) page.answers.push_back(atol(text.substr(at, end - at).c_str()));
      at = end + 1;
    }
  }
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) return 1;
  if (fakeClock) Js_SetTickSource(FakeTicks);
  // Blocks in use before anything is built, to find what the run leaves behind.
  const auto used = [] {
    int32_t free = 0;
    Mem_GetFreeStats(&free, nullptr);
    return Mem_GetHeapTotal() - free;
  };
  const int64_t usedBefore = used();

  static BrowserInstance browser;
  if (Brw_Init(&browser) != 1 || !browser.scriptHost.callbacks.initScriptHost(&browser.scriptHost, nullptr)) {
    fprintf(stderr, "pagerun: the browser could not start\n");
    return 1;
  }
  browser.scriptHost.host.flags |= HOST_FLAG_COOKIES_ENABLED;  // the page may keep cookies
  static WindowRecord window;
  static FrameRecord frame;
  window.browser = &browser;
  window.topFrame = &frame;
  frame.window = &window;
  frame.depth = 1;
  static DocScriptHost store;
  Atom baseAtom = Atom_InternCStr(base.c_str());
  Js_InitDocScriptStore(&store, &browser, &frame, baseAtom);
  Atom_Release(baseAtom);
  store.charset = CHARSET_UTF_8;  // the harness's tree keeps its text in UTF-8 whatever the page's charset
  store.contextEnded = ContextEnded;
  Js_SetFrameScriptStore(&frame, &store);
  if (failAt > 0 || countAllocs) Mem_SetDebugFailAt(failAt > 0 ? failAt : 0x7fffffff, 0);
  // The window exists before the first script so that print(...) is on it.
  if (ScriptHostEntry* entry = Js_GetDocScriptEntry(&store)) {
    JsContext* setup = Js_CreateContext(entry->environment);
    if (setup && Js_InitContextStack(setup))
      Js_DefineMethodRow(setup, static_cast<JsObjectHandle>(entry->environment->globalObject),
                         entry->environment->holder, &PRINT_ROW);
    if (setup) Js_DestroyContext(setup);
  }

  HtmlDumpEnv env;
  int status = 0;
  if (!env.Start()) {
    status = 1;
  } else {
    page.env = &env;
    page.store = &store;
    page.browser = &browser;
    store.startListScript = StartListScript;
    store.startContext = &page;
    options.frame = &frame;
    options.url = base.c_str();
    options.afterStep = AfterStep;
    options.afterStepContext = &page;
    const int32_t parsed =
        env.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), options);
    if (parsed == -6) status = 1;
    if (status == 0) {
      if (defer) Js_QueueDeferredScripts(&store);
      // The host's navigations, each after what is queued before it.
      for (const std::string& go : goes) {
        while (store.firstGroup) Js_StepDocScripts(&store);
        Atom url = Atom_InternCStr(go.c_str());
        if (!url) break;
        NavigationAddress address{url, 0, nullptr};
        int32_t more = 1;
        browser.defaultDocHandler.navigateHook(nullptr, &frame, &address, nullptr, &more);
        Atom_Release(url);
        if (more) printf("load: %s\n", go.c_str());
      }
      // Steps until nothing is left to do; a bound keeps a page that never ends from running forever.
      for (int32_t guard = 0; guard < 1000000; guard++) {
        AnswerRequests(&page);
        int32_t delay = Js_StepDocScripts(&store);
        const int32_t hostDelay = browser.scriptHost.callbacks.stepScriptHost(&browser.scriptHost);
        if (store.scriptEntry) {
          const int32_t tasks = browser.scriptHost.callbacks.stepTasks(store.scriptEntry);
          if (tasks < delay) delay = tasks;
        }
        if (!store.firstGroup && Brw_CountRequests(&browser) == 0 &&
            (!store.scriptEntry || store.scriptEntry->window.taskRoot == 0 ||
             browser.scriptHost.callbacks.stepTasks(store.scriptEntry) == IDLE))
          break;
        const int32_t wait = delay < hostDelay ? delay : hostDelay;
        if (wait > 0 && wait != IDLE) {
          if (fakeClock) g_fakeNow += static_cast<uint32_t>(wait);
          else std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
      }
      printf("#document\n");
      DocTree* tree = env.Tree();
      ArenaHandle html = tree ? Doc_FindHtmlElement(tree) : 0;
      MemHandle text = nullptr;
      if (html && Ser_SerializeNode(tree, html, 0, SER_OUTER, &text) == 0) {
        printf("%s\n", static_cast<const char*>(text->block));
        Mem_FreeHandle(text);
      } else {
        printf("#out of memory\n");
      }
    }
    env.Close();
  }
  const int32_t allocations = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  Js_FreeDocScriptStore(&store);
  // The driver's frame is its own, not one the browser frees: its caption goes here.
  if (frame.caption) Mem_FreeHandle(frame.caption);
  frame.caption = nullptr;
  env.Stop();
  browser.scriptHost.callbacks.stopScriptHost(&browser.scriptHost);
  Brw_Destroy(&browser);
  fflush(stdout);
  if (countAllocs) fprintf(stderr, "pagerun: %d allocations\n", allocations);
  const char* reason = nullptr;
  if (!Mem_CheckHeap(&reason)) {
    fprintf(stderr, "pagerun: the engine heap is damaged (%s)\n", reason ? reason : "?");
    return 3;
  }
  Mem_Compact();
  if (used() != usedBefore) {
    fprintf(stderr, "pagerun: the run left %d bytes on the engine heap\n", static_cast<int>(used() - usedBefore));
    return 3;
  }
  return status;
}
