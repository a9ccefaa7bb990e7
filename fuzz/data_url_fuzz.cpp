// data: URLs from outside text: the parser's parts lie inside the text, and a load of the URL
// through the data: loader ends complete or failed with one of its codes, its body never longer
// than the data it was decoded from.
#include <cstdlib>

#include "browser/loading.h"
#include "foundation/containers/tree.h"
#include "fuzz/fuzz_heap.h"
#include "net/load_manager.h"
#include "urlmime/mime_registry.h"
#include "urlmime/url_scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  FuzzHeapScope heap;
  const char* text = reinterpret_cast<const char*>(data);
  const auto length = static_cast<int32_t>(size);
  DataUrlParts parts{};
  if (Ldr_ParseDataUrl(text, length, &parts)) {
    if (parts.typeOffset < 5 || parts.typeLength < 0 || parts.typeOffset + parts.typeLength > length ||
        parts.dataOffset <= parts.typeOffset + parts.typeLength || parts.dataOffset > length)
      std::abort();
  }

  Tree tree;
  SchemeRegistry schemes;
  MimeRegistry mime;
  LoadManager manager;
  if (!Tree_Init(&tree)) return 0;
  if (Url_InitSchemes(&schemes, &tree) && Mime_InitRegistry(&mime, &tree) &&
      Req_InitManager(&manager, 0, nullptr, &mime, &schemes)) {
    BuiltinLoaderOps loader;
    Ldr_InitDataLoader(&loader, &mime, &schemes);
    Req_RegisterScheme(&manager, SCHEME_DATA, &loader.ops);
    Atom url = Atom_Intern(text, length, 0);
    LoadRequest request;
    if (url != nullptr && Req_Init(&request, &manager, 0, LOAD_METHOD_GET, nullptr, url, 0, nullptr) == 0) {
      LoadHandle* handle = nullptr;
      if (Req_Open(&manager, &request, &handle) == 0) {
        for (int32_t i = 0; i < 8 && !(handle->entry->flags & ENTRY_COMPLETE); i++) {
          int32_t loading = 0;
          Req_StepManager(&manager, &loading);
        }
        const LoadEntry* e = handle->entry;
        if (!(e->flags & ENTRY_COMPLETE)) std::abort();
        if ((e->flags & ENTRY_FAILED) && e->error != -500 && e->error != -499 && e->error != -6) std::abort();
        if (e->response->received > length) std::abort();
        Req_FreeHandle(handle);
      }
      Req_Dispose(&request);
    }
    if (url != nullptr) Atom_Release(url);
    Req_FreeManager(&manager);
    Mime_FreeRegistry(&mime);
  }
  Arena_Destroy(&tree);
  return 0;
}
