/*
 * Keeps an ordered list of records in memory and converts it to and from a line-based file. A
 * record is stored as 'I' or 'F', a four-byte big-endian number, its text and a line end, and
 * "END!" closes the file. The writer refuses values that would break the line format, and the
 * reader checks the closing bytes before it appends anything. Both open a stream from the file,
 * then close it before releasing it. Records own copies of their texts until Wst_FreeRecordList
 * frees them.
 */
#include "widgets/store_record_file.h"

#include <cstring>

// The text needs no terminator: length bytes are copied into a zeroed buffer one byte longer. Both
// allocations are checked before linking, so a failure leaves the list unchanged.
int32_t Wst_AppendRecord(StoreRecordList* list, int32_t tagI, const char* text, int32_t length, uint32_t number) {
  StoreRecord* r = static_cast<StoreRecord*>(Wst_AllocZeroed(sizeof(StoreRecord)));
  char* copy = static_cast<char*>(Wst_AllocZeroed(static_cast<size_t>(length) + 1));
  if (r == nullptr || copy == nullptr) {
    Wst_Free(r);
    Wst_Free(copy);
    return STORE_NO_MEMORY;
  }
  if (length > 0) memcpy(copy, text, static_cast<size_t>(length));
  r->tagI = tagI ? 1 : 0;
  r->text = copy;
  r->number = number;
  if (list->last != nullptr) {
    list->last->next = r;
  } else {
    list->first = r;
  }
  list->last = r;
  list->count++;
  return 0;
}

void Wst_FreeRecordList(StoreRecordList* list) {
  StoreRecord* r = list->first;
  while (r != nullptr) {
    // Read before the record is freed; the list is reset afterwards and can be filled again.
    StoreRecord* next = r->next;
    Wst_Free(r->text);
    Wst_Free(r);
    r = next;
  }
  *list = {};
}

namespace {

// Writes every byte, going on after partial writes; a stream that takes nothing fails the write.
int32_t WriteAll(StoreStream* stream, const uint8_t* bytes, int32_t count) {
  while (count > 0) {
    int32_t n = Wst_CallFileSlot3(stream, bytes, count);
    if (n < 0) return n;
    if (n == 0) return STORE_WRITE_FAILED;
    bytes += n;
    count -= n;
  }
  return 0;
}

// A line end inside a record's text or number would read back as other records, so such a list is
// refused before the file is touched rather than written as a journal that recovery misreads.
bool RecordFitsOnOneLine(const StoreRecord* r) {
  // The number is written as raw bytes, so each is checked: 10 (0x0A) and 2560 (0x0A00) are
  // refused, while 11 passes.
  for (int shift = 0; shift < 32; shift += 8) {
    if (((r->number >> shift) & 0xFF) == 0x0A) return false;
  }
  return r->text == nullptr || strchr(r->text, 0x0A) == nullptr;
}

}  // namespace

int32_t Wst_WriteRecordFile(StoreFile* file, const StoreRecordList* list) {
  for (StoreRecord* r = list->first; r != nullptr; r = r->next) {
    if (!RecordFitsOnOneLine(r)) return STORE_BAD_ARGUMENT;
  }
  StoreStream* stream = nullptr;
  int32_t rc = Wst_CallFileSlot3(file, 1, &stream);
  if (rc < 0) return rc;
  for (StoreRecord* r = list->first; r != nullptr && rc == 0; r = r->next) {
    int32_t length = static_cast<int32_t>(strlen(r->text));
    // Six extra bytes hold the tag, the four-byte number and the line end; an 8-byte text makes a
    // 14-byte line.
    uint8_t* line = static_cast<uint8_t*>(Wst_AllocZeroed(static_cast<size_t>(length) + 6));
    if (line == nullptr) {
      rc = STORE_NO_MEMORY;
      break;
    }
    int32_t at = 0;
    line[at++] = r->tagI ? 'I' : 'F';
    Wst_PutBe32(line, &at, r->number);
    Wst_PutBytes(line, &at, r->text, length);
    line[at++] = 0x0A;
    rc = WriteAll(stream, line, at);
    Wst_Free(line);
  }
  if (rc == 0) rc = WriteAll(stream, reinterpret_cast<const uint8_t*>("END!"), 4);
  // The stream is closed even after a failed write, and the write's error takes precedence over
  // the close result.
  int32_t closed = Wst_CallFileSlot4(stream);
  Wst_ReleaseObject(stream);
  return rc < 0 ? rc : closed;
}

int32_t Wst_ReadRecordFile(StoreFile* file, StoreRecordList* list) {
  int32_t size = Wst_CallFileSlot4(file);
  if (size < 0) return size;
  if (size < 5) return STORE_BAD_STATE;
  StoreStream* stream = nullptr;
  int32_t rc = Wst_CallFileSlot3(file, 0, &stream);
  if (rc < 0) return rc;
  uint8_t* bytes = static_cast<uint8_t*>(Wst_AllocZeroed(static_cast<size_t>(size)));
  if (bytes == nullptr) {
    Wst_CallFileSlot4(stream);
    Wst_ReleaseObject(stream);
    return STORE_NO_MEMORY;
  }
  int32_t done = 0;
  while (done < size) {
    int32_t n = Wst_CallFileSlot1(stream, bytes + done, size - done);
    // Must be tested before n < 0, because STORE_AGAIN is itself negative.
    if (n == STORE_AGAIN) continue;
    if (n == 0) break;
    if (n < 0) {
      Wst_CallFileSlot4(stream);
      Wst_ReleaseObject(stream);
      Wst_Free(bytes);
      return n;
    }
    done += n;
  }
  rc = Wst_CallFileSlot4(stream);
  Wst_ReleaseObject(stream);
  // Uses the bytes actually read, so data that ended early is rejected unless it still closes
  // properly.
  if (rc == 0 && (done < 5 || memcmp(bytes + done - 5, "\nEND!", 5) != 0)) rc = STORE_BAD_STATE;
  int32_t start = 0;
  while (rc == 0) {
    const uint8_t* nl = static_cast<const uint8_t*>(memchr(bytes + start, 0x0A, static_cast<size_t>(done - start)));
    if (nl == nullptr) break;  // the trailer
    int32_t end = static_cast<int32_t>(nl - bytes), length = end - start;
    const uint8_t* line = bytes + start;
    if (length == 4 && memcmp(line, "END!", 4) == 0) break;
    // Tag and number take five bytes, so a length of exactly 5 is a record with empty text.
    if (length < 5 || (line[0] != 'F' && line[0] != 'I')) {
      rc = STORE_BAD_STATE;
      break;
    }
    // A 13-byte line gives 8 bytes of text from offset 5. Records appended before a later error
    // stay in the list for the caller to free.
    rc = Wst_AppendRecord(list, line[0] == 'I', reinterpret_cast<const char*>(line + 5), length - 5, Wst_GetBe32(line + 1));
    start = end + 1;
  }
  Wst_Free(bytes);
  return rc;
}
