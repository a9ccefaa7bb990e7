// o.name = v and o.name over entries that the lean paths store in place or read straight, beside
// the cases they must leave to the general paths: own accessors, values with references, classes of
// their own, setters that appear later on a prototype, entries deleted and stored again, and names
// that operations reaching the stored entries another way (increments of scope names, with, delete)
// read right after an in-place store.
var out = [];
function Node(v) { this.v = v; this.next = null; this.label = "n" + v; }
Node.prototype.kind = "node";

// The same own entry over and over, with every kind of old and new value.
var n = new Node(1);
var values = [2, 2.5, true, null, undefined, "text", n, 7, "again", -0, {w: 9}, 0];
for (var i = 0; i < values.length; i++) {
  n.v = values[i];
  var seen = n.v;
  out.push(typeof seen === "object" && seen !== null ? (seen === n ? "self" : "obj" + seen.w) : String(seen));
}
print("own value kinds:", out.join(" "));

// An own accessor pair: the store calls the setter, never overwrites the pair.
var acc = new Node(0);
acc.v = 1;
var setCalls = 0;
acc.__defineSetter__("v", function (x) { setCalls++; this.stash = x; });
acc.__defineGetter__("v", function () { return "got " + this.stash; });
acc.v = 5;
acc.v = 6;
print("own accessor:", acc.v, setCalls, acc.stash);

// A setter put on the prototype after the own entry exists does not see stores to it; an object
// without the entry does.
var shadow = new Node(1);
var protoSets = 0;
Node.prototype.__defineSetter__("v", function (x) { protoSets++; });
shadow.v = 2;
function Bare() {}
Bare.prototype = Node.prototype;
var fresh = new Bare();
fresh.v = 3;
var made = new Node(4);
print("prototype setter added later:", shadow.v, fresh.v, made.v, protoSets, fresh.hasOwnProperty("v"));
delete Node.prototype.v;

// Deleted and stored again, then stored in place again; the prototype's value shows in between.
var d = new Node(4);
d.kind = "own";
delete d.kind;
var between = d.kind;
d.kind = "back";
d.kind = "over";
print("deleted and revived:", between, d.kind, d.hasOwnProperty("kind"), Node.prototype.kind);

// Classes of their own: an Array's length and named entries, a function's own entries, a String
// object's entries.
var arr = [1, 2, 3];
arr.tag = 1;
arr.tag = 2;
arr.length = 1;
arr.length = 4;
function fn() {}
fn.count = 1;
fn.count = fn.count + 1;
var str = new String("abc");
str.extra = 1;
str.extra = 2;
str.length = 10;
print("other classes:", arr.tag, arr.length, arr.join("-"), fn.count, str.extra, str.length);

// The increment of a global name and a with-scope name after in-place stores of the same entries.
var g = 1;
g++;
this.g = 10;
g++;
this.g = this.g * 2;
var w = {k: 1};
with (w) { k++; }
w.k = 20;
with (w) { k++; k += 2; }
w.k = w.k + 1;
print("other readers:", g, this.g, w.k);

// Objects stored into older objects' entries over and over while new objects are made (collections
// run at every allocation under stress): every link must keep its object.
var holder = new Node(0);
var list = null;
for (var j = 0; j < 40; j++) {
  holder.next = new Node(j);
  holder.next.next = list;
  list = holder.next;
  holder.label = "h" + j;
}
var sum = 0, count = 0;
for (var p = holder.next; p; p = p.next) { sum += p.v; count++; }
print("links kept:", count, sum, holder.label, holder.next.label);

// Reads of methods and fields along a chain whose objects change between the reads.
function Base() {}
Base.prototype.who = function () { return "base"; };
function Mid() {}
Mid.prototype = new Base();
var leaf = new Mid();
var whos = [leaf.who()];
Mid.prototype.who = function () { return "mid"; };
whos.push(leaf.who());
leaf.who = function () { return "leaf"; };
whos.push(leaf.who());
delete leaf.who;
whos.push(leaf.who());
delete Mid.prototype.who;
whos.push(leaf.who());
Base.prototype.who = 5;
whos.push(typeof leaf.who, leaf.who);
Base.prototype.__defineGetter__("who", function () { return "getter"; });
whos.push(leaf.who);
print("methods along a chain:", whos.join(" "));

// Name places: globals and an enclosing call's variable assigned from functions, a global accessor
// pair, a global deleted and given again from a function.
var counter = 0, lastSet;
this.__defineSetter__("watched", function (v) { lastSet = v; });
this.__defineGetter__("watched", function () { return "watched " + lastSet; });
implicit = 1;
function bump(n) {
  for (var i = 0; i < n; i++) { counter = counter + 1; watched = i; }
  implicit = implicit * 2;
  var inner = 0;
  function step() { inner = inner + 1; counter = counter + 10; label = "s" + inner; return inner; }
  step();
  step();
  return inner;
}
var label = "";
var innerCount = bump(3);
delete implicit;
var gone = typeof implicit;
(function () { implicit = 7; })();
print("name places:", counter, innerCount, watched, implicit, gone, label, lastSet);

// Many small objects read field by field in turn, so that the entry index keeps losing their pairs
// to one another: each read finds the stored entry again (own values of every kind, deleted ones
// that fall through to the prototype, an own getter put over a field).
function Cell(i) { this.a = i; this.b = "s" + i; this.c = i % 2 ? {k: i} : null; }
Cell.prototype.b = "proto b";
var cells = [];
for (var i = 0; i < 1500; i++) cells.push(new Cell(i));
for (var i = 0; i < cells.length; i += 7) delete cells[i].b;
cells[5].__defineGetter__("a", function () { return "getter a"; });
var total = 0, protoBs = 0, strings = 0, objs = 0;
for (var round = 0; round < 3; round++) {
  for (var i = 0; i < cells.length; i++) {
    var cell = cells[i];
    var a = cell.a;
    if (typeof a === "number") total += a;
    var b = cell.b;
    if (b === "proto b") protoBs++; else if (b.length > 1) strings++;
    if (cell.c) objs += cell.c.k % 3;
  }
}
print("many objects:", total, protoBs, strings, objs, cells[5].a, cells[7].b, cells[8].b);

// Increments of scope names stepped in place: globals and with-scope fields at the edge of the
// integer range, doubles, NaN, a global accessor pair, prefix and postfix forms.
var big = 2147483646, small = -2147483647, real = 1.5, steps = [];
function stepAll() {
  steps.push(big++, big++, big, ++small, --small, --small, small, real++, real);
  var nan = NaN++;
  steps.push(nan, NaN);
  watched++;
  steps.push(lastSet);
  var box = {n: 2147483647};
  with (box) { n++; n--; --n; }
  steps.push(box.n);
}
stepAll();
print("scope increments:", steps.join(" "));

// Names that no object of the chain has: undefined at once, until a prototype gains the name, an
// own entry appears, both go again, or a class of its own on the chain answers.
var seenMiss = [];
for (var round = 0; round < 4; round++) {
  seenMiss.push(String(leaf.absentName));
  if (round == 0) Base.prototype.absentName = "on base";
  if (round == 1) leaf.absentName = "own";
  if (round == 2) { delete leaf.absentName; delete Base.prototype.absentName; }
}
function OnArray() {}
OnArray.prototype = [1, 2];
var onArray = new OnArray();
seenMiss.push(onArray.length, String(onArray.nothing), String({}.nothing), typeof Object.prototype.nothing);
Object.prototype.lateName = "late";
seenMiss.push(onArray.lateName, leaf.lateName, ({}).lateName);
delete Object.prototype.lateName;
seenMiss.push(String(leaf.lateName), String(onArray.lateName));
print("misses:", seenMiss.join(" "));
