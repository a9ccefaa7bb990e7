// The recording stand-in for the document store's sheet loader and the resolution of URL values.
#include "style/tests/fake_host.h"

#include <cstdint>
#include <cstring>

FakeHost& Fake_Host() {
  static FakeHost host;
  return host;
}

int32_t Attr_ResolveUrl(Atom base, const char* text, int32_t length, CharsetId, Atom* url) {
  std::string ref(text, static_cast<size_t>(length));
  std::string result = ref;
  if (ref.find(':') == std::string::npos && base != nullptr) {
    std::string b(Atom_Text(base), static_cast<size_t>(Atom_Length(base)));
    const size_t slash = b.rfind('/');
    result = (slash == std::string::npos ? b + "/" : b.substr(0, slash + 1)) + ref;
  }
  *url = Atom_Intern(result.data(), static_cast<int32_t>(result.size()), 0);
  return *url ? 0 : -6;
}

int32_t Sub_ImportStyleSheet(CssDocContext*, int32_t offset, void*, Atom url, uint32_t media, uint32_t,
                             void** newSheet) {
  std::string u(Atom_Text(url), static_cast<size_t>(Atom_Length(url)));
  for (const std::string& a : Fake_Host().ancestors) {
    if (a == u) return -8;
  }
  Fake_Host().imports.push_back({offset, u, media});
  if (newSheet) *newSheet = nullptr;
  return 0;
}
