// The RegExp constructor and RegExp.prototype (toString, compile, exec, test), lastIndex, the exec
// algorithm the String methods share, and the constructor's $1 .. $9 of the last match.
#include <cstring>

#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_regexp.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_array.h"
#include "script/js_number.h"
#include "script/jsb_builtin.h"
#include "script/jsb_rows.h"
#include "script/jsb_string.h"

namespace {

int32_t CharsetOf(JsContext* context) { return Js_EnvCharset(context->environment); }

bool Constructing(JsContext* context) { return context->frame.kind == JS_FRAME_CONSTRUCT; }

// A RegExp receiver, else TypeError.
bool CheckReceiver(JsContext* context, JsObjectHandle thisObject) {
  if (Jsb_IsRegExp(context->runtime, thisObject) && Jsb_RegExpProgram(context->runtime, thisObject)) return true;
  Js_ThrowError(context, JS_ERROR_TYPE);
  return false;
}

// The pattern text of the constructor and compile, and for a RegExp argument its program, whose
// flags the new program takes.
struct PatternText {
  JsString source;      // not referenced: lives in the object or on the stack
  ArenaHandle copyOf;   // the program whose flags the new one takes, or 0
};

// Reads the pattern and flag texts of the constructor and compile: 1, or 0 when a conversion is
// pending or something was raised.
int32_t ReadPatternArgs(JsContext* context, JsValueStack* stack, PatternText* out, JsString* flags) {
  JsRuntime* runtime = context->runtime;
  JsValue first;
  Js_GetArg(stack, 0, &first);
  if (first.tag == JS_TAG_OBJECT && Jsb_IsRegExp(runtime, first.w2)) {
    if (!Js_ArgMissing(stack, 1)) {
      Js_ThrowError(context, JS_ERROR_TYPE);
      return 0;
    }
    JsValue source;
    Js_GetNamedProperty(context, first.w2, "source", &source);
    if (source.tag != JS_TAG_STRING) {
      Js_SetErrorState(context);
      return 0;
    }
    out->source = (JsString)source.w1;
    out->copyOf = Jsb_RegExpProgram(runtime, first.w2);
    *flags = 0;
    return 1;
  }
  JsString pattern = Js_ArgToStringDefault(context, stack, 0, "", 0);
  if (!pattern) return 0;
  JsString flagText = Js_ArgToStringDefault(context, stack, 1, "", 0);
  if (!flagText) return 0;
  JsValue again;
  Js_GetArg(stack, 0, &again);  // the second conversion may have run script
  out->source = (JsString)again.w1;
  out->copyOf = 0;
  *flags = flagText;
  return 1;
}

// Compiles what ReadPatternArgs found: the program (one reference for the caller) or 0.
ArenaHandle CompilePattern(JsContext* context, const PatternText& text, JsString flags) {
  ArenaHandle program = Jsb_CompileRegExp(context, text.source, flags);
  if (program && text.copyOf) {
    Tree* tree = Rx_RuntimeTree(context->runtime);
    Rx_SetFlags(tree, program, Rx_GetFlags(tree, text.copyOf));
  }
  return program;
}

int32_t RegExpConstruct(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  JsValue first;
  Js_GetArg(stack, 0, &first);
  const bool isRegExp = first.tag == JS_TAG_OBJECT && Jsb_IsRegExp(runtime, first.w2);
  PatternText text = {};
  JsString flags = 0;
  if (!ReadPatternArgs(context, stack, &text, &flags)) return 0;
  if (isRegExp && !Constructing(context)) {
    Js_ReturnObject(context, first.w2);
    return 0;
  }
  JsString source = Js_RetainString(text.source);
  ArenaHandle program = CompilePattern(context, text, flags);
  if (!program) {
    Js_AddStringRef(source, -1);
    return 0;
  }
  JsObjectHandle object =
      Jsb_NewRegExpObject(context, Jsb_FunctionHolder(context, function), JS_LEVEL_SCRIPT, program, source);
  Rx_Release(Rx_RuntimeTree(runtime), program);
  Js_AddStringRef(source, -1);
  if (!object) return 0;
  Js_ReturnObject(context, object);
  Js_AddObjectRef(runtime, object, -1);
  return 0;
}

int32_t RegExpToString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  if (!CheckReceiver(context, thisObject)) return 0;
  JsValue source;
  Js_GetNamedProperty(context, thisObject, "source", &source);
  const int32_t flags = Rx_GetFlags(Rx_RuntimeTree(context->runtime), Jsb_RegExpProgram(context->runtime, thisObject));
  JsString out = Js_NewString("/", 1);
  if (!out) {
    Js_SetErrorState(context);
    return 0;
  }
  JsStringBuilder b;
  Js_BeginStringEdit(out, &b);
  int32_t ok = source.tag == JS_TAG_STRING ? Js_BuildAppendString(out, &b, (JsString)source.w1)
                                           : Js_BuildAppendValue(out, &b, &source);
  ok = ok && Js_BuildAppendByte(out, &b, '/');
  if (ok && (flags & RX_FLAG_GLOBAL)) ok = Js_BuildAppendByte(out, &b, 'g');
  if (ok && (flags & RX_FLAG_IGNORE_CASE)) ok = Js_BuildAppendByte(out, &b, 'i');
  if (ok && (flags & RX_FLAG_MULTILINE)) ok = Js_BuildAppendByte(out, &b, 'm');
  Js_EndStringEdit(out, &b);
  if (!ok) {
    Js_AddStringRef(out, -1);
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnString(context, out);
  return 0;
}

int32_t RegExpCompile(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  if (!CheckReceiver(context, thisObject)) return 0;
  PatternText text = {};
  JsString flags = 0;
  if (!ReadPatternArgs(context, stack, &text, &flags)) return 0;
  JsString source = Js_RetainString(text.source);
  ArenaHandle program = CompilePattern(context, text, flags);
  if (!program) {
    Js_AddStringRef(source, -1);
    return 0;
  }
  // The new program takes the old one's place (the object's reference passes to it).
  ArenaHandle old = Jsb_RegExpProgram(runtime, thisObject);
  JsValue internal = {JSB_REGEXP_VALUE_TAG, (intptr_t)program, 0, 0};
  Js_SetObjectValue(runtime, thisObject, &internal);
  Rx_Release(Rx_RuntimeTree(runtime), old);
  const int32_t stored = Jsb_StoreRegExpProperties(context, thisObject, program, source);
  Js_AddStringRef(source, -1);
  if (stored) Js_ReturnObject(context, thisObject);
  return 0;
}

int32_t ConvertLastIndexObject(JsContext* context, JsObjectHandle regexp, JsValueStack* stack);

template <int32_t WantArray>
int32_t RegExpExec(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  if (!CheckReceiver(context, thisObject)) return 0;
  JsString s = Js_ArgToStringOr(context, stack, 0, "undefined", 9);
  if (!s) return 0;
  if (!ConvertLastIndexObject(context, thisObject, stack)) return 0;
  Jsb_RegExpExecCore(context, thisObject, Jsb_RegExpProgram(context->runtime, thisObject), function, s, WantArray,
                     true);
  return 0;
}

JsObjectHandle RegExpPrototype(JsContext* context, JsObjectHandle holder, int32_t level, const void*) {
  JsObjectHandle object = Js_NewPlainPrototype(context, holder, level, nullptr);
  if (!object) return 0;
  const JsBuiltinTable& t = context->runtime->builtins;
  if (!Js_DefineMethods(context, object, holder, t.prototypeRows[JS_CLASS_REGEXP],
                        t.prototypeRowCounts[JS_CLASS_REGEXP])) {
    Js_AddObjectRef(context->runtime, object, -1);
    return 0;
  }
  return object;
}

int32_t RegExpInit(JsContext*, JsObjectHandle, JsObjectHandle) { return 1; }

constexpr JsNativeMethod Row(const char* name, intptr_t length, JsNativeImpl impl, intptr_t args) {
  return JsNativeMethod{Js_MaterialiseMethod, {name, length, JS_ATTR_DONTENUM, name, impl, args, 0}};
}

constexpr JsNativeMethod TO_STRING_ROW = Row("toString", 8, RegExpToString, 0);
constexpr JsNativeMethod COMPILE_ROW = Row("compile", 7, RegExpCompile, 1);
constexpr JsNativeMethod EXEC_ROW = Row("exec", 4, RegExpExec<1>, 1);
constexpr JsNativeMethod TEST_ROW = Row("test", 4, RegExpExec<0>, 1);

}  // namespace

const JsNativeMethod* const Jsb_RegExpMethodRows[4] = {&TO_STRING_ROW, &COMPILE_ROW, &EXEC_ROW, &TEST_ROW};
constinit const JsCtorRow Jsb_RegExpCtorRow = {
    {Js_MaterialiseCtorRow, {"RegExp", 6, JS_ATTR_DONTENUM, "RegExp", RegExpConstruct, 2, 0}},
    RegExpInit,
    RegExpPrototype};

// ---- The names exec and the String methods use on every match ----
// Interned once per runtime (word 3 of its regular-expression state) and kept until the state is
// freed; without memory for them the names are interned per use as before.
namespace {

enum : int32_t { NAME_INDEX, NAME_INPUT, NAME_LAST_INDEX, NAME_REGEXP, NAME_DOLLAR_1, NAME_COUNT = NAME_DOLLAR_1 + 9 };
const char* const NAME_TEXT[NAME_COUNT] = {"index", "input", "lastIndex", "RegExp", "$1", "$2", "$3",
                                           "$4",    "$5",    "$6",        "$7",     "$8", "$9"};

Atom CachedName(JsContext* context, int32_t which) {
  JsRuntime* runtime = context->runtime;
  Atom* names = reinterpret_cast<Atom*>(runtime->regexState.words[3]);
  if (!names) {
    names = static_cast<Atom*>(Mem_AllocZeroed((int32_t)(sizeof(Atom) * NAME_COUNT)));
    if (!names) return nullptr;
    runtime->regexState.words[3] = reinterpret_cast<intptr_t>(names);
    for (int32_t i = 0; i < NAME_COUNT; i++) {
      names[i] = Atom_InternCStr(NAME_TEXT[i]);
      if (!names[i]) {
        Jsb_FreeRegExpNames(runtime);
        return nullptr;
      }
    }
  }
  return names[which];
}

// Js_GetNamedProperty, Js_PutPropertyByName and Js_PutNamedProperty over a cached name.
int32_t GetName(JsContext* context, JsObjectHandle object, int32_t which, JsValue* out) {
  Atom atom = CachedName(context, which);
  if (!atom) return Js_GetNamedProperty(context, object, NAME_TEXT[which], out);
  Js_SetTag(out, JS_TAG_UNDEFINED);
  return Js_LookupProperty(context, object, atom, 0, out);
}
int32_t PutNameThroughClass(JsContext* context, JsObjectHandle object, int32_t which, const JsValue* value,
                            uint32_t attributes) {
  Atom atom = CachedName(context, which);
  if (!atom) return Js_PutPropertyByName(context, object, NAME_TEXT[which], value, attributes);
  return Js_PutProperty(context, object, atom, value, attributes);
}

// exec's ToInteger of lastIndex when it is an object, whose own valueOf or toString may be script:
// the number is worked out first (the native waits for it) and a global pattern's lastIndex takes
// it, so that the search reads it as it reads a primitive (the search stores lastIndex afresh in
// every case, so nothing else sees the stored number). A non-global pattern converts it all the
// same and ignores it. 1 done, 0 pending or raised.
int32_t ConvertLastIndexObject(JsContext* context, JsObjectHandle regexp, JsValueStack* stack) {
  JsValue v;
  if (!GetName(context, regexp, NAME_LAST_INDEX, &v) || v.tag != JS_TAG_OBJECT) return context->state != JS_STATE_EXCEPTION;
  uint32_t index;
  if (!Jsb_NativeReadsNumber(context, stack, &v, JSB_NUMBER_INDEX, &index)) return 0;
  if (!(Rx_GetFlags(Rx_RuntimeTree(context->runtime), Jsb_RegExpProgram(context->runtime, regexp)) & RX_FLAG_GLOBAL))
    return 1;
  return Jsb_SetLastIndex(context, regexp, (int32_t)index);
}
int32_t PutName(JsContext* context, JsObjectHandle object, int32_t which, const JsValue* value, uint32_t attributes) {
  Atom atom = CachedName(context, which);
  if (!atom) return Js_PutNamedProperty(context, object, NAME_TEXT[which], value, attributes);
  return Js_DefaultPutProperty(context, object, atom, value, attributes);
}

}  // namespace

void Jsb_FreeRegExpNames(JsRuntime* runtime) {
  if (JsString empty = reinterpret_cast<JsString>(runtime->regexState.words[4])) {
    runtime->regexState.words[4] = 0;
    Js_AddStringRef(empty, -1);
  }
  Atom* names = reinterpret_cast<Atom*>(runtime->regexState.words[3]);
  if (!names) return;
  runtime->regexState.words[3] = 0;
  for (int32_t i = 0; i < NAME_COUNT; i++)
    if (names[i]) Atom_Release(names[i]);
  Mem_Free(names);
}

int32_t Jsb_GetLastIndex(JsContext* context, JsObjectHandle object) {
  JsValue v;
  GetName(context, object, NAME_LAST_INDEX, &v);
  if (v.tag == JS_TAG_INT) return (int32_t)v.w1;
  // ToInteger of a primitive, clamped to the int range (either end is outside every string).
  if (v.tag == JS_TAG_OBJECT) return 0;
  JsValue n;
  Js_ToNumber(&v, context->environment, &n);
  if (n.tag == JS_TAG_INT) return (int32_t)n.w1;
  if (n.tag == JS_TAG_INFINITY) return INT32_MAX;
  if (n.tag == JS_TAG_NEG_INFINITY) return -1;
  if (n.tag != JS_TAG_DOUBLE) return 0;
  const double d = Js_TruncateDouble(Js_ValueDouble(&n));
  return d > INT32_MAX ? INT32_MAX : d < -1 ? -1 : (int32_t)d;
}

int32_t Jsb_SetLastIndex(JsContext* context, JsObjectHandle object, int32_t n) {
  JsValue v;
  Js_SetInt(&v, n);
  if (PutNameThroughClass(context, object, NAME_LAST_INDEX, &v, JS_ATTR_DONTENUM | JS_ATTR_PERMANENT)) return 1;
  Js_SetErrorState(context);
  return 0;
}

// The empty capture text: one string per runtime (word 4 of its regular-expression state), shared by
// every group that did not take part or matched nothing, so such groups cost no block. Strings are
// never edited once made, so sharing one is safe. A new reference for the caller, or 0.
JsString Jsb_EmptyCaptureString(JsRuntime* runtime) {
  JsString empty = reinterpret_cast<JsString>(runtime->regexState.words[4]);
  if (!empty) {
    empty = Js_NewString("", 0);
    if (!empty) return 0;
    runtime->regexState.words[4] = reinterpret_cast<intptr_t>(empty);
  }
  return Js_RetainString(empty);
}

JsString Jsb_CaptureString(JsRuntime* runtime, const RxResult* match, const uint8_t* text, int32_t i) {
  const RxSpan span = i < match->capacity ? match->spans[i] : RxSpan{-1, 0};
  if (span.offset < 0 || span.length <= 0) return Jsb_EmptyCaptureString(runtime);
  return Js_NewString(text + span.offset, span.length);
}

namespace {

// The dollar-digit update; made[k] (k < madeCount, when set) already holds the text of capture k
// and is stored as it is instead of a copy.
int32_t UpdateStatics(JsContext* context, JsObjectHandle holder, const RxResult* match, const uint8_t* text,
                      const JsString* made, int32_t madeCount) {
  JsEnvironment* env = Jsb_HolderEnvironment(context, holder);
  if (!env) return 1;
  const int32_t count = match->capacity < 10 ? match->capacity : 10;
  const int32_t previous = env->dollarDigits;
  env->dollarDigits = count;
  if (count <= 1 && previous <= 1) return 1;  // no dollar-digit property to set
  if (!env->globalObject) return 1;
  JsValue ctor;
  GetName(context, env->globalObject, NAME_REGEXP, &ctor);
  if (ctor.tag != JS_TAG_OBJECT) return 1;
  JsObjectHandle target = ctor.w2;
  JsRuntime* runtime = context->runtime;
  for (int32_t k = 1; k < 10; k++) {
    if (k >= count && k >= previous) break;
    JsString piece = k < madeCount && made[k] ? Js_RetainString(made[k])
                     : k < count             ? Jsb_CaptureString(runtime, match, text, k)
                                             : Jsb_EmptyCaptureString(runtime);
    if (!piece) {
      Js_SetErrorState(context);
      return 0;
    }
    const JsValue v = {JS_TAG_STRING, (intptr_t)piece, 0, 0};  // our reference, dropped once stored
    const int32_t ok = PutName(context, target, NAME_DOLLAR_1 + k - 1, &v, JS_ATTR_READONLY);
    Js_AddStringRef(piece, -1);
    if (!ok) return 0;
  }
  return 1;
}

// Fills a new exec array with the capture texts of a match over the string (the whole match
// first), keeping the texts of captures 1 .. 9 in kept for the dollar-digit update (each with a
// reference, or 0; a group that took no part is undefined in the array). A capture that covers the whole string is the string itself.
int32_t FillMatchArray(JsContext* context, JsObjectHandle array, const RxResult* match, JsString string,
                       const uint8_t* text, JsString kept[10]) {
  JsRuntime* runtime = context->runtime;
  const int32_t length = Js_GetStringLength(string);
  for (int32_t i = 0; i < match->capacity; i++) {
    const RxSpan span = match->spans[i];
    if (span.offset < 0 && i > 0) {
      // A group that took no part in the match is undefined (its dollar-digit text is empty).
      const JsValue none = {JS_TAG_UNDEFINED, 0, 0, 0};
      if (!Jsb_StoreNewElement(context, array, (uint32_t)i, &none)) return 0;
      continue;
    }
    JsString piece = span.offset == 0 && span.length == length && length > 0
                         ? Js_RetainString(string)
                         : Jsb_CaptureString(runtime, match, text, i);
    if (!piece) {
      Js_SetErrorState(context);
      return 0;
    }
    const JsValue v = {JS_TAG_STRING, (intptr_t)piece, 0, 0};
    const int32_t ok = Jsb_StoreNewElement(context, array, (uint32_t)i, &v);
    if (ok && i > 0 && i < 10)
      kept[i] = piece;  // the reference passes to kept
    else
      Js_AddStringRef(piece, -1);
    if (!ok) return 0;
  }
  return Jsb_ArraySetLengthValue(context, array, (uint32_t)match->capacity);
}

}  // namespace

int32_t Jsb_UpdateRegExpStatics(JsContext* context, JsObjectHandle holder, const RxResult* match,
                                const uint8_t* text) {
  return UpdateStatics(context, holder, match, text, nullptr, 0);
}

int32_t Jsb_RegExpExecCore(JsContext* context, JsObjectHandle regexp, ArenaHandle program, JsObjectHandle callee,
                           JsString string, int32_t wantArray, bool yields) {
  JsRuntime* runtime = context->runtime;
  Tree* tree = Rx_RuntimeTree(runtime);
  const int32_t charset = CharsetOf(context);
  const bool global = regexp && (Rx_GetFlags(tree, program) & RX_FLAG_GLOBAL);
  if (!Js_EnsureCharIndex(string, charset)) {
    Js_SetErrorState(context);
    return 0;
  }
  const int32_t length = Js_GetStringLength(string);
  int32_t offset = 0;
  bool searched = true;
  if (global) {
    const int32_t last = Jsb_GetLastIndex(context, regexp);
    if (last < 0 || last > Js_GetStringCharCount(string, charset))
      searched = false;
    else
      offset = Js_CharIndexToOffset(Js_GetStringAttachment(string), Js_GetStringChars(string), length, last, charset);
  }
  RxResult match;
  if (!Rx_NewResult(&match, runtime, tree, program)) {
    Js_SetErrorState(context);
    return 0;
  }
  Rx_SetTimeLimit(&match, context);
  // A long search gives way to the slice: the next run reads the same receiver, string, program and
  // lastIndex, and takes the search up where it stopped.
  if (yields) Rx_SetYield(&match, context, string);
  Rx_Retain(tree, program);
  const uint8_t* text = Js_LockStringChars(string);
  int32_t found = RX_NO_MATCH;
  if (searched) {
    int32_t at = offset;
    found = Rx_Exec(tree, program, text, length, &at, charset, &match);
  }
  if (found == RX_SUSPENDED) {
    Js_UnlockStringChars(string);
    Rx_FreeResult(&match);
    Rx_Release(tree, program);
    Js_RequestYield(context);
    return 0;
  }
  int32_t ok = 1;
  if (found == RX_FAILED) {
    Js_SetErrorState(context);
    ok = 0;
  }
  if (ok && global) {
    const int32_t next = found >= 0 ? Jsb_CharIndex(string, match.spans[0].offset + match.spans[0].length, charset) : 0;
    ok = Jsb_SetLastIndex(context, regexp, next);
  }
  JsObjectHandle holder = Jsb_FunctionHolder(context, callee);
  JsObjectHandle array = 0;
  JsString kept[10] = {};
  if (ok && found >= 0 && wantArray) {
    array = Jsb_NewArray(context, holder, JS_LEVEL_SCRIPT);
    ok = array && FillMatchArray(context, array, &match, string, text, kept);
    JsValue index, input = {JS_TAG_STRING, (intptr_t)string, 0, 0};
    Js_SetInt(&index, Jsb_CharIndex(string, match.spans[0].offset, charset));
    ok = ok && PutName(context, array, NAME_INDEX, &index, 0) && PutName(context, array, NAME_INPUT, &input, 0);
  }
  if (ok && found >= 0) ok = UpdateStatics(context, holder, &match, text, kept, 10);
  for (JsString piece : kept)
    if (piece) Js_AddStringRef(piece, -1);
  Js_UnlockStringChars(string);
  Rx_FreeResult(&match);
  Rx_Release(tree, program);
  if (!ok) {
    if (array) Js_AddObjectRef(runtime, array, -1);
    if (context->state != JS_STATE_EXCEPTION) Js_SetErrorState(context);
    return 0;
  }
  if (!wantArray) {
    Js_ReturnBoolean(context, found >= 0);
  } else if (array) {
    Js_ReturnObject(context, array);
    Js_AddObjectRef(runtime, array, -1);
  } else {
    Js_ReturnNull(context);
  }
  return 1;
}
