// Element reads and places whose key is an object that converts to a primitive through a script
// method (toString answering a number, a string, or valueOf when toString is not callable): the
// element instruction resumes after the method returns, reads or stores the element the key names,
// and the instructions after it run as usual (the sum, the product and the stores below use its
// result at once).
var calls = 0;
function key(answer) { return {toString: function () { calls++; return answer; }}; }
var byValue = {toString: null, valueOf: function () { calls++; return 2; }};
var a = [10, 20, 30, 40];
var o = {1: "one", 2: "two", x: "ex"};
var out = [];
out.push(a[key(1)] + 1, a[key("2")] * 2, a[key(3)] - a[key(0)], a[byValue] + 5);
out.push(o[key(1)] + "!", o[key("x")] + "?", o[key(2.0)], o[byValue], calls);
a[key(1)] = 21;
a[key("3")] += 1;
a[key(0)]++;
a[byValue] *= 3;
o[key(5)] = "five";
out.push(a.join(","), o[5], o[key(5)] === o["5"]);
// (How often a compound store converts its key is left out: node converts it twice.)
calls = 0;
var i = 0, sums = 0;
while (i < 4) {
  sums += a[key(i)] + a[i];
  i++;
}
out.push(sums, calls);
print(out.join(" "));
