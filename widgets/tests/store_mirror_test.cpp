// Mirrored pairs, checksummed entry files and the checksum index.
#include <cstring>

#include "store_test_support.h"

namespace {

// Builds the file stacks under test over the fixture's folder, with "wm" as the prefix of the
// names on disk. The numbered slots follow the order of the operation tables in LaggingCopy: for a
// file 1 sets the name, 2 tests existence, 3 opens, 4 gives the size, 5 removes and 6 clones; for
// a stream 1 reads, 2 seeks, 3 writes and 4 closes.
class StoreMirror : public StoreFixture {
 protected:
  // A mirrored pair over blocked directory files (block size b), named.
  StoreFile* Mirrored(const char* name, int32_t b) {
    // The blocks lie beneath the mirror, so damage is found per block and per copy, and a single
    // bad block can be taken from the other copy. Tests release just the outermost file.
    StoreFile* f = Wst_NewMirroredFile(Wst_NewBlockedFile(Wst_NewDirFile(dir_.c_str(), "wm"), b));
    EXPECT_NE(nullptr, f);
    EXPECT_EQ(0, Wst_CallFileSlot1(f, name));
    return f;
  }
  // The index starts empty; nothing is read from disk until a test loads it. The caller frees it.
  ChecksumIndex* Index() {
    ChecksumIndex* index = Wst_OpenChecksumIndex(&store_, nullptr);
    EXPECT_NE(nullptr, index);
    return index;
  }
  // The checksum is kept in the index and not in the file, so the data on disk is the plain
  // content. The file refers to the index, and tests release it first.
  StoreFile* Summed(ChecksumIndex* index, const char* name) {
    StoreFile* f = Wst_NewChecksummedFile(Wst_NewDirFile(dir_.c_str(), "wm"), index);
    EXPECT_NE(nullptr, f);
    EXPECT_EQ(0, Wst_CallFileSlot1(f, name));
    return f;
  }
};

// The character goes before the last dot, so "a.b.c" with '2' gives "a.b2.c"; without a dot it
// goes at the end. An empty or null name is refused.
TEST(StoreSplitName, Table) {
  struct Case {
    const char* name;
    char c;
    const char* out;
    int32_t rc;
  } cases[] = {
      {"csum.uni", 'a', "csuma.uni", 0}, {"0012.wgt", 'a', "0012a.wgt", 0}, {"pref", 'a', "prefa", 0},
      {"capia.uni", '1', "capia1.uni", 0}, {"a.b.c", '2', "a.b2.c", 0}, {".x", 'b', "b.x", 0},
      {"", 'a', nullptr, STORE_BAD_ARGUMENT}, {nullptr, 'a', nullptr, STORE_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    // Starting from null lets the refused cases show that no string was handed out.
    char* out = nullptr;
    EXPECT_EQ(c.rc, Wst_SplitName(c.name, c.c, &out));
    if (c.out != nullptr) {
      EXPECT_STREQ(c.out, out);
    } else {
      EXPECT_EQ(nullptr, out);
    }
    Wst_Free(out);
  }
}

// Both copies are written alike; reads take the longer copy, fall back from a damaged block of "a"
// to "b" at the same position, and work from either copy alone.
TEST_F(StoreMirror, CopiesAndFallback) {
  // With blocks of 8 the 27 bytes of data make three full blocks and one of 3 bytes. Writing them
  // in pieces of 5 makes the writes cross block borders.
  const int32_t b = 8;
  Bytes data = Pattern(3 * b + 3, 5);
  StoreFile* f = Mirrored("m.dat", b);
  ASSERT_EQ(0, WriteThrough(f, data, 5));
  Bytes raw = BlockedForm(data, b);
  // The name "m.dat" is split into "ma.dat" and "mb.dat", and the folder prefix "wm" goes in
  // front.
  EXPECT_EQ(raw, ReadDiskFile(Path("wmma.dat")));
  EXPECT_EQ(raw, ReadDiskFile(Path("wmmb.dat")));
  EXPECT_EQ(1, Wst_CallFileSlot2(f));

  // A full block takes b + 2 = 10 bytes on disk, so the second one covers bytes 10 to 19 and the
  // flipped bit is in byte 13. The file length stays the same, so size alone cannot tell the
  // copies apart.
  Bytes badBlock = raw;
  badBlock[(b + 2) + 3] ^= 0x40;  // second block of "a"
  // When both copies are damaged in the second block, the first 8 bytes are still delivered before
  // the read fails, so expected holds that prefix together with an error result.
  struct Case {
    const char* what;
    Bytes a, b;   // "<none>" for an absent copy
    Bytes expected;
    int32_t result;
  } cases[] = {
      {"both whole", raw, raw, data, 0},
      {"a damaged, same size", badBlock, raw, data, 0},
      {"b damaged, same size", raw, badBlock, data, 0},
      {"a shorter", raw.substr(0, b + 2), raw, data, 0},
      {"b shorter", raw, raw.substr(0, 5), data, 0},
      {"b absent", raw, "<none>", data, 0},
      {"a absent", "<none>", raw, data, 0},
      {"both damaged", badBlock, badBlock, data.substr(0, b), STORE_READ_FAILED},
      {"both absent", "<none>", "<none>", "", STORE_ABSENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, content] : {std::pair{"wmma.dat", c.a}, std::pair{"wmmb.dat", c.b}}) {
      if (content == "<none>") {
        std::remove(Path(name).c_str());
      } else {
        WriteDiskFile(Path(name), content);
      }
    }
    // Reading byte by byte and reading with one request larger than the file must give the same
    // bytes and the same result.
    for (int32_t piece : {1, 100}) {
      Bytes back;
      EXPECT_EQ(c.result, ReadThrough(f, &back, piece));
      EXPECT_EQ(c.expected, back);
    }
  }
  // The last case removed both copies, so they are written again before the seek is tried.
  WriteDiskFile(Path("wmma.dat"), raw);
  WriteDiskFile(Path("wmmb.dat"), raw);
  // A damaged "a" block met by a seek goes on from "b".
  WriteDiskFile(Path("wmma.dat"), badBlock);
  StoreStream* s = nullptr;
  ASSERT_EQ(0, Wst_CallFileSlot3(f, 0, &s));
  // Position 10 counts data bytes, not raw ones: it lies in the second block, which covers data
  // bytes 8 to 15 and is the damaged one in "a".
  EXPECT_EQ(b + 2, Wst_CallFileSlot2(s, b + 2, 0));
  Bytes rest;
  EXPECT_EQ(0, ReadStream(s, &rest));
  EXPECT_EQ(data.substr(b + 2), rest);
  // The stream was opened with mode 0, for reading, so a write is refused.
  EXPECT_EQ(STORE_WRONG_MODE, Wst_CallFileSlot3(s, "x", 1));
  Wst_CallFileSlot4(s);
  Wst_ReleaseObject(s);
  EXPECT_EQ(0, Wst_CallFileSlot5(f));
  EXPECT_EQ(STORE_ABSENT, Wst_CallFileSlot5(f));
  // A mirrored file cannot itself be cloned.
  EXPECT_EQ(nullptr, Wst_CallFileSlot6(f, 0));
  Wst_ReleaseObject(f);
}

// A copy that falls behind is given the rest; when it then takes nothing, the write fails instead of
// being retried forever.
TEST_F(StoreMirror, LaggingCopy) {
  // These are static because the operations below are lambdas without captures, as function
  // pointers require, and such lambdas can still reach static locals.
  static int32_t takes[2];     // bytes the next write of each copy takes; -1 as asked
  static int32_t writes[2];
  static Bytes written[2];
  // A fake stream that records what it is given. Its kind says which copy it belongs to, 0 for "a"
  // and 1 for "b", and picks the counters and the buffer.
  static const StoreStreamOps ops = {
      .release = [](StoreStream*) {},
      .read = [](StoreStream*, void*, int32_t) { return 0; },
      .seek = [](StoreStream*, int32_t, int32_t) { return 0; },
      .write = [](StoreStream* s, const void* buffer, int32_t count) {
        int32_t i = s->kind;
        writes[i]++;
        // A negative setting or one above count takes the whole request. With takes at 2, six
        // bytes need three writes.
        int32_t n = takes[i] < 0 || takes[i] > count ? count : takes[i];
        written[i].append(static_cast<const char*>(buffer), static_cast<size_t>(n));
        return n;
      },
      .close = [](StoreStream*) { return 0; },
  };
  // The kind passes from the file to the streams it opens. The clone has kind 1, which is how the
  // mirror's second copy is told from the first.
  static const StoreFileOps fileOps = {
      .release = [](StoreFile*) {},
      .setName = [](StoreFile*, const char*) { return 0; },
      .exists = [](StoreFile*) { return 0; },
      .open = [](StoreFile* f, int32_t mode, StoreStream** out) {
        StoreStream* s = static_cast<StoreStream*>(Wst_AllocZeroed(sizeof(StoreStream)));
        *s = {.ops = &ops, .kind = f->kind, .mode = mode};
        *out = s;
        return 0;
      },
      .size = [](StoreFile*) { return STORE_ABSENT; },
      .remove = [](StoreFile*) { return 0; },
      .clone = [](StoreFile*, intptr_t) {
        StoreFile* f = static_cast<StoreFile*>(Wst_AllocZeroed(sizeof(StoreFile)));
        *f = {.ops = &fileOps, .kind = 1};
        return f;
      },
  };
  StoreFile* inner = static_cast<StoreFile*>(Wst_AllocZeroed(sizeof(StoreFile)));
  *inner = {.ops = &fileOps, .kind = 0};
  StoreFile* pair = Wst_NewMirroredFile(inner);
  ASSERT_NE(nullptr, pair);
  // The result is 6 when both copies hold the six bytes. If one takes nothing the write fails,
  // although the other copy has received everything.
  struct Case {
    int32_t takeA, takeB;
    int32_t result;
    const char* a;
    const char* b;
  } cases[] = {
      {-1, -1, 6, "abcdef", "abcdef"},
      {2, -1, 6, "abcdef", "abcdef"},  // "a" takes 2 at a time until it has caught up
      {-1, 3, 6, "abcdef", "abcdef"},
      {0, -1, STORE_WRITE_FAILED, "", "abcdef"},
      {-1, 0, STORE_WRITE_FAILED, "abcdef", ""},
  };
  for (const Case& c : cases) {
    StoreStream* s = nullptr;
    ASSERT_EQ(0, Wst_CallFileSlot3(pair, 1, &s));
    // The counters and buffers are shared by the cases, so they are cleared for each one.
    writes[0] = writes[1] = 0;
    written[0].clear();
    written[1].clear();
    takes[0] = c.takeA;
    takes[1] = c.takeB;
    EXPECT_EQ(c.result, Wst_CallFileSlot3(s, "abcdef", 6));
    EXPECT_EQ(c.a, written[0]);
    EXPECT_EQ(c.b, written[1]);
    // The longest good case is "a" taking 2 bytes at a time: three writes there and one for "b"
    // make 4. A retry loop on a copy that takes nothing would go past this.
    EXPECT_LE(writes[0] + writes[1], 4);
    Wst_CallFileSlot4(s);
    Wst_ReleaseObject(s);
  }
  Wst_ReleaseObject(pair);
}

TEST_F(StoreMirror, ChecksummedHello) {
  ChecksumIndex* index = Index();
  StoreFile* f = Summed(index, "0001.wgt");
  StoreStream* s = nullptr;
  // Here the file itself is missing. Further down the file exists but its index entry does not,
  // which gives STORE_OPEN_FAILED instead.
  EXPECT_EQ(STORE_ABSENT, Wst_CallFileSlot3(f, 0, &s));
  ASSERT_EQ(0, Wst_CallFileSlot3(f, 1, &s));
  // Both start with values the call must change, so the 0 and the 1 checked below come from the
  // entry that opening for writing has made.
  uint32_t crc = 1;
  int32_t writing = 0;
  EXPECT_EQ(0, Wst_GetChecksum(index, "0001.wgt", &crc, &writing));
  EXPECT_EQ(0u, crc);
  EXPECT_EQ(1, writing);
  // The index cannot be saved while an entry is still marked as being written, as its checksum is
  // not final yet.
  EXPECT_EQ(STORE_BAD_STATE, Drive([&] { return Wst_SaveChecksumIndex(index); }));
  EXPECT_EQ(5, Wst_CallFileSlot3(s, "hello", 5));
  EXPECT_EQ(STORE_WRONG_MODE, Wst_CallFileSlot2(s, 0, 0));
  // Closing stores the finished checksum and clears the writing mark, after which the index can be
  // saved.
  EXPECT_EQ(0, Wst_CallFileSlot4(s));
  Wst_ReleaseObject(s);
  EXPECT_EQ(0, Wst_GetChecksum(index, "0001.wgt", &crc, &writing));
  // The update function returns the running value, so the final inversion is done here.
  EXPECT_EQ(~Wst_Crc32Update(WST_CRC32_INIT, reinterpret_cast<const uint8_t*>("hello"), 5), crc);
  EXPECT_EQ(0x1931653Du, crc);  // CRC-32/BZIP2("hello"), computed apart
  EXPECT_EQ(0, writing);
  EXPECT_EQ(0, Drive([&] { return Wst_SaveChecksumIndex(index); }));

  Bytes back;
  EXPECT_EQ(0, ReadThrough(f, &back, 2));
  EXPECT_EQ("hello", back);
  // Written past the index, which still has the checksum of "hello". The length is unchanged, so
  // nothing but the checksum reveals the difference.
  WriteDiskFile(Path("wm0001.wgt"), "hellp");
  ASSERT_EQ(0, Wst_CallFileSlot3(f, 0, &s));
  char buffer[8];
  // The checksum covers the whole file, so the first four bytes are handed out before the mismatch
  // shows. A reader must go on to the end before relying on what it got.
  EXPECT_EQ(2, Wst_CallFileSlot1(s, buffer, 2));
  EXPECT_EQ(2, Wst_CallFileSlot1(s, buffer, 2));
  EXPECT_EQ(STORE_READ_FAILED, Wst_CallFileSlot1(s, buffer, 2));  // the read that reaches the end
  Wst_CallFileSlot4(s);
  Wst_ReleaseObject(s);
  // A name missing from the index cannot be opened for reading.
  EXPECT_EQ(0, Wst_DropChecksum(index, "0001.wgt"));
  EXPECT_EQ(STORE_ABSENT, Wst_DropChecksum(index, "0001.wgt"));
  EXPECT_EQ(STORE_OPEN_FAILED, Wst_CallFileSlot3(f, 0, &s));
  // Removing drops the entry; removing again gives -5.
  EXPECT_EQ(0, Wst_SetChecksum(index, "0001.wgt", 1, 0));
  EXPECT_EQ(0, Wst_CallFileSlot5(f));
  EXPECT_EQ(STORE_ABSENT, Wst_GetChecksum(index, "0001.wgt", nullptr, nullptr));
  EXPECT_EQ(STORE_ABSENT, Wst_CallFileSlot5(f));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_SetChecksum(index, "", 1, 0));
  EXPECT_EQ(nullptr, Wst_NewChecksummedFile(nullptr, index));
  Wst_ReleaseObject(f);
  Wst_FreeChecksumIndex(index);
}

// Saving and loading the index, whatever the port moves per call; a missing and damaged "csum.uni".
TEST_F(StoreMirror, IndexSaveAndLoad) {
  // The harness is needed for its chunk setting, which limits how much a file call moves.
  Harness()->Install(dir_);
  ChecksumIndex* index = Index();
  EXPECT_EQ(STORE_ABSENT, Drive([&] { return Wst_LoadChecksumIndex(index); }));
  EXPECT_EQ(0, index->count);
  // Enough entries that the file is longer than one block.
  for (int32_t i = 0; i < 9000; i++) {
    char name[16];
    snprintf(name, sizeof name, "%04d.wgt", i);
    // An entry is a 4-byte length, 8 bytes of name and a 4-byte checksum, so 9000 of them make
    // 144000 bytes. The multiplier gives entries different checksums, so a mix-up would be
    // noticed.
    ASSERT_EQ(0, Wst_SetChecksum(index, name, static_cast<uint32_t>(i) * 7919u, 0));
  }
  int32_t calls[3] = {};
  // The limit goes from 1 to 7 to 0, which means no limit. The content loaded must be the same
  // each time, while the number of load steps falls.
  for (int32_t k = 0; k < 3; k++) {
    Harness()->chunk = (int32_t[]){1, 7, 0}[k];
    ASSERT_EQ(0, Drive([&] { return Wst_SaveChecksumIndex(index); }));
    // Loading into a fresh index ensures that the entries come from the file and not from memory.
    ChecksumIndex* loaded = Index();
    ASSERT_EQ(0, Drive([&] { return Wst_LoadChecksumIndex(loaded); }, &calls[k]));
    ASSERT_EQ(9000, loaded->count);
    uint32_t crc = 0;
    EXPECT_EQ(0, Wst_GetChecksum(loaded, "8999.wgt", &crc, nullptr));
    EXPECT_EQ(8999u * 7919u, crc);
    // Entries keep the order in which they were added.
    EXPECT_STREQ("0000.wgt", loaded->first->name);
    Wst_FreeChecksumIndex(loaded);
  }
  EXPECT_GT(calls[0], calls[1]);
  EXPECT_GT(calls[1], calls[2]);
  Harness()->chunk = 0;
  Wst_FreeChecksumIndex(index);

  // Damage: an entry that runs past the end, stray bytes; earlier entries stay.
  auto entry = [](const char* name, uint32_t crc) {
    // Builds one entry as it is stored: big-endian name length, the name without terminator,
    // big-endian checksum.
    uint8_t b[64];
    int32_t at = 0;
    Wst_PutBe32(b, &at, static_cast<uint32_t>(strlen(name)));
    Wst_PutBytes(b, &at, name, static_cast<int32_t>(strlen(name)));
    Wst_PutBe32(b, &at, crc);
    return Bytes(reinterpret_cast<char*>(b), static_cast<size_t>(at));
  };
  // Explicit lengths are given where the bytes contain zeros or a broken count. In "past the end"
  // the length says 32 but 3 bytes follow; in "checksum cut" 14 of the 16 bytes remain, so even
  // the first entry is not taken over.
  struct Case {
    const char* what;
    Bytes data;
    int32_t result;
    int32_t entries;
  } cases[] = {
      {"empty", "", 0, 0},
      {"two", entry("0001.wgt", 1) + entry("0001.wdf", 2), 0, 2},
      {"stray bytes", entry("0001.wgt", 1) + "ab", STORE_READ_FAILED, 1},
      {"past the end", entry("0001.wgt", 1) + Bytes("\0\0\0\x20xyz", 7), STORE_READ_FAILED, 1},
      {"checksum cut", entry("0001.wgt", 1).substr(0, 14), STORE_READ_FAILED, 0},
      {"huge length", Bytes("\xff\xff\xff\xf0xyzw", 8), STORE_READ_FAILED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both mirrored copies get the same content, so neither can make up for the other. The blocks
    // are well formed, which leaves the fault to be found while the entries are parsed.
    WriteDiskFile(Path("wmcsuma2.uni"), BlockedForm(c.data, STORE_BLOCK_SIZE));
    WriteDiskFile(Path("wmcsumb2.uni"), BlockedForm(c.data, STORE_BLOCK_SIZE));
    ChecksumIndex* loaded = Index();
    EXPECT_EQ(c.result, Drive([&] { return Wst_LoadChecksumIndex(loaded); }));
    EXPECT_EQ(c.entries, loaded->count);
    Wst_FreeChecksumIndex(loaded);
  }
}

// A load and a save exclude each other; freeing mid-transfer closes the stream.
TEST_F(StoreMirror, IndexTransferStates) {
  ChecksumIndex* index = Index();
  ASSERT_EQ(0, Wst_SetChecksum(index, "0001.wgt", 5, 0));
  // One step starts the save and leaves it running, so the load is refused; driving the save to
  // its end makes the index free again.
  EXPECT_EQ(STORE_AGAIN, Wst_SaveChecksumIndex(index));
  EXPECT_EQ(STORE_BAD_STATE, Wst_LoadChecksumIndex(index));
  EXPECT_EQ(0, Drive([&] { return Wst_SaveChecksumIndex(index); }));
  EXPECT_EQ(STORE_AGAIN, Wst_LoadChecksumIndex(index));
  EXPECT_EQ(STORE_BAD_STATE, Wst_SaveChecksumIndex(index));
  // The load begun above is still unfinished, so this frees an index with an open stream.
  Wst_FreeChecksumIndex(index);
}

}  // namespace
