// node: skip (an engine limit)
function f() { return f.apply(null, []); }
f();
