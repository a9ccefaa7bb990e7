// The visited-address store: records newest first under the cap, a revisit moving to the front,
// expiry by whole days, the disabled switch, and memory running out.
#include "browser/visited_store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/containers/record_file.h"
#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"
#include "foundation/tests/heap_environment.h"

namespace {

// Gives the present time in the unit of visitTime: milliseconds, built from a day number and the
// milliseconds within that day.
int64_t NowMs() {
  TimeStamp now{};
  Time_Now(&now);
  // The cast comes before the multiplication because the product needs 64 bits: day 20000 times
  // 86400000 is 1728000000000.
  return static_cast<int64_t>(now.day) * 86400000 + now.milliseconds;
}

// Holds two stores: settings_ supplies the limits and store_ keeps the records. store_ goes on
// reading the limits from settings_, so a test can change settings_.settings after SetUp and the
// next call on store_ obeys it. For that reason settings_ must stay alive as long as store_.
class VisitedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings come first because the class store is initialised from them.
    Vis_InitStore(&settings_);
    ASSERT_EQ(Vis_InitClassStore(&store_, &settings_), 1);
  }
  void TearDown() override { Vis_FreeClassStore(&store_); }

  // Records one visit and returns Visit_Record's code, 0 for success. The atom is released
  // straight after the call, yet tests read the address from the record later, so the store must
  // hold its own reference.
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
  // Looks an address up through a temporary atom. The lookup is not a pure read: it also drops
  // records that have expired, which the expiry test relies on.
  const VisitRecord* Find(const std::string& url) {
    Atom atom = Atom_InternCStr(url.c_str());
    const VisitRecord* record = Visit_Find(&store_, atom);
    Atom_Release(atom);
    return record;
  }
  // Index 0 is the newest record. The count is checked first so that an empty store gives an empty
  // string instead of reading a record that isn't there.
  std::string Newest() { return store_.count > 0 ? Atom_Text(store_.records[0].url) : ""; }

  VisitedStore settings_{};
  VisitedStore store_{};
};

TEST_F(VisitedStoreTest, TheCapDropsTheOldestAndARevisitMovesToTheFront) {
  EXPECT_EQ(settings_.settings.maxEntries, 100);
  EXPECT_EQ(settings_.settings.maxAgeDays, -1);
  // This makes 101 visits against a cap of 100: /0 falls out, /1 becomes the oldest kept and /100
  // is in front.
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
  // /5 was first stored with flags 1, which left topLevel at 0; the revisit passes flags 3 and
  // must not raise it.
  EXPECT_EQ(store_.records[0].topLevel, 0);
  EXPECT_EQ(Find("http://a.test/unknown"), nullptr);
}

TEST_F(VisitedStoreTest, RecordsExpireAfterWholeDays) {
  const int64_t now = NowMs();
  settings_.settings.maxAgeDays = 1;
  // One second past a full day, so it is expired already when recorded. The visit still answers 0,
  // and the record is gone by the time the count is read.
  ASSERT_EQ(Visit("http://a.test/old", 1, now - 86400000 - 1000), 0);
  // The 60 seconds of slack keep this record under one day old even if the test runs slowly
  // between NowMs and the lookup.
  ASSERT_EQ(Visit("http://a.test/young", 1, now - 86400000 + 60000), 0);
  EXPECT_NE(Find("http://a.test/young"), nullptr);
  EXPECT_EQ(Find("http://a.test/old"), nullptr);
  EXPECT_EQ(store_.count, 1);
  // With 0 days nothing stays.
  settings_.settings.maxAgeDays = 0;
  // Nothing was recorded since the limit changed, so it is this lookup that has to remove the
  // record and bring the count to 0.
  EXPECT_EQ(Find("http://a.test/young"), nullptr);
  EXPECT_EQ(store_.count, 0);
}

TEST_F(VisitedStoreTest, DisabledOrCappedAtZeroRecordsNothing) {
  ASSERT_EQ(Visit("http://a.test/kept"), 0);
  settings_.settings.disabled = 1;
  // A visit that is ignored answers 0 like a stored one, so a caller can't tell from the code
  // whether a record was made. Only the lookup shows it.
  EXPECT_EQ(Visit("http://a.test/new"), 0);
  EXPECT_EQ(Find("http://a.test/new"), nullptr);
  // The switch stops new records but leaves the ones already stored in reach.
  EXPECT_NE(Find("http://a.test/kept"), nullptr);
  settings_.settings.disabled = 0;
  settings_.settings.maxEntries = 0;
  EXPECT_EQ(Visit("http://a.test/new"), 0);
  EXPECT_EQ(Find("http://a.test/new"), nullptr);
}

TEST_F(VisitedStoreTest, OutOfMemoryLeavesTheStoreAsItWas) {
  // With 16 records in place the next one needs memory, which is what lets the forced failure
  // below take effect.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(Visit("http://a.test/" + std::to_string(i)), 0);
  // The atom is made before the failure is armed, so that the allocation that fails is one inside
  // Visit_Record.
  Atom atom = Atom_InternCStr("http://a.test/grow");
  VisitInfo info{1, atom, 0, 0, nullptr, -1, 0, nullptr};
  // Makes the next allocation fail; the call with 0 turns this off again before the store is
  // checked and the visit repeated.
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Visit_Record(&store_, &info), -6);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(store_.count, 16);
  EXPECT_EQ(Visit_Find(&store_, atom), nullptr);
  // The same info is passed again and now succeeds, so the failed call damaged neither the store
  // nor the caller's atom.
  EXPECT_EQ(Visit_Record(&store_, &info), 0);
  EXPECT_NE(Visit_Find(&store_, atom), nullptr);
  Atom_Release(atom);
}

TEST_F(VisitedStoreTest, AgeInWholeDaysOnAHeldClock) {
  constexpr int64_t DAY = 86400000, HOUR = 3600000, MINUTE = 60000;
  // Late in the day on purpose: the date changes after one hour, so the 22:59 case lies on the
  // next date but is only 23 hours and 59 minutes old. It must not expire, because elapsed time
  // counts and not calendar dates.
  const int64_t visit = 20000 * DAY + 23 * HOUR;  // 23:00 UTC
  struct Case {
    int32_t maxAgeDays;
    int64_t now;
    int32_t expired;
  } cases[] = {
      {1, visit + DAY, 1},               // 23:00 the next day
      {1, visit + DAY - MINUTE, 0},      // 22:59 the next day
      {2, visit + 2 * DAY - 1, 0},
      {0, visit, 1},
      {-1, visit + 1000 * DAY, 0},
  };
  // The time is passed in, so the limits can be hit exactly. A record expires once its full
  // elapsed days reach maxAgeDays: exactly one day expires at limit 1, two days less a millisecond
  // gives 1 and stays at limit 2, and age 0 expires at limit 0. The limit -1 turns expiry off.
  for (const Case& c : cases) {
    settings_.settings.maxAgeDays = c.maxAgeDays;
    EXPECT_EQ(Visit_IsExpiredAt(&store_, visit, c.now), c.expired) << c.maxAgeDays << " " << c.now - visit;
  }
}

// Refuses every change while `refuse` is set, and counts the calls by code.
int32_t g_refuse = 0;
// Indexed by the callback's code: 0 for an add, 1 for an update, 2 for a removal.
int32_t g_calls[3] = {};
// A result other than 0 refuses the change. Only adds and updates can be refused here; a removal
// gets 0. The context check proves that the value given at initialisation reaches each call.
int32_t Changed(VisitedStore*, int32_t code, VisitRecord*, const VisitInfo*, intptr_t context) {
  EXPECT_EQ(context, 77);
  g_calls[code] += 1;
  return code < 2 ? g_refuse : 0;
}

TEST_F(VisitedStoreTest, TheChangeCallbackMayRefuseAnAddOrAnUpdate) {
  // A store of its own, since the callback is set at initialisation and the fixture's store is set
  // up without this one.
  VisitedStore store{};
  ASSERT_EQ(Visit_InitStoreEx(&store, &settings_.settings, static_cast<int32_t>(sizeof(VisitRecord)), Changed, 77,
                              Visit_FillSaveOps, Visit_FillLoadOps),
            1);
  Atom url = Atom_InternCStr("http://a.test/");
  MemHandle first = Str_NewHandleFromCStr("first"), second = Str_NewHandleFromCStr("second");
  VisitInfo info{3, url, 0, 0, first, 35, 1000, nullptr};
  g_refuse = 5;
  // The callback's own number comes back from Visit_Record unchanged, and the refused record is
  // not kept.
  EXPECT_EQ(Visit_Record(&store, &info), 5);
  EXPECT_EQ(store.count, 0);
  g_refuse = 0;
  ASSERT_EQ(Visit_Record(&store, &info), 0);
  // The address is stored now, so the next visit takes the update path, code 1, instead of the add
  // path.
  g_refuse = 6;
  info.caption = second;
  info.visitTime = 2000;
  EXPECT_EQ(Visit_Record(&store, &info), 6);
  // The old title stays; the time keeps its new value.
  EXPECT_TRUE(Str_HandleEqualsCStr(store.records[0].title, "first"));
  EXPECT_EQ(store.records[0].visitTime, 2000);
  g_refuse = 0;
  // Destroying the store reports its one remaining record as a removal, so the counters are read
  // only after this.
  Visit_Destroy(&store);
  // Two adds were asked for, the refused one and the accepted one; the refused update was the
  // single call with code 1.
  EXPECT_EQ(g_calls[0], 2);
  EXPECT_EQ(g_calls[1], 1);
  EXPECT_EQ(g_calls[2], 1);  // the removal at the end
  // The captions remain the caller's to free, even the one that was recorded as a title.
  Mem_FreeHandle(first);
  Mem_FreeHandle(second);
  Atom_Release(url);
}

// Writes a header with no records after it, which shows how many bytes a header takes. The bytes
// are copied out before Rec_Close because they belong to the file object.
std::vector<uint8_t> HeaderBytes(const RecordClassHeader& header) {
  RecordFile file;
  EXPECT_EQ(Rec_OpenWrite(&file, &header), 1);
  std::vector<uint8_t> out(file.data, file.data + file.position);
  Rec_Close(&file);
  return out;
}

class VisitStreamTest : public VisitedStoreTest {
 protected:
  // The store's records through a save into a stream's bytes.
  std::vector<uint8_t> Save(VisitedStore* store) {
    // Walks the save operations by hand: describe gives the header, then nextRecord and
    // writeRecord alternate until nextRecord stops answering 0.
    RecordSaveOps ops{};
    Visit_FillSaveOps(store, &ops);
    RecordClassHeader header{};
    EXPECT_EQ(ops.describe(ops.context, &header), 0);
    RecordFile file;
    EXPECT_EQ(Rec_OpenWrite(&file, &header), 1);
    void* cursor = nullptr;
    int32_t r = 0;
    while ((r = ops.nextRecord(ops.context, &cursor)) == 0) EXPECT_EQ(ops.writeRecord(ops.context, cursor, &file.io), 0);
    // -9 marks the regular end of the records. Reaching it must also clear the store's save
    // cursor, since an open cursor makes the store refuse another save.
    EXPECT_EQ(r, -9);
    EXPECT_EQ(store->saveCursor, nullptr);
    std::vector<uint8_t> bytes(file.data, file.data + file.position);
    Rec_Close(&file);
    return bytes;
  }
  // A fresh store read from the bytes: what the last read answered.
  int32_t Load(VisitedStore* into, const std::vector<uint8_t>& bytes) {
    RecordLoadOps ops{};
    Visit_FillLoadOps(into, &ops);
    RecordFile file;
    // Opening is expected to succeed even for empty or foreign bytes; the refusal comes later,
    // from readRecord.
    EXPECT_EQ(Rec_OpenBytes(&file, bytes.data(), static_cast<int64_t>(bytes.size())), 1);
    int32_t started = 0, r = 0;
    EXPECT_EQ(ops.beginLoad(ops.context, &started), 0);
    while ((r = ops.readRecord(ops.context, 0, &file.io)) == 0) {
    }
    // Runs after a failed read too, because a load left open would make the store refuse the next
    // one.
    ops.endLoad(ops.context);
    Rec_Close(&file);
    return r;
  }
  // Adds three records from oldest to newest, so the store's order is top, plain, titled. The
  // titled one is five days old, which lets an age limit of two days drop it alone.
  void Fill() {
    const int64_t now = NowMs();
    MemHandle latin = Str_NewHandleFromCStr("caf\xE9");
    Atom a = Atom_InternCStr("http://a.test/titled");
    VisitInfo titled{3, a, 0, 0, latin, 4, now - 5 * 86400000LL, nullptr};  // charset 4: Latin-1
    ASSERT_EQ(Visit_Record(&store_, &titled), 0);
    ASSERT_EQ(Visit("http://a.test/plain", 1, now - 1000), 0);
    ASSERT_EQ(Visit("http://a.test/top", 3, now - 500), 0);
    Mem_FreeHandle(latin);
    Atom_Release(a);
  }
  std::vector<std::string> Urls(const VisitedStore* store) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < store->count; ++i) out.push_back(Atom_Text(store->records[i].url));
    return out;
  }
};

TEST_F(VisitStreamTest, ASaveReadsBackInOrderWithTitlesAndFlags) {
  Fill();
  const std::vector<uint8_t> bytes = Save(&store_);
  VisitedStore loaded{};
  ASSERT_EQ(Vis_InitClassStore(&loaded, &settings_), 1);
  EXPECT_EQ(Load(&loaded, bytes), RECIO_END);
  // Asserted, not just expected, because the loop below uses one index for both stores.
  ASSERT_EQ(Urls(&loaded), Urls(&store_));
  for (int32_t i = 0; i < loaded.count; ++i) {
    EXPECT_EQ(loaded.records[i].visitTime, store_.records[i].visitTime);
    EXPECT_EQ(loaded.records[i].topLevel, store_.records[i].topLevel);
  }
  EXPECT_EQ(loaded.records[0].title, nullptr);  // a record without a title reads back without one
  // The Latin-1 title comes back in UTF-8.
  ASSERT_NE(loaded.records[2].title, nullptr);
  EXPECT_TRUE(Str_HandleEqualsCStr(loaded.records[2].title, "caf\xC3\xA9"));
  EXPECT_EQ(loaded.records[2].titleCharset, 35);
  // A smaller cap keeps the newest; expired records are skipped; a disabled store adds nothing.
  struct Case {
    int32_t maxEntries, maxAgeDays, disabled;
    std::vector<std::string> urls;
  } cases[] = {
      {2, -1, 0, {"http://a.test/top", "http://a.test/plain"}},
      {100, 2, 0, {"http://a.test/top", "http://a.test/plain"}},
      {100, -1, 1, {}},
  };
  for (const Case& c : cases) {
    // Each case starts with an emptied store and sets its limits just before the load. The
    // defaults are put back afterwards so that the next case is not affected.
    Visit_Destroy(&loaded);
    ASSERT_EQ(Vis_InitClassStore(&loaded, &settings_), 1);
    settings_.settings = VisitSettings{c.maxEntries, c.maxAgeDays, c.disabled};
    // Records left out by the cap, the age or the switch are no error: the stream is still read to
    // its end.
    EXPECT_EQ(Load(&loaded, bytes), RECIO_END);
    EXPECT_EQ(Urls(&loaded), c.urls) << c.maxEntries << " " << c.maxAgeDays << " " << c.disabled;
    settings_.settings = VisitSettings{100, -1, 0};
  }
  Vis_FreeClassStore(&loaded);
}

TEST_F(VisitStreamTest, ForeignDamagedAndCutStreamsAreRefused) {
  Fill();
  const std::vector<uint8_t> bytes = Save(&store_);
  // The records of the real stream after another header.
  const size_t realHeader = HeaderBytes(RecordClassHeader{"BrowserVisit", 1, 0, 0}).size();
  auto streamOf = [&](const RecordClassHeader& header) {
    std::vector<uint8_t> out = HeaderBytes(header);
    // Everything after the real header is appended unchanged, so a refusal can only be due to the
    // header.
    out.insert(out.end(), bytes.begin() + static_cast<long>(realHeader), bytes.end());
    return out;
  };
  // Each header differs from the real one in a single field: the name, the version or the number
  // after it.
  for (RecordClassHeader header : {RecordClassHeader{"BrowserVisits", 1, 0, 0}, RecordClassHeader{"BrowserVisit", 2, 0, 0},
                                   RecordClassHeader{"BrowserVisit", 1, 1, 0}}) {
    VisitedStore loaded{};
    ASSERT_EQ(Vis_InitClassStore(&loaded, &settings_), 1);
    EXPECT_EQ(Load(&loaded, streamOf(header)), -1) << header.name << " " << header.version;
    EXPECT_EQ(loaded.count, 0);
    Vis_FreeClassStore(&loaded);
  }
  // Every cut: the records before the cut, then -1 (or the end, at a record's boundary); no read
  // past the bytes (the sanitizers watch).
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    VisitedStore loaded{};
    ASSERT_EQ(Vis_InitClassStore(&loaded, &settings_), 1);
    const int32_t r = Load(&loaded, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    EXPECT_TRUE(r == -1 || r == RECIO_END) << cut;
    EXPECT_LE(loaded.count, 3);
    Vis_FreeClassStore(&loaded);
  }
  // A record whose count runs past the end of the stream.
  std::vector<uint8_t> longer = bytes;
  // Alters a byte of the first record, so the load fails before anything has been added.
  longer[realHeader + 1] = 0x7f;
  VisitedStore loaded{};
  ASSERT_EQ(Vis_InitClassStore(&loaded, &settings_), 1);
  EXPECT_EQ(Load(&loaded, longer), -1);
  EXPECT_EQ(loaded.count, 0);
  Vis_FreeClassStore(&loaded);
}

TEST_F(VisitStreamTest, AFileSavedByOneStoreLoadsIntoAnother) {
  Fill();
  // The process id keeps test runs going on at the same time from sharing a file.
  const std::string path = ::testing::TempDir() + "visits-" + std::to_string(::getpid());
  RecordSaveOps save{};
  Visit_FillSaveOps(&store_, &save);
  ASSERT_EQ(Rec_SaveClass(&save, path.c_str()), 1);
  ASSERT_EQ(Rec_SaveClass(&save, path.c_str()), 1);  // over the file it wrote
  VisitedStore loaded{};
  ASSERT_EQ(Vis_InitClassStore(&loaded, &settings_), 1);
  RecordLoadOps load{};
  Visit_FillLoadOps(&loaded, &load);
  EXPECT_EQ(Rec_LoadClass(&load, path.c_str()), 1);
  EXPECT_EQ(Urls(&loaded), Urls(&store_));
  // A second load or a save while one is open is refused.
  int32_t started = 0;
  ASSERT_EQ(Visit_BeginLoad(&loaded, &started), 0);
  // One store allows one open load or save at a time. The open load blocks both kinds until
  // Visit_EndLoad, and then the open save cursor blocks a second cursor.
  EXPECT_EQ(Visit_BeginLoad(&loaded, &started), -1);
  void* cursor = nullptr;
  EXPECT_EQ(Visit_NextSaveRecord(&loaded, &cursor), -1);
  Visit_EndLoad(&loaded);
  ASSERT_EQ(Visit_NextSaveRecord(&loaded, &cursor), 0);
  void* other = nullptr;
  EXPECT_EQ(Visit_NextSaveRecord(&loaded, &other), -1);
  Vis_FreeClassStore(&loaded);  // frees the cursor still open
  std::remove(path.c_str());
  // A missing file answers 0, where a completed load answers 1.
  EXPECT_EQ(Rec_LoadClass(&load, path.c_str()), 0);  // no file
}

}  // namespace

