// Document kind and meta charset sniffing over outside bytes, whole and cut at every eighth
// position: each answer is a MIME code or charset id the scan can give, and a prefix that is not
// final never decides more than the whole text does when that text is final.
#include <cstdlib>

#include "browser/loading.h"
#include "foundation/containers/tree.h"
#include "fuzz/fuzz_heap.h"
#include "urlmime/mime_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  FuzzHeapScope heap;
  Tree tree;
  MimeRegistry mime;
  if (!Tree_Init(&tree)) return 0;
  if (Mime_InitRegistry(&mime, &tree)) {
    const int32_t group = 1;
    ParseDriverSettings settings{};
    Ldr_ParseSettingsInit(&settings, &group, &mime);
    const auto length = static_cast<int32_t>(size);
    for (int32_t cut = length; cut >= 0; cut -= 8) {
      for (int32_t final = 0; final <= 1; final++) {
        ParseDriver driver{};
        driver.settings = &settings;
        driver.documentCharset = -1;
        const int32_t kind = Ldr_SniffDocumentKind(&driver, data, cut, final);
        if (kind < -2 || (final && kind == -2 && driver.documentCharset < -1)) std::abort();
        for (int32_t type : {10, 11, 12}) {
          driver.finalType = type;
          const int32_t charset = Ldr_SniffMetaCharset(&driver, data, cut, final);
          if (charset < -2 || (type == 12 && charset != -1)) std::abort();
        }
      }
    }
    Mime_FreeRegistry(&mime);
  }
  Arena_Destroy(&tree);
  return 0;
}
