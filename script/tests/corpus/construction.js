// What new gives: the new object's prototype is the constructor's prototype value as read when new
// runs (the default one made on first use, one put in its place, or Object.prototype when the value
// is no object), and each function a closure makes has its own length and prototype.
function describe(o, F) {
  return [F.prototype !== null && typeof F.prototype === "object" || typeof F.prototype === "function"
            ? F.prototype.isPrototypeOf(o) : "-",
          Object.prototype.isPrototypeOf(o), o.constructor === F, o.constructor === Object, o.tag].join(" ");
}
function Fresh(x) { this.x = x; }
function Replaced() {}
Replaced.prototype = { tag: "replaced" };
function Primitive() {}
Primitive.prototype = 7;
function Nulled() {}
Nulled.prototype = null;
function AFunction() {}
AFunction.prototype = function () {};
AFunction.prototype.tag = "a function";
function Returns() { this.tag = "unused"; return { tag: "returned" }; }
var cases = [["fresh", Fresh], ["replaced", Replaced], ["primitive", Primitive], ["null", Nulled],
             ["a function", AFunction], ["returns an object", Returns]];
for (var i = 0; i < cases.length; i++) print(cases[i][0] + ": " + describe(new cases[i][1](i), cases[i][1]));

// The prototype read at each construction: one changed between two follows.
function Changing() {}
var before = new Changing();
Changing.prototype = { tag: "second" };
var after = new Changing();
print("changed between:", before.tag, after.tag, before instanceof Changing, after instanceof Changing);
print("delete prototype:", delete Fresh.prototype, typeof Fresh.prototype, new Fresh(1) instanceof Fresh);

// Native constructors.
print("native:", new Array(3).length, new Object() instanceof Object, new Date(0).getTime(),
      new String("ab").length, new Number(4) instanceof Number, new Error("e").message);

// Closures made in a loop: each its own prototype, constructor and fixed length.
var made = [];
for (var j = 0; j < 3; j++) made.push(function (a, b) { this.j = a; });
made[0].length = 9;
print("closures:", made[0] !== made[1], made[0].prototype !== made[1].prototype,
      made[1].prototype.constructor === made[1], made[0].length, made[2].length,
      new made[2](5).j, new made[2](6) instanceof made[2], new made[2](6) instanceof made[1]);

// Many constructions through the apply-with-arguments pattern, with collections between them.
var Class = { create: function () { return function () { this.initialize.apply(this, arguments); }; } };
var Point = Class.create();
Point.prototype = { initialize: function (x, y) { this.x = x; this.y = y; this.n = arguments.length; } };
var total = 0, last;
for (var k = 0; k < 2000; k++) { last = new Point(k, k * 2, "extra"); total += last.x + last.y + last.n; }
print("pattern:", total, last instanceof Point, last.constructor === Object, "initialize" in last);

// A function that makes closures keeps its variables in an object of their own: a repeated parameter
// name holds the last value passed for it.
function dup(a, a) { return function () { return a; }; }
function dup3(a, b, a) { var inner = function () { return a + "," + b + "," + arguments.length; }; return inner; }
function ownArguments(x) { var g = function () { return x; }; return typeof arguments + ":" + arguments[0] + g(); }
print("repeated parameters:", dup(1, 2)(), dup(1)(), dup3(1, 2, 3)(), dup3(1, 2)(), ownArguments("q"));

// Literals and the Object and Array constructors: each result is a new object of its own, of the
// right class and prototype, whether constructed, called, or given an argument; a prototype's
// value of a literal's name stays the prototype's (a setter there is not called), and holes read
// through to the prototype.
function kind(x) { return Object.prototype.toString.call(x); }
var lits = [], objs = [];
for (var q = 0; q < 3; q++) { lits.push([q, q + 1]); objs.push({q: q}); }
print("literals:", lits[0] !== lits[1], objs[1] !== objs[2], lits[2].length, lits[2][1], objs[2].q,
      kind(lits[0]), kind(objs[0]), lits[0] instanceof Array, objs[0] instanceof Object,
      lits[0].constructor === Array, objs[0].constructor === Object);
var holder = {};
print("constructors:", kind(new Object()), kind(Object()), kind(new Array()), kind(Array(2)),
      new Object(holder) === holder, Object(holder) === holder, Object.call(holder) !== holder,
      kind(Object.call(holder)), Array.call(holder, 4, 5) !== holder, Array.call(holder, 4, 5).length,
      new Object(null) !== new Object(undefined), kind(new Object(7)), new Array(2, 3).length,
      new Array(4).length, 0 in new Array(4), new Array("4").length, new Array().length);
Object.prototype.shared = "proto";
Object.prototype.__defineSetter__("guarded", function (v) { print("setter called", v); });
Array.prototype[1] = "proto one";
var lit = {shared: "own", guarded: "own guarded", other: 1, shared2: 2};
var arr = [10, 20, 30];
var holes = [, , 30];
print("prototype names:", lit.shared, ({}).shared, lit.guarded, lit.hasOwnProperty("guarded"), arr[1],
      Array.prototype[1], holes[1], holes.hasOwnProperty(1), holes.length, [].length, [7][1]);
delete Object.prototype.shared;
delete Array.prototype[1];
print("after deletion:", ({}).shared, holes[1], arr[1], lit.shared);
// Long literals (past the small-object list scans and the first element blocks), nested ones, and
// a literal's own names given twice.
var long = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24];
var nested = {a: [1, [2, [3, {b: [4]}]]], c: {d: {e: [5, 6]}}};
var twice = {k: 1, j: 2, k: 3};
var sumLong = 0;
for (var m = 0; m < long.length; m++) sumLong += long[m];
var twiceKeys = [];
for (var key in twice) twiceKeys.push(key + "=" + twice[key]);
print("long:", long.length, sumLong, long[24], long[25], nested.a[1][1][1].b[0], nested.c.d.e[1],
      twiceKeys.join(","));
// Many literals with collections between them: each keeps its own entries.
var kept = [];
for (var r = 0; r < 3000; r++) {
  var tree = {left: {v: [r, r + 1]}, right: {v: [r * 2]}, n: r};
  if (r % 500 === 0) kept.push(tree);
}
var parts = [];
for (var t = 0; t < kept.length; t++)
  parts.push(kept[t].n + ":" + kept[t].left.v.join("/") + ":" + kept[t].right.v[0] + ":" + kept[t].left.v.length);
print("kept:", parts.join(" "));
// An array made by new Array serves as a prototype, as a literal does.
function FromArray() {}
FromArray.prototype = new Array(1, 2);
function FromLiteral() {}
FromLiteral.prototype = [3, 4, 5];
print("array prototypes:", new FromArray()[1], new FromArray().length, new FromLiteral()[2],
      new FromLiteral().length, kind(new FromArray()), new FromLiteral() instanceof Array);
// instanceof reads the function's prototype as new does: an own plain object where it stands,
// anything else (not made yet, replaced, a primitive) through the lookup; the chain is walked to its end.
function Base() {}
function Derived() {}
Derived.prototype = new Base();
var d = new Derived();
function Later() {}
var chain = Base;
for (var level = 0; level < 10; level++) {
  var Next = function () {};
  Next.prototype = new chain();
  chain = Next;
}
var deepObject = new chain();
var checks = [d instanceof Derived, d instanceof Base, d instanceof Object, new Base() instanceof Derived,
              ({}) instanceof Later, new Later() instanceof Later, 5 instanceof Number, "s" instanceof String,
              [] instanceof Array, [] instanceof Object, Later instanceof Function, Math.max instanceof Function,
              Object instanceof Object, new Date(0) instanceof Date, deepObject instanceof Base,
              deepObject instanceof chain, deepObject instanceof Derived];
Derived.prototype = {};
checks.push(d instanceof Derived, d instanceof Base);
print("instanceof:", checks.join(" "));
// A value that is no object answers false before the prototype is read, even a prototype that
// would throw; strings made on the way are dropped as the answer takes their place.
function NotObjectPrototype() {}
NotObjectPrototype.prototype = 7;
var values = ["str", "s" + checks.length, 5, 2.5, true, null, undefined];
var answers = "";
for (var round = 0; round < 3; round++)
  for (var i = 0; i < values.length; i++) {
    var v = values[i];
    answers += (v instanceof NotObjectPrototype ? 1 : 0) + (("t" + i) instanceof String ? 2 : 0) + (v instanceof Base ? 4 : 0);
  }
try { d instanceof NotObjectPrototype; } catch (e) { answers += " " + e.name; }
print("instanceof primitives:", answers);
