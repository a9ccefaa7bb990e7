// The widget download's HTTP request over its own SSL context and HTTP client.
#include "widgetpkg/download_request.h"

#include <climits>
#include <cstring>

#include "foundation/containers/tree.h"
#include "foundation/heap/arena_heap.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_cert.h"
#include "foundation/port/port_ticks.h"
#include "foundation/text/atom.h"
#include "net/auth.h"
#include "net/http_client.h"
#include "net/http_errors.h"
#include "security/cert_list.h"
#include "security/ssl_connection.h"
#include "security/ssl_context.h"
#include "security/ssl_handshake.h"
#include "security/ssl_session.h"
#include "security/x509_store.h"
#include "urlmime/proto_text.h"
#include "urlmime/url.h"
#include "urlmime/url_scheme.h"

struct DownloadContext {
  int32_t kind;  // 2: a download's stack
  Tree schemeTree;
  SchemeRegistry schemes;
  SslContext ssl;
  HttpClient client;
  int32_t sslReady;
  int32_t clientReady;
  int32_t schemesReady;
  int32_t sessionSeeded;  // a TLS session was put into the cache
  // The trusted roots' files: the root list's borrowing slot refers to their bytes until teardown.
  ExtraCertFile* rootFiles;
  int32_t rootFileCount;
  int32_t (*createHook)(DownloadContext* context, void* hookContext);
  void (*destroyHook)(DownloadContext* context, void* hookContext);
  void* hookContext;
};

namespace {

constexpr int32_t kRedirectLimit = 5;
// Challenges answered for one request: empty credentials that a server keeps refusing end there,
// its refusal being the answer.
constexpr int32_t kAuthLimit = 5;
constexpr int32_t kIdle = 0x7fffffff;
constexpr int32_t kChunk = 16384;

// Load codes, as the load reports its progress to the status translation.
constexpr int32_t kLoadHeaders = 3;  // the value is the HTTP status
constexpr int32_t kLoadBodyDone = 4;
constexpr int32_t kLoadEnded = 5;

// Entry errors that decide how an ended load is reported (the client's own codes besides these).
constexpr int32_t kErrRedirectRefused = -179;  // redirects are not followed
constexpr int32_t kErrRedirectScheme = -180;   // a redirect to neither http: nor https:
constexpr int32_t kErrNoChallenge = -184;      // no authentication challenge of a scheme the client speaks
constexpr int32_t kErrRedirectLimit = -598;    // the redirect limit was reached

// The HTTP client's transaction state from which a connection is a TLS one, and its closed report.
constexpr int32_t kTxnStateTls = 10;
constexpr int32_t kTxnClosed = 21;

void Wdl_OnHttpEvent(HttpTransaction* txn, Atom url, int32_t code, void* context);

// Request flags.
constexpr uint32_t kFollowRedirects = 0x2;
constexpr uint32_t kHttpOnlyRedirects = 0x8;
constexpr uint32_t kUserRefused = 0x10000;
constexpr uint32_t kAuthAnswered = 0x20000;

// The wrapper's own phase of the exchange.
enum : int32_t { kSending = 0, kReceiving = 1, kDone = 2 };

}  // namespace

struct DownloadRequest {
  DownloadContext* context;
  int32_t state;
  uint32_t flags;
  char* url;  // fixed block, NUL-terminated
  int32_t urlLength;
  Atom current;  // the address being fetched (after redirects)
  HttpTransaction* txn;
  int32_t exchange;
  int32_t redirects;
  int32_t redirectStatus;
  int32_t status;  // given with the headers event
  char* contentType;  // fixed block, or null
  int32_t contentTypeLength;
  int32_t expected;
  uint8_t* body;  // fixed block
  int32_t bodyLength;
  int32_t bodyCapacity;
  int32_t bodyRead;
  int32_t headersReported;
  int32_t lastCode;     // the last load code remembered (0 none)
  int32_t authAnswers;  // challenges answered so far
  int32_t txnState;     // the client's last reported state of the current exchange
  int32_t entryError;   // why the exchange ended (0 none)
  WdlEventFn events;
  void* eventContext;
  WdlAskFn ask;
  void* askContext;
  // The pending question, and an answer given before the TLS layer waits for it.
  int32_t questionPending;
  DownloadQuestion question;
  int32_t insideAsk;
  int32_t heldAnswer;  // -1 none, else 0 or 1
};

int32_t Wdl_QuestionKind(uint32_t problems) {
  if (problems & 0x30000u) return WDL_ASK_CERT_INVALID;
  if (problems & 0x8000000u) return WDL_ASK_CERT_SIGNATURE;
  if (problems & 0x10000000u) return WDL_ASK_CERT_WEAK;
  if (problems & ~0xffu) return WDL_ASK_CERT_INVALID;
  if (problems & 0x1u) return WDL_ASK_CERT_UNTRUSTED;
  if (problems & 0x2u) return WDL_ASK_CERT_HOST;
  if (problems & 0x8u) return WDL_ASK_CERT_NOT_YET;
  if (problems & 0x4u) return WDL_ASK_CERT_EXPIRED;
  return WDL_ASK_CERT_INVALID;
}

namespace {

bool StartsWithNoCase(const char* text, int32_t length, const char* prefix) {
  const int32_t n = static_cast<int32_t>(strlen(prefix));
  if (length < n) return false;
  for (int32_t i = 0; i < n; i++) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

void Report(DownloadRequest* r, int32_t kind, int32_t value) {
  if (r->events != nullptr) r->events(r->eventContext, kind, value);
}

// The answer to the pending question reaches the TLS layer. A certificate problem: damage is
// refused whatever was said, and a refusal by the user marks the request so that its TLS failure
// reads as refused. A client certificate: none is sent whatever was said (the download has no key
// of its own).
void Wdl_AnswerCertQuestion(DownloadRequest* r, int32_t answer) {
  SslConnection* connection = r->question.connection;
  const uint32_t problems = r->question.problems;
  const int32_t kind = r->question.kind;
  r->questionPending = 0;
  r->question = {};
  if (connection == nullptr) return;
  if (kind == WDL_ASK_CLIENT_CERT) {
    Ssl_AnswerClientCert(connection, -1);
    return;
  }
  const int32_t accept = answer != 0 && (problems & ~0xffu) == 0;
  if (answer == 0) r->flags |= kUserRefused;
  Ssl_AnswerCertWarning(connection, problems, accept);
}

// Puts the question to the ask callback: 1 when it was put (the answer comes later, or was given
// inside the callback and is held), 0 when no one could be asked.
int32_t Wdl_AskQuestion(DownloadRequest* r, const DownloadQuestion& question) {
  if (r->ask == nullptr) return 0;
  r->question = question;
  r->questionPending = 1;
  r->heldAnswer = -1;
  r->state = WDL_REQ_ASKING;
  r->insideAsk = 1;
  const int32_t put = r->ask(r->askContext, &r->question);
  r->insideAsk = 0;
  if (!put) {
    r->questionPending = 0;
    r->question = {};
    r->state = WDL_REQ_RUNNING;
    return 0;
  }
  return 1;
}

// A certificate problem becomes a question of its kind; asked, the TLS layer waits for the answer
// (1); with no one to ask the handshake fails (0).
int32_t Wdl_OnCertWarning(SslConnection* connection, uint32_t problems, MemHandle, void* argument) {
  auto* r = static_cast<DownloadRequest*>(argument);
  if (r == nullptr) return 0;
  return Wdl_AskQuestion(r, {Wdl_QuestionKind(problems), problems, connection});
}

// A server's request for a client certificate is put to the user; with no one to ask, none is sent
// at once.
int32_t Wdl_OnClientCert(SslConnection* connection, MemHandle, void* argument) {
  auto* r = static_cast<DownloadRequest*>(argument);
  if (r == nullptr || !Wdl_AskQuestion(r, {WDL_ASK_CLIENT_CERT, 0, connection})) Ssl_AnswerClientCert(connection, -1);
  return 1;
}

int32_t DeclineSigning(SslConnection*, const uint8_t*, int32_t, const uint8_t*, int32_t, void*) { return 0; }

// Every certificate file of the data root's certificate folder becomes a trusted root, in index order.
int32_t LoadRootCerts(DownloadContext* c) {
  MemHandle list = nullptr;
  if (Ssl_GetRootCertList(&c->ssl, &list) != 0 || list == nullptr) return -1;
  const int32_t count = Port_LoadExtraCert(nullptr, 0);
  int32_t rc = 0;
  if (count > 0) {
    c->rootFiles = static_cast<ExtraCertFile*>(Mem_AllocZeroed(count * static_cast<int32_t>(sizeof(ExtraCertFile))));
    if (c->rootFiles == nullptr) rc = -6;
  }
  for (int32_t i = 0; i < count && rc == 0; i++) {
    ExtraCertFile& file = c->rootFiles[i];
    if (Port_LoadExtraCert(&file, i) != 0) {
      rc = -1;
      break;
    }
    c->rootFileCount = i + 1;
    const X509ObjectSpec spec = {
        .slot = file.code1 == 0 || file.code1 == 1 ? file.code1 : -1,
        .type = file.code2 >= 0 && file.code2 <= 4 ? file.code2 : -1,
        .trustFlags = 7,
        .label = file.name,
        .der = file.bytes,
        .derLength = file.length,
        .privateKey = nullptr,
        .privateKeyLength = 0,
    };
    const int32_t added = Cert_AddTrusted(list, &spec, 1);
    if (added < 0) rc = added;
  }
  Ssl_ReleaseRootCertList(&c->ssl, list);
  return rc;
}

void FreeContext(DownloadContext* c) {
  if (c == nullptr) return;
  if (c->destroyHook != nullptr) c->destroyHook(c, c->hookContext);
  if (c->clientReady) {
    Http_CloseIdleConnections(&c->client);
    Http_DestroyClient(&c->client);
  }
  if (c->sslReady) Ssl_DestroyContext(&c->ssl);
  if (c->schemesReady) Arena_Destroy(&c->schemeTree);
  for (int32_t i = 0; i < c->rootFileCount; i++) Port_FreeExtraCert(&c->rootFiles[i]);
  Mem_Free(c->rootFiles);
  Mem_Free(c);
}

DownloadContext* NewContext(const DownloadParams* hooks, DownloadRequest* r) {
  auto* c = static_cast<DownloadContext*>(Mem_AllocZeroed(sizeof(DownloadContext)));
  if (c == nullptr) return nullptr;
  c->kind = 2;
  if (!Tree_Init(&c->schemeTree)) {
    Mem_Free(c);
    return nullptr;
  }
  c->schemesReady = 1;
  bool ok = Url_InitSchemes(&c->schemes, &c->schemeTree) != 0;
  if (ok) {
    c->schemes.httpPort = 80;
    c->schemes.httpsPort = 443;
    ok = Ssl_InitContext(&c->ssl, Port_GetTicks()) != 0;
    c->sslReady = ok ? 1 : 0;
  }
  if (ok) {
    c->ssl.callbacks.certWarning = Wdl_OnCertWarning;
    c->ssl.callbacks.clientCert = Wdl_OnClientCert;
    c->ssl.callbacks.signKey = DeclineSigning;
    c->ssl.callbackArguments[SSL_CB_CERT_WARNING] = r;
    c->ssl.callbackArguments[SSL_CB_CLIENT_CERT] = r;
    ok = Http_InitClient(&c->client) != 0;
    c->clientReady = ok ? 1 : 0;
  }
  if (ok) {
    c->client.connections.sockets.ssl = &c->ssl;
    Http_SetEventCallback(&c->client, Wdl_OnHttpEvent, r);
    Http_SetClientFlags(&c->client, HTTP_CLIENT_PROXY_VERSION, 1);
    Http_SetClientFlags(&c->client, HTTP_CLIENT_PROXY_CONNECTION, 0);
    Http_SetDefaultPorts(&c->client, 80, 443);
    ok = LoadRootCerts(c) == 0;
  }
  if (ok && hooks != nullptr) {
    c->createHook = hooks->createHook;
    c->hookContext = hooks->hookContext;
    if (c->createHook != nullptr && !c->createHook(c, c->hookContext)) ok = false;
    // The destroy hook pairs with a create hook that agreed.
    if (ok) c->destroyHook = hooks->destroyHook;
  }
  if (!ok) {
    FreeContext(c);
    return nullptr;
  }
  return c;
}

uint32_t ReadLe(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void CloseExchange(DownloadRequest* r) {
  if (r->txn != nullptr) Http_CloseTransaction(r->txn);
  r->txn = nullptr;
}

// Begins the GET of r->current.
int32_t OpenExchange(DownloadRequest* r) {
  CloseExchange(r);
  r->txn = Http_NewTransaction(&r->context->client);
  r->txnState = 0;
  if (r->txn == nullptr) return -6;
  const int32_t rc = Http_BuildRequestHeaders(r->txn, HTTP_METHOD_GET, r->current, "", 0, 2, 0, 0, 7);
  if (rc != 0) {
    CloseExchange(r);
    return rc < 0 ? rc : -1;
  }
  r->exchange = kSending;
  return 0;
}

// A standard response header's value (position and length in the header text), or false.
bool FindHeader(HttpTransaction* txn, const char* name, int32_t* position, int32_t* length) {
  const StdHeaderRow* row = Mime_FindStdHeader(name, static_cast<int32_t>(strlen(name)));
  return row != nullptr && Http_FindResponseHeader(txn, row->row.id, 0, position, length) != 0;
}

bool IsRedirect(int32_t status) { return status == 301 || status == 302 || status == 303 || status == 307; }

// The status translation: a load code and its value become the owner's event.
void Wdl_OnLoadStatus(DownloadRequest* r, int32_t code, int32_t value) {
  switch (code) {
    case 1:
    case 2:
      return;
    case kLoadHeaders:
      r->state = WDL_REQ_HEADERS;
      r->lastCode = code;
      Report(r, WDL_EVENT_HEADERS, value);
      return;
    case kLoadBodyDone:
      r->state = WDL_REQ_BODY_DONE;
      r->lastCode = code;
      Report(r, WDL_EVENT_COMPLETE, 0);
      return;
    case kLoadEnded: {
      const int32_t last = r->lastCode;
      r->lastCode = code;
      Report(r, r->state == WDL_REQ_BODY_DONE || last != 0 ? WDL_EVENT_ENDED : WDL_EVENT_ENDED_EARLY, 0);
      return;
    }
    default:
      r->lastCode = code;
      Report(r, WDL_EVENT_FAILED, code);
      return;
  }
}

// Every load code passes here. An ended load (code 5) takes its final code from why it ended; a
// load without a challenge the client can answer fails as an authentication failure.
void Wdl_ReportLoad(DownloadRequest* r, int32_t code) {
  const int32_t error = r->entryError;
  if (code != kLoadEnded) {
    Wdl_OnLoadStatus(r, error == kErrNoChallenge ? -3 : code, code == kLoadHeaders ? r->status : 0);
    return;
  }
  // A time-out or a lost network on an https load that had begun its handshake counts as a TLS
  // failure.
  const bool tls = r->current != nullptr &&
                   StartsWithNoCase(Atom_Text(r->current), Atom_Length(r->current), "https:") &&
                   r->txnState >= kTxnStateTls;
  int32_t final = -1;
  switch (error) {
    case 0:
    case kErrRedirectRefused:
    case kErrRedirectScheme:
    case kErrRedirectLimit:
      final = kLoadEnded;
      break;
    case kErrNoChallenge:
      final = -3;
      break;
    case HTTP_ERR_RECEIVE_TIMEOUT:
    case HTTP_ERR_NETWORK_DOWN:
      final = tls ? -6 : -1;
      break;
    case HTTP_ERR_RESPONSE_TIMEOUT:
      final = tls ? -6 : -9;
      break;
    case HTTP_ERR_TLS_WRITE:
    case HTTP_ERR_TLS_READ:
    case HTTP_ERR_TLS:
    case HTTP_ERR_TUNNEL_REPLY:
    case HTTP_ERR_TLS_VERSION:
      final = (r->flags & kUserRefused) ? -5 : -6;
      break;
    case -6:
      final = -6;
      break;
    default:
      final = -1;
      break;
  }
  Wdl_OnLoadStatus(r, final, 0);
}

// The client's reports of the current exchange: its state tells whether a time-out is a TLS one.
void Wdl_OnHttpEvent(HttpTransaction* txn, Atom, int32_t code, void* context) {
  auto* r = static_cast<DownloadRequest*>(context);
  if (r == nullptr || txn != r->txn || code <= 0 || code >= kTxnClosed) return;
  r->txnState = code;
}

// The exchange ended for the entry error: reported with its final code, and the request is done.
void Fail(DownloadRequest* r, int32_t error) {
  r->entryError = error;
  Wdl_ReportLoad(r, kLoadEnded);
  CloseExchange(r);
  r->exchange = kDone;
  r->state = WDL_REQ_FINISHED;
}

// Decides on a redirect answer: 1 when a new exchange was opened, 0 when the 3xx answer is the result.
int32_t TryRedirect(DownloadRequest* r, int32_t status) {
  int32_t position = 0, length = 0;
  if (!(r->flags & kFollowRedirects) || !FindHeader(r->txn, "Location:", &position, &length) || length == 0) return 0;
  const char* text = static_cast<const char*>(Http_GetHeaderText(r->txn)->block) + position;
  Atom next = nullptr;
  if (Url_ResolveAscii(r->current, text, length, &r->context->schemes, &next, nullptr) != 0 || next == nullptr) return 0;
  const char* resolved = Atom_Text(next);
  const int32_t resolvedLength = Atom_Length(next);
  const bool web = StartsWithNoCase(resolved, resolvedLength, "http:") || StartsWithNoCase(resolved, resolvedLength, "https:");
  if (((r->flags & kHttpOnlyRedirects) && !web) || r->redirects >= kRedirectLimit) {
    Atom_Release(next);
    return 0;
  }
  r->redirects++;
  r->redirectStatus = status;
  Atom_Release(r->current);
  r->current = next;
  return 1;
}

// Answers an authentication challenge with an empty user name and password, whatever its realm
// (none counts as the empty one): 1 when the request goes again with them, 0 when the answer is
// the result (no challenge header, or the limit reached), -184 when no challenge is of a scheme
// the client speaks, -6.
int32_t Wdl_OnAuthRequest(DownloadRequest* r, int32_t status) {
  const bool proxy = status == 407;
  const char* name = proxy ? "Proxy-Authenticate:" : "WWW-Authenticate:";
  const StdHeaderRow* row = Mime_FindStdHeader(name, static_cast<int32_t>(strlen(name)));
  int32_t position = 0, length = 0;
  if (row == nullptr || Http_FindResponseHeader(r->txn, row->row.id, 0, &position, &length) == 0) return 0;
  if (r->authAnswers >= kAuthLimit) return 0;
  const char* headers = static_cast<const char*>(Http_GetHeaderText(r->txn)->block);
  // The first challenge of a scheme the client speaks, over every header of that name.
  const char* params = nullptr;
  int32_t paramsLength = 0;
  int32_t scheme = -1;
  for (;;) {
    scheme = Auth_ParseChallenge(headers + position, length, &params, &paramsLength);
    if (scheme >= 0) break;
    if (Http_FindResponseHeader(r->txn, row->row.id, position + length, &position, &length) == 0) {
      return kErrNoChallenge;
    }
  }
  const char* realm = "";
  int32_t realmLength = 0;
  if (Auth_GetParam(params, paramsLength, "realm=", &realm, &realmLength) != 1) {
    realm = "";
    realmLength = 0;
  }
  HttpTransaction* t = r->txn;
  const int32_t stored =
      Auth_Store(&r->context->client.auth, proxy ? t->connectHost : t->targetHost, proxy ? t->connectPort : t->targetPort,
                 proxy ? AUTH_SERVER_PROXY : AUTH_SERVER_ORIGIN, scheme, proxy ? nullptr : "/", proxy ? 0 : 1, realm,
                 realmLength, "", 0, "", 0, params, paramsLength, 0, nullptr);
  if (stored != 1) return -6;
  r->authAnswers++;
  r->flags |= kAuthAnswered;
  return 1;
}

int32_t AppendBody(DownloadRequest* r, const uint8_t* bytes, int32_t count) {
  if (count <= 0) return 0;
  if (r->bodyLength > INT32_MAX - count) return -6;
  const int32_t need = r->bodyLength + count;
  if (need > r->bodyCapacity) {
    int32_t capacity = r->bodyCapacity < kChunk ? kChunk : r->bodyCapacity;
    while (capacity < need) capacity = capacity > INT32_MAX / 2 ? need : capacity * 2;
    auto* grown = static_cast<uint8_t*>(Mem_Alloc(capacity));
    if (grown == nullptr) return -6;
    if (r->body != nullptr) {
      memcpy(grown, r->body, static_cast<size_t>(r->bodyLength));
      Mem_Free(r->body);
    }
    r->body = grown;
    r->bodyCapacity = capacity;
  }
  memcpy(r->body + r->bodyLength, bytes, static_cast<size_t>(count));
  r->bodyLength = need;
  return 0;
}

// The headers are in: follow, answer or report them. 1 when a new exchange replaces this one.
int32_t OnHeaders(DownloadRequest* r) {
  const int32_t status = Http_GetStatusCode(r->txn);
  if (IsRedirect(status) && TryRedirect(r, status)) return 1;
  if (status == 401 || status == 407) {
    const int32_t answered = Wdl_OnAuthRequest(r, status);
    if (answered == 1) return 1;
    if (answered < 0) return answered;
  }
  int32_t position = 0, length = 0;
  if (FindHeader(r->txn, "Content-Type:", &position, &length)) {
    r->contentType = static_cast<char*>(Mem_Alloc(length + 1));
    if (r->contentType == nullptr) return -6;
    memcpy(r->contentType, static_cast<const char*>(Http_GetHeaderText(r->txn)->block) + position,
           static_cast<size_t>(length));
    r->contentType[length] = '\0';
    r->contentTypeLength = length;
  }
  int32_t announced = -1, delivered = 0;
  Http_GetBodyProgress(r->txn, &announced, &delivered);
  r->expected = announced;
  r->status = status;
  r->headersReported = 1;
  Wdl_ReportLoad(r, kLoadHeaders);
  return 0;
}

// One call of the client for the current exchange.
int32_t StepExchange(DownloadRequest* r, int32_t* delay) {
  if (r->exchange == kSending) {
    const int32_t s = Http_Send(r->txn, delay);
    if (s == 0) {
      r->exchange = kReceiving;
      *delay = 0;
      return 0;
    }
    if (s != -2 && s != -3) Fail(r, s);
    return 0;
  }
  if (r->exchange != kReceiving) return 0;
  uint8_t buffer[kChunk];
  int32_t count = 0;
  const int32_t s = Http_Receive(r->txn, buffer, kChunk, &count, delay);
  const bool hadHeaders = r->headersReported != 0;
  if (!hadHeaders && Http_HeadersComplete(r->txn)) {
    const int32_t replaced = OnHeaders(r);
    if (replaced < 0) {
      Fail(r, replaced);
      return 0;
    }
    if (replaced == 1) {
      const int32_t opened = OpenExchange(r);
      if (opened != 0) Fail(r, opened == -6 ? -6 : -1);
      *delay = 0;
      return 0;
    }
    // The caller may have stopped the request from inside the event.
    if (r->state == WDL_REQ_FINISHED) return 0;
  }
  if (r->headersReported && count > 0 && AppendBody(r, buffer, count) != 0) {
    Fail(r, -6);
    return 0;
  }
  if (s == 0) {
    CloseExchange(r);
    r->exchange = kDone;
    if (!r->headersReported) {
      Fail(r, -1);
      return 0;
    }
    Wdl_ReportLoad(r, kLoadBodyDone);
    *delay = 0;
    return 0;
  }
  if (s != -2 && s != -3) {
    Fail(r, s);
  } else if (count > 0) {
    *delay = 0;
  }
  return 0;
}

}  // namespace

DownloadRequest* Wdl_NewRequest(const DownloadParams* hooks) {
  auto* r = static_cast<DownloadRequest*>(Mem_AllocZeroed(sizeof(DownloadRequest)));
  if (r == nullptr) return nullptr;
  r->heldAnswer = -1;
  r->expected = -1;
  r->context = NewContext(hooks, r);
  if (r->context == nullptr) {
    Mem_Free(r);
    return nullptr;
  }
  return r;
}

void Wdl_FreeRequest(DownloadRequest* r) {
  if (r == nullptr) return;
  CloseExchange(r);
  FreeContext(r->context);
  if (r->current != nullptr) Atom_Release(r->current);
  Mem_Free(r->url);
  Mem_Free(r->contentType);
  Mem_Free(r->body);
  Mem_Free(r);
}

void Wdl_SetRequestEvents(DownloadRequest* r, WdlEventFn callback, void* context) {
  r->events = callback;
  r->eventContext = context;
}

void Wdl_SetRequestAsk(DownloadRequest* r, WdlAskFn callback, void* context) {
  r->ask = callback;
  r->askContext = context;
}

int32_t Wdl_SeedTlsSession(DownloadContext* c, const uint8_t* bytes, int32_t length) {
  if (c == nullptr || bytes == nullptr || length < WDL_TLS_SESSION_FIXED) return -8;
  const uint32_t n = ReadLe(bytes);
  if (n == 0 || n > static_cast<uint32_t>(length - WDL_TLS_SESSION_FIXED)) return -8;
  const uint8_t* p = bytes + 4 + n;
  const uint32_t m = ReadLe(p + 52);
  if (m > static_cast<uint32_t>(length - WDL_TLS_SESSION_FIXED) - n) return -8;
  SslSessionRecord record = {};
  const int32_t port = static_cast<int32_t>(ReadLe(p));
  record.versionMajor = ReadLe(p + 4);
  record.versionMinor = ReadLe(p + 8);
  memcpy(record.sessionId, p + 12, 32);
  record.sessionIdLength = static_cast<int32_t>(ReadLe(p + 44));
  record.suite = static_cast<int32_t>(ReadLe(p + 48));
  record.peerChainSize = static_cast<int32_t>(m);
  record.acceptedProblems = ReadLe(p + 56 + m);
  if (port <= 0 || port > 65535 || record.sessionIdLength < 1 || record.sessionIdLength > 32) return -8;
  char* host = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(n) + 1));
  MemHandle chain = m > 0 ? Mem_NewHandle(static_cast<int32_t>(m)) : nullptr;
  int32_t rc = host != nullptr && (m == 0 || chain != nullptr) ? 0 : -6;
  if (rc == 0 && c->ssl.sessionCache.put != nullptr) {
    memcpy(host, bytes + 4, n);
    host[n] = '\0';
    if (chain != nullptr) memcpy(chain->block, p + 60, m);
    record.peerChain = chain;
    memcpy(record.secret, p + 60 + m, SSL_SESSION_SECRET_BYTES);
    const SslSessionKey key = {host, port};
    rc = c->ssl.sessionCache.put(c->ssl.sessionCache.cache, &key, &record) == 0 ? 0 : -6;
    if (rc == 0) c->sessionSeeded = 1;
  }
  // The secret lives on in the cache alone.
  volatile uint8_t* secret = record.secret;
  for (int32_t i = 0; i < SSL_SESSION_SECRET_BYTES; i++) secret[i] = 0;
  if (chain != nullptr) Mem_FreeHandle(chain);
  Mem_Free(host);
  return rc;
}

int32_t Wdl_ConfigureRequest(DownloadRequest* r, const DownloadParams* block) {
  if (r == nullptr || block == nullptr || block->url == nullptr || block->urlLength <= 0) return -8;
  if (!StartsWithNoCase(block->url, block->urlLength, "http://") &&
      !StartsWithNoCase(block->url, block->urlLength, "https://")) {
    return -8;
  }
  char* copy = static_cast<char*>(Mem_Alloc(block->urlLength + 1));
  if (copy == nullptr) return -1;
  memcpy(copy, block->url, static_cast<size_t>(block->urlLength));
  copy[block->urlLength] = '\0';
  Mem_Free(r->url);
  r->url = copy;
  r->urlLength = block->urlLength;
  HttpClient* client = &r->context->client;
  if (block->proxyHostLength > 0) {
    if (!Http_SetProxy(client, block->proxyHost, block->proxyHostLength, block->proxyPort, block->proxySecurePort,
                       nullptr, 0)) {
      return -1;
    }
    Http_SetClientFlags(client, HTTP_CLIENT_USE_PROXY, 1);
  }
  IpAddressRecord address = {};
  if (block->firstAddressLength > 0 && !Url_ParseIpLiteral(block->firstAddress, block->firstAddressLength, &address)) {
    return -1;
  }
  if (block->secondAddressLength > 0 &&
      !Url_ParseIpLiteral(block->secondAddress, block->secondAddressLength, &address)) {
    return -1;
  }
  // A session that does not parse seeds nothing; the request goes on without it.
  if (block->tlsSession != nullptr && block->tlsSessionLength > 0) {
    const int32_t seeded = Wdl_SeedTlsSession(r->context, block->tlsSession, block->tlsSessionLength);
    if (seeded == -6) return -1;
  }
  Http_SetTimeouts(client, block->connectTimeout, block->receiveTimeout, block->responseTimeout);
  return 0;
}

int32_t Wdl_SetIdentification(DownloadRequest* r, const char* text, int32_t length) {
  Atom atom = Atom_Intern(text, length, 0);
  if (atom == nullptr) return -1;
  const int32_t ok = Http_SetIdentification(&r->context->client, atom);
  Atom_Release(atom);
  return ok ? 0 : -1;
}

int32_t Wdl_StepRequest(DownloadRequest* r, int32_t* delay) {
  *delay = 0;
  switch (r->state) {
    case WDL_REQ_NOT_OPENED: {
      if (r->url == nullptr) {
        Fail(r, -1);
        return -2;
      }
      r->flags |= kFollowRedirects | kHttpOnlyRedirects;
      r->current = Atom_Intern(r->url, r->urlLength, 0);
      r->state = WDL_REQ_RUNNING;
      // A load that cannot be opened ends the request at once.
      const int32_t opened = r->current != nullptr ? OpenExchange(r) : -6;
      if (opened != 0) Fail(r, opened == -6 ? -6 : -1);
      return -2;
    }
    case WDL_REQ_ASKING:
      // An answer given inside the ask callback waits here until the TLS layer waits for it.
      if (r->questionPending && r->heldAnswer >= 0) {
        const int32_t answer = r->heldAnswer;
        r->heldAnswer = -1;
        r->state = WDL_REQ_RUNNING;
        Wdl_AnswerCertQuestion(r, answer);
        return -2;
      }
      if (r->questionPending) {
        *delay = kIdle;
        return -2;
      }
      r->state = WDL_REQ_RUNNING;
      [[fallthrough]];
    case WDL_REQ_RUNNING:
    case WDL_REQ_HEADERS: {
      int32_t next = kIdle;
      if (r->txn != nullptr) StepExchange(r, &next);
      const int32_t ssl = Ssl_GetNextTimeout(&r->context->ssl);
      if (ssl >= 0 && ssl < next) next = ssl;
      *delay = r->state == WDL_REQ_BODY_DONE || r->state == WDL_REQ_FINISHED ? 0 : next;
      return -2;
    }
    case WDL_REQ_BODY_DONE:
      Wdl_ReportLoad(r, kLoadEnded);
      r->state = WDL_REQ_FINISHED;
      *delay = -1;
      return 0;
    default:
      return -36;
  }
}

int32_t Wdl_GetRequestState(const DownloadRequest* r) { return r->state; }

DownloadContext* Wdl_RequestContext(DownloadRequest* r) { return r->context; }

int32_t Wdl_GetStatus(const DownloadRequest* r) { return r->status; }

int32_t Wdl_GetContentType(const DownloadRequest* r, char* buffer, int32_t capacity) {
  if (r->contentType == nullptr) return 0;
  if (buffer != nullptr && capacity > 0)
    memcpy(buffer, r->contentType, static_cast<size_t>(r->contentTypeLength < capacity ? r->contentTypeLength : capacity));
  return r->contentTypeLength;
}

int32_t Wdl_GetExpectedLength(const DownloadRequest* r) {
  if (r->state != WDL_REQ_HEADERS && r->state != WDL_REQ_BODY_DONE) return -1;
  return r->expected;
}

int32_t Wdl_GetReceivedLength(const DownloadRequest* r) {
  if (r->state != WDL_REQ_HEADERS && r->state != WDL_REQ_BODY_DONE) return -1;
  return r->bodyLength;
}

int32_t Wdl_ReadBody(DownloadRequest* r, uint8_t* buffer, int32_t capacity) {
  if (r->state != WDL_REQ_BODY_DONE && !(r->state == WDL_REQ_FINISHED && r->lastCode >= 4)) return -1;
  const int32_t unread = r->bodyLength - r->bodyRead;
  if (buffer == nullptr) return unread;
  const int32_t n = unread < capacity ? unread : capacity;
  if (n > 0) memcpy(buffer, r->body + r->bodyRead, static_cast<size_t>(n));
  r->bodyRead += n > 0 ? n : 0;
  return unread;
}

int32_t Wdl_GetRedirectStatus(const DownloadRequest* r) { return r->redirectStatus; }

int32_t Wdl_GetFinalUrl(const DownloadRequest* r, char* buffer, int32_t capacity) {
  if (r->current == nullptr) return 0;
  const int32_t length = Atom_Length(r->current);
  if (buffer != nullptr && capacity > 0)
    memcpy(buffer, Atom_Text(r->current), static_cast<size_t>(length < capacity ? length : capacity));
  return length;
}

int32_t Wdl_ResumeQuestion(DownloadRequest* r, int32_t answer) {
  if (r == nullptr || !r->questionPending) return -36;
  if (r->insideAsk) {
    // The TLS layer takes the answer once its warning callback has returned.
    r->heldAnswer = answer != 0 ? 1 : 0;
    return 0;
  }
  r->state = WDL_REQ_RUNNING;
  Wdl_AnswerCertQuestion(r, answer != 0 ? 1 : 0);
  return 0;
}
