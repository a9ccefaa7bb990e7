// eval: compiles its text and runs it in the frame of its caller, with the caller's variables, this
// object and scope chain.
#pragma once

#include "script/js_class.h"

int32_t Jsb_GlobalEval(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);

// For an embedding's native function: runs text as eval would in the frame of the script that called
// the native (its variables, this object and scope chain), the value of the text's last expression
// becoming the native call's result. The native's own frame turns into the eval code's frame, so the
// native returns at once after this and writes no result of its own. 1 started; 0 when the text does
// not compile (a SyntaxError thrown) or the call has no script caller (the context stops with an
// error).
int32_t Jsb_EvalTextInCaller(JsContext* context, JsObjectHandle function, const char* text, int32_t length);
