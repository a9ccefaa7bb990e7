// try/finally, with and labelled jumps: which completion wins.
function returnInFinally() {
  try {
    return "try";
  } finally {
    return "finally";
  }
}
print("return in finally:", returnInFinally());

function droppedByFinally() {
  try {
    throw new Error("lost");
  } finally {
    return "finally returned";
  }
}
print("exception dropped:", droppedByFinally());

function breakOutOfWith() {
  var o = {v: "with object"}, seen = "";
  outer:
  for (var i = 0; i < 3; i++) {
    try {
      with (o) {
        seen += (seen ? ", " : "") + v + " " + i;
        if (i == 1) break outer;
      }
    } finally {
      seen += (seen ? ", " : "") + "finally " + i;
    }
  }
  var v = "function variable";
  seen += (seen ? ", " : "") + v;
  return seen;
}
print("break out of with:", breakOutOfWith());

function continueThroughFinally() {
  var out = "";
  for (var i = 0; i < 3; i++) {
    try {
      if (i == 1) continue;
      out += "a" + i;
    } finally {
      out += "f" + i;
    }
  }
  return out;
}
print("continue through finally:", continueThroughFinally());

function nestedCatch() {
  var log = "";
  try {
    try {
      throw "inner";
    } catch (e) {
      log += (log ? "; " : "") + "caught " + e;
      throw "rethrown";
    } finally {
      log += (log ? "; " : "") + "inner finally";
    }
  } catch (e2) {
    log += (log ? "; " : "") + "outer caught " + e2;
  }
  return log;
}
print(nestedCatch());

var n = 0;
do {
  n++;
  continue;
} while (false);
print("do-while with continue runs once:", n);

var count = 0;
a: b: while (count < 5) {
  count++;
  if (count < 3) continue a;
  break b;
}
print("two labels:", count);

switch (3) {
  case 1: print("one");
  case 3: print("three");
  case 4: print("four, fall through"); break;
  default: print("default");
}
