// xml_doc [--chunk N] [--xml-only] FILE: parses an XML file as a standalone document and prints its
// tree, one node a line in the form "| <root>", then a line "#serialized" and the document written
// back as XML. --chunk offers the body N bytes at a time; --xml-only prints the XML alone (for
// checking it with other XML tools). Exit codes: 0 parsed, 1 unreadable file, 2 bad arguments, 3
// the document is not well-formed (what was built is printed), 4 the engine could not start or ran
// out of memory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os_memory.h"
#include "tools/read_file.h"
#include "markup/tests/xml_doc_env.h"

namespace {

constexpr int32_t kHeapSize = 256 << 20;

int Usage() {
  std::fprintf(stderr, "usage: xml_doc [--chunk N] [--xml-only] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long chunk = 0;
  bool xmlOnly = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc) {
      char* end = nullptr;
      chunk = std::strtol(argv[++i], &end, 10);
      if (!end || *end || chunk < 1 || chunk > (1L << 30)) return Usage();
    } else if (!std::strcmp(argv[i], "--xml-only")) {
      xmlOnly = true;
    } else if (argv[i][0] == '-' && argv[i][1]) {
      return Usage();
    } else if (!path) {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (!path) return Usage();
  std::string bytes;
  if (!Tool_ReadFile(path, &bytes)) {
    std::fprintf(stderr, "xml_doc: cannot read %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  if (bytes.size() > 0x7FFFFFF0u) {
    std::fprintf(stderr, "xml_doc: %s is too large\n", path);
    return 1;
  }
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "xml_doc: cannot start the engine heap\n");
    return 4;
  }
  int status = 4;
  {
    XmlDocEnv env;
    if (env.Start()) {
      const int32_t result = env.Parse(reinterpret_cast<const uint8_t*>(bytes.data()),
                                       static_cast<int32_t>(bytes.size()), static_cast<int32_t>(chunk));
      if (result == -6) {
        std::fprintf(stderr, "xml_doc: the document could not be opened\n");
      } else {
        std::string printed = env.Print(xmlOnly);
        if (!xmlOnly) printed += "\n";
        std::fwrite(printed.data(), 1, printed.size(), stdout);
        status = result == 1 ? 0 : 3;
      }
      env.Close();
    } else {
      std::fprintf(stderr, "xml_doc: the engine could not start\n");
    }
    env.Stop();
  }
  std::fflush(stdout);
  Mem_StopRuntime();
  Os_SysFree(heap);
  return status;
}
