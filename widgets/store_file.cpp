/*
 * Builds and reads store files as chains of wrapped objects. Files and streams share a head with
 * an operation table, and calls pass through the slot dispatchers down to a directory file, which
 * reaches the disk through a replaceable port table. The blocked layer splits the content into
 * blocks, each followed by a CRC-16, and hands out no byte before its block's check matches.
 * Opening assembles the chain bottom up and names it last; the whole-file read then sizes, opens,
 * reads and closes it before giving the bytes to a callback. A stream must be closed before it is
 * released.
 */
#include "widgets/store_file.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "widgets/store_mirror.h"
#include "widgets/store_txn.h"

// ---- Helpers -------------------------------------------------------------------------------------

void* Wst_AllocZeroed(size_t size) {
  // The heap takes a signed 32-bit size, so a larger request is refused here instead of being cut
  // by the cast.
  if (size > INT32_MAX) return nullptr;
  return Mem_AllocZeroed(static_cast<int32_t>(size));
}

void Wst_Free(void* block) {
  if (block != nullptr) Mem_Free(block);
}

// Null is copied as an empty text, so a null result means only that memory ran out. The zeroed
// block supplies the terminator.
char* Wst_CopyText(const char* text) {
  if (text == nullptr) text = "";
  size_t length = strlen(text);
  char* copy = static_cast<char*>(Wst_AllocZeroed(length + 1));
  if (copy != nullptr) memcpy(copy, text, length);
  return copy;
}

// Most significant byte first: 0x01020304 is stored as 01 02 03 04. There is no bounds check, so
// the caller must have sized the buffer for 4 bytes past the offset.
void Wst_PutBe32(uint8_t* buffer, int32_t* offset, uint32_t value) {
  uint8_t* at = buffer + *offset;
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
  *offset += 4;
}

void Wst_PutBytes(uint8_t* buffer, int32_t* offset, const void* bytes, int32_t count) {
  // A count of 0 or less leaves the offset alone and never touches the source, which may then be
  // null.
  if (count < 1) return;
  memcpy(buffer + *offset, bytes, static_cast<size_t>(count));
  *offset += count;
}

uint32_t Wst_GetBe32(const uint8_t* bytes) {
  // Each byte is widened before the shift; a byte of 0x80 or more shifted by 24 as a plain int
  // would reach the sign bit.
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

namespace {

// Entry i is what 8 single-bit steps make of byte i placed at the top of the register, so the
// update below can consume a whole byte with one lookup. Entry 1, for example, is shifted up to
// 0x8000 and on the eighth step becomes 0x1021. Carries above bit 15 pile up in c and are dropped
// by the cast.
struct Crc16Table {
  uint16_t v[256];
  constexpr Crc16Table() : v() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i << 8;
      for (int k = 0; k < 8; k++) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
      v[i] = static_cast<uint16_t>(c);
    }
  }
};
// Same construction for a 32-bit register; here the shift itself drops the carry, so no mask is
// needed. Entry 1 is 0x04C11DB7.
struct Crc32Table {
  uint32_t v[256];
  constexpr Crc32Table() : v() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; k++) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      v[i] = c;
    }
  }
};
constexpr Crc16Table kCrc16;
constexpr Crc32Table kCrc32;

}  // namespace

// With a count of 0 the register stays 0xFFFF and the result is 0.
uint16_t Wst_Crc16(const uint8_t* bytes, int32_t count) {
  uint16_t crc = 0xFFFF;
  for (int32_t i = 0; i < count; i++) crc = static_cast<uint16_t>(crc << 8) ^ kCrc16.v[(crc >> 8) ^ bytes[i]];
  return static_cast<uint16_t>(~crc);
}

// Neither sets the start value nor complements at the end, so content can be fed in pieces: start
// with WST_CRC32_INIT, pass each result into the next call, and complement after the last.
uint32_t Wst_Crc32Update(uint32_t crc, const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; i++) crc = (crc << 8) ^ kCrc32.v[(crc >> 24) ^ bytes[i]];
  return crc;
}

int32_t Wst_MapStreamError(int32_t code) {
  if (code == STORE_TREE_FULL) return -48;
  if (code == STORE_BOTH_COPIES) return -43;
  // Codes below the layer range pass unchanged. All the codes produced here (-36, -43, -48, -57)
  // lie there, so mapping a result twice does no harm.
  if (code < STORE_TREE_FULL) return code;
  // The range runs from -19 to -15, so seek, write, read, remove and open failures all become -57.
  // Codes above -14, such as STORE_AGAIN and STORE_ABSENT, fall through to the last line
  // unchanged.
  if (code >= STORE_SEEK_FAILED && code <= STORE_OPEN_FAILED) return -57;
  if (code == STORE_BAD_STATE) return -36;
  return code;
}

// ---- Port table ----------------------------------------------------------------------------------

const StorePortOps WST_PORT_FILE_OPS = {
    .open = Port_FileOpen,
    .close = Port_FileClose,
    .read = Port_FileRead,
    .write = Port_FileWrite,
    .seek = Port_FileSeek,
    .size = Port_GetFileSizeByName,
    .remove = Port_FileDelete,
    .sync = Port_FileSync,
    .syncFolder = Port_SyncFolder,
};

namespace {
// Never null. Streams look the table up on each call, so it should change only while no stream is
// open; otherwise a slot opened through one table would be used and closed through another.
const StorePortOps* g_portOps = &WST_PORT_FILE_OPS;
}

const StorePortOps* Wst_PortOps() { return g_portOps; }
void Wst_SetPortOps(const StorePortOps* ops) { g_portOps = ops != nullptr ? ops : &WST_PORT_FILE_OPS; }

// ---- Dispatchers ---------------------------------------------------------------------------------

int32_t Wst_CallFileSlot1(StoreFile* file, const char* name) { return file->ops->setName(file, name); }
// The static type of the first argument picks the overload, and the same slot means different
// things: slot 4 gives the size of a file but closes a stream.
int32_t Wst_CallFileSlot1(StoreStream* stream, void* buffer, int32_t count) {
  return stream->ops->read(stream, buffer, count);
}
int32_t Wst_CallFileSlot2(StoreFile* file) { return file->ops->exists(file); }
int32_t Wst_CallFileSlot2(StoreStream* stream, int32_t offset, int32_t whence) {
  return stream->ops->seek(stream, offset, whence);
}
int32_t Wst_CallFileSlot3(StoreFile* file, int32_t mode, StoreStream** out) {
  return file->ops->open(file, mode, out);
}
int32_t Wst_CallFileSlot3(StoreStream* stream, const void* buffer, int32_t count) {
  return stream->ops->write(stream, buffer, count);
}
int32_t Wst_CallFileSlot4(StoreFile* file) { return file->ops->size(file); }
int32_t Wst_CallFileSlot4(StoreStream* stream) { return stream->ops->close(stream); }
int32_t Wst_CallFileSlot5(StoreFile* file) { return file->ops->remove(file); }
StoreFile* Wst_CallFileSlot6(StoreFile* file, intptr_t ignored) { return file->ops->clone(file, ignored); }

// The object's release frees what it owns, including any wrapped object, and this frees the block
// itself. One call on the top of a chain therefore frees the whole chain, and a release operation
// must not free its own block.
void Wst_ReleaseObject(StoreFile* file) {
  if (file == nullptr) return;
  file->ops->release(file);
  Wst_Free(file);
}

// Releasing does not close: neither stream kind here gives up the port slot in its release, so
// Wst_CallFileSlot4 has to come first.
void Wst_ReleaseObject(StoreStream* stream) {
  if (stream == nullptr) return;
  stream->ops->release(stream);
  Wst_Free(stream);
}

// ---- Directory file and file stream --------------------------------------------------------------

namespace {

// The head must stay the first field, because the operations cast between the head's pointer and
// the whole object. The other object types here rely on the same layout.
struct DirFile {
  StoreFile head;
  char* directory;
  char* prefix;
  char* path;  // nullptr until named
};

struct FileStream {
  StoreStream head;
  int32_t slot;  // -1 after close
};

void DirRelease(StoreFile* file) {
  DirFile* d = reinterpret_cast<DirFile*>(file);
  Wst_Free(d->directory);
  Wst_Free(d->prefix);
  Wst_Free(d->path);
}

// Joins directory, prefix and name with nothing between them: "d/", "p_" and "n" give "d/p_n", so
// any separator must already be in the parts. A file is named once; a second name gives
// STORE_BAD_STATE.
int32_t DirSetName(StoreFile* file, const char* name) {
  DirFile* d = reinterpret_cast<DirFile*>(file);
  if (name == nullptr || name[0] == 0) return STORE_BAD_ARGUMENT;
  if (d->path != nullptr) return STORE_BAD_STATE;
  size_t a = strlen(d->directory), b = strlen(d->prefix), c = strlen(name);
  char* path = static_cast<char*>(Wst_AllocZeroed(a + b + c + 1));
  if (path == nullptr) return STORE_NO_MEMORY;
  memcpy(path, d->directory, a);
  memcpy(path + a, d->prefix, b);
  memcpy(path + a + b, name, c);
  d->path = path;
  return 0;
}

int32_t DirSize(StoreFile* file) {
  DirFile* d = reinterpret_cast<DirFile*>(file);
  if (d->path == nullptr) return STORE_BAD_STATE;
  int32_t size = Wst_PortOps()->size(d->path);
  // The port has one failure value for the size, so a file that is there but cannot be opened is
  // reported as absent too.
  return size < 0 ? STORE_ABSENT : size;
}

// An empty file exists: size 0 gives 1. An unnamed file gives the error, not 0, so callers must
// test for a negative result.
int32_t DirExists(StoreFile* file) {
  int32_t size = DirSize(file);
  if (size == STORE_ABSENT) return 0;
  if (size < 0) return size;
  return 1;
}

int32_t DirOpen(StoreFile* file, int32_t mode, StoreStream** out) {
  DirFile* d = reinterpret_cast<DirFile*>(file);
  if (mode != 0 && mode != 1) return STORE_BAD_ARGUMENT;
  if (d->path == nullptr) return STORE_BAD_STATE;
  const StorePortOps* port = Wst_PortOps();
  int32_t slot = mode == 0 ? port->open(d->path, PORT_FILE_READ | PORT_FILE_OPEN_EXISTING)
                           : port->open(d->path, PORT_FILE_WRITE | PORT_FILE_CREATE_ALWAYS);
  if (slot < 0) {
    if (mode == 1) return STORE_OPEN_FAILED;
    // The port does not say why an open failed; asking for the size tells a missing file from one
    // that is there but would not open.
    return port->size(d->path) < 0 ? STORE_ABSENT : STORE_OPEN_FAILED;
  }
  StoreStream* stream = Wst_NewFileStream(slot, mode);
  // The constructor takes over the slot only on success, so it is closed here or it would leak.
  if (stream == nullptr) {
    port->close(slot);
    return STORE_NO_MEMORY;
  }
  *out = stream;
  return 0;
}

int32_t DirRemove(StoreFile* file) {
  DirFile* d = reinterpret_cast<DirFile*>(file);
  if (d->path == nullptr) return STORE_BAD_STATE;
  const StorePortOps* port = Wst_PortOps();
  if (port->remove(d->path) == 0) return 0;
  // As in DirOpen, the size tells a file that was already gone from one that could not be removed.
  return port->size(d->path) < 0 ? STORE_ABSENT : STORE_REMOVE_FAILED;
}

// Gives a second unnamed file with the same directory and prefix, to receive a name of its own.
// Cloning therefore has to happen before setName.
StoreFile* DirClone(StoreFile* file, intptr_t) {
  DirFile* d = reinterpret_cast<DirFile*>(file);
  if (d->path != nullptr) return nullptr;
  return Wst_NewDirFile(d->directory, d->prefix);
}

const StoreFileOps kDirOps = {
    .release = DirRelease,
    .setName = DirSetName,
    .exists = DirExists,
    .open = DirOpen,
    .size = DirSize,
    .remove = DirRemove,
    .clone = DirClone,
};

void FileStreamRelease(StoreStream*) {}

int32_t FileStreamRead(StoreStream* stream, void* buffer, int32_t count) {
  FileStream* f = reinterpret_cast<FileStream*>(stream);
  // A count of 0 succeeds before any other test, so a null buffer, the wrong mode or a closed
  // stream goes unnoticed then. The write does the same.
  if (count == 0) return 0;
  if (count < 0 || buffer == nullptr) return STORE_BAD_ARGUMENT;
  if (stream->mode != 0) return STORE_WRONG_MODE;
  if (f->slot < 0) return STORE_BAD_STATE;
  int32_t n = Wst_PortOps()->read(f->slot, buffer, count);
  return n < 0 ? STORE_READ_FAILED : n;
}

int32_t FileStreamWrite(StoreStream* stream, const void* buffer, int32_t count) {
  FileStream* f = reinterpret_cast<FileStream*>(stream);
  if (count == 0) return 0;
  if (count < 0 || buffer == nullptr) return STORE_BAD_ARGUMENT;
  if (stream->mode != 1) return STORE_WRONG_MODE;
  if (f->slot < 0) return STORE_BAD_STATE;
  int32_t n = Wst_PortOps()->write(f->slot, buffer, count);
  return n < 0 ? STORE_WRITE_FAILED : n;
}

// whence goes to the port unchanged as its origin: 0 start, 1 current position, 2 end. The new
// position comes back.
int32_t FileStreamSeek(StoreStream* stream, int32_t offset, int32_t whence) {
  FileStream* f = reinterpret_cast<FileStream*>(stream);
  if (whence < 0 || whence > 2) return STORE_BAD_ARGUMENT;
  if (f->slot < 0) return STORE_BAD_STATE;
  int32_t pos = Wst_PortOps()->seek(f->slot, offset, whence);
  return pos < 0 ? STORE_SEEK_FAILED : pos;
}

// A written file is made durable before it is closed: the journals' order depends on it. A sync
// that fails is a write failure, never a silent success.
int32_t FileStreamClose(StoreStream* stream) {
  FileStream* f = reinterpret_cast<FileStream*>(stream);
  // A second close does nothing and returns 0, so a sync failure is reported only by the first;
  // callers must keep that result.
  if (f->slot < 0) return 0;
  int32_t rc = 0;
  const StorePortOps* port = Wst_PortOps();
  if (stream->mode == 1 && port->sync(f->slot) != 0) rc = STORE_WRITE_FAILED;
  port->close(f->slot);
  f->slot = -1;
  return rc;
}

const StoreStreamOps kFileStreamOps = {
    .release = FileStreamRelease,
    .read = FileStreamRead,
    .seek = FileStreamSeek,
    .write = FileStreamWrite,
    .close = FileStreamClose,
};

}  // namespace

StoreFile* Wst_NewDirFile(const char* directory, const char* prefix) {
  DirFile* d = static_cast<DirFile*>(Wst_AllocZeroed(sizeof(DirFile)));
  if (d == nullptr) return nullptr;
  d->head = {.ops = &kDirOps, .kind = STORE_FILE_DIR};
  d->directory = Wst_CopyText(directory);
  d->prefix = Wst_CopyText(prefix);
  if (d->directory == nullptr || d->prefix == nullptr) {
    // Works on a half-built object: the block was zeroed, and Wst_Free ignores the copy that is
    // missing.
    Wst_ReleaseObject(&d->head);
    return nullptr;
  }
  return &d->head;
}

StoreStream* Wst_NewFileStream(int32_t slot, int32_t mode) {
  if (slot < 0 || (mode != 0 && mode != 1)) return nullptr;
  FileStream* f = static_cast<FileStream*>(Wst_AllocZeroed(sizeof(FileStream)));
  if (f == nullptr) return nullptr;
  f->head = {.ops = &kFileStreamOps, .kind = STORE_STREAM_FILE, .mode = mode};
  f->slot = slot;
  return &f->head;
}

// ---- Blocked file and stream ---------------------------------------------------------------------

namespace {

struct BlockedFile {
  StoreFile head;
  StoreFile* inner;
  int32_t blockSize;
};

// The buffer has two uses. Reading gathers a raw block with its check value there, and position is
// the next data byte to hand out. Writing keeps a copy of the bytes the inner stream accepted, so
// the check can be computed, and position counts them; held, block, bufferBlock and dataSize serve
// reading only.
struct BlockedStream {
  StoreStream head;
  StoreStream* inner;
  int32_t blockSize;
  uint8_t* buffer;     // blockSize + 2 bytes
  int32_t position;    // in the current block
  int32_t bufferBlock; // block held in the buffer, -1 none
  int32_t held;        // bytes held in the buffer
  int32_t block;       // current block
  int32_t dataSize;    // -1 until computed
  uint8_t check[2];    // check value being written
  int32_t checkLeft;   // its bytes not yet taken by the inner stream
};

// Takes the check bytes out of a raw size. With blocks of 102400, raw 102412 is one full block and
// a tail of 10, so 102400 + 8 = 102408. A tail of 1 or 2 bytes cannot hold data and a check; it is
// counted as it is, so the size does not hide it, and reading that tail gives STORE_READ_FAILED.
int32_t BlockedDataSize(int32_t raw, int32_t blockSize) {
  int32_t q = raw / (blockSize + 2), r = raw % (blockSize + 2);
  return r > 2 ? q * blockSize + r - 2 : q * blockSize + r;
}

void BlockedRelease(StoreFile* file) { Wst_ReleaseObject(reinterpret_cast<BlockedFile*>(file)->inner); }
int32_t BlockedSetName(StoreFile* file, const char* name) {
  return Wst_CallFileSlot1(reinterpret_cast<BlockedFile*>(file)->inner, name);
}
int32_t BlockedExists(StoreFile* file) { return Wst_CallFileSlot2(reinterpret_cast<BlockedFile*>(file)->inner); }
int32_t BlockedRemove(StoreFile* file) { return Wst_CallFileSlot5(reinterpret_cast<BlockedFile*>(file)->inner); }

int32_t BlockedSize(StoreFile* file) {
  BlockedFile* b = reinterpret_cast<BlockedFile*>(file);
  int32_t raw = Wst_CallFileSlot4(b->inner);
  return raw < 0 ? raw : BlockedDataSize(raw, b->blockSize);
}

StoreFile* BlockedClone(StoreFile* file, intptr_t ignored) {
  BlockedFile* b = reinterpret_cast<BlockedFile*>(file);
  StoreFile* inner = Wst_CallFileSlot6(b->inner, ignored);
  if (inner == nullptr) return nullptr;
  StoreFile* clone = Wst_NewBlockedFile(inner, b->blockSize);
  // The constructor owns the inner object only on success, so a failed one leaves it to be
  // released here.
  if (clone == nullptr) Wst_ReleaseObject(inner);
  return clone;
}

void BlockedStreamRelease(StoreStream* stream) {
  BlockedStream* s = reinterpret_cast<BlockedStream*>(stream);
  Wst_ReleaseObject(s->inner);
  Wst_Free(s->buffer);
}

// Sends what is left of the check value; the inner result when it fails.
int32_t BlockedFlushCheck(BlockedStream* s) {
  while (s->checkLeft > 0) {
    // The unsent bytes are the last ones: with 1 left, this sends check[1].
    int32_t n = Wst_CallFileSlot3(s->inner, s->check + (2 - s->checkLeft), s->checkLeft);
    if (n < 0) return n;
    if (n == 0) return STORE_WRITE_FAILED;  // a stream that takes nothing would hold the close forever
    s->checkLeft -= n;
  }
  return 0;
}

// High byte first, as the read expects it. It overwrites the pending check value, so checkLeft
// must be 0 on entry.
void BlockedStartCheck(BlockedStream* s, int32_t bytes) {
  uint16_t crc = Wst_Crc16(s->buffer, bytes);
  s->check[0] = static_cast<uint8_t>(crc >> 8);
  s->check[1] = static_cast<uint8_t>(crc);
  s->checkLeft = 2;
}

// Returns the number of data bytes taken, which may be less than count, because one call never
// crosses a block's end. Given 150000 bytes at the start of a 102400 block, it takes at most
// 102400, and the caller offers the other 47600 again. Check bytes are not counted.
int32_t BlockedStreamWrite(StoreStream* stream, const void* buffer, int32_t count) {
  BlockedStream* s = reinterpret_cast<BlockedStream*>(stream);
  if (stream->mode != 1) return STORE_WRONG_MODE;
  if (count < 0 || (buffer == nullptr && count > 0)) return STORE_BAD_ARGUMENT;
  if (s->checkLeft > 0) {
    // The check value of a full block went out only in part: the rest comes first.
    int32_t n = Wst_CallFileSlot3(s->inner, s->check + (2 - s->checkLeft), s->checkLeft);
    if (n < 0) return n;
    s->checkLeft -= n;
    // No data may follow until the check is complete, or it would land between the two check
    // bytes. The 0 means nothing was taken yet.
    if (s->checkLeft > 0) return 0;
    s->position = 0;
  }
  int32_t take = count < s->blockSize - s->position ? count : s->blockSize - s->position;
  if (take == 0) return 0;
  int32_t n = Wst_CallFileSlot3(s->inner, buffer, take);
  if (n < 0) return n;
  // Only the n bytes the inner stream accepted are copied, so the check covers exactly what was
  // written.
  memcpy(s->buffer + s->position, buffer, static_cast<size_t>(n));
  s->position += n;
  if (s->position == s->blockSize) {
    BlockedStartCheck(s, s->blockSize);
    int32_t m = Wst_CallFileSlot3(s->inner, s->check, 2);
    if (m < 0) return m;
    s->checkLeft -= m;
    if (s->checkLeft == 0) s->position = 0;
  }
  return n;
}

int32_t BlockedStreamClose(StoreStream* stream) {
  BlockedStream* s = reinterpret_cast<BlockedStream*>(stream);
  if (stream->mode == 1 && s->inner != nullptr) {
    int32_t rc = BlockedFlushCheck(s);
    // A full block whose check had been pending still has position equal to blockSize; the flush
    // above finished it, and the upper bound keeps a second check from being written. Position 0
    // means no open block, so an empty file gets no check at all.
    if (rc == 0 && s->position > 0 && s->position < s->blockSize) {
      BlockedStartCheck(s, s->position);
      s->position = 0;
      rc = BlockedFlushCheck(s);
    }
    if (rc < 0) {
      // The inner stream is closed even after a failure, and its result is dropped in favour of
      // the first error.
      Wst_CallFileSlot4(s->inner);
      return rc;
    }
  }
  return Wst_CallFileSlot4(s->inner);
}

// Makes at most one inner read per call and answers STORE_AGAIN until the block is complete. A
// short last block is known to be complete only when the inner stream gives nothing more: a raw
// tail of 10 bytes gives STORE_AGAIN first, and the next call finds the end, checks bytes 8 and 9
// and hands out up to 8 data bytes.
int32_t BlockedStreamRead(StoreStream* stream, void* buffer, int32_t count) {
  BlockedStream* s = reinterpret_cast<BlockedStream*>(stream);
  if (stream->mode != 0) return STORE_WRONG_MODE;
  if (count < 0 || (buffer == nullptr && count > 0)) return STORE_BAD_ARGUMENT;
  const int32_t full = s->blockSize + 2;
  if (s->bufferBlock != s->block) {
    int32_t n = Wst_CallFileSlot1(s->inner, s->buffer + s->held, full - s->held);
    // Treated like the end of the data; the check value then decides whether the bytes held form a
    // valid last block.
    if (n == STORE_SHORT_DATA) n = 0;
    if (n < 0) return n;
    s->held += n;
    if (n > 0 && s->held < full) return STORE_AGAIN;
    if (n == 0) {
      if (s->held == 0) return 0;
      if (s->held <= 2) return STORE_READ_FAILED;
    }
    uint16_t stored = static_cast<uint16_t>(s->buffer[s->held - 2] << 8 | s->buffer[s->held - 1]);
    if (Wst_Crc16(s->buffer, s->held - 2) != stored) return STORE_READ_FAILED;
    // Marks the block as verified, so later calls serve it from the buffer without reading or
    // checking again.
    s->bufferBlock = s->block;
  }
  int32_t blockData = s->held == full ? s->blockSize : s->held - 2;
  // A seek sets the position before the block is loaded, so it is compared with the block's real
  // length only here.
  if (s->position > blockData) return STORE_READ_FAILED;
  int32_t left = blockData - s->position;
  int32_t n = count < left ? count : left;
  if (n > 0) memcpy(buffer, s->buffer + s->position, static_cast<size_t>(n));
  s->position += n;
  // After a short last block nothing is reset: the position stays at its end, and further reads
  // return 0.
  if (s->position == blockData) {
    // Only a full block has a successor; a short one is the last.
    if (blockData == s->blockSize) {
      s->block++;
      s->position = 0;
      s->held = 0;
      s->bufferBlock = -1;
    }
  }
  return n;
}

int32_t BlockedStreamSeek(StoreStream* stream, int32_t offset, int32_t whence) {
  BlockedStream* s = reinterpret_cast<BlockedStream*>(stream);
  if (stream->mode != 0) return STORE_WRONG_MODE;
  if (whence < 0 || whence > 2) return STORE_BAD_ARGUMENT;
  // Computed on the first seek and then kept, so the file must not change size while it is being
  // read.
  if (s->dataSize < 0) {
    int32_t raw = Wst_CallFileSlot2(s->inner, 0, 2);
    if (raw < 0) return raw;
    s->dataSize = BlockedDataSize(raw, s->blockSize);
  }
  // Worked out in 64 bits, because position plus offset can pass the 32-bit range before the
  // bounds test. The end itself is a valid target.
  int64_t target = whence == 0   ? offset
                   : whence == 1 ? static_cast<int64_t>(s->block) * s->blockSize + s->position + offset
                                 : static_cast<int64_t>(s->dataSize) + offset;
  if (target < 0 || target > s->dataSize) return STORE_BAD_ARGUMENT;
  int32_t t = static_cast<int32_t>(target);
  // The inner stream goes to the start of the block, since the check can be verified only over the
  // whole block. Target 102500 with blocks of 102400 means block 1, raw offset 102402 and position
  // 100.
  int64_t raw = static_cast<int64_t>(t / s->blockSize) * (s->blockSize + 2);
  if (raw > INT32_MAX) return STORE_BAD_ARGUMENT;
  int32_t rc = Wst_CallFileSlot2(s->inner, static_cast<int32_t>(raw), 0);
  if (rc < 0) return rc;
  // The buffer is dropped even when the target lies in the block it holds; the inner stream now
  // stands at that block's start, and the next read fills from there.
  s->held = 0;
  s->bufferBlock = -1;
  s->block = t / s->blockSize;
  s->position = t % s->blockSize;
  return t;
}

const StoreStreamOps kBlockedStreamOps = {
    .release = BlockedStreamRelease,
    .read = BlockedStreamRead,
    .seek = BlockedStreamSeek,
    .write = BlockedStreamWrite,
    .close = BlockedStreamClose,
};

int32_t BlockedOpen(StoreFile* file, int32_t mode, StoreStream** out) {
  BlockedFile* b = reinterpret_cast<BlockedFile*>(file);
  StoreStream* inner = nullptr;
  int32_t rc = Wst_CallFileSlot3(b->inner, mode, &inner);
  if (rc < 0) return rc;
  BlockedStream* s = static_cast<BlockedStream*>(Wst_AllocZeroed(sizeof(BlockedStream)));
  uint8_t* buffer = static_cast<uint8_t*>(Wst_AllocZeroed(static_cast<size_t>(b->blockSize) + 2));
  // Both allocations are tested together, since Wst_Free ignores null. The inner stream was opened
  // here, so it is closed and released here as well.
  if (s == nullptr || buffer == nullptr) {
    Wst_Free(s);
    Wst_Free(buffer);
    Wst_CallFileSlot4(inner);
    Wst_ReleaseObject(inner);
    return STORE_NO_MEMORY;
  }
  s->head = {.ops = &kBlockedStreamOps, .kind = STORE_STREAM_BLOCKED, .mode = inner->mode};
  s->inner = inner;
  s->blockSize = b->blockSize;
  s->buffer = buffer;
  // Block 0 is a real block, so a zeroed field would make the first read take the empty buffer as
  // already loaded.
  s->bufferBlock = -1;
  s->dataSize = -1;
  *out = &s->head;
  return 0;
}

const StoreFileOps kBlockedOps = {
    .release = BlockedRelease,
    .setName = BlockedSetName,
    .exists = BlockedExists,
    .open = BlockedOpen,
    .size = BlockedSize,
    .remove = BlockedRemove,
    .clone = BlockedClone,
};

}  // namespace

StoreFile* Wst_NewBlockedFile(StoreFile* inner, int32_t blockSize) {
  // The upper bound keeps blockSize + 2, the raw size of a block, within 32 bits.
  if (inner == nullptr || blockSize < 1 || blockSize > INT32_MAX - 2) return nullptr;
  BlockedFile* b = static_cast<BlockedFile*>(Wst_AllocZeroed(sizeof(BlockedFile)));
  if (b == nullptr) return nullptr;
  b->head = {.ops = &kBlockedOps, .kind = STORE_FILE_BLOCKED};
  b->inner = inner;
  b->blockSize = blockSize;
  return &b->head;
}

// ---- Opening and whole-file reads ----------------------------------------------------------------

StoreFile* Wst_OpenFile(const WidgetStore* store, const StoreOpenDesc* desc) {
  if (store == nullptr || desc == nullptr) return nullptr;
  // From here on, top owns all that has been built. A wrapping constructor that fails does not
  // take its inner object, so releasing top at the fail label frees the chain exactly once at any
  // step.
  const char* dir = desc->selector == 1 ? store->secondBaseDir : store->firstBaseDir;
  StoreFile* top = Wst_NewDirFile(dir, store->namePrefix);
  if (top == nullptr) return nullptr;
  StoreFile* next = Wst_NewTwoCopyFile(top, desc->txn, desc->selector == 1 ? 1 : 0);
  if (next == nullptr) goto fail;
  top = next;
  if (desc->flags & STORE_OPEN_BLOCKED) {
    next = Wst_NewBlockedFile(top, STORE_BLOCK_SIZE);
    if (next == nullptr) goto fail;
    top = next;
  }
  // Without an index the checksum layer is left out silently, even when its flag is set.
  if ((desc->flags & STORE_OPEN_CHECKSUMMED) && desc->index != nullptr) {
    next = Wst_NewChecksummedFile(top, desc->index);
    if (next == nullptr) goto fail;
    top = next;
  }
  if (desc->flags & STORE_OPEN_MIRRORED) {
    next = Wst_NewMirroredFile(top);
    if (next == nullptr) goto fail;
    top = next;
  }
  // The name goes in last, through all the layers. A named directory file refuses to be cloned, so
  // a layer that clones what it wraps needs it still unnamed.
  if (Wst_CallFileSlot1(top, desc->name) < 0) goto fail;
  return top;
fail:
  Wst_ReleaseObject(top);
  return nullptr;
}

int32_t Wst_ReadWholeFile(WidgetStore* store, const StoreReadRequest* request, intptr_t extra) {
  StoreFile* file = Wst_OpenFile(store, &request->desc);
  if (file == nullptr) return STORE_NO_MEMORY;
  int32_t size = Wst_CallFileSlot4(file);
  // An empty file is reported as absent, so the callback never gets a length of 0.
  if (size <= 0) {
    Wst_ReleaseObject(file);
    return size == 0 || size == STORE_ABSENT ? STORE_ABSENT : Wst_MapStreamError(size);
  }
  uint8_t* buffer = static_cast<uint8_t*>(Wst_AllocZeroed(static_cast<size_t>(size)));
  if (buffer == nullptr) {
    Wst_ReleaseObject(file);
    return STORE_NO_MEMORY;
  }
  StoreStream* stream = nullptr;
  int32_t rc = Wst_CallFileSlot3(file, 0, &stream);
  if (rc < 0) {
    Wst_Free(buffer);
    Wst_ReleaseObject(file);
    return Wst_MapStreamError(rc);
  }
  int32_t done = 0, readError = 0;
  while (done < size) {
    int32_t n = Wst_CallFileSlot1(stream, buffer + done, size - done);
    // Retried at once, so this function returns only when the read has ended. The blocked layer
    // gives this code in normal use, while it gathers a block.
    if (n == STORE_AGAIN) continue;
    if (n == 0) break;
    if (n < 0) {
      readError = Wst_MapStreamError(n);
      break;
    }
    done += n;
  }
  // Stream and file are closed and released before the callback runs, so it may open the same file
  // again.
  int32_t closed = Wst_CallFileSlot4(stream);
  Wst_ReleaseObject(stream);
  Wst_ReleaseObject(file);
  // The first failure decides: a read error, then a close error, then missing bytes. The callback
  // runs only when all of size arrived and the close succeeded.
  if (readError < 0) {
    rc = readError;
  } else if (closed < 0) {
    rc = Wst_MapStreamError(closed);
  } else if (done < size) {
    // The stream ended before the announced size; this is the code Wst_MapStreamError gives for a
    // failed read.
    rc = -57;
  } else {
    // The buffer is freed right after the callback, which must copy whatever it wants to keep.
    rc = request->callback(store, request->context, extra, buffer, size);
  }
  Wst_Free(buffer);
  return rc;
}
