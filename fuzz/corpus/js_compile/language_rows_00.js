typeof String.prototype.charAt.prototype;
'prototype' in Math.max;
new String.prototype.charAt();
new Math.floor(1);
var f = Array.prototype.push; f.prototype = {}; new f();
typeof new String('a') + typeof new Array(2) + (new Function('return 1'))();
Function.prototype.call.length + ',' + Function.prototype.apply.length;
1.3 % 1.1;
