// DOM exceptions as script catches them, the argument conversions, window contexts, the idle
// collection armed once and the box object.
#include <gtest/gtest.h>

#include <cstdio>

#include "dom/dom_exceptions.h"
#include "dom/tests/dom_fixture.h"
#include "script/js_clock.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// Natives of the tests: raise(code) throws the DOM exception; finite(x) and int32(x) answer the
// conversion's result as text ("value flag").
int32_t Raise(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  int32_t code = 0;
  // A failed conversion ends the native here, so the exception it raised is not replaced by the
  // DOM one.
  if (!Dom_ArgToInt32(context, stack, 0, &code)) return 0;
  Dom_ThrowDomException(context, code);
  return 0;
}
int32_t Finite(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  // Both start at -1, so a conversion that reported success without writing them would print "-1
  // -1", which no case expects.
  double d = -1;
  int32_t finite = -1;
  if (!Dom_ArgToFiniteDouble(context, stack, 0, &d, &finite)) return 0;
  char text[64];
  const int n = snprintf(text, sizeof text, "%g %d", d, finite);
  Js_ReturnNewString(context, text, n);
  return 0;
}
int32_t Int32(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  int32_t i = 0;
  if (!Dom_ArgToInt32(context, stack, 0, &i)) return 0;
  Js_ReturnInt(context, i);
  return 0;
}
int32_t Box(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  // Six different values in the order x, y, screenX, screenY, width, height, so that two swapped
  // fields show up in the printed line.
  const DomBox box{1, 2, 3, 4, 50, 60};
  const JsObjectHandle object = Dom_NewBoxObject(context, Host_ContextWindow(context), &box);
  if (!object) return 0;
  JsValue v;
  Js_MakeObjectValue(&v, context->runtime, object);
  Js_ReturnValue(context, &v);
  return 0;
}
// The number after each name is its length and has to change with it. The name is also the
// property under which ServiceHost puts the function on the window.
const JsCtorSpec RAISE = {"raise", 5, 0, "raise", Raise, 1, 0};
const JsCtorSpec FINITE = {"finite", 6, 0, "finite", Finite, 1, 0};
const JsCtorSpec INT32 = {"int32", 5, 0, "int32", Int32, 1, 0};
const JsCtorSpec BOX = {"box", 3, 0, "box", Box, 0, 0};

// A DomHost with one document and a context of its own for calling the engine from outside a
// script. This destructor runs before DomHost's, so the context is gone before the stores are
// freed and the heap is compared with its starting size.
struct ServiceHost : DomHost {
  DocScriptHost* store;
  ScriptHostEntry* entry;
  JsContext* context;
  ServiceHost() {
    store = NewStore("http://a.example/");
    entry = Entry(store);
    context = Js_CreateContext(entry->environment);
    EXPECT_EQ(Js_InitContextStack(context), 1);
    for (const JsCtorSpec* spec : {&RAISE, &FINITE, &INT32, &BOX}) {
      const JsObjectHandle f = Js_NewFunction(context, entry->environment->holder, JS_LEVEL_LIBRARY, 0, 0, spec, 0);
      JsValue v;
      Js_MakeObjectValue(&v, Host_Runtime(table), f);
      EXPECT_EQ(Js_PutNamedProperty(context, Global(), spec->name, &v, 0), 1);
      // The constructor's own reference is given up only after the put, when the global's property
      // holds the function.
      Js_AddObjectRef(Host_Runtime(table), f, -1);
    }
  }
  ~ServiceHost() { Js_DestroyContext(context); }
  JsObjectHandle Global() { return static_cast<JsObjectHandle>(entry->environment->globalObject); }
};

// One script raises the codes 0 to 18 in turn, and the expected lines are built from the row
// table. A code without a row must still be thrown as an Error, with empty name and message: for
// code c the line is "log: c|||true".
TEST(DomExceptions, EveryRowAsScriptCatchesIt) {
  ServiceHost h;
  std::string expected;
  for (int32_t code = 0; code <= 18; code++) {
    const DomExceptionRow* row = Dom_DomExceptionRow(code);
    expected += "log: " + std::to_string(code) + "|" + (row ? row->name : "") + "|" + (row ? row->message : "") +
                "|true\n";
  }
  EXPECT_EQ(h.Run(h.store, "for (var c = 0; c <= 18; c++) try { raise(c); print('not thrown'); } catch (e) {"
                           "  print(e.code + '|' + e.name + '|' + e.message + '|' + (e instanceof Error)); }"),
            expected);
  // The loop's expectation comes from the table itself and would agree with a wrong row, so these
  // fields are compared with literal text.
  EXPECT_STREQ(Dom_DomExceptionRow(3)->name, "HIERARCHY_REQUEST_ERR");
  EXPECT_STREQ(Dom_DomExceptionRow(3)->message, "A node was inserted at an invalid position.");
  EXPECT_STREQ(Dom_DomExceptionRow(17)->name, "TYPE_MISMATCH_ERR");
  // The three properties are writable, and an uncaught one ends the script as an Error.
  EXPECT_EQ(h.Run(h.store, "try { raise(8); } catch (e) { e.code = 1; e.name = 'n'; e.message = 'm';"
                           "  print(e.code, e.name, e.message); } raise(9);"),
            "log: 1 n m\nerror: NOT_SUPPORTED_ERR: The operator is not supported.\n");
}

TEST(DomExceptions, ArgumentConversions) {
  ServiceHost h;
  // For finite the second number is the flag: null converts to a real 0 ("0 1"), while a missing
  // argument and the infinities give 0 with the flag down ("0 0"). int32 cuts toward zero and
  // wraps modulo 2^32: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 is 2^31 and gives
  // -2147483648.
  const struct {
    const char* call;
    const char* log;
  } cases[] = {
      {"finite(Infinity)", "0 0"},       {"finite(-Infinity)", "0 0"},     {"finite(NaN)", "0 0"},
      {"finite('2.5')", "2.5 1"},        {"finite(' 17 ')", "17 1"},       {"finite('x')", "0 0"},
      {"finite()", "0 0"},               {"finite(null)", "0 1"},          {"finite(-0.25)", "-0.25 1"},
      {"finite({valueOf: function() { return 3; }})", "3 1"},
      {"int32(4294967297)", "1"},        {"int32('-7.9')", "-7"},          {"int32(NaN)", "0"},
      {"int32(Infinity)", "0"},          {"int32(2147483648)", "-2147483648"},
  };
  // The cases share one document; Run empties the log each time, so a failing case does not spoil
  // the next one's comparison.
  for (const auto& c : cases)
    EXPECT_EQ(h.Run(h.store, std::string("print(") + c.call + ")"), std::string("log: ") + c.log + "\n") << c.call;
  // A conversion that throws leaves the method at once.
  EXPECT_EQ(h.Run(h.store, "try { finite({valueOf: function() { throw 'v'; }}); print('no'); } catch (e) { print(e); }"),
            "log: v\n");
}

// The writes and the delete must be dropped silently: an exception would end the script before its
// print and leave an error line instead.
TEST(DomExceptions, BoxObjectIgnoresWrites) {
  ServiceHost h;
  EXPECT_EQ(h.Run(h.store, "var b = box(); b.x = 9; b.width = 'w'; delete b.y;"
                           "print(b.x, b.y, b.screenX, b.screenY, b.width, b.height)"),
            "log: 1 2 3 4 50 60\n");
}

TEST(DomExceptions, WindowContextsAndTheDeadlineArmedOnce) {
  ServiceHost h;
  JsRuntime* runtime = Host_Runtime(h.table);
  EXPECT_EQ(h.Run(h.store, "var got = ''; function f(a, b) { got = (this == window) + ' ' + a + ' ' + b + ' ' + arguments.length; }"),
            "");
  JsValue f;
  ASSERT_EQ(Js_GetNamedProperty(h.context, h.Global(), "f", &f), 1);
  JsValue values[3];
  Js_SetInt(&values[0], 1);
  Js_SetInt(&values[1], 2);
  Js_SetInt(&values[2], 3);
  // Cleared first, so that the arming below has to set the flag itself, whatever the script above
  // left behind.
  runtime->flags &= ~JS_RT_COLLECT_SCHEDULED;
  runtime->collectionDelay = 5000;
  // With 1 as the last argument the function does not see the first value: of 1, 2, 3 it gets a =
  // 2 and b = 3, and arguments.length is 2.
  JsContext* call = Host_StartFunctionCall(&h.entry->window, f.w2, values, 3, 1);
  ASSERT_NE(call, nullptr);
  EXPECT_GE(Js_RunContext(call, 1000), 0);
  const uint32_t start = Js_GetTicks();
  // No line of this test destroys the started contexts or touches one again after it was passed to
  // this call.
  Host_ArmScriptDeadline(call);
  EXPECT_NE(runtime->flags & JS_RT_COLLECT_SCHEDULED, 0u);
  const uint32_t deadline = runtime->collectionDeadline;
  // The signed difference stays right when the tick counter wraps: from a start of 4294967295 a
  // deadline of 4999 is still 5000 ahead.
  EXPECT_GE(static_cast<int32_t>(deadline - start), 5000);
  JsString text = Js_NewStringFromCStr("got += ' code';");
  JsContext* code = Host_StartCodeString(&h.entry->window, text);
  // The test's reference goes before the code runs, so the run cannot lean on it.
  Js_AddStringRef(text, -1);
  ASSERT_NE(code, nullptr);
  EXPECT_GE(Js_RunContext(code, 1000), 0);
  Host_ArmScriptDeadline(code);
  EXPECT_EQ(runtime->collectionDeadline, deadline);  // counted from the first end
  EXPECT_EQ(h.Run(h.store, "print(got)"), "log: true 2 3 2 code\n");
  // Not a function: nothing is left behind.
  EXPECT_EQ(Host_StartFunctionCall(&h.entry->window, 0, values, 3, 0), nullptr);
  // A negative delay arms nothing.
  runtime->flags &= ~JS_RT_COLLECT_SCHEDULED;
  runtime->collectionDelay = -1;
  Host_ArmScriptDeadline(Host_StartFunctionCall(&h.entry->window, f.w2, values, 0, 0));
  EXPECT_EQ(runtime->flags & JS_RT_COLLECT_SCHEDULED, 0u);
  // The runtime goes into teardown with the 5000 used above, not with the delay it had at the
  // start.
  runtime->collectionDelay = 5000;
}

}  // namespace
