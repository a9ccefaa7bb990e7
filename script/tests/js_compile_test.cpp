// The compilers: golden listings of every statement and expression shape (also compiled in steps,
// which must not change a thing), the syntax errors with their texts, the nesting limits, parameter
// lists, step counts and running out of memory at every allocation.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/js_compile.h"
#include "script/js_opcode.h"
#include "script/js_string.h"
#include "script/tests/engine_support.h"

namespace {

void Append(void* user, const char* text, int32_t length) { ((std::string*)user)->append(text, (size_t)length); }

std::string Dump(MemHandle block) {
  std::string out;
  Jsc_DumpCode(block, Append, &out);
  return out;
}

// The listing of a compiled text, or "SyntaxError: message" (with the line number when it is not -1),
// or "error state".
std::string Compile(TestEngine& e, const std::string& text, int32_t step = -1, int32_t* stepReturns = nullptr,
                    uint32_t flags = 0, const char* params = nullptr, int32_t kind = 0) {
  MemHandle block;
  int32_t returns = 0;
  if (step >= 0) {
    const int32_t saved = e.runtime.compilerStep;
    e.runtime.compilerStep = step;
    block = Jsc_CompileInSteps(e.context, text.data(), (int32_t)text.size(), 1, kind, flags, &returns);
    e.runtime.compilerStep = saved;
  } else {
    block = Jsc_Compile(e.context, params, params ? (int32_t)strlen(params) : 0, text.data(), (int32_t)text.size(), 1,
                        kind, flags);
  }
  if (stepReturns) *stepReturns = returns;
  std::string out;
  if (block) {
    out = Dump(block);
    Jsc_AddCodeRef(block, -1);
  } else if (e.context->state == JS_STATE_EXCEPTION) {
    int32_t line = 0;
    out = "SyntaxError: " + e.ThrownMessage(&line);
    if (line != -1) out += " line " + std::to_string(line);
  } else {
    out = "error state";
  }
  e.ClearThrown();
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int32_t CharsetOf(const std::string& name) {
  if (name.find(".sjis.") != std::string::npos) return 1;
  if (name.find(".eucjp.") != std::string::npos) return 2;
  return 35;
}

// Each data/compile/NAME.js against NAME.dump; TOBREL_UPDATE_GOLDEN=1 rewrites the listings.
TEST(CompileGolden, ListingsMatchAndStepsChangeNothing) {
  const std::string dir = std::string(TOBREL_TEST_DATA) + "/compile/";
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      const std::string n = entry->d_name;
      if (n.size() > 3 && n.compare(n.size() - 3, 3, ".js") == 0) names.push_back(n);
    }
    closedir(d);
  }
  ASSERT_GE(names.size(), 8u);
  const bool update = getenv("TOBREL_UPDATE_GOLDEN") != nullptr;
  for (const std::string& n : names) {
    TestEngine e;
    e.context->charset = CharsetOf(n);
    const std::string text = ReadAll(dir + n);
    const std::string listing = Compile(e, text);
    const std::string golden = dir + n.substr(0, n.size() - 3) + ".dump";
    if (update) std::ofstream(golden, std::ios::binary) << listing;
    EXPECT_EQ(listing, ReadAll(golden)) << n;
    for (int32_t step : {0, 1, 2000}) EXPECT_EQ(Compile(e, text, step), listing) << n << " in steps of " << step;
  }
}

TEST(CompileErrors, MessagesAndLineNumber) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"}", "This is an unexpected symbol. }"},
      {"a b", "; is missing.This is an unexpected identifier. b"},
      {"a +", "Expression is missing."},
      {"a + ;", "Expression is missing."},
      {"f(a,)", "Expression is missing."},
      {"(a", "Parenthesis is not closed."},
      {"(a]", "Parenthesis is not closed."},
      {"x = [1, 2", "Parenthesis is not closed."},
      {"x = [1 2]", "Parenthesis is not closed."},
      {"x = {a: 1 b: 2}", "Parenthesis is not closed."},
      {"x = {a 1}", ": is missing.This is an unexpected symbol. 1"},
      {"a ? b", "Ternary operator ':' is missing."},
      {"(a ? b)", "Ternary operator ':' is missing."},
      {"for (1 in o);", "Assignment operator appears at an invalid position."},
      {"for (f() in o);", "Assignment operator appears at an invalid position."},
      {"var 1", "This is an unexpected symbol. 1"},
      {"if x", "This is an unexpected identifier. x"},
      {"while (x", "Source code is incomplete."},
      {"break", "Label used in the break statement does not exist."},
      {"continue", "Label used in the continue statement does not exist."},
      {"switch (x) { case 1: continue; }", "Label used in the continue statement does not exist."},
      {"a: { continue a; }", "Undefined label has been used."},
      {"while (1) break nowhere;", "Undefined label has been used."},
      {"a: b: a: ;", "Label name is duplicated."},
      {"function () {}", "Identifier is missing. This is an unexpected symbol. ("},
      {"function f( {}", ") is missing.This is an unexpected symbol. {"},
      {"function f(a,) {}", "Identifier is missing. This is an unexpected symbol. )"},
      {"function f() {", "} is missing.Source code is incomplete."},
      {"try {} x", "This is an unexpected identifier. x"},
      {"switch (x) { a; }", "This is an unexpected identifier. a"},
      {"switch (x) { default: default: }", "This is an unexpected symbol. default"},
      {"a /*\n*/ b", "; is missing.This is an unexpected identifier. b"},
      {"a = 0xz", ""},
      {"throw\nx", ""},
      {"x = 'open", ""},
  };
  TestEngine e;
  for (const Case& c : cases) {
    const std::string r = Compile(e, c.text);
    if (*c.message)
      EXPECT_EQ(r, std::string("SyntaxError: ") + c.message) << c.text;
    else
      EXPECT_EQ(r.rfind("SyntaxError:", 0), 0u) << c.text << ": " << r;
  }
  // Code for eval and page scripts refuses a return with a value; "return;" passes.
  EXPECT_EQ(Compile(e, "return 1", -1, nullptr, JSC_NO_RETURN), "SyntaxError: There is an invalid return statement.");
  EXPECT_EQ(Compile(e, "return", -1, nullptr, JSC_NO_RETURN), "SyntaxError: There is an invalid return statement.");
  EXPECT_EQ(Compile(e, "return;", -1, nullptr, JSC_NO_RETURN).find("SyntaxError"), std::string::npos);
}

// A UTF-8 byte-order mark starts many saved scripts: between tokens it separates them, in a string it
// stays.
TEST(CompileEntry, ByteOrderMark) {
  TestEngine e;
  const std::string listing = Compile(e, "\xef\xbb\xbfvar s = '\xef\xbb\xbf';\xef\xbb\xbfs");
  EXPECT_NE(listing.find("JSOP_VAR flags=0x0 s\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("JSOP_STRING \"\\xef\\xbb\\xbf\"\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("JSOP_ID flags=0x0 s slot=-1\n"), std::string::npos) << listing;
}

TEST(CompileErrors, RequiredSemicolons) {
  TestEngine e(JSC_ENV_SEMICOLONS_REQUIRED);
  EXPECT_EQ(Compile(e, "a\nb"), "SyntaxError: ; is missing.This is an unexpected identifier. b");
  EXPECT_EQ(Compile(e, "a"), "SyntaxError: ; is missing.Source code is incomplete.");
  EXPECT_EQ(Compile(e, "{ a }"), "SyntaxError: ; is missing.This is an unexpected symbol. }");
  EXPECT_EQ(Compile(e, "a;\nb;").find("SyntaxError"), std::string::npos);
}

std::string Repeat(const std::string& s, int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n; i++) out += s;
  return out;
}

TEST(CompileLimits, NestingDepths) {
  TestEngine e;
  // Switch bodies take one vector id each, below 256.
  EXPECT_NE(Compile(e, Repeat("switch (x) { case 1: ", 255) + Repeat("}", 255)), "error state");
  EXPECT_EQ(Compile(e, Repeat("switch (x) { case 1: ", 256) + Repeat("}", 256)), "error state");
  // Functions and literals nest on the machine stack, at most 256 deep.
  EXPECT_NE(Compile(e, Repeat("function f() {", 256) + Repeat("}", 256)), "error state");
  EXPECT_EQ(Compile(e, Repeat("function f() {", 257) + Repeat("}", 257)), "error state");
  EXPECT_NE(Compile(e, "x = " + Repeat("[", 256) + Repeat("]", 256)), "error state");
  EXPECT_EQ(Compile(e, "x = " + Repeat("[", 257) + Repeat("]", 257)), "error state");
  EXPECT_EQ(Compile(e, "x = " + Repeat("{a: ", 257) + "1" + Repeat("}", 257)), "error state");
  EXPECT_EQ(Compile(e, "x = " + Repeat("[function () { return ", 130) + Repeat("}]", 130)), "error state");
  // Statements, brackets and operators nest on the compiler's own stacks, as deep as memory allows.
  const int32_t deep = 2000;
  EXPECT_NE(Compile(e, Repeat("{", deep) + Repeat("}", deep)).find("JSOP_END"), std::string::npos);
  EXPECT_NE(Compile(e, Repeat("if (a) ", deep) + "b;").find("JSOP_END"), std::string::npos);
  EXPECT_NE(Compile(e, "x = " + Repeat("(", deep) + "1" + Repeat(")", deep)).find("JSOP_INT 1"), std::string::npos);
  EXPECT_NE(Compile(e, "x = " + Repeat("- ", deep) + "y").find("JSOP_NEG"), std::string::npos);
  EXPECT_NE(Compile(e, "x = " + Repeat("a ? b : ", deep) + "c").find("JSOP_COLON"), std::string::npos);
}

TEST(CompileSteps, LongScriptReturnsInSteps) {
  TestEngine e;
  Mem_SetDebugMoveAll(0);  // the goldens compile in steps with the moving switch on; this one is long
  // 50,001 tokens: 16,667 statements of two tokens each, their line terminators and the first one.
  const std::string text = Repeat("a;\n", 16667);
  int32_t returns = 0;
  EXPECT_EQ(Compile(e, text, 2000, &returns), Compile(e, text));
  EXPECT_GE(returns, 24);  // a step ends at the first statement boundary past 2,000 tokens
  EXPECT_LE(returns, 25);
  Compile(e, Repeat("a;\n", 500), 0, &returns);
  EXPECT_EQ(returns, 500);  // with no budget, one pass (one statement) per step
}

TEST(CompileEntry, ParameterTextAndFunctionSource) {
  TestEngine e;
  // As the Function constructor and event handlers compile: kind 2 with a parameter list.
  MemHandle block = Jsc_Compile(e.context, "a, b", 4, "return a + b", 12, 1, JSC_KIND_FUNCTION, 0);
  ASSERT_NE(block, nullptr);
  const std::string listing = Dump(block);
  EXPECT_NE(listing.find("parameters: a b\n"), std::string::npos) << listing;
  // A local slot: the offset of a's value in the call's variable table.
  EXPECT_NE(listing.find("JSOP_ID flags=0x4 a slot="), std::string::npos) << listing;
  EXPECT_EQ(listing.find("JSOP_ID flags=0x4 a slot=-1"), std::string::npos) << listing;
  JsString source = Jsc_FunctionSource(block);
  EXPECT_EQ(std::string((const char*)Js_GetStringChars(source), (size_t)Js_GetStringLength(source)),
            "function anonymous(a,b) {return a + b}");
  Js_AddStringRef(source, -1);
  Jsc_AddCodeRef(block, -1);
  EXPECT_NE(Compile(e, "return event.type", -1, nullptr, 0, "event", JSC_KIND_FUNCTION).find("parameters: event"),
            std::string::npos);
  EXPECT_EQ(Compile(e, "x", -1, nullptr, 0, "a b", JSC_KIND_FUNCTION),
            "SyntaxError: This is an unexpected identifier. b");
  EXPECT_EQ(Compile(e, "x", -1, nullptr, 0, "a,", JSC_KIND_FUNCTION),
            "SyntaxError: Identifier is missing. Source code is incomplete.");
  // A nested function's source is the text between its braces.
  block = Jsc_Compile(e.context, nullptr, 0, "function g(x) { return x; }", 27, 1, 0, 0);
  ASSERT_NE(block, nullptr);
  source = Jsc_FunctionSource((MemHandle)Jsc_ListWordAt(&((JsCodeBlock*)block->block)->functions, 0));
  EXPECT_EQ(std::string((const char*)Js_GetStringChars(source), (size_t)Js_GetStringLength(source)),
            "function g(x) { return x; }");
  Js_AddStringRef(source, -1);
  Jsc_AddCodeRef(block, -1);
}

// The string constants of a block and its nested blocks, outer ones first, in instruction order.
void StringConstants(MemHandle block, std::vector<JsString>* out) {
  JsInstruction ins;
  for (int32_t i = 0; Jsc_GetInstruction(block, i, &ins); i++)
    if (ins.tag == JSOP_STRING) out->push_back((JsString)ins.w2);
  const JsCodeBlock* b = (const JsCodeBlock*)block->block;
  for (int32_t i = 0; i < b->functions.count; i++) StringConstants((MemHandle)Jsc_ListWordAt(&b->functions, i), out);
}

std::string Text(JsString s) { return std::string((const char*)Js_GetStringChars(s), (size_t)Js_GetStringLength(s)); }

MemHandle Nested(MemHandle block, int32_t i) {
  return (MemHandle)Jsc_ListWordAt(&((const JsCodeBlock*)block->block)->functions, i);
}

std::string FunctionText(MemHandle block) {
  JsString s = Jsc_FunctionSource(block);
  const std::string text = s ? Text(s) : "(none)";
  if (s) Js_AddStringRef(s, -1);
  return text;
}

TEST(CompileEntry, FinishedTreeSharesEqualStringsAndKeepsOnlyFunctionTexts) {
  TestEngine e;
  const std::string text =
      "var s = 'abc', t = 'a\\0b'; /* text outside every function */ function f() { var u = 'abc'; return \"a\\0\"; }"
      " var g = function (x) { function h() { var v = 'abc'; return 'a'; } return x; }; s = 'abc';";
  for (int32_t kind : {JSC_KIND_SCRIPT, JSC_KIND_EVAL}) {
    MemHandle block = Jsc_Compile(e.context, nullptr, 0, text.data(), (int32_t)text.size(), 1, kind, 0);
    ASSERT_NE(block, nullptr);
    std::vector<JsString> strings;
    StringConstants(block, &strings);
    // Root: 'abc' 'a\0b' 'abc'; f: 'abc' 'a\0'; g: none; h: 'abc' 'a'. Equal texts are one string,
    // counted bytes telling "a\0b", "a\0" and "a" apart.
    ASSERT_EQ(strings.size(), 7u);
    for (size_t i : {2u, 3u, 5u}) EXPECT_EQ(strings[i], strings[0]) << i;
    EXPECT_EQ(Js_GetStringRefCount(strings[0]), 4);
    EXPECT_EQ(Text(strings[1]), std::string("a\0b", 3));
    EXPECT_EQ(Text(strings[4]), std::string("a\0", 2));
    EXPECT_EQ(Text(strings[6]), "a");
    // The script's own text went; its functions show theirs from what was kept.
    const JsCodeBlock* root = (const JsCodeBlock*)block->block;
    EXPECT_EQ(root->source, nullptr);
    MemHandle f = Nested(block, 0), g = Nested(block, 1);
    const std::string fText = "function f() { var u = 'abc'; return \"a\\0\"; }";
    const std::string gText = "function anonymous(x) { function h() { var v = 'abc'; return 'a'; } return x; }";
    EXPECT_EQ(FunctionText(f), fText);
    EXPECT_EQ(FunctionText(g), gText);
    EXPECT_EQ(FunctionText(Nested(g, 0)), "function h() { var v = 'abc'; return 'a'; }");
    const JsString kept = ((const JsCodeBlock*)f->block)->source;
    EXPECT_EQ(kept, ((const JsCodeBlock*)g->block)->source);
    EXPECT_EQ(kept, ((const JsCodeBlock*)Nested(g, 0)->block)->source);
    // Only the two bodies, between "function f() {" or "function anonymous(x) {" and "}".
    EXPECT_EQ(Js_GetStringLength(kept), (int32_t)(fText.size() - 15 + gText.size() - 24));
    Jsc_AddCodeRef(block, -1);
  }
  // A function's own body stays its text; hidden source keeps none anywhere.
  MemHandle block = Jsc_Compile(e.context, "a", 1, text.data(), (int32_t)text.size(), 1, JSC_KIND_FUNCTION, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(FunctionText(block), "function anonymous(a) {" + text + "}");
  EXPECT_EQ(FunctionText(Nested(block, 0)), "function f() { var u = 'abc'; return \"a\\0\"; }");
  Jsc_AddCodeRef(block, -1);
  block = Jsc_Compile(e.context, nullptr, 0, text.data(), (int32_t)text.size(), 1, JSC_KIND_SCRIPT, JSC_SOURCE_HIDDEN);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(((const JsCodeBlock*)Nested(block, 1)->block)->source, nullptr);
  EXPECT_EQ(FunctionText(Nested(Nested(block, 1), 0)), "function h() {}");
  Jsc_AddCodeRef(block, -1);
}

TEST(CompileEntry, OutOfMemoryAtEveryAllocation) {
  TestEngine e;
  const std::string text =
      "function f(a) { var o = {x: [1, 'two', /3/], get y() { return a; }}; for (var k in o) { switch (k) {"
      " case 'x': continue; default: break; } } for (var i = 0; i < 2; i = i + 1) try { a(i) } catch (z) {} "
      "return a ? o : 'x' + 'y'; } lbl: while (f(1)) break lbl;";
  Mem_SetDebugFailAt(1000000000, 0);
  ASSERT_NE(Compile(e, text).find("JSOP_END"), std::string::npos);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_GT(calls, 10);
  // Every block left behind shows in the fixture's heap check at the end.
  for (int32_t sticky : {1, 0}) {
    for (int32_t n = 1; n <= calls; n++) {
      Mem_SetDebugFailAt(n, sticky);
      const std::string r = Compile(e, text);
      Mem_SetDebugFailAt(0, 0);
      EXPECT_TRUE(r == "error state" || r.find("JSOP_END") != std::string::npos) << n << ": " << r;
    }
  }
}

}  // namespace
