// Named member reads and member places along longer prototype chains: a level in the middle that
// gains, shadows and loses the name; values of every kind; reads after the chain changes; and
// places nested deep enough in one expression that the value stack must grow under them.
function A() {}
A.prototype.m = function () { return "A.m"; };
A.prototype.v = 1;
function B() {}
B.prototype = new A();
function C() {}
C.prototype = new B();
function D() { this.own = "d"; }
D.prototype = new C();
var d = new D();
var log = [];
function show(label) { log.push(label + ": " + d.m() + " " + d.v + " " + typeof d.v + " " + d.own); }
show("from the root");
B.prototype.m = function () { return "B.m"; };
B.prototype.v = "two";
show("middle level gains");
C.prototype.v = 3.5;
show("nearer level shadows");
delete C.prototype.v;
delete B.prototype.m;
show("deleted again");
B.prototype.__defineGetter__("v", function () { return "getter sees " + this.own; });
show("getter in the middle");
delete B.prototype.v;
C.prototype.v = null;
show("null value");
C.prototype.v = undefined;
show("undefined value");
delete C.prototype.v;
show("back to the root");
for (var i = 0; i < log.length; i++) print(log[i]);

// Every kind of value read by name, in a loop, with the holder changing under the reads.
var kinds = { n: 7, f: 0.25, s: "text", b: false, o: { inner: 1 }, u: undefined, z: null };
var names = ["n", "f", "s", "b", "o", "u", "z", "missing"];
var seen = [];
for (var round = 0; round < 3; round++) {
  var row = [];
  for (var k = 0; k < names.length; k++) {
    var got = eval("kinds." + names[k]);
    row.push(typeof got === "object" && got ? "object " + got.inner : String(got));
  }
  seen.push(row.join(","));
  kinds.s = kinds.s + round;
  delete kinds.n;
  kinds.missing = round;
}
print(seen.join(" | "));

// Member places: simple, compound, chained and nested in one long expression.
var o = { a: { b: { c: 1 } }, x: 0 };
o.a.b.c += 2;
o.a.b.c++;
o.x = o.a.b.c = o.a.b.c * 10;
print("places:", o.a.b.c, o.x);
var depth = 300;
var text = "";
for (var j = 0; j < depth; j++) text += "o.p" + j + " = ";
text += "'deep'";
eval(text);
var filled = 0;
for (var j = 0; j < depth; j++) if (o["p" + j] === "deep") filled++;
print("nested places:", filled, o.p0, o.p299);
var sum = eval("(" + Array(200).join("o.a.b.c + ") + "o.a.b.c)");
print("many reads in one expression:", sum);

// A constructor's prototype replaced between objects: each object keeps the chain it was made with.
function E() {}
E.prototype.tag = "first";
var e1 = new E();
E.prototype = { tag: "second" };
var e2 = new E();
print("prototype replaced:", e1.tag, e2.tag, e1.constructor === E, typeof e2.constructor);

// An object's own field read again and again while its entry changes under the reads: a number, an
// object, a boolean, then a string, a getter pair, deleted (the prototype's value shows), made again;
// the same name on an Array and on a function; a lazily made native read as an own member.
function Own() { this.f = 1; }
Own.prototype.f = "from the prototype";
var own = new Own(), seenOwn = [];
function readOwn() { return own.f; }
for (var r = 0; r < 2; r++) seenOwn.push(readOwn());
own.f = {label: "object"};
seenOwn.push(readOwn().label);
own.f = false;
seenOwn.push(readOwn());
own.f = "text";
seenOwn.push(readOwn());
own.__defineGetter__("f", function () { return "getter"; });
seenOwn.push(readOwn());
delete own.f;
seenOwn.push(readOwn());
own.f = 2;
seenOwn.push(readOwn(), readOwn() + 1);
var arrayOwn = [5, 6];
arrayOwn.f = "on an array";
function functionOwn() {}
functionOwn.f = "on a function";
var viaOwn = {own: own};
seenOwn.push(arrayOwn.f, arrayOwn.length, functionOwn.f, functionOwn.length, viaOwn.own.f, typeof Math.max);
print("an own field changing under its reads:", seenOwn.join(" / "));

// Named reads on function objects, script and native: own entries (a prototype made at its first
// read, a length, names given and deleted, a getter), what Function.prototype and Object.prototype
// give, absent names, and "arguments", which a function answers for itself.
function Reads(a, b) { return Reads.arguments; }
Reads.tag = "own";
Reads.__defineGetter__("counted", function () { return "getter on " + typeof this; });
Function.prototype.shared = "from Function.prototype";
var fnReads = [];
for (var round = 0; round < 3; round++) {
  var protoType = typeof Reads.prototype, sameProto = Reads.prototype === Reads.prototype;
  fnReads.push([protoType, sameProto, Reads.length, Reads.tag, Reads.counted, Reads.shared, typeof Reads.call,
                typeof Reads.hasOwnProperty, Reads.missing, Reads.arguments, Math.max.length, typeof Math.max.apply,
                Math.max.shared, String.fromCharCode.length].join(" "));
  if (round == 0) delete Reads.tag;
  if (round == 1) { Reads.tag = "again"; delete Function.prototype.shared; }
}
print("function reads:", fnReads.join(" | "), Reads(1, 2).length);
