// The built-in set-up: a real environment and global object, the constructors made on first read,
// the wrapper and Array classes, errors, the Object methods and the global functions, with every
// block moving at each allocation and a collection before each object allocation.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "script/js_engine_seams.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_parse_script.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/tests/engine_support.h"
#include "script/tests/value_notation.h"

namespace {

// Builds a complete engine for one test and runs its native functions without going through
// script. A function is found with ReadObject, its arguments are written as short texts that
// Values turns into engine values, Invoke runs the native body on the context's stack, and Outcome
// turns the result or the raised error into text to compare. The context carries the result
// between these steps, so it has to be read or held before Reset drops it. The destructor doubles
// as a leak check, because it compares object count and free memory with the state before the
// runtime existed.
struct GlobalEngine {
  JsRuntime runtime;
  JsEnvironment* env = nullptr;
  JsContext* context = nullptr;
  JsObjectHandle global = 0;
  int32_t freeBefore = 0;
  // Holds one entry for each reference that Hold took, not one for each object. Reading the same
  // constructor twice enters its handle twice, and the destructor gives back both references.
  std::vector<JsObjectHandle> held;

  // The flags go into the environment before the global object is made, because the set-up decides
  // from them which names exist. With collectEveryAlloc false the blocks still move at each
  // allocation; just the collection before each object allocation is left out.
  explicit GlobalEngine(uint32_t flags = 0, bool collectEveryAlloc = true) {
    Mem_SetDebugMoveAll(1);
    Js_SetTickSource(FakeClock_Read);
    // Measured before the runtime is initialised, so the comparison in the destructor covers the
    // runtime's own blocks as well as those of the environment and context.
    freeBefore = Engine_FreeBytes();
    EXPECT_EQ(Js_InitRuntime(&runtime, 0), 1);
    env = Jsb_NewEnvironment(&runtime, 0);
    env->charset = 35;
    env->flags |= flags;
    context = Js_CreateContext(env);
    EXPECT_EQ(Js_InitContextStack(context), 1);
    // Switched on before the global object is made, so the set-up itself has to keep its
    // half-built objects reachable while collections run.
    Js_SetDebugCollectEveryAlloc(collectEveryAlloc ? 1 : 0);
    global = Jsb_InitGlobalObject(env, context);
    EXPECT_NE(global, 0);
  }
  // The order matters. References, atoms and the last result are given back while the runtime and
  // context still exist, then the context goes before its environment and the environment before
  // the runtime. An object count above zero or a difference in free bytes means that the test, or
  // the engine code it ran, kept something.
  ~GlobalEngine() {
    for (JsObjectHandle o : held) Js_AddObjectRef(&runtime, o, -1);
    for (Atom a : names) Atom_Release(a);
    Js_ClearResult(context);
    Js_SetDebugCollectEveryAlloc(0);
    Js_DestroyContext(context);
    Jsb_ReleaseEnvironment(env);
    Js_DestroyRuntime(&runtime);
    EXPECT_EQ(runtime.heap.objectCount, 0);
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
    EXPECT_EQ(Engine_FreeBytes(), freeBefore) << "the engine left blocks behind";
    Js_SetTickSource(nullptr);
  }

  std::vector<Atom> names;
  // The atom is recorded here and released by the destructor, so a test can write e.Name("x")
  // straight into a call without keeping or releasing it.
  Atom Name(const char* text) {
    Atom a = Atom_InternCStr(text);
    names.push_back(a);
    return a;
  }
  // Adds no reference to what it reads. An object that has to outlive later allocations is read
  // through ReadObject, which passes it to Hold.
  JsValue Read(JsObjectHandle object, const char* name) {
    JsValue v;
    Js_GetNamedProperty(context, object, name, &v);
    return v;
  }
  // Adds a reference that lasts until the destructor. A handle of 0 passes through unrecorded, so
  // the result of a failed creation or lookup can be handed in directly and tested afterwards.
  JsObjectHandle Hold(JsObjectHandle o) {
    if (o) {
      Js_AddObjectRef(&runtime, o, 1);
      held.push_back(o);
    }
    return o;
  }
  JsObjectHandle ReadObject(JsObjectHandle object, const char* name) {
    JsValue v = Read(object, name);
    return v.tag == JS_TAG_OBJECT ? Hold(v.w2) : 0;
  }
  // Objects are shown by class name alone, for example "o:Number", so two objects of one class
  // give the same text. Tests that care about identity compare handles instead.
  std::string Text(const JsValue& v) {
    if (v.tag == JS_TAG_OBJECT) return Tagged("o:", Js_GetClassName(&runtime, v.w2));
    return Show(v);
  }
  std::string ReadText(JsObjectHandle object, const char* name) { return Text(Read(object, name)); }

  // Runs a native function object's body over copies of the values (strings passed in are the
  // caller's) and leaves its result in the context.
  void Invoke(JsObjectHandle function, const std::vector<JsValue>& args, JsObjectHandle self, bool construct) {
    // The function object leads to its table row, and the row holds the native body that is called
    // below. No script call is compiled or run for this.
    const JsCtorSpec* row = Js_GetFunctionRow(&runtime, function);
    JsValueStack stack;
    Js_OpenValueStack(&stack, context->valueBlock, &context->frame.stack);
    for (const JsValue& a : args) {
      // The stack gets a copy with a reference of its own, because the pop at the end releases
      // whatever lies there while the caller still releases the original. Pushing the caller's
      // value directly would release a string twice.
      JsValue copy;
      Js_CopyValue(&a, &copy);
      Js_PushValues(&stack, &copy, 1);
    }
    // The body learns from the frame kind whether it was called or constructed. The old kind is
    // put back after the call, since the frame belongs to the context and is used again by the
    // next one.
    const int32_t kind = context->frame.kind;
    context->frame.kind = construct ? JS_FRAME_CONSTRUCT : JS_FRAME_CALL;
    Js_ClearResult(context);
    context->state = JS_STATE_RUNNING;
    // A receiver of 0 stands for the global object, so functions that do not use their receiver
    // can be called without naming one.
    row->impl(context, self ? self : global, function, &stack);
    context->frame.kind = kind;
    // Pops everything above the base rather than the number of arguments, so values that the body
    // left on the stack are released too. The result is not affected, as it lies in the context.
    Js_PopValues(&stack, stack.top - stack.base);
  }
  // Brings the context back to running after a body has raised or returned. Without it the state
  // of one call would still be there when the next one is examined.
  void Reset() {
    Js_ClearResult(context);
    context->state = JS_STATE_RUNNING;
    context->flags = 0;
  }
  // The result as text, or "throw:Name: message" when the body raised.
  std::string Outcome() {
    std::string out;
    if (context->state == JS_STATE_EXCEPTION) {
      // The error object is reached through the context's result, so its name and message are read
      // before Reset clears that. The substr(2) calls cut the "s:" mark off both texts:
      // "s:RangeError" and "s:Array length is invalid." become "throw:RangeError: Array length is
      // invalid."
      JsObjectHandle error = context->result.w2;
      out = "throw:" + Text(Read(error, "name")).substr(2) + ": " + Text(Read(error, "message")).substr(2);
    } else if (context->state == JS_STATE_ERROR) {
      out = "error-state";
    } else {
      out = Text(context->result);
    }
    Reset();
    return out;
  }
  std::string CallValues(JsObjectHandle function, const std::vector<JsValue>& args, JsObjectHandle self = 0) {
    Invoke(function, args, self, false);
    return Outcome();
  }
  // Arguments in the tables' notation.
  std::vector<JsValue> Values(const std::vector<std::string>& args) {
    std::vector<JsValue> values;
    for (const std::string& a : args) values.push_back(Val(a));
    return values;
  }
  // Gives back what Values created. CallValues does not do this, so its callers keep ownership of
  // the values they pass.
  static void Release(const std::vector<JsValue>& values) {
    for (const JsValue& v : values) Js_ReleaseValue(&v);
  }
  std::string Call(JsObjectHandle function, const std::vector<std::string>& args, JsObjectHandle self = 0,
                   bool construct = false) {
    // The arguments are released before Outcome reads the result. A body that returns one of its
    // own arguments must therefore have given the result a separate reference.
    std::vector<JsValue> values = Values(args);
    Invoke(function, values, self, construct);
    Release(values);
    return Outcome();
  }
  std::string CallGlobal(const char* name, const std::vector<std::string>& args) {
    JsObjectHandle f = ReadObject(global, name);
    // A name that is missing or is no object gives the text "absent", so the table tests report a
    // mismatch with the expected text instead of calling through a handle of 0.
    if (!f) return "absent";
    return Call(f, args);
  }
  // Calls and keeps an object result (for further reads).
  JsObjectHandle CallForObject(JsObjectHandle function, const std::vector<std::string>& args, bool construct,
                               JsObjectHandle self = 0) {
    std::vector<JsValue> values = Values(args);
    Invoke(function, values, self, construct);
    Release(values);
    // The object is held before Reset, because clearing the result drops the context's reference
    // to it. A result that is not an object, such as a raised-nothing primitive, gives 0.
    JsObjectHandle made = context->result.tag == JS_TAG_OBJECT ? Hold(context->result.w2) : 0;
    Reset();
    return made;
  }
};

TEST(GlobalObject, ValuesFunctionsAndConstructorsMadeOnFirstRead) {
  GlobalEngine e;
  EXPECT_EQ(e.ReadText(e.global, "NaN"), "NaN");
  EXPECT_EQ(e.ReadText(e.global, "Infinity"), "+Inf");
  EXPECT_EQ(e.ReadText(e.global, "undefined"), "undef");
  EXPECT_EQ(e.Read(e.global, "window").w2, e.global);
  for (const char* name : {"eval", "parseInt", "parseFloat", "isNaN", "isFinite", "escape", "unescape", "encodeURI",
                           "encodeURIComponent", "decodeURI", "decodeURIComponent", "Object", "Number", "Boolean",
                           "Array", "String", "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError",
                           "TypeError", "URIError"})
    EXPECT_NE(e.ReadObject(e.global, name), 0) << name;
  // A constructor row becomes a function with a prototype of its class, stored in place of the row.
  JsObjectHandle number = e.ReadObject(e.global, "Number");
  // The same handle on a second read shows that the constructor was kept. Building it again from
  // its row would give a different function object.
  EXPECT_EQ(e.ReadObject(e.global, "Number"), number);
  JsObjectHandle proto = e.ReadObject(number, "prototype");
  EXPECT_STREQ(Js_GetClassName(&e.runtime, proto), "Number");
  EXPECT_EQ(e.Read(proto, "constructor").w2, number);
  EXPECT_EQ(Js_GetObjectProto(&e.runtime, proto), e.env->prototypes[JSB_SLOT_OBJECT]);
  JsValue max = e.Read(number, "MAX_VALUE"), min = e.Read(number, "MIN_VALUE");
  // Compared for exact equality: these are the largest finite double and the smallest positive
  // subnormal one, so a rounding slip in the stored constants would show.
  EXPECT_EQ(Js_NumberToDouble(&max), 1.7976931348623157e308);
  EXPECT_EQ(Js_NumberToDouble(&min), 4.9406564584124654e-324);
  EXPECT_EQ(e.ReadText(number, "POSITIVE_INFINITY"), "+Inf");
  // This engine runs without JS_COMPATIBILITY; the Profiles test shows that the flag adds version
  // to Object and Array.
  EXPECT_EQ(e.ReadText(number, "version"), "undef");
  // Global values cannot be deleted; window can be replaced.
  EXPECT_EQ(Js_DeleteProperty(e.context, e.global, e.Name("NaN")), 0);
  // The prototypes of the wrapper classes are cached in the environment on first use.
  EXPECT_EQ(Jsb_GetBuiltinPrototype(e.context, e.env->holder, "Number", 6, JSB_SLOT_NUMBER), proto);
  EXPECT_EQ(e.env->prototypes[JSB_SLOT_NUMBER], proto);
}

// Each block builds its own engine with other flags and tears it down before the next begins. The
// last block repeats a check from the second without the flag, which shows that the code property
// comes from JS_COMPATIBILITY and not from the error classes themselves.
TEST(GlobalObject, Profiles) {
  {
    GlobalEngine e(JS_INTEGER_ONLY);
    for (const char* name : {"Infinity", "eval", "parseFloat", "isFinite", "Math"})
      EXPECT_EQ(e.ReadText(e.global, name), "undef") << name;
    EXPECT_NE(e.ReadObject(e.global, "parseInt"), 0);
    JsObjectHandle number = e.ReadObject(e.global, "Number");
    // Without doubles the limits shrink to the integer range: the largest 32-bit signed value, and
    // 1 as the smallest positive number.
    EXPECT_EQ(e.ReadText(number, "MAX_VALUE"), "i2147483647");
    EXPECT_EQ(e.ReadText(number, "MIN_VALUE"), "i1");
    EXPECT_EQ(e.ReadText(number, "POSITIVE_INFINITY"), "undef");
  }
  {
    GlobalEngine e(JS_COMPATIBILITY);
    EXPECT_EQ(e.ReadText(e.ReadObject(e.global, "Object"), "version"), "s:1.1.1.1");
    EXPECT_EQ(e.ReadText(e.ReadObject(e.global, "Array"), "version"), "s:1.1.1.1");
    JsObjectHandle typeError = e.ReadObject(e.global, "TypeError");
    EXPECT_EQ(e.ReadText(e.ReadObject(typeError, "prototype"), "code"), "i104");
    EXPECT_EQ(e.ReadText(e.ReadObject(e.ReadObject(e.global, "Error"), "prototype"), "code"), "NaN");
    EXPECT_EQ(e.ReadText(e.ReadObject(e.ReadObject(e.global, "URIError"), "prototype"), "code"), "i105");
  }
  {
    GlobalEngine e;
    EXPECT_EQ(e.ReadText(e.ReadObject(e.ReadObject(e.global, "TypeError"), "prototype"), "code"), "undef");
  }
}

TEST(GlobalObject, EnvironmentFlagsFollowTheRuntimeAndReleaseFreesEverything) {
  GlobalEngine e;
  // Bit 1 of the runtime turns into bit 4 of a new environment and bit 8 into bit 16, so both
  // together give 20. The first environment was made earlier and is not examined for them.
  e.runtime.flags |= 1 | 8;
  JsEnvironment* second = Jsb_NewEnvironment(&e.runtime, 7);
  EXPECT_EQ(second->flags, 4u | 16u);
  EXPECT_EQ(second->dollarDigits, 10);
  EXPECT_EQ(e.runtime.environmentCount, 2);
  // Both sets of flags are cleared again before the second global object is made, so the rest of
  // the test runs with the plain profile.
  e.runtime.flags &= ~(1u | 8u);
  second->flags = 0;
  second->charset = 35;
  JsContext* other = Js_CreateContext(second);
  ASSERT_EQ(Js_InitContextStack(other), 1);
  // Counted before the second global object exists. After its context and environment are released
  // and a collection has run, the count has to be back at this number, including the TypeError
  // constructor that the read below brings into being.
  const int32_t before = Js_ObjectCount(&e.runtime);
  ASSERT_NE(Jsb_InitGlobalObject(second, other), 0);
  JsValue v;
  Js_GetNamedProperty(other, second->globalObject, "TypeError", &v);
  EXPECT_GT(Js_ObjectCount(&e.runtime), before);
  Js_DestroyContext(other);
  Jsb_ReleaseEnvironment(second);
  EXPECT_EQ(e.runtime.environmentCount, 1);
  Host_CollectGarbage(&e.runtime, JS_LEVEL_LIBRARY);
  EXPECT_EQ(Js_ObjectCount(&e.runtime), before);
  // The first environment is at the head of the runtime's list again, so the released one has been
  // unlinked.
  EXPECT_EQ(e.runtime.environments, e.env);
}

TEST(Errors, ConstructorsPrototypesAndToString) {
  GlobalEngine e;
  JsObjectHandle error = e.ReadObject(e.global, "Error");
  JsObjectHandle typeError = e.ReadObject(e.global, "TypeError");
  // Called and constructed alike.
  for (bool construct : {false, true}) {
    JsObjectHandle made = e.CallForObject(error, {"s:x"}, construct);
    ASSERT_NE(made, 0);
    EXPECT_STREQ(Js_GetClassName(&e.runtime, made), "Error");
    EXPECT_EQ(e.ReadText(made, "message"), "s:x");
    JsObjectHandle toString = e.ReadObject(made, "toString");
    EXPECT_EQ(e.Call(toString, {}, made), "s:Error: x");
  }
  JsObjectHandle bare = e.CallForObject(typeError, {}, true);
  JsValue own;
  // A constructed error has a message property of its own even when no argument was given. The
  // error raised by the engine further down has none and shows the prototype's empty text, so both
  // print alike but differ here.
  EXPECT_EQ(Js_GetOwnProperty(e.context, bare, e.Name("message"), 0, &own), 1);
  EXPECT_EQ(e.Text(own), "s:");
  EXPECT_EQ(e.Call(e.ReadObject(bare, "toString"), {}, bare), "s:TypeError: ");
  // An undefined argument counts as no message and does not become the text "undefined". Other
  // values are converted, so 5 gives "5".
  EXPECT_EQ(e.ReadText(e.CallForObject(typeError, {"undef"}, true), "message"), "s:");
  EXPECT_EQ(e.ReadText(e.CallForObject(typeError, {"i5"}, true), "message"), "s:5");
  // The kinds' prototypes chain to Error.prototype, which chains to Object.prototype.
  JsObjectHandle typeProto = e.ReadObject(typeError, "prototype");
  JsObjectHandle errorProto = e.ReadObject(error, "prototype");
  EXPECT_EQ(Js_GetObjectProto(&e.runtime, bare), typeProto);
  EXPECT_EQ(Js_GetObjectProto(&e.runtime, typeProto), errorProto);
  EXPECT_EQ(Js_GetObjectProto(&e.runtime, errorProto), e.env->prototypes[JSB_SLOT_OBJECT]);
  EXPECT_EQ(e.ReadText(typeProto, "name"), "s:TypeError");
  // An engine error without template shows the prototype's empty message.
  EXPECT_EQ(Js_ThrowError(e.context, JS_ERROR_TYPE), 1);
  // The raised error is held before the result is cleared, since the result is the reference that
  // the context has to it. The three lines after this do the work of Reset.
  JsObjectHandle raised = e.Hold(e.context->result.w2);
  Js_ClearResult(e.context);
  e.context->state = JS_STATE_RUNNING;
  e.context->flags = 0;
  EXPECT_EQ(Js_GetOwnProperty(e.context, raised, e.Name("message"), 0, &own), 0);
  EXPECT_EQ(e.Call(e.ReadObject(raised, "toString"), {}, raised), "s:TypeError: ");
  EXPECT_EQ(Js_GetObjectProto(&e.runtime, raised), typeProto);
}

TEST(Wrappers, NumberBooleanAndStringObjects) {
  GlobalEngine e;
  JsValue five = Val("i5");
  JsObjectHandle n = e.Hold(Js_ToObject(e.context, 0, JS_LEVEL_SCRIPT, &five));
  // Hold has just added a reference, so the one that came with the new object is given back here.
  // One reference remains, which the destructor releases. The other objects made directly in these
  // tests are handled the same way.
  Js_AddObjectRef(&e.runtime, n, -1);
  EXPECT_STREQ(Js_GetClassName(&e.runtime, n), "Number");
  EXPECT_EQ(Js_GetObjectProto(&e.runtime, n), e.ReadObject(e.ReadObject(e.global, "Number"), "prototype"));
  JsObjectHandle b = e.Hold(Jsb_NewBooleanObject(e.context, 0, JS_LEVEL_SCRIPT, 1));
  Js_AddObjectRef(&e.runtime, b, -1);
  EXPECT_STREQ(Js_GetClassName(&e.runtime, b), "Boolean");
  JsValue bv;
  Js_GetObjectValue(&e.runtime, b, &bv);
  EXPECT_EQ(e.Text(bv), "true");

  // The text is six bytes of UTF-8 but five characters, since the second letter takes two bytes.
  // Length and indexes count characters: length is 5, index 1 gives the whole accented letter and
  // index 4 the final o.
  JsValue text = Val("s:h\xC3\xA9llo");
  JsObjectHandle s = e.Hold(Js_ToObject(e.context, 0, JS_LEVEL_SCRIPT, &text));
  Js_AddObjectRef(&e.runtime, s, -1);
  Js_ReleaseValue(&text);
  EXPECT_STREQ(Js_GetClassName(&e.runtime, s), "String");
  // An index has to be written in its plain decimal form. "1" finds a character while "01" and
  // "1.0" are ordinary names that do not exist, and index 5 is just past the end. The name "-1"
  // gives the length.
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {{"length", "i5"}, {"-1", "i5"}, {"0", "s:h"}, {"1", "s:\xC3\xA9"}, {"4", "s:o"},
               {"5", "undef"},   {"01", "undef"}, {"1.0", "undef"}};
  for (const Case& c : cases) {
    JsValue v;
    Js_LookupProperty(e.context, s, e.Name(c.name), 0, &v);
    EXPECT_EQ(e.Text(v), c.expected) << c.name;
    // A lookup may have made a new one-character string that nobody holds yet. It is freed here if
    // so, otherwise the leak check at the end would find it.
    Js_FreeStringIfUnused(&v);
  }
  // length is fixed.
  JsValue nine = Val("i9");
  // The assignment reports success although it changes nothing; the read below is what shows that
  // the length stayed at 5.
  EXPECT_EQ(Js_AssignProperty(e.context, s, e.Name("length"), &nine), 1);
  EXPECT_EQ(e.ReadText(s, "length"), "i5");
  // Until a String object's toString or valueOf is replaced, conversion needs no script call.
  e.context->frame.stack.resultSlot = 0;
  JsValue slot = Val("undef");
  Js_PushValues(&e.context->frame.stack, &slot, 1);
  EXPECT_EQ(Js_ToPrimitive(e.context, s, 2, 0), 0);
  Js_GetStackValue(&e.context->frame.stack, 0, &slot);
  EXPECT_EQ(e.Text(slot), "s:h\xC3\xA9llo");
  Js_ReleaseValue(&slot);
  // The slot is dropped by lowering the top directly, because its value was already released on
  // the line before. Js_PopValues would release it a second time.
  e.context->frame.stack.top--;
  EXPECT_EQ(e.runtime.flags & JSB_RT_STRING_METHODS_REPLACED, 0u);
  JsValue none = Val("null");
  // Storing null is enough to set the flag: what counts is that the name was written, not what it
  // now holds. The flag lies in the runtime, so a change to one String object is noted for all of
  // them.
  Js_PutProperty(e.context, s, e.runtime.atoms.valueOf, &none, 0);
  EXPECT_NE(e.runtime.flags & JSB_RT_STRING_METHODS_REPLACED, 0u);
}

// A number that lies in a movable block, as the values on the script stack do, becomes a Number
// object of that number although making the object moves the block.
TEST(Wrappers, NumberInAMovableBlockIsReadBeforeTheObjectIsMade) {
  GlobalEngine e;
  MemHandle block = Mem_NewHandle((int32_t)sizeof(JsValue));
  ASSERT_NE(block, nullptr);
  *(JsValue*)block->block = Js_DoubleValue(2.5);
  JsObjectHandle n = e.Hold(Js_ToObject(e.context, 0, JS_LEVEL_SCRIPT, (const JsValue*)block->block));
  // The block is freed before the object's value is read, so the number must have been copied into
  // the object.
  Mem_FreeHandle(block);
  ASSERT_NE(n, 0);
  Js_AddObjectRef(&e.runtime, n, -1);
  JsValue v;
  Js_GetObjectValue(&e.runtime, n, &v);
  EXPECT_EQ(e.Text(v), "d2.5");
}

TEST(Wrappers, ConstructorsCalledAndConstructed) {
  GlobalEngine e;
  JsObjectHandle number = e.ReadObject(e.global, "Number");
  JsObjectHandle boolean = e.ReadObject(e.global, "Boolean");
  JsObjectHandle string = e.ReadObject(e.global, "String");
  // A missing argument and an undefined one differ: Number() gives 0 and Number(undefined) gives
  // NaN. String makes the same distinction below, with an empty text against "undefined".
  EXPECT_EQ(e.Call(number, {}), "i0");
  EXPECT_EQ(e.Call(number, {"undef"}), "NaN");
  EXPECT_EQ(e.Call(number, {"s: 12 "}), "i12");
  EXPECT_EQ(e.Call(boolean, {}), "false");
  EXPECT_EQ(e.Call(boolean, {"s:x"}), "true");
  EXPECT_EQ(e.Call(string, {}), "s:");
  EXPECT_EQ(e.Call(string, {"undef"}), "s:undefined");
  EXPECT_EQ(e.Call(string, {"d0.5"}), "s:0.5");
  // Constructing makes the receiver the wrapper.
  JsObjectHandle receiver = e.Hold(Js_NewObjectLike(e.context, e.env->holder, JS_LEVEL_SCRIPT));
  Js_AddObjectRef(&e.runtime, receiver, -1);
  EXPECT_EQ(e.Call(number, {"i7"}, receiver, true), "o:Number");
  JsValue v;
  Js_GetObjectValue(&e.runtime, receiver, &v);
  EXPECT_EQ(e.Text(v), "i7");
  JsObjectHandle sr = e.Hold(Js_NewObjectLike(e.context, e.env->holder, JS_LEVEL_SCRIPT));
  Js_AddObjectRef(&e.runtime, sr, -1);
  EXPECT_EQ(e.Call(string, {"s:abc"}, sr, true), "o:String");
  EXPECT_EQ(e.ReadText(sr, "length"), "i3");
}

TEST(Arrays, LengthRulesAndConstructor) {
  // The class reads its entries and attributes by default and stores its own way: the element fast
  // paths take an Array without reading its hooks.
  EXPECT_EQ(Jsb_ArrayClass.getProperty, &Js_DefaultGetProperty);
  EXPECT_EQ(Jsb_ArrayClass.getAttributes, &Js_DefaultGetAttributes);
  EXPECT_NE(Jsb_ArrayClass.putProperty, &Js_DefaultPutProperty);
  GlobalEngine e;
  JsObjectHandle a = e.Hold(Jsb_NewArray(e.context, 0, JS_LEVEL_SCRIPT));
  Js_AddObjectRef(&e.runtime, a, -1);
  EXPECT_EQ(Jsb_IsArray(&e.runtime, a), 1);
  EXPECT_EQ(Jsb_IsArray(&e.runtime, e.global), 0);
  EXPECT_EQ(Jsb_ArrayGetLength(e.context, a), 0);
  JsValue x = Val("i1");
  // Storing at an index raises the length to that index plus one, here 4 + 1 = 5. Index 1 is
  // stored further down and lies below the length, so it leaves the length alone.
  Js_AssignProperty(e.context, a, e.Name("4"), &x);
  EXPECT_EQ(Jsb_ArrayGetLength(e.context, a), 5);
  Js_AssignProperty(e.context, a, e.Name("04"), &x);  // not an index
  Js_AssignProperty(e.context, a, e.Name("name"), &x);
  Js_AssignProperty(e.context, a, e.Name("1"), &x);
  EXPECT_EQ(Jsb_ArrayGetLength(e.context, a), 5);
  // Shortening deletes the elements at and above the new length, and nothing else.
  JsValue two = Val("s:2");
  EXPECT_EQ(Js_AssignProperty(e.context, a, e.runtime.atoms.length, &two), 1);
  Js_ReleaseValue(&two);
  EXPECT_EQ(e.ReadText(a, "length"), "i2");
  EXPECT_EQ(e.ReadText(a, "4"), "undef");
  EXPECT_EQ(e.ReadText(a, "1"), "i1");
  EXPECT_EQ(e.ReadText(a, "04"), "i1");
  // The largest index gives a length that is a double.
  Js_AssignProperty(e.context, a, e.Name("4294967294"), &x);
  EXPECT_EQ(e.ReadText(a, "length"), "d4294967295");
  Js_AssignProperty(e.context, a, e.Name("4294967295"), &x);  // not an index
  EXPECT_EQ(e.ReadText(a, "length"), "d4294967295");
  // A length must be a whole number from 0 to 2^32 - 1. These break the rule by sign, fraction,
  // not being a number, infinity, being one too large and being text without a number. The state
  // is reset after each, so one exception cannot pass for the next.
  for (const char* bad : {"i-1", "d1.5", "NaN", "+Inf", "d4294967296", "s:abc"}) {
    JsValue v = Val(bad);
    EXPECT_EQ(Js_AssignProperty(e.context, a, e.runtime.atoms.length, &v), 0) << bad;
    EXPECT_EQ(e.context->state, JS_STATE_EXCEPTION) << bad;
    Js_ReleaseValue(&v);
    Js_ClearResult(e.context);
    e.context->state = JS_STATE_RUNNING;
    e.context->flags = 0;
  }
  JsObjectHandle ctor = e.ReadObject(e.global, "Array");
  EXPECT_EQ(e.Call(ctor, {"i-1"}), "throw:RangeError: Array length is invalid.");
  EXPECT_EQ(e.Call(ctor, {"d1.5"}), "throw:RangeError: Array length is invalid.");
  // A single number is taken as the length and creates no element, while a single string becomes
  // element 0, even "3". With two arguments both are elements. The last row is the largest length
  // allowed.
  struct Case {
    std::vector<std::string> args;
    const char* length;
    const char* first;
  } cases[] = {{{}, "i0", "undef"},
               {{"i3"}, "i3", "undef"},
               {{"s:3"}, "i1", "s:3"},
               {{"i1", "i2"}, "i2", "i1"},
               {{"d4294967295"}, "d4294967295", "undef"}};
  for (const Case& c : cases) {
    for (bool construct : {false, true}) {
      JsObjectHandle made = e.CallForObject(ctor, c.args, construct);
      ASSERT_NE(made, 0);
      EXPECT_EQ(e.ReadText(made, "length"), c.length);
      EXPECT_EQ(e.ReadText(made, "0"), c.first);
      EXPECT_EQ(Js_GetObjectProto(&e.runtime, made), e.ReadObject(ctor, "prototype"));
    }
  }
  JsObjectHandle proto = e.ReadObject(ctor, "prototype");
  EXPECT_EQ(Jsb_IsArray(&e.runtime, proto), 1);
  EXPECT_EQ(e.ReadText(proto, "length"), "i0");
}

TEST(ObjectMethods, ConstructorAndPrototypeMethods) {
  GlobalEngine e;
  JsObjectHandle object = e.ReadObject(e.global, "Object");
  JsObjectHandle proto = e.ReadObject(object, "prototype");
  EXPECT_EQ(proto, e.env->prototypes[JSB_SLOT_OBJECT]);
  EXPECT_EQ(e.Call(object, {"i5"}), "o:Number");
  EXPECT_EQ(e.Call(object, {"s:x"}), "o:String");
  EXPECT_EQ(e.Call(object, {"null"}), "o:Object");
  EXPECT_EQ(e.Call(object, {}), "o:Object");
  JsObjectHandle plain = e.CallForObject(object, {"undef"}, true);
  EXPECT_EQ(Js_GetObjectProto(&e.runtime, plain), proto);

  auto method = [&](const char* name) { return e.ReadObject(proto, name); };
  EXPECT_EQ(e.Call(method("toString"), {}, plain), "s:[object Object]");
  // toLocaleString calls this.toString() as a script call would (the language table runs it).
  EXPECT_EQ(e.Call(method("valueOf"), {}, plain), "o:Object");
  JsValue one = Val("i1");
  // Attributes of 0 leave the property enumerable, so "a" and "hidden" differ in JS_ATTR_DONTENUM
  // alone. The inherited toString fails both tests because it is not the object's own.
  Js_PutProperty(e.context, plain, e.Name("a"), &one, 0);
  Js_PutProperty(e.context, plain, e.Name("hidden"), &one, JS_ATTR_DONTENUM);
  EXPECT_EQ(e.Call(method("hasOwnProperty"), {"s:a"}, plain), "true");
  EXPECT_EQ(e.Call(method("hasOwnProperty"), {"s:toString"}, plain), "false");
  EXPECT_EQ(e.Call(method("propertyIsEnumerable"), {"s:a"}, plain), "true");
  EXPECT_EQ(e.Call(method("propertyIsEnumerable"), {"s:hidden"}, plain), "false");
  EXPECT_EQ(e.Call(method("propertyIsEnumerable"), {"s:toString"}, plain), "false");
  EXPECT_EQ(e.Call(method("hasOwnProperty"), {"i1"}, plain), "false");
  // isPrototypeOf: the chain of the value, not the value itself.
  JsValue pv, gv;
  Js_MakeObjectValue(&pv, &e.runtime, plain);
  Js_MakeObjectValue(&gv, &e.runtime, proto);
  JsObjectHandle isProto = method("isPrototypeOf");
  auto callWith = [&](JsObjectHandle self, const JsValue& arg) { return e.CallValues(isProto, {arg}, self); };
  // The prototype is on the chain of the plain object, so this is true. The next two ask about an
  // object and itself, which does not count, and a plain number has no chain to search.
  EXPECT_EQ(callWith(proto, pv), "true");
  EXPECT_EQ(callWith(plain, pv), "false");
  EXPECT_EQ(callWith(proto, gv), "false");
  EXPECT_EQ(callWith(proto, Val("i1")), "false");
}

TEST(ObjectMethods, DefineGetterAndSetter) {
  GlobalEngine e;
  JsObjectHandle proto = e.ReadObject(e.ReadObject(e.global, "Object"), "prototype");
  JsObjectHandle plain = e.Hold(Js_NewObjectLike(e.context, e.env->holder, JS_LEVEL_SCRIPT));
  Js_AddObjectRef(&e.runtime, plain, -1);
  JsObjectHandle getter = e.ReadObject(proto, "__defineGetter__");
  JsObjectHandle setter = e.ReadObject(proto, "__defineSetter__");
  // A second argument that is no function raises a SyntaxError with an empty message, and so does
  // a missing one.
  EXPECT_EQ(e.Call(getter, {"s:x", "i5"}, plain), "throw:SyntaxError: ");
  EXPECT_EQ(e.Call(setter, {"s:x"}, plain), "throw:SyntaxError: ");
  // With a function: a getter-setter pair (the getter kept when the setter comes later).
  auto define = [&](JsObjectHandle method, const char* name, JsObjectHandle f) {
    JsValue n = Val(std::string("s:") + name), fv;
    Js_MakeObjectValue(&fv, &e.runtime, f);
    std::string r = e.CallValues(method, {n, fv}, plain);
    Js_ReleaseValue(&n);
    return r;
  };
  EXPECT_EQ(define(getter, "x", getter), "undef");
  EXPECT_EQ(define(setter, "x", setter), "undef");
  JsValue pair;
  // Reads the stored entry as it is, without running the getter. The pair keeps the getter in w2
  // and the setter in w3, so defining the setter second has not lost the getter.
  Js_DefaultGetProperty(e.context, plain, e.Name("x"), 1, &pair);
  EXPECT_EQ(pair.tag, JS_TAG_GETSET);
  EXPECT_EQ(pair.w2, getter);
  EXPECT_EQ(pair.w3, setter);
  // An array index name does nothing.
  EXPECT_EQ(define(getter, "3", getter), "undef");
  EXPECT_EQ(Js_HasOwnProperty(e.context, plain, e.Name("3")), 0);
}

TEST(GlobalFunctions, NumbersFromText) {
  GlobalEngine e(0, false);
  // A radix of 0 or NaN means the default, while 1 and 37 lie outside 2 to 36 and give NaN. With
  // the default, a leading 0 means octal: "010" is 8, and "08" stops at the 8 and gives 0. Reading
  // stops at the first unusable character, so 15 in base 2 takes the 1 and gives 1. Minus zero
  // keeps its sign.
  struct Case {
    const char* function;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"parseInt", {"s:12", "i1"}, "NaN"},  {"parseInt", {"s:12", "i37"}, "NaN"},
      {"parseInt", {"s:12", "i0"}, "i12"},  {"parseInt", {"s:010"}, "i8"},
      {"parseInt", {"s:08"}, "i0"},         {"parseInt", {"s:0x1f"}, "i31"},
      {"parseInt", {"s:  -7z"}, "i-7"},     {"parseInt", {"s:ff", "i16"}, "i255"},
      {"parseInt", {"s:z"}, "NaN"},         {"parseInt", {"s:11", "NaN"}, "i11"},
      {"parseInt", {"s:-0"}, "-0"},         {"parseInt", {"i15", "i2"}, "i1"},
      {"parseFloat", {"s: 1.5e3x"}, "i1500"}, {"parseFloat", {"s:-Infinity"}, "-Inf"},
      {"parseFloat", {"s:.5"}, "d0.5"},     {"parseFloat", {"s:x"}, "NaN"},
      {"isNaN", {"s:abc"}, "true"},         {"isNaN", {"s:12"}, "false"},
      {"isNaN", {}, "true"},                {"isFinite", {"s:12"}, "true"},
      {"isFinite", {"+Inf"}, "false"},      {"isFinite", {"NaN"}, "false"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.CallGlobal(c.function, c.args), c.expected) << c.function << " " << c.args[0];
}

TEST(GlobalFunctions, EscapesAndUris) {
  GlobalEngine e(0, false);
  // The escape function writes the character code, %E9, where encodeURIComponent writes its two
  // UTF-8 bytes, %C3%A9. The decodeURI function leaves %23 and %3B as they are, because # and ;
  // have a meaning in a URI, but decodes %41. Malformed input passes through unescape unchanged
  // and raises URIError in the URI functions.
  struct Case {
    const char* function;
    const char* arg;
    const char* expected;
  } cases[] = {
      {"escape", "s:a b@*_+-./\xC3\xA9", "s:a%20b@*_+-./%E9"},
      {"unescape", "s:%41%u0042%zz", "s:AB%zz"},
      {"encodeURI", "s:a b#c;/?:@&=+$,-_.!~*'()", "s:a%20b#c;/?:@&=+$,-_.!~*'()"},
      {"encodeURIComponent", "s:a b#c;/", "s:a%20b%23c%3B%2F"},
      {"encodeURIComponent", "s:\xC3\xA9", "s:%C3%A9"},
      {"decodeURI", "s:%23%20%3B%41", "s:%23 %3BA"},
      {"decodeURIComponent", "s:%23%20%3B%C3%A9", "s:# ;\xC3\xA9"},
      {"decodeURIComponent", "s:%zz", "throw:URIError: URI string is invalid."},
      {"decodeURI", "s:%C3", "throw:URIError: URI string is invalid."},
      {"encodeURI", "s:\xFF", "throw:URIError: URI string is invalid."},
  };
  for (const Case& c : cases) EXPECT_EQ(e.CallGlobal(c.function, {c.arg}), c.expected) << c.function << " " << c.arg;
  // A value that is no string comes back unchanged from eval, so nothing is compiled here.
  EXPECT_EQ(e.CallGlobal("eval", {"i5"}), "i5");
  EXPECT_EQ(e.CallGlobal("eval", {}), "undef");
}

}  // namespace

namespace {

TEST(ArgumentLists, JoinAndKeep) {
  GlobalEngine e;
  JsValueStack stack;
  Js_OpenValueStack(&stack, e.context->valueBlock, &e.context->frame.stack);
  std::vector<JsValue> values = e.Values({"s:a", "i2", "d0.5", "null"});
  JsObjectHandle object = e.Hold(Js_NewObjectLike(e.context, e.env->holder, JS_LEVEL_SCRIPT));
  Js_AddObjectRef(&e.runtime, object, -1);
  JsValue ov;
  Js_MakeObjectValue(&ov, &e.runtime, object);
  values.push_back(ov);
  // Pushed without a copy, unlike in Invoke. The stack takes the values over and the pop further
  // down releases them, which is why the test does not release them itself.
  for (const JsValue& v : values) Js_PushValues(&stack, &v, 1);
  // Both ends are included and negative positions count from the end. With five values -2 is
  // position 3, so 0 to -2 joins the first four and leaves the object out. A first position after
  // the last gives an empty string, not a null one.
  struct Case {
    int32_t first, last;
    const char* separator;
    const char* expected;
  } cases[] = {{0, -2, ",", "a,2,0.5,null"}, {1, 2, ", ", "2, 0.5"}, {-2, -2, ",", "null"},
               {2, 1, ",", ""},          {0, 1, "", "a2"}};
  for (const Case& c : cases) {
    JsString s = Js_JoinArgs(&stack, c.first, c.last, c.separator, (int32_t)strlen(c.separator));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string((const char*)Js_GetStringChars(s), (size_t)Js_GetStringLength(s)), c.expected);
    Js_AddStringRef(s, -1);
  }
  // Kept values hold their own references: the object survives collections until released.
  RecArray kept = {};
  // Starting at position 1 leaves out the first string and keeps four values, the object among
  // them.
  ASSERT_EQ(Js_AppendArgs(e.context, &kept, &stack, 1), 1);
  EXPECT_EQ(kept.count, 4);
  Js_PopValues(&stack, stack.top - stack.base);
  // Counted after the stack has been popped, so the drop by one that follows can come from nothing
  // but the kept array.
  const int32_t refs = Js_ObjectRecord(&e.runtime, object)->refCount;
  Js_ReleaseValueArray(&kept);
  EXPECT_EQ(Js_ObjectRecord(&e.runtime, object)->refCount, refs - 1);
  EXPECT_EQ(kept.count, 0);
}

// A page script compiled and run through ParseScript in slices: with a small compiler step and a
// clock that passes the deadline, it yields between steps and still gives the same result.
TEST(ParseScript, CompilesAndRunsInSlices) {
  // The sum of 0 to 39 is 780 and the function doubles it, which gives the 1560 expected below.
  std::string text = "var total = 0;\n";
  for (int i = 0; i < 40; i++) text += "total = total + " + std::to_string(i) + ";\n";
  text += "function twice(x) { return x * 2; }\ntotal = twice(total);\n";
  for (int32_t step : {0, 3, 2000}) {
    GlobalEngine e;
    // The three rounds use compiler steps of 1, 3 and 2000. In the last one the clock also stands
    // still, so the deadline does not pass and the script needs fewer than three slices; in the
    // others each clock reading moves time on.
    e.runtime.compilerStep = step == 0 ? 1 : step;
    FakeClock_SetStep(step == 2000 ? 0 : 1);
    JsContext* page = Jsc_NewParseScript(e.env, text.data(), (int32_t)text.size(), 1, 0, 0x80);
    ASSERT_NE(page, nullptr);
    // With a clock that moves at each reading, many slices add up to a long run. The limit is
    // turned off so that the script is not ended for that.
    Js_DisableTimeLimit(page);
    // The result -2 means that the script gave up its slice and has to be run again; 0 means that
    // it has ended, normally or with an exception. The context's state tells these two apart.
    int32_t slices = 0, r;
    while ((r = Js_RunContext(page, 0)) == -2) slices++;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(page->state, JS_STATE_RETURNED);
    EXPECT_EQ(e.ReadText(e.global, "total"), "i1560") << step;
    if (step == 2000)
      EXPECT_LT(slices, 3);
    else
      EXPECT_GT(slices, 10) << step;
    Js_DestroyContext(page);
    FakeClock_SetStep(0);
  }
  // A syntax error ends the call with the exception; a context that is destroyed while compiling
  // frees what the compile state holds.
  GlobalEngine e;
  JsContext* bad = Jsc_NewParseScript(e.env, "var = ;", 7, 1, 0, 0x80);
  ASSERT_NE(bad, nullptr);
  // Returns 0 like a script that ended well. The failure shows in the state and in the error
  // object left in the result.
  EXPECT_EQ(Js_RunContext(bad, 200), 0);
  EXPECT_EQ(bad->state, JS_STATE_CATCHING);
  EXPECT_EQ(e.ReadText(bad->result.w2, "name"), "s:SyntaxError");
  EXPECT_EQ(e.ReadText(bad->result.w2, "lineNumber"), "i-1");
  Js_DestroyContext(bad);
  // Destroyed at its start, in the middle of its statements and inside its last ones: the engine's
  // check at the end finds every block given back.
  e.runtime.compilerStep = 1;
  FakeClock_SetStep(1);
  JsContext* whole = Jsc_NewParseScript(e.env, text.data(), (int32_t)text.size(), 1, 0, 0x80);
  ASSERT_NE(whole, nullptr);
  // Counts the slices of a full run, from which the cutting points below are taken. More than 20
  // are required so that a third, two thirds and three before the end are distinct places inside
  // the run; each slice up to the cut must still answer -2.
  int32_t all = 0;
  while (Js_RunContext(whole, 0) == -2) all++;
  Js_DestroyContext(whole);
  ASSERT_GT(all, 20);
  for (int32_t slices : {5, all / 3, all * 2 / 3, all - 3}) {
    JsContext* cut = Jsc_NewParseScript(e.env, text.data(), (int32_t)text.size(), 1, 0, 0x80);
    ASSERT_NE(cut, nullptr);
    for (int i = 0; i < slices; i++) ASSERT_EQ(Js_RunContext(cut, 0), -2) << slices;
    Js_DestroyContext(cut);
  }
  FakeClock_SetStep(0);
  // Every page script of the environment runs the one function object, which outlives collections
  // between them.
  const intptr_t shared = e.env->compilerWord;
  ASSERT_NE(shared, 0);
  Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
  JsContext* again = Jsc_NewParseScript(e.env, "total = 7;", 10, 1, 0, 0x80);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(e.env->compilerWord, shared);
  EXPECT_EQ(Js_RunContext(again, 200), 0);
  EXPECT_EQ(e.ReadText(e.global, "total"), "i7");
  Js_DestroyContext(again);
}

// A page script is lexed as it compiles: the token queue holds the tokens of the statement being
// compiled and the next page, never the whole text's (here 30,000 empty statements, tokens that make
// no code, nearly a megabyte as one queue). A lexical error near the end still stops the script
// before any of it runs, and the text may move between the lexer's steps.
TEST(ParseScript, LexesTheTextAsItCompiles) {
  std::string text = "var total = 1;\n";
  for (int i = 0; i < 6000; i++) text += ";;;;;";
  const std::string good = text + "\ntotal = 7;\n";
  const std::string bad = text + "\ntotal = 7;\nvar s = 'a\\u12';\n";
  for (const std::string* t : {&good, &bad}) {
    GlobalEngine e(0, false);
    e.runtime.compilerStep = 64;
    FakeClock_SetStep(1);
    // Taken after the engine is set up, so the difference measures what this one script uses. Free
    // memory is sampled between slices, and the lowest sample may lie less than 96 KB (98,304
    // bytes) below this mark.
    const int32_t freeAtStart = Engine_FreeBytes();
    JsContext* page = Jsc_NewParseScript(e.env, t->data(), (int32_t)t->size(), 1, 0, 0x80);
    ASSERT_NE(page, nullptr);
    Js_DisableTimeLimit(page);
    int32_t lowest = freeAtStart, r;
    while ((r = Js_RunContext(page, 0)) == -2) lowest = std::min(lowest, Engine_FreeBytes());
    EXPECT_EQ(r, 0);
    EXPECT_LT(freeAtStart - lowest, 96 * 1024) << "the queue held the whole text's tokens";
    if (t == &good) {
      EXPECT_EQ(page->state, JS_STATE_RETURNED);
      EXPECT_EQ(e.ReadText(e.global, "total"), "i7");
    } else {
      EXPECT_EQ(page->state, JS_STATE_CATCHING);
      EXPECT_EQ(e.ReadText(page->result.w2, "name"), "s:SyntaxError");
      // The first statement would have set total to 1. Any other reading shows that nothing ran
      // before the error was found.
      EXPECT_NE(e.ReadText(e.global, "total"), "i1");
    }
    Js_DestroyContext(page);
    FakeClock_SetStep(0);
  }
}

}  // namespace

namespace {

// Every allocation of the set-up and of the first reads of the constructors fails once in turn: the
// set-up gives 0 or a global object, reading gives a value or nothing, and releasing the
// environment leaves nothing behind.
TEST(GlobalObject, FailingAllocations) {
  Mem_SetDebugMoveAll(1);
  Js_SetTickSource(FakeClock_Read);
  const int32_t freeBefore = Engine_FreeBytes();
  // Has no upper bound of its own; the check at the end of the body leaves the loop. Each round
  // builds a new runtime, so a failure in one round cannot influence the next.
  for (int32_t n = 1;; n++) {
    JsRuntime runtime;
    ASSERT_EQ(Js_InitRuntime(&runtime, 0), 1);
    JsEnvironment* env = Jsb_NewEnvironment(&runtime, 0);
    ASSERT_NE(env, nullptr);
    env->charset = 35;
    JsContext* context = Js_CreateContext(env);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(Js_InitContextStack(context), 1);
    // Armed after the runtime, environment and context exist, so n counts allocations of the
    // global object's set-up and of the property reads. GlobalEngine is not used here because it
    // expects the set-up to succeed.
    Mem_SetDebugFailAt(n, 0);
    const JsObjectHandle global = Jsb_InitGlobalObject(env, context);
    if (global) {
      JsValue v;
      for (const char* name : {"TypeError", "Array", "String", "Number"}) Js_GetNamedProperty(context, global, name, &v);
    }
    // The number of allocations is read before the failure is switched off, and it is switched off
    // before the teardown, which has to run undisturbed.
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    if (!global) {
      EXPECT_EQ(context->state, JS_STATE_ERROR) << n;
    }
    Js_DestroyContext(context);
    Jsb_ReleaseEnvironment(env);
    Js_DestroyRuntime(&runtime);
    const char* reason = nullptr;
    // These two checks end the test at the first bad round. Carrying on with a damaged heap would
    // only report later rounds wrongly, and the message names the allocation that failed.
    ASSERT_EQ(Mem_CheckHeap(&reason), 1) << n << ": " << (reason ? reason : "");
    ASSERT_EQ(Engine_FreeBytes(), freeBefore) << "allocation " << n << " failing left blocks behind";
    // If the work makes 50 allocations, round 51 counts 50 calls, which is less than 51, so no
    // failure took place and the loop ends. Requiring more than 20 rounds guards against a set-up
    // that stopped early and left little to test.
    if (calls < n) {  // the failure was never reached: every allocation has had its turn
      EXPECT_GT(n, 20) << calls;
      break;
    }
  }
  Js_SetTickSource(nullptr);
}

}  // namespace
