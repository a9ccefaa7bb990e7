#include "store_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/port/port_file.h"
#include "foundation/tests/heap_environment.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {
// Registered while static objects are set up, before a test can run; the pointer exists only to
// make that happen.
const auto* const g_heapEnvironment =
    TestHeapEnvironment::Register(256 << 20, {.limit = 0, .minRegionSize = 0, .enabled = 0}, 0);

// The port functions get no context argument, so there is one harness for them all.
FaultHarness g_harness;
}  // namespace

FaultHarness* Harness() { return &g_harness; }

Bytes ReadDiskFile(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  // A missing file and an empty one both give empty bytes; this flag tells them apart.
  if (exists != nullptr) *exists = static_cast<bool>(in);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteDiskFile(const std::string& path, const Bytes& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file when
  // the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool DiskFileExists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A folder is listed in no fixed order; sorting lets tests compare with a written list.
  std::sort(names.begin(), names.end());
  return names;
}

Bytes Pattern(int32_t n, uint32_t seed) {
  // Large patterns are asked for again and again by the interruption tests: they are kept.
  static std::map<std::pair<int32_t, uint32_t>, Bytes> kept;
  if (n >= 4096) {
    auto it = kept.find({n, seed});
    if (it != kept.end()) return it->second;
  }
  Bytes b(static_cast<size_t>(n), 0);
  // The sequence depends on the seed alone, so a shorter pattern is the beginning of a longer one
  // with the same seed.
  uint32_t x = seed * 2654435761u + 1;
  for (int32_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    // Taken from bit 16 up, because the low bits of such a generator repeat after a short period.
    b[static_cast<size_t>(i)] = static_cast<char>(x >> 16);
  }
  if (n >= 4096) kept[{n, seed}] = b;
  return b;
}

Bytes BlockedForm(const Bytes& data, int32_t b) {
  Bytes out;
  // The last block may be shorter and still gets its two check bytes, high byte first. Ten bytes
  // with b = 4 become blocks of 4, 4 and 2, so 16 bytes. b must be above 0 or the loop would not
  // advance.
  for (size_t at = 0; at < data.size(); at += static_cast<size_t>(b)) {
    Bytes block = data.substr(at, static_cast<size_t>(b));
    uint16_t crc = Wst_Crc16(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()));
    out += block;
    out += static_cast<char>(crc >> 8);
    out += static_cast<char>(crc & 0xFF);
  }
  return out;
}

std::string RunProgram(const std::vector<std::string>& argv, bool* ok) {
  *ok = false;
  char pattern[] = "/tmp/tobrel-run-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) return {};
  close(fd);
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output goes to the file; the error output stays that of the test.
  posix_spawn_file_actions_addopen(&actions, 1, pattern, O_WRONLY | O_TRUNC, 0600);
  pid_t pid;
  int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::string out;
  if (rc == 0) {
    int status = 0;
    // True only for a normal exit with status 0. The output is returned after a failed run too, so
    // a test can show it.
    if (waitpid(pid, &status, 0) == pid) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out = ReadDiskFile(pattern);
  }
  unlink(pattern);
  return out;
}

// ---- Harness -------------------------------------------------------------------------------------

namespace {

bool Down() { return g_harness.off; }

// Counts a write or remove; true when it must fail.
bool CountAndFail() {
  FaultHarness& h = g_harness;
  // While the power is off, calls fail without being counted.
  if (h.off) return true;
  h.counted++;
  // Counting begins at 1: with failAt = 3 two calls pass and the third fails.
  if (h.mode == FaultHarness::NONE || h.counted != h.failAt) return false;
  h.fired = true;
  // FAIL_ONE lets the calls after the failed one work again; the other modes keep the power off
  // until a restart.
  if (h.mode != FaultHarness::FAIL_ONE) h.off = true;
  return true;
}

// Forces short reads and writes when a chunk is set: with a chunk of 100, a request for 250 bytes
// moves 100.
int32_t Clip(int32_t count) { return g_harness.chunk > 0 && count > g_harness.chunk ? g_harness.chunk : count; }

int32_t HOpen(const char* path, int32_t mode) {
  if (Down()) return -1;
  int32_t slot = Port_FileOpen(path, mode);
  // Kept because HSync() is given only the slot and needs the path.
  if (slot >= 0) g_harness.slotPath[slot] = path;
  return slot;
}
void HClose(int32_t slot) {
  // Closing works with the power off as well, so the port's slots are released.
  g_harness.slotPath.erase(slot);
  Port_FileClose(slot);
}
int32_t HRead(int32_t slot, void* buffer, int32_t count) {
  if (Down()) return -1;
  return Port_FileRead(slot, buffer, Clip(count));
}
int32_t HWrite(int32_t slot, const void* buffer, int32_t count) {
  if (CountAndFail()) return -1;
  return Port_FileWrite(slot, buffer, Clip(count));
}
int32_t HSeek(int32_t slot, int32_t offset, int32_t origin) { return Down() ? -1 : Port_FileSeek(slot, offset, origin); }
int32_t HSize(const char* path) { return Down() ? -1 : Port_GetFileSizeByName(path); }
int32_t HRemove(const char* path) {
  if (CountAndFail()) return -1;
  return Port_FileDelete(path);
}
// The harness keeps its own account of what is durable, so its syncs record the state and leave the
// disk alone (the port's real syncs have their own tests).
int32_t HSync(int32_t slot) {
  if (Down()) return -1;
  auto it = g_harness.slotPath.find(slot);
  if (it == g_harness.slotPath.end()) return -1;
  g_harness.synced[it->second] = ReadDiskFile(it->second);
  return 0;
}
int32_t HSyncFolder(const char* path) {
  if (Down()) return -1;
  std::string folder = path;
  if (!fs::is_directory(folder)) return -1;
  // A name that was durable but has since been removed becomes not durable: the sync makes the
  // removal final. The path must end in a slash, as names are appended to it directly.
  for (auto& [p, durable] : g_harness.entryDurable)
    if (p.compare(0, folder.size(), folder) == 0) durable = DiskFileExists(p);
  for (const auto& name : ListFolder(folder)) g_harness.entryDurable[folder + name] = true;
  return 0;
}

const StorePortOps kHarnessOps = {
    .open = HOpen,
    .close = HClose,
    .read = HRead,
    .write = HWrite,
    .seek = HSeek,
    .size = HSize,
    .remove = HRemove,
    .sync = HSync,
    .syncFolder = HSyncFolder,
};

}  // namespace

void FaultHarness::Install(const std::string& storeFolder) {
  std::string kept = storeFolder;  // may be this harness's own folder
  *this = FaultHarness();
  folder = kept;
  // Whatever is in the folder now counts as synced, both the name and the content.
  for (const auto& name : ListFolder(folder)) {
    entryDurable[folder + name] = true;
    synced[folder + name] = ReadDiskFile(folder + name);
  }
  Wst_SetPortOps(&kHarnessOps);
}

void FaultHarness::Restart() {
  if (mode == POWER_OFF_LOSSY || mode == POWER_OFF_LOSSY_CUT) {
    // Joins the names known from syncs with those on the disk now; emplace() leaves a known name's
    // state as it is.
    std::map<std::string, bool> paths = entryDurable;
    for (const auto& name : ListFolder(folder)) paths.emplace(folder + name, false);
    for (const auto& [path, unused] : paths) {
      auto d = entryDurable.find(path);
      bool durable = d != entryDurable.end() && d->second;
      // A file whose folder entry was not synced disappears, even if its content was.
      if (!durable) {
        fs::remove(path);
        continue;
      }
      bool present = false;
      Bytes now = ReadDiskFile(path, &present);
      auto s = synced.find(path);
      // A removed file whose removal was not synced comes back here with its last synced content;
      // content that was not synced at all becomes empty.
      Bytes kept = s != synced.end() ? s->second : Bytes();
      // For a file that only grew, half of the unsynced end survives: 100 bytes synced and 140
      // written leave 120.
      if (mode == POWER_OFF_LOSSY_CUT && present && now.size() > kept.size() && now.compare(0, kept.size(), kept) == 0)
        kept = now.substr(0, kept.size() + (now.size() - kept.size()) / 2);
      WriteDiskFile(path, kept);
    }
  }
  Install(folder);
}

void FaultHarness::Uninstall() {
  g_harness = FaultHarness();
  Wst_SetPortOps(nullptr);
}

// ---- Fixture -------------------------------------------------------------------------------------

void StoreFixture::SetUp() {
  char pattern[] = "/tmp/tobrel-store-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  // The slash at the end is needed, since file names are joined to the folder without one.
  dir_ = std::string(pattern) + "/";
  Port_InitFileTable();
  NewStoreRecord();
}

void StoreFixture::TearDown() {
  FreeStoreRecord();
  FaultHarness::Uninstall();
  fs::remove_all(dir_);
}

void StoreFixture::NewStoreRecord() {
  // Frees the former record first, so a test can call this again to begin with empty memory over
  // the same files.
  FreeStoreRecord();
  store_ = {};
  store_.firstBaseDir = Wst_CopyText(dir_.c_str());
  store_.secondBaseDir = Wst_CopyText(dir_.c_str());
  store_.namePrefix = Wst_CopyText("wm");
  store_.maxWidgets = 100;
  store_.maxFolders = 1;
  WidgetTreeConfig config = {.baseDir = dir_.c_str(), .namePrefix = "wm", .maxWidgets = 100, .maxFolders = 1,
                             .blockSize = STORE_BLOCK_SIZE, .nodeFileName = "ctre.uni", .namesFileName = "cnam.uni",
                             .selector = 1};
  store_.tree = Wst_NewTree(&config);
  ASSERT_NE(nullptr, store_.tree);
}

void StoreFixture::FreeStoreRecord() {
  Wst_FreeTree(store_.tree);
  Wst_Free(store_.firstBaseDir);
  Wst_Free(store_.secondBaseDir);
  Wst_Free(store_.namePrefix);
  // Clears the freed pointers, so that another call finds nothing to free.
  store_ = {};
}

int32_t StoreFixture::LoadTree() {
  return Drive([&] { return Wst_LoadTree(store_.tree); });
}

int32_t StoreFixture::CreateRoot() {
  StoreTxnRequest request = {.callback = [](WidgetStore* store, void*) { return Wst_CreateRootNode(store->tree); },
                             .context = nullptr};
  return Wst_RunTransaction(&store_, &request);
}

// ---- Transfers -----------------------------------------------------------------------------------

int32_t WriteThrough(StoreFile* file, const Bytes& bytes, int32_t piece) {
  StoreStream* stream = nullptr;
  // This slot of a file opens a stream, with 1 for writing and 0 for reading.
  int32_t rc = Wst_CallFileSlot3(file, 1, &stream);
  if (rc < 0) return rc;
  size_t at = 0;
  while (rc == 0 && at < bytes.size()) {
    int32_t want = static_cast<int32_t>(std::min<size_t>(bytes.size() - at, static_cast<size_t>(piece)));
    int32_t n = Wst_CallFileSlot3(stream, bytes.data() + at, want);
    if (n < 0) rc = n;
    else if (n == 0) rc = STORE_WRITE_FAILED;
    else at += static_cast<size_t>(n);
  }
  // Closed and released after an error too; the error of the transfer is reported ahead of that of
  // the close.
  int32_t closed = Wst_CallFileSlot4(stream);
  Wst_ReleaseObject(stream);
  return rc < 0 ? rc : closed;
}

int32_t ReadStream(StoreStream* stream, Bytes* out, int32_t piece) {
  out->clear();
  std::vector<char> buffer(static_cast<size_t>(std::min(piece, 1 << 20)));
  // A limit on the calls, so that a stream which gives STORE_AGAIN without end cannot hang the
  // test.
  for (int32_t guard = 0; guard < 100000000; guard++) {
    int32_t n = Wst_CallFileSlot1(stream, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (n == STORE_AGAIN) continue;
    // 0 is the end of the data and a negative number an error; what was read before stays in
    // "out".
    if (n <= 0) return n;
    out->append(buffer.data(), static_cast<size_t>(n));
  }
  return STORE_AGAIN;
}

int32_t ReadThrough(StoreFile* file, Bytes* out, int32_t piece) {
  StoreStream* stream = nullptr;
  int32_t rc = Wst_CallFileSlot3(file, 0, &stream);
  if (rc < 0) return rc;
  rc = ReadStream(stream, out, piece);
  int32_t closed = Wst_CallFileSlot4(stream);
  Wst_ReleaseObject(stream);
  return rc < 0 ? rc : closed;
}
