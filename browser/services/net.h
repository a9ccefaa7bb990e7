// What the browser core needs of networking: load requests, the load manager with its scheme
// slots, the HTTP client's callbacks, its cache and its cookie store.
#pragma once

#include <cstdint>

#include "foundation/atom.h"
#include "foundation/mem.h"

struct ParseDriverSettings;
struct MimeRegistry;
struct SchemeRegistry;
struct SslContext;

// A POST body, shared by reference between the requests and fetches that send it.
struct PostBody;
PostBody* Req_RetainBody(PostBody* body);
void Req_ReleaseBody(PostBody* body);

// A request to load a URL. It owns its URL reference and its POST body reference.
struct LoadRequest {
  Atom url;
  int32_t method;      // 3: POST
  int32_t flags;       // 0x40000: started by a frame's own document; 0xc000: the cache mode
  int32_t flags2;      // 0x2: a same-document navigation
  PostBody* postBody;  // null when none
  intptr_t more[27];   // the rest of the request, owned by the load manager's code
};

// Releases what the request holds.
void Req_Dispose(LoadRequest* request);

// The operation table of one scheme handler.
struct LoadSourceOps {
  intptr_t (*open)(void* manager, LoadRequest* request, void* context);
  int32_t (*step)(void* manager, int32_t* pending);
  void* context;
};

constexpr int32_t LOAD_SCHEME_SLOTS = 8;

typedef void (*LoadManagerCallback)(void* context);

struct LoadManager {
  LoadManagerCallback callback;
  void* context;
  MimeRegistry* mime;
  SchemeRegistry* schemes;
  ParseDriverSettings* parseSettings;
  int32_t schemeIds[LOAD_SCHEME_SLOTS];  // -1: free slot
  const LoadSourceOps* schemeOps[LOAD_SCHEME_SLOTS];
};

// The state of one load as its frame sees it.
struct LoadRecord {
  int32_t complete;       // non-zero once the whole response has been received
  int32_t responseFlags;  // 0x8 | 0x10 together: new data is waiting to be handled
  Atom entryUrl;          // URL of the load's entry, 0 when none
  int32_t requestFlags;
  intptr_t more[5];
};
typedef LoadRecord* LoadHandle;

int32_t Req_InitManager(LoadManager* manager, LoadManagerCallback callback, void* context, MimeRegistry* mime,
                        SchemeRegistry* schemes);
void Req_FreeManager(LoadManager* manager);
// Puts a scheme handler into one of the 8 slots: the slot of the same id is replaced, else the first
// free one is taken; 0 when all are taken.
int32_t Req_RegisterScheme(LoadManager* manager, int32_t schemeId, const LoadSourceOps* ops);
// Fills the operations of the in-memory scheme.
void Req_InitSchemeOps(LoadSourceOps* ops, MimeRegistry* mime, SchemeRegistry* schemes);
// Runs the scheme handlers' steps; *pending becomes positive while network loads are in progress.
int32_t Req_StepManager(LoadManager* manager, int32_t* pending);
// 0 and a new load handle, or an error code (-6 out of memory) and no handle.
int32_t Req_Open(LoadManager* manager, LoadRequest* request, LoadHandle* outHandle);

struct HttpCache;

// The HTTP client; its cache and cookie store are its own.
typedef int32_t (*HttpEventFn)(void* client, Atom text, int32_t code, void* context);
typedef void (*HttpWakeFn)(void* context);
typedef void (*HttpClosedFn)(void* connection, void* context);

struct HttpClient {
  Atom userAgent;
  SslContext* ssl;
  HttpEventFn eventCallback;
  void* eventContext;
  HttpWakeFn wakeCallback;
  void* wakeContext;
  HttpClosedFn closedCallback;
  void* closedContext;
  HttpCache* cache;
  void* cookieStore;
};

int32_t Http_SetEventCallback(HttpClient* client, HttpEventFn function, void* context);
int32_t Http_SetWakeCallback(HttpClient* client, HttpWakeFn function, void* context);
int32_t Http_SetClosedCallback(HttpClient* client, HttpClosedFn function, void* context);
// Replaces the client's user-agent atom with a new reference; 1 | 0.
int32_t Http_SetUserAgent(HttpClient* client, Atom atom);
// Milliseconds until the next connection time-out, 0x7fffffff when none.
int32_t Http_PollConnections(HttpClient* client);
// Finds the stored credentials of the realm for the URL's host; the texts are the client's own.
void Http_FindCredentials(HttpClient* client, Atom url, int32_t proxy, Atom proxyHost, int32_t proxyPort,
                          const char* realm, const char** outUser, const char** outPassword,
                          int32_t* outUserFlag, int32_t* outPasswordFlag);

// The cache's record for a request, on which the caller takes a pending reference, or 0.
void* Cache_FindForRequest(HttpCache* cache, Atom url, int32_t method, PostBody* postBody);
int32_t Cache_AdjustPendingRef(HttpCache* cache, void* item, int32_t delta);
// Frees what the cache store can give back; 1 when something was freed.
int32_t Cache_PurgeStore(HttpCache* cache);

// Parses the cookies of a header text and stores each for the URL; 0 | -6.
int32_t Cookie_StoreHeader(void* cookieStore, Atom url, const char* text, int32_t length);
