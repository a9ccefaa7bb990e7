// node: skip (an engine limit)
var o = {};
o.__defineSetter__("s", function (v) { this.s = v; });
o.s = 1;
