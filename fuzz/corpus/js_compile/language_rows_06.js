encodeURI('a\udc00');
encodeURI('a\ud83d\ude00b');
var d = decodeURI('%F0%9F%98%80'); d.length + ',' + (d === '\ud83d\ude00');
decodeURI('%ED%A0%80');
decodeURIComponent('%C0%80');
decodeURIComponent('%F4%90%80%80');
decodeURI('%E2%82%AC%3B');
var o = {}; Array.prototype.push.call(o, 1); o.propertyIsEnumerable('length') + ',' + (delete o.length);
