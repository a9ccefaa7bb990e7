// node: skip (an engine limit: the frame limit stops the script, uncatchable)
function f() { return f(); }
print("start");
f();
