// Selector lists from outside: each list read is stored as rules of one empty declaration, so
// that the selector records, their summary words and the merging of equal selectors all run.
#include <cstdlib>

#include "fuzz/fuzz_heap.h"
#include "style/css_parser.h"
#include "style/tests/css_dump.h"

// Parses the input as selector lists and stores their selectors as rules, then checks the store
// once after the last round. The first choice sets quirks mode; the other bytes become the text,
// which the parser walks through cursor and left. At most 64 rounds run, so a long text may stay
// partly unread.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  FuzzInput input(data, size);
  const bool quirks = input.Take(2);
  size_t length = 0;
  const uint8_t* rest = input.Rest(&length);
  uint8_t* text = static_cast<uint8_t*>(Mem_Alloc(static_cast<int32_t>(length) + 1));
  if (text == nullptr) return 0;
  for (size_t i = 0; i < length; ++i) text[i] = rest[i];
  CssSettings settings;
  Css_InitSettings(&settings, nullptr);
  CssParser parser;
  if (Css_InitParser(&parser, &settings, nullptr)) {
    Css_SetQuirksMode(&parser, quirks);
    parser.cursor = text;
    parser.left = static_cast<int32_t>(length);
    parser.origin = CSS_ORIGIN_AUTHOR;
    // Lists separated by '{', each bounded by the text.
    for (int32_t rounds = 0; rounds < 64 && parser.left > 0; ++rounds) {
      const int32_t before = parser.left;
      ArenaHandle list = 0;
      Css_ParseSelectorList(&parser, &list);
      ArenaHandle head = 0, tail = 0;
      if (list && Css_AddEmptyDeclaration(&parser, CSS_REC_COLOR, &head, &tail)) {
        ArenaHandle previous = 0;
        while (list) {
          CssSelector* s = static_cast<CssSelector*>(Css_Record(&parser, list));
          const ArenaHandle next = s->next;
          // Cut from the list so that Css_StoreRule gets one selector; next is read first because
          // the loop still needs it.
          s->next = 0;
          const CssCompound* subject = static_cast<CssCompound*>(Css_Record(&parser, s->chain));
          previous = Css_StoreRule(&parser, list, head, tail, subject->element, subject->kind, previous);
          if (!previous) abort();
          list = next;
        }
      } else {
        // With list 0 no declaration is requested, so head is still 0 too.
        Css_FreeSelectorList(&parser, list);
        Css_FreeDeclarationList(&parser, head);
      }
      if (parser.left > 0 && *parser.cursor == '{') {
        ++parser.cursor;
        --parser.left;
      }
      // Nothing was consumed, so one byte is dropped; otherwise the next round would start at the
      // same place. left equals before here, so it is above 0.
      if (parser.left == before) {
        ++parser.cursor;
        --parser.left;
      }
    }
    if (!CssDump_CheckStore(&parser)) abort();
  }
  parser.cursor = nullptr;
  parser.left = 0;
  Css_FreeParser(&parser);
  Mem_Free(text);
  return 0;
}
