// DOM method bodies.
#include "dom/dom_methods.h"

#include "script/js_function.h"

int32_t Host_EmptyMethod(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Js_ReturnUndefined(context);
  return 0;
}
