#include "shell/app_startup.h"

#include "platform/os_memory.h"

const MemSysOps APP_HEAP_SYS_OPS = {.alloc = App_HeapRegionAlloc, .realloc = App_HeapRegionRealloc,
                                    .free = App_HeapRegionFree};
int64_t App_HeapLimitFor(uint64_t physicalBytes) {
  constexpr int64_t kUnknownMachine = int64_t{32} << 20;
  constexpr int64_t kMost = int64_t{4} << 30;
  if (physicalBytes == 0) return kUnknownMachine;
  const uint64_t quarter = physicalBytes / 4;
  return quarter > static_cast<uint64_t>(kMost) ? kMost : static_cast<int64_t>(quarter);
}

const MemGrowthPolicy APP_HEAP_GROWTH_POLICY = {.limit = App_HeapLimitFor(Os_PhysicalMemoryBytes()),
                                                .minRegionSize = 0x100000,
                                                .enabled = 1,
                                                .regionShare = 8};

// A region's pages are made as the heap first touches them, as the first block's are. A region is a
// share of the heap and the heap fills it from both ends (page runs from below, slot pages and the
// region record from above), so the newest region's middle may stay untouched for long: making every
// page at once would count the whole region into the resident memory (about a tenth of a large heap).
void* App_HeapRegionAlloc(int32_t size) { return size > 0 ? Os_SysAlloc(static_cast<size_t>(size)) : nullptr; }

// The old region's size is kept by the system layer, so as much as both hold is copied.
void* App_HeapRegionRealloc(void* address, int32_t size) {
  return size > 0 ? Os_SysRealloc(address, static_cast<size_t>(size)) : nullptr;
}

void App_HeapRegionFree(void* address) { Os_SysFree(address); }

// Every heap block, the first one too, comes from Os_SysAlloc.
void App_HeapPagesRelease(void* address, int32_t size) {
  if (size > 0) Os_SysReleasePages(address, static_cast<size_t>(size));
}

void* App_AllocHeapBlock(size_t size) { return size > 0 && size <= 0x7fffffff ? Os_SysAlloc(size) : nullptr; }

void* App_ObtainHeapBlock(int32_t megabytes, size_t* outSize) {
  if (megabytes > 10) megabytes = 10;
  for (int32_t mb = megabytes; mb >= 1; --mb) {
    size_t size = static_cast<size_t>(mb) << 20;
    void* block = App_AllocHeapBlock(size);
    if (block != nullptr) {
      if (outSize != nullptr) *outSize = size;
      return block;
    }
  }
  if (outSize != nullptr) *outSize = 0;
  return nullptr;
}

int32_t App_ParseCommandLineBounded(const char16_t* text, int32_t maxUnits, char16_t* out) {
  if (out == nullptr) return 0;
  out[0] = 0;
  if (text == nullptr) return 0;
  int32_t at = 0;
  auto more = [&]() { return (maxUnits < 0 || at < maxUnits) && text[at] != 0; };
  while (more() && text[at] == u' ') ++at;  // blanks before the first word
  int32_t length = 0;
  bool quoted = false;
  bool any = false;
  for (; more(); ++at) {
    char16_t c = text[at];
    if (c == u'"') {
      quoted = !quoted;
      any = true;
      continue;
    }
    if (c == u' ' && !quoted) break;
    if (length + 1 >= APP_PATH_UNITS) {  // the word does not fit with its NUL: no argument
      out[0] = 0;
      return 0;
    }
    out[length++] = c;
    any = true;
  }
  out[length] = 0;
  return any && length > 0 ? 1 : 0;
}

int32_t App_PendingInstallName(const char16_t* argument, char16_t* out) {
  if (argument == nullptr || out == nullptr) return 0;
  out[0] = 0;
  int32_t dot = -1;
  for (int32_t i = 0; argument[i] != 0; ++i) {
    if (argument[i] == u'.' && argument[i + 1] == u'w' && argument[i + 2] == u'g' && argument[i + 3] == u't') {
      dot = i;
      break;
    }
  }
  if (dot < 0) return 0;
  // The base name: after the last separator anywhere, so that nothing after ".wgt" can lead out of
  // the folder.
  int32_t start = 0;
  for (int32_t i = 0; argument[i] != 0; ++i)
    if (argument[i] == u'/' || argument[i] == u'\\') start = i + 1;
  int32_t length = 0;
  for (int32_t i = start; argument[i] != 0; ++i) {
    if (length + 1 >= APP_PATH_UNITS) return 0;
    out[length++] = argument[i];
  }
  out[length] = 0;
  bool refused = length == 0 || (length == 1 && out[0] == u'.') || (length == 2 && out[0] == u'.' && out[1] == u'.');
  if (refused) out[0] = 0;
  return refused ? 0 : 1;
}
