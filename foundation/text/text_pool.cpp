/*
 * Keeps many texts in one movable block and hands out byte offsets, which still hold after the
 * block is resized. Init comes first; adding then either extends the used end or, once reuse is
 * switched on, takes the first free chunk large enough. Release puts ranges back into a list whose
 * headers lie in the free bytes themselves, so the list needs no memory of its own. Copy reserves
 * its room through the add path and then moves the bytes. Addresses come from locking the block
 * and are dropped before a step that may resize it.
 */
#include "foundation/text/text_pool.h"

#include <cstring>

#include "foundation/text/str_prim.h"
#include "foundation/text/str_scan.h"
#include "foundation/text/stream.h"

namespace {

// Rounds up to a multiple of eight, which is also the size of a chunk header: 13 gives 20 & ~7 =
// 16, and 16 stays 16.
int32_t RoundUp8(int32_t n) { return (n + 7) & ~7; }

TextPoolChunk ReadChunk(const char* base, int32_t offset) {
  TextPoolChunk c;
  memcpy(&c, base + offset, sizeof c);
  return c;
}

void WriteChunk(char* base, int32_t offset, int32_t next, int32_t size) {
  TextPoolChunk c{next, size};
  memcpy(base + offset, &c, sizeof c);
}

// Points the link that leads to a chunk (the head, or the previous chunk's next) at target.
void Relink(TextPool* pool, char* base, int32_t previous, int32_t target) {
  if (previous < 0) {
    pool->freeListHead = target;
  } else {
    // Only the link changes, so the chunk's size is read first and written back with it.
    TextPoolChunk p = ReadChunk(base, previous);
    WriteChunk(base, previous, target, p.size);
  }
}

bool InFreeListMode(const TextPool* pool) { return (pool->flags & TEXT_POOL_FREE_LIST) != 0; }

}  // namespace

// The fields are set even when the allocation fails, so Buf_TextPoolFree may follow a failed call.
int32_t Buf_TextPoolInit(TextPool* pool, int32_t tabWidth) {
  pool->block = Mem_NewHandle(TEXT_POOL_STEP);
  pool->used = 0;
  pool->reserved = -1;
  pool->freeListStart = 0;
  pool->freeListHead = -1;
  pool->tabWidth = tabWidth;
  pool->flags = 0;
  return pool->block != nullptr ? 1 : 0;
}

void Buf_TextPoolFree(TextPool* pool) {
  if (pool->block != nullptr) Mem_DisposeHandle(pool->block);
  pool->block = nullptr;
}

void Buf_TextPoolShrink(TextPool* pool) {
  if (pool->block != nullptr) Mem_ResizeHandle(pool->block, pool->used);
}

void Buf_TextPoolEnableReuse(TextPool* pool) {
  // The managed area must start on an eight-byte boundary: with 101 bytes used it starts at 104.
  // Texts below that point stay where they are, and releasing them has no effect.
  pool->used = RoundUp8(pool->used);
  pool->freeListStart = pool->used;
  pool->freeListHead = -1;
  pool->flags |= TEXT_POOL_FREE_LIST;
}

// Grows the block but never shrinks it, and leaves used alone: the extra bytes only spare later
// adds a resize.
int32_t Buf_TextPoolReserve(TextPool* pool, int32_t size) {
  if (pool->block == nullptr || size < 0) return 0;
  if (Mem_GetHandleSize(pool->block) >= size) return 1;
  return Mem_ResizeHandle(pool->block, size);
}

int32_t Buf_TextPoolExpandTabs(const TextPool* pool, char* destination, const char* bytes, int32_t length,
                               int32_t keepTabs) {
  int32_t tab = pool->tabWidth > 1 ? pool->tabWidth : 1;
  // Text without a carriage return (and without a tab, unless tabs are kept) is stored as it is:
  // every line keeps its line feed and the last its lack of one.
  if (length <= 0) return 0;
  const size_t size = static_cast<size_t>(length);
  if (!memchr(bytes, '\r', size) && (keepTabs || !memchr(bytes, '\t', size))) {
    memcpy(destination, bytes, size);
    return static_cast<int32_t>(size);
  }
  int32_t written = 0;
  StrScan lines;
  Str_ScanInit(&lines, bytes, length);
  while (lines.remaining > 0) {
    bool ended = Str_ScanToClass(&lines, CHAR_CLASS_LINE_END, SCAN_BEFORE) != 0;
    // A carriage return followed by a line feed is one line end.
    if (ended && lines.tokenStart[lines.tokenLength] == '\r' && lines.remaining > 0 && lines.cursor[0] == '\n') {
      lines.cursor++;
      lines.remaining--;
    }
    const char* line = lines.tokenStart;
    int32_t lineLength = lines.tokenLength;
    if (keepTabs) {
      memcpy(destination + written, line, static_cast<size_t>(lineLength));
      written += lineLength;
    } else {
      // Columns count bytes, not characters, and start again on each line.
      int32_t column = 0;
      for (int32_t i = 0; i < lineLength; i++) {
        if (line[i] == '\t') {
          // The mask works only for a power of two. With tab 8 and column 3, 11 & ~7 = 8, so five
          // blanks follow; at column 8 a TAB gives a full eight.
          int32_t stop = (column + tab) & ~(tab - 1);
          memset(destination + written, ' ', static_cast<size_t>(stop - column));
          written += stop - column;
          column = stop;
        } else {
          destination[written++] = line[i];
          column++;
        }
      }
    }
    // A last line that has no line end gets none: the room reserved holds no byte for it.
    if (ended) destination[written++] = '\n';
  }
  return written;
}

int32_t Buf_TextPoolAdd(TextPool* pool, const char* bytes, int32_t length, int32_t flags, int32_t* outOffset,
                        int32_t* outLength) {
  // Set before the first return, so a failed or empty add still leaves defined results: the
  // current end and length 0.
  if (outOffset != nullptr) *outOffset = pool->used;
  if (outLength != nullptr) *outLength = 0;
  if (length == 0) return 1;
  if (length < 0 || pool->block == nullptr) return 0;
  // The worst case is a text made of TABs alone: 10 bytes at tab width 8 need 80. The product is
  // formed in 64 bits so that it can be compared with the limit before it is narrowed.
  int64_t room64 = (flags & TEXT_POOL_TABS) && pool->tabWidth > 1 ? int64_t{pool->tabWidth} * length : length;
  if (room64 > INT32_MAX - TEXT_POOL_STEP) return 0;
  int32_t room = static_cast<int32_t>(room64);
  bool reuse = InFreeListMode(pool);

  // First fit from the free list.
  int32_t offset = -1, chunkPrevious = -1;
  TextPoolChunk chunk{-1, 0};
  if (reuse) {
    const char* base = static_cast<const char*>(Mem_Lock(pool->block));
    for (int32_t at = pool->freeListHead, previous = -1; at >= 0; previous = at, at = chunk.next) {
      chunk = ReadChunk(base, at);
      // The fit is tested against the worst case, since the stored length is known only after
      // writing. What is left over is cut off again below.
      if (chunk.size >= RoundUp8(room)) {
        offset = at;
        chunkPrevious = previous;
        break;
      }
    }
    // The lock ends here because the block may be resized next; the text's place is remembered as
    // an offset.
    Mem_Unlock(pool->block);
  }
  bool fromChunk = offset >= 0;
  if (!fromChunk) {
    offset = pool->used;
    int32_t end = offset + (reuse ? RoundUp8(room) : room);
    if (end > Mem_GetHandleSize(pool->block)) {
      // Rounds up to whole steps: an end of 5000 gives 9095 / 4096 = 2 steps, or 8192 bytes.
      int32_t grown = (end + TEXT_POOL_STEP - 1) / TEXT_POOL_STEP * TEXT_POOL_STEP;
      if (!Mem_ResizeHandle(pool->block, grown)) return 0;
    }
  }

  char* base = static_cast<char*>(Mem_Lock(pool->block));
  char* at = base + offset;
  int32_t stored;
  if (bytes == nullptr) {
    stored = length;
  } else if ((flags & TEXT_POOL_PRE) == 0) {
    stored = Str_PutCollapsedSpace(at, bytes, length, 0);
  } else {
    bool keepTabs = (flags & TEXT_POOL_TABS) == 0 || (flags & TEXT_POOL_KEEP_TABS) != 0;
    stored = Buf_TextPoolExpandTabs(pool, at, bytes, length, keepTabs ? 1 : 0);
  }

  if (!reuse) {
    // Advances by what was stored, not by the room asked for, so the next text follows without a
    // gap.
    pool->used += stored;
  } else {
    int32_t taken = RoundUp8(stored);
    if (fromChunk) {
      // The text has by now overwritten the chunk's header in the block, so its link and size come
      // from the copy made during the search.
      if (taken == chunk.size) {
        Relink(pool, base, chunkPrevious, chunk.next);
      } else {
        // Both sizes are multiples of eight, so a remainder has at least the eight bytes its
        // header needs. A 64-byte chunk that takes 20 bytes gives up 24 and leaves 40.
        WriteChunk(base, offset + taken, chunk.next, chunk.size - taken);
        Relink(pool, base, chunkPrevious, offset + taken);
      }
    } else {
      int32_t areaEnd = Mem_GetHandleSize(pool->block) & ~7;
      if (offset + taken < areaEnd) {
        // The rest of the block becomes a free chunk. It lies above all others, so it ends the
        // list and is linked behind the last chunk to keep the offset order.
        WriteChunk(base, offset + taken, -1, areaEnd - (offset + taken));
        int32_t last = -1;
        for (int32_t c = pool->freeListHead; c >= 0; c = ReadChunk(base, c).next) last = c;
        Relink(pool, base, last, offset + taken);
      }
      // The whole block now counts as managed. If used was 4096 and 20 bytes were added to a block
      // grown to 8192, a chunk of 4072 bytes starts at 4120 and used becomes 8192.
      pool->used = areaEnd;
    }
  }
  Mem_Unlock(pool->block);
  if (outOffset != nullptr) *outOffset = offset;
  if (outLength != nullptr) *outLength = stored;
  return 1;
}

void Buf_TextPoolTruncate(TextPool* pool, int32_t offset) {
  // With a free list, a later text may sit at a lower offset than an earlier one, so cutting at an
  // offset would not remove just the last texts.
  if (InFreeListMode(pool) || offset < 0 || offset > pool->used) return;
  pool->used = offset;
}

void Buf_TextPoolRelease(TextPool* pool, int32_t offset, int32_t length) {
  if (!InFreeListMode(pool) || pool->block == nullptr || offset < pool->freeListStart || length <= 0) return;
  // The caller passes the stored length; rounding it gives back the same range that the add took.
  int32_t range = RoundUp8(length);
  // Ranges this pool never handed out in free-list mode are not taken into the list.
  if ((offset & 7) != 0 || offset + range > pool->used) return;
  char* base = static_cast<char*>(Mem_Lock(pool->block));
  int32_t previous = -1, next = pool->freeListHead;
  // A chunk that starts exactly at offset ends up as previous, where the overlap test below finds
  // it.
  while (next >= 0 && next <= offset) {
    previous = next;
    next = ReadChunk(base, next).next;
  }
  TextPoolChunk before = previous >= 0 ? ReadChunk(base, previous) : TextPoolChunk{-1, 0};
  TextPoolChunk after = next >= 0 ? ReadChunk(base, next) : TextPoolChunk{-1, 0};
  // A range that is already free, in whole or in part (released twice), would link a chunk to
  // itself and hand the same bytes to two texts: it is not taken.
  if ((previous >= 0 && previous + before.size > offset) || (next >= 0 && offset + range > next)) {
    Mem_Unlock(pool->block);
    return;
  }
  // Joining neighbours keeps chunks from touching. Releasing 16 bytes at 32 between a chunk 8..32
  // and one at 48 makes a single chunk at 8. The link leading to previous stays right, so no
  // Relink is needed.
  if (previous >= 0 && previous + before.size == offset) {
    int32_t size = before.size + range;
    int32_t link = before.next;
    if (next >= 0 && offset + range == next) {
      size += after.size;
      link = after.next;
    }
    WriteChunk(base, previous, link, size);
  } else if (next >= 0 && offset + range == next) {
    // The joined chunk starts lower than the old one did, so the link that led to next must now
    // lead to offset.
    WriteChunk(base, offset, after.next, range + after.size);
    Relink(pool, base, previous, offset);
  } else {
    WriteChunk(base, offset, next, range);
    Relink(pool, base, previous, offset);
  }
  Mem_Unlock(pool->block);
}

int32_t Buf_TextPoolCopy(TextPool* destination, const TextPool* source, int32_t sourceOffset, int32_t length,
                         int32_t* outOffset, int32_t* outLength) {
  int32_t offset, stored;
  // Null bytes make the add reserve exactly length bytes without writing, so the text is copied as
  // stored and its white space is not treated again.
  if (!Buf_TextPoolAdd(destination, nullptr, length, 0, &offset, &stored)) return 0;
  if (stored > 0) {
    // The source is pinned only after the reservation, since reserving may move the blocks.
    const char* from = static_cast<const char*>(Mem_Lock(source->block));
    char* to = static_cast<char*>(Mem_Lock(destination->block));
    memmove(to + offset, from + sourceOffset, static_cast<size_t>(stored));
    Mem_Unlock(destination->block);
    Mem_Unlock(source->block);
  }
  if (outOffset != nullptr) *outOffset = offset;
  if (outLength != nullptr) *outLength = stored;
  return 1;
}
