// linedump: lays out the inline content of a small markup-like fixture in one line container and
// prints its line boxes.
//
//   linedump [--width W] [--font fixed] [--budget N] [--loading] FILE    ("-" reads standard input)
//
// The fixture language is the line tests' (text, <b ...>...</b>, <br>, <img W H>, <shy>, <float
// left|right W H>); the text is set at 16 px in the fixed-metric test font (8 px a character) with a
// line height of 20 and laid out by the real line driver over block layout's float bands. A budget
// lays the container out in slices of N milliseconds until nothing is pending; --loading keeps the
// container's element open, so that its last line stays open as while a document loads.
//
// Output: one "line x y w h" per line box, then one "run x w TEXT" per text run on it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "foundation/heap/mem.h"
#include "layout/tests/line/line_fixture.h"
#include "platform/os_memory.h"
#include "tools/read_file.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: linedump [--width W] [--font fixed] [--budget N] [--loading] FILE|-\n");
  return 2;
}

// The line tests' fixture run outside a test: its set-up, builder and dump.
class LineDump : public LineTest {
 public:
  void TestBody() override {}
  bool Start() {
    SetUp();
    return !::testing::Test::HasFatalFailure();
  }
  void Finish() { TearDown(); }
  bool Run(const std::string& markup, int32_t width, int32_t budget, bool loading) {
    if (!Build(markup, width) || ::testing::Test::HasFatalFailure()) return false;
    if (loading) Box_As<LineContainerBox>(&ctx_, container_)->flags &= ~LINE_CONTAINER_COMPLETE;
    request_ = {};
    // The last line stays open only under a budget, so a loading container without one gets a
    // budget no layout here reaches. A call that adds no line is waiting on the open last line.
    if (loading && budget < 0) budget = INT32_MAX;
    for (int32_t calls = 0, lines = 0; calls < 100000; ++calls) {
      request_.budget = budget;
      if (!Line_LayoutBlock(&ctx_, container_, &request_)) return false;
      if (!ctx_.live.lineResume || budget < 0) break;
      const int32_t made = static_cast<int32_t>(Lines().size());
      if (loading && made == lines) break;
      lines = made;
    }
    for (const DumpLine& line : Lines()) {
      std::printf("line %d %d %d %d\n", line.x, line.y, line.width, line.height);
      for (const std::string& run : line.runs) std::printf("run %s\n", run.c_str());
    }
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int32_t width = 240, budget = -1;
  bool loading = false;
  std::string path, font = "fixed";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--width") && i + 1 < argc) width = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--font") && i + 1 < argc) font = argv[++i];
    else if (!std::strcmp(argv[i], "--budget") && i + 1 < argc) budget = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--loading")) loading = true;
    else if (path.empty() && (argv[i][0] != '-' || !std::strcmp(argv[i], "-"))) path = argv[i];
    else return Usage();
  }
  if (path.empty() || width <= 0) return Usage();
  if (font != "fixed") {
    std::fprintf(stderr, "linedump: font %s is not available; only the fixed-metric font measures here\n",
                 font.c_str());
    return 2;
  }
  std::string markup;
  if (path == "-") {
    markup.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!Tool_ReadFile(path.c_str(), &markup)) {
    std::fprintf(stderr, "linedump: cannot read %s\n", path.c_str());
    return 1;
  }
  while (!markup.empty() && (markup.back() == '\n' || markup.back() == '\r')) markup.pop_back();
  constexpr int32_t kHeapSize = 64 << 20;
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "linedump: cannot start the engine heap\n");
    return 4;
  }
  int status = 0;
  {
    LineDump dump;
    if (!dump.Start()) {
      std::fprintf(stderr, "linedump: cannot set up the layout context\n");
      status = 4;
    } else {
      if (!dump.Run(markup, width, budget, loading)) {
        std::fprintf(stderr, "linedump: layout failed (out of memory)\n");
        status = 4;
      }
      dump.Finish();
    }
  }
  return status;
}
