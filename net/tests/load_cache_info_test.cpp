// Freshness and validators from header blocks whose dates Python's email.utils.formatdate writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "net/load_cache_info.h"
#include "net/tests/load_fixture.h"

namespace {

// Feeds header blocks, a clock, a default lifetime and mode bits to Req_ComputeValidators, then
// compares the expiry, flags and Last-Modified text left in a LoadCacheInfo. The dates in the
// table of cases come from a Python child process, so the parser is checked against text it had no
// part in writing. The second test follows one info through its life: filled from a text handle,
// moved into an entry's response, read back from there, and finally filled while allocations fail.
constexpr int64_t NOW = 1700000000;  // the local clock of every case
// Lies 10000 seconds behind NOW, so an expiry counted from the local clock can't be mistaken for
// one counted from the server's date.
constexpr int64_t DATE = 1699990000;  // the server's "Date:"
constexpr int64_t DAY = 86400;
// 2,207,520,000 seconds against an INT32_MAX of 2,147,483,647. DATE - DECADES is negative, so that
// case also covers a date before 1970.
constexpr int64_t DECADES = 70 * 365 * DAY;  // more seconds than 31 bits hold

// Whole days plus the milliseconds into the day: NOW becomes day 19675 and 80,000,000 ms. The
// remainder stays below 86,400,000, so it fits 32 bits.
TimeStamp Stamp(int64_t seconds) {
  return TimeStamp{static_cast<int32_t>(seconds / DAY), static_cast<int32_t>(seconds % DAY) * 1000};
}

int64_t Seconds(const TimeStamp& t) { return static_cast<int64_t>(t.day) * DAY + t.milliseconds / 1000; }

// HTTP dates of the given times, written by Python.
std::map<int64_t, std::string> PythonDates(const std::vector<int64_t>& times) {
  // The line break inside the quoted script is needed, as Python doesn't accept a for statement
  // after a semicolon. usegmt ends the date in "GMT" instead of "-0000".
  std::string command = "python3 -c 'import email.utils,sys\nfor a in sys.argv[1:]: print(email.utils.formatdate(float(a), usegmt=True))'";
  for (int64_t t : times) command += " " + std::to_string(t);
  FILE* pipe = popen(command.c_str(), "r");
  std::map<int64_t, std::string> dates;
  if (pipe == nullptr) return dates;
  char line[128];
  // The script prints one line per argument in the same order, which is what pairs a line with its
  // time. If Python fails, the map comes back short and the caller's size check reports it.
  for (int64_t t : times) {
    if (fgets(line, sizeof line, pipe) == nullptr) break;
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    dates[t] = text;
  }
  pclose(pipe);
  return dates;
}

class LoadCacheInfoTest : public LoadTest {};

TEST_F(LoadCacheInfoTest, FreshnessRules) {
  const std::map<int64_t, std::string> d =
      PythonDates({DATE, DATE - 10 * DAY, DATE + 5000, DATE - 100, DATE + 3600, NOW, DATE + DECADES, DATE - DECADES});
  ASSERT_EQ(d.size(), 8u) << "python3 must be installed";
  auto H = [&](const char* name, int64_t t) { return std::string(name) + ": " + d.at(t) + "\r\n"; };
  const std::string date = H("Date", DATE);
  struct Case {
    const char* name;
    std::string headers;
    // The first two cases differ only in bit 16, without which Last-Modified gives no expiry. Bits
    // 4 and 8 fill a missing Last-Modified from the date or the clock.
    uint32_t mode;
    int32_t lifetime;
    int64_t now;  // 0: the clock failed
    // Tells an expiry of zero (1) from no expiry at all (0); 2 is expected when must-revalidate
    // comes with max-age.
    int32_t kind;
    int64_t expiry;  // seconds
    uint32_t flags;
    std::string lastModified;
  };
  // Lifetimes are measured between the server's own dates and then added to the local clock.
  // Modified 10 days before Date gives a tenth, 1 day, so NOW + DAY; Expires 3600 after Date gives
  // NOW + 3600. With a zero clock, Expires and max-age count from the server's dates instead.
  const std::vector<Case> cases = {
      {"heuristic tenth", date + H("Last-Modified", DATE - 10 * DAY), 16, -1, NOW, 1, NOW + DAY, 0, d.at(DATE - 10 * DAY)},
      {"no heuristic", date + H("Last-Modified", DATE - 10 * DAY), 0, -1, NOW, 0, 0, 0, d.at(DATE - 10 * DAY)},
      {"modified after date", date + H("Last-Modified", DATE + 5000), 16, -1, NOW, 1, NOW, 0, d.at(DATE + 5000)},
      {"expires before date", date + H("Expires", DATE - 100), 16, -1, NOW, 1, NOW, 0, ""},
      {"expires moved to the clock", date + H("Expires", DATE + 3600), 16, -1, NOW, 1, NOW + 3600, 0, ""},
      // Lifetimes past 31 bits hold at the largest one instead of wrapping to "expired".
      {"expires decades ahead", date + H("Expires", DATE + DECADES), 16, -1, NOW, 1, NOW + INT32_MAX, 0, ""},
      {"modified decades ago", date + H("Last-Modified", DATE - DECADES), 16, -1, NOW, 1, NOW + INT32_MAX / 10, 0,
       d.at(DATE - DECADES)},
      {"expires unparsable", date + "Expires: 0\r\n", 16, -1, NOW, 1, NOW, 0, ""},
      {"max-age wins", date + H("Expires", DATE + 3600) + "Cache-Control: max-age=60\r\n", 16, -1, NOW, 1, NOW + 60, 0, ""},
      {"must-revalidate", date + "Cache-Control: max-age=60, must-revalidate\r\n", 16, -1, NOW, 2, NOW + 60, 0, ""},
      {"pragma exact", date + "Pragma: No-Cache\r\n", 16, -1, NOW, 0, 0, RESP_NO_CACHE, ""},
      {"pragma with more", date + "Pragma: no-cache, x\r\n", 16, -1, NOW, 0, 0, 0, ""},
      {"no-cache and no-store", date + "Cache-Control: no-cache, no-store\r\n", 16, -1, NOW, 0, 0,
       RESP_NO_CACHE | RESP_NO_STORE, ""},
      {"default lifetime", date, 16, 120, NOW, 1, NOW + 120, 0, ""},
      {"date as modified", date, 4 | 16, -1, NOW, 1, NOW, 0, d.at(DATE)},
      {"now as modified", "Server: x\r\n", 8, -1, NOW, 0, 0, 0, d.at(NOW)},
      {"zero clock heuristic", date + H("Last-Modified", DATE - 10 * DAY), 16, -1, 0, 1, 0, 0, d.at(DATE - 10 * DAY)},
      {"zero clock default lifetime", date, 16, 120, 0, 1, 0, 0, ""},
      {"zero clock expires", date + H("Expires", DATE + 3600), 16, -1, 0, 1, DATE + 3600, 0, ""},
      {"zero clock unparsable expires", date + "Expires: never\r\n", 16, -1, 0, 1, 0, 0, ""},
      {"zero clock max-age from the date", date + "Cache-Control: max-age=60\r\n", 16, -1, 0, 1, DATE + 60, 0, ""},
      {"zero clock, now as modified", "Server: x\r\n", 8, -1, 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    LoadCacheInfo info;
    Req_InitCacheInfo(&info);
    const TimeStamp now = c.now != 0 ? Stamp(c.now) : TimeStamp{0, 0};
    ASSERT_EQ(Req_ComputeValidators(&info, c.headers.data(), static_cast<int32_t>(c.headers.size()), &now, c.lifetime,
                                    c.mode),
              0)
        << c.name;
    EXPECT_EQ(info.expiryKind, c.kind) << c.name;
    EXPECT_EQ(Seconds(info.expiry), c.expiry) << c.name;
    EXPECT_EQ(info.flags, c.flags) << c.name;
    // A missing Last-Modified reads as "", so an empty expectation also covers the null handle.
    EXPECT_EQ(info.lastModified == nullptr ? "" : Text(info.lastModified), c.lastModified) << c.name;
    Req_FreeCacheInfo(&info);
    EXPECT_EQ(info.expected, 0);
  }
}

TEST_F(LoadCacheInfoTest, InfoMovesIntoAndOutOfAResponse) {
  const std::string headers = "ETag: \"v1\"\r\nLast-Modified: Mon, 13 Nov 2023 10:00:00 GMT\r\nCache-Control: max-age=10\r\n";
  LoadCacheInfo info;
  Req_InitCacheInfo(&info);
  const TimeStamp now = Stamp(NOW);
  MemHandle bare = Str_NewHandleFromCStr("x");
  ASSERT_EQ(Req_ComputeValidatorsText(&info, bare, &now, -1, 16), 0);
  Mem_FreeHandle(bare);
  EXPECT_EQ(info.entityTag, nullptr);
  MemHandle text = Str_NewHandle(headers.data(), static_cast<int32_t>(headers.size()), 0);
  ASSERT_EQ(Req_ComputeValidatorsText(&info, text, &now, -1, 16), 0);
  // Freed before the tag is read, so the info has to hold its own text.
  Mem_FreeHandle(text);
  EXPECT_EQ(Text(info.entityTag), "\"v1\"");
  // 0x301 goes in and 0x101 is expected on the response: bit 0x200 isn't carried over.
  info.flags |= 1 | 0x100 | 0x200;
  info.expected = 42;

  LoadEntry* e = Req_NewEntry(&manager_, nullptr);
  Req_ApplyCacheInfo(e, &info);
  // The handles have moved to the response, so freeing the info below can't take them away from
  // it.
  EXPECT_EQ(info.entityTag, nullptr);
  EXPECT_EQ(info.lastModified, nullptr);
  EXPECT_EQ(e->response->flags, 0x101u);
  EXPECT_EQ(e->response->expected, 42);
  EXPECT_EQ(e->response->expiryKind, 1);
  EXPECT_EQ(Seconds(e->response->expiry), NOW + 10);
  EXPECT_EQ(Text(e->response->entityTag), "\"v1\"");
  Req_FreeCacheInfo(&info);

  LoadCacheInfo copy;
  Req_GetCacheInfo(e->response, &copy);
  // The same handle, not a duplicate: the copy isn't freed here and isn't used once the entry is
  // released.
  EXPECT_EQ(copy.entityTag, e->response->entityTag);
  EXPECT_EQ(copy.expected, 42);
  EXPECT_EQ(copy.mime, -2);
  Req_ReleaseEntry(e, 0);

  // Without a text nothing is filled; a copy that fails frees and clears the info.
  Req_InitCacheInfo(&info);
  // The null pointer decides, even though the length says 5.
  EXPECT_EQ(Req_ComputeValidators(&info, nullptr, 5, &now, -1, 16), 0);
  // At 2 the first allocation has succeeded, and what it produced must be dropped as well.
  for (int32_t failAt = 1; failAt <= 2; failAt++) {
    Mem_SetDebugFailAt(failAt, 0);
    const int32_t result = Req_ComputeValidators(&info, headers.data(), static_cast<int32_t>(headers.size()), &now, -1, 16);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(result, -6);
    EXPECT_EQ(info.entityTag, nullptr);
    EXPECT_EQ(info.lastModified, nullptr);
    Req_FreeCacheInfo(&info);
  }
}

}  // namespace
