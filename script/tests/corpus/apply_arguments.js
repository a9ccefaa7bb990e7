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
  ["the caller's arguments", function () { return (function () { return list.apply(null, arguments); })("inner"); }, ["outer"]],
  // Without parameters apply reads the entries in their order while they are the next indexes.
  ["no parameters, an index deleted and set again", function () { delete arguments[0]; arguments[0] = "again"; return list.apply(null, arguments); }, [1, 2, 3]],
  ["no parameters, the middle index deleted", function () { delete arguments[1]; Object.prototype[1] = "from the prototype"; var r = list.apply(null, arguments); delete Object.prototype[1]; return r; }, [1, 2, 3]],
  ["no parameters, length deleted", function () { delete arguments.length; Object.prototype.length = 2; var r = list.apply(null, arguments); delete Object.prototype.length; return r; }, [1, 2, 3]],
  ["no parameters, length deleted and set again", function () { delete arguments.length; arguments.length = 2; return list.apply(null, arguments); }, [1, 2, 3]],
  ["no parameters, callee deleted and an index past the length", function () { delete arguments.callee; arguments[3] = "past"; return list.apply(null, arguments); }, [1, 2]],
  ["no parameters, length longer than the entries", function () { arguments.length = 4; Object.prototype[3] = "from the prototype"; var r = list.apply(null, arguments); delete Object.prototype[3]; return r; }, [1, 2]]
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

// An arguments object that aliases no formal (no parameters, or no arguments given) keeps its own
// values after its call has ended and later calls of the same code have run; constructors that pass
// theirs on through apply (the class pattern) give each object its own.
function keepArgs() { return arguments; }
var kept1 = keepArgs("a", "b"), kept2 = keepArgs("c");
kept1[0] = "A";
var kept3 = keepArgs();
print("arguments objects outliving their calls:", kept1.length, kept1[0], kept1[1], kept2.length, kept2[0],
      kept3.length, typeof kept3[0], kept1.callee === keepArgs);
function unaliased(x) { var a = arguments; a[0] = "set"; return x + " " + a[0] + " " + a.length; }
print("no arguments given to a parameter:", unaliased(), unaliased(), unaliased("given"));
function selfArgs() { return selfArgs.arguments.length + ":" + selfArgs.arguments[1]; }
print("f.arguments in f without parameters:", selfArgs(5, 6), selfArgs());
function Made() { this.initialize.apply(this, arguments); }
Made.prototype.initialize = function (a, b) { this.sum = a + b; this.count = arguments.length; };
var made = [new Made(1, 2), new Made("x", "y", "z"), new Made()];
print("constructors passing their arguments on:", made[0].sum, made[0].count, made[1].sum, made[1].count,
      made[2].sum, made[2].count);

// Reads of arguments itself: the object the first read makes is what every later read gives; a
// variable of that name, an assignment, a comparison, eval and an inner function read what they hold.
var reads = [
  function (a) { var first = arguments, second = arguments; return (first === second) + " " + first.length + arguments[1]; },
  function () { var arguments = "var"; return arguments; },
  function (a) { arguments = 5; return arguments + a; },
  function (a) { return (arguments == arguments) + " " + (arguments === null) + " " + eval("arguments.length"); },
  function (a) { return typeof arguments + " " + (function () { return arguments.length; })(); },
  function (a) { for (var i = 0, n = 0; i < 3; i++) n += arguments.length; return n + " " + (arguments[0] === a); }
];
var shown = [];
for (var r = 0; r < reads.length; r++) shown.push(reads[r]("p", "q"));
print("arguments read:", shown.join(" | "));
