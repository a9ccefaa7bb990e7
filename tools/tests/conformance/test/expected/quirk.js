/*---
description: a deliberate difference of the engine, listed as an expected failure
---*/
assert.sameValue(parseInt("08"), 8);
