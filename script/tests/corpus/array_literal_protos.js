// Array literals over prototypes that hold index entries: the literal's elements are its own
// entries whatever the prototypes hold, in small prototypes, large ones with and without indexes,
// and after a prototype's index entry was deleted.
function show(label, a) {
  var own = [];
  for (var i = 0; i < a.length; i++) own.push(a.hasOwnProperty(i) ? a[i] : "-");
  print(label, a.length, own.join(","), String(a[12]), String(a[13]));
}
show("plain:", [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
Array.prototype[3] = "proto three";
Array.prototype[13] = "proto thirteen";
show("array proto indexes:", [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
Object.prototype[5] = "object five";
Object.prototype[12] = "object twelve";
show("object proto indexes:", [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
delete Array.prototype[3];
delete Object.prototype[5];
show("after deletes:", [0, 1, 2, 3, 4, 5, 6]);
show("holes:", [0, , 2, , 4]);
delete Array.prototype[13];
delete Object.prototype[12];
// A constructor's prototype grown past list scans, with indexes and without.
function Big() {}
for (var k = 0; k < 20; k++) Big.prototype["m" + k] = k;
var big = new Big();
Big.prototype[1] = "big one";
print("big proto index:", big[1], big.hasOwnProperty(1));
show("after all:", [7, 8, 9]);
