// Element reads and writes by integer index: holes, deleted elements, elements found on the
// prototype, indexes around and beyond the element block, negative and
// fractional indexes, length changes, strings as bases, compound and increment stores.
function show(label, a, n) {
  var parts = [];
  for (var i = 0; i < n; i++) parts.push(a[i] === undefined ? "u" : String(a[i]));
  print(label, parts.join(","), "length", a.length);
}

// Holes and deleted elements read undefined, and an element found on the prototype shows through
// them until the array has its own again.
var a = [0, 1, 2, 3, 4];
a[8] = 8;
delete a[2];
show("holes:", a, 10);
Array.prototype[2] = "proto2";
Array.prototype[6] = "proto6";
show("through the prototype:", a, 10);
a[2] = "own2";
a[6] += "!";
show("own again:", a, 10);
delete a[2];
a[2]++;
show("increment over a hole with a prototype value:", a, 4);
delete Array.prototype[2];
delete Array.prototype[6];
function Made() {}
Made.prototype[3] = "from the object prototype";
var plain = new Made();
print("object prototype element:", plain[3], plain[4]);
plain[3] = "own";
plain[4] += "x";
print("own element over it:", plain[3], plain[4], Made.prototype[3]);

// Many elements: indexes below, at and past the element block's sizes, written in order, then
// sparse ones far beyond, then read back with their sums.
var big = [];
for (var i = 0; i < 300; i++) big[i] = i * 2;
var sum = 0;
for (var i = 0; i < 300; i++) sum += big[i];
print("in order:", big.length, sum, big[7], big[8], big[15], big[16], big[255], big[299], big[300]);
big[5000] = "far";
big[70000] = "farther";
big[4294967294] = "last index";
big[4294967295] = "not an index";
print("sparse:", big.length, big[5000], big[70000], big[4294967294], big[4294967295], big[4999]);
for (var i = 0; i < 300; i += 7) big[i] += 1;
for (var i = 0; i < 300; i += 11) big[i]++;
for (var i = 0; i < 300; i += 13) --big[i];
sum = 0;
for (var i = 0; i < 300; i++) sum += big[i];
print("after compound stores:", sum, big[0], big[7], big[11], big[13], big[77], big[143]);

// Objects that are no arrays, small and large, with index names and other names mixed in.
var o = {};
for (var i = 0; i < 40; i++) o[i] = "v" + i;
o.name = "n";
delete o[10];
o[10.5] = "fraction";
o[-1] = "negative";
o["007"] = "padded";
print("object:", o[0], o[9], o[10], o[10.5], o[-1], o[7], o["007"], o["39"], o[40], o.length);
o[20] += "+";
o[21]++;
print("object compound:", o[20], o[21]);
var small = {1: "one"};
small[0] = "zero";
print("small object:", small[0], small[1], small[2]);

// Negative and fractional indexes on arrays are plain names: no length change.
var b = [1, 2, 3];
b[-1] = "minus";
b[1.5] = "half";
b[-0] = "minus zero";
print("odd indexes:", b.length, b[-1], b[1.5], b[0], b["1.5"], b[1.50]);
b[-1] += "!";
b[1.5]++;
print("odd compound:", b[-1], b[1.5], b.length);

// Length changes: shortening removes the elements, growing leaves holes, stores past the end
// grow it, and stores below it keep it.
var c = [];
for (var i = 0; i < 20; i++) c[i] = i;
c.length = 5;
show("shortened:", c, 8);
c.length = 8;
show("grown:", c, 8);
c[6] = "six";
show("stored in the grown part:", c, 8);
c[3] = "three";
c[3] += "!";
c[4]++;
show("stored below:", c, 8);
c[c.length] = "appended";
show("appended:", c, 10);
c.length = 0;
c[2] = "again";
show("after emptying:", c, 4);

// Strings as bases: characters by index, nothing past the end, and stores that change nothing.
var s = "hello";
print("string elements:", s[0], s[4], s[5], s[1.5], s.length);
var w = new String("wrapped");
print("wrapper elements:", w[0], w[6], w[7], w.length);
w[10] = "added";
w[0] = "W";
print("wrapper store:", w[10], w[0], w.length);

// Values that need a reference: strings, objects and functions stored into elements and read
// again while collections run.
var keep = [];
for (var i = 0; i < 200; i++) {
  keep[i] = {n: i, text: "item " + i};
  if (i % 3 == 0) keep[i] = "s" + i;
}
for (var i = 0; i < 200; i += 2) keep[i] = keep[i + 1];
var total = 0, texts = "";
for (var i = 0; i < 200; i++) {
  var v = keep[i];
  if (typeof v == "object") total += v.n;
  else texts += v.length;
}
print("references:", total, texts.length, keep[199].text, keep[0] === keep[1]);

// Elements of other classes: the arguments object aliases its formals, and a string's "length"
// is no element.
function args(x, y) {
  arguments[0] = "through arguments";
  arguments[1] += 1;
  arguments[0] += "!";
  return x + " " + y;
}
print("arguments:", args("x", 1));
var lengthOfString = "abc";
print("string length element:", lengthOfString["length"], lengthOfString[3]);

// Element places in other statements: calls, typeof, delete, for-in targets, every compound
// operator and the increments' values.
var f = [function () { return this === f; }, 2, 3];
print("places:", f[0](), typeof f[1], typeof f[7], delete f[1], f[1], f.length);
var from = {x: 1, y: 2}, keys = [];
for (keys[0] in from) print("key", keys[0]);
for (f[5] in from) print("element key", f[5], f.length);
f[2] = 10; f[2] -= 3; f[2] *= 2; f[2] /= 7; f[2] %= 3; f[2] <<= 4; f[2] |= 1; f[2] >>= 1; f[2] ^= 5; f[2] &= 7;
print("operators:", f[2], f[2]--, --f[2], f[2]++, ++f[2]);
var self = [1, 2, 3];
self[1] = self;
print("nested:", self[1][1][0]);
f[3] = "str"; f[3] += 5; f[3] += f[3];
print("strings:", f[3], f.length);

// Misses of indexes whose atoms only the lookups' memory of misses holds: each index is read on
// one object, then on others that may share that memory's place.
function Many() {
  for (var k = 0; k < 120; k++) this["n" + k] = k;
}
var many = [];
for (var i = 0; i < 200; i++) many.push(new Many());
var answered = 0;
for (var d = 1; d < 130; d++) {
  var index = 5000 + d;
  if (many[0][index] !== undefined) answered++;
  if (many[d][index] !== undefined) answered++;
  if (many[d][index] !== undefined) answered++;
}
print("misses answered:", answered, many[3][5003], many[3].n5);
