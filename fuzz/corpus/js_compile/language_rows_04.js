[Number('\u20285\u2029'), parseInt('\u2029 7'), parseFloat('\u20289.5'), Number('\u2028')];
var a = 3; a;
(function () { 1; return; })();
(function (x) { if (x) return; return 2 })(true);
var x = {valueOf: function () { return 6 }}/2; x;
var x = 1 ? {valueOf: function () { return 8 }}/2 : 0; x;
var o = {a: {valueOf: function () { return 9 }}/3}; o.a;
var f = function () {} / 2; f;
