// boxsolve: the used values of one box from CSS declarations, through layout's sizing solvers, on
// a frame with default settings (zoom and image scale 256, no restrictions).
//   boxsolve --replaced WxH [--ratio] [--container W] 'DECLARATIONS'   prints "used W H"
//   boxsolve --block W 'DECLARATIONS'        prints the 26 box-model entries of an in-flow block
//                                            in W pixels, margins and width solved
//   boxsolve --positioned W H [--min N] [--max N] 'DECLARATIONS'
//                                            prints the two solved axes of an absolutely
//                                            positioned box in W x H (MAX -1: shrink-to-fit)
// Declarations are written as CSS text ("width: 50%; margin-left: auto"); see
// layout/tests/style_snippet.h for what is read. Exit codes: 0 solved, 2 bad arguments or
// declarations, 4 the engine could not start.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/heap/mem.h"
#include "layout/box_sides.h"
#include "layout/layout_context.h"
#include "layout/positioned.h"
#include "layout/replaced_size.h"
#include "layout/tests/style_snippet.h"
#include "platform/os_memory.h"
#include "style/style_getters.h"

namespace {

constexpr int32_t kHeapSize = 16 << 20;

int Usage() {
  std::fprintf(stderr,
               "usage: boxsolve --replaced WxH [--ratio] [--container W] 'DECLARATIONS'\n"
               "       boxsolve --block W 'DECLARATIONS'\n"
               "       boxsolve --positioned W H [--min N] [--max N] 'DECLARATIONS'\n");
  return 2;
}

bool Number(const char* text, int32_t* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (!end || *end || end == text || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool Size(const char* text, int32_t* w, int32_t* h) {
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  const std::string first(text, x);
  return Number(first.c_str(), w) && Number(x + 1, h);
}

// An entry as text: its value in pixels, "N%" for an unresolved percentage, or its keyword.
std::string EntryText(const StyleEntry& e) {
  if (Bfmt_EntryIsNumeric(&e)) {
    const int32_t v = Bfmt_EntryValue(&e);
    if (Bfmt_EntryIsPercent(&e)) return std::to_string(v / 1000.0) + "%";
    return v == INT32_MAX ? std::string("none") : std::to_string(v);
  }
  return Css_KeywordText(e.code);
}

const char* const kEntryNames[BMV_COUNT] = {
    "margin-top",        "margin-right",       "margin-bottom",       "margin-left",       "border-top-width",
    "border-right-width", "border-bottom-width", "border-left-width",  "padding-top",       "padding-right",
    "padding-bottom",    "padding-left",       "border-top-style",    "border-right-style", "border-bottom-style",
    "border-left-style", "width",              "height",              "max-width",         "min-width",
    "max-height",        "min-height",         "left",                "right",             "top",
    "bottom",
};

int Replaced(LayoutContext* context, StyleSnippet* snippet, int argc, char** argv) {
  int32_t iw = 0, ih = 0, container = -1, ratio = 0;
  const char* declarations = nullptr;
  if (argc < 1 || !Size(argv[0], &iw, &ih)) return Usage();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--ratio")) ratio = 1;
    else if (!std::strcmp(argv[i], "--container") && i + 1 < argc && Number(argv[i + 1], &container)) ++i;
    else if (!declarations) declarations = argv[i];
    else return Usage();
  }
  const std::string error = snippet->Build(declarations ? declarations : "");
  if (!error.empty()) return std::fprintf(stderr, "boxsolve: %s\n", error.c_str()), 2;
  ReplacedSize s{};
  s.intrinsicWidth = iw;
  s.intrinsicHeight = ih;
  s.containingWidth = container;
  s.containingHeight = -1;
  s.keepRatio = ratio;
  Bfmt_ResolveReplacedSize(context, snippet->Reader(), 0, REPLACED_KIND_IMAGE, &s);
  Bfmt_SolveReplacedSize(context, &s);
  std::printf("used %d %d\n", s.width, s.height);
  return 0;
}

int Block(LayoutContext* context, StyleSnippet* snippet, int argc, char** argv) {
  int32_t width = 0;
  if (argc < 1 || argc > 2 || !Number(argv[0], &width)) return Usage();
  const std::string error = snippet->Build(argc == 2 ? argv[1] : "");
  if (!error.empty()) return std::fprintf(stderr, "boxsolve: %s\n", error.c_str()), 2;
  BoxModelValues v;
  Sty_ApplyEntries(v.entry, snippet->Reader(), 256);
  Bfmt_ResolveBoxPercents(&v, width, -1);
  Bfmt_ApplySideLimits(context, snippet->Reader(), 0, nullptr, nullptr, &v);
  int32_t widthAuto = 0;
  Bfmt_ResolveHorizontalMargins(context, 0, width, 0, &v, &widthAuto);
  for (int32_t i = 0; i < BMV_COUNT; ++i) std::printf("%s %s\n", kEntryNames[i], EntryText(v.entry[i]).c_str());
  return 0;
}

int Positioned(LayoutContext* context, StyleSnippet* snippet, int argc, char** argv) {
  int32_t width = 0, height = 0, minimum = 0, maximum = -1;
  if (argc < 2 || !Number(argv[0], &width) || !Number(argv[1], &height)) return Usage();
  const char* declarations = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--min") && i + 1 < argc && Number(argv[i + 1], &minimum)) ++i;
    else if (!std::strcmp(argv[i], "--max") && i + 1 < argc && Number(argv[i + 1], &maximum)) ++i;
    else if (!declarations) declarations = argv[i];
    else return Usage();
  }
  const std::string error = snippet->Build(declarations ? declarations : "");
  if (!error.empty()) return std::fprintf(stderr, "boxsolve: %s\n", error.c_str()), 2;
  BoxModelValues v;
  int32_t hAuto = 0, vAuto = 0, changed = 0;
  Bfmt_ResolvePositionedBox(context, snippet->Reader(), width, minimum, maximum, height, &v, &hAuto, &vAuto, &changed);
  const auto line = [&v](const char* name, const int32_t (&entries)[AXIS_ENTRIES]) {
    std::printf("%s", name);
    for (int32_t i : entries) std::printf(" %s %s", kEntryNames[i], EntryText(v.entry[i]).c_str());
    std::printf("\n");
  };
  line("horizontal", {BMV_LEFT, BMV_MARGIN_LEFT, BMV_WIDTH, BMV_MARGIN_RIGHT, BMV_RIGHT});
  line("vertical", {BMV_TOP, BMV_MARGIN_TOP, BMV_HEIGHT, BMV_MARGIN_BOTTOM, BMV_BOTTOM});
  std::printf("changed %d\n", changed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "boxsolve: the engine heap could not start\n");
    return 4;
  }
  LayoutConfig config;
  Box_InitLayoutConfig(&config);
  LayoutContext context;
  Box_InitLayoutContext(&context, &config, nullptr);
  int rc;
  {
    StyleSnippet snippet;
    if (!std::strcmp(argv[1], "--replaced")) rc = Replaced(&context, &snippet, argc - 2, argv + 2);
    else if (!std::strcmp(argv[1], "--block")) rc = Block(&context, &snippet, argc - 2, argv + 2);
    else if (!std::strcmp(argv[1], "--positioned")) rc = Positioned(&context, &snippet, argc - 2, argv + 2);
    else rc = Usage();
  }
  Mem_StopRuntime();
  return rc;
}
