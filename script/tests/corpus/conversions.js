// valueOf and toString of objects in operators and natives.
var log = "";
var both = {
  valueOf: function () { log += (log ? "; " : "") + "valueOf"; return 7; },
  toString: function () { log += (log ? "; " : "") + "toString"; return "seven"; }
};
print("number hint:", both * 2, "string hint:", String(both), "default hint:", both + "");
print(log);

var onlyString = {toString: function () { return "12"; }};
print("parseInt re-entered after a script toString:", parseInt(onlyString), isNaN(onlyString));
var calls = 0;
var numberLike = {valueOf: function () { calls++; return 5; }};
print("isNaN re-entered after a script valueOf:", isNaN(numberLike), isFinite(numberLike), calls);

var objects = {valueOf: function () { return {}; }, toString: function () { return {}; }};
try {
  String(objects);
} catch (e) {
  print("String of it:", e.name);
}

var fallback = {valueOf: function () { return {}; }, toString: function () { return "from toString"; }};
print("valueOf gives an object, toString is used:", String(fallback));

var wrapped = new String("abc");
print("String object:", wrapped.length, wrapped[1], typeof wrapped, wrapped + "d");
wrapped.toString = function () { return "replaced"; };
print("replaced toString:", String(wrapped));
print("Number and Boolean objects:", typeof new Number(5), new Boolean(false) ? "truthy" : "falsy");
print("Object of a primitive:", typeof Object(5), Object("s").length, Object(null) instanceof Object);

print("escape:", escape("a b+c/é"), unescape("%41%u0042"));
print(1 + "2", "3" * "4", 10 / "4", "5" - 2, true + 1, null + 1, undefined + 1);
print(parseFloat("3.5e2xyz"), parseFloat("-.5"), parseFloat("x"), isFinite("12"), isNaN("abc"));
print("parseInt quirks:", parseInt("08"), parseInt("010"), parseInt("0x1f"), parseInt("12", 1), parseInt("12", 37),
      parseInt("12", 0), parseInt("  -42px"));
