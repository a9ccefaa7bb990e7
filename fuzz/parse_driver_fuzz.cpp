// The parse driver on outside bodies in in-memory loads of the load manager: the first bytes choose
// the declared type and charset, the caller's pair and the chunk size; the rest is the body, fed
// chunk by chunk. The driver must end with the same type and charset as when fed whole and free
// what it took.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "parse_driver/parse_driver.h"
#include "urlmime/url_scheme.h"
#include "net/load_manager.h"
#include "foundation/containers/tree.h"
#include "fuzz/fuzz_heap.h"

namespace {
const int32_t kTypes[8] = {-1, 10, 12, 13, 15, 40, 67, 11};
const int32_t kCharsets[8] = {-1, -1, 4, 35, 36, 1, 19, 100};

// Gives the load the body's bytes up to `to`; finished once all are there.
void FeedTo(LoadHandle* load, const uint8_t* body, int32_t size, int32_t* fed, int32_t to) {
  if (to > *fed) Req_AppendBody(load, body + *fed, to - *fed);
  *fed = to;
  if (to == size) Req_FinishBody(load);
}

void Run(LoadManager* manager, Atom url, MimeRegistry* mime, const int32_t* group, const uint8_t* body, int32_t size,
         uint8_t choice, int32_t chunk, int32_t* type, int32_t* charset) {
  *type = -3;
  *charset = -3;
  ParseDriverSettings settings;
  Ldr_ParseSettingsInit(&settings, group, mime);
  settings.forcedCharset = -1;
  settings.detectionGroup = (choice >> 6) == 3 ? -1 : 1;
  const int32_t declared = kCharsets[(choice >> 3) & 7];
  LoadHandle* load = nullptr;
  if (Req_OpenData(manager, url, kTypes[choice & 7], declared >= 0 ? declared : -2, 0, &load) != 0) return;
  ParseDriver driver;
  ParseCharsetPair pair = {-1, (choice & 0x40) != 0 ? 2 : -1};
  Ldr_ParseDriverStart(&driver, &settings, load, &pair);
  int32_t fed = 0;
  FeedTo(load, body, size, &fed, chunk == 0 ? size : 0);
  for (int guard = 0; guard < 200000; ++guard) {
    if (Ldr_ParseDriverRun(&driver) != 0) break;
    if (fed < size) FeedTo(load, body, size, &fed, fed + chunk < size ? fed + chunk : size);
  }
  *type = Req_GetContentType(load);
  *charset = driver.finalCharset;
  Ldr_ParseDriverReset(&driver);
  Req_FreeHandle(load);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 20000) return 0;
  FuzzHeapScope heap;
  Tree tree;
  if (!Tree_Init(&tree)) return 0;
  MimeRegistry mime;
  SchemeRegistry schemes;
  LoadManager manager;
  if (Mime_InitRegistry(&mime, &tree) && Url_InitSchemes(&schemes, &tree) &&
      Req_InitManager(&manager, 0, nullptr, &mime, &schemes)) {
    const int32_t group = 1;
    // An exactly sized copy, so that a read past the body is caught.
    std::vector<uint8_t> body(data + 2, data + size);
    const int32_t n = static_cast<int32_t>(body.size());
    int32_t wholeType, wholeCharset, chunkType, chunkCharset;
    Atom url = Atom_InternCStr("http://fuzz.test/body");
    Run(&manager, url, &mime, &group, body.data(), n, data[0], 0, &wholeType, &wholeCharset);
    Run(&manager, url, &mime, &group, body.data(), n, data[0], 1 + data[1] % 64, &chunkType, &chunkCharset);
    if (url != nullptr) Atom_Release(url);
    if (wholeType != chunkType || wholeCharset != chunkCharset) abort();
    Req_FreeManager(&manager);
    Mime_FreeRegistry(&mime);
  }
  Arena_Destroy(&tree);
  return 0;
}
