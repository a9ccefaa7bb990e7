// What the tests' stand-ins for foundation and runtime services offer the tests.
#pragma once

#include <cstdint>

#include "script/js_runtime.h"
#include "script/js_value.h"

// Takes every free byte of the heap, so that the next allocation fails; RefillHeap gives it back.
void StandIn_ExhaustHeap();
void StandIn_RefillHeap();
// 1 when the heap's bookkeeping is sound.
int32_t StandIn_HeapSound();

// A context record without a runtime, as the value operators see it: its environment and state.
struct JsContext;
JsContext StandIn_Context(JsEnvironment* env);
