// eval runs in its caller's frame.
print(eval(5), eval(), eval("1 + 2"), eval("var unused;"));
var x = "global";
function local() {
  var x = "local";
  return eval("x");
}
print("eval sees the caller's variables:", local());

function declares() {
  eval("var made = 'in the function'");
  var result = made;
  var deleted = delete made;
  return result + ", deleted: " + deleted + ", still there: " + typeof made;
}
print(declares());
print("not in the global object:", typeof made);

eval("function fromEval() { return 'declared by eval'; }");
print(fromEval());
try {
  eval("var = 1");
} catch (e) {
  print("syntax error in eval:", e.name);
}
var obj = {m: function () { return eval("this === obj"); }};
print("eval keeps this:", obj.m());
