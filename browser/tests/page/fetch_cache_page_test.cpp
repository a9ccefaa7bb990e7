// The fetch glue over the real HTTP cache, driven by the load manager against the scripted peer:
// a page the peer answers once is served again from the memory tier, and after the glue and its
// cache are started again over the same folder (as the player does at its next start), from the
// disk tier, without a second request.
#include <sys/stat.h>

#include <iterator>

#include "browser/tests/fetch_glue_fixture.h"
#include "foundation/port/port_file.h"
#include "net/http_cache.h"

namespace {

class FetchRealCacheTest : public FetchGlueTest {
 protected:
  void SetUp() override {
    Port_InitFileTable();  // the player's start-up does this
    FetchGlueTest::SetUp();
    UseCacheFolder();
  }

  // The folder and the player's default limits, as the preference push sets them after start.
  void UseCacheFolder() {
    const std::string dir = folder_.File("cache");
    ASSERT_EQ(Cache_SetDirectory(&glue_.cache, dir.c_str(), static_cast<int32_t>(dir.size())), 0);
    int32_t memCount = 0x7fffffff, diskCount = 0x7fffffff;
    int64_t memTotal = 0x20000, memBody = 0x20000, diskTotal = 0x20000, diskBody = 0x20000;
    Cache_SetLimits(&glue_.cache, &memCount, &memTotal, &memBody, &diskCount, &diskTotal, &diskBody);
  }

  // The glue and its cache go and come back, registered again for both schemes.
  void RestartGlue() {
    Ldr_FreeFetchGlue(&glue_);
    ASSERT_EQ(Ldr_InitFetchGlue(&glue_, &mime_, &schemes_), 1);
    glue_.loadManager = &manager_;
    ASSERT_EQ(Req_RegisterScheme(&manager_, SCHEME_HTTP, &glue_.ops), 1);
    ASSERT_EQ(Req_RegisterScheme(&manager_, SCHEME_HTTPS, &glue_.ops), 1);
    UseCacheFolder();
  }

  // One load run to its end: its outcome, and in *source the tier that held a copy of the URL when
  // it started (0 none).
  Outcome Load(const std::string& url, int32_t* source, uint32_t flags = LOAD_CACHE_DEFAULT) {
    Atom atom = Atom_InternCStr(url.c_str());
    CacheKey key{atom, LOAD_METHOD_GET, nullptr};
    *source = 0;
    Cache_Lookup(&glue_.cache, 0, &key, source);
    Atom_Release(atom);
    LoadHandle* h = Open(url, LOAD_METHOD_GET, "", flags);
    Run();
    Settle();
    Outcome o = Of(h);
    Req_FreeHandle(h);
    handles_.clear();
    Settle();
    return o;
  }

  // Steps the manager until its queue is empty and its notices are delivered: the completion notice
  // is what commits a copy, and the entry's release what hands its response to the memory tier.
  void Settle() {
    for (int32_t i = 0; i < 1000; ++i) {
      ArenaHandle node = 0;
      if (Req_QueueFirst(&manager_, &node) == nullptr && !manager_.noticesPending) return;
      int32_t loading = 0;
      Req_StepManager(&manager_, &loading);
    }
    FAIL() << "the manager did not settle";
  }

  bool Exists(const std::string& name) const {
    struct stat st {};
    return stat(folder_.File(name).c_str(), &st) == 0;
  }

  TempDir folder_;
};

TEST_F(FetchRealCacheTest, APageIsServedFromMemoryThenFromDiskAfterARestart) {
  const std::string body = "<p>kept</p>";
  ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nETag: \"k1\"\r\nCache-Control: max-age=3600\r\n"
                          "Set-Cookie: s=1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}});
  const std::string url = Base(server) + "/kept.html";
  // Each load in turn: where a copy was when it started (0 none: the network), after a restart
  // of the glue and its cache or not, with the cache mode.
  const struct {
    bool restart;
    uint32_t mode;
    int32_t source;
  } steps[] = {{false, LOAD_CACHE_DEFAULT, 0},
               {false, LOAD_CACHE_DEFAULT, CACHE_KIND_MEMORY},
               {true, LOAD_CACHE_DEFAULT, CACHE_KIND_DISK},
               {true, LOAD_CACHE_ONLY, CACHE_KIND_DISK}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].restart) {
      RestartGlue();
      EXPECT_TRUE(Exists("cache/cache.fat"));
      const Bytes entryFile = ReadFileBytes(folder_.File("cache/00000001.dcf"));
      const std::string stored(entryFile.begin(), entryFile.end());
      EXPECT_NE(stored.find(body), std::string::npos);
      EXPECT_EQ(stored.find("s=1"), std::string::npos);  // the cookie stays off the disk
    }
    int32_t source = -1;
    const Outcome o = Load(url, &source, steps[i].mode);
    EXPECT_FALSE(o.failed);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body, body);
    EXPECT_EQ(source, steps[i].source);
  }
  EXPECT_EQ(server.Log().size(), 1u);
}

// A copy that was stale on disk and then confirmed by a 304 with a new lifetime is fresh for the
// next run: it is served from the disk without asking again.
TEST_F(FetchRealCacheTest, ACopyConfirmedByA304IsFreshAfterARestart) {
  const std::string body = "<p>stale</p>", other = "<p>other</p>";
  auto ok = [](const std::string& extra, const std::string& b) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + extra + "Content-Length: " + std::to_string(b.size()) +
           "\r\n\r\n" + b;
  };
  ScriptedServer server({{ok("ETag: \"s1\"\r\nExpires: Thu, 01 Jan 1970 00:00:00 GMT\r\n", body),
                          ok("Cache-Control: max-age=3600\r\n", other),
                          "HTTP/1.1 304 Not Modified\r\nETag: \"s1\"\r\nCache-Control: max-age=3600\r\n\r\n"}});
  const std::string url = Base(server) + "/stale.html";
  int32_t source = -1;
  EXPECT_EQ(Load(url, &source).body, body);
  // Storing another copy finds the first one expired on disk.
  EXPECT_EQ(Load(Base(server) + "/other.html", &source).body, other);
  Outcome o = Load(url, &source);
  EXPECT_EQ(o.status, 304);  // confirmed: the copy is delivered
  EXPECT_EQ(o.body, body);
  RestartGlue();
  o = Load(url, &source);
  EXPECT_FALSE(o.failed);
  EXPECT_EQ(o.body, body);
  EXPECT_EQ(source, CACHE_KIND_DISK);
  const std::vector<std::string> log = server.Log();
  ASSERT_EQ(log.size(), 3u);
}

}  // namespace
