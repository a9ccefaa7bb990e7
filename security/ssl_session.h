// The session cache of the secure-connection client: the record exchanged with a cache, the six
// operations through which a context reaches it, the built-in most-recently-used cache of eight
// entries, and the connection-side load, save, forget and drop.
#pragma once
#include <cstdint>
#include "foundation/heap/mem.h"

struct SslConnection;

// Cache key: host text (compared exactly) and port.
struct SslSessionKey {
  const char* host;
  int32_t port;
};

constexpr int32_t SSL_SESSION_SECRET_BYTES = 56;

struct SslSessionRecord {
  uint32_t versionMajor;  // 2 or 3
  uint32_t versionMinor;  // 0 or 1
  uint8_t sessionId[32];
  int32_t sessionIdLength;  // 1-32 for a usable session
  int32_t suite;            // g_sslCipherSuites row
  MemHandle peerChain;      // the server's chain in its serialised form
  int32_t peerChainSize;
  uint32_t acceptedProblems;
  // SSL 3.0/TLS: the 48-byte master secret. SSL 2.0: master key (32 bytes), its length (4 bytes,
  // host order), key arg (16 bytes), its length (4 bytes).
  uint8_t secret[SSL_SESSION_SECRET_BYTES];
};

struct SslSessionCacheOps {
  void* cache;
  int32_t (*put)(void* cache, const SslSessionKey* key, const SslSessionRecord* record);  // 0 or -6
  int32_t (*get)(void* cache, const SslSessionKey* key, SslSessionRecord* out);            // 0, -5 or -6
  void (*remove)(void* cache, const SslSessionKey* key);
  void (*clear)(void* cache);
  void (*destroy)(void* cache);
};

constexpr int32_t SSL_SESSION_CACHE_CAPACITY = 8;

// The built-in cache: 1 and the filled table, or 0 when out of memory.
int32_t Ssl_InitSessionCache(SslSessionCacheOps* ops, int32_t capacity);

// Connection side. Load: 0 (resumed or nothing cached), -5 (found but unusable), -6 (out of memory).
int32_t Ssl_LoadSession(SslConnection* connection);
int32_t Ssl_SaveSession(SslConnection* connection);
void Ssl_ForgetSession(SslConnection* connection);
void Ssl_DropSession(SslConnection* connection);
