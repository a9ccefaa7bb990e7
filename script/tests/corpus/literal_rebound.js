// node: skip (a literal here constructs through the Object or Array that its scope names)
// A literal constructs through the current binding of Object or Array: a script's function, another
// native, a with object's entry or a local take the literal, and the built-in one again once the
// binding is gone. Last, a literal at the deepest frame stops the script as a call there does.
var toText = Object.prototype.toString;
function Mine() { this.tag = "mine"; }
function local() {
  var Object = Mine, Array = Mine;
  var o = {a: 1}, a = [1, 2];
  return o.tag + " " + o.a + " " + a.tag + " " + a[1] + " " + a.length + " " + (o instanceof Mine) + " " +
         (a instanceof Mine);
}
print("script function:", local());
function returnsOther() {
  var Array = function () { return { other: true }; };
  var a = [5];
  return a.other + " " + a[0] + " " + a.length + " " + toText.call(a);
}
print("returns another object:", returnsOther());
var BuiltinArray = Array, BuiltinDate = Date;
function otherNatives() {
  var Object = BuiltinArray, Array = BuiltinDate;
  var o = {x: 1}, d = [];
  return toText.call(o) + " " + o.x + " " + o.length + " " + toText.call(d);
}
print("other natives:", otherNatives());
with ({ Object: Mine }) var inWith = {};
print("with entry:", inWith.tag, toText.call({}), ({}).tag);
var savedObject = Object, savedArray = Array;
Object = function () { this.global = "global Object"; };
Array = function () { var made = new savedObject(); made.made = "by the script"; return made; };
var g = {}, h = [7];
Object = savedObject;
Array = savedArray;
print("global rebound:", g.global, h.made, toText.call(h), h[0], h.length, toText.call({}), [].length);
function notConstructor() { var Array = 5; try { return []; } catch (e) { return e.name; } }
print("not a constructor:", notConstructor());
var depth = 0;
function down() { depth++; var o = {}; down(); }
down();
