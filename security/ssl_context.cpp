// The secure-connection context: construction and destruction, options, session-cache replacement,
// plain reads, the root list, and the next time-out over the live connections.
#include "security/ssl_context.h"

#include <cstring>

#include "foundation/port/port_socket.h"
#include "foundation/port/port_ticks.h"
#include "security/cert_list.h"
#include "security/ssl_connection.h"
#include "security/ssl_handshake.h"

namespace {

// Builds the state that connections share and takes it down again. Ssl_InitContext acquires the
// random generator, two slot stores and the session cache in that order, then fills in defaults
// that the setters can change later. Ssl_DestroyContext ends the connections still on the list
// before it releases what they share. Root-list reads hold the store lock from Ssl_GetRootCertList
// until Ssl_ReleaseRootCertList, so the two calls must be paired.
const int32_t kSsl2Defaults[] = {SSL2_RC4_128, SSL2_RC2_128, SSL2_DES_64, SSL2_DES_192_EDE3, SSL2_RC4_EXPORT40,
                                 SSL2_RC2_EXPORT40};
const int32_t kSsl3Defaults[] = {SSL_AES_128_SHA,      SSL_CAMELLIA_128_SHA,  SSL_RC4_128_MD5,       SSL_RC4_128_SHA,
                                 SSL_DES_SHA,          SSL_3DES_EDE_SHA,      SSL_AES_256_SHA,       SSL_CAMELLIA_256_SHA,
                                 SSL_EXPORT_RC4_40_MD5, SSL_EXPORT_RC2_40_MD5, SSL_EXPORT_DES40_SHA};

}  // namespace

// The result is passed on unchanged, so Port_SockRecv has to answer in the codes described at
// SslTransportFn.
int32_t Ssl_SockRecv(intptr_t transport, void* buffer, int32_t length, SslContext*) {
  return Port_SockRecv(static_cast<int32_t>(transport), buffer, length);
}

int32_t Ssl_SockSend(intptr_t transport, void* buffer, int32_t length, SslContext*) {
  return Port_SockSend(static_cast<int32_t>(transport), buffer, length);
}

int32_t Ssl_CurrentTime(TimeStamp* time, void*) { return Time_Now(time); }

// Returns 1 on success and 0 on failure. Each failure path releases what was already acquired,
// newest first, so a caller has nothing to destroy after a 0.
int32_t Ssl_InitContext(SslContext* context, uint32_t seed) {
  memset(context, 0, sizeof *context);
  if (!Ssl_RandomInit(&context->random, seed)) return 0;
  if (!Ssl_InitSlotStore64(&context->slotsA, SSL_CONTEXT_SLOTS)) {
    Ssl_RandomClear(&context->random);
    return 0;
  }
  if (!Ssl_InitSlotStore60(&context->slotsB, SSL_CONTEXT_SLOTS)) {
    Ssl_FreeSlotStore64(&context->slotsA);
    Ssl_RandomClear(&context->random);
    return 0;
  }
  SslSessionCacheOps cache;
  if (!Ssl_InitSessionCache(&cache, SSL_SESSION_CACHE_CAPACITY)) {
    Ssl_FreeSlotStore60(&context->slotsB);
    Ssl_FreeSlotStore64(&context->slotsA);
    Ssl_RandomClear(&context->random);
    return 0;
  }
  X509_ClearStoreSlots(&context->storeTable);
  X509_SetStoreOps(&context->storeTable, 0, &context->slotsA.ops);
  X509_SetStoreOps(&context->storeTable, 1, &context->slotsB.ops);
  X509_InitStoreRef(&context->storeRef, &context->storeTable);
  context->sessionCache = cache;
  // 0x7F6 contains the SSL 3.0 and TLS 1.0 bits but not SSL_OPT_SSL2 (0x1) or SSL_OPT_EMPTY_RECORD
  // (0x800).
  context->options = SSL_DEFAULT_OPTIONS;
  context->verifyOptions = 23;
  context->maxCertSize = -1;
  context->maxChainLength = 0;
  for (int32_t& t : context->timeouts) t = 20000;
  // The counts must match the default arrays: the copies below go by the arrays' size, while
  // readers of the lists have only the counts.
  context->suites.ssl2Count = 6;
  context->suites.ssl3Count = 11;
  memcpy(context->suites.ssl2List, kSsl2Defaults, sizeof kSsl2Defaults);
  memcpy(context->suites.ssl3List, kSsl3Defaults, sizeof kSsl3Defaults);
  context->callbacks.currentTime = Ssl_CurrentTime;
  context->transportRecv = Ssl_SockRecv;
  context->transportSend = Ssl_SockSend;
  context->dispatcher = Ssl_RunHandshake;
  return 1;
}

void Ssl_DestroyContext(SslContext* context) {
  context->storeRef.table = nullptr;
  while (context->firstConnection != nullptr) {
    // The head is unlinked before it is destroyed, so the list never contains a connection that is
    // being torn down.
    SslConnection* first = context->firstConnection;
    context->firstConnection = first->next;
    if (context->firstConnection == nullptr) context->lastConnection = nullptr;
    first->next = nullptr;
    Ssl_DestroyConnection(first);
  }
  Ssl_SetSessionCache(context, nullptr);
  Ssl_FreeSlotStore60(&context->slotsB);
  Ssl_FreeSlotStore64(&context->slotsA);
  Ssl_RandomClear(&context->random);
}

// A connection works from its own copy of the options, so a change here does not reach a copy
// already made.
void Ssl_SetContextFlags(SslContext* context, uint32_t bits, int32_t on) {
  if (on)
    context->options |= bits;
  else
    context->options &= ~bits;
}

void Ssl_SetContextLinks(SslContext* context, SslDestroyedCallback callback, void* argument) {
  context->destroyedCallback = callback;
  context->destroyedArgument = argument;
}

// A table without one of the four required functions gives -8 and leaves the current cache in
// place; destroy is optional. A null table removes the cache.
int32_t Ssl_SetSessionCache(SslContext* context, const SslSessionCacheOps* table) {
  if (table != nullptr &&
      (table->put == nullptr || table->get == nullptr || table->remove == nullptr || table->clear == nullptr))
    return -8;
  SslSessionCacheOps old = context->sessionCache;
  if (table != nullptr)
    context->sessionCache = *table;
  else
    context->sessionCache = SslSessionCacheOps{};
  // The old cache goes last, when the context no longer refers to it.
  if (old.destroy != nullptr) old.destroy(old.cache);
  return 0;
}

int32_t Ssl_GetTimeout(const SslContext* context, int32_t index) {
  return index >= 0 && index < SSL_TIMEOUTS ? context->timeouts[index] : -1;
}
int32_t Ssl_GetMaxCertSize(const SslContext* context) { return context->maxCertSize; }
int32_t Ssl_GetMaxChainLength(const SslContext* context) { return context->maxChainLength; }
void Ssl_GetSuiteConfig(const SslContext* context, SslSuiteConfig* out) { memcpy(out, &context->suites, sizeof *out); }

// On 0 the store stays locked for the caller. On failure it is not left locked and the list is
// null, so Ssl_ReleaseRootCertList must not follow.
int32_t Ssl_GetRootCertList(SslContext* context, MemHandle* out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  int32_t result = X509_LockStore(&context->storeRef, X509_MODE_READ | X509_MODE_WRITE);
  if (result != 0) return result;
  result = X509_GetStoreList(&context->storeRef, X509_CLASS_CERTS, 1, out);
  if (result != 0) {
    *out = nullptr;
    X509_UnlockStore(&context->storeRef);
  }
  return result;
}

void Ssl_ReleaseRootCertList(SslContext* context, MemHandle list) {
  if (list != nullptr) Cert_DestroyList(list);
  X509_UnlockStore(&context->storeRef);
}

// Gives the shortest time left on a running time-out, 0 if one has already expired, or
// SSL_NO_TIMEOUT if none is running.
int32_t Ssl_GetNextTimeout(SslContext* context) {
  int32_t best = SSL_NO_TIMEOUT;
  uint32_t now = Port_GetTicks();
  for (SslConnection* c = context->firstConnection; c != nullptr; c = c->next) {
    if (c->runningTimeout < 0 || c->runningTimeout >= SSL_TIMEOUTS) continue;
    int32_t limit = context->timeouts[c->runningTimeout];
    if (limit < 0) continue;
    // The unsigned subtraction survives a wrap of the tick counter: start 0xFFFFFFF0 and now 0x10
    // give 32 elapsed. With a limit of 20000 and 20500 elapsed, left is -500 and is reported as 0.
    int64_t left = static_cast<int64_t>(limit) - static_cast<int32_t>(now - c->timeoutStart);
    if (left < best) best = left < 0 ? 0 : static_cast<int32_t>(left);
  }
  return best;
}
