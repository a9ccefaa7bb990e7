// The interpreter: the run loop over a context's frames, the one unwinding function driven by a
// completion mode, and the pending getter and setter calls.
//
// Script never runs on the machine stack: a call, a getter or setter, and a valueOf or toString that
// an operand needs push a frame and return to the loop; the instruction that waits for the result
// runs again, in its recorded phase, once the result has arrived.
#pragma once

#include <cstdint>

#include "script/js_engine_seams.h"
#include "script/js_runtime.h"

enum JsCompletion : int32_t {
  JS_COMPLETE_END = 0,
  JS_COMPLETE_LEAVE_WITH = 1,
  JS_COMPLETE_JUMP = 2,
  JS_COMPLETE_RETURN = 3,
  JS_COMPLETE_THROW = 4,
  JS_COMPLETE_FINALLY_DONE = 5,
  JS_COMPLETE_ABORT = 8,
};

// Re-entry phases of an instruction that waits for a call it started.
enum : int32_t {
  JS_PHASE_NONE = 0,
  JS_PHASE_DOTID_GETTER = 1,
  JS_PHASE_DOT_GETTER = 2,
  JS_PHASE_TYPEOF_GETTER = 3,
  JS_PHASE_ID_GETTER = 4,
  JS_PHASE_ASSIGN_COPIED = 5,
  JS_PHASE_ASSIGN_SETTER = 6,
  JS_PHASE_CALLEE_GETTER = 7,
  JS_PHASE_COMPOUND_GETTER = 8,
  JS_PHASE_COMPOUND_CONVERT = 9,
  JS_PHASE_COMPOUND_SETTER = 10,
  JS_PHASE_INC_GETTER = 11,
  JS_PHASE_INC_READ = 12,
  JS_PHASE_INC_COMPUTED = 13,
  JS_PHASE_INC_SETTER = 14,
  JS_PHASE_FORIN_SETTER = 15,
};

// Instructions between two readings of the tick.
enum : int32_t { JS_TICK_INTERVAL = 300 };

// Kind-data words of block frames.
enum : int32_t {
  JS_TRY_CATCH_TARGET = 0,
  JS_TRY_FINALLY_TARGET = 1,
  JS_TRY_PENDING_MODE = 2,
  JS_TRY_SAVED_TARGET = 3,
  JS_TRY_SAVED_BLOCKS = 4,
  JS_TRY_SAVED_RESULT = 5,   // four words: the saved result value
  JS_CATCH_OBJECT = 9,       // the catch block's scope object (one reference)
  JS_WITH_OBJECT = 0,
  JS_WITH_SCOPE = 1,
  JS_FORIN_OBJECT = 0,       // the enumerated object (one reference)
  JS_FORIN_BASE = 1,         // the loop place: base object (one reference) and name (one reference)
  JS_FORIN_NAME = 2,
  JS_FORIN_ITER = 3,         // three words of the enumeration iterator
  JS_FORIN_START = 6,        // the object the enumeration started at
  JS_FORIN_DONE = 7,
  JS_FORIN_PER_STEP = 8,     // the place is evaluated at each step: JS_FORIN_NAME keeps the step's name
};

// Js_RunContext (js_runtime.h) runs the time checks and calls Js_InterpretSlice; Js_UnwindFrames and
// Js_HandleException are declared in js_engine_seams.h.
int32_t Js_Jump(JsContext* lockedContext, int32_t target);
void Js_JumpOut(JsContext* context, JsContext* lockedContext, int32_t target, int32_t blocks);
void Js_SetPendingGetter(JsContext* context, JsObjectHandle thisObject, JsObjectHandle getter);
void Js_SetPendingSetter(JsContext* context, JsObjectHandle thisObject, JsObjectHandle setter, const JsValue* value);
int32_t Js_GetWithGetter(JsContext* context, JsObjectHandle object, Atom name, JsValue* out);
int32_t Js_PutWithSetter(JsContext* context, JsObjectHandle object, Atom name, const JsValue* value);
void Js_TakeHeldValue(JsContext* context, JsContext* lockedContext, JsValue* out);
void Js_PopBlockFrame(JsContext* lockedContext, int32_t depth);
// Ends the current native frame with the result in the context (completion mode 3), delivering an
// exception the native raised first instead.
void Js_EndNativeFrame(JsContext* context);
