// Object and Array basics: the Object methods and the length rules.
var o = {a: 1};
print(o.hasOwnProperty("a"), o.hasOwnProperty("toString"), o.propertyIsEnumerable("a"),
      o.propertyIsEnumerable("toString"));
print(Object.prototype.isPrototypeOf(o), o.isPrototypeOf(o), Object.prototype.toString.call([]), String(o));
print(o.valueOf() === o, o.toLocaleString());
print(typeof Object(), Object(undefined).constructor === Object, new Object(o) === o);

var a = [1, 2, 3];
a[9] = "ten";
print("length grows with an index:", a.length);
a.length = 2;
print("shortened:", a.length, a[2], a[9], a[1]);
a["02"] = "not an index";
print("a name that is not an index:", a.length);
try {
  a.length = -1;
} catch (e) {
  print(e.name + ": " + e.message);
}
try {
  new Array(1.5);
} catch (e) {
  print(e.name + ": " + e.message);
}
print(new Array(3).length, Array(2, 3).length, new Array("3").length, [].length, [1, 2].length);
var big = [];
big[4294967294] = 1;
print("largest index:", big.length);
big[4294967295] = 1;
print("not an index:", big.length);

print(typeof Array.prototype, Array.prototype.length, Array.prototype.constructor === Array);
var e = new Error("message text");
print(e, e.name, e.message, e instanceof Error, TypeError("t") instanceof Error);
print(new RangeError().toString(), String(new EvalError("ev")), URIError("u").name);
var err = new Error();
print("own message of a constructed error:", err.hasOwnProperty("message"), "[" + err.message + "]");
print(Error.prototype.toString.call({name: "Custom", message: "made up"}));
print(typeof undefined, typeof null, typeof NaN, typeof Infinity, 1 / 0, -1 / 0, typeof window, window === this);
print("holes:", [, , ].length, [1, , ].length, [1, ].length, [, ].length, [1, , 3].length, 1 in [1, , 3]);
