// The update check's per-widget steps over a real widget store: the package digest in bounded
// steps (against sha1sum), and the usage collection and reset of a closed widget's data file
// (the report inflated by Python's zlib), under the runtime's data lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/port/port_file.h"
#include "foundation/port/port_ticks.h"
#include "foundation/text/str_handle.h"
#include "net/load_manager.h"
#include "urlmime/mime_registry.h"
#include "urlmime/url_scheme.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/tests/config_test_support.h"
#include "widgetpkg/download_request.h"
#include "widgetpkg/update_steps.h"
#include "widgetpkg/url_permissions.h"
#include "widgetpkg/usage_report.h"
#include "widgetpkg/widget_loader.h"
#include "widgetpkg/widget_content.h"
#include "widgetpkg/widget_view_runtime.h"
#include "widgets/store_object.h"
#include "widgets/tests/install_helper.h"

namespace fs = std::filesystem;

namespace {

// The id is also the default id in UpdateClientTest::Register, so a plain registration there
// describes this same widget.
const char kConfig[] =
    "<widget xmlns=\"http://www.w3.org/ns/widgets\" id=\"http://example.org/steps\" version=\"1.0\">"
    "<name>Steps</name></widget>";

// Returns what the command prints, with trailing newlines and spaces cut so it compares directly
// with a digest or a number. A pipe that cannot be opened gives an empty string and the exit
// status is not looked at, so a tool that fails shows up as a mismatch in the caller.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Gives each test its own store in a fresh temporary directory with one installed widget, and an
// UpdateEntry that points at it. Tests call Upd_DigestStep and Upd_UsageStep on that entry
// directly, without a client. UpdateClientTest builds on the same set-up.
class UpdateSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Neither struct has an initialiser, so zeroing them is what gives the null data lock, the
    // empty view list and usage phase 0 that the tests start from.
    std::memset(&runtime_, 0, sizeof runtime_);
    std::memset(&entry_, 0, sizeof entry_);
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/updstepsXXXXXX";
    root_ = mkdtemp(pattern);
    storage_ = root_ + "/storage/";
    fs::create_directories(storage_);
    Port_InitFileTable();
    Wpkg_InstallStoreHooks();
    store_ = Wst_NewStore();
    const StoreConfig config = {storage_.c_str(), storage_.c_str(), "wm", 100, 1};
    // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs, by then
    // with an entry_ that is all zero.
    ASSERT_EQ(0, Wst_OpenStoreWith(store_, &config));
    ASSERT_EQ(0, Wst_LoadStore(store_));
    // A package of exactly 10,000 bytes: the padding member (bytes that do not compress) is sized
    // to make it so.
    std::string noise(12000, '\0');
    // The fixed seed gives the same bytes on each run, so the package does not vary. The unsigned
    // arithmetic wraps by definition, and the top byte is taken because the low bits of such a
    // generator repeat after short periods.
    uint32_t seed = 12345;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    std::string pad = noise.substr(0, 9000);
    // Each round builds the archive and corrects the padding by how far it missed. If 9000 bytes
    // of padding gave a package of 9300, the next padding would be 9000 + 10000 - 9300 = 9700
    // bytes. More than one round is run because the archive's overhead can shift a little with the
    // padding's size.
    for (int round = 0; round < 3; round++) {
      package_ = pkgtest::MakeZip({{"config.xml", kConfig}, {"pad.bin", pad}});
      pad = noise.substr(0, pad.size() + 10000 - package_.size());
    }
    // The last round changed the padding after building, so the archive is built once more from
    // the final padding.
    package_ = pkgtest::MakeZip({{"config.xml", kConfig}, {"pad.bin", pad}});
    // The digest test counts calls for exactly this size, so a package that missed it would fail
    // there for a misleading reason.
    ASSERT_EQ(package_.size(), 10000u);
    storetest::TestWidget w;
    w.package = package_;
    id_ = storetest::InstallTestWidget(store_, w);
    ASSERT_GT(id_, 0);
    entry_.runtime = &runtime_;
    entry_.store = store_;
    entry_.widgetId = id_;
    entry_.answeredStatus = -1;
  }
  void TearDown() override {
    // The entry still holds a pointer to the store, so it is released before the store is closed.
    Upd_FreeEntry(&entry_);
    Wst_CloseStore(store_);
    fs::remove_all(root_);
  }

  // Mode 2 opens the file for writing; ReadDataFile uses 1. Empty input skips the write but still
  // opens and closes the file. A failed ASSERT returns from this helper only, and the test that
  // called it carries on.
  void WriteDataFile(const std::string& bytes) {
    WidgetHandle* file = nullptr;
    ASSERT_EQ(0, Wst_OpenWidgetDataFile(store_, static_cast<uint32_t>(id_), 2, &file));
    int32_t done = 0;
    if (!bytes.empty()) {
      ASSERT_EQ(0, Wst_WriteWidgetDataFile(store_, file, bytes.data(), static_cast<int32_t>(bytes.size()), &done));
    }
    Wst_CloseWidgetDataFile(store_, file);
  }
  // Uses EXPECT throughout because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns a string. The size is asked for first, so the buffer fits
  // the whole file and comparisons cover each byte.
  std::string ReadDataFile() {
    WidgetHandle* file = nullptr;
    EXPECT_EQ(0, Wst_OpenWidgetDataFile(store_, static_cast<uint32_t>(id_), 1, &file));
    int32_t size = 0;
    EXPECT_EQ(0, Wst_GetWidgetDataFileSize(store_, file, &size));
    std::string bytes(static_cast<size_t>(size), '\0');
    int32_t done = 0;
    if (size > 0) {
      EXPECT_EQ(0, Wst_ReadWidgetDataFile(store_, file, bytes.data(), size, &done));
    }
    Wst_CloseWidgetDataFile(store_, file);
    return bytes;
  }
  // The preference stream of the entries, in this order.
  static std::string Prefs(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The bytes come from the preference store's own writer and not from a layout spelled out
    // here, so the tests compare against whatever that writer produces.
    PrefStore* prefs = Pref_New(WGT_PREF_LIMIT);
    for (const auto& [k, v] : entries)
      Pref_Set(prefs, reinterpret_cast<const uint8_t*>(k.data()), static_cast<int32_t>(k.size()),
               reinterpret_cast<const uint8_t*>(v.data()), static_cast<int32_t>(v.size()));
    // The used count is the size of the written stream, so the buffer is exact and one Pref_Write
    // call takes it all. With no entries the write is skipped and the result is an empty string.
    std::string out(static_cast<size_t>(prefs->used), '\0');
    PrefWriter writer;
    Pref_BeginWrite(prefs, &writer);
    int32_t written = 0;
    if (prefs->used > 0) Pref_Write(prefs, &writer, reinterpret_cast<uint8_t*>(out.data()), prefs->used, &written);
    Pref_Free(prefs);
    return out;
  }
  // The end mark, the record's length and the stored usage record of counters with some time.
  static std::string UsageTail() {
    UsageCounters counters;
    // Usage is added to the selected slot on top of what is there, so the counters must start from
    // zero.
    std::memset(&counters, 0, sizeof counters);
    Wgt_SelectUsageSlot(&counters, 2026, 12, 24);
    Wgt_AddUsageSeconds(&counters, 1, 10, 125);
    int32_t length = 0;
    // Called with no buffer, it only reports how long the record will be. The second call below
    // writes it into a buffer of that size.
    Usage_EncipherRecord(&counters, nullptr, 0, &length);
    // Five bytes precede the record: one for the end mark and four for the length.
    std::string out(5 + static_cast<size_t>(length), '\0');
    out[0] = static_cast<char>(PREF_END_MARK);
    // The length is stored with its most significant byte first. A length of 4660 (0x1234) gives
    // the bytes 00 00 12 34, the last two from shifts of 8 and 0.
    for (int i = 0; i < 4; i++) out[1 + i] = static_cast<char>((static_cast<uint32_t>(length) >> (24 - 8 * i)) & 0xff);
    int32_t written = 0;
    Usage_EncipherRecord(&counters, reinterpret_cast<uint8_t*>(out.data()) + 5, length, &written);
    return out;
  }
  // Runs the usage step until it gives something other than -2; the calls made.
  int32_t Drive(int32_t* code) {
    int32_t calls = 0;
    // A result of -2 means there is more to do. One Drive covers one half of the work: the first
    // call collects and stops at phase 2, the next resets and stops at phase 4. The limit of 1000
    // keeps a step that never finishes from hanging the test; the code is then still -2 and the
    // caller's check on it fails.
    do *code = Upd_UsageStep(&entry_), calls++;
    while (*code == -2 && calls < 1000);
    return calls;
  }

  std::string root_, storage_, package_;
  WidgetStore* store_ = nullptr;
  int32_t id_ = 0;
  WidgetRuntime runtime_;
  // Points at runtime_ and store_ without owning them, so both have to stay valid until
  // Upd_FreeEntry has run.
  UpdateEntry entry_;
};

// The expected digest comes from sha1sum over a copy of the same bytes written outside the store,
// so the installed package and the hashing are checked together. The list of codes pins the
// bounded steps: five calls that ask for more, then one that finishes.
TEST_F(UpdateSteps, DigestOfTenThousandBytesTakesSixCallsAndEqualsSha1sum) {
  const std::string path = root_ + "/package.wgt";
  pkgtest::WriteAll(path, package_);
  const std::string expected = Shell("sha1sum " + path + " | cut -d' ' -f1");
  // A SHA-1 digest is 20 bytes, so 40 hex digits. If sha1sum were missing, the empty output would
  // stop the test here and not at the comparison.
  ASSERT_EQ(expected.size(), 40u);
  std::vector<int32_t> codes;
  int32_t code;
  // The limit of 20 ends the loop even if the step keeps answering -2; the comparison of the codes
  // then fails.
  do codes.push_back(code = Upd_DigestStep(&entry_));
  while (code == -2 && codes.size() < 20);
  EXPECT_EQ(codes, (std::vector<int32_t>{-2, -2, -2, -2, -2, 0}));
  ASSERT_EQ(entry_.hashReady, 1);
  EXPECT_EQ(std::string(static_cast<const char*>(entry_.hash->block)), expected);
  EXPECT_EQ(Upd_DigestStep(&entry_), 0);  // finished: nothing more

  UpdateEntry missing = entry_;
  // Wipes the pointers just copied from entry_. Without this, missing would share the finished
  // hash handle, and both entries would release it.
  std::memset(&missing, 0, sizeof missing);
  missing.store = store_;
  // The store holds one widget, so this id belongs to none. The failure has to appear both as the
  // return value and in stepResult.
  missing.widgetId = id_ + 100;
  EXPECT_EQ(Upd_DigestStep(&missing), -1);
  EXPECT_EQ(missing.stepResult, -1);
  Upd_FreeEntry(&missing);
}

// The keys are deliberately not in alphabetical order and one value is empty, so a reset that
// sorted the entries or dropped empty ones would change the bytes. The entry goes from phase 0 to
// 2 when the report is ready, and to 4 once the record is gone from the file.
TEST_F(UpdateSteps, CollectionReportsTheRecordAndTheResetKeepsThePreferencesInOrder) {
  const std::string prefs = Prefs({{"zeta", "1"}, {"alpha", "two"}, {"mid", ""}});
  WriteDataFile(prefs + UsageTail());
  int32_t code = 0;
  Drive(&code);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(entry_.usagePhase, 2);
  ASSERT_NE(entry_.statistics, nullptr);
  const std::string report(static_cast<const char*>(entry_.statistics->block));
  EXPECT_EQ(entry_.statisticsLength, static_cast<int32_t>(report.size()));
  // The report is base64 text, which has no character that the shell treats specially, so it can
  // stand unquoted on the command line. Only the inflated length is compared, not the contents.
  EXPECT_EQ(Shell("/usr/bin/python3 -c \"import base64,zlib,sys; print(len(zlib.decompress(base64.b64decode(sys.argv[1]))))\" " +
                report),
            "4608");
  // The lock must be free between the two halves, since a view that wants to save would otherwise
  // wait on an entry that is not working.
  EXPECT_EQ(runtime_.loader.dataLock, nullptr);
  Drive(&code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(entry_.usagePhase, 4);
  EXPECT_EQ(ReadDataFile(), prefs);
}

// Covers the files in which one part or both are absent. With no usage record the collection goes
// straight to phase 4 and gives no report; with a record alone, the reset leaves an empty file.
TEST_F(UpdateSteps, DataFilesWithoutRecordOrWithOnlyARecord) {
  struct Case {
    const char* name;
    std::string file;
    int32_t phaseAfterCollect;
    std::string afterReset;
  };
  const std::string prefs = Prefs({{"k", "v"}});
  const std::vector<Case> cases = {
      {"empty", "", 4, ""},
      {"preferences only", prefs, 4, prefs},
      {"record only", UsageTail(), 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the report of the case before. The loop relies on Upd_FreeEntry leaving the runtime,
    // store and widget id in place, since only the phase is set again.
    Upd_FreeEntry(&entry_);
    entry_.usagePhase = 0;
    WriteDataFile(c.file);
    int32_t code = 0;
    Drive(&code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(entry_.usagePhase, c.phaseAfterCollect);
    // A report exists exactly when the phase is 2, so the two are checked as one condition.
    EXPECT_EQ(entry_.statistics != nullptr, c.phaseAfterCollect == 2);
    // For the cases already at phase 4 this call has to answer 0 and leave the file as it was.
    Drive(&code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadDataFile(), c.afterReset);
  }
}

TEST_F(UpdateSteps, TheDataLockMakesTheStepWaitAndAWrongKindIsRefused) {
  WriteDataFile(Prefs({{"k", "v"}}) + UsageTail());
  // The lock is a pointer to its holder, and null means free. Only the address of this variable
  // matters, never its value.
  static int holder;
  runtime_.loader.dataLock = &holder;  // a view is saving
  for (int i = 0; i < 3; i++) EXPECT_EQ(Upd_UsageStep(&entry_), -2);
  // The waiting steps have begun the collection but not completed it. Once the lock is free, the
  // same entry goes on from here with no restart.
  EXPECT_EQ(entry_.usagePhase, 1);
  runtime_.loader.dataLock = nullptr;
  int32_t code = 0;
  Drive(&code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(entry_.usagePhase, 2);

  // Each job is made for one half of the work, and stepping it with the other half's function
  // answers -8. That holds in both directions.
  UsageJob* reset = UsageJob_New(&runtime_, store_, id_, USAGE_JOB_RESET);
  MemHandle text = nullptr;
  int32_t length = 0;
  EXPECT_EQ(UsageJob_StepCollect(reset, &text, &length), -8);
  UsageJob_Free(reset);
  UsageJob* collect = UsageJob_New(&runtime_, store_, id_, USAGE_JOB_COLLECT);
  EXPECT_EQ(UsageJob_StepReset(collect), -8);
  UsageJob_Free(collect);
  // Without a runtime there is no data lock to take.
  UsageJob* orphan = UsageJob_New(nullptr, store_, id_, USAGE_JOB_COLLECT);
  EXPECT_EQ(UsageJob_StepCollect(orphan, &text, &length), -1);
  UsageJob_Free(orphan);
}

int32_t Suspended(BrowserInstance*, WindowRecord*) { return 1; }

// A widget open in a view: the collection reports the view's own counters, which are newer than
// the record its data file holds, and the reset clears them in the view; the file is left for the
// view, which saves its counters when it lets go.
TEST_F(UpdateSteps, AnOpenWidgetsUsageComesFromItsViewAndIsClearedThere) {
  // The parts are built in the order they need each other: the registries take the tree, the load
  // manager takes both registries, and the loader host takes the manager. The end of the test
  // releases them in the reverse order.
  Tree tree{};
  SchemeRegistry schemes{};
  MimeRegistry mime{};
  LoadManager manager{};
  ASSERT_EQ(Tree_Init(&tree), 1);
  ASSERT_EQ(Url_InitSchemes(&schemes, &tree), 1);
  ASSERT_EQ(Mime_InitRegistry(&mime, &tree), 1);
  ASSERT_EQ(Req_InitManager(&manager, 0, nullptr, &mime, &schemes), 1);
  ASSERT_EQ(Wgt_InitLoaderHost(&runtime_.loader, &manager, store_), 1);
  // The view is suspended, so that no open time is added to what the test set.
  WidgetEngineOps engine{};
  engine.isSuspended = Suspended;
  runtime_.engine = &engine;
  Atom base = Atom_Intern(WGT_BASE_URL, WGT_BASE_URL_LENGTH, 0);
  int32_t code = -1;
  WidgetLoad* load = Wgt_NewLoad(&runtime_.loader, static_cast<uint32_t>(id_), 0, base, &code);
  ASSERT_NE(load, nullptr) << code;
  WindowRecord* window = reinterpret_cast<WindowRecord*>(&engine);  // a token the view is found by
  WidgetViewState view{};
  view.runtime = &runtime_;
  view.window = window;
  view.load = load;
  // This link is what makes the widget count as open. The usage step finds the view through the
  // runtime's list and then works on the counters of the view's load.
  runtime_.views = &view;

  const std::string file = Prefs({{"k", "v"}}) + UsageTail();
  WriteDataFile(file);
  // The file's record holds 125 seconds and the view gets 300 in another slot, so the two reports
  // differ and the test can tell which source was used.
  Wgt_SelectUsageSlot(load->usage, 2027, 0, 2);
  Wgt_AddUsageSeconds(load->usage, 2, 9, 300);
  int32_t reportCode = 0;
  // The expected text is made before the entry is driven, because the reset clears these very
  // counters.
  MemHandle expected = Usage_WriteReportForm(load->usage, &reportCode);
  ASSERT_NE(expected, nullptr);
  const std::string viewReport(static_cast<const char*>(expected->block));
  Mem_FreeHandle(expected);

  Drive(&code);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(entry_.usagePhase, 2);
  ASSERT_NE(entry_.statistics, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(entry_.statistics->block)), viewReport);
  EXPECT_EQ(runtime_.loader.dataLock, nullptr);

  Drive(&code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(entry_.usagePhase, 4);
  UsageCounters cleared;
  // Filling the struct with 0xA5 first means the comparison matches only if Usage_ClearCounters
  // sets the whole struct itself, and not because it started out as zeros.
  std::memset(&cleared, 0xA5, sizeof cleared);
  Usage_ClearCounters(&cleared);
  EXPECT_EQ(std::memcmp(load->usage, &cleared, sizeof cleared), 0);
  // The file still holds its old record, byte for byte, because an open widget's reset does not
  // touch it.
  EXPECT_EQ(ReadDataFile(), file);
  EXPECT_EQ(runtime_.loader.dataLock, nullptr);

  // The view is a local variable, while runtime_ lives on into TearDown, so it is unlinked before
  // the test returns.
  runtime_.views = nullptr;
  load->timeCounted = 1;
  Wgt_FreeLoad(load);
  Atom_Release(base);
  Wgt_FreeLoaderHost(&runtime_.loader);
  Req_FreeManager(&manager);
  Mime_FreeRegistry(&mime);
  Arena_Destroy(&tree);
}

}  // namespace

// ---- The client, without a network: registration, start and the user id's time-out ----

namespace {

// The clock the client reads. Tests move it by hand, so a time-out can be reached to the
// millisecond without sleeping.
uint32_t g_fakeTicks = 0;
uint32_t FakeTicks() { return g_fakeTicks; }

// The host requests the client posts, as {kind, first word}.
std::vector<std::pair<int32_t, uintptr_t>> g_posted;
// Keeps just the first word, or 0 when there are none, which is enough to tell the requests apart.
// The list is a global because the callback has no argument for a test object; SetUp empties it.
int32_t RecordRequest(BrowserInstance*, WindowRecord*, int32_t kind, const uintptr_t* words, int32_t count) {
  g_posted.emplace_back(kind, count > 0 ? words[0] : 0);
  return 1;
}
void NoWake(BrowserInstance*) {}

// Adds a client over the fixture's store, with its clock and its host callbacks replaced by the
// functions above. What the client would ask of its host ends up in g_posted, where a test reads
// it and answers, or does not.
class UpdateClientTest : public UpdateSteps {
 protected:
  void SetUp() override {
    UpdateSteps::SetUp();
    client_ = Upd_NewClient(nullptr, store_, 0);
    ASSERT_NE(client_, nullptr);
    client_->ticks = FakeTicks;
    g_fakeTicks = 1000;
    g_posted.clear();
    // Callbacks that are not set below stay null and not indeterminate.
    std::memset(&engine_, 0, sizeof engine_);
    engine_.postRequest = RecordRequest;
    engine_.wake = NoWake;
    runtime_.engine = &engine_;
    client_->runtime = &runtime_;
  }
  void TearDown() override {
    // The client was created on store_, so it goes before the base class closes that store.
    Upd_FreeClient(client_);
    UpdateSteps::TearDown();
  }
  // Each call registers the same installed widget, id_, whatever id text is passed. This lets one
  // widget stand in several entries and jobs. The lengths 3 and 5 count "1.0" and "Steps" without
  // their terminating zero.
  int32_t Register(const char* url, const char* id = "http://example.org/steps") {
    const UpdateRegistration r = {url, static_cast<int32_t>(std::strlen(url)), "1.0", 3, id,
                                  id != nullptr ? static_cast<int32_t>(std::strlen(id)) : 0, "Steps", 5};
    return Upd_RegisterWidget(client_, id_, &r);
  }
  // Walks the client's list, whose nodes each hold a job's address as one word; node 0 ends it.
  // The client still owns the jobs, so the pointers are good only until a job is removed or
  // cleared.
  std::vector<UpdateJob*> Jobs() {
    std::vector<UpdateJob*> out;
    for (ArenaHandle n = client_->jobs.head; n != 0; n = List_Next(&client_->jobs, n))
      out.push_back(reinterpret_cast<UpdateJob*>(Arena_PoolGetWord(&client_->jobs, n)));
    return out;
  }
  UpdateClient* client_ = nullptr;
  WidgetEngineOps engine_;
};

// Six registrations are tried and four accepted: w1, w2 and w6 share one URL and form the first
// job, and w3 has the second to itself. The file and ftp URLs are refused with -8, as only http
// and https ones are taken.
TEST_F(UpdateClientTest, RegistrationsMakeOneJobPerUpdateUrl) {
  struct Case {
    const char* url;
    const char* id;
    int32_t code;
  } cases[] = {
      {"http://127.0.0.1:1/a", "w1", 0},  {"http://127.0.0.1:1/a", "w2", 0}, {"https://127.0.0.1:1/b", "w3", 0},
      {"file:///tmp/upd", "w4", -8},      {"ftp://h/x", "w5", -8},           {"http://127.0.0.1:1/a", "w6", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Register(c.url, c.id), c.code) << c.url;
  const std::vector<UpdateJob*> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]->entries.count, 3);
  EXPECT_EQ(jobs[1]->entries.count, 1);
  // New entries go to the end of their job's list, so w6 is last although another job was made in
  // between.
  const UpdateEntry* last = Upd_EntryAt(&jobs[0]->entries, List_GetLast(&jobs[0]->entries));
  EXPECT_STREQ(static_cast<const char*>(last->id->block), "w6");
  EXPECT_EQ(Upd_RegisterWidget(client_, id_, nullptr), -8);

  // Removing the only widget of a job drops the job; during a check nothing is removed.
  Upd_RemoveWidget(client_, id_ + 50);
  EXPECT_EQ(Jobs().size(), 2u);
  EXPECT_EQ(Upd_StartCheck(client_), 0);
  EXPECT_EQ(Upd_StartCheck(client_), -8);
  EXPECT_EQ(Register("http://127.0.0.1:1/c", "w6"), -8);
  Upd_RemoveWidget(client_, id_);
  // Shows that the removal just above was ignored, since a running check still works through these
  // entries.
  EXPECT_EQ(Jobs()[0]->entries.count, 3);
  Upd_CancelJobs(client_);
  // As the tests see it, phase 0 is idle, 1 is a check in progress and 3 is a finished one. A
  // cancelled check also ends in 3 and needs Upd_ClearJobs to return to 0.
  EXPECT_EQ(client_->phase, 3);
  intptr_t words[3] = {};
  // The check was cancelled before a server answered, so there is no result to hand out.
  EXPECT_EQ(Upd_GetWidgetResult(client_, id_, words), 0);
  Upd_ClearJobs(client_);
  EXPECT_EQ(client_->phase, 0);
  EXPECT_EQ(Upd_StartCheck(client_), -1);  // nothing registered
}

TEST_F(UpdateClientTest, AJobWhoseUserIdNeverComesEndsAndKeepsTheCounts) {
  const std::string data = Prefs({{"k", "v"}}) + UsageTail();
  WriteDataFile(data);
  ASSERT_EQ(Register("http://127.0.0.1:1/upd"), 0);
  ASSERT_EQ(Upd_StartCheck(client_), 0);
  UpdateJob* job = Jobs()[0];
  // The clock stands still during these polls, so the wait for the user id cannot time out here.
  // The limit of 100 only guards against a job that never gets that far.
  for (int i = 0; i < 100 && job->state != UPD_JOB_WAIT_USERID; i++)
    ASSERT_EQ(Upd_Poll(client_), 0) << job->state << " " << job->result;
  ASSERT_EQ(job->state, UPD_JOB_WAIT_USERID);
  // The state request carries 1 as the check starts. The user id request carries the job's node,
  // the same value a host passes back to Upd_SetUserId to name the job.
  const std::vector<std::pair<int32_t, uintptr_t>> asked = {{WGT_REQ_UPDATE_STATE, 1},
                                                            {WGT_REQ_UPDATE_USERID, job->node}};
  EXPECT_EQ(g_posted, asked);
  UpdateEntry* entry = Upd_EntryAt(&job->entries, job->entries.head);
  // The digest and the usage report are both complete before the user id is waited for.
  EXPECT_EQ(entry->hashReady, 1);
  EXPECT_NE(entry->statistics, nullptr);
  // Short of the time-out it waits; past it the check finishes with -1.
  g_fakeTicks += client_->userIdTimeoutMs - 1;
  EXPECT_EQ(Upd_Poll(client_), 0);
  EXPECT_EQ(client_->phase, 1);
  // The clock has not moved since the id was asked for, so this brings the wait to exactly
  // userIdTimeoutMs. The limit is inclusive: one millisecond less still waits.
  g_fakeTicks += 1;
  EXPECT_EQ(Upd_Poll(client_), 0x7fffffff);
  EXPECT_EQ(client_->phase, 3);
  EXPECT_EQ(client_->result, -1);
  EXPECT_EQ(job->result, -1);
  EXPECT_EQ(g_posted.back(), (std::pair<int32_t, uintptr_t>{WGT_REQ_UPDATE_STATE, 3}));
  EXPECT_EQ(ReadDataFile(), data);  // nothing was sent, so nothing is cleared
  // A user id that comes after the job ended changes nothing.
  Upd_SetUserId(client_, static_cast<intptr_t>(job->node), "", 0);
  EXPECT_EQ(job->state, UPD_JOB_FINISHED);
}

}  // namespace

// ---- The client over a network stack, against a local server ----

namespace {

TEST_F(UpdateClientTest, TwoUpdateUrlsGiveTwoPostsAndOnlyTheAnsweredOneIsCleared) {
  const std::string data = Prefs({{"k", "v"}}) + UsageTail();
  WriteDataFile(data);
  const std::string log = root_ + "/requests.log";
  // The server runs as a child process and logs each request as one line, which the end of the
  // test reads back.
  FILE* out = popen(("/usr/bin/python3 " TOBREL_SOURCE_DIR "/widgetpkg/tests/update_server.py " + log).c_str(), "r");
  ASSERT_NE(out, nullptr);
  int port = 0, pid = 0;
  // Waits for the server's own line.
  ASSERT_EQ(fscanf(out, "ready %d %d", &port, &pid), 2);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  DownloadParams params = {};
  // Each time-out is 5 seconds, well inside the 20 seconds the loop below allows, so a stalled
  // connection ends as a failed job before the loop gives up.
  params.connectTimeout = params.receiveTimeout = params.responseTimeout = 5000;
  const std::string ok = base + "/ok", gone = base + "/gone";
  params.url = ok.c_str();
  params.urlLength = static_cast<int32_t>(ok.size());
  // This request serves only to bring up a network stack. The client sends its own posts through
  // the load manager of the request's context.
  DownloadRequest* stack = Wdl_NewRequest(nullptr);
  ASSERT_NE(stack, nullptr);
  ASSERT_EQ(Wdl_ConfigureRequest(stack, &params), 0);
  DownloadContext* network = Wdl_RequestContext(stack);
  client_->loadManager = Wdl_ContextLoadManager(network);

  ASSERT_EQ(Register(ok.c_str(), "w1"), 0);
  ASSERT_EQ(Register(ok.c_str(), "w2"), 0);
  ASSERT_EQ(Register(gone.c_str(), "w3"), 0);
  ASSERT_EQ(Upd_StartCheck(client_), 0);
  const uint32_t start = Port_GetTicks();
  // Real time limits this loop because real sockets are involved. The client's own clock stays at
  // 1000, so its user id wait cannot run out however slow the server is.
  while (client_->phase != 3 && Port_GetTicks() - start < 20000) {
    Upd_Poll(client_);
    for (UpdateJob* job : Jobs())
      if (job->state == UPD_JOB_WAIT_USERID) Upd_SetUserId(client_, static_cast<intptr_t>(job->node), "", 0);
    // The network advances only when stepped, so polling the client and stepping the stack have to
    // alternate on this thread.
    Wdl_StepNetwork(network);
  }
  ASSERT_EQ(client_->phase, 3);
  EXPECT_EQ(client_->result, 0);  // one job succeeded
  const std::vector<UpdateJob*> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]->result, 0);
  EXPECT_EQ(jobs[1]->result, -1);  // 404
  intptr_t words[3] = {};
  // The widget stands in three entries, and the answer given is the one for w1, the first of them
  // in the successful job.
  ASSERT_EQ(Upd_GetWidgetResult(client_, id_, words), 1);
  EXPECT_EQ(words[1], 1);
  EXPECT_STREQ(static_cast<const char*>(reinterpret_cast<MemHandle>(words[0])->block), "http://u/w1");
  // The one widget stands in all three entries: the answered job cleared its record (the file
  // keeps its preferences), so the 404 job's counts were written back by no one.
  EXPECT_EQ(ReadDataFile(), Prefs({{"k", "v"}}));

  const std::string requests = pkgtest::ReadAll(log);
  EXPECT_NE(requests.find("\"path\": \"/ok\", \"type\": \"application/xml; charset=utf-8\", \"parsed\": true, "
                          "\"widgets\": [[\"w1\", "),
            std::string::npos)
      << requests;
  EXPECT_NE(requests.find("\"path\": \"/gone\""), std::string::npos);
  // Three registrations but two lines in the log: entries with the same URL travel in one post.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 2);
  // The jobs sent their posts through the stack's load manager, so they are dropped before the
  // stack is freed.
  Upd_ClearJobs(client_);
  Wdl_FreeRequest(stack);
  // pclose waits for the child to exit, so the server has to be told to stop first or the test
  // would hang.
  kill(pid, SIGTERM);
  pclose(out);
}

}  // namespace
