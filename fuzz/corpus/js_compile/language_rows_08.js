decodeURIComponent('%F4%90%80%80');
decodeURI('%E2%82%AC%3B');
var o = {}; Array.prototype.push.call(o, 1); o.propertyIsEnumerable('length') + ',' + (delete o.length);
Array.prototype.join.call({0: 'a', 1: 'b', 2: 'c', length: new Number(2)});
Array.prototype.join.call({0: 'a', 1: 'b', length: new String('1')});
var a = [1, 2, 3]; a.length = true; a.length;
var a = [1, 2, 3]; a.length = new Number(2); a.join();
var a = [1, 2, 3]; a.length = new String('1'); a.join();
