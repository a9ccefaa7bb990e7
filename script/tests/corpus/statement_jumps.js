// Jumps out of statements that leave values of every kind on the stack (switch discriminants that
// are made strings, numbers, booleans, objects, one inside another), so that the values a jump drops
// are let go in every order: strings below numbers, numbers below strings, runs of each.
function word(n) { return "w" + n + "-" + String.fromCharCode(97 + (n % 26)); }

var log = [];
for (var i = 0; i < 12; i++) {
  outer:
  switch (word(i)) {
    case word(1):
      switch (i * 2) {
        case 2:
          switch (word(i + 1)) {
            case word(2): log.push("deep " + i); break outer;
          }
      }
      break;
    case word(3):
      switch (i % 2 === 1) {
        case true:
          switch ({ k: i }.k) {
            case 3:
              switch (word(i) + word(i)) {
                case word(3) + word(3): log.push("four deep " + i); break outer;
              }
          }
      }
      log.push("not reached");
      break;
    default:
      inner:
      for (var j = 0; j < 3; j++) {
        switch (j) {
          case 0: continue inner;
          case 1:
            switch (word(i * j)) {
              case word(5): log.push("five " + j); break inner;
              case word(7): log.push("seven " + j); continue inner;
              default: log.push(word(i) + "/" + j);
            }
        }
      }
  }
}
print(log.join(" "));

// Expression statements whose values are strings, jumped past by loops and labels.
var total = "";
for (var k = 0; k < 5; k++) {
  "left " + k;
  total + k;
  if (k === 3) { "dropped"; continue; }
  total += k;
}
print(total);
