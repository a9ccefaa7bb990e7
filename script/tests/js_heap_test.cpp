// The object heap: when allocation collects, what a collection keeps, the caches in front of the
// property store, the time-limited sweep, and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/os_memory.h"
#include "script/js_activation.h"
#include "script/js_function.h"
#include "script/tests/engine_support.h"
#include "script/tests/jsb_script_run.h"
#include "script/tests/value_notation.h"

namespace {

// Every object test runs with and without a collection at each object allocation.
class HeapTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { Js_SetDebugCollectEveryAlloc(GetParam()); }
  void TearDown() override { Js_SetDebugCollectEveryAlloc(0); }
};
INSTANTIATE_TEST_SUITE_P(CollectEveryAlloc, HeapTest, ::testing::Values(0, 1));

// The next collection's bound from what the last one found and kept: twice what it kept plus the
// slack where it found garbage or the heap is small; for a large heap that kept nearly everything,
// the ladder's first rung (the slack times a power of two) past half as much again as it kept, so
// that start-ups a few percent apart meet the same bound.
TEST(HeapThreshold, NextBoundFollowsWhatTheLastCollectionKept) {
  struct Case {
    const char* what;
    int64_t kept;
    int64_t before;
    int64_t slack;
    int64_t bound;
  } cases[] = {
      {"the first collection", 0, 0, 512, 512},
      {"half was garbage", 256, 512, 512, 1024},
      {"half was garbage, a large heap", 1000000, 2000000, 512, 2000512},
      {"an eighth was garbage, a large heap", 87500, 100000, 512, 175512},
      {"nothing was garbage, a small heap", 2048, 2048, 512, 4608},
      {"1% was garbage, a large heap: the rung", 100000, 101000, 512, 262144},
      {"3% fewer kept: the same rung", 97000, 98000, 512, 262144},
      {"a sixteenth was garbage, a large heap: half way to the rung", 12288, 13329, 512, 28928},
      {"bytes: 1% was garbage, a large heap", 64 << 20, (64 << 20) + (1 << 20), 512 << 10, 128 << 20},
  };
  for (const Case& c : cases) EXPECT_EQ(Js_NextCollectionBound(c.kept, c.before, c.slack), c.bound) << c.what;
}

// The byte bound: a heap that kept up to four slacks and found an eighth or more garbage may take an
// eighth of what it kept more plus a small slack before the next collection; from eight slacks
// on, or where a 32nd or less was garbage, it is the bound above, and between them the bound moves
// evenly from one to the other.
TEST(HeapThreshold, ByteBoundOfASmallHeapFollowsWhatItKept) {
  constexpr int64_t K = 1024, M = 1024 * 1024;
  struct Case {
    const char* what;
    int64_t kept;
    int64_t before;
    int64_t bound;
  } cases[] = {
      {"the first collection", 0, 0, 512 * K},
      {"a small heap, half garbage", 256 * K, 512 * K, 256 * K + 32 * K + 32 * K},
      {"a small heap that kept everything", 256 * K, 256 * K, 2 * 256 * K + 512 * K},
      {"a small heap, a sixteenth garbage: a third of the way", 240 * K, 256 * K, 779828},
      {"four slacks, half garbage", 2 * M, 4 * M, 2 * M + 256 * K + 32 * K},
      {"six slacks: half way", 3 * M, 6 * M, (3 * M + 384 * K + 32 * K + 6 * M + 512 * K) / 2},
      {"eight slacks", 4 * M, 8 * M, 8 * M + 512 * K},
      {"a large heap that kept nearly everything: the rung", 64 * M, 65 * M, 128 * M},
  };
  for (const Case& c : cases) EXPECT_EQ(Js_NextByteCollectionBound(c.kept, c.before), c.bound) << c.what;
}

// A small heap that keeps what it builds keeps the far bound: 2,000 steps of 2 KB each, from a heap
// of some hundred kilobytes to over 4 MB, take a few collections, not one per step or per eighth.
TEST(HeapThreshold, ASmallHeapBuildingWhatItKeepsGrowsWithoutACollectionPerStep) {
  TestEngine e;
  Mem_SetDebugMoveAll(0);
  Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
  std::vector<MemHandle> blocks;
  std::vector<JsObjectHandle> objects;
  int32_t collections = 0;
  for (int32_t i = 0; i < 2000; i++) {
    blocks.push_back(Mem_NewHandle(2048));
    ASSERT_NE(blocks.back(), nullptr);
    e.runtime.flags |= JS_RT_COLLECT_SCHEDULED;  // a collection clears it
    objects.push_back(e.NewObject());
    ASSERT_NE(objects.back(), 0);
    collections += (e.runtime.flags & JS_RT_COLLECT_SCHEDULED) == 0;
  }
  // Doubling bounds from a few hundred kilobytes: a few collections (an eighth a time would be 20).
  EXPECT_GE(collections, 1);
  EXPECT_LE(collections, 10);
  for (JsObjectHandle o : objects) Js_AddObjectRef(&e.runtime, o, -1);
  for (MemHandle h : blocks) Mem_FreeHandle(h);
  Mem_SetDebugMoveAll(1);
}

// A small heap whose garbage holds its memory in few objects (8 KB strings, one object each) stays
// within half as much again as it keeps once its collections find garbage: the look between
// instructions takes the high water in and collects past a sixteenth more than the collection kept
// (here some 390 KB above an 820 KB live set, the bytes of the looks between ticks), where the look
// at every 64th object alone let twice that in.
TEST(HeapThreshold, ASmallHeapDroppingGarbageStaysNearWhatItKeeps) {
  ScriptRun e(0, false, false);
  const char* garbage = "var t; for (var r = 0; r < 600; r++) t = {s: big + r};\nvar out = keep.length + t.s.length;";
  EXPECT_EQ(e.Run(std::string("var big = 'x'; for (var k = 0; k < 13; k++) big += big;\n"
                              "var keep = []; for (var i = 0; i < 800; i++) keep.push(big.slice(0, 512) + i);\n") +
                  garbage),
            "8995");
  Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
  const int64_t kept = Mem_GetHeapTotal() - Engine_FreeBytes();
  // The most the heap holds from here on, in the same round of garbage again.
  JsObjectHeap& heap = e.runtime.heap;
  heap.bytesHighWater = kept;
  EXPECT_EQ(e.Run(garbage), "8995");
  EXPECT_LT(heap.bytesHighWater, kept + kept / 2 + (128 << 10)) << kept;
}

// The first collection after the heap held more than ever before gives the free page runs back to
// the system; one that finds the heap below that high gives nothing, so that a steady round of
// garbage does not make the same pages again and again.
int g_releases = 0;
void ReleaseThroughTheSystem(void* address, int32_t size) { Os_SysReleasePages(address, static_cast<size_t>(size)); }
void CountingRelease(void* address, int32_t size) {
  g_releases++;
  ReleaseThroughTheSystem(address, size);
}
TEST(HeapThreshold, CollectionsAfterANewHighGiveFreePagesBack) {
  TestEngine e;
  Mem_SetPageRelease(CountingRelease);
  Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
  struct Step {
    const char* what;
    int32_t pages;  // a block held over the collection, freed after it
    bool releases;
  } steps[] = {
      {"a higher heap", 64, true},
      {"below that high", 16, false},
      {"nearly as high again", 60, false},
      {"higher again", 128, true},
  };
  for (const Step& s : steps) {
    MemHandle h = Mem_NewHandle(s.pages * MEM_PAGE_SIZE);
    ASSERT_NE(h, nullptr);
    g_releases = 0;
    Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
    EXPECT_EQ(g_releases > 0, s.releases) << s.what;
    Mem_FreeHandle(h);
  }
  Mem_SetPageRelease(nullptr);
  MemHandle h = Mem_NewHandle(256 * MEM_PAGE_SIZE);
  g_releases = 0;
  Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
  EXPECT_EQ(g_releases, 0) << "no release without the host's";
  Mem_FreeHandle(h);
  // The test program's own, as the environment set it.
  Mem_SetPageRelease(ReleaseThroughTheSystem);
}

// The object allocation collects once the count passes the bound the last collection left.
TEST(HeapThreshold, CollectsPastTheBoundTheLastCollectionLeft) {
  struct Case {
    int32_t kept;         // objects held at the collection
    int32_t garbage;      // objects dropped before it
    int32_t existing;     // objects before the allocation
    bool collects;
  } cases[] = {{256, 256, 768, false}, {256, 256, 769, true}, {8192, 0, 16384, false}, {8192, 0, 16385, true}};
  for (const Case& c : cases) {
    TestEngine e;
    e.runtime.heap.collectAtCount = 1 << 21;
    std::vector<JsObjectHandle> dropped;
    while (Js_ObjectCount(&e.runtime) < c.kept) ASSERT_NE(e.NewObject(), 0);
    for (int32_t k = 0; k < c.garbage; k++) dropped.push_back(e.NewObject());
    for (JsObjectHandle o : dropped) Js_AddObjectRef(&e.runtime, o, -1);
    Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
    ASSERT_EQ(Js_ObjectCount(&e.runtime), c.kept);
    const int64_t bound = Js_NextCollectionBound(c.kept, c.kept + c.garbage, JS_COLLECT_COUNT_SLACK);
    ASSERT_EQ(e.runtime.heap.collectAtCount, bound);
    while (Js_ObjectCount(&e.runtime) < c.existing) ASSERT_NE(e.NewObject(), 0);
    e.runtime.flags |= JS_RT_COLLECT_SCHEDULED;  // a collection clears it
    ASSERT_NE(e.NewObject(), 0);
    EXPECT_EQ((e.runtime.flags & JS_RT_COLLECT_SCHEDULED) == 0, c.collects) << c.existing;
  }
}

// The heap's bytes in use also make a collection due: past the bound the last one left (twice what
// it left plus the slack here), once the heap has grown or the allocations counted down since the
// last look.
TEST(HeapThreshold, CollectsWhenTheBytesInUseOutgrowWhatSurvived) {
  struct Case {
    const char* what;
    bool pastBound;       // a block held since the last collection takes the heap past the bound
    int32_t countdown;    // allocations left until the next look
    bool heapGrew;        // the heap's size changed since the last look
    bool collects;
  } cases[] = {
      {"below the bound", false, 1, false, false},
      {"past the bound, looked at", true, 1, false, true},
      {"past the bound, not looked at yet", true, 100, false, false},
      {"past the bound, the heap grew", true, 100, true, true},
  };
  for (const Case& c : cases) {
    TestEngine e;
    Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
    int32_t free = 0;
    Mem_GetFreeStats(&free, nullptr);
    const int64_t used = Mem_GetHeapTotal() - free;
    const int64_t room = e.runtime.heap.collectAtBytes - used;
    ASSERT_GT(room, 128 << 10);
    MemHandle held = Mem_NewHandle((int32_t)(c.pastBound ? room + (64 << 10) : room - (64 << 10)));
    ASSERT_NE(held, nullptr);
    e.runtime.heap.allocationsToByteCheck = c.countdown;
    if (c.heapGrew) e.runtime.heap.totalAtByteCheck = 0;
    e.runtime.flags |= JS_RT_COLLECT_SCHEDULED;  // a collection clears it
    ASSERT_NE(e.NewObject(), 0);
    EXPECT_EQ((e.runtime.flags & JS_RT_COLLECT_SCHEDULED) == 0, c.collects) << c.what;
    if (!c.pastBound) {
      // The next look comes after as many allocations as could reach the bound, within the limits.
      EXPECT_EQ(e.runtime.heap.allocationsToByteCheck, (int32_t)JS_BYTE_CHECK_MIN_INTERVAL) << c.what;
    }
    Mem_FreeHandle(held);
  }
}

// A heap about to grow collects once a share of what the last collection left has come since, but
// only while collections find garbage: a program building what it keeps grows without walking it.
TEST(HeapThreshold, CollectsBeforeTheHeapGrowsWhileCollectionsFindGarbage) {
  struct Case {
    const char* what;
    bool aboutToGrow;      // less than the margin of the heap is free
    bool atHighWater;      // the heap holds about the most it ever held
    bool enoughCame;       // the heap holds more than the last collection left by the share
    bool findingGarbage;   // the last collections found garbage
    bool collects;
  } cases[] = {
      {"about to grow", true, false, true, true, true},
      {"about to grow, collections found only survivors", true, false, true, false, false},
      {"about to grow, too little came since", true, false, false, true, false},
      {"room left, below the most it held", false, false, true, true, false},
      {"room left, at the most it held", false, true, true, true, true},
      {"at the most it held, collections found only survivors", false, true, true, false, false},
      {"at the most it held, too little came since", false, true, false, true, false},
  };
  for (const Case& c : cases) {
    TestEngine e;
    Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
    const int64_t total = Mem_GetHeapTotal();
    // Single pages, which any free page serves, so that the heap fills without growing (and without
    // every block moving at each of them).
    Mem_SetDebugMoveAll(0);
    std::vector<MemHandle> fill;
    const int64_t pages = c.aboutToGrow ? (Engine_FreeBytes() - JS_COLLECT_GROWTH_MARGIN) / MEM_PAGE_SIZE + 8 : 0;
    for (int64_t k = 0; k < pages; k++) {
      fill.push_back(Mem_NewHandle(MEM_PAGE_SIZE - MEM_SLOT_HEADER));
      ASSERT_NE(fill.back(), nullptr);
    }
    ASSERT_EQ(Mem_GetHeapTotal(), total) << c.what;
    ASSERT_EQ(Engine_FreeBytes() < JS_COLLECT_GROWTH_MARGIN, c.aboutToGrow) << c.what;
    Mem_SetDebugMoveAll(1);
    const int64_t used = total - Engine_FreeBytes();
    JsObjectHeap& heap = e.runtime.heap;
    heap.bytesAfterCollection = c.enoughCame ? used - used / 8 : used - used / 64;
    heap.collectAtBytes = 2 * heap.bytesAfterCollection + JS_COLLECT_BYTE_SLACK;
    ASSERT_LT(used, heap.collectAtBytes) << "below the other bound";
    heap.collectBeforeGrowth = c.findingGarbage ? 1 : 0;
    heap.bytesHighWater = c.atHighWater ? used : used + 2 * JS_COLLECT_GROWTH_MARGIN;
    heap.allocationsToByteCheck = 1;
    e.runtime.flags |= JS_RT_COLLECT_SCHEDULED;  // a collection clears it
    ASSERT_NE(e.NewObject(), 0);
    EXPECT_EQ((e.runtime.flags & JS_RT_COLLECT_SCHEDULED) == 0, c.collects) << c.what;
    for (MemHandle h : fill) Mem_FreeHandle(h);
  }
}

// Whether collections go before growth follows what the last collection found among what came
// since the one before it.
TEST(HeapThreshold, CollectionsBeforeGrowthFollowWhatTheLastCollectionFound) {
  enum Came { GARBAGE, SURVIVORS, NOTHING };
  struct Case {
    const char* what;
    Came came;
    int32_t before;
    int32_t after;
  } cases[] = {
      {"what came was garbage", GARBAGE, 0, 1},
      {"what came survived", SURVIVORS, 1, 0},
      {"nothing came: kept as it was", NOTHING, 1, 1},
      {"nothing came: kept off", NOTHING, 0, 0},
  };
  for (const Case& c : cases) {
    TestEngine e;
    JsObjectHeap& heap = e.runtime.heap;
    Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
    heap.collectBeforeGrowth = c.before;
    // No collection at the allocations in between.
    heap.collectAtCount = 1 << 21;
    const int64_t share = heap.bytesAfterCollection / JS_COLLECT_GROWTH_SHARE + (64 << 10);
    MemHandle held = nullptr;
    if (c.came == SURVIVORS) held = Mem_NewHandle((int32_t)share);
    const int64_t usedAtStart = Mem_GetHeapTotal() - Engine_FreeBytes();
    while (c.came == GARBAGE && Mem_GetHeapTotal() - Engine_FreeBytes() - usedAtStart < share) {
      heap.allocationsToByteCheck = JS_BYTE_CHECK_MAX_INTERVAL;
      const JsObjectHandle o = e.NewObject();
      ASSERT_NE(o, 0);
      ASSERT_EQ(e.PutInt(o, "a", 1), 1);
      Js_AddObjectRef(&e.runtime, o, -1);
    }
    ASSERT_EQ(heap.collectBeforeGrowth, c.before) << "no collection yet: " << c.what;
    Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
    EXPECT_EQ(heap.collectBeforeGrowth, c.after) << c.what;
    if (held) Mem_FreeHandle(held);
  }
}

// In a large heap (four byte slacks kept), objects that came and died turn collections before growth
// on even where the bytes that came survived (a program that built its strings and now makes
// short-lived objects around them): from one object in eight that came. A small heap follows the
// bytes alone, its byte bound being near.
TEST(HeapThreshold, ObjectsThatDiedTurnCollectionsBeforeGrowthOnInALargeHeap) {
  struct Case {
    const char* what;
    bool large;
    int32_t made, died;
    int32_t after;
  } cases[] = {
      {"all died, large heap", true, 64, 64, 1},
      {"one in eight died", true, 64, 8, 1},
      {"fewer died", true, 64, 7, 0},
      {"none died", true, 64, 0, 0},
      {"all died, small heap", false, 64, 64, 0},
  };
  for (const Case& c : cases) {
    TestEngine e;
    JsObjectHeap& heap = e.runtime.heap;
    MemHandle base = c.large ? Mem_NewHandle((int32_t)(4 * JS_COLLECT_BYTE_SLACK)) : nullptr;
    Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
    ASSERT_EQ(heap.bytesAfterCollection >= 4 * JS_COLLECT_BYTE_SLACK, c.large) << c.what;
    heap.collectBeforeGrowth = 0;
    heap.collectAtCount = 1 << 21;
    // The bytes that came survive.
    MemHandle held = Mem_NewHandle((int32_t)(heap.bytesAfterCollection / JS_COLLECT_GROWTH_SHARE + (64 << 10)));
    std::vector<JsObjectHandle> kept;
    for (int32_t i = 0; i < c.made; i++) {
      heap.allocationsToByteCheck = JS_BYTE_CHECK_MAX_INTERVAL;
      const JsObjectHandle o = e.NewObject();
      ASSERT_NE(o, 0);
      if (i < c.died)
        Js_AddObjectRef(&e.runtime, o, -1);
      else
        kept.push_back(o);
    }
    ASSERT_EQ(heap.collectBeforeGrowth, 0) << "no collection yet: " << c.what;
    Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
    EXPECT_EQ(heap.collectBeforeGrowth, c.after) << c.what;
    for (JsObjectHandle o : kept) Js_AddObjectRef(&e.runtime, o, -1);
    Mem_FreeHandle(held);
    if (base) Mem_FreeHandle(base);
  }
}

// Garbage whose memory lies in long strings, one object each: collected on the bytes it holds
// before the heap runs out (the object count alone waited for 512 objects, 32 MB of strings).
TEST(HeapThreshold, FewObjectsHoldingLongStringsAreCollectedInTime) {
  ScriptRun e(0, false, false);
  EXPECT_EQ(e.Run("var s = 'x'; for (var k = 0; k < 16; k++) s += s;\n"
                  "var o; for (var i = 0; i < 1500; i++) o = {text: s + i};\n"
                  "var out = o.text.length;"),
            "65540");
}

// Garbage whose memory lies in blocks made without object allocations (element blocks of arrays
// given their length, strings made by concatenation): the interpreter collects it between
// instructions once it passes the byte bounds, so the heap neither grows nor ends holding it
// (before, only an object allocation looked at the bytes, and these scripts make almost none).
// Blocks move at every allocation, so that a value the collection left unreachable would show.
TEST(HeapThreshold, GarbageInBlocksMadeWithoutObjectsIsCollectedBetweenInstructions) {
  const ScriptCase cases[] = {
      {"var a; for (var r = 0; r < 48; r++) { a = new Array(8192); for (var i = 0; i < 8192; i++) a[i] = i; }\n"
       "var out = a[8191] + a.length;",
       "16383"},
      {"var s = 'x'; for (var k = 0; k < 15; k++) s += s;\n"
       "var t; for (var r = 0; r < 120; r++) t = s + r; var out = t.length;",
       "32771"},
  };
  for (const ScriptCase& c : cases) {
    ScriptRun e(0, false, true);
    const int64_t total = Mem_GetHeapTotal();
    const int64_t usedBefore = total - Engine_FreeBytes();
    EXPECT_EQ(e.Run(c.script), c.expected) << c.script;
    // Some 3 MB (elements) and 4 MB (strings) of garbage came; what is left is below the bound
    // and one look's worth of blocks.
    EXPECT_EQ(Mem_GetHeapTotal(), total) << c.script;
    EXPECT_LT(Mem_GetHeapTotal() - Engine_FreeBytes() - usedBefore, 2 * 1024 * 1024) << c.script;
  }
}

TEST_P(HeapTest, CollectionKeepsWhatRootsReach) {
  TestEngine e;
  JsRuntime* rt = &e.runtime;
  // Everything is made first, so that a collection at an allocation cannot reuse a freed handle.
  JsObjectHandle held = e.NewObject(), proto = e.NewObject(), garbage = e.NewObject();
  JsObjectHandle library = e.NewObject(JS_LEVEL_LIBRARY), kept = e.NewObject(), stacked = e.NewObject();
  // A referenced object whose prototype has no holder of its own.
  Js_SetObjectProto(rt, held, proto);
  // A long-lived object holding a script object, and one reachable only from a context's value stack.
  ASSERT_EQ(e.Put(library, "kept", e.ObjectValue(kept)), 1);
  JsValue sv = e.ObjectValue(stacked);
  ASSERT_GE(Js_PushValues(&e.context->frame.stack, &sv, 1), 0);
  for (JsObjectHandle o : {proto, garbage, library, kept, stacked}) Js_AddObjectRef(rt, o, -1);

  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  EXPECT_TRUE(e.Alive(held));
  EXPECT_TRUE(e.Alive(proto));
  EXPECT_FALSE(e.Alive(garbage));
  EXPECT_TRUE(e.Alive(library)) << "level 254 survives a collection at 253";
  EXPECT_TRUE(e.Alive(kept)) << "a 254 object holding a 253 object keeps it";
  EXPECT_TRUE(e.Alive(stacked));
  EXPECT_EQ(e.Get(library, "kept"), "object");

  Host_CollectGarbage(rt, JS_LEVEL_LIBRARY);
  EXPECT_FALSE(e.Alive(library));
  EXPECT_FALSE(e.Alive(kept));
  EXPECT_TRUE(e.Alive(stacked));
  Js_AddObjectRef(rt, held, -1);
  e.context->frame.stack.top = e.context->frame.stack.base;
  Host_CollectGarbage(rt, 17);  // any other mode counts as 253
  EXPECT_FALSE(e.Alive(held));
  EXPECT_FALSE(e.Alive(proto));
  EXPECT_FALSE(e.Alive(stacked));
}

// A collection a host asked for runs when it is pending, at the level the request names, and the
// request is cleared; with none pending nothing runs.
TEST_P(HeapTest, APendingCollectionRunsAtItsLevelAndIsCleared) {
  TestEngine e;
  JsRuntime* rt = &e.runtime;
  JsObjectHandle garbage = e.NewObject(), library = e.NewObject(JS_LEVEL_LIBRARY);
  for (JsObjectHandle o : {garbage, library}) Js_AddObjectRef(rt, o, -1);
  rt->flags &= ~(JS_RT_COLLECT_SCHEDULED | JS_RT_FULL_COLLECT_DUE);
  EXPECT_EQ(Js_CollectIfPending(rt), 0);
  EXPECT_TRUE(e.Alive(garbage));
  rt->flags |= JS_RT_COLLECT_SCHEDULED;
  EXPECT_EQ(Js_CollectIfPending(rt), 1);
  EXPECT_FALSE(e.Alive(garbage));
  EXPECT_TRUE(e.Alive(library)) << "a scheduled collection is one at 253";
  EXPECT_EQ(rt->flags & JS_RT_COLLECT_SCHEDULED, 0u);
  rt->flags |= JS_RT_FULL_COLLECT_DUE | JS_RT_COLLECT_SCHEDULED;
  EXPECT_EQ(Js_CollectIfPending(rt), 1);
  EXPECT_FALSE(e.Alive(library));
  EXPECT_EQ(rt->flags & (JS_RT_COLLECT_SCHEDULED | JS_RT_FULL_COLLECT_DUE), 0u);
  EXPECT_EQ(Js_CollectIfPending(rt), 0);
}

int32_t g_keepAliveAnswer = 0;
int32_t KeepAlive(JsRuntime*, JsObjectHandle) { return g_keepAliveAnswer; }

TEST_P(HeapTest, KeepAliveHookKeepsAnUnheldObject) {
  TestEngine e;
  JsClassHooks hooks = Js_ObjectClass;
  hooks.keepAlive = KeepAlive;
  for (int32_t answer : {1, 0}) {
    g_keepAliveAnswer = answer;
    JsObjectHandle o = e.NewObject(JS_LEVEL_SCRIPT, &hooks);
    Js_AddObjectRef(&e.runtime, o, -1);
    Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
    EXPECT_EQ(e.Alive(o), answer == 1);
    if (answer) {
      g_keepAliveAnswer = 0;
      Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
      EXPECT_FALSE(e.Alive(o));
    }
  }
}

TEST_P(HeapTest, MissCacheAnswersARepeatedMissAndAnAddIsSeenAtOnce) {
  TestEngine e;
  JsObjectHandle o = e.NewObject();
  Atom name = e.Name("missing");
  EXPECT_EQ(Js_VisitPropertyEntry(&e.runtime, o, name, nullptr, nullptr), 0u);
  // The pair now stands in its miss-cache slot; a lookup that reached the hash set would pass the
  // equality test, which this second lookup must not need.
  uint32_t hash = Atom_Header(name)->hash ^ (uint32_t)((uintptr_t)o >> 6);
  const JsMissCacheSlot& miss = e.runtime.heap.missCache[hash & (JS_MISS_CACHE_SLOTS - 1)];
  EXPECT_EQ(miss.object, o);
  EXPECT_EQ(miss.name, name);
  EXPECT_EQ(e.Get(o, "missing"), "absent");
  ASSERT_EQ(e.PutInt(o, "missing", 7), 1);
  EXPECT_EQ(e.runtime.heap.missCache[hash & (JS_MISS_CACHE_SLOTS - 1)].object, 0);
  EXPECT_EQ(e.Get(o, "missing"), "i7");
  // A visit that finds the entry fills the property cache (plain reads go past it to the store), and
  // a change through the store refreshes the copy.
  EXPECT_NE(Js_VisitPropertyEntry(&e.runtime, o, name, nullptr, nullptr), 0u);
  EXPECT_EQ(e.runtime.heap.propertyCache[hash & 31].copy.object, o);
  ASSERT_EQ(e.PutInt(o, "missing", 8), 1);
  EXPECT_EQ(Js_EntryValue(&e.runtime, &e.runtime.heap.propertyCache[hash & 31].copy).w1, 8);
  EXPECT_EQ(e.Get(o, "missing"), "i8");
}

// Element names put in different orders: dense from 0, a far index first or after the others (the
// element block then no longer knows every index), backwards, and past the small-index range.
TEST_P(HeapTest, ElementNamesAreFoundAndHolesFallThroughToThePrototype) {
  struct Case {
    const char* label;
    std::vector<int32_t> indexes;
  } cases[] = {
      {"dense", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 40}},
      {"dense, then far", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 200}},
      {"far first", {500, 0, 1, 2, 3, 4, 6, 7, 8}},
      {"far first, past the list scans", {500, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}},
      {"dense, up to the list scans", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}},
      {"backwards", {17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 4, 3, 2, 1, 0}},
      {"large", {65534, 65535, 65536, 100000, 0}},
  };
  for (const Case& c : cases) {
    TestEngine e;
    JsObjectHandle proto = e.NewObject(), o = e.NewObject();
    Js_SetObjectProto(&e.runtime, o, proto);
    ASSERT_EQ(e.PutInt(proto, "5", -5), 1);
    ASSERT_EQ(e.PutInt(proto, "65535", -65535), 1);
    for (int32_t i : c.indexes) ASSERT_EQ(e.PutInt(o, std::to_string(i).c_str(), i), 1) << c.label << " " << i;
    for (int32_t i : c.indexes) EXPECT_EQ(e.Get(o, std::to_string(i).c_str()), "i" + std::to_string(i)) << c.label;
    EXPECT_EQ(e.Get(o, "5"), "i-5") << c.label << ": a hole reads the prototype's element";
    EXPECT_EQ(e.Get(o, "18"), "absent") << c.label;
    EXPECT_EQ(e.Get(o, "05"), "absent") << c.label << ": not the name 5";
    // Deleting hides the element (the prototype shows through); a put revives it.
    ASSERT_EQ(Js_DeleteProperty(e.context, o, e.Name("0")), 1);
    EXPECT_EQ(e.Get(o, "0"), "absent") << c.label;
    ASSERT_EQ(e.PutInt(o, "0", 99), 1);
    EXPECT_EQ(e.Get(o, "0"), "i99") << c.label;
    ASSERT_EQ(e.PutInt(o, "5", 55), 1);
    EXPECT_EQ(e.Get(o, "5"), "i55") << c.label;
    EXPECT_EQ(e.Get(proto, "5"), "i-5") << c.label;
    Js_AddObjectRef(&e.runtime, proto, -1);
    Js_AddObjectRef(&e.runtime, o, -1);
  }
}

// Objects up to the list-scan size and beyond, with two elements put before the names: own names,
// deleted and revived names, names and elements only the prototype has, and names nobody has.
TEST_P(HeapTest, NamedPropertiesOfSmallAndLargeObjects) {
  for (int32_t count : {0, 1, 6, 7, 8, JS_LIST_SCAN_MAX - 3, JS_LIST_SCAN_MAX - 2, JS_LIST_SCAN_MAX - 1, 30, 100}) {
    TestEngine e;
    JsObjectHandle proto = e.NewObject(), o = e.NewObject();
    Js_SetObjectProto(&e.runtime, o, proto);
    ASSERT_EQ(e.PutInt(proto, "shared", -1), 1);
    ASSERT_EQ(e.PutInt(proto, "p0", -2), 1);
    ASSERT_EQ(e.PutInt(proto, "3", -3), 1);
    ASSERT_EQ(e.PutInt(o, "0", 100), 1);
    ASSERT_EQ(e.PutInt(o, "1", 101), 1);
    for (int32_t i = 0; i < count; i++) ASSERT_EQ(e.PutInt(o, ("p" + std::to_string(i)).c_str(), i), 1);
    for (int32_t i = 0; i < count; i++) EXPECT_EQ(e.Get(o, ("p" + std::to_string(i)).c_str()), "i" + std::to_string(i));
    EXPECT_EQ(e.Get(o, "0"), "i100") << count;
    EXPECT_EQ(e.Get(o, "1"), "i101") << count;
    EXPECT_EQ(e.Get(o, "2"), "absent") << count;
    EXPECT_EQ(e.Get(o, "3"), "i-3") << count;
    EXPECT_EQ(e.Get(o, "shared"), "i-1") << count;
    EXPECT_EQ(e.Get(o, "nobody"), "absent") << count;
    if (count > 0) {
      ASSERT_EQ(Js_DeleteProperty(e.context, o, e.Name("p0")), 1);
      EXPECT_EQ(e.Get(o, "p0"), "i-2") << count << ": the prototype shows through a deleted name";
      ASSERT_EQ(e.PutInt(o, "p0", 7), 1);
      EXPECT_EQ(e.Get(o, "p0"), "i7") << count;
    }
    Js_AddObjectRef(&e.runtime, proto, -1);
    Js_AddObjectRef(&e.runtime, o, -1);
  }
}

TEST_P(HeapTest, AFreedObjectsElementsAreNotFoundThroughItsReusedHandle) {
  TestEngine e;
  JsObjectHandle first = e.NewObject();
  for (const char* name : {"0", "1", "2"}) ASSERT_EQ(e.PutInt(first, name, 1), 1);
  EXPECT_EQ(e.Get(first, "1"), "i1");
  Js_AddObjectRef(&e.runtime, first, -1);
  Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
  ASSERT_FALSE(e.Alive(first));
  // The next objects take the freed records and, sooner or later, the freed handle.
  std::vector<JsObjectHandle> made;
  for (int32_t i = 0; i < 4; i++) {
    made.push_back(e.NewObject());
    ASSERT_EQ(e.PutInt(made.back(), "2", 20 + i), 1);
    EXPECT_EQ(e.Get(made.back(), "1"), "absent");
    EXPECT_EQ(e.Get(made.back(), "0"), "absent");
  }
  for (int32_t i = 0; i < 4; i++) EXPECT_EQ(e.Get(made[i], "2"), "i" + std::to_string(20 + i));
  for (JsObjectHandle h : made) Js_AddObjectRef(&e.runtime, h, -1);
}

// A freed object leaves a cached hit and a cached miss behind; the object that takes its handle must
// see neither.
TEST_P(HeapTest, CachedHitsAndMissesOfAFreedObjectDoNotReachItsReusedHandle) {
  TestEngine e;
  JsObjectHandle first = e.NewObject();
  ASSERT_EQ(e.PutInt(first, "held", 1), 1);
  EXPECT_EQ(e.Get(first, "held"), "i1");
  EXPECT_EQ(e.Get(first, "later"), "absent");
  Js_AddObjectRef(&e.runtime, first, -1);
  Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
  ASSERT_FALSE(e.Alive(first));
  std::vector<JsObjectHandle> made;
  while (made.size() < 2000 && (made.empty() || made.back() != first)) made.push_back(e.NewObject());
  ASSERT_EQ(made.back(), first) << "the freed handle is taken again";
  EXPECT_EQ(e.Get(first, "held"), "absent");
  ASSERT_EQ(e.PutInt(first, "later", 5), 1);
  EXPECT_EQ(e.Get(first, "later"), "i5");
  for (JsObjectHandle h : made) Js_AddObjectRef(&e.runtime, h, -1);
}

// The entries of a large object found in the chains stay found while the entries of many small objects
// replace the slots of the entry index; a deleted or revived entry reads as stored; once the
// object is freed, the objects that take its records and handle see only their own entries.
TEST_P(HeapTest, ChainFindsOfALargeObjectOutliveSmallObjectsAndItsOwnFreeing) {
  TestEngine e;
  JsRuntime* rt = &e.runtime;
  const int32_t names = 24;
  auto name = [](int32_t i) { return "n" + std::to_string(i); };
  JsObjectHandle large = e.NewObject();
  for (int32_t i = 0; i < names; i++) ASSERT_EQ(e.PutInt(large, name(i).c_str(), i), 1);
  // With the entry index emptied (as other entries would do), a read finds n5 in its chain and the
  // index of chain finds names it from then on.
  memset(rt->heap.entryIndex, 0, sizeof rt->heap.entryIndex);
  EXPECT_EQ(e.Get(large, "n5"), "i5");
  const ArenaHandle n5 = Js_FindPropertyEntry(rt, large, e.Name("n5"));
  ASSERT_NE(n5, 0u);
  EXPECT_EQ(rt->heap.largeEntryIndex[Js_PairHash(large, e.Name("n5")) & (JS_LARGE_INDEX_SLOTS - 1)], n5);
  std::vector<JsObjectHandle> small;
  for (int32_t k = 0; k < 1500; k++) {
    small.push_back(e.NewObject());
    for (const char* n : {"n1", "n5", "x"}) ASSERT_EQ(e.PutInt(small.back(), n, -k), 1);
  }
  ASSERT_EQ(Js_DeleteProperty(e.context, large, e.Name("n7")), 1);
  for (int32_t i = 0; i < names; i++)
    EXPECT_EQ(e.Get(large, name(i).c_str()), i == 7 ? "absent" : "i" + std::to_string(i)) << i;
  ASSERT_EQ(e.PutInt(large, "n7", 70), 1);
  EXPECT_EQ(e.Get(large, "n7"), "i70");
  EXPECT_EQ(e.Get(small[1234], "n5"), "i-1234");
  Js_AddObjectRef(rt, large, -1);
  for (JsObjectHandle h : small) Js_AddObjectRef(rt, h, -1);
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  ASSERT_FALSE(e.Alive(large));
  // New large objects with half the names take the freed records and, sooner or later, the handle.
  std::vector<JsObjectHandle> made;
  while (made.size() < 4000 && (made.empty() || made.back() != large)) {
    made.push_back(e.NewObject());
    for (int32_t i = 0; i < names; i += 2) ASSERT_EQ(e.PutInt(made.back(), name(i).c_str(), 1000 + i), 1);
  }
  ASSERT_EQ(made.back(), large) << "the freed handle is taken again";
  for (int32_t i = 0; i < names; i++)
    EXPECT_EQ(e.Get(large, name(i).c_str()), i % 2 ? "absent" : "i" + std::to_string(1000 + i)) << i;
  for (JsObjectHandle h : made) Js_AddObjectRef(rt, h, -1);
}

// A scope list lies where an element block would: an object with indexes enough for a block that
// is given a scope lets the block go, every index is still found by name (and new ones are added
// without a block), the scope's objects live as long as the object holds the list, and the list
// goes with the object (the engine's end checks that nothing is left behind).
TEST_P(HeapTest, AScopeTakesThePlaceOfTheElementBlockAndGoesWithItsObject) {
  TestEngine e;
  JsRuntime* rt = &e.runtime;
  JsObjectHandle o = e.NewObject();
  for (int32_t k = 0; k < 16; k++) ASSERT_EQ(e.PutInt(o, std::to_string(k).c_str(), 100 + k), 1);
  ASSERT_NE(Js_ObjectRecord(rt, o)->elements, nullptr);
  ASSERT_GT(Js_ElementSlots(Js_ObjectRecord(rt, o)), 0u);
  JsObjectHandle held = e.NewObject();
  ASSERT_EQ(e.PutInt(held, "mark", 7), 1);
  MemHandle scope = Js_NewIdListNode(held, nullptr);
  ASSERT_NE(scope, nullptr);
  Js_AddObjectRef(rt, held, -1);  // the list alone holds it now
  Js_SetObjectScope(rt, o, scope);
  EXPECT_EQ(Js_GetObjectScope(rt, o), scope);
  EXPECT_EQ(Js_ElementSlots(Js_ObjectRecord(rt, o)), 0u);
  ASSERT_EQ(e.PutInt(o, "16", 116), 1);
  ASSERT_EQ(e.PutInt(o, "40", 140), 1);
  const auto expectIndexes = [&](const char* when) {
    for (int32_t k : {0, 7, 15, 16, 40}) EXPECT_EQ(e.Get(o, std::to_string(k).c_str()), "i" + std::to_string(100 + k)) << when;
    EXPECT_EQ(e.Get(o, "17"), "absent") << when;
  };
  expectIndexes("with the scope");
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  ASSERT_TRUE(e.Alive(held)) << "marked through the scope";
  EXPECT_EQ(e.Get(held, "mark"), "i7");
  EXPECT_EQ(Js_GetObjectScope(rt, o), scope);
  expectIndexes("after a collection");
  // Without its scope the object keeps its indexes in its entries alone.
  Js_SetObjectScope(rt, o, nullptr);
  Js_ReleaseIdList(&scope);
  EXPECT_EQ(Js_GetObjectScope(rt, o), nullptr);
  expectIndexes("without the scope");
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  EXPECT_FALSE(e.Alive(held));
  // A scope again, then the object goes in a sweep and its list with it.
  held = e.NewObject();
  Js_SetObjectScope(rt, o, Js_NewIdListNode(held, nullptr));
  Js_AddObjectRef(rt, held, -1);
  Js_AddObjectRef(rt, o, -1);
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  EXPECT_FALSE(e.Alive(o));
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  EXPECT_FALSE(e.Alive(held)) << "the list let go of it";
}

TEST(HeapFailure, ElementPutsSurviveFailedBlockGrowth) {
  // Fail every allocation from the n-th on while element 8 is put (the ninth entry, which makes the
  // object too large for list scans and gives it an element block): the put either succeeds or
  // reports the error, and every element put before stays readable, as does element 8 when its put
  // succeeded.
  for (int32_t n = 1; n <= 6; n++) {
    TestEngine e;
    JsObjectHandle o = e.NewObject();
    for (int32_t i = 0; i < 8; i++) ASSERT_EQ(e.PutInt(o, std::to_string(i).c_str(), i), 1);
    Atom eight = e.Name("8");
    JsValue v;
    Js_SetInt(&v, 8);
    Mem_SetDebugFailAt(n, 1);
    const int32_t put = Js_PutProperty(e.context, o, eight, &v, 0);
    Mem_SetDebugFailAt(0, 0);
    if (!put) e.ClearThrown();
    EXPECT_EQ(e.Get(o, "8"), put ? "i8" : "absent") << n;
    for (int32_t i = 0; i < 8; i++) EXPECT_EQ(e.Get(o, std::to_string(i).c_str()), "i" + std::to_string(i)) << n;
    ASSERT_EQ(e.PutInt(o, "9", 9), 1);
    EXPECT_EQ(e.Get(o, "9"), "i9") << n;
    EXPECT_EQ(e.Get(o, "10"), "absent") << n;
    Js_AddObjectRef(&e.runtime, o, -1);
  }
}

// A call's activation whose variable table cannot be had at first (the allocation fails once) gets
// it after a collection, as its object does, instead of stopping the script.
TEST(HeapFailure, AnActivationGetsItsVariableTableAfterACollection) {
  ScriptEngine e;
  ASSERT_EQ(e.Run("function f(a) { var b = a + 1; return b; } print(f(1));", -1), "2\nok");
  JsContext* c = Js_StartScript(e.env, "", 0, 1, 0, JSC_NO_RETURN, 0);
  ASSERT_NE(c, nullptr);
  JsValue f;
  Js_GetNamedProperty(c, e.global, "f", &f);
  ASSERT_EQ(f.tag, JS_TAG_OBJECT);
  Mem_SetDebugFailAt(1, 0);
  const JsObjectHandle a = Js_NewSlotActivation(c, Js_GetFunctionCode(&e.runtime, f.w2));
  Mem_SetDebugFailAt(0, 0);
  EXPECT_NE(a, 0);
  EXPECT_NE(c->state, JS_STATE_ERROR);
  if (a) Js_AddObjectRef(&e.runtime, a, -1);
  Js_DestroyContext(c);
}

// A call's frame save that cannot get the saved frames' next page at first (the allocation fails
// once) gets it after a collection, where the plain save fails, instead of stopping the script.
TEST(HeapFailure, AFrameSaveGetsItsPageAfterACollection) {
  ScriptEngine e;
  JsContext* c = Js_StartScript(e.env, "", 0, 1, 0, JSC_NO_RETURN, 0);
  ASSERT_NE(c, nullptr);
  const int32_t before = c->frames.count;
  int32_t newPages = 0;
  for (int32_t i = 0; i < 100; i++) {
    const JsSavedFramePlace at = Js_SavedFramePlace(c->frames.count);
    const bool fresh = at.offset == 0 && ((int32_t)at.page >= c->frames.arena.capacity ||
                                          !c->frames.arena.pageTable[at.page]);
    Mem_SetDebugFailAt(1, 0);
    const int32_t plain = fresh ? Js_SaveCurrentFrame(c) : 0;
    Mem_SetDebugFailAt(0, 0);
    if (fresh) {
      EXPECT_EQ(plain, 0) << i;
      newPages++;
    }
    Mem_SetDebugFailAt(1, 0);
    const int32_t saved = Js_SaveCurrentFrameCollecting(c);
    Mem_SetDebugFailAt(0, 0);
    ASSERT_EQ(saved, 1) << i;
  }
  EXPECT_GE(newPages, 3);
  EXPECT_EQ(c->frames.count, before + 100);
  while (c->frames.count > before) Js_RestoreSavedFrame(c);
  Js_DestroyContext(c);
}

TEST(HeapSweep, BudgetStopsAfterOneFreedObjectAndTheNextCollectionFreesTheRest) {
  TestEngine e;
  std::vector<JsObjectHandle> garbage;
  for (int i = 0; i < 5; i++) {
    garbage.push_back(e.NewObject());
    Js_AddObjectRef(&e.runtime, garbage.back(), -1);
  }
  const int32_t before = Js_ObjectCount(&e.runtime);
  e.runtime.heap.sweepBudget = 5;
  e.runtime.flags |= JS_RT_TIMED_SWEEP;
  FakeClock_SetStep(10);  // every tick reading is 10 ms later
  Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
  EXPECT_EQ(Js_ObjectCount(&e.runtime), before - 1);
  EXPECT_FALSE(e.Alive(garbage.back())) << "the newest object goes first";
  e.runtime.flags &= ~JS_RT_TIMED_SWEEP;
  Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
  EXPECT_EQ(Js_ObjectCount(&e.runtime), before - 5);
  // A negative budget means no deadline even with the flag.
  FakeClock_SetStep(0);
}

TEST(HeapFailure, FailedAllocationsLeaveNothingBehind) {
  TestEngine e;
  JsObjectHandle o = e.NewObject();
  Atom name = e.Name("p");
  JsValue v;
  Js_SetInt(&v, 1);
  // Count the allocations of a put that adds an entry, then fail each one in turn.
  Mem_SetDebugFailAt(1000000, 0);
  ASSERT_EQ(Js_PutProperty(e.context, o, name, &v, 0), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Js_DeleteProperty(e.context, o, name), 1);
  for (int32_t n = 1; n <= calls + 1; n++) {
    JsObjectHandle fresh = e.NewObject();
    ASSERT_NE(fresh, 0);
    Mem_SetDebugFailAt(n, 1);
    int32_t put = Js_PutProperty(e.context, fresh, name, &v, 0);
    Mem_SetDebugFailAt(0, 0);
    if (!put) {
      EXPECT_EQ(e.context->state, JS_STATE_ERROR);
      EXPECT_EQ(e.Get(fresh, "p"), "absent");
      e.context->state = 0;
      e.context->flags = 0;
    }
    Js_AddObjectRef(&e.runtime, fresh, -1);
  }
  // With every allocation failing, objects are made until the list needs a page: then 0 and the
  // error state, after one collection and one retry.
  std::vector<JsObjectHandle> made;
  Mem_SetDebugFailAt(1, 1);
  JsObjectHandle last = 1;
  for (int32_t i = 0; i < 200 && last; i++) {
    last = Js_NewObject(e.context, JS_LEVEL_SCRIPT);
    if (last) made.push_back(last);
  }
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(e.context->state, JS_STATE_ERROR);
  for (JsObjectHandle h : made) Js_AddObjectRef(&e.runtime, h, -1);
}

// A mark stack page that cannot be had costs the object allocation nothing: the stack stays as it
// is (no page is asked for again until the next collection) and that collection, with more held
// objects than the stack has slots, keeps every one.
TEST(HeapFailure, AMarkStackPageThatCannotBeHadLeavesTheCollectionWhole) {
  TestEngine e;
  JsRuntime* rt = &e.runtime;
  JsObjectHeap& heap = rt->heap;
  const int32_t perPage = heap.markStack.recordsPerPage;
  heap.collectAtCount = 1 << 21;  // no collection on the count while they are made
  std::vector<JsObjectHandle> held;
  while ((int32_t)held.size() <= 2 * heap.markStack.count) held.push_back(e.NewObject());
  // A freed slot, so that the next object takes no page of the list.
  Js_AddObjectRef(rt, e.NewObject(), -1);
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  heap.collectAtCount = 1 << 21;
  const int32_t slots = heap.markStack.count;
  heap.markStackWanted = slots + perPage;
  Mem_SetDebugFailAt(1, 1);
  const JsObjectHandle made = Js_NewObject(e.context, JS_LEVEL_SCRIPT);
  Mem_SetDebugFailAt(0, 0);
  ASSERT_NE(made, 0);
  EXPECT_EQ(heap.markStack.count, slots);
  EXPECT_EQ(heap.markStackWanted, slots) << "asked for again only after the next collection";
  ASSERT_LT(heap.markStack.count, (int32_t)held.size());
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  for (JsObjectHandle o : held) EXPECT_TRUE(e.Alive(o));
  EXPECT_TRUE(e.Alive(made));
  Js_AddObjectRef(rt, made, -1);
}

// ---- A collection compared with a plain walk of the same records ----

std::vector<JsObjectHandle> g_finalized;
void RecordFinalize(JsRuntime*, JsObjectHandle object) { g_finalized.push_back(object); }
std::set<JsObjectHandle> g_keptAlive;
int32_t KeepListed(JsRuntime*, JsObjectHandle object) { return g_keptAlive.count(object) ? 1 : 0; }

// The objects a collection at level L marks, by the rules read straight off the records: the roots
// in list order, then everything they reach through entries, prototypes and the context's values.
std::set<JsObjectHandle> MarkedByPlainWalk(JsRuntime* rt, int32_t L) {
  std::set<JsObjectHandle> marked;
  std::vector<JsObjectHandle> stack;
  auto reach = [&](JsObjectHandle o) {
    if (o && marked.insert(o).second) stack.push_back(o);
  };
  for (ArenaHandle n = rt->heap.objects.head; n; n = Js_ObjectRecord(rt, n)->olderObject) {
    const JsObject* o = Js_ObjectRecord(rt, n);
    if (o->level > L) {
      marked.insert(n);
      if (o->lowestLinked <= L) stack.push_back(n);
    } else if (o->refCount || (o->hooks->keepAlive && o->hooks->keepAlive(rt, n))) {
      marked.insert(n);
      stack.push_back(n);
    }
  }
  auto reachValue = [&](const JsValue& v) {
    if (v.tag == JS_TAG_GETSET) {
      reach(v.w2);
      reach(v.w3);
    } else if (v.tag == JS_TAG_OBJECT || v.tag == JS_TAG_DELAY_OBJECT) {
      reach(v.w2);
    }
  };
  for (JsContext* c = rt->contexts; c; c = c->next) {
    for (const JsWrapperCacheSlot& w : c->wrappers) reach(w.wrapper);
    if (c->frame.kind == JS_FRAME_NONE || !c->valueBlock) continue;
    const JsValue* values = (const JsValue*)c->valueBlock->block;
    for (intptr_t i = ((const JsValueStackHeader*)values)->firstIndex; i < c->frame.stack.top; i++) reachValue(values[i]);
  }
  while (!stack.empty()) {
    const JsObjectHandle object = stack.back();
    stack.pop_back();
    JsObject* o = Js_ObjectRecord(rt, object);
    JsPropertyList list = Js_PropertyListOf(&rt->heap, o);
    for (ArenaHandle e = list.first; e; e = Js_NextListEntry(&list, e)) {
      const JsPropertyEntry* entry = Js_ResolveEntry(rt, e);
      if (!(entry->attributes & JS_ATTR_DELETED)) reachValue(Js_EntryValue(rt, entry));
    }
    reach(o->proto);
  }
  return marked;
}

// Seeded graphs of every kind of reference the collector follows (object values, getter-setter
// pairs, prototypes, deleted entries, the value stack), of objects of all three levels, some kept by
// holders and, in every other seed, some by a keepAlive hook (the other seeds' heaps have none, so
// that their roots are found page by page, over the holes the first collection leaves): a collection
// at 253 and then at 254 frees exactly the objects a plain walk leaves unmarked, newest first.
TEST(HeapCollection, FreesWhatAPlainWalkLeavesUnmarkedNewestFirst) {
  JsClassHooks recorded = Js_ObjectClass;
  recorded.finalize = RecordFinalize;
  JsClassHooks kept = recorded;
  kept.keepAlive = KeepListed;
  for (uint32_t seed = 1; seed <= 6; seed++) {
    TestEngine e;
    JsRuntime* rt = &e.runtime;
    std::mt19937 random(seed);
    auto pick = [&](int32_t n) { return (int32_t)(random() % (uint32_t)n); };
    std::vector<JsObjectHandle> objects;
    g_keptAlive.clear();
    for (int32_t i = 0; i < 400; i++) {
      const int32_t r = pick(100);
      const int32_t level = r < 80 ? JS_LEVEL_SCRIPT : r < 95 ? JS_LEVEL_LIBRARY : JS_LEVEL_PERMANENT;
      const bool hooked = seed % 2 == 0 && pick(10) == 0;
      objects.push_back(e.NewObject(level, hooked ? &kept : &recorded));
      if (hooked && pick(2)) g_keptAlive.insert(objects.back());
    }
    auto any = [&] { return objects[(size_t)pick((int32_t)objects.size())]; };
    for (size_t i = 0; i < objects.size(); i++) {
      const JsObjectHandle o = objects[i];
      for (int32_t k = pick(5); k > 0; k--) {
        const std::string name = "p" + std::to_string(pick(8));
        const int32_t kind = pick(20);
        if (kind < 12) {
          ASSERT_EQ(e.Put(o, name.c_str(), e.ObjectValue(any())), 1);
        } else if (kind < 15) {
          ASSERT_EQ(Js_DefineGetterSetter(e.context, o, e.Name(("g" + name).c_str()), any(), pick(2) ? any() : 0), 0);
        } else if (kind < 17) {
          ASSERT_EQ(e.Put(o, name.c_str(), e.ObjectValue(any())), 1);
          ASSERT_EQ(Js_DeleteProperty(e.context, o, e.Name(name.c_str())), 1);
        } else {
          ASSERT_EQ(e.PutInt(o, name.c_str(), k), 1);
        }
      }
      if (pick(10) < 3) Js_SetObjectProto(rt, o, any());
    }
    for (int32_t k = 0; k < 3; k++) {
      JsValue v = e.ObjectValue(any());
      ASSERT_GE(Js_PushValues(&e.context->frame.stack, &v, 1), 0);
    }
    for (JsObjectHandle o : objects)
      if (pick(10) != 0) Js_AddObjectRef(rt, o, -1);
    for (int32_t L : {JS_LEVEL_SCRIPT, JS_LEVEL_LIBRARY}) {
      const std::set<JsObjectHandle> marked = MarkedByPlainWalk(rt, L);
      std::vector<JsObjectHandle> expected;
      for (ArenaHandle n = rt->heap.objects.head; n; n = Js_ObjectRecord(rt, n)->olderObject)
        if (!marked.count(n)) expected.push_back(n);
      g_finalized.clear();
      Host_CollectGarbage(rt, L);
      EXPECT_EQ(g_finalized, expected) << "seed " << seed << " level " << L;
      for (JsObjectHandle o : objects) EXPECT_EQ(e.Alive(o), marked.count(o) == 1) << "seed " << seed;
      std::erase_if(objects, [&](JsObjectHandle o) { return !marked.count(o); });
      // Some holders let go before the next round.
      for (JsObjectHandle o : objects)
        if (Js_ObjectRecord(rt, o)->refCount && pick(2)) Js_AddObjectRef(rt, o, -1);
    }
    e.context->frame.stack.top = e.context->frame.stack.base;
    g_keptAlive.clear();
  }
}

// Hubs whose entries hold hundreds of objects fill the mark stack past its first page (the first
// collection finds it full and traces again along the list; the second, after the stack grew, runs
// over several of its pages), and a class whose mark hook marks objects of its own list while every
// block moves at each allocation (the hook allocates): what survives is what the plain walk and the
// hook's list reach.
std::vector<JsObjectHandle> g_hookMarks;
void MarkListed(JsRuntime* rt, JsObjectHandle) {
  MemHandle scratch = Mem_NewHandle(64);  // moves every unlocked block: the mark stack's pages too
  Mem_FreeHandle(scratch);
  for (JsObjectHandle o : g_hookMarks) Js_GcMarkCell(rt, o);
}

TEST(HeapCollection, MarksAcrossMarkStackPagesAndAroundHooksThatMoveBlocks) {
  JsClassHooks hooked = Js_ObjectClass;
  hooked.markReferences = MarkListed;
  for (const bool moving : {false, true}) {
    TestEngine e;
    JsRuntime* rt = &e.runtime;
    std::vector<JsObjectHandle> objects, hubs;
    for (int32_t h = 0; h < 3; h++) hubs.push_back(e.NewObject(JS_LEVEL_SCRIPT, h == 1 ? &hooked : &Js_ObjectClass));
    for (int32_t i = 0; i < 2400; i++) objects.push_back(e.NewObject());
    // Hub 0 holds every even object (1,200 entries), hub 2 every fifth; the hook of hub 1 marks a
    // third of the odd ones, whose entries hold the next (even) object each.
    for (size_t i = 0; i < objects.size(); i++) {
      const std::string name = "e" + std::to_string(i);
      if (i % 2 == 0) {
        ASSERT_EQ(e.Put(hubs[0], name.c_str(), e.ObjectValue(objects[i])), 1);
      }
      if (i % 5 == 0) {
        ASSERT_EQ(e.Put(hubs[2], name.c_str(), e.ObjectValue(objects[i])), 1);
      }
      if (i % 6 == 1 && i + 1 < objects.size()) {
        ASSERT_EQ(e.Put(objects[i], "next", e.ObjectValue(objects[i + 1])), 1);
      }
    }
    g_hookMarks.clear();
    for (size_t i = 1; i < objects.size(); i += 6) g_hookMarks.push_back(objects[i]);
    for (JsObjectHandle o : objects) Js_AddObjectRef(rt, o, -1);
    Js_AddObjectRef(rt, hubs[2], -1);  // unheld: its entries keep nothing
    std::set<JsObjectHandle> reached = MarkedByPlainWalk(rt, JS_LEVEL_SCRIPT);
    reached.insert(g_hookMarks.begin(), g_hookMarks.end());
    for (const int32_t round : {1, 2}) {
      Mem_SetDebugMoveAll(moving ? 1 : 0);
      Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
      Mem_SetDebugMoveAll(0);
      for (JsObjectHandle o : objects)
        EXPECT_EQ(e.Alive(o), reached.count(o) == 1) << "moving " << moving << " round " << round;
      // Allocations give the stack the pages the collection found it needed.
      while (rt->heap.markStack.count < rt->heap.markStackWanted) Js_AddObjectRef(rt, e.NewObject(), -1);
      EXPECT_GT(rt->heap.markStack.count, (int32_t)rt->heap.markStack.recordsPerPage) << "round " << round;
    }
    EXPECT_FALSE(e.Alive(hubs[2]));
    EXPECT_EQ(rt->heap.markViewTo, 0) << "no mark view outside a collection";
    g_hookMarks.clear();
  }
}

// Objects with from none to a few dozen entries each (object values and getter-setter pairs into a
// seeded graph, prototypes), every seventh of a class whose mark hook moves every block and marks
// objects of its own list, marked at once and with the records fetched ahead (as a heap past
// JS_MARK_AHEAD_OBJECTS is): the marks that wait for their records while later ones are found,
// across objects and around the hook, keep exactly what the plain walk and the hook's list reach.
TEST(HeapCollection, WideObjectsAndHooksThatMoveBlocksKeepWhatTheirReferencesReach) {
  JsClassHooks hooked = Js_ObjectClass;
  hooked.markReferences = MarkListed;
  for (uint32_t seed = 1; seed <= 4; seed++) {
    TestEngine e;
    JsRuntime* rt = &e.runtime;
    std::mt19937 random(seed);
    auto pick = [&](int32_t n) { return (int32_t)(random() % (uint32_t)n); };
    std::vector<JsObjectHandle> objects;
    for (int32_t i = 0; i < 600; i++) objects.push_back(e.NewObject(JS_LEVEL_SCRIPT, i % 7 == 3 ? &hooked : &Js_ObjectClass));
    auto any = [&] { return objects[(size_t)pick((int32_t)objects.size())]; };
    for (const JsObjectHandle o : objects) {
      const int32_t entries = pick(4) == 0 ? 8 + pick(30) : pick(4);
      for (int32_t k = 0; k < entries; k++) {
        const std::string name = "p" + std::to_string(k);
        if (pick(6) == 0) {
          ASSERT_EQ(Js_DefineGetterSetter(e.context, o, e.Name(name.c_str()), any(), pick(2) ? any() : 0), 0);
        } else {
          ASSERT_EQ(e.Put(o, name.c_str(), e.ObjectValue(any())), 1);
        }
      }
      if (pick(4) == 0) Js_SetObjectProto(rt, o, any());
    }
    g_hookMarks.clear();
    for (int32_t k = 0; k < 20; k++) g_hookMarks.push_back(any());
    // One held object holds a few of the others; the rest are held by nothing.
    const JsObjectHandle root = e.NewObject();
    for (int32_t k = 0; k < 4; k++) ASSERT_EQ(e.Put(root, ("r" + std::to_string(k)).c_str(), e.ObjectValue(any())), 1);
    for (JsObjectHandle o : objects) Js_AddObjectRef(rt, o, -1);
    std::set<JsObjectHandle> reached = MarkedByPlainWalk(rt, JS_LEVEL_SCRIPT);
    if (std::any_of(objects.begin(), objects.end(), [&](JsObjectHandle o) {
          return reached.count(o) && Js_ObjectRecord(rt, o)->hooks == &hooked;
        })) {
      // What the hook marks reaches further in its turn.
      for (JsObjectHandle o : g_hookMarks) Js_AddObjectRef(rt, o, 1);
      reached = MarkedByPlainWalk(rt, JS_LEVEL_SCRIPT);
      for (JsObjectHandle o : g_hookMarks) Js_AddObjectRef(rt, o, -1);
    }
    for (const bool moving : {true, false}) {
      Js_SetDebugMarkAhead(seed % 2 == 0);
      Mem_SetDebugMoveAll(moving ? 1 : 0);
      Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
      Mem_SetDebugMoveAll(0);
      Js_SetDebugMarkAhead(0);
      std::set<JsObjectHandle> alive;
      for (ArenaHandle n = rt->heap.objects.head; n; n = Js_ObjectRecord(rt, n)->olderObject) alive.insert(n);
      size_t kept = 0;
      for (JsObjectHandle o : objects) {
        EXPECT_EQ(alive.count(o), reached.count(o)) << "seed " << seed << " moving " << moving;
        kept += alive.count(o);
      }
      EXPECT_GT(kept, 20u) << "seed " << seed;
      EXPECT_EQ(rt->heap.objectCount, (int32_t)alive.size());
    }
    g_hookMarks.clear();
  }
}

// A mark hook that makes an object while the collection runs, with a collection asked at every
// allocation: no collection starts inside the running one (which would call the hook again and
// sweep under the outer marking), and the object made, held by the hook, outlives the sweep.
TestEngine* g_makingEngine = nullptr;
std::vector<JsObjectHandle> g_madeWhileMarking;
void MarkMaking(JsRuntime* rt, JsObjectHandle) {
  g_madeWhileMarking.push_back(g_makingEngine->NewObject());
  for (JsObjectHandle o : g_hookMarks) Js_GcMarkCell(rt, o);
}

TEST(HeapCollection, AnObjectMadeWhileMarkingOutlivesTheCollection) {
  JsClassHooks making = Js_ObjectClass;
  making.markReferences = MarkMaking;
  TestEngine e;
  JsRuntime* rt = &e.runtime;
  g_makingEngine = &e;
  g_madeWhileMarking.clear();
  g_hookMarks.clear();
  const JsObjectHandle hub = e.NewObject(JS_LEVEL_SCRIPT, &making);
  std::vector<JsObjectHandle> objects;
  for (int32_t i = 0; i < 40; i++) {
    objects.push_back(e.NewObject());
    Js_AddObjectRef(rt, objects.back(), -1);
    if (i % 2) g_hookMarks.push_back(objects.back());
  }
  Js_SetDebugCollectEveryAlloc(1);
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  Js_SetDebugCollectEveryAlloc(0);
  ASSERT_EQ(g_madeWhileMarking.size(), 1u) << "the hook ran once: no collection inside the collection";
  EXPECT_TRUE(e.Alive(g_madeWhileMarking[0]));
  EXPECT_TRUE(e.Alive(hub));
  for (size_t i = 0; i < objects.size(); i++) EXPECT_EQ(e.Alive(objects[i]), i % 2 == 1) << i;
  // Let go, the object made goes with the next collection (which makes another).
  Js_AddObjectRef(rt, g_madeWhileMarking[0], -1);
  const JsObjectHandle first = g_madeWhileMarking[0];
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  EXPECT_FALSE(e.Alive(first));
  for (size_t i = 1; i < g_madeWhileMarking.size(); i++) Js_AddObjectRef(rt, g_madeWhileMarking[i], -1);
  g_madeWhileMarking.clear();
  g_hookMarks.clear();
  g_makingEngine = nullptr;
}

// The mark stack keeps to what marking needs, not to the object count: a long chain needs a page,
// however many objects it holds, and more held objects than the stack has slots (every one a root)
// lose nothing; the stack grows for the next collection and gives its pages back once marking
// needs them no more.
TEST(HeapCollection, MarkStackKeepsToWhatMarkingNeeds) {
  TestEngine e;
  JsRuntime* rt = &e.runtime;
  JsObjectHeap& heap = rt->heap;
  const int32_t perPage = heap.markStack.recordsPerPage;
  std::vector<JsObjectHandle> chain;
  for (int32_t i = 0; i < 4 * perPage; i++) {
    chain.push_back(e.NewObject());
    if (i) {
      ASSERT_EQ(e.Put(chain[i - 1], "next", e.ObjectValue(chain[i])), 1);
    }
  }
  for (size_t i = 1; i < chain.size(); i++) Js_AddObjectRef(rt, chain[i], -1);
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  for (JsObjectHandle o : chain) ASSERT_TRUE(e.Alive(o));
  // (The collections while the chain was made found every object held.)
  EXPECT_LE(heap.markStackWanted, 2 * perPage) << "a chain needs a page";
  EXPECT_LE(heap.markStack.count, 2 * heap.markStackWanted);

  std::vector<JsObjectHandle> held, unheld;
  for (int32_t i = 0; i < 3 * perPage; i++) held.push_back(e.NewObject());
  for (int32_t i = 0; i < 100; i++) {
    unheld.push_back(e.NewObject());
    Js_AddObjectRef(rt, unheld.back(), -1);
  }
  const int32_t before = heap.markStack.count;
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  for (JsObjectHandle o : held) EXPECT_TRUE(e.Alive(o));
  for (JsObjectHandle o : chain) EXPECT_TRUE(e.Alive(o));
  for (JsObjectHandle o : unheld) EXPECT_FALSE(e.Alive(o));
  EXPECT_GT(heap.markStackWanted, before) << "a full stack grows for the next collection";

  // Once the roots let go, the stack shrinks back within two collections.
  for (JsObjectHandle o : held) Js_AddObjectRef(rt, o, -1);
  for (int32_t round = 0; round < 3; round++) {
    while (heap.markStack.count < heap.markStackWanted) Js_AddObjectRef(rt, e.NewObject(), -1);
    Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  }
  for (JsObjectHandle o : held) EXPECT_FALSE(e.Alive(o));
  for (JsObjectHandle o : chain) EXPECT_TRUE(e.Alive(o));
  EXPECT_LE(heap.markStack.count, 4 * perPage);
}

// A freed object's copies in the property cache go with it, whichever slots its names hash to, and
// another object's copies stay.
TEST(HeapCollection, FreeingAnObjectClearsItsPropertyCacheCopies) {
  TestEngine e;
  JsRuntime* rt = &e.runtime;
  const JsObjectHandle freed = e.NewObject(), other = e.NewObject();
  std::vector<Atom> names;
  for (int32_t i = 0; i < 40; i++) {
    names.push_back(e.Name(("n" + std::to_string(i)).c_str()));
    ASSERT_EQ(e.PutInt(i % 2 ? freed : other, ("n" + std::to_string(i)).c_str(), i), 1);
  }
  ASSERT_EQ(Js_DeleteProperty(e.context, freed, names[1]), 1);
  for (Atom name : names) {
    Js_VisitPropertyEntry(rt, freed, name, nullptr, nullptr);
    Js_VisitPropertyEntry(rt, other, name, nullptr, nullptr);
  }
  auto copiesOf = [&](JsObjectHandle o) {
    int32_t n = 0;
    for (const JsPropertyCacheSlot& slot : rt->heap.propertyCache) n += slot.handle && slot.copy.object == o;
    return n;
  };
  ASSERT_GT(copiesOf(freed), 0);
  const int32_t othersCopies = copiesOf(other);
  ASSERT_GT(othersCopies, 0);
  Js_AddObjectRef(rt, freed, -1);
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  ASSERT_FALSE(e.Alive(freed));
  EXPECT_EQ(copiesOf(freed), 0);
  EXPECT_EQ(copiesOf(other), othersCopies);
  Js_AddObjectRef(rt, other, -1);
}

// Freeing every object (as the runtime's end does) leaves each freed object's records nameless in
// the hash chains until the end: the finalizers of the objects still to go find every entry of an
// older large object through the chains, past the records of those freed before them, and may add
// entries; the heap ends empty (the fixture checks that nothing is left) and serves again.
struct FreeAllProbe {
  JsObjectHandle large = 0;
  std::vector<Atom> names;  // one reference each, the probe's
  int32_t found = 0, missed = 0, added = 0;
};
FreeAllProbe* g_probe = nullptr;
void ProbeFinalize(JsRuntime* rt, JsObjectHandle) {
  FreeAllProbe& p = *g_probe;
  for (Atom name : p.names) {
    // The indexes in front of the chains forget everything: each find walks a chain.
    memset(rt->heap.entryIndex, 0, sizeof rt->heap.entryIndex);
    memset(rt->heap.largeEntryIndex, 0, sizeof rt->heap.largeEntryIndex);
    (Js_FindPropertyEntry(rt, p.large, name) ? p.found : p.missed)++;
  }
  if (p.added < (int32_t)p.names.size()) {
    // A name of the large object's in another spelling: "n" + i + "x".
    std::string late = std::string(Atom_Text(p.names[p.added]), Atom_Length(p.names[p.added])) + "x";
    JsPropertyEntry key = {};
    key.name = Atom_InternCStr(late.c_str());
    Js_SetEntryValue(&key, Js_IntValue(p.added));
    if (key.name && Js_AddPropertyEntry(rt, p.large, &key)) {
      p.added++;
    } else if (key.name) {
      Atom_Release(key.name);
    }
  }
}

TEST(HeapFreeAll, FinalizersFindTheEntriesOfObjectsStillToGoAndTheHeapEndsEmpty) {
  FreeAllProbe probe;
  g_probe = &probe;
  JsClassHooks probing = Js_ObjectClass;
  probing.finalize = ProbeFinalize;
  const int32_t readers = 40;
  {
    TestEngine e;
    JsRuntime* rt = &e.runtime;
    probe.large = e.NewObject();
    for (int32_t i = 0; i < 40; i++) {
      const std::string name = "n" + std::to_string(i);
      probe.names.push_back(Atom_Retain(e.Name(name.c_str())));
      ASSERT_EQ(e.PutInt(probe.large, name.c_str(), i), 1);
    }
    // Newer objects of the same names (and small indexes) between and after the readers, so that
    // the chains hold many records of objects freed before each reader.
    for (int32_t r = 0; r < readers; r++) {
      for (int32_t k = 0; k < 100; k++) {
        const JsObjectHandle filler = e.NewObject();
        // Sixteen entries: past list scans, so that the filler's entries are in the hash set.
        for (int32_t i = 0; i < 16; i++) ASSERT_EQ(e.PutInt(filler, (i % 3 ? "n" + std::to_string((k + i) % 40) : std::to_string(i)).c_str(), i), 1);
      }
      const JsObjectHandle reader = e.NewObject(JS_LEVEL_SCRIPT, &probing);
      ASSERT_EQ(e.PutInt(reader, "n1", r), 1);
    }
    ASSERT_NE(rt->heap.hashLevels[1].buckets, nullptr);
    // As at the runtime's end, with the context gone first; then the heap is used again.
    Js_DestroyContext(e.context);
    e.context = nullptr;
    Js_FreeAllObjects(rt);
    EXPECT_EQ(Js_ObjectCount(rt), 0);
    EXPECT_EQ(rt->heap.propertyPool.recordCount, 0);
    for (const JsLHashLevel& level : rt->heap.hashLevels) EXPECT_EQ(level.entries, 0);
    for (int32_t l = 1; l < JS_PROPERTY_HASH_LEVELS; l++) EXPECT_EQ(rt->heap.hashLevels[l].buckets, nullptr) << l;
    EXPECT_EQ(probe.found, readers * 40);
    EXPECT_EQ(probe.missed, 0);
    EXPECT_EQ(probe.added, readers);
    const JsObjectHandle again = Js_NewObjectRaw(rt, &e.env, JS_LEVEL_SCRIPT);
    ASSERT_NE(again, 0);
    Js_SetObjectClass(rt, again, &Js_ObjectClass);
    for (int32_t i = 0; i < 30; i++) {
      JsPropertyEntry key = {};
      key.name = Atom_Retain(probe.names[i]);
      Js_SetEntryValue(&key, Js_IntValue(i));
      ASSERT_NE(Js_AddPropertyEntry(rt, again, &key), 0u);
    }
    for (int32_t i = 0; i < 40; i++) {
      const ArenaHandle found = Js_FindPropertyEntry(rt, again, probe.names[i]);
      EXPECT_EQ(found != 0, i < 30) << i;
      if (found) {
        EXPECT_EQ(Js_EntryValue(rt, Js_ResolveEntry(rt, found)).w1, i);
      }
    }
    // Before the fixture checks that nothing is left.
    for (Atom name : probe.names) Atom_Release(name);
  }
  g_probe = nullptr;
}

// Every chain of the property hash set holds named records of objects marked as hashed under the
// bucket their pair hashes lead to, the bucket and level counts agree, and together they hold every
// record of the hashed objects' lists; the lists of all objects hold every record of the pool.
void ExpectChainsHoldThePool(JsRuntime* rt) {
  JsObjectHeap& heap = rt->heap;
  int64_t listed = 0, hashedListed = 0;
  for (ArenaHandle n = heap.objects.head; n; n = Js_ObjectRecord(rt, n)->olderObject) {
    const JsObject* o = Js_ObjectRecord(rt, n);
    int64_t records = 0;
    for (ArenaHandle e = o->properties.first; e; records++)
      e = ((const JsPropertyRecord*)Arena_PoolPayload(&heap.propertyPool, e))->next;
    listed += records;
    if (o->flags & JS_OBJ_HASHED) hashedListed += records;
  }
  EXPECT_EQ(listed, heap.propertyPool.recordCount);
  int64_t total = 0;
  for (const JsLHashLevel& level : heap.hashLevels) {
    if (!level.buckets) continue;
    int64_t atLevel = 0;
    for (int32_t b = 0; b < level.count; b++) {
      const JsLHashBucket bucket = ((const JsLHashBucket*)level.buckets->block)[b];
      if (bucket.count == JS_LHASH_SPLIT) continue;
      int32_t n = 0;
      for (ArenaHandle at = (ArenaHandle)bucket.first; at; n++) {
        const JsPropertyRecord* r = (const JsPropertyRecord*)Arena_PoolPayload(&heap.propertyPool, at);
        ASSERT_NE(r, nullptr);
        const Atom name = r->entry.name;  // records keep 4-byte alignment
        ASSERT_NE(name, nullptr) << "a freed object's record left in a chain";
        ASSERT_TRUE(Js_ObjectRecord(rt, r->entry.object)->flags & JS_OBJ_HASHED);
        JsLHashLevel* where;
        int32_t index;
        Js_LHashFindBucket(&heap.propertyHash, Js_PairHash(r->entry.object, r->entry.name), nullptr, &where, &index,
                           nullptr);
        ASSERT_EQ(where->index, level.index);
        ASSERT_EQ(index, b);
        at = (ArenaHandle)r->entry.hashLink;
      }
      ASSERT_EQ(n, bucket.count);
      atLevel += n;
    }
    EXPECT_EQ(atLevel, level.entries) << level.index;
    total += atLevel;
  }
  EXPECT_EQ(total, hashedListed);
  EXPECT_EQ(heap.dyingCount, 0);
}

// A collection that frees most of a large heap takes the entries of the freed objects out of their
// chains, many to a chain, while the hooks of freed objects look entries up and add them: the
// entries of live objects and of freed objects still to go are found, those of objects gone before
// are not (also through a handle that a new object has taken since), and new entries split buckets
// that still hold records of gone objects. Timed sweeps stop part way (after 1, 2 or 2,001 objects)
// and the next collection frees the rest; afterwards every live entry is found and no other.
struct SweepProbe {
  TestEngine* engine = nullptr;
  std::vector<JsObjectHandle> objects;  // in the order made: the sweep goes from the newest
  std::vector<bool> dying;
  std::vector<Atom> names;
  std::map<JsObjectHandle, size_t> indexOf;
  JsObjectHandle sink = 0;
  std::vector<JsObjectHandle> made;  // by the hooks, each with entries "q0".."q3"
  int32_t sinkEntries = 0, checks = 0, wrong = 0;
  std::mt19937 random{20261218};
};
SweepProbe* g_sweep = nullptr;
int32_t SweepValue(size_t object, size_t name) { return (int32_t)(object * 64 + name); }

// What a lookup of a probe object's entry answers: "absent" or its value.
std::string SweepLookUp(JsRuntime* rt, JsObjectHandle object, Atom name) {
  // The indexes in front of the chains forget the pair: the find walks its chain.
  const uint32_t hash = Js_PairHash(object, name);
  rt->heap.entryIndex[hash & (JS_ENTRY_INDEX_SLOTS - 1)] = 0;
  rt->heap.largeEntryIndex[hash & (JS_LARGE_INDEX_SLOTS - 1)] = 0;
  const ArenaHandle found = Js_FindPropertyEntry(rt, object, name);
  return found ? std::to_string(Js_EntryValue(rt, Js_ResolveEntry(rt, found)).w1) : "absent";
}

void SweepFinalize(JsRuntime* rt, JsObjectHandle self) {
  if (!g_sweep) return;  // the fixture's end after a failure
  SweepProbe& p = *g_sweep;
  const size_t me = p.indexOf.at(self);
  for (int32_t c = 0; c < 40; c++) {
    const size_t i = p.random() % p.objects.size(), k = p.random() % p.names.size();
    const bool present = !p.dying[i] || i <= me;
    p.checks++;
    if (SweepLookUp(rt, p.objects[i], p.names[k]) != (present ? std::to_string(SweepValue(i, k)) : "absent"))
      p.wrong++;
  }
  for (int32_t c = 0; c < 60; c++) {
    const std::string name = "s" + std::to_string(p.sinkEntries);
    if (p.engine->PutInt(p.sink, name.c_str(), p.sinkEntries) != 1) p.wrong++;
    p.sinkEntries++;
  }
  if (p.made.size() % 16 == 0) {
    Mem_SetDebugMoveAll(1);
    Mem_FreeHandle(Mem_NewHandle(64));  // moves every unlocked block: the bucket arrays too
    Mem_SetDebugMoveAll(0);
  }
  const JsObjectHandle made = p.engine->NewObject();
  if (!made) {
    p.wrong++;
    return;
  }
  p.made.push_back(made);
  for (int32_t q = 0; q < 4; q++)
    if (p.engine->PutInt(made, ("q" + std::to_string(q)).c_str(), q) != 1) p.wrong++;
}

TEST(HeapSweep, FreedObjectsEntriesLeaveTheirChainsWhileHooksLookUpAndAdd) {
  JsClassHooks probing = Js_ObjectClass;
  probing.finalize = SweepFinalize;
  for (const int32_t budget : {0, 1, 2000, -1}) {
    SweepProbe probe;
    TestEngine e;
    // Gone before the engine, whose end frees what a failure left.
    struct Forget {
      ~Forget() { g_sweep = nullptr; }
    } forget;
    g_sweep = &probe;
    JsRuntime* rt = &e.runtime;
    probe.engine = &e;
    Mem_SetDebugMoveAll(0);  // slow at this size: some hooks move every block instead
    probe.sink = e.NewObject();
    const size_t count = 20000, names = 16;
    for (size_t k = 0; k < names; k++) probe.names.push_back(e.Name(("p" + std::to_string(k)).c_str()));
    for (size_t i = 0; i < count; i++) {
      const bool dying = i % 3 != 0, hooked = dying && i % 97 == 1;
      probe.objects.push_back(e.NewObject(JS_LEVEL_SCRIPT, hooked ? &probing : &Js_ObjectClass));
      ASSERT_NE(probe.objects.back(), 0);
      probe.dying.push_back(dying);
      probe.indexOf[probe.objects.back()] = i;
    }
    // The entries in a shuffled order, so that a freed object's entries lie inside their chains.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (size_t i = 0; i < count; i++)
      for (size_t k = 0; k < names; k++) pairs.emplace_back((uint32_t)i, (uint32_t)k);
    std::shuffle(pairs.begin(), pairs.end(), probe.random);
    for (const auto& [i, k] : pairs) {
      JsPropertyEntry key = {};
      key.name = Atom_Retain(probe.names[k]);
      Js_SetEntryValue(&key, Js_IntValue(SweepValue(i, k)));
      ASSERT_NE(Js_AddPropertyEntry(rt, probe.objects[i], &key), 0u);
    }
    ASSERT_NE(rt->heap.hashLevels[JS_PROPERTY_HASH_LEVELS - 1].buckets, nullptr) << "a deep table";
    for (size_t i = 0; i < count; i++)
      if (probe.dying[i]) Js_AddObjectRef(rt, probe.objects[i], -1);
    std::vector<uint8_t> map(rt->heap.hashLevelMap, rt->heap.hashLevelMap + JS_PROPERTY_HASH_FINEST);
    const int32_t before = Js_ObjectCount(rt);
    if (budget >= 0) {
      rt->heap.sweepBudget = budget;
      rt->flags |= JS_RT_TIMED_SWEEP;
      FakeClock_SetStep(1);
      Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
      FakeClock_SetStep(0);
      rt->flags &= ~JS_RT_TIMED_SWEEP;
      EXPECT_EQ(Js_ObjectCount(rt), before - (budget + 1) + (int32_t)probe.made.size()) << budget;
      ExpectChainsHoldThePool(rt);
    }
    Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
    ExpectChainsHoldThePool(rt);
    EXPECT_GT(probe.checks, 0);
    EXPECT_EQ(probe.wrong, 0) << budget;
    if (budget < 0) {
      bool split = false;
      for (int32_t k = 0; k < JS_PROPERTY_HASH_FINEST; k++) split |= rt->heap.hashLevelMap[k] > map[k];
      EXPECT_TRUE(split) << "the hooks' entries split buckets during the sweep";
    }
    std::set<JsObjectHandle> made(probe.made.begin(), probe.made.end());
    const Atom q0 = e.Name("q0"), q3 = e.Name("q3");
    for (size_t i = 0; i < count; i++) {
      for (size_t k = 0; k < names; k++) {
        const std::string expected = probe.dying[i] ? "absent" : std::to_string(SweepValue(i, k));
        ASSERT_EQ(SweepLookUp(rt, probe.objects[i], probe.names[k]), expected) << budget << " " << i << " " << k;
      }
      if (probe.dying[i] && made.count(probe.objects[i])) {
        EXPECT_EQ(SweepLookUp(rt, probe.objects[i], q3), "3");
      }
    }
    for (int32_t s = 0; s < probe.sinkEntries; s++)
      ASSERT_EQ(SweepLookUp(rt, probe.sink, e.Name(("s" + std::to_string(s)).c_str())), std::to_string(s));
    for (JsObjectHandle o : probe.made) ASSERT_EQ(SweepLookUp(rt, o, q0), "0");
  }
}

// Closures of one code block share its literal objects, held by nothing but marking: each
// collection (one at every allocation here) must keep them, however many closures ask.
// A small object's entries are in its list alone, and the entry that makes it too large for list
// scans puts them all in the hash set. When the set cannot take them (it must grow a level while
// every allocation fails), the put succeeds all the same and the object goes on being searched by
// its list; its next entry puts them in. Every entry is found either way (the indexes in front of
// the chains forgotten), and the chains hold the records of the hashed objects and no other.
TEST(HeapEntries, SmallObjectsEnterTheHashSetWhenTheyOutgrowListScans) {
  TestEngine e;
  JsRuntime* rt = &e.runtime;
  Mem_SetDebugMoveAll(0);  // slow at this size
  const auto names = [](int32_t k) { return "s" + std::to_string(k); };
  const auto found = [&](JsObjectHandle o, int32_t k) {
    const Atom name = e.Name(names(k).c_str());
    const uint32_t hash = Js_PairHash(o, name);
    rt->heap.entryIndex[hash & (JS_ENTRY_INDEX_SLOTS - 1)] = 0;
    rt->heap.largeEntryIndex[hash & (JS_LARGE_INDEX_SLOTS - 1)] = 0;
    const ArenaHandle at = Js_FindPropertyEntry(rt, o, name);
    return at ? (int32_t)Js_EntryValue(rt, Js_ResolveEntry(rt, at)).w1 : -1;
  };
  const auto hashed = [&](JsObjectHandle o) { return (Js_ObjectRecord(rt, o)->flags & JS_OBJ_HASHED) != 0; };
  JsObjectHandle kept = 0;
  int32_t made = 0;
  for (; made < 20000 && !kept; made++) {
    const JsObjectHandle o = e.NewObject();
    ASSERT_NE(o, 0);
    for (int32_t k = 0; k < JS_LIST_SCAN_MAX; k++) ASSERT_EQ(e.PutInt(o, names(k).c_str(), k), 1);
    ASSERT_FALSE(hashed(o));
    ASSERT_EQ(found(o, JS_LIST_SCAN_MAX - 1), JS_LIST_SCAN_MAX - 1);
    const Atom last = e.Name(names(JS_LIST_SCAN_MAX).c_str());
    JsValue v;
    Js_SetInt(&v, JS_LIST_SCAN_MAX);
    Mem_SetDebugFailAt(1, 1);
    const int32_t put = Js_PutProperty(e.context, o, last, &v, 0);
    Mem_SetDebugFailAt(0, 0);
    if (!put) {
      // The pool needed a page: nothing was added.
      e.ClearThrown();
      EXPECT_EQ(found(o, JS_LIST_SCAN_MAX), -1);
      continue;
    }
    if (!hashed(o)) kept = o;
  }
  ASSERT_NE(kept, 0) << "no object met a hash set that had to grow";
  EXPECT_GT(made, 100);
  for (int32_t k = 0; k <= JS_LIST_SCAN_MAX; k++) EXPECT_EQ(found(kept, k), k);
  EXPECT_EQ(found(kept, JS_LIST_SCAN_MAX + 1), -1);
  ExpectChainsHoldThePool(rt);
  ASSERT_EQ(e.PutInt(kept, names(JS_LIST_SCAN_MAX + 1).c_str(), JS_LIST_SCAN_MAX + 1), 1);
  EXPECT_TRUE(hashed(kept));
  for (int32_t k = 0; k <= JS_LIST_SCAN_MAX + 1; k++) EXPECT_EQ(found(kept, k), k);
  ExpectChainsHoldThePool(rt);
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  ExpectChainsHoldThePool(rt);
}

// Functions keep their scope where other objects keep their element block: closures given many
// indexes read them and their own variables back, in slices and with collections at every
// allocation, and the ones let go are swept with their scopes.
TEST(HeapCollection, ClosuresWithManyIndexesKeepTheirScopes) {
  ScriptEngine e;
  const char* script =
      "function mk(k) { function f() { return k; } for (var i = 0; i < 20; i++) f[i] = i * k; return f; }"
      "var fs = [mk(1), mk(2), mk(3)]; mk(4); var out = '';"
      "for (var j = 0; j < 3; j++) out += fs[j]() + ':' + fs[j][19] + ':' + fs[j][5] + ':' + fs[j][20] + ' ';"
      "print(out);";
  for (int32_t budget : {0, 1, -1})
    EXPECT_EQ(e.Run(script, budget), "1:19:5:undefined 2:38:10:undefined 3:57:15:undefined \nok") << budget;
}

TEST(HeapCollection, ClosuresOfOneBlockKeepItsLiteralsThroughEveryCollection) {
  ScriptEngine e;
  const char* script =
      "function outer() { function inner(s) { return /a+b/.test(s) ? 'y' : 'n'; } return inner; }"
      "var fs = []; for (var i = 0; i < 4; i++) fs.push(outer());"
      "var out = ''; for (var k = 0; k < 3; k++) for (var i = 0; i < 4; i++) out += fs[i]('xaab') + fs[i]('b');"
      "print(out);";
  for (int32_t budget : {0, 1, -1}) EXPECT_EQ(e.Run(script, budget), "ynynynynynynynynynynynyn\nok") << budget;
}

}  // namespace

namespace {

// A finalizer that allocates (which moves every unlocked block under Mem_SetDebugMoveAll) and
// records the order of the objects it sees go.
void AllocatingFinalize(JsRuntime* rt, JsObjectHandle object) {
  g_finalized.push_back(object);
  (void)rt;
  MemHandle scratch = Mem_NewHandle(64);
  Mem_FreeHandle(scratch);
}

// Finalizers that change the object list while a sweep walks it: one makes an object (in front of
// the walk, kept by the running collection) and lets go of it, one frees another object by handle
// (the object made just before its own).
TestEngine* g_sweeping = nullptr;
std::vector<JsObjectHandle> g_madeInFinalizers;
std::map<JsObjectHandle, JsObjectHandle> g_freeInFinalizer;
void MakingFinalize(JsRuntime* rt, JsObjectHandle object) {
  AllocatingFinalize(rt, object);
  const JsObjectHandle made = g_sweeping->NewObject();
  ASSERT_NE(made, 0);
  Js_AddObjectRef(rt, made, -1);
  g_madeInFinalizers.push_back(made);
}
void FreeingFinalize(JsRuntime* rt, JsObjectHandle object) {
  AllocatingFinalize(rt, object);
  Js_FreeObject(rt, g_freeInFinalizer.at(object));
}

// The nodes of the object list from the oldest on, checked against the pool: every record in use is
// a node, each met once, and the list's count agrees.
std::vector<JsObjectHandle> ListOfObjects(JsRuntime* rt) {
  std::vector<JsObjectHandle> nodes;
  HandleChain* list = &rt->heap.objects;
  std::set<JsObjectHandle> seen;
  for (ArenaHandle n = list->head; n && nodes.size() <= (size_t)list->count; n = Js_ObjectRecord(rt, n)->olderObject) {
    EXPECT_TRUE(seen.insert(n).second) << "node met twice";
    nodes.push_back(n);
  }
  EXPECT_EQ((int32_t)nodes.size(), list->count);
  EXPECT_EQ(list->recordCount, list->count);
  EXPECT_EQ(Js_ObjectCount(rt), list->count);
  std::reverse(nodes.begin(), nodes.end());
  return nodes;
}

}  // namespace

// Runs of freed objects of every shape among the newest ones (the newest alone, every other one, all
// of them, blocks of kept and freed ones), some with finalizers that allocate while blocks move,
// make objects in front of the walk (also while the node at hand is the head) or free another
// object by handle: the sweep leaves the list whole, keeps exactly the held objects in their order,
// finalizes newest first, and the heap goes on making and collecting objects. An object freed by
// handle is left an empty record of the cleared class until the next collection that does not reach
// it; one the sweep had still ahead goes in the same sweep.
TEST(HeapSweep, FreedRunsLeaveTheListWholeAroundFinalizersThatChangeIt) {
  JsClassHooks finalizing = Js_ObjectClass;
  finalizing.finalize = AllocatingFinalize;
  JsClassHooks making = Js_ObjectClass;
  making.finalize = MakingFinalize;
  JsClassHooks freeing = Js_ObjectClass;
  freeing.finalize = FreeingFinalize;
  struct Case {
    // oldest first: 'k' kept, 'f' freed, 'F' freed through the finalizer, 'M' freed through the
    // finalizer that makes an object, 'X' freed through the one that frees the object before it
    const char* pattern;
  } cases[] = {{"kkkkkkkf"}, {"kfkfkfkfkf"}, {"ffffffffffff"}, {"FFFFFFFF"},    {"kkkfffFfffkkkFF"},
               {"fkkkkkkk"}, {"FkFkFkFk"},   {"kfFFfkkfFfk"},  {"fffffFkkkkk"}, {"kkkkkkkkkkkk"},
               {"kkkM"},     {"MMMM"},       {"kMkMfM"},       {"MkkkX"},       {"kXkXfX"},
               {"fXFXMX"}};
  for (const bool moving : {false, true}) {
    for (const Case& c : cases) {
      TestEngine e;
      g_sweeping = &e;
      JsRuntime* rt = &e.runtime;
      Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
      const std::vector<JsObjectHandle> older = ListOfObjects(rt);
      std::vector<JsObjectHandle> made, husks;
      g_freeInFinalizer.clear();
      for (const char* p = c.pattern; *p; p++) {
        const JsClassHooks* hooks = *p == 'F' ? &finalizing : *p == 'M' ? &making : *p == 'X' ? &freeing : &Js_ObjectClass;
        made.push_back(e.NewObject(JS_LEVEL_SCRIPT, hooks));
        for (const char* name : {"a", "b", "c"}) ASSERT_EQ(e.PutInt(made.back(), name, (int32_t)made.size()), 1);
        if (*p == 'X') g_freeInFinalizer[made.back()] = made[made.size() - 2];
        if (*p != 'k') Js_AddObjectRef(rt, made.back(), -1);
      }
      std::vector<JsObjectHandle> finalizedExpected;
      // An object that an 'X' after it frees is finalized by that free, before the walk meets it.
      for (size_t i = made.size(); i-- > 0;) {
        if (strchr("FMX", c.pattern[i]) && c.pattern[i + 1] != 'X') finalizedExpected.push_back(made[i]);
        if (c.pattern[i] == 'X' && strchr("FMX", c.pattern[i - 1])) finalizedExpected.push_back(made[i - 1]);
      }
      g_finalized.clear();
      g_madeInFinalizers.clear();
      Mem_SetDebugMoveAll(moving ? 1 : 0);
      Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
      Mem_SetDebugMoveAll(0);
      EXPECT_EQ(g_finalized, finalizedExpected) << c.pattern << " moving " << moving;
      // The kept objects freed by handle stay (emptied) until the next collection.
      std::vector<JsObjectHandle> expected = older;
      for (size_t i = 0; i < made.size(); i++) {
        if (c.pattern[i] != 'k') continue;
        expected.push_back(made[i]);
        if (c.pattern[i + 1] == 'X') husks.push_back(made[i]);
      }
      for (JsObjectHandle m : g_madeInFinalizers) expected.push_back(m);
      EXPECT_EQ(ListOfObjects(rt), expected) << c.pattern << " moving " << moving;
      for (size_t i = 0; i < made.size(); i++) {
        if (c.pattern[i] != 'k') continue;
        const bool husk = c.pattern[i + 1] == 'X';
        EXPECT_EQ(e.Get(made[i], "b"), husk ? "absent" : "i" + std::to_string(i + 1)) << c.pattern;
        EXPECT_EQ(Js_ObjectRecord(rt, made[i])->hooks, husk ? &Js_ClearedObjectClass : &Js_ObjectClass) << c.pattern;
      }
      // New objects take the front of the list and the next collection frees them again, with the
      // objects made by finalizers and the emptied ones that nothing holds.
      const JsObjectHandle late = e.NewObject();
      EXPECT_EQ(rt->heap.objects.head, (ArenaHandle)late);
      Js_AddObjectRef(rt, late, -1);
      for (JsObjectHandle h : husks) Js_AddObjectRef(rt, h, -1);  // the test's own holds
      Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
      std::erase_if(expected, [&](JsObjectHandle o) {
        return std::count(husks.begin(), husks.end(), o) ||
               std::count(g_madeInFinalizers.begin(), g_madeInFinalizers.end(), o);
      });
      EXPECT_EQ(ListOfObjects(rt), expected) << c.pattern << " moving " << moving;
      g_finalized.clear();
      g_sweeping = nullptr;
    }
  }
}

// The interpreter's cursor pins the page of the object it stands on: a collection that keeps the
// object puts the cursor back on it; emptying the object by handle leaves it (the node stays); the
// collection that frees the node closes the cursor, and the page then goes with its last object.
TEST(HeapSweep, TheObjectCursorFollowsItsObjectAcrossCollections) {
  TestEngine e;
  JsRuntime* rt = &e.runtime;
  std::vector<JsObjectHandle> made;
  for (int32_t i = 0; i < 4 * rt->heap.objects.slotsPerPage; i++) made.push_back(e.NewObject());
  const JsObjectHandle target = made[made.size() / 2];
  const int32_t index = Arena_PageIndex((ArenaHandle)target);
  // Every object on the target's page is one of these.
  for (ArenaHandle n = rt->heap.objects.head; n; n = Js_ObjectRecord(rt, n)->olderObject)
    if (Arena_PageIndex(n) == index) {
      ASSERT_TRUE(std::count(made.begin(), made.end(), (JsObjectHandle)n));
    }
  Js_OpenObjectCursor(rt, (ArenaHandle)target);
  ASSERT_EQ(rt->heap.cursorOpen, 1);
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  EXPECT_EQ(rt->heap.cursorOpen, 1);
  EXPECT_EQ(rt->heap.cursorNode, (ArenaHandle)target);
  Js_FreeObject(rt, target);
  EXPECT_EQ(rt->heap.cursorOpen, 1);
  EXPECT_TRUE(e.Alive(target));
  for (JsObjectHandle o : made) Js_AddObjectRef(rt, o, -1);
  Host_CollectGarbage(rt, JS_LEVEL_SCRIPT);
  EXPECT_EQ(rt->heap.cursorOpen, 0);
  EXPECT_FALSE(e.Alive(target));
  EXPECT_EQ(rt->heap.objects.pageTable[index], nullptr) << "the unpinned page went with its objects";
}

// A script of many functions side by side, and nested ones, each with a literal held by nothing but
// marking: every collection reaches the literals of all of them, through each block's list of
// nested blocks.
TEST(HeapCollection, LiteralsOfManySiblingFunctionsSurviveEveryCollection) {
  ScriptEngine e;
  std::string script = "var out = '';";
  for (int32_t i = 0; i < 24; i++) {
    const std::string n = std::to_string(i);
    script += "function f" + n + "(s) { function g(t) { return /b" + n + "$/.test(t) ? 'G' : 'g'; }" +
              " return (/a" + n + "$/.test(s) ? 'y' : 'n') + g(s + 'b" + n + "'); }";
  }
  script += "for (var k = 0; k < 2; k++) {";
  for (int32_t i = 0; i < 24; i++) script += " out += f" + std::to_string(i) + "('xa" + std::to_string(i) + "');";
  script += " out += '|'; } print(out);";
  std::string once;
  for (int32_t i = 0; i < 24; i++) once += "yG";
  for (int32_t budget : {0, 1, -1}) EXPECT_EQ(e.Run(script.c_str(), budget), once + "|" + once + "|\nok") << budget;
}
