// node: skip (an engine limit)
var o = {valueOf: function () { return o * 1; }};
o * 1;
