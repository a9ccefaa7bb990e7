/*
 * Reads members out of fixture archives, sound and damaged, and checks the codes, the bytes and
 * the memory left afterwards. Tests open an archive through a scoped holder, ask for members by
 * name and free each block they receive, while the package block stays allocated until the archive
 * is closed. The debug switches of the memory manager, which count calls, make one allocation fail
 * or move blocks, are shared state, so a test that sets one has to reset it before other code
 * runs. The last test hands the comparison to an outside script.
 */
#include "widgetpkg/zip_archive.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "widgetpkg/tests/pkg_test_support.h"

using pkgtest::Block;
using pkgtest::FreeBytes;
using pkgtest::Fixtures;
using pkgtest::MemberText;
using pkgtest::ReadAll;

namespace {

// 40 lines of 45 bytes, 1800 in all. The fixtures hold this same text, so a change here breaks the
// rows that compare with it.
const std::string kText = [] {
  std::string s;
  for (int i = 0; i < 40; i++) s += "The quick brown fox jumps over the lazy dog.\n";
  return s;
}();

// Keeps the block and the archive read from it together for one scope. The error starts at 1,
// which no row expects, so an opening that sets no code is noticed.
struct Opened {
  MemHandle block = nullptr;
  ZipArchive* archive = nullptr;
  int32_t error = 1;
  explicit Opened(const std::string& file) {
    const std::string bytes = ReadAll(Fixtures() + "/" + file);
    EXPECT_FALSE(bytes.empty()) << file;
    block = Block(bytes);
    archive = Wpkg_OpenZip(block, static_cast<int32_t>(bytes.size()), &error);
  }
  ~Opened() {
    // The archive is closed before the block it reads from is freed. After a failed opening it is
    // null, so Wpkg_CloseZip has to accept null.
    Wpkg_CloseZip(archive);
    Mem_FreeHandle(block);
  }
};

struct Row {
  const char* file;
  int32_t openCode;
  std::string name;  // the requested name; rows with an open failure leave it empty
  // Chooses the extraction function. The two report a missing member differently: -57 for the
  // exact search, -5 for the one that ignores case.
  bool noCase;
  int32_t code;
  // No value means the bytes are not compared; an empty string demands an empty member.
  std::optional<std::string> bytes;  // the member's bytes when code is 0
};

// Archives made by Python's zipfile and by Info-ZIP, some patched to carry one fault each.
const std::vector<Row>& Rows() {
  // The list is built on the first call, when kText is already set. The comment limit fits the
  // 22-byte end record: 22 and 65,513 make 65,535, and one byte more is refused. Of two members
  // with the same name the first is returned.
  static const std::vector<Row> rows = {
      {"short21.zip", -47, "", false, 0, {}},
      {"no_local.zip", -47, "", false, 0, {}},
      {"comment_65513.zip", 0, "index.html", false, 0, "hello"},
      {"comment_65514.zip", -47, "", false, 0, {}},
      {"zero_entries.zip", 0, "index.html", false, -57, {}},
      {"zero_entries.zip", 0, "index.html", true, -5, {}},
      {"encrypted.zip", -47, "", false, 0, {}},
      {"bzip2.zip", 0, "index.html", false, -57, {}},
      {"wrong_crc.zip", 0, "index.html", false, -47, {}},
      {"empty_member.zip", 0, "empty.txt", false, 0, ""},
      {"duplicate.zip", 0, "index.html", false, 0, "first"},
      {"descriptors.zip", 0, "index.html", false, 0, kText},
      {"descriptors.zip", 0, "b.txt", false, 0, "stored behind a descriptor"},
      {"infozip_descriptors.zip", 0, "clock.js", false, 0, {}},
      {"infozip.zip", 0, "img/", false, 0, ""},
      {"infozip.zip", 0, "img/empty.txt", false, 0, ""},
      {"infozip.zip", 0, "IMG/ICON.PNG", true, 0, {}},
      {"names.zip", 0, "/index.html", false, 0, "root index"},
      {"names.zip", 0, "./index.html", false, 0, "root index"},
      {"names.zip", 0, "/a/../index.html", false, 0, "root index"},
      {"names.zip", 0, "//index.html", false, 0, "root index"},
      {"names.zip", 0, "a/../index.html", false, -57, {}},
      {"names.zip", 0, "a/./b.png", false, 0, "PNGDATA"},
      {"names.zip", 0, "/./a//b.png", false, 0, "PNGDATA"},
      {"names.zip", 0, "A/B.PNG", false, -57, {}},
      {"names.zip", 0, "A/B.PNG", true, 0, "PNGDATA"},
      {"names.zip", 0, "a/", false, 0, ""},
      {"names.zip", 0, "", false, -57, {}},
      {"bomb.zip", 0, "bomb.bin", false, -47, {}},
      {"bomb.zip", 0, "index.html", false, 0, "x"},
      {"ratio.zip", 0, "bomb.bin", false, -47, {}},
      {"declared_short.zip", 0, "index.html", false, 0, kText.substr(0, 100)},
      {"truncated_stored.zip", 0, "index.html", false, -47, {}},
      {"truncated_deflated.zip", 0, "index.html", false, -47, {}},
      {"bad_local.zip", 0, "b.txt", false, -57, {}},
      {"bad_local.zip", 0, "index.html", false, 0, "one"},
      {"local_beyond.zip", 0, "b.txt", false, -57, {}},
      {"directory_beyond.zip", -47, "", false, 0, {}},
      {"climb.wgt", 0, "index.html", false, 0, "ok"},
      {"climb.wgt", 0, "a/..", false, -57, {}},
      {"climb.wgt", 0, "x\\..\\y", false, -57, {}},
      {"climb.wgt", 0, "X\\..\\Y", true, -5, {}},
      {"climb.wgt", 0, std::string("nul\0x", 5), false, -57, {}},
      {"climb.wgt", 0, "../up.txt", false, -57, {}},
  };
  return rows;
}

TEST(ZipArchive, EdgeCases) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(std::string(row.file) + " " + row.name + (row.noCase ? " (no case)" : ""));
    // Measured outside the inner block, so that the destructor of Opened has run when the two
    // values are compared.
    const int32_t before = FreeBytes();
    {
      Opened z(row.file);
      ASSERT_EQ(z.error, row.openCode);
      ASSERT_EQ(z.archive != nullptr, row.openCode == 0);
      if (!z.archive) continue;
      // Starts with a false handle and size, so a failing call that leaves them untouched is
      // caught.
      PackageMember m{reinterpret_cast<MemHandle>(1), 7};
      const int32_t n = static_cast<int32_t>(row.name.size());
      const int32_t code = row.noCase ? Wpkg_ExtractMemberNoCase(z.archive, row.name.data(), n, &m)
                                      : Wpkg_ExtractMember(z.archive, row.name.data(), n, &m);
      EXPECT_EQ(code, row.code);
      // An empty member succeeds with a null handle, so null alone does not mean failure, and
      // freeing has to be guarded.
      if (code != 0 || m.size == 0) {
        EXPECT_EQ(m.data, nullptr);
      }
      if (code != 0) {
        EXPECT_EQ(m.size, 0);
      }
      if (row.bytes) {
        EXPECT_EQ(MemberText(m), *row.bytes);
      }
      if (m.data) Mem_FreeHandle(m.data);
    }
    EXPECT_EQ(FreeBytes(), before);
  }
}

TEST(ZipArchive, NormalisesNamesWithIndices) {
  // A '..' cancels the segment before it, but the first segment only after a leading slash:
  // /a/../index.html resolves and a/../index.html gives nothing. A final '..' without a slash
  // after it stays. Names of up to 1024 bytes pass, 1025 gives an empty result.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"/index.html", "index.html"}, {"./index.html", "index.html"}, {"/a/../index.html", "index.html"},
      {"a/../index.html", ""},       {"../a", ""},                   {"a/b/../c", "a/c"},
      {"a//b", "a/b"},               {"//x", "x"},                   {"/./x", "x"},
      {"a/./b", "a/b"},              {"a/", "a/"},                   {"a/..", "a/.."},
      {"a/.", "a/."},                {"./", ""},                     {"/", ""},
      {"", ""},                      {std::string(1025, 'a'), ""},   {std::string(1024, 'a'), std::string(1024, 'a')},
  };
  for (const auto& [in, out] : rows) {
    char buffer[ZIP_NAME_MAX];
    const int32_t n = Zip_NormalizeName(in.data(), static_cast<int32_t>(in.size()), buffer);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), out) << in;
  }
}

TEST(ZipArchive, BombIsRefusedBeforeAnyAllocation) {
  Opened z("bomb.zip");
  ASSERT_NE(z.archive, nullptr);
  for (const char* name : {"bomb.bin"}) {
    Mem_SetDebugFailAt(0, 0);  // restarts the count of allocating calls
    PackageMember m;
    EXPECT_EQ(Wpkg_ExtractMember(z.archive, name, 8, &m), -47);
    EXPECT_EQ(Mem_GetDebugAllocCalls(), 0);
  }
}

// One archive inflates at most ZIP_INFLATE_BUDGET bytes of members in all: the members that fit
// come out, the next is refused before it is inflated, and a member already counted may be read
// again.
TEST(ZipArchive, MembersTogetherAreHeldToTheInflationBudget) {
  Opened z("over_budget.wgt");
  ASSERT_NE(z.archive, nullptr);
  // Whole division: 5 means the budget lies from 49,500,000 up to just under 59,400,000. The
  // assertion ties the constant to the fixture, whose members heavy0 to heavy4 fit while heavy5
  // does not.
  const int64_t fit = ZIP_INFLATE_BUDGET / 9900000;
  ASSERT_EQ(fit, 5);
  for (int32_t i = 0; i <= fit; i++) {
    const std::string name = "heavy" + std::to_string(i) + ".js";
    SCOPED_TRACE(name);
    PackageMember m;
    EXPECT_EQ(Wpkg_ExtractMember(z.archive, name.data(), static_cast<int32_t>(name.size()), &m),
              i < fit ? WPKG_OK : WPKG_OVER_BUDGET);
    EXPECT_EQ(m.size, i < fit ? 9900000 : 0);
    if (m.data) Mem_FreeHandle(m.data);
  }
  PackageMember again;
  // Would be refused like heavy5 if it were counted a second time.
  EXPECT_EQ(Wpkg_ExtractMember(z.archive, "heavy0.js", 9, &again), WPKG_OK);
  if (again.data) Mem_FreeHandle(again.data);
  // What is left still serves members that fit in it.
  EXPECT_EQ(Wpkg_ExtractMember(z.archive, "index.html", 10, &again), WPKG_OK);
  if (again.data) Mem_FreeHandle(again.data);
}

// More than 65,535 members: the count and the directory come from the zip64 end record.
TEST(ZipArchive, Zip64EndRecordGivesTheMemberCount) {
  Opened z("many_members.zip");
  ASSERT_NE(z.archive, nullptr);
  EXPECT_EQ(z.archive->count, 70001);
  PackageMember m;
  ASSERT_EQ(Wpkg_ExtractMember(z.archive, "index.html", 10, &m), WPKG_OK);
  EXPECT_EQ(MemberText(m), "last");
  if (m.data) Mem_FreeHandle(m.data);
  // A count that the package could not hold is refused.
  std::string bytes = ReadAll(Fixtures() + "/many_members.zip");
  const size_t record = bytes.rfind(std::string("PK\x06\x06", 4));
  ASSERT_NE(record, std::string::npos);
  // The total count is 8 bytes, low byte first, at offset 32 of this record. Setting its fifth
  // byte adds 2^32 to 70,001; a reader that kept 32 bits would see 70,001 again and accept it.
  bytes[record + 32 + 4] = 1;  // 2^32 and more entries
  MemHandle block = Block(bytes);
  int32_t error = 0;
  EXPECT_EQ(Wpkg_OpenZip(block, static_cast<int32_t>(bytes.size()), &error), nullptr);
  EXPECT_EQ(error, WPKG_MALFORMED);
  Mem_FreeHandle(block);
}

struct Walk {
  std::vector<std::string> names;
  std::vector<int32_t> reachable;
  int32_t stopAt = -1;
};

int32_t Visit(void* context, const ZipEntry* entry) {
  Walk* w = static_cast<Walk*>(context);
  // Copied by length, since a stored name may contain a zero byte.
  w->names.emplace_back(static_cast<const char*>(entry->name->block), static_cast<size_t>(entry->nameLength));
  w->reachable.push_back(entry->reachable);
  // A value other than 0 ends the walk and comes back from Wpkg_ForEachMember.
  return static_cast<int32_t>(w->names.size()) == w->stopAt ? 42 : 0;
}

TEST(ZipArchive, WalksStoredNamesInDirectoryOrder) {
  Opened z("climb.wgt");
  ASSERT_NE(z.archive, nullptr);
  Walk all;
  EXPECT_EQ(Wpkg_ForEachMember(z.archive, Visit, &all), 0);
  const std::vector<std::string> names = {"index.html", "a/..", "x\\..\\y", "/abs.txt", std::string("nul\0x", 5),
                                          "../up.txt"};
  EXPECT_EQ(all.names, names);
  EXPECT_EQ(all.reachable, (std::vector<int32_t>{1, 0, 0, 0, 0, 0}));
  Walk some;
  some.stopAt = 2;
  EXPECT_EQ(Wpkg_ForEachMember(z.archive, Visit, &some), 42);
  EXPECT_EQ(some.names.size(), 2u);
}

struct Extracted {
  int32_t openCode = 0;
  std::vector<std::pair<int32_t, std::string>> members;
};

// If the archive does not open, its error code stands for each name, so two runs can be compared
// entry by entry. The text is copied before the block is freed.
Extracted ExtractAll(const std::string& file, const std::vector<std::string>& names) {
  Extracted out;
  Opened z(file);
  out.openCode = z.error;
  for (const std::string& name : names) {
    PackageMember m;
    const int32_t code = z.archive ? Wpkg_ExtractMember(z.archive, name.data(), static_cast<int32_t>(name.size()), &m)
                                   : z.error;
    out.members.emplace_back(code, code == 0 ? MemberText(m) : "");
    if (code == 0 && m.data) Mem_FreeHandle(m.data);
  }
  return out;
}

TEST(ZipArchive, SameResultsWhileEveryBlockMoves) {
  const std::vector<std::string> names = {"config.xml", "index.html", "clock.js", "style.css", "icon.png", "none"};
  const Extracted still = ExtractAll("clock.wgt", names);
  // Blocks move from here on, so a raw pointer kept over an allocation would read old memory and
  // could change the result.
  Mem_SetDebugMoveAll(1);
  const Extracted moving = ExtractAll("clock.wgt", names);
  Mem_SetDebugMoveAll(0);
  EXPECT_EQ(still.openCode, 0);
  EXPECT_EQ(moving.openCode, 0);
  EXPECT_EQ(still.members, moving.members);
  EXPECT_EQ(still.members[5].first, -57);
}

TEST(ZipArchive, EveryFailedAllocationGivesNoMemoryAndFreesAll) {
  const std::string bytes = ReadAll(Fixtures() + "/clock.wgt");
  MemHandle block = Block(bytes);
  // Stops at the first failure but still frees the member and closes the archive, so the memory
  // check below sees only what the reader left behind.
  const auto run = [&]() {
    int32_t error = 0;
    ZipArchive* archive = Wpkg_OpenZip(block, static_cast<int32_t>(bytes.size()), &error);
    if (!archive) return error;
    int32_t result = 0;
    for (const char* name : {"config.xml", "icon.png", "clock.js"}) {
      PackageMember m;
      result = Wpkg_ExtractMember(archive, name, static_cast<int32_t>(strlen(name)), &m);
      if (m.data) Mem_FreeHandle(m.data);
      if (result != 0) break;
    }
    Wpkg_CloseZip(archive);
    return result;
  };
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(run(), 0);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_GT(calls, 3);
  for (int32_t i = 1; i <= calls; i++) {
    SCOPED_TRACE(i);
    const int32_t before = FreeBytes();
    Mem_SetDebugFailAt(i, 0);
    // No allocation here is optional: each failure has to come through as -6.
    EXPECT_EQ(run(), -6);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(FreeBytes(), before);
  }
  Mem_FreeHandle(block);
}

// What wgtinfo extracts equals Python's zipfile, for every member of the generated archives.
TEST(ZipArchive, ExtractedMembersEqualPythonZipfile) {
  // The parts are joined unquoted, so the paths may not contain spaces. A failure prints the
  // command, which can then be run by hand.
  const std::string command = std::string("python3 " TOBREL_SOURCE_DIR "/widgetpkg/tests/compare_members.py ") +
                              WGTINFO_PATH + " " + Fixtures() +
                              " clock.wgt infozip.zip infozip_descriptors.zip descriptors.zip names.zip "
                              "empty_member.zip comment_65513.zip";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
