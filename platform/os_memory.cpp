#include "platform/os_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// Each block is one private mapping; its length is kept in a header in front of the caller's bytes
// so that Os_SysFree can unmap it without being told the size.
struct SysBlockHeader {
  size_t mapped;
  size_t size;
};
constexpr size_t kHeader = 16;
static_assert(sizeof(SysBlockHeader) <= kHeader);

SysBlockHeader* HeaderOf(void* address) {
  return reinterpret_cast<SysBlockHeader*>(static_cast<char*>(address) - kHeader);
}

// 0: no cap; else the largest block that can be had (a test switch).
std::atomic<size_t> g_cap{0};

// The pages are made at their first touch.
void* MapBlock(size_t size) {
  if (size > (SIZE_MAX >> 1)) return nullptr;
  size_t cap = g_cap.load();
  if (cap != 0 && size > cap) return nullptr;
  size_t mapped = size + kHeader;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* h = static_cast<SysBlockHeader*>(p);
  h->mapped = mapped;
  h->size = size;
  return static_cast<char*>(p) + kHeader;
}

}  // namespace

void Os_SetSysAllocCap(size_t bytes) { g_cap.store(bytes); }

uint64_t Os_PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

void* Os_SysAlloc(size_t size) { return MapBlock(size); }

void* Os_SysRealloc(void* address, size_t size) {
  if (address == nullptr) return Os_SysAlloc(size);
  void* fresh = Os_SysAlloc(size);
  if (fresh == nullptr) return nullptr;
  size_t old = HeaderOf(address)->size;
  memcpy(fresh, address, old < size ? old : size);
  Os_SysFree(address);
  return fresh;
}

void Os_SysReleasePages(void* address, size_t size) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(address) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

void Os_SysFree(void* address) {
  if (address == nullptr) return;
  SysBlockHeader* h = HeaderOf(address);
  munmap(h, h->mapped);
}
