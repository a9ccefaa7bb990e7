// node: skip (an engine limit: 1,000,000 backward jumps per call)
for (var i = 0; i < 1000001; i++) {}
print("not reached", i);
