// Two-copy files, transactions, journals, recovery, and interrupted updates under the fault harness.
#include <filesystem>

#include "store_test_support.h"
#include "widgets/store_record_file.h"

namespace {

namespace fs = std::filesystem;

// Builds the expected bytes of a lock file: per record an F, the number as four bytes with the
// high byte first, the name and a newline, then END! once at the end. {"f2.dat", 1} gives 1 + 4 +
// 6 + 1 + 4 = 16 bytes. Names go in without the "wm" prefix that the files on disk carry.
Bytes Journal(const std::vector<std::pair<std::string, uint32_t>>& records) {
  Bytes out;
  for (const auto& [name, number] : records) {
    out += 'F';
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(number >> s);
    out += name + "\n";
  }
  return out + "END!";
}

class StoreTxn_ : public StoreFixture {
 protected:
  // A plain store file in a transaction (or none), named.
  StoreFile* Plain(const char* name, StoreTxn* txn, int32_t selector = 1) {
    // The selector picks the base directory, 0 for the first and 1 for the second. A file opened
    // with a transaction has to be opened while that transaction is still in state 0, otherwise
    // the result is null.
    StoreOpenDesc desc = {.flags = 0, .name = name, .txn = txn, .index = nullptr, .selector = selector};
    return Wst_OpenFile(&store_, &desc);
  }
  // One update of the named files: content to write, or nullptr to leave a file unwritten.
  int32_t Update(const std::vector<std::pair<const char*, const char*>>& files) {
    StoreFile* forward = nullptr;
    StoreFile* backward = nullptr;
    StoreTxn* txn = Wst_OpenLockPair(&store_, &forward, &backward);
    EXPECT_NE(nullptr, txn);
    std::vector<StoreFile*> opened;
    // All files join before the prepare, because the transaction takes no new participants after
    // state 0.
    for (const auto& f : files) opened.push_back(Plain(f.first, txn));
    int32_t rc = Wst_PrepareTxn(txn);
    for (size_t i = 0; i < files.size() && rc == 0; i++)
      if (files[i].second != nullptr) rc = WriteThrough(opened[i], files[i].second);
    // Commit is reached only when the prepare and every write gave 0. After an error the
    // transaction is freed without a commit.
    if (rc == 0) rc = Wst_CommitTxn(txn);
    Wst_FreeTxn(txn);
    for (StoreFile* f : opened) Wst_ReleaseObject(f);
    Wst_ReleaseObject(forward);
    Wst_ReleaseObject(backward);
    return rc;
  }
  // Does what a restart does first: opens the lock pair and lets the journals decide which copies
  // are deleted, with Wst_DeleteStoreFile as the deleter and the store as its context.
  int32_t Recover() {
    StoreFile* forward = nullptr;
    StoreFile* backward = nullptr;
    StoreTxn* txn = Wst_OpenLockPair(&store_, &forward, &backward);
    int32_t rc = Wst_RecoverJournals(txn, Wst_DeleteStoreFile, &store_);
    Wst_FreeTxn(txn);
    Wst_ReleaseObject(forward);
    Wst_ReleaseObject(backward);
    return rc;
  }
};

// Codes from -57 to -36 are translated, except -56 and -55, which pass through like the neighbours
// just outside the range, -58 and -35, and like 0.
TEST(StoreCodes, MapToDownloadError) {
  struct Case {
    int32_t in, out;
  } cases[] = {{-57, -15}, {-56, -56}, {-55, -55}, {-54, -23}, {-53, -6}, {-52, -15}, {-51, -15}, {-50, -22},
               {-49, -24}, {-48, -17}, {-47, -19}, {-46, -18}, {-45, -21}, {-44, -20}, {-43, -15}, {-42, -1},
               {-41, -1},  {-40, -1},  {-39, -1},  {-38, -16}, {-37, -16}, {-36, -14}, {-35, -35}, {-58, -58},
               {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.out, Wst_MapToDownloadError(c.in)) << c.in;
  // Layer codes reach the download codes through the store's translation.
  EXPECT_EQ(-17, Wst_MapToDownloadError(Wst_MapStreamError(STORE_TREE_FULL)));
  // Two steps: the store's translation turns STORE_BOTH_COPIES into -43, as StatesAndRefusals also
  // sees from a whole update, and the table above turns -43 into -15.
  EXPECT_EQ(-15, Wst_MapToDownloadError(Wst_MapStreamError(STORE_BOTH_COPIES)));
}

// Copies alternate 1, 2, 1; each update leaves one copy and no journal.
TEST_F(StoreTxn_, CopiesAlternate) {
  const char* expected[] = {"wmf1.dat", "wmf2.dat", "wmf1.dat"};
  const char* contents[] = {"one", "two", "three"};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(0, Update({{"f.dat", contents[i]}}));
    // Comparing the whole listing shows that the previous copy and both lock files are gone, not
    // just that the new copy exists.
    EXPECT_EQ(std::vector<std::string>{expected[i]}, ListFolder(dir_));
    EXPECT_EQ(contents[i], ReadDiskFile(Path(expected[i])));
    // Opened without a transaction, the file resolves to whichever copy is present, so the reader
    // need not know the number.
    StoreFile* f = Plain("f.dat", nullptr);
    Bytes back;
    EXPECT_EQ(0, ReadThrough(f, &back));
    EXPECT_EQ(contents[i], back);
    Wst_ReleaseObject(f);
  }
  // A participant that is never written is deleted at commit.
  ASSERT_EQ(0, Update({{"f.dat", nullptr}, {"g.dat", "g"}}));
  // Before this update f.dat was held in wmf1.dat. Its next copy was never written, so the commit
  // removes the old one and leaves nothing, while g.dat, which had no copy, starts at 1.
  EXPECT_EQ(std::vector<std::string>{"wmg1.dat"}, ListFolder(dir_));
}

// Which copy each operation sees in each state, and the refusals of the state machine.
TEST_F(StoreTxn_, StatesAndRefusals) {
  // With only copy 1 on disk, copy 2 is the next one, which is why the journal and the write below
  // name f2.
  WriteDiskFile(Path("wmf1.dat"), "old");
  StoreFile* forward = nullptr;
  StoreFile* backward = nullptr;
  StoreTxn* txn = Wst_OpenLockPair(&store_, &forward, &backward);
  ASSERT_NE(nullptr, txn);
  StoreFile* f = Plain("f.dat", txn);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(STORE_BAD_STATE, Wst_CallFileSlot4(f));  // state 0
  EXPECT_EQ(STORE_BAD_STATE, Wst_UndoPreparedTxn(txn));
  EXPECT_EQ(STORE_BAD_STATE, Wst_CommitTxn(txn));
  ASSERT_EQ(0, Wst_BeginTxn(txn));
  EXPECT_EQ(nullptr, Plain("late.dat", txn));  // joins only in state 0
  EXPECT_EQ(STORE_BAD_STATE, Wst_BeginTxn(txn));
  Bytes back;
  // Between begin and prepare the file still reads the current copy. After the prepare the same
  // object addresses the next copy.
  EXPECT_EQ(0, ReadThrough(f, &back));
  EXPECT_EQ("old", back);
  ASSERT_EQ(0, Wst_PrepareTxn(txn));
  // The prepare writes the forward journal before any new copy exists, naming the copy about to be
  // written, so a recovery knows what to delete. The 1 is the file's selector.
  EXPECT_EQ(Journal({{"f2.dat", 1}}), ReadDiskFile(Path("wmclcf.lck")));
  EXPECT_EQ(STORE_BAD_STATE, Wst_PrepareTxn(txn));
  EXPECT_EQ(0, Wst_CallFileSlot2(f));  // the next copy does not exist yet
  ASSERT_EQ(0, WriteThrough(f, "new"));
  EXPECT_EQ("new", ReadDiskFile(Path("wmf2.dat")));
  // Undo keeps the current copy and removes the next one and the journal.
  EXPECT_EQ(0, Wst_UndoPreparedTxn(txn));
  EXPECT_EQ(std::vector<std::string>{"wmf1.dat"}, ListFolder(dir_));
  EXPECT_EQ(STORE_BAD_STATE, Wst_CallFileSlot4(f));  // state 3
  Wst_FreeTxn(txn);
  Wst_ReleaseObject(f);

  // A lock file present refuses begin and prepare and writes nothing.
  WriteDiskFile(Path("wmclcb.lck"), "x");
  // The lock pair outlives the first transaction and serves the later ones too, so it is released
  // only at the end of the test.
  txn = Wst_NewTxn(forward, backward);
  f = Plain("f.dat", txn);
  EXPECT_EQ(STORE_BAD_STATE, Wst_BeginTxn(txn));
  EXPECT_EQ(STORE_BAD_STATE, Wst_PrepareTxn(txn));
  // No wmclcf.lck appears, so the refusal came before the journal was written.
  EXPECT_EQ((std::vector<std::string>{"wmclcb.lck", "wmf1.dat"}), ListFolder(dir_));
  Wst_FreeTxn(txn);
  Wst_ReleaseObject(f);
  fs::remove(Path("wmclcb.lck"));

  // Both copies present: -20 when resolved, -43 from a whole update.
  WriteDiskFile(Path("wmf2.dat"), "stray");
  StoreFile* two = Wst_NewTwoCopyFile(Wst_NewDirFile(dir_.c_str(), "wm"), nullptr, 1);
  EXPECT_EQ(STORE_BOTH_COPIES, Wst_CallFileSlot1(two, "f.dat"));
  Wst_ReleaseObject(two);
  txn = Wst_NewTxn(forward, backward);
  f = Plain("f.dat", txn);
  EXPECT_EQ(STORE_BOTH_COPIES, Wst_BeginTxn(txn));
  // A begin that fails leaves the transaction in state 0.
  EXPECT_EQ(0, txn->state);
  Wst_FreeTxn(txn);
  Wst_ReleaseObject(f);
  struct Ctx {
    StoreFile* file = nullptr;
  } ctx;
  // The lambda captures nothing, so it converts to a plain function pointer and ctx travels
  // through the context argument. The file is kept there because it takes part in the transaction
  // and can be released only after the run.
  StoreTxnRequest request = {.callback = [](WidgetStore* store, void* c) {
                               StoreOpenDesc desc = {.flags = 0, .name = "f.dat", .txn = store->transaction,
                                                     .index = nullptr, .selector = 1};
                               static_cast<Ctx*>(c)->file = Wst_OpenFile(store, &desc);
                               return 0;
                             },
                             .context = &ctx};
  // The pointer is cleared along with the tree, so the record does not keep a freed tree.
  Wst_FreeTree(store_.tree);
  store_.tree = nullptr;
  EXPECT_EQ(-43, Wst_RunTransaction(&store_, &request));
  Wst_ReleaseObject(ctx.file);
  EXPECT_EQ((std::vector<std::string>{"wmf1.dat", "wmf2.dat"}), ListFolder(dir_));
  Wst_ReleaseObject(forward);
  Wst_ReleaseObject(backward);
}

// The table of interruptions, with the journals placed by hand. Participants: "x.dat" in the first
// base directory (selector 0) and "y.dat" in the second (selector 1); copies 1 old, 2 new.
TEST_F(StoreTxn_, RecoveryTable) {
  std::string first = dir_ + "first/";
  fs::create_directory(first);
  // The record owns its base directory text, so the old text is freed and the new one is a heap
  // copy. The two selectors now lead to different folders, and a recovery that mixed them up would
  // delete in the wrong one.
  Wst_Free(store_.firstBaseDir);
  store_.firstBaseDir = Wst_CopyText(first.c_str());
  // The forward journal names the new copies and the backward journal the old ones. Recovery
  // deletes what the deciding journal names: the old copies if the backward one is complete,
  // otherwise the new copies if the forward one is.
  Bytes forward = Journal({{"x2.dat", 0}, {"y2.dat", 1}});
  Bytes backward = Journal({{"x1.dat", 0}, {"y1.dat", 1}});
  // Stands for a journal that is not there, as distinct from one that is there but cut short.
  const Bytes none = "<none>";
  struct Case {
    const char* what;
    Bytes clcf, clcb;
    std::vector<std::string> firstBefore, secondBefore;  // copies present
    int32_t result;
    std::vector<std::string> firstAfter, secondAfter;
  } cases[] = {
      {"no journals", none, none, {"wmx1.dat"}, {"wmy1.dat"}, 0, {"wmx1.dat"}, {"wmy1.dat"}},
      {"clcf cut short", forward.substr(0, 9), none, {"wmx1.dat"}, {"wmy1.dat"}, 0, {"wmx1.dat"}, {"wmy1.dat"}},
      {"clcf complete, new copies half written", forward, none, {"wmx1.dat", "wmx2.dat"}, {"wmy1.dat"}, 0,
       {"wmx1.dat"}, {"wmy1.dat"}},
      {"clcb cut short", forward, backward.substr(0, backward.size() - 1), {"wmx1.dat", "wmx2.dat"},
       {"wmy1.dat", "wmy2.dat"}, 0, {"wmx1.dat"}, {"wmy1.dat"}},
      {"clcb complete", forward, backward, {"wmx1.dat", "wmx2.dat"}, {"wmy1.dat", "wmy2.dat"}, 0, {"wmx2.dat"},
       {"wmy2.dat"}},
      {"clcb complete, some old copies gone", forward, backward, {"wmx2.dat"}, {"wmy1.dat", "wmy2.dat"}, 0,
       {"wmx2.dat"}, {"wmy2.dat"}},
      {"clcb complete, clcf removed", none, backward, {"wmx2.dat"}, {"wmy1.dat", "wmy2.dat"}, 0, {"wmx2.dat"},
       {"wmy2.dat"}},
      {"clcb names a path outside the store", forward, Journal({{"x1.dat", 0}, {"../victim", 1}}),
       {"wmx1.dat", "wmx2.dat"}, {"wmy1.dat", "wmy2.dat"}, 0, {"wmx1.dat"}, {"wmy1.dat"}},
      {"an I record", none, Bytes("I\0\0\0\1x1.dat\nEND!", 16), {"wmx2.dat"}, {"wmy2.dat"}, STORE_BAD_ARGUMENT,
       {"wmx2.dat"}, {"wmy2.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : ListFolder(first)) fs::remove(first + f);
    for (const auto& f : ListFolder(dir_))
      if (f != "first") fs::remove(dir_ + f);
    WriteDiskFile(dir_ + "../victim", "keep");  // the folder above the store's
    // Each copy holds its own name as content; the table checks only which copies are present.
    for (const auto& f : c.firstBefore) WriteDiskFile(first + f, f);
    for (const auto& f : c.secondBefore) WriteDiskFile(Path(f), f);
    if (c.clcf != none) WriteDiskFile(Path("wmclcf.lck"), c.clcf);
    if (c.clcb != none) WriteDiskFile(Path("wmclcb.lck"), c.clcb);
    EXPECT_EQ(c.result, Recover());
    // For a refused recovery only the result code is compared.
    if (c.result != 0) continue;
    EXPECT_EQ(c.firstAfter, ListFolder(first));
    std::vector<std::string> second = c.secondAfter;
    // ListFolder also lists the subfolder, and "first" sorts ahead of the "wm" names. The exact
    // match also shows that both journals were removed.
    second.insert(second.begin(), "first");
    EXPECT_EQ(second, ListFolder(dir_));
    EXPECT_EQ("keep", ReadDiskFile(dir_ + "../victim"));
  }
  fs::remove(dir_ + "../victim");
}

// ---- An install-sized update, interrupted everywhere ----

constexpr int32_t PACKAGE_SIZE = 300 * 1024;
constexpr int32_t INDEX_SIZE = STORE_BLOCK_SIZE + 40000;

// Holds what InstallStep opens, so that the caller can release it once the transaction has ended.
struct InstallJob {
  uint32_t seed = 0;
  int32_t id = 0;  // of the widget added
  ChecksumIndex* index = nullptr;
  StoreFile* package = nullptr;
  StoreFile* capi = nullptr;
  // May run after InstallStep stopped early, with some pointers still null. The index goes last
  // because the package was opened over it. The reset keeps the seed.
  void Release() {
    Wst_ReleaseObject(package);
    Wst_ReleaseObject(capi);
    Wst_FreeChecksumIndex(index);
    *this = InstallJob{.seed = seed};
  }
};

// Writes a 300 KB checksummed package, a mirrored and blocked index longer than one block, updates
// "csum.uni" and adds a widget whose id names the package.
int32_t InstallStep(WidgetStore* store, void* context) {
  InstallJob* job = static_cast<InstallJob*>(context);
  StoreTxn* txn = store->transaction;
  WidgetNode* root = Wst_GetRootNode(store);
  WidgetNode* node = nullptr;
  int32_t rc = Wst_AddWidgetNode(root, 3, nullptr, &node);
  if (rc < 0) return Wst_MapStreamError(rc);
  job->id = node->id;
  char name[16];
  // Id 2 gives "0002.wgt". The buffer fits even the longest int: 11 characters, 4 for the
  // extension and the final zero make 16.
  snprintf(name, sizeof name, "%04d.wgt", node->id);
  job->index = Wst_OpenChecksumIndex(store, txn);
  if (job->index == nullptr) return -6;
  StoreOpenDesc pd = {.flags = STORE_OPEN_CHECKSUMMED, .name = name, .txn = txn, .index = job->index, .selector = 0};
  StoreOpenDesc cd = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "capi.uni", .txn = txn,
                      .index = nullptr, .selector = 1};
  job->package = Wst_OpenFile(store, &pd);
  job->capi = Wst_OpenFile(store, &cd);
  if (job->package == nullptr || job->capi == nullptr) return -6;
  // Everything that joins the transaction, the checksum index included, is opened above this line,
  // since joining ends with state 0.
  rc = Wst_BeginTxn(txn);
  if (rc == 0) {
    // The load belongs between begin and prepare, where reads still reach the current copy. On the
    // first install there is no index yet, and STORE_ABSENT then means starting with an empty one.
    rc = Drive([&] { return Wst_LoadChecksumIndex(job->index); });
    if (rc == STORE_ABSENT) rc = 0;
  }
  if (rc == 0) rc = Wst_PrepareTxn(txn);
  if (rc == 0) rc = WriteThrough(job->package, Pattern(PACKAGE_SIZE, job->seed), 64 * 1024);
  if (rc == 0) rc = WriteThrough(job->capi, Pattern(INDEX_SIZE, job->seed + 1000), 64 * 1024);
  // Saved after the package is written, so that the index going to disk includes the new package's
  // checksum.
  if (rc == 0) rc = Drive([&] { return Wst_SaveChecksumIndex(job->index); });
  return Wst_MapStreamError(rc);
}

class StoreInstall : public StoreTxn_ {
 protected:
  // Wst_RunTransaction carries the update from the callback to its commit, and the job is released
  // only after it returns, on success and failure alike.
  int32_t Install(uint32_t seed, int32_t* id = nullptr) {
    InstallJob job{.seed = seed};
    StoreTxnRequest request = {.callback = InstallStep, .context = &job};
    int32_t rc = Wst_RunTransaction(&store_, &request);
    if (id != nullptr) *id = job.id;
    job.Release();
    return rc;
  }

  // Four separate signs of whether the second install took effect. They must all agree.
  struct Seen {
    bool widget2 = false, csum2 = false, package2 = false, capiNew = false;
  };

  // Copies the bytes out during the callback. Assigning replaces earlier content, so one buffer
  // serves several reads.
  static int32_t Keep(WidgetStore*, void* context, intptr_t, const uint8_t* bytes, int32_t length) {
    static_cast<Bytes*>(context)->assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    return 0;
  }

  // Restarts over the folder and checks that every file tells the same story, old or new.
  void CheckConsistent(const char* trace) {
    SCOPED_TRACE(trace);
    NewStoreRecord();
    // Recovery comes before the tree is loaded, because an interrupted update can leave two copies
    // of a file, and resolving such a file is an error.
    ASSERT_EQ(0, Recover());
    std::vector<std::string> names = ListFolder(dir_);
    for (const auto& n : names) {
      EXPECT_EQ(std::string::npos, n.find(".lck")) << n;
      size_t dot = n.rfind('.');
      // Looks for a twin from the copy 1 side only, which is enough since a pair always includes a
      // 1. For "wmf1.dat" the dot is at 4, the digit at 3, and the twin is "wmf2.dat".
      if (dot != std::string::npos && dot > 0 && n[dot - 1] == '1') {
        std::string other = n.substr(0, dot - 1) + "2" + n.substr(dot);
        EXPECT_FALSE(DiskFileExists(Path(other))) << n << " and " << other;
      }
    }
    ASSERT_EQ(0, LoadTree());
    WidgetTree* tree = store_.tree;
    ASSERT_NE(nullptr, tree->root);
    ASSERT_NE(nullptr, tree->table[1]);
    Seen seen;
    // Widget 1 comes from the undisturbed first install and must be there either way; widget 2
    // exists only if the interrupted update took effect.
    seen.widget2 = tree->table[2] != nullptr;
    EXPECT_EQ(seen.widget2 ? 2 : 1, tree->widgetCount);

    ChecksumIndex* index = Wst_OpenChecksumIndex(&store_, nullptr);
    ASSERT_EQ(0, Drive([&] { return Wst_LoadChecksumIndex(index); }));
    EXPECT_EQ(0, Wst_GetChecksum(index, "0001.wgt", nullptr, nullptr));
    seen.csum2 = Wst_GetChecksum(index, "0002.wgt", nullptr, nullptr) == 0;

    Bytes bytes;
    StoreReadRequest read = {.callback = Keep, .desc = {.flags = STORE_OPEN_CHECKSUMMED, .name = "0001.wgt",
                                                        .txn = nullptr, .index = index, .selector = 0},
                             .context = &bytes};
    EXPECT_EQ(0, Wst_ReadWholeFile(&store_, &read, 0));
    EXPECT_EQ(Pattern(PACKAGE_SIZE, 1), bytes);
    read.desc.name = "0002.wgt";
    int32_t rc = Wst_ReadWholeFile(&store_, &read, 0);
    seen.package2 = rc == 0;
    if (rc == 0) {
      EXPECT_EQ(Pattern(PACKAGE_SIZE, 2), bytes);
    } else {
      // Absence is the only failure allowed. A package that is present but damaged fails here with
      // another code.
      EXPECT_EQ(STORE_ABSENT, rc);
    }
    read.desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "capi.uni", .txn = nullptr,
                 .index = nullptr, .selector = 1};
    ASSERT_EQ(0, Wst_ReadWholeFile(&store_, &read, 0));
    // This file exists before and after the update, so its content tells old from new: InstallStep
    // adds 1000 to the seed, giving 1001 for the first install and 1002 for the second.
    seen.capiNew = bytes == Pattern(INDEX_SIZE, 1002);
    if (!seen.capiNew) {
      EXPECT_EQ(Pattern(INDEX_SIZE, 1001), bytes);
    }
    Wst_FreeChecksumIndex(index);
    EXPECT_EQ(seen.widget2, seen.csum2);
    EXPECT_EQ(seen.widget2, seen.package2);
    EXPECT_EQ(seen.widget2, seen.capiNew);
  }
};

class StoreInterrupted : public StoreInstall, public ::testing::WithParamInterface<FaultHarness::Mode> {};

// Every write and remove of the update in turn fails alone or cuts the power (in three ways); after
// a restart every file tells the same story, old or new, and the next update succeeds.
TEST_P(StoreInterrupted, AtEveryOperation) {
  // InstallStep hangs its widget under the root, so the root has to exist first.
  ASSERT_EQ(0, CreateRoot());
  int32_t id = 0;
  ASSERT_EQ(0, Install(1, &id));
  ASSERT_EQ(1, id);
  std::map<std::string, Bytes> old;
  for (const auto& n : ListFolder(dir_)) old[n] = ReadDiskFile(Path(n));
  // Returns the folder to the state after the first install, with the harness out of the way. The
  // store record is renewed as well, since its tree in memory still reflects the previous round.
  auto putBack = [&] {
    FaultHarness::Uninstall();
    for (const auto& n : ListFolder(dir_)) fs::remove(Path(n));
    for (const auto& [n, b] : old) WriteDiskFile(Path(n), b);
    NewStoreRecord();
    ASSERT_EQ(0, LoadTree());
  };

  // One clean run counts the writes and removes.
  putBack();
  Harness()->Install(dir_);
  ASSERT_EQ(0, Install(2, &id));
  ASSERT_EQ(2, id);
  // Read before CheckConsistent, whose recovery may itself remove files and add to the count.
  const int32_t total = Harness()->counted;
  ASSERT_GT(total, 20);
  RecordProperty("operations", total);
  CheckConsistent("clean");

  int32_t oldSeen = 0, newSeen = 0;
  for (int32_t n = 1; n <= total; n++) {
    std::string trace = "operation " + std::to_string(n) + " of " + std::to_string(total);
    putBack();
    Harness()->Install(dir_);
    // Arming sets the counter back to 0, so n counts from the first write or remove of this
    // install, matching the clean run.
    Harness()->Arm(GetParam(), n);
    int32_t rc = Install(2);
    // Shows that the run really got as far as operation n; otherwise the round would have tested
    // nothing.
    EXPECT_TRUE(Harness()->fired) << trace;
    // A single failed operation may still end in success, so only the power-off modes must report
    // an error.
    if (GetParam() != FaultHarness::FAIL_ONE) {
      EXPECT_NE(0, rc) << trace;
    }
    // Restart must come before Uninstall, because it is the harness that knows what was durable
    // and puts the folder back to it.
    Harness()->Restart();
    FaultHarness::Uninstall();
    CheckConsistent(trace.c_str());
    // Stops at the first bad operation, so that its trace is not buried under later rounds.
    if (HasFailure()) return;
    (store_.tree->table[2] != nullptr ? newSeen : oldSeen)++;
    Harness()->Install(dir_);  // no faults; spares the disk the real syncs
    // Installs on top of whatever survived: seed 3 if the second install took effect, otherwise
    // seed 2 again.
    ASSERT_EQ(0, Install(store_.tree->table[2] != nullptr ? 3 : 2)) << trace;
  }
  // Both outcomes must occur over the whole sweep. An update that always rolled back, or always
  // went through, would pass each round's check yet fail here.
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 0);
}

// Indexed by the enum's value, so the names must stay in the order of FaultHarness::Mode.
// googletest accepts only letters, digits and underscores in them.
std::string ModeName(const ::testing::TestParamInfo<FaultHarness::Mode>& info) {
  static const char* const names[] = {"None", "FailOne", "PowerOff", "PowerOffLossy", "PowerOffLossyCut"};
  return names[info.param];
}

// NONE is left out because the test expects the fault to fire in each round; the fault-free run is
// already part of the test.
INSTANTIATE_TEST_SUITE_P(Modes, StoreInterrupted,
                         ::testing::Values(FaultHarness::FAIL_ONE, FaultHarness::POWER_OFF,
                                           FaultHarness::POWER_OFF_LOSSY, FaultHarness::POWER_OFF_LOSSY_CUT),
                         ModeName);

}  // namespace
