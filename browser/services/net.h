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

// ---- The HTTP cache ------------------------------------------------------------------------------
// net's own (net/http_cache.h): the fetch glue embeds one HttpCache; the browser's calls on it are
// thin forms of the cache's operations.
#include "net/http_cache.h"
