/*
 * Runs the slot-based file calls against real files in a temporary folder: creation rules,
 * sharing, reading and seeking, a full table, deleting and syncing. Each test gets a new folder
 * and a reset table, so slot numbers can be predicted from 0 up. Put and Get prepare and inspect
 * files through plain streams, which keeps the expected contents independent of the calls under
 * test.
 */
#include "foundation/port/port_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os_time.h"

namespace {

class PortFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/tobrel-file-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    Port_InitFileTable();
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next call opens it.
  static void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

  // The file's bytes, or "<missing>".
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
};

// Every creation rule against a missing and an existing file ("abc").
TEST_F(PortFile, ModeTable) {
  // The low two bits of the mode are the access, 1 read and 2 write, and the rest is the creation
  // rule. Rule 4 creates but keeps existing contents, 8 empties an existing file only, 12 creates
  // or empties, 20 and 28 accept only a missing file, and 16 and 24 are refused either way.
  struct Case {
    int32_t mode;
    bool exists;
    bool opens;
    const char* after;
  } cases[] = {
      {1 | 0, false, false, "<missing>"}, {1 | 0, true, true, "abc"},
      {2 | 4, false, true, ""},           {2 | 4, true, true, "abc"},
      {2 | 8, false, false, "<missing>"}, {2 | 8, true, true, ""},
      {2 | 12, false, true, ""},          {2 | 12, true, true, ""},
      {2 | 20, false, true, ""},          {2 | 20, true, false, "abc"},
      {3 | 28, false, true, ""},          {3 | 28, true, false, "abc"},
      {2 | 16, false, false, "<missing>"}, {2 | 16, true, false, "abc"},
      {3 | 24, false, false, "<missing>"}, {3 | 24, true, false, "abc"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = Path("f" + std::to_string(n++));
    if (c.exists) Put(path, "abc");
    int32_t slot = Port_FileOpen(path.c_str(), c.mode);
    EXPECT_EQ(c.opens, slot >= 0) << "mode " << c.mode << " exists " << c.exists;
    // Also reached with -1 after a refused open, which closing ignores.
    Port_FileClose(slot);
    EXPECT_EQ(c.after, Get(path)) << "mode " << c.mode << " exists " << c.exists;
  }
}

// A read-only open of an existing file shares reading; every other open is exclusive, and a
// refused open leaves the file as it was.
TEST_F(PortFile, SharedReadingAndExclusiveOpens) {
  std::string path = Path("shared");
  Put(path, "hello");
  int32_t a = Port_FileOpen(path.c_str(), 1);
  int32_t b = Port_FileOpen(path.c_str(), 1);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(-1, Port_FileOpen(path.c_str(), 2 | 12));  // would truncate: refused, untouched
  // A creation rule makes even a read-only open exclusive, so it fails beside the two readers
  // although the file exists.
  EXPECT_EQ(-1, Port_FileOpen(path.c_str(), 1 | 4));
  EXPECT_EQ("hello", Get(path));
  Port_FileClose(a);
  Port_FileClose(b);
  int32_t w = Port_FileOpen(path.c_str(), 3);
  ASSERT_GE(w, 0);
  EXPECT_EQ(-1, Port_FileOpen(path.c_str(), 1));
  Port_FileClose(w);
  a = Port_FileOpen(path.c_str(), 1);
  EXPECT_GE(a, 0);
  Port_FileClose(a);
}

TEST_F(PortFile, ReadWriteSeek) {
  std::string path = Path("rw");
  int32_t f = Port_FileOpen(path.c_str(), 3 | 12);
  ASSERT_GE(f, 0);
  EXPECT_EQ(11, Port_FileWrite(f, "hello world", 11));
  // 5 back from the end of 11 bytes is 6, the w. The read then returns 5, not 16, and the zeroed
  // buffer ends the string.
  EXPECT_EQ(6, Port_FileSeek(f, -5, 2));
  char buf[16] = {};
  EXPECT_EQ(5, Port_FileRead(f, buf, sizeof buf));
  EXPECT_STREQ("world", buf);
  EXPECT_EQ(0, Port_FileRead(f, buf, sizeof buf));  // end of file
  EXPECT_EQ(0, Port_FileSeek(f, 0, 7));             // any other origin: from the start
  EXPECT_EQ(4, Port_FileSeek(f, 4, 1));
  // A target before the start fails and leaves the position at 4, so the next read begins at the o
  // of hello.
  EXPECT_EQ(-1, Port_FileSeek(f, -10, 1));
  EXPECT_EQ(3, Port_FileRead(f, buf, 3));
  EXPECT_EQ(0, memcmp("o w", buf, 3));
  Port_FileClose(f);
  EXPECT_EQ(11, Port_GetFileSizeByName(path.c_str()));
  EXPECT_EQ(-1, Port_GetFileSizeByName(Path("none").c_str()));
  EXPECT_EQ(-1, Port_GetFileSizeByName(""));
  EXPECT_EQ(-1, Port_FileOpen(dir_.c_str(), 1));  // a folder is not a file
}

TEST_F(PortFile, SlotsOutsideTheTableOrFreeAnswerMinusOne) {
  char buf[4];
  // The first three lie outside the 256 slots; 0 and 255 are inside but free after the reset.
  for (int32_t slot : {-1, 256, 100000, 0, 255}) {
    EXPECT_EQ(-1, Port_FileRead(slot, buf, 4)) << slot;
    EXPECT_EQ(-1, Port_FileWrite(slot, buf, 4)) << slot;
    EXPECT_EQ(-1, Port_FileSeek(slot, 0, 0)) << slot;
    Port_FileClose(slot);  // ignored
  }
  int32_t f = Port_FileOpen(Path("x").c_str(), 2 | 4);
  ASSERT_EQ(0, f);
  Port_FileClose(f);
  EXPECT_EQ(-1, Port_FileWrite(f, "a", 1));  // closed
}

TEST_F(PortFile, The257thOpenIsRefusedAndCreatesNothing) {
  std::vector<int32_t> slots;
  for (int i = 0; i < PORT_FILE_SLOTS; i++) {
    int32_t s = Port_FileOpen(Path("n" + std::to_string(i)).c_str(), 2 | 12);
    ASSERT_EQ(i, s);
    slots.push_back(s);
  }
  std::string extra = Path("extra");
  // The full table has to be noticed before the file is touched: rule 12 would have created it,
  // and rule 8 below would have emptied it.
  EXPECT_EQ(-1, Port_FileOpen(extra.c_str(), 2 | 12));
  EXPECT_EQ("<missing>", Get(extra));
  Put(extra, "keep");
  EXPECT_EQ(-1, Port_FileOpen(extra.c_str(), 2 | 8));
  EXPECT_EQ("keep", Get(extra));
  Port_FileClose(slots[17]);
  EXPECT_EQ(17, Port_FileOpen(extra.c_str(), 1));
  // Slot 17 now holds the extra file, and closing by number covers it too.
  for (int32_t s : slots) Port_FileClose(s);
}

TEST_F(PortFile, DeleteRetriesWhileTheFileIsInUse) {
  std::string path = Path("del");
  Put(path, "x");
  EXPECT_EQ(0, Port_FileDelete(path.c_str()));
  EXPECT_EQ("<missing>", Get(path));
  uint32_t start = Os_GetTicks();
  EXPECT_EQ(-1, Port_FileDelete(path.c_str()));
  EXPECT_LT(Os_GetTicks() - start, 100u);  // not in use: no retries
  Put(path, "x");
  int32_t held = Port_FileOpen(path.c_str(), 1);
  ASSERT_GE(held, 0);
  start = Os_GetTicks();
  EXPECT_EQ(-1, Port_FileDelete(path.c_str()));
  uint32_t spent = Os_GetTicks() - start;
  // The open slot keeps the file in use, so the delete spends at least this long retrying before
  // it gives up.
  EXPECT_GE(spent, 390u);
  EXPECT_LT(spent, 2000u);
  EXPECT_EQ("x", Get(path));
  Port_FileClose(held);
  EXPECT_EQ(0, Port_FileDelete(path.c_str()));
}

// Sync answers 0 for an open slot and a folder, -1 for a free slot, a missing folder and a file
// given as a folder; the synced bytes are the file's.
TEST_F(PortFile, SyncFileAndFolder) {
  std::string path = Path("synced");
  int32_t slot = Port_FileOpen(path.c_str(), PORT_FILE_WRITE | PORT_FILE_CREATE_ALWAYS);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(3, Port_FileWrite(slot, "xyz", 3));
  EXPECT_EQ(0, Port_FileSync(slot));
  Port_FileClose(slot);
  EXPECT_EQ(-1, Port_FileSync(slot));
  EXPECT_EQ(-1, Port_FileSync(-1));
  EXPECT_EQ("xyz", Get(path));
  // The folder is accepted with and without a closing slash.
  EXPECT_EQ(0, Port_SyncFolder((dir_ + "/").c_str()));
  EXPECT_EQ(0, Port_SyncFolder(dir_.c_str()));
  EXPECT_EQ(-1, Port_SyncFolder(Path("absent/").c_str()));
  EXPECT_EQ(-1, Port_SyncFolder(path.c_str()));
  EXPECT_EQ(-1, Port_SyncFolder(""));
  EXPECT_EQ(-1, Port_SyncFolder(nullptr));
}

}  // namespace
