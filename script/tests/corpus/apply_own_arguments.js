// A call's own arguments passed on by fn.apply(object, arguments): the function called gets the values
// the arguments object would hold, with the object as its this, whether the object is made or not.
function show() {
  var parts = [];
  for (var i = 0; i < arguments.length; i++) parts.push(String(arguments[i]));
  return (this && this.tag) + " " + arguments.length + ":" + parts.join(",");
}
var holder = { tag: "held" };
var cases = [
  ["passed as they came", function (a, b) { return show.apply(holder, arguments); }, [1, "two", null]],
  ["no arguments", function (a) { return show.apply(holder, arguments); }, []],
  ["more than the parameters", function (a) { return show.apply(holder, arguments); }, ["p", "q", "r"]],
  ["a parameter assigned first", function (a, b) { a = "new a"; b += "!"; return show.apply(holder, arguments); }, [1, 2, 3]],
  ["a parameter assigned a text", function (a) { a = "t" + a; var r = show.apply(holder, arguments); return r + " " + a; }, [5]],
  ["an index assigned first", function (a) { arguments[0] = "set 0"; return show.apply(holder, arguments); }, [1, 2]],
  ["length made shorter", function () { arguments.length = 1; return show.apply(holder, arguments); }, [1, 2, 3]],
  ["arguments read after", function (a, b) { var r = show.apply(holder, arguments); a = "later"; return r + " " + arguments[0] + arguments.length; }, ["x", "y"]],
  ["this of the caller", function (a) { return show.apply(this, arguments); }, [1]],
  ["a native function applied", function () { return Math.max.apply(Math, arguments); }, [3, 9, 2]],
  ["a string as this", function () { return show.apply("text", arguments); }, [1]]
];
for (var i = 0; i < cases.length; i++)
  print(cases[i][0] + ": " + cases[i][1].apply({ tag: "outer" }, cases[i][2]));

// The class pattern: each object gets its own values, the initializer sees its own arguments object.
var Class = { create: function () { return function () { this.initialize.apply(this, arguments); }; } };
var Point = Class.create();
Point.prototype = {
  initialize: function (x, y) { this.x = x; this.y = y; this.count = arguments.length; this.last = arguments[arguments.length - 1]; }
};
var points = [new Point(1, 2), new Point("a", "b", "c"), new Point()];
for (var i = 0; i < points.length; i++) print("point:", points[i].x, points[i].y, points[i].count, points[i].last);
var many = 0;
for (var i = 0; i < 2000; i++) many += new Point(i, "s" + i).x;
print("many points:", many);

// What the call gives back, and what it throws, reach the caller as a direct call's would.
function twice(a) { return this.k * 2 + a; }
function passTwice(a) { return twice.apply(this, arguments); }
print("result:", passTwice.call({ k: 4 }, 1), passTwice.call({ k: "s" }, 1));
function thrower(m) { throw new Error("thrown " + m + " " + arguments.length); }
function passThrow() { try { return thrower.apply(this, arguments); } catch (e) { return "caught " + e.message; } }
print(passThrow.call({}, "x", "y"));
function outside() { return thrower.apply(this, arguments); }
try { outside.call({}, "z"); } catch (e) { print("caught outside: " + e.message); }

// Recursion through apply.
function down(n) { return n <= 0 ? 0 : 1 + again.apply(this, arguments); }
function again(n) { return down.call(this, n - 1); }
print("recursion:", down.call({}, 100));

// apply replaced, or shadowed on the function, is what is called.
var realApply = Function.prototype.apply;
Function.prototype.apply = function (t, a) { return "replaced " + a.length; };
function viaReplaced() { return show.apply(holder, arguments); }
print(viaReplaced(1, 2));
Function.prototype.apply = realApply;
function own() { return "own"; }
own.apply = function (t, a) { return "shadowed " + a[0]; };
function viaShadowed() { return own.apply(holder, arguments); }
print(viaShadowed("v"), viaReplaced(1, 2));
