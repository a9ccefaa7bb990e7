/*
 * Checks the start-up helpers that obtain and size the engine heap, and those that take the
 * program's argument apart. Most cases sit in tables of input and expected result, with the
 * failing input printed so that a broken row can be found. The tests do not depend on one another,
 * but the first sets an allocation cap in the system layer and has to lift it again.
 */
#include "shell/app_startup.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "platform/os_memory.h"
#include "shell/string_table.h"

namespace {

// A request is tried in whole megabytes downwards until one is granted. Asking for 12 without a
// cap gives 10, so larger requests start from 10.
TEST(AppStartup, HeapBlockStepsDownByMegabytes) {
  struct Case {
    int32_t megabytes;
    size_t cap;
    size_t expected;
  };
  const Case cases[] = {
      {10, 6u << 20, 6u << 20},  // 10, 9, 8, 7 tried first
      {3, 0, 3u << 20},
      {12, 0, 10u << 20},
      {4, (1u << 20) - 1, 0},    // not even 1 MB
  };
  for (const Case& c : cases) {
    Os_SetSysAllocCap(c.cap);
    // Starts at a value no case expects, so the failing case shows that the size is really set to
    // 0.
    size_t size = 99;
    void* block = App_ObtainHeapBlock(c.megabytes, &size);
    // Lifts the cap before the checks, so that later allocations in the process are not held to
    // it.
    Os_SetSysAllocCap(0);
    EXPECT_EQ(size, c.expected) << c.megabytes;
    EXPECT_EQ(block != nullptr, c.expected != 0);
    // The last case passes nullptr here, which the function has to accept.
    App_HeapRegionFree(block);
  }
  EXPECT_EQ(std::u16string(App_GetString(STR_INSUFFICIENT_MEMORY)), u"Insufficient memory.");
  EXPECT_EQ(APP_HEAP_GROWTH_POLICY.limit, App_HeapLimitFor(Os_PhysicalMemoryBytes()));
  EXPECT_EQ(APP_HEAP_GROWTH_POLICY.minRegionSize, 0x100000);
  EXPECT_EQ(APP_HEAP_GROWTH_POLICY.regionShare, 8);
}

// A size of 0 stands for unknown memory and gives 32 MB. That is no lower bound, as 64 MB gives 16
// MB. 16 GB reaches the ceiling exactly, and 17 GB, whose quarter is 4.25 GB, is held to 4 GB.
TEST(AppStartup, HeapLimitIsAQuarterOfTheMachineUpToFourGigabytes) {
  constexpr uint64_t kMB = 1 << 20, kGB = kMB << 10;
  const struct {
    uint64_t physical;
    int64_t limit;
  } cases[] = {{0, 32 * kMB}, {64 * kMB, 16 * kMB}, {2 * kGB, 512 * kMB}, {16 * kGB, 4 * kGB},
               {17 * kGB, 4 * kGB}, {uint64_t{1} << 50, 4 * kGB}};
  for (const auto& c : cases) EXPECT_EQ(App_HeapLimitFor(c.physical), c.limit) << c.physical;
  EXPECT_GT(Os_PhysicalMemoryBytes(), 0u);
}

// A growth region is resident only where the heap has touched it: a large region whose middle the
// heap has not reached yet costs no memory there.
TEST(AppStartup, HeapRegionPagesAreMadeAsTheyAreTouched) {
  constexpr size_t kPage = 4096, kSize = 8u << 20;
  char* region = static_cast<char*>(App_HeapRegionAlloc(static_cast<int32_t>(kSize)));
  ASSERT_NE(region, nullptr);
  // mincore accepts only a page-aligned address, and the block starts behind a header, so the
  // range begins at the page holding its first byte.
  char* from = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(region) & ~(kPage - 1));
  // Rounds up to cover the partly used last page: a block 16 bytes into its page spans 2049 pages,
  // not 2048.
  const size_t pages = (region + kSize - from + kPage - 1) / kPage;
  const auto resident = [&] {
    std::vector<unsigned char> in(pages);
    EXPECT_EQ(mincore(from, pages * kPage, in.data()), 0);
    size_t n = 0;
    // Only the lowest bit tells whether a page is resident; the other bits are reserved.
    for (unsigned char c : in) n += c & 1;
    return n;
  };
  const size_t before = resident();
  EXPECT_LE(before, 2u);  // the system layer's header in front of the block
  // Two writes far apart, in the middle and at the last byte, may add at most one page each.
  region[kSize / 2] = 1;
  region[kSize - 1] = 1;
  EXPECT_LE(resident(), before + 2);
  App_HeapRegionFree(region);
}

TEST(AppStartup, HeapRegionReallocKeepsTheContents) {
  char* region = static_cast<char*>(App_HeapRegionAlloc(4096));
  ASSERT_NE(region, nullptr);
  region[4095] = 'x';
  char* bigger = static_cast<char*>(App_HeapRegionRealloc(region, 8192));
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(bigger[4095], 'x');
  // The added part must read as zero up to its last byte.
  EXPECT_EQ(bigger[8191], 0);
  App_HeapRegionFree(bigger);
  App_HeapRegionFree(nullptr);
}

TEST(AppStartup, FirstWordOfACommandLine) {
  struct Case {
    std::u16string text;
    int32_t limit;
    int32_t result;
    std::u16string word;
  };
  const std::u16string longWord(259, u'a');
  // A limit of -1 reads up to the NUL. Quotes are dropped, and spaces between them stay in the
  // word, even when the quotes open in its middle.
  const Case cases[] = {
      {u"\"\\My Documents\\a b.wgt\"", -1, 1, u"\\My Documents\\a b.wgt"},
      {u"\\Temp\\x.wgt", -1, 1, u"\\Temp\\x.wgt"},
      {u"", -1, 0, u""},
      {u"   ", -1, 0, u""},
      {u"first second third", -1, 1, u"first"},
      {u"a\"b c\"d e", -1, 1, u"ab cd"},
      {longWord, -1, 1, longWord},            // 259 units and the NUL fit
      {longWord + u"a", -1, 0, u""},          // 260 do not: no argument
      {std::u16string(300, u'b'), 256, 1, std::u16string(256, u'b')},  // the exchange is read to 256 units
  };
  for (const Case& c : cases) {
    char16_t out[APP_PATH_UNITS];
    EXPECT_EQ(App_ParseCommandLineBounded(c.text.c_str(), c.limit, out), c.result) << c.text.size();
    // Also checked after a result of 0: out is not initialised here, so the parser itself must
    // leave an empty string.
    EXPECT_EQ(std::u16string(out), c.word);
  }
  // An exchange without a NUL within its 256 units is not read past them.
  char16_t mapping[APP_COMMAND_MAPPING_UNITS];
  for (char16_t& u : mapping) u = u'c';
  char16_t out[APP_PATH_UNITS];
  EXPECT_EQ(App_ParseCommandLineBounded(mapping, APP_COMMAND_MAPPING_UNITS, out), 1);
  EXPECT_EQ(std::u16string(out).size(), 256u);
  EXPECT_EQ(App_ParseCommandLine(u"x", nullptr), 0);
}

TEST(AppStartup, PendingInstallNameIsTheBaseName) {
  struct Case {
    std::u16string argument;
    int32_t result;
    std::u16string name;
  };
  // Both kinds of slash separate folders, and an empty name, "." or ".." is refused. The "evil"
  // row shows that the base name itself need not end in .wgt.
  const Case cases[] = {
      {u"\\Temp\\x.wgt", 1, u"x.wgt"},
      {u"/tmp/dir/y.wgt", 1, u"y.wgt"},
      {u"z.wgt", 1, u"z.wgt"},
      {u"\\Temp\\a.wgt\\..\\..\\evil", 1, u"evil"},  // the base name only
      {u"\\Temp\\a.wgt\\..", 0, u""},
      {u"\\Temp\\a.wgt\\", 0, u""},
      {u"\\Temp\\a.wgt/.", 0, u""},
      {u"\\Temp\\page.wdf", 0, u""},
      {u"http://host/page.html", 0, u""},
  };
  for (const Case& c : cases) {
    char16_t out[APP_PATH_UNITS];
    EXPECT_EQ(App_PendingInstallName(c.argument.c_str(), out), c.result) << c.argument.size();
    EXPECT_EQ(std::u16string(out), c.name);
  }
}

}  // namespace
