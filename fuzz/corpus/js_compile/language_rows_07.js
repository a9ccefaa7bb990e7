Array.prototype.join.call({0: 'a', 1: 'b', 2: 'c', length: new Number(2)});
Array.prototype.join.call({0: 'a', 1: 'b', length: new String('1')});
var a = [1, 2, 3]; a.length = true; a.length;
var a = [1, 2, 3]; a.length = new Number(2); a.join();
var a = [1, 2, 3]; a.length = new String('1'); a.join();
var a = []; a.length = new Number(1.5);
var a = []; a.length = -1;
var o = {toLocaleString: function () { return 'L' + this.n }, n: 1}; [o, 5, null, {toLocaleString: function () { return {toString: function () { return 'T' }} }}].toLocaleString();
