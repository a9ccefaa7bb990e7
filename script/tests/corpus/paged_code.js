// Functions longer than one page of instructions, whose code is read page by page: loops that
// cross page boundaries at every point of their bodies (the fused compare, increment and jump read
// the instructions after theirs), a loop whose body spans several pages, and calls, getters and
// exceptions that leave the code and come back to it in the middle of a page.
var calls = 0;
function small(x) { calls++; return x + 1; }
var holder = { get value() { calls++; return 3; } };

// Functions of many short loops of one shape one after another, made from text: with enough of
// them the page boundaries fall at every place in the loops (the compare, the increment and the
// jump, and the member reads, each looking at the instructions after its own).
function repeated(count, header, loop) {
  var body = header;
  for (var n = 0; n < count; n++) body += loop.replace(/#/g, "j" + n);
  return new Function("k", body + "return [s, t, u].join(' ');");
}
var shapes = [
  "for (var # = 0; # < 3; #++) s += #;",
  "for (var # = k; # > 0; --#) t = t + # / 4;",
  "for (var # = 0; # < n; #++) { s = s + (# & k); u += #; }",
  "for (var # = 0; # < 2; #++) { s += o.p.q; o.p.q = o.p.q + #; s += o.r[# % 3]; }",
  "for (var # = 0; # < 2; #++) s += small(#);",
  "var # = k; t = t + #++ * 2 - --# + (# & 3) * 0.5; s = s + (# | k) - #--;",
  "for (var # = 0; # < 2; #++) { var v# = # ? null : k > 2; if (v# === null) s += 1; if (v# != false) t += 2; u += (v# == true) + (o == null); }"
];
var header = "var s = 0, t = 0.5, u = '', n = 2, o = { p: { q: 2 }, r: [5, 6, 7] };";
for (var h = 0; h < shapes.length; h++) {
  var f = repeated(140, header, shapes[h]);
  print(shapes[h].length + ": " + f(1).length + " " + f(3).slice(0, 60));
}

// One loop whose body spans several pages, with a call, a getter and a caught exception in it: the
// same block five times.
var longBody = (function () {
  var block = "a = a + b * c; b = (b + d) % 97; c = c ^ (a & 255); d = d + small(j); a = a - holder.value;" +
              " try { if (j % 3 == 2) throw j; } catch (e) { d += e; }";
  var body = "var a = 0, b = 1, c = 2, d = 3, log = []; for (var j = 0; j < n; j++) {";
  for (var r = 0; r < 5; r++) body += block;
  return new Function("n", body + ' log.push(a + "/" + b + "/" + c + "/" + d); } return log.join(" ");');
})();

print(longBody(5));
print(longBody(9).length);
print("calls " + calls);
