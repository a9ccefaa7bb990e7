// DOM exceptions, argument conversions, window contexts and the box object.
#include "dom/dom_exceptions.h"

#include <cmath>

#include "dom/script_host.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "script/js_code.h"
#include "script/js_engine_seams.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// Dom_DomExceptionRow finds a row by position, not by its code field, so the rows must run from 1
// upwards without a gap: code 8 reads element 7, NOT_FOUND_ERR. A row added at the end stays
// unreachable until the bound of 17 there is raised as well.
const DomExceptionRow EXCEPTIONS[] = {
    {1, "INDEX_SIZE_ERR", "Argument of the method is out of range."},
    {2, "DOMSTRING_SIZE_ERR", "the specified range of text does not fit into a DOMString"},
    {3, "HIERARCHY_REQUEST_ERR", "A node was inserted at an invalid position."},
    {4, "WRONG_DOCUMENT_ERR", "A node was used in a different document object than the one that created it."},
    {5, "INVALID_CHARACTER_ERR", "an invalid character is specified, such as in a name."},
    {6, "NO_DATA_ALLOWED_ERR", "data is specified for a node which does not support data"},
    {7, "NO_MODIFICATION_ALLOWED_ERR", "Modification is not allowed for this object."},
    {8, "NOT_FOUND_ERR", "Node does not exist."},
    {9, "NOT_SUPPORTED_ERR", "The operator is not supported."},
    {10, "INUSE_ATTRIBUTE_ERR", "The attribute is already used for another element."},
    {11, "INVALID_STATE_ERR", "Object is not, or is no longer, usable."},
    {12, "SYNTAX_ERR", "Invalid or illegal string was specified."},
    {13, "INVALID_MODIFICATION_ERR", "This object cannot be modified."},
    {14, "NAMESPACE_ERR", "Incorrect namespace was specified."},
    {15, "INVALID_ACCESS_ERR", "Parameter or operation is not supported."},
    {16, "VALIDATION_ERR", "The called method would make the Node invalid."},
    {17, "TYPE_MISMATCH_ERR", "The type of an object is incompatible with the expected type."},
};

}  // namespace

const DomExceptionRow* Dom_DomExceptionRow(int32_t code) {
  // The range test comes before the indexing, so 0, a negative code or 18 gives null instead of an
  // address outside the table.
  return code >= 1 && code <= 17 ? &EXCEPTIONS[code - 1] : nullptr;
}

// Builds the error object completely before throwing it, and keeps the creation reference across
// the property writes, which allocate.
void Dom_ThrowDomException(JsContext* context, int32_t code) {
  JsEnvironment* env = context->environment;
  const JsObjectHandle error = Js_NewErrorObject(context, env ? env->holder : 0, JS_LEVEL_SCRIPT, JS_ERROR_GENERIC);
  if (!error) return;
  const DomExceptionRow* row = Dom_DomExceptionRow(code);
  const char* name = row ? row->name : "";
  const char* message = row ? row->message : "";
  JsValue value;
  Js_SetInt(&value, code);
  // The chain stops at the first write that fails. A partly filled error is then not thrown; the
  // context goes to the error state instead.
  const bool made = Js_PutNamedProperty(context, error, "code", &value, 0) == 1 &&
                    Js_PutStringProperty(context, error, "name", name, Str_Len(name), 0) == 1 &&
                    Js_PutStringProperty(context, error, "message", message, Str_Len(message), 0) == 1;
  if (made)
    Js_ThrowObject(context, error);
  else
    Js_SetErrorState(context);
  // Gives back the creation reference on both paths, and after the throw, which still needs the
  // object.
  Js_AddObjectRef(context->runtime, error, -1);
}

int32_t Dom_ArgToInt32(JsContext* context, JsValueStack* arguments, int32_t index, int32_t* out) {
  JsValue number;
  // On failure *out is left unwritten, so the caller must test the result before reading it.
  if (!Js_ArgToNumber(context, arguments, index, &number)) return 0;
  *out = Js_ToInt32(&number, context->environment);
  return 1;
}

// The result and *finite answer different questions: an argument that converts to NaN returns 1
// with *out 0.0 and *finite 0, while 0 means the conversion itself did not complete and neither
// output was written.
int32_t Dom_ArgToFiniteDouble(JsContext* context, JsValueStack* arguments, int32_t index, double* out,
                              int32_t* finite) {
  JsValue number;
  if (!Js_ArgToNumber(context, arguments, index, &number)) return 0;
  // NaN and the infinities are tags of their own; a double of the value word is finite.
  const bool special = number.tag == JS_TAG_NAN || number.tag == JS_TAG_INFINITY || number.tag == JS_TAG_NEG_INFINITY;
  const double d = special ? 0.0 : Js_NumberToDouble(&number);
  // The second test also catches a value whose tag is ordinary but whose double is not finite.
  const bool isFinite = !special && std::isfinite(d);
  *out = isFinite ? d : 0.0;
  if (finite) *finite = isFinite ? 1 : 0;
  return 1;
}

// Each step runs while ok holds, so any failure after the context exists ends in the one cleanup
// block below.
JsContext* Host_StartFunctionCall(ScriptWindow* owner, JsObjectHandle function, const JsValue* values,
                                  int32_t count, int32_t first) {
  JsEnvironment* env = owner ? owner->environment : nullptr;
  if (!env || !function) return nullptr;
  JsContext* context = Js_CreateContext(env);
  if (!context) return nullptr;
  bool ok = Js_InitContextStack(context) != 0;
  int32_t pushed = 0;
  // A negative first counts as 0. With count 5 and first 2, values 2, 3 and 4 are pushed and
  // pushed ends at 3; with first at or past count the call gets no arguments.
  for (int32_t i = first < 0 ? 0 : first; ok && i < count; i++, pushed++)
    ok = Js_PushValue(context, &context->frame.stack, &values[i]) >= 0;
  if (ok) {
    // Takes pushed rather than count, because the skipped leading values are not on the stack.
    context->frame.stack.callArgCount = pushed;
    ok = Js_PrepareCall(context, static_cast<JsObjectHandle>(env->globalObject), function) != 0;
  }
  if (!ok) {
    // A pending exception has to be handled while the context still exists, before the reset and
    // destroy below.
    if (context->flags & JS_CTX_EXCEPTION) Js_HandleException(context);
    Js_ResetContext(context);
    Js_DestroyContext(context);
    return nullptr;
  }
  return context;
}

JsContext* Host_StartCodeString(ScriptWindow* owner, JsString source) {
  JsEnvironment* env = owner ? owner->environment : nullptr;
  if (!env || !source) return nullptr;
  // The window's scope is its global object, the environment's own top scope, so the script runs
  // with no scope list of its own. The text stays pinned while the compiler reads it.
  const int32_t length = Js_GetStringLength(source);
  Mem_Lock(source);
  JsContext* context = Js_StartScript(env, reinterpret_cast<const char*>(Js_GetStringChars(source)), length, 1,
                                      JSC_KIND_SCRIPT,
                                      static_cast<int32_t>(JSC_NO_RETURN | JSC_SOURCE_HIDDEN), 0);
  // Runs whether or not a context was made, so the lock is balanced on failure too.
  Mem_Unlock(source);
  return context;
}

void Host_ArmScriptDeadline(JsContext* context) {
  if (!context) return;
  // Read out first, because the context is gone by the time the collection is scheduled.
  JsRuntime* runtime = context->runtime;
  Js_ResetContext(context);
  Js_DestroyContext(context);
  Host_ScheduleCollection(runtime);
}

// The returned handle carries no reference for the caller, who must not release it.
JsObjectHandle Dom_NewBoxObject(JsContext* context, ScriptWindow* window, const DomBox* box) {
  JsObjectHandle object = Js_NewObjectRaw(context->runtime, window->environment, JS_LEVEL_SCRIPT);
  if (!object) {
    Js_SetErrorState(context);
    return 0;
  }
  JsEnvironment* env = window->environment;
  // The prototype is optional: without a first entry in the environment's table the object is
  // still made and filled.
  if (env && env->prototypes[0]) Js_SetObjectProto(context->runtime, object, static_cast<JsObjectHandle>(env->prototypes[0]));
  const struct {
    const char* name;
    int32_t value;
  } fields[] = {{"x", box->x},           {"y", box->y},         {"screenX", box->screenX},
                {"screenY", box->screenY}, {"width", box->width}, {"height", box->height}};
  for (const auto& f : fields) {
    JsValue v;
    Js_SetInt(&v, f.value);
    if (Js_PutNamedProperty(context, object, f.name, &v, JS_ATTR_READONLY | JS_ATTR_PERMANENT) != 1) {
      // Drops the maker's reference before leaving, so a half-filled box is not kept alive.
      Js_AddObjectRef(context->runtime, object, -1);
      Js_SetErrorState(context);
      return 0;
    }
  }
  // The maker's reference goes: script holds the object from now on.
  Js_AddObjectRef(context->runtime, object, -1);
  return object;
}
