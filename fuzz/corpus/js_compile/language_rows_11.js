var r = /a/, n = 0; r.lastIndex = {valueOf: function () { n++; return 3 }}; [r.exec('aaaa').index, n, typeof r.lastIndex];
var r = /a/g; r.lastIndex = {valueOf: function () { throw new URIError('l') }}; r.test('a');
var r = /b/g; r.lastIndex = new Number(1); [r.test('ab'), r.lastIndex];
[[1, 'a', true, null, undefined, 2.5].toLocaleString(), ({toString: function () { return 'T' }}).toLocaleString()];
Number.prototype.toLocaleString = function () { return '#' + this }; String.prototype.toLocaleString = function () { return 's' + this }; [1, 'a', [2.5, 'b']].toLocaleString();
Number.prototype.toLocaleString = function () { throw new RangeError('n') }; [1].toLocaleString();
Boolean.prototype.toLocaleString = 5; [true].toLocaleString();
({toString: 3}).toLocaleString();
