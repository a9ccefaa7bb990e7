/*---
description: needs a later edition
features: [Symbol]
---*/
throw new Error("a skipped file ran");
