/*---
description: listed as an expected failure but passes
---*/
assert.sameValue(parseInt("8"), 8);
