'\uFEFF'.charCodeAt(0);
String.fromCharCode(0xFEFF, 65).length + ',' + String.fromCharCode(0xFEFF).charCodeAt(0);
[escape('a\uFEFFb'), unescape('%uFEFF').charCodeAt(0), encodeURI('\uFEFF'), decodeURI('%EF%BB%BF').charCodeAt(0)];
'a\uFEFFb'.split('').length + ',' + 'a\uFEFFb'.indexOf('b');
2; for (var i = 0; i < 2; i++) 5;;
/\2(a)(b)/.exec('\x02ab') !== null;
3; /* open;
Number('\uFEFF1');
