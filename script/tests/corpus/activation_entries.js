// The entries a call's activation starts with, for activations made afresh (the first calls, calls
// deeper than the kept ones, and calls whose activation a closure keeps): every parameter in order
// (a repeated name taking the later argument), "arguments", the declared variables undefined and
// the nested function declarations made, whatever their number.
function report(name, f) {
  var rows = [];
  for (var i = 0; i < 3; i++) rows.push(f(i));
  print(name + ":", rows.join(" | "));
}

report("repeated parameter names", function (i) {
  function twice(a, b, a, c, b) { return [a, b, c, arguments.length].join(","); }
  return twice(i, "b", "a2", "c", "b2") + ";" + twice(i);
});

report("repeated names in an activation a closure keeps", function (i) {
  function keep(p, q, p, r) { return function () { return [p, q, r].join(","); }; }
  return keep(i, "q", "p2", "r")() + ";" + keep(i)();
});

report("many parameters", function (i) {
  function many(a, b, c, d, e, f, g, h, j, k, l, m, n, o, p, q, r, s) {
    return [a, e, j, s, typeof r, arguments.length].join(",");
  }
  return many(i, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16) + ";" + many("x");
});

report("many variables and nested functions, deep", function (i) {
  function deep(n) {
    var v1 = typeof f1, v2 = typeof f2, v3, v4, v5, v6, v7, v8, v9, v10, v11 = typeof f3, v12;
    function f1() { return 1; }
    function f2() { return 2; }
    function f3() { return n; }
    var seen = [v1, v2, v11, typeof v3, typeof v12, f3()].join(",");
    if (n > 0) deep(n - 1);
    return seen;
  }
  return deep(i + 4);
});

report("a closure keeps its activation's nested functions", function (i) {
  function outer(x, y, x) {
    var count = 0;
    function add(k) { count += k; return count; }
    function get() { return [x, y, count].join(","); }
    return function () { add(x); add(1); return get(); };
  }
  return outer(i, "y", i + 10)() + ";" + outer("s")();
});

report("a parameter named arguments keeps its argument", function (i) {
  function named(arguments) { return typeof arguments + ":" + arguments; }
  function second(a, arguments) { return [a, arguments].join(","); }
  function kept(arguments) { var inner = function () { return 1; }; return typeof arguments + inner(); }
  function recursive(n, arguments) { return n > 0 ? recursive(n - 1, arguments + 1) : arguments; }
  function declared(a) { var arguments; return typeof arguments + "," + arguments.length; }
  return [named(i), named("s"), named(), second(i, i + 1), kept(i), recursive(3, i), declared(i, 2)].join(" ");
});
