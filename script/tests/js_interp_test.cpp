// The interpreter from script text: calls and returns, getters and setters, conversions through
// script valueOf and toString, every completion mode of the unwinding, activations and arguments,
// the native call protocol and the frame and loop limits. Every script runs with slice budgets of 0,
// 1 ms and unlimited on a clock that moves at each reading, with every block moving at each
// allocation and a collection before each object allocation; each must print the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "script/js_activation.h"
#include "script/js_code.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_interp.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/tests/engine_support.h"

namespace {

// raiseThenReturn(): raises an error and then returns a value as well.
int32_t RaiseThenReturn(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Js_ThrowErrorMsg(context, JS_ERROR_GENERIC, "raised", 0);
  Js_ReturnInt(context, 1);
  return 0;
}

// slowly(n): returns n after being called n + 1 times, in this slice or later ones.
int32_t Slowly(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue n;
  if (!Js_ArgToNumber(context, stack, 0, &n)) return 0;
  const uintptr_t calls = Js_GetContextSlot(context, 1) + 1;
  Js_SetContextSlot(context, 1, calls);
  if ((int32_t)calls > Js_ToInt32(&n, nullptr)) Js_ReturnInt(context, (int32_t)calls - 1);
  return 0;
}

const JsCtorSpec RAISE = {"raiseThenReturn", 15, 0, "raiseThenReturn", RaiseThenReturn, 0, 0};
const JsCtorSpec SLOWLY = {"slowly", 6, 0, "slowly", Slowly, 1, 0};

// The engine of these tests: print, raiseThenReturn and slowly as global functions.
struct InterpEngine : ScriptEngine {
  InterpEngine() : ScriptEngine({&RAISE, &SLOWLY}) {}
};

struct Case {
  const char* name;
  const char* script;
  const char* expected;
};

const Case CASES[] = {
    // A literal constructs through the names Object and Array as the scope has them.
    {"literals through the global constructors",
     "function f() { var o = {a: 1}; var a = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18];"
     " return o.a + a.length + a[17] + String(o.constructor === Object) + String(a.constructor === Array); }"
     " print(f());",
     "37truetrue\nok"},
    {"literals through shadowed constructors",
     "function g() { var Object = function () { this.z = 5; }; return String({a: 1}.z); }"
     "function h() { with ({Array: function () { return {q: 7}; }}) { return String([1, 2].q) + [3].length; } }"
     "function k() { var s = '', saved = Array; Array = function () { s += 'called'; };"
     " try { var x = [1]; s += typeof x + x.length; } catch (e) { s += e.name; } Array = saved; return s; }"
     " print(g(), h(), k());",
     "5 7undefined calledobjectundefined\nok"},
    // A literal's entries in their order: a repeated name keeps its first place and takes the last
    // value, numbers and number strings name the same entries, and the names of Object.prototype's
    // members and __proto__ are plain own names. A setter of the name on the prototype is not called
    // by a literal's entry, and is by an assignment that adds the name.
    {"literal entries and names",
     "var o = {a: 1, b: 2, a: 3, 0: 'z', '1': 'y', '01': 'x', 1.5: 'w', __proto__: 5, constructor: 7,"
     " hasOwnProperty: 8}; var s = ''; for (var k in o) s += k + '=' + o[k] + ' ';"
     " Object.prototype.__defineSetter__('q', function (v) { this.seen = v; });"
     " var p = {q: 4}, r = {}; r.q = 9; delete Object.prototype.q;"
     " print(s + o[1] + o['0'] + typeof o.__proto__, p.q, p.seen, p.hasOwnProperty('q'), r.q, r.seen,"
     " r.hasOwnProperty('q'));",
     "a=3 b=2 0=z 1=y 01=x 1.5=w __proto__=5 constructor=7 hasOwnProperty=8 yznumber 4 undefined true"
     " undefined 9 false\nok"},
    // new Object and a literal take the environment's Object prototype, whatever Object.prototype is
    // given; a constructor's new entries meet its prototype's setter and getter.
    {"new objects and their prototypes",
     "var saved = Object.prototype; Object.prototype = {z: 1}; var e = {};"
     " function D() { this.a = 1; this.b = 2; this.g = 3; }"
     " D.prototype.__defineSetter__('b', function (v) { this.bb = v; });"
     " D.prototype.__defineGetter__('g', function () { return 'got'; });"
     " var d = new D(), ds = ''; for (var k in d) ds += k + ' ';"
     " print(e.z, new Object().z, Object.prototype === saved, ds, d.bb, d.g, d.hasOwnProperty('b'));",
     "undefined undefined true a bb g b  2 3 false\nok"},
    {"calls", "function f(a, b) { return a + b; } print(f(2, 3), f(1), f('a', 'b', 'c'));", "5 NaN ab\nok"},
    {"closures", "function mk() { var c = 0; return function () { return ++c; }; } var k = mk(); k(); print(k());",
     "2\nok"},
    {"getter throws into the caller's try",
     "var o = {}; o.__defineGetter__('x', function () { throw 'g'; });"
     "try { print(o.x); } catch (e) { print('caught', e); } print('after');",
     "caught g\nafter\nok"},
    {"getter and setter", "var o = {}; o.__defineGetter__('x', function () { return this.y + 1; });"
                          "o.__defineSetter__('x', function (v) { this.y = v * 2; }); o.x = 5; print(o.y, o.x);",
     "10 11\nok"},
    {"valueOf and toString both give objects",
     "var o = {valueOf: function () { return {}; }, toString: function () { return {}; }};"
     "try { o < 1; } catch (e) { print(e.name, e.message === undefined || e.message === ''); }",
     "TypeError true\nok"},
    {"script valueOf in operators",
     "var o = {valueOf: function () { return 3; }}; var n = 1; n += o; var q = {valueOf: function () { return 1; }};"
     "q++; print(n, q, o * 2, o < 4, 'v' + o);",
     "4 2 6 true v3\nok"},
    {"break out of with inside try/finally",
     "for (var i = 0; i < 3; i++) { try { with ({a: 1}) { if (i == 1) break; } } finally { print('f' + i); } }"
     "print(i);",
     "f0\nf1\n1\nok"},
    {"return in finally overrides", "function g() { try { return 1; } finally { return 2; } } print(g());", "2\nok"},
    {"a returning finally drops the exception", "function h() { try { throw 1; } finally { return 3; } } print(h());",
     "3\nok"},
    {"catch binds and finally runs",
     "function t() { try { null.x; } catch (e) { print(e.name); return 'r'; } finally { print('fin'); } }"
     "print(t());",
     "TypeError\nfin\nr\nok"},
    {"a native re-entered after a script toString", "print({toString: function () { return 'x'; }}, 1);", "x 1\nok"},
    {"call with no arguments",
     "var glob = this; function t() { return this === glob && arguments.length; } print(t.call());", "0\nok"},
    {"apply",
     "function s(a, b) { return this.k + a + b; } var o = {k: 1}; print(s.apply(o, [2, 3]), s.call(o, 4, 5));"
     "try { s.apply(null, 5); } catch (e) { print(e.message); }",
     "6 10\nSecond argument of 'apply' is not an Array object.\nok"},
    {"arguments aliasing",
     "function a(x, y) { arguments[0] = 9; print(x, arguments.length, y, arguments[1], 1 in arguments); y = 2;"
     "print(arguments[1]); } a(1);",
     "9 1 undefined undefined false\nundefined\nok"},
    {"var of a parameter and a declaration beating var",
     "function v(p) { var p; var q; function q() {} print(p, typeof q); } v(4);", "4 function\nok"},
    {"f.arguments and 'arguments' in f",
     "function fa() { return fa.arguments.length; } print(fa(1, 2), fa.arguments, 'arguments' in fa);",
     "2 null true\nok"},
    // A function whose code never names "arguments" is called without the entry: every way to reach
    // its arguments object anyway must find the object that naming it finds, aliasing included.
    {"arguments through eval, called by any name",
     "function d(x) { var o = eval('arguments'); o[0] = 5; return x + ' ' + o.length + ' ' + (eval('arguments') === o); }"
     "function i(e, x) { var o = e('arguments'); o[1] = 7; return x + ' ' + o.length; }"
     "function c(x) { var o = eval.call(null, 'arguments'); return o.length + ' ' + o[0]; }"
     "function v(x) { eval('var y = arguments.length'); return y; }"
     "print(d(1, 2, 3), i(eval, 1), c(4, 5), v(1, 2));",
     "5 3 true 7 2 2 4 2\nok"},
    {"f.arguments where the code never names arguments",
     "function p(x, y) { var s = p.arguments, t = p.arguments; s[0] = 9; return [s === t, x, s.length, s[1]].join(); }"
     "function r(x) { return r.arguments[0] + x; } var n = 0; for (var k = 0; k < 5; k++) n += r(k);"
     "function w(x) { return x; } function peek() { return w.arguments; }"
     "print(p(1, 2), p(3), n, w(1), peek());",
     "true,9,2,2 true,9,1, 20 1 null\nok"},
    {"arguments in with, nested functions and declarations",
     "function wi(o, x) { with (o) { return arguments.length + ':' + x; } }"
     "function ne(x) { function inner() { return arguments.length; } return inner(1, 2, 3) + ':' + typeof arguments; }"
     "function no(x) { function inner() { return arguments[0]; } return inner(x * 2); }"
     "function va() { var arguments; return typeof arguments; } function pa(arguments) { return arguments; }"
     "function fd() { function arguments() {} return typeof arguments; }"
     "function ca(n) { return n ? arguments.callee(n - 1) + 1 : 0; } function al(x) { x = 8; return arguments[0]; }"
     "print(wi({}, 1), wi({arguments: 5}, 2), ne(1), no(21), va(1), pa(6), fd(), ca(4), al(1), al());",
     "2:1 undefined:2 3:object 42 object 6 function 4 8 undefined\nok"},
    // A function without parameters, variables, nested functions or blocks runs without an
    // activation: eval in it (declaring, reading its arguments, any number of times) and its
    // arguments property give it the one its call would have made; closures, constructions,
    // recursion, throws and stores to undeclared names read and write where they did.
    {"eval and arguments in calls without an activation",
     "function d() { eval('var dx = 1; function dq() { return dx + 1; }'); return dx + dq() + typeof dx; }"
     "function n() { eval('var z = 1'); eval('z++'); return z; }"
     "function ar() { return eval('arguments.length + arguments[1]'); }"
     "function al() { var a = eval('arguments'); a[0] = 9; return eval('arguments[0]') + a.length; }"
     "function th() { return eval('this.k'); } function ev() { return eval('typeof ev + typeof d'); }"
     "var e = eval; function ie() { e('var iw = 3'); return iw; }"
     "print(d(), typeof dx, typeof dq, n(), ar(1, 2, 3), al(1, 2), th.call({k: 'K'}), ev(), ie(), typeof iw);",
     "3number undefined undefined 2 5 11 K functionfunction 3 undefined\nok"},
    {"calls without an activation",
     "function fa() { return fa['argu' + 'ments'].length + fa['argu' + 'ments'][1]; }"
     "function outer(b) { function inner() { return b + 1; } return inner(); }"
     "function P() { this.a = 'A'; } function Q() { this.b = new P().a + (this instanceof Q); }"
     "var depth = 3; function r() { return depth-- > 0 ? r() + 1 : 0; }"
     "function t() { throw 'boom'; } function ct() { try { t(); } catch (e) { return e; } }"
     "function g() { return typeof this; } function u() { undeclared = 'U'; }"
     "u(); print(fa(4, 5), outer(1), new Q().b, r(), ct(), g(), undeclared, g.call(5));",
     "7 2 Atrue 3 boom object U object\nok"},
    {"constructors",
     "function P() { this.a = 1; return 5; } function Q() { return {b: 2}; } var p = new P();"
     "print(p.a, p instanceof P, new Q().b, new Q() instanceof Q);",
     "1 true 2 false\nok"},
    {"instanceof errors", "try { 1 instanceof 2; } catch (e) { print(e.message); }",
     "Right operand of the 'instanceof' operator is not a function.\nok"},
    {"for-in", "var o = {a: 1, b: 2}; var s = ''; for (var k in o) s += k; for (var z in null) s += 'n'; print(s);",
     "ab\nok"},
    {"names", "print(typeof zz); try { zz; } catch (e) { print(e.message); } undeclared = 1; print(this.undeclared);",
     "undefined\nzz is not defined.\n1\nok"},
    {"switch and labels",
     "function sw(x) { switch (x) { case 1: return 'one'; case 'a': return 'A'; default: return 'd'; } }"
     "print(sw(1), sw('a'), sw(2));",
     "one A d\nok"},
    {"Function constructor and toString",
     "var m = new Function('a', 'b', 'return a * b'); print(m(3, 4), Function.prototype(), typeof print.toString());",
     "12 undefined string\nok"},
    {"with scopes", "var o = {a: 1}; with (o) { a = 2; b = 3; } print(o.a, typeof o.b, b);", "2 undefined 3\nok"},
    {"a try without catch passes the exception on",
     "try { try { throw 1; } finally { print('inner'); } } catch (e) { print('outer', e); }", "inner\nouter 1\nok"},
    {"continue and compound assignment",
     "var n = 0; for (var j = 0; j < 5; j++) { if (j == 2) continue; n += j; } print(n, j);", "8 5\nok"},
    {"delete", "var d = {x: 1}; print(delete d.x, d.x, delete 5, delete nothere);", "true undefined true true\nok"},
    {"string wrappers", "var s = 'abc'; print(s.length, 'de'.length, s['length']);", "3 2 3\nok"},
    {"operand errors",
     "try { 'a' in 5; } catch (e) { print(e.message); } try { null[0]; } catch (e) { print(e.message); }"
     "try { null.x; } catch (e) { print(e.message); } try { undefined.x; } catch (e) { print(e.message); }"
     "try { nope(); } catch (e) { print(e.message); } try { var u = {}; u.m(); } catch (e) { print(e.message); }"
     "try { new 5; } catch (e) { print(e.message); } try { 1 = 2; } catch (e) { print(e.name); }",
     "Right operand of the 'in' operator is not an object.\nobject has no properties.\n"
     "object cannot be converted to an object.\nundefined cannot be converted to an object.\n"
     "nope is not defined.\nm is not a function.\nnumber is not a constructor.\nSyntaxError\nok"},
    {"uncaught", "print('before'); throw new TypeError('boom');", "before\nuncaught TypeError: boom"},
    {"a native that raises and returns", "try { raiseThenReturn(); print('no'); } catch (e) { print('caught', e.message); }",
     "caught raised\nok"},
    {"a native spread over calls", "print(slowly(3), slowly(0));", "3 0\nok"},
    {"property reads and stores along prototype chains",
     "function P() {} P.prototype.shared = 'proto';"
     "P.prototype.__defineGetter__('g', function () { return this.own + '!'; });"
     "P.prototype.__defineSetter__('s', function (v) { this.own = 'set ' + v; });"
     "var o = new P(); o.own = 'a'; o.shared = 'mine'; delete o.shared;"
     "var f = function () {}; f.k = 3; o.fn = f;"
     "var r = [o.own, o.shared, o.g, typeof o.push, typeof o.toString, o.fn.k, o.missing];"
     "o.s = 'b'; o.own = o.own + 'c'; Math.PI = 1; o.shared = 'back'; f.k = 4;"
     "print(r.join(','), o.own, o.g, Math.PI === 3.141592653589793, o.shared, P.prototype.shared, f.k, 'k' in f);",
     "a,proto,a!,undefined,function,3, set bc set bc! true back proto 4 true\nok"},
    // this.name read, placed, stepped and called, over every kind of this and every change that
    // moves the answer between an own plain value and the general read: own entries of each kind,
    // deleted, shadowed and made getters between reads of the same site, getters and setters on the
    // prototype, a this whose class answers for itself, and many objects sharing the entry index.
    {"this.name through every kind of this and entry",
     "function P(a) { this.a = a; this.s = 'str'; this.d = 1.5; this.n = null; this.o = this; } "
     "P.prototype.shared = 'proto'; "
     "P.prototype.__defineGetter__('g', function () { return this.a + '!'; }); "
     "P.prototype.__defineSetter__('w', function (v) { this.ww = v * 2; }); "
     "P.prototype.read = function () { return [this.a, this.s, this.d, this.n, this.o === this, this.shared, this.missing, this.g].join(); }; "
     "P.prototype.steps = function () { var r = ''; for (var i = 0; i < 6; i++) { "
     "if (i == 1) delete this.a; if (i == 2) P.prototype.a = 'pa'; "
     "if (i == 3) this.__defineGetter__('a', function () { return 'got'; }); "
     "if (i == 4) this.shared = 'own'; if (i == 5) delete this.shared; "
     "r += this.a + '/' + this.shared + ' '; } return r; }; "
     "P.prototype.places = function () { this.a = 1; this.a += 2; this.a++; ++this.a; this.k = this.a * 2; this.w = 3; "
     "return [this.a, this.k, this.ww, typeof this.z, delete this.k, this.k].join(); }; "
     "P.prototype.chain = function () { return this.o.o.a + this.f(2) + new this.C(4).v; }; "
     "P.prototype.f = function (x) { return this.a + x; }; "
     "P.prototype.C = function (v) { this.v = v; }; "
     "var p = new P(7), r = [p.read(), p.steps(), new P('x').places(), new P(1).chain()]; "
     "function Q() {} Q.prototype = p; var q = new Q(); "
     "function g() { return this.gv + typeof this.nope; } var gv = 'global'; "
     "var fn = function () {}; fn.k = 'fk'; fn.m = function () { return this.k + this.length + this.prototype.constructor.k; }; "
     "Array.prototype.len = function () { return this.length + this[0]; }; "
     "String.prototype.len = function () { return this.length + this.charAt(0); }; "
     "Number.prototype.twice = function () { return this * 2 + typeof this.toFixed; }; "
     "var keep = [], sum = 0; for (var i = 0; i < 400; i++) keep.push({i: i, j: 1, k: 2, m: function () { return this.i + this.j + this.k; }}); "
     "for (var j = 0; j < keep.length; j++) sum += keep[j].m(); "
     "print(r.join(' | '), q.read(), g(), fn.m(), [5].len(), 'ab'.len(), (4).twice(), sum);",
     "7,str,1.5,,true,proto,,7! | 7/proto undefined/proto pa/proto got/proto got/own got/proto  | 5,10,6,undefined,true, | 8 got,str,1.5,,false,proto,,got! globalundefined fk0fk 6 2a 8function 81000\nok"},
    // The same through locals holding the object: one site read while its entry is deleted,
    // inherited, made a getter, added and deleted again; places, calls and constructions through
    // it; locals holding objects whose classes answer for themselves (String, Array, function,
    // arguments).
    {"o.name of a local through every kind of object and entry",
     "function L(o, t, a, fn, args) { var r = ''; "
     "for (var i = 0; i < 6; i++) { if (i == 1) delete o.a; if (i == 2) o.constructor.prototype.a = 'pa'; "
     "if (i == 3) o.__defineGetter__('a', function () { return 'got'; }); if (i == 4) o.s = 1; if (i == 5) delete o.s; "
     "r += o.a + '/' + o.s + '/' + o.g + ' '; } "
     "o.k = 2; o.k += 3; o.k++; o.w = 4; return [r, o.k, o.ww, o.f(1), new o.C(5).v, delete o.k, o.k, o.missing, "
     "t.length, t.q, a.length, a.x, fn.length, fn.k, args.length, args.callee === W, o.o.o.d].join(); } "
     "function O() { this.a = 'own'; this.s = 'str'; this.d = 2.5; this.o = this; } "
     "O.prototype.__defineGetter__('g', function () { return this.d + '!'; }); "
     "O.prototype.__defineSetter__('w', function (v) { this.ww = v * 2; }); "
     "O.prototype.f = function (x) { return this.d + x; }; O.prototype.C = function (v) { this.v = v; }; "
     "var t = new String('ab'); t.q = 'tq'; var arr = [1, 2, 3]; arr.x = 'ax'; var fun = function (p, q) {}; fun.k = 'fk'; "
     "function W() { return L(new O(), t, arr, fun, arguments); } print(W(7, 8));",
     "own/str/2.5! undefined/str/2.5! pa/str/2.5! got/str/2.5! got/1/2.5! got/undefined/2.5! ,6,8,3.5,5,true,,,2,tq,3,ax,2,fk,2,true,2.5\nok"},
    {"element reads by index",
     "function A() {} A.prototype[3] = 'p'; var x = new A(); x[0] = 'own'; x[1] = 'gone'; delete x[1];"
     "x[-1] = 'minus'; x[1.5] = 'half';"
     "print(x[0], x[1], x[3], x[5], x[-1], x[1.5], 'ab'[1], [4, 5][1]);",
     "own undefined p undefined minus half b 5\nok"},
    {"a read passing on to a class that answers for itself",
     "function S() {} S.prototype = new String('xy'); var s = new S(); s.own = 1;"
     "print(s.length, s[1], s.own, s.charAt === String.prototype.charAt);",
     "2 y 1 true\nok"},
    {"top-level return", "print(1); return;", "1\nstopped"},
    {"top-level return of a value", "print(1); return 1;", "compile error"},
};

// Recursion until the frame limit: run once, without the collection at every allocation (slow at
// a thousand frames), and each must end in the stop, never on the machine stack.
const Case DEEP[] = {
    {"deep recursion through a call", "function r() { r(); } r();", "stopped"},
    {"deep recursion through a getter",
     "var o = {}; o.__defineGetter__('x', function () { return this.x; }); o.x;", "stopped"},
    {"deep recursion through valueOf", "var o = {valueOf: function () { return o * 1; }}; o * 1;", "stopped"},
    {"deep recursion through toString", "var o = {toString: function () { return '' + o; }}; '' + o;", "stopped"},
    {"deep recursion through call and apply",
     "function c() { c.call(); } function a() { a.apply(null, []); } try { c(); } catch (e) {}", "stopped"},
    {"deep recursion through apply of the caller's arguments",
     "var o = {}; function e(n) { e.apply(this, arguments); } try { e.call(o, 'x'); } catch (x) {}", "stopped"},
    {"apply of the caller's arguments",
     "function t(a, b) { return this.k + a + b + arguments.length; }"
     "function p(a) { a = a + '!'; return t.apply(this, arguments) + arguments[0]; }"
     "function q() { var r = t.apply(this, arguments); throw r; }"
     "var o = {k: 'k', p: p, q: q}; print(o.p('a', 'b', 'c')); try { o.q('s'); } catch (e) { print(e); }",
     "ka!b3a!\nksundefined1\nok"},
    {"deep recursion through new", "function N() { new N(); } new N();", "stopped"},
};

// Member stores (o.name = v, this.name = v, o.name++ and the compound forms): the in-place cases
// and every case that must take the general path, with node's answers.
const Case MEMBER_STORES[] = {
    {"own entries replaced in place, a value with references over one without and back",
     "function P() { this.a = 1; this.b = null; } var p = new P(); for (var i = 0; i < 3; i++) { p.a = p.a + i; p.b = p; } var q = p.a = 7; p.a = 'x'; p.a = 'y' + p.a; p.a = 2.5; print(p.a, q, p.b === p);",
     "2.5 7 true\nok"},
    {"new entries keep the order they were made in, a computed name included",
     "var o = {}; o.z = 1; o.a = 2; o.m = 3; o.a = 4; o[\"d\" + 1] = 6; o.z = o.z + 4; var s = \"\"; for (var k in o) s += k + o[k]; print(s);",
     "z5a4m3d16\nok"},
    {"read-only entries, own and along the chain, keep their values",
     "function Q() {} Q.prototype = Math; var q = new Q(); q.PI = 3; Math.PI = 1; var f = function (a, b) {}; f.length = 5; print(q.PI === Math.PI, q.hasOwnProperty('PI'), Math.PI === 3.141592653589793, f.length);",
     "true false true 2\nok"},
    {"a setter along the chain takes the store, in a constructor too",
     "function S() { this.v = 1; } S.prototype.__defineSetter__('v', function (x) { this.w = x * 2; }); var s = new S(); s.v = 4; print(s.w, s.hasOwnProperty('v'));",
     "8 false\nok"},
    {"an own accessor pair takes the store, its plain neighbour stores in place",
     "var o = {set v(x) { this.k = x + 1; }, get v() { return this.k; }}; o.v = 1; o.v = 2; o.k = o.k + 1; print(o.v, o.k);",
     "4 4\nok"},
    {"an Array's length and other members",
     "var a = [1, 2, 3]; a.length = 1; a.x = 5; a.length = 4; a.length = a.length; print(a.length, a[0], a[1], a.x);",
     "4 1 undefined 5\nok"},
    {"the global object's members",
     "x1 = 5; this.x2 = 6; var g = this; g.x1 = g.x1 + 1; g.x2 = {}; print(x1, typeof x2);",
     "6 object\nok"},
    {"a missing base throws",
     "var u, n = null, r = ''; try { u.x = 1; } catch (e) { r += e instanceof TypeError; } try { n.x = 1; } catch (e) { r += e instanceof TypeError; } print(r);",
     "truetrue\nok"},
    {"classes with their own hooks: String objects and arguments",
     "var t = new String('ab'); t.length = 5; t.q = 1; function h(a) { arguments.x = 1; arguments.length = 7; return a + arguments.x + arguments.length; } print(t.length, t.q, h(1));",
     "2 1 9\nok"},
    {"increments of own numbers: integers, strings, doubles and the int range's ends",
     "var o = {n: 1, s: '5', d: 1.5, big: 2147483647, low: -2147483648}; o.n++; ++o.n; o.n--; var was = o.n++; o.s++; o.d++; o.big++; o.low--; print(o.n, was, o.s, typeof o.s, o.d, o.big, o.low);",
     "3 2 6 number 2.5 2147483648 -2147483649\nok"},
    {"increments through accessors, of missing and inherited members, of length and read-only entries",
     "var o = {get v() { return this.k; }, set v(x) { this.k = x + 1; }, k: 3}; o.v++; var m = {}; m.nope++; function C() {} C.prototype.c = 10; var c = new C(); c.c++; var a = [1, 2]; a.length++; print(o.v, m.nope, c.c, C.prototype.c, a.length, Math.PI++ === Math.PI);",
     "5 NaN 11 10 3 true\nok"},
    {"this.n++, this.n += v and ++this.n in a method",
     "function T() { this.n = 0; } T.prototype.up = function () { this.n++; this.n += 2; return ++this.n; }; var t = new T(); t.up(); print(t.up(), t.n);",
     "8 8\nok"},
    {"a setter two prototypes up takes both the store and the increment",
     "function B() {} B.prototype.__defineSetter__('x', function (v) { this.seen = v; }); function D() {} D.prototype = new B(); var d = new D(); d.x = 9; d.x++; print(d.seen, d.hasOwnProperty('x'));",
     "NaN false\nok"},
};

class InterpTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(InterpTest, ScriptsGiveTheSameOutputAtEveryBudget) {
  InterpEngine e;
  for (const Case& c : CASES) {
    const std::string got = e.Run(c.script, GetParam());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_P(InterpTest, MemberStoresGiveTheGeneralAnswersAtEveryBudget) {
  InterpEngine e;
  for (const Case& c : MEMBER_STORES) {
    const std::string got = e.Run(c.script, GetParam());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Numeric runs from element reads (element reads of locals' arrays by locals' indexes and their
// increments, locals, outer variables, constants and arithmetic, then the assignments that take
// the value), and every way out of them: holes, indexes a prototype holds, indexes past the store,
// strings, objects and valueOf calls in their order, bases that are no arrays, errors raised after
// some of the increments, places past the end and on objects. Node gives the outputs.
const Case RUNS[] = {
    {"a relaxation sweep over two arrays",
     "function solve(x, x0, a, inv, w) { for (var k = 0; k < 3; k++) { var l = 0, c = w, n = 2 * w; "
     "var lastX = x[c]; ++c; for (var i = 1; i < w - 1; "
     "i++) lastX = x[c] = (x0[c] + a * (lastX + x[++c] + x[++l] + x[++n])) * inv; } return lastX; "
     "} var x = [], x0 = []; for (var q = 0; q < 12; q++) { x[q] = q % 3; x0[q] = q / 4; "
     "} print(solve(x, x0, 1, 0.25, 4), x.join(','));",
     "1.68292236328125 0,1,2,0,1,1.231689453125,1.68292236328125,1,2,0,1,2\nok"},
    {"holes and prototype indexes",
     "function f(a, i) { var s = 0; s = a[i] + a[++i] * 2 + a[++i]; return s + ':' + i; } var h = [1, "
     ", 3, 4]; Array.prototype[1] = 10; var r1 = f(h, 0); delete Array.prototype[1]; print(r1, f(h, "
     "0), f([1, 2], 0), f([1, 2, 3], 5));",
     "24:2 NaN:2 NaN:2 NaN:7\nok"},
    {"strings and non-numbers",
     "function f(a, i) { return a[i] + a[++i] * 1 + a[++i]; } print(f(['a', 2, 3], 0), f([1, '2', 3], "
     "0), f([1, 2, 'c'], 0), f([true, null, undefined], 0), f([1.5, {}, 2], 0));",
     "a23 6 3c NaN NaN\nok"},
    {"valueOf in order",
     "var log = []; function v(n) { return {valueOf: function () { log.push(n); return n; }}; "
     "} function f(a, i) { var r = a[i] * 2 + a[++i] * a[++i] - a[++i]; return r + '/' + i; "
     "} print(f([1, v(2), 3, v(4)], 0), f([v(1), 2, v(3), 4], 0), log.join(','));",
     "4/3 4/3 2,4,1,3\nok"},
    {"objects and strings as bases",
     "function f(a, i) { return a[i] + a[++i] * 3; } var o = {0: 1, 1: 2}; var g = [1, 2, 3]; "
     "g.k = 1; var s = 'x9'; print(f(o, 0), f(g, 0), f(s, 0), f([4, 5], 0));",
     "7 7 x27 19\nok"},
    {"exceptions leave the steps done",
     "function f(a, u, i) { var r = 'none'; try { r = a[i] + a[++i] + u[++i]; "
     "} catch (e) { r = e.name; } return r + ' ' + i; } function g(a, i) { var t = 0; "
     "try { t = a[++i] + nowhere[++i]; } catch (e) { return e.name + ' ' + i; } } print(f([1, 2, 3], "
     "undefined, 0), f([1, 2, 3], null, 0), g([1, 2, 3], 0));",
     "TypeError 2 TypeError 2 ReferenceError 1\nok"},
    {"decrements and other locals",
     "function f(a, i, k) { var b = a; return [a[i--] + b[--i] * k, a[i] - k / a[++i], i]; "
     "} print(f([1, 2, 3, 4, 5], 4, 2).join(' '));",
     "11 2.5 3\nok"},
    {"int overflow, negative zero and division",
     "function f(a, i) { return [a[i] * a[i], a[i] + a[i], a[++i] * -1, 1 / (a[i] * -1), "
     "a[++i] / a[i], a[i] / 0, -a[i] / 0, a[i] % 3]; } print(f([2147483647, 0, 7], 0).join(' '));",
     "4611686014132420600 4294967294 0 -Infinity 1 Infinity -Infinity 1\nok"},
    {"closure variables in a run",
     "function outer(w) { var h = w + 1; function inner(a, i) { return a[i] * w + a[++i] * h + w; "
     "} return inner; } var fn = outer(3); print(fn([1, 2, 3], 0), fn([0.5, 1.5], 0), fn([1], 0));",
     "14 10.5 NaN\nok"},
    {"deep runs",
     "function f(a, b, "
     "i) { return a[i] + (b[i] * (a[i] - (b[i] / (a[i] + (b[i] * (a[i] - (b[i] + (a[i] * (b[i] - 2)))))))));} print(f([1, "
     "3], [2, 5], 0), f([1, 3], [2, 5], 1));",
     "7 18.480769230769234\nok"},
    {"element places and chained assignments",
     "function f(a, b, i, j) { var y; y = a[i] = b[j] * 2 + b[++j]; a[++i] = a[i - 1] + 1; "
     "var z = a[i] = b[j] - 1; a[a.length] = b[0] + b[1]; b[5] = a[0] * 3; var o = {}; "
     "o[i] = b[0] + 1; return [y, z, a.join(','), b.length, b[5], o[i], j]; } print(f([0, 0, 0], [1, "
     "2, 3], 0, 0).join(' '));",
     "4 1 4,1,0,3 6 12 2 1\nok"},
    {"places on arrays with holes and objects",
     "function f(a, i) { a[i] = a[i + 1] * 2 + 1; a[++i] = 5 - a[i - 1]; "
     "return a[0] + ',' + a[1] + ',' + a.length; } var h = [1, , 3]; var o = {1: 4}; print(f(h, 0), "
     "f([1, 2, 3], 0), f(o, 0), f([], 0));",
     "NaN,NaN,3 5,0,3 9,-4,undefined NaN,NaN,2\nok"},
    {"a run's value stored into its own place",
     "function put(a, b, i, j) { a[i] = b[j] + 0.5; a[++i] = b[++j]; return a; } var p = [1, 2, 3]; put(p, [1, "
     "NaN], 0, 0); put(p, [-0, -0], 1, 0); print(p.join(','), 1 / p[2], put(['s', 't'], [1, 2], 0, 0).join(','), "
     "put([1], [2, 3], 1, 0).join(','), put([], [7, 8], 2, 0).join(','), put([1, 2], [Infinity, 4], 0, "
     "0).join(','), put([0], ['y', 'z'], 0, 0).join(','));",
     "1.5,0.5,0 -Infinity 1.5,2 1,2.5,3 ,,7.5,8 Infinity,4 y0.5,z\nok"},
};

TEST_P(InterpTest, NumericElementRunsGiveTheGeneralResultsAtEveryBudget) {
  InterpEngine e;
  for (const Case& c : RUNS) {
    const std::string got = e.Run(c.script, GetParam());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Budgets, InterpTest, ::testing::Values(0, 1, 1000000));

TEST(Interp, DeepRecursionEndsInTheFrameLimit) {
  InterpEngine e;
  Mem_SetDebugMoveAll(0);  // moving every block at each allocation is slow at a thousand frames
  for (const Case& c : DEEP) EXPECT_EQ(e.Run(c.script, 1000000, false), c.expected) << c.name;
}

// A call keeps the pin of the caller's compacted code until the callee's frame takes it over (a
// recursion's callee keeps it) and its return moves it back: whatever way the calls end (a throw
// from depth, a call that fails, the frame limit), at every budget, each function's compacted code
// is left unlocked once the script is done.
TEST(Interp, RecursionsLeaveTheirCodeUnlocked) {
  InterpEngine e;
  const Case cases[] = {
      {"self", "function fact(n) { return n < 2 ? 1 : n * fact(n - 1); } print(fact(10), fact(1));",
       "3628800 1\nok"},
      {"mutual", "function even(n) { return n == 0 ? true : odd(n - 1); }"
                 "function odd(n) { return n == 0 ? false : even(n - 1); } print(even(9), odd(9), even(40));",
       "false true true\nok"},
      {"throw from depth", "function down(n) { if (n == 0) throw 'bottom'; return down(n - 1) + 1; }"
                           "try { down(12); } catch (x) { print('caught', x); } print(down.length);",
       "caught bottom\n1\nok"},
      {"closures of one code", "function mk(k) { return function f(n) { return n ? f(n - 1) + k : 0; }; }"
                               "var a = mk(1), b = mk(10); function both(n) { return a(n) + b(n); } print(both(5));",
       "55\nok"},
      {"construct and getter", "function Node(n) { this.n = n; this.next = n ? new Node(n - 1) : null; }"
                               "var o = {}; o.__defineGetter__('deep', function () { return walk(new Node(6)); });"
                               "function walk(p) { return p ? 1 + walk(p.next) : 0; } print(o.deep, walk(null));",
       "7 0\nok"},
      {"calls between codes",
       "function h(n) { if (n > 2) throw 'h' + n; return n; } function g(n) { return h(n) + h(n + 1); }"
       "function p(n) { try { return g(n); } catch (x) { return x; } } function q(o) { return o.m(); }"
       "function r() { return q({m: h}) + q({}); } print(p(0), p(2)); try { r(); } catch (e) { print(e.name); }",
       "1 h3\nTypeError\nok"},
      {"the frame limit between codes", "function u(n) { return w(n + 1); } function w(n) { return u(n + 1); } u(0);",
       "stopped"},
      {"constructions between codes",
       "function A(n) { this.b = new B(n); } function B(n) { if (n > 3) throw 'B' + n; this.n = n; }"
       "function mkA(n) { try { return new A(n).b.n; } catch (x) { return x; } } print(mkA(1), mkA(5), new B(2).n);",
       "1 B5 2\nok"},
      {"the frame limit in constructions", "function C(n) { this.c = new D(n + 1); } function D(n) { this.d = new C(n); } new C(0);",
       "stopped"},
  };
  const char* functions[] = {"fact", "even", "odd", "down", "both", "mk", "walk", "Node", "a", "b",
                             "h",    "g",    "p",   "q",    "r",    "u",  "w",  "A",   "B", "mkA",
                             "C",    "D"};
  for (int32_t budget : {0, 1, 1000000}) {
    for (const Case& c : cases) {
      // Moving every block at each allocation is slow at a thousand frames.
      const bool deep = std::string(c.expected) == "stopped";
      if (deep) Mem_SetDebugMoveAll(0);
      EXPECT_EQ(e.Run(c.script, budget, !deep), c.expected) << c.name << " at " << budget;
      Mem_SetDebugMoveAll(1);
      for (const char* name : functions) {
        JsValue v;
        Js_GetNamedProperty(e.context, e.global, name, &v);
        if (v.tag != JS_TAG_OBJECT) continue;
        MemHandle code = Js_GetFunctionCode(&e.runtime, v.w2);
        ASSERT_TRUE(code) << name;
        const JsCodeBlock* b = (const JsCodeBlock*)code->block;
        if (!(b->flags & JSC_CONTIGUOUS) || !b->contiguous) continue;
        ASSERT_FALSE(Mem_IsPageRunAddress(b->contiguous->block)) << name;
        EXPECT_EQ(*Mem_SlotLockWord(b->contiguous->block), 0) << c.name << ": " << name << " at " << budget;
      }
    }
  }
}

// A constructor's new object is held by the call's frame only while the call runs: however the
// constructions end (returning, throwing, failing at the frame limit), the objects they made are
// collected once unreachable, so a script run a second time leaves as many objects as the first.
TEST(Interp, ConstructedObjectsAreHeldOnlyWhileTheirCallsRun) {
  InterpEngine e;
  Mem_SetDebugMoveAll(0);  // the frame limit's thousand frames
  const Case cases[] = {
      {"returning", "function P(n) { this.n = n; } for (var i = 0; i < 40; i++) new P(i); print(new P(7).n);",
       "7\nok"},
      {"throwing", "function T(n) { this.n = n; if (n % 2) throw n; } var k = 0;"
                   "for (var i = 0; i < 40; i++) { try { new T(i); } catch (x) { k++; } } print(k);",
       "20\nok"},
      {"a constructor's own object given back", "function R() { this.a = 1; return {b: 2}; }"
                                                "for (var i = 0; i < 40; i++) new R(); print(new R().b);",
       "2\nok"},
      {"the frame limit", "function C(n) { this.c = new C(n + 1); } new C(0);", "stopped"},
  };
  for (const Case& c : cases) {
    int32_t counts[2] = {};
    for (int32_t& count : counts) {
      EXPECT_EQ(e.Run(c.script, 1000000, false), c.expected) << c.name;
      Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
      count = Js_ObjectCount(&e.runtime);
    }
    EXPECT_EQ(counts[1], counts[0]) << c.name;
  }
}

TEST(Interp, LoopLimitStopsAndARaisedLimitFinishes) {
  InterpEngine e;
  Js_SetLoopLimit(&e.runtime, 2000);
  EXPECT_EQ(e.Run("var i = 0; while (i < 2001) i++; print(i);", 1000000), "stopped");
  EXPECT_EQ(e.Run("var i = 0; while (i < 1999) i++; print(i);", 1000000), "1999\nok");
  EXPECT_EQ(e.Run("for (;;) { slowly(1000000); }", 1000000), "stopped") << "native steps count too";
  // The jumps of a call's locals, which the fused forms take within the run loop: the step and its
  // jump, the compare and its jump, a jump after && and the condition's own jump.
  const char* const LOOPS[] = {
      "for (var i = 0; i < n; i++) ;",
      "var i = 0; do i++; while (i < n);",
      "var i = 0; while (i < n && i >= 0) i = i + 1;",
      "var i = 0, t = true; while (t) { if (++i >= n) t = false; }",
  };
  for (const char* loop : LOOPS) {
    const std::string fn = std::string("function f(n) { ") + loop + " return i; }";
    EXPECT_EQ(e.Run(fn + "print(f(2100));", 1000000), "stopped") << loop;
    EXPECT_EQ(e.Run(fn + "print(f(1990));", 1000000), "1990\nok") << loop;
  }
}

// An object whose class masquerades as undefined, as a host may give one, beside a plain object:
// the inline equality, negation and typeof paths must leave the masquerading one to the general
// rules (equal to undefined and null under ==, to undefined under ===, falsy) and answer the plain
// one as they do.
int32_t AlwaysMasquerades(JsRuntime*, JsObjectHandle) { return 1; }
TEST(Interp, ObjectsThatMasqueradeAsUndefinedKeepTheGeneralAnswers) {
  static JsClassHooks masked = Js_ObjectClass;
  masked.masquerade = AlwaysMasquerades;
  ScriptEngine e;
  const JsObjectHandle o = Js_NewObject(e.context, JS_LEVEL_SCRIPT);
  ASSERT_NE(o, 0);
  Js_SetObjectClass(&e.runtime, o, &masked);
  JsValue v;
  Js_MakeObjectValue(&v, &e.runtime, o);
  Atom name = Atom_Intern("masked", 6, 0);
  ASSERT_TRUE(Js_DefaultPutProperty(e.context, e.global, name, &v, 0));
  Atom_Release(name);
  const char* script =
      "var m = masked, p = {}, u;"
      "print(m == null, null == m, m != undefined, m == u, m === undefined, undefined === m, m === null, m !== u,"
      "      !m, !!m, p == null, u != p, !p, m == p, m === m, typeof m === 'object');"
      "function f(x) { var n = null; return [x == n, x === u, !x, x != null]; }"
      "print(f(m), f(p));";
  for (int32_t budget : {0, 1, -1})
    EXPECT_EQ(e.Run(script, budget),
              "true true false true true true false false true false false true false false true true\n"
              "true,true,true,false false,false,false,true\nok")
        << budget;
}

TEST(Interp, UnknownOpcodeStopsWithoutMoving) {
  InterpEngine e;
  JsContext* c = Js_CreateContext(e.env);
  ASSERT_EQ(Js_InitContextStack(c), 1);
  JsString source = Js_NewString("", 0);
  MemHandle code = Jsc_NewCodeBlock(&e.runtime.codeWords, source, JSC_KIND_SCRIPT, 0);
  JsInstruction ins[] = {{JSOP_INT, 1, 0, 0}, {JSOP_SEMICOLON, 0, 0, 0}, {JSOP_END, 0, 0, 0}};
  for (const JsInstruction& i : ins) ASSERT_GE(Jsc_Emit(code, &i), 0);
  Jsc_CompactCode(code);
  JsObjectHandle f = Js_NewScriptFunction(c, e.env->holder, JS_LEVEL_SCRIPT, code, 0);
  Jsc_AddCodeRef(code, -1);
  ASSERT_EQ(Js_PrepareCall(c, e.global, f), 1);
  Js_AddObjectRef(&e.runtime, f, -1);
  EXPECT_EQ(Js_RunContext(c, 100), -6);
  EXPECT_EQ(c->state, JS_STATE_ERROR);
  EXPECT_EQ(c->frame.ip, 1);
  Js_DestroyContext(c);
}

TEST(Activations, VariableTablesFindNamesAcrossGrowthAndResets) {
  InterpEngine e;
  std::vector<Atom> names;
  for (int32_t i = 0; i < 40; i++) names.push_back(Atom_InternCStr(("v" + std::to_string(i)).c_str()));
  MemHandle table = Js_VarTableNew(4);
  for (int32_t i = 0; i < 4; i++) EXPECT_GE(Js_VarTableAdd(table, names[i]), 0);
  EXPECT_EQ(Js_VarTableAdd(table, names[0]), Js_VarTableOffsetOf(table, names[0])) << "a name is added once";
  EXPECT_EQ(Js_VarTableOffsetOf(table, names[30]), -1);
  EXPECT_EQ(Js_VarTableReset(table, 40), 1);
  EXPECT_EQ(Js_VarTableOffsetOf(table, names[0]), -1);
  std::vector<int32_t> offsets;
  for (int32_t i = 0; i < 40; i++) offsets.push_back(Js_VarTableAdd(table, names[i]));
  for (int32_t i = 0; i < 40; i++) EXPECT_EQ(Js_VarTableOffsetOf(table, names[i]), offsets[i]) << i;
  Js_VarTableFree(table);
  for (Atom a : names) Atom_Release(a);
}

// Runs the text with each allocation of the run failing in turn from there on (and once more past
// the last): every run either ends as without failures, stops part-way, or fails to compile, and the
// engine (checked as each one is torn down) leaves nothing behind. The names the compiler takes for
// itself are held here twice over, and every engine gives back what it took of them: an atom released
// once too often shows as a count, not as a freed atom. Returns how many runs stopped.
int32_t RunFailingFromEachAllocation(const std::string& text, const std::string& expected) {
  std::vector<Atom> held;
  for (const char* name : {"Object", "Array", "length"}) held.push_back(Atom_Retain(Atom_InternCStr(name)));
  auto references = [&held] {
    std::vector<int32_t> counts;
    for (Atom a : held) counts.push_back(Atom_Header(a)->references);
    return counts;
  };
  const std::vector<int32_t> before = references();
  int32_t calls = 0;
  {
    ScriptEngine e;
    Mem_SetDebugFailAt(1000000000, 0);
    EXPECT_EQ(e.Run(text, -1, false), expected);
    calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
  }
  EXPECT_GT(calls, 0);
  EXPECT_EQ(references(), before);
  int32_t stopped = 0;
  for (int32_t n = 1; n <= calls + 1; n++) {
    std::string r;
    {
      ScriptEngine e;
      Mem_SetDebugFailAt(n, 1);
      r = e.Run(text, -1, false);
      Mem_SetDebugFailAt(0, 0);
    }
    // A run that stops has printed no more than a part of what the whole run prints.
    const bool stop = r.size() >= 7 && r.compare(r.size() - 7, 7, "stopped") == 0 &&
                      expected.compare(0, r.size() - 7, r, 0, r.size() - 7) == 0;
    EXPECT_TRUE(r == expected || stop || r == "compile error") << n << ": " << r;
    EXPECT_EQ(references(), before) << n;
    if (stop) stopped++;
  }
  for (Atom a : held) Atom_AdjustRef(a, -2);
  return stopped;
}

// Object and array literals (made without the native call's frame) and a construction that takes
// the call, failing at each allocation of the run.
TEST(Interp, LiteralsFailingAtEachAllocationLeaveNothingBehind) {
  const std::string text =
      "function F() { this.o = {}; } var a = [], k = 0;"
      "function L(i) { var o = {}; o.y = [i, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]; return o; }"
      "for (var i = 0; i < 3; i++) { var o = {x: [i]}; a.push(o, [], new F(), new Object(), L(i).y); }"
      "print(a.length, a[0].x[0], typeof a[2].o, a[14][17]);";
  EXPECT_GT(RunFailingFromEachAllocation(text, "15 0 object 17\nok"), 0);
}

// Member stores in place, new entries (the one whose addition fails included), an increment in place
// and stores of objects, failing at each allocation of the run.
TEST(Interp, MemberStoresFailingAtEachAllocationLeaveNothingBehind) {
  const std::string text =
      "function P() { this.a = 1; this.b = {}; } var p = new P(); p.a = 2; p['c' + 1] = 'x' + p.a; p.a++;"
      "p.n = p; p.b = p.n; p.b.q = 3; print(p.a, p.c1, p.n === p, p.q);";
  EXPECT_GT(RunFailingFromEachAllocation(text, "3 x2 true 3\nok"), 0);
}

// this.name and a local's o.name read and placed (own values, a string, a getter, an inherited
// method called), failing at each allocation of the run.
TEST(Interp, MemberReadsFailingAtEachAllocationLeaveNothingBehind) {
  const std::string text =
      "function P() { this.a = 1; this.s = 'x'; } P.prototype.m = function () { return this.a + this.s + this.g; };"
      "P.prototype.__defineGetter__('g', function () { return this.a * 2; });"
      "function L(o) { o.a = o.a + 1; return o.m() + o.s + o.a; } print(L(new P()), new P().m());";
  EXPECT_GT(RunFailingFromEachAllocation(text, "2x4x2 1x2\nok"), 0);
}

// Names (the constructor a literal names, a literal's "length" and keys, declared functions and
// variables, a function expression's own name) and the scopes of catch and with blocks, with
// allocations failing part-way: each reference is released once, by whoever holds it when the
// compilation or the run gives up.
TEST(Interp, NamesAndScopesFailingAtEachAllocationReleaseEachOnce) {
  // An array literal long enough that the name of its length, set for the trailing hole, starts a
  // new page of the instructions.
  std::string longArray = "var a = [";
  for (int32_t i = 0; i < 84; i++) longArray += "0, ";
  longArray += ", ]; print(a.length);";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"function L() { return {y: 1}; } print(1);", "1\nok"},
      {"var a = [1, , 3, , ], b = [, ]; print(a.length, b.length);", "4 1\nok"},
      {longArray, "85\nok"},
      {"var o = {get v() { return 2; }, set v(x) {}, 'k': 3, 4: 5}; print(o.v, o.k, o[4]);", "2 3 5\nok"},
      {"function N(t) { return {a: 'x' + t, b: {c: t}, a: [t], d: null}; } var n = N(2); print(n.a[0], n.b.c, n.d);",
       "2 2 null\nok"},
      {"var x = 1, y; function f(a, b) { var z = a + b; return z; } print(f(x, 2), y);", "3 undefined\nok"},
      {"var g = function fact(n) { return n < 2 ? 1 : n * fact(n - 1); }; print(g(5));", "120\nok"},
      {"outer: for (var k in {p: 1}) { try { throw k; } catch (e) { print(e); break outer; } }", "p\nok"},
      {"function a(x) { return eval('arguments')[0] + a.arguments.length; } print(a(2, 3));", "4\nok"},
      {"function z() { eval('var y = 1'); return eval('arguments')[0] + z['argu' + 'ments'].length + y; }"
       " print(z(2, 3));",
       "5\nok"},
      {"var o = {q: 4}; with (o) { print(q); } function h() { try { null.x; } catch (e) { return 1; } } print(h());",
       "4\n1\nok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RunFailingFromEachAllocation(c.text, c.expected);
  }
}

}  // namespace
