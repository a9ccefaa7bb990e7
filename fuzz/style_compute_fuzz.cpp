// Style computation on outside text: the input's pieces (separated by NUL bytes) are an element's
// style attribute, its class and id values and a sheet of selectors; the element sits in a small
// page with neighbours that the selectors may reach. Every element is matched and given its
// declared style, and the rule store must stay whole; every run gives back every block.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "style/tests/css_dump.h"
#include "tools/tests/style_compute/style_doc.h"

namespace {

// The text as an attribute value between double quotes.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (16 << 10)) return 0;
  Fuzz_StartHeap();
  FuzzInput input(data, size);
  const bool quirks = input.Take(2);
  size_t length = 0;
  const uint8_t* rest = input.Rest(&length);
  std::vector<std::string> pieces(4);
  size_t piece = 0;
  for (size_t i = 0; i < length; i++) {
    if (rest[i] == 0 && piece < 3) piece++;
    else pieces[piece] += static_cast<char>(rest[i]);
  }
  const std::string page = std::string(quirks ? "" : "<!DOCTYPE html>") +
                           "<html><body><div id=outer class=\"box " + Escaped(pieces[1]) + "\"><h1>t</h1>x"
                           "<p id=\"" + Escaped(pieces[2]) + "\" class=\"" + Escaped(pieces[1]) + "\" style=\"" +
                           Escaped(pieces[0]) + "\" lang=en>text<span></span></p><p></p></div></body></html>";
  const std::string sheet = pieces[3] + " { color: red; margin: 1px }\n.box p { text-indent: 2px }";
  // The first page harness makes the kept scheme registry; later ones allocate only for themselves.
  static const bool warmed = [] {
    StyleDoc first;
    return true;
  }();
  (void)warmed;
  {
    FuzzHeapScope scope;
    StyleDoc doc;
    if (doc.Load(page, sheet, quirks)) {
      for (ArenaHandle element : doc.Elements()) {
        doc.Matched(element);
        doc.Declared(element, 1u << 3);
      }
      if (!CssDump_CheckStore(doc.Parser())) std::abort();
    }
  }
  return 0;
}
