// Cache validators and freshness: what a response's headers say about how long it stays fresh and
// which validators a later conditional request can send. LoadCacheInfo carries these facts between
// the header text, the entry's response and the disk cache.
#pragma once

#include <cstdint>

#include "foundation/port/date_time.h"
#include "foundation/heap/mem.h"
#include "net/load_records.h"

struct LoadCacheInfo {
  uint32_t flags;           // response flags: 2 no-cache, 4 no-store; others below 0x200 travel along
  TimeStamp modified;
  int32_t expected;         // -1 none
  int32_t initialExpected;  // -1 none
  int32_t mime;
  MemHandle entityTag;
  MemHandle lastModified;   // the "Last-Modified:" value, or a date text in its place
  TimeStamp expiry;
  int32_t expiryKind;       // 0 none, 1 fresh until the expiry, 2 must be revalidated
};

// Callers elsewhere know this as Req_InitValidators.
void Req_InitCacheInfo(LoadCacheInfo* info);
// Callers elsewhere know this as Req_FreeValidators.
void Req_FreeCacheInfo(LoadCacheInfo* info);
// mode: the manager's flags (4, 8, 16 choose the optional rules); defaultLifetime in seconds, below
// 0 none. 0, or -6 with the info freed and cleared.
int32_t Req_ComputeValidators(LoadCacheInfo* info, const char* text, int32_t length, const TimeStamp* now,
                              int32_t defaultLifetime, uint32_t mode);
int32_t Req_ComputeValidatorsText(LoadCacheInfo* info, MemHandle text, const TimeStamp* now,
                                  int32_t defaultLifetime, uint32_t mode);
void Req_ApplyCacheInfo(LoadEntry* entry, LoadCacheInfo* info);
// The info then refers to the response's texts without owning them: never free it.
// Callers elsewhere know this as Req_CopyValidators.
void Req_GetCacheInfo(const LoadResponse* response, LoadCacheInfo* info);
