// Named property reads and stores where a plain entry, the prototype chain, accessors, read-only
// entries and deleted entries decide the result.
function Point(x, y) {
  this.x = x;
  this.y = y;
}
Point.prototype.sum = function () { return this.x + this.y; };
Point.prototype.kind = "point";
var p = new Point(1, 2);
p.x = 10;
p.x += 5;
print("own stores and reads:", p.x, p.y, p.sum(), p.kind);

// An own entry shadows the prototype's until it is deleted; a later store revives it.
p.kind = "own";
p.sum = function () { return "own sum"; };
print("shadowed:", p.kind, p.sum(), Point.prototype.kind);
delete p.kind;
delete p.sum;
print("deleted:", p.kind, p.sum(), p.hasOwnProperty("kind"));
p.kind = "again";
print("revived:", p.kind, p.hasOwnProperty("kind"), Point.prototype.kind);

// A method replaced on the prototype is seen by the next call.
Point.prototype.sum = function () { return "new sum " + this.x; };
print("replaced method:", p.sum(), new Point(3, 4).sum());

// A read-only entry on the prototype blocks stores, as on the object itself.
function OnMath() {}
OnMath.prototype = Math;
var m = new OnMath();
m.PI = 3;
m.fresh = 1;
Math.PI = 4;
print("read-only:", m.PI === Math.PI, Math.PI > 3.14, m.hasOwnProperty("PI"), m.fresh);

// Accessors on a prototype run with the object as this; a store goes to the setter.
function Box(v) { this.v = v; }
Box.prototype.__defineGetter__("twice", function () { return this.v * 2; });
Box.prototype.__defineSetter__("twice", function (t) { this.v = t / 2; });
Box.prototype.__defineGetter__("readOnlyView", function () { return "view of " + this.v; });
var b = new Box(4);
print("getter:", b.twice, b.readOnlyView);
b.twice = 20;
print("setter:", b.v, b.twice, b.hasOwnProperty("twice"));
b.twice += 2;
print("compound through the pair:", b.v, b.twice);
b.readOnlyView = "ignored";
print("getter without setter:", b.readOnlyView, b.hasOwnProperty("readOnlyView"));

// An object literal makes own entries even where a prototype has a setter of the name.
var calls = 0;
Object.prototype.__defineSetter__("lit", function () { calls++; });
var lit = { lit: 1, other: 2 };
print("literal over a prototype setter:", lit.lit, lit.hasOwnProperty("lit"), calls);
var assigned = {};
assigned.lit = 5;
print("assignment over it:", assigned.lit, assigned.hasOwnProperty("lit"), calls);
delete Object.prototype.lit;

// Many names on one object (more than the name bits tell apart), and names it lacks.
var wide = {};
for (var i = 0; i < 90; i++) wide["n" + i] = i;
var total = 0;
for (var i = 0; i < 90; i++) total += wide["n" + i];
var missing = 0;
for (var i = 90; i < 180; i++) if (wide["n" + i] === undefined) missing++;
wide.n5 = "five";
delete wide.n6;
print("wide:", total, missing, wide.n5, wide.n6, wide.n89, "n6" in wide);

// Stores and reads on fresh objects in a loop, with a prototype chain of three.
function A() {}
A.prototype.depth = "a";
function B() {}
B.prototype = new A();
B.prototype.level = "b";
var made = [];
for (var i = 0; i < 50; i++) {
  var o = new B();
  o.index = i;
  o.label = "o" + i;
  made.push(o);
}
print("chain:", made[7].index, made[49].label, made[3].depth, made[3].level, made.length);
A.prototype.depth = "changed";
print("chain after a prototype store:", made[0].depth, made[0].hasOwnProperty("depth"));

// Lazy methods of the built-in prototypes and the properties of primitives.
var plain = {};
print("built-in methods:", typeof plain.toString, plain.toString === Object.prototype.toString,
      (5).toFixed(1), "abc".length, plain.valueOf() === plain);

// A store over a built-in method not read yet replaces it, and the old one is gone.
Object.prototype.propertyIsEnumerable = function (name) { return "replaced " + name; };
print("over a lazy method:", ({}).propertyIsEnumerable("x"), typeof Object.prototype.propertyIsEnumerable);

// Member stores whose value is used: chained, inside expressions, counted strings replacing one
// another, the base itself as the value; stores to classes of their own (an Array's length, a
// function's entries) and to primitives, which keep no entry.
var chain = {}, other = {}, texts = [];
var used = chain.a = other.b = "joined " + 1;
for (var t = 0; t < 3; t++) texts.push((chain.s = chain.s ? chain.s + t : "s") + "/" + (other.n = t * 2));
chain.self = chain;
print("stores whose value is used:", used, chain.a, other.b, texts.join(" "), chain.self.self === chain,
      (chain.count = 5) + (chain.count = 6), chain.count);
var list = [1, 2, 3, 4];
var cut = list.length = 2;
function holder() {}
holder.tag = "on a function";
var primitive = "abc";
var onPrimitive = primitive.extra = "dropped";
print("stores to other classes:", cut, list.length, list.join(","), holder.tag, onPrimitive, primitive.extra);

// Own fields overwritten in place by values of each kind in turn (an object stored into an older
// object must stay alive through the collections of the allocations after it), then by a getter.
var keeper = {slot: 0}, kinds = [];
for (var round = 0; round < 4; round++) {
  keeper.slot = round % 2 ? {made: "in round " + round} : round;
  for (var junk = 0; junk < 20; junk++) keeper["spare" + (junk % 3)] = [junk, {n: junk}];
  kinds.push(typeof keeper.slot === "object" ? keeper.slot.made : keeper.slot);
}
keeper.slot = "text";
kinds.push(keeper.slot);
keeper.slot = true;
kinds.push(keeper.slot, keeper.spare2[1].n);
keeper.__defineSetter__("slot", function (v) { kinds.push("setter got " + v); });
keeper.slot = 7;
print("own fields overwritten in place:", kinds.join(" / "));
