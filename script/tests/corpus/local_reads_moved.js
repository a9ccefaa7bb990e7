// A call's own variables read and written where the call found them first, after what can move or
// grow their table or put another scope in front of it: eval adding many variables (the table grows),
// objects made in between (the heap moves blocks), with and catch scopes, nested calls of the same
// function and closures over the call's variables.
function grown(n) {
  var a = 1, b = 2, total = 0;
  for (var i = 0; i < n; i++) {
    total += a * b + i;
    eval("var v" + i + " = " + i + " * 3;");
    a = a + 1;
    var junk = [{ k: i }, "s" + i, [i, i]];
    b = b + junk.length;
  }
  var sum = 0;
  for (var j = 0; j < n; j++) sum += eval("v" + j);
  return [a, b, total, sum, i, j].join(" ");
}
print(grown(5), "|", grown(45));

function scoped(x) {
  var y = x + 1, r = [];
  with ({ y: "shadow", x: "wx" }) { r.push(x, y); var z = y + x; }
  r.push(x, y, z);
  try { throw y * 2; } catch (y) { r.push(y, x); x = y + 1; }
  r.push(x, y);
  return r.join(" ");
}
print(scoped(3));

function depth(n) {
  var here = n, list = [];
  if (n > 0) list = depth(n - 1);
  list.push(here * 10 + n);
  var keep = function () { return here; };
  here = here + 100;
  list.push(keep());
  return list;
}
print(depth(4).join(","));

function counters() {
  var count = 0, made = [];
  for (var k = 0; k < 3; k++) made.push(function (d) { count += d; return count; });
  var seen = [];
  for (var m = 0; m < made.length; m++) seen.push(made[m](m + 1), count);
  return seen.join(" ");
}
print(counters());
