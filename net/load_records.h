// Load records: the caller's LoadRequest, the shared LoadEntry with its LoadResponse, each consumer's
// LoadHandle, the LoadState kept for a later reload, and LoadCredentials.
//
// Every resource the engine fetches travels through these records. A request is the caller's own
// record; the others are fixed blocks of the engine heap, named by their addresses and
// reference-counted where shared. Texts are string handles, URLs and referrers atoms. The body of a
// response is one movable data handle holding the bytes not yet consumed; writers ask for room in it
// and write in place (Req_GetWriteBuffer), readers take bytes off its front (Req_ConsumeBody).
//
// Results are 0 or a negative code (-6 out of memory) unless a function says 1 / 0.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/text/atom.h"
#include "foundation/port/date_time.h"
#include "foundation/containers/hash_table.h"
#include "foundation/heap/mem.h"
#include "net/post_body.h"

struct LoadManager;
struct LoadSourceOps;
struct LoadCacheItem;
struct LoadHandle;
struct LoadEntry;

// ---- Methods and flags --------------------------------------------------------------------------
enum : int32_t {
  LOAD_METHOD_OPTIONS = 0,
  LOAD_METHOD_GET = 1,
  LOAD_METHOD_HEAD = 2,
  LOAD_METHOD_POST = 3,
  LOAD_METHOD_PUT = 4,
  LOAD_METHOD_DELETE = 5,
  LOAD_METHOD_TRACE = 6,
  LOAD_METHOD_CONNECT = 7,
};

// Cache modes (request flags 0xF00).
constexpr uint32_t LOAD_CACHE_MASK = 0xF00;
constexpr uint32_t LOAD_CACHE_INHERIT = 0x100;
constexpr uint32_t LOAD_CACHE_NONE = 0x200;
constexpr uint32_t LOAD_CACHE_DEFAULT = 0x400;
constexpr uint32_t LOAD_CACHE_PREFER = 0x500;
constexpr uint32_t LOAD_CACHE_ONLY = 0x600;
constexpr uint32_t LOAD_CACHE_RELOAD = 0x700;
constexpr uint32_t LOAD_CACHE_VALIDATE = 0x900;

// Request flags this subsystem reads or sets; every other bit travels unchanged into the entry.
constexpr uint32_t REQF_KEEP_URL = 0x1000;            // a cache item may not replace the URL
constexpr uint32_t REQF_SOURCE_ITEM_URL = 0x20000;    // the source handle's cache item gives the URL
constexpr uint32_t REQF_NO_SHARE = 0x100000;          // the entry is not shared while it loads
constexpr uint32_t REQF_MANAGER_FLAG2 = 0x2000000;    // the manager's flag 2
constexpr uint32_t REQF_MANAGER_FLAG1 = 0x4000000;    // the manager's flag 1
// Second request flags.
constexpr uint32_t REQF2_COMPARED = 1;       // compared by Req_EqualRequests on request
constexpr uint32_t REQF2_UNSHARED = 4;       // never in the manager's table, never shared
constexpr uint32_t REQF2_JOIN_HEADERS = 8;   // a header added twice is joined into one line

// Entry state bits (the entry's flags; the other bits are the request's, without its bits 0-4).
constexpr uint32_t ENTRY_COMPLETE = 1;
constexpr uint32_t ENTRY_FAILED = 2;
constexpr uint32_t ENTRY_ENDED = 4;
constexpr uint32_t ENTRY_DATA_CHANGED = 8;
constexpr uint32_t ENTRY_MIME_KNOWN = 16;
constexpr uint32_t ENTRY_BUSY = 128;
// Entry flags2.
constexpr uint32_t ENTRY2_LOADING = 1;
constexpr uint32_t ENTRY2_AUTH_RETRY = 2;
constexpr uint32_t ENTRY2_PRIORITY = 16;
constexpr uint32_t ENTRY2_PROGRESS_MARK = 32;
constexpr uint32_t ENTRY2_IN_TABLE = 64;
constexpr uint32_t ENTRY2_RESTART = 128;
constexpr uint32_t ENTRY2_NO_STATUS_CHECK = 0x100;
constexpr uint32_t ENTRY2_JOINED_HEADERS = 0x200;

// Response flags.
constexpr uint32_t RESP_NO_CACHE = 2;
constexpr uint32_t RESP_NO_STORE = 4;
constexpr uint32_t RESP_NOTICE_WAITING = 8;
constexpr uint32_t RESP_WRAPPED = 0x100;
constexpr uint32_t RESP_CONSUMED = 0x200;

// Handle flags.
constexpr uint32_t HANDLE_CLOSED = 2;

// The first body block is sized from the announced length, but never above this; a consumed
// block above it shrinks to its unread bytes.
constexpr int32_t LOAD_BODY_BLOCK_CAP = 204800;
// The MIME class flag of wrapped content.
constexpr uint32_t LOAD_MIME_WRAPPED = 0x20;

// ---- Records ------------------------------------------------------------------------------------

// Where the URL parser found one component, as an offset from the URL text's start.
struct LoadSpan {
  int32_t offset;
  int32_t length;
};
constexpr int32_t LOAD_URL_SPANS = 9;  // scheme, authority, user info, host, port, path+query, path,
                                       // query, fragment

struct LoadCredentials {
  uint32_t flags;       // 1 used for a challenge, 2 user given explicitly, 4 password given explicitly
  intptr_t word1;       // given at creation
  intptr_t word2;
  MemHandle challenge;  // texts: string handles or 0
  MemHandle realm;
  MemHandle user;
  MemHandle password;
  Atom url;             // the protection space's URL
  int32_t port;
};

struct LoadRequest {
  LoadManager* manager;
  int32_t method;
  uint32_t flags;
  Atom url;                // without its fragment
  MemHandle fragment;      // from its '#' on, or 0
  int32_t charset;
  int32_t fragmentCharset;
  int32_t schemeId;
  LoadSpan spans[LOAD_URL_SPANS];
  Atom referrer;           // without user information, or 0
  PostBody* body;          // one reference, or 0
  MemHandle headerLines;   // "Name: value\r\n" lines, or 0
  uint32_t flags2;
  LoadHandle* sourceHandle;  // a clone of the handle this request continues, or 0
  LoadCredentials* serverCredentials;
  LoadCredentials* proxyCredentials;
};

struct LoadResponse {
  uint32_t flags;
  int32_t references;
  TimeStamp modified;
  MemHandle body;           // the bytes received and not yet consumed
  MemHandle headerText;
  int32_t received;
  int32_t expected;         // -1 unknown
  int32_t initialExpected;  // -1 unknown
  int32_t mime;             // -2 not yet determined, -1 none
  MemHandle entityTag;
  MemHandle lastModified;
  TimeStamp expiry;
  int32_t expiryKind;       // 0 none, 1 fresh until the expiry, 2 must be revalidated
  MemHandle certificates;   // certificate list of a secure response
  int32_t certificateSize;
};

struct LoadEntry {
  LoadManager* manager;
  ArenaHandle queueNode;   // 0 when not queued
  uint32_t flags;
  HashHandle tableLink;
  int16_t references;
  int16_t closes;
  int16_t redirects;
  int8_t serverAuths;
  int8_t proxyAuths;
  int32_t method;
  Atom url;
  Atom referrer;
  PostBody* body;
  Atom redirectTarget;
  Atom firstUrl;
  MemHandle headerLines;
  const LoadSourceOps* source;
  void* instance;
  int32_t aux;
  uint32_t flags2;
  int32_t sourceWords[2];
  int32_t phase;           // -1 made, 0 started, then the handler's values; 7 a caller-supplied body
  int32_t status;          // HTTP status, -1 none
  int32_t error;
  LoadResponse* response;
  int32_t fixedCapacity;   // -1 none
  int32_t readOffset;
  LoadCredentials* serverCredentials;
  LoadCredentials* proxyCredentials;
};

struct WrappedContentRecord {
  int32_t mime;      // -2 unknown
  Atom atom;
  MemHandle body;
  int32_t expected;
  int32_t received;
  intptr_t word;
};

struct LoadHandle {
  LoadEntry* entry;          // one reference
  uint32_t requestFlags;
  Atom referrer;
  int32_t charset;           // of the request's URL
  int32_t mimeOverride;      // -1 none
  MemHandle fragment;        // escaped fragment text, or 0
  int32_t fragmentCharset;
  int32_t forcedCharset;     // -2 none
  uint32_t flags;            // HANDLE_CLOSED; the other bits are the load-progress code's
  LoadCacheItem* cacheItem;  // one reference, or 0
  int32_t lengthOverride;    // -1 none
  int32_t completionOverride;
  WrappedContentRecord* wrapped;
  intptr_t* keyBlock;        // the word the wrapped record was obtained for
};

struct LoadState {
  LoadEntry* entry;
  uint32_t requestFlags;
  Atom referrer;
  int32_t charset;
  int32_t mimeOverride;
  LoadCacheItem* cacheItem;
};

// ---- Requests -----------------------------------------------------------------------------------
int32_t Req_Init(LoadRequest* request, LoadManager* manager, uint32_t flags, int32_t method, Atom referrer, Atom url,
                 int32_t charset, LoadHandle* source);
int32_t Req_InitWithCharset(LoadRequest* request, LoadManager* manager, uint32_t flags, int32_t method,
                            Atom referrer, Atom base, const char* text, int32_t length, int32_t charset,
                            LoadHandle* source);
int32_t Req_InitFromState(LoadRequest* request, uint32_t flags, LoadHandle* handle);
void Req_Dispose(LoadRequest* request);
void Req_MoveRequest(LoadRequest* destination, LoadRequest* source);
int32_t Req_EqualRequests(const LoadRequest* a, const LoadRequest* b, uint32_t options);
// Callers elsewhere know this as Req_SetQuery.
int32_t Req_SetRequestQuery(LoadRequest* request, MemHandle query, int32_t keep);
// Callers elsewhere know this as Req_SetFragment.
int32_t Req_SetRequestFragment(LoadRequest* request, const char* bytes, int32_t length, int32_t charset);
int32_t Req_SetPostData(LoadRequest* request, int32_t encoding, const char* bytes, int32_t length);
int32_t Req_SetPostBodyRef(LoadRequest* request, PostBody* body);
void Req_SetCredentials(LoadRequest* request, LoadCredentials* credentials);
// A negative name length means that name is a standard header id (its value cast to a pointer is
// ignored; pass the id as id). 1 or 0.
int32_t Req_AddHeaderLine(LoadRequest* request, const char* name, int32_t nameLength, const char* value,
                          int32_t valueLength);
int32_t Req_AddStdHeaderLine(LoadRequest* request, int32_t id, const char* value, int32_t valueLength);

// ---- Credentials --------------------------------------------------------------------------------
LoadCredentials* Req_NewCredentials(intptr_t word1, intptr_t word2);
void Req_FreeCredentials(LoadCredentials* credentials);
// Callers elsewhere know this as Req_SetCredentialsText1.
int32_t Req_SetCredentialsRealm(LoadCredentials* credentials, const char* bytes, int32_t length);
// Callers elsewhere know this as Req_SetCredentialsText2.
int32_t Req_SetCredentialsChallenge(LoadCredentials* credentials, const char* bytes, int32_t length);
int32_t Req_SetCredentialsUser(LoadCredentials* credentials, const char* bytes, int32_t length, int32_t given);
int32_t Req_SetCredentialsPassword(LoadCredentials* credentials, const char* bytes, int32_t length, int32_t given);
int32_t Req_SetCredentialsUrl(LoadCredentials* credentials, Atom url, int32_t port);
void Req_SetCredentialsFlags(LoadCredentials* credentials, uint32_t bits, int32_t on);

// ---- Responses ----------------------------------------------------------------------------------
LoadResponse* Req_NewResponse();
LoadResponse* Req_RetainResponse(LoadResponse* response);
void Req_ReleaseResponse(LoadResponse* response);
void Req_ResetResponse(LoadResponse* response, int32_t keep);
TimeStamp Req_GetModifiedTime(const LoadResponse* response);
// Callers elsewhere know this as Req_SetResponseTime.
void Req_SetModifiedTime(LoadResponse* response, TimeStamp time);
int32_t Req_GetExpiry(const LoadResponse* response, TimeStamp* time);
void Req_SetExpiryKind(LoadResponse* response, int32_t kind, TimeStamp time);
void Req_SetResponseFlags(LoadResponse* response, uint32_t bits, int32_t on);
void Req_SetResponseExpected(LoadResponse* response, int32_t length);
// Callers elsewhere know this as Req_SetAnnouncedLength.
void Req_SetResponseInitialExpected(LoadResponse* response, int32_t length);
void Req_SetResponseBody(LoadResponse* response, MemHandle body);
// Callers elsewhere know this as Req_ReplaceField5Handle.
void Req_SetResponseHeaderText(LoadResponse* response, MemHandle text);
void Req_SetResponseEntityTag(LoadResponse* response, MemHandle text);
void Req_SetResponseLastModified(LoadResponse* response, MemHandle text);
void Req_SetResponseCertificates(LoadResponse* response, MemHandle list);
void Req_SetResponseReceived(LoadResponse* response, int32_t length);
void Req_SetResponseMime(LoadResponse* response, int32_t code);
void Req_ResponseAddExpected(LoadResponse* response, int32_t n);

// ---- Entries ------------------------------------------------------------------------------------
LoadEntry* Req_NewEntry(LoadManager* manager, LoadRequest* request);
void Req_ResetEntry(LoadEntry* entry, int32_t isNew);
LoadEntry* Req_NewCompletedEntry(LoadManager* manager, LoadRequest* request);
LoadEntry* Req_RetainEntry(LoadEntry* entry);
void Req_SetEntryStatus(LoadEntry* entry, int32_t status);
void Req_SetEntryPhase(LoadEntry* entry, int32_t phase);
void Req_SetEntryError(LoadEntry* entry, int32_t error);
// Callers elsewhere know this as Req_SetEntryCacheKind.
void Req_SetEntryAux(LoadEntry* entry, int32_t aux);
// Callers elsewhere know this as Req_SetEntryProgress.
void Req_SetEntryTimes(LoadEntry* entry, int32_t word1, int32_t word2);
void Req_SetEntryFlags2(LoadEntry* entry, uint32_t bits, int32_t on);
void Req_SetEntryMethod(LoadEntry* entry, int32_t method);
void Req_SetEntryUrl(LoadEntry* entry, Atom url);
void Req_SetEntryUrlKeepOriginal(LoadEntry* entry, Atom url);
// Callers elsewhere know this as Req_SetEntryRestartUrl.
void Req_SetEntryRedirect(LoadEntry* entry, Atom target);
void Req_SetEntryPostBody(LoadEntry* entry, PostBody* body);
void Req_SetEntryResponse(LoadEntry* entry, LoadResponse* response);
// Callers elsewhere know this as Req_DropEntryCredentials.
void Req_FreeEntryCredentials(LoadEntry* entry);
// 1 with the value's offset from the header text's start and its length; 0 when absent. A null
// name makes nameLength a standard header id.
int32_t Req_FindResponseHeader(LoadEntry* entry, const char* name, int32_t nameLength, LoadSpan* span);
// Callers elsewhere know this as Req_GetResponseMimeCode.
int32_t Req_GetResponseMime(LoadEntry* entry);
int32_t Req_GetResponseCharset(LoadEntry* entry);
// how: 1 the current URL, 2 the first URL, 4 the Content-Disposition file name, 8 answer the MIME
// code of the name's extension instead of a copy of the name.
constexpr int32_t LOAD_NAME_URL = 1;
constexpr int32_t LOAD_NAME_FIRST_URL = 2;
constexpr int32_t LOAD_NAME_DISPOSITION = 4;
constexpr int32_t LOAD_NAME_MIME = 8;
int32_t Req_GetFileName(LoadEntry* entry, MemHandle* outName, int32_t* outMime, int32_t how);
// Callers elsewhere know this as Req_GuessMimeCode.
int32_t Req_GuessMime(LoadEntry* entry);

// The body writer.
void Req_AddExpectedLength(LoadEntry* entry, int32_t n);
// The write position and the room there (the block stays pinned until Req_AddReceivedBytes), or
// null when the block cannot grow.
uint8_t* Req_GetWriteBuffer(LoadEntry* entry, int32_t n, int32_t* room);
void Req_AddReceivedBytes(LoadEntry* entry, int32_t k);
void Req_CommitBody(LoadEntry* entry);

// ---- Handles ------------------------------------------------------------------------------------
LoadHandle* Req_NewHandle(LoadRequest* request);
void Req_SetHandleEntry(LoadHandle* handle, LoadEntry* entry);
LoadHandle* Req_CloneHandle(LoadHandle* handle);
void Req_FreeHandle(LoadHandle* handle);
void Req_CloseHandleSource(LoadHandle* handle);
void Req_AbortHandle(LoadHandle* handle);
int32_t Req_SaveLoadState(LoadManager* manager, LoadHandle* handle, LoadState** outState);
void Req_FreeLoadState(LoadState* state);

int32_t Req_IsComplete(const LoadHandle* handle);
int32_t Req_GetExpectedLength(const LoadHandle* handle);
int32_t Req_GetReceivedLength(const LoadHandle* handle);
MemHandle Req_GetBodyData(const LoadHandle* handle);
int32_t Req_GetUnreadLength(const LoadHandle* handle);
void* Req_LockBody(LoadHandle* handle);
void Req_UnlockBody(LoadHandle* handle);
const uint8_t* Req_LockResponseBody(LoadHandle* handle, int32_t* received);
int32_t Req_GetAvailableLength(LoadHandle* handle, int32_t* out);
int32_t Req_GetContentType(const LoadHandle* handle);
void Req_SetContentType(LoadHandle* handle, int32_t code, int32_t override);
int32_t Req_IsWrappedType(const LoadHandle* handle);
int32_t Req_GetWrappedMime(const LoadHandle* handle);
int32_t Req_GetSecurityInfo(LoadHandle* handle, intptr_t keyWord, WrappedContentRecord* out);
MemHandle Req_GetCertificates(LoadHandle* handle);
int32_t Req_SetHandleReferrer(LoadHandle* handle, Atom referrer);
int32_t Req_SetHandleFragment(LoadHandle* handle, const char* bytes, int32_t length, int32_t charset);
int32_t Req_SetHandleFragmentText(LoadHandle* handle, MemHandle text, int32_t charset);
MemHandle Req_GetHandleFragment(const LoadHandle* handle);
void Req_SetHandleFlags(LoadHandle* handle, uint32_t bits, int32_t clear);
void Req_SetHandleCache(LoadHandle* handle, LoadCacheItem* item);
// Callers elsewhere know this as Req_HasCacheItemKind.
int32_t Req_HandleCacheIs(const LoadHandle* handle, intptr_t kind);
// 1 written, 0 when no room could be had (the entry then fails with -6).
int32_t Req_AppendBody(LoadHandle* handle, const uint8_t* bytes, int32_t n);
void Req_FinishBody(LoadHandle* handle);
int32_t Req_ConsumeBody(LoadHandle* handle, int32_t n);

// Wrapped-content records.
void Req_InitSecurityInfo(WrappedContentRecord* record);
void Req_ClearSecurityInfo(WrappedContentRecord* record);
WrappedContentRecord* Req_NewSecurityInfo();
void Req_FreeSecurityInfo(WrappedContentRecord* record);
intptr_t* Req_NewSecurityWord();

// ---- Body text ----------------------------------------------------------------------------------
// The parse driver's charset record as the loaders see it: the document charset (negative while
// not yet known) and the charset text is converted to.
struct LoadCharsetState {
  int32_t charset;
  int32_t outputCharset;
};
// The parse driver's detection state as the loaders see it. The driver fills the hooks; the
// loaders run detection through them and never look further.
struct LoadParseDetect {
  int32_t charset;  // a charset fixed ahead of detection, or negative
  int32_t second;   // the driver's word beside it (-1 once a charset is forced)
  // 1 with charset->charset set when detected; another answer (-2: more data needed) otherwise.
  int32_t (*detect)(LoadParseDetect* state, LoadHandle* handle, LoadCharsetState* charset);
  // Sets the handle's content type from what the driver knows of it.
  void (*setContentType)(LoadParseDetect* state, LoadHandle* handle);
  void* context;
};
// A new text handle with the body (converted when the charset is known), its length in *length;
// empty while the load is not complete. 0 when memory runs out.
MemHandle Req_GetBodyText(LoadHandle* handle, LoadCharsetState* charset, LoadParseDetect* detect,
                          int32_t* length);
