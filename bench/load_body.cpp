// A 16 MB body moved through a load's body buffer in 1,460-byte pieces: the writer appends
// (Req_AppendBody) while a reader that lags by at most 64 KB consumes from the front
// (Req_ConsumeBody), beside the same traffic through a std::vector (insert at the end, erase from
// the front).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_heap.h"
#include "net/load_manager.h"
#include "net/load_records.h"

namespace {

// Measures what it costs to take bytes off the front of a queue that stays about 64 KB deep. Each
// iteration starts with an empty buffer, follows each append with removals until at most kLag
// bytes are left, then drains the rest, so both benchmarks go through the same sequence of appends
// and removals. Creating and freeing the buffer is timed as well. main has to start the heap first
// and returns 1 if that fails.
constexpr int32_t kPiece = 1460;
constexpr int64_t kTotal = 16 << 20;
constexpr int32_t kLag = 64 << 10;

void BM_LoadBodyBuffer(benchmark::State& state) {
  std::vector<uint8_t> piece(kPiece, 'x');
  for (auto _ : state) {
    LoadEntry* entry = Req_NewEntry(nullptr, nullptr);
    LoadHandle* handle = Req_NewHandle(nullptr);
    if (entry == nullptr || handle == nullptr) {
      state.SkipWithError("no memory");
      return;
    }
    Req_SetHandleEntry(handle, entry);
    int64_t moved = 0;
    for (int64_t written = 0; written < kTotal; written += kPiece) {
      if (!Req_AppendBody(handle, piece.data(), kPiece)) {
        state.SkipWithError("append failed");
        break;
      }
      while (Req_GetUnreadLength(handle) > kLag) moved += Req_ConsumeBody(handle, kPiece);
    }
    while (Req_GetUnreadLength(handle) > 0) moved += Req_ConsumeBody(handle, kPiece);
    benchmark::DoNotOptimize(moved);
    Req_FreeHandle(handle);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

void BM_VectorBuffer(benchmark::State& state) {
  std::vector<uint8_t> piece(kPiece, 'x');
  for (auto _ : state) {
    std::vector<uint8_t> buffer;
    int64_t moved = 0;
    for (int64_t written = 0; written < kTotal; written += kPiece) {
      buffer.insert(buffer.end(), piece.begin(), piece.end());
      while (static_cast<int32_t>(buffer.size()) > kLag) {
        const size_t n = buffer.size() < static_cast<size_t>(kPiece) ? buffer.size() : kPiece;
        // Erasing at the front shifts the rest down: the 45th insert makes 65,700 bytes, over
        // 65,536, so one piece goes and the other 64,240 bytes move, and the same happens again
        // after each later insert.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        moved += static_cast<int64_t>(n);
      }
    }
    while (!buffer.empty()) {
      // The clamp keeps the end iterator inside the buffer when less than a piece is left.
      const size_t n = buffer.size() < static_cast<size_t>(kPiece) ? buffer.size() : kPiece;
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
      moved += static_cast<int64_t>(n);
    }
    benchmark::DoNotOptimize(moved);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

BENCHMARK(BM_LoadBodyBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  BenchHeap heap(16 << 20, 4 << 20);
  if (!heap.started()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
