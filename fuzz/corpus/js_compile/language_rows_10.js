Array.prototype.join.call({0: 'a', 1: 'b', 2: 'c', length: {valueOf: function () { return 2 }}}, '-');
var o = {0: 'x', length: {valueOf: function () { return 1 }}}; [Array.prototype.push.call(o, 'y', 'z'), o[2], o.length];
Array.prototype.slice.call({0: 1, 1: 2, 2: 3, length: {valueOf: function () { return 3 }}}, {valueOf: function () { return 1 }});
[Array.prototype.pop.call({0: 1, 1: 2, length: {valueOf: function () { return 2 }}}), Array.prototype.splice.call({0: 1, 1: 2, 2: 3, length: {valueOf: function () { return 3 }}}, 1, 1)];
var log = []; Array.prototype.join.call({length: {valueOf: function () { log.push('length'); return 0 }}}, {toString: function () { log.push('separator'); return '' }}); log;
Array.prototype.reverse.call({length: {valueOf: function () { throw new EvalError('r') }}});
var r = /a/g; r.lastIndex = {valueOf: function () { return 2 }}; [r.exec('aaaa').index, r.lastIndex];
var r = /a/g; r.lastIndex = {valueOf: function () { return 9 }}; [r.exec('aaaa'), r.lastIndex];
