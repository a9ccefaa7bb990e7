// Calls, arguments and declarations.
function countArgs() { return arguments.length; }
print("no arguments:", countArgs(), "three:", countArgs(1, 2, 3));

function thisOf() { return this; }
print("call with no arguments gives the global object:", thisOf.call() === this);
print("apply with null:", thisOf.apply(null) === this);

try {
  countArgs.apply(null, 5);
} catch (e) {
  print(e.name + ": " + e.message);
}
print("apply with an array:", countArgs.apply(null, [1, 2, 3, 4]));

function alias(a, b) {
  arguments[0] = "changed";
  arguments[1] = "beyond";
  return a + " " + b + " " + arguments.length;
}
print("arguments alias formals below the count:", alias("first"));
print("both passed:", alias(1, 2));

function aliasBack(a) {
  a = "assigned";
  return arguments[0];
}
print("assigning the formal shows in arguments:", aliasBack("x"));

function varOfParameter(p) {
  var p;
  return p;
}
print("var of a parameter keeps the argument:", varOfParameter("kept"));

function declarationBeatsVar() {
  var result = typeof inner;
  var inner = 1;
  function inner() {}
  return result;
}
print("a function declaration beats var at entry:", declarationBeatsVar());

function missing(a, b, c) { return typeof c; }
print("a missing argument is undefined:", missing(1));

function Point(x) { this.x = x; return 5; }
var p = new Point(7);
print("new with a primitive result gives the object:", typeof p, p.x);
function Box() { return {boxed: true}; }
print("new with an object result gives that object:", new Box().boxed);

print("'arguments' in a function:", "arguments" in countArgs);
function outer() { return inner(); }
function inner() { return outer.arguments === null ? "null" : outer.arguments.length; }
print("f.arguments of a running function:", outer(1, 2));
print("f.arguments of a function that is not running:", countArgs.arguments);

var f = new Function("a", "b", "return a + b;");
print("Function constructor:", f(2, 3));
print("Function.prototype called:", Function.prototype());

var counter = (function () {
  var n = 0;
  return function () { return ++n; };
})();
counter();
print("closures:", counter());

function recurse(n) { return n == 0 ? 0 : n + recurse(n - 1); }
print("recursion below the limit:", recurse(500));
