// The language as written: small programs, each with the text of its value or the name of the error
// it throws. Every program runs through eval inside a function of its own, so that a syntax error
// is caught like any other. The rows that node answers the same way are run through node as well;
// the others are where the engine keeps the older grammar's answer (a line separator inside a string
// literal) or node has no answer to give (a bare return at the top of a program).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/tests/jsb_script_run.h"

namespace {

struct LanguageRow {
  const char* program;
  const char* expected;  // String(value), or the error's name
  bool node = true;      // node gives the same answer
};

const LanguageRow ROWS[] = {
    // Built-in methods are no constructors and have no prototype.
    {"typeof String.prototype.charAt.prototype", "undefined"},
    {"'prototype' in Math.max", "false"},
    {"new String.prototype.charAt()", "TypeError"},
    {"new Math.floor(1)", "TypeError"},
    {"var f = Array.prototype.push; f.prototype = {}; new f()", "TypeError"},
    {"typeof new String('a') + typeof new Array(2) + (new Function('return 1'))()", "objectobject1"},
    {"Function.prototype.call.length + ',' + Function.prototype.apply.length", "1,2"},

    // Numbers: the exact remainder and its zero's sign, rounding, text to number and back.
    {"1.3 % 1.1", "0.19999999999999996"},
    {"[1 / (-4 % 2), 1 / (-4.5 % 1.5), 1 / (4 % -2), -1 % -1 === 0, 5.5 % -2]", "-Infinity,-Infinity,Infinity,true,1.5"},
    {"[Math.round(0.49999999999999994), Math.round(-2.5), Math.round(2.5), 1 / Math.round(-0.2)]", "0,-2,3,-Infinity"},
    {"[2e87, 1e87, 1.2345678901234568e20, 0.1 + 0.2, 5e-324, 1.7976931348623157e308]",
     "2e+87,1e+87,123456789012345680000,0.30000000000000004,5e-324,1.7976931348623157e+308"},
    {"[1e21, 1e-7, 0.000001, 123e-20, 4.35, -1.5e-9, 100, 1 / 3]",
     "1e+21,1e-7,0.000001,1.23e-18,4.35,-1.5e-9,100,0.3333333333333333"},
    {"parseInt('0x1000000000000000', 16) === 1152921504606846976", "true"},
    {"[parseInt('1000000000000000000000001'), Number('9007199254740993'), parseInt('11111111111111111111111111111111111111111111111111111', 2)]",
     "1e+24,9007199254740992,9007199254740991"},
    {"[Number('9007199254740993.0000000000000000000001'), 2.2250738585072011e-308, 0.1e1000, 1e-400, Number('0x')]",
     "9007199254740994,2.225073858507201e-308,Infinity,0,NaN"},
    {"parseInt('0x1fffffffffffff8', 16) + ',' + parseInt('0x1fffffffffffff7', 16)", "144115188075855870,144115188075855860"},

    // The fixed, exponential and precision forms round the exact value, halves up; other radixes
    // write exact digits up to the one that tells the value apart.
    {"[(0.1).toFixed(20), (1e21).toFixed(2), (123.456).toExponential(10), (2.5).toFixed(0), (1.45).toFixed(1), (-1e-7).toFixed(2)]",
     "0.10000000000000000555,1e+21,1.2345600000e+2,3,1.4,-0.00"},
    {"[(123.456).toPrecision(21), (5e-324).toExponential(3), (0).toExponential(), (12345.6789).toExponential(0), (1e21).toPrecision(3)]",
     "123.456000000000003070,4.941e-324,0e+0,1e+4,1.00e+21"},
    {"[(1/3).toString(2), (255).toString(16), (-0.5).toString(3), (0.1).toString(3), Math.PI.toString(36)]",
     "0.010101010101010101010101010101010101010101010101010101,ff,-0.1111111111111111111111111111111112,"
     "0.0022002200220022002200220022002201,3.53i5ab8p5f"},
    {"[Math.pow(2, 60).toString(3), (1e21).toString(5), (16777216.5).toString(2), (-255).toString(36)]",
     "21200101122222021102111220121112210000,1014102102000000000000000000000,1000000000000000000000000.1,-73"},
    {"(1).toFixed(-1)", "RangeError"},
    {"(1).toFixed(101)", "RangeError"},
    {"(1).toExponential(-1)", "RangeError"},
    {"(1).toPrecision(0)", "RangeError"},
    {"(255).toString(37)", "RangeError"},
    {"[(1.5).toExponential(undefined), (1.5).toPrecision(undefined), (255).toString(undefined)]", "1.5e+0,1.5,255"},
    {"(1).toFixed(21)", "RangeError", false},  // later editions allow up to 100 digits
    {"(1).toPrecision(22)", "RangeError", false},

    // Invalid source text.
    // An escape in a name stands for an identifier character only: an escaped space or line end
    // neither continues a name nor starts one.
    {"var a\\u00A0b = 1", "SyntaxError"},
    {"var \\u00A0x = 1", "SyntaxError"},
    {"var x\\u2028 = 1", "SyntaxError"},
    {"var \\u3000 = 1", "SyntaxError"},
    {"var a\\u0062 = 1; ab", "1"},
    {"var \\u00e9t\\u00e9 = 2; \u00e9t\u00e9", "2"},
    {"0x", "SyntaxError"},
    {"var a = 0x + 1", "SyntaxError"},
    {"'\\u12'", "SyntaxError"},
    {"'\\x4'", "SyntaxError"},
    {"'\\u0041\\x41'", "AA"},
    {"throw\n1", "SyntaxError"},
    {"try { throw 1 } catch (e) { e }", "1"},
    {"/a\nb/", "SyntaxError"},
    {"/a\u2028b/", "SyntaxError"},
    {"'a\u2029b'", "SyntaxError", false},  // a later grammar lets the separators into strings

    // Line and paragraph separators end lines and comments, and conversions skip them.
    {"var a = 1\u2028a + 1", "2"},
    {"1 // note\u2029+ 2", "3"},
    {"(function () { return\u2028 1 })()", "undefined"},
    {"[Number('\\u20285\\u2029'), parseInt('\\u2029 7'), parseFloat('\\u20289.5'), Number('\\u2028')]", "5,7,9.5,0"},
    {"var a\u2028= 3; a", "3"},

    // A function's bare return gives undefined; a slash after a brace reads as the grammar says.
    {"(function () { 1; return; })()", "undefined"},
    {"(function (x) { if (x) return; return 2 })(true)", "undefined"},
    {"var x = {valueOf: function () { return 6 }}/2; x", "3"},
    {"var x = 1 ? {valueOf: function () { return 8 }}/2 : 0; x", "4"},
    {"var o = {a: {valueOf: function () { return 9 }}/3}; o.a", "3"},
    {"var f = function () {} / 2; f", "NaN"},
    {"{}/foo/.source", "foo"},
    {"if (true) {}/x/g.global", "true"},
    {"function g() {}/y/.source", "y"},
    {"a: {}/z/.source", "z"},
    {"switch (1) { case 1: {}/w/.source }", "w"},

    // Groups that take no part in a match are undefined.
    {"typeof /(a)|b/.exec('b')[1]", "undefined"},
    {"typeof 'b'.match(/(a)|b/)[1]", "undefined"},
    {"'b'.replace(/(a)|b/, function (m, g) { return typeof g })", "undefined"},
    {"var p = 'ab'.split(/(x)?b/); p.length + typeof p[1]", "3undefined"},
    {"/(b)/.exec('b'); 'x'.split(/(y)?/); '[' + RegExp.$1 + ']'", "[]"},
    {"/(z)?(a)/.exec('a').length", "3"},

    // Regular-expression rules.
    {"/a{3,1}/.exec('aaaa')", "SyntaxError"},
    {"new RegExp('a{2,1}')", "SyntaxError"},
    {"/a{2,2}/.exec('aaa') + /a{0,0}b/.exec('ab')", "aab"},
    {"new RegExp('x{1}{1,}')", "SyntaxError"},
    {"new RegExp('a*?+')", "SyntaxError"},
    {"/x{2}?/.exec('xxx')[0]", "xx"},
    {"var r = /a/g; r.lastIndex = '1'; r.exec('aa').index", "1"},
    {"var r = /a/g; r.lastIndex = 1.7; r.exec('aa').index", "1"},
    {"var r = /a/g; r.lastIndex = -1; r.exec('aa') + ',' + r.lastIndex", "null,0", false},  // a later edition clamps to 0
    {"['abc'.replace(/(b)/, '[$10]'), 'abc'.replace(/(b)/, '[$01]'), 'abc'.replace(/(b)/, '[$2]'), 'abc'.replace(/(b)/, '[$00]')]",
     "a[b0]c,a[b]c,a[$2]c,a[$00]c"},
    {"'abcdefghijkl'.replace(/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)/, '$11$10$1')", "kjal"},
    {"['xnullx'.replace(null, function (m, i) { return '<' + m + i + '>' }), 'xnullx'.replace('null', 'N')]",
     "x<null1>x,xNx"},
    {"'aXbX'.replace('X', function (m, i, s) { return i + s.length })", "a5bX"},

    // URI functions over surrogates.
    {"encodeURIComponent('\\ud800x')", "URIError"},
    {"encodeURI('a\\udc00')", "URIError"},
    {"encodeURI('a\\ud83d\\ude00b')", "a%F0%9F%98%80b"},
    {"var d = decodeURI('%F0%9F%98%80'); d.length + ',' + (d === '\\ud83d\\ude00')", "2,true"},
    {"decodeURI('%ED%A0%80')", "URIError"},
    {"decodeURIComponent('%C0%80')", "URIError"},
    {"decodeURIComponent('%F4%90%80%80')", "URIError"},
    {"decodeURI('%E2%82%AC%3B')", "\u20AC%3B"},

    // Generic array methods and lengths.
    {"var o = {}; Array.prototype.push.call(o, 1); o.propertyIsEnumerable('length') + ',' + (delete o.length)", "true,true"},
    {"Array.prototype.join.call({0: 'a', 1: 'b', 2: 'c', length: new Number(2)})", "a,b"},
    {"Array.prototype.join.call({0: 'a', 1: 'b', length: new String('1')})", "a"},
    {"var a = [1, 2, 3]; a.length = true; a.length", "1"},
    {"var a = [1, 2, 3]; a.length = new Number(2); a.join()", "1,2"},
    {"var a = [1, 2, 3]; a.length = new String('1'); a.join()", "1"},
    {"var a = []; a.length = new Number(1.5)", "RangeError"},
    {"var a = []; a.length = -1", "RangeError"},
    {"var o = {toLocaleString: function () { return 'L' + this.n }, n: 1};"
     " [o, 5, null, {toLocaleString: function () { return {toString: function () { return 'T' }} }}].toLocaleString()",
     "L1,5,,T"},
    {"[{toLocaleString: 1}].toLocaleString()", "TypeError"},
    {"var a = [1]; a[1] = a; a.toLocaleString()", "1,"},
    // A script valueOf (or toString) read as a length or a lastIndex runs, and what it throws goes on.
    {"var n = 0, a = [1, 2, 3, 4]; a.length = {valueOf: function () { n++; return 2 }}; a.join() + (n > 0)", "1,2true"},
    {"var a = [1, 2, 3]; a.length = {valueOf: null, toString: function () { return '1' }}; a.join()", "1"},
    {"var a = [1]; a.length = {valueOf: function () { return 1.5 }}", "RangeError"},
    {"var a = [1]; a.length = {valueOf: function () { throw new SyntaxError('x') }}", "SyntaxError"},
    {"Array.prototype.join.call({0: 'a', 1: 'b', 2: 'c', length: {valueOf: function () { return 2 }}}, '-')", "a-b"},
    {"var o = {0: 'x', length: {valueOf: function () { return 1 }}}; [Array.prototype.push.call(o, 'y', 'z'), o[2], o.length]",
     "3,z,3"},
    {"Array.prototype.slice.call({0: 1, 1: 2, 2: 3, length: {valueOf: function () { return 3 }}}, {valueOf: function () { return 1 }})",
     "2,3"},
    {"[Array.prototype.pop.call({0: 1, 1: 2, length: {valueOf: function () { return 2 }}}),"
     " Array.prototype.splice.call({0: 1, 1: 2, 2: 3, length: {valueOf: function () { return 3 }}}, 1, 1)]",
     "2,2"},
    {"var log = []; Array.prototype.join.call({length: {valueOf: function () { log.push('length'); return 0 }}},"
     " {toString: function () { log.push('separator'); return '' }}); log", "length,separator"},
    {"Array.prototype.reverse.call({length: {valueOf: function () { throw new EvalError('r') }}})", "EvalError"},
    {"var r = /a/g; r.lastIndex = {valueOf: function () { return 2 }}; [r.exec('aaaa').index, r.lastIndex]", "2,3"},
    {"var r = /a/g; r.lastIndex = {valueOf: function () { return 9 }}; [r.exec('aaaa'), r.lastIndex]", ",0"},
    {"var r = /a/, n = 0; r.lastIndex = {valueOf: function () { n++; return 3 }}; [r.exec('aaaa').index, n, typeof r.lastIndex]",
     "0,1,object"},
    {"var r = /a/g; r.lastIndex = {valueOf: function () { throw new URIError('l') }}; r.test('a')", "URIError"},
    {"var r = /b/g; r.lastIndex = new Number(1); [r.test('ab'), r.lastIndex]", "true,2"},
    // toLocaleString of every element, primitives through their wrappers; Object's calls toString.
    {"[[1, 'a', true, null, undefined, 2.5].toLocaleString(), ({toString: function () { return 'T' }}).toLocaleString()]",
     "1,a,true,,,2.5,T"},
    {"Number.prototype.toLocaleString = function () { return '#' + this }; String.prototype.toLocaleString = function () { return 's' + this };"
     " [1, 'a', [2.5, 'b']].toLocaleString()", "#1,sa,#2.5,sb"},
    {"Number.prototype.toLocaleString = function () { throw new RangeError('n') }; [1].toLocaleString()", "RangeError"},
    {"Boolean.prototype.toLocaleString = 5; [true].toLocaleString()", "TypeError"},
    {"({toString: 3}).toLocaleString()", "TypeError"},

    // U+FEFF is a character of script text.
    {"'\\uFEFF'.charCodeAt(0)", "65279"},
    {"String.fromCharCode(0xFEFF, 65).length + ',' + String.fromCharCode(0xFEFF).charCodeAt(0)", "2,65279"},
    {"[escape('a\\uFEFFb'), unescape('%uFEFF').charCodeAt(0), encodeURI('\\uFEFF'), decodeURI('%EF%BB%BF').charCodeAt(0)]",
     "a%uFEFFb,65279,%EF%BB%BF,65279"},
    {"'a\\uFEFFb'.split('').length + ',' + 'a\\uFEFFb'.indexOf('b')", "3,2"},

    // A for-in loop's member place is evaluated at each step, after the step's name is taken, and
    // the enumerated object before it.
    {"var a = [], n = 0; for (a[n++] in {x: 1, y: 2, z: 3}); a + ',' + n", "x,y,z,3"},
    {"var log = [], h = {}; for ((log.push('place'), h).k in (log.push('object'), {p: 1, q: 2})) log.push(h.k); log",
     "object,place,p,place,q"},
    {"var n = 0, a = []; for (a[n++] in null); for (a[n++] in {}); n", "0"},
    {"var n = 0, a = {}, b = {}; for ((n++ ? b : a)[n > 1 ? 'y' : 'x'] in {p: 1, q: 2}); [a.x, b.y, n]", "p,q,2"},
    {"var s = {}, seen = []; s.__defineSetter__('v', function (x) { seen.push(x) }); for (s.v in {e: 1, f: 2}); seen", "e,f"},
    {"var d = {a: 1, b: 2, c: 3}, h = {}, seen = []; for (h[seen.length] in d) { seen.push(h[seen.length]); delete d.b }; seen",
     "a,c"},
    {"var n = 0, a = []; l: for (var i in {u: 1, v: 1}) for (a[n++] in {x: 1, y: 1}) continue l; n", "2"},
    {"for (undefined.x in {p: 1});", "TypeError"},
    // A compound assignment reads its place before its right side runs.
    {"var o = {x: 1}; o.x += o.x++; o.x", "2"},
    {"var g = 1; g += (g = 10); g", "11"},
    {"(function () { var l = 1, m = 5, s = 'a'; l += (l = 10); m -= m++; s += (s = 'b'); return [l, m, s] })()", "11,0,ab"},
    {"(function () { var l = 1; function set() { l = 10; return 0 } l += set(); return l })()", "1"},
    {"var a = [1, 2]; a[0] *= (a[0] = 3); a[0]", "3"},
    {"var w = {v: 2}; with (w) v += (v = 20); w.v", "22"},
    {"var x = 1; x += true ? (x = 5) : 0; x += (x = 1) && f(); function f() { x = 100; return 2 } x", "8"},
    {"var a = [1, 2, 3], k = 0; a[k++] += a[k++] += 10; a + ',' + k", "13,12,3,2"},
    {"var called = false; try { nowhere += (called = true) } catch (e) { called + e.name }", "falseReferenceError"},
    {"var o = {}, reads = 0; o.__defineGetter__('g', function () { reads++; return 10 }); o.__defineSetter__('g', function (v) { o.set = v });"
     " o.g += (function () { return 1 })(); [reads, o.set]", "1,11"},
    {"for (var i = 0, s = ''; i < 3; s += (s = '') + i, i++); s", "012"},
    {"(function (p) { p += eval('p = 50'); return p })(1)", "51"},
    // In eval code a var declaration gives no value, and an if statement's then part keeps its own.
    {"eval('var v = 4;')", "undefined"},
    {"eval('1; var v = 2, w, x = 3;')", "1"},
    {"[eval('if (true) 9; else 10;'), eval('if (false) 9; else 10;'), eval('if (1) if (0) 1; else 2; else 3')]", "9,10,2"},
    {"eval('var v = 1; v')", "1"},
    {"[eval('7; l: { 8; break l; }'), eval('switch (1) { case 1: 5; break; }'), eval('a: if (true) { 1; break a; }')]", "8,5,1"},
    // A time value's fraction is cut toward zero.
    {"[new Date(-1.5).getTime(), new Date(1.5).getTime(), new Date(0).setTime(-0.5)]", "-1,1,0"},
    // A negative zero base keeps its sign.
    {"[Math.pow(-0, -1), Math.pow(-0, -2), 1 / Math.pow(-0, 3), 1 / Math.pow(-0, 0.5), Math.pow(-0, -0.5), Math.pow(-8, 1 / 3)]",
     "-Infinity,Infinity,-Infinity,Infinity,Infinity,NaN"},

    // An argument that is an object whose valueOf and toString give undefined is a given argument:
    // converted once, its value used (NaN, "undefined"), never the default of a missing one.
    {"var u = {valueOf: function () {}, toString: function () {}};"
     " ['abc'.slice(1, u), 'abc'.substring(1, u), 'abc'.substr(0, u), 'abc'.slice(u), 'abc'.substr(u, 2)].join('|')",
     "|a||abc|ab"},
    {"var u = {valueOf: function () {}, toString: function () {}}; ['abcabc'.split('b', u).length,"
     " 'aundefinedb'.split(u).length, [1, 2, 3].join(u), [1, 2, 3].slice(0, u).length, [1, 2, 3].splice(0, u).length].join('|')",
     "0|2|1undefined2undefined3|0|0"},
    {"var u = {valueOf: function () {}, toString: function () {}}; try { new RegExp('a', u); 'no error' } catch (e) { e.name }",
     "SyntaxError"},
    {"var u = {valueOf: function () {}, toString: function () {}}; [new RegExp(u, 'g').source, 'xundefinedx'.search(u),"
     " 'xundefinedx'.match(u)[0], new Error(u).message, (1.5).toExponential(u)].join('|')",
     "undefined|1|undefined|undefined|2e+0"},
    {"var u = {valueOf: function () {}, toString: function () {}}, names = [];"
     " for (var m in {toString: 0, toPrecision: 0}) try { (255)[m](u) } catch (e) { names.push(e.name) } names.join()",
     "RangeError,RangeError"},
    // Missing and undefined arguments keep their defaults; a conversion runs once per argument.
    {"['abc'.slice(1, undefined), 'abc'.substr(0, undefined), 'abcabc'.split('b', undefined).length, [1, 2, 3].join(undefined),"
     " (255).toString(undefined), 'x'.search(undefined), (1.5).toPrecision(undefined)].join('|')",
     "bc|abc|3|1,2,3|255|0|1.5"},
    {"var n = 0, v = {valueOf: function () { n++; return 2 }};"
     " ['abcd'.slice(1, v), 'abcd'.substring(v), [1, 2, 3, 4].slice(v).length, n].join('|')",
     "b|cd|2|3"},

    // Kept on purpose (node follows later editions or refuses these).
    {"2; for (var i = 0; i < 2; i++) 5;", "undefined", false},
    {"/\\2(a)(b)/.exec('\\x02ab') !== null", "true", false},
    {"3; /* open", "3", false},
    {"Number('\\uFEFF1')", "NaN", false},
};

// Backslashes, quotes and every character outside printable ASCII as escapes, so that the program
// reaches eval exactly as written (UTF-8 code units decoded to UTF-16 ones).
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    uint32_t code = c;
    size_t n = 1;
    if (c >= 0xF0) code = c & 7, n = 4;
    else if (c >= 0xE0) code = c & 15, n = 3;
    else if (c >= 0xC0) code = c & 31, n = 2;
    for (size_t k = 1; k < n; k++) code = code << 6 | ((unsigned char)text[i + k] & 63);
    i += n;
    char esc[16];
    if (code == '"' || code == '\\') {
      out += '\\';
      out += (char)code;
    } else if (code >= 0x20 && code < 0x7F) {
      out += (char)code;
    } else if (code >= 0x10000) {
      snprintf(esc, sizeof esc, "\\u%04X\\u%04X", 0xD800 + ((code - 0x10000) >> 10), 0xDC00 + (code & 0x3FF));
      out += esc;
    } else {
      snprintf(esc, sizeof esc, "\\u%04X", code);
      out += esc;
    }
  }
  return out + "\"";
}

std::string Wrapped(const LanguageRow& row) {
  return "(function () { try { return String(eval(" + Literal(row.program) + ")); } catch (e) { return e.name; } })()";
}

TEST(Language, ProgramsAsWritten) {
  ScriptRun e(0, false, false);
  for (const LanguageRow& row : ROWS)
    EXPECT_EQ(e.Run("var out = " + Wrapped(row) + ";"), row.expected) << row.program;
}

TEST(Language, NodeGivesTheSameAnswers) {
  std::string program;
  std::vector<const LanguageRow*> rows;
  for (const LanguageRow& row : ROWS) {
    if (!row.node) continue;
    rows.push_back(&row);
    program += "console.log(JSON.stringify(" + Wrapped(row) + "));\n";
  }
  char path[] = "/tmp/tobrel_language_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  fputs(program.c_str(), f);
  fclose(f);
  FILE* p = popen((std::string("/usr/bin/node ") + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> lines;
  char line[4096];
  while (fgets(line, sizeof line, p)) lines.push_back(std::string(line, strcspn(line, "\n")));
  EXPECT_EQ(pclose(p), 0) << "node failed";
  remove(path);
  ASSERT_EQ(lines.size(), rows.size());
  for (size_t i = 0; i < rows.size(); i++)
    EXPECT_EQ(lines[i], "\"" + std::string(rows[i]->expected) + "\"") << rows[i]->program;
}

// The patterns of the rows above with a subject each, for the regular-expression fuzz target.
struct PatternSeed {
  const char* name;
  const char* pattern;
  int flags;  // 1 global, 2 ignore case, 4 multiline
  const char* subject;
};
const PatternSeed PATTERN_SEEDS[] = {
    {"language_unmatched", "(a)|b", 0, "b"},
    {"language_optional_groups", "(z)?(a)(x)?b", 1, "ab zab"},
    {"language_quantified_quantifier", "x{1}{1,}", 0, "xx"},
    {"language_lazy_quantifier", "x{2}?a*?+", 0, "xxx"},
    {"language_eleven_groups", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", 0, "abcdefghijkl"},
    {"language_separators", "a\u2028.\\s\uFEFF", 4, "a\xE2\x80\xA8x\xE2\x80\xA9\xEF\xBB\xBF"},
};

// Writes the rows as seeds of the compiler's and the regular expressions' fuzz targets:
// TOBREL_SEED_DIR=fuzz/corpus script_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
TEST(Language, DISABLED_WriteFuzzSeeds) {
  const char* dir = getenv("TOBREL_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  const auto write = [](const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  };
  // The rows that compile, eight at a time as statements of one script.
  std::string programs;
  int rows = 0, files = 0;
  const auto flush = [&]() {
    char name[64];
    snprintf(name, sizeof name, "/js_compile/language_rows_%02d.js", files++);
    write(std::string(dir) + name, programs);
    programs.clear();
  };
  for (const LanguageRow& row : ROWS) {
    if (strcmp(row.expected, "SyntaxError") == 0) continue;
    programs += std::string(row.program) + ";\n";
    if (++rows % 8 == 0) flush();
  }
  if (!programs.empty()) flush();
  // The rows that stop a compile, each on its own so that the ones after it still compile.
  int n = 0;
  for (const LanguageRow& row : ROWS) {
    if (strcmp(row.expected, "SyntaxError") != 0) continue;
    char name[64];
    snprintf(name, sizeof name, "/js_compile/language_error_%02d.js", n++);
    write(std::string(dir) + name, row.program);
  }
  for (const PatternSeed& seed : PATTERN_SEEDS) {
    std::string bytes = seed.pattern;
    bytes += '\0';
    bytes += (char)seed.flags;
    bytes += seed.subject;
    write(std::string(dir) + "/js_regexp/" + seed.name + ".bin", bytes);
  }
}

}  // namespace
