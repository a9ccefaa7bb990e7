/*---
description: fails on purpose, the error is of another type
negative:
  phase: runtime
  type: TypeError
---*/
notDefinedAnywhere;
