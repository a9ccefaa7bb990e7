// The built-in session cache (most recently used first, eight entries) and the connection's load,
// save, forget and drop of its cached session.
#include "security/ssl_session.h"

#include <cstring>
#include <initializer_list>

#include "security/cert_list.h"
#include "security/sec_bytes.h"
#include "security/ssl_connection.h"

namespace {

struct CacheEntry {
  char* host;
  int32_t port;
  SslSessionRecord record;  // peerChain: the entry's own copy of the serialised chain
};

struct SessionCache {
  CacheEntry* entries;  // entries[0] is the most recently used
  int32_t count;
  int32_t capacity;
};

MemHandle CopyBlock(MemHandle source, int32_t size, bool* failed) {
  *failed = false;
  if (source == nullptr || size <= 0) return nullptr;
  MemHandle copy = Mem_NewHandle(size);
  if (copy == nullptr) {
    *failed = true;
    return nullptr;
  }
  int32_t have = Mem_GetHandleSize(source);
  const void* from = Mem_Lock(source);
  void* to = Mem_Lock(copy);
  memcpy(to, from, static_cast<size_t>(size < have ? size : have));
  Mem_Unlock(copy);
  Mem_Unlock(source);
  return copy;
}

void FreeEntry(CacheEntry* entry) {
  Mem_Free(entry->host);
  if (entry->record.peerChain != nullptr) Mem_FreeHandle(entry->record.peerChain);
  Sec_Wipe(entry, sizeof *entry);  // the master secret goes with it
}

int32_t FindEntry(SessionCache* cache, const SslSessionKey* key) {
  for (int32_t i = 0; i < cache->count; i++)
    if (cache->entries[i].port == key->port && strcmp(cache->entries[i].host, key->host) == 0) return i;
  return -1;
}

// Moves entry i to the front.
void MoveToFront(SessionCache* cache, int32_t i) {
  if (i <= 0) return;
  CacheEntry entry = cache->entries[i];
  memmove(cache->entries + 1, cache->entries, static_cast<size_t>(i) * sizeof(CacheEntry));
  cache->entries[0] = entry;
}

int32_t CachePut(void* opaque, const SslSessionKey* key, const SslSessionRecord* record) {
  auto* cache = static_cast<SessionCache*>(opaque);
  if (cache == nullptr || key == nullptr || key->host == nullptr) return -6;
  bool failed;
  MemHandle chain = CopyBlock(record->peerChain, record->peerChainSize, &failed);
  if (failed) return -6;
  int32_t i = FindEntry(cache, key);
  if (i < 0) {
    if (cache->count == cache->capacity) FreeEntry(&cache->entries[--cache->count]);
    size_t n = strlen(key->host) + 1;
    auto* host = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(n)));
    if (host == nullptr) {
      if (chain != nullptr) Mem_FreeHandle(chain);
      return -6;
    }
    memcpy(host, key->host, n);
    memmove(cache->entries + 1, cache->entries, static_cast<size_t>(cache->count) * sizeof(CacheEntry));
    cache->count++;
    memset(&cache->entries[0], 0, sizeof(CacheEntry));
    cache->entries[0].host = host;
    cache->entries[0].port = key->port;
  } else {
    MoveToFront(cache, i);
  }
  CacheEntry* entry = &cache->entries[0];
  MemHandle old = entry->record.peerChain;
  entry->record = *record;
  entry->record.peerChain = chain;
  entry->record.peerChainSize = chain != nullptr ? record->peerChainSize : 0;
  if (old != nullptr) Mem_FreeHandle(old);
  return 0;
}

int32_t CacheGet(void* opaque, const SslSessionKey* key, SslSessionRecord* out) {
  auto* cache = static_cast<SessionCache*>(opaque);
  if (cache == nullptr || key == nullptr || key->host == nullptr) return -5;
  int32_t i = FindEntry(cache, key);
  if (i < 0) return -5;
  MoveToFront(cache, i);
  const CacheEntry* entry = &cache->entries[0];
  bool failed;
  MemHandle chain = CopyBlock(entry->record.peerChain, entry->record.peerChainSize, &failed);
  if (failed) return -6;
  *out = entry->record;
  out->peerChain = chain;
  return 0;
}

void CacheRemove(void* opaque, const SslSessionKey* key) {
  auto* cache = static_cast<SessionCache*>(opaque);
  if (cache == nullptr || key == nullptr || key->host == nullptr) return;
  int32_t i = FindEntry(cache, key);
  if (i < 0) return;
  FreeEntry(&cache->entries[i]);
  memmove(cache->entries + i, cache->entries + i + 1, static_cast<size_t>(cache->count - i - 1) * sizeof(CacheEntry));
  cache->count--;
}

void CacheClear(void* opaque) {
  auto* cache = static_cast<SessionCache*>(opaque);
  if (cache == nullptr) return;
  for (int32_t i = 0; i < cache->count; i++) FreeEntry(&cache->entries[i]);
  cache->count = 0;
}

void CacheDestroy(void* opaque) {
  auto* cache = static_cast<SessionCache*>(opaque);
  if (cache == nullptr) return;
  CacheClear(cache);
  Mem_Free(cache->entries);
  Mem_Free(cache);
}

uint32_t VersionBit(uint32_t major, uint32_t minor) {
  if (major == 2 && minor == 0) return SSL_OPT_SSL2;
  if (major == 3 && minor == 0) return SSL_OPT_SSL3;
  if (major == 3 && minor == 1) return SSL_OPT_TLS1;
  return 0;
}

void StoreLe32(uint8_t* p, int32_t v) { memcpy(p, &v, 4); }
int32_t LoadLe32(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

// SSL 2.0 secret layout inside the 56 bytes.
constexpr int32_t kMasterKeyAt = 0;
constexpr int32_t kMasterLengthAt = 32;
constexpr int32_t kKeyArgAt = 36;
constexpr int32_t kKeyArgLengthAt = 52;

}  // namespace

int32_t Ssl_InitSessionCache(SslSessionCacheOps* ops, int32_t capacity) {
  *ops = SslSessionCacheOps{};
  auto* cache = static_cast<SessionCache*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(SessionCache))));
  if (cache == nullptr) return 0;
  cache->entries = static_cast<CacheEntry*>(Mem_AllocZeroed(capacity * static_cast<int32_t>(sizeof(CacheEntry))));
  if (cache->entries == nullptr) {
    Mem_Free(cache);
    return 0;
  }
  cache->capacity = capacity;
  *ops = {cache, CachePut, CacheGet, CacheRemove, CacheClear, CacheDestroy};
  return 1;
}

int32_t Ssl_LoadSession(SslConnection* c) {
  const SslSessionCacheOps& ops = c->context->sessionCache;
  if (ops.get == nullptr) return 0;
  SslSessionRecord record = {};
  SslSessionKey key = {c->host, c->port};
  int32_t r = ops.get(ops.cache, &key, &record);
  if (r == -5) return 0;
  if (r != 0) return -6;
  uint32_t bit = VersionBit(record.versionMajor, record.versionMinor);
  int32_t result = 0;
  if (bit == 0 || (c->options & bit) == 0 || record.sessionIdLength < 1 || record.sessionIdLength > 32 ||
      record.suite <= 0 || record.suite >= SSL_SUITE_ROWS) {
    result = -5;
  } else {
    MemHandle chain = Cert_CreateList(CERT_LIST_PEER);
    if (chain == nullptr) {
      result = -6;
    } else if (record.peerChain != nullptr && !Cert_LoadListFromBlock(chain, record.peerChain)) {
      Cert_DestroyList(chain);
      result = -5;
    } else {
      if (c->peerChain != nullptr) Cert_DestroyList(c->peerChain);
      c->peerChain = chain;
      c->acceptedProblems = record.acceptedProblems;
      c->sessionId.length = record.sessionIdLength;
      memcpy(c->sessionId.bytes, record.sessionId, 32);
      c->pendingRead.suite = record.suite;
      c->pendingWrite.suite = record.suite;
      c->options = (c->options & ~SSL_OPT_VERSIONS) | bit | SSL_OPT_RESUME;
      if (bit == SSL_OPT_SSL2) {
        int32_t masterLength = LoadLe32(record.secret + kMasterLengthAt);
        int32_t keyArgLength = LoadLe32(record.secret + kKeyArgLengthAt);
        c->ssl2MasterKey.length = masterLength >= 0 && masterLength <= 32 ? masterLength : 0;
        memcpy(c->ssl2MasterKey.bytes, record.secret + kMasterKeyAt, 32);
        c->ssl2KeyArg.length = keyArgLength >= 0 && keyArgLength <= 16 ? keyArgLength : 0;
        memcpy(c->ssl2KeyArg.bytes, record.secret + kKeyArgAt, 16);
        for (SslCipherState* s : {&c->pendingRead, &c->pendingWrite}) {
          s->ivLength = c->ssl2KeyArg.length;
          memcpy(s->iv, c->ssl2KeyArg.bytes, 16);
        }
      } else {
        memcpy(c->masterSecret, record.secret, 48);
      }
    }
  }
  if (record.peerChain != nullptr) Mem_FreeHandle(record.peerChain);
  Sec_Wipe(record.secret, sizeof record.secret);  // a plain memset of a dying local may be left out
  return result;
}

int32_t Ssl_SaveSession(SslConnection* c) {
  const SslSessionCacheOps& ops = c->context->sessionCache;
  if (ops.put == nullptr) return 0;
  SslSessionRecord record = {};
  record.versionMajor = c->versionMajor;
  record.versionMinor = c->versionMinor;
  int32_t idLength = c->sessionId.length < 0 ? 0 : (c->sessionId.length > 32 ? 32 : c->sessionId.length);
  record.sessionIdLength = idLength;
  memcpy(record.sessionId, c->sessionId.bytes, 32);
  record.suite = c->readState.suite;
  record.acceptedProblems = c->acceptedProblems;
  if (c->versionMajor == 2) {
    memcpy(record.secret + kMasterKeyAt, c->ssl2MasterKey.bytes, 32);
    StoreLe32(record.secret + kMasterLengthAt, c->ssl2MasterKey.length);
    memcpy(record.secret + kKeyArgAt, c->ssl2KeyArg.bytes, 16);
    StoreLe32(record.secret + kKeyArgLengthAt, c->ssl2KeyArg.length);
  } else {
    memcpy(record.secret, c->masterSecret, 48);
  }
  if (c->peerChain != nullptr && Cert_GetListCount(c->peerChain) > 0) {
    record.peerChain = Cert_SerializeList(c->peerChain);
    if (record.peerChain == nullptr) return -6;
    record.peerChainSize = Mem_GetHandleSize(record.peerChain);
  }
  SslSessionKey key = {c->host, c->port};
  int32_t r = ops.put(ops.cache, &key, &record);
  if (record.peerChain != nullptr) Mem_FreeHandle(record.peerChain);
  Sec_Wipe(record.secret, sizeof record.secret);  // a plain memset of a dying local may be left out
  return r;
}

void Ssl_ForgetSession(SslConnection* c) {
  c->options &= ~SSL_OPT_RESUME;
  c->sessionId.length = 0;
  c->acceptedProblems = 0;
  if (c->peerChain != nullptr) {
    Cert_DestroyList(c->peerChain);
    c->peerChain = nullptr;
  }
}

void Ssl_DropSession(SslConnection* c) {
  const SslSessionCacheOps& ops = c->context->sessionCache;
  if (ops.remove == nullptr || c->host == nullptr) return;
  SslSessionKey key = {c->host, c->port};
  ops.remove(ops.cache, &key);
}
