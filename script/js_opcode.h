// The instruction set: the opcode numbers, and one data table giving each opcode's mnemonic, debug
// name, operand kinds and properties. Value tags, lexer tokens and parser symbols share the numbering.
#pragma once

#include <cstdint>

enum : intptr_t {
  JSOP_NAN = 0,
  JSOP_INFINITY = 1,
  JSOP_NEG_INFINITY = 2,
  JSOP_DOUBLE = 3,
  JSOP_INT = 4,
  JSOP_ZERO = 5,
  JSOP_UNDEFINED = 6,
  JSOP_NULL = 7,
  JSOP_BOOLEAN = 8,
  JSOP_STRING = 9,
  JSOP_GETSET = 10,
  JSOP_OBJECT = 11,
  JSOP_DOTID = 12,
  JSOP_DELAY_OBJECT = 13,
  JSOP_NATIVE_FUNCTION = 14,
  JSOP_FUNCTION_VALUE = 15,
  JSOP_ID = 16,
  JSOP_LEFTID = 17,
  JSOP_RESERVED = 18,
  JSOP_OP = 19,
  JSOP_LINE_TERMINATOR = 20,
  JSOP_BREAK = 21,
  JSOP_CASE = 22,
  JSOP_CATCH = 23,
  JSOP_CONTINUE = 24,
  JSOP_DEFAULT = 25,
  JSOP_DELETE = 26,
  JSOP_DO = 27,
  JSOP_ELSE = 28,
  JSOP_FALSE = 29,
  JSOP_FINALLY = 30,
  JSOP_FOR = 31,
  JSOP_FUNCTION = 32,
  JSOP_IF = 33,
  JSOP_IN = 34,
  JSOP_INSTANCEOF = 35,
  JSOP_NEW = 36,
  JSOP_NULL_WORD = 37,
  JSOP_RETURN = 38,
  JSOP_SWITCH = 39,
  JSOP_THIS = 40,
  JSOP_THROW = 41,
  JSOP_TRUE = 42,
  JSOP_TRY = 43,
  JSOP_TYPEOF = 44,
  JSOP_UNDEFINED_WORD = 45,
  JSOP_VAR = 46,
  JSOP_VOID = 47,
  JSOP_WHILE = 48,
  JSOP_WITH = 49,
  JSOP_NOT = 50,
  JSOP_NE = 51,
  JSOP_STRICT_NE = 52,
  JSOP_MOD = 53,
  JSOP_MOD_ASSIGN = 54,
  JSOP_BITAND = 55,
  JSOP_AND = 56,
  JSOP_BITAND_ASSIGN = 57,
  JSOP_LPAREN = 58,
  JSOP_RPAREN = 59,
  JSOP_MUL = 60,
  JSOP_MUL_ASSIGN = 61,
  JSOP_POS = 62,
  JSOP_PRE_INC = 63,
  JSOP_ADD_ASSIGN = 64,
  JSOP_COMMA = 65,
  JSOP_NEG = 66,
  JSOP_PRE_DEC = 67,
  JSOP_SUB_ASSIGN = 68,
  JSOP_DOT = 69,
  JSOP_DIV = 70,
  JSOP_BLOCK_COMMENT = 71,
  JSOP_LINE_COMMENT = 72,
  JSOP_DIV_ASSIGN = 73,
  JSOP_COLON = 74,
  JSOP_SEMICOLON = 75,
  JSOP_LT = 76,
  JSOP_HTML_COMMENT = 77,
  JSOP_LSH = 78,
  JSOP_LSH_ASSIGN = 79,
  JSOP_LE = 80,
  JSOP_ASSIGN = 81,
  JSOP_EQ = 82,
  JSOP_STRICT_EQ = 83,
  JSOP_GT = 84,
  JSOP_GE = 85,
  JSOP_RSH = 86,
  JSOP_RSH_ASSIGN = 87,
  JSOP_URSH = 88,
  JSOP_URSH_ASSIGN = 89,
  JSOP_QUESTION = 90,
  JSOP_LBRACKET = 91,
  JSOP_RBRACKET = 92,
  JSOP_BITXOR = 93,
  JSOP_BITXOR_ASSIGN = 94,
  JSOP_LBRACE = 95,
  JSOP_BITOR = 96,
  JSOP_BITOR_ASSIGN = 97,
  JSOP_OR = 98,
  JSOP_RBRACE = 99,
  JSOP_BITNOT = 100,
  JSOP_ADD = 101,
  JSOP_POST_INC = 102,
  JSOP_SUB = 103,
  JSOP_POST_DEC = 104,
  JSOP_DOT_REF = 105,
  JSOP_PAREN_1 = 106,
  JSOP_PAREN_2 = 107,
  JSOP_CALL = 108,
  JSOP_BRACKET_1 = 109,
  JSOP_BRACKET_2 = 110,
  JSOP_BRACKET_3 = 111,
  JSOP_BRACE_2 = 112,
  JSOP_NONTERM = 113,
  JSOP_INIT_PROP = 114,
  JSOP_SYM_STATEMENT = 115,
  JSOP_SYM_STATEMENT_LIST = 116,
  JSOP_SYM_EXPRESSION = 117,
  JSOP_SYM_VAR_LIST = 118,
  JSOP_SYM_VAR = 119,
  JSOP_SYM_LABEL = 120,
  JSOP_SYM_CASE_CLAUSE = 121,
  JSOP_SYM_DEFAULT_CLAUSE = 122,
  JSOP_JMP = 123,
  JSOP_JT = 124,
  JSOP_JF = 125,
  JSOP_POP_WITH = 126,
  JSOP_POP_FINALLY = 127,
  JSOP_FORIN = 128,
  JSOP_GETPROP = 129,
  JSOP_END = 130,
  JSOP_LAST = 130,
};

// What an operand word holds.
enum JsOperandKind : uint8_t {
  JS_OPND_NONE,
  JS_OPND_INT,      // an integer or literal payload
  JS_OPND_FLAGS,    // a flag word
  JS_OPND_COUNT,    // an argument count
  JS_OPND_TARGET,   // a jump target: an instruction index of the same vector
  JS_OPND_BLOCKS,   // block frames to leave
  JS_OPND_ATOM,     // a name the code block holds a reference to
  JS_OPND_SLOT,     // a byte offset into the variable table
  JS_OPND_STRING,   // a JsString the code block holds a reference to
  JS_OPND_OBJECT,   // an object constant's record (JsObjectConstant)
  JS_OPND_DOUBLE,   // one half of a double literal
  JS_OPND_CODE,     // a code block of the function list
};

// Opcode properties.
enum : uint16_t {
  JS_OPF_EXECUTABLE = 0x1,
  JS_OPF_JUMP = 0x2,              // an operand is a jump target
  JS_OPF_REF_STRING = 0x4,        // w2 holds a string reference
  JS_OPF_REF_OBJECT = 0x8,        // w2's record holds an object reference (unless the block says otherwise)
  JS_OPF_REF_ATOM = 0x10,         // w2 holds an atom reference
  JS_OPF_NUMERIC_BINARY = 0x20,   // a binary operator that fuses with a following conditional jump
  JS_OPF_OPERATOR = 0x40,         // computed by the value operators
  JS_OPF_INCREMENT = 0x80,        // ++ or -- in either form
  JS_OPF_COMPOUND = 0x100,        // compound assignment
  JS_OPF_REFERENCE_BIT = 0x200,   // w1 bit 0x1 says the operand is a reference triple
};

struct JsOpcodeInfo {
  int32_t number;
  const char* mnemonic;
  const char* debugName;
  JsOperandKind operands[3];
  uint16_t flags;
};

// The row of an opcode, or null above 130 (and below 0).
const JsOpcodeInfo* Js_OpcodeInfo(intptr_t opcode);
// 1 when the interpreter may execute the opcode.
int32_t Js_IsExecutableOpcode(intptr_t opcode);
