// What an embedding's native functions use of the built-ins: a Date made from fields, and text run
// as eval in the native's calling frame with its value as the native's result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "script/js_engine_seams.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/jsb_date.h"
#include "script/jsb_eval.h"
#include "script/tests/jsb_script_run.h"

namespace {

struct ZoneScope {
  explicit ZoneScope(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    unsetenv("TZ");
    tzset();
  }
};

// makeDate(y, m, d, h, min, s, ms, utc): a Date of those fields.
int32_t MakeDate(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack* stack) {
  int32_t f[8] = {};
  for (int32_t i = 0; i < 8 && i < stack->top - stack->base; i++) {
    JsValue v;
    Js_GetArg(stack, i, &v);
    f[i] = v.tag == JS_TAG_INT ? (int32_t)v.w1 : 0;
  }
  TimeFields fields = {};
  fields.year = f[0];
  fields.month = f[1];
  fields.day = f[2];
  fields.hour = f[3];
  fields.minute = f[4];
  fields.second = f[5];
  fields.millisecond = f[6];
  JsObjectHandle date = Jsb_NewDateFromFields(context, Jsb_FunctionHolder(context, function), &fields, f[7]);
  if (date == 0) return 0;
  Js_ReturnObject(context, date);
  Js_AddObjectRef(context->runtime, date, -1);
  return 0;
}

// evalHere(text): the text's value, run in the caller's frame.
int32_t EvalHere(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack* stack) {
  JsString s = Js_ArgToString(context, stack, 0);
  if (s == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(Js_GetStringChars(s)), (size_t)Js_GetStringLength(s));
  Jsb_EvalTextInCaller(context, function, text.c_str(), (int32_t)text.size());
  return 0;
}

const JsCtorSpec MAKE_DATE = {"makeDate", 8, JS_ATTR_DONTENUM, "makeDate", MakeDate, 8, 0};
const JsCtorSpec EVAL_HERE = {"evalHere", 8, JS_ATTR_DONTENUM, "evalHere", EvalHere, 1, 0};

struct EmbeddingRun : ScriptRun {
  EmbeddingRun() {
    for (const JsCtorSpec* spec : {&MAKE_DATE, &EVAL_HERE}) {
      JsObjectHandle f = Js_NewFunction(context, env->holder, JS_LEVEL_SCRIPT, 0, 0, spec, 0);
      JsValue v;
      Js_MakeObjectValue(&v, &runtime, f);
      EXPECT_EQ(Js_PutNamedProperty(context, global, spec->name, &v, JS_ATTR_DONTENUM), 1);
      Js_AddObjectRef(&runtime, f, -1);
    }
  }
};

TEST(EmbeddingBuiltins, DateFromFields) {
  ZoneScope zone("XST-2");  // two hours east of UTC
  EmbeddingRun e;
  const ScriptCase cases[] = {
      {"var d = makeDate(2001, 1, 3, 4, 5, 6, 789, 0); out = (d instanceof Date) + ' ' + d.getFullYear() + '-' + "
       "d.getMonth() + '-' + d.getDate() + ' ' + d.getHours() + ':' + d.getMinutes() + ':' + d.getSeconds() + '.' + "
       "d.getMilliseconds() + ' ' + d.getUTCHours();",
       "true 2001-1-3 4:5:6.789 2"},
      {"out = makeDate(2001, 1, 3, 4, 0, 0, 0, 1).getUTCHours() + ' ' + makeDate(2001, 1, 3, 4, 0, 0, 0, 1).getHours();",
       "4 6"},
      // Fields out of their ranges give an invalid date, never a carried one.
      {"out = [makeDate(2001, 3, 31, 0, 0, 0, 0, 0), makeDate(2001, 12, 1, 0, 0, 0, 0, 0), makeDate(2001, 0, 0, 0, 0, "
       "0, 0, 0), makeDate(2001, 0, 1, 24, 0, 0, 0, 0), makeDate(2001, 0, 1, 0, 0, 0, 1000, 0), makeDate(300000, 0, 1, "
       "0, 0, 0, 0, 0)]; for (var i = 0; i < out.length; i++) out[i] = out[i].getTime(); out = out.join();",
       "NaN,NaN,NaN,NaN,NaN,NaN"},
      {"out = makeDate(2000, 1, 29, 0, 0, 0, 0, 1).getTime();", "951782400000"},
  };
  RunCases(e, cases, sizeof cases / sizeof cases[0]);
}

TEST(EmbeddingBuiltins, EvalTextInCaller) {
  EmbeddingRun e;
  const ScriptCase cases[] = {
      {"out = evalHere('1 + 2') + evalHere('\"x\"');", "3x"},
      // The caller's variables and this object.
      {"function f(a) { var b = 4; return evalHere('a * b'); } out = f(5);", "20"},
      {"var o = {k: 7, g: function () { return evalHere('this.k'); }}; out = o.g();", "7"},
      // Declarations stay in the caller's variables.
      {"function h() { evalHere('var z = 9'); return z; } out = h();", "9"},
      {"out = typeof evalHere('');", "undefined"},
      {"try { evalHere('1 +'); out = 'no'; } catch (err) { out = err.name; }", "SyntaxError"},
      {"try { evalHere('throw 5'); out = 'no'; } catch (err) { out = err; }", "5"},
  };
  RunCases(e, cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
