// node: skip (an engine limit)
function f() { return eval("f()"); }
f();
