// A closure's reads of its maker's variables, repeated in loops so that a read finds the name where
// it found it before, against everything that changes where the name lives or what it holds: an eval
// declaring the name in the closure or the maker, deletion, with and catch scopes, many names, tables
// that grow, makers that returned, other instances of the same code and recursion.
function log(label, value) { print(label + ":", value); }

function field(width, height) {
  var rowSize = width + 2, total = 0;
  function sum(times) {
    var s = 0;
    for (var t = 0; t < times; t++)
      for (var i = 1; i <= width; i++) s += i * rowSize + height;
    return s;
  }
  function grow() { width++; height = "h" + width; rowSize = rowSize * 2; }
  function evalOwn(code) {
    var before = rowSize;
    eval(code);
    var after = [];
    for (var k = 0; k < 3; k++) after.push(rowSize);
    return before + " -> " + after.join(",");
  }
  function withRead(o) { var out = [rowSize]; with (o) { out.push(rowSize); out.push(rowSize); } out.push(rowSize); return out.join(","); }
  function catchRead() {
    var out = [rowSize];
    try { throw "caught"; } catch (rowSize) { out.push(rowSize, (function () { return rowSize; })()); }
    out.push(rowSize);
    return out.join(",");
  }
  function recurse(n) { return n <= 0 ? rowSize : rowSize + recurse(n - 1); }
  return {sum: sum, grow: grow, evalOwn: evalOwn, withRead: withRead, catchRead: catchRead, recurse: recurse};
}

var a = field(3, 1), b = field(5, 2);
log("sums of two fields, alternating", [a.sum(2), b.sum(2), a.sum(1), b.sum(1)].join(" "));
a.grow();
log("after the maker's variables changed", [a.sum(1), b.sum(1)].join(" "));
log("a string where a number was", field(2, 0).sum(1) + " " + (function () { var f = field(2, 0); f.grow(); return f.sum(1); })());
log("an eval declaring the name in the closure", a.evalOwn("var rowSize = 'own'"));
log("the maker's variable stays", a.evalOwn(""));
// Names the maker's own eval declares and declares again while its closure reads them.
function live() {
  var width = 2, out = [];
  function read() {
    var r = [];
    for (var k = 0; k < 3; k++) r.push(typeof late === "undefined" ? "none" : typeof late === "function" ? "a function" : late, width);
    return r.join(",");
  }
  out.push(read());
  eval("var late = 'declared in the maker'");
  out.push(read());
  eval("var late = 'declared again'");
  out.push(read());
  var grown = [];
  for (var n = 0; n < 60; n++) grown.push("var v" + n + " = " + n);
  eval(grown.join("; "));
  width = "wide";
  out.push(read());
  late = function () { return 1; };
  out.push(read());
  return out.join(" / ");
}
log("the maker's eval", live());
log("a with scope over the name", a.withRead({rowSize: "from with"}) + " / " + a.withRead({other: 1}));
function WithProto() {}
WithProto.prototype = {rowSize: "from the prototype"};
log("a with object's prototype", a.withRead(new WithProto()));
log("a catch scope of the name", a.catchRead());
log("recursion", a.recurse(4) + " " + b.recurse(2));

// Many names of the maker read in turn, more than a few notes can hold.
function many() {
  var n0 = 0, n1 = 1, n2 = 2, n3 = 3, n4 = 4, n5 = 5, n6 = 6, n7 = 7, n8 = 8, n9 = 9, n10 = 10, n11 = 11,
      n12 = 12, n13 = 13, n14 = 14, n15 = 15, n16 = 16, n17 = 17, n18 = 18, n19 = 19;
  return function (times) {
    var s = 0;
    for (var t = 0; t < times; t++)
      s += n0 + n1 + n2 + n3 + n4 + n5 + n6 + n7 + n8 + n9 + n10 + n11 + n12 + n13 + n14 + n15 + n16 + n17 + n18 + n19;
    n7 = "seven";
    return s + " " + (n6 + n7 + n8);
  };
}
var m = many();
log("many names", m(3) + " | " + m(1));

// Three levels: the middle call's variables and the outermost's, with the same names at two depths.
function outer() {
  var x = "outer x", y = "outer y";
  function middle(flag) {
    var x = "middle x";
    function inner() { var r = []; for (var k = 0; k < 2; k++) r.push(x, y); return r.join(","); }
    if (flag) eval("var y = 'middle y by eval'");
    return inner;
  }
  return [middle(false)(), middle(true)()].join(" | ");
}
log("three levels", outer());

// The same closure code read under makers that returned, interleaved with calls of others.
var makers = [];
for (var k = 0; k < 4; k++) makers.push(field(k + 1, k));
var results = [];
for (var round = 0; round < 2; round++)
  for (var k = 0; k < makers.length; k++) results.push(makers[(k + round) % makers.length].sum(1));
log("closures of makers that returned", results.join(" "));

// A parameter of the maker and its arguments object.
function params(p) {
  function read() { var r = []; for (var k = 0; k < 2; k++) r.push(p); return r.join(","); }
  var first = read();
  arguments[0] = "set through arguments";
  return first + " / " + read();
}
log("a parameter changed through arguments", params("given"));

// A long loop (its code runs over several pages) of element reads and places of local arrays by
// local indexes, plain and stepped: the same block eight times, each after fillers one longer than
// the last, so that the fused reads fall at many places around the pages' ends.
var longLoop = (function () {
  var block = "s += x[i]; s += y[k++]; x[i] = x[i] + 1; s -= y[m++] - x[i]; y[i] += 1; s += x[--m + 1];" +
              " s = s % 100003;";
  var body = "var x = [], y = [], s = 0, i, k = 0, m = 0;" +
             "for (i = 0; i < 3 * n + 8; i++) { x[i] = i; y[i] = 2 * i; }" +
             "for (i = 0; i < n; i++) {";
  for (var b = 0; b < 8; b++) {
    for (var f = 0; f < b; f++) body += " s = s + 0;";
    body += block;
  }
  body += " k -= 8; } return [s, k, m, x[0], x[n - 1], y[1], y[n]].join(',');";
  return new Function("n", body);
})();
log("a long loop of element reads", longLoop(5) + " / " + longLoop(40));

// A closure with more variables of its own than its table has name bits, so that the maker's name's
// bit is most likely set in the closure's table while the table lacks the name: the reads still find
// the maker's variable, before and after the maker changes it.
function crowded() {
  var width = 3, out = [];
  function read() {
    var v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17, v18, v19, v20,
        v21, v22, v23, v24, v25, v26, v27, v28, v29, v30, v31, v32, v33, v34, v35, v36, v37, v38, v39,
        v40, v41, v42, v43, v44, v45, v46, v47, v48, v49, v50, v51, v52, v53, v54, v55, v56, v57, v58,
        v59, v60, v61, v62, v63, v64, v65, v66, v67, v68, v69, v70, v71, v72, v73, v74, v75, v76, v77,
        v78, v79, v80, v81, v82, v83, v84, v85, v86, v87, v88, v89, v90, v91, v92, v93, v94, v95, v96,
        v97, v98, v99, v100, v101, v102, v103, v104, v105, v106, v107, v108, v109, v110, v111, v112,
        v113, v114, v115, v116, v117, v118, v119, v120, v121, v122, v123, v124, v125, v126, v127, v128,
        v129, v130, v131, v132, v133, v134, v135, v136, v137, v138, v139, v140, v141, v142, v143, v144,
        v145, v146, v147, v148, v149, v150, v151, v152, v153, v154, v155, v156, v157, v158, v159, v160,
        v161, v162, v163, v164, v165, v166, v167, v168, v169, v170, v171, v172, v173, v174, v175, v176,
        v177, v178, v179, v180, v181, v182, v183, v184, v185, v186, v187, v188, v189, v190, v191, v192,
        v193, v194, v195, v196, v197, v198, v199;
    v199 = 1;
    var s = 0;
    for (var t = 0; t < 3; t++) for (var i = 1; i <= width; i++) s += i * v199;
    return s;
  }
  out.push(read());
  width = 5;
  out.push(read());
  width = "x";
  out.push(read());
  return out.join(" ");
}
log("a closure with many variables of its own", crowded());
