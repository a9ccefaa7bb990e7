// What an object or array literal gives, and new Object / new Array without arguments (the same
// construction): its class, prototype, length and constructor, a new object each time (also when one
// is dropped at once, in a loop, in a catch, in a conversion's method, in a getter, nested), and the
// prototypes' own entries seen through it, added and deleted.
var toText = Object.prototype.toString;
function describe(v) {
  var array = v instanceof Array;
  return [toText.call(v), Object.prototype.isPrototypeOf(v), array, v.constructor === (array ? Array : Object),
          array ? v.length + " " + v.hasOwnProperty("length") + " " + v.propertyIsEnumerable("length") : "-",
          (function () { var n = 0; for (var k in v) n++; return n; })()].join(" ");
}
var rows = [["{}", {}], ["[]", []], ["new Object()", new Object()], ["new Object", new Object],
            ["new Array()", new Array()], ["new Array", new Array], ["Object()", Object()], ["Array()", Array()],
            ["{a: 1}", {a: 1}], ["[1, 2]", [1, 2]], ["[,]", [,]], ["[[]]", [[]]], ["{o: {}}", {o: {}}]];
for (var i = 0; i < rows.length; i++) print(rows[i][0] + ":", describe(rows[i][1]));

// Each literal is its own object.
var made = [];
for (var j = 0; j < 4; j++) { made.push({}); made.push([]); {}; []; }
var distinct = true;
for (var a = 0; a < made.length; a++)
  for (var b = a + 1; b < made.length; b++) if (made[a] === made[b]) distinct = false;
made[0].x = 1;
made[1].push(9);
print("distinct:", distinct, made[2].x, made[3].length, made[1].length, {} === {}, [] === []);

// A literal's length stays its own: not deletable, set by stores.
var arr = [];
print("length:", delete arr.length, arr.length, (arr[4] = 1, arr.length), (arr.length = 2, arr.length));

// Literals where a call's return would see another frame state: in a catch, in a finally, in a
// conversion's method (one giving an object, so that the other method is asked), in a getter, in a
// function called through apply, in eval.
var caught;
try { throw 1; } catch (e) { caught = [e, {}]; } finally { caught.push([]); }
var converted = { valueOf: function () { return {}; }, toString: function () { return [3, 4].join("+"); } };
var getters = {};
getters.__defineGetter__("fresh", function () { return [{}, []]; });
function pair() { return [this, arguments.length, {}]; }
var applied = pair.apply({}, []);
print("contexts:", caught.length, toText.call(caught[1]), toText.call(caught[2]), "" + converted, converted + 1,
      getters.fresh.length, getters.fresh[0] === getters.fresh[0], toText.call(applied[2]), applied[1],
      toText.call(eval("[]")), toText.call(eval("({})")));

// The prototypes' own entries, seen through new literals, added and deleted again.
Object.prototype.fromObject = "object's";
Array.prototype.fromArray = "array's";
print("prototype entries:", ({}).fromObject, [].fromObject, [].fromArray, ({}).fromArray, new Array().fromArray,
      new Object().fromObject);
delete Object.prototype.fromObject;
delete Array.prototype.fromArray;
print("deleted:", ({}).fromObject, [].fromArray, new Array().fromObject);

// Many literals in a loop (the collector runs meanwhile), each filled and kept by a few.
var kept = [];
for (var n = 0; n < 3000; n++) {
  var o = {i: n, list: [n, [n]], inner: {}};
  if (n % 1000 === 0) kept.push(o);
}
print("kept:", kept.length, kept[2].i, kept[2].list[1][0], toText.call(kept[1].inner), kept[0].list.length);
