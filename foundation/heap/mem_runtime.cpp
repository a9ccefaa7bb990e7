// Start and stop of the engine's runtime around its heap.
#include "foundation/heap/mem.h"

#include "foundation/text/atom.h"
#include "foundation/text/stream.h"

int32_t Mem_StartRuntime(void* base, int32_t size) {
  if (!Mem_Init(base, size)) return 0;
  Port_SeedRandom(PORT_RANDOM_START_SEED);
  Atom_ClearTable();
  return 1;
}

void Mem_StopRuntime() { Mem_Shutdown(); }
