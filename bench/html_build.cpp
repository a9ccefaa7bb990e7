// A generated 2 MB document of a realistic mix (nested sections, tables, lists, links, references,
// inline scripts and styles, comments) built into a tree by the HTML tree builder, whole and in
// 4 KB pieces, and as `html_dump --quiet` runs it (the whole parse, then the element count it
// reports), beside libxml2's HTML parser (htmlReadMemory) on the same bytes. A real page of several
// MB, the one-page API documentation that the nodejs package installs, is built whole beside
// libxml2 too; the program fails with a message when that page is missing.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_heap.h"
#include "tools/html_dump.h"

namespace {

constexpr size_t kSize = 2 << 20;

constexpr char kRealPage[] = "/usr/share/doc/nodejs/api/all.html";

const std::string& Document() {
  static const std::string document = HtmlDump_Generate(kSize, 7);
  return document;
}

// The real page's bytes; empty when it cannot be read.
const std::string& RealPage() {
  static const std::string page = [] {
    std::ifstream in(kRealPage, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    return bytes.str();
  }();
  return page;
}

void Build(benchmark::State& state, const std::string& document, int32_t piece) {
  HtmlDumpEnv env;
  if (!env.Start()) {
    state.SkipWithError("the engine could not start");
    env.Stop();
    return;
  }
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

void BM_TreeBuilderWhole(benchmark::State& state) { Build(state, Document(), 0); }
void BM_TreeBuilder4KPieces(benchmark::State& state) { Build(state, Document(), 4096); }
void BM_TreeBuilderRealPage(benchmark::State& state) { Build(state, RealPage(), 0); }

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

void Libxml2Read(benchmark::State& state, const std::string& document) {
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadMemory(document.data(), static_cast<int>(document.size()), "document.html", "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) state.SkipWithError("libxml2 failed");
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}

void BM_Libxml2HtmlReadMemory(benchmark::State& state) { Libxml2Read(state, Document()); }
void BM_Libxml2RealPage(benchmark::State& state) { Libxml2Read(state, RealPage()); }

BENCHMARK(BM_TreeBuilderWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBuilder4KPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlDumpQuiet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2HtmlReadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBuilderRealPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2RealPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  BenchHeap heap(128 << 20, 16 << 20);
  if (!heap.started()) return 1;
  if (RealPage().empty()) {
    std::fprintf(stderr, "bench_html_build: the real page %s cannot be read (it comes with the nodejs package)\n",
                 kRealPage);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
