// The document script queue: consent, one group at a time, no nesting, prepared contexts, handler
// entries, script lists with write levels and deferred scripts.
#include <gtest/gtest.h>

#include "dom/tests/dom_fixture.h"
#include "markup/items/item_events.h"
#include "markup/items/script_services.h"
#include "script/tests/engine_support.h"

namespace {

Atom Address(const std::string& text) {
  const std::string url = "javascript:" + text;
  return Atom_Intern(url.data(), static_cast<int32_t>(url.size()), 0);
}

void QueueText(DocScriptHost* store, const std::string& text, int32_t expected = 0) {
  Atom url = Address(text);
  EXPECT_EQ(Js_QueueScriptText(store, url, 0, nullptr), expected) << text;
  Atom_Release(url);
}

int32_t Groups(DocScriptHost* store) {
  int32_t groups = 0;
  Js_CountDocScripts(store, &groups, nullptr, nullptr);
  return groups;
}

// A frame that needs consent asks once however many entries wait; the answer runs or ends them all.
TEST(ScriptQueue, ConsentIsAskedOnceAndDecidesEveryEntry) {
  for (int32_t answer : {1, 0}) {
    DomHost h;
    DocScriptHost* store = h.NewStore("http://a.example/");
    h.Entry(store);
    store->flags |= DOCSCRIPT_CONSENT_REQUIRED;
    for (int i = 0; i < 3; i++) QueueText(store, "print(" + std::to_string(i) + ")");
    for (int step = 0; step < 5; step++) EXPECT_EQ(Js_StepDocScripts(store), 0);
    EXPECT_EQ(h.Waiting(), 1);
    EXPECT_EQ(Groups(store), 3);
    EXPECT_EQ(Js_CheckDocScriptAllowed(store), -8);  // never asks, not yet granted
    h.Answer(answer);
    h.Drain(store);
    EXPECT_EQ(h.Log(), answer ? "log: 0\nlog: 1\nlog: 2\n" : "") << answer;
    EXPECT_EQ(Groups(store), 0);
    EXPECT_EQ(Js_CheckScriptRun(store), answer ? 0 : -8);
    EXPECT_EQ(h.Waiting(), 0);
  }
}

TEST(ScriptQueue, RefusedOrImpossibleScripting) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  store->flags |= DOCSCRIPT_SCRIPTS_OFF;
  QueueText(store, "print(1)", -8);
  store->flags &= ~(DOCSCRIPT_SCRIPTS_OFF | DOCSCRIPT_SCRIPTING);
  QueueText(store, "print(1)", -1);
  EXPECT_EQ(Groups(store), 0);
}

TEST(ScriptQueue, GroupsRunOneAfterAnotherAndNeverNest) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  h.Entry(store);
  QueueText(store, "for (var i = 0; i < 100000; i++); print('first')");
  QueueText(store, "print('second')");
  DocScriptEntry* second = store->lastGroup->first;
  DocScriptEntry* first = store->firstGroup->first;
  int32_t delay = -1;
  EXPECT_EQ(Js_StepScriptEntry(store, second, &delay), -3);
  EXPECT_EQ(delay, 0);
  // While a slice runs nothing else starts.
  h.browser->flags |= 0x2;
  EXPECT_EQ(Js_StepScriptEntry(store, first, &delay), -2);
  EXPECT_EQ(h.Log(), "");  // compiled, not run
  h.browser->flags &= ~0x2u;
  h.table->sliceBudget = 0;
  while (Js_StepScriptEntry(store, first, &delay) == -2) EXPECT_EQ(delay, 0);
  EXPECT_EQ(delay, 0x7fffffff);
  EXPECT_EQ(h.Log(), "log: first\n");
  while (Js_StepScriptEntry(store, second, &delay) == -2) {
  }
  EXPECT_EQ(h.Log(), "log: second\n");
  EXPECT_EQ(store->firstGroup, nullptr);
}

struct Completion {
  int32_t calls = 0;
  int32_t result = 99;
};
void Completed(ScriptHostEntry*, JsContext*, intptr_t data, DocScriptEntry*, int32_t result) {
  Completion* c = reinterpret_cast<Completion*>(data);
  c->calls++;
  c->result = result;
}

TEST(ScriptQueue, PreparedContextReportsItsEnd) {
  for (bool runFirst : {true, false}) {
    DomHost h;
    DocScriptHost* store = h.NewStore("http://a.example/");
    ScriptHostEntry* entry = h.Entry(store);
    JsContext* context = Host_CompileScript(entry, "print('ran')", 12, 1);
    ASSERT_NE(context, nullptr);
    Completion c;
    DocScriptEntry* queued = nullptr;
    ASSERT_EQ(Js_QueueScriptContext(store, entry, context, reinterpret_cast<intptr_t>(&c), Completed, nullptr, &queued),
              0);
    if (runFirst)
      h.Drain(store);
    else
      Js_RemoveScriptEntry(store, queued);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.result, runFirst ? 0 : -1);
    EXPECT_EQ(h.Log(), runFirst ? "log: ran\n" : "");
    EXPECT_EQ(Groups(store), 0);
  }
}

TEST(ScriptQueue, HandlerReusesItsGroupsEntry) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  h.Entry(store);
  DocScriptGroup* group = Js_NewScriptGroup(store, nullptr);
  ASSERT_NE(group, nullptr);
  ScriptEventRecord event{};
  event.kind = 3;  // click
  ScriptHandlerInfo first{0, "print('one'); seen = event", 26, 0};
  ASSERT_EQ(Js_PrepareHandlerEntry(store, nullptr, 2, &first, group, &event), 1);
  EXPECT_TRUE(first.flags & HANDLER_QUEUED);
  DocScriptEntry* entry = group->first;
  int32_t entries = 0;
  Js_CountDocScripts(store, nullptr, &entries, nullptr);
  EXPECT_EQ(entries, 1);
  int32_t delay = 0;
  EXPECT_EQ(Js_StepFirstScriptEntry(store, entry, &delay), 0);
  ScriptHandlerInfo second{0, "print('two', event === seen, typeof event)", 42, 0};
  ASSERT_EQ(Js_PrepareHandlerEntry(store, nullptr, 3, &second, group, &event), 1);
  EXPECT_EQ(group->first, entry);
  EXPECT_EQ(entry->phase, 3);
  Js_CountDocScripts(store, nullptr, &entries, nullptr);
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(Js_StepFirstScriptEntry(store, entry, &delay), 0);
  // The second handler of the event sees the first one's Event object.
  EXPECT_EQ(h.Log(), "log: one\nlog: two true object\n");
  Js_RemoveScriptEntry(store, entry);
  EXPECT_EQ(Groups(store), 0);

  // Waiting for consent marks the handler and makes no entry.
  store->flags |= DOCSCRIPT_CONSENT_REQUIRED;
  DocScriptGroup* waiting = Js_NewScriptGroup(store, nullptr);
  ScriptHandlerInfo third{0, "print('three')", 14, 0};
  EXPECT_EQ(Js_PrepareHandlerEntry(store, nullptr, 2, &third, waiting, &event), 1);
  EXPECT_TRUE(third.flags & HANDLER_WAITING);
  EXPECT_EQ(waiting->first, nullptr);
}

// The script list as the tree builder drives it: a node per script element, a held call per write
// level, a nested level run first; deferred nodes queued once at the end.
struct ListScripts {
  DomHost* host;
  std::vector<std::string> texts;  // by element number
};
int32_t StartListScript(DocScriptHost* store, DocScriptEntry* node, void* context, ScriptHostEntry** outEntry,
                        JsContext** outContext) {
  ListScripts* scripts = static_cast<ListScripts*>(context);
  DocScriptListInfo info{};
  if (!Js_GetScriptEntryInfo(store, node, &info) || !(info.flags & 3)) return -8;
  const std::string& text = scripts->texts[info.element];
  JsCompiledScript* compiled = nullptr;
  if (Js_CompileScriptText(store, text.data(), static_cast<int32_t>(text.size()), 35, info.line, outContext,
                           &compiled) != 0)
    return -8;
  *outEntry = store->scriptEntry;
  return 0;
}

TEST(ScriptQueue, ScriptListWriteLevelsAndDeferredScripts) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  h.Entry(store);
  ListScripts scripts{&h, {"print('outer')", "print('inner')", "print('deferred')", "print('never')"}};
  store->startListScript = StartListScript;
  store->startContext = &scripts;
  DocScriptEntry* nodes[4];
  for (uint32_t i = 0; i < 4; i++) {
    nodes[i] = Js_AddDocScriptList(store, i);
    ASSERT_NE(nodes[i], nullptr);
  }
  for (int i = 0; i < 3; i++) Js_SetScriptEntryMode(store, nodes[i], 1, 0);
  DocScriptEntry* outer = nullptr;
  DocScriptEntry* inner = nullptr;
  ASSERT_EQ(Js_QueueScriptCall(store, 1, nodes[0], nullptr, &outer), 0);
  ASSERT_EQ(Js_QueueScriptCall(store, 1, nodes[1], outer, &inner), 0);
  EXPECT_EQ(Js_QueueScriptCall(store, 1, nodes[3], nullptr, nullptr), -8);  // no mode yet
  int32_t delay = 0;
  EXPECT_EQ(Js_RunWriteLevel(store, outer, &delay), -3);  // the nested level goes first
  EXPECT_EQ(Js_StepDocScripts(store), 0x7fffffff);        // held entries run only through their level
  EXPECT_EQ(Js_RunWriteLevel(store, inner, &delay), 0);
  EXPECT_EQ(Js_IsEntryDone(store, inner), 1);
  Js_ReleaseEntry(store, inner);
  EXPECT_EQ(Js_RunWriteLevel(store, outer, &delay), 0);
  Js_ReleaseEntry(store, outer);
  EXPECT_EQ(h.Log(), "log: inner\nlog: outer\n");

  Js_MarkScriptEntryDeferred(store, nodes[2]);
  Js_QueueDeferredScripts(store);
  Js_QueueDeferredScripts(store);
  EXPECT_EQ(Groups(store), 1);
  h.Drain(store);
  EXPECT_EQ(h.Log(), "log: deferred\n");
  int32_t listNodes = 0;
  Js_CountDocScripts(store, nullptr, nullptr, &listNodes);
  EXPECT_EQ(listNodes, 4);  // each still held by its element
}

}  // namespace

namespace {

// Work that queues more of itself gives the browser its step back: one step runs a bounded share.
int32_t g_started = 0;
int32_t StartAndRequeue(DocScriptHost* store, DocScriptEntry*, ScriptHostEntry** outEntry, JsContext** outContext) {
  g_started++;
  EXPECT_EQ(Js_QueueSelfStarting(store, StartAndRequeue, 0, nullptr), 0);
  return Js_StartDocScript(store, "1", 1, 1, outEntry, outContext);
}

TEST(ScriptQueue, SelfQueueingWorkYieldsTheStep) {
  DomHost h;
  FakeClock_SetStep(0);  // time stands still: only the count bounds the step
  DocScriptHost* store = h.NewStore("http://a.example/");
  h.Entry(store);
  ASSERT_EQ(Js_QueueSelfStarting(store, StartAndRequeue, 0, nullptr), 0);
  g_started = 0;
  EXPECT_EQ(Js_StepDocScripts(store), 0);
  EXPECT_EQ(g_started, 256);
  EXPECT_TRUE(store->scriptState & SCRIPT_SELF_STARTING_DONE);  // each was the last of its group
}

// Script work handed to a document's item store as a "script_scheme" event runs there through the
// queue's own calls, in order, and leaves the queue empty: each entry ends and its group goes.
TEST(ScriptQueue, EntriesQueuedAsItemStoreEventsRunThroughTheQueue) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  h.Entry(store);
  QueueText(store, "print('a')");
  QueueText(store, "print('b')");
  ASSERT_EQ(Groups(store), 2);
  DocScriptEntry* entries[] = {store->firstGroup->first, store->firstGroup->next->first};
  ItemFrameState frame;
  Node_InitFrameState(&frame);
  ItemStore items{};
  ASSERT_EQ(Node_InitStore(&items, &frame, nullptr, nullptr), 1);
  items.flags |= ITEM_STORE_ACCEPTS_EVENTS;
  ASSERT_EQ(Node_QueueScriptEntries(&items, store, entries, 2), 1);
  EXPECT_EQ(h.Log(), "log: a\nlog: b\n");
  EXPECT_EQ(Node_FirstQueuedEvent(&items), 0u);
  EXPECT_EQ(Groups(store), 0);
  Node_FreeStore(&items);
}

}  // namespace
