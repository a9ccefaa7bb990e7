// The loading members of the browser instance that the instance builds, tears down and hooks:
// MIME and scheme registries, content handlers and host content, the parse-driver settings, the
// fetch glue of "http:" and "https:", the built-in loaders, multipart documents and loader variants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "foundation/port/date_time.h"
#include "foundation/containers/tree.h"
#include "browser/services/net.h"
#include "browser/load_variants.h"
#include "browser/multipart_document.h"
#include "urlmime/mime_registry.h"
#include "urlmime/url_scheme.h"
#include "parse_driver/parse_driver.h"
#include "paint/painter/host_types.h"

struct BrowserInstance;
struct FrameRecord;



// ---- Content handlers ------------------------------------------------------------------------
// The registry binds MIME codes to handler records: an object (a document kind with its hooks),
// the default handler (content the host takes, else refused) or a callback.
struct ContentHandlerRegistry;
struct ContentHandlerRecord;
struct DocKindHandler;
struct DocKindHooks;
struct DocKindBinding;
typedef int32_t (*ContentDispatchFn)(ContentHandlerRecord* record, LoadHandle* load, FrameRecord* frame);
typedef void (*ContentReleaseFn)(ContentHandlerRecord* record, intptr_t zero);

constexpr int32_t CONTENT_HANDLER_OBJECT = 0;
constexpr int32_t CONTENT_HANDLER_DEFAULT = 1;
constexpr int32_t CONTENT_HANDLER_CALLBACK = 2;

struct ContentHandlerRecord {
  ContentHandlerRecord* next;
  ContentHandlerRegistry* registry;
  int32_t kind;
  DocKindBinding* object;  // kind 0: the handler object and its hooks, owned by the record
  ContentDispatchFn dispatch;  // kind 2
  ContentReleaseFn release;
  intptr_t context;
};

struct ContentBinding {
  ContentBinding* next;
  int32_t code;  // -1 the default binding
  ContentHandlerRecord* record;
};

struct ContentHandlerRegistry {
  MimeRegistry* mime;
  Tree* arena;
  BrowserInstance* browser;
  ContentBinding* textBindings;   // codes of the text class
  ContentBinding* otherBindings;
  ContentHandlerRecord* records;  // in the order they were added
  ContentBinding* defaultBinding;
};

// A record's description for Mime_FindHandler: the kind and the words that identify it.
struct ContentHandlerDescription {
  int32_t kind;
  DocKindHandler* handler;
  const DocKindHooks* hooks;
  ContentDispatchFn dispatch;
  ContentReleaseFn release;
  intptr_t context;
};

int32_t Mime_HandlerRegInit(ContentHandlerRegistry* registry, Tree* arena, MimeRegistry* mime, BrowserInstance* browser);
void Mime_HandlerRegFree(ContentHandlerRegistry* registry);
ContentHandlerRecord* Mime_AddObjectHandler(ContentHandlerRegistry* registry, DocKindHandler* handler,
                                            const DocKindHooks* hooks);
ContentHandlerRecord* Mime_AddDefaultHandler(ContentHandlerRegistry* registry);
ContentHandlerRecord* Mime_AddCallbackHandler(ContentHandlerRegistry* registry, ContentDispatchFn dispatch,
                                              ContentReleaseFn release, intptr_t context);
ContentHandlerRecord* Mime_FindHandler(ContentHandlerRegistry* registry, const ContentHandlerDescription* description);
ContentHandlerRecord* Mime_FindDefaultHandler(ContentHandlerRegistry* registry);
int32_t Mime_BindHandler(ContentHandlerRegistry* registry, int32_t code, ContentHandlerRecord* record,
                         ContentHandlerRecord** previous);
ContentBinding* Mime_FindBinding(ContentHandlerRegistry* registry, int32_t code);
ContentHandlerRecord* Mime_GetBoundHandler(ContentHandlerRegistry* registry, int32_t code);
// 0 handled, -2 handled later, -5 no handler, another negative code of the handler.
int32_t Mime_DispatchContent(ContentHandlerRegistry* registry, int32_t code, LoadHandle* load, FrameRecord* frame);
int32_t Mime_DispatchResponse(ContentHandlerRegistry* registry, LoadRequest* request, int32_t code);
void Mime_RejectContent(ContentHandlerRegistry* registry, LoadHandle* load, FrameRecord* frame);

// The browser's registry and its bindings; 1 | 0.
int32_t Brw_InitContentRegistry(ContentHandlerRegistry* registry, BrowserInstance* browser);
void Brw_FreeContentRegistry(ContentHandlerRegistry* registry);
int32_t Brw_BindContentHandlers(BrowserInstance* browser);
// Hands a frame's ready content to its handler.
int32_t Brw_DispatchFrameContent(BrowserInstance* browser, FrameRecord* frame);
int32_t Brw_HandleFrameContent(BrowserInstance* browser, FrameRecord* frame);
int32_t Brw_SubstituteExpiredPage(BrowserInstance* browser, FrameRecord* frame);
int32_t Brw_OnMultipartContent(ContentHandlerRecord* record, LoadHandle* load, FrameRecord* frame);

// ---- Host-handled content ---------------------------------------------------------------------
// What Brw_HostContentAdd copies, HostContentRecord, and the registration of a type with its two
// callbacks are the painting library's (paint/painter/host_types.h).

// Job states.
constexpr int32_t HOST_JOB_NEW = 1;
constexpr int32_t HOST_JOB_STARTED = 2;
constexpr int32_t HOST_JOB_FINISHED = 3;
constexpr int32_t HOST_JOB_TO_END = 4;
constexpr int32_t HOST_JOB_ENDED = 5;

struct HostContentJob {
  HostContentJob* next;
  int32_t state;
  LoadState* load;  // the load's saved state, or 0
  int32_t reported; // bytes reported so far
  int32_t mimeCode;
  const char* extensions;
};

struct HostContentRegistration {
  HostContentRegistration* next;
  HostContentRecord record;
  HostContentJob* jobs;
};

constexpr uint32_t HOST_CONTENT_PROGRESS = 1;  // post progress notices (request kind 22)

struct HostContentList {
  BrowserInstance* browser;
  uint32_t options;
  Tree* arena;
  HostContentRegistration* registrations;
};

int32_t Brw_HostContentInit(HostContentList* list, BrowserInstance* browser);
void Brw_HostContentFree(HostContentList* list);
int32_t Brw_HostContentAdd(HostContentList* list, const HostContentRecord* record);
// Registers content of the code (and the extension list) that the host handles itself; 1 | 0.
int32_t Brw_AddHostContentType(BrowserInstance* browser, int32_t mimeCode, const char* extensions);
// 0 taken, -5 no registration takes it, -6 out of memory.
int32_t Brw_HostContentTake(HostContentList* list, LoadHandle* load);
int32_t Brw_HostContentRun(HostContentList* list);
LoadState* Brw_HostContentJobLoad(HostContentList* list, HostContentJob* job);
void Brw_HostContentEndJob(HostContentList* list, HostContentJob* job);
// The callbacks of a registered type: host requests 20 and 21 for the job.
inline int32_t Brw_OnHostContentStart(HostContentRegistration* registration, HostContentList* list,
                                      HostContentJob* job) {
  return Host_PostTypeOpen(registration, list, job);
}
inline int32_t Brw_OnHostContentFinish(HostContentRegistration* registration, HostContentList* list,
                                       HostContentJob* job) {
  return Host_PostTypeClose(registration, list, job);
}
// The received and expected (-1 unknown) lengths of a host content job's load.
void Brw_HostContentJobLengths(void* job, intptr_t* received, intptr_t* expected);

// The task-list names of the same calls.
inline int32_t Brw_TaskListInit(HostContentList* list, BrowserInstance* browser) { return Brw_HostContentInit(list, browser); }
inline void Brw_TaskListFree(HostContentList* list) { Brw_HostContentFree(list); }
inline int32_t Brw_TaskAdd(HostContentList* list, const HostContentRecord* record) { return Brw_HostContentAdd(list, record); }
inline LoadState* Brw_TaskGetWord1(HostContentList* list, HostContentJob* job) { return Brw_HostContentJobLoad(list, job); }
inline int32_t Brw_TaskListRun(HostContentList* list) { return Brw_HostContentRun(list); }

// ---- Multipart groups: browser/multipart_document.h ----------------------------------------------

// A fetch of the "http:" or "https:" scheme.
struct FetchRecord;
struct FetchGlue;
struct BrowserInstance;

typedef int32_t (*FetchPreStartHook)(FetchRecord* fetch, Atom url, int32_t method, PostBody* postBody, void* context);
typedef int32_t (*FetchRedirectHook)(FetchRecord* fetch, int32_t status, int32_t flags, int32_t method, Atom oldUrl,
                                     Atom newUrl, void* context);
typedef int32_t (*FetchAuthHook)(FetchRecord* fetch, int32_t proxy, int32_t scheme, const char* challenge,
                                 const char* realm, Atom url, Atom proxyHost, int32_t proxyPort, void* context);
typedef void (*FetchClosedHook)(FetchRecord* fetch, void* context);

typedef int32_t (*FetchHeadersHook)(FetchRecord* fetch, int32_t state, void* context, uint32_t glueFlags);
// 0 the credentials for the URL go to the client; -5 the client forgets them; other: left alone.
typedef int32_t (*FetchCredentialsHook)(Atom url, MemHandle* user, MemHandle* password, void* context);

// Where a fetch finds a cached copy. Kinds: 0 none, CACHE_KIND_PENDING, CACHE_KIND_MEMORY,
// CACHE_KIND_DISK. The validator record a copy gives is net's LoadCacheInfo.
using FetchValidators = LoadCacheInfo;
struct FetchCacheOps {
  // 1 found (with *kind and *item), 0 not.
  int32_t (*lookup)(FetchGlue* glue, Atom url, int32_t method, PostBody* body, int32_t followAliases,
                    int32_t* kind, void** item);
  int32_t (*readValidators)(FetchGlue* glue, int32_t kind, void* item, FetchValidators* out);
  void (*releaseValidators)(FetchValidators* validators);
  int32_t (*adjustReference)(FetchRecord* fetch, int32_t delta);
  int32_t (*attachCopy)(FetchRecord* fetch, int32_t takeUrl, int32_t markConfirmed);
  int32_t (*dropCopy)(FetchRecord* fetch);
  void (*afterTransaction)(FetchRecord* fetch);
  int32_t (*nextDeadline)(FetchGlue* glue);
};

// The handler registered for scheme 0 is a LoadNetHandler (net/load_manager.h): its table is
// followed by the network delay hook, which the load manager's step asks first (0: none).
struct FetchGlue {
  LoadSourceOps ops;  // the table registered for schemes 0 and 1
  int32_t (*delay)(LoadNetHandler* handler, int32_t zero);
  HttpClient client;  // net's client, readied by Ldr_InitFetchGlue
  HttpCache cache;           // the disk cache, directory "cache"
  LoadManager* loadManager;
  int32_t readSize;          // the most one body read asks for: 2,048
  int32_t version;           // HTTP version index: 2, "HTTP/1.1"
  MemHandle extraHeaders;    // header lines sent before every entry's own
  FetchPreStartHook preStart;
  void* preStartContext;
  FetchRedirectHook redirect;
  void* redirectContext;
  FetchAuthHook authenticate;
  void* authContext;
  FetchHeadersHook headersReceived;
  void* headersContext;
  FetchClosedHook closed;
  void* closedContext;
  uint32_t retryPolicy;      // handed to every transaction: 6
  uint32_t flags;            // FETCH_GLUE_*; 3 at start
  int32_t defaultFreshness;  // -1 none
  int32_t concurrencyLimit;  // below 0 no limit
  int32_t running;           // transactions running now
  FetchCacheOps cacheOps;
  FetchCredentialsHook credentialsLookup;
  void* credentialsContext;
  // Asked before a network transaction opens (a copy from the cache asks nothing): above 0 lets it
  // go, anything else fails the load. Null: every load goes.
  int32_t (*networkGate)(BrowserInstance* browser, void* context);
  void* networkContext;
  BrowserInstance* browser;  // what the gate is handed
};

constexpr uint32_t FETCH_GLUE_REPEATABLE = 1;     // idempotent methods may be repeated by the client
constexpr uint32_t FETCH_GLUE_FULL_READS = 2;     // a body read takes all the room the buffer has
constexpr uint32_t FETCH_GLUE_CACHE_HTTPS = 4;    // https responses may come from the cache
constexpr uint32_t FETCH_GLUE_ASK_REDIRECT = 8;   // the redirect hook is asked
constexpr uint32_t FETCH_GLUE_ASK_AUTH = 16;      // the authenticate hook is asked
constexpr uint32_t FETCH_GLUE_REDUCE_REFERRER = 32;
constexpr uint32_t FETCH_GLUE_KEEP_CREDENTIALS = 64;  // credentials survive a redirect
constexpr uint32_t FETCH_GLUE_ANY_REALM = 128;  // a challenge without a realm goes to the hook with the empty one

// One fetch: made by open for an entry, freed by close.
struct FetchRecord {
  FetchGlue* glue;
  int32_t txnState;   // the client's state last seen; -2 before the start, -1 while starting
  int32_t method;     // LOAD_METHOD_*
  int32_t bodyMarker; // -1 once the post body was dropped
  Atom url;           // one reference
  HttpTransaction* txn;
  int32_t state;      // FETCH_* below
  uint32_t flags;     // FETCH_F_*
  int32_t status;     // -1 none
  int32_t stateEcho;
  LoadEntry* entry;
  uint32_t requestFlags;  // the entry's flags at open
  int32_t cacheKind;
  void* cacheItem;
  MemHandle ifRange;
  MemHandle range;
  MemHandle ifNoneMatch;
  MemHandle ifModifiedSince;
  MemHandle cookie;
  int32_t sent;       // transfer counts, copied when the transaction ends
  int32_t received;
  intptr_t spare;
};

enum : int32_t { FETCH_RUNNING = 0, FETCH_COMPLETE = 1, FETCH_WAITING = 2, FETCH_FAILED = 3, FETCH_SUSPENDED = 4,
                 FETCH_RESTART = 6 };
constexpr uint32_t FETCH_F_HEADERS = 1;
constexpr uint32_t FETCH_F_DISCARD = 2;
constexpr uint32_t FETCH_F_RESTART = 4;
constexpr uint32_t FETCH_F_RETRY = 8;
constexpr uint32_t FETCH_F_ASK_START = 16;
constexpr uint32_t FETCH_F_ASK_REDIRECT = 32;
constexpr uint32_t FETCH_F_ASK_AUTH = 64;
constexpr uint32_t FETCH_F_CONDITIONAL = 128;
constexpr uint32_t FETCH_F_RANGES = 0x100;
constexpr uint32_t FETCH_F_SETTLED = 0x200;
constexpr uint32_t FETCH_F_INVALIDATED = 0x1000;
constexpr uint32_t FETCH_F_CHALLENGE = 0x2000;
constexpr uint32_t FETCH_F_NOT_STORABLE = 0x4000;
constexpr uint32_t FETCH_F_SUPPLIED = 0x8000;  // the authenticate hook supplied credentials itself

// The operations of the table.
void* Ldr_FetchOpen(const LoadSourceOps* table, LoadEntry* entry, uint32_t flags, void* owner);
void Ldr_FetchClose(void* fetch, LoadEntry* entry);
int32_t Ldr_FetchPoll(void* fetch, LoadEntry* entry, int32_t* delay);
void Ldr_FetchFinish(void* fetch, LoadEntry* entry);
void Ldr_FetchNotify(void* fetch, int32_t code);
// 0 network, 1 revalidate, 2 cached copy, 3 fail, -6 out of memory; lookup flags: 1 accept copies
// that must be revalidated, 2 follow the cache's aliases, 4 do not look up.
int32_t Ldr_FetchCacheDecision(FetchGlue* glue, Atom url, int32_t method, PostBody* body, uint32_t mode,
                               uint32_t lookupFlags, int32_t* kind);
int32_t Ldr_StartTransaction(FetchRecord* fetch);
// Makes the request conditional on (or a range request continuing) a cached copy, on which it then
// holds a reference: 0; 0 without a change when the copy has no validators; -5 the copy is gone; -6.
int32_t Ldr_SetConditionalHeaders(FetchRecord* fetch, int32_t kind, void* item);
// The glue's cache slots over the HTTP cache (services/net.h).
int32_t Ldr_FetchCacheLookup(FetchGlue* glue, Atom url, int32_t method, PostBody* body, int32_t followAliases,
                             int32_t* kind, void** item);
int32_t Ldr_FetchCacheValidators(FetchGlue* glue, int32_t kind, void* item, FetchValidators* out);
// 0, or -5 when the request has no copy.
int32_t Ldr_FetchCacheReference(FetchRecord* fetch, int32_t delta);
int32_t Ldr_FetchCacheAttach(FetchRecord* fetch, int32_t takeUrl, int32_t markConfirmed);
int32_t Ldr_FetchCacheDrop(FetchRecord* fetch);
// Starts a copy being written for a response with new data, unless it must not be kept.
void Ldr_FetchCacheAfterTransaction(FetchRecord* fetch);
void Ldr_SetHeadersHook(FetchGlue* glue, FetchHeadersHook hook, void* context);

int32_t Ldr_InitFetchGlue(FetchGlue* glue, MimeRegistry* mime, SchemeRegistry* schemes);
void Ldr_FreeFetchGlue(FetchGlue* glue);
void Ldr_SetPreStartHook(FetchGlue* glue, FetchPreStartHook hook, void* context);
void Ldr_SetRedirectHook(FetchGlue* glue, FetchRedirectHook hook, void* context);
void Ldr_SetAuthHook(FetchGlue* glue, FetchAuthHook hook, void* context);
void Ldr_SetClosedHook(FetchGlue* glue, FetchClosedHook hook, void* context);
int32_t Ldr_NeedsPostConfirm(FetchRecord* fetch);
void Ldr_AcceptPreStart(FetchRecord* fetch);
void Ldr_RefusePreStart(FetchRecord* fetch);
void Ldr_AnswerRedirect(FetchRecord* fetch, intptr_t method, Atom newUrl);
void Ldr_RefuseRedirect(FetchRecord* fetch);
// Takes copies of the texts; 1 | 0 (out of memory).
int32_t Ldr_AnswerAuth(FetchRecord* fetch, int32_t scheme, int32_t proxy, const char* challenge, const char* realm,
                       MemHandle user, MemHandle password, Atom proxyHost, int32_t proxyPort,
                       intptr_t userGiven, intptr_t passwordGiven);
void Ldr_CancelAuth(FetchRecord* fetch);
// From inside the authenticate hook: stores the credentials (given explicitly) as Ldr_StoreCredentials
// does, so that the hook's answer 0 sends the request again at once instead of waiting for an
// answer; 1 | 0.
int32_t Ldr_SupplyCredentials(FetchRecord* fetch, int32_t scheme, int32_t proxy, const char* challenge,
                              const char* realm, MemHandle user, MemHandle password, Atom proxyHost,
                              int32_t proxyPort);
// Stores credentials for the request's URL (or the proxy) in the client and keeps them as the entry's
// record for that side, marked as having answered a challenge; 1 | 0 (out of memory, or no realm).
int32_t Ldr_StoreCredentials(FetchRecord* fetch, int32_t scheme, int32_t proxy, const char* challenge,
                             const char* realm, MemHandle user, MemHandle password, Atom proxyHost, int32_t proxyPort,
                             intptr_t userGiven, intptr_t passwordGiven);

// The built-in loaders of data:, about: and file: URLs. Each table begins with the LoadSourceOps
// that is registered with the load manager (user words 1 and 2: the MIME and scheme registries) and
// carries the words of its own loader after it; the other loaders' words stay zero.
struct BuiltinLoaderOps;
// The about: page generator: writes the page into the entry; 0 with *outMime set, or an error code.
typedef int32_t (*AboutPageGenerator)(void* record, LoadEntry* entry, const char* name, int32_t length, void* context,
                                      int32_t* outMime);
// The file: overrides. open: 1 opened, 0 wait, another value failed; read: non-zero when reading
// has ended.
typedef int32_t (*FileStepOverride)(void* record, LoadEntry* entry, BuiltinLoaderOps* table);
typedef void (*FileCloseOverride)(void* record, LoadEntry* entry, BuiltinLoaderOps* table);

struct BuiltinLoaderOps {
  LoadSourceOps ops;
  // about:
  AboutPageGenerator generator;  // 0: the default page
  void* generatorContext;
  // file:
  int32_t recordSize;  // of each per-entry record, at least sizeof(FileLoaderRecord)
  int32_t filesOpen;
  int32_t readSize;
  int32_t (*fileOpen)(const char* path, int32_t mode);
  void (*fileClose)(int32_t file);
  int32_t (*fileRead)(int32_t file, void* buffer, int32_t count);
  FileStepOverride openOverride;
  FileStepOverride readOverride;
  FileCloseOverride closeOverride;
};

// The per-entry records.
struct DataLoaderRecord {
  const BuiltinLoaderOps* table;
  int32_t state;  // 0 decoding, 1 finished
  int32_t base64;
  Atom url;       // one reference
  int32_t dataOffset;
};
struct AboutLoaderRecord {
  const BuiltinLoaderOps* table;
  int32_t state;  // 0 new, 1 started, 2 done
};
struct FileLoaderRecord {
  BuiltinLoaderOps* table;
  int32_t state;  // 0 opening, 1 reading, 2 closing, 3 closed
  int32_t file;   // -1 none
};

constexpr int32_t FILE_LOADER_MAX_OPEN = 5;
constexpr int32_t FILE_LOADER_READ_SIZE = 32767;

// Each fills its table; 1.
int32_t Ldr_InitDataLoader(BuiltinLoaderOps* table, MimeRegistry* mime, SchemeRegistry* schemes);
int32_t Ldr_InitAboutLoader(BuiltinLoaderOps* table, MimeRegistry* mime, SchemeRegistry* schemes);
int32_t Ldr_InitFileLoader(BuiltinLoaderOps* table, MimeRegistry* mime, SchemeRegistry* schemes);
// The file loader with per-entry records of the given size (sizeof(FileLoaderRecord) at least).
int32_t Ldr_InitFileLoaderSized(BuiltinLoaderOps* table, MimeRegistry* mime, SchemeRegistry* schemes,
                                int32_t recordSize);

// Where a data: URL's parts lie: the media type with its parameters (length 0 when absent), the
// base64 flag and the start of the data, as offsets into the URL text.
struct DataUrlParts {
  int32_t typeOffset;
  int32_t typeLength;
  int32_t base64;
  int32_t dataOffset;
};
// 1 when the text is a well-formed data: URL, else 0.
int32_t Ldr_ParseDataUrl(const char* text, int32_t length, DataUrlParts* parts);
// 1 when the URL is "about:blank" ("about:" in any case, "blank" in lower case, nothing after).
int32_t Ldr_IsAboutBlank(Atom url);


// Load-group variants, the standalone document record and the words the browser holds for them:
// browser/load_variants.h.

// The plain-text document handler; 1, or 0 when its tables cannot be set up.
struct DocKindHandler;
int32_t Ldr_InitTextDocHandler(DocKindHandler* handler, intptr_t word0, intptr_t word1, intptr_t word2, intptr_t word3);
void Ldr_FreeTextDocHandler(DocKindHandler* handler);

// ---- Document kind and charset sniffing; meta elements and the refresh header ------------------
struct CookieJar;

// The parse driver's markup and document-charset hooks: a MIME code (-2 more data, -1 unknown) and
// a CharsetId (-2 none found, -1 not markup or a bad scan).
int32_t Ldr_SniffDocumentKind(ParseDriver* driver, const uint8_t* data, int32_t length, int32_t final);
int32_t Ldr_SniffMetaCharset(ParseDriver* driver, const uint8_t* data, int32_t length, int32_t final);

// One scan's state: the kinds found by DOCTYPE, namespace and root element (MIME codes, -2 while
// not known), the charset found, the stage (0 nothing, 1 XML declaration, 2 DOCTYPE, 3 first
// element) and whether an XML declaration was seen.
struct MarkupScanState {
  ParseDriver* driver;
  int32_t doctypeKind;
  int32_t namespaceKind;
  int32_t rootKind;
  int32_t charset;
  int32_t stage;
  int32_t sawXmlDeclaration;
};
struct MarkupToken;
// The element callback: 2 stops the scan, 0 goes on.
typedef int32_t (*MarkupScanCallback)(MarkupScanState* state, const MarkupToken* token);
// Scanner statuses of Ldr_ScanMarkup: 1 out of data, 2 stopped by the callback, 5 the final data
// ended; 3 the scanner failed.
int32_t Ldr_ScanMarkup(ParseDriver* driver, const uint8_t* data, int32_t length, int32_t final,
                       MarkupScanCallback callback, MarkupScanState* state);

// A meta element as the HTML document handler hands it over: its attributes in document order.
struct MetaAttribute {
  const char* name;
  int32_t nameLength;
  const char* value;
  int32_t valueLength;
};
struct MetaElement {
  const MetaAttribute* attributes;
  int32_t count;
};

struct MetaDocContext;
// The document handler's refresh slot (URL text, length, delay in ms) -> the result of the refresh.
typedef int32_t (*MetaRefreshHook)(MetaDocContext* context, const char* url, int32_t length, int32_t delayMs);

// Options of a document context.
constexpr uint32_t META_PROCESSING_OFF = 1;      // the frame's settings disable meta processing
constexpr uint32_t META_HEADERS_WIN = 2;         // response headers win over meta cache directives
constexpr uint32_t META_HEADER_REFRESH_WINS = 4; // a refresh header replaces a meta refresh
// Bits of the document store's flags word.
constexpr uint32_t DOCSTORE_NO_FOLLOW = 0x1;
constexpr uint32_t DOCSTORE_REFRESH_AT_ONCE = 0x10000;
// Bits of the entry's second flags word that keep the first cache directive of each kind.
constexpr uint32_t ENTRY2_META_MAX_AGE = 0x10;
constexpr uint32_t ENTRY2_META_EXPIRES = 0x100;

// What the meta handlers need of the document being processed.
struct MetaDocContext {
  FrameRecord* frame;          // holds the pending refresh
  LoadHandle* load;            // the document's current load
  Atom baseUrl;                // the document's base URL, or 0 (the load's URL)
  int32_t charset;             // the document's charset
  int32_t textCharset;         // the charset the meta texts are held in (the tree's stored text); 0: charset
  int32_t handlerKind;         // the document handler's kind word
  MetaRefreshHook refresh;     // the handler's refresh slot; 0: Ldr_SetRefresh
  uint32_t* storeFlags;        // the frame's document store flags
  SchemeRegistry* schemes;
  CookieJar* cookies;          // the HTTP client's jar
  uint32_t options;
};

int32_t Ldr_ApplyMetaRobots(MetaDocContext* context, const MetaElement* element);
// 1, or 0 when a cookie could not be stored for lack of memory.
int32_t Ldr_ApplyMetaHttpEquiv(MetaDocContext* context, const MetaElement* element);
// 1, or 0 when out of memory.
int32_t Ldr_ApplyRefreshHeader(MetaDocContext* context);
int32_t Ldr_ApplyRefreshValue(MetaDocContext* context, const char* value, int32_t length);
int32_t Ldr_SetRefresh(MetaDocContext* context, const char* url, int32_t length, int32_t delayMs);
void Ldr_SetCacheInfo(MetaDocContext* context, const char* name, int32_t nameLength, const TimeStamp* expiry,
                      int32_t maxAge, int32_t noCache, int32_t noStore, int32_t mustRevalidate);
