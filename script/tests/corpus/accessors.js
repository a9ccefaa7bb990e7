// Getters and setters made with __defineGetter__ and __defineSetter__.
var o = {};
o.__defineGetter__("x", function () { return "got x"; });
o.__defineSetter__("x", function (v) { this.stored = v; });
print(o.x);
o.x = 5;
print("setter stored:", o.stored);

var thrower = {};
thrower.__defineGetter__("bad", function () { throw new Error("from the getter"); });
try {
  var value = thrower.bad;
  print("not reached");
} catch (e) {
  print("a getter throwing reaches the caller's try:", e.message);
}

function readInFunction() {
  try {
    return thrower.bad + 1;
  } catch (e) {
    return "caught in the function: " + e.message;
  }
}
print(readInFunction());

var setOnly = {};
setOnly.__defineSetter__("y", function (v) { throw "setter says " + v; });
try {
  setOnly.y = 3;
} catch (e) {
  print("a setter throwing:", e);
}

try {
  o.__defineGetter__("z", 5);
} catch (e) {
  print("a getter that is not a function:", e.name);
}

var counted = 0;
var p = {};
p.__defineGetter__("n", function () { return ++counted; });
p.n; p.n;
print("getter runs on each read:", counted);
for (var k in o) print("enumerated:", k);
var seen = "";
var target = {};
target.__defineSetter__("name", function (v) { seen += "[" + v + "]"; });
for (target.name in {a: 1, b: 2}) seen += ".";
print("for-in through a setter:", seen, target.hasOwnProperty("name"));
