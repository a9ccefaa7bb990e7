// Array literals whose elements meet a getter, a setter or plain entries of their index on the
// prototypes, with holes and elisions, long enough for an element block, nested, and made in numbers
// that bring collections: each element is the literal's own entry and the length follows the last.
function show(label, a) {
  var own = "";
  for (var i = 0; i < a.length; i++) own += (i ? "," : "") + (a.hasOwnProperty(i) ? String(a[i]) : "-");
  print(label, a.length, own);
}
var setterRuns = 0;
Array.prototype.__defineGetter__("2", function () { return "proto getter"; });
Array.prototype.__defineSetter__("4", function (v) { setterRuns++; });
Object.prototype.__defineGetter__("6", function () { return "object getter"; });
var cases = [
  ["getter and setter indexes:", [0, 1, 2, 3, 4, 5, 6, 7]],
  ["holes over them:", [0, , , 3, , 5, , 7]],
  ["trailing elisions:", [0, 1, , , ]],
  ["only elisions:", [, , , ]],
  ["empty:", []],
  ["one past the getters:", [, , , , , , , 7]],
  ["long:", [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25]],
  ["long with holes:", [0, , 2, , 4, , 6, , 8, , 10, , 12, , 14, , 16, , 18, , 20]],
];
for (var c = 0; c < cases.length; c++) show(cases[c][0], cases[c][1]);
print("setter runs:", setterRuns);
print("hole reads:", [0, , , ][1], [, , , , , , , ][7], [0][3]);
// The value expressions run between the elements: one that gives a prototype an index entry the
// later elements have, and one that reads an earlier literal.
var made = [1, (Array.prototype[9] = "late proto", 2), 3, 4, 5, 6, 7, 8, 9, 10, 11];
show("proto entry during the literal:", made);
delete Array.prototype[9];
var nested = [[0, [1, [2, [3]]]], [4, , 6], {k: [7, 8]}];
print("nested:", nested.length, nested[0][1][1][1][0], nested[1].length, nested[1].hasOwnProperty(1), nested[2].k[1]);
// Many leaves kept and dropped: collections run while literals are half made.
var keep = [], sum = 0;
for (var i = 0; i < 3000; i++) {
  var leaf = {array: [i, i + 1, i + 2, , i + 4, [i, i], "s" + i], string: "leaf " + i};
  keep[i % 97] = leaf;
  sum += leaf.array.length + leaf.array[4] + leaf.array[5][1];
}
print("leaves:", sum, keep[5].array.join("|"), keep[96].string);
