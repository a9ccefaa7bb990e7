// String handles and the BufCursor text writer.
#include "foundation/text/str_handle.h"

#include "foundation/charsets/charset.h"
#include "foundation/text/str_prim.h"
#include "foundation/text/stream.h"

// The text of a handle, resolved without pinning.
static char* HandleText(MemHandle handle) { return static_cast<char*>(handle->block); }

// Where bytes lie inside the handle's own block: their offset, or -1. A resize may move the block,
// so such bytes are found again by offset afterwards.
static int64_t OffsetInHandle(MemHandle handle, const char* bytes) {
  // The range tested is the whole block, spare room and NUL included, not just the text. A pointer
  // one past the block counts as outside.
  const char* block = HandleText(handle);
  if (!bytes || bytes < block || bytes >= block + Mem_GetHandleSize(handle)) return -1;
  return bytes - block;
}

// INT32_MAX is refused because length + 1 would overflow. Null bytes give a zero-filled text,
// which callers use to get room to write into. The source must not lie in an unpinned movable
// block, since the allocation may move it.
MemHandle Str_NewHandle(const char* bytes, int32_t length, int32_t lower) {
  if (length < 0 || length == INT32_MAX) return nullptr;
  MemHandle handle = Mem_NewHandle(length + 1);
  if (!handle) return nullptr;
  char* text = HandleText(handle);
  if (!bytes) Str_MemSet(text, 0, length);
  else if (lower) Str_PutCaseCopy(text, bytes, length, 1);
  else Str_PutBytes(text, bytes, length);
  text[length] = 0;
  return handle;
}

MemHandle Str_NewHandleFromCStr(const char* text) { return Str_NewHandle(text, Str_Len(text), 0); }

MemHandle Str_DupHandle(MemHandle handle) {
  // Pinned: the new block may move the old one.
  const char* text = static_cast<const char*>(Mem_Lock(handle));
  MemHandle copy = Str_NewHandle(text, Str_Len(text), 0);
  Mem_Unlock(handle);
  return copy;
}

// The block starts with room for as many bytes as the input has, so output of that size or less
// needs no growth, and Buf_End trims the rest. A negative length counts as 0.
MemHandle Str_NewHandleUtf8(const char* bytes, int32_t length, int32_t sourceCharset,
                            int32_t* outCharset) {
  MemHandle handle = Str_NewHandle(nullptr, length < 0 ? 0 : length, 0);
  if (!handle) return nullptr;
  BufCursor cursor;
  Buf_Begin(handle, &cursor, 0);
  int32_t ok = Buf_AppendConverted(handle, &cursor, bytes, length, CHARSET_UTF_8, sourceCharset,
                                   nullptr);
  // Ending comes before the failure test because it releases the pin that Buf_Begin took, on both
  // paths.
  Buf_End(handle, &cursor);
  if (!ok) {
    Mem_FreeHandle(handle);
    return nullptr;
  }
  if (outCharset) *outCharset = CHARSET_UTF_8;
  return handle;
}

// Returns the same handle, or null on failure. Null does not mean the handle was freed: the caller
// still owns it.
MemHandle Str_SetHandle(MemHandle handle, const char* bytes, int32_t length) {
  if (length < 0 || length == INT32_MAX) return nullptr;
  const int64_t inside = OffsetInHandle(handle, bytes);
  if (inside >= 0) {
    // A piece of the handle's own text: move it down before a shrink, up after a growth.
    if (length + inside > Mem_GetHandleSize(handle)) return nullptr;
    // With "foo=value" in a 10-byte block, setting the 5 bytes at offset 4 moves "value" to the
    // front, puts the NUL at 5 and shrinks the block to 6. The move must precede the shrink, which
    // could cut off the source.
    if (length + 1 <= Mem_GetHandleSize(handle)) {
      Str_MemMove(HandleText(handle), bytes, length);
      HandleText(handle)[length] = 0;
      Mem_ResizeHandle(handle, length + 1);
      return handle;
    }
  }
  if (!Mem_ResizeHandle(handle, length + 1)) return nullptr;
  char* text = HandleText(handle);
  // An inside piece gets here only with offset 0 and a length equal to the old block size, so its
  // bytes are already in place and just the NUL needs the new room.
  if (inside >= 0) Str_MemMove(text, text + inside, length);
  else if (bytes) Str_MemMove(text, bytes, length);
  else Str_MemSet(text, 0, length);
  text[length] = 0;
  return handle;
}

// Counts up to the first NUL on every call, so repeated appends through a handle rescan the text.
// A BufCursor keeps the length instead.
int32_t Str_HandleLength(MemHandle handle) { return Str_Len(HandleText(handle)); }

// Both texts are read through unpinned pointers, so no heap call may be added between resolving
// them and comparing.
int32_t Str_HandleEquals(MemHandle a, MemHandle b) {
  return Str_HandleEqualsCStr(a, HandleText(b));
}

int32_t Str_HandleEqualsNoCase(MemHandle a, MemHandle b) {
  return Str_HandleEqualsCStrNoCase(a, HandleText(b));
}

int32_t Str_HandleEqualsCStr(MemHandle handle, const char* text) {
  return Str_HandleEqualsBytes(handle, text, Str_Len(text));
}

int32_t Str_HandleEqualsCStrNoCase(MemHandle handle, const char* text) {
  return Str_HandleEqualsBytesNoCase(handle, text, Str_Len(text));
}

int32_t Str_HandleEqualsBytes(MemHandle handle, const char* bytes, int32_t length) {
  const char* text = HandleText(handle);
  return Str_Equal(text, Str_Len(text), bytes, length);
}

int32_t Str_HandleEqualsBytesNoCase(MemHandle handle, const char* bytes, int32_t length) {
  const char* text = HandleText(handle);
  return Str_EqualNoCase(text, Str_Len(text), bytes, length);
}

int32_t Str_HandleAppendCStr(MemHandle handle, const char* text) {
  return Str_HandleAppendBytes(handle, text, Str_Len(text));
}

int32_t Str_HandleAppendBytes(MemHandle handle, const char* bytes, int32_t length) {
  return Str_HandleInsertBytes(handle, Str_HandleLength(handle), bytes, length);
}

// A position outside 0 to the text length, or a negative length, returns 0 and changes nothing.
// The inserted bytes may be part of the handle's own text.
int32_t Str_HandleInsertBytes(MemHandle handle, int32_t position, const char* bytes, int32_t length) {
  const int32_t old = Str_HandleLength(handle);
  if (position < 0 || position > old || length < 0) return 0;
  BufCursor cursor;
  Buf_Begin(handle, &cursor, old);
  // The offset has to be taken before the reserve, which may move the block and leave `bytes`
  // pointing at the old place.
  const int64_t inside = OffsetInHandle(handle, bytes);
  int32_t ok = Buf_CursorReserve(handle, &cursor, length);
  if (ok && length > 0) {
    char* text = cursor.address;
    Str_MemMove(text + position + length, text + position, old - position);
    if (inside < 0) {
      Str_MemCopy(text + position, bytes, length);
    } else {
      // Bytes of the handle's own text: those before the position stayed, the rest moved up.
      const int32_t src = static_cast<int32_t>(inside);
      // Inserting "bcde" (offset 1, length 4) at position 3 of "abcdef" gives before = 2. "bc" is
      // copied from where it stood, "de" from 4 bytes higher, and the result is "abcbcdedef".
      const int32_t before = position - src < 0 ? 0 : (position - src < length ? position - src : length);
      Str_MemMove(text + position, text + src, before);
      Str_MemMove(text + position + before, text + src + before + length, length - before);
    }
    // Set only on success. After a failed reserve the length is still the old one, so Buf_End ends
    // the text where it ended before.
    cursor.length = old + length;
  }
  Buf_End(handle, &cursor);
  return ok;
}

// A caller that knows the text length passes it in *length to save a scan; null or a negative
// value has it measured. The new length is stored there even when nothing was removed.
int32_t Str_HandleDeleteRange(MemHandle handle, int32_t position, int32_t count, int32_t* length) {
  int32_t old = (length && *length >= 0) ? *length : Str_HandleLength(handle);
  int32_t removed = 0;
  if (position >= 0 && position < old && count > 0) {
    char* text = HandleText(handle);
    // Comparing with the bytes left avoids adding position and count, which could overflow: with
    // 10 bytes, position 7 and count INT32_MAX, 3 are removed.
    if (count >= old - position) {
      removed = old - position;
      text[position] = 0;
    } else {
      removed = count;
      // The tail with its NUL moves down over the removed bytes.
      Str_MemMove(text + position, text + position + count, old - position - count + 1);
    }
    Mem_ResizeHandle(handle, old - removed + 1);
  }
  if (length) *length = old - removed;
  return removed;
}

// Compacts in place, which works because the write index never passes the read index. Removing '-'
// from "a-b-c" leaves "abc" in a 4-byte block and returns 2.
int32_t Str_HandleRemoveChar(MemHandle handle, uint8_t byte) {
  char* text = HandleText(handle);
  int32_t to = 0;
  int32_t from = 0;
  for (; text[from]; from++) {
    if (static_cast<uint8_t>(text[from]) != byte) text[to++] = text[from];
  }
  text[to] = 0;
  if (from != to) Mem_ResizeHandle(handle, to + 1);
  return from - to;
}

// ---- Text writer ----

int32_t Buf_Begin(MemHandle handle, BufCursor* cursor, int32_t startLength) {
  // The pin taken here lasts until Buf_End, so the two calls must be paired. Buf_CursorReserve may
  // replace the address, so pointers derived from it are stale after a reserve.
  cursor->address = static_cast<char*>(Mem_Lock(handle));
  cursor->capacity = Mem_GetHandleSize(handle);
  // The start length must leave room for the NUL.
  if (startLength < 0) startLength = 0;
  if (startLength > cursor->capacity - 1) startLength = cursor->capacity - 1;
  cursor->length = startLength;
  return cursor->capacity;
}

int32_t Buf_BeginAppend(MemHandle handle, BufCursor* cursor) {
  return Buf_Begin(handle, cursor, Str_HandleLength(handle));
}

// Makes room for n more bytes plus the NUL that Buf_End writes. The sum is 64-bit so that a large
// n cannot wrap. Growing by at least BUF_GROW_STEP keeps runs of small appends from resizing each
// time.
int32_t Buf_CursorReserve(MemHandle handle, BufCursor* cursor, int32_t n) {
  if (n < 0) return 0;
  const int64_t need = static_cast<int64_t>(cursor->length) + n + 1;
  if (need <= cursor->capacity) return 1;
  int64_t size = static_cast<int64_t>(cursor->capacity) + BUF_GROW_STEP;
  if (size < need) size = need;
  if (size > INT32_MAX) return 0;
  // The pin is dropped so that the resize may move the block. It is taken again even after a
  // failure, which keeps the cursor usable and the unlock in Buf_End balanced.
  Mem_Unlock(handle);
  int32_t ok = Mem_ResizeHandle(handle, static_cast<int32_t>(size));
  cursor->address = static_cast<char*>(Mem_Lock(handle));
  cursor->capacity = Mem_GetHandleSize(handle);
  return ok;
}

int32_t Buf_End(MemHandle handle, BufCursor* cursor) {
  cursor->address[cursor->length] = 0;
  Mem_Unlock(handle);
  Mem_ResizeHandle(handle, cursor->length + 1);  // a failed shrink leaves the block larger
  return cursor->length;
}

// Appends one measured piece: `write` is called once with a null destination to size it and once
// to write it.
template <typename Writer>
static int32_t AppendPiece(MemHandle handle, BufCursor* cursor, Writer write) {
  // Both calls must yield the same count, as the second writes into the room the first one
  // measured. The source keeps its old address across the growth, so it must not lie in the block
  // being built.
  int32_t n = write(nullptr);
  if (!Buf_CursorReserve(handle, cursor, n)) return 0;
  cursor->length += write(cursor->address + cursor->length);
  return 1;
}

int32_t Buf_AppendBytes(MemHandle handle, BufCursor* cursor, const char* bytes, int32_t n) {
  // Bytes of the text being built are found again by offset once the block has grown.
  const int64_t inside = OffsetInHandle(handle, bytes);
  if (!Buf_CursorReserve(handle, cursor, n)) return 0;
  if (inside >= 0) bytes = cursor->address + inside;
  cursor->length += Str_PutBytes(cursor->address + cursor->length, bytes, n);
  return 1;
}

// A zero byte is counted in the cursor's length, but Str_HandleLength will later stop at it.
int32_t Buf_AppendChar(MemHandle handle, BufCursor* cursor, uint8_t byte) {
  if (!Buf_CursorReserve(handle, cursor, 1)) return 0;
  cursor->length += Str_PutByte(cursor->address + cursor->length, byte);
  return 1;
}

int32_t Buf_AppendCStr(MemHandle handle, BufCursor* cursor, const char* text) {
  return AppendPiece(handle, cursor, [&](char* dst) { return Str_PutCStr(dst, text); });
}

int32_t Buf_AppendStrHandle(MemHandle handle, BufCursor* cursor, MemHandle stringHandle) {
  // Pinned while the writer's block may grow.
  Mem_Lock(stringHandle);
  int32_t ok = AppendPiece(handle, cursor,
                           [&](char* dst) { return Str_PutHandleText(dst, stringHandle); });
  Mem_Unlock(stringHandle);
  return ok;
}

// The pin keeps the atom's text in place during the growth; no reference is taken, so the caller's
// must last through the call.
int32_t Buf_AppendAtom(MemHandle handle, BufCursor* cursor, Atom atom) {
  Mem_Lock(atom);
  int32_t ok = AppendPiece(handle, cursor, [&](char* dst) { return Str_PutAtom(dst, atom); });
  Mem_Unlock(atom);
  return ok;
}

int32_t Buf_AppendInt(MemHandle handle, BufCursor* cursor, int32_t value) {
  return AppendPiece(handle, cursor, [&](char* dst) { return Str_PutInt(dst, value); });
}

int32_t Buf_AppendUIntRadix(MemHandle handle, BufCursor* cursor, uint32_t value, int32_t radix,
                            uint8_t fill, int32_t width, int32_t upper) {
  return AppendPiece(handle, cursor, [&](char* dst) {
    return Str_PutUintPadded(dst, value, radix, fill, width, upper);
  });
}

int32_t Buf_AppendPercentDecoded(MemHandle handle, BufCursor* cursor, const char* bytes, int32_t n) {
  return AppendPiece(handle, cursor, [&](char* dst) { return Str_PutUnescaped(dst, bytes, n); });
}

int32_t Buf_AppendNormalizedSpace(MemHandle handle, BufCursor* cursor, const char* bytes, int32_t n,
                                  int32_t trim) {
  // Collapsed text is never longer than its input.
  if (!Buf_CursorReserve(handle, cursor, n)) return 0;
  // The cursor advances by what was written, not by the n reserved; the surplus serves later
  // appends or is trimmed by Buf_End.
  cursor->length += Str_PutCollapsedSpace(cursor->address + cursor->length, bytes, n, trim);
  return 1;
}

// Measures and converts one piece into the text; returns the bytes appended, or -1 when room could
// not be made or the conversion failed.
static int32_t AppendConvertedPiece(MemHandle handle, BufCursor* cursor, const uint8_t* bytes,
                                    int32_t n, int32_t to, int32_t from) {
  CsBytes source = {bytes, n};
  int32_t need = Cs_Convert(nullptr, &source, to, from);
  if (need < 0) return -1;
  // Nothing to write is a success, distinct from -1, so the caller goes on with the next piece.
  if (need == 0) return 0;
  if (!Buf_CursorReserve(handle, cursor, need)) return -1;
  // The source is set up afresh because the measuring pass got it by pointer.
  source = CsBytes{bytes, n};
  int32_t written =
      Cs_Convert(reinterpret_cast<uint8_t*>(cursor->address + cursor->length), &source, to, from);
  if (written < 0) return -1;
  if (written > need) written = need;
  cursor->length += written;
  return written;
}

// On failure, pieces already converted stay in the text and *appended counts them, so a caller
// wanting all or nothing must discard the result.
int32_t Buf_AppendConverted(MemHandle handle, BufCursor* cursor, const char* bytes, int32_t n,
                            int32_t targetCharset, int32_t sourceCharset, int32_t* appended) {
  const uint8_t* at = reinterpret_cast<const uint8_t*>(bytes);
  int32_t remaining = n < 0 ? 0 : n;
  int32_t total = 0;
  int32_t ok = 1;
  const CharsetValue& target = Cs_Row(targetCharset)->value;
  const CharsetValue& source = Cs_Row(sourceCharset)->value;
  const int32_t m = target.maxBytes;
  // Without a charset group on both sides, with equal charsets or with no maxBytes to divide by,
  // the whole input goes as one piece below.
  if (target.group != -1 && source.group != -1 && targetCharset != sourceCharset && m > 0) {
    // Large inputs go in pieces of about 100 KB of output.
    const int32_t chunk = 102400 / m;
    // With maxBytes 4 a chunk is 25600 input bytes. If full chunks are accepted, 60000 bytes go as
    // two of them and leave 8800 for the final piece.
    while (remaining > chunk) {
      int32_t prefix = Cs_MeasureValid(at, chunk, nullptr, sourceCharset);
      // A prefix of 0 would make no progress, so the loop ends and the remainder is converted in
      // one go.
      if (prefix <= 0) break;
      int32_t piece = AppendConvertedPiece(handle, cursor, at, prefix, targetCharset, sourceCharset);
      if (piece < 0) {
        ok = 0;
        break;
      }
      total += piece;
      at += prefix;
      remaining -= prefix;
    }
  }
  if (ok && remaining > 0) {
    int32_t piece = AppendConvertedPiece(handle, cursor, at, remaining, targetCharset, sourceCharset);
    if (piece < 0) ok = 0;
    else total += piece;
  }
  if (appended) *appended = total;
  return ok;
}
