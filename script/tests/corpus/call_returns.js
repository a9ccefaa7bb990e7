// How a call's value comes back: returns and code ends of calls and constructions, into every kind
// of place that waits for one (an operand, an argument, a getter's read, a conversion, a native
// caller), with and without blocks (try, catch, finally, with, for-in) open inside the call.
function give(kind) {
  if (kind === "number") return 42;
  if (kind === "string") return "s" + kind.length;
  if (kind === "object") return { k: kind };
  if (kind === "null") return null;
  if (kind === "bare") return;
}
var kinds = ["number", "string", "object", "null", "bare", "end"];
var seen = [];
for (var i = 0; i < kinds.length; i++) {
  var v = give(kinds[i]);
  seen.push(kinds[i] + "=" + (v && typeof v === "object" ? "{" + v.k + "}" : String(v)));
}
print("values returned:", seen.join(" "));
print("returns as operands and arguments:", "<" + give("number") + give("string") + ">",
      [give("null"), give("bare"), give("number")].join("|"), Math.max(give("number"), 7, give("number") - 50));

function Plain() { this.a = 1; }
function Bare() { this.a = 2; return; }
function Prim() { this.a = 3; return 7; }
function Text() { this.a = 4; return "text"; }
function Obj() { this.a = 5; return { other: true }; }
function Nul() { this.a = 6; return null; }
var built = [new Plain(), new Bare(), new Prim(), new Text(), new Obj(), new Nul()];
var shown = [];
for (var j = 0; j < built.length; j++) shown.push(built[j].a !== undefined ? "this.a=" + built[j].a : "other=" + built[j].other);
print("constructions:", shown.join(" "));

var o = {
  get double() { return this.base * 2; },
  get nothing() { this.touched = true; },
  set value(x) { this.base = x; return "ignored"; },
  base: 5
};
o.value = 8;
print("getters and setters:", o.double, o.double + o.double, typeof o.nothing, o.touched, (o.value = 3), o.double);

var convert = [
  { valueOf: function () { return 6; } },
  { valueOf: function () { return {}; }, toString: function () { return "by toString"; } },
  { toString: function () { return "text form"; } },
  { valueOf: function () { return "v"; }, toString: function () { return {}; } }
];
print("conversions:", convert[0] * 2, convert[1] + "!", String(convert[2]), convert[3] + "?", convert[0] + convert[0]);

var sorted = [5, 1, 4, 2, 3].sort(function (a, b) { return a - b; });
var replaced = "a-b-c".replace(/-/g, function (m) { return "+" + m.length; });
print("native callers:", sorted.join(""), replaced, give.call(null, "string"), give.apply(null, ["number"]));

function inTry() { try { return "from try"; } finally { seen.length = 0; } }
function inFinally() { try { return "try"; } finally { return "finally wins"; } }
function inCatch() { try { throw new Error("x"); } catch (e) { return "caught " + e.message; } }
function inWith() { with ({ w: "with value" }) { return w; } }
function inForIn() { for (var k in { only: 1 }) { return "key " + k; } }
function afterThrow(n) {
  if (n === 0) throw "thrown at the bottom";
  return afterThrow(n - 1) + 1;
}
var caught;
try { afterThrow(5); } catch (e) { caught = e; }
print("returns from blocks:", inTry(), inFinally(), inCatch(), inWith(), inForIn(), caught, give("number"));

function countDown(n) { return n === 0 ? "done" : countDown(n - 1); }
function sumTo(n) { if (n === 0) return 0; return n + sumTo(n - 1); }
print("deep returns:", countDown(900), sumTo(300), new Plain().a);

// Native calls take their arguments from the caller's stack (the value array growing when a long
// list does not fit) and give their value back the same way.
var many = [];
for (var m = 0; m < 700; m++) many.push(m % 97);
var codes = [];
for (var m2 = 0; m2 < 300; m2++) codes.push(97 + m2 % 26);
var joined = "x".concat("a" + 1, "b" + 2, "c" + 3);
print("native arguments:", Math.max.apply(null, many), Math.min.apply(Math, many),
      String.fromCharCode.apply(null, codes).length, String.fromCharCode.apply(null, codes).substring(24, 30),
      joined, Math.max(1, "7", 3), [1, 2, 3].concat([4], 5, "six").join());

// Natives give their values back the same ways: into operands, through call and apply, as
// constructors (an object given or the new one), and as the methods of a conversion.
function sliced() { return Array.prototype.slice.call(arguments, 1).join("+"); }
var holder = { valueOf: Math.random, toString: Object.prototype.toString };
var wrapped = new Object(holder);
print("native values:", [3, 1, 2].sort().join(""), sliced(1, 2, 3), Math.max.call(null, 4, 9, 2),
      new Array(3).length, new Date(5) - 0, typeof new String("a"), wrapped === holder, new Object(5) + 1,
      ({ toString: Object.prototype.toString }) + "", typeof (holder * 1), "abc".toUpperCase() + String(7));

// Returns between code kept in one array and code read page by page (a body made long from text),
// both ways: the caller's code is pinned again as the callee's is let go, whichever kind each is,
// through recursion that alternates the two, a getter and a construction.
var longBody = "var s = k;";
for (var lb = 0; lb < 400; lb++) longBody += "s = s + " + (lb % 7) + ";";
var paged = new Function("k", "f", longBody + "return k > 0 ? f(k - 1) + s : s;");
function compact(k) { return k > 0 ? paged(k - 1, compact) + 1 : -1; }
var pagedGetter = { get v() { return paged(2, compact); } };
var PagedMaker = new Function("k", longBody + "this.s = s;");
function makeBoth(k) { var m = new PagedMaker(k); return m.s + compact(k % 3); }
var alternations = [];
for (var al = 0; al < 6; al++) alternations.push(compact(al) + paged(al, compact));
print("paged and compacted returns:", alternations.join(" "), pagedGetter.v, makeBoth(4), makeBoth(5));

// Callees the call reads for itself: a method an accessor gives (the getter runs first, then the
// call with the accessor's holder as this), a getter that gives code read page by page, values that
// are not functions, and a method that replaces itself while it runs.
var viaGetter = { count: 0, get m() { this.count++; return function (a) { return a + this.count; }; } };
var pagedMethod = { get m() { return paged; } };
var notCallable = { s: "text", n: 7 };
var failures = [];
try { notCallable.s(); } catch (e) { failures.push(e.name); }
try { notCallable.n(1); } catch (e) { failures.push(e.name); }
try { notCallable.missing(); } catch (e) { failures.push(e.name); }
var swapper = { m: function () { this.m = function () { return "second"; }; return "first"; } };
print("callees the call reads:", viaGetter.m(10), viaGetter.m(20), pagedMethod.m(1, compact), failures.join(" "),
      swapper.m(), swapper.m());

// Methods read along prototype chains: an own value that shadows the prototype's function (callable
// or not), a shadow deleted again, a prototype's method deleted so that the next one answers, a
// getter or a number where a function stood, an own object with names enough to fill its name bits,
// a function named from an enclosing call's variables or a with object (this from the scope).
function Base() {}
Base.prototype.m = function () { return "base m"; };
Base.prototype.n = function () { return "base n " + this.tag; };
function Mid() { this.tag = "mid"; }
Mid.prototype = new Base();
Mid.prototype.m = function () { return "mid m " + this.tag; };
var leaf = new Mid();
var methodReads = [leaf.m(), leaf.n()];
leaf.m = function () { return "own m"; };
methodReads.push(leaf.m());
leaf.m = 12;
try { leaf.m(); } catch (e) { methodReads.push(e.name); }
delete leaf.m;
methodReads.push(leaf.m());
delete Mid.prototype.m;
methodReads.push(leaf.m());
var gp = { get m() { return function () { return "getter's m " + this.tag; }; }, k: 3 };
function Gets() { this.tag = "gets"; }
Gets.prototype = gp;
var gets = new Gets();
methodReads.push(gets.m());
gp.k = function () { return "k now " + this.tag; };
methodReads.push(gets.k());
gp.k = 4;
try { gets.k(); } catch (e) { methodReads.push(e.name); }
var wide = new Mid();
for (var wi = 0; wi < 70; wi++) wide["f" + wi] = wi;
methodReads.push(wide.n(), wide.f69);
var globalObject = (function () { return this; })();
function scopes() {
  function who() { return this === globalObject ? "global this" : "another this"; }
  var w = { who: function () { return "with's " + typeof this.who; } };
  var out = [who()];
  with (w) out.push(who());
  return out.join(", ");
}
methodReads.push(scopes());
print("methods along chains:", methodReads.join(" | "));

// Methods read from functions, script and native: their own, shadowing and deleted again, ones
// Function.prototype gives (call and apply, and one added to it), and the "arguments" name, which
// a function's reader answers for itself.
function Maker(a) { return "made " + a + " " + (this === globalObject ? "global" : typeof this); }
Maker.own = function (x) { return "own " + x; };
var onFunctions = [Maker.own(1), Maker.call(null, 2), Maker.apply({}, [3]), Math.max.call(null, 4, 9), Math.min.apply(null, [5, 6])];
Maker.call = function () { return "own call"; };
onFunctions.push(Maker.call(7));
delete Maker.call;
onFunctions.push(Maker.call(null, 8));
Function.prototype.added = function (y) { return "added " + y + " on " + typeof this; };
onFunctions.push(Maker.added(9), Math.floor.added(10));
delete Function.prototype.added;
try { Maker.added(11); } catch (e) { onFunctions.push(e.name); }
function selfArgs() { try { return selfArgs.arguments(); } catch (e) { return e.name + " " + typeof selfArgs.arguments; } }
onFunctions.push(selfArgs(1));
try { Maker.arguments(); } catch (e) { onFunctions.push(e.name); }
print("methods of functions:", onFunctions.join(" | "));

// Returns that leave values on the callee's own stack, which go with the caller's call values: a
// switch's value (a string made at run time, whose last reference the stack holds), a for-in's
// names, a construction's code end inside a switch, through method calls whose names and string
// arguments the pop lets go as well, at depth.
function pick(n) {
  switch ("k" + n) {
    case "k1": return "one" + n;
    case "k2": return n * 2;
    default: return { n: n };
  }
}
var picker = { pick: pick, deeper: function (n) { switch (n + "") { case "0": return this.pick(n, "a" + n); default: return this.deeper(n - 1) + "<" + n; } } };
var leftOn = [];
for (var lo = 0; lo < 4; lo++) {
  var r = picker.pick(lo, "extra" + lo, "more" + lo);
  leftOn.push(typeof r === "object" ? "{" + r.n + "}" : r);
}
function firstLong(o) { for (var k in o) { if (k.length > 1) return k + "!"; } }
function Switched(s) { switch (s + "") { case "x": this.v = 1; return; default: this.v = 2; } }
leftOn.push(firstLong({ a: 1, bb: 2 }), picker.pick("2" + ""), firstLong({}), new Switched("x").v, new Switched("y" + 1).v,
            picker.deeper(5));
print("returns with values left:", leftOn.join(" "));
