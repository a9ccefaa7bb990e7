// jsrun: --profile integer
// node: skip (a profile of the engine)
print(typeof Infinity, typeof Math, typeof eval, typeof parseFloat, typeof isFinite, typeof parseInt);
print(Number.MAX_VALUE, Number.MIN_VALUE, Number.POSITIVE_INFINITY, Number.NaN);
print(7 / 2, parseInt("12"), -7 % 3);
// The operators on variables, where the interpreter computes them (the literals above fold when
// compiled): integer quotients, wrapping at the 32-bit edges, unsigned shifts kept as ints.
function integerOperators(a, b, big, small) {
  var r = [a / b, -a / b, a % b, -a % b, big + 1, small - 1, big * 2, 65536 * b * 32768, small / -1, -small,
           -1 >>> 0, a >>> 1, -a >>> 28, a / 0, 0 / a, a * 0, (0 * -a) === 0];
  var c = big;
  c += a; r.push(c);
  c = small; c -= 1; r.push(c);
  c = a; c /= b; r.push(c);
  c = -1; c >>>= 0; r.push(c);
  c = big; c++; r.push(c);
  return r.join(" ");
}
print(integerOperators(7, 2, 2147483647, -2147483647 - 1));
