// node: skip (an engine limit)
function f() { return f.call(); }
f();
