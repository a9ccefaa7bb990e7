// URL resolution of outside references: the input is split at its first NUL into a base and a
// reference, resolved under choices of escape mask, options and registry options. Every result is
// a URL the library itself splits again; derived URLs, display texts and raw escaping of the same
// text run too, and nothing may be left allocated.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "urlmime/url.h"
#include "foundation/containers/tree.h"
#include "fuzz/fuzz_heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  FuzzInput input(data, size);
  const uint32_t mask = input.Take(0x8000);
  const uint32_t options = input.Take(0x40);
  const uint32_t registryOptions = input.Take(0x20);
  size_t length = 0;
  const uint8_t* rest = input.Rest(&length);
  const char* text = reinterpret_cast<const char*>(rest);
  const void* nul = std::memchr(rest, 0, length);
  size_t baseLength = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - rest) : 0;
  const char* ref = nul ? text + baseLength + 1 : text;
  int32_t refLength = static_cast<int32_t>(nul ? length - baseLength - 1 : length);
  {
    Tree tree{};
    SchemeRegistry registry{};
    if (!Tree_Init(&tree) || !Url_InitSchemes(&registry, &tree)) std::abort();
    registry.options = registryOptions;
    Url_RegisterScheme(&registry, "mailto:", SCHEMEF_QUERY);
    Atom base = nul ? Atom_Intern(text, static_cast<int32_t>(baseLength), 0) : nullptr;
    // The reference lies in a plain buffer, as callers' texts do.
    std::vector<char> copy(ref, ref + refLength);
    Atom url = nullptr;
    int32_t id = 0, charset = 0;
    int32_t code = Url_ResolveAndEscape(&registry, base, copy.data(), refLength, 35, 35, mask & ~URLESC_OMIT, options,
                                        &url, &id, &charset);
    if ((code == 0) != (url != nullptr)) std::abort();
    if (url != nullptr) {
      UrlParts parts;
      Url_ParseEx(&registry, Atom_Text(url), Atom_Length(url), &parts, nullptr, nullptr, nullptr, nullptr);
      Atom derived = nullptr;
      if (Url_StripQuery(url, &registry, &derived) == 0) Atom_Release(derived);
      if (Url_StripFragment(url, &registry, &derived) == 0) Atom_Release(derived);
      if (Url_StripUserinfo(url, &derived) == 0) Atom_Release(derived);
      if (Url_GetOrigin(url, &registry, &derived) == 0) Atom_Release(derived);
      derived = Url_SetQuery(&registry, url, "a=1", 3, 1);
      if (derived) Atom_Release(derived);
      MemHandle display = nullptr;
      if (Url_ToDisplayText(&registry, url, 35, "#x", 2, 35, 35, 1, &display) == 0) Mem_FreeHandle(display);
      Url_IsSameOrigin(url, copy.data(), refLength, 13);
      Atom_Release(url);
    }
    std::vector<char> raw(static_cast<size_t>(Url_EscapeRawText(nullptr, copy.data(), refLength, 35)) + 1);
    if (Url_EscapeRawText(raw.data(), copy.data(), refLength, 35) > static_cast<int32_t>(raw.size())) std::abort();
    std::vector<char> unescaped(copy);
    if (Url_Unescape(unescaped.data(), unescaped.data(), refLength) > refLength) std::abort();
    if (base) Atom_Release(base);
    Arena_Destroy(&tree);
  }
  return 0;
}
