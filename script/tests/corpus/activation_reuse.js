// Calls of the same function one after another reuse what the previous call finished with: each
// call must still start from its own arguments, with its locals undefined and a fresh arguments
// object, whatever the previous call left behind.
function shape(a, b, c) {
  var seen = [typeof a, typeof b, typeof c, typeof local, arguments.length].join(" ");
  var local = "set " + a;
  return seen;
}
var shapes = [shape("x", "y", "z"), shape("x"), shape(), shape(1, 2, 3, 4), shape(null)];
print("arguments and locals per call:", shapes.join(" | "));

function keep(s) {
  var text = s + s;
  return text.length;
}
var total = 0;
for (var i = 0; i < 50; i++) total += keep("ab" + i);
print("string values of finished calls:", total);

function evalVar(add) {
  if (add) eval("var added = 'from eval'");
  return typeof added;
}
print("a variable eval added is gone in the next call:", evalVar(true), evalVar(false), evalVar(true), evalVar(false));

function makeCounter(start) {
  function next() { return ++start; }
  return next;
}
var one = makeCounter(10), two = makeCounter(20);
print("nested function declarations per call:", one(), one(), two(), one === two);

function depth(n, tag) {
  var mine = tag + n;
  if (n > 0) depth(n - 1, tag);
  return mine;
}
print("recursion keeps each call's locals:", depth(3, "d"), depth(0, "e"));

function argsObject(a) {
  var first = arguments[0];
  arguments[0] = "changed";
  return first + "/" + a + "/" + arguments.length;
}
print("arguments objects per call:", argsObject("p"), argsObject(), argsObject("q", "r"));

function duplicate(a, a) { return a; }
print("duplicate parameter names:", duplicate(1, 2), duplicate(3), duplicate(4, 5));

function closureLeak(v) {
  var captured = v;
  return function () { return captured; };
}
var got = [closureLeak("a"), closureLeak("b"), closureLeak("c")];
print("captured activations stay apart:", got[0]() + got[1]() + got[2]());

var calleeOk = true;
for (var n = 0; n < 5; n++) {
  var fresh = function (k) { return arguments.callee; };
  if (fresh(n) !== fresh) calleeOk = false;
}
print("arguments.callee of each new closure of the same code:", calleeOk);

// More variables than the kept layout lists by name: each call still starts with all of them
// undefined and its own arguments.
function many(p, q) {
  var seen = typeof v1 + typeof v12 + typeof v24 + "," + p + q;
  var v1 = p, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12 = q + "!", v13, v14, v15, v16, v17, v18,
      v19, v20, v21, v22, v23, v24 = p + q;
  v2 = v1 + v12 + v24;
  return seen + "," + v2;
}
print("many variables per call:", many("a", "b"), many("c"), many(), many("d", "e"));

// Names eval adds to a call whose layout is kept (wherever their buckets put them) are gone in the
// next call, and the names the layout keeps start undefined again.
function evalMany(add, p) {
  var before = typeof e1 + typeof e2 + typeof e3 + typeof e4 + typeof e5 + typeof kept;
  if (add) eval("var e1 = 1, e2 = 2, e3 = 3, e4 = 4, e5 = 5; kept = p + e5;");
  var kept;
  return before + ":" + p + ":" + kept;
}
print("eval-added names per call:", evalMany(false, "a"), evalMany(false, "b"), evalMany(true, "c"), evalMany(false, "d"),
      evalMany(true, "e"), evalMany(false, "f"));

// A recursion deeper than the activations kept per code takes the rest back from the context's pool,
// still laid out for the same code: every level starts with its locals undefined. Another function
// that takes one of them afterwards sees none of the names it kept (mark is a global there).
var mark = "the global mark";
function deep(n) {
  var fresh = typeof mark === "undefined", mark = "level " + n;
  var below = n > 0 ? deep(n - 1) : 0;
  return below + (fresh ? 1 : 0);
}
function afterDeep(a) { return typeof a + ", " + mark + ", " + arguments.length; }
print("deep recursion, fresh locals at each level:", deep(12), deep(3), deep(20));
print("another function after the recursion:", afterDeep(), afterDeep("x", "y"));
function deepArgs(n, a) {
  var own = arguments[1];
  if (n > 0) deepArgs(n - 1, "inner" + n);
  return own + "/" + a + "/" + arguments.length;
}
print("deep recursion, arguments per level:", deepArgs(10, "top"), deepArgs(0));

// Two functions recursing into each other deeper than the activations kept per code: the pool then
// holds activations laid out for either, and each call takes back one of its own code's (or any
// other, emptied) with its locals undefined and its own arguments.
function ping(n, s) {
  var seen = typeof own, own = s + n;
  var rest = n > 0 ? pong(n - 1, s + "i") : "";
  return rest + (seen === "undefined" ? "p" : "P") + own.length;
}
function pong(n, s, extra) {
  var seen = typeof own, own = [s, n, extra];
  var rest = n > 0 ? ping(n - 1, s + "o") : "";
  return rest + (seen === "undefined" ? "q" : "Q") + own.length + arguments.length + (extra === undefined);
}
print("mutual recursion through the pool:", ping(15, "a"), pong(9, "b", 1), ping(30, ""));
print("after it:", afterDeep(1), deep(5), pong(0, "c"));

// A finished call's variables let go of the strings they hold: one that something else holds too
// (an argument the caller keeps, a string stored away) and one only the variable held, in every
// order among numbers and objects, the same function called again and again and recursively, so
// that what the kept strings read afterwards shows no count was lost or kept.
var keptStrings = [];
function holds(shared, n) {
  var own = "own" + n;
  var count = n * 2;
  var again = shared;
  var stored = "stored" + n;
  keptStrings.push(stored);
  var last = own + "/" + again;
  var obj = { s: shared };
  return last.length + count + obj.s.length + (n > 0 && n % 3 === 0 ? holds(shared + n, n - 1) : 0);
}
var shareds = [], sums = 0;
for (var hs = 0; hs < 40; hs++) {
  shareds.push("shared" + hs);
  sums += holds(shareds[hs], hs);
}
print("variables' strings let go:", sums, keptStrings.length, keptStrings[0], keptStrings[39], keptStrings.join("").length,
      shareds.join(",").length, shareds[7]);

// Activations that stay alive (a closure keeps each) are made afresh every call, each parameter put
// as its own entry; a put that allocates may move the code's block meanwhile (under --stress every
// allocation moves what is not pinned), and the parameters' names must still be the code's.
function keepAll(a, b, c, d, e, f, g, h) { return function () { return a + b + c + d + e + f + g + h; }; }
function keepPlain(a, b, c, d, e, f, g, h) { eval(""); return function () { return a + b + c + d + e + f + g + h; }; }
var keptClosures = [], keptSum = 0;
for (var kc = 0; kc < 400; kc++) keptClosures.push(keepAll(kc, "b", "c", "d", "e", "f", "g", "h" + kc), keepPlain(kc, 1, 2, 3, 4, 5, 6, 7));
for (var kj = 0; kj < keptClosures.length; kj++) keptSum += String(keptClosures[kj]()).length;
print("parameters of activations made afresh:", keptSum, keptClosures[0](), keptClosures[799]());
