// Style sheets from outside: a few choices (mode, charset, media, origin), then the sheet text fed in
// its two passes. Every parse ends, the rule store stays consistent and frees without leaks.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_heap.h"
#include "style/css_parser.h"
#include "style/tests/css_dump.h"
#include "style/tests/fake_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The scheme registry lives for the whole run, so it is made before the first input's heap check.
  Fuzz_StartHeap();
  static SchemeRegistry* const schemes = Fake_HostSchemes();
  FuzzHeapScope heap;
  FuzzInput input(data, size);
  const bool quirks = input.Take(2);
  static const CharsetId kCharsets[] = {CHARSET_UTF_8, CHARSET_SHIFT_JIS, CHARSET_ISO_8859_1, CHARSET_EUC_JP};
  const CharsetId charset = kCharsets[input.Take(4)];
  const uint32_t media = 1u << input.Take(10);
  const bool settingsSheet = input.Take(4) == 0;
  size_t length = 0;
  const uint8_t* text = input.Rest(&length);
  CssSettings settings;
  Css_InitSettings(&settings, nullptr);
  CssDocContext doc{};
  doc.schemes = schemes;
  doc.mediaTypes = media;
  doc.mediaGroups = Css_MediaMask(&settings, media);
  if (settingsSheet) Css_SetSecondSheetText(&settings, reinterpret_cast<const char*>(text), static_cast<int32_t>(length));
  CssParser parser;
  if (Css_InitParser(&parser, &settings, &doc)) {
    Css_SetQuirksMode(&parser, quirks);
    Css_ParseSheet(&parser);
    if (!settingsSheet) CssDump_FeedSheet(&parser, std::string(reinterpret_cast<const char*>(text), length), charset, nullptr);
    if (!CssDump_CheckStore(&parser)) abort();
  }
  Css_FreeParser(&parser);
  Css_FreeStringPair(&settings);
  return 0;
}
