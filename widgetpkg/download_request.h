// One HTTP or HTTPS GET of a widget download, on a network stack of its own (a DownloadContext): URL
// and MIME registries, an SSL context whose trusted roots are the certificate files of the data
// root, the browser's fetch glue (with its HTTP client, given the caller's proxy, time-outs and
// identification, and its disk cache) and file loader, installed through download_transport.h, and a
// load manager with http: and https: on the glue and file: on the file loader. The request is one
// load of that manager: it follows at most five redirects and only to http: and https:, answers
// every authentication challenge with an empty user name and password from inside the glue's hook,
// and puts certificate problems to its ask callback as a question naming their kind and bits. It
// reports to its owner (the download session) through five events.
//
// A question may be answered from inside the ask callback (a modal message box) or later; an
// answer given before the TLS layer waits for it is held and delivered at the next step.
// A serialised TLS session given with the parameters seeds the request's session cache; its bytes
// are read in place, never copied beyond the cache's own record, and the parsed secret is wiped.
// UI thread only; the owner steps the request from its loop.
#pragma once

#include <cstdint>

struct DownloadContext;
struct LoadManager;
struct DownloadRequest;
struct SslConnection;

// The caller's parameter block. The words the request does not read are passed through.
struct DownloadParams {
  const char* proxyHost;  // length 0: no proxy
  int32_t proxyHostLength;
  int32_t proxyPort;        // for http
  int32_t proxySecurePort;  // for https
  intptr_t passedA[4];
  const char* firstAddress;  // an IP address literal, or none
  int32_t firstAddressLength;
  const char* secondAddress;
  int32_t secondAddressLength;
  int32_t connectTimeout;  // milliseconds
  int32_t receiveTimeout;
  int32_t responseTimeout;
  const char* identification;  // User-Agent, used when the length is above 0
  int32_t identificationLength;
  const char* url;  // the address to fetch (the session puts the phase's address here)
  int32_t urlLength;
  const uint8_t* tlsSession;  // a serialised TLS session (see Wdl_ParseTlsSession), or none
  int32_t tlsSessionLength;
  intptr_t passedB[12];
  // Called when the request's stack is made: non-zero to go on. The destroy hook runs at teardown.
  int32_t (*createHook)(DownloadContext* context, void* hookContext);
  void (*destroyHook)(DownloadContext* context, void* hookContext);
  void* hookContext;
};

// Request states.
enum : int32_t {
  WDL_REQ_NOT_OPENED = 0,
  WDL_REQ_RUNNING = 1,
  WDL_REQ_HEADERS = 2,
  WDL_REQ_BODY_DONE = 3,
  WDL_REQ_FINISHED = 4,
  WDL_REQ_ASKING = 5,
};

// Events to the owner: (context, kind, value).
enum : int32_t {
  WDL_EVENT_HEADERS = 0,   // value: the HTTP status
  WDL_EVENT_COMPLETE = 1,  // the body is whole
  WDL_EVENT_ENDED_EARLY = 2,
  WDL_EVENT_ENDED = 3,     // ended after the body was complete
  WDL_EVENT_FAILED = 4,    // value: -1, -3 (authentication), -5 (a refused certificate), -6, -9
};
typedef void (*WdlEventFn)(void* context, int32_t kind, int32_t value);

// Question kinds.
enum : int32_t {
  WDL_ASK_CLIENT_CERT = 0,
  WDL_ASK_CERT_EXPIRED = 3,      // 0x4
  WDL_ASK_CERT_NOT_YET = 4,      // 0x8
  WDL_ASK_CERT_UNTRUSTED = 5,    // 0x1: issued by no trusted root
  WDL_ASK_CERT_HOST = 6,         // 0x2: the host name does not match
  WDL_ASK_CERT_INVALID = 10,     // damaged, badly signed or otherwise unusable (never accepted)
  WDL_ASK_CERT_SIGNATURE = 11,  // 0x8000000: its signature does not verify (never accepted)
  WDL_ASK_CERT_WEAK = 12,
};

// What the request asks: the kind and the chain check's problem bits, for the host to name.
struct DownloadQuestion {
  int32_t kind;
  uint32_t problems;
  SslConnection* connection;
};
// Non-zero when the question was put (the answer comes through Wdl_ResumeQuestion, perhaps at
// once); 0 when no one can be asked, which refuses the certificate.
typedef int32_t (*WdlAskFn)(void* context, const DownloadQuestion* question);

// The problem bits' question kind: the first match of damaged/badly signed (0x30000), revoked
// (0x8000000), weak (0x10000000), any other bit from 0x100 up, untrusted (0x1), host (0x2),
// not yet valid (0x8), expired (0x4); anything else counts as damaged.
int32_t Wdl_QuestionKind(uint32_t problems);

// A request with its stack, or none (out of memory, no transport installed, or a refusal of the
// create hook or of the trusted roots). The hooks are the parameter block's three hook words; block
// may be null.
DownloadRequest* Wdl_NewRequest(const DownloadParams* hooks);
void Wdl_FreeRequest(DownloadRequest* request);
void Wdl_SetRequestEvents(DownloadRequest* request, WdlEventFn callback, void* context);
void Wdl_SetRequestAsk(DownloadRequest* request, WdlAskFn callback, void* context);
// The URL (which must begin with "http://" or "https://", any case; else -8) is copied; then the
// proxy, the address literals (-1 when they do not parse) and the TLS session are applied and the
// three time-outs set.
int32_t Wdl_ConfigureRequest(DownloadRequest* request, const DownloadParams* block);
// The parameter block's proxy (with its two ports), address literals and TLS session: 0, or -1
// when the proxy cannot be set, an address is no IP literal or the session cannot be kept.
int32_t Wdl_ApplyParams(DownloadRequest* request, const DownloadParams* block);
// Replaces the client's identification: 0, or -1.
int32_t Wdl_SetIdentification(DownloadRequest* request, const char* text, int32_t length);
// One step: -2 while running (with the delay in milliseconds before the next step is due, 0x7fffffff
// when waiting only on sockets or the user), 0 once complete (delay -1), -36 when already finished.
int32_t Wdl_StepRequest(DownloadRequest* request, int32_t* delay);
int32_t Wdl_GetRequestState(const DownloadRequest* request);
// The request's network stack.
DownloadContext* Wdl_RequestContext(DownloadRequest* request);
// The stack's load manager (http:, https: and file:), for other loads over the same stack, and one
// step of the stack: the delay before the next step is due.
LoadManager* Wdl_ContextLoadManager(DownloadContext* context);
int32_t Wdl_StepNetwork(DownloadContext* context);

// Response readers.
int32_t Wdl_GetStatus(const DownloadRequest* request);
// The Content-Type value's length (0 without the header), copied up to the capacity.
int32_t Wdl_GetContentType(const DownloadRequest* request, char* buffer, int32_t capacity);
// -1 unless headers or body are being received; the expected length is -1 when not announced.
int32_t Wdl_GetExpectedLength(const DownloadRequest* request);
int32_t Wdl_GetReceivedLength(const DownloadRequest* request);
// The number of unread body bytes, copied up to the capacity when a buffer is given and then counted
// as read; -1 before the body is complete.
int32_t Wdl_ReadBody(DownloadRequest* request, uint8_t* buffer, int32_t capacity);
// The status of the last redirect followed (0 when none).
int32_t Wdl_GetRedirectStatus(const DownloadRequest* request);
// The final address after redirects: its length, copied up to the capacity.
int32_t Wdl_GetFinalUrl(const DownloadRequest* request, char* buffer, int32_t capacity);
// The answer to the pending question: marks the request running and delivers it (held until the TLS
// layer waits for it when given from inside the ask callback). -36 without a pending question.
int32_t Wdl_ResumeQuestion(DownloadRequest* request, int32_t answer);

// The serialised TLS session, numbers little-endian: host name length n, host, port, version
// major, minor, 32 bytes of session id, its length, cipher suite row, peer chain length m, the
// chain, accepted problems, 56 bytes of secret: 120 + n + m bytes. 0 when it was put into the
// context's session cache; -8 when its lengths run past the given length or a field is out of range
// (nothing is seeded); -6.
int32_t Wdl_SeedTlsSession(DownloadContext* context, const uint8_t* bytes, int32_t length);
constexpr int32_t WDL_TLS_SESSION_FIXED = 120;
