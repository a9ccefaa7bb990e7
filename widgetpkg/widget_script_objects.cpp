// The widget script objects: registry, the path-object and widget classes,
// value conversion.
#include "widgetpkg/widget_script_objects.h"

#include <cstdio>
#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/port/date_time.h"
#include "platform/os_process.h"
#include "script/js_engine_seams.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_date.h"
#include "script/jsb_eval.h"
#include "widgetpkg/hostext_binding.h"
#include "widgetpkg/security_policy.h"
#include "widgetpkg/widget_content.h"
#include "widgets/pref_store.h"

namespace {

// Exposes a host library's objects to widget scripts below the global `widget`. A registry tree
// holds object, method and property nodes. A name read on `widget` or on a path object is looked
// up first among the stored script properties, then in the tree; a child found there is put to the
// policy, then built and stored (objects, methods) or read through its host getter (properties).
// Values cross between JsValue and HostValue by the type the node declares. Script objects and
// functions keep raw pointers to nodes and views, so both must outlive them. Host calls that
// answer WJS_YIELD are made again from the start.
constexpr uint32_t kStoredAttributes = JS_ATTR_READONLY | JS_ATTR_PERMANENT;  // 5

// ---- Registry nodes ----

WjsNode *NewNode(int32_t kind) {
  // Zeroed memory is what lets a half-built node be freed: FreeSubtree skips a name or className
  // that is still null and finds no children.
  WjsNode *node = static_cast<WjsNode *>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(WjsNode))));
  if (node != nullptr) node->kind = kind;
  return node;
}

// Children keep their order of registration and the lookups return the first match, so when two
// siblings carry the same name the earlier one answers. Duplicates are not looked for here.
void Append(WjsNode *parent, WjsNode *node) {
  node->parent = parent;
  if (parent->lastChild != nullptr)
    parent->lastChild->next = node;
  else
    parent->firstChild = node;
  parent->lastChild = node;
}

// Frees the node with everything below it but leaves the parent's links alone; a caller that keeps
// the parent must unlink the node first, as DropLastChild does.
void FreeSubtree(WjsNode *node) {
  for (WjsNode *child = node->firstChild; child != nullptr;) {
    // Read before the recursion, which frees child and its next pointer with it.
    WjsNode *next = child->next;
    FreeSubtree(child);
    child = next;
  }
  if (node->name != nullptr) Atom_Release(node->name);
  if (node->className != nullptr) Atom_Release(node->className);
  Mem_Free(node);
}

// Unlinks the last child of parent (the half-built one) and frees it.
void DropLastChild(WjsNode *parent, WjsNode *node) {
  // Siblings are linked one way, so the predecessor has to be found by walking. For an only child
  // it stays null, and then both firstChild and lastChild of the parent become null.
  WjsNode *before = nullptr;
  for (WjsNode *c = parent->firstChild; c != nullptr && c != node; c = c->next) before = c;
  if (before != nullptr)
    before->next = nullptr;
  else
    parent->firstChild = nullptr;
  parent->lastChild = before;
  FreeSubtree(node);
}

// A null result means either null text or no memory. Callers that must tell the two apart pass ""
// for missing text, so that null is left to mean failure.
Atom InternText(const char *text) {
  if (text == nullptr) return nullptr;
  return Atom_Intern(text, static_cast<int32_t>(strlen(text)), 0);
}

// Compares atoms by identity, which works because node names and script property names are both
// interned. Wjs_FindChild is the counterpart for plain bytes.
WjsNode *FindChildAtom(const WjsNode *parent, Atom name) {
  if (parent == nullptr) return nullptr;
  for (WjsNode *c = parent->firstChild; c != nullptr; c = c->next)
    if (c->name == name) return c;
  return nullptr;
}

// The path object that owns a node (itself for a path object).
const WjsNode *OwnerObject(const WjsNode *node) { return node->kind == WJS_NODE_OBJECT ? node : node->parent; }

// Made on the first Wjs_PlayerRegistry call. Freeing sets it back to null, so a later call starts
// with a new, empty tree.
WjsRegistry *g_playerRegistry = nullptr;

// ---- Script side ----

JsRuntime *RuntimeOf(JsContext *context) { return Js_GetContextEnvironment(context)->runtime; }

// Stops the script without making an error object that it could catch by message;
// Wjs_ThrowInhibited is the place that throws a real Error.
void ScriptError(JsContext *context) { Js_SetErrorState(context); }

// The atom's text copied into a buffer (atom texts live in movable blocks).
void AtomText(Atom atom, char *buffer, size_t capacity) {
  buffer[0] = '\0';
  if (atom == nullptr) return;
  size_t n = static_cast<size_t>(Atom_Length(atom));
  // The terminator always gets its byte: with a capacity of 128, at most 127 bytes of the name are
  // copied.
  if (n >= capacity) n = capacity - 1;
  memcpy(buffer, Atom_Text(atom), n);
  buffer[n] = '\0';
}

const char *PathObjectClassName(JsRuntime *, JsObjectHandle) { return "Object"; }
const char *WidgetClassName(JsRuntime *, JsObjectHandle) { return "Widget"; }

int32_t PathObjectGet(JsContext *context, JsObjectHandle object, Atom atom, int32_t flags, JsValue *out);
int32_t PathObjectPut(JsContext *context, JsObjectHandle object, Atom atom, const JsValue *value, uint32_t attributes);
int32_t PathObjectAttributes(JsContext *context, JsObjectHandle object, Atom atom, intptr_t out[2]);
int32_t PathObjectHas(JsContext *context, JsObjectHandle object, Atom atom, intptr_t zero);
void PathObjectFinalize(JsRuntime *runtime, JsObjectHandle object);
int32_t WidgetGet(JsContext *context, JsObjectHandle object, Atom atom, int32_t flags, JsValue *out);
int32_t WidgetHas(JsContext *context, JsObjectHandle object, Atom atom, intptr_t zero);

constexpr JsClassHooks PathObjectClass() {
  JsClassHooks h = Js_MakeDefaultClass(WJS_CLASS_PATH_OBJECT, PathObjectClassName);
  h.getProperty = PathObjectGet;
  h.putProperty = PathObjectPut;
  h.getAttributes = PathObjectAttributes;
  h.hasProperty = PathObjectHas;
  h.finalize = PathObjectFinalize;
  return h;
}
// Only get and has are replaced. Writes to `widget` keep the default put, so a script can add its
// own properties to it, and no host destructor is tied to its end.
constexpr JsClassHooks WidgetClass() {
  JsClassHooks h = Js_MakeDefaultClass(WJS_CLASS_WIDGET, WidgetClassName);
  h.getProperty = WidgetGet;
  h.hasProperty = WidgetHas;
  return h;
}
// The addresses of these two tables also identify the object kinds: Wjs_GetPathObject and ThisView
// compare an object's class pointer with them before they read its internal words.
constinit const JsClassHooks kPathObjectClass = PathObjectClass();
constinit const JsClassHooks kWidgetClass = WidgetClass();

// One row serves every registry method. Which method is meant comes from the node pointer kept as
// the function's private word, which Wjs_CallNativeMethod reads back.
const JsCtorSpec kMethodRow = {"", 0, JS_ATTR_DONTENUM, "", Wjs_CallNativeMethod, 0, 0};

// A property read that cannot finish in the property hook (a getter not
// finished yet, script text to run) goes on as a call of this native, over the
// property's node: the engine's getter calls let a native yield and run again,
// and let script text run in the reader's frame. A write that cannot finish
// yet is the engine's to ask again (the put hook answers JS_PUT_PENDING).
int32_t ReadPropertyNative(JsContext *context, JsObjectHandle thisObject, JsObjectHandle function,
                           JsValueStack *stack);
const JsCtorSpec kReaderRow = {"", 0, JS_ATTR_DONTENUM, "", ReadPropertyNative, 0, 0};

// A native over a property node; the caller holds its one reference. 0 without
// memory.
JsObjectHandle NewAccessor(JsContext *context, const JsCtorSpec *row, const WjsNode *node) {
  JsEnvironment *env = Js_GetContextEnvironment(context);
  return Js_NewNativeFunction(context, env->holder, JS_LEVEL_SCRIPT, 0, 0, row, reinterpret_cast<intptr_t>(node),
                              false);
}

// The internal value of a path object or of `widget`.
JsValue InternalValue(JsRuntime *runtime, JsObjectHandle object) {
  JsValue v;
  Js_GetObjectValue(runtime, object, &v);
  return v;
}

int32_t StoreObjectProperty(JsContext *context, JsObjectHandle holder, Atom atom, JsObjectHandle value) {
  JsValue v;
  Js_MakeObjectValue(&v, RuntimeOf(context), value);
  // Stored past the class's put hook, which would take the name for the
  // registered child.
  return Js_DefaultPutProperty(context, holder, atom, &v, kStoredAttributes);
}

// Makes the script object of a path object node and stores it on its parent's
// object: 1 with *out, 0 with the context in its error state.
int32_t CreatePathObject(JsContext *context, JsObjectHandle parentObject, WjsNode *node, WidgetScriptView *view,
                         JsValue *out) {
  JsRuntime *runtime = RuntimeOf(context);
  JsEnvironment *env = Js_GetContextEnvironment(context);
  JsObjectHandle object = Js_NewObject(context, JS_LEVEL_SCRIPT);
  if (object == 0) return 0;
  Js_SetObjectClass(runtime, object, &kPathObjectClass);
  Js_SetObjectProto(runtime, object, env->prototypes[0]);
  // While construct runs, the object already carries its node and view, so the property hooks can
  // work on it, but its data word is still 0. The separate tag makes Wjs_CallNativeMethod,
  // AccessorParts and Wjs_GetPathObject refuse it, and makes the finalizer skip destruct.
  JsValue constructing = {WJS_TAG_CONSTRUCTING, 0, reinterpret_cast<intptr_t>(node), reinterpret_cast<intptr_t>(view)};
  if (!Js_SetObjectValue(runtime, object, &constructing)) {
    Js_AddObjectRef(runtime, object, -1);
    ScriptError(context);
    return 0;
  }
  intptr_t data = 0;
  // A non-zero answer is a failure. The object is then dropped with the constructing tag still on
  // it, so destruct is not called for data that was not made. Without a construct callback the
  // data word stays 0.
  if (node->construct != nullptr && node->construct(node->userWord, view->hostWord, object, &data) != 0) {
    Js_AddObjectRef(runtime, object, -1);
    ScriptError(context);
    return 0;
  }
  JsValue built = {WJS_TAG_PATH_OBJECT, data, reinterpret_cast<intptr_t>(node), reinterpret_cast<intptr_t>(view)};
  // The words replace the ones above in their side block: nothing is allocated.
  Js_SetObjectValue(runtime, object, &built);
  // From here the object counts as built: if storing fails, letting go of the last reference
  // finalizes it and destruct gets the data word. On success the parent's property holds the
  // object, so the creator's reference can go.
  const int32_t stored = StoreObjectProperty(context, parentObject, node->name, object);
  Js_MakeObjectValue(out, runtime, object);
  Js_AddObjectRef(runtime, object, -1);
  if (stored != 1) {
    ScriptError(context);
    return 0;
  }
  return 1;
}

// The function is bound to the node, not to the object it was read from; Wjs_CallNativeMethod
// checks `this` at call time. Being stored on the owner, it is the same function at every later
// read.
int32_t CreateMethod(JsContext *context, JsObjectHandle owner, WjsNode *node, JsValue *out) {
  JsRuntime *runtime = RuntimeOf(context);
  JsEnvironment *env = Js_GetContextEnvironment(context);
  JsObjectHandle f = Js_NewNativeFunction(context, env->holder, JS_LEVEL_SCRIPT, 0, 0, &kMethodRow,
                                          reinterpret_cast<intptr_t>(node), false);
  if (f == 0) {
    ScriptError(context);
    return 0;
  }
  const int32_t stored = StoreObjectProperty(context, owner, node->name, f);
  Js_MakeObjectValue(out, runtime, f);
  Js_AddObjectRef(runtime, f, -1);
  if (stored != 1) {
    ScriptError(context);
    return 0;
  }
  return 1;
}

// HostValue -> script value by the expected type: 1, or 0 when the value is not
// accepted or memory runs out.
int32_t ToScriptValue(const HostValue *value, int32_t expected, JsRuntime *runtime, JsValue *out) {
  // Nothing is coerced: a number for a member declared as string answers 0, and the callers then
  // stop the script. Undefined fits each declared type, while null fits only strings, objects and
  // dates.
  Js_SetTag(out, JS_TAG_UNDEFINED);
  switch (value->type) {
    case HOSTVAL_UNDEFINED:
      return 1;
    case HOSTVAL_NAN:
    case HOSTVAL_POS_INFINITY:
    case HOSTVAL_NEG_INFINITY:
      // Host numbers are handed over as integers, so NaN and the infinities travel as type codes
      // of their own and are accepted only where a number is expected.
      if (expected != HOSTVAL_NUMBER) return 0;
      Js_SetTag(out, value->type == HOSTVAL_NAN            ? JS_TAG_NAN
                     : value->type == HOSTVAL_POS_INFINITY ? JS_TAG_INFINITY
                                                           : JS_TAG_NEG_INFINITY);
      return 1;
    case HOSTVAL_NULL:
      if (expected != HOSTVAL_STRING && expected != HOSTVAL_OBJECT && expected != HOSTVAL_DATE) return 0;
      Js_SetTag(out, JS_TAG_NULL);
      return 1;
    case HOSTVAL_BOOLEAN:
      if (expected != HOSTVAL_BOOLEAN) return 0;
      Js_SetBoolean(out, value->payload.number != 0 ? 1 : 0);
      return 1;
    case HOSTVAL_NUMBER:
      if (expected != HOSTVAL_NUMBER) return 0;
      Js_SetInt(out, value->payload.number);
      return 1;
    case HOSTVAL_STRING: {
      if (expected != HOSTVAL_STRING) return 0;
      // A string value without text reaches the script as null, not as "".
      if (value->payload.text == nullptr) {
        Js_SetTag(out, JS_TAG_NULL);
        return 1;
      }
      JsString s = Js_NewString(value->payload.text, static_cast<int32_t>(strlen(value->payload.text)));
      if (s == 0) return 0;
      // The creator's reference stays with the value: a native's return passes it
      // on; a read hands the value over with Js_SetStringValue's count (see
      // ReadChild).
      *out = JsValue{JS_TAG_STRING, reinterpret_cast<intptr_t>(s), 0, 0};
      return 1;
    }
    case HOSTVAL_OBJECT:
      // Handle 0 is refused even where an object is expected; a library that has no object to give
      // must answer HOSTVAL_NULL.
      if (expected != HOSTVAL_OBJECT || value->payload.object == 0) return 0;
      Js_MakeObjectValue(out, runtime, value->payload.object);
      return 1;
    default:
      // Script text and dates need the calling context (ReturnHostResult and
      // ReadChild make them); errors and unknown
      // codes never are.
      return 0;
  }
}

// A script string's bytes as a new NUL-terminated block (freed with the value).
int32_t SetStringFromScript(HostValue *value, JsString s) {
  const int32_t n = Js_GetStringLength(s);
  char *copy = static_cast<char *>(Mem_Alloc(n + 1));
  if (copy == nullptr) return 0;
  memcpy(copy, Js_GetStringChars(s), static_cast<size_t>(n));
  copy[n] = '\0';
  // The value takes the block over, and Wjs_ReleaseValue frees it. That is why it has to come from
  // Mem_Alloc.
  Wjs_SetStringTaken(value, copy);
  return 1;
}

// Script value -> HostValue by the declared type: 1, or 0 when memory runs out.
// Strings and numbers were converted in place already where that needed script
// code.
int32_t ToHostValue(JsRuntime *runtime, const JsEnvironment *env, const JsValue *v, int32_t declared, HostValue *out) {
  // Clears out without freeing, so out may be raw memory but must not own a text. Undefined and
  // null pass through whatever type is declared, which leaves it to the library to handle them.
  Wjs_SetUndefined(out);
  if (v->tag == JS_TAG_UNDEFINED) return 1;
  if (v->tag == JS_TAG_NULL) {
    Wjs_SetNull(out);
    return 1;
  }
  switch (declared) {
    case HOSTVAL_BOOLEAN:
      Wjs_SetBoolean(out, Js_ToBoolean(v));
      return 1;
    case HOSTVAL_NUMBER: {
      JsValue n;
      Js_ToNumber(v, env, &n);
      if (n.tag == JS_TAG_NAN)
        Wjs_SetNaN(out);
      else if (n.tag == JS_TAG_INFINITY || n.tag == JS_TAG_NEG_INFINITY)
        Wjs_SetInfinity(out, n.tag == JS_TAG_NEG_INFINITY ? 1 : 0);
      else
        Wjs_SetNumber(out, Js_ToInt32(&n, env));
      return 1;
    }
    case HOSTVAL_STRING: {
      JsString s = Js_ToStringHandle(v);
      if (s == 0) return 0;
      // The result is kept aside so that the reference from Js_ToStringHandle is dropped whether
      // or not the copy succeeded.
      const int32_t ok = SetStringFromScript(out, s);
      Js_AddStringRef(s, -1);
      return ok;
    }
    case HOSTVAL_OBJECT:
      // No reference is added, so the handle is good for the length of the host call. Anything
      // else leaves the value undefined and still answers 1: the number 5 given for an object
      // parameter arrives as undefined.
      if (v->tag == JS_TAG_OBJECT) Wjs_SetObject(out, v->w2);
      return 1;
    case HOSTVAL_DATE:
      if (v->tag == JS_TAG_OBJECT) {
        JsValue inner = InternalValue(runtime, v->w2);
        // Only a real Date is converted; its two internal words are the time stamp. Other objects
        // leave the value undefined.
        if (inner.tag == JSB_TAG_DATE) {
          TimeStamp stamp = {static_cast<int32_t>(inner.w1), static_cast<int32_t>(inner.w2)};
          // The local time, as dates come back.
          TimeFields fields;
          Time_SplitLocal(&stamp, &fields);
          Wjs_SetDate(out, &fields);
        }
      }
      return 1;
    default:
      return 1;
  }
}

// The child below a node that a get, has or put names, after the policy's
// check. 1 with *child (null when there is none), 0 when refused ("operation is
// inhibited" thrown).
int32_t FindAllowedChild(JsContext *context, const WjsNode *parent, const WidgetScriptView *view, Atom atom,
                         WjsNode **child) {
  *child = FindChildAtom(parent, atom);
  if (*child == nullptr) return 1;
  const WjsNode *owner = OwnerObject(*child);
  // For an object the policy is asked about its class as a whole, with no member. For a method or
  // property it is asked about the class of the object that owns it together with the member's
  // name.
  const Atom member = (*child)->kind == WJS_NODE_OBJECT ? nullptr : (*child)->name;
  if (!Wjs_IsAllowed(view, owner->className, member)) {
    Wjs_ThrowInhibited(context);
    return 0;
  }
  return 1;
}

// Answers a property read with a getter pair over a reader native, which the
// engine calls at once on the object: 1, or 0 with the context stopped.
int32_t DeferRead(JsContext *context, const WjsNode *property, JsValue *out) {
  // The reader is not stored on the object, so each deferred read makes a new one and ends in
  // ReadPropertyNative with the same property node.
  JsObjectHandle reader = NewAccessor(context, &kReaderRow, property);
  if (reader == 0) {
    Js_SetTag(out, JS_TAG_UNDEFINED);
    ScriptError(context);
    return 0;
  }
  // No allocation comes between this and the engine's own reference to it.
  *out = JsValue{JS_TAG_GETSET, 0, reader, 0};
  Js_AddObjectRef(RuntimeOf(context), reader, -1);
  return 1;
}

// Reads a child of a path object or of the root: 1 found (out may be null for a
// has-query), 0 not found or failed (failures leave the context stopped).
int32_t ReadChild(JsContext *context, JsObjectHandle object, const WjsNode *parent, WidgetScriptView *view, Atom atom,
                  JsValue *out, const JsValue *internal) {
  WjsNode *child = nullptr;
  // This lookup comes before the policy so that an unknown name is simply not found, and a query
  // without out is answered without throwing, building an object or running a getter.
  if (FindChildAtom(parent, atom) == nullptr) return 0;
  if (out == nullptr) return 1;
  if (!FindAllowedChild(context, parent, view, atom, &child)) return 0;
  if (child->kind == WJS_NODE_OBJECT) return CreatePathObject(context, object, child, view, out);
  // Registration puts only objects directly below the root. A method or property could not work
  // there, because WidgetGet has no object data to hand to a getter.
  if (parent->kind == WJS_NODE_ROOT) {
    ScriptError(context);
    return 0;
  }
  if (child->kind == WJS_NODE_METHOD) return CreateMethod(context, object, child, out);
  // A property: its getter, then the conversion by the property's type. Script
  // text runs in the reading script's frame, and a getter that has not
  // finished runs again when the script resumes: both go on in a reader native.
  if (child->getter == nullptr) return 1;
  // Decided by the declared type before the getter is called, so a script property's getter runs
  // in the reader native and not here as well.
  if (child->type == HOSTVAL_SCRIPT) return DeferRead(context, child, out);
  HostValue result;
  Wjs_SetUndefined(&result);
  // Getters, setters, methods and destruct are given the registering object's userWord and the
  // data word its construct callback produced; all but destruct also get the view's hostWord.
  const int32_t r = child->getter(parent->userWord, view->hostWord, internal->w1, &result);
  if (r == WJS_YIELD) {
    // Whatever the unfinished getter left in the result is dropped; the reader native calls the
    // getter again with a fresh value.
    Wjs_ReleaseValue(&result);
    return DeferRead(context, child, out);
  }
  int32_t ok = 0;
  // Dates are made here because ToScriptValue has no context to create an object in. Both the
  // result and the declaration must be a date; a null result for a date property still goes
  // through ToScriptValue.
  if (r == 0 && result.type == HOSTVAL_DATE && child->type == HOSTVAL_DATE) {
    JsObjectHandle date =
        Jsb_NewDateFromFields(context, Js_GetContextEnvironment(context)->holder, &result.payload.date, 0);
    if (date != 0) {
      Js_MakeObjectValue(out, RuntimeOf(context), date);
      Js_AddObjectRef(RuntimeOf(context), date, -1);
      ok = 1;
    }
  } else if (r == 0) {
    ok = ToScriptValue(&result, child->type, RuntimeOf(context), out);
  }
  if (ok && out->tag == JS_TAG_STRING) Js_SetStringValue(out, reinterpret_cast<JsString>(out->w1));
  // Must follow the conversion, which reads the text this frees.
  Wjs_ReleaseValue(&result);
  if (!ok) {
    Js_SetTag(out, JS_TAG_UNDEFINED);
    ScriptError(context);
    return 0;
  }
  return 1;
}

// The node and view of a path object, or false for an object still being built
// or of another kind.
bool PathObjectParts(JsRuntime *runtime, JsObjectHandle object, JsValue *internal, WjsNode **node,
                     WidgetScriptView **view) {
  *internal = InternalValue(runtime, object);
  // Objects under construction are let through for the property hooks. Callers that need a
  // finished object must also test for WJS_TAG_PATH_OBJECT, as Wjs_CallNativeMethod and
  // AccessorParts do.
  if (internal->tag != WJS_TAG_PATH_OBJECT && internal->tag != WJS_TAG_CONSTRUCTING) return false;
  *node = reinterpret_cast<WjsNode *>(internal->w2);
  *view = reinterpret_cast<WidgetScriptView *>(internal->w3);
  return *node != nullptr && *view != nullptr;
}

int32_t PathObjectGet(JsContext *context, JsObjectHandle object, Atom atom, int32_t flags, JsValue *out) {
  // Child objects and methods built by an earlier read are found here. Registered properties are
  // not stored by this code, so their reads go on to ReadChild and call the getter each time.
  if (Js_DefaultGetProperty(context, object, atom, flags, out) == 1) return 1;
  JsValue internal;
  WjsNode *node;
  WidgetScriptView *view;
  if (!PathObjectParts(RuntimeOf(context), object, &internal, &node, &view)) return 0;
  return ReadChild(context, object, node, view, atom, out, &internal);
}

int32_t PathObjectHas(JsContext *context, JsObjectHandle object, Atom atom, intptr_t) {
  if (Js_DefaultHasProperty(context, object, atom, 0)) return 1;
  JsValue internal;
  WjsNode *node;
  WidgetScriptView *view;
  if (!PathObjectParts(RuntimeOf(context), object, &internal, &node, &view)) return 0;
  // Answers from the tree alone, so testing for a name neither constructs the child nor calls a
  // getter.
  return FindChildAtom(node, atom) != nullptr ? 1 : 0;
}

int32_t PathObjectPut(JsContext *context, JsObjectHandle object, Atom atom, const JsValue *value, uint32_t attributes) {
  JsRuntime *runtime = RuntimeOf(context);
  JsValue internal;
  WjsNode *node;
  WidgetScriptView *view;
  // A name the registry does not know becomes an ordinary property of the script object, just as
  // on any other object.
  if (!PathObjectParts(runtime, object, &internal, &node, &view) || FindChildAtom(node, atom) == nullptr)
    return Js_DefaultPutProperty(context, object, atom, value, attributes);
  WjsNode *child = nullptr;
  // From here on 1 means that the write was dealt with, not that it worked: a refusal or failure
  // is left in the context's state.
  if (!FindAllowedChild(context, node, view, atom, &child)) return 1;
  // Assigning over a registered object or method stops the script, whereas a property without a
  // setter just ignores the write.
  if (child->kind != WJS_NODE_PROPERTY) {
    ScriptError(context);
    return 1;
  }
  if (child->setter == nullptr) return 1;  // read-only: the write is ignored
  HostValue converted;
  if (!ToHostValue(runtime, Js_GetContextEnvironment(context), value, child->type, &converted)) {
    ScriptError(context);
    return 1;
  }
  const int32_t r = child->setter(node->userWord, view->hostWord, internal.w1, &converted);
  // Released before the answer is looked at, yield included: when the engine asks again, the
  // script value is converted anew. A setter must therefore copy any text it wants to keep.
  Wjs_ReleaseValue(&converted);
  // Not finished yet: the engine suspends the writing script and asks again,
  // whether a script's assignment or a native's Js_AssignProperty wrote.
  if (r == WJS_YIELD) return JS_PUT_PENDING;
  if (r != 0) ScriptError(context);
  return 1;
}

int32_t PathObjectAttributes(JsContext *context, JsObjectHandle object, Atom atom, intptr_t out[2]) {
  JsValue internal;
  WjsNode *node;
  WidgetScriptView *view;
  if (!PathObjectParts(RuntimeOf(context), object, &internal, &node, &view) || FindChildAtom(node, atom) == nullptr)
    return Js_DefaultGetAttributes(context, object, atom, out);
  WjsNode *child = nullptr;
  // The refusal has been thrown already; the negative answer keeps it apart from 0, which means
  // that out was filled.
  if (!FindAllowedChild(context, node, view, atom, &child)) return -5;
  out[1] = 0;
  if (child->kind != WJS_NODE_PROPERTY || child->setter == nullptr) {
    out[0] = JS_ATTR_READONLY;
    return 0;
  }
  // Typed: a script's assignment converts an object value first (its valueOf
  // or toString may run script), so the put hook gets a number or a string.
  out[0] = child->type == HOSTVAL_NUMBER   ? intptr_t{JS_ATTR_NUMBER_TYPED}
           : child->type == HOSTVAL_STRING ? intptr_t{JS_ATTR_STRING_TYPED}
                                           : intptr_t{0};
  return 0;
}

void PathObjectFinalize(JsRuntime *runtime, JsObjectHandle object) {
  JsValue internal = InternalValue(runtime, object);
  // Skips an object whose construct failed or did not finish. For a built one the node is read
  // through its raw pointer, so the registry may be freed only after the runtime has finalized its
  // path objects.
  if (internal.tag != WJS_TAG_PATH_OBJECT) return;
  const WjsNode *node = reinterpret_cast<const WjsNode *>(internal.w2);
  if (node != nullptr && node->destruct != nullptr) node->destruct(node->userWord, internal.w1);
}

// ---- The widget object ----

WidgetScriptView *WidgetView(JsRuntime *runtime, JsObjectHandle object) {
  JsValue internal = InternalValue(runtime, object);
  return internal.tag == WJS_TAG_WIDGET ? reinterpret_cast<WidgetScriptView *>(internal.w1) : nullptr;
}

int32_t WidgetGet(JsContext *context, JsObjectHandle object, Atom atom, int32_t flags, JsValue *out) {
  // The built-in methods and `identifier` are stored properties and are found here first. An
  // object registered as "widget.restore" would thus stay hidden behind the built-in restore.
  if (Js_DefaultGetProperty(context, object, atom, flags, out) == 1) return 1;
  WidgetScriptView *view = WidgetView(RuntimeOf(context), object);
  if (view == nullptr || view->registry == nullptr) return 0;
  // An empty data word is enough: the root's children are objects, and ReadChild uses the word
  // only for property getters.
  JsValue internal = {WJS_TAG_WIDGET, 0, 0, 0};
  return ReadChild(context, object, view->registry->root, view, atom, out, &internal);
}

int32_t WidgetHas(JsContext *context, JsObjectHandle object, Atom atom, intptr_t) {
  if (Js_DefaultHasProperty(context, object, atom, 0)) return 1;
  WidgetScriptView *view = WidgetView(RuntimeOf(context), object);
  if (view == nullptr || view->registry == nullptr) return 0;
  return FindChildAtom(view->registry->root, atom) != nullptr ? 1 : 0;
}

// The view of a widget method's this, or null with the error state set.
WidgetScriptView *ThisView(JsContext *context, JsObjectHandle thisObject) {
  JsRuntime *runtime = RuntimeOf(context);
  // The class is compared before the internal value is read, so a widget method borrowed for some
  // other object stops the script instead of taking foreign words for a view.
  WidgetScriptView *view =
      Js_GetObjectClass(runtime, thisObject) == &kWidgetClass ? WidgetView(runtime, thisObject) : nullptr;
  if (view == nullptr) ScriptError(context);
  return view;
}

int32_t ArgCount(const JsValueStack *stack) { return stack->top - stack->base; }

bool ArgIsNullish(const JsValueStack *stack, int32_t i) {
  const JsValue *v = Js_GetArgPtr(stack, i);
  // An argument without a slot counts the same as an explicit null or undefined.
  return v == nullptr || v->tag == JS_TAG_NULL || v->tag == JS_TAG_UNDEFINED;
}

int32_t OpenUrl(JsContext *context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack *stack) {
  WidgetScriptView *view = ThisView(context, thisObject);
  if (view == nullptr) return 0;
  if (ArgCount(stack) < 1) {
    ScriptError(context);
    return 0;
  }
  JsString s = Js_ArgToString(context, stack, 0);
  // No string yet: the conversion failed or first has to run script, after which the native is
  // called again. That is why nothing with an effect may come before it; the same holds for the
  // other natives here.
  if (s == 0) return 0;
  const int32_t n = Js_GetStringLength(s);
  // Copied because script strings are movable blocks, and the callback may run code that moves
  // them. The copy also gives the address its NUL.
  char *url = static_cast<char *>(Mem_Alloc(n + 1));
  if (url == nullptr) {
    ScriptError(context);
    return 0;
  }
  memcpy(url, Js_GetStringChars(s), static_cast<size_t>(n));
  url[n] = '\0';
  // Only web and mail addresses leave the widget; anything else (file:,
  // javascript:, a program's own schemes) is dropped here, whoever opens it.
  if (Wjs_IsExternalUrl(url, n)) {
    // A view's own callback replaces the system opener. The script gets undefined in either case
    // and also when the address was dropped, so it cannot tell these apart.
    if (view->ops != nullptr && view->ops->openUrl != nullptr)
      view->ops->openUrl(view->opsContext, url, n);
    else
      Wjs_OpenExternalUrl(url, n);
  }
  Mem_Free(url);
  Js_ReturnUndefined(context);
  return 0;
}

int32_t PreferenceForKey(JsContext *context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack *stack) {
  WidgetScriptView *view = ThisView(context, thisObject);
  if (view == nullptr) return 0;
  if (ArgCount(stack) < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  JsString key = Js_ArgToString(context, stack, 0);
  if (key == 0) return 0;
  const uint8_t *value = nullptr;
  int32_t length = 0;
  // An empty key, a view without a store and an unknown key all read as undefined. Pref_Get
  // answers 0 when it found the key.
  if (Js_GetStringLength(key) == 0 || view->preferences == nullptr ||
      Pref_Get(view->preferences, Js_GetStringChars(key), Js_GetStringLength(key), &value, &length) != 0) {
    Js_ReturnUndefined(context);
    return 0;
  }
  if (!Js_ReturnNewString(context, value, length)) ScriptError(context);
  return 0;
}

int32_t SetPreferenceForKey(JsContext *context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack *stack) {
  WidgetScriptView *view = ThisView(context, thisObject);
  if (view == nullptr) return 0;
  // The value comes first and the key second: setPreferenceForKey("12", "size"). A missing or null
  // key gives false, not an error.
  if (ArgCount(stack) < 2 || ArgIsNullish(stack, 1) || view->preferences == nullptr) {
    Js_ReturnBoolean(context, 0);
    return 0;
  }
  JsString key = Js_ArgToString(context, stack, 1);
  if (key == 0) return 0;
  if (Js_GetStringLength(key) == 0) {
    Js_ReturnBoolean(context, 0);
    return 0;
  }
  int32_t r;
  // A null or undefined value removes the key, so setPreferenceForKey(null, "size") deletes "size"
  // and does not store the text "null".
  if (ArgIsNullish(stack, 0)) {
    r = Pref_Remove(view->preferences, Js_GetStringChars(key), Js_GetStringLength(key));
  } else {
    JsString value = Js_ArgToString(context, stack, 0);
    if (value == 0) return 0;
    // The key may have moved with the value's conversion: read it again.
    key = Js_ArgToString(context, stack, 1);
    if (key == 0) return 0;
    // Both texts are copied first: the store allocates, and script strings are
    // movable blocks.
    const int32_t keyLength = Js_GetStringLength(key), valueLength = Js_GetStringLength(value);
    // One block takes both texts, the key at 0 and the value right after it. For key "size" and
    // value "12" that is 4 + 2 + 1 = 7 bytes, with the value at offset 4.
    uint8_t *bytes = static_cast<uint8_t *>(Mem_Alloc(keyLength + valueLength + 1));
    if (bytes == nullptr) {
      Js_ReturnBoolean(context, 0);
      return 0;
    }
    memcpy(bytes, Js_GetStringChars(key), static_cast<size_t>(keyLength));
    memcpy(bytes + keyLength, Js_GetStringChars(value), static_cast<size_t>(valueLength));
    r = Pref_Set(view->preferences, bytes, keyLength, bytes + keyLength, valueLength);
    Mem_Free(bytes);
  }
  Js_ReturnBoolean(context, r == 0 ? 1 : 0);
  return 0;
}

int32_t SavePreferences(JsContext *context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack *) {
  WidgetScriptView *view = ThisView(context, thisObject);
  if (view == nullptr) return 0;
  const int32_t r =
      view->ops != nullptr && view->ops->savePreferences != nullptr ? view->ops->savePreferences(view->opsContext) : -1;
  // 0 and 1 both count as done. A view without the callback yields -1 and so stops the script,
  // like any other answer.
  if (r != 0 && r != 1) {
    ScriptError(context);
    return 0;
  }
  Js_ReturnUndefined(context);
  return 0;
}

int32_t PostMode(JsContext *context, JsObjectHandle thisObject, int32_t mode) {
  WidgetScriptView *view = ThisView(context, thisObject);
  if (view == nullptr) return 0;
  // Here the callback must answer exactly 1; anything else, or no callback at all, stops the
  // script.
  if (view->ops == nullptr || view->ops->postDisplayMode == nullptr ||
      view->ops->postDisplayMode(view->opsContext, mode) != 1) {
    ScriptError(context);
    return 0;
  }
  Js_ReturnUndefined(context);
  return 0;
}
int32_t Maximize(JsContext *c, JsObjectHandle t, JsObjectHandle, JsValueStack *) {
  return PostMode(c, t, WJS_MODE_MAXIMIZE);
}
int32_t Restore(JsContext *c, JsObjectHandle t, JsObjectHandle, JsValueStack *) {
  return PostMode(c, t, WJS_MODE_RESTORE);
}
int32_t Dock(JsContext *c, JsObjectHandle t, JsObjectHandle, JsValueStack *) { return PostMode(c, t, WJS_MODE_DOCK); }

// The number after each name is its length in bytes (openURL 7, setPreferenceForKey 19) and has to
// be changed together with the name.
const JsCtorSpec kWidgetMethods[] = {
    {"openURL", 7, JS_ATTR_DONTENUM, "openURL", OpenUrl, 1, 0},
    {"preferenceForKey", 16, JS_ATTR_DONTENUM, "preferenceForKey", PreferenceForKey, 1, 0},
    {"setPreferenceForKey", 19, JS_ATTR_DONTENUM, "setPreferenceForKey", SetPreferenceForKey, 2, 0},
    {"savePreferences", 15, JS_ATTR_DONTENUM, "savePreferences", SavePreferences, 0, 0},
    {"maximize", 8, JS_ATTR_DONTENUM, "maximize", Maximize, 0, 0},
    {"restore", 7, JS_ATTR_DONTENUM, "restore", Restore, 0, 0},
    {"dock", 4, JS_ATTR_DONTENUM, "dock", Dock, 0, 0},
};

// The characters a URL scheme may contain. That a scheme must begin with a letter is not tested,
// which does no harm because Wjs_IsExternalUrl then compares with whole scheme names.
bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool SchemeIs(const char *url, int32_t schemeLength, const char *scheme) {
  // The whole scheme has to match, not a prefix: "httpx" has 5 characters against 4 for "http".
  // The scheme argument must be given in lower case, since only the URL's letters are folded;
  // "HTTP" matches "http".
  if (static_cast<size_t>(schemeLength) != strlen(scheme)) return false;
  for (int32_t i = 0; i < schemeLength; i++) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

// ---- Results and the accessor natives ----

// The native call's result from a HostValue by the expected type: script text
// runs in the caller's frame, a date becomes a new Date of that local time.
// Failures leave the context stopped.
void ReturnHostResult(JsContext *context, JsObjectHandle function, const HostValue *result, int32_t expected) {
  JsRuntime *runtime = RuntimeOf(context);
  // Text is run only if both the result and the declaration say script. Script text from a member
  // declared otherwise falls through to ToScriptValue, which refuses it.
  if (result->type == HOSTVAL_SCRIPT && expected == HOSTVAL_SCRIPT) {
    const char *text = result->payload.text != nullptr ? result->payload.text : "";
    Jsb_EvalTextInCaller(context, function, text, static_cast<int32_t>(strlen(text)));
    return;
  }
  if (result->type == HOSTVAL_DATE && expected == HOSTVAL_DATE) {
    JsObjectHandle date =
        Jsb_NewDateFromFields(context, Js_GetContextEnvironment(context)->holder, &result->payload.date, 0);
    if (date == 0) return;
    Js_ReturnObject(context, date);
    Js_AddObjectRef(runtime, date, -1);
    return;
  }
  JsValue value;
  if (ToScriptValue(result, expected, runtime, &value))
    Js_ReturnValue(context, &value);
  else
    ScriptError(context);
}

// The property node of an accessor native and the parts of its this object:
// true, or false with the context stopped.
bool AccessorParts(JsContext *context, JsObjectHandle thisObject, JsObjectHandle function, const WjsNode **property,
                   JsValue *internal, WjsNode **owner, WidgetScriptView **view) {
  JsRuntime *runtime = RuntimeOf(context);
  *property = reinterpret_cast<const WjsNode *>(Js_GetObjectPrivate(runtime, function));
  // The reader must run on a finished object of the very node that owns the property. On another
  // kind of path object the getter would be handed a data word made by a different construct
  // callback.
  if (*property == nullptr || (*property)->kind != WJS_NODE_PROPERTY || thisObject == 0 ||
      !PathObjectParts(runtime, thisObject, internal, owner, view) || internal->tag != WJS_TAG_PATH_OBJECT ||
      *owner != (*property)->parent) {
    ScriptError(context);
    return false;
  }
  return true;
}

int32_t ReadPropertyNative(JsContext *context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack *) {
  const WjsNode *property;
  JsValue internal;
  WjsNode *owner;
  WidgetScriptView *view;
  if (!AccessorParts(context, thisObject, function, &property, &internal, &owner, &view)) return 0;
  HostValue result;
  Wjs_SetUndefined(&result);
  const int32_t r = property->getter != nullptr
                        ? property->getter(owner->userWord, view->hostWord, internal.w1, &result)
                        : WJS_FAILED;
  // The getter starts over on every resume, so it has to keep its progress on its own side and not
  // in the result, which is released below.
  if (r == WJS_YIELD)
    Js_RequestYield(context);  // read again when the script resumes
  else if (r == 0)
    ReturnHostResult(context, function, &result, property->type);
  else
    ScriptError(context);
  Wjs_ReleaseValue(&result);
  return 0;
}

// ---- Host table ----

char *HostCopyText(const char *text) {
  if (text == nullptr) return nullptr;
  const size_t n = strlen(text);
  char *copy = static_cast<char *>(Mem_Alloc(static_cast<int32_t>(n + 1)));
  // Copies the terminator along with the text. Blocks made here come from the Mem_ heap, so they
  // can be given to Wjs_SetStringTaken or returned through freeBlock.
  if (copy != nullptr) memcpy(copy, text, n + 1);
  return copy;
}
void HostFreeBlock(void *block) {
  if (block != nullptr) Mem_Free(block);
}
int32_t HostNewObject(intptr_t scriptContext, intptr_t *outObject) {
  JsContext *context = reinterpret_cast<JsContext *>(scriptContext);
  *outObject = 0;
  if (context == nullptr) return 0;
  JsObjectHandle o = Js_NewPlainObject(context, Js_GetContextEnvironment(context), JS_LEVEL_SCRIPT);
  if (o == 0) return 0;
  *outObject = o;
  // The creator's reference goes to the library, which must give it back through releaseObject.
  return 1;
}
void HostReleaseObject(intptr_t scriptContext, intptr_t object) {
  JsContext *context = reinterpret_cast<JsContext *>(scriptContext);
  if (context != nullptr && object != 0) Js_AddObjectRef(RuntimeOf(context), object, -1);
}
// Null until Wjs_SetTaskOps is called; until then attaching a task or queuing a call answers
// WJS_FAILED. The pointer is kept, not the contents, so the table must stay alive.
const WjsTaskOps *g_taskOps = nullptr;

// A native task of the library: its object stays retained until the end.
struct NativeTask {
  // The runtime is enough to drop the object's reference at the end, so the task does not depend
  // on the context that attached it.
  JsRuntime *runtime;
  JsObjectHandle object;
  intptr_t userArgument;
  int32_t (*step)(intptr_t);
  void (*finish)(intptr_t);
};

int32_t RunNativeTask(void *data, uint32_t, int32_t *delay) {
  const NativeTask *task = static_cast<const NativeTask *>(data);
  *delay = 0;
  if (task->step == nullptr) return 0;  // nothing to step: the task ends at once
  // The library's answer goes to the scheduler unchanged.
  return task->step(task->userArgument);
}

void FinishNativeTask(void *data, int32_t) {
  NativeTask *task = static_cast<NativeTask *>(data);
  // The library's finish runs while the object is still retained, so userArgument may refer to it.
  // The reference and the task block go afterwards.
  if (task->finish != nullptr) task->finish(task->userArgument);
  if (task->object != 0) Js_AddObjectRef(task->runtime, task->object, -1);
  Mem_Free(task);
}

// Not constant, because Wjs_GetHostTable fills in hostContext on each call.
HostTable g_hostTable = {
    .version = 32,
    .revision = 1,
    .copyText = HostCopyText,
    .freeBlock = HostFreeBlock,
    .newObject = HostNewObject,
    .releaseObject = HostReleaseObject,
    .attachTask = Wjs_AttachTask,
    .runScript = Wjs_QueueScriptCall,
    .hostContext = 0,
};

}  // namespace

// ---- Registry ----

WjsRegistry *Wjs_NewRegistry() {
  WjsRegistry *registry = static_cast<WjsRegistry *>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(WjsRegistry))));
  if (registry == nullptr) return nullptr;
  registry->root = NewNode(WJS_NODE_ROOT);
  // A registry without a root is not handed out; Wjs_FreeRegistry and WidgetGet use the root
  // without testing it.
  if (registry->root == nullptr) {
    Mem_Free(registry);
    return nullptr;
  }
  return registry;
}

void Wjs_FreeRegistry(WjsRegistry *registry) {
  if (registry == nullptr) return;
  // The nodes must no longer be in use: functions and path objects made from them hold plain
  // pointers, and the path object finalizer still reads its node.
  FreeSubtree(registry->root);
  Mem_Free(registry);
}

WjsNode *Wjs_FindChild(const WjsNode *parent, const char *name, int32_t length) {
  if (parent == nullptr) return nullptr;
  for (WjsNode *c = parent->firstChild; c != nullptr; c = c->next)
    if (c->name != nullptr && Atom_EqualsBytes(c->name, name, length)) return c;
  return nullptr;
}

int32_t Wjs_CreatePathObject(WjsRegistry *, WjsNode *parent, const char *name, int32_t nameLength,
                             const ObjectInfo *info) {
  WjsNode *node = NewNode(WJS_NODE_OBJECT);
  if (node == nullptr) return WJS_NO_MEMORY;
  // Linked before it is filled, so every later piece hangs below this node and a single
  // DropLastChild undoes the registration. Texts and argument types are copied from info, but
  // callbacks and userWord are kept as they are and must stay valid as long as the registry.
  Append(parent, node);
  node->name = Atom_Intern(name, nameLength, 0);
  // A missing class name becomes "", as a null atom counts as no memory below and would make
  // Wjs_IsAllowed refuse the object.
  node->className = InternText(info->className != nullptr ? info->className : "");
  node->construct = info->construct;
  node->destruct = info->destruct;
  node->userWord = info->userWord;
  bool ok = node->name != nullptr && node->className != nullptr;
  for (int32_t i = 0; ok && info->methods != nullptr && i < info->methodCount; i++) {
    const MethodInfo &m = info->methods[i];
    WjsNode *method = NewNode(WJS_NODE_METHOD);
    if (method == nullptr) {
      ok = false;
      break;
    }
    Append(node, method);
    method->name = InternText(m.name != nullptr ? m.name : "");
    // Clamped to 0..HOSTEXT_MAX_ARGUMENTS because each call walks argumentTypes up to this count;
    // -1 becomes 0.
    method->argumentCount = m.argumentCount < 0                       ? 0
                            : m.argumentCount > HOSTEXT_MAX_ARGUMENTS ? HOSTEXT_MAX_ARGUMENTS
                                                                      : m.argumentCount;
    memcpy(method->argumentTypes, m.argumentTypes, sizeof method->argumentTypes);
    method->resultType = m.resultType;
    method->function = m.function;
    ok = method->name != nullptr;
  }
  for (int32_t i = 0; ok && info->properties != nullptr && i < info->propertyCount; i++) {
    const PropertyInfo &p = info->properties[i];
    WjsNode *property = NewNode(WJS_NODE_PROPERTY);
    if (property == nullptr) {
      ok = false;
      break;
    }
    Append(node, property);
    property->name = InternText(p.name != nullptr ? p.name : "");
    property->type = p.type;
    property->getter = p.getter;
    property->setter = p.setter;
    ok = property->name != nullptr;
  }
  if (!ok) {
    DropLastChild(parent, node);
    return WJS_NO_MEMORY;
  }
  return WJS_OK;
}

int32_t Wjs_RegisterObjectAtPath(WjsRegistry *registry, const char *path, const ObjectInfo *info) {
  if (registry == nullptr || path == nullptr || info == nullptr) return WJS_REFUSED;
  if (strchr(path, '.') == nullptr) return WJS_REFUSED;
  WjsNode *current = nullptr;  // outside the registry
  const char *start = path;
  // Walks all segments but the last. For "window.widget.a.b", "window" is skipped, "widget"
  // selects the root and "a" must already be a registered object; "b" is left for the creation
  // below. Parents therefore have to be registered before their children.
  for (const char *dot = strchr(start, '.'); dot != nullptr; start = dot + 1, dot = strchr(start, '.')) {
    const int32_t n = static_cast<int32_t>(dot - start);
    if (current == nullptr) {
      if (n == 6 && memcmp(start, "window", 6) == 0) continue;
      if (n == 6 && memcmp(start, "widget", 6) == 0) {
        current = registry->root;
        continue;
      }
      return WJS_REFUSED;
    }
    WjsNode *child = Wjs_FindChild(current, start, n);
    if (child == nullptr || child->kind != WJS_NODE_OBJECT) return WJS_REFUSED;
    current = child;
  }
  const int32_t lastLength = static_cast<int32_t>(strlen(start));
  // "window.x" ends here without having reached the root, and "widget." with an empty last name;
  // both are refused.
  if (current == nullptr || lastLength == 0) return WJS_REFUSED;
  return Wjs_CreatePathObject(registry, current, start, lastLength, info);
}

WjsRegistry *Wjs_PlayerRegistry() {
  if (g_playerRegistry == nullptr) g_playerRegistry = Wjs_NewRegistry();
  return g_playerRegistry;
}

void Wjs_FreePlayerRegistry() {
  Wjs_FreeRegistry(g_playerRegistry);
  g_playerRegistry = nullptr;
}

// ---- View and script ----

void Wjs_SetViewTrust(WidgetScriptView *view, WidgetStore *store, WidgetHandle *content) {
  int32_t domain = 0, valid = 0;
  // Without content, or when its details cannot be read, the view has no valid domain.
  // Wjs_IsAllowed then asks with key -1 and ignores whatever is in domain.
  if (content == nullptr || Wst_GetWidgetContentInfo(store, content, &domain, &valid) != 0) valid = 0;
  view->domain = domain;
  view->domainValid = valid != 0 ? 1 : 0;
}

int32_t Wjs_IsAllowed(const WidgetScriptView *view, Atom className, Atom member) {
  // Without a view, a policy or a class name the answer is no.
  if (view == nullptr || view->policy == nullptr || className == nullptr) return 0;
  char classText[128], memberText[128];
  AtomText(className, classText, sizeof classText);
  AtomText(member, memberText, sizeof memberText);
  const int32_t key = view->domainValid ? view->domain : -1;
  // Only an explicit allow counts; every other answer of the policy refuses. A null member asks
  // about the class itself, which is different from a member with an empty name.
  return Wpol_QueryClassMember(view->policy, key, classText, member != nullptr ? memberText : nullptr) == WPOL_ALLOW
             ? 1
             : 0;
}

void Wjs_ThrowInhibited(JsContext *context) {
  JsEnvironment *env = Js_GetContextEnvironment(context);
  JsRuntime *runtime = env->runtime;
  JsObjectHandle error = Js_NewErrorObject(context, env->holder, JS_LEVEL_SCRIPT, JS_ERROR_GENERIC);
  if (error == 0) {
    ScriptError(context);
    return;
  }
  // The numbers are the byte lengths of the texts, 5 and 22. If either property cannot be stored,
  // the context goes into the plain error state, so the script stops in any case.
  if (Js_PutStringProperty(context, error, "name", "Error", 5, JS_ATTR_DONTENUM) != 1 ||
      Js_PutStringProperty(context, error, "message", "operation is inhibited", 22, JS_ATTR_DONTENUM) != 1) {
    Js_AddObjectRef(runtime, error, -1);
    ScriptError(context);
    return;
  }
  Js_ThrowObject(context, error);
  Js_AddObjectRef(runtime, error, -1);
}

int32_t Wjs_DefineWidgetObject(JsContext *context, JsObjectHandle global, WidgetScriptView *view) {
  JsRuntime *runtime = RuntimeOf(context);
  JsEnvironment *env = Js_GetContextEnvironment(context);
  JsObjectHandle widget = Js_NewObject(context, JS_LEVEL_SCRIPT);
  if (widget == 0) return 0;
  Js_SetObjectClass(runtime, widget, &kWidgetClass);
  Js_SetObjectProto(runtime, widget, env->prototypes[0]);
  // The view is kept as a raw pointer without a reference, so it must live as long as scripts can
  // reach this object.
  JsValue internal = {WJS_TAG_WIDGET, reinterpret_cast<intptr_t>(view), 0, 0};
  Js_SetObjectValue(runtime, widget, &internal);
  JsValue identifier;
  // The script sees the view's host word narrowed to 32 bits.
  Js_SetInt(&identifier, static_cast<int32_t>(view->hostWord));
  int32_t ok = Js_PutNamedProperty(context, widget, "identifier", &identifier, kStoredAttributes);
  for (const JsCtorSpec &spec : kWidgetMethods) {
    // After the first failure nothing more is added, and the common end drops the widget's
    // reference and reports the failure.
    if (ok != 1) break;
    JsObjectHandle f = Js_NewNativeFunction(context, env->holder, JS_LEVEL_SCRIPT, 0, 0, &spec, 0, false);
    if (f == 0) {
      ok = 0;
      break;
    }
    JsValue v;
    Js_MakeObjectValue(&v, runtime, f);
    ok = Js_PutNamedProperty(context, widget, spec.name, &v, JS_ATTR_DONTENUM);
    Js_AddObjectRef(runtime, f, -1);
  }
  if (ok == 1) {
    JsValue v;
    Js_MakeObjectValue(&v, runtime, widget);
    ok = Js_PutNamedProperty(context, global, "widget", &v, JS_ATTR_READONLY);
  }
  // On success the global's property keeps the object; on failure this lets go of it.
  Js_AddObjectRef(runtime, widget, -1);
  if (ok != 1) {
    ScriptError(context);
    return 0;
  }
  return 1;
}

int32_t Wjs_CallNativeMethod(JsContext *context, JsObjectHandle thisObject, JsObjectHandle function,
                             JsValueStack *stack) {
  JsRuntime *runtime = RuntimeOf(context);
  JsEnvironment *env = Js_GetContextEnvironment(context);
  const WjsNode *node = reinterpret_cast<const WjsNode *>(Js_GetObjectPrivate(runtime, function));
  if (node == nullptr || node->kind != WJS_NODE_METHOD) {
    ScriptError(context);
    return 0;
  }
  const int32_t passed = ArgCount(stack);
  const int32_t declared = node->argumentCount;
  // Numbers and strings first, in place: a conversion that runs script code
  // calls this again.
  for (int32_t i = 0; i < declared && i < passed; i++) {
    if (ArgIsNullish(stack, i)) continue;
    const int32_t type = node->argumentTypes[i];
    if (type == HOSTVAL_NUMBER) {
      JsValue number;
      if (!Js_ArgToNumber(context, stack, i, &number)) return 0;
    } else if (type == HOSTVAL_STRING) {
      if (Js_ArgToString(context, stack, i) == 0) return 0;
    }
  }
  JsValue internal;
  WjsNode *owner;
  WidgetScriptView *view;
  // A method taken from one path object and called on another is refused: its function expects the
  // data word of its own owner.
  if (!PathObjectParts(runtime, thisObject, &internal, &owner, &view) || internal.tag != WJS_TAG_PATH_OBJECT ||
      owner != node->parent) {
    ScriptError(context);
    return 0;
  }
  HostValue *arguments = nullptr;
  if (declared > 0) {
    // Sized by the declared count. The zeroing matters, because Wjs_SetAbsent releases the old
    // value first and must find none. With 3 declared and 1 passed, slot 0 is converted and slots
    // 1 and 2 become absent; surplus arguments are not handed on.
    arguments = static_cast<HostValue *>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(HostValue)) * declared));
    if (arguments == nullptr) {
      ScriptError(context);
      return 0;
    }
  }
  bool converted = true;
  for (int32_t i = 0; i < declared; i++) {
    if (i >= passed) {
      Wjs_SetAbsent(&arguments[i]);
      continue;
    }
    // A failure is only noted, so that the one cleanup at the end releases the slots already
    // filled.
    if (!ToHostValue(runtime, env, Js_GetArgPtr(stack, i), node->argumentTypes[i], &arguments[i])) converted = false;
  }
  HostValue result;
  Wjs_SetUndefined(&result);
  int32_t r = WJS_FAILED;
  if (converted) {
    // The library's own program start asks the user first, through the same
    // setting and question as the player's.
    const int32_t gate = Wjs_GateLibraryMethod(owner, node, view->hostWord, declared, arguments);
    // The function is called only on 1. A yield from the gate is treated like one from the
    // function: the whole call, gate included, runs again.
    if (gate == 1)
      r = node->function != nullptr ? node->function(owner->userWord, view->hostWord, internal.w1,
                                                     reinterpret_cast<intptr_t>(context), declared, arguments, &result)
                                    : WJS_FAILED;
    else if (gate == WJS_YIELD)
      r = WJS_YIELD;
    else
      r = 1;  // not started: the script gets false
  }
  int32_t out = 0;
  if (!converted) {
    ScriptError(context);
  } else if (r == WJS_YIELD) {
    // Called again from the start when the script resumes.
    Js_RequestYield(context);
  } else if (r == 1) {
    Js_ReturnBoolean(context, 0);
  } else if (r == WJS_REFUSED) {
    Js_ReturnUndefined(context);
  } else if (r == 0) {
    ReturnHostResult(context, function, &result, node->resultType);
  } else {
    ScriptError(context);
  }
  Wjs_ReleaseValue(&result);
  // Argument texts end with the call, also after a yield, when they are converted again. A library
  // must copy what it wants to keep.
  for (int32_t i = 0; i < declared; i++) Wjs_ReleaseValue(&arguments[i]);
  if (arguments != nullptr) Mem_Free(arguments);
  return out;
}

void Wjs_SetTaskOps(const WjsTaskOps *ops) { g_taskOps = ops; }
const WjsTaskOps *Wjs_GetTaskOps() { return g_taskOps; }

int32_t Wjs_GetPathObject(JsRuntime *runtime, JsObjectHandle object, const WjsNode **node, intptr_t *data) {
  // An object still under construction is turned down as well, so data is what a completed
  // construct left. When the answer is 0, node and data are not written.
  if (runtime == nullptr || object == 0 || Js_GetObjectClass(runtime, object) != &kPathObjectClass) return 0;
  const JsValue internal = InternalValue(runtime, object);
  if (internal.tag != WJS_TAG_PATH_OBJECT || internal.w2 == 0) return 0;
  *node = reinterpret_cast<const WjsNode *>(internal.w2);
  *data = internal.w1;
  return 1;
}

int32_t Wjs_AttachTask(intptr_t scriptContext, intptr_t object, intptr_t userArgument, int32_t (*step)(intptr_t),
                       void (*finish)(intptr_t)) {
  JsContext *context = reinterpret_cast<JsContext *>(scriptContext);
  if (context == nullptr || g_taskOps == nullptr || g_taskOps->schedule == nullptr) return WJS_FAILED;
  NativeTask *task = static_cast<NativeTask *>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(NativeTask))));
  if (task == nullptr) return WJS_NO_MEMORY;
  *task = NativeTask{RuntimeOf(context), object, userArgument, step, finish};
  // Retained before scheduling, so the object is held by the time the task can run.
  // FinishNativeTask gives this reference back.
  if (object != 0) Js_AddObjectRef(task->runtime, object, 1);
  if (g_taskOps->schedule(context, RunNativeTask, FinishNativeTask, task) != 1) {
    // When the scheduler refuses, finish is not called; userArgument stays with the library.
    if (object != 0) Js_AddObjectRef(task->runtime, object, -1);
    Mem_Free(task);
    return WJS_FAILED;
  }
  return WJS_OK;
}

int32_t Wjs_QueueScriptCall(intptr_t scriptContext, intptr_t object, const char *name) {
  JsContext *context = reinterpret_cast<JsContext *>(scriptContext);
  if (context == nullptr || object == 0 || name == nullptr || g_taskOps == nullptr || g_taskOps->queueCall == nullptr)
    return WJS_FAILED;
  JsValue property;
  Js_SetTag(&property, JS_TAG_UNDEFINED);
  // The name is looked up at the time of queuing, so a handler the script assigns later does not
  // affect this call. A missing or uncallable property answers WJS_FAILED.
  if (Js_GetNamedProperty(context, object, name, &property) != 1) return WJS_FAILED;
  const JsObjectHandle function = static_cast<JsObjectHandle>(Js_GetCallableObject(&property));
  if (function == 0) return WJS_FAILED;
  // The call context holds this and the function until it ends.
  JsContext *call = Js_CreateContext(Js_GetContextEnvironment(context));
  if (call == nullptr) return WJS_NO_MEMORY;
  bool ok = Js_InitContextStack(call) != 0;
  if (ok) {
    // The function is called without arguments, with object as its `this`.
    call->frame.stack.callArgCount = 0;
    ok = Js_PrepareCall(call, object, function) != 0;
  }
  if (!ok) {
    // A pending exception has to be dealt with while the context still holds it, before the reset.
    if (call->flags & JS_CTX_EXCEPTION) Js_HandleException(call);
    Js_ResetContext(call);
    Js_DestroyContext(call);
    return WJS_NO_MEMORY;
  }
  return g_taskOps->queueCall(context, call);
}

const HostTable *Wjs_GetHostTable() {
  // Refreshed every time, because the player registry may have been freed and made anew since the
  // table was last fetched.
  g_hostTable.hostContext = reinterpret_cast<intptr_t>(Wjs_PlayerRegistry());
  return &g_hostTable;
}

// ---- HostValue ----

void Wjs_ReleaseValue(HostValue *value) {
  if (value == nullptr) return;
  // Only text can be owned; borrowed text has owned at 0 and is left alone. Object handles carry
  // no reference to give back. The value ends zeroed, so releasing it twice does no harm.
  if (value->owned && (value->type == HOSTVAL_STRING || value->type == HOSTVAL_SCRIPT) &&
      value->payload.text != nullptr)
    Mem_Free(const_cast<char *>(value->payload.text));
  memset(value, 0, sizeof *value);
}

namespace {
void SetType(HostValue *value, int32_t type) {
  // Frees what the value held, so the value must have been zeroed or set before. Raw memory has to
  // go through Wjs_SetUndefined first.
  Wjs_ReleaseValue(value);
  value->type = type;
}
}  // namespace

void Wjs_SetUndefined(HostValue *value) {
  // Unlike the other setters this one does not release, which makes it the way to start a raw
  // value; on a value that owns text the block would be lost.
  memset(value, 0, sizeof *value);
  value->type = HOSTVAL_UNDEFINED;
}
void Wjs_SetNull(HostValue *value) { SetType(value, HOSTVAL_NULL); }
void Wjs_SetNaN(HostValue *value) { SetType(value, HOSTVAL_NAN); }
void Wjs_SetInfinity(HostValue *value, int32_t negative) {
  SetType(value, negative ? HOSTVAL_NEG_INFINITY : HOSTVAL_POS_INFINITY);
}
void Wjs_SetBoolean(HostValue *value, int32_t b) {
  SetType(value, HOSTVAL_BOOLEAN);
  value->payload.number = b != 0 ? 1 : 0;
}
void Wjs_SetNumber(HostValue *value, int32_t n) {
  SetType(value, HOSTVAL_NUMBER);
  value->payload.number = n;
}
void Wjs_SetStringCopy(HostValue *value, const char *text) {
  if (text == nullptr) {
    Wjs_SetNull(value);
    return;
  }
  // Copied before the old content is released, so text may point into the value itself. Without
  // memory the value becomes HOSTVAL_ERROR, which ToScriptValue refuses, and the script stops.
  char *copy = HostCopyText(text);
  if (copy == nullptr) {
    SetType(value, HOSTVAL_ERROR);
    return;
  }
  Wjs_SetStringTaken(value, copy);
}
void Wjs_SetStringTaken(HostValue *value, char *text) {
  // Frees the old text first, so the block taken over must not be the one the value already owns.
  SetType(value, HOSTVAL_STRING);
  value->owned = 1;
  value->payload.text = text;
}
void Wjs_SetStringBorrowed(HostValue *value, const char *text) {
  SetType(value, HOSTVAL_STRING);
  // Stays unowned: the caller must keep the text valid until the value has been converted or
  // replaced.
  value->payload.text = text;
}
void Wjs_SetScriptCopy(HostValue *value, const char *text) {
  // Null counts as an empty script here, whereas Wjs_SetStringCopy turns null text into a null
  // value.
  char *copy = HostCopyText(text != nullptr ? text : "");
  if (copy == nullptr) {
    SetType(value, HOSTVAL_ERROR);
    return;
  }
  SetType(value, HOSTVAL_SCRIPT);
  value->owned = 1;
  value->payload.text = copy;
}
void Wjs_SetObject(HostValue *value, intptr_t object) {
  SetType(value, HOSTVAL_OBJECT);
  value->payload.object = object;
}
void Wjs_SetDate(HostValue *value, const TimeFields *fields) {
  SetType(value, HOSTVAL_DATE);
  value->payload.date = *fields;
}
// Marks a declared parameter the script did not pass, so the library can tell it from an explicit
// undefined.
void Wjs_SetAbsent(HostValue *value) { SetType(value, HOSTVAL_ABSENT); }

// ---- Outside addresses ----

int32_t Wjs_IsExternalUrl(const char *url, int32_t length) {
  if (url == nullptr || length <= 0) return 0;
  for (int32_t i = 0; i < length; i++) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    // One space, control character or DEL anywhere refuses the whole address; bytes from 0x80 up
    // are accepted.
    if (c <= 0x20 || c == 0x7f) return 0;
  }
  int32_t colon = 0;
  while (colon < length && IsSchemeChar(url[colon])) colon++;
  // The scheme must be non-empty and end in a colon: "mailto:x" stops at 6 and goes on, while
  // "//host" stops at 0 and "http" runs to its end, so both are refused.
  if (colon == 0 || colon >= length || url[colon] != ':') return 0;
  return SchemeIs(url, colon, "http") || SchemeIs(url, colon, "https") || SchemeIs(url, colon, "mailto") ? 1 : 0;
}

int32_t Wjs_OpenExternalUrl(const char *url, int32_t length) {
  // Checked again because callers other than OpenUrl can come here directly. A refused address
  // answers 0, the same as having no memory.
  if (!Wjs_IsExternalUrl(url, length)) return 0;
  char *copy = static_cast<char *>(Mem_Alloc(length + 1));
  if (copy == nullptr) return 0;
  memcpy(copy, url, static_cast<size_t>(length));
  copy[length] = '\0';
  char program[] = "xdg-open";
  char *argv[] = {program, copy, nullptr};
  Os_ProcessReap();
  const int32_t started = Os_ProcessStart(program, argv, nullptr);
  Mem_Free(copy);
  return started;
}
