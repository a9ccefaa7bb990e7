// An in-memory HTTP cache for the browser tests: copies being written share their entry's
// LoadResponse and become stored copies when committed or finished; a stored copy keeps that
// response and is opened into a new response for a later entry. Keys are URL text and method (the
// post body is not compared). Redirect aliases map a first URL to its final one.
#pragma once

#include <cstdint>

struct HttpCache;

// The stored copies of a cache, and how many copies were committed since Cache_Init.
int32_t FakeCache_StoredCount(HttpCache* cache);
int32_t FakeCache_Commits(HttpCache* cache);
// The alias target of a URL, or "" when it has none.
const char* FakeCache_AliasOf(HttpCache* cache, const char* url);
