// What the browser core needs of networking: the load records, the load manager with its scheme
// slots and the load groups (net/'s own), the HTTP client's callbacks, its cache and its cookie store.
#pragma once

#include <cstdint>

#include "foundation/atom.h"
#include "foundation/mem.h"
#include "net/load_group.h"
#include "net/load_manager.h"
#include "net/load_records.h"
#include "net/post_body.h"

struct SslContext;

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
