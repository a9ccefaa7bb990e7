// Pinning the current frame's code for the run loop's cursor. Every call and return unpins one code
// block and pins another. Both kinds of code are pinned in line, as the code iterator would pin
// them: compacted code (one array) by locking the array, paged code by locking the page of the
// frame's instruction, on which the cursor's window starts.
#pragma once

#include "foundation/heap/mem.h"
#include "script/js_code.h"
#include "script/js_runtime.h"

// Lets go of the lock the cursor holds on its compacted array. The array is locked, so it still lies
// at the cursor's base, where a small block's slot header holds the count: no handle is read for it
// (a page-run array goes through its handle).
[[gnu::always_inline]] inline void Js_UnlockCursorArray(const JsCodeCursor& cursor) {
  if (!Mem_IsPageRunAddress(cursor.base))
    --*Mem_SlotLockWord(cursor.base);
  else
    Mem_Unlock(((const JsCodeBlock*)cursor.block->block)->contiguous);
}

// The pin of paged code, as the code iterator's begin makes it: the window on the page of the
// frame's instruction, that page locked, no other window. The page comes straight from the code's
// page table (every call and return into a long function passes here); an instruction past the end
// or a page that is not there leaves the window empty, as the iterator's seek does.
[[gnu::always_inline]] inline void Js_PinPagedFrameCode(JsContext* context, MemHandle code, const JsCodeBlock* b) {
  JsCodeCursor& cursor = context->codeCursor;
  cursor.block = code;
  cursor.count = b->count;
  cursor.base = nullptr;
  cursor.other = JsCodeWindow{};
  cursor.window = JsCodeWindow{};
  const int32_t i = context->frame.ip < 0 ? 0 : context->frame.ip;
  if (i < b->count) {
    const ArenaHandle handle = (ArenaHandle)i << b->code.strideShift;
    const int32_t index = Arena_PageIndex(handle);
    const MemHandle page = index < b->code.arena.capacity ? b->code.arena.pageTable[index] : nullptr;
    const uint8_t* at = page ? (const uint8_t*)Mem_Lock(page) : nullptr;
    if (at) {
      constexpr int32_t perPage = (int32_t)(ARENA_PAGE_SIZE / sizeof(JsInstruction));
      const int32_t first = i & ~(perPage - 1);
      const int32_t left = b->count - first;
      cursor.window = JsCodeWindow{(const JsInstruction*)(at + Arena_PageOffset(handle)) - (i - first), first,
                                   (uint32_t)(left < perPage ? left : perPage), page};
    }
  }
  context->pinnedFunction = context->frame.function;
}

[[gnu::always_inline]] inline void Js_PinFrameCodeInline(JsContext* context) {
  JsCodeCursor& cursor = context->codeCursor;
  MemHandle code = context->frame.code;
  if (cursor.block || !code) return;
  const JsCodeBlock* b = (const JsCodeBlock*)code->block;
  if (!(b->flags & JSC_CONTIGUOUS) || !b->contiguous) {
    Js_PinPagedFrameCode(context, code, b);
    return;
  }
  cursor.block = code;
  cursor.other = JsCodeWindow{};
  cursor.count = b->count;
  cursor.base = (const JsInstruction*)Mem_Lock(b->contiguous);
  cursor.window = JsCodeWindow{cursor.base, 0, (uint32_t)b->count, nullptr};
  context->pinnedFunction = context->frame.function;
}

[[gnu::always_inline]] inline void Js_UnpinFrameCodeInline(JsContext* context) {
  JsCodeCursor& cursor = context->codeCursor;
  if (!cursor.block) return;
  if (cursor.base) {
    Js_UnlockCursorArray(cursor);
  } else {
    // Paged code: the pages of its two windows, as the code iterator's end lets them go.
    if (cursor.window.page) Mem_Unlock(cursor.window.page);
    if (cursor.other.page) Mem_Unlock(cursor.other.page);
  }
  cursor = JsCodeCursor{};
  context->pinnedFunction = 0;
}

// The unpin of the cursor's code and the pin of the frame's, as one: when both are compacted code,
// the old array is unlocked and the new one locked with the cursor's fields written once (an
// unpinned cursor is all zeros, and the pin would write every field that the unpin cleared again;
// a compacted cursor's window starts at instruction 0 with no page, as the pin made it, and its
// other window is empty already). Anything else goes the two steps.
[[gnu::always_inline]] inline void Js_RepinFrameCodeInline(JsContext* context) {
  JsCodeCursor& cursor = context->codeCursor;
  MemHandle code = context->frame.code;
  const JsCodeBlock* b = code ? (const JsCodeBlock*)code->block : nullptr;
  if (!cursor.base || !b || !(b->flags & JSC_CONTIGUOUS) || !b->contiguous) {
    Js_UnpinFrameCodeInline(context);
    Js_PinFrameCodeInline(context);
    return;
  }
  Js_UnlockCursorArray(cursor);
  cursor.block = code;
  cursor.count = b->count;
  cursor.base = (const JsInstruction*)Mem_Lock(b->contiguous);
  cursor.window.at = cursor.base;
  cursor.window.span = (uint32_t)b->count;
  context->pinnedFunction = context->frame.function;
}
