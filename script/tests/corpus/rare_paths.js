// The ways out of the common paths: increments of places that do not step where they are stored
// (doubles, strings, getters and setters, objects converted, elements of plain objects, names not
// defined), numbers that natives read through a conversion, digits of other radixes and decimal
// texts too long or too large for an exact product, operators on negative zero and doubles, and the
// text of values other than numbers and strings.
var o = { n: 1.5, get g() { return this._g || 0; }, set g(v) { this._g = v * 2; } };
o.n++; print(o.n); ++o.n; print(o.n); print(o.n--, o.n);
print(o.g++, o.g, o._g); print(--o.g, o._g);
var s = { v: "7" }; print(s.v++, s.v, typeof s.v);
var calls = 0;
var q = { v: { valueOf: function () { calls++; return 41; } } }; print(++q.v, calls);
var a = [1, 2.5, "3"]; a[0]++; a[1]++; a[2]++; print(a.join(), typeof a[2]);
var plain = { 0: 1, 1: 2.5 }; plain[0]++; plain[1]--; print(plain[0], plain[1]);
try { notDefinedAnywhere++; } catch (e) { print(e instanceof ReferenceError); }
print(parseInt("ff", 16), parseInt("777", 8), parseInt("zz", 36), parseInt("101", 2), parseInt("1fffffffffffff1", 16));
print(123456789012345678901234567890, 0.1234567890123456789, 1e400, 1.7976931348623157e308, 4.9e-324);
print(parseFloat("3.14159265358979323846264338327950288"), Number("12345678901234567890.5"), Number("1e-400"));
var seen = [];
var zero = { valueOf: function () { seen.push("zero"); return 0; } };
print("xyz".charCodeAt(zero), String.fromCharCode({ valueOf: function () { return 65; } }, 66.7));
print("abcdef".substring({ valueOf: function () { seen.push("one"); return 1; } }, 3), seen.join());
print(-0 + -0, 1 / (-0 + -0), 1 / (-0 - 0), 1 / (0 - -0), 5.5 % 2, -5.5 % 2, 1 / (-0 * 3), 1 / (-0 / 4));
print(2.5 | 1, -1.5 >>> 0, 7.9 ^ 1, 3e9 << 1, 3e9 >> 1, -0 & 5, 2.5 < -0, -0 == 0);
print({} + "", [1, [2, 3]] + "", null + "", undefined + "", true + "", NaN + "", -Infinity + "", -0 + "");
