// Element reads, places and compound places of a call's own locals as its first instructions, on
// bases and indexes where the fused local element step must leave them to the instructions one by
// one (holes, deleted elements, inherited elements, string values, indexes that are no small
// integers): each must read, store and step its index exactly as the instructions one by one do.
function Holder() {}
Holder.prototype[2] = "inherited";
var holder = new Holder();
holder[0] = "own";
var deletedOne = [1, 2, 3];
delete deletedOne[1];
var bases = [[5, , 7], deletedOne, holder, ["s0", "s1", "s2"], {0: "zero", length: 1}];
var indexes = [0, 1, 2, 3, -2, 1.5, "1", 4294967295];
function read(a, i) { return a[i]; }
function readStepped(a, i) { return a[i++] + "/" + a[i] + "/" + i; }
function readPrefixed(a, i) { return a[--i] + "/" + i; }
function place(a, i) { a[i] = "put"; return a[i]; }
function compound(a, i) { a[i++] += "+"; return a[--i]; }
var firstReads = [];
for (var b = 0; b < bases.length; b++) {
  for (var x = 0; x < indexes.length; x++) {
    var base = bases[b], index = indexes[x];
    firstReads.push(b + ":" + index + " " + read(base, index) + " " + readStepped(base, index) + " " +
                    readPrefixed(base, index));
  }
}
print("first reads:", firstReads.join(" | "));
var copies = [[5, , 7], deletedOne.slice(), new Holder(), {0: "zero", length: 1}];
var firstStores = [];
for (var c = 0; c < copies.length; c++) {
  for (var y = 0; y < 4; y++) firstStores.push(c + ":" + y + " " + place(copies[c], y) + " " + compound(copies[c], y));
}
print("first stores:", firstStores.join(" | "));
print("holder after:", holder[2], Holder.prototype[2], copies[2][2], Holder.prototype[3]);
