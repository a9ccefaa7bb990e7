{ a; { b; } }
;
x = 1;
var a = 1, b;
function decl(p, q) { return p; }
if (c) t();
if (c) t(); else e();
while (i < 3) i++;
do d(); while (w);
for (i = 0; i < 3; i++) f(i);
for (;;) break;
for (var j = 0, k; j; ) j--;
for (p in o) g(p);
for (var q in o) ;
for (o.x in o) ;
with (o) w();
switch (s) { case 1: one(); break; default: other(); case 2: two(); }
switch (s) { case 1: }
lbl: ok();
try { t(); } catch (e) { c(e); } finally { f(); }
try { t(); } catch (e) { c(e); }
try { t(); } finally { f(); }
throw err;
