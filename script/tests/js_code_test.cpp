// Code blocks: compaction, function source text, slot resolution with hints, the precompiled loader
// against blocks built by hand, its refusals with their offsets, and a bounded mutation fuzz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "script/js_opcode.h"
#include "script/js_string.h"
#include "script/tests/engine_support.h"
#include "script/tests/precompiled_writer.h"

namespace {

class CodeTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { Js_SetDebugCollectEveryAlloc(GetParam()); }
  void TearDown() override { Js_SetDebugCollectEveryAlloc(0); }
};
INSTANTIATE_TEST_SUITE_P(CollectEveryAlloc, CodeTest, ::testing::Values(0, 1));

MemHandle NewBlock(TestEngine& e, int32_t kind, uint32_t flags, const char* source = "") {
  return Jsc_NewCodeBlock(&e.runtime.codeWords, Js_NewString(source, (int32_t)strlen(source)), kind, flags);
}

// Compacted code of count int instructions (instruction i pushes i): paged once it is long enough.
MemHandle NewPagedCode(TestEngine& e, int32_t count) {
  MemHandle b = NewBlock(e, 0, 0);
  for (int32_t i = 0; i < count; i++) {
    JsInstruction ins = {JSOP_INT, i, 0, 0};
    EXPECT_GT(Jsc_Emit(b, &ins), 0);
  }
  Jsc_CompactCode(b);
  return b;
}

// Appends a word to one of a block's lists with the block pinned (the list grows inside it).
void AddWord(MemHandle block, JscWordList JsCodeBlock::*list, intptr_t word) {
  JsCodeBlock* r = (JsCodeBlock*)Mem_Lock(block);
  ASSERT_EQ(Jsc_AddListWord(&(r->*list), word), 1);
  Mem_Unlock(block);
}

void Emit(MemHandle block, intptr_t op, intptr_t w1 = 0, intptr_t w2 = 0, intptr_t w3 = 0) {
  JsInstruction ins = {op, w1, w2, w3};
  ASSERT_GT(Jsc_Emit(block, &ins), 0);
}

// Loads data, expecting success; the block or 0.
MemHandle Load(TestEngine& e, const std::string& data, int32_t* result = nullptr) {
  MemHandle block = 0;
  int32_t r = Jsc_LoadPrecompiled(e.context, (const uint8_t*)data.data(), (int32_t)data.size(), 0, 0, &block);
  if (result) *result = r;
  return block;
}

// Longer code stays paged, its last page's block cut to the instructions it holds; finished code
// of either form takes no more instructions.
TEST_P(CodeTest, BlocksOfFewerThan128InstructionsBecomeOneArray) {
  TestEngine e;
  const int32_t perPage = (int32_t)(4096 / sizeof(JsInstruction)), size = (int32_t)sizeof(JsInstruction);
  struct Case {
    int32_t count;
    uint32_t flags;
    int32_t lastPageBytes;  // paged code: the least block size of its last page
  } cases[] = {{0, JSC_FINISHED | JSC_CONTIGUOUS, 0},
               {127, JSC_FINISHED | JSC_CONTIGUOUS, 0},
               {128, JSC_FINISHED, 128 * size},
               {perPage, JSC_FINISHED, 4096},
               {perPage + 1, JSC_FINISHED, size},
               {2 * perPage, JSC_FINISHED, 4096},
               {perPage + 44, JSC_FINISHED, 44 * size}};
  for (const Case& c : cases) {
    MemHandle b = NewBlock(e, 0, 0);
    for (int32_t i = 0; i < c.count; i++) Emit(b, JSOP_INT, i);
    Jsc_CompactCode(b);
    JsCodeBlock* r = (JsCodeBlock*)b->block;
    EXPECT_EQ(r->flags & 3, c.flags) << c.count;
    if (c.lastPageBytes > 0) {
      ASSERT_EQ(r->code.arena.pagesInUse, (c.count + perPage - 1) / perPage) << c.count;
      const int32_t last = (c.count - 1) / perPage, bytes = Mem_GetHandleSize(r->code.arena.pageTable[last]);
      EXPECT_GE(bytes, c.lastPageBytes) << c.count;
      // Cut to the slot class that holds its instructions, not a whole page.
      if (c.lastPageBytes < 4096) {
        EXPECT_LT(bytes, c.lastPageBytes + c.lastPageBytes / 2 + 64) << c.count;
      }
      for (int32_t p = 0; p < last; p++) EXPECT_EQ(Mem_GetHandleSize(r->code.arena.pageTable[p]), 4096);
    }
    const JsInstruction more = {JSOP_INT, 1, 0, 0};
    EXPECT_EQ(Jsc_Emit(b, &more), -1) << c.count;
    EXPECT_EQ(Jsc_InstructionCount(b), c.count);
    JsCodeCursor cursor = {};
    EXPECT_EQ(Jsc_CodeIterBegin(b, 0, &cursor), c.count);
    EXPECT_EQ(cursor.base != nullptr, c.count < 128);
    Jsc_CodeIterEnd(b, &cursor);
    for (int32_t i = 0; i < c.count; i += 37) {
      JsInstruction ins;
      ASSERT_EQ(Jsc_GetInstruction(b, i, &ins), 1);
      EXPECT_EQ(ins.w1, i);
    }
    if (c.count > 0) {
      JsInstruction ins;
      ASSERT_EQ(Jsc_GetInstruction(b, c.count - 1, &ins), 1);
      EXPECT_EQ(ins.w1, c.count - 1);
      EXPECT_EQ(Jsc_GetInstruction(b, c.count, &ins), 0);
    }
    Jsc_AddCodeRef(b, -1);
  }
}

// A cursor on paged code reads the page it stands on in place and keeps the page it stood on
// before pinned too: coming back to that one swaps the windows, a third page lets the older go.
// Every unpinned block moves at each allocation meanwhile; the windows' pages stay put.
TEST_P(CodeTest, CursorWindowsFollowThePagesOfPagedCode) {
  TestEngine e;
  const int32_t perPage = (int32_t)(4096 / sizeof(JsInstruction)), count = 2 * perPage + 44;
  MemHandle b = NewPagedCode(e, count);
  ASSERT_EQ(((JsCodeBlock*)b->block)->flags & JSC_CONTIGUOUS, 0u);
  Mem_SetDebugMoveAll(1);
  JsCodeCursor cursor = {};
  ASSERT_EQ(Jsc_CodeIterBegin(b, 5, &cursor), count);
  struct Step {
    int32_t index;
    bool found;
    int32_t otherFirst;  // the first instruction of the other window after the step, or -1 for none
  } steps[] = {{5, true, -1},          {perPage - 1, true, -1}, {perPage, true, 0},
               {3, true, perPage},     {perPage + 1, true, 0},  {2 * perPage, true, perPage},
               {count - 1, true, perPage}, {0, true, 2 * perPage}, {count, false, 2 * perPage},
               {-1, false, 2 * perPage}};
  for (const Step& s : steps) {
    ASSERT_EQ(Jsc_CodeCursorSeek(&cursor, s.index), s.found) << s.index;
    MemHandle moved = Mem_NewHandle(64);  // moves every unpinned block
    Mem_DisposeHandle(moved);
    if (s.found) {
      const int32_t first = s.index / perPage * perPage;
      EXPECT_EQ(cursor.window.first, first);
      EXPECT_EQ(cursor.window.span, (uint32_t)std::min(perPage, count - first));
      for (uint32_t k = 0; k < cursor.window.span; k += 17) EXPECT_EQ(cursor.window.at[k].w1, first + (int32_t)k);
      EXPECT_EQ(cursor.window.at[s.index - first].w1, s.index);
    }
    if (s.otherFirst < 0) {
      EXPECT_EQ(cursor.other.span, 0u) << s.index;
    } else {
      EXPECT_EQ(cursor.other.first, s.otherFirst) << s.index;
      EXPECT_EQ(cursor.other.at[0].w1, s.otherFirst);
    }
  }
  Jsc_CodeIterEnd(b, &cursor);
  EXPECT_EQ(cursor.window.span, 0u);
  EXPECT_EQ(cursor.other.span, 0u);
  Mem_SetDebugMoveAll(0);
  // Unpinned now, the pages move with the next allocations and the block frees cleanly.
  MemHandle moved = Mem_NewHandle(64);
  Mem_DisposeHandle(moved);
  JsInstruction ins;
  ASSERT_EQ(Jsc_GetInstruction(b, count - 1, &ins), 1);
  EXPECT_EQ(ins.w1, count - 1);
  Jsc_AddCodeRef(b, -1);
}

// A frame's pin of paged code (every call and return into a long function makes one) leaves the
// cursor as the code iterator's begin at the frame's instruction leaves it: the window on that
// instruction's page, no other window, none at all past the end. Its unpin, after a seek has pinned
// a second page, lets both pages go: they move with the next allocation.
TEST_P(CodeTest, FramePinOfPagedCodeIsTheIteratorsBegin) {
  TestEngine e;
  const int32_t perPage = (int32_t)(4096 / sizeof(JsInstruction)), count = 2 * perPage + 44;
  MemHandle b = NewPagedCode(e, count);
  ASSERT_EQ(((JsCodeBlock*)b->block)->flags & JSC_CONTIGUOUS, 0u);
  JsContext* c = e.context;
  ASSERT_EQ(c->codeCursor.block, nullptr);
  const JsFrame saved = c->frame;
  c->frame.code = b;
  for (int32_t ip : {-1, 0, 7, perPage - 1, perPage, perPage + 1, 2 * perPage, count - 1, count, count + 40}) {
    c->frame.ip = ip;
    Js_PinFrameCode(c);
    JsCodeCursor expected = {};
    ASSERT_EQ(Jsc_CodeIterBegin(b, ip < 0 ? 0 : ip, &expected), count);
    const JsCodeCursor& k = c->codeCursor;
    EXPECT_EQ(k.block, b) << ip;
    EXPECT_EQ(k.count, count) << ip;
    EXPECT_EQ(k.base, nullptr) << ip;
    EXPECT_EQ(k.window.at, expected.window.at) << ip;
    EXPECT_EQ(k.window.first, expected.window.first) << ip;
    EXPECT_EQ(k.window.span, expected.window.span) << ip;
    EXPECT_EQ(k.window.page, expected.window.page) << ip;
    EXPECT_EQ(k.other.span, 0u) << ip;
    EXPECT_EQ(k.other.page, nullptr) << ip;
    EXPECT_EQ(c->pinnedFunction, c->frame.function) << ip;
    Jsc_CodeIterEnd(b, &expected);
    // A second page pinned as the run loop's seek pins it, then both let go.
    const bool inside = ip >= 0 && ip < count;
    if (inside) {
      EXPECT_EQ(k.window.at[ip - k.window.first].w1, ip);
      ASSERT_TRUE(Jsc_CodeCursorSeek(&c->codeCursor, ip < perPage ? count - 1 : 0));
    }
    MemHandle pages[2] = {k.window.page, k.other.page};
    Js_UnpinFrameCode(c);
    EXPECT_EQ(c->codeCursor.block, nullptr);
    EXPECT_EQ(c->codeCursor.window.page, nullptr);
    EXPECT_EQ(c->pinnedFunction, 0);
    if (!inside) continue;
    void* before[2] = {pages[0]->block, pages[1]->block};
    Mem_SetDebugMoveAll(1);
    Mem_DisposeHandle(Mem_NewHandle(64));
    Mem_SetDebugMoveAll(0);
    EXPECT_NE(pages[0]->block, before[0]) << ip;
    EXPECT_NE(pages[1]->block, before[1]) << ip;
  }
  c->frame = saved;
  Jsc_AddCodeRef(b, -1);
}

TEST_P(CodeTest, FunctionSourceTextAndTheHiddenBody) {
  TestEngine e;
  struct Case {
    const char* name;
    uint32_t flags;
    const char* expected;
  } cases[] = {{"f", 0, "function f(a,b) {return a+b;}"},
               {"f", JSC_SOURCE_HIDDEN, "function f(a,b) {}"},
               {nullptr, 0, "function anonymous(a,b) {return a+b;}"}};
  for (const Case& c : cases) {
    const char* text = "xx{return a+b;}yy";
    MemHandle b = NewBlock(e, JSC_KIND_FUNCTION, c.flags, text);
    Atom name = c.name ? Atom_InternCStr(c.name) : nullptr;
    ((JsCodeBlock*)b->block)->name = name;
    AddWord(b, &JsCodeBlock::parameters, (intptr_t)Atom_InternCStr("a"));
    AddWord(b, &JsCodeBlock::parameters, (intptr_t)Atom_InternCStr("b"));
    ((JsCodeBlock*)b->block)->sourceStart = 3;
    ((JsCodeBlock*)b->block)->sourceLength = 11;
    EXPECT_EQ(Jsc_SlotCount(b), 2 + 0 + 0 + 1);
    JsString s = Jsc_FunctionSource(b);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string((const char*)Js_GetStringChars(s), (size_t)Js_GetStringLength(s)), c.expected);
    Js_AddStringRef(s, -1);
    EXPECT_EQ(Mem_PeekWord1(b), (intptr_t)((JsCodeBlock*)b->block)->name);
    Jsc_AddCodeRef(b, -1);
  }
}

TEST_P(CodeTest, SlotResolutionSetsLocalSlotsAndHints) {
  TestEngine e;
  for (uint32_t flags : {0u, (uint32_t)JSC_HAS_WITH, (uint32_t)JSC_HAS_CATCH}) {
    MemHandle b = NewBlock(e, JSC_KIND_FUNCTION, 0);
    ((JsCodeBlock*)b->block)->flags |= flags;
    Atom a = e.Name("a"), i = e.Name("i"), g = e.Name("global");
    AddWord(b, &JsCodeBlock::parameters, (intptr_t)Atom_Retain(a));
    AddWord(b, &JsCodeBlock::variables, (intptr_t)Atom_Retain(i));
    // a < 1 jumping on false; i++ then a jump; a global name alone.
    Emit(b, JSOP_ID, 0, (intptr_t)Atom_Retain(a), -1);
    Emit(b, JSOP_INT, 1);
    Emit(b, JSOP_LT);
    Emit(b, JSOP_JF, 7, 0);
    Emit(b, JSOP_LEFTID, 0, (intptr_t)Atom_Retain(i), -1);
    Emit(b, JSOP_POST_INC, 1);
    Emit(b, JSOP_JMP, 0, 0);
    Emit(b, JSOP_ID, 0, (intptr_t)Atom_Retain(g), -1);
    ASSERT_EQ(Jsc_ResolveSlots(b, &e.runtime), 1);
    const bool slots = flags == 0;
    // The offsets a call's variable table gives the names in declaration order.
    MemHandle table = Js_VarTableNew(Jsc_SlotCount(b));
    const intptr_t offsetA = Js_VarTableAdd(table, a);
    Js_VarTableAdd(table, e.runtime.atoms.arguments);
    const intptr_t offsetI = Js_VarTableAdd(table, i);
    Js_VarTableFree(table);
    struct Expect {
      int32_t index;
      intptr_t w1;
      intptr_t w3;
    } expected[] = {{0, (slots ? 4 : 0) | 16, slots ? offsetA : -1},
                    {2, 64, 0},
                    {4, (slots ? 4 : 0) | 32, slots ? offsetI : -1},
                    {5, 1 | 128, 0},
                    {7, 0, -1}};
    for (const Expect& x : expected) {
      JsInstruction ins;
      ASSERT_EQ(Jsc_GetInstruction(b, x.index, &ins), 1);
      EXPECT_EQ(ins.w1, x.w1) << flags << " at " << x.index;
      if (ins.tag == JSOP_ID || ins.tag == JSOP_LEFTID) {
        EXPECT_EQ(ins.w3, x.w3) << flags << " at " << x.index;
      }
    }
    Jsc_AddCodeRef(b, -1);
  }
}

// Markers in a hint test's list of instructions: a read of the local i, a read of the free name
// global, a place of i (an increment or decrement after it).
constexpr intptr_t kIdLocal = -1, kIdGlobal = -2, kLeftLocal = -3;

bool IsIncrementTag(intptr_t op) {
  return op == JSOP_POST_INC || op == JSOP_PRE_INC || op == JSOP_POST_DEC || op == JSOP_PRE_DEC;
}

// Emits a hint test's instructions after the ones it made first: the markers as above, a string
// constant, any other opcode with w1 1 where the instruction reads it (an int constant's value, an
// increment's and an assignment's plain flag).
void EmitHintOps(MemHandle b, const std::vector<intptr_t>& ops, Atom i, Atom g) {
  for (intptr_t op : ops) {
    if (op == kIdLocal) Emit(b, JSOP_ID, 0, (intptr_t)Atom_Retain(i), -1);
    else if (op == kIdGlobal) Emit(b, JSOP_ID, 0, (intptr_t)Atom_Retain(g), -1);
    else if (op == kLeftLocal) Emit(b, JSOP_LEFTID, 1, (intptr_t)Atom_Retain(i), -1);
    else if (op == JSOP_STRING) Emit(b, op, 0, (intptr_t)Js_NewString("text", 4));
    else Emit(b, op, (op == JSOP_INT || IsIncrementTag(op) || op == JSOP_ASSIGN || op == JSOP_ADD_ASSIGN) ? 1 : 0);
  }
}

// A function of the parameter a and the variable i that reads a first, then runs ops, its slots
// resolved (0 when resolution fails): the element hints' fixture.
MemHandle ElementHintBlock(TestEngine& e, const std::vector<intptr_t>& ops) {
  MemHandle b = NewBlock(e, JSC_KIND_FUNCTION, 0);
  Atom a = e.Name("a"), i = e.Name("i"), g = e.Name("global");
  AddWord(b, &JsCodeBlock::parameters, (intptr_t)Atom_Retain(a));
  AddWord(b, &JsCodeBlock::variables, (intptr_t)Atom_Retain(i));
  Emit(b, JSOP_ID, 0, (intptr_t)Atom_Retain(a), -1);
  EmitHintOps(b, ops, i, g);
  return Jsc_ResolveSlots(b, &e.runtime) == 1 ? b : nullptr;
}

// The element hint goes on a local base's read only where a local index's read or a local's fused
// increment, then an element read or place, follow it, and its form bits say which of them follow
// (the operand bit: a read that + follows).
TEST_P(CodeTest, SlotResolutionHintsLocalElements) {
  struct Case {
    const char* what;
    std::vector<intptr_t> ops;  // after the base's ID: ID_LOCAL, ID_GLOBAL, LEFTID_LOCAL, or an opcode
    bool hinted;
    intptr_t form;  // the JSC_HINT_ELEMENT_* bits of a hinted base
  };
  const intptr_t idLocal = kIdLocal, idGlobal = kIdGlobal, leftLocal = kLeftLocal;
  const intptr_t inc = JSC_HINT_ELEMENT_INCREMENT, dec = JSC_HINT_ELEMENT_DECREMENT, pre = JSC_HINT_ELEMENT_PREFIX,
                 place = JSC_HINT_ELEMENT_PLACE, operand = JSC_HINT_ELEMENT_OPERAND;
  const Case cases[] = {
      {"a[i]", {idLocal, JSOP_DOT}, true, 0},
      {"a[i] place", {idLocal, JSOP_DOT_REF}, true, place},
      {"a[i++]", {leftLocal, JSOP_POST_INC, JSOP_DOT}, true, inc},
      {"a[++i]", {leftLocal, JSOP_PRE_INC, JSOP_DOT}, true, inc | pre},
      {"a[i--] place", {leftLocal, JSOP_POST_DEC, JSOP_DOT_REF}, true, inc | dec | place},
      {"a[--i] place", {leftLocal, JSOP_PRE_DEC, JSOP_DOT_REF}, true, inc | dec | pre | place},
      {"a[global]", {idGlobal, JSOP_DOT}, false, 0},
      {"a[1]", {JSOP_INT, JSOP_DOT}, false, 0},
      {"a + i", {idLocal, JSOP_ADD}, false, 0},
      {"a[i + 1]", {idLocal, JSOP_INT, JSOP_ADD, JSOP_DOT}, false, 0},
      {"a[i++ + 1] place", {leftLocal, JSOP_POST_INC, JSOP_INT, JSOP_ADD, JSOP_DOT_REF}, false, 0},
      {"a[i] +", {idLocal, JSOP_DOT, JSOP_ADD}, true, operand},
      {"a[++i] +", {leftLocal, JSOP_PRE_INC, JSOP_DOT, JSOP_ADD}, true, inc | pre | operand},
      {"a[i] -", {idLocal, JSOP_DOT, JSOP_SUB}, true, 0},
      {"a[i] place, +", {idLocal, JSOP_DOT_REF, JSOP_ADD}, true, place},
      {"a[i], i +", {idLocal, JSOP_DOT, idLocal, JSOP_ADD}, true, 0},
  };
  for (const Case& k : cases) {
    TestEngine e;
    MemHandle b = ElementHintBlock(e, k.ops);
    ASSERT_TRUE(b) << k.what;
    JsInstruction base, index;
    ASSERT_EQ(Jsc_GetInstruction(b, 0, &base), 1);
    ASSERT_EQ(Jsc_GetInstruction(b, 1, &index), 1);
    EXPECT_EQ((base.w1 & JSC_HINT_FUSED_ELEMENT) != 0, k.hinted) << k.what;
    EXPECT_EQ(base.w1 & (inc | dec | pre | place | operand), k.form) << k.what;
    EXPECT_EQ(index.w1 & (JSC_HINT_FUSED_ELEMENT | inc | dec | pre | place | operand), 0) << k.what;
    // The fused increment keeps its own hint, which the element's fused form relies on.
    if (k.ops[0] == leftLocal) {
      EXPECT_NE(index.w1 & JSC_HINT_FUSED_INCREMENT, 0) << k.what;
    }
    Jsc_AddCodeRef(b, -1);
  }
}

// The sum element hint goes on a local base's read only where two locals' reads, ADD, then an element
// read or place follow it; it leaves the operands' reads and the sum unhinted, and the place bit
// says a place follows.
TEST_P(CodeTest, SlotResolutionHintsSumElements) {
  struct Case {
    const char* what;
    std::vector<intptr_t> ops;  // after the base's ID: ID_LOCAL, ID_GLOBAL, LEFTID_LOCAL, or an opcode
    bool hinted;
    intptr_t form;  // the JSC_HINT_ELEMENT_PLACE and JSC_HINT_ELEMENT_OPERAND bits of a hinted base
  };
  const intptr_t idLocal = kIdLocal, idGlobal = kIdGlobal, leftLocal = kLeftLocal;
  const Case cases[] = {
      {"a[i + i]", {idLocal, idLocal, JSOP_ADD, JSOP_DOT}, true, 0},
      {"a[i + i] +", {idLocal, idLocal, JSOP_ADD, JSOP_DOT, JSOP_ADD}, true, JSC_HINT_ELEMENT_OPERAND},
      {"a[i + i] place, +", {idLocal, idLocal, JSOP_ADD, JSOP_DOT_REF, JSOP_ADD}, true, JSC_HINT_ELEMENT_PLACE},
      {"a[i + i] place", {idLocal, idLocal, JSOP_ADD, JSOP_DOT_REF}, true, JSC_HINT_ELEMENT_PLACE},
      {"a[i + global]", {idLocal, idGlobal, JSOP_ADD, JSOP_DOT}, false, 0},
      {"a[global + i]", {idGlobal, idLocal, JSOP_ADD, JSOP_DOT}, false, 0},
      {"a[i + 1]", {idLocal, JSOP_INT, JSOP_ADD, JSOP_DOT}, false, 0},
      {"a[i - i]", {idLocal, idLocal, JSOP_SUB, JSOP_DOT}, false, 0},
      {"a[i * i]", {idLocal, idLocal, JSOP_MUL, JSOP_DOT}, false, 0},
      {"a[i + i++]", {idLocal, leftLocal, JSOP_POST_INC, JSOP_ADD, JSOP_DOT}, false, 0},
      {"a + i + i", {idLocal, JSOP_ADD, idLocal, JSOP_ADD}, false, 0},
      {"a, i + i", {idLocal, idLocal, JSOP_ADD}, false, 0},
  };
  for (const Case& k : cases) {
    TestEngine e;
    MemHandle b = ElementHintBlock(e, k.ops);
    ASSERT_TRUE(b) << k.what;
    JsInstruction base;
    ASSERT_EQ(Jsc_GetInstruction(b, 0, &base), 1);
    EXPECT_EQ((base.w1 & JSC_HINT_SUM_ELEMENT) != 0, k.hinted) << k.what;
    EXPECT_EQ(base.w1 & JSC_HINT_FUSED_ELEMENT, 0) << k.what;
    if (k.hinted) {
      EXPECT_EQ(base.w1 & (JSC_HINT_ELEMENT_PLACE | JSC_HINT_ELEMENT_OPERAND), k.form) << k.what;
    }
    for (int32_t n = 1; n <= (int32_t)k.ops.size(); n++) {
      JsInstruction ins;
      ASSERT_EQ(Jsc_GetInstruction(b, n, &ins), 1);
      EXPECT_EQ(ins.w1 & (JSC_HINT_SUM_ELEMENT | JSC_HINT_FUSED_ELEMENT | JSC_HINT_ELEMENT_PLACE | JSC_HINT_ELEMENT_OPERAND), 0)
          << k.what << " at " << n;
    }
    Jsc_AddCodeRef(b, -1);
  }
}

// The computed element hint goes on a local base's read where an index expression of names' reads,
// int constants, ADD, SUB and MUL (within the length and depth the hint bounds) then an element read
// or place follow it, and only where the other fused element forms do not apply; it leaves the
// index's instructions without it.
TEST_P(CodeTest, SlotResolutionHintsComputedElements) {
  struct Case {
    const char* what;
    std::vector<intptr_t> ops;  // after the base's ID: ID_LOCAL, ID_GLOBAL, or an opcode
    bool hinted;
  };
  const intptr_t idLocal = kIdLocal, idGlobal = kIdGlobal;
  const intptr_t I = JSOP_INT, A = JSOP_ADD, S = JSOP_SUB, M = JSOP_MUL;
  const Case cases[] = {
      {"a[i + global]", {idLocal, idGlobal, A, JSOP_DOT}, true},
      {"a[i + global] place", {idLocal, idGlobal, A, JSOP_DOT_REF}, true},
      {"a[global]", {idGlobal, JSOP_DOT}, true},
      {"a[i * global]", {idLocal, idGlobal, M, JSOP_DOT}, true},
      {"a[1 + i * global]", {I, idLocal, idGlobal, M, A, JSOP_DOT}, true},
      {"a[i - 1]", {idLocal, I, S, JSOP_DOT}, true},
      {"a[i + (global + 1) * global]", {idLocal, idGlobal, I, A, idGlobal, M, A, JSOP_DOT_REF}, true},
      {"a[9 instructions]", {idLocal, idLocal, A, idLocal, idLocal, S, M, I, A, JSOP_DOT}, true},
      {"a[11 instructions]", {idLocal, idLocal, A, idLocal, idLocal, S, M, I, A, I, S, JSOP_DOT}, false},
      {"a[depth 4]", {idLocal, idLocal, idLocal, idLocal, M, M, M, JSOP_DOT}, true},
      {"a[depth 5]", {idLocal, idLocal, idLocal, idLocal, idLocal, M, M, M, M, JSOP_DOT}, false},
      {"a[i] (the local form)", {idLocal, JSOP_DOT}, false},
      {"a[i + i] (the sum form)", {idLocal, idLocal, A, JSOP_DOT}, false},
      {"a[i / global]", {idLocal, idGlobal, JSOP_DIV, JSOP_DOT}, false},
      {"a[i & global]", {idLocal, idGlobal, JSOP_BITAND, JSOP_DOT}, false},
      {"a, global[global]", {idGlobal, idGlobal, JSOP_DOT}, false},
      {"a + i + global", {idLocal, A, idGlobal, A}, false},
      {"a[i + global] + 1 without the element", {idLocal, idGlobal, A, I, A}, false},
      {"a, i + global", {idLocal, idGlobal, A}, false},
  };
  for (const Case& k : cases) {
    TestEngine e;
    MemHandle b = ElementHintBlock(e, k.ops);
    ASSERT_TRUE(b) << k.what;
    JsInstruction base;
    ASSERT_EQ(Jsc_GetInstruction(b, 0, &base), 1);
    EXPECT_EQ((base.w1 & JSC_HINT_COMPUTED_ELEMENT) != 0, k.hinted) << k.what;
    for (int32_t n = 1; n <= (int32_t)k.ops.size(); n++) {
      JsInstruction ins;
      ASSERT_EQ(Jsc_GetInstruction(b, n, &ins), 1);
      EXPECT_EQ(ins.w1 & JSC_HINT_COMPUTED_ELEMENT, 0) << k.what << " at " << n;
    }
    Jsc_AddCodeRef(b, -1);
  }
}

// The pure assignment hint goes on a local's place only where the instructions up to the assignment
// after it are reads of names, constants without references and numeric operators, at most
// JSC_PURE_ASSIGN_LENGTH of them, and never on a local's fused increment or a name without a slot;
// the long run's hint with it where there are at least JSC_PURE_ASSIGN_LONG of them.
TEST_P(CodeTest, SlotResolutionHintsPureAssignments) {
  struct Case {
    const char* what;
    bool localTarget;
    std::vector<intptr_t> ops;  // after the place: ID_LOCAL, ID_GLOBAL, LEFTID_LOCAL, or an opcode
    bool hinted;
    bool longRun;
  };
  const intptr_t idLocal = kIdLocal, idGlobal = kIdGlobal, leftLocal = kLeftLocal;
  // A run of n reads and operators (n odd), then the assignment.
  auto Run = [&](int32_t n) {
    std::vector<intptr_t> ops = {idGlobal};
    for (int32_t k = 1; k < n; k += 2) {
      ops.push_back(idLocal);
      ops.push_back(k == 1 ? JSOP_MUL : JSOP_ADD);
    }
    ops.push_back(JSOP_ASSIGN);
    return ops;
  };
  std::vector<intptr_t> longest = Run(JSC_PURE_ASSIGN_LENGTH - 1);
  longest.insert(longest.begin(), JSOP_INT);
  std::vector<intptr_t> tooLong = longest;
  tooLong.insert(tooLong.end() - 1, {idLocal, JSOP_ADD});
  const Case cases[] = {
      {"x = 1", true, {JSOP_INT, JSOP_ASSIGN}, true, false},
      {"x = 0.5, true, null, undefined", true, {JSOP_DOUBLE, JSOP_BOOLEAN, JSOP_NULL, JSOP_UNDEFINED, JSOP_ASSIGN},
       true, false},
      {"x = i + 1", true, {idLocal, JSOP_INT, JSOP_ADD, JSOP_ASSIGN}, true, false},
      {"x = global * i < 2", true, {idGlobal, idLocal, JSOP_MUL, JSOP_INT, JSOP_LT, JSOP_ASSIGN}, true, false},
      {"a run just short of long", true, Run(JSC_PURE_ASSIGN_LONG - 2), true, false},
      {"a long run", true, Run(JSC_PURE_ASSIGN_LONG), true, true},
      {"the longest run", true, longest, true, true},
      {"a run too long", true, tooLong, false, false},
      {"x = 'text'", true, {JSOP_STRING, JSOP_ASSIGN}, false, false},
      {"x = a[i]", true, {idLocal, idLocal, JSOP_DOT, JSOP_ASSIGN}, false, false},
      {"x = -i", true, {idLocal, JSOP_NEG, JSOP_ASSIGN}, false, false},
      {"x = i++", true, {leftLocal, JSOP_POST_INC, JSOP_ASSIGN}, false, false},
      {"x += 1", true, {JSOP_INT, JSOP_ADD_ASSIGN}, false, false},
      {"x = i, no assignment yet", true, {idLocal, JSOP_JMP}, false, false},
      {"global = 1", false, {JSOP_INT, JSOP_ASSIGN}, false, false},
  };
  for (const Case& k : cases) {
    TestEngine e;
    MemHandle b = NewBlock(e, JSC_KIND_FUNCTION, 0);
    Atom x = e.Name("x"), i = e.Name("i"), g = e.Name("global");
    AddWord(b, &JsCodeBlock::variables, (intptr_t)Atom_Retain(x));
    AddWord(b, &JsCodeBlock::variables, (intptr_t)Atom_Retain(i));
    Emit(b, JSOP_LEFTID, 0, (intptr_t)Atom_Retain(k.localTarget ? x : g), -1);
    EmitHintOps(b, k.ops, i, g);
    ASSERT_EQ(Jsc_ResolveSlots(b, &e.runtime), 1);
    JsInstruction place;
    ASSERT_EQ(Jsc_GetInstruction(b, 0, &place), 1);
    EXPECT_EQ((place.w1 & JSC_HINT_PURE_ASSIGN) != 0, k.hinted) << k.what;
    EXPECT_EQ((place.w1 & JSC_HINT_PURE_LONG) != 0, k.longRun) << k.what;
    Jsc_AddCodeRef(b, -1);
  }
}

// Compares a loaded block with the expected instructions, recursively through the function lists.
void ExpectSameCode(MemHandle loaded, MemHandle built) {
  const JsCodeBlock* l = (const JsCodeBlock*)loaded->block;
  const JsCodeBlock* b = (const JsCodeBlock*)built->block;
  EXPECT_EQ(l->flags, b->flags);
  EXPECT_EQ(l->kind, b->kind);
  EXPECT_EQ(l->name, b->name);
  ASSERT_EQ(l->count, b->count);
  for (int32_t i = 0; i < l->count; i++) {
    JsInstruction x, y;
    Jsc_GetInstruction(loaded, i, &x);
    Jsc_GetInstruction(built, i, &y);
    EXPECT_EQ(x.tag, y.tag) << i;
    if (x.tag != JSOP_FUNCTION && x.tag != JSOP_STRING) {
      EXPECT_EQ(x.w1, y.w1) << i;
    }
    EXPECT_EQ(x.w3, y.w3) << i;
    if (x.tag == JSOP_STRING) {
      EXPECT_EQ(Js_StringEquals((JsString)x.w2, (JsString)y.w2), 1) << i;
    } else if (x.tag != JSOP_FUNCTION) {
      EXPECT_EQ(x.w2, y.w2) << i;
    }
  }
  ASSERT_EQ(l->functions.count, b->functions.count);
  ASSERT_EQ(l->parameters.count, b->parameters.count);
  for (int32_t i = 0; i < l->parameters.count; i++)
    EXPECT_EQ(Jsc_ListWordAt(&l->parameters, i), Jsc_ListWordAt(&b->parameters, i));
  for (int32_t i = 0; i < l->functions.count; i++)
    ExpectSameCode((MemHandle)Jsc_ListWordAt(&l->functions, i), (MemHandle)Jsc_ListWordAt(&b->functions, i));
}

// The block the sample program describes, built by hand with the same finishing passes.
MemHandle BuildSampleFunction(TestEngine& e) {
  Atom f = e.Name("f"), a = e.Name("a"), b = e.Name("b"), c = e.Name("c"), x = e.Name("x"), ex = e.Name("e");
  MemHandle fn = NewBlock(e, 2, 0);
  ((JsCodeBlock*)fn->block)->flags = JSC_LOADED_PRECOMPILED;
  ((JsCodeBlock*)fn->block)->name = Atom_Retain(f);
  AddWord(fn, &JsCodeBlock::parameters, (intptr_t)Atom_Retain(a));
  AddWord(fn, &JsCodeBlock::parameters, (intptr_t)Atom_Retain(b));
  AddWord(fn, &JsCodeBlock::variables, (intptr_t)Atom_Retain(c));
  Emit(fn, JSOP_LEFTID, 1, (intptr_t)Atom_Retain(c), -1);
  Emit(fn, JSOP_ID, 0, (intptr_t)Atom_Retain(a), -1);
  Emit(fn, JSOP_INT, 1);
  Emit(fn, JSOP_LT, 0);
  Emit(fn, JSOP_JF, 6, 0);
  Emit(fn, JSOP_ASSIGN, 1);
  Emit(fn, JSOP_LEFTID, 1, (intptr_t)Atom_Retain(x), -1);
  Emit(fn, JSOP_POST_INC, 1);
  Emit(fn, JSOP_JMP, 1, 0);
  Emit(fn, JSOP_TRY, -1, 11);
  Emit(fn, JSOP_CATCH, 0, (intptr_t)Atom_Retain(ex));
  Emit(fn, JSOP_END);
  EXPECT_EQ(Jsc_ResolveSlots(fn, &e.runtime), 1);
  Jsc_CompactCode(fn);
  return fn;
}

MemHandle BuildSample(TestEngine& e) {
  Atom x = e.Name("x"), f = e.Name("f");
  MemHandle script = NewBlock(e, 0, 0);
  ((JsCodeBlock*)script->block)->flags = 0x80 | JSC_LOADED_PRECOMPILED;
  AddWord(script, &JsCodeBlock::variables, (intptr_t)Atom_Retain(x));
  MemHandle nested = BuildSampleFunction(e), declared = BuildSampleFunction(e);
  Emit(script, JSOP_VAR, 0, (intptr_t)Atom_Retain(x));
  Emit(script, JSOP_STRING, 0, (intptr_t)Js_NewString("text", 4));
  Emit(script, JSOP_BOOLEAN, 1);
  Emit(script, JSOP_NEW, 0, 0, 0);
  Emit(script, JSOP_CALL, 2, 0, 1);
  Emit(script, JSOP_DOTID, 0x100, (intptr_t)Atom_Retain(f), -1);
  Emit(script, JSOP_CASE, 7);
  Emit(script, JSOP_AND, 8);
  Emit(script, JSOP_OR, 0);
  Emit(script, JSOP_FUNCTION, 0, (intptr_t)nested);
  Emit(script, 200);
  Emit(script, JSOP_END);
  AddWord(script, &JsCodeBlock::functions, (intptr_t)nested);
  AddWord(script, &JsCodeBlock::functions, (intptr_t)declared);
  EXPECT_EQ(Jsc_ResolveSlots(script, &e.runtime), 1);
  Jsc_CompactCode(script);
  return script;
}

TEST_P(CodeTest, WrittenDataLoadsIntoTheSameCodeAsBlocksBuiltByHand) {
  TestEngine e;
  PrecompiledWriter w;
  const std::string data = SampleProgram(w);
  int32_t r = 0;
  MemHandle loaded = Load(e, data, &r);
  ASSERT_EQ(r, 0);
  ASSERT_NE(loaded, nullptr);
  MemHandle built = BuildSample(e);
  ExpectSameCode(loaded, built);
  // The nested function's source text has an empty body.
  JsString text = Jsc_FunctionSource((MemHandle)Jsc_ListWordAt(&((JsCodeBlock*)loaded->block)->functions, 0));
  EXPECT_EQ(std::string((const char*)Js_GetStringChars(text), (size_t)Js_GetStringLength(text)), "function f(a,b) {}");
  Js_AddStringRef(text, -1);
  Jsc_AddCodeRef(loaded, -1);
  Jsc_AddCodeRef(built, -1);
  // Trailing bytes are ignored.
  MemHandle again = Load(e, data + "tail", &r);
  EXPECT_EQ(r, 0);
  Jsc_AddCodeRef(again, -1);
}

// Data that the loader refuses: the expected offset in "lineNumber".
struct BadCase {
  const char* what;
  std::string data;
  int32_t offset;
};

std::vector<BadCase> BadCases() {
  PrecompiledWriter w;
  w.atoms = {"a"};
  const int32_t header = 4 + 4 + 4 + (4 + 1) + 4;  // magic, zero, count, one atom, end marker
  const int32_t code = header + 2 + 1 + 1 + 4 + 4 + 4 + 4;  // "00", flags, kind, name, 2 lists, N
  auto with = [&](std::vector<WriterInstruction> ins) {
    WriterBlock b;
    b.code = std::move(ins);
    return w.Encode(b);
  };
  std::vector<BadCase> cases;
  cases.push_back({"short", "001", 0});
  cases.push_back({"magic", "0011xxxxxxxxxxxx", 4});
  std::string noZero = with({Ins(JSOP_END)});
  noZero[4] = 1;
  cases.push_back({"atom table start", noZero, 4});
  std::string noEnd = with({Ins(JSOP_END)});
  noEnd[header - 4] = 0;
  cases.push_back({"atom table end", noEnd, header - 4});
  cases.push_back({"atom index out of range", with({Ins(JSOP_ID, {1, 0})}), code + 1});
  cases.push_back({"double literal", with({Ins(JSOP_DOUBLE, {0, 0})}), code});
  cases.push_back({"object literal", with({Ins(JSOP_OBJECT)}), code});
  cases.push_back({"jump past the block", with({Ins(JSOP_JMP, {1, 0})}), code});
  cases.push_back({"negative jump", with({Ins(JSOP_JT, {-1, 0}), Ins(JSOP_END)}), code});
  cases.push_back({"finally target -1", with({Ins(JSOP_TRY, {-1, -1}), Ins(JSOP_END)}), code});
  cases.push_back({"case target", with({Ins(JSOP_CASE, {5}), Ins(JSOP_END)}), code});
  cases.push_back({"question target", with({Ins(JSOP_QUESTION, {2}), Ins(JSOP_END)}), code});
  cases.push_back({"getprop target", with({Ins(JSOP_GETPROP, {9, 0})}), code});
  std::string hugeCount = with({Ins(JSOP_END)});
  PrecompiledWriter::Int(hugeCount, 0);
  hugeCount.replace(code - 4, 4, std::string("\xff\xff\xff\x0f", 4));
  cases.push_back({"instruction count beyond the data", hugeCount, code - 4});
  std::string hugeAtoms = "0010";
  PrecompiledWriter::Int(hugeAtoms, 0);
  PrecompiledWriter::Int(hugeAtoms, 0x10000000);
  cases.push_back({"atom count beyond the data", hugeAtoms, 8});
  std::string longString = with({StringIns("abc"), Ins(JSOP_END)});
  longString.replace(code + 1, 4, std::string("\x00\x00\x01\x00", 4));
  cases.push_back({"string length beyond the data", longString, code + 1});
  cases.push_back({"truncated block", w.Encode(WriterBlock{}).substr(0, header + 6), header});
  // Nesting deeper than 256 blocks.
  WriterBlock deep;
  for (int i = 0; i < 300; i++) {
    WriterBlock outer;
    outer.code = {FunctionIns(deep)};
    deep = outer;
  }
  std::string deepData = w.Encode(deep);
  cases.push_back({"nesting", deepData, -2});
  return cases;
}

TEST_P(CodeTest, BadDataIsRefusedAsBadBinaryWithItsOffset) {
  TestEngine e;
  for (const BadCase& c : BadCases()) {
    int32_t r = 0;
    MemHandle b = Load(e, c.data, &r);
    EXPECT_EQ(r, -8) << c.what;
    EXPECT_EQ(b, nullptr) << c.what;
    int32_t line = -1;
    EXPECT_EQ(e.ThrownMessage(&line), "bad binary") << c.what;
    if (c.offset >= 0) {
      EXPECT_EQ(line, c.offset) << c.what;
    } else {
      EXPECT_GT(line, 0) << c.what;
    }
    e.ClearThrown();
  }
}

TEST_P(CodeTest, HintBitsInTheDataAreClearedSoOnlyResolutionSetsThem) {
  TestEngine e;
  PrecompiledWriter w;
  w.atoms = {"a"};
  WriterBlock b;
  b.code = {Ins(JSOP_ID, {0, 0xFF}), Ins(JSOP_LT, {0xFF}), Ins(JSOP_PRE_INC, {0xFF}), Ins(JSOP_INT, {0xFF}),
            Ins(JSOP_END)};
  b.flags = JSC_FINISHED | JSC_CONTIGUOUS | JSC_PLAIN_ACTIVATIONS | JSC_HAS_WITH;
  MemHandle loaded = Load(e, w.Encode(b));
  ASSERT_NE(loaded, nullptr);
  const intptr_t expected[] = {0x3 | 0x8, 0x3, 0x3, 0xFF, 0};  // the identifier before "<" gains 8
  for (int32_t i = 0; i < 5; i++) {
    JsInstruction ins;
    Jsc_GetInstruction(loaded, i, &ins);
    EXPECT_EQ(ins.w1, expected[i]) << i;
  }
  EXPECT_EQ(((JsCodeBlock*)loaded->block)->flags,
            (uint32_t)(JSC_HAS_WITH | JSC_LOADED_PRECOMPILED | JSC_FINISHED | JSC_CONTIGUOUS));
  Jsc_AddCodeRef(loaded, -1);
}

TEST(CodeLoadFailure, EveryAllocationFailingInTurnGivesOutOfMemoryAndLeavesNothing) {
  TestEngine e;
  PrecompiledWriter w;
  const std::string data = SampleProgram(w);
  Mem_SetDebugFailAt(1000000, 0);
  MemHandle b = Load(e, data);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  ASSERT_NE(b, nullptr);
  Jsc_AddCodeRef(b, -1);
  for (int32_t n = 1; n <= calls; n++) {
    int32_t r = 0;
    Mem_SetDebugFailAt(n, 0);
    MemHandle m = Load(e, data, &r);
    Mem_SetDebugFailAt(0, 0);
    if (m) Jsc_AddCodeRef(m, -1);
    EXPECT_TRUE(r == 0 || r == -6) << n << ": " << r;
    if (r == -6) {
      EXPECT_EQ(e.context->state, JS_STATE_ERROR);
    }
    e.ClearThrown();
  }
}

TEST(CodeFuzz, MutatedDataLoadsOrIsRefusedAsBadBinary) {
  TestEngine e;
  Js_SetDebugCollectEveryAlloc(1);
  PrecompiledWriter w;
  const std::string base = SampleProgram(w);
  std::mt19937 random(12345);
  int32_t loaded = 0, refused = 0;
  for (int32_t round = 0; round < 1500; round++) {
    std::string data = base;
    const int32_t mutations = 1 + (int32_t)(random() % 4);
    for (int32_t m = 0; m < mutations && !data.empty(); m++) {
      const size_t at = random() % data.size();
      switch (random() % 5) {
        case 0: data[at] = (char)(data[at] ^ (1 << (random() % 8))); break;
        case 1: data.resize(at); break;
        case 2: data.insert(at, 1, (char)random()); break;
        case 3: data.erase(at, 1); break;
        default: {
          // An altered count or index: a 32-bit word replaced by a boundary value.
          static const uint32_t words[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 300, 12};
          const uint32_t v = words[random() % 7];
          for (int i = 0; i < 4 && at + i < data.size(); i++) data[at + i] = (char)(v >> (8 * i));
        }
      }
    }
    // The loader reads its own heap copy, so reading past the data shows under the sanitizer.
    uint8_t* copy = (uint8_t*)malloc(data.size() ? data.size() : 1);
    memcpy(copy, data.data(), data.size());
    MemHandle block = 0;
    const int32_t r = Jsc_LoadPrecompiled(e.context, copy, (int32_t)data.size(), 0, 0, &block);
    free(copy);
    if (r == 0) {
      ASSERT_NE(block, nullptr);
      Jsc_AddCodeRef(block, -1);
      loaded++;
    } else {
      ASSERT_EQ(r, -8) << round;
      ASSERT_EQ(e.ThrownMessage(), "bad binary") << round;
      refused++;
    }
    e.ClearThrown();
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

TEST(CodeStart, PrecompiledScriptsStartThroughTheRuntime) {
  TestEngine e;
  PrecompiledWriter w;
  const std::string data = SampleProgram(w);
  JsContext* ctx = Js_StartScript(&e.env, data.data(), (int32_t)data.size(), 1, 0, JSC_LOADED_PRECOMPILED, 0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->frame.kind, JS_FRAME_CALL);
  Js_DestroyContext(ctx);
  EXPECT_EQ(Js_StartScript(&e.env, "0011", 4, 1, 0, JSC_LOADED_PRECOMPILED, 0), nullptr);
}

// Writes the fuzz seeds: run with --gtest_also_run_disabled_tests and TOBREL_SEED_DIR set.
TEST(CodeSeeds, DISABLED_WriteFuzzSeeds) {
  const char* dir = getenv("TOBREL_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  PrecompiledWriter w;
  std::vector<std::pair<std::string, std::string>> seeds = {{"sample", SampleProgram(w)}};
  PrecompiledWriter small;
  WriterBlock empty;
  empty.code = {Ins(JSOP_END)};
  seeds.push_back({"empty", small.Encode(empty)});
  small.atoms = {"x"};
  WriterBlock loop;
  loop.kind = 2;
  loop.variables = {0};
  loop.code = {Ins(JSOP_LEFTID, {0, 1}), Ins(JSOP_POST_INC, {1}), Ins(JSOP_JMP, {0, 0}), Ins(JSOP_END)};
  seeds.push_back({"loop", small.Encode(loop)});
  for (const auto& s : seeds) {
    std::string path = std::string(dir) + "/" + s.first + ".bin";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(s.second.data(), 1, s.second.size(), f);
    fclose(f);
  }
}

}  // namespace
