// The HTTP cache over a temporary folder: the memory tier, open entries and aliases, and the disk
// tier with its index "cache.fat", which the tests also write themselves (little-endian words, MD5
// seal) to feed the reader damaged and hostile files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "net/http_cache.h"
#include "security/digest.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void Put32(Bytes* b, int32_t v) {
  for (int i = 0; i < 4; i++) b->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// One index entry as the file format lays it out.
struct IndexRecord {
  std::string url;
  int32_t serial;
  std::string path;  // the stored path
  int32_t flag16 = 0, flag1 = 0;
  int32_t bodyLength = 4, headerLength = 0;
  std::string etag = {};
};

Bytes Encode(const IndexRecord& r) {
  const int32_t length = static_cast<int32_t>((80 + r.url.size() + r.etag.size() + r.path.size() + 3) / 4 * 4);
  Bytes b;
  for (int32_t v : {length, 1, 20000, 0, r.bodyLength, r.bodyLength, r.headerLength, 10, r.flag16, r.flag1, 0, 0, 0,
                    r.serial, static_cast<int32_t>(r.url.size()), 0, static_cast<int32_t>(r.etag.size()), 0,
                    static_cast<int32_t>(r.path.size()), 0})
    Put32(&b, v);
  for (const std::string* s : {&r.url, &r.etag, &r.path}) b.insert(b.end(), s->begin(), s->end());
  b.resize(static_cast<size_t>(length), 0);
  return b;
}

Bytes Seal(const Bytes& body) {
  Bytes out = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x00};
  uint8_t digest[16];
  Md5State md5;
  Md_Md5Init(&md5);
  Md_Md5Update(&md5, body.data(), static_cast<int32_t>(body.size()));
  Md_Md5Final(&md5, digest);
  out.insert(out.end(), digest, digest + 16);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

class HttpCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/http_cache_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    dir_ = root_ + "/cache";
    Open();
  }
  void TearDown() override {
    Cache_Destroy(&cache_);
    for (Atom a : atoms_) Atom_Release(a);
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  void Open() {
    ASSERT_EQ(Cache_Create(&cache_), 1);
    ASSERT_EQ(Cache_SetDirectory(&cache_, dir_.c_str(), static_cast<int32_t>(dir_.size())), 0);
    SetLimits(100, 1 << 20, 1 << 20, 100, 1 << 20, 1 << 20);
  }
  void Restart() {
    Cache_Destroy(&cache_);
    Open();
  }
  void SetLimits(int32_t mc, int64_t mt, int64_t mb, int32_t dc, int64_t dt, int64_t db) {
    Cache_SetLimits(&cache_, &mc, &mt, &mb, &dc, &dt, &db);
  }

  Atom U(const std::string& text) {
    atoms_.push_back(Atom_Intern(text.data(), static_cast<int32_t>(text.size()), 0));
    return atoms_.back();
  }
  CacheKey Get(const std::string& url) { return CacheKey{U(url), 1, nullptr}; }

  static LoadResponse* Response(const std::string& body, const std::string& header = "", int32_t mime = 10,
                                uint32_t flags = 0) {
    LoadResponse* r = Req_NewResponse();
    if (!body.empty()) {
      MemHandle b = Mem_NewHandle(static_cast<int32_t>(body.size()));
      std::memcpy(b->block, body.data(), body.size());
      Req_SetResponseBody(r, b);
      r->received = r->expected = static_cast<int32_t>(body.size());
    }
    if (!header.empty()) Req_SetResponseHeaderText(r, Str_NewHandle(header.data(), static_cast<int32_t>(header.size()), 0));
    r->mime = mime;
    r->flags |= flags;
    return r;
  }
  // Stores into one tier and drops the test's reference.
  int32_t Mem(const CacheKey& key, LoadResponse* r) {
    const int32_t stored = Cache_MemStore(&cache_, &key, r);
    Req_ReleaseResponse(r);
    return stored;
  }
  int32_t Disk(const CacheKey& key, LoadResponse* r) {
    const int32_t stored = Cache_DiskStore(&cache_, &key, r);
    Req_ReleaseResponse(r);
    return stored;
  }
  int32_t KindOf(CacheKey key) {
    int32_t kind = 0;
    Cache_Find(&cache_, 1, &key, &kind);
    return kind;
  }
  std::string BodyOf(ArenaHandle open) {
    const auto* o = static_cast<const CacheOpenEntry*>(Arena_PoolPayload(&cache_.open, open));
    return std::string(static_cast<const char*>(o->response->body->block), static_cast<size_t>(o->response->received));
  }
  std::vector<std::string> DiskUrls() {
    std::vector<std::string> urls;
    HandleList* list = &cache_.disk.list;
    for (ArenaHandle h = list->head; h != 0;) {
      const auto* e = static_cast<const CacheEntry*>(Arena_PoolPayload(list, h));
      urls.emplace_back(Atom_Text(e->key.url));
      h = List_Next(list, h);
      if (h == list->head) break;
    }
    return urls;
  }
  std::string Index() const { return dir_ + "/cache.fat"; }

  HttpCache cache_{};
  std::string root_, dir_;
  std::vector<Atom> atoms_;
};

// ---- Memory tier, open entries, aliases ----

TEST_F(HttpCacheTest, WhatTheMemoryTierRefuses) {
  PostBody* body = Fenc_NewPostBody(FENC_RAW, FENC_URLENCODED);
  ASSERT_EQ(Fenc_SetPostBodyBytes(body, reinterpret_cast<const uint8_t*>("a=1"), 3), 0);
  struct Case {
    const char* what;
    LoadResponse* response;
    int32_t stored;
  } cases[] = {
      {"a body and a known type", Response("data"), 1},
      {"type not yet determined", Response("data", "", -2), 0},
      {"empty body", Response(""), 0},
      {"flag 64", Response("data", "", 10, CACHE_RESP_NOT_CACHED), 0},
      {"no-store", Response("data", "", 10, RESP_NO_STORE), 0},
  };
  for (const Case& c : cases) {
    CacheKey key = Get(std::string("http://h/") + c.what);
    EXPECT_EQ(Mem(key, c.response), c.stored) << c.what;
    EXPECT_EQ(KindOf(key), c.stored ? CACHE_FOUND_MEMORY : 0) << c.what;
  }
  // Neither tier keeps a response that flag 64 or an unknown type keeps out.
  EXPECT_EQ(Disk(Get("http://h/d1"), Response("data", "", -2)), 0);
  EXPECT_EQ(Disk(Get("http://h/d2"), Response("data", "", 10, CACHE_RESP_NOT_CACHED)), 0);
  EXPECT_EQ(Disk(Get("http://h/d3"), Response("")), 0);

  // A POST response is found only with an equal body; a GET key never compares bodies.
  PostBody* other = Fenc_NewPostBody(FENC_RAW, FENC_URLENCODED);
  ASSERT_EQ(Fenc_SetPostBodyBytes(other, reinterpret_cast<const uint8_t*>("a=2"), 3), 0);
  const CacheKey post{U("http://h/form"), 3, body};
  ASSERT_EQ(Mem(post, Response("posted")), 1);
  EXPECT_EQ(KindOf(post), CACHE_FOUND_MEMORY);
  EXPECT_EQ(KindOf(CacheKey{post.url, 3, other}), 0);
  EXPECT_EQ(KindOf(CacheKey{post.url, 3, nullptr}), 0);
  EXPECT_EQ(KindOf(CacheKey{post.url, 1, nullptr}), 0);
  const CacheKey get{U("http://h/g"), 1, body};
  ASSERT_EQ(Mem(get, Response("x")), 1);
  EXPECT_EQ(KindOf(CacheKey{get.url, 1, other}), CACHE_FOUND_MEMORY);
  Fenc_ReleasePostBody(body);
  Fenc_ReleasePostBody(other);
}

TEST_F(HttpCacheTest, CountLimitsAndByteEviction) {
  SetLimits(0, 1 << 20, 1 << 20, 0, 1 << 20, 1 << 20);
  EXPECT_EQ(Mem(Get("http://h/a"), Response("aaaa")), 0);
  EXPECT_EQ(Disk(Get("http://h/a"), Response("aaaa")), 0);
  // Below 0: no count limit, only the bytes.
  SetLimits(-1, 1 << 20, 1 << 20, -1, 1 << 20, 1 << 20);
  EXPECT_EQ(cache_.memory.maxCount, 0);  // a negative value keeps the current limit
  SetLimits(100, 1 << 20, 1 << 20, -1, -1, -1);
  for (int i = 0; i < 5; i++) EXPECT_EQ(Mem(Get("http://h/" + std::to_string(i)), Response("aaaa")), 1);
  EXPECT_EQ(cache_.memory.list.count, 5);
  // A total that fits three entries keeps the three most recently used.
  const int64_t each = cache_.memory.totalBytes / 5;
  SetLimits(-1, each * 3, -1, -1, -1, -1);
  EXPECT_EQ(cache_.memory.list.count, 3);
  EXPECT_EQ(KindOf(Get("http://h/0")), 0);
  EXPECT_EQ(KindOf(Get("http://h/4")), CACHE_FOUND_MEMORY);
  // An entry in use is never a victim.
  CacheKey two = Get("http://h/2");
  ASSERT_EQ(Cache_AdjustUse(&cache_, &two, 1, 0), 1);
  EXPECT_EQ(cache_.memory.inUseTotal, each);
  SetLimits(0 + 1, -1, -1, -1, -1, -1);
  EXPECT_EQ(KindOf(two), CACHE_FOUND_MEMORY);
  EXPECT_EQ(cache_.memory.list.count, 1);
  EXPECT_EQ(Cache_EvictOne(&cache_), 0);
  ASSERT_EQ(Cache_AdjustUse(&cache_, &two, -1, 0), 1);
  EXPECT_EQ(cache_.memory.inUseTotal, 0);
  EXPECT_EQ(Cache_EvictOne(&cache_), 1);
  EXPECT_EQ(cache_.memory.totalBytes, 0);
}

TEST_F(HttpCacheTest, ReleaseMovesIntoMemoryEvictingTheLeastRecentlyUsed) {
  CacheKey a = Get("http://h/a"), b = Get("http://h/b"), c = Get("http://h/c");
  ASSERT_EQ(Mem(a, Response("aaaa")), 1);
  const int64_t each = cache_.memory.totalBytes;
  ASSERT_EQ(Mem(b, Response("bbbb")), 1);
  SetLimits(-1, each * 2, -1, -1, -1, -1);
  // Opening takes b out of the tier; c comes in; releasing b must push out a, the older one.
  const ArenaHandle open = Cache_Acquire(&cache_, &b);
  ASSERT_NE(open, 0u);
  EXPECT_EQ(KindOf(b), CACHE_FOUND_OPEN);
  EXPECT_EQ(BodyOf(open), "bbbb");
  EXPECT_EQ(cache_.memory.list.count, 1);
  ASSERT_EQ(Mem(c, Response("cccc")), 1);
  EXPECT_EQ(Cache_Acquire(&cache_, &b), open);  // a second user of the same open entry
  EXPECT_EQ(Cache_ReleaseOpen(&cache_, open, -1), 1);
  EXPECT_EQ(Cache_ReleaseOpen(&cache_, open, -1), 0);
  EXPECT_EQ(KindOf(b), CACHE_FOUND_MEMORY);
  EXPECT_EQ(KindOf(a), 0);
  EXPECT_EQ(KindOf(c), CACHE_FOUND_MEMORY);
}

TEST_F(HttpCacheTest, FindPrefersOpenThenMemoryThenDisk) {
  CacheKey k = Get("http://h/p");
  ASSERT_EQ(Disk(k, Response("disk")), 1);
  EXPECT_EQ(KindOf(k), CACHE_FOUND_DISK);
  ASSERT_EQ(Mem(k, Response("memory")), 1);
  EXPECT_EQ(KindOf(k), CACHE_FOUND_MEMORY);
  const ArenaHandle open = Cache_Acquire(&cache_, &k);
  ASSERT_NE(open, 0u);
  EXPECT_EQ(BodyOf(open), "memory");
  ASSERT_EQ(Mem(k, Response("memory again")), 1);
  EXPECT_EQ(KindOf(k), CACHE_FOUND_OPEN);
  LoadCacheInfo info;
  EXPECT_EQ(Cache_GetSummary(&cache_, CACHE_FOUND_OPEN, open, &info), 1);
  EXPECT_EQ(info.mime, 10);
  // An open entry's key is never removed; without it the memory and disk entries go.
  Cache_Remove(&cache_, &k);
  EXPECT_EQ(KindOf(k), CACHE_FOUND_OPEN);
  Cache_ReleaseOpen(&cache_, open, -1);
  Cache_Remove(&cache_, &k);
  EXPECT_EQ(KindOf(k), 0);
  EXPECT_FALSE(Exists(dir_ + "/00000001.dcf"));
}

TEST_F(HttpCacheTest, TheTwoHundredAndFirstAliasPushesOutTheOldest) {
  Atom target = U("http://h/final");
  ASSERT_EQ(Mem(CacheKey{target, 1, nullptr}, Response("final")), 1);
  for (int i = 0; i < 201; i++) Cache_AddAlias(&cache_, target, U("http://h/first" + std::to_string(i)));
  EXPECT_EQ(cache_.aliases.count, 200);
  CacheKey gone = Get("http://h/first0"), kept = Get("http://h/first1");
  EXPECT_EQ(KindOf(gone), 0);
  int32_t kind = 0;
  EXPECT_NE(Cache_Find(&cache_, 1, &kept, &kind), 0u);
  EXPECT_EQ(kind, CACHE_FOUND_MEMORY);
  EXPECT_EQ(kept.url, target);
  // first1 was just used: the next alias pushes out first2.
  Cache_AddAlias(&cache_, target, U("http://h/another"));
  EXPECT_EQ(KindOf(Get("http://h/first1")), CACHE_FOUND_MEMORY);
  EXPECT_EQ(KindOf(Get("http://h/first2")), 0);
  Cache_RemoveAlias(&cache_, U("http://h/first1"));
  EXPECT_EQ(KindOf(Get("http://h/first1")), 0);
}

// ---- Disk tier ----

TEST_F(HttpCacheTest, DiskEntriesSurviveARestartInTheirOrder) {
  const char* urls[] = {"http://h/1", "http://h/2", "http://h/3"};
  for (const char* u : urls) ASSERT_EQ(Disk(Get(u), Response(std::string("body of ") + u, "", 10, 1 | 16 | 8)), 1);
  // Used last: first in the index.
  CacheKey one = Get("http://h/1");
  void* opened = nullptr;
  ASSERT_EQ(Cache_AdjustUse(&cache_, &one, 1, 0), 1);
  ASSERT_EQ(Cache_OpenStored(&cache_, &one, &opened, nullptr, 0), 0);
  Cache_ReleaseOpen(&cache_, static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(opened)), -1);
  ASSERT_EQ(Cache_RefreshOnDisk(&cache_, 0), 0);
  Restart();
  EXPECT_EQ(DiskUrls(), (std::vector<std::string>{"http://h/3", "http://h/2", "http://h/1"}));
  CacheKey two = Get("http://h/2");
  int32_t kind = 0;
  const ArenaHandle h = Cache_Find(&cache_, 0, &two, &kind);
  ASSERT_EQ(kind, CACHE_FOUND_DISK);
  LoadCacheInfo info;
  ASSERT_EQ(Cache_GetSummary(&cache_, kind, h, &info), 1);
  EXPECT_EQ(info.flags, 1u | 16u);  // flag 8 is not kept
  EXPECT_EQ(info.expected, 18);
  EXPECT_EQ(info.mime, 0);
  ASSERT_EQ(Cache_AdjustUse(&cache_, &two, 1, 0), 1);
  ASSERT_EQ(Cache_OpenStored(&cache_, &two, &opened, nullptr, 0), 0);
  EXPECT_EQ(BodyOf(static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(opened))), "body of http://h/2");
  Cache_ReleaseOpen(&cache_, static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(opened)), -1);
}

// A disk entry opened after a restart gives its copy both validators (the entry's page may move
// while the first is copied).
TEST_F(HttpCacheTest, AnOpenedDiskEntryKeepsItsValidators) {
  LoadResponse* r = Response("validated", "", 10, 1);
  Req_SetResponseEntityTag(r, Str_NewHandle("\"v7\"", 4, 0));
  r->lastModified = Str_NewHandle("Tue, 01 Dec 2026 10:00:00 GMT", 29, 0);
  ASSERT_EQ(Disk(Get("http://h/v"), r), 1);
  Restart();
  CacheKey key = Get("http://h/v");
  void* opened = nullptr;
  ASSERT_EQ(Cache_AdjustUse(&cache_, &key, 1, 0), 1);
  ASSERT_EQ(Cache_OpenStored(&cache_, &key, &opened, nullptr, 0), 0);
  const ArenaHandle open = static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(opened));
  const auto* o = static_cast<const CacheOpenEntry*>(Arena_PoolPayload(&cache_.open, open));
  ASSERT_NE(o->response->entityTag, nullptr);
  ASSERT_NE(o->response->lastModified, nullptr);
  EXPECT_STREQ(static_cast<const char*>(o->response->entityTag->block), "\"v7\"");
  EXPECT_STREQ(static_cast<const char*>(o->response->lastModified->block), "Tue, 01 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(BodyOf(open), "validated");
  Cache_ReleaseOpen(&cache_, open, -1);
}

TEST_F(HttpCacheTest, NoCacheAndExpiredEntriesAreNeitherIndexedNorKept) {
  TimeStamp past{100, 0};
  struct Case {
    const char* url;
    uint32_t flags;
    bool expired;
    bool kept;
  } cases[] = {{"http://h/plain", 0, false, true}, {"http://h/nocache", RESP_NO_CACHE, false, false},
               {"http://h/expired", 0, true, false}};
  for (const Case& c : cases) {
    LoadResponse* r = Response("body", "", 10, c.flags);
    if (c.expired) Req_SetExpiryKind(r, 1, past);
    ASSERT_EQ(Disk(Get(c.url), r), 1) << c.url;
  }
  // The answer to a multipart post is kept for this run only: the index cannot hold its key.
  PostBody* form = Fenc_NewPostBody(FENC_RAW, FENC_MULTIPART);
  const std::string formBytes = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--\r\n";
  ASSERT_EQ(Fenc_SetPostBodyBytes(form, reinterpret_cast<const uint8_t*>(formBytes.data()),
                                  static_cast<int32_t>(formBytes.size())),
            0);
  ASSERT_EQ(Disk(CacheKey{U("http://h/form"), 3, form}, Response("posted")), 1);
  Fenc_ReleasePostBody(form);
  // Serials follow the store order: the first file is 00000001.dcf.
  for (int serial = 1; serial <= 4; serial++) EXPECT_TRUE(Exists(dir_ + "/0000000" + std::to_string(serial) + ".dcf"));
  Restart();
  EXPECT_EQ(DiskUrls(), std::vector<std::string>{"http://h/plain"});
  EXPECT_TRUE(Exists(dir_ + "/00000001.dcf"));
  EXPECT_FALSE(Exists(dir_ + "/00000002.dcf"));
  EXPECT_FALSE(Exists(dir_ + "/00000003.dcf"));
  EXPECT_FALSE(Exists(dir_ + "/00000004.dcf"));  // no file outlives the entry that named it
}

// A copy the cache found expired and a revalidation then made fresh again is fresh on disk too: it
// is served without asking, indexed and kept for the next run.
TEST_F(HttpCacheTest, ARevalidatedDiskEntryIsNoLongerExpired) {
  CacheKey k = Get("http://h/revalidated");
  LoadResponse* stale = Response("body", "", 10, 0);
  Req_SetExpiryKind(stale, 1, TimeStamp{100, 0});
  ASSERT_EQ(Disk(k, stale), 1);
  Cache_DiskExpire(&cache_);
  const ArenaHandle open = Cache_Acquire(&cache_, &k);
  ASSERT_NE(open, 0u);
  auto* o = static_cast<CacheOpenEntry*>(Arena_PoolPayload(&cache_.open, open));
  ASSERT_TRUE(o->response->flags & CACHE_RESP_EXPIRED);
  // What the fetch layer does with a 304 that gives a new lifetime.
  TimeStamp later{};
  Time_Now(&later);
  Time_AddSeconds(&later, 3600);
  Req_SetExpiryKind(o->response, 1, later);
  Req_SetResponseFlags(o->response, CACHE_RESP_EXPIRED, 0);
  Req_SetResponseFlags(o->response, 32, 1);
  ASSERT_EQ(Cache_RefreshOnDisk(&cache_, open), 1);
  Cache_ReleaseOpen(&cache_, open, -1);
  ASSERT_EQ(cache_.disk.list.count, 1);
  const auto* e = static_cast<const CacheEntry*>(Arena_PoolPayload(&cache_.disk.list, cache_.disk.list.head));
  EXPECT_EQ(e->info.flags & CACHE_RESP_EXPIRED, 0u);
  EXPECT_EQ(e->info.expiry.day, later.day);
  Restart();
  EXPECT_EQ(DiskUrls(), std::vector<std::string>{"http://h/revalidated"});
  EXPECT_TRUE(Exists(dir_ + "/00000001.dcf"));
}

// A copy the server confirmed (flag 32) refreshes its disk entry only when that entry holds the
// same body. A partial copy on disk (flag 16) that a range request completed has a longer body:
// committing it stores the whole body, never marks the old partial file complete.
TEST_F(HttpCacheTest, AConfirmedCopyIsStoredWholeUnlessTheDiskHoldsIt) {
  CacheKey k = Get("http://h/partial");
  ASSERT_EQ(Disk(k, Response("abc", "", 10, CACHE_RESP_KEEP_16)), 1);
  const ArenaHandle open = Cache_Acquire(&cache_, &k);
  ASSERT_NE(open, 0u);
  auto* o = static_cast<CacheOpenEntry*>(Arena_PoolPayload(&cache_.open, open));
  LoadResponse* r = o->response;
  MemHandle whole = Mem_NewHandle(6);
  std::memcpy(whole->block, "abcdef", 6);
  Req_SetResponseBody(r, whole);
  r->received = r->expected = 6;
  Req_SetResponseFlags(r, CACHE_RESP_KEEP_16, 0);
  Req_SetResponseFlags(r, 32, 1);
  void* item = reinterpret_cast<void*>(static_cast<uintptr_t>(open));
  EXPECT_EQ(Cache_CommitPending(&cache_, item), 1);
  Cache_FinishPending(&cache_, item);
  Cache_ReleaseOpen(&cache_, open, -1);
  Restart();
  ASSERT_EQ(KindOf(k), CACHE_FOUND_DISK);
  const ArenaHandle again = Cache_Acquire(&cache_, &k);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(BodyOf(again), "abcdef");
  auto* reopened = static_cast<CacheOpenEntry*>(Arena_PoolPayload(&cache_.open, again));
  EXPECT_EQ(reopened->response->flags & CACHE_RESP_KEEP_16, 0u);
  Cache_ReleaseOpen(&cache_, again, -1);

  // An older copy on disk (other validators, same length) does not take the freshness a newer
  // copy in memory was confirmed with: the newer one replaces it.
  CacheKey v = Get("http://h/versions");
  LoadResponse* older = Response("old", "", 10, 0);
  Req_SetResponseEntityTag(older, Str_NewHandle("\"v1\"", 4, 0));
  ASSERT_EQ(Disk(v, older), 1);
  LoadResponse* newer = Response("new", "", 10, 0);
  Req_SetResponseEntityTag(newer, Str_NewHandle("\"v2\"", 4, 0));
  ASSERT_EQ(Mem(v, newer), 1);
  const ArenaHandle confirmed = Cache_Acquire(&cache_, &v);
  ASSERT_NE(confirmed, 0u);
  EXPECT_EQ(BodyOf(confirmed), "new");
  Req_SetResponseFlags(static_cast<CacheOpenEntry*>(Arena_PoolPayload(&cache_.open, confirmed))->response, 32, 1);
  Cache_FinishPending(&cache_, reinterpret_cast<void*>(static_cast<uintptr_t>(confirmed)));
  Cache_ReleaseOpen(&cache_, confirmed, -1);
  Restart();
  const ArenaHandle stored = Cache_Acquire(&cache_, &v);
  ASSERT_NE(stored, 0u);
  EXPECT_EQ(BodyOf(stored), "new");
  Cache_ReleaseOpen(&cache_, stored, -1);
}

TEST_F(HttpCacheTest, SerialsAndEntryFileNames) {
  for (int i = 1; i <= 11; i++) ASSERT_EQ(Disk(Get("http://h/" + std::to_string(i)), Response("b")), 1);
  ASSERT_EQ(Cache_NextFileName(&cache_), 12);
  MemHandle path = Cache_EntryPath(&cache_, 12);
  EXPECT_EQ(std::string(static_cast<const char*>(path->block)), dir_ + "/00000012.dcf");
  Mem_FreeHandle(path);
  EXPECT_EQ(Cache_EntryPath(&cache_, 100000000), nullptr);
  // Serial 1 is taken again once its entry is gone; a gap above it is not looked for.
  CacheKey five = Get("http://h/5"), first = Get("http://h/1");
  Cache_Remove(&cache_, &five);
  EXPECT_EQ(Cache_NextFileName(&cache_), 12);
  Cache_Remove(&cache_, &first);
  EXPECT_EQ(Cache_NextFileName(&cache_), 1);
}

TEST_F(HttpCacheTest, DiskCostIsCountedInWholeBlocks) {
  // 3,000 body bytes and 500 header bytes into an empty tier cost roundup(entry + 24) + 4,096; the
  // empty index's own block counts as in use beside it.
  const std::string url = "http://h/cost";
  const int64_t entry = (80 + static_cast<int64_t>(url.size()) + cache_.disk.pathLength + 3) / 4 * 4;
  const int64_t cost = (entry + 24 + 1023) / 1024 * 1024 + 4096;
  SetLimits(-1, -1, -1, -1, cost + 1023, 1 << 20);
  EXPECT_EQ(Disk(Get(url), Response(std::string(3000, 'b'), std::string(499, 'h') + "\n")), 0);
  SetLimits(-1, -1, -1, -1, cost + 1024, 1 << 20);
  EXPECT_EQ(Disk(Get(url), Response(std::string(3000, 'b'), std::string(499, 'h') + "\n")), 1);
  EXPECT_EQ(cache_.disk.diskBytes, 4096);
  EXPECT_EQ(cache_.disk.indexSize, entry);
  // The body limit counts too.
  SetLimits(-1, -1, -1, -1, 1 << 20, 2999);
  EXPECT_EQ(cache_.disk.list.count, 0);
}

TEST_F(HttpCacheTest, SetCookieLinesNeverReachAnEntryFile) {
  const std::string header =
      "HTTP/1.1 200 OK\r\nSet-Cookie: id=secret1\r\nContent-Type: text/html\r\nset-cookie2: id=secret2;\r\n"
      " Version=1\r\nX-Set-Cookie-Note: kept\r\n\r\n";
  ASSERT_EQ(Disk(Get("http://h/c"), Response("body", header)), 1);
  const Bytes file = ReadFile(dir_ + "/00000001.dcf");
  const std::string text(file.begin(), file.end());
  EXPECT_EQ(text, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-Set-Cookie-Note: kept\r\n\r\nbody");
  // An https response stays in memory only.
  EXPECT_EQ(Disk(Get("https://h/secure"), Response("secret")), 0);
  EXPECT_EQ(Mem(Get("https://h/secure"), Response("secret")), 1);
}

TEST_F(HttpCacheTest, DamagedIndexes) {
  Cache_Destroy(&cache_);
  Bytes three;
  for (int i = 1; i <= 3; i++) {
    const Bytes e = Encode({"http://h/" + std::to_string(i), i, dir_ + "/0000000" + std::to_string(i) + ".dcf"});
    three.insert(three.end(), e.begin(), e.end());
  }
  const size_t one = three.size() / 3;
  Bytes badThird = three;
  badThird[2 * one + 56] = 0xFF;  // the third URL's length runs past its entry
  Bytes wrongDigest = Seal(three);
  wrongDigest[8] ^= 1;
  Bytes wrongSignature = Seal(three);
  wrongSignature[5] = 3;
  IndexRecord huge{"http://h/huge", 1, dir_ + "/00000001.dcf"};
  huge.headerLength = 0x7ffffffe;  // with the 4 body bytes past 31 bits
  const Bytes whole = Seal(three);
  const Bytes cutHeader(whole.begin(), whole.begin() + 20);
  struct Case {
    const char* what;
    Bytes file;
    size_t entries;
  } cases[] = {
      {"whole", Seal(three), 3},
      {"wrong MD5", wrongDigest, 0},
      {"wrong signature", wrongSignature, 0},
      {"third malformed", Seal(badThird), 2},
      {"shorter than its header", cutHeader, 0},
      {"entry file past 31 bits", Seal(Encode(huge)), 0},
  };
  mkdir(dir_.c_str(), 0700);
  for (const Case& c : cases) {
    WriteFile(Index(), c.file);
    Open();
    EXPECT_EQ(DiskUrls().size(), c.entries) << c.what;
    Cache_Destroy(&cache_);
  }
  // Cut at every byte (and resealed): whole entries before the cut load, nothing reads past it.
  for (size_t cut = 0; cut <= three.size(); cut++) {
    WriteFile(Index(), Seal(Bytes(three.begin(), three.begin() + static_cast<std::ptrdiff_t>(cut))));
    Open();
    EXPECT_EQ(DiskUrls().size(), cut / one) << cut;
    Cache_Destroy(&cache_);
  }
  Open();
}

// A damaged index (its seal fails) is read once, its block growing (and being copied) a bounded
// number of times: twice the size takes one growth more (the heap's allocating calls while loading
// 1 and 2 MB of it; before, the block grew by 4 KB a read, 256 calls more, each copying it all), and
// replaced: the next load finds the empty index written in its place.
TEST_F(HttpCacheTest, ADamagedIndexIsReadOnceAndReplaced) {
  Cache_Destroy(&cache_);
  mkdir(dir_.c_str(), 0700);
  const Bytes sealed = Seal(Encode({"http://h/1", 1, dir_ + "/00000001.dcf"}));
  int32_t calls[2] = {};
  for (int32_t k = 0; k < 2; k++) {
    Bytes damaged = sealed;
    damaged.resize(sealed.size() + (static_cast<size_t>(1) << (20 + k)), 0x5A);
    WriteFile(Index(), damaged);
    const int32_t before = Mem_GetDebugAllocCalls();
    Open();
    calls[k] = Mem_GetDebugAllocCalls() - before;
    EXPECT_TRUE(DiskUrls().empty());
    Cache_Destroy(&cache_);
    const Bytes replaced = ReadFile(Index());
    EXPECT_EQ(replaced, Seal(Bytes{})) << k;
  }
  EXPECT_LE(calls[1], calls[0] + 4) << calls[0] << " " << calls[1];
  Open();
}

// An entry file replaced by a symbolic link to another file is not read through it: the entry
// cannot be opened, and the file the link names is neither served nor touched.
TEST_F(HttpCacheTest, AnEntryFileReplacedByALinkIsNotServed) {
  ASSERT_EQ(Disk(Get("http://h/a"), Response("cached body", "", 10, 1 | 16)), 1);
  Restart();
  const std::string entry = dir_ + "/00000001.dcf", other = root_ + "/other";
  ASSERT_TRUE(Exists(entry));
  WriteFile(other, Bytes{'s', 'e', 'c', 'r', 'e', 't', ' ', 't', 'e', 'x', 't'});
  ASSERT_EQ(unlink(entry.c_str()), 0);
  ASSERT_EQ(symlink(other.c_str(), entry.c_str()), 0);
  CacheKey key = Get("http://h/a");
  void* opened = nullptr;
  if (Cache_AdjustUse(&cache_, &key, 1, 0) == 1) {
    const int32_t r = Cache_OpenStored(&cache_, &key, &opened, nullptr, 0);
    if (r == 0) {
      const ArenaHandle open = static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(opened));
      EXPECT_NE(BodyOf(open), "secret text");
      Cache_ReleaseOpen(&cache_, open, -1);
    }
    EXPECT_NE(r, 0);
  }
  EXPECT_EQ(ReadFile(other).size(), 11u);
}

TEST_F(HttpCacheTest, AStoredPathOtherThanItsSerialsIsIgnored) {
  Cache_Destroy(&cache_);
  const std::string victim = root_ + "/x";
  WriteFile(victim, Bytes{'k', 'e', 'e', 'p'});
  mkdir(dir_.c_str(), 0700);
  Bytes body = Encode({"http://h/tampered", 1, dir_ + "/../../x", 0, 0});
  const Bytes second = Encode({"http://h/escape", 2, victim});
  const Bytes fine = Encode({"http://h/fine", 3, dir_ + "/00000003.dcf"});
  body.insert(body.end(), second.begin(), second.end());
  body.insert(body.end(), fine.begin(), fine.end());
  WriteFile(Index(), Seal(body));
  Open();
  EXPECT_EQ(DiskUrls(), std::vector<std::string>{"http://h/fine"});
  CacheKey k = Get("http://h/tampered");
  Cache_Remove(&cache_, &k);
  Restart();
  EXPECT_TRUE(Exists(victim));
  EXPECT_EQ(ReadFile(victim).size(), 4u);
}

TEST_F(HttpCacheTest, LengthsPastTheEntryFileAreARefusal) {
  Cache_Destroy(&cache_);
  mkdir(dir_.c_str(), 0700);
  struct Case {
    int32_t bodyLength, headerLength;
  } cases[] = {{0x7fffffff, 0}, {10, 0}, {4, 0x7ffffff0}, {2, 3}};
  for (const Case& c : cases) {
    IndexRecord r{"http://h/long", 1, dir_ + "/00000001.dcf"};
    r.bodyLength = c.bodyLength;
    r.headerLength = c.headerLength;
    WriteFile(Index(), Seal(Encode(r)));
    WriteFile(dir_ + "/00000001.dcf", Bytes{'h', 'e', 'a', 'd', 'b'});
    // No limits are set: setting them would evict what does not fit before it is opened.
    ASSERT_EQ(Cache_Create(&cache_), 1);
    ASSERT_EQ(Cache_SetDirectory(&cache_, dir_.c_str(), static_cast<int32_t>(dir_.size())), 0);
    CacheKey k = Get("http://h/long");
    void* opened = nullptr;
    ASSERT_EQ(Cache_AdjustUse(&cache_, &k, 1, 0), 1);
    const int32_t r1 = Cache_OpenStored(&cache_, &k, &opened, nullptr, 0);
    if (c.bodyLength + static_cast<int64_t>(c.headerLength) <= 5) {
      ASSERT_EQ(r1, 0);
      EXPECT_EQ(BodyOf(static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(opened))), "db");  // after "hea"
      Cache_ReleaseOpen(&cache_, static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(opened)), -1);
    } else {
      // Refused as not found, and dropped: the next load goes to the network instead of failing.
      EXPECT_EQ(r1, -5) << c.bodyLength << " " << c.headerLength;
      EXPECT_EQ(opened, nullptr);
      EXPECT_EQ(KindOf(k), 0) << c.bodyLength << " " << c.headerLength;
      EXPECT_FALSE(Exists(dir_ + "/00000001.dcf"));
    }
    Cache_Destroy(&cache_);
  }
  Open();
}

TEST_F(HttpCacheTest, FailedAllocationsLeaveAConsistentCache) {
  for (int i = 1; i <= 3; i++) ASSERT_EQ(Disk(Get("http://h/" + std::to_string(i)), Response("body", "H: v\r\n", 10, 16)), 1);
  Restart();
  ASSERT_EQ(DiskUrls().size(), 3u);
  Cache_Destroy(&cache_);
  const Bytes index = ReadFile(Index());
  for (int failAt = 1; failAt < 200; failAt++) {
    WriteFile(Index(), index);
    CacheKey k = Get("http://h/new");
    LoadResponse* forDisk = Response("new body");
    LoadResponse* forMemory = Response("new body");
    Mem_SetDebugFailAt(failAt, 0);
    const int32_t created = Cache_Create(&cache_);
    const int32_t set = created ? Cache_SetDirectory(&cache_, dir_.c_str(), static_cast<int32_t>(dir_.size())) : -1;
    if (created) {
      int32_t c = 100, dc = 100;
      int64_t t = 1 << 20, b = 1 << 20, dt = 1 << 20, db = 1 << 20;
      Cache_SetLimits(&cache_, &c, &t, &b, &dc, &dt, &db);
      Cache_DiskStore(&cache_, &k, forDisk);
      Cache_MemStore(&cache_, &k, forMemory);
    }
    Mem_SetDebugFailAt(0, 0);
    if (created) {
      // Whatever was loaded is counted exactly.
      int64_t size = 0;
      for (ArenaHandle h = cache_.disk.list.head; h != 0;) {
        size += static_cast<const CacheEntry*>(Arena_PoolPayload(&cache_.disk.list, h))->indexLength;
        h = List_Next(&cache_.disk.list, h);
        if (h == cache_.disk.list.head) break;
      }
      EXPECT_EQ(size, cache_.disk.indexSize) << failAt;
      EXPECT_LE(cache_.disk.list.count, 4) << failAt << " " << set;
      Cache_Destroy(&cache_);
    }
    Req_ReleaseResponse(forDisk);
    Req_ReleaseResponse(forMemory);
    const char* reason = nullptr;
    ASSERT_EQ(Mem_CheckHeap(&reason), 1) << reason;
  }
  Open();
}

}  // namespace
