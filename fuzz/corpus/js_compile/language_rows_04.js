a: {}/z/.source;
switch (1) { case 1: {}/w/.source };
typeof /(a)|b/.exec('b')[1];
typeof 'b'.match(/(a)|b/)[1];
'b'.replace(/(a)|b/, function (m, g) { return typeof g });
var p = 'ab'.split(/(x)?b/); p.length + typeof p[1];
/(z)?(a)/.exec('a').length;
/x{2}?/.exec('xxx')[0];
