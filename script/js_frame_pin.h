// Pinning the current frame's code for the run loop's cursor. Every call and return unpins one code
// block and pins another; compacted code (one array) is locked in line, as the code iterator would
// lock it, and paged code goes through the iterator (Js_PinFrameCode, Js_UnpinFrameCode), whose
// window starts on the page of the frame's instruction.
#pragma once

#include "foundation/mem.h"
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

[[gnu::always_inline]] inline void Js_PinFrameCodeInline(JsContext* context) {
  JsCodeCursor& cursor = context->codeCursor;
  MemHandle code = context->frame.code;
  if (cursor.block || !code) return;
  const JsCodeBlock* b = (const JsCodeBlock*)code->block;
  if (!(b->flags & JSC_CONTIGUOUS) || !b->contiguous) {
    Js_PinFrameCode(context);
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
  if (!cursor.base) {
    Js_UnpinFrameCode(context);
    return;
  }
  Js_UnlockCursorArray(cursor);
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
