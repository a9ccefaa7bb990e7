/*---
description: a module
flags: [module]
---*/
throw new Error("a skipped file ran");
