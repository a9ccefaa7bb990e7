// A readable listing of compiled code: each block's kind, name, lists and instructions, then its
// nested functions, depth first.
#include <cstdio>
#include <cstring>

#include "foundation/text/atom.h"
#include "script/js_compile.h"
#include "script/js_opcode.h"
#include "script/js_string.h"

namespace {

// Carries the sink and its user pointer through the dump. Nothing is buffered: each Put calls the
// sink at once, often with a pointer into a local buffer, so a sink that keeps text must copy it
// before returning.
struct Out {
  JscDumpSink sink;
  void* user;
  void Put(const char* text, int32_t length) { sink(user, text, length); }
  void Put(const char* text) { Put(text, (int32_t)strlen(text)); }
  // Bytes with anything outside printable ASCII (and the quote and backslash) as \xNN.
  void Bytes(const uint8_t* bytes, int32_t length) {
    for (int32_t i = 0; i < length; i++) {
      const uint8_t c = bytes[i];
      if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
        // This one-byte run has no terminating zero, so the sink must go by the length.
        Put((const char*)&c, 1);
      } else {
        char hex[8];
        // A quote (0x22) comes out as \x22, which keeps the quotes around string operands
        // unambiguous.
        snprintf(hex, sizeof hex, "\\x%02x", c);
        Put(hex);
      }
    }
  }
  void AtomText(Atom atom) {
    // Atom 0 means no name, as for an anonymous function, and has no text to fetch.
    if (!atom) {
      Put("-");
      return;
    }
    Bytes((const uint8_t*)Atom_Text(atom), Atom_Length(atom));
  }
};

JsCodeBlock* BlockOf(MemHandle block) { return (JsCodeBlock*)block->block; }

void ListAtoms(Out& out, const char* title, const JscWordList* list) {
  out.Put("  ");
  out.Put(title);
  out.Put(":");
  for (int32_t i = 0; i < list->count; i++) {
    out.Put(" ");
    out.AtomText((Atom)Jsc_ListWordAt(list, i));
  }
  out.Put("\n");
}

// Prints one operand word, read as its kind says. Cases that break leave their text in the buffer
// for the final Put; those that return have already written theirs or have nothing to show.
void Operand(Out& out, JsOperandKind kind, const JsInstruction& ins, intptr_t word, bool* doubleDone) {
  char text[64];
  switch (kind) {
    case JS_OPND_NONE:
      return;
    case JS_OPND_INT:
      snprintf(text, sizeof text, " %ld", (long)word);
      break;
    case JS_OPND_FLAGS:
      snprintf(text, sizeof text, " flags=0x%lx", (unsigned long)word);
      break;
    case JS_OPND_COUNT:
      snprintf(text, sizeof text, " argc=%ld", (long)word);
      break;
    case JS_OPND_TARGET:
      snprintf(text, sizeof text, " ->%ld", (long)word);
      break;
    case JS_OPND_BLOCKS:
      snprintf(text, sizeof text, " blocks=%ld", (long)word);
      break;
    case JS_OPND_SLOT:
      snprintf(text, sizeof text, " slot=%ld", (long)word);
      break;
    case JS_OPND_ATOM:
      out.Put(" ");
      out.AtomText((Atom)word);
      return;
    case JS_OPND_STRING: {
      JsString s = (JsString)word;
      out.Put(" \"");
      // The explicit length lets a zero byte inside the string show as \x00 instead of ending it.
      if (s) out.Bytes(Js_GetStringChars(s), Js_GetStringLength(s));
      out.Put("\"");
      return;
    }
    case JS_OPND_OBJECT:
      out.Put(word ? " object" : " none");
      return;
    case JS_OPND_DOUBLE: {
      // Several words of an instruction can be marked as parts of one double; the first prints the
      // whole value and the rest are skipped.
      if (*doubleDone) return;
      *doubleDone = true;
      const JsValue value = Js_InstructionValue(ins);
      // Seventeen significant digits are enough to tell any two doubles apart: 0.1 prints as
      // 0.10000000000000001.
      snprintf(text, sizeof text, " %.17g", Js_ValueDouble(&value));
      break;
    }
    case JS_OPND_CODE: {
      MemHandle fn = (MemHandle)word;
      out.Put(" code ");
      // Only the name appears here; bodies are listed from the block's functions list.
      out.AtomText(fn ? BlockOf(fn)->name : 0);
      return;
    }
    default:
      return;
  }
  out.Put(text);
}

void DumpBlock(Out& out, MemHandle block, const char* path) {
  JsCodeBlock* b = BlockOf(block);
  char text[96];
  snprintf(text, sizeof text, "block %s kind %d flags 0x%x name ", path, (int)b->kind, (unsigned)b->flags);
  out.Put(text);
  out.AtomText(b->name);
  out.Put("\n");
  ListAtoms(out, "parameters", &b->parameters);
  ListAtoms(out, "variables", &b->variables);
  snprintf(text, sizeof text, "  functions: %d\n", (int)b->functions.count);
  out.Put(text);
  const int32_t count = Jsc_InstructionCount(block);
  for (int32_t i = 0; i < count; i++) {
    JsInstruction ins;
    if (!Jsc_GetInstruction(block, i, &ins)) break;
    const JsOpcodeInfo* info = Js_OpcodeInfo(ins.tag);
    snprintf(text, sizeof text, "  %4d %s", (int)i, info ? info->mnemonic : "?");
    out.Put(text);
    if (info) {
      // Reset for each instruction, so that every double is printed once.
      bool doubleDone = false;
      const intptr_t words[3] = {ins.w1, ins.w2, ins.w3};
      for (int32_t w = 0; w < 3; w++) Operand(out, info->operands[w], ins, words[w], &doubleDone);
    }
    out.Put("\n");
  }
  for (int32_t i = 0; i < b->functions.count; i++) {
    char inner[96];
    // Extends the path by the function's index: the third function of block 0 is 0.2, and its
    // first is 0.2.0.
    snprintf(inner, sizeof inner, "%s.%d", path, (int)i);
    DumpBlock(out, (MemHandle)Jsc_ListWordAt(&BlockOf(block)->functions, i), inner);
  }
}

}  // namespace

// The block must not be null, since its handle is dereferenced unchecked.
void Jsc_DumpCode(MemHandle block, JscDumpSink sink, void* user) {
  Out out{sink, user};
  DumpBlock(out, block, "0");
}
