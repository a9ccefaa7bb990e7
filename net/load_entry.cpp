// Load entries: construction and reset, single fields, response headers, file names and the body
// writer.
#include <cstring>

#include "urlmime/mime_registry.h"
#include "urlmime/proto_text.h"
#include "urlmime/url.h"
#include "foundation/text/str_handle.h"
#include "net/load_internal.h"
#include "net/load_manager.h"

// ---- Construction -------------------------------------------------------------------------------

void Req_ResetEntry(LoadEntry* e, int32_t isNew) {
  // Pass a nonzero isNew only for zeroed memory that has its manager set: nothing is released
  // then, and references held by a used entry would be lost.
  if (!isNew) {
    // The source is closed first, while the URL, body and response it may still look at are in
    // place.
    if (e->source != nullptr && e->source->close != nullptr) e->source->close(e->instance, e);
    if (e->url != nullptr) Atom_Release(e->url);
    if (e->referrer != nullptr) Atom_Release(e->referrer);
    if (e->body != nullptr) Fenc_ReleasePostBody(e->body);
    if (e->redirectTarget != nullptr) Atom_Release(e->redirectTarget);
    if (e->firstUrl != nullptr) Atom_Release(e->firstUrl);
    if (e->headerLines != nullptr) Mem_FreeHandle(e->headerLines);
    if (e->response != nullptr) Req_ReleaseResponse(e->response);
    Req_FreeEntryCredentials(e);
  }
  // These values outlive the reset, so the counts of closes, redirects and authentication rounds
  // go on across restarts of the same entry. On a new entry they are simply 0.
  LoadManager* manager = e->manager;
  const int16_t closes = e->closes;
  const int16_t redirects = e->redirects;
  const int8_t serverAuths = e->serverAuths;
  const int8_t proxyAuths = e->proxyAuths;
  const int32_t word0 = e->sourceWords[0];
  const int32_t word1 = e->sourceWords[1];
  std::memset(e, 0, sizeof *e);
  e->manager = manager;
  e->closes = closes;
  e->redirects = redirects;
  e->serverAuths = serverAuths;
  e->proxyAuths = proxyAuths;
  e->sourceWords[0] = word0;
  e->sourceWords[1] = word1;
  e->references = 1;
  e->method = LOAD_METHOD_GET;
  e->phase = -1;
  e->status = -1;
  // -1 means no fixed capacity. It has to be set after the clearing because Req_GetWriteBuffer
  // treats 0 as a real capacity with no room.
  e->fixedCapacity = -1;
}

// The response is made before anything is taken from the request, so after a failure the request
// still owns all its parts. From then on the URL and referrer are shared by retaining them, while
// the body, header lines and credentials change owner.
LoadEntry* Req_NewEntry(LoadManager* manager, LoadRequest* request) {
  auto* e = static_cast<LoadEntry*>(Mem_AllocZeroed(sizeof(LoadEntry)));
  if (e == nullptr) return nullptr;
  e->manager = manager;
  Req_ResetEntry(e, 1);
  e->response = Req_NewResponse();
  if (e->response == nullptr) {
    Mem_Free(e);
    return nullptr;
  }
  if (request != nullptr) {
    // The low five flag bits are not inherited: 0x35 in the request becomes 0x20 in the entry.
    e->flags = request->flags & ~0x1Fu;
    e->method = request->method;
    e->url = request->url != nullptr ? Atom_Retain(request->url) : nullptr;
    e->referrer = request->referrer != nullptr ? Atom_Retain(request->referrer) : nullptr;
    e->body = request->body;
    e->headerLines = request->headerLines;
    e->serverCredentials = request->serverCredentials;
    e->proxyCredentials = request->proxyCredentials;
    // Cleared so that each part has one owner; Req_ResetEntry releases them through the entry.
    request->body = nullptr;
    request->headerLines = nullptr;
    request->serverCredentials = nullptr;
    request->proxyCredentials = nullptr;
    if (request->flags2 & REQF2_JOIN_HEADERS) e->flags2 |= ENTRY2_JOINED_HEADERS;
  }
  return e;
}

// Built through Req_NewEntry, so it takes over the request's body, header lines and credentials as
// well. It is then marked complete and failed, with nothing received and both lengths absent.
LoadEntry* Req_NewCompletedEntry(LoadManager* manager, LoadRequest* request) {
  LoadEntry* e = Req_NewEntry(manager, request);
  if (e == nullptr) return nullptr;
  e->flags |= ENTRY_COMPLETE | ENTRY_FAILED;
  e->error = -1;
  e->phase = 7;
  e->response->received = 0;
  e->response->expected = -1;
  e->response->initialExpected = -1;
  e->response->mime = -1;
  return e;
}

// ---- Single fields ------------------------------------------------------------------------------

LoadEntry* Req_RetainEntry(LoadEntry* e) {
  if (e != nullptr) e->references++;
  return e;
}

void Req_SetEntryStatus(LoadEntry* e, int32_t status) { e->status = status; }
void Req_SetEntryPhase(LoadEntry* e, int32_t phase) { e->phase = phase; }
void Req_SetEntryAux(LoadEntry* e, int32_t aux) { e->aux = aux; }
void Req_SetEntryMethod(LoadEntry* e, int32_t method) { e->method = method; }

// An error of 0 is stored but does not clear ENTRY_FAILED; once set here, the flag stays.
void Req_SetEntryError(LoadEntry* e, int32_t error) {
  e->error = error;
  if (error != 0) e->flags |= ENTRY_FAILED;
}

// Both words are among the values Req_ResetEntry carries over, so they survive a restart.
void Req_SetEntryTimes(LoadEntry* e, int32_t word1, int32_t word2) {
  e->sourceWords[0] = word1;
  e->sourceWords[1] = word2;
}

void Req_SetEntryFlags2(LoadEntry* e, uint32_t bits, int32_t on) {
  e->flags2 = on ? (e->flags2 | bits) : (e->flags2 & ~bits);
}

// The entry is out of the table while its URL changes, and the result of the unlink tells the
// relink what to restore. The new atom is retained before the old one is released, because both
// may be the same atom.
void Req_SetEntryUrl(LoadEntry* e, Atom url) {
  const int32_t inTable = Req_TableUnlink(e);
  if (url != nullptr) Atom_Retain(url);
  if (e->url != nullptr) Atom_Release(e->url);
  e->url = url;
  Req_TableRelink(e, inTable);
}

// Like Req_SetEntryUrl, but the URL the entry began with is kept in firstUrl. Going from A to B
// gives firstUrl A and url B; going on to C releases B and leaves firstUrl at A; returning to A
// releases C and empties firstUrl again.
void Req_SetEntryUrlKeepOriginal(LoadEntry* e, Atom url) {
  const int32_t inTable = Req_TableUnlink(e);
  if (url != nullptr) Atom_Retain(url);
  if (e->firstUrl == nullptr) {
    // The entry's reference moves from url to firstUrl, so there is neither a retain nor a
    // release.
    e->firstUrl = e->url;
  } else if (e->url != nullptr) {
    Atom_Release(e->url);
  }
  e->url = url;
  // Back at the first URL there is no separate original to remember, so its extra reference is
  // dropped. Atoms are compared by handle, not by text.
  if (e->firstUrl != nullptr && e->firstUrl == url) {
    Atom_Release(e->firstUrl);
    e->firstUrl = nullptr;
  }
  Req_TableRelink(e, inTable);
}

// ENTRY2_RESTART is set even for a null target, so a call that only clears the target also asks
// for a restart.
void Req_SetEntryRedirect(LoadEntry* e, Atom target) {
  if (target != nullptr) Atom_Retain(target);
  if (e->redirectTarget != nullptr) Atom_Release(e->redirectTarget);
  e->redirectTarget = target;
  e->flags2 |= ENTRY2_RESTART;
}

// The entry adds its own reference and the caller keeps its one, unlike Req_NewEntry, which takes
// over the request's reference.
void Req_SetEntryPostBody(LoadEntry* e, PostBody* body) {
  if (body != nullptr) Fenc_RetainPostBody(body);
  if (e->body != nullptr) Fenc_ReleasePostBody(e->body);
  e->body = body;
}

void Req_SetEntryResponse(LoadEntry* e, LoadResponse* response) {
  Req_RetainResponse(response);
  if (e->response != nullptr) Req_ReleaseResponse(e->response);
  e->response = response;
  if (response == nullptr) return;
  // The flags follow what the new response already holds. They are only set here, so flags from
  // the previous response remain; a type of -1 counts as known, and only -2 does not.
  if (response->body != nullptr) e->flags |= ENTRY_DATA_CHANGED;
  if (response->mime != -2) e->flags |= ENTRY_MIME_KNOWN;
}

void Req_FreeEntryCredentials(LoadEntry* e) {
  if (e->serverCredentials != nullptr) Req_FreeCredentials(e->serverCredentials);
  if (e->proxyCredentials != nullptr) Req_FreeCredentials(e->proxyCredentials);
  e->serverCredentials = nullptr;
  e->proxyCredentials = nullptr;
}

// ---- Response headers ---------------------------------------------------------------------------

int32_t Req_FindResponseHeader(LoadEntry* e, const char* name, int32_t nameLength, LoadSpan* span) {
  if (e == nullptr || e->response == nullptr || e->response->headerText == nullptr) return 0;
  MemHandle headers = e->response->headerText;
  const char* text = static_cast<const char*>(Mem_Lock(headers));
  MimeHeaderScanner scanner;
  Mime_InitHeaderScanner(&scanner, text, Str_HandleLength(headers));
  const int32_t found = Mime_FindHeader(&scanner, name, nameLength);
  if (found && span != nullptr) {
    span->offset = static_cast<int32_t>(scanner.value - text);
    span->length = scanner.valueLength;
  }
  Mem_Unlock(headers);
  return found ? 1 : 0;
}

// The Content-Type header's type or charset; -1 when there is none.
static int32_t ContentTypeFact(LoadEntry* e, int32_t charset) {
  LoadSpan span;
  if (!Req_FindResponseHeader(e, nullptr, MIME_HEADER_CONTENT_TYPE, &span)) return -1;
  MimeRegistry* mime = e->manager != nullptr ? e->manager->mime : nullptr;
  if (mime == nullptr) return -1;
  MemHandle headers = e->response->headerText;
  const char* text = static_cast<const char*>(Mem_Lock(headers));
  int32_t code = -1;
  int32_t charsetId = -1;
  const int32_t ok = Mime_ParseContentType(mime, text + span.offset, span.length, &code, &charsetId);
  Mem_Unlock(headers);
  if (!ok) return -1;
  return charset ? charsetId : code;
}

int32_t Req_GetResponseMime(LoadEntry* e) { return ContentTypeFact(e, 0); }
int32_t Req_GetResponseCharset(LoadEntry* e) { return ContentTypeFact(e, 1); }

// ---- File names ---------------------------------------------------------------------------------

// Answers a found name as asked: its extension's MIME code, or a copy. 0, or -6.
static int32_t AnswerName(LoadEntry* e, const char* name, int32_t length, MemHandle* outName, int32_t* outMime,
                          int32_t how) {
  // Only the part after the last dot counts: "archive.tar.gz" is looked up as "gz". A name without
  // a dot, or a missing registry, gives code -1 but still returns 0, which ends the caller's
  // search.
  if (how & LOAD_NAME_MIME) {
    int32_t dot = -1;
    for (int32_t i = length - 1; i >= 0; i--) {
      if (name[i] == '.') {
        dot = i;
        break;
      }
    }
    int32_t code = -1;
    MimeRegistry* mime = e->manager != nullptr ? e->manager->mime : nullptr;
    if (dot >= 0 && mime != nullptr) code = Mime_LookupCode(mime, name + dot + 1, length - dot - 1, MIME_LOOKUP_EXTENSION);
    if (outMime != nullptr) *outMime = code;
    return 0;
  }
  if (outName == nullptr) return 0;
  *outName = Str_NewHandle(name, length, 0);
  return *outName != nullptr ? 0 : -6;
}

// The last segment of a URL's path; 1 when the path has a "/" and a non-empty segment after it.
static int32_t UrlName(LoadEntry* e, Atom url, LoadSpan* span) {
  if (url == nullptr) return 0;
  const char* text = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
  UrlParts parts;
  int32_t id = -1;
  Req_ParseUrlText(Req_ManagerSchemes(e->manager), text, Atom_Length(url), &parts, &id);
  int32_t found = 0;
  for (int32_t i = parts.path.length - 1; i >= 0; i--) {
    if (parts.path.start[i] == '/') {
      span->offset = static_cast<int32_t>(parts.path.start + i + 1 - text);
      span->length = parts.path.length - i - 1;
      found = span->length > 0;
      break;
    }
  }
  Mem_Unlock(url);
  return found;
}

// Tries the sources in a fixed order, each only if its bit is set in how: the disposition header,
// the current URL, then the first URL. The first name found settles the answer, even if its type
// is unknown or copying it fails; -5 means that no source had a name.
int32_t Req_GetFileName(LoadEntry* e, MemHandle* outName, int32_t* outMime, int32_t how) {
  if (outName != nullptr) *outName = nullptr;
  if (e == nullptr) return -5;
  if (how & LOAD_NAME_DISPOSITION) {
    LoadSpan span;
    if (Req_FindResponseHeader(e, nullptr, 45, &span)) {
      MemHandle headers = e->response->headerText;
      const char* text = static_cast<const char*>(Mem_Lock(headers));
      MimeContentDisposition disposition{text + span.offset, span.length, nullptr, 0};
      // 1 stands for no answer yet, since AnswerName returns only 0 or -6. A disposition without a
      // file name thus falls through to the URLs.
      int32_t result = 1;
      if (Mime_ParseContentDisposition(&disposition, nullptr) && disposition.fileNameLength > 0) {
        // The name is copied out before the header text can move.
        result = AnswerName(e, disposition.fileName, disposition.fileNameLength, outName, outMime, how);
      }
      Mem_Unlock(headers);
      if (result <= 0) return result;
    }
  }
  // A source that was not asked for becomes null, which UrlName answers with 0.
  const Atom urls[2] = {(how & LOAD_NAME_URL) ? e->url : nullptr, (how & LOAD_NAME_FIRST_URL) ? e->firstUrl : nullptr};
  for (Atom url : urls) {
    LoadSpan span;
    if (!UrlName(e, url, &span)) continue;
    const char* text = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
    const int32_t result = AnswerName(e, text + span.offset, span.length, outName, outMime, how);
    Mem_Unlock(url);
    return result;
  }
  return -5;
}

int32_t Req_GuessMime(LoadEntry* e) {
  int32_t code = -1;
  if (Req_GetFileName(e, nullptr, &code, LOAD_NAME_URL | LOAD_NAME_DISPOSITION | LOAD_NAME_MIME) != 0) return -1;
  return code;
}

// ---- The body writer ----------------------------------------------------------------------------

void Req_AddExpectedLength(LoadEntry* e, int32_t n) {
  Req_ResponseAddExpected(e->response, n);
  e->flags |= ENTRY_BUSY;
}

// The body block starts at the first unread byte, so this is both the number of bytes in use and
// the place of the next write: 5000 received with a read offset of 3000 puts it at byte 2000.
static int32_t Unread(const LoadEntry* e) { return e->response->received - e->readOffset; }

// A returned buffer is locked, and Req_AddReceivedBytes must follow to unlock it, even when room
// is 0 or nothing was written. After a null return there is no lock to undo. The room may be
// larger or smaller than n, so the caller must go by room.
uint8_t* Req_GetWriteBuffer(LoadEntry* e, int32_t n, int32_t* room) {
  *room = 0;
  LoadResponse* r = e->response;
  if (r == nullptr || n < 0) return nullptr;
  const int32_t unread = Unread(e);
  if (r->body == nullptr) {
    int32_t size = n;
    if (r->initialExpected >= 0) {
      // The announced length sizes the first block to spare later growth, but only up to
      // LOAD_BODY_BLOCK_CAP, so that a huge announcement does not reserve memory for data that may
      // not come. A piece larger than that still gets its n bytes.
      const int32_t first = r->initialExpected < LOAD_BODY_BLOCK_CAP ? r->initialExpected : LOAD_BODY_BLOCK_CAP;
      if (first > n) size = first;
    }
    r->body = Mem_NewHandle(size > 0 ? size : 1);
    if (r->body == nullptr) return nullptr;
    *room = size;
    return static_cast<uint8_t*>(Mem_Lock(r->body));
  }
  if (e->fixedCapacity >= 0) {
    // A full fixed block gives a valid pointer with a room of 0, which tells "wait until something
    // is read" apart from the null of a failure.
    if (e->fixedCapacity == 0 || unread >= e->fixedCapacity) return static_cast<uint8_t*>(Mem_Lock(r->body));
    if (Mem_GetHandleSize(r->body) < e->fixedCapacity && !Mem_ResizeHandle(r->body, e->fixedCapacity)) return nullptr;
    *room = e->fixedCapacity - unread;
    return static_cast<uint8_t*>(Mem_Lock(r->body)) + unread;
  }
  // Summed in 64 bits, because unread plus n can pass the 32-bit range of handle sizes.
  const int64_t need = static_cast<int64_t>(unread) + n;
  if (need > INT32_MAX) return nullptr;
  const int32_t size = Mem_GetHandleSize(r->body);
  if (size < need) {
    // The block grows by half its size at least, so that a body written in small pieces is moved
    // a bounded number of times per byte (growing by each piece copies the body once per piece);
    // when that much is not to be had, by what the piece needs.
    const int64_t grown = static_cast<int64_t>(size) + size / 2;
    // With a block of 1000 bytes, a need of 1200 asks for 1500, while a need of 1800 asks for
    // 1800.
    const int32_t want = static_cast<int32_t>(grown > need ? (grown < INT32_MAX ? grown : INT32_MAX) : need);
    if (!Mem_ResizeHandle(r->body, want) && (want == need || !Mem_ResizeHandle(r->body, static_cast<int32_t>(need))))
      return nullptr;
  }
  *room = Mem_GetHandleSize(r->body) - unread;
  // Room past the body limit is not offered: the load manager's step ends the entry once its body
  // holds more than the limit, and a single write must not take far more than that first.
  const LoadManager* m = e->manager;
  const int32_t limit = m != nullptr && m->bodyLimit > 0 ? m->bodyLimit : LOAD_DEFAULT_BODY_LIMIT;
  // One byte past the limit is allowed on purpose, since the body has to exceed the limit before
  // the manager's step can notice: with a limit of 1000 and 990 unread, 11 bytes are offered.
  // Beyond the limit the offer stays at 1.
  const int32_t left = unread < limit ? limit - unread + 1 : 1;
  if (*room > left) *room = left;
  return static_cast<uint8_t*>(Mem_Lock(r->body)) + unread;
}

// Closes a Req_GetWriteBuffer call; k is the number of bytes actually written and must not exceed
// the room offered. A k of 0 or less, as after an empty or failed read, only unlocks the body.
void Req_AddReceivedBytes(LoadEntry* e, int32_t k) {
  LoadResponse* r = e->response;
  if (r->body != nullptr) Mem_Unlock(r->body);
  if (k >= 1) {
    r->received += k;
    e->flags |= ENTRY_DATA_CHANGED;
  }
}

void Req_CommitBody(LoadEntry* e) {
  LoadResponse* r = e->response;
  if (r == nullptr) return;
  // Whatever length was announced, the bytes that arrived are now the full length.
  r->expected = r->received;
  if (r->body != nullptr && r->received >= 0) {
    const int32_t unread = Unread(e);
    // The spare room from growing is given back, but a fixed capacity is kept whole: 300 unread
    // bytes with a capacity of 4096 leave 4096, and without one 300. An empty body keeps 1 byte,
    // so the handle is never resized to 0.
    int32_t size = e->fixedCapacity > unread ? e->fixedCapacity : unread;
    if (size < 1) size = 1;
    Mem_ResizeHandle(r->body, size);
    e->flags |= ENTRY_DATA_CHANGED;
  }
  e->flags &= ~ENTRY_BUSY;
}
