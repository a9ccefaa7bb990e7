// The compiler accepts and refuses a corpus of scripts as acorn (ecmaVersion 3, run with node) does,
// except where this engine deliberately differs; each such case names the difference, and must still
// differ, so the list stays true.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "script/js_compile.h"
#include "script/tests/engine_support.h"

namespace {

// Runs each corpus text through two parsers and compares their verdicts by index. AcornVerdicts
// writes the texts as JSON through JsonString, has one node process parse them all, and returns a
// string with one digit per entry. The test then compiles the same entries in the same order on a
// single shared engine and sets each result against the digit at its index. A case without a
// deviation must agree with acorn, and one with a deviation must disagree.
struct Case {
  const char* text;
  const char* deviation;  // why the engine differs from acorn, or null
};

// Entries may be added anywhere, since the JSON writer and the test both walk this array in order.
// A text ends at its first NUL, so it can't hold one itself.
const Case kCorpus[] = {
    {"", nullptr},
    {"a = 1; b = a + 2 * 3;", nullptr},
    {"var a, b = 2, c = b ? 1 : 0;", nullptr},
    {"if (a) b(); else if (c) d(); else { e(); }", nullptr},
    {"while (i--) { if (i % 2) continue; f(i); }", nullptr},
    {"do x++; while (x < 10)", nullptr},
    {"for (var i = 0, j = 1; i < j; i++, j--) ;", nullptr},
    {"for (;;) { break; }", nullptr},
    {"for (k in o) delete o[k];", nullptr},
    {"for (var k in o) ;", nullptr},
    {"for (o.p in q) ;", nullptr},
    {"with (o) { a = b; }", nullptr},
    {"switch (x) { case 1: case 2: f(); break; default: g(); }", nullptr},
    {"switch (x) { default: a(); case 1: b(); }", nullptr},
    {"try { a(); } catch (e) { b(e); } finally { c(); }", nullptr},
    {"try { a(); } finally { c(); }", nullptr},
    {"l1: l2: for (;;) { continue l1; }", nullptr},
    {"l: { break l; }", nullptr},
    {"function f(a, b) { return a + b; }", nullptr},
    {"var f = function g(x) { return g(x - 1); };", nullptr},
    {"(function () { var x = [1, , 3]; return {a: 1, 'b': 2, 3: x}; })();", nullptr},
    {"x = typeof y === 'undefined' && !z || void 0;", nullptr},
    {"a = b = c += d -= e *= f /= g %= h <<= i >>= j >>>= k &= l ^= m |= n;", nullptr},
    {"a = b instanceof C || 'p' in o;", nullptr},
    {"a = new F; b = new F(1); c = new a.b.C(2).d;", nullptr},
    {"x = /a[b-d]+\\/c/gi.test(s) ? y / 2 : z;", nullptr},
    {"x = 0x1F + 010 + .5 + 1e-3 + 'a\\tb' + \"\\u0041\\x42\";", nullptr},
    {"a\n++b", nullptr},
    {"a = b\n(c)", nullptr},
    {"function f() { return\n1 }", nullptr},
    {"x\ny\nz", nullptr},
    {"<!-- hidden\nx = 1;", nullptr},
    {"if (x) function f() {}", nullptr},
    {"\"use strict\"; with (a) b;", nullptr},
    {"a = {}; b = [];", nullptr},
    {"a = (b, c);", nullptr},
    {"{ } ; ;", nullptr},
    {"a b", nullptr},
    {"a +", nullptr},
    {"(a", nullptr},
    {"a ? b", nullptr},
    {"}", nullptr},
    {"var 1;", nullptr},
    {"if x;", nullptr},
    {"for (1 in o) ;", nullptr},
    {"for (var a = 1 in o) ;", nullptr},
    {"break;", nullptr},
    {"continue;", nullptr},
    {"l: { continue l; }", nullptr},
    {"while (1) break m;", nullptr},
    {"a: a: ;", nullptr},
    {"function () {}", nullptr},
    {"function f( {}", nullptr},
    {"f(a,)", nullptr},
    {"x = [1 2];", nullptr},
    {"x = {a 1};", nullptr},
    {"try {} x;", nullptr},
    {"switch (x) { a; }", nullptr},
    {"switch (x) { default: default: }", nullptr},
    {"x = 'open", nullptr},
    {"x = 1 +* 2;", nullptr},
    {"var a = ;", nullptr},
    {"new;", nullptr},
    {"x = {get a() { return 1; }, set a(v) {}};", "getter and setter members are an extension"},
    {"x = {get: 1, set: 2};", nullptr},
    {"x = {a: 1,};", "a trailing comma in an object literal is accepted"},
    {"a = 1 = 2;", "an assignment to a non-reference fails when it runs, not when it compiles"},
    {"f() = 1;", "an assignment to a non-reference fails when it runs, not when it compiles"},
    {"-a = 1;", "an assignment to a non-reference fails when it runs, not when it compiles"},
    {"x++ ++;", "an increment of a non-reference fails when it runs, not when it compiles"},
    {"return 1;", "a script body may return (page scripts and eval refuse it by their flag)"},
    {"a /*\n*/ b", "a block comment holding line breaks is no line terminator"},
    {"x = a.default;", "a keyword after \".\" is no property name"},
};

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  // Unsigned, because with a signed char a byte from 0x80 up would be negative and fall into the
  // control character branch.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      // An escape takes six characters and the terminating NUL, so eight bytes are enough.
      char hex[8];
      snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// acorn's verdicts, one '1' (accepted) or '0' a case, or "" when node or acorn is missing.
std::string AcornVerdicts() {
  const char* acorn = "/usr/share/nodejs/acorn/dist/acorn.js";
  if (access(acorn, R_OK) != 0) return "";
  // A writable array, since mkdtemp replaces the X's in place.
  char dir[] = "/tmp/acorn_corpus_XXXXXX";
  if (!mkdtemp(dir)) return "";
  const std::string cases = std::string(dir) + "/cases.json", script = std::string(dir) + "/check.js";
  {
    // The enclosing block matters: both streams flush and close at its end, before node opens the
    // files.
    std::ofstream out(cases);
    out << "[";
    // The comma goes before every entry but the first, as JSON allows none after the last.
    for (size_t i = 0; i < sizeof kCorpus / sizeof kCorpus[0]; i++) out << (i ? "," : "") << JsonString(kCorpus[i].text);
    out << "]";
    std::ofstream js(script);
    // A parse that throws counts as '0'. The digits are joined with no separator or final newline,
    // so the output length equals the number of cases.
    js << "const a = require('" << acorn << "');\n"
       << "const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
       << "process.stdout.write(cases.map(s => { try { a.parse(s, {ecmaVersion: 3}); return '1'; } "
          "catch (e) { return '0'; } }).join(''));\n";
  }
  std::string verdicts;
  // The script writes only once, after all cases are parsed, so if node can't start or acorn fails
  // to load, verdicts stays empty and the test is skipped.
  if (FILE* p = popen(("node " + script + " " + cases + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) verdicts.append(buffer, n);
    pclose(p);
  }
  remove(cases.c_str());
  remove(script.c_str());
  // rmdir removes only an empty directory, so both files have to go first.
  rmdir(dir);
  return verdicts;
}

TEST(CompileCorpus, AcceptsAndRefusesAsAcorn) {
  const std::string verdicts = AcornVerdicts();
  if (verdicts.empty()) GTEST_SKIP() << "node with acorn is not installed";
  const size_t count = sizeof kCorpus / sizeof kCorpus[0];
  // Stops the test on truncated or extra output, which would otherwise pair digits with the wrong
  // cases or index past the end.
  ASSERT_EQ(verdicts.size(), count);
  TestEngine e;
  for (size_t i = 0; i < count; i++) {
    const std::string text = kCorpus[i].text;
    // The last argument, flags, is 0 and so lacks JSC_NO_RETURN, which is why "return 1;" compiles
    // here.
    MemHandle block = Jsc_Compile(e.context, nullptr, 0, text.data(), (int32_t)text.size(), 1, 0, 0);
    const bool accepted = block != 0;
    if (block) Jsc_AddCodeRef(block, -1);
    // A null block alone doesn't tell a syntax error from the engine's error state, so this must
    // be checked before the state is cleared.
    EXPECT_NE(e.context->state, JS_STATE_ERROR) << text;
    // The engine is shared, so a refused case's exception must not carry over into the next
    // compile.
    e.ClearThrown();
    const bool acornAccepts = verdicts[i] == '1';
    // For "x = {a: 1,};" the engine gives true and acorn '0', which passes; if the engine began to
    // refuse it, both would be false and the failure would print the outdated reason.
    if (kCorpus[i].deviation)
      EXPECT_NE(accepted, acornAccepts) << "no longer differs from acorn (" << kCorpus[i].deviation << "): " << text;
    else
      EXPECT_EQ(accepted, acornAccepts) << (accepted ? "accepted: " : "refused: ") << text;
  }
}

}  // namespace
