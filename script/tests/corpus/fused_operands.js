// An operator whose second operand is a variable of an enclosing call, read together with the first,
// and loop counters stepped where they are stored, as reading the names one at a time gives them
// (values of every kind, the integer range's edges, names shadowed, added by eval, missing, or behind a
// with scope).
function outer() {
  var limit = 5, half = 2.5, edge = 0, text = "x", nothing = null, unset;
  var valued = { valueOf: function () { calls++; return 7; } }, calls = 0;
  var big = 2147483647, small = -2147483648;
  function cases() {
    var i = 3, out = [];
    out.push(i < limit, i <= half, i + text, i + nothing, i + unset, i * limit, i - half, i | limit);
    out.push(i + valued, i < valued, "valueOf calls " + calls);
    out.push(i + big, i - small, big + i, small - i, i * big);
    var z = 0, n5 = -5, nan = 0 / 0, d = 0.25;
    out.push(1 / (z * n5), nan < i, nan >= i, i != nan, i / z, i % 2, d * i, d < 0.5, i - 3.5, d == 0.25);
    return out.join(" ");
  }
  function loops() {
    var count = 0, steps = [];
    for (var k = 0; k < limit; k++) count += k;
    for (var d = limit; d > 0; --d) count += d;
    for (var j = big - 2; j <= big; j++) steps.push(j);
    steps.push(j);
    for (var m = small + 1; m >= small; m--) steps.push(m);
    steps.push(m);
    var f = 0.5;
    for (; f < limit; f++) count += f;
    var p = big, q = small;
    var after = [p++, p, ++p, q--, q, --q];
    return count + " " + steps.join(",") + " " + after.join(",");
  }
  function shadowed() {
    var limit = 1, i = 0, n = 0;
    while (i < limit) { i++; n++; }
    eval("var edge = 100");
    var r = [n, i < edge];
    return r.join(" ");
  }
  function missing() {
    var i = 1;
    try { return i < notDeclaredAnywhere; } catch (e) { return e.name; }
  }
  function scoped() {
    var i = 1, r = [];
    with ({ limit: -1 }) r.push(i < limit);
    r.push(i < limit);
    return r.join(" ");
  }
  function changed() {
    var i = 4, r = [i < limit];
    limit = 3;
    r.push(i < limit);
    limit = "10";
    r.push(i < limit);
    limit = 5;
    return r.join(" ");
  }
  return [cases(), loops(), shadowed(), missing(), scoped(), changed()];
}
var results = outer();
for (var r = 0; r < results.length; r++) print(results[r]);

var globalLimit = 3;
function readsGlobal() {
  var n = 0;
  for (var i = 0; i < globalLimit; i++) n += i;
  return n;
}
print("a global as the second operand:", readsGlobal());

// The second operand a name of the global object: a plain entry, one its prototype gives, a getter
// (called at each read), a lazily made built-in, an entry deleted between reads and one made again.
looseLimit = 4;
Object.prototype.inheritedStep = 3;
var getterReads = 0;
this.__defineGetter__("countedLimit", function () { getterReads++; return 2; });
function globalOperands() {
  var out = [], k, total = 0;
  for (k = 0; k < looseLimit; k++) total += k;
  out.push(total);
  var i = 6;
  out.push(i * inheritedStep, i - inheritedStep, i < countedLimit, i + countedLimit, "getter reads " + getterReads);
  out.push(typeof (i + Math), i + NaN, i < Infinity);
  delete looseLimit;
  try { out.push(i < looseLimit); } catch (e) { out.push(e.name); }
  looseLimit = "text";
  out.push(i + looseLimit, i < looseLimit);
  return out.join(" ");
}
print("a global as the second operand:", globalOperands());
delete Object.prototype.inheritedStep;

// The first operand a local holding an object: read as it stands, then the operator converts it
// (valueOf called at each use), compares it or walks its chain.
function objectOperands() {
  var calls = 0;
  var o = { valueOf: function () { calls++; return 4; } }, same = o, other = {}, nothing = null;
  var list = [1], out = [];
  for (var k = 0; k < 2; k++)
    out.push(o < 5, o == 4, o === same, o == other, o != nothing, o + 1, o - "1", list == "1", list instanceof Array,
             o instanceof Array);
  for (var j = 0; j < 3; j++) {
    var fresh = [j];
    out.push(fresh < j, fresh == j, fresh instanceof Object);
  }
  out.push("valueOf calls " + calls);
  return out.join(" ");
}
print("an object as the first operand:", objectOperands());

// The first operand a local holding no reference (undefined, null, a boolean, a number) and the
// second a literal of any kind: the operator's value and the branch a comparison takes.
function primitiveOperands() {
  var values = [undefined, null, true, false, 0, 1, -1.5, 0 / 0], out = [];
  for (var i = 0; i < values.length; i++) {
    var v = values[i], marks = "";
    marks += (v === false ? "a" : "-") + (v !== null ? "b" : "-") + (v == null ? "c" : "-") + (v == true ? "d" : "-");
    marks += (v < true ? "e" : "-") + (v >= 0.5 ? "f" : "-") + (v != "1" ? "g" : "-") + (v === 1 ? "h" : "-");
    marks += (v === null ? "i" : "-") + (v != null ? "j" : "-") + (v !== true ? "k" : "-") + (v === true ? "l" : "-");
    marks += (v == false ? "m" : "-") + (v != true ? "n" : "-") + (v !== false ? "o" : "-");
    var held = v == false, sum = v + true, joined = v + "s", mixed = v * 2, same = v === v, unlike = v !== null;
    if (v != false) marks += "t"; else marks += "f";
    out.push(marks + " " + held + " " + sum + " " + joined + " " + mixed + " " + same + " " + unlike);
  }
  return out.join(", ");
}
print("no reference as the first operand:", primitiveOperands());
