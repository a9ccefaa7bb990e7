// Copyright and licence lines come before the frontmatter in real files.
/*---
description: the two harness files the prelude provides
includes: [assert.js, sta.js]
flags: [noStrict]
---*/
if (1 !== 1) $ERROR("one is not one");
assert.sameValue("a" + "b", "ab", "concatenation");
