function plain(a, b) { var v = a; inner(); function inner() { return b; } return v; }
function withed(a) { var v; with (a) { v = x; } return v; }
function caught(a) { var v; try { v = a(); } catch (e) { v = e; } return v; }
var top = plain(1, 2);
