// What the browser core needs of the script engine: the runtime's context calls that answer a
// long-running script question, and the frame that owns a context.
#pragma once

#include <cstdint>

#include "script/js_class.h"
#include "script/js_runtime.h"

struct FrameRecord;

// The frame whose document owns the context, or null. The script host, which creates a context for
// a frame's document, answers it; until it is built, the tests and programs supply it.
FrameRecord* Js_GetContextFrame(JsContext* context);
