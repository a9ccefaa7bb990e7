// Script event objects, event modules and names, dispatch flags, handler compilation and the node
// type constants.
#include "dom/dom_events.h"

#include <cstring>

#include "browser/frame_events.h"
#include "browser/frames.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_properties.h"
#include "dom/host_classes.h"
#include "foundation/heap/mem.h"
#include "foundation/port/date_time.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "script/js_activation.h"
#include "script/js_code.h"
#include "script/js_engine_seams.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_date.h"

namespace {

// The index of a name is its kind number: "DOMFocusIn" is 0, "click" is 3, "user" is 33.
// Dom_FindEventKindByName and Dom_EventKindName both rest on this, so a new kind needs its name at
// the same place here. A gap would leave a null pointer that the name search hands to strlen.
const char* const KIND_NAMES[DOM_EVENT_KIND_COUNT] = {
    "DOMFocusIn", "DOMFocusOut", "DOMActivate", "click",       "dblclick",      "mousedown",   "mouseup",
    "mouseover",  "mousemove",   "mouseout",    "mousewheel",  "contextmenu",   "load",        "unload",
    "abort",      "error",       "select",      "change",      "submit",        "reset",       "focus",
    "blur",       "resize",      "scroll",      "wml_action",  "pick",          "keypress",    "keydown",
    "keyup",      "script_scheme", "smil_begin", "smil_end",   "DOMMouseScroll", "user",
};

// The numbers are the nodeType values of the DOM standard's Node interface. Scripts compare them
// with literals, so they cannot be renumbered.
const DomNodeTypeConstant NODE_TYPES[] = {
    {"ELEMENT_NODE", 1, HOST_CLASS_Node},
    {"ATTRIBUTE_NODE", 2, HOST_CLASS_Node},
    {"TEXT_NODE", 3, HOST_CLASS_Node},
    {"CDATA_SECTION_NODE", 4, HOST_CLASS_Node},
    {"ENTITY_REFERENCE_NODE", 5, HOST_CLASS_Node},
    {"ENTITY_NODE", 6, HOST_CLASS_Node},
    {"PROCESSING_INSTRUCTION_NODE", 7, HOST_CLASS_Node},
    {"COMMENT_NODE", 8, HOST_CLASS_Node},
    {"DOCUMENT_NODE", 9, HOST_CLASS_Node},
    {"DOCUMENT_TYPE_NODE", 10, HOST_CLASS_Node},
    {"DOCUMENT_FRAGMENT_NODE", 11, HOST_CLASS_Node},
    {"NOTATION_NODE", 12, HOST_CLASS_Node},
};

// An exact, case-sensitive match of a counted text with a terminated one. The length is compared
// first, so memcmp stays inside both texts; a null pointer matches nothing, and a negative length
// turns into a huge size_t that equals no strlen.
bool Same(const char* bytes, int32_t length, const char* text) {
  return bytes && static_cast<size_t>(length) == strlen(text) && memcmp(bytes, text, static_cast<size_t>(length)) == 0;
}

// The innermost dispatch in progress, null when there is none. The states belong to the callers of
// Dom_BeginDispatch and are chained through their outer field, so a state must stay alive until
// its Dom_EndDispatch.
DomDispatchState* g_dispatch = nullptr;
// Null until Dom_SetEventRouting is called; dispatchEvent then still checks its argument and
// answers true, but sends nothing on.
DomRouteEventFn g_route = nullptr;

// ---- The class ----

const char* EventClassName(JsRuntime*, JsObjectHandle) { return "Event"; }

// Declared ahead because the hook table needs its address, while its body stands further down with
// the other script-facing code.
int32_t EventPut(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value, uint32_t attributes);

// Gives back what the object owns: the block and the block's reference on a custom type name. An
// object whose value was never set to an event pair fails the lookup and gets the default
// finalization alone, which is why Dom_NewEventObject frees the block itself when setting the
// value fails.
void EventFinalize(JsRuntime* runtime, JsObjectHandle object) {
  ScriptWindow* window = nullptr;
  DomEventBlock* block = nullptr;
  if (Dom_GetEventBlock(runtime, object, &window, &block)) {
    if (block->record.typeName) Atom_Release(block->record.typeName);
    Mem_Free(block);
    JsValue none{};
    Js_SetTag(&none, JS_TAG_UNDEFINED);
    // The value still holds the address of the freed block. Overwriting it before the default
    // finalizer runs means that Dom_GetEventBlock can no longer hand that address out.
    Js_SetObjectValue(runtime, object, &none);
  }
  Js_DefaultFinalize(runtime, object);
}

// Built once, on the first call, and then shared by the event objects. The static storage matters,
// as Js_SetObjectClass is given the table's address.
const JsClassHooks& EventHooks() {
  static const JsClassHooks hooks = [] {
    JsClassHooks h = Js_MakeDefaultClass(DOM_EVENT_CLASS_ID, EventClassName);
    h.putProperty = EventPut;
    h.finalize = EventFinalize;
    return h;
  }();
  return hooks;
}

// ---- Property helpers ----

int32_t Define(JsContext* context, JsObjectHandle object, const char* name, const JsValue* value, uint32_t attributes) {
  // The atom's reference is held only for the length of the put and is given back whether or not
  // the put succeeds.
  Atom atom = Atom_InternCStr(name);
  if (!atom) {
    Js_SetErrorState(context);
    return 0;
  }
  // The default put is called directly, not the class's own hook. Defining cancelBubble as false
  // on an event therefore does not pass through EventPut and cannot clear a stop flag of a running
  // dispatch.
  const int32_t ok = Js_DefaultPutProperty(context, object, atom, value, attributes);
  Atom_Release(atom);
  if (!ok) Js_SetErrorState(context);
  return ok ? 1 : 0;
}

int32_t DefineInt(JsContext* context, JsObjectHandle object, const char* name, int32_t i) {
  JsValue v{};
  Js_SetInt(&v, i);
  return Define(context, object, name, &v, JS_ATTR_READONLY);
}
int32_t DefineBool(JsContext* context, JsObjectHandle object, const char* name, bool b, uint32_t attributes) {
  JsValue v{};
  Js_SetBoolean(&v, b ? 1 : 0);
  return Define(context, object, name, &v, attributes);
}
// A handle of 0 becomes script null, not undefined, so an absent target, view or related element
// still exists as a property.
int32_t DefineObject(JsContext* context, JsObjectHandle object, const char* name, JsObjectHandle value) {
  JsValue v{};
  if (value) {
    Js_MakeObjectValue(&v, context->runtime, value);
  } else {
    Js_SetTag(&v, JS_TAG_NULL);
  }
  return Define(context, object, name, &v, JS_ATTR_READONLY);
}
int32_t DefineText(JsContext* context, JsObjectHandle object, const char* name, const char* bytes, int32_t length) {
  JsString s = Js_NewString(bytes, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue v{};
  Js_SetStringValue(&v, s);
  const int32_t ok = Define(context, object, name, &v, JS_ATTR_READONLY);
  // When the put fails nothing has taken the new string, so it has to be freed here.
  if (!ok) Js_FreeStringIfUnused(&v);
  return ok;
}

// The text of an atom: the string is made first, as making it may move the atom's block.
int32_t DefineAtomText(JsContext* context, JsObjectHandle object, const char* name, Atom atom) {
  JsString s = Js_NewString(nullptr, Atom_Length(atom));
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  // Atom_Text is asked for only now, after the allocation. A pointer taken before Js_NewString
  // could be left pointing at the atom's old place.
  memcpy(Js_GetStringChars(s), Atom_Text(atom), static_cast<size_t>(Atom_Length(atom)));
  JsValue v{};
  Js_SetStringValue(&v, s);
  const int32_t ok = Define(context, object, name, &v, JS_ATTR_READONLY);
  if (!ok) Js_FreeStringIfUnused(&v);
  return ok;
}

// ---- Methods ----

DomEventBlock* ReceiverBlock(JsContext* context, JsObjectHandle self, ScriptWindow** window = nullptr) {
  // Event methods can be called with any object as their receiver, for example by lending one to
  // another object. A receiver without an event block gets a TypeError here and the caller leaves
  // at once.
  ScriptWindow* w = nullptr;
  DomEventBlock* block = nullptr;
  if (!Dom_GetEventBlock(context->runtime, self, &w, &block)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return nullptr;
  }
  if (window) *window = w;
  return block;
}

int32_t StopPropagation(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  if (!ReceiverBlock(context, self)) return 0;
  // The flag goes to the dispatch state, not to the event object. The runner carries it over to
  // the store's event after the listener has ended. Outside a dispatch of this very event the call
  // changes nothing and still returns undefined.
  if (DomDispatchState* state = Dom_CurrentDispatch(context, self)) state->flags |= DOM_DISPATCH_STOPPED;
  Js_ReturnUndefined(context);
  return 0;
}

int32_t PreventDefault(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  if (!ReceiverBlock(context, self)) return 0;
  // This bit is separate from the one returnValue writes. A later returnValue = true clears
  // DOM_DISPATCH_CANCELLED only, and since the runner tests both bits, the event stays prevented.
  if (DomDispatchState* state = Dom_CurrentDispatch(context, self)) state->flags |= DOM_DISPATCH_PREVENTED;
  Js_ReturnUndefined(context);
  return 0;
}

// The type of initEvent and initMouseEvent: the kind of the name, or 33 with the name when the
// name is no kind's or its kind belongs to another module. 1, or 0 (error state).
int32_t SetType(JsContext* context, ScriptWindow* window, DomEventBlock* block, JsValueStack* stack) {
  JsString type = Js_ArgToString(context, stack, 0);
  if (!type) return 0;
  // The characters are read through a raw pointer while the name is looked up and perhaps
  // interned, so the string's block stays locked until Dom_InitEventType is done with them.
  Mem_Lock(type);
  const char* bytes = reinterpret_cast<const char*>(Js_GetStringChars(type));
  const int32_t length = Js_GetStringLength(type);
  int32_t kind = Dom_FindEventKindByName(bytes, length);
  // The object's module is fixed when it is made and decides which built-in kinds it may take.
  // "click" on a mouse event keeps kind 3, while "keydown" on a mouse event becomes a user event
  // that carries the name "keydown".
  if (kind < 0 || Dom_EventModuleOfKind(kind) != block->module) kind = DOM_EVENT_USER;
  const int32_t status = Dom_InitEventType(window, block, kind, bytes, length, Js_ArgToBoolean(stack, 1),
                                           Js_ArgToBoolean(stack, 2));
  Mem_Unlock(type);
  if (status != 0) {
    Js_SetErrorState(context);
    return 0;
  }
  return 1;
}

// Reads the type, bubbles and cancelable arguments into the block, then defines the script-visible
// properties from it. The target is passed as 0, so target and srcElement read null. Listeners do
// not see this object: the runner makes one of its own for them from the store's event.
int32_t InitEvent(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  ScriptWindow* window = nullptr;
  DomEventBlock* block = ReceiverBlock(context, self, &window);
  if (!block || !SetType(context, window, block, stack)) return 0;
  // A plain copy that takes no reference on the type name. The block keeps its reference
  // meanwhile, so the copy must not outlive the block or release the name.
  DomEventData record = block->record;
  if (Dom_SetEventBaseProperties(context, self, &record, 0)) Js_ReturnUndefined(context);
  return 0;
}

// The object in argument i, or 0 when the call passed fewer arguments or the argument is not an
// object. Null, undefined and numbers thus all count as no object.
JsObjectHandle ObjectArg(JsValueStack* stack, int32_t i) {
  if (i >= stack->top - stack->base) return 0;
  JsValue v;
  Js_GetArg(stack, i, &v);
  return v.tag == JS_TAG_OBJECT ? static_cast<JsObjectHandle>(v.w2) : 0;
}

// Takes fifteen arguments: type, bubbles, cancelable, view, detail, screen x and y, client x and
// y, then ctrl, alt, shift, meta, the button at 13 and the related element at 14. The checks and
// the number conversions come before the first write to the block, so a call that ends in one of
// them leaves the event as it was.
int32_t InitMouseEvent(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  ScriptWindow* window = nullptr;
  DomEventBlock* block = ReceiverBlock(context, self, &window);
  if (!block) return 0;
  // An event that is being dispatched keeps what it has.
  JsValue phase{};
  // The property is put there by Dom_SetListenerProperties just before a listener runs. An event
  // that was only created has no such property, so the test fails and the initialisation goes on.
  if (Js_GetNamedProperty(context, self, "eventPhase", &phase) && phase.tag == JS_TAG_INT && phase.w1 >= 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  int32_t detail = 0, screenX = 0, screenY = 0, clientX = 0, clientY = 0, button = 0;
  if (!Dom_ArgToInt32(context, stack, 4, &detail) || !Dom_ArgToInt32(context, stack, 5, &screenX) ||
      !Dom_ArgToInt32(context, stack, 6, &screenY) || !Dom_ArgToInt32(context, stack, 7, &clientX) ||
      !Dom_ArgToInt32(context, stack, 8, &clientY) || !Dom_ArgToInt32(context, stack, 13, &button))
    return 0;
  const JsObjectHandle view = ObjectArg(stack, 3);
  const JsObjectHandle related = ObjectArg(stack, 14);
  // A related element that is not laid out in the frame showing its document changes nothing.
  if (const ArenaHandle relatedNode = related ? Dom_ObjectNode(context->runtime, related) : 0) {
    ScriptWindow* owner = Host_GetObjectWindow(context->runtime, related);
    // The box test below makes sense only while the frame still shows the document that the
    // related element's window belongs to. For a window without a frame, or a frame that has moved
    // on to another document, the frame is taken as null and the test is skipped.
    FrameRecord* frame = owner && owner->frame && owner->documentRecord &&
                                 owner->frame->docSet.current == owner->documentRecord
                             ? owner->frame
                             : nullptr;
    if (frame && Frm_EventStore(frame) && !Frm_ElementBox(frame, relatedNode)) {
      Js_ReturnUndefined(context);
      return 0;
    }
  }
  // The first step that changes the block. It replaces the type, the kind and the two record flags
  // together, or fails before touching them.
  if (!SetType(context, window, block, stack)) return 0;
  DomEventData& r = block->record;
  r.screenX = screenX;
  r.screenY = screenY;
  r.clientX = clientX;
  r.clientY = clientY;
  // Scripts number the middle button 1 and the right button 2; the record has the two the other
  // way round. A script's 2 is stored as 1, and Dom_SetMouseEventProperties turns it back into
  // button 2 and which 3. Any other number, such as 5, is stored as 0, the left button.
  r.button = button == 1 ? 2 : button == 2 ? 1 : 0;
  const struct {
    int32_t argument;
    uint32_t bit;
  } keys[] = {{9, DOM_MODIFIER_CTRL}, {10, DOM_MODIFIER_ALT}, {11, DOM_MODIFIER_SHIFT}, {12, DOM_MODIFIER_META}};
  // Cleared first because the loop only adds bits. Without this, a second initMouseEvent on the
  // same object would keep modifiers from the first.
  r.modifiers = 0;
  for (const auto& k : keys)
    if (Js_ArgToBoolean(stack, k.argument)) r.modifiers |= k.bit;
  // The record holds the related element as a node handle, while the relatedTarget property below
  // gets the script's own object.
  r.related = related ? Dom_ObjectNode(context->runtime, related) : 0;
  r.detail = detail;
  DomEventData record = r;
  if (Dom_SetMouseEventProperties(context, self, &record, 0, view, related, 0, 0)) Js_ReturnUndefined(context);
  return 0;
}

// The number after the name in these rows is its length, counted by hand, so renaming a method
// means changing both.
const JsNativeMethod STOP_ROW = {Js_MaterialiseMethod,
                                 {"stopPropagation", 15, JS_ATTR_DONTENUM, "stopPropagation", StopPropagation, 0, 0}};
const JsNativeMethod PREVENT_ROW = {Js_MaterialiseMethod,
                                    {"preventDefault", 14, JS_ATTR_DONTENUM, "preventDefault", PreventDefault, 0, 0}};
const JsNativeMethod INIT_ROW = {Js_MaterialiseMethod, {"initEvent", 9, JS_ATTR_DONTENUM, "initEvent", InitEvent, 0, 0}};
const JsNativeMethod INIT_MOUSE_ROW = {
    Js_MaterialiseMethod, {"initMouseEvent", 14, JS_ATTR_DONTENUM, "initMouseEvent", InitMouseEvent, 15, 0}};

// Writes of cancelBubble and returnValue reach the dispatch this context makes of this event.
int32_t EventPut(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value, uint32_t attributes) {
  ScriptWindow* window = nullptr;
  DomEventBlock* block = nullptr;
  if (!Dom_GetEventBlock(context->runtime, object, &window, &block)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  // Without a current dispatch of this event the write is just an ordinary property write. With
  // one, the flag is changed first and the value is still stored below, so that reading the
  // property back gives what the script wrote.
  if (DomDispatchState* state = Dom_CurrentDispatch(context, object)) {
    if (Atom_EqualsBytes(atom, "cancelBubble", 12)) {
      if (Js_ToBoolean(value)) {
        state->flags |= DOM_DISPATCH_STOPPED;
      } else {
        // This is the same bit that stopPropagation sets, so cancelBubble = false takes back an
        // earlier stopPropagation by the same listener.
        state->flags &= ~DOM_DISPATCH_STOPPED;
      }
    } else if (Atom_EqualsBytes(atom, "returnValue", 11)) {
      // The meaning is reversed for mouseover, where only the boolean true cancels and a truthy
      // value such as 1 does not. For other kinds any falsy value cancels: returnValue = 0 works
      // like false, and a later true takes it back.
      const bool cancel = block->record.kind == DOM_EVENT_MOUSEOVER
                              ? value->tag == JS_TAG_BOOLEAN && value->w1 != 0
                              : !Js_ToBoolean(value);
      if (cancel) {
        state->flags |= DOM_DISPATCH_CANCELLED;
      } else {
        state->flags &= ~DOM_DISPATCH_CANCELLED;
      }
    }
  }
  return Js_DefaultPutProperty(context, object, atom, value, attributes);
}

}  // namespace

// ---- Names and modules ----

int32_t Dom_FindEventKindByName(const char* bytes, int32_t length) {
  for (int32_t k = 0; k < DOM_EVENT_KIND_COUNT; k++)
    if (Same(bytes, length, KIND_NAMES[k])) return k;
  return -1;
}

const char* Dom_EventKindName(int32_t kind) {
  return kind >= 0 && kind < DOM_EVENT_KIND_COUNT ? KIND_NAMES[kind] : nullptr;
}

// The range tests rely on the kinds being numbered in the order of KIND_NAMES: mouseover at 7 lies
// between click at 3 and contextmenu at 11. DOMMouseScroll stands apart at 32 and needs its own
// test. Kinds outside the ranges, such as pick or smil_begin, and negative kinds belong to no
// module, so a kind inserted in the middle of a range silently joins its module.
int32_t Dom_EventModuleOfKind(int32_t kind) {
  if (kind >= DOM_EVENT_CLICK && kind <= DOM_EVENT_CONTEXTMENU) return DOM_MODULE_MOUSE;
  if (kind == DOM_EVENT_DOMMOUSE_SCROLL) return DOM_MODULE_MOUSE;
  if (kind >= DOM_EVENT_KEYPRESS && kind <= DOM_EVENT_KEYUP) return DOM_MODULE_KEY;
  if (kind >= DOM_EVENT_DOMFOCUS_IN && kind <= DOM_EVENT_DOMACTIVATE) return DOM_MODULE_UI;
  if (kind >= DOM_EVENT_LOAD && kind <= DOM_EVENT_SCROLL) return DOM_MODULE_DOC;
  if (kind == DOM_EVENT_USER) return DOM_MODULE_EVENTS;
  return DOM_MODULE_NONE;
}

// Accepts the singular and the plural form, in exact case. A name outside the rows gives
// DOM_MODULE_NONE, which the caller has to test for.
int32_t Dom_EventModuleOfName(const char* bytes, int32_t length) {
  const struct {
    const char* name;
    int32_t module;
  } rows[] = {{"MouseEvents", DOM_MODULE_MOUSE}, {"MouseEvent", DOM_MODULE_MOUSE}, {"KeyEvents", DOM_MODULE_KEY},
              {"KeyEvent", DOM_MODULE_KEY},       {"UIEvents", DOM_MODULE_UI},      {"UIEvent", DOM_MODULE_UI},
              {"Events", DOM_MODULE_EVENTS},      {"Event", DOM_MODULE_EVENTS}};
  for (const auto& r : rows)
    if (Same(bytes, length, r.name)) return r.module;
  return DOM_MODULE_NONE;
}

// ---- Event objects ----

JsObjectHandle Dom_NewEventObject(JsContext* context, int32_t module, ScriptWindow* window) {
  // Makes an event object with its block but without a type or event properties. The result
  // carries no reference of this function's, so a caller that goes on creating things must take
  // one first, as Dom_MakeDispatchedEvent does. On failure it returns 0 with a TypeError for a
  // missing window, otherwise with the error state.
  JsRuntime* runtime = context->runtime;
  if (!window || !window->environment) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  DomEventBlock* block = static_cast<DomEventBlock*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(DomEventBlock))));
  if (!block) {
    Js_SetErrorState(context);
    return 0;
  }
  block->module = module;
  block->window = window;
  // Zero is a real kind, DOMFocusIn, so the zeroed block needs an explicit mark for "not
  // initialised". dispatchEvent refuses an event that still has it.
  block->record.kind = -1;
  JsEnvironment* env = window->environment;
  const JsObjectHandle object = Js_NewObjectRaw(runtime, env, JS_LEVEL_SCRIPT);
  if (!object) {
    Mem_Free(block);
    Js_SetErrorState(context);
    return 0;
  }
  Js_SetObjectClass(runtime, object, &EventHooks());
  Js_SetObjectProto(runtime, object, static_cast<JsObjectHandle>(env->prototypes[0]));
  // The layout Dom_GetEventBlock reads back: the tag that tells an event from other objects, then
  // the block, then the window. Once this value is set, the block belongs to the object and its
  // finalizer frees it.
  const JsValue pair{DOM_EVENT_TAG, reinterpret_cast<intptr_t>(block), reinterpret_cast<intptr_t>(window), 0};
  if (!Js_SetObjectValue(runtime, object, &pair)) {
    // The object never received the block here, so its finalizer will not free it and the next
    // line must.
    Js_AddObjectRef(runtime, object, -1);
    Mem_Free(block);
    Js_SetErrorState(context);
    return 0;
  }
  // The reference of the making holds the object while its methods are defined.
  const JsObjectHandle holder = static_cast<JsObjectHandle>(env->holder);
  bool ok = Js_DefineMethodRow(context, object, holder, &STOP_ROW) && Js_DefineMethodRow(context, object, holder, &PREVENT_ROW) &&
            Js_DefineMethodRow(context, object, holder, &INIT_ROW);
  // initMouseEvent exists only on objects of the mouse module. Its body does not test the module,
  // only that the receiver is an event.
  if (ok && module == DOM_MODULE_MOUSE) ok = Js_DefineMethodRow(context, object, holder, &INIT_MOUSE_ROW) != 0;
  Js_AddObjectRef(runtime, object, -1);
  if (!ok) {
    Js_SetErrorState(context);
    return 0;
  }
  return object;
}

int32_t Dom_GetEventBlock(JsRuntime* runtime, JsObjectHandle object, ScriptWindow** window, DomEventBlock** block) {
  if (!object) return 0;
  JsValue v{};
  Js_GetObjectValue(runtime, object, &v);
  // Other host objects keep values of their own in the same place, so the tag must match before
  // the words are read as pointers. An event that has been finalized fails here too, as its value
  // was set to undefined.
  if (v.tag != DOM_EVENT_TAG || !v.w1) return 0;
  if (window) *window = reinterpret_cast<ScriptWindow*>(v.w2);
  if (block) *block = reinterpret_cast<DomEventBlock*>(v.w1);
  return 1;
}

// These bits are the block's own, such as DOM_BLOCK_AT_WINDOW. They are not the bubbles and
// cancelable bits, which sit in the flags of the block's record.
void Dom_SetEventBlockFlags(DomEventBlock* block, uint32_t bits) { block->flags |= bits; }
uint32_t Dom_GetEventBlockFlags(const DomEventBlock* block) { return block->flags; }

int32_t Dom_InitEventType(ScriptWindow*, DomEventBlock* block, int32_t kind, const char* name, int32_t length,
                          int32_t bubbles, int32_t cancelable) {
  Atom typeName = nullptr;
  if (kind == DOM_EVENT_USER) {
    // The new name is interned before the old one is released. If it cannot be made, the function
    // returns -6 with the previous type, kind and flags untouched; if both names are equal, the
    // shared atom keeps a reference throughout.
    typeName = Atom_Intern(name ? name : "", name ? length : 0, 0);
    if (!typeName) return -6;
  }
  if (block->record.typeName) Atom_Release(block->record.typeName);
  block->record.typeName = typeName;
  block->record.kind = kind;
  uint32_t flags = 0;
  if (bubbles) flags |= DOM_RECORD_BUBBLES;
  if (cancelable) flags |= DOM_RECORD_CANCELABLE;
  block->record.flags = flags;
  return 0;
}

int32_t Dom_SetEventBaseProperties(JsContext* context, JsObjectHandle event, const DomEventData* record,
                                   JsObjectHandle target) {
  // Defines the properties common to the event modules, stopping at the first that fails. A target
  // of 0 shows as null.
  if (!DefineInt(context, event, "CAPTURING_PHASE", 1) || !DefineInt(context, event, "AT_TARGET", 2) ||
      !DefineInt(context, event, "BUBBLING_PHASE", 3))
    return 0;
  // A user event shows the text it was initialised with, not the table's "user". A kind of -1 has
  // no name, so such a record gets no type property.
  if (record->kind == DOM_EVENT_USER && record->typeName) {
    if (!DefineAtomText(context, event, "type", record->typeName)) return 0;
  } else if (const char* name = Dom_EventKindName(record->kind)) {
    if (!DefineText(context, event, "type", name, static_cast<int32_t>(strlen(name)))) return 0;
  }
  if (!DefineObject(context, event, "target", target) || !DefineObject(context, event, "srcElement", target) ||
      !DefineBool(context, event, "bubbles", (record->flags & DOM_RECORD_BUBBLES) != 0, JS_ATTR_READONLY) ||
      !DefineBool(context, event, "cancelable", (record->flags & DOM_RECORD_CANCELABLE) != 0, JS_ATTR_READONLY) ||
      !DefineBool(context, event, "cancelBubble", false, 0))
    return 0;
  TimeStamp now{};
  JsValue stamp{};
  // A clock that cannot be read is no failure: the property is then the number 0 instead of a time
  // value.
  if (Time_Now(&now)) {
    Jsb_MakeTimeValue(&stamp, 1, &now, context->environment);
  } else {
    Js_SetInt(&stamp, 0);
  }
  return Define(context, event, "timeStamp", &stamp, JS_ATTR_READONLY);
}

int32_t Dom_SetUIEventProperties(JsContext* context, JsObjectHandle event, const DomEventData* record,
                                 JsObjectHandle target, JsObjectHandle view) {
  return Dom_SetEventBaseProperties(context, event, record, target) && DefineObject(context, event, "view", view);
}

int32_t Dom_SetMouseEventProperties(JsContext* context, JsObjectHandle event, const DomEventData* record,
                                    JsObjectHandle target, JsObjectHandle view, JsObjectHandle related,
                                    JsObjectHandle fromElement, JsObjectHandle toElement) {
  if (!Dom_SetUIEventProperties(context, event, record, target, view)) return 0;
  // x and y repeat the client point, layerX and layerY the page point. The last button lines
  // translate the record's order for scripts: a record button of 1 gives button 2 and which 3, a
  // record button of 2 gives button 1 and which 2, and anything else gives button 0 and which 1.
  const struct {
    const char* name;
    int32_t value;
  } ints[] = {{"clientX", record->clientX}, {"clientY", record->clientY}, {"x", record->clientX},
              {"y", record->clientY},       {"offsetX", record->offsetX}, {"offsetY", record->offsetY},
              {"pageX", record->pageX},     {"pageY", record->pageY},     {"layerX", record->pageX},
              {"layerY", record->pageY},    {"screenX", record->screenX}, {"screenY", record->screenY},
              {"button", record->button == 1 ? 2 : record->button == 2 ? 1 : 0},
              {"which", record->button == 1 ? 3 : record->button == 2 ? 2 : 1},
              {"wheelDelta", record->wheelDelta}, {"detail", record->detail}};
  for (const auto& i : ints)
    if (!DefineInt(context, event, i.name, i.value)) return 0;
  const uint32_t m = record->modifiers;
  return DefineBool(context, event, "ctrlKey", (m & DOM_MODIFIER_CTRL) != 0, JS_ATTR_READONLY) &&
         DefineBool(context, event, "altKey", (m & DOM_MODIFIER_ALT) != 0, JS_ATTR_READONLY) &&
         DefineBool(context, event, "shiftKey", (m & DOM_MODIFIER_SHIFT) != 0, JS_ATTR_READONLY) &&
         DefineBool(context, event, "metaKey", (m & DOM_MODIFIER_META) != 0, JS_ATTR_READONLY) &&
         DefineObject(context, event, "relatedTarget", related) &&
         DefineObject(context, event, "fromElement", fromElement) &&
         DefineObject(context, event, "toElement", toElement);
}

int32_t Dom_SetKeyEventProperties(JsContext* context, JsObjectHandle event, const DomEventData* record,
                                  JsObjectHandle target, JsObjectHandle view) {
  const uint32_t m = record->modifiers;
  return Dom_SetUIEventProperties(context, event, record, target, view) &&
         DefineInt(context, event, "keyCode", record->keyCode) && DefineInt(context, event, "charCode", record->charCode) &&
         DefineInt(context, event, "which", record->keyCode) &&
         DefineBool(context, event, "shiftKey", (m & DOM_MODIFIER_SHIFT) != 0, JS_ATTR_READONLY) &&
         DefineBool(context, event, "ctrlKey", (m & DOM_MODIFIER_CTRL) != 0, JS_ATTR_READONLY) &&
         DefineBool(context, event, "metaKey", (m & DOM_MODIFIER_META) != 0, JS_ATTR_READONLY) &&
         DefineBool(context, event, "altKey", (m & DOM_MODIFIER_ALT) != 0, JS_ATTR_READONLY) &&
         DefineBool(context, event, "repeat", (m & DOM_MODIFIER_REPEAT) != 0, JS_ATTR_READONLY);
}

// Kept apart from the other properties because these two depend on the listener being run, not on
// the event. The runner sets them just before the call, and initMouseEvent later reads eventPhase
// to refuse changes.
int32_t Dom_SetListenerProperties(JsContext* context, JsObjectHandle event, JsObjectHandle currentTarget,
                                  int32_t phase) {
  return DefineObject(context, event, "currentTarget", currentTarget) && DefineInt(context, event, "eventPhase", phase);
}

namespace {
int32_t SetDispatchedProperties(JsContext* context, ScriptWindow* window, JsObjectHandle event, DomEventBlock* block,
                                const DomEventData* record);
}  // namespace

JsObjectHandle Dom_MakeDispatchedEvent(JsContext* context, ScriptWindow* window, const DomEventData* record) {
  // The module comes from the kind alone and decides both the methods of the object and the set of
  // properties it gets.
  const int32_t module = Dom_EventModuleOfKind(record->kind);
  const JsObjectHandle event = Dom_NewEventObject(context, module, window);
  ScriptWindow* owner = nullptr;
  DomEventBlock* block = nullptr;
  if (!event || !Dom_GetEventBlock(context->runtime, event, &owner, &block)) return 0;
  // The object keeps its own copy of the record, with its own reference on the custom name; a
  // reference holds it while its properties are defined, as nothing else reaches it yet.
  block->record = *record;
  if (block->record.typeName) Atom_Retain(block->record.typeName);
  Js_AddObjectRef(context->runtime, event, 1);
  const JsObjectHandle made = SetDispatchedProperties(context, window, event, block, record) ? event : 0;
  // The hold is dropped on success as well, so the caller receives an object without a reference
  // and must take its own before it does more work, as Dom_RunEventScript does.
  Js_AddObjectRef(context->runtime, event, -1);
  return made;
}

namespace {
// Wraps the record's nodes as script objects and picks the property set for the module. A node
// that wraps to something other than an object is passed on as 0 and shows as null.
int32_t SetDispatchedProperties(JsContext* context, ScriptWindow* window, JsObjectHandle event, DomEventBlock* block,
                                const DomEventData* record) {
  const int32_t module = block->module;
  JsValue target{}, related{};
  if (!Dom_WrapNode(context, window, record->target, &target) ||
      !Dom_WrapNode(context, window, record->related, &related)) {
    Js_SetErrorState(context);
    return 0;
  }
  const JsObjectHandle targetObject = target.tag == JS_TAG_OBJECT ? static_cast<JsObjectHandle>(target.w2) : 0;
  const JsObjectHandle relatedObject = related.tag == JS_TAG_OBJECT ? static_cast<JsObjectHandle>(related.w2) : 0;
  const JsObjectHandle view = static_cast<JsObjectHandle>(window->environment->globalObject);
  int32_t ok = 0;
  if (module == DOM_MODULE_MOUSE) {
    const bool over = record->kind == DOM_EVENT_MOUSEOVER, out = record->kind == DOM_EVENT_MOUSEOUT;
    // Both describe the pointer's way. Moving from A to B gives a mouseout on A and a mouseover on
    // B, and with the other element as the related one, both events show A as fromElement and B as
    // toElement. Other mouse events get null for the two.
    const JsObjectHandle from = over ? relatedObject : out ? targetObject : 0;
    const JsObjectHandle to = over ? targetObject : out ? relatedObject : 0;
    ok = Dom_SetMouseEventProperties(context, event, record, targetObject, view, relatedObject, from, to);
  } else if (module == DOM_MODULE_KEY) {
    ok = Dom_SetKeyEventProperties(context, event, record, targetObject, view);
  } else if (module == DOM_MODULE_UI) {
    ok = Dom_SetUIEventProperties(context, event, record, targetObject, view);
  } else {
    JsObjectHandle at = targetObject;
    // A load or unload without a target node is the window's own, so the global object stands in
    // as target and the block is marked accordingly.
    if ((record->kind == DOM_EVENT_LOAD || record->kind == DOM_EVENT_UNLOAD) && !record->target) {
      at = view;
      Dom_SetEventBlockFlags(block, DOM_BLOCK_AT_WINDOW);
    }
    ok = Dom_SetEventBaseProperties(context, event, record, at);
  }
  return ok;
}
}  // namespace

// ---- Dispatch state ----

void Dom_BeginDispatch(DomDispatchState* state, JsContext* context, JsObjectHandle event) {
  // Pushes the state and clears its flags. A caller that resumes a waiting listener must therefore
  // put the saved flags back after this call, not before.
  state->context = context;
  state->event = event;
  state->flags = 0;
  state->outer = g_dispatch;
  g_dispatch = state;
}

void Dom_EndDispatch(DomDispatchState* state) {
  // Pops only when the state is on top; ending one that is not leaves the chain as it is.
  // Dispatches must end in the reverse order of their beginning.
  if (g_dispatch == state) g_dispatch = state->outer;
}

// Only the innermost dispatch is looked at, and both the context and the event must match. A
// script that kept an event from an earlier dispatch gets null, so its calls cannot stop or cancel
// the event now running.
DomDispatchState* Dom_CurrentDispatch(JsContext* context, JsObjectHandle event) {
  DomDispatchState* top = g_dispatch;
  return top && top->context == context && top->event == event ? top : nullptr;
}

// ---- Handler source ----

MemHandle Host_GetWindowScope(JsContext* context, ScriptWindow* window, int32_t windowOnly, ArenaHandle node) {
  // Builds the scope chain an on* text is compiled in. For an input inside a form a name is looked
  // up on the input, then the form, the document and the window. With windowOnly, or for the
  // document root, the chain is the document and the window alone. The caller owns the returned
  // scope and releases it with Js_ReleaseSharedCallScope.
  if (!window || !window->document || !window->environment) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return nullptr;
  }
  DocTree* tree = window->document;
  // The scope's objects, last searched first: the document, the enclosing form, the element.
  JsObjectHandle objects[3] = {0, 0, 0};
  int32_t count = 0;
  JsValue v{};
  if (!Dom_WrapNode(context, window, tree->root, &v)) return nullptr;
  objects[count++] = static_cast<JsObjectHandle>(v.w2);
  if (!windowOnly && node && node != tree->root) {
    const int32_t id = Doc_NodeElementId(tree, node);
    if (id == ELEMENT_INPUT || id == ELEMENT_BUTTON || id == ELEMENT_TEXTAREA || id == ELEMENT_SELECT) {
      // The form that holds it, else the one it follows in the builder's tree.
      ArenaHandle form = 0;
      // Starts at the parent and stops at the nearest form. Only when no ancestor is a form is the
      // tree's recorded owner asked for.
      for (ArenaHandle n = Tree_GetNode(tree, node)->parent; n && !form; n = Tree_GetNode(tree, n)->parent)
        if (Doc_NodeElementId(tree, n) == ELEMENT_FORM) form = n;
      if (!form) form = Doc_FindFormOwner(tree, node);
      if (form) {
        if (!Dom_WrapNode(context, window, form, &v)) return nullptr;
        objects[count++] = static_cast<JsObjectHandle>(v.w2);
      }
    }
    if (!Dom_WrapNode(context, window, node, &v)) return nullptr;
    objects[count++] = static_cast<JsObjectHandle>(v.w2);
  }
  // The chain ends at the window: the handler sees the page's globals behind its own objects.
  MemHandle scope = Js_MakeCallScopeNode(context, static_cast<JsObjectHandle>(window->environment->globalObject),
                                         nullptr, nullptr);
  if (!scope) {
    Js_SetErrorState(context);
    return nullptr;
  }
  for (int32_t i = 0; i < count; i++) {
    // A new node is linked in front of the chain so far, so the object added last, the element, is
    // searched first.
    MemHandle made = Js_MakeCallScopeNode(context, objects[i], scope, nullptr);
    // Given back before the result is tested, so the failing path below has nothing left to
    // release.
    Js_ReleaseSharedCallScope(scope);
    if (!made) {
      Js_SetErrorState(context);
      return nullptr;
    }
    scope = made;
  }
  return scope;
}

JsObjectHandle Dom_CompileEventHandler(JsContext* context, ScriptWindow* window, int32_t windowOnly, ArenaHandle node,
                                       const char* source, int32_t length, int32_t firstLine) {
  MemHandle scope = Host_GetWindowScope(context, window, windowOnly, node);
  if (!scope) return 0;
  // The text becomes the body of a function with one parameter named "event", which is how an on*
  // text can use that name. A returned function comes with a reference that the caller owns; 0
  // leaves the compiler's error in the context.
  const JsObjectHandle function =
      Js_CompileToFunction(context, static_cast<JsObjectHandle>(window->environment->holder), JS_LEVEL_SCRIPT, scope,
                           "event", 5, source, length, firstLine, JSC_KIND_FUNCTION, 0);
  Js_ReleaseSharedCallScope(scope);
  return function;
}

// ---- Node type constants ----

const DomNodeTypeConstant* Dom_FindNodeTypeConstant(const char* bytes, int32_t length) {
  for (const DomNodeTypeConstant& c : NODE_TYPES)
    if (Same(bytes, length, c.name)) return &c;
  return nullptr;
}

// ---- dispatchEvent ----

void Dom_SetEventRouting(DomRouteEventFn route) { g_route = route; }

int32_t Dom_DispatchEventBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  const JsObjectHandle event = ObjectArg(stack, 0);
  ScriptWindow* owner = nullptr;
  DomEventBlock* block = nullptr;
  // Catches a missing or foreign argument and also an event whose type was never initialised, as
  // its kind is still -1.
  if (!Dom_GetEventBlock(runtime, event, &owner, &block) || block->record.kind < 0) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  ScriptWindow* window = Host_GetObjectWindow(runtime, self);
  const ArenaHandle node = Dom_ObjectNode(runtime, self);
  if (g_route && window && node) {
    // The target is set on a copy, so the script's event object keeps its own record and can be
    // dispatched again on another node. The copy borrows the type name from the block and takes no
    // reference.
    DomEventData record = block->record;
    record.target = node;
    g_route(window, node, &record);
  }
  // The answer is true whatever the listeners will decide. They do not start while a script slice
  // is running, so when this call returns there is no cancellation to report yet.
  Js_ReturnBoolean(context, 1);
  return 0;
}
