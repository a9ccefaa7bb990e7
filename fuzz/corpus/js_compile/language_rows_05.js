{}/foo/.source;
if (true) {}/x/g.global;
function g() {}/y/.source;
a: {}/z/.source;
switch (1) { case 1: {}/w/.source };
typeof /(a)|b/.exec('b')[1];
typeof 'b'.match(/(a)|b/)[1];
'b'.replace(/(a)|b/, function (m, g) { return typeof g });
