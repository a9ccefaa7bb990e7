// eval: compiles its text and runs it in the frame of its caller, with the caller's variables, this
// object and scope chain.
#pragma once

#include "script/js_class.h"

int32_t Jsb_GlobalEval(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
