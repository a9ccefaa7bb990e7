// Small building blocks of the parsers, decoders and stores: the multi-byte integer reader, memory
// windows with clamping seeks, callback-driven growable buffers, bit sets and the record transfer
// wrappers over a RecordIo serialiser. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

// A buffer with a read and a fill position; 0 <= read <= fill <= capacity.
struct MemWindow {
  const uint8_t* data;
  int32_t capacity;
  int32_t read;
  int32_t fill;
};

// Reads a big-endian base-128 number whose bytes above 0x7F continue it. Returns the bytes used, or
// -1 when the input ends inside the number (value then holds the bits read so far).
int32_t Strm_ReadMbUint(const uint8_t* bytes, int32_t length, uint32_t* value);

// Origins of the seeks.
enum { STRM_SEEK_SET = 0, STRM_SEEK_CUR = 1, STRM_SEEK_END = 2 };

void Strm_ClampSeek(intptr_t ignored, int32_t limit, int32_t* position, int32_t offset, int32_t origin);
int32_t Strm_SeekRead(MemWindow* window, int32_t offset, int32_t origin);
int32_t Strm_SeekFill(MemWindow* window, int32_t offset, int32_t origin);
int32_t Strm_SetWindow(MemWindow* window, const uint8_t* address, int32_t capacity, int32_t reset);

// A growable buffer driven by two callbacks.
struct GrowBuffer {
  void* context;
  // pin 1: pin (handle buffers) and give the address; pin 0: unpin, the result is not used.
  void* (*address)(void* context, int32_t pin);
  int32_t (*resize)(void* context, int32_t newSize, int32_t oldSize, int32_t hint);
  int32_t size;     // capacity in bytes
  int32_t granule;  // growth unit, a multiple of 32
};

// A growable buffer that owns its block.
enum { BUF_MODE_FIXED = 0, BUF_MODE_HANDLE = 1 };
struct OwnedBuffer {
  int32_t mode;
  union {
    void* address;     // BUF_MODE_FIXED: the fixed block
    MemHandle handle;  // BUF_MODE_HANDLE: the movable block
  } block;
  GrowBuffer buffer;
};

int32_t Buf_InitCallbacks(GrowBuffer* buffer, void* context, void* (*address)(void*, int32_t),
                          int32_t (*resize)(void*, int32_t, int32_t, int32_t), int32_t size,
                          int32_t granule);
int32_t Buf_Reserve(GrowBuffer* buffer, int32_t needed);
int32_t Buf_InitFixed(GrowBuffer* buffer, void** blockVariable, int32_t size, int32_t granule);
int32_t Buf_InitHandle(GrowBuffer* buffer, MemHandle handle, int32_t granule);
void* Buf_GetFixedAddress(void* context, int32_t pin);
int32_t Buf_ResizeFixed(void* context, int32_t newSize, int32_t oldSize, int32_t hint);
void* Buf_LockHandle(void* context, int32_t pin);
int32_t Buf_ResizeHandle(void* context, int32_t newSize, int32_t oldSize, int32_t hint);
int32_t Buf_Create(OwnedBuffer* owned, int32_t size, int32_t mode);
void Buf_Destroy(OwnedBuffer* owned);

// A bit set over a caller's bytes; bit i is bit (i mod 8) of byte i / 8.
struct BitSet {
  int32_t count;
  uint8_t* bytes;
};

enum { REC_BIT_TEST = 0, REC_BIT_SET = 1, REC_BIT_CLEAR = 2 };
void Rec_BitSetInit(BitSet* set, uint8_t* bytes, int32_t byteCount);
int32_t Rec_BitOp(BitSet* set, int32_t index, int32_t operation);

// A record serialiser supplied by the caller. The transfer wrappers below use only `transfer`;
// whether the object reads or writes is its own.
struct RecordIo;

// The header of a record class's stream: its name, version and two words the class defines.
struct RecordClassHeader {
  const char* name;  // NUL-terminated
  intptr_t version;
  intptr_t third;
  intptr_t fourth;
};
enum { RECIO_WORD = 0, RECIO_FLAG = 1, RECIO_BYTES = 2, RECIO_BLOB = 3 };
struct RecordIo {
  void* context;
  int32_t (*header)(RecordIo* object, RecordClassHeader* header);
  void* spare;
  int32_t (*control)(RecordIo* object, int32_t code);
  // args: operation 0 and 1 {word}; 2 {address, length}; 3 {address, length, word}. For operation 3
  // the third argument repeats the word (putting) or is the address of the out word, through which
  // the object stores the word (getting); the word slot of args then holds that address too.
  int32_t (*transfer)(RecordIo* object, int32_t operation, intptr_t* args, intptr_t third);
};

// Control codes of a RecordIo record.
enum { RECIO_BEGIN = 0, RECIO_COMMIT = 1, RECIO_ABORT = 2 };
// Results a RecordIo passes to the record classes: no record is left in the stream, or the
// stream's medium failed.
constexpr int32_t RECIO_END = -2;
constexpr int32_t RECIO_FAILED = -3;

// The operations a record class offers a persistence service. Saving: the class names its stream
// (describe), then nextRecord moves a cursor (null on the first call) to each record in turn, 0
// while there is one, -9 after the last (the class has then ended the save itself), and
// writeRecord writes the current one; endSave ends a save left early. Loading: beginLoad, then
// readRecord once per stream record until it answers non-zero (RECIO_END at the end of the
// stream), then endLoad.
struct RecordSaveOps {
  void* context;
  int32_t (*describe)(void* context, RecordClassHeader* header);
  int32_t (*nextRecord)(void* context, void** cursor);
  void (*endSave)(void* context, void* cursor);
  int32_t (*writeRecord)(void* context, void* cursor, RecordIo* io);
};
struct RecordLoadOps {
  void* context;
  int32_t (*beginLoad)(void* context, int32_t* started);
  int32_t (*readRecord)(void* context, intptr_t unused, RecordIo* io);
  void (*endLoad)(void* context);
};

int32_t Strm_PutWord(RecordIo* object, intptr_t word);
int32_t Strm_PutFlag(RecordIo* object, intptr_t word);
int32_t Strm_PutBytes(RecordIo* object, const void* address, int32_t length);
int32_t Strm_PutBlob(RecordIo* object, const void* address, int32_t length, intptr_t word);
int32_t Strm_GetWord(RecordIo* object, intptr_t* word);
int32_t Strm_GetFlag(RecordIo* object, intptr_t* word);
int32_t Strm_GetBytes(RecordIo* object, void** address, int32_t* length);
int32_t Strm_GetBlob(RecordIo* object, void** address, int32_t* length, intptr_t* word);
