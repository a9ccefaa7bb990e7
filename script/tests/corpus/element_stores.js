// In-place element stores where a later read by another way must see the stored value: elements of
// an array or object that serves as a prototype (read through the inheriting object, then stored
// over in place), arrays whose first entry is not their length (the Array prototype, arrays the
// natives made), chained stores whose values are used (a[i] = b[j] = v, last = a[i] = v in a loop
// with stepped indexes), and objects stored over numbers and strings.
function row(label, values) {
  print(label, values.join(","));
}

// An array and a plain object as prototypes: the inheriting object reads the element (the general
// lookup), the prototype's element is stored over in place by a local base and by a global one,
// and the inheriting object reads it again.
function Child() {}
var protoArray = [10, 11, 12, 13];
var protoObject = {0: "a", 1: "b", 2: "c"};
var globalBase = protoArray;
function storeThrough(base, i, v) {
  base[i] = v;
  return base[i];
}
var kinds = [["array", protoArray], ["object", protoObject]];
for (var k = 0; k < kinds.length; k++) {
  Child.prototype = kinds[k][1];
  var child = new Child();
  var seen = [child[0], child[1], child[2]];
  storeThrough(kinds[k][1], 0, "local 0");
  globalBase = kinds[k][1];
  globalBase[1] = "global 1";
  kinds[k][1][2] = 2.5;
  seen.push(child[0], child[1], child[2], 0 in child, child.hasOwnProperty(0));
  child[0] = "own";
  seen.push(child[0], kinds[k][1][0]);
  row("prototype " + kinds[k][0] + ":", seen);
}

// Stores in place into arrays whose length is not their first entry, and into arrays the natives
// made or reshaped, below and at the length.
Array.prototype[0] = "p0";
Array.prototype[0] = "p0 again";
row("array prototype:", [Array.prototype[0], [][0], Array.prototype.length]);
delete Array.prototype[0];
var made = [["split", "x,y,z".split(",")], ["concat", [1].concat([2, 3])], ["slice", [0, 1, 2, 3].slice(1)],
            ["match", /(.)(.)/.exec("pq")], ["map of new Array", new Array(3)]];
for (var k = 0; k < made.length; k++) {
  var m = made[k][1];
  for (var i = 0; i < m.length; i++) m[i] = i * 10;
  for (var i = 0; i < m.length; i++) m[i] = m[i] + 1;
  m[m.length] = "end";
  row(made[k][0] + ":", [m.join("|"), m.length]);
}

// Chained stores: the value of each store is the stored value, also when the store makes a new
// element or grows an array.
function chain(n) {
  var x = [], y = [];
  for (var i = 0; i < n; i++) x[i] = y[i] = i;
  var last = 0, j = 0;
  for (var i = 0; i < n; i++) last = x[j++] = (last + y[i]) / 2;
  var first = x[0] = y[n + 2] = "grown";
  var k = 1, acc = [];
  while (k < n) acc.push(x[++k] = k * 3);
  return [last, first, x.length, y.length, y[n + 1], x.join("|"), acc.join("|")];
}
row("chain 5:", chain(5));
row("chain 1:", chain(1));

// Objects stored over numbers and numbers over objects and strings, many times in a loop, with the
// stored objects read back through the element and through a copy of the array.
var slots = [0, 0, 0, 0];
for (var round = 0; round < 49; round++) {
  for (var i = 0; i < slots.length; i++) slots[i] = round % 3 == 0 ? {n: round + i} : round % 3 == 1 ? "s" + i : round;
}
var copy = slots.slice(0);
row("rounds:", [slots[0].n, slots[3].n, copy[1].n, slots.length]);
