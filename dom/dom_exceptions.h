// Small services the DOM bindings and the script host share: DOM exceptions with their standard
// code, name and message; argument conversions of native calls; contexts that call a function or
// run source text in a window (the timers); the end of such a context with the idle collection it
// arms; and the box object.
//
// One thread, the user-interface thread. Every function that allocates may move blocks: object
// handles stay valid, record addresses do not.
#pragma once

#include <cstdint>

#include "dom/script_window.h"
#include "script/js_value.h"

struct JsContext;

// The DOM exception codes (1-17).
enum : int32_t {
  DOM_INDEX_SIZE_ERR = 1,
  DOM_DOMSTRING_SIZE_ERR = 2,
  DOM_HIERARCHY_REQUEST_ERR = 3,
  DOM_WRONG_DOCUMENT_ERR = 4,
  DOM_INVALID_CHARACTER_ERR = 5,
  DOM_NO_DATA_ALLOWED_ERR = 6,
  DOM_NO_MODIFICATION_ALLOWED_ERR = 7,
  DOM_NOT_FOUND_ERR = 8,
  DOM_NOT_SUPPORTED_ERR = 9,
  DOM_INUSE_ATTRIBUTE_ERR = 10,
  DOM_INVALID_STATE_ERR = 11,
  DOM_SYNTAX_ERR = 12,
  DOM_INVALID_MODIFICATION_ERR = 13,
  DOM_NAMESPACE_ERR = 14,
  DOM_INVALID_ACCESS_ERR = 15,
  DOM_VALIDATION_ERR = 16,
  DOM_TYPE_MISMATCH_ERR = 17,
};

// A row of the exception table.
struct DomExceptionRow {
  int32_t code;
  const char* name;
  const char* message;
};
// The row of a code, or null outside 1-17.
const DomExceptionRow* Dom_DomExceptionRow(int32_t code);

// Throws an error object (kind Error) with writable code, name and message; for a code outside 1-17
// name and message are empty. Out of memory: nothing is thrown and the context is in the error
// state. The caller returns at once.
void Dom_ThrowDomException(JsContext* context, int32_t code);

// Converts the argument in place to a number, then to a 32-bit integer: 1, or 0 when the conversion
// failed (the context then stops or waits for a script call, and the method returns at once).
int32_t Dom_ArgToInt32(JsContext* context, JsValueStack* arguments, int32_t index, int32_t* out);
// As above to a double: NaN and the infinities give 0.0 and *finite 0 (finite may be null).
int32_t Dom_ArgToFiniteDouble(JsContext* context, JsValueStack* arguments, int32_t index, double* out,
                              int32_t* finite);

// A context of the window that calls the function with the window object as this and the values
// from first to count - 1 as arguments, ready to run; 0 on failure (nothing left behind).
JsContext* Host_StartFunctionCall(ScriptWindow* owner, JsObjectHandle function, const JsValue* values,
                                  int32_t count, int32_t first);
// A context that runs the source text in the window's scope, ready to run, or 0.
JsContext* Host_StartCodeString(ScriptWindow* owner, JsString source);
// Ends a finished context and arms the runtime's idle collection (Host_ScheduleCollection: once,
// counted from the first end, none when the delay is negative).
void Host_ArmScriptDeadline(JsContext* context);

// The box object: six read-only integer properties x, y, screenX, screenY, width, height; 0 when it
// cannot be made (the context is in the error state).
struct DomBox {
  int32_t x;
  int32_t y;
  int32_t screenX;
  int32_t screenY;
  int32_t width;
  int32_t height;
};
JsObjectHandle Dom_NewBoxObject(JsContext* context, ScriptWindow* window, const DomBox* box);
