// "ParseScript": the native that compiles and runs a page script inside a context's time slices,
// lexing and compiling in steps of the runtime's compiler budget and yielding at the slice's
// deadline, then calling the compiled script.
#pragma once

#include <cstdint>

#include "script/js_class.h"
#include "script/js_value.h"

struct JsContext;
struct JsEnvironment;

// A new context in the environment whose call of "ParseScript" will compile and run the text (kind
// and code flags as for compiled scripts); 0 when it cannot be set up.
JsContext* Jsc_NewParseScript(JsEnvironment* env, const char* text, int32_t length, int32_t firstLine, int32_t kind,
                              uint32_t flags);
// Frees what the compile state still holds and the state itself (the frame-end hook of the call).
void Jsc_FreeParseScript(JsContext* context, uintptr_t* slots);
int32_t Jsc_ParseScript(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                        JsValueStack* stack);
