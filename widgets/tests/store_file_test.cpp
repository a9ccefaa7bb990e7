// The directory file, the blocked layer, opening chains, whole-file reads, error maps and record files.
#include <cstring>

#include "foundation/heap/mem.h"
#include "store_test_support.h"
#include "widgets/store_record_file.h"

namespace {

// Checks the storage layers from the bottom up: checksum and byte helpers, a file in a directory,
// the layer of checked blocks, the chains that Wst_OpenFile builds, whole-file reads and record
// files. The tests write through the code and compare raw disk bytes, or plant raw bytes and see
// what reading gives. On a file, slots 1 to 6 name it, tell if it exists, open a stream, give its
// size, remove it and clone it; on a stream, slots 1 to 4 read, seek, write and close. A file is
// named once, before its size, existence or removal is asked for.
class StoreFile_ : public StoreFixture {
 protected:
  // A null name leaves the file unnamed, for tests of that state. The checks are EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  StoreFile* Dir(const char* name) {
    StoreFile* f = Wst_NewDirFile(dir_.c_str(), "wm");
    EXPECT_NE(nullptr, f);
    if (name != nullptr) {
      EXPECT_EQ(0, Wst_CallFileSlot1(f, name));
    }
    return f;
  }
  // The blocked file takes over the directory file under it: callers keep no pointer to the inner
  // one and release only the result.
  StoreFile* Blocked(const char* name, int32_t b) {
    StoreFile* f = Wst_NewBlockedFile(Dir(name), b);
    EXPECT_NE(nullptr, f);
    return f;
  }
};

// Both results match the well-known check values of the string "123456789" for the variants that
// take the highest bit first, so a mixed-up bit order or a wrong starting value shows here.
TEST(StoreCrc, KnownVectors) {
  const uint8_t* check = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(0xD64E, Wst_Crc16(check, 9));
  // Wst_Crc32Update returns the running value without the final complement, so that a caller can
  // feed data in parts; whoever wants the finished checksum has to apply the ~ at the end.
  EXPECT_EQ(0xFC891918u, ~Wst_Crc32Update(WST_CRC32_INIT, check, 9));
  EXPECT_EQ(0x0000, Wst_Crc16(check, 0) ^ 0x0000);  // empty data: complement of the initial value
}

TEST(StoreCodes, MapStreamError) {
  // Only some codes are translated: -21, -20 and -14 each get a code of their own, while -19, -17
  // and -15 all become -57. The other rows, zero and a positive count among them, must come back
  // unchanged.
  struct Case {
    int32_t in, out;
  } cases[] = {{-21, -48}, {-20, -43}, {-22, -22}, {-57, -57}, {-19, -57}, {-17, -57}, {-15, -57},
               {-14, -36}, {-5, -5},   {-6, -6},   {-8, -8},   {-2, -2},   {0, 0},     {5, 5}};
  for (const Case& c : cases) EXPECT_EQ(c.out, Wst_MapStreamError(c.in)) << c.in;
}

TEST(StoreCodes, PutBe32AndBytes) {
  uint8_t buffer[12] = {};
  int32_t at = 0;
  Wst_PutBe32(buffer, &at, 0x01020304u);
  Wst_PutBytes(buffer, &at, "xyz", 3);
  Wst_PutBytes(buffer, &at, "q", 0);
  Wst_PutBytes(buffer, &at, "q", -1);
  // Four bytes for the number and three for "xyz" make 7. The calls with a count of 0 and of -1
  // neither copy anything nor move the position.
  EXPECT_EQ(7, at);
  EXPECT_EQ(0, memcmp(buffer, "\x01\x02\x03\x04xyz", 7));
  EXPECT_EQ(0x01020304u, Wst_GetBe32(buffer));
}

// Naming, sizes, opens and removes of a directory file, with the full path built by concatenation.
TEST_F(StoreFile_, DirectoryFile) {
  // The checks on this one file depend on their order: first what an unnamed file refuses, then
  // the naming, then the missing file, and last the written one.
  StoreFile* unnamed = Dir(nullptr);
  EXPECT_EQ(STORE_BAD_STATE, Wst_CallFileSlot4(unnamed));
  EXPECT_EQ(STORE_BAD_STATE, Wst_CallFileSlot2(unnamed));
  EXPECT_EQ(STORE_BAD_STATE, Wst_CallFileSlot5(unnamed));
  // An empty or null name is refused without using up the one chance to name the file, which is
  // why the naming with "capia1.uni" below still succeeds.
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_CallFileSlot1(unnamed, ""));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_CallFileSlot1(unnamed, nullptr));
  // Cloning works only before the file has a name; the same call after the naming returns null.
  // The clone is an object of its own and gets its own release at the end.
  StoreFile* clone = Wst_CallFileSlot6(unnamed, 0);
  ASSERT_NE(nullptr, clone);
  EXPECT_EQ(0, Wst_CallFileSlot1(unnamed, "capia1.uni"));
  EXPECT_EQ(STORE_BAD_STATE, Wst_CallFileSlot1(unnamed, "again"));
  EXPECT_EQ(nullptr, Wst_CallFileSlot6(unnamed, 0));

  StoreStream* s = nullptr;
  // Mode 0 opens for reading, so a missing file is an error and is not created. Mode 2 is refused
  // as an argument, whether or not the file is there.
  EXPECT_EQ(STORE_ABSENT, Wst_CallFileSlot3(unnamed, 0, &s));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_CallFileSlot3(unnamed, 2, &s));
  EXPECT_EQ(0, Wst_CallFileSlot2(unnamed));
  EXPECT_EQ(STORE_ABSENT, Wst_CallFileSlot4(unnamed));
  EXPECT_EQ(STORE_ABSENT, Wst_CallFileSlot5(unnamed));
  EXPECT_EQ(0, WriteThrough(unnamed, "hello"));
  // The name on disk is the prefix "wm" joined directly to the given name, with no separator
  // between them.
  EXPECT_EQ("hello", ReadDiskFile(Path("wmcapia1.uni")));
  EXPECT_EQ(1, Wst_CallFileSlot2(unnamed));
  EXPECT_EQ(5, Wst_CallFileSlot4(unnamed));

  // Stream checks: counts, modes, closed streams, whence.
  ASSERT_EQ(0, Wst_CallFileSlot3(unnamed, 0, &s));
  char buffer[8];
  EXPECT_EQ(0, Wst_CallFileSlot1(s, buffer, 0));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_CallFileSlot1(s, buffer, -1));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_CallFileSlot1(s, nullptr, 3));
  EXPECT_EQ(STORE_WRONG_MODE, Wst_CallFileSlot3(s, "x", 1));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_CallFileSlot2(s, 0, 3));
  // A seek returns the new position, so going to offset 0 from the end gives 5, the length of
  // "hello".
  EXPECT_EQ(5, Wst_CallFileSlot2(s, 0, 2));
  EXPECT_EQ(1, Wst_CallFileSlot2(s, 1, 0));
  // From position 1 only 4 of the 5 bytes are left. A read may return less than was asked for, and
  // the 0 from the next read is what marks the end.
  EXPECT_EQ(4, Wst_CallFileSlot1(s, buffer, 8));
  EXPECT_EQ(0, Wst_CallFileSlot1(s, buffer, 8));
  EXPECT_EQ(0, Wst_CallFileSlot4(s));
  // Closing twice is allowed and gives 0 again. Closing does not free the stream: reads and seeks
  // still get an answer, STORE_BAD_STATE, until the object is released.
  EXPECT_EQ(0, Wst_CallFileSlot4(s));
  EXPECT_EQ(STORE_BAD_STATE, Wst_CallFileSlot1(s, buffer, 8));
  EXPECT_EQ(STORE_BAD_STATE, Wst_CallFileSlot2(s, 0, 0));
  Wst_ReleaseObject(s);

  EXPECT_EQ(0, Wst_CallFileSlot5(unnamed));
  EXPECT_FALSE(DiskFileExists(Path("wmcapia1.uni")));
  EXPECT_EQ(nullptr, Wst_NewFileStream(-1, 0));
  EXPECT_EQ(nullptr, Wst_NewFileStream(3, 2));
  EXPECT_EQ(nullptr, Wst_NewBlockedFile(nullptr, 4));
  Wst_ReleaseObject(clone);
  Wst_ReleaseObject(unnamed);
}

// Blocked files of 0, B and B + 1 data bytes (and a few more) have the blocked form on disk, report
// their data size and read back, whatever the size of each read and write.
TEST_F(StoreFile_, BlockedSizesAndForm) {
  // Each block on disk is up to b data bytes followed by a check value of 2 bytes. With n = 23
  // there are blocks of 7, 7, 7 and 2, so 23 + 4 * 2 = 31 raw bytes, while slot 4 must still
  // report 23.
  const int32_t b = 7;
  for (int32_t n : {0, 1, b - 1, b, b + 1, 2 * b, 3 * b + 2}) {
    for (int32_t piece : {1, 3, 100}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " piece=" << piece);
      Bytes data = Pattern(n, static_cast<uint32_t>(n));
      StoreFile* f = Blocked("blk.dat", b);
      ASSERT_EQ(0, WriteThrough(f, data, piece));
      EXPECT_EQ(BlockedForm(data, b), ReadDiskFile(Path("wmblk.dat")));
      EXPECT_EQ(n, Wst_CallFileSlot4(f));
      Bytes back;
      EXPECT_EQ(0, ReadThrough(f, &back, piece));
      EXPECT_EQ(data, back);
      // The file is removed so that the next round starts without one and cannot pass on bytes
      // left by the round before.
      EXPECT_EQ(0, Wst_CallFileSlot5(f));
      Wst_ReleaseObject(f);
    }
  }
}

// The harness moving 1 byte, 7 bytes or everything per call gives the same bytes through the blocked layer.
TEST_F(StoreFile_, BlockedUnderShortTransfers) {
  Harness()->Install(dir_);
  // 34 bytes in blocks of 10 make three full blocks and one of 4. A full block takes 12 bytes on
  // disk, more than one call can move with a chunk of 1 or 7, so the layer has to go on after
  // partial transfers in both directions.
  Bytes data = Pattern(3 * 10 + 4, 9);
  for (int32_t chunk : {1, 7, 0}) {
    Harness()->chunk = chunk;
    StoreFile* f = Blocked("blk.dat", 10);
    ASSERT_EQ(0, WriteThrough(f, data));
    EXPECT_EQ(BlockedForm(data, 10), ReadDiskFile(Path("wmblk.dat")));
    Bytes back;
    EXPECT_EQ(0, ReadThrough(f, &back));
    EXPECT_EQ(data, back) << chunk;
    Wst_ReleaseObject(f);
  }
}

// Damaged and short raw files: each row is the raw content and what reads give.
TEST_F(StoreFile_, BlockedDamage) {
  const int32_t b = 4;
  // 16 raw bytes: 4 + 2, 4 + 2 and 2 + 2. Removing the last byte therefore leaves a block of one
  // data byte and a check value that does not match.
  Bytes good = BlockedForm("abcdefghij", b);  // blocks abcd efgh ij
  Bytes badSecond = good;
  // Offset 6 is where the second block starts, so this flips a bit in its second data byte, the
  // "f".
  badSecond[6 + 1] ^= 1;
  // The size is worked out from the raw length alone, without checking any block. 15 raw bytes are
  // two full blocks of 6 and 3 more, which gives 8 + 1 = 9. A rest of 1 or 2 bytes is too short to
  // hold data and a check value and is reported as it is, so the size can promise more than reads
  // deliver.
  struct Case {
    const char* what;
    Bytes raw;
    int32_t size;
    Bytes readable;  // what reads before the failure
    int32_t end;     // the result that ends the reading
  } cases[] = {
      {"one byte", "x", 1, "", STORE_READ_FAILED},
      {"two bytes", "xy", 2, "", STORE_READ_FAILED},
      {"bad second block", badSecond, 10, "abcd", STORE_READ_FAILED},
      {"cut in the check value", good.substr(0, good.size() - 1), 9, "abcdefgh", STORE_READ_FAILED},
      {"cut after a block", good.substr(0, 6), 4, "abcd", 0},
      {"empty", "", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteDiskFile(Path("wmblk.dat"), c.raw);
    StoreFile* f = Blocked("blk.dat", b);
    EXPECT_EQ(c.size, Wst_CallFileSlot4(f));
    Bytes back;
    // Blocks before the damaged one are still delivered, and nothing of the damaged one is. A file
    // that ends exactly behind a block has no sign of being cut, so it reads as complete.
    EXPECT_EQ(c.end, ReadThrough(f, &back, 1));
    EXPECT_EQ(c.readable, back);
    Wst_ReleaseObject(f);
  }
}

TEST_F(StoreFile_, BlockedSeek) {
  const int32_t b = 4;
  WriteDiskFile(Path("wmblk.dat"), BlockedForm("abcdefghij", b));
  StoreFile* f = Blocked("blk.dat", b);
  StoreStream* s = nullptr;
  ASSERT_EQ(0, Wst_CallFileSlot3(f, 0, &s));
  // Targets from 0 up to and including the size of 10 are valid, counted in data bytes without the
  // check values. For example, -3 from the end gives 10 - 3 = 7, and the reads then start in the
  // middle of the second block.
  struct Case {
    int32_t offset, whence, result;
    Bytes then;  // what the reads give after the seek
  } cases[] = {
      {10, 0, 10, ""}, {11, 0, STORE_BAD_ARGUMENT, ""}, {-1, 0, STORE_BAD_ARGUMENT, ""},
      {5, 0, 5, "fghij"}, {-3, 2, 7, "hij"}, {0, 2, 10, ""}, {1, 2, STORE_BAD_ARGUMENT, ""},
      {4, 0, 4, "efghij"}, {0, 3, STORE_BAD_ARGUMENT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "," << c.whence);
    EXPECT_EQ(c.result, Wst_CallFileSlot2(s, c.offset, c.whence));
    // A refused seek has nothing to read back; the next row sets its own position from the start
    // or the end.
    if (c.result < 0) continue;
    Bytes back;
    EXPECT_EQ(0, ReadStream(s, &back));
    EXPECT_EQ(c.then, back);
  }
  // Relative seeks count from the current block and position.
  EXPECT_EQ(2, Wst_CallFileSlot2(s, 2, 0));
  // 2 + 4 = 6 crosses from the first block into the second, to its position 2. A seek that used
  // only the position within the block would go wrong here.
  EXPECT_EQ(6, Wst_CallFileSlot2(s, 4, 1));
  Bytes back;
  EXPECT_EQ(0, ReadStream(s, &back));
  EXPECT_EQ("ghij", back);
  Wst_CallFileSlot4(s);
  Wst_ReleaseObject(s);

  // A stream opened with mode 1 can only be written: both the seek and the read are refused by the
  // mode, even though the arguments themselves are valid.
  ASSERT_EQ(0, Wst_CallFileSlot3(f, 1, &s));
  EXPECT_EQ(STORE_WRONG_MODE, Wst_CallFileSlot2(s, 0, 0));
  char c;
  EXPECT_EQ(STORE_WRONG_MODE, Wst_CallFileSlot1(s, &c, 1));
  Wst_CallFileSlot4(s);
  Wst_ReleaseObject(s);
  Wst_ReleaseObject(f);
}

// The chain that Wst_OpenFile builds shows in the device names it touches; outside a transaction
// a file that has no copy yet is written as copy 2, the current one.
TEST_F(StoreFile_, OpenFileChains) {
  // The index takes over the directory file it is given; the test only frees the index.
  ChecksumIndex* index = Wst_NewChecksumIndex(Wst_NewDirFile(dir_.c_str(), "wm"));
  ASSERT_NE(nullptr, index);
  // The kind is that of the outermost layer, so mirrored and blocked together show as mirrored.
  // Asking for checksums without an index gives the plain two-copy file. In the device name the
  // mirror letter, if there is one, comes first and then the copy digit: "x.dat" becomes
  // "wmxa2.dat".
  struct Case {
    int32_t flags;
    bool withIndex;
    int32_t kind;
    const char* device;
    bool blocked;
  } cases[] = {
      {0, false, STORE_FILE_TWOCOPY, "wmx2.dat", false},
      {STORE_OPEN_BLOCKED, false, STORE_FILE_BLOCKED, "wmx2.dat", true},
      {STORE_OPEN_CHECKSUMMED, false, STORE_FILE_TWOCOPY, "wmx2.dat", false},
      {STORE_OPEN_CHECKSUMMED, true, STORE_FILE_CHECKSUMMED, "wmx2.dat", false},
      {STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, false, STORE_FILE_MIRRORED, "wmxa2.dat", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    StoreOpenDesc desc = {.flags = c.flags, .name = "x.dat", .txn = nullptr, .index = c.withIndex ? index : nullptr,
                          .selector = 0};
    StoreFile* f = Wst_OpenFile(&store_, &desc);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(c.kind, f->kind);
    ASSERT_EQ(0, WriteThrough(f, "data"));
    bool exists = false;
    Bytes raw = ReadDiskFile(Path(c.device), &exists);
    EXPECT_TRUE(exists);
    EXPECT_EQ(c.blocked ? BlockedForm("data", STORE_BLOCK_SIZE) : Bytes("data"), raw);
    EXPECT_EQ(0, Wst_CallFileSlot5(f));
    // An empty folder shows that the remove reached every device file, including the second
    // mirror, whose name the table does not list.
    EXPECT_EQ(std::vector<std::string>{}, ListFolder(dir_));
    Wst_ReleaseObject(f);
  }
  // A failing allocation at any step leaves nothing behind (the leak checker sees the rest).
  StoreOpenDesc desc = {.flags = 7, .name = "x.dat", .txn = nullptr, .index = index, .selector = 1};
  // Each round makes a later allocation fail, so the open breaks off at a different step each
  // time.
  for (int32_t n = 1; n < 40; n++) {
    Mem_SetDebugFailAt(n, 0);
    StoreFile* f = Wst_OpenFile(&store_, &desc);
    Mem_SetDebugFailAt(0, 0);
    // The failure is switched off before this release. When the open failed, f is null, which the
    // release has to accept.
    Wst_ReleaseObject(f);
  }
  Wst_FreeChecksumIndex(index);
}

TEST_F(StoreFile_, ReadWholeFile) {
  struct Seen {
    Bytes bytes;
    intptr_t extra = 0;
    int32_t calls = 0;
  } seen;
  StoreReadRequest request = {
      .callback = [](WidgetStore*, void* context, intptr_t extra, const uint8_t* bytes, int32_t length) {
        Seen* s = static_cast<Seen*>(context);
        s->bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        s->extra = extra;
        s->calls++;
        // The callback's result becomes the result of Wst_ReadWholeFile; 7 is distinct from 0 and
        // from the error codes, so the check below can tell where it came from.
        return 7;
      },
      .desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "capi.uni", .txn = nullptr, .index = nullptr,
               .selector = 1},
      .context = &seen};
  EXPECT_EQ(STORE_ABSENT, Wst_ReadWholeFile(&store_, &request, 0));
  WriteDiskFile(Path("wmcapia1.uni"), "");
  // A file that exists but is empty counts as absent, and the callback is not called for it.
  EXPECT_EQ(STORE_ABSENT, Wst_ReadWholeFile(&store_, &request, 0));
  EXPECT_EQ(0, seen.calls);
  Bytes data = Pattern(STORE_BLOCK_SIZE + 5, 3);
  Harness()->Install(dir_);
  for (int32_t chunk : {1, 7, 0}) {
    Harness()->chunk = chunk;
    WriteDiskFile(Path("wmcapia1.uni"), BlockedForm(data, STORE_BLOCK_SIZE));
    WriteDiskFile(Path("wmcapib1.uni"), BlockedForm(data, STORE_BLOCK_SIZE));
    EXPECT_EQ(7, Wst_ReadWholeFile(&store_, &request, 42));
    EXPECT_EQ(data, seen.bytes);
    EXPECT_EQ(42, seen.extra);
  }
  Harness()->chunk = 0;
  // Both copies damaged: the read failure is a store input failure.
  Bytes bad = BlockedForm(data, STORE_BLOCK_SIZE);
  // Byte 10 lies in the first block, and both mirrors get the same damage, so neither can stand in
  // for the other.
  bad[10] ^= 1;
  WriteDiskFile(Path("wmcapia1.uni"), bad);
  WriteDiskFile(Path("wmcapib1.uni"), bad);
  EXPECT_EQ(-57, Wst_ReadWholeFile(&store_, &request, 0));
  // Both copies 1 and 2 of the file: the store cannot tell which is current.
  WriteDiskFile(Path("wmcapia2.uni"), bad);
  EXPECT_EQ(nullptr, Wst_OpenFile(&store_, &request.desc));
  // Wst_OpenFile returns only null, with no reason, and Wst_ReadWholeFile reports a null file as
  // STORE_NO_MEMORY whatever caused it.
  EXPECT_EQ(STORE_NO_MEMORY, Wst_ReadWholeFile(&store_, &request, 0));
}

// ---- Record files ----

TEST_F(StoreFile_, RecordFileTwoRecords) {
  StoreRecordList list = {};
  ASSERT_EQ(0, Wst_AppendRecord(&list, 0, "capi.uni", 8, 1));
  ASSERT_EQ(0, Wst_AppendRecord(&list, 0, "pref.uni", 8, 0));
  StoreFile* f = Dir("clcf.lck");
  ASSERT_EQ(0, Wst_WriteRecordFile(f, &list));
  // Each record is a tag byte, the number in four bytes with the highest first, the text and a
  // line end: 1 + 4 + 8 + 1 = 14 bytes. Two of them and "END!" make 32. The length is passed
  // explicitly because the bytes contain zeros.
  EXPECT_EQ(Bytes("F\0\0\0\1capi.uni\nF\0\0\0\0pref.uni\nEND!", 32), ReadDiskFile(Path("wmclcf.lck")));
  StoreRecordList back = {};
  Harness()->Install(dir_);
  for (int32_t chunk : {1, 7, 0}) {
    Harness()->chunk = chunk;
    ASSERT_EQ(0, Wst_ReadRecordFile(f, &back));
    ASSERT_EQ(2, back.count);
    EXPECT_STREQ("capi.uni", back.first->text);
    EXPECT_EQ(1u, back.first->number);
    EXPECT_EQ(0, back.first->tagI);
    EXPECT_STREQ("pref.uni", back.last->text);
    EXPECT_EQ(0u, back.last->number);
    // Freed in every pass, because the next read fills the same list.
    Wst_FreeRecordList(&back);
  }
  Wst_FreeRecordList(&list);
  Wst_ReleaseObject(f);
}

TEST_F(StoreFile_, RecordFileDamage) {
  // The trailer is checked before any record is taken, so a cut file gives an empty list. With a
  // good trailer, a bad line ends the reading with an error but leaves the earlier records in the
  // list. An "END!" line in the middle ends the reading with success, and what follows it is
  // ignored.
  struct Case {
    const char* what;
    Bytes raw;
    int32_t result;
    std::vector<std::string> records;
  } cases[] = {
      {"empty list", "END!", STORE_BAD_STATE, {}},
      {"trailer cut", Bytes("F\0\0\0\1a.uni\nEND", 14), STORE_BAD_STATE, {}},
      {"no trailer at all", Bytes("F\0\0\0\1a.uni\n", 11), STORE_BAD_STATE, {}},
      {"bad tag after a good line", Bytes("F\0\0\0\1a.uni\nX\0\0\0\1b.uni\nEND!", 26), STORE_BAD_STATE, {"F1a.uni"}},
      {"short line", Bytes("F\0\0\0\1a.uni\nF\0\n\nEND!", 19), STORE_BAD_STATE, {"F1a.uni"}},
      {"END! in mid-file", Bytes("F\0\0\0\1a.uni\nEND!\nF\0\0\0\0b.uni\nEND!", 31), 0, {"F1a.uni"}},
      {"I record, empty text", Bytes("I\0\0\0\2\nEND!", 10), 0, {"I2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteDiskFile(Path("wmj.lck"), c.raw);
    StoreFile* f = Dir("j.lck");
    StoreRecordList list = {};
    EXPECT_EQ(c.result, Wst_ReadRecordFile(f, &list));
    std::vector<std::string> got;
    for (StoreRecord* r = list.first; r != nullptr; r = r->next)
      got.push_back(std::string(r->tagI ? "I" : "F") + std::to_string(r->number) + r->text);
    EXPECT_EQ(c.records, got);
    // The list is freed after failures too, since it can hold the records that were read before
    // the bad line.
    Wst_FreeRecordList(&list);
    Wst_ReleaseObject(f);
  }
  StoreFile* absent = Dir("none.lck");
  StoreRecordList list = {};
  // A missing file has its own result, so a caller can tell it from a damaged one, which gives
  // STORE_BAD_STATE.
  EXPECT_EQ(STORE_ABSENT, Wst_ReadRecordFile(absent, &list));
  Wst_ReleaseObject(absent);
}

// A record whose text or number holds a line end cannot be told from two records: it is refused
// and the journal on disk stays as it was.
TEST_F(StoreFile_, RecordFileRefusesLineEnds) {
  // The number is stored as raw bytes, so 0x0A ends in a line end byte and 0x0A000000 starts with
  // one. Wst_AppendRecord accepts such records; only the writing refuses them.
  struct Case {
    const char* text;
    uint32_t number;
  } cases[] = {{"a\nb.uni", 1}, {"a.uni", 0x0A}, {"a.uni", 0x0A000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteDiskFile(Path("wmk.lck"), Bytes("F\0\0\0\1old.uni\nEND!", 17));
    StoreRecordList list = {};
    // A good record comes first, so the whole list has to be checked before the file is opened for
    // writing. A check made record by record while writing would already have replaced the old
    // content.
    ASSERT_EQ(0, Wst_AppendRecord(&list, 0, "ok.uni", 6, 1));
    ASSERT_EQ(0, Wst_AppendRecord(&list, 0, c.text, static_cast<int32_t>(strlen(c.text)), c.number));
    StoreFile* f = Dir("k.lck");
    EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_WriteRecordFile(f, &list));
    EXPECT_EQ(Bytes("F\0\0\0\1old.uni\nEND!", 17), ReadDiskFile(Path("wmk.lck")));
    Wst_FreeRecordList(&list);
    Wst_ReleaseObject(f);
  }
}

}  // namespace
