// Element reads of compact arrays filled by push, whose indexes have never been names (no atom of
// them exists until a store or a name's use makes one), through each fused form: a local index, a
// local's fused increment (prefix and postfix), the sum of two locals, a short index expression with
// an outer variable, and a read that + follows. They must read what the general path reads, and the
// index locals must step once; stores into the same indexes, and reads after them, follow.
var rowSize = 3;
function fill(n, f) {
  var a = [];
  for (var i = 0; i < n; i++) a.push(f(i));
  return a;
}

function reads(a, n) {
  var plain = 0, post = 0, pre = 0, sum = 0, computed = 0, added = "", j = 0, k = 0, one = 1;
  for (var i = 0; i + 1 < n; i++) {
    plain = plain + a[i];
    post += a[j++];
    pre = pre + a[++k - 1];
    sum = sum + a[i + one];
    if (1 + i * rowSize < n) computed = computed - a[1 + i * rowSize];
    added = added + a[i];
  }
  return [plain, post, pre, sum, computed, added.length, j, k].join(" ");
}

var doubles = fill(3000, function (i) { return i * 0.25 - 7; });
var ints = fill(3000, function (i) { return (i * 7919) % 1000 - 500; });
var mixed = fill(12, function (i) { return [i, "s" + i, null, true, undefined, -0, 1.5][i % 7]; });
print(reads(doubles, 3000));
print(reads(ints, 3000));
print(reads(mixed, 12));

// Stores make the indexes' names; the reads after them see the stored values.
for (var i = 0; i < 3000; i += 7) ints[i] = i;
print(reads(ints, 3000));
var last = fill(5, function (i) { return i; });
last[4] = "end";
print(reads(last, 5));
