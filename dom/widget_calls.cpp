/*
 * Calls a function of a document's `widget` object from native code and tests whether a property
 * path exists in that document. Both entry points find the document's global object through the
 * frame's script entry and do their lookups in a context that they destroy before returning.
 * Host_QueueWidgetCall checks the name and the function first, then compiles the text of the call
 * and queues it together with a CallDone record. CallFinished later passes the caller's notice on
 * and frees that record.
 */
#include "dom/widget_calls.h"

#include <cstring>

#include "dom/script_host.h"
#include "dom/script_queue.h"
#include "foundation/heap/mem.h"
#include "script/js_class.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

// The frame document's store and script entry, or null.
ScriptHostEntry* EntryOf(FrameRecord* frame, DocScriptHost** store) {
  if (frame == nullptr) return nullptr;
  *store = Js_FrameScriptStore(frame);
  return *store != nullptr ? Js_GetDocScriptEntry(*store) : nullptr;
}

bool IsCallable(JsRuntime* runtime, const JsValue& value) {
  // The tag is tested first because w2 is an object handle only when the value is an object.
  if (value.tag != JS_TAG_OBJECT) return false;
  const JsClassHooks* hooks = Js_GetObjectClass(runtime, value.w2);
  return hooks != nullptr && hooks->call != nullptr;
}

// Reads one named property of an object; the name is copied so that it ends in a NUL.
bool ReadProperty(JsContext* context, JsObjectHandle object, const char* name, int32_t length, JsValue* out) {
  char buffer[128];
  // One byte is kept for the NUL: a name of 127 bytes fits, while one of 128 or an empty one is
  // refused.
  if (length <= 0 || length >= static_cast<int32_t>(sizeof buffer)) return false;
  std::memcpy(buffer, name, static_cast<size_t>(length));
  buffer[length] = 0;
  return Js_GetNamedProperty(context, object, buffer, out) != 0;
}

// Whether the entry's global object has a `widget` object of the Widget class with a callable
// property of the name: 1 yes, 0 no, -6 out of memory.
int32_t FindWidgetFunction(ScriptHostEntry* entry, const char* name, int32_t length) {
  JsContext* context = Js_CreateContext(entry->environment);
  if (context == nullptr) return -6;
  int32_t found = 0;
  JsValue object;
  if (ReadProperty(context, entry->environment->globalObject, "widget", 6, &object) && object.tag == JS_TAG_OBJECT) {
    const JsClassHooks* hooks = Js_GetObjectClass(context->runtime, object.w2);
    JsValue function;
    // Script can store any object under the name `widget`, so the class id is compared before the
    // function is looked up.
    if (hooks != nullptr && hooks->classId == WJS_CLASS_WIDGET && ReadProperty(context, object.w2, name, length, &function)) {
      found = IsCallable(context->runtime, function) ? 1 : 0;
      Js_ReleaseValue(&function);
    }
  }
  Js_ReleaseValue(&object);
  Js_DestroyContext(context);
  return found;
}

// Names of widget functions: letters, digits and '_' only, so that the call's text is exactly
// widget.<name>().
bool IsPlainName(const char* name, int32_t length) {
  // With at most 64 bytes the call's text takes 7 + 64 + 2 = 73 bytes and fits the 80-byte buffer
  // of Host_QueueWidgetCall; the two sizes must change together.
  if (name == nullptr || length <= 0 || length > 64) return false;
  for (int32_t i = 0; i < length; ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    // A digit is refused in first place only: `a1` passes, `1a` does not.
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

struct CallDone {
  void (*done)(void* context);
  void* context;
};

// The queue hands the record back through data. The notice goes out before the record is freed,
// since both the function and its context are read from it.
void CallFinished(ScriptHostEntry* /*scriptEntry*/, JsContext* /*context*/, intptr_t data, DocScriptEntry* /*entry*/,
                  int32_t /*result*/) {
  auto* record = reinterpret_cast<CallDone*>(data);
  if (record == nullptr) return;
  if (record->done != nullptr) record->done(record->context);
  Mem_Free(record);
}

}  // namespace

int32_t Host_QueueWidgetCall(FrameRecord* frame, const char* name, int32_t length, void (*done)(void* context),
                             void* context) {
  DocScriptHost* store = nullptr;
  ScriptHostEntry* entry = EntryOf(frame, &store);
  if (entry == nullptr || entry->environment == nullptr) return -1;
  if (!IsPlainName(name, length)) return -5;
  const int32_t found = FindWidgetFunction(entry, name, length);
  if (found < 0) return found;
  if (found == 0) return -5;
  char text[80];
  std::memcpy(text, "widget.", 7);
  std::memcpy(text + 7, name, static_cast<size_t>(length));
  std::memcpy(text + 7 + length, "()", 2);
  const int32_t textLength = 7 + length + 2;
  JsContext* call = Host_CompileScript(entry, text, textLength, 1);
  if (call == nullptr) return -6;
  auto* record = static_cast<CallDone*>(Mem_Alloc(static_cast<int32_t>(sizeof(CallDone))));
  if (record == nullptr) {
    Host_EndContext(entry, call);
    return -6;
  }
  record->done = done;
  record->context = context;
  DocScriptEntry* queued = nullptr;
  const int32_t code =
      Js_QueueScriptContext(store, entry, call, reinterpret_cast<intptr_t>(record), CallFinished, nullptr, &queued);
  // A call that was not queued leaves the record and the compiled context with this function,
  // which must give both back.
  if (code != 0) {
    Mem_Free(record);
    Host_EndContext(entry, call);
  }
  return code;
}

int32_t Host_HasPropertyPath(FrameRecord* frame, const char* const* names, const int32_t* lengths, int32_t count,
                             int32_t flags) {
  DocScriptHost* store = nullptr;
  ScriptHostEntry* entry = EntryOf(frame, &store);
  if (entry == nullptr || entry->environment == nullptr || names == nullptr || lengths == nullptr || count <= 0)
    return 0;
  JsContext* context = Js_CreateContext(entry->environment);
  if (context == nullptr) return 0;
  JsValue current;
  Js_SetTag(&current, JS_TAG_OBJECT);
  current.w1 = reinterpret_cast<intptr_t>(context->runtime);
  current.w2 = entry->environment->globalObject;
  int32_t found = 1;
  for (int32_t i = 0; i < count && found; ++i) {
    JsValue next;
    // Each step reads the next name from the value of the step before. For the path `a`, `b` the
    // first turn reads `a` of the global object and the second reads `b` of that result; if `a` is
    // a number the second turn ends with 0.
    if (current.tag != JS_TAG_OBJECT || !ReadProperty(context, current.w2, names[i], lengths[i], &next)) {
      found = 0;
      break;
    }
    Js_ReleaseValue(&current);
    current = next;
    // A property that reads undefined counts as missing, while one that holds null still counts as
    // present when it is the last.
    if (current.tag == JS_TAG_UNDEFINED) found = 0;
  }
  if (found && (flags & 1) != 0 && !IsCallable(context->runtime, current)) found = 0;
  Js_ReleaseValue(&current);
  Js_DestroyContext(context);
  return found;
}

