// Installing and removing widgets as stepped store transactions: what a new installation, an update
// that keeps the data and a removal leave in the store; requests that do not fit; and a failure or a
// power loss at every write, after which the store holds the old or the new widget set wholly.
#include "widgets/store_install.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "widgets/data_file.h"
#include "widgets/store_object.h"
#include "widgets/store_settings.h"
#include "widgets/tests/store_test_support.h"
#include "widgets/widget_record.h"
#include "widgets/widget_tree.h"

namespace {

// An installation record as a download leaves it: names, id, version and the package bytes.
struct Incoming {
  // The record owns four handles made here: the fixed name "Clock" and the id, version and package
  // from the arguments. Lengths are passed explicitly, so the package is stored without a
  // terminator and packageSize equals the string's size. A signedFlag of -1 stands for undecided,
  // 0 for unsigned and 1 for signed.
  Incoming(const std::string& id, const std::string& version, const std::string& package, int32_t signedFlag = -1) {
    record = Wst_NewInstallRecord();
    record->name = Str_NewHandle("Clock", 5, 0);
    record->idText = Str_NewHandle(id.data(), static_cast<int32_t>(id.size()), 0);
    record->versionText = Str_NewHandle(version.data(), static_cast<int32_t>(version.size()), 0);
    record->package = Mem_NewHandle(static_cast<int32_t>(package.size()));
    std::memcpy(record->package->block, package.data(), package.size());
    record->packageSize = static_cast<int32_t>(package.size());
    record->signedFlag = signedFlag;
  }
  // The handles are freed and set to null before the record itself goes, so Wst_FreeWidgetRecord
  // sees no pointer to freed memory. This also means an Incoming must outlive the Install call
  // that uses its record; the same record may be offered again after a refusal.
  ~Incoming() {
    for (MemHandle* h : {&record->name, &record->idText, &record->versionText, &record->package}) {
      if (*h != nullptr) Mem_FreeHandle(*h);
      *h = nullptr;
    }
    Wst_FreeWidgetRecord(record);
  }
  WidgetRecord* record;
};

// Holds one store over the fixture's folder. Tests change it through Install and Remove, then call
// Start to drop the memory and read the files back, so later checks see what really reached the
// disk.
class StoreInstallTest : public StoreFixture {
 protected:
  // The store is closed while the folder of the base fixture still exists. After the power loss
  // tests the pointer is null here, so closing has to accept null.
  void TearDown() override {
    Wst_CloseStore(store);
    StoreFixture::TearDown();
  }
  // Acts as a restart: the old store is closed and a new one built from the files. Node, record
  // and settings pointers taken before this call are stale afterwards and must be looked up again.
  int32_t Start() {
    Wst_CloseStore(store);
    store = Wst_NewStore();
    const StoreConfig config = {dir_.c_str(), dir_.c_str(), "wm", 100, 1};
    int32_t rc = Wst_OpenStoreWith(store, &config);
    // An open that reports an interrupted transaction goes through recovery in place of the plain
    // load. Other open errors are returned unchanged, so callers get 0 only when the store is
    // ready for use.
    if (rc == STORE_INTERRUPTED) rc = Wst_RecoverStore(store);
    else if (rc == 0) rc = Wst_LoadStore(store);
    return rc;
  }
  // Runs an installation to its end: the new widget's id, or the error.
  int32_t Install(WidgetRecord* record, WidgetNode* replace = nullptr, int32_t keepData = 0) {
    // The new widget goes directly under the root node. A null replace asks for a new
    // installation; otherwise replace names the installed copy to update, and keepData decides
    // whether its data survives.
    InstallRequest request = {record, Wst_GetRootNode(store), nullptr, replace, keepData, 0};
    InstallHandle* handle = nullptr;
    int32_t rc = Wst_BeginInstall(store, &request, &handle);
    if (rc != 0) return rc;
    rc = Drive([&] { return Wst_InstallStep(handle); });
    // The node has to be fetched before Wst_EndInstall, which gives up the handle.
    WidgetNode* node = Wst_InstalledNode(handle);
    Wst_EndInstall(handle);
    // An error from the steps wins over the node. Success without a node becomes -1, so a caller
    // that expects a positive id fails in that case too.
    return rc != 0 ? rc : node != nullptr ? node->id : -1;
  }
  // A removal has no handle of its own: the same node is passed at each step and the store
  // remembers which removal is running.
  int32_t Remove(WidgetNode* node) { return Drive([&] { return Wst_UninstallStep(store, node); }); }
  // Takes the whole folder as a map from file name to bytes, which serves both as a snapshot to
  // restore from and as a list of names to check.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const std::string& name : ListFolder(dir_)) files[name] = ReadDiskFile(Path(name));
    return files;
  }
  // The settings are fetched anew at each use because Start replaces the store they belong to.
  // EXPECT is used since gtest's ASSERT macros cannot return from a function with a result.
  StoreSettings* Settings() {
    StoreSettings* settings = nullptr;
    EXPECT_EQ(0, Wst_GetSettings(store, &settings));
    return settings;
  }
  // Null whenever a test has closed the store itself, which keeps Start and TearDown from closing
  // it twice.
  WidgetStore* store = nullptr;
};

TEST_F(StoreInstallTest, ANewWidgetGetsItsFilesAndAZeroedDataFile) {
  ASSERT_EQ(0, Start());
  Incoming w("urn:clock", "1.2.3", "PK-clock");
  const int32_t id = Install(w.record);
  ASSERT_EQ(1, id);
  // From here on the checks read the reopened store, not the one that did the installation.
  ASSERT_EQ(0, Start());
  WidgetNode* node = Wst_FindWidgetByIdentity(store, "urn:clock", "1.2.3");
  ASSERT_NE(nullptr, node);
  EXPECT_STREQ("Clock", Wst_GetNodeName(store, node));
  // Eight is the length of "PK-clock". The record brought no descriptor, so that file is absent,
  // while the data file takes a full block on disk although its logical size in the settings is
  // still 0.
  EXPECT_EQ(8, Wst_WidgetFileSize(store, id, STORE_KIND_PACKAGE));
  EXPECT_EQ(STORE_ABSENT, Wst_WidgetFileSize(store, id, STORE_KIND_DESCRIPTOR));
  EXPECT_EQ(STORE_BLOCK_SIZE, Wst_WidgetFileSize(store, id, STORE_KIND_DATA));
  EXPECT_EQ(0, Wst_GetDataSize(Settings(), id));
  WidgetRecord* record = nullptr;
  ASSERT_EQ(0, Wst_FindWidgetById(store, id, &record));
  EXPECT_EQ(1, Wst_GetRecordSerial(record));
  // The version text "1.2.3" is split into numbers, and its third part is 3.
  EXPECT_EQ(3, record->versionMicro);
  std::string back(8, '\0');
  EXPECT_EQ(0, Drive([&] {
              return Wst_ReadWidgetFile(store, id, STORE_KIND_PACKAGE, reinterpret_cast<uint8_t*>(back.data()), 8);
            }));
  EXPECT_EQ("PK-clock", back);
}

// An index entry with an empty text cannot be loaded again: such a record is refused and the store
// still opens with what it had.
TEST_F(StoreInstallTest, ARecordWithAnEmptyNameIdOrVersionIsRefused) {
  ASSERT_EQ(0, Start());
  Incoming kept("urn:kept", "1.0", "PK-kept");
  ASSERT_EQ(1, Install(kept.record));
  // The member pointer empties a different field in each pass while the other two stay valid, so a
  // refusal can be blamed on that one field.
  for (MemHandle WidgetRecord::*field : {&WidgetRecord::name, &WidgetRecord::idText, &WidgetRecord::versionText}) {
    Incoming w("urn:empty", "1.0", "PK-empty");
    // The handle from the constructor is freed first, because the destructor sees just the one
    // that replaces it.
    Mem_FreeHandle(w.record->*field);
    w.record->*field = Str_NewHandle("", 0, 0);
    EXPECT_EQ(STORE_BAD_ARGUMENT, Install(w.record));
    ASSERT_EQ(0, Start());
    EXPECT_NE(nullptr, Wst_FindWidgetByIdentity(store, "urn:kept", "1.0"));
    // A null version matches the id alone, so this would also find the refused widget under some
    // other version.
    EXPECT_EQ(nullptr, Wst_FindWidgetByIdentity(store, "urn:empty", nullptr));
  }
}

// Installs 1.2.3 with four bytes of data, updates it to 1.2.4 with keepData set, restarts, and
// compares id, serial, data and install time with those from before.
TEST_F(StoreInstallTest, AnUpdateKeepsItsSerialDataAndInstallTime) {
  ASSERT_EQ(0, Start());
  Incoming first("urn:clock", "1.2.3", "old");
  const int32_t id = Install(first.record);
  ASSERT_GT(id, 0);
  WidgetDataFile* data = nullptr;
  ASSERT_EQ(0, Wst_OpenDataFile(Settings(), id, &data));
  ASSERT_EQ(0, Wst_StartDataFile(data, 1));
  ASSERT_EQ(4, Wst_WriteDataFile(data, "kept", 4));
  ASSERT_EQ(0, Wst_FinishDataFile(data));
  Wst_CloseDataFile(data);
  // Setting a stamp gives the former one back: read and put back.
  TimeStamp installed = {};
  ASSERT_EQ(0, Wst_SetTimeStamp(Settings(), id, 0, &installed));
  // A copy is passed because the call overwrites its argument with the stamp it replaces. The
  // first call left a zero stamp in the settings; this one puts the real one back, and installed
  // keeps its value for the comparison at the end.
  TimeStamp put = installed;
  Wst_SetTimeStamp(Settings(), id, 0, &put);

  // Same id without naming the node, or a node that is not the installed copy: refused.
  Incoming again("urn:clock", "1.2.4", "new");
  EXPECT_EQ(STORE_BAD_ARGUMENT, Install(again.record));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Install(again.record, Wst_GetRootNode(store)));
  WidgetNode* node = Wst_FindWidgetByIdentity(store, "urn:clock", nullptr);
  // An update returns the id of the widget it replaces, so the data file and settings entry found
  // under that id still belong to it.
  ASSERT_EQ(id, Install(again.record, node, 1));
  ASSERT_EQ(0, Start());
  node = Wst_FindWidgetByIdentity(store, "urn:clock", "1.2.4");
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(1, Wst_CountNodes(store, WIDGET_FILTER_WIDGETS));
  WidgetRecord* record = nullptr;
  ASSERT_EQ(0, Wst_FindWidgetById(store, id, &record));
  EXPECT_EQ(1, Wst_GetRecordSerial(record));
  EXPECT_EQ(4, Wst_GetDataSize(Settings(), id));
  ASSERT_EQ(0, Wst_OpenDataFile(Settings(), id, &data));
  ASSERT_EQ(0, Wst_StartDataFile(data, 0));
  // One byte more than is read, zeroed, so that the four bytes form a terminated string for the
  // comparison.
  char back[5] = {};
  ASSERT_EQ(4, Wst_ReadDataFile(data, back, 4));
  EXPECT_STREQ("kept", back);
  Wst_CloseDataFile(data);
  TimeStamp now = {};
  ASSERT_EQ(0, Wst_SetTimeStamp(Settings(), id, 0, &now));
  EXPECT_EQ(installed.day, now.day);
  EXPECT_EQ(installed.milliseconds, now.milliseconds);
  TimeStamp updated = {};
  // Stamp 1 is the update time, as stamp 0 is the install time; the update must have set it.
  ASSERT_EQ(0, Wst_SetTimeStamp(Settings(), id, 1, &updated));
  EXPECT_NE(0, updated.day);
}

TEST_F(StoreInstallTest, ASignedWidgetIsNotReplacedByAnUnsignedOne) {
  ASSERT_EQ(0, Start());
  Incoming first("urn:s", "1.0", "P", 1);
  const int32_t id = Install(first.record);
  ASSERT_GT(id, 0);
  WidgetNode* node = Wst_FindWidgetByIdentity(store, "urn:s", nullptr);
  Incoming unsignedOne("urn:s", "1.1", "P", 0);
  // The refusal leaves the installed node in place, which is why the same pointer can be used for
  // the next attempt. An undecided flag of -1 is let through where 0 is not.
  EXPECT_EQ(STORE_BAD_ARGUMENT, Install(unsignedOne.record, node));
  Incoming undecided("urn:s", "1.1", "P", -1);
  EXPECT_EQ(id, Install(undecided.record, node));
}

TEST_F(StoreInstallTest, RemovalDeletesTheWidgetAndFreesItsId) {
  ASSERT_EQ(0, Start());
  Incoming a("urn:a", "1.0", "AAAA"), b("urn:b", "1.0", "BB");
  // The initialisers run from left to right, so "urn:a" gets id 1 and "urn:b" id 2.
  const int32_t ida = Install(a.record), idb = Install(b.record);
  ASSERT_EQ(1, ida);
  ASSERT_EQ(2, idb);
  WidgetNode* na = Wst_FindWidgetByIdentity(store, "urn:a", nullptr);
  WidgetNode* nb = Wst_FindWidgetByIdentity(store, "urn:b", nullptr);
  // Another node while a removal runs waits.
  ASSERT_EQ(STORE_AGAIN, Wst_UninstallStep(store, na));
  EXPECT_EQ(STORE_BUSY, Wst_UninstallStep(store, nb));
  ASSERT_EQ(0, Remove(na));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Remove(Wst_GetRootNode(store)));
  ASSERT_EQ(0, Start());
  EXPECT_EQ(1, Wst_CountNodes(store, WIDGET_FILTER_WIDGETS));
  EXPECT_EQ(nullptr, Wst_FindIndexEntry(&store->widgetIndex, ida));
  for (int32_t kind : {STORE_KIND_PACKAGE, STORE_KIND_MAD, STORE_KIND_DATA})
    EXPECT_EQ(STORE_ABSENT, Wst_WidgetFileSize(store, ida, kind));
  // A negative result is no size: the settings have no entry for the removed id.
  EXPECT_EQ(-5, Wst_GetDataSize(Settings(), ida));
  TimeStamp stamp = {};
  ASSERT_EQ(0, Wst_SetTimeStamp(Settings(), ida, 0, &stamp));
  EXPECT_EQ(0, stamp.day);  // the entry was gone: a new one starts at zero
  // The freed id serves the next installation; removing the last widget leaves the store as new.
  Incoming c("urn:c", "1.0", "C");
  EXPECT_EQ(ida, Install(c.record));
  ASSERT_EQ(0, Remove(Wst_FindWidgetByIdentity(store, "urn:c", nullptr)));
  ASSERT_EQ(0, Remove(Wst_FindWidgetByIdentity(store, "urn:b", nullptr)));
  // No widget file is left; the index keeps the next serial number.
  for (const auto& [name, bytes] : Files()) EXPECT_NE(0u, name.rfind("wm0", 0)) << name;
  ASSERT_EQ(0, Start());
  EXPECT_EQ(0, store->widgetIndex.count);
  // Ids are reused but serials are not: the three installations took 1, 2 and 3, so the next is 4
  // even with an empty index.
  EXPECT_EQ(4, store->widgetIndex.nextSerial);
}

TEST_F(StoreInstallTest, AFailureOrPowerLossAtEveryWriteLeavesTheOldOrTheNewStore) {
  ASSERT_EQ(0, Start());
  Incoming a("urn:a", "1.0", "AAAA");
  ASSERT_GT(Install(a.record), 0);
  Wst_CloseStore(store);
  store = nullptr;
  // Taken with the store closed, so that each round starts from the same bytes.
  const auto snapshot = Files();
  for (FaultHarness::Mode mode : {FaultHarness::FAIL_ONE, FaultHarness::POWER_OFF_LOSSY}) {
    bool completed = false;
    // The fault moves one write further each round until the installation ends before reaching it.
    // If 119 rounds are not enough, completed stays false and the test fails.
    for (int32_t n = 1; n < 120 && !completed; n++) {
      SCOPED_TRACE(std::to_string(mode) + " at " + std::to_string(n));
      // Opening comes before the harness is installed, so its file accesses do not count towards
      // n.
      ASSERT_EQ(0, Start());
      Harness()->Install(dir_);
      Harness()->Arm(mode, n);
      Incoming b("urn:b", "1.0", std::string(150000, 'b'));
      const int32_t rc = Install(b.record);
      const bool fired = Harness()->fired;
      // After a failed install the memory is what the files say (checked below against a restart).
      const bool failedInMemory = rc < 0 && Wst_FindWidgetByIdentity(store, "urn:b", nullptr) == nullptr &&
                                  store->widgetIndex.count == 1;
      // The result, the fired flag and the state in memory are read before this point, since the
      // restart below discards the store they describe.
      Harness()->Restart();
      FaultHarness::Uninstall();
      ASSERT_EQ(0, Start());
      const int32_t widgets = Wst_CountNodes(store, WIDGET_FILTER_WIDGETS);
      // The widget tree and the index are separate structures; a half-applied change would show as
      // different counts.
      EXPECT_EQ(widgets, store->widgetIndex.count);
      WidgetNode* nb = Wst_FindWidgetByIdentity(store, "urn:b", nullptr);
      if (widgets == 2) {
        ASSERT_NE(nullptr, nb);
        EXPECT_EQ(150000, Wst_WidgetFileSize(store, nb->id, STORE_KIND_PACKAGE));
      } else {
        EXPECT_EQ(1, widgets);
        EXPECT_EQ(nullptr, nb);
        // The old set on disk: a single failure (no power loss) left the memory at it too.
        if (mode == FaultHarness::FAIL_ONE) {
          EXPECT_TRUE(failedInMemory);
        }
      }
      // The fault lay beyond the last write, so this run was undisturbed and must have given an
      // id.
      if (!fired) {
        EXPECT_GT(rc, 0);
        completed = true;
      }
      Wst_CloseStore(store);
      store = nullptr;
      // The folder is emptied first because the attempt may have added files that writing the
      // snapshot back would not remove.
      for (const std::string& name : ListFolder(dir_)) std::remove(Path(name).c_str());
      for (const auto& [name, bytes] : snapshot) WriteDiskFile(Path(name), bytes);
    }
    EXPECT_TRUE(completed);
  }
}

TEST_F(StoreInstallTest, APowerLossAtEveryWriteOfARemovalLeavesTheWidgetOrNot) {
  ASSERT_EQ(0, Start());
  Incoming a("urn:a", "1.0", "AAAA"), b("urn:b", "1.0", "BB");
  ASSERT_GT(Install(a.record), 0);
  ASSERT_GT(Install(b.record), 0);
  Wst_CloseStore(store);
  store = nullptr;
  const auto snapshot = Files();
  bool completed = false;
  for (int32_t n = 1; n < 120 && !completed; n++) {
    SCOPED_TRACE(n);
    ASSERT_EQ(0, Start());
    Harness()->Install(dir_);
    Harness()->Arm(FaultHarness::POWER_OFF_LOSSY, n);
    const int32_t rc = Remove(Wst_FindWidgetByIdentity(store, "urn:a", nullptr));
    const bool fired = Harness()->fired;
    Harness()->Restart();
    FaultHarness::Uninstall();
    ASSERT_EQ(0, Start());
    const int32_t widgets = Wst_CountNodes(store, WIDGET_FILTER_WIDGETS);
    EXPECT_EQ(widgets, store->widgetIndex.count);
    // The widget that is not being removed has to survive whichever way the interrupted removal
    // ends.
    EXPECT_NE(nullptr, Wst_FindWidgetByIdentity(store, "urn:b", nullptr));
    WidgetNode* na = Wst_FindWidgetByIdentity(store, "urn:a", nullptr);
    if (widgets == 2) {
      ASSERT_NE(nullptr, na);
      EXPECT_EQ(4, Wst_WidgetFileSize(store, na->id, STORE_KIND_PACKAGE));
    } else {
      EXPECT_EQ(1, widgets);
      EXPECT_EQ(nullptr, na);
      // Id 1 belongs to "urn:a", the first widget installed in the empty store. With its node
      // gone, its package must not be left behind.
      EXPECT_EQ(STORE_ABSENT, Wst_WidgetFileSize(store, 1, STORE_KIND_PACKAGE));
    }
    if (!fired) {
      // Without a fault the removal has to report success, not merely leave a consistent store.
      EXPECT_EQ(0, rc);
      completed = true;
    }
    Wst_CloseStore(store);
    store = nullptr;
    for (const std::string& name : ListFolder(dir_)) std::remove(Path(name).c_str());
    for (const auto& [name, bytes] : snapshot) WriteDiskFile(Path(name), bytes);
  }
  EXPECT_TRUE(completed);
}

}  // namespace
