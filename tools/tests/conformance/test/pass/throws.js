/*---
description: assert.throws checks the constructor of what is thrown
---*/
assert.throws(TypeError, function () { null.x; });
var caught = false;
try {
  assert.throws(TypeError, function () {});
} catch (e) {
  caught = e instanceof Test262Error;
}
assert(caught, "a function that does not throw fails assert.throws");
