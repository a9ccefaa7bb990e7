// Element reads of a function's own local base by a local index, a local's fused increment or the
// sum of two locals, followed by + of the value below them, where the read and the sum are taken in
// one step: every pair below must add as the general path does (ints, their overflow, doubles,
// negative zero, infinities and NaN, strings, booleans, undefined and null, objects with valueOf
// on either side, holes, prototype elements and non-array bases), and the index local must step
// once whether the sum is taken in the step or left to the instructions.
function show(v) {
  if (v === undefined) return "u";
  if (v === null) return "null";
  if (typeof v == "object") return "{" + typeof v + "}";
  if (v === 0 && 1 / v < 0) return "-0";
  return typeof v == "string" ? '"' + v + '"' : String(v);
}

var calls = 0;
function Counted(n) { this.n = n; }
Counted.prototype.valueOf = function () { calls++; return this.n; };

function Proto() {}
Proto.prototype[1] = 7.25;
var withProto = new Proto();
withProto[0] = 1;
withProto[2] = "two";

var values = [0, 1, -1, 2147483647, -2147483648, 0.5, -0.5, -0, 1e308, -1e308, Infinity, NaN,
              "s", "", true, false, null, undefined, new Counted(3), [1]];
var holes = [1, , 3];
var bases = [["values", values], ["holes", holes], ["with a prototype", withProto],
             ["string", "abc"], ["plain object", {0: 10, 1: 11.5, 2: "o"}]];

// The three forms, each adding the element to the value below it; the fused increment's local
// comes back with the sum to show that it stepped once.
function byLocal(below, a, i) { return below + a[i]; }
function byIncrement(below, a, i) { var r = below + a[++i]; return [r, i]; }
function bySum(below, a, i, j) { return below + a[i + j]; }
// The sum a jump lands on: the element's read reaches it through the jump's fall-through only.
function byJoin(below, a, i, skip) { return below + (skip || a[i]); }
// A chain of such sums, as a stencil's inner loop adds them.
function shown(list) {
  var parts = [];
  for (var k = 0; k < list.length; k++) parts.push(show(list[k]));
  return parts.join(" ");
}
function stencil(a, n) {
  var s = 0, t = 0, last = 0;
  for (var i = 1; i < n - 1; i++) {
    last = (last + a[i] + a[i - 1 + 0] + a[i + 1]) * 0.25;
    s = s + a[i];
    t = t + a[++i - 1];
    i--;
  }
  return [s, t, last];
}

for (var b = 0; b < bases.length; b++) {
  var a = bases[b][1];
  var lines = [];
  for (var x = 0; x < values.length; x++) {
    var below = values[x];
    var parts = [];
    // (A string's element -1 is its length here, which node does not share: strings read from 0 up.)
    for (var i = typeof a == "string" ? 0 : -1; i <= 3; i++) {
      var stepped = byIncrement(below, a, i - 1);
      parts.push(show(byLocal(below, a, i)) + "," + show(stepped[0]) + "," + stepped[1] + "," +
                 show(bySum(below, a, i, 0)) + "," + show(byJoin(below, a, i, 0)));
    }
    lines.push(show(below) + ": " + parts.join(" "));
  }
  print(bases[b][0]);
  print(lines.join("\n"));
}
print("valueOf calls", calls);

var ints = [], doubles = [], mixed = [];
for (var k = 0; k < 40; k++) {
  ints.push(k * 3);
  doubles.push(k * 0.375 - 4.125);
  mixed.push(k % 3 == 0 ? k : k % 3 == 1 ? k + 0.5 : "m" + k);
}
var big = [2147483647, 2147483647, 1, -2147483648, -2147483648, 1e308, 1e308, -0, -0];
print(shown(stencil(ints, ints.length)));
print(shown(stencil(doubles, doubles.length)));
print(shown(stencil(mixed, mixed.length)));
print(shown(stencil(big, big.length)));
// Arrays changed between the steps: an element made a string, then deleted.
var changed = [1, 2, 3, 4];
print(show(byLocal(1, changed, 1)), (changed[1] = "x", show(byLocal(1, changed, 1))),
      (delete changed[1], show(byLocal(1, changed, 1))));
