// Function texts of a script whose own text goes once it is compiled: declarations, expressions
// at the top level and nested ones, with text between them, and equal string literals in several
// functions (one of them with a NUL inside).
var before = "a long stretch of top-level text that no function text holds";
function f(a,b) {return 'abc' + a + b;}
print(f.toString());
var g = function g(x) {function h() {return 'abc';} return h() + x;};
print(String(g));
print(String(g("!")));
var o = {m: function m(y) {return "a\0b".length + y;}, n: function n() {return "a";}};
print(o.m + "|" + o.n);
print(o.m(1), o.n().length, "a\0b" === "a", "abc" === f("", ""));
eval("function e1(q) {return 'abc' + q;}");
print(e1, e1("?"));
print(eval("1; (function e2(r) {return r + before.length;})"));
print(new Function("s", "return 'abc' + s;")("."));
function last() {return "the end";}
print(last);
