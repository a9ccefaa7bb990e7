// url_resolve: resolves a URL reference against a base the way the engine does for every URL it
// loads (escape mask 14, UTF-8 text and document), and prints the result.
//
// Usage: url_resolve [--strict] [--idn] BASE REF
//   BASE "-" resolves without a base. --strict treats a reference that names the base's scheme
//   ("http:g") as absolute. --idn installs the international host name conversions and has the
//   registry give hosts in their ASCII form ("xn--" labels) instead of percent-escaping them. On failure the result code is printed with a message, exit status 1.
#include <cstdio>
#include <cstring>

#include "urlmime/url.h"
#include "foundation/heap/mem.h"
#include "net/idn.h"
#include "foundation/containers/tree.h"
#include "platform/os_memory.h"

namespace {
void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }

const char* Describe(int32_t code) {
  switch (code) {
    case -8: return "the reference has no scheme and there is no base";
    case -6: return "out of memory";
    default: return "the scheme's resolver refused the reference";
  }
}

int Usage() {
  std::fprintf(stderr, "usage: url_resolve [--strict] [--idn] BASE REF   (BASE \"-\" for none)\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool strict = false;
  bool idn = false;
  for (; arg < argc; ++arg) {
    if (std::strcmp(argv[arg], "--strict") == 0) strict = true;
    else if (std::strcmp(argv[arg], "--idn") == 0) idn = true;
    else break;
  }
  if (argc - arg != 2) return Usage();
  const char* baseText = argv[arg];
  const char* refText = argv[arg + 1];
  const int32_t size = 4 << 20;
  void* primary = Os_SysAlloc(static_cast<size_t>(size));
  if (primary == nullptr || !Mem_StartRuntime(primary, size)) {
    std::fprintf(stderr, "url_resolve: no engine heap\n");
    return 1;
  }
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  Mem_SetSysOps(&ops);
  MemGrowthPolicy policy = {.limit = 64 << 20, .minRegionSize = 1 << 20, .enabled = 1};
  Mem_SetGrowthPolicy(&policy);
  int status = 0;
  Tree tree{};
  SchemeRegistry registry{};
  if (!Tree_Init(&tree) || !Url_InitSchemes(&registry, &tree)) {
    std::fprintf(stderr, "url_resolve: no scheme registry\n");
    status = 1;
  } else {
    if (strict) registry.options |= SCHEMEREG_STRICT;
    if (idn) {
      Idn_InstallConverters();
      registry.options |= SCHEMEREG_IDN;
    }
    Atom base = nullptr;
    if (std::strcmp(baseText, "-") != 0) base = Atom_Intern(baseText, static_cast<int32_t>(std::strlen(baseText)), 0);
    if (std::strcmp(baseText, "-") != 0 && base == nullptr) {
      std::fprintf(stderr, "url_resolve: out of memory\n");
      status = 1;
    } else {
      Atom url = nullptr;
      // The engine's resolution, which reads the registry's options (the ASCII host form under --idn).
      int32_t code = Url_ResolveEscaped(base, refText, static_cast<int32_t>(std::strlen(refText)), 35, 35, &registry,
                                        &url, nullptr);
      if (code == 0) {
        std::fwrite(Atom_Text(url), 1, static_cast<size_t>(Atom_Length(url)), stdout);
        std::fputc('\n', stdout);
        Atom_Release(url);
      } else {
        std::fprintf(stderr, "url_resolve: %d: %s\n", code, Describe(code));
        status = 1;
      }
      if (base != nullptr) Atom_Release(base);
    }
  }
  Arena_Destroy(&tree);
  Mem_StopRuntime();
  Os_SysFree(primary);
  return status;
}
