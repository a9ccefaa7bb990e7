// Literals made many times over, the first before anything names Array or Object: each is a new
// object of its class with the built-in prototype, an array with its own length, kept apart from
// the others, and the same after the prototypes gained entries and after an attempt to replace them.
var toText = Object.prototype.toString;
function describe(label, o) {
  var own = [];
  for (var k in o) if (o.hasOwnProperty(k)) own.push(k + "=" + o[k]);
  print(label, toText.call(o), o instanceof Array, o instanceof Object, o.constructor === Array,
        o.constructor === Object, o.hasOwnProperty("length") ? "length " + o.length : "no length",
        own.join(","));
}
describe("first array:", [1, 2]);
describe("first object:", {a: 1});
var made = [];
for (var i = 0; i < 300; i++) {
  made.push(i % 3 == 0 ? [] : i % 3 == 1 ? {n: i} : [i, i + 1, , i + 3]);
}
made[0].push("pushed");
made[1].extra = true;
describe("empty array:", made[0]);
describe("object:", made[1]);
describe("array with hole:", made[2]);
describe("last:", made[299]);
var distinct = 0;
for (var j = 1; j < made.length; j++) if (made[j] !== made[j - 1]) distinct++;
print("distinct:", distinct, made[3].length, made[6].length, made[0].length);
describe("new Array():", new Array());
describe("new Object():", new Object());
describe("new Array:", new Array);
describe("new Object:", new Object);
Array.prototype.tagged = "array proto";
Object.prototype.marked = "object proto";
var a = [], o = {};
print("inherited:", a.tagged, a.marked, o.marked, o.tagged, a.hasOwnProperty("tagged"), o.hasOwnProperty("marked"));
delete Array.prototype.tagged;
delete Object.prototype.marked;
var savedArrayProto = Array.prototype, savedObjectProto = Object.prototype;
Array.prototype = {replaced: true};
Object.prototype = {replaced: true};
print("prototypes kept:", Array.prototype === savedArrayProto, Object.prototype === savedObjectProto, [].replaced,
      ({}).replaced);
describe("after replacing:", [3]);
describe("after replacing:", {b: 2});
function nested(depth) { return depth ? {kids: [nested(depth - 1), nested(depth - 1)], d: depth} : [depth]; }
var tree = nested(3);
print("nested:", tree.kids.length, tree.kids[1].kids[0].kids[1].length, tree.kids[0].kids[1].d,
      toText.call(tree.kids[0].kids[0].kids[0]));
