// Record arrays over arena pages, and growable arrays in one movable block.
#include "foundation/containers/rec_array.h"

#include <cstring>

#include "foundation/text/str_prim.h"

// The page size is a power of two, so the low 12 bits of a handle are its offset within the page.
static inline bool StartsPage(ArenaHandle handle) { return (handle & (REC_PAGE_SIZE - 1)) == 0; }

// ---- RecArray ----

int32_t Rec_ArrayInit(RecArray* array, int32_t recordSize) {
  if (recordSize < 1 || recordSize > REC_PAGE_SIZE) return 0;
  if (!Arena_InitPages(&array->arena)) return 0;
  // Adding the alignment less one and masking rounds up. With 8-byte words a record of 20 bytes
  // gets a stride of 24, 170 records fit a page, and 4,096 - 4,080 = 16 bytes are left as the
  // tail. Record 170 then has the handle 170 * 24 + 16 = 4,096, the start of the second page.
  const int32_t stride = (recordSize + REC_STRIDE_ALIGN - 1) & -REC_STRIDE_ALIGN;
  const int32_t perPage = REC_PAGE_SIZE / stride;
  array->recordSize = static_cast<uint16_t>(recordSize);
  array->stride = static_cast<uint16_t>(stride);
  array->recordsPerPage = static_cast<uint16_t>(perPage);
  array->pageTail = static_cast<uint16_t>(REC_PAGE_SIZE - perPage * stride);
  array->count = 0;
  return 1;
}

// Makes the page of the record at `handle` exist and gives the record's address, or 0.
static void* SlotAt(Arena* arena, ArenaHandle handle) {
  // The page is usually there already, from an earlier record on it or as the spare that
  // Rec_ArrayPop keeps.
  if (void* slot = Arena_Resolve(arena, handle)) return slot;
  if (!Arena_GetPage(arena, handle)) return nullptr;
  return Arena_Resolve(arena, handle);
}

// Pushes the record at `handle` (the one after the last): counts it only when its page exists.
static void* PushSlot(Arena* arena, ArenaHandle handle, int32_t* count) {
  void* slot = SlotAt(arena, handle);
  if (slot) ++*count;
  return slot;
}

// Pushes a slot and copies the record into it unless it is null; the new index or -1.
static int32_t PushRecord(Arena* arena, ArenaHandle handle, int32_t* count, const void* record,
                          int32_t size) {
  void* slot = PushSlot(arena, handle, count);
  if (!slot) return -1;
  // With a null record the slot is counted but its bytes are left alone. They may be those of a
  // record popped earlier, since a pop clears bytes just when it empties a page.
  if (record) Str_MemCopy(slot, record, size);
  return *count - 1;
}

void* Rec_ArrayPushSlot(RecArray* array) {
  return PushSlot(&array->arena, Rec_ArrayHandleOf(array, array->count), &array->count);
}

int32_t Rec_ArrayPush(RecArray* array, const void* record) {
  return PushRecord(&array->arena, Rec_ArrayHandleOf(array, array->count), &array->count, record,
                    array->recordSize);
}

// Copies one word whatever the record size. It fits because the stride is at least a word, and the
// rest of a larger record is not written.
int32_t Rec_ArrayPushWord(RecArray* array, intptr_t word) {
  void* slot = Rec_ArrayPushSlot(array);
  if (!slot) return -1;
  Str_MemCopy(slot, &word, static_cast<int32_t>(sizeof word));
  return array->count - 1;
}

// Popping the first record of a page keeps that page as the one spare, zeroed as a new page would
// be, and gives back the spare beyond it: a stack that moves back and forth across a page boundary
// (a frame stack on every call and return) does not make and free a page each time.
void Rec_ArrayPop(RecArray* array) {
  if (array->count < 1) return;
  array->count--;
  // The count has already been lowered, so this is the handle of the record just popped.
  const ArenaHandle handle = Rec_ArrayHandleOf(array, array->count);
  if (!StartsPage(handle)) return;
  // With a stride of 24, popping from 171 records gives the handle 4,096: the page at 8,192 is
  // given back and the one at 4,096 stays as the spare. The next pop gives 4,056, which starts no
  // page, and ends there.
  Arena_FreePage(&array->arena, handle + REC_PAGE_SIZE);
  void* page = Arena_Resolve(&array->arena, handle);
  // A later push finds this page through Arena_Resolve and asks for no new one, so it has to be
  // cleared here.
  if (page) memset(page, 0, REC_PAGE_SIZE);
}

// The index is not checked; the caller keeps it within 0 .. count - 1. The copy takes the record
// size, not the stride, so the out buffer needs no room for padding.
void Rec_ArrayGet(RecArray* array, int32_t index, void* out) {
  Str_MemCopy(out, Arena_Resolve(&array->arena, Rec_ArrayHandleOf(array, index)), array->recordSize);
}

void Rec_ArraySet(RecArray* array, int32_t index, const void* in) {
  Str_MemCopy(Arena_Resolve(&array->arena, Rec_ArrayHandleOf(array, index)), in, array->recordSize);
}

intptr_t Rec_ArrayGetWord(RecArray* array, int32_t index) {
  intptr_t word;
  Str_MemCopy(&word, Arena_Resolve(&array->arena, Rec_ArrayHandleOf(array, index)),
              static_cast<int32_t>(sizeof word));
  return word;
}

// Replaces the first word of the record and leaves the rest of a larger one as it was.
intptr_t Rec_ArraySetWord(RecArray* array, int32_t index, intptr_t word) {
  Str_MemCopy(Arena_Resolve(&array->arena, Rec_ArrayHandleOf(array, index)), &word,
              static_cast<int32_t>(sizeof word));
  return word;
}

// ---- Iterators ----

static void IterClear(RecIter* iter) {
  // Forgets a pinned page without unpinning it, since the iterator may be uninitialised here. One
  // that still holds a page must go through Rec_IterEnd before it is begun again.
  iter->index = 0;
  iter->handle = 0;
  iter->page = nullptr;
  iter->address = nullptr;
}

// Moves the iterator to the record at `handle`, re-pinning only when it crosses into another page.
static void* IterMove(Arena* arena, RecIter* iter, int32_t index, ArenaHandle handle) {
  // Shifting by 12 gives the page number, as a page is 2^12 bytes.
  if (!iter->page || (handle >> 12) != (iter->handle >> 12)) {
    // The old page is unpinned before the next is pinned, so an iterator holds at most one page.
    if (iter->page) Mem_Unlock(iter->page);
    MemHandle page = nullptr;
    iter->address = static_cast<uint8_t*>(Arena_LockRecord(arena, handle, &page));
    iter->page = page;
  } else {
    // Within a page the address moves by the difference of the handles. Signed arithmetic lets it
    // go backwards: from handle 48 to 24 is a step of -24.
    iter->address += static_cast<int64_t>(handle) - static_cast<int64_t>(iter->handle);
  }
  iter->index = index;
  iter->handle = handle;
  return iter->address;
}

void Rec_IterEnd(Arena*, RecIter* iter) {
  if (iter->page) Mem_Unlock(iter->page);
  iter->page = nullptr;
}

// Returns the record count, not whether a record was reached. An index at or past the end leaves
// the address null and pins nothing.
int32_t Rec_ArrayIterBegin(RecArray* array, int32_t index, RecIter* iter) {
  IterClear(iter);
  if (array->count == 0) return 0;
  if (index < 0) index = 0;
  if (index < array->count) IterMove(&array->arena, iter, index, Rec_ArrayHandleOf(array, index));
  return array->count;
}

void* Rec_ArrayIterAt(RecArray* array, int32_t index, RecIter* iter) {
  // Leaves the iterator as it was, so a loop that runs off the end still holds its last page and
  // needs Rec_IterEnd.
  if (index < 0 || index >= array->count) return nullptr;
  return IterMove(&array->arena, iter, index, Rec_ArrayHandleOf(array, index));
}

// ---- RecVector ----

static ArenaHandle VecHandleOf(const RecVector* vector, int32_t index) {
  // A stride of 2^e up to 4,096 divides the page evenly, so records cannot straddle pages and no
  // tail has to be added. With a shift of 5, record 3 is at 96.
  return static_cast<ArenaHandle>(index) << vector->strideShift;
}

int32_t Rec_VecInit(RecVector* vector, int32_t recordSize) {
  if (recordSize < 1 || recordSize > REC_PAGE_SIZE) return 0;
  if (!Arena_InitPages(&vector->arena)) return 0;
  // Finds the smallest power of two that holds the record: 20 bytes give shift 5, a stride of 32.
  // Starting at 1 gives a one-byte record a stride of 2.
  int32_t shift = 1;
  while ((1 << shift) < recordSize) shift++;
  vector->recordSize = static_cast<uint16_t>(recordSize);
  vector->strideShift = static_cast<uint16_t>(shift);
  vector->count = 0;
  return 1;
}

int32_t Rec_QueueInit(RecVector* vector, int32_t recordSize) {
  // Rec_VecInit does not set the head, so a vector used as a queue has to be started here.
  vector->head = 0;
  return Rec_VecInit(vector, recordSize);
}

void* Rec_VecPushSlot(RecVector* vector) {
  return PushSlot(&vector->arena, VecHandleOf(vector, vector->count), &vector->count);
}

int32_t Rec_VecPush(RecVector* vector, const void* record) {
  return PushRecord(&vector->arena, VecHandleOf(vector, vector->count), &vector->count, record,
                    vector->recordSize);
}

void Rec_VecPop(RecVector* vector) {
  if (vector->count < 1) return;
  vector->count--;
  const ArenaHandle handle = VecHandleOf(vector, vector->count);
  // Frees the emptied page at once, without the spare that Rec_ArrayPop keeps.
  if (StartsPage(handle)) Arena_FreePage(&vector->arena, handle);
}

// Dropping advances the head and leaves the count alone, so the indexes of the remaining records
// do not shift. With a stride of 32, moving the head from 127 to 128 gives the handle 4,096 and
// frees the first page.
void Rec_QueueDrop(RecVector* vector) {
  if (vector->head >= vector->count) return;
  vector->head++;
  const ArenaHandle handle = VecHandleOf(vector, vector->head);
  // The head has left the page before this one.
  if (StartsPage(handle)) Arena_FreePage(&vector->arena, handle - REC_PAGE_SIZE);
}

// The index counts from the first record ever pushed. In queue form the caller must keep it at or
// above the head, because earlier pages may be gone.
void Rec_VecGet(RecVector* vector, int32_t index, void* out) {
  Str_MemCopy(out, Arena_Resolve(&vector->arena, VecHandleOf(vector, index)), vector->recordSize);
}

void Rec_VecSet(RecVector* vector, int32_t index, const void* in) {
  Str_MemCopy(Arena_Resolve(&vector->arena, VecHandleOf(vector, index)), in, vector->recordSize);
}

int32_t Rec_VecIterBegin(RecVector* vector, int32_t index, RecIter* iter) {
  IterClear(iter);
  if (vector->count == 0) return 0;
  if (index < 0) index = 0;
  if (index < vector->count) IterMove(&vector->arena, iter, index, VecHandleOf(vector, index));
  return vector->count;
}

// A start before the head is moved up to it. The result is the end index, not the number of
// records left: with head 5 and count 8 it is 8.
int32_t Rec_QueueIterBegin(RecVector* vector, int32_t index, RecIter* iter) {
  IterClear(iter);
  if (vector->count == vector->head) return 0;
  if (index < vector->head) index = vector->head;
  if (index < vector->count) IterMove(&vector->arena, iter, index, VecHandleOf(vector, index));
  return vector->count;
}

void* Rec_VecIterAt(RecVector* vector, int32_t index, RecIter* iter) {
  if (index < 0 || index >= vector->count) return nullptr;
  return IterMove(&vector->arena, iter, index, VecHandleOf(vector, index));
}

// ---- GrowArray ----

int32_t Buf_InitArray(GrowArray* array, int32_t elementSize, int32_t initialBytes) {
  array->elementSize = elementSize;
  array->count = 0;
  array->highWater = 0;
  array->granularity = 1;
  array->storage = Mem_NewHandle(initialBytes < 0 ? 0 : initialBytes);
  return array->storage ? 1 : 0;
}

void Buf_FreeArray(GrowArray* array) {
  if (array->storage) Mem_DisposeHandle(array->storage);
  array->storage = nullptr;
}

// The storage and the high-water mark stay, so the array can be refilled to its former size
// without a resize.
void Buf_ClearArray(GrowArray* array) { array->count = 0; }

void Buf_SetArrayGrowth(GrowArray* array, int32_t granularity) {
  array->granularity = granularity < 1 ? 1 : granularity;
}

// Sets the count to n as well as making room, so a smaller n cuts the array short. The block
// itself is not shrunk.
int32_t Buf_ReserveArray(GrowArray* array, int32_t n) {
  if (n < 0) return 0;
  const int64_t g = array->granularity;
  // The mask rounds up correctly just for a power of two. With a granularity of 64, ten elements
  // of 12 bytes give (64 + 120 - 1) & -64 = 128.
  const int64_t needed = (g + static_cast<int64_t>(n) * array->elementSize - 1) & -g;
  if (needed > INT32_MAX) return 0;
  if (Mem_GetHandleSize(array->storage) < needed &&
      !Mem_ResizeHandle(array->storage, static_cast<int32_t>(needed)))
    return 0;
  array->count = n;
  if (n > array->highWater) array->highWater = n;
  return 1;
}

// Returns the index of the first new element, or -1. The elements must not lie in this array's own
// storage, because growing may move the block before the copy.
int32_t Buf_AppendArray(GrowArray* array, const void* elements, int32_t n) {
  if (n < 0) return -1;
  const int32_t old = array->count;
  const int64_t wanted = static_cast<int64_t>(old) + n;
  if (wanted > INT32_MAX) return -1;
  // Room for the high-water count was reserved before and the block does not shrink, so no size
  // check is needed.
  if (wanted <= array->highWater) array->count = static_cast<int32_t>(wanted);
  else if (!Buf_ReserveArray(array, static_cast<int32_t>(wanted))) return -1;
  // Read unpinned: nothing allocates between here and the copy.
  char* base = static_cast<char*>(array->storage->block);
  Str_MemCopy(base + static_cast<int64_t>(old) * array->elementSize, elements, n * array->elementSize);
  return old;
}

int32_t Buf_LockArray(GrowArray* array, int32_t, void** address) {
  if (array->count == 0) {
    *address = nullptr;
    return 0;
  }
  *address = Mem_Lock(array->storage);
  // A result of 0 tells the caller there is nothing to unpin.
  return array->count;
}
