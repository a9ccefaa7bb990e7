// Reference files written byte for byte and read back, and an independent decoder (Python's struct
// and binascii) that agrees with the code on them and on files the tests write.
#include <cstdio>
#include <cstring>

#include "foundation/text/str_handle.h"
#include "store_test_support.h"
#include "widgets/store_record_file.h"
#include "widgets/widget_index.h"
#include "widgets/widget_record.h"

namespace {

// Compares what the code writes with stored reference files and reads those same files back, so
// that writer and reader cannot drift together unnoticed. The writing tests run an update in the
// fixture's folder, compare the result byte for byte, put the reference files in its place and
// read them through the code. The last two tests run a Python decoder over a folder and compare
// its text, once with fixed lines and once with lines built from what the code reads. A change of
// format therefore touches the reference files, the decoder and the expected text together.
const std::string kData = TOBREL_TEST_DATA "/";
// Both macros have to be string literals supplied by the build, since they are joined to the text
// behind them at compile time.
const std::string kDecoder = TOBREL_SOURCE_DIR "/widgets/tests/store_decode.py";

class StoreGolden : public StoreFixture {
 protected:
  // A missing reference file fails on its own, before the comparison, because two files that are
  // both missing could otherwise look equal. The ASSERT leaves only this function; the calling
  // test goes on.
  void ExpectSameAsGolden(const std::vector<std::string>& names) {
    for (const auto& n : names) {
      bool exists = false;
      Bytes golden = ReadDiskFile(kData + n, &exists);
      ASSERT_TRUE(exists) << n;
      EXPECT_EQ(golden, ReadDiskFile(Path(n))) << n;
    }
  }
  // Overwrites the test's files with the reference ones. The tests call ExpectSameAsGolden first,
  // and that is where a missing reference file is reported.
  void CopyGolden(const std::vector<std::string>& names) {
    for (const auto& n : names) WriteDiskFile(Path(n), ReadDiskFile(kData + n));
  }
  // Needs python3 where programs are looked up. The EXPECT lets the text be returned even when the
  // program fails, so the comparison that follows also shows what it printed.
  std::string Describe(const std::string& folder) {
    bool ok = false;
    std::string out = RunProgram({"python3", kDecoder, "describe", folder}, &ok);
    EXPECT_TRUE(ok);
    return out;
  }
};

// The names are "wm", the base name, a mirror letter a or b, the copy digit and the extension, so
// "ctre.uni" gives "wmctrea1.uni". The digit is 1 because the files are first written inside a
// transaction; the packages below have no mirror letter.
const std::vector<std::string> kTreeFiles = {"wmctrea1.uni", "wmctreb1.uni", "wmcnama1.uni", "wmcnamb1.uni"};
const std::vector<std::string> kSumFiles = {"wmcsuma1.uni", "wmcsumb1.uni", "wm00011.wgt", "wm00011.wdf"};

TEST_F(StoreGolden, Tree) {
  // The root has to exist before a child can be added to it. The loop stops at the first error,
  // and the callback hands that error to Wst_RunTransaction.
  StoreTxnRequest request = {.callback = [](WidgetStore* store, void*) {
                               int32_t rc = Wst_CreateRootNode(store->tree);
                               for (int32_t i = 0; i < 3 && rc == 0; i++) {
                                 WidgetNode* node = nullptr;
                                 rc = Wst_AddWidgetNode(Wst_GetRootNode(store), 3, nullptr, &node);
                               }
                               return rc;
                             },
                             .context = nullptr};
  ASSERT_EQ(0, Wst_RunTransaction(&store_, &request));
  // Counting the files catches what the comparison by name cannot: a lock file, a second copy or
  // anything else left behind by the update.
  EXPECT_EQ(kTreeFiles.size(), ListFolder(dir_).size());
  ExpectSameAsGolden(kTreeFiles);
  for (const auto& n : ListFolder(dir_)) std::remove(Path(n).c_str());
  CopyGolden(kTreeFiles);
  // A new store record holds no tree, so the nodes checked below can only come from the reference
  // files.
  NewStoreRecord();
  ASSERT_EQ(0, LoadTree());
  WidgetNode* root = Wst_GetRootNode(&store_);
  ASSERT_NE(nullptr, root);
  ASSERT_EQ(3, root->childCount);
  for (int32_t i = 0; i < 3; i++) {
    // The ids were given out from 1 in the order of adding, and loading must keep both the ids and
    // that order.
    EXPECT_EQ(i + 1, root->children[i]->id);
    EXPECT_EQ(3u, root->children[i]->value);
  }
}

TEST_F(StoreGolden, Journal) {
  StoreRecordList list = {};
  ASSERT_EQ(0, Wst_AppendRecord(&list, 0, "capi.uni", 8, 1));
  ASSERT_EQ(0, Wst_AppendRecord(&list, 0, "pref.uni", 8, 0));
  StoreFile* f = Wst_NewDirFile(dir_.c_str(), "wm");
  ASSERT_EQ(0, Wst_CallFileSlot1(f, "clcf.lck"));
  ASSERT_EQ(0, Wst_WriteRecordFile(f, &list));
  Wst_FreeRecordList(&list);
  ExpectSameAsGolden({"wmclcf.lck"});
  // The file object holds only the name, so it can read the reference content put under that name
  // without being made again.
  CopyGolden({"wmclcf.lck"});
  // The list was freed above and is used again here, so its two records come from the file and not
  // from the appends.
  ASSERT_EQ(0, Wst_ReadRecordFile(f, &list));
  ASSERT_EQ(2, list.count);
  EXPECT_STREQ("capi.uni", list.first->text);
  EXPECT_EQ(1u, list.first->number);
  EXPECT_STREQ("pref.uni", list.last->text);
  EXPECT_EQ(0u, list.last->number);
  Wst_FreeRecordList(&list);
  Wst_ReleaseObject(f);
}

// "csum.uni" with 0001.wgt ("hello") and 0001.wdf ("123456789"), written in one update.
TEST_F(StoreGolden, ChecksumIndex) {
  StoreFile* forward = nullptr;
  StoreFile* backward = nullptr;
  // This test runs the steps of an update by hand instead of through Wst_RunTransaction. The two
  // lock files belong to the test and are released only after the transaction has been freed.
  StoreTxn* txn = Wst_OpenLockPair(&store_, &forward, &backward);
  ChecksumIndex* index = Wst_OpenChecksumIndex(&store_, txn);
  // Both packages are opened within the transaction before Wst_PrepareTxn and written after it.
  // The later updates in this file that open files of their own keep the same order.
  StoreOpenDesc desc = {.flags = STORE_OPEN_CHECKSUMMED, .name = "0001.wgt", .txn = txn, .index = index, .selector = 0};
  StoreFile* wgt = Wst_OpenFile(&store_, &desc);
  desc.name = "0001.wdf";
  StoreFile* wdf = Wst_OpenFile(&store_, &desc);
  ASSERT_NE(nullptr, wgt);
  ASSERT_NE(nullptr, wdf);
  ASSERT_EQ(0, Wst_PrepareTxn(txn));
  ASSERT_EQ(0, WriteThrough(wgt, "hello"));
  ASSERT_EQ(0, WriteThrough(wdf, "123456789"));
  // The index is saved after both packages, because writing them is what puts their checksums into
  // it; saved earlier, it would miss them. The commit then covers all the files together.
  ASSERT_EQ(0, Drive([&] { return Wst_SaveChecksumIndex(index); }));
  ASSERT_EQ(0, Wst_CommitTxn(txn));
  Wst_FreeTxn(txn);
  for (StoreFile* f : {wgt, wdf, forward, backward}) Wst_ReleaseObject(f);
  Wst_FreeChecksumIndex(index);
  // Four files: the index as two mirrors, and each package once.
  EXPECT_EQ(kSumFiles.size(), ListFolder(dir_).size());
  ExpectSameAsGolden(kSumFiles);

  for (const auto& n : ListFolder(dir_)) std::remove(Path(n).c_str());
  CopyGolden(kSumFiles);
  // Without a transaction the index is opened just for reading the current copy.
  index = Wst_OpenChecksumIndex(&store_, nullptr);
  ASSERT_EQ(0, Drive([&] { return Wst_LoadChecksumIndex(index); }));
  ASSERT_EQ(2, index->count);
  EXPECT_STREQ("0001.wgt", index->first->name);
  // The same value as the known check value of "123456789", so the stored checksum is the finished
  // one, with the final complement applied.
  EXPECT_EQ(0xFC891918u, index->last->checksum);
  Bytes back;
  desc = {.flags = STORE_OPEN_CHECKSUMMED, .name = "0001.wgt", .txn = nullptr, .index = index, .selector = 0};
  StoreFile* f = Wst_OpenFile(&store_, &desc);
  EXPECT_EQ(0, ReadThrough(f, &back));
  EXPECT_EQ("hello", back);
  Wst_ReleaseObject(f);
  Wst_FreeChecksumIndex(index);
}

// A widget's ".mad" (domain 2, state 0x10203, a descriptor address, signed, charset 106), written
// mirrored and blocked in one update and read back from the reference copies.
TEST_F(StoreGolden, WidgetMad) {
  const std::vector<std::string> files = {"wm0001a1.mad", "wm0001b1.mad"};
  // This leaves the tree's own files in the folder as well, so the files are compared by name here
  // and not counted.
  ASSERT_EQ(0, CreateRoot());  // an update runs over a loaded tree
  // Carries data into the callback, which captures nothing and gets only a context pointer, and
  // brings the file out again. The file has to stay open until Wst_RunTransaction has returned, so
  // the test releases it and not the callback.
  struct Job {
    WidgetRecord record = {};
    StoreFile* file = nullptr;
  } job;
  job.record.signerDomain = 2;
  // Four different byte values, 0, 1, 2 and 3, so that a wrong byte order shows in the file. In
  // the decoder's decimal output this is 66051.
  job.record.stateWord = 0x10203;
  // The test owns this atom and releases it after the update. The record read back holds a
  // reference of its own, which is released separately at the end.
  job.record.descriptorUrl = Atom_InternCStr("http://example.test/w.wdf");
  job.record.signedFlag = 1;
  job.record.packageCharset = 106;
  StoreTxnRequest request = {.callback = [](WidgetStore* store, void* c) {
                               Job* j = static_cast<Job*>(c);
                               StoreOpenDesc d = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "0001.mad",
                                                  .txn = store->transaction, .index = nullptr, .selector = 0};
                               j->file = Wst_OpenFile(store, &d);
                               // The size is asked for first and the buffer made to fit, because
                               // Wst_WriteMad writes into memory of a fixed length and does not
                               // enlarge it.
                               Bytes bytes(static_cast<size_t>(Wst_MadSize(&j->record)), '\0');
                               int32_t offset = 0;
                               // A failed open becomes -6, which skips the remaining steps and
                               // reaches the caller as the result of the callback.
                               int32_t rc = j->file ? Wst_PrepareTxn(store->transaction) : -6;
                               if (rc == 0)
                                 rc = Wst_WriteMad(&j->record, reinterpret_cast<uint8_t*>(bytes.data()),
                                                   static_cast<int32_t>(bytes.size()), &offset);
                               if (rc == 0) rc = WriteThrough(j->file, bytes);
                               return rc;
                             },
                             .context = &job};
  ASSERT_EQ(0, Wst_RunTransaction(&store_, &request));
  Wst_ReleaseObject(job.file);
  Atom_Release(job.record.descriptorUrl);
  ExpectSameAsGolden(files);

  // Clears the whole folder, including the tree's files; the read that follows needs only the two
  // mirrors.
  for (const auto& n : ListFolder(dir_)) std::remove(Path(n).c_str());
  CopyGolden(files);
  StoreOpenDesc d = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "0001.mad", .txn = nullptr,
                     .index = nullptr, .selector = 0};
  StoreFile* f = Wst_OpenFile(&store_, &d);
  Bytes bytes;
  ASSERT_EQ(0, ReadThrough(f, &bytes));
  Wst_ReleaseObject(f);
  WidgetRecord back = {};
  // Both fields start at -1, a value the file does not hold, so that the 1 and 106 checked below
  // must have been read and were not simply left over.
  back.packageCharset = -1;
  back.signedFlag = -1;
  ASSERT_EQ(0, Wst_ReadMad(&back, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())));
  EXPECT_EQ(2, back.signerDomain);
  EXPECT_EQ(0x10203, back.stateWord);
  EXPECT_TRUE(Atom_EqualsBytes(back.descriptorUrl, "http://example.test/w.wdf", 25));
  // The package address was never set, so it must come back as null and not as an empty atom. The
  // decoder shows it as "-".
  EXPECT_EQ(nullptr, back.packageUrl);
  EXPECT_EQ(1, back.signedFlag);
  EXPECT_EQ(106, back.packageCharset);
  Atom_Release(back.descriptorUrl);
}

// The widget index of two widgets, written mirrored and blocked in one update and read back from
// the reference copies.
TEST_F(StoreGolden, WidgetIndex) {
  // Only the mirrored index is compared; the tree files written by CreateRoot are in the folder
  // too.
  const std::vector<std::string> files = {"wmcapia1.uni", "wmcapib1.uni"};
  ASSERT_EQ(0, CreateRoot());
  struct Job {
    WidgetIndex index = {};
    StoreFile* file = nullptr;
  } job;
  // One more than the highest serial used by the two entries below, which have 1 and 2.
  job.index.nextSerial = 3;
  ASSERT_NE(nullptr, Wst_AddIndexEntry(&job.index, 1, 1, "Clock", 5, "http://example.test/clock", 25, "1.0", 3));
  ASSERT_NE(nullptr, Wst_AddIndexEntry(&job.index, 2, 2, "Notes", 5, "urn:notes", 9, "2.10.3", 6));
  StoreTxnRequest request = {.callback = [](WidgetStore* store, void* c) {
                               Job* j = static_cast<Job*>(c);
                               StoreOpenDesc d = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "capi.uni",
                                                  .txn = store->transaction, .index = nullptr, .selector = 1};
                               j->file = Wst_OpenFile(store, &d);
                               Bytes bytes(static_cast<size_t>(Wst_WidgetIndexSize(&j->index)), '\0');
                               int32_t offset = 0;
                               int32_t rc = j->file ? Wst_PrepareTxn(store->transaction) : -6;
                               if (rc == 0)
                                 rc = Wst_WriteWidgetIndex(&j->index, reinterpret_cast<uint8_t*>(bytes.data()),
                                                           static_cast<int32_t>(bytes.size()), &offset);
                               if (rc == 0) rc = WriteThrough(j->file, bytes);
                               return rc;
                             },
                             .context = &job};
  ASSERT_EQ(0, Wst_RunTransaction(&store_, &request));
  Wst_ReleaseObject(job.file);
  // The entries belong to the test's index, not to the store, and are no longer needed once the
  // file has been written.
  Wst_ClearWidgetIndex(&job.index);
  ExpectSameAsGolden(files);

  for (const auto& n : ListFolder(dir_)) std::remove(Path(n).c_str());
  CopyGolden(files);
  StoreOpenDesc d = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "capi.uni", .txn = nullptr,
                     .index = nullptr, .selector = 1};
  StoreFile* f = Wst_OpenFile(&store_, &d);
  Bytes bytes;
  ASSERT_EQ(0, ReadThrough(f, &bytes));
  Wst_ReleaseObject(f);
  WidgetIndex back = {};
  ASSERT_EQ(0, Wst_ParseWidgetIndex(&back, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())));
  EXPECT_EQ(3, back.nextSerial);
  ASSERT_EQ(2, back.count);
  // The last entry is the second one added, so this also checks that the order survives writing
  // and parsing.
  EXPECT_TRUE(Str_HandleEqualsCStr(back.last->idText, "urn:notes"));
  Wst_ClearWidgetIndex(&back);
}

// Lists every reference file in order of name, so a new file in that folder needs its lines here
// as well. The first line of each gives the device name, the base name, the mirror letter or "-"
// and the copy digit. The two mirrors of a file must show the same content.
TEST_F(StoreGolden, DecoderOnGoldenFiles) {
  EXPECT_EQ(
      "wm00011.wdf 0001.wdf - 1 bytes=9 crc=fc891918\n"
      "wm00011.wgt 0001.wgt - 1 bytes=5 crc=1931653d\n"
      "wm0001a1.mad 0001.mad a 1 blocks=1\n"
      "  domain 2\n  state 66051\n  descriptor \"http://example.test/w.wdf\"\n  package -\n"
      "  signed 1\n  extra -\n  charset 106\n"
      "wm0001b1.mad 0001.mad b 1 blocks=1\n"
      "  domain 2\n  state 66051\n  descriptor \"http://example.test/w.wdf\"\n  package -\n"
      "  signed 1\n  extra -\n  charset 106\n"
      "wmcapia1.uni capi.uni a 1 blocks=1\n"
      "  data bytes=97 crc=1b6e01af\n"
      "  serial next 3\n"
      "  widget 1 serial 1 \"Clock\" \"http://example.test/clock\" \"1.0\"\n"
      "  widget 2 serial 2 \"Notes\" \"urn:notes\" \"2.10.3\"\n"
      "wmcapib1.uni capi.uni b 1 blocks=1\n"
      "  data bytes=97 crc=1b6e01af\n"
      "  serial next 3\n"
      "  widget 1 serial 1 \"Clock\" \"http://example.test/clock\" \"1.0\"\n"
      "  widget 2 serial 2 \"Notes\" \"urn:notes\" \"2.10.3\"\n"
      "wmclcf.lck clcf.lck journal\n"
      "  record F 1 capi.uni\n"
      "  record F 0 pref.uni\n"
      "wmcnama1.uni cnam.uni a 1 blocks=1\n"
      "  folder -1 \"\"\n"
      "wmcnamb1.uni cnam.uni b 1 blocks=1\n"
      "  folder -1 \"\"\n"
      "wmcsuma1.uni csum.uni a 1 blocks=1\n"
      "  entry 0001.wgt 1931653d\n"
      "  entry 0001.wdf fc891918\n"
      "wmcsumb1.uni csum.uni b 1 blocks=1\n"
      "  entry 0001.wgt 1931653d\n"
      "  entry 0001.wdf fc891918\n"
      "wmctrea1.uni ctre.uni a 1 blocks=1\n"
      "  node -1 1 0 0\n"
      "  node 1 2 3 -1\n"
      "  node 2 2 3 -1\n"
      "  node 3 2 3 -1\n"
      "wmctreb1.uni ctre.uni b 1 blocks=1\n"
      "  node -1 1 0 0\n"
      "  node 1 2 3 -1\n"
      "  node 2 2 3 -1\n"
      "  node 3 2 3 -1\n",
      Describe(kData));
}

// The decoder and the code agree on a store that the code wrote over several updates: the tree,
// the index, a package and a mirrored file of more than one block, and on a damaged block.
TEST_F(StoreGolden, DecoderOnWrittenStore) {
  ASSERT_EQ(0, CreateRoot());
  struct Job {
    ChecksumIndex* index = nullptr;
    // Slot 0 is the package and slot 1 the mirrored file; both stay open until the transaction is
    // over.
    StoreFile* files[2] = {};
    // 17 bytes more than one block, so the file has a full block and a short one, and the damage
    // further down can hit the second alone.
    Bytes package = Pattern(1000, 4), capi = Pattern(STORE_BLOCK_SIZE + 17, 5);
  } job;
  StoreTxnRequest request = {.callback = [](WidgetStore* store, void* c) {
                               Job* j = static_cast<Job*>(c);
                               StoreTxn* txn = store->transaction;
                               for (int32_t i = 0; i < 2; i++) {
                                 // The two nodes get different values, 3 and 4, so a mix-up
                                 // between them would show in the node lines.
                                 WidgetNode* node = nullptr;
                                 Wst_AddWidgetNode(Wst_GetRootNode(store), 3 + static_cast<uint32_t>(i), nullptr, &node);
                               }
                               j->index = Wst_OpenChecksumIndex(store, txn);
                               StoreOpenDesc p = {.flags = STORE_OPEN_CHECKSUMMED, .name = "0002.wgt", .txn = txn,
                                                  .index = j->index, .selector = 0};
                               StoreOpenDesc m = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "capi.uni",
                                                  .txn = txn, .index = nullptr, .selector = 1};
                               j->files[0] = Wst_OpenFile(store, &p);
                               j->files[1] = Wst_OpenFile(store, &m);
                               // One call prepares the transaction for both files, after both have
                               // been opened in it.
                               int32_t rc = Wst_PrepareTxn(txn);
                               if (rc == 0) rc = WriteThrough(j->files[0], j->package);
                               if (rc == 0) rc = WriteThrough(j->files[1], j->capi);
                               // Comes after the package has been written, so that the saved index
                               // holds its checksum. The mirrored file has no entry there, because
                               // it was opened without an index.
                               if (rc == 0) rc = Drive([&] { return Wst_SaveChecksumIndex(j->index); });
                               return rc;
                             },
                             .context = &job};
  ASSERT_EQ(0, Wst_RunTransaction(&store_, &request));
  Wst_ReleaseObject(job.files[0]);
  Wst_ReleaseObject(job.files[1]);
  Wst_FreeChecksumIndex(job.index);

  // What the code reads back, in the decoder's words.
  NewStoreRecord();
  ASSERT_EQ(0, LoadTree());
  std::string nodes, names = "  folder -1 \"\"\n";
  WidgetNode* root = Wst_GetRootNode(&store_);
  // The root's line and the folder line are fixed text; the children's ids and values are taken
  // from the loaded tree.
  nodes += "  node -1 1 0 0\n";
  for (int32_t i = 0; i < root->childCount; i++) {
    WidgetNode* n = root->children[i];
    nodes += "  node " + std::to_string(n->id) + " 2 " + std::to_string(n->value) + " -1\n";
  }
  ChecksumIndex* index = Wst_OpenChecksumIndex(&store_, nullptr);
  ASSERT_EQ(0, Drive([&] { return Wst_LoadChecksumIndex(index); }));
  std::string entries;
  char line[128];
  for (ChecksumEntry* e = index->first; e != nullptr; e = e->next) {
    snprintf(line, sizeof line, "  entry %s %08x\n", e->name, e->checksum);
    entries += line;
  }
  Bytes package, capi;
  StoreOpenDesc p = {.flags = STORE_OPEN_CHECKSUMMED, .name = "0002.wgt", .txn = nullptr, .index = index, .selector = 0};
  StoreOpenDesc m = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "capi.uni", .txn = nullptr,
                     .index = nullptr, .selector = 1};
  StoreFile* pf = Wst_OpenFile(&store_, &p);
  StoreFile* mf = Wst_OpenFile(&store_, &m);
  ASSERT_EQ(0, ReadThrough(pf, &package));
  ASSERT_EQ(0, ReadThrough(mf, &capi));
  // The size in data bytes, STORE_BLOCK_SIZE + 17. The raw file is 4 bytes longer, for the check
  // values of its two blocks.
  int32_t capiSize = Wst_CallFileSlot4(mf);
  Wst_ReleaseObject(pf);
  Wst_ReleaseObject(mf);
  auto crc = [](const Bytes& b) {
    return ~Wst_Crc32Update(WST_CRC32_INIT, reinterpret_cast<const uint8_t*>(b.data()), static_cast<int32_t>(b.size()));
  };
  uint32_t stored = 0;
  ASSERT_EQ(0, Wst_GetChecksum(index, "0002.wgt", &stored, nullptr));
  // Compares the checksum kept in the index with one calculated from the bytes just read, so
  // neither is taken on its own word.
  EXPECT_EQ(stored, crc(package));
  Wst_FreeChecksumIndex(index);

  std::string expected;
  // The text is put together in the decoder's order: by device name, and for each mirrored file
  // "a" before "b".
  snprintf(line, sizeof line, "wm00021.wgt 0002.wgt - 1 bytes=%zu crc=%08x\n", package.size(), crc(package));
  expected += line;
  for (const char* c : {"a", "b"}) {
    snprintf(line, sizeof line, "wmcapi%s1.uni capi.uni %s 1 blocks=2\n  data bytes=%d crc=%08x\n", c, c, capiSize,
             crc(capi));
    expected += line;
  }
  // The names and the tree are at copy 2 because CreateRoot wrote copy 1 and the second update
  // wrote the other one. The package, "capi.uni" and "csum.uni" were first written in that second
  // update and are at copy 1.
  for (const char* c : {"a", "b"}) expected += std::string("wmcnam") + c + "2.uni cnam.uni " + c + " 2 blocks=1\n" + names;
  for (const char* c : {"a", "b"}) expected += std::string("wmcsum") + c + "1.uni csum.uni " + c + " 1 blocks=1\n" + entries;
  for (const char* c : {"a", "b"}) expected += std::string("wmctre") + c + "2.uni ctre.uni " + c + " 2 blocks=1\n" + nodes;
  EXPECT_EQ(expected, Describe(dir_));

  // One changed byte in the second block of "a": both readers see the bad block, the code reads "b".
  Bytes raw = ReadDiskFile(Path("wmcapia1.uni"));
  // The first block takes STORE_BLOCK_SIZE + 2 bytes with its check value, so 5 more lands among
  // the 17 data bytes of the second block.
  raw[STORE_BLOCK_SIZE + 2 + 5] ^= 0x10;
  WriteDiskFile(Path("wmcapia1.uni"), raw);
  // The decoder counts blocks from 0, so "bad block 1" is the second one.
  EXPECT_NE(std::string::npos, Describe(dir_).find("wmcapia1.uni capi.uni bad block 1\n"));
  mf = Wst_OpenFile(&store_, &m);
  Bytes again;
  EXPECT_EQ(0, ReadThrough(mf, &again));
  EXPECT_EQ(capi, again);
  Wst_ReleaseObject(mf);
}

}  // namespace
