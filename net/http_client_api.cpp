// The client's settings and owner calls (hooks, proxy and identification, cookies, credentials) and
// the transaction getters (headers, progress, certificates, clock pausing).
#include <cstring>

#include "urlmime/proto_text.h"
#include "urlmime/url.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "foundation/text/stream.h"
#include "net/http_client.h"
#include "security/ssl_context.h"

namespace {

// The origin server's directory of a URL for the store: "/" when the path has none, as the request
// is sent for "/".
struct AuthTarget {
  // A reference of its own once set, retained from the proxy host or interned by
  // Http_SplitUrlForAuth. FreeTarget gives it back.
  Atom host;
  int32_t port;
  // Null for a proxy, which has no directory. Otherwise directoryLength counts the text without
  // its closing NUL.
  char* directory;
  int32_t directoryLength;
};

// Copes with a half-filled target, so failure paths can call it at any stage. Clearing the struct
// afterwards makes a second call do nothing.
void FreeTarget(AuthTarget* t) {
  if (t->host != nullptr) Atom_Release(t->host);
  if (t->directory != nullptr) Mem_Free(t->directory);
  *t = AuthTarget{};
}

// Host, port and directory (a NUL-terminated copy) of an origin URL, or host and port of a proxy.
bool TargetOf(HttpClient* client, int32_t proxy, Atom url, Atom proxyHost, int32_t proxyPort, AuthTarget* out) {
  *out = AuthTarget{};
  if (proxy) {
    // An unusable proxy host is turned down before a reference is taken, so a false return leaves
    // the caller nothing to release.
    if (proxyHost == nullptr || Atom_Length(proxyHost) == 0) return false;
    out->host = Atom_Retain(proxyHost);
    out->port = proxyPort;
    return true;
  }
  int32_t offset = 0;
  int32_t length = 0;
  if (!Http_SplitUrlForAuth(client, url, &out->host, &out->port, &offset, &length)) return false;
  // A directory of "/a/b/" has length 5 and gets 6 bytes. Length 0 gets 2 bytes, for the "/" put
  // in below and its NUL.
  out->directory = static_cast<char*>(Mem_Alloc(length > 0 ? length + 1 : 2));
  // The split has already taken a host reference, which has to go back before failing.
  if (out->directory == nullptr) {
    FreeTarget(out);
    return false;
  }
  // The text address is fetched again after the allocation, which may have moved the atom. That is
  // why the split reports an offset and not a pointer.
  if (length > 0) std::memcpy(out->directory, Atom_Text(url) + offset, static_cast<size_t>(length));
  else out->directory[length++] = '/';
  out->directory[length] = '\0';
  out->directoryLength = length;
  return true;
}

// A NUL-terminated copy of a string handle's text (the store copies again), or null.
char* CopyText(MemHandle h, int32_t* length) {
  *length = 0;
  // Null comes back both for a null handle and for a failed allocation, so callers look at the
  // handle to tell the two apart. An empty string gives a real copy of one byte.
  if (h == nullptr) return nullptr;
  int32_t n = Str_HandleLength(h);
  char* copy = static_cast<char*>(Mem_Alloc(n + 1));
  if (copy == nullptr) return nullptr;
  // The block is read only after Mem_Alloc has run, since allocating could move it.
  std::memcpy(copy, h->block, static_cast<size_t>(n));
  copy[n] = '\0';
  *length = n;
  return copy;
}

// Overwrites the text before its memory goes back to the heap, so that user names and passwords
// don't linger there. The length leaves out the NUL, and null is accepted.
void FreeSecret(char* text, int32_t length) {
  if (text == nullptr) return;
  Str_MemSet(text, 0, length);
  Mem_Free(text);
}

// Common path of Http_SetCredentials and Http_SetChallenge: check the arguments, resolve the
// target, copy the texts, then store. Bad arguments, an unusable target and a failed copy give 0;
// otherwise the result is that of Auth_Store. An empty realm is accepted, a null one is not.
int32_t StoreCredentials(HttpClient* client, int32_t scheme, int32_t proxy, const char* challenge,
                         int32_t challengeLength, const char* realm, int32_t realmLength, MemHandle user,
                         MemHandle password, Atom url, Atom proxyHost, int32_t proxyPort, int32_t callerFlags,
                         AuthRealm** outRealm) {
  if (scheme != AUTH_SCHEME_BASIC && scheme != AUTH_SCHEME_DIGEST) return 0;
  if (realm == nullptr || realmLength < 0) return 0;
  AuthTarget target;
  if (!TargetOf(client, proxy, url, proxyHost, proxyPort, &target)) return 0;
  // The texts are copied out: storing allocates and could move the handles' blocks.
  int32_t userLength = 0;
  int32_t passwordLength = 0;
  char* userText = CopyText(user, &userLength);
  char* passwordText = CopyText(password, &passwordLength);
  int32_t r = 0;
  // A null user or password is allowed and goes to the store as null. A handle that is there but
  // could not be copied cancels the store, so missing memory is not taken for a missing password.
  if ((user == nullptr || userText != nullptr) && (password == nullptr || passwordText != nullptr)) {
    // Only Digest passes its challenge on. Basic gives null and length 0, and so does Digest when
    // it has no challenge, whatever length the caller named.
    r = Auth_Store(&client->auth, target.host, target.port, proxy ? AUTH_SERVER_PROXY : AUTH_SERVER_ORIGIN, scheme,
                   target.directory, target.directoryLength, realm, realmLength, userText, userLength,
                   passwordText, passwordLength, scheme == AUTH_SCHEME_DIGEST ? challenge : nullptr,
                   scheme == AUTH_SCHEME_DIGEST && challenge != nullptr ? challengeLength : 0, callerFlags, outRealm);
  }
  FreeSecret(userText, userLength);
  FreeSecret(passwordText, passwordLength);
  FreeTarget(&target);
  return r;
}

// The caller must run FreeTarget on the target even when null comes back: the target may have been
// resolved and only the server be unknown. After a failed TargetOf that call finds nothing to
// release.
AuthServer* ServerFor(HttpClient* client, int32_t proxy, Atom url, Atom proxyHost, int32_t proxyPort,
                      AuthTarget* target) {
  if (!TargetOf(client, proxy, url, proxyHost, proxyPort, target)) return nullptr;
  return Auth_FindServer(&client->auth, target->host, target->port);
}

}  // namespace

// ---- Client settings -------------------------------------------------------------------------------

void Http_SetEventCallback(HttpClient* client, HttpEventCallback callback, void* context) {
  client->eventCallback = callback;
  client->eventContext = context;
}

int32_t Http_SetWakeHook(HttpClient* client, HttpWakeHook hook, void* context) {
  client->wakeHook = hook;
  client->wakeContext = context;
  return 1;
}

// The SSL context is given Http_OnTlsClosed with the client as its argument, not the owner's hook,
// so that closures pass through the filter there. Without an SSL context only the two fields are
// set here.
int32_t Http_SetTlsClosedHook(HttpClient* client, HttpTlsClosedHook hook, void* context) {
  client->tlsClosedHook = hook;
  client->tlsClosedContext = context;
  if (client->connections.sockets.ssl != nullptr) {
    Ssl_SetContextLinks(client->connections.sockets.ssl, Http_OnTlsClosed, client);
  }
  return 1;
}

// Forwards a closure only while a transaction of this client is using the connection. One that
// sits idle between requests belongs to no slot, so its closing is not reported.
void Http_OnTlsClosed(SslConnection* connection, void* argument, SslContext* /*context*/) {
  HttpClient* client = static_cast<HttpClient*>(argument);
  if (client == nullptr || client->tlsClosedHook == nullptr) return;
  if (Http_FindTlsUser(client, connection) != nullptr) client->tlsClosedHook(connection, client->tlsClosedContext);
}

HttpTransaction* Http_FindTlsUser(HttpClient* client, const SslConnection* connection) {
  // Null has to be refused here: a slot on a plain connection also has a null session, and the
  // comparison in Conn_UsesTlsSession would take the two for a match.
  if (connection == nullptr) return nullptr;
  for (HttpTransaction* t = client->transactions; t != nullptr; t = t->nextInClient) {
    if (t->slot >= 0 && Conn_UsesTlsSession(&client->connections, t->slot, connection)) return t;
  }
  return nullptr;
}

int32_t Http_PollConnections(HttpClient* client) { return Conn_PollAll(&client->connections); }

int32_t Http_GetProxy(HttpClient* client, Atom* outHost, int32_t* outPort, int32_t* outSecurePort,
                      MemHandle* outNoProxy) {
  *outHost = nullptr;
  *outNoProxy = nullptr;
  *outPort = client->proxyPort;
  *outSecurePort = client->proxySecurePort;
  // Copied before the host is retained, so that running out of memory returns 0 with no host
  // reference left over. On success the caller owns both the copy and the host reference.
  if (client->noProxy != nullptr) {
    *outNoProxy = Str_DupHandle(client->noProxy);
    if (*outNoProxy == nullptr) return 0;
  }
  if (client->proxyHost != nullptr) *outHost = Atom_Retain(client->proxyHost);
  return 1;
}

int32_t Http_GetProxyUrl(HttpClient* client, int32_t secure, Atom* out) {
  *out = nullptr;
  if (client->proxyHost == nullptr || Atom_Length(client->proxyHost) == 0) return -5;
  int32_t hostLength = Atom_Length(client->proxyHost);
  char* text = static_cast<char*>(Mem_Alloc(hostLength + 24));
  if (text == nullptr) return -6;
  std::memcpy(text, "http://", 7);
  std::memcpy(text + 7, Atom_Text(client->proxyHost), static_cast<size_t>(hostLength));
  int32_t length = 7 + hostLength;
  text[length++] = ':';
  length += Str_PutInt(text + length, secure ? client->proxySecurePort : client->proxyPort);
  *out = Atom_Intern(text, length, 0);
  Mem_Free(text);
  return *out != nullptr ? 0 : -6;
}

// Null is replaced by the empty atom, so after a successful call the field is never null.
int32_t Http_SetIdentification(HttpClient* client, Atom identification) {
  Atom next = identification != nullptr ? Atom_Retain(identification) : Atom_Intern("", 0, 0);
  if (next == nullptr) return 0;
  // The old atom is released only once the new reference is held. Setting the same atom again
  // therefore can't free it in between, and a failure above leaves the old value in place.
  if (client->identification != nullptr) Atom_Release(client->identification);
  client->identification = next;
  return 1;
}

void Http_SetOptionNop(HttpClient* /*client*/, int32_t /*value*/) {}

namespace {

void ChangeBits(int32_t* word, int32_t bits, int32_t on) {
  if (on) *word |= bits;
  else *word &= ~bits;
}

bool UsablePort(int32_t port) { return port >= 1 && port <= 65535; }

}  // namespace

void Http_SetClientFlags(HttpClient* client, int32_t bits, int32_t on) {
  // Bits outside the settings are dropped, so that an owner can't alter the state the client keeps
  // in the same word.
  bits &= HTTP_CLIENT_SETTING_BITS;
  // What is known about the proxy is forgotten only when its use is really switched over; setting
  // the same value again keeps it. The test compares old with new, so it must come before
  // ChangeBits.
  if ((bits & HTTP_CLIENT_USE_PROXY) && ((client->flags & HTTP_CLIENT_USE_PROXY) != 0) != (on != 0))
    client->flags &= ~HTTP_CLIENT_PROXY_KNOWN;
  ChangeBits(&client->flags, bits, on);
}

// Each port is judged by itself, and one outside 1 to 65535 leaves the current value alone.
// Passing 8080 and 0 changes the http port only.
void Http_SetDefaultPorts(HttpClient* client, int32_t httpPort, int32_t httpsPort) {
  if (UsablePort(httpPort)) client->httpPort = httpPort;
  if (UsablePort(httpsPort)) client->httpsPort = httpsPort;
}

void Http_SetTimeouts(HttpClient* client, int32_t connect, int32_t receive, int32_t response) {
  client->timeouts[0] = connect;
  client->timeouts[1] = receive;
  client->timeouts[2] = response;
}

void Http_SetLimits(HttpClient* client, int32_t requestLine, int32_t headerBlock, int32_t body,
                    int32_t responseHeaders) {
  client->requestLineLimit = requestLine;
  client->headerBlockLimit = headerBlock;
  client->bodyLimit = body;
  // Headers come from servers nobody here controls: their block is never unbounded.
  client->responseHeaderLimit = responseHeaders > 0 ? responseHeaders : HTTP_DEFAULT_RESPONSE_HEADER_LIMIT;
}

// Every negative value is stored as -1, while 0 stays 0: it is a limit and not the same as a
// negative one.
void Http_SetInterimLimit(HttpClient* client, int32_t limit) { client->interimLimit = limit < 0 ? -1 : limit; }

void Http_SetDecodeLimit(HttpClient* client, int32_t ratio, int64_t floor) {
  client->decodeLimitRatio = ratio > 0 ? ratio : 0;
  client->decodeLimitFloor = floor > 0 ? floor : 0;
}

void Http_SetConnectionLimits(HttpClient* client, int32_t count, int32_t keepTimeoutCap, int32_t pipelineDepth) {
  HttpConnTable* table = &client->connections;
  table->connectionCount = count < 1 ? 1 : count > HTTP_CONN_COUNT ? HTTP_CONN_COUNT : count;
  // Read by Conn_SetPersistence, so connections that are already kept hold on to the timeout they
  // have. The pipeline depth counts from the next Conn_Schedule.
  table->keepTimeoutCap = keepTimeoutCap;
  table->pipelineDepth = pipelineDepth;
}

void Http_SetConnectionFlags(HttpClient* client, int32_t bits, int32_t on) {
  ChangeBits(&client->connections.flags, bits & HTTP_CONN_SETTING_BIT, on);
}

// ---- Cookies ---------------------------------------------------------------------------------------

void Http_SetCookieMode(HttpClient* client, int32_t mode, CookieCallback callback, void* context) {
  Cookie_SetMode(&client->cookies, mode, callback, context);
}

void Http_SetCookieStoreLimit(HttpClient* client, int32_t byteLimit) {
  Cookie_SetByteLimit(&client->cookies, byteLimit);
}

void Http_SetCookieLimits(HttpClient* client, int32_t cookieLimit, int32_t domainLimit, int32_t sizeLimit) {
  Cookie_SetLimits(&client->cookies, cookieLimit, domainLimit, sizeLimit);
}

int32_t Http_SetCookie(HttpClient* client, Atom url, const char* text, int32_t length) {
  return Cookie_Receive(&client->cookies, url, text, length);
}

MemHandle Http_GetCookieHeader(HttpClient* client, Atom url, int32_t secureAllowed) {
  if (url == nullptr) return nullptr;
  // The URL text stays pinned while the header is built.
  const char* text = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
  MemHandle header = Cookie_BuildHeader(&client->cookies, text, Atom_Length(url), secureAllowed, nullptr);
  Mem_Unlock(url);
  return header;
}

// ---- Credentials -----------------------------------------------------------------------------------

int32_t Http_SplitUrlForAuth(HttpClient* client, Atom url, Atom* outHost, int32_t* outPort, int32_t* outDirOffset,
                             int32_t* outDirLength) {
  *outHost = nullptr;
  *outPort = 0;
  *outDirOffset = *outDirLength = 0;
  if (url == nullptr) return 0;
  // The URL stays pinned: interning the host allocates.
  const char* text = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
  UrlParts parts;
  Url_Parse(text, Atom_Length(url), &parts);
  if (parts.host.start == nullptr || parts.host.length == 0) {
    Mem_Unlock(url);
    return 0;
  }
  // The parsed scheme includes its colon, hence the six characters. A URL without a scheme is
  // treated as http.
  bool https = parts.scheme.start != nullptr && Str_EqualNoCase(parts.scheme.start, parts.scheme.length, "https:", 6);
  int32_t digits = 0;
  int32_t port = parts.port.start != nullptr && parts.port.length > 0 ? Url_GetPort(&parts, 0, &digits) : 0;
  *outPort = port > 0 ? port : (https ? client->httpsPort : client->httpPort);
  // The path is cut after its last slash: "/docs/a/index.html" gives length 8, for "/docs/a/". The
  // offset counts from the start of the URL text and stays true if the atom moves once unpinned. A
  // path without a slash gives 0, which TargetOf turns into "/".
  if (parts.path.start != nullptr) {
    int32_t n = parts.path.length;
    while (n > 0 && parts.path.start[n - 1] != '/') --n;
    *outDirOffset = static_cast<int32_t>(parts.path.start - text);
    *outDirLength = n;
  }
  *outHost = Atom_Intern(parts.host.start, parts.host.length, 0);
  Mem_Unlock(url);
  return *outHost != nullptr ? 1 : 0;
}

int32_t Http_SetCredentials(HttpClient* client, int32_t scheme, int32_t proxy, const char* challenge,
                            int32_t challengeLength, const char* realm, int32_t realmLength, MemHandle user,
                            MemHandle password, Atom url, Atom proxyHost, int32_t proxyPort, int32_t callerFlags) {
  return StoreCredentials(client, scheme, proxy, challenge, challengeLength, realm, realmLength, user, password, url,
                          proxyHost, proxyPort, callerFlags, nullptr);
}

// Stores the user, password, realm and challenge of a record, then hands over its nonce. Returns
// 0, or -6 for every kind of failure.
int32_t Http_SetChallenge(HttpClient* client, int32_t proxy, Atom url, int32_t scheme, const AuthCredentials* record) {
  if (record == nullptr || record->realm == nullptr) return -6;
  int32_t realmLength = 0;
  int32_t challengeLength = 0;
  char* realm = CopyText(record->realm, &realmLength);
  char* challenge = CopyText(record->challenge, &challengeLength);
  int32_t r = -6;
  if (realm != nullptr && (record->challenge == nullptr || challenge != nullptr)) {
    Atom proxyHost = nullptr;
    int32_t proxyPort = 0;
    int32_t offset = 0;
    int32_t length = 0;
    // A proxy is named by its address URL.
    if (!proxy || Http_SplitUrlForAuth(client, url, &proxyHost, &proxyPort, &offset, &length)) {
      AuthRealm* stored = nullptr;
      if (StoreCredentials(client, scheme, proxy, challenge, challengeLength, realm, realmLength, record->user,
                           record->password, url, proxyHost, proxyPort, 0, &stored) == 1) {
        r = 0;
        // The nonce belongs to the stored realm, so it can be set only after the store has
        // succeeded. If this step fails the result is -6, but the credentials themselves stay
        // stored.
        if (record->nextNonce != nullptr && stored != nullptr) {
          int32_t nonceLength = 0;
          char* nonce = CopyText(record->nextNonce, &nonceLength);
          if (nonce == nullptr || Auth_SetNonce(stored, nonce, nonceLength, record->nonceCount) != 0) r = -6;
          if (nonce != nullptr) Mem_Free(nonce);
        }
      }
      // This reference came from splitting the proxy's URL. StoreCredentials took and released its
      // own.
      if (proxyHost != nullptr) Atom_Release(proxyHost);
    }
  }
  if (realm != nullptr) Mem_Free(realm);
  if (challenge != nullptr) Mem_Free(challenge);
  return r;
}

int32_t Http_GetCredentials(HttpClient* client, Atom url, int32_t proxy, Atom proxyHost, int32_t proxyPort,
                            const char* realm, int32_t realmLength, MemHandle* outUser, MemHandle* outPassword,
                            int32_t* outFlag2, int32_t* outFlag4) {
  *outUser = *outPassword = nullptr;
  *outFlag2 = *outFlag4 = 0;
  if (realm == nullptr || realmLength < 0) return 0;
  AuthTarget target;
  AuthServer* server = ServerFor(client, proxy, url, proxyHost, proxyPort, &target);
  // Only the realm name is needed from here on, so the target can go before the realm is looked
  // up. Http_FindCredential must keep it longer, for the directory.
  FreeTarget(&target);
  AuthRealm* found = server != nullptr ? Auth_FindRealmByName(server, realm, realmLength, 0) : nullptr;
  if (found == nullptr || found->user == nullptr || found->password == nullptr) return 0;
  *outUser = Str_NewHandleFromCStr(found->user);
  *outPassword = Str_NewHandleFromCStr(found->password);
  // The caller gets both handles or neither. A password that was copied is wiped before it is
  // freed.
  if (*outUser == nullptr || *outPassword == nullptr) {
    if (*outUser != nullptr) Mem_FreeHandle(*outUser);
    if (*outPassword != nullptr) {
      Str_MemSet(static_cast<char*>((*outPassword)->block), 0, Str_HandleLength(*outPassword));
      Mem_FreeHandle(*outPassword);
    }
    *outUser = *outPassword = nullptr;
    return 0;
  }
  *outFlag2 = (found->flags & 2) ? 1 : 0;
  *outFlag4 = (found->flags & 4) ? 1 : 0;
  return 1;
}

AuthRealm* Http_FindCredential(HttpClient* client, int32_t proxy, Atom url, Atom proxyHost, int32_t proxyPort,
                               const char* realm, int32_t realmLength, AuthPath** outPath) {
  if (outPath != nullptr) *outPath = nullptr;
  AuthTarget target;
  AuthServer* server = ServerFor(client, proxy, url, proxyHost, proxyPort, &target);
  AuthRealm* found = nullptr;
  AuthPath* path = nullptr;
  if (server != nullptr) {
    // A named realm is looked up by name and then searched for a path covering the directory, so a
    // realm can come back with a null path. Without a name, the directory alone decides which
    // realm applies.
    if (realm != nullptr && realmLength >= 0) {
      found = Auth_FindRealmByName(server, realm, realmLength, 1);
      if (found != nullptr) path = Auth_FindPath(found, target.directory, target.directoryLength);
    } else {
      found = Auth_FindRealmForPath(server, target.directory, target.directoryLength, &path);
    }
  }
  FreeTarget(&target);
  if (outPath != nullptr) *outPath = path;
  return found;
}

// Invalidates the realm that covers the URL's directory. Finding none still counts as success; -6
// means that the target could not be worked out.
int32_t Http_ForgetCredentials(HttpClient* client, Atom url) {
  AuthTarget target;
  if (!TargetOf(client, 0, url, nullptr, 0, &target)) return -6;
  AuthServer* server = Auth_FindServer(&client->auth, target.host, target.port);
  AuthPath* path = nullptr;
  AuthRealm* realm = server != nullptr ? Auth_FindRealmForPath(server, target.directory, target.directoryLength, &path)
                                       : nullptr;
  if (realm != nullptr) Auth_Invalidate(realm);
  FreeTarget(&target);
  return 0;
}

// ---- Transactions ----------------------------------------------------------------------------------

int32_t Http_SetHeaderText(HttpTransaction* txn, int32_t headerId, MemHandle value) {
  // Null is a successful no-op: the header keeps the value it had.
  if (value == nullptr) return 1;
  int32_t length = 0;
  char* copy = CopyText(value, &length);
  if (copy == nullptr) return 0;
  int32_t r = Http_SetHeader(txn, headerId, copy, length);
  // Wiped and not merely freed, because a header value can carry credentials.
  FreeSecret(copy, length);
  return r;
}

int32_t Http_GetState(const HttpTransaction* txn) { return txn->state; }

int32_t Http_HeadersComplete(const HttpTransaction* txn) { return (txn->flags & HTTP_TXN_HEADERS_DONE) ? 1 : 0; }

int32_t Http_FindResponseHeader(const HttpTransaction* txn, int32_t headerId, int32_t startOffset,
                                int32_t* outPosition, int32_t* outLength) {
  *outPosition = *outLength = 0;
  if (!(txn->flags & HTTP_TXN_HEADERS_DONE) || txn->responseHeaders == nullptr || headerId < 0) return 0;
  // A clear bit answers without a scan: with bit 10 clear, header 10 is reported missing at once.
  if (headerId < 54 && !((txn->client->responseHeaderMask >> headerId) & 1)) return 0;  // 54 on: never masked
  // The status line is never a header line.
  int32_t from = startOffset > txn->statusLineEnd ? startOffset : txn->statusLineEnd;
  if (from < 0) from = 0;
  if (from >= txn->responseHeaderLength) return 0;
  // The position returned counts from the start of the whole block, not from where the scan began.
  // Passing position plus length as the next startOffset therefore continues behind this match.
  const char* text = static_cast<const char*>(txn->responseHeaders->block);
  MimeHeaderScanner scanner;
  Mime_InitHeaderScanner(&scanner, text + from, txn->responseHeaderLength - from);
  if (!Mime_FindHeader(&scanner, nullptr, headerId)) return 0;
  *outPosition = static_cast<int32_t>(scanner.value - text);
  *outLength = scanner.valueLength;
  return 1;
}

// A negative body length adds nothing to the total: 300 header bytes with a length of -1 give 300.
void Http_GetSendProgress(const HttpTransaction* txn, int32_t* outTotal, int32_t* outSent) {
  *outTotal = txn->requestHeaderLength + (txn->bodyLength > 0 ? txn->bodyLength : 0);
  *outSent = txn->bytesSent;
}

void Http_GetBodyProgress(const HttpTransaction* txn, int32_t* outContentLength, int32_t* outDelivered) {
  *outContentLength = txn->contentLength;
  *outDelivered = txn->bodyDelivered;
}

int32_t Http_GetRemainingLength(const HttpTransaction* txn) {
  // The reader keeps the announced length and counts what has arrived.
  if (txn->remainingLength < 0) return -1;
  // With 1000 announced and 400 received this gives 600. More bytes than announced give 0, which
  // keeps the result apart from the -1 for an unknown length.
  return txn->remainingLength > txn->bodyReceived ? txn->remainingLength - txn->bodyReceived : 0;
}

int32_t Http_GetReceivedLength(const HttpTransaction* txn) { return txn->bodyReceived; }

// The list is a clone made for this call, so the caller has to destroy it. Null means no slot, no
// TLS session or no certificates.
MemHandle Http_GetPeerCertificates(HttpTransaction* txn) {
  if (txn->slot < 0) return nullptr;
  return Conn_GetPeerCertificates(&txn->client->connections, txn->slot);
}

// Two sets of clocks stop together: the connection slot's, if there is a slot, and the exchange's
// own. Http_ResumeTimeout must follow, or neither moves on.
void Http_PauseTimeout(HttpTransaction* txn) {
  if (txn->slot >= 0) Conn_PauseSlotClock(&txn->client->connections, txn->slot);
  Http_PauseExchangeClocks(txn);
}

void Http_ResumeTimeout(HttpTransaction* txn) {
  if (txn->slot >= 0) Conn_ResumeSlotClock(&txn->client->connections, txn->slot);
  Http_ResumeExchangeClocks(txn);
}

// Reports the failure NoteTlsFailure recorded last on any connection of this client. Nothing here
// ties it to a transaction, so read it straight after a call that returned a TLS error. The
// problems pointer may be null.
int32_t Http_GetTlsFailure(const HttpClient* client, uint32_t* outProblems) {
  if (outProblems != nullptr) *outProblems = client->connections.sockets.lastTlsProblems;
  return client->connections.sockets.lastTlsResult;
}
