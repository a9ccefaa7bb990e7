// html_dump [--chunk N] [--budget MS] [--charset NAME] [--xml] [--quiet] FILE | --generate BYTES: parses an
// HTML file as a frame document (default frame settings) and prints its tree, one node a line in
// the form "| <html>" with attributes sorted one per line below their element, then a line
// "#serialized" and the markup of the document element. --chunk offers the body N bytes at a time,
// --budget sets the step budget (the clock moves one millisecond each time it is read), --charset
// forces a charset, --xml reads the file as XHTML with XML syntax and namespaces; --generate parses
// a generated document of a realistic mix of about that size in place of a file. --quiet parses and
// builds without printing the tree and reports the element count and the time the parse took, for
// timing the builder (the dump costs more than the parse). --bad-input SEED
// COUNT runs the bad-input check instead (see HtmlDump_BadInput) and prints the faults found.
// Exit codes: 0 parsed, 1 unreadable file, 2 bad arguments, 3 the parse failed, 4 the engine could
// not start or ran out of memory.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/charsets/cs_table.h"
#include "platform/os_memory.h"
#include "tools/html_dump.h"
#include "tools/read_file.h"

namespace {

constexpr int32_t kHeapSize = 256 << 20;

int Usage() {
  std::fprintf(stderr,
               "usage: html_dump [--chunk N] [--budget MS] [--charset NAME] [--xml] [--quiet] FILE | --generate BYTES\n");
  return 2;
}

bool Number(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  *out = std::strtol(text, &end, 10);
  return end && !*end && end != text && *out >= low && *out <= high;
}

bool StartHeap() {
  void* heap = Os_SysAlloc(kHeapSize);
  if (heap && Mem_StartRuntime(heap, kHeapSize)) return true;
  std::fprintf(stderr, "html_dump: cannot start the engine heap\n");
  return false;
}

int BadInput(uint32_t seed, int32_t count) {
  if (!StartHeap()) return 4;
  HtmlDumpEnv env;
  int status = 4;
  if (env.Start()) {
    int32_t ends[3] = {0, 0, 0};
    const int32_t faults = HtmlDump_BadInput(&env, seed, count, ends);
    std::printf("%d inputs, %d faults; with an allocation failing: %d out of memory, %d failed, %d finished\n", count,
                faults, ends[0], ends[1], ends[2]);
    status = faults == 0 ? 0 : 3;
  }
  env.Stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  HtmlDumpOptions options;
  const char* path = nullptr;
  const char* charsetName = nullptr;
  long generate = 0;
  long badSeed = -1, badCount = 0;
  bool quiet = false;
  for (int i = 1; i < argc; i++) {
    long value = 0;
    if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc) {
      if (!Number(argv[++i], 1, 1 << 30, &value)) return Usage();
      options.chunk = static_cast<int32_t>(value);
    } else if (!std::strcmp(argv[i], "--budget") && i + 1 < argc) {
      if (!Number(argv[++i], -1, 1 << 30, &value)) return Usage();
      options.budget = static_cast<int32_t>(value);
    } else if (!std::strcmp(argv[i], "--charset") && i + 1 < argc) {
      charsetName = argv[++i];
    } else if (!std::strcmp(argv[i], "--generate") && i + 1 < argc) {
      if (!Number(argv[++i], 1, 1 << 28, &generate)) return Usage();
    } else if (!std::strcmp(argv[i], "--bad-input") && i + 2 < argc) {
      if (!Number(argv[++i], 0, 1L << 30, &badSeed) || !Number(argv[++i], 1, 100000, &badCount)) return Usage();
    } else if (!std::strcmp(argv[i], "--xml")) {
      options.xml = true;
    } else if (!std::strcmp(argv[i], "--quiet")) {
      quiet = true;
    } else if (argv[i][0] == '-' && argv[i][1]) {
      return Usage();
    } else if (!path) {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (badSeed >= 0) return BadInput(static_cast<uint32_t>(badSeed), static_cast<int32_t>(badCount));
  if (!path == !generate) return Usage();
  std::string bytes;
  if (generate) {
    bytes = HtmlDump_Generate(static_cast<size_t>(generate), 22);
  } else if (!Tool_ReadFile(path, &bytes)) {
    std::fprintf(stderr, "html_dump: cannot read %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  if (bytes.size() > 0x7FFFFFF0u) {
    std::fprintf(stderr, "html_dump: %s is too large\n", path);
    return 1;
  }
  if (charsetName) {
    const CharsetInfo* row = Cs_FindByName(charsetName, static_cast<int32_t>(std::strlen(charsetName)));
    options.charset = row ? Cs_RowId(row) : -1;
    if (options.charset < 0) {
      std::fprintf(stderr, "html_dump: unknown charset %s\n", charsetName);
      return 2;
    }
  }
  if (!StartHeap()) return 4;
  HtmlDumpEnv env;
  int status = 4;
  if (env.Start()) {
    const auto start = std::chrono::steady_clock::now();
    const int32_t result =
        env.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), options);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (result == -6) {
      std::fprintf(stderr, "html_dump: the document could not be opened\n");
    } else if (quiet) {
      std::printf("%d elements, %zu bytes, %.3f ms\n", env.CountElements(), bytes.size(), ms);
      status = result == 1 ? 0 : 3;
    } else {
      const std::string printed = env.Print();
      std::fwrite(printed.data(), 1, printed.size(), stdout);
      status = result == 1 ? 0 : 3;
    }
    env.Close();
  } else {
    std::fprintf(stderr, "html_dump: the engine could not start\n");
  }
  env.Stop();
  return status;
}
