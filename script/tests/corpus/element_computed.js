// Element reads and places whose base is a function's own local and whose index is a short
// expression of names (the function's locals, its maker's variables, globals), int constants, +, -
// and *, as a grid's border code writes them (x[i + rowSize], x[1 + j * rowSize] = -x[...]), taken
// in one step with the base's read: every operand below must give what the instructions one by one
// give (doubles, strings, undefined and objects as operands, negative, huge and overflowing indexes,
// a negative zero product, holes, deleted and prototype elements, a global's getter, string bases, bases
// without properties, variables changed between the reads, a name a call's eval makes local, the
// longest and deepest expressions and those just past them).
function show(v) {
  if (v === undefined) return "u";
  if (v === null) return "null";
  if (typeof v == "number" && v === 0 && 1 / v < 0) return "-0";
  if (typeof v == "object") return "{" + (v.n !== undefined ? v.n : typeof v) + "}";
  if (typeof v == "function") return "fn";
  return typeof v == "string" ? '"' + v + '"' : String(v);
}

// The grid's border code over a closure's variables, as a field maker makes it.
function Field(width, height) {
  var rowSize = width + 2;
  var x = [];
  for (var k = 0; k < (width + 2) * (height + 2); k++) x[k] = k + 0.5;
  function border(x) {
    for (var i = 1; i <= width; i++) {
      x[i] = x[i + rowSize];
      x[i + (height + 1) * rowSize] = -x[i + height * rowSize];
    }
    for (var j = 1; j <= height; j++) {
      x[j * rowSize] = -x[1 + j * rowSize];
      x[(width + 1) + j * rowSize] = x[width + j * rowSize] - 1;
      x[j * rowSize - 1 + 1] += x[rowSize * j + width] * 2;
    }
  }
  return {
    run: function () { border(x); return x.join(","); },
    resize: function (w, h) { width = w; height = h; },
    setRow: function (r) { rowSize = r; },
  };
}
var field = Field(3, 2);
print("field:", field.run());
print("again:", field.run());
field.setRow(5.5);
print("double row:", field.run());
field.setRow("5");
print("string row:", field.run());
field.setRow(5);
field.resize(2, 1);
print("resized:", field.run());

// One read and one place of each index form, over operands of every kind.
function Reader(a, b) {
  return {
    sum: function (base, i) { return base[i + a]; },
    diff: function (base, i) { return base[a - i]; },
    product: function (base, i) { return base[i * a]; },
    affine: function (base, i) { return base[1 + i * a]; },
    both: function (base, i) { return base[(a + 1) + i * b]; },
    negated: function (base, i) { return -base[i + a]; },
    place: function (base, i, v) { base[i * b + a] = v; return base[i * b + a]; },
    compound: function (base, i) { base[a + i] += 10; base[a + i]++; return base[a + i]; },
    set: function (p, q) { a = p; b = q; },
  };
}
var arrays = {
  plain: function () { var r = []; for (var k = 0; k < 12; k++) r[k] = k * 10; return r; },
  holes: function () { return [0, , 20, , 40, , 60, , 80, , 100, ,]; },
  deleted: function () { var r = [0, 10, 20, 30, 40, 50, 60, 70, 80, 90]; delete r[3]; delete r[5]; return r; },
  proto: function () {
    function P() {}
    P.prototype[3] = "p3";
    P.prototype[4] = {n: "p4"};
    var o = new P();
    o[0] = "own0";
    o[2] = "own2";
    return o;
  },
  values: function () { return [null, undefined, "s", true, {n: "obj"}, 0, -0, -2147483648, 2.5, NaN, Infinity, "7"]; },
  object: function () { return {0: "o0", 1: "o1", 3: "o3", "-1": "minus one", "2.5": "two and a half", "70000": "far"}; },
};
var operands = [[0, 1], [1, 2], [2, 0], [3, -1], [-1, 1], [0.5, 2], [2, 0.5], ["1", 2], [2, "1"],
                [undefined, 1], [null, 1], [true, 2], [{valueOf: function () { return 2; }}, 1],
                [2147483647, 1], [-2147483648, -1], [70000, 1], [65536, 0], [0, -1], [-0, 3]];
var reader = Reader(0, 0);
for (var name in arrays) {
  for (var o = 0; o < operands.length; o++) {
    reader.set(operands[o][0], operands[o][1]);
    var line = [];
    for (var i = -1; i <= 3; i++) {
      var base = arrays[name]();
      var cell = [];
      try {
        cell.push(show(reader.sum(base, i)), show(reader.diff(base, i)), show(reader.product(base, i)),
                  show(reader.affine(base, i)), show(reader.both(base, i)), show(reader.negated(base, i)));
        cell.push(show(reader.place(base, i, "v" + i)), show(reader.compound(base, i)));
      } catch (e) {
        cell.push(e.name);
      }
      line.push(cell.join(" "));
    }
    print(name, show(operands[o][0]) + "," + show(operands[o][1]) + ":", line.join(" | "));
  }
}

// A string's elements (from 0 up: a string's element -1 is its length here, which node does not share).
function Text(a) {
  return function (t) {
    var out = [];
    for (var i = 0; i < 4; i++) out.push(show(t[i + a]), show(t[1 + i * a]), show(t[i * a + i - 1 + 1]));
    return out.join(",");
  };
}
print("string:", Text(2)("abcdefghijkl"), "|", Text(5)(new String("abcdefghijkl")), "|", Text(0.5)("abcdefghijkl"));

// Bases without properties: the same error either way.
function badBase(base, place) {
  var i = 1;
  try {
    if (place) base[i * 2 + 1] = 1;
    return base[i * 2 + 1];
  } catch (e) {
    return e.name;
  }
}
print("undefined base:", badBase(undefined, false), badBase(undefined, true));
print("null base:", badBase(null, false), badBase(null, true));

// Globals as operands, one of them behind a getter that counts its reads.
var G = 2;
var reads = 0;
this.__defineGetter__("H", function () { reads++; return 1; });
function globals(a) {
  var out = [];
  for (var i = 0; i < 4; i++) {
    out.push(show(a[i + G]), show(a[G * i - H]));
    a[i * G + H] = i;
  }
  return out.join(",") + " a=" + a.join(",") + " reads=" + reads;
}
print("globals:", globals([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]));
print("no such name:", (function (a) { try { return a[1 + missing]; } catch (e) { return e.name; } })([1, 2]));

// A maker's variable that a call's eval makes the call's own, then one that it changes.
function Shadow() {
  var k = 1;
  return function (a, code) {
    eval(code);
    var out = [];
    for (var i = 0; i < 3; i++) out.push(show(a[i + k]), show(a[k * i]));
    return out.join(",");
  };
}
var shadow = Shadow();
print("eval:", shadow([10, 11, 12, 13, 14, 15], ""), "|", shadow([10, 11, 12, 13, 14, 15], "var k = 2"),
      "|", shadow([10, 11, 12, 13, 14, 15], "k = 3"), "|", shadow([10, 11, 12, 13, 14, 15], ""));

// Variables changed between the reads of one loop, the base swapped and cut.
function Changing() {
  var step = 1;
  return function () {
    var a = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], out = [];
    for (var i = 0; i < 8; i++) {
      out.push(show(a[i * step + 1]));
      if (i == 1) step = 2;
      if (i == 2) a.length = 5;
      if (i == 3) step = 0.5;
      if (i == 4) { step = 1; a = ["x", "y", "z", "w", "v", "u", "t", "s", "r", "q"]; }
      if (i == 5) Array.prototype[7] = "proto 7";
      if (i == 6) a[i * step + 1] = "late";
    }
    delete Array.prototype[7];
    return out.join(",");
  };
}
print("changing:", Changing()());

// The longest and deepest index expressions the step takes, and those just past them.
function Long() {
  var p = 1, q = 2, r = 3, s = 1;
  return function (a) {
    return [a[(p + q) * (r - s) + 1], a[p + (q + (r + s))], a[p * (q * (r * (s * 1)))],
            a[(p + q) * (r - s) + 1 - 1], a[p + (q + (r + (s + 0)))], a[p * (q * (r * (s * (1 * 1))))]].join(",");
  };
}
var seq = [];
for (var k = 0; k < 20; k++) seq[k] = "e" + k;
print("long:", Long()(seq));

// A long function, whose code lies on several pages: some reads and places straddle a page's end.
function makeLong(count) {
  var body = "var s = 0, t = [];\n";
  for (var n = 0; n < count; n++)
    body += "t[n * " + (n % 3) + " + k] = a[k + " + n + " * step] - a[" + n + " + k * step];\n" +
            "s = s + t[k + n * " + (n % 3) + "];\n";
  return eval("(function (a, k) { var n = 1; return function () { " + body + " return s + ':' + t.join(','); }; })");
}
var longData = [];
for (var k = 0; k < 200; k++) longData[k] = k * k;
var step = 2;
print("long code:", makeLong(40)(longData, 1)(), makeLong(40)(longData, 3)());
