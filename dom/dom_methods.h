// DOM method bodies. For now only the shared empty body: the listed methods without an effect
// answer undefined and do nothing, and every method whose body is still to come is bound to it so
// that `in`, enumeration and `typeof` answer already.
#pragma once

#include "script/js_class.h"
#include "script/js_value.h"

struct JsContext;

int32_t Host_EmptyMethod(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
