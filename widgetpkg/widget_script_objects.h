// The widget script objects: the registry of objects below the global `widget`
// object (built-in ones and those of the device extension library, all
// described with the library's ObjectInfo records), the script classes that
// turn each registered description into a script object when a script first
// touches it, the conversions between script values and HostValue records, and
// the security policy's check before every use.
//
// A registry is a tree of nodes: the root stands for `widget`; a path object
// (kind 1) has its methods (kind 2) and properties (kind 3) as children in
// table order, then the path objects registered below it. Nodes are fixed
// blocks of the engine heap; a failed registration leaves nothing behind.
//
// Script side: a path object is an object of the host class (class id 156,
// "Object") whose internal value is {WJS_TAG_PATH_OBJECT, instance data, node,
// view} (WJS_TAG_CONSTRUCTING while its constructor runs); a method is a native
// function over one shared row whose private word is its node. The view
// (WidgetScriptView) is what the objects need of the widget's view: its
// registry, its policy and trust domain, the host word, the preferences and the
// display-mode and open-URL services.
//
// UI thread only. Nothing blocks: a native call, getter or setter that must wait
// (a question to the user) returns -2 and runs again in a later step of the
// script. A read or write that cannot finish in the property hook goes on as a
// call of a reader or writer native over the property's node, through the
// engine's accessor calls. Results of script text (8) run like eval in the
// calling frame, their value the result; dates (10) become a new Date of that
// local time, and a Date argument is handed over as its local time.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "hostext/hostext.h"
#include "script/js_class.h"

struct JsContext;
struct JsEnvironment;
struct SecurityPolicy;
struct PrefStore;
struct WidgetStore;
struct WidgetHandle;

// Node kinds.
enum : int32_t {
  WJS_NODE_ROOT = 0,
  WJS_NODE_OBJECT = 1,
  WJS_NODE_METHOD = 2,
  WJS_NODE_PROPERTY = 3,
};

// Results.
enum : int32_t {
  WJS_OK = 0,
  WJS_FAILED = -1,
  WJS_YIELD = -2,
  WJS_NO_MEMORY = -6,
  WJS_REFUSED = -8,
};

// Script classes and internal-value tags.
enum : intptr_t {
  WJS_CLASS_PATH_OBJECT = 156,
  WJS_CLASS_WIDGET = 522,
  WJS_TAG_CONSTRUCTING = 1024,
  WJS_TAG_PATH_OBJECT = 1025,
  WJS_TAG_WIDGET = 1026,
};

// Display modes of the view's display-mode request.
enum : int32_t {
  WJS_MODE_RESTORE = 1,
  WJS_MODE_MAXIMIZE = 2,
  WJS_MODE_DOCK = 3,
};

// The longest dotted path a library object may have (the path buffer holds its
// NUL too).
constexpr int32_t WJS_MAX_PATH = 127;

struct WjsNode {
  int32_t kind;    // WJS_NODE_*
  Atom name;       // none for the root
  Atom className;  // path object
  HostConstructFn construct;
  HostDestructFn destruct;
  intptr_t userWord;
  int32_t argumentCount;                         // method
  uint8_t argumentTypes[HOSTEXT_MAX_ARGUMENTS];  // method
  int32_t resultType;                            // method
  HostMethodFn function;                         // method
  int32_t type;                                  // property
  HostGetterFn getter;                           // property
  HostSetterFn setter;                           // property; none: read-only
  WjsNode *parent;
  WjsNode *firstChild;
  WjsNode *lastChild;
  WjsNode *next;
};

struct WjsRegistry {
  WjsNode *root;
};

// What a view does for its widget object (the widget views call their own
// functions here; the tests record). Any member may be null: the request then
// fails.
struct WjsViewOps {
  // The display-mode request (2051) with WJS_MODE_*: 1 posted, 0 not.
  int32_t (*postDisplayMode)(void *context, int32_t mode);
  // Writes the view's data file: 0 saved, 1 another view holds the data lock
  // (nothing saved), else failed.
  int32_t (*savePreferences)(void *context);
  // Hands an address that passed Wjs_IsExternalUrl to the user's browser; null:
  // Wjs_OpenExternalUrl.
  int32_t (*openUrl)(void *context, const char *url, int32_t length);
};

struct WidgetScriptView {
  WjsRegistry *registry;   // the objects below `widget`; not owned
  SecurityPolicy *policy;  // null refuses every object
  int32_t domain;          // the signer's trust domain
  int32_t domainValid;     // 0: unsigned (the policy is asked with -1)
  intptr_t hostWord;       // the caller word of the view's load: also `widget.identifier`
  PrefStore *preferences;  // the view's preferences, byte strings; not owned
  const WjsViewOps *ops;
  void *opsContext;
};

// ---- Registry ----
// An empty registry (its root only), or null when memory runs out.
WjsRegistry *Wjs_NewRegistry();
void Wjs_FreeRegistry(WjsRegistry *registry);
// Registers the object at a dotted path ("widget.a.b", optionally after
// "window."): 0, -8 for a path that does not lead through `widget` and
// registered path objects, -6 out of memory.
int32_t Wjs_RegisterObjectAtPath(WjsRegistry *registry, const char *path, const ObjectInfo *info);
// The path object node below parent with its method and property nodes: 0 or -6
// (nothing left).
int32_t Wjs_CreatePathObject(WjsRegistry *registry, WjsNode *parent, const char *name, int32_t nameLength,
                             const ObjectInfo *info);
// The child of a node with that name, or null.
WjsNode *Wjs_FindChild(const WjsNode *parent, const char *name, int32_t length);
// The registry the player's views share: the built-in objects and the extension
// library's.
WjsRegistry *Wjs_PlayerRegistry();
// Frees the player's registry (at exit; views must be gone).
void Wjs_FreePlayerRegistry();

// ---- View and script ----
// The trust domain from the widget's content (an invalid domain counts as
// unsigned).
void Wjs_SetViewTrust(WidgetScriptView *view, WidgetStore *store, WidgetHandle *content);
// Defines the global `widget` object of a document's global object for the
// view: 1, or 0 with the context in its error state. The view must outlive the
// document's scripts.
int32_t Wjs_DefineWidgetObject(JsContext *context, JsObjectHandle global, WidgetScriptView *view);
// The policy's answer for a class and member (member null for the object
// itself) under the view's domain: 1 allowed, 0 refused.
int32_t Wjs_IsAllowed(const WidgetScriptView *view, Atom className, Atom member);
// Throws the catchable Error "operation is inhibited".
void Wjs_ThrowInhibited(JsContext *context);
// The registry node and instance data of a built path object: 1, or 0 for any
// other object (also one whose constructor still runs).
int32_t Wjs_GetPathObject(JsRuntime *runtime, JsObjectHandle object, const WjsNode **node, intptr_t *data);
// The native body behind every registered method.
int32_t Wjs_CallNativeMethod(JsContext *context, JsObjectHandle thisObject, JsObjectHandle function,
                             JsValueStack *stack);
// The host services handed to the extension library.
const HostTable *Wjs_GetHostTable();

// ---- Tasks of the extension library ----
// What the script host does for the library's native tasks (host table slot 6);
// the player installs it, since the script host sits above this library.
struct WjsTaskOps {
  // Schedules a task in the script window of the context: run(data, deadline
  // tick, out delay in ms) is stepped until it answers other than -2, then
  // finish(data, last result) is called exactly once (also when the window
  // cancels its tasks). 1 scheduled; 0 not (finish is then not called).
  int32_t (*schedule)(JsContext *context, int32_t (*run)(void *data, uint32_t deadline, int32_t *delay),
                      void (*finish)(void *data, int32_t result), void *data);
  // Queues a call context that is ready to run (made on the caller's
  // environment) as a document script entry of the caller's document; the
  // script host steps it and ends it. 0 queued; -1 no document script entry,
  // -6 out of memory (the call context is then ended here too).
  int32_t (*queueCall)(JsContext *caller, JsContext *call);
  // Walks the documents of the browser's windows in ring order (each window the
  // browser's current one meanwhile), every entered frame that is not hidden:
  // visit(data, context, global) over a context of the document's environment
  // made for the visit. A visit answering other than 0 ends the walk with that
  // answer (after an answer of 1 the engine is woken); 0 when every document was
  // visited.
  int32_t (*forEachDocument)(int32_t (*visit)(void *data, JsContext *context, JsObjectHandle global),
                             void *data) = nullptr;
};
// The task services installed, or null.
const WjsTaskOps *Wjs_GetTaskOps();
// Installs the task services (null: none; the library's tasks are then refused).
void Wjs_SetTaskOps(const WjsTaskOps *ops);
// Host table slot 6: schedules step(userArgument) on the object's script
// window, stepped until it answers other than -2, then finish(userArgument);
// the object is retained meanwhile. 0 scheduled, -1 no task services or no
// window, -6 out of memory.
int32_t Wjs_AttachTask(intptr_t scriptContext, intptr_t object, intptr_t userArgument,
                       int32_t (*step)(intptr_t userArgument), void (*finish)(intptr_t userArgument));
// Host table slot 7: object.name() queued as a document script with the object
// as this. 0 queued, -1 not callable (or no task services), -6 out of memory.
int32_t Wjs_QueueScriptCall(intptr_t scriptContext, intptr_t object, const char *name);

// ---- HostValue ----
void Wjs_ReleaseValue(HostValue *value);
void Wjs_SetUndefined(HostValue *value);
void Wjs_SetNull(HostValue *value);
void Wjs_SetNaN(HostValue *value);
void Wjs_SetInfinity(HostValue *value, int32_t negative);
void Wjs_SetBoolean(HostValue *value, int32_t b);
void Wjs_SetNumber(HostValue *value, int32_t n);
// A copy of the text (owned): null text gives null, a failed copy type 11.
void Wjs_SetStringCopy(HostValue *value, const char *text);
void Wjs_SetStringTaken(HostValue *value, char *text);
void Wjs_SetStringBorrowed(HostValue *value, const char *text);
void Wjs_SetScriptCopy(HostValue *value, const char *text);
void Wjs_SetObject(HostValue *value, intptr_t object);
void Wjs_SetDate(HostValue *value, const TimeFields *fields);
void Wjs_SetAbsent(HostValue *value);

// ---- Outside addresses ----
// 1 when the address may go to the user's browser: an http, https or mailto
// address without blanks or control bytes.
int32_t Wjs_IsExternalUrl(const char *url, int32_t length);
// Starts the user's browser ("xdg-open" with the address as its one argument,
// no shell) for an address that passes Wjs_IsExternalUrl: 1 started, 0 refused
// or not started.
int32_t Wjs_OpenExternalUrl(const char *url, int32_t length);
