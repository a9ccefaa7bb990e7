// Property reads on string primitives: the own length and characters, and names found along
// String.prototype's chain as it changes (plain values, getters, deleted and shadowed entries).
var s = "héllo", long = "";
for (var i = 0; i < 300; i++) long += i % 2 ? "é" : "a";
print("length:", s.length, "".length, long.length, long.charAt(299), s["len" + "gth"]);
print("characters:", s[1], s["1"], s[9], s[01], "[" + s["01"] + "]");
print("absent:", s.foo, "".foo, s.toString === String.prototype.toString, s.constructor === String);
function readAll(names) {
  var out = [];
  for (var i = 0; i < names.length; i++) out[i] = String("abc"[names[i]]);
  return out.join(",");
}
var names = ["foo", "bar", "got", "length", "1"];
print("before:", readAll(names));
String.prototype.foo = 42;
Object.prototype.bar = "from Object";
String.prototype.__defineGetter__("got", function () { return typeof this + " " + this.length; });
print("added:", readAll(names));
Object.prototype.foo = "shadowed";
String.prototype.bar = "String first";
print("shadowing:", readAll(names));
delete String.prototype.foo;
delete String.prototype.bar;
delete String.prototype.got;
print("deleted:", readAll(names));
String.prototype.length = 7;
print("own length wins:", "abc".length, String.prototype.length);
x = "abc";
x.own = 5;
print("no own property kept:", x.own);
print("methods:", typeof s.charAt, s.charAt(1), s.charCodeAt(0), s.split("l").length, s.slice.length);
try {
  var u;
  u.length;
} catch (e) {
  print(e.name);
}
