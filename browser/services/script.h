// What the browser core needs of the script engine: a script context's state after a long-running
// script question, and the frame that owns a context.
#pragma once

#include <cstdint>

struct JsContext;
struct FrameRecord;

// Puts the context into its error state: the running script stops.
void Js_SetErrorState(JsContext* context);
// Removes the context's total-time limit.
void Js_RemoveTimeLimit(JsContext* context);
// Resumes the suspended context with its used time reset.
void Js_ResumeContext(JsContext* context);
// The frame whose document owns the context, or null.
FrameRecord* Js_GetContextFrame(JsContext* context);
