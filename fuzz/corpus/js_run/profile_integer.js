// jsrun: --profile integer
// node: skip (a profile of the engine)
print(typeof Infinity, typeof Math, typeof eval, typeof parseFloat, typeof isFinite, typeof parseInt);
print(Number.MAX_VALUE, Number.MIN_VALUE, Number.POSITIVE_INFINITY, Number.NaN);
print(7 / 2, parseInt("12"), -7 % 3);
