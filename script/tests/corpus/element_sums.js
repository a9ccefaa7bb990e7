// Element reads and places whose base is a function's own local and whose index is the sum of two
// of its locals (a[i + j], and the same as assignment, compound and increment targets), where the
// reads of the three locals, the sum and the element are taken in one step: every base and pair of
// operands below must read and store as the general path does (holes, prototype elements,
// strings and other classes as bases, negative, fractional, huge and overflowing sums, operands that
// are strings or other values, deleted elements, arrays changed in the loop).
function show(v) {
  if (v === undefined) return "u";
  if (v === null) return "null";
  if (typeof v == "object") return "{" + (v.n !== undefined ? v.n : typeof v) + "}";
  if (typeof v == "function") return "fn";
  return typeof v == "string" ? '"' + v + '"' : String(v);
}

function read(a, i, j) {
  return a[i + j];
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
large["12"] = "twelve";
large[2147483648] = "past the int range";

var bases = [
  ["array", [0, 1, 2, 3, 4]],
  ["holes", holes],
  ["deleted", deleted],
  ["values", values],
  ["large", large],
  ["with a prototype", withProto],
  ["plain object", {0: "p0", 1: "p1", 2: "p2", 3: "p3", "1.5": "p1.5"}],
  ["string", "abcdef"],
  ["String object", new String("ghijkl")],
  ["number", 42],
  ["arguments", (function () { return arguments; })("a0", "a1", "a2", "a3")],
];
var pairs = [[0, 0], [1, 2], [3, -1], [2, 2], [4, 0], [-1, 0], [0, -2], [50, 49], [99, 1],
             [0.5, 1], [0.75, 0.25], ["1", 2], [2, "1"], [true, 1], [null, 1], [undefined, 1],
             [2147483647, 1], [-2147483648, -1], [2147483647, -2147483647], [65535, 1], [1, 65535]];
// (A string's element -1 is its length here, which node does not share: strings read from 0 up.)
function isText(v) { return typeof v == "string" || v instanceof String; }
for (var b = 0; b < bases.length; b++) {
  var line = [];
  for (var x = 0; x < pairs.length; x++) {
    var sum = pairs[x][0] + pairs[x][1];
    if (isText(bases[b][1]) && !(sum >= 0)) continue;
    line.push(show(pairs[x][0]) + "+" + show(pairs[x][1]) + ":" + show(read(bases[b][1], pairs[x][0], pairs[x][1])));
  }
  print(bases[b][0], line.join(" "));
}

// Bases that have no properties: the same error whichever way the read or the place goes.
function badBase(a, place) {
  var i = 1, j = 2;
  try {
    if (place) a[i + j] = 1;
    return a[i + j];
  } catch (e) {
    return e.name;
  }
}
print("undefined base:", badBase(undefined, false), badBase(undefined, true));
print("null base:", badBase(null, false), badBase(null, true));

// Stores through each form of place: plain, compound and increment stores of the element, into own
// elements, holes, past the end, over a prototype's element and on the other bases.
function stores(a, i, j) {
  var out = [];
  out.push(show(a[i + j] = "set"));
  out.push(show(a[i + j] += 5));
  out.push(show(a[i + j] = 7));
  out.push(show(a[i + j]++));
  out.push(show(--a[i + j]));
  out.push(show(a[i + j] *= 3));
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
var storePairs = [[0, 0], [0, 1], [1, 1], [2, 1], [2, 2], [3, 2], [30, 29], [30, 30], [0, -1], [1, 0.5],
                  ["2", 0], [1, "1"], [65535, 0], [2147483647, 1]];
for (var b = 0; b < storeBases.length; b++) {
  for (var x = 0; x < storePairs.length; x++) {
    var a = storeBases[b][1]();
    var sum = storePairs[x][0] + storePairs[x][1];
    if (isText(a) && !(sum >= 0)) continue;
    var line = stores(a, storePairs[x][0], storePairs[x][1]);
    var after = [];
    for (var k = isText(a) ? 0 : -2; k < 8; k++) after.push(show(a[k]));
    print(storeBases[b][0], show(storePairs[x][0]) + "+" + show(storePairs[x][1]) + ":", line,
          "| after:", after.join(","), "length", show(a.length));
  }
}
print("the prototype's element after the stores:", StoreProto.prototype[1]);

// Arrays changed while a loop reads and writes them by sums: elements deleted, the length cut and
// grown, an element replaced by a string, the prototype given the missing ones, the base swapped,
// an operand turned into a double and a string.
function changing() {
  var a = [], out = [], one = 1, i, base;
  for (i = 0; i < 12; i++) a[i] = i;
  for (i = 0; i < 12; i++) {
    base = i - one;
    if (i == 3) delete a[5];
    if (i == 4) a.length = 8;
    if (i == 6) a[9] = "late " + a[6];
    if (i == 7) Array.prototype[10] = "proto 10";
    out.push(show(a[base + one]));
  }
  delete Array.prototype[10];
  out.push("|");
  var b = [1, 2, 3, 4, 5, 6], s = 0, j = 0, zero = 0;
  while (j < 6) {
    s += b[j + zero];
    b[j + zero] = s;
    j++;
    if (j == 2) b.length = 4;
    if (j == 3) b = ["x", "y", "z", "w", "v", "u"];
    if (j == 4) zero = 0.5;
    if (j == 5) zero = "";
  }
  out.push(s, j);
  return out.join(" ");
}
print("changing:", changing());

// Functions of many such reads and places one after another, made from text: with enough of them
// the page boundaries of long code fall at every place in the fused form (the base's read, the
// operands' reads, the sum and the element instruction).
function repeated(count, shape) {
  var body = "var s = 0, a = [3, 1, 4, 1, 5, 9, 2, 6], one = 1, two = 2;";
  for (var n = 0; n < count; n++) body += shape.replace(/#/g, "j" + n);
  return new Function("k", body + "return [s, a.join(',')].join(' ');");
}
var shapes = [
  "for (var # = 0; # < 3; #++) { s += a[# + one]; a[# + two] = s % 7; }",
  "var # = k; s += a[# + two] * a[one + #]; a[# + #] += 1;",
];
for (var q = 0; q < shapes.length; q++) {
  var made = repeated(60, shapes[q]);
  print("long code " + q + ":", made(1), "|", made(2));
}

// A closure's variable as an operand or the base reads the general way beside the locals.
function closures() {
  var mine = [1, 2, 3, 4], k = 1, out = [];
  function inner() {
    var i = 2, z = 0;
    out.push(mine[i + z], mine[k + z], mine[i + k]);
  }
  inner();
  return out.join(",");
}
print("closures:", closures());
