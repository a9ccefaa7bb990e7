// What the browser core needs of the script engine: the runtime's context calls that answer a
// long-running script question (the frame that owns a context is the script host's answer,
// BrowserScriptCalls::contextFrame).
#pragma once

#include <cstdint>

#include "script/js_class.h"
#include "script/js_runtime.h"
