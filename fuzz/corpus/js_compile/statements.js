var s = "a\x41\u0042", n = 0x1F + 010;
if (s) { f(n) } // c
<!-- h
x = a / b / /re[/]/gi;
