// node: skip (an engine limit)
var o = {};
o.__defineGetter__("g", function () { return this.g; });
o.g;
