// Download sessions: local packages installed into a store (and refused with the store untouched),
// updates and their refusals, the store's limits, running out of memory anywhere in an
// installation, and HTTP downloads from a scripted server on 127.0.0.1.
#include "widgetpkg/download_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "foundation/port/port_socket.h"
#include "security/tests/peer_process.h"
#include "widgetpkg/package_checks.h"
#include "widgetpkg/tests/pkg_test_support.h"
#include "widgetpkg/tests/sig_test_support.h"
#include "widgets/store_install.h"
#include "widgets/store_object.h"
#include "widgets/tests/install_helper.h"
#include "widgets/tests/store_test_support.h"
#include "widgets/widget_record.h"
#include "widgets/widget_tree.h"

namespace {

// Exercises the download session from both ends: packages handed over as bytes and packages or
// descriptors fetched over HTTP. The store tests build small zips, push them through InstallLocal
// and compare Snapshot maps of the folder from before and after, while Start reopens the same
// folder so that lookups answer from disk. The HTTP tests work without a store and drive one
// request to its end through FetchUrl. The result codes carry the control flow: 0 is success, -2
// asks for another step, and other negative values end the work. The last tests call the request
// layer directly, with certificate problem bits and a hand-built TLS session entry.
std::string Config(const std::string& id, const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<widget xmlns=\"http://www.w3.org/ns/widgets\" id=\"" + id + "\" version=\"" + version +
         "\" width=\"240\" height=\"120\">\n  <name>Clock</name>\n"
         "  <xwidget profile=\"1.0\"/>\n</widget>\n";
}

// The smallest package these tests install: a config.xml with the given identity, and an
// index.html. Two calls with the same id and different versions make an update pair.
std::string Package(const std::string& id = "http://example.org/clock", const std::string& version = "1.2.3") {
  return pkgtest::MakeZip({{"config.xml", Config(id, version)}, {"index.html", "<p>tick</p>"}});
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Keyed by name, so two snapshots compare equal only when the names and the contents agree. A
  // file added, removed or changed shows up, and the order of the folder listing does not matter.
  std::map<std::string, std::string> files;
  for (const std::string& name : ListFolder(dir)) files[name] = ReadDiskFile(dir + name);
  return files;
}

// Keeps one open store over the fixture's folder for each test. Tests may close it and set store
// to null, since Start and TearDown both pass the pointer to Wst_CloseStore as it stands, null
// included.
class DownloadSessionTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_EQ(0, Start());
  }
  void TearDown() override {
    Wst_CloseStore(store);
    StoreFixture::TearDown();
  }
  // Closes the store and opens the same folder again, so what a test reads afterwards comes from
  // the files and not from memory left by the installation. SetUp makes the first call while store
  // is still null.
  int32_t Start() {
    Wst_CloseStore(store);
    store = Wst_NewStore();
    const StoreConfig config = {dir_.c_str(), dir_.c_str(), "wm", 100, 1};
    int32_t rc = Wst_OpenStoreWith(store, &config);
    // An interrupted store is recovered instead of loaded. The power loss test depends on this
    // branch to reopen a folder whose last update was cut short.
    if (rc == STORE_INTERRUPTED) rc = Wst_RecoverStore(store);
    else if (rc == 0) rc = Wst_LoadStore(store);
    return rc;
  }
  // Reads store and policy at the moment of the call, so a test sets policy before it installs.
  // The size limit is the largest int32_t, which keeps it out of the way of the other checks.
  DownloadSession* NewSession() {
    const DownloadSetup setup = {store, nullptr, nullptr, 0x7fffffff, policy};
    return Wdl_NewSession(&setup);
  }
  // The local road: the bytes, Wdl_Finish, Wdl_Install and commit steps. The new id, or the first
  // failing result; *message gets the package check's message.
  int32_t InstallLocal(const std::string& bytes, std::string* message = nullptr) {
    DownloadSession* s = NewSession();
    // A session that cannot be created counts as -6, the same code the out-of-memory test expects
    // from a failure further on.
    if (s == nullptr) return -6;
    int32_t rc = Wdl_SetPackageData(s, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    if (rc == 0) rc = Wdl_Finish(s);
    // The message is taken whether or not Wdl_Finish succeeded, because refusals are what it
    // explains. It is copied into the caller's string before the session is freed.
    if (message != nullptr) {
      const char* text = Wdl_GetRecord(s)->packageMessage;
      *message = text != nullptr ? text : "";
    }
    if (rc == 0) rc = Wdl_Install(s);
    if (rc == 0) {
      // -2 means the commit has more steps to do, so the loop goes on until a step returns
      // something else: 0 when the commit is complete, or an error.
      do {
        rc = Wdl_CommitStep(s);
      } while (rc == -2);
    }
    // Runs after success and failure alike. The new id is read from the session, so that has to
    // happen before Wdl_FreeSession.
    Wdl_ReleaseInstall(s);
    if (rc == 0) rc = Wdl_InstalledId(s);
    Wdl_FreeSession(s);
    return rc;
  }
  WidgetStore* store = nullptr;
  // Stays null for tests without signatures. The test that sets it also frees it, after its last
  // session is gone.
  SecurityPolicy* policy = nullptr;
};

TEST_F(DownloadSessionTest, SignaturesDecideTheSignerAndASignedWidgetStaysSigned) {
  // The domain number 7 given here is the one the row for good.wgt expects back from
  // Wst_GetSignerDomain; the unsigned rows expect 0.
  policy = sigtest::PolicyOf(sigtest::PolicyWithDomain(7, {"root"}));
  const struct {
    const char* package;
    int32_t signedFlag;
    int32_t domain;
  } rows[] = {
      {"good.wgt", 1, 7},
      {"stranger.wgt", 0, 0},        // signed by a key of no domain
      {"member_changed.wgt", 0, 0},  // a signature that does not verify: unsigned, still installed
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.package);
    const int32_t id = InstallLocal(sigtest::FileOf(row.package));
    ASSERT_GT(id, 0);
    WidgetRecord* record = nullptr;
    ASSERT_EQ(0, Wst_FindWidgetById(store, id, &record));
    EXPECT_EQ(row.signedFlag, Wst_GetSignedFlag(record));
    EXPECT_EQ(row.domain, Wst_GetSignerDomain(record));
    if (row.signedFlag == 1) {
      // An unsigned update of a signed widget is refused.
      const auto before = Snapshot(dir_);
      EXPECT_EQ(-8, InstallLocal(Package("http://example.org/signed", "1.1")));
      EXPECT_EQ(before, Snapshot(dir_));
    }
    // Each row removes its widget again, so the next package is a new installation and is not
    // judged as an update of the one before.
    WidgetNode* node = Wst_FindInstalledCopy(store, id);
    ASSERT_NE(nullptr, node);
    ASSERT_EQ(0, Drive([&] { return Wst_UninstallStep(store, node); }));
  }
  Wpol_FreePolicy(policy);
  policy = nullptr;
}

TEST_F(DownloadSessionTest, ALocalPackageInstallsAndOpensByItsId) {
  const std::string clock = pkgtest::ReadAll(TOBREL_SOURCE_DIR "/widgetpkg/tests/data/clock.wgt");
  const int32_t id = InstallLocal(clock);
  ASSERT_GT(id, 0);
  // Reopening first means the identity, the id and the file sizes below are found in what was
  // written to disk.
  ASSERT_EQ(0, Start());
  WidgetNode* node = Wst_FindWidgetByIdentity(store, "http://example.org/clock", "1.2.3");
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(id, node->id);
  // The stored package is as long as the archive that was handed in.
  EXPECT_EQ(static_cast<int32_t>(clock.size()), Wst_WidgetFileSize(store, id, STORE_KIND_PACKAGE));
  // No descriptor: no ".wdf", and a zeroed data file.
  EXPECT_EQ(STORE_ABSENT, Wst_WidgetFileSize(store, id, STORE_KIND_DESCRIPTOR));
  EXPECT_EQ(STORE_BLOCK_SIZE, Wst_WidgetFileSize(store, id, STORE_KIND_DATA));
  WidgetRecord* record = nullptr;
  ASSERT_EQ(0, Wst_FindWidgetById(store, id, &record));
  EXPECT_EQ(0, Wst_GetSignedFlag(record));
}

TEST_F(DownloadSessionTest, RefusedPackagesLeaveTheStoreByteIdentical) {
  // One widget is installed beforehand, so the snapshots cover a store with content and the final
  // count of 1 shows that it survived all four refusals.
  ASSERT_GT(InstallLocal(Package("http://example.org/other", "1.0")), 0);
  const std::string noConfig = pkgtest::MakeZip({{"index.html", "<p>x</p>"}});
  const std::string badConfig = pkgtest::MakeZip({{"config.xml", "<widget><name>broken"}, {"index.html", "x"}});
  const std::string climbing = pkgtest::MakeZip({{"../config.xml", Config("http://example.org/up", "1.0")}});
  const std::string bomb = pkgtest::ReadAll(pkgtest::Fixtures() + "/bomb.zip");
  const struct {
    const char* name;
    const std::string& bytes;
  } rows[] = {{"no config", noConfig}, {"bad config", badConfig}, {"climbing member", climbing}, {"bomb", bomb}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = Snapshot(dir_);
    std::string message;
    const int32_t rc = InstallLocal(row.bytes, &message);
    EXPECT_LT(rc, 0);
    // -2 is the request for another step. As a final result it would mean an unfinished
    // installation and not a refusal.
    EXPECT_NE(-2, rc);
    EXPECT_FALSE(message.empty());
    EXPECT_NE(std::string(kWpkgMsgSuccess), message);
    EXPECT_EQ(before, Snapshot(dir_));
  }
  ASSERT_EQ(0, Start());
  EXPECT_EQ(1, Wst_CountNodes(store, WIDGET_FILTER_WIDGETS));
}

// Each refused package names its own cause: the one the checks find, or why its config.xml could
// not be taken (missing, not well-formed, a version of the wrong form), never a later check's.
TEST_F(DownloadSessionTest, EachRefusalNamesItsCause) {
  // The end of the document is a parameter so that a row can leave the widget element open: "\n"
  // gives a config.xml that is not well-formed, "</widget>" a complete one.
  const auto config = [](const std::string& version, const std::string& end) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<widget xmlns=\"http://www.w3.org/ns/widgets\" id=\"http://x/w\""
           " version=\"" + version + "\" width=\"100\" height=\"100\"><name>W</name>" + end;
  };
  const struct {
    const char* name;
    std::string bytes;
    int32_t code;
    const char* message;
  } rows[] = {
      {"no config.xml", pkgtest::MakeZip({{"index.html", "<p>x</p>"}}), -19, "Not config.xml in Package"},
      {"empty config.xml", pkgtest::MakeZip({{"config.xml", ""}, {"index.html", "x"}}), -19, "Not config.xml in Package"},
      {"config.xml not closed", pkgtest::MakeZip({{"config.xml", config("1.0", "\n")}, {"index.html", "x"}}), -19,
       "Invalid config.xml in Package"},
      {"a date for a version", pkgtest::MakeZip({{"config.xml", config("2006-07-26", "</widget>")}, {"index.html", "x"}}),
       -19, "Invalid ID-Version in config"},
      {"four version fields", pkgtest::MakeZip({{"config.xml", config("1.2.3.4", "</widget>")}, {"index.html", "x"}}),
       -19, "Invalid ID-Version in config"},
      {"no index.html", pkgtest::MakeZip({{"config.xml", config("1.0", "</widget>")}}), -19, "Not index.html in Package"},
      {"not an archive", std::string(64, 'z'), -19, "Package is not a zip archive"},
      {"a text file", std::string("this is not a zip\n"), -19, "Package is not a zip archive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string message;
    EXPECT_EQ(row.code, InstallLocal(row.bytes, &message));
    EXPECT_EQ(row.message, message);
  }
  // A good package after them installs, its checks saying so.
  std::string message;
  EXPECT_GT(InstallLocal(pkgtest::MakeZip({{"config.xml", config("1.0", "</widget>")}, {"index.html", "x"}}), &message), 0);
  EXPECT_EQ(std::string(kWpkgMsgSuccess), message);
}

TEST_F(DownloadSessionTest, UpdatesNeedANewerVersionAndKeepTheirData) {
  const int32_t id = InstallLocal(Package("http://example.org/clock", "1.2.3"));
  ASSERT_GT(id, 0);
  const auto before = Snapshot(dir_);
  // An equal version is refused just like a lower one: against the installed 1.2.3, both 1.2.3 and
  // 1.2.2 give WDL_NOT_NEWER, and only 1.2.4 goes through.
  EXPECT_EQ(WDL_NOT_NEWER, InstallLocal(Package("http://example.org/clock", "1.2.3")));
  EXPECT_EQ(WDL_NOT_NEWER, InstallLocal(Package("http://example.org/clock", "1.2.2")));
  EXPECT_EQ(before, Snapshot(dir_));
  // An update returns the id the widget already had. Together with the count of 1 below, this
  // shows that the widget was replaced and not added a second time.
  EXPECT_EQ(id, InstallLocal(Package("http://example.org/clock", "1.2.4")));
  ASSERT_EQ(0, Start());
  EXPECT_NE(nullptr, Wst_FindWidgetByIdentity(store, "http://example.org/clock", "1.2.4"));
  EXPECT_EQ(1, Wst_CountNodes(store, WIDGET_FILTER_WIDGETS));
  // Removal frees the id for a new installation.
  WidgetNode* node = Wst_FindWidgetByIdentity(store, "http://example.org/clock", nullptr);
  ASSERT_NE(nullptr, node);
  ASSERT_EQ(0, Drive([&] { return Wst_UninstallStep(store, node); }));
  // Version 1.0 is lower than the 1.2.4 just removed and still installs, so the removed widget's
  // version no longer takes part in the comparison.
  EXPECT_GT(InstallLocal(Package("http://example.org/clock", "1.0")), 0);
}

TEST_F(DownloadSessionTest, InputsAndOrderAreChecked) {
  DownloadSession* s = NewSession();
  ASSERT_NE(nullptr, s);
  const std::string first = Package();
  const std::string second = Package("http://example.org/second", "1.0");
  auto bytes = [](const std::string& b) { return reinterpret_cast<const uint8_t*>(b.data()); };
  // Before there is a package, each later stage answers -14, the code for a call out of order; -8
  // is the code for a bad argument.
  EXPECT_EQ(-14, Wdl_Install(s));
  EXPECT_EQ(-14, Wdl_CommitStep(s));
  EXPECT_EQ(-14, Wdl_Finish(s));
  EXPECT_EQ(-14, Wdl_FinishDescriptor(s));
  // The refused empty input does not use up the session's one chance to take data: the next call
  // with real bytes succeeds.
  EXPECT_EQ(-8, Wdl_SetPackageData(s, bytes(first), 0));
  EXPECT_EQ(0, Wdl_SetPackageData(s, bytes(first), static_cast<int32_t>(first.size())));
  // A second package is refused and the first one stays in place, which the unchanged
  // packageLength confirms.
  EXPECT_EQ(-14, Wdl_SetPackageData(s, bytes(second), static_cast<int32_t>(second.size())));
  EXPECT_EQ(static_cast<int32_t>(first.size()), s->packageLength);
  EXPECT_EQ(-8, Wdl_SetPackageUrl(s, "ftp://example.org/a.wgt", 23));
  EXPECT_EQ(-8, Wdl_SetPackageUrl(s, "", 0));
  // The scheme is matched without regard to case, so HTTP: passes where ftp: and an empty address
  // were refused.
  EXPECT_EQ(0, Wdl_SetPackageUrl(s, "HTTP://example.org/a.wgt", 24));
  DownloadParams params = {};
  // The phases are 0 for the descriptor and 1 for the package; 2 is out of range. None of these
  // three calls starts a request, which is why Wdl_SendRequest below is still out of order.
  EXPECT_EQ(-8, Wdl_StartRequest(s, 2, &params));
  EXPECT_EQ(-8, Wdl_StartRequest(s, 1, nullptr));
  EXPECT_EQ(-14, Wdl_StartRequest(s, 0, &params));  // no descriptor address
  int32_t delay = 0;
  EXPECT_EQ(-14, Wdl_SendRequest(s, &delay));
  EXPECT_EQ(0, Wdl_Finish(s));
  EXPECT_EQ(0, Wdl_Install(s));
  EXPECT_EQ(-14, Wdl_Install(s));
  Wdl_FreeSession(s);  // an installation begun and never committed leaves nothing behind
  ASSERT_EQ(0, Start());
  EXPECT_EQ(0, Wst_CountNodes(store, WIDGET_FILTER_WIDGETS));
}

TEST_F(DownloadSessionTest, AHundredWidgetsStopANewInstallationBeforeAnyWrite) {
  // Fills the store with urn:w0 to urn:w99. The package tried afterwards has another id, so it
  // would be the 101st widget and not an update.
  for (int32_t i = 0; i < 100; i++) {
    storetest::TestWidget w;
    w.id = "urn:w" + std::to_string(i);
    ASSERT_GT(storetest::InstallTestWidget(store, w), 0) << i;
  }
  const auto before = Snapshot(dir_);
  EXPECT_EQ(WDL_TOO_MANY, InstallLocal(Package()));
  EXPECT_EQ(before, Snapshot(dir_));
}

TEST_F(DownloadSessionTest, TheSizeLimitHoldsBeforeAnyWrite) {
  const std::string bytes = Package();
  // The fourth field is the size limit, here 1000. Taking the data still succeeds; the limit is
  // applied in Wdl_Finish, before Wdl_Install is ever called.
  const DownloadSetup setup = {store, nullptr, nullptr, 1000, nullptr};
  DownloadSession* s = Wdl_NewSession(&setup);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(0, Wdl_SetPackageData(s, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())));
  EXPECT_EQ(WDL_NO_SPACE, Wdl_Finish(s));
  Wdl_FreeSession(s);
}

TEST_F(DownloadSessionTest, RunningOutOfMemoryAnywhereLeavesTheStoreUnchanged) {
  const std::string bytes = Package();
  const auto before = Snapshot(dir_);
  Mem_SetDebugFailAt(0, 0);
  Mem_GetDebugAllocCalls();
  int32_t failures = 0;
  // Moves the first failing allocation one place later in each round, so every allocation of the
  // installation gets its turn. The loop ends with the first round that installs the widget.
  for (int32_t n = 1; n < 100000; n++) {
    // From the n-th allocation on, every one fails (a single failure may be retried and recovered).
    Mem_SetDebugFailAt(n, 1);
    const int32_t rc = InstallLocal(bytes);
    const int32_t calls = Mem_GetDebugAllocCalls();
    // Failures are switched off before anything else runs, since reopening the store and taking
    // the snapshot need memory themselves.
    Mem_SetDebugFailAt(0, 0);
    if (rc > 0) {
      // Success is accepted only if the failing point lay at or beyond the end of the run. With n
      // = 50, a count of 60 would mean that allocations had failed and nobody reported it.
      ASSERT_GE(n, calls) << "an allocation failed and the installation still succeeded";
      break;
    }
    failures++;
    ASSERT_EQ(-6, rc) << "allocation " << n;
    ASSERT_EQ(0, Start());
    ASSERT_EQ(before, Snapshot(dir_)) << "allocation " << n;
  }
  // Guards against an empty pass: if the failure setting had no effect, the first round would
  // succeed and the checks in the loop would never run.
  EXPECT_GT(failures, 10);
  ASSERT_EQ(0, Start());
  // The one widget comes from the successful last round; the failed rounds before it added
  // nothing.
  EXPECT_EQ(1, Wst_CountNodes(store, WIDGET_FILTER_WIDGETS));
}

TEST_F(DownloadSessionTest, APowerLossAtEveryWriteOfAnUpdateLeavesTheOldOrTheNewWidget) {
  const std::string older = Package("http://example.org/clock", "1.2.3");
  const std::string newer = pkgtest::MakeZip({{"config.xml", Config("http://example.org/clock", "1.2.4")},
                                              {"index.html", std::string(20000, 'n')}});
  ASSERT_GT(InstallLocal(older), 0);
  // The store is closed before the snapshot is taken, because these files are written back as the
  // starting point of every round.
  Wst_CloseStore(store);
  store = nullptr;
  const auto snapshot = Snapshot(dir_);
  bool completed = false;
  // The n-th round cuts the power at the n-th point the harness counts. The loop stops after the
  // first round in which the fault no longer fires, and reaching 200 without such a round fails
  // the check after the loop.
  for (int32_t n = 1; n < 200 && !completed; n++) {
    SCOPED_TRACE("power off at " + std::to_string(n));
    // The store is opened before the harness is installed and armed, so the count covers the
    // update and not the opening.
    ASSERT_EQ(0, Start());
    Harness()->Install(dir_);
    Harness()->Arm(FaultHarness::POWER_OFF_LOSSY, n);
    const int32_t rc = InstallLocal(newer);
    // Saved before the harness is restarted and removed, because the checks further down need to
    // know whether this round was really interrupted.
    const bool fired = Harness()->fired;
    Harness()->Restart();
    FaultHarness::Uninstall();
    // Opens the folder as after a reboot, with the harness gone. Start recovers the store here if
    // it reports an interruption.
    ASSERT_EQ(0, Start());
    ASSERT_EQ(1, Wst_CountNodes(store, WIDGET_FILTER_WIDGETS));
    WidgetNode* old = Wst_FindWidgetByIdentity(store, "http://example.org/clock", "1.2.3");
    WidgetNode* now = Wst_FindWidgetByIdentity(store, "http://example.org/clock", "1.2.4");
    // Exactly one version may be there. Both, or neither, would mean that the update was left half
    // done.
    ASSERT_TRUE((old != nullptr) != (now != nullptr));
    WidgetNode* node = old != nullptr ? old : now;
    // The package file must belong to the version the store reports: a record of 1.2.3 beside the
    // 1.2.4 archive would fail the size check.
    const std::string& bytes = old != nullptr ? older : newer;
    EXPECT_EQ(static_cast<int32_t>(bytes.size()), Wst_WidgetFileSize(store, node->id, STORE_KIND_PACKAGE));
    // The result is checked only for an undisturbed round. After a power loss, either version on
    // disk is a valid outcome.
    if (!fired) {
      EXPECT_GT(rc, 0);
      EXPECT_NE(nullptr, now);
      completed = true;
    }
    Wst_CloseStore(store);
    store = nullptr;
    // The files are removed first and then written back, so nothing that the update created is
    // carried into the next round.
    for (const std::string& name : ListFolder(dir_)) std::remove(Path(name).c_str());
    for (const auto& [name, bytes] : snapshot) WriteDiskFile(Path(name), bytes);
  }
  EXPECT_TRUE(completed);
  ASSERT_EQ(0, Start());
}

// ---- HTTP -----------------------------------------------------------------------------------------

// The scripted server, started once; it stops by itself, and the fixture ends it by its id.
struct Server {
  // A port of 0 means that the server did not start; the HTTP tests check for this before they
  // send anything.
  int port = 0;
  int pid = 0;
  std::string package = Package();
  Server() {
    const std::string path = pkgtest::TempDir() + "/clock.wgt";
    pkgtest::WriteAll(path, package);
    FILE* out = popen(("python3 " TOBREL_SOURCE_DIR "/widgetpkg/tests/download_server.py " + path).c_str(), "r");
    if (out == nullptr) return;
    // Waits for the server's own line.
    if (fscanf(out, "ready %d %d", &port, &pid) != 2) port = 0;
    pipe = out;
  }
  ~Server() {
    // The signal comes before pclose, which waits for the child to end and would otherwise hold up
    // the test program's exit.
    if (pid > 0) kill(pid, SIGTERM);
    if (pipe != nullptr) pclose(pipe);
  }
  FILE* pipe = nullptr;
};

Server& TheServer() {
  // Built on the first call and shared by all later ones; its destructor ends the server when the
  // program exits.
  static Server server;
  return server;
}

struct Fetched {
  int32_t result;
  std::string url;  // the phase's address afterwards
  int32_t length;   // the bytes kept
  int32_t progress;  // the most bytes Wdl_GetProgress reported received
};

// Runs one request from address to end: phase 0 fetches the descriptor, any other value passed
// here the package. The results are read from the session after the request is stopped, so the
// session must outlive the call.
Fetched FetchUrl(DownloadSession* s, int32_t phase, const std::string& url) {
  EXPECT_EQ(0, phase == 0 ? Wdl_SetDescriptorUrl(s, url.data(), static_cast<int32_t>(url.size()))
                          : Wdl_SetPackageUrl(s, url.data(), static_cast<int32_t>(url.size())));
  DownloadParams params = {};
  params.connectTimeout = 5000;
  params.receiveTimeout = 5000;
  params.responseTimeout = 5000;
  params.identification = "tobrel-test";
  params.identificationLength = 11;
  int32_t rc = Wdl_StartRequest(s, phase, &params);
  int32_t progress = 0;
  // A result of 0 has two meanings here: from Wdl_StartRequest it lets the first step run, and
  // from Wdl_SendRequest it ends the loop through the break below. -2 goes round again and any
  // other value stops the loop.
  for (int32_t steps = 0; rc == 0 || rc == -2; steps++) {
    if (rc == 0 && steps > 0) break;
    int32_t delay = 0;
    rc = Wdl_SendRequest(s, &delay);
    int32_t expected = 0, received = 0;
    // Keeps the highest count seen, because progress can only be asked for while the request
    // exists.
    if (Wdl_GetProgress(s, &expected, &received) == 0 && received > progress) progress = received;
    // A positive delay is answered with a short fixed pause of 200 microseconds, whatever its
    // size, which keeps the loop from spinning at full speed.
    if (rc == -2 && delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // A limit on the steps turns a request that never finishes into a test failure instead of a
    // hang.
    if (steps > 2000000) {
      ADD_FAILURE() << "the request never ended";
      break;
    }
  }
  Wdl_StopRequest(s);
  Atom address = phase == 0 ? s->descriptorUrl : s->packageUrl;
  // Once the request is stopped, progress is refused with -14. The two timeout fields only serve
  // as places to write to, since params is no longer needed.
  EXPECT_EQ(-14, Wdl_GetProgress(s, &params.connectTimeout, &params.receiveTimeout));
  return {rc, address != nullptr ? Atom_Text(address) : "", phase == 0 ? s->descriptorLength : s->packageLength,
          progress};
}

Fetched Fetch(DownloadSession* s, int32_t phase, const std::string& path) {
  return FetchUrl(s, phase, "http://127.0.0.1:" + std::to_string(TheServer().port) + path);
}

class DownloadHttpTest : public ::testing::Test {
 protected:
  // The file and socket tables and the network are set up once for the suite. These tests have no
  // store, so StoreFixture is not used.
  static void SetUpTestSuite() {
    Port_InitFileTable();
    Port_InitSocketTable();
    Port_NetStartup();
  }
};

// Every allocation moves the movable blocks: the request's address, whose text lives in one, is
// still read whole while the request is configured.
TEST_F(DownloadHttpTest, TheAddressSurvivesMovingBlocks) {
  ASSERT_GT(TheServer().port, 0) << "the scripted server did not start";
  const DownloadSetup setup = {nullptr, nullptr, nullptr, 0x7fffffff, nullptr};
  DownloadSession* s = Wdl_NewSession(&setup);
  ASSERT_NE(nullptr, s);
  // Moving is switched on for the fetch alone: the session already exists, and the checks run
  // after it is switched off again.
  Mem_SetDebugMoveAll(1);
  const Fetched got = Fetch(s, 1, "/pkg/charset.wgt");
  Mem_SetDebugMoveAll(0);
  EXPECT_EQ(0, got.result);
  EXPECT_EQ(static_cast<int32_t>(TheServer().package.size()), got.length);
  Wdl_FreeSession(s);
}

TEST_F(DownloadHttpTest, ScriptedAnswers) {
  ASSERT_GT(TheServer().port, 0) << "the scripted server did not start";
  const std::string base = "http://127.0.0.1:" + std::to_string(TheServer().port);
  const int32_t packageLength = static_cast<int32_t>(TheServer().package.size());
  // The descriptor rows mark the limit: 30,000 bytes pass and 30,001 are refused, whether the
  // length is announced or the body comes in chunks. The session has no question callback, so the
  // challenge rows show what happens without a user to ask.
  const struct {
    const char* name;
    int32_t phase;
    const char* path;
    int32_t result;
    const char* finalPath;  // the address kept afterwards, when not the path itself
  } rows[] = {
      {"charset parameter accepted", 1, "/pkg/charset.wgt", 0, nullptr},
      {"type in capitals", 1, "/pkg/capitals.wgt", WDL_BAD_TYPE, nullptr},
      {"no type", 1, "/pkg/untyped.wgt", WDL_BAD_TYPE, nullptr},
      {"30,000 announced", 0, "/desc/30000.wdf", 0, nullptr},
      {"30,001 announced", 0, "/desc/30001.wdf", WDL_DESCRIPTOR_TOO_LARGE, nullptr},
      {"30,001 chunked", 0, "/desc/chunked.wdf", WDL_DESCRIPTOR_TOO_LARGE, nullptr},
      {"not found", 1, "/pkg/none.wgt", WDL_BAD_STATUS, nullptr},
      {"301 keeps the new address", 1, "/pkg/moved.wgt", 0, "/pkg/charset.wgt"},
      {"five redirects followed", 1, "/hop/0/5", 0, nullptr},
      {"sixth redirect refused", 1, "/hop/0/6", WDL_BAD_STATUS, nullptr},
      {"redirect to ftp:", 1, "/to/ftp", WDL_BAD_STATUS, nullptr},
      {"redirect to file:", 1, "/to/file", WDL_BAD_STATUS, nullptr},
      {"redirect to widget:", 1, "/to/widget", WDL_BAD_STATUS, nullptr},
      {"empty credentials", 1, "/auth.wgt", 0, nullptr},
      {"a second challenge answered too", 1, "/auth/twice.wgt", 0, nullptr},
      {"a challenge without a realm", 1, "/auth/norealm.wgt", 0, nullptr},
      {"no challenge of a known scheme", 1, "/auth/unknown.wgt", WDL_REQUEST_AUTH, nullptr},
      {"credentials refused every time", 1, "/auth/never.wgt", WDL_BAD_STATUS, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DownloadSetup setup = {nullptr, nullptr, nullptr, 0x7fffffff, nullptr};
    DownloadSession* s = Wdl_NewSession(&setup);
    ASSERT_NE(nullptr, s);
    const Fetched got = Fetch(s, row.phase, row.path);
    EXPECT_EQ(row.result, got.result);
    // The 301 row expects the new address to be kept, while the row with five redirects expects
    // the address first asked for.
    EXPECT_EQ(base + (row.finalPath != nullptr ? row.finalPath : row.path), got.url);
    if (row.result == 0) {
      // The only descriptor row that succeeds is the one of 30,000 bytes; every successful package
      // row delivers the server's one package.
      EXPECT_EQ(row.phase == 1 ? packageLength : 30000, got.length);
      EXPECT_EQ(got.length, got.progress);
    }
    if (row.result == 0 && row.phase == 1) {
      EXPECT_EQ(-5, Wdl_Finish(s));  // no store: the result of "signature.xml" (none)
    }
    Wdl_FreeSession(s);
  }
}

// A server that asks for a client certificate over TLS (openssl s_server, TLS 1.0, with a
// certificate of its own that no root trusts and that names another host): the user is asked about
// the certificate, then about the client certificate, and no certificate is sent whatever the
// answer. A refused server certificate ends the request as refused.
struct Questions {
  // Filled in after the session is created, because the session needs the address of this object
  // first. It must be set before the request starts, as Ask passes it on to Wdl_Answer.
  DownloadSession* session = nullptr;
  int32_t answer = 1;
  std::vector<int32_t> kinds;
  static void Ask(void* context, const DownloadQuestion* question) {
    auto* q = static_cast<Questions*>(context);
    q->kinds.push_back(question->kind);
    Wdl_Answer(q->session, q->answer);  // from inside the callback, as the player's modal box does
  }
};

TEST_F(DownloadHttpTest, AClientCertificateRequestIsPutToTheUser) {
  const std::string dir = pkgtest::TempDir() + "/tls_server";
  ASSERT_EQ(0, std::system(("rm -rf " + dir + " && mkdir -p " + dir + " && cd " + dir +
                            " && openssl req -x509 -sha1 -newkey rsa:1024 -nodes -keyout key.pem -out cert.pem -days 2"
                            " -subj /CN=localhost 2>/dev/null && printf 'not a package' > clock.wgt")
                               .c_str()));
  PeerProcess server;
  // Port 0 lets the system choose a free port. -verify asks for a client certificate without
  // insisting on one, -WWW serves clock.wgt from the working directory, and timeout ends the
  // server after 60 seconds at the latest.
  ASSERT_TRUE(server.Start({"/usr/bin/timeout", "60", "/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-tls1",
                            "-cipher", "AES128-SHA:@SECLEVEL=0", "-WWW", "-verify", "1", "-cert", "cert.pem", "-key",
                            "key.pem"},
                           dir, ""));
  std::string accepted;
  ASSERT_TRUE(server.WaitForLine("ACCEPT", &accepted)) << server.Output();
  const std::string url = "https://127.0.0.1:" + accepted.substr(accepted.rfind(':') + 1) + "/clock.wgt";
  // With the answer 0 the request ends at the server certificate, so the question about the client
  // certificate never comes.
  const struct {
    int32_t answer;
    std::vector<int32_t> kinds;
    int32_t result;
  } rows[] = {
      // The response is read (it is no package): the handshake went on without a certificate.
      {1, {WDL_ASK_CERT_UNTRUSTED, WDL_ASK_CLIENT_CERT}, WDL_BAD_TYPE},
      {0, {WDL_ASK_CERT_UNTRUSTED}, WDL_REQUEST_REFUSED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    Questions questions;
    questions.answer = row.answer;
    const DownloadSetup setup = {nullptr, Questions::Ask, &questions, 0x7fffffff, nullptr};
    DownloadSession* s = Wdl_NewSession(&setup);
    ASSERT_NE(nullptr, s);
    questions.session = s;
    const Fetched got = FetchUrl(s, 1, url);
    EXPECT_EQ(row.result, got.result);
    EXPECT_EQ(row.kinds, questions.kinds);
    Wdl_FreeSession(s);
  }
}

TEST(DownloadRequestTest, CertificateProblemsNameTheirKind) {
  // Several bits may be set at once, and the rows fix which one wins: 0x3 is untrusted and not
  // host, 0xc is not yet valid and not expired, and 0x20001 is invalid although the untrusted bit
  // is set too.
  const struct {
    uint32_t bits;
    int32_t kind;
  } rows[] = {
      {0x1, WDL_ASK_CERT_UNTRUSTED}, {0x2, WDL_ASK_CERT_HOST},     {0x3, WDL_ASK_CERT_UNTRUSTED},
      {0x4, WDL_ASK_CERT_EXPIRED},   {0x8, WDL_ASK_CERT_NOT_YET},  {0xc, WDL_ASK_CERT_NOT_YET},
      {0x10000, WDL_ASK_CERT_INVALID}, {0x20001, WDL_ASK_CERT_INVALID}, {0x8000001, WDL_ASK_CERT_SIGNATURE},
      {0x10000000, WDL_ASK_CERT_WEAK}, {0x100, WDL_ASK_CERT_INVALID}, {0x10, WDL_ASK_CERT_INVALID},
  };
  for (const auto& row : rows) EXPECT_EQ(row.kind, Wdl_QuestionKind(row.bits)) << std::hex << row.bits;
}

TEST(DownloadRequestTest, ASerialisedSessionIsCheckedAgainstItsLength) {
  DownloadRequest* request = Wdl_NewRequest(nullptr);
  ASSERT_NE(nullptr, request);
  std::string entry;
  // Appends a number as four bytes, lowest first: 443 becomes bb 01 00 00.
  auto le = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) entry.push_back(static_cast<char>(v >> (8 * i)));
  };
  le(9);
  entry += "127.0.0.1";
  le(443), le(3), le(1);
  entry += std::string(32, '\x11');
  le(32), le(5), le(0), le(0);
  entry += std::string(56, '\x22');
  // Checks the hand-built layout before it is used: 4 + 9 + 12 + 32 + 16 + 56 = 129 bytes, of
  // which 9 are the host text. The offsets patched below depend on it.
  ASSERT_EQ(static_cast<size_t>(WDL_TLS_SESSION_FIXED + 9), entry.size());
  DownloadContext* context = Wdl_RequestContext(request);
  // The length is passed apart from the bytes, so a caller can claim fewer than there are, as the
  // call with whole - 1 does.
  auto seed = [&](const std::string& bytes, int32_t length) {
    return Wdl_SeedTlsSession(context, reinterpret_cast<const uint8_t*>(bytes.data()), length);
  };
  const int32_t whole = static_cast<int32_t>(entry.size());
  EXPECT_EQ(0, seed(entry, whole));
  EXPECT_EQ(-8, seed(entry, whole - 1));
  std::string lying = entry;
  // The offset skips the 4-byte host length and the 9 bytes of host, then 52 bytes of fixed
  // fields. Setting the lowest byte of a zero field makes it 100, while the entry keeps its real
  // length.
  lying[4 + 9 + 52] = 100;  // a peer chain of 100 bytes that is not there
  EXPECT_EQ(-8, seed(lying, whole));
  std::string noId = entry;
  noId[4 + 9 + 44] = 0;  // a session id of no bytes
  EXPECT_EQ(-8, seed(noId, whole));
  // A session that seeds nothing leaves the request configured all the same.
  DownloadParams params = {};
  params.url = "http://127.0.0.1/";
  params.urlLength = 17;
  // Uses the entry that was just refused with -8. Configuring must still return 0, so a bad saved
  // session does not stop the request.
  params.tlsSession = reinterpret_cast<const uint8_t*>(lying.data());
  params.tlsSessionLength = whole;
  EXPECT_EQ(0, Wdl_ConfigureRequest(request, &params));
  // Only the address changes from the call that succeeded, so the -8 is due to the ftp: scheme and
  // not to the session bytes.
  params.url = "ftp://127.0.0.1/";
  params.urlLength = 16;
  EXPECT_EQ(-8, Wdl_ConfigureRequest(request, &params));
  Wdl_FreeRequest(request);
}

}  // namespace
