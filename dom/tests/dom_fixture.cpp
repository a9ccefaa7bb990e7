// The script host tests' browser.
#include "dom/tests/dom_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/text/atom.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_string.h"
#include "script/tests/engine_support.h"

namespace {

// Shared by print and ContextEnded, which keeps printed lines and uncaught exceptions in the order
// they happened. It belongs to no single DomHost: a second one alive at the same time would clear
// it and mix in its own lines.
std::string g_log;

std::string StringText(JsString s) {
  return std::string(reinterpret_cast<const char*>(Js_GetStringChars(s)), static_cast<size_t>(Js_GetStringLength(s)));
}

// Converts every argument in place on the stack before it builds the line. If the second of two
// arguments throws in its conversion, nothing is logged, not even the first. Without arguments the
// line is "log: " with nothing after it.
int32_t Print(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  const int32_t count = stack->top - stack->base;
  for (int32_t i = 0; i < count; i++)
    if (!Js_ArgToString(context, stack, i)) return 0;
  std::string line;
  for (int32_t i = 0; i < count; i++) {
    JsValue v;
    Js_GetArg(stack, i, &v);
    if (i) line += ' ';
    line += StringText(reinterpret_cast<JsString>(v.w1));
  }
  g_log += "log: " + line + "\n";
  Js_ReturnUndefined(context);
  return 0;
}

const JsNativeMethod PRINT_ROW = {Js_MaterialiseMethod, {"print", 5, JS_ATTR_DONTENUM, "print", Print, 1, 0}};

// A string value is read as it is and its reference left alone; any other value is turned into a
// string whose reference is dropped here. "?" stands for a conversion that gave no string.
std::string ValueText(JsContext* context, const JsValue& v) {
  if (v.tag == JS_TAG_STRING) return StringText(reinterpret_cast<JsString>(v.w1));
  JsString s = v.tag == JS_TAG_OBJECT ? Js_ObjectToText(context->runtime, v.w2) : Js_ValueToString(&v);
  if (!s) return "?";
  std::string text = StringText(s);
  Js_AddStringRef(s, -1);
  return text;
}

// An uncaught exception of a context the queue ends: "error: Name: message".
void ContextEnded(DocScriptHost*, JsContext* context, void*) {
  // A context that ended in any other state has no uncaught exception and adds nothing to the log.
  if (context->state != JS_STATE_CATCHING) return;
  const JsValue thrown = context->result;
  // A thrown value that is no object has no name or message to read: throw 'v' is logged as
  // "error: v".
  if (thrown.tag != JS_TAG_OBJECT) {
    g_log += "error: " + ValueText(context, thrown) + "\n";
    return;
  }
  JsValue name, message;
  Js_GetNamedProperty(context, thrown.w2, "name", &name);
  Js_GetNamedProperty(context, thrown.w2, "message", &message);
  g_log += "error: " + ValueText(context, name) + ": " + ValueText(context, message) + "\n";
  // Only now, since ValueText reads a string value without taking a reference to it.
  Js_FreeStringIfUnused(&name);
  Js_FreeStringIfUnused(&message);
}

}  // namespace

std::string AtomString(Atom atom) { return atom ? std::string(Atom_Text(atom), Atom_Length(atom)) : "(none)"; }

DomHost::DomHost() {
  Js_SetTickSource(FakeClock_Read);
  FakeClock_Set(1000);
  FakeClock_SetStep(1);
  // Measured before the browser allocates anything; the destructor expects the same number once
  // all is released.
  freeBefore = Engine_FreeBytes();
  g_log.clear();
  browser = std::make_unique<BrowserInstance>();
  EXPECT_EQ(Brw_Init(browser.get()), 1);
  table = &browser->scriptHost;
  EXPECT_EQ(table->callbacks.initScriptHost(table, nullptr), 1);
  window = std::make_unique<WindowRecord>();
  window->browser = browser.get();
  // The window's class answers what loads the scripts start ask of it (their progress).
  static WindowClass windowClass = [] {
    WindowClass c{};
    c.computeProgress = Win_ComputeProgress;
    return c;
  }();
  window->windowClass = &windowClass;
}

// The order matters: the stores go while the script host still runs, and the script host stops
// while the browser that contains its table still exists. The heap is measured last, so any block
// a test leaves behind fails that test.
DomHost::~DomHost() {
  for (auto& store : stores) Js_FreeDocScriptStore(store.get());
  stores.clear();
  // The fixture's frames are its own: a name script gave one, and the caption a page's title gave
  // one, go here.
  for (auto& frame : frames) {
    if (frame->name) Atom_Release(frame->name);
    if (frame->caption) Mem_FreeHandle(frame->caption);
  }
  for (MemHandle& text : window->texts)
    if (text) Mem_FreeHandle(text);
  table->callbacks.stopScriptHost(table);
  Brw_Destroy(browser.get());
  browser.reset();
  FakeClock_SetStep(0);
  Js_SetTickSource(nullptr);
  EXPECT_EQ(Engine_FreeBytes(), freeBefore) << "blocks were left on the heap";
}

// Only the first frame made here becomes the window's top frame. The vectors own the records
// through pointers, so the store returned stays valid while more are added, until the fixture is
// destroyed.
DocScriptHost* DomHost::NewStore(const char* url, FrameRecord* frame) {
  if (!frame) {
    frames.push_back(std::make_unique<FrameRecord>());
    frame = frames.back().get();
    frame->window = window.get();
    frame->depth = 1;
    if (!window->topFrame) window->topFrame = frame;
  }
  stores.push_back(std::make_unique<DocScriptHost>());
  DocScriptHost* store = stores.back().get();
  Atom atom = url ? Atom_InternCStr(url) : nullptr;
  Js_InitDocScriptStore(store, browser.get(), frame, atom);
  if (atom) Atom_Release(atom);
  store->contextEnded = ContextEnded;
  Js_SetFrameScriptStore(frame, store);
  return store;
}

ScriptHostEntry* DomHost::Entry(DocScriptHost* store) {
  // Read before the next call, which may create the entry. Print is thus defined once per entry,
  // and a later call does not put back a print that a script has replaced.
  const bool fresh = store->scriptEntry == nullptr;
  ScriptHostEntry* entry = Js_GetDocScriptEntry(store);
  // Without memory print stays undefined, which the script then reports.
  if (entry && fresh) {
    JsContext* setup = Js_CreateContext(entry->environment);
    if (setup && Js_InitContextStack(setup))
      Js_DefineMethodRow(setup, static_cast<JsObjectHandle>(entry->environment->globalObject),
                         entry->environment->holder, &PRINT_ROW);
    if (setup) Js_DestroyContext(setup);
  }
  return entry;
}

// A result equal to steps can mean that work is still queued, as with a script that does not end;
// store->firstGroup tells.
int32_t DomHost::Drain(DocScriptHost* store, int32_t steps) {
  int32_t n = 0;
  while (store->firstGroup && n < steps) {
    Js_StepDocScripts(store);
    n++;
  }
  return n;
}

// An empty result can also mean that the text was never queued, so expecting "" does not prove
// that the script ran. Lines logged earlier and not yet fetched come back in front of the script's
// own.
std::string DomHost::Run(DocScriptHost* store, const std::string& text) {
  Entry(store);
  const std::string url = "javascript:" + text;
  Atom atom = Atom_Intern(url.data(), static_cast<int32_t>(url.size()), 0);
  if (!atom) return "";
  const int32_t queued = Js_QueueScriptText(store, atom, 0, nullptr);
  Atom_Release(atom);
  if (queued != 0) return "";
  Drain(store);
  return Log();
}

int32_t DomHost::Waiting() { return Brw_CountRequests(browser.get()); }

void DomHost::Answer(intptr_t answer) {
  // Index 0 is the first waiting request. With an empty queue the assertion below fails the test
  // and leaves the method before anything is completed.
  HostRequest* request = Brw_TakeRequest(browser.get(), 0);
  ASSERT_NE(request, nullptr);
  HostResult result{};
  result.answer = answer;
  Brw_CompleteRequest(browser.get(), request, &result);
}

std::string DomHost::Log() {
  std::string text = g_log;
  g_log.clear();
  return text;
}
