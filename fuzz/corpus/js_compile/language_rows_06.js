var p = 'ab'.split(/(x)?b/); p.length + typeof p[1];
/(z)?(a)/.exec('a').length;
/x{2}?/.exec('xxx')[0];
var r = /a/g; r.lastIndex = '1'; r.exec('aa').index;
var r = /a/g; r.lastIndex = 1.7; r.exec('aa').index;
var r = /a/g; r.lastIndex = -1; r.exec('aa') + ',' + r.lastIndex;
['abc'.replace(/(b)/, '[$10]'), 'abc'.replace(/(b)/, '[$01]'), 'abc'.replace(/(b)/, '[$2]'), 'abc'.replace(/(b)/, '[$00]')];
'abcdefghijkl'.replace(/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)/, '$11$10$1');
