// A local's assignment of a value made of names, constants and operators, as taking the place, the
// value and the store one at a time gives it: values of every kind on either side, the integer
// range's edges, a maker's variables and globals (plain, a getter, absent), the arguments object,
// eval and with, an assignment's own value, and page ends of long code at every place of it.
function maker(width) {
  var height = width * 2, half = 0.5, text = "t", nothing = null, unset, flag = true;
  var valued = { valueOf: function () { calls++; return 7; } }, calls = 0;
  var big = 2147483647, small = -2147483648;
  function kinds() {
    var i = 3, x, out = [];
    x = i + width; out.push(x);
    x = i * half - width; out.push(x);
    x = i < height; out.push(x);
    x = flag; out.push(x);
    x = nothing; out.push(x);
    x = unset; out.push(x);
    x = i + text; out.push(x);
    x = text; out.push(x);
    x = i + nothing; out.push(x);
    x = i + unset; out.push(x);
    x = flag + i; out.push(x);
    x = i + valued; out.push(x, calls);
    x = valued; out.push(typeof x);
    x = valued * i; out.push(x, calls);
    x = i == nothing; out.push(x);
    x = 1 / (0 * -i); out.push(x);
    x = 0 / 0; out.push(x);
    x = i / 0; out.push(x);
    x = big + 1; out.push(x);
    x = small - 1; out.push(x);
    x = big * 2; out.push(x);
    x = big | 0; out.push(x);
    x = (big + 1) | 0; out.push(x);
    x = -1 >>> 0; out.push(x);
    x = 7 % -2; out.push(x);
    x = -7 % 2; out.push(x);
    x = i % i; out.push(1 / x);
    x = 2.5 | 0; out.push(x);
    x = -2.5 | 0; out.push(x);
    x = 1e10 | 0; out.push(x);
    x = i & 6 ^ 5 << 2 >> 1; out.push(x);
    x = 0.25 + 0.5; out.push(x);
    x = width, i; out.push(x);
    // Assignments one after another, a later one that its values leave to the instructions.
    var sv = "s";
    x = i + 1; x = x + text; out.push(x);
    x = i * 2; var y = x + 1; sv = y - 1; x = sv + 1; out.push(x, y, sv);
    x = 1; y = x + nothing; out.push(y);
    return out.join(" ");
  }
  function oldValues() {
    var s = "old", o = { a: 1 }, out = [];
    s = 1 + 2; out.push(s);
    o = 2 * 3; out.push(o);
    s = "again"; s = s + 1; out.push(s);
    return out.join(" ");
  }
  function chained() {
    var a, b, c, out = [];
    a = b = c = width + 1;
    out.push(a, b, c);
    var d = (a = 2 * a) + 1;
    out.push(a, d);
    out.push(c = c - 1, c);
    return out.join(" ");
  }
  function parameters(p, q) {
    p = q * 2;
    var seen = arguments[0];
    arguments[1] = 40;
    q = q + 1;
    return [p, seen, q, arguments[1]].join(" ");
  }
  function argumentsReplaced() {
    arguments = 1 + 2;
    return arguments;
  }
  function evalShadowed() {
    var r = [], x;
    x = width + 1; r.push(x);
    eval("var width = 100");
    x = width + 1; r.push(x);
    eval("var y = 5");
    x = 1 + 1; r.push(x);
    return r.join(" ");
  }
  function withScoped() {
    var r = [], x = 0;
    with ({ x: 10, width: -1 }) { x = width + 1; r.push(x); }
    r.push(x);
    return r.join(" ");
  }
  function caught() {
    var r;
    try { throw 4; } catch (e) { r = e + width; }
    return r;
  }
  function loop() {
    var total = 0, i0, s0, x;
    for (var i = 1; i <= width; i++) {
      x = i - half * 3;
      if (x < 0.5) x = 0.5; else if (x > height) x = height;
      i0 = x | 0;
      s0 = 1 - (x - i0);
      total = total + s0 * i0;
    }
    return total;
  }
  // Long runs of int arithmetic into locals that hold ints already: results out of the int range,
  // a comparison, a quotient, a negative zero and shifts at their edges, in the middle and at the end,
  // and reads that are no ints.
  function integerRuns() {
    var r = [], m = 0, c = 0, xl = 12345, xh = 3, l = 7;
    for (var k = 0; k < 3; k++) {
      m = xh * l + k * xl - 1 + c;
      c = (m >> 28) + (m >> 14) + xh * l + k;
      r.push(m, c);
    }
    m = 0; m = big + xh * l - 1 + 2; r.push(m);
    m = 0; m = xh * l + 1 - 3 < width; r.push(m);
    m = 0; m = xh * l + 1 - 3 + width / 8; r.push(m);
    m = 0; m = xh * l + 1 - 2 - 22 * 0; r.push(m);
    m = 0; m = (xh - l + 4) * (0 - xh); r.push(1 / m);
    m = 0; m = 0 * -1 + xh * l - 21; r.push(1 / m);
    m = 0; m = -1 >>> 0 + xh + l - 10; r.push(m);
    m = 0; m = (xh << 31) + (xh << 32) + (l >> 33) - 1; r.push(m);
    m = 0; m = xh * l + half + 1 + 2; r.push(m);
    m = 0; m = xh * l + width + height + 2; r.push(m);
    m = 0; m = xh * l + countedStep + height + 2; r.push(m, getterReads);
    m = 0; m = xh * l + text + height + 2; r.push(m);
    return r.join(" ");
  }
  return [kinds(), oldValues(), chained(), parameters(1, 2), argumentsReplaced(), evalShadowed(), withScoped(),
          caught(), loop(), integerRuns()];
}
var getterReads = 0;
this.__defineGetter__("countedStep", function () { getterReads++; return 2; });
var results = maker(4);
for (var r = 0; r < results.length; r++) print(results[r]);

// Globals on the right: a plain entry, a getter (called at each read), a name that is absent.
var globalStep = 3;
function globals() {
  var x, out = [];
  x = globalStep + 1; out.push(x);
  x = countedStep * 2; out.push(x, getterReads);
  x = countedStep; out.push(x, getterReads);
  try { x = notDeclaredAnywhere + 1; } catch (e) { out.push(e.name, x); }
  return out.join(" ");
}
print(globals());

// An assignment as the last value of eval code and of a function's code made by Function.
print(eval("var q; q = 2 + 3"));
print(new Function("var q; q = 4 * 5; return q")());

// Long code, paged: the same assignments, some of them declarations, after fillers of every
// length, so that a page's end falls at every place of an assignment.
function paged(pad) {
  var body = "var a = 1, b = 2, c = 0, d = 0, s = 0;";
  for (var k = 0; k < pad; k++) body += "c;";
  body += "for (var n = 0; n < 3; n++) {";
  for (var k = 0; k < 40; k++) body += (k % 2 ? "var " : "") + "c = a + b * " + k + "; var d = c - a < b; s = s + c;";
  body += "}";
  body += "return [c, d, s].join(' ');";
  return new Function(body)();
}
var pagedResults = [];
for (var pad = 0; pad < 8; pad++) pagedResults.push(paged(pad));
print(pagedResults.join(" | "));
