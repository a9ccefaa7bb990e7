['xnullx'.replace(null, function (m, i) { return '<' + m + i + '>' }), 'xnullx'.replace('null', 'N')];
'aXbX'.replace('X', function (m, i, s) { return i + s.length });
encodeURIComponent('\ud800x');
encodeURI('a\udc00');
encodeURI('a\ud83d\ude00b');
var d = decodeURI('%F0%9F%98%80'); d.length + ',' + (d === '\ud83d\ude00');
decodeURI('%ED%A0%80');
decodeURIComponent('%C0%80');
