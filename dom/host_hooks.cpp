// Window proxies and cross-window checks.
#include "dom/host_hooks.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/frames.h"
#include "browser/request_queue.h"
#include "dom/script_queue.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

bool NameIn(const char* name, int32_t length, const char* const* list) {
  for (; *list; list++)
    if (static_cast<int32_t>(strlen(*list)) == length && memcmp(*list, name, static_cast<size_t>(length)) == 0)
      return true;
  return false;
}

const char* const WINDOW_READ[] = {"closed", "document", "frames", "history", "length", "parent", "self",
                                   "top",    "window",   "location", "opener", nullptr};
const char* const WINDOW_METHODS[] = {"blur", "close", "focus", nullptr};
const char* const WINDOW_GENERIC[] = {"location", nullptr};
const char* const LOCATION_REFUSED_METHODS[] = {"toString", "valueOf", nullptr};

bool IsNodeLike(ScriptHost* host, HostClassId classId) {
  return Host_IsInstanceOf(host, HOST_CLASS_Node, classId) || Host_IsInstanceOf(host, HOST_CLASS_NodeList, classId) ||
         Host_IsInstanceOf(host, HOST_CLASS_NamedNodeMap, classId) || classId == HOST_CLASS_Node ||
         classId == HOST_CLASS_NodeList || classId == HOST_CLASS_NamedNodeMap;
}

struct Resolved {
  int32_t state;           // 0 live, -2 wait (a yield requested), -1 gone, -6 out of memory
  JsObjectHandle global;
  ScriptWindow* target;
  ScriptWindow* caller;
};

Resolved Resolve(JsContext* context, JsObjectHandle proxy) {
  Resolved r{};
  r.caller = Host_ContextWindow(context);
  r.state = Host_ResolveWindowProxy(context, proxy, &r.global);
  if (r.state == 0) {
    intptr_t words[2];
    ScriptWindow* owner = Host_GetObjectWindow(context->runtime, proxy);
    HostWindowRecord* record = owner && Host_GetBindingWords(context->runtime, proxy, HOST_BIND_PROXY, words)
                                   ? Host_GetWindowRecord(owner->host, static_cast<ArenaHandle>(words[1]))
                                   : nullptr;
    r.target = record ? record->window : nullptr;
  }
  return r;
}

// Whether the calling script may touch the name through the proxy.
bool Allowed(const Resolved& r, Atom atom, int32_t mode) {
  return Host_CheckCrossWindow(r.caller, r.target, HOST_CLASS_WINDOW, Atom_Text(atom), Atom_Length(atom), mode) != 0;
}

int32_t ProxyNext(JsContext*, JsObjectHandle, intptr_t*, JsAtomRef*) { return -5; }

int32_t IsNavigationOfFrame(HostRequest* request, intptr_t frame) {
  return request->kind == REQ_NAVIGATE && reinterpret_cast<intptr_t>(request->navigate.frame) == frame ? 1 : 0;
}

// Whether a frame that shows no document is about to show one: it has a load in progress, or a
// navigation of it waits in the browser's queue.
bool FrameAwaitsDocument(FrameRecord* frame) {
  if (frame->pendingLoad) return true;
  BrowserInstance* browser = frame->window ? frame->window->browser : nullptr;
  const RequestFilter filter = {FILTER_TEST, reinterpret_cast<intptr_t>(frame),
                                reinterpret_cast<intptr_t>(&IsNavigationOfFrame), 0};
  return browser && Brw_FindRequest(&browser->requests, &filter) != 0;
}

// The current global object behind a proxy, as Host_ResolveWindowProxy answers it (no yield asked).
int32_t ResolveProxyGlobal(JsRuntime* runtime, JsObjectHandle proxy, JsObjectHandle* out) {
  *out = 0;
  const JsClassHooks* hooks = Js_GetObjectClass(runtime, proxy);
  FrameRecord* frame = hooks && hooks->classId == HOST_RECORD_CLASS_PROXY ? Host_GetObjectFrame(runtime, proxy) : nullptr;
  if (!frame) return -1;
  // Between two documents the window is neither there nor gone: what asks waits for the next one.
  const bool between = !(frame->flags & FRAME_DOC_OPEN) && FrameAwaitsDocument(frame);
  DocScriptHost* store = Js_FrameScriptStore(frame);
  if (!store) return between ? -2 : -1;
  ScriptHostEntry* entry = Js_GetDocScriptEntry(store);
  if (!entry || !entry->environment) return between ? -2 : store->scriptEntry ? -1 : -6;
  *out = static_cast<JsObjectHandle>(entry->environment->globalObject);
  return *out ? 0 : -1;
}

// A function of a window called through another window's proxy of it (parent.f() from a child)
// gets its own window's global as this, the object its window, self and top answer there.
JsObjectHandle ProxyCallThis(JsRuntime* runtime, JsObjectHandle proxy, JsObjectHandle function) {
  JsObjectHandle global = 0;
  if (ResolveProxyGlobal(runtime, proxy, &global) != 0) return proxy;
  JsValue value;
  Js_GetObjectValue(runtime, function, &value);
  if (value.tag != JS_TAG_FUNCTION || Js_GetHolderGlobal(runtime, value.w2) != global) return proxy;
  return global;
}

}  // namespace

int32_t Host_ProxyGet(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, int32_t flags, JsValue* out) {
  Js_SetTag(out, JS_TAG_UNDEFINED);
  const Resolved r = Resolve(context, proxy);
  if (r.state == -2) return 1;  // found, undefined for now: the script resumes once the document is there
  if (r.state == -1) {
    // A window that went answers only whether it is closed.
    if (Atom_Length(atom) == 6 && memcmp(Atom_Text(atom), "closed", 6) == 0) {
      Js_SetBoolean(out, 1);
      return 1;
    }
    return 0;
  }
  if (r.state != 0) {
    Js_SetErrorState(context);
    return 0;
  }
  // The methods another origin may call (blur, close, focus) read as their functions; the call
  // itself is checked again by the method's receiver check.
  if (!Allowed(r, atom, HOST_CHECK_READ) && !Allowed(r, atom, HOST_CHECK_METHOD)) {
    // A name outside the lists reads as absent, unless the window has it: then the read is refused.
    if (Js_HasOwnProperty(context, r.global, atom)) Wjs_ThrowInhibited(context);
    return 0;
  }
  return Js_LookupProperty(context, r.global, atom, flags, out);
}

int32_t Host_ProxyPut(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, const JsValue* value, uint32_t attributes) {
  const Resolved r = Resolve(context, proxy);
  if (r.state == -2) return JS_PUT_PENDING;  // written again once the next document is there
  if (r.state != 0) return 1;  // a gone window takes nothing; done
  if (!Allowed(r, atom, HOST_CHECK_GENERIC)) {
    Wjs_ThrowInhibited(context);
    return 1;
  }
  return Js_PutProperty(context, r.global, atom, value, attributes);
}

int32_t Host_ProxyHas(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, intptr_t) {
  const Resolved r = Resolve(context, proxy);
  if (r.state == -2) return 1;
  if (r.state != 0) return 0;
  if (!Allowed(r, atom, HOST_CHECK_READ)) return 0;
  return Js_HasProperty(context, r.global, atom);
}

int32_t Host_ProxyDelete(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, const JsClassHooks*) {
  const Resolved r = Resolve(context, proxy);
  if (r.state != 0) return 1;
  if (!Allowed(r, atom, HOST_CHECK_GENERIC)) {
    Wjs_ThrowInhibited(context);
    return 1;
  }
  return Js_DeleteProperty(context, r.global, atom);
}

int32_t Host_ProxyAttributes(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, intptr_t out[2]) {
  out[0] = out[1] = 0;
  const Resolved r = Resolve(context, proxy);
  if (r.state == -6) {
    Js_SetErrorState(context);
    return -6;
  }
  if (r.state == -2) return -2;
  if (r.state != 0) return -5;
  // A name another origin may not touch reports nothing: the write that asked then meets the put
  // hook's own check.
  if (!Allowed(r, atom, HOST_CHECK_READ) && !Allowed(r, atom, HOST_CHECK_GENERIC)) return -5;
  return Js_LookupAttributes(context, r.global, atom, out);
}

int32_t Host_ProxyDefaultValue(JsContext* context, JsObjectHandle proxy, int32_t hint, int32_t second) {
  const Resolved r = Resolve(context, proxy);
  if (r.state == -6) {
    Js_SetErrorState(context);
    return -6;
  }
  if (r.state == -2) return -1;
  if (r.state != 0) return -5;
  // Another origin's window converts through the proxy, whose reads pass the allow lists.
  const bool reachable = !r.caller || Host_CanReachWindow(r.caller, r.target);
  return Js_DefaultToPrimitive(context, reachable ? r.global : proxy, hint, second);
}

int32_t Host_ProxyTarget(JsContext* context, JsObjectHandle proxy, JsObjectHandle* out) {
  const Resolved r = Resolve(context, proxy);
  // Another origin's names are not listed: the proxy itself, which lists nothing, is walked.
  const bool reachable = r.state == 0 && (!r.caller || Host_CanReachWindow(r.caller, r.target));
  *out = reachable ? r.global : proxy;
  Js_AddObjectRef(context->runtime, *out, 1);
  return 0;
}

int32_t Host_ProxyDefineGetterSetter(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, JsObjectHandle getter,
                                     JsObjectHandle setter) {
  const Resolved r = Resolve(context, proxy);
  if (r.state == -6) {
    Js_SetErrorState(context);
    return -6;
  }
  if (r.state == -2) return -2;
  if (r.state != 0) return 0;
  if (!Allowed(r, atom, HOST_CHECK_GENERIC)) {
    Wjs_ThrowInhibited(context);
    return -3;
  }
  return Js_CallDefineGetterSetter(context, r.global, atom, getter, setter);
}

int32_t Host_CheckCrossWindow(const ScriptWindow* caller, const ScriptWindow* target, HostClassId classId,
                              const char* name, int32_t length, int32_t mode) {
  if (!target) return 1;  // a window that went is reached only for what it still answers
  if (Host_CanReachWindow(caller, target)) return 1;
  if (!caller) return 0;
  ScriptHost* host = caller->host;
  if (classId == HOST_CLASS_WINDOW) {
    if (!name) return 0;
    const char* const* list = mode == HOST_CHECK_READ ? WINDOW_READ : mode == HOST_CHECK_METHOD ? WINDOW_METHODS : WINDOW_GENERIC;
    return NameIn(name, length, list) ? 1 : 0;
  }
  if (classId == HOST_CLASS_LOCATION) {
    if (mode == HOST_CHECK_GENERIC) return 1;
    if (mode == HOST_CHECK_METHOD) return name && !NameIn(name, length, LOCATION_REFUSED_METHODS) ? 1 : 0;
    return 0;
  }
  if (classId == HOST_CLASS_HTMLDocument) return 0;
  if ((classId >> 8) == HOST_CLASS_GROUP_DOM) return IsNodeLike(host, classId) ? 0 : 1;
  return 0;
}

namespace {

// The window object of a frame as window sees it: its own global for its own frame, else its proxy.
int32_t WindowObjectAsSeenBy(ScriptWindow* window, JsContext* context, FrameRecord* frame, JsValue* out) {
  JsRuntime* runtime = context->runtime;
  if (frame == window->frame) {
    Js_MakeObjectValue(out, runtime, static_cast<JsObjectHandle>(window->environment->globalObject));
    return 1;
  }
  ScriptHost* host = window->host;
  ArenaHandle record = 0;
  for (ArenaHandle n = Tree_GetNode(&host->tree, host->recordRoot)->firstChild; n;
       n = Tree_GetNode(&host->tree, n)->nextSibling) {
    HostWindowRecord* r = Host_GetWindowRecord(host, n);
    if (r->frame == frame && !(r->flags & HOST_RECORD_DEAD)) {
      record = n;
      Host_GetWindowRecord(host, n)->references++;
      break;
    }
  }
  if (!record) record = Host_AcquireWindowRecord(host, frame);
  if (!record) {
    Js_SetErrorState(context);
    return 0;
  }
  const int32_t made = Host_GetWindowProxy(context, window, record, out) ? 1 : 0;
  Host_ReleaseObject(host, record, -1);
  return made;
}

}  // namespace

JsObjectHandle Host_GetWindowProxy(JsContext* context, ScriptWindow* window, ArenaHandle record, JsValue* out) {
  JsRuntime* runtime = context->runtime;
  HostBindingKey key{HOST_BIND_PROXY, 0, {HOST_CLASS_WINDOW, static_cast<intptr_t>(record)}};
  JsObjectHandle proxy = Host_FindBinding(window, &key);
  if (!proxy) {
    // A new proxy's binding keeps a reference of the other frame's record while it lives.
    Host_GetWindowRecord(window->host, record)->references++;
    proxy = Host_NewBoundObject(context, window, &key, HOST_CLASS_WINDOW, 0);
    if (!proxy) {
      Host_ReleaseObject(window->host, record, -1);
      return 0;
    }
    // As a call's this, the proxy stands for its window's global in that window's own functions.
    Js_MarkCallThisStandIn(runtime, proxy);
    Js_SetCallThisFilter(runtime, ProxyCallThis);
  }
  if (out) Js_MakeObjectValue(out, runtime, proxy);
  return proxy;
}

namespace {

// The frame of a window value: a bound window's (its global) or a proxy's; null for other values.
FrameRecord* WindowValueFrame(JsRuntime* runtime, const JsValue* value) {
  if (value->tag != JS_TAG_OBJECT || !value->w2) return nullptr;
  const JsObjectHandle object = static_cast<JsObjectHandle>(value->w2);
  const JsClassHooks* hooks = Js_GetObjectClass(runtime, object);
  ScriptWindow* owner = hooks ? Host_GetObjectWindow(runtime, object) : nullptr;
  if (!owner) return nullptr;
  intptr_t words[2];
  if (hooks->classId == HOST_RECORD_CLASS_BOUND && Host_GetBindingWords(runtime, object, HOST_BIND_WINDOW, words) &&
      Host_IsHostObject(runtime, object))
    return owner->frame;
  return Host_IsLiveProxy(runtime, object) ? Host_GetObjectFrame(runtime, object) : nullptr;
}

}  // namespace

int32_t Host_GetWindowObject(ScriptWindow* window, JsContext* context, FrameRecord* frame, JsValue* out) {
  // The answer belongs to the script that asked, whichever window's property led here: its own
  // window is its global object, and every other window one proxy of its own table, so that
  // frames[0].parent is window and parent.frames[0] is the child's proxy however it was reached.
  ScriptWindow* caller = Host_ContextWindow(context);
  if (caller && caller->host == window->host && caller->environment) window = caller;
  return WindowObjectAsSeenBy(window, context, frame, out);
}

int32_t Host_StoreWindowAs(JsContext* context, ScriptWindow* window, JsValue* value) {
  if (window->owner || !window->frame || !window->environment) return 1;
  FrameRecord* frame = WindowValueFrame(context->runtime, value);
  if (!frame) return 1;
  ScriptWindow* owner = Host_GetObjectWindow(context->runtime, static_cast<JsObjectHandle>(value->w2));
  // A window of another script host, or one the window sees as it is, stays as it is.
  if (!owner || owner->host != window->host || owner == window) return 1;
  // Between two documents of the receiving frame there is no window yet to see the value from: the
  // write waits for the next document.
  if (!window->frame->currentLoad) {
    Js_RequestYield(context);
    return -2;
  }
  JsValue seen;
  if (!WindowObjectAsSeenBy(window, context, frame, &seen)) return 0;
  *value = seen;
  return 1;
}

int32_t Host_ResolveWindowProxy(JsContext* context, JsObjectHandle proxy, JsObjectHandle* out) {
  const int32_t state = ResolveProxyGlobal(context->runtime, proxy, out);
  if (state == -2) Js_RequestYield(context);
  return state;
}

int32_t Host_ResolveMethodReceiver(JsContext* context, JsObjectHandle* receiver) {
  const JsClassHooks* hooks = *receiver ? Js_GetObjectClass(context->runtime, *receiver) : nullptr;
  if (!hooks || hooks->classId != HOST_RECORD_CLASS_PROXY) return 1;
  JsObjectHandle global = 0;
  const int32_t state = Host_ResolveWindowProxy(context, *receiver, &global);
  if (state == 0 && global) {
    *receiver = global;
    return 1;
  }
  if (state == -6)
    Js_SetErrorState(context);
  else
    Js_ThrowError(context, JS_ERROR_TYPE);
  return 0;
}

void Host_InitProxyHooks(JsClassHooks* hooks) {
  hooks->getProperty = Host_ProxyGet;
  hooks->putProperty = Host_ProxyPut;
  hooks->getAttributes = Host_ProxyAttributes;
  hooks->hasProperty = Host_ProxyHas;
  hooks->deleteProperty = Host_ProxyDelete;
  hooks->defaultValue = Host_ProxyDefaultValue;
  hooks->enumerationObject = Host_ProxyTarget;
  hooks->nextProperty = ProxyNext;
  hooks->defineGetterSetter = Host_ProxyDefineGetterSetter;
}

int32_t Host_CheckGroupReceiver(JsContext* context, JsObjectHandle receiver, int32_t group,
                                const HostMethodEntry* method) {
  JsRuntime* runtime = context->runtime;
  const HostClassId classId = receiver ? Host_GetClassId(runtime, receiver) : -1;
  if (!receiver || !Host_IsHostObject(runtime, receiver) || classId < 0 || (classId >> 8) != group) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  ScriptWindow* target = Host_GetObjectWindow(runtime, receiver);
  ScriptWindow* caller = Host_ContextWindow(context);
  if (caller && target && !Host_CanReachWindow(caller, target)) {
    const char* name = method ? method->method->name : "";
    const int32_t length = method ? static_cast<int32_t>(method->method->nameLength) : 0;
    if (!Host_CheckCrossWindow(caller, target, classId, name, length, HOST_CHECK_METHOD)) {
      Wjs_ThrowInhibited(context);
      return 0;
    }
  }
  return 1;
}
