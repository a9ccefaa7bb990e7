// The recording stand-in for the document store's sheet loader and the attribute value helpers.
#include "style/tests/fake_host.h"

#include <cstdint>
#include <cstring>

FakeHost& Fake_Host() {
  static FakeHost host;
  return host;
}

static int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t Attr_MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return a < 0 ? INT32_MIN : INT32_MAX;
  const int64_t p = static_cast<int64_t>(a) * b;
  const int64_t q = p / c;
  const int64_t rest = p % c;
  int64_t result = q;
  // Halves round away from zero.
  if (2 * (rest < 0 ? -rest : rest) >= (c < 0 ? -static_cast<int64_t>(c) : c)) result += ((p < 0) != (c < 0)) ? -1 : 1;
  return Saturate(result);
}

uint32_t Attr_MulDivUnsigned(uint32_t a, uint32_t b, uint32_t c) {
  if (c == 0) return UINT32_MAX;
  const uint64_t r = (static_cast<uint64_t>(a) * b + c / 2) / c;
  return r > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(r);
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
