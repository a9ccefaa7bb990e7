// node: skip (an engine limit)
function F() { return new F(); }
new F();
