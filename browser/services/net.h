// What the browser core needs of networking: the load records, the load manager with its scheme
// slots and the load groups, the HTTP client (all net/'s own), and the calls of the HTTP cache.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "net/load_group.h"
#include "net/load_manager.h"
#include "net/http_client.h"
#include "net/load_records.h"
#include "net/post_body.h"

// The HTTP cache is not built yet; the fetch glue holds its pointer.
struct HttpCache;

// The cache's record for a request, on which the caller takes a pending reference, or 0.
void* Cache_FindForRequest(HttpCache* cache, Atom url, int32_t method, PostBody* postBody);
int32_t Cache_AdjustPendingRef(HttpCache* cache, void* item, int32_t delta);
// Frees what the cache store can give back; 1 when something was freed.
int32_t Cache_PurgeStore(HttpCache* cache);
