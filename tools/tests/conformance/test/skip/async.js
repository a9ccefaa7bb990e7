/*---
description: an asynchronous test
flags: [async]
---*/
throw new Error("a skipped file ran");
