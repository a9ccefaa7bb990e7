// A call's operators, reads, stores and jumps in one line after another where an operand was
// converted by a script valueOf or toString (the operator runs again once the call is back): what
// follows must start afresh, whether it is another converted operator, a local read or store, a
// constant, a conditional jump or the loop's own compare and step.
var calls = 0;
function num(n) { return { valueOf: function () { calls++; return n; } }; }
function str(s) { return { toString: function () { calls++; return s; }, valueOf: function () { return {}; } }; }

function chains(a, b, s) {
  var out = [];
  var x = a * 2 + b, y = 1 + a * b, z = (a < b) + (b - a);
  out.push(x, y, z, a * 1 - b * 1, s + a, a + s + b);
  var t = a - 1;
  if (a > 2) t = t + 10;
  if (b < a) t = -1; else t = t * 2;
  out.push(t, a > 2 && b > 3, a < 2 || b > 3, a > 2 ? b * a : 0);
  var sum = 0;
  for (var i = 0; i < a; i++) sum += b * i - a;
  for (var j = b; j > a; --j) sum = sum + j;
  var k = 0;
  while (k < b) k = k + (a - 2);
  out.push(sum, i, j, k);
  return out.join(",");
}
print(chains(num(3), num(4), str("s")));
print(chains(3, 4, "s"));
print("calls", calls > 0);

// Conversions in a loop whose condition itself converts, and a step on a converted local.
function counted(limit) {
  var n = 0, steps = [];
  for (var i = 0; i < limit; i++) { n = n + limit - i; steps.push(n); }
  var v = limit;
  v++;
  steps.push(v, typeof v);
  return steps.join(" ");
}
print(counted(num(4)));
print(counted(4));

// A valueOf that throws in the middle of a chain, caught in the same call: the locals after it.
function throwing() {
  var bad = { valueOf: function () { throw "no"; } }, r = [];
  var a = 1, b = 2;
  try { a = b * 3 + bad; } catch (e) { r.push(e); }
  r.push(a, b, a + b, a < b);
  for (var q = 0; q < 2; q++) { try { b = bad - q; } catch (e) { b = b + q + 1; } }
  r.push(b);
  return r.join(" ");
}
print(throwing());

// A local given each kind of value over each kind it held, in one line after another, and the same
// with a fresh string on either side: the store in place takes only the values and the locals that
// hold nothing to release or link; the others go the general way.
function overwrites() {
  var kinds = [3, 0.5, -0, "s", null, undefined, true, { k: 1 }, [7]], out = [];
  for (var p = 0; p < kinds.length; p++) {
    for (var q = 0; q < kinds.length; q++) {
      var held = kinds[p], fresh = "f" + p;
      held = kinds[q];
      fresh = kinds[q];
      out.push((1 / held < 0 ? "-" : "") + held + (held === fresh ? "" : "!"));
      held = "h" + q;
      out.push(held);
    }
  }
  return out.join(",");
}
print(overwrites());
