// Element reads and places whose base and index are a function's own locals (a[i], a[i++], a[++i],
// a[i--], a[--i], and the same as assignment and compound targets), where the read of the two locals
// and the element are taken in one step: every base and index below must read and store as the
// general path does, and an increment of the index must happen exactly once whether the element is
// read directly or not (holes, prototype elements, strings and other classes as bases,
// negative, fractional, huge and overflowing indexes, deleted elements, arrays changed in the loop).
function show(v) {
  if (v === undefined) return "u";
  if (v === null) return "null";
  if (typeof v == "object") return "{" + (v.n !== undefined ? v.n : typeof v) + "}";
  if (typeof v == "function") return "fn";
  return typeof v == "string" ? '"' + v + '"' : String(v);
}

// Each form of read, given the base and the index; the index after the read follows the value.
function reads(a, i) {
  var j = i, out = [];
  out.push(show(a[j]));
  j = i; out.push(show(a[j++]) + "/" + j);
  j = i; out.push(show(a[++j]) + "/" + j);
  j = i; out.push(show(a[j--]) + "/" + j);
  j = i; out.push(show(a[--j]) + "/" + j);
  return out.join(" ");
}

function Proto() {}
Proto.prototype[1] = "from the prototype";
Proto.prototype[2] = {n: "object on the prototype"};
var withProto = new Proto();
withProto.n = "w";
withProto[0] = "own 0";
withProto[3] = "own 3";
var holes = [10, , 12, , 14];
var deleted = [20, 21, 22, 23, 24];
delete deleted[1];
delete deleted[3];
var values = [true, null, undefined, "text", {n: "object"}, function () {}, 1.5, -0];
var large = [];
for (var k = 0; k < 100; k++) large[k] = k * 3;
var sparse = [];
sparse[0] = "s0";
sparse[65535] = "s65535";
sparse[65536] = "s65536";
sparse[4294967294] = "last";

var bases = [
  ["array", [0, 1, 2, 3, 4]],
  ["holes", holes],
  ["deleted", deleted],
  ["values", values],
  ["large", large],
  ["with a prototype", withProto],
  ["plain object", {0: "p0", 1: "p1", 2: "p2", 3: "p3"}],
  ["string", "abcdef"],
  ["String object", new String("ghijkl")],
  ["number", 42],
  ["arguments", (function () { return arguments; })("a0", "a1", "a2", "a3")],
];
var indexes = [0, 1, 2, 3, 4, 5, 7, 50, 99, 100, -1, -2, 1.5, 2.0, "1", "2", 65535, 65536, 2147483647, -2147483648];
// (A string's element -1 is its length here, which node does not share: strings read from 1 up.)
function isText(v) { return typeof v == "string" || v instanceof String; }
for (var b = 0; b < bases.length; b++) {
  for (var x = 0; x < indexes.length; x++) {
    if (isText(bases[b][1]) && indexes[x] < 1) continue;
    print(bases[b][0], show(indexes[x]) + ":", reads(bases[b][1], indexes[x]));
  }
}
print("sparse:", reads(sparse, 0), "|", reads(sparse, 65535), "|", reads(sparse, 65536), "|",
      reads(sparse, 4294967294));

// Bases that have no properties: the same error whichever way the read goes, and the index is
// stepped before the error as the instructions one by one step it.
function badBase(a) {
  var i = 0;
  try {
    return a[i++];
  } catch (e) {
    return e.name + " after the index became " + i;
  }
}
print("undefined base:", badBase(undefined));
print("null base:", badBase(null));

// Stores through each form of place: plain, with increments, compound and increment stores of the
// element, into own elements, holes, past the end, over a prototype's element and on the other bases.
function stores(a, i) {
  var j = i, out = [];
  out.push(show(a[j] = "set"));
  j = i; out.push(show(a[j++] = "post") + "/" + j);
  j = i; out.push(show(a[++j] = "pre") + "/" + j);
  j = i; out.push(show(a[j--] = "postdec") + "/" + j);
  j = i; out.push(show(a[--j] = "predec") + "/" + j);
  j = i; out.push(show(a[j] += 5));
  j = i; out.push(show(a[j++]++) + "/" + j);
  j = i; out.push(show(--a[++j]) + "/" + j);
  return out.join(" ");
}
function StoreProto() {}
StoreProto.prototype[1] = "on the prototype";
var storeBases = [
  ["array", function () { return [0, 1, 2, 3, 4]; }],
  ["holes", function () { return [0, , 2, , 4]; }],
  ["element on the prototype", function () { return new StoreProto(); }],
  ["arguments", function () { return (function () { return arguments; })(0, 1, 2); }],
  ["string", function () { return "abcdef"; }],
  ["String object", function () { return new String("ghij"); }],
  ["large", function () { var a = []; for (var k = 0; k < 60; k++) a[k] = k; return a; }],
];
var storeIndexes = [0, 1, 2, 3, 4, 5, 59, 60, -1, 1.5, "2", 65535, 65536, 2147483647];
for (var b = 0; b < storeBases.length; b++) {
  for (var x = 0; x < storeIndexes.length; x++) {
    var a = storeBases[b][1]();
    if (isText(a) && storeIndexes[x] < 1) continue;
    var line = stores(a, storeIndexes[x]);
    var after = [];
    for (var k = isText(a) ? 0 : -2; k < 8; k++) after.push(show(a[k]));
    print(storeBases[b][0], show(storeIndexes[x]) + ":", line, "| after:", after.join(","),
          "length", show(a.length));
  }
}
print("the prototype's element after the stores:", StoreProto.prototype[1]);

// A store whose value throws: the place was made and the index stepped, the element is left.
function throwingStore(a) {
  var i = 1;
  try {
    a[i++] = (function () { throw "thrown"; })();
  } catch (e) {
    return e + ", index " + i + ", element " + show(a[1]);
  }
}
print("throwing store:", throwingStore([0, 1, 2]));

// Arrays changed while a loop reads and writes them: elements deleted, the length cut and grown,
// an element replaced by a string, the prototype given the missing ones, the base swapped.
function changing() {
  var a = [], out = [];
  for (var i = 0; i < 12; i++) a[i] = i;
  for (var i = 0; i < 12; i++) {
    if (i == 3) delete a[5];
    if (i == 4) a.length = 8;
    if (i == 6) a[9] = "late " + a[6];
    if (i == 7) Array.prototype[10] = "proto 10";
    out.push(show(a[i]));
  }
  delete Array.prototype[10];
  out.push("|");
  var j = 0, b = [1, 2, 3, 4, 5, 6], s = 0;
  while (j < b.length) {
    s += b[j++];
    if (j == 2) b.length = 4;
    if (j == 3) b = "xyz";
  }
  out.push(s, j);
  var c = [0, 1, 2, 3, 4, 5, 6, 7], n = 0;
  for (var i = 0; i < 8; i++) {
    c[i] = c[i] * 2;
    if (i == 2) c.length = 5;
    c[n++] += 1;
  }
  out.push("|", c.join(","), c.length, n);
  return out.join(" ");
}
print("changing:", changing());

// A closure's variable and a global as the base or index read the general way beside the locals.
var globalArray = [7, 8, 9];
function closures() {
  var mine = [1, 2, 3], k = 1, out = [];
  function inner() {
    var i = 2;
    out.push(mine[i], mine[k], globalArray[i], mine[i++], i);
  }
  inner();
  return out.join(",");
}
print("closures:", closures());

// Functions of many element reads and places of locals one after another, made from text: with
// enough of them the page boundaries of long code fall at every place in the fused forms (the
// base's read, the index's read or increment, the element instruction, and the element stores, whose
// values the instructions after them use).
function repeated(count, shape) {
  var body = "var s = 0, a = [3, 1, 4, 1, 5, 9, 2, 6], b = [2, 7, 1, 8], h = [0, , 2];";
  for (var n = 0; n < count; n++) body += shape.replace(/#/g, "j" + n);
  return new Function("k", body + "return [s, a.join(','), b.join(','), h.length].join(' ');");
}
var shapes = [
  "for (var # = 0; # < 3; #++) { s += a[#]; a[#] = s % 7; }",
  "var # = k; s += a[#++] + a[++#]; b[#--] = s % 5; b[--#] += 1;",
  "var # = 1; s += h[#] === undefined ? 1 : 0; h[#++] = k; s += '' + a[# + 1];",
  "for (var # = 0; # < 2; #++) { b[#] = a[#] = s % 9 + #; s += b[#] * (a[# + 1] = # + k); }"
];
for (var q = 0; q < shapes.length; q++) {
  var made = repeated(60, shapes[q]);
  print("long code " + q + ":", made(1), "|", made(2));
}

// Getters along the prototype chain, read through a local base by local keys: a name key takes the
// general path and runs the getter, the index keys beside it read own and inherited elements.
function Shape() {}
Shape.prototype.__defineGetter__("area", function () { return "area of " + this[0] + "x" + this[1]; });
Shape.prototype[2] = "inherited 2";
function readKeys(o, keys) {
  var out = [];
  for (var i = 0; i < keys.length; i++) {
    var key = keys[i];
    out.push(show(o[key]));
  }
  var n = 0;
  out.push(show(o[n++]), show(o[n++]), show(o[n++]), show(o[n]));
  return out.join(" ");
}
var shape = new Shape();
shape[0] = 3;
shape[1] = 4;
print("getters on the prototype:", readKeys(shape, ["area", 0, 1, 2, 3, "1"]));
