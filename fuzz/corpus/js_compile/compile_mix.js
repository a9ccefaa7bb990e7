function walk(tree, visit) {
  var stack = [tree], n = 0;
  outer: while (stack.length) {
    var node = stack.pop();
    switch (typeof node) {
      case "object":
        for (var key in node) { if (key == "skip") continue outer; stack.push(node[key]); }
        break;
      default:
        try { visit(node, n++); } catch (e) { throw e; } finally { n = n | 0; }
    }
  }
  return {count: n, get twice() { return n * 2 }, last: stack[0] ? 1 : 0};
}
do walk([1, , {a: /x+/g}], function (v) { return !v && -v || ~v; }); while (0)
with (Math) x = (a, b) ? c = 1 : d += 2 << 3 >>> 1;
