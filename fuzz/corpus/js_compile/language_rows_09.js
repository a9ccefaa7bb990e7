var a = []; a.length = new Number(1.5);
var a = []; a.length = -1;
var o = {toLocaleString: function () { return 'L' + this.n }, n: 1}; [o, 5, null, {toLocaleString: function () { return {toString: function () { return 'T' }} }}].toLocaleString();
[{toLocaleString: 1}].toLocaleString();
var a = [1]; a[1] = a; a.toLocaleString();
var n = 0, a = [1, 2, 3, 4]; a.length = {valueOf: function () { n++; return 2 }}; a.join() + (n > 0);
var a = [1, 2, 3]; a.length = {valueOf: null, toString: function () { return '1' }}; a.join();
var a = [1]; a.length = {valueOf: function () { return 1.5 }};
