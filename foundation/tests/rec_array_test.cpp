/*
 * Exercises the paged record containers and the flat growable array on a heap whose blocks move.
 * Records are pushed across page boundaries, read back by index or through an iterator, then
 * popped or dropped while the arena's count of pages in use is checked. An iterator holds a page
 * pinned until it is ended, so the tests end it before they destroy the arena. Arrays, vectors and
 * queues differ in when they give an emptied page back, and the tests fix those differences.
 */
#include "foundation/containers/rec_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/container_test_support.h"

namespace {

using RecArrayTest = MovingHeapTest;

TEST_F(RecArrayTest, GeometryFollowsTheStride) {
  struct Case {
    int32_t size;
  } cases[] = {{1}, {12}, {20}, {100}, {4096}};
  for (const Case& c : cases) {
    RecArray a;
    ASSERT_EQ(Rec_ArrayInit(&a, c.size), 1);
    // The size is rounded up to a multiple of REC_STRIDE_ALIGN, and only whole records go on a
    // page. What is left at the end of the page is pageTail.
    const int32_t stride = (c.size + REC_STRIDE_ALIGN - 1) / REC_STRIDE_ALIGN * REC_STRIDE_ALIGN;
    const int32_t perPage = 4096 / stride;
    EXPECT_EQ(a.stride, stride);
    EXPECT_EQ(a.recordsPerPage, perPage);
    EXPECT_EQ(a.pageTail, 4096 - perPage * stride);
    // A handle is the byte offset of the record with the pages laid end to end. The unused tail
    // counts too, so record perPage has handle 4096 even where perPage * stride is smaller.
    EXPECT_EQ(Rec_ArrayHandleOf(&a, 0), 0u);
    // The first record of the second page starts it.
    EXPECT_EQ(Rec_ArrayHandleOf(&a, perPage), 4096u);
    EXPECT_EQ(Rec_ArrayHandleOf(&a, perPage + 1), 4096u + stride);
    Arena_Destroy(&a.arena);
  }
  RecArray big;
  EXPECT_EQ(Rec_ArrayInit(&big, 4097), 0);
  EXPECT_EQ(Rec_ArrayInit(&big, 0), 0);

  // Vector strides are powers of two, so an index becomes an offset by a shift: size 3 takes
  // stride 4, size 5 takes 8, and size 1 still takes 2.
  struct VecCase {
    int32_t size, stride;
  } vecs[] = {{1, 2}, {3, 4}, {5, 8}, {4096, 4096}};
  for (const VecCase& v : vecs) {
    RecVector vec;
    ASSERT_EQ(Rec_VecInit(&vec, v.size), 1);
    EXPECT_EQ(1 << vec.strideShift, v.stride);
    Arena_Destroy(&vec.arena);
  }
  RecVector bigVec;
  EXPECT_EQ(Rec_VecInit(&bigVec, 4097), 0);
}

struct Rec20 {
  uint32_t words[5];
};

TEST_F(RecArrayTest, ArraysSpanPagesAndGiveThemBack) {
  RecArray a;
  ASSERT_EQ(Rec_ArrayInit(&a, sizeof(Rec20)), 1);
  const int32_t perPage = a.recordsPerPage;
  // Three full pages and five records on a fourth, hence the four pages expected below.
  const int32_t n = perPage * 3 + 5;
  for (int32_t i = 0; i < n; i++) {
    // The index goes into the first word and its complement into the last, so a record cut short
    // or shifted at either end is noticed.
    Rec20 r = {{static_cast<uint32_t>(i), 1, 2, 3, static_cast<uint32_t>(~i)}};
    ASSERT_EQ(Rec_ArrayPush(&a, &r), i);
  }
  EXPECT_EQ(a.arena.pagesInUse, 4);
  for (int32_t i = 0; i < n; i++) {
    Rec20 r;
    Rec_ArrayGet(&a, i, &r);
    ASSERT_EQ(r.words[0], static_cast<uint32_t>(i));
    ASSERT_EQ(r.words[4], static_cast<uint32_t>(~i));
  }
  Rec20 changed = {{9, 9, 9, 9, 9}};
  Rec_ArraySet(&a, perPage, &changed);
  // A word read is pointer-sized and also covers words[1]; the mask keeps the 32 bits of words[0].
  EXPECT_EQ(Rec_ArrayGetWord(&a, perPage) & 0xFFFFFFFF, 9);

  // Popping the first record of a page keeps that page as a zeroed spare and frees the spare
  // beyond it; pushing onto a spare gives zeroed records, back and forth across the boundary.
  while (a.count > perPage * 3 + 1) Rec_ArrayPop(&a);
  EXPECT_EQ(a.arena.pagesInUse, 4);
  for (int32_t round = 0; round < 2; round++) {
    Rec_ArrayPop(&a);
    EXPECT_EQ(a.arena.pagesInUse, 4);
    Rec20* slot = static_cast<Rec20*>(Rec_ArrayPushSlot(&a));
    ASSERT_NE(slot, nullptr);
    for (uint32_t w : slot->words) EXPECT_EQ(w, 0u);
    // Dirties the slot so that the second round proves the page is zeroed again when it becomes
    // the spare.
    slot->words[0] = 77;
    EXPECT_EQ(Rec_ArrayPush(&a, nullptr), perPage * 3 + 1);
    Rec_ArrayPop(&a);
  }
  while (a.count > perPage * 2) Rec_ArrayPop(&a);
  // Two full pages plus the empty third, kept as the spare; the fourth went when the third
  // emptied.
  EXPECT_EQ(a.arena.pagesInUse, 3);
  Rec20 below;
  Rec_ArrayGet(&a, perPage * 2 - 1, &below);
  EXPECT_EQ(below.words[0], static_cast<uint32_t>(perPage * 2 - 1));
  EXPECT_EQ(Rec_ArrayPush(&a, nullptr), perPage * 2);
  Rec_ArrayGet(&a, perPage * 2, &below);
  for (uint32_t w : below.words) EXPECT_EQ(w, 0u);
  EXPECT_EQ(Rec_ArrayPush(&a, nullptr), perPage * 2 + 1);

  // Word records.
  RecArray words;
  ASSERT_EQ(Rec_ArrayInit(&words, sizeof(intptr_t)), 1);
  EXPECT_EQ(Rec_ArrayPushWord(&words, -5), 0);
  EXPECT_EQ(Rec_ArraySetWord(&words, 0, INTPTR_MAX), INTPTR_MAX);
  EXPECT_EQ(Rec_ArrayGetWord(&words, 0), INTPTR_MAX);
  Arena_Destroy(&words.arena);
  Arena_Destroy(&a.arena);
}

TEST_F(RecArrayTest, IteratorsPinOnePageAtATime) {
  RecArray a;
  ASSERT_EQ(Rec_ArrayInit(&a, sizeof(Rec20)), 1);
  RecIter it;
  // An empty array pins nothing, so page stays null and there is no iterator to end.
  EXPECT_EQ(Rec_ArrayIterBegin(&a, 0, &it), 0);
  EXPECT_EQ(it.page, nullptr);
  const int32_t n = a.recordsPerPage * 2 + 3;
  for (int32_t i = 0; i < n; i++) {
    Rec20 r = {{static_cast<uint32_t>(i * 3)}};
    ASSERT_EQ(Rec_ArrayPush(&a, &r), i);
  }
  // A negative start is taken as 0, and the return value is the record count.
  EXPECT_EQ(Rec_ArrayIterBegin(&a, -4, &it), n);
  EXPECT_EQ(it.index, 0);
  ASSERT_NE(it.page, nullptr);
  for (int32_t i = 0; i < n; i++) {
    Rec20* r = static_cast<Rec20*>(Rec_ArrayIterAt(&a, i, &it));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->words[0], static_cast<uint32_t>(i * 3));
    // The held page is pinned: allocating moves nothing under the iterator.
    MemHandle other = Mem_NewHandle(64);
    ASSERT_EQ(static_cast<Rec20*>(Rec_ArrayIterAt(&a, i, &it))->words[0], static_cast<uint32_t>(i * 3));
    Mem_FreeHandle(other);
  }
  EXPECT_EQ(Rec_ArrayIterAt(&a, n, &it), nullptr);
  // A failed move leaves the iterator on the last record it reached, its page still held.
  EXPECT_EQ(it.index, n - 1);
  EXPECT_EQ(Rec_ArrayIterAt(&a, -1, &it), nullptr);
  Rec_IterEnd(&a.arena, &it);
  EXPECT_EQ(it.page, nullptr);
  Arena_Destroy(&a.arena);
}

TEST_F(RecArrayTest, VectorsAndQueues) {
  RecVector v;
  ASSERT_EQ(Rec_QueueInit(&v, 24), 1);  // stride 32: 128 records a page
  const int32_t perPage = 4096 >> v.strideShift;
  RecIter it;
  EXPECT_EQ(Rec_QueueIterBegin(&v, 0, &it), 0);
  EXPECT_EQ(it.page, nullptr);
  // With 128 records a page this pushes 257, so the third page holds just one.
  for (int32_t i = 0; i < perPage * 2 + 1; i++) {
    uint8_t r[24] = {};
    std::memcpy(r, &i, sizeof i);
    ASSERT_EQ(Rec_VecPush(&v, r), i);
  }
  EXPECT_EQ(v.arena.pagesInUse, 3);
  // The head leaving a page frees it.
  for (int32_t i = 0; i < perPage - 1; i++) Rec_QueueDrop(&v);
  EXPECT_EQ(v.arena.pagesInUse, 3);
  Rec_QueueDrop(&v);
  // Dropping moves head forward and does not renumber: the first live record keeps index 128.
  EXPECT_EQ(v.head, perPage);
  EXPECT_EQ(v.arena.pagesInUse, 2);
  // The result is the end index, 257, not the 129 records left, and a start before head is moved
  // up to head.
  EXPECT_EQ(Rec_QueueIterBegin(&v, 0, &it), perPage * 2 + 1);
  EXPECT_EQ(it.index, perPage);
  int32_t first;
  std::memcpy(&first, it.address, sizeof first);
  EXPECT_EQ(first, perPage);
  uint8_t* last = static_cast<uint8_t*>(Rec_VecIterAt(&v, perPage * 2, &it));
  ASSERT_NE(last, nullptr);
  std::memcpy(&first, last, sizeof first);
  EXPECT_EQ(first, perPage * 2);
  Rec_IterEnd(&v.arena, &it);

  uint8_t out[24];
  Rec_VecGet(&v, perPage + 1, out);
  std::memcpy(&first, out, sizeof first);
  EXPECT_EQ(first, perPage + 1);
  // Unlike the array, the vector keeps no spare: of the three pages only the one with records 128
  // to 255 remains.
  Rec_VecPop(&v);  // the only record of the last page
  EXPECT_EQ(v.arena.pagesInUse, 1);
  Arena_Destroy(&v.arena);

  RecVector plain;
  ASSERT_EQ(Rec_VecInit(&plain, 4), 1);
  EXPECT_EQ(Rec_VecIterBegin(&plain, 0, &it), 0);
  uint32_t x = 5;
  Rec_VecPush(&plain, &x);
  x = 6;
  Rec_VecSet(&plain, 0, &x);
  EXPECT_EQ(Rec_VecIterBegin(&plain, 0, &it), 1);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(it.address), 6u);
  Rec_IterEnd(&plain.arena, &it);
  // Emptied, the vector gives back its last page and page table; a push makes both again.
  Rec_VecPop(&plain);
  EXPECT_EQ(plain.arena.pagesInUse, 0);
  EXPECT_EQ(Rec_VecPush(&plain, nullptr), 0);
  // Set to 1 so that the 0 read back must come from the new record.
  uint32_t y = 1;
  Rec_VecGet(&plain, 0, &y);
  EXPECT_EQ(y, 0u);
  Arena_Destroy(&plain.arena);
}

TEST_F(RecArrayTest, GrowArrays) {
  GrowArray g;
  ASSERT_EQ(Buf_InitArray(&g, 12, 16), 1);
  // A non-null start value shows that locking an empty array clears the pointer.
  void* address = reinterpret_cast<void*>(1);
  EXPECT_EQ(Buf_LockArray(&g, 0, &address), 0);
  EXPECT_EQ(address, nullptr);
  Buf_SetArrayGrowth(&g, 4096);
  ASSERT_EQ(Buf_ReserveArray(&g, 10), 1);
  // Ten elements of 12 bytes need 120 bytes, which the growth step rounds up to 4096.
  EXPECT_EQ(Mem_GetHandleSize(g.storage), 4096);
  EXPECT_EQ(g.count, 10);
  ASSERT_EQ(Buf_ReserveArray(&g, 3), 1);  // a smaller count keeps the storage
  EXPECT_EQ(g.count, 3);
  EXPECT_EQ(g.highWater, 10);
  Buf_ClearArray(&g);

  std::vector<uint8_t> expected;
  for (int round = 0; round < 500; round++) {
    uint8_t e[24];
    for (int i = 0; i < 24; i++) e[i] = static_cast<uint8_t>(round + i);
    // Each append adds two 12-byte elements and returns the index of the first, so round 3 returns
    // 6.
    ASSERT_EQ(Buf_AppendArray(&g, e, 2), round * 2);
    expected.insert(expected.end(), e, e + 24);
  }
  EXPECT_EQ(g.count, 1000);
  EXPECT_GE(Mem_GetHandleSize(g.storage), 12000);
  // The lock returns the element count and the start of the storage, not the address of element
  // 500; the comparison below covers all 12000 bytes.
  EXPECT_EQ(Buf_LockArray(&g, 500, &address), 1000);
  EXPECT_EQ(std::memcmp(address, expected.data(), expected.size()), 0);
  Mem_Unlock(g.storage);
  // Neither request fits a 32-bit byte count at 12 bytes an element. Both must fail before
  // anything is copied or changed, so the count stays 1000.
  EXPECT_EQ(Buf_AppendArray(&g, expected.data(), 0x7FFFFFFF), -1);
  EXPECT_EQ(Buf_ReserveArray(&g, 0x7FFFFFF0), 0);
  EXPECT_EQ(g.count, 1000);
  Buf_FreeArray(&g);
  EXPECT_EQ(g.storage, nullptr);
}

}  // namespace
