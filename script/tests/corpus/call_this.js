// The this value call and apply give the function they call: an object stays itself, a primitive
// becomes its wrapper, undefined and null give the global object; script and native functions alike.
var global = this;
function describe() {
  if (this === global) return "global";
  return typeof this + ":" + Object.prototype.toString.call(this) + ":" + String(this.valueOf()) + ":" + arguments.length;
}
var plain = { valueOf: function () { return "plain"; } };
var cases = [
  ["call, an object", function () { return describe.call(plain, 1, 2); }],
  ["apply, an object and an array", function () { return describe.apply(plain, [1, 2, 3]); }],
  ["apply, an object and the arguments", function () { return describe.apply(plain, arguments); }],
  ["call, a number", function () { return describe.call(5); }],
  ["apply, a text and the arguments", function () { return describe.apply("text", arguments); }],
  ["call, a boolean", function () { return describe.call(false, "x"); }],
  ["call, undefined", function () { return describe.call(undefined, "x"); }],
  ["apply, null and the arguments", function () { return describe.apply(null, arguments); }],
  ["call, nothing at all", function () { return describe.call(); }],
  ["call, an array with a native", function () { return Array.prototype.join.call(["a", "b"], "+"); }],
  ["apply, an object with a native", function () { return Object.prototype.hasOwnProperty.apply(plain, ["valueOf"]); }],
  ["call, a function as this", function () { return describe.call(describe).substring(0, 24); }],
  ["apply of apply", function () { return describe.apply.apply(describe, [plain, arguments]); }],
  ["call of call", function () { return describe.call.call(describe, plain, "a"); }]
];
for (var i = 0; i < cases.length; i++) print(cases[i][0] + ": " + cases[i][1]("first", "second"));

// The object given as this stays alive through the call while nothing else holds it, even when the
// callee allocates enough for collections to run.
function churn(n) {
  var junk = [];
  for (var i = 0; i < n; i++) junk.push({ index: i, text: "t" + i });
  return this.tag + " " + this.list.length + " " + junk.length;
}
var results = [];
for (var round = 0; round < 20; round++) {
  results.push(churn.call({ tag: "r" + round, list: [round, round] }, 200));
  results.push(churn.apply({ tag: "a" + round, list: [round] }, [50]));
}
print("this kept through collections:", results[0], results[1], results[38], results[39], results.length);

// A this object that is also the callee's result, and a constructor pattern passing its arguments.
function self() { return this; }
var o = {};
function passOn() { return self.apply(o, arguments) === o; }
print("call hands back the same object:", self.call(o) === o, self.apply(o, []) === o, passOn(1, 2));
function Point() { this.initialize.apply(this, arguments); }
Point.prototype.initialize = function (x, y) { this.x = x; this.y = y; this.n = arguments.length; };
var points = [];
for (var k = 0; k < 5; k++) points.push(new Point(k, k * 2));
print("constructed through apply:", points[4].x, points[4].y, points[4].n, points[0] instanceof Point);
