#include "script/js_stack.h"

#include <cstring>

#include "foundation/heap/mem.h"

int32_t Js_RecStackInit(JsRecStack* stack, int32_t recordSize) {
  memset(stack, 0, sizeof *stack);
  if (recordSize < 1 || recordSize > JS_REC_STACK_STEP) return 0;
  // Records hold pointer-sized words: keep every record on a word boundary.
  int32_t stride = (recordSize + (int32_t)sizeof(void*) - 1) & ~((int32_t)sizeof(void*) - 1);
  int32_t capacity = JS_REC_STACK_STEP / stride;
  uint8_t* block = (uint8_t*)Mem_Alloc(capacity * stride);
  if (!block) return 0;
  stack->block = block;
  stack->top = block - stride;
  stack->capacity = (uint16_t)capacity;
  stack->recordSize = (uint16_t)recordSize;
  stack->stride = (uint16_t)stride;
  return 1;
}

void* Js_RecStackPush(JsRecStack* stack, const void* record) {
  if (!stack->block) return nullptr;
  if (stack->count == stack->capacity) {
    int32_t capacity = stack->capacity + JS_REC_STACK_STEP / stack->stride;
    if (capacity > UINT16_MAX) return nullptr;
    uint8_t* block = (uint8_t*)Mem_Realloc(stack->block, capacity * stack->stride);
    if (!block) return nullptr;
    stack->block = block;
    stack->capacity = (uint16_t)capacity;
  }
  stack->top = stack->block + stack->count * stack->stride;
  memcpy(stack->top, record, stack->recordSize);
  stack->count++;
  return stack->top;
}

void* Js_RecStackPop(JsRecStack* stack) {
  if (stack->count == 0) return nullptr;
  stack->count--;
  stack->top = stack->block + ((int32_t)stack->count - 1) * stack->stride;
  return stack->count ? stack->top : nullptr;
}

void Js_RecStackFree(JsRecStack* stack) {
  if (stack->block) Mem_Free(stack->block);
  stack->block = nullptr;
  stack->top = nullptr;
  stack->count = 0;
  stack->capacity = 0;
}

void Js_StubClearOut(void* address, intptr_t) { *(uint32_t*)address = 0; }
