// The HTTP/1.x client and its transactions: the records, their defaults, and the routing and name
// resolution of a transaction (target, proxy or direct, address from a literal, the address cache,
// the remembered proxy address or the resolver thread).
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/port/date_time.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_socket.h"
#include "net/auth.h"
#include "net/content_decode.h"
#include "net/cookie.h"
#include "net/form_encoder.h"
#include "net/http_conn.h"
#include "net/http_errors.h"

// Client flags.
constexpr int32_t HTTP_CLIENT_USE_PROXY = 1;
constexpr int32_t HTTP_CLIENT_PROXY_KNOWN = 2;
constexpr int32_t HTTP_CLIENT_PROXY_VERSION = 4;  // keep the requested version on proxied requests
constexpr int32_t HTTP_CLIENT_PROXY_CONNECTION = 16;
// Two bits the owner keeps in the flags word; the client never reads them.
constexpr int32_t HTTP_CLIENT_OWNER_BIT_8 = 8;
constexpr int32_t HTTP_CLIENT_OWNER_BIT_32 = 32;
// The bits a setting may change ("proxy address known" belongs to routing).
constexpr int32_t HTTP_CLIENT_SETTING_BITS = HTTP_CLIENT_USE_PROXY | HTTP_CLIENT_PROXY_VERSION |
                                             HTTP_CLIENT_OWNER_BIT_8 | HTTP_CLIENT_PROXY_CONNECTION |
                                             HTTP_CLIENT_OWNER_BIT_32;
// The connection layer's flag bit that a setting may change (bit 2 says the table is initialised).
constexpr int32_t HTTP_CONN_SETTING_BIT = 1;

// Transaction flags set by routing.
constexpr int32_t HTTP_TXN_VIA_PROXY = 0x4;
constexpr int32_t HTTP_TXN_EXPLICIT_PORT = 0x1000;

constexpr int32_t HTTP_DNS_CACHE_CAPACITY = 10;
constexpr int32_t HTTP_DNS_NEVER_EXPIRES = 1;

// Transaction states of routing.
constexpr int32_t HTTP_STATE_RESOLVE = 3;
constexpr int32_t HTTP_STATE_AWAIT_RESOLVER = 4;
constexpr int32_t HTTP_STATE_CONNECT = 5;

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

struct HttpTransaction;
// Reports of a transaction: 0 request headers built, the new state 1 to 20, 21 closed.
typedef void (*HttpEventCallback)(HttpTransaction* txn, Atom url, int32_t code, void* context);

// Stored for the owner: name lookups are polled, so the client never calls it.
typedef void (*HttpWakeHook)(void* context);
// Told when an SSL connection under one of the client's transactions is destroyed.
typedef void (*HttpTlsClosedHook)(SslConnection* connection, void* context);

struct HttpClient {
  uint32_t resolver;  // handle of the name-resolver service, 0 none
  HttpConnTable connections;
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
  int32_t requestLineLimit;   // -1 none
  int32_t headerBlockLimit;   // -1 none
  int32_t bodyLimit;          // -1 none
  Atom identification;        // the User-Agent text
  MemHandle acceptLine;       // written into every request, with its line end
  int32_t timeouts[3];        // connect, receive, response in ms
  uint64_t requestHeaderMask; // bit n: the client writes standard header n itself
  HttpTransaction* transactions;
  HttpEventCallback eventCallback;
  void* eventContext;
  int32_t responseHeaderLimit;  // 0 or below: HTTP_DEFAULT_RESPONSE_HEADER_LIMIT
  int32_t interimLimit;         // -1 none
  uint64_t responseHeaderMask;  // bit n: standard header n is interpreted
  HttpClock clock;  // Time_Now unless a test sets its own
  HttpWakeHook wakeHook;
  void* wakeContext;
  HttpTlsClosedHook tlsClosedHook;
  void* tlsClosedContext;
  int32_t decodeLimitRatio;  // content decoding stops past this many times the encoded size (0 none)
  int64_t decodeLimitFloor;  // and past this many bytes
  // The most milliseconds one exchange may take from its first send step to its last byte (a body
  // that trickles in resets the receive time-out for ever); the owner's pauses do not count.
  int32_t requestDeadline;
};

// Defaults of the response bounds: header block and trailers together, and interim answers.
constexpr int32_t HTTP_DEFAULT_RESPONSE_HEADER_LIMIT = 256 * 1024;
constexpr int32_t HTTP_DEFAULT_INTERIM_LIMIT = 32;
// The whole exchange's deadline: ten minutes.
constexpr int32_t HTTP_DEFAULT_REQUEST_DEADLINE = 600000;

// What reading a response needs of the connection that carries it. Counts are bytes; 0 means the
// server closed; -2 would block; -3 it is not this request's turn on the connection.
struct HttpConnIo {
  // The buffered bytes (up to the 2,048-byte buffer), reading from the socket when none are there.
  int32_t (*peek)(void* connection, const uint8_t** bytes);
  // The buffered bytes without reading (0 when none).
  int32_t (*buffered)(void* connection, const uint8_t** bytes);
  void (*consume)(void* connection, int32_t count);
  // Copies up to size bytes out, from the buffer first, else straight from the socket.
  int32_t (*read)(void* connection, uint8_t* buffer, int32_t size);
  // Reads more from the socket into the buffer behind what it holds.
  int32_t (*fill)(void* connection);
  int32_t (*serverClosed)(void* connection);
  // Persistence: reusable or not, the idle time-out in ms and the request limit (-1 none).
  void (*setPersistence)(void* connection, int32_t reusable, int32_t timeoutMs, int32_t maxRequests);
  int32_t (*getVersion)(void* connection);  // -1 unknown, 0 HTTP/0.9, 1 HTTP/1.0, 2 HTTP/1.1
  void (*setVersion)(void* connection, int32_t version);
  void (*responseRead)(void* connection);  // the next queued request may read
};

// The connection a transaction's response is read from: a request slot of the table.
struct HttpSlotRef {
  HttpConnTable* table;
  int32_t slot;
};

struct HttpTransaction {
  HttpClient* client;
  HttpTransaction* nextInClient;
  int32_t method;   // 0 OPTIONS, 1 GET, 2 HEAD, 3 POST, 4 PUT, 5 DELETE, 6 TRACE, 7 CONNECT
  int32_t version;  // 0 HTTP/0.9, 1 HTTP/1.0, 2 HTTP/1.1
  int32_t bodyLength;  // -1 no body
  PostBody* postBody;
  FormEncoder* encoder;
  MemHandle requestHeaders;
  int32_t requestHeaderLength;
  uint32_t tlsOptions;
  MemHandle connectText;
  int32_t connectTextLength;
  int32_t slot;  // -1 none
  HttpSlotRef slotRef;
  int32_t reusedConnection;  // the connection was kept from an earlier exchange
  int32_t bytesSent;
  int32_t timeouts[3];
  int32_t headerBlockLimit;
  HttpEventCallback eventCallback;
  void* eventContext;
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
  // The connection and the response read from it.
  const HttpConnIo* io;
  void* connection;
  MemHandle responseHeaders;  // status line, header lines, the empty line, then trailer lines
  int32_t responseHeaderLength;
  int16_t responseVersion;  // -1 unknown, 0 HTTP/0.9, 1 HTTP/1.0, 2 HTTP/1.1 or later 1.x
  int16_t statusCode;       // -1 unknown
  int32_t statusLineEnd;
  int32_t reasonOffset;
  int32_t reasonLength;
  int32_t headerLinesOffset;
  int32_t headerLinesLength;
  int32_t headerBlockEnd;
  int32_t bodyReceived;
  int32_t bodyDelivered;
  int32_t chunkLeft;
  int32_t contentLength;    // -1 none
  int32_t remainingLength;  // -1 unknown
  AuthRealm* authRealm;       // whose credentials went in Authorization
  AuthRealm* proxyAuthRealm;  // and in Proxy-Authorization
  int32_t interimCount;
  ContentDecoder* decoder;
  int32_t whitespaceTries;
  // The clocks of the whole exchange, in the connection table's ticks: interim answers may hold the
  // final one back for at most the response time-out, the exchange may last at most the client's
  // deadline; while the owner pauses the clocks, neither runs.
  uint32_t startTick;    // the first send step
  uint32_t interimTick;  // the first interim answer
  uint32_t pauseTick;    // when the owner paused the clocks
  int32_t clockFlags;    // HTTP_TXN_CLOCK_*
};

constexpr int32_t HTTP_TXN_CLOCK_STARTED = 1;
constexpr int32_t HTTP_TXN_CLOCK_PAUSED = 2;
constexpr int32_t HTTP_TXN_CLOCK_INTERIM = 4;  // an interim answer came: interimTick is set

// Transaction flags of response reading.
constexpr int32_t HTTP_TXN_HEADERS_DONE = 0x10;
constexpr int32_t HTTP_TXN_CHUNKED = 0x20;
constexpr int32_t HTTP_TXN_LAST_CHUNK = 0x40;
constexpr int32_t HTTP_TXN_TRAILERS = 0x80;
constexpr int32_t HTTP_TXN_KEEP_ALIVE = 0x100;
constexpr int32_t HTTP_TXN_CLOSE = 0x200;
constexpr int32_t HTTP_TXN_DEFLATE = 0x4000;
constexpr int32_t HTTP_TXN_GZIP = 0x8000;
constexpr int32_t HTTP_TXN_NO_DECODING = 0x40000;
constexpr int32_t HTTP_TXN_CODED = 0x80000;
// The response's body runs until the connection closes: a cut one cannot be told from a whole one,
// so a cache keeps it only when its owner says so.
constexpr int32_t HTTP_TXN_NOT_STORABLE = 0x100000;

// Receiving states.
constexpr int32_t HTTP_STATE_FIRST_BYTE = 14;
constexpr int32_t HTTP_STATE_INTERIM = 15;
constexpr int32_t HTTP_STATE_HEADER_BLOCK = 16;
constexpr int32_t HTTP_STATE_PARSE_HEADERS = 17;
constexpr int32_t HTTP_STATE_BODY = 18;
constexpr int32_t HTTP_STATE_BODY_DONE = 19;
constexpr int32_t HTTP_STATE_DONE = 20;

constexpr int32_t HTTP_CONN_BUFFER_SIZE = 2048;

// One step of receiving (states 14 to 19): -2 to be called again (count bytes delivered), 0 the
// response is read, or an error.
int32_t Http_StepReceive(HttpTransaction* txn, uint8_t* buffer, int32_t size, int32_t* count);
int32_t Http_ReadBody(HttpTransaction* txn, uint8_t* buffer, int32_t size, int32_t* count);
int32_t Http_ReadHeaderBlock(HttpTransaction* txn);
int32_t Http_ParseResponseHeaders(HttpTransaction* txn);
int32_t Http_SkipInterimResponse(HttpTransaction* txn);
int32_t Http_IsHttp1StatusLine(const char* text, int32_t length);
// Frees what the response holds and returns its fields to unknown.
void Http_ClearResponse(HttpTransaction* txn);

// The client's defaults, its resolver, cookie jar and credential store; 0 or the resolver's error.
int32_t Http_InitClient(HttpClient* client);
// Callers elsewhere know this as Http_FreeClient.
void Http_DestroyClient(HttpClient* client);
// Sets the proxy (an empty or missing host turns it off) and the no-proxy list; the proxy address is
// looked up again. 1, or 0 when a port is below 1 or memory runs out.
int32_t Http_SetProxy(HttpClient* client, const char* host, int32_t hostLength, int32_t port, int32_t securePort,
                      const char* noProxy, int32_t noProxyLength);

// Fills a transaction's fields with their starting values (for a record the caller owns).
void Http_InitTransaction(HttpTransaction* txn, HttpClient* client);
// Frees what the transaction holds and returns it to state 1 (its slot must be released first).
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

extern const HttpConnIo HTTP_SLOT_IO;

// Transaction flags of the client.
constexpr int32_t HTTP_TXN_PIPELINE = 0x1;
constexpr int32_t HTTP_TXN_FORM_BODY = 0x2;
constexpr int32_t HTTP_TXN_HEADERS_BUILT = 0x8;
constexpr int32_t HTTP_TXN_TEXT_PLAIN = 0x2000;
constexpr int32_t HTTP_TXN_HOLD_TLS = 0x20000;

constexpr int32_t HTTP_METHOD_GET = 1;
constexpr int32_t HTTP_METHOD_HEAD = 2;
constexpr int32_t HTTP_METHOD_POST = 3;
constexpr int32_t HTTP_METHOD_CONNECT = 7;

HttpTransaction* Http_NewTransaction(HttpClient* client);
int32_t Http_BuildRequestHeaders(HttpTransaction* txn, int32_t method, Atom url, const char* callerText,
                                 int32_t callerLength, int32_t version, int32_t cacheDirective,
                                 int32_t mayPipeline, uint32_t tlsOptions);
// Callers elsewhere know this as Http_AddRequestHeader.
int32_t Http_SetHeader(HttpTransaction* txn, int32_t headerId, const char* value, int32_t length);
int32_t Http_SetPostBody(HttpTransaction* txn, PostBody* body);
int32_t Http_Send(HttpTransaction* txn, int32_t* delay);
int32_t Http_Receive(HttpTransaction* txn, uint8_t* buffer, int32_t size, int32_t* count, int32_t* delay);
int32_t Http_CheckTimeout(HttpTransaction* txn, int32_t* delay);
// The exchange's own clocks (its deadline and the interim answers' time): the owner's pause and
// resume (through Http_PauseTimeout and Http_ResumeTimeout), and the first interim answer's start.
void Http_PauseExchangeClocks(HttpTransaction* txn);
void Http_ResumeExchangeClocks(HttpTransaction* txn);
void Http_NoteInterimAnswer(HttpTransaction* txn);
// Callers elsewhere know this as Http_FreeTransaction.
void Http_CloseTransaction(HttpTransaction* txn);
void Http_ReleaseSlot(HttpTransaction* txn);
int32_t Http_GetStatusCode(const HttpTransaction* txn);
MemHandle Http_GetHeaderText(const HttpTransaction* txn);
int32_t Http_GetResponseHeaderLength(const HttpTransaction* txn);
inline int32_t Http_GetResponseHeaders(const HttpTransaction* txn) { return Http_GetResponseHeaderLength(txn); }
// Sets (set non-zero) or clears flag bits: of a transaction, and of a load entry, whose flags the
// browser core changes the same way.
void Http_SetTxnFlags(HttpTransaction* txn, int32_t bits, int32_t set);
struct LoadEntry;
void Http_SetEntryFlags(LoadEntry* entry, uint32_t bits, int32_t set);
void Http_CloseIdleConnections(HttpClient* client);

// ---- The client's settings and the calls of its owner ------------------------------------------
void Http_SetEventCallback(HttpClient* client, HttpEventCallback callback, void* context);
// Callers elsewhere know this as Http_SetWakeCallback.
int32_t Http_SetWakeHook(HttpClient* client, HttpWakeHook hook, void* context);
// Stores the hook and makes the client the destroyed-connection listener of its SSL context (set
// that context in the connection table first); 1.
// Callers elsewhere know this as Http_SetClosedCallback.
int32_t Http_SetTlsClosedHook(HttpClient* client, HttpTlsClosedHook hook, void* context);
// The SSL context's destroyed-connection callback; the argument is the client.
void Http_OnTlsClosed(SslConnection* connection, void* argument, SslContext* context);
// The transaction whose request slot sits on a connection that holds that SSL connection, or none.
HttpTransaction* Http_FindTlsUser(HttpClient* client, const SslConnection* connection);
// Probes idle kept connections; the delay in ms until the next keep-alive expiry, 0x7fffffff none.
int32_t Http_PollConnections(HttpClient* client);
// The proxy host (a new reference), both ports and a copy of the no-proxy list; 1, or 0 when memory
// runs out (outputs cleared).
int32_t Http_GetProxy(HttpClient* client, Atom* outHost, int32_t* outPort, int32_t* outSecurePort,
                      MemHandle* outNoProxy);
// "http://" host ":" port (the secure port when asked): 0, -5 no proxy host, -6 out of memory.
int32_t Http_GetProxyUrl(HttpClient* client, int32_t secure, Atom* out);
// The User-Agent text; none sets the empty text (no User-Agent line). 1, or 0 when memory runs out.
// Callers elsewhere know this as Http_SetUserAgent.
int32_t Http_SetIdentification(HttpClient* client, Atom identification);
void Http_SetOptionNop(HttpClient* client, int32_t value);
// Sets (on non-zero) or clears setting bits of the client's flags (HTTP_CLIENT_SETTING_BITS; other
// bits stay). Switching the proxy on or off makes routing look its address up again.
void Http_SetClientFlags(HttpClient* client, int32_t bits, int32_t on);
// The ports used when a URL names none; a port outside 1-65535 leaves that one as it was.
void Http_SetDefaultPorts(HttpClient* client, int32_t httpPort, int32_t httpsPort);
// The connect, receive and response time-outs in ms; each transaction takes them when it is reset.
void Http_SetTimeouts(HttpClient* client, int32_t connect, int32_t receive, int32_t response);
// The longest request line, request header block and request body (-1 none), and the longest response
// header block with its trailers (0 or below: HTTP_DEFAULT_RESPONSE_HEADER_LIMIT; never none).
void Http_SetLimits(HttpClient* client, int32_t requestLine, int32_t headerBlock, int32_t body,
                    int32_t responseHeaders);
// The most interim (1xx other than 101) answers one transaction skips (-1 none; more gives -174);
// whatever their count, they may not hold the final answer back past the response time-out (-188).
void Http_SetInterimLimit(HttpClient* client, int32_t limit);
// The decoded-size bound of content decoding: a body stops with -178 once its decoded size passes
// both ratio times its encoded size and the floor in bytes (ratio 0 or below: no bound).
void Http_SetDecodeLimit(HttpClient* client, int32_t ratio, int64_t floor);
// The connection layer: how many connections it may use (kept within its four records), the cap on
// a server's keep-alive time-out (-1 none) and the pipeline depth.
void Http_SetConnectionLimits(HttpClient* client, int32_t count, int32_t keepTimeoutCap, int32_t pipelineDepth);
// Sets or clears the connection layer's setting bit (HTTP_CONN_SETTING_BIT; other bits stay).
void Http_SetConnectionFlags(HttpClient* client, int32_t bits, int32_t on);

// Cookies.
void Http_SetCookieMode(HttpClient* client, int32_t mode, CookieCallback callback, void* context);
void Http_SetCookieStoreLimit(HttpClient* client, int32_t byteLimit);
// The jar's limits: most cookies, most cookies of one domain, largest name and value of one cookie.
void Http_SetCookieLimits(HttpClient* client, int32_t cookieLimit, int32_t domainLimit, int32_t sizeLimit);
// Callers elsewhere know this as Http_SetCookieFromText.
int32_t Http_SetCookie(HttpClient* client, Atom url, const char* text, int32_t length);
// The Cookie header value for an http or https URL as a new string handle, or none.
MemHandle Http_GetCookieHeader(HttpClient* client, Atom url, int32_t secureAllowed);

// Credentials.
// Host (a new reference), port (explicit or the scheme's) and the directory: the path up to and
// including its last "/" as an offset and length in the URL text (empty when the path has none).
// 1, or 0 without a host or memory.
int32_t Http_SplitUrlForAuth(HttpClient* client, Atom url, Atom* outHost, int32_t* outPort, int32_t* outDirOffset,
                             int32_t* outDirLength);
// Stores credentials for an origin server (host, port and directory from the URL) or a proxy (host
// and port): 1, or 0 when something is missing or memory runs out.
// Callers elsewhere know this as Http_AddCredentials.
int32_t Http_SetCredentials(HttpClient* client, int32_t scheme, int32_t proxy, const char* challenge,
                            int32_t challengeLength, const char* realm, int32_t realmLength, MemHandle user,
                            MemHandle password, Atom url, Atom proxyHost, int32_t proxyPort, int32_t callerFlags);
// Stores a credentials record for the URL (a proxy's: its address URL), then the record's next nonce
// and nonce count; 0, or -6 when it cannot be stored.
// Callers elsewhere know this as Http_StoreUrlCredentials.
int32_t Http_SetChallenge(HttpClient* client, int32_t proxy, Atom url, int32_t scheme, const AuthCredentials* record);
// Copies of user name and password (string handles) and the caller flags 2 and 4 of the named realm
// of the server or proxy: 1, else 0 with the outputs cleared.
// Callers elsewhere know this as Http_FindCredentials.
int32_t Http_GetCredentials(HttpClient* client, Atom url, int32_t proxy, Atom proxyHost, int32_t proxyPort,
                            const char* realm, int32_t realmLength, MemHandle* outUser, MemHandle* outPassword,
                            int32_t* outFlag2, int32_t* outFlag4);
// Invalidates the usable realm that covers the URL; 0, or -6.
// Callers elsewhere know this as Http_ForgetUrlCredentials.
int32_t Http_ForgetCredentials(HttpClient* client, Atom url);
// The usable realm covering the URL's directory (a proxy's realm, or the named realm) and its path
// entry, or none.
AuthRealm* Http_FindCredential(HttpClient* client, int32_t proxy, Atom url, Atom proxyHost, int32_t proxyPort,
                               const char* realm, int32_t realmLength, AuthPath** outPath);

// ---- Transactions --------------------------------------------------------------------------------
// Http_SetHeader with the value in a string handle; 1 when the handle is none.
// Callers elsewhere know this as Http_AddRequestHeaderText.
int32_t Http_SetHeaderText(HttpTransaction* txn, int32_t headerId, MemHandle value);
int32_t Http_GetState(const HttpTransaction* txn);
int32_t Http_HeadersComplete(const HttpTransaction* txn);
// Locates the value of a standard header in the response header text from the offset on: 1 with
// its position and length, 0 when absent, masked or before the headers are complete.
int32_t Http_FindResponseHeader(const HttpTransaction* txn, int32_t headerId, int32_t startOffset,
                                int32_t* outPosition, int32_t* outLength);
// Total (header block and body) and bytes sent.
// Callers elsewhere know this as Http_GetProgress.
void Http_GetSendProgress(const HttpTransaction* txn, int32_t* outTotal, int32_t* outSent);
// Callers elsewhere know this as Http_GetTransferCounts.
void Http_GetBodyProgress(const HttpTransaction* txn, int32_t* outContentLength, int32_t* outDelivered);
int32_t Http_GetRemainingLength(const HttpTransaction* txn);
int32_t Http_GetReceivedLength(const HttpTransaction* txn);
// The reason behind the client's most recent TLS failure (-189 to -191): the SSL layer's result
// (SSL_ERR_*) and the certificate problem bits (CERT_RESULT_*) the session had found; 0 when no TLS
// failure has happened.
int32_t Http_GetTlsFailure(const HttpClient* client, uint32_t* outProblems);
// A copy of the server's certificate list (Cert_DestroyList) when the connection runs TLS, else none.
MemHandle Http_GetPeerCertificates(HttpTransaction* txn);
void Http_PauseTimeout(HttpTransaction* txn);
void Http_ResumeTimeout(HttpTransaction* txn);
