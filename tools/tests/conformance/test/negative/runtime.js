/*---
description: an error raised while the file runs
negative:
  phase: runtime
  type: ReferenceError
---*/
notDefinedAnywhere;
