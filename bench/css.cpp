// Style sheet parsing: a sheet of about 1 MB made from the style tests' sheets, and the real sheets
// that Debian packages install (read at run time from the paths below; one that is missing is left
// out with a line saying so), each read into a fresh rule store in its two passes, beside tinycss2
// parsing the same text (a Python process started here that times its own repetitions). The engine
// heap is the program's, started once in main: the scheme registry the parser reads is made in it
// at the first use and kept for the program's life.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "bench/bench_heap.h"
#include "style/css_parser.h"
#include "style/tests/css_dump.h"
#include "style/tests/fake_host.h"

namespace {

const std::string& Sheet() {
  static std::string sheet;
  if (!sheet.empty()) return sheet;
  std::string parts;
  for (const char* name : {"reset.css", "theme.css", "tables.css", "mobile.css", "escapes_utf8.css"}) {
    std::ifstream in(std::string(TOBREL_SOURCE_DIR) + "/style/tests/data/sheets/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // Imports and the charset rule belong at the head of a sheet only.
    for (const char* drop : {"@charset \"utf-8\";", "@import url(base.css);", "@import \"handheld.css\" handheld, tv;"}) {
      const size_t at = text.find(drop);
      if (at != std::string::npos) text.erase(at, std::string(drop).size());
    }
    parts += text + "\n";
  }
  // Copies with their own class names, so that selectors are not all merged into a few records.
  for (int32_t copy = 0; sheet.size() < (1u << 20); ++copy) {
    std::string text = parts;
    const std::string suffix = "-" + std::to_string(copy);
    for (size_t at = text.find(".note"); at != std::string::npos; at = text.find(".note", at + 5)) text.insert(at + 5, suffix);
    sheet += text;
  }
  return sheet;
}

// Sheets of real sites' size and shape, as Debian's packages install them.
constexpr const char* kRealSheets[] = {
    "/usr/share/javascript/bootstrap5/css/bootstrap.css",      // libjs-bootstrap5
    "/usr/share/javascript/bootstrap4/css/bootstrap.css",      // libjs-bootstrap4
    "/usr/lib/python3/dist-packages/cssutils/tests/sheets/bundle.css",  // python3-cssutils
};

// The file's bytes; empty when it cannot be read.
std::string ReadSheet(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  if (in) s << in.rdbuf();
  return s.str();
}

void ParseSheet(benchmark::State& state, const std::string& text) {
  CssSettings settings;
  Css_InitSettings(&settings, nullptr);
  CssDocContext doc{};
  doc.schemes = Fake_HostSchemes();
  doc.mediaTypes = 1u << 7;
  doc.mediaGroups = Css_MediaMask(&settings, doc.mediaTypes);
  for (auto _ : state) {
    CssParser parser;
    Css_InitParser(&parser, &settings, &doc);
    Css_SetQuirksMode(&parser, 0);
    Css_ParseSheet(&parser);
    CssDump_FeedSheet(&parser, text, CHARSET_UTF_8, nullptr);
    benchmark::DoNotOptimize(parser.store.heap.recordCount);
    Css_FreeParser(&parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_EngineParseSheet(benchmark::State& state) { ParseSheet(state, Sheet()); }
BENCHMARK(BM_EngineParseSheet)->Unit(benchmark::kMillisecond);

void Tinycss2Parse(benchmark::State& state, const std::string& text) {
  const std::string path = "/tmp/bench_css_sheet.css";
  std::ofstream(path, std::ios::binary) << text;
  const std::string command =
      "/usr/bin/python3 -c \"import sys, time, tinycss2\n"
      "text = open(sys.argv[1], encoding='utf-8').read()\n"
      "reps = 3\n"
      "start = time.perf_counter()\n"
      "for _ in range(reps):\n"
      "    rules = tinycss2.parse_stylesheet(text, skip_whitespace=True, skip_comments=True)\n"
      "    for r in rules:\n"
      "        if r.type == 'qualified-rule': tinycss2.parse_declaration_list(r.content)\n"
      "print((time.perf_counter() - start) / reps)\" " +
      path;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1) {
      if (pipe) pclose(pipe);
      state.SkipWithError("tinycss2 did not run");
      return;
    }
    pclose(pipe);
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Tinycss2ParseSheet(benchmark::State& state) { Tinycss2Parse(state, Sheet()); }
BENCHMARK(BM_Tinycss2ParseSheet)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  BenchHeap heap(256 << 20, 16 << 20);
  if (!heap.started()) {
    std::fprintf(stderr, "bench_css: no engine heap\n");
    return 1;
  }
  // The real sheets, each beside tinycss2 on the same text; kept alive until the runs are over.
  static std::string sheets[std::size(kRealSheets)];
  for (size_t i = 0; i < std::size(kRealSheets); ++i) {
    sheets[i] = ReadSheet(kRealSheets[i]);
    if (sheets[i].empty()) {
      std::fprintf(stderr, "bench_css: %s cannot be read; left out\n", kRealSheets[i]);
      continue;
    }
    const std::string& text = sheets[i];
    // Named by the file and its folder: bootstrap5/css/bootstrap.css gives css/bootstrap.css.
    const std::string path = kRealSheets[i];
    const std::string name = std::to_string(i) + ":" + path.substr(path.rfind('/', path.rfind('/') - 1) + 1);
    benchmark::RegisterBenchmark(("BM_EngineParseRealSheet/" + name).c_str(),
                                 [&text](benchmark::State& state) { ParseSheet(state, text); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Tinycss2ParseRealSheet/" + name).c_str(),
                                 [&text](benchmark::State& state) { Tinycss2Parse(state, text); })
        ->UseManualTime()
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
