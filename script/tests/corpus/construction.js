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
