// The order in which places and values are evaluated: for-in places at each step, compound
// assignments' places before their right sides, and eval code's statement values.
var a = [], n = 0;
for (a[n++] in {x: 1, y: 2, z: 3}) ;
print("for-in element place:", a.join(","), n);

var log = [], h = {};
function place() { log.push("place"); return h; }
function object() { log.push("object"); return {p: 1, q: 2}; }
for (place().k in object()) log.push("body " + h.k);
print("for-in order:", log.join(" "));

// Names made at each step are strings that outlive the loop; a setter takes each one.
var names = {}, stored = [];
names.__defineSetter__("last", function (v) { stored.push(v + v.length); });
var big = {};
for (var i = 0; i < 40; i++) big["name" + i] = i;
var keep = [];
for (keep[keep.length] in big) if (keep.length > 35) break;
for (names.last in {first: 1, second: 2}) ;
print("for-in kept:", keep.length, keep[0], keep[35], stored.join(","));
var deep = {};
outer: for (var o in {u: 1, v: 2}) {
  for (deep[o + "-" + n++] in {m: 1, w: 2}) continue outer;
}
var deepNames = [];
for (var dn in deep) deepNames.push(dn + "=" + deep[dn]);
print("for-in continue outer:", deepNames.join(","));
try {
  for (missing.x in {p: 1}) ;
} catch (e) {
  print("for-in place error:", e.name);
}

var s = "a";
function grow() { s = "changed"; return "b"; }
s += grow();
print("compound string:", s);
var total = 1;
function bump() { total = 100; return 2; }
total += bump();
total *= (total = 3) + total;
print("compound number:", total);
var cells = [1, 2, 3], k = 0;
cells[k++] += cells[k++] += 10;
print("compound elements:", cells.join(","), k);
var holder = {v: "x"};
holder.v += (function () { holder.v = "lost"; return "y"; })();
print("compound member:", holder.v);
function localCompound(p) {
  var text = "<";
  function add(t) { text += t; return ""; }
  text += add("inner") + ">";
  p += eval("p = 50");
  return text + " " + p;
}
print("compound locals:", localCompound(1));
var reads = 0, g = {};
g.__defineGetter__("val", function () { reads++; return 10; });
g.__defineSetter__("val", function (v) { g.result = v; });
g.val += (function () { return 5; })();
print("compound getter:", reads, g.result);
try {
  nowhere += (function () { print("never called"); return 1; })();
} catch (e) {
  print("compound undeclared:", e.name);
}

print("eval values:", eval("var v = 4;"), eval("1; var w = 2, x;"), eval("if (true) 9; else 10;"),
      eval("7; l: { 8; break l; }"), eval("switch (1) { case 1: 5; break; }"), eval("2; for (;false;);"));
