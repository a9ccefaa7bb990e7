// The Array, Number, Boolean and Math built-ins, compared with node.
function show(a) {
  var s = "";
  for (var i = 0; i < a.length; i++) s += (i ? "|" : "") + (i in a ? String(a[i]) : "_");
  return "[" + s + "]";
}
var a = [3, undefined, , 1];
a.sort();
print("sort with undefined and a hole:", show(a), a.length);
print("text order:", [10, 9, 1, 100].sort().join());
print("numeric:", [5, 1, 4, 2, 3].sort(function (x, y) { return x - y; }).join());
var objects = [];
for (var i = 0; i < 12; i++) objects.push({v: (i * 5) % 12, toString: function () { return "o" + this.v; }});
print("objects by their text:", objects.sort().join(" "));
print("reverse:", show([1, 2, , 4].reverse()));
var s = [1, , 3];
print("shift:", s.shift(), show(s));
print("unshift:", s.unshift("x", "y"), show(s));
print("push and pop:", s.push(7, 8), s.pop(), show(s));
print("slice:", show([1, 2, 3, 4].slice(-2)), show([1, 2, 3].slice(2, 1)), show([1, 2, 3].slice(1, Infinity)));
var sp = [1, 2, 3, 4, 5];
print("splice:", show(sp.splice(1, 3, "x")), show(sp));
sp = [1, 2, 3];
print("splice inserting:", show(sp.splice(1, 0, "a", "b")), show(sp));
sp = [1, 2, 3];
print("splice from 1:", show(sp.splice(1)), show(sp));
print("concat:", show([1, [2, 3]].concat([4, , 6], 7)));
var c = [1, 2];
c.push(c);
print("cyclic join:", c.join(), String(c));
print("join separators:", [1, null, undefined, 2].join(), [1, 2].join(""), [1, 2].join(undefined));
print("new Array:", new Array(3).length, show(new Array("3")), show(Array(1, 2)));
try {
  new Array(-1);
} catch (e) {
  print("new Array(-1):", e.name);
}
var big = [];
big[4294967294] = "z";
print("largest index:", big.length);
big[4294967295] = "not an index";
print("the name 4294967295:", big.length);
function args() { return Array.prototype.slice.call(arguments, 1).join("-"); }
print("slice of arguments:", args(1, 2, 3));

print("radix:", (255).toString(16), (255).toString(2), (-255).toString(36), (0.5).toString(2));
print("fixed:", (1.005).toFixed(2), (1.5).toFixed(), (1e21).toFixed(2), (-0.5).toFixed(0));
print("exponential:", (123.456).toExponential(2), (0).toExponential(1), (5e-7).toExponential());
print("precision:", (0.000123).toPrecision(2), (123.456).toPrecision(4), (123.456).toPrecision());
try {
  (1).toString(37);
} catch (e) {
  print("radix 37:", e.name);
}
try {
  (1).toPrecision(0);
} catch (e) {
  print("precision 0:", e.name);
}
try {
  Number.prototype.valueOf.call("x");
} catch (e) {
  print("valueOf of a string:", e.name);
}
print("conversions:", Number(), Number(undefined), Boolean(), new Boolean(false) ? "object" : "false", true.toString());
print("constants:", Number.MIN_VALUE, Number.NEGATIVE_INFINITY, 0.1 + 0.2);

function z(x) { return x === 0 && 1 / x < 0 ? "-0" : String(x); }
print("round:", z(Math.round(-0.5)), z(Math.round(0.49)), Math.round(2.5), Math.round(-2.5), Math.round(-0.51));
print("ceil, floor, abs:", z(Math.ceil(-0.5)), Math.floor(-1.5), z(Math.abs(-0)), Math.abs(-2147483648));
print("max and min:", Math.max(), Math.min(), Math.max(1, NaN), z(Math.max(-0, 0)), z(Math.min(0, -0)), Math.max(1, "7"));
print("pow:", Math.pow(NaN, 0), Math.pow(1, Infinity), Math.pow(-8, 1 / 3), Math.pow(-Infinity, 3), z(Math.pow(-Infinity, -3)),
      Math.pow(2, 10), Math.pow(0.5, -Infinity));
print("log and exp:", Math.log(0), Math.log(-1), Math.log(1), Math.exp(-Infinity), Math.exp(0));
print("trigonometry:", Math.sin(0), z(Math.sin(-0)), Math.cos(0), Math.acos(1), Math.acos(2), z(Math.atan2(-0, 1)));
print("values:", Math.sqrt(2), Math.sin(1), Math.cos(1), Math.tan(1), Math.exp(1), Math.log(10), Math.atan2(1, 2), Math.asin(0.5));
print("constants:", Math.PI, Math.E, Math.LN2, Math.LN10, Math.LOG2E, Math.LOG10E, Math.SQRT1_2, Math.SQRT2);
var r = Math.random();
print("random in [0, 1):", r >= 0 && r < 1);
