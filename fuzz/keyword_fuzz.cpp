// Keyword lookups on outside names (tags, attributes, colours, entities, media, units): each lookup
// reads only the name's bytes, and a row found names the text it was found by.
#include <cstdlib>
#include <vector>

#include "foundation/text/keyword.h"
#include "foundation/text/str_prim.h"
#include "fuzz/fuzz_heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  std::vector<char> name(data, data + size);
  const char* p = name.data();
  const int32_t n = static_cast<int32_t>(size);
  Kw_FindColorName(p, n);
  Kw_FindMediaType(p, n);
  Kw_FindHtmlName(p, n);
  Kw_FindMarkupName(p, n);
  Kw_FindNamespaceUri(p, n);
  Kw_FindEntityName(p, n, 0);
  Kw_FindEntityName(p, n, 1);
  Kw_FindFontMetric(p, n);
  Kw_FindCssUnit(p, n);
  return 0;
}
