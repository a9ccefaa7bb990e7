// Locals and parameters written in place, scopes of finished calls, identifiers found from inside
// calls, integer operators at their edges, and member references.
function aliased(a, b) {
  a = 7;
  b += 2;
  arguments[1] = 40;
  return [a, arguments[0], b, arguments[1]].join(",");
}
print("parameters and arguments:", aliased(1, 2), aliased(1));

function counter(start) {
  var n = start;
  return function () { n += 1; return n; };
}
function burn(k) { var s = 0; for (var i = 0; i < k; i++) s += i; return s; }
var c1 = counter(10), c2 = counter(20);
burn(50);
burn(3);
print("closures outlive their calls:", c1(), c2(), c1(), burn(4), c2());

function depth(n) { return n === 0 ? 0 : 1 + depth(n - 1); }
print("recursion:", depth(300), depth(0));

var g = "global";
function shadow() { var g = "local"; g = g + "!"; return g; }
function outer() { return g; }
function viaEval() { eval("var e = 5"); e = e * 2; return e; }
function withScope() {
  var x = 1;
  var obj = {x: 2};
  with (obj) { x = 3; x += 1; }
  return x + "/" + obj.x;
}
function catchScope() {
  var x = 1;
  try { throw 2; } catch (x) { x = 5; }
  return x;
}
print("identifiers:", shadow(), outer(), g, viaEval(), typeof e, withScope(), catchScope());

var pairs = [[-1, 31], [1, 33], [-2147483648, 1], [2147483647, 2], [5, -1], [0, 0], [-7, 7]];
for (var i = 0; i < pairs.length; i++) {
  var a = pairs[i][0], b = pairs[i][1];
  print("integers " + a + " " + b + ":",
        [a & b, a | b, a ^ b, a << b, a >> b, a >>> b, a < b, a <= b, a > b, a >= b,
         a == b, a != b, a === b, a !== b].join(","));
}
print("other numbers:", [1 < 1.5, -0 == 0, 0 === -0, 1 << 31, (1 << 31) >> 31, 3.7 | 0, 2.5 >= 2,
                         "3" == 3, "3" === 3, NaN != NaN, 1 / (0 * -1)].join(","));

var o = {x: 1};
o.x = o.x + 1;
o.y = 3;
o.x += o.y;
o["z"] = 4;
o.z++;
var s = "abc";
s.extra = 5;
var ro = {};
ro.__defineSetter__("v", function (x) { this.seen = x * 2; });
ro.v = 21;
print("members:", o.x, o.y, o.z, s.extra, s.length, ro.seen);
