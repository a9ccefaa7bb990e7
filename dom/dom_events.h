// DOM events as script sees them: the script Event objects with their UIEvent, MouseEvent and
// KeyEvent properties, the event modules of document.createEvent, the event methods
// (stopPropagation, preventDefault, initEvent, initMouseEvent), the cancelBubble and returnValue
// writes that report back into the dispatch the frame is making, the event kind names, the
// compilation of handler source with its scope chain, and the node-type constants of the Node
// class object.
//
// An event object owns a fixed block (DomEventBlock) that holds the script's copy of the
// dispatcher's event record; its internal value is the private pair {block, window} under tag
// DOM_EVENT_TAG, which script never sees. The block goes with the object's finaliser.
//
// The dispatch that script may influence is the one on top of a small stack of dispatch states:
// the event routing pushes one around each listener it runs (Dom_BeginDispatch, Dom_EndDispatch)
// and reads its flags after the listener returns. One thread, the user-interface thread.
#pragma once

#include <cstdint>

#include "dom/script_window.h"
#include "foundation/text/atom.h"
#include "markup/tree/dom_event_kind.h"
#include "markup/tree/host_class_id.h"
#include "script/js_class.h"
#include "script/js_value.h"

struct JsContext;
struct JsRuntime;

constexpr intptr_t DOM_EVENT_TAG = 1024;
constexpr intptr_t DOM_EVENT_CLASS_ID = 20;

// Event modules.
enum : int32_t {
  DOM_MODULE_NONE = 0,   // wml_action, pick, script_scheme, smil_begin, smil_end
  DOM_MODULE_MOUSE = 1,  // click to contextmenu, DOMMouseScroll
  DOM_MODULE_KEY = 2,    // keypress, keydown, keyup
  DOM_MODULE_UI = 3,     // DOMFocusIn, DOMFocusOut, DOMActivate
  DOM_MODULE_DOC = 4,    // load to scroll
  DOM_MODULE_EVENTS = 5, // user
};

// Event record flags and modifier bits.
enum : uint32_t {
  DOM_RECORD_BUBBLES = 0x1,
  DOM_RECORD_CANCELABLE = 0x2,
  DOM_MODIFIER_SHIFT = 0x1,
  DOM_MODIFIER_CTRL = 0x2,
  DOM_MODIFIER_META = 0x4,
  DOM_MODIFIER_ALT = 0x8,
  DOM_MODIFIER_REPEAT = 0x80000000u,
};
// Block flags.
constexpr uint32_t DOM_BLOCK_AT_WINDOW = 0x1;  // the target stands for the window

// The script's copy of the dispatcher's event record.
struct DomEventData {
  int32_t kind;           // DomEventKind, -1 until initialised
  Atom typeName;          // kind 33: the custom type name (one reference), else 0
  ArenaHandle target;     // the target node, 0 none
  uint32_t flags;         // DOM_RECORD_*
  int32_t clientX, clientY, offsetX, offsetY, pageX, pageY, screenX, screenY;
  int32_t button;         // the record's button: 1 secondary, 2 middle, else primary
  uint32_t modifiers;     // DOM_MODIFIER_*
  ArenaHandle related;    // the related node (mouseover, mouseout), 0 none
  int32_t wheelDelta;
  int32_t detail;
  int32_t keyCode;        // key events: the translated key code and character code
  int32_t charCode;
};

struct DomEventBlock {
  uint32_t flags;         // DOM_BLOCK_*
  int32_t module;         // DOM_MODULE_*
  ScriptWindow* window;   // the window whose host store made the object
  DomEventData record;
};

// ---- Names and modules ----
// The kind of an event name (exact), or -1.
int32_t Dom_FindEventKindByName(const char* bytes, int32_t length);
// The name of a kind (0-33), or null.
const char* Dom_EventKindName(int32_t kind);
int32_t Dom_EventModuleOfKind(int32_t kind);
// The module a createEvent name selects, 0 when no module takes it.
int32_t Dom_EventModuleOfName(const char* bytes, int32_t length);

// ---- Event objects ----
// A new event object of the module (module 1 objects get initMouseEvent too), its record zero and
// its type unset; 0 with the context in the error state when memory runs out.
JsObjectHandle Dom_NewEventObject(JsContext* context, int32_t module, ScriptWindow* window);
// 1 and the pair when the object is an event object, else 0.
int32_t Dom_GetEventBlock(JsRuntime* runtime, JsObjectHandle object, ScriptWindow** window, DomEventBlock** block);
void Dom_SetEventBlockFlags(DomEventBlock* block, uint32_t bits);
uint32_t Dom_GetEventBlockFlags(const DomEventBlock* block);
// Sets the record's type: kind, and for kind 33 the custom name (interned); the earlier custom name
// is released. 0, or -6 when the name cannot be interned.
int32_t Dom_InitEventType(ScriptWindow* window, DomEventBlock* block, int32_t kind, const char* name, int32_t length,
                          int32_t bubbles, int32_t cancelable);

// The properties of an event object from its record (target, view, related objects: 0 for null).
// 1, or 0 with the context in the error state.
int32_t Dom_SetEventBaseProperties(JsContext* context, JsObjectHandle event, const DomEventData* record,
                                   JsObjectHandle target);
int32_t Dom_SetUIEventProperties(JsContext* context, JsObjectHandle event, const DomEventData* record,
                                 JsObjectHandle target, JsObjectHandle view);
int32_t Dom_SetMouseEventProperties(JsContext* context, JsObjectHandle event, const DomEventData* record,
                                    JsObjectHandle target, JsObjectHandle view, JsObjectHandle related,
                                    JsObjectHandle fromElement, JsObjectHandle toElement);
int32_t Dom_SetKeyEventProperties(JsContext* context, JsObjectHandle event, const DomEventData* record,
                                  JsObjectHandle target, JsObjectHandle view);
// currentTarget and eventPhase (1 capturing, 2 at target, 3 bubbling).
int32_t Dom_SetListenerProperties(JsContext* context, JsObjectHandle event, JsObjectHandle currentTarget,
                                  int32_t phase);
// The event object for a record that reaches script, with its properties by module; 0 with the
// context in the error state.
JsObjectHandle Dom_MakeDispatchedEvent(JsContext* context, ScriptWindow* window, const DomEventData* record);

// ---- The dispatch script may influence ----
// Dispatch flags (the frame's dispatch state).
enum : uint32_t {
  DOM_DISPATCH_STOPPED = 0x4,
  DOM_DISPATCH_PREVENTED = 0x8,
  DOM_DISPATCH_CANCELLED = 0x10,
};
struct DomDispatchState {
  JsContext* context;      // the context that runs the listener
  JsObjectHandle event;    // the event object it was given
  uint32_t flags;          // DOM_DISPATCH_*
  DomDispatchState* outer; // the dispatch this one interrupted
};
void Dom_BeginDispatch(DomDispatchState* state, JsContext* context, JsObjectHandle event);
void Dom_EndDispatch(DomDispatchState* state);
// The top dispatch when it names this context and event object, else null.
DomDispatchState* Dom_CurrentDispatch(JsContext* context, JsObjectHandle event);

// ---- Handler source ----
// The scope chain of a handler of the node (windowOnly: of the window itself): searched first, the
// element's object (not for the window's own handlers or the document root), the enclosing form of
// an input, button, textarea or select, the document object, then the window. One reference for
// the caller (Js_ReleaseSharedCallScope), or null: a TypeError without a document, else the error
// state.
MemHandle Host_GetWindowScope(JsContext* context, ScriptWindow* window, int32_t windowOnly, ArenaHandle node);
// Compiles handler source as a function with the parameter "event" whose scope holds, first
// searched first, the element's object (not for the window's own handlers or the document root),
// the enclosing form of an input, button, textarea or select, the document object and the window.
// The function (one reference held for the caller), or 0: a TypeError without a document, else the
// compiler's error or the error state.
JsObjectHandle Dom_CompileEventHandler(JsContext* context, ScriptWindow* window, int32_t windowOnly, ArenaHandle node,
                                       const char* source, int32_t length, int32_t firstLine);

// ---- Node type constants ----
struct DomNodeTypeConstant {
  const char* name;
  int32_t value;
  HostClassId classId;  // the class whose class object has it (and those of the classes derived from it)
};
// The constant of that name (exact), or null.
const DomNodeTypeConstant* Dom_FindNodeTypeConstant(const char* bytes, int32_t length);

// ---- Method body ----
// dispatchEvent: copies an initialised event object's record and hands it to the event routing at
// the receiver's node (through Dom_SetEventRouting); true.
int32_t Dom_DispatchEventBody(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                              JsValueStack* stack);
// The event routing of the frame that dispatchEvent hands a record to: 1 taken, 0 the node has no
// layout node (nothing happens). Installed by the layer that routes events; without one nothing is
// routed.
typedef int32_t (*DomRouteEventFn)(ScriptWindow* window, ArenaHandle node, const DomEventData* record);
void Dom_SetEventRouting(DomRouteEventFn route);
