// The store's file chain beside plain port files: 10 MB written and read back through a mirrored,
// checksummed and blocked store file (both copies written, every block checked), and the same bytes
// written and read through the port's files directly, each written file synced as the store does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "platform/os_memory.h"
#include "widgets/store_file.h"
#include "widgets/store_mirror.h"

namespace {

// Times sequential writes and reads of one 10 MB pattern through two file interfaces, in pieces of
// up to 64 KB, 160 of them if none is cut short. S() builds the shared state on first use: the
// heap, the file table, a temporary directory, the data and the checksum index. The write
// benchmarks leave their files in that directory for the read benchmarks, so they have to run
// first. A read that does not return all the bytes aborts the run.
constexpr int32_t kTotal = 10 << 20;
constexpr int32_t kPiece = 64 << 10;

struct Setup {
  std::string dir;
  std::vector<uint8_t> data;
  WidgetStore store = {};
  ChecksumIndex* index = nullptr;
  Setup() {
    void* primary = Os_SysAlloc(64 << 20);
    Mem_StartRuntime(primary, 64 << 20);
    // Static, so that the address given to Mem_SetSysOps stays valid after the constructor
    // returns.
    static const MemSysOps ops = {.alloc = [](int32_t n) { return Os_SysAlloc(static_cast<size_t>(n)); },
                                  .realloc = [](void* p, int32_t n) { return Os_SysRealloc(p, static_cast<size_t>(n)); },
                                  .free = Os_SysFree};
    Mem_SetSysOps(&ops);
    Port_InitFileTable();
    char pattern[] = "/tmp/tobrel-store-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir = std::string(pattern) + "/";
    data.resize(kTotal);
    uint32_t x = 12345;
    // A fixed seed gives the same bytes in each run. The byte is taken from bits 16 to 23, since
    // the low bits of such a generator repeat quickly: the first state is 3,554,416,254, which
    // gives 220.
    for (auto& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    // Both base directories are the same one. The store points into dir's own buffer, so dir must
    // not change and Setup must not be moved after this.
    store.firstBaseDir = store.secondBaseDir = const_cast<char*>(dir.c_str());
    store.namePrefix = const_cast<char*>("wm");
    index = Wst_NewChecksumIndex(Wst_NewDirFile(dir.c_str(), "wm"));
  }
  ~Setup() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) std::abort();
  }
};

Setup& S() {
  static Setup s;
  return s;
}

StoreFile* Chain() {
  StoreOpenDesc desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED | STORE_OPEN_CHECKSUMMED, .name = "big.dat",
                        .txn = nullptr, .index = S().index, .selector = 0};
  return Wst_OpenFile(&S().store, &desc);
}

void StoreChainWrite(benchmark::State& state) {
  for (auto _ : state) {
    StoreFile* f = Chain();
    StoreStream* s = nullptr;
    // The same slot call does two jobs: on the file, slot 3 opens a stream, with 1 for writing and
    // 0 for reading, and on that stream it writes and returns the number of bytes taken.
    if (f == nullptr || Wst_CallFileSlot3(f, 1, &s) != 0) state.SkipWithError("open");
    for (int32_t at = 0; at < kTotal;) {
      int32_t n = Wst_CallFileSlot3(s, S().data.data() + at, kPiece < kTotal - at ? kPiece : kTotal - at);
      if (n <= 0) std::abort();
      at += n;
    }
    if (Wst_CallFileSlot4(s) != 0) std::abort();
    Wst_ReleaseObject(s);
    Wst_ReleaseObject(f);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void StoreChainRead(benchmark::State& state) {
  std::vector<uint8_t> buffer(kPiece);
  for (auto _ : state) {
    StoreFile* f = Chain();
    StoreStream* s = nullptr;
    if (f == nullptr || Wst_CallFileSlot3(f, 0, &s) != 0) std::abort();
    int64_t total = 0;
    for (;;) {
      int32_t n = Wst_CallFileSlot1(s, buffer.data(), kPiece);
      // Tested first, so that a request to retry is not taken for an error or a byte count.
      if (n == STORE_AGAIN) continue;
      if (n < 0) std::abort();
      if (n == 0) break;
      total += n;
    }
    if (total != kTotal) std::abort();
    Wst_CallFileSlot4(s);
    Wst_ReleaseObject(s);
    Wst_ReleaseObject(f);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void PortPlainWrite(benchmark::State& state) {
  std::string path = S().dir + "plain.dat";
  for (auto _ : state) {
    int32_t slot = Port_FileOpen(path.c_str(), PORT_FILE_WRITE | PORT_FILE_CREATE_ALWAYS);
    if (slot < 0) std::abort();
    for (int32_t at = 0; at < kTotal;) {
      int32_t n = Port_FileWrite(slot, S().data.data() + at, kPiece < kTotal - at ? kPiece : kTotal - at);
      if (n <= 0) std::abort();
      at += n;
    }
    Port_FileSync(slot);
    Port_FileClose(slot);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void PortPlainRead(benchmark::State& state) {
  std::string path = S().dir + "plain.dat";
  std::vector<uint8_t> buffer(kPiece);
  for (auto _ : state) {
    int32_t slot = Port_FileOpen(path.c_str(), PORT_FILE_READ);
    if (slot < 0) std::abort();
    int64_t total = 0;
    // The loop stops at the end of the file and on an error alike; the total checked below tells
    // them apart.
    for (int32_t n; (n = Port_FileRead(slot, buffer.data(), kPiece)) > 0;) total += n;
    if (total != kTotal) std::abort();
    Port_FileClose(slot);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

// Registration order is run order, so both writes come before the reads; a read selected alone
// finds no file and aborts.
BENCHMARK(StoreChainWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PortPlainWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(StoreChainRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PortPlainRead)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
