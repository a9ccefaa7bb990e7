// Value arrays and their views, and the shared-tail id lists of scope chains.
#include <cstring>

#include "script/js_activation.h"
#include "script/js_value.h"

static JsValueStackHeader* HeaderOf(MemHandle block) { return (JsValueStackHeader*)block->block; }

MemHandle Js_NewValueStack(int32_t elementSize) {
  if (elementSize < 1) return 0;
  MemHandle block = Mem_NewHandle(JS_VALUE_STACK_INITIAL);
  if (!block) return 0;
  JsValueStackHeader* h = HeaderOf(block);
  h->elementSize = elementSize;
  h->firstIndex = ((int32_t)sizeof(JsValueStackHeader) + elementSize - 1) / elementSize;
  h->capacity = JS_VALUE_STACK_INITIAL;
  return block;
}

void Js_FreeValueStack(MemHandle block) {
  if (block) Mem_FreeHandle(block);
}

int32_t Js_OpenValueStack(JsValueStack* view, MemHandle block, const JsValueStack* previous) {
  memset(view, 0, sizeof *view);
  view->block = block;
  view->elementSize = (int32_t)HeaderOf(block)->elementSize;
  view->base = previous ? previous->top : (int32_t)HeaderOf(block)->firstIndex;
  view->top = view->base;
  view->resultSlot = -1;
  return 1;
}

int32_t Js_PushValues(JsValueStack* view, const void* source, int32_t n) {
  if (n < 0) return -1;
  int64_t needed = ((int64_t)view->top + n) * view->elementSize;
  if (needed > INT32_MAX) return -1;
  const int64_t capacity = HeaderOf(view->block)->capacity;
  if (needed > capacity) {
    // The block grows by half again at least, so that a long run of pushes (apply's arguments)
    // copies it a bounded number of times; near the largest block it takes what is needed.
    int64_t grown = capacity + capacity / 2;
    if (grown < needed || grown > INT32_MAX) grown = needed;
    if (!Mem_ResizeHandle(view->block, (int32_t)grown)) {
      if (grown == needed || !Mem_ResizeHandle(view->block, (int32_t)needed)) return -1;
      grown = needed;
    }
    HeaderOf(view->block)->capacity = (intptr_t)grown;
  }
  int32_t index = view->top - view->base;
  memcpy((uint8_t*)view->block->block + (size_t)view->top * view->elementSize, source,
         (size_t)n * view->elementSize);
  view->top += n;
  return index;
}

void Js_GetStackValue(const JsValueStack* view, int32_t i, void* destination) {
  memcpy(destination, (const uint8_t*)view->block->block + (size_t)(view->base + i) * view->elementSize,
         (size_t)view->elementSize);
}

void Js_SetStackValue(const JsValueStack* view, int32_t i, const void* source) {
  memcpy((uint8_t*)view->block->block + (size_t)(view->base + i) * view->elementSize, source,
         (size_t)view->elementSize);
}

int32_t Js_LockStackValues(const JsValueStack* view, void** address) {
  int32_t count = view->top - view->base;
  if (count <= 0) {
    *address = nullptr;
    return 0;
  }
  *address = (uint8_t*)Mem_Lock(view->block) + (size_t)view->base * view->elementSize;
  return count;
}

static JsIdListNode* NodeOf(MemHandle node) { return (JsIdListNode*)node->block; }

void Js_InitIdListNode(MemHandle node, intptr_t item, MemHandle next) {
  *NodeOf(node) = JsIdListNode{item, next, 0, 1};
  if (next) NodeOf(next)->refCount++;
}

MemHandle Js_NewIdListNode(intptr_t item, MemHandle next) {
  MemHandle node = Mem_NewHandle((int32_t)sizeof(JsIdListNode));
  if (!node) return 0;
  Js_InitIdListNode(node, item, next);
  return node;
}

int32_t Js_AppendIdListNode(JsIdListEnds* ends, intptr_t item) {
  MemHandle node = Mem_NewHandle((int32_t)sizeof(JsIdListNode));
  if (!node) return 0;
  // The node's count of 1 is the link from the previous tail (or the head word of an empty list).
  *NodeOf(node) = JsIdListNode{item, 0, 0, 1};
  if (ends->tail)
    NodeOf(ends->tail)->next = node;
  else
    ends->head = node;
  ends->tail = node;
  return 1;
}

void Js_GetIdListHead(MemHandle node, intptr_t* item, MemHandle* next) {
  if (item) *item = NodeOf(node)->item;
  if (next) *next = NodeOf(node)->next;
}

void Js_SetIdListWord2(MemHandle node, intptr_t word) { NodeOf(node)->word2 = word; }

int32_t Js_AddIdListRef(MemHandle node, int32_t delta) {
  while (node) {
    int32_t count = NodeOf(node)->refCount += delta;
    if (count > 0) return count;
    MemHandle next = NodeOf(node)->next;
    Mem_FreeHandle(node);
    node = next;
    delta = -1;
  }
  return -1;
}

void Js_ReleaseIdList(MemHandle* slot) {
  if (*slot) Js_AddIdListRef(*slot, -1);
  *slot = 0;
}
