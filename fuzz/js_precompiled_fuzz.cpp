// Fuzz target for the precompiled script loader: every input either loads into a code block or is
// refused as "bad binary" (or out of memory); nothing may crash, read outside the input or leak.
//
// Links the script and foundation libraries with script/tests/engine_stand_ins.cpp, which stands in
// for the engine parts built later (as in the script tests). Seeds: fuzz/corpus/js_precompiled/.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/heap/mem.h"
#include "fuzz/js_fuzz_engine.h"
#include "script/js_code.h"
#include "script/js_runtime.h"

namespace {

// The script runtime of the fuzz targets, after one refusal, so that the caches it fills for good
// (the names an error looks up) are in the baseline.
struct Engine : JsFuzzEngine {
  Engine() {
    MemHandle block = 0;
    Jsc_LoadPrecompiled(context, (const uint8_t*)"", 0, 0, 0, &block);
    Reset();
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


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size > (1 << 20)) return 0;
  // The first load may grow tables that stay (page tables, caches); a second load of the same input
  // must leave the heap exactly as the first did, or something leaked.
  const int32_t first = LoadOnce(engine, data, size);
  const int32_t afterFirst = JsFuzzEngine::FreeBytes();
  const int32_t second = LoadOnce(engine, data, size);
  if (second != first || JsFuzzEngine::FreeBytes() != afterFirst || !Mem_CheckHeap(nullptr)) abort();
  return 0;
}
