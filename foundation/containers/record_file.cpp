/*
 * Keeps a whole record stream in one memory block and implements the RecordIo callbacks over it.
 * The stream is a class header followed by length-prefixed records of tagged items, with integers
 * stored low byte first. A writer appends items between a begin and a commit, and the committed
 * bytes then go to disk through a temporary file. A reader loads all bytes first and then steps
 * from record to record. Both directions share the length, position and recordStart fields, but
 * while writing, position marks the end of the last committed record. The save and load functions
 * at the end drive a record class's callbacks over such a stream.
 */
#include "foundation/containers/record_file.h"

#include <string>

#include "foundation/text/str_prim.h"
#include "platform/os_file.h"

namespace {

constexpr int32_t LENGTH_BYTES = 4;
constexpr int32_t WORD_BYTES = 8;
// Largest stream taken: the blocks of the engine heap are counted in 32 bits.
constexpr int64_t MAX_STREAM = 0x7fff0000;

// The cast relies on io lying at the very start of RecordFile.
RecordFile* FileOf(RecordIo* io) { return reinterpret_cast<RecordFile*>(io); }

// Makes room for more bytes by doubling from at least 256: a capacity of 256 with 600 bytes needed
// becomes 1,024. On failure the data and capacity stay as they were.
int32_t Reserve(RecordFile* f, int64_t more) {
  const int64_t needed = f->length + more;
  if (needed > MAX_STREAM) return 0;
  if (needed <= f->capacity) return 1;
  int64_t capacity = f->capacity < 256 ? 256 : f->capacity;
  while (capacity < needed) capacity *= 2;
  // The needed size has passed the same limit, so the capped capacity still covers it.
  if (capacity > MAX_STREAM) capacity = MAX_STREAM;
  auto* grown = static_cast<uint8_t*>(f->data ? Mem_Realloc(f->data, static_cast<int32_t>(capacity))
                                              : Mem_Alloc(static_cast<int32_t>(capacity)));
  if (!grown) return 0;
  f->data = grown;
  f->capacity = capacity;
  return 1;
}

int32_t PutRaw(RecordFile* f, const void* bytes, int64_t count) {
  if (count < 0 || !Reserve(f, count)) return 0;
  // A count of 0 does not touch the source, which may then be null.
  if (count > 0) Str_MemCopy(f->data + f->length, bytes, static_cast<int32_t>(count));
  f->length += count;
  return 1;
}

// Writes the low byte first whatever the machine's byte order: 0x1234 in four bytes becomes 34 12
// 00 00. At most eight bytes fit the local buffer.
int32_t PutInt(RecordFile* f, uint64_t value, int32_t bytes) {
  uint8_t out[8];
  for (int32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  return PutRaw(f, out, bytes);
}

uint64_t ReadInt(const uint8_t* p, int32_t bytes) {
  uint64_t v = 0;
  for (int32_t i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Reading within the open record: 1 with the position moved past `count` bytes, else 0.
int32_t Take(RecordFile* f, int64_t count, const uint8_t** at) {
  // Comparing with the bytes left, rather than adding the count to the position, cannot overflow
  // on a huge count.
  if (count < 0 || f->recordEnd - f->position < count) return 0;
  *at = f->data + f->position;
  f->position += count;
  return 1;
}

int32_t TakeInt(RecordFile* f, int32_t bytes, uint64_t* value) {
  const uint8_t* at = nullptr;
  if (!Take(f, bytes, &at)) return 0;
  *value = ReadInt(at, bytes);
  return 1;
}

// The tag byte is used up even when it does not match. The record can still be skipped, because
// Control goes on from recordEnd.
int32_t TakeTag(RecordFile* f, uint8_t tag) {
  const uint8_t* at = nullptr;
  return Take(f, 1, &at) && *at == tag;
}

// A length-prefixed run of bytes inside the record.
int32_t TakeBytes(RecordFile* f, const uint8_t** at, int32_t* length) {
  uint64_t n = 0;
  // The length has to fit the int32_t result, and Take then holds it to the open record. The
  // address points into the stream; nothing is copied.
  if (!TakeInt(f, LENGTH_BYTES, &n) || n > 0x7fffffff || !Take(f, static_cast<int64_t>(n), at)) return 0;
  *length = static_cast<int32_t>(n);
  return 1;
}

// Returns 0 on success, -1 for a wrong call or data that does not match, and -6 when the stream
// could not grow. An item is a tag byte and its value, so a word takes 9 bytes and a flag 2.
int32_t Transfer(RecordIo* io, int32_t operation, intptr_t* args, intptr_t third) {
  RecordFile* f = FileOf(io);
  if (f->recordStart < 0) return -1;  // no record open
  if (f->writing) {
    switch (operation) {
      case RECIO_WORD:
        return PutInt(f, 'W', 1) && PutInt(f, static_cast<uint64_t>(args[0]), WORD_BYTES) ? 0 : -6;
      case RECIO_FLAG:
        return PutInt(f, 'F', 1) && PutInt(f, args[0] ? 1 : 0, 1) ? 0 : -6;
      case RECIO_BYTES:
      case RECIO_BLOB: {
        // The length is stored in four bytes and copied with a 32-bit count, so it is checked
        // first. A null address is allowed for an empty run.
        if (args[1] < 0 || args[1] > 0x7fffffff || (args[1] > 0 && !args[0])) return -1;
        // The order of the calls is the layout: tag, length, bytes and, for a blob, the word. A
        // failure part way leaves a partial item behind, which an abort removes with the rest of
        // the record.
        const int32_t ok = PutInt(f, operation == RECIO_BYTES ? 'B' : 'L', 1) &&
                           PutInt(f, static_cast<uint64_t>(args[1]), LENGTH_BYTES) &&
                           PutRaw(f, reinterpret_cast<const void*>(args[0]), args[1]) &&
                           (operation == RECIO_BYTES || PutInt(f, static_cast<uint64_t>(third), WORD_BYTES));
        return ok ? 0 : -6;
      }
      default:
        return -1;
    }
  }
  switch (operation) {
    case RECIO_WORD:
    case RECIO_FLAG: {
      uint64_t v = 0;
      // The tag has to match the operation, so a record must be read with the same kinds of items
      // in the same order as it was written.
      if (!TakeTag(f, operation == RECIO_WORD ? 'W' : 'F') ||
          !TakeInt(f, operation == RECIO_WORD ? WORD_BYTES : 1, &v))
        return -1;
      args[0] = static_cast<intptr_t>(v);
      return 0;
    }
    case RECIO_BYTES:
    case RECIO_BLOB: {
      const uint8_t* at = nullptr;
      int32_t length = 0;
      uint64_t word = 0;
      if (!TakeTag(f, operation == RECIO_BYTES ? 'B' : 'L') || !TakeBytes(f, &at, &length)) return -1;
      // The word is read before any result is stored, so a blob cut short leaves the caller's
      // arguments unchanged.
      if (operation == RECIO_BLOB && !TakeInt(f, WORD_BYTES, &word)) return -1;
      // Hands out an address inside the stream's block, which is valid until Rec_Close frees it.
      args[0] = reinterpret_cast<intptr_t>(at);
      args[1] = length;
      // With a null third argument the word is still passed over in the stream, so the next item
      // is read from the right place.
      if (operation == RECIO_BLOB && third) *reinterpret_cast<intptr_t*>(third) = static_cast<intptr_t>(word);
      return 0;
    }
    default:
      return -1;
  }
}

int32_t Header(RecordIo* io, RecordClassHeader* header) {
  RecordFile* f = FileOf(io);
  if (f->writing) {
    *header = f->header;
    return 0;
  }
  if (!f->headerRead) {
    // Set before parsing, so a damaged header is not parsed again from the middle. The class name
    // then stays null and later calls return -1.
    f->headerRead = 1;
    // Take stops at recordEnd, and no record is open yet, so the whole stream serves as the bound
    // for the header.
    f->recordEnd = f->length;
    uint64_t n = 0, version = 0, third = 0, fourth = 0;
    const uint8_t* name = nullptr;
    if (!TakeInt(f, LENGTH_BYTES, &n) || n > 256 || !Take(f, static_cast<int64_t>(n), &name) ||
        !TakeInt(f, WORD_BYTES, &version) || !TakeInt(f, WORD_BYTES, &third) || !TakeInt(f, WORD_BYTES, &fourth))
      return -1;
    // The stream holds the name without a terminator, hence the extra byte.
    f->className = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(n) + 1));
    if (!f->className) return -6;
    Str_MemCopy(f->className, name, static_cast<int32_t>(n));
    f->className[n] = 0;
    f->header = RecordClassHeader{f->className, static_cast<intptr_t>(version), static_cast<intptr_t>(third),
                                  static_cast<intptr_t>(fourth)};
  }
  if (!f->className) return -1;
  *header = f->header;
  return 0;
}

// Opens, commits or aborts a record; a code other than RECIO_BEGIN and RECIO_COMMIT acts as an
// abort. Closing without an open record gives -1.
int32_t Control(RecordIo* io, int32_t code) {
  RecordFile* f = FileOf(io);
  if (code == RECIO_BEGIN) {
    if (f->writing) {
      // The count is patched at the commit.
      f->recordStart = f->length;
      // Four zero bytes hold the place of the record's length. While writing, recordStart points
      // at them; while reading, it points just past them.
      return PutInt(f, 0, LENGTH_BYTES) ? 0 : -6;
    }
    // The records follow the header, so it has to be passed first even if the caller did not ask
    // for it.
    if (!f->headerRead) {
      RecordClassHeader header{};
      if (Header(io, &header) != 0) return -1;
    }
    if (f->recordStart >= 0) f->position = f->recordEnd;  // an open record is left unread
    // Ending exactly at a record boundary is the normal end of the stream. One to three bytes left
    // over, or a length beyond the data, is an error and gives -1.
    if (f->position >= f->length) return RECIO_END;
    uint64_t count = 0;
    if (f->length - f->position < LENGTH_BYTES) return -1;
    count = ReadInt(f->data + f->position, LENGTH_BYTES);
    if (static_cast<int64_t>(count) > f->length - f->position - LENGTH_BYTES) return -1;
    f->recordStart = f->position + LENGTH_BYTES;
    f->recordEnd = f->recordStart + static_cast<int64_t>(count);
    f->position = f->recordStart;
    return 0;
  }
  if (f->recordStart < 0) return -1;
  if (f->writing) {
    if (code == RECIO_COMMIT) {
      // The prefix does not count itself: with recordStart 40 and length 53 the record has 53 - 40
      // - 4 = 9 bytes, one word item.
      const uint64_t count = static_cast<uint64_t>(f->length - f->recordStart - LENGTH_BYTES);
      for (int32_t i = 0; i < LENGTH_BYTES; ++i) f->data[f->recordStart + i] = static_cast<uint8_t>(count >> (8 * i));
      // Moves the committed end forward. An abort cuts the stream back to this point, and
      // Rec_WriteFile stores no byte beyond it.
      f->position = f->length;
    } else {
      f->length = f->position;  // the aborted record is dropped
    }
  } else {
    // A commit needs every item of the record read; either way the next record follows.
    const int32_t whole = f->position == f->recordEnd;
    f->position = f->recordEnd;
    f->recordStart = -1;
    return code == RECIO_COMMIT && !whole ? -1 : 0;
  }
  f->recordStart = -1;
  return 0;
}

// Overwrites the struct without freeing its blocks, so it suits a new RecordFile or one whose
// blocks Rec_Close has just freed.
void Init(RecordFile* f, int32_t writing) {
  *f = RecordFile{};
  f->io.context = f;
  f->io.header = Header;
  f->io.control = Control;
  f->io.transfer = Transfer;
  f->writing = writing;
  f->recordStart = -1;
}

}  // namespace

int32_t Rec_OpenWrite(RecordFile* f, const RecordClassHeader* header) {
  Init(f, 1);
  // Copies the struct but not the name, which still belongs to the caller and must last as long as
  // the header may be asked for. The class name stays null, so Rec_Close does not free it.
  f->header = *header;
  const int32_t n = header->name ? Str_Len(header->name) : 0;
  const int32_t ok = PutInt(f, static_cast<uint64_t>(n), LENGTH_BYTES) && PutRaw(f, header->name, n) &&
                     PutInt(f, static_cast<uint64_t>(header->version), WORD_BYTES) &&
                     PutInt(f, static_cast<uint64_t>(header->third), WORD_BYTES) &&
                     PutInt(f, static_cast<uint64_t>(header->fourth), WORD_BYTES);
  // Counts the header as committed, so aborting the first record cuts back to just after it.
  f->position = f->length;
  if (!ok) Rec_Close(f);
  return ok;
}

// Copies the bytes, so the caller may release its own afterwards. The header is not checked here
// but at the first Header or begin call.
int32_t Rec_OpenBytes(RecordFile* f, const uint8_t* bytes, int64_t length) {
  Init(f, 0);
  if (!PutRaw(f, bytes, length)) {
    Rec_Close(f);
    return 0;
  }
  return 1;
}

int32_t Rec_OpenFile(RecordFile* f, const char* path) {
  Init(f, 0);
  const int32_t file = Os_FileOpen(path, OS_FILE_READ | OS_FILE_SHARED);
  if (file < 0) return 0;
  const int64_t size = Os_FileSize(file);
  // Room for the whole file is made first, so the loop can read straight into the block in pieces
  // of at most 1 MiB.
  int32_t ok = size >= 0 && Reserve(f, size);
  while (ok && f->length < size) {
    const int64_t left = size - f->length;
    const int32_t n = Os_FileRead(file, f->data + f->length, static_cast<int32_t>(left < (1 << 20) ? left : 1 << 20));
    if (n <= 0) break;  // a file that shrank while read is taken as it stands
    f->length += n;
  }
  Os_FileClose(file);
  if (!ok) Rec_Close(f);
  return ok;
}

// Writes the stream to a file beside the target and puts it in place once it is complete, so a
// failed write leaves the old file as it was.
int32_t Rec_WriteFile(RecordFile* f, const char* path) {
  const std::string temporary = std::string(path) + ".new";
  Os_FileDelete(temporary.c_str());
  const int32_t file = Os_FileOpen(temporary.c_str(), OS_FILE_WRITE | OS_FILE_CREATE | OS_FILE_TRUNCATE);
  if (file < 0) return 0;
  int64_t written = 0;
  // Runs to the position and not the length, so a record still open is left out.
  while (written < f->position) {
    const int64_t left = f->position - written;
    const int32_t n = Os_FileWrite(file, f->data + written, static_cast<int32_t>(left < (1 << 20) ? left : 1 << 20));
    if (n <= 0) break;
    written += n;
  }
  const int32_t ok = written == f->position && Os_FileSync(file) == 0;
  Os_FileClose(file);
  // The old file is deleted only after the new one is fully written and synced. On failure the
  // temporary file is removed.
  if (!ok || (Os_PathKind(path) == OS_PATH_FILE && Os_FileDelete(path) != 0) ||
      Os_FileMove(temporary.c_str(), path) != 0) {
    Os_FileDelete(temporary.c_str());
    return 0;
  }
  return 1;
}

// Ends the life of the addresses handed out by reads and of a class name read from the stream. The
// reset clears both pointers, so a second close frees nothing.
void Rec_Close(RecordFile* f) {
  if (f->data) Mem_Free(f->data);
  if (f->className) Mem_Free(f->className);
  Init(f, 0);
}

// Collects all records in memory before any file is touched. Beginning and committing each record
// is left to writeRecord, and bytes it does not commit do not reach the file.
int32_t Rec_SaveClass(const RecordSaveOps* ops, const char* path) {
  RecordClassHeader header{};
  if (ops->describe(ops->context, &header) != 0) return 0;
  RecordFile file;
  if (!Rec_OpenWrite(&file, &header)) return 0;
  void* cursor = nullptr;
  int32_t result = 0;
  while ((result = ops->nextRecord(ops->context, &cursor)) == 0) {
    if (ops->writeRecord(ops->context, cursor, &file.io) != 0) {
      ops->endSave(ops->context, cursor);
      Rec_Close(&file);
      return 0;
    }
  }
  // A result other than -9 means the records did not run to their end, so nothing is written and
  // an existing file stays.
  const int32_t ok = result == -9 && Rec_WriteFile(&file, path);
  Rec_Close(&file);
  return ok;
}

// Reads until readRecord answers non-zero and reports success just for RECIO_END. Once beginLoad
// has succeeded, endLoad is called after a failed record too.
int32_t Rec_LoadStream(const RecordLoadOps* ops, RecordFile* file) {
  int32_t started = 0;
  if (ops->beginLoad(ops->context, &started) != 0) return 0;
  int32_t result = 0;
  while ((result = ops->readRecord(ops->context, 0, &file->io)) == 0) {
  }
  ops->endLoad(ops->context);
  return result == RECIO_END;
}

int32_t Rec_LoadClass(const RecordLoadOps* ops, const char* path) {
  RecordFile file;
  if (!Rec_OpenFile(&file, path)) return 0;
  const int32_t ok = Rec_LoadStream(ops, &file);
  // Closed after endLoad has run, so addresses into the stream are still valid during that call.
  Rec_Close(&file);
  return ok;
}
