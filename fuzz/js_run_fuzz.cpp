// Fuzz target for running page scripts: the input is a script in UTF-8, started in a fresh global
// object as the host starts page scripts (the stepwise compiler, then the script) and run in slices
// of one millisecond, at most 300 of them, with a low loop limit; a script still running then is
// abandoned. Afterwards the environment is released and collected: the heap must be sound, and
// five runs of the same input must not take more of it each time.
//
// Links the script and foundation libraries with script/tests/engine_stand_ins.cpp, as the script
// tests do. Seeds: fuzz/corpus/js_run/.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/heap/mem.h"
#include "script/js_parse_script.h"
#include "script/js_runtime.h"
#include "script/jsb_builtin.h"

namespace {

int32_t FreeBytes() {
  int32_t total = 0;
  Mem_GetFreeStats(&total, nullptr);
  return total;
}

struct RunEngine {
  JsRuntime runtime;
  RunEngine() {
    const int32_t size = 64 << 20;
    static void* primary = aligned_alloc(4096, (size_t)size);
    if (!primary || !Mem_StartRuntime(primary, size)) abort();
    Mem_SetDebugMoveAll(1);
    if (!Js_InitRuntime(&runtime, 0)) abort();
    Js_SetLoopLimit(&runtime, 20000);
    runtime.compilerStep = 64;
  }
};

// One run of the script in a fresh environment, released and collected afterwards.
void RunOnce(RunEngine& engine, const uint8_t* data, size_t size) {
  JsRuntime* runtime = &engine.runtime;
  JsEnvironment* env = Jsb_NewEnvironment(runtime, 0);
  if (!env) abort();
  env->charset = 35;
  JsContext* setup = Js_CreateContext(env);
  if (!setup || !Js_InitContextStack(setup) || !Jsb_InitGlobalObject(env, setup)) abort();
  Js_DestroyContext(setup);
  // The script text is the host's copy on the heap of the process, so a read past it is caught.
  char* copy = (char*)malloc(size ? size : 1);
  memcpy(copy, data, size);
  JsContext* context = Jsc_NewParseScript(env, copy, (int32_t)size, 1, 0, 0x80);
  free(copy);
  if (context) {
    Js_DisableTimeLimit(context);
    for (int32_t slice = 0; slice < 300; slice++) {
      const int32_t r = Js_RunContext(context, 1);
      if (runtime->flags & (JS_RT_COLLECT_SCHEDULED | JS_RT_FULL_COLLECT_DUE))
        Host_CollectGarbage(runtime, JS_LEVEL_SCRIPT);
      if (r != -2) {
        if (r != 0 && r != -6 && r != -3) abort();
        break;
      }
    }
    Js_DestroyContext(context);
  }
  Jsb_ReleaseEnvironment(env);
  Host_CollectGarbage(runtime, JS_LEVEL_LIBRARY);
  // The lookup caches keep names of the last run: emptied, so that runs can be compared.
  for (JsMissCacheSlot& miss : runtime->heap.missCache) {
    if (miss.name) Atom_Release(miss.name);
    miss = JsMissCacheSlot{};
  }
  for (JsPropertyCacheSlot& slot : runtime->heap.propertyCache) slot = JsPropertyCacheSlot{};
  if (runtime->environmentCount != 0 || !Mem_CheckHeap(nullptr)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunEngine engine;
  if (size > (1 << 16)) return 0;
  // The heap's own bookkeeping (pool pages, the code word list, hash levels) may settle differently
  // from run to run, up and down by a few blocks in a short cycle; what a script leaks grows with
  // every run of it, so only a fall after each of four runs counts.
  RunOnce(engine, data, size);
  int32_t before = FreeBytes();
  bool falling = true;
  for (int32_t run = 0; run < 4 && falling; run++) {
    RunOnce(engine, data, size);
    const int32_t after = FreeBytes();
    falling = after < before;
    before = after;
  }
  if (falling) abort();
  return 0;
}
