// The widget store's files at a player start: a fresh data root gets the store folder and a tree of
// the root alone, a start after an interrupted update recovers it, and damaged or half-missing tree
// files stop the start without anything written over them.
#include "shell/app_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "shell/app_members.h"
#include "shell/player_app.h"
#include "shell/tests/shell_fixture.h"
#include "widgets/store_record_file.h"
#include "widgets/widget_tree.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> TREE_FILES = {"wmcnama1.uni", "wmcnamb1.uni", "wmctrea1.uni", "wmctreb1.uni"};

class AppStoreTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The program's members, over the tests' heap (already running) and without the system's roots.
    members_ = APP_MEMBERS;
    members_.startRuntime = [](PlayerApp*) { return 1; };
    members_.stopRuntime = [](PlayerApp*) {};
    members_.addRootCertificates = [](PlayerApp*) {};
    storage_ = root_ + "/storage/";
  }
  std::vector<std::string> StorageFiles() const {
    std::vector<std::string> names;
    if (!fs::exists(storage_)) return names;
    for (const auto& entry : fs::directory_iterator(storage_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::map<std::string, std::string> StorageContents() const {
    std::map<std::string, std::string> contents;
    for (const std::string& name : StorageFiles()) {
      std::ifstream in(storage_ + name, std::ios::binary);
      contents[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return contents;
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(storage_ + name, std::ios::binary) << bytes;
  }
  // One start and stop of the application object; whether it started.
  bool StartAndStop(int32_t* widgetCount = nullptr) {
    PlayerApp* app = App_CreateWith(&members_);
    if (app == nullptr) return false;
    EXPECT_NE(app->store, nullptr);
    WidgetNode* root = Wst_GetRootNode(app->store);
    EXPECT_NE(root, nullptr);
    if (widgetCount != nullptr) *widgetCount = app->store->tree->widgetCount;
    App_Destroy(app);
    return true;
  }
  AppMemberOps members_;
  std::string storage_;
};

TEST_F(AppStoreTest, FirstStartWritesTheTreeAndTheNextLoadsIt) {
  ASSERT_TRUE(StartAndStop());
  EXPECT_EQ(StorageFiles(), TREE_FILES);  // no journal left, no widget index yet
  EXPECT_EQ(fs::status(storage_).permissions() & fs::perms::all, fs::perms::owner_all);
  std::map<std::string, std::string> first = StorageContents();
  ASSERT_TRUE(StartAndStop());
  EXPECT_EQ(StorageContents(), first);  // loaded, not written again
}

// An update cut short after its forward journal and some new copies: the start deletes the new
// copies and the journal and opens the old tree. Without the recovery both copies of the node file
// would be present and the tree could not be opened.
TEST_F(AppStoreTest, StartAfterAnInterruptedUpdateRecoversIt) {
  ASSERT_TRUE(StartAndStop());
  std::map<std::string, std::string> before = StorageContents();
  StoreRecordList journal = {};
  for (const char* copy : {"ctrea2.uni", "ctreb2.uni", "cnama2.uni", "cnamb2.uni"})
    ASSERT_EQ(Wst_AppendRecord(&journal, 0, copy, static_cast<int32_t>(std::strlen(copy)), 1), 0);
  StoreFile* file = Wst_NewDirFile(storage_.c_str(), "wm");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(Wst_CallFileSlot1(file, "clcf.lck"), 0);
  ASSERT_EQ(Wst_WriteRecordFile(file, &journal), 0);
  Wst_ReleaseObject(file);
  Wst_FreeRecordList(&journal);
  Write("wmctrea2.uni", "half-written new copy");
  ASSERT_TRUE(StartAndStop());
  EXPECT_EQ(StorageContents(), before);

  // A journal that names a file outside the store is damaged: it is removed unapplied.
  journal = {};
  ASSERT_EQ(Wst_AppendRecord(&journal, 0, "../victim", 9, 1), 0);
  file = Wst_NewDirFile(storage_.c_str(), "wm");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(Wst_CallFileSlot1(file, "clcf.lck"), 0);
  ASSERT_EQ(Wst_WriteRecordFile(file, &journal), 0);
  Wst_ReleaseObject(file);
  Wst_FreeRecordList(&journal);
  Write("../victim", "kept");
  ASSERT_TRUE(StartAndStop());
  EXPECT_EQ(StorageContents(), before);
  EXPECT_TRUE(fs::exists(root_ + "/victim"));
}

// One damaged copy of a mirrored tree file is read from the other; both damaged, or one tree file
// without the other, stop the start (a message names the folder), and the files stay as they were.
TEST_F(AppStoreTest, DamagedOrHalfMissingTreeStopsTheStartAndIsKept) {
  ASSERT_TRUE(StartAndStop());
  std::map<std::string, std::string> good = StorageContents();
  std::string broken = good["wmctrea1.uni"];
  ASSERT_FALSE(broken.empty());
  broken[0] = static_cast<char>(broken[0] ^ 0x40);

  Write("wmctrea1.uni", broken);
  ASSERT_TRUE(StartAndStop());

  Write("wmctreb1.uni", broken);
  std::map<std::string, std::string> damaged = StorageContents();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(StartAndStop());
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find(storage_), std::string::npos) << shown;
  EXPECT_EQ(StorageContents(), damaged);

  Write("wmctrea1.uni", good["wmctrea1.uni"]);
  Write("wmctreb1.uni", good["wmctreb1.uni"]);
  fs::remove(storage_ + "wmcnama1.uni");
  fs::remove(storage_ + "wmcnamb1.uni");
  std::map<std::string, std::string> halfMissing = StorageContents();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(StartAndStop());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(StorageContents(), halfMissing);
}

}  // namespace
