// The opcode table: numbering, names, and the rows the loader and slot resolution rely on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "script/js_opcode.h"
#include "script/js_value.h"

namespace {

std::set<int32_t> RowsWith(uint16_t flag) {
  std::set<int32_t> rows;
  for (intptr_t op = 0; op <= JSOP_LAST; op++)
    if (Js_OpcodeInfo(op)->flags & flag) rows.insert((int32_t)op);
  return rows;
}

TEST(OpcodeTable, RowsAreNumberedAndNamed) {
  for (intptr_t op = 0; op <= JSOP_LAST; op++) {
    const JsOpcodeInfo* info = Js_OpcodeInfo(op);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->number, op);
    EXPECT_EQ(std::string(info->mnemonic).rfind("JSOP_", 0), 0u) << op;
    EXPECT_STREQ(Js_OpcodeName(op, nullptr), info->debugName);
  }
  EXPECT_EQ(Js_OpcodeInfo(131), nullptr);
  EXPECT_EQ(Js_OpcodeInfo(-1), nullptr);
  int32_t n = -1;
  EXPECT_STREQ(Js_OpcodeName(131, &n), "");
  EXPECT_EQ(n, 0);
  struct Named {
    intptr_t op;
    const char* mnemonic;
    const char* debugName;
  } named[] = {{0, "JSOP_NAN", "NaN"},       {16, "JSOP_ID", "<id>"},        {81, "JSOP_ASSIGN", "="},
               {101, "JSOP_ADD", "+<2>"},   {108, "JSOP_CALL", "[call]"},   {123, "JSOP_JMP", "JMP"},
               {130, "JSOP_END", "end of code"}};
  for (const Named& x : named) {
    EXPECT_STREQ(Js_OpcodeInfo(x.op)->mnemonic, x.mnemonic);
    EXPECT_STREQ(Js_OpcodeInfo(x.op)->debugName, x.debugName);
  }
}

TEST(OpcodeTable, OperandAndPropertyColumns) {
  EXPECT_EQ(RowsWith(JS_OPF_JUMP), (std::set<int32_t>{22, 43, 56, 74, 90, 98, 123, 124, 125, 129}));
  EXPECT_EQ(RowsWith(JS_OPF_REF_ATOM), (std::set<int32_t>{12, 16, 17, 23, 46}));
  EXPECT_EQ(RowsWith(JS_OPF_REF_STRING), (std::set<int32_t>{9}));
  EXPECT_EQ(RowsWith(JS_OPF_REF_OBJECT), (std::set<int32_t>{11}));
  EXPECT_EQ(RowsWith(JS_OPF_INCREMENT), (std::set<int32_t>{63, 67, 102, 104}));
  // The operators that fuse with a following conditional jump: not binary "+".
  EXPECT_EQ(RowsWith(JS_OPF_NUMERIC_BINARY),
            (std::set<int32_t>{51, 52, 53, 55, 60, 65, 70, 76, 78, 80, 82, 83, 84, 85, 86, 88, 93, 96, 103}));
  // Tags that are not literals, tokens and parser symbols are not executable.
  for (intptr_t op : {10, 13, 14, 15, 18, 19, 20, 21, 24, 48, 58, 71, 106, 113, 122})
    EXPECT_EQ(Js_IsExecutableOpcode(op), 0) << op;
  for (intptr_t op : {0, 9, 11, 16, 22, 43, 81, 101, 114, 123, 129, 130}) EXPECT_EQ(Js_IsExecutableOpcode(op), 1) << op;
  EXPECT_EQ(Js_IsExecutableOpcode(131), 0);
  const JsOpcodeInfo* id = Js_OpcodeInfo(JSOP_ID);
  EXPECT_EQ(id->operands[0], JS_OPND_FLAGS);
  EXPECT_EQ(id->operands[1], JS_OPND_ATOM);
  EXPECT_EQ(id->operands[2], JS_OPND_SLOT);
  EXPECT_EQ(Js_OpcodeInfo(JSOP_TRY)->operands[1], JS_OPND_TARGET);
  EXPECT_EQ(Js_OpcodeInfo(JSOP_JMP)->operands[1], JS_OPND_BLOCKS);
  EXPECT_EQ(sizeof(JsInstruction), (size_t)16);
}

}  // namespace
