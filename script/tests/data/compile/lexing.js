<!-- an old comment that hides a script from old browsers
a = b / c; d = /re/.source; e = x / /y/.lastIndex;
\u0069f (a) b();
n = 010 + 0x0F + 0.5e1;
/* a block
   comment */ t = 1;
s = 'a\
b';
