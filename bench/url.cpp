// Resolving 4,000 (base, reference) pairs: the engine's resolution (with escaping, dot segments,
// default ports and case) beside uriparser doing the same work (parse both, add the base,
// normalise, recompose).
#include <benchmark/benchmark.h>
#include <uriparser/Uri.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/bench_heap.h"
#include "urlmime/url.h"
#include "foundation/heap/mem.h"
#include "foundation/containers/tree.h"

namespace {

// The list is built on the first call and kept for the life of the program, so both benchmarks
// walk the same pairs in the same order and may hold references into it.
const std::vector<std::pair<std::string, std::string>>& Pairs() {
  static const auto pairs = [] {
    const char* bases[] = {"http://a/b/c/d;p?q", "http://www.Example.com:8080/x/y/z.html", "https://h/dir/",
                           "http://host/a/b/c/d/e/f/g"};
    const char* refs[] = {"g", "../g", "../../x/./y", "/abs/path?q=1", "?only", "#frag", "//other.example/p",
                          "sub/dir/page.html#top", "./a/../b/", "HTTP://UPPER.example:80/Z", "../../../../g",
                          "img/logo.png?v=3", "a%2Fb/c", ";p", "https://secure.example:443/"};
    std::vector<std::pair<std::string, std::string>> out;
    // Base and reference step at different rates, so each run of 60 indexes covers all 4 x 15
    // combinations once. For i = 4 the base is 0 again, while the reference is (28 + 1) % 15 = 14.
    for (int i = 0; i < 4000; ++i) out.emplace_back(bases[i % 4], refs[(i * 7 + i / 4) % 15]);
    return out;
  }();
  return pairs;
}

void BM_EngineResolve(benchmark::State& state) {
  Tree tree{};
  SchemeRegistry registry{};
  if (!Tree_Init(&tree) || !Url_InitSchemes(&registry, &tree)) {
    state.SkipWithError("no registry");
    return;
  }
  const auto& pairs = Pairs();
  std::vector<Atom> bases;
  // Interning happens before the timed loop, so the engine's figure leaves out making the base
  // atoms. bases[i] belongs to pairs[i], and each entry holds its own reference, although only
  // four texts differ.
  for (const auto& p : pairs) bases.push_back(Atom_Intern(p.first.data(), static_cast<int32_t>(p.first.size()), 0));
  for (auto _ : state) {
    for (size_t i = 0; i < pairs.size(); ++i) {
      Atom url = nullptr;
      const std::string& ref = pairs[i].second;
      int32_t code = Url_ResolveAndEscape(&registry, bases[i], ref.data(), static_cast<int32_t>(ref.size()), 35, 35,
                                          14, 0, &url, nullptr, nullptr);
      if (code != 0) state.SkipWithError("resolution failed");
      benchmark::DoNotOptimize(url);
      Atom_Release(url);
    }
  }
  for (Atom a : bases) Atom_Release(a);
  Arena_Destroy(&tree);
  // Counting pairs rather than passes makes the reported rate one of single resolutions,
  // comparable between the two benchmarks.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pairs.size()));
}

void BM_UriparserResolve(benchmark::State& state) {
  const auto& pairs = Pairs();
  // One buffer serves every pair, so its allocation stays outside the timing.
  std::vector<char> text(4096);
  for (auto _ : state) {
    for (const auto& p : pairs) {
      // The parsed structures point into the pair's strings instead of copying them, so those
      // strings must outlive all three.
      UriUriA base, ref, result;
      const char* error = nullptr;
      if (uriParseSingleUriA(&base, p.first.c_str(), &error) != URI_SUCCESS) state.SkipWithError("base");
      if (uriParseSingleUriA(&ref, p.second.c_str(), &error) != URI_SUCCESS) state.SkipWithError("reference");
      // The reference comes before the base in this call; swapping them would resolve the wrong
      // way round.
      if (uriAddBaseUriA(&result, &ref, &base) != URI_SUCCESS) state.SkipWithError("resolution");
      uriNormalizeSyntaxA(&result);
      int written = 0;
      uriToStringA(text.data(), &result, static_cast<int>(text.size()), &written);
      benchmark::DoNotOptimize(text.data());
      uriFreeUriMembersA(&result);
      uriFreeUriMembersA(&ref);
      uriFreeUriMembersA(&base);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pairs.size()));
}

BENCHMARK(BM_EngineResolve);
BENCHMARK(BM_UriparserResolve);

}  // namespace

int main(int argc, char** argv) {
  // As a local of main, the heap outlives every benchmark run. If it did not start, the program
  // exits with 1 before running any.
  BenchHeap heap(16 << 20);
  if (!heap.started()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
