// Inside the engine heap: regions, their page tables, size classes and master slots.
//
// A region is one block of memory divided into 4,096-byte pages, with its page table in its own
// first pages. Small requests take a slot of a size class (the powers of two from 8 to 2,048 and
// steps between them, see MEM_CLASS_SLOT_SIZES); each slot starts with an 8-byte header that holds the block's lock count, so blocks are 8-byte aligned. Larger requests
// take a slot of a group class, whose slots run across a group of pages, when that wastes less than
// a run of whole pages and a run of the group's pages is free, and a run of whole pages otherwise. Movable blocks are reached through master slots kept in master pages,
// which any region may hold (the primary region's while it has a free page, then the extra regions',
// so that the number of blocks is bounded only by the heap's limit). Only the heap itself (mem.cpp) calls these functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/mem.h"

// Free slots and pages are marked unaddressable for the address sanitizer, so that a block used
// after it was freed or moved is reported at once.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// MEM_PAGE_SIZE and the slot header are in mem.h, whose inline locks read the header.
constexpr int32_t MEM_PAGE_SHIFT = 12;
static_assert(MEM_PAGE_SIZE == 1 << MEM_PAGE_SHIFT);

// Size classes, numbered from MEM_CLASS_MIN (a class page's kind is its class number). The powers of
// two from 8 to 2,048 with steps between them, so that a request does not leave up to half of its
// slot unused; from 128 bytes on each class is the largest multiple of 8 of which a page holds its
// number of slots, so that a page's tail stays as small as that number allows.
//
// Above 2,048 bytes come the group classes: their class page is a group of several pages whose slots
// run across page boundaries, for requests that a page run would round up by most of a page (a
// 4,113-byte string would take two whole pages). Each is the largest multiple of 8 of which its group
// holds its number of slots. A request takes a group class only when its slot is smaller than the
// page run the request would take otherwise (MEM_CLASS_TABLE.groupClassOf); every other request above
// 2,040 bytes takes a page run, and so does one whose group class has no free slot where no run of
// the group's pages is free (no block is moved to make one).
constexpr int32_t MEM_CLASS_MIN = 3;
constexpr int32_t MEM_CLASS_SLOT_SIZES[] = {8,   16,  24,  32,  48,  64,  80,  96,   112,  128, 160, 192, 224,
                                            256, 312, 368, 408, 448, 512, 584, 680, 816, 1024, 1360, 2048,
                                            // group classes: 7 slots in 4 pages, 5 in 4, 7 in 8
                                            2336, 3272, 4680};
// Pages of a class page, by class (from MEM_CLASS_MIN): 1 for the one-page classes.
constexpr int32_t MEM_CLASS_PAGES[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                       4, 4, 8};
static_assert(sizeof(MEM_CLASS_PAGES) == sizeof(MEM_CLASS_SLOT_SIZES));
constexpr int32_t MEM_CLASS_MAX = MEM_CLASS_MIN + static_cast<int32_t>(sizeof(MEM_CLASS_SLOT_SIZES) / sizeof(int32_t)) - 1;
// The last one-page class; the group classes follow it.
constexpr int32_t MEM_PAGE_CLASS_MAX = MEM_CLASS_MIN + 24;
// Arrays by kind: index 0 stands for page runs, MEM_CLASS_MIN to MEM_CLASS_MAX for the classes.
constexpr int32_t MEM_CLASS_COUNT = MEM_CLASS_MAX + 1;
// Kinds are bits of 32-bit masks (migration's walk).
static_assert(MEM_CLASS_COUNT <= 32);
constexpr int32_t MEM_LARGEST_SLOT = MEM_CLASS_SLOT_SIZES[MEM_PAGE_CLASS_MAX - MEM_CLASS_MIN];  // 2,048
static_assert(MEM_LARGEST_SLOT == 2048);
// The largest slot of all; a need above it always takes a page run.
constexpr int32_t MEM_LARGEST_GROUP_SLOT = MEM_CLASS_SLOT_SIZES[MEM_CLASS_MAX - MEM_CLASS_MIN];
// Class pages record slot offsets in 16 bits.
static_assert(8 * MEM_PAGE_SIZE <= 32768);

// The class of each need (request + header) in 8-byte steps (entry i: the smallest class whose slot
// holds 8 * i bytes), the slots a class page of each class holds (a class page's tail past the last
// whole slot stays unused), and for requests above 2,040 bytes the group class a need takes (0: a
// page run), by need in 8-byte steps.
struct MemClassTable {
  uint8_t byEighths[MEM_LARGEST_SLOT / 8 + 1];
  uint8_t groupClassOf[MEM_LARGEST_GROUP_SLOT / 8 + 1];
  int16_t slotsPerPage[MEM_CLASS_COUNT];
  int16_t pages[MEM_CLASS_COUNT];
  constexpr MemClassTable() : byEighths(), groupClassOf(), slotsPerPage(), pages() {
    int32_t k = MEM_CLASS_MIN;
    for (int32_t i = 0; i <= MEM_LARGEST_SLOT / 8; ++i) {
      while (MEM_CLASS_SLOT_SIZES[k - MEM_CLASS_MIN] < 8 * i) ++k;
      byEighths[i] = static_cast<uint8_t>(k);
    }
    for (int32_t i = MEM_LARGEST_SLOT / 8 + 1; i <= MEM_LARGEST_GROUP_SLOT / 8; ++i) {
      int32_t g = MEM_PAGE_CLASS_MAX + 1;
      while (MEM_CLASS_SLOT_SIZES[g - MEM_CLASS_MIN] < 8 * i) ++g;
      // The page run of the request (need less the header) in bytes.
      const int32_t run = (8 * i - MEM_SLOT_HEADER + MEM_PAGE_SIZE - 1) / MEM_PAGE_SIZE * MEM_PAGE_SIZE;
      groupClassOf[i] = static_cast<uint8_t>(MEM_CLASS_SLOT_SIZES[g - MEM_CLASS_MIN] < run ? g : 0);
    }
    for (k = MEM_CLASS_MIN; k <= MEM_CLASS_MAX; ++k) {
      pages[k] = static_cast<int16_t>(MEM_CLASS_PAGES[k - MEM_CLASS_MIN]);
      slotsPerPage[k] = static_cast<int16_t>(pages[k] * MEM_PAGE_SIZE / MEM_CLASS_SLOT_SIZES[k - MEM_CLASS_MIN]);
    }
  }
};
inline constexpr MemClassTable MEM_CLASS_TABLE;
inline int32_t Mem_ClassSlotSize(int32_t k) { return MEM_CLASS_SLOT_SIZES[k - MEM_CLASS_MIN]; }
// Slots of a class page (of all its pages, for a group class).
inline int32_t Mem_ClassSlotsPerPage(int32_t k) { return MEM_CLASS_TABLE.slotsPerPage[k]; }
// Pages of a class page: 1, or the pages of a group class's group.
inline int32_t Mem_ClassPages(int32_t k) { return MEM_CLASS_TABLE.pages[k]; }
inline int32_t Mem_ClassPageBytes(int32_t k) { return Mem_ClassPages(k) * MEM_PAGE_SIZE; }

// No block of a group class starts on a page boundary: a block's address alone tells a page run
// (Mem_IsPageRunAddress, the lock paths) from a slot.
constexpr bool Mem_GroupSlotsOffPageBoundaries() {
  for (int32_t k = MEM_PAGE_CLASS_MAX + 1; k <= MEM_CLASS_MAX; ++k) {
    const int32_t size = MEM_CLASS_SLOT_SIZES[k - MEM_CLASS_MIN];
    const int32_t slots = MEM_CLASS_PAGES[k - MEM_CLASS_MIN] * MEM_PAGE_SIZE / size;
    for (int32_t j = 0; j < slots; ++j)
      if ((j * size + MEM_SLOT_HEADER) % MEM_PAGE_SIZE == 0) return false;
  }
  return true;
}
static_assert(Mem_GroupSlotsOffPageBoundaries());

// The largest request served by a one-page class; above it a request takes a group class or a page
// run.
constexpr int32_t MEM_MAX_SMALL_REQUEST = MEM_LARGEST_SLOT - MEM_SLOT_HEADER;  // 2,040

// Page kinds.
constexpr int16_t MEM_PAGE_FREE = -1;   // first page of a free run (and the sentinel)
constexpr int16_t MEM_PAGE_LARGE = 0;   // first or last page of a page run
// MEM_CLASS_MIN..MEM_CLASS_MAX: a page of small slots of that class (every page of a group class's
// class page carries its class).

// One entry of the page table per page.
struct PageEntry {
  int16_t kind;
  int16_t count;  // free run / page run: pages in the run; class page: free slots
  union {
    int32_t lockCount;  // page run: the block's lock count
    // Class page (its first page, for a group class): offsets from the class page's start.
    struct {
      int16_t bump;      // offset of the next never-used slot, -1 once the page is carved
      int16_t freeHead;  // offset of the first freed slot, -1 when none
    } carve;
    struct {
      int16_t scratch;  // free run: compaction's scratch value
      int16_t unused;
    } run;
  };
  // Free run: index of the previous free run, -1 for the sentinel. Every page of a group class's
  // class page: the index of its first page, whose entry holds the class page's state.
  int32_t backLink;
  // Class page: next page of the class (-1 ends). Free run: next free run (-1 for the sentinel).
  // Movable page run: its owner, the MemHandle. Fixed page run: 0.
  intptr_t link;
};
constexpr int32_t MEM_PAGE_ENTRY_SIZE = static_cast<int32_t>(sizeof(PageEntry));  // 24

// A set of class pages of a region (the first page of each), kept by class so that the nearest page
// of a class above or below a page is found without reading the pages between: a bit per page in
// words of 64 pages, and for each class a mark per word that holds one of its pages (or held one
// since a search last passed the word). A region keeps two, after its page table: all its class
// pages, and those with a free slot.
struct MemPageSet {
  uint64_t* pages;   // bit p & 63 of word p >> 6: page p is in the set
  uint64_t* words;   // class k's marks from word k * Mem_PageSetClassWords(n) on: bit w, for word w of pages
};
constexpr int32_t Mem_PageSetWords(int32_t n) { return (n + 63) >> 6; }
constexpr int32_t Mem_PageSetClassWords(int32_t n) { return (Mem_PageSetWords(n) + 63) >> 6; }
constexpr int32_t Mem_PageSetBytes(int32_t n) {
  return 8 * (Mem_PageSetWords(n) + MEM_CLASS_COUNT * Mem_PageSetClassWords(n));
}

// Page-table pages of a region of n pages: room for the sentinel and n entries, then the region's
// two page sets.
constexpr int32_t Mem_PageTablePages(int32_t n) {
  return (MEM_PAGE_ENTRY_SIZE * n + MEM_PAGE_ENTRY_SIZE + 2 * Mem_PageSetBytes(n) + MEM_PAGE_SIZE - 1) / MEM_PAGE_SIZE;
}

// Page counts are 16-bit; this many pages at most per region.
constexpr int32_t MEM_MAX_REGION_PAGES = 32767;
constexpr int32_t MEM_MIN_REGION_PAGES = 8;
// Words of a page set's marks of one class, in the largest region.
constexpr int32_t MEM_PAGE_SET_MAX_CLASS_WORDS = Mem_PageSetClassWords(MEM_MAX_REGION_PAGES);  // 8

// A master page: a one-page locked page run holding master slots, in any region. The master pages
// form one list; a page's rank is its place in it (rising along the list, with gaps where pages
// were released), which orders the master slots for migration's walk and indexes the room bits.
constexpr int32_t MEM_MASTER_FREE_BIT_WORDS = 8;
struct MemMasterPage {
  MemMasterPage* next;  // the next master page in list order, nullptr at the end
  MemMasterPage* prev;  // the master page before this one, nullptr for the head
  int32_t rank;         // rises along the list; below MEM_MASTER_RANKS
  int16_t freeCount;    // free slots counted in words, MEM_MASTER_SLOT_WORDS per slot
  int16_t unused;
  // Bit i set: slot i is free, so that a slot search finds the next free slot a word at a time.
  uint64_t freeBits[MEM_MASTER_FREE_BIT_WORDS];
  MemMasterSlot slots[1];
};
constexpr int32_t MEM_MASTER_HEADER = static_cast<int32_t>(offsetof(MemMasterPage, slots));  // 88
constexpr int32_t MEM_MASTER_SLOTS_PER_PAGE =
    (MEM_PAGE_SIZE - MEM_MASTER_HEADER) / static_cast<int32_t>(sizeof(MemMasterSlot));  // 501
static_assert(MEM_MASTER_SLOTS_PER_PAGE <= 64 * MEM_MASTER_FREE_BIT_WORDS);
constexpr int32_t MEM_MASTER_SLOT_WORDS = static_cast<int32_t>(sizeof(MemMasterSlot) / sizeof(void*));  // 1
constexpr int32_t MEM_MASTER_FREE_FULL = MEM_MASTER_SLOTS_PER_PAGE * MEM_MASTER_SLOT_WORDS;  // 501
// A master slot's position (Mem_MasterKey) is its page's rank above the bits of its slot number.
constexpr int32_t MEM_MASTER_KEY_SHIFT = 9;
static_assert(MEM_MASTER_SLOTS_PER_PAGE <= 1 << MEM_MASTER_KEY_SHIFT);
constexpr int32_t MEM_PERMANENT_MASTER_PAGES = 10;
// Ranks of master pages: at most this many master pages at once (65 million master slots); when
// the next rank would reach it, the list is numbered afresh from 0.
constexpr int32_t MEM_MASTER_RANKS = 1 << 17;
constexpr int32_t MEM_MASTER_RANK_WORDS = MEM_MASTER_RANKS / 64;
static_assert(static_cast<int64_t>(MEM_MASTER_RANKS) << MEM_MASTER_KEY_SHIFT <= INT32_MAX);  // Mem_MasterKey

struct HeapRegion {
  HeapRegion* next;  // ring links
  HeapRegion* prev;
  char* base;        // the block passed in
  int32_t owned;     // 1: obtained through MemSysOps and given back when removed
  char* firstPage;   // base rounded up to a page
  char* endPage;     // end of the usable area rounded down to a page
  int32_t blockSize; // size of the whole block, counted into the heap total
  PageEntry* pageTable;  // entry 0; the sentinel is entry -1
  int32_t classHead[MEM_CLASS_COUNT];  // first page of each class, -1 when none
  int32_t classHint[MEM_CLASS_COUNT];  // page where the next slot search starts, -1 when none
  int32_t classFreeSlots[MEM_CLASS_COUNT];  // free slots of all pages of each class
  MemPageSet classPages;  // every class page, so that a new page finds its place in its class list
  MemPageSet roomPages;   // the class pages with a free slot, so that a slot search passes over full ones
  // The primary region's record holds the heap's master page list (whose pages any region may
  // hold); an extra region's are unused.
  MemMasterPage* masterHead;
  MemMasterPage* masterHintPage;
  int32_t masterHintSlot;  // counted in words: MEM_MASTER_SLOT_WORDS times the slot number
  int32_t lastPermanentMaster;  // page index of the tenth master page made at start-up
  int32_t freePages;
  int32_t initialFreePages;  // equal to freePages when the region holds nothing
  int32_t pageCount;
  // Movable blocks the region holds, by the kind of their page (index 0: page runs, k: class k),
  // so that migration can pass over regions and kinds the primary region cannot take in, and for
  // each kind a master slot position (Mem_MasterKey) that no slot holding such a block lies before,
  // where migration's walk over the master slots can start.
  int32_t movableBlocks[MEM_CLASS_COUNT];
  int32_t movableFrom[MEM_CLASS_COUNT];
  // An extra region's place in ring order: 1 for the first region added, higher for later ones;
  // 0 for the primary region and for a region outside the ring.
  int32_t ordinal;
  // The region's index in g_mem.regionByNumber, which every small block's slot header carries: 0
  // for the primary region, the lowest one free for an extra region.
  uint32_t number;
  // A page at or above the last page of every page run with an owner (-1 when there is none), so
  // that eviction's walk for the highest one starts there: the pages above it hold master pages,
  // class pages and free runs, which a grown heap's walks would otherwise pass again and again.
  // Every new page run raises it to its last page; the walk lowers it to the highest owned run.
  int32_t ownedTop;
};

// Allocation flags of the region operations.
enum : int32_t {
  MEM_ALLOC_FROM_TOP = 0x1,   // page runs from the highest free run, its high end
  MEM_ALLOC_NO_COMPACT = 0x2,
};

// Heap-wide state, shared by the region operations and the public heap functions.
struct MemOomSlot {
  MemOomHandler handler;
  void* context;
};

constexpr int32_t MEM_REGIONS_FOUND = 4;
// Regions at once, the primary one included (the table's pages past the numbers in use stay
// unmapped): far more than a 4 GB heap of 1 MB regions needs.
constexpr int32_t MEM_MAX_REGIONS = 1 << 16;

struct MemHeapState {
  HeapRegion primary;  // heads the ring and the master page list
  // The master pages by rank, and the ranks of those with a free slot, so that a slot search passes
  // over full pages without reading them.
  MemMasterPage* masterByRank[MEM_MASTER_RANKS];
  uint64_t masterRoom[MEM_MASTER_RANK_WORDS];
  MemMasterPage* masterTail;  // the last master page in list order
  int32_t masterNextRank;     // the rank a new master page takes
  int32_t masterPageCount;
  // Movable blocks held by all extra regions together, by kind as in HeapRegion::movableBlocks, so
  // that migration stops once no extra region holds a block the primary region could take.
  int32_t extraMovable[MEM_CLASS_COUNT];
  // Owned extra regions that hold nothing, so that migration's check for them reads no region.
  int32_t emptyRegions;
  // For each kind (0: page runs, k: class k) the first extra region in ring order that may have room
  // for it (nullptr when none may), and its ordinal (INT32_MAX when none): every extra region before
  // it has neither a free page nor, for a class, a free slot of the class. Allocations that go on
  // from the primary region start there instead of reading every full region on the way.
  HeapRegion* roomRegion[MEM_CLASS_COUNT];
  int32_t roomFrom[MEM_CLASS_COUNT];
  int32_t lastOrdinal;  // the ordinal given to the newest extra region
  // The regions Mem_RegionOfSlow found last, the latest first (nullptr: none, or removed).
  HeapRegion* regionsFound[MEM_REGIONS_FOUND];
  int64_t total;       // sum of the block sizes of all regions
  // Bytes asked for by every allocating call since start-up (a resize counts what it grows by):
  // a client's bound on how far its bytes in use have risen since it last looked.
  int64_t bytesAsked;
  int32_t emptyRegionFlag;
  MemSysOps sysOps;
  MemPageRelease pageRelease;
  MemGrowthPolicy policy;
  MemOomSlot oom[2];
  int32_t debugMoveAll;
  int32_t debugFailAt;      // allocating calls left before the injected failure; 0: off
  int32_t debugFailSticky;  // after the injected failure every later call fails too
  int32_t debugAllocCalls;  // allocating calls since the failure switch was last set
  // The numbers below which all live regions lie, and the live regions by number (nullptr: a free
  // number); last, so that the table's first entries share a page with the fields above.
  int32_t regionNumberEnd;
  HeapRegion* regionByNumber[MEM_MAX_REGIONS];
};
extern MemHeapState g_mem;

inline bool Mem_IsLive(const HeapRegion* r) { return r->pageTable != nullptr; }

// Region layout, ring and lookup.
int32_t Mem_InitRegion(HeapRegion* region, char* base, int32_t usableLength, int32_t primary, int32_t blockSize);
HeapRegion* Mem_AddRegion(char* base, int32_t blockSize, int32_t primary, int32_t owned);
void Mem_RemoveRegion(HeapRegion* region);
void Mem_ReleaseEmptyRegions();
// The region whose pages hold the address, in ring order, or nullptr.
HeapRegion* Mem_RegionOfSlow(const void* address);
inline HeapRegion* Mem_RegionOf(const void* address) {
  HeapRegion* pr = &g_mem.primary;
  const char* a = static_cast<const char*>(address);
  if (a >= pr->firstPage && a < pr->endPage && pr->pageTable != nullptr) return pr;
  return Mem_RegionOfSlow(address);
}
// Whether the address lies in the pages of region r (never for nullptr).
inline bool Mem_HoldsAddress(const HeapRegion* r, const void* address) {
  const char* a = static_cast<const char*>(address);
  return a >= r->firstPage && a < r->endPage;
}
// The region holding a block of the live heap: the one its slot header names for a small block, the
// one whose pages hold it for a page run (the primary region first).
inline HeapRegion* Mem_RegionOfBlock(const void* block) {
  if (!Mem_IsPageRunAddress(block)) [[likely]]
    return g_mem.regionByNumber[reinterpret_cast<const MemSlotHeader*>(static_cast<const char*>(block) - MEM_SLOT_HEADER)->region];
  if (Mem_HoldsAddress(&g_mem.primary, block)) return &g_mem.primary;
  // A grown heap's page runs mostly come back to the region found last.
  HeapRegion* last = g_mem.regionsFound[0];
  if (last != nullptr && Mem_HoldsAddress(last, block)) return last;
  return Mem_RegionOfSlow(block);
}
// Gives a slot of region r its header: the block's lock count and the region's number.
inline void Mem_InitSlotHeader(const HeapRegion* r, char* slot, int32_t lock) {
  *reinterpret_cast<MemSlotHeader*>(slot) = MemSlotHeader{lock, r->number};
}
// The region after r in ring order (primary, then extra regions oldest to newest).
inline HeapRegion* Mem_RingNext(HeapRegion* r) { return r->prev; }

// Blocks inside one region.
void* Mem_RegionAlloc(HeapRegion* region, int32_t size, int32_t flags);
void Mem_RegionFree(HeapRegion* region, void* address);
void* Mem_RegionRealloc(HeapRegion* region, void* address, int32_t size, int32_t flags);
void Mem_RegionReclaimRun(HeapRegion* region, int32_t firstPage, int32_t pages);
// 1 when the address can be a block of the region: the start of a slot of a class page, or the
// first page of a page run outside the page table.
inline int32_t Mem_IsBlockAddress(HeapRegion* region, const void* address) {
  const char* a = static_cast<const char*>(address);
  if (a < region->firstPage || a >= region->endPage) return 0;
  const intptr_t i = (a - region->firstPage) >> MEM_PAGE_SHIFT;
  const intptr_t off = a - region->firstPage - (i << MEM_PAGE_SHIFT);
  const PageEntry& e = region->pageTable[i];
  if (e.kind >= MEM_CLASS_MIN && e.kind <= MEM_CLASS_MAX) {
    // A group class's slots are counted from the group's first page.
    const intptr_t from = e.kind > MEM_PAGE_CLASS_MAX ? (i - e.backLink) << MEM_PAGE_SHIFT : 0;
    const intptr_t at = from + off - MEM_SLOT_HEADER, size = Mem_ClassSlotSize(e.kind);
    return at >= 0 && at % size == 0 && at / size < Mem_ClassSlotsPerPage(e.kind) ? 1 : 0;
  }
  return e.kind == MEM_PAGE_LARGE && off == 0 && i >= Mem_PageTablePages(region->pageCount) ? 1 : 0;
}

// The size class of a small request (0 counts as 1): the smallest class whose slot holds size + header.
inline int32_t Mem_ClassOf(int32_t size) {
  const uint32_t need = static_cast<uint32_t>((size == 0 ? 1 : size) + MEM_SLOT_HEADER);
  return MEM_CLASS_TABLE.byEighths[(need + 7) >> 3];
}
// The kind of block a request takes: its class (a one-page class or a group class), or
// MEM_PAGE_LARGE for a page run.
inline int32_t Mem_RoomKind(int32_t size) {
  if (static_cast<uint32_t>(size) <= static_cast<uint32_t>(MEM_MAX_SMALL_REQUEST)) return Mem_ClassOf(size);
  if (size < 0 || size > MEM_LARGEST_GROUP_SLOT - MEM_SLOT_HEADER) return MEM_PAGE_LARGE;
  return MEM_CLASS_TABLE.groupClassOf[(size + MEM_SLOT_HEADER + 7) >> 3];
}

// Records that extra region r may now have room for a kind: it is where a search for room of that
// kind starts when it lies before the present start.
inline void Mem_NoteRoom(HeapRegion* r, int32_t kind) {
  if (r->ordinal > 0 && r->ordinal < g_mem.roomFrom[kind]) {
    g_mem.roomFrom[kind] = r->ordinal;
    g_mem.roomRegion[kind] = r;
  }
}
// The kind of room a request needs: its class, or 0 for a page run.
inline int32_t Mem_RoomKind(int32_t size);
// Whether region r has no room at all for a request of the kind: no free page and, for a class, no
// free slot of the class. Mem_RegionAlloc refuses such a request at once (compaction cannot help).
inline bool Mem_HasNoRoom(const HeapRegion* r, int32_t kind) {
  return r->freePages == 0 && (kind == MEM_PAGE_LARGE || r->classFreeSlots[kind] == 0);
}
// The region to try after a request of the given size failed in r, in ring order, passing over the
// extra regions known to have no room for it; the primary region after the last.
HeapRegion* Mem_NextRegionForRequest(HeapRegion* r, int32_t size);

// Adds class page p of class k to a page set of its region.
inline void Mem_PageSetAdd(const HeapRegion* r, const MemPageSet& s, int32_t p, int32_t k) {
  const int32_t w = p >> 6;
  s.pages[w] |= uint64_t{1} << (p & 63);
  s.words[static_cast<intptr_t>(k) * Mem_PageSetClassWords(r->pageCount) + (w >> 6)] |= uint64_t{1} << (w & 63);
}

// Takes a slot of class k from the class page starting at page p: first by its bump offset, then
// from its free list. The block gets the lock count given. nullptr when the page has no free slot.
inline void* Mem_TakeSlot(HeapRegion* r, int32_t p, int32_t k, int32_t lock) {
  PageEntry& e = r->pageTable[p];
  const int32_t slotSize = Mem_ClassSlotSize(k);
  char* page = r->firstPage + (static_cast<intptr_t>(p) << MEM_PAGE_SHIFT);
  int32_t off;
  if (e.carve.bump >= 0) {
    off = e.carve.bump;
    const int32_t bump = off + slotSize;
    e.carve.bump = static_cast<int16_t>(bump + slotSize > Mem_ClassPageBytes(k) ? -1 : bump);
  } else if (e.carve.freeHead >= 0) {
    off = e.carve.freeHead;
    e.carve.freeHead = *reinterpret_cast<int16_t*>(page + off);
  } else {
    return nullptr;
  }
  --e.count;
  --r->classFreeSlots[k];
  r->classHint[k] = p;
  char* slot = page + off;
  HEAP_UNPOISON(slot, slotSize);
  Mem_InitSlotHeader(r, slot, lock);
  return slot + MEM_SLOT_HEADER;
}

// The same for the page's last free slot: the page then leaves its region's room set (out of line,
// so that the common case keeps nothing in registers for it).
void* Mem_TakeLastSlot(HeapRegion* r, int32_t p, int32_t k, int32_t lock);
inline void* Mem_TakeSlotInPage(HeapRegion* r, int32_t p, int32_t k, int32_t lock) {
  if (r->pageTable[p].count == 1) [[unlikely]] return Mem_TakeLastSlot(r, p, k, lock);
  return Mem_TakeSlot(r, p, k, lock);
}

// The common case of a small request: a slot of the class's hint page. nullptr sends the caller to
// Mem_RegionAlloc, which searches on from the same hint.
inline void* Mem_RegionAllocSlotFast(HeapRegion* r, int32_t size, int32_t lock) {
  if (static_cast<uint32_t>(size) > static_cast<uint32_t>(MEM_MAX_SMALL_REQUEST)) return nullptr;
  const int32_t k = Mem_ClassOf(size);
  const int32_t p = r->classHint[k];
  // A class without free slots is known from the region record alone, without reading its pages.
  return p < 0 || r->classFreeSlots[k] == 0 ? nullptr : Mem_TakeSlotInPage(r, p, k, lock);
}

// Puts the slot of a small block back on the free list of class page i of class k, which holds
// another used slot.
inline void Mem_PutSlotBack(HeapRegion* r, intptr_t i, int32_t k, char* slot) {
  PageEntry& e = r->pageTable[i];
  HEAP_POISON(slot + MEM_SLOT_HEADER, Mem_ClassSlotSize(k) - MEM_SLOT_HEADER);
  ++e.count;
  if (r->classFreeSlots[k]++ == 0) Mem_NoteRoom(r, k);
  *reinterpret_cast<int16_t*>(slot) = e.carve.freeHead;
  e.carve.freeHead = static_cast<int16_t>(slot - r->firstPage - (i << MEM_PAGE_SHIFT));
  if (i > r->classHint[k]) r->classHint[k] = static_cast<int32_t>(i);
}
// The same on a full page, which joins its region's room set (out of line, so that the common case
// keeps nothing in registers for it).
void Mem_PutSlotBackOnFullPage(HeapRegion* r, intptr_t i, int32_t k, char* slot);

// Puts a small block back on its class page's free list, unless it is the page's last used slot
// (the page then returns to the free runs through Mem_RegionFree). True when done.
inline bool Mem_RegionFreeSlotFast(HeapRegion* r, void* address) {
  intptr_t i = (static_cast<char*>(address) - r->firstPage) >> MEM_PAGE_SHIFT;
  const int32_t k = r->pageTable[i].kind;
  if (k < MEM_CLASS_MIN) return false;
  // A group class's state is in the entry of its group's first page.
  if (k > MEM_PAGE_CLASS_MAX) i = r->pageTable[i].backLink;
  const PageEntry& e = r->pageTable[i];
  if (e.count + 1 == Mem_ClassSlotsPerPage(k)) return false;
  char* slot = static_cast<char*>(address) - MEM_SLOT_HEADER;
  if (e.count == 0) [[unlikely]]
    Mem_PutSlotBackOnFullPage(r, i, k, slot);
  else
    Mem_PutSlotBack(r, i, k, slot);
  return true;
}

// The entry of the page holding an address of the region.
inline PageEntry* Mem_EntryOf(HeapRegion* region, const void* address) {
  return &region->pageTable[(static_cast<const char*>(address) - region->firstPage) >> MEM_PAGE_SHIFT];
}
// The page entry of a page-run block, or nullptr when the address is a small block.
inline PageEntry* Mem_LargeEntry(HeapRegion* region, const void* address) {
  PageEntry* e = Mem_EntryOf(region, address);
  return e->kind == MEM_PAGE_LARGE ? e : nullptr;
}
// The lock count of a block: in the slot header of a small block, in the first page's entry of a
// page run. A page run starts on a page boundary and a small block never does (it follows its slot's
// header), so the address alone tells which, without reading the page table.
inline int32_t* Mem_LockWord(HeapRegion* region, const void* address) {
  if (Mem_IsPageRunAddress(address)) return &Mem_EntryOf(region, address)->lockCount;
  return Mem_SlotLockWord(address);
}
// The kind of the page holding a block: MEM_PAGE_LARGE for a page run, the class for a slot.
inline int32_t Mem_BlockKind(HeapRegion* region, const void* address) { return Mem_EntryOf(region, address)->kind; }
// The master page holding a master slot.
inline MemMasterPage* Mem_MasterPageOf(const MemMasterSlot* slot) {
  return reinterpret_cast<MemMasterPage*>(reinterpret_cast<uintptr_t>(slot) & ~static_cast<uintptr_t>(MEM_PAGE_SIZE - 1));
}
// A master slot's position in the order of a walk over the master slots: master pages in list
// order (by rank), slots in order within a page.
inline int32_t Mem_MasterKey(const MemMasterSlot* slot) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(slot);
  const int32_t i = static_cast<int32_t>(((a & (MEM_PAGE_SIZE - 1)) - MEM_MASTER_HEADER) / sizeof(MemMasterSlot));
  return (Mem_MasterPageOf(slot)->rank << MEM_MASTER_KEY_SHIFT) | i;
}
// Adds delta to a region's count of movable blocks of one kind (and to the extra regions' total).
inline void Mem_CountMovable(HeapRegion* region, int32_t kind, int32_t delta) {
  region->movableBlocks[kind] += delta;
  if (region != &g_mem.primary) g_mem.extraMovable[kind] += delta;
}
// Counts the movable block of a master slot among its region's movable blocks.
inline void Mem_AddMovable(HeapRegion* region, const MemMasterSlot* slot, const void* address) {
  const int32_t kind = Mem_BlockKind(region, address);
  Mem_CountMovable(region, kind, 1);
  const int32_t key = Mem_MasterKey(slot);
  if (key < region->movableFrom[kind]) region->movableFrom[kind] = key;
}
// Counts a movable block out of its region's movable blocks, before it is freed or moved away.
inline void Mem_RemoveMovable(HeapRegion* region, const void* address) {
  Mem_CountMovable(region, Mem_BlockKind(region, address), -1);
}
inline void Mem_AdjustLockCount(HeapRegion* region, void* address, int32_t delta) {
  *Mem_LockWord(region, address) += delta;
}
inline int32_t Mem_BlockLockCount(HeapRegion* region, const void* address) { return *Mem_LockWord(region, address); }
// Usable size: pages x 4,096 for a page run, slot size - header for a slot (of any class).
inline int32_t Mem_BlockSize(HeapRegion* region, const void* address) {
  const PageEntry* e = Mem_EntryOf(region, address);
  return e->kind == MEM_PAGE_LARGE ? e->count * MEM_PAGE_SIZE : Mem_ClassSlotSize(e->kind) - MEM_SLOT_HEADER;
}

// Master pages and slots.
MemMasterPage* Mem_NewMasterPage();
MemMasterSlot* Mem_NewMasterSlot();
// Unlinks an entirely free master page after the permanent ones and frees it.
void Mem_ReleaseMasterPage(MemMasterPage* page);

inline MemMasterSlot* Mem_MasterSlots(MemMasterPage* page) {
  return reinterpret_cast<MemMasterSlot*>(reinterpret_cast<char*>(page) + MEM_MASTER_HEADER);
}
// The master page after mp in list order, or nullptr after the last.
inline MemMasterPage* Mem_NextMasterPage(const MemMasterPage* mp) { return mp->next; }
// Calls fn on every master slot, master pages in list order, slots in order.
template <typename Fn>
inline void Mem_ForEachMasterSlot(Fn fn) {
  for (MemMasterPage* mp = g_mem.primary.masterHead; mp != nullptr; mp = Mem_NextMasterPage(mp)) {
    MemMasterSlot* slots = Mem_MasterSlots(mp);
    for (int32_t i = 0; i < MEM_MASTER_SLOTS_PER_PAGE; ++i) fn(&slots[i]);
  }
}
inline void Mem_SetRankBit(uint64_t* bits, int32_t index, bool on) {
  const uint64_t bit = uint64_t{1} << (index & 63);
  if (on)
    bits[index >> 6] |= bit;
  else
    bits[index >> 6] &= ~bit;
}
// The lowest index at or above index and below end whose bit is set, or -1. The words from end on
// are not read: a search that finds nothing reads only the words below end.
inline int32_t Mem_LowestRankBitFrom(const uint64_t* bits, int32_t index, int32_t end) {
  if (index < 0) index = 0;
  if (end > MEM_MASTER_RANKS) end = MEM_MASTER_RANKS;
  if (index >= end) return -1;
  const int32_t lastWord = (end - 1) >> 6;
  int32_t w = index >> 6;
  uint64_t word = bits[w] & (~uint64_t{0} << (index & 63));
  while (word == 0) {
    if (++w > lastWord) return -1;
    word = bits[w];
  }
  const int32_t found = (w << 6) + __builtin_ctzll(word);
  return found < end ? found : -1;
}
// Records whether a master page has a free slot.
inline void Mem_SetMasterRoom(const MemMasterPage* page, bool room) { Mem_SetRankBit(g_mem.masterRoom, page->rank, room); }
// The first master page with a free slot at or after rank in list order, or nullptr. Every master
// page's rank is below the next rank to be given, so the search ends there: with every page full (a
// heap that only grows) it would otherwise read the room bits of all possible ranks each time.
inline MemMasterPage* Mem_MasterRoomFrom(int32_t rank) {
  const int32_t r = Mem_LowestRankBitFrom(g_mem.masterRoom, rank, g_mem.masterNextRank);
  return r < 0 ? nullptr : g_mem.masterByRank[r];
}
// A master slot is free when its page's free bit says so; its block word is then 0, as it is while
// a taken slot's block is being made.
inline void Mem_SetMasterSlotFree(MemMasterPage* page, int32_t i, bool free) {
  const uint64_t bit = uint64_t{1} << (i & 63);
  if (free)
    page->freeBits[i >> 6] |= bit;
  else
    page->freeBits[i >> 6] &= ~bit;
}
// The first free slot of a master page from slot from on, or -1.
inline int32_t Mem_FindFreeMasterSlotFrom(const MemMasterPage* page, int32_t from) {
  if (from >= MEM_MASTER_SLOTS_PER_PAGE) return -1;
  int32_t w = from >> 6;
  uint64_t word = page->freeBits[w] & (~uint64_t{0} << (from & 63));
  while (word == 0) {
    if (++w >= MEM_MASTER_FREE_BIT_WORDS) return -1;
    word = page->freeBits[w];
  }
  return (w << 6) + __builtin_ctzll(word);
}
inline bool Mem_IsMasterSlotFree(const MemMasterSlot* slot) {
  MemMasterPage* mp = Mem_MasterPageOf(slot);
  const int32_t i = static_cast<int32_t>(slot - Mem_MasterSlots(mp));
  return ((mp->freeBits[i >> 6] >> (i & 63)) & 1) != 0;
}
// Takes slot i of a master page; the search goes on after it next time.
inline MemMasterSlot* Mem_TakeMasterSlot(MemMasterPage* page, int32_t i) {
  HeapRegion* pr = &g_mem.primary;
  page->freeCount = static_cast<int16_t>(page->freeCount - MEM_MASTER_SLOT_WORDS);
  if (page->freeCount == 0) Mem_SetMasterRoom(page, false);
  pr->masterHintPage = page;
  pr->masterHintSlot = (i + 1 == MEM_MASTER_SLOTS_PER_PAGE ? 0 : i + 1) * MEM_MASTER_SLOT_WORDS;
  MemMasterSlot* slot = &Mem_MasterSlots(page)[i];
  Mem_SetMasterSlotFree(page, i, false);
  return slot;
}
// The common case of Mem_NewMasterSlot: a free slot of the hint page at or after the hint slot.
// nullptr sends the caller to Mem_NewMasterSlot, which searches the same way and then further.
inline MemMasterSlot* Mem_NewMasterSlotFast() {
  MemMasterPage* mp = g_mem.primary.masterHintPage;
  if (mp == nullptr || mp->freeCount <= 0) return nullptr;
  const int32_t i = Mem_FindFreeMasterSlotFrom(mp, g_mem.primary.masterHintSlot / MEM_MASTER_SLOT_WORDS);
  return i < 0 ? nullptr : Mem_TakeMasterSlot(mp, i);
}
inline void Mem_FreeMasterSlot(MemMasterSlot* slot) {
  if (slot == nullptr) return;
  HeapRegion* pr = &g_mem.primary;
  MemMasterPage* mp = Mem_MasterPageOf(slot);
  slot->block = nullptr;
  if (mp->freeCount == 0) Mem_SetMasterRoom(mp, true);
  mp->freeCount = static_cast<int16_t>(mp->freeCount + MEM_MASTER_SLOT_WORDS);
  Mem_SetMasterSlotFree(mp, static_cast<int32_t>(slot - Mem_MasterSlots(mp)), true);
  // The permanent pages are the first ones of the list and keep the first ranks.
  if (mp->freeCount == MEM_MASTER_FREE_FULL && mp->rank >= MEM_PERMANENT_MASTER_PAGES) {
    Mem_ReleaseMasterPage(mp);
  } else if (mp->rank < pr->masterHintPage->rank) {
    // Pages with free slots lie at or after the hint page in list order.
    pr->masterHintPage = mp;
    pr->masterHintSlot = static_cast<int32_t>(slot - Mem_MasterSlots(mp)) * MEM_MASTER_SLOT_WORDS;
  }
}

// Moving blocks.
void Mem_MoveLargeBlock(HeapRegion* region, int32_t page);
void Mem_CompactRegion(HeapRegion* region);
void Mem_CompactAll();
void Mem_MigrateToPrimary();
int32_t Mem_EvictLargestBlock();
