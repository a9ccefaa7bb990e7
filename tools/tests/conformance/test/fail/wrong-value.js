/*---
description: fails on purpose
---*/
assert.sameValue(1, 2, "one is two");
