// Equality of every kind of operand against every other, the comma operator, and compound
// assignments of locals: the answers the operands' tags decide must be the general rules' answers.
function Box() {}
var box = new Box(), other = new Box(), same = box;
var built = "ab" + "c".toString(), literal = "abc";
var values = [box, other, same, null, undefined, true, false, 0, -0, 1, 1.5, NaN, Infinity, "", "0", "1", "abc",
              built, "true", [], [1], {valueOf: function () { return 1; }}, {toString: function () { return "abc"; }},
              new Boolean(false), new String("abc"), new Number(1)];
var names = ["box", "other", "same", "null", "undefined", "true", "false", "0", "-0", "1", "1.5", "NaN", "Infinity",
             "''", "'0'", "'1'", "'abc'", "built", "'true'", "[]", "[1]", "valueOf1", "toStringAbc", "Boolean(false)",
             "String(abc)", "Number(1)"];
for (var i = 0; i < values.length; i++) {
  var row = "";
  for (var j = 0; j < values.length; j++) {
    var a = values[i], b = values[j];
    row += (a === b ? "S" : "-") + (a !== b ? "n" : "-") + (a == b ? "L" : "-") + (a != b ? "m" : "-") + " ";
  }
  print(names[i] + ": " + row);
}
// The same pairs written out, so that the operands are pushed by name and by literal.
print(box === null, null === box, box !== null, box === box, box === other, box == null, null == undefined,
      undefined === null, true === true, true !== false, false == 0, null == 0, undefined == false,
      literal === built, literal == built, built !== "abd", typeof built === "string", typeof box == "object");
// A loop that compares objects, null and booleans many times, as list walks do.
function Pair(car, cdr) { this.car = car; this.cdr = cdr; }
var list = null;
for (var k = 0; k < 50; k++) list = new Pair(k % 3 === 0, list);
var count = 0, trues = 0, seen = "";
for (var p = list; p !== null; p = p.cdr) {
  count++;
  if (p.car === true) trues++;
  if (p.cdr === null || p.cdr == undefined) seen += "end";
  if (p === list) seen += "head;";
}
print(count, trues, seen);
// The comma operator keeps its second value: strings, objects, null, numbers.
var s = "x";
print((1, "two"), (box, null), (null, true), (s, box) === box, (box, s + "y"), (undefined, 3), ("a", "b", "c"));
// Compound assignments of locals: numbers of every kind, strings and objects with their conversions.
function locals(x) {
  var i = 2147483647, d = 0.5, z = -0, n = NaN, m = -7, u = -1, t = "a", o = {valueOf: function () { return 4; }};
  i += 1; d *= 3; z += -0; n -= 1; m %= 3; u >>>= 1; t += 1; t += null; t += box === null; x += 10;
  var q = 5;
  q += o;
  q -= "2";
  q *= true;
  q /= 0;
  var r = 9;
  r <<= 33; r >>= 1; r |= 6; r &= 13; r ^= 3;
  var w = 1 / z;
  var args = arguments[0];
  return [i, d, z === 0 && 1 / z, n, m, u, t, x, args, q, r, w].join(" ");
}
print(locals(5));
print(locals("s"));
var g = 3;
g += 4;
g += "g";
print(g);
// Sums of two strings: empty ones, one string twice, non-ASCII text, long chains, and their equality
// with strings built otherwise.
var e = "", word = "caf\u00e9", long = "";
for (var c = 0; c < 40; c++) long = long + String.fromCharCode(97 + c % 26);
var twice = word + word, chain = e + word + e + long + word;
print(e + e === "", word + e === word, twice, twice.length, chain.length, chain.charAt(45), chain === e + chain,
      (long + long).slice(38, 42), word + 1 + e + null, [twice < chain, chain < twice, word + "a" > word]);
// typeof compared with a string literal at once, and the other uses of its name.
var kinds = [1, -0, NaN, "s", "", true, null, undefined, box, [], function () {}, /re/];
var getterBox = {get g() { return 5; }};
for (var t = 0; t < kinds.length; t++) {
  var v = kinds[t];
  print(typeof v, typeof v === "number", typeof v == "string", typeof v !== "object", typeof v != "function",
        typeof v === "undefined", typeof v === "Number", typeof v + "!", "object" === typeof v, typeof v === names[0]);
}
print(typeof undeclaredName === "undefined", typeof getterBox.g === "number", typeof getterBox.h != "undefined",
      typeof typeof 1 === "string", (typeof box === "object") === true);
// Negation of every kind of value.
var negated = [true, false, 0, 1, -1, 2147483647, undefined, null, NaN, -0, 0.5, -0.5, 1e300 * 10, -1 / 0, "", "a",
               box, [], Box, new Boolean(false), 1 / 3 - 1 / 3];
var shown = "";
for (var q2 = 0; q2 < negated.length; q2++) shown += (!negated[q2] ? "T" : "f") + (!!negated[q2] ? "T" : "f") + " ";
print(shown, !undefined, !null, !0, !1);
