// The store's file and stream layers.
//
// Every store file is a chain of file objects sharing one operation table: a directory file names a
// real file, and each object above wraps the one below and adds one property (two copies for
// transactions, a CRC-16 per block, a CRC-32 over the whole content, mirrored "a"/"b" copies).
// Opening a file object gives a stream, chained the same way. Results are 0 or more, or one of the
// layer codes below; nothing blocks: -2 asks the caller to call again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "widgets/store_object.h"

struct StoreFile;
struct StoreStream;
struct StoreTxn;
struct ChecksumIndex;

// Layer codes.
constexpr int32_t STORE_AGAIN = -2;
constexpr int32_t STORE_ABSENT = -5;
constexpr int32_t STORE_NO_MEMORY = -6;
constexpr int32_t STORE_BAD_ARGUMENT = -8;
constexpr int32_t STORE_SHORT_DATA = -9;
constexpr int32_t STORE_WRONG_MODE = -10;
constexpr int32_t STORE_BAD_STATE = -14;
constexpr int32_t STORE_OPEN_FAILED = -15;
constexpr int32_t STORE_REMOVE_FAILED = -16;
constexpr int32_t STORE_READ_FAILED = -17;
constexpr int32_t STORE_WRITE_FAILED = -18;
constexpr int32_t STORE_SEEK_FAILED = -19;
constexpr int32_t STORE_BOTH_COPIES = -20;
constexpr int32_t STORE_TREE_FULL = -21;

// Kinds of file objects and streams.
constexpr int32_t STORE_FILE_DIR = 1;
constexpr int32_t STORE_FILE_BLOCKED = 2;
constexpr int32_t STORE_FILE_CHECKSUMMED = 3;
constexpr int32_t STORE_FILE_MIRRORED = 4;
constexpr int32_t STORE_FILE_TWOCOPY = 5;
constexpr int32_t STORE_STREAM_FILE = 1;
constexpr int32_t STORE_STREAM_BLOCKED = 2;
constexpr int32_t STORE_STREAM_CHECKSUMMED = 3;
constexpr int32_t STORE_STREAM_MIRRORED = 4;

constexpr int32_t STORE_BLOCK_SIZE = 102400;

// Flags of StoreOpenDesc.
constexpr int32_t STORE_OPEN_MIRRORED = 1;
constexpr int32_t STORE_OPEN_BLOCKED = 2;
constexpr int32_t STORE_OPEN_CHECKSUMMED = 4;

struct StoreFileOps {
  void (*release)(StoreFile* file);
  int32_t (*setName)(StoreFile* file, const char* name);
  int32_t (*exists)(StoreFile* file);
  int32_t (*open)(StoreFile* file, int32_t mode, StoreStream** out);
  int32_t (*size)(StoreFile* file);
  int32_t (*remove)(StoreFile* file);
  StoreFile* (*clone)(StoreFile* file, intptr_t ignored);
};

struct StoreStreamOps {
  void (*release)(StoreStream* stream);
  int32_t (*read)(StoreStream* stream, void* buffer, int32_t count);
  int32_t (*seek)(StoreStream* stream, int32_t offset, int32_t whence);
  int32_t (*write)(StoreStream* stream, const void* buffer, int32_t count);
  int32_t (*close)(StoreStream* stream);
};

// The head of every file object; the kind's own fields follow.
struct StoreFile {
  const StoreFileOps* ops;
  int32_t kind;
};

// The head of every stream.
struct StoreStream {
  const StoreStreamOps* ops;
  int32_t kind;
  int32_t mode;  // 0 read, 1 write
};

// The port operations through which directory files reach the disk. Paths are full engine paths.
// open takes the port's mode bits and gives a slot or -1; size gives -1 for a file that cannot be
// opened; sync makes a written file durable, syncFolder a folder's entries (0 or -1).
struct StorePortOps {
  int32_t (*open)(const char* path, int32_t mode);
  void (*close)(int32_t slot);
  int32_t (*read)(int32_t slot, void* buffer, int32_t count);
  int32_t (*write)(int32_t slot, const void* buffer, int32_t count);
  int32_t (*seek)(int32_t slot, int32_t offset, int32_t origin);
  int32_t (*size)(const char* path);
  int32_t (*remove)(const char* path);
  int32_t (*sync)(int32_t slot);
  int32_t (*syncFolder)(const char* path);
};

// The table of the real port; tests put a table of their own in its place (nullptr restores it).
extern const StorePortOps WST_PORT_FILE_OPS;
const StorePortOps* Wst_PortOps();
void Wst_SetPortOps(const StorePortOps* ops);

// The request of Wst_OpenFile.
struct StoreOpenDesc {
  int32_t flags;
  const char* name;
  StoreTxn* txn;
  ChecksumIndex* index;
  int32_t selector;  // 1 the store's second base directory, otherwise the first
};

// Dispatchers of the operations after release: files and streams share the slot numbers.
int32_t Wst_CallFileSlot1(StoreFile* file, const char* name);
int32_t Wst_CallFileSlot1(StoreStream* stream, void* buffer, int32_t count);
int32_t Wst_CallFileSlot2(StoreFile* file);
int32_t Wst_CallFileSlot2(StoreStream* stream, int32_t offset, int32_t whence);
int32_t Wst_CallFileSlot3(StoreFile* file, int32_t mode, StoreStream** out);
int32_t Wst_CallFileSlot3(StoreStream* stream, const void* buffer, int32_t count);
int32_t Wst_CallFileSlot4(StoreFile* file);
int32_t Wst_CallFileSlot4(StoreStream* stream);
int32_t Wst_CallFileSlot5(StoreFile* file);
StoreFile* Wst_CallFileSlot6(StoreFile* file, intptr_t ignored);
// Calls release and frees the object's block; nullptr is ignored.
void Wst_ReleaseObject(StoreFile* file);
void Wst_ReleaseObject(StoreStream* stream);

// Constructors; nullptr on failure. A wrapping constructor owns its inner object only on success.
StoreFile* Wst_NewDirFile(const char* directory, const char* prefix);
StoreStream* Wst_NewFileStream(int32_t slot, int32_t mode);
StoreFile* Wst_NewBlockedFile(StoreFile* inner, int32_t blockSize);

// The chain of one store file, named; nullptr on failure (callers report -6).
StoreFile* Wst_OpenFile(const WidgetStore* store, const StoreOpenDesc* desc);

// Reads a whole store file and hands its bytes to the callback, whose result it returns.
typedef int32_t (*StoreWholeFileCallback)(WidgetStore* store, void* context, intptr_t extra,
                                          const uint8_t* bytes, int32_t length);
struct StoreReadRequest {
  StoreWholeFileCallback callback;
  StoreOpenDesc desc;
  void* context;
};
int32_t Wst_ReadWholeFile(WidgetStore* store, const StoreReadRequest* request, intptr_t extra);

// Writers of the stored formats: big-endian numbers and raw bytes; the offset moves on.
void Wst_PutBe32(uint8_t* buffer, int32_t* offset, uint32_t value);
void Wst_PutBytes(uint8_t* buffer, int32_t* offset, const void* bytes, int32_t count);
// The matching reader.
uint32_t Wst_GetBe32(const uint8_t* bytes);

// Layer codes to store codes.
int32_t Wst_MapStreamError(int32_t code);

// CRC-16 of the blocked layer (polynomial 0x1021, initial 0xFFFF, final complement) and CRC-32 of
// the checksummed layer (non-reflected, polynomial 0x04C11DB7, all ones in and out). The running
// forms take and return the register before the final complement.
uint16_t Wst_Crc16(const uint8_t* bytes, int32_t count);
uint32_t Wst_Crc32Update(uint32_t crc, const uint8_t* bytes, int32_t count);
constexpr uint32_t WST_CRC32_INIT = 0xFFFFFFFFu;

// Helpers of the layers: a copy of a text in the engine heap (nullptr when memory runs out), and
// the heap blocks of the objects.
char* Wst_CopyText(const char* text);
void* Wst_AllocZeroed(size_t size);
void Wst_Free(void* block);
