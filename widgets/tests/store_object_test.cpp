// The widget store object over a temporary storage folder: first start, widgets installed and found
// again after a restart, recovery of an interrupted update, the lookups and sizes, single-file reads
// in steps, store records with their saved fields and user data, and widget data files.
#include "widgets/store_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "widgets/data_file.h"
#include "widgets/store_settings.h"
#include "widgets/tests/install_helper.h"
#include "widgets/tests/store_test_support.h"
#include "widgets/widget_record.h"

namespace {

using storetest::InstallTestWidget;
using storetest::TestWidget;

// Keeps the store object under test in "store", apart from the store_ record of the base fixture,
// while the folder outlasts both. A second Start() inside a test therefore acts as a restart: what
// the old object held in memory is gone, and whatever is found afterwards came from the files.
class StoreObjectTest : public StoreFixture {
 protected:
  void TearDown() override {
    // The store goes first, because the base fixture then removes the folder its files are in.
    Wst_CloseStore(store);
    store = nullptr;
    StoreFixture::TearDown();
  }
  // Opens and loads a fresh store object over the folder (closing the one before), as a start does.
  int32_t Start() {
    // The pointer is null on the first start and in the tests that closed the store themselves, so
    // this call also has to take null.
    Wst_CloseStore(store);
    store = Wst_NewStore();
    if (store == nullptr) return STORE_NO_MEMORY;
    // Both folders are the same one, and the prefix and limits match those NewStoreRecord() uses
    // for the base fixture's own record.
    const StoreConfig config = {dir_.c_str(), dir_.c_str(), "wm", 100, 1};
    int32_t rc = Wst_OpenStoreWith(store, &config);
    // An interrupted update is not an error here: recovery takes the place of the load. Any other
    // code from the open is returned as it is, without loading.
    if (rc == STORE_INTERRUPTED) rc = Wst_RecoverStore(store);
    else if (rc == 0) rc = Wst_LoadStore(store);
    return rc;
  }
  // Gives the new widget's id, which is above 0, or a code that the callers catch by checking for
  // a value above 0.
  int32_t Install(const std::string& id, const std::string& version = "1.0", const std::string& package = "PK") {
    TestWidget w;
    w.id = id;
    w.name = "name of " + id;
    w.version = version;
    w.package = package;
    return InstallTestWidget(store, w);
  }
  std::string Text(MemHandle handle) {
    // The length comes from the handle, so the comparison covers exactly the stored text and does
    // not stop at a zero byte.
    return std::string(static_cast<const char*>(handle->block), static_cast<size_t>(Str_HandleLength(handle)));
  }
  WidgetStore* store = nullptr;
};

TEST_F(StoreObjectTest, FirstStartWritesARootTreeAndNoIndex) {
  ASSERT_EQ(0, Start());
  EXPECT_EQ(1, store->widgetIndex.nextSerial);
  EXPECT_EQ(0, store->widgetIndex.count);
  // The prefix "wm" is followed by the file's own name and a copy letter, so the names file and
  // the node file are there as an "a" and a "b" copy. An index file would show up as a fifth name.
  EXPECT_EQ((std::vector<std::string>{"wmcnama1.uni", "wmcnamb1.uni", "wmctrea1.uni", "wmctreb1.uni"}),
            ListFolder(dir_));
  EXPECT_EQ(0, Wst_CountNodes(store, WIDGET_FILTER_BOTH));
  // 5 is none of the filters, which has to give an error and not a count of 0.
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_CountNodes(store, 5));
  // A second start over the same files loads them and writes nothing.
  ASSERT_EQ(0, Start());
  EXPECT_EQ(4u, ListFolder(dir_).size());
}

TEST_F(StoreObjectTest, InstalledWidgetsAreFoundAgainAfterARestart) {
  ASSERT_EQ(0, Start());
  // The order matters below: the three installs take the serials 1, 2 and 3, and "urn:b" alone has
  // another version than "1.0".
  const int32_t a = Install("urn:a"), b = Install("urn:b", "2.1"), c = Install("urn:c");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(c, 0);
  ASSERT_EQ(0, Start());
  EXPECT_EQ(3, Wst_CountNodes(store, WIDGET_FILTER_WIDGETS));
  EXPECT_EQ(0, Wst_CountNodes(store, WIDGET_FILTER_FOLDERS));
  EXPECT_EQ(3, Wst_CountNodes(store, WIDGET_FILTER_BOTH));
  // Serials start at 1 and three were used, so the next is 4; the restart must not begin again at
  // 1 and hand out a serial in use.
  EXPECT_EQ(4, store->widgetIndex.nextSerial);

  WidgetRecord* record = nullptr;
  ASSERT_EQ(0, Wst_FindWidgetById(store, b, &record));
  EXPECT_EQ("urn:b", Text(record->idText));
  EXPECT_EQ("name of urn:b", Text(record->name));
  // The version text "2.1" is split into the numbers 2 and 1.
  EXPECT_EQ(2, record->versionMajor);
  EXPECT_EQ(1, record->versionMinor);
  EXPECT_EQ(2, Wst_GetRecordSerial(record));
  EXPECT_EQ(b, Wst_GetRecordId(record));
  WidgetRecord* again = nullptr;
  ASSERT_EQ(0, Wst_FindWidgetById(store, b, &again));
  // A second lookup gives the same record, not a new copy, so a change made through one pointer is
  // seen through the other.
  EXPECT_EQ(record, again);
  // An id of 0 or a null result pointer is a bad argument, while 77 is an acceptable id that no
  // widget has, which gives STORE_ABSENT.
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_FindWidgetById(store, 0, &record));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_FindWidgetById(store, b, nullptr));
  EXPECT_EQ(STORE_ABSENT, Wst_FindWidgetById(store, 77, &record));

  // A null version matches whatever version is installed. A given version must be equal, and the
  // identity is compared with regard to case, so "urn:B" finds nothing.
  WidgetNode* node = Wst_FindWidgetByIdentity(store, "urn:b", nullptr);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(b, node->id);
  EXPECT_EQ(node, Wst_FindWidgetByIdentity(store, "urn:b", "2.1"));
  EXPECT_EQ(nullptr, Wst_FindWidgetByIdentity(store, "urn:b", "1.0"));
  EXPECT_EQ(nullptr, Wst_FindWidgetByIdentity(store, "urn:B", nullptr));
  EXPECT_EQ(node, Wst_FindInstalledCopy(store, b));
  EXPECT_EQ(nullptr, Wst_FindInstalledCopy(store, 77));
  // Serial 3 belongs to the third install, "urn:c"; the lookup goes by serial here and not by id.
  EXPECT_EQ(c, Wst_FindWidgetBySerial(store, 3)->id);
  EXPECT_EQ(nullptr, Wst_FindWidgetBySerial(store, 9));
  EXPECT_STREQ("name of urn:a", Wst_GetNodeName(store, Wst_FindWidgetByIdentity(store, "urn:a", nullptr)));

  // Forgetting a widget in memory drops its record and entry.
  Wst_DropWidgetEntries(store, node, 0);
  // All three ways to the widget have to fail together: the index entry, the lookup by identity in
  // the tree, and the record by id.
  EXPECT_EQ(nullptr, Wst_FindIndexEntry(&store->widgetIndex, b));
  EXPECT_EQ(nullptr, Wst_FindWidgetByIdentity(store, "urn:b", nullptr));
  EXPECT_EQ(STORE_ABSENT, Wst_FindWidgetById(store, b, &record));
}

TEST_F(StoreObjectTest, MissingMadOrDamagedSettingsFail) {
  ASSERT_EQ(0, Start());
  const int32_t a = Install("urn:a");
  ASSERT_GT(a, 0);
  // A copy's name ends in 1 or 2, so the four names cover whichever two exist. Removing a name
  // that is not there fails without harm, and the result is ignored.
  for (const char* copy : {"wm0001a1.mad", "wm0001b1.mad", "wm0001a2.mad", "wm0001b2.mad"})
    std::remove(Path(copy).c_str());
  // One widget's missing file does not stop the start; the loss shows when its record is asked
  // for.
  ASSERT_EQ(0, Start());
  WidgetRecord* record = nullptr;
  EXPECT_EQ(STORE_ABSENT, Wst_FindWidgetById(store, a, &record));
  // A "pref.uni" of 12 bytes is no whole number of records.
  const uint8_t twelve[12] = {};
  // The id 0 stands for a file of the store itself and not of one widget. A record of this file
  // takes 8 bytes, so 12 bytes are one and a half.
  ASSERT_EQ(0, Wst_WriteStoreFile(store, 0, STORE_KIND_SIZES, twelve, 12));
  ASSERT_EQ(0, Start());
  StoreSettings* settings = nullptr;
  // The start before this succeeded, so the damage is reported only when the settings are asked
  // for.
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_GetSettings(store, &settings));
}

// Cuts the power at the first write or remove of an install, then at the second, and so on, until
// a round ends with no cut. If an install took 12 such steps, rounds 1 to 12 would be cut and
// round 13 would complete. After each cut the store must hold either the old state or the new one.
TEST_F(StoreObjectTest, AnInterruptedUpdateIsRecoveredAndListsEachWidgetOnce) {
  ASSERT_EQ(0, Start());
  ASSERT_GT(Install("urn:a"), 0);
  Wst_CloseStore(store);
  store = nullptr;
  std::vector<std::pair<std::string, std::string>> snapshot;
  // Names and contents are copied now, so that each round can begin from the same store of one
  // widget.
  for (const std::string& name : ListFolder(dir_)) snapshot.emplace_back(name, ReadDiskFile(Path(name)));
  bool sawJournal = false;
  for (int32_t n = 1; n < 80; n++) {
    SCOPED_TRACE(n);
    // Started before the harness goes in, so that the start's own file work is not counted and n
    // refers to steps of the install alone.
    ASSERT_EQ(0, Start());
    Harness()->Install(dir_);
    Harness()->Arm(FaultHarness::POWER_OFF, n);
    const int32_t installed = Install("urn:b");
    // Has to be read before Restart(), which installs the harness afresh and so clears the flag.
    const bool fired = Harness()->fired;
    Harness()->Restart();
    FaultHarness::Uninstall();
    Wst_CloseStore(store);
    // Opened by hand and not through Start(), which would hide whether the open reported an
    // interrupted update.
    store = Wst_NewStore();
    const StoreConfig config = {dir_.c_str(), dir_.c_str(), "wm", 100, 1};
    const int32_t opened = Wst_OpenStoreWith(store, &config);
    sawJournal |= opened == STORE_INTERRUPTED;
    ASSERT_EQ(0, opened == STORE_INTERRUPTED ? Wst_RecoverStore(store) : Wst_LoadStore(store));
    const int32_t widgets = Wst_CountNodes(store, WIDGET_FILTER_WIDGETS);
    // One widget means the update was undone or had not begun to count; two mean it was completed.
    EXPECT_TRUE(widgets == 1 || widgets == 2);
    // The tree and the index are separate files, so this catches a recovery that brings back one
    // without the other.
    EXPECT_EQ(widgets, store->widgetIndex.count);
    EXPECT_NE(nullptr, Wst_FindWidgetByIdentity(store, "urn:a", nullptr));
    // No cut happened, so n is past the last step: the install must have succeeded, and there is
    // nothing further to try.
    if (!fired) {
      EXPECT_GT(installed, 0);
      EXPECT_EQ(2, widgets);
      break;
    }
    // Back to the store of one widget for the next round.
    Wst_CloseStore(store);
    store = nullptr;
    // Everything is deleted before the snapshot is written back, since a leftover journal or newer
    // copy would otherwise be read in the next round.
    for (const std::string& name : ListFolder(dir_)) std::remove(Path(name).c_str());
    for (const auto& [name, bytes] : snapshot) WriteDiskFile(Path(name), bytes);
  }
  // Without this the test could pass with no round having gone through Wst_RecoverStore().
  EXPECT_TRUE(sawJournal);
}

TEST_F(StoreObjectTest, SizesCountPackagesDescriptorsAndDataFiles) {
  ASSERT_EQ(0, Start());
  ASSERT_GT(Install("urn:a", "1.0", std::string(1000, 'x')), 0);
  const int32_t b = Install("urn:b", "1.0", std::string(300, 'y'));
  ASSERT_GT(b, 0);
  // Two packages of 1000 and 300 bytes, plus one block for the data file of each widget.
  EXPECT_EQ(1000 + 300 + 2 * STORE_BLOCK_SIZE, Wst_StoreSize(store));
  WidgetRecord incoming = {};
  incoming.packageSize = 500;
  const WidgetNode* replaced = Wst_FindWidgetByIdentity(store, "urn:b", nullptr);
  // The new widget adds 500 bytes and a data block, and the replaced one gives back its 300 bytes
  // and its block. The result is 1500 bytes plus two blocks.
  EXPECT_EQ(1000 + 300 + 2 * STORE_BLOCK_SIZE + 500 + STORE_BLOCK_SIZE - (300 + STORE_BLOCK_SIZE),
            Wst_SpaceAfterInstall(store, &incoming, replaced));
  // With nothing replaced there is nothing to subtract: 1800 bytes plus three blocks.
  EXPECT_EQ(1000 + 300 + 3 * STORE_BLOCK_SIZE + 500, Wst_SpaceAfterInstall(store, &incoming, nullptr));
}

TEST_F(StoreObjectTest, AFileIsReadInStepsAndAShortOneEnds) {
  ASSERT_EQ(0, Start());
  // Large enough that the transfer cannot be over in one call, which the count of calls below
  // relies on.
  const std::string package = Pattern(100000, 7);
  const int32_t a = Install("urn:a", "1.0", package), b = Install("urn:b");
  ASSERT_EQ(100000, Wst_WidgetFileSize(store, a, STORE_KIND_PACKAGE));
  std::string back(100000, '\0');
  auto* into = reinterpret_cast<uint8_t*>(back.data());
  int32_t calls = 0;
  // A call does one step and gives STORE_AGAIN until the transfer is complete, so the same call
  // with the same buffer is repeated.
  EXPECT_EQ(0, Drive([&] { return Wst_ReadWidgetFile(store, a, STORE_KIND_PACKAGE, into, 100000); }, &calls));
  EXPECT_TRUE(package == back);
  EXPECT_GE(calls, 5);  // opening, the index, and a chunk at a time
  // While one file is in transfer another waits.
  EXPECT_EQ(STORE_AGAIN, Wst_ReadWidgetFile(store, a, STORE_KIND_PACKAGE, into, 100000));
  uint8_t small[8];
  // The package of "urn:b" is the 2 bytes "PK" and would fit the buffer; it is refused only
  // because the transfer of "urn:a" is still open.
  EXPECT_EQ(STORE_BUSY, Wst_ReadWidgetFile(store, b, STORE_KIND_PACKAGE, small, 2));
  // The store has one transfer at a time, so the unfinished one is given up before the next read
  // can start.
  Wst_CancelWidgetFile(store);
  // Asking for more than the file holds ends instead of waiting.
  std::string longer(100010, '\0');
  EXPECT_EQ(STORE_READ_FAILED, Drive([&] {
              return Wst_ReadWidgetFile(store, a, STORE_KIND_PACKAGE, reinterpret_cast<uint8_t*>(longer.data()), 100010);
            }));
  // The helper's widget has no descriptor unless a test sets one, and its size is then an error
  // code and not 0.
  EXPECT_EQ(STORE_ABSENT, Wst_WidgetFileSize(store, a, STORE_KIND_DESCRIPTOR));
}

// ---- Store records ----

struct HookLog {
  // Counts the calls of each hook. A parse hook counts its call before looking at the answer, so
  // failed parses are included.
  int32_t packages = 0;
  int32_t descriptors = 0;
  int32_t freed = 0;
  // What both parse hooks return. With 0 they also attach a block of values to the record; with
  // another code they leave the record alone.
  int32_t answer = 0;
};
// The hooks are plain function pointers and cannot carry a log of their own, so it is global and a
// test has to reset it first.
HookLog g_hooks;

const WidgetConfigHooks kFakeHooks = {
    .parseDescriptor =
        [](WidgetRecord* record, const uint8_t*, int32_t) {
          g_hooks.descriptors++;
          // The 8 bytes are only something to hold and free; their content is not read here. They
          // come from Mem_Alloc because freeValues returns them with Mem_Free.
          if (g_hooks.answer == 0) record->descriptorValues = static_cast<WidgetConfigValues*>(Mem_Alloc(8));
          return g_hooks.answer;
        },
    .parsePackageConfig =
        [](WidgetRecord* record) {
          g_hooks.packages++;
          if (g_hooks.answer == 0) record->packageValues = static_cast<WidgetConfigValues*>(Mem_Alloc(8));
          return g_hooks.answer;
        },
    .freeValues =
        [](WidgetConfigValues* values) {
          g_hooks.freed++;
          Mem_Free(values);
        },
    .installSize = nullptr,
    .descriptorBytes = nullptr,
};

TEST_F(StoreObjectTest, StoreRecordsLoadTheirPackageInStepsAndSaveTheirFields) {
  g_hooks = HookLog{};
  ASSERT_EQ(0, Start());
  TestWidget w;
  w.package = Pattern(70000, 3);
  w.descriptor = "<descriptor/>";
  const int32_t id = InstallTestWidget(store, w);
  ASSERT_GT(id, 0);
  WidgetRecord* record = nullptr;
  ASSERT_EQ(0, Wst_FindWidgetById(store, id, &record));
  // Without the configuration library nothing can be parsed.
  Wst_SetConfigHooks(nullptr);
  // The refusal comes at once, before any step of reading.
  EXPECT_EQ(STORE_BUSY, Wst_LoadWidgetPackage(record));
  Wst_SetConfigHooks(&kFakeHooks);
  int32_t calls = 0;
  // Asking for the descriptor also brings in the package: after this one load both parse hooks
  // have run once.
  ASSERT_EQ(0, Drive([&] { return Wst_LoadWidgetDescriptor(record); }, &calls));
  EXPECT_GT(calls, 3);
  EXPECT_EQ(1, g_hooks.descriptors);
  EXPECT_EQ(1, g_hooks.packages);
  MemHandle block = nullptr;
  ASSERT_EQ(70000, Wst_GetPackageData(record, &block));
  EXPECT_EQ(0, std::memcmp(block->block, w.package.data(), 70000));
  Wst_DropPackageData(record);
  // -1 means no package is held, and the handle pointer may be null when only the size is wanted.
  EXPECT_EQ(-1, Wst_GetPackageData(record, nullptr));
  // Two blocks of values were made, and dropping the package frees just one of them.
  EXPECT_EQ(1, g_hooks.freed);
  // A package that does not parse is not kept.
  g_hooks.answer = -47;
  // -47 is a code of the hook's own choosing and must come back unchanged through the load.
  EXPECT_EQ(-47, Drive([&] { return Wst_LoadWidgetPackage(record); }));
  EXPECT_EQ(-1, Wst_GetPackageData(record, nullptr));
  g_hooks.answer = 0;

  // The state word is saved in ".mad"; names come from the index and cannot be set.
  ASSERT_EQ(0, record->ops->setStateWord(record, 0x55));
  // A record that belongs to the store refuses these setters, even with good arguments.
  EXPECT_EQ(STORE_BUSY, Wst_SetIdText(record, "x", 1));
  EXPECT_EQ(STORE_BUSY, Wst_SetSigned(record, 1));
  ASSERT_EQ(0, Start());
  // Start() closed the store that owned the former record, so the old pointer is dead and the
  // record is looked up again.
  ASSERT_EQ(0, Wst_FindWidgetById(store, id, &record));
  // No save was asked for: setting the state word had already written it to the file.
  EXPECT_EQ(0x55, record->stateWord);
  // The hooks are set for the whole process and not for one store, so they are taken away for the
  // tests that follow.
  Wst_SetConfigHooks(nullptr);
}

struct UserLog {
  // The values given to the free callback, in the order of the calls.
  std::vector<intptr_t> freed;
};
UserLog g_user;

const WidgetUserCallbacks kUserCallbacks = {
    .serialise =
        [](void*, intptr_t value, uint8_t* buffer, int32_t size) {
          // The size is coded in the value: 1007 gives 7 bytes and 2000 gives none.
          const int32_t n = static_cast<int32_t>(value % 1000);  // the value's bytes: n times 'u'
          // Without a buffer only the size is wanted, so nothing is written.
          if (buffer != nullptr) std::memset(buffer, 'u', static_cast<size_t>(size));
          return n;
        },
    .parse =
        [](void*, intptr_t* value, const uint8_t*, int32_t size) {
          *value = 5000 + size;
          return 0;
        },
    .free = [](void*, intptr_t value) { g_user.freed.push_back(value); },
};

TEST_F(StoreObjectTest, UserDataGoesToItsFileAndAnEmptyValueDeletesIt) {
  g_user = UserLog{};
  ASSERT_EQ(0, Start());
  const int32_t id = Install("urn:a");
  WidgetRecord* record = nullptr;
  ASSERT_EQ(0, Wst_FindWidgetById(store, id, &record));
  EXPECT_EQ(STORE_BUSY, Wst_SaveUserData(record, 7));  // no callbacks yet
  ASSERT_EQ(0, Wst_SetChangeCallbacks(record, &kUserCallbacks, nullptr));
  ASSERT_EQ(0, Wst_SaveUserData(record, 1007));
  // The file holds the 7 bytes that serialise produced for 1007.
  EXPECT_EQ(7, Wst_WidgetFileSize(store, id, STORE_KIND_USER));
  intptr_t value = 0;
  ASSERT_EQ(0, Wst_GetRecordUserValue(record, &value));
  EXPECT_EQ(1007, value);
  ASSERT_EQ(0, Start());
  ASSERT_EQ(0, Wst_FindWidgetById(store, id, &record));
  // The callbacks are not stored with the widget, so a fresh record needs them before its data can
  // be loaded.
  ASSERT_EQ(0, Wst_SetChangeCallbacks(record, &kUserCallbacks, nullptr));
  ASSERT_EQ(0, Wst_LoadUserData(record));
  ASSERT_EQ(0, Wst_GetRecordUserValue(record, &value));
  // The parse callback makes 5000 plus the size, so 5007 shows that the value came from the 7
  // bytes of the file and not from the 1007 saved earlier.
  EXPECT_EQ(5007, value);
  // A value of no bytes removes the file; the former value goes to the free callback.
  ASSERT_EQ(0, Wst_SaveUserData(record, 2000));
  EXPECT_EQ(STORE_ABSENT, Wst_WidgetFileSize(store, id, STORE_KIND_USER));
  // 1007 was freed when Start() closed the first store, and 5007 when 2000 replaced it. 2000 is
  // still held by the record and so is not in the list.
  EXPECT_EQ((std::vector<intptr_t>{1007, 5007}), g_user.freed);
}

// The parser is handed the value the record holds (in and out), not an empty one.
TEST_F(StoreObjectTest, LoadUserDataHandsTheParserTheValueHeld) {
  g_user = UserLog{};
  WidgetUserCallbacks inOut = kUserCallbacks;
  inOut.parse = [](void*, intptr_t* value, const uint8_t*, int32_t size) {
    *value += size;
    return 0;
  };
  ASSERT_EQ(0, Start());
  const int32_t id = Install("urn:a");
  WidgetRecord* record = nullptr;
  ASSERT_EQ(0, Wst_FindWidgetById(store, id, &record));
  ASSERT_EQ(0, Wst_SetChangeCallbacks(record, &inOut, nullptr));
  ASSERT_EQ(0, Wst_SaveUserData(record, 1007));
  ASSERT_EQ(0, Wst_LoadUserData(record));
  intptr_t value = 0;
  ASSERT_EQ(0, Wst_GetRecordUserValue(record, &value));
  // The parser adds the file's 7 bytes to the value it is given: 1007 + 7 = 1014. Handed an empty
  // value it would have made 7.
  EXPECT_EQ(1014, value);
  // The replaced value still goes to the free callback, once, after the parser has made the new
  // one from it.
  EXPECT_EQ((std::vector<intptr_t>{1007}), g_user.freed);
}

// ---- Data files ----

TEST_F(StoreObjectTest, DataFileWritesKeepTheLengthAndCancelKeepsTheOld) {
  ASSERT_EQ(0, Start());
  const int32_t id = Install("urn:a");
  const int32_t bare = [&] {
    TestWidget w;
    w.id = "urn:bare";
    // A size of -1 installs the widget without a data file, so opening it below gives
    // STORE_ABSENT.
    w.dataSize = -1;
    return InstallTestWidget(store, w);
  }();
  ASSERT_GT(bare, 0);
  StoreSettings* settings = nullptr;
  ASSERT_EQ(0, Wst_GetSettings(store, &settings));
  WidgetDataFile* file = nullptr;
  EXPECT_EQ(STORE_ABSENT, Wst_OpenDataFile(settings, bare, &file));
  ASSERT_EQ(0, Wst_OpenDataFile(settings, id, &file));
  WidgetDataFile* second = nullptr;
  // A widget's data file can be open once at a time; this is refused and "file" stays usable.
  EXPECT_EQ(STORE_BUSY, Wst_OpenDataFile(settings, id, &second));

  // The second argument is 1 to write and 0 to read. A started transfer has to be finished or
  // cancelled before another can start.
  ASSERT_EQ(0, Wst_StartDataFile(file, 1));
  EXPECT_EQ(STORE_BUSY, Wst_StartDataFile(file, 0));
  ASSERT_EQ(10, Wst_WriteDataFile(file, "0123456789", 10));
  ASSERT_EQ(0, Wst_FinishDataFile(file));
  EXPECT_EQ(10, Wst_DataFileSize(file));
  // The used size is 10 but the file keeps its full block; the two sizes are recorded apart.
  EXPECT_EQ(STORE_BLOCK_SIZE, Wst_WidgetFileSize(store, id, STORE_KIND_DATA));

  // Cancelled: the old content and used size stay.
  ASSERT_EQ(0, Wst_StartDataFile(file, 1));
  ASSERT_EQ(3, Wst_WriteDataFile(file, "abc", 3));
  Wst_CancelDataFile(file);
  EXPECT_EQ(10, Wst_DataFileSize(file));
  ASSERT_EQ(0, Wst_StartDataFile(file, 0));
  char back[11] = {};
  ASSERT_EQ(10, Wst_ReadDataFile(file, back, 10));
  EXPECT_STREQ("0123456789", back);
  Wst_CancelDataFile(file);
  // More than the file holds: -9.
  ASSERT_EQ(0, Wst_StartDataFile(file, 0));
  std::string big(STORE_BLOCK_SIZE + 1, '\0');
  // The limit for reading is the length of the file, one block, and not the used size of 10 bytes.
  EXPECT_EQ(STORE_SHORT_DATA, Wst_ReadDataFile(file, big.data(), STORE_BLOCK_SIZE + 1));
  Wst_CloseDataFile(file);

  // The used size reached "pref.uni".
  ASSERT_EQ(0, Start());
  // The former settings belonged to the closed store, so they are fetched again.
  ASSERT_EQ(0, Wst_GetSettings(store, &settings));
  EXPECT_EQ(10, Wst_GetDataSize(settings, id));
}

// "pref.uni" holds each widget's used size: a data file rewritten at the same used size leaves it as
// it is (its two copies keep their names), one of another size has it rewritten.
TEST_F(StoreObjectTest, ADataFileRewrittenAtItsUsedSizeLeavesTheSizesFileAlone) {
  ASSERT_EQ(0, Start());
  const int32_t id = Install("urn:a");
  StoreSettings* settings = nullptr;
  ASSERT_EQ(0, Wst_GetSettings(store, &settings));
  WidgetDataFile* file = nullptr;
  ASSERT_EQ(0, Wst_OpenDataFile(settings, id, &file));
  auto rewrite = [&](const char* bytes) {
    const int32_t n = static_cast<int32_t>(std::strlen(bytes));
    EXPECT_EQ(0, Wst_StartDataFile(file, 1));
    EXPECT_EQ(n, Wst_WriteDataFile(file, bytes, n));
    EXPECT_EQ(0, Wst_FinishDataFile(file));
  };
  // Lists which of the four possible names exist. A rewrite puts the new copies under other names,
  // so comparing two lists tells whether the sizes file was written in between.
  auto sizeCopies = [&] {
    std::vector<std::string> names;
    for (const char* name : {"wmprefa1.uni", "wmprefa2.uni", "wmprefb1.uni", "wmprefb2.uni"})
      if (FILE* f = std::fopen(Path(name).c_str(), "rb")) {
        std::fclose(f);
        names.push_back(name);
      }
    return names;
  };
  rewrite("0123456789");
  const std::vector<std::string> copies = sizeCopies();
  ASSERT_EQ(2u, copies.size());
  rewrite("abcdefghij");
  // Ten bytes replaced ten: the content changed but the used size did not.
  EXPECT_EQ(copies, sizeCopies());
  rewrite("xyz");
  // The used size went from 10 to 3, so the sizes file had to be written again.
  EXPECT_NE(copies, sizeCopies());
  Wst_CloseDataFile(file);
  ASSERT_EQ(0, Start());
  ASSERT_EQ(0, Wst_GetSettings(store, &settings));
  EXPECT_EQ(3, Wst_GetDataSize(settings, id));
  ASSERT_EQ(0, Wst_OpenDataFile(settings, id, &file));
  ASSERT_EQ(0, Wst_StartDataFile(file, 0));
  char back[4] = {};
  ASSERT_EQ(3, Wst_ReadDataFile(file, back, 3));
  EXPECT_STREQ("xyz", back);
  Wst_CloseDataFile(file);
}

TEST_F(StoreObjectTest, PowerLostDuringADataFileWriteKeepsTheOldOrTheNew) {
  ASSERT_EQ(0, Start());
  const int32_t id = Install("urn:a");
  // A new widget's data file is one block of zeros.
  const std::string old(STORE_BLOCK_SIZE, '\0');
  for (int32_t n = 1; n < 60; n++) {
    SCOPED_TRACE(n);
    // The folder is not put back between rounds. Once a round has completed its write, the later
    // ones start from "new", which the check below accepts as well.
    ASSERT_EQ(0, Start());
    StoreSettings* settings = nullptr;
    ASSERT_EQ(0, Wst_GetSettings(store, &settings));
    WidgetDataFile* file = nullptr;
    ASSERT_EQ(0, Wst_OpenDataFile(settings, id, &file));
    Harness()->Install(dir_);
    // In this mode the restart also takes back whatever was not synced, so a missing sync shows up
    // as lost or empty content.
    Harness()->Arm(FaultHarness::POWER_OFF_LOSSY, n);
    int32_t rc = Wst_StartDataFile(file, 1);
    // A short write counts as a failure, so the finish is not reached with part of the data.
    if (rc == 0) rc = Wst_WriteDataFile(file, "new", 3) == 3 ? 0 : -1;
    if (rc == 0) rc = Wst_FinishDataFile(file);
    Wst_CloseDataFile(file);
    // Read here because Restart() clears it.
    const bool fired = Harness()->fired;
    Harness()->Restart();
    FaultHarness::Uninstall();
    ASSERT_EQ(0, Start());
    ASSERT_EQ(0, Wst_GetSettings(store, &settings));
    ASSERT_EQ(0, Wst_OpenDataFile(settings, id, &file));
    ASSERT_EQ(0, Wst_StartDataFile(file, 0));
    std::string now(STORE_BLOCK_SIZE, '\0');
    ASSERT_EQ(STORE_BLOCK_SIZE, Wst_ReadDataFile(file, now.data(), STORE_BLOCK_SIZE));
    Wst_CloseDataFile(file);
    EXPECT_TRUE(now == old || now.compare(0, 3, "new") == 0);
    if (!fired) {
      EXPECT_EQ(0, rc);
      break;
    }
  }
}

TEST_F(StoreObjectTest, EveryFailedAllocationGivesNoMemoryAndLeaksNothing) {
  ASSERT_EQ(0, Start());
  const int32_t id = Install("urn:a");
  Wst_CloseStore(store);
  store = nullptr;
  int32_t before = 0, largest = 0;
  // The store is closed at this point, so this is the level every round must return to.
  Mem_GetFreeStats(&before, &largest);
  for (int32_t n = 1;; n++) {
    SCOPED_TRACE(n);
    // The n-th allocation from here on fails. With 30 allocations in the steps below, rounds 1 to
    // 30 would fail and round 31 would succeed and end the loop.
    Mem_SetDebugFailAt(n, 0);
    int32_t rc = Start();
    WidgetRecord* record = nullptr;
    if (rc == 0) rc = Wst_FindWidgetById(store, id, &record);
    StoreSettings* settings = nullptr;
    if (rc == 0) rc = Wst_GetSettings(store, &settings);
    // Switched off before the close, so that the failure can only hit the start and the two
    // lookups.
    Mem_SetDebugFailAt(0, 0);
    Wst_CloseStore(store);
    store = nullptr;
    int32_t after = 0;
    Mem_GetFreeStats(&after, &largest);
    EXPECT_EQ(before, after);
    if (rc == 0) break;
    EXPECT_EQ(STORE_NO_MEMORY, rc);
    // Stops the test if the steps still fail after 400 rounds, since the loop has no limit of its
    // own.
    ASSERT_LT(n, 400);
  }
}

}  // namespace
