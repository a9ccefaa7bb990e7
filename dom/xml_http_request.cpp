// XMLHttpRequest objects: class, methods, properties, the load's steps and the delivery of ready
// states; DOMParser.parseFromString.
#include "dom/xml_http_request.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/services/script.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_nodes.h"
#include "dom/host_classes.h"
#include "dom/script_host.h"
#include "dom/script_queue.h"
#include "dom/xml_documents.h"
#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_types.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "net/load_manager.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "urlmime/mime_registry.h"
#include "urlmime/proto_text.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

// Per-call phases of open, send and parseFromString (frame slot 0).
constexpr uintptr_t PHASE_START = 0;
// The phase values overlap because the slot belongs to one call: open uses PHASE_HANDLER_DONE,
// send uses PHASE_ASYNC and PHASE_SYNC, and parseFromString uses PHASE_ASYNC merely to mark that
// its load has been started.
constexpr uintptr_t PHASE_ASYNC = 1;
constexpr uintptr_t PHASE_SYNC = 2;
constexpr uintptr_t PHASE_HANDLER_DONE = 1;

// The scheduled task that delivers ready states: the header, then the request object (one
// reference held).
struct XhrDeliveryTask {
  // The header must stay the first member: the task callbacks receive a HostScheduledTask pointer
  // and cast it to this type.
  HostScheduledTask header;
  JsObjectHandle object;
};

// A queued onreadystatechange call: what its end callback needs (one reference on the object).
struct XhrHandlerCall {
  // The runtime is kept here because the end callback works from this record alone and does not
  // use the context it is given.
  JsRuntime* runtime;
  JsObjectHandle object;
};

// Names the client may not set; each followed by a blank.
constexpr char FORBIDDEN_HEADERS[] =
    "Accept-Charset Accept-Encoding Connection Content-Length Content-Transfer-Encoding Date Expect Host "
    "Keep-Alive Referer TE Trailer Transfer-Encoding Upgrade Via User-Agent ";

// Folds ASCII letters only, so 'P' (80) and 'p' (112) compare equal while bytes from 128 up must
// match exactly. Both texts must hold at least length characters; callers check that first.
bool EqualNoCase(const char* a, const char* b, int32_t length) {
  for (int32_t i = 0; i < length; i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool IsForbiddenHeader(const char* name, int32_t length) {
  // Refuses the whole family by its prefix: "proxy-foo" is forbidden, but "Proxy" with its 5
  // characters is not.
  if (length >= 6 && EqualNoCase(name, "Proxy-", 6)) return true;
  for (const char* word = FORBIDDEN_HEADERS; *word;) {
    const char* end = strchr(word, ' ');
    // The blank after the last word guarantees that an end is found for each word. The lengths
    // must agree before the texts are compared, so "T" does not match "TE".
    const int32_t n = static_cast<int32_t>(end - word);
    if (n == length && EqualNoCase(word, name, length)) return true;
    word = end + 1;
  }
  return false;
}

// A token of HTTP, without the separators a name may not hold (the slash is allowed).
bool IsHeaderNameChar(uint8_t c) {
  if (c < 32 || c == 127) return false;
  return !strchr("()<>@,;:\\\"[]?={} \t", c);
}

// Reads an argument without converting it. Callers run Js_ArgToString on the slot first, which
// leaves the string there; a slot with some other type, or a failed conversion, gives null.
JsString StringArg(const JsValueStack* stack, int32_t i) {
  JsValue v;
  Js_GetArg(stack, i, &v);
  return v.tag == JS_TAG_STRING ? reinterpret_cast<JsString>(v.w1) : nullptr;
}

// A string's characters held in place while the calls that read them allocate.
class PinnedText {
 public:
  // A null string reads as an empty text of length 0, so callers can pin an optional argument
  // without a test of their own. The destructor then has nothing to unlock.
  explicit PinnedText(JsString s)
      : string_(s),
        chars(s ? reinterpret_cast<const char*>(Js_LockStringChars(s)) : ""),
        length(s ? Js_GetStringLength(s) : 0) {}
  ~PinnedText() {
    if (string_) Js_UnlockStringChars(string_);
  }
  PinnedText(const PinnedText&) = delete;
  PinnedText& operator=(const PinnedText&) = delete;

 private:
  JsString string_;

 public:
  const char* const chars;
  const int32_t length;
};

// Any object whose class has a call hook counts, not just functions. A string or number assigned
// as handler is ignored.
bool IsCallable(JsRuntime* runtime, const JsValue& value) {
  if (value.tag != JS_TAG_OBJECT || !value.w2) return false;
  const JsClassHooks* hooks = Js_GetObjectClass(runtime, value.w2);
  return hooks && hooks->call;
}

// The record is looked up by its handle at each use, because a pointer to it holds only until the
// next allocation in the host's tree.
XhrDocRecord* ResponseOf(XhrRecord* record) {
  return record->responseDocument ? Xhr_GetDocRecord(record->host, record->responseDocument) : nullptr;
}

// The response's load handle, or null.
LoadHandle* ResponseLoad(XhrRecord* record) {
  XhrDocRecord* response = ResponseOf(record);
  return response && response->holder ? response->holder->source : nullptr;
}

// The header text of the response, or null while there is none.
MemHandle HeaderText(XhrRecord* record) {
  LoadHandle* load = ResponseLoad(record);
  LoadEntry* entry = load ? load->entry : nullptr;
  return entry && entry->response ? entry->response->headerText : nullptr;
}

// An entry may carry the flag or an error code; either one is enough to end the request.
bool EntryFailed(const LoadEntry* entry) { return (entry->flags & ENTRY_FAILED) || entry->error != 0; }

// Fires onreadystatechange from inside a native body: when the object has a callable handler, the
// call is started with phase as the frame's next phase and true is answered (the body returns and
// is entered again once the handler has returned); false without a handler.
bool StartHandlerCall(JsContext* context, JsValueStack* stack, JsObjectHandle object, uintptr_t phase) {
  JsValue handler;
  if (!Js_GetNamedProperty(context, object, "onreadystatechange", &handler)) return false;
  if (!IsCallable(context->runtime, handler)) {
    Js_ReleaseValue(&handler);
    return false;
  }
  // The callee needs one stack slot even though no arguments are passed. Running out of memory
  // answers true as well, so that the caller returns at once with the error state set instead of
  // carrying on.
  if (stack->top - stack->base < 1 && !Js_EnsureArgCount(stack, 1)) {
    Js_SetErrorState(context);
    return true;
  }
  // The phase is stored before the call starts, since the native body is entered again from the
  // top afterwards and has only this slot to tell it where to go on.
  Js_SetContextSlot(context, 0, phase);
  stack->callArgCount = 0;
  stack->calleeSlotCount = 1;
  stack->resultSlot = 0;
  stack->conversionStep = 0;
  Js_InvokeCallHook(context, object, handler.w2, stack);
  return true;
}

// The receiver's record, or null with TypeError raised.
XhrRecord* Receiver(JsContext* context, JsObjectHandle thisObject) {
  XhrRecord* record = Xhr_GetRecord(context->runtime, thisObject);
  if (!record) Js_ThrowError(context, JS_ERROR_TYPE);
  return record;
}

int32_t ContextCharset(JsContext* context) {
  // Without an environment, or with a negative charset in it, script text is taken as UTF-8.
  const JsEnvironment* env = Js_GetContextEnvironment(context);
  return env && env->charset >= 0 ? env->charset : CHARSET_UTF_8;
}

// The creating document's address: its base when it has one, else the address it was loaded from.
Atom DocumentAddress(ScriptWindow* window) {
  // The atom is returned without a reference for the caller; NewRecord retains it when it stores
  // it.
  const DocumentRecord* document = window->documentRecord;
  if (document && document->baseUrl) return document->baseUrl;
  if (document && document->url) return document->url;
  return window->entry ? window->entry->documentUrl : nullptr;
}

XhrRecord* NewRecord(ScriptWindow* window, Atom base) {
  ScriptHost* host = window->host;
  auto* record = static_cast<XhrRecord*>(Mem_Alloc(static_cast<int32_t>(sizeof(XhrRecord))));
  if (!record) return nullptr;
  // Zero is the starting condition of the fields: ready state 0, no flags, no response and an
  // empty header name table.
  memset(static_cast<void*>(record), 0, sizeof *record);
  record->loadManager = &host->browser->loadManager;
  record->frame = window->frame ? window->frame
                                : (window->entry && window->entry->window.frame ? window->entry->window.frame : nullptr);
  // A window made for an XML document has an owner. The record hangs on that script window, whose
  // environment and tasks the later delivery uses.
  record->window = window->owner ? window->owner : window;
  record->host = host;
  record->baseAddress = base ? Atom_Retain(base) : nullptr;
  return record;
}

// The frame whose document the record's window belongs to: the window's, else the frame of the
// context that runs the script.
FrameRecord* RecordFrame(JsContext* context, XhrRecord* record) {
  // The frame is looked up once and then kept. It can still be null afterwards, so users of the
  // result must test it.
  if (!record->frame) record->frame = Js_GetContextFrame(context);
  return record->frame;
}

void ReleaseHandlerCall(XhrHandlerCall* call) {
  // The pending mark is cleared while the reference is still held, because dropping the reference
  // may finalise the object and free its record. Clearing it lets Xhr_DeliverReadyState step the
  // load again.
  if (XhrRecord* record = Xhr_GetRecord(call->runtime, call->object)) record->handlerPending = 0;
  Js_AddObjectRef(call->runtime, call->object, -1);
  Mem_Free(call);
}

void HandlerEntryEnded(ScriptHostEntry*, JsContext*, intptr_t data, DocScriptEntry*, int32_t) {
  if (data) ReleaseHandlerCall(reinterpret_cast<XhrHandlerCall*>(data));
}

// Queues the object's onreadystatechange call as a document script entry: 0 (also without a
// handler), -6.
int32_t QueueHandlerCall(ScriptWindow* window, XhrRecord* record, JsObjectHandle object) {
  // Delivery runs from a scheduled task, not from inside a script's call, so the handler gets a
  // context of its own in the window's environment.
  JsContext* context = window->environment ? Js_CreateContext(window->environment) : nullptr;
  if (!context) return -6;
  JsRuntime* runtime = context->runtime;
  JsValue handler{JS_TAG_UNDEFINED, 0, 0, 0};
  const bool callable = Js_GetNamedProperty(context, object, "onreadystatechange", &handler) &&
                        IsCallable(runtime, handler);
  DocScriptHost* store = record->frame ? Js_FrameScriptStore(record->frame) : nullptr;
  // With no handler, or no script store or entry to queue in, the context is dropped and 0 is
  // answered, so the load goes on without a call. Only an error state left by the lookup turns
  // this into -6.
  if (!callable || !store || !window->entry) {
    Js_ReleaseValue(&handler);
    const bool failed = (context->flags & JS_CTX_ERROR) != 0;
    Js_DestroyContext(context);
    return failed ? -6 : 0;
  }
  auto* call = static_cast<XhrHandlerCall*>(Mem_Alloc(static_cast<int32_t>(sizeof(XhrHandlerCall))));
  bool ok = call && Js_InitContextStack(context);
  if (ok) {
    // The handler is called without arguments. The call is only set up here; it runs when the
    // queued entry does.
    context->frame.stack.callArgCount = 0;
    ok = Js_PrepareCall(context, object, handler.w2) != 0;
  }
  DocScriptEntry* queued = nullptr;
  if (ok) {
    call->runtime = runtime;
    call->object = object;
    // The reference and the pending mark are both in place before the entry is queued, since
    // HandlerEntryEnded undoes both. If queueing fails they are taken back here.
    Js_AddObjectRef(runtime, object, 1);
    record->handlerPending = 1;
    if (Js_QueueScriptContext(store, window->entry, context, reinterpret_cast<intptr_t>(call), HandlerEntryEnded,
                              nullptr, &queued) != 0) {
      record->handlerPending = 0;
      Js_AddObjectRef(runtime, object, -1);
      ok = false;
    }
  }
  if (!ok) {
    if (call) Mem_Free(call);
    Js_ResetContext(context);
    Js_DestroyContext(context);
    return -6;
  }
  return 0;
}

// The permission question of a frame that asks the host first: 1 posted, 0 not.
int32_t AskHost(JsContext* context, XhrRecord* record, JsObjectHandle object) {
  BrowserInstance* browser = record->host->browser;
  // The question is asked with a fresh request that carries only flags, method, address and
  // charset. The script's own request, with its header lines and credentials, stays in the record.
  LoadRequest copy{};
  if (Req_Init(&copy, record->loadManager, record->request.flags, record->request.method, nullptr,
               record->request.url, record->request.charset, nullptr) != 0)
    return 0;
  // The host is given the object's handle and answers later, so the object must stay alive in
  // between. Xhr_ReleaseObject is the counterpart that drops one reference.
  Js_AddObjectRef(context->runtime, object, 1);
  const int32_t posted = Brw_PostXhrSend(browser, reinterpret_cast<ScriptRuntime*>(context->runtime),
                                         reinterpret_cast<XhrObject*>(object), record->frame, &copy, nullptr);
  Req_Dispose(&copy);
  return posted;
}

// The names the get and has hooks answer.
enum XhrProperty { PROP_NONE, PROP_READY_STATE, PROP_STATUS, PROP_STATUS_TEXT, PROP_RESPONSE_TEXT, PROP_RESPONSE_XML };

XhrProperty PropertyOf(JsAtomRef atom) {
  struct Row {
    const char* name;
    XhrProperty property;
  };
  static const Row ROWS[] = {{"readyState", PROP_READY_STATE},
                             {"status", PROP_STATUS},
                             {"statusText", PROP_STATUS_TEXT},
                             {"responseText", PROP_RESPONSE_TEXT},
                             {"responseXML", PROP_RESPONSE_XML}};
  // The match is exact and minds case: "readyState" is found, "readystate" is not. Comparing
  // lengths first keeps memcmp within both texts.
  const int32_t length = Atom_Length(atom);
  for (const Row& row : ROWS)
    if (static_cast<int32_t>(strlen(row.name)) == length && memcmp(row.name, Atom_Text(atom), static_cast<size_t>(length)) == 0)
      return row.property;
  return PROP_NONE;
}

// On failure the context's error state is set and *out stays untouched, so callers only have to
// pass the failure on.
bool SetNewString(JsContext* context, JsValue* out, const char* text, int32_t length) {
  JsString s = Js_NewString(text, length);
  if (!s) {
    Js_SetErrorState(context);
    return false;
  }
  Js_SetStringValue(out, s);
  return true;
}

// Answers an empty text while there are no headers, "OK" when the status line cannot be parsed,
// and an empty text when it has no reason. From "HTTP/1.1 404 Not Found" the reason starts at
// offset 13 with length 9, giving "Not Found".
int32_t StatusText(JsContext* context, XhrRecord* record, JsValue* out) {
  MemHandle text = HeaderText(record);
  if (!text) return SetNewString(context, out, "", 0) ? 1 : 0;
  int32_t versionOffset = 0, versionLength = 0, reasonOffset = 0, reasonLength = 0;
  if (Mime_ParseStatusLine(text, &versionOffset, &versionLength, &reasonOffset, &reasonLength) <= 0)
    return SetNewString(context, out, "OK", 2) ? 1 : 0;
  if (reasonOffset < 0 || reasonLength <= 0) return SetNewString(context, out, "", 0) ? 1 : 0;
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  JsString s = Js_NewString(bytes + reasonOffset, reasonLength);
  Mem_Unlock(text);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_SetStringValue(out, s);
  return 1;
}

// The rows of the class.
const JsNativeMethod OPEN_ROW = {Js_MaterialiseMethod, {"open", 4, JS_ATTR_DONTENUM, "open", Xhr_Open, 0, 0}};
// The number after a name in these rows is the name's length and must be changed with it: "send"
// has 4 characters, "setRequestHeader" 16.
const JsNativeMethod SEND_ROW = {Js_MaterialiseMethod, {"send", 4, JS_ATTR_DONTENUM, "send", Xhr_Send, 0, 0}};
const JsNativeMethod SET_HEADER_ROW = {
    Js_MaterialiseMethod, {"setRequestHeader", 16, JS_ATTR_DONTENUM, "setRequestHeader", Xhr_SetRequestHeader, 0, 0}};
const JsNativeMethod ALL_HEADERS_ROW = {Js_MaterialiseMethod,
                                        {"getAllResponseHeaders", 21, JS_ATTR_DONTENUM, "getAllResponseHeaders",
                                         Xhr_GetAllResponseHeaders, 0, 0}};
const JsNativeMethod HEADER_ROW = {
    Js_MaterialiseMethod,
    {"getResponseHeader", 17, JS_ATTR_DONTENUM, "getResponseHeader", Xhr_GetResponseHeader, 0, 0}};
const JsNativeMethod ABORT_ROW = {Js_MaterialiseMethod, {"abort", 5, JS_ATTR_DONTENUM, "abort", Xhr_Abort, 0, 0}};

// Frees the private record of a parseFromString call when its frame ends. The slot is emptied
// first so that it does not keep a pointer to freed memory.
void ParseCleanup(JsContext*, uintptr_t* slots) {
  auto* record = reinterpret_cast<XhrRecord*>(slots[1]);
  slots[1] = 0;
  if (record) Xhr_FreeRecord(record);
}

}  // namespace

const JsNativeMethod* const XHR_METHOD_ROWS[6] = {&OPEN_ROW,        &SEND_ROW,   &SET_HEADER_ROW,
                                                  &ALL_HEADERS_ROW, &HEADER_ROW, &ABORT_ROW};

const char* Xhr_ClassName(JsRuntime*, JsObjectHandle) { return "XMLHttpRequest"; }

void Xhr_InitMethodTable(const JsNativeMethod** rows) {
  for (int32_t i = 0; i < 6; i++) rows[i] = XHR_METHOD_ROWS[i];
}

void Xhr_InitClass(ScriptHost* host) {
  // The hooks are copied into the host, and each request object points at that copy. It therefore
  // has to stay in place as long as such objects exist.
  JsClassHooks hooks = Js_MakeDefaultClass(XHR_CLASS_ID, Xhr_ClassName);
  hooks.getProperty = Xhr_GetHook;
  hooks.hasProperty = Xhr_HasHook;
  hooks.finalize = Xhr_Finalize;
  hooks.markReferences = Xhr_MarkHook;
  host->xhrClass = hooks;
  host->xhrConstructor = JsNativeMethod{
      Js_MaterialiseMethod, {"XMLHttpRequest", 14, JS_ATTR_DONTENUM, "XMLHttpRequest", Xhr_Construct, 0, 0}};
}

int32_t Xhr_GetConstructor(ScriptHost* host, JsContext* context, ScriptWindow* window, JsValue* out) {
  if (!window || !window->environment) {
    Js_SetErrorState(context);
    return -6;
  }
  JsRuntime* runtime = context->runtime;
  JsEnvironment* env = window->environment;
  const JsCtorSpec* row = &host->xhrConstructor.tail;
  // The address of the host's constructor row serves as the key, so each window finds its own
  // function again and repeated reads give the same object.
  HostBindingKey key{HOST_BIND_METHOD, 0, {reinterpret_cast<intptr_t>(row)}};
  JsObjectHandle function = Host_FindBinding(window, &key);
  if (!function) {
    // The class object may already exist from an earlier attempt that failed further down; it is
    // then used again instead of being made twice.
    if (!window->xhrClass) {
      // The class object: an object like the scope object, carrying the six methods.
      const JsObjectHandle made = Js_NewObjectLike(context, env->holder, JS_LEVEL_LIBRARY);
      if (!made) {
        Js_SetErrorState(context);
        return -6;
      }
      const JsNativeMethod* rows[6];
      Xhr_InitMethodTable(rows);
      if (!Js_DefineMethods(context, made, env->holder, rows, 6)) {
        // A class object with only part of its methods is dropped and not stored, so the next
        // attempt starts afresh.
        Js_AddObjectRef(runtime, made, -1);
        Js_SetErrorState(context);
        return -6;
      }
      window->xhrClass = made;  // the creation reference is the window's
    }
    function = Js_NewFunction(context, env->holder, JS_LEVEL_LIBRARY, window->xhrClass, 0, row, 0);
    if (!function) {
      Js_SetErrorState(context);
      return -6;
    }
    const bool bound = Host_InsertBinding(window, &key, function, -1) != 0;
    Js_AddObjectRef(runtime, function, -1);  // the binding keeps its own
    if (!bound) {
      Js_SetErrorState(context);
      return -6;
    }
  }
  Js_MakeObjectValue(out, runtime, function);
  return 0;
}

XhrRecord* Xhr_GetRecord(JsRuntime* runtime, JsObjectHandle object) {
  const JsObject* o = object ? Js_ObjectRecord(runtime, object) : nullptr;
  // Checks the class and the value's tag before trusting the pointer. Methods called on a foreign
  // object get null this way, and so does an object that Xhr_Finalize has already cleared.
  if (!o || !o->hooks || o->hooks->classId != XHR_CLASS_ID || !Js_ObjectValueHasTag(o, XHR_RECORD_TAG)) return nullptr;
  return reinterpret_cast<XhrRecord*>(Js_ObjectValueW1(o));
}

// Takes the record back to state 0 but keeps its base address, window, frame, object and pending
// mark, so open can use it again. Clearing the flags also forgets an earlier permission, so the
// next send in an asking frame asks anew.
void Xhr_Reset(XhrRecord* record) {
  // Only an initialised request may be disposed. Records that never got through open, such as
  // those of parseFromString, hold just zeros here.
  if (record->flags & XHR_INITIALISED) Req_Dispose(&record->request);
  memset(static_cast<void*>(&record->request), 0, sizeof record->request);
  if (record->headerNames.slots) Mem_Free(record->headerNames.slots);
  // The name table describes the request's header lines by position, so it has to go together with
  // them.
  record->headerNames = XhrHeaderNames{};
  // Only the request's own reference is dropped: a script that still holds nodes of responseXML
  // keeps the document alive.
  if (record->responseDocument) Xhr_ReleaseDocRecord(record->host, record->responseDocument);
  record->responseDocument = 0;
  record->flags = 0;
  record->readyState = 0;
}

void Xhr_FreeRecord(XhrRecord* record) {
  Xhr_Reset(record);
  if (record->baseAddress) Atom_Release(record->baseAddress);
  Mem_Free(record);
}

// ---- Creating ----

int32_t Xhr_Construct(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack*) {
  ScriptWindow* window = Host_ContextWindow(context);
  if (!window || !window->host) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  if (window->owner) window = window->owner;
  JsRuntime* runtime = context->runtime;
  // The base address is fixed when the object is made. A later open resolves relative addresses
  // against it, even if the document's base has changed since.
  XhrRecord* record = NewRecord(window, DocumentAddress(window));
  if (!record) {
    Js_SetErrorState(context);
    return 0;
  }
  RecordFrame(context, record);
  const JsObjectHandle object = Js_NewObject(context, JS_LEVEL_SCRIPT);
  if (!object) {
    // Until the record is stored as the object's value it has to be freed by hand; from then on
    // Xhr_Finalize does it.
    Xhr_FreeRecord(record);
    Js_SetErrorState(context);
    return 0;
  }
  JsValue prototype;
  // The prototype is read from the function at each construction, so a script that replaces it
  // affects later objects. A value that is not an object is ignored.
  if (Js_GetNamedProperty(context, function, "prototype", &prototype) && prototype.tag == JS_TAG_OBJECT)
    Js_SetObjectProto(runtime, object, prototype.w2);
  Js_SetObjectClass(runtime, object, &window->host->xhrClass);
  JsValue inner{XHR_RECORD_TAG, reinterpret_cast<intptr_t>(record), 0, 0};
  Js_SetObjectValue(runtime, object, &inner);
  record->object = object;
  Js_ReturnObject(context, object);
  // The returned value keeps the object alive, so the reference from its creation can go.
  Js_AddObjectRef(runtime, object, -1);
  return 0;
}

// ---- Opening ----

int32_t Xhr_Open(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  // The handler for state 1 has returned and the request is already open. Without this exit the
  // second entry would convert the arguments, open the request and call the handler all over
  // again.
  if (Js_GetContextSlot(context, 0) == PHASE_HANDLER_DONE) {
    Js_ReturnUndefined(context);
    return 0;
  }
  XhrRecord* record = Receiver(context, thisObject);
  if (!record) return 0;
  const int32_t count = stack->top - stack->base;
  // All conversions come before the texts are pinned and before the record is changed, because
  // converting an object can run script. A null answer means the body has to return at once.
  if (!Js_ArgToString(context, stack, 0) || !Js_ArgToString(context, stack, 1)) return 0;
  // A missing third argument means asynchronous, but one that is passed is converted: an explicit
  // undefined or 0 gives a synchronous request.
  const bool async = count >= 3 ? Js_ArgToBoolean(stack, 2) != 0 : true;
  if (count >= 4 && !Js_ArgToString(context, stack, 3)) return 0;
  if (count >= 5 && !Js_ArgToString(context, stack, 4)) return 0;
  const PinnedText method(StringArg(stack, 0));
  const PinnedText url(StringArg(stack, 1));
  const PinnedText user(count >= 4 ? StringArg(stack, 3) : nullptr);
  const PinnedText password(count >= 5 ? StringArg(stack, 4) : nullptr);
  // The length test comes first, so the compare reads just 4 characters. "Post" gives
  // LOAD_METHOD_POST; other names, "PUT" included, give LOAD_METHOD_GET.
  const int32_t methodCode =
      method.length == 4 && EqualNoCase(method.chars, "post", 4) ? LOAD_METHOD_POST : LOAD_METHOD_GET;
  LoadCredentials* credentials = nullptr;
  if (count >= 4) {
    // Credentials are built before the reset, so running out of memory here leaves the earlier
    // request as it was. A user without a password gets an empty one.
    credentials = Req_NewCredentials(0, 0);
    if (!credentials || !Req_SetCredentialsUser(credentials, user.chars, user.length, 1) ||
        !Req_SetCredentialsPassword(credentials, password.chars, password.length, 1)) {
      if (credentials) Req_FreeCredentials(credentials);
      Js_SetErrorState(context);
      return 0;
    }
  }
  // Opening again gives up the previous request with its header lines, response and permission.
  Xhr_Reset(record);
  const int32_t made =
      Req_InitWithCharset(&record->request, record->loadManager, XHR_REQUEST_FLAGS, methodCode, nullptr,
                          record->baseAddress, url.chars, url.length, ContextCharset(context), nullptr);
  if (made != 0) {
    // A request that failed to initialise is zeroed and not disposed. Only -6 becomes an error;
    // for other failures, open returns undefined and the record stays in state 0, where a later
    // send raises TypeError.
    memset(static_cast<void*>(&record->request), 0, sizeof record->request);
    if (credentials) Req_FreeCredentials(credentials);
    if (made == -6) {
      Js_SetErrorState(context);
      return 0;
    }
    Js_ReturnUndefined(context);
    return 0;
  }
  // From here the credentials belong to the request, so the paths below do not free them.
  if (credentials) Req_SetCredentials(&record->request, credentials);
  record->request.flags2 |= XHR_REQUEST_OPTIONS;
  record->flags |= XHR_INITIALISED | (async ? XHR_ASYNC : 0);
  record->readyState = 1;
  // The origin test needs the resolved address and therefore follows the initialisation. A refused
  // address resets the record, which also takes back the state 1 set just above.
  if (!Host_CheckUrlOrigin(context, record->request.url)) {
    Xhr_Reset(record);
    Wjs_ThrowInhibited(context);
    return 0;
  }
  if (StartHandlerCall(context, stack, thisObject, PHASE_HANDLER_DONE)) return 0;
  Js_ReturnUndefined(context);
  return 0;
}

// ---- Request headers ----

namespace {

// FNV-1a over the name in lower case; never 0, which marks an empty slot.
uint64_t HeaderNameHash(const char* name, int32_t length) {
  uint64_t h = 14695981039346656037ull;
  for (int32_t i = 0; i < length; i++) {
    const char c = name[i];
    h = (h ^ static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c)) * 1099511628211ull;
  }
  return h ? h : 1;
}

// Probes one slot after another from the hash's low bits, wrapping at the end: with mask 15 a hash
// ending in 15 looks at slot 15, then 0. An empty slot ends the search, so the table must have
// one; AddHeaderName sees to that.
bool HasHeaderName(const XhrHeaderNames* names, uint64_t hash) {
  if (!names->slots) return false;
  for (uint32_t i = static_cast<uint32_t>(hash) & static_cast<uint32_t>(names->mask);; i = (i + 1) & names->mask) {
    if (names->slots[i] == 0) return false;
    if (names->slots[i] == hash) return true;
  }
}

// Needs a table with a free slot, or the probe would not end. A hash that is already present is
// simply written over itself.
void PlaceHeaderName(uint64_t* slots, int32_t mask, uint64_t hash) {
  uint32_t i = static_cast<uint32_t>(hash) & static_cast<uint32_t>(mask);
  while (slots[i] != 0 && slots[i] != hash) i = (i + 1) & mask;
  slots[i] = hash;
}

// Adds the name's hash, the table doubled when half full: false without memory.
bool AddHeaderName(XhrHeaderNames* names, uint64_t hash) {
  if (HasHeaderName(names, hash)) return true;
  // Growing at half full keeps free slots for the probes. With 16 slots the eighth name still fits
  // (8 * 2 = 16), while the ninth (18 > 16) doubles the table to 32. The size stays a power of
  // two, which the mask relies on.
  if (!names->slots || (names->count + 1) * 2 > names->mask + 1) {
    const int32_t size = names->slots ? (names->mask + 1) * 2 : 16;
    // At 1 << 26 slots of 8 bytes the allocation is 1 << 29 bytes, which still fits the 32-bit
    // size passed to Mem_Alloc.
    if (size > (1 << 26)) return false;
    auto* slots = static_cast<uint64_t*>(Mem_Alloc(size * static_cast<int32_t>(sizeof(uint64_t))));
    if (!slots) return false;
    memset(slots, 0, static_cast<size_t>(size) * sizeof(uint64_t));
    for (int32_t i = 0; names->slots && i <= names->mask; i++)
      if (names->slots[i] != 0) PlaceHeaderName(slots, size - 1, names->slots[i]);
    // The old slots go only after the hashes have been placed anew, so a failed allocation leaves
    // the table usable as it was.
    if (names->slots) Mem_Free(names->slots);
    names->slots = slots;
    names->mask = size - 1;
  }
  PlaceHeaderName(names->slots, names->mask, hash);
  names->count++;
  return true;
}

// Takes the names of the header lines added since the table last saw them (by open or send as well
// as by scripts) into the table: false without memory.
bool IndexHeaderNames(XhrRecord* record) {
  XhrHeaderNames* names = &record->headerNames;
  MemHandle lines = record->request.headerLines;
  const int32_t length = lines ? Str_HandleLength(lines) : 0;
  // Covers a request without header lines too, where both numbers are 0, so the lock below gets a
  // real handle.
  if (names->indexedTo >= length) return true;
  const char* text = static_cast<const char*>(Mem_Lock(lines));
  MimeHeaderScanner scanner;
  Mime_InitHeaderScanner(&scanner, text + names->indexedTo, length - names->indexedTo);
  bool ok = true;
  while (ok && scanner.remaining > 0)
    if (Mime_NextHeaderLine(&scanner)) ok = AddHeaderName(names, HeaderNameHash(scanner.name, scanner.nameLength));
  Mem_Unlock(lines);
  // After a failure the mark stays where it was and the same lines are scanned again next time.
  // Names already taken in are found by AddHeaderName and not counted twice.
  if (ok) names->indexedTo = length;
  return ok;
}

}  // namespace

int32_t Xhr_SetRequestHeader(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  XhrRecord* record = Receiver(context, thisObject);
  if (!record) return 0;
  // Headers can be set only between a successful open and send, that is in state 1.
  if (!(record->flags & XHR_INITIALISED) || record->readyState != 1) {
    Dom_ThrowDomException(context, DOM_INVALID_STATE_ERR);
    return 0;
  }
  if (!Js_ArgToString(context, stack, 0) || !Js_ArgToString(context, stack, 1)) return 0;
  const PinnedText name(StringArg(stack, 0));
  const PinnedText value(StringArg(stack, 1));
  const int32_t nameLength = name.length;
  const int32_t valueLength = value.length;
  const char* nameText = name.chars;
  const char* valueText = value.chars;
  bool valid = nameLength > 0;
  for (int32_t i = 0; valid && i < nameLength; i++) valid = IsHeaderNameChar(static_cast<uint8_t>(nameText[i]));
  // A line end or NUL in the value would let the script write request lines of its own.
  for (int32_t i = 0; valid && i < valueLength; i++)
    valid = valueText[i] != '\r' && valueText[i] != '\n' && valueText[i] != '\0';
  if (!valid) {
    Dom_ThrowDomException(context, DOM_SYNTAX_ERR);
    return 0;
  }
  // Comes after the syntax test: a malformed name raises an error even with an empty value, while
  // a well-formed forbidden name or an empty value is dropped without one.
  if (valueLength == 0 || IsForbiddenHeader(nameText, nameLength)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // The line (or the joined value with its ", ") against the text the lines held after the last
  // header; the few that open and send add since are taken in below.
  if (static_cast<int64_t>(record->headerNames.indexedTo) + nameLength + valueLength + 4 > XHR_HEADER_TEXT_LIMIT) {
    Js_ThrowErrorMsg(context, JS_ERROR_RANGE, "The request headers are too long.", 0);
    return 0;
  }
  // The extra byte is for the colon, not for a terminating zero. The standard header lookup takes
  // the name with its colon, the hash and the plain add take it without.
  char* lower = static_cast<char*>(Mem_Alloc(nameLength + 1));
  if (!lower) {
    Js_SetErrorState(context);
    return 0;
  }
  for (int32_t i = 0; i < nameLength; i++) {
    const char c = nameText[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  lower[nameLength] = ':';
  // Only a name the lines may hold already is searched for, to be joined; a new one is appended.
  const uint64_t hash = HeaderNameHash(lower, nameLength);
  // Brings the table up to date before it is asked about this name; otherwise a header line added
  // elsewhere would be missed and the name written a second time.
  bool added = IndexHeaderNames(record);
  const bool repeated = added && HasHeaderName(&record->headerNames, hash);
  added = added && AddHeaderName(&record->headerNames, hash);
  if (added) {
    // For a new name the join flag is switched off for this one call, which spares a search
    // through the lines. It is restored afterwards, so when the flag was set a second "X-A" with
    // value 2 joins the first to "1, 2".
    const uint32_t join = record->request.flags2 & REQF2_JOIN_HEADERS;
    if (!repeated) record->request.flags2 &= ~REQF2_JOIN_HEADERS;
    // A standard header is passed by its number, cast to a pointer, with -1 as the length to tell
    // it from a text. Other names go in as lower-case text.
    const StdHeaderRow* row = Mime_FindStdHeader(lower, nameLength + 1);
    added = row ? Req_AddHeaderLine(&record->request, reinterpret_cast<const char*>(static_cast<intptr_t>(row->row.id)),
                                    -1, valueText, valueLength)
                : Req_AddHeaderLine(&record->request, lower, nameLength, valueText, valueLength);
    record->request.flags2 |= join;
    // What the call added holds no name but this one.
    if (added) record->headerNames.indexedTo = Str_HandleLength(record->request.headerLines);
  }
  Mem_Free(lower);
  if (!added) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnUndefined(context);
  return 0;
}

// ---- Sending ----

int32_t Xhr_BuildResponseXml(XhrRecord* record, const char* body, int32_t length, int32_t charset) {
  // Outside state 1 nothing is built and 0 is answered. Otherwise this makes the response record,
  // completes the request with its body, opens the load and moves on to state 2; a failure on the
  // way resets the record.
  if (record->readyState != 1) return 0;
  record->responseDocument = Xhr_NewDocRecord(record->host, record->frame, record->window);
  if (!record->responseDocument) {
    Xhr_Reset(record);
    return -6;
  }
  if (body) {
    // A content type that the script set itself is kept; "text/xml" is only added when the lines
    // hold none.
    bool typed = false;
    if (MemHandle lines = record->request.headerLines) {
      MimeHeaderScanner scanner;
      Mime_InitHeaderScanner(&scanner, static_cast<const char*>(Mem_Lock(lines)), Str_HandleLength(lines));
      typed = Mime_FindHeader(&scanner, nullptr, MIME_HEADER_CONTENT_TYPE) != 0;
      Mem_Unlock(lines);
    }
    bool ok = typed || Req_AddHeaderLine(&record->request,
                                         reinterpret_cast<const char*>(static_cast<intptr_t>(MIME_HEADER_CONTENT_TYPE)),
                                         -1, "text/xml", 8);
    // The body goes out in UTF-8.
    char* converted = nullptr;
    int32_t convertedLength = length;
    if (ok && charset >= 0 && charset != CHARSET_UTF_8 && length > 0) {
      int32_t consumed = 0;
      const auto* bytes = reinterpret_cast<const uint8_t*>(body);
      // The first conversion has no output buffer and only gives the size needed; the second one
      // writes. The consumed count is set back to 0 in between, so that the second run starts at
      // the beginning of the body.
      const int32_t bound = Cs_ConvertBuffer(nullptr, bytes, length, CHARSET_UTF_8, charset, &consumed);
      converted = bound >= 0 ? static_cast<char*>(Mem_Alloc(bound + 1)) : nullptr;
      consumed = 0;
      convertedLength = converted ? Cs_ConvertBuffer(reinterpret_cast<uint8_t*>(converted), bytes, length,
                                                     CHARSET_UTF_8, charset, &consumed)
                                  : -1;
      ok = convertedLength >= 0;
    }
    // Uses the script's own bytes when no conversion was needed. The converted copy is freed on
    // success and failure alike, before the result is tested.
    if (ok) ok = Req_SetPostData(&record->request, 2, converted ? converted : body, convertedLength) != 0;
    if (converted) Mem_Free(converted);
    if (!ok) {
      Xhr_Reset(record);
      return -6;
    }
  }
  LoadHandle* load = nullptr;
  const int32_t opened = Req_Open(record->loadManager, &record->request, &load);
  // A missing load counts as a failure even when the open reported none, and is then answered as
  // -6.
  if (opened != 0 || !load) {
    if (load) Req_FreeHandle(load);
    Xhr_Reset(record);
    return opened != 0 ? opened : -6;
  }
  XhrDocRecord* response = ResponseOf(record);
  // The load now hangs on the response's holder, which is where ResponseLoad looks for it. State 2
  // is set only afterwards, because Xhr_StepLoad resets a record in that state that has no load.
  Doc_SetStandaloneSource(response->holder, load);
  record->readyState = 2;
  // The load is given the environment's XML type, so that the response is handled as XML.
  Req_SetContentType(load, record->host->browser->standaloneEnv.xmlMimeCode, 1);
  return 0;
}

int32_t Xhr_Send(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  XhrRecord* record = Receiver(context, thisObject);
  if (!record) return 0;
  uintptr_t phase = Js_GetContextSlot(context, 0);
  // This part can run several times: while the phase slot is still PHASE_START, each yield for the
  // host's permission or for serialising brings the call back here. The ready state is tested anew
  // each time.
  if (phase == PHASE_START) {
    if (record->readyState != 1) {
      Js_ThrowError(context, JS_ERROR_TYPE);
      return 0;
    }
    FrameRecord* frame = RecordFrame(context, record);
    if (frame && (frame->flags & FRAME_ASK_BEFORE_XHR)) {
      // The question is posted once, and later entries only wait for XHR_GRANTED, which
      // Xhr_AllowSend sets. If Xhr_ReleaseRecord has reset the record meanwhile, the state is 0
      // and the test above ends the call with TypeError.
      if (!(record->flags & XHR_ASKED)) {
        if (!AskHost(context, record, thisObject)) {
          Js_SetErrorState(context);
          return 0;
        }
        record->flags |= XHR_ASKED;
      }
      if (!(record->flags & XHR_GRANTED)) {
        Js_RequestYield(context);
        return 0;
      }
    }
    const char* body = nullptr;
    int32_t bodyLength = 0;
    JsString text = nullptr;
    if (record->request.method == LOAD_METHOD_POST) {
      if (stack->top - stack->base < 1 && !Js_EnsureArgCount(stack, 1)) {
        Js_SetErrorState(context);
        return 0;
      }
      // Only a document is posted as markup. Here -2 means the serialising needs more time and -6
      // that memory ran out; a node of another class falls through to plain string conversion.
      const int32_t serialised = Dom_SerializeNode(context->runtime, stack, &text);
      JsValue first;
      Js_GetArg(stack, 0, &first);
      const HostClassId classId = first.tag == JS_TAG_OBJECT ? Host_GetClassId(context->runtime, first.w2) : -1;
      const bool document = classId >= 0 && Host_IsInstanceOf(record->host, HOST_CLASS_Document, classId);
      if (document && serialised == -2) {
        Js_RequestYield(context);
        return 0;
      }
      if (document && serialised == -6) {
        Js_SetErrorState(context);
        return 0;
      }
      if (!document || serialised != 0) {
        if (text) Js_AddStringRef(text, -1);
        text = Js_ArgToString(context, stack, 0);
        if (!text) return 0;
        // The serialised text arrives with a reference of ours, the converted argument does not.
        // Taking one here lets the release below serve both cases.
        Js_AddStringRef(text, 1);
      }
      body = reinterpret_cast<const char*>(Js_LockStringChars(text));
      bodyLength = Js_GetStringLength(text);
    }
    const int32_t started = Xhr_BuildResponseXml(record, body, bodyLength, ContextCharset(context));
    if (text) {
      Js_UnlockStringChars(text);
      Js_AddStringRef(text, -1);
    }
    if (started == -6) {
      Js_SetErrorState(context);
      return 0;
    }
    // The load could not be opened for a reason other than memory. The record has been reset by
    // then, and the script sees only undefined and ready state 0.
    if (started != 0) {
      Js_ReturnUndefined(context);
      return 0;
    }
    phase = (record->flags & XHR_ASYNC) ? PHASE_ASYNC : PHASE_SYNC;
    // Stored even when there is no handler to call, so that a later entry of this call goes on
    // below and does not build the request again.
    Js_SetContextSlot(context, 0, phase);
    if (StartHandlerCall(context, stack, thisObject, phase)) return 0;
  }
  if (phase == PHASE_ASYNC) {
    ScriptWindow* window = record->window;
    // An asynchronous send returns right after scheduling the delivery task, which then steps the
    // load. A window without a task root cannot run one, and the call fails.
    const ArenaHandle node = window->taskRoot ? Host_AddScheduledTask(window, Xhr_DeliverReadyState,
                                                                      Xhr_DeliveryFinished,
                                                                      static_cast<int32_t>(sizeof(XhrDeliveryTask)))
                                              : 0;
    if (!node) {
      Js_SetErrorState(context);
      return 0;
    }
    auto* task = reinterpret_cast<XhrDeliveryTask*>(Host_TaskRecord(window, node));
    task->object = thisObject;
    // The task keeps the object alive, so a request that the script no longer refers to still
    // delivers its states. Xhr_DeliveryFinished drops this reference.
    Js_AddObjectRef(context->runtime, thisObject, 1);
    Js_ReturnUndefined(context);
    return 0;
  }
  // Synchronous: step until done, calling the handler at each new state.
  for (;;) {
    int32_t newState = -1;
    const int32_t stepped = Xhr_StepLoad(record, &newState);
    // A new state is looked at before the step's result, because state 3 is reported together with
    // -2. With a handler the body returns here and comes back into this loop through PHASE_SYNC;
    // without one it steps on.
    if (newState >= 0) {
      if (StartHandlerCall(context, stack, thisObject, PHASE_SYNC)) return 0;
      continue;
    }
    if (stepped == -2) {
      Js_RequestYield(context);
      return 0;
    }
    Js_ReturnUndefined(context);
    return 0;
  }
}

// ---- Stepping the load ----

int32_t Xhr_StepLoad(XhrRecord* record, int32_t* newState) {
  *newState = -1;
  // A step answers 0 when there is nothing more to do and -2 when it must be called again;
  // *newState is set only if the ready state changed. States 0, 1 and 4 have no load to advance.
  if (record->readyState != 2 && record->readyState != 3) return 0;
  XhrDocRecord* response = ResponseOf(record);
  LoadHandle* load = ResponseLoad(record);
  LoadEntry* entry = load ? load->entry : nullptr;
  if (!response || !entry) {
    Xhr_Reset(record);
    return 0;
  }
  if (EntryFailed(entry)) {
    BrowserInstance* browser = record->host->browser;
    if (browser->prefs.values[PREF_ERROR_REPORTS] != 0 && record->frame)
      Brw_PostLoadError(browser, record->frame, entry->error, entry->status, entry->url,
                        static_cast<int32_t>(load->requestFlags & 0xfff000), 0, 0);
    // State 4 is set after the reset, which would otherwise put it back to 0. With the response
    // gone, the script reads status 0, an empty responseText and a null responseXML.
    Xhr_Reset(record);
    record->readyState = 4;
    *newState = 4;
    return 0;
  }
  if (record->readyState == 2) {
    const uint32_t typed = ENTRY_DATA_CHANGED | ENTRY_MIME_KNOWN;
    // Waits only while three things hold together: no status yet, the load incomplete, and data
    // and type not both known. As soon as one of them changes, the parse can start.
    if (entry->status < 0 && !Req_IsComplete(load) && (entry->flags & typed) != typed) return -2;
    if (!Doc_ParseStandaloneDoc(response->holder)) {
      Xhr_Reset(record);
      return 0;
    }
    // The document exists only once the parse has started, so this is the first moment at which
    // the record can point to it.
    Xhr_SetDocRecordDocument(record->host, record->responseDocument);
    record->readyState = 3;
    *newState = 3;
    return -2;
  }
  int32_t delay = 0;
  const int32_t parsed = Doc_StepStandaloneDoc(response->holder, &delay);
  // A body that is not well-formed XML ends the parse with a failed document: the request still
  // completes, with responseXML null and the body in responseText.
  if ((parsed & 1) && Req_IsComplete(load)) {
    record->readyState = 4;
    *newState = 4;
    return 0;
  }
  return -2;
}

// ---- Delivering ready states ----

int32_t Xhr_DeliverReadyState(ScriptWindow* window, ArenaHandle, HostScheduledTask* task, uint32_t deadline,
                              int32_t* outDelay) {
  *outDelay = 0x7fffffff;
  const JsObjectHandle object = reinterpret_cast<XhrDeliveryTask*>(task)->object;
  JsRuntime* runtime = window->runtime;
  for (;;) {
    // The task record may move with any allocation from here on; only the object is used.
    XhrRecord* record = Xhr_GetRecord(runtime, object);
    if (!record) return 0;
    // The load is not stepped while a queued handler has yet to run; otherwise the handler for
    // state 3 could already read 4.
    if (record->handlerPending) {
      *outDelay = 0;
      return -3;
    }
    int32_t newState = -1;
    const int32_t stepped = Xhr_StepLoad(record, &newState);
    if (newState < 0) {
      // Ends the task once state 4 has been handled, and also after an abort: the reset leaves
      // state 0, for which the step answers 0 without a new state.
      if (stepped == 0) return 0;
      *outDelay = 0;
      return -3;
    }
    if (QueueHandlerCall(window, record, object) != 0) return -6;
    // The signed difference still works when the tick counter wraps: 5 against a deadline of
    // 0xFFFFFFFB gives 10, so the deadline has passed.
    if (static_cast<int32_t>(Js_GetTicks() - deadline) >= 0) {
      *outDelay = 0;
      return -2;
    }
  }
}

void Xhr_DeliveryFinished(ScriptWindow* window, ArenaHandle, HostScheduledTask* task, int32_t) {
  // Gives back the reference that Xhr_Send took for the task. The object may be finalised by this,
  // so nothing is read from it afterwards.
  const JsObjectHandle object = reinterpret_cast<XhrDeliveryTask*>(task)->object;
  if (object && window->runtime) Js_AddObjectRef(window->runtime, object, -1);
}

// ---- Responses ----

JsString Xhr_ResponseText(XhrRecord* record) {
  // Before state 4 the text is empty, even if part of the body has arrived. Null is kept for
  // failure and makes the caller set the error state.
  LoadHandle* load = record->readyState == 4 ? ResponseLoad(record) : nullptr;
  if (!load || !Req_GetBodyData(load)) return Js_NewString("", 0);
  const int32_t charset = load->entry ? Req_GetResponseCharset(load->entry) : -1;
  // The body is converted to UTF-8 when its charset is known; when it is not, both sides are given
  // as -1.
  LoadCharsetState state{charset, charset >= 0 ? CHARSET_UTF_8 : -1};
  int32_t length = 0;
  MemHandle text = Req_GetBodyText(load, &state, nullptr, &length);
  if (!text) return nullptr;
  JsString s = Js_NewString(Mem_Lock(text), length);
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  return s;
}

int32_t Xhr_GetAllResponseHeaders(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  XhrRecord* record = Receiver(context, thisObject);
  if (!record) return 0;
  MemHandle text = HeaderText(record);
  if (!text) {
    Js_ReturnNull(context);
    return 0;
  }
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  const int32_t length = Str_HandleLength(text);
  const char* end = static_cast<const char*>(memchr(bytes, '\n', static_cast<size_t>(length)));
  // Skips the status line, which ends at the first line feed. In "HTTP/1.1 200 OK\r\nA: b\r\n"
  // that is offset 16, so the answer starts at 17. Without a line feed the answer is empty.
  const int32_t from = end ? static_cast<int32_t>(end - bytes) + 1 : length;
  JsString s = Js_NewString(bytes + from, length - from);
  Mem_Unlock(text);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnString(context, s);
  return 0;
}

int32_t Xhr_GetResponseHeader(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  XhrRecord* record = Receiver(context, thisObject);
  if (!record) return 0;
  // The name is converted before the header text is fetched, because converting an object can run
  // script that aborts this very request and frees its response.
  if (!Js_ArgToString(context, stack, 0)) return 0;
  MemHandle text = HeaderText(record);
  if (!text) {
    Js_ReturnNull(context);
    return 0;
  }
  const PinnedText name(StringArg(stack, 0));
  LoadSpan span{0, 0};
  const bool found =
      name.length > 0 && Req_FindResponseHeader(ResponseLoad(record)->entry, name.chars, name.length, &span);
  // A header that is not there gives an empty string, while null above means that no headers have
  // arrived at all.
  if (!found) {
    Js_ReturnNewString(context, "", 0);
    return 0;
  }
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  JsString s = Js_NewString(bytes + span.offset, span.length);
  Mem_Unlock(text);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnString(context, s);
  return 0;
}

int32_t Xhr_Abort(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  XhrRecord* record = Receiver(context, thisObject);
  if (!record) return 0;
  // Calls no handler, and the ready state falls back to 0. A delivery task that is still scheduled
  // finds that state at its next step and ends by itself.
  Xhr_Reset(record);
  Js_ReturnUndefined(context);
  return 0;
}

// ---- Hooks ----

int32_t Xhr_GetHook(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags, JsValue* out) {
  // The ordinary lookup goes first, so a value that the script stored on the object under one of
  // these names wins over the computed one.
  if (Js_DefaultGetProperty(context, object, atom, flags, out)) return 1;
  XhrRecord* record = Xhr_GetRecord(context->runtime, object);
  const XhrProperty property = record ? PropertyOf(atom) : PROP_NONE;
  if (property == PROP_NONE) return 0;
  // What the prototype chain holds comes first: a script may shadow the class's properties.
  for (JsObjectHandle o = Js_GetObjectProto(context->runtime, object); o; o = Js_GetObjectProto(context->runtime, o)) {
    const JsClassHooks* hooks = Js_GetObjectClass(context->runtime, o);
    if (hooks && hooks->hasProperty && hooks->hasProperty(context, o, atom, 0)) return 0;
  }
  switch (property) {
    case PROP_READY_STATE: Js_SetInt(out, record->readyState); return 1;
    case PROP_STATUS: {
      LoadHandle* load = ResponseLoad(record);
      // The entry's status is not positive until one has arrived; scripts see 0 for that, and also
      // when there is no load.
      const int32_t status = load && load->entry && load->entry->status > 0 ? load->entry->status : 0;
      Js_SetInt(out, status);
      return 1;
    }
    case PROP_STATUS_TEXT: return StatusText(context, record, out);
    case PROP_RESPONSE_TEXT: {
      JsString s = Xhr_ResponseText(record);
      if (!s) {
        Js_SetErrorState(context);
        return 0;
      }
      Js_SetStringValue(out, s);
      return 1;
    }
    case PROP_RESPONSE_XML: {
      if (record->readyState != 4 || !record->responseDocument) {
        Js_SetTag(out, JS_TAG_NULL);
        return 1;
      }
      // A document whose parse failed has no object.
      XhrDocRecord* response = ResponseOf(record);
      const auto* document = response ? static_cast<const DocumentRecord*>(response->base.document) : nullptr;
      if (!document || (document->flags & DOC_FAILED)) {
        Js_SetTag(out, JS_TAG_NULL);
        return 1;
      }
      // An answer of 0, as for a record whose window has closed, leaves null in *out and is passed
      // on as a normal value; only a negative one is an error.
      const int32_t made = Xhr_DocumentObject(context, record->host, record->responseDocument, out);
      if (made < 0) {
        Js_SetErrorState(context);
        return 0;
      }
      return 1;
    }
    default: return 0;
  }
}

int32_t Xhr_HasHook(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t query) {
  if (Js_DefaultHasProperty(context, object, atom, query)) return 1;
  // When the lowest bit of query is set, only what the default lookup finds counts, and the
  // computed names are not reported.
  if (query & 1) return 0;
  return Xhr_GetRecord(context->runtime, object) && PropertyOf(atom) != PROP_NONE ? 1 : 0;
}

void Xhr_Finalize(JsRuntime* runtime, JsObjectHandle object) {
  if (XhrRecord* record = Xhr_GetRecord(runtime, object)) {
    record->object = 0;
    Xhr_FreeRecord(record);
    // The value is cleared after the record is freed, so that the default finaliser and any later
    // Xhr_GetRecord on this object find no stale pointer.
    JsValue cleared{JS_TAG_UNDEFINED, 0, 0, 0};
    Js_SetObjectValue(runtime, object, &cleared);
  }
  Js_DefaultFinalize(runtime, object);
}

// Marks the object of the response's root node as reachable from the request, so that it outlives
// a collection along with what the script stored on it. It only looks for an existing object and
// makes none, as this runs during marking.
void Xhr_MarkHook(JsRuntime* runtime, JsObjectHandle object) {
  XhrRecord* record = Xhr_GetRecord(runtime, object);
  XhrDocRecord* response = record ? ResponseOf(record) : nullptr;
  if (!response || (response->base.flags & HOST_RECORD_CLOSED) || !response->base.document) return;
  ScriptWindow* window = response->base.window;
  DocTree* tree = window ? window->document : nullptr;
  if (!tree || !tree->root) return;
  if (const JsObjectHandle root = Host_FindNodeObject(window, window->windowRecord, tree->root, 0))
    Js_GcMarkCell(runtime, root);
}

// ---- The host's answers ----

void Xhr_AllowSend(ScriptRuntime* runtime, XhrObject* xhr) {
  // Only sets the flag. The suspended send sees it when it is entered again and then goes on to
  // build the request.
  if (XhrRecord* record = Xhr_GetRecord(reinterpret_cast<JsRuntime*>(runtime), reinterpret_cast<JsObjectHandle>(xhr)))
    record->flags |= XHR_GRANTED;
}

void Xhr_ReleaseRecord(ScriptRuntime* runtime, XhrObject* xhr) {
  if (XhrRecord* record = Xhr_GetRecord(reinterpret_cast<JsRuntime*>(runtime), reinterpret_cast<JsObjectHandle>(xhr)))
    Xhr_Reset(record);
}

void Xhr_ReleaseObject(ScriptRuntime* runtime, XhrObject* xhr) {
  // Drops a reference on the object, as AskHost took one for the host's question.
  if (runtime && xhr) Js_AddObjectRef(reinterpret_cast<JsRuntime*>(runtime), reinterpret_cast<JsObjectHandle>(xhr), -1);
}

// ---- Parsing a string ----

int32_t Xhr_ParseFromString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  // Slot 1 carries the private record across yields and is still empty at the first entry.
  auto* record = reinterpret_cast<XhrRecord*>(Js_GetContextSlot(context, 1));
  if (Js_GetContextSlot(context, 0) == PHASE_START) {
    if (!Js_ArgToString(context, stack, 0) || !Js_ArgToString(context, stack, 1)) return 0;
    // The window is that of the parser object, not of the running script. A receiver that is not a
    // host object ends the call with undefined.
    ScriptWindow* window = Host_IsHostObject(runtime, thisObject) ? Host_GetObjectWindow(runtime, thisObject) : nullptr;
    if (window && window->owner) window = window->owner;
    if (!window || !window->host) {
      Js_ReturnUndefined(context);
      return 0;
    }
    ScriptHost* host = window->host;
    BrowserInstance* browser = host->browser;
    const PinnedText text(StringArg(stack, 0));
    const PinnedText type(StringArg(stack, 1));
    const int32_t mime = Mime_LookupCode(&browser->mime, type.chars, type.length, MIME_LOOKUP_NAME);
    // An unknown type and a known one outside the XML class both raise TypeError, before anything
    // has been allocated for the parse.
    if (mime < 0 || !(Mime_GetFlags(&browser->mime, mime, MIME_CLASS_XML) & MIME_CLASS_XML)) {
      Js_ThrowError(context, JS_ERROR_TYPE);
      return 0;
    }
    Atom blank = Atom_Intern("about:blank", 11, 0);
    // This record has no script object and never goes through open. It only lets Xhr_StepLoad
    // parse the string just as it parses a response.
    record = blank ? NewRecord(window, blank) : nullptr;
    if (record) RecordFrame(context, record);
    bool ok = record != nullptr;
    if (ok) {
      record->responseDocument = Xhr_NewDocRecord(host, record->frame, record->window);
      ok = record->responseDocument != 0;
    }
    LoadHandle* load = nullptr;
    if (ok) ok = Req_OpenData(record->loadManager, blank, mime, ContextCharset(context), XHR_DATA_LOAD_FLAGS, &load) == 0 && load;
    if (ok) {
      Doc_SetStandaloneSource(ResponseOf(record)->holder, load);
      // Starts directly in state 2, the first one that Xhr_StepLoad works on; there is no request
      // to send.
      record->readyState = 2;
      ok = Req_AppendBody(load, reinterpret_cast<const uint8_t*>(text.chars), text.length) != 0;
      // The body is ended even if appending failed, so the load is complete either way; the error
      // path below then frees it with the record.
      Req_FinishBody(load);
    }
    if (blank) Atom_Release(blank);
    if (!ok) {
      if (record) Xhr_FreeRecord(record);
      Js_SetErrorState(context);
      return 0;
    }
    Js_SetContextSlot(context, 0, PHASE_ASYNC);
    Js_SetContextSlot(context, 1, reinterpret_cast<uintptr_t>(record));
    // The hook is set only once all the parts exist, because until then the error path frees the
    // record itself. From here on, ending the frame frees it.
    Js_SetFrameEndHook(context, ParseCleanup);
  }
  if (!record) {
    Js_ReturnNull(context);
    return 0;
  }
  for (;;) {
    int32_t newState = -1;
    const int32_t stepped = Xhr_StepLoad(record, &newState);
    if (stepped != -2) break;
    // A step that reached state 3 is followed by the next one at once; only a step without any
    // change yields. An answer other than -2 ends the loop.
    if (newState < 0) {
      Js_RequestYield(context);
      return 0;
    }
  }
  JsValue document;
  Js_SetTag(&document, JS_TAG_NULL);
  document.w1 = document.w2 = document.w3 = 0;
  XhrDocRecord* response = ResponseOf(record);
  const auto* parsed = response ? static_cast<const DocumentRecord*>(response->base.document) : nullptr;
  // A text that is not well-formed XML gives null, not an exception. The state test also leaves
  // null when the load failed and the record was reset.
  if (record->readyState == 4 && parsed && !(parsed->flags & DOC_FAILED) &&
      Xhr_DocumentObject(context, record->host, record->responseDocument, &document) < 0) {
    Js_SetErrorState(context);
    return 0;
  }
  // The document outlives the private record freed at the frame's end, because its node object
  // holds a reference to the document record.
  Js_ReturnValue(context, &document);
  return 0;
}
