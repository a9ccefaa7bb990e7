// The load reader: converted text over a load's body, with push-back, rewind and start over.
#include "net/load_reader.h"

#include <cstring>

#include "foundation/charsets/cs_convert.h"
#include "net/load_manager.h"

namespace {

// Drops the text and the two counters that describe it. The converted and position fields are left
// alone, so a caller that wants to read again from the start must clear those itself, as
// Req_ReaderRead does.
void FreeText(LoadReader* r) {
  if (r->text != nullptr) Mem_FreeHandle(r->text);
  r->text = nullptr;
  r->textLength = 0;
  r->skip = 0;
}

// A failure also counts as done, so Req_PollReader stops reading and keeps returning 3.
void Fail(LoadReader* r) { r->state |= READER_DONE | READER_FAILED; }

// A source charset below 0 is still undecided. The output charset then stands in for it, so source
// and target of the conversion are the same.
int32_t FromCharset(const LoadReader* r) {
  return r->charset->charset >= 0 ? r->charset->charset : r->charset->outputCharset;
}

// Complete is not enough while the entry is still busy. A handle without an entry has only the
// completion test to pass.
int32_t IsFinal(const LoadReader* r) {
  const LoadEntry* e = r->handle->entry;
  return Req_IsComplete(r->handle) && (e == nullptr || !(e->flags & ENTRY_BUSY)) ? 1 : 0;
}

// The text block sized for at least n bytes; 1, or 0 when it cannot be had.
int32_t EnsureText(LoadReader* r, int32_t n) {
  // An empty body still gets a one-byte block, because Req_ReaderRead locks the text even when it
  // holds nothing.
  if (n < 1) n = 1;
  if (r->text == nullptr) {
    r->text = Mem_NewHandle(n);
    return r->text != nullptr;
  }
  if (Mem_GetHandleSize(r->text) >= n) return 1;
  return Mem_ResizeHandle(r->text, n);
}

}  // namespace

int32_t Req_InitReader(LoadReader* r, LoadHandle* handle, LoadReaderTarget target, void* context,
                       LoadCharsetState* charset, LoadParseDetect* detect) {
  std::memset(r, 0, sizeof *r);
  r->handle = handle;
  r->read = Req_ReaderRead;
  r->close = Req_ReaderClose;
  r->target = target;
  r->pushBack = Req_ReaderPushBackSlot;
  r->rewind = Req_ReaderRewindSlot;
  r->context = context;
  r->charset = charset;
  r->detect = detect;
  // The hook runs before the forced charset is stored, so a charset forced on the handle overrides
  // whatever the hook left in the detector.
  if (detect != nullptr && detect->setContentType != nullptr) detect->setContentType(detect, handle);
  if (detect != nullptr && handle->forcedCharset >= 0) {
    detect->charset = handle->forcedCharset;
    detect->second = -1;
  }
  return 1;
}

void Req_SetReaderTarget(LoadReader* r, LoadReaderTarget target, void* context) {
  r->target = target;
  r->context = context;
}

// Reads only when the entry is marked as having changed data; otherwise it just reports the state.
// A reader without a target answers done at once.
int32_t Req_PollReader(LoadReader* r) {
  if (r->target == nullptr) return 1;
  if (r->state & READER_DONE) return r->state & (READER_DONE | READER_FAILED);
  LoadEntry* e = r->handle->entry;
  if (e != nullptr && (e->flags & ENTRY_DATA_CHANGED) && r->read != nullptr) return r->read(r);
  if (Req_IsComplete(r->handle)) {
    // The entry's bits are stored as they stand, so ENTRY_COMPLETE and ENTRY_FAILED must keep the
    // same values as READER_DONE and READER_FAILED.
    r->state |= e != nullptr ? static_cast<int32_t>(e->flags & (ENTRY_COMPLETE | ENTRY_FAILED)) : READER_DONE;
  }
  return r->state & (READER_DONE | READER_FAILED);
}

void Req_CloseReader(LoadReader* r) {
  if (r->close != nullptr) r->close(r);
}

int32_t Req_ReaderPushBack(LoadReader* r, const uint8_t* bytes, int32_t n) {
  return r->pushBack != nullptr ? r->pushBack(r, bytes, n) : 1;
}

int32_t Req_ReaderRewind(LoadReader* r, int32_t n) { return r->rewind != nullptr ? r->rewind(r, n) : 1; }

void Req_ReaderClose(LoadReader* r) { FreeText(r); }

int32_t Req_ReaderConvert(LoadReader* r, int32_t length) {
  // The body block may move while the text block grows, so it is pinned only around each
  // conversion.
  MemHandle body = Req_GetBodyData(r->handle);
  if (body == nullptr) return 0;
  // converted counts from the first byte of the body, but the block starts at readOffset. With
  // readOffset 1000 and converted 1200, conversion starts 200 bytes into the block; with 500 bytes
  // unread, 300 are left to convert.
  const int32_t base = r->handle->entry != nullptr && r->handle->wrapped == nullptr ? r->handle->entry->readOffset : 0;
  const int32_t start = r->converted - base;
  if (start < 0) return 0;
  // A length override may announce more than has arrived: read only what is there.
  const LoadHandle* h = r->handle;
  const int32_t held = (h->wrapped != nullptr ? h->wrapped->received : Req_GetUnreadLength(h) + base) - r->converted;
  if (length > held) length = held;
  if (length <= 0) return 1;
  const int32_t from = FromCharset(r);
  const int32_t to = r->charset->outputCharset;
  int32_t consumed = 0;
  const auto* bytes = static_cast<const uint8_t*>(Mem_Lock(body)) + start;
  // The first pass has no output buffer and only yields the size needed; the second pass below
  // writes the text.
  const int32_t bound = Cs_ConvertBuffer(nullptr, bytes, length, to, from, &consumed);
  Mem_Unlock(body);
  if (bound < 0) return 0;
  const int32_t previous = r->text != nullptr ? Mem_GetHandleSize(r->text) : 0;
  if (!EnsureText(r, r->textLength + bound + 1)) return 0;
  bytes = static_cast<const uint8_t*>(Mem_Lock(body)) + start;
  auto* out = static_cast<uint8_t*>(Mem_Lock(r->text));
  consumed = 0;
  const int32_t written = Cs_ConvertBuffer(out + r->textLength, bytes, length, to, from, &consumed);
  Mem_Unlock(r->text);
  Mem_Unlock(body);
  if (written < 0) {
    if (previous > 0) Mem_ResizeHandle(r->text, previous);
    return 0;
  }
  r->textLength += written;
  // Advances by what the converter consumed, not by length, so bytes it left at the end are
  // offered again with the next data.
  r->converted += consumed;
  return 1;
}

int32_t Req_ReaderRead(LoadReader* r) {
  // An answer of 1 means look at the charset again; any other answer ends this read and becomes
  // its result. Without a detector the loop stops and FromCharset falls back to the output
  // charset.
  while (r->charset->charset < 0) {
    if (r->detect == nullptr || r->detect->detect == nullptr) break;
    const int32_t answer = r->detect->detect(r->detect, r->handle, r->charset);
    if (answer != 1) return answer;
  }
  const int32_t received = Req_GetReceivedLength(r->handle);
  if (r->converted > received) r->converted = received;
  if (r->text == nullptr && !EnsureText(r, received)) {
    Fail(r);
    return 3;
  }
  if (received > r->converted) {
    if (!Req_ReaderConvert(r, received - r->converted)) {
      Fail(r);
      return 3;
    }
  }
  const int32_t final = IsFinal(r);
  // The target is called with empty text only at the end, so it learns of the end even for an
  // empty document.
  if (r->textLength == 0 && !final) return 0;
  int32_t used = r->textLength;
  auto* text = static_cast<const uint8_t*>(Mem_Lock(r->text));
  const int32_t result =
      r->target(r->handle, text, &used, r->position, r->charset->outputCharset, final, r->context);
  Mem_Unlock(r->text);
  // Starting over drops text and counters, so the next read converts the body again from its first
  // byte. Returning 0 keeps the reader running.
  if (result & READER_START_OVER) {
    FreeText(r);
    r->converted = 0;
    r->position = 0;
    return 0;
  }
  r->state |= result & (READER_DONE | READER_FAILED);
  if (result & READER_DONE) {
    FreeText(r);
    return result;
  }
  if (used < 0) used = 0;
  if (used > r->textLength) used = r->textLength;
  if (used > 0) {
    auto* block = static_cast<uint8_t*>(Mem_Lock(r->text));
    std::memmove(block, block + used, static_cast<size_t>(r->textLength - used));
    Mem_Unlock(r->text);
    r->textLength -= used;
  }
  // Pushed-back bytes were counted before, so they must not move position again. With skip 10 and
  // used 30, position grows by 20 and skip becomes 0; with used 4, position stays and skip is 6.
  r->skip -= used;
  if (r->skip < 0) {
    r->position -= r->skip;
    r->skip = 0;
  }
  return result;
}

// Puts the bytes in front of the unread text. They must lie outside the text block, which may move
// and is shifted before the copy.
int32_t Req_ReaderPushBackSlot(LoadReader* r, const uint8_t* bytes, int32_t n) {
  if (n < 1 || bytes == nullptr) return 1;
  if (!EnsureText(r, r->textLength + n)) {
    Fail(r);
    return 0;
  }
  auto* block = static_cast<uint8_t*>(Mem_Lock(r->text));
  std::memmove(block + n, block, static_cast<size_t>(r->textLength));
  std::memcpy(block, bytes, static_cast<size_t>(n));
  Mem_Unlock(r->text);
  r->textLength += n;
  r->skip += n;
  return 1;
}

// Converts the whole body again and then drops the first n bytes of converted text, not of the
// body. With 500 bytes of text and n 120, 380 remain and position is 120; a larger n stops at the
// end of the text.
int32_t Req_ReaderRewindSlot(LoadReader* r, int32_t n) {
  r->position = 0;
  r->textLength = 0;
  r->converted = 0;
  r->skip = 0;
  const int32_t received = Req_GetReceivedLength(r->handle);
  if (!EnsureText(r, received)) return 0;
  // With an unwrapped load this fails once readOffset is above 0, because the first body bytes are
  // then no longer in the block.
  if (received > 0 && !Req_ReaderConvert(r, received)) return 0;
  if (n >= 1) {
    if (n > r->textLength) n = r->textLength;
    r->position = n;
    auto* block = static_cast<uint8_t*>(Mem_Lock(r->text));
    std::memmove(block, block + n, static_cast<size_t>(r->textLength - n));
    Mem_Unlock(r->text);
    r->textLength -= n;
  }
  return 1;
}
