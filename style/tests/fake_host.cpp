// The recording stand-in for the document store's sheet loader, and the scheme registry URL values
// resolve against.
#include "style/tests/fake_host.h"

#include <cstdint>
#include <cstring>

#include "urlmime/url_scheme.h"

FakeHost& Fake_Host() {
  static FakeHost host;
  return host;
}

SchemeRegistry* Fake_HostSchemes() {
  static Tree tree;
  static SchemeRegistry schemes;
  static bool ready = Tree_Init(&tree) && Url_InitSchemes(&schemes, &tree);
  return ready ? &schemes : nullptr;
}

// Weak: a driver that also runs the browser's real document store (layout_dump's frameset pages)
// links the real sheet loader, which then wins.
__attribute__((weak)) int32_t Sub_ImportStyleSheet(CssDocContext*, int32_t offset, void*, Atom url, uint32_t media, uint32_t,
                             void** newSheet) {
  std::string u(Atom_Text(url), static_cast<size_t>(Atom_Length(url)));
  for (const std::string& a : Fake_Host().ancestors) {
    if (a == u) return -8;
  }
  Fake_Host().imports.push_back({offset, u, media});
  if (newSheet) *newSheet = nullptr;
  return 0;
}
