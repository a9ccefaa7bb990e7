// node: skip (the messages are the engine's own texts)
// Every message the engine raises, each caught and shown as "Name: message".
function show(f) {
  try {
    f();
    print("no error");
  } catch (e) {
    print(e.name + ": " + e.message + (e.lineNumber !== undefined ? " (line " + e.lineNumber + ")" : ""));
  }
}
var o = {};
show(function () { eval("1 = 2"); });
show(function () { o.missing(); });
show(function () { var five = 5; five(); });
show(function () { (5)(); });
show(function () { new o.missing(); });
show(function () { new 5; });
show(function () { null.x; });
show(function () { undefined.x; });
show(function () { Function.prototype.toString.call(o); });
function noPrototype() {}
noPrototype.prototype = 3;
show(function () { o instanceof noPrototype; });
show(function () { o instanceof o; });
show(function () { "x" in 5; });
show(function () { Function.prototype.apply.call(noPrototype, null, 5); });
show(function () { new Array(-1); });
show(function () { decodeURI("%"); });
show(function () { encodeURIComponent("\uD800"); });
show(function () { notDefined; });
show(function () { var u; u[0]; });
show(function () { eval("}"); });
show(function () { eval("var"); });
show(function () { throw new TypeError(); });
show(function () { o.__defineSetter__("s", "not a function"); });
show(function () { throw "a primitive"; });
