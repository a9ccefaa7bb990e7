// split, match, search and replace: texts and patterns, the "$" expansion, replacement functions,
// limits, empty matches, lastIndex and RegExp.$1 to $9 afterwards.
function list(a) {
  if (a === null) return "null";
  var text = "";
  for (var i = 0; i < a.length; i++) text += (i ? "," : "") + (typeof a[i] == "string" ? '"' + a[i] + '"' : String(a[i]));
  return "[" + text + "]";
}
print("split text:", list("a,b,,c".split(",")), list("a,b,".split(",")), list("abc".split("")), list("".split("")),
      list("".split(",")), list("a--b".split("--")), list("abc".split("abc")));
print("split limits:", list("a,b,c".split(",", 2)), list("a,b,c".split(",", 0)), list("a,b".split(undefined, 0)),
      list("a,b".split()), list("abc".split("", 2)));
print("split limit -1:", list("a,b".split(",", -1)));
print("split pattern:", list("a1b22c".split(/\d+/)), list("a1b2c".split(/(\d)/)), list("abc".split(/(?:)/)),
      list("".split(/x/)), list("".split(/(?:)/)), list("a1b2c3".split(/(\d)/, 4)), list("ab".split(/a*?/)),
      list("A<B>bold</B>and<CODE>coded</CODE>".split(/<(\/)?([^<>]+)>/)));
print("match:", list("hello".match(/l/g)), list("hello".match(/(l)(l)(o)?/)), "hello".match(/(l)(l)/).index,
      "hello".match(/(l)(l)/).input, list("hello".match(/x/g)), list("hello".match(/x/)), list("abc".match(/(?:)/g)),
      list("a.b".match(".")), list("AbA".match("a", "gi")));
print("search:", "hello".search(/l+/), "hello".search("x"), "hello".search(), "a.b".search("\\."), "abc".search(/C/i));
print("replace text:", "a.b.c".replace(".", "-"), "aaa".replace("a", "b"), "x*y".replace("*", "$&$&"),
      "abc".replace("", "-"), "abc".replace("z", "-"), "abc".replace("b"), "abc".replace(/b/));
var dollars = [["$$", "[$]"], ["$&", "[b]"], ["$`", "[a]"], ["$'", "[cd]"], ["$1", "[b]"], ["$2", "[]"],
               ["$0", "[$0]"], ["$00", "[$00]"], ["$", "[$]"], ["$x", "[$x]"], ["$$1", "[$1]"]];
var out = [];
for (var i = 0; i < dollars.length; i++) out[i] = dollars[i][0] + " -> " + "abcd".replace(/(b)(x)?/, "[" + dollars[i][0] + "]");
print("expansion:", list(out));
print("expansion $10 with one group:", "abcd".replace(/(b)/, "[$10]"), "$01:", "abcd".replace(/(b)/, "[$01]"));
print("replace pattern:", "abab".replace(/a/g, "A"), "abab".replace(/a/, "A"), "aaa".replace(/a*/g, "X"),
      "abc".replace(/x*/g, "-"), "ABC".replace(/b/gi, "[$&]"), "a-b-c".replace(/(\w)-/g, "$1+"));
var seen = [];
print("replace function:", "abc".replace(/(b)/g, function (m, g, i, s) { seen[seen.length] = m + g + i + s; return "<" + m + ">"; }),
      list(seen), "abc".replace(/x*/g, function (m, i) { return "[" + i + "]"; }),
      "a.b.a".replace("a", function (m, i, s) { return "(" + m + i + s + ")"; }),
      "abc".replace(/b/, function () { return {toString: function () { return "obj"; }}; }),
      "1 2 3".replace(/\d/g, function (d) { return d * 2; }));
var counted = 0;
print("nested replace:", "ab".replace(/./g, function (c) { counted++; return c.replace(/./, function (d) { return d + d; }); }), counted);
var g = /o/g;
print("lastIndex:", g.test("foo"), g.lastIndex, g.test("foo"), g.lastIndex, g.test("foo"), g.lastIndex, g.test("foo"), g.lastIndex);
var h = /o/g;
h.lastIndex = 2;
print("lastIndex set:", h.exec("foo").index, h.lastIndex, "match resets:", ("foo".match(h)).length, h.lastIndex);
h.lastIndex = 7;
print("lastIndex beyond the end:", h.exec("foo"), h.lastIndex);
var n = /o/;
n.lastIndex = 2;
print("without g:", n.exec("foo").index, n.lastIndex, n.test("xo"), n.lastIndex);
var r = /o/g;
r.lastIndex = 1;
"foo".replace(r, "0");
print("replace resets lastIndex:", r.lastIndex);
/(a)(b)(c)(d)/.exec("abcd");
print("after four groups:", RegExp.$1, RegExp.$2, RegExp.$3, RegExp.$4);
/(x)(y)/.exec("xy");
print("after two groups:", RegExp.$1, RegExp.$2, "[" + RegExp.$3 + "]", "[" + RegExp.$4 + "]");
/z/.exec("q");
print("a failed match keeps them:", RegExp.$1, RegExp.$2);
"k1".replace(/(k)(\d)/, "");
print("after replace:", RegExp.$1, RegExp.$2);
print("non-ASCII:", list("日本語".split("")), "日本語テキスト".search(/テ/), "日本語".replace(/本/, "[$&]"),
      list("aéb".match(/./g)), "aéb".match(/b/).index, /é/.exec("xxé").index, list("é,ü".split(",")));
var u = /é/g;
u.exec("ééx");
print("non-ASCII lastIndex:", u.lastIndex);
var thrown = "";
try { "abcabc".replace(/b/g, function (m, i) { if (i > 2) throw new Error("stop at " + i); return "B"; }); } catch (e) { thrown = e.message; }
print("a replacement function that throws:", thrown);
var valueOfs = 0;
print("conversions in order:", "a-b".replace({toString: function () { valueOfs++; return "-"; }}, {toString: function () { valueOfs++; return "+"; }}),
      "x,y".split({toString: function () { return ","; }}, {valueOf: function () { return 1; }}).length, valueOfs);
