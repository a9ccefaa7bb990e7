// Set-up of the engine heap for the script tests (every unlocked block moves on each allocation, so
// that stale addresses show up), and a bare context record for the value operator tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/tests/heap_environment.h"
#include "script/js_atom.h"
#include "script/js_class.h"
#include "script/tests/stand_in.h"

// ---- The engine heap ----

namespace {
// One heap for the whole test program, in which every unlocked block moves on each allocation.
::testing::Environment* const HEAP =
    TestHeapEnvironment::Register(32 << 20, {.limit = 0, .minRegionSize = 0, .enabled = 0}, 1);

std::vector<void*> g_filler;
}  // namespace

void StandIn_ExhaustHeap() {
  for (int32_t size = 1 << 20; size >= 8; size /= 2)
    while (void* p = Mem_Alloc(size)) g_filler.push_back(p);
  // Every size class, so that no class keeps a free slot between the powers of two.
  for (int32_t size = 2040; size > 0; size -= 8)
    while (void* p = Mem_Alloc(size)) g_filler.push_back(p);
}

void StandIn_RefillHeap() {
  for (void* p : g_filler) Mem_Free(p);
  g_filler.clear();
}

int32_t StandIn_HeapSound() {
  const char* reason = nullptr;
  return Mem_CheckHeap(&reason);
}


// ---- Contexts ----

JsContext StandIn_Context(JsEnvironment* env) {
  JsContext context = {};
  context.environment = env;
  return context;
}
