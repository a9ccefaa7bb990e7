// What an embedding's native functions use of the built-ins: a Date made from fields, text run as
// eval in the native's calling frame with its value as the native's result, and host objects whose
// property writes finish later.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "script/js_engine_seams.h"
#include "script/js_error.h"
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

// dateAt(day, ms): a Date of the stamp {day number, milliseconds into the day}.
int32_t DateAt(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack* stack) {
  JsValue day, ms;
  Js_GetArg(stack, 0, &day);
  Js_GetArg(stack, 1, &ms);
  const TimeStamp stamp = {(int32_t)day.w1, (int32_t)ms.w1};
  JsObjectHandle date = Js_NewDateObject(context, Jsb_FunctionHolder(context, function), JS_LEVEL_SCRIPT, &stamp);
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
const JsCtorSpec DATE_AT = {"dateAt", 6, JS_ATTR_DONTENUM, "dateAt", DateAt, 2, 0};

struct EmbeddingRun : ScriptRun {
  EmbeddingRun() {
    for (const JsCtorSpec* spec : {&MAKE_DATE, &EVAL_HERE, &DATE_AT}) {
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
      // From a stamp: the day number and the milliseconds into it; past the Date range, invalid.
      {"var d = dateAt(11016, 3600001); out = (d instanceof Date) + ' ' + d.getTime() + ' ' + d.getUTCFullYear() + ' ' +"
       " dateAt(-1, 0).getTime() + ' ' + dateAt(100000000, 0).getTime() + ' ' + dateAt(100000000, 1).getTime();",
       "true 951786000001 2000 -86400000 8640000000000000 NaN"},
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

// A host object whose put hook answers "not yet" a given number of times before it stores the
// value (or raises its error), counting every time it is asked.
struct HostWrites {
  int32_t pendingAnswers = 0;  // answers of JS_PUT_PENDING still to give, for each write
  int32_t perWrite = 0;        // what pendingAnswers starts at for every new write
  bool refuse = false;         // finish the write with an error
  int32_t asked = 0;           // put hook calls
  int32_t nativeRuns = 0;      // runs of assign()
};
HostWrites g_writes;

const char* HostClassName(JsRuntime*, JsObjectHandle) { return "Host"; }

int32_t HostPut(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value, uint32_t attributes) {
  g_writes.asked++;
  if (g_writes.pendingAnswers > 0) {
    g_writes.pendingAnswers--;
    return JS_PUT_PENDING;
  }
  g_writes.pendingAnswers = g_writes.perWrite;  // the next write waits as long
  if (g_writes.refuse) {
    Js_ThrowErrorMsg(context, JS_ERROR_GENERIC, "write refused", 0);
    return 1;
  }
  return Js_DefaultPutProperty(context, object, atom, value, attributes);
}

constexpr JsClassHooks HostClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_OBJECT, HostClassName);
  h.putProperty = HostPut;
  return h;
}
constinit const JsClassHooks kHostClass = HostClass();

// assign(object, name, value): Js_AssignProperty from a native; its answer, once finished.
int32_t Assign(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  g_writes.nativeRuns++;
  JsValue target, value;
  Js_GetArg(stack, 0, &target);
  Js_GetArg(stack, 2, &value);
  JsString name = Js_ArgToString(context, stack, 1);
  if (name == 0 || target.tag != JS_TAG_OBJECT) return 0;
  const std::string text(reinterpret_cast<const char*>(Js_GetStringChars(name)), (size_t)Js_GetStringLength(name));
  const int32_t r = Js_AssignNamedProperty(context, target.w2, text.c_str(), &value);
  if (r == JS_PUT_PENDING) return 0;  // run again once the write has finished
  // A second write of the same run: stores as usual once the first is done.
  Js_ReturnInt(context, r);
  return 0;
}
// assignTwice(object, value): two writes of one native, x then y, each of which may wait.
int32_t AssignTwice(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  g_writes.nativeRuns++;
  JsValue target, value;
  Js_GetArg(stack, 0, &target);
  Js_GetArg(stack, 1, &value);
  if (target.tag != JS_TAG_OBJECT) return 0;
  if (Js_AssignNamedProperty(context, target.w2, "x", &value) == JS_PUT_PENDING) return 0;
  if (Js_AssignNamedProperty(context, target.w2, "y", &value) == JS_PUT_PENDING) return 0;
  Js_ReturnUndefined(context);
  return 0;
}

const JsCtorSpec ASSIGN = {"assign", 6, JS_ATTR_DONTENUM, "assign", Assign, 3, 0};
const JsCtorSpec ASSIGN_TWICE = {"assignTwice", 11, JS_ATTR_DONTENUM, "assignTwice", AssignTwice, 2, 0};

struct HostWriteRun : ScriptRun {
  HostWriteRun() {
    g_writes = HostWrites{};
    for (const JsCtorSpec* spec : {&ASSIGN, &ASSIGN_TWICE}) {
      JsObjectHandle f = Js_NewFunction(context, env->holder, JS_LEVEL_SCRIPT, 0, 0, spec, 0);
      JsValue v;
      Js_MakeObjectValue(&v, &runtime, f);
      EXPECT_EQ(Js_PutNamedProperty(context, global, spec->name, &v, JS_ATTR_DONTENUM), 1);
      Js_AddObjectRef(&runtime, f, -1);
    }
    JsObjectHandle host = Js_NewObject(context, JS_LEVEL_SCRIPT);
    Js_SetObjectClass(&runtime, host, &kHostClass);
    JsValue v;
    Js_MakeObjectValue(&v, &runtime, host);
    EXPECT_EQ(Js_PutNamedProperty(context, global, "host", &v, JS_ATTR_DONTENUM), 1);
    Js_AddObjectRef(&runtime, host, -1);
  }
  // Every write waits `pending` times before it finishes.
  void Wait(int32_t pending, bool refuse = false) {
    g_writes.perWrite = g_writes.pendingAnswers = pending;
    g_writes.refuse = refuse;
    g_writes.asked = g_writes.nativeRuns = 0;
  }
};

TEST(EmbeddingHostWrites, AWriteThatWaitsFinishesOnceBeforeTheScriptGoesOn) {
  HostWriteRun e;
  // A script's own assignment: the hook is asked three times, the script sees the value after it.
  e.Wait(2);
  EXPECT_EQ(e.Run("var r = (host.x = 5); out = host.x + ' ' + r;"), "5 5");
  EXPECT_EQ(g_writes.asked, 3);
  EXPECT_GE(e.slices, 2);  // suspended at each "not yet"
  // Compound assignments and increments go the same way.
  e.Wait(1);
  EXPECT_EQ(e.Run("host.n = 1; host.n += 2; var old = host.n++; out = old + ' ' + host.n;"), "3 4");
  EXPECT_EQ(g_writes.asked, 6);
  // A for-in loop variable that is a host property.
  e.Wait(1);
  EXPECT_EQ(e.Run("var k = 0; for (host.v in {a: 1, b: 2}) k++; out = k + host.v;"), "2b");
  EXPECT_EQ(g_writes.asked, 4);
  // A native's Js_AssignProperty: the native runs again after the write and is answered done.
  e.Wait(2);
  EXPECT_EQ(e.Run("var a = assign(host, 'y', 'seven'); out = a + ' ' + host.y;"), "1 seven");
  EXPECT_EQ(g_writes.asked, 3);
  EXPECT_EQ(g_writes.nativeRuns, 2);
  // Two waiting writes in one native: each finishes once.
  e.Wait(1);
  EXPECT_EQ(e.Run("assignTwice(host, 9); out = host.x + ' ' + host.y;"), "9 9");
  EXPECT_EQ(g_writes.asked, 4);
  EXPECT_EQ(g_writes.nativeRuns, 3);
  // A write that does not wait leaves the native one run.
  e.Wait(0);
  EXPECT_EQ(e.Run("out = assign(host, 'z', 1) + ' ' + host.z;"), "1 1");
  EXPECT_EQ(g_writes.asked, 1);
  EXPECT_EQ(g_writes.nativeRuns, 1);
}

TEST(EmbeddingHostWrites, TheHooksErrorIsRaisedOnceWhereTheWriteWasAsked) {
  HostWriteRun e;
  const ScriptCase cases[] = {
      {"try { host.x = 1; out = 'no'; } catch (err) { out = err.message + ' ' + (host.x === undefined); }",
       "write refused true"},
      {"try { assign(host, 'x', 1); out = 'no'; } catch (err) { out = err.message; }", "write refused"},
      {"var k = 0; try { for (host.v in {a: 1, b: 2}) k++; } catch (err) { out = err.message + ' ' + k; }",
       "write refused 0"},
  };
  for (const ScriptCase& c : cases) {
    e.Wait(2, true);
    EXPECT_EQ(e.Run(c.script), c.expected) << c.script;
    EXPECT_EQ(g_writes.asked, 3) << c.script;
    EXPECT_LE(g_writes.nativeRuns, 1) << c.script;
  }
  // A write asked outside any script run records nothing: the caller asks again itself.
  e.Wait(1);
  JsValue one = {JS_TAG_INT, 1, 0, 0};
  JsValue host;
  ASSERT_EQ(Js_GetNamedProperty(e.context, e.global, "host", &host), 1);
  EXPECT_EQ(Js_AssignNamedProperty(e.context, host.w2, "w", &one), JS_PUT_PENDING);
  EXPECT_EQ(e.context->flags & JS_CTX_PENDING_WRITE, 0u);
  EXPECT_EQ(Js_AssignNamedProperty(e.context, host.w2, "w", &one), 1);
  EXPECT_EQ(e.Run("out = host.w;"), "1");
}

}  // namespace
