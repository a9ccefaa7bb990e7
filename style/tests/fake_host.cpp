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

namespace {

int32_t FakeImportStyleSheet(CssDocContext*, int32_t offset, void*, Atom url, uint32_t media, uint32_t,
                             void** newSheet) {
  std::string u(Atom_Text(url), static_cast<size_t>(Atom_Length(url)));
  for (const std::string& a : Fake_Host().ancestors) {
    if (a == u) return -8;
  }
  Fake_Host().imports.push_back({offset, u, media});
  if (newSheet) *newSheet = nullptr;
  return 0;
}

// Installed unless the browser's real loader is: a driver that also runs the browser's real
// document store (layout_dump's frameset pages) links the browser, which installs its own, and
// that one wins whichever of the two starts first.
[[maybe_unused]] const bool kInstalled =
    (Css_GetSheetImporter() == nullptr ? Css_SetSheetImporter(FakeImportStyleSheet) : void(), true);

}  // namespace
