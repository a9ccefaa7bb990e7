// apply given an arguments object: the values it passes are what reading each index gives.
function list() {
  var parts = [];
  for (var i = 0; i < arguments.length; i++) parts.push(typeof arguments[i] === "string" ? arguments[i] : String(arguments[i]));
  return arguments.length + ":" + parts.join(",");
}
var cases = [
  ["passed as they came", function (a, b) { return list.apply(null, arguments); }, [1, "two", null]],
  ["no arguments", function (a) { return list.apply(null, arguments); }, []],
  ["a parameter assigned first", function (a, b) { a = "new a"; return list.apply(null, arguments); }, [1, 2, 3]],
  ["an index assigned first", function (a) { arguments[0] = "set 0"; arguments[2] = "set 2"; return list.apply(null, arguments); }, [1, 2, 3]],
  ["an index beyond the count", function (a, b) { arguments[1] = "beyond"; return list.apply(null, arguments) + " b=" + b; }, ["x"]],
  ["length made shorter", function () { arguments.length = 1; return list.apply(null, arguments); }, [1, 2, 3]],
  ["length made longer", function (a) { arguments.length = 3; return list.apply(null, arguments); }, [1]],
  ["length as a text", function () { arguments.length = "2"; return list.apply(null, arguments); }, [7, 8, 9]],
  ["an index deleted", function (a, b) { delete arguments[0]; Object.prototype[0] = "from the prototype"; var r = list.apply(null, arguments); delete Object.prototype[0]; return r; }, [1, 2]],
  ["objects keep their identity", function (o) { return list.apply(null, arguments) + " " + (function (p) { return p === o; }).apply(null, arguments); }, [{}]],
  ["the caller's arguments", function () { return (function () { return list.apply(null, arguments); })("inner"); }, ["outer"]]
];
for (var i = 0; i < cases.length; i++) print(cases[i][0] + ": " + cases[i][1].apply(null, cases[i][2]));

// An arguments object made first inside blocks the call opened (try, with, for-in, catch) holds the
// call's own arguments, aliases its formals, and passes them on through apply.
function sum3(a, b, c) { return a + b + c; }
function inBlocks(kind, x, y, z) {
  var out;
  if (kind === "try") { try { out = sum3.apply(null, arguments); } finally { out += "!"; } }
  if (kind === "catch") { try { throw 1; } catch (e) { x = "X"; out = sum3.apply(null, arguments) + arguments[1]; } }
  if (kind === "with") { with ({ q: 1 }) { out = arguments.length + ":" + sum3.apply(null, arguments); } }
  if (kind === "forin") { for (var k in { a: 1 }) { arguments[2] = "Y"; out = k + x + sum3.apply(null, arguments); } }
  return out;
}
print("arguments made inside blocks:", inBlocks("try", "a", "b", "c"), inBlocks("catch", "a", "b", "c"),
      inBlocks("with", "a", "b", "c", "d"), inBlocks("forin", "a", "b", "c"));
