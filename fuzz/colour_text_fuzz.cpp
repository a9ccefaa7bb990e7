// Colour texts of the script bindings: the reader stays inside the text's length (bytes after it
// never change the answer), a text that is no colour leaves the out colour alone, and the opaque
// forms (#rgb, #rrggbb, rgb(), hsl()) give alpha 255.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "style/css_colour_text.h"

namespace {

// The first token after leading white space, as the opaque forms begin.
bool OpaqueForm(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\n' || p[i] == '\r' || p[i] == '\f')) ++i;
  if (i < n && p[i] == '#') return true;
  auto starts = [&](const char* word) {
    const size_t w = strlen(word);
    return n - i > w && memcmp(p + i, word, w) == 0 && !(p[i + w] >= 'a' && p[i + w] <= 'z') &&
           !(p[i + w] >= 'A' && p[i + w] <= 'Z');
  };
  return starts("rgb") || starts("hsl");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  if (size > 4096) return 0;
  // Exactly sized, so that a read past the length is caught.
  std::vector<char> exact(data, data + size);
  const int32_t n = static_cast<int32_t>(size);
  uint32_t colour = 0xDEADBEEFu;
  const int32_t ok = Css_ParseColor(exact.data(), n, &colour);
  if (ok != 0 && ok != 1) abort();
  if (!ok && colour != 0xDEADBEEFu) abort();
  if (ok && OpaqueForm(exact.data(), size) && (colour >> 24) != 0xFF) abort();

  // The same text followed by other bytes gives the same answer.
  for (const char tail : {')', ' ', '0', 'a'}) {
    std::vector<char> longer(exact);
    longer.push_back(tail);
    uint32_t again = 0xDEADBEEFu;
    if (Css_ParseColor(longer.data(), n, &again) != ok || again != colour) abort();
  }
  return 0;
}
