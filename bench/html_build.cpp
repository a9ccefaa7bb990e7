// A generated 2 MB document of a realistic mix (nested sections, tables, lists, links, references,
// inline scripts and styles, comments) built into a tree by the HTML tree builder, whole and in
// 4 KB pieces, and as `html_dump --quiet` runs it (the whole parse, then the element count it
// reports), beside libxml2's HTML parser (htmlReadMemory) on the same bytes.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <cstdint>
#include <string>

#include "bench/bench_heap.h"
#include "tools/html_dump.h"

namespace {

constexpr size_t kSize = 2 << 20;

const std::string& Document() {
  static const std::string document = HtmlDump_Generate(kSize, 7);
  return document;
}

void Build(benchmark::State& state, int32_t piece) {
  HtmlDumpEnv env;
  if (!env.Start()) {
    state.SkipWithError("the engine could not start");
    env.Stop();
    return;
  }
  const std::string& document = Document();
  HtmlDumpOptions options;
  options.chunk = piece;
  for (auto _ : state) {
    const int32_t result = env.Parse(reinterpret_cast<const uint8_t*>(document.data()),
                                     static_cast<int32_t>(document.size()), options);
    if (result != 1) state.SkipWithError("the parse failed");
    benchmark::DoNotOptimize(env.Tree());
    env.Close();
  }
  env.Stop();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}

void BM_TreeBuilderWhole(benchmark::State& state) { Build(state, 0); }
void BM_TreeBuilder4KPieces(benchmark::State& state) { Build(state, 4096); }

void BM_HtmlDumpQuiet(benchmark::State& state) {
  HtmlDumpEnv env;
  if (!env.Start()) {
    state.SkipWithError("the engine could not start");
    env.Stop();
    return;
  }
  const std::string& document = Document();
  int32_t elements = 0;
  for (auto _ : state) {
    const int32_t result = env.Parse(reinterpret_cast<const uint8_t*>(document.data()),
                                     static_cast<int32_t>(document.size()), HtmlDumpOptions{});
    if (result != 1) state.SkipWithError("the parse failed");
    elements = env.CountElements();
    env.Close();
  }
  env.Stop();
  state.counters["elements"] = elements;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}

void BM_Libxml2HtmlReadMemory(benchmark::State& state) {
  const std::string& document = Document();
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadMemory(document.data(), static_cast<int>(document.size()), "document.html", "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) state.SkipWithError("libxml2 failed");
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}

BENCHMARK(BM_TreeBuilderWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBuilder4KPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlDumpQuiet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2HtmlReadMemory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  BenchHeap heap(128 << 20, 16 << 20);
  if (!heap.started()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
