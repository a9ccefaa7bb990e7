// The HTML tree builder on outside markup: the first bytes choose the piece size, the step budget,
// XML syntax and one allocation to fail; the rest is the document. Fed in pieces it must build the
// same tree as fed whole; with the allocation failing the parse must end as failed or out of memory
// (or finish, when the failure was one it could do without) with a tree that can still be printed;
// every run must give back every block of the heap.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_heap.h"
#include "tools/html_dump.h"

namespace {

HtmlDumpEnv* Env() {
  static HtmlDumpEnv* env = [] {
    Fuzz_StartHeap();
    HtmlDumpEnv* made = new HtmlDumpEnv;
    if (!made->Start()) std::abort();
    return made;
  }();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64 << 10)) return 0;
  HtmlDumpEnv* env = Env();
  FuzzInput input(data, size);
  HtmlDumpOptions options;
  options.xml = input.Take(8) == 0;
  const uint32_t piece = input.Take(4);
  const int32_t budget = static_cast<int32_t>(input.Take(3)) - 1;
  const int32_t failAt = static_cast<int32_t>(input.Take(2048));
  size_t length = 0;
  const uint8_t* bytes = input.Rest(&length);
  FuzzHeapScope scope;
  const int32_t whole = env->Parse(bytes, static_cast<int32_t>(length), options);
  const std::string expected = env->Print();
  env->Close();
  if (whole != 1 && whole != 3) std::abort();

  options.chunk = piece == 0 ? 0 : (piece == 1 ? 1 : (piece == 2 ? 7 : 4096));
  options.budget = budget;
  const int32_t pieces = env->Parse(bytes, static_cast<int32_t>(length), options);
  if (pieces != whole || env->Print() != expected) {
    std::fprintf(stderr, "fuzz: pieces of %d bytes with budget %d build another tree\n", options.chunk, budget);
    std::abort();
  }
  env->Close();

  if (failAt > 0) {
    Mem_SetDebugFailAt(failAt, 1);
    const int32_t failed = env->Parse(bytes, static_cast<int32_t>(length), options);
    Mem_SetDebugFailAt(0, 0);
    if (failed != 1 && failed != 3 && failed != -6) std::abort();
    if (failed != -6) env->Print();
    env->Close();
  }
  return 0;
}
