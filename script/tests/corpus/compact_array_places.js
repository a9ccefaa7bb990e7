// Element places of arrays filled by script: stores, compound stores and steps through a[i], also
// where the array changes between the place and the store, and on holes and the end.
function show(a) {
  var s = [];
  for (var i = 0; i < a.length; i++) s.push(i in a ? String(a[i]) : "_");
  return s.join("|") + " #" + a.length;
}
function keys(o) { var s = ""; for (var k in o) s += k + ","; return s; }

// Stores by index, in a function (a local base) and at the top level.
function fill(n) { var a = []; for (var i = 0; i < n; i++) a[i] = i * 2; for (i = 0; i < n; i++) a[i] = a[i] + 1; return a; }
print(show(fill(6)));
var g = [];
for (var i = 0; i < 5; i++) g[i] = "s" + i;
for (i = 0; i < 5; i++) g[i] = g[i] + "!";
print(show(g));

// A store far past the end turns the array sparse; later stores, steps and reads still agree.
function sparse() {
  var a = [1, 2, 3];
  a[100000] = 4;
  a[1] = 20;
  a[2] += 5;
  a[0]++;
  return a[0] + " " + a[1] + " " + a[2] + " " + a[100000] + " " + a.length + " " + keys(a);
}
print(sparse());

// The array changes shape between the place and its store: the right side makes it sparse, cuts its
// length, deletes the element or gives it a named property first.
var b = [0, 1, 2];
b[1] = (b[70000] = "far", "near");
print(b[1], b[70000], b.length);
var c = [0, 1, 2, 3];
c[3] = (c.length = 1, "back");
print(show(c));
var d = [5, 6, 7];
d[1] = (delete d[1], 60);
print(show(d), keys(d));
var e = [5, 6];
e[0] += (e[50000] = 1, 10);
e[1]++;
print(e[0], e[1], e.length);
function shapeInFunction() {
  var a = [1, 2, 3];
  for (var i = 0; i < 3; i++) a[i] = (i == 1 ? (a[90000] = 9) : 0) + a[i] * 10;
  return show(a.slice(0, 3)) + " " + a.length + " " + a[90000];
}
print(shapeInFunction());

// Compound stores and steps on numbers, strings, holes and the end.
var f = [1, "x", , 4];
f[0] += 2;
f[1] += "y";
f[2] += 1;
f[4] += 1;
print(show(f));
var h = [1, , 3];
print(h[0]++, ++h[0], h[1]++, h[2]--, --h[2], h[3]++, h.length);
print(show(h), keys(h));
var big = [];
for (i = 0; i < 70000; i++) big[i] = i;
big[69999] += 1;
big[65536]++;
big[70000]++;
print(big[69999], big[65536], big[70000], big.length);
var frac = [0.5, 2147483647, -2147483648];
frac[0]++;
frac[1]++;
frac[2]--;
frac[0] *= 3;
print(frac.join(" "));

// Indexes the prototype answers: an indexed value there, holes and the end that show it.
Array.prototype[1] = "from the prototype";
var p = [0, , 2];
print(p[1], 1 in p, p.hasOwnProperty(1));
p[1] = "own";
print(p[1], p.hasOwnProperty(1));
delete p[1];
print(p[1]);
p[1] += "!";
print(p[1], p.hasOwnProperty(1), Array.prototype[1]);
delete Array.prototype[1];
Array.prototype[3] = "inherited";
var q = [0, 1, 2];
print(q[3], q.length);
q[3] = "stored";
print(q[3], q.length, Array.prototype[3]);
var r = [0];
r[3]++;
print(r[3], r.length, keys(r));
delete Array.prototype[3];

// typeof, delete, in, calls and for-in through element places.
var fns = [function () { return "called " + this.length; }, 2];
print(fns[0](), typeof fns[1], typeof fns[5], 1 in fns, delete fns[1], 1 in fns, show(fns.slice(1)));
var target = [];
for (target[0] in {only: 1}) print(target[0], target.length);

// Objects and arguments with index names: their entries take the index's name as before.
var o = {};
o[0] = "a";
o[1] = "b";
o[0] += "!";
o[1]++;
print(o[0], o[1], keys(o));
function args(x) { arguments[0] = "changed"; arguments[1]++; return x + " " + arguments[1]; }
print(args("orig", 1));
