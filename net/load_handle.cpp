// Load handles and load states: each consumer's view of a shared entry, the reads through it, the
// wrapped-content record and the body reader side.
#include <cstring>

#include "urlmime/mime_registry.h"
#include "urlmime/url.h"
#include "foundation/charsets/cs_convert.h"
#include "foundation/text/str_handle.h"
#include "net/load_group.h"
#include "net/load_internal.h"
#include "net/load_manager.h"

// ---- Escaped fragments --------------------------------------------------------------------------

MemHandle Req_EscapedText(const char* bytes, int32_t length, int32_t charset) {
  if (bytes == nullptr || length < 0) return nullptr;
  // With no output buffer the call only measures. The second pass writes the text, and one extra
  // byte is reserved for the terminating zero.
  const int32_t bound = Url_EscapeText(nullptr, bytes, length, charset);
  MemHandle text = Mem_NewHandle(bound + 1);
  if (text == nullptr) return nullptr;
  // The bytes may not lie in a movable block: the caller pins them.
  char* out = static_cast<char*>(Mem_Lock(text));
  const int32_t written = Url_EscapeText(out, bytes, length, charset);
  out[written] = 0;
  Mem_Unlock(text);
  // The text may be shorter than the bound, and the block's size is cut to match it, so that it
  // holds exactly the text and its terminator.
  Mem_ResizeHandle(text, written + 1);
  return text;
}

// The caller owns the result, and the escaped original is left unchanged. Null means either no
// input or no memory.
MemHandle Req_UnescapedText(MemHandle escaped) {
  if (escaped == nullptr) return nullptr;
  MemHandle copy = Str_DupHandle(escaped);
  if (copy == nullptr) return nullptr;
  char* text = static_cast<char*>(Mem_Lock(copy));
  // Decoding in place works because an escape such as %41 shrinks from three bytes to one, so
  // writing never overtakes reading.
  const int32_t length = Url_Unescape(text, text, Str_HandleLength(copy));
  text[length] = 0;
  // A decoded NUL ends the text there; the length is found by scanning.
  Mem_Unlock(copy);
  Mem_ResizeHandle(copy, length + 1);
  return copy;
}

// ---- Construction -------------------------------------------------------------------------------

static void InitialHandle(LoadHandle* h) {
  std::memset(h, 0, sizeof *h);
  // Zero would be a valid type code and a valid length, so the overrides need negative values to
  // mean unset; readers test them with >= 0.
  h->mimeOverride = -1;
  h->forcedCharset = -2;
  h->lengthOverride = -1;
}

// Overwrites the fields without releasing anything. Call it only on a handle that owns no entry,
// fragment, referrer, cache item or wrapped record, or those references are lost.
void Req_ResetHandle(LoadHandle* h) { InitialHandle(h); }

LoadHandle* Req_NewHandle(LoadRequest* request) {
  auto* h = static_cast<LoadHandle*>(Mem_Alloc(sizeof(LoadHandle)));
  if (h == nullptr) return nullptr;
  InitialHandle(h);
  if (request == nullptr) return h;
  h->requestFlags = request->flags;
  h->charset = request->charset;
  h->fragmentCharset = request->fragmentCharset;
  if (request->fragment != nullptr) {
    // The block stays locked during the escaping because Req_EscapedText allocates while it still
    // needs these bytes.
    const char* text = static_cast<const char*>(Mem_Lock(request->fragment));
    h->fragment = Req_EscapedText(text, Str_HandleLength(request->fragment), request->fragmentCharset);
    Mem_Unlock(request->fragment);
    // The fragment is the only step that can fail here, and it comes before the referrer is
    // retained, so freeing the bare struct undoes everything.
    if (h->fragment == nullptr) {
      Mem_Free(h);
      return nullptr;
    }
  }
  if (request->referrer != nullptr) h->referrer = Atom_Retain(request->referrer);
  return h;
}

// Takes over the caller's reference to entry instead of adding one. The handle's reference to the
// previous entry is released.
void Req_SetHandleEntry(LoadHandle* h, LoadEntry* entry) {
  LoadEntry* old = h->entry;
  h->entry = entry;
  // The release must be told whether this handle had counted a close on the old entry. The flag is
  // cleared only afterwards, since the new entry has had no close counted by this handle.
  if (old != nullptr) Req_ReleaseEntry(old, (h->flags & HANDLE_CLOSED) != 0);
  h->flags &= ~HANDLE_CLOSED;
}

// The clone shares the entry and cache item through references of its own, but copies the
// fragment. Wrapped record, key block and length override are not carried over and start out
// unset.
LoadHandle* Req_CloneHandle(LoadHandle* source) {
  if (source == nullptr) return nullptr;
  auto* h = static_cast<LoadHandle*>(Mem_Alloc(sizeof(LoadHandle)));
  if (h == nullptr) return nullptr;
  InitialHandle(h);
  if (source->fragment != nullptr) {
    h->fragment = Str_DupHandle(source->fragment);
    if (h->fragment == nullptr) {
      Mem_Free(h);
      return nullptr;
    }
  }
  h->requestFlags = source->requestFlags;
  h->flags = source->flags;
  h->mimeOverride = source->mimeOverride;
  h->charset = source->charset;
  h->fragmentCharset = source->fragmentCharset;
  h->forcedCharset = source->forcedCharset;
  h->referrer = source->referrer != nullptr ? Atom_Retain(source->referrer) : nullptr;
  h->cacheItem = source->cacheItem != nullptr ? Req_RetainCacheItem(source->cacheItem) : nullptr;
  h->entry = Req_RetainEntry(source->entry);
  // A closed handle's clone is closed too and counts its own close.
  if (h->entry != nullptr && (h->flags & HANDLE_CLOSED)) Req_CountClose(h->entry);
  return h;
}

// Drops each thing the handle owns and then the handle itself. The entry may live on through other
// handles or load states.
void Req_FreeHandle(LoadHandle* h) {
  if (h == nullptr) return;
  if (h->entry != nullptr) Req_ReleaseEntry(h->entry, (h->flags & HANDLE_CLOSED) != 0);
  if (h->referrer != nullptr) Atom_Release(h->referrer);
  if (h->fragment != nullptr) Mem_FreeHandle(h->fragment);
  if (h->keyBlock != nullptr) Mem_Free(h->keyBlock);
  if (h->wrapped != nullptr) Req_FreeSecurityInfo(h->wrapped);
  if (h->cacheItem != nullptr) Req_ReleaseCacheItem(h->cacheItem);
  Mem_Free(h);
}

// Marks this consumer as no longer interested but keeps its reference to the entry, so data
// already received stays readable. The entry is told through a count.
void Req_CloseHandleSource(LoadHandle* h) {
  if (h == nullptr || h->entry == nullptr) return;
  // A close counts once per handle. A second call, or one after the load has completed, does
  // nothing, and the cache item is not stopped either.
  if ((h->entry->flags & ENTRY_COMPLETE) || (h->flags & HANDLE_CLOSED)) return;
  h->flags |= HANDLE_CLOSED;
  Req_CountClose(h->entry);
  if (h->cacheItem != nullptr) Req_StopCacheItem(h->cacheItem);
}

// Unlike closing, this acts on the shared entry at once, whatever other handles use it, and leaves
// HANDLE_CLOSED unset.
void Req_AbortHandle(LoadHandle* h) {
  if (h == nullptr) return;
  if (h->entry != nullptr) Req_AbortEntry(h->entry);
  if (h->cacheItem != nullptr) Req_StopCacheItem(h->cacheItem);
}

int32_t Req_SaveLoadState(LoadManager* manager, LoadHandle* h, LoadState** out) {
  (void)manager;
  *out = nullptr;
  auto* s = static_cast<LoadState*>(Mem_AllocZeroed(sizeof(LoadState)));
  if (s == nullptr) return -6;
  // The state holds its own references, so it outlives the handle it was saved from. The fragment
  // and the handle's flags are not saved.
  s->entry = Req_RetainEntry(h->entry);
  s->requestFlags = h->requestFlags;
  s->referrer = h->referrer != nullptr ? Atom_Retain(h->referrer) : nullptr;
  s->charset = h->charset;
  s->mimeOverride = h->mimeOverride;
  s->cacheItem = h->cacheItem != nullptr ? Req_RetainCacheItem(h->cacheItem) : nullptr;
  *out = s;
  return 0;
}

void Req_FreeLoadState(LoadState* s) {
  if (s == nullptr) return;
  // Passes 0 because a load state never counts a close, even when it was saved from a closed
  // handle.
  if (s->entry != nullptr) Req_ReleaseEntry(s->entry, 0);
  if (s->referrer != nullptr) Atom_Release(s->referrer);
  if (s->cacheItem != nullptr) Req_ReleaseCacheItem(s->cacheItem);
  Mem_Free(s);
}

// ---- Reads --------------------------------------------------------------------------------------

int32_t Req_IsComplete(const LoadHandle* h) {
  // A length override takes the completion answer away from the entry: the handle can count as
  // complete while the load runs on, or the reverse.
  if (h->lengthOverride >= 0) return h->completionOverride;
  return h->entry != nullptr && (h->entry->flags & ENTRY_COMPLETE) ? 1 : 0;
}

int32_t Req_GetExpectedLength(const LoadHandle* h) {
  // The override stands for the expected length only once it is marked complete, while
  // Req_GetReceivedLength uses it either way. With an override of 500 not marked complete and a
  // response expecting 2000, this gives 2000 and the received length is 500.
  if (h->lengthOverride >= 0 && h->completionOverride) return h->lengthOverride;
  if (h->wrapped != nullptr) return h->wrapped->expected;
  return h->entry != nullptr ? h->entry->response->expected : -1;
}

int32_t Req_GetReceivedLength(const LoadHandle* h) {
  if (h->lengthOverride >= 0) return h->lengthOverride;
  if (h->wrapped != nullptr) return h->wrapped->received;
  return h->entry != nullptr ? h->entry->response->received : 0;
}

// Returns a borrowed handle, with the wrapped body taking precedence over the response's. The
// caller must not free it.
MemHandle Req_GetBodyData(const LoadHandle* h) {
  if (h->wrapped != nullptr) return h->wrapped->body;
  return h->entry != nullptr ? h->entry->response->body : nullptr;
}

int32_t Req_GetUnreadLength(const LoadHandle* h) {
  if (h->entry == nullptr) return 0;
  // The received count is never lowered by reading; readOffset grows instead. With 1000 received
  // and 300 consumed, 700 are unread, and they sit at the start of the body block.
  return h->entry->response->received - h->entry->readOffset;
}

void* Req_LockBody(LoadHandle* h) {
  MemHandle body = h->entry != nullptr ? h->entry->response->body : nullptr;
  return body != nullptr ? Mem_Lock(body) : nullptr;
}

// The body is looked up again, not remembered, so the handle's entry and its body must be the same
// as at the matching Req_LockBody.
void Req_UnlockBody(LoadHandle* h) {
  MemHandle body = h->entry != nullptr ? h->entry->response->body : nullptr;
  if (body != nullptr) Mem_Unlock(body);
}

const uint8_t* Req_LockResponseBody(LoadHandle* h, int32_t* received) {
  *received = h->entry != nullptr ? h->entry->response->received : 0;
  return static_cast<const uint8_t*>(Req_LockBody(h));
}

int32_t Req_GetAvailableLength(LoadHandle* h, int32_t* out) {
  // With no entry or a finished one there is nothing to wait for, so the largest int32_t is
  // reported as available and the source is not polled.
  if (h->entry == nullptr || (h->entry->flags & ENTRY_COMPLETE)) {
    *out = 0x7FFFFFFF;
    return 1;
  }
  return Req_PollEntry(h->entry, out);
}

// A result of 1 also tells the caller that the entry and its manager exist; Req_GetSecurityInfo
// relies on this.
int32_t Req_IsWrappedType(const LoadHandle* h) {
  if (h->entry == nullptr || h->entry->manager == nullptr || h->entry->manager->mime == nullptr) return 0;
  const int32_t code = h->entry->response->mime;
  if (code < 0) return 0;
  return Mime_GetFlags(h->entry->manager->mime, code, LOAD_MIME_WRAPPED) != 0;
}

int32_t Req_GetWrappedMime(const LoadHandle* h) { return h->wrapped != nullptr ? h->wrapped->mime : -1; }

int32_t Req_GetContentType(const LoadHandle* h) {
  if (h->mimeOverride >= 0) return h->mimeOverride;
  // A wrapped type reports the type of its content, not of the wrapper. Until the wrapper has been
  // opened this is -1.
  if (Req_IsWrappedType(h)) return Req_GetWrappedMime(h);
  return h->entry != nullptr ? h->entry->response->mime : -1;
}

// With override set, only this handle sees the type, and a negative code removes the override
// again. Otherwise the type is written to the shared response, and other handles of the entry see
// it too.
void Req_SetContentType(LoadHandle* h, int32_t code, int32_t override) {
  if (override) {
    h->mimeOverride = code;
    return;
  }
  if (h->entry == nullptr) return;
  h->entry->response->mime = code;
  h->entry->flags |= ENTRY_MIME_KNOWN;
}

// The result is borrowed from the response or from the cache item's owner. The cache is asked only
// for https entries whose response carries no list of its own.
MemHandle Req_GetCertificates(LoadHandle* h) {
  if (h->entry == nullptr) return nullptr;
  if (h->entry->response->certificates != nullptr) return h->entry->response->certificates;
  if (h->cacheItem == nullptr || !Url_IsHttps(h->entry->url)) return nullptr;
  intptr_t pair[2];
  if (Req_CacheItemStoredUrl(h->cacheItem, pair) != 0) return nullptr;
  Atom url = reinterpret_cast<Atom>(pair[0]);
  // The stored list belongs to the load of the stored URL, so it is used only if that URL matches
  // this entry's.
  if (url == nullptr || !Url_EqualHandles(Req_ManagerSchemes(h->entry->manager), url, h->entry->url, 13)) return nullptr;
  return reinterpret_cast<MemHandle>(pair[1]);
}

int32_t Req_SetHandleReferrer(LoadHandle* h, Atom referrer) {
  // Retained before the old one is released, so setting the same atom again cannot free it in
  // between. If the retain fails, the old referrer stays.
  if (referrer != nullptr && Atom_Retain(referrer) == nullptr) return 0;
  if (h->referrer != nullptr) Atom_Release(h->referrer);
  h->referrer = referrer;
  return 1;
}

// Null bytes or a length of 0 or less remove the fragment, and the charset is still stored. If
// escaping fails, the result is 0 and the old fragment and charset stay in place.
int32_t Req_SetHandleFragment(LoadHandle* h, const char* bytes, int32_t length, int32_t charset) {
  MemHandle text = nullptr;
  if (bytes != nullptr && length > 0) {
    text = Req_EscapedText(bytes, length, charset);
    if (text == nullptr) return 0;
  }
  if (h->fragment != nullptr) Mem_FreeHandle(h->fragment);
  h->fragment = text;
  h->fragmentCharset = charset;
  return 1;
}

int32_t Req_SetHandleFragmentText(LoadHandle* h, MemHandle text, int32_t charset) {
  if (text == nullptr) return Req_SetHandleFragment(h, nullptr, 0, charset);
  const int32_t length = Str_HandleLength(text);
  // The text is copied into a fixed block first: escaping allocates while it reads.
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (copy == nullptr) return 0;
  std::memcpy(copy, Mem_Lock(text), static_cast<size_t>(length));
  Mem_Unlock(text);
  const int32_t ok = Req_SetHandleFragment(h, copy, length, charset);
  Mem_Free(copy);
  return ok;
}

// Returns a new decoded copy that the caller must free, or null when there is no fragment.
MemHandle Req_GetHandleFragment(const LoadHandle* h) { return Req_UnescapedText(h->fragment); }

// Changes only the bits: flags 5 with bits 4 become 1 when clearing. Setting HANDLE_CLOSED this
// way would skip the count kept by Req_CloseHandleSource, although the later release reports a
// close.
void Req_SetHandleFlags(LoadHandle* h, uint32_t bits, int32_t clear) {
  h->flags = clear ? (h->flags & ~bits) : (h->flags | bits);
}

void Req_SetHandleCache(LoadHandle* h, LoadCacheItem* item) {
  // Retained before the old item is released, so passing the item already held is harmless.
  if (item != nullptr) Req_RetainCacheItem(item);
  if (h->cacheItem != nullptr) Req_ReleaseCacheItem(h->cacheItem);
  h->cacheItem = item;
}

int32_t Req_HandleCacheIs(const LoadHandle* h, intptr_t kind) {
  return h->cacheItem != nullptr && h->cacheItem->handler != nullptr && h->cacheItem->handler->kind == kind;
}

// ---- Body ---------------------------------------------------------------------------------------

int32_t Req_AppendBody(LoadHandle* h, const uint8_t* bytes, int32_t n) {
  LoadEntry* e = h->entry;
  if (e == nullptr || n < 0 || (bytes == nullptr && n > 0)) return 0;
  if (!(e->flags & ENTRY_MIME_KNOWN) && e->response->mime >= 0) e->flags |= ENTRY_MIME_KNOWN;
  if (!(e->flags & ENTRY_BUSY)) Req_AddExpectedLength(e, -1);
  int32_t room = 0;
  // The body comes back locked, so the failing path has to unlock it. With n = 100 and room for
  // 60, nothing is copied, not even the first 60 bytes.
  uint8_t* at = Req_GetWriteBuffer(e, n, &room);
  if (at == nullptr || room < n) {
    // A writer without room would lose bytes: the load fails rather than end short. A growing body
    // short of room has reached the body limit.
    if (at != nullptr) Mem_Unlock(e->response->body);
    Req_SetEntryError(e, at != nullptr && e->fixedCapacity < 0 ? LOAD_ERR_TOO_LARGE : -6);
    return 0;
  }
  if (n > 0) std::memcpy(at, bytes, static_cast<size_t>(n));
  Req_AddReceivedBytes(e, n);
  return 1;
}

void Req_FinishBody(LoadHandle* h) {
  if (h->entry == nullptr) return;
  // The body is committed before the flag is set, so whoever sees ENTRY_COMPLETE finds a finished
  // body.
  Req_CommitBody(h->entry);
  h->entry->flags |= ENTRY_COMPLETE;
}

// Removes up to n bytes from the front of the unread data and returns how many went. The response
// is marked as consumed even when n is 0 and nothing is removed.
int32_t Req_ConsumeBody(LoadHandle* h, int32_t n) {
  LoadEntry* e = h->entry;
  if (e == nullptr) return 0;
  LoadResponse* r = e->response;
  r->flags |= RESP_CONSUMED;
  if (n < 1) return 0;
  Req_NotifyConsumed(e);
  const int32_t unread = r->received - e->readOffset;
  // Clamped to what is unread: with 1000 received, an offset of 300 and n = 900, k is 700 and
  // nothing remains.
  const int32_t k = n < unread ? n : unread;
  if (k <= 0 || r->body == nullptr) return 0;
  e->readOffset += k;
  const int32_t rest = unread - k;
  auto* data = static_cast<uint8_t*>(Mem_Lock(r->body));
  // The remaining bytes move to the front, keeping the rule that the block starts with the first
  // unread byte. Source and target can overlap, for example 500 bytes moved down by 200, so memcpy
  // would not do.
  if (rest > 0) std::memmove(data, data + k, static_cast<size_t>(rest));
  Mem_Unlock(r->body);
  // Only a growing body is cut down, and only when its block exceeds the cap. At least one byte is
  // kept, so the handle stays valid when nothing remains. Pointers from an earlier lock must not
  // be used after this.
  if (e->fixedCapacity < 0 && Mem_GetHandleSize(r->body) > LOAD_BODY_BLOCK_CAP) Mem_ResizeHandle(r->body, rest > 0 ? rest : 1);
  return k;
}

// ---- Body text ----------------------------------------------------------------------------------

MemHandle Req_GetBodyText(LoadHandle* h, LoadCharsetState* charset, LoadParseDetect* detect, int32_t* length) {
  *length = 0;
  LoadEntry* e = h->entry;
  const int32_t complete = Req_IsComplete(h);
  MemHandle body = Req_GetBodyData(h);
  if (!complete || body == nullptr || Req_GetExpectedLength(h) == 0) {
    MemHandle empty = Str_NewHandle("", 0, 0);
    // For an unfinished load or a missing body the text is empty while length carries the expected
    // length, so a caller must not take length as the size of the text here.
    if (empty != nullptr && (!complete || body == nullptr)) *length = Req_GetExpectedLength(h);
    return empty;
  }
  // Consumed bytes are gone from the entry's own body, so they are taken off; a wrapped body is
  // never consumed through readOffset. For example, an override of 500 with an offset of 100 gives
  // 400, and if only 300 bytes are unread the result is 300.
  int32_t received = Req_GetReceivedLength(h) - (e != nullptr && h->wrapped == nullptr ? e->readOffset : 0);
  // A length override may announce more than has arrived: take only what is there.
  const int32_t there = h->wrapped != nullptr ? h->wrapped->received : Req_GetUnreadLength(h);
  if (received > there) received = there;
  if (received < 0) received = 0;
  // Detection runs only while the charset is still unknown. It must come before the two charsets
  // are read below, since it may fill them in, and before the body is locked.
  if (charset != nullptr && charset->charset < 0 && detect != nullptr && detect->detect != nullptr)
    detect->detect(detect, h, charset);
  const int32_t from = charset != nullptr ? charset->charset : -1;
  const int32_t to = charset != nullptr ? charset->outputCharset : -1;
  // Locked across the allocations below, so that bytes stays valid while the new text is made.
  const auto* bytes = static_cast<const uint8_t*>(Mem_Lock(body));
  MemHandle text = nullptr;
  if (from >= 0 && to >= 0) {
    int32_t consumed = 0;
    // The first pass only measures. A negative bound means the conversion is not possible, and
    // text stays null.
    const int32_t bound = Cs_ConvertBuffer(nullptr, bytes, received, to, from, &consumed);
    if (bound >= 0) {
      text = Mem_NewHandle(bound + 1);
      if (text != nullptr) {
        auto* out = static_cast<uint8_t*>(Mem_Lock(text));
        const int32_t written = Cs_ConvertBuffer(out, bytes, received, to, from, &consumed);
        // The second pass can fail as well. The half-written text is then freed, so the caller
        // gets null and not a truncated text.
        if (written < 0) {
          Mem_Unlock(text);
          Mem_FreeHandle(text);
          text = nullptr;
        } else {
          out[written] = 0;
          Mem_Unlock(text);
          Mem_ResizeHandle(text, written + 1);
          *length = written;
        }
      }
    }
  } else {
    // Without a known charset pair the bytes go out unchanged. The terminator is added to the
    // block but not counted in length.
    text = Mem_NewHandle(received + 1);
    if (text != nullptr) {
      auto* out = static_cast<uint8_t*>(Mem_Lock(text));
      if (received > 0) std::memcpy(out, bytes, static_cast<size_t>(received));
      out[received] = 0;
      Mem_Unlock(text);
      *length = received;
    }
  }
  Mem_Unlock(body);
  return text;
}

// ---- Wrapped content ----------------------------------------------------------------------------

void Req_InitSecurityInfo(WrappedContentRecord* r) {
  std::memset(r, 0, sizeof *r);
  // A record that was set up but never filled reports -2 through Req_GetWrappedMime, which tells
  // it apart from a handle without any record, where the answer is -1.
  r->mime = -2;
}

void Req_ClearSecurityInfo(WrappedContentRecord* r) {
  if (r->body != nullptr) Mem_FreeHandle(r->body);
  if (r->atom != nullptr) Atom_Release(r->atom);
  // Nulling both makes a second call harmless. The record's other fields keep their values.
  r->body = nullptr;
  r->atom = nullptr;
}

WrappedContentRecord* Req_NewSecurityInfo() {
  auto* r = static_cast<WrappedContentRecord*>(Mem_Alloc(sizeof(WrappedContentRecord)));
  if (r != nullptr) Req_InitSecurityInfo(r);
  return r;
}

void Req_FreeSecurityInfo(WrappedContentRecord* r) {
  if (r == nullptr) return;
  Req_ClearSecurityInfo(r);
  Mem_Free(r);
}

intptr_t* Req_NewSecurityWord() { return static_cast<intptr_t*>(Mem_AllocZeroed(sizeof(intptr_t))); }

// Record and key block go together, because only the two of them side by side count as a kept
// result in Req_GetSecurityInfo.
static void DropWrapped(LoadHandle* h) {
  Req_FreeSecurityInfo(h->wrapped);
  h->wrapped = nullptr;
  if (h->keyBlock != nullptr) Mem_Free(h->keyBlock);
  h->keyBlock = nullptr;
}

// Opens the wrapped content once and keeps the result on the handle. The record copied to out
// shares its body and atom with the handle's record, so the caller must not clear it, nor use it
// after that record is dropped.
int32_t Req_GetSecurityInfo(LoadHandle* h, intptr_t keyWord, WrappedContentRecord* out) {
  if (!Req_IsWrappedType(h)) return -8;
  if (h->wrapped != nullptr && h->keyBlock != nullptr) {
    *out = *h->wrapped;
    return 0;
  }
  // No null tests are needed, as Req_IsWrappedType has already refused a handle without an entry
  // or manager.
  LoadUnwrapHook hook = h->entry->manager->unwrapHook;
  if (hook == nullptr) {
    DropWrapped(h);
    // The empty record makes the handle's reads report no wrapped body instead of the raw wrapper.
    // As no key block goes with it, a later call does not take it for a kept result and tries
    // again.
    h->wrapped = Req_NewSecurityInfo();
    return -14;
  }
  // The hook needs the whole body, so an unfinished load answers -2 and changes nothing; the
  // caller can ask again later.
  if (!Req_IsComplete(h)) return -2;
  // The hook fills a local record, so whatever it leaves behind on failure can be cleared without
  // mixing with the handle's own.
  WrappedContentRecord local;
  Req_InitSecurityInfo(&local);
  const int32_t result = hook(h, keyWord, &local);
  if (result != 0) {
    Req_ClearSecurityInfo(&local);
    DropWrapped(h);
    return result;
  }
  // A record left by an earlier call without a hook is used again. If one of the two allocations
  // fails, the other stays on the handle for the next call or for Req_FreeHandle.
  if (h->keyBlock == nullptr) h->keyBlock = Req_NewSecurityWord();
  if (h->wrapped == nullptr) h->wrapped = Req_NewSecurityInfo();
  if (h->keyBlock == nullptr || h->wrapped == nullptr) {
    Req_ClearSecurityInfo(&local);
    return -6;
  }
  *h->keyBlock = keyWord;
  // The old body and atom are released before being overwritten. Ownership of the new ones then
  // moves from the local record to the handle's, which is why local is not cleared on this path.
  Req_ClearSecurityInfo(h->wrapped);
  *h->wrapped = local;
  *out = local;
  return 0;
}
