// String methods over multibyte charsets: positions, lengths, charCodeAt, case changes, split,
// patterns and lastIndex count characters of UTF-8 and Shift_JIS text, never bytes, and a search
// never matches inside a character (a Shift_JIS trail byte may be "\" or "]"). Each script runs at
// slice budgets 0, 1 and unlimited with every block moving and a collection at each allocation. A
// pattern that backtracks without end is stopped by the script's time limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/js_charset.h"
#include "script/js_regexp.h"
#include "script/tests/engine_support.h"
#include "script/tests/jsb_script_run.h"

namespace {

std::string Convert(const std::string& text, int32_t to, int32_t from) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t bound = Js_ConvertText(nullptr, bytes, (int32_t)text.size(), to, from);
  if (bound <= 0) return text.empty() ? text : "<not convertible>";
  std::string out((size_t)bound, '\0');
  const int32_t n = Js_ConvertText(reinterpret_cast<uint8_t*>(out.data()), bytes, (int32_t)text.size(), to, from);
  out.resize(n > 0 ? (size_t)n : 0);
  return out;
}

struct Case {
  const char* name;
  const char* script;  // UTF-8 here, converted to the engine's charset
  const char* expected;
};

const Case CASES[] = {
    {"length and positions", "var s = '日本語テキスト'; print(s.length, s.charAt(2), s.indexOf('テ'), s.lastIndexOf('ト'));",
     "7 語 3 6\nok"},
    {"charCodeAt gives the UCS-2 code", "print('日本'.charCodeAt(0), '日本'.charCodeAt(1), 'aア'.charCodeAt(1), '日'.charCodeAt(1));",
     "26085 26412 12450 NaN\nok"},
    {"fromCharCode", "print(String.fromCharCode(26085, 65, 12450));", "日Aア\nok"},
    {"slices count characters", "var s = 'アイウエオ'; print(s.slice(-2), s.substring(1, 3), s.substr(3, 1), s.slice(1, -1));",
     "エオ イウ エ イウエ\nok"},
    {"case changes", "print('ａｂｃＸ'.toUpperCase(), 'ΑΒΓ'.toLowerCase(), 'abcア'.toUpperCase());", "ＡＢＣＸ αβγ ABCア\nok"},
    {"split by characters", "var p = '日本語'.split(''); print(p.length, p[0], p[2], 'ア,イ'.split(',')[1]);",
     "3 日 語 イ\nok"},
    {"no match inside a character",
     "var s = 'ソ表\\\\'; print(s.length, s.indexOf('\\\\'), s.split('\\\\').length, s.lastIndexOf('\\\\'),"
     " 'ソ]'.split(']').length, /\\\\/.exec(s).index, s.search(/]/));",
     "3 2 2 2 2 2 -1\nok"},
    {"patterns and lastIndex", "var g = /イ/g; g.exec('アイイ'); var a = g.lastIndex; g.exec('アイイ');"
                               " print(a, g.lastIndex, '日本語'.replace(/本/, '[$&]'), 'アイウ'.match(/./g).length,"
                               " /語$/.exec('日本語').index, 'アイウ'.replace(/(?:)/g, '-'));",
     "2 3 日[本]語 3 2 -ア-イ-ウ-\nok"},
    {"ignore case beyond ASCII", "print(/ａ/i.test('Ａ'), /[α-ω]+/i.exec('ΣΤΑ')[0], /ж/i.test('Ж'));", "true ΣΤΑ true\nok"},
    {"replacement functions see character indexes",
     "var seen = ''; '日本日本'.replace(/本/g, function (m, i) { seen += i; return m; }); print(seen);", "13\nok"},
};

class MultibyteStrings : public ::testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

TEST_P(MultibyteStrings, PositionsCountCharacters) {
  const int32_t charset = std::get<0>(GetParam()), budget = std::get<1>(GetParam());
  ScriptEngine e({}, charset);
  for (const Case& c : CASES) {
    const std::string script = Convert(c.script, charset, JS_CHARSET_UTF_8);
    ASSERT_NE(script, "<not convertible>") << c.name;
    const std::string got = Convert(e.Run(script, budget), JS_CHARSET_UTF_8, charset);
    EXPECT_EQ(got, c.expected) << c.name << " in charset " << charset << " at budget " << budget;
  }
}

INSTANTIATE_TEST_SUITE_P(CharsetsAndBudgets, MultibyteStrings,
                         ::testing::Combine(::testing::Values(JS_CHARSET_UTF_8, JS_CHARSET_SHIFT_JIS),
                                            ::testing::Values(0, 1, 1000000)));

}  // namespace

namespace {

// Each allocation of a script's run fails in turn: the script either finishes or is stopped, and
// no string, object, program or state block is left behind (the engine checks its heap when it is
// destroyed), also when replace fails between its function calls.
TEST(StringMethods, FailingAllocations) {
  const std::string script =
      "var s = 'aXbXc'.replace(/X/g, function (m, i) { return '<' + i + '>'; }) + 'abc'.split('').length +"
      " 'a1b2'.match(/\\d/g).length + '日本'.charAt(1) + /(a)(b)/.exec('ab')[2] + 'x'.replace('x', '$&$&') +"
      " 'q'.search(/q/) + RegExp.$1 + 'a,b'.split(/(,)/).length + 'AbC'.toLowerCase() + new RegExp('c+', 'g');"
      "print(s);";
  const std::string finished = "a<1>b<3>c32本bxx03abc/c+/g\nok";
  {
    ScriptEngine e;
    ASSERT_EQ(e.Run(script, 1000000, false), finished);
  }
  for (int32_t n = 1;; n++) {
    ScriptEngine e;
    Mem_SetDebugFailAt(n, 0);
    const std::string got = e.Run(script, 1000000, false);
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    EXPECT_TRUE(got == finished || got == "stopped" || got == "compile error") << n << ": " << got;
    if (calls < n) {  // every allocation has had its turn
      EXPECT_GT(n, 150) << "the run allocates more than that";
      break;
    }
  }
}

}  // namespace

namespace {

// Sums of strings that a script makes again (which may be the string made the first time) are the
// same to it as new strings in every way it can look: equality, length, characters read through
// the character index of a long multibyte text, searches, comparisons, property names and compound
// assignments, in both charsets, with every block moving, with and without a collection at each
// allocation. The engine checks at its end that no string was left behind.
TEST(StringSums, SumsMadeAgainAreTheSameAsNewOnes) {
  const Case cases[] = {
      {"repeated labels",
       "var t = '日本'; var a = []; for (var i = 0; i < 40; i++) a.push('String for key ' + t + ' in leaf node');"
       "print(a[0] === a[39], a[5] == a[6], a[1].length, a[2].charCodeAt(16), a[3].charAt(15), a[4].charAt(29),"
       " a[5].indexOf('leaf'), a[6].lastIndexOf('e'), a[7] < a[8] + '!', a[9].split(' ').length,"
       " a[10].substring(15, 17), a[11].slice(-4), a.join('').length);",
       "true true 30 26412 日 e 21 29 true 7 日本 node 1200\nok"},
      {"property names",
       "var t = '日本'; var o = {}; for (var i = 0; i < 3; i++) o['k' + t] = i; var n = 0; for (var k in o) n++;"
       "print(n, o['k' + t], o.hasOwnProperty('k' + t), ('k' + t) in o);",
       "1 2 true true\nok"},
      {"compound assignments",
       "var p = {s: 'ab'}; p.s += 'cd'; var q = 'ab'; q += 'cd'; var r = 'ab' + 'cd';"
       "print(p.s === q, q === r, p.s.length, [q, r].join());",
       "true true 4 abcd,abcd\nok"},
      {"empty texts", "var e = ''; for (var i = 0; i < 3; i++) e = e + '' + ''; print(e.length, e === '', '' + '' === '');",
       "0 true true\nok"},
  };
  for (const int32_t charset : {JS_CHARSET_UTF_8, JS_CHARSET_SHIFT_JIS}) {
    for (const bool collect : {false, true}) {
      ScriptEngine e({}, charset);
      for (const Case& c : cases) {
        const std::string got = Convert(e.Run(Convert(c.script, charset, JS_CHARSET_UTF_8), 1000000, collect),
                                        JS_CHARSET_UTF_8, charset);
        EXPECT_EQ(got, c.expected) << c.name << " in charset " << charset << (collect ? " collecting" : "");
      }
    }
  }
}

// The heap's bytes in use past those before the run.
int64_t BytesInUseSince(int64_t before) { return Mem_GetHeapTotal() - Engine_FreeBytes() - before; }

// Kept sums of the same two strings share one block: 4,000 labels of 200 bytes held in an array
// take about the array (each was a block of its own before). So do kept variants of a short text
// that repeat an earlier one from other operands (pieces cut out of it and put back with a new
// character). A text built by += keeps only itself: the long steps on the way are never held for
// sharing.
TEST(StringSums, EqualSumsShareOneBlockAndLongBuildsKeepNothing) {
  const struct {
    const char* script;
    const char* expected;
    int64_t bound;  // bytes the run may leave in use
  } cases[] = {
      {"var t = String(12345), head = 'String for key ' + Array(180).join('-'), a = [];"
       "for (var i = 0; i < 4000; i++) a.push(head + t + ' in leaf node'); var out = a[3999].length;",
       "212", 160 * 1024},
      {"var s = 'abcdefghij', a = [];"
       "for (var i = 0; i < 4000; i++) { var p = i % 5; a.push(s.substring(0, p) + String.fromCharCode(65 + i % 3) +"
       " s.substring(p + 1, s.length)); } var out = a[14] + (a[14] === a[3989]);",
       "abcdCfghijtrue", 160 * 1024},
      {"var s = ''; for (var i = 0; i < 32768; i++) s += 'x'; var out = s.length;", "32768", 32768 + 96 * 1024},
  };
  for (const auto& c : cases) {
    ScriptRun e(0, false, false);
    const int64_t before = Mem_GetHeapTotal() - Engine_FreeBytes();
    EXPECT_EQ(e.Run(c.script), c.expected);
    EXPECT_LT(BytesInUseSince(before), c.bound) << c.script;
  }
}

// A search that backtracks without end (nested quantifiers over text lacking the last letter, the
// matcher's step limit raised out of reach) ends when the script's time limit passes, read from the
// engine's held clock, whichever method runs it; ordinary searches under the same limit answer as
// always.
TEST(StringPatterns, TheTimeLimitStopsARunawaySearch) {
  const char* const runaway[] = {
      "/(a+)+b/.test(s)",
      "/(a+)+b/g.exec(s)",
      "s.replace(/(a+)+b/g, function () { return '-'; })",
      "s.match(/(a+)+b/)",
      "s.split(/(a+)+b/)",
      "s.search(/(a|aa)+b/)",
  };
  for (const char* call : runaway) {
    ScriptRun e(0, false, false);
    StopPastTimeLimit(e, 5000);
    Rx_SetStepLimit(&e.runtime, 0x7fffffff);
    const uint32_t before = FakeClock_Read();
    const std::string script =
        std::string("out = 'started'; var s = Array(41).join('a'); ") + call + "; out = 'finished';";
    EXPECT_EQ(e.Run(script, 20), "stopped") << call;
    EXPECT_EQ(e.Property(e.global, "out"), "started") << call;
    EXPECT_GE(FakeClock_Read() - before, 5000u) << call;
    EXPECT_EQ(e.Run("out = /(a+)+b/.test('aaaaaaaaaaaab') + ' ' + 'xaaab'.replace(/(a+)+b/, '-') + ' ' +"
                    " 'a1b22c'.split(/\\d+/).join();", 20),
              "true x- a,b,c")
        << call;
    FakeClock_SetStep(0);
    e.runtime.longScript = nullptr;
  }
}

// A long search of a RegExp object's exec or test, or of search or a match without the global flag
// given a RegExp object, gives way to the slice and is taken up where it stopped in the next one:
// the same answers, and lastIndex, with every budget; only the number of slices differs (the held
// clock moves a millisecond a reading).
TEST(StringPatterns, ALongSearchGivesWayToTheSlice) {
  const std::string script =
      "var s = Array(17).join('a'), r = /(a+)+b|a(a)$/g;"
      "var m = r.exec(s), first = m.index + ':' + m[2] + ':' + r.lastIndex;"
      "out = /(a+)+b/.test(s) + ' ' + /(a+)+b/.exec(s + 'x') + ' ' + first + ' ' + r.test(s) + ' ' + r.lastIndex +"
      " ' ' + s.search(/(a+)+b/) + ' ' + s.match(/(a+)+b|(a)$/)[2] + ' ' + ('b' + s).search(/(a+)+$/);";
  const char* expected = "false null 14:a:16 false 0 -1 a 1";
  std::vector<int32_t> slices;
  for (int32_t budget : {-1, 50, 20, 0}) {
    ScriptRun e(0, false, false);
    Rx_SetStepLimit(&e.runtime, 0x7fffffff);
    FakeClock_SetStep(1);
    EXPECT_EQ(e.Run(script, budget), expected) << budget;
    FakeClock_SetStep(0);
    slices.push_back(e.slices);
  }
  EXPECT_EQ(slices[0], 0);
  EXPECT_GT(slices[2], 20);
  EXPECT_GT(slices[3], slices[2]);
}

}  // namespace
