// Line layout of 100 KB of paragraphs in the fixed-metric test font (the line tests' fixture: one
// line container, 16 px text, 20 px lines), beside a plain greedy word wrap of the same text over
// the same widths, measuring every word through the same font measurer the line builder calls.
// The ratio of the two is the figure: the line builder also makes the line boxes and text runs,
// handles white space, break classes and inline elements, and can stop and resume under a budget.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "graphics/font_record.h"
#include "layout/tests/line/line_fixture.h"
#include "platform/os_memory.h"

namespace {

constexpr size_t TEXT_BYTES = 100 * 1024;
constexpr size_t PARAGRAPH_BYTES = 1000;

// Words of 1 to 12 letters from a fixed linear congruential sequence, paragraphs about 1000 bytes
// long, separated by forced breaks.
std::vector<std::string> Paragraphs() {
  std::vector<std::string> out;
  uint32_t seed = 12345;
  std::string paragraph;
  size_t total = 0;
  while (total < TEXT_BYTES) {
    seed = seed * 1103515245u + 12345u;
    const int32_t length = 1 + static_cast<int32_t>((seed >> 16) % 12);
    if (!paragraph.empty()) paragraph += ' ';
    for (int32_t i = 0; i < length; ++i) paragraph += static_cast<char>('a' + (seed >> (i + 3)) % 26);
    if (paragraph.size() >= PARAGRAPH_BYTES) {
      total += paragraph.size();
      out.push_back(paragraph);
      paragraph.clear();
    }
  }
  return out;
}

std::string Markup(const std::vector<std::string>& paragraphs) {
  std::string markup;
  for (const std::string& p : paragraphs) {
    if (!markup.empty()) markup += "<br>";
    markup += p;
  }
  return markup;
}

class LineBench : public LineTest {
 public:
  void TestBody() override {}
  bool Start() {
    SetUp();
    return !::testing::Test::HasFatalFailure();
  }
  void Finish() { TearDown(); }
  bool BuildText(const std::string& markup, int32_t width) {
    return Build(markup, width) != 0 && !::testing::Test::HasFatalFailure();
  }
  int32_t LayOut() { return Layout(-1); }
  size_t LineCount() { return Lines().size(); }

  // The greedy wrap: a word goes on the line when the line's width with a space and the word stays
  // within the width, else it starts the next line. Counts the lines.
  size_t GreedyLines(const std::vector<std::string>& paragraphs, int32_t width) {
    const FontRecord* font = Sub_FontRecordAt(&records_, Font(fontSize_));
    CsDecodeContext scanner;
    Cs_DecodeContextInit(&scanner, CHARSET_UTF_8);
    const int32_t space = Sub_MeasureTextWidth(Frame(), font, " ", 1, CHARSET_UTF_8, &scanner);
    size_t lines = 0;
    for (const std::string& p : paragraphs) {
      int32_t used = -1;
      size_t start = 0;
      while (start < p.size()) {
        size_t end = p.find(' ', start);
        if (end == std::string::npos) end = p.size();
        Cs_DecodeContextInit(&scanner, CHARSET_UTF_8);
        const int32_t word = Sub_MeasureTextWidth(Frame(), font, p.data() + start, static_cast<int32_t>(end - start),
                                                  CHARSET_UTF_8, &scanner);
        if (used < 0) {
          used = word;
          ++lines;
        } else if (used + space + word <= width) {
          used += space + word;
        } else {
          used = word;
          ++lines;
        }
        start = end + 1;
      }
    }
    return lines;
  }
};

struct HeapRun {
  HeapRun() {
    constexpr int32_t kHeapSize = 256 << 20;
    memory = Os_SysAlloc(kHeapSize);
    ok = memory && Mem_StartRuntime(memory, kHeapSize);
  }
  void* memory = nullptr;
  bool ok = false;
};

HeapRun& Heap() {
  static HeapRun heap;
  return heap;
}

void BM_LineLayout(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  if (!Heap().ok) {
    state.SkipWithError("cannot start the engine heap");
    return;
  }
  const std::string markup = Markup(Paragraphs());
  size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LineBench bench;
    if (!bench.Start() || !bench.BuildText(markup, width)) {
      state.SkipWithError("cannot build the line container");
      return;
    }
    state.ResumeTiming();
    if (!bench.LayOut()) {
      state.SkipWithError("layout failed");
      return;
    }
    state.PauseTiming();
    lines = bench.LineCount();
    bench.Finish();
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * markup.size()));
}

void BM_GreedyWrap(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  if (!Heap().ok) {
    state.SkipWithError("cannot start the engine heap");
    return;
  }
  const std::vector<std::string> paragraphs = Paragraphs();
  LineBench bench;
  if (!bench.Start()) {
    state.SkipWithError("cannot set up the font");
    return;
  }
  size_t lines = 0, bytes = 0;
  for (const std::string& p : paragraphs) bytes += p.size();
  for (auto _ : state) {
    lines = bench.GreedyLines(paragraphs, width);
    benchmark::DoNotOptimize(lines);
  }
  bench.Finish();
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_LineLayout)->Arg(120)->Arg(240)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreedyWrap)->Arg(120)->Arg(240)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
