// The Array methods over property entries: the element moves with holes and inherited elements,
// sort and join with script code re-entering through the interpreter, in time slices.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "foundation/text/atom.h"
#include "foundation/text/stream.h"
#include "script/jsb_builtin.h"
#include "script/tests/jsb_script_run.h"

namespace {

// Shows an array with its holes: elements joined by "|", a hole as "_".
const char* const SHOW =
    "function show(a) { var s = ''; for (var i = 0; i < a.length; i++) s += (i ? '|' : '') + "
    "(i in a ? String(a[i]) : '_'); return s + ' #' + a.length; }\n";

std::string WithShow(const char* text) { return std::string(SHOW) + text; }

TEST(ArrayMethods, MovesKeepHolesOrderAndLength) {
  ScriptRun e;
  const ScriptCase cases[] = {
      {"var a = [1, 2, , 4]; a.reverse(); out = show(a);", "4|_|2|1 #4"},
      {"var a = [1, , 3]; var r = a.shift(); out = r + ' ' + show(a);", "1 _|3 #2"},
      {"var a = [, 2]; var r = a.shift(); out = r + ' ' + show(a);", "undefined 2 #1"},
      {"var a = [1, , 3]; out = a.unshift('x', 'y') + ' ' + show(a);", "5 x|y|1|_|3 #5"},
      {"var a = [1, 2]; out = a.unshift() + ' ' + show(a);", "2 1|2 #2"},
      {"var a = [1, 2, 3]; out = a.push(4, 5) + ' ' + a.pop() + ' ' + show(a);", "5 5 1|2|3|4 #4"},
      {"var a = []; out = a.pop() + ' ' + a.shift() + ' ' + show(a);", "undefined undefined  #0"},
      {"out = show([1, 2, 3, 4].slice(-2)) + ' ' + show([1, 2, 3].slice(2, 1)) + ' ' + show([1, , 3].slice(1));",
       "3|4 #2  #0 _|3 #2"},
      {"out = show([1, 2, 3].slice(1, Infinity)) + ' ' + show([1, 2, 3].slice(NaN, -1));", "2|3 #2 1|2 #2"},
      {"var a = [1, 2, 3, 4, 5]; var r = a.splice(1, 2); out = show(r) + ' ' + show(a);", "2|3 #2 1|4|5 #3"},
      {"var a = [1, 2, 3, 4, 5]; var r = a.splice(1, 3, 'x'); out = show(r) + ' ' + show(a);", "2|3|4 #3 1|x|5 #3"},
      {"var a = [1, 2, 3]; var r = a.splice(1, 0, 'x', 'y', 'z'); out = show(r) + ' ' + show(a);",
       " #0 1|x|y|z|2|3 #6"},
      {"var a = [1, , 3, 4]; var r = a.splice(0, 1, 'x', 'y'); out = show(r) + ' ' + show(a);", "1 #1 x|y|_|3|4 #5"},
      {"var a = [1, 2, 3]; out = a.splice() + ' ' + show(a.splice(1)) + ' ' + show(a);", "undefined 2|3 #2 1 #1"},
      {"var a = [1, 2, 3]; out = show(a.splice(-1, undefined)) + ' ' + show(a);", " #0 1|2|3 #3"},
      {"out = show([1, [2, 3]].concat([4, , 6], 7, 'x'));", "1|2,3|4|_|6|7|x #7"},
      {"out = show(new Array(3)) + ' ' + show(new Array('3')) + ' ' + show(Array(1, 2));", "_|_|_ #3 3 #1 1|2 #2"},
      {"try { new Array(-1); } catch (e) { out = e.message; }", "Array length is invalid."},
      {"try { new Array(1.5); } catch (e) { out = e.name; }", "RangeError"},
      {"var a = []; a[4294967294] = 1; var l = a.length; a[4294967295] = 2; out = l + ' ' + a.length;",
       "4294967295 4294967295"},
      {"var a = [1, 2, 3]; a.length = 1; out = show(a);", "1 #1"},
      {"var a = []; a[4294967294] = 'z'; a.reverse(); out = a[0] + ' ' + (4294967294 in a) + ' ' + a.length;",
       "z false 4294967295"},
      {"var a = []; a[4000000000] = 'end'; a.push('p'); a.shift(); out = a[3999999999] + ' ' + a.length;",
       "end 4000000001"},
      {"var o = {length: 4294967295}; o[4294967294] = 'x'; out = show(Array.prototype.slice.call(o, -1));", "x #1"},
      {"var b = []; b[3000000000] = 'w'; out = show(b.slice(2999999999, 3000000001)) + ' ' + b.slice(-1)[0];",
       "_|w #2 w"},
      {"var a = []; a[4294967293] = 'y'; a[4294967294] = 'z'; var r = a.splice(-2, 1);"
       " out = show(r) + ' ' + a[4294967293] + ' ' + a.length;",
       "y #1 z 4294967294"},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(e.Run(WithShow(c.script)), c.expected) << c.script;
}

TEST(ArrayMethods, InheritedElementsTakePartInMoves) {
  ScriptRun e;
  const ScriptCase cases[] = {
      // A generic object whose prototype supplies element 1.
      {"var p = {1: 'p'}; function O() {} O.prototype = p; var o = new O(); o[0] = 'a'; o[2] = 'c'; o.length = 3;"
       "Array.prototype.reverse.call(o); out = o[0] + o[1] + o[2] + ' ' + o.hasOwnProperty(1);",
       "cpa true"},
      {"var p = {0: 'p'}; function O() {} O.prototype = p; var o = new O(); o[1] = 'b'; o.length = 2;"
       "out = Array.prototype.slice.call(o).join();",
       "p,b"},
      {"function f() { return Array.prototype.slice.call(arguments, 1).join('-'); } out = f(1, 2, 3);", "2-3"},
      {"function f(a, b) { a = 'changed'; return Array.prototype.join.call(arguments); } out = f(1, 2);", "changed,2"},
      {"var o = {length: 2, 0: 'x', 1: 'y'}; Array.prototype.push.call(o, 'z'); out = o.length + o[2];", "3z"},
  };
  RunCases(e, cases, std::size(cases));
}

TEST(ArrayMethods, SortOrderAndComparators) {
  ScriptRun e;
  const ScriptCase cases[] = {
      {"var a = [3, undefined, , 1]; a.sort(); out = show(a) + ' ' + (2 in a) + (3 in a);",
       "1|3|undefined|_ #4 truefalse"},
      {"out = [10, 9, 1, 100].sort().join();", "1,10,100,9"},
      {"out = [5, 1, 4, 2, 3].sort(function (x, y) { return x - y; }).join();", "1,2,3,4,5"},
      {"out = [5, 1, 4].sort(function (x, y) { return x == y ? 0 : y > x ? '1' : -1; }).join();", "5,4,1"},
      {"var a = [3, 1, 2]; a.sort(function () { return 1; }); out = a.length;", "3"},
      {"var a = [3, 1, 2]; a.sort(function () { return -1; }); out = a.length;", "3"},
      {"var a = [2, 1]; out = (a.sort() === a) + ' ' + [].sort().length + ' ' + [7].sort().join();", "true 0 7"},
      {"out = [{toString: function () { return 'b'; }}, 'c', {toString: function () { return 'a'; }}].sort().join();",
       "a,b,c"},
      {"try { [2, 1].sort(3); } catch (e) { out = e.name + ': ' + e.message; }",
       "TypeError: number is not a function."},
      {"var seen; [2, 1].sort(function (a, b) { seen = this; return a - b; }); out = String(seen);", "1,2"},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(e.Run(WithShow(c.script)), c.expected) << c.script;
}

// Ranges that stay large past depth 8 turn on random pivots: the comparisons then depend on the
// generator's seed, and every seed still gives a sorted array.
TEST(ArrayMethods, RandomPivotsStillSort) {
  std::set<std::string> counts;
  for (uint32_t seed : {1u, 7u, 12345u}) {
    ScriptRun e(0, false, false);
    Port_SeedRandom(seed);
    // The values make every middle pivot the smallest of its range, so each partition splits off
    // one element (built by following the partitioning: the pivot moves to the range's start).
    const std::string r = e.Run(
        "var N = 600, pos = [], a = [], next = 0, lo = 0; for (var i = 0; i < N; i++) pos.push(i);"
        "for (; N - lo >= 2; lo++) { var m = lo + ((N - lo) >> 1); a[pos[m]] = next++;"
        "  var t = pos[lo]; pos[lo] = pos[m]; pos[m] = t; }"
        "a[pos[lo]] = next; var n = 0;"
        "a.sort(function (x, y) { n++; return x - y; });"
        "var ok = true; for (var i = 1; i < a.length; i++) if (a[i - 1] > a[i]) ok = false;"
        "out = ok + ' ' + a.length + ' ' + n;");
    EXPECT_EQ(r.substr(0, 9), "true 600 ") << seed;
    counts.insert(r);
  }
  EXPECT_GT(counts.size(), 1u) << "the pivots did not depend on the seed";
}

TEST(ArrayMethods, JoinAndToString) {
  ScriptRun e;
  const ScriptCase cases[] = {
      {"out = [1, null, undefined, 'x', true].join();", "1,,,x,true"},
      {"out = [1, 2].join(undefined) + [1, 2].join('') + [1, 2].join(0);", "1,212102"},
      {"var a = [1]; a.push(a); out = a.join() + ' ' + String(a) + ' ' + a.toLocaleString();", "1, 1, 1,"},
      {"var a = [1, [2, [3]]]; out = a.join(';');", "1;2,3"},
      {"out = [{toString: function () { return 'T'; }}, {valueOf: function () { return 5; }, toString: null}].join();",
       "T,5"},
      {"out = String([1, 2]) + [].toString() + '|' + [1, 2].toString('ignored');", "1,2|1,2"},
  };
  RunCases(e, cases, std::size(cases));
  EXPECT_EQ(
      e.Run("try { [{toString: function () { throw new Error('inner'); }}].join(); } catch (x) { out = x.message; }"),
      "inner");
}

// sort with a script comparator and join over objects with script toString give one answer whether
// every slice is the shortest, one millisecond or unlimited, and yield in between.
TEST(ArrayMethods, SortAndJoinInTimeSlices) {
  const std::string sortScript =
      "var a = []; var x = 12345; for (var i = 0; i < 20000; i++) { x = (x * 1103 + 12345) % 65536; a.push(x); }"
      "a.sort(function (p, q) { return p - q; });"
      "var ok = a.length == 20000; for (var i = 1; i < a.length; i++) if (a[i - 1] > a[i]) ok = false;"
      "out = ok + ' ' + a[0] + ' ' + a[19999];";
  const std::string joinScript =
      "function T(n) { this.n = n; } T.prototype.toString = function () { return 'n' + this.n; };"
      "var a = []; for (var i = 0; i < 3000; i++) a.push(new T(i));"
      "var s = a.join(); out = s.length + ' ' + s.substring(0, 8);";
  std::string sorted, joined;
  for (int32_t budget : {-1, 1, 0}) {
    ScriptRun e(0, false, false);
    FakeClock_SetStep(budget < 0 ? 0 : 1);
    const std::string s = e.Run(sortScript, budget);
    const int32_t sortSlices = e.slices;
    const std::string j = e.Run(joinScript, budget);
    if (budget < 0) {
      sorted = s;
      joined = j;
      EXPECT_EQ(s.substr(0, 5), "true ");
      EXPECT_EQ(sortSlices, 0);
    } else {
      EXPECT_EQ(s, sorted) << budget;
      EXPECT_EQ(j, joined) << budget;
      EXPECT_GT(sortSlices, 10) << budget;
      EXPECT_GT(e.slices, 10) << budget;
    }
  }
}

// A comparator that throws ends the sort: the exception reaches the script and the sort state is
// freed (the fixture checks that no block is left).
TEST(ArrayMethods, ThrowingComparatorFreesTheSortState) {
  ScriptRun e;
  EXPECT_EQ(e.Run("var n = 0; var a = ['b', 'a', 'c', 'd'];"
                  "try { a.sort(function (x, y) { if (++n == 3) throw 'stop'; return x < y ? -1 : 1; }); }"
                  "catch (x) { out = x + ' ' + a.length + ' ' + n; }"),
            "stop 4 3");
  EXPECT_EQ(e.Run("var a = [{toString: function () { throw 'key'; }}, 1];"
                  "try { a.sort(); } catch (x) { out = x; }"),
            "key");
  // Uncaught, the script ends with it.
  EXPECT_EQ(e.Run("[2, 1].sort(function () { throw new RangeError('late'); });"), "throw:RangeError: late");
}

}  // namespace

namespace {

// Every allocation of a sort with a comparator and a join through toString fails once in turn: the
// script ends (caught, stopped or finished) and nothing is left behind, the sort and join state
// included.
TEST(ArrayMethods, FailingAllocationsLeaveNoState) {
  const char* const script =
      "var a = [3, 1, {toString: function () { return '2'; }}];"
      "a.sort(function (x, y) { return String(x) < String(y) ? -1 : 1; }); out = a.join('-') + [[4], 5].join();";
  {
    ScriptRun whole(0, false, false);
    ASSERT_EQ(whole.Run(script), "1-2-34,5");
  }
  for (int32_t n = 1;; n++) {
    ScriptRun e(0, false, false);
    Mem_SetDebugFailAt(n, 0);
    e.Run(script);
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    if (calls < n) {  // every allocation has had its turn
      EXPECT_GT(n, 100);
      break;
    }
    if (HasFailure()) {
      ADD_FAILURE() << "allocation " << n;
      break;
    }
  }
}

// Arrays that script fills keep compact slots; every operation that needs the entry form turns them
// into entries first, and what scripts see (values, holes, lengths, the for-in order) stays the
// entry form's. The order is the insertion order: elements stored before a named property come
// before it.
TEST(DenseElements, BehaveAsEntriesAndKeepTheirOrder) {
  ScriptRun e;
  const char* const keys = "function keys(a) { var s = ''; for (var k in a) s += k + ','; return s; }\n";
  const ScriptCase cases[] = {
      {"var a = []; for (var i = 0; i < 40; i++) a[i] = i * i; a.push('x'); out = a.length + ' ' + a[39] + ' ' + a[40];",
       "41 1521 x"},
      {"var a = [1, 2]; a.x = 0; a[2] = 3; out = keys(a) + ' ' + show(a);", "0,1,x,2, 1|2|3 #3"},
      {"var a = [1]; a[2] = 3; out = keys(a) + ' ' + show(a);", "0,2, 1|_|3 #3"},
      {"var a = []; a[1] = 1; a[0] = 0; out = keys(a) + ' ' + show(a);", "1,0, 0|1 #2"},
      {"var a = [1, 2, 3, 4]; delete a[3]; delete a[1]; out = keys(a) + ' ' + show(a);", "0,2, 1|_|3|_ #4"},
      {"var a = [1, 2, 3]; delete a[2]; a[2] = 9; out = keys(a) + ' ' + show(a);", "0,1,2, 1|2|9 #3"},
      // A deleted index keeps its place in the order, as a deleted entry does.
      {"var a = [1, 2, 3, 4]; delete a[3]; a.x = 1; a[3] = 5; out = keys(a);", "0,1,2,3,x,"},
      {"var a = [1, 2, 3, 4]; a.length = 1; a.x = 1; a[2] = 5; a[1] = 6; out = keys(a) + ' ' + show(a);",
       "0,1,2,x, 1|6|5 #3"},
      {"var a = [1, 2, 3]; a.length = 1; a[1] = 'b'; out = show(a); a.length = 4; out += ' ' + show(a);",
       "1|b #2 1|b|_|_ #4"},
      {"var a = new Array(3); a[0] = 1; out = show(a) + ' ' + keys(a);", "1|_|_ #3 0,"},
      {"var a = [1, 2]; try { a.length = -1; } catch (x) { out = x.name + ' ' + show(a); }", "RangeError 1|2 #2"},
      {"var a = [1, 2]; a[0] += 5; a[1]++; ++a[1]; out = show(a);", "6|4 #2"},
      {"var a = []; for (var i = 0; i < 30; i++) a[i] = 's' + i; out = a[29] + ' ' + a.join('').length;", "s29 80"},
      {"var a = []; for (var i = 0; i < 30; i++) a[i] = {v: i}; out = a[29].v + a[3].v;", "32"},
      {"Array.prototype[1] = 'p'; var a = [0]; out = a[1] + ' ' + a.length + ' ' + (1 in a); delete Array.prototype[1];",
       "p 1 true"},
      {"var a = [1]; a.__defineGetter__('g', function () { return 7; }); out = a.g + ' ' + a[0] + ' ' + keys(a);",
       "7 1 0,g,"},
      {"var a = [5]; out = [a.hasOwnProperty(0), a.propertyIsEnumerable(0), 0 in a, 1 in a, a.hasOwnProperty('0')];",
       "true,true,true,false,true"},
      {"function f() { return arguments.length + ':' + arguments[2]; } out = f.apply(null, [1, 2, 3]);", "3:3"},
      {"var a = [3, 1, 2]; out = a.slice(1).join() + ' ' + a.concat([4], 5).join() + ' ' + a.sort().join() + ' ' +"
       " a.reverse().join() + ' ' + show(a);",
       "1,2 3,1,2,4,5 1,2,3 3,2,1 3|2|1 #3"},
      {"var a = [0, 1, 2, 3]; a.splice(1, 2, 'a'); a.unshift('z'); var f = a.shift(); out = f + ' ' + show(a);",
       "z 0|a|3 #3"},
      {"var a = [1, 2]; with (a) { out = length + ' ' + join('-'); }", "2 1-2"},
      {"var a = [-0, 0.5, NaN, Infinity, null, undefined, true]; out = (1 / a[0]) + ' ' + a.join();",
       "-Infinity 0,0.5,NaN,Infinity,,,true"},
      {"var a = ['a', 'b']; out = a['1'] + ' ' + a['01'] + ' ' + a[1.5] + ' ' + a[-1];", "b undefined undefined undefined"},
      {"var a = [function () { return this.length; }, 'x']; function C() {} C.prototype = a; var o = new C();"
       " out = o[1] + ' ' + o['1'] + ' ' + o.length + ' ' + a[0]() + ' ' + a['0']() + ' ' + o[0]() + ' ' + o['0']() +"
       " ' ' + typeof o.push;",
       "x x 2 2 2 2 2 function"},
      {"var a = [1, 2, 3]; var b = a.pop(); var c = a.pop(); a.push(7); out = b + c + ' ' + show(a);", "5 1|7 #2"},
      {"var a = [[1, 2], [3, [4, 5]]]; out = a[1][1][0] + a[0].length;", "6"},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(e.Run(std::string(SHOW) + keys + c.script), c.expected) << c.script;
}

// A slot keeps every kind of value it takes exactly: literals made in a function (whose store is
// made with room for all their elements at once) and arrays grown by stores, read back after stores
// and compound stores in place, with collections and block moves at every allocation.
TEST(DenseElements, SlotsKeepEveryKindOfValue) {
  ScriptRun e;
  const char* const kinds =
      "function kind(v) { return v === 0 && 1 / v < 0 ? '-0' : typeof v == 'object' && v ? 'o' + v.k : String(v); }\n"
      "function all(a) { var s = []; for (var i = 0; i < a.length; i++) s.push(kind(a[i])); return s.join(' '); }\n"
      "function lit(i) { return [i, i + 0.5, 's' + i, null, true, false, undefined, -0, NaN, Infinity, -Infinity,"
      " {k: i}, 2147483647, -2147483648, 4294967296, -1.5e300, 5e-324]; }\n";
  const ScriptCase cases[] = {
      {"var a = lit(3); lit(4); out = all(lit(5)) + ' #' + a.length;",
       "5 5.5 s5 null true false undefined -0 NaN Infinity -Infinity o5 2147483647 -2147483648 4294967296 -1.5e+300"
       " 5e-324 #17"},
      {"var a = []; var b = lit(1); for (var i = 0; i < b.length; i++) a[i] = b[b.length - 1 - i];"
       " out = all(a);",
       "5e-324 -1.5e+300 4294967296 -2147483648 2147483647 o1 -Infinity Infinity NaN -0 undefined false true null"
       " s1 1.5 1"},
      {"var a = [1, 2, 3, 4, 5, 6]; a[0] += 0.25; a[1] *= Infinity; a[2] -= 3; a[3] = -a[3] * 0; a[4] /= 0 * -1;"
       " a[5] = 0 / 0; out = all(a);",
       "1.25 Infinity 0 -0 -Infinity NaN"},
      {"var a = [1, 2]; a[1] = 'str'; a[1] = 7; a[0] = {k: 'x'}; a.push(-0); out = all(a) + ' ' + a.length;",
       "ox 7 -0 3"},
      {"var a = lit(2); for (var i = 0; i < 40; i++) a.push(i / 4); out = a.length + ' ' + a[56] + ' ' + kind(a[7]);",
       "57 9.75 -0"},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(e.Run(std::string(kinds) + c.script), c.expected) << c.script;
}

// What an 8-byte slot cannot hold is refused (and stays in the entry form): a double-tagged NaN or
// infinity, whose bits are the slots' other values, and a word past 48 bits.
TEST(DenseElements, PackRefusesWhatASlotCannotHold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  intptr_t bits;
  JsDenseSlot slot;
  memcpy(&bits, &nan, sizeof bits);
  EXPECT_FALSE(Jsb_PackDense(JsValue{JS_TAG_DOUBLE, 0, bits, 0}, &slot));
  memcpy(&bits, &inf, sizeof bits);
  EXPECT_FALSE(Jsb_PackDense(JsValue{JS_TAG_DOUBLE, 0, bits, 0}, &slot));
  EXPECT_FALSE(Jsb_PackDense(JsValue{JS_TAG_STRING, (intptr_t)1 << 50, 0, 0}, &slot));
  EXPECT_FALSE(Jsb_PackDense(JsValue{JS_TAG_GETSET, 0, 0, 0}, &slot));
  const double x = -0.1;
  memcpy(&bits, &x, sizeof bits);
  const JsValue values[] = {JsValue{JS_TAG_DOUBLE, 0, bits, 0}, JsValue{JS_TAG_INT, -7, 0, 0},
                            JsValue{JS_TAG_INT, INT32_MIN, 0, 0}, JsValue{JS_TAG_BOOLEAN, 1, 0, 0},
                            JsValue{JS_TAG_OBJECT, 0, 0x7FFFFFF0, 0}, JsValue{JS_TAG_ZERO, 0, 0, 0}};
  for (const JsValue& v : values) {
    ASSERT_TRUE(Jsb_PackDense(v, &slot)) << v.tag;
    const JsValue back = Jsb_DenseValue(nullptr, slot);
    EXPECT_EQ(back.tag, v.tag);
    EXPECT_EQ(Jsb_DenseTag(slot), v.tag);
    EXPECT_EQ(v.tag == JS_TAG_DOUBLE || v.tag == JS_TAG_OBJECT ? back.w2 : back.w1,
              v.tag == JS_TAG_DOUBLE || v.tag == JS_TAG_OBJECT ? v.w2 : v.w1);
  }
}

// The atoms alive in the atom table.
int32_t LiveAtoms() {
  int32_t n = 0;
  for (int32_t b = 0; b < Atom_BucketCount(); b++)
    for (Atom a = Atom_BucketHead(b); a; a = Atom_Header(a)->next) n++;
  return n;
}

// An array filled by index takes no property entry and leaves no index atom per element, past the
// index atoms' direct slots neither: the pool and the atom table grow by a handful however long the
// array is.
TEST(DenseElements, TakeNoEntryPerElement) {
  ScriptRun e(0, false, false);
  const int32_t before = e.runtime.heap.poolCount;
  const int32_t atomsBefore = LiveAtoms();
  // Stores into the slots again, compound stores and steps (at the top level and through a local
  // base) make no index atom either: the element reference of a compact array carries no name.
  EXPECT_EQ(e.Run("var a = []; for (var i = 0; i < 70000; i++) a[i] = i; var b = [];"
                  " for (var j = 0; j < 100; j++) b.push([j, j + 1, j + 2]);"
                  " for (i = 0; i < 70000; i++) { a[i] = a[i] + 1; a[i] += 2; a[i]++; }"
                  " function again(c) { for (var k = 0; k < c.length; k++) { c[k] = c[k] * 2; c[k] -= 1; --c[k]; } }"
                  " again(a); again(b[5]);"
                  " out = a.length + ' ' + a[69999] + ' ' + b[99][2] + ' ' + b[5].join();"),
            "70000 140004 101 8,10,12");
  EXPECT_LT(e.runtime.heap.poolCount - before, 1000);
  EXPECT_LT(LiveAtoms() - atomsBefore, 1000);
}

// An array literal's elements are stored a run of constants at a time: up to the first index a
// prototype may hold, which takes the general path (an own element, a setter or getter of the
// chain's as the entry form has them), past the run's length, beside computed elements and holes.
TEST(DenseElements, LiteralRunsStoreAsSingleElementsDo) {
  ScriptRun e;
  const char* const keys = "function keys(a) { var s = ''; for (var k in a) s += k + ','; return s; }\n"
                           "function lit() { return [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,"
                           " 19, 20]; }\n";
  const ScriptCase cases[] = {
      {"out = show(lit());", "0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20 #21"},
      {"out = show([0.5, null, true, false, undefined, -0, 'a', 7, -2147483648, 1e300]) + ' ' + (1 / [5, -0][1]);",
       "0.5|null|true|false|undefined|0|a|7|-2147483648|1e+300 #10 -Infinity"},
      {"function f(x) { return [x, 1, 2, x + 1, 4, 5, , 7, 8]; } out = show(f(9)) + ' ' + keys(f(1));",
       "9|1|2|10|4|5|_|7|8 #9 0,1,2,3,4,5,7,8,"},
      {"Object.prototype[5] = 'p'; Array.prototype[12] = 'q'; var a = lit();"
       " out = show(a) + ' ' + a.hasOwnProperty(5) + a.hasOwnProperty(12) + ' ' + keys([0, 1, 2, 3, 4, 5, 6]);"
       " delete Object.prototype[5]; delete Array.prototype[12];",
       "0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20 #21 truetrue 0,1,2,3,4,5,6,12,"},
      {"var seen = ''; Array.prototype.__defineSetter__('3', function (v) { seen += 'set' + v; });"
       " var a = [0, 1, 2, 3, 4, 5]; out = show(a) + ' ' + a.hasOwnProperty(3) + ' [' + seen + ']';"
       " delete Array.prototype[3];",
       "0|1|2|3|4|5 #6 true []"},
      {"Array.prototype.__defineGetter__('2', function () { return 'g'; }); var b = [0, 1, 2, 3];"
       " out = show(b) + ' ' + b.hasOwnProperty(2); delete Array.prototype[2];",
       "0|1|2|3 #4 true"},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(e.Run(std::string(SHOW) + keys + c.script), c.expected) << c.script;
}

// A literal's elements take no allocation of their own past the slot block: in particular no index
// atom is made and dropped again for each element whose index no atom holds.
TEST(DenseElements, LiteralElementsAllocateNothingEach) {
  const auto allocations = [](const char* script) {
    ScriptRun e(0, false, false);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(e.Run(script), "ok");
    return Mem_GetDebugAllocCalls();
  };
  const int32_t longer = allocations(
      "var keep; for (var i = 0; i < 300; i++) keep = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, i, i]; out = 'ok';");
  const int32_t shorter = allocations("var keep; for (var i = 0; i < 300; i++) keep = [i, i]; out = 'ok';");
  EXPECT_LT(longer - shorter, 300);
}

// Every allocation of a run that turns compact slots into entries (a named property, a hole, for-in)
// fails once in turn: the script ends one way or another and nothing is left behind.
// Runs a script whole (it must give expected), then once with each of its allocations failing in
// turn: each run ends one way or another, and leaves nothing behind (the sanitizer's leak check).
void RunFailingEachAllocation(const char* script, const char* expected) {
  {
    ScriptRun whole(0, false, false);
    ASSERT_EQ(whole.Run(script), expected);
  }
  for (int32_t n = 1;; n++) {
    ScriptRun e(0, false, false);
    Mem_SetDebugFailAt(n, 0);
    e.Run(script);
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    if (calls < n) break;
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "allocation " << n;
      break;
    }
  }
}

TEST(DenseElements, FailingSpillsLeaveNoState) {
  RunFailingEachAllocation(
      "var a = ['a', 'b', {}, 4]; a.x = 1; var b = [1, 2]; b[5] = 'y'; var s = '';"
      " var c = ['p', 'q']; for (var k in c) s += k; out = a.join() + b.join() + s;",
      "a,b,[object Object],41,2,,,,y01");
}

// push on an array with the compact store appends to its slots where no prototype holds the index,
// and hands the rest to the stores one by one: the results are those of the stores (node's too).
TEST(DenseElements, PushAppendsAsItsStoresWould) {
  const ScriptCase cases[] = {
      {"var a = [1, 2]; var n = a.push(3, 'x', {}, null); out = show(a) + ' ' + n;",
       "1|2|3|x|[object Object]|null #6 6"},
      {"var a = []; for (var i = 0; i < 40; i++) a.push(i * 2, i); out = show(a).length + ' ' + a[79] + ' ' + a.length;",
       "228 39 80"},
      // More arguments than one step appends.
      {"var a = [], args = []; for (var i = 0; i < 20; i++) args[i] = i; out = a.push.apply(a, args) + ' ' + show(a);",
       "20 0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19 #20"},
      // A length past the slots, holes, no arguments, an array-like object.
      {"var a = [0, 1]; a.length = 5; a.push(7); out = show(a) + ' ' + a.hasOwnProperty(4) + a.hasOwnProperty(5);",
       "0|1|_|_|_|7 #6 falsetrue"},
      {"var a = [1, , 3]; a.push(4); out = show(a) + ' ' + (1 in a) + ' ' + a.push() + ' ' + a.length;",
       "1|_|3|4 #4 false 4 4"},
      {"var o = {length: 1, 0: 'a'}; var n = Array.prototype.push.call(o, 'b', 'c'); out = n + ' ' + o.length + o[1] + o[2];",
       "3 3bc"},
      // An index that a prototype holds stops the append there.
      {"Object.prototype[2] = 'p'; var a = [0]; a.push(5, 6, 7); out = show(a) + ' ' + a.hasOwnProperty(2);"
       " delete Object.prototype[2];",
       "0|5|6|7 #4 true"},
  };
  {
    ScriptRun e;
    for (const ScriptCase& c : cases) EXPECT_EQ(e.Run(std::string(SHOW) + c.script), c.expected) << c.script;
  }
  RunFailingEachAllocation("var a = [1]; for (var i = 0; i < 24; i++) a.push(i, i + 0.5); out = a.length + ',' + a[48];",
                           "49,23.5");
}

// An array given its length before its elements takes room for them at once when it fills (a
// length far above MAX_RESERVED only caps the growth): what scripts see stays as with any growth,
// at the edges of that rule too.
TEST(DenseElements, FillTowardAGivenLengthKeepsItsResults) {
  const char* const keys = "function keys(a) { var s = ''; for (var k in a) s += k + ','; return s; }\n";
  const ScriptCase cases[] = {
      {"var a = new Array(5); for (var i = 0; i < 5; i++) a[i] = i / 2; out = show(a);", "0|0.5|1|1.5|2 #5"},
      // A fill that stops early, one that passes the length, holes (for-in in the entry form's
      // insertion order, as for any array here).
      {"var a = new Array(8); for (var i = 0; i < 3; i++) a[i] = 's' + i; out = show(a) + ' ' + keys(a);",
       "s0|s1|s2|_|_|_|_|_ #8 0,1,2,"},
      {"var a = new Array(3); for (var i = 0; i < 20; i++) a[i] = i; out = a.length + ' ' + a[19] + ' ' + keys(a).length;",
       "20 19 50"},
      {"var a = new Array(6); a[0] = 0; a[2] = 2; a[1] = 1; out = show(a) + ' ' + keys(a);", "0|1|2|_|_|_ #6 0,2,1,"},
      // A length shrunk and raised again while filling, a length set on a literal.
      {"var a = new Array(10); for (var i = 0; i < 6; i++) a[i] = i; a.length = 3; a[3] = 'x'; a.push(9);"
       " out = show(a);",
       "0|1|2|x|9 #5"},
      {"var a = [1]; a.length = 40; for (var i = 1; i < 40; i++) a[i] = i; a.push('e');"
       " out = a.length + ' ' + a[39] + a[40] + ' ' + (41 in a);",
       "41 39e false"},
      // Lengths far above the elements, one past the int range.
      {"var a = new Array(100000000); a[0] = 1; a[1] = {}; out = a.length + ' ' + typeof a[1] + ' ' + keys(a);",
       "100000000 object 0,1,"},
      {"var a = []; a.length = 4294967295; a[0] = 'z'; a[1] = 2; out = a.length + a[0] + a[1] + (2 in a);",
       "4294967295z2false"},
  };
  {
    ScriptRun e;
    for (const ScriptCase& c : cases) EXPECT_EQ(e.Run(std::string(SHOW) + keys + c.script), c.expected) << c.script;
  }
  {
    // Lengths at the bound and past it (long fills: no collection at each allocation).
    ScriptRun e(0, false, false);
    EXPECT_EQ(e.Run("var n = [65536, 65537, 100000], s = ''; for (var j = 0; j < 3; j++) { var a = new Array(n[j]);"
                    " for (var i = 0; i < n[j]; i++) a[i] = i; a[n[j]] = 'e';"
                    " s += a.length + ',' + a[n[j] - 1] + a[n[j]] + ' '; } out = s;"),
              "65537,65535e 65538,65536e 100001,99999e ");
  }
  RunFailingEachAllocation("var a = new Array(40); for (var i = 0; i < 40; i++) a[i] = i + 0.5; var b = [];"
                           " b.length = 30; for (i = 0; i < 30; i++) b[i] = 's' + i; out = a[39] + b[29] + b.length;",
                           "39.5s2930");
}

// The record of the compact array that a global variable holds (null for anything else).
const JsObject* DenseArrayRecord(ScriptRun& e, const char* name) {
  JsValue v;
  EXPECT_TRUE(Js_GetNamedProperty(e.context, e.global, name, &v)) << name;
  const JsObject* o = v.tag == JS_TAG_OBJECT ? Js_ObjectRecord(&e.runtime, v.w2) : nullptr;
  return o && o->hooks == &Jsb_DenseArrayClass ? o : nullptr;
}

// The block a fill toward a given length takes: room for the length (no more than the heap's
// rounding), for a length far above the elements only the slots' usual steps, and past the bound
// steps that stop at the length.
TEST(DenseElements, FillTowardAGivenLengthTakesRoomForItOnce) {
  ScriptRun e(0, false, false);
  ASSERT_EQ(e.Run("var a = new Array(20000), b = new Array(50000000), c = new Array(70000);"
                  " for (var i = 0; i < 20000; i++) a[i] = i * 0.5; b[0] = 1; b[1] = 2;"
                  " for (i = 0; i < 70000; i++) c[i] = i; out = 'ok';"),
            "ok");
  const auto bytes = [&](const char* name) {
    const JsObject* o = DenseArrayRecord(e, name);
    EXPECT_TRUE(o && o->elements) << name;
    return o && o->elements ? Mem_GetHandleSize(o->elements) : 0;
  };
  const int32_t slots = (int32_t)sizeof(JsDenseSlot), header = (int32_t)sizeof(JsDenseElements);
  EXPECT_GE(bytes("a"), header + 20000 * slots);
  EXPECT_LE(bytes("a"), header + 20000 * slots + 4096);
  EXPECT_LE(bytes("b"), 256);
  EXPECT_GE(bytes("c"), header + 70000 * slots);
  EXPECT_LE(bytes("c"), header + 70000 * slots + 4096);
}

// pop on an array with the compact store and no holes takes its last slot in place; a length past
// the slots, holes, inherited indexes and array-like objects take the general path: the results and
// lengths are the same either way (node's too).
TEST(DenseElements, PopTakesTheLastSlotAsTheGeneralPathWould) {
  const ScriptCase cases[] = {
      {"var a = [1, 'two', {k: 3}, 4.5, null, undefined, true], s = [];"
       " while (a.length) { var v = a.pop(); s.push(typeof v + (v && v.k ? v.k : v) + a.length); }"
       " out = s.join() + ' ' + a.pop() + ' ' + show(a);",
       "booleantrue6,undefinedundefined5,objectnull4,number4.53,object32,stringtwo1,number10 undefined  #0"},
      {"var a = ['x' + 1, 'y' + 2]; var p = a.pop(); out = p + a.pop() + p + ' ' + show(a);", "y2x1y2  #0"},
      {"var a = [1, 2, 3]; a.length = 5; out = a.pop() + ' ' + a.pop() + ' ' + a.pop() + ' ' + show(a);",
       "undefined undefined 3 1|2 #2"},
      {"var a = [1, 2, 3]; delete a[2]; out = a.pop() + ' ' + a.pop() + ' ' + show(a);", "undefined 2 1 #1"},
      {"var a = [1, , 3]; out = a.pop() + ' ' + show(a) + ' ' + a.pop() + ' ' + show(a);", "3 1|_ #2 undefined 1 #1"},
      {"Array.prototype[2] = 'p'; var a = [1, 2]; a.length = 3; var b = [7, 8, 9];"
       " out = a.pop() + ' ' + a.hasOwnProperty(2) + ' ' + b.pop() + b[2] + ' ' + show(b); delete Array.prototype[2];",
       "p false 9p 7|8 #2"},
      {"var o = {length: 2, 0: 'a', 1: 'b'}, q = {length: '3', 2: 'z'}, e = {}; var P = Array.prototype.pop;"
       " out = P.call(o) + o.length + (1 in o) + ' ' + P.call(q) + q.length + ' ' + P.call(e) + e.length;",
       "b1false z2 undefined0"},
      {"var a = []; for (var i = 0; i < 100; i++) a.push(i * 2); var n = 0; while (a.length > 50) n += a.pop();"
       " a.pop(); a.push('x'); a.x = 1; out = n + ' ' + a[49] + ' ' + (50 in a) + ' ' + a.length + a.x;",
       "7450 x false 501"},
  };
  {
    ScriptRun e;
    for (const ScriptCase& c : cases) EXPECT_EQ(e.Run(std::string(SHOW) + c.script), c.expected) << c.script;
  }
  RunFailingEachAllocation("var a = []; for (var i = 0; i < 24; i++) a.push('s' + i, i); var s = '';"
                           " while (a.length > 3) s = a.pop() + s; out = a.length + ',' + s.length + ',' + a.pop();",
                           "3,95,s1");
}

}  // namespace

namespace {

// The literal the sharing tests make again and again: constants of every kind a slot holds.
const char* const LITERAL = "function lit() { return [0, 1.5, 2, 's', 4, null, true]; }\n";
const char* const LITERAL_SHOWN = "0|1.5|2|s|4|null|true #7";

// Every way of changing an array, on one of two arrays made by a constant literal's site: the changed
// one shows node's result, the other one and the site run again still show the literal.
TEST(DenseElements, ConstantLiteralsStayTheirsWhenAnotherArrayOfTheSiteChanges) {
  const ScriptCase cases[] = {
      {"a[0] = 'x';", "x|1.5|2|s|4|null|true #7"},
      {"a[2] += 5; a[1]++; --a[4];", "0|2.5|7|s|3|null|true #7"},
      {"a[1] = {k: 7}; var junk = []; for (var i = 0; i < 50; i++) junk.push({}); a[6] = a[1].k;",
       "0|[object Object]|2|s|4|null|7 #7"},
      {"a.push('p', 'q');", "0|1.5|2|s|4|null|true|p|q #9"},
      {"a.pop(); a.pop();", "0|1.5|2|s|4 #5"},
      {"a.shift();", "1.5|2|s|4|null|true #6"},
      {"a.unshift('u');", "u|0|1.5|2|s|4|null|true #8"},
      {"a.splice(1, 2, 'y');", "0|y|s|4|null|true #6"},
      {"a.reverse();", "true|null|4|s|2|1.5|0 #7"},
      {"a.sort();", "0|1.5|2|4|null|s|true #7"},
      {"a.sort(function (x, y) { return String(y) < String(x) ? -1 : 1; });", "true|s|null|4|2|1.5|0 #7"},
      {"a.length = 2;", "0|1.5 #2"},
      {"a.length = 9; a[8] = 'e';", "0|1.5|2|s|4|null|true|_|e #9"},
      {"a.length = 0;", " #0"},
      {"delete a[6];", "0|1.5|2|s|4|null|_ #7"},
      {"delete a[1];", "0|_|2|s|4|null|true #7"},
      {"a.x = 1;", "0|1.5|2|s|4|null|true #7"},
      {"for (var k in a) a[k] = k + '!';", "0!|1!|2!|3!|4!|5!|6! #7"},
      {"a[6] = 'n';", "0|1.5|2|s|4|null|n #7"},
      {"a[7] = 'next';", "0|1.5|2|s|4|null|true|next #8"},
      {"a[10] = 'far';", "0|1.5|2|s|4|null|true|_|_|_|far #11"},
      {"var s = a.concat([1]).slice(1).join(); a.length = 5; a[0] = s.length;", "17|1.5|2|s|4 #5"},
      {"Array.prototype.push.call(a, 'c'); Array.prototype.splice.call(a, 0, 1);", "1.5|2|s|4|null|true|c #7"},
      // The fused element steps of a local base: places, compound stores and steps in a loop.
      {"function twice(c) { for (var i = 0; i < 5; i++) { c[i] = c[i] * 2; c[i] += 1; c[i]++; } } twice(a);",
       "2|5|6|NaN|10|null|true #7"},
      {"function fill(c) { var j = 0; for (var i = 0; i < 3; i++) c[i] = c[j + i] + c[i]; } fill(a);",
       "0|3|4|s|4|null|true #7"},
      {"function put(c, i) { c[i] = c[i] * 2 + 1; } put(a, 1); put(a, 2);", "0|4|5|s|4|null|true #7"},
  };
  const auto script = [](const ScriptCase& c) {
    return std::string(SHOW) + LITERAL + "var a = lit(), b = lit(); " + c.script +
           " out = show(a) + ' ' + show(b) + ' ' + show(lit());";
  };
  const auto expected = [](const ScriptCase& c) {
    return std::string(c.expected) + " " + LITERAL_SHOWN + " " + LITERAL_SHOWN;
  };
  {
    ScriptRun e;
    for (const ScriptCase& c : cases) EXPECT_EQ(e.Run(script(c)), expected(c)) << c.script;
  }
  // The same in the shortest slices and in one-millisecond ones.
  for (int32_t budget : {0, 1}) {
    ScriptRun e(0, false, true);
    FakeClock_SetStep(1);
    for (const ScriptCase& c : cases) EXPECT_EQ(e.Run(script(c), budget), expected(c)) << budget << " " << c.script;
  }
  FakeClock_SetStep(0);
}

// The arrays of one constant literal site share one element block, each until its first change;
// literals with holes, computed or object elements, a length past their elements or an index a
// prototype holds keep slots of their own.
TEST(DenseElements, OnlyConstantLiteralsShareTheirBlock) {
  const struct {
    const char* literal;
    bool shared;
  } cases[] = {
      {"[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]", true},
      {"['String for key 1 in leaf node', -0, 1e300, -7.5, null, false, true]", true},
      {"[1, NaN]", false},  // (NaN, Infinity and undefined are names)
      {"[7]", true},
      {"[1, , 3]", false},
      {"[1, 2, , ]", false},
      {"[1, i]", false},
      {"[[1], 2]", false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    ScriptRun e(0, false, false);
    // (The first run of a site may find index names unknown yet and store its elements one by one.)
    ASSERT_EQ(e.Run(std::string("var i = 0; function f() { return ") + c.literal + "; } f(); var a = f(), b = f();"
                    " out = 'ok';"),
              "ok");
    const auto block = [&](const char* name) {
      const JsObject* o = DenseArrayRecord(e, name);
      return o ? o->elements : nullptr;
    };
    EXPECT_EQ(block("a") && block("a") == block("b"), c.shared) << c.literal;
    if (!c.shared) continue;
    EXPECT_TRUE(Jsb_DenseShared(block("a"))) << c.literal;
    ASSERT_EQ(e.Run("a[0] = a[0]; out = 'ok';"), "ok");
    EXPECT_NE(block("a"), block("b")) << c.literal;
    EXPECT_FALSE(Jsb_DenseShared(block("a"))) << c.literal;
    EXPECT_TRUE(Jsb_DenseShared(block("b"))) << c.literal;
  }
  // An index a prototype holds: the elements go one by one, as the chain has them.
  ScriptRun e;
  EXPECT_EQ(e.Run("Array.prototype.__defineSetter__('2', function (v) { this.seen = v; });"
                  " function f() { return [0, 1, 2]; } var a = f(); out = a.hasOwnProperty(2) + ' ' + a.seen + ' ' +"
                  " a.length; delete Array.prototype[2];"),
            "true undefined 3");
}

// A literal site's arrays share while the prototypes hold none of its indexes, answered again from
// the chain last found so while its objects are unchanged: once a prototype gains an entry of one
// of the indexes (by a store, a store deleted again, in a prototype too large for list scans), the
// next array of the site stores its elements one by one (the results are node's).
TEST(DenseElements, AnIndexAPrototypeGainsEndsTheSharingAtOnce) {
  const struct {
    const char* before;  // run before the site's first arrays
    const char* change;  // then this, before the next array
    const char* probe;   // what the next array, x, shows of it
    const char* expected;
  } cases[] = {
      {"", "Object.prototype[3] = 'p';", "({})[3]", "0|1|2|3 p"},
      {"", "Array.prototype[1] = 'p';", "[][1]", "0|1|2|3 p"},
      {"", "Object.prototype[0] = 'd'; delete Object.prototype[0];", "[][0]", "0|1|2|3 undefined"},
      {"for (var i = 0; i < 16; i++) Object.prototype['m' + i] = i;", "Object.prototype[2] = 'p';", "[][2]",
       "0|1|2|3 p"},
  };
  for (const auto& c : cases) {
    ScriptRun e(0, false, false);
    ASSERT_EQ(e.Run(std::string(SHOW) + c.before +
                    " function f() { return [0, 1, 2, 3]; } f(); var a = f(), b = f(); out = show(a);"),
              "0|1|2|3 #4")
        << c.change;
    const auto block = [&](const char* name) {
      const JsObject* o = DenseArrayRecord(e, name);
      return o ? o->elements : nullptr;
    };
    ASSERT_TRUE(block("a") && block("a") == block("b") && Jsb_DenseShared(block("a"))) << c.change;
    EXPECT_EQ(e.Run(std::string(c.change) + " var x = f(); out = x.join('|') + ' ' + " + c.probe + ";"), c.expected)
        << c.change;
    EXPECT_NE(block("x"), block("a")) << c.change;
    // The arrays made before keep the shared block.
    EXPECT_EQ(block("a"), block("b")) << c.change;
  }
}

// The code that made the shared block may go before the arrays over it (eval text, a function made
// from text and dropped): the arrays keep their elements, strings included, through collections.
TEST(DenseElements, SharedBlocksOutliveTheirCode) {
  ScriptRun e;
  EXPECT_EQ(e.Run(std::string(SHOW) +
                  "var f = new Function(\"return ['m', 'n'];\"); f(); var b = f(), c = f(); f = null;"
                  " function g() { return eval(\"(function () { return ['p', 'q', 3]; })\"); } var h = g(); h();"
                  " var a = h(); h = null;"
                  " var junk = []; for (var i = 0; i < 200; i++) junk.push({}, 'j' + i); junk = null;"
                  " c.push('o'); out = show(a) + ' ' + show(b) + ' ' + show(c) + ' ' + show(g()());"),
            "p|q|3 #3 m|n #2 m|n|o #3 p|q|3 #3");
  // Both arrays still stand on their literals' blocks, whose code has gone: each is the one holder.
  for (const char* name : {"a", "b"}) {
    const JsObject* o = DenseArrayRecord(e, name);
    ASSERT_TRUE(o && o->elements && Jsb_DenseShared(o->elements)) << name;
    EXPECT_EQ(static_cast<const JsDenseElements*>(o->elements->block)->shared, -1) << name;
  }
  EXPECT_EQ(e.Run("out = show(b) + a.pop() + a.pop();"), "m|n #23q");
}

// Each allocation of the first changes of shared arrays (the copies) fails once in turn: the script
// ends one way or another, the other arrays keep the literal and nothing is left behind.
TEST(DenseElements, FailingCopiesOfSharedBlocksLeaveNoState) {
  RunFailingEachAllocation(
      "function lit() { return ['s', 1, 2.5, 't']; } var b = lit(), x = lit(), y = lit(), z = lit(), w = lit();"
      " x[0] = 'x'; y.push('y'); z.pop(); w.length = 1; var v = lit(); delete v[3]; v[1] += 1;"
      " out = b.join() + x.join() + y.join() + z.join() + w.join() + v.join() + lit().join();",
      "s,1,2.5,tx,1,2.5,ts,1,2.5,t,ys,1,2.5ss,2,2.5,s,1,2.5,t");
}

}  // namespace
