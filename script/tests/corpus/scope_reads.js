// Names read from the variables of enclosing calls and from the global object, the number operators
// at the edges of their integer shortcuts, and long functions whose loops span many instructions.
var shared = "global shared";
function maker() {
  var width = 3, shared = "outer shared";
  function middle() {
    var height = 4;
    function inner(k) {
      var sum = 0;
      for (var i = 0; i < k; i++) sum = sum + width * height + i;
      return sum + " " + shared;
    }
    return inner;
  }
  var f = middle();
  var before = f(3);
  width = 10;
  return [before, f(3)];
}
print("enclosing variables, changed between reads:", maker().join(" | "));

function evalShadows() {
  var seen = [];
  function read() { return typeof shared === "string" ? shared : "none"; }
  seen.push(read());
  eval("var shared = 'declared by eval'");
  seen.push(read());
  shared = "assigned after the eval";
  seen.push(read());
  return seen.join(" / ");
}
print("a name an eval declares in an enclosing call:", evalShadows());

var hits = 0;
this.__defineGetter__("counted", function () { hits++; return this === globalThis ? "global this" : "other"; });
var globalThis = this;
function readGetter() { var a = counted; var b = counted; return a + ", calls: " + hits; }
print("a getter of the global object read by name:", readGetter());

Object.prototype.inherited = "from Object.prototype";
function readInherited() { return inherited; }
print("a name found on the global object's prototype:", readInherited());
delete Object.prototype.inherited;

implicitGlobal = 1;
function readImplicit() { try { return implicitGlobal; } catch (e) { return e.name; } }
var first = readImplicit();
delete implicitGlobal;
print("a global made by assignment, then deleted:", first, readImplicit());

function lazyBuiltins() { return [typeof Math.floor, Math.floor(2.5), typeof parseInt, Infinity > 1].join(","); }
print("built-ins read by name:", lazyBuiltins());

function scopes() {
  var x = "local", proto = {x: "from the with object's prototype"};
  var withObject = Object.create ? Object.create(proto) : proto;
  var out = [];
  with (withObject) { out.push(x); }
  with ([1, 2, 3]) { out.push(length); }
  with (new String("abcd")) { out.push(length, charAt(1)); }
  try { throw "thrown"; } catch (x) { out.push((function () { return x; })()); }
  out.push(x);
  return out.join(" / ");
}
print("with and catch scopes:", scopes());

var edges = [[2147483647, 1], [-2147483648, 1], [-2147483648, -1], [65536, 65536], [-65536, 32768],
             [0, -5], [-3, 0], [0, 0], [46341, 46341], [7, -6], [1.5, 2], [0.5, 0.25]];
for (var e = 0; e < edges.length; e++) {
  var a = edges[e][0], b = edges[e][1];
  var sum = a + b, difference = a - b, product = a * b;
  print("numbers " + a + " " + b + ":", sum, difference, product, product === 0 ? 1 / product : "nonzero",
        a + b > 2147483647, a - b < -2147483648);
}

var up = 2147483647, down = -2147483648, preUp = up, preDown = down;
up++; down--; ++preUp; --preDown;
function stepLocals() {
  var a = 2147483645, b = -2147483646, half = 0.5, k;
  for (k = 0; k < 3; k++) { a++; b--; half++; }
  return [a, b, half, a - 1, b + 1].join(" ");
}
print("increments past the integer edges:", up, down, preUp, preDown, stepLocals());

// A body of some hundred statements: its instructions fill several pages of code.
var body = "var s = 0; for (var i = 0; i < n; i++) {";
for (var k = 0; k < 60; k++) body += " s = (s + i * " + k + " + " + (k % 7) + ") % 1000003;";
body += " if (i % 2) continue; s = s - 1; } return s;";
var long = new Function("n", body);
print("a long function:", long(0), long(1), long(25));
var topLevel = 0;
for (var j = 0; j < 30; j++) {
  for (var k2 = 0; k2 < 40; k2++) topLevel = (topLevel * 31 + j + k2) % 65521;
}
print("the script's own loops:", topLevel);

// Locals written in place: counted strings and objects replacing one another, chained assignments
// whose values are used, and a local assigned while a with object stands in front of it.
function assignLocals() {
  var s = "a", t, o = {n: 1}, p, out = [];
  for (var i = 0; i < 3; i++) { t = s = s + i; p = o; o = {n: p.n + 1}; out.push(t, (p = o).n); }
  var u = (t = "x") + (s = t + "y");
  with ({t: "with's own"}) { t = "through with"; s = t; }
  return [out.join(","), s, t, u, o.n].join(" ");
}
print("locals assigned in place:", assignLocals(), assignLocals());

// Names of enclosing calls and of the global object whose entries change between reads: a name an
// eval adds to one call of a function and not to the next (its variable table emptied and reused),
// a global entry replaced by a getter, deleted and made again, and a prototype's entry shadowed.
function sometimesDeclared(flag) {
  if (flag) eval("var extra = 'declared in this call'");
  var reader = function () { try { return extra; } catch (e) { return e.name; } };
  return reader();
}
print("a name one call's eval declares:", sometimesDeclared(true), sometimesDeclared(false),
      sometimesDeclared(true), sometimesDeclared(false));

function manyLocals() {
  var a1 = 1, a2 = 2, a3 = 3, a4 = 4, a5 = 5, a6 = 6, a7 = 7, a8 = 8, a9 = 9, a10 = 10, a11 = 11, a12 = 12;
  function read() { return a1 + a4 + a9 + a12 + (typeof a13) + (typeof changing); }
  var before = read();
  eval("var a13 = 13");
  return before + " " + read() + " " + a13;
}
print("an enclosing call with many variables:", manyLocals(), manyLocals());

changing = "plain";
function readChanging() { return changing; }
var seenChanging = [readChanging()];
this.__defineGetter__("changing", function () { return "from a getter"; });
seenChanging.push(readChanging());
delete changing;
seenChanging.push(typeof readChanging === "function" ? (function () { try { return readChanging(); } catch (e) { return e.name; } })() : "");
changing = "made again";
seenChanging.push(readChanging());
print("a global entry replaced, deleted and made again:", seenChanging.join(" / "));

Object.prototype.shadowed = "on the prototype";
function readShadowed() { return shadowed; }
var seenShadowed = [readShadowed()];
shadowed = "on the global object";
seenShadowed.push(readShadowed());
delete shadowed;
seenShadowed.push(readShadowed());
delete Object.prototype.shadowed;
print("a prototype's entry shadowed by the global object's:", seenShadowed.join(" / "));
