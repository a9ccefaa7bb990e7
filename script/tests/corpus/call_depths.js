// Calls at every depth of a deep recursion: the saved frames fill page after page, so some calls
// start a new page and others share one, and each call must see its own this, arguments and locals,
// and its caller must find its own again when it returns, whatever way its call took.
function Walker(name) { this.name = name; }
Walker.prototype.step = function (n, text, box, extra) {
  var local = this.name + n;
  var seen = [n, typeof text, text && text.length, box && box.n, typeof extra, arguments.length].join(",");
  if (n > 0) {
    var inner = n % 3 == 0 ? this.step(n - 1, text + "x", { n: n }) : n % 3 == 1 ? this.step(n - 1) : this.step(n - 1, text, box, n);
    if (inner.indexOf(",") < 0) return "lost at " + n;
  }
  // What this call saw before the deeper calls must still be what it sees now.
  var again = [n, typeof text, text && text.length, box && box.n, typeof extra, arguments.length].join(",");
  if (again !== seen || local !== this.name + n) return "changed at " + n + ": " + seen + " / " + again;
  return seen;
};

var cases = [
  ["a method found on the prototype", function () { return new Walker("w").step(300, "t", { n: -1 }); }],
  ["the same method from a second object", function () { return new Walker("v").step(299, "", null, 1); }],
  ["a plain function at every depth", function () {
    function down(n, acc) { return n == 0 ? acc.length + ":" + arguments.length : down(n - 1, acc + (n % 10)); }
    return down(400, "");
  }],
  ["a closure's maker stays its scope at every depth", function () {
    var made = 0;
    function deep(n) { made++; return n == 0 ? made : deep(n - 1); }
    return deep(250) + "/" + made;
  }],
  ["two functions alternating", function () {
    function even(n, s) { return n == 0 ? s : odd(n - 1, s + "e"); }
    function odd(n, s) { return n == 0 ? s : even(n - 1, s + "o"); }
    var s = even(321, "");
    return s.length + " " + s.slice(0, 6) + " " + s.slice(-6);
  }],
  ["more arguments than parameters at every depth", function () {
    function count(n) { return n == 0 ? arguments.length : count(n - 1, 1, 2, 3) + (arguments.length - 1); }
    return count(200, "a");
  }],
];
for (var i = 0; i < cases.length; i++) print(cases[i][0] + ":", cases[i][1]());
