// Arguments objects of many sizes, the larger ones made before anything else names their indexes:
// each holds its own values at every index, aliases its formals, and stays apart from the ones made
// and dropped around it.
function gather(a, b) {
  var last = arguments.length ? arguments[arguments.length - 1] : "none";
  var sum = 0;
  for (var i = 0; i < arguments.length; i++) sum += typeof arguments[i] == "number" ? arguments[i] : 0;
  arguments[0] = "changed";
  return arguments.length + " last=" + last + " sum=" + sum + " a=" + a + " callee=" + (arguments.callee === gather);
}
var sizes = [0, 1, 2, 40, 333, 1000];
for (var s = 0; s < sizes.length; s++) {
  var values = [];
  for (var v = 0; v < sizes[s]; v++) values.push(v * 3 + 1);
  print(sizes[s] + ":", gather.apply(null, values));
}
var kept = [];
for (var round = 0; round < 2000; round++) {
  var got = (function () { return arguments; })(round, "r" + round, {n: round});
  if (round % 500 == 0) kept.push(got);
}
for (var k = 0; k < kept.length; k++) print("kept:", kept[k].length, kept[k][0], kept[k][1], kept[k][2].n);
