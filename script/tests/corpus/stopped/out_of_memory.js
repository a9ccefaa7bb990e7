// jsrun: --heap 4
// node: skip (an engine limit: the heap's size)
var s = "x";
print("doubling");
for (var i = 0; i < 40; i++) s = s + s;
print("not reached", s.length);
