// The visited-address store: records newest first under the cap, a revisit moving to the front,
// expiry by whole days, the disabled switch, and memory running out.
#include "browser/visited_store.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/port/date_time.h"
#include "foundation/tests/heap_environment.h"

namespace {

int64_t NowMs() {
  TimeStamp now{};
  Time_Now(&now);
  return static_cast<int64_t>(now.day) * 86400000 + now.milliseconds;
}

class VisitedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Vis_InitStore(&settings_);
    ASSERT_EQ(Vis_InitClassStore(&store_, &settings_), 1);
  }
  void TearDown() override { Vis_FreeClassStore(&store_); }

  int32_t Visit(const std::string& url, int32_t flags = 1, int64_t when = 0) {
    Atom atom = Atom_InternCStr(url.c_str());
    VisitInfo info{};
    info.flags = flags;
    info.url = atom;
    info.captionCharset = -1;
    info.visitTime = when;
    const int32_t result = Visit_Record(&store_, &info);
    Atom_Release(atom);
    return result;
  }
  const VisitRecord* Find(const std::string& url) {
    Atom atom = Atom_InternCStr(url.c_str());
    const VisitRecord* record = Visit_Find(&store_, atom);
    Atom_Release(atom);
    return record;
  }
  std::string Newest() { return store_.count > 0 ? Atom_Text(store_.records[0].url) : ""; }

  VisitedStore settings_{};
  VisitedStore store_{};
};

TEST_F(VisitedStoreTest, TheCapDropsTheOldestAndARevisitMovesToTheFront) {
  EXPECT_EQ(settings_.settings.maxEntries, 100);
  EXPECT_EQ(settings_.settings.maxAgeDays, -1);
  ASSERT_EQ(Visit("http://a.test/0", 3), 0);
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(Visit("http://a.test/" + std::to_string(i)), 0);
  EXPECT_EQ(store_.count, 100);
  EXPECT_EQ(Find("http://a.test/0"), nullptr);
  ASSERT_NE(Find("http://a.test/1"), nullptr);
  EXPECT_EQ(Newest(), "http://a.test/100");
  // A stored address goes to the front with its new time, keeping its first top-level mark.
  ASSERT_EQ(Visit("http://a.test/5", 3, 1234), 0);
  EXPECT_EQ(store_.count, 100);
  EXPECT_EQ(Newest(), "http://a.test/5");
  EXPECT_EQ(store_.records[0].visitTime, 1234);
  EXPECT_EQ(store_.records[0].topLevel, 0);
  EXPECT_EQ(Find("http://a.test/unknown"), nullptr);
}

TEST_F(VisitedStoreTest, RecordsExpireAfterWholeDays) {
  const int64_t now = NowMs();
  settings_.settings.maxAgeDays = 1;
  ASSERT_EQ(Visit("http://a.test/old", 1, now - 86400000 - 1000), 0);
  ASSERT_EQ(Visit("http://a.test/young", 1, now - 86400000 + 60000), 0);
  EXPECT_NE(Find("http://a.test/young"), nullptr);
  EXPECT_EQ(Find("http://a.test/old"), nullptr);
  EXPECT_EQ(store_.count, 1);
  // With 0 days nothing stays.
  settings_.settings.maxAgeDays = 0;
  EXPECT_EQ(Find("http://a.test/young"), nullptr);
  EXPECT_EQ(store_.count, 0);
}

TEST_F(VisitedStoreTest, DisabledOrCappedAtZeroRecordsNothing) {
  ASSERT_EQ(Visit("http://a.test/kept"), 0);
  settings_.settings.disabled = 1;
  EXPECT_EQ(Visit("http://a.test/new"), 0);
  EXPECT_EQ(Find("http://a.test/new"), nullptr);
  EXPECT_NE(Find("http://a.test/kept"), nullptr);
  settings_.settings.disabled = 0;
  settings_.settings.maxEntries = 0;
  EXPECT_EQ(Visit("http://a.test/new"), 0);
  EXPECT_EQ(Find("http://a.test/new"), nullptr);
}

TEST_F(VisitedStoreTest, OutOfMemoryLeavesTheStoreAsItWas) {
  for (int i = 0; i < 16; ++i) ASSERT_EQ(Visit("http://a.test/" + std::to_string(i)), 0);
  Atom atom = Atom_InternCStr("http://a.test/grow");
  VisitInfo info{1, atom, 0, 0, nullptr, -1, 0, nullptr};
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Visit_Record(&store_, &info), -6);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(store_.count, 16);
  EXPECT_EQ(Visit_Find(&store_, atom), nullptr);
  EXPECT_EQ(Visit_Record(&store_, &info), 0);
  EXPECT_NE(Visit_Find(&store_, atom), nullptr);
  Atom_Release(atom);
}

}  // namespace
