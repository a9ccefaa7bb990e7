// Method calls on strings that differ only after a NUL each get a wrapper of their own text.
var bad = 0;
var shorts = [], longs = [];
for (var i = 0; i < 300; i++) { shorts.push("k" + i); longs.push("k" + i + "\0tail"); }
for (var i = 0; i < 300; i++) {
  for (var j = 0; j < 300; j++) {
    var s = shorts[i]; s.toString();
    var t = longs[j]; if (t.toString().length != longs[j].length) bad++;
  }
}
print(bad);
