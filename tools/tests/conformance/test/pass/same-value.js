/*---
description: SameValue tells the zeros apart and NaN equals itself
includes:
  - assert.js
---*/
assert.notSameValue(0, -0);
assert.sameValue(NaN, NaN);
assert.sameValue(-0, -0);
