// Converting a 1 MB UTF-8 text to UCS-2 and to ISO-8859-1: the engine's conversion beside glibc's
// iconv doing the same work.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "bench/bench_heap.h"
#include "foundation/charsets/charset.h"
#include "foundation/heap/mem.h"

namespace {

// Western European prose, every character within ISO-8859-1.
const std::string& Text() {
  // Built on the first call and kept. Both converters fetch it before their timed loops, so
  // building it is not measured.
  static const std::string text = [] {
    // Some literals are split after an escape because a hex escape takes every hex digit that
    // follows: in "\xBC" "ber" the b and e would otherwise join the number.
    const std::string line =
        "D\xC3\xA9j\xC3\xA0 vu, l'\xC3\xA9t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich: \xC3\xBC" "ber na\xC3\xAFve "
        "fa\xC3\xA7" "ade; sch\xC3\xB6n, gr\xC3\xB6\xC3\x9F" "er \xC3\x84rger! \xC2\xBFQu\xC3\xA9 a\xC3\xB1o? "
        "The quick brown fox jumps over the lazy dog.\n";
    // Whole lines are appended, so the text passes 1,048,576 bytes slightly and cannot end inside
    // a multi-byte character.
    std::string t;
    while (t.size() < (1u << 20)) t += line;
    return t;
  }();
  return text;
}

void EngineConvert(benchmark::State& state, CharsetId to) {
  const std::string& text = Text();
  // An ASCII byte grows to two bytes in UCS-2, the largest growth here; a two-byte UTF-8 character
  // stays at two.
  std::vector<uint8_t> out(text.size() * 2 + 16);
  for (auto _ : state) {
    CsBytes src = {reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())};
    int32_t n = Cs_Convert(out.data(), &src, to, CHARSET_UTF_8);
    benchmark::DoNotOptimize(n);
    if (n <= 0) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void IconvConvert(benchmark::State& state, const char* to) {
  const std::string& text = Text();
  std::vector<char> out(text.size() * 2 + 16);
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  for (auto _ : state) {
    // iconv advances both pointers and lowers both counts, so all four are set afresh for each
    // pass.
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    // A call without input puts the descriptor back in its initial state, so passes don't depend
    // on each other.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    benchmark::DoNotOptimize(r);
    if (r == static_cast<size_t>(-1)) state.SkipWithError("iconv failed");
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_EngineUtf8ToUcs2(benchmark::State& state) { EngineConvert(state, CHARSET_UCS2_BE); }
// The name fixes big-endian order, to match CHARSET_UCS2_BE on the engine's side.
void BM_IconvUtf8ToUcs2(benchmark::State& state) { IconvConvert(state, "UCS-2BE"); }
void BM_EngineUtf8ToLatin1(benchmark::State& state) { EngineConvert(state, CHARSET_ISO_8859_1); }
void BM_IconvUtf8ToLatin1(benchmark::State& state) { IconvConvert(state, "ISO-8859-1"); }

BENCHMARK(BM_EngineUtf8ToUcs2);
BENCHMARK(BM_IconvUtf8ToUcs2);
BENCHMARK(BM_EngineUtf8ToLatin1);
BENCHMARK(BM_IconvUtf8ToLatin1);

}  // namespace

int main(int argc, char** argv) {
  BenchHeap heap(16 << 20);
  if (!heap.started()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
