// jsrun: --loop-limit 2000000
// node: skip (the same loop finishes with the limit raised)
for (var i = 0; i < 1000001; i++) {}
print("finished", i);
