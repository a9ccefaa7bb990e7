// cssdump [--quirks] [--media LIST] [--origin N] [--charset NAME] [--pairs] FILE.css
//
// Feeds a style sheet to a fresh parser in its two passes and prints the rule store: per element
// bucket each selector with its priority word, pseudo and element masks, flags and filter, then its
// declarations; with --pairs one line per stored selector and property. Imports handed over in the
// first pass are listed first.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/charsets/cs_table.h"
#include "foundation/text/keyword_tables.h"
#include "foundation/heap/mem.h"
#include "style/css_parser.h"
#include "style/tests/css_dump.h"
#include "style/tests/fake_host.h"
#include "platform/os_memory.h"

int main(int argc, char** argv) {
  bool quirks = false, pairs = false;
  std::string media = "screen", file, charsetName = "utf-8";
  int32_t origin = CSS_ORIGIN_AUTHOR;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quirks")) quirks = true;
    else if (!std::strcmp(argv[i], "--pairs")) pairs = true;
    else if (!std::strcmp(argv[i], "--media") && i + 1 < argc) media = argv[++i];
    else if (!std::strcmp(argv[i], "--origin") && i + 1 < argc) origin = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--charset") && i + 1 < argc) charsetName = argv[++i];
    else file = argv[i];
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: cssdump [--quirks] [--media LIST] [--origin N] [--charset NAME] [--pairs] FILE.css\n");
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cssdump: cannot read %s\n", file.c_str());
    return 1;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  constexpr int32_t kHeapSize = 64 << 20;
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "cssdump: cannot start the engine heap\n");
    return 1;
  }
  CssDocContext doc{};
  doc.schemes = Fake_HostSchemes();
  doc.mediaTypes = 0;
  for (size_t start = 0; start <= media.size();) {
    size_t comma = media.find(',', start);
    if (comma == std::string::npos) comma = media.size();
    const std::string name = media.substr(start, comma - start);
    const KwMediaRow* row = Kw_FindMediaType(name.data(), static_cast<int32_t>(name.size()));
    if (row) doc.mediaTypes |= 1u << row->row.id;
    start = comma + 1;
  }
  CssSettings settings;
  Css_InitSettings(&settings, nullptr);
  doc.mediaGroups = Css_MediaMask(&settings, doc.mediaTypes);
  CssParser parser;
  if (!Css_InitParser(&parser, &settings, &doc)) return 1;
  Css_SetQuirksMode(&parser, quirks ? 1 : 0);
  // Origins 0 and 1 are the two settings sheets; any other origin feeds an author sheet.
  const std::string text = buffer.str();
  if (origin == CSS_ORIGIN_FIRST) Css_SetFirstSheetText(&settings, text.data(), static_cast<int32_t>(text.size()));
  if (origin == CSS_ORIGIN_SECOND) Css_SetSecondSheetText(&settings, text.data(), static_cast<int32_t>(text.size()));
  Css_ParseSheet(&parser);
  const CharsetInfo* row = Cs_FindByName(charsetName.data(), static_cast<int32_t>(charsetName.size()));
  const CharsetId charset = row ? Cs_RowId(row) : CHARSET_UTF_8;
  if (origin != CSS_ORIGIN_FIRST && origin != CSS_ORIGIN_SECOND) {
    CssDump_FeedSheet(&parser, text, charset < 0 ? CHARSET_UTF_8 : charset, "http://example.test/sheet.css");
  }
  for (const FakeImport& imp : Fake_Host().imports) {
    std::printf("import %s offset %d media 0x%X\n", imp.url.c_str(), imp.offset, imp.media);
  }
  std::fputs(CssDump_Store(&parser, pairs).c_str(), stdout);
  Css_FreeParser(&parser);
  Css_FreeStringPair(&settings);
  Mem_StopRuntime();
  return 0;
}
