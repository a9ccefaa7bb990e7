// The RegExp constructor, its objects' properties, toString, compile, exec and test, and the
// regular expressions that real scripts write.
function list(a) {
  if (a === null) return "null";
  var text = "";
  for (var i = 0; i < a.length; i++) text += (i ? "," : "") + (typeof a[i] == "string" ? '"' + a[i] + '"' : String(a[i]));
  return "[" + text + "]";
}
var r = new RegExp("a+b", "gim");
print("properties:", r.source, r.global, r.ignoreCase, r.multiline, r.lastIndex, r.global == true);
print("toString:", r, String(/x/), new RegExp("q", "mi"), new RegExp(), RegExp("", "g"), /\//);
var flags = ["g", "i", "m", "gi", "mig", "", "gg", "x", "gimg", "G"];
var outcome = [];
for (var i = 0; i < flags.length; i++) {
  try { outcome[i] = flags[i] + ":" + new RegExp("a", flags[i]); } catch (e) { outcome[i] = flags[i] + ":" + e.name; }
}
print("flags:", list(outcome));
try { new RegExp("(a"); } catch (e) { print("bad pattern:", e.name); }
function attempt(f) {
  try { return "gives " + f(); } catch (e) { return e.name; }
}
print("a RegExp with flags:", attempt(function () { return new RegExp(/a/, "g"); }),
      attempt(function () { return RegExp(/a/, "i"); }));
var same = /s/g;
print("called with a RegExp:", RegExp(same) === same, new RegExp(same) === same, new RegExp(same).global,
      new RegExp(same).source, RegExp(same, undefined) === same);
try { RegExp.prototype.exec.call({}, "a"); } catch (e) { print("exec on an object:", e.name); }
try { RegExp.prototype.test.call("abc", "a"); } catch (e) { print("test on a string:", e.name); }
print("toString of the prototype:", attempt(function () { return RegExp.prototype.toString.call(RegExp.prototype); }));
print("prototype:", typeof RegExp.prototype, RegExp.prototype.constructor === RegExp, r instanceof RegExp,
      /x/ instanceof RegExp, RegExp.length, RegExp.prototype.exec.length);
var m = /(\d+)-(\d+)?/.exec("tel 12- ok");
print("exec:", list(m), m.index, m.input, m.length, /q/.exec("abc"), list(/b/.exec()), list(/undefined/.exec()));
var c = /a/;
print("compile:", c.compile("b+", "g") === c, c, c.global, c.lastIndex, c.test("abb"), c.lastIndex);
c.compile();
print("compile without arguments:", c, c.source === "", c.global);
c.compile(/x/i);
print("compile with a RegExp:", c, c.ignoreCase);
r.lastIndex = 3;
r.source = "changed";
print("read-only source:", r.source, "lastIndex written:", r.lastIndex);
var words = /\b(\w)(\w*)\b/g, text = "the quick fox", found = [], w;
while ((w = words.exec(text)) != null) found[found.length] = w[1].toUpperCase() + w[2] + "@" + w.index + "/" + words.lastIndex;
print("exec loop:", list(found));
print("classes:", /[^]/.test("\n"), /[]/.test("a"), /a[]/.test("a"), /[^]+/.exec("x\ny")[0].length,
      list("/* one */ code /* two */".match(/\/\*[^]*?\*\//g)), /[]a]/.test("a]"));
print("escapes:", /\d\s\w/.test("1 a"), /\D\S\W/.test("a!!"), /[\d-z]/.test("-"), /\x41\u0042/.test("AB"), /\cJ/.test("\n"),
      /a{2,3}/.exec("aaaa")[0], /a{2,}?/.exec("aaaa")[0], /(?=a)a/.test("a"), /(?!a)./.exec("ab")[0], /(a)\1/.test("aa"));
print("case:", /ABC/i.test("abc"), /[a-z]+/i.exec("XyZ1")[0], /é/i.test("É"), /[à-ÿ]+/i.exec("ÀÉÎ")[0], /straße/i.test("STRASSE"),
      /ж/i.test("Ж"), /[α-ω]/i.test("Σ"));
print("multiline:", /^b/m.test("a\nb"), /^b/.test("a\nb"), /a$/m.test("a\nb"), /a$/.test("a\nb"));
print("repeats:", /^(?:ab)*$/.test("ababab"), /^(a|b)*c$/.exec("abac")[1], /(a*)*b/.test("aaab"), /^\d{3}$/.test("123"),
      /^(?:\d{2}){2}$/.test("1234"), /x{0}y/.test("y"), list(/(\d)+/.exec("123")), /^.{3}$/.test("日本語"));
