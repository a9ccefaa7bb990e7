#include "foundation/heap/heap_region.h"

#include "foundation/text/str_prim.h"

MemHeapState g_mem;

namespace {

constexpr int32_t kSentinel = -1;

inline PageEntry& E(HeapRegion* r, int32_t i) { return r->pageTable[i]; }
inline char* PageAddr(HeapRegion* r, int32_t i) { return r->firstPage + (static_cast<intptr_t>(i) << MEM_PAGE_SHIFT); }
inline int32_t PageIndex(HeapRegion* r, const void* a) {
  return static_cast<int32_t>((static_cast<const char*>(a) - r->firstPage) >> MEM_PAGE_SHIFT);
}
inline int32_t RunEnd(HeapRegion* r, int32_t s) { return s + E(r, s).count; }
inline int32_t Next(HeapRegion* r, int32_t i) { return static_cast<int32_t>(E(r, i).link); }
inline int32_t SlotsPerPage(int32_t k) { return Mem_ClassSlotsPerPage(k); }
inline MemMasterSlot* MasterSlots(MemMasterPage* p) { return Mem_MasterSlots(p); }
inline size_t PagesBytes(int32_t pages) { return static_cast<size_t>(pages) << MEM_PAGE_SHIFT; }

// Moves bytes between blocks whose ranges may be marked unaddressable for the address sanitizer
// (a source that was just freed, a destination that was just taken); the caller marks them after.
void MoveBytes(void* to, void* from, size_t n) {
  HEAP_UNPOISON(from, n);
  HEAP_UNPOISON(to, n);
  Str_MemMove(to, from, static_cast<int32_t>(n));
}

// An owned extra region that holds nothing is counted in g_mem.emptyRegions; these bracket every
// change of a region's free page count.
inline bool IsEmptyOwned(const HeapRegion* r) { return r->owned && r->freePages == r->initialFreePages; }
inline void AddFreePages(HeapRegion* r, int32_t delta) {
  g_mem.emptyRegions -= IsEmptyOwned(r) ? 1 : 0;
  // A region that had no free page may now have room for every kind.
  if (r->freePages == 0 && delta > 0)
    for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k) Mem_NoteRoom(r, k);
  r->freePages += delta;
  g_mem.emptyRegions += IsEmptyOwned(r) ? 1 : 0;
}

void ResetRoom() {
  for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k) {
    g_mem.roomRegion[k] = nullptr;
    g_mem.roomFrom[k] = INT32_MAX;
  }
}

// Makes the region after r in ring order the start of the search for room of the kind.
void StartRoomAfter(HeapRegion* r, int32_t kind) {
  HeapRegion* next = Mem_RingNext(r);
  g_mem.roomRegion[kind] = next == &g_mem.primary ? nullptr : next;
  g_mem.roomFrom[kind] = next == &g_mem.primary ? INT32_MAX : next->ordinal;
}

}  // namespace

// The backLink of every page entry of a page run after its first: the last entry otherwise looks like
// a run's first one, and interior entries keep whatever an earlier use left (a first entry's backLink
// is 0). Mem_Free and Mem_Realloc refuse such addresses.
extern const int32_t MEM_RUN_LAST_PAGE = -2;

namespace {

void SetLarge(HeapRegion* r, int32_t first, int32_t pages, int32_t lock, intptr_t link) {
  PageEntry& f = E(r, first);
  f.kind = MEM_PAGE_LARGE;
  f.count = static_cast<int16_t>(pages);
  f.lockCount = lock;
  f.link = link;
  f.backLink = 0;
  if (first + pages - 1 > r->ownedTop) r->ownedTop = first + pages - 1;
  // Every later page is marked, so that no address inside the run passes for a block.
  for (int32_t p = first + 1; p < first + pages; p++) E(r, p).backLink = MEM_RUN_LAST_PAGE;
  if (pages > 1) {
    PageEntry& l = E(r, first + pages - 1);
    l.kind = MEM_PAGE_LARGE;
    l.count = static_cast<int16_t>(pages);
  }
}

// Free-run list: doubly linked through the sentinel (index -1), ascending page order.
void LinkRunAfter(HeapRegion* r, int32_t prev, int32_t run) {
  int32_t next = Next(r, prev);
  E(r, run).link = next;
  E(r, run).backLink = prev;
  E(r, prev).link = run;
  E(r, next).backLink = run;
}

void UnlinkRun(HeapRegion* r, int32_t run) {
  int32_t prev = E(r, run).backLink, next = Next(r, run);
  E(r, prev).link = next;
  E(r, next).backLink = prev;
}

void ReplaceRun(HeapRegion* r, int32_t run, int32_t with) {
  int32_t prev = E(r, run).backLink, next = Next(r, run);
  E(r, with).link = next;
  E(r, with).backLink = prev;
  E(r, prev).link = with;
  E(r, next).backLink = with;
}

void MakeFreeRun(HeapRegion* r, int32_t run, int32_t pages) {
  PageEntry& e = E(r, run);
  e.kind = MEM_PAGE_FREE;
  e.count = static_cast<int16_t>(pages);
  e.run.scratch = 0;
  e.run.unused = 0;
}

// The first free run at or after page q, which starts a run (any kind), found by stepping over the
// runs that follow in the page table (a run's first entry gives its kind and length; a class page is
// one page): kSentinel when the region ends first, kProbeGaveUp after kProbeRuns runs without one.
constexpr int32_t kProbeRuns = 32;
constexpr int32_t kProbeGaveUp = -2;
inline int32_t FreeRunFrom(HeapRegion* r, int32_t q) {
  for (int32_t steps = 0; steps < kProbeRuns; steps++) {
    if (q >= r->pageCount) return kSentinel;
    const PageEntry& e = E(r, q);
    if (e.kind == MEM_PAGE_FREE) return q;
    q += e.kind == MEM_PAGE_LARGE ? e.count : 1;
  }
  return kProbeGaveUp;
}

// Returns the page run starting at page to the free runs, merging it with free neighbours.
void FreeRun(HeapRegion* r, int32_t page) {
  int32_t count = E(r, page).count;
  AddFreePages(r, count);
  // The highest free run below the block: the one before the first free run above it, which the
  // page table most often shows a few runs on; else searched from the nearer end of the list.
  int32_t prev;
  const int32_t above = FreeRunFrom(r, page + count);
  if (above != kProbeGaveUp) {
    prev = E(r, above).backLink;
  } else if (page < r->pageCount / 2) {
    prev = kSentinel;
    for (int32_t s = Next(r, kSentinel); s != kSentinel && s < page; s = Next(r, s)) prev = s;
  } else {
    prev = E(r, kSentinel).backLink;
    while (prev != kSentinel && prev > page) prev = E(r, prev).backLink;
  }
  int32_t cur;
  if (prev != kSentinel && RunEnd(r, prev) == page) {
    E(r, prev).count = static_cast<int16_t>(E(r, prev).count + count);
    cur = prev;
  } else {
    MakeFreeRun(r, page, count);
    LinkRunAfter(r, prev, page);
    cur = page;
  }
  int32_t next = Next(r, cur);
  if (next != kSentinel && RunEnd(r, cur) == next) {
    E(r, cur).count = static_cast<int16_t>(E(r, cur).count + E(r, next).count);
    UnlinkRun(r, next);
  }
  HEAP_POISON(PageAddr(r, page), PagesBytes(count));
}

// Takes a run of pages; returns its first page index or -1. Never compacts.
int32_t TakePages(HeapRegion* r, int32_t pages, bool fromTop) {
  int32_t run = kSentinel;
  if (fromTop) {
    for (int32_t s = E(r, kSentinel).backLink; s != kSentinel; s = E(r, s).backLink)
      if (E(r, s).count >= pages) {
        run = s;
        break;
      }
  } else {
    for (int32_t s = Next(r, kSentinel); s != kSentinel; s = Next(r, s))
      if (E(r, s).count >= pages) {
        run = s;
        break;
      }
  }
  if (run == kSentinel) return -1;
  int32_t have = E(r, run).count;
  int32_t first;
  if (have == pages) {
    UnlinkRun(r, run);
    first = run;
  } else if (fromTop) {
    E(r, run).count = static_cast<int16_t>(have - pages);
    first = run + have - pages;
  } else {
    int32_t rest = run + pages;
    MakeFreeRun(r, rest, have - pages);
    ReplaceRun(r, run, rest);
    first = run;
  }
  SetLarge(r, first, pages, 0, 0);
  AddFreePages(r, -pages);
  HEAP_UNPOISON(PageAddr(r, first), PagesBytes(pages));
  return first;
}

int32_t AllocPages(HeapRegion* r, int32_t pages, int32_t flags) {
  if (r->freePages < pages) return -1;
  bool fromTop = (flags & MEM_ALLOC_FROM_TOP) != 0;
  int32_t first = TakePages(r, pages, fromTop);
  if (first < 0 && (flags & MEM_ALLOC_NO_COMPACT) == 0) {
    Mem_CompactAll();
    first = TakePages(r, pages, fromTop);
  }
  return first;
}

// ---- Page sets (see MemPageSet) ---------------------------------------------------------------

inline uint64_t* ClassWords(HeapRegion* r, const MemPageSet& s, int32_t k) {
  return s.words + static_cast<intptr_t>(k) * Mem_PageSetClassWords(r->pageCount);
}

// Takes page p out of the set. Its word keeps its mark for the class: a search that finds no page
// of the class in a marked word clears the mark then.
inline void SetRemove(const MemPageSet& s, int32_t p) { s.pages[p >> 6] &= ~(uint64_t{1} << (p & 63)); }

// The highest page of class k in the set at or below page p, or -1.
int32_t SetAtOrBelow(HeapRegion* r, const MemPageSet& s, int32_t k, int32_t p) {
  if (p < 0) return -1;
  uint64_t* classWords = ClassWords(r, s, k);
  int32_t w = p >> 6;
  uint64_t bits = s.pages[w] & (~uint64_t{0} >> (63 - (p & 63)));
  bool whole = false;  // bits holds all of word w
  for (;;) {
    while (bits != 0) {
      const int32_t b = 63 - __builtin_clzll(bits);
      if (E(r, (w << 6) + b).kind == k) return (w << 6) + b;
      bits &= ~(uint64_t{1} << b);
    }
    if (whole) classWords[w >> 6] &= ~(uint64_t{1} << (w & 63));
    // The next lower word marked for the class.
    int32_t cw = w >> 6;
    uint64_t marks = classWords[cw] & ((uint64_t{1} << (w & 63)) - 1);
    while (marks == 0) {
      if (--cw < 0) return -1;
      marks = classWords[cw];
    }
    w = (cw << 6) + 63 - __builtin_clzll(marks);
    bits = s.pages[w];
    whole = true;
  }
}

// The lowest page of class k in the set above page p, or -1.
int32_t SetAbove(HeapRegion* r, const MemPageSet& s, int32_t k, int32_t p) {
  uint64_t* classWords = ClassWords(r, s, k);
  const int32_t classWordCount = Mem_PageSetClassWords(r->pageCount);
  int32_t w = p >> 6;
  uint64_t bits = (p & 63) == 63 ? 0 : s.pages[w] & (~uint64_t{0} << ((p & 63) + 1));
  bool whole = false;  // bits holds all of word w
  for (;;) {
    for (; bits != 0; bits &= bits - 1) {
      const int32_t q = (w << 6) + __builtin_ctzll(bits);
      if (E(r, q).kind == k) return q;
    }
    if (whole) classWords[w >> 6] &= ~(uint64_t{1} << (w & 63));
    // The next higher word marked for the class.
    int32_t cw = w >> 6;
    uint64_t marks = (w & 63) == 63 ? 0 : classWords[cw] & (~uint64_t{0} << ((w & 63) + 1));
    while (marks == 0) {
      if (++cw >= classWordCount) return -1;
      marks = classWords[cw];
    }
    w = (cw << 6) + __builtin_ctzll(marks);
    bits = s.pages[w];
    whole = true;
  }
}

void* AllocSlot(HeapRegion* r, int32_t k, int32_t flags) {
  // The count of free slots tells at once when no page of the class has room; else the highest page
  // with room at or below the hint (the class list's order) has one.
  if (r->classFreeSlots[k] > 0) {
    const int32_t p = SetAtOrBelow(r, r->roomPages, k, r->classHint[k]);
    if (p >= 0)
      if (void* block = Mem_TakeSlotInPage(r, p, k, 0)) return block;
  }
  // No page of the class has room: carve a new class page taken from the top. A one-page class page
  // fits any free run, so compaction can only help it when there is no free page at all; a group
  // class's pages are a run, which is taken only without compaction.
  const int32_t pages = Mem_ClassPages(k);
  const int32_t pageFlags = pages == 1 ? (flags & ~MEM_ALLOC_NO_COMPACT) | MEM_ALLOC_FROM_TOP : flags | MEM_ALLOC_FROM_TOP;
  int32_t p = AllocPages(r, pages, pageFlags);
  if (p < 0) return nullptr;
  // The class list runs down the region: the new page follows the lowest class page above it.
  if (const int32_t q = SetAbove(r, r->classPages, k, p); q < 0) {
    E(r, p).link = r->classHead[k];
    r->classHead[k] = p;
  } else {
    E(r, p).link = E(r, q).link;
    E(r, q).link = p;
  }
  const int32_t slotSize = Mem_ClassSlotSize(k);
  PageEntry& e = E(r, p);
  e.kind = static_cast<int16_t>(k);
  e.count = static_cast<int16_t>(SlotsPerPage(k) - 1);
  r->classFreeSlots[k] += SlotsPerPage(k) - 1;
  e.carve.bump = static_cast<int16_t>(2 * slotSize > Mem_ClassPageBytes(k) ? -1 : slotSize);
  e.carve.freeHead = -1;
  // Every page of a group names the group's first page, whose entry holds the group's state.
  for (int32_t g = 0; g < pages; ++g) {
    E(r, p + g).kind = static_cast<int16_t>(k);
    E(r, p + g).backLink = p;
  }
  Mem_PageSetAdd(r, r->classPages, p, k);
  Mem_PageSetAdd(r, r->roomPages, p, k);
  r->classHint[k] = p;
  char* slot = PageAddr(r, p);
  HEAP_POISON(slot + slotSize, Mem_ClassPageBytes(k) - slotSize);
  Mem_InitSlotHeader(r, slot, 0);
  return slot + MEM_SLOT_HEADER;
}

// Takes class page p, which has room, out of its class list and the page sets.
void UnlinkClassPage(HeapRegion* r, int32_t k, int32_t p) {
  if (const int32_t q = SetAbove(r, r->classPages, k, p); q < 0)
    r->classHead[k] = Next(r, p);
  else
    E(r, q).link = E(r, p).link;
  SetRemove(r->classPages, p);
  SetRemove(r->roomPages, p);
}

// The free run that contains page p, or -1.
int32_t RunContaining(HeapRegion* r, int32_t p) {
  for (int32_t s = Next(r, kSentinel); s != kSentinel && s <= p; s = Next(r, s))
    if (p < RunEnd(r, s)) return s;
  return -1;
}

}  // namespace

void* Mem_TakeLastSlot(HeapRegion* r, int32_t p, int32_t k, int32_t lock) {
  void* block = Mem_TakeSlot(r, p, k, lock);
  SetRemove(r->roomPages, p);
  return block;
}

void Mem_PutSlotBackOnFullPage(HeapRegion* r, intptr_t i, int32_t k, char* slot) {
  Mem_PutSlotBack(r, i, k, slot);
  Mem_PageSetAdd(r, r->roomPages, static_cast<int32_t>(i), k);
}

// ---- Region layout and ring --------------------------------------------------------------------

int32_t Mem_InitRegion(HeapRegion* region, char* base, int32_t usableLength, int32_t primary, int32_t blockSize) {
  (void)primary;
  uintptr_t b = reinterpret_cast<uintptr_t>(base);
  uintptr_t first = (b + MEM_PAGE_SIZE - 1) & ~static_cast<uintptr_t>(MEM_PAGE_SIZE - 1);
  uintptr_t end = (b + static_cast<uintptr_t>(usableLength)) & ~static_cast<uintptr_t>(MEM_PAGE_SIZE - 1);
  if (usableLength <= 0 || end <= first) return 0;
  uintptr_t n = (end - first) >> MEM_PAGE_SHIFT;
  if (n < static_cast<uintptr_t>(MEM_MIN_REGION_PAGES)) return 0;
  // Page counts are 16-bit: a larger block is used only up to the largest page count.
  if (n > static_cast<uintptr_t>(MEM_MAX_REGION_PAGES)) {
    n = MEM_MAX_REGION_PAGES;
    end = first + (n << MEM_PAGE_SHIFT);
  }
  const int32_t N = static_cast<int32_t>(n);
  Str_MemSet(region, 0, sizeof(HeapRegion));
  region->base = base;
  region->blockSize = blockSize;
  region->firstPage = reinterpret_cast<char*>(first);
  region->endPage = reinterpret_cast<char*>(end);
  region->pageCount = N;
  region->pageTable = reinterpret_cast<PageEntry*>(region->firstPage + sizeof(PageEntry));
  const int32_t P = Mem_PageTablePages(N);
  PageEntry& s = E(region, kSentinel);
  s.kind = MEM_PAGE_FREE;
  s.count = 0;
  s.lockCount = 0;
  s.link = P;
  s.backLink = P;
  SetLarge(region, 0, P, 1, 0);
  MakeFreeRun(region, P, N - P);
  E(region, P).link = kSentinel;
  E(region, P).backLink = kSentinel;
  for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k) region->classHead[k] = region->classHint[k] = -1;
  // The page sets follow the page table's entries, empty.
  uint64_t* sets = reinterpret_cast<uint64_t*>(region->pageTable + N);
  Str_MemSet(sets, 0, 2 * Mem_PageSetBytes(N));
  region->classPages = {sets, sets + Mem_PageSetWords(N)};
  sets += Mem_PageSetBytes(N) / 8;
  region->roomPages = {sets, sets + Mem_PageSetWords(N)};
  region->freePages = region->initialFreePages = N - P;
  // The pages of a new region are not poisoned: that writes the sanitizer's shadow of the whole
  // region (32 MB for a 256 MB heap) at every start of a program; pages are poisoned as they are freed.
  return 1;
}

HeapRegion* Mem_AddRegion(char* base, int32_t blockSize, int32_t primary, int32_t owned) {
  HeapRegion* r;
  int32_t usable;
  if (primary) {
    r = &g_mem.primary;
    usable = blockSize;
  } else {
    uintptr_t b = reinterpret_cast<uintptr_t>(base);
    if (blockSize < static_cast<int32_t>(sizeof(HeapRegion))) return nullptr;
    uintptr_t rec = (b + static_cast<uintptr_t>(blockSize) - sizeof(HeapRegion)) & ~(alignof(HeapRegion) - 1);
    r = reinterpret_cast<HeapRegion*>(rec);
    usable = static_cast<int32_t>(rec - b);
  }
  if (g_mem.policy.limit > 0 && g_mem.total + blockSize > g_mem.policy.limit) return nullptr;
  // The region's number: 0 for the primary region, else the lowest one free.
  int32_t number = 0;
  if (!primary) {
    number = 1;
    while (number < g_mem.regionNumberEnd && g_mem.regionByNumber[number] != nullptr) ++number;
    if (number >= MEM_MAX_REGIONS) return nullptr;
  }
  if (primary) {
    // A new primary region starts a new heap. The room bits past the ranks in use were never set:
    // their pages of the static table stay unmapped.
    Str_MemClearSparse(g_mem.masterRoom, sizeof(g_mem.masterRoom));
    g_mem.masterTail = nullptr;
    g_mem.masterNextRank = 0;
    g_mem.masterPageCount = 0;
    Str_MemSet(g_mem.extraMovable, 0, sizeof(g_mem.extraMovable));
    g_mem.emptyRegions = 0;
    g_mem.lastOrdinal = 0;
    Str_MemSet(g_mem.regionsFound, 0, sizeof(g_mem.regionsFound));
    ResetRoom();
    Str_MemSet(g_mem.regionByNumber, 0, sizeof(HeapRegion*) * static_cast<size_t>(g_mem.regionNumberEnd));
    g_mem.regionNumberEnd = 0;
  }
  if (!Mem_InitRegion(r, base, usable, primary, blockSize)) return nullptr;
  r->owned = owned;
  r->number = static_cast<uint32_t>(number);
  g_mem.regionByNumber[number] = r;
  if (number >= g_mem.regionNumberEnd) g_mem.regionNumberEnd = number + 1;
  if (IsEmptyOwned(r)) ++g_mem.emptyRegions;
  if (primary) {
    r->next = r->prev = r;
    // Ten permanent master pages, taken one by one from the top, so they are the highest pages and
    // the first ones of the list.
    MemMasterPage* last = nullptr;
    for (int32_t i = 0; i < MEM_PERMANENT_MASTER_PAGES; ++i) {
      last = Mem_NewMasterPage();
      if (last == nullptr) {
        // Too small to hold the master pages: the heap cannot work in it.
        Str_MemSet(r, 0, sizeof(HeapRegion));
        g_mem.regionByNumber[0] = nullptr;
        g_mem.regionNumberEnd = 0;
        return nullptr;
      }
    }
    r->masterHintPage = r->masterHead;
    r->masterHintSlot = 0;
    r->lastPermanentMaster = PageIndex(r, last);
  } else {
    HeapRegion* pr = &g_mem.primary;
    r->next = pr->next;
    r->prev = pr;
    pr->next->prev = r;
    pr->next = r;
    // The newest region comes last in ring order; it is empty, so room of every kind may be found
    // there when none was known before it.
    r->ordinal = ++g_mem.lastOrdinal;
    for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k) Mem_NoteRoom(r, k);
  }
  g_mem.total += blockSize;
  return r;
}

void Mem_RemoveRegion(HeapRegion* region) {
  HeapRegion* pr = &g_mem.primary;
  g_mem.total -= region->blockSize;
  for (HeapRegion*& seen : g_mem.regionsFound)
    if (seen == region) seen = nullptr;
  if (IsEmptyOwned(region)) --g_mem.emptyRegions;
  g_mem.regionByNumber[region->number] = nullptr;
  while (g_mem.regionNumberEnd > 0 && g_mem.regionByNumber[g_mem.regionNumberEnd - 1] == nullptr) --g_mem.regionNumberEnd;
  if (region != pr && region->ordinal > 0)
    for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k)
      if (g_mem.roomRegion[k] == region) StartRoomAfter(region, k);
  if (region != pr) {
    region->prev->next = region->next;
    region->next->prev = region->prev;
  }
  char* base = region->base;
  int32_t size = region->blockSize;
  int32_t owned = region->owned;
  region->next = region->prev = nullptr;
  region->pageTable = nullptr;
  HEAP_UNPOISON(base, static_cast<size_t>(size));
  if (region == pr) Str_MemSet(pr, 0, sizeof(HeapRegion));
  if (owned && g_mem.sysOps.free != nullptr) g_mem.sysOps.free(base);
}

void Mem_ReleaseEmptyRegions() {
  HeapRegion* pr = &g_mem.primary;
  if (!g_mem.emptyRegionFlag || !Mem_IsLive(pr)) return;
  for (HeapRegion* r = pr->next; r != pr;) {
    if (r->owned && r->freePages == r->initialFreePages) {
      Mem_RemoveRegion(r);
      r = pr->next;
    } else {
      r = r->next;
    }
  }
  g_mem.emptyRegionFlag = 0;
}

HeapRegion* Mem_NextRegionForRequest(HeapRegion* r, int32_t size) {
  HeapRegion* pr = &g_mem.primary;
  const int32_t kind = Mem_RoomKind(size);
  HeapRegion* next;
  if (r == pr) {
    next = g_mem.roomRegion[kind];
    if (next == nullptr) return pr;
  } else {
    // A failed region that has no room at all and starts the search moves the start on past it.
    if (r == g_mem.roomRegion[kind] && Mem_HasNoRoom(r, kind)) StartRoomAfter(r, kind);
    next = Mem_RingNext(r);
  }
  // A region whose record shows no free page and no free slot of the class would refuse the request
  // (a region allocation needs one or the other, compaction or not), so it is passed over here, and
  // the start moves past it as it would after it had failed. Freed slots move the start back to old
  // full regions, which every later search would otherwise try one by one.
  while (next != pr && Mem_HasNoRoom(next, kind)) {
    if (next == g_mem.roomRegion[kind]) StartRoomAfter(next, kind);
    next = Mem_RingNext(next);
  }
  return next;
}

HeapRegion* Mem_RegionOfSlow(const void* address) {
  HeapRegion* pr = &g_mem.primary;
  if (!Mem_IsLive(pr) || address == nullptr) return nullptr;
  const char* a = static_cast<const char*>(address);
  // The regions found last are asked first: the fixed blocks resized most (the page tables of the
  // record stores, each of which mostly grows in place) keep coming back to a few regions, which a
  // walk of a grown heap may find only past hundreds.
  // The one found goes to the front, the others move down.
  HeapRegion** found = g_mem.regionsFound;
  for (int32_t i = 0; i < MEM_REGIONS_FOUND; ++i) {
    HeapRegion* seen = found[i];
    if (seen != nullptr && a >= seen->firstPage && a < seen->endPage) {
      for (; i > 0; --i) found[i] = found[i - 1];
      found[0] = seen;
      return seen;
    }
  }
  HeapRegion* r = pr;
  do {
    if (a >= r->firstPage && a < r->endPage) {
      for (int32_t i = MEM_REGIONS_FOUND - 1; i > 0; --i) found[i] = found[i - 1];
      found[0] = r;
      return r;
    }
    r = Mem_RingNext(r);
  } while (r != pr);
  return nullptr;
}

// ---- Blocks inside one region ------------------------------------------------------------------

void* Mem_RegionAlloc(HeapRegion* region, int32_t size, int32_t flags) {
  if (size < 0 || !Mem_IsLive(region)) return nullptr;
  if (size == 0) size = 1;
  if (const int32_t k = Mem_RoomKind(size); k != MEM_PAGE_LARGE) {
    // A group class never has blocks moved for its class page: where no run of its pages is free,
    // the request takes the page run it took before there were group classes.
    const bool group = k > MEM_PAGE_CLASS_MAX;
    // One call of the slot path, which is then inlined here.
    if (void* block = AllocSlot(region, k, group ? flags | MEM_ALLOC_NO_COMPACT : flags)) return block;
    if (!group) return nullptr;
  }
  int64_t pages = (static_cast<int64_t>(size) + MEM_PAGE_SIZE - 1) >> MEM_PAGE_SHIFT;
  if (pages > region->freePages) return nullptr;
  int32_t first = AllocPages(region, static_cast<int32_t>(pages), flags);
  return first < 0 ? nullptr : PageAddr(region, first);
}

void Mem_RegionFree(HeapRegion* region, void* address) {
  if (address == nullptr) return;
  int32_t i = PageIndex(region, address);
  if (i < 0 || i >= region->pageCount) return;
  if (Mem_RegionFreeSlotFast(region, address)) return;
  if (E(region, i).kind > MEM_PAGE_CLASS_MAX) i = E(region, i).backLink;
  PageEntry& e = E(region, i);
  if (e.kind >= MEM_CLASS_MIN) {
    // The class page's last used slot: its pages return to the free runs, every entry marked as a
    // page run's, as no page outside a class page carries a class.
    const int32_t k = e.kind, pages = Mem_ClassPages(k);
    region->classFreeSlots[k] -= SlotsPerPage(k) - 1;
    UnlinkClassPage(region, k, i);
    for (int32_t g = 1; g < pages; ++g) E(region, i + g).kind = MEM_PAGE_LARGE;
    SetLarge(region, i, pages, 0, 0);
    FreeRun(region, i);
    region->classHint[k] = region->classHead[k];
  } else if (e.kind == MEM_PAGE_LARGE) {
    FreeRun(region, i);
  }
}

void Mem_RegionReclaimRun(HeapRegion* region, int32_t firstPage, int32_t pages) {
  int32_t s = RunContaining(region, firstPage);
  if (s < 0) return;
  int32_t end = RunEnd(region, s), stop = firstPage + pages;
  if (stop > end) return;
  if (firstPage > s) {
    E(region, s).count = static_cast<int16_t>(firstPage - s);
    if (stop < end) {
      MakeFreeRun(region, stop, end - stop);
      LinkRunAfter(region, s, stop);
    }
  } else if (stop < end) {
    MakeFreeRun(region, stop, end - stop);
    ReplaceRun(region, s, stop);
  } else {
    UnlinkRun(region, s);
  }
  SetLarge(region, firstPage, pages, 0, 0);
  AddFreePages(region, -pages);
  HEAP_UNPOISON(PageAddr(region, firstPage), PagesBytes(pages));
}

void* Mem_RegionRealloc(HeapRegion* region, void* address, int32_t size, int32_t flags) {
  if (size < 0) return nullptr;
  flags |= MEM_ALLOC_NO_COMPACT;
  if (address == nullptr) return Mem_RegionAlloc(region, size, flags);
  if (size == 0) size = 1;
  const int32_t i = PageIndex(region, address);
  PageEntry& e = E(region, i);
  const bool locked = Mem_BlockLockCount(region, address) > 0;
  if (e.kind == MEM_PAGE_LARGE) {
    const int32_t c = e.count;
    if (Mem_RoomKind(size) != MEM_PAGE_LARGE) {
      if (locked) return nullptr;
      // A slot may also be larger than the page block: a one-page block grown into a group class.
      const bool fits = size <= static_cast<int64_t>(c) * MEM_PAGE_SIZE;
      void* n = Mem_RegionAlloc(region, size, flags);
      if (n == nullptr) return fits ? address : nullptr;  // a page block that holds the size stays
      if (!Mem_IsPageRunAddress(n) || !fits) {
        Str_MemCopy(n, address, fits ? size : c * MEM_PAGE_SIZE);
        Mem_RegionFree(region, address);
        return n;
      }
      // A group class found no run for its class page and gave a page run: the block is resized
      // as a page run in place instead.
      Mem_RegionFree(region, n);
    }
    const int32_t m = static_cast<int32_t>((static_cast<int64_t>(size) + MEM_PAGE_SIZE - 1) >> MEM_PAGE_SHIFT);
    if (m == c) return address;
    if (locked) return nullptr;
    if (m < c) {
      E(region, i).count = static_cast<int16_t>(m);
      if (m > 1) {
        PageEntry& last = E(region, i + m - 1);
        last.kind = MEM_PAGE_LARGE;
        last.count = static_cast<int16_t>(m);
        last.backLink = MEM_RUN_LAST_PAGE;
      }
      SetLarge(region, i + m, c - m, 0, 0);
      FreeRun(region, i + m);
      return address;
    }
    intptr_t owner = e.link;
    FreeRun(region, i);
    void* n = Mem_RegionAlloc(region, size, flags);
    if (n == nullptr) {
      Mem_RegionReclaimRun(region, i, c);
      E(region, i).link = owner;
      return nullptr;
    }
    if (n != address) {
      MoveBytes(n, address, PagesBytes(c));
      HEAP_POISON(address, PagesBytes(c));
      HEAP_UNPOISON(n, PagesBytes(m));
    }
    return n;
  }
  const int32_t k = e.kind;
  const int32_t need = size + MEM_SLOT_HEADER;
  // A block moves to a smaller class once it fits the class below its own.
  const int32_t slotSize = Mem_ClassSlotSize(k);
  const bool shrinking = k > MEM_CLASS_MIN && need <= Mem_ClassSlotSize(k - 1);
  if (!shrinking && need <= slotSize) return address;
  if (locked) return nullptr;
  void* n = Mem_RegionAlloc(region, size, flags);
  if (n == nullptr) return shrinking ? address : nullptr;
  int32_t usable = slotSize - MEM_SLOT_HEADER;
  Str_MemCopy(n, address, size < usable ? size : usable);
  Mem_RegionFree(region, address);
  return n;
}

// ---- Master pages and slots --------------------------------------------------------------------

namespace {

// A page for a new master page: in the primary region while it has a free page, else in the first
// extra region with one in ring order, else in a region the heap grows by. Locked, so that nothing
// moves it; nullptr when the heap cannot grow.
void* TakeMasterPageBlock() {
  HeapRegion* pr = &g_mem.primary;
  if (void* a = Mem_RegionAlloc(pr, MEM_PAGE_SIZE, MEM_ALLOC_FROM_TOP)) {
    Mem_AdjustLockCount(pr, a, 1);
    return a;
  }
  for (HeapRegion* q = Mem_NextRegionForRequest(pr, MEM_PAGE_SIZE); q != pr; q = Mem_NextRegionForRequest(q, MEM_PAGE_SIZE))
    if (void* a = Mem_RegionAlloc(q, MEM_PAGE_SIZE, MEM_ALLOC_FROM_TOP | MEM_ALLOC_NO_COMPACT)) {
      Mem_AdjustLockCount(q, a, 1);
      return a;
    }
  HeapRegion* g = Mem_GrowHeap(MEM_PAGE_SIZE);
  void* a = g == nullptr ? nullptr : Mem_RegionAlloc(g, MEM_PAGE_SIZE, MEM_ALLOC_FROM_TOP | MEM_ALLOC_NO_COMPACT);
  if (a != nullptr) Mem_AdjustLockCount(g, a, 1);
  return a;
}

// Numbers the master pages afresh from 0 in list order, when the next rank would pass the last one.
// The regions' bounds of where their movable blocks' slots lie start again from the first slot.
void RenumberMasterPages() {
  Str_MemSet(g_mem.masterRoom, 0, sizeof(g_mem.masterRoom));
  int32_t rank = 0;
  for (MemMasterPage* mp = g_mem.primary.masterHead; mp != nullptr; mp = mp->next) {
    g_mem.masterByRank[rank] = mp;
    mp->rank = rank++;
    if (mp->freeCount > 0) Mem_SetMasterRoom(mp, true);
  }
  g_mem.masterNextRank = rank;
  HeapRegion* pr = &g_mem.primary;
  HeapRegion* r = pr;
  do {
    for (int32_t& from : r->movableFrom) from = 0;
    r = Mem_RingNext(r);
  } while (r != pr);
}

}  // namespace

MemMasterPage* Mem_NewMasterPage() {
  HeapRegion* pr = &g_mem.primary;
  if (g_mem.masterPageCount >= MEM_MASTER_RANKS) return nullptr;
  void* a = TakeMasterPageBlock();
  if (a == nullptr) return nullptr;
  if (g_mem.masterNextRank >= MEM_MASTER_RANKS) RenumberMasterPages();
  Str_MemSet(a, 0, MEM_PAGE_SIZE);
  MemMasterPage* mp = static_cast<MemMasterPage*>(a);
  mp->freeCount = MEM_MASTER_FREE_FULL;
  // Every slot free: whole words of free bits, then the last word's share.
  for (int32_t w = 0; w < MEM_MASTER_SLOTS_PER_PAGE / 64; ++w) mp->freeBits[w] = ~uint64_t{0};
  if (constexpr int32_t rest = MEM_MASTER_SLOTS_PER_PAGE % 64; rest != 0)
    mp->freeBits[MEM_MASTER_SLOTS_PER_PAGE / 64] = (uint64_t{1} << rest) - 1;
  // A new page goes at the end of the list, with the next rank.
  mp->rank = g_mem.masterNextRank++;
  g_mem.masterByRank[mp->rank] = mp;
  mp->prev = g_mem.masterTail;
  if (g_mem.masterTail == nullptr)
    pr->masterHead = mp;
  else
    g_mem.masterTail->next = mp;
  g_mem.masterTail = mp;
  ++g_mem.masterPageCount;
  Mem_SetMasterRoom(mp, true);
  return mp;
}

MemMasterSlot* Mem_NewMasterSlot() {
  HeapRegion* pr = &g_mem.primary;
  if (!Mem_IsLive(pr)) return nullptr;
  // The first page with room from the hint page on in list order, found in the room bits rather
  // than by reading every full page.
  const int32_t hintRank = pr->masterHintPage == nullptr ? 0 : pr->masterHintPage->rank;
  for (MemMasterPage* mp = Mem_MasterRoomFrom(hintRank); mp != nullptr; mp = Mem_MasterRoomFrom(mp->rank + 1)) {
    const int32_t start = mp == pr->masterHintPage ? pr->masterHintSlot / MEM_MASTER_SLOT_WORDS : 0;
    // From the hint slot to the page's end, then from its first slot round to the hint.
    int32_t i = Mem_FindFreeMasterSlotFrom(mp, start);
    if (i < 0) i = Mem_FindFreeMasterSlotFrom(mp, 0);
    if (i >= 0) return Mem_TakeMasterSlot(mp, i);
  }
  // Every master page is full: add one at the end of the list.
  MemMasterPage* np = Mem_NewMasterPage();
  if (np == nullptr) return nullptr;
  return Mem_TakeMasterSlot(np, 0);
}

void Mem_ReleaseMasterPage(MemMasterPage* mp) {
  HeapRegion* pr = &g_mem.primary;
  // Never the head: the permanent pages come first.
  mp->prev->next = mp->next;
  if (mp->next != nullptr)
    mp->next->prev = mp->prev;
  else
    g_mem.masterTail = mp->prev;
  Mem_SetMasterRoom(mp, false);
  g_mem.masterByRank[mp->rank] = nullptr;
  --g_mem.masterPageCount;
  HeapRegion* r = Mem_RegionOf(mp);
  Mem_AdjustLockCount(r, mp, -1);
  Mem_RegionFree(r, mp);
  // An extra region that held nothing else goes back at the end of the operation.
  if (r != pr && r->owned && r->freePages == r->initialFreePages) g_mem.emptyRegionFlag = 1;
  pr->masterHintPage = pr->masterHead;
  pr->masterHintSlot = 0;
}

// ---- Moving blocks -----------------------------------------------------------------------------

void Mem_MoveLargeBlock(HeapRegion* region, int32_t page) {
  PageEntry& e = E(region, page);
  if (e.lockCount > 0) return;
  const int32_t c = e.count;
  MemMasterSlot* owner = reinterpret_cast<MemMasterSlot*>(e.link);
  char* old = PageAddr(region, page);
  FreeRun(region, page);
  int32_t to = TakePages(region, c, false);  // the block's own pages are free again: always fits
  char* now = PageAddr(region, to);
  if (now != old) {
    MoveBytes(now, old, PagesBytes(c));
    HEAP_POISON(old, PagesBytes(c));
    HEAP_UNPOISON(now, PagesBytes(c));
  }
  E(region, to).link = reinterpret_cast<intptr_t>(owner);
  if (owner != nullptr) owner->block = now;
}

void Mem_CompactRegion(HeapRegion* r) {
  const int32_t N = r->pageCount;
  int32_t runs = 0;
  for (int32_t s = Next(r, kSentinel); s != kSentinel; s = Next(r, s)) {
    E(r, s).run.scratch = 0;
    ++runs;
  }
  if (runs < 2) return;
  int32_t U = N, D = -1;
  bool countRuns = true;  // step 2 checks the runs above D; after a move the search restarts at step 3
  for (;;) {
    int32_t target = -1, above = 0;
    for (int32_t s = Next(r, kSentinel); s != kSentinel; s = Next(r, s))
      if (s > D) {
        if (target < 0) target = s;
        ++above;
      }
    if (target < 0 || (countRuns && above < 2)) return;
    countRuns = true;
    E(r, target).run.scratch = 0;
    const int32_t T = E(r, target).count;

    // Scan the gaps between free runs from the top down for an unlocked page block of at most T pages.
    bool moved = false;
    int32_t gapTop = U;
    int32_t run = E(r, kSentinel).backLink;
    while (run != kSentinel && run >= U) run = E(r, run).backLink;
    bool firstGap = true;
    while (run != kSentinel && run > D) {
      if (E(r, run).run.scratch <= T) {
        int32_t m = N;
        const int32_t bottom = RunEnd(r, run);
        for (int32_t p = gapTop - 1; p >= bottom;) {
          PageEntry& pe = E(r, p);
          if (pe.kind >= MEM_CLASS_MIN) {
            --p;
            continue;
          }
          const int32_t c = pe.count;
          const int32_t f = p - c + 1;
          if (E(r, f).lockCount > 0) {
            p = f - 1;
            continue;
          }
          if (c <= T) {
            Mem_MoveLargeBlock(r, f);
            if (RunContaining(r, f) == f) E(r, f).run.scratch = 0;
            moved = true;
            break;
          }
          if (c < m) m = c;
          p = f - 1;
        }
        if (moved) break;
        E(r, run).run.scratch = static_cast<int16_t>(m);
        if (firstGap && m == N) U = run;
      }
      gapTop = run;
      run = E(r, run).backLink;
      firstGap = false;
    }
    if (moved) {
      countRuns = false;
      continue;
    }

    // Fill behind the target: slide the page blocks that follow it down into it.
    int32_t tgt = target;
    for (int32_t p = RunEnd(r, tgt); p < N && p >= RunEnd(r, tgt);) {
      PageEntry& pe = E(r, p);
      if (pe.kind >= MEM_CLASS_MIN || pe.lockCount > 0) {
        D = tgt;
        break;
      }
      const int32_t c = pe.count;
      Mem_MoveLargeBlock(r, p);
      p += c;
      tgt = RunContaining(r, p - 1);
      if (tgt < 0) break;
    }
    if (D >= U) return;
  }
}

void Mem_CompactAll() {
  HeapRegion* pr = &g_mem.primary;
  if (!Mem_IsLive(pr)) return;
  Mem_CompactRegion(pr);
  Mem_MigrateToPrimary();
  HeapRegion* r = pr;
  do {
    Mem_CompactRegion(r);
    r = Mem_RingNext(r);
  } while (r != pr);
}

namespace {

void MarkEmptyRegions() {
  if (g_mem.emptyRegions > 0) g_mem.emptyRegionFlag = 1;
}

// The kinds of block (bits as for Acceptable) that some extra region holds as a movable block.
uint32_t ExtraKinds() {
  uint32_t kinds = 0;
  for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k)
    if (g_mem.extraMovable[k] > 0) kinds |= 1u << k;
  return kinds;
}

// What a migration has learnt about the primary region: the primary only fills up while blocks
// move into it, so a page run that failed to fit does not fit later.
struct MigrationState {
  int32_t failedPages = INT32_MAX;  // page runs of this many pages or more no longer fit
  uint32_t failedKinds = 0;         // group classes (bits by kind) whose class page no longer fits
};

// The kinds of block (bit 0 page runs, bit k class k) the primary region can still take: any while
// it has free pages (a slot may carve a new class page), else only the classes with a free slot.
uint32_t Acceptable(HeapRegion* pr, const MigrationState* st) {
  constexpr uint32_t kEveryClass = ((1u << (MEM_CLASS_MAX + 1)) - 1) & ~((1u << MEM_CLASS_MIN) - 1);
  if (pr->freePages > 0) return ((st->failedPages > 1 ? 1u << MEM_PAGE_LARGE : 0u) | kEveryClass) & ~st->failedKinds;
  uint32_t room = 0;
  for (int32_t k = MEM_CLASS_MIN; k <= MEM_CLASS_MAX; ++k)
    if (pr->classFreeSlots[k] > 0) room |= 1u << k;
  return room;
}

// Moves the unlocked block of slot s, of the given kind in extra region x, into the primary
// region when it fits there.
void MigrateBlock(HeapRegion* pr, HeapRegion* x, MemMasterSlot* s, int32_t kind, MigrationState* st) {
  const int32_t size = Mem_BlockSize(x, s->block);
  const int32_t pages = size / MEM_PAGE_SIZE;
  if (kind == MEM_PAGE_LARGE && pages >= st->failedPages) return;
  void* n = Mem_RegionAlloc(pr, size, MEM_ALLOC_NO_COMPACT);
  if (n == nullptr) {
    if (kind == MEM_PAGE_LARGE) st->failedPages = pages;
    // A group class failed for want of a run of its pages (it has no free slot either).
    if (kind > MEM_PAGE_CLASS_MAX && pr->classFreeSlots[kind] == 0) st->failedKinds |= 1u << kind;
    return;
  }
  Str_MemCopy(n, s->block, size);
  Mem_CountMovable(x, kind, -1);
  Mem_RegionFree(x, s->block);
  s->block = n;
  Mem_AddMovable(pr, s, n);
  if (PageEntry* e = Mem_LargeEntry(pr, n)) e->link = reinterpret_cast<intptr_t>(s);
}

// One extra region's unlocked blocks in master slot order, of the kinds the primary may take. The
// walk starts at the lowest position that the region's bounds leave for those kinds, ends as soon
// as none of its blocks still unseen is of a kind the primary may take, and leaves each bound at
// the first block of the kind that stayed (else where the walk ended). A region holding no block
// the primary may take is not walked at all.
void MigrateRegion(HeapRegion* pr, HeapRegion* x, MigrationState* st) {
  const uint32_t acceptable = Acceptable(pr, st);
  uint32_t walked = 0;
  int32_t unseen[MEM_CLASS_COUNT];
  int32_t firstKept[MEM_CLASS_COUNT];
  int32_t start = INT32_MAX;
  for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k) {
    unseen[k] = x->movableBlocks[k];
    firstKept[k] = -1;
    if (unseen[k] > 0 && (acceptable & (1u << k)) != 0) {
      walked |= 1u << k;
      if (x->movableFrom[k] < start) start = x->movableFrom[k];
    }
  }
  if (walked == 0) return;
  uint32_t wanted = walked;
  int32_t end = INT32_MAX;  // the position after the last slot looked at
  for (MemMasterPage* mp = pr->masterHead; mp != nullptr && wanted != 0; mp = Mem_NextMasterPage(mp)) {
    MemMasterSlot* slots = MasterSlots(mp);
    const int32_t base = Mem_MasterKey(slots);
    if (start >= base + MEM_MASTER_SLOTS_PER_PAGE) continue;
    for (int32_t i = start > base ? start - base : 0; i < MEM_MASTER_SLOTS_PER_PAGE; ++i) {
      MemMasterSlot* s = &slots[i];
      if (!Mem_HoldsAddress(x, s->block)) continue;
      const int32_t kind = Mem_BlockKind(x, s->block);
      const uint32_t bit = 1u << kind;
      if ((walked & bit) == 0) continue;
      --unseen[kind];
      if ((wanted & bit) != 0 && Mem_BlockLockCount(x, s->block) == 0) {
        MigrateBlock(pr, x, s, kind, st);
        wanted &= Acceptable(pr, st);
      }
      if (firstKept[kind] < 0 && Mem_HoldsAddress(x, s->block)) firstKept[kind] = base + i;
      if (unseen[kind] == 0) wanted &= ~bit;
      if (wanted == 0) {
        end = base + i + 1;
        break;
      }
    }
  }
  for (int32_t k = 0; k < MEM_CLASS_COUNT; ++k)
    if ((walked & (1u << k)) != 0) x->movableFrom[k] = firstKept[k] >= 0 ? firstKept[k] : end;
}

// The owner of the unlocked movable page block with the highest address in the region, or nullptr.
// The page table is walked from the top down, from the region's owned top on, free runs passed
// through their list, class pages one page at a time and page runs whole by the entry of their last
// page; a page run with an owner is a movable block (fixed blocks, master pages and the page table
// have none). The owned top comes down to the first owned run the walk meets, locked or not: a
// locked one may be unlocked by the next walk.
MemMasterSlot* HighestMovablePageBlock(HeapRegion* r) {
  int32_t p = r->ownedTop < r->pageCount ? r->ownedTop : r->pageCount - 1;
  // The highest free run not yet passed, starting at or below the walk's first page (the top may
  // lie inside a free run: the owned run it ended was freed since).
  int32_t run = E(r, kSentinel).backLink;
  while (run != kSentinel && run > p) run = E(r, run).backLink;
  bool lowered = false;
  while (p >= 0) {
    if (run != kSentinel && p < RunEnd(r, run)) {
      p = run - 1;
      run = E(r, run).backLink;
      continue;
    }
    const PageEntry& last = E(r, p);
    if (last.kind >= MEM_CLASS_MIN) {
      --p;
      continue;
    }
    const int32_t first = p - last.count + 1;
    const PageEntry& e = E(r, first);
    if (e.link != 0) {
      if (!lowered) r->ownedTop = p;
      lowered = true;
      if (e.lockCount == 0) return reinterpret_cast<MemMasterSlot*>(e.link);
    }
    p = first - 1;
  }
  if (!lowered) r->ownedTop = -1;
  return nullptr;
}

}  // namespace

// Region by region, newest first; in each, the unlocked blocks in master slot order.
void Mem_MigrateToPrimary() {
  HeapRegion* pr = &g_mem.primary;
  MigrationState st;
  // A region holding no block of a kind the primary may take is not walked, so the regions are
  // passed over altogether once no extra region holds such a block.
  for (HeapRegion* x = pr->next; x != pr && (Acceptable(pr, &st) & ExtraKinds()) != 0; x = x->next)
    MigrateRegion(pr, x, &st);
  MarkEmptyRegions();
}

int32_t Mem_EvictLargestBlock() {
  HeapRegion* pr = &g_mem.primary;
  if (!Mem_IsLive(pr)) return 0;
  MemMasterSlot* best = HighestMovablePageBlock(pr);
  if (best == nullptr) return 0;
  const int32_t size = Mem_BlockSize(pr, best->block);
  void* n = nullptr;
  HeapRegion* q = Mem_NextRegionForRequest(pr, size);
  for (; q != pr; q = Mem_NextRegionForRequest(q, size))
    if ((n = Mem_RegionAlloc(q, size, MEM_ALLOC_NO_COMPACT)) != nullptr) break;
  if (n == nullptr) {
    q = Mem_GrowHeap(size);
    if (q == nullptr) return 0;
    n = Mem_RegionAlloc(q, size, MEM_ALLOC_NO_COMPACT);
    if (n == nullptr) return 0;
  }
  Str_MemCopy(n, best->block, size);
  Mem_CountMovable(pr, MEM_PAGE_LARGE, -1);
  Mem_RegionFree(pr, best->block);
  Mem_AddMovable(q, best, n);
  best->block = n;
  Mem_LargeEntry(q, n)->link = reinterpret_cast<intptr_t>(best);
  return 1;
}
