// Raising errors: the message templates, kind names, prototypes found through the global
// constructors, and a second raise while one is pending.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "script/js_compile.h"
#include "script/js_string.h"
#include "script/tests/engine_support.h"
#include "script/tests/value_notation.h"

namespace {

TEST(Errors, MessageTemplates) {
  TestEngine e;
  Atom f = e.Name("f");
  JsValue five = Val("i5");
  struct Case {
    std::function<int32_t()> raise;
    const char* message;
  };
  const Case cases[] = {
      {[&] { return Js_ThrowNotFunction(e.context, f, &five); }, "f is not a function."},
      {[&] { return Js_ThrowNotFunction(e.context, nullptr, &five); }, "number is not a function."},
      {[&] { return Js_ThrowNotConstructor(e.context, nullptr, &five); }, "number is not a constructor."},
      {[&] { return Js_ThrowNotObject(e.context, "undefined"); }, "undefined cannot be converted to an object."},
      {[&] { return Js_ThrowBadThis(e.context, "Date"); }, "Date is used with an inappropriate method."},
      {[&] { return Js_ThrowInstanceofNotObject(e.context, "x"); },
       "Right operand x of the 'instanceof' operator is not an object."},
      {[&] { return Js_ThrowApplyNotArray(e.context); }, "Second argument of 'apply' is not an Array object."},
      {[&] { return Js_ThrowBadArrayLength(e.context); }, "Array length is invalid."},
      {[&] { return Js_ThrowArgRange(e.context, 2); }, "Argument 2 is out of range."},
      {[&] { return Js_ThrowBadUri(e.context); }, "URI string is invalid."},
      {[&] { return Js_ThrowErrorMsg(e.context, 0, "100%% %d%s", 7); }, "100% 7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.raise(), 1) << c.message;
    EXPECT_EQ(e.context->state, JS_STATE_EXCEPTION);
    EXPECT_EQ(e.context->flags & JS_CTX_EXCEPTION, JS_CTX_EXCEPTION);
    EXPECT_EQ(e.ThrownMessage(), c.message);
    EXPECT_STREQ(Js_GetClassName(&e.runtime, e.context->result.w2), "Error");
    e.ClearThrown();
  }
  int32_t line = -1;
  EXPECT_EQ(Js_ThrowBadAssignTarget(e.context), 1);
  EXPECT_EQ(e.ThrownMessage(&line), "Assignment operator appears at an invalid position.");
  EXPECT_EQ(line, 0);
  e.ClearThrown();
  // Without a template there is no own message.
  EXPECT_EQ(Js_ThrowError(e.context, JS_ERROR_RANGE), 1);
  JsValue v;
  EXPECT_EQ(Js_GetOwnProperty(e.context, e.context->result.w2, e.Name("message"), 0, &v), 0);
  e.ClearThrown();
}

TEST(Errors, KindNames) {
  struct Case {
    int32_t kind;
    const char* name;
    int32_t length;
  } cases[] = {{0, "Error", 5},       {1, "EvalError", 9}, {2, "RangeError", 10}, {3, "ReferenceError", 14},
               {4, "SyntaxError", 11}, {5, "TypeError", 9}, {6, "URIError", 8},    {7, nullptr, 0},
               {-1, nullptr, 0}};
  for (const Case& c : cases) {
    const char* text = "unset";
    EXPECT_EQ(Js_GetErrorKindName(c.kind, &text), c.length);
    if (c.name) {
      EXPECT_STREQ(text, c.name);
    } else {
      EXPECT_EQ(text, nullptr);
    }
  }
}

TEST(Errors, PrototypeComesFromTheGlobalConstructorAndASecondRaiseIsIgnored) {
  TestEngine e;
  JsObjectHandle ctor = e.NewObject(), proto = e.NewObject();
  ASSERT_EQ(e.Put(ctor, "prototype", e.ObjectValue(proto)), 1);
  ASSERT_EQ(e.Put(e.global, "TypeError", e.ObjectValue(ctor)), 1);
  EXPECT_EQ(Js_ThrowNotObject(e.context, "object"), 1);
  JsObjectHandle first = e.context->result.w2;
  EXPECT_EQ(Js_GetObjectProto(&e.runtime, first), proto);
  // Pending: the next raise changes nothing.
  EXPECT_EQ(Js_ThrowError(e.context, JS_ERROR_URI), 0);
  EXPECT_EQ(e.context->result.w2, first);
  e.ClearThrown();
  // No constructor of that kind: no prototype, the message still stands.
  EXPECT_EQ(Js_ThrowBadUri(e.context), 1);
  EXPECT_EQ(Js_GetObjectProto(&e.runtime, e.context->result.w2), 0);
  EXPECT_EQ(e.ThrownMessage(), "URI string is invalid.");
  e.ClearThrown();
  // A fatal state swallows raises too.
  Js_SetErrorState(e.context);
  EXPECT_EQ(Js_ThrowError(e.context, 0), 0);
  EXPECT_EQ(e.context->result.tag, JS_TAG_UNDEFINED);
  e.ClearThrown();
  // A syntax error carries its line.
  JsString m = Js_NewString("oops", 4);
  JsSyntaxErrorInfo info = {m, 12};
  int32_t line = 0;
  EXPECT_EQ(Js_ThrowSyntaxError(e.context, &info), 1);
  EXPECT_EQ(e.ThrownMessage(&line), "oops");
  EXPECT_EQ(line, 12);
  Js_AddStringRef(m, -1);
  e.ClearThrown();
  for (JsObjectHandle h : {ctor, proto}) Js_AddObjectRef(&e.runtime, h, -1);
}

// A refused compile's error keeps whole the words of its entries (a string's handle, a double whose
// sign and exponent lie in the word's top bytes), and the collection after it is dropped frees them.
TEST(Errors, RefusedCompileThrowsAnErrorWhoseEntriesACollectionFrees) {
  TestEngine e;
  const char text[] = "throw\n1";  // no line break may follow throw
  EXPECT_EQ(Jsc_Compile(e.context, nullptr, 0, text, (int32_t)sizeof text - 1, 1, 0, 0), nullptr);
  ASSERT_EQ(e.context->result.tag, JS_TAG_OBJECT);
  const JsObjectHandle error = e.context->result.w2;
  JsValue far = Js_DoubleValue(-1.5e300), back;
  ASSERT_EQ(e.Put(error, "far", far), 1);
  ASSERT_EQ(Js_GetNamedProperty(e.context, error, "far", &back), 1);
  EXPECT_EQ(back.tag, JS_TAG_DOUBLE);
  EXPECT_EQ(back.w2, far.w2);
  EXPECT_EQ(e.ThrownMessage(), "This is an unexpected symbol. 1");
  e.ClearThrown();
  Host_CollectGarbage(&e.runtime, JS_LEVEL_LIBRARY);
  EXPECT_FALSE(e.Alive(error));
}

}  // namespace
