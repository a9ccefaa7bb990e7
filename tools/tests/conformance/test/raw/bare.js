/*---
description: raw files run without the harness
flags: [raw]
---*/
if (typeof assert !== "undefined" || typeof Test262Error !== "undefined") throw new Error("the harness is there");
