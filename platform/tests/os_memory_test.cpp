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

// Both kinds of block are zero-filled and writable to their end and honour the cap; a committed
// block has every page in memory before it is touched, a plain one only the page of its header.
TEST(OsMemory, CommittedBlocksHaveTheirPagesAtOnce) {
  struct Case {
    bool committed;
    size_t size;
  };
  const Case cases[] = {{false, 1 << 20}, {true, 1 << 20}, {true, (1 << 20) + 5 * 4096 + 7}, {true, 1}};
  for (const Case& c : cases) {
    char* block = static_cast<char*>(c.committed ? Os_SysAllocCommitted(c.size) : Os_SysAlloc(c.size));
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    const size_t pages = (c.size + 16 + 4095) / 4096;
    EXPECT_EQ(ResidentPages(block, c.size), c.committed ? pages : 1) << c.committed << " " << c.size;
    size_t nonzero = 0;
    for (size_t i = 0; i < c.size; i += 512) nonzero += block[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(block[c.size - 1], 0);
    block[c.size - 1] = 'x';
    char* moved = static_cast<char*>(Os_SysRealloc(block, c.size + 1));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved[c.size - 1], 'x');
    Os_SysFree(moved);

    if (c.size > 1) {  // a cap of 0 is none
      Os_SetSysAllocCap(c.size - 1);
      EXPECT_EQ(c.committed ? Os_SysAllocCommitted(c.size) : Os_SysAlloc(c.size), nullptr);
      Os_SetSysAllocCap(0);
    }
  }
}

}  // namespace
