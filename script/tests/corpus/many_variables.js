// Names read, assigned and called from inner functions of a call with many variables (its table's
// bucket chains are long): in varied orders, after eval adds one and declares it again, across
// recursive calls whose tables are live at once, and across calls that reuse finished tables; then
// assignments to such names and to the global object's.
function many(seed) {
  var v0 = 1,
    v1 = 4,
    v2 = 7,
    v3 = 10,
    v4 = 13,
    v5 = 16,
    v6 = 19,
    v7 = 22,
    v8 = 25,
    v9 = 28,
    v10 = 31,
    v11 = 34,
    v12 = 37,
    v13 = 40,
    v14 = 43,
    v15 = 46,
    v16 = 49,
    v17 = 52,
    v18 = 55,
    v19 = 58,
    v20 = 61,
    v21 = 64,
    v22 = 67,
    v23 = 70,
    v24 = 73,
    v25 = 76,
    v26 = 79,
    v27 = 82,
    v28 = 85,
    v29 = 88,
    v30 = 91,
    v31 = 94,
    v32 = 97,
    v33 = 100,
    v34 = 103,
    v35 = 106,
    v36 = 109,
    v37 = 112,
    v38 = 115,
    v39 = 118,
    v40 = 121,
    v41 = 124,
    v42 = 127,
    v43 = 130,
    v44 = 133,
    v45 = 136,
    v46 = 139,
    v47 = 142,
    v48 = 145,
    v49 = 148,
    v50 = 151,
    v51 = 154,
    v52 = 157,
    v53 = 160,
    v54 = 163,
    v55 = 166,
    v56 = 169,
    v57 = 172,
    v58 = 175,
    v59 = 178;
  function helper(x) { return "helper " + x; }
  var notCallable = 5;
  function sumAll() {
    return v0 + v1 + v2 + v3 + v4 + v5 + v6 + v7 + v8 + v9 + v10 + v11 + v12 + v13 + v14 + v15 + v16 + v17 + v18 + v19 + v20 + v21 + v22 + v23 + v24 + v25 + v26 + v27 + v28 + v29 + v30 + v31 + v32 + v33 + v34 + v35 + v36 + v37 + v38 + v39 + v40 + v41 + v42 + v43 + v44 + v45 + v46 + v47 + v48 + v49 + v50 + v51 + v52 + v53 + v54 + v55 + v56 + v57 + v58 + v59;
  }
  function readBackwards() {
    var out = [];
    out.push(v59, v58, v57, v56, v55, v54, v53, v52, v51, v50, v49, v48, v47, v46, v45, v44, v43, v42, v41, v40, v39, v38, v37, v36, v35, v34, v33, v32, v31, v30, v29, v28, v27, v26, v25, v24, v23, v22, v21, v20, v19, v18, v17, v16, v15, v14, v13, v12, v11, v10, v9, v8, v7, v6, v5, v4, v3, v2, v1, v0);
    return out.join(",");
  }
  function writeSome(k) {
    v3 = k; v17 = k + 1; v41 = k + 2; v59 = "s" + k;
    v0 += 1; v33 *= 2;
    return [v3, v17, v41, v59, v0, v33].join(",");
  }
  var log = [];
  log.push(sumAll());
  log.push(readBackwards());
  log.push(writeSome(seed));
  log.push(sumAll());
  for (var i = 0; i < 3; i++) log.push(helper(i) + " " + v7);
  helper = function (x) { return "replaced " + x; };
  log.push((function () { return helper(seed); })());
  try { (function () { return notCallable(1); })(); } catch (e) { log.push(e.name); }
  function readExtra() { try { return extra; } catch (e) { return e.name; } }
  function callExtra() { try { return extra(2); } catch (e) { return e.name; } }
  log.push(readExtra());
  eval("var extra = function (y) { return 'extra ' + y + ' ' + v5; }");
  log.push(typeof readExtra(), callExtra());
  eval("var extra = 'again'");
  log.push(readExtra(), callExtra());
  return log.join(" | ");
}
print(many(1));
print(many(2));

function recursive(depth) {
  var a0 = 0, a1 = 1, a2 = 2, a3 = 3, a4 = 4, a5 = 5, a6 = 6, a7 = 7, a8 = 8, a9 = 9, a10 = 10, a11 = 11, a12 = 12, a13 = 13, a14 = 14, a15 = 15, a16 = 16, a17 = 17, a18 = 18, a19 = 19, a20 = 20, a21 = 21, a22 = 22, a23 = 23, a24 = 24, a25 = 25, a26 = 26, a27 = 27, a28 = 28, a29 = 29, a30 = 30, a31 = 31, a32 = 32, a33 = 33, a34 = 34, a35 = 35, a36 = 36, a37 = 37, a38 = 38, a39 = 39;
  a0 = depth;
  a39 = depth * 10;
  function read() { return a0 + ":" + a39 + ":" + a20; }
  if (depth === 0) return read();
  var below = recursive(depth - 1);
  return read() + " (" + below + ") " + read();
}
print(recursive(3));

function otherNames() {
  var b0 = 0, b1 = 2, b2 = 4, b3 = 6, b4 = 8, b5 = 10, b6 = 12, b7 = 14, b8 = 16, b9 = 18, b10 = 20, b11 = 22, b12 = 24, b13 = 26, b14 = 28, b15 = 30, b16 = 32, b17 = 34, b18 = 36, b19 = 38, b20 = 40, b21 = 42, b22 = 44, b23 = 46, b24 = 48, b25 = 50, b26 = 52, b27 = 54, b28 = 56, b29 = 58, b30 = 60;
  function r() { return b7 + b21 + b30; }
  return r();
}
for (var round = 0; round < 3; round++) print(otherNames(), many(round).length, recursive(1));

// Assignments to names of enclosing calls and of the global object: a setter of the global object,
// a name only the global object's prototype has, a with object in front, a name an eval declared in
// an enclosing call, a global deleted and assigned again, and a name no scope has.
var setterSeen = [];
this.__defineSetter__("watched", function (v) { setterSeen.push("set " + v); });
Object.prototype.onProto = "proto value";
function assignAll() {
  var local = 1;
  function inner(k) {
    watched = k;
    onProto = "own " + k;
    var w = {local: "with's"};
    with (w) { local = "through with " + k; fresh = k; }
    local = local + k;
    evalMade = "assigned " + k;
    return [local, w.local, evalMade, fresh].join(",");
  }
  eval("var evalMade = 'declared'");
  var first = inner(1);
  delete fresh;
  return first + " / " + inner(2) + " / " + evalMade;
}
print(assignAll(), setterSeen.join(","), onProto, Object.prototype.onProto, typeof evalMade, fresh);
delete onProto;
print(onProto);
delete Object.prototype.onProto;
