// node: skip (an engine limit)
var o = {toString: function () { return "" + o; }};
"" + o;
