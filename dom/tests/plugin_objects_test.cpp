// Plug-in script objects over a fake module registered in the navigator's registry and a fake
// instance that the test's instance lookup gives every embed element: property reads and writes
// and method calls through the element and through a plug-in object, the conversions both ways,
// the script a plug-in returns, and the cases without a script interface.
#include "dom/plugin_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "dom/script_window.h"
#include "dom/tests/frame_test_support.h"
#include "foundation/text/str_handle.h"
#include "script/js_function.h"

namespace {

std::vector<std::string>& g_lines = FrameTest_Lines();

// The fake module's state: what its functions saw and hold.
struct FakePlugin {
  std::vector<std::string> calls;
  int32_t volume = 7;
  int32_t queryResult = 0;
  bool makeRecord = true;
  PluginEntry entries[4];
  PluginScriptObject record{};
  PluginInstanceRecord instance{};
};
FakePlugin* g_plugin = nullptr;

intptr_t Query(intptr_t, int32_t selector, intptr_t argument) {
  if (selector != PLG_QUERY_SCRIPT_OBJECT) return -1;
  if (g_plugin->queryResult != 0) return g_plugin->queryResult;
  *reinterpret_cast<PluginScriptObject**>(argument) = g_plugin->makeRecord ? &g_plugin->record : nullptr;
  return 0;
}

// echo(...): the texts it received, joined with "|".
int32_t Echo(intptr_t, int32_t count, char** arguments, PluginValue* out) {
  std::string joined;
  for (int32_t i = 0; i < count; i++) joined += (i ? "|" : "") + std::string(arguments[i]);
  g_plugin->calls.push_back("echo " + joined);
  *out = PluginValue{PLG_VALUE_TEXT, reinterpret_cast<intptr_t>(Str_NewHandle(joined.data(), static_cast<int32_t>(joined.size()), 0))};
  return 0;
}

// calc(): script source whose value is the call's result.
int32_t Calc(intptr_t, int32_t, char**, PluginValue* out) {
  *out = PluginValue{PLG_VALUE_SCRIPT, reinterpret_cast<intptr_t>(Str_NewHandle("6 * 7", 5, 0))};
  return 0;
}

int32_t GetVolume(intptr_t, Atom, PluginValue* out) {
  *out = PluginValue{PLG_VALUE_INTEGER, g_plugin->volume};
  return 0;
}

int32_t SetVolume(intptr_t, Atom, const char* text) {
  g_plugin->calls.push_back(std::string("set volume ") + text);
  g_plugin->volume = atoi(text);
  return 0;
}

int32_t GetBusy(intptr_t, Atom, PluginValue*) { return -7; }

int32_t LookupInstance(FrameRecord*, ArenaHandle, PluginInstanceRecord** out) {
  *out = &g_plugin->instance;
  return 0;
}

// plugin(): a plug-in object over the fake's record.
int32_t MakeObject(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  JsObjectHandle object = 0;
  ScriptWindow* window = Host_ContextWindow(context);
  if (!Plg_NewPluginObject(context, &window->host->browser->navigator, &g_plugin->record, &object)) return 0;
  Js_ReturnObject(context, object);
  Js_AddObjectRef(context->runtime, object, -1);
  return 0;
}

int32_t DocumentStart(JsContext* context, JsObjectHandle global, FrameRecord* frame, void* data) {
  FrameTest_PrintOnly(context, global, frame, data);
  static const JsNativeMethod row = {Js_MaterialiseMethod, {"plugin", 6, JS_ATTR_DONTENUM, "plugin", MakeObject, 0, 0}};
  Js_DefineMethodRow(context, global, context->environment->holder, &row);
  return 1;
}

class PluginObjectsTest : public FrameTest {
 protected:
  PluginObjectsTest() { documentStart_ = DocumentStart; }

  void SetUp() override {
    FrameTest::SetUp();
    if (HasFatalFailure()) return;
    g_plugin = &plugin_;
    const NavMimeTypeSpec types[] = {{"application/x-fake", "fake", "Fake"}};
    const NavPluginSpec spec{"Fake", "A fake module", "libfake.so", Query, types, 1};
    module_ = Nav_AddPlugin(&browser_->navigator, &spec);
    ASSERT_NE(module_, nullptr);
    const char* names[] = {"echo", "calc", "volume", "busy"};
    for (int32_t i = 0; i < 4; i++) {
      PluginEntry& e = plugin_.entries[i];
      e = PluginEntry{};
      e.kind = i < 2 ? PLG_ENTRY_METHOD : PLG_ENTRY_PROPERTY;
      e.name = Atom_InternCStr(names[i]);
      e.owner = &plugin_.record;
    }
    plugin_.entries[0].call = Echo;
    plugin_.entries[1].call = Calc;
    plugin_.entries[2].get = GetVolume;
    plugin_.entries[2].set = SetVolume;
    plugin_.entries[3].get = GetBusy;
    plugin_.record = PluginScriptObject{0, &plugin_.instance, plugin_.entries, 4};
    plugin_.instance = PluginInstanceRecord{0, 0x1234, module_, nullptr};
    Plg_SetInstanceLookup(LookupInstance);
  }

  void TearDown() override {
    Plg_SetInstanceLookup(nullptr);
    FrameTest::TearDown();
    for (PluginEntry& e : plugin_.entries) Atom_Release(e.name);
    g_plugin = nullptr;
  }

  bool Run(const std::string& script) {
    // A page of its own per test and process: the tests of this fixture run at the same time.
    const std::string path = ::testing::TempDir() + "plugin_objects_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                             std::to_string(getpid()) + ".html";
    FrameTest_WriteFile(path, "<!DOCTYPE html><body><embed id=e type=\"application/x-fake\"><object id=o></object><script>"
                              "var e = document.getElementById('e');"
                              "function attempt(f) { try { return f(); } catch (x) { return x.name; } }" +
                                  script + ";print('done')</script></body>");
    if (!NavigateFile(path)) return false;
    const bool done = StepUntilLine("done");
    std::remove(path.c_str());
    if (!done)
      for (const std::string& line : g_lines) ADD_FAILURE() << "printed: " << line;
    return done;
  }

  FakePlugin plugin_;
  NavPluginRecord* module_ = nullptr;
};

TEST_F(PluginObjectsTest, ElementPropertiesAndMethodsReachThePlugin) {
  ASSERT_TRUE(Run("print(e.echo(12.5, 'a b', true, null, -0, 1e21));"
                  "print(e.calc() + 1, typeof e.echo, e.volume);"
                  "e.volume = 3.0; print(e.volume);"
                  "e.echo = 5; print(typeof e.echo, e.echo('again'));"
                  "print(typeof e.nothing, e.nothing = 4, e.nothing);"
                  "var f = e.echo; print(f === e.echo, f.call(document.body, 'x'))"));
  const std::vector<std::string> expected = {
      // Numbers arrive as their decimal text, every argument as a string.
      "12.5|a b|true|null|0|1e+21",
      // Script text a call returns runs, and its value is the call's.
      "43 function 7",
      "3",
      // A write to a method name is taken and changes nothing.
      "function again",
      // Names the plug-in does not have are the element's own.
      "undefined 4 4",
      // The method is one function; called on another receiver it does nothing.
      "true undefined",
      "done",
  };
  EXPECT_EQ(g_lines, expected);
  EXPECT_EQ(plugin_.calls,
            (std::vector<std::string>{"echo 12.5|a b|true|null|0|1e+21", "set volume 3", "echo again"}));
}

TEST_F(PluginObjectsTest, PluginObjectsAnswerThroughTheirClass) {
  ASSERT_TRUE(Run("var p = plugin();"
                  "print(typeof p, String(p), p.echo(1, 2), p.volume, 'echo' in p, 'other' in p);"
                  "p.volume = '9'; p.calc = 1; p.other = 2;"
                  "print(p.volume, typeof p.calc, typeof p.other)"));
  const std::vector<std::string> expected = {"object [object Object] 1|2 7 true false", "9 function undefined",
                                             "done"};
  EXPECT_EQ(g_lines, expected);
}

TEST_F(PluginObjectsTest, AFailingReadStopsTheScript) {
  ASSERT_TRUE(Run("print('before'); setTimeout(function () { print('done'); }, 0); print(e.busy); print('after')"));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"before", "done"}));
}

// The script object record: the instance's readiness, the placeholder module, and what the
// module's query answers.
TEST_F(PluginObjectsTest, ScriptObjectRecordsComeFromTheModule) {
  NavRegistry* store = &browser_->navigator;
  struct Case {
    const char* what;
    uint32_t flags;
    bool placeholder;
    int32_t queryResult;
    bool makeRecord;
    int32_t result;
  } const cases[] = {
      {"made", 0, false, 0, true, 0},
      {"not ready", PLG_INSTANCE_NOT_READY, false, 0, true, -2},
      {"other state bits", 0x18, false, 0, true, 0},
      {"placeholder module", 0, true, 0, true, -5},
      {"query failed", 0, false, -1, true, -6},
      {"no record", 0, false, 0, false, -5},
  };
  for (const Case& c : cases) {
    PluginInstanceRecord instance{c.flags, 1, c.placeholder ? &store->placeholder : module_, nullptr};
    plugin_.queryResult = c.queryResult;
    plugin_.makeRecord = c.makeRecord;
    PluginScriptObject* record = nullptr;
    EXPECT_EQ(Plg_GetScriptObject(store, &instance, &record), c.result) << c.what;
    EXPECT_EQ(record != nullptr, c.result == 0) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(instance.scriptObject, &plugin_.record) << c.what;
    }
  }
}

}  // namespace
