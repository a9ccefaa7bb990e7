// The engine fixture.
#include "script/tests/engine_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "script/js_function.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/tests/precompiled_writer.h"
#include "script/tests/value_notation.h"

// ---- Fixture ----

int32_t Engine_FreeBytes() {
  int32_t total = 0;
  Mem_GetFreeStats(&total, nullptr);
  return total;
}

TestEngine::TestEngine(uint32_t envFlags) {
  Mem_SetDebugMoveAll(1);
  Js_SetTickSource(FakeClock_Read);
  FakeClock_Set(1000);
  FakeClock_SetStep(0);
  // The baseline is taken before the runtime allocates anything, because the destructor compares
  // against it after the runtime is gone.
  freeBefore = Engine_FreeBytes();
  EXPECT_EQ(Js_InitRuntime(&runtime, 0), 1);
  env = JsEnvironment{};
  env.runtime = &runtime;
  env.charset = 35;
  env.flags = envFlags;
  holder = Js_NewObjectRaw(&runtime, &env, JS_LEVEL_PERMANENT);
  global = Js_NewObjectRaw(&runtime, &env, JS_LEVEL_PERMANENT);
  objectProto = Js_NewObjectRaw(&runtime, &env, JS_LEVEL_PERMANENT);
  for (JsObjectHandle o : {holder, global, objectProto}) Js_SetObjectClass(&runtime, o, &Js_ObjectClass);
  // The holder carries the address of env, a member of this fixture, so the fixture must stay at
  // the same address while the runtime lives.
  JsValue carried = {JS_TAG_ENVIRONMENT, (intptr_t)&env, 0, 0};
  Js_SetObjectValue(&runtime, holder, &carried);
  // Objects are wired by hand: global inherits from objectProto, and the same object fills
  // prototype slot 0 of the environment.
  Js_SetObjectProto(&runtime, global, objectProto);
  env.holder = holder;
  env.globalObject = global;
  env.prototypes[0] = objectProto;
  context = Js_CreateContext(&env);
  EXPECT_NE(context, nullptr);
  EXPECT_EQ(Js_InitContextStack(context), 1);
}

TestEngine::~TestEngine() {
  // Both debug switches are global and a test may have left them on, so they go off before the
  // teardown does its own work.
  Js_SetDebugCollectEveryAlloc(0);
  Mem_SetDebugFailAt(0, 0);
  // The atoms interned by Name are given back before the heap and free-byte checks, which would
  // otherwise count them as left behind.
  for (Atom a : names) Atom_Release(a);
  Js_DestroyRuntime(&runtime);
  EXPECT_EQ(runtime.heap.objectCount, 0);
  const char* reason = nullptr;
  EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
  EXPECT_EQ(Engine_FreeBytes(), freeBefore) << "the engine left blocks behind";
  Js_SetTickSource(nullptr);
}

JsObjectHandle TestEngine::NewObject(int32_t level, const JsClassHooks* hooks) {
  JsObjectHandle o = Js_NewObject(context, level);
  // A failed creation returns 0 and skips the class, so tests that make allocation fail can use
  // this helper.
  if (o) Js_SetObjectClass(&runtime, o, hooks);
  return o;
}

JsValue TestEngine::ObjectValue(JsObjectHandle object) {
  JsValue v;
  Js_MakeObjectValue(&v, &runtime, object);
  return v;
}

Atom TestEngine::Name(const char* text) {
  Atom a = Atom_InternCStr(text);
  // Every call records its atom, even for a repeated text, so that each intern is matched by one
  // release in the destructor.
  names.push_back(a);
  return a;
}

int32_t TestEngine::Put(JsObjectHandle object, const char* name, const JsValue& value, uint32_t attributes) {
  return Js_PutProperty(context, object, Name(name), &value, attributes);
}

int32_t TestEngine::PutInt(JsObjectHandle object, const char* name, int32_t v, uint32_t attributes) {
  JsValue value;
  Js_SetInt(&value, v);
  return Put(object, name, value, attributes);
}

std::string TestEngine::Get(JsObjectHandle object, const char* name) {
  JsValue v;
  // The result is text for easy comparison: "absent" when the lookup fails, "object" for any
  // object, otherwise the notation of Show.
  if (!Js_LookupProperty(context, object, Name(name), 0, &v)) return "absent";
  if (v.tag == JS_TAG_OBJECT) return "object";
  return Show(v);
}

bool TestEngine::Alive(JsObjectHandle object) {
  // Walks the heap's own list from the head towards older objects and compares handles. The handle
  // asked about is never followed, so it may belong to an object that was already collected.
  for (ArenaHandle n = runtime.heap.objects.head; n; n = Js_ObjectRecord(&runtime, n)->olderObject)
    if ((JsObjectHandle)n == object) return true;
  return false;
}

std::string TestEngine::ThrownMessage(int32_t* lineNumber) {
  // Anything but a pending exception with an object as its value gives an empty string.
  // *lineNumber is written only when the error has an integer lineNumber, so callers should preset
  // it.
  if (context->state != JS_STATE_EXCEPTION || context->result.tag != JS_TAG_OBJECT) return "";
  JsObjectHandle error = context->result.w2;
  JsValue v;
  std::string message;
  if (Js_GetNamedProperty(context, error, "message", &v) && v.tag == JS_TAG_STRING)
    message.assign((const char*)Js_GetStringChars((JsString)v.w1), (size_t)Js_GetStringLength((JsString)v.w1));
  if (lineNumber && Js_GetNamedProperty(context, error, "lineNumber", &v) && v.tag == JS_TAG_INT)
    *lineNumber = (int32_t)v.w1;
  return message;
}

// Result, state and flags are all reset, so that the same context can be used again after an
// expected exception.
void TestEngine::ClearThrown() {
  Js_ClearResult(context);
  context->state = 0;
  context->flags = 0;
}

// ---- Scripts ----

JsContext* LoopContext(TestEngine& e, int32_t iterations) {
  // Builds a counting loop directly as precompiled code, so no script text is compiled. The
  // iteration count is baked into the code as an operand.
  PrecompiledWriter w;
  w.atoms = {"i"};
  WriterBlock script;
  script.kind = 0;
  script.flags = 0x40;
  script.variables = {0};
  script.code = {Ins(17, {0, 0}), Ins(4, {0}), Ins(81, {1}), Ins(123, {4, 0}),   // i = 0
                 Ins(16, {0, 0}), Ins(4, {iterations}), Ins(76, {0}), Ins(125, {11, 0}),  // i < n
                 Ins(17, {0, 0}), Ins(102, {1}), Ins(123, {4, 0}),                // i++
                 Ins(16, {0, 0}), Ins(130)};
  const std::string data = w.Encode(script);
  // The loop gets a context of its own beside e.context. It is returned with the call prepared but
  // not yet run.
  JsContext* c = Js_CreateContext(&e.env);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(Js_InitContextStack(c), 1);
  JsObjectHandle f = Js_LoadPrecompiledFunction(c, e.holder, JS_LEVEL_SCRIPT, 0, (const uint8_t*)data.data(),
                                                (int32_t)data.size(), 0, 0);
  EXPECT_NE(f, 0);
  EXPECT_EQ(Js_PrepareCall(c, e.global, f), 1);
  // The reference from loading is dropped only after the call has been prepared with the function.
  Js_AddObjectRef(&e.runtime, f, -1);
  return c;
}

// ---- A runtime running scripts ----

namespace {

// Shared by all engines in the process, so the ScriptEngine constructor and each Run clear it.
std::string g_printed;

// print(...): the arguments as strings joined by a space, then a line feed.
int32_t Print(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  const int32_t n = stack->top - stack->base;
  // All arguments are converted before any output is built, so leaving early prints nothing. The
  // second loop relies on this when it reads every slot as a string: print(1, "a") adds "1 a" and
  // a line feed.
  for (int32_t i = 0; i < n; i++)
    if (!Js_ArgToString(context, stack, i)) return 0;  // a conversion is pending, or it failed
  std::string line;
  for (int32_t i = 0; i < n; i++) {
    JsValue v;
    Js_GetArg(stack, i, &v);
    JsString s = (JsString)v.w1;
    if (i) line += ' ';
    line.append((const char*)Js_GetStringChars(s), (size_t)Js_GetStringLength(s));
  }
  g_printed += line + "\n";
  Js_ReturnUndefined(context);
  return 0;
}

const JsCtorSpec PRINT = {"print", 5, 0, "print", Print, 1, 0};

}  // namespace

ScriptEngine::ScriptEngine(std::initializer_list<const JsCtorSpec*> natives, int32_t charset, uint32_t envFlags) {
  Mem_SetDebugMoveAll(1);
  Js_SetTickSource(FakeClock_Read);
  FakeClock_Set(1000);
  // Each clock read advances the time by 1, so scripts see time pass, unlike in TestEngine where
  // it stands still until a test moves it.
  FakeClock_SetStep(1);
  freeBefore = Engine_FreeBytes();
  EXPECT_EQ(Js_InitRuntime(&runtime, 0), 1);
  env = Jsb_NewEnvironment(&runtime, 0);
  env->charset = charset;
  // The flags are added to those the new environment already has, while the charset replaces its
  // value.
  env->flags |= envFlags;
  context = Js_CreateContext(env);
  EXPECT_EQ(Js_InitContextStack(context), 1);
  global = Jsb_InitGlobalObject(env, context);
  EXPECT_NE(global, 0);
  std::vector<const JsCtorSpec*> specs = {&PRINT};
  specs.insert(specs.end(), natives.begin(), natives.end());
  for (const JsCtorSpec* spec : specs) {
    JsObjectHandle f = Js_NewFunction(context, env->holder, JS_LEVEL_SCRIPT, 0, 0, spec, 0);
    JsValue v;
    Js_MakeObjectValue(&v, &runtime, f);
    EXPECT_EQ(Js_PutNamedProperty(context, global, spec->name, &v, JS_ATTR_DONTENUM), 1);
    // The creation reference is dropped once the function is a property of the global object,
    // which from then on keeps it alive.
    Js_AddObjectRef(&runtime, f, -1);
  }
  g_printed.clear();
}

ScriptEngine::~ScriptEngine() {
  Js_SetDebugCollectEveryAlloc(0);
  // Teardown runs against the order of construction: context, environment, then runtime. The leak
  // checks make sense only after all three.
  Js_DestroyContext(context);
  Jsb_ReleaseEnvironment(env);
  Js_DestroyRuntime(&runtime);
  EXPECT_EQ(runtime.heap.objectCount, 0);
  const char* reason = nullptr;
  EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
  EXPECT_EQ(Engine_FreeBytes(), freeBefore) << "the engine left blocks behind";
  // The fake clock outlives this engine, so its step is put back to 0 for the next user.
  FakeClock_SetStep(0);
  Js_SetTickSource(nullptr);
}

std::string ScriptEngine::Text(const JsValue& v) {
  JsString s = Js_ToStringHandle(&v);
  std::string out((const char*)Js_GetStringChars(s), (size_t)Js_GetStringLength(s));
  // The conversion hands over a reference, which is given back only after the bytes have been
  // copied into out.
  Js_AddStringRef(s, -1);
  return out;
}

std::string ScriptEngine::Property(JsObjectHandle o, const char* name) {
  JsValue v;
  Js_GetNamedProperty(context, o, name, &v);
  return v.tag == JS_TAG_UNDEFINED ? "" : Text(v);
}

// Runs the script in slices of the budget; what it printed, then how it ended.
std::string ScriptEngine::Run(const std::string& text, int32_t budget, bool collectEveryAlloc) {
  g_printed.clear();
  // Switched on before the script is started, so compiling is exercised under constant collection
  // as well as running.
  Js_SetDebugCollectEveryAlloc(collectEveryAlloc ? 1 : 0);
  JsContext* c = Js_StartScript(env, text.data(), (int32_t)text.size(), 1, 0, JSC_NO_RETURN, 0);
  std::string end;
  if (!c) {
    end = "compile error";
  } else {
    // Starting r at -2, the answer for a slice that used up its budget, gets the loop going. The
    // cap on n keeps an endless script from hanging the tests.
    int32_t r = -2, n = 0;
    while (r == -2 && n < 1000000) {
      r = Js_RunContext(c, budget);
      n++;
    }
    // Counts the resumptions, not the calls: a script that finishes in its third slice leaves 2,
    // and one that finishes at once leaves 0.
    slices = n - 1;
    if (r == -6) {
      end = "stopped";
    } else if (c->state == JS_STATE_CATCHING) {
      // The thrown value is turned into text while the context still exists, since its result
      // lives there. An error object reads like "uncaught TypeError: message", other values show
      // just their text.
      JsValue thrown = c->result;
      end = thrown.tag == JS_TAG_OBJECT ? "uncaught " + Property(thrown.w2, "name") + ": " + Property(thrown.w2, "message")
                                        : "uncaught " + Text(thrown);
    } else {
      end = "ok";
    }
    Js_DestroyContext(c);
  }
  Js_SetDebugCollectEveryAlloc(0);
  // Output and ending come in one string, so a script that prints a and finishes normally gives
  // "a", a line feed and "ok".
  return g_printed + end;
}
