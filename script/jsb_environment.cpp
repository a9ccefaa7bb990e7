// Environments and their holder objects, the built-in class table of a runtime and the set-up of a
// global object with its constructors, global values and global functions.
#include <cstring>

#include "script/js_activation.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_regexp.h"
#include "script/js_runtime.h"
#include "script/jsb_array.h"
#include "script/jsb_builtin.h"
#include "script/jsb_rows.h"

namespace {

// ---- The holder class: stores nothing, finds nothing ----

const char* HolderName(JsRuntime*, JsObjectHandle) { return "Object"; }
// Leaves undefined in out whatever the name, so a value given to HolderPut, which reports 1 but
// keeps nothing, cannot be read back. The environment is carried in the object's internal value,
// which these property hooks do not touch.
int32_t HolderGet(JsContext*, JsObjectHandle, Atom, int32_t, JsValue* out) {
  Js_SetTag(out, JS_TAG_UNDEFINED);
  return 0;
}
int32_t HolderPut(JsContext*, JsObjectHandle, Atom, const JsValue*, uint32_t) { return 1; }
int32_t HolderAttributes(JsContext*, JsObjectHandle, Atom, intptr_t[2]) { return -5; }
int32_t HolderHas(JsContext*, JsObjectHandle, Atom, intptr_t) { return 0; }
int32_t HolderDelete(JsContext*, JsObjectHandle, Atom, const JsClassHooks*) { return 1; }
int32_t HolderDefaultValue(JsContext*, JsObjectHandle, int32_t, int32_t) { return -5; }
int32_t HolderNext(JsContext*, JsObjectHandle, intptr_t[3], Atom*) { return -5; }

// Starts from the default table and replaces the property hooks with the stubs above. Finalize and
// mark are the two that do real work: they tie the environment record's lifetime and its objects
// to the holder. Being constexpr, it lets Jsb_HolderClass be constant-initialized, so no start-up
// order matters.
constexpr JsClassHooks HolderClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_EMPTY, HolderName);
  h.getProperty = HolderGet;
  h.putProperty = HolderPut;
  h.getAttributes = HolderAttributes;
  h.hasProperty = HolderHas;
  h.deleteProperty = HolderDelete;
  h.defaultValue = HolderDefaultValue;
  h.nextProperty = HolderNext;
  h.finalize = Js_FinalizeHolder;
  h.markReferences = Js_MarkHolder;
  h.defineGetterSetter = nullptr;
  return h;
}

// Takes the record out of the runtime's list but neither frees it nor changes environmentCount;
// both are left to the callers. A record that is not in the list leaves the list as it is.
void Unlink(JsEnvironment* env) {
  JsRuntime* runtime = env->runtime;
  // Walks the links rather than the records, so the head needs no special case: with A, B, C,
  // removing B writes A's next, and removing A writes runtime->environments.
  for (JsEnvironment** link = &runtime->environments; *link; link = &(*link)->next) {
    if (*link == env) {
      *link = env->next;
      return;
    }
  }
}

// Takes the value by reference so that callers can pass a temporary; a result of 0 is treated as
// failure by the set-up.
int32_t PutValue(JsContext* context, JsObjectHandle object, const char* name, const JsValue& value,
                 uint32_t attributes) {
  return Js_PutNamedProperty(context, object, name, &value, attributes);
}

}  // namespace

constinit const JsClassHooks Jsb_HolderClass = HolderClass();

// ---- The class table ----

void Js_InitBuiltinClasses(JsRuntime* runtime) {
  JsBuiltinTable& t = runtime->builtins;
  // Clears the whole table first, so an entry not assigned below stays null. Jsb_InitGlobalObject
  // relies on this when it tests mathRecord and skips null constructor rows.
  t = JsBuiltinTable{};
  t.classes[JS_CLASS_OBJECT] = &Js_ObjectClass;
  t.classes[JS_CLASS_ARRAY] = &Jsb_ArrayClass;
  t.classes[JS_CLASS_BOOLEAN] = &Jsb_BooleanClass;
  t.classes[JS_CLASS_ERROR] = &Js_ErrorClass;
  t.classes[JS_CLASS_ARGUMENTS] = &Js_ArgumentsClass;
  t.classes[JS_CLASS_ACTIVATION] = &Js_SlotActivationClass;
  t.plainActivationClass = &Js_PlainActivationClass;
  t.classes[JS_CLASS_SCRIPT_FUNCTION] = &Js_ScriptFunctionClass;
  t.classes[JS_CLASS_NATIVE_FUNCTION] = &Js_NativeFunctionClass;
  t.classes[JS_CLASS_NUMBER] = &Jsb_NumberClass;
  t.classes[JS_CLASS_REGEXP] = &Jsb_RegExpClass;
  t.classes[JS_CLASS_STRING] = &Jsb_StringClass;
  t.classes[JS_CLASS_CLEARED] = &Js_ClearedObjectClass;
  t.classes[JS_CLASS_MATH] = Jsb_MathClass;
  t.classes[JS_CLASS_DATE] = Jsb_DateClass;
  t.mathRecord = &Jsb_MathRecord;
  t.classes[JS_CLASS_EMPTY] = &Jsb_HolderClass;
  t.objectRows = Jsb_ObjectMethodRows;
  // Row tables are handed on as a pointer and a count, so each count here has to change together
  // with the table it belongs to.
  t.objectRowCount = 8;
  t.objectSpec = &Jsb_ObjectCtorSpec;
  t.functionSpec = &Jsb_FunctionCtorSpec;
  t.functionRows = Jsb_FunctionMethodRows;
  t.functionRowCount = 3;
  t.globalRows = Jsb_GlobalFunctionRows;
  t.globalRowCount = 11;
  t.prototypeRows[JS_CLASS_ERROR] = Jsb_ErrorMethodRows;
  t.prototypeRowCounts[JS_CLASS_ERROR] = 1;
  t.prototypeRows[JS_CLASS_REGEXP] = Jsb_RegExpMethodRows;
  t.prototypeRowCounts[JS_CLASS_REGEXP] = 4;
  t.prototypeRows[JS_CLASS_STRING] = Jsb_StringMethodRows;
  t.prototypeRowCounts[JS_CLASS_STRING] = 32;
  t.staticRows[JS_CLASS_STRING] = Jsb_StringStaticRows;
  t.staticRowCounts[JS_CLASS_STRING] = 1;
  t.prototypeRows[JS_CLASS_ARRAY] = Jsb_ArrayMethodRows;
  t.prototypeRowCounts[JS_CLASS_ARRAY] = 12;
  t.prototypeRows[JS_CLASS_NUMBER] = Jsb_NumberMethodRows;
  t.prototypeRowCounts[JS_CLASS_NUMBER] = 6;
  t.prototypeRows[JS_CLASS_BOOLEAN] = Jsb_BooleanMethodRows;
  t.prototypeRowCounts[JS_CLASS_BOOLEAN] = 2;
  t.parseScriptRow = &Jsc_ParseScriptRow;
  // The index order is the order in which Jsb_InitGlobalObject defines these constructors on the
  // global object.
  t.ctorRows[0] = &Jsb_NumberCtorRow;
  t.ctorRows[1] = &Jsb_BooleanCtorRow;
  t.ctorRows[2] = &Jsb_ArrayCtorRow;
  t.ctorRows[3] = &Jsb_StringCtorRow;
  t.ctorRows[4] = &Jsb_DateCtorRow;
  t.ctorRows[5] = &Jsb_RegExpCtorRow;
  // The seven error constructors take entries 6 to 12, directly after the six above.
  for (int32_t kind = 0; kind < 7; kind++) t.ctorRows[6 + kind] = &Jsb_ErrorCtorRows[kind];
}

// ---- Environments ----

void Jsb_ResetEnvironmentList(JsRuntime* runtime) {
  // Forgets the records without freeing them, so it suits a list that holds nothing still needed.
  runtime->environments = nullptr;
  runtime->environmentCount = 0;
}

JsEnvironment* Jsb_NewEnvironment(JsRuntime* runtime, uintptr_t owner) {
  // Zeroed memory means no holder, no global object and empty prototype slots, which the other
  // functions here read as "not made yet".
  JsEnvironment* env = (JsEnvironment*)Mem_AllocZeroed((int32_t)sizeof(JsEnvironment));
  if (!env) return nullptr;
  env->runtime = runtime;
  env->charset = -1;
  env->hostWord = (intptr_t)owner;
  const uint32_t rf = runtime->flags;
  // Copies four runtime bits to other positions: 1 to 4, 2 to 8, 8 to 16 and 16 to 32. Runtime
  // flags of 9 (1 + 8) give 20 (4 + 16). The copy is taken once, so later changes to the runtime's
  // flags do not reach this environment.
  env->flags = ((rf & 1) ? 4u : 0u) | ((rf & 2) ? 8u : 0u) | ((rf & 8) ? 16u : 0u) | ((rf & 16) ? 32u : 0u);
  env->dollarDigits = 10;
  env->next = runtime->environments;
  runtime->environments = env;
  runtime->environmentCount++;
  return env;
}

void Jsb_ReleaseEnvironment(JsEnvironment* env) {
  if (!env) return;
  JsRuntime* runtime = env->runtime;
  // The count drops at once, even when the record stays linked until its holder is finalized;
  // until then the list can be longer than the count.
  runtime->environmentCount--;
  if (env->holder) {
    // The record goes with its holder, which the next full collection frees.
    Js_AddObjectRef(runtime, env->holder, -1);
    runtime->flags |= JS_RT_FULL_COLLECT_DUE;
    return;
  }
  // Without a holder no finalizer will run for this record, so it is unlinked and freed here.
  Unlink(env);
  Mem_Free(env);
}

// On failure env->holder stays 0, so Jsb_ReleaseEnvironment still frees the record directly. On
// success ownership of the record passes to the holder, and the new object's reference is kept
// until that release.
JsObjectHandle Js_NewHolderObject(JsRuntime* runtime, JsEnvironment* env) {
  JsObjectHandle holder = Js_NewObjectRaw(runtime, env, JS_LEVEL_LIBRARY);
  if (!holder) return 0;
  Js_SetObjectClass(runtime, holder, &Jsb_HolderClass);
  JsValue carried = {JS_TAG_ENVIRONMENT, (intptr_t)env, 0, 0};
  Js_SetObjectValue(runtime, holder, &carried);
  env->holder = holder;
  return holder;
}

// Ends the life of an environment that had a holder. The count is not touched, since
// Jsb_ReleaseEnvironment lowers it.
void Js_FinalizeHolder(JsRuntime* runtime, JsObjectHandle holder) {
  JsEnvironment* env = Js_GetHolderEnvironment(runtime, holder);
  if (!env) return;
  JsValue none = {JS_TAG_UNDEFINED, 0, 0, 0};
  // The holder's value is cleared before the record is freed, so the object is not left with a
  // pointer to released memory.
  Js_SetObjectValue(runtime, holder, &none);
  Unlink(env);
  Mem_Free(env);
}

// Keeps the global object and the cached prototypes alive: the set-up gives up its own references
// to them and depends on this marking. Slots not filled yet are passed on as 0.
void Js_MarkHolder(JsRuntime* runtime, JsObjectHandle holder) {
  JsEnvironment* env = Js_GetHolderEnvironment(runtime, holder);
  if (!env) return;
  Js_GcMarkCell(runtime, env->globalObject);
  for (intptr_t slot : env->prototypes) Js_GcMarkCell(runtime, slot);
  Js_GcMarkCell(runtime, env->compilerWord);
}

JsEnvironment* Jsb_HolderEnvironment(JsContext* context, JsObjectHandle holder) {
  JsEnvironment* env = Js_GetHolderEnvironment(context->runtime, holder);
  return env ? env : context->environment;
}

// Answers from the slot cache, else reads the named constructor from the global object and then
// its prototype property, and caches the result. A later change of the global name therefore has
// no effect on a filled slot. No reference is added for the caller.
JsObjectHandle Jsb_GetBuiltinPrototype(JsContext* context, JsObjectHandle holder, const char* name,
                                       int32_t nameLength, int32_t slot) {
  JsEnvironment* env = Jsb_HolderEnvironment(context, holder);
  if (!env || slot < 0 || slot > 7) return 0;
  if (env->prototypes[slot]) return env->prototypes[slot];
  if (!env->globalObject) return 0;
  Atom atom = Atom_Intern(name, nameLength, 0);
  if (!atom) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue ctor;
  Js_LookupProperty(context, env->globalObject, atom, 0, &ctor);
  Atom_Release(atom);
  // A name that is missing or does not hold an object gives 0 and leaves the slot empty, so the
  // next call looks again.
  if (ctor.tag != JS_TAG_OBJECT) return 0;
  JsValue proto;
  Js_LookupProperty(context, ctor.w2, context->runtime->atoms.prototype, 0, &proto);
  if (proto.tag != JS_TAG_OBJECT) return 0;
  env->prototypes[slot] = proto.w2;
  return proto.w2;
}

// ---- The global object ----

JsObjectHandle Jsb_InitGlobalObject(JsEnvironment* env, JsContext* context) {
  // Needs the table from Js_InitBuiltinClasses. A failure at any step returns 0 without undoing
  // the earlier ones; what was made stays reachable through the holder and goes when the
  // environment is released.
  JsRuntime* runtime = context->runtime;
  const JsBuiltinTable& t = runtime->builtins;
  const bool integerOnly = (env->flags & JS_INTEGER_ONLY) != 0;
  // 1. The holder, which carries the environment and keeps what the set-up makes.
  JsObjectHandle holder = Js_NewHolderObject(runtime, env);
  if (!holder) {
    // Js_NewHolderObject gets no context and cannot report the failure itself, so it is reported
    // here.
    Js_SetErrorState(context);
    return 0;
  }
  // 2.-4. Object.prototype, Function.prototype and the global object; the holder marks them.
  JsObjectHandle objectProto = Js_NewPlainObject(context, env, JS_LEVEL_LIBRARY);
  if (!objectProto) return 0;
  // The slot is filled before the reference is dropped; in the reverse order nothing would keep
  // the object alive for the next collection. The function prototype and the global object follow
  // the same order.
  env->prototypes[JSB_SLOT_OBJECT] = objectProto;
  Js_AddObjectRef(runtime, objectProto, -1);
  JsObjectHandle functionProto = Js_NewFunctionProtoObject(context, holder, JS_LEVEL_LIBRARY);
  if (!functionProto) return 0;
  env->prototypes[JSB_SLOT_FUNCTION] = functionProto;
  Js_AddObjectRef(runtime, functionProto, -1);
  JsObjectHandle global = Js_NewObjectLike(context, holder, JS_LEVEL_LIBRARY);
  if (!global) return 0;
  env->globalObject = global;
  Js_AddObjectRef(runtime, global, -1);
  // 5. Object and Function, made at once.
  if (!Js_DefineCtorFromSpec(context, global, holder, objectProto, t.objectSpec)) return 0;
  if (!Js_DefineCtorFromSpec(context, global, holder, functionProto, t.functionSpec)) return 0;
  // 6. Their prototypes' methods.
  if (!Js_DefineMethods(context, objectProto, holder, t.objectRows, t.objectRowCount)) return 0;
  if (!Js_DefineMethods(context, functionProto, holder, t.functionRows, t.functionRowCount)) return 0;
  // 7. Global values.
  const uint32_t fixed = JS_ATTR_DONTENUM | JS_ATTR_PERMANENT;
  if (!PutValue(context, global, "NaN", JsValue{JS_TAG_NAN, 0, 0, 0}, fixed)) return 0;
  // The integer-only profile leaves out Infinity, and Math further down, but keeps NaN.
  if (!integerOnly && !PutValue(context, global, "Infinity", JsValue{JS_TAG_INFINITY, 0, 0, 0}, fixed)) return 0;
  if (!PutValue(context, global, "undefined", JsValue{JS_TAG_UNDEFINED, 0, 0, 0}, fixed)) return 0;
  JsValue self;
  Js_MakeObjectValue(&self, runtime, global);
  // The global object holds itself under this name, so window.window is the same object. Unlike
  // the values above, it gets no attributes.
  if (!PutValue(context, global, "window", self, 0)) return 0;
  // 8. The global functions.
  if (!Js_DefineMethods(context, global, holder, t.globalRows, t.globalRowCount)) return 0;
  // 9. Math, made on first read.
  if (t.mathRecord && !integerOnly) {
    // The placeholder carries what the later creation needs: the runtime, the holder and the
    // record describing Math.
    JsValue delay = {JS_TAG_DELAY_OBJECT, (intptr_t)runtime, holder, (intptr_t)t.mathRecord};
    if (!PutValue(context, global, "Math", delay, JS_ATTR_DONTENUM)) return 0;
  }
  // 10. The other constructors, each made on first read.
  for (const JsCtorRow* row : t.ctorRows) {
    if (!row) continue;
    const uint32_t attributes = (uint32_t)row->row.tail.attributes;
    // A row left out here leaves its name undefined on the global object, so
    // Jsb_GetBuiltinPrototype finds no built-in constructor under it.
    if ((attributes & JS_ATTR_INT_OMIT) && integerOnly) continue;
    if ((attributes & JS_ATTR_LEGACY) && (env->flags & JS_NO_LEGACY)) continue;
    if (!Js_DefineMethodRow(context, global, holder, row)) return 0;
  }
  // The creation reference was already given up, so the caller gets a handle that lives as long as
  // the holder marks it.
  return global;
}

// A native function carries its holder in the second word of its value. Other functions, and a
// native one with 0 there, fall back to the context's owner word.
JsObjectHandle Jsb_FunctionHolder(JsContext* context, JsObjectHandle function) {
  JsObject* o = Js_ObjectRecord(context->runtime, function);
  if (o && Js_ObjectValueHasTag(o, JS_TAG_NATIVE_FUNCTION) && Js_ObjectValueW2(o)) return Js_ObjectValueW2(o);
  return Js_GetContextOwnerWord(context);
}

// Gives 0 when neither the holder nor the context has an environment, or when the global object is
// not made yet.
JsObjectHandle Jsb_HolderGlobal(JsContext* context, JsObjectHandle holder) {
  JsEnvironment* env = Jsb_HolderEnvironment(context, holder);
  return env ? env->globalObject : 0;
}
