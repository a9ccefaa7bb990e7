// The text pool: the text runs of a document tree (or a layout tree) in one movable heap block,
// addressed by byte offsets, so that thousands of short texts cost no heap block each.
//
// Texts are stored with white space collapsed, as pre-formatted text (line ends normalised to one
// line feed), or pre-formatted with TABs expanded to tab stops. The pool appends until its owner's
// first release (Buf_TextPoolEnableReuse); from then on released ranges go to a free list of
// 8-byte aligned chunks that later texts reuse first fit. Offsets stay valid while the block moves;
// addresses into it are valid only while it is pinned. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

constexpr int32_t TEXT_POOL_STEP = 4096;        // first size and growth step of the block
constexpr uint32_t TEXT_POOL_FREE_LIST = 0x8;   // flag: free-list mode

// Flags of Buf_TextPoolAdd.
constexpr int32_t TEXT_POOL_PRE = 0x1;        // pre-formatted: line ends become one line feed
constexpr int32_t TEXT_POOL_TABS = 0x2;       // with TABs expanded (room: tab width x length)
constexpr int32_t TEXT_POOL_KEEP_TABS = 0x4;  // with TEXT_POOL_TABS: TABs stay

struct TextPool {
  MemHandle block;
  int32_t used;           // append mode: end of the texts; free-list mode: end of the managed area
  int32_t reserved;       // -1; not used by the pool
  int32_t freeListStart;  // where free-list mode began; releases below it are ignored
  int32_t freeListHead;   // offset of the first free chunk, -1 when none
  int32_t tabWidth;       // tab stop distance (a power of two)
  uint32_t flags;
};

// A free chunk inside the block, at an 8-byte aligned offset. The list is in ascending offset order
// and no two chunks touch.
struct TextPoolChunk {
  int32_t next;  // offset of the next chunk, -1 ends
  int32_t size;  // bytes, a multiple of 8
};

int32_t Buf_TextPoolInit(TextPool* pool, int32_t tabWidth);
void Buf_TextPoolFree(TextPool* pool);
void Buf_TextPoolShrink(TextPool* pool);
void Buf_TextPoolEnableReuse(TextPool* pool);
int32_t Buf_TextPoolReserve(TextPool* pool, int32_t size);

// Stores length bytes by the flags' treatment (bytes null: reserves length bytes, nothing written)
// and gives its offset and stored length: 1, or 0 with nothing stored when the block cannot grow.
int32_t Buf_TextPoolAdd(TextPool* pool, const char* bytes, int32_t length, int32_t flags, int32_t* outOffset,
                        int32_t* outLength);

// Append mode only: forgets everything stored from offset on (the last texts added), as if never
// added. Nothing happens in free-list mode or for an offset past the end.
void Buf_TextPoolTruncate(TextPool* pool, int32_t offset);
// Gives a stored range back to the free list (free-list mode only, at or above its start).
void Buf_TextPoolRelease(TextPool* pool, int32_t offset, int32_t length);

// Reserves length bytes in the destination and copies them from the source pool (which may be the
// same pool); 1 or 0.
int32_t Buf_TextPoolCopy(TextPool* destination, const TextPool* source, int32_t sourceOffset, int32_t length,
                         int32_t* outOffset, int32_t* outLength);

// The pre-formatted writer: line ends (CR, LF, CR LF) become one line feed, and unless keepTabs is
// set TABs become blanks up to the next tab stop. A last line without line end gets none. Returns
// the bytes written; at most length bytes with keepTabs, at most tab width x length without.
int32_t Buf_TextPoolExpandTabs(const TextPool* pool, char* destination, const char* bytes, int32_t length,
                               int32_t keepTabs);
