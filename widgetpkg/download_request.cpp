// The widget download's HTTP request: a load of its own load manager, over the browser's fetch glue
// (installed through widgetpkg/download_transport.h), on an SSL context of its own.
#include "widgetpkg/download_request.h"

#include <climits>
#include <cstring>

#include "foundation/containers/tree.h"
#include "foundation/heap/arena_heap.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_cert.h"
#include "foundation/port/port_ticks.h"
#include "foundation/text/atom.h"
#include "net/http_client.h"
#include "net/http_errors.h"
#include "net/load_manager.h"
#include "net/load_records.h"
#include "security/cert_list.h"
#include "security/ssl_connection.h"
#include "security/ssl_context.h"
#include "security/ssl_handshake.h"
#include "security/ssl_session.h"
#include "security/x509_store.h"
#include "urlmime/mime_registry.h"
#include "urlmime/proto_text.h"
#include "urlmime/url.h"
#include "urlmime/url_scheme.h"
#include "widgetpkg/download_transport.h"

namespace {

// A step the context runs at its next step, once: it answers the milliseconds until it wants the
// context stepped again.
struct PendingStep {
  void* argument;
  int32_t (*function)(void* argument);
};
constexpr int32_t kPendingSteps = 4;

const WdlTransportCalls* g_transport = nullptr;

}  // namespace

void Wdl_SetTransportCalls(const WdlTransportCalls* calls) { g_transport = calls; }
const WdlTransportCalls* Wdl_GetTransportCalls() { return g_transport; }

// A download's network stack, torn down in reverse order of creation.
struct DownloadContext {
  int32_t kind;  // 2: a download's stack
  Tree urlTree;  // the registries' store
  SchemeRegistry schemes;
  MimeRegistry mime;
  SslContext ssl;
  LoadSourceOps* glue;        // the fetch glue, for http: and https:
  HttpClient* client;         // the glue's
  LoadSourceOps* fileLoader;  // for file:
  LoadManager manager;
  const WdlTransportCalls* transport;
  int32_t treeReady;
  int32_t schemesReady;
  int32_t mimeReady;
  int32_t sslReady;
  int32_t managerReady;
  int32_t sessionSeeded;  // a TLS session was put into the cache
  // The trusted roots' files: the root list's borrowing slot refers to their bytes until teardown.
  ExtraCertFile* rootFiles;
  int32_t rootFileCount;
  int32_t (*createHook)(DownloadContext* context, void* hookContext);
  void (*destroyHook)(DownloadContext* context, void* hookContext);
  void* hookContext;
  PendingStep steps[kPendingSteps];
  int32_t stepCount;
};

namespace {

constexpr int32_t kRedirectLimit = 5;
// Challenges answered for one request: empty credentials that a server keeps refusing end there,
// its refusal being the answer.
constexpr int32_t kAuthLimit = 5;
constexpr int32_t kIdle = 0x7fffffff;
constexpr int32_t kChunk = 16384;
// The request flags of a download's load.
constexpr uint32_t kLoadRequestFlags = 0x2000;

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

}  // namespace

// One load of the request: the load manager's request and handle. A redirect the glue may follow
// goes to the redirect-decision callback, which answers 0 to follow it.
struct DownloadLoad {
  LoadRequest request;
  LoadHandle* handle;  // the open load, or null
  int32_t (*decideRedirect)(DownloadRequest* r, int32_t status, Atom target);
};

struct DownloadRequest {
  DownloadContext* context;
  int32_t state;
  uint32_t flags;
  char* url;  // fixed block, NUL-terminated
  int32_t urlLength;
  Atom current;  // the address being fetched (after redirects)
  DownloadLoad load;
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
  int32_t entryError;   // the load's error when it was last reported (0 none)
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

int32_t Wdl_OnClientKeySign(SslConnection*, const uint8_t*, int32_t, const uint8_t*, int32_t, void*) { return 0; }

// Every certificate file of the data root's certificate folder becomes a trusted root, in index order.
int32_t Wdl_LoadRootCerts(DownloadContext* c) {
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
  // The steps still pending run once and are dropped; then the idle connections close and the
  // stack goes in reverse order of creation.
  for (int32_t i = 0; i < c->stepCount; i++) c->steps[i].function(c->steps[i].argument);
  c->stepCount = 0;
  if (c->client != nullptr) Http_CloseIdleConnections(c->client);
  if (c->destroyHook != nullptr) c->destroyHook(c, c->hookContext);
  if (c->managerReady) Req_FreeManager(&c->manager);
  if (c->fileLoader != nullptr) c->transport->freeFileLoader(c->fileLoader);
  if (c->glue != nullptr) c->transport->freeGlue(c->glue);
  if (c->sslReady) Ssl_DestroyContext(&c->ssl);
  if (c->mimeReady) Mime_FreeRegistry(&c->mime);
  if (c->treeReady) Arena_Destroy(&c->urlTree);
  for (int32_t i = 0; i < c->rootFileCount; i++) Port_FreeExtraCert(&c->rootFiles[i]);
  Mem_Free(c->rootFiles);
  Mem_Free(c);
}

// The stack made: the trusted roots loaded, then the caller's create hook asked. False when either
// fails.
bool Wdl_RequestCreated(DownloadContext* c, const DownloadParams* hooks) {
  if (Wdl_LoadRootCerts(c) != 0) return false;
  if (hooks == nullptr) return true;
  c->createHook = hooks->createHook;
  c->hookContext = hooks->hookContext;
  if (c->createHook != nullptr && !c->createHook(c, c->hookContext)) return false;
  // The destroy hook pairs with a create hook that agreed.
  c->destroyHook = hooks->destroyHook;
  return true;
}

// The stack: registries, SSL context, fetch glue with its client, file loader and load manager
// (http: and https: on the glue, file: on the file loader); then the trusted roots and the
// caller's create hook. None without the browser's transport.
DownloadContext* Wdl_NewContext(const DownloadParams* hooks, DownloadRequest* r, const WdlGlueEvents* events) {
  const WdlTransportCalls* transport = Wdl_GetTransportCalls();
  if (transport == nullptr) return nullptr;
  auto* c = static_cast<DownloadContext*>(Mem_AllocZeroed(sizeof(DownloadContext)));
  if (c == nullptr) return nullptr;
  c->kind = 2;
  c->transport = transport;
  if (!Tree_Init(&c->urlTree)) {
    Mem_Free(c);
    return nullptr;
  }
  c->treeReady = 1;
  bool ok = Url_InitSchemes(&c->schemes, &c->urlTree) != 0;
  if (ok) {
    c->schemes.httpPort = 80;
    c->schemes.httpsPort = 443;
    ok = Mime_InitRegistry(&c->mime, &c->urlTree) != 0;
    c->mimeReady = ok ? 1 : 0;
  }
  if (ok) {
    ok = Ssl_InitContext(&c->ssl, Port_GetTicks()) != 0;
    c->sslReady = ok ? 1 : 0;
  }
  if (ok) {
    // The context's callbacks serve every connection of this stack, which is the download's alone,
    // so they are set once here rather than on each connection as its handshake starts.
    c->ssl.callbacks.certWarning = Wdl_OnCertWarning;
    c->ssl.callbacks.clientCert = Wdl_OnClientCert;
    c->ssl.callbacks.signKey = Wdl_OnClientKeySign;
    c->ssl.callbackArguments[SSL_CB_CERT_WARNING] = r;
    c->ssl.callbackArguments[SSL_CB_CLIENT_CERT] = r;
    ok = Req_InitManager(&c->manager, 0, nullptr, &c->mime, &c->schemes) != 0;
    c->managerReady = ok ? 1 : 0;
  }
  if (ok) {
    c->manager.redirectLimit = kRedirectLimit;
    c->glue = transport->newGlue(&c->mime, &c->schemes, &c->manager, events, r);
    ok = c->glue != nullptr;
  }
  if (ok) {
    c->client = transport->glueClient(c->glue);
    c->client->connections.sockets.ssl = &c->ssl;
    Http_SetEventCallback(c->client, Wdl_OnHttpEvent, r);
    Http_SetClientFlags(c->client, HTTP_CLIENT_PROXY_VERSION, 1);
    Http_SetClientFlags(c->client, HTTP_CLIENT_PROXY_CONNECTION, 0);
    Http_SetDefaultPorts(c->client, 80, 443);
    c->fileLoader = transport->newFileLoader(&c->mime, &c->schemes);
    ok = c->fileLoader != nullptr && Req_RegisterScheme(&c->manager, SCHEME_HTTP, c->glue) &&
         Req_RegisterScheme(&c->manager, SCHEME_HTTPS, c->glue) &&
         Req_RegisterScheme(&c->manager, SCHEME_FILE, c->fileLoader);
  }
  if (ok) ok = Wdl_RequestCreated(c, hooks);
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

int32_t QueueStep(DownloadContext* c, void* argument, int32_t (*function)(void*)) {
  if (c->stepCount >= kPendingSteps) return -6;
  c->steps[c->stepCount++] = {argument, function};
  return 0;
}

// A standard response header's value (position and length in the header text), or false.
bool FindHeader(HttpTransaction* txn, const char* name, int32_t* position, int32_t* length) {
  const StdHeaderRow* row = Mime_FindStdHeader(name, static_cast<int32_t>(strlen(name)));
  return row != nullptr && Http_FindResponseHeader(txn, row->row.id, 0, position, length) != 0;
}

LoadEntry* OpenEntry(const DownloadRequest* r) { return r->load.handle != nullptr ? r->load.handle->entry : nullptr; }

// The address the load stands at (after the redirects it followed).
void TakeEntryUrl(DownloadRequest* r) {
  LoadEntry* e = OpenEntry(r);
  if (e == nullptr || e->url == nullptr || e->url == r->current) return;
  if (r->current != nullptr) Atom_Release(r->current);
  r->current = Atom_Retain(e->url);
}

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
  if (r == nullptr || txn == nullptr || code <= 0 || code >= kTxnClosed) return;
  r->txnState = code;
}

void Wdl_CloseLoad(DownloadRequest* r) {
  if (r->load.handle != nullptr) Req_FreeHandle(r->load.handle);
  r->load.handle = nullptr;
}

// The load ended for the entry error: reported with its final code, and the request is done.
void Fail(DownloadRequest* r, int32_t error) {
  r->entryError = error;
  Wdl_ReportLoad(r, kLoadEnded);
  Wdl_CloseLoad(r);
  r->state = WDL_REQ_FINISHED;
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

// ---- The glue's hooks -------------------------------------------------------------------------

// The headers of the answer: remembered and reported, unless a redirect or a retry with
// credentials keeps the load going.
void Wdl_OnGlueStatus(void* context, LoadEntry* entry, HttpTransaction* txn, int32_t status, int32_t pending) {
  auto* r = static_cast<DownloadRequest*>(context);
  if (entry != OpenEntry(r) || pending || r->headersReported) return;
  TakeEntryUrl(r);
  int32_t position = 0, length = 0;
  if (FindHeader(txn, "Content-Type:", &position, &length)) {
    Mem_Free(r->contentType);
    r->contentType = static_cast<char*>(Mem_Alloc(length + 1));
    if (r->contentType == nullptr) {
      r->contentTypeLength = 0;
      Req_SetEntryError(entry, -6);
    } else {
      memcpy(r->contentType, static_cast<const char*>(Http_GetHeaderText(txn)->block) + position,
             static_cast<size_t>(length));
      r->contentType[length] = '\0';
      r->contentTypeLength = length;
    }
  }
  int32_t announced = -1, delivered = 0;
  Http_GetBodyProgress(txn, &announced, &delivered);
  r->expected = announced;
  r->status = status;
  r->headersReported = 1;
  r->entryError = entry->error;
  Wdl_ReportLoad(r, kLoadHeaders);
}

// The redirect-decision callback of a download: it follows at once.
int32_t Wdl_ContinueAtOnce(DownloadRequest* r, int32_t status, Atom) {
  r->redirectStatus = status;
  return 0;
}

// A redirect the glue may follow: refused when the request does not follow redirects (-179) or
// when the target is neither http: nor https: (-180), else decided by the request's callback.
int32_t Wdl_OnRedirect(void* context, LoadEntry* entry, int32_t status, Atom target) {
  auto* r = static_cast<DownloadRequest*>(context);
  if (entry != OpenEntry(r) || !(r->flags & kFollowRedirects)) return kErrRedirectRefused;
  const char* text = Atom_Text(target);
  const int32_t length = Atom_Length(target);
  if ((r->flags & kHttpOnlyRedirects) && !StartsWithNoCase(text, length, "http:") &&
      !StartsWithNoCase(text, length, "https:")) {
    return kErrRedirectScheme;
  }
  return r->load.decideRedirect(r, status, target);
}

// Every challenge, with or without a realm, is answered with an empty user name and password, up
// to the request's limit; past it the server's refusal is the answer. The user is never asked.
int32_t Wdl_OnAuthRequest(void* context, LoadEntry* entry, int32_t) {
  auto* r = static_cast<DownloadRequest*>(context);
  if (entry != OpenEntry(r) || r->authAnswers >= kAuthLimit) return 0;
  r->authAnswers++;
  r->flags |= kAuthAnswered;
  return 1;
}

const WdlGlueEvents kGlueEvents = {
    .headers = Wdl_OnGlueStatus,
    .redirect = Wdl_OnRedirect,
    .authenticate = Wdl_OnAuthRequest,
};

// ---- The load ---------------------------------------------------------------------------------

// The first poll of a new load: a load the manager could not give a source is reported failed.
int32_t Wdl_FirstPoll(void* argument) {
  auto* r = static_cast<DownloadRequest*>(argument);
  LoadEntry* e = OpenEntry(r);
  if (e != nullptr && !(e->flags & ENTRY_COMPLETE) && e->instance == nullptr) Fail(r, -1);
  return 0;
}

// Opens the load of the request's address: -2 (its first poll is queued), -9 for a file: address,
// -6 or -1 when it cannot be opened.
int32_t Wdl_OpenLoad(DownloadRequest* r) {
  DownloadContext* c = r->context;
  if (StartsWithNoCase(r->url, r->urlLength, "file:")) return -9;
  r->current = Atom_Intern(r->url, r->urlLength, 0);
  if (r->current == nullptr) return -6;
  r->load.decideRedirect = Wdl_ContinueAtOnce;
  if (Req_Init(&r->load.request, &c->manager, kLoadRequestFlags, LOAD_METHOD_GET, nullptr, r->current, 0, nullptr) != 0)
    return -6;
  const int32_t opened = Req_Open(&c->manager, &r->load.request, &r->load.handle);
  Req_Dispose(&r->load.request);
  if (opened != 0 || r->load.handle == nullptr) {
    r->load.handle = nullptr;
    return opened == -6 ? -6 : -1;
  }
  return QueueStep(c, r, Wdl_FirstPoll) == 0 ? -2 : -6;
}

// After a context step: a load that has ended is reported, its body taken when it completed.
void CheckLoadEnded(DownloadRequest* r) {
  LoadEntry* e = OpenEntry(r);
  if (e == nullptr || !(e->flags & ENTRY_COMPLETE) || r->state == WDL_REQ_FINISHED) return;
  TakeEntryUrl(r);
  const int32_t error = e->error;
  if (!(e->flags & ENTRY_FAILED) && error == 0) {
    if (!r->headersReported) {
      Fail(r, -1);
      return;
    }
    int32_t received = 0;
    const uint8_t* bytes = Req_LockResponseBody(r->load.handle, &received);
    const int32_t copied = bytes != nullptr ? AppendBody(r, bytes, received) : 0;
    if (bytes != nullptr) Req_UnlockBody(r->load.handle);
    if (copied != 0) {
      Fail(r, -6);
      return;
    }
    Wdl_CloseLoad(r);
    r->entryError = 0;
    Wdl_ReportLoad(r, kLoadBodyDone);
    return;
  }
  // A redirect that was not followed leaves its 3xx answer as the result.
  if ((error == kErrRedirectRefused || error == kErrRedirectScheme || error == kErrRedirectLimit) &&
      !r->headersReported && e->status > 0) {
    r->status = e->status;
    r->headersReported = 1;
    Wdl_OnLoadStatus(r, kLoadHeaders, r->status);
  }
  Fail(r, error);
}

// One step of the stack: the load manager, the SSL time-outs and the pending steps; the delay is
// the smallest any of them wants.
int32_t Wdl_StepContext(DownloadContext* c) {
  int32_t loading = 0;
  int32_t next = Req_StepManager(&c->manager, &loading);
  if (next < 0) next = 0;
  const int32_t ssl = Ssl_GetNextTimeout(&c->ssl);
  if (ssl >= 0 && ssl < next) next = ssl;
  while (c->stepCount > 0) {
    const PendingStep step = c->steps[0];
    c->stepCount--;
    memmove(c->steps, c->steps + 1, sizeof(PendingStep) * static_cast<size_t>(c->stepCount));
    const int32_t wanted = step.function(step.argument);
    if (wanted >= 0 && wanted < next) next = wanted;
  }
  return next;
}

}  // namespace

DownloadRequest* Wdl_NewRequest(const DownloadParams* hooks) {
  auto* r = static_cast<DownloadRequest*>(Mem_AllocZeroed(sizeof(DownloadRequest)));
  if (r == nullptr) return nullptr;
  r->heldAnswer = -1;
  r->expected = -1;
  r->context = Wdl_NewContext(hooks, r, &kGlueEvents);
  if (r->context == nullptr) {
    Mem_Free(r);
    return nullptr;
  }
  return r;
}

void Wdl_FreeRequest(DownloadRequest* r) {
  if (r == nullptr) return;
  Wdl_CloseLoad(r);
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
  if (Wdl_ApplyParams(r, block) != 0) return -1;
  Http_SetTimeouts(r->context->client, block->connectTimeout, block->receiveTimeout, block->responseTimeout);
  return 0;
}

int32_t Wdl_ApplyParams(DownloadRequest* r, const DownloadParams* block) {
  HttpClient* client = r->context->client;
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
  return 0;
}

int32_t Wdl_SetIdentification(DownloadRequest* r, const char* text, int32_t length) {
  Atom atom = Atom_Intern(text, length, 0);
  if (atom == nullptr) return -1;
  const int32_t ok = Http_SetIdentification(r->context->client, atom);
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
      r->state = WDL_REQ_RUNNING;
      // A load that cannot be opened ends the request at once.
      const int32_t opened = Wdl_OpenLoad(r);
      if (opened != -2) Fail(r, opened == -6 ? -6 : -1);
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
      const int32_t next = Wdl_StepContext(r->context);
      if (r->state != WDL_REQ_ASKING) CheckLoadEnded(r);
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
LoadManager* Wdl_ContextLoadManager(DownloadContext* c) { return c != nullptr ? &c->manager : nullptr; }
int32_t Wdl_StepNetwork(DownloadContext* c) { return Wdl_StepContext(c); }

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
  if (r->state == WDL_REQ_HEADERS && r->load.handle != nullptr) return Req_GetReceivedLength(r->load.handle);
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
