/*---
description: needs a harness file the prelude does not provide
includes: [compareArray.js]
---*/
throw new Error("a skipped file ran");
