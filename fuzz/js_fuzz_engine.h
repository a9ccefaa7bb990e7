// A script runtime for the fuzz targets of the script front end: one environment in UTF-8, a context
// with its stack, the moving switch on, and a reset that drops thrown errors and collects.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "foundation/heap/mem.h"
#include "script/js_object.h"
#include "script/js_runtime.h"

struct JsFuzzEngine {
  JsRuntime runtime;
  JsEnvironment env;
  JsContext* context = nullptr;

  JsFuzzEngine() {
    const int32_t size = 64 << 20;
    static void* primary = aligned_alloc(4096, (size_t)size);
    if (!primary || !Mem_StartRuntime(primary, size)) abort();
    Mem_SetDebugMoveAll(1);
    if (!Js_InitRuntime(&runtime, 0)) abort();
    env = JsEnvironment{};
    env.runtime = &runtime;
    env.charset = 35;
    env.holder = Js_NewObjectRaw(&runtime, &env, JS_LEVEL_PERMANENT);
    env.globalObject = Js_NewObjectRaw(&runtime, &env, JS_LEVEL_PERMANENT);
    if (!env.holder || !env.globalObject) abort();
    Js_SetObjectClass(&runtime, env.holder, &Js_ObjectClass);
    Js_SetObjectClass(&runtime, env.globalObject, &Js_ObjectClass);
    JsValue carried = {JS_TAG_ENVIRONMENT, (intptr_t)&env, 0, 0};
    Js_SetObjectValue(&runtime, env.holder, &carried);
    context = Js_CreateContext(&env);
    if (!context || !Js_InitContextStack(context)) abort();
  }

  void Reset() {
    Js_ClearResult(context);
    context->state = 0;
    context->flags = 0;
    Host_CollectGarbage(&runtime, JS_LEVEL_LIBRARY);
  }

  static int32_t FreeBytes() {
    int32_t total = 0;
    Mem_GetFreeStats(&total, nullptr);
    return total;
  }
};
