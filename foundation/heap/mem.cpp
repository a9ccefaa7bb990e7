#include "foundation/heap/mem.h"

#include <cstdio>

#include "foundation/heap/heap_region.h"
#include "foundation/text/str_prim.h"

namespace {

HeapRegion* Primary() { return &g_mem.primary; }

// Every allocating operation ends with this, on success and failure alike.
template <typename T>
inline T Done(T result) {
  if (g_mem.emptyRegionFlag) Mem_ReleaseEmptyRegions();
  return result;
}

void RecordOwner(MemMasterSlot* slot, HeapRegion* r, void* block) {
  if (PageEntry* e = Mem_LargeEntry(r, block)) e->link = reinterpret_cast<intptr_t>(slot);
}

// Gives a slot its new block of region r and counts the block among the region's movable blocks.
void PlaceBlock(MemMasterSlot* slot, HeapRegion* r, void* block) {
  RecordOwner(slot, r, block);
  slot->block = block;
  Mem_AddMovable(r, slot, block);
}

void CopyUsable(void* to, HeapRegion* fromRegion, void* from, int32_t limit) {
  int32_t n = Mem_BlockSize(fromRegion, from);
  Str_MemCopy(to, from, n < limit ? n : limit);
}

// The shaking switch for tests: moves every unlocked movable block to a fresh block of its region,
// of the old one's size (and mostly its kind; the counts follow the new block's).
void MoveAllUnlocked() {
  Mem_ForEachMasterSlot([](MemMasterSlot* s) {
    if (s->block == nullptr) return;
    HeapRegion* r = Mem_RegionOfBlock(s->block);
    if (Mem_BlockLockCount(r, s->block) > 0) return;
    int32_t size = Mem_BlockSize(r, s->block);
    void* n = Mem_RegionAlloc(r, size, MEM_ALLOC_NO_COMPACT);
    if (n == nullptr) return;
    Str_MemCopy(n, s->block, size);
    // A group-class block may come back as a page run (no run of its class's pages was free).
    Mem_RemoveMovable(r, s->block);
    Mem_RegionFree(r, s->block);
    PlaceBlock(s, r, n);
  });
}

// After a failed attempt in *r by a new block: the next region in ring order, after the last one a
// region grown for the request (tried once per call), and then the out-of-memory handlers, after
// which the primary region is tried again. Until the heap has grown, that retry walks every region
// again, since the handlers may have freed memory in any of them; once it has grown, a failure in
// the primary goes straight back to the handlers. False when nothing is left to try.
struct AttemptState {
  bool grown = false;     // a region was added for this request
  bool growTried = false;
};

// NextAttempt past the walk over the regions: once it is back at the primary region, or the heap
// has grown.
bool NextAttemptPastWalk(HeapRegion** r, AttemptState* st, int32_t size) {
  if (!st->grown && !st->growTried) {
    st->growTried = true;
    if (HeapRegion* g = Mem_GrowHeap(size)) {
      st->grown = true;
      *r = g;
      return true;
    }
  }
  if (!Mem_CallOomHandlers(size)) return false;
  *r = Primary();
  return true;
}

// Clears a new block (8-byte aligned, as every block is) 128 bytes a step: zeroed handles are
// mostly the 4,096-byte pages of record stores. The tail goes to Str_MemSet.
void ZeroBlock(void* block, int32_t size) {
  typedef uint64_t Stride __attribute__((vector_size(16)));
  constexpr int32_t kStep = 128;
  char* p = static_cast<char*>(block);
  int32_t i = 0;
  for (; i + kStep <= size; i += kStep) {
    const Stride none = {0, 0};
    for (int32_t k = 0; k < kStep; k += (int32_t)sizeof none) __builtin_memcpy(p + i + k, &none, sizeof none);
  }
  if (i < size) Str_MemSet(p + i, 0, size - i);
}

bool NextAttempt(HeapRegion** r, AttemptState* st, int32_t size) {
  if (!st->grown) {
    *r = Mem_NextRegionForRequest(*r, size);
    if (*r != Primary()) return true;
  }
  return NextAttemptPastWalk(r, st, size);
}

// The resize operations' fallback: a new block in any region in ring order, else in a region grown
// for it, which is removed again at once when even it cannot serve the request.
void* AllocForResize(int32_t size, int32_t flags, HeapRegion** where) {
  HeapRegion* q = Primary();
  do {
    if (void* a = Mem_RegionAlloc(q, size, flags)) {
      *where = q;
      return a;
    }
    q = Mem_NextRegionForRequest(q, size);
  } while (q != Primary());
  q = Mem_GrowHeap(size);
  if (q == nullptr) return nullptr;
  void* a = Mem_RegionAlloc(q, size, flags);
  if (a == nullptr) {
    Mem_RemoveRegion(q);
    return nullptr;
  }
  *where = q;
  return a;
}

// Whether a full compaction can give a failed resize room in the block's own region r. Compaction
// only joins free runs and migration only fills the primary region, so in the primary region it can
// serve nothing but a page run whose pages are free already (counting the block's own), spread over
// several runs; this is the rule the region allocator keeps for its own compaction. An extra region
// may gain room as migration moves its blocks out.
bool CompactionMayServe(HeapRegion* r, const void* address, int32_t size) {
  if (r != Primary()) return true;
  // A one-page class page fits any free page; a request of a group class that finds no run for its
  // class page takes a page run of its own size, which compaction may make room for.
  if (size <= MEM_MAX_SMALL_REQUEST) return false;
  const int64_t pages = (static_cast<int64_t>(size) + MEM_PAGE_SIZE - 1) >> MEM_PAGE_SHIFT;
  const PageEntry* own = Mem_LargeEntry(r, address);
  return pages <= static_cast<int64_t>(r->freePages) + (own != nullptr ? own->count : 0);
}

inline void BeginAllocation() {
  if (g_mem.debugMoveAll && Mem_IsLive(Primary())) MoveAllUnlocked();
}

// The injected failure of the test switch: true when this allocating call, for bytes more, is to
// fail. Every allocating call passes here, so the bytes asked for are counted here too.
bool InjectedFailure(int32_t bytes) {
  g_mem.bytesAsked += bytes;
  ++g_mem.debugAllocCalls;
  if (g_mem.debugFailAt <= 0) return false;
  if (g_mem.debugFailAt == 1) {
    if (!g_mem.debugFailSticky) g_mem.debugFailAt = 0;
    return true;
  }
  --g_mem.debugFailAt;
  return false;
}

}  // namespace

// ---- Start-up and shutdown -----------------------------------------------------------------------

int32_t Mem_Init(void* base, int32_t size) {
  Str_MemSet(g_mem.oom, 0, sizeof(g_mem.oom));
  Str_MemSet(&g_mem.policy, 0, sizeof(g_mem.policy));
  Str_MemSet(&g_mem.primary, 0, sizeof(g_mem.primary));
  g_mem.total = 0;
  g_mem.emptyRegionFlag = 0;
  if (size <= 0 || base == nullptr) return 0;
  return Mem_AddRegion(static_cast<char*>(base), size, 1, 0) != nullptr ? 1 : 0;
}

void Mem_Shutdown() {
  HeapRegion* pr = Primary();
  if (!Mem_IsLive(pr)) return;
  while (pr->next != pr) Mem_RemoveRegion(pr->next);
  Mem_RemoveRegion(pr);
}

void Mem_SetSysOps(const MemSysOps* ops) { g_mem.sysOps = *ops; }
void Mem_SetPageRelease(MemPageRelease release) { g_mem.pageRelease = release; }
void Mem_SetGrowthPolicy(const MemGrowthPolicy* policy) { g_mem.policy = *policy; }
void Mem_GetGrowthPolicy(MemGrowthPolicy* policy) { *policy = g_mem.policy; }
void Mem_SetDebugMoveAll(int32_t on) { g_mem.debugMoveAll = on; }
void Mem_SetDebugFailAt(int32_t n, int32_t sticky) {
  g_mem.debugFailAt = n > 0 ? n : 0;
  g_mem.debugFailSticky = sticky;
  g_mem.debugAllocCalls = 0;
}
int32_t Mem_GetDebugAllocCalls() { return g_mem.debugAllocCalls; }

// ---- Movable blocks ------------------------------------------------------------------------------

MemHandle Mem_NewHandleEx(int32_t size, int32_t zero) {
  HeapRegion* pr = Primary();
  if (size < 0 || !Mem_IsLive(pr)) return nullptr;
  if (InjectedFailure(size)) return nullptr;
  BeginAllocation();
  HeapRegion* r = pr;
  AttemptState attempt;
  bool evicted = false;
  MemMasterSlot* slot = nullptr;
  const int32_t kind = Mem_RoomKind(size);
  for (;;) {
    if (slot == nullptr) slot = Mem_NewMasterSlotFast();
    if (slot == nullptr) slot = Mem_NewMasterSlot();
    if (slot == nullptr) {
      if (!evicted) {
        evicted = true;
        if (Mem_EvictLargestBlock()) continue;
      }
      if (Mem_CallOomHandlers(size)) continue;
      return nullptr;
    }
    void* block = Mem_RegionAllocSlotFast(r, size, 0);
    // A full primary region (the common case of a grown heap) is passed over without the search.
    if (block == nullptr && !Mem_HasNoRoom(r, kind)) block = Mem_RegionAlloc(r, size, 0);
    if (block != nullptr) {
      if (zero) ZeroBlock(block, size);
      PlaceBlock(slot, r, block);
      return slot;
    }
    // The walk's next region is tried with the master slot already taken (a slot being filled);
    // the heap grows and the handlers run without one, which is taken again after them.
    if (!attempt.grown) {
      // From the primary region, the region where the search for room starts, when its record shows
      // room, is the walk's answer (read here without the call: most requests of a grown heap).
      HeapRegion* start = r == pr ? g_mem.roomRegion[kind] : nullptr;
      r = start != nullptr && !Mem_HasNoRoom(start, kind) ? start : Mem_NextRegionForRequest(r, size);
      if (r != pr) continue;
    }
    Mem_FreeMasterSlot(slot);
    slot = nullptr;
    if (!NextAttemptPastWalk(&r, &attempt, size)) return nullptr;
  }
}

MemHandle Mem_NewHandle(int32_t size) { return Done(Mem_NewHandleEx(size, 0)); }
MemHandle Mem_NewHandleZeroed(int32_t size) { return Done(Mem_NewHandleEx(size, 1)); }

namespace {
// Mem_AdjustPageRunLock for a block outside the primary region (out of line, so that the common case
// saves no registers).
[[gnu::noinline]] void AdjustPageRunLockElsewhere(void* block, int32_t delta) {
  Mem_EntryOf(Mem_RegionOfBlock(block), block)->lockCount += delta;
}
}  // namespace

void Mem_AdjustPageRunLock(MemHandle handle, int32_t delta) {
  // The block's page in the primary region: the bounds check is the page index's.
  char* block = static_cast<char*>(handle->block);
  HeapRegion* pr = Primary();
  const uintptr_t page = static_cast<uintptr_t>(block - pr->firstPage) >> MEM_PAGE_SHIFT;
  if (page < static_cast<uintptr_t>(pr->pageCount)) [[likely]] {
    pr->pageTable[page].lockCount += delta;
    return;
  }
  AdjustPageRunLockElsewhere(block, delta);
}

void Mem_FreeHandle(MemHandle handle) {
  if (handle == nullptr) return;
  if (void* block = handle->block) {
    HeapRegion* r = Mem_RegionOfBlock(block);
    Mem_RemoveMovable(r, block);
    if (!Mem_RegionFreeSlotFast(r, block)) Mem_RegionFree(r, block);
  }
  Mem_FreeMasterSlot(handle);
}

void Mem_DisposeHandle(MemHandle handle) { Mem_FreeHandle(handle); }

namespace {
// Mem_GetHandleSize of a page run (out of line, so that a small block's case saves no registers).
[[gnu::noinline]] int32_t PageRunHandleSize(void* block) { return Mem_BlockSize(Mem_RegionOfBlock(block), block); }
}  // namespace

int32_t Mem_GetHandleSize(MemHandle handle) {
  if (handle == nullptr) return 0;
  void* block = handle->block;
  if (block == nullptr) return 0;
  if (Mem_IsPageRunAddress(block)) return PageRunHandleSize(block);
  return Mem_BlockSize(Mem_RegionOfBlock(block), block);
}

int32_t Mem_ResizeHandle(MemHandle handle, int32_t size) {
  if (handle == nullptr || handle->block == nullptr || size < 0) return Done(0);
  const int32_t had = Mem_BlockSize(Mem_RegionOfBlock(handle->block), handle->block);
  if (size > had && InjectedFailure(size - had)) return Done(0);
  BeginAllocation();
  bool compacted = false;
  for (;;) {
    // The block may have been moved by a compaction of an earlier round: read the slot afresh.
    void* old = handle->block;
    HeapRegion* r = Mem_RegionOfBlock(old);
    const int32_t oldKind = Mem_BlockKind(r, old);
    void* n = Mem_RegionRealloc(r, old, size, 0);
    if (n != nullptr) {
      Mem_CountMovable(r, oldKind, -1);
      PlaceBlock(handle, r, n);
      return Done(1);
    }
    // An in-region attempt may have disturbed the old page block's entry.
    RecordOwner(handle, r, old);
    if (Mem_BlockLockCount(r, old) > 0) return Done(0);
    if (!compacted) {
      compacted = true;
      if (CompactionMayServe(r, old, size)) {
        Mem_CompactAll();
        continue;
      }
    }
    HeapRegion* q = nullptr;
    void* fresh = AllocForResize(size, 0, &q);
    if (fresh != nullptr) {
      // Allocating may have compacted and moved the block: copy from where it is now.
      void* now = handle->block;
      HeapRegion* at = Mem_RegionOfBlock(now);
      CopyUsable(fresh, at, now, size);
      Mem_RemoveMovable(at, now);
      Mem_RegionFree(at, now);
      PlaceBlock(handle, q, fresh);
      return Done(1);
    }
    if (!Mem_CallOomHandlers(size)) return Done(0);
  }
}

// ---- Fixed blocks --------------------------------------------------------------------------------

void* Mem_Alloc(int32_t size) {
  HeapRegion* pr = Primary();
  if (size < 0 || !Mem_IsLive(pr)) return Done<void*>(nullptr);
  if (InjectedFailure(size)) return Done<void*>(nullptr);
  BeginAllocation();
  if (void* a = Mem_RegionAllocSlotFast(pr, size, 1)) return Done(a);
  HeapRegion* r = pr;
  AttemptState attempt;
  for (;;) {
    void* a = Mem_RegionAlloc(r, size, MEM_ALLOC_FROM_TOP);
    if (a != nullptr) {
      Mem_AdjustLockCount(r, a, 1);
      return Done(a);
    }
    if (!NextAttempt(&r, &attempt, size)) return Done<void*>(nullptr);
  }
}

void* Mem_AllocZeroed(int32_t size) {
  void* a = Mem_Alloc(size);
  if (a != nullptr) Str_MemSet(a, 0, size);
  return a;
}

extern const int32_t MEM_RUN_LAST_PAGE;

namespace {
// A block address the caller may free or resize: the start of a slot or the first page of a page run,
// never a later page of a run (its last page entry looks like a first one).
bool IsOwnBlockAddress(HeapRegion* r, const void* address) {
  if (!Mem_IsBlockAddress(r, address)) return false;
  const PageEntry* e = Mem_LargeEntry(r, address);
  return e == nullptr || e->backLink != MEM_RUN_LAST_PAGE;
}
}  // namespace

void* Mem_Realloc(void* address, int32_t size) {
  if (address == nullptr) return Mem_Alloc(size);
  HeapRegion* r = Mem_RegionOf(address);
  if (r == nullptr || size < 0 || !IsOwnBlockAddress(r, address)) return Done<void*>(nullptr);
  const int32_t usable = Mem_BlockSize(r, address);
  if (size > usable && InjectedFailure(size - usable)) return Done<void*>(nullptr);
  BeginAllocation();
  bool compacted = false;
  for (;;) {
    Mem_AdjustLockCount(r, address, -1);
    void* n = Mem_RegionRealloc(r, address, size, MEM_ALLOC_FROM_TOP);
    if (n != nullptr) {
      Mem_AdjustLockCount(r, n, 1);
      return Done(n);
    }
    Mem_AdjustLockCount(r, address, 1);
    if (!compacted) {
      compacted = true;
      if (CompactionMayServe(r, address, size)) {
        Mem_CompactAll();
        continue;
      }
    }
    HeapRegion* q = nullptr;
    void* fresh = AllocForResize(size, MEM_ALLOC_FROM_TOP, &q);
    if (fresh != nullptr) {
      Str_MemCopy(fresh, address, usable < size ? usable : size);
      Mem_AdjustLockCount(r, address, -1);
      Mem_RegionFree(r, address);
      Mem_AdjustLockCount(q, fresh, 1);
      return Done(fresh);
    }
    if (!Mem_CallOomHandlers(size)) return Done<void*>(nullptr);
  }
}

void Mem_Free(void* address) {
  HeapRegion* r = Mem_RegionOf(address);
  if (r == nullptr) return;
  if (!IsOwnBlockAddress(r, address)) return;
  Mem_AdjustLockCount(r, address, -1);
  if (!Mem_RegionFreeSlotFast(r, address)) Mem_RegionFree(r, address);
}

// ---- Out-of-memory handlers ----------------------------------------------------------------------

int32_t Mem_AddOomHandler(MemOomHandler handler, void* context) {
  for (MemOomSlot& s : g_mem.oom)
    if (s.handler == nullptr) {
      s.handler = handler;
      s.context = context;
      return 1;
    }
  return 0;
}

int32_t Mem_RemoveOomHandler(MemOomHandler handler, void* context) {
  for (MemOomSlot& s : g_mem.oom)
    if (s.handler == handler && s.context == context && handler != nullptr) {
      s.handler = nullptr;
      s.context = nullptr;
      return 1;
    }
  return 0;
}

int32_t Mem_CallOomHandlers(int32_t size) {
  for (MemOomSlot& s : g_mem.oom)
    if (s.handler != nullptr && s.handler(s.context, size) != 0) return 1;
  return 0;
}

// ---- Growth, compaction and statistics -----------------------------------------------------------

HeapRegion* Mem_GrowHeap(int32_t size) {
  const MemGrowthPolicy& policy = g_mem.policy;
  if (!policy.enabled || size < 0) return nullptr;
  // A request of a group class needs the room of a whole class page.
  if (const int32_t k = Mem_RoomKind(size); k > MEM_PAGE_CLASS_MAX) size = Mem_ClassPageBytes(k);
  // Page counts limit a region's size: a request beyond what the largest region holds beside its
  // page table would only add a region that cannot serve it.
  constexpr int64_t kMostPagesPerRegion = MEM_MAX_REGION_PAGES - Mem_PageTablePages(MEM_MAX_REGION_PAGES);
  if ((static_cast<int64_t>(size) + MEM_PAGE_SIZE - 1) / MEM_PAGE_SIZE > kMostPagesPerRegion) return nullptr;
  // Room for the request, its rounding, the region record and the page table of the new region.
  constexpr int64_t kSlack = 3 * MEM_PAGE_SIZE;
  const int64_t n = (size + kSlack) / MEM_PAGE_SIZE;
  const int64_t t = (MEM_PAGE_ENTRY_SIZE * n + MEM_PAGE_ENTRY_SIZE + MEM_PAGE_SIZE - 1) / MEM_PAGE_SIZE;
  const int64_t u = (MEM_PAGE_ENTRY_SIZE * t + MEM_PAGE_ENTRY_SIZE + MEM_PAGE_SIZE - 1) / MEM_PAGE_SIZE;
  int64_t s = size + kSlack + MEM_PAGE_SIZE * (t + u);
  if (s < policy.minRegionSize) s = policy.minRegionSize;
  if (policy.regionShare > 0) {
    // A share of the heap, in whole pages, no larger than a region can use, nor than the room left.
    constexpr int64_t kLargestRegionBlock = static_cast<int64_t>(MEM_MAX_REGION_PAGES) * MEM_PAGE_SIZE;
    int64_t share = (g_mem.total / policy.regionShare) & ~static_cast<int64_t>(MEM_PAGE_SIZE - 1);
    if (share > kLargestRegionBlock) share = kLargestRegionBlock;
    if (policy.limit > 0 && share > policy.limit - g_mem.total) share = policy.limit - g_mem.total;
    if (share > s) s = share;
  }
  // A block too small to lay out as a region would only be refused after it was obtained.
  constexpr int64_t kSmallestRegionBlock = static_cast<int64_t>(MEM_MIN_REGION_PAGES + 3) * MEM_PAGE_SIZE;
  if (s < kSmallestRegionBlock) s = kSmallestRegionBlock;
  if (s > INT32_MAX) return nullptr;
  if (g_mem.sysOps.alloc == nullptr || g_mem.sysOps.free == nullptr) return nullptr;
  if (policy.limit > 0 && g_mem.total + s > policy.limit) return nullptr;
  void* block = g_mem.sysOps.alloc(static_cast<int32_t>(s));
  if (block == nullptr) return nullptr;
  HeapRegion* r = Mem_AddRegion(static_cast<char*>(block), static_cast<int32_t>(s), 0, 1);
  if (r == nullptr) g_mem.sysOps.free(block);
  return r;
}

void Mem_Compact() {
  Mem_CompactAll();
  Mem_ReleaseEmptyRegions();
}

void Mem_GetFreeStats(int32_t* totalFree, int32_t* largestFreeRun) {
  int64_t total = 0;
  int32_t largest = 0;
  HeapRegion* pr = Primary();
  if (Mem_IsLive(pr)) {
    HeapRegion* r = pr;
    do {
      PageEntry* pt = r->pageTable;
      for (int32_t s = static_cast<int32_t>(pt[-1].link); s != -1; s = static_cast<int32_t>(pt[s].link)) {
        total += static_cast<int64_t>(pt[s].count) * MEM_PAGE_SIZE;
        if (pt[s].count > largest) largest = pt[s].count;
      }
      for (int32_t k = MEM_CLASS_MIN; k <= MEM_CLASS_MAX; ++k)
        if (r->classHead[k] >= 0)
          total += static_cast<int64_t>(pt[r->classHead[k]].count) * (Mem_ClassSlotSize(k) - MEM_SLOT_HEADER);
      r = Mem_RingNext(r);
    } while (r != pr);
  }
  if (totalFree != nullptr) *totalFree = static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total);
  if (largestFreeRun != nullptr) *largestFreeRun = largest;
}

int64_t Mem_ReleaseFreePages(int32_t minPages) {
  if (g_mem.pageRelease == nullptr) return 0;
  int64_t released = 0;
  HeapRegion* pr = Primary();
  if (!Mem_IsLive(pr)) return 0;
  HeapRegion* r = pr;
  do {
    PageEntry* pt = r->pageTable;
    for (int32_t s = static_cast<int32_t>(pt[-1].link); s != -1; s = static_cast<int32_t>(pt[s].link)) {
      if (pt[s].count < minPages) continue;
      const int32_t bytes = pt[s].count * MEM_PAGE_SIZE;
      g_mem.pageRelease(r->firstPage + (static_cast<intptr_t>(s) << MEM_PAGE_SHIFT), bytes);
      released += bytes;
    }
    r = Mem_RingNext(r);
  } while (r != pr);
  return released;
}

int64_t Mem_GetHeapTotal() { return g_mem.total; }
int64_t Mem_GetBytesAsked() { return g_mem.bytesAsked; }

// ---- Invariant checker ---------------------------------------------------------------------------

namespace {

char g_reason[200];

int32_t Fail(const char** reason, const char* fmt, long a = 0, long b = 0, long c = 0) {
  snprintf(g_reason, sizeof(g_reason), fmt, a, b, c);
  if (reason != nullptr) *reason = g_reason;
  return 0;
}

// The page sets (after the class lists were checked): exactly the class pages, and those of them
// with a free slot; a word of pages that holds a page of a class is marked for the class.
int32_t CheckPageSets(HeapRegion* r, int32_t ri, const char** reason) {
  const PageEntry* pt = r->pageTable;
  const int32_t N = r->pageCount, words = Mem_PageSetWords(N), classWords = Mem_PageSetClassWords(N);
  int64_t members[2] = {0, 0};
  for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k) {
    uint64_t marks[2][MEM_PAGE_SET_MAX_CLASS_WORDS] = {};
    for (int32_t p = r->classHead[k]; p != -1; p = static_cast<int32_t>(pt[p].link))
      for (int32_t set = 0; set < 2; ++set) {
        const MemPageSet& s = set == 0 ? r->classPages : r->roomPages;
        const bool in = ((s.pages[p >> 6] >> (p & 63)) & 1) != 0;
        if (in != (set == 0 || pt[p].count > 0))
          return Fail(reason, "region %ld: page %ld in page set %ld", ri, p, set);
        if (in) {
          ++members[set];
          marks[set][p >> 12] |= uint64_t{1} << ((p >> 6) & 63);
        }
      }
    for (int32_t set = 0; set < 2; ++set)
      for (int32_t i = 0; i < classWords; ++i)
        if ((marks[set][i] & ~(set == 0 ? r->classPages : r->roomPages).words[k * classWords + i]) != 0)
          return Fail(reason, "region %ld: class %ld marks of page set %ld", ri, k, set);
  }
  for (int32_t set = 0; set < 2; ++set) {
    const MemPageSet& s = set == 0 ? r->classPages : r->roomPages;
    for (int32_t w = 0; w < words; ++w) members[set] -= __builtin_popcountll(s.pages[w]);
    if (members[set] != 0) return Fail(reason, "region %ld: page set %ld holds other pages", ri, set);
  }
  return 1;
}

int32_t CheckRegion(HeapRegion* r, int32_t ri, const char** reason) {
  PageEntry* pt = r->pageTable;
  const int32_t N = r->pageCount;
  const int32_t P = Mem_PageTablePages(N);
  if (N < MEM_MIN_REGION_PAGES || N > MEM_MAX_REGION_PAGES) return Fail(reason, "region %ld: page count %ld", ri, N);
  if (r->endPage - r->firstPage != static_cast<intptr_t>(N) * MEM_PAGE_SIZE)
    return Fail(reason, "region %ld: page bounds", ri);
  if (pt[-1].kind != MEM_PAGE_FREE || pt[-1].count != 0) return Fail(reason, "region %ld: sentinel", ri);
  if (pt[0].kind != MEM_PAGE_LARGE || pt[0].count != P || pt[0].lockCount != 1)
    return Fail(reason, "region %ld: page-table run", ri);

  // Free runs: ascending, doubly linked through the sentinel, never adjacent.
  int32_t freePages = 0, prev = -1, runs = 0;
  for (int32_t s = static_cast<int32_t>(pt[-1].link); s != -1; s = static_cast<int32_t>(pt[s].link)) {
    if (++runs > N) return Fail(reason, "region %ld: free-run cycle", ri);
    if (s < P || s >= N) return Fail(reason, "region %ld: free run %ld out of range", ri, s);
    if (pt[s].kind != MEM_PAGE_FREE || pt[s].count < 1 || s + pt[s].count > N)
      return Fail(reason, "region %ld: free run %ld entry", ri, s);
    if (pt[s].backLink != prev) return Fail(reason, "region %ld: back link of run %ld", ri, s);
    if (prev != -1 && s <= prev + pt[prev].count)
      return Fail(reason, "region %ld: free run %ld overlaps or touches run %ld", ri, s, prev);
    freePages += pt[s].count;
    prev = s;
  }
  if (pt[-1].backLink != prev) return Fail(reason, "region %ld: sentinel back link", ri);
  if (freePages != r->freePages) return Fail(reason, "region %ld: free pages %ld, counted %ld", ri, r->freePages, freePages);

  // Walk every page in address order; count class pages per class.
  int32_t classPages[MEM_CLASS_COUNT] = {};
  int32_t freeSlots[MEM_CLASS_COUNT] = {};
  int32_t nextRun = static_cast<int32_t>(pt[-1].link);
  for (int32_t p = 0; p < N;) {
    if (p == nextRun) {
      p += pt[p].count;
      nextRun = static_cast<int32_t>(pt[nextRun].link);
      continue;
    }
    PageEntry& e = pt[p];
    if (e.kind >= MEM_CLASS_MIN && e.kind <= MEM_CLASS_MAX) {
      const int32_t k = e.kind, size = Mem_ClassSlotSize(k), slots = Mem_ClassSlotsPerPage(k);
      const int32_t pages = Mem_ClassPages(k);
      // A group's pages all carry its class and name its first page, and lie before the next free run.
      if (p + pages > N || (nextRun != -1 && p + pages > nextRun))
        return Fail(reason, "region %ld: class page %ld runs past its region or into a free run", ri, p);
      for (int32_t g = 0; g < pages; ++g)
        if (pt[p + g].kind != k || (pages > 1 && pt[p + g].backLink != p))
          return Fail(reason, "region %ld: page %ld of the class page at %ld", ri, p + g, p);
      ++classPages[k];
      freeSlots[k] += e.count;
      int32_t fresh = 0;
      if (e.carve.bump >= 0) {
        if (e.carve.bump % size != 0 || e.carve.bump >= slots * size || e.carve.bump == 0)
          return Fail(reason, "region %ld: page %ld bump offset", ri, p);
        fresh = slots - e.carve.bump / size;
      }
      const int32_t limit = e.carve.bump >= 0 ? e.carve.bump : slots * size;
      int32_t freed = 0;
      for (int32_t off = e.carve.freeHead; off != -1;
           off = *reinterpret_cast<int16_t*>(r->firstPage + static_cast<intptr_t>(p) * MEM_PAGE_SIZE + off)) {
        if (off < 0 || off % size != 0 || off >= limit || ++freed > slots)
          return Fail(reason, "region %ld: page %ld free list", ri, p);
      }
      if (e.count != fresh + freed || e.count < 0 || e.count >= slots)
        return Fail(reason, "region %ld: page %ld free count %ld", ri, p, e.count);
      p += pages;
    } else if (e.kind == MEM_PAGE_LARGE) {
      const int32_t c = e.count;
      if (c < 1 || p + c > N || (nextRun != -1 && p + c > nextRun))
        return Fail(reason, "region %ld: page run at %ld, count %ld", ri, p, c);
      PageEntry& last = pt[p + c - 1];
      if (last.kind != MEM_PAGE_LARGE || last.count != c || (c > 1) != (last.backLink == MEM_RUN_LAST_PAGE) ||
          e.backLink == MEM_RUN_LAST_PAGE)
        return Fail(reason, "region %ld: last entry of run %ld", ri, p);
      if (e.lockCount < 0) return Fail(reason, "region %ld: run %ld lock count %ld", ri, p, e.lockCount);
      if (e.link != 0) {
        MemMasterSlot* owner = reinterpret_cast<MemMasterSlot*>(e.link);
        if (Mem_RegionOf(owner) == nullptr || owner->block != r->firstPage + static_cast<intptr_t>(p) * MEM_PAGE_SIZE)
          return Fail(reason, "region %ld: run %ld owner link", ri, p);
      } else if (e.lockCount < 1) {
        return Fail(reason, "region %ld: unowned run %ld is unlocked", ri, p);
      }
      p += c;
    } else {
      return Fail(reason, "region %ld: page %ld kind %ld", ri, p, e.kind);
    }
  }

  // Class lists: pages of their class, descending; every page with room lies at or below the hint.
  for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k) {
    int32_t n = 0, last = N, hintSeen = r->classHint[k] == -1;
    for (int32_t p = r->classHead[k]; p != -1; p = static_cast<int32_t>(pt[p].link)) {
      if (p >= last || p < P || pt[p].kind != k || ++n > N) return Fail(reason, "region %ld: class %ld list", ri, k);
      if (p == r->classHint[k]) hintSeen = 1;
      if (p > r->classHint[k] && pt[p].count > 0)
        return Fail(reason, "region %ld: class %ld page %ld with room above the hint", ri, k, p);
      last = p;
    }
    if (n != classPages[k] || !hintSeen) return Fail(reason, "region %ld: class %ld pages or hint", ri, k);
    if (freeSlots[k] != r->classFreeSlots[k])
      return Fail(reason, "region %ld: class %ld records %ld free slots", ri, k, r->classFreeSlots[k]);
  }
  return CheckPageSets(r, ri, reason);
}

}  // namespace

int32_t Mem_CheckHeap(const char** reason) {
  HeapRegion* pr = Primary();
  if (!Mem_IsLive(pr)) {
    if (g_mem.total != 0) return Fail(reason, "no heap, but a heap total of %ld", static_cast<long>(g_mem.total));
    return 1;
  }
  int64_t total = 0;
  int32_t ri = 0;
  HeapRegion* r = pr;
  do {
    if (r->next->prev != r || r->prev->next != r) return Fail(reason, "region %ld: ring links", ri);
    if (static_cast<int64_t>(r->number) >= g_mem.regionNumberEnd || g_mem.regionByNumber[r->number] != r ||
        (r == pr) != (r->number == 0))
      return Fail(reason, "region %ld: number %ld", ri, r->number);
    if (!CheckRegion(r, ri, reason)) return 0;
    total += r->blockSize;
    r = r->next;
    if (++ri > 10000) return Fail(reason, "ring cycle");
  } while (r != pr);
  if (total != g_mem.total) return Fail(reason, "heap total %ld, regions sum to %ld", static_cast<long>(g_mem.total),
                                        static_cast<long>(total));
  // The region numbers in use are exactly the ring's (each checked above to name its region).
  int32_t numbered = 0;
  for (int32_t n = 0; n < g_mem.regionNumberEnd; ++n) numbered += g_mem.regionByNumber[n] != nullptr ? 1 : 0;
  if (numbered != ri || g_mem.regionByNumber[g_mem.regionNumberEnd - 1] == nullptr)
    return Fail(reason, "%ld region numbers in use for %ld regions", numbered, ri);

  // Master pages: locked one-page runs of any region, linked both ways in rising rank order, free
  // counts matching their slots, and the rank table and room bits naming exactly them and those of
  // them with room.
  int32_t pages = 0, lastRank = -1, hintSeen = 0, roomPages = 0;
  MemMasterPage* prevPage = nullptr;
  for (MemMasterPage* mp = pr->masterHead; mp != nullptr;) {
    HeapRegion* mr = Mem_RegionOf(mp);
    if (mr == nullptr) return Fail(reason, "master page %ld outside the heap", pages);
    const int32_t pi = static_cast<int32_t>((reinterpret_cast<char*>(mp) - mr->firstPage) >> MEM_PAGE_SHIFT);
    PageEntry& e = mr->pageTable[pi];
    if (mp->rank <= lastRank || mp->rank >= MEM_MASTER_RANKS || e.kind != MEM_PAGE_LARGE || e.count != 1 ||
        e.lockCount != 1 || e.link != 0 || ++pages > MEM_MASTER_RANKS)
      return Fail(reason, "master page %ld (rank %ld)", pages, mp->rank);
    if (g_mem.masterByRank[mp->rank] != mp) return Fail(reason, "master page rank %ld: rank table", mp->rank);
    if (mp->prev != prevPage) return Fail(reason, "master page rank %ld: back link", mp->rank);
    if (pages <= MEM_PERMANENT_MASTER_PAGES && mp->rank != pages - 1)
      return Fail(reason, "permanent master page %ld has rank %ld", pages - 1, mp->rank);
    prevPage = mp;
    if (mp == pr->masterHintPage) hintSeen = 1;
    if (mp->freeCount > 0 && mp->rank < pr->masterHintPage->rank)
      return Fail(reason, "master page rank %ld has room before the hint", mp->rank);
    MemMasterSlot* slots = Mem_MasterSlots(mp);
    int32_t freeSlots = 0;
    for (int32_t i = 0; i < MEM_MASTER_SLOTS_PER_PAGE; ++i) {
      MemMasterSlot& s = slots[i];
      if (Mem_IsMasterSlotFree(&s)) {
        if (s.block != nullptr) return Fail(reason, "master page %ld slot %ld: free slot with a block", pi, i);
        ++freeSlots;
        continue;
      }
      if (s.block == nullptr) continue;  // being filled
      HeapRegion* br = Mem_RegionOf(s.block);
      if (br == nullptr) return Fail(reason, "master page %ld slot %ld: block outside the heap", pi, i);
      const char* b = static_cast<const char*>(s.block);
      const int32_t bp = static_cast<int32_t>((b - br->firstPage) >> MEM_PAGE_SHIFT);
      PageEntry& be = br->pageTable[bp];
      if (be.kind == MEM_PAGE_LARGE) {
        if (b != br->firstPage + static_cast<intptr_t>(bp) * MEM_PAGE_SIZE ||
            be.link != reinterpret_cast<intptr_t>(&s))
          return Fail(reason, "master page %ld slot %ld: page block owner", pi, i);
      } else if (be.kind >= MEM_CLASS_MIN && be.kind <= MEM_CLASS_MAX) {
        if (!Mem_IsBlockAddress(br, b))
          return Fail(reason, "master page %ld slot %ld: misplaced small block", pi, i);
        const uint32_t number = reinterpret_cast<const MemSlotHeader*>(b - MEM_SLOT_HEADER)->region;
        if (static_cast<int64_t>(number) >= g_mem.regionNumberEnd || g_mem.regionByNumber[number] != br)
          return Fail(reason, "master page %ld slot %ld: slot header names another region", pi, i);
      } else {
        return Fail(reason, "master page %ld slot %ld: block in a free page", pi, i);
      }
    }
    for (int32_t i = 0; i < 64 * MEM_MASTER_FREE_BIT_WORDS; ++i) {
      const bool marked = ((mp->freeBits[i >> 6] >> (i & 63)) & 1) != 0;
      if (marked && i >= MEM_MASTER_SLOTS_PER_PAGE) return Fail(reason, "master page %ld: free bit of slot %ld", pi, i);
    }
    if (mp->freeCount != freeSlots * MEM_MASTER_SLOT_WORDS)
      return Fail(reason, "master page %ld: free count %ld for %ld free slots", pi, mp->freeCount, freeSlots);
    const uint64_t bit = uint64_t{1} << (mp->rank & 63);
    if (((g_mem.masterRoom[mp->rank >> 6] & bit) != 0) != (mp->freeCount > 0))
      return Fail(reason, "master page rank %ld: room bit", mp->rank);
    roomPages += mp->freeCount > 0 ? 1 : 0;
    lastRank = mp->rank;
    mp = Mem_NextMasterPage(mp);
  }
  int32_t roomBits = 0;
  for (int32_t w = 0; w < MEM_MASTER_RANK_WORDS; ++w) roomBits += __builtin_popcountll(g_mem.masterRoom[w]);
  if (roomBits != roomPages) return Fail(reason, "%ld room bits for %ld master pages with room", roomBits, roomPages);
  if (prevPage != g_mem.masterTail || pages != g_mem.masterPageCount || lastRank >= g_mem.masterNextRank)
    return Fail(reason, "master list: tail, count %ld or next rank %ld", pages, g_mem.masterNextRank);
  if (pages < MEM_PERMANENT_MASTER_PAGES || !hintSeen) return Fail(reason, "master list: %ld pages, hint seen %ld", pages, hintSeen);

  // Every region's movable block counts match the blocks its master slots name; the extra regions'
  // totals and the count of empty owned regions match the regions.
  int32_t extra[MEM_CLASS_COUNT] = {};
  int32_t empty = 0;
  for (r = pr->next; r != pr; r = r->next) {
    for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k) extra[k] += r->movableBlocks[k];
    if (r->owned && r->freePages == r->initialFreePages) ++empty;
  }
  for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k)
    if (extra[k] != g_mem.extraMovable[k])
      return Fail(reason, "extra regions hold %ld movable blocks of kind %ld, recorded %ld", extra[k], k, g_mem.extraMovable[k]);
  if (empty != g_mem.emptyRegions) return Fail(reason, "%ld empty regions, recorded %ld", empty, g_mem.emptyRegions);
  // Extra regions in ring order carry rising ordinals; for each kind every one before the start of
  // the search for room has none, and the start is a region of the ring.
  for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k) {
    int32_t last = 0;
    bool startSeen = g_mem.roomRegion[k] == nullptr;
    for (r = Mem_RingNext(pr); r != pr; r = Mem_RingNext(r)) {
      if (r->ordinal <= last || r->ordinal > g_mem.lastOrdinal) return Fail(reason, "region ordinal %ld after %ld", r->ordinal, last);
      last = r->ordinal;
      if (r == g_mem.roomRegion[k]) {
        startSeen = true;
        if (g_mem.roomFrom[k] != r->ordinal) return Fail(reason, "kind %ld: room start %ld", k, g_mem.roomFrom[k]);
      }
      if (r->ordinal < g_mem.roomFrom[k] &&
          (r->freePages != 0 || (k != MEM_PAGE_LARGE && r->classFreeSlots[k] != 0)))
        return Fail(reason, "kind %ld: region %ld has room before the room start", k, r->ordinal);
    }
    if (!startSeen || (g_mem.roomRegion[k] == nullptr) != (g_mem.roomFrom[k] == INT32_MAX))
      return Fail(reason, "kind %ld: room start outside the ring", k);
  }
  ri = 0;
  r = pr;
  do {
    int32_t counted[MEM_CLASS_COUNT] = {};
    int32_t first[MEM_CLASS_COUNT];
    for (int32_t& f : first) f = INT32_MAX;
    Mem_ForEachMasterSlot([&](MemMasterSlot* s) {
      if (!Mem_HoldsAddress(r, s->block)) return;
      const int32_t k = Mem_BlockKind(r, s->block);
      ++counted[k];
      if (first[k] == INT32_MAX) first[k] = Mem_MasterKey(s);
    });
    for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k) {
      if (counted[k] != r->movableBlocks[k])
        return Fail(reason, "region %ld: kind %ld records %ld movable blocks", ri, k, r->movableBlocks[k]);
      if (first[k] < r->movableFrom[k])
        return Fail(reason, "region %ld: a movable block of kind %ld lies before position %ld", ri, k, r->movableFrom[k]);
    }
    r = r->next;
    ++ri;
  } while (r != pr);
  if (reason != nullptr) *reason = "";
  return 1;
}

int32_t Rec_GetCountByHandle(MemHandle handle) {
  return static_cast<int32_t>(static_cast<const intptr_t*>(handle->block)[5]);
}

intptr_t Req_GetHandleWord6(MemHandle handle) { return static_cast<const intptr_t*>(handle->block)[6]; }

void Ldr_FreeIfSet(void* address) {
  if (address != nullptr) Mem_Free(address);
}
