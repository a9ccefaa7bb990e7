/*
 * Wraps store files in two interchangeable layers, a mirrored pair and a checksummed file, and
 * keeps the checksum index that the second one depends on. Both layers present the same file and
 * stream operation tables as the file they wrap, so callers reach them through the numbered slot
 * calls. Writing a checksummed file marks its name in the index as unfinished, and a successful
 * close stores the final sum; reading compares the sum at the end of the file. The index is loaded
 * before checksummed files are read and saved after all of them are closed, each in repeated calls
 * until the result is no longer STORE_AGAIN.
 */
#include "widgets/store_mirror.h"

#include <cstring>

#include "foundation/text/str_prim.h"

// Puts the character before the last dot, or at the end when there is no dot. For "capi.uni" and
// 'a' the dot is at 4, so 4 bytes, the letter and the remaining 4 bytes give "capia.uni"; the
// allocation of 10 covers the 9 characters and the terminator. The caller frees the result.
int32_t Wst_SplitName(const char* name, char character, char** out) {
  if (name == nullptr || name[0] == 0) return STORE_BAD_ARGUMENT;
  size_t length = strlen(name);
  const char* dot = strrchr(name, '.');
  size_t at = dot != nullptr ? static_cast<size_t>(dot - name) : length;
  char* text = static_cast<char*>(Wst_AllocZeroed(length + 2));
  if (text == nullptr) return STORE_NO_MEMORY;
  memcpy(text, name, at);
  text[at] = character;
  memcpy(text + at + 1, name + at, length - at);
  *out = text;
  return 0;
}

// ---- Mirrored pair -------------------------------------------------------------------------------

namespace {

// The head has to stay the first member, because the operations get a StoreFile pointer and cast
// it back to this type. Both copies are owned.
struct MirroredFile {
  StoreFile head;
  StoreFile* a;
  StoreFile* b;
};

// A write stream uses a and b together. A read stream works on current and keeps fallback for a
// single switch after an error; both are aliases of a or b and are not released separately.
struct MirroredStream {
  StoreStream head;
  StoreStream* a;
  StoreStream* b;
  StoreStream* current;
  StoreStream* fallback;
  // Offset the reader has reached, kept here so that the other copy can be brought to the same
  // place when the first one fails.
  int32_t position;
};

void MirrorRelease(StoreFile* file) {
  MirroredFile* m = reinterpret_cast<MirroredFile*>(file);
  Wst_ReleaseObject(m->a);
  Wst_ReleaseObject(m->b);
}

// Both names are built before either copy is renamed, so running out of memory leaves the two
// copies with their old names.
int32_t MirrorSetName(StoreFile* file, const char* name) {
  MirroredFile* m = reinterpret_cast<MirroredFile*>(file);
  char* nameA = nullptr;
  char* nameB = nullptr;
  int32_t rc = Wst_SplitName(name, 'a', &nameA);
  if (rc == 0) rc = Wst_SplitName(name, 'b', &nameB);
  if (rc == 0) rc = Wst_CallFileSlot1(m->a, nameA);
  if (rc == 0) rc = Wst_CallFileSlot1(m->b, nameB);
  Wst_Free(nameA);
  Wst_Free(nameB);
  return rc;
}

// One existing copy is enough; the second is asked only when the first answers 0.
int32_t MirrorExists(StoreFile* file) {
  MirroredFile* m = reinterpret_cast<MirroredFile*>(file);
  int32_t a = Wst_CallFileSlot2(m->a);
  return a == 0 ? Wst_CallFileSlot2(m->b) : a;
}

// The larger size wins, matching the copy that MirrorOpen would read. With 120 bytes in one copy
// and the other absent, the negative code loses and the result is 120.
int32_t MirrorSize(StoreFile* file) {
  MirroredFile* m = reinterpret_cast<MirroredFile*>(file);
  int32_t a = Wst_CallFileSlot4(m->a);
  if (a == STORE_BAD_STATE) return a;
  int32_t b = Wst_CallFileSlot4(m->b);
  return a > b ? a : b;
}

// Both removals are tried whatever the first one gives. If one copy is removed and the other was
// absent, the result is 0; if both were absent, the equal codes are returned as STORE_ABSENT. A
// real removal failure on either side takes precedence.
int32_t MirrorRemove(StoreFile* file) {
  MirroredFile* m = reinterpret_cast<MirroredFile*>(file);
  int32_t a = Wst_CallFileSlot5(m->a);
  int32_t b = Wst_CallFileSlot5(m->b);
  if (a == b) return a;
  if (a == STORE_REMOVE_FAILED || b == STORE_REMOVE_FAILED) return STORE_REMOVE_FAILED;
  if (a < 0 && b < 0) return a;
  return 0;
}

// A pair cannot be cloned. As Wst_NewMirroredFile needs a clone of its inner file, this also means
// that a pair cannot be mirrored again.
StoreFile* MirrorClone(StoreFile*, intptr_t) { return nullptr; }

void MirrorStreamRelease(StoreStream* stream) {
  MirroredStream* s = reinterpret_cast<MirroredStream*>(stream);
  Wst_ReleaseObject(s->a);
  Wst_ReleaseObject(s->b);
}

int32_t MirrorStreamRead(StoreStream* stream, void* buffer, int32_t count) {
  MirroredStream* s = reinterpret_cast<MirroredStream*>(stream);
  if (stream->mode != 0) return STORE_WRONG_MODE;
  for (;;) {
    int32_t n = Wst_CallFileSlot1(s->current, buffer, count);
    if (n > 0) s->position += n;
    // Only STORE_READ_FAILED leads to the other copy; end of file, STORE_AGAIN and other codes go
    // straight to the caller. If the first copy fails at offset 300, the second is moved to 300
    // and the same request is repeated there, overwriting whatever the failed read left in the
    // buffer. After that no fallback remains.
    if (n != STORE_READ_FAILED || s->fallback == nullptr) return n;
    s->current = s->fallback;
    s->fallback = nullptr;
    if (Wst_CallFileSlot2(s->current, s->position, 0) < 0) return STORE_READ_FAILED;
  }
}

int32_t MirrorStreamSeek(StoreStream* stream, int32_t offset, int32_t whence) {
  MirroredStream* s = reinterpret_cast<MirroredStream*>(stream);
  if (stream->mode != 0) return STORE_WRONG_MODE;
  for (;;) {
    int32_t pos = Wst_CallFileSlot2(s->current, offset, whence);
    if (pos >= 0) {
      s->position = pos;
      return pos;
    }
    if (s->fallback == nullptr) return pos;
    s->current = s->fallback;
    s->fallback = nullptr;
    // The new copy is first brought to the last known position, so that an offset relative to the
    // current place means the same as it did on the failed copy. The loop then repeats the
    // requested seek.
    if (Wst_CallFileSlot2(s->current, s->position, 0) < 0) return STORE_SEEK_FAILED;
  }
}

// Both copies take the same bytes. The copy that took fewer is given the rest until the two agree;
// a copy that then takes nothing at all would be retried forever, so that is a write failure.
int32_t MirrorStreamWrite(StoreStream* stream, const void* buffer, int32_t count) {
  MirroredStream* s = reinterpret_cast<MirroredStream*>(stream);
  if (stream->mode != 1) return STORE_WRONG_MODE;
  int32_t na = Wst_CallFileSlot3(s->a, buffer, count);
  if (na < 0) return na;
  int32_t nb = Wst_CallFileSlot3(s->b, buffer, count);
  if (nb < 0) return nb;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  // Suppose 512 bytes are offered, the first copy takes 512 and the second 300. The second is then
  // given bytes 300 to 511 until both stand at 512, and that is returned. The result can be less
  // than count when neither copy took everything, and the caller offers the rest again.
  StoreStream* lagging = na < nb ? s->a : s->b;
  int32_t lo = na < nb ? na : nb, hi = na < nb ? nb : na;
  while (lo < hi) {
    int32_t n = Wst_CallFileSlot3(lagging, bytes + lo, hi - lo);
    if (n < 0) return n;
    if (n == 0) return STORE_WRITE_FAILED;
    lo += n;
  }
  return hi;
}

int32_t MirrorStreamClose(StoreStream* stream) {
  MirroredStream* s = reinterpret_cast<MirroredStream*>(stream);
  // Both streams are closed even if the first close fails; when both fail, the second copy's code
  // is returned.
  int32_t a = s->a != nullptr ? Wst_CallFileSlot4(s->a) : 0;
  int32_t b = s->b != nullptr ? Wst_CallFileSlot4(s->b) : 0;
  return b < 0 ? b : a;
}

const StoreStreamOps kMirrorStreamOps = {
    .release = MirrorStreamRelease,
    .read = MirrorStreamRead,
    .seek = MirrorStreamSeek,
    .write = MirrorStreamWrite,
    .close = MirrorStreamClose,
};

void CloseAndRelease(StoreStream* stream) {
  if (stream == nullptr) return;
  Wst_CallFileSlot4(stream);
  Wst_ReleaseObject(stream);
}

// Errors that do not point to one damaged copy. On these, opening for reading gives up instead of
// carrying on with the other copy.
bool Fatal(int32_t code) { return code == STORE_BAD_ARGUMENT || code == STORE_NO_MEMORY || code == STORE_BAD_STATE; }

// Writing opens both copies. Reading lets the sizes decide: equal sizes make the second copy a
// fallback, otherwise only the larger copy is opened. An absent copy has a negative size and so
// loses to any existing one.
int32_t MirrorOpen(StoreFile* file, int32_t mode, StoreStream** out) {
  MirroredFile* m = reinterpret_cast<MirroredFile*>(file);
  if (mode != 0 && mode != 1) return STORE_BAD_ARGUMENT;
  int32_t sa = Wst_CallFileSlot4(m->a);
  if (sa < 0 && sa != STORE_ABSENT) return sa;
  int32_t sb = Wst_CallFileSlot4(m->b);
  if (sb < 0 && sb != STORE_ABSENT) return sb;
  StoreStream* a = nullptr;
  StoreStream* b = nullptr;
  if (mode == 1) {
    int32_t rc = Wst_CallFileSlot3(m->a, 1, &a);
    if (rc < 0) return rc;
    rc = Wst_CallFileSlot3(m->b, 1, &b);
    // A pair is never written one-sided: if the second copy cannot be opened, the first is closed
    // again and the open fails.
    if (rc < 0) {
      CloseAndRelease(a);
      return rc;
    }
  } else if (sa == sb) {
    // With equal sizes, one copy that fails to open is tolerated and the other serves alone. If
    // neither opens, the second copy's code is returned; that is also the path when both files are
    // absent.
    int32_t ra = Wst_CallFileSlot3(m->a, 0, &a);
    if (ra < 0 && Fatal(ra)) return ra;
    int32_t rb = Wst_CallFileSlot3(m->b, 0, &b);
    if (rb < 0) {
      b = nullptr;
      if (ra == 0 && Fatal(rb)) {
        CloseAndRelease(a);
        return rb;
      }
      if (ra < 0) return rb;
    }
    if (ra < 0) a = nullptr;
  } else if (sa > sb) {
    // No fallback here: a copy of another length does not hold the same content, so a read could
    // not carry on in it from the same offset.
    int32_t rc = Wst_CallFileSlot3(m->a, 0, &a);
    if (rc < 0) return rc;
  } else {
    int32_t rc = Wst_CallFileSlot3(m->b, 0, &b);
    if (rc < 0) return rc;
  }
  MirroredStream* s = static_cast<MirroredStream*>(Wst_AllocZeroed(sizeof(MirroredStream)));
  if (s == nullptr) {
    CloseAndRelease(a);
    CloseAndRelease(b);
    return STORE_NO_MEMORY;
  }
  s->head = {.ops = &kMirrorStreamOps, .kind = STORE_STREAM_MIRRORED, .mode = mode};
  s->a = a;
  s->b = b;
  if (mode == 0) {
    // If only the second copy opened, it becomes the current one and no fallback is left.
    s->current = a != nullptr ? a : b;
    s->fallback = a != nullptr ? b : nullptr;
  }
  *out = &s->head;
  return 0;
}

const StoreFileOps kMirrorOps = {
    .release = MirrorRelease,
    .setName = MirrorSetName,
    .exists = MirrorExists,
    .open = MirrorOpen,
    .size = MirrorSize,
    .remove = MirrorRemove,
    .clone = MirrorClone,
};

}  // namespace

// On success the pair owns the inner file and its clone. On failure null is returned and the inner
// file still belongs to the caller.
StoreFile* Wst_NewMirroredFile(StoreFile* inner) {
  if (inner == nullptr) return nullptr;
  StoreFile* copy = Wst_CallFileSlot6(inner, 0);
  if (copy == nullptr) return nullptr;
  MirroredFile* m = static_cast<MirroredFile*>(Wst_AllocZeroed(sizeof(MirroredFile)));
  if (m == nullptr) {
    Wst_ReleaseObject(copy);
    return nullptr;
  }
  m->head = {.ops = &kMirrorOps, .kind = STORE_FILE_MIRRORED};
  m->a = inner;
  m->b = copy;
  return &m->head;
}

// ---- Checksum index ------------------------------------------------------------------------------

namespace {

// The key of an entry is its own address; the hash and compare functions read the name through it.
uintptr_t EntryKey(const void* entry) { return reinterpret_cast<uintptr_t>(static_cast<const ChecksumEntry*>(entry)); }

// Keys are entries when stored and ChecksumEntry-shaped probes when searched.
uint32_t HashStored(void*, uintptr_t key) {
  const ChecksumEntry* e = reinterpret_cast<const ChecksumEntry*>(key);
  return Str_Hash(e->name, e->nameLength);
}
// Must give the same value as HashStored for the same name, otherwise a search would look in the
// wrong bucket.
uint32_t HashProbe(uintptr_t key) {
  const ChecksumEntry* e = reinterpret_cast<const ChecksumEntry*>(key);
  return Str_Hash(e->name, e->nameLength);
}
int32_t EntryEquals(void*, uintptr_t stored, uintptr_t searched, uint32_t) {
  const ChecksumEntry* a = reinterpret_cast<const ChecksumEntry*>(stored);
  const ChecksumEntry* b = reinterpret_cast<const ChecksumEntry*>(searched);
  // Lengths are compared first, so memcmp never runs past the shorter name.
  return a->nameLength == b->nameLength && memcmp(a->name, b->name, static_cast<size_t>(a->nameLength)) == 0;
}
// Entries are ordinary allocations that do not move, so the handle is the address itself and
// unlocking has nothing to do.
void* LockEntry(void*, HashHandle entry) { return reinterpret_cast<void*>(entry); }
void UnlockEntry(void*, HashHandle) {}

// Searches with a temporary entry on the stack that has only its name and length set. The bucket
// result lets AddEntry insert without hashing again; callers that only look up pass null.
ChecksumEntry* FindEntry(ChecksumIndex* index, const char* name, int32_t length, int32_t* bucket) {
  ChecksumEntry probe = {};
  probe.name = const_cast<char*>(name);
  probe.nameLength = length;
  return reinterpret_cast<ChecksumEntry*>(Hash_Find(&index->table.table, reinterpret_cast<uintptr_t>(&probe), bucket));
}

int32_t AddEntry(ChecksumIndex* index, const char* name, int32_t length, uint32_t checksum, int32_t writing) {
  int32_t bucket = 0;
  ChecksumEntry* e = FindEntry(index, name, length, &bucket);
  // A name occurs once: setting it again replaces the sum and the flag in place. If a loaded file
  // lists a name twice, the later sum stays.
  if (e != nullptr) {
    e->checksum = checksum;
    e->writing = writing;
    return 0;
  }
  e = static_cast<ChecksumEntry*>(Wst_AllocZeroed(sizeof(ChecksumEntry)));
  char* copy = static_cast<char*>(Wst_AllocZeroed(static_cast<size_t>(length) + 1));
  // Both allocations are checked before anything is linked, so a failure leaves the table, list
  // and count unchanged.
  if (e == nullptr || copy == nullptr) {
    Wst_Free(e);
    Wst_Free(copy);
    return STORE_NO_MEMORY;
  }
  memcpy(copy, name, static_cast<size_t>(length));
  e->name = copy;
  e->nameLength = length;
  e->checksum = checksum;
  e->writing = writing;
  // New entries go to the end of the list, and saving walks the list, so the file keeps the order
  // in which names were added.
  e->prev = index->last;
  if (index->last != nullptr) {
    index->last->next = e;
  } else {
    index->first = e;
  }
  index->last = e;
  index->count++;
  // The bucket comes from the search above, so nothing may change the table between the two.
  Hash_InsertAt(&index->table.table, reinterpret_cast<HashHandle>(e), e, bucket);
  return 0;
}

void DropEntry(ChecksumIndex* index, ChecksumEntry* e) {
  // The entry leaves the table and the list before its name is freed, since the table hashes and
  // compares entries by that name.
  Hash_Remove(&index->table.table, reinterpret_cast<HashHandle>(e));
  if (e->prev != nullptr) {
    e->prev->next = e->next;
  } else {
    index->first = e->next;
  }
  if (e->next != nullptr) {
    e->next->prev = e->prev;
  } else {
    index->last = e->prev;
  }
  index->count--;
  Wst_Free(e->name);
  Wst_Free(e);
}

void DropAll(ChecksumIndex* index) {
  while (index->first != nullptr) DropEntry(index, index->first);
}

// Returns the index to idle after a load or save, finished or failed, and keeps the entries.
// Callers that have already closed the stream clear the pointer first, so it is not closed twice.
void EndTransfer(ChecksumIndex* index) {
  if (index->stream != nullptr) {
    Wst_CallFileSlot4(index->stream);
    Wst_ReleaseObject(index->stream);
    index->stream = nullptr;
  }
  Wst_Free(index->buffer);
  index->buffer = nullptr;
  index->state = CHECKSUM_IDLE;
  index->size = 0;
  index->done = 0;
}

}  // namespace

ChecksumIndex* Wst_NewChecksumIndex(StoreFile* file) {
  if (file == nullptr) return nullptr;
  ChecksumIndex* index = static_cast<ChecksumIndex*>(Wst_AllocZeroed(sizeof(ChecksumIndex)));
  if (index == nullptr) return nullptr;
  // The table finds its link inside each entry by this offset, so it needs no memory of its own
  // per entry.
  Hash_Init(&index->table.table, 256, static_cast<int32_t>(offsetof(ChecksumEntry, link)), nullptr, nullptr,
            EntryKey, HashStored, HashProbe, EntryEquals, LockEntry, UnlockEntry, index->table.buckets);
  index->file = file;
  return index;
}

// Only prepares the index and its file; the entries are empty until Wst_LoadChecksumIndex has
// finished. If the index cannot be made, the file is released here, because Wst_NewChecksumIndex
// takes it over only on success.
ChecksumIndex* Wst_OpenChecksumIndex(const WidgetStore* store, StoreTxn* txn) {
  StoreOpenDesc desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "csum.uni", .txn = txn,
                        .index = nullptr, .selector = 1};
  StoreFile* file = Wst_OpenFile(store, &desc);
  if (file == nullptr) return nullptr;
  ChecksumIndex* index = Wst_NewChecksumIndex(file);
  if (index == nullptr) Wst_ReleaseObject(file);
  return index;
}

// Unsaved entries are lost. A transfer still under way is ended first, as its stream belongs to
// the file released below.
void Wst_FreeChecksumIndex(ChecksumIndex* index) {
  if (index == nullptr) return;
  EndTransfer(index);
  DropAll(index);
  Wst_ReleaseObject(index->file);
  Wst_Free(index);
}

// Either output may be null, so the function also serves as a plain test for whether a name is
// listed.
int32_t Wst_GetChecksum(ChecksumIndex* index, const char* name, uint32_t* checksum, int32_t* writing) {
  if (name == nullptr) return STORE_ABSENT;
  ChecksumEntry* e = FindEntry(index, name, static_cast<int32_t>(strlen(name)), nullptr);
  if (e == nullptr) return STORE_ABSENT;
  if (checksum != nullptr) *checksum = e->checksum;
  if (writing != nullptr) *writing = e->writing;
  return 0;
}

int32_t Wst_SetChecksum(ChecksumIndex* index, const char* name, uint32_t checksum, int32_t writing) {
  if (name == nullptr || name[0] == 0) return STORE_BAD_ARGUMENT;
  return AddEntry(index, name, static_cast<int32_t>(strlen(name)), checksum, writing);
}

int32_t Wst_DropChecksum(ChecksumIndex* index, const char* name) {
  if (name == nullptr) return STORE_ABSENT;
  ChecksumEntry* e = FindEntry(index, name, static_cast<int32_t>(strlen(name)), nullptr);
  if (e == nullptr) return STORE_ABSENT;
  DropEntry(index, e);
  return 0;
}

// The first call clears the entries, sizes the buffer and opens the file; the following calls each
// read one piece. The call that gets the last piece also closes the stream and parses the buffer.
// Until then the index stays empty, so no lookup may rely on it before the result is 0.
int32_t Wst_LoadChecksumIndex(ChecksumIndex* index) {
  if (index->state == CHECKSUM_SAVING) return STORE_BAD_STATE;
  if (index->state == CHECKSUM_IDLE) {
    // Done before the file size is asked for, so that an absent file leaves an empty, idle index.
    DropAll(index);
    int32_t size = Wst_CallFileSlot4(index->file);
    if (size < 0) return size;
    // At least one byte is requested, so that an empty file is not taken for a failed allocation.
    index->buffer = static_cast<uint8_t*>(Wst_AllocZeroed(size > 0 ? static_cast<size_t>(size) : 1));
    if (index->buffer == nullptr) return STORE_NO_MEMORY;
    int32_t rc = Wst_CallFileSlot3(index->file, 0, &index->stream);
    if (rc < 0) {
      index->stream = nullptr;
      EndTransfer(index);
      return rc;
    }
    index->size = size;
    index->done = 0;
    index->state = CHECKSUM_LOADING;
    return STORE_AGAIN;
  }
  if (index->done < index->size) {
    int32_t n = Wst_CallFileSlot1(index->stream, index->buffer + index->done, index->size - index->done);
    if (n == STORE_AGAIN) return n;
    if (n < 0 || n == 0) {
      EndTransfer(index);
      return n < 0 ? n : STORE_READ_FAILED;
    }
    index->done += n;
    if (index->done < index->size) return STORE_AGAIN;
  }
  int32_t closed = Wst_CallFileSlot4(index->stream);
  Wst_ReleaseObject(index->stream);
  index->stream = nullptr;
  int32_t rc = closed;
  const uint8_t* p = index->buffer;
  int32_t left = index->size;
  while (rc == 0 && left >= 4) {
    uint32_t length = Wst_GetBe32(p);
    // A record is a 4-byte length, the name and a 4-byte sum, so a 12-byte name takes 20 bytes.
    // With 20 left, 16 follow the length and 4 remain for the sum; with 19 left, only 3 would
    // remain and the load fails. The unsigned comparison comes first, so a huge length is refused
    // before it is cast to a signed value.
    if (length > static_cast<uint32_t>(left - 4) || left - 4 - static_cast<int32_t>(length) < 4) {
      rc = STORE_READ_FAILED;
      break;
    }
    int32_t n = static_cast<int32_t>(length);
    // Loaded sums belong to finished files, so the writing flag starts at 0. The name is copied,
    // which lets the buffer be freed afterwards.
    rc = AddEntry(index, reinterpret_cast<const char*>(p + 4), n, Wst_GetBe32(p + 4 + n), 0);
    p += 8 + n;
    left -= 8 + n;
  }
  // One to three bytes left over cannot hold a length, so the file counts as damaged.
  if (rc == 0 && left > 0) rc = STORE_READ_FAILED;
  EndTransfer(index);
  return rc;
}

// The first call turns the entries into a complete image and opens the file; later calls write it
// piece by piece. Changes made to the entries in between do not reach the image being written. An
// index without entries still opens and closes its file, giving an empty one.
int32_t Wst_SaveChecksumIndex(ChecksumIndex* index) {
  if (index->state == CHECKSUM_LOADING) return STORE_BAD_STATE;
  if (index->state == CHECKSUM_IDLE) {
    int64_t size = 0;
    for (ChecksumEntry* e = index->first; e != nullptr; e = e->next) {
      // An entry still marked as being written has no final sum yet, so every checksummed write
      // stream must have been closed successfully before saving.
      if (e->writing) return STORE_BAD_STATE;
      size += 8 + e->nameLength;
    }
    // The total is kept in 64 bits so that it cannot wrap before this check; offsets in the buffer
    // are 32-bit.
    if (size > INT32_MAX) return STORE_NO_MEMORY;
    index->buffer = static_cast<uint8_t*>(Wst_AllocZeroed(size > 0 ? static_cast<size_t>(size) : 1));
    if (index->buffer == nullptr) return STORE_NO_MEMORY;
    int32_t at = 0;
    for (ChecksumEntry* e = index->first; e != nullptr; e = e->next) {
      Wst_PutBe32(index->buffer, &at, static_cast<uint32_t>(e->nameLength));
      Wst_PutBytes(index->buffer, &at, e->name, e->nameLength);
      Wst_PutBe32(index->buffer, &at, e->checksum);
    }
    int32_t rc = Wst_CallFileSlot3(index->file, 1, &index->stream);
    if (rc < 0) {
      index->stream = nullptr;
      EndTransfer(index);
      return rc;
    }
    index->size = at;
    index->done = 0;
    index->state = CHECKSUM_SAVING;
    return STORE_AGAIN;
  }
  if (index->done < index->size) {
    int32_t n = Wst_CallFileSlot3(index->stream, index->buffer + index->done, index->size - index->done);
    if (n <= 0) {
      EndTransfer(index);
      return n < 0 ? n : STORE_WRITE_FAILED;  // a stream that takes nothing would stall the save
    }
    index->done += n;
    if (index->done < index->size) return STORE_AGAIN;
  }
  int32_t closed = Wst_CallFileSlot4(index->stream);
  Wst_ReleaseObject(index->stream);
  index->stream = nullptr;
  EndTransfer(index);
  // The result of the close decides the save: all bytes may have been accepted and the save can
  // still fail here.
  return closed;
}

// ---- Checksummed entry file ----------------------------------------------------------------------

namespace {

// Owns the inner file and its name but only borrows the index, which must outlive the file and its
// streams.
struct ChecksummedFile {
  StoreFile head;
  StoreFile* inner;
  ChecksumIndex* index;
  char* name;
};

struct ChecksummedStream {
  StoreStream head;
  StoreStream* inner;
  ChecksumIndex* index;
  // The stream's own copy, so its entry is still found if the file is renamed or released while
  // the stream is open.
  char* name;
  // Running value over the bytes in stream order. The index holds its complement, so both the
  // comparison and the final store use ~crc.
  uint32_t crc;
  int32_t expected;
  int32_t bytesRead;
};

void SumRelease(StoreFile* file) {
  ChecksummedFile* c = reinterpret_cast<ChecksummedFile*>(file);
  Wst_ReleaseObject(c->inner);
  Wst_Free(c->name);
}

int32_t SumSetName(StoreFile* file, const char* name) {
  ChecksummedFile* c = reinterpret_cast<ChecksummedFile*>(file);
  int32_t rc = Wst_CallFileSlot1(c->inner, name);
  if (rc < 0) return rc;
  // The old name is given up only after the inner file has accepted the new one. If the copy
  // fails, the name is null and SumOpen refuses to open the file.
  Wst_Free(c->name);
  c->name = Wst_CopyText(name);
  return c->name == nullptr ? STORE_NO_MEMORY : 0;
}

int32_t SumExists(StoreFile* file) { return Wst_CallFileSlot2(reinterpret_cast<ChecksummedFile*>(file)->inner); }
int32_t SumSize(StoreFile* file) { return Wst_CallFileSlot4(reinterpret_cast<ChecksummedFile*>(file)->inner); }

int32_t SumRemove(StoreFile* file) {
  ChecksummedFile* c = reinterpret_cast<ChecksummedFile*>(file);
  int32_t rc = Wst_CallFileSlot5(c->inner);
  // An absent file still loses its index entry, and STORE_ABSENT is returned; any other failure
  // keeps the entry, as the file may still be there.
  if (rc < 0 && rc != STORE_ABSENT) return rc;
  if (c->name != nullptr) Wst_DropChecksum(c->index, c->name);
  return rc;
}

// The clone shares the index but gets no name in its own layer, so a name must be set before it
// can be opened.
StoreFile* SumClone(StoreFile* file, intptr_t ignored) {
  ChecksummedFile* c = reinterpret_cast<ChecksummedFile*>(file);
  StoreFile* inner = Wst_CallFileSlot6(c->inner, ignored);
  if (inner == nullptr) return nullptr;
  StoreFile* clone = Wst_NewChecksummedFile(inner, c->index);
  if (clone == nullptr) Wst_ReleaseObject(inner);
  return clone;
}

void SumStreamRelease(StoreStream* stream) {
  ChecksummedStream* s = reinterpret_cast<ChecksummedStream*>(stream);
  Wst_ReleaseObject(s->inner);
  Wst_Free(s->name);
}

int32_t SumStreamRead(StoreStream* stream, void* buffer, int32_t count) {
  ChecksummedStream* s = reinterpret_cast<ChecksummedStream*>(stream);
  if (buffer == nullptr || count < 0) return STORE_BAD_ARGUMENT;
  int32_t n = Wst_CallFileSlot1(s->inner, buffer, count);
  if (n <= 0) return n;
  s->crc = Wst_Crc32Update(s->crc, static_cast<const uint8_t*>(buffer), n);
  s->bytesRead += n;
  // The sum is checked by the read that reaches the size taken at opening. For 1000 bytes read in
  // pieces of 512, the first read gives 512 unchecked and the second gives 488 and is compared. A
  // mismatch turns that last read into STORE_READ_FAILED, so content counts as verified only once
  // it has been read to the end.
  if (s->bytesRead >= s->expected) {
    uint32_t stored = 0;
    if (Wst_GetChecksum(s->index, s->name, &stored, nullptr) != 0 || stored != ~s->crc) return STORE_READ_FAILED;
  }
  return n;
}

int32_t SumStreamWrite(StoreStream* stream, const void* buffer, int32_t count) {
  ChecksummedStream* s = reinterpret_cast<ChecksummedStream*>(stream);
  int32_t n = Wst_CallFileSlot3(s->inner, buffer, count);
  // Only the bytes the inner stream took are added, so the rest is not counted twice when the
  // caller offers it again.
  if (n > 0) s->crc = Wst_Crc32Update(s->crc, static_cast<const uint8_t*>(buffer), n);
  return n;
}

// The sum needs every byte once and in order, so moving within the stream is refused in both
// modes.
int32_t SumStreamSeek(StoreStream*, int32_t, int32_t) { return STORE_WRONG_MODE; }

int32_t SumStreamClose(StoreStream* stream) {
  ChecksummedStream* s = reinterpret_cast<ChecksummedStream*>(stream);
  int32_t rc = Wst_CallFileSlot4(s->inner);
  // The final sum replaces the unfinished mark only after the inner close has succeeded. If that
  // close fails, the entry stays marked and Wst_SaveChecksumIndex keeps refusing.
  if (rc == 0 && stream->mode == 1) rc = Wst_SetChecksum(s->index, s->name, ~s->crc, 0);
  return rc;
}

const StoreStreamOps kSumStreamOps = {
    .release = SumStreamRelease,
    .read = SumStreamRead,
    .seek = SumStreamSeek,
    .write = SumStreamWrite,
    .close = SumStreamClose,
};

int32_t SumOpen(StoreFile* file, int32_t mode, StoreStream** out) {
  ChecksummedFile* c = reinterpret_cast<ChecksummedFile*>(file);
  if (c->name == nullptr) return STORE_BAD_STATE;
  int32_t expected = 0;
  if (mode == 0) {
    // The size is fixed before reading begins, because it tells SumStreamRead when the whole file
    // has been seen.
    expected = Wst_CallFileSlot4(c->inner);
    if (expected < 0) return expected;
  }
  StoreStream* inner = nullptr;
  int32_t rc = Wst_CallFileSlot3(c->inner, mode, &inner);
  if (rc < 0) return rc;
  // A file without an index entry cannot be verified, so it does not open for reading.
  if (mode == 0 && Wst_GetChecksum(c->index, c->name, nullptr, nullptr) != 0) rc = STORE_OPEN_FAILED;
  // From here until a successful close the entry is marked as being written, with 0 in place of a
  // sum.
  if (mode == 1) rc = Wst_SetChecksum(c->index, c->name, 0, 1);
  ChecksummedStream* s = nullptr;
  char* name = nullptr;
  if (rc == 0) {
    s = static_cast<ChecksummedStream*>(Wst_AllocZeroed(sizeof(ChecksummedStream)));
    name = Wst_CopyText(c->name);
    if (s == nullptr || name == nullptr) rc = STORE_NO_MEMORY;
  }
  if (rc < 0) {
    Wst_Free(s);
    Wst_Free(name);
    CloseAndRelease(inner);
    return rc;
  }
  s->head = {.ops = &kSumStreamOps, .kind = STORE_STREAM_CHECKSUMMED, .mode = inner->mode};
  s->inner = inner;
  s->index = c->index;
  s->name = name;
  s->crc = WST_CRC32_INIT;
  s->expected = expected;
  *out = &s->head;
  return 0;
}

const StoreFileOps kSumOps = {
    .release = SumRelease,
    .setName = SumSetName,
    .exists = SumExists,
    .open = SumOpen,
    .size = SumSize,
    .remove = SumRemove,
    .clone = SumClone,
};

}  // namespace

// Takes over the inner file only on success; when null is returned, the caller still has to
// release it, as SumClone does.
StoreFile* Wst_NewChecksummedFile(StoreFile* inner, ChecksumIndex* index) {
  if (inner == nullptr || index == nullptr) return nullptr;
  ChecksummedFile* c = static_cast<ChecksummedFile*>(Wst_AllocZeroed(sizeof(ChecksummedFile)));
  if (c == nullptr) return nullptr;
  c->head = {.ops = &kSumOps, .kind = STORE_FILE_CHECKSUMMED};
  c->inner = inner;
  c->index = index;
  return &c->head;
}
