// The parse driver on outside bodies: the first bytes choose the declared type and charset, the
// caller's pair and the chunk size; the rest is the body, fed chunk by chunk. The driver must end
// with the same type and charset as when fed whole, read nothing past the body and free what it took.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "browser/frame_services.h"
#include "browser/parse_driver.h"
#include "foundation/tree.h"
#include "fuzz/fuzz_heap.h"

namespace {
struct FuzzLoad {
  LoadRecord record;
  const uint8_t* body;
  int32_t received;
  int32_t mimeCode;
  int32_t charset;
  int32_t setCode;
};
FuzzLoad* Of(LoadHandle handle) { return reinterpret_cast<FuzzLoad*>(handle); }
}  // namespace

FrameLoadEntry* Req_GetLoadEntry(LoadHandle /*handle*/) { return nullptr; }
int32_t Req_GetResponseType(LoadHandle handle, int32_t* charset) {
  *charset = Of(handle)->charset;
  return Of(handle)->mimeCode;
}
int32_t Req_PeekBody(LoadHandle handle, const uint8_t** bytes) {
  *bytes = Of(handle)->body;
  return Of(handle)->received;
}
int32_t Req_GuessMimeCode(FrameLoadEntry* /*entry*/) { return -1; }
void Req_SetContentType(LoadHandle handle, int32_t code, int32_t /*mode*/) {
  Of(handle)->setCode = code;
  Of(handle)->mimeCode = code;
}

namespace {
const int32_t kTypes[8] = {-1, 10, 12, 13, 15, 40, 67, 11};
const int32_t kCharsets[8] = {-1, -1, 4, 35, 36, 1, 19, 100};

void Run(MimeRegistry* mime, const int32_t* group, const uint8_t* body, int32_t size, uint8_t choice, int32_t chunk,
         int32_t* type, int32_t* charset) {
  ParseDriverSettings settings;
  Ldr_ParseSettingsInit(&settings, group, mime);
  settings.forcedCharset = -1;
  settings.detectionGroup = (choice >> 6) == 3 ? -1 : 1;
  FuzzLoad load = {};
  load.body = body;
  load.mimeCode = kTypes[choice & 7];
  load.charset = kCharsets[(choice >> 3) & 7];
  load.setCode = -2;
  ParseDriver driver;
  ParseCharsetPair pair = {-1, (choice & 0x40) != 0 ? 2 : -1};
  Ldr_ParseDriverStart(&driver, &settings, &load.record, &pair);
  load.received = chunk == 0 ? size : 0;
  for (int guard = 0; guard < 200000; ++guard) {
    load.record.complete = load.received == size;
    if (load.received > 0) load.record.responseFlags |= 0x8;
    if (Ldr_ParseDriverRun(&driver) != 0) break;
    if (load.received < size) load.received = load.received + chunk < size ? load.received + chunk : size;
  }
  *type = load.setCode;
  *charset = driver.finalCharset;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 20000) return 0;
  FuzzHeapScope heap;
  Tree tree;
  if (!Tree_Init(&tree)) return 0;
  MimeRegistry mime;
  if (Mime_InitRegistry(&mime, &tree)) {
    const int32_t group = 1;
    // An exactly sized copy, so that a read past the body is caught.
    std::vector<uint8_t> body(data + 2, data + size);
    const int32_t n = static_cast<int32_t>(body.size());
    int32_t wholeType, wholeCharset, chunkType, chunkCharset;
    Run(&mime, &group, body.data(), n, data[0], 0, &wholeType, &wholeCharset);
    Run(&mime, &group, body.data(), n, data[0], 1 + data[1] % 64, &chunkType, &chunkCharset);
    if (wholeType != chunkType || wholeCharset != chunkCharset) abort();
    Mime_FreeRegistry(&mime);
  }
  Arena_Destroy(&tree);
  return 0;
}
