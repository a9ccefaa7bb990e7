// Free names read and called in loops while what they name changes between the turns: global
// functions redefined, deleted, shadowed by an enclosing call's variable (declared up front, by
// eval, in a call with many variables), by with and catch scopes, turned into getters; closure
// variables read, assigned and stepped from calls with many variables of their own.
function twice(x) { return 2 * x; }
function third(x) { return x / 3; }
var total = 0;

function callGlobal(n) {
  var out = [];
  for (var i = 0; i < n; i++) out.push(twice(i));
  return out.join(",");
}
print("global function called:", callGlobal(4));
var keptTwice = twice;
twice = third;
print("global function reassigned:", callGlobal(4));
twice = keptTwice;

implicitFn = function (x) { return "implicit " + x; };
function callImplicit() {
  var seen = [];
  for (var i = 0; i < 3; i++) {
    try { seen.push(implicitFn(i)); } catch (e) { seen.push(e.name); }
    if (i === 1) delete implicitFn;
  }
  return seen.join(" / ");
}
print("a global function deleted between calls:", callImplicit());
implicitFn = function (x) { return "again " + x; };
print("and made again:", callImplicit());

// An enclosing call's variables, many of them, so that some share a bucket or a name bit with the
// global names read from inside.
function manyVariables(useEval) {
  var a1 = 1, a2 = 2, a3 = 3, a4 = 4, a5 = 5, a6 = 6, a7 = 7, a8 = 8, a9 = 9, a10 = 10;
  var b1 = "b1", b2 = "b2", b3 = "b3", b4 = "b4", b5 = "b5", b6 = "b6", b7 = "b7", b8 = "b8";
  var shadowedLater = "not yet";
  function inner() {
    var c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0, c7 = 0, c8 = 0, c9 = 0;
    var sum = 0;
    for (var i = 0; i < 2; i++) {
      sum += a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + twice(i) + total;
      a10++;
      b8 = b1 + b2 + b3 + b4 + b5 + b6 + b7;
      total = total + 1;
    }
    return [sum, a10, b8, typeof shadowedLater === "string" ? shadowedLater : "?",
            typeof third === "function" ? third(9) : third, c1 + c2 + c3 + c4 + c5 + c6 + c7 + c8 + c9].join(" ");
  }
  var first = inner();
  if (useEval) eval("var third = 'third shadowed by eval'; function twice(x) { return -x; }");
  shadowedLater = "now set";
  return first + " | " + inner();
}
print("enclosing variables and globals:", manyVariables(false));
print("after an eval in the enclosing call:", manyVariables(true));
print("the globals themselves unchanged:", twice(5), third(9), total);

function declaredShadow() {
  var twice = function (x) { return "local twice " + x; };
  function inner() { return twice(1) + ", " + third(3); }
  return inner();
}
print("a global function shadowed by an enclosing variable:", declaredShadow());

function scopesOverGlobals() {
  var out = [];
  var holder = {twice: function (x) { return "method of " + (this === holder ? "holder" : "other") + " " + x; }};
  for (var i = 0; i < 2; i++) {
    with (holder) { out.push(twice(i)); }
    out.push(twice(i));
    try { throw function (x) { return "thrown " + x; }; } catch (twice) { out.push(twice(i)); }
    out.push(twice(i));
  }
  function Inherits() {}
  Inherits.prototype = holder;
  var inherits = new Inherits();
  with (inherits) { out.push(twice(7)); }
  delete holder.twice;
  with (holder) { out.push(twice(8)); }
  return out.join(" / ");
}
print("with and catch scopes over a global function:", scopesOverGlobals());

plain = "plain value";
function readPlain() { var r = []; for (var i = 0; i < 3; i++) r.push(plain); return r.join(","); }
print("a global read:", readPlain());
var getterCalls = 0;
this.__defineGetter__("plain", function () { getterCalls++; return "from the getter"; });
print("the same global as a getter:", readPlain(), getterCalls);
this.__defineGetter__("asFunction", function () { getterCalls++; return twice; });
function callThroughGetter() { return asFunction(21); }
print("a global function read by a getter:", callThroughGetter(), getterCalls);

Object.prototype.fromProto = function () { return "inherited function"; };
function callInherited() { return fromProto(); }
print("a function on the global object's prototype:", callInherited());
fromProto = function () { return "own function"; };
print("then one of the global object's own:", callInherited());
delete Object.prototype.fromProto;

function counters() {
  var hits = 0, misses = 0;
  function step(k) {
    if (k % 2) hits++; else misses = misses + 1;
    total++;
    return hits + misses;
  }
  var last = 0;
  for (var k = 0; k < 5; k++) last = step(k);
  return [hits, misses, last].join(",");
}
print("enclosing and global variables stepped and assigned:", counters(), total);

function undeclared() {
  try { return missingFunction(1); } catch (e) { return e.name; }
}
print("an undeclared function called:", undeclared());

// A named function expression's own name lives in an object node of its own, which the names read,
// assigned, stepped and called inside it pass on their way to the enclosing call and the globals;
// what Object.prototype is given later is found through that object first.
var outerCount = 0;
function namedExpressions() {
  var local = 0;
  var named = function countUp(n) {
    outerCount++;
    outerCount = outerCount + 1;
    local = local + 1;
    if (n > 0) return countUp(n - 1);
    return twice(outerCount) + " " + local;
  };
  print("names past a named function expression's own name:", named(3), outerCount, local);
  Object.prototype.local = "on the prototype";
  Object.prototype.outerCount = 100;
  var shadowed = [named(0), outerCount, local];
  delete Object.prototype.local;
  delete Object.prototype.outerCount;
  shadowed.push(named(0), outerCount, local);
  print("the same names given to Object.prototype, then deleted:", shadowed.join(" / "));
}
namedExpressions();

// A global stepped from inside a call, over a table of the values it holds before: integers at
// the edges, a double, a string, a getter and setter pair, a read-only global, an absent name.
var stepped;
var stepCases = [2147483647, -2147483648, 0, 1.5, "7", null, undefined, true];
function stepGlobal(pre) {
  var before = stepped, a = pre ? ++stepped : stepped++, b = pre ? --stepped : stepped--;
  return typeof before + ":" + a + "," + b + "," + stepped;
}
var stepResults = [];
for (var s = 0; s < stepCases.length; s++) {
  stepped = stepCases[s];
  stepResults.push(stepGlobal(s % 2 === 0), stepGlobal(s % 2 !== 0));
}
print("globals stepped:", stepResults.join(" "));
var setterSeen = [];
this.__defineGetter__("accessed", function () { return 5; });
this.__defineSetter__("accessed", function (v) { setterSeen.push(v); });
function stepAccessor() { var r = []; for (var i = 0; i < 2; i++) r.push(++accessed, accessed--); return r.join(","); }
print("a global accessor pair stepped:", stepAccessor(), setterSeen.join(","));
function stepReadOnly() { var r = []; for (var i = 0; i < 2; i++) r.push(NaN++, ++Infinity); return r.join(","); }
print("read-only globals stepped:", stepReadOnly(), NaN, Infinity);
function stepAbsent() { try { return ++notDeclaredAnywhere; } catch (e) { return e.name; } }
print("an absent global stepped:", stepAbsent());
