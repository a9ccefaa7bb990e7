// Calls made from frames that hold words of their own (for-in, try, catch, finally, with, natives that
// keep state across the script functions they call) and from frames that hold none: every frame
// comes back from its calls with its own state, whichever kind its caller and callee were.
function id(v) { return v; }
function twice(v) { return id(v) + id(v); }

// A loop over names whose body calls: the enumeration goes on where it was.
function keysThroughCalls(o) {
  var seen = [];
  for (var k in o) seen.push(twice(k) + ":" + id(o[k]));
  return seen.join(",");
}
print("for-in:", keysThroughCalls({ a: 1, b: 2, c: 3 }), keysThroughCalls({}), keysThroughCalls({ only: "x" }));

// try, catch and finally around calls: the handlers still known after the calls come back.
function guarded(n) {
  var log = [];
  try {
    log.push(twice(n));
    if (n > 1) throw "t" + id(n);
    log.push("no throw");
  } catch (e) {
    log.push("caught " + twice(e));
    try { log.push(id("inner")); throw "again"; } catch (e2) { log.push(e2 + id("!")); }
  } finally {
    log.push("finally " + id(n));
  }
  return log.join(" / ");
}
print("try:", guarded(1), "|", guarded(2));
function returnsThroughFinally(n) {
  try { return twice(n); } finally { id(n); }
}
print("return through finally:", returnsThroughFinally(4), returnsThroughFinally("z"));
function jumpsThroughFinally(n) {
  var r = 0;
  for (var i = 0; i < n; i++) {
    try {
      if (i === 1) continue;
      if (i === 3) break;
      r += id(i);
    } finally {
      r += twice(10);
    }
  }
  return r + id(0);
}
print("break and continue through finally:", jumpsThroughFinally(2), jumpsThroughFinally(6), jumpsThroughFinally(6));

// A with block whose body calls: the scope object stays the block's.
function within(o) {
  with (o) { var r = twice(p) + id(q); }
  return r;
}
print("with:", within({ p: 2, q: 10 }), within({ p: "s", q: "t" }));

// Natives that keep state across the script functions they call, called from plain frames again and
// again (the state is theirs only: the caller's frame is plain again after each).
function replaced(s) { return s.replace(/[a-c]/g, function (m) { return twice(m).toUpperCase(); }); }
function sorted(a) { return a.slice().sort(function (x, y) { return id(x) - id(y); }).join(""); }
var many = [];
for (var i = 0; i < 40; i++) many.push(replaced("abcx" + i) + sorted([3, 1, 2, i % 10]));
print("natives:", many[0], many[17], many[39], many.length);
print("apply and call:", twice.apply(null, [5]), twice.call(null, "w"), Math.max.apply(Math, [1, id(9), 4]));

// Deep calls, crossing many pages of saved frames, with the block kinds on alternate levels.
function deep(n) {
  if (n === 0) return 0;
  if (n % 3 === 0) {
    try { return 1 + deep(n - 1); } finally { id(n); }
  }
  if (n % 3 === 1) {
    var sum = 0;
    for (var k in { x: 1 }) sum += 1 + deep(n - 1);
    return sum;
  }
  with ({ m: n }) return id(m) - n + 1 + deep(n - 1);
}
print("deep:", deep(10), deep(100), deep(300));

// A thrown value that crosses plain frames and block frames to a handler several calls out.
function thrower(n) { if (n === 0) throw "bottom"; return twice(n) + thrower(n - 1); }
function outer() {
  for (var k in { first: 1, second: 2 }) {
    try { thrower(20); } catch (e) { print("thrown from deep in", k + ":", e); }
  }
  return "after";
}
print(outer());
