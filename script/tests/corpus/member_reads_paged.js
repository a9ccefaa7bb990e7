// Named member reads and member places in code long enough to be read page by page, each shape
// repeated until the page boundaries fall at every place in it (a read whose next instruction lies
// on the next page, and one whose next lies in the same page): own values of every kind, inherited
// values and methods, an entry deleted and given again, a getter, a name no object has, and objects
// made afresh for every call, so that dropped objects leave their handles to new ones.
var calls = 0;
function Base() {}
Base.prototype.kind = "base";
Base.prototype.twice = function (x) { calls++; return x * 2; };
Base.prototype.__defineGetter__("seen", function () { calls++; return this.n + 100; });
function make(n) {
  var o = new Base();
  o.n = n;
  o.s = "s" + n;
  o.f = n / 4;
  o.b = n % 2 == 0;
  o.o = { n: n + 1 };
  o.u = undefined;
  o.z = null;
  return o;
}

function repeated(count, loop) {
  var body = "var s = 0, t = '', o = make(k), p = make(k + 1);";
  // Between the copies a filler of one, two or three more instructions, so that the copies start at
  // every offset from a page boundary whatever the length of the shape.
  var fillers = ["", "s;", "s; s;"];
  for (var n = 0; n < count; n++) body += loop.replace(/#/g, "j" + n) + fillers[n % 3];
  return new Function("k", body + "return s + ' ' + t.length + ' ' + t.slice(-40);");
}
var shapes = [
  // Own plain values, a string and a nested object.
  "for (var # = 0; # < 2; #++) { s += o.n + o.f + o.o.n; t += o.s + o.b + o.u + o.z; }",
  // Inherited values, a method place and a name no object has.
  "for (var # = 0; # < 2; #++) { t += o.kind; s += o.twice(#) + p.twice(o.n); t += o.missing; }",
  // An own entry deleted and given again, read in between; the prototype's shows through.
  "for (var # = 0; # < 2; #++) { delete o.n; t += o.n; o.n = #; s += o.n; o.kind = #; t += o.kind; delete o.kind; }",
  // A getter on the prototype, then an own getter over it, then the prototype's again.
  "for (var # = 0; # < 2; #++) { s += o.seen; o.__defineGetter__('seen', function () { return 5; }); s += o.seen; delete o.seen; s += o.seen; }",
  // A fresh object in each turn replaces the one read before it.
  "for (var # = 0; # < 3; #++) { o = make(# + k); s += o.n + o.o.n; t += o.s; p = { n: #, q: o }; s += p.q.n + p.n; }"
];
for (var h = 0; h < shapes.length; h++) {
  var f = repeated(90, shapes[h]);
  print(h + ": " + f(1) + " | " + f(4));
}
print("calls " + calls);
