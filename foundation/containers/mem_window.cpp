// Multi-byte integers, memory windows, growable buffers, bit sets and record transfer.
#include "foundation/containers/mem_window.h"

#include "foundation/text/str_prim.h"

// Seven bits are added per byte, high group first: the bytes 0x81 0x00 give 1 << 7 = 128 and a
// result of 2. With a length of 0 the loop does not run, so the value becomes 0 and the result is
// -1.
int32_t Strm_ReadMbUint(const uint8_t* bytes, int32_t length, uint32_t* value) {
  uint32_t v = 0;
  for (int32_t i = 0; i < length; i++) {
    v = (v << 7) | (bytes[i] & 0x7Fu);
    if (bytes[i] < 0x80) {
      *value = v;
      return i + 1;
    }
  }
  *value = v;
  return -1;
}

// Computes the new position in 64 bits, so that adding the offset cannot overflow, then forces it
// into 0 .. limit. With limit 10 and position 4, an offset of 20 from STRM_SEEK_CUR gives 24 and
// is stored as 10. An unknown origin keeps the old position but still clamps it.
void Strm_ClampSeek(intptr_t, int32_t limit, int32_t* position, int32_t offset, int32_t origin) {
  int64_t p = *position;
  switch (origin) {
    case STRM_SEEK_SET: p = offset; break;
    case STRM_SEEK_CUR: p = p + offset; break;
    case STRM_SEEK_END: p = static_cast<int64_t>(limit) + offset; break;
    default: break;
  }
  // The upper bound goes first, so that a negative limit still ends at 0.
  if (p > limit) p = limit;
  if (p < 0) p = 0;
  *position = static_cast<int32_t>(p);
}

// Reading is bounded by the fill position, not the capacity, which keeps read <= fill.
int32_t Strm_SeekRead(MemWindow* window, int32_t offset, int32_t origin) {
  Strm_ClampSeek(0, window->fill, &window->read, offset, origin);
  return window->read;
}

int32_t Strm_SeekFill(MemWindow* window, int32_t offset, int32_t origin) {
  Strm_ClampSeek(0, window->capacity, &window->fill, offset, origin);
  // Keep read <= fill when the fill position moves back.
  if (window->read > window->fill) window->read = window->fill;
  return window->fill;
}

// Refuses a null address or a negative capacity before touching the window. The address is stored
// as it is, so the bytes must outlive the window's use of them.
int32_t Strm_SetWindow(MemWindow* window, const uint8_t* address, int32_t capacity, int32_t reset) {
  if (!address || capacity < 0) return 0;
  window->data = address;
  window->capacity = capacity;
  if (reset) {
    window->read = 0;
    window->fill = 0;
  } else {
    // A zero offset from the current position moves nothing and just clamps. Fill must be clamped
    // before read, because it is the limit for read: with fill 100, read 80 and a new capacity of
    // 60, both become 60.
    Strm_ClampSeek(0, capacity, &window->fill, 0, STRM_SEEK_CUR);
    Strm_ClampSeek(0, window->fill, &window->read, 0, STRM_SEEK_CUR);
  }
  return 1;
}

// ---- Growable buffers ----

int32_t Buf_InitCallbacks(GrowBuffer* buffer, void* context, void* (*address)(void*, int32_t),
                          int32_t (*resize)(void*, int32_t, int32_t, int32_t), int32_t size,
                          int32_t granule) {
  if (!context || !address || !resize || granule < 1) return 0;
  buffer->context = context;
  buffer->address = address;
  buffer->resize = resize;
  buffer->size = size;
  // Rounds the granule up to a multiple of 32, so 1 becomes 32 and 33 becomes 64. The sum is taken
  // in 64 bits because a large granule plus 31 could overflow 32.
  buffer->granule = static_cast<int32_t>((static_cast<int64_t>(granule) + 31) & ~int64_t{31});
  return 1;
}

// n rounded down to a multiple of the granule g (a power of two in every use).
static int64_t RoundDown(int64_t n, int64_t g) { return n - n % g; }

// Shrinks as well as grows. With a granule of 32 and 100 bytes needed, r is 128: a size of 64
// grows to 128, a size of 200 stays because it is at most 256, and a size of 512 shrinks to 192.
// The slack between r and twice r avoids a resize for each small change.
int32_t Buf_Reserve(GrowBuffer* buffer, int32_t needed) {
  const int64_t g = buffer->granule;
  const int64_t r = RoundDown(static_cast<int64_t>(needed) + g - 1, g);
  const int64_t size = buffer->size;
  int64_t target;
  if (r <= size) {
    if (size <= 2 * r) return 1;
    target = RoundDown(g + (3 * r) / 2 - 1, g);  // 1.5 x r rounded up to the granule
  } else {
    target = r;
  }
  // The resize callback and the size field take 32-bit sizes.
  if (target > INT32_MAX) return 0;
  // The size is updated after the callback succeeds, so on failure it still describes the old
  // block.
  if (!buffer->resize(buffer->context, static_cast<int32_t>(target), buffer->size, needed)) return 0;
  buffer->size = static_cast<int32_t>(target);
  return 1;
}

// The context is the address of the variable that holds the block, not the block itself, so each
// call sees the address that Buf_ResizeFixed last stored there.
void* Buf_GetFixedAddress(void* context, int32_t) { return *static_cast<void**>(context); }

int32_t Buf_ResizeFixed(void* context, int32_t newSize, int32_t, int32_t) {
  void** variable = static_cast<void**>(context);
  void* moved = Mem_Realloc(*variable, newSize);
  // On failure the variable keeps its old pointer.
  if (!moved) return 0;
  *variable = moved;
  return 1;
}

// Here the context is the handle itself. It stays the same when its block moves, so
// Buf_ResizeHandle has nothing to write back.
void* Buf_LockHandle(void* context, int32_t pin) {
  MemHandle handle = static_cast<MemHandle>(context);
  if (pin) return Mem_Lock(handle);
  Mem_Unlock(handle);
  return nullptr;
}

int32_t Buf_ResizeHandle(void* context, int32_t newSize, int32_t, int32_t) {
  return Mem_ResizeHandle(static_cast<MemHandle>(context), newSize);
}

// The variable's address is kept as the callback context, so the variable must stay in place for
// as long as the buffer is used.
int32_t Buf_InitFixed(GrowBuffer* buffer, void** blockVariable, int32_t size, int32_t granule) {
  return Buf_InitCallbacks(buffer, blockVariable, Buf_GetFixedAddress, Buf_ResizeFixed, size,
                           granule);
}

int32_t Buf_InitHandle(GrowBuffer* buffer, MemHandle handle, int32_t granule) {
  // Tested here because the handle's size is asked for before Buf_InitCallbacks can check its
  // context.
  if (!handle) return 0;
  return Buf_InitCallbacks(buffer, handle, Buf_LockHandle, Buf_ResizeHandle,
                           Mem_GetHandleSize(handle), granule);
}

// The first size also serves as the granule: a buffer created with 100 bytes has size 100 and
// grows in units of 128. A size below 1 returns before anything in the struct is set.
int32_t Buf_Create(OwnedBuffer* owned, int32_t size, int32_t mode) {
  if (size < 1) return 0;
  if (mode == BUF_MODE_FIXED) {
    owned->mode = mode;
    owned->block.address = Mem_Alloc(size);
    if (!owned->block.address) return 0;
    // The context points at this struct's own block field, so a resize updates the pointer that
    // Buf_Destroy frees. An OwnedBuffer in this mode must therefore not be copied or moved while
    // in use.
    if (Buf_InitFixed(&owned->buffer, &owned->block.address, size, size)) return 1;
    Mem_Free(owned->block.address);
    owned->block.address = nullptr;
    return 0;
  }
  if (mode == BUF_MODE_HANDLE) {
    owned->mode = mode;
    owned->block.handle = Mem_NewHandle(size);
    if (!owned->block.handle) return 0;
    if (Buf_InitHandle(&owned->buffer, owned->block.handle, size)) return 1;
    Mem_DisposeHandle(owned->block.handle);
    owned->block.handle = nullptr;
    return 0;
  }
  return 0;
}

// The mode tells which union member is live. Storing null afterwards makes a second call do
// nothing.
void Buf_Destroy(OwnedBuffer* owned) {
  if (owned->mode == BUF_MODE_FIXED) {
    if (owned->block.address) Mem_Free(owned->block.address);
    owned->block.address = nullptr;
  } else if (owned->mode == BUF_MODE_HANDLE) {
    if (owned->block.handle) Mem_DisposeHandle(owned->block.handle);
    owned->block.handle = nullptr;
  }
}

// ---- Bit sets ----

void Rec_BitSetInit(BitSet* set, uint8_t* bytes, int32_t byteCount) {
  // A negative count becomes an empty set, for which Rec_BitOp refuses every index.
  if (byteCount < 0) byteCount = 0;
  set->count = byteCount * 8;
  set->bytes = bytes;
  Str_MemSet(bytes, 0, byteCount);
}

// Setting and clearing return 1 when the bit changed and 0 when it already had that state or the
// index is out of range. Index 10 lies in byte 1 under the mask 1 << 2 = 4.
int32_t Rec_BitOp(BitSet* set, int32_t index, int32_t operation) {
  if (index < 0 || index >= set->count) return 0;
  uint8_t* byte = set->bytes + index / 8;
  const uint8_t bit = static_cast<uint8_t>(1u << (index % 8));
  switch (operation) {
    case REC_BIT_TEST:
      return (*byte & bit) ? 1 : 0;
    case REC_BIT_SET:
      if (*byte & bit) return 0;
      *byte |= bit;
      return 1;
    case REC_BIT_CLEAR:
      if (!(*byte & bit)) return 0;
      *byte &= static_cast<uint8_t>(~bit);
      return 1;
    default:
      return 0;
  }
}

// ---- Record transfer ----

static int32_t Transfer(RecordIo* object, int32_t operation, intptr_t* args, intptr_t third) {
  return object->transfer(object, operation, args, third);
}

int32_t Strm_PutWord(RecordIo* object, intptr_t word) {
  intptr_t args[1] = {word};
  return Transfer(object, RECIO_WORD, args, 0);
}

int32_t Strm_PutFlag(RecordIo* object, intptr_t word) {
  intptr_t args[1] = {word};
  return Transfer(object, RECIO_FLAG, args, 0);
}

int32_t Strm_PutBytes(RecordIo* object, const void* address, int32_t length) {
  intptr_t args[2] = {reinterpret_cast<intptr_t>(address), length};
  return Transfer(object, RECIO_BYTES, args, 0);
}

int32_t Strm_PutBlob(RecordIo* object, const void* address, int32_t length, intptr_t word) {
  // The word travels both in the argument array and as the third argument, so an object may take
  // it from either.
  intptr_t args[3] = {reinterpret_cast<intptr_t>(address), length, word};
  return Transfer(object, RECIO_BLOB, args, word);
}

// The slot starts at 0, so the out word becomes 0 when the object fails without storing anything.
static int32_t GetOneWord(RecordIo* object, int32_t operation, intptr_t* word) {
  intptr_t args[1] = {0};
  int32_t result = Transfer(object, operation, args, 0);
  *word = args[0];
  return result;
}

int32_t Strm_GetWord(RecordIo* object, intptr_t* word) { return GetOneWord(object, RECIO_WORD, word); }
int32_t Strm_GetFlag(RecordIo* object, intptr_t* word) { return GetOneWord(object, RECIO_FLAG, word); }

int32_t Strm_GetBytes(RecordIo* object, void** address, int32_t* length) {
  intptr_t args[2] = {0, 0};
  int32_t result = Transfer(object, RECIO_BYTES, args, 0);
  *address = reinterpret_cast<void*>(args[0]);
  *length = static_cast<int32_t>(args[1]);
  return result;
}

int32_t Strm_GetBlob(RecordIo* object, void** address, int32_t* length, intptr_t* word) {
  // The word slot of the arguments carries the out word's address, as the third argument does.
  intptr_t args[3] = {0, 0, reinterpret_cast<intptr_t>(word)};
  // The object writes the word itself through the third argument. Unlike address and length, the
  // out word is not set here, so it keeps its old value if the object stores nothing.
  int32_t result = Transfer(object, RECIO_BLOB, args, reinterpret_cast<intptr_t>(word));
  *address = reinterpret_cast<void*>(args[0]);
  *length = static_cast<int32_t>(args[1]);
  return result;
}
