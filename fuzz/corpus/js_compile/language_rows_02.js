'\u0041\x41';
try { throw 1 } catch (e) { e };
var a = 1 a + 1;
1 // note + 2;
(function () { return  1 })();
[Number('\u20285\u2029'), parseInt('\u2029 7'), parseFloat('\u20289.5'), Number('\u2028')];
var a = 3; a;
(function () { 1; return; })();
