(255).toString(37);
(1).toFixed(21);
(1).toPrecision(22);
'\u0041\x41';
try { throw 1 } catch (e) { e };
var a = 1 a + 1;
1 // note + 2;
(function () { return  1 })();
