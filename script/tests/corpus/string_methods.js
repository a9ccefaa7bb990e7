// String.prototype's character, search, slicing, case and HTML methods and String.fromCharCode.
function list(a) {
  if (a === null) return "null";
  var out = [];
  for (var i = 0; i < a.length; i++) out[i] = typeof a[i] == "string" ? '"' + a[i] + '"' : String(a[i]);
  var text = "";
  for (var j = 0; j < out.length; j++) text += (j ? "," : "") + out[j];
  return "[" + text + "]";
}
print("charAt:", "abc".charAt(0), "abc".charAt(2), "[" + "abc".charAt(3) + "]", "[" + "abc".charAt(-1) + "]",
      "abc".charAt(1.9), "abc".charAt(NaN));
print("charCodeAt:", "abc".charCodeAt(0), "abc".charCodeAt(3), "abc".charCodeAt(-1), "A".charCodeAt());
print("concat:", "a".concat(), "a".concat("b", 1, null, undefined), String.prototype.concat.call({toString: function () { return "o"; }}, 6));
print("indexOf:", "abcabc".indexOf("c"), "abcabc".indexOf("c", 3), "abcabc".indexOf("c", -5),
      "abc".indexOf(""), "abc".indexOf("", 2), "abc".indexOf("", 10), "abc".indexOf("x"), "a.b".indexOf("."));
print("lastIndexOf:", "abcabc".lastIndexOf("c"), "abcabc".lastIndexOf("c", 4), "abcabc".lastIndexOf("c", NaN),
      "abcabc".lastIndexOf("a", 0), "abcabc".lastIndexOf("a", -3), "abc".lastIndexOf(""), "abc".lastIndexOf("", 1),
      "aaa".lastIndexOf("aa"));
print("localeCompare:", "a".localeCompare("b") < 0, "b".localeCompare("a") > 0, "a".localeCompare("a"));
print("slice:", "abcdef".slice(1, 3), "abcdef".slice(-2), "abcdef".slice(2, -1), "[" + "abcdef".slice(4, 2) + "]",
      "abcdef".slice(-100, 2), "abcdef".slice(3, undefined));
print("substring:", "abcdef".substring(4, 1), "abcdef".substring(-3, 2), "abcdef".substring(2, NaN),
      "abcdef".substring(3), "abcdef".substring(1, 100));
print("substr:", "abcdef".substr(-3), "abcdef".substr(-3, 2), "abcdef".substr(1, 2), "[" + "abcdef".substr(2, -1) + "]",
      "abc".substr(-5, 2), "abcdef".substr(4, Infinity));
print("case:", "Hello World".toLowerCase(), "Hello World".toUpperCase(), "mIxEd".toLocaleUpperCase(),
      "mIxEd".toLocaleLowerCase());
print("generic receiver:", String.prototype.charAt.call(new String("12345"), 2), String.prototype.slice.call("true", 1),
      String.prototype.indexOf.call({toString: function () { return "xyz"; }}, "z"));
print("html:", "x".anchor("y"), "x".anchor(), "x".link("u"), "x".fontcolor("red"), "x".fontsize(7));
print("html:", "x".big(), "x".blink(), "x".bold(), "x".fixed(), "x".italics(), "x".small(), "x".strike(),
      "x".sub(), "x".sup());
print("fromCharCode:", String.fromCharCode(), String.fromCharCode(72, 105), String.fromCharCode(65.7, 65536 + 66),
      String.fromCharCode("67").length);
print("lengths:", "".length, "abc".length, String.prototype.length, "abc".charAt.length, "abc".slice.length,
      String.fromCharCode.length);
var s = new String("abc");
print("object:", s.length, s[1], s["-1"], s["01"], typeof s.valueOf(), s.toString());
try { String.prototype.toString.call({}); } catch (e) { print(e.name); }
try { String.prototype.valueOf.call(5); } catch (e) { print(e.name); }
var calls = [];
var tricky = {valueOf: function () { calls[calls.length] = "valueOf"; return 1; }};
print("position through valueOf:", "abc".charAt(tricky), "abc".substring(tricky, {valueOf: function () { return 3; }}),
      calls.length);
print("non-ASCII:", "日本語テキスト".length, "日本語テキスト".charAt(2), "日本語テキスト".indexOf("テ"),
      "日本語テキスト".charCodeAt(0), "ÄÖÜ straße".toLowerCase(), "äöü".toUpperCase(), "日本語".slice(1),
      "a日b日c".lastIndexOf("日"), list("日本".split("")));
