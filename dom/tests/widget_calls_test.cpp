// The widget runtime's script calls on a frame's document: property paths from the global object,
// and widget.<name>() queued with `widget` as this.
#include "dom/widget_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dom/script_queue.h"
#include "dom/tests/dom_fixture.h"
#include "script/js_runtime.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

int32_t Path(FrameRecord* frame, std::vector<std::string> names, int32_t flags) {
  std::vector<const char*> texts;
  std::vector<int32_t> lengths;
  for (const std::string& name : names) {
    texts.push_back(name.c_str());
    lengths.push_back(static_cast<int32_t>(name.size()));
  }
  return Host_HasPropertyPath(frame, texts.data(), lengths.data(), static_cast<int32_t>(names.size()), flags);
}

TEST(WidgetCalls, PropertyPathsFromTheGlobalObject) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  FrameRecord* frame = h.window->topFrame;
  EXPECT_EQ(h.Run(store, "var a = {b: {c: function () {}}, n: 5, u: undefined}; print('set')"), "log: set\n");
  struct Case {
    std::vector<std::string> names;
    int32_t flags;
    int32_t found;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, 1, 1},  {{"a", "b", "c"}, 0, 1}, {{"a", "b"}, 0, 1}, {{"a", "b"}, 1, 0},
      {{"a", "n"}, 0, 1},       {{"a", "n"}, 1, 0},      {{"a", "x"}, 0, 0}, {{"a", "n", "z"}, 0, 0},
      {{"a", "u"}, 0, 0},       {{"print"}, 1, 1},       {{"nothing"}, 0, 0}, {{""}, 0, 0},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& n : c.names) joined += n + ".";
    EXPECT_EQ(Path(frame, c.names, c.flags), c.found) << joined << " flags " << c.flags;
  }
  EXPECT_EQ(Path(nullptr, {"a"}, 0), 0);
  EXPECT_EQ(Host_HasPropertyPath(frame, nullptr, nullptr, 0, 0), 0);
}

struct Done {
  int32_t calls = 0;
};
void Count(void* context) { static_cast<Done*>(context)->calls++; }

TEST(WidgetCalls, WidgetFunctionsRunAsQueuedScripts) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  FrameRecord* frame = h.window->topFrame;
  Done done;
  // Without a document script entry there is nothing to call; without a widget object neither.
  FrameRecord bare{};
  EXPECT_EQ(Host_QueueWidgetCall(&bare, "onremove", 8, Count, &done), -1);
  ScriptHostEntry* entry = h.Entry(store);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Host_QueueWidgetCall(frame, "onremove", 8, Count, &done), -5);
  // A plain object named widget is not the Widget object.
  EXPECT_EQ(h.Run(store, "var widget = {onremove: function () { print('plain') }}; print('ok')"), "log: ok\n");
  EXPECT_EQ(Host_QueueWidgetCall(frame, "onremove", 8, Count, &done), -5);
  EXPECT_EQ(h.Run(store, "delete widget; widget = undefined; print('gone')"), "log: gone\n");

  // The Widget object, defined as a view defines it, with an onremove function of the page.
  WjsRegistry* registry = Wjs_NewRegistry();
  ASSERT_NE(registry, nullptr);
  WidgetScriptView view{};
  view.registry = registry;
  JsContext* setup = Js_CreateContext(entry->environment);
  ASSERT_NE(setup, nullptr);
  ASSERT_EQ(Wjs_DefineWidgetObject(setup, entry->environment->globalObject, &view), 1);
  Js_DestroyContext(setup);
  EXPECT_EQ(h.Run(store, "widget.onremove = function () { print('removed ' + (this === widget)) }; widget.n = 1;"
                         "print('defined')"),
            "log: defined\n");
  EXPECT_EQ(Host_QueueWidgetCall(frame, "n", 1, Count, &done), -5);             // not callable
  EXPECT_EQ(Host_QueueWidgetCall(frame, "onmaximize", 10, Count, &done), -5);   // not there
  EXPECT_EQ(Host_QueueWidgetCall(frame, "on remove", 9, Count, &done), -5);     // no plain name
  EXPECT_EQ(Host_QueueWidgetCall(frame, "x()", 3, Count, &done), -5);
  EXPECT_EQ(done.calls, 0);
  EXPECT_EQ(Host_QueueWidgetCall(frame, "onremove", 8, Count, &done), 0);
  EXPECT_EQ(h.Log(), "");  // queued, not run
  h.Drain(store);
  EXPECT_EQ(h.Log(), "log: removed true\n");
  EXPECT_EQ(done.calls, 1);
  // A call dropped with its queue still tells its caller.
  EXPECT_EQ(Host_QueueWidgetCall(frame, "onremove", 8, Count, &done), 0);
  DocScriptEntry* queued = store->firstGroup != nullptr ? store->firstGroup->first : nullptr;
  ASSERT_NE(queued, nullptr);
  Js_RemoveScriptEntry(store, queued);
  EXPECT_EQ(done.calls, 2);
  EXPECT_EQ(h.Log(), "");
  Wjs_FreeRegistry(registry);
}

// The embedding's document start hook runs once per document window, before its scripts, with the
// window's global object; a refusing hook fails the window (no script entry).
int32_t g_starts = 0;
int32_t DefineAnswer(JsContext* context, JsObjectHandle global, FrameRecord* frame, void* user) {
  g_starts++;
  if (user == nullptr || frame == nullptr) return 0;
  const JsValue value = Js_IntValue(42);
  return Js_PutNamedProperty(context, global, "answer", &value, 0) == 1;
}

TEST(WidgetCalls, DocumentStartHookDefinesGlobalsBeforeScripts) {
  DomHost h;
  int32_t user = 0;
  h.table->documentStart = DefineAnswer;
  h.table->documentStartUser = &user;
  g_starts = 0;
  DocScriptHost* store = h.NewStore("http://a.example/");
  EXPECT_EQ(h.Run(store, "print(typeof answer, answer)"), "log: number 42\n");
  EXPECT_EQ(h.Run(store, "print(answer + 1)"), "log: 43\n");
  EXPECT_EQ(g_starts, 1);
  h.table->documentStartUser = nullptr;  // refuses
  DocScriptHost* refused = h.NewStore("http://b.example/");
  EXPECT_EQ(h.Entry(refused), nullptr);
  EXPECT_EQ(g_starts, 2);
  h.table->documentStart = nullptr;
}

}  // namespace
