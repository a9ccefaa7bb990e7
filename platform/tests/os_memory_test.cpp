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

}  // namespace
