// The runtime and its contexts: creation flags, the time budget, the frame limit, results, starting
// scripts, destroying contexts and runtime set-up failures. The long-script questions asked of and
// answered through the browser core are tested with the browser (browser/tests/script_hooks_test.cpp).
#include <gtest/gtest.h>
#include <cstring>

#include "script/js_engine_seams.h"
#include "script/js_string.h"
#include "script/tests/engine_support.h"
#include "script/tests/value_notation.h"

namespace {

// A context with a prepared call of a script: a loop of the given length.
JsContext* PreparedContext(TestEngine& e, int32_t iterations = 1) { return LoopContext(e, iterations); }

TEST(Contexts, FinishedOrEmptyContextsReturnAtOnce) {
  TestEngine e;
  JsContext* bare = Js_CreateContext(&e.env);
  EXPECT_EQ(Js_IsContextRunnable(bare), 0);
  EXPECT_EQ(Js_RunContext(bare, 10), 0);  // kind 0
  EXPECT_EQ(Js_RunContext(e.context, 10), 0);  // kind 1
  Js_DestroyContext(bare);
}

TEST(Contexts, BudgetsOfZeroOneAndUnlimitedGiveTheSameEnd) {
  // The clock moves 1 ms at every reading; the loop reads it every few hundred instructions.
  const int32_t budgets[] = {0, 1, 1000000};
  int32_t slices[3] = {};
  for (int32_t k = 0; k < 3; k++) {
    TestEngine e;
    FakeClock_SetStep(1);
    JsContext* ctx = PreparedContext(e, 3000);
    int32_t r;
    do {
      r = Js_RunContext(ctx, budgets[k]);
      slices[k]++;
    } while (r == -2 && slices[k] < 100000);
    EXPECT_EQ(r, 0) << budgets[k];
    EXPECT_EQ(ctx->state, JS_STATE_RUNNING);
    EXPECT_EQ(Show(ctx->result), "i3000") << "the script's value";
    EXPECT_EQ(e.Get(e.global, "i"), "i3000");
    EXPECT_EQ(Js_IsContextRunnable(ctx), 0);
    EXPECT_GT(ctx->timeUsed, 0);
  }
  EXPECT_GT(slices[0], slices[1]);
  EXPECT_GT(slices[1], slices[2]);
  EXPECT_EQ(slices[2], 1);
}

TEST(Contexts, YieldAndSuspendRequests) {
  TestEngine e;
  JsContext* ctx = PreparedContext(e, 3);
  Js_RequestYield(ctx);
  EXPECT_EQ(Js_RunContext(ctx, 100), -2);
  Js_ClearRunRequests(ctx);
  Js_RequestSuspend(ctx);
  EXPECT_EQ(Js_RunContext(ctx, 100), -3);
  Js_ClearRunRequests(ctx);
  EXPECT_EQ(Js_RunContext(ctx, 100), 0);
}

TEST(Contexts, FrameStackHolds1025SavedFrames) {
  TestEngine e;
  JsFrame frame = {};
  frame.kind = JS_FRAME_CALL;
  for (int32_t i = 0; i < JS_MAX_SAVED_FRAMES; i++) ASSERT_EQ(Js_PushFrame(e.context, &frame), 1) << i;
  EXPECT_EQ(e.context->frames.count, 1025);
  EXPECT_EQ(e.context->state, JS_STATE_RUNNING);
  EXPECT_EQ(Js_PushFrame(e.context, &frame), 0);
  EXPECT_EQ(e.context->state, JS_STATE_ERROR);
  EXPECT_EQ(e.context->flags & JS_CTX_ERROR, JS_CTX_ERROR);
  Js_ResetContext(e.context);
  EXPECT_EQ(e.context->frame.kind, JS_FRAME_NONE);
  EXPECT_EQ(e.context->frames.count, 0);
}

// Saved frames fill pages of the frame stack: each comes back as it was saved, also where the
// stack moves back and forth across the first record of a page (where the spare page is kept).
TEST(Contexts, SavedFramesComeBackAcrossPageBoundaries) {
  TestEngine e;
  JsContext* c = e.context;
  const int32_t perPage = c->frames.recordsPerPage;
  ASSERT_GT(perPage, 1);
  // The saved frames' handles, taken on constants, are the array's own.
  for (int32_t i : {0, 1, perPage - 1, perPage, perPage + 1, 3 * perPage, JS_MAX_SAVED_FRAMES - 1})
    EXPECT_EQ(Js_SavedFrameHandle(i), Rec_ArrayHandleOf(&c->frames, i)) << i;
  const JsFrame original = c->frame;
  auto save = [&](int32_t i) {
    c->frame.kind = JS_FRAME_CALL;
    c->frame.ip = i;
    c->frame.kindData[JS_FRAME_KIND_WORDS - 1] = (uintptr_t)i * 3 + 1;
    return Js_SaveCurrentFrame(c);
  };
  auto restoreIs = [&](int32_t i) {
    Js_RestoreSavedFrame(c);
    return c->frame.ip == i && c->frame.kindData[JS_FRAME_KIND_WORDS - 1] == (uintptr_t)i * 3 + 1;
  };
  for (int32_t i = 0; i < JS_MAX_SAVED_FRAMES; i++) ASSERT_EQ(save(i), 1) << i;
  EXPECT_EQ(c->frames.count, JS_MAX_SAVED_FRAMES);
  // Down to just past the second page's first record, then across that record and back, twice.
  while (c->frames.count > perPage + 1) ASSERT_TRUE(restoreIs(c->frames.count - 1)) << c->frames.count;
  for (int32_t round = 0; round < 2; round++) {
    ASSERT_TRUE(restoreIs(perPage));
    ASSERT_TRUE(restoreIs(perPage - 1));
    ASSERT_EQ(save(perPage - 1), 1);
    ASSERT_EQ(save(perPage), 1);
  }
  while (c->frames.count > 0) ASSERT_TRUE(restoreIs(c->frames.count - 1)) << c->frames.count;
  // An empty stack restores nothing; saving starts again from the first page.
  c->frame.ip = 77;
  Js_RestoreSavedFrame(c);
  EXPECT_EQ(c->frame.ip, 77);
  ASSERT_EQ(save(5), 1);
  EXPECT_TRUE(restoreIs(5));
  EXPECT_EQ(c->frames.count, 0);
  c->frame = original;
}

// A frame comes back with the kind words it was saved with, whether it held some or was flagged as
// holding none (its slot may hold another frame's words then), and whatever the frame current at
// the restore held; a context slot written on a flagged frame comes back too.
TEST(Contexts, SavedFramesComeBackWithTheirKindWords) {
  TestEngine e;
  JsContext* c = e.context;
  const JsFrame original = c->frame;
  auto fillWords = [&](uintptr_t first) {
    c->frame.flags = 0;
    for (int32_t k = 0; k < JS_FRAME_KIND_WORDS; k++) c->frame.kindData[k] = first + (uintptr_t)k;
  };
  auto clearWords = [&]() {
    memset(c->frame.kindData, 0, sizeof c->frame.kindData);
    c->frame.flags = JS_FRAMEF_KIND_WORDS_CLEAR;
  };
  const struct {
    bool savedClear, currentClear;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const auto& t : cases) {
    // The slot first holds a frame full of words.
    fillWords(0xA0);
    ASSERT_EQ(Js_SaveCurrentFrame(c), 1);
    Js_RestoreSavedFrame(c);
    if (t.savedClear)
      clearWords();
    else
      fillWords(0x10);
    c->frame.ip = 11;
    ASSERT_EQ(Js_SaveCurrentFrame(c), 1);
    if (t.currentClear)
      clearWords();
    else
      fillWords(0x50);
    c->frame.ip = 12;
    Js_RestoreSavedFrame(c);
    EXPECT_EQ(c->frame.ip, 11);
    for (int32_t k = 0; k < JS_FRAME_KIND_WORDS; k++)
      EXPECT_EQ(c->frame.kindData[k], t.savedClear ? 0u : 0x10u + (uintptr_t)k)
          << k << " saved clear " << t.savedClear << " current clear " << t.currentClear;
  }
  clearWords();
  Js_SetContextSlot(c, 2, 99);
  ASSERT_EQ(Js_SaveCurrentFrame(c), 1);
  clearWords();
  Js_RestoreSavedFrame(c);
  EXPECT_EQ(Js_GetContextSlot(c, 2), 99u);
  c->frame = original;
}

TEST(Contexts, SetResultReleasesThePreviousResult) {
  TestEngine e;
  JsString s = Js_NewString("kept", 4);
  JsValue v = {JS_TAG_STRING, (intptr_t)s, 0, 0};
  Js_SetResult(e.context, &v);
  EXPECT_EQ(Js_GetStringRefCount(s), 2);
  JsObjectHandle o = Js_NewObject(e.context, JS_LEVEL_SCRIPT | JS_ALLOC_TEMPORARY);
  Js_SetObjectClass(&e.runtime, o, &Js_ObjectClass);
  EXPECT_EQ(Js_ObjectRecord(&e.runtime, o)->flags & JS_OBJ_TEMPORARY, JS_OBJ_TEMPORARY);
  JsValue ov = e.ObjectValue(o);
  Js_SetResult(e.context, &ov);
  EXPECT_EQ(Js_GetStringRefCount(s), 1) << "the old result gave its reference back";
  EXPECT_EQ(Js_AddObjectRef(&e.runtime, o, 0), 2);
  EXPECT_EQ(Js_ObjectRecord(&e.runtime, o)->flags & JS_OBJ_TEMPORARY, 0);
  Js_ClearResult(e.context);
  EXPECT_EQ(Js_AddObjectRef(&e.runtime, o, 0), 1);
  JsValue r;
  Js_GetResult(e.context, &r);
  EXPECT_EQ(r.tag, JS_TAG_UNDEFINED);
  Js_AddObjectRef(&e.runtime, o, -1);
  Js_AddStringRef(s, -1);
}

TEST(Contexts, SlotsAndFrameEndHook) {
  TestEngine e;
  JsContext* ctx = PreparedContext(e);
  Js_SetContextSlot(ctx, 3, 77);
  EXPECT_EQ(Js_GetContextSlot(ctx, 3), 77u);
  static int32_t ended = 0;
  ended = 0;
  Js_SetFrameEndHook(ctx, [](JsContext*, uintptr_t* slots) { ended = (int32_t)slots[3]; });
  Js_SetNextFrameKind(ctx, JS_FRAME_CONSTRUCT);
  EXPECT_EQ(ctx->nextFrameKind, JS_FRAME_CONSTRUCT);
  EXPECT_EQ(Js_IsCallActive(ctx, e.global, ctx->frame.function), 0);
  Js_DestroyContext(ctx);
  EXPECT_EQ(ended, 77) << "leaving the frame for any reason calls the hook";
}

TEST(Contexts, WrapperCacheSlotsUseBitsAboveTheAlignment) {
  TestEngine e;
  int32_t used[JS_WRAPPER_CACHE] = {};
  JsString strings[64];
  for (JsString& s : strings) {
    s = Js_NewString("w", 1);
    used[Js_WrapperCacheIndex(s)]++;
  }
  for (int32_t n : used) EXPECT_GT(n, 0) << "every slot is reachable";
  for (JsString s : strings) Js_AddStringRef(s, -1);
}

TEST(StartScript, CompiledAndFailingScripts) {
  TestEngine e;
  JsContext* ctx = Js_StartScript(&e.env, "ok", 2, 1, 0, 0xa0, 0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->frame.kind, JS_FRAME_CALL);
  EXPECT_EQ(ctx->frame.thisObject, e.global);
  EXPECT_EQ(Js_RunContext(ctx, 10), 0);
  Js_ResetContext(ctx);
  Js_DestroyContext(ctx);
  // A compile error: no context, nothing left behind (checked by the fixture).
  EXPECT_EQ(Js_StartScript(&e.env, "a +", 3, 1, 0, 0xa0, 0), nullptr);
  EXPECT_EQ(e.runtime.contexts, e.context);
}

TEST(Runtime, SetUpDefaultsAndFailuresReleaseEverything) {
  TestEngine e;
  EXPECT_EQ(e.runtime.collectionDelay, 5000);
  EXPECT_EQ(e.runtime.collectionBudget, 1500);
  EXPECT_EQ(e.runtime.heap.sweepBudget, 1500);
  EXPECT_EQ(e.runtime.defaultTimeLimit, -1);
  EXPECT_EQ(e.runtime.nativeSlice, 200);
  EXPECT_EQ(e.runtime.compilerStep, 2000);
  EXPECT_EQ(e.runtime.loopLimit, 1000000);
  EXPECT_EQ(Atom_Length(e.runtime.atoms.constructor), 11);
  Js_SetLoopLimit(&e.runtime, 5000000);
  EXPECT_EQ(e.runtime.loopLimit, 5000000);
  const int32_t before = Engine_FreeBytes();
  JsRuntime other;
  // The regular-expression state's allocations are among those failed in turn below.
  // Every allocation of the set-up failing in turn leaves nothing behind.
  Mem_SetDebugFailAt(1000000, 0);
  ASSERT_EQ(Js_InitRuntime(&other, 0), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  Js_DestroyRuntime(&other);
  for (int32_t n = 1; n <= calls; n++) {
    Mem_SetDebugFailAt(n, 0);
    if (Js_InitRuntime(&other, 0)) Js_DestroyRuntime(&other);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(Engine_FreeBytes(), before) << n;
  }
}

}  // namespace
