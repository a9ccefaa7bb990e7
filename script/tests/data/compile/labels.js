a: b: while (x) { continue a; continue b; break a; }
outer: for (;;) { inner: for (;;) { continue outer; break inner; } }
for (k in o) { switch (k) { case 1: break; } break; }
w: while (x) { for (k in o) { break w; } }
f: for (k in o) { continue f; }
for (k in o) { with (k) { try { continue; } finally { break; } } }
blk: { break blk; }
do continue; while (false);
