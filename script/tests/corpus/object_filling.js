// Objects filled with many new entries while the heap moves and collects: literals of every size
// around the list-scan limit (with index names among plain ones), array literals of objects,
// constructors adding entries one by one, deletes and re-adds, and objects dropped in between, so
// that new entries take fresh pool pages and freed ones, and destroyed objects leave the hash set.
// Every object is read back in full, in its enumeration order.
function keys(o) {
  var out = [];
  for (var k in o) out.push(k + "=" + (typeof o[k] === "object" && o[k] !== null ? "{" + keys(o[k]) + "}" : o[k]));
  return out.join(",");
}

// Literals of 0 to 15 entries; the names 0, 1, 2 sit before, among and after the others.
var literals = [
  {},
  {a: 1},
  {a: 1, b: 2, 0: "zero"},
  {0: "zero", a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8, i: 9, j: 10, k: 11},
  {a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8, i: 9, j: 10, k: 11, l: 12, 1: "one"},
  {a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8, i: 9, j: 10, k: 11, l: 12, m: 13, 2: "two", n: 14}
];
for (var i = 0; i < literals.length; i++) print("literal", i, keys(literals[i]));

// Array literals of 0 to 20 elements holding objects, strings and numbers.
var arrays = [];
for (var n = 0; n <= 20; n += 4) {
  var a;
  switch (n) {
    case 0: a = []; break;
    case 4: a = [{x: 1}, "s", 2, [3]]; break;
    case 8: a = [0, 1, 2, 3, {y: 4}, 5, 6, "seven"]; break;
    case 12: a = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, {z: 11}]; break;
    case 16: a = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, {w: 15}]; break;
    default: a = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, [19]];
  }
  arrays.push(a);
  print("array", n, a.length, keys(a));
}

// Constructors adding entries one by one; every third object is dropped again at once.
function Node(key, depth) {
  this.key = key;
  this.value = "v" + key;
  if (depth > 0) {
    this.left = new Node(key * 2, depth - 1);
    this.right = new Node(key * 2 + 1, depth - 1);
  }
  this.payload = {array: [key, key + 1, key + 2], string: "leaf " + key};
}
var kept = [];
for (var t = 0; t < 60; t++) {
  var tree = new Node(t, 3);
  if (t % 3 !== 0) kept.push(tree);
}
function sum(node) {
  if (!node) return 0;
  return node.key + node.payload.array[2] + sum(node.left) + sum(node.right);
}
var total = 0;
for (var u = 0; u < kept.length; u++) total += sum(kept[u]);
print("trees", kept.length, total, keys(kept[5].left.left));

// Deletes and re-adds: a re-added name goes last, and a deleted one is gone from enumeration.
var o = {p: 1, q: 2, r: 3};
delete o.q;
o.s = 4;
o.q = 5;
print("readd", keys(o));
for (var v = 0; v < 14; v++) o["n" + v] = v;
delete o.n3;
o[7] = "seven";
o.n3 = "back";
print("grown", keys(o));

// Many small objects with the same names, most of them dropped: the freed entries' records and
// chains are reused by the next ones.
var survivors = [];
for (var w = 0; w < 500; w++) {
  var s = {id: w, name: "n" + w, next: null, list: [w, w * 2]};
  if (w % 50 === 0) survivors.push(s);
  if (survivors.length > 1) survivors[survivors.length - 1].next = survivors[survivors.length - 2];
}
var chain = [];
for (var x = survivors[survivors.length - 1]; x; x = x.next) chain.push(x.id + ":" + x.list[1]);
print("survivors", chain.join(" "));
print("first again", keys(literals[5]), keys(arrays[2]));
