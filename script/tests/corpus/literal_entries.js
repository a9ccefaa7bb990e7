// Literals filled through their fast paths beside the general ones: duplicate names (the later
// value wins, the first place stays), accessors in literals and their plain neighbours, numeric and
// index-like names, a prototype setter that literals pass by and assignments reach, and arrays with
// holes, elements past the end and lengths set by hand. Objects are made in a loop, so that the heap
// moves and collects between them. Objects with index names are shown in sorted name order.
function show(o, sorted) {
  var out = [];
  for (var k in o) {
    var d = o[k];
    out.push(k + "=" + (typeof d === "object" && d !== null ? "[" + show(d, sorted) + "]" : String(d)));
  }
  if (sorted) out.sort();
  return out.join(",");
}
var seen = [];
Object.prototype.__defineSetter__("trap", function (v) { seen.push("trap " + v); });
Object.prototype.__defineGetter__("trap", function () { return "proto trap"; });
var made = [];
for (var round = 0; round < 3; round++) {
  var r = round;
  var rows = [
    {a: 1, b: 2, a: 3},
    {x: r, 0: "zero", x: "again", 1: "one", 0: "zero again"},
    {get g() { return "got " + r; }, plain: r},
    {plain: 1, get plain() { return "getter over plain"; }},
    {get both() { return this._b; }, set both(v) { this._b = "set " + v; }, _b: "start"},
    {trap: "own " + r, other: 2},
    {"2": "two", 2.5: "two and a half", "02": "oh two", 4294967295: "max", 4294967294: "last index"},
    {length: 3, 0: "a", 1: "b"}
  ];
  for (var i = 0; i < rows.length; i++) {
    var o = rows[i];
    print("row", round, i, show(o, i == 1 || i >= 6), o.hasOwnProperty("trap"));
  }
  rows[4].both = "later";
  print("accessor pair", rows[4].both, rows[4]._b);
  var c = {};
  c.trap = "assigned " + r;
  print("assigned", c.hasOwnProperty("trap"), c.trap, seen.join(";"));
  var arrays = [
    [],
    [, ],
    [0, , 2, , ],
    [, , , 3],
    [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16],
    [[r], {k: r}, "s" + r, , null, undefined]
  ];
  for (var j = 0; j < arrays.length; j++) {
    var a = arrays[j];
    var own = [];
    for (var n = 0; n < a.length; n++) own.push(a.hasOwnProperty(n) ? String(a[n]) : "-");
    print("array", round, j, a.length, own.join(","));
  }
  var grown = [1, 2, 3];
  grown[10] = "ten";
  grown[3] = "three";
  grown.length = 12;
  grown[40] = "forty";
  print("grown", grown.length, show(grown, true));
  grown.length = 2;
  print("shrunk", grown.length, show(grown, true));
  made.push(rows, arrays, grown);
  for (var w = 0; w < 200; w++) made.push({w: w, list: [w, w + 1]});
  if (made.length > 400) made = made.slice(200);
}
print("kept", made.length);
