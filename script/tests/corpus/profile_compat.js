// jsrun: --profile compat
// node: skip (a profile of the engine)
print(Object.version, Function.version, Array.version, Error.version, TypeError.version);
print(Error.prototype.code, TypeError.prototype.code, RangeError.prototype.code, URIError.prototype.code,
      EvalError.prototype.code, ReferenceError.prototype.code, SyntaxError.prototype.code);
print(new TypeError("t").code);
var o = {a: 1};
for (var k in o) print("enumerated:", k);
