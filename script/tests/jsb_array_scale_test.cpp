// Long arrays: the Array methods and element stores take work in proportion to the elements (shown
// by counts of the work for n and 2n, never by a time), the compact store survives reverse and
// shift, and a long method gives way to the time slices so that the script's time limit stops it.
#include <gtest/gtest.h>

#include <string>

#include "foundation/heap/mem.h"
#include "foundation/text/atom_lookups.h"
#include "script/js_code.h"
#include "script/js_runtime.h"
#include "script/tests/jsb_script_run.h"

namespace {

// Shows an array with its holes: elements joined by "|", a hole as "_".
const char* const SHOW_ARRAY =
    "function show(a) { var s = ''; for (var i = 0; i < a.length; i++) s += (i ? '|' : '') + "
    "(i in a ? String(a[i]) : '_'); return s + ' #' + a.length; }\n";

// The script with every "N" replaced by the number.
std::string WithCount(const char* script, int32_t n) {
  std::string s = script;
  for (size_t at = s.find('N'); at != std::string::npos; at = s.find('N', at)) s.replace(at, 1, std::to_string(n));
  return s;
}

// sort's comparisons for n and 2n elements in several orders (counted by the comparator), the
// atom table's lookups over an array with a hole at the top index (every element a named entry), and
// the bytes join asks of the heap: each grows at most 2.5 times when the elements double, as work in
// proportion to n log n or to n does. (Before, the atom table's fixed buckets made the sparse
// array's work grow fourfold, and join cut its text back after every element.)
TEST(ArrayScale, WorkGrowsInProportionToTheElements) {
  const struct {
    const char* name;
    const char* script;  // leaves the count of comparisons in out (or nothing: the heap is measured)
  } cases[] = {
      {"sorted", "var a = []; for (var i = 0; i < N; i++) a[i] = i;"},
      {"reversed", "var a = []; for (var i = 0; i < N; i++) a[i] = i; a.reverse();"},
      {"random", "var a = [], x = 7; for (var i = 0; i < N; i++) { x = (x * 1103 + 12345) % 65536; a[i] = x; }"},
      {"equal", "var a = []; for (var i = 0; i < N; i++) a[i] = 3;"},
      {"organ pipe", "var a = []; for (var i = 0; i < N; i++) a[i] = i < N / 2 ? i : N - i;"},
  };
  for (const auto& c : cases) {
    int64_t counts[2] = {};
    for (int32_t k = 0; k < 2; k++) {
      ScriptRun e(0, false, false);
      const std::string script = WithCount(c.script, 2000 << k) +
                                 " var n = 0; a.sort(function (p, q) { n++; return p - q; });"
                                 " var ok = true; for (var i = 1; i < a.length; i++) if (a[i - 1] > a[i]) ok = false;"
                                 " out = ok ? n : 'unsorted';";
      const std::string r = e.Run(script);
      ASSERT_NE(r, "unsorted") << c.name;
      counts[k] = std::stoll(r);
    }
    EXPECT_LE(counts[1] * 2, counts[0] * 5) << c.name << " " << counts[0] << " " << counts[1];
  }
  int64_t steps[2] = {}, asked[2] = {};
  for (int32_t k = 0; k < 2; k++) {
    ScriptRun e(0, false, false);
    const uint64_t before = Atom_LookupCompares();
    EXPECT_EQ(e.Run(WithCount("var a = []; a[4294967294] = 1; for (var i = 0; i < N; i++) a[i] = i;"
                              " out = a.length + ' ' + a[N - 1];",
                              70000 << k)),
              "4294967295 " + std::to_string((70000 << k) - 1));
    steps[k] = static_cast<int64_t>(Atom_LookupCompares() - before);
    EXPECT_EQ(e.Run(WithCount("var b = []; for (var i = 0; i < N; i++) b[i] = 'abcdefgh'; out = '';", 50000 << k)), "");
    const int64_t joinBefore = Mem_GetBytesAsked();
    EXPECT_EQ(e.Run("out = b.join('-').length;"), std::to_string(9 * (50000 << k) - 1));
    asked[k] = Mem_GetBytesAsked() - joinBefore;
  }
  EXPECT_LE(steps[1] * 2, steps[0] * 5) << steps[0] << " " << steps[1];
  EXPECT_LE(asked[1] * 2, asked[0] * 5) << asked[0] << " " << asked[1];
}

// Past the atom table's direct index slots every element a copy or a split makes is named by an
// atom of its index, which goes in before the longer atoms of its chain: slice, concat and split
// (by "" and by an empty pattern) of n and 2n elements step over at most 2.5 times the atoms
// (before, each new index atom walked its chain). Math.max.apply of n and 2n elements asks the heap
// for at most 2.5 times the bytes (before, the value stack grew by the pushed value each time), and
// a script of n and 2n variable names steps its compiled lists' nodes as often (before, reading the
// names by index walked each list from its start).
TEST(ArrayScale, CopiesSplitsSpreadsAndNameListsWorkInProportion) {
  const struct {
    const char* name;
    const char* script;  // leaves the length of what it made in out
    int32_t n;
  } cases[] = {
      {"slice", "var a = []; for (var i = 0; i < N; i++) a[i] = i; out = a.slice(1).length;", 70000},
      {"concat", "var a = []; for (var i = 0; i < N; i++) a[i] = i; out = a.concat(a).length;", 40000},
      {"split", "var s = new Array(N + 1).join('a'); out = s.split('').length;", 70000},
      {"split pattern", "var s = new Array(N + 1).join('a'); out = s.split(/(?:)/).length;", 70000},
  };
  for (const auto& c : cases) {
    uint64_t steps[2] = {};
    for (int32_t k = 0; k < 2; k++) {
      ScriptRun e(0, false, false);
      const uint64_t before = Atom_ChainSteps();
      const std::string r = e.Run(WithCount(c.script, c.n << k));
      steps[k] = Atom_ChainSteps() - before;
      EXPECT_EQ(r, std::to_string((std::string(c.name) == "concat" ? 2 : 1) * (c.n << k) - (std::string(c.name) == "slice")))
          << c.name;
    }
    EXPECT_LE(steps[1] * 2, steps[0] * 5) << c.name << " " << steps[0] << " " << steps[1];
  }
  int64_t asked[2] = {};
  uint64_t walked[2] = {};
  for (int32_t k = 0; k < 2; k++) {
    ScriptRun e(0, false, false);
    const int32_t n = 100000 << k;
    EXPECT_EQ(e.Run(WithCount("var a = []; for (var i = 0; i < N; i++) a[i] = i; out = '';", n)), "");
    const int64_t before = Mem_GetBytesAsked();
    EXPECT_EQ(e.Run("out = Math.max.apply(null, a);"), std::to_string(n - 1));
    asked[k] = Mem_GetBytesAsked() - before;
    std::string names = "var v0";
    for (int32_t i = 1; i < n / 4; i++) names += ",v" + std::to_string(i);
    const uint64_t listBefore = Jsc_ListWalkSteps();
    EXPECT_EQ(e.Run(names + "; v7 = 7; out = typeof v" + std::to_string(n / 4 - 1) + " + v7;"), "undefined7");
    walked[k] = Jsc_ListWalkSteps() - listBefore;
  }
  EXPECT_LE(asked[1] * 2, asked[0] * 5) << asked[0] << " " << asked[1];
  EXPECT_LE(walked[1] * 2, walked[0] * 5) << walked[0] << " " << walked[1];
  // A function's variables (and its parameters), and those of eval code, live in a table whose work
  // grows with the square of their count: past 8,192 the code is refused at once, as a clear error
  // (a script's own, the global object's properties, are not bounded: the names above).
  ScriptRun g(0, false, false);
  const ScriptCase limits[] = {
      {"function list(p, n) { var s = p + '0'; for (var i = 1; i < n; i++) s += ',' + p + i; return s; }"
       " function compiles(t) { try { eval(t); return 'compiled'; } catch (e) { return e.name + ': ' + e.message; } }"
       " out = [compiles('(function () { var ' + list('v', 8192) + '; })'),"
       " compiles('(function () { var ' + list('v', 8193) + '; })'),"
       " compiles('(function (' + list('a', 8192) + ') {})'), compiles('(function (' + list('a', 8193) + ') {})'),"
       " compiles('var ' + list('e', 8193))].join(' / ');",
       "compiled / SyntaxError: There are too many variables in the function. / compiled / "
       "SyntaxError: There are too many parameters in the function. / "
       "SyntaxError: There are too many variables in the function."},
  };
  RunCases(g, limits, 1);
}

// reverse, shift, unshift and splice of an array with the compact store and no holes move its
// slots: no entry is made, the array reads as the entry form's moves leave it, and a literal's shared
// block is copied first. With holes, inherited elements or a length past the elements the entry
// form's moves run.
TEST(ArrayScale, MovesKeepTheCompactStore) {
  {
    ScriptRun e(0, false, false);
    const int32_t before = e.runtime.heap.poolCount;
    EXPECT_EQ(e.Run("var a = []; for (var i = 0; i < 5000; i++) a[i] = i; a.reverse(); var f = a.shift();"
                    " var u = a.unshift('x', -1); for (var i = 0; i < 100; i++) a.unshift(i); a.shift();"
                    " var s = 0; for (var i = 102; i < a.length; i++) s += a[i];"
                    " out = [f, u, a[0], a[100], a[101], a[5099], a.length, s, 5100 in a].join(' ');"
                    " var r = a.splice(1, 98, 'y'); a.splice(2, 0, 'z', 'w'); a.splice(-1, 1);"
                    " out += ' ' + [r.length, r[0], r[97], a[1], a[2], a[3], a[4], a[5], a[a.length - 1], a.length].join(' ');"),
              "4999 5001 98 -1 4998 0 5100 12487503 false 98 97 0 y z w x -1 1 5004");
    // (The entries are the removed elements' array's.)
    EXPECT_LT(e.runtime.heap.poolCount - before, 200);
  }
  ScriptRun g;
  const ScriptCase cases[] = {
      {"function lit() { return [1, 'b', 3]; } var a = lit(); a.reverse(); var b = lit(); var f = b.shift();"
       " out = show(a) + ' ' + f + ' ' + show(b) + ' ' + show(lit());",
       "3|b|1 #3 1 b|3 #2 1|b|3 #3"},
      {"var a = [1, 2, 3]; a.shift(); a.push(4); var k = ''; for (var i in a) k += i; out = show(a) + ' ' + k;",
       "2|3|4 #3 012"},
      {"var a = [{v: 1}, 'x', 2.5]; a.reverse(); out = a[0] + ' ' + a[2].v + ' ' + a.shift() + ' ' + show(a);",
       "2.5 1 2.5 x|[object Object] #2"},
      {"var a = [1, 2, 3]; a.length = 5; a.reverse(); out = show(a);", "_|_|3|2|1 #5"},
      {"Array.prototype[1] = 'p'; var a = [0]; a[2] = 2; a.reverse(); var s = show(a); a.shift();"
       " out = s + ' ' + show(a); delete Array.prototype[1];",
       "2|p|0 #3 p|0 #2"},
      {"var a = [7]; out = a.shift() + ' ' + show(a) + ' ' + show([5].reverse());", "7  #0 5 #1"},
      {"function lit() { return [1, 2]; } var a = lit(); var n = a.unshift({v: 3}, 'q');"
       " out = n + ' ' + a[0].v + ' ' + show(a.slice(1)) + ' ' + show(lit());",
       "4 3 q|1|2 #3 1|2 #2"},
      {"Array.prototype[0] = 'p'; var a = [1, 2]; a.unshift('x'); var b = []; b.unshift('y');"
       " out = show(a) + ' ' + show(b) + ' ' + a.hasOwnProperty(0); delete Array.prototype[0];",
       "x|1|2 #3 y #1 true"},
      {"var a = [1, 2, 3, 4, 5]; var r = a.splice(1, 3, 'x'); var b = ['a', 'b', 'c']; var q = b.splice(1, 1);"
       " out = show(r) + ' ' + show(a) + ' ' + show(q) + ' ' + show(b);",
       "2|3|4 #3 1|x|5 #3 b #1 a|c #2"},
      {"function lit() { return [1, 2, 3]; } var a = lit(); a.splice(1, 0, 'x', 'y'); var b = lit(); b.splice(0, 2);"
       " out = show(a) + ' ' + show(b) + ' ' + show(lit()) + ' ' + show([1, 2].splice(2, 0, 3));",
       "1|x|y|2|3 #5 3 #1 1|2|3 #3  #0"},
      {"Array.prototype[1] = 'p'; var a = [0, 5]; a.splice(1, 0, 'x'); var b = [0, 5, 6]; b.splice(0, 2);"
       " out = show(a) + ' ' + show(b); delete Array.prototype[1];",
       "0|x|5 #3 6 #1"},
      {"var a = [1, , 3]; a.unshift(0); var c = [1, 2]; c.length = 3; c.unshift(0);"
       " out = show(a) + ' ' + show(c);",
       "0|1|_|3 #4 0|1|2|_ #4"},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(g.Run(std::string(SHOW_ARRAY) + c.script), c.expected) << c.script;
}

// A join and a sort that would run far past the script's time limit (over a length of 2^32 - 1 of
// holes too) give way to the time slices, where the limit (read from the engine's held clock, ten
// milliseconds a reading) stops the script with the method unfinished; where the context counts
// backward jumps instead, the loop limit stops them.
TEST(ArrayScale, TheTimeLimitStopsALongMethod) {
  const char* const scripts[] = {
      "out = 'started'; var s = new Array(4000000).join('-'); out = 'joined';",
      "out = 'started'; var a = []; a[3000000] = 1; a.sort(); out = 'sorted';",
      "out = 'started'; var a = []; a.length = 4294967295; var s = a.join(''); out = 'joined';",
      "out = 'started'; var a = [3, 1]; a.length = 4294967295; a.sort(); out = 'sorted';",
      "out = 'started'; var s = Array.prototype.join.call({length: 4294967295}, ''); out = 'joined';",
  };
  for (const char* script : scripts) {
    ScriptRun e(0, false, false);
    StopPastTimeLimit(e, 5000);
    EXPECT_EQ(e.Run(script, 20), "stopped") << script;
    EXPECT_GT(e.slices, 10) << script;
    EXPECT_EQ(e.Property(e.global, "out"), "started") << script;
    e.runtime.longScript = nullptr;
  }
  // Without a time limit the context counts backward jumps: the elements a join or sort steps over
  // (holes included) count as its loop's, and the loop limit stops the script as it stops a loop
  // of the script's own.
  for (const char* script : scripts) {
    ScriptRun e(0, false, false);
    Js_SetLoopLimit(&e.runtime, 20000);
    EXPECT_EQ(e.Run(script, 20), "stopped") << script;
    EXPECT_EQ(e.Property(e.global, "out"), "started") << script;
  }
  ScriptRun e(0, false, false);
  Js_SetLoopLimit(&e.runtime, 20000);
  EXPECT_EQ(e.Run("var a = []; for (var i = 0; i < 1000; i++) a[i] = 1000 - i; a.sort(); out = a[0] + ' ' +"
                  " new Array(15000).join('-').length;"),
            "1 14999");
}

}  // namespace
