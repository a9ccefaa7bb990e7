// Objects too large for list scans, read again after many small objects were made: own names,
// deleted and revived names, getters, names found on a large prototype, and objects that die while
// new ones with the same names are made.
function makeLarge(tag, count) {
  var o = {};
  for (var i = 0; i < count; i++) o["k" + i] = tag + i;
  return o;
}
var proto = makeLarge("p", 30);
proto.__defineGetter__("g", function () { return "getter of " + this.k0; });
function Child() {}
Child.prototype = proto;
var child = new Child();
for (var i = 0; i < 12; i++) child["own" + i] = i * 3;
child.k3 = "own k3";

function readAll(label) {
  var parts = [];
  for (var i = 0; i < 30; i += 7) parts.push(child["k" + i]);
  for (var i = 0; i < 12; i += 5) parts.push(child["own" + i]);
  parts.push(child.k3, child.g, child.missing, "k29" in child, child.hasOwnProperty("k29"));
  print(label + ": " + parts.join(" "));
}
readAll("fresh");
// Many small objects, each with a few names of their own and a few of the large ones'.
var smalls = [];
for (var n = 0; n < 4000; n++) smalls.push({k0: n, own1: -n, x: n % 7});
readAll("after small objects");
delete child.own5;
delete proto.k14;
readAll("after deletions");
child.own5 = "back";
proto.k14 = "again";
readAll("after revival");
print(smalls[1234].k0, smalls[1234].own1, smalls[3999].x, smalls[17].k14);

// Large objects that die, then others with every other name, taking their records.
var total = 0;
for (var round = 0; round < 30; round++) {
  var temp = makeLarge("t" + round + "_", 20);
  total += temp["k" + (round % 20)].length;
}
var survivors = [];
for (var s = 0; s < 200; s++) {
  var o = {};
  for (var i = 0; i < 20; i += 2) o["k" + i] = s * 100 + i;
  survivors.push(o);
}
var sums = [];
for (var s = 0; s < 200; s += 37) {
  var sum = 0, absent = 0;
  for (var i = 0; i < 20; i++) {
    var v = survivors[s]["k" + i];
    if (v === undefined) absent++; else sum += v;
  }
  sums.push(sum + "/" + absent);
}
print("total", total, "sums", sums.join(" "));
var keys = [];
for (var key in child) if (child.hasOwnProperty(key)) keys.push(key);
print("own names:", keys.sort().join(","));

// Arrays about the size where element blocks start (literals, pushes, a hole, a deleted element):
// every index reads its own value or the prototype's, and the length follows.
Array.prototype[3] = "p3";
var rows = [];
for (var size = 8; size <= 15; size++) {
  var text = "[";
  for (var i = 0; i < size; i++) text += (i ? "," : "") + (i + 1);
  var lit = eval(text + "]");
  var pushed = [];
  for (var i = 0; i < size; i++) pushed.push(i * 2);
  delete pushed[3];
  var holey = [];
  holey[size] = "end";
  holey[1] = "one";
  var line = [size, lit.length, pushed.length, holey.length, pushed[3], pushed[size - 1], holey[3], holey[2],
              holey[size], 3 in pushed, pushed.hasOwnProperty(3), lit[size - 1], lit[size]];
  rows.push(line.join(","));
}
delete Array.prototype[3];
print("sizes:", rows.join(" | "));
