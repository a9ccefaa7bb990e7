// The engine heap: movable blocks named by MemHandle and fixed blocks named by their address.
//
// Every engine object is a block of this one heap. A movable block is reached through its master
// slot; the heap may move it inside any call that allocates or resizes, unless it is locked. A fixed
// block is created locked and never moves except when Mem_Realloc resizes it.
//
// Sizes are signed 32-bit byte counts; a negative size fails.
#pragma once

#include <cstddef>
#include <cstdint>

struct HeapRegion;

// A master slot: the current address of a movable block, one word, so that a handle's block is one
// load. nullptr while the slot is free or its block is being made; the master page's free bits tell
// the two apart. The region holding the block is found from the block: a small block's slot header
// names it, a page run's address lies in it.
struct MemMasterSlot {
  void* block;
};
static_assert(sizeof(MemMasterSlot) == sizeof(void*));
// The low bits that every handle has zero (slots of one word, word-aligned): a hash of handles
// shifts them out, so that neighbouring slots spread.
constexpr int32_t MEM_HANDLE_ZERO_BITS = 3;
static_assert(sizeof(MemMasterSlot) == 1u << MEM_HANDLE_ZERO_BITS);

// The address of a block's master slot; it stays the same for the block's whole life.
typedef MemMasterSlot* MemHandle;

// The host's system allocator for extra regions.
struct MemSysOps {
  void* (*alloc)(int32_t size);
  void* (*realloc)(void* address, int32_t size);  // carried, never called by the heap
  void (*free)(void* address);
};

// The host's way to give the memory of whole free pages of a region (the first block's too) back to
// the system, which makes them again, zero-filled, when they are next touched. Without one (the
// default, nullptr) the heap keeps every page it touched.
typedef void (*MemPageRelease)(void* address, int32_t size);

// How far the heap may grow beyond its primary region.
struct MemGrowthPolicy {
  int64_t limit;          // bytes of all regions together; 0 or below: no limit
  int32_t minRegionSize;  // smallest extra region in bytes
  int32_t enabled;        // 0: the heap never grows
  // n > 0: an extra region is also at least 1/n of the heap's total (up to the largest region and
  // the room left under the limit), so that a heap that grows large does so in few regions; 0:
  // minRegionSize alone.
  int32_t regionShare = 0;
};

// Out-of-memory handler: frees what it can; non-zero only when it did free memory.
typedef int32_t (*MemOomHandler)(void* context, int32_t size);

// Start-up and shutdown.
int32_t Mem_Init(void* base, int32_t size);
void Mem_Shutdown();
int32_t Mem_StartRuntime(void* base, int32_t size);
void Mem_StopRuntime();
void Mem_SetSysOps(const MemSysOps* ops);
void Mem_SetPageRelease(MemPageRelease release);
void Mem_SetGrowthPolicy(const MemGrowthPolicy* policy);
void Mem_GetGrowthPolicy(MemGrowthPolicy* policy);

// Movable blocks.
MemHandle Mem_NewHandle(int32_t size);
MemHandle Mem_NewHandleZeroed(int32_t size);
MemHandle Mem_NewHandleEx(int32_t size, int32_t zero);
void Mem_FreeHandle(MemHandle handle);
void Mem_DisposeHandle(MemHandle handle);
int32_t Mem_GetHandleSize(MemHandle handle);
int32_t Mem_ResizeHandle(MemHandle handle, int32_t size);

// Fixed blocks.
void* Mem_Alloc(int32_t size);
void* Mem_AllocZeroed(int32_t size);
void* Mem_Realloc(void* address, int32_t size);
void Mem_Free(void* address);

// Out-of-memory handlers (two slots).
int32_t Mem_AddOomHandler(MemOomHandler handler, void* context);
int32_t Mem_RemoveOomHandler(MemOomHandler handler, void* context);
int32_t Mem_CallOomHandlers(int32_t size);

// Growth, compaction and statistics.
HeapRegion* Mem_GrowHeap(int32_t size);
void Mem_Compact();
void Mem_GetFreeStats(int32_t* totalFree, int32_t* largestFreeRun);
int64_t Mem_GetHeapTotal();
// Gives the memory of every free page run of at least minPages pages back to the system through the
// host's page release (nothing without one); the heap itself is unchanged. Returns the bytes of the
// runs given.
int64_t Mem_ReleaseFreePages(int32_t minPages);
// The bytes asked for by all allocating calls since start-up (a resize that grows counts the bytes
// it adds; frees subtract nothing): the bytes in use have risen by at most its change since a look.
int64_t Mem_GetBytesAsked();

// Locks. A locked block does not move; locks nest. Mem_Lock returns the block's address (nullptr for
// a null or empty handle). The common case is inline: a small block keeps its lock count in the
// 8-byte header in front of it. A page-run block starts on a page boundary (a small block never
// does, it follows its header) and keeps its count in its region's page table, out of line.
constexpr int32_t MEM_PAGE_SIZE = 4096;

// The header in front of every small block: the lock count, and in the word that keeps blocks
// 8-aligned the number of the region holding the slot (HeapRegion::number), so that freeing,
// resizing or moving a block finds its region without a search.
struct MemSlotHeader {
  int32_t lockCount;
  uint32_t region;
};
constexpr int32_t MEM_SLOT_HEADER = static_cast<int32_t>(sizeof(MemSlotHeader));  // 8
static_assert(MEM_SLOT_HEADER % 8 == 0);

inline bool Mem_IsPageRunAddress(const void* address) {
  return (reinterpret_cast<uintptr_t>(address) & (MEM_PAGE_SIZE - 1)) == 0;
}
// The lock count of a small block, in its slot header.
inline int32_t* Mem_SlotLockWord(const void* address) {
  return &reinterpret_cast<MemSlotHeader*>(const_cast<char*>(static_cast<const char*>(address)) - MEM_SLOT_HEADER)
              ->lockCount;
}
// Adds delta to the lock count of a handle's page-run block.
void Mem_AdjustPageRunLock(MemHandle handle, int32_t delta);

inline void* Mem_Lock(MemHandle handle) {
  if (handle == nullptr) return nullptr;
  void* block = handle->block;
  if (block == nullptr) return nullptr;
  if (Mem_IsPageRunAddress(block))
    Mem_AdjustPageRunLock(handle, 1);
  else
    ++*Mem_SlotLockWord(block);
  return block;
}
inline void Mem_Unlock(MemHandle handle) {
  if (handle == nullptr) return;
  void* block = handle->block;
  if (block == nullptr) return;
  if (Mem_IsPageRunAddress(block))
    Mem_AdjustPageRunLock(handle, -1);
  else
    --*Mem_SlotLockWord(block);
}

// Pinning helpers. Mem_LockAtOffset locks a handle and returns the block address plus the offset;
// records whose header holds pointers pass offsetof/sizeof of their own header, since such headers
// are larger here than the fixed 12, 28 and 44 bytes of the named forms, which remain for headers
// made only of 32-bit fields and bytes.
inline void* Mem_LockAtOffset(MemHandle handle, size_t offset) {
  char* block = static_cast<char*>(Mem_Lock(handle));
  return block == nullptr ? nullptr : block + offset;
}
inline void* Mem_LockAt12(MemHandle handle) { return Mem_LockAtOffset(handle, 12); }
inline void* Mem_LockAt28(MemHandle handle) { return Mem_LockAtOffset(handle, 28); }
inline void* Mem_LockAt44(MemHandle handle) { return Mem_LockAtOffset(handle, 44); }

// Reads a field of a handle's block without pinning (valid until the next allocation); callers
// pass offsetof(Record, field).
inline int32_t Mem_PeekInt32At(MemHandle handle, size_t offset) {
  return *reinterpret_cast<const int32_t*>(static_cast<const char*>(handle->block) + offset);
}
// At offset 0 this is the controls' Ctl_PeekHandleWord: the block's first word.
inline intptr_t Mem_PeekWordAt(MemHandle handle, size_t offset) {
  return *reinterpret_cast<const intptr_t*>(static_cast<const char*>(handle->block) + offset);
}
// Word 2 of a block laid out in pointer-sized words, read without pinning.
inline intptr_t Mem_PeekWord2(MemHandle handle) { return Mem_PeekWordAt(handle, 2 * sizeof(intptr_t)); }

// Test aids.
// With the switch on, every allocating call first moves each unlocked movable block to a new
// address, so that an address kept unpinned across an allocation points at freed memory (which the
// address sanitizer reports).
void Mem_SetDebugMoveAll(int32_t on);
// Injected allocation failure: with n > 0 the n-th allocating call from now (a new handle, a fixed
// block, or a resize that grows) fails as if memory were exhausted, without calling the
// out-of-memory handlers; with sticky non-zero every call after it fails as well. n = 0 turns the
// switch off. Mem_GetDebugAllocCalls counts the allocating calls since the switch was last set, so a
// test can run an operation once to count its allocations and then fail each in turn.
void Mem_SetDebugFailAt(int32_t n, int32_t sticky);
int32_t Mem_GetDebugAllocCalls();
// Checks every invariant of the heap's bookkeeping: 1 when sound; else 0 with *reason (when reason
// is not null) describing the first fault found.
int32_t Mem_CheckHeap(const char** reason);

// Small shared readers of a block's words (records laid out in pointer-sized words) and a guarded
// free. The sixth word of the block a handle names, unpinned: the record count of an array that
// keeps its header at the start of a block.
int32_t Rec_GetCountByHandle(MemHandle handle);
// The seventh word of the block a handle names, unpinned.
intptr_t Req_GetHandleWord6(MemHandle handle);
// Frees a fixed block when the address is not null.
void Ldr_FreeIfSet(void* address);
