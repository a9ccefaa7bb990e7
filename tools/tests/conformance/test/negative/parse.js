/*---
description: a syntax error found when the file is compiled
negative:
  phase: parse
  type: SyntaxError
---*/
$DONOTEVALUATE();
var = ;
