/*---
description: strict mode only
flags: [onlyStrict]
---*/
throw new Error("a skipped file ran");
