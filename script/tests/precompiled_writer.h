// A writer of precompiled script code for the tests: an atom table and nested code blocks, encoded
// with 32-bit little-endian integers exactly as the loader reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WriterBlock;

// One instruction: the opcode byte, then its operands in the order the loader reads them.
struct WriterInstruction {
  uint8_t op = 0;
  std::vector<int32_t> ints;     // integers (atom indexes included), in reading order
  std::string text;              // JSOP_STRING bytes
  std::vector<WriterBlock> nested;  // JSOP_FUNCTION: exactly one block
};

struct WriterBlock {
  uint8_t flags = 0;
  uint8_t kind = 0;
  int32_t name = -1;
  std::vector<int32_t> parameters, variables;
  std::vector<WriterInstruction> code;
  std::vector<WriterBlock> functions;
};

class PrecompiledWriter {
 public:
  std::vector<std::string> atoms;

  std::string Encode(const WriterBlock& block) const {
    std::string out = "0010";
    Int(out, 0);
    Int(out, (int32_t)atoms.size());
    for (const std::string& a : atoms) {
      Int(out, (int32_t)a.size());
      out += a;
    }
    Int(out, -1);
    Block(out, block);
    return out;
  }

  static void Int(std::string& out, int32_t v) {
    const uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) out += (char)(uint8_t)(u >> (8 * i));
  }

  static void Block(std::string& out, const WriterBlock& b) {
    out += "00";
    out += (char)b.flags;
    out += (char)b.kind;
    Int(out, b.name);
    Int(out, (int32_t)b.parameters.size());
    for (int32_t p : b.parameters) Int(out, p);
    Int(out, (int32_t)b.variables.size());
    for (int32_t v : b.variables) Int(out, v);
    Int(out, (int32_t)b.code.size());
    for (const WriterInstruction& ins : b.code) {
      out += (char)ins.op;
      if (ins.op == 9) {
        Int(out, (int32_t)ins.text.size());
        out += ins.text;
      } else if (ins.op == 32) {
        Block(out, ins.nested.at(0));
      } else {
        for (int32_t v : ins.ints) Int(out, v);
      }
    }
    Int(out, (int32_t)b.functions.size());
    for (const WriterBlock& f : b.functions) Block(out, f);
  }
};

inline WriterInstruction Ins(uint8_t op, std::vector<int32_t> ints = {}) {
  WriterInstruction i;
  i.op = op;
  i.ints = std::move(ints);
  return i;
}
inline WriterInstruction StringIns(const std::string& text) {
  WriterInstruction i;
  i.op = 9;
  i.text = text;
  return i;
}
inline WriterInstruction FunctionIns(const WriterBlock& nested) {
  WriterInstruction i;
  i.op = 32;
  i.nested.push_back(nested);
  return i;
}

// A script with a nested function f(a, b) { var c; c = a < 1; ... } exercising every operand form.
inline std::string SampleProgram(PrecompiledWriter& w) {
  w.atoms = {"f", "a", "b", "c", "x", "e"};
  WriterBlock f;
  f.kind = 2;
  f.name = 0;
  f.parameters = {1, 2};
  f.variables = {3};
  f.code = {Ins(17, {3, 1}), Ins(16, {1, 0}), Ins(4, {1}), Ins(76, {0}), Ins(125, {6, 0}), Ins(81, {1}),
            Ins(17, {4, 1}), Ins(102, {1}), Ins(123, {1, 0}), Ins(43, {-1, 11}), Ins(23, {5}), Ins(130)};
  WriterBlock script;
  script.kind = 0;
  script.flags = 0x80;
  script.variables = {4};
  script.code = {Ins(46, {4}), StringIns("text"), Ins(8, {1}), Ins(36, {0, 0}), Ins(108, {2, 1}),
                 Ins(12, {0, 0x100}), Ins(22, {7}), Ins(56, {8}), Ins(98, {0}), FunctionIns(f), Ins(200), Ins(130)};
  script.functions = {f};
  return w.Encode(script);
}
