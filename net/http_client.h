// The HTTP/1.x client and its transactions: the records, their defaults, and the routing and name
// resolution of a transaction (target, proxy or direct, address from a literal, the address cache,
// the remembered proxy address or the resolver thread).
#pragma once

#include <cstdint>

#include "foundation/atom.h"
#include "foundation/date_time.h"
#include "foundation/mem.h"
#include "foundation/port_socket.h"
#include "net/auth.h"
#include "net/cookie.h"

// Client flags.
constexpr int32_t HTTP_CLIENT_USE_PROXY = 1;
constexpr int32_t HTTP_CLIENT_PROXY_KNOWN = 2;
constexpr int32_t HTTP_CLIENT_PROXY_VERSION = 4;  // keep the requested version on proxied requests
constexpr int32_t HTTP_CLIENT_PROXY_CONNECTION = 16;

// Transaction flags set by routing.
constexpr int32_t HTTP_TXN_VIA_PROXY = 0x4;
constexpr int32_t HTTP_TXN_EXPLICIT_PORT = 0x1000;

constexpr int32_t HTTP_DNS_CACHE_CAPACITY = 10;
constexpr int32_t HTTP_DNS_NEVER_EXPIRES = 1;

// Transaction states of routing.
constexpr int32_t HTTP_STATE_RESOLVE = 3;
constexpr int32_t HTTP_STATE_AWAIT_RESOLVER = 4;
constexpr int32_t HTTP_STATE_CONNECT = 5;

// Result codes of routing.
constexpr int32_t HTTP_ERR_NO_ADDRESS = -197;
constexpr int32_t HTTP_ERR_NET_DOWN = -198;
constexpr int32_t HTTP_ERR_LOOKUP = -199;
constexpr int32_t HTTP_ERR_NAME_TOO_LONG = -200;

// The address record is the port's byte record {length 4, IPv4 address}.
typedef NetAddress HttpAddress;

struct HttpDnsCacheEntry {
  HttpDnsCacheEntry* next;  // most recently used first
  Atom host;
  HttpAddress address;
  TimeStamp expiry;
  int32_t flags;  // HTTP_DNS_NEVER_EXPIRES
};

// The clock the client reads: non-zero with the current UTC time, 0 when it cannot be read.
typedef int32_t (*HttpClock)(TimeStamp* now);

struct HttpClient {
  uint32_t resolver;  // handle of the name-resolver service, 0 none
  AuthStore auth;
  int32_t flags;
  int32_t httpPort;
  int32_t httpsPort;
  Atom proxyHost;
  HttpAddress proxyAddress;  // valid while HTTP_CLIENT_PROXY_KNOWN is set
  int32_t proxyPort;
  int32_t proxySecurePort;
  MemHandle noProxy;  // comma-separated names and domain suffixes reached directly
  CookieJar cookies;
  HttpDnsCacheEntry* dnsCache;
  int32_t dnsCount;
  HttpClock clock;  // Time_Now unless a test sets its own
};

struct HttpTransaction {
  HttpClient* client;
  int16_t state;
  int16_t retries;
  int32_t flags;
  Atom url;
  int16_t scheme;  // 0 http, 1 https
  Atom targetHost;
  Atom connectHost;
  int32_t targetOffset;  // the request target (path and query as written) in the URL text
  int32_t targetLength;
  int32_t targetPort;
  int32_t connectPort;
  int32_t resolverRequest;  // -1 none
  HttpAddress address;
};

// The client's defaults, its resolver, cookie jar and credential store; 0 or the resolver's error.
int32_t Http_InitClient(HttpClient* client);
void Http_DestroyClient(HttpClient* client);
// Sets the proxy (an empty or missing host turns it off) and the no-proxy list; the proxy address is
// looked up again. 1, or 0 when memory runs out.
int32_t Http_SetProxy(HttpClient* client, const char* host, int32_t hostLength, int32_t port, int32_t securePort,
                      const char* noProxy, int32_t noProxyLength);

void Http_InitTransaction(HttpTransaction* txn, HttpClient* client);
void Http_ResetTransaction(HttpTransaction* txn);
int32_t Http_SetTarget(HttpTransaction* txn, Atom url);
int32_t Http_ResolveHost(HttpTransaction* txn);
int32_t Http_AwaitResolver(HttpTransaction* txn);
// Whether the no-proxy list sends a host directly.
int32_t Http_HostBypassesProxy(const char* list, int32_t listLength, const char* host, int32_t hostLength);

int32_t Http_DnsCacheLookup(HttpClient* client, Atom host, HttpAddress* out);
int32_t Http_DnsCacheInsert(HttpClient* client, Atom host, const HttpAddress* address, uint32_t lifetime);
void Http_DnsCacheClear(HttpClient* client);

int32_t Http_StartResolver(HttpClient* client);
void Http_StopResolver(HttpClient* client);
int32_t Http_ResolverSubmit(HttpClient* client, const char* host, int32_t length);
int32_t Http_ResolverResult(HttpClient* client);
int32_t Http_ResolverAddress(HttpClient* client, int32_t request, HttpAddress* address, int32_t* lifetime);
void Http_ResolverCancel(HttpClient* client);
