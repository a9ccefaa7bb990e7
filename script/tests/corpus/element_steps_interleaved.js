// Element reads and stores by a local base and a stepped local index, in loops: indexes stepped
// across the ends of the 32-bit integers and of the direct index names (the step that overflows and
// the one past the names must go the general way, with the index stepped once), arrays whose
// elements were made together so that the entries of one array lie scattered across many pages
// (read in order past each page's end, with deleted elements and holes among them), and stores in
// place whose replaced value is a string or whose new value is an object.
function show(v) {
  if (v === undefined) return "u";
  if (typeof v == "object" && v) return "{" + v.n + "}";
  return typeof v == "string" ? '"' + v + '"' : String(v);
}

// Each stepped form at each start, read and stored, twice in a loop so that the second round runs
// the same instructions again; the index after each step follows the value.
function steps(a, start) {
  var out = [];
  for (var round = 0; round < 2; round++) {
    var j = start; out.push(show(a[j++]) + "/" + j);
    j = start; out.push(show(a[++j]) + "/" + j);
    j = start; out.push(show(a[j--]) + "/" + j);
    j = start; out.push(show(a[--j]) + "/" + j);
    j = start; a[j++] = "post" + round; out.push(j);
    j = start; a[++j] = "pre" + round; out.push(j);
    j = start; a[j--] = "postdec" + round; out.push(j);
    j = start; a[--j] = "predec" + round; out.push(j);
  }
  return out.join(" ");
}
var starts = [2147483647, 2147483646, -2147483648, -2147483647, 65535, 65534, 65536, 0, -1, 1];
for (var s = 0; s < starts.length; s++) {
  var a = [];
  a[0] = "e0";
  a[1] = "e1";
  a[65534] = "e65534";
  a[65535] = "e65535";
  a[2147483646] = "e2147483646";
  var before = a.length;
  print(starts[s] + ":", steps(a, starts[s]), "| length", before, "->", a.length,
        "|", show(a[2147483647]), show(a[-2147483648]), show(a[65536]), show(a[-1]));
}

// Six arrays whose elements were made together, then sums and stores along each in order with
// stepped indexes (as a relaxation loop does), some elements deleted or never made.
var n = 700, arrays = [[], [], [], [], [], []];
for (var i = 0; i < n; i++)
  for (var k = 0; k < arrays.length; k++) arrays[k][i] = (i * (k + 1)) % 97;
delete arrays[0][300];
delete arrays[1][301];
arrays[2].length = n - 5;
function relax(x, x0, rounds) {
  for (var r = 0; r < rounds; r++) {
    var last = x[0], i = 0, j = 0;
    while (i < n - 2) {
      last = x[i] = (x0[i] + (last + x[++i] + x0[++j])) / 4;
    }
  }
  var sum = 0, holes = 0;
  for (var i = 0; i < n; i++) {
    var v = x[i];
    if (v === undefined || v !== v) holes++;
    else sum += v;
  }
  return sum.toFixed(6) + " holes " + holes;
}
for (var k = 0; k < arrays.length; k++)
  print("relax " + k + ":", relax(arrays[k], arrays[(k + 1) % arrays.length], 3));

// Stores in place over strings (each let go) and of objects (each kept by the array), in loops with
// a stepped index.
var texts = [];
for (var i = 0; i < 40; i++) texts[i] = "t" + i;
var objects = [];
for (var round = 0; round < 5; round++) {
  var j = 0;
  for (var i = 0; i < 40; i++) texts[j++] = round % 2 ? "r" + round + "." + i : round * 100 + i;
  j = -1;
  for (var i = 0; i < 40; i++) objects[++j] = {n: round * 40 + i};
}
var joined = [];
for (var i = 0; i < 40; i += 7) joined.push(show(texts[i]), show(objects[i]));
print("replaced:", joined.join(" "), texts.length, objects.length);
