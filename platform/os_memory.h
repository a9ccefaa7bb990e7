// System memory for the engine heap: large zeroed read-write blocks obtained from the kernel.
#pragma once

#include <cstddef>
#include <cstdint>

// A new zero-filled read-write block of at least size bytes, or nullptr. The block is 16-byte aligned.
void* Os_SysAlloc(size_t size);

// A new block of size bytes holding a copy of the old block's first size bytes (or fewer when the old
// block is smaller); the old block is released. Address nullptr allocates. nullptr on failure, the old
// block then stays.
void* Os_SysRealloc(void* address, size_t size);

// Releases a block from Os_SysAlloc; nullptr is ignored.
void Os_SysFree(void* address);

// Gives the memory of the whole system pages inside [address, address + size) of a block from
// Os_SysAlloc back to the system; the block keeps its addresses, and those pages read as zero when
// next touched.
void Os_SysReleasePages(void* address, size_t size);

// The machine's physical memory in bytes; 0 when the system does not tell.
uint64_t Os_PhysicalMemoryBytes();

// Test switch: blocks larger than bytes cannot be had (0 lifts the cap).
void Os_SetSysAllocCap(size_t bytes);
