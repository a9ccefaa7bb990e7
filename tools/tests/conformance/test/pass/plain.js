/*---
description: a plain test that passes
---*/
assert.sameValue(1 + 1, 2);
assert(true);
