// DOM property and collection reads of a generated page of 2,000 elements: the page's script reads
// 100,000 properties and collection items (ids, node names, sibling and parent walks, collection
// lengths and items), run under tools/pagerun from the shell, as a page would be. No other engine
// runs this binding, so the program measures it alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int ELEMENTS = 2000;
constexpr int READS = 100000;

std::string Page() {
  std::string page = "<html><body>";
  for (int i = 0; i < ELEMENTS / 4; i++) {
    page += "<div id=\"d" + std::to_string(i) + "\" class=\"c\"><p>text " + std::to_string(i) +
            "</p><a href=\"#" + std::to_string(i) + "\">link</a><img name=\"i" + std::to_string(i) + "\"></div>";
  }
  // Each round reads 10 properties or items; READS / 10 rounds.
  page += "<script>var d = document, all = d.all, images = d.images, n = 0, e = d.body.firstChild;"
          "for (var r = 0; r < " + std::to_string(READS / 10) + "; r++) {"
          "  var img = images[r % images.length];"
          "  n += img.nodeName.length + e.id.length + e.className.length + all.length + images.length;"
          "  e = e.nextSibling || d.body.firstChild; n += e.firstChild.nodeType + e.parentNode.nodeType;"
          "}"
          "print(n);</script></body></html>";
  return page;
}

void BM_PagerunReads(benchmark::State& state) {
  const std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/bench_dom_reads.html";
  FILE* out = fopen(path.c_str(), "w");
  if (!out) {
    state.SkipWithError("cannot write the page");
    return;
  }
  const std::string page = Page();
  fwrite(page.data(), 1, page.size(), out);
  fclose(out);
  const std::string command = std::string(PAGERUN_PATH) + " --fake-clock " + path + " > /dev/null";
  for (auto _ : state) {
    if (system(command.c_str()) != 0) {
      state.SkipWithError("pagerun failed");
      break;
    }
  }
  state.counters["reads"] = benchmark::Counter(READS, benchmark::Counter::kIsIterationInvariantRate);
  remove(path.c_str());
}
BENCHMARK(BM_PagerunReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
