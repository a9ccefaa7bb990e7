// The arithmetic, relational, equality and bitwise operators on numbers, with the operands read as
// locals, as properties and as literals, in compound assignments, increments and negations: ints and
// doubles mixed, negative zero from every operator that makes it, the int range's edges at 2^31 and
// the doubles' integer edge at 2^53, NaN and the infinities, shift counts of 32 and more and
// negative ones, comparisons with NaN and negative zero.
function show(x) {
  if (x === 0) return 1 / x < 0 ? "-0" : "0";
  return String(x);
}
// A remainder prints the sign of a zero only for a zero dividend over an int or an infinite divisor,
// where it is the dividend itself: an exact multiple of a negative dividend, and a zero remainder of
// doubles, are the int 0 here.
function remainder(a, b, r) {
  return a === 0 && ((b | 0) === b || b === Infinity || b === -Infinity) ? r : String(r);
}
function list(values) {
  var out = [];
  for (var i = 0; i < values.length; i++) out.push(show(values[i]));
  return out.join(" ");
}

// Every operator on two locals.
function locals(a, b) {
  return list([a + b, a - b, a * b, a / b, remainder(a, b, a % b), a < b, a <= b, a > b, a >= b, a == b, a != b, a === b,
               a !== b, a & b, a | b, a ^ b, a << b, a >> b, a >>> b]);
}
// The same operands read as properties, so that both come from the stack.
function properties(p) {
  return list([p.a + p.b, p.a - p.b, p.a * p.b, p.a / p.b, remainder(p.a, p.b, p.a % p.b), p.a < p.b, p.a <= p.b, p.a > p.b,
               p.a >= p.b, p.a == p.b, p.a != p.b, p.a === p.b, p.a !== p.b, p.a & p.b, p.a | p.b, p.a ^ p.b,
               p.a << p.b, p.a >> p.b, p.a >>> p.b]);
}

var big = 2147483647, small = -2147483648, two53 = 9007199254740992;
var pairs = [
  [3, 0.5], [0.5, 4], [-2.5, 0.25], [0.5, -0.5], [1.5, 1.5], [2, 2.0], [7, 2], [-7, 2], [7, -2], [6, 3],
  [0, -5], [-5, 0], [0, 5], [-0.5, 0], [0, -0.5], [0, 0], [-0, 0], [0, -0], [-0, -0], [-0, 5], [-0, -5],
  [-0, 0.5], [-0, -2.5], [2.5, -0], [-2.5, -0], [5, -0], [1e-300, 1e-300], [-1e-300, 1e-300], [1e-300, -1e300], [1e300, 1e300], [-1e300, 1e300],
  [1e308, 10], [-1e308, 10], [big, 1], [small, 1], [small, -1], [big, -1], [65536, 65536], [46341, 46341],
  [-46341, 46341], [65536, -32768], [small, small], [big, 2], [two53, 1], [-two53, -1], [two53 - 1, 1],
  [4294967296.5, 1], [2147483648, 0.5], [-2147483649, 0.25], [4294967295, 1], [1e19, 4], [NaN, 1], [1, NaN],
  [NaN, NaN], [NaN, 0], [Infinity, 1], [1, Infinity], [-Infinity, 1], [1, -Infinity], [Infinity, -Infinity],
  [Infinity, Infinity], [Infinity, 0], [0, Infinity], [-0, Infinity], [0, -Infinity], [-Infinity, -0],
  [5.5, 2], [-5.5, 2], [5.5, -2], [7, 2.5], [-7, 2.5], [2, 0.5], [8, -0.5], [3.75, -1.5],
  [-3.75, 1.5], [0.25, 0.125], [3, 16], [1, 8], [1, 32]
];
for (var i = 0; i < pairs.length; i++) {
  var a = pairs[i][0], b = pairs[i][1];
  var fromLocals = locals(a, b), fromProperties = properties({a: a, b: b});
  print(show(a) + " " + show(b) + ":", fromLocals);
  if (fromProperties !== fromLocals) print("  as properties:", fromProperties);
}

// The bitwise operators and comparisons where the quotients would not print exactly: shift counts
// from 31 to 63, negative and fractional counts, doubles that ToInt32 wraps.
function bits(a, b) {
  return list([a & b, a | b, a ^ b, a << b, a >> b, a >>> b, a < b, a <= b, a > b, a >= b, a == b, a != b]);
}
var bitPairs = [
  [1, 31], [1, 33], [-1, 31], [-1, 32], [-1, 63], [1, -1], [-1, -1], [5, -31], [8, 1.5], [8, -0.5],
  [-8, 2.75], [1, 4294967297], [1, -4294967295], [2147483648.5, 1], [-2147483648.5, 1], [4294967296.5, 1],
  [2147483648, 0], [-2147483649, 0], [4294967295, 31], [1e19, 3], [9.2e18, 1], [-9.3e18, 1], [NaN, 1],
  [Infinity, 1], [-Infinity, 3], [small, 31], [big, 1], [-0, 1], [-0, 2.5], [0.5, -0], [-1.5, -0], [0.5, 0.5], [-1e300, 1], [two53 + 2, 1],
  [-two53 - 2, 33], [0x7fffffff, 0x80000000], [-0x80000000, -0x7fffffff]
];
for (var m = 0; m < bitPairs.length; m++) {
  var x = bitPairs[m][0], y = bitPairs[m][1];
  print("bits " + show(x) + " " + show(y) + ":", bits(x, y), bits({valueOf: function () { return x; }}, y) === bits(x, y));
}

// A literal second operand (the compiler keeps it in the instruction).
function literals(x) {
  return list([x + 0.5, x - 0.5, x * 0.5, x / 0.5, String(x % 0.5), x * -1, x * 0, x / -4, remainder(x, 3, x % 3), x - 2147483647,
               x + 2147483647, x * 65536, x < 0.5, x >= -0.5, x == 0, x === -0, x | 0, x >>> 0, x << 31,
               x >> 32, x & -1, x ^ 1.5]);
}
var singles = [0, -0, 1, -1, 0.25, -0.25, 2, -2, 3, 1.5, big, small, 2147483648, -2147483649, NaN, Infinity,
               -Infinity, 0.125, -0.125];
for (var j = 0; j < singles.length; j++) print("with literals " + show(singles[j]) + ":", literals(singles[j]));

// Compound assignments on locals, globals, properties and elements, with numbers of every kind.
function compound(start, operand) {
  var v = start, o = {p: start}, e = [start], out = [];
  v += operand; o.p += operand; e[0] += operand; out.push(v, o.p, e[0]);
  v -= operand; o.p -= operand; e[0] -= operand; out.push(v, o.p, e[0]);
  v *= operand; o.p *= operand; e[0] *= operand; out.push(v, o.p, e[0]);
  v /= operand; o.p /= operand; e[0] /= operand; out.push(v, o.p, e[0]);
  v %= operand; o.p %= operand; e[0] %= operand;
  out.push(remainder(start, operand, v), remainder(start, operand, o.p), remainder(start, operand, e[0]));
  v = start; o.p = start; e[0] = start;
  v <<= operand; o.p |= operand; e[0] >>>= operand; out.push(v, o.p, e[0]);
  v >>= operand; o.p ^= operand; e[0] &= operand; out.push(v, o.p, e[0]);
  return list(out);
}
var g = 0.5;
g += 0.25; g *= -4; g %= 1.25; g -= -0.5; g /= -0.5;
print("a global through compound assignments:", show(g));
var compounds = [[0.5, 0.25], [-0.5, 2], [3, -1], [0, -3], [-0, 1], [big, 1], [small, -1], [65536, 65536],
                 [1.5, 0], [-1, 32], [-1, 0.5], [two53, 1], [NaN, 1], [Infinity, 2], [7, Infinity]];
for (var k = 0; k < compounds.length; k++)
  print("compound " + show(compounds[k][0]) + " " + show(compounds[k][1]) + ":", compound(compounds[k][0], compounds[k][1]));
var holder = {get q() { return 1.5; }, set q(x) { this.seen = x; }};
holder.q *= 3;
var counter = {valueOf: function () { return 0.25; }}, t = 2;
t *= counter;
var text = 1.5;
text += "x";
print("a getter and setter, valueOf and text:", holder.seen, t, text);

// Increments and decrements of doubles, edges and values that are not plain numbers.
function steps() {
  var d = 0.5, x = big, y = small, z = -0, w = -0, n = NaN, inf = Infinity, m = -0.5 * 2, out = [];
  d++; ++d; out.push(d); d--; --d; out.push(d);
  x++; y--; z++; w--; n++; inf--; m++;
  out.push(x, y, z, w, n, inf, m);
  var o = {p: -1.5, q: -0.5, r: big}, e = [0.25, -0.75];
  o.p++; ++o.q; o.r++; e[0]--; --e[1];
  out.push(o.p, o.q, o.r, e[0], e[1], o.q++, ++o.p, e[1]--, --e[0]);
  return list(out);
}
print("increments:", steps());

// Negation.
function negations() {
  var values = [5, 0, -0, small, 2147483648, 0.5, -1e-300, NaN, Infinity, -Infinity, "3", "-0", true, null];
  var out = [];
  for (var i = 0; i < values.length; i++) {
    var v = values[i];
    out.push(-v);
  }
  return list(out);
}
print("negations:", negations());
function notsAndPluses() {
  var values = [5, 0, -0, small, big, 2147483648, 4294967295.5, -2147483649, 0.5, -1.5, 1e19, -9.3e18, NaN,
                Infinity, "7", true];
  var out = [];
  for (var i = 0; i < values.length; i++) {
    var v = values[i];
    out.push(~v, +v, ~~v);
  }
  return list(out);
}
print("bitwise nots and pluses:", notsAndPluses());
function logicalNots() {
  var values = [0, -0, NaN, 0.5, 1, Infinity, "", "a", null, undefined, true, false, {}, [], 0.5 < 1];
  var out = [];
  for (var i = 0; i < values.length; i++) {
    var v = values[i];
    out.push(!v, !!v);
  }
  return out.join(" ");
}
print("logical nots:", logicalNots());

// A loop that keeps doubles, ints and the change between them in one variable.
function mixedLoop() {
  var sum = 0, product = 1, toggle = 0;
  for (var i = -10; i <= 10; i++) {
    sum = sum + i * 0.5;
    product = product * (i === 0 ? -1 : 1.25) / 1.25;
    toggle = toggle - i * 0.25;
  }
  return list([sum, product, toggle, sum * product]);
}
print("a mixed loop:", mixedLoop());

// An int constant after a value on the stack (a property read), then the operator: every operator
// on left operands of every kind (ints at the range's edges, doubles, negative zero, NaN, the
// infinities, strings, a boolean, null, undefined, an object with valueOf, an Array).
function constantOperands(o) {
  return list([o.v + 3, o.v - 3, o.v * 3, o.v / 4, o.v % 3, o.v < 3, o.v <= 3, o.v > 3, o.v >= 3, o.v == 3,
               o.v != 3, o.v === 3, o.v !== 3, o.v & 3, o.v | 3, o.v ^ 3, o.v << 3, o.v >> 3, o.v >>> 3, o.v * 0,
               o.v / 0, o.v - 0, o.v + 2147483647, o.v * 65536, o.v << 31, o.v >>> 0, o.v >> 33]);
}
var lefts = [5, -7, 2.5, -2.5, 0, -0, 0 / 0, 1 / 0, -1 / 0, 2147483647, -2147483648, 4294967296.5, "12", "a",
             true, null, undefined, { valueOf: function () { return 9; } }, [4]];
for (var l = 0; l < lefts.length; l++) print("constant operands:", constantOperands({ v: lefts[l] }));
