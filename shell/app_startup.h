// Start-up pieces of the player that stand on their own: the engine heap's system memory and the
// size of its first block, the first word of a command line, and the file name under which a
// package handed over while the player is busy waits in the pending-install folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/mem.h"

constexpr int32_t APP_PATH_UNITS = 260;          // argument buffer, with its NUL
constexpr int32_t APP_COMMAND_MAPPING_UNITS = 256;  // the 512-byte "wdg_cmd" exchange

// The engine heap's region callbacks over the system's memory, and its growth policy: regions on
// demand up to App_HeapLimitFor the machine's physical memory, each at least 1 MB and an eighth of
// the heap so far.
void* App_HeapRegionAlloc(int32_t size);
void* App_HeapRegionRealloc(void* address, int32_t size);
void App_HeapRegionFree(void* address);
void App_HeapPagesRelease(void* address, int32_t size);
void* App_AllocHeapBlock(size_t size);
extern const MemSysOps APP_HEAP_SYS_OPS;
extern const MemGrowthPolicy APP_HEAP_GROWTH_POLICY;
// The most the engine heap may hold on a machine of the given physical memory: a quarter of it, at
// most 4 GB; 32 MB when the size is not known (0).
int64_t App_HeapLimitFor(uint64_t physicalBytes);

// The first heap block: megabytes (1 to 10 from the settings) and, while that fails, one megabyte
// less, down to 1. The block, its size in *outSize; nullptr when not even 1 MB can be had (the
// caller then shows "Insufficient memory.").
void* App_ObtainHeapBlock(int32_t megabytes, size_t* outSize);

// Copies the first word of a command line into out (APP_PATH_UNITS units) and returns 1; 0 when
// there is no first word, out is missing or the word does not fit with its NUL (out is then empty).
// A double quote toggles quoting; outside quotes a blank ends a word. At most maxUnits units of the
// text are read, NUL or not (-1: up to the NUL).
int32_t App_ParseCommandLineBounded(const char16_t* text, int32_t maxUnits, char16_t* out);
inline int32_t App_ParseCommandLine(const char16_t* text, char16_t* out) {
  return App_ParseCommandLineBounded(text, -1, out);
}

// The file name a package argument takes in the pending-install folder: its base name, after the
// last '/' or '\'; the argument must hold ".wgt". 1 with the name in out (APP_PATH_UNITS units); 0
// without ".wgt", or for an empty name, ".", "..", or one that does not fit.
int32_t App_PendingInstallName(const char16_t* argument, char16_t* out);
