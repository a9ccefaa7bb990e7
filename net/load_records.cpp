// Requests, credentials and responses.
#include <cstring>

#include "urlmime/proto_text.h"
#include "urlmime/url.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/charsets/cs_types.h"
#include "security/cert_list.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "net/load_internal.h"
#include "net/load_manager.h"

namespace {

// Takes the field's address and clears it, so a second call on the same field does nothing.
void ReleaseText(MemHandle* text) {
  if (*text != nullptr) Mem_FreeHandle(*text);
  *text = nullptr;
}

void ReleaseAtom(Atom* atom) {
  if (*atom != nullptr) Atom_Release(*atom);
  *atom = nullptr;
}

// A copy of bytes as a new text handle; a null text or a negative length gives 0 in *out and 1.
int32_t CopyText(const char* bytes, int32_t length, MemHandle* out) {
  *out = nullptr;
  // Having no text counts as success with a null handle, which is how ReplaceText clears a field.
  if (bytes == nullptr || length < 0) return 1;
  *out = Str_NewHandle(bytes, length, 0);
  return *out != nullptr;
}

}  // namespace

// ---- URLs ---------------------------------------------------------------------------------------

SchemeRegistry* Req_ManagerSchemes(const LoadManager* manager) {
  // A null manager gives a null registry, which sends Req_ParseUrlText to the built-in schemes.
  return manager != nullptr ? manager->schemes : nullptr;
}

void Req_ParseUrlText(SchemeRegistry* schemes, const char* text, int32_t length, UrlParts* parts,
                      int32_t* schemeId) {
  if (schemes != nullptr) {
    Url_ParseEx(schemes, text, length, parts, schemeId, nullptr, nullptr, nullptr);
    return;
  }
  // Without a registry the scheme id comes from the built-in table, and stays -1 when the URL has
  // no scheme or the table does not know it.
  Url_Parse(text, length, parts);
  *schemeId = -1;
  if (parts->scheme.length > 0) {
    const BuiltinScheme* row = Url_FindBuiltinScheme(parts->scheme.start, parts->scheme.length);
    if (row != nullptr) *schemeId = row->row.id;
  }
}

// Parses the request's URL into its scheme id and spans; the URL stays pinned for the caller.
static void ParseRequestUrl(LoadRequest* request, Atom url, UrlParts* parts, const char** text) {
  *text = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
  const int32_t length = Atom_Length(url);
  Req_ParseUrlText(Req_ManagerSchemes(request->manager), *text, length, parts, &request->schemeId);
  // The order here fixes what each index of spans means. The fragment must stay last, because
  // Req_Init reads it from the last slot.
  const UrlPart* components[LOAD_URL_SPANS] = {&parts->scheme, &parts->authority, &parts->userinfo,
                                               &parts->host,   &parts->port,      &parts->pathQuery,
                                               &parts->path,   &parts->query,     &parts->fragment};
  for (int32_t i = 0; i < LOAD_URL_SPANS; i++) {
    // Spans are kept as offsets from the start of the text, since pointers would not outlast the
    // pin on the URL atom.
    request->spans[i].offset = static_cast<int32_t>(components[i]->start - *text);
    request->spans[i].length = components[i]->length;
  }
}

// ---- Requests -----------------------------------------------------------------------------------

int32_t Req_Init(LoadRequest* request, LoadManager* manager, uint32_t flags, int32_t method, Atom referrer, Atom url,
                 int32_t charset, LoadHandle* source) {
  // Nothing is released here, so the request must be new or already disposed of. The result is 0,
  // -1 without a URL, or -6 when a copy or clone cannot be made.
  std::memset(request, 0, sizeof *request);
  request->manager = manager;
  request->method = method;
  const uint32_t managerFlags = manager != nullptr ? manager->flags : 0;
  // The caller's values for these two bits are discarded and taken from the manager, so a request
  // cannot disagree with its manager about them.
  flags &= ~(REQF_MANAGER_FLAG1 | REQF_MANAGER_FLAG2);
  if (managerFlags & LOADMGR_FLAG1) flags |= REQF_MANAGER_FLAG1;
  if (managerFlags & LOADMGR_FLAG2) flags |= REQF_MANAGER_FLAG2;
  request->flags = flags;
  request->charset = charset;
  request->fragmentCharset = charset;
  request->schemeId = -1;
  if (url == nullptr) return -1;
  if (source != nullptr) {
    request->sourceHandle = Req_CloneHandle(source);
    if (request->sourceHandle == nullptr) return -6;
  }
  UrlParts parts;
  const char* text = nullptr;
  ParseRequestUrl(request, url, &parts, &text);
  // Read from the spans just filled by ParseRequestUrl, as an offset into the still pinned text.
  const LoadSpan fragment = request->spans[LOAD_URL_SPANS - 1];
  int32_t ok = 1;
  if (fragment.length > 0) {
    // The stored URL ends where the fragment begins and the fragment is kept apart. The spans
    // before it still fit the shorter URL, while the fragment's own offset equals that URL's
    // length.
    request->url = Atom_Intern(text, fragment.offset, 0);
    request->fragment = Str_NewHandle(text + fragment.offset, fragment.length, 0);
    ok = request->url != nullptr && request->fragment != nullptr;
  } else {
    request->url = Atom_Retain(url);
  }
  // Undoes the pin left by ParseRequestUrl, on success and failure alike. The text pointer must
  // not be used after this.
  Mem_Unlock(url);
  // The referrer is stored without its user information, so a name or password in it does not
  // travel with the request.
  if (ok && referrer != nullptr) ok = Url_StripUserinfo(referrer, &request->referrer) == 0;
  if (!ok) {
    // Each field is cleared as it is released, so a later Req_Dispose on the failed request finds
    // nothing to release twice.
    ReleaseAtom(&request->url);
    ReleaseText(&request->fragment);
    ReleaseAtom(&request->referrer);
    if (request->sourceHandle != nullptr) Req_FreeHandle(request->sourceHandle);
    request->sourceHandle = nullptr;
    return -6;
  }
  return 0;
}

int32_t Req_InitWithCharset(LoadRequest* request, LoadManager* manager, uint32_t flags, int32_t method,
                            Atom referrer, Atom base, const char* text, int32_t length, int32_t charset,
                            LoadHandle* source) {
  // Clearing comes before the first check, so the request can be passed to Req_Dispose even after
  // an early failure.
  std::memset(request, 0, sizeof *request);
  if (text == nullptr || length < 0) return -1;
  Atom url = nullptr;
  int32_t outCharset = charset;
  // The text is resolved against base first, and an error of the resolver is returned unchanged.
  const int32_t error =
      Url_ResolveEscaped(base, text, length, charset, charset, Req_ManagerSchemes(manager), &url, &outCharset);
  if (error != 0) return error;
  if (url == nullptr) return -6;
  // For a charset of the Unicode group the request records UTF-8 instead. A negative charset is
  // passed on without a table lookup.
  if (charset >= 0 && Cs_GroupOf(charset) == CS_GROUP_UNICODE) charset = CHARSET_UTF_8;
  const int32_t result = Req_Init(request, manager, flags, method, referrer, url, charset, source);
  // Req_Init has taken its own reference or made a shorter atom, so the local reference is
  // released whether it succeeded or not.
  Atom_Release(url);
  return result;
}

// Builds a request that repeats the load behind a handle: URL, method and body come from the
// entry, while referrer, charset and fragment come from the handle. The handle is also cloned as
// the request's source.
int32_t Req_InitFromState(LoadRequest* request, uint32_t flags, LoadHandle* handle) {
  std::memset(request, 0, sizeof *request);
  if (handle == nullptr || handle->entry == nullptr) return -1;
  LoadEntry* entry = handle->entry;
  int32_t result = Req_Init(request, entry->manager, flags, entry->method, handle->referrer, entry->url,
                            handle->charset, handle);
  if (result != 0) return result;
  // The handle's referrer was stripped of its user information when it was first made; keep it.
  if (entry->body != nullptr) {
    // The body is shared by reference, not copied; Req_Dispose gives this reference back.
    Fenc_RetainPostBody(entry->body);
    request->body = entry->body;
  }
  if (handle->fragment != nullptr) {
    request->fragment = Req_UnescapedText(handle->fragment);
    if (request->fragment == nullptr) {
      // By now the request already owns a URL, a cloned handle and perhaps a body, so a failure
      // has to dispose of them all.
      Req_Dispose(request);
      std::memset(request, 0, sizeof *request);
      return -6;
    }
    request->fragmentCharset = handle->fragmentCharset;
  }
  return 0;
}

// The request owns one reference or block for each pointer released here, both sets of credentials
// included. The manager is only borrowed and is not released.
void Req_Dispose(LoadRequest* request) {
  if (request == nullptr) return;
  if (request->url != nullptr) Atom_Release(request->url);
  if (request->fragment != nullptr) Mem_FreeHandle(request->fragment);
  if (request->referrer != nullptr) Atom_Release(request->referrer);
  if (request->body != nullptr) Fenc_ReleasePostBody(request->body);
  if (request->headerLines != nullptr) Mem_FreeHandle(request->headerLines);
  if (request->sourceHandle != nullptr) Req_FreeHandle(request->sourceHandle);
  if (request->serverCredentials != nullptr) Req_FreeCredentials(request->serverCredentials);
  if (request->proxyCredentials != nullptr) Req_FreeCredentials(request->proxyCredentials);
  // The request is left empty, so that disposing of it again releases nothing twice.
  std::memset(request, 0, sizeof *request);
}

// Hands over ownership by copying the bytes and emptying the source, so no reference count
// changes. Whatever the destination held is overwritten without being released, so it must be
// empty, and the two must be different requests.
void Req_MoveRequest(LoadRequest* destination, LoadRequest* source) {
  std::memcpy(destination, source, sizeof *destination);
  std::memset(source, 0, sizeof *source);
}

// Scheme, method and URL are always compared. Option bit 1 adds the referrer, 2 the header lines
// and 4 the flags2 bits in REQF2_COMPARED. Charset, fragment and credentials are not compared.
int32_t Req_EqualRequests(const LoadRequest* a, const LoadRequest* b, uint32_t options) {
  if (a->schemeId != b->schemeId || a->method != b->method) return 0;
  SchemeRegistry* schemes = Req_ManagerSchemes(a->manager);
  if (!Url_EqualHandles(schemes, a->url, b->url, 127)) return 0;
  // Bodies matter only for a POST. Two requests sharing one body pass without a comparison of its
  // contents, and a body on one side only makes them differ.
  if (a->method == LOAD_METHOD_POST && a->body != b->body) {
    if (a->body == nullptr || b->body == nullptr || !Fenc_EqualPostBodies(a->body, b->body)) return 0;
  }
  if (options & 1) {
    // One side having a referrer and the other not is a difference; two missing ones are equal and
    // skip the URL comparison.
    if ((a->referrer == nullptr) != (b->referrer == nullptr)) return 0;
    if (a->referrer != nullptr && !Url_EqualHandles(schemes, a->referrer, b->referrer, 127)) return 0;
  }
  if (options & 2) {
    if ((a->headerLines == nullptr) != (b->headerLines == nullptr)) return 0;
    if (a->headerLines != nullptr && !Str_HandleEquals(a->headerLines, b->headerLines)) return 0;
  }
  // The exclusive or leaves the bits in which the two differ, and the mask drops those that do not
  // count.
  if ((options & 4) && ((a->flags2 ^ b->flags2) & REQF2_COMPARED)) return 0;
  return 1;
}

int32_t Req_SetRequestQuery(LoadRequest* request, MemHandle query, int32_t keep) {
  if (request->url == nullptr) return 0;
  // A null query is passed on as empty text of length 0.
  const char* text = query != nullptr ? static_cast<const char*>(Mem_Lock(query)) : "";
  const int32_t length = query != nullptr ? Str_HandleLength(query) : 0;
  Atom url = Url_SetQuery(Req_ManagerSchemes(request->manager), request->url, text, length, keep);
  if (query != nullptr) Mem_Unlock(query);
  // The old URL is released only after this test, so a failure leaves the request as it was.
  if (url == nullptr) return 0;
  Atom_Release(request->url);
  request->url = url;
  UrlParts parts;
  const char* urlText = nullptr;
  // A new query shifts the offsets behind it, so the spans and the scheme id are worked out again
  // from the new URL.
  ParseRequestUrl(request, url, &parts, &urlText);
  Mem_Unlock(url);
  return 1;
}

// Null bytes or a length below 1 remove the fragment. The copy is made before the old text is
// freed, so the bytes may come from the old fragment and a failure changes nothing.
int32_t Req_SetRequestFragment(LoadRequest* request, const char* bytes, int32_t length, int32_t charset) {
  MemHandle copy = nullptr;
  if (bytes != nullptr && length > 0) {
    copy = Str_NewHandle(bytes, length, 0);
    if (copy == nullptr) return 0;
  }
  if (request->fragment != nullptr) Mem_FreeHandle(request->fragment);
  request->fragment = copy;
  request->fragmentCharset = charset;
  return 1;
}

// Null bytes are accepted only with length 0, which gives an empty body. The request's old body is
// replaced only once the new one is filled, and the new body's first reference passes to the
// request.
int32_t Req_SetPostData(LoadRequest* request, int32_t encoding, const char* bytes, int32_t length) {
  if (length < 0 || (bytes == nullptr && length > 0)) return 0;
  PostBody* body = Fenc_NewPostBody(FENC_RAW, encoding);
  if (body == nullptr) return 0;
  if (length > 0 && Fenc_SetPostBodyBytes(body, reinterpret_cast<const uint8_t*>(bytes), length) != 0) {
    Fenc_ReleasePostBody(body);
    return 0;
  }
  if (request->body != nullptr) Fenc_ReleasePostBody(request->body);
  request->body = body;
  return 1;
}

int32_t Req_SetPostBodyRef(LoadRequest* request, PostBody* body) {
  if (body == nullptr) return 0;
  // Retaining before releasing matters when the request already holds this same body, whose last
  // reference could otherwise go in between.
  Fenc_RetainPostBody(body);
  if (request->body != nullptr) Fenc_ReleasePostBody(request->body);
  request->body = body;
  return 1;
}

// The request takes over the credentials and frees them later. Passing the ones it already holds
// keeps them, and passing null removes them.
void Req_SetCredentials(LoadRequest* request, LoadCredentials* credentials) {
  if (request->serverCredentials != nullptr && request->serverCredentials != credentials)
    Req_FreeCredentials(request->serverCredentials);
  request->serverCredentials = credentials;
}

// Header lines. Every change is made in one insertion, so that a failure leaves the lines as they
// were.
int32_t Req_AddHeaderLine(LoadRequest* request, const char* name, int32_t nameLength, const char* value,
                          int32_t valueLength) {
  // A length without bytes adds nothing and still reports success. Null with length 0, or a
  // negative length, instead gives a header with an empty value.
  if (value == nullptr && valueLength > 0) return 1;
  if (value == nullptr || valueLength < 0) valueLength = 0;
  // A negative name length means that the name pointer is really a header id, as
  // Req_AddStdHeaderLine passes it.
  if (nameLength < 0) {
    name = Mime_StdHeaderName(static_cast<int32_t>(reinterpret_cast<intptr_t>(name)), &nameLength);
    if (name == nullptr) return 0;
  } else {
    if (name == nullptr) return 0;
    Str_TrimSpace(&name, &nameLength);
  }
  // One colon at the end of the name is dropped, because the line adds its own: "Accept:" has
  // length 7 and bare 6. A lone ":" leaves 0 and is refused.
  const int32_t bare = nameLength > 0 && name[nameLength - 1] == ':' ? nameLength - 1 : nameLength;
  if (bare <= 0) return 0;

  // In this mode a header that is already present is extended instead of repeated: adding "b" to
  // "Accept: a" inserts ", b" and gives "Accept: a, b".
  if (request->headerLines != nullptr && (request->flags2 & REQF2_JOIN_HEADERS)) {
    const char* text = static_cast<const char*>(Mem_Lock(request->headerLines));
    MimeHeaderScanner scanner;
    Mime_InitHeaderScanner(&scanner, text, Str_HandleLength(request->headerLines));
    const int32_t found = Mime_FindHeader(&scanner, name, bare);
    // The end of the found value is kept as an offset, since the insertion happens after the
    // unlock and may move the block.
    const int32_t at = found ? static_cast<int32_t>(scanner.value + scanner.valueLength - text) : 0;
    Mem_Unlock(request->headerLines);
    if (found) {
      char* piece = static_cast<char*>(Mem_Alloc(valueLength + 2));
      if (piece == nullptr) return 0;
      piece[0] = ',';
      piece[1] = ' ';
      if (valueLength > 0) std::memcpy(piece + 2, value, static_cast<size_t>(valueLength));
      const int32_t ok = Str_HandleInsertBytes(request->headerLines, at, piece, valueLength + 2);
      Mem_Free(piece);
      return ok ? 1 : 0;
    }
  }

  // Name, colon and space, value, then the line end: "Accept" with value "b" takes 6 + 2 + 1 + 2 =
  // 11 bytes. No terminating zero is counted.
  const int32_t lineLength = bare + 2 + valueLength + 2;
  char* line = static_cast<char*>(Mem_Alloc(lineLength));
  if (line == nullptr) return 0;
  std::memcpy(line, name, static_cast<size_t>(bare));
  line[bare] = ':';
  line[bare + 1] = ' ';
  if (valueLength > 0) std::memcpy(line + bare + 2, value, static_cast<size_t>(valueLength));
  line[lineLength - 2] = '\r';
  line[lineLength - 1] = '\n';
  int32_t ok;
  if (request->headerLines == nullptr) {
    request->headerLines = Str_NewHandle(line, lineLength, 0);
    ok = request->headerLines != nullptr;
  } else {
    ok = Str_HandleAppendBytes(request->headerLines, line, lineLength);
  }
  Mem_Free(line);
  return ok ? 1 : 0;
}

int32_t Req_AddStdHeaderLine(LoadRequest* request, int32_t id, const char* value, int32_t valueLength) {
  // The id travels in the pointer argument, and the length of -1 tells Req_AddHeaderLine to look
  // the name up.
  return Req_AddHeaderLine(request, reinterpret_cast<const char*>(static_cast<intptr_t>(id)), -1, value, valueLength);
}

// ---- Credentials --------------------------------------------------------------------------------

LoadCredentials* Req_NewCredentials(intptr_t word1, intptr_t word2) {
  auto* c = static_cast<LoadCredentials*>(Mem_AllocZeroed(sizeof(LoadCredentials)));
  if (c == nullptr) return nullptr;
  c->word1 = word1;
  c->word2 = word2;
  return c;
}

// Releases the texts and the URL reference along with the record, so the holder must drop its
// pointer. Null is accepted.
void Req_FreeCredentials(LoadCredentials* c) {
  if (c == nullptr) return;
  ReleaseText(&c->challenge);
  ReleaseText(&c->realm);
  ReleaseText(&c->user);
  ReleaseText(&c->password);
  ReleaseAtom(&c->url);
  Mem_Free(c);
}

// Stores a copy, made before the old text is freed, so running out of memory keeps the old value.
// Null bytes or a negative length clear the field and count as success.
static int32_t ReplaceText(MemHandle* field, const char* bytes, int32_t length) {
  MemHandle copy;
  if (!CopyText(bytes, length, &copy)) return 0;
  if (*field != nullptr) Mem_FreeHandle(*field);
  *field = copy;
  return 1;
}

int32_t Req_SetCredentialsRealm(LoadCredentials* c, const char* bytes, int32_t length) {
  return ReplaceText(&c->realm, bytes, length);
}

int32_t Req_SetCredentialsChallenge(LoadCredentials* c, const char* bytes, int32_t length) {
  // A challenge shorter than one byte is stored as no challenge at all, while the realm above may
  // be set to an empty text.
  return ReplaceText(&c->challenge, length >= 1 ? bytes : nullptr, length);
}

// Flag bit 2 records whether the user was given. It changes only after the text was stored, so
// text and flag stay in step on failure.
int32_t Req_SetCredentialsUser(LoadCredentials* c, const char* bytes, int32_t length, int32_t given) {
  if (!ReplaceText(&c->user, bytes, length)) return 0;
  Req_SetCredentialsFlags(c, 2, given);
  return 1;
}

// Works like the user setter, with flag bit 4.
int32_t Req_SetCredentialsPassword(LoadCredentials* c, const char* bytes, int32_t length, int32_t given) {
  if (!ReplaceText(&c->password, bytes, length)) return 0;
  Req_SetCredentialsFlags(c, 4, given);
  return 1;
}

int32_t Req_SetCredentialsUrl(LoadCredentials* c, Atom url, int32_t port) {
  // The new atom is retained before the old one is released, so setting the same URL again cannot
  // drop its last reference.
  if (url != nullptr) Atom_Retain(url);
  if (c->url != nullptr) Atom_Release(c->url);
  c->url = url;
  c->port = port;
  return 1;
}

void Req_SetCredentialsFlags(LoadCredentials* c, uint32_t bits, int32_t on) {
  c->flags = on ? (c->flags | bits) : (c->flags & ~bits);
}

// ---- Responses ----------------------------------------------------------------------------------

static void InitialResponse(LoadResponse* r, int32_t references) {
  // Clears the record without freeing anything, so handles must be released or taken over
  // beforehand.
  std::memset(r, 0, sizeof *r);
  r->references = references;
  // A negative length means not known yet; Req_ResponseAddExpected relies on this to recognise the
  // first amount.
  r->expected = -1;
  r->initialExpected = -1;
  r->mime = -2;
}

LoadResponse* Req_NewResponse() {
  auto* r = static_cast<LoadResponse*>(Mem_Alloc(sizeof(LoadResponse)));
  // Mem_Alloc is not relied on for zeroed memory, so each field gets its start value here, with
  // one reference for the caller.
  if (r != nullptr) InitialResponse(r, 1);
  return r;
}

LoadResponse* Req_RetainResponse(LoadResponse* response) {
  if (response != nullptr) response->references++;
  return response;
}

// Only the last release frees the handles and then the record; earlier ones just count down.
void Req_ReleaseResponse(LoadResponse* response) {
  if (response == nullptr || --response->references > 0) return;
  Req_ResetResponse(response, 0);
  Mem_Free(response);
}

// With keep set, the handles are forgotten without being freed, so the caller must already have
// taken them over. Without it they are released first.
void Req_ResetResponse(LoadResponse* r, int32_t keep) {
  if (!keep) {
    ReleaseText(&r->body);
    ReleaseText(&r->headerText);
    ReleaseText(&r->entityTag);
    ReleaseText(&r->lastModified);
    if (r->certificates != nullptr) Cert_DestroyList(r->certificates);
  }
  // The count is read as an argument before the record is cleared, so other holders of the
  // response keep their references across a reset.
  InitialResponse(r, r->references);
}

TimeStamp Req_GetModifiedTime(const LoadResponse* r) { return r->modified; }
void Req_SetModifiedTime(LoadResponse* r, TimeStamp time) { r->modified = time; }

int32_t Req_GetExpiry(const LoadResponse* r, TimeStamp* time) {
  if (time != nullptr) *time = r->expiry;
  return r->expiryKind;
}

// The time is stored only with kind 1. For another kind the earlier time stays in the record, so
// readers must look at the kind that Req_GetExpiry returns.
void Req_SetExpiryKind(LoadResponse* r, int32_t kind, TimeStamp time) {
  r->expiryKind = kind;
  if (kind == 1) r->expiry = time;
}

void Req_SetResponseFlags(LoadResponse* r, uint32_t bits, int32_t on) {
  r->flags = on ? (r->flags | bits) : (r->flags & ~bits);
}

void Req_SetResponseExpected(LoadResponse* r, int32_t length) { r->expected = length; }
void Req_SetResponseInitialExpected(LoadResponse* r, int32_t length) { r->initialExpected = length; }
void Req_SetResponseReceived(LoadResponse* r, int32_t length) { r->received = length; }
void Req_SetResponseMime(LoadResponse* r, int32_t code) { r->mime = code; }

// Takes over the handle itself, unlike ReplaceText, which copies bytes. Setting the handle already
// stored must not free it, hence the second test.
static void ReplaceHandle(MemHandle* field, MemHandle value) {
  if (*field != nullptr && *field != value) Mem_FreeHandle(*field);
  *field = value;
}

// The response owns the body from here on and frees it in Req_ResetResponse, so the caller must
// not free it too.
void Req_SetResponseBody(LoadResponse* r, MemHandle body) { ReplaceHandle(&r->body, body); }
void Req_SetResponseHeaderText(LoadResponse* r, MemHandle text) { ReplaceHandle(&r->headerText, text); }
void Req_SetResponseEntityTag(LoadResponse* r, MemHandle text) { ReplaceHandle(&r->entityTag, text); }
void Req_SetResponseLastModified(LoadResponse* r, MemHandle text) { ReplaceHandle(&r->lastModified, text); }

void Req_SetResponseCertificates(LoadResponse* r, MemHandle list) {
  // A certificate list has its own destroy call, so ReplaceHandle cannot be used for it.
  if (r->certificates != nullptr && r->certificates != list) Cert_DestroyList(r->certificates);
  r->certificates = list;
  // The stored size belongs to this list, so the two must be changed together; no list gives 0.
  r->certificateSize = list != nullptr ? Cert_GetSerializedSize(list) : 0;
}

// The first amount starts the counts and later ones add up: from -1, adding 100 gives expected 100
// and received 0, and adding 50 gives 150 while initialExpected stays 100. A negative amount makes
// the total unknown again, so the next call starts afresh.
void Req_ResponseAddExpected(LoadResponse* r, int32_t n) {
  if (r->expected < 0) {
    r->received = 0;
    r->expected = n;
    r->initialExpected = n;
  } else {
    r->expected = n < 0 ? -1 : r->expected + n;
  }
  // A time with both parts zero counts as not set and becomes the current time; one set earlier is
  // kept.
  if (r->modified.day == 0 && r->modified.milliseconds == 0) Time_Now(&r->modified);
}
