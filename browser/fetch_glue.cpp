// The loader of "http:" and "https:" URLs: one FetchRecord per load entry, which decides where the
// resource comes from, drives one transaction of net's client at a time through sending, headers
// and body, copies the body into the entry's response, follows redirects and asks the host (through
// the hooks) before it starts a request or follows a redirect. Engine thread only.
#include <cstdio>
#include <cstring>

#include "browser/loading.h"
#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "net/http_client.h"
#include "net/load_cache_info.h"
#include "net/load_manager.h"
#include "net/load_records.h"
#include "net/post_body.h"
#include "urlmime/proto_text.h"
#include "urlmime/url.h"

namespace {

// The largest int32_t, so a real wait from the client is smaller and replaces it in
// Ldr_StepTransaction.
constexpr int32_t kNoDeadline = 0x7fffffff;

// The name is passed with its colon, as in "Location:". A name that isn't in the standard header
// table gives -1.
int32_t HeaderId(const char* nameWithColon) {
  const StdHeaderRow* row = Mime_FindStdHeader(nameWithColon, static_cast<int32_t>(std::strlen(nameWithColon)));
  return row != nullptr ? row->row.id : -1;
}

int32_t NoDeadline(FetchGlue*) { return kNoDeadline; }
int32_t NetDelay(LoadNetHandler* handler, int32_t) {
  // The handler pointer is taken as the address of the FetchGlue itself, so this works only while
  // the handler lies at the glue's start.
  auto* glue = reinterpret_cast<FetchGlue*>(handler);
  return glue->cacheOps.nextDeadline != nullptr ? glue->cacheOps.nextDeadline(glue) : kNoDeadline;
}

void Ldr_FetchStep(const LoadSourceOps* table) {
  // The loader passes back the address of glue->ops. The cast to the whole glue holds only while
  // ops is the first thing in it; the same goes for Ldr_FetchOpen.
  auto* glue = reinterpret_cast<FetchGlue*>(const_cast<LoadSourceOps*>(table));
  Cache_Step(&glue->cache);
}
void ReleaseValidators(FetchValidators* validators) { Req_FreeCacheInfo(validators); }

// The key borrows the URL and reads the body from the entry at the moment of the call. Once the
// record's URL, its method or the entry's body changes, the key names a different cached copy.
CacheKey KeyOf(FetchRecord* f) { return CacheKey{f->url, f->method, f->entry->body}; }

int32_t NoCacheQuery(void*, LoadEntry*, int32_t* result) {
  *result = 0;
  return 0;
}
void NoSpare(void*) {}

// Clearing the handle makes a second call harmless, which Ldr_ReleaseConditional relies on because
// several paths run it more than once for a record.
void FreeText(MemHandle* text) {
  if (*text != nullptr) Mem_FreeHandle(*text);
  *text = nullptr;
}

// An error of 0 ends the record without touching the error that the entry already carries.
void Fail(FetchRecord* f, int32_t error) {
  if (error != 0) Req_SetEntryError(f->entry, error);
  f->state = FETCH_FAILED;
}

// Drops the reference a conditional or range request holds on its cached copy; 1 when it held one.
int32_t Ldr_ReleaseConditional(FetchRecord* f) {
  // The texts go even when the flag is not set, because Ldr_SetConditionalHeaders also calls this
  // to undo a half-built set of headers.
  FreeText(&f->ifRange);
  FreeText(&f->range);
  FreeText(&f->ifNoneMatch);
  FreeText(&f->ifModifiedSince);
  if (!(f->flags & FETCH_F_CONDITIONAL)) return 0;
  f->flags &= ~FETCH_F_CONDITIONAL;
  // adjustReference finds the copy through cacheKind and cacheItem, so both are cleared after it.
  f->glue->cacheOps.adjustReference(f, -1);
  f->cacheKind = 0;
  f->cacheItem = nullptr;
  return 1;
}

// Turns the client's state into the coarser phase shown on the entry: state 12 gives phase 3 and
// state 17 gives phase 5. States 8 and 9 leave the phase as it is, and so does a 304 past state
// 18.
void PhaseFromState(FetchRecord* f, int32_t state) {
  int32_t phase;
  if (state <= 7) phase = 1;
  else if (state == 8 || state == 9) return;
  else if (state == 10) phase = 2;
  else if (state <= 14) phase = 3;
  else if (state <= 16) phase = 4;
  else if (state <= 18) phase = 5;
  else if (f->status == 304) return;
  else phase = 6;
  Req_SetEntryPhase(f->entry, phase);
}

void PauseClock(FetchRecord* f) {
  if (f->txn != nullptr) Http_PauseTimeout(f->txn);
}
void ResumeClock(FetchRecord* f) {
  if (f->txn != nullptr) Http_ResumeTimeout(f->txn);
}

void DropPostBody(FetchRecord* f) {
  Req_SetEntryPostBody(f->entry, nullptr);
  f->bodyMarker = -1;
}

int32_t SchemeOfUrl(FetchRecord* f, Atom url) {
  // userWord2 carries the scheme registry that Ldr_InitFetchGlue was given, stored as an integer.
  return Url_SchemeIdOf(reinterpret_cast<SchemeRegistry*>(f->glue->ops.userWord2), url);
}

// Keeps a movable text in place while pointers into it are in use.
class LockedText {
 public:
  // A null handle gives a null text and no unlock. Copying is deleted below because two holders
  // would unlock the same block twice.
  explicit LockedText(MemHandle h) : h_(h), text_(h != nullptr ? static_cast<const char*>(Mem_Lock(h)) : nullptr) {}
  ~LockedText() {
    if (h_ != nullptr) Mem_Unlock(h_);
  }
  LockedText(const LockedText&) = delete;
  LockedText& operator=(const LockedText&) = delete;
  const char* text() const { return text_; }

 private:
  MemHandle h_;
  const char* text_;
};

// 1 the load may go on (maybe waiting for the host), 0 it failed.
int32_t Ldr_HandleRedirect(FetchRecord* f) {
  const int32_t status = f->status;
  // Any other status passes straight through, so Ldr_HandleResponseHeaders can call this for each
  // response that isn't settled from the cache.
  if (status != 301 && status != 302 && status != 303 && status != 307) return 1;
  LoadEntry* e = f->entry;
  // Unless the glue is told to keep them, the entry's credentials are dropped before the target is
  // known, so they don't travel on to the next address.
  if (!(f->glue->flags & FETCH_GLUE_KEEP_CREDENTIALS)) Req_FreeEntryCredentials(e);
  int32_t position = 0, length = 0;
  if (!Http_FindResponseHeader(f->txn, HeaderId("Location:"), 0, &position, &length) || length < 1) {
    Fail(f, -180);
    return 0;
  }
  // The entry counts its redirects. When the count is used up the load fails with -598, which ends
  // a chain that leads back to itself.
  if (!Req_CountRedirect(e)) {
    Fail(f, -598);
    return 0;
  }
  Atom target = nullptr;
  int32_t charset = 0;
  int32_t resolved = 0;
  {
    // Resolving allocates: the header text stays in place while it is read.
    LockedText text(Http_GetHeaderText(f->txn));
    // The base is the URL of this request, so a relative value such as "/b" works as well as a
    // full address.
    resolved = Url_ResolveEscaped(f->url, text.text() + position, length, 0, 0,
                                  reinterpret_cast<SchemeRegistry*>(f->glue->ops.userWord2), &target, &charset);
  }
  if (resolved != 0 || target == nullptr) {
    if (target != nullptr) Atom_Release(target);
    Fail(f, 0);
    return 0;
  }
  // A server sends a load only to another http: or https: address: never to local files, into a
  // widget package, to inline content (data:, about:) or to a script or mail address (javascript:,
  // mailto:, vbscript:), whose loads would run with the page's rights or never end.
  const int32_t targetScheme = SchemeOfUrl(f, target);
  if (targetScheme != SCHEME_HTTP && targetScheme != SCHEME_HTTPS) {
    Atom_Release(target);
    Fail(f, -180);
    return 0;
  }
  // Entries marked 0x200 in their second flags word may only be redirected within their origin.
  if ((e->flags2 & 0x200u) && !Url_IsSameOriginHandles(f->url, target, 0)) {
    Atom_Release(target);
    Fail(f, -180);
    return 0;
  }
  FetchGlue* g = f->glue;
  int32_t answer = 0;
  if ((g->flags & FETCH_GLUE_ASK_REDIRECT) && g->redirect != nullptr)
    answer = g->redirect(f, status, static_cast<int32_t>((f->requestFlags >> 12) & 0xFFF), f->method, f->url, target,
                         g->redirectContext);
  if (answer == 0) {
    // Only a 307 repeats the method and the body. The other three statuses go on as a GET without
    // one.
    if (status != 307) {
      f->method = LOAD_METHOD_GET;
      Req_SetEntryMethod(e, LOAD_METHOD_GET);
      DropPostBody(f);
    }
    Req_SetEntryRedirect(e, target);
    // DISCARD has the redirect's own body read into a scratch buffer, and RESTART makes
    // Ldr_FinishBody report FETCH_RESTART when that body ends.
    f->flags |= FETCH_F_DISCARD | FETCH_F_RESTART;
  } else if (answer == -2) {
    // Neither DISCARD nor RESTART is set yet; Ldr_AnswerRedirect sets them if the host agrees. The
    // clock stops so that the host's thinking time doesn't run into the timeout, and Ldr_FetchPoll
    // holds the record while the flag is up.
    f->flags |= FETCH_F_ASK_REDIRECT;
    PauseClock(f);
  } else if (answer != -178) {
    Atom_Release(target);
    Fail(f, answer);
    return 0;
  }
  // Gives back the reference from Url_ResolveEscaped. Each failing path after the resolve does
  // this for itself.
  Atom_Release(target);
  return 1;
}

// The challenge value as the entry's credentials keep it: the scheme's name, a space and the
// parameters, so that a later start hands the client both again.
MemHandle ChallengeText(int32_t scheme, const char* params, int32_t length) {
  // Parameters realm="x" under the digest scheme become: Digest realm="x". Any scheme other than
  // digest is written as basic. Ldr_LoadCredentials parses this text again with
  // Auth_ParseChallenge.
  const char* name = scheme == AUTH_SCHEME_DIGEST ? "Digest " : "Basic ";
  MemHandle text = Str_NewHandle(name, static_cast<int32_t>(std::strlen(name)), length);
  if (text != nullptr && length > 0 && !Str_HandleAppendBytes(text, params, length)) {
    Mem_FreeHandle(text);
    return nullptr;
  }
  return text;
}

// 1 the load may go on (maybe retrying or waiting for the host), 0 it failed.
int32_t Ldr_HandleAuthChallenge(FetchRecord* f) {
  const int32_t status = f->status;
  const bool proxy = status == 407;
  // A 407 counts as a challenge only when the transaction went through a proxy. Otherwise it is
  // delivered like any other response.
  if (status != 401 && !(proxy && (f->txn->flags & HTTP_TXN_VIA_PROXY))) return 1;
  LoadEntry* e = f->entry;
  FetchGlue* g = f->glue;
  HttpClient* client = &g->client;
  Req_SetResponseFlags(e->response, RESP_NO_STORE, 1);
  const int32_t id = HeaderId(proxy ? "Proxy-Authenticate:" : "WWW-Authenticate:");
  int32_t position = 0, length = 0;
  if (!Http_FindResponseHeader(f->txn, id, 0, &position, &length)) {
    // Without a usable challenge the error is noted but the load goes on, so the body of the 401
    // or 407 still reaches the entry. The -184 and -182 cases below do the same.
    Req_SetEntryError(e, -183);
    return 1;
  }
  LockedText headers(Http_GetHeaderText(f->txn));
  // The first challenge of a scheme this client speaks, over every header of that name.
  int32_t scheme = -1;
  const char* params = nullptr;
  int32_t paramsLength = 0;
  for (;;) {
    scheme = Auth_ParseChallenge(headers.text() + position, length, &params, &paramsLength);
    if (scheme >= 0) break;
    // The next search starts right behind the value just tried: one at position 40 with length 12
    // continues at 52. Each round therefore moves forward until the headers run out.
    if (!Http_FindResponseHeader(f->txn, id, position + length, &position, &length)) {
      Req_SetEntryError(e, -184);
      return 1;
    }
  }
  const char* realm = nullptr;
  int32_t realmLength = 0;
  if (Auth_GetParam(params, paramsLength, "realm=", &realm, &realmLength) != 1) {
    // A challenge without a realm is refused unless the glue accepts any realm; then it is handled
    // under an empty one.
    if (!(g->flags & FETCH_GLUE_ANY_REALM)) {
      Req_SetEntryError(e, -182);
      return 1;
    }
    realm = "";
    realmLength = 0;
  }
  const char* staleValue = nullptr;
  int32_t staleLength = 0;
  // The length test comes first, so the comparison of four characters can't read past a shorter
  // value.
  const bool stale = Auth_GetParam(params, paramsLength, "stale=", &staleValue, &staleLength) == 1 && staleLength == 4 &&
                     Str_CompareNNoCase(staleValue, "true", 4) == 0;
  Atom proxyHost = proxy ? client->proxyHost : nullptr;
  // The proxy has separate ports for https and other URLs, and the port is part of what the
  // credentials are stored under.
  const int32_t proxyPort = !proxy ? 0 : Url_IsHttps(f->url) ? client->proxySecurePort : client->proxyPort;
  // NUL-terminated copies of the realm and of the parameters, for the hook and the stores.
  MemHandle realmText = Str_NewHandle(realm, realmLength, 0);
  MemHandle paramsText = Str_NewHandle(params, paramsLength, 0);
  MemHandle challenge = ChallengeText(scheme, params, paramsLength);
  if (realmText == nullptr || paramsText == nullptr || challenge == nullptr) {
    for (MemHandle h : {realmText, paramsText, challenge})
      if (h != nullptr) Mem_FreeHandle(h);
    Fail(f, -6);
    return 0;
  }
  // Four rules are tried in order, and the first to set a result ends the search: credentials sent
  // with the request, a stale nonce, the attempt limit, then the host's hook.
  int32_t result = -1;  // -1: go on to the next rule
  {
    LockedText realmC(realmText), paramsC(paramsText), challengeC(challenge);
    // Credentials that came with the request answer the first challenge of their side.
    LoadCredentials* given = proxy ? e->proxyCredentials : e->serverCredentials;
    // Flag 1 marks a record that has already answered a challenge. A second challenge for the same
    // side skips this rule, so a refused password isn't sent again and again.
    if (given != nullptr && !(given->flags & 1)) {
      const bool ok = Req_SetCredentialsRealm(given, realmC.text(), realmLength) &&
                      Req_SetCredentialsChallenge(given, challengeC.text(), Str_HandleLength(challenge)) &&
                      (!proxy || Req_SetCredentialsUrl(given, proxyHost, proxyPort));
      if (ok) {
        Req_SetCredentialsFlags(given, 1, 1);
        f->flags |= FETCH_F_DISCARD | FETCH_F_RETRY;
        result = 1;
      } else {
        Fail(f, -6);
        result = 0;
      }
    }
    // A stale nonce is no refusal of the credentials: the same ones go again, once.
    if (result < 0 && scheme == AUTH_SCHEME_DIGEST && stale && !(e->flags2 & 4u)) {
      MemHandle user = nullptr, password = nullptr;
      int32_t userGiven = 0, passwordGiven = 0;
      if (Http_GetCredentials(client, f->url, proxy, proxyHost, proxyPort, realmC.text(), realmLength, &user, &password,
                              &userGiven, &passwordGiven) == 1) {
        // Stores the known user and password again with the parameters of the new challenge, so
        // the next request is built on the fresh nonce.
        const int32_t stored = Ldr_StoreCredentials(f, scheme, proxy, paramsC.text(), realmC.text(), user, password,
                                                    proxyHost, proxyPort, userGiven, passwordGiven);
        if (user != nullptr) Mem_FreeHandle(user);
        if (password != nullptr) Mem_FreeHandle(password);
        if (stored) {
          f->flags |= FETCH_F_DISCARD | FETCH_F_RETRY;
          // Flag 4 stays on the entry and keeps this rule from running a second time, even if the
          // server goes on calling each nonce stale.
          Req_SetEntryFlags2(e, 4, 1);
          result = 1;
        }
      }
    }
    // Counted after the first two rules, so neither the request's own credentials nor a stale
    // nonce uses up an attempt.
    if (result < 0 && !Req_CountAuthAttempt(e, proxy)) {
      Fail(f, -597);
      result = 0;
    }
    if (result < 0 && (g->flags & FETCH_GLUE_ASK_AUTH) && g->authenticate != nullptr) {
      const int32_t answer = g->authenticate(f, proxy, scheme, paramsC.text(), realmC.text(), f->url, proxyHost,
                                             proxyPort, g->authContext);
      // The hook may call Ldr_SupplyCredentials before it returns. That sets SUPPLIED, and there
      // is nothing left to wait for.
      if (answer == 0 && (f->flags & FETCH_F_SUPPLIED)) {
        // Answered from inside the hook: the request goes again at once.
        f->flags &= ~FETCH_F_SUPPLIED;
        f->flags |= FETCH_F_DISCARD | FETCH_F_RETRY;
        result = 1;
      } else if (answer == 0) {
        // The retry is planned now but held back by ASK_AUTH. Ldr_AnswerAuth lifts only that flag
        // and lets the retry run, while Ldr_CancelAuth clears all three so that the challenge's
        // body is delivered instead.
        f->flags |= FETCH_F_DISCARD | FETCH_F_RETRY | FETCH_F_ASK_AUTH;
        PauseClock(f);
        result = 1;
      } else if (answer == -181) {
        // With -181 the host declines to answer, and the challenge response goes to the entry as
        // it is.
        result = 1;
      } else {
        Fail(f, answer);
        result = 0;
      }
    }
  }
  // Freed outside the block above, whose end has unlocked all three texts.
  Mem_FreeHandle(realmText);
  Mem_FreeHandle(paramsText);
  Mem_FreeHandle(challenge);
  if (result < 0) {
    // No one to ask: the load ends failed.
    Fail(f, 0);
    result = 0;
  }
  return result;
}

// The state the header step returns, or FETCH_FAILED.
int32_t Ldr_HandleResponseHeaders(FetchRecord* f, int32_t state) {
  // The work below is done once per transaction. Until the header text is complete, and again
  // after it has been handled, the caller's state comes back unchanged.
  if (f->flags & FETCH_F_HEADERS) return state;
  if (!Http_HeadersComplete(f->txn)) return state;
  LoadEntry* e = f->entry;
  LoadResponse* r = e->response;
  f->status = Http_GetStatusCode(f->txn);
  Req_SetEntryStatus(e, f->status);
  FetchCacheOps* ops = &f->glue->cacheOps;
  bool settled = false;
  if ((f->flags & FETCH_F_CONDITIONAL) && f->status == 206) {
    // The server sends the missing part, so the cached copy is attached and the body continues it.
    // If attaching fails, the record still holds cacheKind, and Ldr_DestroyFetchRequest gives the
    // reference back.
    f->flags &= ~FETCH_F_CONDITIONAL;
    if (ops->attachCopy(f, 0, 1) != 0) {
      Fail(f, -186);
      return FETCH_FAILED;
    }
    settled = true;
  } else if ((f->flags & FETCH_F_CONDITIONAL) && f->status == 304) {
    // The copy is attached later, when Ldr_StepTransaction has read this answer to its end.
    // CONDITIONAL stays set until then, because that step recognises the case by it.
    f->flags |= FETCH_F_DISCARD;
    e->aux = f->cacheKind;
    settled = true;
  }
  if (!settled) {
    const int32_t released = Ldr_ReleaseConditional(f);
    const bool challenge = f->status == 401 || f->status == 407;
    if (released && !challenge && !(f->requestFlags & 0x10000000u)) ops->dropCopy(f);
    // Keeps Ldr_FetchCacheAfterTransaction from starting a cache copy of a login challenge.
    if (challenge) f->flags |= FETCH_F_CHALLENGE;
    // Flag 16 marks the body as incomplete. Ldr_StepTransaction clears it once the received length
    // fits, so a load broken off in between keeps the mark.
    Req_SetResponseFlags(r, 16, 1);
    if (f->txn->flags & HTTP_TXN_NOT_STORABLE) f->flags |= FETCH_F_NOT_STORABLE;
    MemHandle text = Http_GetHeaderText(f->txn);
    // The response gets its own copy of the headers, since the transaction that owns the original
    // is closed before the entry is done with them.
    MemHandle copy = text != nullptr ? Str_DupHandle(text) : nullptr;
    if (text != nullptr && copy == nullptr) {
      Fail(f, -6);
      return FETCH_FAILED;
    }
    Req_SetResponseHeaderText(r, copy);
    Req_SetResponseCertificates(r, Http_GetPeerCertificates(f->txn));
    TimeStamp now{};
    Time_Now(&now);
    Req_SetModifiedTime(r, now);
    // Freshness and validators, for the cache and for later conditional requests.
    LoadCacheInfo info;
    Req_InitCacheInfo(&info);
    const uint32_t rules = f->glue->loadManager != nullptr ? f->glue->loadManager->flags : 0;
    if (Req_ComputeValidatorsText(&info, copy, &now, f->glue->defaultFreshness, rules) == 0) {
      Req_ApplyCacheInfo(e, &info);
      Req_FreeCacheInfo(&info);
    }
    int32_t position = 0, length = 0;
    // Only the exact value "bytes" counts. RANGES later lets an incomplete body stay storable,
    // because the rest can be asked for.
    if (Http_FindResponseHeader(f->txn, HeaderId("Accept-Ranges:"), 0, &position, &length) && length == 5 &&
        Str_CompareNNoCase(static_cast<const char*>(text->block) + position, "bytes", 5) == 0)
      f->flags |= FETCH_F_RANGES;
    // A failure here returns before HEADERS is set and before the host's headers hook is called.
    if (!Ldr_HandleAuthChallenge(f) || !Ldr_HandleRedirect(f)) return FETCH_FAILED;
    // A 205 carries no content for the entry, so whatever follows is thrown away.
    if (f->status == 205) f->flags |= FETCH_F_DISCARD;
  }
  f->flags |= FETCH_F_HEADERS;
  FetchGlue* g = f->glue;
  // Called last, so the hook sees the final status and flags. The state it returns replaces the
  // one the step would have reported.
  if (g->headersReceived != nullptr) state = g->headersReceived(f, state, g->headersContext, g->flags);
  return state;
}

// The state the body's end leaves.
int32_t Ldr_FinishBody(FetchRecord* f) {
  if (f->flags & FETCH_F_RESTART) {
    Ldr_ReleaseConditional(f);
    return FETCH_RESTART;
  }
  if (f->flags & FETCH_F_RETRY) {
    if (f->entry->url == nullptr) return FETCH_FAILED;
    // A retry is a restart at the same address: the entry's own URL is set as its redirect target,
    // and the rest follows the path of a real redirect.
    Req_SetEntryRedirect(f->entry, f->entry->url);
    f->flags |= FETCH_F_RESTART;
    Ldr_ReleaseConditional(f);
    return FETCH_RESTART;
  }
  return FETCH_COMPLETE;
}

int32_t Ldr_StepTransaction(FetchRecord* f, int32_t* delay) {
  LoadEntry* e = f->entry;
  HttpTransaction* txn = f->txn;
  // The state before the call picks one of three branches: sending, reading headers or reading the
  // body. Each branch calls the client once, so one step does a bounded amount of work. A result
  // of -2 keeps the load running and -3 suspends it.
  const int32_t before = Http_GetState(txn);
  int32_t state = FETCH_RUNNING;
  int32_t result = 0;
  int32_t wait = kNoDeadline;
  if (before < HTTP_STATE_FIRST_BYTE) {
    result = Http_Send(txn, &wait);
    int32_t total = 0, sent = 0;
    Http_GetSendProgress(txn, &total, &sent);
    Req_SetEntryTimes(e, sent, total);
    if (result == -3) state = FETCH_SUSPENDED;
    else if (result != 0 && result != -2) {
      if (before == 9) Req_SetEntryStatus(e, Http_GetStatusCode(txn));
      Fail(f, result);
      state = FETCH_FAILED;
    }
  } else if (before <= HTTP_STATE_PARSE_HEADERS) {
    int32_t count = 0;
    // No buffer is offered, so body bytes that arrive along with the headers have to wait for the
    // next step, when it is known whether they are kept or discarded.
    result = Http_Receive(txn, nullptr, 0, &count, &wait);
    if (result == -2 || result == -3) {
      state = Ldr_HandleResponseHeaders(f, result == -2 ? FETCH_RUNNING : FETCH_SUSPENDED);
    } else if (result == 0 && Http_HeadersComplete(txn)) {
      state = Ldr_HandleResponseHeaders(f, FETCH_RUNNING);
    } else {
      // -187 is left out here because the common check after the branches records it.
      if (result != 0 && result != -187) Req_SetEntryError(e, result);
      state = FETCH_FAILED;
      f->state = FETCH_FAILED;
    }
  } else if (f->flags & FETCH_F_DISCARD) {
    // A small scratch in place of a read-size buffer: discarded bodies (redirects, challenges, 304s) are short.
    uint8_t scratch[256];
    int32_t count = 0;
    result = Http_Receive(txn, scratch, static_cast<int32_t>(sizeof scratch), &count, &wait);
    if (result == -187) state = FETCH_FAILED;
    else if (result == -3) state = FETCH_SUSPENDED;
    else if (result == -2) state = FETCH_RUNNING;
    else {
      if (result == 0 && f->status == 304 && (f->flags & FETCH_F_CONDITIONAL)) {
        // Cleared before attaching, so the release in Ldr_FinishBody doesn't give back a reference
        // that the attached copy still needs.
        f->flags &= ~FETCH_F_CONDITIONAL;
        if (f->glue->cacheOps.attachCopy(f, 0, 1) != 0) {
          Fail(f, -186);
        } else {
          // The copy's freshness as the 304's headers tell it.
          LoadCacheInfo info;
          Req_InitCacheInfo(&info);
          TimeStamp now{};
          Time_Now(&now);
          const uint32_t rules = f->glue->loadManager != nullptr ? f->glue->loadManager->flags : 0;
          LoadResponse* r = e->response;
          if (Req_ComputeValidatorsText(&info, Http_GetHeaderText(txn), &now, f->glue->defaultFreshness, rules) == 0) {
            if (info.expiryKind == 1) {
              Req_SetExpiryKind(r, 1, info.expiry);
              // A new expiry time makes the copy usable by date again. In Ldr_FetchCacheDecision
              // flag 128 rules that out, so it is cleared together with the new date.
              Req_SetResponseFlags(r, 128, 0);
            } else if (info.expiryKind == 2) {
              Req_SetExpiryKind(r, 2, r->expiry);
            }
            Req_FreeCacheInfo(&info);
          }
        }
        // The attached copy is already whole. SETTLED makes Ldr_DestroyFetchRequest finish it
        // instead of committing it as a new one.
        f->flags |= FETCH_F_SETTLED;
      } else {
        Req_CommitBody(e);
      }
      state = Ldr_FinishBody(f);
    }
  } else {
    if (!(e->flags & ENTRY_BUSY)) Req_AddExpectedLength(e, Http_GetRemainingLength(txn));
    int32_t room = 0;
    uint8_t* buffer = Req_GetWriteBuffer(e, f->glue->readSize, &room);
    if (buffer == nullptr) {
      Fail(f, -6);
      return FETCH_FAILED;
    }
    // With readSize 2048 and room for 8192 bytes, FULL_READS asks for 8192 and otherwise 2048 is
    // asked for. With room for only 500 both ask for 500, so a read can't overrun the buffer.
    const int32_t ask = (f->glue->flags & FETCH_GLUE_FULL_READS) || room < f->glue->readSize ? room : f->glue->readSize;
    int32_t count = 0;
    result = Http_Receive(txn, buffer, ask, &count, &wait);
    // Counted before the result is looked at, so the bytes of the last read belong to the response
    // when Req_CommitBody runs.
    Req_AddReceivedBytes(e, count);
    if (result == -2) state = FETCH_RUNNING;
    else if (result == -3) state = FETCH_SUSPENDED;
    else if (result == -187) state = FETCH_FAILED;
    else if (result != 0) {
      Req_SetEntryError(e, result);
      Req_CommitBody(e);
      state = FETCH_FAILED;
    } else {
      Req_CommitBody(e);
      LoadResponse* r = e->response;
      if ((txn->flags & HTTP_TXN_CHUNKED) && !(txn->flags & HTTP_TXN_CODED))
        Req_SetResponseInitialExpected(r, Http_GetRemainingLength(txn));
      // With 1000 bytes expected, 1000 received clear the incomplete mark and 700 leave it set. A
      // negative length means none was announced, and then the end of the body is accepted as it
      // comes.
      if (r->initialExpected < 0 || r->initialExpected == r->received) Req_SetResponseFlags(r, 16, 0);
      state = Ldr_FinishBody(f);
    }
  }
  // Keeps the shorter of the two waits.
  if (wait < *delay) *delay = wait;
  if (result == -187 || result == -188) {
    Req_SetEntryError(e, result);
    state = FETCH_FAILED;
  }
  // A helper may have called Fail while its branch still reports success, for example when
  // attaching a copy after a 304 fails. The record's failure wins.
  if (f->state == FETCH_FAILED) state = FETCH_FAILED;
  if (f->txn != nullptr) {
    const int32_t now = Http_GetState(f->txn);
    if (now != f->txnState) {
      f->txnState = now;
      f->stateEcho = now;
    }
    PhaseFromState(f, now);
  }
  return state;
}

// Hands the entry's (or the lookup's) credentials to the client; 0, or an error code.
int32_t Ldr_LoadCredentials(FetchRecord* f) {
  LoadEntry* e = f->entry;
  FetchGlue* g = f->glue;
  HttpClient* client = &g->client;
  LoadCredentials* sides[2] = {e->serverCredentials, e->proxyCredentials};
  bool any = false;
  for (int32_t proxy = 0; proxy < 2; ++proxy) {
    LoadCredentials* c = sides[proxy];
    if (c == nullptr) continue;
    if (proxy == 1 && client->proxyHost == nullptr) continue;
    // Set even when the record has no realm yet, so an entry that carries its own credentials
    // doesn't go to the host's lookup below.
    any = true;
    Atom key = f->url;
    Atom proxyUrl = nullptr;
    if (proxy == 1) {
      const int32_t r = Http_GetProxyUrl(client, Url_IsHttps(f->url), &proxyUrl);
      if (r != 0) return r;
      // Proxy credentials are filed under the proxy's URL, not the requested one. That URL is a
      // reference owned here, so each way out of this round releases it.
      key = proxyUrl;
    }
    // A record that has answered no challenge yet has no realm: it waits for the first one.
    if (c->realm == nullptr) {
      if (proxyUrl != nullptr) Atom_Release(proxyUrl);
      continue;
    }
    LockedText realm(c->realm), challengeText(c->challenge);
    const char* params = nullptr;
    int32_t paramsLength = 0;
    // The saved challenge text is parsed again to get the scheme and its parameters. No text, or a
    // scheme the parser doesn't know, falls back to basic.
    const int32_t scheme = challengeText.text() != nullptr ? Auth_ParseChallenge(challengeText.text(),
                                                                                 Str_HandleLength(c->challenge), &params,
                                                                                 &paramsLength)
                                                           : AUTH_SCHEME_BASIC;
    // Returns 0 on failure, unlike most calls here. The mask 6 passes on the bits for a given user
    // (2) and a given password (4), the same values that Ldr_StoreCredentials uses.
    const int32_t r = Http_SetCredentials(client, scheme < 0 ? AUTH_SCHEME_BASIC : scheme, proxy, params, paramsLength,
                                          realm.text(), Str_HandleLength(c->realm), c->user, c->password, key,
                                          proxy ? client->proxyHost : nullptr, proxy ? client->proxyPort : 0,
                                          static_cast<int32_t>(c->flags & 6));
    if (proxyUrl != nullptr) Atom_Release(proxyUrl);
    if (r == 0) return -6;
  }
  if (!any && g->credentialsLookup != nullptr) {
    MemHandle user = nullptr, password = nullptr;
    const int32_t answer = g->credentialsLookup(f->url, &user, &password, g->credentialsContext);
    int32_t r = 0;
    if (answer == 0) r = Http_SetCredentials(client, AUTH_SCHEME_BASIC, 0, nullptr, 0, "", 0, user, password, f->url, nullptr, 0, 0);
    else if (answer == -5) Http_ForgetCredentials(client, f->url);
    if (user != nullptr) Mem_FreeHandle(user);
    if (password != nullptr) Mem_FreeHandle(password);
    // Checked after both texts are freed, so a failure doesn't leak them.
    if (answer == 0 && r == 0) return -6;
  }
  return 0;
}

// Starts (or keeps waiting to start) the transaction; the glue state.
int32_t Ldr_BeginFetch(FetchRecord* f) {
  FetchGlue* g = f->glue;
  // -2 means that nobody has been asked yet. It becomes -1 at once, because a request waiting for
  // its turn comes through here on each poll and the gate and the host are to be asked once only.
  if (f->txnState == -2) {
    f->txnState = -1;
    if (g->networkGate != nullptr && g->networkGate(g->browser, g->networkContext) <= 0) {
      Fail(f, -185);
      return f->state;
    }
    if (g->preStart != nullptr) {
      const int32_t answer = g->preStart(f, f->url, f->method, f->entry->body, g->preStartContext);
      // The host answers later. Ldr_AcceptPreStart clears the flag, and the next poll comes back
      // here with txnState at -1 and goes on below.
      if (answer == -2) {
        f->flags |= FETCH_F_ASK_START;
        f->state = FETCH_WAITING;
        return f->state;
      }
      if (answer != 0) {
        Fail(f, -185);
        return f->state;
      }
    }
  }
  // A negative limit means no limit. With a limit of 4 and 4 running, the record stays waiting
  // without a transaction, and a later poll tries again.
  if (g->concurrencyLimit >= 0 && g->running >= g->concurrencyLimit) {
    f->state = FETCH_WAITING;
    return f->state;
  }
  const int32_t credentials = Ldr_LoadCredentials(f);
  if (credentials != 0) {
    Fail(f, credentials);
    return f->state;
  }
  const int32_t r = Ldr_StartTransaction(f);
  if (r != 0) {
    Fail(f, r);
    return f->state;
  }
  // Counted only once the transaction exists. Ldr_EndTransaction takes it off again when it closes
  // one, so the two stay in balance.
  g->running++;
  Req_SetResponseFlags(f->entry->response, 1, (f->txn->flags & HTTP_TXN_VIA_PROXY) != 0);
  return f->state;
}

void Ldr_EndTransaction(FetchRecord* f, int32_t byConsumer) {
  LoadEntry* e = f->entry;
  e->flags |= ENTRY_COMPLETE;
  if (byConsumer) e->flags |= ENTRY_ENDED;
  else e->flags &= ~ENTRY_ENDED;
  if (e->flags & ENTRY_BUSY) Req_CommitBody(e);
  // A record can end twice, first in Ldr_FetchPoll and again on closing. The second time there is
  // no transaction, and just the entry's flags are renewed.
  if (f->txn == nullptr) return;
  Http_ResumeTimeout(f->txn);
  // A load that ended well without its headers being handled has no freshness data, so it is kept
  // out of storage.
  if (f->state == FETCH_COMPLETE && !(f->flags & FETCH_F_HEADERS)) Req_SetResponseFlags(e->response, RESP_NO_STORE, 1);
  int32_t total = 0;
  // The byte counts are read now, because they are gone once the transaction is closed.
  Http_GetSendProgress(f->txn, &total, &f->sent);
  f->received = Http_GetReceivedLength(f->txn);
  Http_CloseTransaction(f->txn);
  f->txn = nullptr;
  f->glue->running--;
  // This may start a cache copy and turn cacheKind into PENDING, which the alias step below tests,
  // so it has to come first.
  f->glue->cacheOps.afterTransaction(f);
  if ((e->flags2 & 2u) && f->cacheKind == CACHE_KIND_PENDING) {
    // After a redirect the first URL becomes an alias of the final one, under which the copy is
    // kept. Without a redirect an alias left under this URL is removed, since the URL now has a
    // copy of its own.
    if (e->firstUrl != nullptr && e->firstUrl != e->url) Cache_SetAlias(&f->glue->cache, e->firstUrl, e->url);
    else if (e->url != nullptr) Cache_RemoveAlias(&f->glue->cache, e->url);
  }
}

void Ldr_DestroyFetchRequest(FetchRecord* f) {
  Ldr_ReleaseConditional(f);
  Ldr_EndTransaction(f, 1);
  HttpCache* cache = &f->glue->cache;
  // Read after Ldr_EndTransaction, which may have just started the copy.
  const bool pending = f->cacheKind == CACHE_KIND_PENDING;
  if (pending) {
    if (f->flags & FETCH_F_SETTLED) Cache_FinishPending(cache, f->cacheItem);
    else Ldr_FetchNotify(f, 1);
  }
  if (pending && (f->flags & FETCH_F_INVALIDATED) && !(f->requestFlags & 0x10000000u)) f->glue->cacheOps.dropCopy(f);
  // Comes after the calls that use the item, and before the URL is released, because the key of a
  // stored copy is built from that URL.
  if (f->cacheKind != 0) f->glue->cacheOps.adjustReference(f, -1);
  FreeText(&f->cookie);
  if (f->url != nullptr) Atom_Release(f->url);
  Mem_Free(f);
}

}  // namespace

int32_t Ldr_InitFetchGlue(FetchGlue* glue, MimeRegistry* mime, SchemeRegistry* schemes) {
  // Leaves each hook null, which the callers test for, and the client's clock null, by which
  // Ldr_FreeFetchGlue tells that there is no client to destroy.
  std::memset(static_cast<void*>(glue), 0, sizeof(*glue));
  Req_InitSourceOps(&glue->ops, reinterpret_cast<intptr_t>(mime), reinterpret_cast<intptr_t>(schemes));
  glue->ops.open = Ldr_FetchOpen;
  glue->ops.close = Ldr_FetchClose;
  glue->ops.poll = Ldr_FetchPoll;
  glue->ops.finish = Ldr_FetchFinish;
  glue->ops.notify = Ldr_FetchNotify;
  glue->ops.spare = NoSpare;
  glue->ops.cacheQuery = NoCacheQuery;
  glue->ops.step = Ldr_FetchStep;
  glue->ops.userWord1 = reinterpret_cast<intptr_t>(mime);
  glue->ops.userWord2 = reinterpret_cast<intptr_t>(schemes);
  glue->ops.zero = 0;
  glue->delay = NetDelay;
  glue->readSize = 2048;
  glue->version = 2;
  glue->retryPolicy = 6;
  glue->flags = FETCH_GLUE_REPEATABLE | FETCH_GLUE_FULL_READS;
  glue->defaultFreshness = -1;
  glue->concurrencyLimit = -1;
  glue->cacheOps = FetchCacheOps{.lookup = Ldr_FetchCacheLookup,
                                 .readValidators = Ldr_FetchCacheValidators,
                                 .releaseValidators = ReleaseValidators,
                                 .adjustReference = Ldr_FetchCacheReference,
                                 .attachCopy = Ldr_FetchCacheAttach,
                                 .dropCopy = Ldr_FetchCacheDrop,
                                 .afterTransaction = Ldr_FetchCacheAfterTransaction,
                                 .nextDeadline = NoDeadline};
  glue->extraHeaders = Str_NewHandle("", 0, 0);
  if (glue->extraHeaders == nullptr) return 0;
  if (!Cache_Init(&glue->cache)) {
    FreeText(&glue->extraHeaders);
    return 0;
  }
  // The two calls report success differently: 0 from the first, non-zero from the second. On
  // failure the parts are undone in reverse order, and the client is zeroed so that a later
  // Ldr_FreeFetchGlue passes over it.
  if (Cache_SetDirectory(&glue->cache, "cache", 5) != 0 || !Http_InitClient(&glue->client)) {
    Cache_Free(&glue->cache);
    FreeText(&glue->extraHeaders);
    std::memset(static_cast<void*>(&glue->client), 0, sizeof(glue->client));
    return 0;
  }
  return 1;
}

void Ldr_FreeFetchGlue(FetchGlue* glue) {
  Cache_Free(&glue->cache);
  // The clock serves as the sign that the client was set up. Zeroing the client afterwards keeps a
  // second call from destroying it again.
  if (glue->client.clock != nullptr) {
    Http_DestroyClient(&glue->client);
    std::memset(static_cast<void*>(&glue->client), 0, sizeof(glue->client));
  }
  FreeText(&glue->extraHeaders);
}

void Ldr_SetPreStartHook(FetchGlue* glue, FetchPreStartHook hook, void* context) {
  glue->preStart = hook;
  glue->preStartContext = context;
}
void Ldr_SetRedirectHook(FetchGlue* glue, FetchRedirectHook hook, void* context) {
  glue->redirect = hook;
  glue->redirectContext = context;
}
void Ldr_SetAuthHook(FetchGlue* glue, FetchAuthHook hook, void* context) {
  glue->authenticate = hook;
  glue->authContext = context;
}
void Ldr_SetHeadersHook(FetchGlue* glue, FetchHeadersHook hook, void* context) {
  glue->headersReceived = hook;
  glue->headersContext = context;
}
void Ldr_SetClosedHook(FetchGlue* glue, FetchClosedHook hook, void* context) {
  glue->closed = hook;
  glue->closedContext = context;
}

// Decides where a resource comes from: 0 from the network, 1 from the network with a condition on
// the copy found, 2 straight from the cache, 3 nowhere because only the cache was allowed, and -6
// on failure. In lookupFlags, 1 relaxes the tests on a copy, 2 follows aliases and 4 acts as if no
// copy existed.
int32_t Ldr_FetchCacheDecision(FetchGlue* glue, Atom url, int32_t method, PostBody* body, uint32_t mode,
                               uint32_t lookupFlags, int32_t* kind) {
  *kind = 0;
  if (mode == LOAD_CACHE_NONE || mode == LOAD_CACHE_RELOAD) return 0;
  // An https resource passes by the cache unless the glue allows it or the mode prefers or demands
  // a copy.
  if (mode != LOAD_CACHE_PREFER && mode != LOAD_CACHE_ONLY && Url_IsHttps(url) && !(glue->flags & FETCH_GLUE_CACHE_HTTPS))
    return 0;
  int32_t foundKind = 0;
  void* item = nullptr;
  FetchValidators v{};
  bool found = false;
  if (!(lookupFlags & 4) &&
      glue->cacheOps.lookup(glue, url, method, body, (lookupFlags & 2) != 0, &foundKind, &item) == 1) {
    if (!glue->cacheOps.readValidators(glue, foundKind, item, &v)) return -6;
    found = true;
    // Flag 2 rules a copy out unless the caller relaxes the tests or accepts nothing but the
    // cache.
    if (!(lookupFlags & 1) && (v.flags & 2) && mode != LOAD_CACHE_ONLY) {
      glue->cacheOps.releaseValidators(&v);
      found = false;
    }
  }
  int32_t result;
  if (found) {
    TimeStamp now{};
    Time_Now(&now);
    result = 1;
    if (mode == LOAD_CACHE_ONLY) {
      result = 2;
    } else if (!(v.flags & 16) && ((lookupFlags & 1) || v.expiryKind != 2)) {
      if (mode == LOAD_CACHE_PREFER) result = 2;
      else if (mode == LOAD_CACHE_DEFAULT && (v.flags & 32)) result = 2;
      else if (mode == LOAD_CACHE_VALIDATE) result = 1;
      else if (v.expiryKind == 1 && !(v.flags & 128) && Time_Compare(&now, &v.expiry, TIME_LESS)) result = 2;
    }
    glue->cacheOps.releaseValidators(&v);
  } else {
    result = mode == LOAD_CACHE_ONLY ? 3 : 0;
  }
  // A POST is not sent with conditions, so a copy that would need checking is ignored and the
  // request goes out in full.
  if (method == LOAD_METHOD_POST && result == 1) result = 0;
  if (result == 1 || result == 2) *kind = foundKind;
  return result;
}

void* Ldr_FetchOpen(const LoadSourceOps* table, LoadEntry* entry, uint32_t flags, void*) {
  auto* glue = reinterpret_cast<FetchGlue*>(const_cast<LoadSourceOps*>(table));
  auto* f = static_cast<FetchRecord*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(FetchRecord))));
  if (f == nullptr) return nullptr;
  f->glue = glue;
  f->entry = entry;
  f->requestFlags = flags;
  f->url = entry->url != nullptr ? Atom_Retain(entry->url) : nullptr;
  f->method = entry->method;
  f->txnState = -2;
  f->status = -1;
  const uint32_t mode = flags & LOAD_CACHE_MASK;
  // Bits 0xC000 ask for aliases and relaxed tests together (3), while a cache-only load follows
  // aliases but keeps the tests (2).
  uint32_t lookup = (flags & 0xC000) ? 3 : mode == LOAD_CACHE_ONLY ? 2 : 0;
  int32_t kind = 0;
  int32_t decision = Ldr_FetchCacheDecision(glue, f->url, f->method, entry->body, mode, lookup, &kind);
  FetchCacheOps* ops = &glue->cacheOps;
  if (decision == 1) {
    void* item = nullptr;
    int32_t r = -5;
    if (ops->lookup(glue, f->url, f->method, entry->body, (lookup & 2) != 0, &kind, &item) == 1)
      r = Ldr_SetConditionalHeaders(f, kind, item);
    // -5 means that the copy could not be found or referenced after all. Deciding again with 4 set
    // rules copies out, so the answer is the one for an empty cache.
    if (r == -5) decision = Ldr_FetchCacheDecision(glue, f->url, f->method, entry->body, mode, lookup | 4, &kind);
    else if (r != 0) decision = -6;
    else decision = 0;
  } else if (decision == 2) {
    void* item = nullptr;
    int32_t r = -5;
    if (lookup & 2) {
      // A copy found through a redirect alias is kept under the alias target: the request takes
      // that URL, so that its reference and its attachment name the same copy.
      CacheKey key{f->url, f->method, entry->body};
      int32_t aliasKind = 0;
      if (Cache_Lookup(&glue->cache, 1, &key, &aliasKind) != nullptr && key.url != f->url) {
        Atom target = Atom_Retain(key.url);
        Atom_Release(f->url);
        f->url = target;
      }
    }
    if (ops->lookup(glue, f->url, f->method, entry->body, (lookup & 2) != 0, &kind, &item) == 1) {
      f->cacheKind = kind;
      f->cacheItem = item;
      // The reference is taken before attaching, because attaching a stored copy gives one back.
      // If attaching fails it is returned here.
      r = ops->adjustReference(f, 1);
      if (r == 0) {
        r = ops->attachCopy(f, 1, 0);
        if (r != 0) ops->adjustReference(f, -1);
      }
      if (r != 0) {
        f->cacheKind = 0;
        f->cacheItem = nullptr;
      }
    }
    if (r == -5) {
      decision = Ldr_FetchCacheDecision(glue, f->url, f->method, entry->body, mode, lookup | 4, &kind);
    } else if (r != 0) {
      decision = -6;
    } else {
      // Served from the cache.
      if (entry->url != nullptr && entry->url != f->url) {
        Atom_Release(f->url);
        f->url = Atom_Retain(entry->url);
      }
      LoadResponse* response = entry->response;
      int32_t status = -1;
      if (response != nullptr && response->headerText != nullptr) {
        int32_t versionOffset = 0, versionLength = 0, reasonOffset = 0, reasonLength = 0;
        status = Mime_ParseStatusLine(response->headerText, &versionOffset, &versionLength, &reasonOffset, &reasonLength);
      }
      f->status = status;
      f->flags |= FETCH_F_SETTLED;
      // The record is born complete: Ldr_FetchPoll starts no transaction for it. The status comes
      // from the copy's saved status line and stays -1 if there is none.
      f->state = FETCH_COMPLETE;
      entry->aux = f->cacheKind;
      Req_SetEntryStatus(entry, status);
      Req_SetEntryPhase(entry, 7);
      return f;
    }
  }
  if (decision == -6) {
    Ldr_DestroyFetchRequest(f);
    return nullptr;
  }
  if (decision == 3) {
    // A failed record is returned instead of null, so the missing copy reaches the caller as error
    // -186 on the entry.
    f->state = FETCH_FAILED;
    entry->aux = 1;
    Req_SetEntryError(entry, -186);
    return f;
  }
  // Marks a load that goes to the network. Ldr_EndTransaction tests this flag before it touches
  // the aliases.
  Req_SetEntryFlags2(entry, 2, 1);
  f->cookie = Http_GetCookieHeader(&glue->client, f->url, Url_IsHttps(f->url));
  return f;
}

int32_t Ldr_SetConditionalHeaders(FetchRecord* f, int32_t kind, void* item) {
  FetchGlue* g = f->glue;
  FetchValidators v;
  Req_InitCacheInfo(&v);
  if (!g->cacheOps.readValidators(g, kind, item, &v)) return -6;
  auto copyOf = [](MemHandle text) { return text != nullptr ? Str_DupHandle(text) : nullptr; };
  bool ok = true;
  if (!(v.flags & 16)) {
    // A complete copy with neither an entity tag nor a date can't be checked. Returning 0 without
    // setting CONDITIONAL sends a plain request.
    if (v.entityTag == nullptr && v.lastModified == nullptr) {
      g->cacheOps.releaseValidators(&v);
      return 0;
    }
    f->ifNoneMatch = copyOf(v.entityTag);
    f->ifModifiedSince = copyOf(v.lastModified);
    // Fails only when a validator exists but its copy could not be made.
    ok = (v.entityTag == nullptr || f->ifNoneMatch != nullptr) && (v.lastModified == nullptr || f->ifModifiedSince != nullptr);
  } else {
    // An incomplete copy asks for the rest, on condition that the resource is unchanged. The
    // entity tag is preferred and the date stands in for it.
    f->ifRange = copyOf(v.entityTag != nullptr ? v.entityTag : v.lastModified);
    char range[32];
    // An expected value of 700 gives "bytes=700-", and a negative one starts at 0. The longest
    // result, with ten digits, has 17 characters and fits the buffer.
    const int32_t length = std::snprintf(range, sizeof range, "bytes=%d-", v.expected >= 0 ? v.expected : 0);
    f->range = Str_NewHandle(range, length, 0);
    ok = f->range != nullptr && (f->ifRange != nullptr || (v.entityTag == nullptr && v.lastModified == nullptr));
  }
  g->cacheOps.releaseValidators(&v);
  if (ok) {
    // Both are set first because adjustReference reads them. If it fails they are cleared before
    // the release, and -5 tells Ldr_FetchOpen to decide again.
    f->cacheKind = kind;
    f->cacheItem = item;
    if (g->cacheOps.adjustReference(f, 1) != 0) {
      f->cacheKind = 0;
      f->cacheItem = nullptr;
      Ldr_ReleaseConditional(f);
      return -5;
    }
    // Set only when the reference is held, since Ldr_ReleaseConditional gives one back whenever it
    // sees the flag.
    f->flags |= FETCH_F_CONDITIONAL;
    return 0;
  }
  Ldr_ReleaseConditional(f);
  return -6;
}

int32_t Ldr_FetchCacheLookup(FetchGlue* glue, Atom url, int32_t method, PostBody* body, int32_t followAliases,
                             int32_t* kind, void** item) {
  CacheKey key{url, method, body};
  *kind = 0;
  *item = Cache_Lookup(&glue->cache, followAliases, &key, kind);
  if (*item == nullptr) *kind = 0;
  return *item != nullptr ? 1 : 0;
}

int32_t Ldr_FetchCacheValidators(FetchGlue* glue, int32_t kind, void* item, FetchValidators* out) {
  return Cache_CopyValidators(&glue->cache, kind, item, out);
}

int32_t Ldr_FetchCacheReference(FetchRecord* f, int32_t delta) {
  if (f->cacheKind == 0 || f->cacheItem == nullptr) return -5;
  HttpCache* cache = &f->glue->cache;
  // A copy still being written is counted on the item itself, a stored one through its key in the
  // cache.
  if (f->cacheKind == CACHE_KIND_PENDING) {
    Cache_AdjustPendingRef(cache, f->cacheItem, delta);
    return 0;
  }
  const CacheKey key = KeyOf(f);
  return Cache_AdjustRef(cache, &key, delta, f->requestFlags & 0xC000u) != 0 ? 0 : -5;
}

int32_t Ldr_FetchCacheAttach(FetchRecord* f, int32_t takeUrl, int32_t markConfirmed) {
  if (f->cacheKind == 0 || f->cacheItem == nullptr) return -5;
  HttpCache* cache = &f->glue->cache;
  if (f->cacheKind == CACHE_KIND_PENDING) {
    const int32_t r = Cache_AttachPending(cache, f->cacheItem, f->entry, takeUrl);
    if (r != 0) return r;
  } else {
    // A stored copy is opened into a copy being written, which the request takes over.
    const CacheKey key = KeyOf(f);
    void* opened = nullptr;
    const int32_t r = Cache_OpenStored(cache, &key, &opened, f->entry, takeUrl);
    if (r != 0) return r;
    // The stored copy's reference ends here, because from now on the record holds the opened one.
    // Switching the kind afterwards sends later reference changes to the pending item.
    Cache_AdjustRef(cache, &key, -1, f->requestFlags & 0xC000u);
    f->cacheKind = CACHE_KIND_PENDING;
    f->cacheItem = opened;
  }
  if (markConfirmed && f->entry->response != nullptr) Req_SetResponseFlags(f->entry->response, 32, 1);
  return 0;
}

int32_t Ldr_FetchCacheDrop(FetchRecord* f) {
  if (f->cacheKind == 0) return -1;
  const CacheKey key = KeyOf(f);
  Cache_RemoveKey(&f->glue->cache, &key);
  return 0;
}

void Ldr_FetchCacheAfterTransaction(FetchRecord* f) {
  LoadEntry* e = f->entry;
  LoadResponse* r = e->response;
  if (!(e->flags & ENTRY_DATA_CHANGED) || r == nullptr) return;
  // A copy attached from the cache is already the one being written, so no second one is started.
  if (f->cacheKind == CACHE_KIND_PENDING) return;
  const bool ended = f->state == FETCH_COMPLETE || f->state == FETCH_FAILED;
  const bool kept = f->status == 200 || f->status == 304 || f->status == 206;
  // A body of 700 bytes out of 1000 is marked NO_STORE if the server takes no ranges, because the
  // rest could not be fetched later. With ranges it may stay. The mark alone doesn't stop the copy
  // from being started below.
  if (f->state == FETCH_WAITING || (ended && !kept) || r->received == 0 ||
      ((r->flags & 16) && !(f->flags & FETCH_F_RANGES)))
    Req_SetResponseFlags(r, RESP_NO_STORE, 1);
  if ((f->flags & FETCH_F_CHALLENGE) || (f->requestFlags & 0x10000000u)) return;
  if (!(f->glue->flags & FETCH_GLUE_KEEP_CREDENTIALS) && (f->flags & FETCH_F_NOT_STORABLE) && (r->flags & 16)) return;
  Ldr_ReleaseConditional(f);
  if (f->cacheKind != 0) {
    // A copy served or attached before: its reference goes with it.
    f->glue->cacheOps.adjustReference(f, -1);
    f->cacheKind = 0;
    f->cacheItem = nullptr;
  }
  void* item = Cache_StartCopy(&f->glue->cache, e);
  if (item == nullptr) {
    // Ldr_FetchPoll reads the state again after ending a transaction, so this failure reaches the
    // loader.
    f->state = FETCH_FAILED;
    return;
  }
  f->cacheKind = CACHE_KIND_PENDING;
  f->cacheItem = item;
}

int32_t Ldr_StartTransaction(FetchRecord* f) {
  FetchGlue* g = f->glue;
  LoadEntry* e = f->entry;
  // The transaction is handed to the record only at the very end. Until then each failing path
  // closes it here, and the caller neither counts nor ends it.
  HttpTransaction* txn = Http_NewTransaction(&g->client);
  if (txn == nullptr) return -6;
  Req_SetEntryPhase(e, 1);
  // Works on a copy, because the glue's extra headers are shared by all its requests.
  MemHandle extra = Str_DupHandle(g->extraHeaders);
  // The request's lines stay in place while the copy grows (a growing block may move others).
  bool appended = true;
  if (extra != nullptr && e->headerLines != nullptr) {
    const auto* lines = static_cast<const char*>(Mem_Lock(e->headerLines));
    appended = Str_HandleAppendBytes(extra, lines, Str_HandleLength(e->headerLines)) != 0;
    Mem_Unlock(e->headerLines);
  }
  if (extra == nullptr || !appended) {
    if (extra != nullptr) Mem_FreeHandle(extra);
    Http_CloseTransaction(txn);
    return -6;
  }
  const uint32_t mode = f->requestFlags & LOAD_CACHE_MASK;
  const int32_t directive = mode == LOAD_CACHE_NONE ? 2 : mode == LOAD_CACHE_VALIDATE ? 1 : 0;
  // POST and CONNECT are excluded whatever the glue's flag says.
  const int32_t repeatable =
      (g->flags & FETCH_GLUE_REPEATABLE) && f->method != LOAD_METHOD_POST && f->method != LOAD_METHOD_CONNECT;
  // Every text handed to the transaction stays in place while the transaction's blocks grow.
  const auto* extraText = static_cast<const char*>(Mem_Lock(extra));
  int32_t r = Http_BuildRequestHeaders(txn, f->method, f->url, extraText, Str_HandleLength(extra), g->version,
                                       directive, repeatable, g->retryPolicy);
  Mem_Unlock(extra);
  Mem_FreeHandle(extra);
  // Once r holds an error the later headers are skipped, so the code below can run straight
  // through, unlock its texts and test r once at the end.
  auto setHeader = [&](const char* name, const char* value, int32_t length) {
    if (r == 0 && length > 0 && !Http_SetHeader(txn, HeaderId(name), value, length)) r = -6;
  };
  if (r == 0 && !(f->requestFlags & 0x2000000u)) {
    Atom referrer = Req_EntryReferrer(e);
    if (referrer != nullptr) {
      const char* text = static_cast<const char*>(Mem_Lock(referrer)) + ATOM_TEXT_OFFSET;
      int32_t length = Atom_Length(referrer);
      // Reduced, the referrer goes without the fragment that the URL parser splits off its end.
      if (g->flags & FETCH_GLUE_REDUCE_REFERRER) {
        UrlParts parts{};
        Url_ParseEx(reinterpret_cast<SchemeRegistry*>(g->ops.userWord2), text, length, &parts, nullptr, nullptr,
                    nullptr, nullptr);
        if (parts.fragment.length > 0) length = static_cast<int32_t>(parts.fragment.start - text);
      }
      setHeader("Referer:", text, length);
      Mem_Unlock(referrer);
    }
  }
  if (!(f->requestFlags & 0x4000000u) && f->cookie != nullptr) {
    setHeader("Cookie:", static_cast<const char*>(Mem_Lock(f->cookie)), Str_HandleLength(f->cookie));
    Mem_Unlock(f->cookie);
  }
  if (f->requestFlags & 0x1000000u) {
    setHeader("Accept-Encoding:", "identity", 8);
    // Asking for "identity" goes with switching off decoding, so the entry gets the bytes as they
    // were sent.
    Http_SetTxnFlags(txn, HTTP_TXN_NO_DECODING, 1);
  }
  if (f->flags & FETCH_F_CONDITIONAL) {
    MemHandle* texts[4] = {&f->ifRange, &f->range, &f->ifNoneMatch, &f->ifModifiedSince};
    const char* names[4] = {"If-Range:", "Range:", "If-None-Match:", "If-Modified-Since:"};
    for (int32_t i = 0; i < 4; ++i) {
      if (*texts[i] != nullptr) {
        setHeader(names[i], static_cast<const char*>(Mem_Lock(*texts[i])), Str_HandleLength(*texts[i]));
        Mem_Unlock(*texts[i]);
      }
      // Each text is used once and freed here, but CONDITIONAL stays set because the response is
      // judged by it.
      FreeText(texts[i]);
    }
  }
  if (r == 0 && f->method == LOAD_METHOD_POST) r = Http_SetPostBody(txn, e->body);
  if (r != 0) {
    Http_CloseTransaction(txn);
    return r;
  }
  f->txn = txn;
  f->state = FETCH_RUNNING;
  f->txnState = Http_GetState(txn);
  return 0;
}

int32_t Ldr_FetchPoll(void* fetch, LoadEntry*, int32_t* delay) {
  auto* f = static_cast<FetchRecord*>(fetch);
  *delay = kNoDeadline;
  // A waiting record goes on unless a question to the host is still open; in that case the poll
  // returns 0 and leaves it waiting.
  if (f->state == FETCH_WAITING && !(f->flags & (FETCH_F_ASK_START | FETCH_F_ASK_REDIRECT | FETCH_F_ASK_AUTH)))
    f->state = FETCH_RUNNING;
  if (f->state == FETCH_RUNNING || f->state == FETCH_SUSPENDED) {
    do {
      if (f->flags & (FETCH_F_ASK_START | FETCH_F_ASK_REDIRECT | FETCH_F_ASK_AUTH)) {
        f->state = FETCH_WAITING;
      } else if (f->txn != nullptr) {
        const int32_t state = Ldr_StepTransaction(f, delay);
        // A step that wants to go on is turned into WAITING, which is set back to RUNNING below.
        // One poll thus does at most one transaction step, though it may begin the transaction in
        // the same call.
        f->state = state == FETCH_RUNNING ? FETCH_WAITING : state;
        break;
      } else {
        Ldr_BeginFetch(f);
      }
    } while (f->state == FETCH_RUNNING);
  }
  int32_t state = f->state;
  if (state == FETCH_WAITING) {
    // A step that made progress or a request waiting for its turn is polled again.
    if (f->txn != nullptr) f->state = FETCH_RUNNING;
    return 0;
  }
  if (state & 3) {
    Ldr_EndTransaction(f, 0);
    // Read again, because ending the transaction can turn a complete load into a failed one.
    state = f->state;
  }
  return state;
}

void Ldr_FetchFinish(void* fetch, LoadEntry*) {
  auto* f = static_cast<FetchRecord*>(fetch);
  // Set before the end, so the cache step treats the load as ended and stores it only for the
  // statuses it keeps.
  f->state = FETCH_FAILED;
  Ldr_EndTransaction(f, 1);
}

void Ldr_FetchNotify(void* fetch, int32_t code) {
  auto* f = static_cast<FetchRecord*>(fetch);
  if (code == 0) {
    // Code 0 makes the copy invalid. CHALLENGE is borrowed to keep a new copy from being started,
    // INVALIDATED has the copy removed on closing, and clearing SETTLED allows one more commit.
    f->flags |= FETCH_F_INVALIDATED | FETCH_F_CHALLENGE;
    f->flags &= ~FETCH_F_SETTLED;
  } else if (!(f->flags & FETCH_F_SETTLED)) {
    // Any other code commits the copy, and SETTLED makes sure that this happens once.
    if (f->cacheKind == CACHE_KIND_PENDING) Cache_CommitPending(&f->glue->cache, f->cacheItem);
    f->flags |= FETCH_F_SETTLED;
  }
}

void Ldr_FetchClose(void* fetch, LoadEntry*) {
  auto* f = static_cast<FetchRecord*>(fetch);
  FetchGlue* g = f->glue;
  // The hook runs while the record is still whole. The record is freed right after, so the host
  // must not keep the pointer.
  if (g->closed != nullptr) g->closed(f, g->closedContext);
  Ldr_DestroyFetchRequest(f);
}

int32_t Ldr_NeedsPostConfirm(FetchRecord* f) {
  return f->method == LOAD_METHOD_POST && f->entry->body != nullptr && (f->requestFlags & (0xC000u | 0x30000u)) ? 1 : 0;
}

void Ldr_AcceptPreStart(FetchRecord* f) { f->flags &= ~FETCH_F_ASK_START; }

void Ldr_RefusePreStart(FetchRecord* f) {
  Req_SetEntryError(f->entry, -185);
  f->flags &= ~FETCH_F_ASK_START;
  f->state = FETCH_FAILED;
  Ldr_ReleaseConditional(f);
}

void Ldr_AnswerRedirect(FetchRecord* f, intptr_t method, Atom newUrl) {
  f->method = static_cast<int32_t>(method);
  Req_SetEntryMethod(f->entry, f->method);
  // A null URL is treated as an allocation failure on the host's side and ends the load with -6.
  if (newUrl == nullptr) {
    Fail(f, -6);
  } else {
    Req_SetEntryRedirect(f->entry, newUrl);
    // The body is kept only if the host chose to go on with a POST.
    if (f->method != LOAD_METHOD_POST) DropPostBody(f);
    f->flags |= FETCH_F_DISCARD | FETCH_F_RESTART;
  }
  f->flags &= ~FETCH_F_ASK_REDIRECT;
  ResumeClock(f);
}

void Ldr_RefuseRedirect(FetchRecord* f) {
  // The load isn't ended here. Without DISCARD the redirect's own body is read into the entry,
  // alongside the recorded error.
  Req_SetEntryError(f->entry, -179);
  f->flags &= ~FETCH_F_ASK_REDIRECT;
  ResumeClock(f);
}

int32_t Ldr_StoreCredentials(FetchRecord* f, int32_t scheme, int32_t proxy, const char* challenge, const char* realm,
                             MemHandle user, MemHandle password, Atom proxyHost, int32_t proxyPort, intptr_t userGiven,
                             intptr_t passwordGiven) {
  if (realm == nullptr) return 0;
  const int32_t challengeLength = challenge != nullptr ? static_cast<int32_t>(std::strlen(challenge)) : 0;
  const int32_t realmLength = static_cast<int32_t>(std::strlen(realm));
  // A given user counts 2 and a given password 4, so both give 6, the mask that
  // Ldr_LoadCredentials applies to a saved record.
  const int32_t callerFlags = (userGiven ? 2 : 0) | (passwordGiven ? 4 : 0);
  LoadCredentials* c = Req_NewCredentials(0, 0);
  if (c == nullptr) return 0;
  MemHandle text = ChallengeText(scheme, challenge, challengeLength);
  bool ok = text != nullptr;
  if (ok) {
    LockedText challengeC(text), userC(user), passwordC(password);
    ok = Req_SetCredentialsRealm(c, realm, realmLength) &&
         Req_SetCredentialsChallenge(c, challengeC.text(), Str_HandleLength(text)) &&
         Req_SetCredentialsUser(c, userC.text(), user != nullptr ? Str_HandleLength(user) : 0, userGiven != 0) &&
         Req_SetCredentialsPassword(c, passwordC.text(), password != nullptr ? Str_HandleLength(password) : 0,
                                    passwordGiven != 0) &&
         Req_SetCredentialsUrl(c, proxy ? proxyHost : f->url, proxy ? proxyPort : 0);
    Mem_FreeHandle(text);
  }
  ok = ok && Http_SetCredentials(&f->glue->client, scheme, proxy, challenge, challengeLength, realm, realmLength, user,
                                 password, f->url, proxyHost, proxyPort, callerFlags) == 1;
  // Until this point the entry still has its old record, so a failure changes nothing on it.
  if (!ok) {
    Req_FreeCredentials(c);
    return 0;
  }
  // The record has answered this challenge; it replaces the entry's own for that side.
  Req_SetCredentialsFlags(c, 1, 1);
  LoadCredentials** side = proxy ? &f->entry->proxyCredentials : &f->entry->serverCredentials;
  // The old record is freed, so a pointer to it taken before this call is no longer valid.
  if (*side != nullptr) Req_FreeCredentials(*side);
  *side = c;
  return 1;
}

int32_t Ldr_AnswerAuth(FetchRecord* f, int32_t scheme, int32_t proxy, const char* challenge, const char* realm,
                       MemHandle user, MemHandle password, Atom proxyHost, int32_t proxyPort, intptr_t userGiven,
                       intptr_t passwordGiven) {
  if (!Ldr_StoreCredentials(f, scheme, proxy, challenge, realm, user, password, proxyHost, proxyPort, userGiven,
                            passwordGiven)) {
    // Cancelling lifts the wait and restarts the clock; otherwise the load would stay paused with
    // no answer to come.
    Ldr_CancelAuth(f);
    return 0;
  }
  f->flags &= ~FETCH_F_ASK_AUTH;
  ResumeClock(f);
  return 1;
}

int32_t Ldr_SupplyCredentials(FetchRecord* f, int32_t scheme, int32_t proxy, const char* challenge, const char* realm,
                              MemHandle user, MemHandle password, Atom proxyHost, int32_t proxyPort) {
  if (!Ldr_StoreCredentials(f, scheme, proxy, challenge, realm, user, password, proxyHost, proxyPort, 1, 1)) return 0;
  // Meant for a call from inside the auth hook: Ldr_HandleAuthChallenge looks at this flag as soon
  // as the hook returns 0. Both the user and the password are stored as given.
  f->flags |= FETCH_F_SUPPLIED;
  return 1;
}

void Ldr_CancelAuth(FetchRecord* f) {
  // Without DISCARD and RETRY the body of the challenge is delivered to the entry as the result of
  // the load.
  f->flags &= ~(FETCH_F_DISCARD | FETCH_F_RETRY | FETCH_F_ASK_AUTH | FETCH_F_CHALLENGE);
  ResumeClock(f);
}
