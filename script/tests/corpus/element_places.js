// Element reads and in-place element stores on objects found by the object's element block and on
// small objects and arrays that have none (their entries found by the entry index), each read or
// stored where the direct way and the general lookups must agree: deleted entries and holes with
// values on the prototype, values with and without references, other classes, indexes past the
// direct slots, and stores whose results are used.
function row(label, values) {
  var parts = [];
  for (var i = 0; i < values.length; i++) {
    var v = values[i];
    parts.push(typeof v == "object" && v !== null ? "{" + (v.n !== undefined ? v.n : "obj") + "}" : String(v));
  }
  print(label, parts.join(","));
}

// The bases: a small array, a large one, a small plain object and a large one, each with its own
// elements 0 to 3 (the large ones with many more).
function bases() {
  var large = [];
  for (var i = 0; i < 40; i++) large[i] = i;
  var plain = {0: 0, 1: 1, 2: 2, 3: 3};
  var many = {};
  for (var i = 0; i < 40; i++) many[i] = i;
  return [["small array", [0, 1, 2, 3]], ["large array", large], ["small object", plain], ["large object", many]];
}

var cases = bases();
for (var k = 0; k < cases.length; k++) {
  var name = cases[k][0], a = cases[k][1];
  // In-place stores of every kind of value, read back at once and through a second read.
  a[0] = 1.5;
  a[1] = true;
  a[2] = null;
  a[3] = undefined;
  row(name + " plain values:", [a[0], a[1], a[2], a[3], a[4 + 40]]);
  a[0] = "text";
  a[1] = {n: 7};
  a[2] = a[1];
  a[3] = -0;
  row(name + " references:", [a[0], a[1], a[2], 1 / a[3], a[1] === a[2]]);
  a[0] = 5;
  a[1] = 6;
  row(name + " numbers over references:", [a[0], a[1], a[2].n]);
  // The value of a store is the stored value, chained through several elements.
  var chained = a[0] = a[1] = a[2] = 9;
  var object = {n: 3};
  var chainedObject = a[3] = a[0] = object;
  row(name + " chained:", [chained, a[0], a[1], a[2], chainedObject === object, a[3] === a[0]]);
  // A deleted element shows the prototype's value of its index; a store revives it.
  delete a[1];
  Object.prototype[1] = "object proto 1";
  Array.prototype[1] = "array proto 1";
  row(name + " deleted over prototypes:", [a[1], 1 in a, a.hasOwnProperty(1)]);
  a[1] = "own 1";
  row(name + " revived:", [a[1], a.hasOwnProperty(1)]);
  delete Object.prototype[1];
  delete Array.prototype[1];
  // Compound stores and increments on the elements.
  a[2] += 1;
  a[2] *= 3;
  a[0] = 1;
  a[0]++;
  ++a[0];
  a[1] += "!";
  row(name + " compound:", [a[0], a[1], a[2]]);
}

// Arrays: stores below the length replace, stores at it grow it, and a shortened array's former
// elements are gone for reads and stores alike.
var short = [1, 2, 3, 4, 5, 6];
short.length = 2;
short[1] = "kept";
row("shortened:", [short.length, short[1], short[2], short[5]]);
short[4] = "past the end";
row("stored past the end:", [short.length, short[3], short[4]]);
var grown = [];
for (var i = 0; i < 12; i++) grown[i] = i;
for (var i = 0; i < 12; i++) grown[i] = grown[i] * 2;
grown.length = 3;
grown[2] = "two";
grown[3] = "three";
row("grown again:", [grown.length, grown[2], grown[3], grown[11]]);

// Compound stores on number elements with every kind of second operand: numbers of each form,
// strings, objects with valueOf, and results that leave the integers (fractions, -0, NaN, the
// shifts' conversions).
var cases = bases();
for (var k = 0; k < cases.length; k++) {
  var name = cases[k][0], a = cases[k][1];
  a[0] = 7; a[1] = 7; a[2] = 7; a[3] = 0;
  a[0] += "s";
  a[1] -= {valueOf: function () { return 2.5; }};
  a[2] /= 0;
  a[3] *= -1;
  row(name + " compound operands:", [a[0], a[1], a[2], 1 / a[3]]);
  a[0] = 2147483647; a[1] = 1.75; a[2] = -9; a[3] = NaN;
  a[0] += 1;
  a[1] <<= 2;
  a[2] >>>= 28;
  a[3] |= 0;
  row(name + " compound results:", [a[0], a[1], a[2], a[3]]);
  a[0] = 10;
  a[0] %= 4;
  a[0] ^= 7;
  a[0] &= 6;
  a[0] -= 0.5;
  row(name + " compound chain:", [a[0], (a[1] += 1), (a[2] *= 2)]);
}

// New elements of arrays, small and large: past the end, in holes, at indexes the prototypes have
// (the store makes an own element and leaves the prototype's as it is), and in a deleted element's
// place.
Array.prototype[5] = "array proto 5";
Object.prototype[6] = "object proto 6";
var sizes = [2, 30];
for (var k = 0; k < sizes.length; k++) {
  var fresh = [];
  for (var i = 0; i < sizes[k]; i++) fresh[i] = i;
  fresh[5] = "own 5";
  fresh[6] = "own 6";
  fresh[40] = "own 40";
  delete fresh[1];
  fresh[1] = "again 1";
  row("new elements " + sizes[k] + ":", [fresh.length, fresh[1], fresh[4], fresh[5], fresh[6], fresh[39], fresh[40],
                                         [][5], [][6], fresh.hasOwnProperty(5)]);
}
delete Array.prototype[5];
delete Object.prototype[6];

// Arrays that natives made or reshaped (match results, split, concat, sort, slice, splice, pop,
// reverse, shift, unshift): their elements stored over, combined and added to afterwards.
var m = /(a)(b)?/.exec("xab");
m[1] = "x"; m[1] += "y"; m[2] = 5; m[2] += 1; m[3] = "new";
row("match result:", [m[0], m[1], m[2], m[3], m.index, m.length]);
var parts = "a,b,c".split(",");
parts[0] = 1; parts[1] += 1; parts[5] = "five";
row("split:", [parts.join("|"), parts.length]);
var joined = [1, 2].concat([3, 4]);
joined[3] *= 10; joined[0] = joined[3];
row("concat:", [joined.join("|"), joined.length]);
var sorted = [5, 3, 1, 4].sort();
sorted[0] -= 1; sorted[3] = {n: 1};
row("sort:", [sorted[0], sorted[1], sorted[3].n, sorted.length]);
var sliced = [1, 2, 3, 4, 5].slice(1, 3);
sliced[1] = "x"; sliced[2] = "y";
row("slice:", [sliced.join("|"), sliced.length]);
var spliced = [1, 2, 3, 4, 5];
spliced.splice(1, 2);
spliced[1] += 100; spliced[2] = "z"; spliced[4] = "w";
row("splice:", [spliced.join("|"), spliced.length]);
var popped = [1, 2, 3];
popped.pop(); popped[1] += 1; popped[2] = "again";
row("pop:", [popped.join("|"), popped.length]);
var reversed = [1, 2, 3].reverse();
reversed[0] += 0.5;
row("reverse:", [reversed.join("|")]);
var shifted = [1, 2, 3];
shifted.shift(); shifted[0] *= 3; shifted[1] = "t"; shifted[2] = "u";
row("shift:", [shifted.join("|"), shifted.length]);
var unshifted = [1, 2];
unshifted.unshift(0); unshifted[2] -= 2; unshifted[3] = 3;
row("unshift:", [unshifted.join("|"), unshifted.length]);

// Other classes: the arguments object, a String wrapper and a function object take element stores
// their own way, and a Date's elements are plain.
function args(a, b) {
  arguments[0] = "through arguments";
  arguments[1] = arguments[1] + 1;
  return [a, b, arguments[0], arguments[1], arguments.length];
}
row("arguments:", args("a", 1));
var wrapper = new String("abc");
wrapper[1] = "X";
wrapper[5] = "five";
row("string wrapper:", [wrapper[0], wrapper[1], wrapper[5], wrapper.length]);
var fn = function () {};
fn[0] = "zero";
fn[0] = "again";
var date = new Date(0);
date[0] = 1;
date[0] += 1;
row("function and date:", [fn[0], date[0]]);

// Indexes around the direct slots of index names and past them, read and stored on both kinds of
// objects, and indexes whose names were let go and made again.
var wide = [], wideObject = {};
var indexes = [65534, 65535, 65536, 65537, 100000];
for (var i = 0; i < indexes.length; i++) {
  wide[indexes[i]] = i;
  wideObject[indexes[i]] = "o" + i;
}
for (var i = 0; i < indexes.length; i++) {
  wide[indexes[i]] += 10;
  wideObject[indexes[i]] = wideObject[indexes[i]] + "!";
}
var got = [];
for (var i = 0; i < indexes.length; i++) got.push(wide[indexes[i]], wideObject[indexes[i]]);
row("wide indexes:", got.concat([wide.length]));
for (var round = 0; round < 3; round++) {
  var fresh = {};
  fresh[60000 + round] = round;
  fresh[60000 + round] = fresh[60000 + round] + 1;
  var freshArray = [];
  freshArray[50000] = round;
  freshArray[50000] = "r" + freshArray[50000];
  row("fresh names " + round + ":", [fresh[60000 + round], freshArray[50000], freshArray.length]);
}

// Many stores of objects into the elements of an old array while new objects keep coming: the
// array keeps every stored object alive.
var keep = [];
for (var i = 0; i < 64; i++) keep[i] = 0;
for (var round = 0; round < 20; round++) {
  for (var i = 0; i < 64; i++) keep[i] = {n: round * 64 + i, pad: [round, i]};
}
var sum = 0;
for (var i = 0; i < 64; i++) sum += keep[i].n + keep[i].pad[1];
print("kept objects:", sum);
