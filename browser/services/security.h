// What the browser core needs of the security subsystem: the browser's TLS context.
#pragma once

#include <cstdint>

#include "foundation/mem.h"

struct SslContext {
  uint32_t createdTick;
  intptr_t state[7];
};

// 1 | 0.
int32_t Ssl_InitContext(SslContext* context, uint32_t tick);
// Frees the context with its connections and stores.
void Ssl_DestroyContext(SslContext* context);
// Milliseconds until the earliest connection time-out, 0x7fffffff when none.
int32_t Ssl_GetNextTimeout(SslContext* context);
// The context's root-certificate list, locked (0 | a negative code), and its release.
int32_t Ssl_GetRootCertList(SslContext* context, MemHandle* out);
void Ssl_ReleaseRootCertList(SslContext* context, MemHandle list);
