// node: skip (a literal here constructs through the Array that its scope names)
// A literal's Array that is an array made before it: its elements replace the entries it has and
// raise a length that is a large number (past the integers) or a small one only where they reach it.
var BuiltinArray = Array;
var table = [];
var huge = new BuiltinArray();
huge.length = 3000000000;
table.push(["huge length:", huge, function (made) {
  var Array = function () { return made; };
  return [5, 6];
}]);
var edge = new BuiltinArray();
edge.length = 2147483648;
table.push(["length 2^31:", edge, function (made) {
  var Array = function () { return made; };
  return [, 7, , 9];
}]);
var filled = new BuiltinArray();
filled[0] = 9; filled[1] = 9; filled[2] = 9; filled[3] = 9;
table.push(["entries kept past the literal:", filled, function (made) {
  var Array = function () { return made; };
  return [1, , 3];
}]);
var short = new BuiltinArray();
short[0] = "old";
table.push(["length raised:", short, function (made) {
  var Array = function () { return made; };
  return [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14];
}]);
for (var i = 0; i < table.length; i++) {
  var a = table[i][2](table[i][1]);
  var own = "";
  for (var k = 0; k < 16; k++) own += (k ? "," : "") + (a.hasOwnProperty(k) ? String(a[k]) : "-");
  print(table[i][0], a === table[i][1], a.length, own);
}
