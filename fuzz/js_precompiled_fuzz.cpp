// Fuzz target for the precompiled script loader: every input either loads into a code block or is
// refused as "bad binary" (or out of memory); nothing may crash, read outside the input or leak.
//
// Links the script and foundation libraries with script/tests/engine_stand_ins.cpp, which stands in
// for the engine parts built later (as in the script tests). Seeds: fuzz/corpus/js_precompiled/.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/mem.h"
#include "script/js_code.h"
#include "script/js_runtime.h"

namespace {

struct Engine {
  JsRuntime runtime;
  JsEnvironment env;
  JsContext* context = nullptr;

  Engine() {
    const int32_t size = 32 << 20;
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
    // One refusal first, so that the caches it fills for good (the names an error looks up) are in
    // the baseline.
    MemHandle block = 0;
    Jsc_LoadPrecompiled(context, (const uint8_t*)"", 0, 0, 0, &block);
    Reset();
  }

  void Reset() {
    Js_ClearResult(context);
    context->state = 0;
    context->flags = 0;
    Host_CollectGarbage(&runtime, JS_LEVEL_LIBRARY);
  }
};

}  // namespace

// Loads the input once; the result code.
int32_t LoadOnce(Engine& engine, const uint8_t* data, size_t size) {
  // The loader reads its own copy on the heap of the process, so a read past the input is caught.
  uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
  memcpy(copy, data, size);
  MemHandle block = 0;
  const int32_t r = Jsc_LoadPrecompiled(engine.context, copy, (int32_t)size, 0, 0, &block);
  free(copy);
  if (r == 0) {
    if (!block) abort();
    Jsc_AddCodeRef(block, -1);
  } else if (r != -8 && r != -6) {
    abort();
  }
  // Drop the thrown error and collect.
  engine.Reset();
  return r;
}

int32_t FreeBytes() {
  int32_t total = 0;
  Mem_GetFreeStats(&total, nullptr);
  return total;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size > (1 << 20)) return 0;
  // The first load may grow tables that stay (page tables, caches); a second load of the same input
  // must leave the heap exactly as the first did, or something leaked.
  const int32_t first = LoadOnce(engine, data, size);
  const int32_t afterFirst = FreeBytes();
  const int32_t second = LoadOnce(engine, data, size);
  if (second != first || FreeBytes() != afterFirst || !Mem_CheckHeap(nullptr)) abort();
  return 0;
}
