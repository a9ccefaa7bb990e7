/*
 * Checks stacks of values that share one block and lists of ids that share nodes. Each stack is a
 * view with its own base and top, and a second view opens at the top of the first, so indexes
 * count from the view's base. The header is read again through the handle after pushes, because
 * growth may move the block.
 */
#include <gtest/gtest.h>

#include "script/js_value.h"
#include "script/tests/stand_in.h"

namespace {

TEST(ValueStack, ViewsShareOneGrowingBlock) {
  MemHandle block = Js_NewValueStack((int32_t)sizeof(JsValue));
  ASSERT_NE(block, nullptr);
  const JsValueStackHeader* h = (const JsValueStackHeader*)block->block;
  EXPECT_EQ(h->capacity, 4096);
  // The header's size is rounded up to whole values: a header of 8 bytes before values of 32 would
  // give (8 + 31) / 32 = 1.
  EXPECT_EQ(h->firstIndex, ((int32_t)sizeof(JsValueStackHeader) + (int32_t)sizeof(JsValue) - 1) /
                               (int32_t)sizeof(JsValue));
  JsValueStack caller, callee;
  Js_OpenValueStack(&caller, block, nullptr);
  EXPECT_EQ(caller.base, h->firstIndex);
  void* address;
  EXPECT_EQ(Js_LockStackValues(&caller, &address), 0);
  EXPECT_EQ(address, nullptr);
  JsValue v = {JS_TAG_INT, 0, 0, 0};
  const int32_t perBlock = 4096 / (int32_t)sizeof(JsValue);
  for (int32_t i = 0; i < perBlock + 5; i++) {
    v.w1 = i;
    ASSERT_EQ(Js_PushValues(&caller, &v, 1), i);
  }
  // The block grew by half again (more than the bytes needed), so that long runs of pushes copy it
  // a bounded number of times.
  const int64_t needed = (int64_t)caller.top * (int64_t)sizeof(JsValue);
  EXPECT_LT(needed, 4096 + 2048);
  EXPECT_EQ(((const JsValueStackHeader*)block->block)->capacity, 4096 + 2048);
  Js_OpenValueStack(&callee, block, &caller);
  EXPECT_EQ(callee.base, caller.top);
  v.w1 = 77;
  EXPECT_EQ(Js_PushValues(&callee, &v, 1), 0);
  JsValue out;
  Js_GetStackValue(&caller, perBlock, &out);
  EXPECT_EQ(out.w1, perBlock);
  Js_GetStackValue(&callee, 0, &out);
  EXPECT_EQ(out.w1, 77);
  out.w1 = 78;
  Js_SetStackValue(&callee, 0, &out);
  JsValue* values;
  EXPECT_EQ(Js_LockStackValues(&callee, (void**)&values), 1);
  EXPECT_EQ(values[0].w1, 78);
  // Pairs with the lock that returned values; the lock of the empty stack gave 0 and a null
  // address and gets no unlock.
  Mem_Unlock(block);
  StandIn_ExhaustHeap();
  // With 32-byte values these 200 take 6400 bytes, more than the whole block of 6144, so the push
  // must grow it and fail, leaving top alone.
  JsValue many[200] = {};
  EXPECT_EQ(Js_PushValues(&callee, many, 200), -1);
  StandIn_RefillHeap();
  EXPECT_EQ(callee.top - callee.base, 1);
  Js_FreeValueStack(block);
}

TEST(IdList, SharedTailsAreFreedWithTheirLastHolder) {
  MemHandle tail = Js_NewIdListNode(3, 0);
  MemHandle a = Js_NewIdListNode(1, tail), b = Js_NewIdListNode(2, tail);
  Js_AddIdListRef(tail, -1);  // the creator's reference; a and b still hold it
  intptr_t item;
  MemHandle next;
  Js_GetIdListHead(a, &item, &next);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(next, tail);
  EXPECT_EQ(((JsIdListNode*)tail->block)->refCount, 2);
  Js_ReleaseIdList(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(((JsIdListNode*)tail->block)->refCount, 1);
  EXPECT_EQ(Js_AddIdListRef(b, -1), -1);  // b and then the tail go: the walk runs off the end
  EXPECT_EQ(Js_AddIdListRef(nullptr, 1), -1);

  JsIdListEnds ends = {0, 0};
  ASSERT_EQ(Js_AppendIdListNode(&ends, 10), 1);
  ASSERT_EQ(Js_AppendIdListNode(&ends, 11), 1);
  Js_GetIdListHead(ends.head, &item, &next);
  EXPECT_EQ(item, 10);
  EXPECT_EQ(next, ends.tail);
  Js_SetIdListWord2(ends.tail, 99);
  EXPECT_EQ(((JsIdListNode*)ends.tail->block)->word2, 99);
  // The new node takes its own reference to the head, so dropping the creator's leaves 1.
  MemHandle extra = Js_NewIdListNode(9, ends.head);
  EXPECT_EQ(Js_AddIdListRef(ends.head, -1), 1);  // still held by extra
  EXPECT_EQ(Js_AddIdListRef(extra, -1), -1);
}

}  // namespace
