// Response header blocks from the network: the cache validators and freshness computed from them,
// moved into an entry's response and read back, and the file name of a Content-Disposition header.
// Nothing may be read outside the text, the expiry kind stays one of 0, 1, 2, and every text the
// computation copies is freed with the entry.
#include <cstdlib>
#include <vector>

#include "foundation/text/str_handle.h"
#include "fuzz/fuzz_heap.h"
#include "net/load_cache_info.h"
#include "net/load_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  FuzzInput in(data, size);
  const uint32_t mode = in.Take(32);
  const int32_t lifetime = static_cast<int32_t>(in.Take(4)) * 1000 - 1;
  const TimeStamp now = in.Take(2) ? TimeStamp{19675, 3600000} : TimeStamp{0, 0};
  size_t n = 0;
  const uint8_t* text = in.Rest(&n);
  std::vector<char> copy(text, text + n);

  LoadCacheInfo info;
  Req_InitCacheInfo(&info);
  if (Req_ComputeValidators(&info, copy.data(), static_cast<int32_t>(n), &now, lifetime, mode) != 0) return 0;
  if (info.expiryKind < 0 || info.expiryKind > 2) std::abort();
  LoadEntry* entry = Req_NewEntry(nullptr, nullptr);
  if (entry == nullptr) {
    Req_FreeCacheInfo(&info);
    return 0;
  }
  Req_ApplyCacheInfo(entry, &info);
  Req_FreeCacheInfo(&info);
  LoadCacheInfo back;
  Req_GetCacheInfo(entry->response, &back);
  if (back.expiryKind < 0 || back.expiryKind > 2) std::abort();
  Req_SetResponseHeaderText(entry->response, Str_NewHandle(copy.data(), static_cast<int32_t>(n), 0));
  MemHandle name = nullptr;
  if (Req_GetFileName(entry, &name, nullptr, LOAD_NAME_DISPOSITION) == 0 && name == nullptr) std::abort();
  if (name != nullptr) Mem_FreeHandle(name);
  Req_ReleaseEntry(entry, 0);
  return 0;
}
