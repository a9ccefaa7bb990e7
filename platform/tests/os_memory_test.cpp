#include "platform/os_memory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

// Pages of [address, address + size) that are resident now, by mincore.
size_t ResidentPages(void* address, size_t size) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
  std::vector<unsigned char> in((to - from) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return SIZE_MAX;
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

// A block is zero-filled and writable to its end and honours the cap; it has only the page of its
// header in memory before it is touched.
TEST(OsMemory, BlocksGetTheirPagesAtTheirFirstTouch) {
  for (const size_t size : {size_t{1} << 20, (size_t{1} << 20) + 5 * 4096 + 7, size_t{1}}) {
    char* block = static_cast<char*>(Os_SysAlloc(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(ResidentPages(block, size), 1u) << size;
    size_t nonzero = 0;
    for (size_t i = 0; i < size; i += 512) nonzero += block[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(block[size - 1], 0);
    block[size - 1] = 'x';
    char* moved = static_cast<char*>(Os_SysRealloc(block, size + 1));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved[size - 1], 'x');
    Os_SysFree(moved);

    if (size > 1) {  // a cap of 0 is none
      Os_SetSysAllocCap(size - 1);
      EXPECT_EQ(Os_SysAlloc(size), nullptr);
      Os_SetSysAllocCap(0);
    }
  }
}

// Giving pages back leaves the system pages wholly inside the range zero and out of memory, and
// every byte outside them (the partial pages at both ends included) as it was.
TEST(OsMemory, ReleasedPagesReadAsZeroAndTheirNeighboursKeepTheirBytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = 16 * page;
  char* block = static_cast<char*>(Os_SysAlloc(size));
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < size; i++) block[i] = static_cast<char>(i % 251 + 1);
  // The block starts past its header, so a page-sized offset from it is not a page boundary.
  char* const from = block + 3 * page + 100;
  const size_t length = 6 * page;
  const uintptr_t firstWhole = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  const uintptr_t endWhole = (reinterpret_cast<uintptr_t>(from) + length) & ~(page - 1);
  ASSERT_GT(endWhole, firstWhole);
  const size_t residentBefore = ResidentPages(block, size);
  Os_SysReleasePages(from, length);
  EXPECT_EQ(ResidentPages(block, size), residentBefore - (endWhole - firstWhole) / page);
  size_t wrong = 0;
  for (size_t i = 0; i < size; i++) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(block + i);
    const char expected = at >= firstWhole && at < endWhole ? 0 : static_cast<char>(i % 251 + 1);
    wrong += block[i] != expected;
  }
  EXPECT_EQ(wrong, 0u);
  // A range inside one page gives nothing back.
  Os_SysReleasePages(block + 10, page - 20);
  EXPECT_EQ(block[10], static_cast<char>(10 % 251 + 1));
  Os_SysFree(block);
}

}  // namespace
